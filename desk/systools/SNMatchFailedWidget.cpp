#include "SNMatchFailedWidget.h"
#include "ui_SNMatchFailedWidget.h"

SNMatchFailedWidget::SNMatchFailedWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SNMatchFailedWidget)
{
    ui->setupUi(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &SNMatchFailedWidget::finish);
}

SNMatchFailedWidget::~SNMatchFailedWidget() { delete ui; }
