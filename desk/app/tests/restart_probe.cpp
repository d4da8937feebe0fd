// Stands in for the program at its end: with the restart flag set, the shutdown starts a
// detached copy with the same arguments. Usage: restart_probe MARKER [ARGS...]
#include "CLogger.h"
#include "DeskStartup.h"
#include "Define.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QFile marker(QString::fromLocal8Bit(argv[1]));
    const bool second = marker.exists();
    if (!marker.open(QIODevice::Append))
        return 3;
    marker.write((second ? "second:" : "first:") + QCoreApplication::arguments().mid(1).join('|').toUtf8() + "\n");
    marker.close();
    if (second)
        return 0;
    CLogger::getInstance()->startLogServer();
    CLogger::getInstance()->setLogOnFile(true);
    g_bReStartApp = true;
    DeskStartup::afterEventLoop();
    return 0;
}
