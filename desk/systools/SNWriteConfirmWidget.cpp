#include "SNWriteConfirmWidget.h"
#include "ui_SNWriteConfirmWidget.h"

SNWriteConfirmWidget::SNWriteConfirmWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SNWriteConfirmWidget)
{
    ui->setupUi(this);
    connect(ui->btnWrite, &QPushButton::clicked, this, [this]() {
        m_isConfirmWrite = true;
        finish();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this]() {
        m_isConfirmWrite = false;
        finish();
    });
}

SNWriteConfirmWidget::~SNWriteConfirmWidget() { delete ui; }
