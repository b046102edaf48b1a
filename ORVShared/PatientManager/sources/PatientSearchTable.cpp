/*
 * Puts a sorting and filtering proxy between a patient model and a table view, and translates
 * between visible rows and patient IDs. The constructor wires proxy and view; setPatients() then
 * supplies the source model and lays out the columns. Column 0 holds the ID: it is hidden from the
 * user but is still read through the proxy. Row numbers here are proxy rows, so they change with
 * sorting and searching, while the ID stays with its patient.
 */
#include "PatientSearchTable.h"

#include "SortFilterProxyModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

PatientSearchTable::PatientSearchTable(QTableView *table, QObject *parent)
    : QObject(parent), table(table), filter(new SortFilterProxyModel(this))
{
    filter->setExcludedColumns({0});
    // -1 makes the proxy search across columns instead of in a single one.
    filter->setFilterKeyColumn(-1);
    filter->setSortCaseSensitivity(Qt::CaseInsensitive);
    filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table->setModel(filter);
    table->setSortingEnabled(true);
}

void PatientSearchTable::setPatients(QAbstractItemModel *patients)
{
    if (filter->sourceModel() != patients)
        filter->setSourceModel(patients);
    table->hideColumn(0);
    table->sortByColumn(1, Qt::AscendingOrder);
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Setting the mode of a section that does not exist is an error in Qt, so column 4 is
    // stretched only from five columns on. The modes must be set before fitTitles(), which reads
    // them.
    if (filter->columnCount() > 4)
        header->setSectionResizeMode(4, QHeaderView::Stretch);
    fitTitles(table);
}

void PatientSearchTable::applySearch(const QString &text)
{
    filter->setFilterFixedString(text);
}

int PatientSearchTable::patientIDAt(int row) const
{
    if (row < 0 || row >= filter->rowCount())
        return -1;
    return filter->index(row, 0).data().toInt();
}

int PatientSearchTable::selectedPatientID() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : patientIDAt(rows.first().row());
}

int PatientSearchTable::selectFirst()
{
    if (filter->rowCount() == 0)
        return -1;
    table->selectRow(0);
    return patientIDAt(0);
}

// Searches the rows that pass the current filter. A patient hidden by the search text is not
// found: the result is false and the selection stays as it was.
bool PatientSearchTable::selectPatient(int patientID)
{
    for (int row = 0; row < filter->rowCount(); ++row)
        if (patientIDAt(row) == patientID) {
            table->selectRow(row);
            return true;
        }
    return false;
}

void PatientSearchTable::fitTitles(QTableView *table)
{
    // A column starts at least as wide as its title with the sort arrow, and the table asks for
    // the room of all titles, so no title is cut.
    QHeaderView *header = table->horizontalHeader();
    int titles = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int hint = header->sectionSizeHint(column);
        if (header->sectionResizeMode(column) == QHeaderView::Interactive) {
            // Widens but does not narrow: with a hint of 100, a width of 80 becomes 100 and a
            // width of 150 stays. A stretched column takes its width from the view, so just its
            // hint is counted.
            header->resizeSection(column, qMax(header->sectionSize(column), hint));
            titles += header->sectionSize(column);
        } else {
            titles += hint;
        }
    }
    const int frame = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    table->setMinimumWidth(qMax(table->minimumWidth(), titles + frame));
}
