// The view's column delegates, its marker edit dialog and the impedance dialog: created,
// wired and fed in this one place.
#include "MarkerListTableView.h"

#include <QDebug>

void MarkerListTableView::installDelegates()
{
}

void MarkerListTableView::handRecordingRangeToDelegates()
{
}

void MarkerListTableView::handTypesToDelegates()
{
}

int MarkerListTableView::createEditDialog()
{
    return 0;
}

void MarkerListTableView::destroyEditDialog()
{
}

void MarkerListTableView::setEditDialogCompleterList(const QStringList &)
{
}

QStringList MarkerListTableView::editDialogCompleterList() const
{
    return QStringList();
}

void MarkerListTableView::markerEditDlgPositioning()
{
}

void MarkerListTableView::showMarkerEditDialog(QModelIndex &)
{
}

void MarkerListTableView::showImpedanceDialog(QModelIndex &)
{
}
