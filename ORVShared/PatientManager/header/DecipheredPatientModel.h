#pragma once
// The patients as the patient dialogs show them: patientID and the four identifying values
// (label, first name, last name, birth date), deciphered once when the rows are loaded and then
// held as plain text. The patient manager keeps one instance for the open-patient dialog, the
// file-association dialog and the patient editor, so a refresh reads and deciphers every patient
// once, not once per dialog; the dialogs' searches then compare plain text in memory.
//
// Column 0 is the patientID (an int); columns 1 to 4 are the deciphered values. Display, edit and
// user roles all give the value. The model is read-only.
#include <QAbstractTableModel>
#include <QString>
#include <QVector>

class QSqlQuery;

class DecipheredPatientModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Row
    {
        int patientID = -1;
        QString values[4];
    };

    explicit DecipheredPatientModel(QObject *parent = nullptr);

    // Reads every row of an executed query whose columns are patientID followed by the four
    // stored (enciphered) values, and replaces the rows in one model reset. On a read error the
    // rows stay as they were and the error text is set.
    bool load(QSqlQuery &query, QString &errorText);
    void clear();
    const Row &rowAt(int row) const { return rows.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<Row> rows;
};
