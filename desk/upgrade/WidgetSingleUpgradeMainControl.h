#pragma once
// The dialog with which the user picks the main-control software of a single main-control
// upgrade: a package of the version menu (its main-control folder) or a browsed folder. "升级"
// emits the folder and closes; with none chosen it says what is missing and stays. Created once
// by the main window; closing only hides it.
#include "UIBaseWidget.h"

#include <QString>

class QAction;
class QMenu;
class Ui_WidgetSingleUpgradeMainControl;

class WidgetSingleUpgradeMainControl : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSingleUpgradeMainControl(QWidget *parent);
    ~WidgetSingleUpgradeMainControl() override;

    // Rebuilds the version menu from the catalogue copy and the packages present on the PC.
    void searchMenuItems();
    // 0: menu mode, 1: import mode, other values keep the mode; the menu choice is emptied.
    void setUpgradeStatus(int status);

public slots:
    void slot_menuClicked(QAction *action);

signals:
    void signalUpgradeSingleMainControl(QString upgradeMainControlFilePath);

protected:
    bool event(QEvent *event) override;

private:
    void confirm();

    Ui_WidgetSingleUpgradeMainControl *ui;
    QMenu *m_singleMenu = nullptr;
    QString m_mainControlFilePath;
};
