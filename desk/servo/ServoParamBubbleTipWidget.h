#pragma once
// Self-closing notice of one row's read or write: green with the success icon, or red with
// the failure icon when the bubble is disabled. Stays one second, fades out over the next
// and deletes itself; application-modal while it exists. Made without a parent:
//   auto *tip = new ServoParamBubbleTipWidget(nullptr);
//   tip->setContent(text); tip->setDisabled(failed); tip->move(pos); tip->show();
#include <QWidget>

class Ui_ServoParamBubbleTipWidget;

class ServoParamBubbleTipWidget : public QWidget {
    Q_OBJECT

public:
    explicit ServoParamBubbleTipWidget(QWidget *parent = nullptr);
    ~ServoParamBubbleTipWidget() override;

    // The text; the bubble widens when the text needs more than its 110 px.
    void setContent(QString text);

    static constexpr int kShowMs = 1000;
    static constexpr int kFadeMs = 1000;
    static constexpr int kMinWidth = 110;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui_ServoParamBubbleTipWidget *ui;
};
