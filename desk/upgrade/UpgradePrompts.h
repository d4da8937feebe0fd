#pragma once
// The prompts of the one-key upgrade start: the controller's log must be closed (made once by
// the main window, hidden and shown again) and the warning about an old electronic skin (made
// for each use, deleted when closed). They only show texts and emit signals.
#include "UIBaseWidget.h"

class Ui_IsControlLogBusyWidget;
class Ui_UpgradeIsOldElectronicSkinWidget;

class IsControlLogBusyWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit IsControlLogBusyWidget(QWidget *parent);
    ~IsControlLogBusyWidget() override;

    // Raised and shown.
    void show();

signals:
    void signal_isContinueUpgrade(bool isContinue);

public slots:
    // The prompt stays open: the answer decides whether it goes.
    void slot_confirm();
    void slot_cancel();

protected:
    bool event(QEvent *event) override;

private:
    Ui_IsControlLogBusyWidget *ui;
};

class UpgradeIsOldElectronicSkinWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit UpgradeIsOldElectronicSkinWidget(QWidget *parent);
    ~UpgradeIsOldElectronicSkinWidget() override;

signals:
    void signal_toUpgradeDevice();

private:
    Ui_UpgradeIsOldElectronicSkinWidget *ui;
};
