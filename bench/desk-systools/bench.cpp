// Project backup as PraxaDesk runs it (SystemFileTools::backup: tar over plink, pscp, clean-up,
// then the tarball checked and zipped with the archive password on a thread of the pool) against
// the same plink and pscp commands run by hand followed by `zip -P`; then the recovery of that
// archive as PraxaDesk runs it (SystemFileTools::recover: unpacked with 7-Zip, checked, uploaded
// over SFTP, unpacked on the controller over plink) against the same steps by hand with a plain
// OpenSSH sftp upload; each alternately, three rounds. The GUI thread's event loop is watched by a
// 10 ms timer while PraxaDesk runs. Run from a program folder with tool/fileBackup, inside a
// virtual controller with sshd and the simulated control service whose project folder holds the
// project (bench/desk-systools/run.sh).
//   bench_desk_systools HOST_KEY_FINGERPRINT HOST_KEY_PUB_FILE
#include "CommonData.h"
#include "Define.h"
#include "DeskSettings.h"
#include "FileToolDialogs.h"
#include "HostKeys.h"
#include "PlinkCmd.h"
#include "SystemFileTools.h"
#include "TarGz.h"
#include "VelmoProtocol.h"
#include "ZipDiyManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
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
const char kProject[] = "/velmo/userdata/project";
const char kUpload[] = "velmomaintenanceproject.tar.gz";
// Named as the backup names it for the simulated controller: the recovery takes it for that one.
const char kBackupName[] = "Halm5_Tarn162_2.1.0.7_bench_Backup";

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

// A plain OpenSSH sftp session by hand: the password from an askpass program, the controller's
// host key in a known-hosts file of its own.
class PlainSftp {
public:
    explicit PlainSftp(const QString &hostKeyPub)
    {
        QFile askpass(m_dir.filePath(QStringLiteral("askpass")));
        if (askpass.open(QIODevice::WriteOnly))
            askpass.write("#!/bin/sh\ncat \"$(dirname \"$0\")/password\"\n");
        askpass.close();
        askpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile password(m_dir.filePath(QStringLiteral("password")));
        if (password.open(QIODevice::WriteOnly))
            password.write(DeskSettings::controllerRootPassword().toUtf8() + "\n");
        QFile pub(hostKeyPub), known(m_dir.filePath(QStringLiteral("known_hosts")));
        if (pub.open(QIODevice::ReadOnly) && known.open(QIODevice::WriteOnly))
            known.write(QByteArray(kController) + ' ' + pub.readAll().split(' ').mid(0, 2).join(' ') + '\n');
    }
    // Copies local to the remote path; false on a failure.
    bool put(const QString &local, const QString &remote)
    {
        QFile batch(m_dir.filePath(QStringLiteral("batch")));
        if (!batch.open(QIODevice::WriteOnly))
            return false;
        batch.write(QStringLiteral("put %1 %2\n").arg(local, remote).toUtf8());
        batch.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SSH_ASKPASS"), m_dir.filePath(QStringLiteral("askpass")));
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        // ssh takes the first value of an option: BatchMode=no before the batch file's yes.
        p.start(QStringLiteral("sftp"), {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                                          QStringLiteral("PubkeyAuthentication=no"), QStringLiteral("-o"),
                                          QStringLiteral("UserKnownHostsFile=") + m_dir.filePath(QStringLiteral("known_hosts")),
                                          QStringLiteral("-b"), batch.fileName(), QStringLiteral("root@") + QLatin1String(kController)});
        return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
};

// The recovery's steps by hand: 7-Zip unpacks, a plain sftp upload, tar on the controller over
// plink; seconds, -1 on a failure.
double recoverByHand(const QString &hostKey, PlainSftp &sftp, const QString &archive, const QString &work)
{
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QTemporaryFile password;
    if (!password.open() || password.write(DeskSettings::controllerRootPassword().toUtf8()) < 0 || !password.flush())
        return -1;
    const QString app = QCoreApplication::applicationDirPath();
    QElapsedTimer t;
    t.start();
    bool ok = run(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-p") + DeskSettings::archivePassword(),
                                          QStringLiteral("-o") + work, QStringLiteral("-y"), archive});
    const QStringList tarballs = QDir(work + QStringLiteral("/project")).entryList({QStringLiteral("*.tar.gz")}, QDir::Files);
    ok = ok && tarballs.size() == 1
         && sftp.put(work + QStringLiteral("/project/") + tarballs.first(),
                     QLatin1String(kProject) + QLatin1Char('/') + QLatin1String(kUpload));
    ok = ok && run(PlinkCmd::findPlink(app), {QStringLiteral("-ssh"), QStringLiteral("-batch"), QStringLiteral("-l"), QStringLiteral("root"),
                                              QStringLiteral("-pwfile"), password.fileName(), QStringLiteral("-hostkey"), hostKey,
                                              QLatin1String(kController),
                                              QStringLiteral("cd %1 && tar -xvf %2 && rm -rf %2").arg(QLatin1String(kProject), QLatin1String(kUpload))});
    return ok ? t.nsecsElapsed() / 1e9 : -1;
}

// The project on the controller is whole, and nothing of a recovery is left there.
bool projectWhole()
{
    for (int i = 1; i <= 10; ++i)
        if (QFileInfo(QStringLiteral("%1/project/bench/drive_%2.bin").arg(QLatin1String(kProject)).arg(i)).size() != (10 << 20))
            return false;
    return !QFileInfo::exists(QLatin1String(kProject) + QLatin1Char('/') + QLatin1String(kUpload));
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
    const QString name = QLatin1String(kBackupName);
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

// PraxaDesk's recovery of the archive; -1 seconds on a failure, a project that is not whole or an
// unencrypted copy left in the program folder.
Ours recoverByPraxaDesk(QWidget *window, ZipDiyManager *zip, VelmoProtocol *protocol, const QString &archive)
{
    SystemFileTools::Context c;
    c.window = window;
    c.zip = zip;
    c.protocol = protocol;
    c.archivePassword = DeskSettings::archivePassword();
    Ours ours;
    QElapsedTimer clock, sinceTick;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QPointer<Widget2ProgressDialog> dialog;
    const QList<Widget2ProgressDialog *> earlier = window->findChildren<Widget2ProgressDialog *>();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        ours.longestStallMs = qMax(ours.longestStallMs, sinceTick.restart());
        if (!dialog)
            for (Widget2ProgressDialog *d : window->findChildren<Widget2ProgressDialog *>())
                if (!earlier.contains(d))
                    dialog = d;
        // A recovery refused before it starts shows no progress.
        if ((dialog && dialog->findChild<QPushButton *>(QStringLiteral("btnConfirm"))->isVisible())
            || (!dialog && clock.elapsed() > 10000))
            loop.quit();
    });
    clock.start();
    sinceTick.start();
    tick.start();
    SystemFileTools::recover(c, archive, nullptr);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    tick.stop();
    if (!dialog)
        return ours;
    const bool ok = dialog->headLabel() == QLatin1String("success");
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (ok && projectWhole() && !QFileInfo::exists(SystemFileTools::recoveryToolDir() + QStringLiteral("/project")))
        ours.seconds = seconds;
    return ours;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_desk_systools HOST_KEY_FINGERPRINT HOST_KEY_PUB_FILE\n");
        return 2;
    }
    const QString hostKey = QString::fromLatin1(argv[1]).trimmed();
    QSsh::HostKeys::setAccepted(hostKey);
    g_strCurrentIP = QLatin1String(kController);
    VelmoType::SettingsVersion versions;
    versions.control = QStringLiteral("2.1.0.7");
    CommonData::setCurrentSettingsVersion(versions);
    VelmoType::CabinetType cabinet;
    cabinet.name = QStringLiteral("Tarn162");
    CommonData::setStrPropertiesCabinetType(cabinet);
    QWidget window;
    window.resize(1280, 768);
    window.show();
    ZipDiyManager zip;
    VelmoProtocol protocol;
    PlainSftp sftp(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work;
    std::vector<double> backupRatios, recoveryRatios;
    qint64 longestStall = 0;
    for (int round = 1; round <= 3; ++round) {
        const double hand = byHand(hostKey, work.path() + QStringLiteral("/hand"));
        const Ours ours = praxaDesk(&window, &zip, work.path() + QStringLiteral("/ours"));
        if (hand < 0 || ours.seconds < 0) {
            std::printf("round %d: backup %s failed\n", round, hand < 0 ? "by hand" : "by PraxaDesk");
            return 1;
        }
        longestStall = qMax(longestStall, ours.longestStallMs);
        backupRatios.push_back(ours.seconds / hand);
        std::printf("round %d: backup by PraxaDesk %.2f s (longest event-loop stall %lld ms), by hand %.2f s, ratio %.2f\n",
                    round, ours.seconds, static_cast<long long>(ours.longestStallMs), hand, backupRatios.back());
        std::fflush(stdout);

        const QString archive = work.path() + QStringLiteral("/ours/") + QLatin1String(kBackupName) + QStringLiteral(".zip");
        const double handUp = recoverByHand(hostKey, sftp, archive, work.path() + QStringLiteral("/unpacked"));
        const Ours oursUp = recoverByPraxaDesk(&window, &zip, &protocol, archive);
        if (handUp < 0 || oursUp.seconds < 0) {
            std::printf("round %d: recovery %s failed\n", round, handUp < 0 ? "by hand" : "by PraxaDesk");
            return 1;
        }
        longestStall = qMax(longestStall, oursUp.longestStallMs);
        recoveryRatios.push_back(oursUp.seconds / handUp);
        std::printf("round %d: recovery by PraxaDesk %.2f s (longest event-loop stall %lld ms), by hand with sftp %.2f s, "
                    "ratio %.2f\n",
                    round, oursUp.seconds, static_cast<long long>(oursUp.longestStallMs), handUp, recoveryRatios.back());
        std::fflush(stdout);
    }
    bool met = true;
    for (auto *ratios : {&backupRatios, &recoveryRatios}) {
        std::sort(ratios->begin(), ratios->end());
        const double median = (*ratios)[1];
        met = met && median <= 1.3;
        std::printf("%s: median ratio %.2f (target at most 1.30): %s\n", ratios == &backupRatios ? "backup" : "recovery",
                    median, median <= 1.3 ? "met" : "MISSED");
    }
    const bool smooth = longestStall < 150;
    std::printf("longest event-loop stall %lld ms (target below 150 ms): %s\n", static_cast<long long>(longestStall),
                smooth ? "met" : "MISSED");
    return met && smooth ? 0 : 1;
}
