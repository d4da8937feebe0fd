#pragma once
// Asks the user whether to trust a controller whose host key differs from the one recorded for
// its identity: shows the serial number and the recorded and the new SHA-256 fingerprints.
// Refusing is the default (closing the dialog refuses too).
#include "ConnectPrompts.h"

class QLabel;
class QPushButton;

class HostKeyDialog : public ConnectOverlay {
    Q_OBJECT

public:
    explicit HostKeyDialog(QWidget *parent);

    // serial empty: the controller told none (its address is then its identity).
    void setKeys(const QString &serial, const QString &address, const QString &recorded, const QString &seen);
    // Shows the dialog and waits (events go on) until the user answers; true when the new key is
    // accepted. The dialog deletes itself afterwards.
    bool ask();

signals:
    void answered(bool accepted);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_details;
    QPushButton *m_btnRefuse;
    QPushButton *m_btnAccept;
    bool m_answered = false;
};
