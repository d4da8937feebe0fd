#include "ReadAWriteBtnDelegate.h"

#include <QWidget>

ReadAWriteBtnDelegate::ReadAWriteBtnDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void ReadAWriteBtnDelegate::setRowWidget(int row, QWidget *w)
{
    if (QWidget *old = m_rowWidgets.value(row))
        if (old != w)
            old->deleteLater();
    if (!m_rows.contains(row))
        m_rows.append(row);
    m_rowWidgets.insert(row, w);
}

QWidget *ReadAWriteBtnDelegate::rowWidget(int row) const { return m_rowWidgets.value(row); }

void ReadAWriteBtnDelegate::clear()
{
    for (const QPointer<QWidget> &w : qAsConst(m_rowWidgets))
        if (w)
            w->deleteLater();
    m_rowWidgets.clear();
    m_rows.clear();
}
