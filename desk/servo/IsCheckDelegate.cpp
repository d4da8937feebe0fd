/*
 * Paints a tick over the normal cell drawing and flips it on a mouse press, with the model's
 * Qt::UserRole value as the only state. editorEvent() announces and stores the new value; paint()
 * reads it back.
 */
#include "IsCheckDelegate.h"

#include "Define.h"
#include "ServoTableStyle.h"

#include <QApplication>
#include <QMouseEvent>

IsCheckDelegate::IsCheckDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

void IsCheckDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem plain(option);
    // Without the focus state the base class draws no focus frame around the cell.
    plain.state &= ~QStyle::State_HasFocus;
    QItemDelegate::paint(painter, plain, index);
    if (index.column() == colIsCheck)
        ServoTableStyle::drawCheckIndicator(painter, option.rect, index.data(Qt::UserRole).toBool(), false,
                                            QApplication::style());
}

QWidget *IsCheckDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No editor: the tick changes through editorEvent() alone.
    return nullptr;
}

void IsCheckDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool IsCheckDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // The second press of a fast double click arrives as MouseButtonDblClick; leaving it out would
    // lose that toggle.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && index.column() == colIsCheck && option.rect.contains(static_cast<QMouseEvent *>(event)->pos())) {
        const bool ticked = !index.data(Qt::UserRole).toBool();
        emit signalIsCheckHeader(ticked);
        model->setData(index, ticked, Qt::UserRole);
    }
    return QItemDelegate::editorEvent(event, model, option, index);
}
