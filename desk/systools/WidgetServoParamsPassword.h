#pragma once
// The challenge lock in front of the serial-number tools: shows a four-digit challenge and
// signals when the answer typed matches it. The opener gives it its geometry, shows it and
// releases it after the signal; "取消" closes and deletes it.
#include "UIBaseWidget.h"

class Ui_WidgetServoParamsPassword;

class WidgetServoParamsPassword : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetServoParamsPassword(QWidget *parent);
    ~WidgetServoParamsPassword() override;

    // A new challenge.
    int getRandom();
    // Makes the challenge and shows it; clears the error text.
    void initStatus();
    int currentChallenge() const { return m_currentRandom; }

signals:
    void signal_servoParamsPassword(bool isServoParamsConfirmed);

protected:
    bool event(QEvent *event) override;

private:
    void confirm();
    void showChallenge();

    Ui_WidgetServoParamsPassword *ui;
    int m_currentRandom = 0;
};
