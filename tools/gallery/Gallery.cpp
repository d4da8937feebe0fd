/*
 * Builds one window that shows sample states of the kit's widgets side by side in a captioned
 * grid. The constructor makes what can be shown without blocking: it puts a widget on a white
 * page, sets its state, and lets cell() add a caption before the grid takes the result. The icon
 * message box and the open version menu run event loops of their own, so the constructor leaves
 * just an empty page and a closed menu for them in the three members. openBlockingParts() brings
 * these two up later, from inside the running event loop.
 */
#include "Gallery.h"

#include "BaseWidget.h"
#include "DlgMsgBox.h"
#include "FormMenuButton.h"
#include "FormMsgBox.h"
#include "KitHostWindow.h"
#include "LoadingUI.h"
#include "MessageWidget.h"
#include "ProgressDialog.h"
#include "RoundProgressBar.h"
#include "ShadowFrameWindow.h"
#include "WidgetToast.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QApplication>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The overlays read width() and height() of a page before any layout has run, so pages get this
// size as a fixed one.
const int kPageWidth = 600;
const int kPageHeight = 310;
// The products below are plain ints: the largest, 200 * kMiB, is 209715200 and fits.
const int kMiB = 1024 * 1024;
// 600000, ten minutes in milliseconds, so that the toasts are still up when openBlockingParts()
// reports back.
const int kLongToast = 10 * 60 * 1000;

// Paints the widget in one flat colour. A plain child QWidget does not draw its palette's Window
// colour by itself, so without autoFillBackground the new palette would have no visible effect.
void fill(QWidget *w, const QColor &color)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

// A stand-in for a page of the program that an overlay covers.
QWidget *page(QSize size = QSize(kPageWidth, kPageHeight))
{
    // Made without a parent; the layout in cell() or in the toast column takes it over.
    // setFixedSize also resizes it at once, so its width and height are right before it is shown.
    auto *p = new QWidget;
    p->setFixedSize(size);
    fill(p, Qt::white);
    auto *layout = new QVBoxLayout(p);
    for (const char *line : {"控制器 192.168.10.101 · 已连接", "控制软件 V3.2.1.4 · 伺服 J1..J6 V2.7.0",
                             "Controller facts, versions and alarms of the page below"}) {
        auto *label = new QLabel(QString::fromUtf8(line), p);
        label->setStyleSheet("color: #2D3440; font-size: 14px;");
        layout->addWidget(label);
    }
    layout->addStretch();
    return p;
}

// Stacks a bold caption over the content and returns the pair as one widget, which becomes the
// content's parent. The alignment keeps the content at its own size instead of stretching it, and
// the stretch at the end sends spare height to the bottom.
QWidget *cell(const QString &caption, QWidget *content)
{
    auto *c = new QWidget;
    auto *layout = new QVBoxLayout(c);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *label = new QLabel(caption, c);
    label->setStyleSheet("color: #5F6C7F; font-size: 13px; font-weight: bold;");
    layout->addWidget(label);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    return c;
}

// One ring sample: start doubles as the text colour, small is the line given along with the 24
// point font. The failed sample passes the check style in place of the default percent.
RoundProgressBar *ring(float value, const QColor &start, const QColor &end, const QString &small,
                       RoundProgressBar::InnerDefaultTextStyle style = RoundProgressBar::percent)
{
    auto *r = new RoundProgressBar;
    r->setFixedSize(150, 150);
    // -1 has all bits set, so no flag is left out.
    r->setControlFlags(-1);
    r->setInnerColor(start, end);
    r->setDefaultTextColor(start);
    r->setInnerDefaultTextStyle(style);
    QFont font;
    font.setPointSize(24);
    r->setDiyFontAndSmallText(font, small);
    r->setValue(value);
    return r;
}

// One version picker. The second style rule applies while the button's drop-down property is "on";
// Qt looks at such a property selector again when the style is polished anew, not at each change
// of the property.
FormMenuButton *menuButton(const QString &version, bool downloaded)
{
    auto *b = new FormMenuButton;
    b->setFixedSize(300, 48);
    b->setStyleSheet("FormMenuButton { background: #FFFFFF; border: 1px solid #DFE3E5; border-radius: 3px; }\n"
                     "FormMenuButton[drop-down=\"on\"] { border: 1px solid #0047BB; }");
    b->changeMenuButtonText(version, downloaded);
    return b;
}

} // namespace

Gallery::Gallery()
{
    setWindowTitle("PraxaDesk widget gallery");
    fill(this, QColor("#E9EDF2"));
    auto *grid = new QGridLayout(this);
    grid->setSpacing(16);
    grid->setContentsMargins(16, 16, 16, 16);

    // Row 0: base panel, rings, version pickers
    auto *base = new BaseWidget;
    // The text below is laid out by hand: a margin of 5 on each side of 300 x 200 leaves 290 x
    // 190.
    base->setFixedSize(300, 200);
    auto *baseText = new QLabel("BaseWidget", base);
    baseText->setGeometry(5, 5, 290, 190);
    baseText->setAlignment(Qt::AlignCenter);
    QWidget *baseCell = cell("BaseWidget · white panel, five-ring shadow", base);

    auto *rings = new QWidget;
    auto *ringRow = new QHBoxLayout(rings);
    ringRow->setContentsMargins(0, 0, 0, 0);
    ringRow->addWidget(ring(45, QColor("#0047BB"), QColor("#6FA0F0"), QString::fromUtf8("升级中")));
    ringRow->addWidget(ring(60, QColor("#EEC01C"), QColor("#F6DC7A"), QString::fromUtf8("已暂停")));
    ringRow->addWidget(ring(30, QColor("#CE4949"), QColor("#E89595"), QString::fromUtf8("升级失败"), RoundProgressBar::check));
    ringRow->addWidget(ring(100, QColor("#3EB72A"), QColor("#8EDB80"), QString::fromUtf8("升级完成")));
    grid->addWidget(cell("RoundProgressBar · running, paused, failed, finished", rings), 0, 2);

    // Row 1: toasts and one-button messages
    auto *toasts = new QWidget;
    auto *toastColumn = new QVBoxLayout(toasts);
    toastColumn->setContentsMargins(0, 0, 0, 0);
    struct ToastSample { void (*raise)(const QString &, int); const char *text; };
    // The raise functions share one signature, so a table of function pointers lets a single loop
    // make all three samples.
    for (ToastSample t : {ToastSample{&WidgetToast::ok, "服务包下载成功"}, ToastSample{&WidgetToast::fail, "升级包下载失败"},
                          ToastSample{&WidgetToast::warn, "请先停止工程再升级"}}) {
        QWidget *host = page(QSize(kPageWidth, 86));
        fill(host, QColor("#F5F7FA"));
        toastColumn->addWidget(host);
        // raise() takes a text and a duration but no parent, so the host has to be switched before
        // each call to give each toast its own strip.
        setKitHostWindow(host);
        t.raise(QString::fromUtf8(t.text), kLongToast);
    }
    // Clears the shared host, so that the last toast strip does not stay set for widgets made
    // later.
    setKitHostWindow(nullptr);
    grid->addWidget(cell("WidgetToast · ok, fail, warn", toasts), 1, 0);

    QWidget *warnPage = page();
    // The overlays are made and shown while their page is still hidden. Qt shows such a child
    // together with its parent, so nothing appears before the gallery itself does.
    auto *warnBox = new MessageWidget(warnPage);
    warnBox->setMessage("warn", QString::fromUtf8("控制器连接失败，请检查网线后重试"));
    warnBox->show();
    grid->addWidget(cell("MessageWidget · warn", warnPage), 1, 1);

    QWidget *okPage = page();
    auto *okBox = new MessageWidget(okPage);
    // The path contains no space, which makes it the sample for the wrapping named in the caption.
    okBox->setMessage("ok", QString::fromUtf8("日志已导出到 ")
                                + "C:/PraxaDesk/Log-PraxaDesk/export/20240611093015/controllerLogs/PraxaServer.log.zip");
    okBox->setBtnText(QString::fromUtf8("打开文件夹"));
    okBox->show();
    grid->addWidget(cell("MessageWidget · ok, long path wrapped anywhere", okPage), 1, 2);

    // Row 2: titled boxes
    QWidget *dlgWarnPage = page();
    auto *dlgWarn = new DlgMsgBox(dlgWarnPage);
    dlgWarn->setTitle(QString::fromUtf8("恢复出厂设置"), DlgMsgBox::warn);
    dlgWarn->setText(QString::fromUtf8("恢复后控制器将重新启动，是否继续？"), true);
    dlgWarn->setOk(QString::fromUtf8("确定"), true);
    dlgWarn->setCancel(QString::fromUtf8("取消"), true);
    dlgWarn->show();
    grid->addWidget(cell("DlgMsgBox · warn, text, OK and Cancel", dlgWarnPage), 2, 0);

    QWidget *dlgNonePage = page();
    auto *dlgNone = new DlgMsgBox(dlgNonePage);
    dlgNone->setTitle(QString::fromUtf8("屏幕分辨率过低"), DlgMsgBox::none);
    dlgNone->setText(QString::fromUtf8("建议使用 1280 x 960 以上的分辨率"), true);
    dlgNone->setOk(QString::fromUtf8("我知道了"), true);
    dlgNone->show();
    grid->addWidget(cell("DlgMsgBox · plain title, one button", dlgNonePage), 2, 1);

    QWidget *dlgErrorPage = page();
    auto *dlgError = new DlgMsgBox(dlgErrorPage);
    dlgError->setTitle(QString::fromUtf8("升级失败"), DlgMsgBox::error);
    dlgError->setText(QString::fromUtf8("伺服 J3 固件写入失败，错误码 0x7015，请重启控制柜后重试"), true);
    dlgError->setOk(QString::fromUtf8("确定"), true);
    dlgError->show();
    grid->addWidget(cell("DlgMsgBox · error, wrapped text", dlgErrorPage), 2, 2);

    // Row 3: progress dialog in its three looks
    struct ProgressSample { const char *caption; const char *title; const char *head; int range; int from; int to; };
    // Range, first value and last value of each bar. The download goes from 80 to 84 of 200 MiB,
    // that is from 40 to 42 percent; the other two start at their final value, 100 and 37.
    const ProgressSample samples[] = {
        {"ProgressDialog · downloading", "正在下载升级包 V3.2.1.4", "downloading...", 200 * kMiB, 80 * kMiB, 84 * kMiB},
        {"ProgressDialog · success", "升级包导入成功", "success!", 100, 100, 100},
        {"ProgressDialog · failure", "升级包下载失败", "failed!", 100, 37, 37},
    };
    int column = 0;
    for (const ProgressSample &s : samples) {
        QWidget *p = page();
        auto *dialog = new ProgressDialog(p);
        dialog->setGeometry(0, 0, p->width(), p->height());
        dialog->setTitle(QString::fromUtf8(s.title));
        dialog->setProgressRange(s.range);
        dialog->setInitProgressValue(s.from);
        dialog->setHeadLabel(s.head);
        dialog->setProgressValue(s.to);
        // Wrapped in a QByteArray to compare the text; two plain char pointers would be compared
        // by address.
        if (QByteArray(s.head) != "downloading...")
            dialog->setHeadLabel(s.head); // the end colour after the last value, as a run ends
        dialog->show();
        grid->addWidget(cell(s.caption, p), 3, column++);
    }

    // Row 4: busy panel, icon message box, shadow wrappers
    QWidget *busyPage = page();
    auto *busy = new LoadingUI(busyPage);
    busy->setGeometry(0, 0, busyPage->width(), busyPage->height());
    busy->setBigText(QString::fromUtf8("正在比对升级包"));
    busy->setText(QString::fromUtf8("<font color='red'>J3 伺服参数与升级包不一致</font>"));
    busy->show();
    grid->addWidget(cell("LoadingUI · animation, big and small text", busyPage), 4, 0);

    // Stays an empty page here. Its box is run with exec(), which would hold up the constructor,
    // so openBlockingParts() adds it.
    m_formMsgPage = page();
    grid->addWidget(cell("FormMsgBox · success icon, OK and Cancel", m_formMsgPage), 4, 1);

    auto *shadows = new QWidget;
    shadows->setFixedSize(kPageWidth, kPageHeight);
    for (int i = 0; i < 2; ++i) {
        auto *content = new QLabel(i == 0 ? "ShadowWindowPng" : "CShadowWindow3");
        content->setAlignment(Qt::AlignCenter);
        // Sized before a wrapper takes it, as no layout here would do it later.
        content->resize(220, 150);
        fill(content, Qt::white);
        // The cast gives both branches a common type; pointers to two different classes would not
        // compile in one conditional expression.
        QWidget *wrapper = i == 0 ? static_cast<QWidget *>(new ShadowWindowPng(content, shadows))
                                  : new CShadowWindow3(content, shadows);
        wrapper->move(i == 0 ? 0 : 320, i == 0 ? 0 : 40);
    }
    grid->addWidget(cell("Shadow wrappers · 32-pixel pieces, 12-pixel frame image", shadows), 4, 2);

    // The version picker, its menu opened by openBlockingParts
    auto *pickers = new QWidget;
    auto *pickerColumn = new QVBoxLayout(pickers);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->addWidget(menuButton(QString(), false));
    pickerColumn->addWidget(menuButton("V3.1.0.9", false));
    m_openMenuButton = menuButton("V3.2.1.4", true);
    pickerColumn->addWidget(m_openMenuButton);
    m_menu = new QMenu(this);
    auto *style = new QMenuIconStyle; // a widget does not own the style it is given
    style->setParent(m_menu);
    m_menu->setStyle(style);
    m_menu->addAction(QIcon(":/image/images/icon_downloaded.png"), "V3.2.1.4");
    m_menu->addAction(QIcon(":/image/images/icon_undownload.png"), "V3.1.0.9");
    QMenu *older = m_menu->addMenu("V2.x");
    older->addAction(QIcon(":/image/images/icon_undownload.png"), "V2.9.0.1");
    m_openMenuButton->setMenu(m_menu);
    m_openMenuButton->setOnEventBeforeShowMenu([] { return true; });
    // the base panel and the pickers share the first cell
    auto *first = new QWidget;
    auto *firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->addWidget(baseCell);
    firstRow->addWidget(cell("FormMenuButton · prompt, not downloaded, downloaded + open menu", pickers));
    // Spans two columns, which leaves the third one of this row to the rings.
    grid->addWidget(first, 0, 0, 1, 2);
}

// Nests event loops on purpose. The first timer starts the box from the application's loop, the
// second fires inside the box's loop and opens the menu, and a poll timer reports once all is on
// screen. With an empty whenAllShown just the box opens and the menu waits for a user.
void Gallery::openBlockingParts(std::function<void()> whenAllShown)
{
    // A zero timer waits for the event loop, so this may be called before app.exec(), as main
    // does.
    QTimer::singleShot(0, this, [this, whenAllShown] {
        auto *box = new FormMsgBox(m_formMsgPage);
        box->setGeometry(0, 0, m_formMsgPage->width(), m_formMsgPage->height());
        box->setText(QString::fromUtf8("备份文件已保存"), true);
        box->setOk(true, QString::fromUtf8("确定"));
        box->setCancel(true, QString::fromUtf8("取消"));
        if (whenAllShown) {
            // Queued before exec() below, since a line after exec() would not run until the box is
            // dismissed.
            QTimer::singleShot(0, this, [this, whenAllShown] {
                // Inside the box's loop: open the picker's menu as a click does.
                auto *poll = new QTimer(this);
                connect(poll, &QTimer::timeout, this, [this, poll, whenAllShown] {
                    // An animation counts as running for as long as its object exists, at any
                    // depth below the gallery. The poll goes on until none is left, the menu is
                    // visible and the window is exposed.
                    const bool settled = findChildren<QPropertyAnimation *>().isEmpty();
                    if (!settled || !m_menu->isVisible() || !windowHandle() || !windowHandle()->isExposed())
                        return;
                    // Stopped first, so that whenAllShown is called once even if it runs an event
                    // loop itself.
                    poll->stop();
                    whenAllShown();
                });
                // Started before the press is sent: if the menu blocks in its own loop, code after
                // sendEvent would wait until the menu closes, while the timer still fires inside
                // that loop.
                poll->start(20);
                const QPoint at(10, 10);
                // May live on the stack, because sendEvent delivers it at once and does not take
                // it over as postEvent would.
                QMouseEvent press(QEvent::MouseButtonPress, at, m_openMenuButton->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(m_openMenuButton, &press);
            });
        }
        box->exec();
        box->close();
    });
}
