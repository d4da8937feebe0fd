// The servo page of the whole main window, connected to the simulated control service inside
// a virtual controller: the template at connection, the page lock, read and write of the
// ticked rows, the row buttons and the addressing of arms whose drives answer through J1.
#include "ChallengeLock.h"
#include "DlgMsgBox.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoDialogs.h"
#include "ServoParamAddress.h"
#include "ServoParamBubbleTipWidget.h"
#include "ServoTestSupport.h"
#include "VelmoTableView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using namespace ServoTest;

namespace {

constexpr int kEntryWaitMs = 5;  // the test script's wait per entry

double shown(int joint, int row)
{
    const Row r = standardRows().at(row);
    return ServoParamAddress::dotDividedBitsValue(true, r.bits.toInt(), storedValue(joint, row));
}

QList<int> addressedRows()
{
    QList<int> rows;
    for (int r = 0; r < standardRows().size(); ++r)
        if (ServoParamAddress::hasAddress(standardRows().at(r).index))
            rows << r;
    return rows;
}

QString bubbleText(ServoParamBubbleTipWidget *b) { return b->findChild<QLabel *>(QStringLiteral("labelText"))->text(); }

class ServoPage : public ServoWindow {
protected:
    int page() { return w<QStackedWidget>("stackedWidget")->currentIndex(); }
    // The question now asked before a write (nullptr: none).
    DlgMsgBox *question()
    {
        for (DlgMsgBox *b : window->findChildren<DlgMsgBox *>(QStringLiteral("servoJointQuestion")))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    QString questionText()
    {
        DlgMsgBox *b = question();
        if (!b)
            return QStringLiteral("(no question)");
        // Under the title, broken into lines to the card.
        return b->findChild<QLabel *>(QStringLiteral("labelInfo"))->text().remove(QLatin1Char('\n'));
    }
    // Answers the question; an agreed write runs once the question is gone.
    void answer(bool agree)
    {
        DlgMsgBox *b = question();
        ASSERT_NE(b, nullptr);
        b->findChild<QPushButton *>(QLatin1String(agree ? "btnYes" : "btnNo"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(ServoPage, ConnectingLoadsTheTemplateOfTheServoFirmware)
{
    ASSERT_TRUE(connectWindow());
    EXPECT_EQ(takeMessages(), QStringList());
    openServoPage();
    EXPECT_EQ(page(), 6);
    const QList<Row> rows = standardRows();
    ASSERT_EQ(model()->rowCount(), rows.size());
    for (int i = 1; i < headerFields().size(); ++i)
        EXPECT_EQ(model()->headerData(i + 1, Qt::Horizontal).toString(), headerFields().at(i));
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_EQ(model()->index(r, colParaIndex).data().toString(), rows.at(r).index);
    auto *delegate = qobject_cast<ReadAWriteBtnDelegate *>(view()->itemDelegateForColumn(colReadAWirte));
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->pidRows(), (QList<int>{32, 33, 34, 35, 36, 37}));
    EXPECT_EQ(model()->index(33, colValue).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 71, 187, 12));
    // "Write" is disabled on the rows read-only by their flag and by the address list.
    for (int r : {0, 1, 2, 41}) {
        view()->scrollTo(model()->index(r, 0));
        view()->grab();
        QWidget *panel = delegate->panel(model()->index(r, 0));
        ASSERT_NE(panel, nullptr) << r;
        EXPECT_EQ(panel->findChild<QPushButton *>(QStringLiteral("btnWrite"))->isEnabled(), r >= 2) << r;
    }
    EXPECT_EQ(w<QComboBox>("comboServo")->count(), 6);
    // The column titles and the row buttons follow the language at once: also the buttons of
    // rows not drawn since (each row's panel is kept).
    const auto buttonTexts = [&](int row) {
        QWidget *panel = delegate->panel(model()->index(row, 0));
        if (!panel)
            return QStringLiteral("(no panel)");
        return panel->findChild<QPushButton *>(QStringLiteral("btnRead"))->text() + QLatin1Char('|')
               + panel->findChild<QPushButton *>(QStringLiteral("btnWrite"))->text();
    };
    const auto titles = [&] {
        QStringList out;
        out << model()->headerData(colReadAWirte, Qt::Horizontal).toString();
        for (int column = colGroupCatogary; column <= colIsReadOnly; ++column)
            out << model()->headerData(column, Qt::Horizontal).toString();
        return out;
    };
    view()->scrollTo(model()->index(0, 0));
    view()->grab();
    ASSERT_EQ(buttonTexts(0), QStringLiteral("读取|写入"));
    EXPECT_EQ(buttonTexts(41), QStringLiteral("读取|写入"));
    const QStringList chinese = QStringList{QStringLiteral("操作")} + headerFields().mid(1);
    EXPECT_EQ(titles(), chinese);
    btn("btnLanguage")->click();
    QCoreApplication::processEvents();  // the change reaches the window as a posted event
    EXPECT_EQ(titles(), (QStringList{"Operation", "Group", "Safety level", "Index", "Value", "Min", "Max", "Unit",
                                     "Default", "Name", "Mapped index", "Decimals", "Read-only"}));
    EXPECT_EQ(buttonTexts(0), QStringLiteral("Read|Write"));
    EXPECT_EQ(buttonTexts(41), QStringLiteral("Read|Write"));
    btn("btnLanguage")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), chinese);
    EXPECT_EQ(buttonTexts(0), QStringLiteral("读取|写入"));
    EXPECT_EQ(buttonTexts(41), QStringLiteral("读取|写入"));

    // A file chosen through the import button: the toast tells it worked.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/chosen.csv");
    DeskTest::writeFile(path, tableFile(rows.mid(0, 10)));
    ServoParamsPage::setNextFileName(path);
    btn("btnImportExcel")->click();
    EXPECT_EQ(model()->rowCount(), 10);
    QWidget *toast = window->findChild<QWidget *>(QStringLiteral("WidgetToast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->findChild<QLabel *>(QStringLiteral("labelInfo"))->text(), QStringLiteral("导入成功"));
    QFile::remove(path);
}

TEST_F(ServoPage, ConnectingWithoutTemplateSaysWhereItLooked)
{
    removeTemplate();
    ASSERT_TRUE(connectWindow());
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("没有找到模板表格:") + QDir::toNativeSeparators(templateFolder())});
    EXPECT_EQ(model()->rowCount(), 0);
    openServoPage();
    btn("btnReadAllServoParams")->click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("未导入Excel文件")});
    EXPECT_EQ(requests("POST", "/settings/readServoParams").size(), 0u);
}

// Without the script's arm folder nothing is searched: the warning comes all the same, with an
// empty folder.
TEST_F(ServoPage, ConnectingWithoutTheScriptsArmFolderSaysNoTemplate)
{
    updateScript = "function isCanUseTool() return true, '' end\n";
    ASSERT_TRUE(connectWindow());
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("没有找到模板表格:")});
    EXPECT_EQ(model()->rowCount(), 0);
}

TEST_F(ServoPage, LockAsksForTheAnswerToItsChallenge)
{
    ASSERT_TRUE(connectWindow());
    WindowTest::writeConfig({QStringLiteral("[CFG]"), QStringLiteral("env=release")});  // the lock is skipped in debug
    auto *tile = w<QToolButton>("btnServoParams");
    tile->click();
    ASSERT_EQ(page(), 7);
    EXPECT_TRUE(tile->isChecked());
    EXPECT_TRUE(w("widgetServoParams")->styleSheet().contains(QStringLiteral("rgb(250, 253, 255)")));
    const QString challengeText = label("labelRandomNum")->text();
    ASSERT_TRUE(challengeText.startsWith(QStringLiteral("随机码:  "))) << challengeText;
    const int challenge = challengeText.mid(6).toInt();
    EXPECT_TRUE(challenge == 0 || (challenge >= 1000 && challenge <= 9990)) << challenge;

    auto *answer = w<QLineEdit>("lineServoParamPassword");
    for (const QString &wrong : {QString::number(challenge), QString(), QStringLiteral("abc"),
                                 QString::number(ChallengeLock::expectedAnswer(challenge)) + QStringLiteral("x")}) {
        answer->setText(wrong);
        btn("btnServoParamPasswordConfirm")->click();
        EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("密码错误，请重新输入")}) << wrong;
        EXPECT_EQ(page(), 7);
        EXPECT_EQ(answer->text(), wrong);
        EXPECT_EQ(label("labelRandomNum")->text(), challengeText);
    }
    answer->setText(QString::number(ChallengeLock::expectedAnswer(challenge)));
    btn("btnServoParamPasswordConfirm")->click();
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(page(), 6);
    EXPECT_TRUE(answer->text().isEmpty());

    // The serial-number tools ask no more either.
    emit btn("btnSystemSNRepair")->clicked();
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword")), nullptr);
    WindowTest::closeMessages(window.get());

    // Passed for the rest of the run: back and forth, and after a new connection.
    w<QToolButton>("btnFirmwareUpgrade")->click();
    tile->click();
    EXPECT_EQ(page(), 6);
    btn("btnConnect")->click();  // disconnects: the tool pages are locked
    ASSERT_EQ(connectState(), -1);
    tile->click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("当前22000端口服务断开")});
    EXPECT_TRUE(w<QToolButton>("btnFirmwareUpgrade")->isChecked());
    window->slot_searchDevice();
    btn("btnConnect")->click();
    ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() == 2; }, 20000));
    takeMessages();
    tile->click();
    EXPECT_EQ(page(), 6);
}

TEST_F(ServoPage, OneAnswerPassesBothLocks)
{
    // The serial-number tools' lock first: then the servo page opens at once.
    ASSERT_TRUE(connectWindow());
    WindowTest::writeConfig({QStringLiteral("[CFG]"), QStringLiteral("env=release")});
    emit btn("btnSystemSNRepair")->clicked();
    QWidget *lock = window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword"));
    ASSERT_NE(lock, nullptr);
    const int challenge = lock->findChild<QLabel *>(QStringLiteral("labelRandomNum"))->text().section(QChar(0xFF1A), -1).toInt();
    lock->findChild<QLineEdit *>(QStringLiteral("linePassword"))->setText(QString::number(ChallengeLock::expectedAnswer(challenge)));
    lock->findChild<QPushButton *>(QStringLiteral("btnConfirm"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WindowTest::closeMessages(window.get());
    w<QToolButton>("btnServoParams")->click();
    EXPECT_EQ(page(), 6);
}

TEST_F(ServoPage, UnusableServoFunctionsKeepThePageShut)
{
    const struct {
        const char *answer;
        QString shown;
    } cases[] = {
        {"false, \"\"", QStringLiteral("固件版本较低，不可使用此功能，请升级固件版本！")},
        {"false, \"请先升级伺服固件\"", QStringLiteral("请先升级伺服固件")},
    };
    for (const auto &c : cases) {
        updateScript = script({QStringLiteral("function isOnekeyServoFuncCanUse() return %1 end").arg(QString::fromUtf8(c.answer))});
        ASSERT_TRUE(connectWindow());
        w<QToolButton>("btnServoParams")->click();
        EXPECT_EQ(takeMessages(), QStringList{c.shown});
        EXPECT_EQ(page(), 0);
        EXPECT_FALSE(w<QToolButton>("btnServoParams")->isChecked());
        EXPECT_EQ(w("widgetServoParams")->styleSheet(), QStringLiteral("border:none;"));
        window.reset();
        WindowTest::resetProcessState();
    }
}

TEST_F(ServoPage, ReadOfTheTickedRowsInBatches)
{
    sim.setState(R"({"servo": {"params": {"J1": {"addr200c06": 1234}}}})");
    ASSERT_TRUE(connectWindow());
    openServoPage();
    // The tick-all box of the header ticks all 46 rows; 45 have an address.
    QHeaderView *header = view()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(colIsCheck) + header->sectionSize(colIsCheck) / 2, 10));
    sim.clearRequests();
    btn("btnReadAllServoParams")->click();
    bool ok = false;
    EXPECT_EQ(outcome(&ok), QStringLiteral("读取成功!"));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(w("pageServoParams")->isEnabled());

    const auto posts = requests("POST", "/settings/readServoParams");
    const auto gets = requests("GET", "/settings/readServoParams");
    ASSERT_EQ(posts.size(), 3u);
    ASSERT_EQ(gets.size(), 3u);
    QStringList sent;
    for (size_t i = 0; i < posts.size(); ++i) {
        const int n = entryKeys(posts[i]).size();
        EXPECT_EQ(n, i < 2 ? 20 : 5) << i;
        EXPECT_GE(gets[i].atMs - posts[i].atMs, n * kEntryWaitMs) << i;
        EXPECT_EQ(entryJoints(posts[i]), QStringList(QVector<QString>(n, QStringLiteral("J1")).toList()));
        sent += entryKeys(posts[i]);
    }
    QStringList expectedKeys;
    for (int r : addressedRows())
        expectedKeys << standardRows().at(r).key();
    EXPECT_EQ(sent, expectedKeys);  // as written: upper-case hexadecimal (addr200C06)
    EXPECT_TRUE(sent.contains(QStringLiteral("addr200C06")));

    EXPECT_EQ(value(42), QVariant(12.34));
    for (int r : addressedRows()) {
        if (r != 42) {
            EXPECT_EQ(value(r).toDouble(), shown(1, r)) << r;
        }
    }
    EXPECT_EQ(model()->index(42, colValue).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("#3EB72A")));
    EXPECT_EQ(value(45), QVariant(1.0));  // no address: left alone
}

TEST_F(ServoPage, ReadFailuresNameTheirRows)
{
    // One reply of the drive with the entry of H0C.06 missing and H0C.07 refused.
    const QJsonObject missing{
        {QStringLiteral("method"), QStringLiteral("GET")},
        {QStringLiteral("path"), QStringLiteral("/settings/readServoParams")},
        {QStringLiteral("body"),
         QStringLiteral(R"({"status": true, "body": [{"servoNum": "J1", "key": "addr200c06", "value": 5, "status": true},)"
                        R"({"servoNum": "J1", "key": "addr200c08", "value": 0, "status": false}]})")}};
    const struct {
        const char *what;
        std::string state, fault;
        QList<int> ticked;
        QString message;
        QStringList list;
        size_t posts;
        int landed, kept;  // a row whose value came in, one that kept its value (-1: none)
    } cases[] = {
        {"refused by the drive", R"({"servo": {"refuse": {"J1": ["addr200303"]}}})", "", addressedRows(),
         QStringLiteral("读取失败!"), {QStringLiteral("H03.02")}, 1, 13, 14},
        {"a refused and a missing entry", "",
         QJsonDocument(missing).toJson(QJsonDocument::Compact).toStdString(),
         {42, 43, 44}, QStringLiteral("读取失败!"), {QStringLiteral("H0C.06"), QStringLiteral("H0C.07")}, 1, 42, 43},
        // Keys sent as written come back unchanged: only those with a hexadecimal letter miss.
        {"keys in the wrong case", R"({"servo": {"replyKeys": "echo"}})", "", {42, 2}, QStringLiteral("读取失败!"),
         {QStringLiteral("H0C.05")}, 1, 2, 42},
        {"post refused", "", R"({"method": "POST", "path": "/settings/readServoParams", "status": 500})", {42},
         QStringLiteral("读取伺服参数失败!"), {}, 1, -1, 42},
        {"nothing ticked", "", "", {}, QString(), {}, 0, -1, -1},
    };
    ASSERT_TRUE(connectWindow());
    openServoPage();
    for (const auto &c : cases) {
        sim.reset();
        sim.setState(storeState(standardRows(), 7));
        if (!c.state.empty())
            sim.setState(c.state);
        if (!c.fault.empty())
            sim.fault(c.fault);
        for (int r : addressedRows())
            setValue(r, -1.0);
        tick(c.ticked);
        btn("btnReadAllServoParams")->click();
        if (c.message.isEmpty()) {
            EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("没有勾选任何选项！")}) << c.what;
        } else {
            QStringList list;
            EXPECT_EQ(outcome(nullptr, &list), c.message) << c.what;
            EXPECT_EQ(list, c.list) << c.what;
        }
        EXPECT_EQ(requests("POST", "/settings/readServoParams").size(), c.posts) << c.what;
        if (c.landed >= 0) {
            EXPECT_NE(value(c.landed), QVariant(-1.0)) << c.what;
        }
        if (c.kept >= 0) {
            EXPECT_EQ(value(c.kept), QVariant(-1.0)) << c.what;
        }
        closeProgress();
    }
}

TEST_F(ServoPage, WriteOfTheTickedRows)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    const QList<int> all = addressedRows() << 45;

    // No value that can be written: out of the row's limits (-100..65535 as the table shows
    // them, whatever the decimals), more decimals than the row has, or no number (said as such).
    // Nothing is sent, not even the rows before it.
    const QString beyond = QStringLiteral("ParaIndex:%1配置参数超过限制!");
    const struct {
        int row;
        QVariant value;
        QString said;
    } refused[] = {{20, 70000.0, beyond},
                   {21, QStringLiteral("abc"), QStringLiteral("%1的参数值“abc”不是数字")},
                   {21, QStringLiteral(" "), QStringLiteral("%1的参数值为空")},
                   {22, -100.5, beyond},
                   {21, 12.34, beyond},
                   {21, 65535.1, beyond},
                   {22, 65535.01, beyond},
                   {23, -100.001, beyond},
                   {20, 1.5, beyond}};
    for (const auto &c : refused) {
        tick(all);
        const QVariant before = value(c.row);
        setValue(c.row, c.value);
        sim.clearRequests();
        btn("btnWriteAllServoParams")->click();
        EXPECT_EQ(takeMessages(), QStringList{c.said.arg(standardRows().at(c.row).index)})
            << c.row << " " << c.value.toString();
        EXPECT_EQ(requests("POST", "/settings/modifyServoParams").size(), 0u);
        setValue(c.row, before);
    }
    tick({0, 1, 41});
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("没有勾选任何选项！")});

    // The limits themselves pass, also where the drive gets ten times them per decimal; the
    // store gets the drive values; read-only rows never go out.
    tick(all);
    setValue(21, 65535.0);
    setValue(22, 65535.0);
    setValue(23, -100.0);
    setValue(42, 12.34);
    setValue(6, 0.29);  // two places: 29 on the drive
    sim.clearRequests();
    btn("btnWriteAllServoParams")->click();
    bool ok = false;
    EXPECT_EQ(outcome(&ok), QStringLiteral("写入成功"));
    EXPECT_TRUE(ok);
    closeProgress();
    const auto posts = requests("POST", "/settings/modifyServoParams");
    const auto gets = requests("GET", "/settings/modifyServoParams");
    ASSERT_EQ(posts.size(), 3u);
    QStringList sent;
    for (size_t i = 0; i < posts.size(); ++i) {
        sent += entryKeys(posts[i]);
        EXPECT_NE(posts[i].body.find("\"src\": \"httpClient\""), std::string::npos);
        EXPECT_GE(gets[i].atMs - posts[i].atMs, entryKeys(posts[i]).size() * kEntryWaitMs);
    }
    EXPECT_EQ(sent.size(), 42);
    for (int r : {0, 1, 41})
        EXPECT_FALSE(sent.contains(standardRows().at(r).key())) << r;
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200c06")), 1234.0);
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200103")), 29.0);
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200502")), 655350.0);    // H05.01: one decimal
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200503")), 6553500.0);   // H05.02: two
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200504")), -100000.0);   // H05.03: three
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200001")), storedValue(1, 0));  // read-only: untouched
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200002")), storedValue(1, 1));

    // Refused by the drive: listed.
    sim.setState(R"({"servo": {"refuse": {"J1": ["addr200502", "addr200c08"]}}})");
    btn("btnWriteAllServoParams")->click();
    QStringList list;
    EXPECT_EQ(outcome(&ok, &list), QStringLiteral("写入失败"));
    EXPECT_EQ(list, QStringList{QStringLiteral("H05.01")});  // the first batch stops it
    closeProgress();
}

TEST_F(ServoPage, RowButtonsReadAndWriteOneRow)
{
    sim.setState(R"({"servo": {"params": {"J2": {"addr200c06": 1234}}}})");
    ASSERT_TRUE(connectWindow());
    openServoPage();
    w<QComboBox>("comboServo")->setCurrentText(QStringLiteral("J2"));

    // The page waits behind a disabled page; the bubble says how it went and goes by itself.
    bool disabledMeanwhile = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { disabledMeanwhile |= !w("pageServoParams")->isEnabled(); });
    probe.start(20);
    pressRowButton(42, "btnRead");
    ASSERT_TRUE(WindowTest::waitFor([this] { return visibleBubble() != nullptr; }, 10000));
    QPointer<ServoParamBubbleTipWidget> tip = visibleBubble();
    QElapsedTimer since;
    since.start();
    EXPECT_EQ(bubbleText(tip), QStringLiteral("读取成功"));
    EXPECT_TRUE(tip->isEnabled());
    EXPECT_EQ(value(42), QVariant(12.34));
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(w("pageServoParams")->isEnabled());
    // Centred on the window, over the row it tells of.
    const QRect area = window->geometry();
    const QRect cell = view()->visualRect(model()->index(42, colReadAWirte));
    EXPECT_EQ(tip->pos(), QPoint(area.x() + area.width() / 2 - 55, view()->viewport()->mapToGlobal(cell.center()).y() - 20));
    EXPECT_TRUE(WindowTest::waitFor([&] { return tip.isNull(); }, 8000));
    EXPECT_GE(since.elapsed(), 1500);

    disabledMeanwhile = false;
    setValue(42, 700.5);  // within -100..65535 as shown; 70050 on the drive
    pressRowButton(42, "btnWrite");
    ASSERT_TRUE(WindowTest::waitFor([this] { return visibleBubble() != nullptr; }, 10000));
    EXPECT_EQ(bubbleText(visibleBubble()), QStringLiteral("写入成功"));
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(stored(QStringLiteral("J2"), QStringLiteral("addr200c06")), 70050.0);
    closeBubbles();

    sim.setState(R"({"servo": {"refuse": {"J2": ["addr200c07"]}}})");
    for (const char *button : {"btnRead", "btnWrite"}) {
        pressRowButton(43, button);
        ASSERT_TRUE(WindowTest::waitFor([this] { return visibleBubble() != nullptr; }, 10000));
        EXPECT_EQ(bubbleText(visibleBubble()), QLatin1String(button) == QLatin1String("btnRead") ? QStringLiteral("读取失败")
                                                                                      : QStringLiteral("写入失败"));
        EXPECT_FALSE(visibleBubble()->isEnabled());
        closeBubbles();
    }

    // Refused before anything is sent: a read-only row, a value that is no number, has more
    // decimals than the row or lies outside the row's limits (the checked write's text); a row
    // without address is skipped.
    sim.clearRequests();
    auto *delegate = qobject_cast<ReadAWriteBtnDelegate *>(view()->itemDelegateForColumn(colReadAWirte));
    emit delegate->startSingleWrite(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("该列只允许读，不允许写")});
    const QString beyond = QStringLiteral("ParaIndex:%1配置参数超过限制!");
    const struct {
        int row;
        QVariant value;
        QString said;
    } refused[] = {{44, QStringLiteral("x1"), QStringLiteral("%1的参数值“x1”不是数字")},
                   {20, 70000.0, beyond},
                   {22, -100.5, beyond},
                   {21, 12.34, beyond},
                   {21, 65535.5, beyond},
                   {43, 65.5361, beyond}};
    for (const auto &c : refused) {
        setValue(c.row, c.value);
        pressRowButton(c.row, "btnWrite");
        QCoreApplication::processEvents();
        EXPECT_EQ(takeMessages(), QStringList{c.said.arg(standardRows().at(c.row).index)}) << c.row;
    }
    pressRowButton(45, "btnRead");
    pressRowButton(45, "btnWrite");
    QTest::qWait(400);
    EXPECT_EQ(visibleBubble(), nullptr);
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(requests("POST", "/settings/readServoParams").size(), 0u);
    EXPECT_EQ(requests("POST", "/settings/modifyServoParams").size(), 0u);
}

// A control service that stops answering is told as such, not as a refusal; its message stays
// when the window then finds the controller gone and goes back to the upgrade page.
TEST_F(ServoPage, ALostControlServiceIsToldAsSuch)
{
    const QString readLost = QStringLiteral("读取失败：控制服务已停止响应!");
    const struct {
        const char *button;
        QString message;
    } cases[] = {
        {"btnWriteAllServoParams", QStringLiteral("写入失败：控制服务已停止响应!")},
        {"btnReadPID", readLost},
        {"btnReadAllServoParams", readLost},
    };
    ASSERT_TRUE(connectWindow());
    for (const auto &c : cases) {
        closeProgress();
        sim.clearFaults();
        if (connectState() != 2) {
            window->slot_searchDevice();
            btn("btnConnect")->click();
            ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() == 2; }, 20000)) << c.button;
        }
        openServoPage();
        tick({42, 43});
        sim.fault(R"({"close": true})");  // every request dropped unanswered
        btn(c.button)->click();
        EXPECT_EQ(outcome(), c.message) << c.button;
    }
    ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() != 2; }, 30000)) << "the window kept the lost controller";
    EXPECT_EQ(page(), 0);
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_EQ(outcome(), readLost);
    closeProgress();
}

// Values read from one joint reach another only with the user's word: the page says whose
// values the table shows, and a write to another joint asks first, naming both. Values of a
// file the user names are the user's own: no question.
TEST_F(ServoPage, ValuesOfOneJointReachAnotherOnlyWhenTheUserAgrees)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    auto *joints = w<QComboBox>("comboServo");
    auto *notice = w<QLabel>("labelServoValuesJoint");
    ASSERT_NE(notice, nullptr);
    const char *kModify = "/settings/modifyServoParams";
    tick({42, 43});
    btn("btnReadAllServoParams")->click();
    ASSERT_EQ(outcome(), QStringLiteral("读取成功!"));
    closeProgress();
    EXPECT_TRUE(notice->isHidden());
    joints->setCurrentText(QStringLiteral("J3"));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("表中的数值属于J1"));

    // Declined: nothing is written, neither by the ticked rows' write nor by a row's.
    sim.clearRequests();
    const QString toJ3 = QStringLiteral("表中的数值属于J1，确定要写入J3吗？");
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(questionText(), toJ3);
    answer(false);
    pressRowButton(43, "btnWrite");
    QCoreApplication::processEvents();
    EXPECT_EQ(questionText(), toJ3);
    answer(false);
    EXPECT_EQ(questionText(), QStringLiteral("(no question)"));
    EXPECT_EQ(requests("POST", kModify).size(), 0u);
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), storedValue(3, 42));

    // Agreed: J1's values go to J3, whose values the table then shows.
    btn("btnWriteAllServoParams")->click();
    answer(true);
    EXPECT_EQ(outcome(), QStringLiteral("写入成功"));
    closeProgress();
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), storedValue(1, 42));
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c07")), storedValue(1, 43));
    EXPECT_TRUE(notice->isHidden());
    joints->setCurrentText(QStringLiteral("J5"));
    EXPECT_EQ(notice->text(), QStringLiteral("表中的数值属于J3"));
    pressRowButton(43, "btnWrite");
    QCoreApplication::processEvents();
    EXPECT_EQ(questionText(), QStringLiteral("表中的数值属于J3，确定要写入J5吗？"));
    answer(true);
    ASSERT_TRUE(WindowTest::waitFor([this] { return visibleBubble() != nullptr; }, 10000));
    EXPECT_EQ(bubbleText(visibleBubble()), QStringLiteral("写入成功"));
    closeBubbles();
    EXPECT_EQ(stored(QStringLiteral("J5"), QStringLiteral("addr200c07")), storedValue(1, 43));
    EXPECT_EQ(stored(QStringLiteral("J5"), QStringLiteral("addr200c06")), storedValue(5, 42));

    // The same values exported and imported again are the user's.
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/joint-values.csv");
    ServoParamsPage::setNextFileName(file);
    btn("btnExportExcel")->click();
    takeMessages();
    ServoParamsPage::setNextFileName(file);
    btn("btnImportExcel")->click();
    EXPECT_TRUE(notice->isHidden());
    joints->setCurrentText(QStringLiteral("J6"));
    EXPECT_TRUE(notice->isHidden());
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(outcome(), QStringLiteral("写入成功"));
    EXPECT_EQ(stored(QStringLiteral("J6"), QStringLiteral("addr200c06")), storedValue(1, 42));
}

// A typed value belongs to no joint, whatever joint the cell was read from; values of a file
// the export named for a joint (its name ends _J6.csv) are that joint's, as if read from it:
// the notice says so, and a write to another joint asks first.
TEST_F(ServoPage, TypedValuesAreTheUsersAndAFileNamedForAJointIsThatJoints)
{
    ASSERT_TRUE(connectWindow());
    openServoPage();
    auto *joints = w<QComboBox>("comboServo");
    auto *notice = w<QLabel>("labelServoValuesJoint");
    const char *kModify = "/settings/modifyServoParams";
    const int typedRow = 42;  // H0C.05, two decimals
    tick({typedRow});
    btn("btnReadAllServoParams")->click();
    ASSERT_EQ(outcome(), QStringLiteral("读取成功!"));
    closeProgress();
    joints->setCurrentText(QStringLiteral("J3"));
    ASSERT_EQ(notice->text(), QStringLiteral("表中的数值属于J1"));

    // Typed into the cell as the user does: the cell's value is now the user's. The notice of the
    // small offscreen screen and the connect's control-mode prompt lie over the page and take the
    // keys: the user answers them first.
    if (auto *lowResolution = window->findChild<DlgMsgBox *>(QStringLiteral("dlgLowResolution")))
        lowResolution->close();
    window->findChild<QWidget *>(QStringLiteral("IsDisableControl"))->hide();
    const QModelIndex cell = model()->index(typedRow, colValue);
    view()->scrollTo(cell);
    view()->setCurrentIndex(cell);
    view()->edit(cell);
    auto *editor = view()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7.25"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(value(typedRow), QVariant(7.25));
    EXPECT_TRUE(notice->isHidden()) << notice->text().toStdString();
    sim.clearRequests();
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(questionText(), QStringLiteral("(no question)"));
    EXPECT_EQ(outcome(), QStringLiteral("写入成功"));
    closeProgress();
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), 725.0);

    // J6's values exported under the name the export gives them, then J2's read.
    tick({42, 43});
    joints->setCurrentText(QStringLiteral("J6"));
    btn("btnReadAllServoParams")->click();
    ASSERT_EQ(outcome(), QStringLiteral("读取成功!"));
    closeProgress();
    ServoParamsPage::setNextFileName(QString());  // the dialog cancelled: its proposed name is known
    btn("btnExportExcel")->click();
    const QString file = ServoParamsPage::lastDialogStartPath();
    ASSERT_TRUE(file.endsWith(QStringLiteral("_J6.csv"))) << file.toStdString();
    ServoParamsPage::setNextFileName(file);
    btn("btnExportExcel")->click();
    takeMessages();
    joints->setCurrentText(QStringLiteral("J2"));
    btn("btnReadAllServoParams")->click();
    ASSERT_EQ(outcome(), QStringLiteral("读取成功!"));
    closeProgress();
    EXPECT_TRUE(notice->isHidden());

    // The file imported while J2 is chosen: J6's values, told and asked about.
    ServoParamsPage::setNextFileName(file);
    btn("btnImportExcel")->click();
    EXPECT_EQ(value(43).toDouble(), shown(6, 43));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("表中的数值属于J6"));
    sim.clearRequests();
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(questionText(), QStringLiteral("表中的数值属于J6，确定要写入J2吗？"));
    answer(false);
    EXPECT_EQ(requests("POST", kModify).size(), 0u);
    EXPECT_EQ(stored(QStringLiteral("J2"), QStringLiteral("addr200c07")), storedValue(2, 43));
    // Back on J6 they are the chosen joint's own.
    joints->setCurrentText(QStringLiteral("J6"));
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(ServoPage, DrivesReachedThroughJ1)
{
    sim.setState(R"({"axis": 7, "cabinetType": {"name": "Tarn26", "power": "2000"}, "servo": {"addressing": "j1"}})");
    updateScript = script({QStringLiteral("function isServoIdAndIndexNeedSpecialHandle() return true end")});
    ASSERT_TRUE(connectWindow());
    openServoPage();
    auto *joints = w<QComboBox>("comboServo");
    EXPECT_EQ(joints->count(), 7);
    EXPECT_EQ(joints->itemText(6), QStringLiteral("J7"));
    joints->setCurrentText(QStringLiteral("J3"));
    tick({42, 43});
    sim.clearRequests();
    btn("btnReadAllServoParams")->click();
    EXPECT_EQ(outcome(), QStringLiteral("读取成功!"));
    closeProgress();
    const auto posts = requests("POST", "/settings/readServoParams");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(entryJoints(posts[0]), (QStringList{QStringLiteral("J1"), QStringLiteral("J1")}));
    EXPECT_EQ(entryKeys(posts[0]), (QStringList{QStringLiteral("addr220C06"), QStringLiteral("addr220C07")}));
    EXPECT_EQ(value(42).toDouble(), storedValue(3, 42) / 100.0);
    EXPECT_EQ(value(43).toDouble(), shown(3, 43));

    setValue(42, 7.77);
    btn("btnWriteAllServoParams")->click();
    EXPECT_EQ(outcome(), QStringLiteral("写入成功"));
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), 777.0);
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200c06")), storedValue(1, 42));
}

} // namespace
