// The routes of the real PraxaServer, running in the virtual controller.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using routecheck::expectExchanges;
using routecheck::openDescriptors;
using routecheck::serverPid;
using routecheck::restartAs;
using routecheck::result;

// Replies are compared as whole strings, so the space after the colon in this one matters:
// kBadResult has none, and swapping the two constants would fail the test even though they read
// alike.
const std::string kBadStatus = R"({"status": "bad request!"})";
const std::string kBadResult = R"({"result":"bad request!"})";
const std::string kWrongMethod = R"({"result":"the request is error."})";

TEST(Routes, RefusalsAndWrongMethods)
{
    // Marker and cursor are made before the requests, since each reports only what happened after
    // it was made. The refusals below must leave every file but the log untouched, and the log is
    // read from this point on.
    vc::ChangeMarker marker;
    vc::LogCursor cursor;
    expectExchanges({
        {"GET", "/", "", 400, kBadStatus},
        {"GET", "/update", "", 400, kBadStatus},
        {"GET", "/getUpdateSequence", "", 400, kBadStatus},
        {"GET", "/getUpdateSequence/", "", 400, kBadStatus},
        {"GET", "/nosuch/x", "", 400, kBadStatus},
        {"GET", "/../../etc/passwd", "", 400, kBadStatus},
        {"GET", "/protocol/../tool/status", "", 400, kBadStatus},
        {"GET", "/protocol/version?x=1", "", 400, kBadStatus},
        {"GET", "/fault/other", "", 400, kBadStatus},
        {"GET", "/file/other", "", 400, kBadStatus},
        {"GET", "/control/other", "", 400, kBadStatus},
        {"GET", "/update/other", "", 400, kBadResult},
        {"GET", "/update/Halm", "", 400, kBadResult},
        {"GET", "/update/Halm/other", "", 400, kBadResult},
        {"GET", "/update/..", "", 400, kBadResult},
        {"PUT", "/tool/status", "", 400, kBadStatus},
        {"DELETE", "/protocol/version", "", 400, kBadStatus},
        {"POST", "/tool/status", "", 400, kBadStatus},
        {"POST", "/protocol/version", "{}", 400, kBadStatus},
        {"POST", "/control/networkCardMAC", "", 400, kBadStatus},
        {"GET", "/tool/compressLogs", "", 400, kBadStatus},
        {"GET", "/update/diskCheck", "", 405, kWrongMethod},
        {"GET", "/update/checkKernelVersion", "", 405, kWrongMethod},
        {"GET", "/update/kernel", "", 405, kWrongMethod},
        {"POST", "/update/checkPartitionOccupancy", "", 405, kWrongMethod},
        {"GET", "/update/killAllProcess", "", 405, kWrongMethod},
        // Pieces after the route's name are ignored.
        {"GET", "/tool/status/x/y", "", 200, R"({"status":"idle"})"},
        {"GET", "/tool/status/" + std::string(100000, 'a'), "", 200, R"({"status":"idle"})"},
        {"GET", "/" + std::string(100000, 'b') + "/x", "", 400, kBadStatus},
    });
    // The four are the first targets of the table, which split into fewer than two pieces: "/"
    // gives none, and "/update", "/getUpdateSequence" and "/getUpdateSequence/" give one each,
    // since a trailing slash adds no piece. "/nosuch/x" has two and is refused later, without this
    // line. The spelling has to match the log text as it stands.
    EXPECT_EQ(cursor.count("uri size is samll than 2."), 4);

    // The library's own content type, nothing of the service's.
    vc::HttpReply r = vc::get("/protocol/version");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=ISO-8859-1");
    // Refused requests write nothing but the log.
    EXPECT_EQ(marker.changed(), std::vector<std::string>{"/PraxaServer/PraxaServer.log"});
}

TEST(Routes, BadBodiesAreAnsweredAndTheServiceGoesOn)
{
    vc::ChangeMarker marker;
    expectExchanges({
        {"POST", "/update/diskCheck", "", 500, ""},
        {"POST", "/update/diskCheck", "{", 400, result("request current error.")},
        {"POST", "/update/diskCheck", R"({"operationType": "checkP5"} x)", 400, result("request current error.")},
        {"POST", "/update/diskCheck", "[1]", 400, result("the key operation is error.")},
        {"POST", "/update/diskCheck", R"({"operationType": 5})", 400, result("the key operation is error.")},
        {"POST", "/update/diskCheck", R"({"operation": "checkP5"})", 400, result("the key operation is error.")},
        {"POST", "/update/diskCheck", R"({"operationType": "checkP6"})", 400, result("the key comment is not P5.")},
        {"POST", "/update/diskCheck", "{\"operationType\": \"checkP5\\u0000x\"}", 400,
         result("the key comment is not P5.")},
        {"POST", "/update/diskCheck/x", R"({"operationType": "checkP5"})", 200, result("success")},
        {"POST", "/update/checkKernelVersion", "", 500, ""},
        {"POST", "/update/checkKernelVersion", "nope", 400, result("request current error.")},
        {"POST", "/update/checkKernelVersion", "{}", 400, result("the key cabVersion is error.")},
        {"POST", "/update/checkKernelVersion", R"({"cabVersion": ["V1"]})", 400, result("the key cabVersion is error.")},
        {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V3"})", 400,
         result("the key cabVersion is not V1 or V2.")},
        {"POST", "/update/kernel", "", 500, ""},
        {"POST", "/update/kernel", "{", 400, result("request current error.")},
        {"POST", "/update/kernel", "[]", 200, result("the key cabVersion is error.")},
        {"POST", "/update/kernel", R"({"cabVersion": 1})", 200, result("the key cabVersion is error.")},
        {"POST", "/update/kernel", R"({"cabVersion": "V3"})", 200, result("the key cabVersion is not V1 or V2.")},
        {"POST", "/update/kernel", std::string(5000, '['), 400, result("request current error.")},
    });
    // A plain request after the bad bodies shows that none of them, the deeply nested one
    // included, ended the process or left it stuck.
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_EQ(marker.changed(), std::vector<std::string>{"/PraxaServer/PraxaServer.log"});
}

TEST(Routes, PostBodyLimitAndUnansweredRequests)
{
    // This body is 20 bytes long and is padded with spaces, which JSON allows after the value. So
    // 8170 spaces give the 8190 bytes that are served and 8171 give the 8191 that are not. V2 is
    // used because its answer, "different", needs no run of uname.
    const std::string v2 = R"({"cabVersion": "V2"})";
    // 8190 bytes are served.
    expectExchanges({{"POST", "/update/checkKernelVersion", v2 + std::string(8190 - v2.size(), ' '), 200,
                      result("different")}});

    // The count of open descriptors is taken before the first unanswered request, so that
    // connections left open by the loop show up as a surplus at the end.
    int pid = serverPid();
    ASSERT_GT(pid, 0);
    int baseline = openDescriptors(pid);
    // These requests get no reply, so the log line is the only sign that the service has dealt
    // with one; each case therefore carries the line to wait for.
    struct Case {
        std::string method, target, body, logged;
    } cases[] = {
        {"POST", "/update/checkKernelVersion", v2 + std::string(8191 - v2.size(), ' '),
         "the size of the content is big than 8192."},
        {"POST", "/update/kernel", v2, "the key-cabVersion is V2."},
        {"GET", "/update/Tesk400", "", "request : get /update/Tesk400."},
        {"POST", "/update/KestaPro/a/b", "{}", "request : post /update/KestaPro/a/b."},
        {"GET", "/getUpdateSequence/x", "", "request : get /getUpdateSequence/x."},
    };
    // Three rounds of five cases make 15 connections. If each kept its descriptor, the count would
    // end well above the baseline and could not pass for chance.
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            // The cursor has to exist before the request is sent, or the awaited line could be
            // written before anyone looks for it. It is made anew for each case, so a line of an
            // earlier round does not count.
            vc::LogCursor cursor;
            vc::Connection conn;
            ASSERT_TRUE(conn.send(vc::buildRequest(c.method, c.target, c.body)));
            ASSERT_TRUE(cursor.waitFor(c.logged)) << c.target;
            // Asked while the other connection is still open and unanswered: a request without a
            // reply must not hold up the next client.
            EXPECT_EQ(vc::get("/tool/status").status, 200);
            EXPECT_TRUE(conn.silent()) << c.target;
        }
    }
    // Once their clients have gone, the connections of unanswered requests are released.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
}

TEST(Routes, StatusPollsAndVersionRepliesAreLoggedSparingly)
{
    // The sparing log depends on how many polls came before, so the service is restarted to start
    // the counts afresh. Without this, the polls of earlier tests would shift which ones are
    // logged.
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);
    vc::LogCursor cursor;
    // Every third poll asks for singleStatus, the others for Halm/status, which makes 40 and 80.
    // The 1st and the 61st poll (i = 0 and i = 60) are both singleStatus, so both logged lines
    // name it. That holds only if the two addresses share one count: counted apart, 40 and 80
    // polls would give 1 + 2 = 3 lines.
    for (int i = 0; i < 120; ++i)
        vc::get(i % 3 ? "/update/Halm/status" : "/update/singleStatus");
    EXPECT_EQ(cursor.count("request : get /update/"), 2);
    EXPECT_EQ(cursor.count("request : get /update/singleStatus."), 2);  // the 1st and the 61st
    // Not a poll: the query text stays on the last piece.
    vc::get("/update/Halm/status?x=1");
    vc::get("/update/Halm/status?x=1");
    // With the query kept, the last piece is "status?x=1" and not "status", so the request is
    // logged each time, like any other address.
    EXPECT_EQ(cursor.count("request : get /update/Halm/status?x=1."), 2);

    vc::LogCursor versions;
    const std::string body =
        R"({"toolVersion":"2.1.0.7","pathInfo":{"slave":"/tmp/tUpdate/slave/","control":"/tmp/tUpdate/control/","kernel":"/tmp/tUpdate/kernel/"}})";
    // The request line is logged all 101 times, but the reply text only twice. The count of
    // replies also runs from the restart above, so version requests added before this loop would
    // change the result.
    for (int i = 0; i < 101; ++i) {
        vc::HttpReply r = vc::get("/protocol/version");
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body, body);
    }
    EXPECT_EQ(versions.count("get version is " + body + "."), 2);
    EXPECT_EQ(versions.count("request : get /protocol/version."), 101);
}

TEST(Routes, NetworkCards)
{
    // The pair covers three rules of the list. vcA has two IPv4 addresses but must appear once;
    // vcB has no address and is not brought up, and must not appear; and the MAC set in lower case
    // comes back in upper case.
    ASSERT_EQ(vc::shell("ip link add vcA type veth peer name vcB && ip link set vcA address 02:a1:b2:c3:d4:e5 && "
                        "ip link set vcB address 02:00:00:00:00:0b && ip addr add 10.250.0.1/24 dev vcA && "
                        "ip addr add 10.250.0.2/24 dev vcA && ip link set vcA up")
                  .status,
              0);
    vc::LogCursor cursor;
    const std::string cards =
        R"([{"Name":"lo","MAC":"00:00:00:00:00:00"},{"Name":"vcA","MAC":"02:A1:B2:C3:D4:E5"}])";
    expectExchanges({{"GET", "/control/networkCardMAC", "", 200, cards}});
    EXPECT_EQ(cursor.count("get mac is " + cards + "."), 1);
    // Deleting one end of a veth pair removes the other as well, so vcB needs no command of its
    // own. The next request must then show only lo, which proves that the list is read anew each
    // time.
    vc::shell("ip link del vcA");
    expectExchanges({{"GET", "/control/networkCardMAC", "", 200, R"([{"Name":"lo","MAC":"00:00:00:00:00:00"}])"}});
}

TEST(Routes, LogPacking)
{
    const std::string archive = "/PraxaServer/PraxaServerLogs.tar.gz";
    // The route ignores its body, so an empty one and a JSON one must give the same result. The
    // second pass matters for another reason too: the first pass has left an archive in the very
    // folder that is packed, and the last check shows that it does not end up inside the new one.
    for (const std::string& body : {std::string(), std::string("{\"any\": 1}")}) {
        expectExchanges({{"POST", "/tool/compressLogs", body, 200, result("success")}});
        vc::RunResult list = vc::run({"tar", "-tzf", archive});
        EXPECT_EQ(list.status, 0);
        EXPECT_NE(list.output.find("./PraxaServer.log\n"), std::string::npos) << list.output;
        EXPECT_NE(list.output.find("./control/supportRules.json\n"), std::string::npos) << list.output;
        EXPECT_EQ(list.output.find("PraxaServerLogs.tar.gz"), std::string::npos) << list.output;
    }

    // What tar answers decides the reply: the last line of its messages when it fails. The
    // archive comes from its output; the earlier one is gone either way.
    vc::Stub tar("tar");
    // Status 1, with which tar reports a file that changed while being read, still counts as
    // success, because the log is written to during packing. Status 2 is a failure, answered with
    // the last line of the messages: of three lines only "tar: Exiting with failure status" is
    // sent, its line end escaped as \n in the JSON. Without messages the text is empty.
    struct Case {
        int status;
        std::string err;
        std::string reply;
        bool archived;
    } cases[] = {
        {1, "./PraxaServer.log\ntar: ./PraxaServer.log: file changed as we read it\n", result("success"), true},
        {2, "./a\ntar: ./b: Cannot open\ntar: Exiting with failure status\n",
         result("tar: Exiting with failure status\\n"), false},
        {2, "", result(""), false},
    };
    for (const Case& c : cases) {
        // The stub prints "archive" in every case, the failing ones included. So a missing file
        // after status 2 shows that the output of a failed tar is thrown away and not kept as a
        // half-made archive.
        tar.answer(c.status, "archive", c.err);
        expectExchanges({{"POST", "/tool/compressLogs", "", 200, c.reply}});
        EXPECT_EQ(vc::fileExists(archive), c.archived);
        if (c.archived) {
            EXPECT_EQ(vc::readFile(archive), "archive");
        }
    }
    // The command writes to standard output ("-f -") and names the folder's entries one by one,
    // which is how the archive itself can be left out. The entries are searched for singly because
    // their order is not fixed here; rfind with position 0 checks only the beginning of the text.
    const std::string call = tar.calls().back();
    EXPECT_EQ(call.rfind("-czvf - -C /PraxaServer/ ./", 0), 0u) << call;
    EXPECT_NE(call.find(" ./PraxaServer.log"), std::string::npos) << call;
    EXPECT_NE(call.find(" ./control"), std::string::npos) << call;
    EXPECT_EQ(call.find("PraxaServerLogs"), std::string::npos) << call;
}

TEST(Routes, DiskCheck)
{
    vc::Stub fdisk("fdisk");
    const std::string withP5 = "Disk /dev/mmcblk3: 7 GiB\n/dev/mmcblk3p5 1 2 3 83 Linux\n";
    // The arm and the CPU decide together whether the partition table is looked at. Of these cases
    // only Halm5 and Sela5 on imx6 run fdisk; the same Halm5 on A40i or J6412 succeeds without it,
    // and so do the other arms even on imx6.
    struct Case {
        std::string arm, cpu;
        const char* fdiskOut;  // null: fdisk must not run
        std::string reply;
    } cases[] = {
        {"Tesk400", "imx6", nullptr, "success"},
        {"Halm30", "imx6", nullptr, "success"},
        {"HalmV5", "imx6", nullptr, "success"},
        {"HalmC5", "imx6", nullptr, "success"},
        {"SelaLite2", "imx6", nullptr, "success"},
        {"Halm5", "A40i", nullptr, "success"},
        {"Halm5", "J6412", nullptr, "success"},
        {"Halm5", "imx6", withP5.c_str(), "success"},
        {"Sela5", "imx6", "Disk /dev/mmcblk3: 7 GiB\n", "not find dev/mmcblk3p5"},
    };
    for (const Case& c : cases) {
        // The restart comes before clearCalls, so anything the service runs while starting is not
        // counted as part of the check.
        restartAs(c.arm, c.cpu);
        fdisk.clearCalls();
        fdisk.answer(0, c.fdiskOut ? c.fdiskOut : "");
        expectExchanges({{"POST", "/update/diskCheck", R"({"operationType": "checkP5"})", 200, result(c.reply)}});
        EXPECT_EQ(fdisk.calls(), c.fdiskOut ? Strings{"-l"} : Strings{}) << c.arm << " " << c.cpu;
    }
    // The service keeps the arm and CPU of the last restart, so without this line the tests that
    // follow would run against Sela5 on imx6.
    restartAs("Halm5", "J6412");
}

TEST(Routes, KernelVersionCheck)
{
    vc::Stub uname("uname");
    const std::string expected = "velmo 4.1.15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux";
    // The third V1 case has "4x1y15" where the expected text has "4.1.15" and still counts as the
    // same: the dots of the expected text match any character. In the second case a different host
    // name alone is enough for "different". The V2 case gets the matching text and still answers
    // "different".
    struct Case {
        std::string cab, unameOut, reply;
    } cases[] = {
        {"V1", "Linux " + expected + "\n", "same"},
        {"V1", "Linux other 4.1.15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux\n", "different"},
        {"V1", "Linux velmo 4x1y15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux\n", "same"},
        {"V1", "Linux velmo 6.1.0 #1 SMP x86_64 GNU/Linux\n", "different"},
        {"V2", "Linux " + expected + "\n", "different"},
    };
    for (const Case& c : cases) {
        uname.clearCalls();
        uname.answer(0, c.unameOut);
        expectExchanges({{"POST", "/update/checkKernelVersion", R"({"cabVersion": ")" + c.cab + R"("})", 200,
                          result(c.reply)}});
        // For V2 the answer is fixed and uname is not run at all, so a call there would mean that
        // the version was looked at after all.
        EXPECT_EQ(uname.calls().size(), c.cab == "V1" ? 1u : 0u);
    }
}

// Each test starts with an empty upload folder, no package and no result file, whatever the test
// before it left. A test writes its package, calls pack() and posts; the service then unpacks the
// upload and runs its run.sh.
class KernelUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        vc::run({"rm", "-rf", "/tmp/tUpdate/kernel", "/tmp/pkg", kResult});
        vc::run({"mkdir", "-p", "/tmp/tUpdate/kernel"});
    }
    // Packs /tmp/pkg/kernel0804 (its top folder is stripped when unpacked) into the upload.
    static void pack()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and its next request then fails as well.
        ASSERT_EQ(vc::run({"tar", "-czf", std::string(kFolder) + "kernel0804.tar.gz", "-C", "/tmp/pkg", "kernel0804"})
                      .status,
                  0);
    }
    static constexpr const char* kFolder = "/tmp/tUpdate/kernel/";
    static constexpr const char* kResult = "/PraxaServer/updateRunResult.log";
    const std::string v1 = R"({"cabVersion": "V1"})";
};

TEST_F(KernelUpdate, PackageFaults)
{
    // The three faults come in the order in which the service meets them: no upload, an upload
    // that cannot be unpacked, and one that unpacks but holds no run.sh. All are answered with
    // 200, with the fault in the text alone. pack() overwrites the broken upload of the second
    // step.
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("the file kernel0804.tar.gz does not exist.")}});
    vc::writeFile(std::string(kFolder) + "kernel0804.tar.gz", "this is not a gzip file");
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("Failed to decompress kernel0804.tar.gz.")}});
    vc::writeFile("/tmp/pkg/kernel0804/zImage", "kernel");
    pack();
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("can't find kernel0804 run.sh")}});
}

TEST_F(KernelUpdate, ScriptSucceeds)
{
    // Written with CRLF line ends, as packages made on Windows are.
    vc::writeFile("/tmp/pkg/kernel0804/run.sh",
                  "#!/bin/sh\r\nstat -c %a \"$0\" > /tmp/run-mode\r\necho \"$@\" > /tmp/run-args\r\nexit 0\r\n", 0777);
    vc::writeFile("/tmp/pkg/kernel0804/zImage", "kernel");
    pack();
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("success")}});
    // The script is packed with mode 0777 but sees itself as 700, so the service narrows the mode
    // before running it. That it runs at all shows that the carriage returns were removed: with
    // them, the first line would name an interpreter called "/bin/sh\r".
    EXPECT_EQ(vc::readFile("/tmp/run-mode"), "700\n");
    // echo with no arguments writes just a line end, so this shows that the script is started
    // without any.
    EXPECT_EQ(vc::readFile("/tmp/run-args"), "\n");
    // After a success nothing stays in the upload folder, neither the archive nor what was
    // unpacked. A failed run keeps its files, as the next test shows.
    EXPECT_EQ(vc::run({"ls", "-A", kFolder}).output, "");
}

TEST_F(KernelUpdate, ScriptFails)
{
    // The script itself writes the result file, two lines long. Only the last line is sent, with
    // its line end, which appears in the JSON as \n; "first" is dropped.
    vc::writeFile("/tmp/pkg/kernel0804/run.sh",
                  "#!/bin/sh\nprintf 'first\\nsecond\\n' > /PraxaServer/updateRunResult.log\nexit 1\n", 0755);
    pack();
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("second\\n")}});
    EXPECT_TRUE(vc::fileExists(std::string(kFolder) + "run.sh"));  // left for a look
    // Without a result file the text is empty.
    vc::writeFile("/tmp/pkg/kernel0804/run.sh", "#!/bin/sh\nexit 3\n", 0755);
    pack();
    vc::run({"rm", "-f", kResult});
    expectExchanges({{"POST", "/update/kernel", v1, 200, result("")}});

    // Only this run's result counts: one of an earlier run, or one another user left while the
    // service folder was open to others, is replaced by a new file of root's before the run.
    for (const std::string& plant : {"echo success >" + std::string(kResult),
                              "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c 'umask 0; echo success >" +
                                  std::string(kResult) + "'"}) {
        SCOPED_TRACE(plant);
        vc::run({"rm", "-f", kResult});
        // The folder is opened just long enough for the user nobody to create the file, then
        // closed again before the request. The upload of the last pack() is still there, since a
        // failed run does not remove it, and its script exits with 3 without writing a result. A
        // reply of "success" could therefore only come from the planted file.
        ASSERT_EQ(vc::shell("chmod 1777 /PraxaServer && " + plant + " && chmod 755 /PraxaServer").status, 0);
        expectExchanges({{"POST", "/update/kernel", v1, 200, result("")}});
        // Owner 0, mode 644 and size 0: the planted file, which held text and in the second case
        // belonged to nobody, has been replaced and not merely emptied or reused.
        EXPECT_EQ(vc::run({"stat", "-c", "%u %a %s", kResult}).output, "0 644 0\n");
    }
    // A result file that is not root's alone is not read, whoever made it so.
    const std::string refused[][2] = {
        {"chown nobody \"$1\"", "owned by the user 65534"},
        {"chmod 666 \"$1\"", "writable by others (mode 666)"},
        {"chgrp nogroup \"$1\" && chmod 664 \"$1\"", "writable by the group 65534 (mode 664)"},
        {"ln \"$1\" /PraxaServer/second", "a file of 2 names"},
    };
    // "set --" makes the result file $1 for the step. The script first writes "success" into it,
    // then breaks one condition: the owner, write access for others, write access for a group
    // other than root's, or the single name. The reply must be empty although the file has text,
    // and the log must give the reason that belongs to the step.
    for (const auto& [step, why] : refused) {
        SCOPED_TRACE(step);
        vc::writeFile("/tmp/pkg/kernel0804/run.sh",
                      "#!/bin/sh\nset -- " + std::string(kResult) + "\necho success >\"$1\"\n" + step + "\nexit 1\n", 0755);
        pack();
        vc::LogCursor log;
        expectExchanges({{"POST", "/update/kernel", v1, 200, result("")}});
        EXPECT_EQ(log.count(std::string(kResult) + " is not read: it is " + why + "."), 1) << log.text();
        vc::run({"rm", "-f", kResult, "/PraxaServer/second"});
    }
}

TEST(Routes, PartitionOccupancy)
{
    // The script's verdict is read from /tmp/ocp.txt, not from its output. Any text containing
    // "idle" counts as idle, so "state: idle now" does; a missing file counts as busy. killAll is
    // followed by a check, whose verdict decides the reply. If killAll itself fails, the check is
    // not run, as the call list of the "exit 2" case shows; the last case fails only the check.
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    struct Case {
        std::string method, target;
        std::string script;  // the stub's body
        std::string reply;
        Strings calls;
    } cases[] = {
        {"GET", "/update/checkPartitionOccupancy", "echo 'state: idle now' > /tmp/ocp.txt", "idle", {"check"}},
        {"GET", "/update/checkPartitionOccupancy", "echo busy > /tmp/ocp.txt", "busy", {"check"}},
        {"GET", "/update/checkPartitionOccupancy", "rm -f /tmp/ocp.txt", "busy", {"check"}},
        {"GET", "/update/checkPartitionOccupancy", "exit 1", "run operatePO.sh check errror.", {"check"}},
        {"POST", "/update/killAllProcess", "echo idle > /tmp/ocp.txt", "success", {"killAll", "check"}},
        {"POST", "/update/killAllProcess", "echo busy > /tmp/ocp.txt", "failed to kill all process",
         {"killAll", "check"}},
        {"POST", "/update/killAllProcess", "exit 2", "run operatePO.sh killAll error.", {"killAll"}},
        {"POST", "/update/killAllProcess", "[ \"$1\" = check ] && exit 1; exit 0", "run operatePO.sh check errror.",
         {"killAll", "check"}},
    };
    for (const Case& c : cases) {
        po.clearCalls();
        po.script(c.script);
        expectExchanges({{c.method, c.target, "", 200, result(c.reply)}});
        EXPECT_EQ(po.calls(), c.calls) << c.script;
    }
}

TEST(Routes, PartitionScriptMissing)
{
    unlink("/PraxaServer/control/operatePO.sh");
    // A script that is not there must give the same replies as one that exits with an error.
    expectExchanges({
        {"GET", "/update/checkPartitionOccupancy", "", 200, result("run operatePO.sh check errror.")},
        {"POST", "/update/killAllProcess", "", 200, result("run operatePO.sh killAll error.")},
    });
}

// 28680 is the decimal form of 0x7008, since 7 * 4096 + 8 = 28680; the service writes codes as
// decimal numbers.
const std::string kFailedSingleStatus = R"({"result":-1,"errorCode":28680})";

// A control run of a version the rules do not know: it fails with 0x7008 and ends.
void failAControlRun()
{
    // The start is accepted and answered with success at once; the unknown version makes it fail
    // only later, in the worker. An ASSERT that fails here ends this function alone, not the
    // calling test.
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml",
                       R"({"operationType":"start","slaveId":0,"updateControlVersion":"9.9.9.9"})")
                  .body,
              result("success"));
    // All three signs are needed: the code is shown, the tool is idle, and the marker file of a
    // running update is gone. Going on after the first alone could let the next request meet a run
    // that is still ending.
    ASSERT_TRUE(vc::waitUntil([&] {
        return vc::get("/update/singleStatus").body == kFailedSingleStatus &&
               vc::get("/tool/status").body == R"({"status":"idle"})" && !vc::fileExists("/tmp/isDoingUpdate");
    }));
    std::this_thread::sleep_for(100ms);  // the worker's last step after it said it ended
}

// A failed run's code stays, in both statuses, through POSTs of any address that do not begin what
// they ask: paths no route takes, requests refused for their method or body (a start's too, once
// it has gone on), paths accepted and never answered, a body over the bound, and requests whose
// turn is refused or still waits. The first POST whose work begins clears it, and so does each
// valid one answered at once.
TEST(Routes, AFailedRunsCodeOutlivesPostsThatNoRouteBegins)
{
    // Declared first, so destroyed last: the restart comes after the held check has been let go
    // and the stub removed. As a destructor it also runs when an ASSERT leaves the test early.
    struct Restart {
        ~Restart() { vc::ctl({"restart", "server"}); }
    } restartAtEnd;
    // Turns are counted by address, so two are needed: one holds the running check, the other
    // fills its own queue. The status requests of codeKept use neither.
    const std::string holder = "10.77.14.200", other = "10.77.14.1";
    vc::Addresses addresses({holder, other});
    ASSERT_TRUE(addresses.added());
    // The single status is short enough to compare whole, while the larger one is only searched
    // for its code. The closing brace in the search text keeps a longer number that begins with
    // 28680 from matching.
    const auto codeKept = [&](const std::string& after) {
        EXPECT_EQ(vc::get("/update/singleStatus").body, kFailedSingleStatus) << after;
        const std::string whole = vc::get("/update/Halm/status").body;
        EXPECT_NE(whole.find(R"("errorCode":28680})"), std::string::npos) << after << ": " << whole;
    };
    failAControlRun();

    const std::string v1 = R"({"cabVersion": "V1"})";
    // Not only refusals keep the code: packing the logs succeeds with 200 and leaves it as it was.
    // The code is checked after every exchange, so a failure names the request that cleared it.
    for (const routecheck::Exchange& c : std::vector<routecheck::Exchange>{
             {"POST", "/no/such/route", v1, 400, kBadStatus},
             {"POST", "/update", v1, 400, kBadStatus},
             {"POST", "/update/other", v1, 400, kBadResult},
             {"POST", "/update/Halm/other", v1, 400, kBadResult},
             {"POST", "/fault/other", v1, 400, kBadStatus},
             {"POST", "/tool/compressLogs", "", 200, result("success")},
             {"POST", "/update/diskCheck", "{}", 400, result("the key operation is error.")},
             {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V3"})", 400,
              result("the key cabVersion is not V1 or V2.")},
             {"POST", "/update/Halm/status", v1, 405, kBadResult},
             {"POST", "/update/Halm/singleFwAndXml", R"({"operationType":"bogus"})", 400,
              result("the key-operation is error.")},
             {"POST", "/update/Halm/singleFwAndXml", R"({"operationType":"start","slaveId":"0"})", 400,
              result("request the key - slaveId is error.")},
             {"POST", "/fault/check", R"({"operationType":"bogus"})", 400, kBadResult},
             {"POST", "/fault/check", R"({"operationType":"files","control":"9.9.9.9"})", 400,
              result("this version don't support.")},
             {"POST", "/fault/repair", "not json", 400, result("request current error.")},
             {"POST", "/fault/repair", R"({"operationType":"mac","macAddress":"00-11"})", 400,
              result("request the key - macAddress is error.")},
         }) {
        vc::Connection conn(vc::kServicePort, other);
        ASSERT_TRUE(conn.send(vc::buildRequest(c.method, c.target, c.body)));
        const vc::HttpReply r = conn.read(60s);
        EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
        EXPECT_EQ(r.body, c.reply) << c.target << " " << c.body;
        codeKept(c.method + " " + c.target + " " + c.body);
    }
    for (const char* target : {"/getUpdateSequence/x", "/update/Tesk400/x", "/update/KestaPro"}) {
        vc::LogCursor cursor;
        vc::Connection conn(vc::kServicePort, other);
        ASSERT_TRUE(conn.send(vc::buildRequest("POST", target, v1)));
        // No reply will come, so the log line has to show that the request was taken before the
        // code is checked; otherwise the check could run too early and pass for nothing.
        ASSERT_TRUE(cursor.waitFor(std::string("request : post ") + target + "."));
        codeKept(std::string("POST ") + target);
        EXPECT_TRUE(conn.silent()) << target;
    }
    {
        vc::LogCursor cursor;
        vc::Connection conn(vc::kServicePort, other);
        ASSERT_TRUE(conn.send(vc::buildRequest("POST", "/update/checkKernelVersion", v1 + std::string(8191, ' '))));
        ASSERT_TRUE(cursor.waitFor("the size of the content is big than 8192."));
        codeKept("a body over the bound");
        EXPECT_TRUE(conn.silent());
    }

    // Another address's check runs until let go: one address's checks wait for their turn, its
    // ninth is refused at once, the waiting ones once they have waited 3 s.
    const std::string letGo = "/tmp/let-go-failed-code";
    vc::run({"rm", "-f", letGo});
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("while [ ! -e " + letGo + " ]; do sleep 0.02; done; echo idle > /tmp/ocp.txt");
    // Until this file exists the stub's loop does not end, so the destructor writes it even when
    // an ASSERT leaves the test. Being declared after the stub, it runs before the stub is
    // removed.
    struct LetGo {
        std::string path;
        ~LetGo() { vc::writeFile(path, ""); }
    } letGoAtEnd {letGo};
    vc::Connection held(vc::kServicePort, holder);
    ASSERT_TRUE(held.send(vc::buildRequest("GET", "/update/checkPartitionOccupancy")));
    // The nine requests below may be sent only once this check is really running. If they came
    // first, they would find their turn free, begin their work and clear the code.
    ASSERT_TRUE(vc::waitUntil([&] { return !po.calls().empty(); }, 60s)) << "the held check did not run";
    vc::LogCursor cursor;
    std::vector<std::unique_ptr<vc::Connection>> waiting;
    for (int i = 0; i < 9; ++i) {
        waiting.push_back(std::make_unique<vc::Connection>(vc::kServicePort, other));
        ASSERT_TRUE(waiting.back()->send(vc::buildRequest("POST", "/update/checkKernelVersion", v1)));
    }
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : post /update/checkKernelVersion.") == 9; }));
    // The two refusals differ in their reason: "address" means that the queue of this address is
    // full, "others" that the turn did not come in time because of another computer. Only the
    // ninth gets the first kind.
    EXPECT_EQ(waiting.back()->read(10s).body,
              routecheck::busy("too many requests of this address wait for their turn: nothing was done; try "
                               "again once they are answered.",
                               "address"));
    codeKept("8 checks waiting, the ninth refused");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(waiting[i]->read(20s).body,
                  routecheck::busy("the controller is busy with the requests of other computers: nothing was done; "
                                   "try again in a few seconds.",
                                   "others"))
            << "#" << i;
    codeKept("8 checks refused after their wait");

    vc::writeFile(letGo, "");
    EXPECT_EQ(held.read(60s).body, result("idle"));
    // A check or repair that begins clears it, as does a valid request answered at once.
    vc::Stub chattr("chattr");
    vc::writeFile("/etc/resolv.conf", "nameserver 127.0.0.1\n");
    for (const routecheck::Exchange& c : std::vector<routecheck::Exchange>{
             {"POST", "/update/checkKernelVersion", v1, 200, result("different")},
             {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V2"})", 200, result("different")},
             {"POST", "/update/Halm/singleFwAndXml", R"({"operationType":"stop"})", 200, result("success")},
             {"POST", "/fault/check", R"({"operationType":"dns","control":"3.5.7.0"})", 200, result("success")},
             {"POST", "/fault/repair", R"({"operationType":"dns","control":"3.5.7.0"})", 200, result("success")},
         }) {
        // The code of the first run is still there on the first pass. Each exchange then clears
        // it, so every later pass needs a new failed run, or it would prove nothing.
        if (vc::get("/update/singleStatus").body != kFailedSingleStatus)
            failAControlRun();
        EXPECT_EQ(vc::post(c.target, c.body).body, c.reply) << c.target << " " << c.body;
        // Only the code is cleared: the result stays -1, because none of these requests starts a
        // new run.
        EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":-1,"errorCode":0})") << c.target << " " << c.body;
        EXPECT_NE(vc::get("/update/Halm/status").body.find(R"("errorCode":0})"), std::string::npos) << c.target;
    }
}

// A start that waits for a run to end goes on once it has: its run begins without the code the run
// it waited for failed with.
TEST(Routes, AStartThatWaitedBeginsItsRunWithoutTheFailedRunsCode)
{
    const std::string first = "/tmp/let-go-first-run", second = "/tmp/let-go-second-run",
                      began = "/tmp/first-run-began";
    // Leftovers would change the course of the script: an existing "began" file would send the
    // first run down the path of the second, and an existing "first" file would let it end at
    // once.
    vc::run({"rm", "-f", first, second, began});
    // Both runs are let go whatever happens, and the destructor then waits until the tool is idle,
    // so that no later test meets an update still running.
    struct LetGo {
        std::string first, second;
        ~LetGo()
        {
            vc::writeFile(first, "");
            vc::writeFile(second, "");
            vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 60s);
        }
    } letGoAtEnd {first, second};
    // The first run of the script fails once let go, its run.sh gone (a code of its own); the
    // second is held until let go.
    vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
    // One script serves both runs and tells them apart by the "began" file, which the first run
    // creates. That run waits for its signal, deletes itself through $0 and exits with 1; the
    // second finds the file, waits for the other signal and exits with 0.
    vc::writeFile("/PraxaServer/control/update_3.5.6.sh",
                  "#!/bin/bash\nif [ -e " + began + " ]; then\n  while [ ! -e " + second +
                      " ]; do sleep 0.05; done\n  exit 0\nfi\ntouch " + began + "\nwhile [ ! -e " + first +
                      " ]; do sleep 0.05; done\nrm -f \"$0\"\nexit 1\n",
                  0755);
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", routecheck::kControlStart).body, result("success"));
    ASSERT_TRUE(vc::waitUntil([&] { return vc::fileExists(began); }, 60s)) << "the first run did not begin";
    // Made after the first start has begun, so the single "success create update thread." counted
    // below belongs to the second start alone.
    vc::LogCursor cursor;
    vc::Connection waiting;
    ASSERT_TRUE(waiting.send(vc::buildRequest("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart)));
    // The second start must have arrived before the first run is let go. Otherwise that run could
    // end first, and nothing would have waited.
    ASSERT_TRUE(cursor.waitFor("request : post /update/Halm/singleFwAndXml."));
    vc::writeFile(first, "");
    EXPECT_EQ(waiting.read(60s).body, result("success"));
    EXPECT_TRUE(cursor.waitFor("failed to find tmp-control run.sh.g_ErrorCode=")) << "the first run did not fail so";
    EXPECT_EQ(cursor.count("success create update thread."), 1);
    // The second run is still held by its signal file, so the status cannot change while it is
    // read. Result 1 with code 0 shows a run in progress that has not taken over the failure of
    // the one before it.
    EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":1,"errorCode":0})");
    EXPECT_NE(vc::get("/update/Halm/status").body.find(R"("errorCode":0})"), std::string::npos);
}

}  // namespace
