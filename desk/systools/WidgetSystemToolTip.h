#pragma once
// The repair status popup of the system tools: a running panel while a request is under way,
// then a finished, success or failure panel, and the confirmation of the IP recovery. One
// instance lives as long as the main window; the flows drive it by status codes.
#include "UIBaseWidget.h"

class Ui_WidgetSystemToolTip;

class WidgetSystemToolTip : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSystemToolTip(QWidget *parent);
    ~WidgetSystemToolTip() override;

    // Raises the popup above its siblings and shows it.
    void show();
    // The MAC line of status 22: "MAC:" + mac.
    void setMacAddress(QString mac);
    // Selects the panel and its texts; a code outside the table leaves every panel hidden. A
    // failure panel shows cause, when given, on a line of its own under its title: why it failed.
    void setRepairStatus(int status, const QString &cause = QString());
    int repairStatus() const { return m_status; }

signals:
    void signal_widgetSystemToolWifiIpRevovery();

protected:
    bool event(QEvent *event) override;

private:
    void closeWithReset();

    Ui_WidgetSystemToolTip *ui;
    QString m_strMac;
    int m_status = 0;
    QString m_cause;
};
