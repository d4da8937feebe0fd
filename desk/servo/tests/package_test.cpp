// The servo parameters of a chosen upgrade package on the whole main window, connected to the
// simulated control service inside a virtual controller: the automatic and the manual check of
// the key parameters, its failures and bad input, the overwrite's version gate and
// confirmation, the all-write with its record of requests, its failures, and arms whose drives
// answer through J1.
#include "CommonData.h"
#include "FormServoParamButton.h"
#include "LoadingUI.h"
#include "ServoDialogs.h"
#include "ServoPackageParams.h"
#include "ServoParamAddress.h"
#include "ServoTestSupport.h"
#include "Upgrade2Widget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ServoTest;

namespace {

const QString kNeedsUpdate = QStringLiteral("需要升级");
const QString kNoUpdate = QStringLiteral("无需要升级");
const QString kUpdateHint = QStringLiteral("请先一键升级完固件后，重启控制柜，再次连接成功后，手动点击覆盖按钮");
const QString kLatestHint = QStringLiteral("您只需完成升级操作，无需操作伺服参数按钮");
const QString kReadFailed = QStringLiteral("读伺服参数数据失败");
const QString kBusy = QStringLiteral("请等待伺服参数对比完成");
const QString kLatestTip = QStringLiteral("伺服参数为最新版本，无需更新！");
const QString kOutdatedTip = QStringLiteral("伺服参数非最新版本，请更新！");
const QString kUnfinished = QStringLiteral("上次覆盖伺服参数未完成，请再次点击覆盖最新参数");
const char kRead[] = "/settings/readServoParams";
const char kModify[] = "/settings/modifyServoParams";

// The key parameters of the test script, lower case, in template order.
const QStringList kKeyParams = {"addr200201", "addr200202", "addr200804", "addr200c07"};

QString key(const char *index) { return ServoParamAddress::keyOf(QLatin1String(index)); }
int row(const char *index) { return rowOf(QLatin1String(index)); }

QStringList repeated(const QString &text, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out;
}

struct Entry {
    QString joint, key;
    double value;
};

QList<Entry> entries(const ctrlsim::Request &post)
{
    QList<Entry> out;
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(post.body)).object();
    for (const QJsonValue &e : body.value(QStringLiteral("body")).toArray())
        out.append({e[QStringLiteral("servoNum")].toString(), e[QStringLiteral("key")].toString(), e[QStringLiteral("value")].toDouble()});
    return out;
}

QString src(const ctrlsim::Request &post)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(post.body)).object().value(QStringLiteral("src")).toString();
}

// Every percentage the write progress of the window shows after its start, from the moment
// the dialog is first shown.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(QWidget *window) { window->installEventFilter(this); }
    QList<int> percents;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ChildPolished)
            return false;
        auto *dialog = qobject_cast<FormServoWriteProgress *>(static_cast<QChildEvent *>(event)->child());
        if (dialog && !m_watched.contains(dialog)) {
            m_watched << dialog;
            connect(dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, this, [this](int v) { percents << v; });
        }
        return false;
    }

private:
    QList<QObject *> m_watched;
};

class ServoPackage : public PackageWindow {
protected:
    void SetUp() override
    {
        PackageWindow::SetUp();
        searchOnlyWhenAsked = true;  // the cases look for the controller themselves
    }
    // Runs f from the event loop once cond holds (checked every few milliseconds) while the
    // code under test waits; the timer lives as long as the test.
    void whenever(const std::function<bool()> &cond, const std::function<void()> &f)
    {
        auto *timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, [timer, cond, f] {
            if (!cond())
                return;
            timer->stop();
            f();
        });
        timer->start(10);
    }
    // From the moment cond holds the control service answers nothing more: every request is
    // dropped unanswered. With search the device search then looks for the controller;
    // sinceSearch starts once it has found it gone and cleared the page.
    void loseServiceWhen(const std::function<bool()> &cond, bool search, QElapsedTimer *sinceSearch = nullptr)
    {
        whenever(cond, [this, search, sinceSearch] {
            sim.fault(R"({"close": true})");
            if (!search)
                return;
            window->slot_searchDevice();
            EXPECT_TRUE(card()->isHidden()) << "the device search kept the page";
            if (sinceSearch)
                sinceSearch->start();
        });
    }
    // What a check that lost the control service says: the joints that differ, that agree and
    // that were not read.
    static QString lostCheck(const QString &differ, const QString &agree, const QString &notRead)
    {
        QStringList lines{QStringLiteral("读取失败：控制服务已停止响应!")};
        if (!differ.isEmpty())
            lines << QStringLiteral("与升级包不一致的关节：") + differ;
        if (!agree.isEmpty())
            lines << QStringLiteral("与升级包一致的关节：") + agree;
        lines << QStringLiteral("未读取的关节：") + notRead;
        return lines.join(QLatin1Char('\n'));
    }
    // cond, once it has held for 300 ms: a request it waited for has been answered, and what
    // follows it (a wait, a result poll) has begun.
    static std::function<bool()> heldFor300ms(const std::function<bool()> &cond)
    {
        auto since = std::make_shared<QElapsedTimer>();
        return [cond, since] {
            if (!cond())
                return false;
            if (!since->isValid())
                since->start();
            return since->elapsed() >= 300;
        };
    }
    // A fault that holds a request a second, then drops it unanswered: time for the service to
    // go meanwhile.
    static QString held(const char *method, const char *path)
    {
        return QStringLiteral(R"({"method": "%1", "path": "%2", "delayMs": 1000, "close": true})").arg(QLatin1String(method), QLatin1String(path));
    }
    void connectAgain()
    {
        if (connectState() == 2)
            return;
        g_isRestartServer = false;  // no service starter program in the test folder
        window->slot_searchDevice();
        btn("btnConnect")->click();
        ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() == 2; }, 20000));
    }
    void resetDrives()
    {
        sim.reset();
        sim.setState(storeState(standardRows(), 7));
    }
    // The write dialog's end: "ok", "fail" or the listed lines.
    QString writeOutcome()
    {
        FormServoWriteProgress *d = writeProgress();
        if (!d)
            return QStringLiteral("(no dialog)");
        const auto shown = [d](const char *name) { return !d->findChild<QWidget *>(QLatin1String(name))->isHidden(); };
        if (shown("widgetOk"))
            return QStringLiteral("ok");
        if (shown("widgetFail"))
            return QStringLiteral("fail");
        if (shown("widgetFailMsg"))
            return d->findChild<QTextEdit *>(QStringLiteral("txtErrMsg"))->toPlainText();
        return QStringLiteral("(busy)");
    }
    void closeWriteProgress()
    {
        for (FormServoWriteProgress *d : window->findChildren<FormServoWriteProgress *>())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void setInstalledServo(const QString &version)
    {
        VelmoType::SettingsVersion v = CommonData::getCurrentSettingsVersion();
        v.servo1 = version;
        CommonData::setCurrentSettingsVersion(v);
    }
    // Presses the overwrite button and OK on its confirmation.
    void overwriteConfirmed()
    {
        cardButton("btnUpdateServoParam")->click();
        FormServoUpdateComfirm *d = confirmation();
        ASSERT_NE(d, nullptr) << takeMessages().join('|').toStdString();
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    }
};

TEST_F(ServoPackage, ChoosingAPackageComparesTheKeyParameters)
{
    ASSERT_TRUE(connectWithPackage());
    EXPECT_FALSE(card()->isHidden());
    EXPECT_EQ(cardState(), QString());
    EXPECT_EQ(cardInfo(), QStringLiteral("(hidden)"));
    setDrive(2, QStringLiteral("addr200c07"), storedValue(2, row("H0C.06")) + 1);
    setDrive(5, QStringLiteral("addr200202"), storedValue(5, row("H02.01")) - 3);
    sim.clearRequests();
    bool animated = false;
    whenever([this] { return cardChecking(); }, [&] { animated = true; });
    choosePackage();
    EXPECT_TRUE(animated);
    EXPECT_FALSE(cardChecking());
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), QStringLiteral("机器本体的J2、J5伺服参数与升级包的不一致"));
    EXPECT_EQ(takeMessages(), QStringList());

    // One read per joint with the key parameters in lower case, fetched after n x 5 ms.
    const auto posts = requests("POST", kRead);
    const auto gets = requests("GET", kRead);
    ASSERT_EQ(posts.size(), 6u);
    ASSERT_EQ(gets.size(), 6u);
    for (size_t j = 0; j < posts.size(); ++j) {
        EXPECT_EQ(entryKeys(posts[j]), kKeyParams) << j;
        EXPECT_EQ(entryJoints(posts[j]), repeated(QStringLiteral("J%1").arg(j + 1), kKeyParams.size())) << j;
        EXPECT_GE(gets[j].atMs - posts[j].atMs, 4 * 5 * 95 / 100) << j;
    }

    // A language change gives the state's own explanation.
    btn("btnLanguage")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cardState(), QStringLiteral("Upgrade needed"));
    btn("btnLanguage")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), kUpdateHint);

    // Drives that hold the package's values.
    resetDrives();
    choosePackage();
    EXPECT_EQ(cardState(), kNoUpdate);
    EXPECT_EQ(cardInfo(), kLatestHint);
}

TEST_F(ServoPackage, CheckButtonTellsTheOutcomeInATip)
{
    ASSERT_TRUE(connectWithPackage());
    // No package chosen yet: nothing was read, the card stays idle.
    cardButton("btnCheckServoParam")->click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("请选择升级包")});
    EXPECT_EQ(cardState(), QString());
    EXPECT_EQ(cardInfo(), QStringLiteral("(hidden)"));
    EXPECT_EQ(tips(), QStringList());
    EXPECT_EQ(requests("POST", kRead).size(), 0u);

    choosePackage();
    setDrive(1, QStringLiteral("addr200804"), 0);
    bool busyPanel = false;
    whenever([this] { return window->findChild<LoadingUI *>() && window->findChild<LoadingUI *>()->isVisible(); },
             [&] { busyPanel = true; });
    cardButton("btnCheckServoParam")->click();
    EXPECT_TRUE(busyPanel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<LoadingUI *>(), nullptr);
    EXPECT_EQ(tips(), QStringList{QStringLiteral("机器本体的J1伺服参数与升级包的不一致。\n") + kOutdatedTip});
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), QStringLiteral("机器本体的J1伺服参数与升级包的不一致"));
    closeTips();

    resetDrives();
    cardButton("btnCheckServoParam")->click();
    EXPECT_EQ(tips(), QStringList{kLatestTip});
    EXPECT_EQ(cardState(), kNoUpdate);
    EXPECT_EQ(takeMessages(), QStringList());
}

TEST_F(ServoPackage, WhileACheckRunsTheUpgradePageWaits)
{
    ASSERT_TRUE(connectWithPackage());
    sim.fault(R"({"method": "POST", "path": "/settings/readServoParams", "delayMs": 1500, "times": 1})");
    QStringList refused;
    whenever([this] { return cardChecking(); }, [&] {
        const std::pair<const char *, std::function<void()>> actions[] = {
            {"download", [&] { window->slot_download(); }},
            {"import", [&] { window->slot_importTempVersion(); }},
            {"single upgrade", [&] { window->slot_singleFunc(); }},
            {"upgrade", [&] { window->slot_upgradeDevice(); }},
            {"version menu", [&] { QTest::mouseClick(w("btnMenu"), Qt::LeftButton); }},
            {"check", [&] { cardButton("btnCheckServoParam")->click(); }},
            {"overwrite", [&] { cardButton("btnUpdateServoParam")->click(); }},
        };
        for (const auto &a : actions) {
            const int before = toasts().size();
            a.second();
            refused << QStringLiteral("%1: %2").arg(QLatin1String(a.first), toasts().mid(before).join('|'));
        }
    });
    choosePackage();
    QStringList expected;
    for (const char *a : {"download", "import", "single upgrade", "upgrade", "version menu", "check", "overwrite"})
        expected << QStringLiteral("%1: %2").arg(QLatin1String(a), kBusy);
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(cardState(), kNoUpdate);
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_EQ(window->findChild<LoadingUI *>(), nullptr);
    EXPECT_EQ(requests("POST", kRead).size(), 6u) << "no second check";
}

// An upgrade that starts while the key parameters are compared: the comparison ends at its next
// step, saying so on the card and in a toast, and reads no drive once the run shows; this desk's
// own upgrade shows only once the comparison has ended.
TEST_F(ServoPackage, AnUpgradeEndsTheCheck)
{
    const QString stopped = QStringLiteral("升级开始，关键伺服参数检查已停止");
    const struct {
        const char *what;
        std::function<void()> start;
        bool showsAfterTheCheck;
    } cases[] = {
        {"this desk's one-key upgrade", [this] { window->widget2UpgradeDevice(); }, true},
        // As a run another computer began is shown once the service names it.
        {"a run shown over the window", [this] { window->findChild<Upgrade2Widget *>()->show(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectWithPackage());
        sim.clearRequests();
        sim.fault(R"({"method": "POST", "path": "/settings/readServoParams", "delayMs": 1500, "times": 1})");
        auto *run = window->findChild<Upgrade2Widget *>();
        bool overlapped = false;
        size_t readsWhenShown = 0;
        bool shown = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!run->isVisible() || shown)
                return;
            shown = true;
            overlapped = cardChecking();
            readsWhenShown = requests("POST", kRead).size();
        });
        watch.start(5);
        // Once the check reads: before, it finds the run shown and does not begin.
        whenever([this] { return cardChecking() && !requests("POST", kRead).empty(); }, c.start);
        choosePackage();
        ASSERT_TRUE(WindowTest::waitFor([&] { return shown; }, 10000)) << "the run did not show";
        EXPECT_FALSE(c.showsAfterTheCheck && overlapped) << "the run showed while the comparison read";
        EXPECT_EQ(cardInfo(), stopped);
        EXPECT_TRUE(toasts().contains(stopped)) << toasts().join('|').toStdString();
        QTest::qWait(2000);
        EXPECT_EQ(requests("POST", kRead).size(), readsWhenShown) << "a drive was read during the run";
        EXPECT_LE(readsWhenShown, 1u);
        run->hide();
        takeMessages();
    }
}

// No comparison begins while the window shows a run, as after the package that the run waited
// for has come (the download asks for one then): the card says why and no drive is read.
TEST_F(ServoPackage, NoCheckBeginsWhileARunIsShown)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    ASSERT_EQ(cardState(), kNoUpdate);
    window->findChild<Upgrade2Widget *>()->show();
    sim.clearRequests();
    window->showServoParamLabel(true);
    EXPECT_EQ(cardInfo(), QStringLiteral("控制器正在升级，请在升级结束后检查关键伺服参数"));
    EXPECT_FALSE(cardChecking());
    EXPECT_EQ(requests("POST", kRead).size(), 0u);
}

TEST_F(ServoPackage, ControllerFailuresEndTheCheck)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    ASSERT_EQ(cardState(), kNoUpdate);
    const QString other = QStringLiteral(R"({"status": true, "body": [%1]})");
    QStringList otherJoint;
    for (const QString &k : kKeyParams)
        otherJoint << QStringLiteral(R"({"servoNum": "%1", "key": "%2", "value": 1, "status": true})")
                          .arg(k == kKeyParams.last() ? "J2" : "J1", k);
    const struct {
        const char *what;
        QString faults;  // JSON array
        QString state;   // besides faults
        QString message;
        size_t posts;
    } cases[] = {
        {"J3's read refused", R"([{"method": "POST", "path": "/settings/readServoParams", "delayMs": 0, "times": 2},
                                  {"method": "POST", "path": "/settings/readServoParams", "empty": true, "times": 1}])",
         QString(), QStringLiteral("请求读伺服参数数据失败"), 3},
        {"J2's read connection closed", R"([{"method": "POST", "path": "/settings/readServoParams", "delayMs": 0, "times": 1},
                                            {"method": "POST", "path": "/settings/readServoParams", "close": true, "times": 1}])",
         QString(), QStringLiteral("请求读伺服参数数据失败"), 2},
        // Dropped unanswered: a late answer would start a read job that lands in a later case's read.
        {"J1's read past the time-out", R"([{"method": "POST", "path": "/settings/readServoParams", "delayMs": 6600, "close": true, "times": 1}])",
         QString(), QStringLiteral("请求读伺服参数数据失败"), 1},
        {"result with status false", R"([{"method": "GET", "path": "/settings/readServoParams", "body": "{\"status\": false, \"body\": []}"}])",
         QString(), QStringLiteral("获取伺服参数数据失败"), 1},
        {"a key refused", "[]", R"({"servo": {"refuse": {"J4": ["addr200804"]}}})", QStringLiteral("获取伺服参数数据失败"), 4},
        {"a key missing", QStringLiteral(R"([{"method": "GET", "path": "/settings/readServoParams", "body": "%1"}])")
                              .arg(QString(other.arg(otherJoint.mid(0, 3).join(','))).replace('"', "\\\"")),
         QString(), QStringLiteral("获取伺服参数数据失败"), 1},
        {"an entry of another joint", QStringLiteral(R"([{"method": "GET", "path": "/settings/readServoParams", "body": "%1"}])")
                                          .arg(QString(other.arg(otherJoint.join(','))).replace('"', "\\\"")),
         QString(), QStringLiteral("获取伺服参数数据失败"), 1},
    };
    for (const auto &c : cases) {
        resetDrives();
        setDrive(1, QStringLiteral("addr200201"), 7);  // J1 differs
        sim.fault(c.faults.toStdString());
        if (!c.state.isEmpty())
            sim.setState(c.state.toStdString());
        cardButton("btnCheckServoParam")->click();
        EXPECT_EQ(takeMessages(), QStringList{c.message}) << c.what;
        EXPECT_EQ(requests("POST", kRead).size(), c.posts) << c.what;
        EXPECT_EQ(cardState(), QStringLiteral("(hidden)")) << c.what;
        EXPECT_EQ(cardInfo(), c.posts > 1 ? QStringLiteral("机器本体的J1伺服参数与升级包的不一致") : kReadFailed) << c.what;
        EXPECT_EQ(tips(), QStringList()) << c.what;
    }

    // The automatic check tells nothing but the card.
    resetDrives();
    sim.fault(R"({"method": "POST", "path": "/settings/readServoParams", "empty": true, "times": 1})");
    choosePackage();
    EXPECT_EQ(takeMessages(), QStringList());
    EXPECT_EQ(cardInfo(), kReadFailed);
}

TEST_F(ServoPackage, EndingTheConnectionEndsTheCheckAtOnce)
{
    updateScript = script(packageScript() + keyGroupsScript() + QStringList{"function getServoParamReadTimeoutMs() return 3000 end"});
    ASSERT_TRUE(connectWithPackage());
    QElapsedTimer sinceDisconnect;
    whenever([this] { return requests("POST", kRead).size() == 1; }, [&] {
        btn("btnConnect")->click();
        ASSERT_EQ(connectState(), -1);
        sinceDisconnect.start();
    });
    choosePackage();
    ASSERT_TRUE(sinceDisconnect.isValid());
    // A quarter of the wait that was left: "at once" even on a busy machine (1.5 s were seen
    // with two test suites beside 16 CPU hogs); a wait that looked only every 5 s fails.
    EXPECT_LT(sinceDisconnect.elapsed(), 3000) << "the wait would have lasted 12 s";
    // The page was reset: the card is idle when a connection shows it again.
    EXPECT_EQ(cardState(), QString());
    EXPECT_EQ(cardInfo(), QStringLiteral("(hidden)"));
    EXPECT_TRUE(card()->isHidden());
    EXPECT_EQ(requests("GET", kRead).size(), 0u);
}

TEST_F(ServoPackage, BadPackageFilesAndScriptAnswersAskNoDrive)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    const QString tree = getServoParamTemplateDir() + QStringLiteral("paramVersion/HalmTest/5.2.0/");
    const QString templateFile = tree + QStringLiteral("T/template.csv");
    const struct {
        const char *what;
        std::function<void()> spoil;
        QStringList script;  // empty: unchanged
        QString message;     // empty: none
    } cases[] = {
        {"J3.csv missing", [&] { QFile::remove(jointFile(3)); }, {},
         QStringLiteral("4.5.0-beta版本升级包中未找到Arm_5.2.0的伺服参数文件J3.csv，请重新下载该版本升级包")},
        {"J2.csv short", [&] { DeskTest::writeFile(jointFile(2), "Version = 100121,,,,\r\nParaIndStr,a,b,c,d\r\n"); }, {},
         QStringLiteral("文件缺少数据，无法对比伺服参数:") + QDir::toNativeSeparators(jointFile(2))},
        {"J4.csv header", [&] { DeskTest::writeFile(jointFile(4), "Version\r\nparaindstr,a,b,c,d\r\nH02.00,m,n,1,FALSE\r\n"); }, {},
         QStringLiteral("关节csv文件格式错误，无法对比伺服参数:") + QDir::toNativeSeparators(jointFile(4))},
        {"J5.csv header of 4 fields", [&] { DeskTest::writeFile(jointFile(5), "Version\r\nParaIndStr,a,b,c\r\nH02.00,m,n,1\r\n"); }, {},
         QStringLiteral("关节csv文件格式错误，无法对比伺服参数:") + QDir::toNativeSeparators(jointFile(5))},
        {"template folder unanswered", [] {},
         keyGroupsScript() + QStringList{"function getServoParamTemplateArmTypeFile() return nil end"},
         QStringLiteral("没有找到模板表格:伺服版本5.2.0的模板（更新脚本没有给出模板目录）")},
        {"two template folders", [&] { QDir().mkpath(tree + QStringLiteral("U")); }, {},
         QStringLiteral("没有找到模板表格:") + QDir::toNativeSeparators(tree)},
        {"two template files", [&] { DeskTest::writeFile(tree + QStringLiteral("T/notes.txt"), "x"); }, {},
         QStringLiteral("没有找到模板表格:") + QDir::toNativeSeparators(QDir::cleanPath(tree + QStringLiteral("T")))},
        {"no key parameter in the template", [] {}, {QStringLiteral("function getKeyParameterGroup() return {['30'] = {1}} end")},
         QStringLiteral("文件缺少数据，无法对比伺服参数:") + QDir::toNativeSeparators(templateFile)},
        {"key groups unanswered", [] {}, {QStringLiteral("function getKeyParameterGroup() return 'none' end")},
         QStringLiteral("伺服参数检测组为空，无法对比伺服参数")},
        {"key groups empty", [] {}, {QStringLiteral("function getKeyParameterGroup() return {} end")},
         QStringLiteral("伺服参数检测组为空，无法对比伺服参数")},
        {"arm folder unanswered", [] {}, keyGroupsScript() + QStringList{"function getServoParamArmTypeFile(v) return nil end"},
         QStringLiteral("getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录")},
        {"arm folder empty", [] {}, keyGroupsScript() + QStringList{"function getServoParamArmTypeFile(v) return '' end"},
         QStringLiteral("getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录")},
    };
    for (const auto &c : cases) {
        for (int j = 1; j <= 7; ++j)
            writeJointFile(j);
        QDir(tree).removeRecursively();
        DeskTest::writeFile(templateFile, tableFile(standardRows(), Encoding::Utf8Bom));
        restartScript(c.script.isEmpty() ? keyGroupsScript() : c.script);
        sim.clearRequests();
        c.spoil();
        cardButton("btnCheckServoParam")->click();
        EXPECT_EQ(takeMessages(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.what;
        EXPECT_EQ(cardInfo(), kReadFailed) << c.what;
        EXPECT_EQ(requests("POST", kRead).size(), 0u) << c.what;
    }
}

TEST_F(ServoPackage, OverwriteAsksOnlyWithARecentServoFirmware)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    const QString refusal = QStringLiteral("请先升级伺服固件版本为7.0.1.9以上");
    const struct {
        const char *installed;
        QStringList script;
        QString message;  // empty: the confirmation
    } cases[] = {
        {"7.0.1.9", {}, refusal},
        {"7.0.1.9.1", {}, refusal},
        {"", {}, refusal},
        {"6.9.9.9", {}, refusal},
        {"7.0.1.10", {}, QString()},
        {"7.0.2.0", {}, QString()},
        {"7.0.2.0", {"function isCanOverWriteServoParam() return false, '驱动器正在运行' end"}, QStringLiteral("驱动器正在运行")},
        {"1.0", {"function isCanOverWriteServoParam() return true, '' end"}, QString()},
        {"1.0", {"function isCanOverWriteServoParam() return true end"}, refusal},
    };
    for (const auto &c : cases) {
        restartScript(keyGroupsScript() + c.script);
        setInstalledServo(QLatin1String(c.installed));
        sim.clearRequests();
        cardButton("btnUpdateServoParam")->click();
        EXPECT_EQ(takeMessages(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.installed;
        FormServoUpdateComfirm *d = confirmation();
        EXPECT_EQ(d != nullptr, c.message.isEmpty()) << c.installed;
        if (!d)
            continue;
        EXPECT_TRUE(d->findChild<QLabel *>(QStringLiteral("labelMessage"))
                        ->text()
                        .contains(QStringLiteral("是否向Halm5写入，控制器4.5.0版本相对应的5.2.0伺服固件版本的伺服参数？")));
        QPointer<FormServoUpdateComfirm> guard(d);
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(requests("POST", kRead).size() + requests("POST", kModify).size(), 0u) << "cancelled: nothing read or written";
    }
}

// The overwrite asks for a package before anything else, and its question only with the
// package's versions filled in; a question left open while the page is reset writes nothing.
// The card claims no failed read: nothing was read.
TEST_F(ServoPackage, OverwriteAsksForAPackageFirst)
{
    // The catalogue lists a version whose package is not here besides the test's.
    DeskTest::writeFile(QCoreApplication::applicationDirPath() + QStringLiteral("/upgradeFiles/allVersion.ini.cfg"),
                        QStringLiteral("[%1]\n%2=1\nHalm5.2.1.0=1\n").arg(QLatin1String(kFamily), QLatin1String(kPackage)).toUtf8());
    ASSERT_TRUE(connectWithPackage());
    const QString choose = QStringLiteral("请选择升级包");
    const auto expectNothingDone = [this](const char *what) {
        EXPECT_EQ(confirmation(), nullptr) << what;
        EXPECT_EQ(cardState(), QString()) << what << ": the card is idle";
        EXPECT_EQ(cardInfo(), QStringLiteral("(hidden)")) << what;
        EXPECT_EQ(requests("POST", kRead).size() + requests("POST", kModify).size(), 0u) << what;
    };
    // No package chosen, whatever the servo firmware installed.
    for (const char *installed : {"7.0.2.0", "6.9.9.9"}) {
        setInstalledServo(QLatin1String(installed));
        cardButton("btnUpdateServoParam")->click();
        EXPECT_EQ(takeMessages(), QStringList{choose}) << installed;
        expectNothingDone(installed);
    }

    // A version of the catalogue whose package is not here: the package gives no versions.
    choosePackage(QLatin1String(kFamily), QStringLiteral("Halm5.2.1.0"));
    ASSERT_TRUE(CommonData::getUpgradeSettingsVersion().servo1.isEmpty());
    setInstalledServo(QStringLiteral("7.0.2.0"));
    cardButton("btnUpdateServoParam")->click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("升级包Halm5.2.1.0中没有控制器版本或伺服固件版本，请重新下载该版本升级包")});
    expectNothingDone("package not here");

    // The question open while the device search finds the controller gone: OK writes nothing.
    choosePackage();
    setDrive(2, QStringLiteral("addr200c07"), 1);
    sim.clearRequests();
    cardButton("btnUpdateServoParam")->click();
    FormServoUpdateComfirm *d = confirmation();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->findChild<QLabel *>(QStringLiteral("labelMessage"))
                    ->text()
                    .contains(QStringLiteral("是否向Halm5写入，控制器4.5.0版本相对应的5.2.0伺服固件版本的伺服参数？")));
    sim.fault(R"({"close": true})");
    window->slot_searchDevice();
    ASSERT_NE(connectState(), 2);
    d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(takeMessages(), QStringList{choose});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectNothingDone("page reset under the question");
    EXPECT_EQ(window->findChild<LoadingUI *>(), nullptr);
}

TEST_F(ServoPackage, OverwriteWritesEveryWritableParameterOfThePackage)
{
    ASSERT_TRUE(connectWithPackage());
    // Kept: H03.01 for every arm, H04.00 for Halm5; H05.00 only for another type.
    DeskTest::writeFile(getServoParamTemplateDir() + QStringLiteral("HalmContinueParam.json"),
                        QStringLiteral(R"({"ALL": ["%1"], "Halm5": ["%2"], "Jet6": ["%3"]})")
                            .arg(key("H03.01"), key("H04.00"), key("H05.00"))
                            .toUtf8());
    // J1: H0C.05 (2 bits) a second time as 12.34 with a remark; a row the template lacks; H05.02
    // (2 bits) at its maximum 65535, as the template gives it; H01.02 read-only in every joint file.
    for (int j = 1; j <= 6; ++j)
        writeJointFile(j,
                       j == 1 ? QStringList{"H0C.05,m,n,12.34:remark,FALSE", "H0E.01,m,n,5,FALSE", "H05.02,m,n,65535,FALSE"}
                              : QStringList(),
                       {QStringLiteral("H01.02")});
    setDrive(2, QStringLiteral("addr200c07"), 1);
    setDrive(5, QStringLiteral("addr200202"), 2);
    setDrive(6, QStringLiteral("addr200901"), 3);  // H09.00, no key parameter
    setDrive(3, QStringLiteral("addr200c06"), 40);  // H0C.05, no key parameter, refused below
    sim.setState(R"({"servo": {"refuse": {"J3": ["addr200c06"]}}})");
    choosePackage();
    ASSERT_EQ(cardState(), kNeedsUpdate);
    setInstalledServo(QStringLiteral("7.0.1.10"));
    sim.clearRequests();

    ProgressWatch progress(window.get());
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("J3 : H0C.05\n"));
    EXPECT_EQ(writeProgress()->findChild<QLabel *>(QStringLiteral("labelProg"))->text(), QStringLiteral("写入中(100%)..."));
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(takeMessages(), QStringList());

    // What was sent: joint by joint, batches of at most 20, the keys as the template lists them,
    // values scaled by the template's bits, nothing kept, read-only or unlisted.
    const QSet<QString> never = {key("H00.00"), key("H01.02"), key("H03.01"), key("H04.00"), key("H0E.01")};
    QList<Entry> expected;
    const QList<Row> rows = standardRows();
    for (int j = 1; j <= 6; ++j) {
        for (int r = 0; r < rows.size(); ++r)
            if (ServoParamAddress::hasAddress(rows.at(r).index) && !never.contains(rows.at(r).key()))
                expected.append({QStringLiteral("J%1").arg(j), rows.at(r).key(), double(storedValue(j, r))});
        if (j == 1)
            expected += {{QStringLiteral("J1"), key("H0C.05"), 1234}, {QStringLiteral("J1"), key("H05.02"), 6553500}};
    }
    const auto posts = requests("POST", kModify);
    QList<Entry> sent;
    for (const auto &post : posts) {
        const QList<Entry> batch = entries(post);
        EXPECT_LE(batch.size(), 20);
        EXPECT_EQ(src(post), QStringLiteral("httpClient"));
        for (const Entry &e : batch)
            EXPECT_EQ(e.joint, batch.first().joint) << "one joint per batch";
        sent += batch;
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (int i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].joint, expected[i].joint) << i;
        EXPECT_EQ(sent[i].key, expected[i].key) << i;
        EXPECT_EQ(sent[i].value, expected[i].value) << i << " " << sent[i].key;
    }
    EXPECT_EQ(posts.size(), 18u) << "43 + 5 x 41 parameters";
    EXPECT_EQ(requests("GET", kModify).size(), posts.size());
    QList<int> everyPercent;
    for (int p = 1; p <= 100; ++p)
        everyPercent << p;
    EXPECT_EQ(progress.percents, everyPercent);
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200c06")), 1234.0);
    EXPECT_EQ(stored(QStringLiteral("J6"), QStringLiteral("addr200901")), storedValue(6, row("H09.00")));
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), 40.0);
    EXPECT_EQ(cardInfo(), kUnfinished);
    closeWriteProgress();

    // The drive takes every value again. The key parameters agree with the package, J3's H0C.05
    // does not: the card keeps offering the overwrite until one completes.
    sim.setState(R"({"servo": {"refuse": {"J3": []}}})");
    cardButton("btnCheckServoParam")->click();
    EXPECT_EQ(tips(), QStringList{kUnfinished + QStringLiteral("。\n") + kOutdatedTip});
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), kUnfinished);
    closeTips();
    choosePackage();
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), kUnfinished);
    sim.clearRequests();
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("ok"));
    EXPECT_EQ(tips(), QStringList());
    EXPECT_EQ(requests("POST", kModify).size(), 18u);
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), storedValue(3, row("H0C.05")));
    EXPECT_EQ(cardState(), kNoUpdate);
    closeWriteProgress();

    // The drives now hold the package's values.
    cardButton("btnCheckServoParam")->click();
    EXPECT_EQ(tips(), QStringList{kLatestTip});
    EXPECT_EQ(cardState(), kNoUpdate);
}

// What an unfinished overwrite leaves is kept for its controller across a restart of the program.
TEST_F(ServoPackage, AnUnfinishedOverwriteIsOfferedAgainAfterARestart)
{
    ASSERT_TRUE(connectWithPackage());
    setDrive(2, QStringLiteral("addr200c07"), 1);
    sim.setState(R"({"servo": {"refuse": {"J3": ["addr200c06"]}}})");
    choosePackage();
    setInstalledServo(QStringLiteral("7.0.2.0"));
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("J3 : H0C.05\n"));
    closeWriteProgress();

    const auto restart = [this] {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WindowTest::resetProcessState();
        ASSERT_TRUE(connectWindow());
        choosePackage();
    };
    sim.setState(R"({"servo": {"refuse": {"J3": []}}})");
    restart();
    EXPECT_EQ(cardState(), kNeedsUpdate);
    EXPECT_EQ(cardInfo(), kUnfinished);
    // Another controller at the same address had no overwrite.
    const std::string first = R"({"productInfo": {"ControllCabinetSNCode": "CC2024000117"}})";
    sim.setState(R"({"productInfo": {"ControllCabinetSNCode": "CC2024000999"}})");
    restart();
    EXPECT_EQ(cardState(), kNoUpdate);

    sim.setState(first);
    restart();
    EXPECT_EQ(cardInfo(), kUnfinished);
    setInstalledServo(QStringLiteral("7.0.2.0"));
    sim.clearRequests();
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("ok"));
    EXPECT_EQ(requests("POST", kModify).size(), 18u);
    EXPECT_EQ(stored(QStringLiteral("J3"), QStringLiteral("addr200c06")), storedValue(3, row("H0C.05")));
    closeWriteProgress();
    restart();
    EXPECT_EQ(cardState(), kNoUpdate);
}

// A check that loses the control service says so wherever it was started (by itself when a
// package is chosen, by its button, before an overwrite), at its first request or result without
// answer (a result is not asked for again), or when the device search finds the controller gone
// while a result is pending (within about a tenth of a second of the search). It names the joints
// read, those that differ and those that agree, and the joints not read; it claims no difference
// for a joint it did not read. The card says the same; the message stays when the device search
// then clears the page.
TEST_F(ServoPackage, ALostControlServiceEndsTheCheckSayingWhatWasRead)
{
    ASSERT_TRUE(connectWithPackage());
    const auto pass = [](const char *method, int times) {
        return QStringLiteral(R"({"method": "%1", "path": "/settings/readServoParams", "delayMs": 0, "times": %2})").arg(method).arg(times);
    };
    // Results answered empty: not ready yet.
    const QString pending = QStringLiteral(R"({"method": "GET", "path": "/settings/readServoParams", "empty": true})");
    enum Start { Chosen, Button, Overwrite };
    // When the device search looks for the controller: not at all, after the check, or while
    // the check waits for a result.
    enum Search { NoSearch, SearchAfter, SearchDuring };
    const struct {
        const char *what;
        Start start;
        QString faults;
        const char *lostAt;  // the service goes when this method's requests reach lostCount
        size_t lostCount;
        Search search;
        QString message;
        size_t posts, gets;
    } cases[] = {
        {"J2's request unanswered", Button, QStringLiteral("[%1, %2, %3]").arg(pass("POST", 1), pass("GET", 1), held("POST", kRead)),
         "POST", 2, NoSearch, lostCheck(QStringLiteral("J1"), QString(), QStringLiteral("J2、J3、J4、J5、J6")), 2, 1},
        {"J2's result unanswered", Button, QStringLiteral("[%1, %2, %3]").arg(pass("POST", 2), pass("GET", 1), held("GET", kRead)),
         "GET", 2, NoSearch, lostCheck(QStringLiteral("J1"), QString(), QStringLiteral("J2、J3、J4、J5、J6")), 2, 2},
        {"overwrite: J1's result unanswered", Overwrite, QStringLiteral("[%1]").arg(held("GET", kRead)), "GET", 1, NoSearch,
         lostCheck(QString(), QString(), QStringLiteral("J1、J2、J3、J4、J5、J6")), 1, 1},
        {"chosen: J4's result unanswered", Chosen, QStringLiteral("[%1, %2, %3]").arg(pass("POST", 4), pass("GET", 3), held("GET", kRead)),
         "GET", 4, SearchAfter, lostCheck(QStringLiteral("J1、J3"), QStringLiteral("J2"), QStringLiteral("J4、J5、J6")), 4, 4},
        {"chosen: found gone while J2's result is pending", Chosen, QStringLiteral("[%1, %2]").arg(pass("GET", 1), pending),
         "GET", 2, SearchDuring, lostCheck(QStringLiteral("J1"), QString(), QStringLiteral("J2、J3、J4、J5、J6")), 2, 2},
    };
    for (const auto &c : cases) {
        resetDrives();
        connectAgain();
        setDrive(1, QStringLiteral("addr200201"), 7);  // J1 differs, and J3
        setDrive(3, QStringLiteral("addr200804"), 7);
        if (c.start != Chosen) {
            choosePackage();
            ASSERT_EQ(cardState(), kNeedsUpdate) << c.what;
        }
        setInstalledServo(QStringLiteral("7.0.2.0"));
        sim.fault(c.faults.toStdString());
        sim.clearRequests();
        QElapsedTimer sinceSearch;
        const std::function<bool()> reached = [&] { return requests(c.lostAt, kRead).size() >= c.lostCount; };
        const bool searchDuring = c.search == SearchDuring;
        loseServiceWhen(searchDuring ? heldFor300ms(reached) : reached, searchDuring, &sinceSearch);
        QElapsedTimer took;
        took.start();
        if (c.start == Chosen)
            choosePackage();
        else if (c.start == Button)
            cardButton("btnCheckServoParam")->click();
        else
            overwriteConfirmed();
        if (searchDuring) {
            ASSERT_TRUE(sinceSearch.isValid()) << c.what;
            // A result poll that looked only between its tries, 5 s apart, would end 5 s later.
            EXPECT_LT(sinceSearch.elapsed(), 2000) << c.what << ": the poll went on after the device search lost the controller";
            // The page was reset: the card is idle when it is shown again.
            EXPECT_EQ(cardState(), QString()) << c.what;
            EXPECT_EQ(cardInfo(), QStringLiteral("(hidden)")) << c.what;
        } else {
            EXPECT_EQ(cardInfo(), c.message) << c.what;
            EXPECT_EQ(cardState(), QStringLiteral("(hidden)")) << c.what;
        }
        if (c.search == SearchAfter) {
            // The device search finds the controller gone and clears the page: the message stays.
            window->slot_searchDevice();
            EXPECT_TRUE(card()->isHidden()) << c.what;
        }
        EXPECT_EQ(takeMessages(), QStringList{QString(c.message).remove(QLatin1Char('\n'))}) << c.what;
        EXPECT_EQ(requests("POST", kRead).size(), c.posts) << c.what;
        EXPECT_EQ(requests("GET", kRead).size(), c.gets) << c.what;
        EXPECT_LT(took.elapsed(), 15000) << c.what << ": a result is asked for five times, 5 s apart";
        EXPECT_EQ(tips(), QStringList()) << c.what;
        EXPECT_EQ(requests("POST", kModify).size(), 0u) << c.what;
        EXPECT_EQ(writeProgress(), nullptr) << c.what;
    }
}

// The overwrite's comparison that loses the connection while it waits for a drive says why:
// the control service stopped answering, or the user ended the connection. Nothing is written.
TEST_F(ServoPackage, TheOverwritesCheckTellsWhyTheConnectionEnded)
{
    ASSERT_TRUE(connectWithPackage());
    const struct {
        const char *what;
        bool serviceLost;
        QString message;
    } cases[] = {
        {"control service lost", true, lostCheck(QString(), QString(), QStringLiteral("J1、J2、J3、J4、J5、J6")).remove(QLatin1Char('\n'))},
        {"ended by the user", false, QStringLiteral("读伺服参数数据失败，可能是因为断开了连接")},
    };
    for (const auto &c : cases) {
        sim.clearFaults();
        if (connectState() != 2) {
            g_isRestartServer = false;  // no service starter program in the test folder
            window->slot_searchDevice();
            btn("btnConnect")->click();
            ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() == 2; }, 20000)) << c.what;
        }
        restartScript(keyGroupsScript());
        choosePackage();
        setInstalledServo(QStringLiteral("7.0.2.0"));
        // J1's read waits 12 s: the connection ends meanwhile.
        restartScript(keyGroupsScript() + QStringList{"function getServoParamReadTimeoutMs() return 3000 end"});
        sim.clearRequests();
        whenever([this] { return requests("POST", kRead).size() == 1; }, [&] {
            if (c.serviceLost) {
                sim.fault(R"({"close": true})");
                window->slot_searchDevice();  // the device search finds it gone
            } else {
                btn("btnConnect")->click();
            }
            EXPECT_EQ(connectState(), -1) << c.what;
        });
        overwriteConfirmed();
        EXPECT_EQ(takeMessages(), QStringList{c.message}) << c.what;
        EXPECT_EQ(requests("POST", kModify).size(), 0u) << c.what;
        EXPECT_EQ(writeProgress(), nullptr) << c.what;
    }
}

// A control service that stops answering while the package's values are written ends the
// write at once: at a request or a result without answer (not asked for again), or when the
// device search finds the controller gone while a joint waits for its parameters or for its
// result. The dialog says so and names the joints written and the one not confirmed.
TEST_F(ServoPackage, ALostControlServiceEndsTheOverwriteNamingTheJointsWritten)
{
    ASSERT_TRUE(connectWithPackage());
    const auto pass = [](const char *method, int times) {
        return QStringLiteral(R"({"method": "%1", "path": "/settings/modifyServoParams", "delayMs": 0, "times": %2})").arg(method).arg(times);
    };
    // Results answered empty: not ready yet.
    const QString pending = QStringLiteral(R"({"method": "GET", "path": "/settings/modifyServoParams", "empty": true})");
    const struct {
        const char *what;
        QString faults;
        const char *lostAt;  // the service goes when this method's requests reach lostCount
        size_t lostCount;
        bool search;
        int entryWaitMs;
        QString written;
        size_t posts, gets;
    } cases[] = {
        {"J3's result unanswered", QStringLiteral("[%1, %2, %3]").arg(pass("POST", 7), pass("GET", 6), held("GET", kModify)), "GET", 7,
         false, 5, QStringLiteral("已写入的关节：J1、J2\n未确认是否写入：J3"), 7, 7},
        {"J1's request unanswered", QStringLiteral("[%1]").arg(held("POST", kModify)), "POST", 1, false, 5,
         QStringLiteral("未确认是否写入：J1"), 1, 0},
        {"found gone while J1 waits for its parameters", QStringLiteral("[]"), "POST", 1, true, 500,
         QStringLiteral("未确认是否写入：J1"), 1, 0},
        {"found gone while J2's result is pending", QStringLiteral("[%1, %2]").arg(pass("GET", 3), pending), "GET", 4, true, 5,
         QStringLiteral("已写入的关节：J1\n未确认是否写入：J2"), 4, 4},
    };
    for (const auto &c : cases) {
        resetDrives();
        connectAgain();
        restartScript(keyGroupsScript() + QStringList{QStringLiteral("function getServoParamWriteTimeoutMs() return %1 end").arg(c.entryWaitMs)});
        setDrive(2, QStringLiteral("addr200c07"), 1);
        choosePackage();
        setInstalledServo(QStringLiteral("7.0.2.0"));
        sim.fault(c.faults.toStdString());
        sim.clearRequests();
        QElapsedTimer sinceSearch;
        const std::function<bool()> reached = [&] { return requests(c.lostAt, kModify).size() >= c.lostCount; };
        loseServiceWhen(c.search ? heldFor300ms(reached) : reached, c.search, &sinceSearch);
        QElapsedTimer took;
        took.start();
        overwriteConfirmed();
        if (c.search) {
            ASSERT_TRUE(sinceSearch.isValid()) << c.what;
            // A wait or a result poll that looked only every 5 s would end up to 5 s later.
            EXPECT_LT(sinceSearch.elapsed(), 2000) << c.what << ": the write went on after the device search lost the controller";
        }
        EXPECT_EQ(writeOutcome(), c.written) << c.what;
        EXPECT_EQ(writeProgress()->findChild<QLabel *>(QStringLiteral("labelErrorTitle"))->text(),
                  QStringLiteral("写入失败：控制服务已停止响应!")) << c.what;
        EXPECT_EQ(requests("POST", kModify).size(), c.posts) << c.what;
        EXPECT_EQ(requests("GET", kModify).size(), c.gets) << c.what;
        EXPECT_LT(took.elapsed(), 15000) << c.what << ": a result is asked for five times, 5 s apart";
        EXPECT_EQ(takeMessages(), QStringList()) << c.what;
        closeWriteProgress();
    }
}

TEST_F(ServoPackage, ProgressCountsTheWrittenParametersRoundingDown)
{
    ASSERT_TRUE(connectWithPackage());
    // Three writable rows in all: two of J1, one of J2.
    QStringList allButJ1, allButJ2, all;
    for (const Row &r : standardRows()) {
        all << r.index;
        if (r.index != QLatin1String("H02.00") && r.index != QLatin1String("H05.01"))
            allButJ1 << r.index;
        if (r.index != QLatin1String("H06.02"))
            allButJ2 << r.index;
    }
    for (int j = 1; j <= 6; ++j)
        writeJointFile(j, {}, j == 1 ? allButJ1 : j == 2 ? allButJ2 : all);
    setDrive(1, QStringLiteral("addr200201"), 7);
    choosePackage();
    setInstalledServo(QStringLiteral("7.0.2.0"));
    sim.clearRequests();
    ProgressWatch progress(window.get());
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("ok"));
    EXPECT_EQ(progress.percents, (QList<int>{33, 66, 100}));
    const auto posts = requests("POST", kModify);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(entryKeys(posts[0]), (QStringList{key("H02.00"), key("H05.01")}));
    EXPECT_EQ(entryKeys(posts[1]), QStringList{key("H06.02")});
    EXPECT_EQ(stored(QStringLiteral("J1"), QStringLiteral("addr200201")), storedValue(1, row("H02.00")));
    EXPECT_EQ(cardState(), kNoUpdate);
}

TEST_F(ServoPackage, OverwriteOfDrivesThatMatchWritesNothing)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    setInstalledServo(QStringLiteral("7.0.2.0"));
    overwriteConfirmed();
    EXPECT_EQ(tips(), QStringList{kLatestTip});
    EXPECT_EQ(writeProgress(), nullptr);
    EXPECT_EQ(requests("POST", kModify).size(), 0u);
    EXPECT_EQ(cardState(), kNoUpdate);
}

TEST_F(ServoPackage, WriteFailuresStopAtTheirJoint)
{
    ASSERT_TRUE(connectWithPackage());
    choosePackage();
    setInstalledServo(QStringLiteral("7.0.2.0"));
    const char *skipSix = R"({"method": "POST", "path": "/settings/modifyServoParams", "delayMs": 0, "times": 6})";
    const struct {
        const char *what;
        QString faults;
        bool disconnect;
        QString outcome;
        size_t posts;
    } cases[] = {
        {"J3's first post refused", QStringLiteral("[%1, %2]").arg(skipSix, R"({"method": "POST", "path": "/settings/modifyServoParams", "empty": true, "times": 1})"),
         false, QStringLiteral("J2 : H07.01\n"), 7},
        {"J3's first post closed", QStringLiteral("[%1, %2]").arg(skipSix, R"({"method": "POST", "path": "/settings/modifyServoParams", "close": true, "times": 1})"),
         false, QStringLiteral("J2 : H07.01\n"), 7},
        {"J3's first result with status false",
         QStringLiteral("[%1, %2]").arg(R"({"method": "GET", "path": "/settings/modifyServoParams", "delayMs": 0, "times": 6})",
                                        R"({"method": "GET", "path": "/settings/modifyServoParams", "body": "{\"status\": false}", "times": 1})"),
         false, QStringLiteral("J2 : H07.01\n"), 7},
        {"the connection ends during J2", "[]", true, QStringLiteral("fail"), 4},
    };
    for (const auto &c : cases) {
        resetDrives();
        setDrive(1, QStringLiteral("addr200201"), 7);
        sim.setState(R"({"servo": {"refuse": {"J2": ["addr200702"]}}})");
        sim.fault(c.faults.toStdString());
        sim.clearRequests();
        if (c.disconnect)
            whenever([this] { return requests("POST", kModify).size() == 4; }, [this] { btn("btnConnect")->click(); });
        overwriteConfirmed();
        EXPECT_EQ(writeOutcome(), c.outcome) << c.what;
        EXPECT_EQ(requests("POST", kModify).size(), c.posts) << c.what;
        QStringList joints;
        for (const auto &post : requests("POST", kModify))
            joints << entries(post).first().joint;
        EXPECT_FALSE(joints.contains(QStringLiteral("J4"))) << c.what;
        EXPECT_EQ(stored(QStringLiteral("J4"), QStringLiteral("addr200201")), storedValue(4, row("H02.00"))) << c.what;
        EXPECT_EQ(takeMessages(), QStringList()) << c.what;
        if (!c.disconnect) {
            EXPECT_EQ(cardState(), kNeedsUpdate) << c.what;
        } else {
            EXPECT_TRUE(card()->isHidden()) << "the last case";
        }
        closeWriteProgress();
    }
}

// No drive is written when the package cannot be written whole: an unreadable kept list, a
// value cell that gives no number (it is not written as 0), a value outside the limits the
// template gives it (the checked write's text, then the joint and its file).
TEST_F(ServoPackage, PackagesThatCannotBeWrittenWholeStopBeforeWriting)
{
    ASSERT_TRUE(connectWithPackage());
    const QString kept = getServoParamTemplateDir() + QStringLiteral("HalmContinueParam.json");
    const struct {
        const char *what;
        std::function<void()> spoil;
        QString message;
    } cases[] = {
        {"unreadable kept list", [&] { DeskTest::writeFile(kept, "{\"ALL\": [\"addr200C06\""); },
         QStringLiteral("伺服保留参数列表文件格式错误，无法写入伺服参数:") + QDir::toNativeSeparators(kept)},
        {"J4 value without a number", [&] { writeJointFile(4, {QStringLiteral("H01.01,0x2102,额定电流,,FALSE")}); },
         QStringLiteral("J4的伺服参数文件中H01.01的参数值为空或不是数字，未写入任何伺服参数:") + QDir::toNativeSeparators(jointFile(4))},
        {"J6 value that is no number", [&] { writeJointFile(6, {QStringLiteral("H02.02,m,n,abc:remark,FALSE")}); },
         QStringLiteral("J6的伺服参数文件中H02.02的参数值为空或不是数字，未写入任何伺服参数:") + QDir::toNativeSeparators(jointFile(6))},
        {"J4 value above its maximum", [&] { writeJointFile(4, {QStringLiteral("H0C.06,m,n,70000,FALSE")}); },
         QStringLiteral("ParaIndex:H0C.06配置参数超过限制!在J4的伺服参数文件中，未写入任何伺服参数:") + QDir::toNativeSeparators(jointFile(4))},
        {"J5 value below its minimum", [&] { writeJointFile(5, {QStringLiteral("H0C.06,m,n,-100.5,FALSE")}); },
         QStringLiteral("ParaIndex:H0C.06配置参数超过限制!在J5的伺服参数文件中，未写入任何伺服参数:") + QDir::toNativeSeparators(jointFile(5))},
        {"J2 value with more decimals than its drive holds", [&] { writeJointFile(2, {QStringLiteral("H05.01,m,n,12.34,FALSE")}); },
         QStringLiteral("ParaIndex:H05.01配置参数超过限制!在J2的伺服参数文件中，未写入任何伺服参数:") + QDir::toNativeSeparators(jointFile(2))},
    };
    for (const auto &c : cases) {
        QFile::remove(kept);
        c.spoil();
        setDrive(2, QStringLiteral("addr200c07"), 1);
        choosePackage();
        setInstalledServo(QStringLiteral("7.0.2.0"));
        sim.clearRequests();
        overwriteConfirmed();
        EXPECT_EQ(takeMessages(), QStringList{c.message}) << c.what;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(writeProgress(), nullptr) << c.what;
        EXPECT_EQ(requests("POST", kModify).size(), 0u) << c.what;
        EXPECT_EQ(cardState(), kNeedsUpdate) << c.what;
        for (int j = 1; j <= 7; ++j)
            writeJointFile(j);
    }
}

TEST_F(ServoPackage, SevenAxesReachedThroughJ1)
{
    sim.setState(R"({"axis": 7, "cabinetType": {"name": "Tarn26", "power": "2000"}, "servo": {"addressing": "j1"}})");
    updateScript = script(packageScript() + keyGroupsScript()
                          + QStringList{"function isServoIdAndIndexNeedSpecialHandle() return true end",
                                        "function isCanOverWriteServoParam() return true, '' end"});
    ASSERT_TRUE(connectWithPackage());
    setDrive(7, QStringLiteral("addr200804"), 5);
    choosePackage();
    EXPECT_EQ(cardInfo(), QStringLiteral("机器本体的J7伺服参数与升级包的不一致"));
    const auto reads = requests("POST", kRead);
    ASSERT_EQ(reads.size(), 7u);
    EXPECT_EQ(entryJoints(reads[6]), repeated(QStringLiteral("J1"), kKeyParams.size()));
    EXPECT_EQ(entryKeys(reads[6]).first(), QStringLiteral("addr260201"));

    sim.clearRequests();
    overwriteConfirmed();
    EXPECT_EQ(writeOutcome(), QStringLiteral("ok"));
    const auto posts = requests("POST", kModify);
    ASSERT_EQ(posts.size(), 7u * 3u);
    for (const auto &post : posts)
        for (const Entry &e : entries(post))
            EXPECT_EQ(e.joint, QStringLiteral("J1"));
    EXPECT_TRUE(entries(posts.back()).first().key.startsWith(QStringLiteral("addr26")));
    EXPECT_EQ(stored(QStringLiteral("J7"), QStringLiteral("addr200804")), storedValue(7, row("H08.03")));
    EXPECT_EQ(cardState(), kNoUpdate);
}

} // namespace
