// The pieces of the file-moving system tools on their own: the rules for what may reach the
// controller and how archives are named, the reading of tar archives made by the real tar
// program, the progress dialog and the dialogs of the backup page, the log export and the save
// point. Offscreen widgets over a plain parent.
#include "CommonData.h"
#include "FileChooser.h"
#include "FolderChoice.h"
#include "FileToolDialogs.h"
#include "WidgetSystemLogExport.h"
#include "FileToolRules.h"
#include "DlgMsgBox.h"
#include "SystemFileTools.h"
#include "PowerOffPointParamsWidget.h"
#include "SystemToolTestSupport.h"
#include "TarGz.h"
#include "Widget2ProgressDialog.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

using namespace SystemToolTest;

namespace {

// ---------------------------------------------------------------- rules
TEST(FileToolRules, AddressesAndNames)
{
    struct {
        const char *text;
        bool address, plain, project;
    } cases[] = {
        {"192.168.5.1", true, true, true},     {"0.0.0.0", true, true, true},
        {"256.1.1.1", false, true, true},      {"192.168.5.1 ", false, true, true},
        {"192.168.5", false, true, true},      {"a.b.c.d", false, true, true},
        {"my cell", false, true, true},        {"工程_1-b.v2", false, true, true},
        {".", false, true, false},             {"..", false, true, false},
        {"", false, false, false},             {"R&D", false, false, false},
        {"a\"b", false, false, false},         {"50%", false, false, false},
        {"$HOME", false, false, false},        {"a/b", false, false, false},
        {"a'b", false, false, false},          {"line\nfeed", false, false, false},
    };
    // Each text goes through all three rules, so loosening one of them cannot pass unnoticed in
    // the others. The table is decoded as UTF-8 because one name holds Chinese characters.
    for (const auto &c : cases) {
        const QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(FileToolRules::isDottedIPv4(t), c.address) << c.text;
        EXPECT_EQ(FileToolRules::isPlainName(t), c.plain) << c.text;
        EXPECT_EQ(FileToolRules::isProjectName(t), c.project) << c.text;
    }
    // compactPart() drops blanks and tabs as well as the refused characters, and the hyphen
    // survives. plainPart() drops only the refused characters: taking the ampersand out of "Orvik
    // Jet6 & ..." leaves the blanks on both sides of it, hence the two blanks in the expected
    // text.
    EXPECT_EQ(FileToolRules::compactPart(QStringLiteral(" Halm 5 A-IS\t")), QStringLiteral("Halm5A-IS"));
    EXPECT_EQ(FileToolRules::compactPart(QStringLiteral("R&D \"x\" 50%")), QStringLiteral("RDx50"));
    EXPECT_EQ(FileToolRules::plainPart(QStringLiteral("Orvik Jet6 & \"x\"")), QStringLiteral("Orvik Jet6  x"));
    // Inside single quotes a shell knows no escape, so the quote is closed, an escaped quote is
    // added and a new one is opened: it's becomes 'it', \' and 's' joined together.
    EXPECT_EQ(FileToolRules::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

// Covers the names built from the stored facts about the machine and the name under which a chosen
// archive is uploaded. The day and time are passed in, so the expected names can be written out in
// full.
TEST(FileToolRules, ArchiveNames)
{
    const QDate day(2024, 12, 14);
    // The serial is taken whole or not at all: "CAB 01" and "CAB.01" are left out together with
    // their underscore instead of being cleaned, and so is the word NULL. Type, cabinet and
    // version are cleaned instead: Halm"5% becomes Halm5 and Tarn&162 becomes Tarn162, while the
    // blank in "Orvik Jet6" stays.
    struct {
        const char *type, *cabinet, *control, *serial, *expected;
    } cases[] = {
        {"Halm5", "Tarn162", "3.5.7.2", "CAB-01_x", "CAB-01_x_Halm5_Tarn162_3.5.7.2_20241214_Backup"},
        {"Halm5", "Tarn162", "3.5.7.2", "NULL", "Halm5_Tarn162_3.5.7.2_20241214_Backup"},
        {"Halm5", "Tarn162", "3.5.7.2", "", "Halm5_Tarn162_3.5.7.2_20241214_Backup"},
        {"Halm5", "Tarn162", "3.5.7.2", "CAB 01", "Halm5_Tarn162_3.5.7.2_20241214_Backup"},
        {"Halm5", "Tarn162", "3.5.7.2", "CAB.01", "Halm5_Tarn162_3.5.7.2_20241214_Backup"},
        {"Orvik Jet6", "Orvik Jet6", "4.1", "A", "A_Orvik Jet6_Orvik Jet6_4.1_20241214_Backup"},
        {"Halm\"5%", "Tarn&162", "3.5", "", "Halm5_Tarn162_3.5_20241214_Backup"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileToolRules::backupName(QString::fromUtf8(c.type), QString::fromUtf8(c.cabinet),
                                            QString::fromUtf8(c.control), QString::fromUtf8(c.serial), day),
                  QString::fromUtf8(c.expected));
    // Five past nine shows the zero padding: hour and minute become 0905 and follow the date
    // directly, which gives 202412140905. Here too a serial of NULL is left out with its
    // underscore.
    const QDateTime at(day, QTime(9, 5));
    EXPECT_EQ(FileToolRules::savePointName(QStringLiteral("SN-1"), at), QStringLiteral("SN-1_202412140905_PowerOffPointParams"));
    EXPECT_EQ(FileToolRules::savePointName(QStringLiteral("NULL"), at), QStringLiteral("202412140905_PowerOffPointParams"));

    // The folder is dropped, then four characters are cut from the end and .tar.gz is added. That
    // fits .zip or .rar exactly; the row after it shows a longer extension leaving its dot behind.
    EXPECT_EQ(FileToolRules::uploadNameOf(QStringLiteral("/a/b/X_Backup.zip")), QStringLiteral("X_Backup.tar.gz"));
    // Whatever the extension, the last four characters go.
    EXPECT_EQ(FileToolRules::uploadNameOf(QStringLiteral("/a/b/X_Backup.rar7")), QStringLiteral("X_Backup..tar.gz"));
    // A name shorter than the four characters is used up completely, and only the new extension is
    // left.
    EXPECT_EQ(FileToolRules::uploadNameOf(QStringLiteral("abc")), QStringLiteral(".tar.gz"));

    struct {
        const char *control, *part;
    } versions[] = {{"3.5.7.2", "3.5.7"}, {"4.1", "4.1"}, {"3.5.7", "3.5.7"}, {"", ""},
                    {"V3.5.7.2", ""},      {"3..5.1", ""}, {"3.5.x.1", ""},     {"../../x", ""}};
    for (const auto &v : versions)
        EXPECT_EQ(FileToolRules::factoryVersionPart(QString::fromUtf8(v.control)), QString::fromUtf8(v.part)) << v.control;
}

// The recovery check looks for the machine's own facts in the path of the chosen archive, and the
// version text lists the parts of one of three kinds of cabinet.
TEST(FileToolRules, RecoveryComparisonAndVersionText)
{
    // The order matters, because the comparison reports an index into this list: 0 is the control
    // version, 1 the cabinet, 2 the controller type. The type loses its outer blanks, and runs of
    // blanks inside it shrink to one.
    const QStringList values = FileToolRules::recoveryValues(QStringLiteral("3.5.7.2"), QStringLiteral("Tarn162"),
                                                             QStringLiteral("  Orvik   Jet6 "));
    EXPECT_EQ(values.last(), QStringLiteral("Orvik Jet6"));
    // The result is the index of the first value that the path does not contain, or -1 when all
    // are there. Only the values are tidied, not the path: "Orvik  Jet6" with two blanks in a file
    // name does not match the value with one, which gives 2.
    struct {
        const char *path;
        int missing;
    } cases[] = {
        {"/b/SN_Orvik Jet6_Tarn162_3.5.7.2_20241214_Backup.zip", -1},
        {"/3.5.7.2/Tarn162/Orvik Jet6/any.zip", -1}, // folders count too
        {"/b/Orvik Jet6_Tarn162_3.5.7.1_Backup.zip", 0},
        {"/b/Orvik Jet6_tarn162_3.5.7.2_Backup.zip", 1}, // case-sensitive
        {"/b/Orvik  Jet6_Tarn162_3.5.7.2_Backup.zip", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileToolRules::firstMissingValue(QString::fromUtf8(c.path), values), c.missing) << c.path;
    // An empty value names nothing.
    EXPECT_EQ(FileToolRules::firstMissingValue(QStringLiteral("/b/x.zip"), {QStringLiteral("x"), QString()}), 1);

    // Each field gets its own letter, so a line that shows the wrong field is caught by the
    // comparison.
    VelmoType::SettingsVersion v;
    v.control = QStringLiteral("C");
    v.system = QStringLiteral("S");
    v.servo1 = QStringLiteral("J");
    v.terminal = QStringLiteral("T");
    v.unio = QStringLiteral("U");
    v.feedback = QStringLiteral("F");
    v.safeio = QStringLiteral("I");
    const QStringList jet6 = {"Jet6控制柜:", "控制器版本: C", "系统版本:S", "伺服:J", "末端IO:T", "通用IO:U"};
    const QStringList small = {"小型控制柜:", "控制器版本: C", "系统版本:S", "伺服:J", "末端IO:T", "TarnBOX:U"};
    const QStringList big = {"大型控制柜:", "控制器版本: C", "系统版本:S", "馈能板:F", "安全IO:I", "通用IO:U", "伺服:J", "末端IO:T"};
    // Two names share the first layout and TarnBOX has its own. Other names, and also no name, get
    // the big cabinet, the only layout that shows the feedback and safeio fields.
    EXPECT_EQ(FileToolRules::versionLines(QStringLiteral("Tesk400"), v), jet6);
    EXPECT_EQ(FileToolRules::versionLines(QStringLiteral("Orvik Jet6"), v), jet6);
    EXPECT_EQ(FileToolRules::versionLines(QStringLiteral("TarnBOX"), v), small);
    EXPECT_EQ(FileToolRules::versionLines(QStringLiteral("Tarn162"), v), big);
    EXPECT_EQ(FileToolRules::versionLines(QString(), v), big);
}

// ---------------------------------------------------------------- tar archives
class TarArchives : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so nothing is written through a path
    // that has no folder behind it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // Runs the real tar in the folder; fails the test when it is missing or fails.
    void tar(const QStringList &args, const QString &in)
    {
        // waitForFinished() also returns false when the program cannot be started, so a missing
        // tar and one that runs for over 30 seconds end in the same message. The ASSERT lines
        // leave only this helper: the test counts as failed, but the caller goes on.
        QProcess p;
        p.setWorkingDirectory(in);
        p.start(QStringLiteral("tar"), args);
        ASSERT_TRUE(p.waitForFinished(30000)) << "tar did not run";
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        // Names may contain folders, as in tree/a.txt, so the folders above the file are made
        // first.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        DeskTest::writeFile(path(name), bytes);
    }
    QTemporaryDir dir;
};

// The listing is checked against an archive with several kinds of members, then against damaged
// copies of the same archive. Reading through to a sound end is what counts, not the extension.
TEST_F(TarArchives, ListsWhatTarWroteAndRefusesDamage)
{
    // The name is longer than the 100 bytes a basic tar header has for it, so tar must store it in
    // another way, and the reader has to put it together again. The Chinese file name checks the
    // decoding as well.
    const QString longName = QStringLiteral("tree/") + QString(120, QLatin1Char('n')) + QStringLiteral("/工程.lua");
    // Tar stores contents in blocks of 512 bytes. 70000 bytes fill 136 blocks and 368 bytes of
    // another, so a reader has to step over 137 blocks, padding included, to find the next header.
    write(QStringLiteral("tree/a.txt"), QByteArray(70000, 'a'));
    write(longName, "print(1)\n");
    // An empty folder and a link have no contents to read. The folder is expected with a slash at
    // its end, the link under its own name and not its target's.
    QDir().mkpath(path(QStringLiteral("tree/empty")));
    QFile::link(QStringLiteral("a.txt"), path(QStringLiteral("tree/link")));
    // The archive lies beside tree and not inside it, so tar does not meet its own output while it
    // reads the folder.
    tar({QStringLiteral("czf"), path(QStringLiteral("ok.tar.gz")), QStringLiteral("tree")}, dir.path());

    const TarGz::Listing ok = TarGz::list(path(QStringLiteral("ok.tar.gz")));
    ASSERT_TRUE(ok.ok) << ok.error;
    QStringList names;
    for (const TarGz::Member &m : ok.members)
        names << m.name;
    // Only the presence of these names is checked: tar also lists the folders in between, and it
    // takes the entries in whatever order the file system gives them.
    for (const QString &name : {QStringLiteral("tree/a.txt"), longName, QStringLiteral("tree/empty/"), QStringLiteral("tree/link")})
        EXPECT_TRUE(names.contains(name)) << name << " in " << names.join(QLatin1Char('|'));
    // The link points to a.txt next to it, so a link as such is no reason to refuse an archive.
    EXPECT_TRUE(TarGz::memberLeavingFolder(ok.members).isEmpty());

    // Cut, bit-flipped, not compressed, empty, missing: none reads through.
    const QByteArray bytes = DeskTest::readFile(path(QStringLiteral("ok.tar.gz")));
    // One changed bit in the middle leaves the size and the gzip header as they were, so the
    // damage shows only when the data is unpacked or its checksum compared.
    QByteArray flipped = bytes;
    flipped[bytes.size() / 2] = char(flipped[bytes.size() / 2] ^ 0x20);
    // The gzip trailer with checksum and length is 8 bytes long. Cutting 9 removes all of it and
    // the last byte of the compressed data.
    write(QStringLiteral("cut.tar.gz"), bytes.left(bytes.size() - 9));
    write(QStringLiteral("flipped.tar.gz"), flipped);
    write(QStringLiteral("empty.tar.gz"), QByteArray());
    // Without the z option tar writes an uncompressed archive. It has the right name and sound
    // contents, yet it must be refused because it is not gzip.
    tar({QStringLiteral("cf"), path(QStringLiteral("plain.tar.gz")), QStringLiteral("tree")}, dir.path());
    for (const char *bad : {"cut.tar.gz", "flipped.tar.gz", "empty.tar.gz", "plain.tar.gz", "missing.tar.gz"})
        EXPECT_FALSE(TarGz::list(path(QString::fromLatin1(bad))).ok) << bad;
}

// A member can leave the folder by its own name or by where its link points. Both are judged from
// the listing alone, before anything is unpacked.
TEST_F(TarArchives, MembersLeavingTheFolder)
{
    write(QStringLiteral("in/sub/x"), "x");
    // A link's target counts from the folder that holds the link. From sub, one step up is still
    // the top of the archive, while the next link climbs two levels above that. The targets need
    // not exist, as only their text is stored.
    QFile::link(QStringLiteral("../x"), path(QStringLiteral("in/sub/up")));      // stays: in/x
    QFile::link(QStringLiteral("../../../etc"), path(QStringLiteral("in/sub/out"))); // leaves
    QFile::link(QStringLiteral("/etc/passwd"), path(QStringLiteral("in/abs")));
    // The P option makes tar keep a leading slash or ../ in a member's name; without it tar strips
    // them and the last two rows would have nothing to find. The second argument in each row is
    // the archive's path, which the loop uses again for the listing.
    struct {
        QStringList args;
        QString leaving; // empty: none
    } cases[] = {
        {{QStringLiteral("czf"), path(QStringLiteral("a.tar.gz")), QStringLiteral("sub/x"), QStringLiteral("sub/up")}, QString()},
        {{QStringLiteral("czf"), path(QStringLiteral("b.tar.gz")), QStringLiteral("sub/x"), QStringLiteral("sub/out")}, QStringLiteral("sub/out")},
        {{QStringLiteral("czf"), path(QStringLiteral("c.tar.gz")), QStringLiteral("abs")}, QStringLiteral("abs")},
        {{QStringLiteral("czPf"), path(QStringLiteral("d.tar.gz")), QStringLiteral("../in/sub/x")}, QStringLiteral("../in/sub/x")},
        {{QStringLiteral("czPf"), path(QStringLiteral("e.tar.gz")), path(QStringLiteral("in/sub/x"))}, path(QStringLiteral("in/sub/x"))},
    };
    for (const auto &c : cases) {
        // Running inside the folder "in" makes the members' names relative to it, so sub/x stands
        // one level below the top of the archive.
        tar(c.args, path(QStringLiteral("in")));
        const TarGz::Listing l = TarGz::list(c.args.at(1));
        ASSERT_TRUE(l.ok) << l.error;
        EXPECT_EQ(TarGz::memberLeavingFolder(l.members), c.leaving) << c.args.join(QLatin1Char(' '));
    }
}

// ---------------------------------------------------------------- dialogs
class FileToolDialogs : public ::testing::Test {
protected:
    // The parent has to be shown: a child counts as visible only when its ancestors are, and
    // several tests ask the dialogs for isVisible().
    void SetUp() override
    {
        WindowTest::resetProcessState();
        parent.resize(1366, 768);
        parent.show();
    }
    void TearDown() override
    {
        // No event loop runs between the tests, so widgets waiting for deleteLater() are deleted
        // only by this call. It comes before the reset, so that they go while the state they were
        // made with is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WindowTest::resetProcessState();
    }
    // Dialogs are made as its children. Those that a test leaves open are deleted with it when the
    // fixture goes, which is why some tests hold only a bare pointer.
    QWidget parent;
};

// One dialog is taken through a failed run, a successful one, a language change and two other
// kinds of job. The order of the steps matters, as each one starts from the state the last one
// left.
TEST_F(FileToolDialogs, ProgressDialogTextsAndBar)
{
    QPointer<Widget2ProgressDialog> d = new Widget2ProgressDialog(&parent);
    d->setGeometry(parent.rect());
    d->setTitle(QStringLiteral("文件备份"));
    d->setHeadLabel(QStringLiteral("backup"));
    d->setProgressRange(320);
    d->show();
    auto *bar = part<QProgressBar>(d, "progressBar");
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件备份中..."));
    EXPECT_EQ(text(d, "labelWarning"), QStringLiteral("提示：备份过程中请勿断开机器或者关闭窗口"));
    EXPECT_TRUE(part(d, "btnClose")->isHidden());
    EXPECT_TRUE(part(d, "btnConfirm")->isHidden());
    // With a range of 320, 160 gives 50%, and 319 gives 99% because 99.7 is cut and not rounded.
    // 400 and -3 lie outside the range: progressValue() still returns them, but the bar and the
    // line stay at the last valid value.
    struct {
        int value, bar;
        const char *line;
    } steps[] = {{160, 160, "文件备份中...50%"}, {0, 0, "文件备份中...0%"}, {319, 319, "文件备份中...99%"},
                 {400, 319, "文件备份中...99%"}, {-3, 319, "文件备份中...99%"}};
    for (const auto &s : steps) {
        d->setProgressValue(s.value);
        EXPECT_EQ(d->progressValue(), s.value);
        EXPECT_EQ(bar->value(), s.bar) << s.value;
        EXPECT_EQ(text(d, "labelProgress"), QString::fromUtf8(s.line)) << s.value;
    }
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_TRUE(bar->styleSheet().contains(QLatin1String("#0047BB")));

    // The head word picks the state. A failure replaces the percentage with the result, shows the
    // confirm button and colours the bar red, but leaves the bar where the run stopped.
    d->setHeadLabel(QStringLiteral("fail"));
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件备份 失败"));
    EXPECT_TRUE(part(d, "btnConfirm")->isVisible());
    EXPECT_TRUE(bar->styleSheet().contains(QLatin1String("#CE4949")));
    EXPECT_EQ(bar->value(), 319);
    EXPECT_TRUE(part(d, "labelWarning")->isHidden()) << "a hint for a run that failed";
    // The cause goes on its own line below the result, wrapped inside the card, which grows for it.
    EXPECT_TRUE(part(d, "labelCause")->isHidden());
    QWidget *card = part(d, "widgetCard");
    // The text is repeated six times so that it cannot fit on one line, which makes the wrapping
    // and the growing card measurable.
    const QString cause = QStringLiteral("从控制器取回文件失败：/velmo/userdata/project/velmofilebackupname.tar.gz: ") +
        QStringLiteral("FATAL ERROR: Network error: Connection refused; ").repeated(6);
    d->setCause(cause);
    // The layout is recalculated through events, so they have to run before positions and heights
    // are read.
    QCoreApplication::processEvents();
    auto *causeLine = part<QLabel>(d, "labelCause");
    EXPECT_TRUE(causeLine->isVisible());
    EXPECT_EQ(d->cause(), cause);
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件备份 失败"));
    // From top to bottom the order is result, cause, button. The button must still end within the
    // card, so the card has to grow by as much as the wrapped text needs.
    EXPECT_GT(causeLine->y(), part(d, "labelProgress")->y());
    EXPECT_GE(causeLine->height(), causeLine->heightForWidth(causeLine->width()));
    EXPECT_GT(causeLine->height(), 2 * causeLine->fontMetrics().height()) << "not wrapped";
    EXPECT_GT(card->height(), 300);
    EXPECT_LT(causeLine->geometry().bottom(), part(d, "btnConfirm")->geometry().top());
    EXPECT_LE(part(d, "btnConfirm")->geometry().bottom(), card->height());
    d->setCause(QString());
    EXPECT_TRUE(causeLine->isHidden());
    d->setProgressValue(10); // after a result the line stays, the colour runs again
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件备份 失败"));
    EXPECT_TRUE(bar->styleSheet().contains(QLatin1String("#0047BB")));
    // Setting a range begins a new run and takes the confirm button of the last result away again.
    d->setProgressRange(260);
    EXPECT_TRUE(part(d, "btnConfirm")->isHidden());
    d->setProgressValue(260);
    d->setHeadLabel(QStringLiteral("success"));
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件备份 完成"));
    EXPECT_TRUE(bar->styleSheet().contains(QLatin1String("#3EB72A")));
    EXPECT_EQ(bar->value(), bar->maximum());

    // A language change puts the form's texts back.
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers the event at once, so the texts can be checked right after it. The
    // title set earlier is gone from then on; the lines expected below take their words from the
    // head word alone.
    QCoreApplication::sendEvent(d, &change);
    EXPECT_EQ(text(d, "labelTitle"), QString());
    EXPECT_EQ(text(d, "labelProgress"), QString());
    EXPECT_EQ(text(d, "btnConfirm"), QStringLiteral("确认"));

    // An export shows no percentage: a value of 100 leaves its line unchanged. The warning is
    // hidden for it and comes back with the recovery, where 26 of 260 gives 10%.
    d->setHeadLabel(QStringLiteral("export"));
    EXPECT_TRUE(part(d, "labelWarning")->isHidden());
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("日志导出中..."));
    d->setProgressValue(100);
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("日志导出中..."));
    d->setHeadLabel(QStringLiteral("fileRecovery"));
    EXPECT_FALSE(part(d, "labelWarning")->isHidden());
    d->setProgressValue(26);
    EXPECT_EQ(text(d, "labelProgress"), QStringLiteral("文件恢复中...10%"));

    ASSERT_TRUE(click(d, "btnConfirm"));
    // The button only schedules the deletion. Once the event is delivered, the QPointer turns
    // null, which proves that the dialog frees itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
}

// Follows the backup dialog from the stored facts to its start signal, then the recovery dialog
// and the prompt that confirms or refuses a recovery.
TEST_F(FileToolDialogs, BackupAndRecoveryDialogs)
{
    // The dialog builds the archive name from these stored facts, so type, cabinet, control
    // version and serial are all set before it is made.
    VelmoType::ControllerType type;
    type.name = QStringLiteral("Halm5");
    CommonData::setControllerType(type);
    VelmoType::CabinetType cabinet;
    cabinet.name = QStringLiteral("Tarn162");
    CommonData::setStrPropertiesCabinetType(cabinet);
    VelmoType::SettingsVersion versions;
    versions.control = QStringLiteral("3.5.7.2");
    CommonData::setCurrentSettingsVersion(versions);
    VelmoType::SettingsProductInfoHardwareInfo serials;
    serials.ControllCabinetSNCode = QStringLiteral("CAB-7");
    CommonData::setSettingsProductInfoHardwareInfo(serials);

    QPointer<FileBackupWidget> backup = new FileBackupWidget(&parent);
    backup->show();
    QSignalSpy started(backup.data(), &FileBackupWidget::signalFileBackupStart);
    const QString name = QStringLiteral("CAB-7_Halm5_Tarn162_3.5.7.2_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral("_Backup");
    EXPECT_EQ(text(backup, "lineBackupFileName"), name);
    EXPECT_TRUE(part<QLineEdit>(backup, "lineBackupFileName")->isReadOnly());
    ASSERT_TRUE(click(backup, "btnStartBackup")); // no folder yet: it says so over the dialog
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(backup->isVisible());
    EXPECT_EQ(WindowTest::shownMessages(backup), QStringList{QStringLiteral("未选择相应的备份位置")});
    WindowTest::closeMessages(backup);
    // The answer for the folder chooser has to be put in place before the click that opens it. An
    // empty answer stands for cancelling.
    FolderChoice::setNext(QStringLiteral("/tmp/target"));
    ASSERT_TRUE(click(backup, "btnBakupSelectDir"));
    FolderChoice::setNext(QString()); // cancelled: the folder stays
    ASSERT_TRUE(click(backup, "btnBakupSelectDir"));
    EXPECT_EQ(text(backup, "lineSelectedBackupDir"), QStringLiteral("/tmp/target"));
    ASSERT_TRUE(click(backup, "btnStartBackup"));
    // The signal carries the folder, the archive's name without an extension, and whether an
    // existing archive may be replaced.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("/tmp/target"));
    EXPECT_EQ(started.at(0).at(1).toString(), name);
    EXPECT_FALSE(started.at(0).at(2).toBool()); // nothing there to replace
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(backup.isNull());

    // The recovery dialog hands on whatever path it holds, also none.
    QPointer<FileRecoveryWidget> recovery = new FileRecoveryWidget(&parent);
    recovery->show();
    QSignalSpy chosen(recovery.data(), &FileRecoveryWidget::signalFileRecoveryStart);
    ASSERT_TRUE(click(recovery, "btnFileRecoveryStart"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QString());

    auto *prompt = new Widget2FileRecoveryTip(&parent);
    prompt->show();
    EXPECT_TRUE(part(prompt, "widgetFail")->isHidden());
    QSignalSpy confirmed(prompt, &Widget2FileRecoveryTip::signalsFileRecoveryStart);
    ASSERT_TRUE(click(prompt, "btnRecoveryConfirmStart"));
    EXPECT_EQ(confirmed.count(), 1);
    // The prompt starts with the question and its failure part hidden. A false status swaps the
    // two and puts the given words in front of the failure text, so the caller passes only the
    // name of what differs.
    prompt->setWidgetStatus(false, QStringLiteral("控制器版本"));
    EXPECT_EQ(text(prompt, "labelRecoveryFail"), QStringLiteral("控制器版本不相同，恢复失败"));
    EXPECT_TRUE(part(prompt, "widget")->isHidden());
    EXPECT_TRUE(click(prompt, "btnRecoveryFailConfirm"));
}

// The question over dialog after its start button was pressed: titled title, naming file, with
// "保留" and "替换". Keeps first (nothing starts, the dialog stays open), then presses start again
// and replaces.
void keepThenReplace(QWidget *dialog, const char *start, const QString &title, const QString &file, const QSignalSpy &started)
{
    // The caller has already pressed start once, so the first question must be there on entry.
    auto *question = shown<DlgMsgBox>(dialog);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(text(question, "labelTitle"), title);
    // The text breaks its lines at blanks.
    const QRegularExpression blank(QStringLiteral("\\s"));
    const QString info = text(question, "labelInfo");
    EXPECT_TRUE(QString(info).remove(blank).startsWith(QString(file).remove(blank) + QStringLiteral("已存在"))) << info.toStdString();
    EXPECT_EQ(text(question, "btnNo"), QStringLiteral("保留"));
    EXPECT_EQ(text(question, "btnYes"), QStringLiteral("替换"));
    EXPECT_EQ(started.count(), 0);

    ASSERT_TRUE(click(question, "btnNo"));
    // The answered question goes away only with this call. Without it, the search below could
    // still find the old box and take it for a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(shown<DlgMsgBox>(dialog), nullptr);

    // Keeping the file is not remembered: the same start button has to ask again. After the yes,
    // pending deletions are left to the caller, who can still look at the dialog before it goes.
    ASSERT_TRUE(click(dialog, start));
    question = shown<DlgMsgBox>(dialog);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(click(question, "btnYes"));
}

// Something of the backup's name in the chosen folder: a question names it before anything starts;
// keeping it leaves the dialog open and starts nothing, replacing starts with the consent.
TEST_F(FileToolDialogs, BackupAsksBeforeReplacingAnArchive)
{
    VelmoType::ControllerType type;
    type.name = QStringLiteral("Halm5");
    CommonData::setControllerType(type);
    // The cabinet and the control version are empty here, but their underscores stay, which gives
    // three in a row before the date. The missing serial takes its underscore with it.
    const QString name = QStringLiteral("Halm5___") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral("_Backup");
    QTemporaryDir target;
    const QString archive = target.filePath(name + QStringLiteral(".zip"));
    // The second row is a link whose target does not exist. QFileInfo::exists() follows links and
    // answers false for it, although the name is taken, so the dialog has to look for the link
    // itself.
    const struct {
        const char *what;
        std::function<bool()> make;
    } existing[] = {
        {"archive",
         [&] {
             DeskTest::writeFile(archive, "the first backup");
             return QFileInfo(archive).isFile();
         }},
        {"link to nothing", [&] { return QFile::link(target.filePath(QStringLiteral("gone")), archive); }},
    };
    for (const auto &e : existing) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(e.make());
        QPointer<FileBackupWidget> backup = new FileBackupWidget(&parent);
        backup->show();
        ASSERT_EQ(text(backup, "lineBackupFileName"), name);
        QSignalSpy started(backup.data(), &FileBackupWidget::signalFileBackupStart);
        FolderChoice::setNext(target.path());
        ASSERT_TRUE(click(backup, "btnBakupSelectDir"));
        ASSERT_TRUE(click(backup, "btnStartBackup"));
        // An ASSERT inside the helper ends only the helper. This wrapper ends the test too, before
        // it reads a signal that may never have come.
        ASSERT_NO_FATAL_FAILURE(keepThenReplace(backup, "btnStartBackup", QStringLiteral("备份文件已存在"), archive, started));
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).toString(), target.path());
        EXPECT_EQ(started.at(0).at(1).toString(), name);
        EXPECT_TRUE(started.at(0).at(2).toBool());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(backup.isNull());
        // The name must be free before the next row, since QFile::link() fails where something
        // already exists. On a link, remove() deletes the link itself.
        QFile::remove(archive);
    }
}

// The complete archive takes the name of an existing file only with the consent; without it the
// file stays as it was, and no temporary file is left either way.
TEST(SealArchive, ReplacesOnlyWithConsent)
{
    QTemporaryDir dir;
    // The source lies beside the target folder, so whatever is found in the target was put there
    // by the sealing or by the row itself.
    const QString source = dir.filePath(QStringLiteral("source"));
    DeskTest::writeFile(source + QStringLiteral("/project/a.txt"), "a");
    const QString target = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    const QString archive = target + QStringLiteral("/b.zip");
    struct {
        bool existing, replace, ok;
        const char *cause;
    } cases[] = {
        {false, false, true, ""},
        {true, false, false, "^压缩包 .*/b\\.zip 已存在，未被替换$"},
        {true, true, true, ""},
    };
    for (const auto &c : cases) {
        // The label is made of two digits, existing file and consent: 10 is the row that must be
        // refused.
        SCOPED_TRACE(std::to_string(c.existing) + std::to_string(c.replace));
        QFile::remove(archive);
        if (c.existing)
            DeskTest::writeFile(archive, "kept");
        QString why;
        EXPECT_EQ(SystemFileTools::sealArchive(source, archive, QStringLiteral("pw"), QString(), c.replace, &why), c.ok);
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.cause)).match(why).hasMatch()) << why.toStdString();
        // Hidden entries are listed too, so a temporary file with a leading dot would also show
        // up.
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"b.zip"});
        // Zip files begin with the letters PK. That tells a real archive from the word "kept",
        // which must still be there after a refusal.
        if (c.ok)
            EXPECT_TRUE(DeskTest::readFile(archive).startsWith("PK"));
        else
            EXPECT_EQ(DeskTest::readFile(archive), QByteArray("kept"));
    }
}

// The dialog gives different reasons for having no project and having no folder, and it leaves out
// projects whose names are not plain, so they cannot be chosen at all.
TEST_F(FileToolDialogs, LogExportDialogOffersPlainProjectsOnly)
{
    auto *d = new WidgetSystemLogExport(&parent);
    d->show();
    QSignalSpy chosen(d, &WidgetSystemLogExport::signal_systemLogExport);
    EXPECT_EQ(text(d, "labelError"), QString());
    ASSERT_TRUE(click(d, "btnConfirm")); // nothing to choose from: that is what it says
    EXPECT_EQ(text(d, "labelError"), QStringLiteral("控制器上没有可导出的工程"));
    EXPECT_EQ(chosen.count(), 0);

    // The names with an ampersand or a double quote are dropped without a message. The others keep
    // their order, so index 1 of the box becomes "my cell".
    d->setProjectList({QStringLiteral("demo"), QStringLiteral("R&D"), QStringLiteral("my cell"), QStringLiteral("a\"b"),
                       QStringLiteral("焊接_1")});
    ASSERT_TRUE(click(d, "btnConfirm")); // no folder chosen
    EXPECT_EQ(text(d, "labelError"), QStringLiteral("导出文件夹路径或者工程文件不能为空"));
    EXPECT_EQ(chosen.count(), 0);
    const QStringList offered = {QStringLiteral("demo"), QStringLiteral("my cell"), QStringLiteral("焊接_1")};
    EXPECT_EQ(d->projectList(), offered);
    auto *combo = part<QComboBox>(d, "comboBox");
    ASSERT_EQ(combo->count(), 3);
    // A box that could be edited would let a typed name past the filter.
    EXPECT_FALSE(combo->isEditable());
    combo->setCurrentIndex(1);
    FolderChoice::setNext(QStringLiteral("/tmp/logs"));
    ASSERT_TRUE(click(d, "btnSelectExportDir"));
    EXPECT_EQ(text(d, "lineExportDir"), QStringLiteral("/tmp/logs"));
    FolderChoice::setNext(QString()); // a cancelled chooser empties the field
    ASSERT_TRUE(click(d, "btnSelectExportDir"));
    EXPECT_EQ(text(d, "lineExportDir"), QString());
    // The chooser has just emptied the field, so the folder in the signal can only come from the
    // text set here: the dialog reads the field when confirm is pressed.
    part<QLineEdit>(d, "lineExportDir")->setText(QStringLiteral("/tmp/logs"));
    ASSERT_TRUE(click(d, "btnConfirm"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("my cell"));
    EXPECT_EQ(chosen.at(0).at(1).toString(), QStringLiteral("/tmp/logs"));
}

// The log archive the export would name in the chosen folder (from the stored facts and today):
// a question names it first; keeping it starts nothing and leaves the dialog open, replacing
// starts the export with that archive as the one it may replace. Yesterday's archive is no
// reason to ask.
TEST_F(FileToolDialogs, LogExportAsksBeforeReplacingAnArchive)
{
    VelmoType::ControllerType type;
    type.name = QStringLiteral("Halm 5");
    CommonData::setControllerType(type);
    VelmoType::CabinetType cabinet;
    cabinet.name = QStringLiteral("Tarn162");
    CommonData::setStrPropertiesCabinetType(cabinet);
    // The blank in "Halm 5" is removed from the name. The two underscores at the end enclose the
    // control version, which is empty here.
    const QString stem = QStringLiteral("Halm5_Tarn162__");
    const QString suffix = QStringLiteral("_IL.rar");
    QTemporaryDir target;
    const QString archive = target.filePath(stem + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + suffix);
    const QString yesterday = target.filePath(stem + QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")) + suffix);
    DeskTest::writeFile(yesterday, "yesterday's");
    const struct {
        const char *what;
        std::function<bool()> make;
    } existing[] = {
        {"archive",
         [&] {
             DeskTest::writeFile(archive, "the first export");
             return QFileInfo(archive).isFile();
         }},
        {"link to nothing", [&] { return QFile::link(target.filePath(QStringLiteral("gone")), archive); }},
        {"nothing", [] { return true; }},
    };
    for (const auto &e : existing) {
        SCOPED_TRACE(e.what);
        // Nothing listens to the signal and writes an archive, so what the last row created is
        // still there and has to be removed first.
        QFile::remove(archive);
        ASSERT_TRUE(e.make());
        // The link is tested by itself because exists() answers false when a link's target is
        // missing.
        const bool there = QFileInfo(archive).isSymLink() || QFileInfo::exists(archive);
        QPointer<WidgetSystemLogExport> d = new WidgetSystemLogExport(&parent);
        d->show();
        d->setProjectList({QStringLiteral("demo")});
        QSignalSpy started(d.data(), &WidgetSystemLogExport::signal_systemLogExport);
        FolderChoice::setNext(target.path());
        ASSERT_TRUE(click(d, "btnSelectExportDir"));
        ASSERT_TRUE(click(d, "btnConfirm"));
        if (there)
            ASSERT_NO_FATAL_FAILURE(keepThenReplace(d, "btnConfirm", QStringLiteral("日志压缩包已存在"), archive, started));
        else
            EXPECT_EQ(shown<DlgMsgBox>(d), nullptr);
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("demo"));
        EXPECT_EQ(started.at(0).at(1).toString(), target.path());
        // The dialog must outlive its own signal, since whoever handles the signal asks it for
        // replaceableArchive(). That path is set only after consent and stays empty when there was
        // nothing to ask about.
        ASSERT_FALSE(d.isNull());
        EXPECT_EQ(d->replaceableArchive(), there ? archive : QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    }
    EXPECT_EQ(DeskTest::readFile(yesterday), QByteArray("yesterday's"));
}

// A save-point file of the export's name in the chosen folder: a question names it; keeping it
// starts nothing, replacing starts the export with that file as the one it may replace.
TEST_F(FileToolDialogs, SavePointExportAsksBeforeReplacingAFile)
{
    QTemporaryDir target;
    // The extension is recognised whatever its case: p.JSON is used as typed, while q gets .json
    // added and so meets no existing file.
    const QString file = target.filePath(QStringLiteral("p.JSON"));
    DeskTest::writeFile(file, "the first export");
    for (const char *name : {"p.JSON", "q"}) {
        SCOPED_TRACE(name);
        const bool there = QLatin1String(name) == QLatin1String("p.JSON");
        QPointer<PowerOffPointParamsWidget> d = new PowerOffPointParamsWidget(PowerOffPointParamsWidget::ExportMode, &parent);
        d->show();
        QSignalSpy started(d.data(), &PowerOffPointParamsWidget::signalPowerOffPointParamsExport);
        FolderChoice::setNext(target.path());
        ASSERT_TRUE(click(d, "btnBrowse"));
        part<QLineEdit>(d, "lineFileName")->setText(QString::fromLatin1(name));
        ASSERT_TRUE(click(d, "btnStart"));
        if (there)
            ASSERT_NO_FATAL_FAILURE(keepThenReplace(d, "btnStart", QStringLiteral("掉电存点参数文件已存在"), file, started));
        else
            EXPECT_EQ(shown<DlgMsgBox>(d), nullptr);
        ASSERT_EQ(started.count(), 1);
        // The signal carries the name as typed, without the added extension. exportFile() turns
        // folder and name into the real path, q into q.json, and so names the same file that the
        // question was about.
        EXPECT_EQ(started.at(0).at(1).toString(), QString::fromLatin1(name));
        ASSERT_FALSE(d.isNull());
        EXPECT_EQ(d->replaceableFile(), there ? file : QString());
        EXPECT_EQ(PowerOffPointParamsWidget::exportFile(target.path(), QString::fromLatin1(name)),
                  there ? file : target.filePath(QStringLiteral("q.json")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    }
    // Consent alone does not touch the file: the dialog only passes on which file may be replaced.
    EXPECT_EQ(DeskTest::readFile(file), QByteArray("the first export"));
}

// One class serves export and import. The mode decides its texts, whether a file name is asked for
// and which of the two signals the start button sends.
TEST_F(FileToolDialogs, SavePointDialogModes)
{
    VelmoType::SettingsProductInfoHardwareInfo serials;
    serials.ControllCabinetSNCode = QStringLiteral("CAB-7");
    CommonData::setSettingsProductInfoHardwareInfo(serials);

    auto *exporting = new PowerOffPointParamsWidget(PowerOffPointParamsWidget::ExportMode, &parent);
    exporting->show();
    EXPECT_EQ(text(exporting, "labelTitle"), QStringLiteral("掉电存点参数导出"));
    EXPECT_EQ(text(exporting, "labelPath"), QStringLiteral("导出位置："));
    EXPECT_EQ(text(exporting, "btnStart"), QStringLiteral("开始导出"));
    // The suggested name has the current time in its middle, so only the serial in front and the
    // fixed ending are compared.
    EXPECT_TRUE(text(exporting, "lineFileName").startsWith(QStringLiteral("CAB-7_")));
    EXPECT_TRUE(text(exporting, "lineFileName").endsWith(QStringLiteral("_PowerOffPointParams")));
    QSignalSpy exportAsked(exporting, &PowerOffPointParamsWidget::signalPowerOffPointParamsExport);
    // Two refusals follow each other, first a name without a folder, then a folder without a name.
    // The signal is counted after both and must not have been sent by either.
    ASSERT_TRUE(click(exporting, "btnStart")); // no folder: stays
    part<QLineEdit>(exporting, "lineFileName")->clear();
    FolderChoice::setNext(QStringLiteral("/tmp/points"));
    ASSERT_TRUE(click(exporting, "btnBrowse"));
    ASSERT_TRUE(click(exporting, "btnStart")); // no name: stays
    EXPECT_EQ(exportAsked.count(), 0);
    EXPECT_TRUE(exporting->isVisible());
    part<QLineEdit>(exporting, "lineFileName")->setText(QStringLiteral("p.JSON"));
    ASSERT_TRUE(click(exporting, "btnStart"));
    ASSERT_EQ(exportAsked.count(), 1);
    EXPECT_EQ(exportAsked.at(0).at(0).toString(), QStringLiteral("/tmp/points"));
    EXPECT_EQ(exportAsked.at(0).at(1).toString(), QStringLiteral("p.JSON"));

    auto *importing = new PowerOffPointParamsWidget(PowerOffPointParamsWidget::ImportMode, &parent);
    importing->show();
    EXPECT_EQ(text(importing, "labelTitle"), QStringLiteral("掉电存点参数导入"));
    EXPECT_EQ(text(importing, "labelWarning"), QStringLiteral("提示：导入掉电存点参数前请确认文件与当前机器匹配。"));
    // An import reads an existing file, so there is no name to enter. The path cannot be typed
    // either; it comes from the file chooser, whose answer is set separately from that of the
    // folder chooser.
    EXPECT_TRUE(part(importing, "lineFileName")->isHidden());
    EXPECT_TRUE(part(importing, "labelName")->isHidden());
    EXPECT_TRUE(part<QLineEdit>(importing, "linePath")->isReadOnly());
    QSignalSpy importAsked(importing, &PowerOffPointParamsWidget::signalPowerOffPointParamsImport);
    FileChooser::answerNext(QStringLiteral("/tmp/p.json"));
    ASSERT_TRUE(click(importing, "btnBrowse"));
    ASSERT_TRUE(click(importing, "btnStart"));
    ASSERT_EQ(importAsked.count(), 1);
    EXPECT_EQ(importAsked.at(0).at(0).toString(), QStringLiteral("/tmp/p.json"));
}

} // namespace
