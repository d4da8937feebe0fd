// Project backup as PraxaDesk runs it (SystemFileTools::backup: tar over plink, pscp, clean-up,
// then the tarball checked and zipped with the archive password on a thread of the pool) against
// the same plink and pscp commands run by hand followed by `zip -P`, alternately, three rounds.
// The GUI thread's event loop is watched by a 10 ms timer while PraxaDesk's backup runs. Run from
// a program folder with tool/fileBackup, inside a virtual controller with sshd whose project
// folder holds the project (bench/desk-systools/run.sh).
//   bench_desk_systools HOST_KEY_FINGERPRINT
#include "Define.h"
#include "DeskSettings.h"
#include "HostKeys.h"
#include "PlinkCmd.h"
#include "SystemFileTools.h"
#include "TarGz.h"
#include "ZipDiyManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char kController[] = "127.0.0.1";
const char kTemp[] = "velmofilebackupname.tar.gz";

bool run(const QString &program, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The same steps by hand; seconds, -1 on a failure.
double byHand(const QString &hostKey, const QString &work)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/project"));
    QTemporaryFile password;
    if (!password.open() || password.write(DeskSettings::controllerRootPassword().toUtf8()) < 0 || !password.flush())
        return -1;
    const QStringList login{QStringLiteral("-batch"), QStringLiteral("-pwfile"), password.fileName(), QStringLiteral("-hostkey"), hostKey};
    const QString cd = QStringLiteral("cd /velmo/userdata/project && ");
    const QString app = QCoreApplication::applicationDirPath();
    QElapsedTimer t;
    t.start();
    bool ok = run(PlinkCmd::findPlink(app), QStringList{QStringLiteral("-ssh"), QStringLiteral("-l"), QStringLiteral("root")} + login
                      + QStringList{QLatin1String(kController),
                                    cd + QStringLiteral("rm -rf %1 && tar czvf %1 --exclude=logs -- *").arg(QLatin1String(kTemp))});
    ok = ok && run(PlinkCmd::findPscp(app), QStringList{QStringLiteral("-sftp")} + login
                       + QStringList{QStringLiteral("-r"),
                                     QStringLiteral("root@%1:/velmo/userdata/project/%2").arg(QLatin1String(kController), QLatin1String(kTemp)),
                                     work + QStringLiteral("/project")});
    ok = ok && run(PlinkCmd::findPlink(app), QStringList{QStringLiteral("-ssh"), QStringLiteral("-l"), QStringLiteral("root")} + login
                       + QStringList{QLatin1String(kController), cd + QStringLiteral("rm -rf %1").arg(QLatin1String(kTemp))});
    ok = ok && run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-P"), DeskSettings::archivePassword(),
                                           work + QStringLiteral("/hand.zip"), QStringLiteral("project")},
                   work);
    return ok && QFileInfo(work + QStringLiteral("/hand.zip")).size() > 0 ? t.nsecsElapsed() / 1e9 : -1;
}

struct Ours {
    double seconds = -1;
    qint64 longestStallMs = 0;
};

// PraxaDesk's backup into target; -1 seconds on a failure or a wrong archive.
Ours praxaDesk(QWidget *window, ZipDiyManager *zip, const QString &target)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    SystemFileTools::Context c;
    c.window = window;
    c.zip = zip;
    c.archivePassword = DeskSettings::archivePassword();
    const QString name = QStringLiteral("bench_Backup");
    Ours ours;
    QElapsedTimer clock, sinceTick;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QPointer<Widget2ProgressDialog> dialog;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        ours.longestStallMs = qMax(ours.longestStallMs, sinceTick.restart());
        if (dialog && dialog->findChild<QPushButton *>(QStringLiteral("btnConfirm"))->isVisible())
            loop.quit();
    });
    clock.start();
    sinceTick.start();
    tick.start();
    dialog = SystemFileTools::backup(c, target, name);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    tick.stop();
    const bool ok = dialog->headLabel() == QLatin1String("success");
    dialog->close();

    // The archive opens with the password and holds the whole project without its logs.
    QTemporaryDir out;
    if (!ok || !zip->zipUnCompress(target + QLatin1Char('/') + name + QStringLiteral(".zip"), out.path(), c.archivePassword))
        return ours;
    const TarGz::Listing listing = TarGz::list(out.path() + QStringLiteral("/project/") + name + QStringLiteral(".tar.gz"));
    int drives = 0;
    for (const TarGz::Member &m : listing.members) {
        if (m.name.contains(QLatin1String("/logs")))
            return ours;
        drives += m.name.startsWith(QLatin1String("project/bench/drive_")) ? 1 : 0;
    }
    if (listing.ok && drives == 10)
        ours.seconds = seconds;
    return ours;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_desk_systools HOST_KEY_FINGERPRINT\n");
        return 2;
    }
    const QString hostKey = QString::fromLatin1(argv[1]).trimmed();
    QSsh::HostKeys::setAccepted(hostKey);
    g_strCurrentIP = QLatin1String(kController);
    QWidget window;
    window.resize(1280, 768);
    window.show();
    ZipDiyManager zip;
    QTemporaryDir work;
    std::vector<double> ratios;
    qint64 longestStall = 0;
    for (int round = 1; round <= 3; ++round) {
        const double hand = byHand(hostKey, work.path() + QStringLiteral("/hand"));
        const Ours ours = praxaDesk(&window, &zip, work.path() + QStringLiteral("/ours"));
        if (hand < 0 || ours.seconds < 0) {
            std::printf("round %d: %s failed\n", round, hand < 0 ? "by hand" : "PraxaDesk");
            return 1;
        }
        longestStall = qMax(longestStall, ours.longestStallMs);
        ratios.push_back(ours.seconds / hand);
        std::printf("round %d: PraxaDesk %.2f s (longest event-loop stall %lld ms), by hand %.2f s, ratio %.2f\n", round,
                    ours.seconds, static_cast<long long>(ours.longestStallMs), hand, ratios.back());
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[1];
    const bool fast = median <= 1.3;
    const bool smooth = longestStall < 150;
    std::printf("median ratio %.2f (target at most 1.30): %s\n", median, fast ? "met" : "MISSED");
    std::printf("longest event-loop stall %lld ms (target below 150 ms): %s\n", static_cast<long long>(longestStall),
                smooth ? "met" : "MISSED");
    return fast && smooth ? 0 : 1;
}
