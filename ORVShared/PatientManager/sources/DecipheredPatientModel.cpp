#include "DecipheredPatientModel.h"

#include "AES_Decrypt.h"

#include <QSqlError>
#include <QSqlQuery>

DecipheredPatientModel::DecipheredPatientModel(QObject *parent) : QAbstractTableModel(parent) {}

bool DecipheredPatientModel::load(QSqlQuery &query, QString &errorText)
{
    errorText.clear();
    QVector<Row> loaded;
    AES_Decrypt_PHI cipher;
    while (query.next()) {
        Row row;
        row.patientID = query.value(0).toInt();
        // A NULL or empty stored value reads as the empty text, as the decipherment gives it.
        for (int i = 0; i < 4; ++i)
            row.values[i] = cipher.decryptFromBase64(query.value(i + 1).toString());
        loaded.push_back(std::move(row));
    }
    if (query.lastError().type() != QSqlError::NoError) {
        errorText = query.lastError().text();
        return false;
    }
    beginResetModel();
    rows = std::move(loaded);
    endResetModel();
    return true;
}

void DecipheredPatientModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

int DecipheredPatientModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int DecipheredPatientModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant DecipheredPatientModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() > 4)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole)
        return QVariant();
    const Row &row = rows.at(index.row());
    if (index.column() == 0)
        return row.patientID;
    return row.values[index.column() - 1];
}

QVariant DecipheredPatientModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QStringLiteral("patientID");
    case 1:
        return tr("Patient label");
    case 2:
        return tr("First name");
    case 3:
        return tr("Last name");
    case 4:
        return tr("Birthdate");
    default:
        return QVariant();
    }
}
