#include "WidgetSingleUpgrading.h"
#include "ui_WidgetSingleUpgrading.h"

#include "SingleResources.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMovie>

namespace {

// Lines text needs in label's font at width available, its single-line width laid out on
// them; the label's line height in *lineHeight.
int linesFor(QLabel *label, QString text, int available, int *lineHeight)
{
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = metrics.horizontalAdvance(text);
    *lineHeight = metrics.lineSpacing();
    if (available <= 0 || width <= available)
        return 1;
    return (available + width - 1) / available;
}

// Gives label the size of its text at width available, plus extra pixels.
void fitLabel(QLabel *label, const QString &text, int available, int extra)
{
    int lineHeight = 0;
    const int lines = linesFor(label, text, available, &lineHeight);
    label->setFixedSize(available, lineHeight * lines + extra);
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
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    connect(ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnFail, &QPushButton::clicked, this, &QWidget::close);
    m_pMovie = new QMovie(QStringLiteral(":/image/images2/loading.gif"), QByteArray(), this);
    ui->labetUpgradeText->clear();
}

WidgetSingleUpgrading::~WidgetSingleUpgrading() { delete ui; }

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
        fitLabel(ui->labelOkTitle, ui->labelOkTitle->text(), available, 64);
        ui->widgetOk->setFixedHeight(ui->labelOkTitle->height() + ui->btnOk->height() + 32);
    } else if (status == -1) {
        ui->widgetFail->show();
        const int available = ui->widgetFail->width() - 112;
        fitLabel(ui->labelVersionFail, ui->labelVersionFail->text(), available, 64);
        int height = ui->labelVersionFail->height();
        ui->labetUpgradeText->setText(errorMsg);
        if (errorMsg.isEmpty()) {
            ui->labetUpgradeText->hide();
        } else {
            ui->labetUpgradeText->show();
            fitLabel(ui->labetUpgradeText, errorMsg, available, 40);
            height += ui->labetUpgradeText->height();
        }
        ui->widgetFail->setFixedHeight(height + ui->btnFail->height() + 32);
    }
}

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
