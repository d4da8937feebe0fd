// Pictures of the servo page on an X server, in both languages: the lock page, the page with
// its template, the three progress views, both result bubbles, the question before values of
// one joint go to another, a refused value, a lost control service and a write stopped by an
// upgrade; the upgrade page's servo card in its states, the check's tip, the overwrite's
// confirmation, its write progress, a package value refused by its limits and a write that lost
// the control service or was stopped by an upgrade. shots.sh runs it on a private Xvfb inside a
// virtual controller and checks the pictures; PRAXA_SERVO_SHOTS names the folder they go to.
// Each picture is taken once painting has settled, and shows the boxes its moment has: one box
// over the window, or none, and the servo table dimmed by that box alone.
#include "ChallengeLock.h"
#include "CommonData.h"
#include "ConnectPrompts.h"
#include "ControllerWriteGuard.h"
#include "DlgMsgBox.h"
#include "FormServoParamButton.h"
#include "ServoDialogs.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoParamBubbleTipWidget.h"
#include "ServoTestSupport.h"
#include "Upgrade2Widget.h"
#include "VelmoTableView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

using namespace ServoTest;

namespace {

// Paint events delivered anywhere in the program.
class PaintCount : public QObject {
public:
    PaintCount() { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The commonest colour of area in image, read at every third pixel of every third line: the
// background of a table.
QRgb commonest(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); y += 3)
        for (int x = inside.left(); x <= inside.right(); x += 3)
            ++counts[image.pixel(x, y) & RGB_MASK];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    return best;
}

// A colour under the boxes' "background-color: rgba(0, 0, 0, 100);".
QRgb dimmed(QRgb c)
{
    const auto under = [](int v) { return (v * 155 + 127) / 255; };
    return qRgb(under(qRed(c)), under(qGreen(c)), under(qBlue(c)));
}

std::string colour(QRgb c) { return QColor(c).name().toStdString(); }

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2;
}

// The boxes now shown over window: child widgets that cover it whole (messages, questions,
// progress and busy panels).
QStringList boxesOver(QWidget *window)
{
    QStringList boxes;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisible())
            continue;
        if (QRect(w->mapTo(window, QPoint(0, 0)), w->size()).contains(window->rect()))
            boxes << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    return boxes;
}

// What a picture is to show over the window: no box, or one box (message, question, progress).
enum class Boxes { None, One };

// Pictures of the whole screen, overlays and bubbles included, into PRAXA_SERVO_SHOTS as
// <language>-<name>.png, each taken once painting has settled.
class Pictures {
public:
    void setUp()
    {
        folder = qEnvironmentVariable("PRAXA_SERVO_SHOTS");
        ASSERT_FALSE(folder.isEmpty()) << "PRAXA_SERVO_SHOTS names no folder";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The program's look, as its start-up gives it: its font and its style sheet.
        font = QApplication::font();
        QFont yahei;
        yahei.setFamily(QStringLiteral("Microsoft YaHei UI"));
        QApplication::setFont(yahei);
        QFile qss(QStringLiteral(":/qss/myqss/mainwidget.qss"));
        ASSERT_TRUE(qss.open(QIODevice::ReadOnly)) << "no application style sheet";
        QByteArray sheet = qss.readAll();
        if (sheet.indexOf('\0') >= 0)
            sheet.truncate(sheet.indexOf('\0'));
        qApp->setStyleSheet(QString::fromUtf8(sheet));
    }
    void tearDown()
    {
        qApp->setStyleSheet(QString());
        QApplication::setFont(font);
    }
    // Every window shown is on the X server, and events are delivered until a round of them
    // paints nothing more (an animation keeps painting: the rounds are bounded). What was
    // released with deleteLater goes, as it does once the event loop has it.
    void settle()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->windowHandle())
                continue;
            ASSERT_TRUE(WindowTest::waitFor([top] { return top->windowHandle()->isExposed(); }, 60000))
                << top->metaObject()->className() << " not on the screen after a minute";
        }
        for (int round = 0; round < 100; ++round) {
            const int before = paints.count;
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (paints.count == before)
                return;
        }
    }
    // The screen, saved; window shows the boxes told and, when table is shown, the table's
    // background dimmed as much as they dim it.
    void shoot(const QString &name, QWidget *window, Boxes boxes, QAbstractItemView *table = nullptr)
    {
        settle();
        const QString path = folder + QLatin1Char('/') + (english ? "en-" : "zh-") + name + QStringLiteral(".png");
        QFile::remove(path);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(path)) << path;
        const QStringList over = boxesOver(window);
        EXPECT_EQ(over.size(), boxes == Boxes::One ? 1 : 0) << path << ": boxes over the window: " << over.join(QStringLiteral(", "));
        if (table && table->isVisible()) {
            QWidget *cells = table->viewport();
            const QRgb plain = commonest(cells->grab().toImage(), cells->rect());
            const QRgb expected = boxes == Boxes::One ? dimmed(plain) : plain;
            const QRgb shown = commonest(screen, QRect(cells->mapToGlobal(QPoint(0, 0)), cells->size()));
            EXPECT_TRUE(near(shown, expected)) << path << ": the table shows " << colour(shown) << ", not "
                                               << colour(expected) << " (its own background " << colour(plain) << ")";
        }
    }
    static void closeLowResolutionNotice(QWidget *window)
    {
        for (QWidget *w : window->findChildren<QWidget *>(QStringLiteral("dlgLowResolution")))
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("btnYes")))
                ok->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString folder;
    bool english = false;
    PaintCount paints;
    QFont font;
};

class ServoShots : public ServoWindow, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ServoWindow::SetUp();
        pictures.english = GetParam();
        pictures.setUp();
    }
    void TearDown() override
    {
        ServoWindow::TearDown();
        pictures.tearDown();
    }
    void shoot(const QString &name, Boxes boxes) { pictures.shoot(name, window.get(), boxes, view()); }
    void closeLowResolutionNotice() { Pictures::closeLowResolutionNotice(window.get()); }
    Pictures pictures;
};

TEST_P(ServoShots, LockPageTemplateProgressAndBubbles)
{
    english = GetParam();
    ASSERT_TRUE(connectWindow());
    window->move(0, 0);
    closeLowResolutionNotice();
    takeMessages();
    // The simulated arm is enabled: the prompt of the connect sequence is answered as the user does.
    auto *enabled = window->findChild<IsDisableControlWidget *>();
    ASSERT_NE(enabled, nullptr);
    ASSERT_TRUE(enabled->isVisible()) << "no prompt to disable the enabled arm";
    enabled->findChild<QPushButton *>(QStringLiteral("btnDisableControlMode"))->click();
    ASSERT_TRUE(enabled->isHidden()) << "the arm was not disabled";

    WindowTest::writeConfig({QStringLiteral("[CFG]"), QStringLiteral("env=release"), QStringLiteral("[language]"),
                             GetParam() ? QStringLiteral("style=1") : QStringLiteral("style=0")});
    w<QToolButton>("btnServoParams")->click();
    w<QLineEdit>("lineServoParamPassword")->setText(QStringLiteral("1234"));
    shoot(QStringLiteral("lock"), Boxes::None);
    const int challenge = label("labelRandomNum")->text().section(QLatin1Char(' '), -1).toInt();
    w<QLineEdit>("lineServoParamPassword")->setText(QString::number(ChallengeLock::expectedAnswer(challenge)));
    btn("btnServoParamPasswordConfirm")->click();
    ASSERT_TRUE(w("pageServoParams")->isVisible());
    tick({2, 3, 5, 8});
    shoot(QStringLiteral("page"), Boxes::None);

    // The PID read waits 6 s: time enough for the busy view.
    QTimer::singleShot(1500, [this] { shoot(QStringLiteral("busy"), Boxes::One); });
    btn("btnReadPID")->click();
    shoot(QStringLiteral("success"), Boxes::One);
    closeProgress();

    sim.setState(R"({"servo": {"refuse": {"J1": ["addr200103", "addr200201"]}}})");
    tick({2, 3, 5, 6, 8});
    btn("btnReadAllServoParams")->click();
    shoot(QStringLiteral("failure-list"), Boxes::One);
    closeProgress();

    pressRowButton(2, "btnRead");
    ASSERT_TRUE(WindowTest::waitFor([] { return visibleBubble() != nullptr; }));
    shoot(QStringLiteral("bubble-ok"), Boxes::None);
    QTest::qWait(2500);
    pressRowButton(6, "btnRead");
    ASSERT_TRUE(WindowTest::waitFor([] { return visibleBubble() != nullptr; }));
    shoot(QStringLiteral("bubble-fail"), Boxes::None);
    QTest::qWait(2500);

    // J1's values about to go to J3: the notice beside the joint box and the question.
    sim.setState(R"({"servo": {"refuse": {"J1": []}}})");
    tick({2, 3, 5});
    btn("btnReadAllServoParams")->click();
    closeProgress();
    w<QComboBox>("comboServo")->setCurrentText(QStringLiteral("J3"));
    btn("btnWriteAllServoParams")->click();
    auto *question = window->findChild<DlgMsgBox *>(QStringLiteral("servoJointQuestion"));
    ASSERT_NE(question, nullptr);
    shoot(QStringLiteral("joint-question"), Boxes::One);
    question->findChild<QPushButton *>(QStringLiteral("btnNo"))->click();
    w<QComboBox>("comboServo")->setCurrentText(QStringLiteral("J1"));

    // A value its drive cannot take (one decimal: 123.4), then a control service that is gone.
    setValue(rowOf(QStringLiteral("H05.01")), 12.34);
    pressRowButton(rowOf(QStringLiteral("H05.01")), "btnWrite");
    QCoreApplication::processEvents();
    shoot(QStringLiteral("refused-value"), Boxes::One);
    takeMessages();
    setValue(rowOf(QStringLiteral("H05.01")), QStringLiteral("abc"));
    pressRowButton(rowOf(QStringLiteral("H05.01")), "btnWrite");
    QCoreApplication::processEvents();
    shoot(QStringLiteral("refused-no-number"), Boxes::One);
    takeMessages();
    sim.fault(R"({"close": true})");
    btn("btnReadAllServoParams")->click();
    shoot(QStringLiteral("service-lost"), Boxes::One);
    closeProgress();

    // A write of the ticked rows stopped by an upgrade begun after its first batch (the service
    // here runs none: the end view as the write shows it).
    QStringList notWritten;
    for (int r = 22; r < 44; ++r)
        notWritten << standardRows().at(r).index;
    auto *stopped = new Widget2ServoParamsProgress(window.get());
    stopped->show();
    stopped->setMessage(SteppedWriteGuard::stoppedText(SteppedWriteGuard::Stop::RunBegun), false, notWritten,
                        QCoreApplication::translate("ServoParamsPage", "已写入%1个参数，以下%2个参数未写入：").arg(20).arg(22));
    shoot(QStringLiteral("write-stopped-rows"), Boxes::One);
}

INSTANTIATE_TEST_SUITE_P(Languages, ServoShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "English" : "Chinese"; });

class PackageShots : public PackageWindow, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        PackageWindow::SetUp();
        // A second version in the catalogue, whose package is not here.
        DeskTest::writeFile(QCoreApplication::applicationDirPath() + QStringLiteral("/upgradeFiles/allVersion.ini.cfg"),
                            QStringLiteral("[%1]\n%2=1\nHalm5.2.1.0=1\n").arg(QLatin1String(kFamily), QLatin1String(kPackage)).toUtf8());
        sim.setState(R"({"exchange": {"controlMode": "disable"}})");  // no prompt to disable the arm
        pictures.english = GetParam();
        pictures.setUp();
    }
    void TearDown() override
    {
        PackageWindow::TearDown();
        pictures.tearDown();
    }
    void shoot(const QString &name, Boxes boxes) { pictures.shoot(name, window.get(), boxes); }
    void showCard()
    {
        w<QScrollArea>("scrollAreaUpgrade")->ensureWidgetVisible(card());
        QCoreApplication::processEvents();
    }
    void press(const char *button) { card()->findChild<QPushButton *>(QLatin1String(button))->click(); }
    FormServoUpdateComfirm *confirmation() { return window->findChild<FormServoUpdateComfirm *>(); }
    void confirm()
    {
        press("btnUpdateServoParam");
        ASSERT_NE(confirmation(), nullptr);
        confirmation()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    }
    void closeWriteProgress()
    {
        for (FormServoWriteProgress *d : window->findChildren<FormServoWriteProgress *>())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Pictures pictures;
};

TEST_P(PackageShots, CardTipConfirmationAndWriteProgress)
{
    english = GetParam();
    ASSERT_TRUE(connectWithPackage());
    window->move(0, 0);
    Pictures::closeLowResolutionNotice(window.get());
    takeMessages();
    showCard();
    shoot(QStringLiteral("card-idle"), Boxes::None);

    // J2 and J5 differ; the first read answers late: time to take the checking card.
    setDrive(2, QStringLiteral("addr200c07"), 1);
    setDrive(5, QStringLiteral("addr200202"), 2);
    sim.fault(R"({"method": "POST", "path": "/settings/readServoParams", "delayMs": 1500, "times": 1})");
    bool checking = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (checking || !cardChecking())
            return;
        checking = true;
        showCard();
        shoot(QStringLiteral("card-checking"), Boxes::None);
    });
    probe.start(20);
    choosePackage();
    probe.stop();
    EXPECT_TRUE(checking);
    showCard();
    shoot(QStringLiteral("card-update"), Boxes::None);

    sim.fault(R"({"method": "POST", "path": "/settings/readServoParams", "empty": true, "times": 1})");
    choosePackage();
    showCard();
    shoot(QStringLiteral("card-failed"), Boxes::None);

    press("btnCheckServoParam");
    ASSERT_EQ(tips().size(), 1);
    shoot(QStringLiteral("tip"), Boxes::One);
    closeTips();

    // The overwrite: confirmation, then a write that J3's drive refuses one parameter of.
    VelmoType::SettingsVersion installed = CommonData::getCurrentSettingsVersion();
    installed.servo1 = QStringLiteral("7.0.2.0");
    CommonData::setCurrentSettingsVersion(installed);
    sim.setState(R"({"servo": {"refuse": {"J3": ["addr200c06"]}}})");
    press("btnUpdateServoParam");
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->findChild<QWidget *>(QStringLiteral("widget"))->height(), GetParam() ? 240 : 192);
    shoot(QStringLiteral("confirm"), Boxes::One);
    confirmation()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    ASSERT_NE(window->findChild<FormServoWriteProgress *>(), nullptr);
    shoot(QStringLiteral("write-fail-list"), Boxes::One);
    closeWriteProgress();
    showCard();
    shoot(QStringLiteral("card-unfinished"), Boxes::None);

    sim.setState(R"({"servo": {"refuse": {"J3": []}}})");
    setDrive(2, QStringLiteral("addr200c07"), 1);
    confirm();
    shoot(QStringLiteral("write-ok"), Boxes::One);
    closeWriteProgress();
    showCard();
    shoot(QStringLiteral("card-latest"), Boxes::None);

    auto *progress = new FormServoWriteProgress(window.get());
    progress->setGeometry(window->rect());
    progress->setUpgrading(45);
    progress->raise();
    progress->show();
    shoot(QStringLiteral("write-45"), Boxes::One);
    progress->close();

    // J4's file holds a value above its limit: nothing is written.
    writeJointFile(4, {QStringLiteral("H0C.06,m,n,70000,FALSE")});
    setDrive(2, QStringLiteral("addr200c07"), 1);
    confirm();
    shoot(QStringLiteral("refused-limit"), Boxes::One);
    takeMessages();
    writeJointFile(4);

    // The check that runs by itself loses the control service at J3's result: J1 and J2 read.
    sim.fault(R"([{"method": "GET", "path": "/settings/readServoParams", "delayMs": 0, "times": 2},
                  {"method": "GET", "path": "/settings/readServoParams", "delayMs": 1000, "close": true}])");
    sim.clearRequests();
    QTimer readGone;
    QObject::connect(&readGone, &QTimer::timeout, [&] {
        size_t gets = 0;
        for (const ctrlsim::Request &r : sim.requests())
            gets += r.method == "GET" && r.path == "/settings/readServoParams";
        if (gets < 3)
            return;
        readGone.stop();
        sim.fault(R"({"close": true})");
    });
    readGone.start(10);
    choosePackage();
    showCard();
    shoot(QStringLiteral("check-lost"), Boxes::One);
    takeMessages();
    showCard();
    shoot(QStringLiteral("card-lost"), Boxes::None);
    sim.clearFaults();

    // The overwrite of a version whose package is not here.
    choosePackage(QLatin1String(kFamily), QStringLiteral("Halm5.2.1.0"));
    press("btnUpdateServoParam");
    shoot(QStringLiteral("overwrite-no-versions"), Boxes::One);
    takeMessages();
    choosePackage();

    // The control service stops answering while J2's first result is asked for: J1 is written.
    sim.fault(R"([{"method": "POST", "path": "/settings/modifyServoParams", "delayMs": 0, "times": 4},
                  {"method": "GET", "path": "/settings/modifyServoParams", "delayMs": 0, "times": 3},
                  {"method": "GET", "path": "/settings/modifyServoParams", "delayMs": 1000, "close": true}])");
    sim.clearRequests();
    QTimer gone;
    QObject::connect(&gone, &QTimer::timeout, [&] {
        size_t gets = 0;
        for (const ctrlsim::Request &r : sim.requests())
            gets += r.method == "GET" && r.path == "/settings/modifyServoParams";
        if (gets < 4)
            return;
        gone.stop();
        sim.fault(R"({"close": true})");
    });
    gone.start(10);
    confirm();
    ASSERT_NE(window->findChild<FormServoWriteProgress *>(), nullptr);
    shoot(QStringLiteral("write-lost"), Boxes::One);
    closeWriteProgress();
    sim.clearFaults();
    // The device search may have ended the connection to the lost control service meanwhile: the
    // next write begins connected, its package chosen again.
    if (connectState() != 2) {
        g_isRestartServer = false;  // no service starter program in the test folder
        window->slot_searchDevice();
        btn("btnConnect")->click();
        ASSERT_TRUE(WindowTest::waitFor([this] { return connectState() == 2; }, 20000)) << "no connection again";
        CommonData::setCurrentSettingsVersion(installed);
    }
    choosePackage();
    takeMessages();

    // An upgrade shows over the window after J1's second batch: the write stops before the third.
    sim.clearRequests();
    auto *run = window->findChild<Upgrade2Widget *>();
    QTimer runShown;
    QObject::connect(&runShown, &QTimer::timeout, [&] {
        size_t posts = 0;
        for (const ctrlsim::Request &r : sim.requests())
            posts += r.method == "POST" && r.path == "/settings/modifyServoParams";
        if (posts < 2)
            return;
        runShown.stop();
        run->show();
    });
    runShown.start(10);
    confirm();
    run->hide();
    ASSERT_NE(window->findChild<FormServoWriteProgress *>(), nullptr);
    shoot(QStringLiteral("write-stopped"), Boxes::One);
    closeWriteProgress();
}

INSTANTIATE_TEST_SUITE_P(Languages, PackageShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "English" : "Chinese"; });

} // namespace
