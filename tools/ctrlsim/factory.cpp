/*
 * Checks a factory default document against the controller it is meant for, then writes its two
 * configuration parts over the user project's files. Every check on the document, the control
 * version and the arm comes before the first write, so a refused document changes nothing on disk.
 * Errors travel as text, with an empty string for success, from replaceFile up to the caller.
 */
#include "factory.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace ctrlsim {

namespace {

// "3.5.6.0" or "V3.5.6.0" -> "3.5.6", the version part the update server's folders carry.
std::string family(std::string control)
{
    if (!control.empty() && (control[0] == 'V' || control[0] == 'v'))
        control.erase(0, 1);
    size_t at = 0;
    for (int dots = 0; dots < 3; ++dots) {
        at = control.find('.', dots == 0 ? 0 : at + 1);
        if (at == std::string::npos)
            return control;
    }
    return control.substr(0, at);
}

std::string text(const rapidjson::Value& obj, const char* name)
{
    auto it = obj.FindMember(name);
    // A member of another type reads as empty, the same as a missing one.
    return it != obj.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : std::string();
}

std::string pretty(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Makes the folders of path that are missing; false with errno set.
bool makeFolders(const std::string& path)
{
    // Starts at 1 to pass over the leading slash and stops at the last one, so for /a/b/c.json it
    // makes /a and /a/b but not the file's own name.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        // A folder that exists already is the usual case and no failure.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Replaces path with bytes: a new file beside it, synced, renamed over it, its folder synced.
// Empty when done, else the system's reason.
std::string replaceFile(const std::string& path, const std::string& bytes)
{
    if (!makeFolders(path))
        return std::strerror(errno);
    // In the same folder, hence on the same file system, which rename needs to swap the file in
    // one step. Readers see the old content or the new, not a mix.
    const std::string fresh = path + ".new";
    // O_TRUNC clears what an interrupted run may have left under this name; O_NOFOLLOW refuses a
    // symbolic link there.
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return std::strerror(errno);
    size_t done = 0;
    // Cleared so that a write that returns 0 without a reason is reported as EIO below instead of
    // a stale error.
    errno = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    int error = done == bytes.size() ? 0 : errno ? errno : EIO;
    // The data must be on disk before the rename, or a power loss could leave the final name on an
    // incomplete file. From here on the first error is kept and each later step is skipped, except
    // close, which must run in any case.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(fresh.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        // The reason was saved in error because unlink may change errno.
        unlink(fresh.c_str());
        return std::strerror(error);
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Makes the rename itself last through a power loss. Its result is not reported, since the
        // new file is already in place.
        fsync(dir);
        close(dir);
    }
    return std::string();
}

}  // namespace

std::string restoreFactoryDefaults(const std::string& root, const std::string& control, const std::string& defaults)
{
    // Ends in exactly one added slash where needed: "" becomes "/", "/tmp/x" becomes "/tmp/x/",
    // and "/" stays.
    const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
    rapidjson::Document doc;
    doc.Parse(defaults.c_str(), defaults.size());
    if (doc.HasParseError())
        return std::string("the factory defaults are no JSON: ") + rapidjson::GetParseError_En(doc.GetParseError());
    if (!doc.IsObject())
        return "the factory defaults are no JSON object";

    const std::string theirs = text(doc, "control"), ours = family(control);
    if (theirs.empty())
        return "the factory defaults name no control version";
    if (theirs != ours)
        return "the factory defaults are for control version " + theirs + ", this controller runs " + control;

    std::ifstream typeFile(base + kControllerType);
    std::stringstream typeText;
    typeText << typeFile.rdbuf();
    rapidjson::Document type;
    type.Parse(typeText.str().c_str());
    const std::string arm = type.IsObject() ? text(type, "name") : std::string();
    // A missing file, broken JSON and an absent name all end here, so an unknown arm blocks the
    // restore.
    if (!typeFile || arm.empty())
        return std::string("cannot read the arm's type from /") + kControllerType;
    const std::string theirArm = text(doc, "arm");
    if (theirArm != arm)
        return "the factory defaults are for the arm " + (theirArm.empty() ? std::string("(none)") : theirArm) +
               ", this controller's arm is " + arm;

    const std::pair<const char*, const char*> parts[] = {{"properties", kUserProperties}, {"safeLimit", kUserSafeLimit}};
    // Both parts are checked in a loop of their own so that a document lacking the second is
    // refused before the first is written.
    for (const auto& part : parts) {
        auto it = doc.FindMember(part.first);
        if (it == doc.MemberEnd() || !it->value.IsObject())
            return std::string("the factory defaults hold no ") + part.first;
    }
    for (const auto& part : parts) {
        const std::string failed = replaceFile(base + part.second, pretty(doc[part.first]));
        if (!failed.empty())
            return std::string("cannot write /") + part.second + ": " + failed;
    }
    return std::string();
}

}  // namespace ctrlsim
