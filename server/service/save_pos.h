// Saved joint positions: the redis key "joint" (database 12) and the recipe file SavePos.txt,
// exported by GET /file/savepos and written back by POST.
#pragma once

#include <array>
#include <string>

#include <rapidjson/document.h>

class RedisOperator;

namespace savepos {

using Joints = std::array<double, 6>;

constexpr const char* kSavePosFile = "/home/ftp/PlcLogic/Recipe/SavePos.txt";
constexpr const char* kJointKey = "joint";
constexpr int kJointDb = 12;
constexpr size_t kMaxJointText = 255;  // longest redis text
constexpr size_t kFileBytes = 48;      // six little-endian doubles
constexpr size_t kMaxFileBytes = 1 << 20;  // a larger SavePos.txt is not rewritten with its tail

void logJoints(const char* prefix, const Joints& joints);
bool selectJointDb(RedisOperator& redis);
// "%lf,%lf,%lf,%lf,%lf,%lf"
std::string formatJointString(const Joints& joints);
// True when the text starts with six finite comma-separated numbers.
bool parseJointString(const std::string& text, Joints& joints);
void appendJointsToArray(rapidjson::Value& array, const Joints& joints, rapidjson::Document::AllocatorType& allocator);
std::string buildGetResponseJson(bool hasRedis, const Joints& redis, bool hasFile, const Joints& file);
// False when body.name is malformed; hasData tells an array of six numbers from an empty one.
bool parseJointsFromJson(const rapidjson::Value& body, const char* name, Joints& joints, bool& hasData);
bool readJointsFromFile(Joints& joints);
// Replaces the file whole with the 48 bytes; with keepTail the bytes after the first 48 of the
// old file follow them (false, the file untouched, when the old file cannot be read).
bool saveJointsToFile(const Joints& joints, bool keepTail = false);
bool readJointsFromRedis(Joints& joints);
bool saveJointsToRedis(const Joints& joints);

}  // namespace savepos
