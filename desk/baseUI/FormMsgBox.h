#pragma once

#include "UIBaseWidget.h"

#include <QEventLoop>
#include <QMessageBox>

namespace Ui {
class FormMsgBox;
}

// Blocking message with a success or failure icon; exec() returns the button
// pressed. The caller places the box and deletes (or closes) it afterwards.
class FormMsgBox : public UIBaseWidget
{
    Q_OBJECT
public:
    explicit FormMsgBox(QWidget *parent = nullptr);
    ~FormMsgBox() override;

    // bTrue picks the success icon, false the failure icon.
    void setText(QString strText, bool bTrue);
    void setOk(bool bShow, QString strTxt);
    void setCancel(bool bShow, QString strTxt);
    QMessageBox::StandardButton exec();

private:
    Ui::FormMsgBox *ui;
    QMessageBox::StandardButton m_btn = QMessageBox::NoButton;
    QEventLoop m_loopExit;
};
