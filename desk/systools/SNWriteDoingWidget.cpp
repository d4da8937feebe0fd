/*
 * Shows a loading animation while two serial numbers go to the controller, then tries to clear the
 * mismatch alarm and ends the step. The constructor queues the work on a timer, so both numbers
 * must be set before it fires. The requests run one after another in writeAndCheck(), and a failed
 * write does not stop the later ones. The outcome stays in the members: a success flag and a
 * failure value for each write, and one flag for the alarm.
 */
#include "SNWriteDoingWidget.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "SerialNumberRules.h"
#include "VelmoProtocol.h"

#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QTimer>

namespace {

const int kSnAlarm = 0x1010;

} // namespace

SNWriteDoingWidget::SNWriteDoingWidget(QWidget *parent, VelmoProtocol *protocol)
    : SystemToolStepDialog(parent)
    , m_protocol(protocol)
{
    auto *grid = new QGridLayout(this);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("widgetCard"));
    card->setFixedSize(100, 100);
    card->setStyleSheet(QStringLiteral("background-color: rgb(250, 253, 255);border-radius: 4px;"));
    grid->addWidget(card, 0, 0, Qt::AlignCenter);
    auto *inner = new QGridLayout(card);
    ui.labelDoing = new QLabel(card);
    ui.labelDoing->setObjectName(QStringLiteral("labelDoing"));
    ui.labelDoing->setFixedSize(80, 80);
    ui.labelDoing->setScaledContents(true);
    ui.labelDoing->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *movie = new QMovie(QStringLiteral(":/image/images/loading.gif"), QByteArray(), this);
    ui.labelDoing->setMovie(movie);
    movie->start();
    inner->addWidget(ui.labelDoing, 0, 0, Qt::AlignCenter);

    // The delay lets the event loop show the dialog before the requests start. With this as
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(500, this, &SNWriteDoingWidget::writeAndCheck);
}

SNWriteDoingWidget::~SNWriteDoingWidget() = default;

void SNWriteDoingWidget::exec()
{
    // Run by an event loop before exec: nothing left to wait for.
    if (!m_done)
        SystemToolStepDialog::exec();
}

void SNWriteDoingWidget::writeAndCheck()
{
    // One copy of the address keeps every request on the same controller, even if the global
    // changes meanwhile.
    const QString ip = g_strCurrentIP;
    RobotArmSnData arm;
    arm.RobotArmSNCode = m_robotArmSN;
    m_isRobotArmWriteSuccess = m_protocol->postSettingsProductInfoRobotArmSn(ip, arm, 10000, &m_robotArmWriteFailure);
    ControllerSnData cabinet;
    cabinet.ControllCabinetSNCode = m_controllCabinetSN;
    m_isConrtolWriteSuccess = m_protocol->postSettingsProductInfoControllerSn(ip, cabinet, 5000, &m_controlWriteFailure);
    LOG_DEBUG() << "serial numbers written: arm " << m_isRobotArmWriteSuccess << ", cabinet " << m_isConrtolWriteSuccess;

    // Stays true for a type that isOrvikJet6() accepts, where no clear is sent.
    m_isAlarmClearSuccess = true;
    if (!SerialNumberRules::isOrvikJet6(CommonData::getControllerType().name)) {
        // Only a controller that took the clear and then lists no 0x1010 has let go of the alarm.
        m_isAlarmClearSuccess = false;
        if (m_protocol->postInterfaceClearAlarms(ip, 5000)) {
            PublicSleep(kAlarmSettleMs);
            const VelmoType::ProtocolExchangeResult state = m_protocol->getProtocolExchange(ip);
            // A reply with all four fields empty counts as no answer; otherwise its empty alarm
            // list would pass for a cleared alarm.
            const bool answered = !state.alarms.isEmpty() || !state.controlMode.isEmpty() || !state.prjState.isEmpty()
                                  || !state.powerState.isEmpty();
            // alarms is a list of lists and only its first entry is searched; the isEmpty() test
            // keeps first() off an empty list.
            const bool alarmed = !state.alarms.isEmpty() && state.alarms.first().contains(kSnAlarm);
            if (answered && !alarmed) {
                const VelmoType::SettingsProductInfoHardwareInfo info = m_protocol->getSettingsProductInfoHardwareInfo(ip);
                // A reply without any serial number does not overwrite the stored hardware info,
                // yet the alarm still counts as cleared.
                if (!info.RobotArmSNCode.isEmpty() || !info.ControllCabinetSNCode.isEmpty() || !info.RealArmSNCode.isEmpty())
                    CommonData::setSettingsProductInfoHardwareInfo(info);
                m_isAlarmClearSuccess = true;
            }
        } else {
            LOG_WARN() << "the controller did not clear its alarms";
        }
    }
    // Set before finish(), so that an exec() called later returns at once.
    m_done = true;
    finish();
}
