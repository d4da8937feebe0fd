// The controller facts of the upgrade page: clearing the version labels, showing rows by
// model, versions in fixed-width labels, and the page locks by connection state.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"

#include <QRegularExpression>
#include <QStyle>

// Keeps the upgrade page in step with the connected controller: version labels are blanked, the
// rows that suit the model are shown, and pages and buttons are locked or released. textClear
// drops the chosen package together with the labels, so later readers of m_upgradeVersion find it
// empty. showFirmwareAdvanceUI prefers the row table that CLuaApi returns and falls back on
// cabinetTypeInfoShow, which judges by the cabinet's name. The lock set in setStackedWidgetDisable
// is kept in m_bIsStackedWidgetDisable, which slot_onPanelBoxChanged reads on a later click.
void MainWidget2::textClear()
{
    ui->btnUpgrade->hide();
    ui->btnSingleFunc->setEnabled(false);
    // The signal is emitted by hand, so connected slots run as on a user's click, and sender()
    // inside them is this button.
    emit ui->btnFirmwareUpgrade->clicked(true);
    m_upgradeVersion = QString();
    m_upgradeParentVersion = QString();
    // An empty text with no package also disables the download button and hides the version text,
    // so nothing can be fetched until a package is chosen again.
    changeMenuButtonText(QString(), false);
    // Hiding the overwrite button does more than tidy the page: slot_onPanelBoxChanged takes a
    // hidden button to mean that the servo page may not be opened.
    showUpgradeServoParamAllWriteUI(false);
    showServoParamLabel(false);
    const QList<QLabel *> labels = {
        ui->labelCurrentMainControlVersion, ui->labelCurrentSafeIOVersion,  ui->labelCurrentIOFirmwareVersion,
        ui->labelUpgradeIOFirmwareVersion,  ui->labelCurrentFeedbackVersion, ui->labelCurrentUnIOVersion,
        ui->labelCurrentJ1Version,          ui->labelCurrentJ2Version,       ui->labelCurrentJ3Version,
        ui->labelCurrentJ4Version,          ui->labelCurrentJ5Version,       ui->labelCurrentJ6Version,
        ui->labelCurrentJ7Version,          ui->labelCurrentTerminalVersion, ui->labelCurrentBoostVersion,
        ui->labelUpgradeMainControlVersion, ui->labelUpgradeSafeIOVersion,   ui->labelUpgradeFeedbackVersion,
        ui->labelUpgradeUnIOVersion,        ui->labelUpgradeJ1Version,       ui->labelUpgradeJ2Version,
        ui->labelUpgradeJ3Version,          ui->labelUpgradeJ4Version,       ui->labelUpgradeJ5Version,
        ui->labelUpgradeJ6Version,          ui->labelUpgradeJ7Version,       ui->labelUpgradeTerminalVersion,
        ui->labelUpgradeBoostVersion};
    for (QLabel *label : labels)
        label->setText(QStringLiteral("-"));
}

// The two flags work apart from each other: isDisabled locks the menu, backup, recovery, tool and
// servo pages, while is02ServerStarted alone decides about the single-component button and page.
// With (true, true) the pages are locked and single-component upgrade is still open.
void MainWidget2::setStackedWidgetDisable(bool isDisabled, bool is02ServerStarted)
{
    // The upgrade page is enabled whatever the flags say; on it only the parts set below are
    // locked.
    ui->pageUpgrade->setEnabled(true);
    // The cast gives the braced list one element type, without which the range-for cannot deduce
    // it.
    for (QWidget *w : {static_cast<QWidget *>(ui->btnMenu), ui->pageFileBackup, ui->pageFileRecovery, ui->pageSystemTool,
                       ui->pageServoParams})
        w->setDisabled(isDisabled);
    m_bIsStackedWidgetDisable = isDisabled;
    ui->btnSingleFunc->setDisabled(!is02ServerStarted);
    ui->pageUpgradeSingleHalmTarn16->setDisabled(!is02ServerStarted);
}

// The full text goes into the tooltip and a shortened one into the label. The cut is made for the
// label's width at the time of the call, so a label that is resized later needs another call with
// the full text.
void MainWidget2::setLabelToolTip(QLabel *label, QString text)
{
    label->setText(text);
    label->setToolTipDuration(1000);
    // The tooltip is read back from the label, so this must come before the elided text replaces
    // the full one.
    label->setToolTip(label->text());
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void MainWidget2::showCurrentAndUpgradeFirmware(QLabel *labelTheme, QLabel *labelCurrent, QLabel *labelUpgrade, bool isShow)
{
    labelTheme->setVisible(isShow);
    labelCurrent->setVisible(isShow);
    labelUpgrade->setVisible(isShow);
}

// Decides by cabinet name when no row table is available. A TarnBOX cabinet shows the IO firmware
// row and hides safe IO, feedback and UnIO; an OrvikJet6 cabinet shows UnIO alone of these four; a
// name that matches neither keeps the defaults, which show all but IO firmware. The boost row is
// hidden in each case.
void MainWidget2::cabinetTypeInfoShow()
{
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    showCurrentAndUpgradeFirmware(ui->labelCurrentBoostTheme, ui->labelCurrentBoostVersion, ui->labelUpgradeBoostVersion, false);
    bool safeIO = true, feedback = true, unIO = true, cabinetIO = false;
    if (cabinet.contains(g_strPropertiesCabinetTypeTarnBOX)) {
        cabinetIO = true;
        safeIO = feedback = unIO = false;
    } else if (cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6)) {
        unIO = true;
        safeIO = feedback = cabinetIO = false;
    }
    showCurrentAndUpgradeFirmware(ui->labelCurrentIOFirmwareTheme, ui->labelCurrentIOFirmwareVersion,
                                  ui->labelUpgradeIOFirmwareVersion, cabinetIO);
    showCurrentAndUpgradeFirmware(ui->labelCurrentSafeIOTheme, ui->labelCurrentSafeIOVersion, ui->labelUpgradeSafeIOVersion,
                                  safeIO);
    showCurrentAndUpgradeFirmware(ui->labelCurrentFeedbackTheme, ui->labelCurrentFeedbackVersion,
                                  ui->labelUpgradeFeedbackVersion, feedback);
    showCurrentAndUpgradeFirmware(ui->labelCurrentUnIOTheme, ui->labelCurrentUnIOVersion, ui->labelUpgradeUnIOVersion, unIO);
}

void MainWidget2::showFirmwareAdvanceUI()
{
    // No answer and an empty table are treated alike: both leave the choice to the cabinet name,
    // and the groups below are not touched.
    const COptional<QHash<QString, bool>> answer = CLuaApi::getInstance()->getShowFirmAdvanceUI();
    if (!answer || answer.value().isEmpty()) {
        cabinetTypeInfoShow();
        widgetSingleFunc();
        return;
    }
    const QHash<QString, bool> &rows = answer.value();

    QList<QWidget *> servo = {ui->labelServoTheme};
    const QList<QLabel *> jointLabels[] = {
        {ui->labelJ1Theme, ui->labelCurrentJ1Version, ui->labelUpgradeJ1Version},
        {ui->labelJ2Theme, ui->labelCurrentJ2Version, ui->labelUpgradeJ2Version},
        {ui->labelJ3Theme, ui->labelCurrentJ3Version, ui->labelUpgradeJ3Version},
        {ui->labelJ4Theme, ui->labelCurrentJ4Version, ui->labelUpgradeJ4Version},
        {ui->labelJ5Theme, ui->labelCurrentJ5Version, ui->labelUpgradeJ5Version},
        {ui->labelJ6Theme, ui->labelCurrentJ6Version, ui->labelUpgradeJ6Version},
    };
    for (const QList<QLabel *> &row : jointLabels)
        for (QLabel *label : row)
            servo.append(label);
    // The J7 widgets join the servo group only on seven axes. Otherwise they are hidden here,
    // because the group loop below would no longer reach them.
    if (CommonData::getAxisCount() == 7) {
        servo << ui->labelJ7Theme << ui->labelCurrentJ7Version << ui->labelUpgradeJ7Version;
    } else {
        ui->labelJ7Theme->hide();
        ui->labelCurrentJ7Version->hide();
        ui->labelUpgradeJ7Version->hide();
    }
    ui->btnServoAll6J->setChecked(false);
    servo << ui->btnServoAll6J << ui->textSingleServoJAll << ui->btnSingleServoUpgradeAllFW << ui->textSingleAllXML
          << ui->btnSingleServoUpgradeAllXML << ui->lineSingleServoJ1;

    // The strings are the keys looked up in the answer, so they must match its spelling exactly. A
    // new component needs an entry here with its widgets from both the version table and the
    // single-component page.
    const QList<QPair<QString, QList<QWidget *>>> groups = {
        {QStringLiteral("control"),
         {ui->labelCurrentMainControlTheme, ui->labelCurrentMainControlVersion, ui->labelUpgradeMainControlVersion,
          ui->labelSingleMain, ui->textSingleMainControl, ui->btnSingleMainControl, ui->lineSingleMainControl}},
        {QStringLiteral("tarnboxio"),
         {ui->labelCurrentIOFirmwareTheme, ui->labelCurrentIOFirmwareVersion, ui->labelUpgradeIOFirmwareVersion,
          ui->labelSingleIOFW, ui->textSingleTarnBOX, ui->btnSingleIOFW, ui->textSingleTarnBOXXML, ui->btnSingleIOFWXML,
          ui->lineSingleIOFW}},
        {QStringLiteral("safeio"),
         {ui->labelCurrentSafeIOTheme, ui->labelCurrentSafeIOVersion, ui->labelUpgradeSafeIOVersion, ui->labelSingleSafeIO,
          ui->textSingleSafeIO, ui->btnSingleSafeIO, ui->textSingleSafeIOXML, ui->btnSingleSafeIOXML, ui->lineSingleSafeIO}},
        {QStringLiteral("feedback"),
         {ui->labelCurrentFeedbackTheme, ui->labelCurrentFeedbackVersion, ui->labelUpgradeFeedbackVersion,
          ui->labelSingleFeedback, ui->textSingleFeedback, ui->btnSingleFeedback, ui->lineSingleFeedback}},
        {QStringLiteral("boost"), {ui->labelCurrentBoostTheme, ui->labelCurrentBoostVersion, ui->labelUpgradeBoostVersion}},
        {QStringLiteral("unio"),
         {ui->labelCurrentUnIOTheme, ui->labelCurrentUnIOVersion, ui->labelUpgradeUnIOVersion, ui->labelSingleUniIO,
          ui->textSingleUniIO, ui->btnSingleUniIO, ui->textSingleUniIOXML, ui->btnSingleUniIOXML, ui->lineSingleUniIO}},
        {QStringLiteral("terminal"),
         {ui->labelTerminalTheme, ui->labelCurrentTerminalVersion, ui->labelUpgradeTerminalVersion, ui->labelSingleTerminal,
          ui->textSingleTerminal, ui->btnSingleTerminal, ui->textSingleTerminalXML, ui->btnSingleTerminalXML,
          ui->lineSingleTerminal}},
        {QStringLiteral("servo"), servo},
    };
    for (const auto &group : groups) {
        // A key that the answer lacks counts as false, so its group is hidden rather than left as
        // it was.
        const bool show = rows.value(group.first, false);
        for (QWidget *w : group.second)
            w->setVisible(show);
    }
}

void MainWidget2::disableWidgetWhenConnected()
{
    const QString name = CommonData::getControllerType().name;
    // Unpolish before the change and polish after it make the style work out the buttons' look
    // afresh for their new state.
    ui->btnSystemDNSRepair->style()->unpolish(ui->btnSystemDNSRepair);
    ui->btnDNSDetect->style()->unpolish(ui->btnDNSDetect);
    // The pattern must cover the whole name: Halm16V matches, while Halm16 and Halm16V2 do not.
    // The other two tests accept their text anywhere in the name.
    static const QRegularExpression halmV(QStringLiteral("\\AHalm\\d+V\\z"));
    const bool disable = halmV.match(name).hasMatch() || name.contains(QStringLiteral("Jet6"))
        || name.contains(QStringLiteral("Sela 2"));
    ui->btnSystemDNSRepair->setDisabled(disable);
    ui->btnDNSDetect->setDisabled(disable);
    ui->btnDNSDetect->style()->polish(ui->btnDNSDetect);
    ui->btnSystemDNSRepair->style()->polish(ui->btnSystemDNSRepair);
}
