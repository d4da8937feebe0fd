#pragma once
// The progress overlay of the long system-tool runs (backup, recovery, log export): a title, a
// warning line, a bar and a progress line. The run's key ("backup", "fileRecovery", "export")
// chooses the running text; "success" or "fail" ends it with a green or red bar and the confirm
// button, the only way to close it; a failed run's cause goes on a line below the result.
// Deletes itself when closed.
#include "UIBaseWidget.h"

class Ui_Widget2ProgressDialog;

class Widget2ProgressDialog : public UIBaseWidget {
    Q_OBJECT

public:
    explicit Widget2ProgressDialog(QWidget *parent);
    ~Widget2ProgressDialog() override;

    void setTitle(QString title);
    void setWarnMessage(QString text);
    void setProgressRange(int range);
    int progressRange() const { return m_range; }
    void setProgressValue(int value);
    int progressValue() const { return m_value; }
    void setHeadLabel(QString key);
    QString headLabel() const { return m_functionName; }
    // Why the run failed, on a line of its own below the progress line; empty hides it.
    void setCause(const QString &cause);
    QString cause() const;
    void show();

protected:
    bool event(QEvent *event) override;

private:
    void setChunkColour(const char *colour);
    // The bar's whole percent, fractions dropped.
    QString percentText() const;

    Ui_Widget2ProgressDialog *ui;
    int m_range = 0;
    int m_value = 0;
    QString m_functionName;
};
