/*
 * Draws a check box into one header section and toggles it on a left press. A press flips the
 * state and emits checkBoxClicked(), while setIsChecked() changes it silently, so the owner can
 * bring the box in line with the rows without triggering a tick-all.
 */
#include "MyCheckBoxHeader.h"

#include "ServoTableStyle.h"
#include "VelmoTableView.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kCheckSection = 1;
}

MyCheckBoxHeader::MyCheckBoxHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsMovable(true);
    setFirstSectionMovable(true);
}

void MyCheckBoxHeader::setIsChecked(bool checked)
{
    if (isChecked_ == checked)
        return;
    isChecked_ = checked;
    viewport()->update();
}

void MyCheckBoxHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The base class may change the painter's state, which must not leak into the indicator drawn
    // next.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex == kCheckSection)
        ServoTableStyle::drawCheckIndicator(painter, rect, isChecked_, true, style());
}

void MyCheckBoxHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        const int at = orientation() == Qt::Horizontal ? qRound(event->localPos().x()) : qRound(event->localPos().y());
        // Looks up the logical index, so the box is still found after sections were dragged to
        // other places.
        if (logicalIndexAt(at) == kCheckSection) {
            isChecked_ = !isChecked_;
            viewport()->update();
            emit checkBoxClicked(isChecked_);
            // Skipping the base class keeps a press on the box from also starting a section drag.
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void MyCheckBoxHeader::mouseMoveEvent(QMouseEvent *event)
{
    // A header has no cell under the cursor: this only hides a tool tip still shown.
    VelmoTableView::showCellToolTip(this, indexAt(event->pos()), event->globalPos());
    QHeaderView::mouseMoveEvent(event);
}
