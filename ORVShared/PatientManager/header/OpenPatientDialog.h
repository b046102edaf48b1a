#pragma once
// OpenPatientDialog: the viewer's modal "Open EEG" dialog. The user either selects EEG files
// directly or picks a patient (searchable), one of the patient's recordings and sees the
// recording's files before opening it. An empty database offers file selection and the import
// of an existing database instead.
//
// The dialog issues no SQL: it asks the patient manager for rows through its signals (direct
// connections, so the tables are refilled before an emit returns) and fills its tables from the
// fully fetched query models it is handed. The patient table shows the patient manager's shared
// DecipheredPatientModel (each patient deciphered once per refresh, for every patient dialog);
// the search runs in memory over those plain values.
#include "DBConnectionArgs.h"

#include <QDialog>
#include <QItemSelection>
#include <QString>
#include <QStringList>

class PatientSearchTable;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractItemModel;
class QSqlQueryModel;
class QTableView;
class QTableWidget;
class SortFilterProxyModel;

namespace Ui {
// The dialog's form, built in code with the object names of the form.
class openPatientDialog
{
public:
    void setupUi(QDialog *dialog);

    QGridLayout *mainGrid = nullptr;
    QGroupBox *importGroup = nullptr;
    QLabel *importDescLbl = nullptr;
    QPushButton *importBrowseFilesBtn = nullptr;
    QPushButton *importDataBtn = nullptr;
    QLabel *eegfilesDescLbl = nullptr;
    QGroupBox *eegSelectGroup = nullptr;
    QPushButton *browseFilesBtn = nullptr;
    QGroupBox *patientGroup = nullptr;
    QLineEdit *patientsearch = nullptr;
    QTableView *patienttable = nullptr;
    QTableWidget *sessiontable = nullptr;
    QTableWidget *filetable = nullptr;
    QPushButton *openRecordingBtn = nullptr;
    QPushButton *cancelBtn = nullptr;
};
}  // namespace Ui

class OpenPatientDialog : public QDialog, public Ui::openPatientDialog
{
    Q_OBJECT

public:
    explicit OpenPatientDialog(QWidget *parent = nullptr);

    void setDatabaseState(bool isDatabaseEmpty, QString databaseDriver, QString storageMode,
                          DBConnectionArgs connectionArgs);
    void setUserSettings(bool useLastOpenPath, QString userSettingsName);
    // Shows these patients (columns: patientID, then the four deciphered values); the model
    // must outlive the dialog or be replaced by the next call.
    void updatePatientView(QAbstractItemModel &patients);
    void updateSessionView(QSqlQueryModel &sessions, bool blockSignals);
    void updateFileAssocView(QSqlQueryModel &files, bool blockSignals);
    void resetSearchAndSelectFirstPatient();
    void selectFirstSession();
    void selectFirstFile();

    int getCurrentPatientID() const { return currentPatientID; }
    int getCurrentSessionID() const { return currentSessionID; }
    SortFilterProxyModel *proxyModel() const;

    // The file choice of slot_browseFilesBtnPressed after the user picked files: sorted, and
    // refused (false, nothing emitted) when the suffixes differ other than in letter case.
    static bool sortAndCheckSuffixes(QStringList &files);

signals:
    void sig_updateSessionView(int patientID);
    void sig_updateFileAssocView(int sessionID);
    void sig_openSession(int sessionID);
    void sig_openFileDialog(QStringList files);
    void sig_terminateApplicationDueCriticalError();
    void sig_updatePatientData();

public slots:
    void slot_browseFilesBtnPressed();
    void slot_openPatientRecording();

private slots:
    void slot_cancelBtnPressed();
    void slot_patientSelectionChanged(QItemSelection selected, QItemSelection deselected);
    void slot_sessionSelectionChanged();
    void slot_openRecordingBtnPressed();
    void slot_importDataBtnPressed();
    void slot_applySearch(QString searchPattern);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyEmptyDatabaseLayout();
    void showInformation(const QString &title, const QString &text);

    int currentPatientID = -1;
    int currentSessionID = -1;
    bool isDatabaseEmpty = false;
    QString databaseDriver;
    QString storageMode;
    DBConnectionArgs connectionArgs;
    bool importRunning = false;
    bool useLastOpenPath = false;
    QString userSettingsName;
    PatientSearchTable *patientSearch = nullptr;
};
