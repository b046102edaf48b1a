// What the user does in the table: clicks, the current row and the selection, the move to the
// recycle bin, the sort indicator, the type filter, the recycle bin's display, and the
// restoring of selection and current row after a reload.
#include "MarkerListTableView.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>

#include <algorithm>

namespace {

// Marwel layout: markers of these types are never moved to the recycle bin by the list.
bool neverMovedToRecycleBin(const QString &type)
{
    static const QStringList types{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                                   QStringLiteral("Seizure-tonic"), QStringLiteral("Seizure-tachycardia"),
                                   QStringLiteral("Pattern-Rhythmic-Delta-SW"), QStringLiteral("Pattern-Rhythmic-Theta"),
                                   QStringLiteral("Pattern-Rhythmic-Alpha")};
    return types.contains(type, Qt::CaseInsensitive);
}

class SortingPause
{
public:
    explicit SortingPause(QTableView *view) : view(view), wasOn(view->isSortingEnabled())
    {
        view->setSortingEnabled(false);
    }
    ~SortingPause()
    {
        if (wasOn)
            view->setSortingEnabled(true);
    }

private:
    QTableView *view;
    bool wasOn;
};

}  // namespace

// --- clicks and the edit dialog -----------------------------------------------------------------

void MarkerListTableView::slot_itemClicked(QModelIndex index)
{
    if (index.column() != 1)
        jumpToMarker(index);
}

void MarkerListTableView::slot_itemDoubleClicked(QModelIndex index)
{
    if (!index.isValid() || !markerModel)
        return;
    const QString type = markerModel->data(markerModel->index(index.row(), 2)).toString();
    const bool impedance = type == QLatin1String("Impedance");
    const bool fromFile = !impedance && markerModel->data(markerModel->index(index.row(), 7)).toInt() != 0;
    if (fromFile || index.column() == 1)
        return;
    if (impedance)
        showImpedanceDialog(index);
    else
        showMarkerEditDialog(index);
}

void MarkerListTableView::slot_activated()
{
    QModelIndex index = indexUnderContextPoint();
    if (!index.isValid() || !markerModel || markerModel->data(markerModel->index(index.row(), 7)).toInt() != 0)
        return;
    showMarkerEditDialog(index);
}

// --- current row and selection ------------------------------------------------------------------

void MarkerListTableView::slot_currentIndexChanged(QModelIndex current, QModelIndex)
{
    if (!current.isValid() || !markerModel)
        return;
    const int id = markerModel->data(markerModel->index(current.row(), 0)).toInt();
    if (id == currentMarkerID)
        return;
    currentMarkerID = id;
    currentColumn = current.column();
    const QModelIndex begin = markerModel->index(current.row(), 3);
    if (!begin.isValid())
        return;
    const QString t = markerModel->data(begin).toString();
    highlightPending = true;
    markerToHighlight = currentMarkerID;
    emit sig_setVideoIndicatorToMarker(t);
    emit sig_jumpToEEG(t);
    if (!selectingNearestMarker)
        emit sig_selectPluginMarker(t);
}

void MarkerListTableView::slot_selectionChanged()
{
    selectedMarkerIDs.clear();
    selectedRowNumbers.clear();
    if (!markerModel || !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    for (const QModelIndex &row : rows) {
        selectedMarkerIDs.push_back(markerModel->data(markerModel->index(row.row(), 0)).toInt());
        selectedRowNumbers.push_back(row.row());
    }
    emit sig_shownRows(int(rows.size()));
    measureSelectionTime();
    sendMarkersToBeRated();
}

void MarkerListTableView::slot_modelReset()
{
    // A reload may come with a connection opened anew; the page statement is prepared again.
    pageDetails = QSqlQuery();
    pageDetailsPrepared = false;
    hideColumns();
    fetchAllRows();
    // A failed listing leaves the model without listed rows; it is not a list of no markers.
    listingFailed = !markerModel || !markerModel->isListed();
    rebuildTimeIndex();
    if (!markerModel || !selectionModel())
        return;

    QItemSelection restored;
    bool anyListed = false;
    for (int id : selectedMarkerIDs) {
        const QModelIndex found = indexForMarkerID(id, 0);
        if (found.isValid()) {
            anyListed = true;
            restored.select(markerModel->index(found.row(), 0), markerModel->index(found.row(), 7));
        }
    }
    if (!selectedMarkerIDs.empty() && !anyListed && !selectedRowNumbers.empty()) {
        int row = selectedRowNumbers.front();
        const QCheckBox *autoNext = parentWidget() ? parentWidget()->findChild<QCheckBox *>(
                                                         QStringLiteral("enableAutoSelectNextMarkerCheckBox"))
                                                   : nullptr;
        if (autoNext && autoNext->isChecked())
            row -= 1;
        if (row >= 0 && row < markerModel->rowCount()) {
            currentMarkerID = markerModel->data(markerModel->index(row, 0)).toInt();
            restored.select(markerModel->index(row, 0), markerModel->index(row, 7));
        }
    }
    if (!restored.isEmpty())
        selectionModel()->select(restored, QItemSelectionModel::Select);
    const QModelIndex current = indexForMarkerID(currentMarkerID, currentColumn);
    if (current.isValid()) {
        const ColumnsKept columns(this);
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        columns.restore();
    }
}

// --- the recycle bin ----------------------------------------------------------------------------

void MarkerListTableView::slot_changeVisibilityToFalseForSelection()
{
    if (!markerModel || !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The selection is kept by marker: the list goes on polling for new results while a question
    // is open, and a reload then moves the rows under it.
    struct Chosen
    {
        int markerID;
        int row;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(size_t(rows.size()));
    for (const QModelIndex &row : rows)
        chosen.push_back({markerModel->data(markerModel->index(row.row(), 0)).toInt(), row.row()});
    auto ask = [this](const QString &title, const QString &text) {
        QMessageBox *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        return box->exec() == QMessageBox::Yes;
    };
    if (!deletingByKey && !isMarwelLayout &&
        !ask(tr("Move selected markers to recycle bin"),
             tr("Are you sure you want to move the selected markers to recycle bin?")))
        return;
    auto typeOf = [this](int row) { return markerModel->data(markerModel->index(row, 2)).toString(); };
    if (isMarwelLayout) {
        const bool anyOther = std::any_of(chosen.begin(), chosen.end(),
                                          [&](const Chosen &c) { return !neverMovedToRecycleBin(typeOf(c.row)); });
        if (anyOther && !ask(tr("Delete selected markers"),
                             tr("Are you sure you want to delete the selected markers permanently?")))
            return;
    }

    std::vector<int> candidates;
    // The rows picked one by one come in the order they were picked: the marker after them is
    // the one below the bottom row moved (ascending) or above the top one (descending), which
    // is no marker being moved.
    int bottomRow = -1;
    int topRow = -1;
    {
        SortingPause pause(this);
        // Where the list was reloaded meanwhile, each marker is looked up again; one that is no
        // longer listed is left alone.
        bool everyRowFetched = false;
        for (Chosen &c : chosen) {
            if (c.row >= markerModel->rowCount() || markerModel->data(markerModel->index(c.row, 0)).toInt() != c.markerID) {
                if (!everyRowFetched) {
                    fetchAllRows();
                    everyRowFetched = true;
                }
                const QModelIndex found = indexForMarkerID(c.markerID, 0);
                c.row = found.isValid() ? found.row() : -1;
            }
        }
        for (const Chosen &c : chosen) {
            if (c.row < 0)
                continue;
            if (markerModel->data(markerModel->index(c.row, 7)).toInt() != 0)
                continue;
            if (isMarwelLayout && neverMovedToRecycleBin(typeOf(c.row)))
                continue;
            candidates.push_back(c.markerID);
            bottomRow = std::max(bottomRow, c.row);
            topRow = topRow < 0 ? c.row : std::min(topRow, c.row);
        }
        if (candidates.empty())
            return;
        int next = -1;
        if (!deletedMarkersShown) {
            fetchAllRows();
            if (horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder) {
                if (bottomRow + 1 < markerModel->rowCount())
                    next = markerModel->data(markerModel->index(bottomRow + 1, 0)).toInt();
            } else if (topRow > 0) {
                next = markerModel->data(markerModel->index(topRow - 1, 0)).toInt();
            }
        }
        if (!hideMarkers(candidates))
            return;
        refreshModel();
        refreshAllPlots();
        if (!deletedMarkersShown && next != -1)
            selectMarkerRow(next);
    }
    // Marwel layout: the markers just moved are deleted for good, and only they.
    if (isMarwelLayout)
        purgeRecycleBin(&candidates);
}

void MarkerListTableView::slot_changeVisibilityToFalseForAll()
{
    selectAll();
    slot_changeVisibilityToFalseForSelection();
    clearSelection();
}

// --- display settings ---------------------------------------------------------------------------

void MarkerListTableView::slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    if (!markerModel)
        return;
    markerModel->sortColumn = logicalIndex;
    markerModel->sortOrder = order == Qt::DescendingOrder ? 1 : 0;
    relistModel();
}

void MarkerListTableView::slot_typeToDisplayChanged(QStringList currentTypes)
{
    this->currentTypes = currentTypes;
    if (!markerModel)
        return;
    {
        SortingPause pause(this);
        // "All types" lists every type, also one stored since the catalogue was last built (a
        // plug-in's new type); an empty choice lists nothing.
        if (currentTypes.contains(QStringLiteral("All types"), Qt::CaseInsensitive))
            markerModel->currentTypes.clear();
        else
            markerModel->currentTypes = currentTypes.isEmpty() ? QStringList{QString()} : currentTypes;
        relistModel();
        viewport()->update();
    }
    refreshAllPlots();
}

void MarkerListTableView::slot_showDeletedMarkers(bool isShown)
{
    deletedMarkersShown = isShown;
    if (!markerModel)
        return;
    markerModel->setShowDeletedMarkers(isShown);
    refreshModel();
    if (markerModel->rowCount() > 0)
        emit markerModel->dataChanged(markerModel->index(0, 0),
                                      markerModel->index(markerModel->rowCount() - 1, markerModel->columnCount() - 1));
    emit markerModel->layoutChanged();
    emit markerModel->sig_requestMarkerUpdateForPlot();
}
