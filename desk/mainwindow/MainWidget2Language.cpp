// Language of the user interface: the stored choice, the language button, the fonts, and the
// window's answer to a language change (re-texting the form and restoring what depends on
// the current state).
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "FormAbout.h"
#include "FormMenuButton.h"
#include "FormServoParamButton.h"
#include "ProgressDialog.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

const char kConfigIni[] = "config/config.ini";
const char kLanguageKey[] = "language/style";

} // namespace

// The stored index wins. Without one the system locale decides, where Chinese gives 0 and another
// language gives 1. Index 0 means Chinese and a checked button, the same coding
// slot_btnLanguageChange() writes back. A stored value that is not a number reads as 0.
void MainWidget2::initLanguage()
{
    QSettings ini(QString::fromLatin1(kConfigIni), QSettings::IniFormat);
    int languageIndex = 0;
    if (!ini.contains(QLatin1String(kLanguageKey)))
        languageIndex = QLocale().language() == QLocale::Chinese ? 0 : 1;
    else
        languageIndex = ini.value(QLatin1String(kLanguageKey)).toInt();
    LOG_DEBUG() << "languageIndex  " << languageIndex;
    if (languageIndex != 0) {
        g_isEnglish = false;
        ui->btnLanguage->setChecked(false);
        // setChecked() does not emit clicked(), so the signal is emitted by hand with the new
        // state, as if the user had pressed the button.
        emit ui->btnLanguage->clicked(false);
    } else {
        g_isEnglish = true;
        ui->btnLanguage->setChecked(true);
        emit ui->btnLanguage->clicked(true);
    }
    LangeuageFontChange(g_isEnglish);
}

// Stores the choice, changes the fonts and then exchanges the translators. Installing a translator
// makes Qt send LanguageChange, which event() below answers by re-texting the window.
void MainWidget2::slot_btnLanguageChange(bool isZh)
{
    LOG_DEBUG() << "isZh : " << (isZh ? "true" : "false");
    {
        // The inner scope destroys the QSettings object at once, and its destructor writes the new
        // value out before the fonts and translators are touched.
        QSettings ini(QString::fromLatin1(kConfigIni), QSettings::IniFormat);
        ini.setValue(QLatin1String(kLanguageKey), isZh ? 0 : 1);
    }
    LangeuageFontChange(!isZh);
    g_isEnglish = !isZh;
    // Qt's own dialogs and buttons speak the language too; its English is built in.
    QCoreApplication::removeTranslator(m_qtTrans);
    if (isZh) {
        const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (m_qtTrans->load(QStringLiteral("qtbase_zh_CN"), qtDir))
            QCoreApplication::installTranslator(m_qtTrans);
        else
            LOG_WARN() << "Qt's own Chinese texts (qtbase_zh_CN.qm) are missing in " << qtDir;
    }
    const QString catalogue = QCoreApplication::applicationDirPath() + (isZh ? QStringLiteral("/tr_zh.qm")
                                                                             : QStringLiteral("/tr_en.qm"));
    // load() discards what m_Trans held before, even when it fails. Without the catalogue the
    // method stops here, and tr() has no texts from m_Trans to use.
    if (!m_Trans->load(catalogue)) {
        LOG_DEBUG() << (isZh ? "  zh  tr_zh.qm load  fail ...." : "  english tr_en.qm  load fail ....");
        return;
    }
    // Qt searches the most recently installed translator first, so the program's own catalogue is
    // asked before Qt's texts installed above.
    QCoreApplication::installTranslator(m_Trans);
}

// Changes the family alone and keeps each font's size and weight. The application font serves
// widgets created later; the loop reaches the existing ones, since a widget with its own font
// would not follow the application font.
void MainWidget2::LangeuageFontChange(bool isEnglish)
{
    const QString family = isEnglish ? QStringLiteral("Arial") : QStringLiteral("Microsoft YaHei UI");
    QFont appFont = QApplication::font();
    appFont.setFamily(family);
    QApplication::setFont(appFont);
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        QFont font = w->font();
        font.setFamily(family);
        w->setFont(font);
    }
}

// On a language change, retranslateUi() puts the form's designer texts back over whatever was set
// at run time. The method therefore saves what it can read only from the labels, re-texts the
// form, and then restores or rebuilds each state-dependent text. A new label whose text is set at
// run time needs the same treatment, or it falls back to its form text here.
bool MainWidget2::event(QEvent *event)
{
    if (event->type() != QEvent::LanguageChange)
        return QWidget::event(event);

    // A checked button means Chinese. The flag is set first because texts further down, such as
    // the random code line, are chosen by it.
    g_isEnglish = !ui->btnLanguage->isChecked();
    // The check results are kept nowhere else in this method, so the old label texts are read back
    // below to tell which result to show in the new language.
    const QString dnsStatus = ui->labelDNSStatus->text();
    const QString macStatus = ui->labelMACStatus->text();
    // The controller's MAC address read by the MAC check (the form's text is a placeholder).
    const QString macName = ui->labelMACName->text();
    const QString serviceVersion = ui->labelPraxaServerVersion->text();
    // While connecting, the installed-version labels show what this connect has read so far (or
    // "-"); the form's texts would wipe them, and the connect does not set them a second time.
    QList<QPair<QLabel *, QString>> readSoFar;
    // isConnected is 1 while connecting, 2 when connected and -1 after a search reset. A property
    // not yet set reads as 0.
    if (ui->btnConnect->property("isConnected").toInt() == 1) {
        for (QLabel *label :
             {ui->labelCurrentMainControlVersion, ui->textSingleMainControl, ui->labelCurrentSafeIOVersion,
              ui->textSingleSafeIO, ui->labelCurrentIOFirmwareVersion, ui->labelCurrentUnIOVersion, ui->textSingleUniIO,
              ui->textSingleTarnBOX, ui->labelCurrentFeedbackVersion, ui->textSingleFeedback, ui->labelCurrentJ1Version,
              ui->textSingleServoJ1, ui->textSingleServoJAll, ui->labelCurrentJ2Version, ui->textSingleServoJ2,
              ui->labelCurrentJ3Version, ui->textSingleServoJ3, ui->labelCurrentJ4Version, ui->textSingleServoJ4,
              ui->labelCurrentJ5Version, ui->textSingleServoJ5, ui->labelCurrentJ6Version, ui->textSingleServoJ6,
              ui->labelCurrentJ7Version, ui->textSingleServoJ7, ui->labelCurrentTerminalVersion, ui->textSingleTerminal,
              ui->labelCurrentBoostVersion})
            readSoFar.append({label, label->text()});
    }

    ui->retranslateUi(this);
    for (const auto &kept : qAsConst(readSoFar))
        kept.first->setText(kept.second);
    ui->labelMACName->setText(macName);

    for (QPair<QLabel *, QString> status : {qMakePair(ui->labelDNSStatus, dnsStatus), qMakePair(ui->labelMACStatus, macStatus)}) {
        // The old text may be in either language, so both words are tried. The abnormal case must
        // come first: "abnormal" contains "normal", and the reverse order would turn a failed
        // check into a good one. A text with neither word keeps the form's text.
        if (status.second.contains(QStringLiteral("异常")) || status.second.contains(QStringLiteral("abnormal")))
            status.first->setText(tr("异常"));
        else if (status.second.contains(QStringLiteral("正常")) || status.second.contains(QStringLiteral("normal")))
            status.first->setText(tr("正常"));
    }
    const QString box = ui->boxDevice->currentText();
    if (box.contains(QStringLiteral("搜索设备中")) || box.contains(QStringLiteral("searching")))
        ui->boxDevice->setCurrentText(tr("搜索设备中..."));
    // Other states need no text here, because retranslateUi() has already given the button the
    // form's text.
    const int state = ui->btnConnect->property("isConnected").toInt();
    if (state == 1)
        ui->btnConnect->setText(tr("连接中"));
    else if (state == 2)
        ui->btnConnect->setText(tr("断开连接"));
    ui->labelPraxaServerVersion->setText(serviceVersion);
    // The same choice as in slot_isOnline(), repeated because the form knows a single text for
    // this button.
    ui->btnUpgrade->setText(isOnline ? tr("下载并升级") : tr("升级"));
    ui->labelRandomNum->setText(g_isEnglish ? tr("Random code: %1").arg(m_currentPasswordRandom)
                                            : tr("随机码:  %1").arg(m_currentPasswordRandom));
    if (CommonData::getStrPropertiesCabinetType().name == g_strPropertiesCabinetTypeTarn262)
        ui->labelCurrentSafeIOTheme->setText(tr("安全IO板A"));

    // Once connected, the versions come from CommonData instead of saved label texts. States 1 and
    // 2 exclude each other, so these values do not compete with readSoFar.
    if (state == 2) {
        if (!m_upgradeVersion.isEmpty())
            readUpgradeVersion(m_upgradeParentVersion, m_upgradeVersion);
        const VelmoType::SettingsVersion v = CommonData::getCurrentSettingsVersion();
        // An empty control version leaves the form's text in both labels, unlike the rows below,
        // which are written even when empty.
        if (!v.control.isEmpty()) {
            for (QLabel *label : {ui->labelCurrentMainControlVersion, ui->textSingleMainControl}) {
                // Lets the tool tip appear even while the window is inactive.
                label->setAttribute(Qt::WA_AlwaysShowToolTips);
                setLabelToolTip(label, v.control);
            }
        }
        // One version feeds several labels: the servo 1 version also fills the label for all
        // servos, and the IO version fills four. A label added here also belongs in the readSoFar
        // list above, or a language change during a connect wipes it.
        const QList<QPair<QString, QList<QLabel *>>> rows = {
            {v.safeio, {ui->labelCurrentSafeIOVersion, ui->textSingleSafeIO}},
            {v.unio, {ui->labelCurrentIOFirmwareVersion, ui->labelCurrentUnIOVersion, ui->textSingleUniIO, ui->textSingleTarnBOX}},
            {v.feedback, {ui->labelCurrentFeedbackVersion, ui->textSingleFeedback}},
            {v.servo1, {ui->labelCurrentJ1Version, ui->textSingleServoJ1, ui->textSingleServoJAll}},
            {v.servo2, {ui->labelCurrentJ2Version, ui->textSingleServoJ2}},
            {v.servo3, {ui->labelCurrentJ3Version, ui->textSingleServoJ3}},
            {v.servo4, {ui->labelCurrentJ4Version, ui->textSingleServoJ4}},
            {v.servo5, {ui->labelCurrentJ5Version, ui->textSingleServoJ5}},
            {v.servo6, {ui->labelCurrentJ6Version, ui->textSingleServoJ6}},
            {v.servo7, {ui->labelCurrentJ7Version, ui->textSingleServoJ7}},
            {v.terminal, {ui->labelCurrentTerminalVersion, ui->textSingleTerminal}},
            {v.boost, {ui->labelCurrentBoostVersion}},
        };
        for (const auto &row : rows)
            for (QLabel *label : row.second)
                label->setText(row.first);
    }

    // The J7 entry is matched to the axis count. Both branches check whether it is already there,
    // so repeated language changes neither add it twice nor remove a wrong row: with six axes and
    // no J7, findText() gives -1 and nothing happens.
    const QString j7 = QStringLiteral("J7");
    const int j7Index = ui->comboServo->findText(j7, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const bool sevenAxes = CommonData::getAxisCount() == 7;
    if (sevenAxes && j7Index < 0)
        ui->comboServo->addItem(j7);
    else if (!sevenAxes && j7Index >= 0)
        ui->comboServo->removeItem(j7Index);
    ui->labelJ7Theme->setVisible(sevenAxes);
    ui->labelCurrentJ7Version->setVisible(sevenAxes);
    ui->labelUpgradeJ7Version->setVisible(sevenAxes);
    ui->btnConnect->repaint();

    // This branch returns without QWidget::event(), which would otherwise pass the change on to
    // the children, so the receivers are served by hand. They come last, when the flag and this
    // window's texts are up to date. Pointers that are null are skipped.
    const QList<QObject *> owned = {ui->btnUpgradeWidgetServoParamAllWrite, ui->btnMenu,        m_upgrade2Widget,
                                    m_diyProgressDialog,                    m_pSNAlarmBubbleTipWidget,
                                    m_widgetSingleUpgrading,                m_pFormAbout,       m_isDisableControlWidget,
                                    m_isControlLogBusyWidget,               m_widgetSystemToolTip, m_widgetSingleUpgrade,
                                    m_widgetSingleUpgradeMainControl,       ui->tableServoParamView};
    for (QObject *receiver : owned)
        if (receiver)
            QCoreApplication::sendEvent(receiver, event);
    return true;
}
