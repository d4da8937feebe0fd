/*
 * Prepares a PlinkCmd for the connected controller and shortens its failure text for display.
 */
#include "ControllerRunner.h"

#include "Define.h"
#include "DeskSettings.h"
#include "HostKeys.h"
#include "PlinkCmd.h"

#include <QCoreApplication>

namespace ControllerRunner {

void setUp(PlinkCmd *runner)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    runner->m_strUser = QStringLiteral("root");
    runner->m_strPwd = DeskSettings::controllerRootPassword();
    // The address is read at the time of the call.
    runner->m_strIp = g_strCurrentIP;
    runner->m_strPlink = PlinkCmd::findPlink(appDir);
    runner->m_strPscp = PlinkCmd::findPscp(appDir);
    runner->m_strHostKey = QSsh::HostKeys::accepted();
}

QString failureText(const PlinkCmd *runner)
{
    QString text = runner->lastFailure();
    // With the program in "C:/App", "C:/App/fw/a.bin" becomes "fw/a.bin"; paths elsewhere stay
    // whole.
    text.replace(QCoreApplication::applicationDirPath() + QLatin1Char('/'), QString());
    return text;
}

} // namespace ControllerRunner
