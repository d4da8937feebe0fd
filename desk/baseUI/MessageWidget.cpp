#include "MessageWidget.h"
#include "ui_MessageWidget.h"

#include "Overlay.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QtMath>

#include <algorithm>

namespace {
const int kCardSideMargins = 112;
const int kMinCardHeight = 184;
// Room kept between a grown card and the sides of what it covers.
const int kCoveredSideMargin = 40;

// The widest line of text that is a path or an address: no blank in it, a slash or backslash.
int widestPathLine(const QString &text, const QFont &font)
{
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || !(trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))))
            continue;
        if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
            continue;
        widest = qMax(widest, QFontMetricsF(font).horizontalAdvance(trimmed));
    }
    return qCeil(widest);
}
} // namespace

MessageWidget::MessageWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::MessageWidget)
{
    ui->setupUi(this);
    m_cardWidth = ui->widget->minimumWidth();
    Overlay::applyOverlayLook(this);
    Overlay::coverParent(this);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &QWidget::close);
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

void MessageWidget::show()
{
    Overlay::coverParent(this);
    // Measure with the fonts the style sheets give, not the form's.
    ensurePolished();

    QLabel *label = ui->labelMessage;
    const QString text = Overlay::unwrappedText(label);
    int cardWidth = m_cardWidth;
    const int room = width() - 2 * kCoveredSideMargin;
    const int wanted = widestPathLine(text, label->font()) + kCardSideMargins + 2; // 2: rounding of the layout
    if (wanted > cardWidth)
        cardWidth = qMax(cardWidth, qMin(wanted, room));
    const int lineWidth = cardWidth - kCardSideMargins;

    int height = 0;
    Overlay::setWrappedText(label, text, lineWidth, &height);
    label->setFixedWidth(lineWidth);
    if (height < 1)
        height = QFontMetrics(label->font()).height();
    label->setFixedHeight(height + 64);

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
