// /file/savepos of the real PraxaServer: the saved joint positions in the real redis server
// (database 12, key "joint") and in the recipe file SavePos.txt.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using routecheck::expectExchanges;
using routecheck::result;
using Joints = std::vector<double>;

// The fixture deletes and recreates this folder at its real path, so these tests need root's
// rights and a machine whose saved positions may be lost.
const std::string kRecipe = "/home/ftp/PlcLogic/Recipe";
const std::string kFile = kRecipe + "/SavePos.txt";
// Replies are compared as whole text, so the order of the keys and the absence of spaces count
// here. It is what exportOf("", "") gives.
const std::string kEmptyExport = R"({"sn":{"data":""},"redis":{"key":"joint","data":[]},"savePos":{"data":[]}})";

// Builds the bytes SavePos.txt holds: each double as 8 bytes, lowest byte first, whatever the byte
// order of the machine. 1.0 has the bits 0x3FF0000000000000 and becomes 00 00 00 00 00 00 F0 3F;
// six joints make 48 bytes.
std::string encode(const Joints& joints)
{
    std::string bytes;
    for (double value : joints) {
        uint64_t bits = 0;
        // Copying the representation keeps the sign of -0.0 and lets NaN and infinity through,
        // which the export cases need.
        memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 8; ++b)
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    return bytes;
}

// redis-cli ends its output with a line break, so the expected texts compared with this end in
// "\n".
std::string redisJoint()
{
    return vc::run({"redis-cli", "--raw", "-n", "12", "GET", "joint"}).output;
}

// Stores the text unchecked, so that a test can also plant values that are not six numbers.
void setRedisJoint(const std::string& text)
{
    vc::run({"redis-cli", "-n", "12", "SET", "joint", text});
}

// Takes the insides of the arrays as text rather than as numbers, because the way the service
// prints them is under test: 2 must come back as 2.0 and 1e-7 as 1e-7.
std::string exportOf(const std::string& redisData, const std::string& fileData)
{
    return R"({"sn":{"data":""},"redis":{"key":"joint","data":[)" + redisData + R"(]},"savePos":{"data":[)" + fileData +
           "]}}";
}

// The array contents are pasted in as they are, so a caller can pass wrong counts or wrong types,
// such as a quoted "6" or null.
std::string postBody(const std::string& redisData, const std::string& fileData)
{
    return R"({"sn": {"data": "SN-1"}, "redis": {"key": "joint", "data": [)" + redisData +
           R"(]}, "savePos": {"data": [)" + fileData + "]}}";
}

std::string keeperStatus()
{
    return vc::ctl({"status", "pos_monitor"}).output;
}

// The supervisor records the end of pos_monitor a moment after it died.
bool keeperEndedBy(int signal)
{
    // An end by a signal is reported as 128 plus its number: SIGTERM is 15, so the text is "exited
    // 143".
    const std::string expected = "exited " + std::to_string(128 + signal) + "\n";
    return vc::waitUntil([&] { return keeperStatus() == expected; });
}

class SavePos : public ::testing::Test {
protected:
    // Each test starts with a fresh service (its redis client is made by the first request),
    // an empty database and no save point.
    void SetUp() override
    {
        // RedisDown stops redis and may end early on a failed assertion, so redis is started here
        // if its status does not begin with "running".
        if (vc::ctl({"status", "redis"}).output.rfind("running", 0) != 0) {
            ASSERT_EQ(vc::ctl({"start", "redis"}).status, 0);
        }
        // Empties all databases, not just 12: ExportsBothStores also leaves a key in database 0.
        vc::run({"redis-cli", "FLUSHALL"});
        vc::run({"rm", "-rf", kRecipe});
        vc::run({"mkdir", "-p", kRecipe});
        ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);
        // The result is not checked. Tests that need pos_monitor start it themselves, after this.
        vc::ctl({"stop", "pos_monitor"});
    }
};

TEST_F(SavePos, ExportsBothStores)
{
    // An export needs six finite numbers from a store, or that store's array is empty and the
    // reply is still 200. The file cases sit at the edge: 47 bytes are one short of 48, five
    // doubles are only 40, and 100 bytes give the first six values.
    struct Case {
        const char* redis;  // null: no key
        std::string file;   // empty: no file
        std::string reply;
    } cases[] = {
        {nullptr, "", kEmptyExport},
        {"1.5,2,-3.25,90,0,1e-7", encode({0.1, -2, 3e10, 90, -0.0, 1.0 / 3}),
         exportOf("1.5,2.0,-3.25,90.0,0.0,1e-7", "0.1,-2.0,30000000000.0,90.0,-0.0,0.3333333333333333")},
        // Text after the sixth number is left aside; the file's bytes after the 48th too.
        {"1,2,3,4,5,6,7,x", encode({1, 2, 3, 4, 5, 6}) + std::string(52, 'x'), exportOf("1.0,2.0,3.0,4.0,5.0,6.0",
                                                                                        "1.0,2.0,3.0,4.0,5.0,6.0")},
        {"1,2,3,4,5", encode({1, 2, 3, 4, 5, 6}).substr(0, 47), kEmptyExport},
        {"", encode({1, 2, 3, 4, 5}), kEmptyExport},
        {"a,b,c,d,e,f", "", kEmptyExport},
        // Values without a JSON form.
        {"inf,1,2,3,4,5", encode({1, 2, std::nan(""), 4, 5, 6}), kEmptyExport},
        {"1,2,3,4,5,nan", encode({1, 2, std::numeric_limits<double>::infinity(), 4, 5, 6}), kEmptyExport},
    };
    for (const Case& c : cases) {
        vc::run({"redis-cli", "-n", "12", "DEL", "joint"});
        if (c.redis)
            setRedisJoint(c.redis);
        unlink(kFile.c_str());
        if (!c.file.empty())
            vc::writeFile(kFile, c.file);
        // Taken anew for each case, so that the counts below cover this case's request alone.
        vc::LogCursor cursor;
        expectExchanges({{"GET", "/file/savepos", "", 200, c.reply}});
        EXPECT_EQ(cursor.count("get savePos data is " + c.reply + "."), 1);
        // Read from the expected reply, so the log line is demanded exactly in the cases whose
        // redis array is empty, whatever the file holds.
        const bool redisEmpty = c.reply.find(R"("key":"joint","data":[])") != std::string::npos;
        EXPECT_EQ(cursor.count("redis joint empty or unavailable, export redis.data as []."), redisEmpty ? 1 : 0)
            << (c.redis ? c.redis : "none");
    }
    // Only the database of the controller's position is used.
    vc::run({"redis-cli", "-n", "0", "SET", "joint", "1,2,3,4,5,6"});
    // Leaves six good numbers in database 0 only; an export that showed them would have read the
    // wrong database.
    vc::run({"redis-cli", "-n", "12", "DEL", "joint"});
    vc::LogCursor cursor;
    expectExchanges({{"GET", "/file/savepos", "", 200, kEmptyExport}});
    EXPECT_EQ(cursor.count("redis GET joint failed or empty"), 1);
    // The key is now a list, for which GET answers with an error instead of a string; the export
    // must treat that like a missing key.
    vc::run({"redis-cli", "-n", "12", "RPUSH", "joint", "1"});
    expectExchanges({{"GET", "/file/savepos", "", 200, kEmptyExport}});
}

TEST_F(SavePos, ImportRoundTrip)
{
    vc::writeFile(kFile, encode({9, 9, 9, 9, 9, 9}));
    ASSERT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
    // Another user's process named like the keeper runs beside it throughout: never signalled.
    struct Others {
        // The destructor ends the process even when a failed ASSERT leaves the test early.
        int pid = routecheck::othersProcess("pos_monitor");
        ~Others() { kill(pid, SIGKILL); }
    } others;
    ASSERT_GT(others.pid, 0);
    vc::LogCursor cursor;
    const std::string redisData = "1.5,-2,3.25,90,0,-0.000001", fileData = "0.1,-2.5,1e-9,-180,45.125,7";
    expectExchanges({{"POST", "/file/savepos", postBody(redisData, fileData), 200, result("success")}});
    // Redis gets text with six decimals, while the file gets the full doubles: 1e-9 survives in
    // the file but would become 0.000000 in redis.
    EXPECT_EQ(redisJoint(), "1.500000,-2.000000,3.250000,90.000000,0.000000,-0.000001\n");
    EXPECT_EQ(vc::readFile(kFile), encode({0.1, -2.5, 1e-9, -180, 45.125, 7}));
    // -A lists hidden names too, so a leftover temporary file would show.
    EXPECT_EQ(vc::run({"ls", "-A", kRecipe}).output, "SavePos.txt\n");
    EXPECT_TRUE(keeperEndedBy(SIGTERM)) << keeperStatus();  // the default signal
    EXPECT_EQ(cursor.count("terminated pos_monitor before savepos import."), 1);

    // What was written is what the export shows.
    expectExchanges({{"GET", "/file/savepos", "", 200,
                      exportOf("1.5,-2.0,3.25,90.0,0.0,-0.000001", "0.1,-2.5,1e-9,-180.0,45.125,7.0")}});

    // An empty array leaves its store alone; pos_monitor is stopped all the same.
    struct Case {
        // The expected states build on each other, so the order of the cases matters: the first
        // writes 1 to 6 into the file and the later ones expect it still there. The last case also
        // shows the rounding to six decimals (0.0000004 becomes 0.000000, 0.0000006 becomes
        // 0.000001) and that "sn" and "key" may be absent and unknown members are ignored.
        std::string body, redisAfter, fileAfter;
    } cases[] = {
        {postBody("", "1,2,3,4,5,6"), "1.500000,-2.000000,3.250000,90.000000,0.000000,-0.000001\n",
         encode({1, 2, 3, 4, 5, 6})},
        {postBody("90,0,0,0,0,-90", ""), "90.000000,0.000000,0.000000,0.000000,0.000000,-90.000000\n",
         encode({1, 2, 3, 4, 5, 6})},
        {postBody("", ""), "90.000000,0.000000,0.000000,0.000000,0.000000,-90.000000\n", encode({1, 2, 3, 4, 5, 6})},
        {R"({"savePos": {"data": []}, "redis": {"data": [0.0000004, 0.0000006, 1, 2, 3, 4], "x": 1}})",
         "0.000000,0.000001,1.000000,2.000000,3.000000,4.000000\n", encode({1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        // The import before this one ended pos_monitor, so each case needs it started again to see
        // it stopped.
        ASSERT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
        expectExchanges({{"POST", "/file/savepos", c.body, 200, result("success")}});
        EXPECT_EQ(redisJoint(), c.redisAfter) << c.body;
        EXPECT_EQ(vc::readFile(kFile), c.fileAfter) << c.body;
        EXPECT_TRUE(keeperEndedBy(SIGTERM)) << c.body;
    }
    // The last case has ended pos_monitor, so this import finds none to stop, and that alone does
    // not make it fail.
    cursor = vc::LogCursor();
    expectExchanges({{"POST", "/file/savepos", postBody("", ""), 200, result("success")}});
    EXPECT_EQ(cursor.count("pos_monitor not running or failed to kill before savepos import."), 1);
    EXPECT_EQ(cursor.count("redis.data is empty, skip writing redis."), 1);
    EXPECT_EQ(cursor.count("savePos.data is empty, skip writing SavePos.txt."), 1);
    EXPECT_TRUE(routecheck::running(others.pid)) << "another user's pos_monitor was signalled";
}

TEST_F(SavePos, RequestErrorsWriteNothing)
{
    vc::writeFile(kFile, encode({9, 9, 9, 9, 9, 9}));
    // No import could produce this text, so any write to redis would be noticed.
    setRedisJoint("keep");
    ASSERT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
    const std::string six = "1,2,3,4,5,6";
    const std::string redisError = result("the key redis is error."), fileError = result("the key savePos is error.");
    // Each array must hold either no element or exactly six numbers. "redis" is checked first:
    // with both arrays wrong, the reply names redis. The last two bodies have a good redis array
    // and a bad savePos one, and the checks below show that redis was not written for them either,
    // so both parts are checked before anything is stored or pos_monitor is stopped.
    expectExchanges({
        {"POST", "/file/savepos", "", 500, ""},
        {"POST", "/file/savepos", "{", 400, result("request current error.")},
        {"POST", "/file/savepos", "[]", 400, result("bad request!")},
        {"POST", "/file/savepos", "{}", 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5", six), 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5", "1"), 400, redisError},
        {"POST", "/file/savepos", postBody(six + ",7", six), 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5,\"6\"", six), 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5,true", six), 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5,null", six), 400, redisError},
        {"POST", "/file/savepos", postBody("1,2,3,4,5,[6]", six), 400, redisError},
        {"POST", "/file/savepos", R"({"redis": [1,2,3,4,5,6], "savePos": {"data": []}})", 400, redisError},
        {"POST", "/file/savepos", R"({"redis": {"data": "1,2,3,4,5,6"}, "savePos": {"data": []}})", 400, redisError},
        {"POST", "/file/savepos", R"({"redis": {}, "savePos": {"data": []}})", 400, redisError},
        {"POST", "/file/savepos", R"({"redis": {"data": []}})", 400, fileError},
        {"POST", "/file/savepos", R"({"redis": {"data": []}, "savePos": {"data": {}}})", 400, fileError},
        {"POST", "/file/savepos", R"({"redis": {"data": []}, "savePos": null})", 400, fileError},
        {"POST", "/file/savepos", postBody(six, "1,2,3,4,5,6,7"), 400, fileError},
        {"POST", "/file/savepos", postBody(six, "1,2,3,4,5,\"x\""), 400, fileError},
    });
    EXPECT_EQ(redisJoint(), "keep\n");
    EXPECT_EQ(vc::readFile(kFile), encode({9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(keeperStatus().rfind("running", 0), 0u);
}

TEST_F(SavePos, FailedWrites)
{
    const std::string six = "1,2,3,4,5,6";
    const std::string failed = result("failed to save joints.");

    // A folder without room: the old file stays whole and no temporary file is left.
    vc::writeFile(kFile, encode({9, 9, 9, 9, 9, 9}));
    // The mount hides the file of nines, so a second old file is written inside it; dd then fills
    // what is left of the 16k and is expected to run out of room.
    ASSERT_EQ(mount("tmpfs", kRecipe.c_str(), "tmpfs", 0, "size=16k"), 0);
    vc::writeFile(kFile, encode({8, 8, 8, 8, 8, 8}));
    vc::shell("dd if=/dev/zero of=" + kRecipe + "/filler bs=1k 2>/dev/null");
    expectExchanges({{"POST", "/file/savepos", postBody(six, six), 500, failed}});
    EXPECT_EQ(vc::readFile(kFile), encode({8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(vc::run({"ls", "-A", kRecipe}).output, "SavePos.txt\nfiller\n");
    // The two stores are not written as one: a failed file write neither prevents nor undoes the
    // redis write, though the reply is 500.
    EXPECT_EQ(redisJoint(), "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000\n");  // written all the same
    // Must come before the folder is removed, since a mount point cannot be deleted.
    ASSERT_EQ(umount(kRecipe.c_str()), 0);

    // No recipe folder, or a folder in the file's place.
    vc::run({"rm", "-rf", kRecipe});
    // With the redis array empty, the failure can come only from the file, and the redis value
    // from the first import stays for the check further down.
    expectExchanges({{"POST", "/file/savepos", postBody("", six), 500, failed}});
    vc::run({"mkdir", "-p", kFile});
    expectExchanges({{"POST", "/file/savepos", postBody("", six), 500, failed}});
    EXPECT_EQ(vc::run({"ls", "-A", kRecipe}).output, "SavePos.txt\n");
    // Clears the way for the next import, whose file write has to succeed.
    vc::run({"rmdir", kFile});

    // Numbers whose text is longer than redis takes are refused, not cut.
    vc::LogCursor cursor;
    // With six decimals 1e300 takes 301 digits, a point and 6 more digits: 308 characters for the
    // first joint alone, over the limit of 255. The file has no such limit and takes the value.
    expectExchanges({{"POST", "/file/savepos", postBody("1e300,1,2,3,4,5", "1e300,1,2,3,4,5"), 500, failed}});
    EXPECT_EQ(redisJoint(), "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000\n");
    EXPECT_EQ(vc::readFile(kFile), encode({1e300, 1, 2, 3, 4, 5}));
    EXPECT_EQ(cursor.count("joint text is longer than 255 characters"), 1);
}

// The recipe folder and /home/ftp belong to the PLC runtime's user (nobody here). Nothing that
// user leaves there has a file of root's (mode 0600, in /etc) read out or written: a link at
// SavePos.txt is replaced by the new file, a file of theirs replaced without being written into
// (its owner kept), and a link on the way to the folder is not followed.
TEST_F(SavePos, RecipeFolderOfAnotherUser)
{
    const std::string plc = "/home/ftp/PlcLogic", victim = "/etc/praxa-victim", rootPlc = "/etc/praxa-plc";
    // Starts with 48 bytes that decode to 1 to 6, so a service that followed a link would export
    // those numbers instead of an empty array.
    const std::string precious = encode({1, 2, 3, 4, 5, 6}) + "precious";
    const std::string seven = "7,7,7,7,7,7", failed = result("failed to save joints.");
    struct Case {
        const char* what;
        std::string plant;  // run as nobody before the requests
        std::string exported, reply;
        // 0 is root, for a file newly made by the service; 65534 is nobody, whose ownership is
        // kept. It is not looked at when the reply is a failure.
        unsigned owner;     // of the new file
    } cases[] = {
        {"a link to a file of root's", "ln -s " + victim + " " + kFile, "", result("success"), 0},
        {"a file of theirs with a second name",
         "cp /tmp/eights " + kFile + " && ln " + kFile + " " + kRecipe + "/kept",
         "8.0,8.0,8.0,8.0,8.0,8.0", result("success"), 65534},
        {"the folder's parent a link to a folder of root's",
         "mv " + plc + " " + plc + ".own && ln -s " + rootPlc + " " + plc, "", failed, 0},
    };
    vc::writeFile("/tmp/eights", encode({8, 8, 8, 8, 8, 8}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vc::writeFile(victim, precious, 0600);
        vc::writeFile(rootPlc + "/Recipe/SavePos.txt", precious, 0600);
        // The third case moves the folder aside and leaves a link in its place; rm removes the
        // link itself, not the folder it points to.
        vc::run({"rm", "-rf", plc, plc + ".own"});
        vc::run({"mkdir", "-p", kRecipe});
        ASSERT_EQ(vc::run({"chown", "-R", "nobody:nogroup", "/home/ftp"}).status, 0);
        // Run with nobody's ids and without root's groups, so the links and files planted really
        // belong to that user.
        ASSERT_EQ(vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c", c.plant})
                      .status,
                  0);

        // The export comes first, because the import replaces what was planted.
        expectExchanges({
            {"GET", "/file/savepos", "", 200, exportOf("", c.exported)},
            {"POST", "/file/savepos", postBody("", seven), c.reply == failed ? 500 : 200, c.reply},
        });
        for (const std::string& v : {victim, rootPlc + "/Recipe/SavePos.txt"}) {
            EXPECT_EQ(vc::readFile(v), precious) << v;
            struct stat st {};
            // A file that is gone counts as mode 0 and so fails the check as well.
            EXPECT_EQ(stat(v.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u, 0600u) << v;
        }
        // Here kFile leads through the planted link to root's own file, so the checks of a new
        // file do not apply.
        if (c.reply == failed)
            continue;
        struct stat st {};
        // lstat looks at the name itself, so a link still standing there would not pass as a
        // regular file.
        ASSERT_EQ(lstat(kFile.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(vc::readFile(kFile), encode({7, 7, 7, 7, 7, 7}));
        if (c.owner != 0) {
            // "kept" is a second name of the old file. Writing in place would show sevens here
            // too; eights prove that a new file took over the name.
            EXPECT_EQ(vc::readFile(kRecipe + "/kept"), encode({8, 8, 8, 8, 8, 8})) << "their file was written into";
        }
    }
    vc::run({"rm", "-rf", victim, rootPlc, plc, plc + ".own", "/tmp/eights"});
    vc::run({"mkdir", "-p", kRecipe});
    vc::run({"chown", "-R", "root:root", "/home/ftp"});
}

TEST_F(SavePos, RedisDown)
{
    // Down at the first request: both routes go on without it, for the service's lifetime.
    ASSERT_EQ(vc::ctl({"stop", "redis"}).status, 0);
    vc::writeFile(kFile, encode({1, 2, 3, 4, 5, 6}));
    vc::LogCursor cursor;
    expectExchanges({
        {"GET", "/file/savepos", "", 200, exportOf("", "1.0,2.0,3.0,4.0,5.0,6.0")},
        {"POST", "/file/savepos", postBody("7,7,7,7,7,7", "8,8,8,8,8,8"), 500, result("failed to save joints.")},
    });
    EXPECT_EQ(vc::readFile(kFile), encode({8, 8, 8, 8, 8, 8}));
    // One attempt to connect for two requests, then one "not ready" line for each of them: the
    // service does not try again.
    EXPECT_EQ(cursor.count("redis connect failed: Connection refused"), 1);
    EXPECT_EQ(cursor.count("redis context is not ready, Connection refused!"), 2);
    ASSERT_EQ(vc::ctl({"start", "redis"}).status, 0);
    setRedisJoint("1,1,1,1,1,1");
    // Redis runs again and holds six good numbers, yet the export stays empty until the service is
    // restarted.
    expectExchanges({{"GET", "/file/savepos", "", 200, exportOf("", "8.0,8.0,8.0,8.0,8.0,8.0")}});

    // Restarted while the service runs: the connection is lost for good.
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);
    // Makes the service connect and proves that the connection works before the restart of redis
    // breaks it.
    expectExchanges({{"GET", "/file/savepos", "", 200, exportOf("1.0,1.0,1.0,1.0,1.0,1.0", "8.0,8.0,8.0,8.0,8.0,8.0")}});
    ASSERT_EQ(vc::ctl({"restart", "redis"}).status, 0);
    setRedisJoint("1,1,1,1,1,1");
    cursor = vc::LogCursor();
    expectExchanges({
        {"POST", "/file/savepos", postBody("2,2,2,2,2,2", ""), 500, result("failed to save joints.")},
        {"GET", "/file/savepos", "", 200, exportOf("", "8.0,8.0,8.0,8.0,8.0,8.0")},
    });
    // Only one of the two requests logs this, though both go without redis.
    EXPECT_EQ(cursor.count("redis reply is nullptr"), 1);
    EXPECT_EQ(redisJoint(), "1,1,1,1,1,1\n");
}

}  // namespace
