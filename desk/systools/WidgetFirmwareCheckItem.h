#pragma once
// One row of the fault-diagnosis list: its subject, its state texts and a repair button.
#include <QWidget>

class Ui_WidgetFirmwareCheckItem;

class WidgetFirmwareCheckItem : public QWidget {
    Q_OBJECT

public:
    explicit WidgetFirmwareCheckItem(QWidget *parent = nullptr);
    ~WidgetFirmwareCheckItem() override;

    void setTheme(QString theme);
    // The row text as now shown.
    QString theme();
    // 1 repairing, 2 repaired (with the restart hint on a MAC row), 10 the repair button,
    // -1 repair failed, anything else nothing.
    void setLabelStatus(int status);
    int labelStatus() const { return m_labelStatus; }
    // 0 the subject, 1 scanning, 2 normal, -1 abnormal; other values keep the text.
    void setThemeStatus(int status);
    // 1 running ("中"), 2 finished ("完成"); other values keep the text.
    void setMainThemeStatus(int status);
    void setBigFont();

signals:
    void signal_firmwareCheckRepair(QString theme);

private:
    Ui_WidgetFirmwareCheckItem *ui;
    QString m_theme;
    bool isBigTheme = false;
    int m_labelStatus = 0;
};
