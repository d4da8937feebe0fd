#pragma once
// The notice that a stage of the one-key upgrade is done and the cabinet must be powered off
// and restarted before the upgrade goes on: a panel over the lower part of the one-key window;
// its OK closes the notice and the window under it. Made anew for each showing.
#include <QWidget>

class Ui_PowerOffRestartDialog;

class PowerOffRestartDialog : public QWidget {
    Q_OBJECT

public:
    explicit PowerOffRestartDialog(QWidget *parent);
    ~PowerOffRestartDialog() override;

    // 480 x 300 over the lower part of anchor (mapped into the parent), raised and shown; does
    // nothing without an anchor or a parent.
    void showOverLowerPart(QWidget *anchorWidget);

public slots:
    void onBtnOKClicked();

private:
    Ui_PowerOffRestartDialog *ui;
};
