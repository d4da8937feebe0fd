// Shared records, global values, the facts store with its alarm table, paths and the
// environment switch.
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "Define.h"
#include "DeskSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace DeskTest;

namespace {

// Runs a test body with another working directory.
class CurrentDirGuard {
public:
    explicit CurrentDirGuard(const QString &dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDirGuard() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

TEST(JsonRecords, WriteIndentedInKeyOrder)
{
    ControllerSnData sn;
    EXPECT_EQ(sn.toJsonString(), QStringLiteral("{\n    \"ControllCabinetSNCode\": \"\"\n}\n"));

    FaultCheckData check;
    check.operationType = QStringLiteral("check");
    check.control = QStringLiteral("4.5.0");
    EXPECT_EQ(check.toJsonString(),
              QStringLiteral("{\n    \"control\": \"4.5.0\",\n    \"operationType\": \"check\"\n}\n"));

    FaultCheckResult res;
    res.result = QStringLiteral("ok");
    res.missingFiles = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    FaultCheckResult back;
    back.fromJson(res.toJsonString());
    EXPECT_EQ(back.result, res.result);
    EXPECT_EQ(back.missingFiles, res.missingFiles);
}

TEST(JsonRecords, ReadingOverwritesEveryMember)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"{\"SNcode\": \"V3-77\"}", "V3-77"},
        {"{\"SNcode\": 1234}", ""}, // numbers are not converted
        {"not json", ""},
        {"[\"SNcode\"]", ""},
        {"{}", ""},
    };
    for (const Case &c : cases) {
        V3ControllerSnData sn;
        sn.SNcode = QStringLiteral("before");
        sn.fromJson(QString::fromUtf8(c.text));
        EXPECT_EQ(sn.SNcode, QString::fromUtf8(c.expected)) << c.text;
    }

    RobotArmSnData arm;
    arm.fromJson(QStringLiteral("{\"RobotArmSNCode\": \"机械臂-01\"}"));
    EXPECT_EQ(arm.RobotArmSNCode, QStringLiteral("机械臂-01"));
    EXPECT_EQ(arm.toJsonObject().value("RobotArmSNCode").toString(), arm.RobotArmSNCode);
}

TEST(JsonRecords, FaultCheckResultAppendsFileList)
{
    const QJsonObject obj{{"result", "missing"}, {"missingFiles", QJsonArray{"a.so", 7, "b.cfg"}}};
    FaultCheckResult r;
    r.fromJson(obj);
    EXPECT_EQ(r.result, QStringLiteral("missing"));
    EXPECT_EQ(r.missingFiles, (QStringList{"a.so", "", "b.cfg"}));
    r.fromJson(obj);
    EXPECT_EQ(r.missingFiles.size(), 6);

    FaultCheckResult noList;
    noList.fromJson(QJsonObject{{"missingFiles", "not an array"}});
    EXPECT_TRUE(noList.missingFiles.isEmpty());
}

TEST(Records, StartValues)
{
    VelmoType::StructHalmSingleFwAndXml single;
    EXPECT_EQ(single.seqId, -1);
    EXPECT_TRUE(single.allUpdateFile.isEmpty());

    EXPECT_TRUE(g_strCurrentIP.isEmpty());
    EXPECT_FALSE(g_isEnglish);
    EXPECT_TRUE(g_isRestartServer);
    EXPECT_FALSE(g_bReStartApp);
    EXPECT_EQ(g_strPropertiesCabinetTypeTarn26X, QStringLiteral("Tarn26"));
    EXPECT_EQ(g_strPropertiesCabinetTypeOrvikJet6, QStringLiteral("Orvik Jet6"));
    EXPECT_TRUE(g_strHttpVelmoPrefixRealse.endsWith("/PraxaSuiteRelease"));
    EXPECT_TRUE(g_strHttpVelmoPrefixDebug.endsWith("/PraxaSuiteDebug"));
    EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixRealse);
}

TEST(Records, VersionDumpQuotesValues)
{
    MessageCollector log;
    VelmoType::SettingsVersion v;
    v.control = QStringLiteral("4.5.0.1");
    v.toString();
    ASSERT_EQ(log.messages().size(), 1);
    const QString line = log.messages().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral(" algs \"\"\n codesys \"\"\n control \"4.5.0.1\""))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("\n boost \"\""))) << line.toStdString();
}

TEST(CommonDataStore, AxisCountAndStatuses)
{
    for (auto c : {std::pair<int, int>{7, 7}, {6, 6}, {8, 6}, {0, 6}, {-7, 6}}) {
        CommonData::setAxisCount(c.first);
        EXPECT_EQ(CommonData::getAxisCount(), c.second) << c.first;
    }
    CommonData::setServoJ7XMLStatus(AllUpgradeStatus_XMLFAIILED);
    CommonData::setMainControlStatus(AllUpgradeStatus_SUCCESS);
    EXPECT_EQ(CommonData::getServoJ7XMLStatus(), -2);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 0);
    EXPECT_EQ(CommonData::getMainControlStatus(), 2);
    CommonData::resetAllUpgradeStatus();
    EXPECT_EQ(CommonData::getServoJ7XMLStatus(), 0);
    EXPECT_EQ(CommonData::getMainControlStatus(), 0);

    VelmoType::ControllerType type;
    type.name = QStringLiteral("Halm A");
    CommonData::setControllerType(type);
    CommonData::setAxisCount(7);
    // A disconnect only sets the axis count back.
    CommonData::setAxisCount(6);
    EXPECT_EQ(CommonData::getControllerType().name, QStringLiteral("Halm A"));
}

TEST(CommonDataStore, RandomFromMilliseconds)
{
    for (auto c : {std::pair<int, int>{5, 5000}, {42, 4200}, {999, 9990}, {0, 0}, {9, 9000}, {10, 1000}, {100, 1000}}) {
        EXPECT_EQ(CommonData::randomFromMilliseconds(c.first), c.second) << c.first;
    }
    const int r = CommonData::getRandom();
    EXPECT_TRUE(r == 0 || (r >= 1000 && r <= 9990)) << r;
}

TEST(CommonDataStore, AlarmTableFromFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("tool_alarms.json");
    auto load = [&](const QByteArray &content) {
        writeFile(file, content);
        CommonData::readToolAlarms(file);
        return CommonData::getErrorCodes();
    };

    auto table = load(R"([
        {"id": 28673, "en": {"description": "Disk full", "solution": "Free space"},
                      "zh_CN": {"description": "磁盘满", "solution": "清理磁盘"}},
        {"id": 28674, "en": {"description": "first", "solution": "s1"}},
        {"id": 28674, "en": {"description": "second", "solution": "s2"}},
        {"id": "28675", "en": {"description": "text id", "solution": ""}},
        {"id": 2.5, "en": {"description": "fraction", "solution": ""}},
        {"id": 28676, "en": {"description": 5}, "zh_CN": "wrong"},
        "not an object"
    ])");
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table.value(28673).zhSolution, QStringLiteral("清理磁盘"));
    EXPECT_EQ(table.value(28673).enDescription, QStringLiteral("Disk full"));
    EXPECT_EQ(table.value(28674).enDescription, QStringLiteral("second"));
    EXPECT_TRUE(table.value(28674).zhDescription.isEmpty());
    // the text id, the fraction and the non-object all land under code 0; the last one wins
    EXPECT_TRUE(table.contains(0));
    EXPECT_TRUE(table.value(0).enDescription.isEmpty());
    EXPECT_TRUE(table.value(28676).enDescription.isEmpty());
    EXPECT_EQ(table.value(12345).errorCode, 0); // absent code: default record

    // Empty file, invalid JSON and a missing file leave the table unchanged.
    EXPECT_EQ(load(QByteArray()).size(), 4);
    EXPECT_EQ(load("{\"id\": ").size(), 4);
    {
        MessageCollector log;
        CommonData::readToolAlarms(dir.filePath("missing.json"));
        EXPECT_TRUE(log.contains("File open failed!"));
        EXPECT_EQ(CommonData::getErrorCodes().size(), 4);
    }
    // An empty array empties it; an object counts as an empty array.
    EXPECT_EQ(load("[]").size(), 0);
    load("[{\"id\": 1}]");
    EXPECT_EQ(load("{\"id\": 2}").size(), 0);
}

TEST(Paths, FollowTheEnvironment)
{
    QTemporaryDir work;
    CurrentDirGuard cwd(work.path());
    const QString app = QCoreApplication::applicationDirPath();

    // No config file: release.
    EXPECT_FALSE(EnvDebugConfig::isDebugEnv());
    EXPECT_EQ(getUpdateConfigJsonFile(), app + "/config/releasetmp/updateconfig.json");
    EXPECT_TRUE(QFileInfo(app + "/config/releasetmp").isDir());

    EXPECT_TRUE(EnvDebugConfig::change2Debug());
    EXPECT_TRUE(EnvDebugConfig::isDebugEnv());
    EXPECT_TRUE(QFile::exists(work.filePath("config/config.ini"))); // the working directory's file
    EXPECT_EQ(getUpdateFirmwareLuaFile(), app + "/config/debugtmp/updatefirmware.lua");
    EXPECT_EQ(getStartServerZipFileDir(), app + "/tool/debugtmp/");
    EXPECT_EQ(getStartServerZipFile(), app + "/tool/debugtmp/startServer.zip");
    EXPECT_EQ(CommonData::toolAlarmsFile(), app + "/tool/debugtmp/startServer/tool_alarms.json");

    // The current prefix follows the environment only when the main window is built; the
    // servo template and controller script addresses always use the release prefix.
    const QString saved = g_strHttpVelmoPrefix;
    g_strHttpVelmoPrefix = g_strHttpVelmoPrefixDebug;
    EXPECT_EQ(getUpdateConfigJsonFileUrl(), g_strHttpVelmoPrefixDebug + "/updateconfig.json");
    EXPECT_EQ(getServoTemplateJointFileUrl(), g_strHttpVelmoPrefixRealse + "/ServoTemplateJointConfig.zip");
    EXPECT_EQ(getControllerScriptFileUrl(), g_strHttpVelmoPrefixRealse + "/ControllerScriptFile.zip");
    g_strHttpVelmoPrefix = saved;

    QSettings ini("config/config.ini", QSettings::IniFormat);
    ini.setValue("CFG/env", "Debug"); // case counts
    ini.sync();
    EXPECT_FALSE(EnvDebugConfig::isDebugEnv());
    EXPECT_TRUE(EnvDebugConfig::change2Release());
    EXPECT_FALSE(EnvDebugConfig::isDebugEnv());
    EXPECT_EQ(QSettings("config/config.ini", QSettings::IniFormat).value("CFG/env").toString(), "release");

    EXPECT_EQ(getServoTemplateJointFileZIP(), app + "/upgradeFiles/servoParamTemplate/ServoTemplateJointConfig.zip");
    EXPECT_EQ(getControllerScriptFileZIP(), app + "/tool/robotfile/ControllerScriptFile.zip");
    EXPECT_EQ(getFactoryRecoveryFile(), app + "/tool/tmpfiles/tmpfactoryrecovery.json");
    EXPECT_TRUE(QFileInfo(app + "/tool/tmpfiles").isDir());
}

TEST(Paths, AnEnvironmentThatCannotBeWrittenIsSaid)
{
    QTemporaryDir work;
    CurrentDirGuard cwd(work.path());
    DeskTest::writeFile(work.filePath("config"), "a file where the folder belongs");
    EXPECT_FALSE(EnvDebugConfig::change2Debug());
    EXPECT_FALSE(EnvDebugConfig::isDebugEnv());
}

TEST(Paths, PasswordSettingsKeepDefaults)
{
    QTemporaryDir work;
    CurrentDirGuard cwd(work.path());
    EXPECT_EQ(DeskSettings::controllerRootPassword(), QStringLiteral("kelpa"));
    EXPECT_EQ(DeskSettings::archivePassword(), QStringLiteral("quill586"));
    QSettings ini("config/config.ini", QSettings::IniFormat);
    ini.setValue("Security/archivePassword", "other");
    ini.sync();
    EXPECT_EQ(DeskSettings::archivePassword(), QStringLiteral("other"));
}

TEST(Paths, UpdateServerSetting)
{
    QTemporaryDir work;
    CurrentDirGuard cwd(work.path());
    const char *const byDefault = PRAXA_UPDATE_SERVER;
    EXPECT_EQ(DeskSettings::updateServer(), QString::fromLatin1(byDefault));
    struct Case {
        const char *value, *server;
    } cases[] = {
        {"http://10.1.2.3:8080", "http://10.1.2.3:8080"},
        {" https://updates.example.com// ", "https://updates.example.com"},
        // Not an address of a server: the default.
        {"ftp://10.1.2.3", byDefault},
        {"http://10.1.2.3/PraxaSuiteRelease", byDefault},
        {"http://user:secret@10.1.2.3", byDefault},
        {"10.1.2.3", byDefault},
        {"", byDefault},
    };
    for (const Case &c : cases) {
        QSettings ini("config/config.ini", QSettings::IniFormat);
        ini.setValue("Network/updateServer", QString::fromLatin1(c.value));
        ini.sync();
        EXPECT_EQ(DeskSettings::updateServer(), QString::fromLatin1(c.server)) << c.value;
    }
}

TEST(Paths, PackagePrefixMatcher)
{
    struct Case {
        const char *name;
        bool valid;
        int index;
        int length;
    } cases[] = {
        {"Halm_update_4.5.1.tar.gz", true, 0, 12},
        {"pkg-Halm_x86_64_update_6.1.zip", true, 4, 19},
        {"Halm_x86_64_update_1_Halm_update_2", true, 21, 12}, // the first prefix wins
        {"halm_update_4.5", false, -1, 0},
        {"", false, -1, 0},
    };
    for (const Case &c : cases) {
        const HalmUpdateInfo info = getMatchHalmUpdateInfo(QString::fromLatin1(c.name));
        EXPECT_EQ(info.valid, c.valid) << c.name;
        EXPECT_EQ(info.index, c.index) << c.name;
        EXPECT_EQ(info.length, c.length) << c.name;
    }
}

TEST(Sleep, WaitsWhileTimersFire)
{
    PublicSleep(0);
    bool fired = false;
    QTimer::singleShot(50, [&fired]() { fired = true; });
    QElapsedTimer t;
    t.start();
    PublicSleep(250);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 15000); // it ends; a loaded machine may be slow to come back
    EXPECT_TRUE(fired);

    // A wait started inside a wait returns first.
    qint64 innerDone = -1;
    QTimer::singleShot(10, [&]() {
        PublicSleep(50);
        innerDone = t.elapsed();
    });
    t.restart();
    PublicSleep(150);
    const qint64 outerDone = t.elapsed();
    EXPECT_GE(innerDone, 50);
    EXPECT_GE(outerDone, 150);
    EXPECT_LE(innerDone, outerDone);
}
