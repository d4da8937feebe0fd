/*
 * Answers a robot controller's HTTP requests from one JSON state tree, so a test can shape what it
 * reports through a profile or a merge. There are two trees: the base, made of the built-in
 * defaults plus loaded profiles, and the live state, which is copied from the base and which
 * requests read and change. A request goes from the route table to a handler, which finds its
 * section of the live state and answers in JSON. Servo reads and writes take two steps: a POST
 * does the work and stores the answer, and later GETs fetch it. A mismatch of serial numbers is
 * turned into an alarm before each request is handled.
 */
#include "sim_model.h"

#include "factory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ctrlsim {

namespace {

// A 6-axis arm on a Tarn162 cabinet whose drives are addressed joint by joint. The servo
// store holds, per joint, the manufacturer (addr200101) and motor-model (addr200102) codes
// and a few tuning parameters.
const char* const kBuiltIn = R"({
  "connection": "connected",
  "axis": 6,
  "controllerType": {"name": "Halm5", "controllerTypeExt": "", "version": 3},
  "cabinetType": {"name": "Tarn162", "power": "1000"},
  "versions": {
    "algs": "1.4.2", "codesys": "3.5.17", "control": "2.1.0.7", "feedback": "1.0.3",
    "safeio": "1.2.0", "servo1": "5.1.0", "servo2": "5.1.0", "servo3": "5.1.0",
    "servo4": "5.1.0", "servo5": "5.1.0", "servo6": "5.1.0", "servo7": "",
    "system": "4.1.15", "terminal": "1.1.2", "unio": "1.3.1", "boost": ""
  },
  "productInfo": {"ControllCabinetSNCode": "CC2024000117", "RobotArmSNCode": "RA2024000233",
                  "RealArmSNCode": "RA2024000233"},
  "exchange": {"prjState": "stopped", "controlMode": "enable", "dragMode": "off",
               "dragPlayback": false, "powerState": "on", "coordinate": "joint",
               "isSafeSuspend": 0, "alarms": [[0, 0]]},
  "wifi": {"ssid": "VELMO-117", "passWd": "velmo1234", "enable": true, "busy": false},
  "processData": {},
  "servo": {
    "addressing": "direct",
    "pendingGets": 0,
    "params": {
      "J1": {"addr200101": 1, "addr200102": 3, "addr200a05": 120, "addr200105": 40},
      "J2": {"addr200101": 1, "addr200102": 3, "addr200a05": 121, "addr200105": 41},
      "J3": {"addr200101": 1, "addr200102": 3, "addr200a05": 122, "addr200105": 42},
      "J4": {"addr200101": 1, "addr200102": 2, "addr200a05": 123, "addr200105": 43},
      "J5": {"addr200101": 1, "addr200102": 2, "addr200a05": 124, "addr200105": 44},
      "J6": {"addr200101": 1, "addr200102": 2, "addr200a05": 125, "addr200105": 45},
      "J7": {"addr200101": 2, "addr200102": 5, "addr200a05": 126, "addr200105": 46}
    }
  }
})";

// Lays source over target, recursing only where both sides are objects. Anything else, arrays
// included, is replaced whole: merging {"exchange": {"alarms": [[7]]}} leaves the other exchange
// members alone but swaps the entire alarms list. A null in source is stored as null and does not
// delete the member.
void mergeInto(rapidjson::Value& target, const rapidjson::Value& source, rapidjson::Document::AllocatorType& alloc)
{
    if (!target.IsObject() || !source.IsObject()) {
        target.CopyFrom(source, alloc);
        return;
    }
    for (auto it = source.MemberBegin(); it != source.MemberEnd(); ++it) {
        auto found = target.FindMember(it->name);
        if (found == target.MemberEnd()) {
            // Name and value are deep copies made with the target's allocator, because AddMember
            // takes them over and the source document is usually a local that dies after the
            // merge.
            rapidjson::Value name(it->name, alloc);
            rapidjson::Value value(it->value, alloc);
            target.AddMember(name, value, alloc);
        } else {
            mergeInto(found->value, it->value, alloc);
        }
    }
}

// Accepts only a JSON object at the top level. The handlers call FindMember on the result straight
// away, which RapidJSON allows on objects only. An empty text is a parse error, so a request
// without a body is refused here as well.
bool parseObject(const std::string& text, rapidjson::Document& doc, std::string& error)
{
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError()) {
        error = std::string("invalid JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at " +
                std::to_string(doc.GetErrorOffset());
        return false;
    }
    if (!doc.IsObject()) {
        error = "not a JSON object";
        return false;
    }
    return true;
}

Reply jsonReply(const rapidjson::Value& value)
{
    Reply r;
    r.body = toJson(value);
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

// Refusals are told by {"status": false} in the body; the HTTP status stays at Reply's default,
// and handle() alone sets 404.
Reply statusReply(bool ok)
{
    rapidjson::Document d(rapidjson::kObjectType);
    d.AddMember("status", ok, d.GetAllocator());
    return jsonReply(d);
}

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold for bytes above 127.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "addr" + hexadecimal group + two-character index.
bool splitKey(const std::string& key, long& group, std::string& index)
{
    // At least seven characters are needed, so that one digit is left for the group. "addr200a05"
    // splits into group 0x200a and index "05"; the last two characters are taken as they are,
    // without a check for digits.
    if (key.size() <= 6 || lower(key.substr(0, 4)) != "addr")
        return false;
    std::string middle = key.substr(4, key.size() - 6);
    // Every character is checked first because strtol by itself would accept a sign or leading
    // blanks and would stop quietly at the first bad character.
    for (char c : middle)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    group = std::strtol(middle.c_str(), nullptr, 16);
    index = lower(key.substr(key.size() - 2));
    return true;
}

// Gives the one spelling under which the servo store is searched: lower case, with the group
// padded to four digits. "ADDR200A05" becomes "addr200a05", and "addr101" (group 1, index "01")
// becomes "addr000101". Keys in a profile's servo params must be written this way to be found.
std::string canonicalKey(long group, const std::string& index)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "addr%04lx", group);
    return buf + index;
}

// "J" + joint number in 1..axes, else 0.
int jointNumber(const std::string& servoNum, int axes)
{
    if (servoNum.size() < 2 || servoNum[0] != 'J')
        return 0;
    // atoi would read "J2x" as 2, so anything but digits after the J is turned away before it.
    for (size_t i = 1; i < servoNum.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(servoNum[i])))
            return 0;
    int n = std::atoi(servoNum.c_str() + 1);
    return n >= 1 && n <= axes ? n : 0;
}

// Replaces a member's value in place (keeping the member order), or adds it.
void setMember(rapidjson::Value& obj, const char* name, rapidjson::Value value,
               rapidjson::Document::AllocatorType& alloc)
{
    // Adding a member can move the object's member array, so references and iterators to its other
    // members must be fetched again after this call. Replacing a value leaves them valid.
    auto it = obj.FindMember(name);
    if (it != obj.MemberEnd())
        it->value = value;
    else
        obj.AddMember(rapidjson::Value(name, alloc), value, alloc);
}

// Keeps whole numbers as integers, since a double would be written back as 40.0 instead of 40. The
// limit lies just under 2^53, up to which a double holds each integer exactly; 41.5 or anything
// larger stays a double.
void setNumber(rapidjson::Value& target, double v)
{
    if (std::floor(v) == v && std::fabs(v) < 9.0e15)
        target.SetInt64(static_cast<int64_t>(v));
    else
        target.SetDouble(v);
}

std::string textMember(const rapidjson::Value& obj, const char* name)
{
    auto it = obj.FindMember(name);
    return it != obj.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
}

// True when refuse (an object of joint: [keys]) lists the canonical key for that joint.
bool isRefused(const rapidjson::Value* refuse, const std::string& joint, const std::string& canonical)
{
    if (!refuse)
        return false;
    auto keys = refuse->FindMember(joint.c_str());
    if (keys == refuse->MemberEnd() || !keys->value.IsArray())
        return false;
    // The listed keys are brought to canonical form before comparing, so a profile may write
    // "ADDR200A05" and still refuse "addr200a05". Entries that are not text or do not split as a
    // key are skipped.
    for (const auto& k : keys->value.GetArray()) {
        long group = 0;
        std::string index;
        if (k.IsString() && splitKey(k.GetString(), group, index) && canonicalKey(group, index) == canonical)
            return true;
    }
    return false;
}

}  // namespace

std::string toJson(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The live state starts as a deep copy of the base in its own allocator, so changing or clearing
// one tree does not touch the other. Routes are looked up by the exact pair of method and path;
// the process data paths carry a name and are handled in handle() instead.
Model::Model()
{
    m_base.Parse(kBuiltIn);
    m_state.CopyFrom(m_base, m_state.GetAllocator());
    auto add = [this](const char* method, const char* path, Handler h) { m_routes[{method, path}] = h; };
    add("GET", "/connection/state", &Model::connectionState);
    add("GET", "/settings/version", &Model::settingsVersion);
    add("POST", "/settings/version", &Model::settingsVersion);
    add("GET", "/properties/axis", &Model::axis);
    add("GET", "/properties/controllerType", &Model::controllerType);
    add("GET", "/properties/cabinetType", &Model::cabinetType);
    add("POST", "/settings/controlMode", &Model::postControlMode);
    add("GET", "/settings/controlMode", &Model::getControlMode);
    add("GET", "/settings/productInfo/hardwareInfo", &Model::hardwareInfo);
    add("GET", "/settings/productInfo/controllerSn", &Model::getControllerSn);
    add("POST", "/settings/productInfo/controllerSn", &Model::postControllerSn);
    add("POST", "/settings/productInfo/robotArmSn", &Model::postRobotArmSn);
    add("POST", "/interface/clearAlarms", &Model::clearAlarms);
    add("GET", "/interface/setAP", &Model::getWifi);
    add("POST", "/interface/setAP", &Model::postWifi);
    add("GET", "/protocol/exchange", &Model::protocolExchange);
    add("POST", "/settings/readServoParams", &Model::postReadServo);
    add("GET", "/settings/readServoParams", &Model::getReadServo);
    add("POST", "/settings/modifyServoParams", &Model::postWriteServo);
    add("GET", "/settings/modifyServoParams", &Model::getWriteServo);
    add("POST", "/settings/factoryDefault", &Model::postFactoryDefault);
}

// Merges into the base and then rebuilds the live state, so loads stack up and a later one wins
// where they overlap. Whatever requests or merge() changed in the live state is dropped. If the
// text does not parse, both trees stay as they were.
bool Model::loadProfile(const std::string& text, std::string& error)
{
    rapidjson::Document doc;
    if (!parseObject(text, doc, error))
        return false;
    mergeInto(m_base, doc, m_base.GetAllocator());
    reset();
    return true;
}

// Changes the live state only, so the effect lasts until the next reset(). The alarm check follows
// at once because the merged text may have changed a serial number.
bool Model::merge(const std::string& text, std::string& error)
{
    rapidjson::Document doc;
    if (!parseObject(text, doc, error))
        return false;
    mergeInto(m_state, doc, m_state.GetAllocator());
    raiseSerialNumberAlarm();
    return true;
}

// Puts the live state back to the base and forgets both servo jobs, so a GET for an earlier job
// then reports that none was started.
void Model::reset()
{
    // The order counts: the value is emptied before the memory it points into is released, and
    // only then is the base copied in. Clearing the allocator also gives back what replaced values
    // used, which RapidJSON's pool does not free one by one.
    m_state.SetNull();
    m_state.GetAllocator().Clear();
    m_state.CopyFrom(m_base, m_state.GetAllocator());
    m_readJob = ServoJob();
    m_writeJob = ServoJob();
    raiseSerialNumberAlarm();
}

std::string Model::stateJson() const { return toJson(m_state); }

// Always yields an object: a section that is missing or of another type is replaced by an empty
// one, so handlers can search it without checks. The reference may go stale once another section
// is added to the state.
rapidjson::Value& Model::section(const char* name)
{
    auto it = m_state.FindMember(name);
    if (it == m_state.MemberEnd() || !it->value.IsObject()) {
        setMember(m_state, name, rapidjson::Value(rapidjson::kObjectType), m_state.GetAllocator());
        it = m_state.FindMember(name);
    }
    return it->value;
}

// Falls back to 6 when "axis" is missing or not an integer. The count limits which joints
// servoTarget() accepts, whereas the axis handler reports the raw value.
int Model::axisCount() const
{
    auto it = m_state.FindMember("axis");
    return it != m_state.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 6;
}

Reply Model::handle(const std::string& method, const std::string& path, const std::string& body)
{
    // Done first so that the reply already shows a mismatch made by an earlier request. Posting a
    // different arm serial number does not raise the alarm itself; the next request does, for
    // example a GET of /protocol/exchange.
    raiseSerialNumberAlarm();
    static const std::string pdoPrefix = "/operatePDO/";
    // The rest of the path is the name of the process value. A bare "/operatePDO/" has none, and
    // other methods are not taken here; both go on to the route table, where they end in 404.
    if (method == "POST" && path.compare(0, pdoPrefix.size(), pdoPrefix) == 0 && path.size() > pdoPrefix.size())
        return postProcessData(path.substr(pdoPrefix.size()), body);
    auto it = m_routes.find({method, path});
    if (it == m_routes.end()) {
        Reply r;
        r.status = 404;
        return r;
    }
    return (this->*(it->second))(body);
}

// A missing "connection" is answered as null, so the reply has its "value" member in either case.
// The handlers for axis, control mode and controller serial number work alike.
Reply Model::connectionState(const std::string&)
{
    rapidjson::Document d(rapidjson::kObjectType);
    auto it = m_state.FindMember("connection");
    rapidjson::Value v;
    if (it != m_state.MemberEnd())
        v.CopyFrom(it->value, d.GetAllocator());
    d.AddMember("value", v, d.GetAllocator());
    return jsonReply(d);
}

Reply Model::settingsVersion(const std::string&) { return jsonReply(section("versions")); }

Reply Model::axis(const std::string&)
{
    rapidjson::Document d(rapidjson::kObjectType);
    rapidjson::Value v;
    auto it = m_state.FindMember("axis");
    if (it != m_state.MemberEnd())
        v.CopyFrom(it->value, d.GetAllocator());
    d.AddMember("axis", v, d.GetAllocator());
    return jsonReply(d);
}

Reply Model::controllerType(const std::string&) { return jsonReply(section("controllerType")); }

Reply Model::cabinetType(const std::string&) { return jsonReply(section("cabinetType")); }

// Only the exact texts "enable" and "disable" are accepted; on anything else the stored mode stays
// unchanged.
Reply Model::postControlMode(const std::string& body)
{
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    auto it = doc.FindMember("controlMode");
    if (it == doc.MemberEnd() || !it->value.IsString())
        return statusReply(false);
    std::string mode = it->value.GetString();
    if (mode != "enable" && mode != "disable")
        return statusReply(false);
    rapidjson::Value& ex = section("exchange");
    // The text is copied into the state's allocator, because the local string is gone once the
    // handler returns.
    setMember(ex, "controlMode", rapidjson::Value(mode.c_str(), m_state.GetAllocator()), m_state.GetAllocator());
    return statusReply(true);
}

Reply Model::getControlMode(const std::string&)
{
    rapidjson::Document d(rapidjson::kObjectType);
    rapidjson::Value& ex = section("exchange");
    auto it = ex.FindMember("controlMode");
    rapidjson::Value v;
    if (it != ex.MemberEnd())
        v.CopyFrom(it->value, d.GetAllocator());
    d.AddMember("controlMode", v, d.GetAllocator());
    return jsonReply(d);
}

Reply Model::hardwareInfo(const std::string&) { return jsonReply(section("productInfo")); }

Reply Model::getControllerSn(const std::string&)
{
    rapidjson::Document d(rapidjson::kObjectType);
    rapidjson::Value& info = section("productInfo");
    auto it = info.FindMember("ControllCabinetSNCode");
    rapidjson::Value v;
    if (it != info.MemberEnd())
        v.CopyFrom(it->value, d.GetAllocator());
    d.AddMember("SNcode", v, d.GetAllocator());
    return jsonReply(d);
}

Reply Model::postControllerSn(const std::string& body)
{
    // Both cabinet generations land in the same place: {"ControllCabinetSNCode"} or {"SNcode"}.
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    const rapidjson::Value* sn = nullptr;
    // The loop does not stop at the first hit, so when both keys hold text, "SNcode" wins. An
    // empty winner is refused even if the other key had a number.
    for (const char* key : {"ControllCabinetSNCode", "SNcode"}) {
        auto it = doc.FindMember(key);
        if (it != doc.MemberEnd() && it->value.IsString())
            sn = &it->value;
    }
    if (!sn || sn->GetStringLength() == 0)
        return statusReply(false);
    rapidjson::Value& info = section("productInfo");
    setMember(info, "ControllCabinetSNCode", rapidjson::Value(*sn, m_state.GetAllocator()), m_state.GetAllocator());
    return statusReply(true);
}

// Sets only the number the cabinet is bound to; "RealArmSNCode" stays as it is. Posting a number
// other than the real one therefore leads to the serial-number alarm, and posting the matching one
// lets clearAlarms() remove it.
Reply Model::postRobotArmSn(const std::string& body)
{
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    auto it = doc.FindMember("RobotArmSNCode");
    if (it == doc.MemberEnd() || !it->value.IsString() || it->value.GetStringLength() == 0)
        return statusReply(false);
    rapidjson::Value& info = section("productInfo");
    setMember(info, "RobotArmSNCode", rapidjson::Value(it->value, m_state.GetAllocator()), m_state.GetAllocator());
    return statusReply(true);
}

// Missing or non-text numbers both fall back to the same text, so two absent numbers agree, while
// one absent number differs from any real one.
bool Model::serialNumbersDiffer()
{
    rapidjson::Value& info = section("productInfo");
    auto bound = info.FindMember("RobotArmSNCode");
    auto real = info.FindMember("RealArmSNCode");
    std::string boundSn = bound != info.MemberEnd() && bound->value.IsString() ? bound->value.GetString() : "";
    std::string realSn = real != info.MemberEnd() && real->value.IsString() ? real->value.GetString() : "";
    return boundSn != realSn;
}

// Only ever adds the alarm. Once the numbers agree again the code stays in the list until
// clearAlarms() removes it. Calling this repeatedly is harmless, as the code is entered in the
// first list only if it is not there yet.
void Model::raiseSerialNumberAlarm()
{
    if (!serialNumbersDiffer())
        return;
    auto& alloc = m_state.GetAllocator();
    rapidjson::Value& ex = section("exchange");
    auto it = ex.FindMember("alarms");
    if (it == ex.MemberEnd() || !it->value.IsArray()) {
        setMember(ex, "alarms", rapidjson::Value(rapidjson::kArrayType), alloc);
        it = ex.FindMember("alarms");
    }
    rapidjson::Value& lists = it->value;
    // Repairs the shape so that lists[0] is an array. A first entry of another type is replaced,
    // and the entries after it are kept.
    if (lists.Empty() || !lists[0].IsArray()) {
        rapidjson::Value first(rapidjson::kArrayType);
        if (lists.Empty())
            lists.PushBack(first, alloc);
        else
            lists[0] = first;
    }
    rapidjson::Value& first = lists[0];
    for (auto& code : first.GetArray())
        if (code.IsInt() && code.GetInt() == kSerialNumberAlarm)
            return;
    // A 0 marks a free slot, so the first one is reused: with alarm code A, [[0, 0]] becomes [[A,
    // 0]]. Without a free slot the list grows, and [[5, 7]] becomes [[5, 7, A]].
    for (auto& code : first.GetArray()) {
        if (code.IsInt() && code.GetInt() == 0) {
            code.SetInt(kSerialNumberAlarm);
            return;
        }
    }
    first.PushBack(kSerialNumberAlarm, alloc);
}

Reply Model::clearAlarms(const std::string&)
{
    rapidjson::Value& ex = section("exchange");
    // Codes that a clear cannot remove: the sticky ones, and the serial-number alarm while the
    // arm and the cabinet still disagree.
    std::vector<int> kept;
    auto sticky = ex.FindMember("stickyAlarms");
    if (sticky != ex.MemberEnd() && sticky->value.IsArray())
        for (const auto& code : sticky->value.GetArray())
            if (code.IsInt())
                kept.push_back(code.GetInt());
    if (serialNumbersDiffer())
        kept.push_back(kSerialNumberAlarm);
    auto it = ex.FindMember("alarms");
    if (it != ex.MemberEnd() && it->value.IsArray()) {
        // Cleared codes become 0 rather than being removed, so the lists keep their lengths. With
        // 7 sticky, [[5, 0, 7]] becomes [[0, 0, 7]]. Entries that are not integers are zeroed too;
        // a sticky code that is not in a list is not added.
        for (auto& list : it->value.GetArray())
            if (list.IsArray())
                for (auto& code : list.GetArray())
                    if (!code.IsInt() || std::find(kept.begin(), kept.end(), code.GetInt()) == kept.end())
                        code.SetInt(0);
    }
    return statusReply(true);
}

Reply Model::getWifi(const std::string&)
{
    // A member set to null stands for one the controller does not report (such as "enable").
    rapidjson::Document d(rapidjson::kObjectType);
    for (const auto& member : section("wifi").GetObject())
        if (!member.value.IsNull())
            d.AddMember(rapidjson::Value(member.name, d.GetAllocator()), rapidjson::Value(member.value, d.GetAllocator()),
                        d.GetAllocator());
    return jsonReply(d);
}

Reply Model::postWifi(const std::string& body)
{
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    auto ssid = doc.FindMember("ssid");
    auto pass = doc.FindMember("passWd");
    // The network name must not be empty, but an empty password is accepted as long as it is text.
    if (ssid == doc.MemberEnd() || !ssid->value.IsString() || ssid->value.GetStringLength() == 0 ||
        pass == doc.MemberEnd() || !pass->value.IsString())
        return statusReply(false);
    rapidjson::Value& wifi = section("wifi");
    // While "busy" is true nothing is changed. HasMember comes first because RapidJSON's
    // operator[] must not be used on a const or absent name lookup without a member being there.
    if (wifi.HasMember("busy") && wifi["busy"].IsBool() && wifi["busy"].GetBool())
        return statusReply(false);
    auto& alloc = m_state.GetAllocator();
    setMember(wifi, "ssid", rapidjson::Value(ssid->value, alloc), alloc);
    setMember(wifi, "passWd", rapidjson::Value(pass->value, alloc), alloc);
    // Optional: if "enable" is absent or not a boolean, the stored setting stays and the post
    // still succeeds.
    auto enable = doc.FindMember("enable");
    if (enable != doc.MemberEnd() && enable->value.IsBool()) {
        setMember(wifi, "enable", rapidjson::Value(enable->value.GetBool()), alloc);
    }
    return statusReply(true);
}

Reply Model::protocolExchange(const std::string&) { return jsonReply(section("exchange")); }

// Any name is accepted and is added on its first use. Only a number is taken, and it keeps the
// integer or floating type it was sent with.
Reply Model::postProcessData(const std::string& name, const std::string& body)
{
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    auto it = doc.FindMember("value");
    if (it == doc.MemberEnd() || !it->value.IsNumber())
        return statusReply(false);
    auto& alloc = m_state.GetAllocator();
    rapidjson::Value& pdo = section("processData");
    setMember(pdo, name.c_str(), rapidjson::Value(it->value, alloc), alloc);
    return statusReply(true);
}

Reply Model::postFactoryDefault(const std::string& body)
{
    // An empty text here means success; otherwise it is the reason, which is sent back as
    // "message". Without a root directory for the files the restore is not attempted. The control
    // version comes from the live state, so a merged or loaded version counts.
    const std::string refused = m_files.empty()
                                    ? std::string("this control service keeps no files")
                                    : restoreFactoryDefaults(m_files, textMember(section("versions"), "control"), body);
    rapidjson::Document d(rapidjson::kObjectType);
    d.AddMember("status", refused.empty(), d.GetAllocator());
    if (!refused.empty())
        d.AddMember("message", rapidjson::Value(refused.c_str(), d.GetAllocator()), d.GetAllocator());
    return jsonReply(d);
}

// Turns a request's servoNum and key into the joint and canonical key of the servo store. With
// direct addressing servoNum names the joint itself. It checks only form and range; whether the
// parameter exists is found out in postServoJob(). On false the two outputs are not set.
bool Model::servoTarget(const std::string& servoNum, const std::string& key, std::string& joint,
                        std::string& canonical) const
{
    long group = 0;
    std::string index;
    if (!splitKey(key, group, index))
        return false;
    std::string addressing = "direct";
    auto servo = m_state.FindMember("servo");
    if (servo != m_state.MemberEnd() && servo->value.IsObject()) {
        auto a = servo->value.FindMember("addressing");
        if (a != servo->value.MemberEnd() && a->value.IsString())
            addressing = a->value.GetString();
    }
    const int axes = axisCount();
    if (addressing == "j1") {
        // All drives are reached through J1; the group's high byte names the joint.
        if (servoNum != "J1" || group < 0x2000)
            return false;
        // For "addr220102" the group is 0x2201: 0x201 shifted right by 8 is 2, plus 1 gives J3,
        // and the low byte put back on 0x2000 gives "addr200102". With 6 axes the groups 0x2000 to
        // 0x25ff are valid; 0x2600 would be joint 7 and is refused.
        long n = ((group - 0x2000) >> 8) + 1;
        if (n < 1 || n > axes)
            return false;
        joint = "J" + std::to_string(n);
        canonical = canonicalKey(0x2000 | (group & 0xFF), index);
        return true;
    }
    if (jointNumber(servoNum, axes) == 0)
        return false;
    joint = servoNum;
    canonical = canonicalKey(group, index);
    return true;
}

// Does all the work at once and stores the finished reply as text in the job; the GETs only hand
// it out. A read therefore shows the values at the time of its POST, even if a write follows
// before it is fetched. A refused POST leaves the job as it was.
Reply Model::postServoJob(ServoJob& job, const std::string& body, bool write)
{
    rapidjson::Document doc;
    std::string error;
    if (!parseObject(body, doc, error))
        return statusReply(false);
    if (job.started && job.pendingGets > 0)
        return statusReply(false);  // still working on the previous request
    auto items = doc.FindMember("body");
    if (items == doc.MemberEnd() || !items->value.IsArray())
        return statusReply(false);
    // A write must name a "src" as text. It is only checked for presence and type and has no
    // effect on the result.
    if (write) {
        auto src = doc.FindMember("src");
        if (src == doc.MemberEnd() || !src->value.IsString())
            return statusReply(false);
    }

    rapidjson::Value& servo = section("servo");
    auto& alloc = m_state.GetAllocator();
    if (!servo.HasMember("params") || !servo["params"].IsObject())
        setMember(servo, "params", rapidjson::Value(rapidjson::kObjectType), alloc);
    // Fetched after the member is ensured above. The loop below changes numbers in place and adds
    // no members to the state, which keeps this reference and the "stored" pointers valid.
    rapidjson::Value& params = servo["params"];

    // Reply keys in lower case unless "replyKeys" is "echo"; refused items per joint; one
    // failed item fails the whole reply only with "itemFailFailsAll".
    const bool echoKeys = textMember(servo, "replyKeys") == "echo";
    const bool itemFailFailsAll = servo.HasMember("itemFailFailsAll") && servo["itemFailFailsAll"].IsBool() &&
                                  servo["itemFailFailsAll"].GetBool();
    const rapidjson::Value* refuse = nullptr;
    if (servo.HasMember("refuse") && servo["refuse"].IsObject())
        refuse = &servo["refuse"];

    rapidjson::Document result(rapidjson::kObjectType);
    auto& ralloc = result.GetAllocator();
    rapidjson::Value out(rapidjson::kArrayType);
    bool allOk = true;
    // Each item gets its own entry in the reply, in request order, whether it succeeds or not.
    // Writes take effect one by one: a failed item does not undo earlier ones, and for a repeated
    // key the last value stays.
    for (const auto& item : items->value.GetArray()) {
        std::string servoNum, key;
        if (item.IsObject()) {
            if (item.HasMember("servoNum") && item["servoNum"].IsString())
                servoNum = item["servoNum"].GetString();
            if (item.HasMember("key") && item["key"].IsString())
                key = item["key"].GetString();
        }
        std::string joint, canonical;
        bool ok = servoTarget(servoNum, key, joint, canonical);
        rapidjson::Value* stored = nullptr;
        if (ok) {
            auto j = params.FindMember(joint.c_str());
            if (j != params.MemberEnd() && j->value.IsObject()) {
                auto p = j->value.FindMember(canonical.c_str());
                if (p != j->value.MemberEnd() && p->value.IsNumber())
                    stored = &p->value;
            }
            // The parameter must already exist as a number; a write cannot create one. A refused
            // key fails for reads and writes alike.
            ok = stored != nullptr && !isRefused(refuse, joint, canonical);
        }
        // This is the key as the client sent it, not the canonical one. With "j1" addressing
        // "ADDR220102" is answered as "addr220102", so the client can match it to its request.
        const std::string replyKey = echoKeys ? key : lower(key);
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("servoNum", rapidjson::Value(servoNum.c_str(), ralloc), ralloc);
        o.AddMember("key", rapidjson::Value(replyKey.c_str(), ralloc), ralloc);
        if (write) {
            if (ok && item.HasMember("value") && item["value"].IsNumber())
                setNumber(*stored, item["value"].GetDouble());
            else
                ok = false;
        } else {
            // A failed read still carries a value, namely 0, so only the item's status tells it
            // from a stored 0.
            rapidjson::Value v;
            if (ok)
                v.CopyFrom(*stored, ralloc);
            else
                v.SetInt(0);
            o.AddMember("value", v, ralloc);
        }
        o.AddMember("status", ok, ralloc);
        out.PushBack(o, ralloc);
        allOk = allOk && ok;
    }
    // Without "itemFailFailsAll" this is true even when every item failed, and a client must look
    // at the status of each item.
    result.AddMember("status", allOk || !itemFailFailsAll, ralloc);
    result.AddMember("body", out, ralloc);

    job.started = true;
    job.result = toJson(result);
    auto pending = servo.FindMember("pendingGets");
    // Read from the live state at each POST, so a changed setting applies from the next job on. A
    // missing or non-integer value means the result is ready at the first GET.
    job.pendingGets = pending != servo.MemberEnd() && pending->value.IsInt() ? pending->value.GetInt() : 0;
    return statusReply(true);
}

// With pendingGets at 2, the first two GETs get an empty answer and the third gets the result. The
// result is not used up: further GETs return it again until a new POST is accepted or the model is
// reset.
Reply Model::getServoJob(ServoJob& job)
{
    if (!job.started) {
        rapidjson::Document d(rapidjson::kObjectType);
        d.AddMember("status", false, d.GetAllocator());
        d.AddMember("body", rapidjson::Value(rapidjson::kArrayType), d.GetAllocator());
        return jsonReply(d);
    }
    if (job.pendingGets > 0) {
        --job.pendingGets;
        return Reply();  // still working: an empty answer
    }
    Reply r;
    r.body = job.result;
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

// Reads and writes use separate jobs, so a pending read does not block a write, and each GET
// fetches only the result of its own kind.
Reply Model::postReadServo(const std::string& body) { return postServoJob(m_readJob, body, false); }
Reply Model::getReadServo(const std::string&) { return getServoJob(m_readJob); }
Reply Model::postWriteServo(const std::string& body) { return postServoJob(m_writeJob, body, true); }
Reply Model::getWriteServo(const std::string&) { return getServoJob(m_writeJob); }

}  // namespace ctrlsim
