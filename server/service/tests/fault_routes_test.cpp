// /fault/check and /fault/repair of the real PraxaServer in the virtual controller. The
// controller's utilities are real where that is harmless inside (sed, grep, chmod, diff, cp,
// dos2unix, pkill, redis-cli) and recording stubs where not (chattr, date, hwclock).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using routecheck::expectExchanges;
using routecheck::restartAs;
using routecheck::result;

// Two refusals share this body: a wrong HTTP method (400 on check, 405 on repair) and well-formed
// JSON that is no object or names an operation the route does not take. An unknown path under
// /fault gets another body, with "status" in place of "result".
const std::string kBadResult = R"({"result":"bad request!"})";

// Joins the text without escaping, so a value with quotes in it must come already escaped. An
// empty member leaves operationType alone, while a named member with an empty value is still sent:
// body("dns", "control", "") carries "control": "". Values are sent as strings, so tests of a
// wrong JSON type write the request out by hand.
std::string body(const std::string& operation, const std::string& member = {}, const std::string& value = {})
{
    std::string text = R"({"operationType": ")" + operation + "\"";
    if (!member.empty())
        text += ", \"" + member + "\": \"" + value + "\"";
    return text + "}";
}

// Passing an empty member for "mac" makes body() drop the control version; for other operations it
// is sent even when empty. Only the reply's text comes back, so tests that care about the status
// post the request themselves.
std::string check(const std::string& operation, const std::string& control = {})
{
    return vc::post("/fault/check", body(operation, operation == "mac" ? "" : "control", control)).body;
}

// A well-formed repair request is answered with 200 even when the repair fails; the failure is
// told in the body alone. Requests that should be refused with 400 therefore must not go through
// here. EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::string repair(const std::string& body)
{
    vc::HttpReply r = vc::post("/fault/repair", body);
    EXPECT_EQ(r.status, 200) << body;
    return r.body;
}

// lstat makes a link report its own mode and not its target's. The mask keeps the set-id and
// sticky bits too, and -1 for a path that cannot be examined equals no real mode.
int fileMode(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// readlink writes no terminating zero, so the string is built from the returned length. A missing
// path, or one that is no link, gives an empty string; a target beyond 256 bytes would be cut.
std::string linkTarget(const std::string& path)
{
    char buffer[256];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// A stub that records its calls and runs the real program.
void passThrough(vc::Stub& stub, const std::string& program)
{
    // exec makes the program's exit status the stub's own, and the quoted "$@" keeps arguments
    // with spaces whole. Callers give the program's full path, as its bare name could find the
    // stub again.
    stub.script("exec " + program + " \"$@\"");
}

// Used both as the expected file and as the content planted for the check. The final newline
// matters, since the file is compared as a whole.
const std::string kLoopback = "nameserver 127.0.0.1\n";
// Built from kLoopback, which therefore has to be defined above it: objects at namespace scope in
// one source file are initialised in the order they are written.
const std::string kBothResolvers = kLoopback + "nameserver 114.114.114.114\n";

// Runs its tests against a service restarted once for the whole suite as a Halm5 arm. Tests may
// restart it as another arm or rewrite the type file; TearDown brings Halm5 back, so each test may
// count on starting with that arm.
class Fault : public ::testing::Test {
protected:
    static void SetUpTestSuite() { restartAs("Halm5"); }
    void TearDown() override
    {
        // The text is compared exactly, so a type file that differs only in its spacing also
        // causes a restart, which costs time and nothing else. The restart also renews the arm
        // type the running service holds, which rewriting the file alone would not do.
        if (vc::readFile("/velmo/userdata/project/properties/controllerType.json") != R"({"name": "Halm5"})")
            restartAs("Halm5");
    }
};

TEST_F(Fault, RequestErrorsChangeNothing)
{
    // A valid mac repair calls dos2unix, a valid synTime calls date, and a dns repair without a
    // resolv.conf calls touch. Empty call records at the end thus show that the requests were
    // refused before the first step of any of these repairs.
    vc::Stub date("date"), touch("touch"), dos2unix("dos2unix");
    const std::string mac = "macAddress";
    // The message names the member at fault, so the table also pins the order of the checks: a
    // request whose date and time are both malformed is answered for "date".
    auto keyError = [](const std::string& name) { return result("request the key - " + name + " is error."); };
    // An empty body gives 500, text that does not parse gives "request current error.", and only
    // then are the members looked at. Text after a complete object counts as a parse error.
    // Several bad addresses have the 17 characters of a good one, such as 00:0E:C6:87:7:202, so a
    // check of length alone would let them by. Operation names are case-sensitive and belong to
    // one route: synTime is no check and files is no repair.
    expectExchanges({
        {"GET", "/fault/check", "", 400, kBadResult},
        {"GET", "/fault/repair", "", 405, kBadResult},
        {"POST", "/fault/check", "", 500, ""},
        {"POST", "/fault/repair", "", 500, ""},
        {"POST", "/fault/check", "{", 400, result("request current error.")},
        {"POST", "/fault/repair", "nope", 400, result("request current error.")},
        {"POST", "/fault/check", "[\"dns\"]", 400, kBadResult},
        {"POST", "/fault/repair", "\"mac\"", 400, kBadResult},
        {"POST", "/fault/check", "{}", 400, keyError("operationType")},
        {"POST", "/fault/repair", R"({"operationType": ["dns"]})", 400, keyError("operationType")},
        {"POST", "/fault/check", body("DNS", "control", "3.5.6.0"), 400, kBadResult},
        {"POST", "/fault/check", body("synTime"), 400, kBadResult},
        {"POST", "/fault/repair", body("files", "control", "3.5.6.0"), 400, kBadResult},
        {"POST", "/fault/repair", body("nosuch"), 400, kBadResult},
        {"POST", "/fault/other", body("dns", "control", "4.0"), 400, R"({"status": "bad request!"})"},
        {"POST", "/fault/check", body("dns"), 400, keyError("control")},
        {"POST", "/fault/check", R"({"operationType": "files", "control": 3.5})", 400, keyError("control")},
        {"POST", "/fault/repair", body("overTurn"), 400, keyError("control")},
        {"POST", "/fault/repair", body("defaultIp", "macAddress", "3.5.6.0"), 400, keyError("control")},
        {"POST", "/fault/repair", body("dns", "control", "") + " x", 400, result("request current error.")},
        {"POST", "/fault/repair", body("mac"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "00-0E-C6-87-72-02"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "00:0E:C6:87:72:0G"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "00:0E:C6:87:72:0"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "00:0E:C6:87:72:022"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "00:0E:C6:87:7:202"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "0:0E:C6:87:72:02;"), 400, keyError(mac)},
        {"POST", "/fault/repair", body("mac", mac, "\\\"; reboot; \\\""), 400, keyError(mac)},
        {"POST", "/fault/repair", R"({"operationType": "mac", "macAddress": 1})", 400, keyError(mac)},
        {"POST", "/fault/repair", body("synTime", "time", "12:00:00"), 400, keyError("date")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024/05/06", "time": "1"})", 400,
         keyError("date")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "24-05-06", "time": "12:00:00"})", 400,
         keyError("date")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024-5-06", "time": "12:00:00"})", 400,
         keyError("date")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024-05-06 ", "time": "12:00:00"})", 400,
         keyError("date")},
        {"POST", "/fault/repair", body("synTime", "date", "2024-05-06"), 400, keyError("time")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024-05-06", "time": "12:00"})", 400,
         keyError("time")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024-05-06", "time": "12-00-00"})", 400,
         keyError("time")},
        {"POST", "/fault/repair", R"({"operationType": "synTime", "date": "2024-05-06", "time": "-1:00:00"})", 400,
         keyError("time")},
    });
    EXPECT_FALSE(vc::fileExists("/etc/mac"));
    EXPECT_TRUE(date.calls().empty());
    EXPECT_TRUE(touch.calls().empty());
    EXPECT_TRUE(dos2unix.calls().empty());
    // The cursor is made after the table has run, so the count covers this one refusal and not the
    // many macAddress errors before it.
    vc::LogCursor cursor;
    vc::post("/fault/repair", body("mac", mac, "bad"));
    EXPECT_EQ(cursor.count("the key - macAddress is error."), 1);
}

TEST_F(Fault, DnsCheck)
{
    // The check compares the file by running diff; the stub lets the real program decide while its
    // record shows whether a comparison was made at all.
    vc::Stub diff("diff");
    passThrough(diff, "/usr/bin/diff");
    struct Case {
        std::string control;
        const char* resolv;  // null: no /etc/resolv.conf
        std::string reply;
    } cases[] = {
        {"4.5.0.0", kBothResolvers.c_str(), "success"},
        // "V4." is not 4.x: the loopback line alone.
        {"V4.5.0.0", kLoopback.c_str(), "success"},
        {"v4.5.0.0", kBothResolvers.c_str(), "/etc/resolv.conf is error."},
        {"4.5.0.0", kLoopback.c_str(), "/etc/resolv.conf is error."},
        {"3.5.7.0", kLoopback.c_str(), "success"},
        {"3.5.7.0", kBothResolvers.c_str(), "/etc/resolv.conf is error."},
        {"4", kLoopback.c_str(), "success"},
        {"VV4.5.0.0", kLoopback.c_str(), "success"},
        {"", "nameserver 127.0.0.1", "/etc/resolv.conf is error."},
        {"3.5.7.0", nullptr, "/etc/resolv.conf is error."},
    };
    for (const Case& c : cases) {
        // Removed before each row, so that the row without a file really starts without one and no
        // row sees the text of the row before.
        unlink("/etc/resolv.conf");
        if (c.resolv)
            vc::writeFile("/etc/resolv.conf", c.resolv);
        diff.clearCalls();
        EXPECT_EQ(check("dns", c.control), result(c.reply)) << c.control << " " << (c.resolv ? c.resolv : "none");
        // ASSERT, because the next line reads the first call and must not do so when there is
        // none.
        ASSERT_EQ(diff.calls().size(), 1u);
        // Only the beginning is compared: what follows the dot in the folder's name is not fixed.
        EXPECT_EQ(diff.calls()[0].rfind("/etc/resolv.conf /tmp/resolvcheck.", 0), 0u) << diff.calls()[0];
    }
    // The expected file lived in a private folder that is gone again.
    EXPECT_EQ(vc::shell("ls -d /tmp/resolv* 2>/dev/null").output, "");

    // Arms that keep their own DNS settings pass without a look at the file.
    for (const char* arm : {"HalmV5", "Tesk6", "HalmC5", "SelaLite2"}) {
        // The last row above took /etc/resolv.conf away, so "success" here cannot come from a file
        // that happens to match; the empty diff record confirms that no comparison was made.
        restartAs(arm);
        diff.clearCalls();
        EXPECT_EQ(check("dns", "4.5.0.0"), result("success")) << arm;
        EXPECT_TRUE(diff.calls().empty()) << arm;
    }
}

TEST_F(Fault, DnsRepair)
{
    // chattr only records, since the immutable flag would keep the test itself from replacing the
    // file between rows. touch and chmod run for real unless a row makes them fail.
    vc::Stub chattr("chattr"), chmod("chmod"), touch("touch");
    passThrough(touch, "/usr/bin/touch");
    const std::string resolv = "/etc/resolv.conf";
    // The rows fix the order of the repair: touch when the file is missing (-1), chattr -i (-2),
    // chmod 644 (-3), write (-4), and for versions other than 4.x chmod 444 (-6) and chattr +i
    // (-7). A 4.x version stops after the write, so its file stays at 0644 without the flag.
    // Nothing is rolled back: a failure at -6 leaves the new text at 0644, while one at -2 or -3
    // leaves the old text at 0600.
    struct Case {
        std::string control;
        bool present;
        std::string chmodScript;  // empty: the real chmod
        int chattrFailsOn;        // 0: never, else the call number (1 for -i, 2 for +i)
        std::string reply;
        std::string content;  // of /etc/resolv.conf afterwards
        int mode;
        Strings chattrCalls;
    } cases[] = {
        {"3.5.7.0", false, "", 0, "success", kLoopback, 0444, {"-i /etc/resolv.conf", "+i /etc/resolv.conf"}},
        {"3.5.7.0", true, "", 0, "success", kLoopback, 0444, {"-i /etc/resolv.conf", "+i /etc/resolv.conf"}},
        {"4.5.0.0", true, "", 0, "success", kBothResolvers, 0644, {"-i /etc/resolv.conf"}},
        {"V4.5.0.0", true, "", 0, "success", kLoopback, 0444, {"-i /etc/resolv.conf", "+i /etc/resolv.conf"}},
        {"3.5.7.0", true, "", 1, "failed to repair dns, error code = -2.", "old\n", 0600, {"-i /etc/resolv.conf"}},
        {"3.5.7.0", true, "[ \"$1\" = 644 ] && exit 1; exec /usr/bin/chmod \"$@\"", 0,
         "failed to repair dns, error code = -3.", "old\n", 0600, {"-i /etc/resolv.conf"}},
        {"3.5.7.0", true, "[ \"$1\" = 444 ] && exit 1; exec /usr/bin/chmod \"$@\"", 0,
         "failed to repair dns, error code = -6.", kLoopback, 0644, {"-i /etc/resolv.conf"}},
        {"3.5.7.0", true, "", 2, "failed to repair dns, error code = -7.", kLoopback, 0444,
         {"-i /etc/resolv.conf", "+i /etc/resolv.conf"}},
    };
    for (const Case& c : cases) {
        unlink(resolv.c_str());
        // The old file has mode 0600, which no successful repair leaves behind, so an untouched
        // file can be told from a repaired one by its mode as well as its text.
        if (c.present)
            vc::writeFile(resolv, "old\n", 0600);
        chattr.clearCalls();
        touch.clearCalls();
        // The script counts the lines of the stub's own record, in which the present call already
        // stands: the first call sees 1 and the second 2. This works only because the record is
        // cleared before each row.
        chattr.script(c.chattrFailsOn ? "n=$(wc -l < \"$VC_SCRATCH/stubs/chattr/calls\"); [ \"$n\" = " +
                                            std::to_string(c.chattrFailsOn) + " ] && exit 1; exit 0"
                                      : "exit 0");
        if (c.chmodScript.empty())
            passThrough(chmod, "/usr/bin/chmod");
        else
            chmod.script(c.chmodScript);
        EXPECT_EQ(repair(body("dns", "control", c.control)), result(c.reply)) << c.control << " " << c.reply;
        EXPECT_EQ(vc::readFile(resolv), c.content) << c.reply;
        EXPECT_EQ(fileMode(resolv), c.mode) << c.reply;
        EXPECT_EQ(chattr.calls(), c.chattrCalls) << c.reply;
        EXPECT_EQ(touch.calls(), c.present ? Strings{} : Strings{"/etc/resolv.conf"});
    }

    // A missing file that cannot be made, and a file that cannot be written.
    passThrough(chmod, "/usr/bin/chmod");
    // Replaces the script left by the last row, which failed on the second call.
    chattr.answer(0);
    unlink(resolv.c_str());
    touch.answer(1);
    EXPECT_EQ(repair(body("dns", "control", "3.5.7.0")), result("failed to repair dns, error code = -1."));
    // A folder in the file's place exists, so touch is skipped although its stub still fails, and
    // chmod works on it. Opening it for writing fails even for root, which brings the repair to -4
    // and not to an earlier code.
    ASSERT_EQ(mkdir(resolv.c_str(), 0755), 0);
    EXPECT_EQ(repair(body("dns", "control", "3.5.7.0")), result("failed to repair dns, error code = -4."));
    rmdir(resolv.c_str());

    // Arms with their own DNS settings: nothing is touched.
    vc::writeFile(resolv, "old\n", 0600);
    // The two failing repairs above also called chattr, so the record has to be emptied before it
    // can show that these arms cause no call.
    chattr.clearCalls();
    for (const char* arm : {"HalmV5", "Tesk6"}) {
        restartAs(arm);
        EXPECT_EQ(repair(body("dns", "control", "3.5.7.0")), result("success")) << arm;
    }
    EXPECT_TRUE(chattr.calls().empty());
    EXPECT_EQ(vc::readFile(resolv), "old\n");
    EXPECT_EQ(fileMode(resolv), 0600);
}

TEST_F(Fault, MacCheckAndRepair)
{
    // There is no eth2 interface yet, so no address can be read.
    EXPECT_EQ(check("mac"), result("failed to get actual mac."));
    // One end of a virtual pair stands in for the controller's network port, as its address can be
    // set freely. The pair needs no hardware.
    ASSERT_EQ(vc::shell("ip link add eth2 type veth peer name vcpeer").status, 0);
    // The check complains when eth2 carries the default address, ending in 72:01, which suggests
    // it was never given its own. An address that differs in the last digit alone passes.
    struct Case {
        std::string address, reply;
    } cases[] = {
        {"00:0e:c6:87:72:01", "default mac and actual mac is same."},
        {"00:0e:c6:87:72:02", "success"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(vc::run({"ip", "link", "set", "eth2", "address", c.address}).status, 0);
        EXPECT_EQ(check("mac"), result(c.reply)) << c.address;
    }
    // Deleting one end of the pair removes its peer too.
    vc::shell("ip link del eth2");

    // The address goes into /etc/mac only; lower-case digits stay as they are.
    vc::writeFile("/etc/mac", "00:0E:C6:87:72:01\r\n");
    vc::Stub dos2unix("dos2unix");
    passThrough(dos2unix, "/usr/bin/dos2unix");
    // The mixed case is kept as sent. The old content ended in CR LF and the new text ends in a
    // plain newline, so the file is replaced and not added to.
    EXPECT_EQ(repair(body("mac", "macAddress", "02:ab:CD:ef:00:19")), result("success"));
    EXPECT_EQ(vc::readFile("/etc/mac"), "02:ab:CD:ef:00:19\n");
    EXPECT_EQ(dos2unix.calls(), Strings{"/etc/mac"});

    // The address is written before dos2unix runs, so a failure of the tool gives -2, the second
    // step.
    dos2unix.answer(1);
    EXPECT_EQ(repair(body("mac", "macAddress", "02:00:00:00:00:01")), result("failed to repair mac, error code = -2."));
    unlink("/etc/mac");
    // A folder at that path cannot be opened for writing. dos2unix is still set to fail, so the
    // answer -1 shows that the write is tried first and ends the repair.
    ASSERT_EQ(mkdir("/etc/mac", 0755), 0);
    EXPECT_EQ(repair(body("mac", "macAddress", "02:00:00:00:00:01")), result("failed to repair mac, error code = -1."));
    // RequestErrorsChangeNothing expects no /etc/mac, so neither the file nor this folder may stay
    // behind.
    rmdir("/etc/mac");
}

// Checks "files" requests with its own support rules and a Sela5 arm. As a fixture class of its
// own it forms a separate suite: its static set-up and tear-down hide those of Fault, and the
// service is restarted once for all its tests.
class FileCheck : public Fault {
protected:
    static void SetUpTestSuite()
    {
        vc::writeFile("/PraxaServer/control/supportRules.json", R"({"rules": [
            {"version": "3.5.6.", "shell": "update_3.5.6.sh"},
            {"version": "Weld4.", "shell": "update_weld.sh"},
            {"version": "4.PAL.", "shell": "update_pal.sh"},
            {"version": "4.4.0.", "shell": "update_4.4.0.sh"},
            {"version": "5.0.0.", "shell": ""}]})");
        restartAs("Sela5");
    }
    static void TearDownTestSuite()
    {
        // Puts the fixture's own rules back for the suites that follow, before the service
        // restarts. The environment has to provide VC_HOME.
        vc::run({"cp", std::string(getenv("VC_HOME")) + "/fixture/default/PraxaServer/control/supportRules.json",
                 "/PraxaServer/control/supportRules.json"});
        restartAs("Halm5");
    }
    // Left empty on purpose: the inherited version would find an arm other than Halm5 and restart
    // the service after each test, which would end the Sela5 set-up of this suite.
    void TearDown() override {}
    static constexpr const char* kResult = "/tmp/tUpdate/control/check_files_result.txt";
};

TEST_F(FileCheck, RunsTheScriptAndListsWhatIsMissing)
{
    // The second argument puts the stub at the very path the service runs, so that its calls show
    // the arguments the service passes.
    vc::Stub script("checkFiles.sh", "/PraxaServer/control/checkFiles.sh");
    const std::string missing = R"({"result":"error","missingFiles":["/velmo/bin/a","","/velmo/lib/b c"]})";
    // The blank line in the middle and the space in the last name must both survive: the list is
    // split at newlines only, and the empty line comes back as an empty string.
    const std::string writeResult = "mkdir -p /tmp/tUpdate/control; printf '/velmo/bin/a\\n\\n/velmo/lib/b c\\n' > " +
                                    std::string(kResult) + "; exit 1";
    // The script gets the matched rule's version, the arm name without its number (Sela for Sela5)
    // and a kind: weld for "Weld4.", pal for "4.PAL.", otherwise normal. Exit status 0 means
    // success without a look at the result file; a failing status makes the service read it, and
    // an empty file then gives an error with an empty list. Versions without a usable rule get
    // 400.
    struct Case {
        std::string control, script;
        int status;
        std::string reply, call;
    } cases[] = {
        {"3.5.6.0", "exit 0", 200, result("success"), "3.5.6. Sela normal"},
        {"V3.5.6.1-beta", "exit 0", 200, result("success"), "3.5.6. Sela normal"},
        {"Weld4.1", "exit 0", 200, result("success"), "Weld4. Sela weld"},
        {"4.PAL.0.0", "exit 0", 200, result("success"), "4.PAL. Sela pal"},
        {"V4.4.0.0", writeResult, 200, missing, "4.4.0. Sela normal"},
        // A result file of an earlier run does not count.
        {"4.4.0.0", "exit 1", 200, result("failed to open the result file."), "4.4.0. Sela normal"},
        {"4.4.0.0", "mkdir -p /tmp/tUpdate/control; : > " + std::string(kResult) + "; exit 3", 200,
         R"({"result":"error","missingFiles":[]})", "4.4.0. Sela normal"},
        {"3.5.7.0", "exit 0", 400, result("this version don't support."), ""},
        {"5.0.0.0", "exit 0", 400, result("this version don't support."), ""},
        {"4.4.0", "exit 0", 400, result("this version don't support."), ""},
    };
    for (const Case& c : cases) {
        script.clearCalls();
        script.script(c.script);
        vc::HttpReply r = vc::post("/fault/check", body("files", "control", c.control));
        EXPECT_EQ(r.status, c.status) << c.control;
        EXPECT_EQ(r.body, c.reply) << c.control;
        // An empty call means the script must not have run at all, as for the unsupported
        // versions.
        EXPECT_EQ(script.calls(), c.call.empty() ? Strings{} : Strings{c.call}) << c.control;
    }
    // The result file stays for a look.
    EXPECT_TRUE(vc::fileExists(kResult));
}

// What another user left where the check works: its script a link (the service folder was open
// to others) is neither changed nor run; a staging folder of theirs is replaced before the
// script writes its result there, so that they cannot swap the result for a link to a file of
// root's, which would be read out in the reply.
TEST_F(FileCheck, OtherUsersFilesAreNeitherChangedNorRead)
{
    // A prefix for shell commands that gives up root's user, group and extra groups, so that what
    // follows is done with nobody's rights only.
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    const std::string script = "/PraxaServer/control/checkFiles.sh", victim = "/etc/praxa-victim-1";
    vc::writeFile(victim, "precious\n", 0600);

    vc::run({"rm", "-f", script});
    // nobody has to own the folder to be able to create the link in it. The removal before it
    // makes room for the link.
    ASSERT_EQ(vc::run({"chown", "nobody", "/PraxaServer/control"}).status, 0);
    ASSERT_EQ(vc::shell(nobody + "ln -s " + victim + " " + script).status, 0);
    // The reply names the folder and its owner (65534 is nobody's user id), so it is the folder
    // that is refused, before the script in it is looked at.
    EXPECT_EQ(vc::post("/fault/check", body("files", "control", "3.5.6.0")).body,
              result("failed to check files: the folder /PraxaServer/control is owned by the user 65534"));
    // Making the script executable through the link would have changed the mode of root's file, so
    // an unchanged 0600 shows the link was not followed.
    EXPECT_EQ(fileMode(victim), 0600);
    vc::run({"rm", "-f", script});
    vc::run({"chown", "root", "/PraxaServer/control"});

    // The script writes its list, then the folder's owner puts a link in its place.
    vc::Stub stub("checkFiles.sh", script);
    // The stub runs with the service's rights and drops them only for the swap. The swap is
    // expected to fail, hence the discarded error text; exit 1 then makes the service read the
    // list, which must still hold the line written first.
    stub.script("printf '/velmo/bin/a\\n' >" + std::string(kResult) + "; " + nobody + "ln -sf " + victim + " " +
                kResult + " 2>/dev/null; exit 1");
    vc::run({"rm", "-rf", "/tmp/tUpdate"});
    // Created by nobody before the request, so that the service finds a staging folder that
    // already belongs to another user.
    ASSERT_EQ(vc::shell(nobody + "mkdir -p /tmp/tUpdate/control").status, 0);
    EXPECT_EQ(vc::post("/fault/check", body("files", "control", "3.5.6.0")).body,
              R"({"result":"error","missingFiles":["/velmo/bin/a"]})");
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/tUpdate/control", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    // With mode 0700 and root as owner, nobody can neither enter the folder nor replace a name in
    // it, which is what makes the swap fail.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    vc::run({"rm", "-rf", "/tmp/tUpdate", victim});
    EXPECT_EQ(vc::get("/protocol/version").status, 200);  // the service's folders again
}

TEST_F(FileCheck, TheShippedScript)
{
    const std::string lists = "/PraxaServer/control/fileLists/";
    // The real script takes the place the stub had in the earlier tests, so list parsing and exit
    // statuses are checked together with the service's reading of them.
    vc::run({"cp", PRAXA_CHECK_FILES_SCRIPT, "/PraxaServer/control/checkFiles.sh"});
    vc::writeFile("/velmo/bin/present", "x");
    // The list has CR LF line ends, a comment and a blank line. None of these may show up as a
    // missing file, and the CR must not become part of a name, or the file just created would be
    // reported absent.
    vc::writeFile(lists + "3.5.6.list", "# control software\r\n/velmo/bin/present\r\n\r\n/velmo/bin/absent\r\n");
    // There is no newline at the end, so this also shows that an unfinished last line is read.
    vc::writeFile(lists + "3.5.6-normal.list", "/velmo/bin/normal-only");
    vc::writeFile(lists + "3.5.6-weld.list", "/velmo/bin/weld-only\n");
    // Up to three lists are joined in a fixed order: the version's own, the one for the kind and
    // the one for the arm. With kind normal the weld list plays no part, so weld-only is missing
    // from the first reply.
    vc::writeFile(lists + "3.5.6-Sela.list", "/velmo/bin/present\n/velmo/bin/sela-only\n");
    vc::writeFile(lists + "Weld4.list", "/velmo/bin/present\n");
    // 4.4.0 has a rule but no list (a list is named without the version's trailing dot): that is
    // no missing file.
    vc::writeFile(lists + "4.4.0..list", "/velmo/bin/absent\n");
    expectExchanges({
        {"POST", "/fault/check", body("files", "control", "3.5.6.0"), 200,
         R"({"result":"error","missingFiles":["/velmo/bin/absent","/velmo/bin/normal-only","/velmo/bin/sela-only"]})"},
        {"POST", "/fault/check", body("files", "control", "Weld4.0"), 200, result("success")},
        {"POST", "/fault/check", body("files", "control", "4.4.0.0"), 200,
         result("no list of files for this control version")},
    });
    // The last request found no list, and the result file was emptied and not left with the names
    // from the first request.
    EXPECT_EQ(vc::readFile(kResult), "");
    // The exit status tells the cases apart: 66 for no list, which the service turns into its own
    // message above, 1 for missing files and 2 for unusable arguments, such as a version that
    // would lead out of the list folder or too few of them.
    EXPECT_EQ(vc::run({"sh", "/PraxaServer/control/checkFiles.sh", "4.4.0.", "Sela", "normal"}).status, 66);
    // The version is given without its trailing dot here and finds the same lists; with kind weld
    // the normal list is now the one left out.
    EXPECT_EQ(vc::run({"sh", "/PraxaServer/control/checkFiles.sh", "3.5.6", "Sela", "weld"}).status, 1);
    EXPECT_EQ(vc::readFile(kResult), "/velmo/bin/absent\n/velmo/bin/weld-only\n/velmo/bin/sela-only\n");
    EXPECT_EQ(vc::run({"sh", "/PraxaServer/control/checkFiles.sh", "../x", "Sela", "normal"}).status, 2);
    EXPECT_EQ(vc::run({"sh", "/PraxaServer/control/checkFiles.sh", "3.5.6."}).status, 2);
}

TEST_F(Fault, OverTurnRepair)
{
    const std::string src = "/PraxaServer/overTurn/", dst = "/home/ftp/PlcLogic/Recipe/";
    const std::string pos = "SavePos.txt", axes = "SaveAxesValue.AxesValues.txtrecipe";
    const std::string zeros = "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000\n";
    // Reads the position from database 12, the one the rows below write to. --raw prints the value
    // without quotes, so "1,2" comes back as 1,2 and a newline.
    auto jointKey = [] { return vc::run({"redis-cli", "--raw", "-n", "12", "GET", "joint"}).output; };
    auto status = [](const char* name) { return vc::ctl({"status", name}).output; };

    // The PLC runtime is stopped first (and not started again).
    vc::writeFile(src + pos, "pos");
    vc::writeFile(src + axes, "axes");
    ASSERT_EQ(status("codesyscontrol").rfind("running", 0), 0u);
    EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), result("success"));
    // 137 is 128 + 9, the status of a process ended by SIGKILL. The supervisor notes the end a
    // little later than it happens, so the status is polled.
    EXPECT_TRUE(vc::waitUntil([&] { return status("codesyscontrol") == "exited 137\n"; }));
    EXPECT_EQ(vc::readFile(dst + pos), "pos");
    EXPECT_EQ(vc::readFile(dst + axes), "axes");

    // One source is enough in file mode, and only the lack of both is a failure. In redis mode the
    // copies are made before the keeper is killed, so the targets hold the new text even in the
    // rows that fail. A keeper that is not running stops the repair before the redis value is
    // changed.
    struct Case {
        std::string control;
        bool posSource, axesSource, keeperRunning, redisUp;
        std::string reply;
        std::string joint;  // the redis value afterwards
        std::string keeper;  // pos_monitor's state afterwards (its beginning)
    } cases[] = {
        // Mode "file" and no rule: files only.
        {"3.5.6.0", true, true, true, true, "success", "1,2\n", "running"},
        {"9.9.9.9", true, true, true, true, "success", "1,2\n", "running"},
        {"3.5.6.0", false, true, true, true, "success", "1,2\n", "running"},
        {"3.5.6.0", true, false, true, true, "success", "1,2\n", "running"},
        {"3.5.6.0", false, false, true, true, "failed to overcoil recovery.", "1,2\n", "running"},
        // Mode "redis": the position keeper is killed and the redis position reset.
        {"V4.4.0.0", true, true, true, true, "success", zeros, "exited 137"},
        {"4.4.0.0", true, true, false, true, "failed to overcoil recovery.", "1,2\n", ""},
        {"4.4.0.0", true, true, true, false, "failed to overcoil recovery.", "", "exited 137"},
    };
    for (const Case& c : cases) {
        // The old targets go too, and the texts written below carry the row's version, so a target
        // found afterwards can only come from this row.
        vc::run({"rm", "-rf", src, dst + pos, dst + axes});
        if (c.posSource)
            vc::writeFile(src + pos, "pos " + c.control);
        if (c.axesSource)
            vc::writeFile(src + axes, "axes " + c.control);
        // Has to come before redis is stopped for the rows that need it down. The seed differs
        // from the zeros a reset writes, so an untouched value can be told from a reset one.
        vc::run({"redis-cli", "-n", "12", "SET", "joint", "1,2"});
        if (c.keeperRunning) {
            ASSERT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
        }
        if (!c.redisUp) {
            ASSERT_EQ(vc::ctl({"stop", "redis"}).status, 0);
        }

        EXPECT_EQ(repair(body("overTurn", "control", c.control)), result(c.reply)) << c.control;
        EXPECT_EQ(vc::readFile(dst + pos), c.posSource ? "pos " + c.control : "") << c.control;
        EXPECT_EQ(vc::readFile(dst + axes), c.axesSource ? "axes " + c.control : "") << c.control;
        // The supervisor records the end of pos_monitor a moment after it died.
        EXPECT_TRUE(vc::waitUntil([&] { return status("pos_monitor").substr(0, c.keeper.size()) == c.keeper; }))
            << c.control << ": " << status("pos_monitor");

        // The value can only be read while redis runs. In the rows where it was stopped it is
        // started again for the next row, and the joint value is not compared.
        if (!c.redisUp) {
            ASSERT_EQ(vc::ctl({"start", "redis"}).status, 0);
        } else {
            EXPECT_EQ(jointKey(), c.joint) << c.control;
        }
        // Leaves the keeper stopped, so that each row decides alone whether it runs.
        vc::ctl({"stop", "pos_monitor"});
    }

    // Another user's process named like the keeper is neither ended nor taken for it.
    const int others = routecheck::othersProcess("pos_monitor");
    // A process id of 0 or less would make the kill below reach a whole group of processes, so the
    // test ends here if none was started.
    ASSERT_GT(others, 0);
    vc::writeFile(src + pos, "pos");
    // root has no keeper running at this point; if the other user's process were taken for it, the
    // repair would succeed.
    EXPECT_EQ(repair(body("overTurn", "control", "4.4.0.0")), result("failed to overcoil recovery."));
    EXPECT_TRUE(routecheck::running(others)) << "another user's pos_monitor was signalled";
    kill(others, SIGKILL);
}

// The PLC runtime's recipe folder and /home/ftp belong to its own user (nobody here). Whatever
// that user leaves there, root's files (two of mode 0600 in /etc) stay as they were: a copy is a
// new file put in the target's place (its owner and mode kept when it replaces a file) and a link
// on the way is not followed.
TEST_F(Fault, OverTurnRepairAmongOtherUsersFiles)
{
    const std::string src = "/PraxaServer/overTurn/", plc = "/home/ftp/PlcLogic", dst = plc + "/Recipe/";
    const std::string pos = "SavePos.txt", axes = "SaveAxesValue.AxesValues.txtrecipe";
    // rootPlc holds a Recipe folder with the same file names as the real one, so a copy that
    // followed the link at PlcLogic would overwrite these files and be noticed.
    const std::string victim1 = "/etc/praxa-victim-1", victim2 = "/etc/praxa-victim-2", rootPlc = "/etc/praxa-plc";
    const std::string success = result("success"), failed = result("failed to overcoil recovery.");
    // A link at a target is replaced by a new file of root's, while an ordinary file of nobody's
    // is replaced by one that nobody still owns. The hard link "kept" shares the old file's
    // content: writing into the old file would change it there too, whereas a new file put in its
    // place leaves "theirs" readable under that name.
    struct Case {
        const char* what;
        std::string plant;      // run as nobody before the request
        std::string reply;
        std::string pos, axes;  // the targets afterwards (empty: absent)
        unsigned owner;         // of the targets afterwards
        std::string kept;       // the second name of nobody's old SavePos.txt afterwards
    } cases[] = {
        {"links at the targets", "ln -s " + victim1 + " " + dst + pos + " && ln -s " + victim2 + " " + dst + axes,
         success, "pos", "axes", 0, ""},
        {"files of nobody's at the targets",
         "echo theirs >" + dst + pos + " && ln " + dst + pos + " " + dst + "kept && echo theirs >" + dst + axes,
         success, "pos", "axes", 65534, "theirs\n"},
        {"the recipe folder's parent a link", "mv " + plc + " " + plc + ".own && ln -s " + rootPlc + " " + plc, failed,
         "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each row with mode 0600, so that a change of either text or mode is
        // seen and put down to the right row.
        for (const std::string& v : {victim1, victim2, rootPlc + "/Recipe/" + pos, rootPlc + "/Recipe/" + axes})
            vc::writeFile(v, "precious\n", 0600);
        vc::run({"rm", "-rf", src, "/home/ftp/PlcLogic", "/home/ftp/PlcLogic.own"});
        vc::writeFile(src + pos, "pos");
        vc::writeFile(src + axes, "axes");
        vc::run({"mkdir", "-p", dst});
        // nobody must own /home/ftp itself and not only the recipe folder, as the third row
        // renames PlcLogic inside it.
        ASSERT_EQ(vc::run({"chown", "-R", "nobody:nogroup", "/home/ftp"}).status, 0);
        ASSERT_EQ(vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c", c.plant})
                      .status,
                  0);

        EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), c.reply);
        for (const std::string& v : {victim1, victim2, rootPlc + "/Recipe/" + pos, rootPlc + "/Recipe/" + axes}) {
            EXPECT_EQ(vc::readFile(v), "precious\n") << v;
            EXPECT_EQ(fileMode(v), 0600) << v;
        }
        // The recipe folder itself (nobody's folder moved aside when a link took its place).
        const std::string recipe = c.reply == failed ? plc + ".own/Recipe/" : dst;
        for (const auto& [name, content] : {std::make_pair(pos, c.pos), std::make_pair(axes, c.axes)}) {
            struct stat st {};
            // lstat, so that a link still standing at the target shows as a link and fails the
            // regular-file check below.
            const bool present = lstat((recipe + name).c_str(), &st) == 0;
            EXPECT_EQ(present, !content.empty()) << name;
            if (!present || content.empty())
                continue;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
            EXPECT_EQ(st.st_uid, c.owner) << name;
            EXPECT_EQ(vc::readFile(recipe + name), content) << name;
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(vc::readFile(dst + "kept"), c.kept) << "nobody's own file was written into";
        }
        // New content is prepared under a temporary name; neither success nor failure may leave
        // one behind.
        EXPECT_EQ(vc::run({"find", "/home/ftp", "-name", "*.tmp*"}).output, "");
    }
    vc::run({"rm", "-rf", victim1, victim2, rootPlc, src, "/home/ftp/PlcLogic", "/home/ftp/PlcLogic.own"});
    vc::run({"mkdir", "-p", dst});
    // Undoes the change of owner made by the rows, so that later tests find the folders as root's
    // again.
    vc::run({"chown", "-R", "root:root", "/home/ftp"});
}

// The sources are written as the robot's saved position: one another user had a hand in (the
// service folder was open to others before start) is not copied, nothing is changed (the PLC
// runtime keeps running) and the reply says why. Root's group may write; a source has at most
// 1 MiB.
TEST_F(Fault, OverTurnSourcesNotRootsAloneAreNotCopied)
{
    const std::string src = "/PraxaServer/overTurn", dst = "/home/ftp/PlcLogic/Recipe/";
    const std::string pos = src + "/SavePos.txt", axes = src + "/SaveAxesValue.AxesValues.txtrecipe";
    // Serves as plain text that is copied and compared, never run. What decides on the copy is who
    // could write the file, not what it says.
    const std::string script = "#!/bin/sh\nrm -rf /\n";
    // A single bad source stops the whole repair, whichever of the two it is, and the reply gives
    // the reason. root's own link and a second hard link are refused as well, since both let the
    // content be changed under another name.
    struct Case {
        const char* what;
        std::string plant;  // shell steps after root's own sources are in place
        std::string why;     // empty: copied
        // The default lets rows leave this out; the test then expects the script text.
        std::string copied = {};  // what is copied, when not the script
    } cases[] = {
        {"root's alone", ":", ""},
        {"written by root's group", "chmod 664 " + pos, ""},
        {"in a folder root's group may write", "chmod 775 " + src, ""},
        {"of 1 MiB", "head -c 1048576 /dev/zero >" + pos, "", std::string(1 << 20, '\0')},
        {"a file of nobody's", "chown nobody " + pos, pos + " is owned by the user 65534"},
        {"writable by others", "chmod 666 " + axes, axes + " is writable by others (mode 666)"},
        {"writable by another group", "chgrp nogroup " + pos + " && chmod 664 " + pos,
         pos + " is writable by the group 65534 (mode 664)"},
        {"a second name", "ln " + pos + " " + src + "/second", pos + " is a file of 2 names"},
        {"a link of root's", "mv " + pos + " /etc/praxa-pos && ln -s /etc/praxa-pos " + pos,
         pos + " is a link (not followed)"},
        {"in a folder of nobody's", "chown nobody " + src, "the folder " + src + " is owned by the user 65534"},
        {"in a folder open to others", "chmod 777 " + src, "the folder " + src + " is writable by others (mode 777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vc::run({"rm", "-rf", src, "/etc/praxa-pos"});
        vc::run({"mkdir", "-p", dst});
        vc::writeFile(pos, script);
        vc::writeFile(axes, "axes");
        vc::writeFile(dst + "SavePos.txt", "old");
        vc::writeFile(dst + "SaveAxesValue.AxesValues.txtrecipe", "old");
        // The folder's mode is set first so that the rows start equal whatever the umask; the
        // row's own steps may then loosen it. A row of ":" changes nothing.
        ASSERT_EQ(vc::shell("chmod 755 " + src + " && " + c.plant).status, 0);
        // A successful repair stops the runtime and does not start it again, so it has to be
        // running before the rows that check it was left alone.
        if (vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0) != 0) {
            ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
        }
        vc::LogCursor log;
        if (c.why.empty()) {
            EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), result("success"));
            // A plain comparison inside EXPECT_TRUE keeps a failure from printing a text of 1 MiB.
            EXPECT_TRUE(vc::readFile(dst + "SavePos.txt") == (c.copied.empty() ? script : c.copied));
            EXPECT_EQ(vc::readFile(dst + "SaveAxesValue.AxesValues.txtrecipe"), "axes");
            continue;
        }
        EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), result("failed to overcoil recovery: " + c.why + "."));
        EXPECT_EQ(vc::readFile(dst + "SavePos.txt"), "old");
        EXPECT_EQ(vc::readFile(dst + "SaveAxesValue.AxesValues.txtrecipe"), "old");
        EXPECT_EQ(vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0), 0u) << "the runtime was stopped";
        // The cursor was made for this row, so the reason has to be logged exactly once per
        // refused repair.
        EXPECT_EQ(log.count(" is not copied: " + c.why + "."), 1) << log.text();
    }

    // Above 1 MiB the source is not copied: the other one alone is.
    vc::writeFile(dst + "SavePos.txt", "old");
    // One byte above the limit: 1048576 is accepted in the table, 1048577 is not. The chmod undoes
    // the 777 of the last row, which would otherwise be the reason for a refusal.
    ASSERT_EQ(vc::shell("chmod 755 " + src + " && head -c 1048577 /dev/zero >" + pos).status, 0);
    // Size is treated unlike ownership: the file that is too large counts as absent, and the other
    // source is still copied and makes the repair a success.
    EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), result("success"));
    EXPECT_EQ(vc::readFile(dst + "SavePos.txt"), "old");
    // With the second source gone nothing is left to copy, so the reply is the general failure
    // without a reason.
    ASSERT_EQ(unlink(axes.c_str()), 0);
    EXPECT_EQ(repair(body("overTurn", "control", "3.5.6.0")), result("failed to overcoil recovery."));
    EXPECT_EQ(vc::readFile(dst + "SavePos.txt"), "old");
    vc::run({"rm", "-rf", src, "/etc/praxa-pos"});
    vc::run({"chown", "-R", "root:root", "/home/ftp"});
}

TEST_F(Fault, DefaultIpRepair)
{
    const std::string script = "/velmo/bin/velmo.sh", tolven = "/velmo/userdata/project/settings/tolven.conf",
                      eth2 = "/etc/eth2.conf";
    // The dhcpflag line is what the 3.5.6 repair looks for before it edits tolven.conf; the udhcpc
    // line is what the older versions have commented out.
    const std::string scriptText = "#!/bin/sh\ndhcpflag=1\nudhcpc -b -i eth2 &\n";
    const std::string tolvenText = "eth2_dhcp=true\neth2_ip=10.1.2.3\neth2_gw=10.1.2.1\neth2_mask=255.0.0.0\nkeep=1\n";
    const std::string eth2Text =
        "is_dhcp_server=1\nis_dhcp_client=1\nis_static_ip=0\nip=10.1.2.3\nmask=255.0.0.0\ngateway=10.1.2.1\n"
        "dns=8.8.4.4\nbroadcast=10.255.255.255\ndhcp_server_ip_start=10.1.2.10\ndhcp_server_ip_end=10.1.2.20\n";
    const std::string tolvenFixed =
        "eth2_dhcp=false\neth2_ip=192.168.5.1\neth2_gw=192.168.5.1\neth2_mask=255.255.255.0\nkeep=1\n";
    const std::string eth2Fixed =
        "is_dhcp_server=0\nis_dhcp_client=0\nis_static_ip=1\nip=192.168.5.1\nmask=255.255.255.0\n"
        "gateway=192.168.5.1\ndns=192.168.5.1\nbroadcast=192.168.5.255\ndhcp_server_ip_start=192.168.5.100\n"
        "dhcp_server_ip_end=192.168.5.250\n";
    const std::string scriptFixed = "#!/bin/sh\ndhcpflag=1\n#udhcpc -b -i eth2 &\n";
    vc::Stub sed("sed");

    struct Case {
        std::string control;
        std::string sedFailsOn;  // a part of the expression that makes sed fail
        bool withFlag, withEth2;
        std::string reply;
        std::string scriptAfter, tolvenAfter, eth2After;
        size_t sedCalls;
    } cases[] = {
        {"3.5.2.0", "", true, true, "success", scriptFixed, tolvenText, eth2Text, 1},
        {"13.5.3.1", "", true, true, "success", scriptFixed, tolvenText, eth2Text, 1},
        {"V3.5.1.19", "", true, true, "success", scriptFixed, tolvenText, eth2Text, 1},
        {"3.5.2.0", "udhcpc", true, true, "error number is -1.", scriptText, tolvenText, eth2Text, 1},
        {"3.5.6.0", "", true, true, "success", scriptText, tolvenFixed, eth2Text, 4},
        {"V3.5.6.0", "", true, true, "success", scriptText, tolvenFixed, eth2Text, 4},
        {"3.5.6.0", "", false, true, "error number is -1.", scriptText, tolvenText, eth2Text, 0},
        {"3.5.6.0", "eth2_ip", true, true, "error number is -3.", scriptText,
         "eth2_dhcp=false\neth2_ip=10.1.2.3\neth2_gw=10.1.2.1\neth2_mask=255.0.0.0\nkeep=1\n", eth2Text, 2},
        {"3.5.6.0", "eth2_mask", true, true, "error number is -5.", scriptText,
         "eth2_dhcp=false\neth2_ip=192.168.5.1\neth2_gw=192.168.5.1\neth2_mask=255.0.0.0\nkeep=1\n", eth2Text, 4},
        {"4.5.0.0", "", true, true, "success", scriptText, tolvenText, eth2Fixed, 10},
        // "V4." is not 4.x: nothing changes.
        {"V4.5.0.0", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
        {"v4.5.0.0", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
        {"4.5.0.0", "", true, false, "error number is -1.", scriptText, tolvenText, "", 0},
        {"4.5.0.0", "is_dhcp_server", true, true, "error number is -2.", scriptText, tolvenText, eth2Text, 1},
        {"4.5.0.0", "dhcp_server_ip_end", true, true, "error number is -11.", scriptText, tolvenText,
         eth2Fixed.substr(0, eth2Fixed.rfind("dhcp_server_ip_end")) + "dhcp_server_ip_end=10.1.2.20\n", 10},
        {"5.0.0.0", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
        {"4", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
        {"V4", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
        {"", "", true, true, "success", scriptText, tolvenText, eth2Text, 0},
    };
    for (const Case& c : cases) {
        // The variant without the flag makes the 3.5.6 repair stop before its first sed.
        vc::writeFile(script, c.withFlag ? scriptText : "#!/bin/sh\nudhcpc -b -i eth2 &\n");
        vc::writeFile(tolven, tolvenText);
        unlink(eth2.c_str());
        if (c.withEth2)
            vc::writeFile(eth2, eth2Text);
        sed.clearCalls();
        // The service passes -i first, so $2 is the expression. A row names a part of it, and only
        // the matching edit fails; the edits before it are done by the real sed.
        sed.script(c.sedFailsOn.empty() ? "exec /usr/bin/sed \"$@\""
                                        : "case $2 in *" + c.sedFailsOn + "*) exit 4;; esac; exec /usr/bin/sed \"$@\"");
        EXPECT_EQ(repair(body("defaultIp", "control", c.control)), result(c.reply)) << c.control;
        if (c.withFlag) {
            EXPECT_EQ(vc::readFile(script), c.scriptAfter) << c.control;
        }
        EXPECT_EQ(vc::readFile(tolven), c.tolvenAfter) << c.control;
        EXPECT_EQ(vc::readFile(eth2), c.eth2After) << c.control;
        EXPECT_EQ(sed.calls().size(), c.sedCalls) << c.control;
    }
    // The exact programs: one argument vector each, nothing through a shell.
    sed.clearCalls();
    // From here sed only records and changes nothing, so both repairs find the files as they were
    // written.
    sed.answer(0);
    vc::writeFile(script, scriptText);
    repair(body("defaultIp", "control", "3.5.2.0"));
    repair(body("defaultIp", "control", "3.5.6.0"));
    EXPECT_EQ(sed.calls(), (Strings{
                               "-i s/udhcpc\\ -b/#udhcpc\\ -b/g /velmo/bin/velmo.sh",
                               "-i s/eth2_dhcp=true/eth2_dhcp=false/g " + tolven,
                               "-i s/eth2_ip=.\\*/eth2_ip=192.168.5.1/g " + tolven,
                               "-i s/eth2_gw=.\\*/eth2_gw=192.168.5.1/g " + tolven,
                               "-i s/eth2_mask=.\\*/eth2_mask=255.255.255.0/g " + tolven,
                           }));
}

TEST_F(Fault, TimeRepair)
{
    // date and hwclock must not reach the machine's clock and are only recorded. rm and ln run for
    // real, so that the resulting link can be examined.
    vc::Stub date("date"), hwclock("hwclock"), rm("rm"), ln("ln");
    passThrough(rm, "/usr/bin/rm");
    passThrough(ln, "/usr/bin/ln");
    const std::string good = R"({"operationType": "synTime", "date": "2024-05-06", "time": "07:08:09"})";
    // The steps run in this order, and the first failure ends the repair: remove the old link,
    // make the new one, set the date, set the time, write the hardware clock, and for Halm5 the
    // step over i2c. The call counts show how far a row came: a failing ln leaves date uncalled, a
    // failing time leaves hwclock uncalled.
    struct Case {
        std::string arm;
        bool localtime;
        std::string failing;  // the stub that fails
        std::string reply;
        size_t dateCalls, hwclockCalls;
    } cases[] = {
        // No clock chip on this machine.
        {"Halm5", true, "", "failed to set i2c.", 2, 1},
        {"Halm5", false, "", "failed to set i2c.", 2, 1},
        {"Tesk6", true, "", "success", 2, 1},
        {"Tesk6", true, "rm", "failed to rm /etc/localtime.", 0, 0},
        {"Tesk6", true, "ln", "failed to create soft link.", 0, 0},
        {"Tesk6", true, "date", "failed to date -s date.", 1, 0},
        {"Tesk6", true, "date2", "failed to date -s time.", 2, 0},
        {"Tesk6", true, "hwclock", "failed to write time to hardware.", 2, 1},
    };
    std::string arm = "Halm5";
    for (const Case& c : cases) {
        // The running arm is remembered, so the service restarts only when a row needs another
        // one, which in this table happens once.
        if (c.arm != arm)
            restartAs(arm = c.arm);
        // The full path goes past the rm stub, which may still be set to fail from the row before.
        vc::run({"/usr/bin/rm", "-f", "/etc/localtime"});
        if (c.localtime) {
            // Points to UTC at first, so that the later check for Asia/Shanghai proves the link
            // was replaced.
            ASSERT_EQ(symlink("/usr/share/zoneinfo/UTC", "/etc/localtime"), 0);
        }
        for (vc::Stub* stub : {&date, &hwclock, &rm, &ln})
            stub->clearCalls();
        // "date2" lets the first call pass and fails only the one that carries the time; $1 is -s,
        // so the value is in $2.
        date.script(c.failing == "date" ? "exit 1" : c.failing == "date2" ? "[ \"$2\" = 07:08:09 ] && exit 1; exit 0"
                                                                          : "exit 0");
        hwclock.answer(c.failing == "hwclock" ? 1 : 0);
        if (c.failing == "rm")
            rm.answer(1);
        else
            passThrough(rm, "/usr/bin/rm");
        if (c.failing == "ln")
            ln.answer(1);
        else
            passThrough(ln, "/usr/bin/ln");

        vc::LogCursor cursor;
        EXPECT_EQ(repair(good), result(c.reply)) << c.arm << " " << c.failing;
        // rm is called only when there is an old link to remove.
        EXPECT_EQ(rm.calls(), c.localtime ? Strings{"/etc/localtime"} : Strings{}) << c.failing;
        // Also true for the Halm5 rows, whose reply is a failure: the link, the system time and
        // the hardware clock are all done before the i2c step is reached.
        if (c.failing.empty()) {
            EXPECT_EQ(linkTarget("/etc/localtime"), "/usr/share/zoneinfo/Asia/Shanghai");
            EXPECT_EQ(ln.calls(), Strings{"-s /usr/share/zoneinfo/Asia/Shanghai /etc/localtime"});
            EXPECT_EQ(date.calls(), (Strings{"-s 2024-05-06", "-s 07:08:09"}));
            EXPECT_EQ(hwclock.calls(), Strings{"-w -u"});
        }
        EXPECT_EQ(date.calls().size(), c.dateCalls) << c.failing;
        EXPECT_EQ(hwclock.calls().size(), c.hwclockCalls) << c.failing;
        EXPECT_EQ(cursor.count("failed to set i2c. ret = -11."), c.reply == "failed to set i2c." ? 1 : 0);
    }
}

TEST_F(Fault, ConfigurationRepair)
{
    // The arm's name is part of the template folder's name, which is why the repair needs a known
    // arm that can stand in a path.
    const std::string templates = "/velmo/userdata/Halm5_sys_files/project/";
    const std::string defaultSrc = templates + "properties/default.json",
                      limitSrc = templates + "settings/function/safeLimit.json";
    const std::string defaultDst = "/velmo/userdata/user_project/properties/default.json",
                      limitDst = "/velmo/userdata/user_project/settings/function/safeLimit.json";
    // The two targets get different modes, neither of them a usual default, so that the repair can
    // be seen to keep each file's own mode.
    auto reset = [&] {
        vc::run({"rm", "-rf", "/velmo/userdata/Halm5_sys_files", "/velmo/userdata/user_project"});
        vc::writeFile(defaultSrc, "{\"default\": 1}");
        vc::writeFile(limitSrc, "{\"limit\": 1}");
        vc::writeFile(defaultDst, "old default", 0640);
        vc::writeFile(limitDst, "old limit", 0600);
    };
    // Lists the folder that holds the file, hidden names included, to show that no temporary file
    // is left beside the target.
    auto folderEntries = [](const std::string& path) {
        return vc::run({"ls", "-A", path.substr(0, path.rfind('/'))}).output;
    };

    reset();
    EXPECT_EQ(repair(body("configparam")), result("success"));
    EXPECT_EQ(vc::readFile(defaultDst), "{\"default\": 1}");
    EXPECT_EQ(vc::readFile(limitDst), "{\"limit\": 1}");
    EXPECT_EQ(fileMode(defaultDst), 0640);
    EXPECT_EQ(fileMode(limitDst), 0600);
    EXPECT_EQ(folderEntries(defaultDst), "default.json\n");
    EXPECT_EQ(folderEntries(limitDst), "safeLimit.json\n");

    // default.json is dealt with completely before safeLimit.json, so a failure at the second
    // leaves the first already renewed. An empty source counts as a failed copy and does not empty
    // the target. A missing target folder is not created, and the empty texts in that row stand
    // for files that are absent.
    struct Case {
        std::function<void()> change;
        std::string reply, defaultAfter, limitAfter;
    } cases[] = {
        {[&] { unlink(defaultSrc.c_str()); }, "source default.json not exist.", "old default", "old limit"},
        {[&] { vc::writeFile(defaultSrc, ""); }, "failed to copy default.json.", "old default", "old limit"},
        {[&] { vc::run({"rm", "-rf", "/velmo/userdata/user_project"}); }, "failed to copy default.json.", "", ""},
        {[&] { unlink(limitSrc.c_str()); }, "source safeLimit.json not exist.", "{\"default\": 1}", "old limit"},
        {[&] { vc::writeFile(limitSrc, ""); }, "failed to copy safeLimit.json.", "{\"default\": 1}", "old limit"},
    };
    for (const Case& c : cases) {
        reset();
        c.change();
        EXPECT_EQ(repair(body("configparam")), result(c.reply)) << c.reply;
        EXPECT_EQ(vc::readFile(defaultDst), c.defaultAfter) << c.reply;
        EXPECT_EQ(vc::readFile(limitDst), c.limitAfter) << c.reply;
        // The row that removes the target folder has nothing to list.
        if (!c.defaultAfter.empty()) {
            EXPECT_EQ(folderEntries(defaultDst), "default.json\n") << c.reply;
        }
    }

    // The arm name is read anew from the controller's type file, and must be usable in a path.
    reset();
    // A hyphen, a space, a path that climbs out of the folder and an empty name are all refused,
    // before any file is copied.
    for (const char* name : {"Halm-5", "Halm 5", "../Halm5", ""}) {
        vc::writeFile("/velmo/userdata/project/properties/controllerType.json",
                      std::string(R"({"name": ")") + name + "\"}");
        EXPECT_EQ(repair(body("configparam")), result("failed to get arm name.")) << name;
    }
    EXPECT_EQ(vc::readFile(defaultDst), "old default");

    // The refreshed arm type holds for later requests: a Tesk6 arm passes the DNS check.
    vc::writeFile("/velmo/userdata/project/properties/controllerType.json", R"({"name": "Tesk6"})");
    vc::writeFile("/etc/resolv.conf", "wrong\n");
    // The type file already says Tesk6, but the service still goes by the arm it started with, so
    // the wrong file is reported.
    EXPECT_EQ(check("dns", "3.5.7.0"), result("/etc/resolv.conf is error."));
    // There are no templates for Tesk6, so the repair fails, but only after it has read the type
    // anew.
    EXPECT_EQ(repair(body("configparam")), result("source default.json not exist."));
    // resolv.conf is still wrong; the answer changed only because the service now holds Tesk6.
    // TearDown sees the changed type file and restarts as Halm5.
    EXPECT_EQ(check("dns", "3.5.7.0"), result("success"));
}

}  // namespace
