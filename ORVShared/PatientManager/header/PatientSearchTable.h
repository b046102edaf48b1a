#pragma once
// The searchable patient table that the open-patient dialog and the file-association dialog
// share: a SortFilterProxyModel over the patient manager's deciphered patients, bound to the
// dialog's table view. The search text is matched as typed against every shown column (the key
// column 0 is hidden and never searched), letter case ignored; sorting is by the patient label.
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QTableView;
class SortFilterProxyModel;

class PatientSearchTable : public QObject
{
    Q_OBJECT

public:
    // The table gets the proxy as its model at once (empty until setPatients).
    PatientSearchTable(QTableView *table, QObject *parent);

    SortFilterProxyModel *proxy() const { return filter; }
    // Shows these patients (a model whose column 0 is the patientID); the proxy follows the
    // model's resets, so a refresh of the shared model reaches every table over it.
    void setPatients(QAbstractItemModel *patients);
    void applySearch(const QString &text);
    // The patientID of a row of the table as shown (after search and sorting); -1 outside.
    int patientIDAt(int row) const;
    // The patientID of the first selected row; -1 when none is selected.
    int selectedPatientID() const;
    // Selects the first shown row and gives its patientID; -1 when the table is empty.
    int selectFirst();
    // Selects the row of this patient when it is shown.
    bool selectPatient(int patientID);
    // Widens the table's columns to their titles (with the sort arrow) and makes the table ask
    // for the room of all of them; the dialogs' other tables use it too.
    static void fitTitles(QTableView *table);

private:
    QTableView *table;
    SortFilterProxyModel *filter;
};
