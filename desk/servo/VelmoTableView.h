#pragma once
// The servo parameter table: movable columns; the text of the cell under the mouse shows as
// a tool tip.
#include <QTableView>

class VelmoTableView : public QTableView {
    Q_OBJECT

public:
    explicit VelmoTableView(QWidget *parent = nullptr);

    // Tool tip duration of a hovered cell's text.
    static constexpr int kToolTipMs = 8000;
    // Shows the display text of index as a tool tip at the cursor for w; hides it when there is none.
    static void showCellToolTip(QWidget *w, const QModelIndex &index, const QPoint &globalPos);

signals:
    void signalUpdateVerticalHeaderData(int logicalIndex, int oldVisualIndex, int newVisualIndex);

public slots:
    void slotSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};
