/*
 * Runs the program from process setup to exit. qMain prepares scaling, logging and the main
 * window, then blocks in the event loop; afterEventLoop stops the logger and may start a new copy.
 * Termination signals join the same path: the handler writes one byte to a socket pair, and a
 * notifier in the event loop reads it and closes the window.
 */
#include "DeskStartup.h"

#include "BoxLog.h"
#include "CLogger.h"
#include "Define.h"
#include "DownloadTool.h"
#include "MainWidget2.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QtGui/private/qhighdpiscaling_p.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// Logs under the fixed names main.cpp and qMain. With nospace, blanks between values must be part
// of the text.
#define STARTUP_LOG() QMessageLogger("main.cpp", __LINE__, "qMain").debug().noquote().nospace()

namespace {

// The notifier reads end 0 and the signal handler writes to end 1.
int s_termPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions. write() is one; Qt's are not, so the
// real work waits for the event loop.
void onTerminate(int)
{
    const char byte = 1;
    const ssize_t ignored = write(s_termPipe[1], &byte, 1);
    (void)ignored;
}

// SIGTERM and SIGINT close the main window as its close button does, so that the log is
// written out and the program ends normally.
void closeOnTerminate(QObject *context)
{
    // On failure no handler is installed, and the signals keep their default effect.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_termPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_termPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier]() {
        char byte;
        const ssize_t ignored = read(s_termPipe[0], &byte, 1);
        (void)ignored;
        // Only the first signal closes the window; later bytes stay unread.
        notifier->setEnabled(false);
        if (MainWidget2 *window = PublicgGetMainWindow())
            window->slot_closeWindow();
        else
            QCoreApplication::quit();
    });
    // Installed last, when the socket pair and its notifier already exist.
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

double DeskStartup::scaleFactorForDpi(double logicalDpi)
{
    // For example, 72 dpi gives 0.75 and 120 dpi gives 1.25.
    return static_cast<double>(static_cast<float>(logicalDpi) / 96.0f);
}

void DeskStartup::afterEventLoop()
{
    CLogger::getInstance()->stopLogServer();
    // Drops the program path from the arguments, since startDetached takes it separately.
    if (g_bReStartApp)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

int qMain(int argc, char **argv)
{
    DownloadTool::settleProcessMemory();
    // Qt requires this attribute to be set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setApplicationVersion(QStringLiteral("5.12.11"));
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VELMO Maintenance tool"));
    closeOnTerminate(&app);

    QScreen *screen = QGuiApplication::primaryScreen();
    const double logicalDpi = screen ? screen->logicalDotsPerInch() : 96.0;
    const double factor = DeskStartup::scaleFactorForDpi(logicalDpi);
    if (screen && factor < 1.0) {
        QHighDpiScaling::setScreenFactor(screen, factor);
        QHighDpiScaling::setGlobalFactor(factor);
    }
    // Closing the last window does not end the event loop; something has to call quit.
    QApplication::setQuitOnLastWindowClosed(false);

    CLogger *logger = CLogger::getInstance();
    logger->startLogServer();
    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei UI"));
    QApplication::setFont(font);
    logger->setLogOnFile(true);

    STARTUP_LOG() << "app build version:" << __DATE__ << "  " << __TIME__;
    STARTUP_LOG() << "logicalDotsPerInch=" << logicalDpi << ",devicePixelRatio=" << (screen ? screen->devicePixelRatio() : 1.0)
                  << ",dpi=" << factor;
    STARTUP_LOG() << "app started..";
    BoxLog::install(&app);

    MainWidget2 window;
    window.setWindowTitle(QCoreApplication::applicationName());
    // Done before show(), so that BoxLog's event filter can already find the main window.
    PublicSetMainWindow(&window);
    window.show();

    QFile qss(QStringLiteral(":/qss/myqss/mainwidget.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        QByteArray bytes = qss.readAll();
        // The style sheet ends at the first NUL byte, if there is one.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        app.setStyleSheet(QString::fromUtf8(bytes));
    }

    QApplication::exec();
    DeskStartup::afterEventLoop();
    return 0;
}
