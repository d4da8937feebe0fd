#pragma once
// The notice that a newer PraxaDesk can be downloaded, with its address, over the whole main
// window; hidden (not deleted) when confirmed.
#include "BaseWidget.h"

class Ui_DowloadTipWidget;

class DowloadTipWidget : public BaseWidget {
    Q_OBJECT

public:
    explicit DowloadTipWidget(QWidget *parent);
    ~DowloadTipWidget() override;

    void setMessage(QString url);

protected:
    bool event(QEvent *event) override;
    // The confirmation has the focus; the address shows from its start.
    void showEvent(QShowEvent *event) override;
    // The dimmed overlay of the style sheet, not the base's white panel.
    void paintEvent(QPaintEvent *event) override;

private:
    Ui_DowloadTipWidget *ui;
};
