/*
 * Runs three overlay dialogs that switch between prepared views by hiding the others and showing
 * one. The confirm dialog only reports OK through a signal. The two progress dialogs are driven
 * from outside: setUpgrading() or loading() shows the busy view, then showSuccess(), showFail() or
 * setMessage() replaces it with an outcome. The ServoDialogs helpers compute heights from font
 * metrics, so texts must be set before they are called.
 */
#include "ServoDialogs.h"
#include "ui_FormServoUpdateComfirm.h"
#include "ui_FormServoWriteProgress.h"
#include "ui_Widget2ServoParamsProgress.h"

#include "Define.h"
#include "Overlay.h"

#include <QFontMetrics>
#include <QMovie>

#include <cmath>

namespace {

// pre-wrap keeps the line breaks and repeated spaces of the inserted text, which rich text would
// otherwise fold into single spaces.
const char kParagraph[] = "<p style='line-height:20px;width:100%;white-space:pre-wrap;'>";
// Height in px before the factor 0.8 that resizeEvent() applies when the interface is not English:
// 240 * 0.8 = 192.
constexpr int kConfirmCardHeight = 240;

// Height of the text with line breaks ignored, in the widget's current font; the widget must be
// polished first.
int textHeightOf(const QWidget *w, const QString &text)
{
    return QFontMetrics(w->font()).size(Qt::TextSingleLine, text).height();
}

} // namespace

namespace ServoDialogs {

void sizeFailView(QWidget *view, QLabel *title, int titleMargin, QTextEdit *box, int lines,
                  const QList<QWidget *> &fixed, int extra)
{
    // Measure with the fonts the style sheets give.
    view->ensurePolished();
    title->ensurePolished();
    box->ensurePolished();
    const int titleWidth = view->width() - 112;
    const QSize text = QFontMetrics(title->font()).size(Qt::TextSingleLine, title->text());
    // The line count is estimated from the unwrapped width: 500 px of text in 388 px gives 1.29,
    // rounded up to 2 lines. A title that fits, or an empty one, takes 1.
    const int titleLines = text.width() > titleWidth ? int(std::ceil(double(text.width()) / titleWidth)) : 1;
    title->setFixedSize(titleWidth, titleLines * text.height() + titleMargin);

    const int height = textHeightOf(box, QStringLiteral("ABC")) * lines;
    // With a line height of 17 px, 3 lines (51) are raised to 100, 10 lines (170) become 180, and
    // 20 lines (340) are cut to 300, where the text box scrolls.
    box->setFixedHeight(height > 300 ? 300 : (height < 100 ? 100 : height + 10));

    // Title and box already have their new fixed heights here, so the sum is right before any
    // layout has run.
    int total = extra + title->height() + box->height();
    for (QWidget *w : fixed)
        total += w->height();
    view->setFixedHeight(total);
}

void fitWrappedLabel(QWidget *view, QLabel *label)
{
    // The view's width is fixed by its form; its layout does not pass a wrapped label's height on.
    label->ensurePolished();
    const QMargins margins = view->layout()->contentsMargins();
    // Uses the minimum width rather than the current one, which may not be laid out yet. A 400 px
    // view with side margins of 56 px leaves 288 px for the text.
    label->setMinimumHeight(label->heightForWidth(view->minimumWidth() - margins.left() - margins.right()));
}

} // namespace ServoDialogs

// ---------------------------------------------------------------- FormServoUpdateComfirm
FormServoUpdateComfirm::FormServoUpdateComfirm(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormServoUpdateComfirm)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnOk, &QPushButton::clicked, this, &FormServoUpdateComfirm::signalOk);
    // The overwrite changes every drive's parameters: Enter keeps them.
    Overlay::setKeys(this, {ui->btnClose}, {ui->btnClose});
    ui->labelInfo->setText(QLatin1String(kParagraph) + tr("覆盖伺服参数需保证机器下使能。升级成功后首次运行机器时，请远离机械臂确保自身安全")
                           + QStringLiteral("</p>"));
}

FormServoUpdateComfirm::~FormServoUpdateComfirm()
{
    delete ui;
}

void FormServoUpdateComfirm::setText(QString str)
{
    // The text becomes part of an HTML paragraph, so markup characters in it are interpreted.
    ui->labelMessage->setText(QLatin1String(kParagraph) + str + QStringLiteral("</p>"));
}

void FormServoUpdateComfirm::resizeEvent(QResizeEvent *event)
{
    // The Chinese card is shorter. Taken from the form's height, so that later resizes of the
    // window do not shrink it again.
    if (!g_isEnglish)
        ui->widget->setFixedHeight(int(kConfirmCardHeight * 0.8));
    UIBaseWidget::resizeEvent(event);
}

// ---------------------------------------------------------------- FormServoWriteProgress
FormServoWriteProgress::FormServoWriteProgress(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormServoWriteProgress)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    for (QPushButton *b : {ui->btnOk, ui->btnFail, ui->btnCancel})
        connect(b, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnOk, ui->btnFail, ui->btnCancel}, {ui->btnOk, ui->btnFail, ui->btnCancel});
    // The percentage is part of the label's text instead, see setUpgrading().
    ui->progressBar->setTextVisible(false);
    ui->progressBar->setRange(0, 100);
}

FormServoWriteProgress::~FormServoWriteProgress()
{
    delete ui;
}

void FormServoWriteProgress::setUpgrading(int iPercent)
{
    // The outcome views are hidden on every step, so the dialog can go back from a result to
    // progress.
    ui->widgetOk->hide();
    ui->widgetFail->hide();
    ui->widgetFailMsg->hide();
    // "%%" prints one percent sign: 37 gives "(37%)...".
    ui->labelProg->setText(tr("写入中") + QString::asprintf("(%d%%)...", iPercent));
    ui->progressBar->setValue(iPercent);
    ui->widgetProgress->show();
}

void FormServoWriteProgress::showSuccess()
{
    ui->widgetFail->hide();
    ui->widgetFailMsg->hide();
    ui->widgetProgress->hide();
    ui->widgetOk->show();
}

void FormServoWriteProgress::showFail(QString strErrMsg)
{
    // Clears whichever view was showing, as both failure views and the progress may precede this
    // call.
    for (QWidget *w : {ui->widgetProgress, ui->widgetOk, ui->widgetFail, ui->widgetFailMsg})
        w->hide();
    if (strErrMsg.isEmpty()) {
        ui->widgetFail->show();
        return;
    }
    ui->widgetFailMsg->show();
    ui->txtErrMsg->setPlainText(strErrMsg);
    // Line breaks plus one give the line count: "a\nb" has one break and counts as 2 lines. Lines
    // wrapped by the box's width are not counted.
    ServoDialogs::sizeFailView(ui->widgetFailMsg, ui->labelErrorTitle, 20, ui->txtErrMsg, strErrMsg.count(QLatin1Char('\n')) + 1,
                               {ui->btnCancel}, 136);
}

void FormServoWriteProgress::showFail(const QString &strErrMsg, const QString &title)
{
    showFail(strErrMsg);
    ui->labelErrorTitle->setText(title);
    // Sized a second time because the first call measured the previous title, and the new one may
    // wrap over a different number of lines.
    ServoDialogs::sizeFailView(ui->widgetFailMsg, ui->labelErrorTitle, 20, ui->txtErrMsg, strErrMsg.count(QLatin1Char('\n')) + 1,
                               {ui->btnCancel}, 136);
}

// ---------------------------------------------------------------- Widget2ServoParamsProgress
Widget2ServoParamsProgress::Widget2ServoParamsProgress(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_Widget2ServoParamsProgress)
    , m_pMovie(new QMovie(QStringLiteral(":/image/images/loading.gif"), QByteArray(), this))
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    // Covers the parent from the start, at the size the parent has now.
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());
    for (QPushButton *b : {ui->btnOk, ui->btnCancel, ui->btnFail})
        connect(b, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnOk, ui->btnFail, ui->btnCancel}, {ui->btnOk, ui->btnFail, ui->btnCancel});
}

Widget2ServoParamsProgress::~Widget2ServoParamsProgress()
{
    delete ui;
}

void Widget2ServoParamsProgress::show()
{
    raise();
    UIBaseWidget::show();
}

void Widget2ServoParamsProgress::loading()
{
    // Sets the movie on each call and restarts it, so the dialog can be used for another run after
    // setMessage() has stopped it.
    ui->labelDoing->setMovie(m_pMovie);
    m_pMovie->start();
    ui->widgetProgress->show();
    ui->widgetOk->hide();
    ui->widgetFail->hide();
    ui->widgetFailMsg->hide();
}

void Widget2ServoParamsProgress::setMessage(QString strMsg, bool bOk, QStringList errorParams, const QString &listTitle)
{
    // Stops the animation, which would otherwise keep running behind the hidden progress view.
    m_pMovie->stop();
    for (QWidget *w : {ui->widgetProgress, ui->widgetOk, ui->widgetFail, ui->widgetFailMsg})
        w->hide();
    if (bOk) {
        ui->labelOkTitle->setText(strMsg);
        // Must follow setText(), since the height is taken from the new message.
        ServoDialogs::fitWrappedLabel(ui->widgetOk, ui->labelOkTitle);
        ui->widgetOk->show();
    } else if (errorParams.isEmpty()) {
        ui->labelVersionFail->setText(strMsg);
        ServoDialogs::fitWrappedLabel(ui->widgetFail, ui->labelVersionFail);
        ui->widgetFail->show();
    } else {
        ui->labelErrorTitle->setText(strMsg);
        ui->labelFailAddr->setText(listTitle.isEmpty() ? tr("失败地址：") : listTitle);
        QString text;
        // Each entry ends with a line break, so the box holds one empty line after the last: 3
        // entries take 4 lines, which is the size() + 1 passed below.
        for (const QString &p : qAsConst(errorParams))
            text += p + QLatin1Char('\n');
        ui->txtErrMsg->setPlainText(text);
        ui->widgetFailMsg->show();
        ServoDialogs::sizeFailView(ui->widgetFailMsg, ui->labelErrorTitle, 64, ui->txtErrMsg, errorParams.size() + 1,
                                   {ui->labelFailAddr, ui->btnCancel}, 72);
    }
}
