/*
 * Draws two buttons per cell by rendering a hidden widget, and finds the pressed button by
 * comparing the mouse position with that widget's layout. paint() creates a panel on a cell's
 * first drawing and keeps it in m_btnWidgets, updating its enabled state, colour and geometry each
 * time. editorEvent() relies on that geometry and turns a hit into startSingleRead or
 * startSingleWrite with the row. clear() drops the panels, and later paints build new ones.
 */
#include "ReadAWriteBtnDelegate.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {
const char kPlainPanel[] = "background-color:rgb(255,255,255);color:#0047BB;";
const char kPidPanel[] = "background-color:rgba(238, 244, 252);color:#0047BB;";
// Only marked for translation here; tr() looks the text up when a panel is made or retranslated.
const char kRead[] = QT_TRANSLATE_NOOP("ReadAWriteBtnDelegate", "Read");
const char kWrite[] = QT_TRANSLATE_NOOP("ReadAWriteBtnDelegate", "Write");
} // namespace

ReadAWriteBtnDelegate::ReadAWriteBtnDelegate(QObject *parent)
    : QItemDelegate(parent)
{
    // The delegate listens to its own signal: emitting it with a row number is how that row is
    // added to the PID list. The new colour appears at the row's next paint.
    connect(this, &ReadAWriteBtnDelegate::signal_renderPIDWidget, this,
            [this](int row) { m_pidWidgetList.append(row); });
}

ReadAWriteBtnDelegate::~ReadAWriteBtnDelegate()
{
    // The panels have no parent widget, so nothing else deletes them.
    qDeleteAll(m_btnWidgets);
}

QWidget *ReadAWriteBtnDelegate::makePanel(const QModelIndex &index) const
{
    auto *panel = new QWidget();
    // Its style-sheet background is drawn although it is never shown.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("font-size: 16px;background-color:rgb(255,255,255);color:#0047BB;"));
    auto *row = new QHBoxLayout(panel);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    auto *read = new QPushButton(tr(kRead), panel);
    read->setObjectName(QStringLiteral("btnRead"));
    read->setCursor(Qt::PointingHandCursor);
    read->setMaximumWidth(60);
    read->setStyleSheet(QStringLiteral("QPushButton{font-size: 16px;background-color: transparent;border-top:none;"
                                       "border-bottom:none;border-left:none; border-right: 1px solid #0047BB;}"));
    auto *write = new QPushButton(tr(kWrite), panel);
    write->setObjectName(QStringLiteral("btnWrite"));
    write->setCursor(Qt::PointingHandCursor);
    write->setMaximumWidth(60);
    write->setStyleSheet(QStringLiteral("QPushButton{font-size: 16px;background-color: transparent;border:none;}"
                                        "QPushButton:disabled{color:rgba(0, 71, 187, 80);}"));
    row->addWidget(read);
    row->addWidget(write);
    // Polished now, so that a later style sheet takes effect although the panel is never shown.
    panel->ensurePolished();
    return panel;
}

void ReadAWriteBtnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // value() gives a null pointer for an unknown index without adding an entry.
    QWidget *panel = m_btnWidgets.value(index);
    if (!panel) {
        panel = makePanel(index);
        m_btnWidgets.insert(index, panel);
    }
    // "Write" follows the row's read-only flag, also after a later import.
    const QVariant readOnly = index.data(Qt::DisplayRole);
    // A cell without data counts as writable, since only a valid true disables the button.
    if (auto *write = panel->findChild<QPushButton *>(QStringLiteral("btnWrite")))
        write->setDisabled(readOnly.isValid() && readOnly.toBool());
    const QString sheet = QLatin1String(m_pidWidgetList.contains(index.row()) ? kPidPanel : kPlainPanel);
    // Setting a style sheet restyles the panel and its buttons, so it is done only when the colour
    // really changes.
    if (panel->styleSheet() != sheet)
        panel->setStyleSheet(sheet);
    // Also the reference for the hit test in editorEvent().
    panel->setGeometry(option.rect);
    // The panel is never shown: lay its buttons out for the cell before drawing it.
    panel->layout()->activate();
    painter->save();
    // render() draws at the painter's origin, which is therefore moved to the cell's corner.
    painter->translate(option.rect.topLeft());
    panel->render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

QWidget *ReadAWriteBtnDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}

bool ReadAWriteBtnDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A cell that was never drawn has no panel and so no button to hit.
        if (QWidget *panel = m_btnWidgets.value(index)) {
            // The panel's geometry is the cell it was last drawn in.
            const QPoint at = static_cast<QMouseEvent *>(event)->pos() - panel->geometry().topLeft();
            for (QPushButton *button : panel->findChildren<QPushButton *>()) {
                // Button geometry is relative to the panel: with the cell at (100, 60), a press at
                // (130, 70) is tested as (30, 10).
                if (!button->geometry().contains(at))
                    continue;
                if (button->objectName() == QLatin1String("btnRead"))
                    emit startSingleRead(index.row());
                else if (button->objectName() == QLatin1String("btnWrite") && button->isEnabled())
                    emit startSingleWrite(index.row());
                // Ends the search at the hit button, also when it is a disabled "Write" that emits
                // nothing.
                break;
            }
        }
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}

void ReadAWriteBtnDelegate::retranslate()
{
    for (QWidget *panel : qAsConst(m_btnWidgets)) {
        const QPair<const char *, const char *> texts[] = {{"btnRead", kRead}, {"btnWrite", kWrite}};
        for (const auto &t : texts)
            if (auto *button = panel->findChild<QPushButton *>(QLatin1String(t.first)))
                button->setText(tr(t.second));
    }
}

void ReadAWriteBtnDelegate::clear()
{
    // deleteLater() keeps a panel alive until control is back in the event loop, so a slot run
    // from editorEvent() can call clear() while that panel is still in use.
    for (QWidget *panel : qAsConst(m_btnWidgets))
        panel->deleteLater();
    // The keys are plain QModelIndex values, which do not follow their rows when the model
    // changes, so they must not outlive a reload of the table.
    m_btnWidgets.clear();
    m_pidWidgetList.clear();
}
