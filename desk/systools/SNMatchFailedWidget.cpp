/*
 * Shows a notice whose single button ends the step through finish(), and hands that same button to
 * both key roles.
 */
#include "SNMatchFailedWidget.h"
#include "ui_SNMatchFailedWidget.h"

#include "Overlay.h"

SNMatchFailedWidget::SNMatchFailedWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SNMatchFailedWidget)
{
    ui->setupUi(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &SNMatchFailedWidget::finish);
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
}

SNMatchFailedWidget::~SNMatchFailedWidget() { delete ui; }
