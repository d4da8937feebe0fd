#pragma once
// The notice that offers to restart PraxaDesk (after a switch of the environment): OK on a
// restart notice asks for a restart and closes the main window; the restart itself happens
// once the event loop has ended (the start-up starts a new copy of the program).
#include "ConnectPrompts.h"

class QLabel;
class QPushButton;

class FormRestartApp : public ConnectOverlay {
    Q_OBJECT

public:
    // isRestart: OK restarts the program; otherwise the notice only informs.
    FormRestartApp(QWidget *parent, bool isRestart, const QString &text);

public slots:
    void slotClickOk();

private:
    bool m_isRestart;
    QLabel *m_label;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
};
