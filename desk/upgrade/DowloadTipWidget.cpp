/*
 * Shows a download address in an application-modal, frameless overlay that the confirm button
 * closes. setMessage() supplies the address, and each showing resets the focus and the text
 * position, so one widget can serve repeated notices.
 */
#include "DowloadTipWidget.h"
#include "ui_DowloadTipWidget.h"

#include "Overlay.h"

#include <QPainter>
#include <QStyleOption>

DowloadTipWidget::DowloadTipWidget(QWidget *parent)
    : BaseWidget(parent)
    , ui(new Ui_DowloadTipWidget)
{
    setObjectName(QStringLiteral("DowloadTipWidget"));
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    connect(ui->btnConfirm, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
}

// The generated ui object is no QObject child, so it is freed by hand.
DowloadTipWidget::~DowloadTipWidget() { delete ui; }

void DowloadTipWidget::setMessage(QString url)
{
    ui->textDownloadURL->setText(url);
    // Setting the text leaves the cursor at its end, which would scroll a long address to its
    // tail.
    ui->textDownloadURL->setCursorPosition(0);
}

void DowloadTipWidget::showEvent(QShowEvent *event)
{
    BaseWidget::showEvent(event);
    ui->btnConfirm->setFocus();
    ui->textDownloadURL->setCursorPosition(0);
}

bool DowloadTipWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    return BaseWidget::event(event);
}

void DowloadTipWidget::paintEvent(QPaintEvent *)
{
    // A QWidget subclass gets its style sheet background only if its paint event draws PE_Widget.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}
