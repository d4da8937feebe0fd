// Servo file names: the script's answers first, the built-in rules by arm name otherwise,
// and the template search on a template tree below the program folder.
#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "Define.h"
#include "ScriptTestSupport.h"
#include "ServoFileNames.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

// Only the name is filled in; the other fields keep their defaults, so the built-in rules are
// tested on the name alone. TearDown passes an empty name to undo it.
void setArm(const QString &name)
{
    VelmoType::ControllerType type;
    type.name = name;
    CommonData::setControllerType(type);
}

QString tableDir() { return getServoParamTemplateDir() + "ServoJointConfig/"; }
QString templateRoot() { return getServoParamTemplateDir() + "paramVersion/"; }

class ServoNames : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The script, the arm and the template tree outlast a test: the first two belong to the
        // process and the tree lies on disk below the program folder.
        host()->stopLua();
        removeScript();
        setArm(QString());
        QDir(templateRoot()).removeRecursively();
    }
};

} // namespace

TEST_F(ServoNames, BuiltInRulesByArmName)
{
    // Table and series are chosen by separate rules, so one does not follow from the other: HalmV2
    // uses the plain Halm table but keeps its own series, and "HalmA-IS V" takes the HalmV table
    // with the series HalmAIS. For an unknown arm the series is empty.
    struct Case {
        const char *arm;
        const char *table; // file below the joint table folder
        const char *series;
    } cases[] = {
        {"Halm", "Halm_prefix.csv", "Halm"},
        {"HalmV", "HalmV_prefix.csv", "HalmV"},
        {"HalmV2", "Halm_prefix.csv", "HalmV2"},
        {"HalmA", "Halm_prefix.csv", "HalmA"},
        {"HalmA-IS", "HalmA-IS_prefix.csv", "HalmAIS"},
        {"HalmA-IS V", "HalmV_prefix.csv", "HalmAIS"},
        {"Sela3", "Sela_prefix.csv", "Sela"},
        {"Orvik Jet6", "Jet6_prefix.csv", "Jet6"},
        {"halm", "", ""}, // the names are case-sensitive
        {"Tesk400", "", ""},
    };
    for (const Case &c : cases) {
        setArm(c.arm);
        DeskTest::MessageCollector log;
        const QString table = getServoJointTableFile();
        // With no matching rule the result is the bare table folder with its slash, not an empty
        // text, so a caller cannot use emptiness to detect an unknown arm.
        EXPECT_EQ(table, tableDir() + c.table) << c.arm;
        EXPECT_TRUE(log.contains("getServoJointTableFile is:" + table)) << c.arm;
        EXPECT_EQ(getServoCSVSerialTypeName(), c.series) << c.arm;
    }
    EXPECT_TRUE(QFileInfo(tableDir()).isDir());
}

TEST_F(ServoNames, TheScriptAnswersFirst)
{
    setArm("HalmV");
    restartWith("function getServoJointTableFile() return 'Custom_prefix.csv' end\n"
                "function getServoUpgradeFolderName() return 'CustomSeries' end\n");
    // The script returns a bare file name and the folder is put in front of it; the series is
    // taken as it stands.
    EXPECT_EQ(getServoJointTableFile(), tableDir() + "Custom_prefix.csv");
    EXPECT_EQ(getServoCSVSerialTypeName(), "CustomSeries");
    // A script without those functions leaves the built-in rules in force.
    restartWith("return {}\n");
    EXPECT_EQ(getServoJointTableFile(), tableDir() + "HalmV_prefix.csv");
    EXPECT_EQ(getServoCSVSerialTypeName(), "HalmV");
}

TEST_F(ServoNames, TemplateSearch)
{
    const QString root = templateRoot() + "ArmT/";
    // A template is found only when the version folder holds exactly one sub-folder and that
    // folder holds nothing but one csv file, whose ending may be in capitals. The searched path
    // shows how far the search got: "S1/" when the folder count is wrong, "S1/kind" when the file
    // is, and the file itself on success.
    struct Case {
        const char *name;
        QStringList files; // below root, made before the search
        const char *version;
        const char *expectedBelowRoot; // empty: no template
        const char *searched;          // what the search path names last, below root
        const char *debugLine;
    } cases[] = {
        {"one folder, one csv", {"S1/kind/t.csv"}, "S1", "S1/kind/t.csv", "S1/kind/t.csv", "getServoTemplateFile is:"},
        {"csv in capitals", {"S1/kind/T.CSV"}, "S1", "S1/kind/T.CSV", "S1/kind/T.CSV", "getServoTemplateFile is:"},
        {"two sub-folders", {"S1/a/t.csv", "S1/b/t.csv"}, "S1", "", "S1/", "getServoTemplateFile folder count invalid:"},
        {"no version folder", {}, "S9", "", "S9/", "getServoTemplateFile folder count invalid:"},
        {"csv and txt", {"S1/kind/t.csv", "S1/kind/n.txt"}, "S1", "", "S1/kind", "getServoTemplateFile file invalid:"},
        {"not a csv", {"S1/kind/t.txt"}, "S1", "", "S1/kind", "getServoTemplateFile file invalid:"},
        {"version leaving the tree", {"S1/kind/t.csv"}, "../ArmT/S1", "", "../ArmT/S1/", "servo version is not a folder name"},
    };
    // The script supplies the folder level between the template root and the version, so it must
    // be running for every case.
    restartWith("function getServoParamTemplateArmTypeFile() return 'ArmT' end\n");
    for (const Case &c : cases) {
        // The cases reuse the version S1, so files left from the one before would change the
        // folder and file counts.
        QDir(templateRoot()).removeRecursively();
        for (const QString &f : c.files)
            DeskTest::writeFile(root + f, "p,v\n");
        DeskTest::MessageCollector log;
        // The marker shows that the search has written its path, also when no template is found.
        QString searched = "untouched";
        const QString found = getServoTemplateFile(c.version, &searched);
        // The dereference looks at the first character, which is the terminating zero for an empty
        // text; the expected result is then an empty path. In the last case "../ArmT/S1" would
        // lead back to an existing folder with one csv, yet it is refused because the version must
        // be a plain folder name.
        EXPECT_EQ(found, *c.expectedBelowRoot ? root + c.expectedBelowRoot : QString()) << c.name;
        EXPECT_EQ(searched, root + c.searched) << c.name;
        EXPECT_TRUE(log.contains(c.debugLine)) << c.name << ": " << log.messages().join('|').toStdString();
    }

    // The short form uses the servo1 version installed on the controller.
    QDir(templateRoot()).removeRecursively();
    DeskTest::writeFile(root + "S7/kind/t.csv", "p,v\n");
    VelmoType::SettingsVersion v;
    v.servo1 = "S7";
    CommonData::setCurrentSettingsVersion(v);
    EXPECT_EQ(getServoTemplateFile(), root + "S7/kind/t.csv");
    // TearDown does not reset the versions, so the test clears them itself.
    CommonData::setCurrentSettingsVersion(VelmoType::SettingsVersion());
}

TEST_F(ServoNames, TemplateNeedsTheScript)
{
    // A complete template is in place, so an empty result can only come from the missing arm
    // folder name.
    DeskTest::writeFile(templateRoot() + "ArmT/S1/kind/t.csv", "p,v\n");
    // The empty entry stands for no running script, the other for a script that answers with a
    // table instead of a text. Both have to end in the same way.
    for (const QByteArray &script : {QByteArray(), QByteArray("function getServoParamTemplateArmTypeFile() return {} end\n")}) {
        if (script.isEmpty())
            host()->stopLua();
        else
            restartWith(script);
        DeskTest::MessageCollector log;
        QString searched = "untouched";
        EXPECT_EQ(getServoTemplateFile("S1", &searched), "");
        // The search gives up before it has a path to name, so the caller's text stays as it was,
        // unlike in the failures of the TemplateSearch test.
        EXPECT_EQ(searched, "untouched");
        EXPECT_TRUE(log.contains("lua: getServoParamTemplateFile function didn't get the right result"));
    }
}
