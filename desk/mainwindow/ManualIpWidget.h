#pragma once
// The dialog in which the user enters up to five controller addresses for the device search,
// one row of four octet fields each. The rows of the last successful save are kept for the
// rest of the program's run and shown again at the next opening.
#include "UIBaseWidget.h"

#include <QList>
#include <QStringList>

class IPAdressWidget;
class Ui_ManualIpWidget;
class Ui_IPAdressWidget;

class ManualIpWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit ManualIpWidget(QWidget *parent);
    ~ManualIpWidget() override;

    static constexpr int kMaxAddresses = 5;

    // Raises the dialog above its siblings and shows it.
    void show();
    IPAdressWidget *insertAddAddress();
    void updateIPAddressIndex();
    int getAddressCount();
    // Four parts, each a decimal number from 0 to 255 without leading zeros.
    static bool checkIpValid(QStringList ipList);
    void initIP();

    // The rows saved last (tests reset it).
    static QList<QStringList> savedRows();
    static void resetSavedRows();

signals:
    void signal_saveIpsToMainWindow(QStringList ipList);

public slots:
    void slot_addIP();
    void slot_saveIPs();
    void slot_delIPAddress(QWidget *w);

private:
    void updateAddButton();

    Ui_ManualIpWidget *ui;
    static QList<QStringList> m_allIp;
    int m_ipWndCount = 0;
};

// One address row: a number and four octet fields; the focus moves on after three digits.
class IPAdressWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit IPAdressWidget(QWidget *parent = nullptr);
    ~IPAdressWidget() override;

    void setSerial(QString serial);
    QString serial() const;
    // The four field texts, trimmed, empty ones included.
    QStringList getIPAddress();
    void setIPAddress(QStringList ip);

signals:
    void signal_deleteThisWidget(QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void slot_delIP();

private:
    Ui_IPAdressWidget *ui;
};
