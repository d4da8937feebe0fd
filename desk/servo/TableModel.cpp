#include "TableModel.h"

#include <QCoreApplication>

TableModel::TableModel(QObject *parent)
    : QStandardItemModel(parent)
{
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QStandardItemModel::data(index, role);
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant title = QStandardItemModel::headerData(section, orientation, role);
    // The template's column titles are shown in the language of the window; the model keeps them
    // as the file gave them.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && title.type() == QVariant::String)
        return QCoreApplication::translate("TableModel", title.toString().toUtf8().constData());
    return title;
}

void TableModel::retranslateHeader()
{
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}
