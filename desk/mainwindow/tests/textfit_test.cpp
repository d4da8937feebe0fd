// Every text of every page and dialog fits its widget at 1366 x 768, in Chinese and in English:
// the window connected to a whole virtual controller on a private X server of that size, each
// page of its stack, the About page, and every dialog over the window in the states its flows
// put it in. A text cut off at an edge, lines lost below, shortened with an ellipsis, or leaving
// one word alone on its last line fails.
#include "CommonData.h"
#include "Define.h"
#include "ConnectPrompts.h"
#include "ConnectTestSupport.h"
#include "DlgMsgBox.h"
#include "DowloadTipWidget.h"
#include "FileToolDialogs.h"
#include "FormAbout.h"
#include "FormLookXmlVersion.h"
#include "FormMacDetail.h"
#include "FormPackageVersionDetail.h"
#include "FormServoParamButton.h"
#include "HostKeyDialog.h"
#include "HostKeys.h"
#include "LoadingUI.h"
#include "ManualIpWidget.h"
#include "MessageWidget.h"
#include "PowerOffPointParamsWidget.h"
#include "PowerOffRestartDialog.h"
#include "PrivateDisplay.h"
#include "ReadAWriteBtnDelegate.h"
#include "SNMatchFailedWidget.h"
#include "SNWriteConfirmWidget.h"
#include "SNWriteStatusWidget.h"
#include "ServoDialogs.h"
#include "ServoPackageParams.h"
#include "ServoParamBubbleTipWidget.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "TextFit.h"
#include "TipWidget.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"
#include "Widget2ProgressDialog.h"
#include "WidgetServoParamsPassword.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"
#include "WidgetSingleUpgrading.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemLogExport.h"
#include "WidgetSystemToolTip.h"
#include "WidgetToast.h"
#include "WifiSettingsWidget.h"
#include "vc_testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QToolButton>

#include <functional>

using namespace WindowTest;

namespace {

// Opens the pages and dialogs of a connected window one after another and collects each text that
// does not fit, so one run reports them all. walkPages() goes through the stack and the About
// page, walkDialogs() builds the dialogs and puts them in their states; both hand widgets to
// look(), which adds what TextFit finds to m_problems. The main test runs both walks in each
// language, repeats the pages for two more cabinets, and only then checks that the list is empty.
// A separate test gives TextFit labels and buttons with known outcomes.
PrivateDisplay g_display;

// Looks source up in the installed translators, so despite its name the result follows the
// language in force at the call. Without a match Qt gives the source text back. Call it when a
// dialog is filled, not earlier, or the text keeps the language of that earlier moment.
QString zh(const char *context, const char *source) { return QCoreApplication::translate(context, source); }

// A one-key status list with every component at status.
QList<int> statusList(int status)
{
    // Fourteen entries, index 0 to 13. A caller may change single entries afterwards, as the state
    // with both kinds of failure does with index 5.
    QList<int> list;
    for (int i = 0; i < 14; ++i)
        list << status;
    return list;
}

class TextsFit : public ConnectFixture {
protected:
    void SetUp() override
    {
        // Checked before the base SetUp(), because a failed ASSERT returns from here at once and
        // the widths measured on another platform would say nothing about this screen.
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb")) << "Xvfb did not start (scripts/deps.sh installs it)";
        ConnectFixture::SetUp();
        // The debug environment shows every row of the system-tool page; its service package too.
        const QString debugPackage = QCoreApplication::applicationDirPath() + QStringLiteral("/tool/debugtmp");
        // The copy is made only when the executable is not there yet, so later runs from the same
        // build directory reuse it.
        if (!QFileInfo::exists(debugPackage + QStringLiteral("/startServer/startToolServer.exe"))) {
            // The target directory must exist before cp runs: then the copy lands in it as
            // debugtmp/startServer. Without it, cp would name the copied directory debugtmp itself
            // and the path tested above would not exist.
            QDir().mkpath(debugPackage);
            ASSERT_EQ(vc::run({"cp", "-a", PRAXA_SERVICE_PACKAGE "/debugtmp/startServer", debugPackage.toStdString()}).status, 0);
        }
        // Written before the test calls build(), so the window finds the debug environment when it
        // is made.
        writeConfig({"[CFG]", "env=debug"});
        QFile qss(QStringLiteral(":/qss/myqss/mainwidget.qss"));
        ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
        // Fonts and paddings from the style sheet decide how wide a text is, so measuring without
        // it would check a look that no user gets.
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    void TearDown() override
    {
        ConnectFixture::TearDown();
        // Cleared because the application object is shared with the other tests in the process,
        // among them the check of TextFit itself, which sets its own font size.
        qApp->setStyleSheet(QString());
    }

    // Lays out and paints what is shown, then collects what does not fit in w, under a name.
    void look(const QString &name, QWidget *w)
    {
        // Several short rounds rather than one, since handling one event can post further layout
        // and paint events. Inside this method the parameter w hides the fixture's w<>() lookup.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        const QString language = g_isEnglish ? QStringLiteral("en") : QStringLiteral("zh");
        // Problems are gathered, not failed on the spot, so the walk goes on. All three strings go
        // into one arg() call, so a percent sign followed by a digit inside a reported text is not
        // taken for a placeholder.
        for (const QString &p : TextFit::problems(w))
            m_problems << QStringLiteral("[%1] %2: %3").arg(language, name, p);
    }

    // The pages of the window's stack, each as its navigation shows it, and the About page.
    void walkPages()
    {
        // The lambdas below capture this pointer by reference, which holds because the table of
        // pages is used up before the method returns.
        auto *stack = w<QStackedWidget>("stackedWidget");
        const struct {
            const char *name;
            std::function<void()> open;
        } pages[] = {
            {"one-key upgrade", [&] { w<QToolButton>("btnFirmwareUpgrade")->click(); }},
            {"fault diagnosis", [&] { w<QToolButton>("btnFirmwareCheck")->click(); }},
            {"system tools", [&] { w<QToolButton>("btnSystemTool")->click(); }},
            {"backup", [&] { w<QToolButton>("btnBackup")->click(); }},
            {"recovery archive chooser", [&] { stack->setCurrentIndex(4); }},
            {"advanced single upgrade", [&] {
                 // The single-upgrade view is reached from the one-key page, so that page is
                 // opened first.
                 w<QToolButton>("btnFirmwareUpgrade")->click();
                 btn("btnSingleFunc")->click();
             }},
            {"servo parameters", [&] {
                 // The index is set by hand after the click, so the parameter page is shown
                 // whichever page the click itself chose.
                 w<QToolButton>("btnServoParams")->click();
                 stack->setCurrentIndex(6);
             }},
            {"servo parameter lock", [&] { stack->setCurrentIndex(7); }},
        };
        for (const auto &p : pages) {
            // Messages that opening a page brings up are closed after the look, so they do not lie
            // over the next page. They are still there during the look, and their texts are
            // checked with the page.
            p.open();
            look(QString::fromLatin1(p.name), window.get());
            closeMessages(window.get());
        }
        // The row buttons of the servo table are drawn from panels that are never shown.
        stack->setCurrentIndex(6);
        // The loop ended on index 7, so the page with the table has to be brought back before its
        // view is drawn.
        auto *view = w<QTableView>("tableServoParamView");
        // The picture is thrown away. What counts is that grab() paints the view at once, so the
        // delegate has drawn its rows before it is asked for a panel.
        view->grab();
        auto *delegate = qobject_cast<ReadAWriteBtnDelegate *>(view->itemDelegateForColumn(colReadAWirte));
        // Only the panel of the first row is examined. A delegate of another type gives a null
        // pointer and leads to the entry below instead of a crash.
        QWidget *panel = delegate ? delegate->panel(view->model()->index(0, colReadAWirte)) : nullptr;
        // An absent panel counts as a problem, because otherwise an empty table would pass without
        // a single button having been measured.
        if (!panel)
            m_problems << QStringLiteral("no servo table rows: the row buttons were not looked at");
        for (QPushButton *b : panel ? panel->findChildren<QPushButton *>() : QList<QPushButton *>()) {
            // Compares the bare text width with the full button width, without padding: a text of
            // 92 px in a button of 80 px is reported, one of exactly 80 px is not.
            if (b->fontMetrics().horizontalAdvance(b->text()) > b->width())
                m_problems << QStringLiteral("[%1] servo row button \"%2\": needs %3 px, has %4")
                                  .arg(g_isEnglish ? QStringLiteral("en") : QStringLiteral("zh"), b->text())
                                  .arg(b->fontMetrics().horizontalAdvance(b->text()))
                                  .arg(b->width());
        }
        // Back to the one-key page first, so that this is the page behind the About page and, once
        // it is left, behind the dialogs that follow.
        w<QToolButton>("btnFirmwareUpgrade")->click();
        btn("btnAboutMe")->click();
        look(QStringLiteral("About"), window->findChild<FormAbout *>());
        // Leaves the About page again, since the walk over the dialogs starts from the normal
        // window.
        child<QPushButton>(window->findChild<FormAbout *>(), "btnGoBack")->click();
    }

    using States = QList<QPair<QString, std::function<void(QWidget *)>>>;
    // Shows the dialog made by make over the window, looks at it in each state and closes it
    // (one the window keeps is only hidden).
    void dialog(const QString &name, const std::function<QWidget *()> &make, const States &states = {})
    {
        // For widgets that make creates for this one look. They are deleted afterwards, so each
        // language gets a new one whose texts are set under that language.
        shown(name, make, states, false);
    }
    void kept(const QString &name, const std::function<QWidget *()> &make, const States &states = {})
    {
        // For widgets that the window made and goes on using. Deleting them would leave nothing
        // for findChild() to find in the next language round.
        shown(name, make, states, true);
    }
    void shown(const QString &name, const std::function<QWidget *()> &make, const States &states, bool keep)
    {
        // QPointer becomes null if the widget is deleted while its states run, so the clean-up
        // below does not touch freed memory.
        QPointer<QWidget> d = make();
        // Returns from this method only. The caller goes on with its next dialog, and the test is
        // still marked as failed.
        ASSERT_NE(d, nullptr) << name.toStdString();
        // Without states the dialog is examined as make left it. With states it is examined only
        // after each of them, so a dialog whose first appearance matters needs a state that
        // changes nothing.
        if (states.isEmpty())
            look(name, d);
        // All states act on the same widget in list order, so each starts from what the one before
        // left behind. Reordering them can change what is on show.
        for (const auto &s : states) {
            s.second(d);
            look(name + QStringLiteral(" / ") + s.first, d);
        }
        if (d) {
            d->hide();
            if (!keep)
                d->deleteLater();
        }
        // deleteLater() only posts an event, and processEvents() called from a test does not
        // reliably deliver it. Sending it here makes sure the dialog is gone before the next one,
        // so a later findChild() for the same type cannot return the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T>
    T *over(T *d)
    {
        // The rectangle starts at 0,0 and so covers the whole inside of the window for a child
        // widget. The pointer is returned with its own type, so a caller can show the dialog and
        // go on filling it.
        d->setGeometry(window->rect());
        d->raise();
        d->show();
        return d;
    }

    void walkDialogs();

    // Filled by look() and by the button check in walkPages() over all rounds; read once, at the
    // end of the test.
    QStringList m_problems;
};

// Called once for each language. The lambdas capture local variables by reference, which works
// because dialog() and kept() run them before they return; none may be stored for later.
void TextsFit::walkDialogs()
{
    QWidget *win = window.get();
    // A long path without spaces, the hardest kind of text to wrap. It is only displayed here, so
    // the file need not exist.
    const QString longPath = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                                      + QStringLiteral("/upgradeFiles/V3/Halm3.5.8.2/files/Halm_Servo_V3_FOE.bin"));

    // Message boxes as the flows fill them.
    dialog(QStringLiteral("message"), [&] {
        auto *m = new MessageWidget(win);
        // A translated line followed by the long path, so the box has to cope with both in one
        // text.
        m->setMessage(QStringLiteral("warn"), zh("MainWidget2", "没有找到模板表格") + QStringLiteral(":\n") + longPath);
        m->show();
        return m;
    });
    dialog(QStringLiteral("message box"), [&] {
        auto *b = new DlgMsgBox(win);
        // Only the cancel button is given a text, since leaving the mode is the one choice this
        // box offers.
        b->setTitle(zh("MainWidget2", "已进入工厂标零模式"), DlgMsgBox::none);
        b->setText(zh("MainWidget2", "请切换至Quenlo Pro执行零点标零。\n完成标定后，请返回维护工具退出工厂标零模式。"), true);
        b->setCancel(zh("MainWidget2", "退出模式"), true);
        b->show();
        return b;
    });
    dialog(QStringLiteral("low resolution"), [&] {
        // The real warning is seen only once, before the language loop starts. Building it again
        // here gets its text measured in both languages.
        auto *b = new DlgMsgBox(win);
        b->setTitle(zh("MainWidget2", "屏幕分辨率低"), DlgMsgBox::warn);
        b->setText(zh("MainWidget2", "当前屏幕分辨率低于推荐最低分辨率（1280×960），界面可能显示不完整或出现遮挡，建议调整屏幕分辨率后使用。"), true);
        b->setOk(zh("MainWidget2", "继续"), true);
        b->setCancel(zh("MainWidget2", "退出"), true);
        b->show();
        return b;
    });
    dialog(QStringLiteral("tool logs not exported"), [&] {
        auto *b = new DlgMsgBox(win);
        // The detail line stays in English in both languages, as the words of a failed command
        // would, so translated and raw text share the box.
        b->setTitle(zh("MainWidget2", "导出失败"), DlgMsgBox::warn);
        b->setText(zh("MainWidget2", "以下内容未能导出：") + QStringLiteral("\n/PraxaServer: FATAL ERROR: Network error: Connection refused"),
                   true);
        b->setOk(zh("MainWidget2", "好的"), true);
        b->show();
        return b;
    });
    dialog(QStringLiteral("busy panel"), [&] {
        auto *l = over(new LoadingUI(win));
        l->setBigText(zh("MainWidget2", "正在下载云端配置文件"));
        return l;
    });
    dialog(QStringLiteral("toast"), [&] {
        // The toast comes from a static call that hands back no widget here, so it is looked up
        // among the window's children. That relies on an earlier toast having been deleted
        // already.
        WidgetToast::warn(zh("MainWidget2", "请等待伺服参数对比完成"), 100000);
        return win->findChild<WidgetToast *>();
    });

    // Connection.
    dialog(QStringLiteral("manual addresses"), [&] {
        // Opened through the window's own slot and then given two more addresses, so the list is
        // examined with several rows and not just in its first state.
        window->slot_openManuallyIPWidget();
        auto *m = window->findChild<ManualIpWidget *>();
        m->slot_addIP();
        m->slot_addIP();
        return m;
    });
    dialog(QStringLiteral("host key"), [&] {
        // Shown before setKeys() fills it, so the long fingerprint arrives in a dialog that
        // already has its final size.
        auto *h = over(new HostKeyDialog(win));
        h->setKeys(QStringLiteral("CC2024000117"), QStringLiteral("192.168.5.1"), QSsh::HostKeys::accepted(),
                   QStringLiteral("SHA256:Zmx1ZmZ5IGtleSBvZiBhIHJlcGxhY2VkIGNvbnRyb2xsZXI"));
        return h;
    });
    dialog(QStringLiteral("alarm notice"), [&] { return over(new ControllerWarn(win)); });
    dialog(QStringLiteral("enabled robot"), [&] { return over(new IsDisableControlWidget(win)); });
    dialog(QStringLiteral("About card"), [&] {
        // The card is opened by its button on the About page, so that page has to be open first.
        // make returns the dialog which the click brought up.
        btn("btnAboutMe")->click();
        child<QPushButton>(window->findChild<FormAbout *>(), "btnAbout")->click();
        return window->findChild<FormAboutDialog *>();
    });
    // Done after dialog() has returned, because the card must still be open while it is examined.
    // Without it the About page would stay behind all later dialogs.
    child<QPushButton>(window->findChild<FormAbout *>(), "btnGoBack")->click();

    // One-key upgrade.
    kept(QStringLiteral("one-key window"), [&] { return over(window->findChild<Upgrade2Widget *>()); },
           {{QStringLiteral("running"), [](QWidget *d) {
                 auto *u = static_cast<Upgrade2Widget *>(d);
                 // The cabinet type decides which rows exist, so it is set before any status is
                 // written into them.
                 u->setCabinetType();
                 u->setDownloadFirmwareStatus(2, QString());
                 u->setDiskCheckStatus(2, QString());
                 // Status 1 stands for running, 2 for done and -1 for failed, as the state names
                 // show. The two steps before the boards are already at 2 here.
                 u->setUpgradeStatus(statusList(1), false);
             }},
            {QStringLiteral("done"), [](QWidget *d) { static_cast<Upgrade2Widget *>(d)->setUpgradeStatus(statusList(2), false); }},
            {QStringLiteral("firmware and XML failed"), [](QWidget *d) {
                 // Index 5 gets -2 while all other entries are -1, so both kinds of failure text
                 // appear in the same window.
                 QList<int> list = statusList(-1);
                 list[5] = -2;
                 static_cast<Upgrade2Widget *>(d)->setUpgradeStatus(list, false);
             }},
            {QStringLiteral("transfer failed"), [&](QWidget *d) {
                 // The failure text has two parts, a translated sentence and the raw error of the
                 // copy below it, which is longer than the usual one-line status.
                 static_cast<Upgrade2Widget *>(d)->setDownloadFirmwareStatus(
                     -1, zh("MainWidget2", "固件导入控制柜失败！ 文件传输失败")
                             + QStringLiteral("\nstartServer/kernel0804.tar.gz: No such file or directory"));
             }},
            {QStringLiteral("stopped"), [&](QWidget *d) {
                 // Takes the translated step that failed and, as a second text, the untranslated
                 // detail.
                 static_cast<Upgrade2Widget *>(d)->setRunStopped(zh("MainWidget2", "升级内核失败"), QStringLiteral("kernel check failed"));
             }},
            {QStringLiteral("controller lost"), [](QWidget *d) { static_cast<Upgrade2Widget *>(d)->setControllerLost(); }}});
    dialog(QStringLiteral("restart the cabinet"), [&] {
        auto *b = new DlgMsgBox(win);
        b->setTitle(zh("MainWidget2", "请重启控制柜"), DlgMsgBox::warn);
        b->setText(zh("MainWidget2", "升级过程中控制器不再回复升级状态，板卡可能没有全部写入。"), true);
        b->setOk(zh("MainWidget2", "好的"), true);
        b->show();
        return b;
    });
    dialog(QStringLiteral("download tip"), [&] {
        auto *t = over(new DowloadTipWidget(win));
        // An address offers no spaces to break at, so it shows whether the tip has room for a long
        // unbroken text.
        t->setMessage(QStringLiteral("http://127.0.0.1:22080/PraxaSuiteRelease/PraxaDesk-2.3.1.zip"));
        return t;
    });
    dialog(QStringLiteral("no package"), [&] { return over(new TipWidget(win)); });
    dialog(QStringLiteral("log partition busy"), [&] {
        auto *b = new IsControlLogBusyWidget(win);
        b->setGeometry(win->rect());
        b->show();
        return b;
    });
    dialog(QStringLiteral("old electronic skin"), [&] { return over(new UpgradeIsOldElectronicSkinWidget(win)); });
    dialog(QStringLiteral("power-off restart"), [&] {
        auto *p = new PowerOffRestartDialog(win);
        // Places itself over the lower part of the window, so over() is not used: it would stretch
        // the dialog across the whole window.
        p->showOverLowerPart(win);
        return p;
    });
    dialog(QStringLiteral("XML versions"), [&] { return over(new FormLookXmlVersion(win)); });
    dialog(QStringLiteral("package notes"), [&] {
        return over(new FormPackageVersionDetail(QStringLiteral("V3.5.8.2\n- servo firmware 5.2.0\n- terminal IO 6.1.3"), win));
    });

    // Single-component upgrade.
    kept(QStringLiteral("single upgrade"), [&] {
        auto *s = window->findChild<WidgetSingleUpgrade *>();
        // The component is chosen before the window is shown, so the texts that name it are in
        // place when it is first laid out.
        s->setSingleUpgradeFwOrXML(QStringLiteral("ServoJ1"));
        s->setGeometry(win->rect());
        s->show();
        return s;
    });
    kept(QStringLiteral("main-control upgrade"), [&] { return over(window->findChild<WidgetSingleUpgradeMainControl *>()); });
    kept(QStringLiteral("single upgrade notice"), [&] { return over(window->findChild<WidgetSingleUpgrading *>()); },
           {{QStringLiteral("running"), [](QWidget *d) { static_cast<WidgetSingleUpgrading *>(d)->setSingleUpgradeStatus(1, QString()); }},
            {QStringLiteral("done"), [](QWidget *d) { static_cast<WidgetSingleUpgrading *>(d)->setSingleUpgradeStatus(2, QString()); }},
            {QStringLiteral("failed"), [&](QWidget *d) {
                 static_cast<WidgetSingleUpgrading *>(d)->setSingleUpgradeStatus(
                     -1, zh("MainWidget2", "固件导入控制柜失败！ 文件传输失败") + QLatin1Char('\n') + longPath
                             + QStringLiteral(": No such file or directory"));
             }}});

    // Servo parameters.
    dialog(QStringLiteral("servo confirmation"), [&] {
        auto *c = over(new FormServoUpdateComfirm(win));
        // One arg() call fills all three places: the controller type Halm5, the controller version
        // 4.5.0 and the servo firmware version 5.2.0.
        c->setText(zh("ServoPackageParams", "是否向%1写入，控制器%2版本相对应的%3伺服固件版本的伺服参数？")
                       .arg(QStringLiteral("Halm5"), QStringLiteral("4.5.0"), QStringLiteral("5.2.0")));
        return c;
    });
    dialog(QStringLiteral("servo write progress"), [&] { return over(new FormServoWriteProgress(win)); },
           {{QStringLiteral("writing"), [](QWidget *d) { static_cast<FormServoWriteProgress *>(d)->setUpgrading(40); }},
            {QStringLiteral("done"), [](QWidget *d) { static_cast<FormServoWriteProgress *>(d)->showSuccess(); }},
            {QStringLiteral("failed"), [](QWidget *d) {
                 // Called with the detail alone, so the heading stays the dialog's own. The next
                 // state passes a heading as well.
                 static_cast<FormServoWriteProgress *>(d)->showFail(QStringLiteral("J3: H05.01, H05.02, H0C.08"));
             }},
            {QStringLiteral("control service lost"), [](QWidget *d) {
                 // Builds two lines: the joints already written, J1 and J2 joined by the
                 // translated separator, and J3 as the one not confirmed. The second argument
                 // replaces the usual heading with a longer one.
                 static_cast<FormServoWriteProgress *>(d)->showFail(
                     zh("MainWidget2", "已写入的关节：%1").arg(QStringLiteral("J1") + zh("MainWidget2", "、") + QStringLiteral("J2"))
                         + QLatin1Char('\n') + zh("MainWidget2", "未确认是否写入：%1").arg(QStringLiteral("J3")),
                     zh("ServoParamsPage", "写入失败：控制服务已停止响应!"));
             }}});
    dialog(QStringLiteral("servo joint question"), [&] {
        auto *b = new DlgMsgBox(win);
        b->setTitle(zh("ServoParamsPage", "数值属于其他关节"), DlgMsgBox::warn);
        // The first place takes the joined list J1 and J2, the second J7. The separator is
        // translated too, since its width differs between the languages.
        b->setText(zh("ServoParamsPage", "表中的数值属于%1，确定要写入%2吗？")
                       .arg(QStringLiteral("J1") + zh("MainWidget2", "、") + QStringLiteral("J2"), QStringLiteral("J7")),
                   true);
        b->setOk(zh("ServoParamsPage", "写入"), true);
        b->setCancel(zh("ServoParamsPage", "取消"), true);
        b->show();
        return b;
    });
    dialog(QStringLiteral("servo read progress"), [&] {
        auto *p = new Widget2ServoParamsProgress(win);
        p->setGeometry(win->rect());
        p->show();
        return p;
    });
    dialog(QStringLiteral("servo tips"), [&] {
        auto *t = new FormServoTips(win);
        t->setGeometry(win->rect());
        // All seven joints at once give the longest list this tip is given here.
        t->setText(ServoPackageParams::jointListText({1, 2, 3, 4, 5, 6, 7}));
        t->show();
        return t;
    });
    for (const char *text : {"读取成功", "读取失败", "写入成功", "写入失败"}) {
        dialog(QStringLiteral("servo bubble ") + QString::fromUtf8(text), [&] {
            // Has no parent, so it is a window of its own: nothing else would free it, and
            // dialog() does so through deleteLater(). It is placed in screen coordinates, hence
            // mapToGlobal() for the middle of the window.
            auto *b = new ServoParamBubbleTipWidget(nullptr);
            // The third argument is Qt's disambiguation: the same Chinese words can have a
            // separate translation for the bubble, and this is the one that must be measured.
            b->setContent(QCoreApplication::translate("ServoParamsPage", text, "bubble"));
            b->move(win->mapToGlobal(QPoint(win->width() / 2, win->height() / 2)));
            b->show();
            return b;
        });
    }

    // System tools.
    dialog(QStringLiteral("repair status"), [&] { return over(new WidgetSystemToolTip(win)); },
           [] {
               // The list is built by a lambda that is called on the spot, so it is complete
               // before dialog() starts.
               States states;
               // Twenty-five codes, one state each. The code is captured by value because the
               // state runs long after the loop variable is gone.
               for (int code : {1, 31, 32, 33, 2, 23, 24, 4, 3, 21, 22, 25, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, -1})
                   states.append({QString::number(code), [code](QWidget *d) {
                                      auto *t = static_cast<WidgetSystemToolTip *>(d);
                                      // The address is set before the status, so a status text
                                      // that includes it has one to show. It stays set for the
                                      // states with a cause that follow.
                                      t->setMacAddress(QStringLiteral("00:1A:2B:3C:4D:5E"));
                                      t->setRepairStatus(code);
                                  }});
               // Failures with their cause: the service's words, no reply, the MAC pool, a file.
               const QList<QPair<int, QString>> causes = {
                   {-1, QStringLiteral("failed to set i2c.")},
                   {-1, QStringLiteral("HTTP 400: request the key - macAddress is error.")},
                   {-1, zh("MainWidget2", "连接控制器服务失败，请断开重连")},
                   {52, zh("MainWidget2", "连接控制器服务失败，请断开重连")},
                   {-1, zh("MainWidget2", "MAC地址池的当前值无效：%1").arg(QStringLiteral("config/macAddress.ini"))},
                   {47, zh("MainWidget2", "连接控制器服务失败，请断开重连")},
                   {51, QStringLiteral("No space left on device")},
               };
               // Adds seven states to the twenty-five above. The code is part of the name, so the
               // same cause under -1, 47 and 52 can be told apart in the report.
               for (const auto &c : causes)
                   states.append({QStringLiteral("%1 %2").arg(c.first).arg(c.second), [c](QWidget *d) {
                                      static_cast<WidgetSystemToolTip *>(d)->setRepairStatus(c.first, c.second);
                                  }});
               return states;
           }());
    dialog(QStringLiteral("file check"), [&] { return over(new WidgetSystemFileCheckTip(win)); },
           {{QStringLiteral("checking"), [](QWidget *d) { static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(FileCheck_DOING); }},
            {QStringLiteral("done"), [](QWidget *d) { static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(FileCheck_SUCCESS); }},
            {QStringLiteral("version"), [](QWidget *d) { static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(FileCheck_VEVRSION_FAIL); }},
            {QStringLiteral("no list"), [](QWidget *d) {
                 // Uses the widget's own constant in place of one of the FileCheck values, so this
                 // message is covered as well.
                 static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(WidgetSystemFileCheckTip::kNoFileList);
             }},
            {QStringLiteral("missing"), [](QWidget *d) {
                 // Two missing files are passed, so the list is examined with more than one line.
                 static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(
                     FileCheck_FAIL, {QStringLiteral("/velmo/bin/robot_control"), QStringLiteral("/velmo/lib/libmotion.so")});
             }},
            {QStringLiteral("failed"), [](QWidget *d) {
                 // The same failure code as before, but with an empty file list and a cause, so
                 // the text has to explain a check that could not be carried out.
                 static_cast<WidgetSystemFileCheckTip *>(d)->setMessage(FileCheck_FAIL, {},
                                                                       zh("MainWidget2", "连接控制器服务失败，请断开重连"));
             }}});
    dialog(QStringLiteral("network cards"), [&] {
        // Two cards go in through the constructor, so the layout is examined with more than one
        // row.
        auto *m = new FormMacDetail(win, {{QStringLiteral("eth0"), QStringLiteral("00:1A:2B:3C:4D:5E")},
                                           {QStringLiteral("eth2"), QStringLiteral("00:1A:2B:3C:4D:5F")}});
        m->setGeometry(win->rect());
        m->show();
        return m;
    });
    dialog(QStringLiteral("challenge lock"), [&] {
        auto *c = over(new WidgetServoParamsPassword(win));
        // Called after the dialog is shown, so what is examined is its starting state with all
        // texts set.
        c->initStatus();
        return c;
    });
    dialog(QStringLiteral("serial number write"), [&] { return over(new SystemToolSNWriteWidget(win)); });
    dialog(QStringLiteral("serial number repair"), [&] { return over(new SystemToolSNRepairWidget(win)); });
    dialog(QStringLiteral("serial number confirmation"), [&] { return over(new SNWriteConfirmWidget(win)); });
    dialog(QStringLiteral("serial number mismatch"), [&] { return over(new SNMatchFailedWidget(win)); });
    dialog(QStringLiteral("serial number written"), [&] { return over(new SNWriteStatusWidget(win)); },
           {{QStringLiteral("ok"), [](QWidget *d) { static_cast<SNWriteStatusWidget *>(d)->setWriteStatus(true); }},
            {QStringLiteral("failed"), [](QWidget *d) { static_cast<SNWriteStatusWidget *>(d)->setWriteStatus(false); }},
            {QStringLiteral("failed with causes"), [](QWidget *d) {
                 auto *s = static_cast<SNWriteStatusWidget *>(d);
                 // The result is set first and the causes are added to it. Together they make
                 // three lines: a translated summary, a translated cause and the raw reply of the
                 // service.
                 s->setWriteStatus(false);
                 s->setWriteFailedMsg(zh("MainWidget2", "全部写入失败") + QLatin1Char('\n')
                                      + zh("MainWidget2", "连接控制器服务失败，请断开重连") + QStringLiteral("\n{\"status\": false}"));
             }}});
    dialog(QStringLiteral("Wi-Fi name"), [&] {
        VelmoType::WifiConfig config;
        // The name is handed over in the configuration, so the field is examined with a
        // real-looking length and not empty.
        config.ssid = QStringLiteral("VELMO_CC2024000117");
        return over(new WifiSettingsWidget(config, win));
    });
    for (auto mode : {PowerOffPointParamsWidget::ImportMode, PowerOffPointParamsWidget::ExportMode})
        dialog(QStringLiteral("save point %1").arg(int(mode)), [&] { return over(new PowerOffPointParamsWidget(mode, win)); });
    dialog(QStringLiteral("backup"), [&] { return over(new FileBackupWidget(win)); });
    dialog(QStringLiteral("recovery"), [&] { return over(new FileRecoveryWidget(win)); });
    // The first state does nothing on purpose: a dialog with a state list is examined only after
    // its states, so this one gets the prompt measured as it was constructed.
    dialog(QStringLiteral("recovery prompt"), [&] { return over(new Widget2FileRecoveryTip(win)); },
           {{QStringLiteral("ask"), [](QWidget *) {}},
            {QStringLiteral("refused"), [](QWidget *d) {
                 // The refusal names the item that does not match, which makes the text longer
                 // than the question before it.
                 static_cast<Widget2FileRecoveryTip *>(d)->setWidgetStatus(false, zh("SystemFileTools", "控制器版本"));
             }}});
    dialog(QStringLiteral("log export"), [&] {
        auto *l = over(new WidgetSystemLogExport(win));
        // Project names are data and look the same in both languages. The next dialog covers the
        // other case, an empty list with the reason why it could not be read.
        l->setProjectList({QStringLiteral("palletize_cell_2"), QStringLiteral("weld")});
        return l;
    });
    dialog(QStringLiteral("log export without projects"), [&] {
        auto *l = over(new WidgetSystemLogExport(win));
        // The empty list comes first and the failure after it, so the reason appears in a dialog
        // that has no projects to show.
        l->setProjectList({});
        l->setListingFailure(QStringLiteral("SSH connection failed: Connection refused"));
        return l;
    });
    dialog(QStringLiteral("progress"), [&] { return over(new Widget2ProgressDialog(win)); },
           [&] {
               // Three kinds of run times three endings give nine states, all on one dialog. An
               // empty ending means that the run is still going.
               States states;
               const struct {
                   const char *title, *head;
               } runs[] = {{"文件备份", "backup"}, {"日志导出", "export"}, {"文件恢复", "fileRecovery"}};
               for (const auto &r : runs)
                   for (const char *end : {"", "success", "fail"})
                       states.append({QStringLiteral("%1 %2").arg(QLatin1String(r.head), QLatin1String(end)), [r, end](QWidget *d) {
                                          auto *p = static_cast<Widget2ProgressDialog *>(d);
                                          // Title, range and heading are set again for each state,
                                          // because the dialog still shows the ending of the state
                                          // before. The lambda holds copies of r and end; the
                                          // texts they point to are literals and stay valid.
                                          p->setTitle(zh("SystemFileTools", r.title));
                                          p->setWarnMessage(zh("SystemFileTools", "提示：需重启控制柜完成文件恢复。"));
                                          p->setProgressRange(300);
                                          p->setHeadLabel(QLatin1String(r.head));
                                          // Half of the range of 300 set above, so the bar and its
                                          // number are examined in the middle of a run.
                                          p->setProgressValue(150);
                                          // The heading of the run was set first and is now
                                          // replaced by the ending, the order in which a finished
                                          // run would set them.
                                          if (*end)
                                              p->setHeadLabel(QLatin1String(end));
                                          // A long cause: a refused connection behind the step that met it.
                                          if (QLatin1String(end) == QLatin1String("fail"))
                                              p->setCause(zh("SystemFileTools", "从控制器取回文件失败：%1")
                                                              .arg(QStringLiteral("/velmo/userdata/project/velmofilebackupname.tar.gz: "
                                                                                  "FATAL ERROR: Network error: Connection refused")));
                                      }});
               return states;
           }());
}

TEST_F(TextsFit, EveryPageAndDialogInBothLanguages)
{
    // The robot is not enabled, so the connects below are not covered by the prompt about an
    // enabled robot.
    sim.setState(R"({"exchange": {"controlMode": "disable"}})");
    // The servo page open, with a template of three rows (one a PID row, one read-only).
    for (const char *env : {"debugtmp", "releasetmp"})
        DeskTest::writeFile(QCoreApplication::applicationDirPath() + QStringLiteral("/config/%1/updatefirmware.lua").arg(QLatin1String(env)),
                            "function isOnekeyServoFuncCanUse() return true, '' end\n"
                            "function getServoParamTemplateArmTypeFile() return 'Halm5' end\n");
    // Each row has the thirteen fields of the header, the last one with an empty unit. At least
    // one row is needed, or walkPages() reports that the row buttons were not looked at.
    DeskTest::writeFile(templateFile(),
                        "Version = 100121\n"
                        "Check,Group,Level,ParaIndex,Value,Min,Max,Unit,Default,Name,MapIndex,DotBits,ReadOnly\n"
                        "TRUE,P1,0,H05.01,1000,0,65535,rpm,1000,Speed loop gain,0x2005.01,0,FALSE\n"
                        "TRUE,P1,0,H08.00,12.5,0,100,%,10,Position loop gain,0x2008.00,1,FALSE\n"
                        "FALSE,P2,1,H00.02,5,0,9,,5,Motor number,0x2000.02,0,TRUE\n");
    // Comes after the scripts and the template are written, so the window finds them from its
    // first start.
    build();
    // The screen is below the recommended size: its warning comes first.
    ASSERT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>() != nullptr; }, 60000));
    // Examined before the click below closes it, and outside the language loop, so only in the
    // starting language.
    look(QStringLiteral("low resolution warning"), window->findChild<DlgMsgBox *>());
    child<QPushButton>(window->findChild<DlgMsgBox *>(), "btnYes")->click();
    searchOnce();
    clickConnect();
    ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
    // Messages left by the connect would otherwise lie over the first page and be counted with it.
    closeMessages(window.get());
    // boundedTo() takes the smaller value of each dimension, so this holds exactly when the window
    // is at most 1280 wide and 768 high. A window 1366 wide would be compared with 1280 and fail;
    // one of 1200 x 700 passes.
    ASSERT_EQ(window->size(), QSize(1280, 768).boundedTo(window->size()));

    // Starts in Chinese and clicks once for English, so the window is left in English for the loop
    // below.
    for (bool english : {false, true}) {
        if (english)
            btn("btnLanguage")->click();
        ASSERT_EQ(g_isEnglish, english);
        walkPages();
        walkDialogs();
    }
    // The small and the newer big cabinet show rows of their own (cabinet IO board, safety
    // IO board A); the one-key window too.
    for (const char *state : {R"({"cabinetType": {"name": "TarnBOX"}, "controllerType": {"name": "Halm5"}})",
                              R"({"cabinetType": {"name": "Tarn262"}, "controllerType": {"name": "Halm12A"}})"}) {
        // Adds the state to each failure message inside this round, so it is clear which cabinet
        // was connected.
        SCOPED_TRACE(state);
        // The first click is made while still connected, the second after the new state and a
        // search. The new cabinet is thus read by a complete connect.
        clickConnect();
        sim.setState(state);
        searchOnce();
        clickConnect();
        ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
        closeMessages(window.get());
        // Splits the state at its quotation marks: part 1 is cabinetType, part 3 is name and part
        // 5 the value, here TarnBOX. This depends on cabinetType being the first key.
        const QString cabinet = QString::fromLatin1(state).section(QLatin1Char('"'), 5, 5);
        // Makes sure the window has taken over the new cabinet. Otherwise the pages of the old one
        // would be examined again and pass.
        ASSERT_TRUE(label("labelTopControlType")->text().endsWith(cabinet)) << label("labelTopControlType")->text();
        for (int i = 0; i < 2; ++i) {
            // Each round enters in English, so the first click gives Chinese and the second
            // returns to English, ready for the next cabinet.
            btn("btnLanguage")->click();
            walkPages();
            kept(cabinet + QStringLiteral(" one-key window"), [&] { return over(window->findChild<Upgrade2Widget *>()); },
                 {{QStringLiteral("failed"), [](QWidget *d) {
                       auto *u = static_cast<Upgrade2Widget *>(d);
                       // Has the kept window set up its rows for the cabinet now connected before
                       // the failures are written into them.
                       u->setCabinetType();
                       u->setUpgradeStatus(statusList(-1), false);
                   }}});
        }
    }
    // The one place where the collected problems fail the test, listed one per line with language
    // and page or dialog.
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.size() << " texts do not fit:\n"
                                      << m_problems.join(QLatin1Char('\n')).toStdString();
}

// The check itself: what it must find, and what it must let pass.
TEST(TextFitCheck, FindsTextsCutOffShortenedOrLosingLines)
{
    // A plain page of fixed size without the window's style sheet, so the outcome of each widget
    // follows from the numbers below.
    QWidget page;
    page.resize(600, 400);
    const auto label = [&page](const QString &name, const QString &text, const QRect &at, bool wrap = false) {
        auto *l = new QLabel(text, &page);
        l->setObjectName(name);
        // A fixed pixel size keeps the expected results independent of the default font size of
        // the system.
        l->setStyleSheet(QStringLiteral("font-size: 14px;"));
        l->setWordWrap(wrap);
        l->setGeometry(at);
        return l;
    };
    label(QStringLiteral("fits"), QStringLiteral("Servo"), QRect(0, 0, 200, 30));
    // One line in 60 px without wrapping, far too narrow for the sentence.
    label(QStringLiteral("cut"), QStringLiteral("Servo parameters of the joint"), QRect(0, 40, 60, 30));
    label(QStringLiteral("wrapped"), QStringLiteral("one two three four five six seven eight"), QRect(0, 80, 300, 60), true);
    // Wraps at 60 px but is only 20 px high, so the lines after the first have no room.
    label(QStringLiteral("linesLost"), QStringLiteral("one two three four five six seven eight nine ten"), QRect(0, 150, 60, 20), true);
    // Wide enough for its own text, but it runs from 560 to 760 on a page 600 wide, so only 40 px
    // of it can be seen.
    label(QStringLiteral("outsideItsParent"), QStringLiteral("Servo parameters"), QRect(560, 200, 200, 30));
    // The text fits its label, yet it ends in an ellipsis and the tool tip holds the full words,
    // so it must be found as shortened.
    label(QStringLiteral("shortened"), QStringLiteral("Servo par\u2026"), QRect(0, 250, 200, 30))->setToolTip(QStringLiteral("Servo parameters"));
    // Wrapped just before its last word, and wrapped with words to spare.
    const QString tip = QStringLiteral("Make a backup first if something goes wrong.");
    // The geometry given here is provisional. The right width can be worked out only once the
    // label exists and its font is known.
    QLabel *lone = label(QStringLiteral("loneWord"), tip, QRect(0, 340, 100, 40), true);
    // Applies the style sheet now. Before that, fontMetrics() would measure the default font and
    // not the one of 14 px.
    lone->ensurePolished();
    // Sections 0 to -2 leave out the last word. A label 4 px wider than the rest therefore has to
    // move "wrong." alone to a second line.
    const int allButLast = lone->fontMetrics().horizontalAdvance(tip.section(QLatin1Char(' '), 0, -2));
    lone->setGeometry(0, 340, allButLast + 4, 40);
    // Sections 0 to -3 leave out two words, so the second line reads "goes wrong." and must not be
    // reported.
    label(QStringLiteral("twoWordsLast"), tip, QRect(300, 340, lone->fontMetrics().horizontalAdvance(tip.section(QLatin1Char(' '), 0, -3)) + 4, 40),
          true);
    // Starts at 382 and is 18 high, so it ends at 400, exactly on the lower edge of the page. It
    // is expected among the problems, while the labels above end at 380.
    label(QStringLiteral("onTheEdge"), QStringLiteral("Keep the versions matched"), QRect(300, 382, 250, 18));
    auto *narrow = new QPushButton(QStringLiteral("Overwrite with latest parameters"), &page);
    narrow->setObjectName(QStringLiteral("narrow"));
    // The text needs far more than 80 px. The button after it has the same size and a short text,
    // so the two differ only in what they say.
    narrow->setGeometry(0, 300, 80, 30);
    auto *wide = new QPushButton(QStringLiteral("OK"), &page);
    wide->setObjectName(QStringLiteral("wide"));
    wide->setGeometry(100, 300, 80, 30);
    page.show();
    // Lets the page be laid out and painted before its widgets are measured.
    QCoreApplication::processEvents();

    QStringList found;
    // Cuts the object name out of a message: everything up to the first slash is dropped, then
    // everything from the next space on, so x/cut y gives cut.
    for (const QString &p : TextFit::problems(&page))
        found << p.section(QLatin1Char('/'), 1).section(QLatin1Char(' '), 0, 0);
    found.sort();
    // The found names are sorted, so this list has to be in sorted order too. Comparing the whole
    // list also proves that fits, wrapped, twoWordsLast and wide were left out.
    EXPECT_EQ(found, (QStringList{"cut", "linesLost", "loneWord", "narrow", "onTheEdge", "outsideItsParent", "shortened"}));
}

} // namespace
