// The main window as the rest of the program relies on it: registry, environment prefix,
// alarm table at construction, and closing that ends the event loop.
#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "Define.h"
#include "MainWidget2.h"
#include "VelmoProtocol.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = QDir::currentPath();
        ASSERT_TRUE(m_work.isValid());
        QDir::setCurrent(m_work.path());
        DefineDetail::resetMainWindowRegistry();
    }
    void TearDown() override
    {
        QDir::setCurrent(m_oldCwd);
        g_strHttpVelmoPrefix = g_strHttpVelmoPrefixRealse;
    }

    QTemporaryDir m_work;
    QString m_oldCwd;
};

} // namespace

TEST_F(MainWindowTest, RegistryFindsAndKeepsTheFirstWindow)
{
    EXPECT_EQ(PublicgGetMainWindow(), nullptr);
    QWidget other;
    other.show();
    EXPECT_EQ(PublicgGetMainWindow(), nullptr);

    MainWidget2 first;
    // Not registered yet: found among the top-level widgets and registered.
    EXPECT_EQ(PublicgGetMainWindow(), &first);
    MainWidget2 second;
    PublicSetMainWindow(&second);
    EXPECT_EQ(PublicgGetMainWindow(), &first);
    EXPECT_TRUE(first.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_NE(first.GetVelmoProtocol(), nullptr);
    EXPECT_EQ(first.GetVelmoProtocol(), first.GetVelmoProtocol());
    EXPECT_EQ(first.GetVelmoProtocol()->parent(), nullptr);
}

TEST_F(MainWindowTest, RegistryForgetsADestroyedWindow)
{
    {
        MainWidget2 gone;
        PublicSetMainWindow(&gone);
        EXPECT_EQ(PublicgGetMainWindow(), &gone);
    }
    EXPECT_EQ(PublicgGetMainWindow(), nullptr);
    MainWidget2 next;
    PublicSetMainWindow(&next);
    EXPECT_EQ(PublicgGetMainWindow(), &next);
}

TEST_F(MainWindowTest, ConstructionAppliesEnvironmentAndAlarms)
{
    const QString alarms = CommonData::toolAlarmsFile();
    DeskTest::writeFile(alarms, R"([{"id": 28680, "en": {"description": "E", "solution": "S"}}])");
    DeskTest::writeFile("config/config.ini", "[CFG]\nenv=debug\n");
    {
        MainWidget2 w;
        EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixDebug);
    }
    // the debug environment reads the debug folder's alarm file
    EXPECT_FALSE(CommonData::getErrorCodes().contains(28680));
    QFile::remove(alarms);

    DeskTest::writeFile("config/config.ini", "[CFG]\nenv=release\n");
    DeskTest::writeFile(CommonData::toolAlarmsFile(), R"([{"id": 28681, "en": {"description": "E", "solution": "S"}}])");
    MainWidget2 w;
    EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixRealse);
    EXPECT_EQ(CommonData::getErrorCodes().value(28681).enDescription, QStringLiteral("E"));
    QFile::remove(CommonData::toolAlarmsFile());
}

TEST_F(MainWindowTest, CloseEndsTheEventLoopOnly)
{
    QApplication::setQuitOnLastWindowClosed(false);
    MainWidget2 w;
    w.show();
    QWidget dialog;
    dialog.show();
    // Hiding the window or closing another window does not end the loop; the window's own
    // close does.
    QTimer::singleShot(0, [&]() {
        dialog.close();
        w.hide();
        QTimer::singleShot(20, &w, &MainWidget2::close);
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(MainWindowTest, CloseStopsTheScriptHost)
{
    const QString script = getUpdateFirmwareLuaFile();
    DeskTest::writeFile(script, "function getVersion() return '1' end\n");
    CLuaApi::getInstance()->startLua();
    ASSERT_TRUE(CLuaApi::getInstance()->isLuaRun());
    {
        MainWidget2 w;
        w.slot_closeWindow();
    }
    EXPECT_FALSE(CLuaApi::getInstance()->isLuaRun());
    QFile::remove(script);
}
