#pragma once
// The hidden script console: shows the update script's output while it is open, errors in
// red. It keeps no history and deletes itself when closed.
#include <QWidget>

namespace Ui {
class LuaDebugForm;
}

class LuaDebugForm : public QWidget {
    Q_OBJECT

public:
    explicit LuaDebugForm(QWidget *parent = nullptr);
    ~LuaDebugForm() override;

private slots:
    void slotClear();
    void slotLog(QString strLog, QtMsgType type);

private:
    Ui::LuaDebugForm *ui;
};
