/*
 * Turns text into the small JSON profiles a simulated controller starts from. bootVersions reads
 * the boot record line by line, gathers versions in a sorted map and writes them out as one
 * object; keptOverRestart filters an earlier state down to the parts that survive. Both build a
 * fresh document whose allocator owns every copied string and return it through toJson.
 */
#include "boot.h"

#include <map>
#include <sstream>
#include <vector>

#include <rapidjson/document.h>

#include "sim_model.h"

namespace ctrlsim {

namespace {

// "key=value" words of a record line.
std::map<std::string, std::string> fields(std::istringstream& in)
{
    std::map<std::string, std::string> out;
    std::string word;
    while (in >> word) {
        // The split is at the first '=', so a value may hold more of them: "a=b=c" gives a ->
        // "b=c". A word without '=' is skipped, which also means a value ends at its first blank.
        // A repeated key keeps its last value.
        const size_t eq = word.find('=');
        if (eq != std::string::npos)
            out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

// The version key of a board image by its kind; "" for none.
std::string boardKey(const std::string& kind)
{
    // Matched as substrings in this order, and the first hit wins, so a new entry whose name
    // contains an older one must stand before it.
    static const std::vector<std::pair<const char*, const char*>> kinds = {
        {"TerminalIO", "terminal"}, {"SafeIO", "safeio"}, {"SCBA", "safeio"}, {"FeedBack", "feedback"},
        {"UniIO", "unio"},          {"TarnBOX", "unio"},  {"Boost", "boost"}};
    for (const auto& k : kinds)
        if (kind.find(k.first) != std::string::npos)
            return k.second;
    return std::string();
}

// Deep-copies one member into the target's allocator, so the result does not depend on the source
// document's lifetime. An absent member is left out rather than written as null. Both values must
// be objects.
void copyMember(const rapidjson::Value& from, const char* name, rapidjson::Value& to,
                rapidjson::Document::AllocatorType& a)
{
    auto it = from.FindMember(name);
    if (it != from.MemberEnd())
        to.AddMember(rapidjson::Value(name, a), rapidjson::Value(it->value, a), a);
}

}  // namespace

bool bootVersions(const std::string& bootRecord, const std::string& controlVersion, std::string& profile,
                  std::string& error)
{
    // Filled by the slave lines and read by the image lines, so a drive's slave line has to come
    // before its images.
    std::map<int, int> joints;  // slave position -> joint number
    std::map<std::string, std::string> versions;
    std::istringstream lines(bootRecord);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::string what;
        int position = 0;
        // Blank lines and "boot" lines carry no version; they still count in the line number an
        // error reports.
        if (!(in >> what) || what == "boot")
            continue;
        // The first unreadable line ends the whole read, and profile is left untouched.
        if (!(in >> position) || (what != "slave" && what != "image")) {
            error = "boot record line " + std::to_string(number) + ": " + line;
            return false;
        }
        const std::map<std::string, std::string> f = fields(in);
        auto value = [&f](const char* key) {
            auto it = f.find(key);
            return it == f.end() ? std::string() : it->second;
        };
        if (what == "slave") {
            if (value("name").find("Servo") != std::string::npos)
                joints.emplace(position, int(joints.size()) + 1);
            continue;
        }
        const std::string kind = value("kind");
        const std::string version = value("version");
        if (version.empty())
            continue;
        auto joint = joints.find(position);
        if (kind.find("Servo") != std::string::npos) {
            // A servo image at a position that no drive's slave line named is dropped, as there is
            // no joint to file it under.
            if (joint != joints.end())
                versions["servo" + std::to_string(joint->second)] = version;
        } else if (!boardKey(kind).empty()) {
            // Kinds that share a key overwrite each other, so the last such image in the record
            // decides.
            versions[boardKey(kind)] = version;
        }
    }
    if (!controlVersion.empty())
        versions["control"] = controlVersion;

    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    rapidjson::Value v(rapidjson::kObjectType);
    for (const auto& kv : versions)
        v.AddMember(rapidjson::Value(kv.first.c_str(), a), rapidjson::Value(kv.second.c_str(), a), a);
    doc.AddMember("versions", v, a);
    profile = toJson(doc);
    return true;
}

std::string keptOverRestart(const std::string& state)
{
    rapidjson::Document from;
    from.Parse(state.c_str(), state.size());
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    // Text that does not parse leaves the document null, so it ends here too, with an empty object
    // as the profile.
    if (!from.IsObject())
        return toJson(doc);
    copyMember(from, "productInfo", doc, a);
    auto wifi = from.FindMember("wifi");
    // A wifi or servo value that is not an object is left out whole; one that lacks the wanted
    // members comes out as an empty object.
    if (wifi != from.MemberEnd() && wifi->value.IsObject()) {
        rapidjson::Value w(rapidjson::kObjectType);
        for (const char* key : {"ssid", "passWd", "enable"})
            copyMember(wifi->value, key, w, a);
        doc.AddMember("wifi", w, a);
    }
    auto servo = from.FindMember("servo");
    if (servo != from.MemberEnd() && servo->value.IsObject()) {
        rapidjson::Value s(rapidjson::kObjectType);
        copyMember(servo->value, "params", s, a);
        doc.AddMember("servo", s, a);
    }
    return toJson(doc);
}

}  // namespace ctrlsim
