#include "SNWriteConfirmWidget.h"
#include "ui_SNWriteConfirmWidget.h"

#include "Overlay.h"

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
    // A wrong pairing of arm and cabinet is a safety risk: Enter writes nothing.
    Overlay::setKeys(this, {ui->btnCancel}, {ui->btnCancel});
}

SNWriteConfirmWidget::~SNWriteConfirmWidget() { delete ui; }
