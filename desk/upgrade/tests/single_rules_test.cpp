// The single-component upgrade's decisions as tables: the done rule of every key and what a
// finished run records, the file check, the slave positions, the request records, the error
// text, the main-control files and version, the page's rows, the dialog's rows and the pickers.
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "OneKeyRules.h"
#include "SinglePickers.h"
#include "SingleStatusNames.h"
#include "SingleRules.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failed checks print a QString through this overload. It has to stay in the global namespace,
// where QString itself lives, because argument-dependent lookup from inside the test library would
// not find it in the unnamed namespace below.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

namespace {

using namespace SingleRules;

const QString kTarn162 = QStringLiteral("Tarn162");
const QString kTarn262 = QStringLiteral("Tarn262");
// The same text serves twice in the tables: as a cabinet name here and, written out, as the key of
// that cabinet's own IO board. The key and cabinet columns of a row must not be swapped.
const QString kTarnBox = QStringLiteral("TarnBOX");
const QString kJet6 = QStringLiteral("Orvik Jet6");

using SingleStatusNames::at;
using SingleStatusNames::set;

// The upgrade statuses live in CommonData and outlast a single test, so the fixture puts them all
// to 0 before and after each one. Without the second reset, a status left at 2 would make a
// component look done to a later test in the same process.
class SingleStore : public ::testing::Test {
protected:
    void SetUp() override { CommonData::resetAllUpgradeStatus(0); }
    void TearDown() override { CommonData::resetAllUpgradeStatus(0); }
};

// The joint order matters: these lists are compared whole with what at(2) returns, so reordering
// them breaks the all-joints recording checks. J7 is left out on purpose, and seven-axis cases
// append it themselves.
const QStringList kJointsFoe = {"ServoJ1FOE", "ServoJ2FOE", "ServoJ3FOE", "ServoJ4FOE", "ServoJ5FOE", "ServoJ6FOE"};
const QStringList kJointsXml = {"ServoJ1XML", "ServoJ2XML", "ServoJ3XML", "ServoJ4XML", "ServoJ5XML", "ServoJ6XML"};

TEST_F(SingleStore, EveryKeyIsDoneByItsOwnStatuses)
{
    // Each row pairs a sufficient set of statuses with one that falls short. For ServoJALL on six
    // axes, mid(1) drops J1, so five firmware statuses plus all six XML ones must still count as
    // not done. The cabinet matters for SafeIO: Tarn162 needs SafeIOFOE alone, while Tarn262 and
    // Tarn263 need SafeBFOE as well.
    struct Case {
        QString key;
        QString cabinet;
        int axes;
        QStringList done;  // statuses at 2 that make it done
        QStringList notEnough;  // statuses at 2 that do not
    } cases[] = {
        {"ServoJALL", kTarn162, 6, kJointsFoe, QStringList(kJointsFoe).mid(1) + kJointsXml},
        {"ServoJALL", kTarn162, 7, kJointsFoe + QStringList{"ServoJ7FOE"}, kJointsFoe},
        {"ServoJALLXML", kTarn162, 6, kJointsXml, kJointsFoe},
        {"ServoJALLXML", kTarn162, 7, kJointsXml + QStringList{"ServoJ7XML"}, kJointsXml},
        {"TarnBOX", kTarnBox, 6, {"TarnBOXFOE"}, {"TarnBOXXML", "UniIOFOE"}},
        {"TarnBOXXML", kTarnBox, 6, {"TarnBOXXML"}, {"TarnBOXFOE"}},
        {"SafeIO", kTarn162, 6, {"SafeIOFOE"}, {"SafeBFOE", "SafeIOXML"}},
        {"SafeIO", kTarn262, 6, {"SafeIOFOE", "SafeBFOE"}, {"SafeIOFOE"}},
        {"SafeIO", QStringLiteral("Tarn263"), 6, {"SafeIOFOE", "SafeBFOE"}, {"SafeBFOE"}},
        {"SafeIOXML", kTarn262, 6, {"SafeIOXML"}, {"SafeIOFOE", "SafeBFOE"}},
        {"FeedBack", kTarn162, 6, {"Feedback"}, {"MainControl"}},
        {"UniIO", kTarn162, 6, {"UniIOFOE"}, {"UniIOXML", "TarnBOXFOE"}},
        {"UniIOXML", kTarn162, 6, {"UniIOXML"}, {"UniIOFOE"}},
        {"Terminal", kTarn162, 6, {"TerminalFOE"}, {"TerminalXML"}},
        {"TerminalXML", kTarn162, 6, {"TerminalXML"}, {"TerminalFOE"}},
    };
    // The insufficient set is tried first and wiped before the sufficient one is set. Without the
    // reset in between, leftovers of the first set could complete the second and hide a rule that
    // asks for more than the row lists.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key + " on " + c.cabinet);
        CommonData::resetAllUpgradeStatus(0);
        set(c.notEnough, 2);
        EXPECT_FALSE(isDone(c.key, c.cabinet, c.axes));
        CommonData::resetAllUpgradeStatus(0);
        set(c.done, 2);
        EXPECT_TRUE(isDone(c.key, c.cabinet, c.axes));
    }
    // Each joint by its own status; J7 also on a six-axis arm when asked.
    for (int j = 1; j <= 7; ++j) {
        for (const char *kind : {"FOE", "XML"}) {
            // A firmware key carries no suffix although its status does: ServoJ3 goes with
            // ServoJ3FOE, while ServoJ3XML names both key and status. The kind is compared as
            // QLatin1String because comparing two char pointers would compare addresses, not text.
            const QString key = QStringLiteral("ServoJ%1%2").arg(j).arg(QLatin1String(kind) == QLatin1String("XML") ? "XML" : "");
            SCOPED_TRACE(key);
            // Two opposite setups pin the rule to one status. With everything at 2 and only this
            // status at -1 the key must not be done, so no other status can stand in for it. With
            // everything at 0 and only this one at 2 it must be done, so no other status is
            // required.
            CommonData::resetAllUpgradeStatus(2);
            set({QStringLiteral("ServoJ%1%2").arg(j).arg(QLatin1String(kind))}, -1);
            EXPECT_FALSE(isDone(key, kTarn162, 6));
            CommonData::resetAllUpgradeStatus(0);
            set({QStringLiteral("ServoJ%1%2").arg(j).arg(QLatin1String(kind))}, 2);
            EXPECT_TRUE(isDone(key, kTarn162, 6));
        }
    }
    // The table above covers 11 different keys and the joint loop covers 14, seven joints in two
    // kinds, which makes 25. A key added to componentKeys() fails here, as a reminder to give it a
    // row as well.
    EXPECT_EQ(componentKeys().size(), 25);
    // Six axes: all joints are done whatever J7 says.
    CommonData::resetAllUpgradeStatus(0);
    set(kJointsFoe, 2);
    // -1 is used rather than 0 so that even a J7 that is explicitly not at 2 is ignored when the
    // arm has six axes.
    CommonData::setServoJ7FOEStatus(-1);
    EXPECT_TRUE(isDone(QStringLiteral("ServoJALL"), kTarn162, 6));
}

// The whole list of statuses at 2 is compared, so a status recorded by mistake fails as surely as
// a missing one. recordSuccess gets no cabinet: SafeIO records both SafeBFOE and SafeIOFOE
// everywhere, which also satisfies the cabinets where isDone asks for SafeIOFOE alone.
TEST_F(SingleStore, AFinishedRunRecordsItsBoardsOnly)
{
    struct Case {
        QString key;
        QStringList recorded;
    } cases[] = {
        {"UniIO", {"UniIOFOE"}},
        {"UniIOXML", {"UniIOXML"}},
        {"FeedBack", {"Feedback"}},
        {"TarnBOX", {"TarnBOXFOE"}},
        {"TarnBOXXML", {"TarnBOXXML"}},
        {"SafeIO", {"SafeBFOE", "SafeIOFOE"}},
        {"SafeIOXML", {"SafeIOXML"}},
        {"ServoJ3", {"ServoJ3FOE"}},
        {"ServoJ7", {"ServoJ7FOE"}},
        {"ServoJ5XML", {"ServoJ5XML"}},
        {"Terminal", {"TerminalFOE"}},
        {"TerminalXML", {"TerminalXML"}},
        {"ServoJALL", {}},  // an all-joints run records through recordAllJoints only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        CommonData::resetAllUpgradeStatus(0);
        recordSuccess(c.key);
        EXPECT_EQ(at(2), c.recorded);
    }
    // The first argument chooses the kind, true for XML and false for firmware, and the second is
    // the axis count. With 7 axes ServoJ7FOE must follow the six others in the list.
    CommonData::resetAllUpgradeStatus(0);
    recordAllJoints(true, 6);
    EXPECT_EQ(at(2), kJointsXml);
    CommonData::resetAllUpgradeStatus(0);
    recordAllJoints(false, 7);
    EXPECT_EQ(at(2), kJointsFoe + QStringList{"ServoJ7FOE"});
}

// An empty message means the files are accepted. Names that are not bare are refused before the
// script is asked. After that the script's answer wins over the built-in rule, so "anything.bin"
// can pass and "a_FOE.bin" can be refused. Only when the script gives no answer does the name
// itself have to contain FOE or XML, in capitals.
TEST(SingleFiles, TheCheckOfTheChosenNames)
{
    // The built-in refusals pick their text by the kind of key, as with "x/a_XML.bin" for
    // TerminalXML, which yields the XML message. A refusal by the script without a text of its own
    // yields the firmware message for either kind.
    const QString firmware = QStringLiteral("请检查要升级的固件");
    const QString xml = QStringLiteral("请检查要升级的XML");
    using Hook = COptional<QPair<bool, QString>>;
    struct Case {
        const char *what;
        QString key;
        QStringList files;
        COptional<Hook> hook;  // not set: the script does not answer
        QString message;
        bool hookAsked;  // only names that are bare reach the script
    } cases[] = {
        {"FOE in the name", "ServoJ3", {"Halm_Servo_FOE_V3.bin"}, {}, "", true},
        {"foe in lower case only", "ServoJ3", {"Halm_Servo_foe_V3.bin"}, {}, firmware, true},
        {"XML key with a FOE file", "SafeIOXML", {"Halm_SafeIO_FOE.bin"}, {}, xml, true},
        {"XML key with an XML file", "SafeIOXML", {"Halm_SafeIO_XML.bin"}, {}, "", true},
        {"every name is checked", "SafeIO", {"HalmV2_SCBA_FOE.bin", "HalmV2_SCBB.bin"}, {}, firmware, true},
        {"the script passes them", "ServoJ3", {"anything.bin"}, Hook(qMakePair(true, QString())), "", true},
        {"the script's own text", "ServoJ3", {"a_FOE.bin"}, Hook(qMakePair(false, QStringLiteral("no"))), "no", true},
        {"no text: the firmware message also for XML", "TerminalXML", {"a_XML.bin"}, Hook(qMakePair(false, QString())),
         firmware, true},
        {"a path is no name", "ServoJ3", {"../Halm_Servo_FOE.bin"}, Hook(qMakePair(true, QString())), firmware, false},
        {"a folder separator", "TerminalXML", {"x/a_XML.bin"}, {}, xml, false},
        {"a backslash", "ServoJ3", {"x\\a_FOE.bin"}, {}, firmware, false},
        {"a control character", "ServoJ3", {"a_FOE\n.bin"}, {}, firmware, false},
        {"nothing chosen", "ServoJ3", {}, {}, firmware, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        // The script is passed as a callable, so fileCheck decides whether to run it at all. The
        // flag proves that a path, a backslash, a control character or an empty choice is turned
        // down without reaching the script.
        const QString message = fileCheck(c.key, c.files, [&] {
            asked = true;
            // An unset table entry becomes an empty Hook, which fileCheck reads as no answer and
            // falls back to the built-in name rule.
            return c.hook ? c.hook.value() : Hook();
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(asked, c.hookAsked);
    }
}

TEST(SingleSlaves, PositionsByScriptAndBuiltIn)
{
    using Ids = QHash<QString, int>;
    // Positions as a script would report them. The map deliberately has no j7, so that the rows
    // can show how it is derived: j6 is at 7, hence J7 is taken to be at 8. The second map names
    // j7 at 30 to show that a named position wins over the derived one.
    const Ids script{{"unio", 12}, {"feedback", 11}, {"tarnboxio", 13}, {"safeio", 14}, {"j1", 2}, {"j2", 3},
                     {"j3", 4},    {"j4", 5},        {"j5", 6},         {"j6", 7},      {"terminal", 20}};
    Ids withJ7 = script;
    withJ7.insert(QStringLiteral("j7"), 30);
    // For one board only first is filled. For all joints first holds the highest joint and rest
    // goes down to joint 1, so six axes with the script's map give 7 and then 6, 5, 4, 3, 2. The
    // order is part of the expectation.
    struct Case {
        const char *what;
        QString key;
        QString cabinet;
        int axes;
        COptional<Ids> hook;
        int first;
        QList<int> rest;
    } cases[] = {
        {"script: universal IO", "UniIOXML", kTarn162, 6, script, 12, {}},
        {"script: feedback", "FeedBack", kTarn162, 6, script, 11, {}},
        {"script: cabinet IO", "TarnBOX", kTarnBox, 6, script, 13, {}},
        {"script: safety board", "SafeIO", kTarn262, 6, script, 14, {}},
        {"script: joint 3", "ServoJ3XML", kTarn162, 6, script, 4, {}},
        {"script: J7 from j6 when it names none", "ServoJ7", kTarn162, 7, script, 8, {}},
        {"script: J7 named", "ServoJ7", kTarn162, 7, withJ7, 30, {}},
        {"script: terminal", "TerminalXML", kTarn162, 7, script, 20, {}},
        {"script: a word it lacks counts 0", "FeedBack", kTarn162, 6, Ids{{"j1", 2}}, 0, {}},
        {"script: all joints, six axes", "ServoJALL", kTarn162, 6, script, 7, {6, 5, 4, 3, 2}},
        {"script: all joints, seven axes without j7", "ServoJALLXML", kTarn162, 7, script, 8, {7, 6, 5, 4, 3, 2}},
        {"script: all joints, seven axes with j7", "ServoJALL", kTarn162, 7, withJ7, 30, {7, 6, 5, 4, 3, 2}},
        {"built-in: safety board", "SafeIOXML", kTarn262, 6, {}, 1, {}},
        {"built-in: feedback", "FeedBack", kTarn162, 6, {}, 1, {}},
        {"built-in: cabinet IO", "TarnBOXXML", kTarnBox, 6, {}, 1, {}},
        {"built-in: universal IO on Orvik Jet6", "UniIO", kJet6, 6, {}, 1, {}},
        {"built-in: universal IO elsewhere", "UniIO", kTarn162, 6, {}, 2, {}},
        {"built-in: terminal on TarnBOX", "Terminal", kTarnBox, 6, {}, 8, {}},
        {"built-in: terminal on Tarn162", "Terminal", kTarn162, 6, {}, 9, {}},
        {"built-in: terminal, seven axes on Tarn26", "TerminalXML", QStringLiteral("Tarn263"), 7, {}, 10, {}},
        {"built-in: joint 1 on TarnBOX", "ServoJ1", kTarnBox, 6, {}, 2, {}},
        {"built-in: joint 3 on Tarn162", "ServoJ3", kTarn162, 6, {}, 5, {}},
        {"built-in: joint 6 XML on Tarn262", "ServoJ6XML", kTarn262, 6, {}, 8, {}},
        {"built-in: joint 7 on Tarn162", "ServoJ7", kTarn162, 7, {}, 9, {}},
        {"built-in: all joints, six axes, Tarn162", "ServoJALL", kTarn162, 6, {}, 8, {7, 6, 5, 4, 3}},
        {"built-in: all joints, seven axes, Tarn162", "ServoJALLXML", kTarn162, 7, {}, 9, {8, 7, 6, 5, 4, 3}},
        {"built-in: all joints, six axes, TarnBOX", "ServoJALL", kTarnBox, 6, {}, 7, {6, 5, 4, 3, 2}},
        {"built-in: all joints, seven axes, Orvik Jet6", "ServoJALL", kJet6, 7, {}, 8, {7, 6, 5, 4, 3, 2}},
    };
    // A script map replaces the built-in positions completely: with only j1 in it, feedback
    // becomes 0 and not the built-in 1. Without a map the cabinet shifts the joints. On Tarn162
    // joint n sits at n + 2, so J3 is 5 and J7 is 9. On TarnBOX it sits at n + 1, so J1 is 2. The
    // terminal follows the last joint: 9 on a six-axis Tarn162, 8 on a six-axis TarnBOX, 10 on a
    // seven-axis Tarn263.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SlaveIds ids = slaveIds(c.key, c.cabinet, c.axes, c.hook);
        EXPECT_EQ(ids.first, c.first);
        EXPECT_EQ(ids.rest, c.rest);
    }
}

// A board request carries files and a slave position but an empty control version. A control
// software request is the reverse: the version is set and the file list stays empty.
TEST(SingleRequests, RecordsOfABoardAndOfTheControlSoftware)
{
    VelmoType::StructHalmSingleFwAndXml r =
        boardRequest(QStringLiteral("SafeIO"), {"a_FOE.bin", "b_FOE.bin"}, 1, kTarn262, {}, {});
    EXPECT_EQ(r.operationType, "start");
    EXPECT_EQ(r.cabType, "big");
    EXPECT_EQ(r.cabVersion, "V2");
    EXPECT_EQ(r.updateType, "firmware");
    EXPECT_EQ(r.allUpdateFile, QStringList({"a_FOE.bin", "b_FOE.bin"}));
    EXPECT_EQ(r.updateControlVersion, "");
    EXPECT_EQ(r.seqId, -1);
    EXPECT_EQ(r.slaveId, 1);

    r = boardRequest(QStringLiteral("TarnBOXXML"), {"a_XML.bin"}, 1, kTarnBox, {}, {});
    EXPECT_EQ(r.cabType, "small");
    EXPECT_EQ(r.cabVersion, "V1");
    EXPECT_EQ(r.updateType, "xml");
    // A cabinet type and version passed in are used as they are, instead of being derived from the
    // cabinet name. Tarn162 alone would give V1, yet the record must say V9.
    r = boardRequest(QStringLiteral("UniIO"), {"a_FOE.bin"}, 2, kTarn162, QStringLiteral("vrax"), QStringLiteral("V9"));
    EXPECT_EQ(r.cabType, "vrax");
    EXPECT_EQ(r.cabVersion, "V9");

    // The cabinet version is V1 for these two names exactly.
    struct Version {
        // The names are compared whole, so "Tarn162X" is already V2. Unknown and empty cabinet
        // names fall to V2 too.
        QString cabinet;
        QString cabVersion;
    } versions[] = {{kTarn162, "V1"}, {kTarnBox, "V1"}, {"Tarn162X", "V2"}, {kTarn262, "V2"}, {kJet6, "V2"}, {"", "V2"}};
    for (const Version &v : versions)
        EXPECT_EQ(cabVersion({}, v.cabinet), v.cabVersion) << v.cabinet;

    r = controlRequest(QStringLiteral("4.5.1.0"), kTarn162, {}, {}, {});
    EXPECT_EQ(r.slaveId, 0);
    EXPECT_EQ(r.updateType, "firmware");
    EXPECT_EQ(r.updateControlVersion, "4.5.1.0");
    EXPECT_TRUE(r.allUpdateFile.isEmpty());
    // The control software's slave comes from the script's "control" entry. An entry of 0, a map
    // without that entry and no map at all end up at 0, and a map with 5 gives 5. Other entries
    // such as j1 have no influence.
    EXPECT_EQ(controlRequest("4.5.1.0", kTarn162, {}, {}, QHash<QString, int>{{"control", 0}}).slaveId, 0);
    EXPECT_EQ(controlRequest("4.5.1.0", kTarn162, {}, {}, QHash<QString, int>{{"j1", 3}}).slaveId, 0);
    EXPECT_EQ(controlRequest("4.5.1.0", kTarn162, {}, {}, QHash<QString, int>{{"control", 5}}).slaveId, 5);
}

TEST(SingleErrors, CodeDescriptionAndSolutionFromTheAlarmTable)
{
    QHash<int, VelmoType::StructErrorCode> table;
    VelmoType::StructErrorCode e;
    e.errorCode = 32769;
    e.zhDescription = QStringLiteral("文件未找到");
    e.zhSolution = QStringLiteral("检查升级文件");
    e.enDescription = QStringLiteral("File not found");
    e.enSolution = QStringLiteral("Check the upgrade file");
    table.insert(32769, e);
    EXPECT_EQ(errorMessage(32769, table, false), QStringLiteral("32769 文件未找到\n解决方案: 检查升级文件"));
    EXPECT_EQ(errorMessage(32769, table, true), QStringLiteral("32769 File not found\nSolution: Check the upgrade file"));
    // A code the table lacks still gives the full two-part text, but with empty description and
    // solution, and with 0 in place of the code asked for. Code 4 therefore shows up as 0.
    EXPECT_EQ(errorMessage(4, table, false), QStringLiteral("0 \n解决方案: "));
    EXPECT_EQ(errorMessage(4, table, true), QStringLiteral("0 \nSolution: "));
    // The known results run from -1 to 2 without a gap, and the values tried on either side, -2
    // and 3, must be unknown.
    for (int known : {-1, 0, 1, 2})
        EXPECT_TRUE(isKnownResult(known));
    for (int unknown : {-2, 3, 7})
        EXPECT_FALSE(isKnownResult(unknown));
}

TEST(SingleMainControl, VersionFromTheFolderName)
{
    struct Case {
        QString folder;
        QString version;
        bool usable;
    } cases[] = {
        {"/pkg/3.5/HalmA_3.5.6.0/Halm_update_3.5.6.0-20240101", "3.5.6.0", true},
        {"/pkg/Halm_x86_64_update_4.5.1.0-abc-def", "4.5.1.0", true},
        {"/pkg/Halm_x86_64_update_4.5.1.0/", "4.5.1.0", true},
        {"/pkg/V4.5.2.0-build", "V4.5.2.0", true},
        {"/pkg/Halm_update_", "", false},
        {"/pkg/control", "control", false},
        {"/pkg/Halm_update_4.5;reboot", "4.5;reboot", false},
        {"/pkg/Halm_update_4.5.1.0.9", "4.5.1.0.9", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(controlVersionOf(c.folder), c.version);
        // Extraction and validation are separate steps: controlVersionOf returns whatever text it
        // finds, so a caller needs isVersionText before using it. Four numeric parts pass, with or
        // without a leading V. An empty text, a semicolon or a fifth part does not.
        EXPECT_EQ(isVersionText(controlVersionOf(c.folder)), c.usable);
    }
}

TEST(SingleMainControl, FilesOfTheCopy)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Halm_update_4.5.1.0");
    // The trailing slash is needed because the expected paths below are built by plain
    // concatenation.
    const QString src = folder + QStringLiteral("/src/");
    // One call creates the package folder, src and sub. The folder sub exists only to show later
    // that a directory is not accepted as a file to copy.
    QDir().mkpath(src + QStringLiteral("sub"));
    for (const char *name : {"bin.tar.gz", "update.tar.gz", "afterUpdate.sh", "extra.tar"})
        DeskTest::writeFile(src + QLatin1String(name), "x");
    // Built in: the archive by cabinet, then the scripts that are there.
    ControlFiles f = controlFiles(folder, {}, kTarn162);
    EXPECT_EQ(f.files, QStringList({src + "bin.tar.gz", src + "afterUpdate.sh"}));
    EXPECT_TRUE(f.missing.isEmpty());
    f = controlFiles(folder, {}, kTarn262);
    EXPECT_EQ(f.files, QStringList({src + "update.tar.gz", src + "afterUpdate.sh"}));
    // Orvik Jet6 without python_env.tar.gz: left out, not copied.
    f = controlFiles(folder, {}, kJet6);
    EXPECT_EQ(f.files, QStringList({src + "update.tar.gz", src + "afterUpdate.sh"}));
    // An absent python_env.tar.gz is reported in leftOut and the copy goes on. An absent main
    // archive is treated differently: it is named in missing and the file list comes back empty.
    EXPECT_EQ(f.leftOut, QStringList({src + "python_env.tar.gz"}));
    DeskTest::writeFile(src + QStringLiteral("python_env.tar.gz"), "x");
    DeskTest::writeFile(src + QStringLiteral("velmo.sh"), "x");
    f = controlFiles(folder, {}, kJet6);
    // The order is fixed: the archive, afterUpdate.sh, velmo.sh, and python_env.tar.gz last. The
    // last two files appear only now because they were just written.
    EXPECT_EQ(f.files, QStringList({src + "update.tar.gz", src + "afterUpdate.sh", src + "velmo.sh", src + "python_env.tar.gz"}));
    EXPECT_TRUE(f.leftOut.isEmpty());
    // The test changes one shared folder step by step, so the order of its blocks counts. Removing
    // bin.tar.gz any earlier would break the Tarn162 check above.
    QFile::remove(src + QStringLiteral("bin.tar.gz"));
    f = controlFiles(folder, {}, kTarnBox);
    EXPECT_EQ(f.missing, src + "bin.tar.gz");
    EXPECT_TRUE(f.files.isEmpty());

    // The script's list: every name a file below src.
    f = controlFiles(folder, QStringList{"extra.tar", "afterUpdate.sh"}, kTarnBox);
    EXPECT_EQ(f.files, QStringList({src + "extra.tar", src + "afterUpdate.sh"}));
    // The last two names point to a file that exists, yet are refused because they are not bare
    // names. The first is a directory and the second is absent.
    for (const QString &bad : {QStringLiteral("sub"), QStringLiteral("none.tar"), QStringLiteral("../src/extra.tar"),
                               src + QStringLiteral("extra.tar")}) {
        // A good name goes first to show that a single bad one empties the whole list. The missing
        // text is src plus the name exactly as given, even when that name is already a full path.
        f = controlFiles(folder, QStringList{"extra.tar", bad}, kTarnBox);
        EXPECT_EQ(f.missing, src + bad) << bad;
        EXPECT_TRUE(f.files.isEmpty()) << bad;
    }
}

TEST(SinglePage, RowsPerCabinet)
{
    // The rows are bit flags joined with |, and 0 means the page offers no row. "TarnBOX2" still
    // counts as a TarnBOX, but "Jet6 Tesk400" and "KestaPro Jet6" show that containing Jet6 is not
    // enough.
    struct Case {
        QString cabinet;
        int rows;
    } cases[] = {
        {kTarnBox, RowTarnBox | RowTerminal},
        {"TarnBOX2", RowTarnBox | RowTerminal},
        {kTarn162, RowSafeIO | RowFeedback | RowUniIO | RowTerminal},
        {kTarn262, RowSafeIO | RowFeedback | RowUniIO | RowTerminal},
        {kJet6, RowUniIO | RowTerminal},
        {"Jet6 Tesk400", 0},
        {"KestaPro Jet6", 0},
        {"Tesk400", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(builtinRows(c.cabinet), c.rows) << c.cabinet;
}

TEST(SingleDialog, PatternsAndRowCounts)
{
    struct Pattern {
        QString key;
        QString pattern;
        bool xml;
    } patterns[] = {{"ServoJALLXML", "Servo", true}, {"ServoJ3", "Servo", false}, {"TerminalXML", "Terminal", true},
                    {"FeedBack", "FeedBack", false}, {"SafeIOXML", "SafeIO", true}};
    for (const Pattern &p : patterns) {
        // The flag starts at the opposite of the expected value, so the check fails if filePattern
        // leaves it untouched.
        bool xml = !p.xml;
        EXPECT_EQ(filePattern(p.key, &xml), p.pattern) << p.key;
        EXPECT_EQ(xml, p.xml) << p.key;
    }
    // A positive number from the script sets the import rows, 9 giving 6 and 3 giving 3. With 0 or
    // -4 the built-in count stays. The label count takes no script value and ignores the kind:
    // SafeIOXML on Tarn262 has one import row but two labels.
    struct Rows {
        QString key;
        QString cabinet;
        COptional<int> hook;
        int importRows;
        int selectLabels;
    } rows[] = {
        {"SafeIO", kTarn262, {}, 2, 2},
        {"SafeIO", "Tarn263", {}, 2, 2},
        {"SafeIOXML", kTarn262, {}, 1, 2},
        {"SafeIO", kTarn162, {}, 1, 1},
        {"SafeIO", kTarnBox, {}, 1, 1},
        {"SafeIO", "Tesk400", {}, 1, 1},
        {"SafeIO", kJet6, {}, 1, 1},
        {"ServoJ3", kTarn262, {}, 1, 1},
        {"ServoJ3", kTarn262, 9, 6, 1},
        {"ServoJ3", kTarn262, 3, 3, 1},
        {"SafeIO", kTarn262, 0, 2, 2},
        {"SafeIO", kTarn262, -4, 2, 2},
    };
    for (const Rows &r : rows) {
        SCOPED_TRACE(r.key + " on " + r.cabinet);
        EXPECT_EQ(importRows(r.key, r.cabinet, r.hook), r.importRows);
        EXPECT_EQ(selectLabels(r.key, r.cabinet), r.selectLabels);
    }
}

// ---------------------------------------------------------------- pickers
SinglePickers::Want want(const QString &key, const QString &servo1, const QString &controller = QStringLiteral("Halm5"),
                         const QString &family = QStringLiteral("4.5.0"))
{
    // The pattern and the XML flag both come from filePattern, so the picker rows also depend on
    // the key rules checked above. The defaults for controller and family matter little to most
    // rows; the Halm20A terminal XML rows replace them.
    SinglePickers::Want w;
    w.key = key;
    w.pattern = filePattern(key, &w.xml);
    w.servo1 = servo1;
    w.controller = controller;
    w.cabinet = kTarn262;  // read by the Tarn26 picker only
    w.family = family;
    return w;
}

// The pickers share one signature, which lets a single table mix them. An empty first means
// nothing fitted, and second is filled only for the two safety board images.
struct PickCase {
    const char *what;
    std::function<SinglePickers::Picked(const QStringList &, const SinglePickers::Want &)> picker;
    QStringList names;
    SinglePickers::Want want;
    QString first;
    QString second;
};

void runPickCases(const std::vector<PickCase> &cases)
{
    for (const PickCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The two dot entries are put in front as a directory listing would have them. No picker
        // may return them, not even one that takes the first fit.
        const SinglePickers::Picked p = c.picker(QStringList{".", ".."} + c.names, c.want);
        EXPECT_EQ(p.first, c.first);
        EXPECT_EQ(p.second, c.second);
    }
}

TEST(SinglePickers, Tarn262TakesTheLastFit)
{
    using namespace SinglePickers;
    // Later names win among those that fit: V4.1 and V4.2 both suit servo 4.1.0, so V4.2 is taken,
    // while the V6 image after them does not fit. With servo version 0.1 the list V6, V4, V2 gives
    // V4, since V2 is not allowed. An empty servo version picks no servo firmware, but does not
    // stop the UniIO choice.
    runPickCases({
        {"servo firmware V4: the last of two", tarn262, {"Halm_Servo_RX_FOE_V4.1.bin", "Halm_Servo_RX_FOE_V4.2.bin", "Halm_Servo_RX_FOE_V6.bin"},
         want("ServoJ2", "4.1.0"), "Halm_Servo_RX_FOE_V4.2.bin", ""},
        {"servo firmware with S1 0: V4 or V6", tarn262, {"Halm_Servo_FOE_V6.bin", "Halm_Servo_FOE_V4.bin", "Halm_Servo_FOE_V2.bin"},
         want("ServoJ2", "0.1"), "Halm_Servo_FOE_V4.bin", ""},
        {"servo firmware without a servo version", tarn262, {"Halm_Servo_FOE_V4.bin"}, want("ServoJ2", ""), "", ""},
        {"servo firmware S1 6: the Halm RX image the one-key run flashes", tarn262,
         {"Halm_Servo_RX_FOE_v6.2.bin", "Halm_Servo_ST_FOE_V6.bin"}, want("ServoJ2", "6.2.0.1"), "Halm_Servo_RX_FOE_v6.2.bin", ""},
        {"servo firmware S1 7: the Halm RX image", tarn262, {"Halm_Servo_RX_FOE_v7.bin", "Other_Servo_RX_FOE_V7.bin"},
         want("ServoJALL", "7.0"), "Halm_Servo_RX_FOE_v7.bin", ""},
        {"servo XML: any XML image", tarn262, {"Halm_Servo_FOE_V4.bin", "Halm_Servo_XML_V2.bin"}, want("ServoJALLXML", "4.1"),
         "Halm_Servo_XML_V2.bin", ""},
        {"safety board: A and B images", tarn262, {"HalmV2_SCBA_FOE.bin", "HalmV2_SCBB_FOE.bin", "HalmV2_SCB_XML.bin"},
         want("SafeIO", "6.0"), "HalmV2_SCBA_FOE.bin", "HalmV2_SCBB_FOE.bin"},
        {"one name with both chips lands in both", tarn262, {"Halm_SCBA_SCBB_FOE.bin"}, want("SafeIO", "6.0"),
         "Halm_SCBA_SCBB_FOE.bin", "Halm_SCBA_SCBB_FOE.bin"},
        {"safety board XML", tarn262, {"HalmV2_SCBA_FOE.bin", "HalmV2_SCB_XML.bin"}, want("SafeIOXML", "6.0"), "HalmV2_SCB_XML.bin", ""},
        {"Halm20A terminal XML in a newer family", tarn262, {"Halm20_TerminalIO_XML.bin", "Halm_TerminalIO_XML.bin"},
         want("TerminalXML", "6.0", "Halm20A", "4.5.2"), "Halm20_TerminalIO_XML.bin", ""},
        {"Halm20A terminal XML in 4.5.0: any Halm", tarn262, {"Halm20_TerminalIO_XML.bin", "Halm_TerminalIO_XML.bin"},
         want("TerminalXML", "6.0", "Halm20A", "4.5.0"), "Halm_TerminalIO_XML.bin", ""},
        {"4.5.0.1 only extends 4.5.0", tarn262, {"Halm_TerminalIO_XML.bin", "Halm20_TerminalIO_XML.bin"},
         want("TerminalXML", "6.0", "Halm20A", "4.5.0.1"), "Halm20_TerminalIO_XML.bin", ""},
        {"temporary is not newer", tarn262, {"Halm20_TerminalIO_XML.bin", "Halm_TerminalIO_XML.bin"},
         want("TerminalXML", "6.0", "Halm20A", "temporary"), "Halm_TerminalIO_XML.bin", ""},
        {"terminal firmware S1 6: V6 without Halm20", tarn262, {"Halm_TerminalIO_FOE_V6.bin", "Halm20_TerminalIO_FOE_V6.bin", "Halm_TerminalIO_FOE_V4.bin"},
         want("Terminal", "6.2"), "Halm_TerminalIO_FOE_V6.bin", ""},
        {"terminal firmware S1 4: V4", tarn262, {"Halm_TerminalIO_FOE_V6.bin", "Halm_TerminalIO_FOE_V4.bin"}, want("Terminal", "4.2"),
         "Halm_TerminalIO_FOE_V4.bin", ""},
        {"terminal XML S1 6: RX", tarn262, {"Halm_TerminalIO_RX_XML.bin", "Halm_TerminalIO_ST_XML.bin"}, want("TerminalXML", "6.2"),
         "Halm_TerminalIO_RX_XML.bin", ""},
        {"terminal XML S1 4: without RX", tarn262, {"Halm_TerminalIO_RX_XML.bin", "Halm_TerminalIO_ST_XML.bin"},
         want("TerminalXML", "4.2"), "Halm_TerminalIO_ST_XML.bin", ""},
        {"other boards: the name only", tarn262, {"Halm_UniIO_FOE.bin", "Halm_UniIO_XML.bin"}, want("UniIO", ""), "Halm_UniIO_FOE.bin", ""},
    });
}

// A joint's firmware on a Tarn26 cabinet is one the one-key run of the same package stages.
TEST(SinglePickers, Tarn262JointFirmwareIsWhatTheOneKeyRunStages)
{
    // One package holds servo images for both generations, plus a servo XML and a terminal image
    // that must not be taken for joint firmware.
    const QStringList names = {"Halm_Servo_RX_FOE_v6.2.bin", "Halm_Servo_RX_XML_V2.bin", "Halm_Servo_ST_FOE_V4.1.bin",
                               "Halm_TerminalIO_RX_FOE.bin"};
    // Both sides get the same names and the same servo version, so a change to either the picker
    // or the one-key staging rules that makes them disagree fails here.
    for (const char *servo1 : {"4.1.0.0", "6.2.0.1", "7.0.0.0"}) {
        OneKeyRules::StagingFacts staging;
        staging.facts.cabinet = kTarn262;
        staging.facts.controller = QStringLiteral("Halm7A");
        staging.facts.current.servo1 = QString::fromLatin1(servo1);
        staging.currentJ1Label = staging.facts.current.servo1;
        const QStringList staged = OneKeyRules::projectFiles(names, staging, nullptr);
        for (const char *key : {"ServoJ1", "ServoJALL"}) {
            const SinglePickers::Picked picked = SinglePickers::tarn262(names, want(key, staging.facts.current.servo1));
            // An empty pick is checked on its own so that a failure tells "nothing chosen" apart
            // from "chosen, but not staged".
            EXPECT_FALSE(picked.first.isEmpty()) << servo1 << " " << key;
            EXPECT_TRUE(staged.contains(picked.first)) << servo1 << " " << key << ": " << picked.first;
        }
    }
}

TEST(SinglePickers, Tarn162AndTarnBoxTakeTheFirstFit)
{
    using namespace SinglePickers;
    // Here the earliest fit wins, the opposite of Tarn262: "halm_Servo_FOE_V2.bin" is taken before
    // the V2b image, and the Halm prefix is matched in any case. An empty servo version counts as
    // V3 instead of picking nothing. On TarnBOX the servo and terminal images must begin with
    // SVX_, so the Halm files listed first are skipped.
    runPickCases({
        {"V2 servo firmware beginning with Halm", tarn162, {"Old_Servo_FOE_V2.bin", "halm_Servo_FOE_V2.bin", "Halm_Servo_FOE_V2b.bin"},
         want("ServoJALL", "2.1"), "halm_Servo_FOE_V2.bin", ""},
        {"V4 servo firmware", tarn162, {"Halm_Servo_FOE_V3.bin", "Halm_Servo_FOE_V4.bin"}, want("ServoJ3", "4.0"), "Halm_Servo_FOE_V4.bin", ""},
        {"empty servo version: V3", tarn162, {"Halm_Servo_FOE_V2.bin", "Halm_Servo_FOE_V3.bin"}, want("ServoJ3", ""), "Halm_Servo_FOE_V3.bin", ""},
        {"servo version 3: V3", tarn162, {"Halm_Servo_FOE_V3.bin"}, want("ServoJ3", "3.5"), "Halm_Servo_FOE_V3.bin", ""},
        {"no XML image for a firmware key", tarn162, {"Halm_Servo_XML_V3.bin"}, want("ServoJ3", "3.5"), "", ""},
        {"servo XML beginning with Halm", tarn162, {"X_Servo_XML.bin", "Halm_Servo_XML.bin"}, want("ServoJ3XML", "3.5"), "Halm_Servo_XML.bin", ""},
        {"terminal firmware beginning with Halm", tarn162, {"SVX_TerminalIO_FOE.bin", "Halm_TerminalIO_FOE.bin"}, want("Terminal", "3.5"),
         "Halm_TerminalIO_FOE.bin", ""},
        {"feedback: the name only", tarn162, {"X_FeedBack_FOE.bin"}, want("FeedBack", ""), "X_FeedBack_FOE.bin", ""},
        {"TarnBOX terminal XML: svx_ in any case", tarnBox, {"Halm_TerminalIO_XML.bin", "svx_TerminalIO_XML.bin", "SVX_TerminalIO_XML2.bin"},
         want("TerminalXML", "2.0"), "svx_TerminalIO_XML.bin", ""},
        {"TarnBOX servo firmware", tarnBox, {"Halm_Servo_FOE_V2.bin", "SVX_Servo_FOE_V2.bin"}, want("ServoJ1", "2.0"), "SVX_Servo_FOE_V2.bin", ""},
        {"TarnBOX board", tarnBox, {"TarnBOX_IO_XML.bin", "TarnBOX_IO_FOE.bin"}, want("TarnBOX", "2.0"), "TarnBOX_IO_FOE.bin", ""},
    });
}

TEST(SinglePickers, Jet6TakesTheFirstFit)
{
    using namespace SinglePickers;
    // The first digit of the servo version selects the image, 3.1 taking V3 and 2.1 taking V2, and
    // the key decides between firmware and XML. Without a servo version no servo image is chosen,
    // unlike on Tarn162, while universal IO does not need one.
    runPickCases({
        {"V3 servo image", jet6, {"Tesk6_Servo_FOE_V2.bin", "Tesk6_Servo_FOE_V3.bin"}, want("ServoJ1", "3.1"), "Tesk6_Servo_FOE_V3.bin", ""},
        {"V2 servo XML", jet6, {"Tesk6_Servo_FOE_V2.bin", "Tesk6_Servo_XML_V2.bin"}, want("ServoJ1XML", "2.1"), "Tesk6_Servo_XML_V2.bin", ""},
        {"no servo image without a servo version", jet6, {"Tesk6_Servo_FOE_V3.bin"}, want("ServoJ1", ""), "", ""},
        {"universal IO firmware", jet6, {"Tesk6_UniIO_XML.bin", "Tesk6_UniIO_FOE.bin"}, want("UniIO", ""), "Tesk6_UniIO_FOE.bin", ""},
    });
}

} // namespace
