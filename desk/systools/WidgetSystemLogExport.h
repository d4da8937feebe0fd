#pragma once
// The controller log export's dialog: the controller's projects that a command may name, and the
// target folder; the export itself is the main window's. A dimmed overlay over the main window
// that deletes itself when closed. An archive of the export's name in the folder (named as the
// stored controller facts and today give it) is replaced only when the user says so: a question
// names it first, and keeping it leaves the dialog open with nothing written.
#include "UIBaseWidget.h"

#include <QStringList>

class Ui_WidgetSystemLogExport;

class WidgetSystemLogExport : public UIBaseWidget {
    Q_OBJECT

public:
    explicit WidgetSystemLogExport(QWidget *parent);
    ~WidgetSystemLogExport() override;

    // Offers the names that a command on the controller may carry, in order; with none to
    // offer the error line says so at once.
    void setProjectList(QStringList list);
    // The listing of the controller's projects failed: the error line says why.
    void setListingFailure(const QString &why);
    QStringList projectList() const { return m_projectList; }
    // The archive that the user agreed to replace when the export was asked for; empty when none.
    QString replaceableArchive() const { return m_replaceable; }
    void show();

signals:
    void signal_systemLogExport(QString projectName, QString dstExportDir);

public slots:
    void slot_selectExportDir();
    void slot_confirm();

private:
    QString missingProjectText() const;

    Ui_WidgetSystemLogExport *ui;
    QStringList m_projectList;
    QString m_listingFailure;
    QString m_replaceable;
};
