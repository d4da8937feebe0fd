/*
 * Drives the progress dialog through its public setters and reads the outcome from its child
 * widgets, by object name or by grabbed pixels. Each test builds its own Fixture, which lays the
 * dialog as a child over a shown window, and startRun() then sets title, range and start value
 * before showing it. The text given to setHeadLabel() selects the state, and with it the visible
 * parts, the state line and the bar colour. Speed and size texts come from two successive progress
 * values, so the order of the setter calls matters.
 */
#include "ProgressDialog.h"
#include "TestTranslator.h"
#include "WidgetTestMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
const int MiB = 1024 * 1024;

// The dialog as the main window keeps it: a child covering the window, hidden until a run.
struct Fixture
{
    QWidget window;
    // Owned by window through the parent link, so the fixture never deletes it.
    ProgressDialog *dialog;
    explicit Fixture()
    {
        paintWhite(&window);
        window.resize(1280, 960);
        window.show();
        dialog = new ProgressDialog(&window);
        dialog->setGeometry(0, 0, window.width(), window.height());
    }
    // Looks the widget up by object name and type, so renaming a child in the dialog breaks these
    // tests at run time, not at compile time.
    template <typename T>
    T *child(const char *name) const
    {
        T *w = dialog->findChild<T *>(name);
        Q_ASSERT(w);
        return w;
    }
    QLabel *label(const char *name) const { return child<QLabel>(name); }
    QProgressBar *bar() const { return child<QProgressBar>("progressBar"); }
    QPushButton *confirm() const { return child<QPushButton>("btnConfirm"); }
    // Sets no head label, so the dialog is visible afterwards while the transfer labels and
    // buttons stay hidden. Tests that need a state call setHeadLabel() themselves.
    void startRun(int range)
    {
        dialog->setTitle("V3.2.1 package");
        dialog->setProgressRange(range);
        dialog->setInitProgressValue(0);
        dialog->raise();
        dialog->show();
    }
};

// Samples the centre pixel, which lies in the filled part only when the value is clearly above
// half of the range; the callers fill the bar to 100 of 100 first. The bar shows no text, so no
// glyph can cover that pixel.
QColor chunkColorOf(QProgressBar *bar)
{
    const QImage image = bar->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

class TestProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    void startsHiddenParts();
    void speedAndSizeTexts_data();
    void speedAndSizeTexts();
    void headLabelStates_data();
    void headLabelStates();
    void endColoursAndConfirm();
    void rangeHidesButtonsAndLogs();
    void languageChangeEmptiesTexts();
};

void TestProgressDialog::startsHiddenParts()
{
    Fixture f;
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(!f.dialog->isWindow());
    // The dialog is reused from run to run, so closing it must not destroy it.
    QVERIFY(!f.dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(f.dialog->windowTitle(), QString("Progress"));
    f.startRun(10 * MiB);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    for (const char *name : {"labelDownloadCase", "labelDownloadSpeed", "labelProgress"})
        QVERIFY2(!f.label(name)->isVisible(), name);
    QVERIFY(!f.confirm()->isVisible());
    QVERIFY(!f.child<QPushButton>("btnClose")->isVisible());
    QCOMPARE(f.child<QWidget>("widget")->size(), QSize(550, 204));
    // the dim cover over the whole window around the white card
    const QImage image = f.window.grab().toImage();
    // The point (3, 3) is far outside the 550 x 204 card in a 1280 x 960 window, so it shows the
    // window's white dimmed by the cover.
    QCOMPARE(image.pixelColor(3, 3), QColor(155, 155, 155));
}

// The sizes as they are, in the unit that suits them; none of a whole that is unknown (range 0).
void TestProgressDialog::speedAndSizeTexts_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("size");
    // The speed is the difference of the two values in KiB: 5 MiB - 4 MiB = 1048576 bytes, and
    // 1048576 / 1024 = 1024.00.
    QTest::newRow("1 MiB in a second") << 10 * MiB << 4 * MiB << 5 * MiB << "1024.00" << "5.0 MB / 10.0 MB";
    // A value below the previous one is not clamped: the difference of -1 MiB is shown as a
    // negative speed.
    QTest::newRow("transfer restarted") << 10 * MiB << 5 * MiB << 4 * MiB << "-1024.00" << "4.0 MB / 10.0 MB";
    // Under 1024 bytes the size is a whole number of bytes, while the speed is still in KiB: 1000
    // / 1024 = 0.98.
    QTest::newRow("below 1 KiB") << 10 * MiB << 0 << 1000 << "0.98" << "1000 B / 10.0 MB";
    // 360000 / 1024 = 351.5625, given with two decimals as speed and one as size. Both halves of
    // the size pick their own unit, so the whole is in KB here too.
    QTest::newRow("a package under 1 MiB, whole") << 360000 << 0 << 360000 << "351.56" << "351.6 KB / 351.6 KB";
    QTest::newRow("whole unknown") << 0 << 0 << 0 << "0.00" << "";
}

void TestProgressDialog::speedAndSizeTexts()
{
    QFETCH(int, range);
    QFETCH(int, previous);
    QFETCH(int, current);
    QFETCH(QString, speed);
    QFETCH(QString, size);
    Fixture f;
    f.startRun(range);
    f.dialog->setHeadLabel("downloading...");
    // Sets the base for the difference that the next call shows as speed. The two calls follow
    // each other at once and still give the full difference, so the text does not depend on
    // measured time.
    f.dialog->setInitProgressValue(previous);
    f.dialog->setProgressValue(current);
    QCOMPARE(f.label("labelDownloadSpeed")->text(), QString("下载速度：%1 KB/s").arg(speed));
    QCOMPARE(f.label("labelDownloadCase")->text(), size);
    // With range 0 the size text is empty and the bar's own value is left unchecked.
    if (range > 0)
        QCOMPARE(f.bar()->value(), current);
    QVERIFY(!f.bar()->isTextVisible());
    QVERIFY(f.label("labelDownloadSpeed")->isVisible());
    // The next transfer shows no size of this one.
    f.dialog->setHeadLabel("downloading...");
    QCOMPARE(f.label("labelDownloadCase")->text(), QString());
}

void TestProgressDialog::headLabelStates_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<bool>("confirmShown");
    QTest::addColumn<bool>("transferShown");
    QTest::addColumn<QString>("stateLine");
    QTest::addColumn<QString>("chunk");
    QTest::newRow("download") << "downloading..." << false << true << "下载中" << "#0047BB";
    // The text holds both key words; the download state has to be tested first, or the confirm
    // button would appear during a transfer.
    QTest::newRow("download wins over fail") << "download failed" << false << true << "下载中" << "#0047BB";
    // In both end states the state line carries the title given in startRun() instead of a
    // progress text.
    QTest::newRow("success") << "success!" << true << false << "V3.2.1 package" << "#3EB72A";
    QTest::newRow("fail") << "failed!" << true << false << "V3.2.1 package" << "#CE4949";
    // The percentage is 40 of the range 100 that the test sets before the head label.
    QTest::newRow("import") << "importing" << false << false << "导入中 40%" << "#0047BB";
    // Matching is case-sensitive. Text without a key word leaves the state line empty, the bar
    // blue and the button hidden.
    QTest::newRow("Success is no key word") << "Success" << false << false << "" << "#0047BB";
}

void TestProgressDialog::headLabelStates()
{
    QFETCH(QString, head);
    QFETCH(bool, confirmShown);
    QFETCH(bool, transferShown);
    QFETCH(QString, stateLine);
    QFETCH(QString, chunk);
    Fixture f;
    f.startRun(100);
    // Must precede setHeadLabel(), because the import row expects the percentage to be in the
    // state line right after that call.
    f.dialog->setProgressValue(40);
    f.dialog->setHeadLabel(head);
    QCOMPARE(f.confirm()->isVisible(), confirmShown);
    QCOMPARE(f.label("labelDownloadSpeed")->isVisible(), transferShown);
    QCOMPARE(f.label("labelDownloadCase")->isVisible(), transferShown);
    QCOMPARE(f.label("labelProgress")->text(), stateLine);
    QVERIFY(!f.label("labelProgress")->isVisible()); // the state line is never shown
    QVERIFY2(f.bar()->styleSheet().contains(QString("background-color: %1;").arg(chunk)),
             qPrintable(f.bar()->styleSheet()));
}

void TestProgressDialog::endColoursAndConfirm()
{
    Fixture f;
    f.startRun(100);
    f.dialog->setHeadLabel("downloading...");
    // Fills the bar completely so that chunkColorOf() samples the chunk and not the groove.
    f.dialog->setProgressValue(100);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCOMPARE(chunkColorOf(f.bar()), QColor("#0047BB"));

    f.dialog->setHeadLabel("fail");
    QCOMPARE(chunkColorOf(f.bar()), QColor("#CE4949"));
    f.dialog->setHeadLabel("success");
    QCOMPARE(chunkColorOf(f.bar()), QColor("#3EB72A"));

    // confirm: blue again, closed but kept for the next run
    QTest::mouseClick(f.confirm(), Qt::LeftButton);
    QVERIFY(!f.dialog->isVisible());
    QVERIFY(!f.confirm()->isVisible());
    QCOMPARE(chunkColorOf(f.bar()), QColor("#0047BB"));
    // A deleteLater() would leave the dialog alive until its deferred delete is delivered.
    // Flushing these events first makes the count below prove that the dialog was kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.window.findChildren<ProgressDialog *>().size(), 1);
}

void TestProgressDialog::rangeHidesButtonsAndLogs()
{
    Fixture f;
    f.startRun(100);
    f.dialog->setHeadLabel("success");
    QVERIFY(f.confirm()->isVisible());
    // Has to be registered before the call that logs: the test fails if the announced message does
    // not arrive. 5 * 1024 * 1024 = 5242880.
    QTest::ignoreMessage(QtDebugMsg, "setProgressRange 5242880");
    f.dialog->setProgressRange(5 * MiB);
    QVERIFY(!f.confirm()->isVisible());
    QCOMPARE(f.dialog->progressRange(), 5 * MiB);
    QCOMPARE(f.bar()->maximum(), 5 * MiB);
    QTest::ignoreMessage(QtDebugMsg, "setProgressValue 1024");
    f.dialog->setProgressValue(1024);
}

void TestProgressDialog::languageChangeEmptiesTexts()
{
    Fixture f;
    f.startRun(10 * MiB);
    f.dialog->setHeadLabel("downloading...");
    f.dialog->setProgressValue(MiB);
    TableTranslator translator;
    translator.add("ProgressDialog", "确认", "Confirm");
    QCoreApplication::installTranslator(&translator);
    // Installing a translator reaches the widgets through posted events, so the text changes only
    // once the event loop runs; hence the retrying compare.
    QTRY_COMPARE(f.confirm()->text(), QString("Confirm"));
    QCoreApplication::removeTranslator(&translator);
    // The same language change that renewed the button cleared these labels, though a transfer was
    // showing. A caller has to set the texts again after a switch.
    for (const char *name : {"labelTitle", "labelProgress", "labelDownloadSpeed", "labelDownloadCase"})
        QVERIFY2(f.label(name)->text().isEmpty(), name);
    // Sent directly, so the dialog handles it before the next line. With the translator gone, the
    // button falls back to its source text.
    QEvent change(QEvent::LanguageChange);
    QVERIFY(QCoreApplication::sendEvent(f.dialog, &change));
    QCOMPARE(f.confirm()->text(), QString("确认"));
}

PRAXA_WIDGET_TEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
