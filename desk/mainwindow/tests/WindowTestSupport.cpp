/*
 * Gives each main window test a fresh start within one shared process. SetUp resets the globals
 * and writes a config, the test adds its own files, and build() then creates and shows the window.
 * TearDown destroys the window and resets the globals again, so nothing set by one test reaches
 * the next.
 */
#include "WindowTestSupport.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "Define.h"
#include "ManualIpWidget.h"
#include "MessageWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace WindowTest {

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    // A readiness wait: on a machine three times oversubscribed and under the sanitizers a step of
    // a few seconds can take ten times as long, so no wait gives up before a minute.
    timeoutMs = std::max(timeoutMs, 60000);
    QElapsedTimer t;
    t.start();
    // Sleeps until an event comes, or the tick: a faster poll starves other sessions of a busy
    // machine.
    QTimer tick;
    // Without the tick, WaitForMoreEvents could block for good when no event comes, and neither
    // cond nor the time limit would be looked at again.
    tick.start(10);
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void writeConfig(const QStringList &extraLines)
{
    QStringList lines;
    // filter() matches part of a line, so a caller's own probe line drops the default together
    // with its [Network] header, which the caller must then supply. Extra lines without a header
    // fall under the section written last.
    if (extraLines.filter(QStringLiteral("internetProbeUrl=")).isEmpty())
        lines << QStringLiteral("[Network]") << QStringLiteral("internetProbeUrl=http://127.0.0.1:9/");
    if (!extraLines.contains(QStringLiteral("[language]")))
        lines << QStringLiteral("[language]") << QStringLiteral("style=0");
    lines += extraLines;
    QFile::remove(QStringLiteral("config/config.ini"));
    DeskTest::writeFile(QStringLiteral("config/config.ini"), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

void writeScript(const QByteArray &lua) { DeskTest::writeFile(getUpdateFirmwareLuaFile(), lua); }

void removeScript() { QFile::remove(getUpdateFirmwareLuaFile()); }

void resetProcessState()
{
    DefineDetail::resetMainWindowRegistry();
    ManualIpWidget::resetSavedRows();
    CLuaApi::getInstance()->stopLua();
    removeScript();
    g_strCurrentIP.clear();
    g_isRestartServer = true;
    g_isEnglish = false;
    CommonData::setAxisCount(6);
    CommonData::setCurrentSettingsVersion({});
    CommonData::setStrPropertiesCabinetType({});
    CommonData::setControllerType({});
    CommonData::setStructProtocolVersion({});
    CommonData::setSettingsProductInfoHardwareInfo({});
}

QStringList shownMessages(QWidget *w)
{
    QStringList texts;
    for (MessageWidget *box : w->findChildren<MessageWidget *>()) {
        // A closed box can still be a child until its deletion runs, so hidden ones are passed
        // over.
        if (!box->isVisible())
            continue;
        if (QLabel *l = box->findChild<QLabel *>(QStringLiteral("labelMessage")))
            texts.append(l->text());
    }
    return texts;
}

void closeMessages(QWidget *w)
{
    for (MessageWidget *box : w->findChildren<MessageWidget *>())
        box->close();
    // Carries out pending deleteLater() calls now, since processEvents() may leave them waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace WindowTest

void MainWindowFixture::SetUp()
{
    WindowTest::resetProcessState();
    WindowTest::writeConfig();
}

void MainWindowFixture::build()
{
    window = std::make_unique<MainWidget2>();
    PublicSetMainWindow(window.get());
    window->show();
}

void MainWindowFixture::TearDown()
{
    // The window goes before the reset, so its destructor still finds the globals and registry it
    // ran with.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WindowTest::resetProcessState();
}
