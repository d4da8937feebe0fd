// The servo dialogs and the result bubble, on the offscreen platform.
#include "Define.h"
#include "FormServoParamButton.h"
#include "Overlay.h"
#include "ServoDialogs.h"
#include "ServoParamBubbleTipWidget.h"
#include "ServoTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

using namespace ServoTest;

namespace {

// Puts the servo dialogs, the state card, the tip card and the result bubble into their states and
// reads back what they show. Child widgets are found by object name through part, so renaming one
// in a form breaks the tests that use it. Dialogs are children of the fixture's window, and
// pressAndGone checks that a closing button also destroys its dialog. Expected sizes are mostly
// built from the font and the neighbouring widgets instead of fixed pixels.
template <typename T = QWidget>
T *part(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Asks isHidden rather than isVisible, so the answer does not depend on the dialog itself being on
// screen. Comparing the result with a single name also proves that the other views are hidden.
QStringList shownViews(QWidget *dialog)
{
    QStringList views;
    for (const char *name : {"widgetProgress", "widgetOk", "widgetFail", "widgetFailMsg"})
        if (!part(dialog, name)->isHidden())
            views << QLatin1String(name);
    return views;
}

// Measured with the widget's own font, so the expected heights follow whatever font the platform
// supplies.
int lineHeight(QWidget *w) { return QFontMetrics(w->font()).size(Qt::TextSingleLine, QStringLiteral("ABC")).height(); }

// The contrast ratio of two colours (1 to 21) as the web accessibility guidelines define it; text
// needs 4.5 to read well.
double contrast(const QColor &a, const QColor &b)
{
    // Each channel is first made linear: a straight line near black, a power curve above it. The
    // weights add up to 1, so white has luminance 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Gives each test a shown host window of a known size. The window is a member, so dialogs a test
// leaves open are destroyed with it.
class ServoDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1280, 800);
        window.show();
    }
    // The language flag is global and the confirmation test ends with it set to true; without the
    // reset later tests would start in English.
    void TearDown() override { g_isEnglish = false; }
    // Presses "好的" and checks that the dialog is gone.
    void pressAndGone(QWidget *dialog, const char *button)
    {
        // The guard turns null when the dialog is destroyed, so it can be tested without touching
        // a dead object.
        QPointer<QWidget> guard(dialog);
        QTest::mouseClick(part<QPushButton>(dialog, button), Qt::LeftButton);
        // A deferred deletion is only posted, and no event loop runs here to carry it out. Sending
        // the posted events by hand makes the result visible at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull()) << button;
    }
    QWidget window;
};

TEST_F(ServoDialogs, WriteProgressPercentAndEndViews)
{
    auto *d = new FormServoWriteProgress(&window);
    // The test gives this dialog its size; Widget2ServoParamsProgress takes the window's size in
    // its constructor.
    d->setGeometry(0, 0, window.width(), window.height());
    d->show();
    for (int percent : {0, 45, 100}) {
        d->setUpgrading(percent);
        EXPECT_EQ(shownViews(d), QStringList{"widgetProgress"});
        EXPECT_EQ(part<QLabel>(d, "labelProg")->text(), QStringLiteral("写入中(%1%)...").arg(percent));
        EXPECT_EQ(part<QProgressBar>(d, "progressBar")->value(), percent);
        // The label already carries the percentage, so the bar must not print it a second time.
        EXPECT_FALSE(part<QProgressBar>(d, "progressBar")->isTextVisible());
    }
    // An empty text selects the plain failure view with its default message; any of the texts
    // passed below switches to the view with the list.
    d->showFail(QString());
    EXPECT_EQ(shownViews(d), QStringList{"widgetFail"});
    EXPECT_EQ(part<QLabel>(d, "label_4")->text(), QStringLiteral("伺服参数写入失败！"));

    // One refused parameter ends with a line feed: two lines, the box's minimum of 100 px.
    d->showFail(QStringLiteral("H0C.05\n"));
    EXPECT_EQ(shownViews(d), QStringList{"widgetFailMsg"});
    QTextEdit *box = part<QTextEdit>(d, "txtErrMsg");
    EXPECT_EQ(box->toPlainText(), QStringLiteral("H0C.05\n"));
    EXPECT_EQ(box->height(), 100);
    QWidget *view = part(d, "widgetFailMsg");
    QLabel *title = part<QLabel>(d, "labelErrorTitle");
    EXPECT_EQ(title->width(), view->width() - 112);
    EXPECT_EQ(title->height(), lineHeight(title) + 20);
    // The view is as high as its parts plus 136 px of fixed spacing, so it has to be recalculated
    // whenever the box changes height.
    EXPECT_EQ(view->height(), title->height() + part(d, "btnCancel")->height() + box->height() + 136);

    QStringList many;
    // Gives H00.00, H01.01 and so on up to H09.29, more lines than the box may show at once.
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("H0%1.%2").arg(i % 10).arg(i, 2, 10, QLatin1Char('0'));
    // The same dialog is used again, so the box must grow from its minimum of 100 px and stop at
    // 300.
    d->showFail(many.join(QLatin1Char('\n')));
    EXPECT_EQ(box->height(), 300);
    // The scroll range is only settled once the pending layout events have run.
    QCoreApplication::processEvents();
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);  // scrolls
    // Success after a failure must also take the failure view away.
    d->showSuccess();
    EXPECT_EQ(shownViews(d), QStringList{"widgetOk"});
    pressAndGone(d, "btnOk");
}

TEST_F(ServoDialogs, ParamsProgressBusyThenOutcome)
{
    // The outcome is looked at before the list: a success with an address in the list still shows
    // the plain success view. Only a failure with addresses gets the list view.
    const struct {
        bool ok;
        QStringList list;
        const char *view, *label, *button;
    } cases[] = {
        {true, {QStringLiteral("H01.00")}, "widgetOk", "labelOkTitle", "btnOk"},
        {false, {}, "widgetFail", "labelVersionFail", "btnFail"},
        {false, {QStringLiteral("H01.00"), QStringLiteral("H08.03")}, "widgetFailMsg", "labelErrorTitle", "btnCancel"},
    };
    for (const auto &c : cases) {
        auto *d = new Widget2ServoParamsProgress(&window);
        EXPECT_EQ(d->geometry(), QRect(0, 0, 1280, 800));
        d->show();
        d->loading();
        EXPECT_EQ(shownViews(d), QStringList{"widgetProgress"});
        QMovie *movie = part<QLabel>(d, "labelDoing")->movie();
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->state(), QMovie::Running);
        // It covers the window: a click anywhere lands on it.
        QWidget *hit = window.childAt(640, 100);
        // childAt returns the innermost child at the point, which may be the dialog or something
        // inside it; either one keeps the click from the window below.
        EXPECT_TRUE(hit == d || d->isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "none");
        d->setMessage(QStringLiteral("读取失败!"), c.ok, c.list);
        EXPECT_EQ(movie->state(), QMovie::NotRunning);
        EXPECT_EQ(shownViews(d), QStringList{c.view});
        EXPECT_EQ(part<QLabel>(d, c.label)->text(), QStringLiteral("读取失败!"));
        if (QLatin1String(c.view) == QLatin1String("widgetFailMsg")) {
            QTextEdit *box = part<QTextEdit>(d, "txtErrMsg");
            // Every address ends with a line feed, the last one too.
            EXPECT_EQ(box->toPlainText(), QStringLiteral("H01.00\nH08.03\n"));
            QLabel *title = part<QLabel>(d, "labelErrorTitle");
            EXPECT_EQ(title->height(), lineHeight(title) + 64);
            // This view has one more label above the list than the write dialog's, so its sum and
            // its fixed spacing differ from those there.
            EXPECT_EQ(part(d, "widgetFailMsg")->height(),
                      title->height() + part(d, "labelFailAddr")->height() + part(d, "btnCancel")->height() + box->height() + 72);
        }
        pressAndGone(d, c.button);
    }
}

// The lists of the end views (failed addresses; joints written and not confirmed) read as text,
// not as a disabled field: their colour stands out from the box as the page's text does.
TEST_F(ServoDialogs, EndViewListsReadAsText)
{
    auto *write = new FormServoWriteProgress(&window);
    write->show();
    // The second argument replaces the default title, here with the cause of the failure.
    write->showFail(QStringLiteral("已写入的关节：J1\n未确认是否写入：J2"), QStringLiteral("写入失败：控制服务已停止响应!"));
    auto *read = new Widget2ServoParamsProgress(&window);
    read->show();
    read->setMessage(QStringLiteral("读取失败!"), false, {QStringLiteral("H01.02"), QStringLiteral("H02.00")});
    // The casts give both entries the one type that the braced list needs.
    for (QWidget *d : {static_cast<QWidget *>(write), static_cast<QWidget *>(read)}) {
        QTextEdit *box = part<QTextEdit>(d, "txtErrMsg");
        // Colours from a style sheet reach the palette when the widget is polished; read earlier,
        // the palette could still hold the defaults.
        box->ensurePolished();
        const QColor text = box->palette().color(QPalette::Text);
        const QColor base = box->palette().color(QPalette::Base);
        // A disabled box would take its text colour from the disabled group, which is what made
        // lists look greyed out.
        EXPECT_TRUE(box->isEnabled());
        EXPECT_GE(contrast(text, base), 4.5) << d->metaObject()->className() << " " << text.name().toStdString() << " on "
                                             << base.name().toStdString();
        d->close();
    }
}

TEST_F(ServoDialogs, LongFailureTitleWrapsOverTheLinesItNeeds)
{
    auto *d = new Widget2ServoParamsProgress(&window);
    d->show();
    const QString message = QStringLiteral("获取伺服参数读取结果失败!").repeated(4);
    d->setMessage(message, false, {QStringLiteral("H01.00")});
    QLabel *title = part<QLabel>(d, "labelErrorTitle");
    const int width = part(d, "widgetFailMsg")->width() - 112;
    const int single = QFontMetrics(title->font()).size(Qt::TextSingleLine, message).width();
    // Makes sure that the text really needs more than one line with the font in use; otherwise the
    // test would prove nothing.
    ASSERT_GT(single, width);
    // Division rounded up: a text of 800 px in a width of 352 gives 1151 / 352, so 3 lines.
    const int lines = (single + width - 1) / width;
    EXPECT_EQ(title->height(), lines * lineHeight(title) + 64);
    EXPECT_EQ(title->width(), width);
    d->close();
}

// A message longer than a line in the plain views wraps and is shown whole.
TEST_F(ServoDialogs, LongMessageOfThePlainViewsIsShownWhole)
{
    const QString message = QStringLiteral("The control service stopped answering! ").repeated(3).trimmed();
    for (bool ok : {false, true}) {
        auto *d = new Widget2ServoParamsProgress(&window);
        d->show();
        d->setMessage(message, ok, {});
        QLabel *label = part<QLabel>(d, ok ? "labelOkTitle" : "labelVersionFail");
        QTest::qWait(50);  // laid out
        // Again a guard: with a font so small that the message fits on one line, the checks below
        // would pass without any wrapping.
        ASSERT_GT(QFontMetrics(label->font()).size(Qt::TextSingleLine, message).width(), label->width()) << ok;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << ok;
        // The label's own heightForWidth could be wrong together with its height, so a second
        // bound counts lines from the font.
        EXPECT_GE(label->height(), 3 * lineHeight(label)) << ok;
        d->close();
    }
}

TEST_F(ServoDialogs, ConfirmationCardAndButtons)
{
    for (bool english : {false, true}) {
        // Set before the dialog is built, so that it is in force from the constructor on.
        g_isEnglish = english;
        auto *d = new FormServoUpdateComfirm(&window);
        d->setGeometry(0, 0, window.width(), window.height());
        d->setText(QStringLiteral("覆盖J1到J6的伺服参数？"));
        d->show();
        QCoreApplication::processEvents();
        // The English card is higher, 240 px against 192, and the height must hold after the first
        // layout as well as after the resize below.
        EXPECT_EQ(part(d, "widget")->height(), english ? 240 : 192) << english;
        d->resize(1300, 820);  // a later resize keeps the card
        EXPECT_EQ(part(d, "widget")->height(), english ? 240 : 192) << english;
        EXPECT_TRUE(part<QLabel>(d, "labelMessage")->text().contains(QStringLiteral("覆盖J1到J6的伺服参数？")));
        // Only the opening is compared: the paragraph markup with its line height, and the start
        // of the warning.
        EXPECT_TRUE(part<QLabel>(d, "labelInfo")->text().startsWith(
            QStringLiteral("<p style='line-height:20px;width:100%;white-space:pre-wrap;'>覆盖伺服参数需保证机器下使能")));
        QSignalSpy ok(d, &FormServoUpdateComfirm::signalOk);
        QTest::mouseClick(part<QPushButton>(d, "btnOk"), Qt::LeftButton);
        EXPECT_EQ(ok.count(), 1);
        EXPECT_TRUE(d->isVisible());  // the receiver closes it
        pressAndGone(d, "btnClose");
        // Closing must not count as consent, so the number of confirmations stays at one.
        EXPECT_EQ(ok.count(), 1);
    }
}

TEST_F(ServoDialogs, BubbleLooksByOutcomeAndGoesAway)
{
    for (bool ok : {true, false}) {
        // Its time runs from construction, where the fade-out is armed.
        QElapsedTimer shown;
        shown.start();
        // The bubble has no parent and is never deleted here; it removes itself, and the guarded
        // pointer shows when.
        QPointer<ServoParamBubbleTipWidget> tip = new ServoParamBubbleTipWidget(nullptr);
        tip->setContent(ok ? QStringLiteral("读取成功") : QStringLiteral("写入失败"));
        // The failure look hangs on the disabled state, not on the text, so a caller has to set
        // both.
        if (!ok)
            tip->setDisabled(true);
        tip->move(100, 100);
        tip->show();
        EXPECT_EQ(tip->size(), QSize(110, 40));
        // While it is shown the bubble is modal and keeps input from the other windows.
        EXPECT_EQ(QApplication::activeModalWidget(), tip.data());
        EXPECT_TRUE(tip->windowFlags() & Qt::Tool);
        EXPECT_TRUE(tip->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_EQ(tip->findChild<QLabel *>(QStringLiteral("labelText"))->text(), ok ? QStringLiteral("读取成功") : QStringLiteral("写入失败"));
        // The bubble's colour from its first frame, the icon beside the text.
        const QImage frame = tip->grab().toImage();
        // A point 4 px from the right edge at half height, to meet the fill rather than the icon
        // or the text.
        const QColor fill = frame.pixelColor(frame.width() - 4, frame.height() / 2);
        EXPECT_EQ(fill, ok ? QColor(QStringLiteral("#ECFEE9")) : QColor(QStringLiteral("#FFE0E0"))) << fill.name().toStdString();
        const QImage icon = tip->findChild<QLabel *>(QStringLiteral("labelIcon"))->grab().toImage();
        // Samples the top middle of the icon. Only the leading channel is checked, green for
        // success and red for failure, so smoothed edges do not matter.
        const QColor mark = icon.pixelColor(icon.width() / 2, 2);
        EXPECT_GT(ok ? mark.green() : mark.red(), 150) << mark.name().toStdString();
        // Still there at one second, gone after about two.
        while (shown.elapsed() < 900)
            QTest::qWait(20);
        EXPECT_FALSE(tip.isNull());
        // The limit of 8 seconds ends the wait if the bubble never goes, and the check after it
        // then fails instead of hanging.
        while (!tip.isNull() && shown.elapsed() < 8000)
            QTest::qWait(20);
        EXPECT_TRUE(tip.isNull());
        // The lower bound catches a bubble that leaves too early; 1900 leaves a little room below
        // two seconds for timer tolerance.
        EXPECT_GE(shown.elapsed(), 1900);
    }
}

TEST_F(ServoDialogs, CardShowsItsStateAndForgetsItsTextWhenShownAgain)
{
    auto *card = new FormServoParamButton(&window);
    card->show();
    const QString failed = QStringLiteral("读伺服参数数据失败");
    const QString updateHint = QStringLiteral("请先一键升级完固件后，重启控制柜，再次连接成功后，手动点击覆盖按钮");
    const QString latestHint = QStringLiteral("您只需完成升级操作，无需操作伺服参数按钮");
    const QString joints = QStringLiteral("机器本体的J2,J5,伺服参数与升级包的不一致");
    // An invalid QVariant means that there is no result yet. In the expected texts a null QString
    // stands for a hidden label, while "" stands for a label that is shown but empty. A failure
    // outranks a result that is also given.
    const struct {
        const char *what;
        bool checking;
        QVariant needUpdate;
        bool fail;
        QString text;
        // What is shown: state label text, explanation (null: hidden), animation.
        QString state, info;
        bool animating;
    } cases[] = {
        {"idle", false, QVariant(), false, QString(), "", QString(), false},
        {"checking", true, QVariant(), false, QString(), QString(), QString(), true},
        {"needs update", false, true, false, joints, QStringLiteral("需要升级"), joints, false},
        {"needs update, default", false, true, false, QString(), QStringLiteral("需要升级"), updateHint, false},
        {"no update", false, false, false, QString(), QStringLiteral("无需要升级"), latestHint, false},
        {"failed", false, QVariant(), true, QString(), QString(), failed, false},
        {"failed before a result", false, true, true, joints, QString(), joints, false},
        {"a text that is no bool", false, QStringLiteral("true"), false, joints, "", QString(), false},
    };
    // Must ask isNull, not isEmpty, or the idle case with its empty but visible label would be
    // taken for hidden.
    const auto orHidden = [](const QString &text) { return text.isNull() ? QStringLiteral("(hidden)") : text; };
    const auto shown = [&](const char *name) -> QString {
        auto *label = part<QLabel>(card, name);
        return label->isHidden() ? QStringLiteral("(hidden)") : label->text();
    };
    for (const auto &c : cases) {
        // One card runs through all cases in order, so each case also shows that nothing of the
        // previous state is left, such as the animation after checking.
        card->showServoParamLabel(c.checking, c.needUpdate, c.fail, c.text);
        EXPECT_EQ(shown("labelServoState"), orHidden(c.state)) << c.what;
        EXPECT_EQ(shown("labelServoStateInfo"), orHidden(c.info)) << c.what;
        EXPECT_EQ(!part(card, "labelDoing")->isHidden(), c.animating) << c.what;
        EXPECT_EQ(!part(card, "labelCheck")->isHidden(), c.animating) << c.what;
        QMovie *movie = part<QLabel>(card, "labelDoing")->movie();
        // A missing movie counts as not running, so the cases without animation pass whether or
        // not one has been set.
        EXPECT_EQ(movie && movie->state() == QMovie::Running, c.animating) << c.what;
    }

    // A result's own text gives way to the default explanation on a language change and when
    // the card is shown again; the state stays.
    card->showServoParamLabel(false, true, false, joints);
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the labels can be read straight away.
    QCoreApplication::sendEvent(card, &change);
    EXPECT_EQ(shown("labelServoState"), QStringLiteral("需要升级"));
    EXPECT_EQ(shown("labelServoStateInfo"), updateHint);
    card->showServoParamLabel(false, QVariant(), true, joints);
    card->hide();
    card->show();
    // The card was given the joints text with this failure; after hiding and showing it, the
    // default failure text stands there instead.
    EXPECT_EQ(shown("labelServoStateInfo"), failed);

    QSignalSpy check(card, &FormServoParamButton::signalCheckServoParam);
    QSignalSpy update(card, &FormServoParamButton::signalUpdateServoParam);
    QTest::mouseClick(part<QPushButton>(card, "btnCheckServoParam"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(card, "btnUpdateServoParam"), Qt::LeftButton);
    // A second click on this button makes the two expected counts differ, so signals wired to the
    // wrong buttons would be noticed.
    QTest::mouseClick(part<QPushButton>(card, "btnUpdateServoParam"), Qt::LeftButton);
    EXPECT_EQ(check.count(), 1);
    EXPECT_EQ(update.count(), 2);
    // A widget deleted by hand takes itself off its parent's list, so the window does not delete
    // it again.
    delete card;
}

TEST_F(ServoDialogs, TipCardGrowsWithItsText)
{
    const struct {
        const char *what;
        int widthInLines;  // the text's single-line width in card text widths, rounded up
    } cases[] = {{"one line", 1}, {"two lines", 2}, {"three lines", 3}};
    for (const auto &c : cases) {
        QPointer<FormServoTips> tips = new FormServoTips(&window);
        auto *label = part<QLabel>(tips, "labelInfo");
        // Settles the final font before measuring; metrics taken earlier could give a text of the
        // wrong length.
        label->ensurePolished();
        const QFontMetrics metrics(label->font());
        // Repeats a word until the line is just over (lines - 1) text widths, or short.
        QString text = QStringLiteral("伺服参数非最新版本");
        // The card's width less its side margins, 352 px. For three lines the text grows until it
        // is just over 704 px.
        const int textWidth = 464 - 112;
        while (c.widthInLines > 1 && metrics.size(Qt::TextSingleLine, text).width() <= (c.widthInLines - 1) * textWidth)
            text += QStringLiteral("参");
        tips->setText(text);
        tips->show();
        EXPECT_EQ(tips->geometry(), window.rect()) << c.what;
        EXPECT_EQ(label->width(), textWidth) << c.what;
        EXPECT_EQ(label->height(), c.widthInLines * metrics.height() + 64) << c.what;
        auto *card = part(tips, "widget");
        EXPECT_EQ(card->width(), 464) << c.what;
        // The card never gets lower than 180 px; above that it follows the label and the button.
        EXPECT_EQ(card->height(), qMax(180, label->height() + part(tips, "btnOk")->height() + 32)) << c.what;
        pressAndGone(tips, "btnOk");
    }

    // Two sentences on lines of their own, each longer than a line: every line shows whole.
    const QString text = QStringLiteral("The servo parameters of J1, J2, J3, J4, J5, J6 on the robot differ from the upgrade "
                                        "package.\nThe servo parameters are not the latest, please update them!");
    QPointer<FormServoTips> tips = new FormServoTips(&window);
    auto *label = part<QLabel>(tips, "labelInfo");
    tips->setText(text);
    tips->show();
    // The label's text holds the line feeds added by wrapping, so splitting it gives the lines as
    // they are shown.
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    // Each of the two sentences needs at least two lines, which makes four.
    EXPECT_GE(lines.size(), 4) << label->text().toStdString();
    const QFontMetrics metrics(label->font());
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
    // Takes off the 64 px of padding and allows one pixel less per line than the font's height.
    EXPECT_GE(label->height() - 64, lines.size() * (metrics.height() - 1)) << label->text().toStdString();
    // Wrapping must be reversible: the added breaks go, while the line feed between the sentences
    // stays.
    EXPECT_EQ(Overlay::unwrappedText(label), text);
    pressAndGone(tips, "btnOk");
}

} // namespace
