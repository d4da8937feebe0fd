/*
 * Puts a message on an overlay card with an OK button and, for a restart notice, a Cancel button.
 * OK on a restart notice sets the global restart flag and has the main window quit; Cancel only
 * closes. Either way the notice deletes itself on closing, so callers create it with new and keep
 * no pointer.
 */
#include "FormRestartApp.h"

#include "Define.h"
#include "MainWidget2.h"
#include "Overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FormRestartApp::FormRestartApp(QWidget *parent, bool isRestart, const QString &text)
    : ConnectOverlay(parent), m_isRestart(isRestart)
{
    setObjectName(QStringLiteral("FormRestartApp"));
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget *box = card();
    box->setMinimumSize(464, 184);
    box->setStyleSheet(QStringLiteral("#widget{background-color: #FAFDFF; border-radius: 6px;}"));
    m_label = new QLabel(text, box);
    m_label->setObjectName(QStringLiteral("labelText"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("background: transparent; font-size: 16px; color: #2D3440;"));
    m_btnCancel = new QPushButton(tr("取消"), box);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnOk = new QPushButton(tr("确定"), box);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnCancel->setStyleSheet(QStringLiteral("QPushButton{background:#FAFDFF;border:1px solid #DFE3E5;border-radius:4px;"
                                              "font-size:14px;color:#2D3440;}"));
    m_btnOk->setStyleSheet(QStringLiteral("QPushButton{background:#0047BB;border:none;border-radius:4px;font-size:14px;"
                                          "color:#FAFDFF;}"));
    for (QPushButton *b : {m_btnCancel, m_btnOk})
        b->setMinimumSize(140, 44);
    // A plain notice has nothing to turn down. The layout gives a hidden button no space, so OK
    // then has the row to itself.
    m_btnCancel->setVisible(isRestart);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(56, 24, 56, 32);
    column->addWidget(m_label, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOk);
    column->addLayout(buttons);
    connect(m_btnOk, &QPushButton::clicked, this, &FormRestartApp::slotClickOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // A restart ends the program: Enter keeps it.
    Overlay::setKeys(this, {m_btnCancel, m_btnOk}, {m_btnCancel, m_btnOk});
}

void FormRestartApp::slotClickOk()
{
    if (m_isRestart) {
        // Set before the window is asked to quit, so the flag already holds when the event loop
        // has ended. Without a main window only the flag is set and the program runs on.
        g_bReStartApp = true;
        if (MainWidget2 *window = PublicgGetMainWindow())
            window->slot_closeWindow();
    }
    // Still reached after the quit request, which only tells the event loop to end. Deletion on
    // close is deferred, so the object stays valid until this method has returned.
    close();
}
