/*
 * Presents a changed host key and blocks the caller in a nested event loop until there is an
 * answer. The caller fills in the details with setKeys() and then calls ask(), once per dialog,
 * because ask() schedules the deletion. Both buttons and the window's closing report through the
 * same signal, and a flag makes sure that a dialog sends one answer only. Whatever is not an
 * explicit acceptance counts as a refusal.
 */
#include "HostKeyDialog.h"

#include "Overlay.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

HostKeyDialog::HostKeyDialog(QWidget *parent) : ConnectOverlay(parent)
{
    setObjectName(QStringLiteral("HostKeyDialog"));
    QWidget *box = card();
    // With the width fixed, the word-wrapped labels grow in height for long texts instead of
    // widening the card.
    box->setFixedWidth(640);
    box->setStyleSheet(QStringLiteral("#widget{background-color: #FAFDFF; border-radius: 8px;}"
                                      "QLabel{background: transparent;}"));
    m_title = new QLabel(tr("控制器的主机密钥已改变"), box);
    m_title->setObjectName(QStringLiteral("labelTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; color: #CE4949;"));
    m_details = new QLabel(box);
    m_details->setObjectName(QStringLiteral("labelDetails"));
    m_details->setWordWrap(true);
    m_details->setTextFormat(Qt::RichText);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setStyleSheet(QStringLiteral("font-size: 14px; color: #2D3440;"));
    m_btnRefuse = new QPushButton(tr("拒绝"), box);
    m_btnRefuse->setObjectName(QStringLiteral("btnRefuse"));
    m_btnAccept = new QPushButton(tr("接受新密钥并连接"), box);
    m_btnAccept->setObjectName(QStringLiteral("btnAccept"));
    for (QPushButton *b : {m_btnRefuse, m_btnAccept}) {
        b->setMinimumSize(160, 44);
        b->setCursor(Qt::PointingHandCursor);
    }
    m_btnRefuse->setStyleSheet(QStringLiteral("QPushButton{background:#0047BB;border:none;border-radius:4px;"
                                              "font-size:14px;color:#FAFDFF;padding:0 16px;}"));
    m_btnAccept->setStyleSheet(QStringLiteral("QPushButton{background:#FAFDFF;border:1px solid #DFE3E5;"
                                              "border-radius:4px;font-size:14px;color:#CE4949;padding:0 16px;}"));
    m_btnRefuse->setDefault(true);
    // Enter and Escape refuse, as the closing does.
    Overlay::setKeys(this, {m_btnRefuse}, {m_btnRefuse});

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(40, 28, 40, 32);
    column->setSpacing(20);
    column->addWidget(m_title);
    column->addWidget(m_details);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    buttons->addStretch();
    buttons->addWidget(m_btnRefuse);
    buttons->addWidget(m_btnAccept);
    buttons->addStretch();
    column->addLayout(buttons);

    connect(m_btnRefuse, &QPushButton::clicked, this, [this] {
        // Set before close(), as closeEvent() would otherwise send a refusal of its own. On
        // accepting, answered(true) stores true in ask(), and a second answered(false) would
        // overwrite it.
        m_answered = true;
        emit answered(false);
        close();
    });
    connect(m_btnAccept, &QPushButton::clicked, this, [this] {
        m_answered = true;
        emit answered(true);
        close();
    });
}

// Builds the whole details text as HTML, so each caption and value is escaped before it is
// inserted. An empty serial number shows as "-".
void HostKeyDialog::setKeys(const QString &serial, const QString &address, const QString &recorded,
                            const QString &seen)
{
    const auto row = [](const QString &caption, const QString &value) {
        return QStringLiteral("<p style='margin:6px 0'><b>%1</b><br><span style='font-family:monospace'>%2</span></p>")
            .arg(caption.toHtmlEscaped(), value.toHtmlEscaped());
    };
    m_details->setText(tr("该控制器出示的主机密钥与上次记录的不同。若控制器未曾更换，可能有人冒充控制器，请拒绝连接。")
                           .toHtmlEscaped()
                       + row(tr("控制柜序列号："), serial.isEmpty() ? QStringLiteral("-") : serial)
                       + row(tr("IP地址："), address) + row(tr("记录的密钥指纹 (SHA-256)："), recorded)
                       + row(tr("新的密钥指纹 (SHA-256)："), seen));
}

bool HostKeyDialog::ask()
{
    bool accepted = false;
    QEventLoop loop;
    // Connected directly, so the answer is stored while the signal is still being sent, before the
    // queued quit below can end the loop.
    connect(this, &HostKeyDialog::answered, &loop, [&](bool yes) { accepted = yes; });
    // If the dialog is destroyed while waiting, for instance along with its parent, the loop still
    // ends and the result stays false.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Queued because quitting a loop that is not yet running has no effect: an answer given before
    // exec() starts would otherwise leave it waiting forever.
    connect(this, &HostKeyDialog::answered, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QPointer<HostKeyDialog> self(this);
    raise();
    show();
    loop.exec();
    // The dialog may have been destroyed during the loop, so members are touched only if the
    // guarded pointer still holds; the result is a local variable.
    if (self)
        deleteLater();
    return accepted;
}

void HostKeyDialog::closeEvent(QCloseEvent *event)
{
    // Reached with no answer when the dialog is closed by something other than its two buttons;
    // this counts as a refusal.
    if (!m_answered) {
        m_answered = true;
        emit answered(false);
    }
    ConnectOverlay::closeEvent(event);
    // Takes the dialog off the screen even if the base class does not accept the close event.
    hide();
}
