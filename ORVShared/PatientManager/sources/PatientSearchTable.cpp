#include "PatientSearchTable.h"

#include "SortFilterProxyModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

PatientSearchTable::PatientSearchTable(QTableView *table, QObject *parent)
    : QObject(parent), table(table), filter(new SortFilterProxyModel(this))
{
    filter->setExcludedColumns({0});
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
    if (filter->columnCount() > 4)
        header->setSectionResizeMode(4, QHeaderView::Stretch);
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

bool PatientSearchTable::selectPatient(int patientID)
{
    for (int row = 0; row < filter->rowCount(); ++row)
        if (patientIDAt(row) == patientID) {
            table->selectRow(row);
            return true;
        }
    return false;
}
