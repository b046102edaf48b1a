#pragma once
// PatientManager: the viewer's keeper of the patient database - patients, their recordings
// (table `sessions`), the files of each recording (`fileassociations`) and the viewer's own run
// row of each recording (`SessionsWorkedUp`). Everything runs on the thread that called init,
// on the connection "PatientManager".
//
// Patient-identifying columns (`patientLabel`, `forename`, `surname`, `birthdate`) are stored as
// the Base64 text of their AES_Encrypt_PHI encipherment and read back through PHISqlQueryModel.
//
// File paths. A stored path is the file's absolute, cleaned path with '/' separators (symbolic
// links are kept as written: a link is the name under which users and other workstations reach
// the file). Paths are compared case-sensitively and as a whole, as the file system does: a
// look-up of "x.TRC" never finds "x.trc", "x.TRC.bak" or "x_TRC", whatever collation the
// database applies to the column.
//
// Creation. A new patient with its recording, the viewer's run row and the files, or a new
// recording with its run row and files, is stored in one transaction on every database engine:
// either every row is there afterwards or none. New rows always get their keys from the
// database (generator, auto-increment or identity column); no statement names a key it inserts.
//
// The patient editor's changes form one database transaction on this connection on every
// engine: opened by slot_startTransaction before the editor's first change, each change run
// once inside it as the user makes it, committed by Save (slot_finishTransaction) and rolled
// back by Discard (slot_rollbackTransaction). The editor's tables are read inside it, so they
// show the changes so far under the keys the database gave them. A change that fails inside it
// leaves the transaction unusable: Save then stores nothing.
//
// Audit trail. Every stored change writes "Transaction:" lines (the viewer's enciphered audit
// log) with the values as entered, patients' names included. Success lines are written once the
// change is committed: at once outside the editor, at Save for the editor's changes, never for
// changes that were discarded. Failure lines are written when the failure happens.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QObject>
#include <QDebug>

#include <boost/date_time/posix_time/ptime.hpp>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class PatientEditorDialog;
class QSqlQueryModel;
class CalculationFlagResetter;
class AssociateUnkownFileDialog;
class OpenPatientDialog;
class DecipheredPatientModel;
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
    // The same look-ups for a caller that creates what is not found: false on a failed read
    // (logged, termination asked for), found tells whether there is a match.
    bool findPatientWithSameName(int &patientID, const QString &patientLabel, const QString &forename,
                                 const QString &surname, const QString &birthDate, bool &found);
    bool findSessionWithSameName(int patientID, const QString &sessionLabel, bool &found);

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
    // list file that cannot be read, or a birth date that is no real day/month/year; -2 as well
    // when the look-up of the patient or of its recordings failed.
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
    // The "Associate files" dialog for files no recording holds; created with the open-patient dialog.
    AssociateUnkownFileDialog *getAssociateUnkownFileDialog() const { return associateDialog; }
    // The begin of a recording as the viewer's run row stores it; not-a-date-time when empty.
    // False when the recording has no run row of the viewer or the query fails.
    bool getStoredRecordingBeginTime(const int sessionID, boost::posix_time::ptime &begin);
    // Refills the dialogs' tables: the patients, and no recording or file until one is selected.
    // The patients are read and deciphered once into the shared patient model, which the
    // open-patient and file-association dialogs show and the patient editor is filled from
    // (the editor reads its own rows only while it holds unsaved changes).
    void updatePatientInfo();
    // The patients as last refreshed (committed state); null before init.
    DecipheredPatientModel *getPatientModel() const { return sharedPatients.get(); }

    // === Results, deletion, the editor's changes and the dialogs' refills ==========================
    // Whether a recording has results: more than one run row, or markers of its only run.
    bool areResultsPresentInSession(int sessionID);
    // The same, false when the runs or markers cannot be read (reported as a failed query), so
    // that a failed read is not taken for a recording without results.
    bool findResultsInSession(int sessionID, bool &present);
    // One run with its results; false at the first failed statement (logged). Every routine also
    // empties the run's rows of every other table keyed by a run, so no result outlives its run.
    bool deleteQuorvexResult(int sessionWorkUpID);
    bool deleteKalvoResult(int sessionWorkUpID);
    bool deleteVeltriResult(int sessionWorkUpID);
    bool deleteOssingResult(int sessionWorkUpID);
    // Runs of every other program (the ICU trends among them): all run-keyed rows and the run row.
    bool deleteOtherRunResult(int sessionWorkUpID);
    // Every run of the map (run ID -> program name), in ascending run ID; stops at the first failure.
    bool deleteResultsForSession(const std::map<int, QString> &runs);
    // The recording's file rows and its row; refused (false) while any run row still points at it.
    bool deleteSession(int sessionID);

    bool isSessionOnline(int sessionID);
    bool isSessionCurrentlyAnalyzed(int sessionID);
    bool isPatientCurrentlyAnalyzed(int patientID);
    // Whether the recording's own file gives the reference of its standard channels.
    bool isRefElecFromFile(int sessionID);
    void setStandardElectrodeVector(const std::vector<QString> &labels) { standardElectrodeVector = labels; }

    void closeAllDialogs();
    PatientEditorDialog *getPatientEditorDialog() const;
    // Number of changes made in the editor's open transaction (0 when none is open).
    int pendingEditorChanges() const { return editorChangeCount; }

public slots:
    void slot_openPatientRecording();
    void slot_updatePatientData();
    void slot_updateSessionView(int patientID);
    void slot_updateFileAssocView(int sessionID);
    void slot_openSession(int sessionID);
    // Adds files to a stored recording: in open mode the files to open (then opens the
    // recording), else the editor's list. The length check runs once on the whole new file set
    // before anything is written, and all files are stored in one transaction.
    void slot_addFilesToExistingSession(int sessionID, bool openFilesImmediatly, QStringList fileListFromEditor);
    void slot_openPatientEditor(int actualSessionID);

public:
    // Set by the viewer when an unload asked for by sig_triggerUnloadOfOpenedRecording did not
    // happen (the user kept the recording and its running plug-ins): the editor then deletes
    // nothing of it.
    bool openRecordingKept = false;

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

    // === Editing and deletion ==========================================================================
    void slot_patientRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void slot_sessionRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void slot_fileRowChanged(int primaryKeyID, int tableColumn, QString changedVal);
    void slot_deletePatient(int patientID);
    void slot_deleteSession(int sessionID);
    void slot_deleteFile(int fileID);

protected:
    // Applies one change: in a short transaction of its own, or inside the editor's transaction
    // while that is open. False when it failed (logged; the terminate signal was emitted).
    bool applyChange(const QString &what, const std::function<bool(QString &)> &step);
    // A success line of the audit trail: written at once, or held until the change it belongs to
    // is committed (see Audit trail above).
    void audit(const QString &line);
    // The text of a log line made of the fixed text followed by the values, as the log stream
    // writes them (QString values unquoted), for audit lines written after they were made.
    template <typename... Values>
    static QString auditLine(const QString &fixed, const Values &...values)
    {
        QString text;
        {
            QDebug stream(&text);
            stream.noquote() << fixed;
            (void)std::initializer_list<int>{((void)(stream << values), 0)...};
        }
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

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
    // The keys a creation was given by the database.
    struct s_createdKeys
    {
        int patientID = -1;
        int sessionID = -1;
        int sessionWorkUpID = -1;
    };
    // Inserts the recording, its run row and files on the open connection; no transaction.
    bool insertSessionRows(int patientID, const QString &recordingLbl, const QString &recordDate,
                           const QString &refElec, const QStringList &files,
                           const QStringList &fileStartTimes, s_createdKeys &keys, QString &errorText);
    // Inserts a row under a new key from the database and reports that key.
    bool insertRow(const QString &table, const QString &keyColumn, const QStringList &columns,
                   const QList<QVariant> &values, int &key, QString &errorText);
    bool deleteRunRows(int sessionWorkUpID, const QStringList &tables);
    bool deleteRowsOfRun(const QString &table, int sessionWorkUpID);
    bool deletePatientCascade(int patientID, QString &errorText);
    bool deleteSessionCascade(int sessionID, const QString &caller, QString &errorText);
    void handOverRecording(int sessionID, const QStringList &files);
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

    // === Editor changes and the patient editor =========================================================
    int editorChangeCount = 0;
    // A change failed inside the editor's transaction: Save rolls back instead of committing.
    bool editorTransactionBroken = false;
    // Success lines of the audit trail waiting for their commit; written (and forgotten) once it
    // succeeded.
    QStringList pendingAudit;
    void writeHeldAudit();
    QPointer<PatientEditorDialog> patientEditorDialog;
    // Creates the patient editor (hidden, child of the main window) and connects it; false when a
    // connection failed.
    bool initPatientEditor();

    // --- open-patient dialog ------------------------------------------------------------------
    bool createOpenPatientDialog();
    bool setDialogDatabaseState();
    OpenPatientDialog *openPatientDialog = nullptr;  // owned; forgotten when a parent deletes it
    AssociateUnkownFileDialog *associateDialog = nullptr;  // owned like the open-patient dialog
    std::unique_ptr<CalculationFlagResetter> calcFlagResetter;
    // Shown by the dialogs above; declared after them, so it goes after they let go of it.
    std::unique_ptr<DecipheredPatientModel> sharedPatients;
    bool useUserSettings = false;
    QString userSettingsName;
};
