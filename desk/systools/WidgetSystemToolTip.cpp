/*
 * Turns a status code into one of five panels, or none, with texts and height to match.
 * setRepairStatus is the centre: it puts every panel and text back to its default, looks the code
 * up in kStatusTable and fills in what the row gives. The code and cause are remembered, so a
 * change of language can build the same panel again. The buttons use the same path: confirming the
 * question switches to the running panel, and closing goes back to status 0.
 */
#include "WidgetSystemToolTip.h"
#include "ui_WidgetSystemToolTip.h"

#include "Overlay.h"
#include "SystemToolUi.h"

#include <QEvent>

namespace {

// Panels by the status codes that show them.
enum Panel { None, Running, Finished, Confirmation, Success, Failure };

// One code's panel and source texts. A null text leaves the default that setRepairStatus has just
// written.
struct StatusRow {
    int code;
    Panel panel;
    const char *first;  // running/finished/success title or failure text; null keeps the default
    const char *second; // success message or failure hint; null keeps the default
};

// QT_TRANSLATE_NOOP only marks the texts for extraction; they are translated when shown, so the
// table follows the language in use. The context must stay the class name, or tr() will not find
// them. Codes are unique: the search does not stop at a match, so a later row with the same code
// would win. Each Success row has a second text, which its branch uses without testing for null.
const StatusRow kStatusTable[] = {
    {0, None, nullptr, nullptr},
    {1, Running, nullptr, nullptr},
    {31, Running, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数导入中..."), nullptr},
    {32, Running, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数导出中..."), nullptr},
    {33, Running, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "参数恢复中..."), nullptr},
    {2, Finished, nullptr, nullptr},
    {23, Finished, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数导入成功"), nullptr},
    {24, Finished, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数导出成功"), nullptr},
    {4, Finished, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "设置完成请重启控制柜后检查网关和IP是否可用"), nullptr},
    {3, Confirmation, nullptr, nullptr},
    {21, Success, nullptr, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请重启下控制柜")},
    {22, Success, nullptr, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请重启下控制柜")},
    {25, Success, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "参数恢复成功"), QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请重启下控制柜")},
    {41, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导入文件打开失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择有效的掉电存点参数文件")},
    {42, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导入文件内容为空"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择有效的掉电存点参数文件")},
    {43, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导入文件格式错误"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择正确的掉电存点参数文件")},
    {44, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导入文件SN码为空"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择包含SN码的掉电存点参数文件")},
    {45, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "当前机器SN码为空"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请确认当前机器SN码后重试")},
    {46, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "SN码不匹配"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择与当前机器匹配的掉电存点参数文件")},
    {47, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数导入失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请重试或联系FAE解决")},
    {48, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数获取失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请检查控制器连接后重试")},
    {49, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "掉电存点参数格式错误"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "控制器返回数据异常，请重试或联系FAE解决")},
    {50, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导出文件创建失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请选择有效的导出位置")},
    {51, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "导出文件写入失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请检查导出位置权限后重试")},
    {52, Failure, QT_TRANSLATE_NOOP("WidgetSystemToolTip", "参数恢复失败"),
     QT_TRANSLATE_NOOP("WidgetSystemToolTip", "请重试或联系FAE解决")},
    {-1, Failure, nullptr, nullptr},
};

// Side margins of a card's text.
const int kTextMargins = 112;
// The failure panel's height as designed; a cause that needs more room makes it taller.
const int kFailHeight = 260;

} // namespace

WidgetSystemToolTip::WidgetSystemToolTip(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSystemToolTip)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    // The popup covers its parent at the size it has now; a later resize of the parent is not
    // followed here.
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());
    // Closing the popup does not count as closing the last window, so it cannot end the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    ui->labelHelp->setWordWrap(true);
    ui->labelMessage->setWordWrap(true);

    for (QPushButton *closing : {ui->btnConfirm, ui->btnFail, ui->btnOk, ui->btnWifiCancel})
        connect(closing, &QPushButton::clicked, this, &WidgetSystemToolTip::closeWithReset);
    connect(ui->btnWifiConfirm, &QPushButton::clicked, this, [this]() {
        // The running panel replaces the question before the signal goes out. The button cannot be
        // pressed twice, and a result set by a directly connected slot is not overwritten.
        setRepairStatus(1);
        emit signal_widgetSystemToolWifiIpRevovery();
    });
    Overlay::setKeys(this, {ui->btnConfirm, ui->btnFail, ui->btnOk, ui->btnWifiConfirm},
                     {ui->btnConfirm, ui->btnFail, ui->btnOk, ui->btnWifiCancel});
    setRepairStatus(0);
}

WidgetSystemToolTip::~WidgetSystemToolTip() { delete ui; }

void WidgetSystemToolTip::show()
{
    raise();
    QWidget::show();
}

// Goes back to status 0 first, so a popup shown again starts without the old panel and cause.
void WidgetSystemToolTip::closeWithReset()
{
    setRepairStatus(0);
    close();
}

// Only stores the text. It has to be set before status 22 is, because the message is put together
// at that moment.
void WidgetSystemToolTip::setMacAddress(QString mac) { m_strMac = QStringLiteral("MAC:") + mac; }

void WidgetSystemToolTip::setRepairStatus(int status, const QString &cause)
{
    m_status = status;
    m_cause = cause;
    for (QWidget *panel : {ui->widgetSuccess, ui->widgetFail, ui->widgetWifi, ui->widgetOk, ui->widgetProgress})
        panel->hide();
    // The codes share these labels, so each call starts from the defaults. Without this, status -1
    // after 52 would still be headed "参数恢复失败", since the row of -1 has no text of its own.
    ui->labelVersionFail->setText(tr("修复失败"));
    ui->labelHelp->setText(tr("请重试或联系FAE解决"));
    ui->labelOkTxt->setText(tr("修复完成"));
    ui->labelRepairing->setText(tr("修复中..."));
    ui->labelSuccess->setText(tr("修复完成"));
    ui->labelMessage->setText(tr("请重启下控制柜"));
    ui->labelCause->clear();
    ui->labelCause->hide();
    // An earlier failure with a long cause may have made the panel taller.
    ui->widgetFail->setFixedHeight(kFailHeight);

    const StatusRow *row = nullptr;
    for (const StatusRow &r : kStatusTable)
        if (r.code == status)
            row = &r;
    // An unknown code leaves every panel hidden, though it is remembered as the status.
    if (!row)
        return;
    const auto translated = [](const char *source) { return tr(source); };

    switch (row->panel) {
    case None:
        break;
    case Running:
        if (row->first)
            ui->labelRepairing->setText(translated(row->first));
        ui->widgetProgress->show();
        break;
    case Finished: {
        if (row->first)
            ui->labelOkTxt->setText(translated(row->first));
        // Measured after the text is set, as the height depends on it. A label of 120 with a
        // button of 40 gives a panel of 120 + 40 + 56 = 216.
        const int labelHeight = SystemToolUi::fitLabelToText(ui->labelOkTxt, ui->widgetOk->width() - kTextMargins, 100);
        ui->widgetOk->setFixedHeight(labelHeight + ui->btnOk->height() + 56);
        ui->widgetOk->show();
        break;
    }
    case Confirmation: {
        const int labelHeight =
            SystemToolUi::fitLabelToText(ui->labelIsWifiConnect, ui->widgetWifi->width() - kTextMargins, 100);
        ui->widgetWifi->setFixedHeight(labelHeight + ui->btnWifiConfirm->height() + 56);
        ui->widgetWifi->show();
        break;
    }
    case Success: {
        if (row->first)
            ui->labelSuccess->setText(translated(row->first));
        QString message = translated(row->second);
        // This code alone shows the stored MAC text, on a second line below the restart hint. It
        // is added before the heights are taken, so the panel has room for it.
        if (status == 22)
            message += QLatin1Char('\n') + m_strMac;
        ui->labelMessage->setText(message);
        const int width = ui->widgetSuccess->width() - kTextMargins;
        ui->widgetSuccess->setFixedHeight(SystemToolUi::heightAtWidth(ui->labelSuccess, width)
                                          + SystemToolUi::heightAtWidth(ui->labelMessage, width) + ui->btnConfirm->height() + 56);
        ui->widgetSuccess->show();
        break;
    }
    case Failure:
        if (row->first)
            ui->labelVersionFail->setText(translated(row->first));
        if (row->second)
            ui->labelHelp->setText(translated(row->second));
        // Without a cause the panel keeps the designed height set above.
        if (!cause.isEmpty()) {
            ui->labelCause->setText(SystemToolUi::causeParagraph(cause));
            ui->labelCause->show();
            // The layout's margins and spacings, the three texts, the spacer's least and the button.
            const int width = ui->widgetFail->width() - kTextMargins;
            const QMargins m = ui->layout_widgetFail->contentsMargins();
            const int spacing = ui->layout_widgetFail->spacing();
            // Five items, namely three texts, the spacer and the button, have four gaps between
            // them. With margins of 20 and 20, a button of 40 and a spacing of 10 this is 130;
            // texts of 25, 100 and 25 make it 280, which is used. A cause of 50 would give 230,
            // and the panel would stay at 260.
            int needed = m.top() + m.bottom() + ui->btnFail->height() + 10 + 4 * spacing;
            for (QLabel *text : {ui->labelVersionFail, ui->labelCause, ui->labelHelp})
                needed += SystemToolUi::heightAtWidth(text, width);
            ui->widgetFail->setFixedHeight(qMax(kFailHeight, needed));
        }
        ui->widgetFail->show();
        break;
    }
}

bool WidgetSystemToolTip::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Runs first, because it writes the form's own texts into the labels; the call after it
        // puts those of the present status back.
        ui->retranslateUi(this);
        // The panel now shown gets its texts in the new language (a cause stays as it was given:
        // the panel covers the language switch while it shows one).
        setRepairStatus(m_status, m_cause);
        return true;
    }
    return UIBaseWidget::event(event);
}
