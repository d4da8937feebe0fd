#pragma once
// The outcome of a serial-number write: a success face with "好的" or a failure face with "重试".
#include "SystemToolUi.h"

class Ui_SNWriteStatusWidget;

class SNWriteStatusWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    explicit SNWriteStatusWidget(QWidget *parent);
    ~SNWriteStatusWidget() override;

    void setWriteStatus(bool ok);
    // An empty text puts the default ("写入失败！" / "写入成功！").
    void setWriteFailedMsg(QString text);
    void setWriteOkMsg(QString text);
    // True when left with "好的", false after "重试".
    bool isClose() const { return m_isClose; }

    void exec() override;

private:
    Ui_SNWriteStatusWidget *ui;
    bool m_isClose = false;
    bool m_bSuccess = false;
};
