// The tools that move files, against a whole virtual controller reached as in the field: its
// sshd (plink, pscp and SFTP as root), the real PraxaServer started by the window, the simulated
// control service. The controller's project folder holds projects with awkward names, "logs"
// folders at several depths and dot files. Backup, recovery, controller log export and tool-log
// export are driven through their dialogs; their archives are opened with 7-Zip.
#include "CLogger.h"
#include "CommonData.h"
#include "Define.h"
#include "ConnectTestSupport.h"
#include "DlgMsgBox.h"
#include "FileChooser.h"
#include "FolderChoice.h"
#include "FileToolDialogs.h"
#include "WidgetSystemLogExport.h"
#include "HostKeys.h"
#include "SystemFileTools.h"
#include "SystemToolTestSupport.h"
#include "TarGz.h"
#include "Upgrade2Widget.h"
#include "Widget2ProgressDialog.h"
#include "ZipDiyManager.h"
#include "vc_testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace SystemToolTest;

namespace {

const char kProject[] = "/velmo/userdata/project";
const std::string kRootPassword = "kelpa";
const std::string kArchivePassword = "quill586";

// Scans every process's command line while it lives; remembers the ones holding a secret.
class CommandLineWatch {
public:
    explicit CommandLineWatch(std::vector<std::string> secrets)
        : m_secrets(std::move(secrets))
        , m_thread([this] { scan(); })
    {
    }
    ~CommandLineWatch() { stop(); }
    std::vector<std::string> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_hits;
    }
    int scans() const { return m_scans; }

private:
    void scan()
    {
        while (!m_stop) {
            QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString dir = it.next();
                bool numeric = false;
                QFileInfo(dir).fileName().toInt(&numeric);
                if (!numeric)
                    continue;
                // A process may end while it is read: QFile gives what it got, never throws.
                QFile cmdline(dir + QStringLiteral("/cmdline"));
                if (!cmdline.open(QIODevice::ReadOnly))
                    continue;
                const std::string line = cmdline.readAll().toStdString();
                for (const std::string &secret : m_secrets)
                    if (line.find(secret) != std::string::npos)
                        m_hits.push_back(line);
            }
            ++m_scans;
            // A copy lives for a whole SSH login: every 10 ms sees it, and a faster scan
            // starves the controller's sessions on a busy machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::vector<std::string> m_secrets;
    std::vector<std::string> m_hits;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_scans{0};
    std::thread m_thread;
};

class Transfer : public ConnectFixture {
protected:
    void SetUp() override
    {
        ConnectFixture::SetUp();
        ASSERT_TRUE(target.isValid());
        const vc::RunResult tree = vc::shell(std::string("set -e; umount ") + kProject + " 2>/dev/null || true; cd " + kProject +
                                             "; find . -mindepth 1 -maxdepth 1 ! -name properties -exec rm -rf {} +;"
                                             " mkdir -p logs project/demo/logs 'project/my cell' 'project/R&D' config/a/logs;"
                                             " echo main > project/demo/main.lua; echo run > project/demo/logs/run.log;"
                                             " echo cell > 'project/my cell/prog.lua'; echo rd > 'project/R&D/x.lua';"
                                             " echo top > logs/controller.log; echo deep > config/a/logs/deep.log;"
                                             " echo cfg > config/a/params.json; echo hidden > .hidden.cfg;"
                                             " mkdir .cache; echo c > .cache/c; echo note > 'odd $name %x.txt'; echo opt > ./--remove-files");
        ASSERT_EQ(tree.status, 0) << tree.output;
        for (const char *folder : {"tool/fileBackup", "tool/logExport"})
            QDir().mkpath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(folder));
        ASSERT_TRUE(buildAndConnect()) << messages().join(QLatin1Char('|')).toStdString();
        WindowTest::closeMessages(window.get());
        // The offscreen screen is small: its notice is not part of these flows.
        for (DlgMsgBox *box : window->findChildren<DlgMsgBox *>())
            box->close();
    }
    void TearDown() override
    {
        restartSshd();
        vc::shell(std::string("umount ") + kProject + " 2>/dev/null");
        ConnectFixture::TearDown();
    }

    // sshd as the component started it (the same host key), listening again.
    static void restartSshd()
    {
        const vc::RunResult r = vc::shell(
            "source \"$VC_HOME/lib/common.sh\"; vc_listening 22 && exit 0; vc_wait_until 10000 vc_exited sshd;"
            " vc_spawn sshd /usr/sbin/sshd -D -e -f \"$VC_SCRATCH/sshd/sshd_config\" && vc_wait_until 10000 vc_listening 22");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // The controller is gone for SSH: sshd and every session it started are killed.
    static void killSshd()
    {
        const vc::RunResult r = vc::shell(
            "pid=$(cat \"$VC_SCRATCH/proc/sshd/pid\"); tree() { for c in $(pgrep -P \"$1\"); do tree \"$c\"; echo \"$c\"; done; };"
            " victims=$(tree \"$pid\"); kill -KILL $victims $pid 2>/dev/null; true");
        ASSERT_EQ(r.status, 0) << r.output;
    }

    void showPage(const char *navigation) { emit w<QToolButton>(navigation)->clicked(true); }

    // Waits for the run's progress dialog to show its result; closes it and returns its key.
    QString runResult(int timeoutMs = 120000)
    {
        Widget2ProgressDialog *dialog = nullptr;
        const bool ended = waitFor(
            [&] {
                dialog = shown<Widget2ProgressDialog>(window.get());
                return dialog && part(dialog, "btnConfirm")->isVisible();
            },
            timeoutMs);
        if (!ended)
            return dialog ? QStringLiteral("<running>") : QStringLiteral("<no progress dialog>");
        const QString key = dialog->headLabel();
        lastProgressLine = text(dialog, "labelProgress");
        lastCause = part(dialog, "labelCause")->isVisible() ? dialog->cause() : QString();
        click(dialog, "btnConfirm");
        return key;
    }

    // Starts a backup into folder through the backup page; its name.
    QString startBackup(const QString &folder)
    {
        showPage("btnBackup");
        if (!click(window.get(), "btnFileBackup"))
            return QString();
        auto *dialog = shown<FileBackupWidget>(window.get());
        if (!dialog)
            return QString();
        FolderChoice::setNext(folder);
        click(dialog, "btnBakupSelectDir");
        const QString name = text(dialog, "lineBackupFileName");
        click(dialog, "btnStartBackup");
        return name;
    }

    // Opens the log export's dialog from the system-tool page and asks for "my cell" into folder;
    // the dialog, or null when it did not come.
    WidgetSystemLogExport *startLogExport(const QString &folder)
    {
        showPage("btnSystemTool");
        if (!click(window.get(), "btnSystemLogExport"))
            return nullptr;
        WidgetSystemLogExport *dialog = nullptr;
        if (!waitFor([&] { return (dialog = shown<WidgetSystemLogExport>(window.get())) != nullptr; }, 20000))
            return nullptr;
        part<QComboBox>(dialog, "comboBox")->setCurrentText(QStringLiteral("my cell"));
        FolderChoice::setNext(folder);
        click(dialog, "btnSelectExportDir");
        click(dialog, "btnConfirm");
        return dialog;
    }

    // Chooses the archive in the recovery dialog and confirms the prompt.
    Widget2FileRecoveryTip *startRecovery(const QString &archive)
    {
        showPage("btnBackup");
        if (!click(window.get(), "btnFileRecovery"))
            return nullptr;
        auto *dialog = shown<FileRecoveryWidget>(window.get());
        if (!dialog)
            return nullptr;
        FileChooser::answerNext(archive);
        click(dialog, "btnFileRevoverySelectDir");
        click(dialog, "btnFileRecoveryStart");
        auto *prompt = shown<Widget2FileRecoveryTip>(window.get());
        if (prompt)
            click(prompt, "btnRecoveryConfirmStart");
        return prompt;
    }

    // The controller's project folder: every path below it with its content (folders "/").
    static std::map<std::string, std::string> controllerTree()
    {
        std::map<std::string, std::string> tree;
        QDirIterator it(QLatin1String(kProject), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::string rel = path.mid(int(strlen(kProject)) + 1).toStdString();
            tree[rel] = it.fileInfo().isDir() ? std::string("/") : vc::readFile(path.toStdString());
        }
        return tree;
    }

    // The entries of a backup or log archive, unpacked with 7-Zip and the archive password.
    QStringList unpack(const QString &archive, const QString &into)
    {
        ZipDiyManager zip;
        if (!zip.zipUnCompress(archive, into, QString::fromStdString(kArchivePassword)))
            return {QStringLiteral("<not unpacked>")};
        QStringList entries;
        QDirIterator it(into, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(into).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }
    static QStringList members(const QString &tarball)
    {
        const TarGz::Listing l = TarGz::list(tarball);
        if (!l.ok)
            return {QStringLiteral("<unreadable: ") + l.error + QLatin1Char('>')};
        QStringList names;
        for (const TarGz::Member &m : l.members)
            names << m.name;
        return names;
    }
    QStringList targetFiles() const
    {
        return QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // The unencrypted copies a run makes in the program folder; none is left after a run.
    static QStringList stagingLeft()
    {
        QStringList left;
        for (const QString &dir : {SystemFileTools::backupToolDir() + QStringLiteral("/backup"),
                                   SystemFileTools::recoveryToolDir() + QStringLiteral("/project"),
                                   SystemFileTools::logExportToolDir() + QStringLiteral("/cache")})
            if (QFileInfo::exists(dir))
                left << dir;
        return left;
    }

    QTemporaryDir target;
    QString lastProgressLine;
    QString lastCause; // the cause line of a failed run, empty when hidden
};

// The cause line reads what; the log names the failed step with the same cause.
void expectCause(const QString &cause, const char *what, const DeskTest::MessageCollector &log)
{
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8(what)).match(cause).hasMatch()) << cause.toStdString() << " !~ " << what;
    bool logged = false;
    for (const QString &line : log.messages())
        logged = logged || (line.contains(QLatin1String("failed: ")) && !cause.isEmpty() && line.contains(cause));
    EXPECT_TRUE(logged) << "no log line names " << cause.toStdString();
}

TEST_F(Transfer, BackupArchiveHoldsTheProjectWithoutLogsOrDotNames)
{
    DeskTest::MessageCollector log;
    CommandLineWatch watch({kRootPassword, kArchivePassword});
    const QString name = startBackup(target.path());
    EXPECT_EQ(name, QStringLiteral("CC2024000117_Halm5_Tarn162_2.1.0.7_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                        + QStringLiteral("_Backup"));
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("文件备份 完成"));
    EXPECT_EQ(lastCause, QString());
    EXPECT_GT(watch.scans(), 0);
    const std::vector<std::string> hits = watch.stop();
    EXPECT_TRUE(hits.empty()) << hits.front();
    for (const QString &message : log.messages())
        for (const std::string &secret : {kRootPassword, kArchivePassword})
            EXPECT_FALSE(message.contains(QString::fromStdString(secret))) << message;

    // Only the archive, under its name, nothing left on the controller, no copy in the program folder.
    EXPECT_EQ(targetFiles(), QStringList{name + QStringLiteral(".zip")});
    EXPECT_EQ(stagingLeft(), QStringList());
    EXPECT_FALSE(vc::fileExists(std::string(kProject) + "/velmofilebackupname.tar.gz"));
    QTemporaryDir out;
    const QString tarball = QStringLiteral("project/") + name + QStringLiteral(".tar.gz");
    EXPECT_EQ(unpack(target.path() + QLatin1Char('/') + name + QStringLiteral(".zip"), out.path()),
              (QStringList{QStringLiteral("project"), tarball}));
    const QStringList inside = members(out.path() + QLatin1Char('/') + tarball);
    for (const char *expected : {"project/demo/main.lua", "project/my cell/prog.lua", "project/R&D/x.lua", "config/a/params.json",
                                 "properties/controllerType.json", "odd $name %x.txt", "--remove-files"})
        EXPECT_TRUE(inside.contains(QString::fromUtf8(expected))) << expected << " in " << inside.join(QLatin1Char('|'));
    // A file named like an option of tar was packed as a file, and the controller kept its files.
    EXPECT_EQ(vc::readFile(std::string(kProject) + "/project/demo/main.lua"), "main\n");
    for (const QString &member : inside) {
        EXPECT_FALSE(member.split(QLatin1Char('/')).contains(QStringLiteral("logs"))) << member;
        EXPECT_FALSE(member.startsWith(QLatin1Char('.'))) << member;
    }
    // A wrong password opens nothing.
    ZipDiyManager zip;
    QTemporaryDir wrong;
    EXPECT_FALSE(zip.zipUnCompress(target.path() + QLatin1Char('/') + name + QStringLiteral(".zip"), wrong.path(),
                                   QStringLiteral("not-the-password")));
}

// A second backup of the day into the same folder asks first. Keeping the archive writes nothing;
// replacing it leaves it as it was until a complete new archive takes its place.
TEST_F(Transfer, SecondBackupAsksBeforeReplacingTheArchive)
{
    const QString name = startBackup(target.path());
    ASSERT_EQ(runResult(), QStringLiteral("success"));
    const QString archive = target.path() + QLatin1Char('/') + name + QStringLiteral(".zip");
    const QByteArray first = DeskTest::readFile(archive);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(vc::shell(std::string("echo second > ") + kProject + "/project/demo/main.lua").status, 0);
    // The question over the backup dialog; false when none came.
    const auto answer = [this](const char *button) {
        auto *dialog = shown<FileBackupWidget>(window.get());
        auto *question = dialog ? shown<DlgMsgBox>(dialog) : nullptr;
        if (!question || !text(question, "labelInfo").remove(QLatin1Char('\n')).contains(target.path()))
            return false;
        return click(question, button);
    };

    // Kept: the dialog stays for another folder, nothing ran.
    DeskTest::MessageCollector log;
    EXPECT_EQ(startBackup(target.path()), name);
    ASSERT_TRUE(answer("btnNo"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *dialog = shown<FileBackupWidget>(window.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shown<Widget2ProgressDialog>(window.get()), nullptr);
    click(dialog, "btnClose");
    for (const QString &line : log.messages())
        EXPECT_FALSE(line.contains(QLatin1String("tool step"))) << line.toStdString();
    EXPECT_EQ(DeskTest::readFile(archive), first);

    // Replaced by a run that fails: the archive is the first one still.
    WindowTest::writeConfig({QStringLiteral("[Security]"), QStringLiteral("controllerRootPassword=wrong")});
    startBackup(target.path());
    ASSERT_TRUE(answer("btnYes"));
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    EXPECT_EQ(targetFiles(), QStringList{name + QStringLiteral(".zip")});
    EXPECT_EQ(DeskTest::readFile(archive), first);

    // Replaced by a complete one.
    WindowTest::writeConfig();
    startBackup(target.path());
    ASSERT_TRUE(answer("btnYes"));
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(targetFiles(), QStringList{name + QStringLiteral(".zip")});
    QTemporaryDir out;
    const QString tarball = QStringLiteral("project/") + name + QStringLiteral(".tar.gz");
    ASSERT_EQ(unpack(archive, out.path()), (QStringList{QStringLiteral("project"), tarball}));
    QTemporaryDir members;
    ASSERT_EQ(vc::run({"tar", "xzf", (out.path() + QLatin1Char('/') + tarball).toStdString(), "-C", members.path().toStdString()})
                  .status,
              0);
    EXPECT_EQ(DeskTest::readFile(members.path() + QStringLiteral("/project/demo/main.lua")), QByteArray("second\n"));
}

// Every way the controller or the PC can let a backup down ends with "fail", no archive and no copy
// in the program folder; the controller's temporary file is gone wherever the controller still
// answers, and at the next connection where it did not.
TEST_F(Transfer, FailedBackupsLeaveNoArchive)
{
    const std::string temp = std::string(kProject) + "/velmofilebackupname.tar.gz";
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> duringRun; // called once the controller's tar has started
        bool controllerAnswers;
        const char *cause; // what the cause line below the result matches
    };
    const Case cases[] = {
        {"wrong root password",
         [] { WindowTest::writeConfig({QStringLiteral("[Security]"), QStringLiteral("controllerRootPassword=wrong")}); },
         nullptr, false, "^控制器打包工程失败：plink: .*password"},
        {"changed host key", [] { newHostKey(); }, nullptr, false, "^控制器打包工程失败：plink: .*[Hh]ost key"},
        {"sshd stopped", [] { killSshd(); }, nullptr, false, "^控制器打包工程失败：plink: .*Connection refused"},
        {"full disk",
         [] {
             // A small file system holding a file the packed project does not fit beside.
             ASSERT_EQ(vc::shell(std::string("set -e; mount -t tmpfs -o size=1m tmpfs ") + kProject + "; cd " + kProject +
                                 "; mkdir -p project/big; head -c 700000 /dev/urandom > project/big/blob")
                           .status,
                       0);
         },
         nullptr, true, "^控制器打包工程失败：plink: (.*No space left on device|tar: velmofilebackupname.tar.gz: Wrote only)"},
        {"sshd killed mid-run",
         [] { ASSERT_EQ(vc::shell(std::string("head -c 40000000 /dev/urandom > ") + kProject + "/project/demo/blob").status, 0); },
         [] { killSshd(); }, false, "^(控制器打包工程失败：plink|从控制器取回文件失败：\\S*velmofilebackupname\\.tar\\.gz): \\S"},
        {"no tool folder", [] { QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/tool/fileBackup")).removeRecursively(); },
         nullptr, true, "^程序的工具文件夹不存在：/.*/tool/fileBackup$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeskTest::MessageCollector log;
        c.arrange();
        startBackup(target.path());
        if (c.duringRun) {
            ASSERT_TRUE(waitFor([&] { return vc::fileExists(temp); }, 60000)) << "tar did not start";
            c.duringRun();
        }
        EXPECT_EQ(runResult(), QStringLiteral("fail"));
        EXPECT_EQ(lastProgressLine, QStringLiteral("文件备份 失败"));
        expectCause(lastCause, c.cause, log);
        EXPECT_TRUE(targetFiles().isEmpty()) << targetFiles().join(QLatin1Char('|'));
        EXPECT_EQ(stagingLeft(), QStringList());
        if (c.controllerAnswers) {
            EXPECT_FALSE(vc::fileExists(temp));
        }
        // Back to a healthy controller for the next case.
        WindowTest::writeConfig();
        restartSshd();
        if (c.duringRun) {
            // The cut left the packed project on the controller: the next connection removes it,
            // with what a cut log export or recovery would have left, and nothing else.
            // (The key an earlier case gave sshd counts as accepted by the user.)
            EXPECT_TRUE(vc::fileExists(temp));
            const std::vector<std::string> others{std::string(kProject) + "/velmologexportname.tar.gz",
                                                  std::string(kProject) + "/velmomaintenanceproject.tar.gz"};
            for (const std::string &f : others)
                vc::writeFile(f, "cut");
            vc::writeFile(std::string(kProject) + "/velmo.tar.gz", "the user's");
            QSsh::HostKeys::record(CommonData::getSettingsProductInfoHardwareInfo().ControllCabinetSNCode, hostKeyFingerprint());
            clickConnect();
            ASSERT_EQ(connectState(), -1);
            searchOnce();
            clickConnect();
            ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
            EXPECT_TRUE(waitFor([&] { return !vc::fileExists(temp) && !vc::fileExists(others[0]) && !vc::fileExists(others[1]); },
                                20000))
                << "still on the controller";
            EXPECT_EQ(vc::readFile(std::string(kProject) + "/velmo.tar.gz"), "the user's");
            vc::shell(std::string("rm -f ") + kProject + "/velmo.tar.gz");
        }
        QSsh::HostKeys::setAccepted(hostKeyFingerprint());
        vc::shell(std::string("umount ") + kProject + " 2>/dev/null; rm -f " + temp + " " + kProject + "/project/demo/blob");
        QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/tool/fileBackup"));
    }

    // An unwritable target: the controller's work is undone, nothing is written.
    const QString locked = target.path() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // root writes anywhere: a read-only bind of the folder is what a user without rights sees.
    ASSERT_EQ(vc::shell("mount --bind '" + locked.toStdString() + "' '" + locked.toStdString() + "' && mount -o remount,bind,ro '" +
                        locked.toStdString() + "'")
                  .status,
              0);
    DeskTest::MessageCollector log;
    startBackup(locked);
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    expectCause(lastCause, "^无法在文件夹 .*/locked 中写入：\\S", log);
    // A folder that does not exist: the same, with the system's reason.
    startBackup(target.path() + QStringLiteral("/gone"));
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    expectCause(lastCause, "^无法在文件夹 .*/gone 中写入：\\S", log);
    EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(vc::fileExists(temp));
    vc::shell("umount '" + locked.toStdString() + "'");
}

TEST_F(Transfer, RecoveryRestoresTheBackedUpTree)
{
    const QString name = startBackup(target.path());
    ASSERT_EQ(runResult(), QStringLiteral("success"));
    const QString archive = target.path() + QLatin1Char('/') + name + QStringLiteral(".zip");
    std::map<std::string, std::string> before = controllerTree();

    // The controller loses a project and a change; a file of its own stays.
    ASSERT_EQ(vc::shell(std::string("set -e; cd ") + kProject +
                        "; rm -rf project/demo 'project/my cell'; echo changed > config/a/params.json; echo new > added.txt")
                  .status,
              0);
    startRecovery(archive);
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("文件恢复 完成"));
    std::map<std::string, std::string> after = controllerTree();
    EXPECT_EQ(after["added.txt"], "new\n");
    after.erase("added.txt");
    // The logs of the removed project were never backed up.
    before.erase("project/demo/logs");
    before.erase("project/demo/logs/run.log");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(vc::fileExists(std::string(kProject) + "/velmomaintenanceproject.tar.gz"));
    EXPECT_EQ(stagingLeft(), QStringList());
    EXPECT_EQ(lastCause, QString());

    // The controller gone for SSH: the upload says so and why.
    DeskTest::MessageCollector log;
    killSshd();
    startRecovery(archive);
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("文件恢复 失败"));
    expectCause(lastCause, "^上传工程到控制器失败：.*(refused|[Cc]onnect)", log);
    EXPECT_EQ(stagingLeft(), QStringList());
}

// Archives that do not belong to this controller, do not open or carry a member leaving the
// project folder: nothing reaches the controller.
TEST_F(Transfer, RecoveryRefusesForeignAndHostileArchives)
{
    const QString name = startBackup(target.path());
    ASSERT_EQ(runResult(), QStringLiteral("success"));
    const QString archive = target.path() + QLatin1Char('/') + name + QStringLiteral(".zip");
    const std::map<std::string, std::string> before = controllerTree();
    const QString control = CommonData::getCurrentSettingsVersion().control;

    // Another control version in the path: the prompt says so, nothing is unpacked or sent.
    QTemporaryDir other;
    const QString foreign = other.path() + QLatin1Char('/') + QString(name).replace(control, QStringLiteral("9.9.9.9")) + QStringLiteral(".zip");
    ASSERT_TRUE(QFile::copy(archive, foreign));
    Widget2FileRecoveryTip *prompt = startRecovery(foreign);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(text(prompt, "labelRecoveryFail"), QStringLiteral("控制器版本不相同，恢复失败"));
    EXPECT_TRUE(part(prompt, "widgetFail")->isVisible());
    EXPECT_EQ(shown<Widget2ProgressDialog>(window.get()), nullptr);
    click(prompt, "btnRecoveryFailConfirm");

    // A tarball whose member climbs out of the folder, packed like a backup.
    const QString stage = other.path() + QStringLiteral("/stage");
    QDir().mkpath(stage + QStringLiteral("/project"));
    ASSERT_EQ(vc::shell("set -e; mkdir -p '" + stage.toStdString() + "/w/in'; cd '" + stage.toStdString() +
                        "/w/in'; echo evil > ../x; tar czPf '" + stage.toStdString() + "/project/" + name.toStdString() +
                        ".tar.gz' ../x")
                  .status,
              0);
    ZipDiyManager zip;
    const QString hostile = other.path() + QStringLiteral("/hostile/") + name + QStringLiteral(".zip");
    QDir().mkpath(other.path() + QStringLiteral("/hostile"));
    ASSERT_TRUE(zip.zipDiyCompress(stage + QStringLiteral("/project"), hostile, QString::fromStdString(kArchivePassword)));
    // The same archive under another password, and a file that is no ZIP at all.
    const QString wrongPassword = other.path() + QStringLiteral("/pw/") + name + QStringLiteral(".zip");
    QDir().mkpath(other.path() + QStringLiteral("/pw"));
    ASSERT_TRUE(zip.zipDiyCompress(stage + QStringLiteral("/project"), wrongPassword, QStringLiteral("other")));
    const QString notZip = other.path() + QStringLiteral("/nz/") + name + QStringLiteral(".zip");
    QDir().mkpath(other.path() + QStringLiteral("/nz"));
    DeskTest::writeFile(notZip, "PK? not really");

    // An archive whose own name cannot reach the controller and whose tarball names nothing of it.
    QDir().mkpath(stage + QStringLiteral("/other"));
    ASSERT_TRUE(QFile::copy(stage + QStringLiteral("/project/") + name + QStringLiteral(".tar.gz"),
                            stage + QStringLiteral("/other/other.tar.gz")));
    QDir(stage + QStringLiteral("/project")).removeRecursively();
    ASSERT_TRUE(QDir(stage).rename(QStringLiteral("other"), QStringLiteral("project")));
    const QString dollar = other.path() + QStringLiteral("/dollar/") + name + QStringLiteral("$%.zip");
    QDir().mkpath(other.path() + QStringLiteral("/dollar"));
    ASSERT_TRUE(zip.zipDiyCompress(stage + QStringLiteral("/project"), dollar, QString::fromStdString(kArchivePassword)));

    struct {
        QString archive;
        bool unpackMessage;
        const char *cause;
    } cases[] = {{hostile, false, "^备份中的工程无法使用：.*x 位于工程文件夹之外$"},
                 {wrongPassword, true, "^备份无法解压：.*Wrong password"},
                 {notZip, true, "^备份无法解压：.*[Oo]pen.*archive"},
                 {dollar, false, "^控制器地址或名称不可用：.*\\$%"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        DeskTest::MessageCollector log;
        startRecovery(c.archive);
        EXPECT_EQ(runResult(), QStringLiteral("fail"));
        expectCause(lastCause, c.cause, log);
        QStringList shownTexts = WindowTest::shownMessages(window.get());
        shownTexts.replaceInStrings(QStringLiteral("\n"), QString());
        WindowTest::closeMessages(window.get());
        if (c.unpackMessage)
            EXPECT_EQ(shownTexts, QStringList{QStringLiteral("解压失败，请尝试手动解压以下压缩包：") + c.archive});
        else
            EXPECT_TRUE(shownTexts.isEmpty()) << shownTexts.join(QLatin1Char('|'));
        EXPECT_EQ(controllerTree(), before);
        EXPECT_FALSE(vc::fileExists("/velmo/userdata/x"));
        EXPECT_EQ(stagingLeft(), QStringList());
    }

    // A controller that does not tell its type gives nothing to compare with.
    sim.fault(R"({"path": "/properties/controllerType", "status": 500})");
    prompt = startRecovery(archive);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(text(prompt, "labelRecoveryFail"), QStringLiteral("机器本体不相同，恢复失败"));
    click(prompt, "btnRecoveryFailConfirm");
    sim.clearFaults();
    EXPECT_EQ(controllerTree(), before);
}

TEST_F(Transfer, LogExportListsProjectsOverSftpAndPacksTheirLogs)
{
    showPage("btnSystemTool");
    ASSERT_TRUE(click(window.get(), "btnSystemLogExport"));
    WidgetSystemLogExport *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = shown<WidgetSystemLogExport>(window.get())) != nullptr; }, 20000));
    QStringList offered = dialog->projectList();
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("demo"), QStringLiteral("my cell")}));
    part<QComboBox>(dialog, "comboBox")->setCurrentText(QStringLiteral("my cell"));
    FolderChoice::setNext(target.path());
    click(dialog, "btnSelectExportDir");
    click(dialog, "btnConfirm");
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("日志导出 完成"));
    EXPECT_FALSE(vc::fileExists(std::string(kProject) + "/velmologexportname.tar.gz"));
    EXPECT_EQ(stagingLeft(), QStringList());

    // The archive's layout for each kind of cabinet.
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    struct {
        const char *cabinet;
        QStringList lines;
    } kinds[] = {
        {"Tarn162", {"大型控制柜:", "控制器版本: 2.1.0.7", "系统版本:4.1.15", "馈能板:1.0.3", "安全IO:1.2.0", "通用IO:1.3.1", "伺服:5.1.0", "末端IO:1.1.2"}},
        {"TarnBOX", {"小型控制柜:", "控制器版本: 2.1.0.7", "系统版本:4.1.15", "伺服:5.1.0", "末端IO:1.1.2", "TarnBOX:1.3.1"}},
        {"Orvik Jet6", {"Jet6控制柜:", "控制器版本: 2.1.0.7", "系统版本:4.1.15", "伺服:5.1.0", "末端IO:1.1.2", "通用IO:1.3.1"}},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.cabinet);
        VelmoType::CabinetType cabinet;
        cabinet.name = QString::fromUtf8(kind.cabinet);
        CommonData::setStrPropertiesCabinetType(cabinet);
        const QString stem = QStringLiteral("Halm5_") + QString(cabinet.name).remove(QLatin1Char(' ')) + QStringLiteral("_2.1.0.7");
        QTemporaryDir folder;
        window->slot_SystemLogExport(QStringLiteral("my cell"), folder.path());
        ASSERT_EQ(runResult(), QStringLiteral("success"));
        const QString archive = folder.path() + QLatin1Char('/') + stem + QLatin1Char('_') + date + QStringLiteral("_IL.rar");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(archive).fileName()});
        QTemporaryDir out;
        const QString tarball = QStringLiteral("cache/") + stem + QStringLiteral("_project.tar.gz");
        const QString versions = QStringLiteral("cache/Halm5_") + date + QStringLiteral("_VN.txt");
        QStringList expected{QStringLiteral("cache"), tarball, versions};
        expected.sort();
        EXPECT_EQ(unpack(archive, out.path()), expected);
        const QStringList inside = members(out.path() + QLatin1Char('/') + tarball);
        EXPECT_TRUE(inside.contains(QStringLiteral("logs/controller.log"))) << inside.join(QLatin1Char('|'));
        EXPECT_TRUE(inside.contains(QStringLiteral("project/my cell/prog.lua"))) << inside.join(QLatin1Char('|'));
        EXPECT_FALSE(inside.contains(QStringLiteral("project/demo/main.lua")));
        const QByteArray text = DeskTest::readFile(out.path() + QLatin1Char('/') + versions);
        EXPECT_EQ(text, (kind.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }

    // The controller cannot pack its logs: "fail", no archive, the temporary file gone.
    DeskTest::MessageCollector log;
    ASSERT_EQ(vc::shell(std::string("rm -rf ") + kProject + "/logs").status, 0);
    QTemporaryDir failed;
    window->slot_SystemLogExport(QStringLiteral("my cell"), failed.path());
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("日志导出 失败"));
    expectCause(lastCause, "^控制器打包日志失败：plink: tar: logs.*No such file or directory$", log);
    EXPECT_TRUE(QDir(failed.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_FALSE(vc::fileExists(std::string(kProject) + "/velmologexportname.tar.gz"));
    EXPECT_EQ(stagingLeft(), QStringList());
}

// A second export of the day into the same folder asks first. Keeping the archive writes nothing;
// replacing it leaves it as it was until a complete new archive takes its place. Without the
// consent, or with it for another name than the one the run ends with, the archive there is kept
// and the run says so.
TEST_F(Transfer, SecondLogExportAsksBeforeReplacingTheArchive)
{
    ASSERT_NE(startLogExport(target.path()), nullptr);
    ASSERT_EQ(runResult(), QStringLiteral("success"));
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString name = QStringLiteral("Halm5_Tarn162_2.1.0.7_") + date + QStringLiteral("_IL.rar");
    ASSERT_EQ(targetFiles(), QStringList{name});
    const QString archive = target.path() + QLatin1Char('/') + name;
    const QByteArray first = DeskTest::readFile(archive);
    ASSERT_EQ(vc::shell(std::string("echo second >> ") + kProject + "/logs/controller.log").status, 0);
    // The question over the export's dialog; false when none came or it names another file.
    const auto answer = [this](const QString &file, const char *button) {
        auto *dialog = shown<WidgetSystemLogExport>(window.get());
        auto *question = dialog ? shown<DlgMsgBox>(dialog) : nullptr;
        // The text breaks its lines at blanks.
        const QString info = question ? text(question, "labelInfo").remove(QRegularExpression(QStringLiteral("\\s"))) : QString();
        if (!info.startsWith(file + QStringLiteral("已存在")))
            return false;
        return click(question, button);
    };

    // Kept: the dialog stays for another folder, nothing ran.
    DeskTest::MessageCollector log;
    ASSERT_NE(startLogExport(target.path()), nullptr);
    ASSERT_TRUE(answer(archive, "btnNo"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *dialog = shown<WidgetSystemLogExport>(window.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shown<Widget2ProgressDialog>(window.get()), nullptr);
    click(dialog, "btnCancel");
    for (const QString &line : log.messages())
        EXPECT_FALSE(line.contains(QLatin1String("tool step"))) << line.toStdString();
    EXPECT_EQ(DeskTest::readFile(archive), first);

    // Replaced by a run that fails: the archive is the first one still.
    WindowTest::writeConfig({QStringLiteral("[Security]"), QStringLiteral("controllerRootPassword=wrong")});
    ASSERT_NE(startLogExport(target.path()), nullptr);
    ASSERT_TRUE(answer(archive, "btnYes"));
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    EXPECT_EQ(targetFiles(), QStringList{name});
    EXPECT_EQ(DeskTest::readFile(archive), first);
    WindowTest::writeConfig();

    // Replaced by a complete one.
    ASSERT_NE(startLogExport(target.path()), nullptr);
    ASSERT_TRUE(answer(archive, "btnYes"));
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(targetFiles(), QStringList{name});
    QTemporaryDir out;
    const QString tarball = QStringLiteral("cache/Halm5_Tarn162_2.1.0.7_project.tar.gz");
    ASSERT_TRUE(unpack(archive, out.path()).contains(tarball));
    QTemporaryDir members;
    ASSERT_EQ(vc::run({"tar", "xzf", (out.path() + QLatin1Char('/') + tarball).toStdString(), "-C", members.path().toStdString()})
                  .status,
              0);
    EXPECT_EQ(DeskTest::readFile(members.path() + QStringLiteral("/logs/controller.log")), QByteArray("top\nsecond\n"));
    const QByteArray second = DeskTest::readFile(archive);

    // Asked for without the consent (as a run whose archive appeared meanwhile): kept, and said.
    window->slot_SystemLogExport(QStringLiteral("my cell"), target.path());
    EXPECT_EQ(runResult(), QStringLiteral("fail"));
    expectCause(lastCause, "^压缩包 .*_IL\\.rar 已存在，未被替换$", log);
    EXPECT_TRUE(lastCause.contains(archive)) << lastCause.toStdString();
    EXPECT_EQ(targetFiles(), QStringList{name});
    EXPECT_EQ(DeskTest::readFile(archive), second);
    EXPECT_EQ(stagingLeft(), QStringList());

    // The control service lost once the export has begun: the archive and its version file are
    // named from the facts read when it began, and it is the one the user agreed to replace.
    const QString nameless = target.path() + QStringLiteral("/_Tarn162_2.1.0.7_") + date + QStringLiteral("_IL.rar");
    ASSERT_NE(startLogExport(target.path()), nullptr);
    sim.fault(R"({"path": "/properties/controllerType", "status": 500})");
    sim.fault(R"({"path": "/settings/version", "status": 500})");
    ASSERT_TRUE(answer(archive, "btnYes"));
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    sim.clearFaults();
    EXPECT_EQ(lastCause, QString());
    EXPECT_FALSE(QFileInfo::exists(nameless));
    EXPECT_EQ(targetFiles(), QStringList{name});
    QTemporaryDir again;
    EXPECT_TRUE(unpack(archive, again.path()).contains(QStringLiteral("cache/Halm5_") + date + QStringLiteral("_VN.txt")));
    EXPECT_EQ(stagingLeft(), QStringList());
}

// A controller fact that was never read: the export is made all the same, and the result says
// which part its name lacks.
TEST_F(Transfer, LogExportSaysWhatItsNameLacks)
{
    VelmoType::ControllerType unread;
    CommonData::setControllerType(unread);
    DeskTest::MessageCollector log;
    ASSERT_NE(startLogExport(target.path()), nullptr);
    EXPECT_EQ(runResult(), QStringLiteral("success"));
    EXPECT_EQ(lastProgressLine, QStringLiteral("日志导出 完成"));
    EXPECT_EQ(lastCause, QStringLiteral("未能从控制器读到控制器类型，导出文件的名称中没有它"));
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    EXPECT_EQ(targetFiles(), QStringList{QStringLiteral("_Tarn162_2.1.0.7_") + date + QStringLiteral("_IL.rar")});
    EXPECT_EQ(stagingLeft(), QStringList());
}

TEST_F(Transfer, ToolLogExportFetchesTheServiceFolderAndTheDeskLogs)
{
    // The desk's own logs, as the logger names them.
    const QString logs = CLogger::getInstance()->getLogDir();
    QDir().mkpath(logs);
    const QStringList deskLogs = {QStringLiteral("20241214101010.001-dbg.log"), QStringLiteral("20241214111111.002-dbg.log")};
    for (const QString &name : deskLogs)
        DeskTest::writeFile(logs + name, name.toUtf8());
    vc::writeFile("/PraxaServer/result/update.log", "result\n");

    // answer: the button pressed on the question about the service folder there, which must come.
    const auto exportInto = [this](const QString &folder, const char *answer = nullptr) {
        FolderChoice::setNext(folder);
        window->slot_btnLogExport();
        if (answer) {
            // The text breaks its lines at blanks.
            const QRegularExpression blank(QStringLiteral("\\s"));
            auto *question = shown<DlgMsgBox>(window.get());
            const QString info = question ? text(question, "labelInfo").remove(blank) : QString();
            if (!question || question->objectName() != QLatin1String("dlgServiceLogsExist")
                || !info.startsWith(QString(folder).remove(blank) + QStringLiteral("/PraxaServer已存在")))
                return qMakePair(QStringLiteral("<no question>"), info);
            click(question, answer);
        }
        auto *box = shown<DlgMsgBox>(window.get());
        const QString title = box ? text(box, "labelTitle") : QStringLiteral("<no box>");
        const QString info = box && part(box, "labelInfo")->isVisible() ? text(box, "labelInfo") : QString();
        if (box)
            click(box, "btnYes");
        return qMakePair(title, info);
    };
    const QString folder = target.path() + QStringLiteral("/tool logs");
    QDir().mkpath(folder);
    EXPECT_EQ(exportInto(folder).first, QStringLiteral("导出完成"));
    EXPECT_EQ(DeskTest::readFile(folder + QStringLiteral("/PraxaServer/result/update.log")), QByteArray("result\n"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/PraxaServer/PraxaServer.log")).isFile());
    for (const QString &name : deskLogs)
        EXPECT_EQ(DeskTest::readFile(folder + QLatin1Char('/') + name), name.toUtf8());

    // Again into the same folder: the service folder there is asked for first; kept, nothing is
    // written. Replaced, the controller's files go over those of their names; the desk's logs
    // there are kept, and the box says so.
    vc::writeFile("/PraxaServer/result/update.log", "result 2\n");
    EXPECT_EQ(exportInto(folder, "btnNo").first, QStringLiteral("<no box>"));
    EXPECT_EQ(DeskTest::readFile(folder + QStringLiteral("/PraxaServer/result/update.log")), QByteArray("result\n"));
    const auto again = exportInto(folder, "btnYes");
    EXPECT_EQ(again.first, QStringLiteral("导出失败"));
    for (const QString &name : deskLogs)
        EXPECT_TRUE(again.second.contains(name)) << again.second;
    EXPECT_FALSE(again.second.contains(QStringLiteral("/PraxaServer")));
    EXPECT_FALSE(again.second.contains(QStringLiteral("已导出维护工具的日志"))) << again.second;
    EXPECT_EQ(DeskTest::readFile(folder + QStringLiteral("/PraxaServer/result/update.log")), QByteArray("result 2\n"));

    // A service folder that appears while the export runs (none was there when it began): kept,
    // and the box says so.
    QTemporaryDir racing;
    QMetaObject::invokeMethod(
        window.get(), [&] { DeskTest::writeFile(racing.path() + QStringLiteral("/PraxaServer/mine.txt"), "mine"); },
        Qt::QueuedConnection);
    const auto raced = exportInto(racing.path());
    EXPECT_EQ(raced.first, QStringLiteral("导出失败"));
    EXPECT_TRUE(QString(raced.second).remove(QRegularExpression(QStringLiteral("\\s")))
                    .contains(racing.path() + QStringLiteral("/PraxaServer已存在，未被替换")))
        << raced.second;
    EXPECT_EQ(QDir(racing.path() + QStringLiteral("/PraxaServer")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("mine.txt")});
    QStringList expected = deskLogs;
    expected << QStringLiteral("PraxaServer");
    expected.sort();
    EXPECT_EQ(QDir(racing.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), expected);

    // From the one-key window after a failed upgrade: hidden while exporting, back when the box closes.
    auto *oneKey = window->findChild<Upgrade2Widget *>();
    ASSERT_NE(oneKey, nullptr);
    oneKey->show();
    QTemporaryDir fromOneKey;
    FolderChoice::setNext(fromOneKey.path());
    emit oneKey->signal_ExportLogWhenError(1);
    auto *done = shown<DlgMsgBox>(window.get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(text(done, "labelTitle"), QStringLiteral("导出完成"));
    EXPECT_TRUE(oneKey->isHidden());
    EXPECT_TRUE(QFileInfo(fromOneKey.path() + QStringLiteral("/PraxaServer/PraxaServer.log")).isFile());
    click(done, "btnYes");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oneKey->isVisible());
    oneKey->hide();

    // A cancelled chooser does nothing; an unplugged controller is named within the idle limit.
    FolderChoice::setNext(QString());
    window->slot_btnLogExport();
    EXPECT_EQ(shown<DlgMsgBox>(window.get()), nullptr);
    unplug();
    QTemporaryDir elsewhere;
    QElapsedTimer clock;
    clock.start();
    const auto unreachable = exportInto(elsewhere.path());
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(unreachable.first, QStringLiteral("导出失败"));
    EXPECT_TRUE(unreachable.second.contains(QStringLiteral("/PraxaServer"))) << unreachable.second;
    // The desk's logs did arrive, and the box says so before what failed.
    EXPECT_TRUE(QString(unreachable.second).remove(QRegularExpression(QStringLiteral("\\s")))
                    .startsWith(QStringLiteral("已导出维护工具的日志。以下内容未能导出：")))
        << unreachable.second;
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/PraxaServer")));
    for (const QString &name : deskLogs)
        EXPECT_TRUE(QFileInfo(elsewhere.path() + QLatin1Char('/') + name).isFile());

    // No controller connected: the desk's logs are exported, and the box says so and that the
    // controller's need a connection; a service folder there is not asked about.
    clickConnect();
    ASSERT_EQ(connectState(), -1);
    QTemporaryDir alone;
    DeskTest::writeFile(alone.path() + QStringLiteral("/PraxaServer/mine.txt"), "mine");
    const auto disconnected = exportInto(alone.path());
    EXPECT_EQ(disconnected.first, QStringLiteral("导出完成"));
    EXPECT_EQ(QString(disconnected.second).remove(QLatin1Char('\n')),
              QStringLiteral("已导出维护工具的日志。控制器的日志需要连接控制器后才能导出。"));
    for (const QString &name : deskLogs)
        EXPECT_TRUE(QFileInfo(alone.path() + QLatin1Char('/') + name).isFile());
    EXPECT_EQ(DeskTest::readFile(alone.path() + QStringLiteral("/PraxaServer/mine.txt")), QByteArray("mine"));
}

} // namespace

// Clear scripts and logs runs the controller script archive's clearing script (the one the
// modelled update material ships) against the controller: the projects' scripts and every log
// are gone, the rest of the project folder stays; with sshd down nothing changes and the user
// learns it failed.
TEST_F(Transfer, ClearingScriptsAndLogsEmptiesThemOnTheController)
{
    const QString script = getControllerScriptDir() + QStringLiteral("delete.sh");
    QDir().mkpath(getControllerScriptDir());
    QFile::remove(script);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CLEARING_SCRIPT), script));
    const auto clear = [&] {
        emit window->findChild<QAbstractButton *>(QStringLiteral("btnSystemLaserCab"))->clicked();
        const bool told = waitFor([&] { return !messages().isEmpty(); }, 120000);
        const QStringList shown = messages();
        WindowTest::closeMessages(window.get());
        return told ? shown : QStringList{QStringLiteral("<no message>")};
    };
    const std::map<std::string, std::string> before = controllerTree();

    // The message says why, in the script's words.
    killSshd();
    const QStringList refused = clear();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().startsWith(QStringLiteral("清空脚本及日志失败\n")) && refused.first().contains(QLatin1String("refused")))
        << refused.first().toStdString();
    EXPECT_EQ(controllerTree(), before);
    restartSshd();

    EXPECT_EQ(clear(), QStringList{QStringLiteral("清空脚本及日志成功")});
    std::map<std::string, std::string> expected;
    for (const auto &entry : before) {
        const std::string &path = entry.first;
        const bool script = path.rfind("project/", 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".lua") == 0;
        const bool log = path.find("logs/") != std::string::npos;
        if (!script && !log)
            expected.insert(entry);
    }
    EXPECT_EQ(controllerTree(), expected);
    EXPECT_EQ(expected.count("logs"), 1u);
    EXPECT_EQ(expected.count("config/a/params.json"), 1u);
}
