/*
 * Appends each piece of script output that CLuaApi signals to a text view, coloured by its type.
 */
#include "LuaDebugForm.h"

#include "CLuaApi.h"
#include "ui_LuaDebugForm.h"

#include <QTextCursor>

LuaDebugForm::LuaDebugForm(QWidget *parent)
    : QWidget(parent), ui(new Ui::LuaDebugForm)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->btnClear, &QPushButton::clicked, this, &LuaDebugForm::slotClear);
    connect(CLuaApi::getInstance(), &CLuaApi::signalLuaLog, this, &LuaDebugForm::slotLog);
}

LuaDebugForm::~LuaDebugForm() { delete ui; }

void LuaDebugForm::slotClear() { ui->textBrowser->clear(); }

void LuaDebugForm::slotLog(QString strLog, QtMsgType type)
{
    QTextCharFormat format = ui->textBrowser->currentCharFormat();
    format.setForeground(QBrush(type == QtCriticalMsg ? Qt::red : Qt::black));
    ui->textBrowser->setCurrentCharFormat(format);
    // A click or selection can move the cursor, so it returns to the end before inserting. No line
    // break is added between pieces.
    ui->textBrowser->moveCursor(QTextCursor::End);
    ui->textBrowser->textCursor().insertText(strLog, format);
}
