// The servo page's exchange files: table files rebuild the table, value files fill its
// values, the export writes a value file; bad files leave the table as it was.
#include "CommonData.h"
#include "IsCheckDelegate.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoTestSupport.h"
#include "TableModel.h"
#include "VelmoTableView.h"
#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>

using namespace ServoTest;

namespace {

// Shared fixture: it puts a one-entry read-only list on disk, writes each input file into a
// temporary folder and hands its path to a real page in a host window. Tests then judge three
// things: the import's return value, the messages drained through messages(), and the model's
// cells or a snapshot of them. Import and export tests nearly always load a table first, since
// value files and exports work on the rows already there.
class ServoFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The list lives at a path the page class fixes, not in the temporary folder, so a
        // leftover from an earlier run is removed first and TearDown removes this one again.
        QFile::remove(ServoParamsPage::readOnlyListFile());
        QDir().mkpath(QFileInfo(ServoParamsPage::readOnlyListFile()).path());
        // The blank lines after the entry check in passing that empty lines in the list do no
        // harm.
        DeskTest::writeFile(ServoParamsPage::readOnlyListFile(), readOnlyListEntry().toUtf8() + "\n\n");
    }
    void TearDown() override
    {
        // Messages belong to the window, so they are closed while the host still exists; the host
        // is a member and is destroyed only after TearDown.
        WindowTest::closeMessages(&host.window);
        QFile::remove(ServoParamsPage::readOnlyListFile());
    }

    // Removes any file of that name before writing, so one name such as bad.csv can be reused in a
    // loop without old bytes surviving. Returns the full path, ready for import().
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        DeskTest::writeFile(path, bytes);
        return path;
    }
    // Goes straight to the page's import with a path, bypassing the file dialog;
    // CancelledImportDialogChangesNothing covers the way through the button.
    bool import(const QString &path) { return host.servo->importServoParamsExcel(path); }
    TableModel *model() { return host.servo->model(); }
    QVariant cell(int row, int column, int role = Qt::DisplayRole) { return model()->index(row, column).data(role); }
    // Reads and then closes the messages, so each call returns only what appeared since the
    // previous one. A test that skips a call will find the older texts in its next check.
    QStringList messages()
    {
        QStringList texts = WindowTest::shownMessages(&host.window);
        WindowTest::closeMessages(&host.window);
        return texts;
    }
    QByteArray readBack(const QString &path) { return DeskTest::readFile(path); }

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the page is gone before its files' folder
    // is deleted. It is built before SetUp runs, hence before the read-only list is written.
    PageHost host;
};

// Loads the same rows as GB2312 and as UTF-8 with a byte order mark, each into a fresh page, so
// the second pass can't succeed on what the first one left.
TEST_F(ServoFiles, TableFileRebuildsTheTableInEitherEncoding)
{
    QList<Row> rows = standardRows();
    // A value may carry a note after a colon: "12.5:出厂值" must load as the number 12.5. The blank
    // value in the next row must stay the two spaces it is, not turn into 0.
    rows[5].value = QStringLiteral("12.5:出厂值");
    rows[6].value = QStringLiteral("  ");
    // Two lines that must be skipped without failing the import: one whose first field is "yes"
    // instead of TRUE, and one that stops after 7 fields instead of 13.
    const QStringList extra = {QStringLiteral("yes,P1,0,H0E.01,1,0,9,u,1,跳过,0x2E02,0,FALSE"),
                               QStringLiteral("TRUE,P1,0,H0E.02,1,0,9")};
    for (Encoding encoding : {Encoding::Gb2312, Encoding::Utf8Bom}) {
        PageHost fresh;
        ASSERT_TRUE(fresh.servo->importServoParamsExcel(file(QStringLiteral("table.csv"), tableFile(rows, encoding, extra))));
        TableModel *m = fresh.servo->model();
        EXPECT_EQ(fresh.servo->servoParamsCount(), rows.size());
        ASSERT_EQ(m->rowCount(), rows.size());
        EXPECT_EQ(m->headerData(colReadAWirte, Qt::Horizontal).toString(), QStringLiteral("操作"));
        // The model has one more leading column than the file has fields, so file field i is shown
        // in column i + 1. Field 0 is left out because its place is taken by the page's own
        // columns.
        for (int i = 1; i < headerFields().size(); ++i)
            EXPECT_EQ(m->headerData(i + 1, Qt::Horizontal).toString(), headerFields().at(i)) << i;
        for (int r = 0; r < rows.size(); ++r) {
            const QModelIndex first = m->index(r, colReadAWirte);
            EXPECT_EQ(first.data().toBool(), r <= 1) << "read-only " << r;  // by flag, by list
            EXPECT_EQ(m->index(r, colIsCheck).data().toString(), QString()) << r;
            // The check state is kept under UserRole and the display text stays empty, so both are
            // tested: a new table starts with nothing ticked.
            EXPECT_FALSE(m->index(r, colIsCheck).data(Qt::UserRole).toBool()) << r;
            EXPECT_EQ(m->index(r, colParaIndex).data().toString(), rows[r].index) << r;
            EXPECT_EQ(m->index(r, colParaName).data().toString(), rows[r].name) << r;
            EXPECT_EQ(m->index(r, colIsReadOnly).data().toString(), rows[r].readOnly) << r;
            EXPECT_EQ(m->index(r, colDotDividedBits).data().toString(), rows[r].bits) << r;
            // H08.00 to H08.05, both ends included, are the tinted rows. The other rows must have
            // no background at all in a freshly loaded table, not merely a different colour.
            const bool pid = r >= rowOf(QStringLiteral("H08.00")) && r <= rowOf(QStringLiteral("H08.05"));
            const QVariant background = m->index(r, colParaIndex).data(Qt::BackgroundRole);
            EXPECT_EQ(background.isValid(), pid) << r;
            if (pid) {
                EXPECT_EQ(background.value<QBrush>().color(), QColor(0, 71, 187, 12)) << r;
            }
        }
        EXPECT_EQ(m->index(5, colValue).data(Qt::EditRole), QVariant(12.5));
        EXPECT_EQ(m->index(6, colValue).data(Qt::EditRole), QVariant(QStringLiteral("  ")));
        EXPECT_EQ(m->index(0, colValue).data(Qt::EditRole), QVariant(1.0));
        // The delegate keeps its own list of these rows beside the model's tint. Both must name
        // the same six rows, in ascending order.
        EXPECT_EQ(fresh.servo->readWriteDelegate()->pidRows(),
                  (QList<int>{rowOf("H08.00"), rowOf("H08.01"), rowOf("H08.02"), rowOf("H08.03"), rowOf("H08.04"),
                              rowOf("H08.05")}));
        EXPECT_EQ(fresh.view->itemDelegateForColumn(colIsCheck), fresh.servo->isCheckDelegate());
        EXPECT_EQ(fresh.view->itemDelegateForColumn(colReadAWirte), fresh.servo->readWriteDelegate());
        EXPECT_EQ(fresh.view->columnWidth(colReadAWirte), 120);
        EXPECT_EQ(fresh.view->columnWidth(colIsCheck), 60);
        EXPECT_EQ(fresh.view->columnWidth(colGroupCatogary), 120);
        EXPECT_EQ(fresh.view->columnWidth(colParaIndex), 80);
    }
}

// Loads three tables into one page, so state kept from the previous table would show: first the
// tint and the delegate's row list, then the row count.
TEST_F(ServoFiles, AnotherTableRepaintsThePidRowsAndLongTablesLoadWhole)
{
    ASSERT_TRUE(import(file(QStringLiteral("a.csv"), tableFile(standardRows()))));
    // Dropping the first three rows moves every remaining row up by three, so H08.05 goes from
    // oldPid to oldPid - 3.
    QList<Row> shifted = standardRows().mid(3);
    ASSERT_TRUE(import(file(QStringLiteral("b.csv"), tableFile(shifted))));
    const int oldPid = rowOf(QStringLiteral("H08.05"));  // now H08.05 sits 3 rows higher
    // A row that loses the tint on a reload is painted opaque white, unlike rows of a first load,
    // which have no background.
    EXPECT_EQ(cell(oldPid, colParaIndex, Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 255, 255));
    EXPECT_EQ(cell(oldPid - 3, colParaIndex, Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 71, 187, 12));
    EXPECT_EQ(host.servo->readWriteDelegate()->pidRows().last(), oldPid - 3);

    QList<Row> many;
    for (int i = 0; i < 320; ++i) {
        Row r = standardRows().at(2);
        // Gives every row its own index with a two-digit part after the dot: i = 319 yields 0x10 +
        // 3 and 319 - 270 = 49, so the last row is H13.49.
        r.index = QString::asprintf("H%02X.%02d", 0x10 + i / 90, i % 90);
        many.append(r);
    }
    ASSERT_TRUE(import(file(QStringLiteral("many.csv"), tableFile(many))));
    EXPECT_EQ(host.servo->servoParamsCount(), 320);
    ASSERT_EQ(model()->rowCount(), 320);
    EXPECT_EQ(cell(319, colParaIndex).toString(), QStringLiteral("H13.49"));
}

// Runs each bad file against one loaded table. An import has to be all or nothing: it returns
// false, shows exactly the expected text and leaves the snapshot equal.
TEST_F(ServoFiles, BadFilesLeaveTheTableAsItWas)
{
    const QString wrong = QStringLiteral("请导入正确的表格");
    const QString notAHeader = QStringLiteral("文件%1的表头不是伺服参数表格或参数值文件的表头");
    const QString noEncoding = QStringLiteral("文件%1的文本不属于可读取的任何一种编码（GB2312、GBK、GB18030、UTF-8）");
    // Bytes that are GB2312, GBK, GB18030 and UTF-8 text alike in none: the toolkit's GB2312
    // decoder reads them without complaint.
    const QByteArray noText = "\xFF\xFE\x80\x81\xC3\x28";
    const QByteArray valueHeader = "Version = 100121,,,,\r\nParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\r\n";
    // Each case holds a label for failure output, the file's bytes and the full list of expected
    // messages, with %1 where the path goes. Several value files put a good line before the bad
    // one, such as H00.02 = 5 before H05.01 = 12.34, so a value applied before the whole file was
    // judged would show up in the snapshot.
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList shown;
    } cases[] = {
        // Each names the file and what is wrong with it.
        {"header of three fields", "v\nParaIndStr,ParaName,ParaValue\nH00.02,a,5\n", {wrong + notAHeader}},
        {"value header spelt paravalue", "v\nParaIndStr,ParaMapIndStr,ParaName,paravalue,ReadOnly\nH00.02,m,n,5,FALSE\n", {wrong + notAHeader}},
        {"value file without its version line", "ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\nH00.02,m,n,5,FALSE\nH00.03,m,n,6,FALSE\n", {wrong + notAHeader}},
        {"one line", "Version = 100121,,,,\n", {wrong + QStringLiteral("文件%1缺少表头行")}},
        {"empty file", "", {wrong + QStringLiteral("文件%1是空的")}},
        {"table file without a parameter line",
         tableFile({}, Encoding::Gb2312, {QStringLiteral("yes,P1,0,H0E.01,1,0,9,u,1,n,m,0,FALSE"), QStringLiteral("TRUE,P1,0,H0E.02,1")}),
         {wrong + QStringLiteral("文件%1中没有参数行")}},
        {"table value that is no number",
         tableFile(standardRows().mid(0, 2), Encoding::Gb2312, {QStringLiteral("TRUE,P1,0,H0E.02,abc,0,9,u,1,n,m,0,FALSE")}),
         {wrong + QStringLiteral("文件%1第5行的参数值不是数字")}},
        // A value of a file that is no number names its row and the file, and says it is no number.
        {"file value that is no number", valueHeader + "H00.02,m,n,5,FALSE\r\nH00.03,m,n,x12,FALSE\r\n",
         {QStringLiteral("H00.03的参数值“x12”不是数字该文件中的数值均未导入：%1")}},
        {"bytes that decode in no encoding",
         QByteArray("v\r\nParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\r\nH00.02,m,\x80\xff\xc3,5,FALSE\r\n"),
         {wrong + noEncoding}},
        {"value file, a name in no encoding", valueHeader + "H00.02,m," + noText + ",41,FALSE\r\n", {wrong + noEncoding}},
        {"table file, a name in no encoding", tableFile(standardRows()) + "TRUE,P1,0,H0E.02,41,0,99,u,1," + noText + ",m,0,FALSE\r\n",
         {wrong + noEncoding}},
        {"UTF-8 marked file, a name in no encoding", "\xEF\xBB\xBF" + valueHeader + "H00.02,m," + noText + ",41,FALSE\r\n",
         {wrong + noEncoding}},
        {"value file matching no row", valueHeader + "H0F.02,m,n,5,FALSE\r\nH0F.03\r\n", {QStringLiteral("未匹配到可导入的参数")}},
        // Values that cannot be written: more decimals than the row has, or beyond a limit
        // (-100..65535, in the units of the value). The file is named, and that nothing of it came in.
        {"more decimals than the row has", valueHeader + "H00.02,m,n,5,FALSE\r\nH05.01,m,n,12.34,FALSE\r\n",
         {QStringLiteral("ParaIndex:H05.01配置参数超过限制!该文件中的数值均未导入：%1")}},
        {"value above the maximum", valueHeader + "H05.01,m,n,65535.1,FALSE\r\n",
         {QStringLiteral("ParaIndex:H05.01配置参数超过限制!该文件中的数值均未导入：%1")}},
        {"value below the minimum", valueHeader + "H05.03,m,n,-100.001,FALSE\r\n",
         {QStringLiteral("ParaIndex:H05.03配置参数超过限制!该文件中的数值均未导入：%1")}},
    };
    // A table must be loaded first: value files need rows to match, and an unchanged empty table
    // would prove little.
    ASSERT_TRUE(import(file(QStringLiteral("good.csv"), tableFile(standardRows()))));
    const QList<QVariant> before = snapshot(model());
    // The overlay breaks a long path over lines: compared without the breaks.
    const auto shown = [this] { return messages().replaceInStrings(QStringLiteral("\n"), QString()); };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("bad.csv"), c.bytes);
        EXPECT_FALSE(import(path)) << c.what;
        // The cases are const and replaceInStrings changes its list in place, so a copy is filled
        // with the path.
        EXPECT_EQ(shown(), QStringList(c.shown).replaceInStrings(QStringLiteral("%1"), QDir::toNativeSeparators(path))) << c.what;
        // Compared after every case against the same first snapshot, so the label names the first
        // file that altered the table.
        EXPECT_TRUE(snapshot(model()) == before) << c.what;
    }
    // A file that cannot be opened says why; no file chosen says nothing.
    for (const QString &path : {dir.path(), dir.filePath(QStringLiteral("missing.csv"))}) {
        EXPECT_FALSE(import(path)) << path;
        const QStringList texts = shown();
        // Stops here if there is no message, since first() on an empty list is not allowed.
        ASSERT_EQ(texts.size(), 1) << path;
        // Only the start is compared, because the reason after the colon comes from the failed
        // open and differs between a folder and a missing file.
        EXPECT_TRUE(texts.first().startsWith(wrong + QStringLiteral("无法打开文件") + QDir::toNativeSeparators(path) + QStringLiteral("：")))
            << texts.first();
        EXPECT_TRUE(snapshot(model()) == before) << path;
    }
    EXPECT_FALSE(import(QString()));
    EXPECT_EQ(messages(), QStringList());
}

// Matches by parameter index and takes over only the value; the file's "m" and "n" fields must not
// replace the row's own map index and name.
TEST_F(ServoFiles, ValueFileFillsTheValuesOfMatchingRows)
{
    QList<Row> rows = standardRows();
    // Puts a copy of the H08.00 row right behind the original, to pin down which of two equal
    // indexes receives the value.
    rows.insert(rowOf(QStringLiteral("H08.00")) + 1, rows.at(rowOf(QStringLiteral("H08.00"))));  // H08.00 twice
    ASSERT_TRUE(import(file(QStringLiteral("t.csv"), tableFile(rows))));
    QList<QVariant> before = snapshot(model());
    // Beyond plain values this covers spaces around a header field, the loose spelling "h8.0" for
    // H08.00, a note after a colon, a blank value, a line cut short after two fields and H0F.00,
    // which no row has. The last two are passed over silently, and the import still succeeds.
    const QByteArray values = "Version = 100121,,,,\n"
                              "ParaIndStr,ParaMapIndStr,ParaName, ParaValue ,ReadOnly\n"
                              "h8.0,m,n,42,FALSE\n"
                              "H00.02,m,n,12.5:出厂,FALSE\n"
                              "H00.03,m,n, ,FALSE\n"
                              "H01.01,m\n"
                              "H0F.00,m,n,3,FALSE\n"
                              "H05.01,m,n,65535,FALSE\n"    // its maximum (one decimal)
                              "H00.00,m,n,0.125,TRUE\n";    // read-only: never written, not judged
    ASSERT_TRUE(import(file(QStringLiteral("v.csv"), QTextCodec::codecForName("UTF-8")->fromUnicode(QString::fromUtf8(values)))));
    EXPECT_EQ(messages(), QStringList());
    const int pid = rowOf(QStringLiteral("H08.00"));
    EXPECT_EQ(cell(pid, colValue, Qt::EditRole), QVariant(42.0));
    EXPECT_EQ(cell(pid + 1, colValue, Qt::EditRole), QVariant(1.0));  // the second H08.00 keeps its value
    EXPECT_EQ(cell(2, colValue, Qt::EditRole), QVariant(12.5));
    EXPECT_EQ(cell(3, colValue, Qt::EditRole), QVariant(QStringLiteral(" ")));
    EXPECT_EQ(cell(rowOf(QStringLiteral("H05.01")), colValue, Qt::EditRole), QVariant(65535.0));
    // The read-only row takes the file's 0.125 into the table, although the same kind of value in
    // a writable row would be checked against decimals and limits.
    EXPECT_EQ(cell(0, colValue, Qt::EditRole), QVariant(0.125));
    EXPECT_EQ(host.servo->servoParamsCount(), rows.size());
    // Nothing but those five values changed.
    QList<QVariant> after = snapshot(model());
    int changed = 0;
    // The five are H08.00 (first row only), H00.02, H00.03, H05.01 and H00.00. A sixth difference
    // would mean that a skipped line or another field got through.
    for (int i = 0; i < before.size(); ++i)
        changed += before.at(i) != after.at(i);
    EXPECT_EQ(changed, 5);
}

// Exports a table, checks the file's text, spoils every value and imports the file again, so the
// writer and the reader are held to the same format.
TEST_F(ServoFiles, ExportedValuesComeBackByImport)
{
    // These settings feed the suggested file name. They are static and outlive the page, so the
    // test clears them at its end.
    CommonData::setControllerType({0, QStringLiteral("Halm5"), QStringLiteral("Halm5"), QString()});
    CommonData::setStrPropertiesCabinetType({QStringLiteral("Tarn162"), QStringLiteral("1000")});
    VelmoType::SettingsVersion versions;
    versions.control = QStringLiteral("2.1.0.7");
    CommonData::setCurrentSettingsVersion(versions);
    host.combo->setCurrentText(QStringLiteral("J3"));
    // Three decimals and wide limits in every row: each of the values below fits every drive.
    QList<Row> rows = standardRows();
    for (Row &r : rows) {
        r.bits = QStringLiteral("3");
        r.min = QStringLiteral("-1e9");
        r.max = QStringLiteral("1e9");
    }
    ASSERT_TRUE(import(file(QStringLiteral("t.csv"), tableFile(rows))));
    // Dealt out in turn by r % 6: row 0 gets 0.5, row 1 gets 1000, row 6 gets 0.5 again. The set
    // mixes fractions, a negative number and a blank that must survive as a blank.
    const QList<QVariant> values = {0.5, 1000.0, 12.34, -7.0, QStringLiteral(" "), 65535.0};
    for (int r = 0; r < model()->rowCount(); ++r)
        model()->setData(model()->index(r, colValue), values.at(r % values.size()), Qt::EditRole);

    // The target already exists, so the export has to replace it; the exact line count below shows
    // that nothing of the old text remains.
    const QString path = file(QStringLiteral("out.csv"), "an older file\n");
    // Supplies the answer of the next file dialog, so the export runs without anyone choosing a
    // file.
    ServoParamsPage::setNextFileName(path);
    host.servo->exportServoParamsExcel();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("导出关节表格成功")});
    // The suggested path joins controller type, first cabinet entry, control version, three
    // two-digit numbers and the joint picked in the combo box. The numbers change between runs, so
    // they are matched by pattern.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/Halm5_Tarn162_2\\.1\\.0\\.7_\\d\\d-\\d\\d-\\d\\d_J3\\.csv$")
                                       .arg(QRegularExpression::escape(QCoreApplication::applicationDirPath())))
                    .match(ServoParamsPage::lastDialogStartPath())
                    .hasMatch())
        << ServoParamsPage::lastDialogStartPath();
    const QStringList lines = QString::fromUtf8(readBack(path)).split(QLatin1Char('\n'));
    // The version line, the header line, one line per row, and an empty last piece because the
    // text ends in a line break.
    ASSERT_EQ(lines.size(), model()->rowCount() + 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("Version = 100121,,,,"));
    EXPECT_EQ(lines.at(1), QStringLiteral("ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly"));
    const Row first = standardRows().at(0);
    EXPECT_EQ(lines.at(2), QStringList({first.index, first.mapIndex, first.name, QStringLiteral("0.5"), first.readOnly})
                               .join(QLatin1Char(',')));
    // Written as plain digits: neither an exponent nor a thousands separator, which would split
    // the field at its comma.
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral(",1000,"))) << lines.at(3);
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // t.csv, out.csv: no temporary left

    // 99 is none of the exported values, so a row that still holds it was not filled by the
    // import.
    for (int r = 0; r < model()->rowCount(); ++r)
        model()->setData(model()->index(r, colValue), 99.0, Qt::EditRole);
    ASSERT_TRUE(import(path));
    for (int r = 0; r < model()->rowCount(); ++r) {
        // Only rows whose index contains a dot are compared; the others are not expected to get
        // their value back.
        if (cell(r, colParaIndex).toString().contains(QLatin1Char('.'))) {
            EXPECT_EQ(cell(r, colValue, Qt::EditRole), values.at(r % values.size())) << r;
        }
    }
    CommonData::setControllerType({});
    CommonData::setStrPropertiesCabinetType({});
    CommonData::setCurrentSettingsVersion({});
}

// A failed export must name its target and leave the old file and its folder untouched, with no
// partial or temporary file behind.
TEST_F(ServoFiles, ExportThatCannotBeWrittenKeepsWhatWasThere)
{
    ASSERT_TRUE(import(file(QStringLiteral("t.csv"), tableFile(standardRows()))));
    // A folder on a read-only mount (the virtual controller's own mount namespace).
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    const QString kept = locked + QStringLiteral("/kept.csv");
    DeskTest::writeFile(kept, "kept\n");
    // Binding the folder onto itself makes it a mount of its own, which the second call can turn
    // read-only without affecting the rest of the temporary folder. Permission bits would not do,
    // as they don't stop root. The kept file has to be written before this.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), locked, locked}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), locked}), 0);
    // Three ways to fail: an existing file on the read-only mount, a path that is itself a folder,
    // and a path whose parent folders don't exist.
    for (const QString &target : {kept, dir.path(), dir.filePath(QStringLiteral("no/such/folder.csv"))}) {
        ServoParamsPage::setNextFileName(target);
        host.servo->exportServoParamsExcel();
        // The overlay wraps a long path over several lines.
        EXPECT_EQ(messages().join(QString()).remove(QLatin1Char('\n')),
                  QStringLiteral("导出关节表格失败:") + QDir::toNativeSeparators(target))
            << target;
    }
    EXPECT_EQ(readBack(kept), QByteArray("kept\n"));
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.csv")});
    // Unmounted before the fixture goes away, because a folder that is still a mount point can't
    // be deleted with the temporary folder.
    EXPECT_EQ(QProcess::execute(QStringLiteral("umount"), {locked}), 0);

    // Cancelled: nothing written, nothing said. An empty table: the two header lines.
    ServoParamsPage::setNextFileName(QString());
    host.servo->exportServoParamsExcel();
    EXPECT_EQ(messages(), QStringList());
    model()->setRowCount(0);
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    ServoParamsPage::setNextFileName(empty);
    host.servo->exportServoParamsExcel();
    // Compared byte for byte, which also fixes plain line feeds and no byte order mark at the
    // start.
    EXPECT_EQ(readBack(empty), QByteArray("Version = 100121,,,,\nParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly\n"));
    messages();
}

// Takes the user's way in, through the import button and its dialog, where the empty file name
// stands for a cancelled choice.
TEST_F(ServoFiles, CancelledImportDialogChangesNothing)
{
    ASSERT_TRUE(import(file(QStringLiteral("t.csv"), tableFile(standardRows()))));
    const QList<QVariant> before = snapshot(model());
    ServoParamsPage::setNextFileName(QString());
    host.importButton->click();
    EXPECT_EQ(messages(), QStringList());
    EXPECT_TRUE(snapshot(model()) == before);
}

} // namespace
