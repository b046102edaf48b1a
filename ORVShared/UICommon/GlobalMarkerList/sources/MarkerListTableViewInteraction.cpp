// What the user does in the table: clicks, the current row and the selection, the move to the
// recycle bin, the sort indicator, the type filter, the recycle bin's display, and the
// restoring of selection and current row after a reload.
#include "MarkerListTableView.h"

void MarkerListTableView::slot_modelReset() {}
void MarkerListTableView::slot_itemDoubleClicked(QModelIndex) {}
void MarkerListTableView::slot_itemClicked(QModelIndex) {}
void MarkerListTableView::slot_selectionChanged() {}
void MarkerListTableView::slot_currentIndexChanged(QModelIndex, QModelIndex) {}
void MarkerListTableView::slot_activated() {}
void MarkerListTableView::slot_changeVisibilityToFalseForSelection() {}
void MarkerListTableView::slot_changeVisibilityToFalseForAll() {}
void MarkerListTableView::slot_sortIndicatorChanged(int, Qt::SortOrder) {}
void MarkerListTableView::slot_typeToDisplayChanged(QStringList) {}
void MarkerListTableView::slot_showDeletedMarkers(bool) {}
