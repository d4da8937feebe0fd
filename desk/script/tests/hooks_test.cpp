// The hooks: how each converts the script's answers, with tables of fixture scripts.
#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "ScriptTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

using Ask = std::function<QString()>;

QHash<QString, QHash<QString, QString>> iniTable()
{
    return {{"Version", {{"control", "4.2.0.1"}}}, {"Servo", {{"servo", "9.1"}}}};
}

// The reason must stay a reference. Callers pass the hook call and the variable it fills in one
// argument list, whose evaluation order is not fixed; a copy could be taken before the hook has
// written the reason, while a reference is read only in this body.
QString withReason(const COptional<bool> &a, const QString &reason) { return show(a) + "/" + reason; }

// Every hook, asked with fixed arguments, and its answer for the good script, for the
// script with wrongly typed answers, and without an answer (no script, no function, error).
struct HookRow {
    const char *name;
    Ask ask;
    // The three expected columns are UTF-8, as one holds Chinese text, and are compared through
    // QString::fromUtf8.
    const char *good;
    const char *wrong;
    const char *unanswered;
};

// The folder is listed once, here. The row that needs the listing captures it by value, so the
// rows stay usable after this function returns.
QList<HookRow> hookRows(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Reasons start as "set" to show whether a hook wrote them: "none/set" means the text was left
    // alone, "none/a reason" that it was written although the boolean was unusable. Not every hook
    // has a "none": the two timeouts fall back to 400, getRobotArchitecture and getVersion return
    // an empty text, and execRecoveryFactory returns a plain pair, wrapped here only so that
    // show() accepts it.
    return {
        {"isShowSearchMenuItems", [=] { return show(host()->isShowSearchMenuItems("4.x", entries)); }, "true", "none", "none"},
        {"isShowSearchSubMenuItems", [] { return show(host()->isShowSearchSubMenuItems("4.2.0")); }, "true", "none", "none"},
        {"isCanUseTool", [] { QString r = "set"; return withReason(host()->isCanUseTool(r), r); }, "false/不适配", "none/a reason", "none/set"},
        {"isSupportFactoryCalibration", [] { return show(host()->isSupportFactoryCalibration()); }, "true", "none", "none"},
        {"isCanUpgrade", [] { QString r = "set"; return withReason(host()->isCanUpgrade(r), r); }, "true/", "none/set", "none/set"},
        {"isFileNeedCopyToController", [] { return show(host()->isFileNeedCopyToController("fw.bin")); }, "true", "none", "none"},
        {"isOnekeyServoFuncCanUse", [] { return show(host()->isOnekeyServoFuncCanUse()); }, "(false,\"tip\")", "none", "none"},
        {"getServoUpgradeFolderName", [] { return show(host()->getServoUpgradeFolderName()); }, "\"HalmX\"", "none", "none"},
        {"getServoParamArmTypeFile", [] { return show(host()->getServoParamArmTypeFile("S5")); }, "\"arm-S5\"", "none", "none"},
        {"getServoParamTemplateFile", [] { return show(host()->getServoParamTemplateFile()); }, "\"7\"", "none", "none"},
        {"getServoJointTableFile", [] { return show(host()->getServoJointTableFile()); }, "\"J_prefix.csv\"", "none", "none"},
        {"isSNCodeCanUse", [] { QString r = "set"; return withReason(host()->isSNCodeCanUse(r), r); }, "true/set", "none/2", "none/set"},
        {"isNeedCheckSNCode", [] { return show(host()->isNeedCheckSNCode()); }, "false", "none", "none"},
        {"getSNCodeWriteType", [] { return show(host()->getSNCodeWriteType()); }, "3", "none", "none"},
        {"getCabVersion", [] { return show(host()->getCabVersion()); }, "\"V2\"", "none", "none"},
        {"getCabType", [] { return show(host()->getCabType()); }, "\"big\"", "none", "none"},
        {"getCabVersionKernel", [] { return show(host()->getCabVersionKernel()); }, "\"K1\"", "none", "none"},
        {"getServoParamReadTimeoutMs", [] { return show(host()->getServoParamReadTimeoutMs()); }, "1000", "400", "400"},
        {"getServoParamWriteTimeoutMs", [] { return show(host()->getServoParamWriteTimeoutMs()); }, "1200", "400", "400"},
        {"getSingleUpdrageImportCount", [] { return show(host()->getSingleUpdrageImportCount("servo")); }, "5", "none", "none"},
        {"getRobotArchitecture", [] { return host()->getRobotArchitecture(); }, "x86_64", "", ""},
        {"execRecoveryFactory", [] { return show(COptional<QPair<bool, QString>>(host()->execRecoveryFactory("/f.json"))); },
         "(true,\"restored /f.json\")", "(false,\"\")", "(false,\"\")"},
        {"isCanOverWriteServoParam", [] { return show(host()->isCanOverWriteServoParam()); }, "(true,\"ok\")", "none", "none"},
        {"getControllerUpdateFiles", [] { return show(host()->getControllerUpdateFiles()); }, "[b.so,a.so]", "none", "none"},
        {"isSingleUpdrageFilesValid", [] { return show(host()->isSingleUpdrageFilesValid("safeio", {"x.bin"})); },
         "(true,\"safeio:x.bin|\")", "none", "none"},
        {"getKeyParameterGroup", [] { return show(host()->getKeyParameterGroup()); }, "{1:[2,3]}", "none", "none"},
        {"getShowUpdateProcessUI", [] { return show(host()->getShowUpdateProcessUI()); }, "{servo:false,unio:true}", "none", "none"},
        {"getShowFirmAdvanceUI", [] { return show(host()->getShowFirmAdvanceUI()); }, "{boost:true}", "none", "none"},
        {"getHardwareSlaveId", [] { return show(host()->getHardwareSlaveId()); },
         "{control:1,feedback:2,j1:6,j2:7,j3:8,j4:9,j5:10,j6:11,safeio:3,tarnboxio:4,terminal:12,unio:5}", "none", "none"},
        {"getUpdateSequerence", [] { return show(host()->getUpdateSequerence()); },
         "{control:2,feedback:3,safeio:4,servo:5,terminal:6,unio:1}", "none", "none"},
        {"getSingleUpdrageFiles", [] { return show(host()->getSingleUpdrageFiles("4.2.0", {"f1", "f2"}, "servo", iniTable())); },
         "[4.2.0.1,servo,f1+f2,4.2.0]", "none", "none"},
        {"getUpgradeIniVersion", [] { return show(host()->getUpgradeIniVersion(iniTable())); }, "{control:4.2.0.1,servo:9.1}", "none", "none"},
        {"isCanImportPackage", [] { return show(host()->isCanImportPackage("4.2.0", iniTable())); }, "true", "none", "none"},
        {"getVersion", [] { return host()->getVersion(); }, "script 1.0", "", ""},
    };
}

// Gives each test a folder to list, an axis count of 6 and, at the end, a host without run or
// script. The host is shared by the whole program, so what one test leaves behind would change the
// answers in the next.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommonData::setAxisCount(6);
        // One file and one folder, so the listing given to isShowSearchMenuItems has both kinds of
        // entry.
        DeskTest::writeFile(m_folder.filePath("a.ini"), "x");
        QDir(m_folder.path()).mkdir("files");
    }
    void TearDown() override
    {
        host()->stopLua();
        removeScript();
        // Repeated here because a test may leave another count behind, as
        // HardwareSlaveIdsByAxisCount does with 7.
        CommonData::setAxisCount(6);
    }
    QTemporaryDir m_folder;
};

} // namespace

// Asks all rows once per fixture. Three different failures share the unanswered column: a script
// that raises, one that lacks the functions, and no script at all must look alike to the caller.
TEST_F(Hooks, EveryHookByFixtureScript)
{
    const QList<HookRow> rows = hookRows(m_folder.path());
    struct Fixture {
        const char *name;
        QByteArray text; // empty: no script file at all
        // Pointer to the column of HookRow that holds this fixture's expected answers.
        const char *HookRow::*expected;
    } fixtures[] = {
        {"good", fixture("good.lua"), &HookRow::good},
        {"wrong types", fixture("wrong_types.lua"), &HookRow::wrong},
        {"raising", fixture("raising.lua"), &HookRow::unanswered},
        {"missing functions", "return {}\n", &HookRow::unanswered},
        {"no script", QByteArray(), &HookRow::unanswered},
    };
    for (const Fixture &f : fixtures) {
        // Run and file both go before each fixture; otherwise the "no script" case would still be
        // answered by the script before it.
        host()->stopLua();
        removeScript();
        if (!f.text.isEmpty())
            restartWith(f.text);
        // Created after the restart, so messages from starting the run are not counted, only those
        // made while the hooks are asked.
        DeskTest::MessageCollector log;
        // The member pointer is applied to the row after f.expected is read, so this picks the
        // fixture's column.
        for (const HookRow &row : rows)
            EXPECT_EQ(row.ask(), QString::fromUtf8(row.*f.expected)) << f.name << ": " << row.name;
        // A hook logs nothing, also when the script raised.
        EXPECT_TRUE(log.messages().isEmpty()) << f.name << ": " << log.messages().join('|').toStdString();
    }
}

// Pins down the conversions at their edges, one small script per case. 1 << 40 is 1099511627776:
// it fits the 64 bit answer of getSNCodeWriteType, but not a timeout, which stays at 400. In a
// boolean table the key true becomes an empty name, shown as ":true", and the entry with the text
// 'y' is dropped. In the update order a feedback of 2.5 counts as 0, while the text 'x' or a
// seventh name voids the whole answer.
TEST_F(Hooks, AnswerShapes)
{
    // For key parameter groups, the key '10' is the number 10, but '1F' does not read as a number
    // and is taken as hexadecimal 31. Members follow the same rule: 20 and '20' are one member,
    // '0x1A' and '1A' are both 26, which gives {10:[20,26]}. Fractions are cut towards zero, so
    // 1.9 becomes 1 and -2.5 becomes -2. A group without members is kept, but an answer without a
    // usable group is none.
    struct Case {
        const char *script;
        Ask ask;
        // Hash items stand in the text order made by showHash, so a new case must list 12 before
        // 1.
        const char *expected;
    } cases[] = {
        // boolean and reason: the reason is written whenever it is a text
        {"function isCanUseTool() return false, 'why' end", [] { QString r = "set"; return withReason(host()->isCanUseTool(r), r); }, "false/why"},
        {"function isCanUseTool() return 'no', 'why' end", [] { QString r = "set"; return withReason(host()->isCanUseTool(r), r); }, "none/why"},
        {"function isCanUseTool() return false end", [] { QString r = "set"; return withReason(host()->isCanUseTool(r), r); }, "false/set"},
        {"function isCanUpgrade() return true, 42 end", [] { QString r; return withReason(host()->isCanUpgrade(r), r); }, "true/42"},
        // boolean with an optional reason
        {"function isOnekeyServoFuncCanUse() return true end", [] { return show(host()->isOnekeyServoFuncCanUse()); }, "(true,\"\")"},
        {"function isOnekeyServoFuncCanUse() return true, 'tip' end", [] { return show(host()->isOnekeyServoFuncCanUse()); }, "(true,\"tip\")"},
        {"function isOnekeyServoFuncCanUse() return true, 'a', 'b' end", [] { return show(host()->isOnekeyServoFuncCanUse()); }, "none"},
        {"function isOnekeyServoFuncCanUse() return end", [] { return show(host()->isOnekeyServoFuncCanUse()); }, "none"},
        {"function execRecoveryFactory() return false, 'bad file' end", [] { return show(COptional<QPair<bool, QString>>(host()->execRecoveryFactory("f"))); }, "(false,\"bad file\")"},
        {"function isCanOverWriteServoParam() return false, 'locked' end", [] { return show(host()->isCanOverWriteServoParam()); }, "(false,\"locked\")"},
        // integers: only the integer subtype; 64 bits kept; counts above 0
        {"function getSNCodeWriteType() return '2' end", [] { return show(host()->getSNCodeWriteType()); }, "none"},
        {"function getSNCodeWriteType() return 1 << 40 end", [] { return show(host()->getSNCodeWriteType()); }, "1099511627776"},
        {"function getServoParamReadTimeoutMs() return 1 << 40 end", [] { return show(host()->getServoParamReadTimeoutMs()); }, "400"},
        {"function getSingleUpdrageImportCount() return 3 end", [] { return show(host()->getSingleUpdrageImportCount("x")); }, "3"},
        {"function getSingleUpdrageImportCount() return -1 end", [] { return show(host()->getSingleUpdrageImportCount("x")); }, "none"},
        // texts: a number counts in its text form
        {"function getCabVersion() return 2.5 end", [] { return show(host()->getCabVersion()); }, "\"2.5\""},
        {"function getRobotArchitecture() return 64 end", [] { return host()->getRobotArchitecture(); }, "64"},
        // lists: texts from the last result to the first
        {"function getControllerUpdateFiles() return 'a', 'b', 3, {} end", [] { return show(host()->getControllerUpdateFiles()); }, "[3,b,a]"},
        {"function getControllerUpdateFiles() return end", [] { return show(host()->getControllerUpdateFiles()); }, "none"},
        // boolean tables
        {"function getShowUpdateProcessUI() return {} end", [] { return show(host()->getShowUpdateProcessUI()); }, "{}"},
        {"function getShowUpdateProcessUI() return {[1] = true, [2.5] = false, x = 'y', [true] = true} end",
         [] { return show(host()->getShowUpdateProcessUI()); }, "{1:true,2.5:false,:true}"},
        // text tables
        {"function getUpgradeIniVersion() return {control = '1.2', n = 5, t = {}} end",
         [] { return show(host()->getUpgradeIniVersion({})); }, "{control:1.2,n:5}"},
        // the update order: exactly six names, numbers or numeric strings
        {"function getUpdateSequerence() return {unio = 1, control = '2', feedback = 2.5, safeio = 4, servo = 5, terminal = 6} end",
         [] { return show(host()->getUpdateSequerence()); }, "{control:2,feedback:0,safeio:4,servo:5,terminal:6,unio:1}"},
        {"function getUpdateSequerence() return {unio = 1, control = 2, feedback = 3, safeio = 4, servo = 5, terminal = 6, boost = 7} end",
         [] { return show(host()->getUpdateSequerence()); }, "none"},
        {"function getUpdateSequerence() return {unio = 1, control = 2, feedback = 3, safeio = 4, servo = 5, terminal = 'x'} end",
         [] { return show(host()->getUpdateSequerence()); }, "none"},
        // key parameter groups
        // a key text the script reads as a number is that number; other key texts are hexadecimal
        {"function getKeyParameterGroup() return {['10'] = {20, '20', '0x1A', '1A'}} end", [] { return show(host()->getKeyParameterGroup()); }, "{10:[20,26]}"},
        {"function getKeyParameterGroup() return {[' 12 '] = {1}, ['1.9'] = {2}, ['1F'] = {3}, ['-3'] = {4}} end",
         [] { return show(host()->getKeyParameterGroup()); }, "{-3:[4],12:[1],1:[2],31:[3]}"},
        {"function getKeyParameterGroup() return {['0C'] = {1}, ['0x0C'] = {2}, [12] = {3}} end", [] {
             // '0C' and '0x0C' are both 12, like the plain key. Which of the three sets survives
             // depends on the table's order, so only the key is compared.
             const COptional<QHash<int, QSet<int>>> a = host()->getKeyParameterGroup();
             // On a mismatch the real answer is rendered, so the failure message shows what came
             // back.
             return a && a.value().keys() == QList<int>{12} ? QStringLiteral("one group 12") : show(a); }, "one group 12"},
        {"function getKeyParameterGroup() return {['1A'] = {}} end", [] { return show(host()->getKeyParameterGroup()); }, "{26:[]}"},
        {"function getKeyParameterGroup() return {[16] = {1.9, -2.5, ' 7 ', ' 0x10 ', true}} end", [] { return show(host()->getKeyParameterGroup()); }, "{16:[-2,1,7,16]}"},
        {"function getKeyParameterGroup() return {[2.7] = {1}, [' 0X1f '] = {2}, ['0x20'] = {3}} end", [] { return show(host()->getKeyParameterGroup()); }, "{2:[1],31:[2],32:[3]}"},
        // '1e300' reads as a number too large for a group or a parameter: skipped, not taken as hexadecimal
        {"function getKeyParameterGroup() return {zz = {1}, [true] = {2}, a = 'x', ['1e300'] = {3}, [7] = {'1e300', 1}} end",
         [] { return show(host()->getKeyParameterGroup()); }, "{7:[1]}"},
        {"function getKeyParameterGroup() return {} end", [] { return show(host()->getKeyParameterGroup()); }, "none"},
        {"function getKeyParameterGroup() return {zz = {1}} end", [] { return show(host()->getKeyParameterGroup()); }, "none"},
        // arguments: file lists are filled up to two names
        {"function isSingleUpdrageFilesValid(k, ...) return true, k .. ':' .. select('#', ...) .. ':' .. table.concat({...}, '|') end",
         [] { return show(host()->isSingleUpdrageFilesValid("servo", {})); }, "(true,\"servo:2:|\")"},
        {"function isSingleUpdrageFilesValid(k, ...) return true, k .. ':' .. select('#', ...) .. ':' .. table.concat({...}, '|') end",
         [] { return show(host()->isSingleUpdrageFilesValid("servo", {"a", "b", "c"})); }, "(true,\"servo:3:a|b|c\")"},
        // a script whose global table raises on unknown names still gives plain answers
        {"setmetatable(_G, {__index = function(_, k) error('undefined ' .. k) end})\nfunction getCabType() return 'big' end",
         [] { return show(host()->getCabType()) + show(host()->getCabVersion()); }, "\"big\"none"},
    };
    for (const Case &c : cases) {
        // A new run per case, so functions and globals of the script before cannot answer for this
        // one.
        restartWith(c.script);
        EXPECT_EQ(c.ask(), QString::fromUtf8(c.expected)) << c.script;
    }
}

// Lua does not fix the order of pairs, so the script records the key types as it walks the table,
// and getVersion returns the last one: "number" for 26, "string" for '1A'. The table is not
// changed before the host walks it, so both see the same order, and the test can tell which set
// must win.
TEST_F(Hooks, KeyParameterGroupRepeatedNumberKeepsTheLaterSet)
{
    // '1A' (hexadecimal text) and 26 name the same group; which comes later depends on the table's order.
    restartWith("local order = {}\n"
                "function getKeyParameterGroup()\n"
                "  local t = {['1A'] = {1}, [26] = {2}}\n"
                "  for k in pairs(t) do order[#order + 1] = type(k) end\n"
                "  return t\n"
                "end\n"
                "function getVersion() return order[#order] end\n");
    // Must be asked before getVersion, because this call fills the list that getVersion reads.
    const QString answer = show(host()->getKeyParameterGroup());
    // If 26 came last, its member 2 stays; if '1A' came last, its member 1 does. The two sets are
    // not merged.
    EXPECT_EQ(answer, host()->getVersion() == "number" ? "{26:[2]}" : "{26:[1]}");
}

// Checks which sets of names are accepted for 6 and 7 axes. Twelve names fit both counts, and j7
// as a thirteenth fits only 7. With j8 there are thirteen names as well, yet the answer is
// refused, so the names matter and not just how many there are.
TEST_F(Hooks, HardwareSlaveIdsByAxisCount)
{
    const QByteArray twelve = "control = 1, feedback = 2, safeio = 3, tarnboxio = 4, unio = 5, j1 = 6, j2 = 7, "
                              "j3 = 8, j4 = 9, j5 = 10, j6 = 11, terminal = 12";
    struct Case {
        // Starts with a comma because it is put directly behind the twelve names inside the table.
        QByteArray extra;
        // Whether an answer is expected with 6 axes; the next field is the same for 7.
        bool six;
        bool seven;
    } cases[] = {
        {"", true, true},
        {", j7 = 13", false, true},
        {", j8 = 14", false, false},
        {", j7 = 13, boost = 15", false, false},
        {", j7 = 'x'", true, true}, // not an integer: skipped
        {", j7 = 13.5", true, true},
    };
    for (const Case &c : cases) {
        restartWith("function getHardwareSlaveId() return {" + twelve + c.extra + "} end");
        // Both counts are tried on one run, so the hook has to use the current axis count when
        // asked, not the one from the start of the run.
        for (int axes : {6, 7}) {
            CommonData::setAxisCount(axes);
            EXPECT_EQ(host()->getHardwareSlaveId().hasValue(), axes == 6 ? c.six : c.seven) << c.extra.constData() << " on " << axes;
        }
    }
    // Ten of the twelve names are missing. The axis count is still 7 from the loop above.
    restartWith("function getHardwareSlaveId() return {control = 1, feedback = 2} end");
    EXPECT_FALSE(host()->getHardwareSlaveId().hasValue());
}

// Shows that the answer is kept for the length of a run. The script counts its calls in asked and
// gives the count out through getSNCodeWriteType, so the test can see whether a second question
// reached the script or was answered from what the host had kept.
TEST_F(Hooks, ServoSpecialHandleIsAskedOncePerRun)
{
    const QByteArray script = "asked = 0\n"
                              "function isServoIdAndIndexNeedSpecialHandle() asked = asked + 1 return ANSWER end\n"
                              "function getSNCodeWriteType() return asked end\n";
    // 'yes' is not a boolean and gives none; that outcome must be kept as well, not asked for
    // again.
    for (const char *answer : {"true", "'yes'"}) {
        // replace() changes the array in place, so it works on a copy and the template keeps its
        // ANSWER mark.
        restartWith(QByteArray(script).replace("ANSWER", answer));
        const QString first = show(host()->isServoIdAndIndexNeedSpecialHandle());
        EXPECT_EQ(first, strcmp(answer, "true") == 0 ? "true" : "none");
        EXPECT_EQ(show(host()->isServoIdAndIndexNeedSpecialHandle()), first);
        // Two questions so far, but the script was called once.
        EXPECT_EQ(show(host()->getSNCodeWriteType()), "1") << answer;
        // A new run (reconnect) asks again.
        host()->stopLua();
        // After the stop the kept answer must be gone too, even if it was true.
        EXPECT_FALSE(host()->isServoIdAndIndexNeedSpecialHandle().hasValue());
        host()->startLua();
        // The script file is still in place, so the new run starts with asked at 0. A count of 1
        // below means this question was put to the script; an answer kept from the old run would
        // leave 0.
        host()->isServoIdAndIndexNeedSpecialHandle();
        EXPECT_EQ(show(host()->getSNCodeWriteType()), "1") << answer;
    }
    // Without a state nothing is cached: a later run is asked.
    host()->stopLua();
    removeScript();
    host()->startLua();
    // There is no script to ask, and this none must not be remembered, or the last check would get
    // it instead of false.
    EXPECT_FALSE(host()->isServoIdAndIndexNeedSpecialHandle().hasValue());
    writeScript(QByteArray(script).replace("ANSWER", "false"));
    // Started without another stopLua, since the start before it found no script file.
    host()->startLua();
    EXPECT_EQ(show(host()->isServoIdAndIndexNeedSpecialHandle()), "false");
}

// Guards against results left on the interpreter's stack: 2000 calls with 200 results each would
// leave 400000 values behind if the hook did not remove them.
TEST_F(Hooks, ResultsDoNotPileUpOnTheStack)
{
    restartWith("function getControllerUpdateFiles() local t = {} for i = 1, 200 do t[i] = 'f' .. i end return table.unpack(t) end\n"
                "function getCabType() return 'big' end\n");
    // ASSERT ends the test at the first wrong size instead of reporting up to 2000 failures.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(host()->getControllerUpdateFiles().value().size(), 200);
    // Another hook still gets its own answer, so the long series did not disturb the state.
    EXPECT_EQ(show(host()->getCabType()), "\"big\"");
}
