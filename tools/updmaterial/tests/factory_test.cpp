// The modelled robot's factory default recovery as PraxaDesk runs it at the click on Restore:
// the update script of the update material, in PraxaDesk's script host, hands the cloud's file
// to the robot's control service, which restores the user project's configuration on the
// controller; every failure names its reason, in the language PraxaDesk shows.
#include "CLuaApi.h"
#include "CommonData.h"
#include "Define.h"
#include "DeskTestSupport.h"
#include "ScriptTestSupport.h"
#include "vc_testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The file whose content both tests compare. Its folder is also the one the read-only case mounts
// over itself.
const QString kProperties = QStringLiteral("/velmo/userdata/user_project/properties/default.json");
const QString kSafeLimit = QStringLiteral("/velmo/userdata/user_project/settings/function/safeLimit.json");

// A JSON object of a file, compact.
std::string object(const QByteArray &json)
{
    // Parsing and writing again drops white space, and QJsonObject keeps its keys sorted, so two
    // files with the same members give the same text. Invalid JSON gives "{}".
    return QJsonDocument(QJsonDocument::fromJson(json).object()).toJson(QJsonDocument::Compact).toStdString();
}
// A missing member also becomes "{}", so two absent values would compare equal.
std::string object(const QJsonValue &value) { return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString(); }

// Joins flag and message into one text, so a failed comparison prints both. A success without a
// message is "true, ".
std::string shown(const QPair<bool, QString> &answer)
{
    return (answer.first ? "true, " : "false, ") + answer.second.toStdString();
}

// The cloud's factory default file of a control version of the robot.
QByteArray served(const char *family)
{
    return DeskTest::readFile(QStringLiteral(MATERIAL "/server/PraxaSuiteRelease/") + QLatin1String(family) +
                              QStringLiteral("/backdefault.json"));
}

class FactoryDefaults : public ::testing::Test {
protected:
    // Also called by hand from the failure test, so it has to set everything a case may have
    // changed, the address and the language included.
    void SetUp() override
    {
        g_strCurrentIP = QStringLiteral("127.0.0.1");
        g_isEnglish = true;
        VelmoType::SettingsVersion versions;
        versions.control = QStringLiteral("3.5.6.0");
        CommonData::setCurrentSettingsVersion(versions);
        ScriptTest::restartWith(DeskTest::readFile(QStringLiteral(MATERIAL "/server/PraxaSuiteRelease/updatefirmware.lua")));
        ASSERT_TRUE(CLuaApi::getInstance()->isLuaRun());
        file = getFactoryRecoveryFile();
    }
    // Takes away the read-only mount of the failure test. Where nothing is mounted umount fails,
    // and its message is dropped.
    void TearDown() override { vc::shell("umount /velmo/userdata/user_project/properties 2>/dev/null"); }

    std::string restore() { return shown(CLuaApi::getInstance()->execRecoveryFactory(file)); }

    QString file;
};

TEST_F(FactoryDefaults, RestoresTheUserProjectFromTheCloudsFile)
{
    const QByteArray defaults = served("3.5.6");
    ASSERT_FALSE(defaults.isEmpty());
    DeskTest::writeFile(file, defaults);
    // What the user changed goes.
    DeskTest::writeFile(kProperties, R"({"arm": "Halm5", "axis": 6, "speedRatio": 80, "payload": {"mass": 3.5}})");
    // Both files are given values that differ from the cloud's, so a restore that leaves either
    // one alone fails the comparisons below.
    DeskTest::writeFile(kSafeLimit, R"({"joints": [], "tcpSpeed": 1000})");
    ScriptTest::Output output;
    EXPECT_EQ(restore(), "true, ");
    const QJsonObject cloud = QJsonDocument::fromJson(defaults).object();
    EXPECT_EQ(object(DeskTest::readFile(kProperties)), object(cloud.value("properties")));
    EXPECT_EQ(object(DeskTest::readFile(kSafeLimit)), object(cloud.value("safeLimit")));
    // A fixed value beside the comparisons: the user's 80 has to become 30, which two empty
    // objects could not show.
    EXPECT_EQ(QJsonDocument::fromJson(DeskTest::readFile(kProperties)).object().value("speedRatio").toInt(), 30);
    EXPECT_TRUE(output.text().contains(QStringLiteral("factory defaults 3.5.6 restored on 127.0.0.1"))) << output.text().toStdString();
}

TEST_F(FactoryDefaults, EveryFailureNamesItsReason)
{
    const QByteArray ours = served("3.5.6");
    // The pattern spans two lines, so it changes the arm that stands directly before "properties"
    // and no other mention of it. replace works in place, hence the copy of ours.
    const QByteArray otherArm = QByteArray(ours).replace("\"arm\": \"Halm5\",\n\"properties\"", "\"arm\": \"Halm12A\",\n\"properties\"");
    // replace leaves the text as it is when the pattern is not found; the case would then send a
    // matching file.
    ASSERT_NE(otherArm, ours);
    const QString failed = QStringLiteral("Factory defaults could not be restored: ");
    // One failure: the file PraxaDesk holds, a step that breaks the surroundings, and the reason
    // expected after the common prefix.
    struct Case {
        const char *what;
        QByteArray file;  // empty: none
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"no file", QByteArray(), [] {}, "there is no factory default file: download it first"},
        {"not JSON", "<html>404</html>", [] {}, "the factory default file is no valid JSON: download it again"},
        {"another version", served("3.5.8"), [] {},
         "the controller reports: the factory defaults are for control version 3.5.8, this controller runs 3.5.6.0"},
        {"another arm", otherArm, [] {}, "the controller reports: the factory defaults are for the arm Halm12A, this controller's arm is Halm5"},
        {"read-only project", ours,
         [] {
             // The folder is first mounted onto itself, because only a mount point can be
             // remounted read-only by itself. The rest of the project stays writable.
             vc::shell("mount --bind /velmo/userdata/user_project/properties /velmo/userdata/user_project/properties"
                       " && mount -o remount,bind,ro /velmo/userdata/user_project/properties");
         },
         "the controller reports: cannot write /velmo/userdata/user_project/properties/default.json: Read-only file system"},
        {"no answer", ours, [] { g_strCurrentIP = QStringLiteral("127.0.0.2"); }, "the controller did not answer (Connection refused)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture has already run SetUp once for the whole test; each case needs its own,
        // since the one before may have changed the address.
        SetUp();
        // The previous case's file would otherwise still be there for the case that needs none.
        QFile::remove(file);
        if (!c.file.isEmpty())
            DeskTest::writeFile(file, c.file);
        // Read before the restore, to show below that a refused or failed restore leaves the
        // properties as they were.
        const QByteArray before = DeskTest::readFile(kProperties);
        c.make();
        ScriptTest::Output output;
        EXPECT_EQ(restore(), shown({false, failed + c.reason}));
        EXPECT_TRUE(output.text().contains(c.reason)) << output.text().toStdString();
        EXPECT_EQ(DeskTest::readFile(kProperties), before);
        // Unmounts before the next case, which would otherwise meet the read-only folder too.
        TearDown();
    }

    // In Chinese as PraxaDesk shows it then.
    SetUp();
    // Switched after the script host has started, so the message has to follow the language at the
    // time of the call.
    g_isEnglish = false;
    QFile::remove(file);
    EXPECT_EQ(restore(), shown({false, QStringLiteral("恢复出厂默认标准失败：没有云端配置文件，请先下载云端配置")}));
}

}  // namespace
