/*
 * Builds a table of names and MAC addresses in code, as a card centred on an overlay over the
 * parent. The constructor adds the rows from top to bottom and sums their heights on the way, so
 * that the card can be fixed to its content at the end. Only the title and the close button are
 * kept as members, because their texts are set again when the language changes.
 */
#include "FormMacDetail.h"

#include "Overlay.h"
#include "SystemToolUi.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kCellStyle[] = "background-color: %1;border: none;color: #2D3440;font-size: 16px;";

// The label has no parent yet: the caller must put it in a layout of the card, which then owns it.
// The name column is fixed at 180; the address column starts at 270 and takes the width left over.
QLabel *cell(const QString &text, const char *background, bool fixedWidth)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromLatin1(kCellStyle).arg(QLatin1String(background)));
    if (fixedWidth) {
        label->setFixedSize(180, 44);
    } else {
        label->setMinimumSize(270, 44);
        label->setMaximumHeight(44);
    }
    return label;
}

} // namespace

FormMacDetail::FormMacDetail(QWidget *parent, QList<QPair<QString, QString>> allCard)
    : UIBaseWidget(parent)
{
    SystemToolUi::initResources();
    setObjectName(QStringLiteral("FormMacDetail"));
    Overlay::applyOverlayLook(this);
    Overlay::coverParent(this);

    auto *grid = new QGridLayout(this);
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("widgetMacCard"));
    card->setFixedSize(500, 350);
    card->setStyleSheet(QStringLiteral("background-color: rgb(250, 253, 255);border-radius: 4px;"));
    grid->addWidget(card, 0, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(card);
    column->setSpacing(1);
    column->setContentsMargins(14, 0, 14, 20);

    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("labelMacTitle"));
    m_title->setFixedHeight(60);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("border: none;font-size: 22px;font-weight: 500;color: #2D3440;"));
    column->addWidget(m_title);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel *headName = cell(QStringLiteral("Name"), "#EEF1F5", true);
    QLabel *headMac = cell(QStringLiteral("Mac"), "#EEF1F5", false);
    header->addWidget(headName);
    header->addWidget(headMac);
    column->addLayout(header);
    // The heights are already valid before any layout has run, because the size limits resize a
    // widget at once: 60 + 44 = 104.
    int height = m_title->height() + qMax(headName->height(), headMac->height());

    int i = 0;
    // The object names count from 1, so the first card's labels are labelName1 and labelMac1.
    for (const QPair<QString, QString> &entry : allCard) {
        ++i;
        auto *line = new QHBoxLayout;
        line->setObjectName(QStringLiteral("horizontalLayout%1").arg(i));
        line->setSpacing(6);
        QLabel *name = cell(entry.first, "rgb(250, 253, 255)", true);
        name->setObjectName(QStringLiteral("labelName%1").arg(i));
        QLabel *mac = cell(entry.second, "rgb(250, 253, 255)", false);
        mac->setObjectName(QStringLiteral("labelMac%1").arg(i));
        line->addWidget(name);
        line->addWidget(mac);
        column->addLayout(line);
        auto *separator = new QFrame(card);
        separator->setObjectName(QStringLiteral("line%1").arg(i));
        separator->setFixedHeight(1);
        separator->setMinimumWidth(100);
        separator->setStyleSheet(QStringLiteral("background-color: #DFE3E5;border: none;"));
        column->addWidget(separator);
        // Adds 44 + 1 = 45 for each card.
        height += qMax(name->height(), mac->height()) + separator->height();
    }

    column->addStretch();
    m_close = new QPushButton(card);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setFixedSize(140, 44);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("background: #0047BB;border-radius: 3px;font-size: 16px;color: #FAFDFF;"));
    column->addWidget(m_close, 0, Qt::AlignHCenter);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {m_close}, {m_close});
    // What the bottom margin and the spacing leave of the 120 goes to the stretch above the
    // button.
    height += m_close->height() + 120;

    // Replaces the first height of 350: two cards give 104 + 90 + 164 = 358, an empty list 268.
    card->setFixedHeight(height);
    retranslate();
}

// QWidget::show is not virtual, so a call through a QWidget pointer shows the view without raising
// it.
void FormMacDetail::show()
{
    raise();
    QWidget::show();
}

// Needs both widgets, so the constructor calls it last.
void FormMacDetail::retranslate()
{
    m_title->setText(tr("Mac地址"));
    m_close->setText(tr("关闭"));
}

bool FormMacDetail::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Handled fully here; the base class does not see this event.
        retranslate();
        return true;
    }
    return UIBaseWidget::event(event);
}
