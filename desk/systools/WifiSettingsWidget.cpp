/*
 * Builds a new access-point name from a prefix and a suffix and hands it over once it is valid.
 * Changes in either field pass through updateNewSsid() into lineNewSsid, the field that save()
 * checks and sends out with saveRequested; save() leaves the dialog open, so closing it is up to
 * the receiver. The prefix is kept in an INI file, which togglePrefixEditing() writes when editing
 * ends, either by its button or through save().
 */
#include "WifiSettingsWidget.h"
#include "ui_WifiSettingsWidget.h"

#include "DeskLog.h"
#include "Overlay.h"
#include "SystemToolUi.h"
#include "WidgetToast.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QSettings>

namespace {

const char kPrefixKey[] = "WifiSettings/prefix";

QString configFile() { return QCoreApplication::applicationDirPath() + QStringLiteral("/config/config.ini"); }

} // namespace

// The default applies when the key is missing; a prefix stored as empty text comes back empty.
QString WifiSettingsWidget::storedPrefix()
{
    QSettings ini(configFile(), QSettings::IniFormat);
    return ini.value(QLatin1String(kPrefixKey), QStringLiteral("Velmo")).toString();
}

WifiSettingsWidget::WifiSettingsWidget(const VelmoType::WifiConfig &config, QWidget *parent)
    : UIBaseWidget(parent)
    , m_currentSsid(config.ssid)
    , ui(new Ui_WifiSettingsWidget)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    // Closing destroys the dialog, so a prefix edit that was not stored is lost and the next
    // dialog reads the file again.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("WifiSettingsWidget { background-color: rgba(0, 0, 0, 100); }"));
    ui->lineCurrentSsid->setText(m_currentSsid);
    ui->linePrefix->setText(storedPrefix());
    ui->linePrefix->setEnabled(false);
    // Both fields take more than kMaxSsidLength, so that an overlong name can be typed and save()
    // can report it: 5 + 18 characters give 23/22.
    ui->linePrefix->setMaxLength(64);
    ui->lineCustom->setMaxLength(64);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnSave, &QPushButton::clicked, this, &WifiSettingsWidget::save);
    connect(ui->btnEditPrefix, &QPushButton::clicked, this, &WifiSettingsWidget::togglePrefixEditing);
    Overlay::setKeys(this, {ui->btnSave}, {ui->btnCancel}, ui->lineCustom);
    connect(ui->linePrefix, &QLineEdit::textChanged, this, &WifiSettingsWidget::updateNewSsid);
    connect(ui->lineCustom, &QLineEdit::textChanged, this, &WifiSettingsWidget::updateNewSsid);
    retranslate();
    ui->lineCurrentSsid->setText(m_currentSsid);
    updateNewSsid();
    ui->lineCustom->setFocus();
}

WifiSettingsWidget::~WifiSettingsWidget() { delete ui; }

void WifiSettingsWidget::updateNewSsid()
{
    const QString ssid = ui->linePrefix->text() + ui->lineCustom->text();
    ui->lineNewSsid->setText(ssid);
    ui->labelSsidCount->setText(QStringLiteral("%1/%2").arg(ssid.length()).arg(kMaxSsidLength));
}

void WifiSettingsWidget::togglePrefixEditing()
{
    // Leaving the editing state writes the prefix. A failed write is logged, and editing still
    // ends.
    if (m_prefixEditing) {
        QSettings ini(configFile(), QSettings::IniFormat);
        ini.setValue(QLatin1String(kPrefixKey), ui->linePrefix->text());
        ini.sync();
        if (ini.status() != QSettings::NoError)
            LOG_WARN() << "the Wi-Fi prefix could not be stored in " << configFile();
    }
    m_prefixEditing = !m_prefixEditing;
    ui->linePrefix->setEnabled(m_prefixEditing);
    ui->btnEditPrefix->setText(m_prefixEditing ? tr("保存") : tr("修改"));
    if (m_prefixEditing) {
        ui->linePrefix->setFocus();
        ui->linePrefix->selectAll();
    } else {
        ui->lineCustom->setFocus();
    }
}

void WifiSettingsWidget::save()
{
    const QString ssid = ui->lineNewSsid->text();
    // Length comes first, so a name that is too long and also has forbidden characters gets the
    // length message.
    if (ssid.length() > kMaxSsidLength) {
        showError(tr("字数超过限制，请检查"));
        return;
    }
    // The + also refuses an empty name, and the anchors make the whole name match.
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    if (!allowed.match(ssid).hasMatch()) {
        showError(tr("输入的SSID不合法，请检查"));
        return;
    }
    // Reached after both checks, so a refused name leaves the stored prefix alone.
    if (m_prefixEditing)
        togglePrefixEditing();
    emit saveRequested(ssid);
}

void WifiSettingsWidget::showError(const QString &text) { WidgetToast::warn(text, 2000); }

void WifiSettingsWidget::retranslate()
{
    ui->retranslateUi(this);
    ui->btnEditPrefix->setText(m_prefixEditing ? tr("保存") : tr("修改"));
    updateNewSsid();
}

bool WifiSettingsWidget::event(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        retranslate();
        ui->lineCurrentSsid->setText(m_currentSsid);
        return true;
    }
    return UIBaseWidget::event(e);
}
