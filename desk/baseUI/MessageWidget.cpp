/*
 * Shows a message in a card that is sized when the box is shown. setMessage and setBtnText only
 * store texts in the form; show() covers the parent, measures the message through the Overlay
 * helpers, breaks it into lines and fixes the label and card sizes. The confirm button closes the
 * box, which also deletes it.
 */
#include "MessageWidget.h"
#include "ui_MessageWidget.h"

#include "Overlay.h"

#include <QFontMetrics>

namespace {
const int kCardSideMargins = 112;
const int kMinCardHeight = 184;
// Room kept between a grown card and the sides of what it covers.
const int kCoveredSideMargin = 40;
} // namespace

MessageWidget::MessageWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::MessageWidget)
{
    ui->setupUi(this);
    // Read before show() fixes the card's size, since setFixedSize overwrites the minimum width; a
    // later show() can so start from the form's width again.
    m_cardWidth = ui->widget->minimumWidth();
    Overlay::applyOverlayLook(this);
    Overlay::coverParent(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &QWidget::close);
    // One button: Enter and Escape both press it.
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
}

MessageWidget::~MessageWidget()
{
    delete ui;
}

void MessageWidget::setMessage(QString type, QString message)
{
    ui->labelMessage->setTextFormat(Qt::PlainText);
    if (type == QLatin1String("warn"))
        ui->labelMessage->setStyleSheet(QStringLiteral("border:none;color:rgb(255, 0, 0);font-size:16px;font-weight: normal;"));
    else
        ui->labelMessage->setStyleSheet(QStringLiteral("border:none;color:rgb(0, 0, 255);font-size:16px;font-weight: normal;"));
    ui->labelMessage->setText(message);
    ui->btnConfirm->setVisible(true);
}

void MessageWidget::setBtnText(QString txt)
{
    ui->btnConfirm->setText(txt);
}

// QWidget::show() is not virtual, so this must be called through a MessageWidget pointer; through
// a QWidget pointer the box would appear without being sized.
void MessageWidget::show()
{
    Overlay::coverParent(this);
    // Measure with the fonts the style sheets give, not the form's.
    ensurePolished();

    QLabel *label = ui->labelMessage;
    // On a second show() the label holds broken lines; wrapping starts from the text as given, so
    // old breaks do not pile up.
    const QString text = Overlay::unwrappedText(label);
    const int cardWidth =
        Overlay::cardWidthForPaths(text, label->font(), m_cardWidth, kCardSideMargins, width() - 2 * kCoveredSideMargin);
    const int lineWidth = cardWidth - kCardSideMargins;

    int height = 0;
    Overlay::setWrappedText(label, text, lineWidth, &height);
    label->setFixedWidth(lineWidth);
    if (height < 1)
        height = QFontMetrics(label->font()).height();
    label->setFixedHeight(height + 64);

    // With a text 20 high the label is 84; a button of 40 would make 84 + 40 + 32 = 156, so the
    // minimum of 184 applies.
    ui->widget->setFixedSize(cardWidth, qMax(kMinCardHeight, label->height() + ui->btnConfirm->height() + 32));
    raise();
    QWidget::show();
}

bool MessageWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}
