#pragma once

#include "UIBaseWidget.h"

#include <QMessageBox>

class QSpacerItem;

namespace Ui {
class DlgMsgBox;
}

// Titled message over a page with an optional text and up to two buttons;
// the answer comes back by signal. Deletes itself when closed.
class DlgMsgBox : public UIBaseWidget
{
    Q_OBJECT
public:
    enum Type { none = 0, ok = 1, error = 2, warn = 3 };

    explicit DlgMsgBox(QWidget *parent);
    ~DlgMsgBox() override;

    void setTitle(QString str, DlgMsgBox::Type type);
    void setText(QString str, bool bShow);
    void setOk(QString str, bool bShow);
    void setCancel(QString str, bool bShow);
    // The button Enter presses (and the focus starts on): Ok unless told otherwise; Cancel where
    // Ok stops or loses something. Escape presses Cancel, or Ok on a box without Cancel.
    void setDefaultButton(QMessageBox::StandardButton button);
    // The button Escape presses: Cancel unless told otherwise; Ok on a notice whose Cancel ends
    // more than the notice (quits the program, say).
    void setEscapeButton(QMessageBox::StandardButton button);
    // Sizes the card to what is visible and shows the box.
    void show();
    // QMessageBox::Ok or Cancel after a click, NoButton before.
    QMessageBox::StandardButton getClickBtn() const;

signals:
    void clickedOk();
    void clickedCancel();

private:
    Ui::DlgMsgBox *ui;
    QMessageBox::StandardButton m_btn = QMessageBox::NoButton;
    QSpacerItem *m_pSpacer = nullptr;
    bool m_bShowText = false;
    QString m_strText; // as given, before the lines are broken to the card
    int m_cardWidth; // the form's
    bool m_bShowOk = false;
    bool m_bShowCancel = false;
    QMessageBox::StandardButton m_enter = QMessageBox::Ok;
    QMessageBox::StandardButton m_escape = QMessageBox::Cancel;
};
