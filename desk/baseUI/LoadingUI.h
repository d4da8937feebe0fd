#pragma once

#include "UIBaseWidget.h"

namespace Ui {
class LoadingUI;
}

// Busy panel: an animated image with a big and a small text line. The owner
// places it over a page, shows it and deletes it when the work is done.
class LoadingUI : public UIBaseWidget
{
    Q_OBJECT
public:
    explicit LoadingUI(QWidget *parent = nullptr);
    ~LoadingUI() override;

    // An empty text hides its line. Simple rich text is allowed.
    void setText(const QString &str);
    void setBigText(const QString &str);

private:
    Ui::LoadingUI *ui;
};
