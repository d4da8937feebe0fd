#pragma once
// The dialog of the power-off save point: in export mode it asks for a folder and a file name
// (a default one offered), in import mode for a save-point file. Deletes itself when closed. A
// file of the export's name in the folder is replaced only when the user says so: a question
// names it first, and keeping it leaves the dialog open with nothing written.
#include "UIBaseWidget.h"

class Ui_PowerOffPointParamsWidget;

class PowerOffPointParamsWidget : public UIBaseWidget {
    Q_OBJECT

public:
    enum Mode { ImportMode = 0, ExportMode = 1 };

    PowerOffPointParamsWidget(Mode mode, QWidget *parent);
    ~PowerOffPointParamsWidget() override;

    Mode mode() const { return m_mode; }
    // The file an export writes: name (".json" appended unless it ends so in any case) in dir; a
    // name that is an absolute path stands alone.
    static QString exportFile(const QString &dir, QString name);
    // The file that the user agreed to replace when the export was asked for; empty when none.
    QString replaceableFile() const { return m_replaceable; }

signals:
    void signalPowerOffPointParamsImport(QString filePath);
    void signalPowerOffPointParamsExport(QString dir, QString fileName);

private:
    void initExportMode();
    void initImportMode();
    void browse();
    void start();

    Ui_PowerOffPointParamsWidget *ui;
    Mode m_mode;
    QString m_replaceable;
};
