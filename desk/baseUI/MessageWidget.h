#pragma once

#include "UIBaseWidget.h"

namespace Ui {
class MessageWidget;
}

// One-button message over a page: dims the parent and shows a centred card
// with the text and a confirm button. Deletes itself when closed.
//   auto *box = new MessageWidget(page);
//   box->setMessage("warn", text);
//   box->show();
class MessageWidget : public UIBaseWidget
{
    Q_OBJECT
public:
    explicit MessageWidget(QWidget *parent);
    ~MessageWidget() override;

    // "warn" shows the text in red, any other type in blue.
    void setMessage(QString type, QString message);
    void setBtnText(QString txt);
    // Wraps the text to the card, sizes the card and shows the box. A line that is a path or an
    // address (no blank, a slash or backslash in it) is kept whole on its line: the card grows
    // for it as far as the parent leaves room.
    void show();

protected:
    bool event(QEvent *event) override;

private:
    Ui::MessageWidget *ui;
    int m_cardWidth; // the form's
};
