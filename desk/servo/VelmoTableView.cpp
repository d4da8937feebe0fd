/*
 * Shows the hovered cell's text as a tool tip and passes row moves in the vertical header on as
 * the view's own signal.
 */
#include "VelmoTableView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QToolTip>

VelmoTableView::VelmoTableView(QWidget *parent)
    : QTableView(parent)
{
    horizontalHeader()->setSectionsMovable(true);
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, &VelmoTableView::slotSectionMoved);
}

void VelmoTableView::slotSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    emit signalUpdateVerticalHeaderData(logicalIndex, oldVisualIndex, newVisualIndex);
}

void VelmoTableView::showCellToolTip(QWidget *w, const QModelIndex &index, const QPoint &globalPos)
{
    // Hidden first, so a cell without data, or a position outside the cells with its invalid
    // index, leaves no old tip standing.
    QToolTip::hideText();
    const QVariant text = index.data(Qt::DisplayRole);
    if (text.isValid())
        QToolTip::showText(globalPos, text.toString(), w, QRect(), kToolTipMs);
}

void VelmoTableView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves stop here: the table has no drag selection.
    showCellToolTip(this, indexAt(event->pos()), event->globalPos());
}
