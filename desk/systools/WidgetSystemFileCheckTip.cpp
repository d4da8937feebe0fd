/*
 * Shows one of four panels for a status and sizes the failure panel to its contents. setMessage
 * remembers its arguments, and a change of language runs it again with them, so the texts set in
 * code come back in the new language.
 */
#include "WidgetSystemFileCheckTip.h"
#include "ui_WidgetSystemFileCheckTip.h"

#include "Define.h"
#include "Overlay.h"
#include "SystemToolUi.h"

#include <QEvent>
#include <QFontMetrics>

WidgetSystemFileCheckTip::WidgetSystemFileCheckTip(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSystemFileCheckTip)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    for (QPushButton *closing : {ui->btnOk, ui->btnFail, ui->btnCancel})
        connect(closing, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnOk, ui->btnFail, ui->btnCancel}, {ui->btnOk, ui->btnFail, ui->btnCancel});
    // Status 0 matches no case, so the popup starts with all panels hidden.
    setMessage(0);
}

WidgetSystemFileCheckTip::~WidgetSystemFileCheckTip() { delete ui; }

void WidgetSystemFileCheckTip::setMessage(int status, QStringList errorFiles, const QString &cause)
{
    m_status = status;
    m_files = errorFiles;
    m_cause = cause;
    for (QWidget *panel : {ui->widgetProgress, ui->widgetOk, ui->widgetFail, ui->widgetFailMsg})
        panel->hide();
    switch (status) {
    case FileCheck_DOING:
        ui->widgetProgress->show();
        break;
    case FileCheck_SUCCESS:
        ui->widgetOk->show();
        break;
    case FileCheck_VEVRSION_FAIL:
        ui->labelVersionFail->setText(tr("当前版本暂不支持该功能"));
        ui->widgetFail->show();
        break;
    case kNoFileList:
        ui->labelVersionFail->setText(tr("当前控制版本没有文件清单，无法检测文件缺失"));
        ui->widgetFail->show();
        break;
    case FileCheck_FAIL:
        showMissingFiles(errorFiles, cause);
        break;
    default:
        break;
    }
}

void WidgetSystemFileCheckTip::showMissingFiles(const QStringList &files, const QString &cause)
{
    // The title and the cause are both measured at this width, so their heights can be added up
    // below.
    const int width = ui->widgetFailMsg->width() - 112;
    const int titleHeight = SystemToolUi::fitLabelToText(ui->labelErrorTitle, width, 20);
    const int spacing = ui->layout_widgetFailMsg->spacing();
    int causeHeight = 0;
    ui->labelCause->setText(SystemToolUi::causeParagraph(cause));
    ui->labelCause->setVisible(!cause.isEmpty());
    // A visible cause brings one more gap of the layout with it; a hidden one adds nothing.
    if (!cause.isEmpty())
        causeHeight = SystemToolUi::heightAtWidth(ui->labelCause, width) + spacing;

    QString text;
    for (const QString &file : files)
        text += file + QLatin1Char('\n');
    ui->txtErrMsg->setPlainText(text);

    // Applies the style sheet's font now; before the first show the metrics could otherwise come
    // from the default font.
    ui->txtErrMsg->ensurePolished();
    const int lineHeight = QFontMetrics(ui->txtErrMsg->font()).size(Qt::TextSingleLine, QStringLiteral("ABC")).height();
    // The newline after the last file makes an empty line at the end, hence the + 1. With lines of
    // 16 pixels, 3 files need 64 and get the least height of 100, 9 files need 160 and get 170,
    // and 18 files need 304 and get 300, with the rest reached by scrolling.
    const int needed = lineHeight * (files.size() + 1);
    int boxHeight = 100;
    if (needed > 300)
        boxHeight = 300;
    else if (needed >= 100)
        boxHeight = needed + 10;
    ui->txtErrMsg->setFixedHeight(boxHeight);
    // A check that failed without a list has no list to show.
    const bool list = !files.isEmpty() || cause.isEmpty();
    ui->txtErrMsg->setVisible(list);
    // Takes the box and its gap out of the sum: with a spacing of 10, the panel is the title, the
    // cause, the button and 126.
    if (!list)
        boxHeight = -spacing;

    ui->widgetFailMsg->setFixedHeight(titleHeight + causeHeight + ui->btnCancel->height() + boxHeight + 136);
    ui->widgetFailMsg->show();
}

bool WidgetSystemFileCheckTip::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The list is passed by value, and assigning m_cause to itself does no harm.
        setMessage(m_status, m_files, m_cause);
        return true;
    }
    return UIBaseWidget::event(event);
}
