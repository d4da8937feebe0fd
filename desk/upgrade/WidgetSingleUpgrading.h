#pragma once
// The notice over the main window while a single-component upgrade runs and when it ends: an
// animated "upgrading" panel, a success panel asking for a restart of the cabinet, or a failure
// panel with an error text. Kept for the window's lifetime; closing only hides it.
#include "UIBaseWidget.h"

#include <QString>

class QLabel;
class QMovie;
class Ui_WidgetSingleUpgrading;

class WidgetSingleUpgrading : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSingleUpgrading(QWidget *parent);
    ~WidgetSingleUpgrading() override;

    // 1 upgrading, 2 success, -1 failure with errorMsg; any other value shows no panel.
    void setSingleUpgradeStatus(int status, QString errorMsg);
    // Raised above its siblings, then shown.
    void show();
    // Shown with the upgrading panel: the run has not ended.
    bool isUpgrading() const;

protected:
    bool event(QEvent *event) override;

private:
    Ui_WidgetSingleUpgrading *ui;
    QMovie *m_pMovie = nullptr;
};
