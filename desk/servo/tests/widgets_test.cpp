// The servo table's widgets as the page wires them: the tick-all header, the tick boxes, the
// read and write buttons of each row, PID row panels, tool tips and the value colour.
#include "IsCheckDelegate.h"
#include "MyCheckBoxHeader.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoTestSupport.h"
#include "TableModel.h"
#include "VelmoTableView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace ServoTest;

namespace {

// Puts an imported table on a page and drives its widgets with simulated mouse events. SetUp()
// prepares the read-only address list and the standard table, and load() can swap in another table
// under the same delegates. The helpers turn rows and logical columns into viewport coordinates,
// so a row must be in view before it is pressed. Row panels come from painting, which is why the
// tests grab the view after a scroll or a resize.
class ServoWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(QFileInfo(ServoParamsPage::readOnlyListFile()).path());
        QFile::remove(ServoParamsPage::readOnlyListFile());
        // The host member is built before SetUp() runs, so the list has to be in place before the
        // first load: row 1 is read-only through it alone.
        DeskTest::writeFile(ServoParamsPage::readOnlyListFile(), readOnlyListEntry().toUtf8() + "\n");
        load(standardRows());
        // Row presses are only watched here: the page's own reaction is tested against a controller.
        QObject::disconnect(host.servo->readWriteDelegate(), nullptr, host.servo.get(), nullptr);
    }
    void TearDown() override { QFile::remove(ServoParamsPage::readOnlyListFile()); }
    void load(const QList<Row> &rows)
    {
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        QFile::remove(path);
        DeskTest::writeFile(path, tableFile(rows));
        // A failed import returns from load() only. When it happens under SetUp(), the test body
        // does not run either.
        ASSERT_TRUE(host.servo->importServoParamsExcel(path));
        host.view->grab();  // paints every visible cell, so the row panels exist
    }
    TableModel *model() { return host.servo->model(); }
    MyCheckBoxHeader *header() { return host.servo->header(); }
    // Reads the tick state from the model, one entry per row in row order, so it also covers rows
    // that are scrolled out of view.
    QList<bool> ticks()
    {
        QList<bool> t;
        for (int r = 0; r < model()->rowCount(); ++r)
            t.append(model()->index(r, colIsCheck).data(Qt::UserRole).toBool());
        return t;
    }
    QPoint cellCentre(int row, int column) { return host.view->visualRect(model()->index(row, column)).center(); }
    void clickHeaderSection(int logical)
    {
        // The position is looked up by logical index, so the click still lands on the right column
        // after the sections have been reordered.
        const int x = header()->sectionViewportPosition(logical) + header()->sectionSize(logical) / 2;
        QTest::mouseClick(header()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header()->height() / 2));
    }
    void pressCell(const QPoint &at, bool twice = false)
    {
        QTest::mousePress(host.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(host.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (twice)
            QTest::mouseDClick(host.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Gives null while the row has no panel. Callers that use the result directly need the row to
    // have been painted first.
    QPushButton *rowButton(int row, const char *name)
    {
        QWidget *panel = host.servo->readWriteDelegate()->panel(model()->index(row, colReadAWirte));
        return panel ? panel->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }
    // A press on the named button of a row, in view coordinates.
    QPoint onButton(int row, const char *name)
    {
        const QRect cell = host.view->visualRect(model()->index(row, colReadAWirte));
        // A button's geometry is relative to its panel, and the panel covers the cell, so the
        // cell's top left corner is added to get view coordinates.
        return cell.topLeft() + rowButton(row, name)->geometry().center();
    }

    QTemporaryDir dir;
    PageHost host;
};

// Checks how the header box and the row boxes affect each other: the header sets every row,
// unticking a row clears the header, and ticking rows never sets it.
TEST_F(ServoWidgets, TickAllBoxAndRowBoxes)
{
    const int rows = model()->rowCount();
    clickHeaderSection(colIsCheck);
    EXPECT_TRUE(header()->isChecked());
    EXPECT_EQ(ticks(), QVector<bool>(rows, true).toList());

    // Created after the header click, so it counts row presses only.
    QSignalSpy rowSignals(host.servo->isCheckDelegate(), &IsCheckDelegate::signalIsCheckHeader);
    pressCell(cellCentre(2, colIsCheck));
    EXPECT_FALSE(header()->isChecked());
    QList<bool> expected = QVector<bool>(rows, true).toList();
    expected[2] = false;
    EXPECT_EQ(ticks(), expected);

    // A fast second click arrives as a double click: two toggles, two signals.
    pressCell(cellCentre(4, colIsCheck), true);
    // Row 4 was toggled twice and ends where it began, so row 2 is still the only one unticked.
    EXPECT_EQ(ticks(), expected);
    // One signal from row 2 and two from row 4.
    EXPECT_EQ(rowSignals.count(), 3);

    clickHeaderSection(colIsCheck);  // was cleared: ticks every row again
    EXPECT_EQ(ticks(), QVector<bool>(rows, true).toList());
    clickHeaderSection(colIsCheck);
    EXPECT_EQ(ticks(), QVector<bool>(rows, false).toList());

    // Ticking the rows one by one leaves the header box as it is.
    for (int r = 0; r < 5; ++r)
        pressCell(cellCentre(r, colIsCheck));
    EXPECT_FALSE(header()->isChecked());

    // Dragged into another place, the box stays on its column.
    header()->moveSection(header()->visualIndex(colIsCheck), 6);
    // The header box was still clear, so this click ticks every row, including the five already
    // ticked by hand.
    clickHeaderSection(colIsCheck);
    EXPECT_TRUE(header()->isChecked());
    EXPECT_EQ(ticks(), QVector<bool>(rows, true).toList());
    // A click on another column's section must leave the tick-all box alone.
    clickHeaderSection(colParaIndex);
    EXPECT_TRUE(header()->isChecked());
}

// Presses buttons on a writable and a read-only row and checks which row number each signal
// carries. A disabled write button must stay silent.
TEST_F(ServoWidgets, RowButtonsReportTheirRow)
{
    QSignalSpy reads(host.servo->readWriteDelegate(), &ReadAWriteBtnDelegate::startSingleRead);
    QSignalSpy writes(host.servo->readWriteDelegate(), &ReadAWriteBtnDelegate::startSingleWrite);
    const int writable = 3;
    ASSERT_FALSE(rowButton(0, "btnWrite")->isEnabled());  // read-only by its flag
    ASSERT_FALSE(rowButton(1, "btnWrite")->isEnabled());  // read-only by the address list
    ASSERT_TRUE(rowButton(writable, "btnWrite")->isEnabled());

    pressCell(onButton(writable, "btnRead"));
    pressCell(onButton(writable, "btnWrite"));
    pressCell(onButton(1, "btnRead"));
    pressCell(onButton(1, "btnWrite"));
    // Both rows can be read, but only the writable one can be written: four presses give two reads
    // and one write.
    EXPECT_EQ(reads.count(), 2);
    EXPECT_EQ(reads.value(0).value(0).toInt(), writable);
    EXPECT_EQ(reads.value(1).value(0).toInt(), 1);
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.value(0).value(0).toInt(), writable);

    // A press where no button is: a wider column leaves room beside the two buttons.
    host.view->setColumnWidth(colReadAWirte, 200);
    host.view->grab();
    const QRect cell = host.view->visualRect(model()->index(writable, colReadAWirte));
    // These rectangles are in panel coordinates, so the search below tests x from the cell's left
    // edge and adds the cell's corner only to the point it keeps.
    const QRect read = rowButton(writable, "btnRead")->geometry(), write = rowButton(writable, "btnWrite")->geometry();
    QPoint gap;
    for (int x = 1; x < cell.width() - 1 && gap.isNull(); ++x)
        if (!read.contains(x, cell.height() / 2) && !write.contains(x, cell.height() / 2))
            gap = cell.topLeft() + QPoint(x, cell.height() / 2);
    ASSERT_FALSE(gap.isNull());
    pressCell(gap);
    // Still the two reads and one write from before: the press in the gap added nothing.
    EXPECT_EQ(reads.count() + writes.count(), 3);
}

// Loads three tables in turn under one delegate, to show that a panel's colour and write button
// follow the row now shown and not the one that had the same number before.
TEST_F(ServoWidgets, PanelsFollowPidRowsAndReadOnlyFlags)
{
    const int pid = rowOf(QStringLiteral("H08.02"));
    // The PID row may lie below the visible part, and a row that has not been painted has no panel
    // to ask for.
    host.view->scrollTo(model()->index(pid, 0));
    host.view->grab();
    const QString pidSheet = QStringLiteral("background-color:rgba(238, 244, 252);color:#0047BB;");
    const QString plainSheet = QStringLiteral("background-color:rgb(255,255,255);color:#0047BB;");
    ReadAWriteBtnDelegate *d = host.servo->readWriteDelegate();
    EXPECT_EQ(d->panel(model()->index(pid, 0))->styleSheet(), pidSheet);
    EXPECT_EQ(d->panel(model()->index(pid - 3, 0))->styleSheet(), plainSheet);
    // Drawn in its colour: a point of the cell beside the buttons.
    host.view->setColumnWidth(colReadAWirte, 200);
    const QImage shot = host.view->viewport()->grab().toImage();
    const auto besideButtons = [&](int row) {
        const QRect cell = host.view->visualRect(model()->index(row, colReadAWirte));
        // Three pixels in from the right edge, which the widened column leaves free of buttons.
        return shot.pixelColor(cell.right() - 3, cell.center().y());
    };
    EXPECT_EQ(besideButtons(pid), QColor(238, 244, 252));
    EXPECT_EQ(besideButtons(pid - 3), QColor(255, 255, 255));
    host.view->setColumnWidth(colReadAWirte, 120);

    // The next table has no PID row there, and its first rows are writable.
    QList<Row> rows = standardRows().mid(2);
    load(rows);
    host.view->scrollTo(model()->index(pid, 0));
    host.view->grab();
    EXPECT_EQ(d->panel(model()->index(pid, 0))->styleSheet(), pidSheet);  // H08.04 now
    EXPECT_EQ(model()->index(pid + 2, colParaIndex).data().toString(), QStringLiteral("H09.00"));
    host.view->scrollTo(model()->index(0, 0));
    host.view->grab();
    // Rows 0 and 1 had disabled write buttons under the first table, so an enabled one here proves
    // the old state was not carried over.
    EXPECT_TRUE(rowButton(0, "btnWrite")->isEnabled());
    EXPECT_TRUE(rowButton(1, "btnWrite")->isEnabled());
    // Starting at H09.00 leaves no PID rows, so a tinted panel in the loop below would be a
    // leftover from an earlier table.
    load(standardRows().mid(rowOf(QStringLiteral("H09.00"))));
    host.view->scrollTo(model()->index(pid, 0));
    host.view->grab();
    for (int r = 0; r < model()->rowCount(); ++r) {
        // Rows that were not painted may have no panel and are passed over.
        if (QWidget *panel = d->panel(model()->index(r, 0))) {
            EXPECT_EQ(panel->styleSheet(), plainSheet) << r;
        }
    }
}

// Moves the mouse over cells with and without text. The order matters: each case without a tip
// follows one or more others, so a tip still showing from before has to go.
TEST_F(ServoWidgets, CellTextShowsAsToolTip)
{
    EXPECT_EQ(model()->index(3, 8).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    const struct {
        QWidget *target;
        QPoint at;
        QString tip;
    } cases[] = {
        {host.view->viewport(), cellCentre(5, colParaName), standardRows().at(5).name},
        {host.view->viewport(), cellCentre(5, 20), QString()},  // no cell item there
        {header()->viewport(), QPoint(header()->sectionViewportPosition(colParaName) + 5, 5), QString()},
        {host.view->viewport(), cellCentre(6, colParaIndex), standardRows().at(6).index},
    };
    for (const auto &c : cases) {
        QTest::mouseMove(c.target, c.at);
        // Sent straight to the target with no button held, so the case does not depend on the
        // cursor move producing an event of its own.
        QMouseEvent move(QEvent::MouseMove, c.at, c.target->mapToGlobal(c.at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.target, &move);
        // A tool tip that is hidden goes after a short fade.
        QElapsedTimer t;
        t.start();
        // Waits at least 20 ms. Where no tip is expected it goes on until the old one has faded,
        // for 3 seconds at most.
        do
            QTest::qWait(20);
        while (c.tip.isEmpty() && QToolTip::isVisible() && t.elapsed() < 3000);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.tip;
    }
    QToolTip::hideText();
}

// Opens the editor on one cell for each case and commits with Return. Untouched values must come
// back exactly, so 1234.5678 may not turn into 1234.57; typed numbers are stored as numbers with
// outer spaces dropped, and other text stays text.
TEST_F(ServoWidgets, EditingAValueKeepsEveryDecimalPlace)
{
    const struct {
        QVariant before;
        const char *typed;  // nullptr: left as it was
        QVariant after;
    } cases[] = {
        {1.022, nullptr, 1.022}, {1234.5678, nullptr, 1234.5678}, {1.0, "0.125", 0.125},
        {1.0, " 12 ", 12.0},    {1.0, "abc", QStringLiteral("abc")}, {QStringLiteral(" "), nullptr, QStringLiteral(" ")},
    };
    const QModelIndex value = model()->index(7, colValue);
    for (const auto &c : cases) {
        model()->setData(value, c.before, Qt::EditRole);
        host.view->setCurrentIndex(value);
        host.view->edit(value);
        auto *editor = host.view->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        if (c.typed)
            editor->setText(QLatin1String(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);  // commits once the press is handled
        QCoreApplication::processEvents();
        // The closed editor is waiting for its deferred deletion. Were it still there, findChild()
        // in the next case could return it instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(value.data(Qt::EditRole), c.after) << (c.typed ? c.typed : "unchanged");
    }
}

// The colour depends on the connection state at the time of the change, and only the value column
// gets it.
TEST_F(ServoWidgets, ValuesChangedWhileConnectedTurnGreen)
{
    const QModelIndex value = model()->index(3, colValue);
    model()->setData(value, 5.0, Qt::EditRole);
    EXPECT_FALSE(value.data(Qt::ForegroundRole).isValid());
    // The page takes its connection state from this property of the button, so no controller is
    // needed.
    host.connectButton->setProperty("isConnected", 2);
    model()->setData(value, 6.0, Qt::EditRole);
    EXPECT_EQ(value.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("#3EB72A")));
    model()->setData(model()->index(3, colParaName), QStringLiteral("x"), Qt::EditRole);
    EXPECT_FALSE(model()->index(3, colParaName).data(Qt::ForegroundRole).isValid());
}

} // namespace
