/*
 * Fills the recordings table and the files table from result models and picks their first rows.
 * Each cell carries its row's database key under Qt::UserRole, so the key moves along when the
 * user sorts, and a selection can be traced back without row numbers. Both fill functions run
 * under a FillGuard and return false when a cell could not be allocated, leaving the rows filled
 * so far.
 */
#include "RecordingTables.h"

#include "PatientSearchTable.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <new>

namespace {

// A read-only cell with its row's key behind it; nullptr when it could not be made.
QTableWidgetItem *keyedCell(const QVariant &text, const QVariant &key)
{
    auto *item = new (std::nothrow) QTableWidgetItem(text.toString());
    if (!item)
        return nullptr;
    item->setData(Qt::UserRole, key);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Sorting is off while a table fills, or every inserted row would move at once; the table's
// sorting and signal state come back however the fill ends.
class FillGuard
{
public:
    // blockSignals returns the previous state, so this one call both sets the new state and saves
    // the old one.
    FillGuard(QTableWidget *table, bool blockSignals)
        : table(table), wasBlocked(table->blockSignals(blockSignals)), sorting(table->isSortingEnabled())
    {
        table->setSortingEnabled(false);
    }
    ~FillGuard()
    {
        // Turning sorting on again sorts the finished rows at once, which happens before the
        // signal state is put back.
        table->setSortingEnabled(sorting);
        table->blockSignals(wasBlocked);
    }
    FillGuard(const FillGuard &) = delete;
    FillGuard &operator=(const FillGuard &) = delete;

    QTableWidget *const table;
    const bool wasBlocked;
    const bool sorting;
};

}  // namespace

namespace RecordingTables {

void prepare(QTableWidget *recordings, QTableWidget *files)
{
    recordings->setSortingEnabled(true);
    recordings->sortByColumn(0, Qt::AscendingOrder);
    recordings->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Must follow the line for the whole header, which would otherwise overwrite it. The table
    // needs its three columns by now.
    recordings->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    files->setSortingEnabled(true);
    files->sortByColumn(0, Qt::AscendingOrder);
    files->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    PatientSearchTable::fitTitles(recordings);
    PatientSearchTable::fitTitles(files);
}

// Column 0 of the model is the session ID, and columns 2 to 4 become table columns 0 to 2.
bool fillRecordings(QTableWidget *recordings, const QAbstractItemModel &rows, bool blockSignals)
{
    FillGuard guard(recordings, blockSignals);
    recordings->setRowCount(0);
    for (int row = 0; row < rows.rowCount(); ++row) {
        const int sessionID = rows.data(rows.index(row, 0)).toInt();
        // With sorting off the new row stays at this index, so the three setItem calls below hit
        // the same row.
        recordings->insertRow(row);
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem *item = keyedCell(rows.data(rows.index(row, column + 2)), sessionID);
            if (!item)
                return false;
            recordings->setItem(row, column, item);
        }
    }
    recordings->viewport()->update();
    return true;
}

// Old rows are always removed with signals blocked. The caller's choice applies only to the rows
// put in afterwards, and without a selected recording the table stays empty.
bool fillFiles(QTableWidget *files, bool recordingSelected, const QAbstractItemModel &rows, bool blockSignals)
{
    FillGuard guard(files, true);
    files->setRowCount(0);
    if (recordingSelected) {
        // Signals that were already blocked before the fill stay blocked, whatever the caller asks
        // for.
        files->blockSignals(blockSignals || guard.wasBlocked);
        for (int row = 0; row < rows.rowCount(); ++row) {
            // The cell is made before the row is inserted, so a failed allocation leaves no empty
            // row behind.
            QTableWidgetItem *item = keyedCell(rows.data(rows.index(row, 2)), rows.data(rows.index(row, 0)));
            if (!item)
                return false;
            files->insertRow(row);
            files->setItem(row, 0, item);
        }
    }
    files->viewport()->update();
    return true;
}

void clear(QTableWidget *table)
{
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setRowCount(0);
    table->setSortingEnabled(sorting);
}

// Returns the session ID of the top row in the order now shown, or -1 when there is no row or no
// cell to read it from.
int selectFirstRecording(QTableWidget *recordings)
{
    if (recordings->rowCount() == 0)
        return -1;
    recordings->selectRow(0);
    const QTableWidgetItem *first = recordings->item(0, 0);
    return first ? first->data(Qt::UserRole).toInt() : -1;
}

void selectFirstFile(QTableWidget *files)
{
    // NoUpdate makes the cell current without changing the selection.
    if (files->rowCount() > 0)
        files->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
}

}  // namespace RecordingTables
