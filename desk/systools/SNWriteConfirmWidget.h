#pragma once
// The safety confirmation before serial numbers are written.
#include "SystemToolUi.h"

class Ui_SNWriteConfirmWidget;

class SNWriteConfirmWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    explicit SNWriteConfirmWidget(QWidget *parent);
    ~SNWriteConfirmWidget() override;

    // "写入" sets it, "取消" clears it.
    bool m_isConfirmWrite = false;

private:
    Ui_SNWriteConfirmWidget *ui;
};
