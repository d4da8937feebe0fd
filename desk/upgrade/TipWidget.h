#pragma once
// The reminder that the chosen package is neither on this computer nor reachable (offline):
// a dimmed overlay with a centred card over the whole main window, deleted when confirmed.
#include "UIBaseWidget.h"

class Ui_TipWidget;

class TipWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit TipWidget(QWidget *parent);
    ~TipWidget() override;

private:
    Ui_TipWidget *ui;
};
