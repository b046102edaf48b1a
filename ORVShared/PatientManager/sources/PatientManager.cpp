/*
 * Opens the patient database, answers look-ups on patients, recordings and files, and writes new
 * patients and recordings as groups of rows that stand or fall together. init() has to succeed
 * first, because the look-ups and inserts run on the connection it opens in dbConn. A creation
 * request first settles its file list in filesForCreation, then hands applyChange a step that
 * inserts the rows, and last opens the recording or refreshes a view. unitRunning and
 * transactionRunning tell whether a creation's own transaction or the editor's is open. Some
 * look-ups report a failed read through queryFailed, others log it and leave the reaction to the
 * caller.
 */
#include "PatientManager.h"

#include "AES_Encrypt.h"
#include "CalculationFlagResetter.h"
#include "AssociateUnkownFileDialog.h"
#include "OpenPatientDialog.h"
#include "DecipheredPatientModel.h"
#include "PHISqlQueryModel.h"
#include "PatientEditorDialog.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQueryModel>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlError>
#include <QWidget>

namespace {

// Stored as pluginName in the run row that insertSessionRows writes for a new recording.
// getStoredRecordingBeginTime searches for this spelling, so changing it here alone would hide the
// begin time of new recordings from that look-up.
const char *kViewerRunName = "quorvex";

// Reads one result cell as text. A NULL column and an index outside the result both come back as
// an empty string, so a caller that must tell "no row" from "no value" has to check rowCount()
// first.
QString cell(const QSqlQueryModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

}  // namespace

// The QObject gets no parent, so the main window does not delete this object; whoever creates it
// must. The window pointer may be null, in which case filesForCreation drops its message box and
// carries on.
PatientManager::PatientManager(QWidget *mainWindow) : QObject(nullptr), mainWindow(mainWindow) {}

PatientManager::~PatientManager()
{
    // The dialogs' models hold queries on the connection; they go before the connection.
    delete patientEditorDialog.data();
    delete openPatientDialog;
    delete associateDialog;
    // An open transaction, be it a unit or the editor's, is given up explicitly, so unsaved rows
    // are not left to whatever the driver does with them when the connection closes.
    if (unitRunning || transactionRunning)
        dbConn.database.rollback();
    dbConn.closeDatabase();
}

// Stores the settings first, because connectToDB and the flag resetter read connectionArgs from
// here on. The first step that fails ends the start-up with false, and the steps before it are not
// undone; the destructor releases what they created.
bool PatientManager::init(QString driverName, const DBConnectionArgs &connectionArgs, bool useUserSettings,
                          QString userSettingsName)
{
    this->driverName = driverName;
    // QIBASE is Qt's driver name for InterBase and Firebird. The comparison ignores case, so
    // "qibase" gives "singleuser" as well, while a name such as "QMYSQL" gives "multiuser".
    storageMode = driverName.compare(QStringLiteral("QIBASE"), Qt::CaseInsensitive) == 0
                      ? QStringLiteral("singleuser")
                      : QStringLiteral("multiuser");
    this->connectionArgs = connectionArgs;
    this->useUserSettings = useUserSettings;
    this->userSettingsName = userSettingsName;
    if (!createOpenPatientDialog())
        return false;
    if (!initPatientEditor()) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() -> Not all connections were successfull.");
        return false;
    }
    if (connectToDB() != 0) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() -> Connection to patient database failed.");
        return false;
    }
    calcFlagResetter = std::make_unique<CalculationFlagResetter>();
    // Connected before the initialisation below, so that an error the resetter signals while it
    // starts up already reaches the application as a request to terminate.
    if (!connect(calcFlagResetter.get(), &CalculationFlagResetter::sig_sendError, this,
                 &PatientManager::sig_terminateApplicationDueCriticalError))
        return false;
    if (!calcFlagResetter->initCalculationFlagResetter(connectionArgs)) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() - Function "
                                                "calcFlagResetter->initCalculationFlagResetter() returned with error.");
        return false;
    }
    // Runs only after the resetter was initialised with the connection arguments, and before
    // updatePatientInfo, so the views are brought up to date after the reset was requested.
    calcFlagResetter->slot_resetCalculationFlags();
    updatePatientInfo();
    return true;
}

// Returns 0 on success and -1 on failure, so callers compare with 0 and must not treat the result
// as a bool. Failures are logged here; init() adds its own line and gives up.
int PatientManager::connectToDB()
{
    // The two calls report success differently: createDatabase returns 0 when it went well,
    // openDatabase returns true. Creation comes first so that there is a database to open.
    if (dbConn.createDatabase(connectionArgs, QString()) != 0) {
        qCritical().noquote() << QStringLiteral("PatientManager::connectToDB - the patient database could not be created.");
        return -1;
    }
    if (!dbConn.openDatabase(connectionArgs, QStringLiteral("PatientManager"))) {
        qCritical().noquote() << QStringLiteral("PatientManager::connectToDB - the patient database could not be opened.");
        return -1;
    }
    return 0;
}

// Logs the error, asks the application to terminate and returns false whatever the input, so that
// a bool look-up can end with "return queryFailed(error)". The signal does not stop the code here:
// callers still have to return, and those yielding a QString return an empty one.
bool PatientManager::queryFailed(const QString &errorText)
{
    qCritical().noquote() << QStringLiteral("Query failed. Error: ") + errorText;
    emit sig_terminateApplicationDueCriticalError();
    return false;
}

// The return value tells whether the tables could be read, and "empty" holds the answer. The
// database counts as empty only when neither a patient nor a worked-up run is stored, so a
// left-over run without a patient still makes it non-empty.
bool PatientManager::isDatabaseEmpty(bool &empty)
{
    // Set before the first query, so that a caller who overlooks a failed read takes the database
    // for a filled one and not for an empty one.
    empty = false;
    QString error;
    QSqlQueryModel patients;
    if (!dbConn.executeSelectQueryModel(QStringLiteral("SELECT patientID FROM patients"), patients, error))
        return queryFailed(error);
    // One row settles the question, so the remaining rows need not be fetched and an error further
    // down the table does not matter.
    if (patients.rowCount() > 0)
        return true;
    // A read that fails on its first row shows no rows: a table is empty only when its read went well.
    if (DatabaseConn::readError(patients).isValid())
        return queryFailed(DatabaseConn::readError(patients).text());
    QSqlQueryModel runs;
    if (!dbConn.executeSelectQueryModel(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp"), runs, error))
        return queryFailed(error);
    // An error counts only when no row arrived; with at least one row the answer is already known
    // to be "not empty".
    if (runs.rowCount() == 0 && DatabaseConn::readError(runs).isValid())
        return queryFailed(DatabaseConn::readError(runs).text());
    empty = runs.rowCount() == 0;
    return true;
}

// Appends to sessionIDs without clearing it, so a caller can collect several patients in one
// vector. A failed read is logged and returned as false without a termination request; the vector
// is then unchanged, because the rows are copied only after the whole result was read.
bool PatientManager::getSessionIDsForPatient(int patientID, std::vector<int> &sessionIDs)
{
    QString error;
    QSqlQueryModel model;
    // A read that ends early would leave the recordings after it out of a patient's deletion.
    if (!dbConn.executePreparedSelectQueryModel(QStringLiteral("SELECT sessionID FROM sessions WHERE patientID = ?"),
                                                {patientID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        return false;
    }
    // rowCount() is complete only because fetchAllRows ran before. QSqlQueryModel loads 255 rows
    // at a time when the driver does not report the result size, so without it a patient with 300
    // recordings could show only 255 here.
    for (int row = 0; row < model.rowCount(); ++row)
        sessionIDs.push_back(model.data(model.index(row, 0)).toInt());
    return true;
}

// Fills the map with run key to plugin name. Entries already in the map stay, and one with the
// same key is overwritten. As in getSessionIDsForPatient, a failure returns false and leaves it to
// the caller whether the application has to end.
bool PatientManager::getSessionWorkUpIDsForSession(int sessionID, std::map<int, QString> &runs)
{
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, pluginName FROM SessionsWorkedUp WHERE sessionID = ?"), {sessionID},
            model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        return false;
    }
    for (int row = 0; row < model.rowCount(); ++row)
        runs[model.data(model.index(row, 0)).toInt()] = cell(model, row, 1);
    return true;
}

// Gives only the rows whose modality is EEG; getFilesListAllModalities gives the others too. Paths
// are appended to what the list already holds, and a recording without files yields true with
// nothing added, so callers have to test for an empty list themselves.
bool PatientManager::getAllFilesOfSession(int sessionID, QStringList &files)
{
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT filepath FROM fileassociations WHERE sessionid = ? AND modality LIKE 'EEG'"),
            {sessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error))
        return queryFailed(error);
    for (int row = 0; row < model.rowCount(); ++row)
        files.append(cell(model, row, 0));
    return true;
}

// Fills two parallel lists: modalities.at(i) belongs to files.at(i). Both are cleared first, so
// after a failure they are empty and not left over from an earlier call.
bool PatientManager::getFilesListAllModalities(const int sessionID, QStringList &files, QStringList &modalities)
{
    files.clear();
    modalities.clear();
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT filepath, modality FROM fileassociations WHERE sessionid = ?"), {sessionID}, model,
            error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        return false;
    }
    QStringList missing;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString path = cell(model, row, 0);
        // Skipped before either list grows, which keeps the two in step. The ending is compared
        // with case, so a path ending in ".EEGO" is kept.
        if (path.endsWith(QStringLiteral(".eego")))
            continue;
        files.append(path);
        modalities.append(cell(model, row, 1));
        // A file missing on disk stays in the result and is only named in the warning below;
        // callers cannot take a listed path as proof that the file exists.
        if (!QFileInfo::exists(path))
            missing.append(path);
    }
    if (!missing.isEmpty())
        qWarning().noquote() << QStringLiteral("PatientManager::getFilesListAllModalities: ")
                                    + QStringLiteral("It seems that one or more files associated with this recording "
                                                     "are not existing anymore at their file location: ")
                                    + QLatin1Char('\n') + missing.join(QStringLiteral(",\n"));
    return true;
}

// Three outcomes share one string: the stored electrode, "DELETED" when the recording has no row,
// and an empty string when the read failed. An empty string can also be a stored blank value, but
// only the failed read asks for termination.
QString PatientManager::getReferenceElectrode(int sessionID)
{
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT referenceElectrode FROM sessions WHERE sessionID = ?"), {sessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        queryFailed(error);
        return QString();
    }
    // No row read is a recording gone only when the read went well.
    if (model.rowCount() == 0)
        return QStringLiteral("DELETED");
    return cell(model, 0, 0);
}

// Joins patient and recording into one line and leaves out blank parts with their separators.
// Label "P9", forename "Ann", surname "Lee" and recording "T1" give "P9 - Ann Lee - T1"; without
// label and surname it is "Ann T1". A missing recording gives "DELETED", a missing patient an
// empty title.
QString PatientManager::generateWindowTitle(int sessionID)
{
    QString error;
    QSqlQueryModel session;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT patientID, sessionLabel FROM sessions WHERE sessionID = ?"), {sessionID}, session,
            error)
        || !DatabaseConn::fetchAllRows(session, error)) {
        queryFailed(error);
        return QString();
    }
    if (session.rowCount() == 0)
        return QStringLiteral("DELETED");
    // The numbers are the result columns that slot_createNewPatient stores encrypted. They follow
    // the order of the SELECT below, so adding or moving a column there means adapting this list.
    PHISqlQueryModel patient({0, 1, 2, 3});
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT patientLabel, forename, surname, birthdate FROM patients WHERE patientID = ?"),
            {session.data(session.index(0, 0)).toInt()}, patient, error)
        || !DatabaseConn::fetchAllRows(patient, error)) {
        queryFailed(error);
        return QString();
    }
    if (patient.rowCount() == 0)
        return QString();
    QString title;
    const QString label = cell(patient, 0, 0).trimmed();
    const QString forename = cell(patient, 0, 1).trimmed();
    const QString surname = cell(patient, 0, 2).trimmed();
    if (!label.isEmpty())
        title += label + QStringLiteral(" - ");
    if (!forename.isEmpty())
        title += forename + QLatin1Char(' ');
    if (!surname.isEmpty())
        title += surname + QStringLiteral(" - ");
    return title + cell(session, 0, 1);
}

// Short form for callers who need only yes or no. A failed read and "not found" both give false
// here; use findPatientWithSameName where the difference matters, for instance before storing a
// new patient.
bool PatientManager::isPatientWithSameNamePresent(int &patientID, QString patientLabel, QString forename,
                                                  QString surname, QString birthDate)
{
    bool found = false;
    return findPatientWithSameName(patientID, patientLabel, forename, surname, birthDate, found) && found;
}

// Returns whether the table could be read and reports the match in "found". patientID is written
// only on a match and otherwise keeps the caller's value. The rows are compared here and not in
// SQL, because the columns are stored encrypted and a WHERE clause would not see the plain text.
bool PatientManager::findPatientWithSameName(int &patientID, const QString &patientLabel, const QString &forename,
                                             const QString &surname, const QString &birthDate, bool &found)
{
    found = false;
    QString error;
    // Column 0 is the plain patientID and is left out of the list; columns 1 to 4 are the
    // encrypted ones.
    PHISqlQueryModel model({1, 2, 3, 4});
    if (!dbConn.executeSelectQueryModel(
            QStringLiteral("SELECT patientID, patientLabel, forename, surname, birthdate FROM patients"), model, error)
        || !DatabaseConn::fetchAllRows(model, error))
        return queryFailed(error);
    // Values are stored as given, blanks included; both sides are compared without them, so that
    // a value handed over as " P9" finds the patient it registered.
    auto same = [](const QString &stored, const QString &given) {
        return stored.trimmed().compare(given.trimmed(), Qt::CaseInsensitive) == 0;
    };
    for (int row = 0; row < model.rowCount(); ++row) {
        // A given label decides alone, even if name and birth date differ: "p9" finds the patient
        // stored as "P9 ". Only when the label is blank must forename, surname and birth date all
        // agree, and then two blank values count as equal.
        const bool match = !patientLabel.trimmed().isEmpty()
                               ? same(cell(model, row, 1), patientLabel)
                               : same(cell(model, row, 2), forename) && same(cell(model, row, 3), surname)
                                     && same(cell(model, row, 4), birthDate);
        if (match) {
            // The first match in the order the database delivers ends the search; the query sets
            // no order, so with duplicates it is not fixed which patient is returned.
            patientID = model.data(model.index(row, 0)).toInt();
            found = true;
            return true;
        }
    }
    return true;
}

// As with isPatientWithSameNamePresent, false can also mean that the read failed;
// findSessionWithSameName keeps the two apart.
bool PatientManager::isSessionWithSameNamePresent(int patientID, QString sessionLabel)
{
    bool found = false;
    return findSessionWithSameName(patientID, sessionLabel, found) && found;
}

// The label is looked up among this patient's recordings only, so two patients may each have a
// recording "T1". The return value tells whether the read went well, "found" whether the label is
// taken.
bool PatientManager::findSessionWithSameName(int patientID, const QString &sessionLabel, bool &found)
{
    found = false;
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionLabel, sessiondate FROM sessions WHERE patientID = ?"), {patientID}, model,
            error)
        || !DatabaseConn::fetchAllRows(model, error))
        return queryFailed(error);
    // Labels are stored as given, blanks included (a command line's "/TID: T1"); both sides are
    // compared without them, so the same label given again finds its recording.
    for (int row = 0; row < model.rowCount(); ++row)
        if (cell(model, row, 0).trimmed().compare(sessionLabel.trimmed(), Qt::CaseInsensitive) == 0) {
            found = true;
            break;
        }
    return true;
}

// --- transactions ---------------------------------------------------------------------------------
// The editor's Save and Discard (slot_startTransaction, slot_finishTransaction,
// slot_rollbackTransaction) live with the editing operations.

// A creation is one unit on every engine. While the editor's transaction is open a creation runs
// inside it (no unit of its own).
//
// While a unit or the editor's transaction is open the MySQL client does not reconnect by itself:
// on a new connection the statements after a loss would each be stored at once, outside the
// transaction the server has rolled back, and the commit would report success. The loss then
// fails the statement, and the whole unit. The start itself may still take up a new connection.
bool PatientManager::beginUnit()
{
    // The flag marks the transaction as a unit of this object; commitUnit and rollbackUnit act
    // only while it is set. After a failed start it stays false, so a later rollbackUnit does not
    // touch a transaction that never began, and the reconnect setting is left as it was.
    unitRunning = dbConn.database.transaction();
    if (!unitRunning)
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + dbConn.database.lastError().text();
    else
        dbConn.setAutoReconnect(false);
    return unitRunning;
}

// Without a running unit there is nothing to commit and the call succeeds, so changes made inside
// the editor's transaction stay pending until its own Save.
bool PatientManager::commitUnit(QString &errorText)
{
    if (!unitRunning)
        return true;
    // Cleared before the commit, whatever its outcome, so that a following rollbackUnit or the
    // destructor does not try to end the same unit a second time.
    unitRunning = false;
    const bool stored = dbConn.database.commit();
    if (!stored) {
        // The error text is taken before the rollback, since another operation on the connection
        // can replace lastError().
        errorText = dbConn.database.lastError().text();
        dbConn.rollbackAfterFailedCommit();
    }
    dbConn.setAutoReconnect(true);
    return stored;
}

// Does nothing when no unit is running. A failed step inside the editor's transaction therefore
// cannot roll back the user's earlier unsaved changes from here.
void PatientManager::rollbackUnit()
{
    if (unitRunning) {
        dbConn.database.rollback();
        dbConn.setAutoReconnect(true);
    }
    unitRunning = false;
}

// --- creation -------------------------------------------------------------------------------------

bool PatientManager::insertRow(const QString &table, const QString &keyColumn, const QStringList &columns,
                               const QList<QVariant> &values, int &key, QString &errorText)
{
    // Asks for the generated key as well, which comes back in "key"; the rows inserted afterwards
    // refer to it.
    return dbConn.executeInsertQuery(table, true, keyColumn, columns, values, key, errorText);
}

// Writes the sessions row, one run row and one row per file, in that order, because the later rows
// need the session key. It opens no transaction and returns false at the first failure with the
// earlier rows still in place, so the caller must run it where they can be rolled back.
bool PatientManager::insertSessionRows(int patientID, const QString &recordingLbl, const QString &recordDate,
                                       const QString &refElec, const QStringList &files,
                                       const QStringList &fileStartTimes, s_createdKeys &keys, QString &errorText)
{
    if (!insertRow(QStringLiteral("sessions"), QStringLiteral("sessionid"),
                   {QStringLiteral("patientid"), QStringLiteral("sessionLabel"), QStringLiteral("sessiondate"),
                    QStringLiteral("referenceElectrode")},
                   {patientID, recordingLbl, recordDate, refElec}, keys.sessionID, errorText)) {
        qCritical().noquote() << QStringLiteral("Transaction: Insert session into database failed: patientid, "
                                                "sessionLabel, sessiondate, referenceElectrode, error: ")
                                 << patientID << recordingLbl << recordDate << refElec << errorText;
        return false;
    }
    const int sessionID = keys.sessionID;
    audit(auditLine(QStringLiteral("Transaction: Inserted session into database:\tpatientid, sessionLabel, "
                                   "sessiondate, referenceElectrode: "),
                    patientID, recordingLbl, recordDate, refElec));

    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Begin and end both receive the recording date. getStoredRecordingBeginTime later reads
    // processedBegin of this row, so a recording stored without it would have no begin time to
    // find.
    if (!insertRow(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                   {QStringLiteral("sessionid"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
                    QStringLiteral("processedBegin"), QStringLiteral("processedEnd"),
                    QStringLiteral("referenceElectrode"), QStringLiteral("pluginInfoVersionID"),
                    QStringLiteral("lastResultTimeStamp")},
                   {sessionID, QString::number(sessionID), QString::fromLatin1(kViewerRunName), recordDate, recordDate,
                    refElec, DatabaseConn::currentDBVersion(), now},
                   keys.sessionWorkUpID, errorText)) {
        qCritical().noquote() << QStringLiteral("TRANSACTION: Query failed. - DB Error: ") + errorText;
        return false;
    }

    // Start times belong to the files only when there is exactly one per file.
    const bool withTimes = !fileStartTimes.isEmpty() && fileStartTimes.size() == files.size();
    for (int i = 0; i < files.size(); ++i) {
        // With three files and two times no file gets a time, since it would be unclear which one
        // lacks it; the column is then filled with an empty string.
        const QString startTime = withTimes ? fileStartTimes.at(i) : QString();
        int fileID = -1;
        if (!insertRow(QStringLiteral("fileassociations"), QStringLiteral("fileassocid"),
                       {QStringLiteral("sessionid"), QStringLiteral("filepath"), QStringLiteral("startTime"),
                        QStringLiteral("modality")},
                       {sessionID, files.at(i), startTime, QStringLiteral("EEG")}, fileID, errorText)) {
            qCritical().noquote() << QStringLiteral("Transaction: Insert EEG file into database failed: sessionid, "
                                                    "filepath, startTime, modality, error: ")
                                     << sessionID << files.at(i) << startTime << QStringLiteral("EEG") << errorText;
            return false;
        }
        audit(auditLine(QStringLiteral("Transaction: Inserted EEG file into database: sessionid, filepath, "
                                       "startTime, modality: "),
                        sessionID, files.at(i), startTime, QStringLiteral("EEG")));
    }
    return true;
}

QString PatientManager::capturedFilesWarning(const QStringList &capturedFiles, const QString &sessionLabel,
                                             const QString &patientLabel, const QString &forename,
                                             const QString &surname)
{
    QString text = QStringLiteral("The files:\n");
    for (const QString &f : capturedFiles)
        text += f + QStringLiteral("; \n");
    text += QStringLiteral("are already captured by another recording.  See recording ") + sessionLabel
            + QStringLiteral(" of patient \nPatientLabel: ") + patientLabel + QStringLiteral("\nFirstname: ")
            + forename + QStringLiteral("\nLastname: ") + surname + QStringLiteral("\n\n")
            + QStringLiteral("The files, which already exist in another recording, will not be inserted.");
    return text;
}

// Takes the files that another recording already holds out of actuallyFilesToOpen and describes
// them in "warning". True with an empty warning means that nothing was taken out. On a failed
// look-up it returns false and leaves the list as it was, because the list is replaced only after
// the loop.
bool PatientManager::screenFilesToOpen(QString &warning)
{
    warning.clear();
    QStringList captured;
    QStringList free;
    QString sessionLabel, patientLabel, forename, surname;
    for (int i = actuallyFilesToOpen.size() - 1; i >= 0; --i) {
        const QString file = QFileInfo(actuallyFilesToOpen.at(i)).absoluteFilePath();
        int sessionID = -1;
        QString pl, fn, sn, sl;
        // A failed look-up has already logged and asked for termination.
        QStringList clean;
        QString error;
        if (obtainNetworkCleanPaths({file}, clean, error) == -1 || !findFileRow(clean.first(), sessionID, error)) {
            queryFailed(error);
            return false;
        }
        // findFileRow leaves sessionID at -1 when the path is not stored, and such a file is free
        // without a further query. The loop runs backwards, so the labels kept for the warning are
        // those of the captured file that stands first in the list.
        if (sessionID != -1 && isFileCapturedByAnyRecording(sessionID, pl, fn, sn, sl, file)) {
            captured.append(file);
            patientLabel = pl;
            forename = fn;
            surname = sn;
            sessionLabel = sl;
        } else {
            // The path is kept exactly as given and not as the absolute one used for the look-up,
            // because startTimesOf matches files by their exact text. Filling from the back
            // reverses the order: a, b, c, d with b captured becomes d, c, a.
            free.append(actuallyFilesToOpen.at(i));
        }
    }
    if (captured.isEmpty())
        return true;
    actuallyFilesToOpen = free;
    warning = capturedFilesWarning(captured, sessionLabel, patientLabel, forename, surname);
    return true;
}

// Reads the recording back from the database and hands it over by signal, so it must run after the
// rows were stored. A recording without EEG files or without a row opens nothing.
void PatientManager::openStoredSession(int sessionID, int sessionWorkUpID)
{
    QStringList files;
    if (!getAllFilesOfSession(sessionID, files))
        return;
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionLabel, referenceElectrode FROM sessions WHERE sessionID = ?"), {sessionID},
            model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        // A read that fails on its row shows none, which would open nothing without a word.
        queryFailed(error);
        return;
    }
    if (files.isEmpty() || model.rowCount() == 0)
        return;
    QString refElec = cell(model, 0, 1);
    // The stored value may be the translated word, depending on the language it was entered in.
    // Receivers of the signal get the fixed "Unknown" instead and need not know translations.
    if (refElec.compare(tr("Unknown"), Qt::CaseInsensitive) == 0)
        refElec = QStringLiteral("Unknown");
    emit sig_openFilesFromSession(files, sessionID, sessionWorkUpID, cell(model, 0, 0), refElec);
}

namespace {

// The start times of `files`, given those of `given` in its own order: the files to open come
// sorted and screened, not in the order their times were read. Empty when a file has none.
QStringList startTimesOf(const QStringList &files, const QStringList &given, const QStringList &times)
{
    // Unequal lengths mean that times cannot be assigned to files by position, so none are used.
    if (times.size() != given.size())
        return QStringList();
    QStringList out;
    for (const QString &file : files) {
        // For given a, b, c with times 1, 2, 3 the files c, a yield 3, 1. A path that occurs twice
        // takes the time of its first occurrence.
        const int at = given.indexOf(file);
        if (at < 0)
            return QStringList();
        out << times.at(at);
    }
    return out;
}

}  // namespace

// Settles which files a creation stores. Without immediate opening the editor's list is taken
// unscreened and may be empty; otherwise the screened actuallyFilesToOpen replaces it. False means
// that the creation must not go on, either because a look-up failed or because every file belongs
// to another recording.
bool PatientManager::filesForCreation(bool openFilesImmediatly, const QStringList &fileListFromEditor,
                                      QStringList &files)
{
    files = fileListFromEditor;
    if (!openFilesImmediatly)
        return true;
    QString warning;
    if (!screenFilesToOpen(warning))
        return false;
    if (!warning.isEmpty() && mainWindow)
        QMessageBox::warning(mainWindow, tr("File already present in another recording"), warning);
    if (actuallyFilesToOpen.isEmpty())
        return false;
    files = actuallyFilesToOpen;
    return true;
}

void PatientManager::slot_createNewPatient(QString patLbl, QString firstName, QString lastName, QString birthDate,
                                           QString recordingLbl, QString recordDate, QString refElec,
                                           bool openFilesImmediatly, QStringList fileListFromEditor,
                                           QStringList fileStartTimes)
{
    // Files handed in are named by no list of the request: their times are those of the files to
    // open, as the add dialog read them before the screening.
    const QStringList timed = openFilesImmediatly && fileListFromEditor.isEmpty() ? actuallyFilesToOpen
                                                                                  : fileListFromEditor;
    // "timed" has to be copied before filesForCreation runs: the screening may shorten and reorder
    // actuallyFilesToOpen, and the times could then no longer be matched to their files.
    QStringList files;
    if (!filesForCreation(openFilesImmediatly, fileListFromEditor, files))
        return;
    fileStartTimes = startTimesOf(files, timed, fileStartTimes);

    // Shared with the step, so that the keys it writes can still be read here once applyChange has
    // returned. The other values are captured by copy and do not depend on this slot's variables.
    auto keys = std::make_shared<s_createdKeys>();
    auto step = [this, keys, patLbl, firstName, lastName, birthDate, recordingLbl, recordDate, refElec, files,
                 fileStartTimes](QString &error) {
        AES_Encrypt_PHI cipher;
        // The patient row comes first because insertSessionRows needs its key. The four personal
        // fields are encrypted one by one, and a failure in any later insert fails the step, so
        // the patient is not kept without a recording.
        if (!insertRow(QStringLiteral("patients"), QStringLiteral("patientid"),
                       {QStringLiteral("patientLabel"), QStringLiteral("forename"), QStringLiteral("surname"),
                        QStringLiteral("birthdate")},
                       {cipher.encryptToBase64(patLbl), cipher.encryptToBase64(firstName),
                        cipher.encryptToBase64(lastName), cipher.encryptToBase64(birthDate)},
                       keys->patientID, error)) {
            qCritical().noquote() << QStringLiteral("Transaction: Insert patient into database failed: patientLabel, "
                                                    "forename, surname, birthdate, error: ")
                                  << patLbl << firstName << lastName << birthDate << error;
            return false;
        }
        audit(auditLine(QStringLiteral("Transaction: Inserted patient into database: patientLabel, forename, "
                                       "surname, birthdate: "),
                        patLbl, firstName, lastName, birthDate));
        return insertSessionRows(keys->patientID, recordingLbl, recordDate, refElec, files, fileStartTimes, *keys,
                                 error);
    };
    if (!applyChange(QStringLiteral("PatientManager::slot_createNewPatient"), step))
        return;
    // While the editor's transaction is open nothing is opened, since Discard could still remove
    // the rows. The patient view is refreshed only for creations that do not open their files.
    if (openFilesImmediatly && !transactionRunning)
        openStoredSession(keys->sessionID, keys->sessionWorkUpID);
    else if (!openFilesImmediatly)
        updatePatientInfo();
}

void PatientManager::slot_createNewSession(int patientID, QString recordingLbl, QString recordDate, QString refElec,
                                           bool openFilesImmediatly, QStringList fileListFromEditor,
                                           QStringList fileStartTimes)
{
    // Files handed in are named by no list of the request: their times are those of the files to
    // open, as the add dialog read them before the screening.
    const QStringList timed = openFilesImmediatly && fileListFromEditor.isEmpty() ? actuallyFilesToOpen
                                                                                  : fileListFromEditor;
    QStringList files;
    if (!filesForCreation(openFilesImmediatly, fileListFromEditor, files))
        return;
    fileStartTimes = startTimesOf(files, timed, fileStartTimes);
    auto keys = std::make_shared<s_createdKeys>();
    // The check for the patient sits inside the step, so that it runs together with the inserts
    // and its failure is handled like a failed insert.
    auto step = [this, keys, patientID, recordingLbl, recordDate, refElec, files, fileStartTimes](QString &error) {
        // Another workstation may have deleted the patient meanwhile: a recording stored for it
        // would be reached by no view.
        QSqlQueryModel patientRow;
        if (!dbConn.executePreparedSelectQueryModel(QStringLiteral("SELECT patientID FROM patients WHERE patientID = ?"),
                                                    {patientID}, patientRow, error))
            return false;
        if (patientRow.rowCount() == 0) {
            error = QStringLiteral("The patient is no longer in the database; the recording was not stored.");
            return false;
        }
        return insertSessionRows(patientID, recordingLbl, recordDate, refElec, files, fileStartTimes, *keys, error);
    };
    if (!applyChange(QStringLiteral("PatientManager::slot_createNewSession"), step))
        return;
    if (openFilesImmediatly && !transactionRunning)
        openStoredSession(keys->sessionID, keys->sessionWorkUpID);
    else if (sender())
        slot_updateSessionView(patientID);
}
