// The one-key window on its own (offscreen, over a stand-in main window): its rows in their
// order and visibility, the row setters, the warning line with PraxaServer's error codes, the
// decisions on status lists (budget, announced retries, gates, power-cycle pause, expected
// power cut, success per cabinet), the user's retry, language change and closing; the
// power-off notice, the tip window and the prompts of the upgrade start.
#include "CLuaApi.h"
#include "CommonData.h"
#include "ConnectPrompts.h"
#include "PowerOffRestartDialog.h"
#include "RoundProgressBar.h"
#include "TipWidget.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"
#include "WindowTestSupport.h"

#include <QCoreApplication>
#include <functional>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QVector>

using namespace WindowTest;

namespace {

// Feeds the one-key window status lists and single row states without a controller, and reads the
// result from its labels, icons, buttons and signals. A list has one entry per firmware index,
// with 0 for waiting, 1 for at work, 2 for done and -1 for failed, and each call with a list
// counts as one poll. Repeats matter: an index may fail six polls in silence and three with an
// announced retry, and the tenth failure ends the run. Cabinet, axis count, versions, error codes,
// script and language are process-wide, so tests set them before the call that depends on them and
// the fixture resets between tests. The later tests need no fixture and check the notice, the tip
// window and the prompts over plain parent widgets.
QList<int> statuses(int value, int size = 12) { return QVector<int>(size, value).toList(); }

// Takes the list by value, so the caller's list stays as it was and calls can be nested to change
// several entries. The index must lie inside the list.
QList<int> with(QList<int> list, int idx, int value)
{
    list[idx] = value;
    return list;
}

class OneKeyWindow : public ::testing::Test {
protected:
    // Builds a fresh window for a six-axis Tarn262. Process state, configuration and cabinet come
    // before the constructor and initStatus(), so that no earlier test's settings shape the rows.
    void SetUp() override
    {
        resetProcessState();
        writeConfig();
        // Without this a successful run would hold the test for the settle wait, which TearDown()
        // puts back to 10000 ms.
        Upgrade2Widget::setSettleWaitMs(0);
        cabinet("Tarn262");
        parent = std::make_unique<QWidget>();
        parent->resize(1366, 768);
        window = new Upgrade2Widget(parent.get());
        window->setGeometry(parent->rect());
        parent->show();
        window->initStatus();
        window->show();
        // The spies start after the initial reset and show, so they record only what the test
        // itself causes.
        finish = std::make_unique<QSignalSpy>(window.data(), &Upgrade2Widget::signal_upgrade2WidgetFinishUpgrade);
        retries = std::make_unique<QSignalSpy>(window.data(), &Upgrade2Widget::singal_upgradeSingle2Count);
    }
    // Drops the spies before the parent, whose destruction deletes the window. Deferred deletions
    // are flushed while the test's settings still hold, and only then are the static wait and the
    // process state put back.
    void TearDown() override
    {
        finish.reset();
        retries.reset();
        parent.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Upgrade2Widget::setSettleWaitMs(10000);
        resetProcessState();
    }

    // Replaces the whole cabinet record, so fields other than the name fall back to their
    // defaults. An open window takes its rows from the new cabinet at the next initStatus().
    static void cabinet(const QString &name, int axes = 6)
    {
        VelmoType::CabinetType c;
        c.name = name;
        CommonData::setStrPropertiesCabinetType(c);
        CommonData::setAxisCount(axes);
    }
    static void versions(const QString &safeio, const QString &unio)
    {
        VelmoType::SettingsVersion v;
        v.safeio = safeio;
        v.unio = unio;
        CommonData::setCurrentSettingsVersion(v);
    }
    // Stops the interpreter, writes the file and starts it again, so that the new script replaces
    // functions loaded before. The rows follow at the next initStatus().
    static void script(const QByteArray &lua)
    {
        CLuaApi::getInstance()->stopLua();
        writeScript(lua);
        CLuaApi::getInstance()->startLua();
    }
    QLabel *label(const char *name) { return child<QLabel>(window, name); }
    QString text(const char *name) { return label(name)->text(); }
    // Uses isHidden(), the widget's own flag, rather than isVisible(), which would also be false
    // whenever the window around it is hidden.
    bool shown(const char *name) { return !child<QWidget>(window, name)->isHidden(); }
    // The icon a row's label shows: failed, disable, doing or successed.
    QString icon(const char *name)
    {
        // The icon is known only from the image named in the style sheet. If none of the four
        // matches, the whole sheet is returned, so a failing comparison prints what was there.
        const QString sheet = label(name)->styleSheet();
        for (const char *kind : {"doFailed", "do_disable", "doing", "doSuccessed"})
            if (sheet.contains(QLatin1String("Icon_") + QLatin1String(kind) + QLatin1String(".png")))
                return QString::fromLatin1(kind);
        return sheet;
    }
    // Grid rows of the text labels, in row order.
    QStringList rowOrder()
    {
        // Takes column 1 alone, where the text labels stand, and lets the map sort them by grid
        // row. Hidden rows are included, so this tells the order and not the visibility.
        auto *grid = window->findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        QMap<int, QString> rows;
        for (int i = 0; i < grid->count(); ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (c == 1)
                rows.insert(r, grid->itemAt(i)->widget()->objectName());
        }
        return rows.values();
    }
    // The first argument of each finish signal, in order: 0 for success, -1 for failure, 1 for the
    // user's retry and 2 for the acknowledged success.
    QList<int> finishes()
    {
        QList<int> out;
        for (const QList<QVariant> &args : *finish)
            out << args.at(0).toInt();
        return out;
    }
    // The same list applied n times.
    void apply(const QList<int> &list, int n = 1)
    {
        for (int i = 0; i < n; ++i)
            window->setUpgradeStatus(list, false);
    }

    std::unique_ptr<QWidget> parent;
    // The parent owns the window; the guarded pointer becomes null once TearDown() has deleted the
    // parent.
    QPointer<Upgrade2Widget> window;
    std::unique_ptr<QSignalSpy> finish;
    std::unique_ptr<QSignalSpy> retries;
};

TEST_F(OneKeyWindow, RowsInTheScriptsOrderOrTheBuiltInOne)
{
    // The boost row has its place in the grid although it is hidden until a script asks for it.
    EXPECT_EQ(rowOrder(), (QStringList{"labelDownloadFirmware", "labelDiskCheck", "labelTerminal", "labelServo", "labelSafeIO",
                                       "labelFeedback", "labelMainControl", "labelIOFirmware", "labelUnIO", "labelBoost"}));
    EXPECT_FALSE(shown("labelBoost"));

    // The numbers are ranks: unio=1 puts the universal IO row first among the boards and
    // terminal=6 puts the terminal last. The IO board row goes along just ahead of unio, while the
    // download and disk check rows stay on top and boost at the bottom.
    script("function getUpdateSequerence() return {unio=1, control=2, feedback=3, safeio=4, servo=5, terminal=6} end\n"
           "function getShowFirmAdvanceUI() return {boost=true} end\n");
    window->initStatus();
    EXPECT_EQ(rowOrder(), (QStringList{"labelDownloadFirmware", "labelDiskCheck", "labelIOFirmware", "labelUnIO",
                                       "labelMainControl", "labelFeedback", "labelSafeIO", "labelServo", "labelTerminal",
                                       "labelBoost"}));
    EXPECT_TRUE(shown("labelBoost") && shown("labelBoostIcon"));

    // A sequence without every key is no answer: the built-in order.
    script("function getUpdateSequerence() return {unio=1, control=2} end\n");
    // mid(2, 3) skips the two fixed rows on top and compares the first three boards with the
    // built-in order.
    window->initStatus();
    EXPECT_EQ(rowOrder().mid(2, 3), (QStringList{"labelTerminal", "labelServo", "labelSafeIO"}));
}

TEST_F(OneKeyWindow, VisibleRowsByCabinetOrByTheScript)
{
    const QStringList rows{"labelIOFirmware", "labelSafeIO", "labelUnIO", "labelFeedback", "labelMainControl", "labelServo",
                           "labelTerminal"};
    // A row counts as visible only when both its text and its icon are shown. The result follows
    // the fixed list above, not the order in the grid.
    const auto visible = [&] {
        QStringList out;
        for (const QString &r : rows)
            if (shown(r.toLatin1().constData()) && shown((r + "Icon").toLatin1().constData()))
                out << r;
        return out;
    };
    // The cabinets fall into two groups: those with one IO board row, and the Tarn262, which shows
    // safety IO, universal IO and feedback rows instead.
    const struct {
        const char *cabinet;
        QStringList shown;
    } cases[] = {
        {"TarnBOX", {"labelIOFirmware", "labelMainControl", "labelServo", "labelTerminal"}},
        {"Orvik Jet6", {"labelIOFirmware", "labelMainControl", "labelServo", "labelTerminal"}},
        {"Tarn262", {"labelSafeIO", "labelUnIO", "labelFeedback", "labelMainControl", "labelServo", "labelTerminal"}},
        {"Tarn163", {"labelIOFirmware", "labelMainControl", "labelServo", "labelTerminal"}},
    };
    for (const auto &c : cases) {
        cabinet(c.cabinet);
        window->initStatus();
        EXPECT_EQ(visible(), c.shown) << c.cabinet;
    }
    // Once the script answers, the cabinet no longer counts: servo=false and the rows it leaves
    // out are both hidden, and the unknown key "other" has no effect. The download and disk check
    // rows are not subject to it.
    script("function getShowUpdateProcessUI() return {unio=true, servo=false, terminal=true, other=true} end\n");
    window->initStatus();
    EXPECT_EQ(visible(), (QStringList{"labelUnIO", "labelTerminal"}));
    EXPECT_TRUE(shown("labelDownloadFirmware") && shown("labelDiskCheck"));
}

// The ring draws its "完成进度" and percentage alike on every cabinet, whoever says which rows show.
TEST_F(OneKeyWindow, RingLooksAlikeOnEveryCabinet)
{
    auto *ring = window->findChild<RoundProgressBar *>(QStringLiteral("roundProgressBar"));
    ASSERT_NE(ring, nullptr);
    cabinet("Tarn162");
    window->initStatus();
    // The reference picture is taken after initStatus(), as the later ones are, so that the ring
    // stands at the same value in all of them and a differing pixel comes from the cabinet or the
    // script.
    const QImage big = ring->grab().toImage();
    for (const char *name : {"TarnBOX", "Orvik Jet6", "Tarn263"}) {
        cabinet(name);
        window->initStatus();
        EXPECT_TRUE(ring->grab().toImage() == big) << name;
    }
    script("function getShowUpdateProcessUI() return {servo=true} end\n");
    window->initStatus();
    EXPECT_TRUE(ring->grab().toImage() == big) << "rows named by the script";
}

// The kernel line stands under the overall line while the kernel step tells of itself (and when
// it failed, which ends the run); once the boards are at work it goes.
TEST_F(OneKeyWindow, TheKernelLineGoesWhenTheBoardsAreAtWork)
{
    window->setDownloadFirmwareStatus(2, QString());
    window->setDiskCheckStatus(2, QString());
    window->setDiskUpdateStatus(1, QStringLiteral("升级内核中"));
    EXPECT_TRUE(shown("labelUpdateDiskStatus"));
    window->setDiskUpdateStatus(2, QStringLiteral("升级内核成功"));
    EXPECT_TRUE(shown("labelUpdateDiskStatus"));
    EXPECT_EQ(text("labelUpdateDiskStatus"), QStringLiteral("升级内核成功"));
    // The first sign of a board at work, here through a row setter, takes the kernel line away
    // even though its last text reported success.
    window->setMainControlStatus(1, QString());
    EXPECT_EQ(text("labelAllUpgradeStatus"), QStringLiteral("主控板升级中..."));
    EXPECT_FALSE(shown("labelUpdateDiskStatus"));

    window->initStatus();
    window->setDiskUpdateStatus(2, QStringLiteral("升级内核成功"));
    // The same through a status list instead of a setter: the boards at work take over the overall
    // line and the kernel line goes.
    apply(statuses(1));
    EXPECT_EQ(text("labelAllUpgradeStatus"), QStringLiteral("固件升级中..."));
    EXPECT_FALSE(shown("labelUpdateDiskStatus"));
    // Put back on purpose, so that the list with every board done has to remove it as well.
    window->setDiskUpdateStatus(2, QStringLiteral("升级内核成功"));
    apply(statuses(2));
    EXPECT_EQ(text("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
    EXPECT_FALSE(shown("labelUpdateDiskStatus"));

    window->initStatus();
    // No board status follows a failed kernel step, so nothing takes its line away.
    window->setDiskUpdateStatus(-1, QStringLiteral("升级内核失败"));
    EXPECT_TRUE(shown("labelUpdateDiskStatus"));
}

TEST_F(OneKeyWindow, RowSetters)
{
    // One setter call and what it must leave behind. The failing numbers differ by row: -2 is the
    // XML failure of terminal and boost, -1 and -3 tell safety boards A and B apart, and -2 on the
    // main control touches only the icon. "restart" covers the retry and interrupt buttons
    // together, "close" the close button of a failed download or disk check.
    struct Case {
        const char *what;
        std::function<int()> set;
        const char *row, *rowText, *overall, *icon;
        bool restart, close;
    } cases[] = {
        {"terminal fails", [&] { return window->setTerminalStatus(-1, ""); }, "labelTerminal", "升级末端IO固件失败！",
         "升级固件失败！", "doFailed", true, false},
        {"terminal XML fails", [&] { return window->setTerminalStatus(-2, ""); }, "labelTerminal", "升级末端XML失败！",
         "升级XML失败！", "doFailed", true, false},
        {"servo runs", [&] { return window->setServoStatus(1, ""); }, "labelServo", "伺服固件升级中...", "固件升级中...",
         "doing", false, false},
        {"IO board done", [&] { return window->setIOFirmwareStatus(2, ""); }, "labelIOFirmware", "升级IO板固件成功！",
         "升级固件成功！", "doSuccessed", false, false},
        {"universal IO done", [&] { return window->setUnIOStatus(2, ""); }, "labelUnIO", "升级通用固件成功！", "升级固件成功！",
         "doSuccessed", false, false},
        {"boost XML fails", [&] { return window->setBoostStatus(-2, ""); }, "labelBoost", "升级升压板XML失败！", "升级XML失败！",
         "doFailed", true, false},
        {"main control fails", [&] { return window->setMainControlStatus(-1, ""); }, "labelMainControl", "升级主控板失败！",
         "升级主控板失败！", "doFailed", true, false},
        {"main control -2 only marks the icon", [&] { return window->setMainControlStatus(-2, ""); }, "labelMainControl",
         "升级主控板固件", "", "doFailed", false, false},
        {"main control done", [&] { return window->setMainControlStatus(2, ""); }, "labelMainControl", "升级主控板成功！",
         " 升级主控板成功！", "doSuccessed", false, false},
        {"download fails", [&] { window->setDownloadFirmwareStatus(-1, ""); return -1; }, "labelDownloadFirmware",
         "下载固件失败！", "下载固件失败！", "doFailed", false, true},
        {"disk check done", [&] { window->setDiskCheckStatus(2, ""); return 2; }, "labelDiskCheck", "扫描磁盘成功！",
         "扫描磁盘成功！", "doSuccessed", false, false},
        {"disk check fails", [&] { window->setDiskCheckStatus(-1, ""); return -1; }, "labelDiskCheck", "扫描磁盘失败！",
         "扫描磁盘失败！", "doFailed", false, true},
        {"safety board A of a Tarn263", [&] { cabinet("Tarn263"); return window->setSafeIOStatus(-1, ""); }, "labelSafeIO",
         "升级安全IO板A失败!", "升级固件失败！", "doFailed", true, false},
        {"safety board B of a Tarn262", [&] { return window->setSafeIOStatus(-3, ""); }, "labelSafeIO", "升级安全IO板B失败!",
         "升级固件失败！", "doFailed", true, false},
        {"safety board of a Tarn162", [&] { cabinet("Tarn162"); return window->setSafeIOStatus(-1, ""); }, "labelSafeIO",
         "升级安全IO固件失败！", "升级固件失败！", "doFailed", true, false},
        {"a status 3 changes nothing", [&] { return window->setTerminalStatus(3, ""); }, "labelTerminal", "升级末端IO固件", "",
         "do_disable", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the Tarn262 each time, because some cases change the cabinet inside their own
        // call after initStatus(); the safety board's text depends on the cabinet at that moment.
        cabinet("Tarn262");
        window->initStatus();
        c.set();
        EXPECT_EQ(text(c.row), QString::fromUtf8(c.rowText));
        // Compared literally, including the leading space in the overall text of a finished main
        // control board.
        EXPECT_EQ(text("labelAllUpgradeStatus"), QString::fromUtf8(c.overall));
        EXPECT_EQ(icon((QByteArray(c.row) + "Icon").constData()), QString::fromLatin1(c.icon));
        EXPECT_EQ(shown("btnRestart"), c.restart);
        EXPECT_EQ(shown("btnInterrupt"), c.restart);
        EXPECT_EQ(shown("btnDownClose"), c.close);
        // The export is offered after either kind of failure, whichever pair of buttons goes with
        // it.
        EXPECT_EQ(shown("btnExportLog"), c.restart || c.close);
    }
    // The hints of the failures, and a text of the caller in their place.
    window->initStatus();
    window->setDownloadFirmwareStatus(-1, "");
    EXPECT_EQ(text("labelWarningStatus"), QStringLiteral("下载失败请检查机器和网络连接！"));
    // Status 3 leaves the row alone, so this call changes nothing but the warning line, where the
    // caller's text replaces the earlier hint.
    window->setServoStatus(3, "说明");
    EXPECT_EQ(text("labelWarningStatus"), QStringLiteral("说明"));
    EXPECT_EQ(text("labelServo"), QStringLiteral("升级伺服固件"));
}

TEST_F(OneKeyWindow, ErrorCodesTakeTheWarningLine)
{
    VelmoType::StructErrorCode entry;
    entry.errorCode = 28677;
    // The angle brackets check the escaping: the warning line is rich text, and an unescaped <1>
    // would be taken for a tag and vanish.
    entry.zhDescription = QStringLiteral("从站<1>未响应");
    entry.zhSolution = QStringLiteral("检查网线");
    entry.enDescription = QStringLiteral("slave 1 silent");
    entry.enSolution = QStringLiteral("check the cable");
    CommonData::setErroCodes({{28677, entry}});
    window->setErrorCode(28677);
    // The setter after setErrorCode() writes the line. With a code set, the code's description is
    // shown in place of the setter's own hint or text.
    window->setTerminalStatus(-1, "");
    EXPECT_EQ(text("labelWarningStatus"),
              QStringLiteral("<font color=\"#CE4949\">28677 从站&lt;1&gt;未响应</font><br/><font color=\"#2D3440\">解决方案: 检查网线</font>"));
    // The language flag alone selects the English fields of the entry here; no translator is
    // installed.
    g_isEnglish = true;
    window->setServoStatus(3, "ignored");
    EXPECT_EQ(text("labelWarningStatus"),
              QStringLiteral("<font color=\"#CE4949\">28677 slave 1 silent</font><br/><font color=\"#2D3440\">Solution: check the cable</font>"));
    g_isEnglish = false;
    // 4242 has no entry in the table, so the line is built from an empty one: number 0 with
    // neither description nor solution.
    window->setErrorCode(4242);
    window->setServoStatus(3, "ignored");
    EXPECT_EQ(text("labelWarningStatus"),
              QStringLiteral("<font color=\"#CE4949\">0 </font><br/><font color=\"#2D3440\">解决方案: </font>"));
    EXPECT_TRUE(shown("labelWarningStatus") && shown("labelWarningIcon"));
}

TEST_F(OneKeyWindow, SilentPassesThenAnnouncedRetriesThenTheEnd)
{
    const QList<int> failing = with(statuses(1), 11, -1);
    apply(failing, 6);
    EXPECT_EQ(text("labelTerminal"), QStringLiteral("升级末端IO固件")) << "six failures pass in silence";
    EXPECT_EQ(retries->count(), 0);
    // The seventh failure in a row is the first one announced, by one retry signal.
    apply(failing);
    EXPECT_EQ(retries->count(), 1);
    // A success of the index gives it six silent passes again; announced retries stay counted.
    apply(with(statuses(1), 11, 2));
    apply(failing, 6);
    EXPECT_EQ(retries->count(), 1);
    apply(failing, 2);
    EXPECT_EQ(retries->count(), 3);
    EXPECT_TRUE(finishes().isEmpty());
    apply(failing);
    // The final failure sends no further retry signal; it marks the row and reports -1 instead.
    EXPECT_EQ(retries->count(), 3);
    EXPECT_EQ(text("labelTerminal"), QStringLiteral("升级末端IO固件失败！"));
    EXPECT_EQ(finishes(), QList<int>{-1});
    EXPECT_TRUE(shown("btnRestart") && shown("btnExportLog"));
}

// However a run ends in failure, no row keeps spinning: the rows still running go back to their
// title, the failed one says so.
TEST_F(OneKeyWindow, AFailedEndLeavesNoRowRunning)
{
    const struct {
        const char *what;
        std::function<void()> end;
        // Null where no row failed: a run stopped at its start has only the overall line to say
        // so.
        const char *failedIcon;  // the row that failed
    } cases[] = {
        {"terminal after its retries", [&] { apply(with(statuses(1), 11, -1), 10); }, "labelTerminalIcon"},
        {"safety board B", [&] { apply(with(statuses(1), 3, -1), 10); }, "labelSafeIOIcon"},
        {"main control", [&] { apply(with(statuses(1), 1, -1), 10); }, "labelMainControlIcon"},
        {"start refused", [&] { window->setRunStopped(QStringLiteral("升级固件失败！"), QString()); }, nullptr},
    };
    for (const auto &c : cases) {
        // Resets the rows and the failure counts, so that each case needs its full ten failing
        // polls again.
        window->initStatus();
        finish->clear();
        apply(statuses(1));
        // Makes sure a row is really spinning before the end; otherwise the checks below would
        // pass without proving anything.
        ASSERT_EQ(icon("labelServoIcon"), QStringLiteral("doing")) << c.what;
        c.end();
        for (const char *row : {"labelTerminalIcon", "labelServoIcon", "labelSafeIOIcon", "labelFeedbackIcon",
                                "labelMainControlIcon", "labelUnIOIcon"}) {
            // Compares the characters, since == on two const char pointers would compare
            // addresses.
            if (c.failedIcon && QLatin1String(row) == QLatin1String(c.failedIcon)) {
                EXPECT_EQ(icon(row), QStringLiteral("doFailed")) << c.what;
            } else {
                EXPECT_NE(icon(row), QStringLiteral("doing")) << c.what << ": " << row;
            }
        }
        // The servo never failed here, so it must show its plain title again and not a failure
        // text.
        EXPECT_EQ(text("labelServo"), QStringLiteral("升级伺服固件")) << c.what;
        if (c.failedIcon) {
            EXPECT_EQ(finishes(), QList<int>{-1}) << c.what;
        }
    }
}

// The overall line tells what the rows show: when the service starts a finished board again (a
// retry after the link was lost resets what failed, the control software included), the line no
// longer claims that board's success.
TEST_F(OneKeyWindow, OverallLineFollowsTheRows)
{
    const struct {
        const char *what;
        int idx;
        const char *row;
        const char *done;  // the overall line once the board is done
    } cases[] = {
        {"main control", 1, "labelMainControl", " 升级主控板成功！"},
        {"terminal", 11, "labelTerminal", "升级固件成功！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window->initStatus();
        // One board is done while all others wait, so the overall line carries that board's
        // success.
        apply(with(statuses(0), c.idx, 2));
        ASSERT_EQ(text("labelAllUpgradeStatus"), QString::fromUtf8(c.done));
        // Failures passed over in silence change no row, and so not the line.
        apply(statuses(-1), 3);
        EXPECT_EQ(text("labelAllUpgradeStatus"), QString::fromUtf8(c.done));
        // All zeros is what a restarted service sends: the row loses its success icon and the line
        // falls back to the general text for firmware in progress.
        apply(statuses(0));
        EXPECT_NE(icon((QByteArray(c.row) + "Icon").constData()), QStringLiteral("doSuccessed"));
        EXPECT_EQ(text("labelAllUpgradeStatus"), QStringLiteral("固件升级中..."));
        apply(with(statuses(0), c.idx, 1));
        EXPECT_NE(text("labelAllUpgradeStatus"), QString::fromUtf8(c.done));
    }
}

// The boards in the service's order, each at work and then done: at every step a window that
// followed the run from its start and one opened at that step tell the same stage, and a board
// at work is told as such whatever rows are done beside it.
TEST_F(OneKeyWindow, AWindowOpenedMidRunTellsTheStageOfOneThatFollowedIt)
{
    QList<QList<int>> steps;
    QList<int> list = statuses(0);
    for (int idx = 0; idx < list.size(); ++idx) {
        // The assignment inside the expression both advances the list and appends it, so each
        // index adds two steps, at work and done, while earlier indices stay at 2. Twelve indices
        // give 24 lists.
        steps << (list = with(list, idx, 1));
        steps << (list = with(list, idx, 2));
    }
    // A list of nothing but 2 would finish the run and start the success handling, so 23 steps
    // remain in which the run is still going on.
    steps.removeLast();  // the end: every board done
    window->watchRun();
    // Lives on the stack under the fixture's parent. It is destroyed at the end of the test,
    // before TearDown() deletes the parent, so it is not deleted twice.
    Upgrade2Widget opened(parent.get());
    opened.setGeometry(parent->rect());
    for (const QList<int> &step : steps) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(step.cbegin(), step.cend())));
        apply(step);
        // Reset at every step, this window knows only the current list, while the fixture's window
        // has seen all the lists before it.
        opened.initStatus();
        opened.watchRun();
        opened.setUpgradeStatus(step, false);
        const QString followed = text("labelAllUpgradeStatus");
        EXPECT_EQ(child<QLabel>(&opened, "labelAllUpgradeStatus")->text(), followed);
        // Between boards, where the list holds only 2 and 0, the two windows merely have to agree.
        // With a board at work the text is fixed, and index 1, the main control, has its own.
        if (step.contains(1)) {
            EXPECT_EQ(followed, step.at(1) == 1 ? QStringLiteral("主控板升级中...") : QStringLiteral("固件升级中..."));
        }
    }
}

TEST_F(OneKeyWindow, ListsShorterThanTheArmChangeNothing)
{
    // The seventh axis adds an entry: 12 are too few and the list is ignored as a whole, 13 are
    // accepted. With six axes the limit is 12, so 11 are ignored below.
    cabinet("Tarn262", 7);
    window->initStatus();
    apply(statuses(1, 12));
    EXPECT_EQ(text("labelServo"), QStringLiteral("升级伺服固件"));
    apply(statuses(1, 13));
    EXPECT_EQ(text("labelServo"), QStringLiteral("伺服固件升级中..."));
    cabinet("Tarn262", 6);
    window->initStatus();
    apply(statuses(1, 11));
    EXPECT_EQ(text("labelServo"), QStringLiteral("升级伺服固件"));
    window->setUpgradeStatus({}, true);
    EXPECT_TRUE(finishes().isEmpty()) << "an outage elsewhere than on an Orvik Jet6 is a list like any other";
    // The seventh axis has no index on a six-axis arm. With seven axes its firmware index is 12,
    // the entry that a list of twelve lacks; the change shows without initStatus(), so the axis
    // count is read on each call.
    EXPECT_EQ(window->getIdxFWJ7(), -1);
    EXPECT_EQ(window->getIdxXMLJ7(), -1);
    CommonData::setAxisCount(7);
    EXPECT_EQ(window->getIdxFWJ7(), 12);
    EXPECT_EQ(window->getIdxXMLJ7(), 9);
}

TEST_F(OneKeyWindow, SafetyBoardBAfterItsBudget)
{
    for (const char *cab : {"Tarn262", "Tarn162"}) {
        SCOPED_TRACE(cab);
        cabinet(cab);
        window->initStatus();
        finish->clear();
        // Index 3 failing ten polls uses up the six silent failures and three retries and ends the
        // run. Both cabinets fail alike; only the Tarn262 names the board as B.
        apply(with(statuses(1), 3, -1), 10);
        EXPECT_EQ(text("labelSafeIO"),
                  QString(cab) == "Tarn262" ? QStringLiteral("升级安全IO板B失败!") : QStringLiteral("升级安全IO固件失败！"));
        EXPECT_EQ(finishes(), QList<int>{-1});
    }
}

TEST_F(OneKeyWindow, FeedbackGateAndPowerCyclePause)
{
    const struct {
        const char *cabinet, *safeio;
        const char *warning;  // nullptr: the power-off notice
        bool plain;
    } cases[] = {
        {"Tarn162", "2.3.9.0", "请先重启控制柜，并将安全io固件单独升级为V2.4.0.0，再重启控制柜，重新进行一键升级", false},
        {"Tarn162", "2.4.0.0", nullptr, false},
        {"Tarn262", "2.3.9.0", nullptr, false},
        {"Tarn162", "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cabinet) + " " + c.safeio);
        cabinet(c.cabinet);
        versions(c.safeio, "2.3.1");
        window->initStatus();
        finish->clear();
        apply(with(statuses(1), 2, -1), 10);
        // The pause reports -1 as well and shows the same buttons; whoever listens to the signal
        // cannot tell it from a failure.
        EXPECT_EQ(finishes(), QList<int>{-1});
        EXPECT_EQ(text("labelAllUpgradeStatus"), QStringLiteral("升级固件失败！"));
        EXPECT_TRUE(shown("btnRestart") && shown("btnInterrupt") && shown("btnExportLog"));
        PowerOffRestartDialog *notice = window->findChild<PowerOffRestartDialog *>();
        const bool pause = !c.warning;
        EXPECT_EQ(notice != nullptr, pause);
        EXPECT_EQ(shown("labelPauseIcon"), pause);
        // The subtitle gives way while the notice is up, and its return is tied to the notice
        // being destroyed.
        EXPECT_EQ(shown("label_2"), !pause);
        if (pause) {
            EXPECT_EQ(text("labelFeedback"), QStringLiteral("馈能板固件升级中..."));
            // The notice leaves the ring and the rows in sight, inside the card.
            QWidget *card = child<QWidget>(window, "widgetBox");
            const QRect placed = notice->geometry();
            // Brings the card into the window's coordinates, in which the notice is placed; the
            // card's own geometry would be relative to its parent.
            const QRect cardRect(card->mapTo(window, QPoint(0, 0)), card->size());
            EXPECT_TRUE(cardRect.contains(placed)) << "notice outside the card";
            for (const char *above : {"roundProgressBarWidget", "labelFeedback", "labelUnIO"}) {
                QWidget *w = child<QWidget>(window, above);
                // The lower edge of each widget must not reach below the notice's upper edge.
                EXPECT_LE(w->mapTo(window, QPoint(0, w->height())).y(), placed.top()) << above;
            }
            EXPECT_EQ(icon("labelFeedbackIcon"), QStringLiteral("doing"));
            // Deleted at once rather than closed, so that the subtitle can be checked right away
            // and the next case does not find this notice.
            delete notice;
            EXPECT_TRUE(shown("label_2")) << "the subtitle comes back with the notice gone";
        } else {
            EXPECT_EQ(text("labelFeedback"), QStringLiteral("升级馈能板固件失败！"));
            EXPECT_EQ(shown("labelWarningStatus"), !c.plain);
            if (!c.plain) {
                EXPECT_EQ(text("labelWarningStatus"), QString::fromUtf8(c.warning));
            }
            // Without a known version the text reports the failure while the icon stays at its
            // idle picture.
            EXPECT_EQ(icon("labelFeedbackIcon"), c.plain ? QStringLiteral("do_disable") : QStringLiteral("doFailed"));
        }
    }
}

TEST_F(OneKeyWindow, UniversalIOGate)
{
    // Index 0 fails for good. Only a Tarn162 below 2.3.1 is told to upgrade that board on its own
    // first; at 2.3.1, or on a Tarn262 with the older version, the general advice appears.
    const struct {
        const char *cabinet, *unio, *warning;
    } cases[] = {
        {"Tarn162", "2.3.0", "请先重启控制柜，并将通用io固件单独升级为V2.3.1，再重启控制柜，重新进行一键升级"},
        {"Tarn162", "2.3.1", "请重新升级通用IO或请联系技术支持"},
        {"Tarn262", "2.3.0", "请重新升级通用IO或请联系技术支持"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cabinet) + " " + c.unio);
        cabinet(c.cabinet);
        versions("2.4.0.0", c.unio);
        window->initStatus();
        finish->clear();
        apply(with(statuses(1), 0, -1), 10);
        EXPECT_EQ(text("labelUnIO"), QStringLiteral("升级通用IO固件失败！"));
        EXPECT_EQ(text("labelWarningStatus"), QString::fromUtf8(c.warning));
        EXPECT_EQ(finishes(), QList<int>{-1});
    }
}

TEST_F(OneKeyWindow, SuccessByCabinet)
{
    const struct {
        const char *cabinet, *warning;
    } cases[] = {
        {"TarnBOX", "请点击 好的 按钮之后,重启或开启小型柜子的开关,待设备重新出现在设备列表中后点击 连接。"},
        {"Tarn262", "升级完成会断电，请按柜子船型开关重启一次。"},
        {"Tarn162", "升级完成，请按柜子后面的船型开关重启。"},
    };
    // Long enough for the timer below to fire inside the wait. Keep it above the timer's 100 ms:
    // the callback refers to variables of the loop body and must run before they go out of scope.
    Upgrade2Widget::setSettleWaitMs(300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cabinet);
        cabinet(c.cabinet);
        window->initStatus();
        finish->clear();
        // -9 is a value the window does not send, so a callback that never ran cannot be mistaken
        // for one that saw no signal.
        QList<int> finishedBeforeWaitEnded{-9};
        QStringList overallDuringWait;
        // A poll arriving during the wait changes nothing.
        QTimer::singleShot(100, [&] {
            finishedBeforeWaitEnded = finishes();
            window->setUpgradeStatus(with(statuses(2), 11, -1), false);
            overallDuringWait << text("labelTerminal");
        });
        QElapsedTimer t;
        t.start();
        apply(statuses(2));
        // Only a lower bound, as a loaded machine may take longer.
        EXPECT_GE(t.elapsed(), 300) << "the wait after the universal IO board or the TarnBOX success";
        // The TarnBOX reports its end before its wait; the others wait after the universal IO board first.
        EXPECT_EQ(finishedBeforeWaitEnded, QString(c.cabinet) == "TarnBOX" ? QList<int>{0} : QList<int>{});
        EXPECT_EQ(overallDuringWait, QStringList{"升级末端IO固件成功！"});
        // Exactly one report in the end, so the poll that came in during the wait neither repeated
        // the success nor turned it into a failure.
        EXPECT_EQ(finishes(), QList<int>{0});
        EXPECT_EQ(text("labelWarningStatus"), QString::fromUtf8(c.warning));
        EXPECT_TRUE(shown("btnOK"));
        EXPECT_TRUE(window->isUpgradeSuccess());
        if (QString(c.cabinet) == "TarnBOX") {
            EXPECT_EQ(text("labelIOFirmware"), QStringLiteral("升级IO板固件成功！"));
        }
        auto *ring = window->findChild<RoundProgressBar *>(QStringLiteral("roundProgressBar"));
        EXPECT_EQ(ring->getMax(), 14.0f);
        // After success later lists change nothing.
        apply(with(statuses(2), 11, -1), 12);
        EXPECT_EQ(text("labelTerminal"), QStringLiteral("升级末端IO固件成功！"));
    }
    // OK acknowledges and closes.
    child<QPushButton>(window, "btnOK")->click();
    // 2 is sent on top of the earlier 0, which lets the receiver tell the user's acknowledgement
    // from the end of the run.
    EXPECT_EQ(finishes().last(), 2);
    EXPECT_TRUE(window->isHidden());
}

TEST_F(OneKeyWindow, ExpectedPowerCutOfTheOrvikJet6)
{
    cabinet("Orvik Jet6");
    window->initStatus();
    // An empty list with the outage flag set is taken on this cabinet as the expected power cut,
    // and so as a success. The same call on a Tarn262 has no effect.
    window->setUpgradeStatus({}, true);
    EXPECT_EQ(finishes(), QList<int>{0});
    EXPECT_EQ(text("labelWarningStatus"), QStringLiteral("通用IO固件升级完成会自动断电，需重启控制柜确认固件是否升级成功"));
    // The success cannot be confirmed from here, so the window offers its close button and not the
    // OK of a confirmed run.
    EXPECT_TRUE(shown("btnDownClose"));
    EXPECT_FALSE(shown("btnOK"));
}

TEST_F(OneKeyWindow, UserRetryPutsTheFailedRowsBackToRunning)
{
    cabinet("Tarn262");
    versions("2.4.0.0", "2.3.1");
    // Two indices fail side by side, so the retry has two rows to put back; the feedback board
    // also raises the power-off notice, which is deleted below.
    apply(with(with(statuses(1), 2, -1), 11, -1), 10);
    // Set through the row's setter and not through a list: the retry leaves this row at its
    // failure, unlike the two that failed in the lists.
    window->setMainControlStatus(-1, "");
    delete window->findChild<PowerOffRestartDialog *>();
    finish->clear();
    retries->clear();
    child<QPushButton>(window, "btnRestart")->click();
    EXPECT_EQ(finishes(), QList<int>{1});
    EXPECT_EQ(text("labelFeedback"), QStringLiteral("馈能板固件升级中..."));
    EXPECT_EQ(text("labelTerminal"), QStringLiteral("末端IO固件升级中..."));
    EXPECT_EQ(text("labelMainControl"), QStringLiteral("升级主控板失败！"));
    EXPECT_FALSE(shown("btnRestart") || shown("btnInterrupt") || shown("btnExportLog") || shown("labelWarningStatus"));
    // A fresh budget: six silent passes again.
    apply(with(statuses(1), 11, -1), 6);
    EXPECT_EQ(retries->count(), 0);
}

TEST_F(OneKeyWindow, InterruptHidesAndAsks)
{
    QSignalSpy interrupt(window.data(), &Upgrade2Widget::signal_interruptUpgradeUpgrade2Widget);
    QSignalSpy exportLog(window.data(), &Upgrade2Widget::signal_ExportLogWhenError);
    apply(with(statuses(1), 11, -1), 10);
    child<QPushButton>(window, "btnExportLog")->click();
    // The window only asks for the export and stays open; the receiver of the signal does the
    // copying.
    EXPECT_EQ(exportLog.count(), 1);
    EXPECT_EQ(exportLog.at(0).at(0).toInt(), 1);
    child<QPushButton>(window, "btnInterrupt")->click();
    // The window hides itself at the click; what becomes of the run is left to the receiver of the
    // signal, which carries true.
    EXPECT_TRUE(window->isHidden());
    ASSERT_EQ(interrupt.count(), 1);
    EXPECT_TRUE(interrupt.at(0).at(0).toBool());
}

TEST_F(OneKeyWindow, LanguageChangeAndClosing)
{
    QTranslator english;
    // The translation file is expected beside the test program, so the test stops here when it has
    // not been built.
    ASSERT_TRUE(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/tr_en.qm")));
    window->setServoStatus(1, "");
    g_isEnglish = true;
    QCoreApplication::installTranslator(&english);
    // Installing a translator can leave language events in the queue. They are delivered first, so
    // that the checks follow the event sent directly below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &change);
    // The servo was at work before the change: new texts also mean a reset, back to the row's
    // title and an empty overall line.
    EXPECT_EQ(text("labelServo"), QStringLiteral("Upgrade servo firmware"));
    EXPECT_EQ(text("labelAllUpgradeStatus"), QString());
    // The card is 700 wide for the longer English texts and 500 in Chinese.
    EXPECT_EQ(child<QWidget>(window, "widgetBox")->size(), QSize(700, 500));
    QCoreApplication::removeTranslator(&english);
    g_isEnglish = false;
    QCoreApplication::sendEvent(window, &change);
    EXPECT_EQ(child<QWidget>(window, "widgetBox")->size(), QSize(500, 500));

    // Closed after a failure, then reset: the rows of a fresh window.
    const auto rows = [&] {
        QStringList out;
        for (QLabel *l : window->findChildren<QLabel *>())
            out << l->objectName() + "=" + (l->isHidden() ? QStringLiteral("hidden") : l->text()) + " " + l->styleSheet();
        out.sort();
        return out;
    };
    window->initStatus();
    const QStringList fresh = rows();
    apply(with(statuses(1), 11, -1), 10);
    window->setDiskUpdateStatus(-1, "升级内核失败");
    window->close();
    // Closing by itself already clears the rows, before the next initStatus().
    EXPECT_EQ(text("labelTerminal"), QStringLiteral("升级末端IO固件"));
    EXPECT_FALSE(shown("labelUpdateDiskStatus"));
    window->initStatus();
    // Compares all labels with the earlier picture, so anything a failed run leaves behind shows
    // up even in rows not named here.
    EXPECT_EQ(rows(), fresh);
}

// ---------------------------------------------------------------- notice, tip, prompts
TEST(OneKeyNotice, PlacedOverTheLowerPartOfItsAnchor)
{
    QWidget top;
    top.resize(1000, 900);
    auto *owner = new QWidget(&top);
    owner->setGeometry(0, 0, 1000, 900);
    auto *anchor = new QWidget(owner);
    top.show();
    // The notice is 480 by 300 and ends 20 above the anchor's lower edge: 30 + 500 - 300 - 20 =
    // 210. It is centred across, 20 + (600 - 480) / 2 = 80. Under the 400 wide anchor centring
    // would give -20, so it starts at the anchor's left edge, 20.
    const struct {
        QRect anchor;
        QRect placed;
    } cases[] = {
        {{20, 30, 600, 500}, {80, 210, 480, 300}},
        {{20, 30, 400, 500}, {20, 210, 480, 300}},
    };
    for (const auto &c : cases) {
        anchor->setGeometry(c.anchor);
        auto *notice = new PowerOffRestartDialog(owner);
        notice->showOverLowerPart(anchor);
        EXPECT_EQ(notice->geometry(), c.placed);
        EXPECT_TRUE(notice->isVisible());
        delete notice;
    }
    QPointer<PowerOffRestartDialog> unplaced = new PowerOffRestartDialog(owner);
    // Without an anchor there is no place to compute, so the notice stays hidden; its OK button
    // still works when clicked from code.
    unplaced->showOverLowerPart(nullptr);
    EXPECT_TRUE(unplaced->isHidden());
    // OK closes the notice and its parent.
    child<QPushButton>(unplaced, "btnOK")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(unplaced.isNull());
    // The owner is only hidden, not deleted, so the anchor inside it can still be used below.
    EXPECT_TRUE(owner->isHidden());
    // Without a parent OK only closes the notice.
    QPointer<PowerOffRestartDialog> alone = new PowerOffRestartDialog(nullptr);
    // A valid anchor is not enough: with no parent to be placed in, the notice stays hidden.
    alone->showOverLowerPart(anchor);
    EXPECT_TRUE(alone->isHidden());
    child<QPushButton>(alone, "btnOK")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alone.isNull());
}

TEST(OneKeyNotice, TipCardCentredAndGoneWhenConfirmed)
{
    QWidget top;
    top.show();
    for (const QSize size : {QSize(1366, 768), QSize(800, 600)}) {
        top.resize(size);
        QPointer<TipWidget> tip = new TipWidget(&top);
        tip->setGeometry(0, 0, size.width(), size.height());
        tip->show();
        // Lets the layout settle, since the card has its final position only after the pending
        // events.
        QCoreApplication::processEvents();
        QWidget *card = child<QWidget>(tip, "widget");
        EXPECT_EQ(card->size(), QSize(550, 276));
        // The centre of an integer rectangle is rounded, so a deviation of up to 2 is allowed.
        EXPECT_LE((card->geometry().center() - tip->rect().center()).manhattanLength(), 2);
        child<QPushButton>(tip, "btnConfirm")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(tip.isNull());
        // Unlike the power-off notice, the tip window leaves its parent open.
        EXPECT_TRUE(top.isVisible());
    }
}

TEST(OneKeyPrompts, LogBusyAndElectronicSkin)
{
    QWidget top;
    top.show();
    auto *busy = new IsControlLogBusyWidget(&top);
    QSignalSpy answers(busy, &IsControlLogBusyWidget::signal_isContinueUpgrade);
    busy->show();
    child<QPushButton>(busy, "btnConfirm")->click();
    child<QPushButton>(busy, "btnConfirm")->click();
    // Each confirm asks for another check and sends true. The receiver hides the prompt once the
    // partition is free, so the prompt must not hide itself.
    EXPECT_TRUE(busy->isVisible()) << "the answer decides whether it goes";
    child<QPushButton>(busy, "btnCancel")->click();
    // Shows that cancelling deletes nothing: the prompt is used again after the flush. The
    // electronic skin prompt below is deleted by either button.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(answers.count(), 3);
    EXPECT_TRUE(answers.at(0).at(0).toBool() && answers.at(1).at(0).toBool());
    EXPECT_FALSE(answers.at(2).at(0).toBool());
    EXPECT_TRUE(busy->isHidden()) << "hidden, kept for the next time";
    QTranslator english;
    ASSERT_TRUE(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/tr_en.qm")));
    QCoreApplication::installTranslator(&english);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(busy, &change);
    EXPECT_EQ(child<QPushButton>(busy, "btnCancel")->text(), QStringLiteral("Cancel"));
    // The translator is a local object, so it is taken out before the test ends; the second event
    // brings the Chinese text back.
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::sendEvent(busy, &change);
    EXPECT_EQ(child<QPushButton>(busy, "btnCancel")->text(), QStringLiteral("取消"));

    for (const char *button : {"btnConfirm", "btnCancel"}) {
        QPointer<UpgradeIsOldElectronicSkinWidget> skin = new UpgradeIsOldElectronicSkinWidget(&top);
        QSignalSpy go(skin.data(), &UpgradeIsOldElectronicSkinWidget::signal_toUpgradeDevice);
        skin->show();
        child<QPushButton>(skin, button)->click();
        // Only confirming sends the signal; declining is known just from the prompt going away.
        EXPECT_EQ(go.count(), QString(button) == "btnConfirm" ? 1 : 0) << button;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(skin.isNull()) << button;
    }
}

// The prompts before an upgrade and on connecting answer Enter with their safe button (the focus
// starts there), Escape with the one that turns them down, and Enter after Tab with the button
// Tab chose.
TEST(OneKeyPrompts, EnterAndEscapeAnswerWithTheSafeButton)
{
    QWidget top;
    top.resize(1280, 839);
    top.show();
    top.activateWindow();
    // Keys go to the focus of the active window, so without activation the cases would fail for a
    // reason that has nothing to do with the prompts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    // Factories, because the four prompts have different types and each case needs a new one whose
    // focus is where it starts.
    const std::function<QWidget *()> logBusy = [&top] { return new IsControlLogBusyWidget(&top); };
    const std::function<QWidget *()> skin = [&top] { return new UpgradeIsOldElectronicSkinWidget(&top); };
    const std::function<QWidget *()> disable = [&top] { return new IsDisableControlWidget(&top); };
    const std::function<QWidget *()> alarms = [&top] { return new ControllerWarn(&top); };
    const struct {
        const char *what;
        std::function<QWidget *()> make;
        QList<Qt::Key> keys;
        const char *pressed;
    } cases[] = {
        {"log busy: Enter checks again", logBusy, {Qt::Key_Return}, "btnConfirm"},
        {"log busy: Escape cancels", logBusy, {Qt::Key_Escape}, "btnCancel"},
        {"electronic skin: Enter keeps it", skin, {Qt::Key_Return}, "btnCancel"},
        {"electronic skin: Escape keeps it", skin, {Qt::Key_Escape}, "btnCancel"},
        {"electronic skin: Enter after Tab upgrades", skin, {Qt::Key_Tab, Qt::Key_Return}, "btnConfirm"},
        {"control mode: Enter disables", disable, {Qt::Key_Return}, "btnDisableControlMode"},
        {"control mode: Escape disconnects", disable, {Qt::Key_Escape}, "btnDisconnect"},
        {"alarms: Enter closes", alarms, {Qt::Key_Return}, "btnClose"},
        {"alarms: Escape closes", alarms, {Qt::Key_Escape}, "btnClose"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWidget> prompt = c.make();
        QStringList pressed;
        // Listens to every button of the prompt, so that a key answering with the wrong one, or
        // with two, is seen too.
        for (QPushButton *b : prompt->findChildren<QPushButton *>())
            QObject::connect(b, &QPushButton::clicked, [&pressed, b] { pressed << b->objectName(); });
        prompt->setGeometry(top.rect());
        prompt->raise();
        prompt->show();
        // Sent to the top window and not to the prompt, so that the key takes the way of a real
        // one through the focus, and Tab moves it.
        for (Qt::Key key : c.keys)
            QTest::keyClick(top.windowHandle(), key);
        EXPECT_EQ(pressed, QStringList{QString::fromLatin1(c.pressed)});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Does nothing for a prompt that deleted itself, as the guarded pointer is null then. The
        // log prompt only hides and would otherwise stay under the top window for the next cases.
        delete prompt;
    }
}

// The log prompt names the processes that hold the partition, each line as the process's own
// text shows it (never as rich text) and cut to the list; the end button, shown only with
// processes named, asks to end them; while they are ended every button waits; the texts follow
// the language.
TEST(OneKeyPrompts, LogBusyNamesTheHolders)
{
    QWidget top;
    top.resize(1366, 768);
    top.show();
    auto *busy = new IsControlLogBusyWidget(&top);
    busy->setGeometry(0, 0, 1366, 768);
    QSignalSpy end(busy, &IsControlLogBusyWidget::signal_endHolders);
    busy->show();
    auto *list = child<QLabel>(busy, "labelHolders");
    auto *note = child<QLabel>(busy, "labelNote");
    auto *endButton = child<QPushButton>(busy, "btnEndProcesses");
    EXPECT_TRUE(list->isHidden());
    EXPECT_TRUE(endButton->isHidden());
    EXPECT_TRUE(note->isHidden());

    VelmoType::PartitionHolder loop;
    loop.pid = 790;
    loop.start = 4711;
    loop.user = QStringLiteral("nobody");
    loop.command = QStringLiteral("sh -c while :; do sleep 600; done");
    // Copies the first holder and changes it. Naming 790 as parent, with the parent's command, is
    // what adds the indented second line for this process.
    VelmoType::PartitionHolder sleeper = loop;
    sleeper.pid = 812;
    sleeper.command = QStringLiteral("sleep 600");
    sleeper.parent = 790;
    sleeper.parentCommand = loop.command;
    VelmoType::PartitionHolder marked = loop;
    marked.pid = 813;
    marked.user = QStringLiteral("root");
    // Markup checks that a command is shown as typed, and 300 more letters make the line too long
    // for the list.
    marked.command = QStringLiteral("<b>bold</b> <img src=x> ") + QString(300, QLatin1Char('a'));
    busy->setHolders({loop, sleeper, marked}, 2);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(endButton->isVisible());
    EXPECT_EQ(list->textFormat(), Qt::PlainText);
    const QStringList lines = list->text().split(QLatin1Char('\n'));
    // One heading, one line each for the three processes, one for the parent of 812, and one for
    // the two that are only counted.
    ASSERT_EQ(lines.size(), 6) << list->text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("以下进程正在使用控制器日志分区："));
    EXPECT_EQ(lines[1], QStringLiteral("进程 790（用户 nobody）：sh -c while :; do sleep 600; done"));
    EXPECT_EQ(lines[2], QStringLiteral("进程 812（用户 nobody）：sleep 600"));
    EXPECT_EQ(lines[3], QStringLiteral("    由进程 790 启动：sh -c while :; do sleep 600; done"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("进程 813（用户 root）：<b>bold</b> <img src=x> aaa")));
    EXPECT_TRUE(lines[4].endsWith(QChar(0x2026))) << "cut to the list";
    EXPECT_EQ(lines[5], QStringLiteral("另有 2 个进程也在使用，结束以上进程后再列出"));
    // The whole of each line in the tooltip, as text.
    EXPECT_TRUE(list->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &lt;img src=x&gt; ") + QString(300, QLatin1Char('a'))));
    // Measured with the list's own font: the cut has to fit the width that is really available,
    // not a fixed number of characters.
    EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(lines[4]), list->contentsRect().width());

    endButton->click();
    // The prompt ends no process itself; it sends the request, and the receiver reports progress
    // through setNote().
    EXPECT_EQ(end.count(), 1);
    busy->setNote(IsControlLogBusyWidget::Note::Ending);
    EXPECT_EQ(note->text(), QStringLiteral("正在结束进程…"));
    for (const char *button : {"btnCancel", "btnConfirm", "btnEndProcesses"})
        EXPECT_FALSE(child<QPushButton>(busy, button)->isEnabled()) << button;
    busy->setNote(IsControlLogBusyWidget::Note::NotEnded, QStringLiteral("FATAL ERROR: Connection refused"));
    // The reason is appended to the text as given, and the buttons come back so that the user can
    // try again or cancel.
    EXPECT_EQ(note->text(), QStringLiteral("未能结束进程：FATAL ERROR: Connection refused"));
    for (const char *button : {"btnCancel", "btnConfirm", "btnEndProcesses"})
        EXPECT_TRUE(child<QPushButton>(busy, button)->isEnabled()) << button;

    QTranslator english;
    ASSERT_TRUE(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/tr_en.qm")));
    QCoreApplication::installTranslator(&english);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(busy, &change);
    EXPECT_EQ(list->text().split(QLatin1Char('\n')).value(2), QStringLiteral("Process 812 (user nobody): sleep 600"));
    EXPECT_EQ(note->text(), QStringLiteral("The processes were not ended: FATAL ERROR: Connection refused"));
    EXPECT_EQ(endButton->text(), QStringLiteral("End these processes"));
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::sendEvent(busy, &change);

    // Busy without a process named: no list, no end button, a note to check again.
    busy->setHolders({}, 0);
    busy->setNote(IsControlLogBusyWidget::Note::NoneNamed);
    EXPECT_TRUE(list->isHidden());
    EXPECT_TRUE(endButton->isHidden());
    EXPECT_EQ(note->text(), QStringLiteral("未能查明使用日志分区的进程，请稍后点击确定重新检查"));

    // The service's look over the processes ran out of time: why nothing is named, or that more
    // than those named may hold the partition (above what became of an end), in both languages.
    const QString unnamed = QStringLiteral("控制器未能在限定时间内查看完它的所有进程（例如进程很多且打开的文件很多），"
                                           "因此无法列出使用日志分区的进程。请稍后点击确定重新检查");
    const QString partial = QStringLiteral("控制器未能在限定时间内查看完它的所有进程，可能还有未列出的进程在使用日志分区");
    // The third argument marks the look as unfinished. The note changes with this call alone, and
    // the longer reason replaces the general one set before.
    busy->setHolders({}, 0, true);
    EXPECT_EQ(note->text(), unnamed);
    busy->setHolders({loop}, 0, true);
    // Even with no note of its own the prompt shows the partial text here, because the mark
    // belongs to the holders and not to the note.
    busy->setNote(IsControlLogBusyWidget::Note::None);
    EXPECT_EQ(note->text(), partial);
    EXPECT_TRUE(endButton->isVisible());
    busy->setNote(IsControlLogBusyWidget::Note::Ending);
    // While the processes are being ended this text stands alone; the partial text returns with
    // the next note.
    EXPECT_EQ(note->text(), QStringLiteral("正在结束进程…"));
    busy->setNote(IsControlLogBusyWidget::Note::StillHeld);
    // Both apply, so the notes are joined by a line break, with the limit of the look first.
    EXPECT_EQ(note->text(), partial + QStringLiteral("\n日志分区仍在使用中，请查看上面列出的进程"));
    QCoreApplication::installTranslator(&english);
    QCoreApplication::sendEvent(busy, &change);
    EXPECT_EQ(note->text(), QStringLiteral("The controller could not look over all its processes in time: processes not listed "
                                           "may be using the log partition too\nThe log partition is still in use: see the "
                                           "processes listed above"));
    busy->setHolders({}, 0, true);
    // With nobody named and the look unfinished, the long reason is shown instead of the NoneNamed
    // text, not in addition to it.
    busy->setNote(IsControlLogBusyWidget::Note::NoneNamed);
    EXPECT_EQ(note->text(), QStringLiteral("The controller could not look over all its processes in time (for instance many "
                                           "processes with many open files), so those using the log partition could not be "
                                           "named. Press OK to check again in a moment"));
    QCoreApplication::removeTranslator(&english);
    // A finished look with a named holder clears the mark, so with no note set the label has
    // nothing to say and must be hidden.
    busy->setHolders({loop}, 0, false);
    busy->setNote(IsControlLogBusyWidget::Note::None);
    EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
}

} // namespace
