// The facts the script reads through the host functions, and the client's version id.
#include "CLuaApi.h"
#include "CommonData.h"
#include "Define.h"
#include "ScriptTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

// The hook getVersion returns a single text, so it carries all the facts at once as one JSON
// object, which facts() takes apart again.
const QByteArray kFactsScript =
    "function getVersion()\n"
    "  return VelmoJson.encode({current = VelmoGetCurrentVersionInfo(), upgrade = VelmoGetUpgradeVersionInfo(),\n"
    "    controller = VelmoGetControllerTypeName(), ext = VelmoGetControllerExtName(),\n"
    "    cabinet = VelmoGetCabinetTypeName(), power = VelmoGetCabinetTypePower(),\n"
    "    ip = VelmoGetConnectedIP(), english = VelmoLangIsEnglish()})\n"
    "end\n";

QJsonObject facts()
{
    // Each call starts the script anew, so a test sets CommonData and the globals first and then
    // reads. An answer that is no JSON object parses to an empty object, and the checks by key
    // then fail instead of crashing.
    restartWith(kFactsScript);
    return QJsonDocument::fromJson(host()->getVersion().toUtf8()).object();
}

VelmoType::SettingsVersion versions(const QString &prefix)
{
    VelmoType::SettingsVersion v;
    // The position in this list gives the number, counted from 1: with prefix "c", algs becomes
    // "c1", control "c3", servo7 "c12" and boost "c16". The tests below rely on these numbers, so
    // a field inserted in the middle shifts the expected texts.
    QString *fields[] = {&v.algs, &v.codesys, &v.control, &v.feedback, &v.safeio, &v.servo1, &v.servo2, &v.servo3,
                         &v.servo4, &v.servo5, &v.servo6, &v.servo7, &v.system, &v.terminal, &v.unio, &v.boost};
    int i = 0;
    for (QString *f : fields)
        *f = prefix + QString::number(++i);
    return v;
}

// The keys stand in alphabetical order because QJsonObject::keys() returns them sorted. servo7 is
// left out: it is reported for a seven-axis arm, and the fixture sets six axes.
const QStringList kVersionKeys = {"algs", "boost", "codesys", "control", "feedback", "safeio", "servo1", "servo2",
                                  "servo3", "servo4", "servo5", "servo6", "system", "terminal", "unio"};

class HostFunctions : public ::testing::Test {
protected:
    // Every test starts from a client that has not connected yet.
    void SetUp() override
    {
        // These values are shared by the whole process, so what one test sets would otherwise show
        // up in the next.
        CommonData::setCurrentSettingsVersion({});
        CommonData::setUpgradeSettingsVersion({});
        CommonData::setControllerType({});
        CommonData::setStrPropertiesCabinetType({});
        CommonData::setAxisCount(6);
        g_strCurrentIP.clear();
        g_isEnglish = false;
    }
    void TearDown() override
    {
        host()->stopLua();
        removeScript();
    }
};

} // namespace

TEST_F(HostFunctions, BeforeAnyConnectionEveryFactIsEmpty)
{
    const QJsonObject f = facts();
    EXPECT_EQ(f.value("current").toObject().keys(), kVersionKeys);
    // The default "x" comes back for a missing key or a value that is not a string, so a fact that
    // is absent cannot pass as an empty one.
    for (const QString &key : kVersionKeys)
        EXPECT_EQ(f.value("current").toObject().value(key).toString("x"), "") << key.toStdString();
    for (const char *key : {"controller", "ext", "cabinet", "power", "ip"})
        EXPECT_EQ(f.value(key).toString("x"), "") << key;
    // The default is true for the same reason: only a real false in the answer passes.
    EXPECT_FALSE(f.value("english").toBool(true));
}

TEST_F(HostFunctions, FactsOfTheConnectedController)
{
    CommonData::setCurrentSettingsVersion(versions("c"));
    CommonData::setUpgradeSettingsVersion(versions("u"));
    VelmoType::ControllerType type;
    type.name = "HalmA";
    type.originName = "Halm-A 控制器";
    type.nameExt = "ext";
    CommonData::setControllerType(type);
    CommonData::setStrPropertiesCabinetType({"Tarn26", "2kW"});
    g_strCurrentIP = "192.0.2.7";
    g_isEnglish = true;

    // The same facts are read with both axis counts; only the presence of servo7 may differ, which
    // makes 15 or 16 entries.
    for (int axes : {6, 7}) {
        CommonData::setAxisCount(axes);
        const QJsonObject f = facts();
        const QJsonObject current = f.value("current").toObject();
        const QJsonObject upgrade = f.value("upgrade").toObject();
        EXPECT_EQ(current.size(), axes == 7 ? 16 : 15);
        EXPECT_EQ(current.contains("servo7"), axes == 7);
        EXPECT_EQ(current.value("algs").toString(), "c1");
        EXPECT_EQ(current.value("boost").toString(), "c16");
        EXPECT_EQ(upgrade.value("control").toString(), "u3");
        // With six axes the key is missing, and toString() of a missing value gives the empty
        // text.
        EXPECT_EQ(upgrade.value("servo7").toString(), axes == 7 ? "u12" : "");
        // The script gets originName, not name, which is "HalmA" here.
        EXPECT_EQ(f.value("controller").toString(), "Halm-A 控制器");
        EXPECT_EQ(f.value("ext").toString(), "ext");
        EXPECT_EQ(f.value("cabinet").toString(), "Tarn26");
        EXPECT_EQ(f.value("power").toString(), "2kW");
        EXPECT_EQ(f.value("ip").toString(), "192.0.2.7");
        EXPECT_TRUE(f.value("english").toBool());
    }
}

TEST_F(HostFunctions, AppVersionId)
{
    // math.type tells an integer from a float, so an id of 3581.0 would fail although it compares
    // equal in Lua.
    restartWith("function getVersion() local id, text = VelmoGetAppVersionId() return math.type(id) .. '|' .. id .. '|' .. text end\n");
    struct Case {
        const char *setting; // null: no setting
        const char *expected;
    } cases[] = {
        {"V3.5.8.1-beta", "integer|3581|V3.5.8.1-beta"},
        {"1.2.3.4.5", "integer|1234|1.2.3.4.5"},
        {"12.3", "integer|123|12.3"},
        {"1.10.0.3", "integer|2003|1.10.0.3"},
        {" v2.0.1.0 ", "integer|2010|v2.0.1.0"},
        {"2..3", "integer|250|2..3"},
        {"1.x.2", "integer|250|1.x.2"},
        {"1.-2.3", "integer|250|1.-2.3"},
        {"0.0.0.0", "integer|250|0.0.0.0"},
        {"99999999999.1", "integer|250|99999999999.1"},
        {"", "integer|250|"},
        {nullptr, "integer|250|"},
    };
    for (const Case &c : cases) {
        {
            QSettings ini("config/config.ini", QSettings::IniFormat);
            if (c.setting)
                ini.setValue("Version/softVersion", QString::fromLatin1(c.setting));
            else
                ini.remove("Version/softVersion");
            // The value has to be in the file before the hook reads it, hence the sync and the
            // inner block that ends the QSettings object first.
            ini.sync();
        }
        EXPECT_EQ(host()->getVersion(), c.expected) << (c.setting ? c.setting : "(none)");
    }
}
