#pragma once
// The dialog of the power-off save point: in export mode it asks for a folder and a file name
// (a default one offered), in import mode for a save-point file. Deletes itself when closed.
#include "UIBaseWidget.h"

class Ui_PowerOffPointParamsWidget;

class PowerOffPointParamsWidget : public UIBaseWidget {
    Q_OBJECT

public:
    enum Mode { ImportMode = 0, ExportMode = 1 };

    PowerOffPointParamsWidget(Mode mode, QWidget *parent);
    ~PowerOffPointParamsWidget() override;

    Mode mode() const { return m_mode; }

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
};
