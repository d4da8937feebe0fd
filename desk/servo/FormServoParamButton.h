#pragma once
// The servo parameter card of the upgrade page: whether the drives' parameters match the chosen
// package (checking, update needed, no update needed, failed), with the buttons of the
// key-parameter check and of the overwrite with the package's values.
#include "UIBaseWidget.h"

#include <QString>
#include <QVariant>

class QMovie;
class Ui_FormServoParamButton;

class FormServoParamButton : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormServoParamButton(QWidget *parent = nullptr);
    ~FormServoParamButton() override;

    // bNeedUpdate holds a bool for a result and nothing while idle; bFail wins over it. An empty
    // strMsgTxt gives the state's own explanation. The state (not the text) is kept and shown
    // again on a show event and a language change.
    void showServoParamLabel(bool bChecking, QVariant bNeedUpdate, bool bFail, QString strMsgTxt);

signals:
    void signalCheckServoParam();
    void signalUpdateServoParam();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui_FormServoParamButton *ui;
    QMovie *m_pMovie;
    bool m_bChecking = false;
    bool m_bFail = false;
    QVariant m_bNeedUdate;
};

// The result tip of a manual check: a text and "好的" on a card over the whole parent.
class Ui_FormServoTips;

class FormServoTips : public UIBaseWidget {
    Q_OBJECT

public:
    explicit FormServoTips(QWidget *parent);
    ~FormServoTips() override;

    void setText(QString str);
    // Sizes the card to the text, raises the tip and shows it.
    void show();

private:
    Ui_FormServoTips *ui;
};
