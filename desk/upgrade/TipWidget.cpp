/*
 * Fills the overlay from its form and ties the confirm button's click to close(), the one action
 * the reminder offers.
 */
#include "TipWidget.h"
#include "ui_TipWidget.h"

#include "Overlay.h"

TipWidget::TipWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_TipWidget)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("TipWidget"));
    Overlay::applyOverlayLook(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
}

TipWidget::~TipWidget() { delete ui; }
