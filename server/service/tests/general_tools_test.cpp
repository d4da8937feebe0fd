/*
 * Checks the GeneralTools helpers against tables of inputs and expected results, mostly by
 * planting a file at the fixed path a helper reads, calling it and comparing what it returns and
 * what it leaves in its output arguments. The cases share real paths, the global g_ErrorCode and
 * the machine's network interfaces, so tests set up or remove what they depend on, and the slave
 * image tests do it in a fixture. Output arguments usually start with a marker such as "stale" or
 * -1, which tells a value that was written from one that was left alone. Creating interfaces and
 * changing owners need root.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "general_tools.h"
#include "jungleLog.h"
#include "vc_testsupport.h"

namespace {

using Strings = std::vector<std::string>;

TEST(GeneralTools, SplitAndFind)
{
    // A delimiter at the end adds no empty piece, while leading and doubled ones do: "//x//" gives
    // two empty pieces, "x" and one more empty piece, not two. Empty text gives no piece at all.
    struct Case {
        std::string text;
        char delim;
        Strings pieces;
    } cases[] = {
        {"/update/diskCheck", '/', {"", "update", "diskCheck"}},
        {"a..b", '.', {"a", "", "b"}},
        {"a.", '.', {"a"}},
        {"", '.', {}},
        {"//x//", '/', {"", "", "x", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralTools::split(c.text, c.delim), c.pieces) << c.text;

    // Both servo names contain "Servo_RX", so the first in list order wins. The search is
    // case-sensitive, and no match gives an empty string.
    Strings files{"Halm_Servo_RX_FOE_V1.efw", "Tesk6_Servo_RX_FOE_V2.efw", "x"};
    EXPECT_EQ(GeneralTools::findSpecifyFile("Servo_RX", files), "Halm_Servo_RX_FOE_V1.efw");
    EXPECT_EQ(GeneralTools::findSpecifyFile("servo", files), "");
}

TEST(GeneralTools, VersionTexts)
{
    struct Control {
        std::string in, out;
    } controls[] = {
        {"V4.4.0.0", "4.4.0."}, {"3.5.6.1", "3.5.6."}, {"3.5", "3.5"},     {"V4.4.0", "V4.4.0"},
        {"4.4.0.0-b", "4.4.0."}, {"4.4.0", "4.4.0"},   {"V1234567", "123456"},
    };
    for (const Control& c : controls) {
        std::string v = c.in;
        GeneralTools::getControlVersion(v);
        EXPECT_EQ(v, c.out) << c.in;
    }

    struct FromName {
        std::string name, version;
    } names[] = {
        {"Halm_Servo_RX_FOE_V1.2.3.4.efw", "1.2.3.4"},
        {"x_V1.2.3.4", "1.2.3"},
        {"plain.bin", ""},
        {"noversion.bin", "ersion"},
        {"noextension", ""},
        {"a_V1.2.efwv", ""},
        {"A_v2.0.BIN", "2.0"},
    };
    for (const FromName& c : names)
        EXPECT_EQ(GeneralTools::getVersionFromFileName(c.name), c.version) << c.name;

    // The result says only whether the versions match, 0 or -1, not which is newer. The parts are
    // compared as text, so "02" differs from "2". The two sides are not interchangeable: a fifth
    // part is ignored in the file's version but makes a mismatch in the current one.
    struct Compare {
        std::string file, current;
        int result;
    } compares[] = {
        {"1.2.3", "1.2.3.0", 0}, {"1.2.3", "1.2.3", 0},     {"1.2.3.4.5", "1.2.3.4", 0}, {"1.2", "1.2.0.0", -1},
        {"", "1.2.3.4", -1},     {"1.2.3.4", "", -1},       {"1.02.3.4", "1.2.3.4", -1}, {"1.2.3.4", "1.2.3.4.5", -1},
    };
    for (const Compare& c : compares)
        EXPECT_EQ(GeneralTools::comVersion(c.file, c.current), c.result) << c.file << " vs " << c.current;

    // Some names fit several keys, so the order of the checks matters: SafeIO wins over Servo, and
    // Servo over TerminalIO. A servo image also gets a CPU suffix from CU1, CPU2 or F037, and
    // plain "servo1" without one. Callers compare these exact spellings, "unio" and "noFound"
    // included.
    struct Slave {
        std::string name, key;
    } slaves[] = {
        {"Halm_SafeIO_Servo.bin", "safeio"},
        {"Halm_FeedBack_FOE.efw", "feedback"},
        {"Halm_UniIO_ST_FOE.bin", "unio"},
        {"HalmH_Servo_TI_FOE_CU1_V1.efw", "servo1cpu1"},
        {"WEXA_Servo_GD_FOE_CPU2.efw", "servo1cpu2"},
        {"HalmH_Servo_TI_FOE_F037.efw", "servo1cpu3"},
        {"Halm_Servo_TerminalIO.efw", "servo1"},
        {"Tesk6_TerminalIO_FOE.efw", "terminal"},
        {"TarnBOX_IO_FOE.bin", "tarnbox"},
        {"other.bin", "noFound"},
    };
    for (const Slave& c : slaves)
        EXPECT_EQ(GeneralTools::getSlaveNameFromFile(c.name), c.key) << c.name;
}

TEST(GeneralTools, ArmType)
{
    // The type is the name without its digits, so "Halm10A" becomes "HalmA", except that the Tesk
    // names and "Orvik Jet6" become "Tesk6" and "Sela Jet6" is cut to "Sela". A missing file,
    // broken JSON, a list or a name that is no string falls back to Halm and Halm5.
    struct Case {
        const char* content;  // null: no file
        std::string type, name;
    } cases[] = {
        {R"({"name": "Halm5"})", "Halm", "Halm5"},
        {R"({"name": "Halm10A"})", "HalmA", "Halm10A"},
        {R"({"name": "HalmC3"})", "HalmC", "HalmC3"},
        {R"({"name": "HalmV7"})", "HalmV", "HalmV7"},
        {R"({"name": "KIBO1"})", "KIBO", "KIBO1"},
        {R"({"name": "Tesk400"})", "Tesk6", "Tesk400"},
        {R"({"name": "Orvik Jet6"})", "Tesk6", "Orvik Jet6"},
        {R"({"name": "Sela5"})", "Sela", "Sela5"},
        {R"({"name": "SelaLite2"})", "SelaLite", "SelaLite2"},
        {R"({"name": "Sela Jet6"})", "Sela", "Sela Jet6"},
        {R"({"name": 5, "other": 1})", "Halm", "Halm5"},
        {"[1, 2]", "Halm", "Halm5"},
        {"{not json", "Halm", "Halm5"},
        {nullptr, "Halm", "Halm5"},
    };
    for (const Case& c : cases) {
        if (c.content)
            vc::writeFile(kControllerTypeFile, c.content);
        else
            unlink(kControllerTypeFile);
        // Neither value may survive the call: the fallback has to overwrite both as well.
        std::string type = "stale", name = "stale";
        GeneralTools::getActulArmType(type, name);
        EXPECT_EQ(type, c.type) << (c.content ? c.content : "(no file)");
        EXPECT_EQ(name, c.name) << (c.content ? c.content : "(no file)");
    }
}

TEST(GeneralTools, ToolVersionAndCpuType)
{
    struct Version {
        const char* content;
        std::string version;
    } versions[] = {
        {R"({"version": "2.1.0.7"})", "2.1.0.7"},
        {R"({"version": "123456789012345678901234567890"})", "123456789012345678901234"},
        {R"({"version": ""})", ""},
        {R"({"version": 5})", "0.0.0.0"},
        {R"(["2.0"])", "0.0.0.0"},
        {"{", "0.0.0.0"},
        {nullptr, "0.0.0.0"},
    };
    for (const Version& c : versions) {
        if (c.content)
            vc::writeFile(kVersionFile, c.content);
        else
            unlink(kVersionFile);
        EXPECT_EQ(GeneralTools::getToolVersion(), c.version) << (c.content ? c.content : "(no file)");
    }

    // The first file wins when both exist, and white space around the text is dropped. A file of
    // nothing but white space gives an empty type, whereas with neither file the caller's value is
    // left untouched.
    struct Cpu {
        const char* primary;    // /etc/CPU_TYPE
        const char* secondary;  // /etc/cpuType
        std::string type;
    } cpus[] = {
        {" \tJ6412 \n", nullptr, "J6412"},
        {"A40i", "J6412", "A40i"},
        {nullptr, "J6412\r\n", "J6412"},
        {"\n \v\f", nullptr, ""},
        {nullptr, nullptr, "unchanged"},
    };
    for (const Cpu& c : cpus) {
        for (auto [path, content] : {std::pair{kCpuTypeFile, c.primary}, std::pair{kCpuTypeFileAlt, c.secondary}}) {
            if (content)
                vc::writeFile(path, content);
            else
                unlink(path);
        }
        std::string type = "unchanged";
        GeneralTools::getCPUType(type);
        EXPECT_EQ(type, c.type);
    }
    // The last case removed both files; put one back so that code running later in this process
    // finds a CPU type.
    vc::writeFile(kCpuTypeFile, "J6412\n");
}

TEST(GeneralTools, ScriptRules)
{
    // Rules are taken in order into a map by version, so a later rule for the same version
    // replaces the earlier one: "4.4.0." ends with c.sh. The first bad rule stops the reading with
    // -1 but leaves the rules before it in the map, so a caller must check the result and not the
    // map. overTurnMode may be absent but not of another type, and an empty list counts as a
    // failure.
    struct Case {
        const char* content;
        int result;
        std::map<std::string, std::string> shells;  // version -> shell
    } cases[] = {
        {R"({"rules": [{"version": "4.4.0.", "shell": "a.sh", "overTurnMode": "redis"},
                       {"version": "3.5.6.", "shell": "b.sh"},
                       {"version": "4.4.0.", "shell": "c.sh", "overTurnMode": "file"}]})",
         0, {{"4.4.0.", "c.sh"}, {"3.5.6.", "b.sh"}}},
        {R"({"rules": [{"version": "1", "shell": "a.sh"}, {"version": "2"}, {"version": "3", "shell": "c.sh"}]})",
         -1, {{"1", "a.sh"}}},
        {R"({"rules": [{"version": "1", "shell": "a.sh", "overTurnMode": 1}]})", -1, {}},
        {R"({"rules": ["x"]})", -1, {}},
        {R"({"rules": []})", -1, {}},
        {R"({"rules": {}})", -1, {}},
        {R"([])", -1, {}},
        {"{", -1, {}},
        {nullptr, -1, {}},
    };
    for (const Case& c : cases) {
        if (c.content)
            vc::writeFile(kRulesFile, c.content);
        else
            unlink(kRulesFile);
        std::map<std::string, RuleInfo> rules;
        EXPECT_EQ(GeneralTools::getScriptCorrespondence(rules), c.result) << (c.content ? c.content : "(no file)");
        std::map<std::string, std::string> shells;
        for (const auto& r : rules)
            shells[r.first] = r.second.shellName;
        EXPECT_EQ(shells, c.shells) << (c.content ? c.content : "(no file)");
        if (c.result == 0) {
            // The mode comes from the same later rule that supplied c.sh, and a rule without one
            // gives an empty string. The lookup needs the exact key: "4.4.0" without its final dot
            // finds no shell.
            EXPECT_EQ(GeneralTools::getOverTurnMode(rules, "4.4.0."), "file");
            EXPECT_EQ(GeneralTools::getOverTurnMode(rules, "3.5.6."), "");
            EXPECT_EQ(GeneralTools::getShellName(rules, "4.4.0"), "");
        }
    }
}

TEST(GeneralTools, ShellRunnerKeepsTheLastLine)
{
    // The result is 0 only for exit status 0 and 1 otherwise; the exit status itself comes back
    // separately, as -1 when a signal ended the shell. A command that prints nothing leaves the
    // caller's text alone. In the long case two pieces take 2 * 1023 = 2046 bytes, so 954 x and
    // the newline remain.
    struct Case {
        std::string cmd;
        int result;
        std::string text;  // starts as "before"
        int exitStatus;
    } cases[] = {
        {"printf 'a\\nb\\n'", 0, "b\n", 0},
        {"printf 'a\\nno end'", 0, "no end", 0},
        {"true", 0, "before", 0},
        {"echo out; exit 3", 1, "out\n", 3},
        {"kill -9 $$", 1, "before", -1},
        {"no-such-program-here", 1, "before", 127},
        // A longer line arrives in pieces of 1023 bytes; the last piece stays.
        {"head -c 3000 /dev/zero | tr '\\0' x; echo", 0, std::string(3000 - 2046, 'x') + "\n", 0},
    };
    for (const Case& c : cases) {
        std::string text = "before";
        // No case expects -2, so a status that was never written shows up as a mismatch.
        int status = -2;
        EXPECT_EQ(GeneralTools::runCmdAndReturnRet(c.cmd, text, &status), c.result) << c.cmd;
        EXPECT_EQ(text, c.text) << c.cmd;
        EXPECT_EQ(status, c.exitStatus) << c.cmd;
    }
}

TEST(GeneralTools, ErrCodeOfAFailedScript)
{
    // Only 0xFFFF sends the helper to the result file; another code such as 0x7002 is returned as
    // it is, whatever the file says. The last line is read as a leading number, so "12abc" gives
    // 12. No file or an empty one gives 0, while text without a number, or a number too large for
    // an int, leaves 0xFFFF.
    struct Case {
        int code;
        const char* lastLines;  // null: no result file
        int result;
    } cases[] = {
        {0x7002, "5\n", 0x7002}, {0xFFFF, "ok\n-3\n", -3},   {0xFFFF, "12abc\n", 12},  {0xFFFF, "  +7", 7},
        {0xFFFF, nullptr, 0},    {0xFFFF, "", 0},            {0xFFFF, "abc\n", 0xFFFF}, {0xFFFF, "99999999999\n", 0xFFFF},
    };
    for (const Case& c : cases) {
        if (c.lastLines)
            vc::writeFile(kRunResultFile, c.lastLines);
        else
            unlink(kRunResultFile);
        EXPECT_EQ(GeneralTools::getErrCode(c.code), c.result) << (c.lastLines ? c.lastLines : "(no file)");
    }
    // Read here, not by a program; a pipe in the file's place is not waited on.
    vc::Stub cat("cat");
    vc::writeFile(kRunResultFile, "x\n-3\n");
    EXPECT_EQ(GeneralTools::getErrCode(0xFFFF), -3);
    unlink(kRunResultFile);
    // Nobody writes to this pipe, so an ordinary blocking open would hang the test. The answer is
    // 0xFFFF, unlike the 0 for a missing file.
    ASSERT_EQ(mkfifo(kRunResultFile, 0644), 0);
    EXPECT_EQ(GeneralTools::getErrCode(0xFFFF), 0xFFFF);
    EXPECT_TRUE(cat.calls().empty());
    unlink(kRunResultFile);

    // A result file that is not root's alone tells nothing: the script's failure stays.
    const struct {
        const char* step;
        int result;
    } owners[] = {
        {"chown nobody", 0xFFFF}, {"chmod 666", 0xFFFF}, {"chgrp nogroup", 0xFFFF}, {"chmod 664", -3},
    };
    for (const auto& o : owners) {
        vc::writeFile(kRunResultFile, "-3\n", 0664);
        // The file is created with mode 0664, which is accepted only while the group is root: the
        // same mode is refused after "chgrp nogroup" and gives -3 in the last case.
        vc::run({"chgrp", "root", kRunResultFile});
        ASSERT_EQ(vc::shell(std::string(o.step) + " " + kRunResultFile).status, 0);
        EXPECT_EQ(GeneralTools::getErrCode(0xFFFF), o.result) << o.step;
    }
    unlink(kRunResultFile);
}

// Gives each test an empty slave folder and a cleared error code. The code is a process-wide
// global that a failed read leaves set, and an earlier value can decide whether a new one is
// stored.
class SlaveFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        vc::run({"rm", "-rf", "/tmp/tUpdate"});
        vc::run({"mkdir", "-p", kSlaveFolder});
        g_ErrorCode = 0;
    }
    void TearDown() override { vc::run({"rm", "-rf", "/tmp/tUpdate"}); }
};

TEST_F(SlaveFolder, ReadSpecifyFile)
{
    const std::string folder = kSlaveFolder;
    vc::writeFile(folder + "img.bin", "0123456789");
    char buffer[16] = {};
    int length = -1;
    // A limit equal to the file's size is enough: ten bytes fit in ten.
    EXPECT_EQ(GeneralTools::readSpecifyFile("img.bin", length, buffer, 10), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(GeneralTools::readSpecifyFile("img.bin", length, buffer, 16), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(g_ErrorCode, 0u);

    // Only regular files, opened without waiting, and never cut: a file larger than the buffer
    // is refused with its own code. Otherwise the code becomes 0x7002, unless another one is
    // already set.
    vc::writeFile("/velmo/secret", "secret");
    ASSERT_EQ(vc::run({"ln", "-s", "/velmo/secret", folder + "link.bin"}).status, 0);
    ASSERT_EQ(vc::run({"mkfifo", folder + "pipe.bin"}).status, 0);
    ASSERT_EQ(vc::run({"mkdir", folder + "folder.bin"}).status, 0);
    // The value set before decides what is stored: 0 and 0x8005 are replaced by the new code,
    // while 0x7001 and 0x7006 stay.
    struct Case {
        std::string name;
        int maxSize;
        uint32_t before, after;
    } cases[] = {
        {"img.bin", 9, 0, 0x7010},
        {"img.bin", 9, 0x8005, 0x7010},
        {"img.bin", 9, 0x7001, 0x7001},
        {"missing.bin", 16, 0, 0x7002},
        {"missing.bin", 16, 0x8005, 0x7002},
        {"missing.bin", 16, 0x7006, 0x7006},
        {"link.bin", 16, 0, 0x7002},
        {"pipe.bin", 16, 0, 0x7002},
        {"folder.bin", 16, 0, 0x7002},
        {"../../../etc/passwd", 16, 0, 0x7002},
        {std::string(80, 'n'), 16, 0, 0x7002},
        {"", 16, 0, 0x7002},
    };
    for (const Case& c : cases) {
        g_ErrorCode = c.before;
        // A refused read must leave the length alone, so the -1 has to survive.
        length = -1;
        EXPECT_EQ(GeneralTools::readSpecifyFile(c.name.c_str(), length, buffer, c.maxSize), 0) << c.name;
        EXPECT_EQ(g_ErrorCode, c.after) << c.name;
        EXPECT_EQ(length, -1) << c.name;
    }
}

TEST_F(SlaveFolder, DiffAndReadBack)
{
    const std::string folder = kSlaveFolder;
    vc::writeFile(folder + "a.xml", "same");
    vc::writeFile("/tmp/other", "same");
    vc::writeFile("/tmp/different", "diff");
    EXPECT_EQ(GeneralTools::diffFile("a.xml", "/tmp/other"), 1);
    EXPECT_EQ(GeneralTools::diffFile("a.xml", "/tmp/different"), -1);
    EXPECT_EQ(GeneralTools::diffFile("missing", "/tmp/other"), -1);
    // A name cannot reach a shell or leave the folder.
    const std::string evil = "a.xml\"; touch pwned; \"$(touch pwned)";
    // A file of exactly this name exists, so the result 1 shows that the whole name, quotes
    // included, was used as a file name.
    vc::writeFile(folder + evil, "same");
    EXPECT_EQ(GeneralTools::diffFile(evil.c_str(), "/tmp/other"), 1);
    EXPECT_FALSE(vc::fileExists("pwned"));
    EXPECT_EQ(GeneralTools::diffFile("../../other", "/tmp/other"), -1);

    EXPECT_EQ(GeneralTools::outputReadbin("first", 5), 1);
    // The second, shorter write must replace the first completely: "xy" is expected, not "xyrst".
    EXPECT_EQ(GeneralTools::outputReadbin("xy", 2), 1);
    EXPECT_EQ(vc::readFile(kReadXmlFile), "xy");
    vc::run({"rm", "-rf", "/tmp/tUpdate"});
    EXPECT_EQ(GeneralTools::outputReadbin("xy", 2), 0);
}

TEST_F(SlaveFolder, LegacyNamesAndListing)
{
    const std::string folder = kSlaveFolder;
    // Each file holds its own name, so the content of a copy tells which file it was made from.
    for (const char* name : {"Halm_SafeIO_ST_FOE_V1.0.bin", "HalmV2_FeedBack_GD_FOE_V2.efw",
                             "SVX_TerminalIO_RX_FOE_V3.efw", "Halm_TerminalIO_RX_FOE_V4.efw", ".hidden"})
        vc::writeFile(folder + name, name);
    vc::run({"mkdir", folder + "sub"});

    Strings files;
    ASSERT_TRUE(GeneralTools::getSpecifyFolderFilesName(folder, "Halm5", files));
    // A folder is listed in no fixed order, so sort before comparing.
    std::sort(files.begin(), files.end());
    // Listing first adds copies under shorter names and keeps the originals. The chip and version
    // parts are dropped and a plain "Halm" becomes the arm's name: Halm_SafeIO_ST_FOE_V1.0.bin is
    // copied to Halm5_SafeIO_FOE.bin. HalmV2 and SVX keep their prefix, and the FeedBack copy
    // changes from .efw to .bin. Subfolders are listed, hidden files are not.
    EXPECT_EQ(files, (Strings{"Halm5_SafeIO_FOE.bin", "HalmV2_FeedBack_FOE.bin", "HalmV2_FeedBack_GD_FOE_V2.efw",
                              "Halm_SafeIO_ST_FOE_V1.0.bin", "Halm_TerminalIO_RX_FOE_V4.efw",
                              "SVX_TerminalIO_FOE.efw", "SVX_TerminalIO_RX_FOE_V3.efw", "sub"}));
    EXPECT_EQ(vc::readFile(folder + "Halm5_SafeIO_FOE.bin"), "Halm_SafeIO_ST_FOE_V1.0.bin");
    // The Halm20A terminal image only for that arm.
    EXPECT_FALSE(vc::fileExists(folder + "Halm20_TerminalIO_RX_FOE.efw"));
    ASSERT_TRUE(GeneralTools::getSpecifyFolderFilesName(folder, "Halm20A", files));
    EXPECT_EQ(vc::readFile(folder + "Halm20_TerminalIO_RX_FOE.efw"), "Halm_TerminalIO_RX_FOE_V4.efw");

    // A folder name with shell characters is taken as it is.
    const std::string odd = "/tmp/tUpdate/it's $(x)/";
    vc::writeFile(odd + "Tesk6_Servo_RX_FOE_V1.efw", "t");
    GeneralTools::dealErrorFileName(odd, "Halm5");
    EXPECT_EQ(vc::readFile(odd + "Tesk6_Servo_FOE.efw"), "t");

    // Never written through a link, never copied from one or from anything but one regular file.
    vc::run({"rm", "-rf", "/tmp/tUpdate"});
    vc::run({"mkdir", "-p", folder});
    vc::writeFile("/velmo/victim", "keep");
    vc::writeFile("/velmo/secret", "secret");
    vc::writeFile(folder + "Halm_SafeIO_ST_FOE_V1.0.bin", "safe");
    vc::run({"ln", "-s", "/velmo/victim", folder + "Halm5_SafeIO_FOE.bin"});
    vc::run({"ln", "-s", "/velmo/secret", folder + "Halm_UniIO_ST_FOE_V1.bin"});
    vc::run({"mkfifo", folder + "Halm5_Servo_ST_FOE_V1.bin"});
    // Two files would both become Halm5_TerminalIO_FOE.bin, so neither is copied.
    vc::writeFile(folder + "Halm_TerminalIO_ST_FOE_A.bin", "a");
    vc::writeFile(folder + "Halm_TerminalIO_ST_FOE_B.bin", "b");
    GeneralTools::dealErrorFileName(folder, "Halm5");
    EXPECT_EQ(vc::readFile("/velmo/victim"), "keep");
    struct stat st {};
    // lstat, because stat would follow a link left in place and report the regular file behind it.
    ASSERT_EQ(lstat((folder + "Halm5_SafeIO_FOE.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(vc::readFile(folder + "Halm5_SafeIO_FOE.bin"), "safe");
    for (const char* name : {"Halm5_UniIO_FOE.bin", "Halm5_Servo_FOE.bin", "Halm5_TerminalIO_FOE.bin"})
        EXPECT_FALSE(vc::fileExists(folder + name)) << name;
    ASSERT_TRUE(GeneralTools::getSpecifyFolderFilesName(folder, files));
    // Six entries were planted and the one copy took the place of the planted link, so the count
    // stays six. It also shows that the list is refilled, since it still held the names of the
    // earlier call.
    EXPECT_EQ(files.size(), 6u) << "no copy left half-way";

    EXPECT_FALSE(GeneralTools::getSpecifyFolderFilesName("", files));
    EXPECT_FALSE(GeneralTools::getSpecifyFolderFilesName("/tmp/tUpdate/none/", files));
    EXPECT_FALSE(GeneralTools::getSpecifyFolderFilesName(folder + "Halm5_SafeIO_FOE.bin", files));
    EXPECT_TRUE(files.empty());
    {
        // A folder that exists but cannot be opened is an error for the caller, not the end.
        vc::NoFreeDescriptors none;
        EXPECT_FALSE(GeneralTools::getSpecifyFolderFilesName(folder, files));
    }
}

TEST(GeneralTools, ThreadNameAndScheduling)
{
    std::promise<void> done;
    // The thread waits on the promise so that it is still alive while its name and scheduling are
    // set and read back.
    std::thread t([f = done.get_future()] { f.wait(); });
    vc::LogCursor cursor;
    GeneralTools::setSchedPolicy(t, "toolServer", SCHED_FIFO, 10);
    char name[16] = {};
    pthread_getname_np(t.native_handle(), name, sizeof name);
    EXPECT_STREQ(name, "toolServer");
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(t.native_handle(), &policy, &param);
    // Real-time scheduling may be refused where the process lacks the right to it, so the policy
    // is checked only if no failure was logged.
    if (cursor.count("Failed to set Thread scheduling") == 0) {
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(param.sched_priority, 10);
    }
    // A refused policy is only logged; the thread keeps what it had.
    GeneralTools::setSchedPolicy(t, nullptr, SCHED_FIFO, 1000);
    // 1000 is beyond the SCHED_FIFO range of 1 to 99 on Linux, hence "Invalid argument". Matching
    // that text leaves out a refusal of the first call for lack of permission.
    EXPECT_EQ(cursor.count("Failed to set Thread scheduling : Invalid argument."), 1);
    // Must come before the join, which would otherwise wait forever.
    done.set_value();
    t.join();
}

TEST(GeneralTools, NetworkInterfaces)
{
    // A veth pair inside our namespace: one end with an IPv4 address, the other without.
    ASSERT_EQ(vc::shell("ip link add vcA type veth peer name vcB && ip link set vcA address 02:a1:b2:c3:d4:e5 && "
                        "ip addr add 10.250.0.1/24 dev vcA && ip link set vcA up && ip link set vcB up")
                  .status,
              0);
    // Entries are added to the caller's map without clearing it, so the stale one stays. Only
    // interfaces with an IPv4 address are reported: vcB is up but missing from the result. The
    // addresses come back in upper case.
    std::map<std::string, std::string> macs{{"stale", "kept"}};
    EXPECT_EQ(GeneralTools::getAllMAC(macs), 0);
    EXPECT_EQ(macs, (std::map<std::string, std::string>{
                        {"lo", "00:00:00:00:00:00"}, {"stale", "kept"}, {"vcA", "02:A1:B2:C3:D4:E5"}}));

    vc::shell("ip link del vcA");
    {
        // With no descriptor to be had the interfaces cannot be queried, and the call reports -1.
        vc::NoFreeDescriptors none;
        EXPECT_EQ(GeneralTools::getAllMAC(macs), -1);
    }
}

}  // namespace
