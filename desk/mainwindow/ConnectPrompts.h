#pragma once
// The two prompts the connect sequence shows over the main window: the notice that the
// controller reports alarms (made for each use, deleted when closed) and the prompt to put the
// robot into the disabled state (made once by the window, hidden and shown again).
#include "UIBaseWidget.h"

class QLabel;
class QPushButton;

// Dims the main window around a centred card, as every overlay of the window does.
class ConnectOverlay : public UIBaseWidget {
    Q_OBJECT

public:
    explicit ConnectOverlay(QWidget *parent);

protected:
    QWidget *card() const { return m_card; }

private:
    QWidget *m_card;
};

class ControllerWarn : public ConnectOverlay {
    Q_OBJECT

public:
    explicit ControllerWarn(QWidget *parent);

private:
    QLabel *m_labelMessage;
    QLabel *m_labelMessage2;
};

class IsDisableControlWidget : public ConnectOverlay {
    Q_OBJECT

public:
    explicit IsDisableControlWidget(QWidget *parent);

signals:
    void signalDiableControlMode();
    void signalDisconnect();

protected:
    bool event(QEvent *event) override;

private:
    void retranslate();

    QLabel *m_label;
    QPushButton *m_btnDisconnect;
    QPushButton *m_btnDisableControlMode;
};
