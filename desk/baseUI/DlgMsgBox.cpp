#include "DlgMsgBox.h"
#include "ui_DlgMsgBox.h"

#include "BaseResources.h"
#include "Overlay.h"

#include <QFontMetrics>
#include <QStyle>

namespace {
const int kCardSideMargins = 112;
const int kTitleHeight = 96;
const int kTitleIconPadding = 40;  // the icon title's padding-left
// Room kept between a grown card and the sides of what it covers.
const int kCoveredSideMargin = 40;
}

DlgMsgBox::DlgMsgBox(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::DlgMsgBox)
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
    m_cardWidth = ui->widget->minimumWidth();
    Overlay::applyOverlayLook(this);
    Overlay::coverParent(this);
    ui->labelInfo->setWordWrap(true);
    ui->labelTitle->hide();
    ui->labelInfo->hide();
    ui->btnNo->hide();
    ui->btnYes->hide();

    // The signal reaches its receivers before the box closes.
    connect(ui->btnYes, &QPushButton::clicked, this, [this] {
        m_btn = QMessageBox::Ok;
        emit clickedOk();
        close();
    });
    connect(ui->btnNo, &QPushButton::clicked, this, [this] {
        m_btn = QMessageBox::Cancel;
        emit clickedCancel();
        close();
    });
}

DlgMsgBox::~DlgMsgBox()
{
    delete ui;
}

void DlgMsgBox::setTitle(QString str, DlgMsgBox::Type type)
{
    ui->labelTitle->setText(str);
    ui->labelTitleNo->setText(str);
    ui->labelTitle->show();
    ui->labelTitleNo->hide();

    const char *state = nullptr;
    switch (type) {
    case ok: state = "ok"; break;
    case error: state = "error"; break;
    case warn: state = "warn"; break;
    case none:
        ui->labelTitle->setProperty("state", "none");
        ui->labelTitle->hide();
        ui->labelTitleNo->show();
        ui->labelTitleNo->setFixedHeight(kTitleHeight);
        return;
    default:
        return;
    }
    ui->labelTitle->style()->unpolish(ui->labelTitle);
    ui->labelTitle->setProperty("state", state);
    ui->labelTitle->style()->polish(ui->labelTitle);
}

void DlgMsgBox::setText(QString str, bool bShow)
{
    m_strText = str;
    ui->labelInfo->setText(str);
    ui->labelInfo->setVisible(bShow);
    m_bShowText = bShow;
}

void DlgMsgBox::setOk(QString str, bool bShow)
{
    ui->btnYes->setText(str);
    ui->btnYes->setVisible(bShow);
    m_bShowOk = bShow;
}

void DlgMsgBox::setCancel(QString str, bool bShow)
{
    ui->btnNo->setText(str);
    ui->btnNo->setVisible(bShow);
    m_bShowCancel = bShow;
}

void DlgMsgBox::setDefaultButton(QMessageBox::StandardButton button)
{
    m_enter = button;
}

void DlgMsgBox::setEscapeButton(QMessageBox::StandardButton button)
{
    m_escape = button;
}

void DlgMsgBox::show()
{
    Overlay::coverParent(this);
    // Measure with the fonts the style sheets give, not the form's.
    ensurePolished();

    // The card grows for a path on a line of its own as far as the window leaves room.
    const int cardWidth = Overlay::cardWidthForPaths(m_bShowText ? m_strText : QString(), ui->labelInfo->font(), m_cardWidth,
                                                     kCardSideMargins, width() - 2 * kCoveredSideMargin);
    ui->widget->setFixedWidth(cardWidth);

    // A title wider than the card takes a second line (its 96 px hold it); one that fits keeps
    // its single line.
    const int titleWidth = cardWidth - kCardSideMargins;
    ui->labelTitle->setWordWrap(QFontMetrics(ui->labelTitle->font()).horizontalAdvance(ui->labelTitle->text()) + kTitleIconPadding
                                > titleWidth);
    ui->labelTitleNo->setWordWrap(QFontMetrics(ui->labelTitleNo->font()).horizontalAdvance(ui->labelTitleNo->text()) > titleWidth);

    int height = ui->labelTitle->height();
    if (m_bShowText) {
        // Every line of the text shows: its own line breaks and those of the card's width.
        const int lineWidth = cardWidth - kCardSideMargins;
        int textHeight = 0;
        Overlay::setWrappedText(ui->labelInfo, m_strText, lineWidth, &textHeight);
        ui->labelInfo->setFixedSize(lineWidth, qMax(textHeight, QFontMetrics(ui->labelInfo->font()).height()));
        height += ui->labelInfo->height();
    }

    if (m_bShowOk && m_bShowCancel) {
        ui->btnYes->setFixedSize(150, 44);
        ui->btnNo->setFixedSize(150, 44);
        if (!m_pSpacer) {
            m_pSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
            ui->horizontalLayout->insertSpacerItem(1, m_pSpacer);
        }
    } else if (m_bShowOk || m_bShowCancel) {
        ui->btnYes->setFixedSize(200, 44);
        ui->btnNo->setFixedSize(200, 44);
        if (m_pSpacer) {
            ui->horizontalLayout->removeItem(m_pSpacer);
            delete m_pSpacer;
            m_pSpacer = nullptr;
        }
    }
    if (m_bShowOk || m_bShowCancel)
        height += ui->btnYes->height() + 112;

    ui->widget->setFixedHeight(height);

    // A named button that is not shown leaves the key to the one that is.
    const std::initializer_list<QAbstractButton *> ok = {ui->btnYes, ui->btnNo};
    const std::initializer_list<QAbstractButton *> cancel = {ui->btnNo, ui->btnYes};
    Overlay::setKeys(this, m_enter == QMessageBox::Cancel ? cancel : ok, m_escape == QMessageBox::Ok ? ok : cancel);
    raise();
    QWidget::show();
}

QMessageBox::StandardButton DlgMsgBox::getClickBtn() const
{
    return m_btn;
}
