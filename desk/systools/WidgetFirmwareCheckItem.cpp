/*
 * Shows one subject with its scan state in the text and its repair state in a set of labels and a
 * button. m_theme keeps the bare subject: the state texts are built from it anew each time, and
 * the repair signal carries it, so setTheme has to come before both.
 */
#include "WidgetFirmwareCheckItem.h"
#include "ui_WidgetFirmwareCheckItem.h"

#include "SystemToolUi.h"

#include <QPixmap>

WidgetFirmwareCheckItem::WidgetFirmwareCheckItem(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_WidgetFirmwareCheckItem)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    setLabelStatus(0);
    ui->labelWarningIcon->setPixmap(QPixmap(QStringLiteral(":/image/images2/icon_warning.png")));
    ui->labelWarningIcon->setScaledContents(true);
    connect(ui->btnRepair, &QPushButton::clicked, this, [this]() {
        // The status changes before the signal goes out: the button is hidden against a second
        // click, and a result that a directly connected slot sets is not overwritten by
        // "repairing".
        setLabelStatus(1);
        emit signal_firmwareCheckRepair(m_theme);
    });
}

WidgetFirmwareCheckItem::~WidgetFirmwareCheckItem() { delete ui; }

void WidgetFirmwareCheckItem::setTheme(QString theme)
{
    m_theme = theme;
    ui->labelTheme->setText(theme);
}

// Includes any state text around the subject, so it can differ from the name that the repair
// signal carries.
QString WidgetFirmwareCheckItem::theme() { return ui->labelTheme->text(); }

void WidgetFirmwareCheckItem::setLabelStatus(int status)
{
    m_labelStatus = status;
    // Everything is hidden first, so states never mix. The casts give the braced list one element
    // type, which labels and buttons together would not have.
    for (QWidget *w : {static_cast<QWidget *>(ui->labelFailed), static_cast<QWidget *>(ui->labelSuccess),
                       static_cast<QWidget *>(ui->labelRepairing), static_cast<QWidget *>(ui->btnRepair),
                       static_cast<QWidget *>(ui->labelMessage), static_cast<QWidget *>(ui->labelWarningIcon)})
        w->hide();
    switch (status) {
    case 1:
        ui->labelRepairing->show();
        break;
    case 2:
        ui->labelSuccess->show();
        // The subject decides about the restart hint, in upper or lower case: "MAC" and "mac" both
        // match.
        if (m_theme.contains(QLatin1String("Mac"), Qt::CaseInsensitive)) {
            ui->labelMessage->setText(tr("请重启控制柜生效"));
            ui->labelMessage->show();
            ui->labelWarningIcon->show();
        }
        break;
    case 10:
        ui->btnRepair->show();
        break;
    case -1:
        ui->labelFailed->show();
        break;
    default:
        break;
    }
}

// Starts from m_theme and not from the shown text, so states do not pile up: subject "IP" gives
// "扫描IP..." for 1 and then "IP正常" for 2.
void WidgetFirmwareCheckItem::setThemeStatus(int status)
{
    switch (status) {
    case 0:
        ui->labelTheme->setText(m_theme);
        break;
    case 1:
        ui->labelTheme->setText(QStringLiteral("扫描") + m_theme + QStringLiteral("..."));
        break;
    case 2:
        ui->labelTheme->setText(m_theme + QStringLiteral("正常"));
        break;
    case -1:
        ui->labelTheme->setText(m_theme + QStringLiteral("异常"));
        break;
    default:
        break;
    }
}

// Here 2 means that the run is over, whatever it found, while 2 in setThemeStatus means a normal
// result.
void WidgetFirmwareCheckItem::setMainThemeStatus(int status)
{
    if (status == 1)
        ui->labelTheme->setText(m_theme + QStringLiteral("中"));
    else if (status == 2)
        ui->labelTheme->setText(m_theme + QStringLiteral("完成"));
}

void WidgetFirmwareCheckItem::setBigFont()
{
    // The label's style sheet names the size, so the large bold subject goes there too.
    ui->labelTheme->setStyleSheet(QStringLiteral("border: none;color: #2D3440;font-size: 18px;font-weight: bold;"));
    // Changing a copy of the label's present font keeps its family.
    QFont font = ui->labelTheme->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    ui->labelTheme->setFont(font);
    isBigTheme = true;
}
