#pragma once
// A query model over rows of `patients` whose identifying columns are stored enciphered with the
// patient-data key: the listed columns are handed out deciphered (display role and Qt::UserRole),
// every other column and role as the database gave it.
#include <QSqlQueryModel>
#include <QVector>

class PHISqlQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    PHISqlQueryModel(QVector<int> encryptedColumns, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QVector<int> encryptedColumns;
};
