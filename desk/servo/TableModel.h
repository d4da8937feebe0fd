#pragma once
// Item model of the servo parameter table: plain standard items, every cell centred; the column
// titles shown in the window's language.
#include <QStandardItemModel>

class TableModel : public QStandardItemModel {
    Q_OBJECT

public:
    explicit TableModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The language changed: the views draw the titles again.
    void retranslateHeader();
};
