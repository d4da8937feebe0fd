#include "VelmoTableView.h"

#include <QHeaderView>

VelmoTableView::VelmoTableView(QWidget *parent)
    : QTableView(parent)
{
    horizontalHeader()->setSectionsMovable(true);
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, &VelmoTableView::slotVerticalSectionMoved);
}

void VelmoTableView::slotVerticalSectionMoved(int, int, int)
{
    // Rows keep their model order; nothing follows a moved row yet.
}
