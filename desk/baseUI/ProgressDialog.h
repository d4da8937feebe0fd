#pragma once

#include "UIBaseWidget.h"

namespace Ui {
class ProgressDialog;
}

// Progress overlay of the main window: title, bar, speed and size texts, and a
// confirm button in the end colour. Values are byte counts. The owner keeps the
// dialog, covers the window with it for each run and hides it afterwards.
class ProgressDialog : public UIBaseWidget
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    void setTitle(QString title);
    // Switches the state by a key word in text: "download", "success", "fail", "import".
    void setHeadLabel(QString text);
    void setProgressRange(int range);
    int progressRange() const;
    // Meant to be called once per second: the speed is the difference to the previous value.
    void setProgressValue(int progress);
    void setInitProgressValue(int progress);

public slots:
    void slot_progressConfirm();
    void slot_closeDialog();

protected:
    bool event(QEvent *event) override;

private:
    void setBarColor(const char *chunkColor);

    Ui::ProgressDialog *ui;
    int m_range = 0;
};
