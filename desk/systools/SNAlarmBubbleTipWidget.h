#pragma once
// The red bubble under the title bar that reports that the attached arm and the cabinet carry
// serial numbers that do not belong together (controller alarm 0x1010).
#include "UIBaseWidget.h"

class QLabel;

class SNAlarmBubbleTipWidget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit SNAlarmBubbleTipWidget(QWidget *parent);
    ~SNAlarmBubbleTipWidget() override;

protected:
    bool event(QEvent *event) override;

private:
    struct Form {
        QLabel *labelIcon = nullptr;
        QLabel *labelText = nullptr;
    };
    Form ui;
};
