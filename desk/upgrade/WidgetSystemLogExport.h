#pragma once
// The log-export dialog: the controller's projects to choose from and a target folder; the
// export itself is the main window's. Deleted when closed.
#include "UIBaseWidget.h"

#include <QStringList>

class Ui_WidgetSystemLogExport;

class WidgetSystemLogExport : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSystemLogExport(QWidget *parent);
    ~WidgetSystemLogExport() override;

    // Stores the names and appends them to the project choice.
    void setProjectList(QStringList list);
    QStringList projectList() const { return m_projects; }
    // Raised and shown.
    void show();

signals:
    void signal_systemLogExport(QString projectName, QString dstExportDir);

private:
    Ui_WidgetSystemLogExport *ui;
    QStringList m_projects;
};
