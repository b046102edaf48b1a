#pragma once
// The patient editor ("EEG File Management"): every patient, the recordings of the selected
// patient and the files of the selected recording, edited in place, added and deleted. It holds
// no SQL: it reads through the patient manager and asks for every change with a signal; the
// manager collects the changes until Save (kept) or Discard, Escape or closing (dropped), and
// pushes fresh rows back through the three update operations.
#include "DBConnectionArgs.h"
#include "PatientEditorDialogForm.h"

#include <QDialog>
#include <QSqlQueryModel>
#include <QStringList>

#include <functional>
#include <vector>

class PatientManager;
class QCloseEvent;
class QTableWidget;
class QTableWidgetItem;
class RefElecLabelDelegate;

class PatientEditorDialog : public QDialog, public Ui::patientEditorDialog
{
    Q_OBJECT

public:
    explicit PatientEditorDialog(QWidget *parent = nullptr);
    ~PatientEditorDialog() override;

    void updatePatientView(const QAbstractItemModel &model, bool blockSignals);
    void updateSessionView(QSqlQueryModel &model, bool blockSignals);
    void updateFileAssocView(QSqlQueryModel &model, bool blockSignals);
    void selectFirstPatient();
    void selectFirstSession();
    void selectFirstFile();

    void setStandardElectrodes(QStringList labels);
    void setStandardElectrodeVector(std::vector<QString> labels) { standardElectrodes = std::move(labels); }
    const std::vector<QString> &standardElectrodeVector() const { return standardElectrodes; }
    void setPatientManager(PatientManager *manager) { patientManager = manager; }
    void setUserSettings(bool useUserSettings, QString userSettingsName);
    void setDatabaseState(bool databaseEmpty, QString driverName, QString storageMode, DBConnectionArgs args);

    QStringList getCleanNetworkPath(QStringList files);
    bool isRefElecFromFile();
    bool isFileCapturedByAnyRecording(int &sessionID, QString &patientLabel, QString &firstName, QString &lastName,
                                      QString &sessionLabel, QString file);

    // State the tests and the delegates read.
    int getSelectedPatientID() const { return selectedPatientID; }
    int getSelectedSessionID() const { return selectedSessionID; }
    bool isTransactionOpen() const { return transactionOpen; }
    RefElecLabelDelegate *refElecDelegate() const { return refElecLabelDelegate; }

    // The choice of files for "Add file(s) to selected recording": by default the system's file
    // dialog for several existing files; tests put their own choice in its place.
    using FileChooser = std::function<QStringList(QWidget *parent, const QString &caption, const QString &folder,
                                                  const QString &filter)>;
    void setFileChooser(FileChooser chooser);

signals:
    void sig_createNewPatient(QString patLbl, QString firstName, QString lastName, QString birthDate,
                              QString recordingLbl, QString recordDate, QString refElec, bool openFilesImmediatly,
                              QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_createNewSession(int patientID, QString recordingLbl, QString recordDate, QString refElec,
                              bool openFilesImmediatly, QStringList fileFromEditor, QStringList fileStartTimes);
    void sig_addFilesToExistingSession(int sessionID, bool openFilesImmediatly, QStringList fileToAdd);
    void sig_updateSessionView(int patientID);
    void sig_updateFileAssocView(int sessionID);
    void sig_startTransaction();
    void sig_finishTransaction();
    void sig_rollbackTransaction();
    void sig_patientRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void sig_sessionRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void sig_fileRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void sig_deletePatient(int patientID);
    void sig_deleteSession(int sessionID);
    void sig_deleteFile(int fileID);
    void sig_terminateApplicationDueCriticalError();
    void sig_updatePatientData();
    void sig_triggerUnloadOfOpenedRecording();

public slots:
    void slot_openPatientEditor(int actualPatientID, int actualSessionID);

private slots:
    void slot_createNewPatBtnPressed();
    void slot_createNewRecBtnPressed();
    void slot_addfiletorecordingBtnPressed();
    void slot_cancelBtnPressed();
    void slot_saveBtnPressed();
    void slot_patientSelectionChanged();
    void slot_sessionSelectionChanged();
    void slot_patientTableItemChanged(QTableWidgetItem *item);
    void slot_sessionTableItemChanged(QTableWidgetItem *item);
    void slot_fileTableItemChanged(QTableWidgetItem *item);
    void slot_deletePatientBtnPressed();
    void slot_deleteRecBtnPressed();
    void slot_deletefilefromrecordingBtnPressed();
    void slot_importDataBtnPressed();
    void slot_startTransaction();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The add dialog of the other dialogs' family, run modally (mode 0: patient, 1: recording).
    // False when its signals could not all be connected.
    bool runAddPatientSession(int mode, int patientID, const QString &title);
    void tableItemChanged(QTableWidget *table, QTableWidgetItem *item,
                          void (PatientEditorDialog::*changed)(int, int, QString));
    void openTransaction();
    // Asks to close the recording open in the viewer when sessionOrPatientID is the open one;
    // false when the user keeps it.
    bool confirmClosingOpenRecording();
    static int keyOf(const QTableWidgetItem *item);
    bool fillTable(QTableWidget *table, const QAbstractItemModel &model, int firstColumn, int lastColumn, const char *operation);
    [[noreturn]] static void terminateAtConstruction(const QString &logText);

    bool promptsSuppressed = false;
    int selectedPatientID = -1;
    int selectedSessionID = -1;
    bool transactionOpen = false;
    QStringList standardElectrodeLabels;
    bool viewUpdateInProgress = false;
    PatientManager *patientManager = nullptr;
    bool databaseEmpty = false;
    QString databaseDriverName;
    QString storageMode;
    DBConnectionArgs connectionArgs;
    int actualSessionID = -1;
    int actualPatientID = -1;
    std::vector<QString> standardElectrodes;
    bool useUserSettings = false;
    QString userSettingsName;
    RefElecLabelDelegate *refElecLabelDelegate = nullptr;
    FileChooser fileChooser;
};
