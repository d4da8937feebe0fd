#pragma once
// The popup of the controller file check: checking, no file missing, version not supported,
// or the list of missing files. Made for one use; deletes itself when closed.
#include "UIBaseWidget.h"

#include <QStringList>

class Ui_WidgetSystemFileCheckTip;

class WidgetSystemFileCheckTip : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSystemFileCheckTip(QWidget *parent);
    ~WidgetSystemFileCheckTip() override;

    // 1 checking, 2 nothing missing, -2 version not supported, -1 the missing files; any other
    // status shows no panel.
    void setMessage(int status, QStringList errorFiles = QStringList());

protected:
    bool event(QEvent *event) override;

private:
    void showMissingFiles(const QStringList &files);

    Ui_WidgetSystemFileCheckTip *ui;
};
