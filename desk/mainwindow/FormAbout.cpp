/*
 * Shows version data and the environment on a page, and fills a separate card with details about
 * the application. Every refresh goes through initUI(), which reads the values again, so the page
 * can be built once and shown many times. An environment switch writes the configuration,
 * refreshes the page and then offers a restart; the way into debug first passes through the main
 * window's challenge lock. The environment read at construction is kept apart from the configured
 * one, because the two differ between a switch and the restart. The card builds its text once,
 * when it is created, and deletes itself on closing.
 */
#include "FormAbout.h"
#include "ui_FormAbout.h"
#include "ui_FormAboutDialog.h"

#include "CommonData.h"
#include "Define.h"
#include "DeskLog.h"
#include "FormRestartApp.h"
#include "MainWidget2.h"
#include "MainWindowSettings.h"
#include "MessageWidget.h"
#include "Overlay.h"
#include "UpdateConfigObject.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QUrl>

namespace {

// The path is relative, so it depends on the program's working directory. The fallback is used
// only when the key is absent; a key that is present but empty comes back empty, which is why
// toolVersion() tests for that itself.
QString configText(const char *key, const QString &fallback = QString())
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    return ini.value(QLatin1String(key), fallback).toString();
}

// The tool's version as configured, else the program's own.
QString toolVersion()
{
    // Trimming makes a value of blanks count as not configured, so the application version is
    // shown instead of an empty field.
    const QString configured = configText("Version/softVersion").trimmed();
    return configured.isEmpty() ? QCoreApplication::applicationVersion() : configured;
}

} // namespace

// The environment is captured once here, whereas initUI() asks isDebugEnv() anew each time. After
// a switch the page can so name the new environment and still read the configuration of the
// running one.
FormAbout::FormAbout(QWidget *parent)
    : UIBaseWidget(parent), ui(new Ui_FormAbout), m_debugEnvInEffect(EnvDebugConfig::isDebugEnv())
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    initUI();
    connect(ui->btnGoBack, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->btnLogExport, &QPushButton::clicked, this, &FormAbout::slotClickLogExport);
    connect(ui->btnLicense, &QPushButton::clicked, this, &FormAbout::slotClickLicense);
    connect(ui->btnAbout, &QPushButton::clicked, this, &FormAbout::slotAboutClicked);
    connect(ui->btnSwitchEnvironment, &QPushButton::clicked, this, &FormAbout::slotSwitchEnvironment);
}

FormAbout::~FormAbout() { delete ui; }

// QWidget::show() is not virtual, so a call through a QWidget pointer would skip the refresh; call
// this on a FormAbout.
void FormAbout::show()
{
    raise();
    initUI();
    UIBaseWidget::show();
}

void FormAbout::initUI()
{
    // A version not known shows as the version table shows one: "-".
    const auto shown = [](const QString &version) { return version.isEmpty() ? QStringLiteral("-") : version; };
    ui->labelAppVersion->setText(shown(toolVersion()));
    ui->labelToolVersion->setText(shown(CommonData::getStructProtocolVersion().toolVersion));
    ui->labelManualVersion->setText(shown(configText("Version/manualVersion").trimmed()));
    UpdateConfigObject config;
    // Uses the captured environment, not the configured one, so a switch that awaits its restart
    // does not change the configuration version shown.
    config.fromJsonFile(getUpdateConfigJsonFile(m_debugEnvInEffect));
    // A version number of 0 counts as not known and shows "-"; 12 shows as "V12".
    ui->labelCfgVersion->setText(config.updatefirmware.version != 0 ? QString::asprintf("V%d", config.updatefirmware.version)
                                                                  : shown(QString()));
    // The label names the configured environment and the button names the opposite one, the target
    // of the next click.
    const bool debug = EnvDebugConfig::isDebugEnv();
    ui->labelEnvironment->setText(debug ? tr("运行环境：调试") : tr("运行环境：发布"));
    ui->btnSwitchEnvironment->setText(debug ? tr("切换到发布环境") : tr("切换到调试环境"));
}

void FormAbout::slotSwitchEnvironment()
{
    if (EnvDebugConfig::isDebugEnv()) {
        switchEnvironment(false);
        return;
    }
    MainWidget2 *main = PublicgGetMainWindow();
    if (!main) {
        LOG_WARN() << "no main window: the environment stays";
        return;
    }
    // The switch is handed over as a callback, so nothing is written until the main window runs
    // it.
    main->runBehindChallengeLock([this] { switchEnvironment(true); });
}

void FormAbout::switchEnvironment(bool toDebug)
{
    QWidget *host = PublicgGetMainWindow();
    if (!host)
        host = window();
    const bool written = toDebug ? EnvDebugConfig::change2Debug() : EnvDebugConfig::change2Release();
    // Runs whether or not the write succeeded: the page then shows what isDebugEnv() reports, not
    // what was asked for.
    initUI();
    if (!written) {
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("config/config.ini"));
        LOG_WARN() << "the environment could not be written to " << file;
        auto *box = new MessageWidget(host);
        box->setMessage(QStringLiteral("warn"), tr("运行环境切换失败：无法写入%1").arg(QDir::toNativeSeparators(file)));
        box->show();
        return;
    }
    LOG_INFO() << "environment switched to " << (toDebug ? "debug" : "release") << ", restart offered";
    auto *notice = new FormRestartApp(host, true, tr("运行环境已切换，重启维护工具后生效。\n是否立即重启？"));
    notice->setGeometry(0, 0, host->width(), host->height());
    notice->raise();
    notice->show();
}

bool FormAbout::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi() puts the form's own texts back, so initUI() has to follow it to restore
        // the versions and the environment.
        ui->retranslateUi(this);
        initUI();
        return true;
    }
    return QWidget::event(event);
}

void FormAbout::slotClickLogExport() { emit emitLogExport(); }

QUrl FormAbout::privacyPolicyUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(MainWindowSettings::privacyPolicyHost());
    url.setPath(QStringLiteral("/privacy-policy"));
    return url;
}

void FormAbout::slotClickLicense() { QDesktopServices::openUrl(privacyPolicyUrl()); }

void FormAbout::slotAboutClicked()
{
    // The card is parented to the main window because this page starts below the title bar and a
    // child of it could not cover that.
    QWidget *window = PublicgGetMainWindow();
    if (!window)
        window = this->window();
    auto *card = new FormAboutDialog(window);
    card->setGeometry(0, 0, window->width(), window->height());
    card->raise();
    card->show();
}

FormAboutDialog::FormAboutDialog(QWidget *parent)
    : UIBaseWidget(parent), ui(new Ui_FormAboutDialog)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnClose}, {ui->btnClose});

    // The name goes into a rich text label, so it is escaped below; a name containing "<" would
    // otherwise be read as markup.
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = tr("VelmoApp");
    ui->labelTitle->setTextFormat(Qt::RichText);
    ui->labelTitle->setText(QStringLiteral("<span style='font-size:18pt; font-weight:600;'>%1</span>").arg(name.toHtmlEscaped()));
    ui->labelContent->setTextFormat(Qt::RichText);
    ui->labelContent->setText(contentText());
    ui->labelContent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                              | Qt::LinksAccessibleByKeyboard);
    ui->labelContent->setOpenExternalLinks(true);
}

FormAboutDialog::~FormAboutDialog() { delete ui; }

QString FormAboutDialog::contentText()
{
    // The company name itself is the translation key. Without an entry for it, tr() gives the name
    // back unchanged.
    const QString company = tr(MainWindowSettings::company().toUtf8().constData());
    QUrl qtSource;
    qtSource.setScheme(QStringLiteral("https"));
    qtSource.setHost(MainWindowSettings::qtDownloadHost());
    qtSource.setPath(QStringLiteral("/download"));
    const QString qtSourceText = qtSource.toString();
    const QString website = MainWindowSettings::website();
    const QString repository = MainWindowSettings::sourceRepository();
    QString text;
    text += QStringLiteral("<div style='line-height:1.4; font-family:\"Microsoft YaHei\", \"Segoe UI\", sans-serif;'>");
    // Passing both values to one arg() call replaces them in a single pass, so a "%1" inside a
    // value is not taken for a marker. In the link lines below, both occurrences of %2 receive the
    // same address.
    text += QStringLiteral("<b>%1:</b> %2<br>").arg(tr("Version"), toolVersion().toHtmlEscaped());
    text += QStringLiteral("<b>%1:</b> %2<br>").arg(tr("Company"), company.toHtmlEscaped());
    text += QStringLiteral("<b>%1:</b> <a href='%2'>%2</a><br>").arg(tr("Website"), website.toHtmlEscaped());
    text += QStringLiteral("<b>%1:</b> <br>").arg(tr("Based on Qt Framework"));
    text += QStringLiteral("&bull;<b> %1:</b> %2<br>").arg(tr("License"), QStringLiteral("LGPL v3"));
    text += QStringLiteral("&bull;<b> %1:</b> <a href='%2'>%2</a><br>").arg(tr("Source Code"), qtSourceText.toHtmlEscaped());
    text += QStringLiteral("<b>%1:</b> <a href='%2'>%2</a><br>").arg(tr("Open source"), repository.toHtmlEscaped());
    // Chained arg() calls fill the lowest marker first, so the template needs the year at the
    // lower number and the company at the next one. The company is escaped because it lands in
    // HTML.
    text += MainWindowSettings::copyrightTemplate().arg(QDate::currentDate().year()).arg(company.toHtmlEscaped());
    text += QStringLiteral("</div>");
    return text;
}
