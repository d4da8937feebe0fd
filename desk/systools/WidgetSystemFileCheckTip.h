#pragma once
// The popup of the controller file check: checking, no file missing, version not supported,
// no list of files for the version, or the list of missing files. Made for one use; deletes
// itself when closed.
#include "UIBaseWidget.h"

#include <QStringList>

class Ui_WidgetSystemFileCheckTip;

class WidgetSystemFileCheckTip : public UIBaseWidget {
    Q_OBJECT

public:
    // The service has no list of files for the control version: nothing was checked.
    static constexpr int kNoFileList = -3;

    explicit WidgetSystemFileCheckTip(QWidget *parent);
    ~WidgetSystemFileCheckTip() override;

    // 1 checking, 2 nothing missing, -2 version not supported, kNoFileList, -1 the missing
    // files; any other status shows no panel. With -1, cause (when given) says why the check
    // failed, on a line under the title; without files, no empty list is shown then.
    void setMessage(int status, QStringList errorFiles = QStringList(), const QString &cause = QString());

protected:
    bool event(QEvent *event) override;

private:
    void showMissingFiles(const QStringList &files, const QString &cause);

    Ui_WidgetSystemFileCheckTip *ui;
    // What is shown, for a change of language.
    int m_status = 0;
    QStringList m_files;
    QString m_cause;
};
