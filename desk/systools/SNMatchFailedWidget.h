#pragma once
// The notice that the arm serial number entered does not belong to the cabinet's controller type.
#include "SystemToolUi.h"

class Ui_SNMatchFailedWidget;

class SNMatchFailedWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    explicit SNMatchFailedWidget(QWidget *parent);
    ~SNMatchFailedWidget() override;

private:
    Ui_SNMatchFailedWidget *ui;
};
