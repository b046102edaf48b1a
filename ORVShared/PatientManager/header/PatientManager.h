#pragma once
// PatientManager: the viewer's keeper of the patient database - patients, their recordings
// (table `sessions`), the files of each recording (`fileassociations`) and the viewer's own run
// row of each recording (`SessionsWorkedUp`). Everything runs on the thread that called init,
// on the connection "PatientManager".
//
// Patient-identifying columns (`patientLabel`, `forename`, `surname`, `birthdate`) are stored as
// the Base64 text of their AES_Encrypt_PHI encipherment and read back through PHISqlQueryModel.
// Their plain values never reach the log: audit lines name the patient by its ID.
//
// File paths. A stored path is the file's absolute, cleaned path with '/' separators (symbolic
// links are kept as written: a link is the name under which users and other workstations reach
// the file). Paths are compared case-sensitively and as a whole, as the file system does: a
// look-up of "x.TRC" never finds "x.trc", "x.TRC.bak" or "x_TRC", whatever collation the
// database applies to the column.
//
// Creation. A new patient with its recording, the viewer's run row and the files, or a new
// recording with its run row and files, is stored in one transaction on every database engine:
// either every row is there afterwards or none (unless the patient editor's own transaction is
// running, which then decides).
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class CalculationFlagResetter;
class OpenPatientDialog;
class QWidget;

class PatientManager : public QObject
{
    Q_OBJECT

public:
    explicit PatientManager(QWidget *mainWindow = nullptr);
    ~PatientManager() override;

    // Stores the driver name ("QIBASE", any case, is the single-user Firebird file) and the
    // connection arguments, creates the database when it is missing and opens it.
    bool init(QString driverName, const DBConnectionArgs &connectionArgs, bool useUserSettings,
              QString userSettingsName);

    QString getStorageMode() const { return storageMode; }
    bool isTransactionRunning() const { return transactionRunning; }
    DatabaseConn &connection() { return dbConn; }

    // --- read-only look-ups -------------------------------------------------------------------
    bool isDatabaseEmpty(bool &empty);
    bool getSessionIDsForPatient(int patientID, std::vector<int> &sessionIDs);
    bool getSessionWorkUpIDsForSession(int sessionID, std::map<int, QString> &runs);
    bool getAllFilesOfSession(int sessionID, QStringList &files);
    bool getFilesListAllModalities(const int sessionID, QStringList &files, QStringList &modalities);
    QString getReferenceElectrode(int sessionID);
    QString generateWindowTitle(int sessionID);
    bool isPatientWithSameNamePresent(int &patientID, QString patientLabel, QString forename,
                                      QString surname, QString birthDate);
    bool isSessionWithSameNamePresent(int patientID, QString sessionLabel);

    // --- files and paths ----------------------------------------------------------------------
    // 0 success, 1 success with at least one path on removable media (a device the kernel marks
    // removable, or an optical file system), -1 failure with error set.
    int obtainNetworkCleanPaths(QStringList paths, QStringList &cleanPaths, QString &error);
    bool isFileCapturedByPatientTable(int &sessionID, QString &file);
    bool isFileCapturedByAnyRecording(int &sessionID, QString &patientLabel, QString &forename,
                                      QString &surname, QString &sessionLabel, QString file);
    bool areFilesOnNetworkDrives(QStringList files, bool &isSingleUser);
    void setActuallyFilesToOpen(const QStringList &files) { actuallyFilesToOpen = files; }
    QStringList getActuallyFilesToOpen() const { return actuallyFilesToOpen; }

    // --- recordings from the command line ---------------------------------------------------------
    // Registers the recording of a command line ("/FNAME:", "/PID:", "/TID:", "/PATFNAME:",
    // "/PATLNAME:", "/PATBDATE:") with its patient, found or created, and opens it. 0 when handed
    // to the creation, -1 when the patient already has a recording of that label, -2 when nothing
    // was registered because the command line is not usable: a named file that does not exist, a
    // list file that cannot be read, or a birth date that is no real day/month/year.
    int insertNewRecordingBySilentCMD(QStringList arguments);

    // The pieces of a command line, as insertNewRecordingBySilentCMD reads them.
    struct s_commandLineRecording
    {
        QStringList files;  // absolute
        QString patientLabel;
        QString sessionLabel;
        QString forename;
        QString surname;
        QString birthDate;  // "yyyy-MM-dd"
    };
    // False with errorText when the command line is not usable (see above).
    static bool parseRecordingCommandLine(const QStringList &arguments, s_commandLineRecording &recording,
                                          QString &errorText);

    // The viewer's own run row of a recording, created when missing; -1 on failure.
    int getQuorvexSessionWorkIDToSession(int sessionID);
    // Hands the recording that holds the first of actuallyFilesToOpen (matched exactly) to the
    // main window with sig_openFilesFromSession; nothing when no recording holds it.
    void openSpecificSessionByFileNames();

    // The whole stored path that equals path exactly (case and every character); the session
    // of that row in sessionID, -1 when there is none. False on a failed query.
    bool findFileRow(const QString &path, int &sessionID, QString &errorText);

    // Whether a path lies on removable media; used by obtainNetworkCleanPaths.
    static bool isOnRemovableMedia(const QString &absolutePath);

    DBConnectionArgs getConnectionArgs() const { return connectionArgs; }
    // The files the viewer was asked to open, for the dialogs that register them.
    const QStringList &filesToOpen() const { return actuallyFilesToOpen; }

    // --- checks of files before they are added to a recording ---------------------------------
    // Whether the data-interface wrapper opens every file; failedFile names the first that fails.
    bool areFilesOpenable(QStringList files, QString &failedFile);
    // The start of each file ("yyyy-MM-dd HH:mm:ss", then ".zzz" when it has a fraction) and the
    // earliest of them in whole seconds. A folder holding ".erd" files stands for all of them.
    // False with a text for the user in errorText.
    bool getStartTimeOfRecording(QStringList files, QString &startTime, QStringList &fileStartTimes,
                                 QString &errorText);
    // Whether the files span more than 240 hours from the earliest start to the latest end.
    bool isRecordingTooLong(QStringList files, bool &tooLong);
    // Microseconds that `samples` samples last at numerator/denominator samples per second,
    // computed without overflow and exact for rates below one sample per second; -1 for a rate
    // that is not positive.
    static qint64 durationMicroseconds(qint64 samples, int numerator, int denominator);

    // --- open-patient dialog ------------------------------------------------------------------
    // Created by init when a widget application runs (programs without widgets, such as the
    // command-line registration, use the manager without it); null otherwise.
    OpenPatientDialog *getOpenPatientDialog() const { return openPatientDialog; }
    // Refills the open-patient dialog's patient table from `patients` and selects the first one.
    void updatePatientInfo();

public slots:
    void slot_openPatientRecording();
    void slot_updatePatientData();
    void slot_updateSessionView(int patientID);
    void slot_updateFileAssocView(int sessionID);
    void slot_openSession(int sessionID);

signals:
    void sig_openPatientRecording();
    void sig_openPatientEditor(int, int);
    void sig_openFileDialog(QStringList);
    void sig_openFilesFromSession(QStringList filesToOpen, int sessionID, int sessionWorkUpID,
                                  QString sessionLabel, QString refElec);
    void sig_recordingInfoChanged();
    void sig_terminateApplicationDueCriticalError();
    void sig_triggerUnloadOfOpenedRecording();

protected slots:
    void slot_createNewPatient(QString patLbl, QString firstName, QString lastName, QString birthDate,
                               QString recordingLbl, QString recordDate, QString refElec,
                               bool openFilesImmediatly, QStringList fileListFromEditor,
                               QStringList fileStartTimes);
    void slot_createNewSession(int patientID, QString recordingLbl, QString recordDate,
                               QString refElec, bool openFilesImmediatly,
                               QStringList fileListFromEditor, QStringList fileStartTimes);
    void slot_startTransaction();
    void slot_finishTransaction();
    void slot_rollbackTransaction();

protected:
    // The text of the warning about files that other recordings already hold (open mode).
    static QString capturedFilesWarning(const QStringList &capturedFiles, const QString &sessionLabel,
                                        const QString &patientLabel, const QString &forename,
                                        const QString &surname);
    // Removes from actuallyFilesToOpen the files another recording holds; false on a failed
    // look-up. The warning text (empty when nothing was removed) goes to warning.
    bool screenFilesToOpen(QString &warning);

private:
    int connectToDB();
    // The files a creation registers: the editor's list, or in open mode only those no other
    // recording holds (the user is told about the rest). False when nothing is left to register.
    bool filesForCreation(bool openFilesImmediatly, const QStringList &fileListFromEditor, QStringList &files);
    bool queryFailed(const QString &errorText);
    // Inserts the recording, its run row and files on the open connection; no transaction.
    bool insertSessionRows(int patientID, const QString &recordingLbl, const QString &recordDate,
                           const QString &refElec, const QStringList &files,
                           const QStringList &fileStartTimes, int &sessionID, int &sessionWorkUpID,
                           QString &errorText);
    bool beginUnit();
    bool commitUnit(QString &errorText);
    void rollbackUnit();
    void openStoredSession(int sessionID, int sessionWorkUpID);

    QWidget *mainWindow = nullptr;
    QStringList actuallyFilesToOpen;
    bool transactionRunning = false;
    bool unitRunning = false;
    DatabaseConn dbConn;
    QString driverName;
    QString storageMode;
    DBConnectionArgs connectionArgs;
    std::vector<QString> standardElectrodeVector;

    // --- open-patient dialog ------------------------------------------------------------------
    bool createOpenPatientDialog();
    bool setDialogDatabaseState();
    OpenPatientDialog *openPatientDialog = nullptr;  // owned; forgotten when a parent deletes it
    std::unique_ptr<CalculationFlagResetter> calcFlagResetter;
    bool useUserSettings = false;
    QString userSettingsName;
};
