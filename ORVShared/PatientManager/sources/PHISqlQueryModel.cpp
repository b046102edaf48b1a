/*
 * Serves SQL query results with chosen columns decrypted on first read and cached per cell. Both
 * caches are emptied whenever the query changes or is cleared, since cached text belongs to a row
 * position and not to a record.
 */
#include "PHISqlQueryModel.h"

#include "AES_Decrypt.h"

PHISqlQueryModel::PHISqlQueryModel(QVector<int> encryptedColumns, QObject *parent)
    : QSqlQueryModel(parent), encryptedColumns(std::move(encryptedColumns))
{
}

void PHISqlQueryModel::queryChange()
{
    plain.clear();
    deciphered.clear();
    QSqlQueryModel::queryChange();
}

void PHISqlQueryModel::clear()
{
    plain.clear();
    deciphered.clear();
    QSqlQueryModel::clear();
}

QVariant PHISqlQueryModel::data(const QModelIndex &index, int role) const
{
    const int slot = index.isValid() ? encryptedColumns.indexOf(index.column()) : -1;
    if (slot < 0 || (role != Qt::DisplayRole && role != Qt::UserRole))
        return QSqlQueryModel::data(index, role);
    // The cache is flat, row by row: with two encrypted columns, row 3 and slot 1 give 3 * 2 + 1 =
    // 7.
    const int at = index.row() * encryptedColumns.size() + slot;
    if (at >= deciphered.size()) {
        const int size = (index.row() + 1) * encryptedColumns.size();
        plain.resize(size);
        deciphered.resize(size);
    }
    if (!deciphered.at(at)) {
        const QString stored = QSqlQueryModel::data(index, Qt::DisplayRole).toString();
        plain[at] = AES_Decrypt_PHI().decryptFromBase64(stored);
        deciphered[at] = true;
    }
    return plain.at(at);
}
