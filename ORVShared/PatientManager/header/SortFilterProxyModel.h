#pragma once
// The patient search of the open-patient and file-association dialogs: a row is kept when any
// of its source columns, apart from the excluded ones, contains the search text (fixed string,
// letter case ignored). The cells are read under the filter role, so over a PHISqlQueryModel the
// deciphered patient values are searched, never the stored cipher text.
#include <QSortFilterProxyModel>
#include <QVector>

class SortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortFilterProxyModel(QObject *parent = nullptr);

    // Stores the columns and filters again at once with the current search text.
    void setExcludedColumns(QVector<int> columns);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QVector<int> excludedColumns;
};
