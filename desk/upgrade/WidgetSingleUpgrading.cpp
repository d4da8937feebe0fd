/*
 * Shows one of three panels for a single-component upgrade and fits its height to the text.
 * setSingleUpgradeStatus() hides all panels and then shows the one for the status, but does not
 * show the notice itself; that takes a call of show(). No status is stored: isUpgrading() reads it
 * back from which widgets are hidden.
 */
#include "WidgetSingleUpgrading.h"
#include "ui_WidgetSingleUpgrading.h"

#include "Overlay.h"
#include "SingleResources.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMovie>

namespace {

// Breaks text into the lines it needs in label's font at width available (its own line
// breaks kept, a long path broken where it must) and gives label their size plus extra pixels.
void fitLabel(QLabel *label, const QString &text, int available, int extra)
{
    // Applies the style sheet's font first; otherwise the text would be measured in another font
    // than it is drawn in.
    label->ensurePolished();
    int height = 0;
    const QString lines = Overlay::setWrappedText(label, text, available, &height);
    // Line breaks plus one give the number of lines: two breaks, a line spacing of 20 and extra 40
    // make 3 * 20 + 40 = 100.
    label->setFixedSize(available, (lines.count(QLatin1Char('\n')) + 1) * QFontMetrics(label->font()).lineSpacing() + extra);
}

} // namespace

WidgetSingleUpgrading::WidgetSingleUpgrading(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSingleUpgrading)
{
    SingleResources::init();
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    Overlay::takeKeyboard(this);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    connect(ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnFail, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnOk, ui->btnFail}, {ui->btnOk, ui->btnFail});
    m_pMovie = new QMovie(QStringLiteral(":/image/images2/loading.gif"), QByteArray(), this);
    ui->labetUpgradeText->clear();
}

// The movie is a child of the notice, so Qt deletes it.
WidgetSingleUpgrading::~WidgetSingleUpgrading() { delete ui; }

// isHidden() checks each widget's own flag, so the answer stays true while the main window is
// merely minimised.
bool WidgetSingleUpgrading::isUpgrading() const { return !isHidden() && !ui->widgetProgress->isHidden(); }

void WidgetSingleUpgrading::setSingleUpgradeStatus(int status, QString errorMsg)
{
    m_pMovie->stop();
    ui->widgetProgress->hide();
    ui->widgetOk->hide();
    ui->widgetFail->hide();
    if (status == 1) {
        ui->labelDoing->setMovie(m_pMovie);
        m_pMovie->start();
        ui->widgetProgress->show();
    } else if (status == 2) {
        ui->widgetOk->show();
        const int available = ui->widgetOk->width() - 112;
        // Starts from the unwrapped text, since an earlier call may have left a wrapped one in the
        // label.
        fitLabel(ui->labelOkTitle, Overlay::unwrappedText(ui->labelOkTitle), available, 64);
        ui->widgetOk->setFixedHeight(ui->labelOkTitle->height() + ui->btnOk->height() + 32);
    } else if (status == -1) {
        ui->widgetFail->show();
        const int available = ui->widgetFail->width() - 112;
        fitLabel(ui->labelVersionFail, Overlay::unwrappedText(ui->labelVersionFail), available, 64);
        int height = ui->labelVersionFail->height();
        ui->labetUpgradeText->setText(errorMsg);
        if (errorMsg.isEmpty()) {
            ui->labetUpgradeText->hide();
        } else {
            ui->labetUpgradeText->show();
            fitLabel(ui->labetUpgradeText, errorMsg, available, 40);
            height += ui->labetUpgradeText->height();
        }
        // Without an error text its label is hidden and adds no height. A title of 84, a message
        // of 100 and a button of 40 give 184 + 40 + 32 = 256.
        ui->widgetFail->setFixedHeight(height + ui->btnFail->height() + 32);
    }
}

// QWidget::show() is not virtual, so a call through a QWidget pointer would skip the raise.
void WidgetSingleUpgrading::show()
{
    raise();
    UIBaseWidget::show();
}

bool WidgetSingleUpgrading::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}
