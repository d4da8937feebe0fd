/*
 * Shows a one-key upgrade as rows, a progress ring, an overall line and the buttons that fit the
 * moment. initStatus prepares a run; each polled list then enters through setUpgradeStatus, and
 * applyStatusList walks the boards, with componentStep and the row setters passing their states to
 * applyRow. Failure counters decide whether a negative state is tolerated, retried or final, and
 * m_runningRows and m_captionRow remember which rows are at work and which one the overall line
 * speaks of. The outcome leaves by signal_upgrade2WidgetFinishUpgrade: -1 failed, 0 finished, 1
 * retry wanted, 2 confirmed with OK.
 */
#include "Upgrade2Widget.h"
#include "ui_Upgrade2Widget.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskLog.h"
#include "OneKeyIndex.h"
#include "OneKeyRules.h"
#include "Overlay.h"
#include "PowerOffRestartDialog.h"
#include "RoundProgressBar.h"

#include <QCloseEvent>
#include <QPointer>
#include <QElapsedTimer>
#include <QLayout>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>
#include <map>

using namespace OneKeyIndex;

namespace {

// Wait after a finished IO board, in milliseconds. It is one value for the whole program, so
// setSettleWaitMs changes it for every window of this class.
int g_settleWaitMs = 10000;

const QColor kBlue(0, 71, 187);
const QColor kRed(206, 73, 73);
const QColor kGreen(62, 183, 42);
// These texts are only marked for translation here; tr() looks them up at the moment of showing,
// so they follow the current language.
const char kSmallText[] = QT_TRANSLATE_NOOP("Upgrade2Widget", "完成进度");
const char kFirmwareFailed[] = QT_TRANSLATE_NOOP("Upgrade2Widget", "升级固件失败！");
const char kXmlFailed[] = QT_TRANSLATE_NOOP("Upgrade2Widget", "升级XML失败！");

// The ring's texts are of one size on every cabinet.
QFont ringFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"), 23, 50);
    return font;
}

bool cabinetContains(const char *name)
{
    // Matches a part of the name, so "Tarn26" covers every cabinet whose name contains it, unlike
    // the exact comparisons made with cabinetName().
    return CommonData::getStrPropertiesCabinetType().name.contains(QLatin1String(name));
}

QString cabinetName() { return CommonData::getStrPropertiesCabinetType().name; }

} // namespace

bool isShowBoostBoard()
{
    // The boost row needs a script answer that sets "boost" to true; without an answer, or without
    // that key, it stays hidden.
    const COptional<QHash<QString, bool>> advance = CLuaApi::getInstance()->getShowFirmAdvanceUI();
    return advance && advance.value().value(QStringLiteral("boost"), false);
}

// One row of the window: its labels, its texts and how its failure branch behaves.
struct Upgrade2Widget::Row {
    // The kind decides the overall line, the buttons offered on failure and the ring steps in
    // applyRow. The setters fill this struct by position, so a change in the order of the fields
    // has to be made in each of them as well.
    enum Kind { Component, MainControl, Download, Disk };
    QLabel *icon;
    QLabel *label;
    Kind kind;
    const char *title;
    const char *running;
    const char *done;
    const char *failed;
    const char *xmlFailed;  // nullptr: -2 is no failure of its own
    const char *hint;       // nullptr: none
    bool onlyMinusOne;      // the failure branch is taken for -1 only
};

Upgrade2Widget::Upgrade2Widget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_Upgrade2Widget)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Upgrade2Widget"));
    setAttribute(Qt::WA_QuitOnClose, false);
    Overlay::applyOverlayLook(this);
    // Made once by the main window: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The form's minimum height is the base for all later sizes: setCardHeight adds its extra to
    // this value and not to the current height.
    m_cardMinHeight = ui->widgetBox->minimumHeight();
    ui->widgetBox->setFixedSize(ui->widgetBox->minimumWidth(), m_cardMinHeight);

    m_isUprgadeSuccess = false;
    // The casts give all entries one type, without which the braced list of different label and
    // button pointers would not compile.
    for (QWidget *w : {static_cast<QWidget *>(ui->labelUpdateDiskStatus), static_cast<QWidget *>(ui->btnOK),
                       static_cast<QWidget *>(ui->btnRestart), static_cast<QWidget *>(ui->btnDownClose),
                       static_cast<QWidget *>(ui->btnInterrupt), static_cast<QWidget *>(ui->btnExportLog),
                       static_cast<QWidget *>(ui->labelWarningStatus), static_cast<QWidget *>(ui->labelWarningIcon)})
        w->hide();
    ui->labelMainControl->show();
    ui->labelMainControlIcon->show();

    m_roundProgressBar = new RoundProgressBar(ui->roundProgressBarWidget);
    m_roundProgressBar->setObjectName(QStringLiteral("roundProgressBar"));
    m_roundProgressBar->setFixedSize(150, 150);
    m_roundProgressBar->setValue(0);
    m_roundProgressBar->setOutterBarWidth(5);
    m_roundProgressBar->setInnerBarWidth(5);
    m_roundProgressBar->setOutterColor(QColor(220, 220, 220));
    m_roundProgressBar->setDefaultTextColor(kBlue);
    m_roundProgressBar->setInnerColor(kBlue, kBlue);
    m_roundProgressBar->setDiyFontAndSmallText(ringFont(), tr(kSmallText));
    m_roundProgressBar->setControlFlags(-1);

    m_labelPauseIcon = new QLabel(ui->roundProgressBarWidget);
    m_labelPauseIcon->setObjectName(QStringLiteral("labelPauseIcon"));
    m_labelPauseIcon->setAlignment(Qt::AlignCenter);
    m_labelPauseIcon->setFixedSize(36, 36);
    m_labelPauseIcon->setScaledContents(true);
    m_labelPauseIcon->setPixmap(QPixmap(QStringLiteral(":/image/images/pause.png")));
    // The 36 pixel icon at x = 56 reaches to 92, so its middle, 74, sits almost on the centre line
    // of the 150 pixel ring. It lies above the ring's middle, which leaves the small text below it
    // free.
    m_labelPauseIcon->move(56, 40);
    m_labelPauseIcon->hide();

    // hide() does not pass through closeEvent, so the rows keep their state while the receiver
    // handles the interruption.
    connect(ui->btnInterrupt, &QPushButton::clicked, this, [this] {
        hide();
        emit signal_interruptUpgradeUpgrade2Widget(true);
    });
    connect(ui->btnRestart, &QPushButton::clicked, this, &Upgrade2Widget::restartByUser);
    connect(ui->btnDownClose, &QPushButton::clicked, this, &QWidget::close);
    // The signal goes out before close(), because closeEvent puts the rows, the ring and the texts
    // back to their idle state.
    connect(ui->btnOK, &QPushButton::clicked, this, [this] {
        emit signal_upgrade2WidgetFinishUpgrade(2);
        close();
    });
    connect(ui->btnExportLog, &QPushButton::clicked, this, &Upgrade2Widget::onExportLog);
    // Only an end's OK or close answers a key; never the stop, the retry or the export.
    Overlay::setKeys(this, {ui->btnOK, ui->btnDownClose}, {ui->btnOK, ui->btnDownClose});
}

Upgrade2Widget::~Upgrade2Widget() { delete ui; }

void Upgrade2Widget::setSettleWaitMs(int ms) { g_settleWaitMs = ms; }
int Upgrade2Widget::settleWaitMs() { return g_settleWaitMs; }

int Upgrade2Widget::getIdxFWUniIO() const { return kFWUniIO; }
int Upgrade2Widget::getIdxFWMainCtrl() const { return kFWMainCtrl; }
int Upgrade2Widget::getIdxFWFeedback() const { return kFWFeedback; }
int Upgrade2Widget::getIdxFWSafeIOB() const { return kFWSafeIOB; }
int Upgrade2Widget::getIdxFWSafeIO() const { return kFWSafeIO; }
int Upgrade2Widget::getIdxFWJ1() const { return kFWJ1; }
int Upgrade2Widget::getIdxFWJ2() const { return kFWJ1 + 1; }
int Upgrade2Widget::getIdxFWJ3() const { return kFWJ1 + 2; }
int Upgrade2Widget::getIdxFWJ4() const { return kFWJ1 + 3; }
int Upgrade2Widget::getIdxFWJ5() const { return kFWJ1 + 4; }
int Upgrade2Widget::getIdxFWJ6() const { return kFWJ6; }
// -1 stands for a joint the robot does not have, so a caller has to check it before using it as an
// index into the status list.
int Upgrade2Widget::getIdxFWJ7() const { return CommonData::getAxisCount() == 7 ? kFWJ7 : -1; }
int Upgrade2Widget::getIdxFWTerminal() const { return kFWTerminal; }
int Upgrade2Widget::getIdxXMLUniIO() const { return kXMLUniIO; }
int Upgrade2Widget::getIdxXMLSafeIO() const { return kXMLSafeIO; }
int Upgrade2Widget::getIdxXMLJ1() const { return kXMLJ1; }
int Upgrade2Widget::getIdxXMLJ2() const { return kXMLJ1 + 1; }
int Upgrade2Widget::getIdxXMLJ3() const { return kXMLJ1 + 2; }
int Upgrade2Widget::getIdxXMLJ4() const { return kXMLJ1 + 3; }
int Upgrade2Widget::getIdxXMLJ5() const { return kXMLJ1 + 4; }
int Upgrade2Widget::getIdxXMLJ6() const { return kXMLJ1 + 5; }
int Upgrade2Widget::getIdxXMLJ7() const { return CommonData::getAxisCount() == 7 ? kXMLJ7 : -1; }
int Upgrade2Widget::getIdxXMLTerminal() const { return kXMLTerminal; }

// ---------------------------------------------------------------- reset and rows
void Upgrade2Widget::initStatus()
{
    using Pair = QPair<QLabel *, QLabel *>;
    // The key "unio" stands for two rows, the IO board and the universal IO board, because one
    // status index serves both. They are placed together, and setCabinetType settles which of them
    // is seen.
    const std::map<QString, QList<Pair>> byKey = {
        {QStringLiteral("unio"), {{ui->labelIOFirmwareIcon, ui->labelIOFirmware}, {ui->labelUnIOIcon, ui->labelUnIO}}},
        {QStringLiteral("control"), {{ui->labelMainControlIcon, ui->labelMainControl}}},
        {QStringLiteral("feedback"), {{ui->labelFeedbackIcon, ui->labelFeedback}}},
        {QStringLiteral("safeio"), {{ui->labelSafeIOIcon, ui->labelSafeIO}}},
        {QStringLiteral("servo"), {{ui->labelServoIcon, ui->labelServo}}},
        {QStringLiteral("terminal"), {{ui->labelTerminalIcon, ui->labelTerminal}}},
    };
    const Pair boost{ui->labelBoostIcon, ui->labelBoost};
    QList<Pair> order{{ui->labelDownloadFirmwareIcon, ui->labelDownloadFirmware}, {ui->labelDiskCheckIcon, ui->labelDiskCheck}};
    const COptional<QHash<QString, int>> sequence = CLuaApi::getInstance()->getUpdateSequerence();
    if (sequence) {
        // A hash has no order of its own, so the script's numbers are sorted first: {servo: 2,
        // terminal: 1} puts the terminal row above the servo row. The download and disk rows stay
        // on top in either case.
        QList<QPair<int, QString>> keys;
        for (auto it = sequence.value().cbegin(); it != sequence.value().cend(); ++it)
            keys << qMakePair(it.value(), it.key());
        std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &key : keys)
            order += byKey.at(key.second);
    } else {
        for (const char *key : {"terminal", "servo", "safeio", "feedback", "control", "unio"})
            order += byKey.at(QLatin1String(key));
    }
    if (isShowBoostBoard())
        order << boost;
    // Rows left out of the order follow it, so that no two rows share a cell.
    const QList<Pair> all{{ui->labelDownloadFirmwareIcon, ui->labelDownloadFirmware},
                          {ui->labelDiskCheckIcon, ui->labelDiskCheck},
                          {ui->labelTerminalIcon, ui->labelTerminal},
                          {ui->labelServoIcon, ui->labelServo},
                          {ui->labelSafeIOIcon, ui->labelSafeIO},
                          {ui->labelFeedbackIcon, ui->labelFeedback},
                          {ui->labelMainControlIcon, ui->labelMainControl},
                          {ui->labelIOFirmwareIcon, ui->labelIOFirmware},
                          {ui->labelUnIOIcon, ui->labelUnIO},
                          boost};
    for (const Pair &p : all)
        if (!order.contains(p))
            order << p;
    // All labels leave the grid before any is added again, so that a row's new cell is not still
    // held by the row that was there in the last run.
    for (const Pair &p : all) {
        ui->gridLayout->removeWidget(p.first);
        ui->gridLayout->removeWidget(p.second);
    }
    for (int r = 0; r < order.size(); ++r) {
        ui->gridLayout->addWidget(order.at(r).first, r, 0);
        ui->gridLayout->addWidget(order.at(r).second, r, 1);
    }

    // Each counted index starts with a full allowance of tolerated failures. An index without an
    // entry in this map would go straight to the shared retries in isCanSingleUpgradeIdx.
    for (int i = 0; i < kCountedIndices; ++i)
        m_checkUpdateFailTimes[i] = 0;
    m_retryUpdateTimes = 0;
    m_errorCode = 0;
    allRowsTo(0);
    setRoundBarStatus(0);
    m_roundProgressBar->setValue(0);
    // A provisional range, used while the package is downloaded and the disk is checked;
    // applyStatusList replaces it by the length of the list plus 2.
    m_roundProgressBar->setRange(0, 14);
    m_isUprgadeSuccess = false;
    m_watching = false;
    m_runGoesOn = true;
    for (QWidget *w : {static_cast<QWidget *>(ui->labelUpdateDiskStatus), static_cast<QWidget *>(ui->btnOK),
                       static_cast<QWidget *>(ui->btnRestart), static_cast<QWidget *>(ui->btnDownClose),
                       static_cast<QWidget *>(ui->btnInterrupt), static_cast<QWidget *>(ui->btnExportLog),
                       static_cast<QWidget *>(ui->labelWarningStatus)})
        w->hide();
    ui->labelWarningStatus->clear();
    ui->labelWarningIcon->hide();
    // Cleared after allRowsTo(0) on purpose: when the row named by m_captionRow goes back to 0,
    // applyRow writes the running text into this line.
    ui->labelAllUpgradeStatus->clear();
    m_captionRow = nullptr;
    ui->labelUpdateDiskStatus->setProperty("state", QVariant());
    updateStyleSheet(ui->labelUpdateDiskStatus);
    setCabinetType();
}

void Upgrade2Widget::allRowsTo(int status)
{
    // Going through the setters does more than reset texts and icons: with status 0 applyRow also
    // takes each row out of m_runningRows and hides the retry and stop buttons.
    setDiskCheckStatus(status, QString());
    setDownloadFirmwareStatus(status, QString());
    setFeedbackStatus(status, QString());
    setIOFirmwareStatus(status, QString());
    setMainControlStatus(status, QString());
    setSafeIOStatus(status, QString());
    setServoStatus(status, QString());
    setTerminalStatus(status, QString());
    setBoostStatus(status, QString());
    setUnIOStatus(status, QString());
}

void Upgrade2Widget::setCabinetType()
{
    // Here the two IO rows have separate keys, "tarnboxio" and "unio", while initStatus places
    // both under "unio". A script answer for visibility must therefore name them one by one.
    const QList<QPair<QString, QList<QLabel *>>> rows = {
        {QStringLiteral("terminal"), {ui->labelTerminalIcon, ui->labelTerminal}},
        {QStringLiteral("servo"), {ui->labelServoIcon, ui->labelServo}},
        {QStringLiteral("safeio"), {ui->labelSafeIOIcon, ui->labelSafeIO}},
        {QStringLiteral("feedback"), {ui->labelFeedbackIcon, ui->labelFeedback}},
        {QStringLiteral("control"), {ui->labelMainControlIcon, ui->labelMainControl}},
        {QStringLiteral("tarnboxio"), {ui->labelIOFirmwareIcon, ui->labelIOFirmware}},
        {QStringLiteral("unio"), {ui->labelUnIOIcon, ui->labelUnIO}},
    };
    const auto show = [&rows](const QString &key, bool visible) {
        for (const auto &row : rows)
            if (row.first == key)
                for (QLabel *l : row.second)
                    l->setVisible(visible);
    };
    const COptional<QHash<QString, bool>> shown = CLuaApi::getInstance()->getShowUpdateProcessUI();
    if (shown) {
        // Everything is hidden first, so a row the script does not mention stays hidden instead of
        // keeping its visibility from an earlier run.
        for (const auto &row : rows)
            show(row.first, false);
        for (auto it = shown.value().cbegin(); it != shown.value().cend(); ++it)
            show(it.key(), it.value());
    } else {
        // Without a script answer the cabinet's exact name decides between two sets: the big
        // cabinets show safety IO, universal IO and feedback, the others the single IO board row.
        // The terminal, servo and main control rows are not touched here.
        const QString cabinet = cabinetName();
        const bool big = cabinet == g_strPropertiesCabinetTypeTarn162 || cabinet == g_strPropertiesCabinetTypeTarn262
                         || cabinet == g_strPropertiesCabinetTypeTarn263;
        show(QStringLiteral("tarnboxio"), !big);
        for (const char *key : {"safeio", "unio", "feedback"})
            show(QLatin1String(key), big);
    }
    m_roundProgressBar->setDiyFontAndSmallText(ringFont(), tr(kSmallText));
    const bool boost = isShowBoostBoard();
    ui->labelBoost->setVisible(boost);
    ui->labelBoostIcon->setVisible(boost);
    for (QLabel *l : {ui->labelDownloadFirmware, ui->labelDownloadFirmwareIcon, ui->labelDiskCheck, ui->labelDiskCheckIcon})
        l->show();
}

// A code other than 0 makes setLabelWarningText show the alarm table's entry in place of the text
// it is given. It therefore has to be set before the failing status is applied, and it holds until
// initStatus or another call changes it.
void Upgrade2Widget::setErrorCode(int code) { m_errorCode = code; }

// Offers retry and stop for a run of this desk but close for a watched one; the log export is
// offered in both cases.
void Upgrade2Widget::showFailureButtons()
{
    // A watched run is not this desk's to start again or to stop.
    ui->btnRestart->setVisible(!m_watching);
    ui->btnInterrupt->setVisible(!m_watching);
    if (m_watching)
        ui->btnDownClose->show();
    ui->btnExportLog->show();
}

// The one place where a status becomes text, icon, buttons and ring. A failure names itself in the
// row and the overall line, sends the other running rows back to idle and turns the ring red; 0, 1
// and 2 show the title, the running and the done text. The status is returned unchanged, so a
// caller recognises a failure by a value below 0.
int Upgrade2Widget::applyRow(const Row &row, int status, const QString &text)
{
    // Kept for the log at the end: the polls apply the same status again and again, and only a
    // changed text is written.
    const QString before = row.label->text();
    const bool failure = row.onlyMinusOne ? status == -1 : status < 0;
    const bool component = row.kind == Row::Component;
    // The label and title are stored so that stopRunningRows can restore the idle text. A failed
    // row has to leave the map here, because stopRunningRows runs further down and would overwrite
    // its failure text with the title.
    if (status == 1)
        m_runningRows.insert(row.icon, qMakePair(row.label, row.title));
    else if (failure || status == 0 || status == 2)
        m_runningRows.remove(row.icon);
    if (failure) {
        row.label->setText(tr(row.failed));
        switch (row.kind) {
        case Row::Component:
            if (row.hint)
                setLabelWarningText(tr(row.hint));
            ui->labelAllUpgradeStatus->setText(tr(kFirmwareFailed));
            // -2 reports the XML image instead of the firmware. The firmware texts were set just
            // above and are replaced only if the row has an XML text, so a row without one keeps
            // them.
            if (status == -2 && row.xmlFailed) {
                row.label->setText(tr(row.xmlFailed));
                ui->labelAllUpgradeStatus->setText(tr(kXmlFailed));
            }
            showFailureButtons();
            break;
        case Row::MainControl:
            ui->labelAllUpgradeStatus->setText(tr(row.failed));
            setLabelWarningText(tr(row.hint));
            showFailureButtons();
            break;
        // A failed download or disk check offers close and log export, but no retry or stop
        // button.
        case Row::Download:
        case Row::Disk:
            ui->labelAllUpgradeStatus->setText(tr(row.failed));
            if (row.hint)
                setLabelWarningText(tr(row.hint));
            ui->btnDownClose->show();
            ui->btnExportLog->show();
            break;
        }
        stopRunningRows();
        setRoundBarStatus(-1);
        m_captionRow = row.icon;
        LOG_WARN() << "one-key upgrade failed: " << row.label->text();
    } else if (status == 0 || status == 1 || status == 2) {
        const char *rowText = status == 0 ? row.title : status == 1 ? row.running : row.done;
        row.label->setText(tr(rowText));
        // All component rows share one general running line, while the main control, download and
        // disk rows repeat their own text.
        if (status == 1) {
            ui->labelAllUpgradeStatus->setText(component ? tr("固件升级中...") : tr(rowText));
        } else if (status == 2) {
            if (component)
                ui->labelAllUpgradeStatus->setText(tr("升级固件成功！"));
            else if (row.kind == Row::MainControl)
                ui->labelAllUpgradeStatus->setText(QLatin1Char(' ') + tr(rowText));
            else
                ui->labelAllUpgradeStatus->setText(tr(rowText));
            // Download and disk check are the ring's first two steps, 1 and 2. applyStatusList
            // goes on from there with the number of finished entries plus 2.
            if (row.kind == Row::Download)
                m_roundProgressBar->setValue(1);
            else if (row.kind == Row::Disk)
                m_roundProgressBar->setValue(2);
        }
        if (status != 0) {
            m_captionRow = row.icon;
        } else if (m_captionRow == row.icon) {
            // The row the overall line tells of went back (the service started it again): the
            // line no longer claims its state.
            m_captionRow = nullptr;
            ui->labelAllUpgradeStatus->setText(tr("固件升级中..."));
        }
        // A board that reports 0, 1 or 2 belongs to a run that goes on, so the buttons of an
        // earlier failure are withdrawn. applyStatusList returns at the first final failure, so no
        // later row of the same list can hide them again.
        if (component) {
            ui->btnRestart->hide();
            ui->btnInterrupt->hide();
        }
    }
    // The kernel line tells of the kernel step: once the boards are at work it is done with.
    if (status != 0 && (component || row.kind == Row::MainControl))
        ui->labelUpdateDiskStatus->hide();
    // The caller's text comes after the row's hint and takes its place.
    if (!text.isEmpty())
        setLabelWarningText(text);
    setIconStatus(row.icon, status);
    // The log follows the window: each row's step as it is shown.
    if (status != 0 && !row.label->isHidden() && row.label->text() != before)
        LOG_INFO() << "one-key row: " << row.label->text();
    return status;
}

void Upgrade2Widget::setDownloadFirmwareStatus(int status, QString text)
{
    applyRow({ui->labelDownloadFirmwareIcon, ui->labelDownloadFirmware, Row::Download, QT_TR_NOOP("下载固件"),
              QT_TR_NOOP("下载固件中..."), QT_TR_NOOP("下载固件成功！"), QT_TR_NOOP("下载固件失败！"), nullptr,
              QT_TR_NOOP("下载失败请检查机器和网络连接！"), true},
             status, text);
}

void Upgrade2Widget::setDiskCheckStatus(int status, QString text)
{
    applyRow({ui->labelDiskCheckIcon, ui->labelDiskCheck, Row::Disk, QT_TR_NOOP("扫描磁盘"), QT_TR_NOOP("扫描磁盘中..."),
              QT_TR_NOOP("扫描磁盘成功！"), QT_TR_NOOP("扫描磁盘失败！"), nullptr, nullptr, true},
             status, text);
}

int Upgrade2Widget::setTerminalStatus(int status, QString text)
{
    return applyRow({ui->labelTerminalIcon, ui->labelTerminal, Row::Component, QT_TR_NOOP("升级末端IO固件"),
                     QT_TR_NOOP("末端IO固件升级中..."), QT_TR_NOOP("升级末端IO固件成功！"), QT_TR_NOOP("升级末端IO固件失败！"),
                     QT_TR_NOOP("升级末端XML失败！"), QT_TR_NOOP("请重新升级末端IO或联系技术支持"), false},
                    status, text);
}

int Upgrade2Widget::setServoStatus(int status, QString text)
{
    return applyRow({ui->labelServoIcon, ui->labelServo, Row::Component, QT_TR_NOOP("升级伺服固件"), QT_TR_NOOP("伺服固件升级中..."),
                     QT_TR_NOOP("升级伺服固件成功！"), QT_TR_NOOP("升级伺服固件失败！"), QT_TR_NOOP("升级伺服XML失败！"),
                     QT_TR_NOOP("请重新升级伺服固件或联系技术支持"), false},
                    status, text);
}

int Upgrade2Widget::setSafeIOStatus(int status, QString text)
{
    // Besides -1 and -2 this row knows -3, which applyStatusList passes when the second chip of
    // the safety board has failed.
    const Row row{ui->labelSafeIOIcon, ui->labelSafeIO, Row::Component, QT_TR_NOOP("升级安全IO固件"), QT_TR_NOOP("安全IO固件升级中..."),
                  QT_TR_NOOP("升级安全IO固件成功！"), QT_TR_NOOP("升级安全IO固件失败！"), QT_TR_NOOP("升级安全XML失败！"),
                  QT_TR_NOOP("请重新升级安全IO或联系技术支持"), false};
    if (status >= 0 || !cabinetContains("Tarn26"))
        return applyRow(row, status, text);
    // The second-generation cabinets name the chip of the safety board that failed.
    applyRow(row, status, QString());
    // These texts have to follow applyRow, which has just written the general failure text into
    // the same label. For -2 neither branch applies and the XML text stays.
    if (status == -1)
        ui->labelSafeIO->setText(tr("升级安全IO板A失败!"));
    else if (status == -3)
        ui->labelSafeIO->setText(tr("升级安全IO板B失败!"));
    if (!text.isEmpty())
        setLabelWarningText(text);
    return status;
}

int Upgrade2Widget::setMainControlStatus(int status, QString text)
{
    return applyRow({ui->labelMainControlIcon, ui->labelMainControl, Row::MainControl, QT_TR_NOOP("升级主控板固件"),
                     QT_TR_NOOP("主控板升级中..."), QT_TR_NOOP("升级主控板成功！"), QT_TR_NOOP("升级主控板失败！"), nullptr,
                     QT_TR_NOOP("升级主控板失败，请联系技术支持"), true},
                    status, text);
}

int Upgrade2Widget::setIOFirmwareStatus(int status, QString text)
{
    return applyRow({ui->labelIOFirmwareIcon, ui->labelIOFirmware, Row::Component, QT_TR_NOOP("升级IO板固件"),
                     QT_TR_NOOP("IO板固件升级中..."), QT_TR_NOOP("升级IO板固件成功！"), QT_TR_NOOP("升级IO板固件失败！"),
                     QT_TR_NOOP("升级IO板卡XML失败！"), QT_TR_NOOP("请重新升级IO板卡或联系技术支持"), false},
                    status, text);
}

int Upgrade2Widget::setBoostStatus(int status, QString text)
{
    return applyRow({ui->labelBoostIcon, ui->labelBoost, Row::Component, QT_TR_NOOP("升级升压板固件"), QT_TR_NOOP("升压板固件升级中..."),
                     QT_TR_NOOP("升级升压板固件成功！"), QT_TR_NOOP("升级升压板固件失败！"), QT_TR_NOOP("升级升压板XML失败！"),
                     QT_TR_NOOP("请重新升级升压板固件或联系技术支持"), false},
                    status, text);
}

int Upgrade2Widget::setFeedbackStatus(int status, QString text)
{
    // -1 is handled below and not in applyRow, because it has two meanings here: a real failure,
    // or a pause until the cabinet has been restarted. The version of the safety IO board decides
    // between them.
    const Row row{ui->labelFeedbackIcon, ui->labelFeedback, Row::Component, QT_TR_NOOP("升级馈能板固件"), QT_TR_NOOP("馈能板固件升级中..."),
                  QT_TR_NOOP("升级馈能板固件成功！"), QT_TR_NOOP("升级馈能板固件失败！"), nullptr, nullptr, true};
    if (status != -1)
        return applyRow(row, status, text);
    // Leaving m_runningRows matters for the pause: componentStep calls endFailed after the -1
    // returned here, and stopRunningRows would otherwise replace the running text and icon set
    // below by the idle ones.
    m_runningRows.remove(ui->labelFeedbackIcon);
    ui->labelFeedback->setText(tr(row.failed));
    const QString safeio = CommonData::getCurrentSettingsVersion().safeio;
    ui->labelAllUpgradeStatus->setText(tr(kFirmwareFailed));
    m_captionRow = ui->labelFeedbackIcon;
    showFailureButtons();
    // Without a known safety IO version the pause cannot be justified, so this counts as a failure
    // with a red ring.
    if (safeio.isEmpty()) {
        setRoundBarStatus(-1);
        return -1;
    }
    // On this cabinet a safety IO version with a gate number below 2400 has to be upgraded on its
    // own first. The notice says so, and a text from the caller replaces it.
    if (OneKeyRules::gateNumber(safeio) < 2400 && cabinetContains("Tarn162")) {
        setLabelWarningText(tr("请先重启控制柜，并将安全io固件单独升级为V2.4.0.0，再重启控制柜，重新进行一键升级"));
        setRoundBarStatus(-1);
        if (!text.isEmpty())
            setLabelWarningText(text);
        setIconStatus(ui->labelFeedbackIcon, -1);
        return -1;
    }
    // The power-cycle pause: the feedback board goes on after the cabinet was restarted.
    ui->labelFeedback->setText(tr(row.running));
    setRoundBarPauseStatus();
    setIconStatus(ui->labelFeedbackIcon, 1);
    // The card grows as for a failure, so that the notice over its lower part leaves the ring
    // and the rows in sight.
    setCardHeight(200);
    // Activating the layout applies the new card size at once; the notice is placed over the card
    // in the next step and needs its final geometry.
    if (layout())
        layout()->activate();
    PowerOffRestartDialog *notice = showPowerOffRestartDialog();
    ui->label_2->hide();
    QPointer<QLabel> subtitle = ui->label_2;
    // The subtitle comes back when the notice is destroyed. The guarded pointer turns null if the
    // label has been deleted before that, as can happen while the window is torn down.
    connect(notice, &QObject::destroyed, this, [subtitle] {
        if (subtitle)
            subtitle->show();
    });
    // The pause returns -1 as well, so the run ends for the caller just as after a failure,
    // although the row still shows its running state.
    return -1;
}

int Upgrade2Widget::setUnIOStatus(int status, QString text)
{
    const Row row{ui->labelUnIOIcon, ui->labelUnIO, Row::Component, QT_TR_NOOP("升级通用IO固件"), QT_TR_NOOP("通用IO固件升级中..."),
                  QT_TR_NOOP("升级通用固件成功！"), QT_TR_NOOP("升级通用IO固件失败！"), QT_TR_NOOP("升级通用XML失败！"),
                  QT_TR_NOOP("请重新升级通用IO或请联系技术支持"), false};
    if (status != -1)
        return applyRow(row, status, text);
    // The caller's text is held back here, so that the version notice can replace the general hint
    // first and the caller's text can then replace both.
    applyRow(row, status, QString());
    const QString unio = CommonData::getCurrentSettingsVersion().unio;
    if (OneKeyRules::gateNumber(unio) < 2310 && cabinetContains("Tarn162"))
        setLabelWarningText(tr("请先重启控制柜，并将通用io固件单独升级为V2.3.1，再重启控制柜，重新进行一键升级"));
    if (!text.isEmpty())
        setLabelWarningText(text);
    return status;
}

void Upgrade2Widget::setDiskUpdateStatus(int status, QString text)
{
    ui->labelUpdateDiskStatus->setText(text);
    // The style sheet can select on this property, and its rules are evaluated again only when the
    // style is refreshed, hence the call that follows. A negative status marks the line as failed;
    // any other one removes the mark.
    ui->labelUpdateDiskStatus->setProperty("state", status < 0 ? QVariant(QStringLiteral("fail")) : QVariant());
    updateStyleSheet(ui->labelUpdateDiskStatus);
    ui->labelUpdateDiskStatus->show();
    LOG_INFO() << "one-key row: " << text;
}

void Upgrade2Widget::stopRunningRows()
{
    // Works on a copy, with the map already emptied. Only the texts and icons go back to idle:
    // applyRow is not used, so the ring, the overall line and the buttons of the failure stay as
    // they are.
    const auto rows = m_runningRows;
    m_runningRows.clear();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        it.value().first->setText(tr(it.value().second));
        setIconStatus(it.key(), 0);
    }
}

// The failure itself has already been shown by a setter; this clears what else was running and
// tells the outside that the run is over.
void Upgrade2Widget::endFailed()
{
    stopRunningRows();
    emit signal_upgrade2WidgetFinishUpgrade(-1);
}

// For an end that no single row caused. m_captionRow is emptied so that a row going back to 0
// later does not replace the overall text, and the visible close button makes isRunGoingOn answer
// false.
void Upgrade2Widget::setRunStopped(const QString &overall, const QString &reason)
{
    stopRunningRows();
    ui->labelAllUpgradeStatus->setText(overall);
    m_captionRow = nullptr;
    if (!reason.isEmpty())
        setLabelWarningText(reason);
    setRoundBarStatus(-1);
    ui->btnDownClose->show();
    ui->btnExportLog->show();
}

void Upgrade2Widget::setDownloadProgress(qint64 done, qint64 total)
{
    // Progress counts only with a known total and while the download row is running, so a late
    // report cannot move the ring back after the package is complete. With 30 of 120 bytes the
    // share is 0.25: the ring stands at 0.25 of its first step and the line says 25%.
    if (total <= 0 || !m_runningRows.contains(ui->labelDownloadFirmwareIcon))
        return;
    // The download is the ring's first step: it ends at 1 when the package is unpacked. The
    // line under the ring tells the download's own share.
    const double share = static_cast<double>(qBound<qint64>(0, done, total)) / total;
    m_roundProgressBar->setValue(static_cast<float>(share));
    ui->labelAllUpgradeStatus->setText(tr("下载固件中...") + QStringLiteral(" %1%").arg(static_cast<int>(share * 100)));
}

void Upgrade2Widget::setControllerLost()
{
    LOG_WARN() << "one-key upgrade stopped: the controller was lost while the package downloaded; the package is kept";
    // The package is complete, so its row is shown as done. That call also writes a success text
    // into the overall line, which setRunStopped then replaces; the order of the two must stay.
    setDownloadFirmwareStatus(2, QString());
    setRunStopped(tr("与控制器的连接已断开"), tr("升级包已下载并保留，请重新连接控制器后再进行一键升级"));
}

// Has to come after initStatus, which clears m_watching. From here on isCanSingleUpgradeIdx
// follows m_runGoesOn instead of the failure counters, and a failure offers close instead of retry
// and stop.
void Upgrade2Widget::watchRun()
{
    LOG_INFO() << "one-key upgrade on the controller followed: begun before this window was opened or by another desk";
    m_watching = true;
    m_runGoesOn = true;
    // Both first steps are taken as done, in this order, so that the ring ends at 2. Their own
    // success texts in the overall line are replaced by the running text.
    setDownloadFirmwareStatus(2, QString());
    setDiskCheckStatus(2, QString());
    ui->labelAllUpgradeStatus->setText(tr("固件升级中..."));
}

void Upgrade2Widget::setIconStatus(QLabel *label, int status)
{
    QString sheet;
    if (status < 0)
        sheet = QStringLiteral("border-image: url(:/image/images2/Icon_doFailed.png);");
    else if (status == 0)
        sheet = QStringLiteral("border-image: url(:/image/images2/Icon_do_disable.png);");
    else if (status == 1)
        sheet = QStringLiteral("border-image: url(:/image/images2/Icon_doing.png);");
    else if (status == 2)
        sheet = QStringLiteral("border-image: url(:/image/images2/Icon_doSuccessed.png);");
    else
        return;
    // Each poll sets the icons again; leaving early on an equal sheet spares a new style
    // evaluation and an immediate repaint every time.
    if (label->styleSheet() == sheet)
        return;
    label->setStyleSheet(sheet);
    label->repaint();
}

void Upgrade2Widget::setCardHeight(int extra)
{
    // The extra is measured from the base height: 200 followed by 150 gives the base plus 150. The
    // width is kept, since a language change may have altered it.
    ui->widgetBox->setFixedSize(ui->widgetBox->width(), m_cardMinHeight + extra);
}

// Also ends a pause by hiding the icon and bringing back the percentage and the small text. -1, 0
// and 2 choose red, blue and green with 200, 0 and 150 pixels of extra card height.
void Upgrade2Widget::setRoundBarStatus(int status)
{
    m_labelPauseIcon->hide();
    m_roundProgressBar->setInnerDefaultTextStyle(RoundProgressBar::percent);
    m_roundProgressBar->setControlFlags(-1);
    // A ring that was paused shows its progress again.
    m_roundProgressBar->setDiyFontAndSmallText(ringFont(), tr(kSmallText));
    // A default colour is invalid, so any other status leaves the ring's colours and the card
    // height as they are.
    QColor colour;
    if (status == -1) {
        colour = kRed;
        setCardHeight(200);
    } else if (status == 0) {
        colour = kBlue;
        setCardHeight(0);
    } else if (status == 2) {
        colour = kGreen;
        setCardHeight(150);
    }
    if (colour.isValid()) {
        m_roundProgressBar->setDefaultTextColor(colour);
        m_roundProgressBar->setInnerColor(colour, colour);
    }
    m_roundProgressBar->update();
}

// Changes only the look: value and range stay, so the progress reappears when setRoundBarStatus
// ends the pause. The centre text is switched off to make room for the pause icon.
void Upgrade2Widget::setRoundBarPauseStatus()
{
    m_roundProgressBar->setDefaultTextColor(kBlue);
    m_roundProgressBar->setInnerColor(kBlue, kBlue);
    m_roundProgressBar->setInnerDefaultTextStyle(RoundProgressBar::noCenterText);
    m_roundProgressBar->setDiyFontAndSmallText(ringFont(), tr("升级暂停"));
    m_roundProgressBar->setControlFlags(-1);
    m_labelPauseIcon->raise();
    m_labelPauseIcon->show();
    m_roundProgressBar->update();
}

void Upgrade2Widget::setLabelWarningText(QString text)
{
    // With an error code set, the text passed in is not shown at all: description and solution
    // come from the alarm table in the current language. A code the table lacks gives a default
    // entry.
    if (m_errorCode == 0) {
        ui->labelWarningStatus->setText(text);
    } else {
        const VelmoType::StructErrorCode entry = CommonData::getErrorCodes().value(m_errorCode, VelmoType::StructErrorCode());
        const QString description =
            QStringLiteral("%1 %2").arg(entry.errorCode).arg(g_isEnglish ? entry.enDescription : entry.zhDescription);
        const QString solution = (g_isEnglish ? QStringLiteral("Solution: ") : QStringLiteral("解决方案: "))
                                 + (g_isEnglish ? entry.enSolution : entry.zhSolution);
        // The alarm table's texts are shown as text, whatever markup they hold.
        ui->labelWarningStatus->setText(QStringLiteral("<font color=\"#CE4949\">%1</font><br/><font color=\"#2D3440\">%2</font>")
                                            .arg(description.toHtmlEscaped(), solution.toHtmlEscaped()));
    }
    ui->labelWarningStatus->show();
    ui->labelWarningIcon->show();
    QString shown = ui->labelWarningStatus->text();
    // The line break becomes a separator before the other tags are removed, otherwise description
    // and solution would run together in the log.
    shown.replace(QStringLiteral("<br/>"), QStringLiteral(" / "));
    shown.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    LOG_INFO() << "one-key notice: " << shown;
}

// ---------------------------------------------------------------- decisions
bool Upgrade2Widget::isCanSingleUpgradeIdx(int idx)
{
    // For a watched run the counters are left alone; its failures are tolerated for as long as
    // m_runGoesOn holds.
    if (m_watching)
        return m_runGoesOn;
    // Asking has a side effect, so each poll may ask only once per failing index. Starting from 0
    // and failing on every poll, an index is tolerated six times (counts 0 to 5); the seventh to
    // ninth poll each use one of three retries and emit the signal, and the tenth gets false,
    // unless something resets the counters in between. The retries are shared by all indices.
    auto it = m_checkUpdateFailTimes.find(idx);
    if (it != m_checkUpdateFailTimes.end() && it.value() <= 5) {
        ++it.value();
        return true;
    }
    if (m_retryUpdateTimes > 2)
        return false;
    ++m_retryUpdateTimes;
    LOG_DEBUG() << "one-key retry " << m_retryUpdateTimes << " for index " << idx;
    emit singal_upgradeSingle2Count();
    return true;
}

// A finished board gets its full allowance back; the shared retries already used are not returned
// by this.
void Upgrade2Widget::initSingleUpgradeIdx(int idx) { m_checkUpdateFailTimes[idx] = 0; }

// The answer is read from the buttons and not from a state of its own, so code that shows or hides
// OK, close or retry also changes what this reports. A hidden window has no run going on.
bool Upgrade2Widget::isRunGoingOn() const
{
    // Each end shows its buttons: OK after success, close after a stop, a retry after a failure.
    return !isHidden() && !m_isUprgadeSuccess && ui->btnOK->isHidden() && ui->btnDownClose->isHidden()
           && ui->btnRestart->isHidden();
}

// Returns true when the next board may be looked at and false when the run has ended. The index
// has to lie within m_intUpgradeStatusList, which setUpgradeStatus checks by the list's length
// before the mandatory boards are read.
bool Upgrade2Widget::componentStep(int idx, int (Upgrade2Widget::*setter)(int, QString))
{
    const int v = m_intUpgradeStatusList.at(idx);
    if (v >= 0) {
        (this->*setter)(v, QString());
        if (v == 2)
            initSingleUpgradeIdx(idx);
        return true;
    }
    // A tolerated failure does not reach the setter, so the row keeps what it showed before and
    // the user sees no failure that a later poll may still clear.
    if (isCanSingleUpgradeIdx(idx))
        return true;
    if ((this->*setter)(v, QString()) < 0) {
        endFailed();
        return false;
    }
    return true;
}

// Folds all joints into one row and returns -1 for a final failure, 2 when every joint is done and
// 1 in all other cases, also when none has started.
int Upgrade2Widget::handleServoStatus(QList<int> list)
{
    QList<int> joints;
    if (CommonData::getAxisCount() == 7)
        joints << kFWJ7;
    for (int idx = kFWJ6; idx >= kFWJ1; --idx)
        joints << idx;
    for (int idx : joints) {
        // A joint beyond the end of the list cannot fail here, but the second loop counts it as
        // not done, so a short list never completes the servo row.
        if (idx >= list.size())
            continue;
        const int v = list.at(idx);
        if (v < 0 && !isCanSingleUpgradeIdx(idx)) {
            setServoStatus(-1, QString());
            return -1;
        }
        if (v == 2)
            initSingleUpgradeIdx(idx);
    }
    bool allDone = true;
    bool started = false;
    for (int idx : joints) {
        const bool inList = idx < list.size();
        allDone = allDone && inList && list.at(idx) == 2;
        // A joint done while others wait: the servo stage goes on between two joints.
        started = started || (inList && (list.at(idx) == 1 || list.at(idx) == 2));
    }
    if (allDone) {
        setServoStatus(2, QString());
        return 2;
    }
    // With J6 at 2 and the others at 0 the row shows running; with all joints at 0 it shows its
    // title.
    setServoStatus(started ? 1 : 0, QString());
    return 1;
}

void Upgrade2Widget::setUpgradeStatus(QList<int> list, bool bIsOutage)
{
    // Waits inside a call process events, which may bring the next poll: it is dropped.
    if (m_applying)
        return;
    // On this cabinet the loss of power is the expected end of the IO board's upgrade, so it is
    // reported as finished and not as failed. The user is asked to check the result after a
    // restart, and success is not claimed.
    if (bIsOutage && cabinetContains("Orvik Jet6")) {
        emit signal_upgrade2WidgetFinishUpgrade(0);
        setCardHeight(150);
        setLabelWarningText(tr("通用IO固件升级完成会自动断电，需重启控制柜确认固件是否升级成功"));
        ui->btnDownClose->show();
        return;
    }
    // The highest index this robot must deliver. A shorter list is dropped whole, because the
    // boards are read by index without further checks; lists after the success are dropped too.
    const int last = CommonData::getAxisCount() == 7 ? kFWJ7 : kFWTerminal;
    if (list.size() <= last || m_isUprgadeSuccess)
        return;
    // The flag is set around the call and not inside it, so that each early return of
    // applyStatusList still leads to its reset.
    m_applying = true;
    applyStatusList(list);
    m_applying = false;
}

// Visits the boards one after another and returns at the first final failure, so one list reports
// at most one. The list is stored first because componentStep and restartByUser read it from the
// member.
void Upgrade2Widget::applyStatusList(const QList<int> &list)
{
    m_roundProgressBar->update();
    m_intUpgradeStatusList = list;
    if (!componentStep(kFWTerminal, &Upgrade2Widget::setTerminalStatus))
        return;
    if (handleServoStatus(list) == -1) {
        endFailed();
        return;
    }
    if (!componentStep(kFWFeedback, &Upgrade2Widget::setFeedbackStatus))
        return;
    if (!componentStep(kFWSafeIO, &Upgrade2Widget::setSafeIOStatus))
        return;
    // The safety board's second chip has no row of its own. While it works or its failure is
    // tolerated nothing is shown here; a final -1 goes to the safety row as -3, which keeps it
    // apart from the first chip's -1.
    const int safeB = list.at(kFWSafeIOB);
    if (safeB >= 0 || isCanSingleUpgradeIdx(kFWSafeIOB)) {
        if (safeB == 2)
            initSingleUpgradeIdx(kFWSafeIOB);
    } else if (safeB == -1) {
        setSafeIOStatus(-3, QString());
        endFailed();
        return;
    }
    if (!componentStep(kFWMainCtrl, &Upgrade2Widget::setMainControlStatus))
        return;
    // One status feeds whichever of the two IO rows is not hidden. isHidden() looks at the row's
    // own setting, so the choice also holds while the whole window is out of sight.
    const int io = list.at(kFWUniIO);
    if (io >= 0) {
        if (!ui->labelUnIO->isHidden())
            setUnIOStatus(io, QString());
        if (!ui->labelIOFirmware->isHidden())
            setIOFirmwareStatus(io, QString());
        if (io == 2)
            initSingleUpgradeIdx(kFWUniIO);
    } else if (!isCanSingleUpgradeIdx(kFWUniIO)) {
        // Stays 0 when neither IO row is shown, and then a failure of this index does not end the
        // run.
        int shown = 0;
        if (!ui->labelUnIO->isHidden())
            shown = setUnIOStatus(io, QString());
        else if (!ui->labelIOFirmware->isHidden())
            shown = setIOFirmwareStatus(io, QString());
        if (shown < 0) {
            endFailed();
            return;
        }
    }
    // A finished IO board gets time to settle before the rest is judged. Events are processed
    // during the wait, and lists that arrive meanwhile are dropped because m_applying is still
    // set.
    if (cabinetName() != g_strPropertiesCabinetTypeTarnBOX && io == 2) {
        setUnIOStatus(2, QString());
        sleep(g_settleWaitMs);
    }
    // The boost entry is optional: it is read only when the script shows the row and the list is
    // long enough to hold it.
    if (isShowBoostBoard() && list.size() >= kFWBoost + 1 && !componentStep(kFWBoost, &Upgrade2Widget::setBoostStatus))
        return;

    // Counts every finished entry of the list, XML entries included. The 2 added to the range are
    // the download and the disk check: with 12 entries, 5 of them done, the ring runs from 0 to 14
    // and stands at 7.
    const int done = static_cast<int>(std::count(list.cbegin(), list.cend(), 2));
    m_roundProgressBar->setRange(0, list.size() + 2);
    if (done == list.size()) {
        emit signal_upgrade2WidgetFinishUpgrade(0);
        const QString cabinet = cabinetName();
        if (cabinet == g_strPropertiesCabinetTypeTarnBOX) {
            // Set before the wait, so that isRunGoingOn already answers false while events are
            // processed.
            m_isUprgadeSuccess = true;
            setIOFirmwareStatus(2, QString());
            sleep(g_settleWaitMs);
            m_roundProgressBar->setValue(m_roundProgressBar->getMax());
            setRoundBarStatus(2);
            setLabelWarningText(tr("请点击 好的 按钮之后,重启或开启小型柜子的开关,待设备重新出现在设备列表中后点击 连接。"));
        } else {
            m_roundProgressBar->setValue(m_roundProgressBar->getMax());
            m_isUprgadeSuccess = true;
            setRoundBarStatus(2);
            setLabelWarningText(cabinet == g_strPropertiesCabinetTypeTarn262 ? tr("升级完成会断电，请按柜子船型开关重启一次。")
                                                                             : tr("升级完成，请按柜子后面的船型开关重启。"));
        }
        // Shown last, after any wait, so the user cannot confirm before the ring and the notice
        // tell of the success.
        ui->btnOK->show();
    } else {
        m_roundProgressBar->setValue(done + 2);
        showRunningStage(list);
    }
    update();
}

// applyRow lets each row write the overall line, so the last one visited wins: a finished main
// control would hide that the servo is still at work. This puts back what is really running, with
// boards before the main control, and leaves the line alone when nothing runs.
void Upgrade2Widget::showRunningStage(const QList<int> &list)
{
    // A board at work, shown by its row or without one (the safety board's second chip).
    bool board = list.size() > kFWSafeIOB && list.at(kFWSafeIOB) == 1;
    for (auto it = m_runningRows.cbegin(); it != m_runningRows.cend(); ++it)
        board = board
                || (it.key() != ui->labelMainControlIcon && it.key() != ui->labelDownloadFirmwareIcon
                    && it.key() != ui->labelDiskCheckIcon);
    const bool mainControl = m_runningRows.contains(ui->labelMainControlIcon);
    if (!board && !mainControl)
        return;
    ui->labelAllUpgradeStatus->setText(board ? tr("固件升级中...") : tr("主控板升级中..."));
}

void Upgrade2Widget::restartByUser()
{
    ui->labelWarningStatus->hide();
    ui->labelWarningIcon->hide();
    // The user's retry starts with fresh allowances; without this the first new failure would be
    // final at once.
    for (int i = 0; i < kCountedIndices; ++i)
        m_checkUpdateFailTimes[i] = 0;
    m_retryUpdateTimes = 0;
    ui->btnRestart->hide();
    ui->btnInterrupt->hide();
    ui->btnExportLog->hide();
    // The last polled list tells which rows had failed. They are shown as running right away,
    // without waiting for the next poll.
    const QList<int> &l = m_intUpgradeStatusList;
    const auto failed = [&l](int idx) { return idx < l.size() && l.at(idx) < 0; };
    if (l.size() > kFWJ6) {
        // The servo row goes to running when none of the joints 1 to 6 is done, whether one of
        // them failed or none was reached.
        bool jointDone = false;
        for (int idx = kFWJ1; idx <= kFWJ6; ++idx)
            jointDone = jointDone || l.at(idx) == 2;
        if (!jointDone)
            setServoStatus(1, QString());
    }
    if (l.size() > kFWTerminal && failed(kFWTerminal))
        setTerminalStatus(1, QString());
    if (failed(kFWUniIO)) {
        if (!ui->labelUnIO->isHidden())
            setUnIOStatus(1, QString());
        if (!ui->labelIOFirmware->isHidden())
            setIOFirmwareStatus(1, QString());
    }
    if (failed(kFWFeedback))
        setFeedbackStatus(1, QString());
    if (failed(kFWSafeIO))
        setSafeIOStatus(1, QString());
    if (l.size() > kFWBoost && failed(kFWBoost) && !ui->labelBoost->isHidden())
        setBoostStatus(1, QString());
    setRoundBarStatus(0);
    update();
    // Emitted last, so that the receiver starts the new run with buttons, rows and ring already
    // reset.
    emit signal_upgrade2WidgetFinishUpgrade(1);
}

PowerOffRestartDialog *Upgrade2Widget::showPowerOffRestartDialog()
{
    // The window owns the notice as its parent; the pointer is returned so that the caller can
    // react to its destruction.
    auto *dialog = new PowerOffRestartDialog(this);
    dialog->showOverLowerPart(ui->widgetBox);
    return dialog;
}

void Upgrade2Widget::onExportLog() { emit signal_ExportLogWhenError(1); }

void Upgrade2Widget::sleep(int ms) { PublicSleep(ms); }

// ---------------------------------------------------------------- events
bool Upgrade2Widget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // English texts need the wider card. setCardHeight keeps this width later but returns to
        // its own base height.
        ui->widgetBox->setFixedSize(g_isEnglish ? 700 : 500, 500);
        ui->retranslateUi(this);
        // These lines were composed at run time in the old language and cannot be translated
        // again, so they are emptied, and m_captionRow with them.
        ui->labelAllUpgradeStatus->clear();
        m_captionRow = nullptr;
        ui->labelWarningStatus->clear();
        return true;
    }
    return UIBaseWidget::event(event);
}

void Upgrade2Widget::paintEvent(QPaintEvent *event) { UIBaseWidget::paintEvent(event); }

// The window is reused, so closing leaves it idle for the next opening. The failure counters and
// the last list are not touched here; initStatus resets the counters for a new run.
void Upgrade2Widget::closeEvent(QCloseEvent *event)
{
    allRowsTo(0);
    setRoundBarStatus(0);
    ui->labelWarningStatus->clear();
    ui->labelWarningIcon->hide();
    ui->labelUpdateDiskStatus->hide();
    // Follows allRowsTo(0), which may have written the running text into this line.
    ui->labelAllUpgradeStatus->clear();
    m_captionRow = nullptr;
    event->accept();
}
