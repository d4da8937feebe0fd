#include "MainWidget2.h"

#include "CLuaApi.h"
#include "LuaConsoleOpener.h"
#include "VelmoProtocol.h"
#include "CommonData.h"
#include "Define.h"
#include "DeskSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

MainWidget2::MainWidget2(QWidget *parent)
    : QWidget(parent)
{
    DefineDetail::announceMainWindow(this, this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    g_strHttpVelmoPrefix = EnvDebugConfig::isDebugEnv() ? g_strHttpVelmoPrefixDebug : g_strHttpVelmoPrefixRealse;
    m_httpProtocol = new VelmoProtocol();
    new LuaConsoleOpener(this);
    readToolParamsToErrorCodes();
    m_zipLogExportPassword = DeskSettings::archivePassword();
    QTimer::singleShot(0, this, &MainWidget2::firstEventLoopTurn);
}

MainWidget2::~MainWidget2() { delete m_httpProtocol; }

VelmoProtocol *MainWidget2::GetVelmoProtocol() { return m_httpProtocol; }

void MainWidget2::readToolParamsToErrorCodes() { CommonData::readToolAlarms(CommonData::toolAlarmsFile()); }

void MainWidget2::slot_closeWindow()
{
    m_upgradeVersion.clear();
    m_upgradeParentVersion.clear();
    CLuaApi::getInstance()->stopLua();
    QCoreApplication::quit();
}

void MainWidget2::closeEvent(QCloseEvent *event)
{
    slot_closeWindow();
    event->accept();
}

void MainWidget2::firstEventLoopTurn()
{
    // Screen check and start-up downloads of the update material start here.
}
