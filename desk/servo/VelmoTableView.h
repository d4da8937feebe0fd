#pragma once
// The servo parameter table: columns can be moved by dragging their header.
#include <QTableView>

class VelmoTableView : public QTableView {
    Q_OBJECT

public:
    explicit VelmoTableView(QWidget *parent = nullptr);

private slots:
    void slotVerticalSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
};
