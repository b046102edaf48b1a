#include "PHISqlQueryModel.h"

#include "AES_Decrypt.h"

PHISqlQueryModel::PHISqlQueryModel(QVector<int> encryptedColumns, QObject *parent)
    : QSqlQueryModel(parent), encryptedColumns(std::move(encryptedColumns))
{
}

QVariant PHISqlQueryModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && encryptedColumns.contains(index.column())
        && (role == Qt::DisplayRole || role == Qt::UserRole)) {
        const QString stored = QSqlQueryModel::data(index, Qt::DisplayRole).toString();
        return AES_Decrypt_PHI().decryptFromBase64(stored);
    }
    return QSqlQueryModel::data(index, role);
}
