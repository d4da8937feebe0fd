/*
 * Helpers that read settings and version files, match image names to versions and slaves, run
 * programs and collect their output, and list network addresses. Results come back through return
 * values and reference arguments, failures go to the log, and a failed image read also sets the
 * shared g_ErrorCode. Two ways of reading exist side by side: plain stream reads for the settings
 * files, and descriptor reads that refuse links or foreign owners for images and script results.
 * The script result file ties two methods together: one puts an empty file in place, the other
 * turns the last line found there into an error code. Folder listing by arm name first makes
 * copies under fixed names, so it changes the folder it lists.
 */
#include "general_tools.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "file_sync.h"
#include "jungleLog.h"
#include "processes.h"

extern char** environ;

namespace {

// Follows links and checks neither owner nor size, unlike openRegularFile and openRootFile. An
// empty file gives true with empty content; content stays as it was when the file cannot be
// opened.
bool readWholeFile(const char* path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
    return true;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// stat follows links, so a link whose target is gone counts as missing, as does a path that may
// not be looked up.
bool fileExists(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0;
}

// Plain file names of the slave folder only; the full path must stay within 95 bytes.
bool isSlaveFileName(const std::string& name, const std::string& path)
{
    // Without a slash the name cannot lead out of the slave folder. A NUL inside it would end
    // c_str() early, so the file opened would differ from the name tested here.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos && path.size() <= 95;
}

bool hasSuffix(const std::string& text, const std::string& suffix)
{
    // The size test has to come first: the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// write may take fewer bytes than asked, so it is repeated from where it stopped. On false, part
// of the data may already be in the file; a length of 0 succeeds without a write.
bool writeAll(int fd, const char* data, size_t length)
{
    size_t written = 0;
    while (written < length) {
        ssize_t n = write(fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// The argument vector of a program to start, ended by a null pointer.
std::vector<char*> argumentVector(const std::vector<std::string>& argv)
{
    // The pointers lead into the strings of argv itself, so argv must outlive the vector and stay
    // unchanged until the program is started.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

// An empty piece between two delimiters is kept, one after the last delimiter is not: "1..2" gives
// three pieces, "1.2." gives two, and an empty text gives none.
std::vector<std::string> GeneralTools::split(const std::string& text, char delim)
{
    std::vector<std::string> pieces;
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delim))
        pieces.push_back(piece);
    return pieces;
}

// The first match in list order wins, and the key may stand anywhere in the name. An empty key
// matches the first file; an empty result means that nothing matched.
std::string GeneralTools::findSpecifyFile(const std::string& key, const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        if (file.find(key) != std::string::npos) {
            LOGI("according to key(%s), find file : %s", key.c_str(), file.c_str());
            return file;
        }
    }
    return std::string();
}

std::string GeneralTools::getToolVersion()
{
    std::string version = "0.0.0.0";
    std::string content;
    if (!readWholeFile(kVersionFile, content)) {
        LOGW("failed to open file version.json");
        return version;
    }
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested input cannot use up the
    // call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(content.data(), content.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        LOGW("the version.json is not an object.");
        return version;
    }
    auto it = doc.FindMember("version");
    if (it == doc.MemberEnd() || !it->value.IsString()) {
        LOGW("the key-version in version.json is not an string.");
        return version;
    }
    version.assign(it->value.GetString(), it->value.GetStringLength());
    if (version.empty() || version.size() > 24) {
        LOGW("String length exceeds 24, first 24 screenshots.");
        // The minimum makes this a pure cut: an empty version stays empty instead of being padded
        // with NUL characters up to 24.
        version.resize(std::min<size_t>(version.size(), 24));
    }
    return version;
}

// Fills rules by version and returns 0, or -1 on the first problem. The map is not cleared, a
// later entry for the same version replaces the earlier one, and entries taken before a bad one
// stay in the map even though -1 is returned.
int GeneralTools::getScriptCorrespondence(std::map<std::string, RuleInfo>& rules)
{
    std::string content;
    if (!readWholeFile(kRulesFile, content)) {
        LOGW("failed to open file supportRules.json");
        return -1;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(content.data(), content.size());
    if (doc.HasParseError()) {
        LOGW("failed to parse file supportRules.json");
        return -1;
    }
    if (!doc.IsObject() || !doc.HasMember("rules") || !doc["rules"].IsArray()) {
        LOGW("the key-rules isn't an array in supportRules.json.");
        return -1;
    }
    const auto& array = doc["rules"];
    if (array.Empty()) {
        LOGW("the array of body is empty in supportRules.json");
        return -1;
    }
    for (const auto& entry : array.GetArray()) {
        // The order matters: RapidJSON's operator[] may be used only on an object and for a member
        // that exists, so IsObject and HasMember guard each access. "overTurnMode" may be absent,
        // but must be a string when present.
        bool good = entry.IsObject() && entry.HasMember("version") && entry["version"].IsString() &&
                    entry.HasMember("shell") && entry["shell"].IsString() &&
                    (!entry.HasMember("overTurnMode") || entry["overTurnMode"].IsString());
        if (!good) {
            LOGW("the key-name isn't string in supportRules.json");
            return -1;
        }
        // Made anew for each entry, so the mode of one rule cannot carry over to a following rule
        // that has none.
        RuleInfo info;
        info.shellName = entry["shell"].GetString();
        if (entry.HasMember("overTurnMode"))
            info.overTurnMode = entry["overTurnMode"].GetString();
        rules[entry["version"].GetString()] = info;
    }
    return 0;
}

void GeneralTools::getControlVersion(std::string& version)
{
    if (version.size() > 6 && version[0] == 'V')
        version = version.substr(1, 6);
    else if (version.size() > 5)
        version = version.substr(0, 6);
    LOGI("the control version after parsing is (%s).", version.c_str());
}

// The version must equal a key of the rules exactly; there is no nearest match. An unknown version
// gives an empty name and adds nothing to the map.
std::string GeneralTools::getShellName(const std::map<std::string, RuleInfo>& rules, const std::string& version)
{
    auto it = rules.find(version);
    std::string name = it == rules.end() ? std::string() : it->second.shellName;
    LOGI("control version (%s), shell name (%s).", version.c_str(), name.c_str());
    return name;
}

// An empty mode has two meanings: the version is unknown, or its rule names no mode.
std::string GeneralTools::getOverTurnMode(const std::map<std::string, RuleInfo>& rules, const std::string& version)
{
    auto it = rules.find(version);
    std::string mode = it == rules.end() ? std::string() : it->second.overTurnMode;
    LOGI("control version (%s), overturn mode (%s).", version.c_str(), mode.c_str());
    return mode;
}

// Reads the arm's name and derives the type from it. "Halm20A" without its digits is "HalmA" and
// gives type HalmA, while "Halm5" becomes "Halm", matches no branch and keeps the default type.
void GeneralTools::getActulArmType(std::string& armType, std::string& armName)
{
    // Set before anything can fail, so that each early return leaves a matching pair of type and
    // name.
    armType = "Halm";
    armName = "Halm5";
    std::string content;
    if (!readWholeFile(kControllerTypeFile, content)) {
        LOGW("failed to open file controllerType.json");
        return;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(content.data(), content.size());
    if (doc.HasParseError()) {
        LOGW("failed to parse file controllerType.json");
        return;
    }
    if (doc.IsObject() && doc.HasMember("name") && doc["name"].IsString())
        armName.assign(doc["name"].GetString(), doc["name"].GetStringLength());
    else
        LOGW("the key-name isn't string in controllerType.json");

    std::string digitFree;
    // Dropping the digits lets one test cover a whole series, since the model number may stand in
    // the middle of the letters looked for.
    for (char c : armName) {
        if (c < '0' || c > '9')
            digitFree.push_back(c);
    }
    // The first match decides, so a name that holds several of these parts gets the type tested
    // earliest.
    if (contains(digitFree, "HalmA"))
        armType = "HalmA";
    else if (contains(digitFree, "HalmC"))
        armType = "HalmC";
    else if (contains(digitFree, "HalmV"))
        armType = "HalmV";
    else if (contains(digitFree, "KIBO"))
        armType = "KIBO";
    else if (!contains(digitFree, "Sela")) {
        // Jet6 is looked for in the full name because the digit-free one can no longer contain the
        // 6. A name that matches neither part keeps the type Halm.
        if (contains(armName, "Jet6") || contains(digitFree, "Tesk"))
            armType = "Tesk6";
    } else if (contains(digitFree, "Lite"))
        armType = "SelaLite";
    else
        armType = "Sela";
}

// Leaves cpuType untouched when neither file exists or the chosen one cannot be opened. The second
// path is used only if the first does not exist, not if the first exists but fails to open.
void GeneralTools::getCPUType(std::string& cpuType)
{
    const char* path = nullptr;
    if (fileExists(kCpuTypeFile))
        path = kCpuTypeFile;
    else if (fileExists(kCpuTypeFileAlt))
        path = kCpuTypeFileAlt;
    if (!path) {
        LOGW("File does not exist: %s or %s", kCpuTypeFile, kCpuTypeFileAlt);
        return;
    }
    std::string content;
    if (!readWholeFile(path, content)) {
        LOGW("Failed to open file: %s", path);
        return;
    }
    const char* blanks = " \t\n\r\v\f";
    size_t first = content.find_first_not_of(blanks);
    // A file of blanks alone must be caught here, because substr with npos as its start would
    // throw. cpuType then becomes empty.
    if (first == std::string::npos) {
        content.clear();
    } else {
        size_t last = content.find_last_not_of(blanks);
        content = content.substr(first, last - first + 1);
    }
    LOGI("result : %s", content.c_str());
    cpuType = content;
    LOGI("CPUType : %s", cpuType.c_str());
}

// Takes what stands between the last v and the last dot, in lower case:
// "Halm_SafeIO_ST_FOE_V1.2.3.bin" gives "1.2.3". A name without a version can still give text, as
// "Halm5_Servo_FOE.bin" gives "o_foe" from the v in Servo; comVersion turns that down because it
// has a single part.
std::string GeneralTools::getVersionFromFileName(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string copy = fileName;
    for (size_t i = 0; i <= dot; ++i)
        copy[i] = static_cast<char>(tolower(static_cast<unsigned char>(copy[i])));
    size_t v = copy.rfind('v');
    // A last v behind the dot belongs to the extension, and the length computed below would wrap
    // for it.
    if (v == std::string::npos || v >= dot)
        return std::string();
    return copy.substr(v + 1, dot - v - 1);
}

// A test for equality, not for order: 0 when the versions are the same, -1 when they differ or
// cannot be compared. Parts are compared as text, so "02" and "2" differ.
int GeneralTools::comVersion(const std::string& fileVersion, const std::string& currentVersion)
{
    if (fileVersion.empty() || currentVersion.empty())
        return -1;
    std::vector<std::string> file = split(fileVersion, '.');
    std::vector<std::string> current = split(currentVersion, '.');
    if (file.size() == 3)
        file.push_back("0");
    if (current.size() == 3)
        current.push_back("0");
    // This test guards the indexes 0 to 3 used below. The current version must have exactly four
    // parts; the file's may have more, and those beyond the fourth are not compared.
    if (current.size() != 4 || file.size() < 4)
        return -1;
    for (size_t i = 0; i < 4; ++i) {
        if (file[i] != current[i])
            return -1;
    }
    return 0;
}

// Maps a file name to a slave by the parts it contains, with case taken into account. The first
// match wins, so the tests must stay in an order from special to general.
std::string GeneralTools::getSlaveNameFromFile(const std::string& fileName)
{
    LOGI("file name is %s.", fileName.c_str());
    auto any = [&](std::initializer_list<const char*> parts) {
        for (const char* part : parts) {
            if (contains(fileName, part))
                return true;
        }
        return false;
    };
    if (any({"SafeIO"}))
        return "safeio";
    if (any({"FeedBack"}))
        return "feedback";
    if (any({"UniIO"}))
        return "unio";
    // These names also contain "Servo", so the three processor tests must stay ahead of the plain
    // one below, which would otherwise claim them as servo1.
    if (any({"Halm_Servo_TI_FOE_CPU1", "HalmH_Servo_TI_FOE_CU1", "WEXA_Servo_GD_FOE_CPU1"}))
        return "servo1cpu1";
    if (any({"Halm_Servo_TI_FOE_CPU2", "HalmH_Servo_TI_FOE_CU2", "WEXA_Servo_GD_FOE_CPU2"}))
        return "servo1cpu2";
    if (any({"Halm_Servo_TI_FOE_F037", "HalmH_Servo_TI_FOE_F037", "WEXA_Servo_GD_FOE_FPGA"}))
        return "servo1cpu3";
    if (any({"Servo"}))
        return "servo1";
    if (any({"TerminalIO"}))
        return "terminal";
    if (any({"TarnBOX"}))
        return "tarnbox";
    return "noFound";
}

int GeneralTools::openRegularFile(const std::string& path, struct stat* st)
{
    return openRegularNoFollow(path, st);
}

// Returns a descriptor the caller must close, or -1. An empty reason with -1 means that no file is
// there, which lets callers tell an absent file from a refused one; readLastLine and getErrCode
// rely on that.
int GeneralTools::openRootFile(const std::string& path, std::string& reason)
{
    reason.clear();
    struct stat st {};
    int fd = openRegularFile(path, &st);
    if (fd < 0) {
        if (errno == ELOOP)
            reason = "a link";
        else if (errno == EINVAL)
            reason = "not a regular file";
        else if (errno != ENOENT)
            reason = strerror(errno);
        return -1;
    }
    reason = notRootsAlone(st);
    if (!reason.empty()) {
        // The file could be opened but fails the ownership rule, so the descriptor is given up
        // here and the caller has nothing to close.
        close(fd);
        return -1;
    }
    return fd;
}

// Reads a file of the slave folder into buffer, which must have room for maxSize bytes. Returns 1
// with length set, or 0 with length untouched and g_ErrorCode set; after a failed read the buffer
// may hold part of the data. No terminating NUL is added.
int GeneralTools::readSpecifyFile(const char* fileName, int& length, char* buffer, int maxSize)
{
    std::string name = fileName ? fileName : "";
    std::string path = std::string(kSlaveFolder) + name;
    LOGI("readSpecifyFile:%s.", path.c_str());
    bool valid = isSlaveFileName(name, path);
    if (valid && !fileExists(path.c_str()))
        LOGW("File does not exist: %s", path.c_str());

    // The value that stays when the name itself is turned down and no system call has set errno.
    int err = EINVAL;
    uint32_t failure = kReadFailureCode;
    if (valid) {
        struct stat st {};
        int fd = openRegularFile(path, &st);
        if (fd >= 0 && st.st_size > maxSize) {
            // Never cut: a part of an image is no image.
            LOGE("the file %s has %lld bytes, more than the %d that can be taken.", path.c_str(),
                 static_cast<long long>(st.st_size), maxSize);
            close(fd);
            fd = -1;
            err = EFBIG;
            failure = kImageSizeCode;
        }
        if (fd >= 0) {
            int total = 0;
            bool failed = false;
            // One byte more than allowed tells a file that grew since it was looked at.
            char extra = 0;
            for (;;) {
                // With maxSize 4, a file of exactly 4 bytes fills the buffer, and the next read
                // into extra returns 0, which is success. A fifth byte lands in extra instead of
                // behind the buffer and makes the read fail as too large.
                char* into = total < maxSize ? buffer + total : &extra;
                size_t room = total < maxSize ? static_cast<size_t>(maxSize - total) : 1;
                ssize_t n = read(fd, into, room);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    failed = true;
                    err = errno;
                    break;
                }
                if (n == 0)
                    break;
                if (total >= maxSize) {
                    failed = true;
                    err = EFBIG;
                    failure = kImageSizeCode;
                    break;
                }
                total += static_cast<int>(n);
            }
            close(fd);
            if (!failed) {
                length = total;
                return 1;
            }
        } else if (err != EFBIG) {
            // Reached when the open itself failed. The too-large case also has fd at -1, but must
            // keep EFBIG rather than take whatever errno holds by now.
            err = errno;
        }
    }
    LOGW("failed to read %s.", path.c_str());
    LOGW("failed to read %s: %s", path.c_str(), strerror(err));
    uint32_t code = g_ErrorCode.load();
    // An error code that is already set stays, so the earlier cause is not hidden by this one;
    // just 0 and 0x8005 give way.
    if (code == 0 || code == 0x8005)
        g_ErrorCode = failure;
    LOGE("g_ErrorCode=0x%x\n", g_ErrorCode.load());
    return 0;
}

// Returns 1 for equal content and -1 for everything else: a difference, a refused name, a null
// otherPath or a diff that could not run. The paths reach diff as separate arguments without a
// shell, so they need no quoting.
int GeneralTools::diffFile(const char* fileName, const char* otherPath)
{
    std::string name = fileName ? fileName : "";
    std::string path = std::string(kSlaveFolder) + name;
    int status = -1;
    if (isSlaveFileName(name, path) && otherPath)
        status = runArgv({"diff", path, otherPath});
    if (status == 0) {
        LOGI("the result of diff is same.");
        return 1;
    }
    LOGI("the result of diff is not same.");
    return -1;
}

// Writes the buffer to a file made anew and returns 1, or 0 on failure. length must not be
// negative, since it is converted to an unsigned size.
int GeneralTools::outputReadbin(const char* buffer, int length)
{
    if (unlink(kReadXmlFile) == 0)
        LOGI("rm %s", kReadXmlFile);
    // O_EXCL demands that nothing lies at the path, which is why the old file is unlinked first:
    // without that, a second call would fail with EEXIST. It also means that a link put there in
    // between is not followed.
    int fd = open(kReadXmlFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        LOGE("failed to create %s: %s", kReadXmlFile, strerror(errno));
        return 0;
    }
    const bool written = writeAll(fd, buffer, static_cast<size_t>(length));
    close(fd);
    if (!written) {
        LOGE("failed to write %s.", kReadXmlFile);
        return 0;
    }
    return 1;
}

bool GeneralTools::copyRegularFile(const std::string& from, const std::string& to, mode_t mode)
{
    std::string reason;
    // LLONG_MAX lifts the size limit. Done alone counts as success, so false can also mean that
    // the new content is in place but its folder could not be synced.
    if (copyFileNoFollow(from, to, mode, false, LLONG_MAX, reason) == ReplaceResult::Done)
        return true;
    LOGW("%s.", reason.c_str());
    return false;
}

// Copies images with long names to the fixed names of the table. folder must end with a slash,
// because names are appended to it directly.
void GeneralTools::dealErrorFileName(const std::string& folder, const std::string& armName)
{
    struct Row {
        const char* prefix;
        const char* ext;
        const char* legacy;
        // When set, the row is skipped unless armName is exactly "Halm20A".
        bool halm20AOnly;
    };
    static const Row rows[] = {
        {"Halm_SafeIO_ST_FOE", "bin", "Halm5_SafeIO_FOE.bin", false},
        {"Halm_UniIO_ST_FOE", "bin", "Halm5_UniIO_FOE.bin", false},
        {"Halm5_Servo_ST_FOE", "bin", "Halm5_Servo_FOE.bin", false},
        {"Halm_TerminalIO_ST_FOE", "bin", "Halm5_TerminalIO_FOE.bin", false},
        {"HalmV2_FeedBack_GD_FOE", "efw", "HalmV2_FeedBack_FOE.bin", false},
        {"SVX_TerminalIO_RX_FOE", "efw", kSelaTerminalLegacyName, false},
        {"Tesk6_Servo_RX_FOE", "efw", "Tesk6_Servo_FOE.efw", false},
        {"Tesk6_TerminalIO_RX_FOE", "efw", "Tesk6_TerminalIO_FOE.efw", false},
        {"Halm_TerminalIO_RX_FOE", "efw", "Halm20_TerminalIO_RX_FOE.efw", true},
    };
    // The names are gathered before any copy is made, so a file created for one row cannot count
    // as a match for a later one. A folder that cannot be opened leaves the list empty, and then
    // nothing is copied.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    for (const Row& row : rows) {
        if (row.halm20AOnly && armName != "Halm20A")
            continue;
        // As "cp PREFIX*.EXT LEGACY" did: exactly one match is copied, none or several are not.
        const std::string suffix = std::string(".") + row.ext;
        std::vector<std::string> matches;
        for (const std::string& name : names) {
            // The last condition keeps prefix and suffix from sharing characters, as a shell
            // pattern would; the part between them may be empty.
            if (name.compare(0, strlen(row.prefix), row.prefix) == 0 && hasSuffix(name, suffix) &&
                name.size() >= strlen(row.prefix) + suffix.size())
                matches.push_back(name);
        }
        const std::string target = folder + row.legacy;
        // Built for the log alone; no shell runs it.
        std::string cmd = "cp " + folder + row.prefix + "*" + suffix + " " + target;
        LOGI("run the cmd:%s", cmd.c_str());
        // Two versions side by side, such as Halm_SafeIO_ST_FOE_V1.bin and
        // Halm_SafeIO_ST_FOE_V2.bin, give two matches and no way to choose. A file already lying
        // under the fixed name then stays as it is.
        if (matches.size() != 1) {
            LOGI("%zu files match %s*%s: nothing copied.", matches.size(), row.prefix, suffix.c_str());
            continue;
        }
        // Only a regular file is copied, and only to a name of the folder itself.
        if (copyRegularFile(folder + matches[0], target, 0644))
            LOGI("copied %s to %s.", matches[0].c_str(), row.legacy);
        else
            LOGW("failed to copy %s to %s: %s", matches[0].c_str(), row.legacy, strerror(errno));
    }
}

bool GeneralTools::getSpecifyFolderFilesName(const std::string& folder, const std::string& armName,
                                             std::vector<std::string>& files)
{
    // Must run before the listing, otherwise the copies made here would be missing from files. The
    // long-named originals are listed as well.
    dealErrorFileName(folder, armName);
    return getSpecifyFolderFilesName(folder, files);
}

// Gives bare names in the order readdir returns them, which is not sorted; subfolders are included
// and names with a leading dot are left out. files is emptied even when false is returned.
bool GeneralTools::getSpecifyFolderFilesName(const std::string& folder, std::vector<std::string>& files)
{
    LOGI("read %s as follows:", folder.c_str());
    files.clear();
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        LOGE("failed to open the folder %s: %s", folder.c_str(), strerror(errno));
        return false;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        LOGI("exist file:  %s.", entry->d_name);
        files.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

// Runs cmd through a shell, so text inserted into it needs shellQuote. Returns 0 only if the
// command exited with 0, otherwise 1. result gets the last line of the output with its line end,
// and keeps its old value when the command prints nothing.
int GeneralTools::runCmdAndReturnRet(const std::string& cmd, std::string& result, int* exitStatus)
{
    if (exitStatus)
        *exitStatus = -1;
    LOGI("run the cmd:%s.", cmd.c_str());
    // The "e" sets close-on-exec, so programs started meanwhile by other threads do not inherit
    // the pipe.
    FILE* fp = popen(cmd.c_str(), "re");
    if (!fp) {
        LOGE("failed to run the cmd:%s.", cmd.c_str());
        return 1;
    }
    char line[1024];
    // Each round overwrites the previous one. fgets delivers at most 1023 characters, so of a line
    // with 1500 only the last 477 and the line end remain.
    while (fgets(line, sizeof line, fp))
        result = line;
    int status = pclose(fp);
    if (status == -1) {
        LOGE("failed to pclose.");
        return 1;
    }
    // Stored ahead of the failure test so that the caller also learns a status other than 0. It
    // stays -1 for a command ended by a signal.
    if (WIFEXITED(status) && exitStatus)
        *exitStatus = WEXITSTATUS(status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LOGE("failed to run thecmd:%s.", cmd.c_str());
        return 1;
    }
    LOGI("run the cmd:%s successfully.", cmd.c_str());
    return 0;
}

// Returns the shell's exit status, 0 to 255, or -1 when it could not be started or was ended by a
// signal. The caller must quote inserted text.
int GeneralTools::runShell(const std::string& cmd)
{
    int status = system(cmd.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Starts a program found through PATH without a shell, drops its output and waits for its end
// without a time limit. Returns the exit status, or -1 if it was not started or did not exit
// normally.
int GeneralTools::runArgv(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args = argumentVector(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence the test against 0.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with its standard output going to fd and the last line of its error output to
// errorLine. Returns its exit status, kTimedOut, kOutputOverLimit, or -1 for other failures. fd
// stays open and belongs to the caller; after a failure it may hold part of the output.
int GeneralTools::runToFile(const std::vector<std::string>& argv, int fd, long long maxBytes, int timeoutMs,
                            std::string& errorLine)
{
    errorLine.clear();
    if (argv.empty())
        return -1;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes on
    // descriptors 1 and 2 lose the flag and stay open there.
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    std::vector<char*> args = argumentVector(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new process group whose number is its own pid. The kill below
    // depends on this to reach the processes the child has started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent has to give up its write ends: while one is open, read never reports the end of
    // the output and the loop would run into the deadline.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return -1;
    }

    int result = 0;
    long long written = 0;
    std::string partial;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char chunk[65536];
    // Runs until both streams have ended or something failed. An ended stream is marked with -1,
    // which poll skips.
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && result == 0) {
        // Worked out anew each round, so interrupted or short waits do not extend the limit. The
        // steady clock is not affected when the system time is set.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result = kTimedOut;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            result = -1;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up alone does not end a stream, since data may still lie in the pipe; reading
            // goes on until read returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            if (i == 1) {
                partial.append(chunk, static_cast<size_t>(n));
                // Moves complete lines out of partial and keeps the latest. After "a\nb\nc",
                // errorLine is "b\n" and partial is "c", which replaces it after the loop if
                // nothing follows.
                for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
                    errorLine = partial.substr(0, nl + 1);
                if (partial.size() > sizeof chunk)  // the end of an endless line is enough
                    partial.erase(0, partial.size() - sizeof chunk);
                continue;
            }
            // Counted before writing, so a chunk that crosses the limit is dropped whole: with
            // maxBytes 100, 60 bytes written and 50 more arriving, the file keeps the 60.
            written += n;
            if (written > maxBytes) {
                result = kOutputOverLimit;
                break;
            }
            if (!writeAll(fd, chunk, static_cast<size_t>(n))) {
                result = -1;
                break;
            }
        }
    }
    if (!partial.empty())
        errorLine = partial;
    for (pollfd& p : fds) {
        if (p.fd >= 0)
            close(p.fd);
    }
    // Has to come before waitpid, which would otherwise wait for a program that may go on running.
    // Until it is waited for, the pid cannot be given to another process. The minus sign addresses
    // the whole group.
    if (result != 0)
        kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (result != 0)
        return result;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Within single quotes the shell treats no character as special, but a single quote cannot be
// escaped there. It is therefore closed, added with a backslash and opened again: it's becomes
// 'it'\''s'. An empty text becomes '', which remains an argument.
std::string GeneralTools::shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

// Returns false for a missing, refused or empty file and then leaves line as it was. refused, set
// when the file could not be opened, is empty if there is no file and otherwise holds the reason.
bool GeneralTools::readLastLine(const char* path, std::string& line, std::string* refused)
{
    // A result the service reads as its own: another user's file (or one others may write) is
    // not read, whatever it says.
    std::string why;
    int fd = openRootFile(path, why);
    if (fd < 0) {
        if (!why.empty())
            LOGW("%s is not read: it is %s.", path, why.c_str());
        if (refused)
            *refused = why;
        return false;
    }
    // The last line lies in the file's tail; a line longer than that is taken from its end.
    constexpr off_t kTail = 4096;
    off_t size = lseek(fd, 0, SEEK_END);
    // A file of 10000 bytes is read from offset 5904; one of up to 4096 bytes is read from its
    // start.
    off_t from = size > kTail ? size - kTail : 0;
    std::string text;
    if (size > 0 && lseek(fd, from, SEEK_SET) == from) {
        text.resize(static_cast<size_t>(size - from));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, &text[got], text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Cuts off the part that was not filled when the file became shorter or a read failed, so
        // no NUL padding is taken for content.
        text.resize(got);
    }
    close(fd);
    if (text.empty())
        return false;
    // The last line with its line end, as a reader of whole lines sees it.
    const size_t searchEnd = text.back() == '\n' ? text.size() - 1 : text.size();
    // For "a\nb\n" searchEnd is 3, the search from 2 backwards finds the line end at 1, and the
    // line is "b\n". A text of one line end alone has searchEnd 0, where subtracting 1 would wrap.
    const size_t lineEnd = searchEnd == 0 ? std::string::npos : text.rfind('\n', searchEnd - 1);
    const size_t start = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    line = text.substr(start);
    return true;
}

// Replaces the general script failure 0xFFFF by the number in the last line of the result file;
// other codes pass through unchanged. "12 failed" gives 12, while "failed" keeps 0xFFFF.
int GeneralTools::getErrCode(int code)
{
    if (code != 0xFFFF)
        return code;
    // The "0" remains when the file is missing or empty, and the method then returns 0.
    std::string last = "0", refused;
    // A result file that is not the service's own tells nothing: the script's failure stays.
    if (!readLastLine(kRunResultFile, last, &refused) && !refused.empty())
        return code;
    const char* text = last.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    long value = strtol(text, &end, 10);
    // A last line without a leading integer, or one out of range, keeps the script-failure code.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return code;
    return static_cast<int>(value);
}

// Tries a second path for redis-cli after any failure of the first, not just when the program is
// missing there. sync runs only if one of the two succeeded.
void GeneralTools::saveRedisAndSync()
{
    std::string out;
    int rc = runCmdAndReturnRet("/velmo/bin/bin/redis/redis-cli BGSAVE", out);
    if (rc != 0)
        rc = runCmdAndReturnRet("/velmo/bin/bin/redis-cli BGSAVE", out);
    if (rc == 0) {
        LOGI("run '/velmo/bin/bin/redis/redis-cli BGSAVE' successfully.");
        runCmdAndReturnRet("sync", out);
    } else {
        LOGW("failed to run '/velmo/bin/bin/redis/redis-cli BGSAVE'.");
    }
}

int GeneralTools::pkillCodesysControl()
{
    return processes::stopPlcRuntime();
}

// The thread must not have been joined or detached, since its native handle is used. A failed
// change of policy is logged and the thread goes on as before.
void GeneralTools::setSchedPolicy(std::thread& thd, const char* name, int policy, int priority)
{
    pthread_t handle = thd.native_handle();
    // Linux takes at most 15 characters here; a longer name is refused, and the thread keeps its
    // old one.
    if (name)
        pthread_setname_np(handle, name);
    struct sched_param param {};
    param.sched_priority = priority;
    // The pthread calls return the error number and do not set errno, so rc is what strerror gets.
    int rc = pthread_setschedparam(handle, policy, &param);
    if (rc != 0)
        LOGE("Failed to set Thread scheduling : %s.", strerror(rc));
}

// Adds the hardware addresses to macs by interface name, without clearing the map. An interface
// whose address cannot be read is skipped and the result is still 0; -1 means that no list could
// be obtained.
int GeneralTools::getAllMAC(std::map<std::string, std::string>& macs)
{
    // Nothing is sent through this socket; the ioctl calls just need one to work on.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        perror("socket");
        LOGE("failed to create socket: %s", strerror(errno));
        return -1;
    }
    struct ifreq entries[50];
    struct ifconf conf {};
    conf.ifc_len = sizeof entries;
    conf.ifc_req = entries;
    if (ioctl(sock, SIOCGIFCONF, &conf) < 0) {
        perror("ioctl");
        LOGE("failed to list the network interfaces: %s", strerror(errno));
        close(sock);
        return -1;
    }
    // The kernel has replaced ifc_len with the number of bytes it filled, so the division gives
    // the number of interfaces, at most the 50 the table holds.
    int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    for (int i = 0; i < count; ++i) {
        struct ifreq req {};
        memcpy(req.ifr_name, entries[i].ifr_name, IFNAMSIZ);
        req.ifr_name[IFNAMSIZ - 1] = '\0';
        if (ioctl(sock, SIOCGIFHWADDR, &req) < 0) {
            perror("ioctl");
            LOGE("ioctl failed");
            continue;
        }
        // Read as unsigned because a byte above 7F in a signed char would be extended and print as
        // more than two digits.
        const unsigned char* hw = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
        // Six pairs of digits and five colons make 17 characters, plus the terminating NUL.
        char mac[18];
        snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
        LOGI("Interface: %s", req.ifr_name);
        LOGI("MAC Address: %s", mac);
        macs[req.ifr_name] = mac;
    }
    close(sock);
    return 0;
}

// Puts an empty result file in place, so that getErrCode cannot take the last line of an earlier
// run for the result of the next. It must therefore run before the script writes its result, not
// after. On failure there is only the log entry.
void GeneralTools::renewRunResult()
{
    const int fd = openNewFile(kRunResultFile, 0644);
    if (fd < 0) {
        LOGE("cannot make %s anew: %s.", kRunResultFile, strerror(errno));
        return;
    }
    close(fd);
}
