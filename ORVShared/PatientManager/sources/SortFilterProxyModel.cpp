/*
 * Filters rows by plain text, either in the one key column or, when that is negative, in every
 * column not excluded.
 */
#include "SortFilterProxyModel.h"

SortFilterProxyModel::SortFilterProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

// The exclusions count only in the search over all columns. The filter must be invalidated here,
// or rows judged under the old list would stay as they are.
void SortFilterProxyModel::setExcludedColumns(QVector<int> columns)
{
    excludedColumns = std::move(columns);
    invalidateFilter();
}

bool SortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The search text is taken as it was typed: no wildcard or expression syntax, so "%" or "_"
    // in a name match only themselves.
    const QString pattern = filterRegExp().pattern();
    if (pattern.isEmpty())
        return true;
    const Qt::CaseSensitivity cs = filterCaseSensitivity();
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return true;
    const int columns = source->columnCount(sourceParent);
    const int key = filterKeyColumn();
    if (key >= 0) {
        // A key column the source does not have cannot be searched, so the row is kept instead of
        // hidden.
        if (key >= columns)
            return true;
        return source->data(source->index(sourceRow, key, sourceParent), filterRole()).toString().contains(pattern, cs);
    }
    for (int column = 0; column < columns; ++column) {
        if (excludedColumns.contains(column))
            continue;
        if (source->data(source->index(sourceRow, column, sourceParent), filterRole()).toString().contains(pattern, cs))
            return true;
    }
    return false;
}
