#pragma once
// The servo parameter panel of the upgrade page: a caption, the key-parameter check and the
// overwrite with the chosen package's values, and a notice when parameters differ.
#include "UIBaseWidget.h"

class QLabel;
class QPushButton;

class FormServoParamButton : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormServoParamButton(QWidget *parent = nullptr);

signals:
    void signalCheckServoParam();
    void signalUpdateServoParam();

protected:
    bool event(QEvent *event) override;

private:
    void retranslate();

    QLabel *m_title;
    QLabel *m_notice;
    QPushButton *m_btnCheck;
    QPushButton *m_btnUpdate;
};
