#pragma once
// AssociateUnkownFileDialog: the "Associate files" window the viewer shows when the user opens
// EEG files that no recording holds. The user adds them to a recording of a stored patient, to a
// new recording of that patient, or to a new patient; every change goes through a patient
// manager slot, the dialog's tables are read-only and it holds no transaction.
#include "RecordingFileRules.h"

#include <QDialog>
#include <QItemSelection>
#include <QString>
#include <QStringList>

#include <vector>

class PatientSearchTable;
class QAbstractItemModel;
class PatientManager;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTableWidget;

namespace Ui {
class associatefielsDialog
{
public:
    void setupUi(QDialog *dialog);

    QLabel *descriptionLbl = nullptr;
    QLineEdit *patientsearch = nullptr;
    QTableView *patienttable = nullptr;
    QPushButton *createNewPatBtn = nullptr;
    QTableWidget *sessiontable = nullptr;
    QPushButton *createNewRecBtn = nullptr;
    QTableWidget *filetable = nullptr;
    QPushButton *addfiletorecordingBtn = nullptr;
    QPushButton *cancelBtn = nullptr;
};
}  // namespace Ui


class AssociateUnkownFileDialog : public QDialog, public Ui::associatefielsDialog
{
    Q_OBJECT

public:
    explicit AssociateUnkownFileDialog(QWidget *parent = nullptr);

    // Shows these patients (columns: patientID, then the four deciphered values); the model
    // must outlive the dialog or be replaced by the next call.
    void updatePatientView(QAbstractItemModel &model);
    void updateSessionView(QSqlQueryModel &model, bool blockSignals);
    void updateFileAssocView(QSqlQueryModel &model, bool blockSignals);
    int getSelectedPatientID() const { return selectedPatientID; }
    int getSelectedSessionID() const { return selectedSessionID; }
    void selectPatientByID(int patientID);
    void selectSessionByID(int sessionID);
    void resetSearchAndSelectFirstPatient();
    void selectFirstSession();
    void selectFirstFile();
    void setPatientManager(PatientManager *manager) { patientManager = manager; }
    void setUserSettings(bool useUserSettings, QString userSettingsName);
    void setStandardElectrodeList(QStringList labels) { standardElectrodeLabels = std::move(labels); }
    void setStandardElectrodes(std::vector<QString> electrodes) { standardElectrodeVector = std::move(electrodes); }

signals:
    void sig_createNewPatient(QString patLbl, QString firstName, QString lastName, QString birthDate,
                              QString recordingLbl, QString recordDate, QString refElec, bool openFilesImmediatly,
                              QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_createNewSession(int patientID, QString recordingLbl, QString recordDate, QString refElec,
                              bool openFilesImmediatly, QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_addFilesToExistingSession(int sessionID, bool openFilesImmediatly, QStringList files);
    void sig_updateSessionView(int patientID);
    void sig_updateFileAssocView(int sessionID);
    void sig_terminateApplicationDueCriticalError();

private slots:
    void slot_createNewPatBtnPressed();
    void slot_createNewRecBtnPressed();
    void slot_addfiletorecordingBtnPressed();
    void slot_cancelBtnPressed();
    void slot_patientSelectionChanged(QItemSelection selected, QItemSelection deselected);
    void slot_sessionSelectionChanged();
    void slot_applySearch(QString searchPattern);

private:
    bool storageLocationAccepted(const QStringList &files);

    int selectedPatientID = -1;
    int selectedSessionID = -1;
    QStringList standardElectrodeLabels;
    PatientManager *patientManager = nullptr;
    std::vector<QString> standardElectrodeVector;
    bool useUserSettings = false;
    QString userSettingsName;
    PatientSearchTable *patientSearch = nullptr;
};
