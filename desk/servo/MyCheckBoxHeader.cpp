#include "MyCheckBoxHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

MyCheckBoxHeader::MyCheckBoxHeader(int checkColumn, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_checkColumn(checkColumn)
{
    setSectionsClickable(true);
}

void MyCheckBoxHeader::setIsChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    viewport()->update();
}

void MyCheckBoxHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != m_checkColumn)
        return;
    QStyleOptionButton box;
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &box, this);
    box.rect = QRect(rect.center() - indicator.center(), indicator.size());
    box.state = QStyle::State_Enabled | (m_checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
}

void MyCheckBoxHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && logicalIndexAt(event->pos()) == m_checkColumn) {
        m_checked = !m_checked;
        viewport()->update();
        emit checkBoxClicked(m_checked);
        return;
    }
    QHeaderView::mousePressEvent(event);
}
