// The system tools' overlays and rules on their own: the repair status popup, the file-check
// popup, the network-card view, the diagnosis rows, the challenge lock, the serial-number
// dialogs, the MAC pool and the serial-number rules. Offscreen widgets over a plain parent.
#include "ChallengeLock.h"
#include "CLuaApi.h"
#include "CommonData.h"
#include "FormMacDetail.h"
#include "MacAddressPool.h"
#include "SNAlarmBubbleTipWidget.h"
#include "SNWriteStatusWidget.h"
#include "SerialNumberRules.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "SystemToolTestSupport.h"
#include "TextFit.h"
#include "WidgetFirmwareCheckItem.h"
#include "WidgetServoParamsPassword.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemToolTip.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QtMath>

using namespace SystemToolTest;

namespace {

// Checks the system tool widgets and the serial-number and MAC rules against tables of inputs and
// expected results, mostly one table per test, walked by a loop. Widget tests share this fixture:
// a shown 1280 by 839 parent that each overlay covers or sits on, with process-wide state reset
// before and after, since CommonData and the Lua engine outlive a single test. Dialog tests add a
// second fixture that fills CommonData before a dialog is built. Rule and pool tests need no
// window and call the functions directly.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowTest::resetProcessState();
        parent.resize(1280, 839);
        parent.show();
    }
    void TearDown() override
    {
        // Widgets closed with delete-on-close are only queued for deletion. Delivering those
        // events here destroys them while the parent still exists and before the state is reset
        // under them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WindowTest::resetProcessState();
    }
    QWidget parent;
};

// Height a label's text takes at a width, as the fitting measures it.
int fittedTextHeight(QLabel *label, int width)
{
    // The style sheet's font reaches the label only once it is polished; measured earlier, the
    // metrics would belong to the default font.
    label->ensurePolished();
    const QFontMetrics fm(label->font());
    const int w = fm.horizontalAdvance(label->text());
    // Estimates the lines from the unwrapped width: a text of 800 px at a width of 352 gives 800 /
    // 352 = 2.27, so 3 lines. A text that just fits counts as 1.
    const int lines = w > width ? qCeil(double(w) / width) : 1;
    // Word wrap can need more lines than the plain division, because a word that does not fit
    // moves down whole. The huge rectangle height keeps the measurement from being limited
    // vertically.
    const int wrapped = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label->text()).height();
    // The larger of the two estimates counts, and the wrapped one only if the label wraps at all.
    return qMax(lines * fm.height(), label->wordWrap() ? wrapped : 0);
}

// Names the panels that are not explicitly hidden, joined by commas in the order of the given
// list, so an expected string must follow that order. It asks isHidden() rather than isVisible(),
// which makes it work on a popup that was not shown itself. Each name must exist below the popup,
// since the found pointer is used unchecked.
QString shownPanel(QWidget *popup, const QStringList &panels)
{
    QStringList visible;
    for (const QString &name : panels)
        if (!popup->findChild<QWidget *>(name)->isHidden())
            visible << name;
    return visible.join(QLatin1Char(','));
}

TEST_F(Overlays, RepairPopupShowsEveryStatus)
{
    WidgetSystemToolTip tip(&parent);
    EXPECT_EQ(tip.geometry(), QRect(0, 0, 1280, 839));
    // With this attribute off, closing the popup does not count as closing the last window and so
    // cannot end the application.
    EXPECT_FALSE(tip.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(tip.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(tip.styleSheet(), QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    tip.show();
    const QStringList panels = {"widgetSuccess", "widgetFail", "widgetWifi", "widgetOk", "widgetProgress"};
    // A popup that is shown before it got a status has no panel, only its dimmed background.
    EXPECT_EQ(shownPanel(&tip, panels), QString());

    struct Case {
        int code;
        const char *panel;
        const char *label;
        QString first;
        const char *label2;
        QString second;
    };
    const QString restart = QStringLiteral("请重启下控制柜");
    // One popup goes through the rows in turn, so each row also proves that the panel of the row
    // before is gone. Status 21 comes again after 25 because both use the same card: the title
    // must change back from the restored-parameters text. The last three codes, 0, 5 and 30,
    // belong to no panel and must leave all of them hidden.
    const Case cases[] = {
        {1, "widgetProgress", "labelRepairing", "修复中...", nullptr, {}},
        {31, "widgetProgress", "labelRepairing", "掉电存点参数导入中...", nullptr, {}},
        {32, "widgetProgress", "labelRepairing", "掉电存点参数导出中...", nullptr, {}},
        {33, "widgetProgress", "labelRepairing", "参数恢复中...", nullptr, {}},
        {2, "widgetOk", "labelOkTxt", "修复完成", nullptr, {}},
        {23, "widgetOk", "labelOkTxt", "掉电存点参数导入成功", nullptr, {}},
        {24, "widgetOk", "labelOkTxt", "掉电存点参数导出成功", nullptr, {}},
        {4, "widgetOk", "labelOkTxt", "设置完成请重启控制柜后检查网关和IP是否可用", nullptr, {}},
        {3, "widgetWifi", "labelIsWifiConnect", "请确保当前连接是无线连接，才可进行IP恢复", nullptr, {}},
        {21, "widgetSuccess", "labelSuccess", "修复完成", "labelMessage", restart},
        {25, "widgetSuccess", "labelSuccess", "参数恢复成功", "labelMessage", restart},
        {21, "widgetSuccess", "labelSuccess", "修复完成", "labelMessage", restart},
        {41, "widgetFail", "labelVersionFail", "导入文件打开失败", "labelHelp", "请选择有效的掉电存点参数文件"},
        {42, "widgetFail", "labelVersionFail", "导入文件内容为空", "labelHelp", "请选择有效的掉电存点参数文件"},
        {43, "widgetFail", "labelVersionFail", "导入文件格式错误", "labelHelp", "请选择正确的掉电存点参数文件"},
        {44, "widgetFail", "labelVersionFail", "导入文件SN码为空", "labelHelp", "请选择包含SN码的掉电存点参数文件"},
        {45, "widgetFail", "labelVersionFail", "当前机器SN码为空", "labelHelp", "请确认当前机器SN码后重试"},
        {46, "widgetFail", "labelVersionFail", "SN码不匹配", "labelHelp", "请选择与当前机器匹配的掉电存点参数文件"},
        {47, "widgetFail", "labelVersionFail", "掉电存点参数导入失败", "labelHelp", "请重试或联系FAE解决"},
        {48, "widgetFail", "labelVersionFail", "掉电存点参数获取失败", "labelHelp", "请检查控制器连接后重试"},
        {49, "widgetFail", "labelVersionFail", "掉电存点参数格式错误", "labelHelp", "控制器返回数据异常，请重试或联系FAE解决"},
        {50, "widgetFail", "labelVersionFail", "导出文件创建失败", "labelHelp", "请选择有效的导出位置"},
        {51, "widgetFail", "labelVersionFail", "导出文件写入失败", "labelHelp", "请检查导出位置权限后重试"},
        {52, "widgetFail", "labelVersionFail", "参数恢复失败", "labelHelp", "请重试或联系FAE解决"},
        {-1, "widgetFail", "labelVersionFail", "修复失败", "labelHelp", "请重试或联系FAE解决"},
        {0, "", nullptr, {}, nullptr, {}},
        {5, "", nullptr, {}, nullptr, {}},
        {30, "", nullptr, {}, nullptr, {}},
    };
    for (const Case &c : cases) {
        tip.setRepairStatus(c.code);
        EXPECT_EQ(tip.repairStatus(), c.code);
        EXPECT_EQ(shownPanel(&tip, panels), QString::fromLatin1(c.panel)) << c.code;
        // Rows without a label name check the panels only; a null name has no widget to look up.
        if (c.label) {
            EXPECT_EQ(text(&tip, c.label), c.first) << c.code;
        }
        if (c.label2) {
            EXPECT_EQ(text(&tip, c.label2), c.second) << c.code;
        }
    }

    // The MAC line of status 22, and the success card grown by it.
    tip.setMacAddress(QStringLiteral("00:0E:C6:91:00:0F"));
    tip.setRepairStatus(21);
    // Height of the success card with the plain restart message, kept as the baseline for the
    // growth check below.
    const int oneLine = part(&tip, "widgetSuccess")->height();
    tip.setRepairStatus(22);
    EXPECT_EQ(text(&tip, "labelMessage"), restart + QStringLiteral("\nMAC:00:0E:C6:91:00:0F"));
    auto *message = part<QLabel>(&tip, "labelMessage");
    auto *title = part<QLabel>(&tip, "labelSuccess");
    auto heightOf = [](QLabel *l) { return qMax(l->minimumHeight(), l->heightForWidth(352)); };
    // The card is the sum of its parts: title and message at the 352 px text width, 40 for the
    // button and 56 of spacing. With heights of 30 and 60 that makes 30 + 60 + 40 + 56 = 186.
    EXPECT_EQ(part(&tip, "widgetSuccess")->height(), heightOf(title) + heightOf(message) + 40 + 56);
    // Eight copies of an 18-character piece make 144 characters, too much for one line of the
    // card. The status is set again after the address so that the message and the card are laid
    // out for the new text.
    tip.setMacAddress(QStringLiteral("00:0E:C6:91:00:0F ").repeated(8));
    tip.setRepairStatus(22);
    EXPECT_GT(part(&tip, "widgetSuccess")->height(), oneLine);

    // A long finished text wraps at 352 px and the card grows with it.
    tip.setRepairStatus(4);
    auto *okText = part<QLabel>(&tip, "labelOkTxt");
    EXPECT_EQ(okText->width(), 352);
    // The finished label carries 100 px on top of its text, and the card adds the button and 56
    // more. A text line that wraps therefore raises both by the same amount.
    EXPECT_EQ(okText->height(), fittedTextHeight(okText, 352) + 100);
    EXPECT_EQ(part(&tip, "widgetOk")->height(), okText->height() + part(&tip, "btnOk")->height() + 56);
}

// A failure's cause: a line of its own under the title that wraps within the card, which grows
// only when the cause needs more room than it has; no other panel shows one.
TEST_F(Overlays, RepairPopupFailureCause)
{
    WidgetSystemToolTip tip(&parent);
    tip.show();
    auto *cause = part<QLabel>(&tip, "labelCause");
    auto *card = part(&tip, "widgetFail");
    // 300 characters without a blank: longer than the 240 that are kept, and with no place where
    // ordinary word wrap could break.
    const QString runaway(300, QLatin1Char('x'));
    const struct {
        int code;
        QString cause;
        bool grows;
    } cases[] = {
        {-1, "failed to set i2c.", false},
        {52, "连接控制器服务失败，请断开重连", false},
        {47, "Could not reach the controller service; please disconnect and connect again", false},
        {-1, "HTTP 400: " + QStringLiteral("request the key - macAddress is error. ").repeated(5), true},
        {49, runaway, true},
    };
    for (const auto &c : cases) {
        tip.setRepairStatus(c.code, c.cause);
        // Lets the pending layout and show events run; the positions and heights read below would
        // otherwise be those of the previous row.
        QCoreApplication::processEvents();
        EXPECT_TRUE(cause->isVisible()) << c.cause;
        // The runaway text is left out here because it is shown cut and with break marks; it has
        // its own checks after the loop. The others are compared in simplified form, which drops
        // the trailing blank of the repeated row.
        if (c.cause != runaway) {
            EXPECT_EQ(cause->text(), c.cause.simplified());
        }
        // 260 is the height of the failure card without extra room, so a cause that fits must
        // leave it exactly there or below.
        EXPECT_EQ(card->height() > 260, c.grows) << c.cause << " " << card->height();
        EXPECT_EQ(TextFit::problems(&tip), QStringList()) << c.cause;
        // Title and hint stay; the cause stands between them.
        EXPECT_LT(part(&tip, "labelVersionFail")->y(), cause->y());
        EXPECT_LT(cause->y(), part(&tip, "labelHelp")->y());
    }
    // A reply gone astray is cut, and still wraps although it has no blank.
    tip.setRepairStatus(-1, runaway);
    // Eight unbroken characters at the start show that break marks are not put between the very
    // first ones.
    EXPECT_TRUE(cause->text().startsWith(QStringLiteral("xxxxxxxx")));
    EXPECT_TRUE(cause->text().endsWith(QChar(0x2026)));
    // U+200B is the zero-width space that gives the text its places to wrap. Without these marks
    // 240 characters remain, the closing ellipsis included, so 239 of the 300 survive.
    EXPECT_EQ(QString(cause->text()).remove(QChar(0x200B)).size(), 240);

    // A cause passed along with a status that is not a failure must be ignored, also for 0, where
    // no panel is shown.
    for (int code : {21, 2, 1, 4, 0}) {
        tip.setRepairStatus(code, QStringLiteral("failed to set i2c."));
        EXPECT_TRUE(cause->isHidden()) << code;
    }
    // Leaving out the cause clears the earlier one: the label disappears and the card falls back
    // from its grown height to 260.
    tip.setRepairStatus(-1);
    EXPECT_TRUE(cause->isHidden());
    EXPECT_EQ(card->height(), 260);
    EXPECT_EQ(text(&tip, "labelVersionFail"), QStringLiteral("修复失败"));
}

TEST_F(Overlays, RepairPopupButtons)
{
    WidgetSystemToolTip tip(&parent);
    QSignalSpy ipRecovery(&tip, &WidgetSystemToolTip::signal_widgetSystemToolWifiIpRevovery);
    struct Case {
        // Each of these buttons belongs to the panel its status brings up, so the status has to be
        // set before the click.
        int status;
        const char *button;
    } closing[] = {{21, "btnConfirm"}, {-1, "btnFail"}, {2, "btnOk"}, {3, "btnWifiCancel"}};
    for (const Case &c : closing) {
        // The click of the previous round hid the popup, so it is shown again for each button.
        tip.show();
        tip.setRepairStatus(c.status);
        ASSERT_TRUE(click(&tip, c.button)) << c.button;
        EXPECT_FALSE(tip.isVisible()) << c.button;
        // Closing also resets the status to 0, so the popup does not come back with the old
        // panel's state.
        EXPECT_EQ(tip.repairStatus(), 0) << c.button;
    }
    // Covers the cancel button of the wireless question too: closing it must not start an IP
    // recovery.
    EXPECT_EQ(ipRecovery.count(), 0);
    tip.show();
    tip.setRepairStatus(3);
    ASSERT_TRUE(click(&tip, "btnWifiConfirm"));
    // Confirming is the one button here that keeps the popup open. It sends the signal once and
    // switches to status 1 itself, so the progress panel is already up while the recovery runs.
    EXPECT_EQ(ipRecovery.count(), 1);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.repairStatus(), 1);
    EXPECT_FALSE(part(&tip, "widgetProgress")->isHidden());
}

TEST_F(Overlays, FileCheckPopupPanelsAndMissingFiles)
{
    // The popup deletes itself on close, so it lives on the heap, and the QPointer turns null when
    // that has happened.
    QPointer<WidgetSystemFileCheckTip> popup = new WidgetSystemFileCheckTip(&parent);
    popup->setGeometry(0, 0, 1280, 839);
    popup->show();
    EXPECT_TRUE(popup->testAttribute(Qt::WA_DeleteOnClose));
    const QStringList panels = {"widgetProgress", "widgetOk", "widgetFail", "widgetFailMsg"};
    // The version failure and the missing-file result have cards of their own, -2 and -1. The
    // codes 0 and 7 stand for no state and must hide whatever the row before showed.
    const QPair<int, QString> states[] = {{1, "widgetProgress"}, {2, "widgetOk"}, {-2, "widgetFail"},
                                          {-1, "widgetFailMsg"}, {0, ""}, {7, ""}};
    for (const auto &s : states) {
        popup->setMessage(s.first);
        EXPECT_EQ(shownPanel(popup, panels), s.second) << s.first;
    }
    EXPECT_EQ(text(popup, "labelVersionFail"), QStringLiteral("当前版本暂不支持该功能"));

    // A version without a list of files has its own words on the failure card, also after a
    // change of language; the version failure has its own again afterwards.
    const QString noList = QStringLiteral("当前控制版本没有文件清单，无法检测文件缺失");
    popup->setMessage(WidgetSystemFileCheckTip::kNoFileList);
    EXPECT_EQ(shownPanel(popup, panels), QStringLiteral("widgetFail"));
    EXPECT_EQ(text(popup, "labelVersionFail"), noList);
    // A language change sets the texts anew. The card is shared by two failures, so the popup has
    // to remember which one is showing, or the default wording would replace this one.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(popup, &change);
    EXPECT_EQ(shownPanel(popup, panels), QStringLiteral("widgetFail"));
    EXPECT_EQ(text(popup, "labelVersionFail"), noList);
    EXPECT_EQ(TextFit::problems(popup), QStringList());
    popup->setMessage(FileCheck_VEVRSION_FAIL);
    EXPECT_EQ(text(popup, "labelVersionFail"), QStringLiteral("当前版本暂不支持该功能"));

    auto *box = part<QTextEdit>(popup, "txtErrMsg");
    box->ensurePolished();
    // Height of one text line in the box's own font; the expected box heights are built from it.
    const int h = QFontMetrics(box->font()).size(Qt::TextSingleLine, QStringLiteral("ABC")).height();
    auto files = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << QStringLiteral("/velmo/bin/missing-%1").arg(i);
        return list;
    };
    for (int n : {0, 1, 5, 15, 40}) {
        popup->setMessage(-1, files(n));
        // One line more than there are files: each name ends in a newline, which leaves an empty
        // last line.
        const int needed = h * (n + 1);
        // The box stays between a floor of 100 and a cap of 300, with 10 px of slack in between.
        // At 20 px a line, 1 file needs 40 and gets 100, 5 files need 120 and get 130, and 15
        // files need 320 and get 300.
        const int expected = needed > 300 ? 300 : needed >= 100 ? needed + 10 : 100;
        EXPECT_EQ(box->height(), expected) << n;
        EXPECT_EQ(box->toPlainText(), n ? files(n).join('\n') + '\n' : QString()) << n;
        auto *title = part<QLabel>(popup, "labelErrorTitle");
        EXPECT_EQ(title->text(), QStringLiteral("缺失文件："));
        // The card follows the box: title, a gap of 40, the box and 136 for the rest, so a capped
        // box also caps the card.
        EXPECT_EQ(part(popup, "widgetFailMsg")->height(), title->height() + 40 + expected + 136) << n;
    }
    QCoreApplication::processEvents();
    // The last round left 40 files in a box capped at 300, so there must be something to scroll.
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);

    // A title wider than the card wraps and the card grows with it.
    auto *title = part<QLabel>(popup, "labelErrorTitle");
    // The text is set on the label directly and then fitted by the next setMessage(). At 20 px a
    // character, 60 of them are 1200 px wide, and 1200 / 348 rounds up to 4 lines.
    title->setText(QString(60, QChar(0x7F3A)));
    popup->setMessage(-1, files(1));
    EXPECT_EQ(title->width(), 348);
    EXPECT_EQ(title->height(), fittedTextHeight(title, 348) + 20);
    EXPECT_GE(title->height(), 3 * QFontMetrics(title->font()).height() + 20);

    // A check that failed without a list says why instead of showing an empty list.
    title->setText(QStringLiteral("缺失文件："));
    auto *cause = part<QLabel>(popup, "labelCause");
    for (const QString &why : {QStringLiteral("failed to open the result file."),
                               QStringLiteral("Could not reach the controller service; please disconnect and connect again")}) {
        popup->setMessage(-1, {}, why);
        QCoreApplication::processEvents();
        EXPECT_TRUE(cause->isVisible());
        EXPECT_EQ(cause->text(), why);
        EXPECT_TRUE(box->isHidden());
        // The cause takes the place of the list box in the sum, so the hidden box must not count
        // towards the height.
        EXPECT_EQ(part(popup, "widgetFailMsg")->height(), title->height() + cause->heightForWidth(348) + 40 + 136);
        EXPECT_EQ(TextFit::problems(popup), QStringList()) << why;
    }
    // A later result with files swaps the two back: the list returns and the old cause is gone.
    popup->setMessage(-1, files(2));
    EXPECT_TRUE(cause->isHidden());
    EXPECT_FALSE(box->isHidden());

    ASSERT_TRUE(click(popup, "btnCancel"));
    // Closing only queues the deletion, and no event loop runs here to carry it out. Without this
    // call the pointer would still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(Overlays, NetworkCardViewListsTheCardsInOrder)
{
    const QList<QPair<QString, QString>> cards = {
        {"eth0", "00:0E:C6:87:72:01"}, {"eth2", "00:0E:C6:91:00:0F"}, {"lo", "00:00:00:00:00:00"}};
    QPointer<FormMacDetail> view = new FormMacDetail(&parent, cards);
    view->show();
    EXPECT_EQ(view->objectName(), QStringLiteral("FormMacDetail"));
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1280, 839));
    // Each card adds a row of 45 px to the base height of 268, so three cards give 403.
    EXPECT_EQ(part(view, "widgetMacCard")->size(), QSize(500, 268 + 3 * 45));
    EXPECT_EQ(text(view, "labelMacTitle"), QStringLiteral("Mac地址"));
    for (int i = 0; i < cards.size(); ++i) {
        // The rows' object names count from 1 while the list counts from 0.
        EXPECT_EQ(text(view, QStringLiteral("labelName%1").arg(i + 1).toLatin1()), cards.at(i).first);
        EXPECT_EQ(text(view, QStringLiteral("labelMac%1").arg(i + 1).toLatin1()), cards.at(i).second);
        EXPECT_NE(part(view, QStringLiteral("line%1").arg(i + 1).toLatin1()), nullptr);
    }
    // No row beyond the three given cards may exist.
    EXPECT_EQ(part(view, "labelName4"), nullptr);
    ASSERT_TRUE(click(view, "btnClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());

    // With no cards the view still opens, at its base height. This one is on the stack and is not
    // closed, so delete-on-close does not come into play.
    FormMacDetail empty(&parent, {});
    EXPECT_EQ(part(&empty, "widgetMacCard")->height(), 268);
}

TEST_F(Overlays, DiagnosisRowStates)
{
    WidgetFirmwareCheckItem dns(&parent), mac(&parent), main(&parent);
    for (QWidget *row : {&dns, &mac, &main})
        row->show();
    dns.setTheme("DNS");
    mac.setTheme("Mac地址");
    main.setTheme("诊断");
    const QStringList states = {"labelRepairing", "labelSuccess", "labelFailed", "btnRepair", "labelMessage", "labelWarningIcon"};
    struct Case {
        WidgetFirmwareCheckItem *row;
        int status;
        QString shown;
    } cases[] = {
        {&dns, 0, ""},
        {&dns, 1, "labelRepairing"},
        {&dns, 2, "labelSuccess"},
        {&mac, 2, "labelSuccess,labelMessage,labelWarningIcon"},
        {&dns, 10, "btnRepair"},
        {&dns, -1, "labelFailed"},
        {&mac, 7, ""},
    };
    for (const Case &c : cases) {
        c.row->setLabelStatus(c.status);
        EXPECT_EQ(shownPanel(c.row, states), c.shown) << c.status;
    }
    EXPECT_EQ(text(&mac, "labelMessage"), QStringLiteral("请重启控制柜生效"));

    // Each text is built from the plain name and not from the text on show; otherwise the second
    // row would give a mix of scanning and normal. The code 5 falls in with the failure, and 0
    // gives the bare name back.
    const QPair<int, QString> themes[] = {{1, "扫描DNS..."}, {2, "DNS正常"}, {-1, "DNS异常"}, {5, "DNS异常"}, {0, "DNS"}};
    for (const auto &t : themes) {
        dns.setThemeStatus(t.first);
        EXPECT_EQ(dns.theme(), t.second) << t.first;
    }
    main.setBigFont();
    main.setMainThemeStatus(1);
    EXPECT_EQ(main.theme(), QStringLiteral("诊断中"));
    // For the main row an unknown status changes nothing, unlike setThemeStatus(), which treats 5
    // as a failure.
    main.setMainThemeStatus(3);
    EXPECT_EQ(main.theme(), QStringLiteral("诊断中"));
    main.setMainThemeStatus(2);
    EXPECT_EQ(main.theme(), QStringLiteral("诊断完成"));
    // Without polishing, the font read next could still be the one from before the style was
    // applied.
    part(&main, "labelTheme")->ensurePolished();
    const QFont font = part<QLabel>(&main, "labelTheme")->font();
    EXPECT_EQ(font.pixelSize(), 18);
    EXPECT_EQ(font.weight(), QFont::Bold);

    QSignalSpy repair(&mac, &WidgetFirmwareCheckItem::signal_firmwareCheckRepair);
    // Puts the failure wording into the title first, to show that the repair signal carries the
    // plain name and not the text on display.
    mac.setThemeStatus(-1);
    mac.setLabelStatus(10);
    ASSERT_TRUE(click(&mac, "btnRepair"));
    ASSERT_EQ(repair.count(), 1);
    EXPECT_EQ(repair.at(0).at(0).toString(), QStringLiteral("Mac地址"));
    // The row goes to its repairing state by itself on the click, so the button is gone at once
    // and cannot be pressed twice.
    EXPECT_EQ(mac.labelStatus(), 1);
}

TEST_F(Overlays, ChallengeLock)
{
    QPointer<WidgetServoParamsPassword> lock = new WidgetServoParamsPassword(&parent);
    EXPECT_TRUE(lock->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(lock->windowModality(), Qt::ApplicationModal);
    lock->setGeometry(0, 0, 1280, 839);
    lock->show();
    const int challenge = lock->currentChallenge();
    // Either 0 or a multiple of ten with four digits; 1230 fits, 1235 and 990 do not.
    EXPECT_TRUE(challenge == 0 || (challenge >= 1000 && challenge <= 9990 && challenge % 10 == 0)) << challenge;
    EXPECT_EQ(text(lock, "labelRandomNum"), QStringLiteral("随机码：%1").arg(challenge));
    EXPECT_EQ(text(lock, "labelConfirmStatus"), QString());
    QSignalSpy passed(lock.data(), &WidgetServoParamsPassword::signal_servoParamsPassword);
    auto *answer = part<QLineEdit>(lock, "linePassword");
    const QString right = QString::number(ChallengeLock::expectedAnswer(challenge));
    // The wrong answers cover nothing typed, letters, the right number with a letter behind it, a
    // number too large for a 32-bit int, the challenge itself and a negative number. A parser that
    // stops at the first letter would let the third one through.
    for (const QString &wrong : {QString(), QStringLiteral("12ab"), right + QStringLiteral("x"),
                                 QStringLiteral("99999999999999"), QString::number(challenge), QStringLiteral("-1")}) {
        // Emptied before each try, so the error text must come from this click and not from the
        // one before.
        part<QLabel>(lock, "labelConfirmStatus")->clear();
        answer->setText(wrong);
        ASSERT_TRUE(click(lock, "btnConfirm"));
        EXPECT_EQ(text(lock, "labelConfirmStatus"), QStringLiteral("密码错误，请重新输入")) << wrong;
        // The rejected answer stays in the field for correction.
        EXPECT_EQ(answer->text(), wrong);
        EXPECT_EQ(passed.count(), 0) << wrong;
    }
    // The challenge stays after wrong answers; the right one passes and the lock stays open.
    EXPECT_EQ(lock->currentChallenge(), challenge);
    answer->setText(right);
    ASSERT_TRUE(click(lock, "btnConfirm"));
    ASSERT_EQ(passed.count(), 1);
    // The signal's argument is true, and passing empties the field but leaves the lock on screen.
    // Closing it is up to whoever receives the signal.
    EXPECT_TRUE(passed.at(0).at(0).toBool());
    EXPECT_EQ(answer->text(), QString());
    EXPECT_TRUE(lock->isVisible());

    answer->setText(QStringLiteral("1"));
    ASSERT_TRUE(click(lock, "btnClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull());
}

// The answer is typed at once: the focus starts in its field; Enter checks it (a wrong one keeps
// the lock open), Escape cancels.
TEST_F(Overlays, ChallengeLockTakesTheAnswerFromTheKeyboard)
{
    parent.activateWindow();
    // Keyboard focus exists only in an active window, so the lock is built after the parent has
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QPointer<WidgetServoParamsPassword> lock = new WidgetServoParamsPassword(&parent);
    lock->setGeometry(0, 0, 1280, 839);
    lock->show();
    auto *answer = part<QLineEdit>(lock, "linePassword");
    // Fatal on purpose: the key presses below go to the focus widget and would have no target
    // without one.
    ASSERT_EQ(QApplication::focusWidget(), answer);
    QSignalSpy passed(lock.data(), &WidgetServoParamsPassword::signal_servoParamsPassword);
    const QString right = QString::number(ChallengeLock::expectedAnswer(lock->currentChallenge()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12ab"));
    // Sent to the window instead of the field, so the key takes the same route as a real one,
    // through the focus widget and whatever handles it above.
    QTest::keyClick(parent.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(text(lock, "labelConfirmStatus"), QStringLiteral("密码错误，请重新输入"));
    EXPECT_EQ(passed.count(), 0);
    // A wrong answer stays in the field, and the right one would otherwise be typed behind it.
    answer->clear();
    QTest::keyClicks(QApplication::focusWidget(), right);
    // The keypad's Enter has a key code different from Return, so both are tried, one with a wrong
    // and one with the right answer.
    QTest::keyClick(parent.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(passed.count(), 1);
    EXPECT_TRUE(lock->isVisible());
    QTest::keyClick(parent.windowHandle(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull());
}

TEST_F(Overlays, AlarmBubble)
{
    SNAlarmBubbleTipWidget bubble(&parent);
    // The bubble has a fixed size and text, and it needs neither a status nor a call before it can
    // be shown.
    EXPECT_EQ(bubble.size(), QSize(323, 42));
    EXPECT_EQ(text(&bubble, "labelText"), QStringLiteral("当前机械臂与控制柜SN码不匹配"));
    EXPECT_TRUE(bubble.styleSheet().contains(QStringLiteral("#CE4949")));
    EXPECT_TRUE(bubble.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(part(&bubble, "labelIcon")->size(), QSize(18, 18));
}

// ---------------------------------------------------------------- serial-number dialogs
class SerialNumberDialogs : public Overlays {
protected:
    // Fills the process-wide data the dialogs read, so it must run before a dialog is built. An
    // empty origin falls back to the controller name. The two arm numbers differ in their last
    // digit, which lets a test tell the controller's number (-1) from that of the real arm (-2).
    void facts(const QString &controller, const QString &cabinet, const QString &origin = QString())
    {
        VelmoType::ControllerType type;
        type.name = controller;
        type.originName = origin.isEmpty() ? controller : origin;
        CommonData::setControllerType(type);
        VelmoType::CabinetType cab;
        cab.name = cabinet;
        CommonData::setStrPropertiesCabinetType(cab);
        VelmoType::SettingsProductInfoHardwareInfo sn;
        sn.ControllCabinetSNCode = "CC-1";
        sn.RobotArmSNCode = "RA-Halm5-1";
        sn.RealArmSNCode = "RA-Halm5-2";
        CommonData::setSettingsProductInfoHardwareInfo(sn);
    }
    // The script has to be on disk before the engine starts, as starting is what loads it.
    void script(const QByteArray &lua)
    {
        WindowTest::writeScript(lua);
        CLuaApi::getInstance()->startLua();
    }
};

TEST_F(SerialNumberDialogs, WriteDialogFollowsTheWriteKind)
{
    struct Case {
        const char *controller, *cabinet;
        QByteArray lua; // empty: no script
        bool armShown;
        QString cabinetLabel;
    } cases[] = {
        {"Orvik Jet6", "Orvik Jet6", "", false, "机器序列号："},
        {"Orvik Jet6 X", "Tarn26", "", true, "控制柜SN码："},
        {"Halm5", "Tarn162", "", false, "机器序列号："},
        {"Sela5", "TarnBOX", "", false, "机器序列号："},
        {"Halm7A", "Tarn262", "", true, "控制柜SN码："},
        {"Halm5", "Tarn162", "function getSNCodeWriteType() return 3 end", true, "控制柜SN码："},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 1 end", false, "机器序列号："},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 2 end", false, "机器序列号："},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 4 end", true, "控制柜SN码："},
        {"Halm5", "Tarn162", "function getSNCodeWriteType() return 'x' end", false, "机器序列号："},
    };
    for (const Case &c : cases) {
        // Stops the previous row's script first; its function would otherwise still decide for a
        // row that has none.
        CLuaApi::getInstance()->stopLua();
        if (!c.lua.isEmpty())
            script(c.lua);
        facts(c.controller, c.cabinet);
        SystemToolSNWriteWidget dialog(&parent);
        // The dialog is not shown in this test, so isVisible() would be false for each field;
        // isHidden() tells which one was hidden explicitly.
        EXPECT_EQ(!part(&dialog, "lineEditRobotArmSN")->isHidden(), c.armShown) << c.controller << " " << c.lua.constData();
        EXPECT_EQ(text(&dialog, "labelControllCabinetSN"), c.cabinetLabel) << c.controller << " " << c.lua.constData();
        EXPECT_EQ(text(&dialog, "lineEditControllCabinetSN"), QStringLiteral("CC-1"));
        // The arm field is filled from the real arm's number, also in the rows where it is hidden.
        EXPECT_EQ(text(&dialog, "lineEditRobotArmSN"), QStringLiteral("RA-Halm5-2"));
        EXPECT_EQ(part<QLineEdit>(&dialog, "lineEditRobotArmSN")->placeholderText(), QStringLiteral("请输入"));
        EXPECT_TRUE(part(&dialog, "labelErrorMessage")->isHidden());
        EXPECT_EQ(dialog.geometry(), QRect(0, 0, 1280, 839));
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(SerialNumberDialogs, WriteDialogRefusesEmptyFieldsAndMatchesTheArm)
{
    struct Case {
        const char *controller, *cabinet, *origin;
        QString cabinetSn, armSn;
        bool accepted;
        QString error;
        bool match;
    } cases[] = {
        {"Halm7A", "Tarn262", "Halm7A", "CC-9", "", false, "机械臂SN码不能为空值，重新输入", false},
        {"Halm7A", "Tarn262", "Halm7A", "CC-9", "   ", false, "机械臂SN码不能为空值，重新输入", false},
        {"Halm7A", "Tarn262", "Halm7A", " ", "RA-Halm7A-1", false, "控制柜SN码不能为空值，重新输入", false},
        {"Halm5", "Tarn162", "Halm5", "", "", false, "控制柜SN码不能为空值，重新输入", false},
        {"Halm7A", "Tarn262", "Halm7A", " CC-9 ", " RA-Halm7A-1 ", true, "", true},
        {"Halm7A", "Tarn262", "Halm7A", "CC-9", "RA-HALM7A-1", true, "", false},
        {"Halm7A", "Tarn262", "", "CC-9", "RA-Halm7A-1", true, "", false},
        {"Halm5", "Tarn162", "Halm5", "CC-9", "", true, "", true},
    };
    for (const Case &c : cases) {
        facts(c.controller, c.cabinet, c.origin);
        // facts() replaces an empty origin by the controller name, so the case without an origin
        // name has to be made by hand afterwards.
        if (!*c.origin) {
            VelmoType::ControllerType type = CommonData::getControllerType();
            type.originName.clear();
            CommonData::setControllerType(type);
        }
        SystemToolSNWriteWidget dialog(&parent);
        part<QLineEdit>(&dialog, "lineEditControllCabinetSN")->setText(c.cabinetSn);
        part<QLineEdit>(&dialog, "lineEditRobotArmSN")->setText(c.armSn);
        dialog.slotWirteABind();
        const QString what = c.cabinetSn + "|" + c.armSn;
        EXPECT_EQ(part(&dialog, "labelErrorMessage")->isHidden(), c.accepted) << what;
        if (!c.accepted) {
            EXPECT_EQ(text(&dialog, "labelErrorMessage"), c.error) << what;
            const bool armEmpty = c.error.startsWith(QStringLiteral("机械臂"));
            // The field at fault carries the text "true" in its isEmpty property, the mark that
            // goes with the error message.
            EXPECT_EQ(part(&dialog, armEmpty ? "lineEditRobotArmSN" : "lineEditControllCabinetSN")->property("isEmpty").toString(),
                      QStringLiteral("true")) << what;
            // A refused input leaves the stored numbers untouched, here still empty.
            EXPECT_TRUE(dialog.m_controllCabinetSN.isEmpty()) << what;
            continue;
        }
        EXPECT_EQ(part(&dialog, "lineEditRobotArmSN")->property("isEmpty").toString(), QStringLiteral("false"));
        // The comparison respects case and needs a type name: RA-Halm7A-1 fits Halm7A, RA-HALM7A-1
        // does not, and an empty name fits nothing. Without an arm field the match counts as
        // given.
        EXPECT_EQ(dialog.m_isSNMacthSuccess, c.match) << what;
        EXPECT_EQ(dialog.m_controllCabinetSN, c.cabinetSn.trimmed()) << what;
        // The stored arm number is checked only where the user could enter one.
        if (!part(&dialog, "lineEditRobotArmSN")->isHidden()) {
            EXPECT_EQ(dialog.m_robotArmSN, c.armSn.trimmed()) << what;
        }
        EXPECT_FALSE(dialog.m_isClose);
    }
}

TEST_F(SerialNumberDialogs, RepairDialogKeepsAnEarlierMatch)
{
    facts("Halm5", "Tarn26");
    SystemToolSNRepairWidget dialog(&parent);
    EXPECT_EQ(text(&dialog, "lineControlSN"), QStringLiteral("CC-1"));
    EXPECT_EQ(text(&dialog, "lineRealRobotSN"), QStringLiteral("RA-Halm5-2"));
    // This dialog shows both arm numbers: the real arm's can be edited, the one the controller
    // holds is only a label beside it.
    EXPECT_EQ(text(&dialog, "labelControlRobotSN"), QStringLiteral("RA-Halm5-1"));
    EXPECT_TRUE(part(&dialog, "labelErrorMessage")->isHidden());

    auto *arm = part<QLineEdit>(&dialog, "lineRealRobotSN");
    auto *cabinet = part<QLineEdit>(&dialog, "lineControlSN");
    arm->setText(QStringLiteral("  "));
    dialog.slotWirteABind();
    EXPECT_EQ(text(&dialog, "labelErrorMessage"), QStringLiteral("机械臂SN码不能为空值，重新输入"));
    EXPECT_EQ(arm->property("isEmpty").toString(), QStringLiteral("true"));
    // The blanks around both numbers must be gone from the stored values.
    arm->setText(QStringLiteral(" RA-Halm5-7 "));
    cabinet->setText(QStringLiteral(" CC-7"));
    dialog.slotWirteABind();
    EXPECT_TRUE(part(&dialog, "labelErrorMessage")->isHidden());
    EXPECT_TRUE(dialog.isSNMacthSuccess());
    EXPECT_EQ(dialog.getRobotArmSN(), QStringLiteral("RA-Halm5-7"));
    EXPECT_EQ(dialog.getControllCabinetSN(), QStringLiteral("CC-7"));
    // The lower-case h breaks the match with Halm5. Only the flag changes then: the getters keep
    // the last pair that matched, RA-Halm5-7 and CC-7, although the fields hold other values.
    arm->setText(QStringLiteral("RA-halm5-8"));
    cabinet->setText(QStringLiteral("CC-8"));
    dialog.slotWirteABind();
    EXPECT_FALSE(dialog.isSNMacthSuccess());
    EXPECT_EQ(dialog.getRobotArmSN(), QStringLiteral("RA-Halm5-7"));
    EXPECT_EQ(dialog.getControllCabinetSN(), QStringLiteral("CC-7"));
    cabinet->clear();
    dialog.slotWirteABind();
    EXPECT_EQ(text(&dialog, "labelErrorMessage"), QStringLiteral("控制柜SN码不能为空值，重新输入"));
    dialog.slotClose();
    EXPECT_TRUE(dialog.m_isClose);
}

TEST_F(SerialNumberDialogs, ResultDialogFacesAndFitting)
{
    SNWriteStatusWidget result(&parent);
    // Before a result is set, neither of the two faces shows any of its parts.
    for (const char *name : {"labelFailedMsg", "labelSuccessMsg", "btnConfirm", "btnRestart"})
        EXPECT_TRUE(part(&result, name)->isHidden()) << name;
    struct Case {
        bool ok;
        QString message, shown;
        const char *button;
        bool closes;
    } cases[] = {
        {false, "控制柜SN码写入失败", "控制柜SN码写入失败", "btnRestart", false},
        {false, "", "写入失败！", "btnRestart", false},
        {true, "", "写入成功！", "btnConfirm", true},
        {true, QString(40, QChar(0x5199)) + "!", QString(40, QChar(0x5199)) + "!", "btnConfirm", true},
    };
    for (const Case &c : cases) {
        // The face is chosen first and its message set second; the same dialog is used for all
        // rows and has to change from failure to success.
        result.setWriteStatus(c.ok);
        if (c.ok)
            result.setWriteOkMsg(c.message);
        else
            result.setWriteFailedMsg(c.message);
        UiScript answer(&parent);
        // exec() blocks until the dialog closes, so the click is prepared beforehand and waits for
        // the dialog to be visible. Started after exec(), it would not run in time.
        answer.then("result shown", [&] { return result.isVisible(); }, [&] { click(&result, c.button); });
        answer.start();
        result.exec();
        EXPECT_TRUE(answer.finished()) << c.shown;
        EXPECT_FALSE(result.isVisible());
        // Both buttons close the dialog; this flag tells them apart afterwards, true for confirm
        // and false for restart.
        EXPECT_EQ(result.isClose(), c.closes);
        auto *label = part<QLabel>(&result, c.ok ? "labelSuccessMsg" : "labelFailedMsg");
        EXPECT_EQ(label->text(), c.shown);
        // The dialog is closed by now, so the question is whether the other label would show if
        // the dialog did.
        EXPECT_FALSE(part(&result, c.ok ? "labelFailedMsg" : "labelSuccessMsg")->isVisibleTo(&result));
        EXPECT_EQ(label->width(), 352);
        // 64 px are added to the text for the label and another 40 + 32 for the card. A text of 20
        // px gives a label of 84 and a card of 156.
        EXPECT_EQ(label->height(), fittedTextHeight(label, 352) + 64) << c.shown;
        EXPECT_EQ(part(&result, "widgetCard")->height(), label->height() + 40 + 32);
    }
}

// ---------------------------------------------------------------- rules
TEST(SerialNumberRulesTest, UseRuleByTypeAndVersions)
{
    struct Case {
        const char *name, *control, *servo1, *refusal;
    } cases[] = {
        {"Halm5", "3.5.7.0", "", ""},
        {"Halm5", "V3.5.6.9", "9.0.0.0", "Halm5仅支持控制器V3.5.7及以上版本使用此功能"},
        {"Sela10", "3.5.7.1", "", ""},
        {"SELA10", "3.5.6.0", "", "SELA10仅支持控制器V3.5.7及以上版本使用此功能"},
        // "Halm", "A" and "sela": the first rule alone.
        {"HalmA-sela", "3.5.7.0", "1.0.0.0", ""},
        {"Orvik Jet6", "4.5.0.0", "", ""},
        {"Orvik Jet6", "4.4.9.9", "9.9.9.9", "Orvik Jet6仅支持控制器V4.5.0及以上版本使用此功能"},
        {"Orvik Jet6 Pro", "4.5.0.0", "", "当前机型无法使用此功能"},
        {"Halm7A", "4.5.0.0", "6.1.4.0", ""},
        {"Halm7A", "4.4.0.0", "6.1.4.0", "Halm7A仅支持控制器V4.5.0及以上版本使用此功能"},
        {"Halm7A", "4.5.0.0", "6.1.3.9", "Halm7A仅支持伺服6.1.4.0及以上版本使用此功能"},
        {"Halm7A", "4.4.0.0", "6.0.0.0", "Halm7A仅支持控制器V4.5.0及以上版本,伺服6.1.4.0及以上版本使用此功能"},
        {"Tesk6", "9.9.9.9", "9.9.9.9", "当前机型无法使用此功能"},
        {"", "4.5.0.0", "6.1.4.0", "当前机型无法使用此功能"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SerialNumberRules::builtinUseRefusal(c.name, c.control, c.servo1), QString::fromUtf8(c.refusal))
            << c.name << " " << c.control << " " << c.servo1;
}

TEST(SerialNumberRulesTest, WriteKindByNamesAndArmMatch)
{
    using SerialNumberRules::builtinWriteKind;
    EXPECT_EQ(builtinWriteKind("Orvik Jet6", "Tarn162"), SerialNumberRules::CabinetOnly);
    // Only the exact name Orvik Jet6 gets the cabinet-only kind; a suffix, as in Orvik Jet6 S,
    // leads to cabinet and arm.
    EXPECT_EQ(builtinWriteKind("Orvik Jet6 S", "Tarn26"), SerialNumberRules::CabinetAndArm);
    EXPECT_EQ(builtinWriteKind("Halm5", "Tarn162"), SerialNumberRules::OlderCabinet);
    EXPECT_EQ(builtinWriteKind("Sela5", "TarnBOX"), SerialNumberRules::OlderCabinet);
    EXPECT_EQ(builtinWriteKind("Halm7A", "tarnbox"), SerialNumberRules::CabinetAndArm);
    EXPECT_TRUE(SerialNumberRules::armMatchesType("RA-Halm5-1", "Halm5"));
    EXPECT_FALSE(SerialNumberRules::armMatchesType("RA-HALM5-1", "Halm5"));
    // Each string contains the empty one, so an unknown type needs its own refusal or it would
    // match any arm.
    EXPECT_FALSE(SerialNumberRules::armMatchesType("RA-Halm5-1", ""));
}

TEST(SerialNumberRulesTest, WriteOrRepairByVersionsAndStoredNumbers)
{
    struct Case {
        const char *control, *servo1, *cabinetSN;
        bool write;
    } cases[] = {
        {"", "", "", false},                  // no control version: repair
        {"", "6.1.4.0", "", false},
        {"4.4.9.9", "6.1.4.0", "C1", true},   // older control software: write
        {"4.5.0.0", "6.1.3.9", "C1", true},   // older servo firmware: write
        {"V4.5.0.0", "6.1.4.0", "", true},    // nothing stored: write
        {"4.5.0.0", "6.1.4.0", "C1", false},  // stored: repair
        {"4.5", "6.2", "C1", false},
    };
    for (const Case &c : cases) {
        VelmoType::SettingsVersion v;
        v.control = QString::fromUtf8(c.control);
        v.servo1 = QString::fromUtf8(c.servo1);
        VelmoType::SettingsProductInfoHardwareInfo stored;
        stored.ControllCabinetSNCode = QString::fromUtf8(c.cabinetSN);
        EXPECT_EQ(SerialNumberRules::offersWrite(v, stored), c.write) << c.control << " " << c.servo1 << " " << c.cabinetSN;
    }
    VelmoType::SettingsVersion v;
    v.control = QStringLiteral("4.5.0.0");
    v.servo1 = QStringLiteral("6.1.4.0");
    // With versions that are new enough, one stored arm number of either kind is sufficient for
    // repair, even though the cabinet number is empty.
    for (auto field : {&VelmoType::SettingsProductInfoHardwareInfo::RealArmSNCode,
                       &VelmoType::SettingsProductInfoHardwareInfo::RobotArmSNCode}) {
        VelmoType::SettingsProductInfoHardwareInfo stored;
        stored.*field = QStringLiteral("A1");
        EXPECT_FALSE(SerialNumberRules::offersWrite(v, stored));
    }
}

TEST(MacPool, HandsOutEachValueOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file = dir.filePath("config/macAddress.ini");
    auto pool = [&](const QByteArray &ini) {
        QFile::remove(file);
        // A null array means that no file is to exist, which differs from an empty one.
        if (!ini.isNull())
            DeskTest::writeFile(file, ini);
    };
    auto current = [&](const QString &group = "pool") {
        // Reads through a QSettings object of its own, so the check covers what was stored and not
        // just the object under test. A missing file or key gives an empty string.
        QSettings ini(file, QSettings::IniFormat);
        return ini.value(group + "/current").toString();
    };
    struct Case {
        QByteArray ini; // null: no file
        QStringList handedOut;
        QString currentAfter;
    } cases[] = {
        {QByteArray(), {"", ""}, ""},
        {"start=10000\ncurrent=1000F\nend=10010\n", {""}, ""},
        {"[pool]\nstart=10000\ncurrent=1000F\nend=10010\n", {"1000F", "10010", "", ""}, "10011"},
        {"[pool]\nstart=10000\ncurrent=1000a\nend=10010\n", {"1000a", "1000B"}, "1000C"},
        {"[pool]\nstart=10000\ncurrent=zz123\nend=10010\n", {""}, "zz123"},
        {"[pool]\nstart=10000\ncurrent=123\nend=10010\n", {""}, "123"},
        {"[pool]\nstart=10000\ncurrent=10000\nend=xyz\n", {""}, "10000"},
        {"[pool]\nstart=10000\n", {""}, ""},
        {"[pool]\nstart=FFFFE\ncurrent=FFFFF\nend=FFFFF\n", {"FFFFF", ""}, "100000"},
    };
    int round = 0;
    for (const Case &c : cases) {
        // A file of its own per case: the settings cache tells files apart by name, size and time.
        file = dir.filePath(QStringLiteral("config/macAddress%1.ini").arg(++round));
        pool(c.ini);
        QSettings settings(file, QSettings::IniFormat);
        QStringList got;
        // Takes as many values as the row expects; the empty entries at the end prove that a
        // used-up pool stays used up.
        for (int i = 0; i < c.handedOut.size(); ++i)
            got << MacAddressPool::takeNext(settings);
        EXPECT_EQ(got, c.handedOut) << c.ini.constData();
        EXPECT_EQ(current(), c.currentAfter) << c.ini.constData();
    }

    // The first group in sorted order, and a change made by another program counts.
    file = dir.filePath(QStringLiteral("config/macAddress%1.ini").arg(++round));
    // zeta stands first in the file, but alpha must be used. Neither group has a start, which is
    // not needed to hand out a value.
    pool("[zeta]\ncurrent=20000\nend=2FFFF\n[alpha]\ncurrent=30000\nend=3FFFF\n");
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(MacAddressPool::takeNext(settings), QStringLiteral("30000"));
    EXPECT_EQ(current("alpha"), QStringLiteral("30001"));
    EXPECT_EQ(current("zeta"), QStringLiteral("20000"));
    {
        // The inner block ends this object's life, and its change is written out, before the next
        // value is taken. Counting on from memory would give 30001 instead of 30100.
        QSettings other(file, QSettings::IniFormat);
        other.setValue("alpha/current", "30100");
    }
    EXPECT_EQ(MacAddressPool::takeNext(settings), QStringLiteral("30100"));
    for (const char *value : {"1000F", "abcde", "ABCDE"})
        EXPECT_TRUE(MacAddressPool::isPoolValue(value)) << value;
    // Four or six digits, a letter beyond F and a blank in front are refused. So is a trailing
    // newline, which a pattern ending in a plain $ would let through.
    for (const char *value : {"", "1000", "100000", "1000G", " 1000F", "1000F\n"})
        EXPECT_FALSE(MacAddressPool::isPoolValue(value)) << value;
}

} // namespace
