#pragma once
// A query model over rows of `patients` whose identifying columns are stored enciphered with the
// patient-data key: the listed columns are handed out deciphered (display role and Qt::UserRole),
// every other column and role as the database gave it.
//
// Each listed cell is deciphered once, on its first read, and kept until the model gets another
// query: the patient search and sorting read every patient cell on every keystroke, and ten
// thousand patients would otherwise cost tens of thousands of key expansions per character typed.
#include <QSqlQueryModel>
#include <QString>
#include <QVector>

class PHISqlQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    PHISqlQueryModel(QVector<int> encryptedColumns, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void clear() override;

protected:
    void queryChange() override;

private:
    QVector<int> encryptedColumns;
    // Row-major, one slot per listed column; grown as rows are fetched.
    mutable QVector<QString> plain;
    mutable QVector<bool> deciphered;
};
