/*
 * Builds modal-style overlays in which a dimmed background holds one centred card, and each prompt
 * fills that card with its own labels and buttons. The base constructor makes the card first, so a
 * derived constructor can fetch it with card() and lay out its children on it. The alarm notice
 * ends at its close button and deletes itself. The disable prompt takes no action of its own: it
 * turns button clicks into signals, and the owner decides when it is hidden after the disable
 * button. Its texts are set in one method that runs at construction and again at a language
 * change.
 */
#include "ConnectPrompts.h"

#include "Overlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kLightButton[] = "QPushButton{background:#FAFDFF;border:1px solid #DFE3E5;border-radius:4px;"
                            "font-size:14px;color:#2D3440;}";
const char kBlueButton[] = "QPushButton{background:#0047BB;border:none;border-radius:4px;font-size:14px;"
                           "color:#FAFDFF;}";

} // namespace

ConnectOverlay::ConnectOverlay(QWidget *parent) : UIBaseWidget(parent), m_card(new QWidget(this))
{
    // None of these hints contains Qt::Window, so they do not by themselves turn an overlay that
    // has a parent into a separate window.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    // A declaration without a selector also reaches the child widgets. Cards therefore set their
    // own background, and labels ask for a transparent one; without that they would take on the
    // dimming colour too.
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    // The derived prompts style the card through the selector #widget, so this name and their
    // style sheets have to change together.
    m_card->setObjectName(QStringLiteral("widget"));
    auto *grid = new QGridLayout(this);
    // The alignment keeps the card at its own size in the middle; without it the grid would
    // stretch the card over the whole overlay.
    grid->addWidget(m_card, 0, 0, Qt::AlignCenter);
}

ControllerWarn::ControllerWarn(QWidget *parent) : ConnectOverlay(parent)
{
    setObjectName(QStringLiteral("ControllerWarn"));
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget *box = card();
    box->setMinimumSize(500, 160);
    box->setStyleSheet(QStringLiteral("#widget{background-color: rgb(250, 253, 255); border-radius: 4px;}"
                                      "QLabel{background: transparent; font-size: 14px; color: rgb(25, 25, 25);}"));
    auto *close = new QPushButton(box);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFixedSize(30, 30);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-color: transparent;"
        "background-image: url(:/image/images2/icon_single_upgrade_close.png);"
        "background-position: center; background-repeat: no-repeat;}"));
    auto *icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("labelIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/image/images2/icon_warning.png")));
    m_labelMessage = new QLabel(tr("当前控制器有报警信息"), box);
    m_labelMessage->setObjectName(QStringLiteral("labelMessage"));
    m_labelMessage2 = new QLabel(tr("建议使用Quenlo Pro清除报警后再进行升级等操作"), box);
    m_labelMessage2->setObjectName(QStringLiteral("labelMessage_2"));
    m_labelMessage2->setWordWrap(true);

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 8, 8, 24);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(close);
    column->addLayout(top);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_labelMessage);
    texts->addWidget(m_labelMessage2);
    row->addLayout(texts, 1);
    column->addLayout(row);
    column->addStretch();
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {close}, {close});
}

IsDisableControlWidget::IsDisableControlWidget(QWidget *parent) : ConnectOverlay(parent)
{
    setObjectName(QStringLiteral("IsDisableControl"));
    QWidget *box = card();
    box->setMinimumSize(464, 184);
    box->setStyleSheet(QStringLiteral("#widget{background-color: #FFFFFF; border-radius: 6px;}"));
    m_label = new QLabel(box);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("background: transparent; font-size: 14px; color: #0047BB;"));
    m_btnDisconnect = new QPushButton(box);
    m_btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
    m_btnDisableControlMode = new QPushButton(box);
    m_btnDisableControlMode->setObjectName(QStringLiteral("btnDisableControlMode"));
    for (QPushButton *b : {m_btnDisconnect, m_btnDisableControlMode}) {
        b->setMinimumSize(140, 44);
        b->setCursor(Qt::PointingHandCursor);
    }
    m_btnDisconnect->setStyleSheet(QString::fromLatin1(kLightButton));
    m_btnDisableControlMode->setStyleSheet(QString::fromLatin1(kBlueButton));

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(56, 0, 56, 32);
    column->addWidget(m_label, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(24);
    buttons->addWidget(m_btnDisconnect);
    buttons->addWidget(m_btnDisableControlMode);
    column->addLayout(buttons);
    // Needs the label and both buttons to exist already, since they were created without any text.
    retranslate();

    // The disabled state is the safe one; Escape turns the prompt down by disconnecting.
    Overlay::setKeys(this, {m_btnDisableControlMode}, {m_btnDisconnect});
    // The click is only passed on and the prompt stays up, because the request to the controller
    // may fail. MainWidget2::initUpgradeWidget() hides it once the request has succeeded.
    connect(m_btnDisableControlMode, &QPushButton::clicked, this, &IsDisableControlWidget::signalDiableControlMode);
    connect(m_btnDisconnect, &QPushButton::clicked, this, [this] {
        emit signalDisconnect();
        hide();
    });
}

void IsDisableControlWidget::retranslate()
{
    setWindowTitle(QStringLiteral("Form"));
    // The prompt's texts keep the context of its form.
    m_label->setText(QCoreApplication::translate("IsDisableControl", "为确保人身安全，请保证机器为下使能状态"));
    m_btnDisconnect->setText(QCoreApplication::translate("IsDisableControl", "断开连接"));
    m_btnDisableControlMode->setText(QCoreApplication::translate("IsDisableControl", "下使能"));
}

// Handles a language change completely here, without the base class, so the event is not forwarded
// to the children. A new child with translated text has to be refreshed from retranslate().
bool IsDisableControlWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        return true;
    }
    return ConnectOverlay::event(event);
}
