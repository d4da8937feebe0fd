#pragma once

#include <QWidget>

// Base of the program's pages, panels and dialogs: paints the style's widget
// primitive so that style sheets (background, border, radius) apply to it.
class UIBaseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UIBaseWidget(QWidget *parent = nullptr);
    ~UIBaseWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;

    // Re-evaluates w's style sheet, so selectors on a dynamic property that was
    // just changed take effect. Set the property first, then call this.
    static void updateStyleSheet(QWidget *w);
};
