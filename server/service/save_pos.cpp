/*
 * Carries one set of six joint values between three forms: comma-separated text under a redis key,
 * the first 48 bytes of SavePos.txt, and the JSON body of an HTTP route. A GET reads both stores
 * and exports what it found, with an empty array for a store that gave nothing. A POST is checked
 * completely before its job is queued; the job then ends pos_monitor and writes the stores that
 * were given data. The parsers and the file reader fill a local set and hand it over only after
 * the last check, so a refused input leaves no half-filled result.
 */
#include "save_pos.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <event2/http.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "file_sync.h"
#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "redis_operator.h"
#include "route_helpers.h"

namespace savepos {

namespace {

// Needed because sscanf with %lf accepts words such as "nan" and "inf", and eight arbitrary bytes
// from the file can form such a value too.
bool allFinite(const Joints& joints)
{
    for (double value : joints) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// The bytes of SavePos.txt after the first 48: none when the file is absent, shorter, or not a
// regular file of its own (a link or a pipe is replaced, never read through). False, with the
// file left as it is, when it cannot be read or is larger than a position file may be.
bool readTail(std::string& tail)
{
    // Cleared first, as the early returns with true below mean "no tail" and the caller appends
    // whatever is in here.
    tail.clear();
    struct stat st {};
    int fd = openRegularNoFollow(kSavePosFile, &st);
    if (fd < 0) {
        // These three errors mean there is no content worth keeping, so the save may go on.
        // Others, such as a refused permission, stop it: the file may have a tail that the
        // replacement would lose.
        if (errno == ENOENT || errno == ELOOP || errno == EINVAL)
            return true;
        LOGE("open file %s failed: %s", kSavePosFile, strerror(errno));
        return false;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LOGE("read file %s failed: %s", kSavePosFile, strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
        // Checked after each block, so an oversized file costs at most the limit plus one buffer
        // of memory before it is given up.
        if (content.size() > kMaxFileBytes) {
            LOGE("file %s has more than %zu bytes: it is left as it is.", kSavePosFile, kMaxFileBytes);
            close(fd);
            return false;
        }
    }
    close(fd);
    // A file of 60 bytes gives a tail of 12; one of exactly 48 gives none.
    if (content.size() > kFileBytes)
        tail = content.substr(kFileBytes);
    return true;
}

}  // namespace

void logJoints(const char* prefix, const Joints& joints)
{
    LOGI("%s -> J0:%lf,J1:%lf,J2:%lf,J3:%lf,J4:%lf,J5:%lf", prefix, joints[0], joints[1], joints[2], joints[3],
         joints[4], joints[5]);
}

bool selectJointDb(RedisOperator& redis)
{
    // Selected before each GET and SET here, because the RedisOperator instance is shared and its
    // index is not assumed to be still ours.
    return redis.setIndex(kJointDb) == 0;
}

std::string formatJointString(const Joints& joints)
{
    // The first call writes nothing and returns the length without the terminating zero. The
    // second needs room for that zero, hence the extra byte, which the resize drops again. %lf
    // keeps six decimals: 1.23456789 becomes 1.234568, so the redis text is rounded while the file
    // keeps the exact bits.
    int size = snprintf(nullptr, 0, "%lf,%lf,%lf,%lf,%lf,%lf", joints[0], joints[1], joints[2], joints[3], joints[4],
                        joints[5]);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    snprintf(&text[0], text.size(), "%lf,%lf,%lf,%lf,%lf,%lf", joints[0], joints[1], joints[2], joints[3], joints[4],
             joints[5]);
    text.resize(static_cast<size_t>(size));
    return text;
}

bool parseJointString(const std::string& text, Joints& joints)
{
    Joints parsed{};
    // "1,2,3" converts three values and is refused. Text after the sixth number is not looked at.
    if (sscanf(text.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &parsed[0], &parsed[1], &parsed[2], &parsed[3], &parsed[4],
               &parsed[5]) != 6 ||
        !allFinite(parsed))
        return false;
    joints = parsed;
    return true;
}

void appendJointsToArray(rapidjson::Value& array, const Joints& joints, rapidjson::Document::AllocatorType& allocator)
{
    for (double value : joints)
        array.PushBack(rapidjson::Value(value), allocator);
}

std::string buildGetResponseJson(bool hasRedis, const Joints& redis, bool hasFile, const Joints& file)
{
    // The reply has the form
    // {"sn":{"data":""},"redis":{"key":...,"data":[...]},"savePos":{"data":[...]}}; each of the
    // last two data arrays holds six numbers or none.
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& allocator = doc.GetAllocator();

    rapidjson::Value sn(rapidjson::kObjectType);
    sn.AddMember("data", "", allocator);
    doc.AddMember("sn", sn, allocator);

    // A set that is not finite has no JSON form: it is exported as unavailable.
    rapidjson::Value redisData(rapidjson::kArrayType);
    if (hasRedis && allFinite(redis))
        appendJointsToArray(redisData, redis, allocator);
    rapidjson::Value redisObject(rapidjson::kObjectType);
    // StringRef stores the pointer without copying the text, so the key must outlive the document.
    redisObject.AddMember("key", rapidjson::StringRef(kJointKey), allocator);
    // AddMember moves the value and leaves redisData null, so the array must be filled before
    // this.
    redisObject.AddMember("data", redisData, allocator);
    doc.AddMember("redis", redisObject, allocator);

    rapidjson::Value fileData(rapidjson::kArrayType);
    if (hasFile && allFinite(file))
        appendJointsToArray(fileData, file, allocator);
    rapidjson::Value fileObject(rapidjson::kObjectType);
    fileObject.AddMember("data", fileData, allocator);
    doc.AddMember("savePos", fileObject, allocator);

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Has three outcomes: false for a missing or malformed member, true with hasData false for an
// empty array (the client wants this store left alone), and true with hasData set for six numbers.
// The body must already be known to be an object, as FindMember requires one.
bool parseJointsFromJson(const rapidjson::Value& body, const char* name, Joints& joints, bool& hasData)
{
    hasData = false;
    auto member = body.FindMember(name);
    if (member == body.MemberEnd() || !member->value.IsObject())
        return false;
    auto data = member->value.FindMember("data");
    if (data == member->value.MemberEnd() || !data->value.IsArray())
        return false;
    const auto& array = data->value;
    if (array.Empty())
        return true;
    if (array.Size() != joints.size())
        return false;
    Joints parsed{};
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        // Whole numbers pass as well: 90 is taken as 90.0.
        if (!array[i].IsNumber())
            return false;
        parsed[i] = array[i].GetDouble();
    }
    joints = parsed;
    hasData = true;
    return true;
}

bool readJointsFromFile(Joints& joints)
{
    LOGI("read joint position from file: %s", kSavePosFile);
    // Others may put anything in the recipe folder: only a regular file is read, never a link.
    int fd = openRegularNoFollow(kSavePosFile);
    if (fd < 0) {
        LOGW("open file %s failed%s", kSavePosFile,
             errno == ELOOP ? ": a link is not followed" : errno == EINVAL ? ": no regular file" : "");
        return false;
    }
    unsigned char bytes[kFileBytes];
    size_t total = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until 48 are there. End of
    // file and a read error both leave the loop, and the short total is refused below.
    while (total < sizeof bytes) {
        ssize_t n = read(fd, bytes + total, sizeof bytes - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    if (total < sizeof bytes) {
        LOGW("read file %s failed", kSavePosFile);
        return false;
    }
    Joints parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        // Each value is stored lowest byte first, whatever the byte order of the machine. Going
        // from byte 7 down to 0 shifts the highest in first: 00 00 00 00 00 00 F0 3F becomes
        // 0x3FF0000000000000, which is 1.0.
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | bytes[i * 8 + static_cast<size_t>(b)];
        memcpy(&parsed[i], &bits, sizeof bits);
    }
    if (!allFinite(parsed)) {
        LOGW("read file %s failed: a value is not a finite number", kSavePosFile);
        return false;
    }
    joints = parsed;
    logJoints("read joint position success from file", joints);
    return true;
}

bool saveJointsToFile(const Joints& joints, bool keepTail)
{
    logJoints("current joint angle", joints);
    std::string data(kFileBytes, '\0');
    for (size_t i = 0; i < joints.size(); ++i) {
        // The mirror of the loop in readJointsFromFile: b = 0 takes the lowest eight bits, b = 7
        // the highest. Both must change together.
        uint64_t bits = 0;
        memcpy(&bits, &joints[i], sizeof bits);
        for (size_t b = 0; b < 8; ++b)
            data[i * 8 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    // The whole file is replaced, so the old tail has to be fetched beforehand. If it cannot be
    // read, nothing is written.
    if (keepTail) {
        std::string tail;
        if (!readTail(tail))
            return false;
        data += tail;
    }
    std::string temp;
    switch (replaceFileContent(kSavePosFile, data, &temp)) {
    case ReplaceResult::Done:
        break;
    case ReplaceResult::SourceUnfit:
    case ReplaceResult::TempOpenFailed:
        LOGE("open temp file %s failed", temp.c_str());
        return false;
    case ReplaceResult::TempWriteFailed:
        LOGE("write temp file %s failed", temp.c_str());
        return false;
    case ReplaceResult::RenameFailed:
        LOGE("rename %s to %s failed", temp.c_str(), kSavePosFile);
        return false;
    // The new content is already under the file's name here, yet the save counts as failed because
    // it may not survive a power loss.
    case ReplaceResult::SyncFailed:
        LOGE("fsync %s after rename failed", kSavePosFile);
        return false;
    }
    LOGI("write position information to file %s complete", kSavePosFile);
    return true;
}

bool readJointsFromRedis(Joints& joints)
{
    RedisOperator& redis = RedisOperator::instance();
    if (!selectJointDb(redis)) {
        LOGW("redis setIndex(%d) failed", kJointDb);
        return false;
    }
    std::string text;
    if (redis.getSomeStringVal(kJointKey, text) != 0 || text.empty()) {
        LOGW("redis GET %s failed or empty", kJointKey);
        return false;
    }
    if (!parseJointString(text, joints)) {
        LOGW("parse joint failed: %s", text.c_str());
        // parseJointString leaves its output alone on failure, so it is zeroed here. The earlier
        // failures leave it as passed in; callers must go by the result, not by the values.
        joints = Joints{};
        return false;
    }
    logJoints("read joint from redis success", joints);
    return true;
}

bool saveJointsToRedis(const Joints& joints)
{
    // A cut text would store other values than those asked for.
    const std::string text = formatJointString(joints);
    // %lf writes large values out in full: 1e300 alone takes 308 characters.
    if (text.size() > kMaxJointText) {
        LOGW("joint text is longer than %zu characters: %s", kMaxJointText, text.c_str());
        return false;
    }
    RedisOperator& redis = RedisOperator::instance();
    if (!selectJointDb(redis)) {
        LOGW("redis setIndex(%d) failed", kJointDb);
        return false;
    }
    if (redis.setSomeStringVal(kJointKey, text) != 0) {
        LOGW("redis SET %s failed", kJointKey);
        return false;
    }
    return true;
}

}  // namespace savepos

int RouteHandlers::fileFunc_savePos(evhttp_request* request, void* arg)
{
    using namespace savepos;
    // Both directions talk to redis and the POST also ends pos_monitor and syncs the file: they
    // run in turn with the other routes' programs.
    if (evhttp_request_get_command(request) == EVHTTP_REQ_GET) {
        // Answers 200 even when both stores fail; the client sees that from the empty arrays.
        return route::replyInTurn(request, arg, "savePosExport", [] {
            Joints redis{}, file{};
            bool hasRedis = readJointsFromRedis(redis);
            bool hasFile = readJointsFromFile(file);
            if (!hasRedis)
                LOGW("redis joint empty or unavailable, export redis.data as [].");
            if (!hasFile)
                LOGW("SavePos.txt empty or unavailable, export savePos.data as [].");
            const std::string reply = buildGetResponseJson(hasRedis, redis, hasFile, file);
            LOGI("get savePos data is %s.", reply.c_str());
            return route::Reply{200, reply, true};
        });
    }

    rapidjson::Document doc;
    if (int replied = route::readJsonBody(request, arg, doc))
        return replied;
    // Valid JSON may still be an array or a number, on which the member lookups below must not be
    // made.
    if (!doc.IsObject())
        return route::replyResult(request, arg, 400, "bad request!");
    Joints redis{}, file{};
    bool hasRedis = false, hasFile = false;
    // Both members are checked before anything is queued, so an error in savePos cannot leave
    // redis already changed.
    if (!parseJointsFromJson(doc, "redis", redis, hasRedis))
        return route::replyResult(request, arg, 400, "the key redis is error.");
    if (!parseJointsFromJson(doc, "savePos", file, hasFile))
        return route::replyResult(request, arg, 400, "the key savePos is error.");
    // A set without data is logged as zeros here; the messages that follow tell that it is
    // skipped.
    logJoints("parsed redis.data", redis);
    logJoints("parsed savePos.data", file);
    if (!hasRedis)
        LOGI("redis.data is empty, skip writing redis.");
    if (!hasFile)
        LOGI("savePos.data is empty, skip writing SavePos.txt.");

    // A run saves the joints' position itself: never under one.
    return route::replyInTurn(request, arg, "savePosImport", [redis, file, hasRedis, hasFile] {
        // pos_monitor keeps the position too: it must not write its own back over ours. Only
        // root's is ended, never another user's process that took the name.
        if (GeneralTools::runArgv({"pkill", "-U", "0", "pos_monitor"}) != 0)
            LOGW("pos_monitor not running or failed to kill before savepos import.");
        else
            LOGI("terminated pos_monitor before savepos import.");

        // The save stands left of && so that it runs even when the one before it failed. With both
        // arrays empty nothing is written and the reply is still a success.
        bool ok = true;
        if (hasRedis)
            ok = saveJointsToRedis(redis) && ok;
        if (hasFile)
            ok = saveJointsToFile(file) && ok;
        if (ok)
            return route::Reply{200, "success"};
        // One of the two stores may hold the new values by now; nothing is rolled back.
        return route::Reply{500, "failed to save joints."};
    }, true);
}
