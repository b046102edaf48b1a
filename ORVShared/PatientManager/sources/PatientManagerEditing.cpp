// The patient editor's side of the manager: its transaction (Save and Discard), edits in place,
// deletion of files, recordings and patients, the refills of the dialogs' tables and the hand-over
// of a stored recording to the main window.
#include "AssociateUnkownFileDialog.h"
#include "PatientManager.h"

#include "AES_Encrypt.h"
#include "ApplicationSubPath.h"
#include "DecipheredPatientModel.h"
#include "OpenPatientDialog.h"
#include "PatientEditorDialog.h"
#include "RecordingPatientInfo.h"
#include "WallClockTime.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace {

// A query's rows copied out, so that the dialogs can read them after the transaction they were
// read in has ended. Display, edit and user roles give the copied value.
class SnapshotModel : public QSqlQueryModel
{
public:
    // The source must already hold all of its rows. A QSqlQueryModel may fetch in batches and its
    // rowCount() tells only what has arrived so far, which is why the callers run fetchAllRows()
    // before they copy.
    explicit SnapshotModel(const QSqlQueryModel &source)
    {
        columns = source.columnCount();
        for (int r = 0; r < source.rowCount(); ++r) {
            QVector<QVariant> row;
            for (int c = 0; c < columns; ++c)
                row << source.data(source.index(r, c));
            rows << row;
        }
    }
    // An empty table of no rows and no columns, used to clear a dialog's view.
    SnapshotModel() = default;
    // The table is flat. A valid parent is a cell, and cells have no children, so the answer for
    // one must be 0 as Qt's table models require; the same holds for columnCount().
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows.size(); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : columns; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        // A valid index has no negative row or column, so only the upper bounds need a test. This
        // also guards an index made for a larger table.
        if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns)
            return QVariant();
        // For other roles, such as alignment, font or check state, an empty value lets the view
        // use its defaults. Giving the cell value there would have it read as a setting.
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole)
            return QVariant();
        return rows.at(index.row()).at(index.column());
    }

private:
    // Outer index is the row, inner index the column. Each inner vector holds exactly "columns"
    // values, which is what lets data() use at() after its bounds test.
    QVector<QVector<QVariant>> rows;
    int columns = 0;
};

// The column order matters wherever the result is read by position: the key comes first and the
// three editable fields follow at 2, 3 and 4.
const char *const kSessionsOfPatient =
    "SELECT sessionID, patientID, sessionLabel, sessiondate, referenceElectrode FROM sessions WHERE patientID = ?";
// slot_openSession() reads the path as column 2, so the order must stay. The LIKE pattern has no
// wildcard and therefore matches the whole modality, not a longer text that contains EEG.
const char *const kFilesOfSession =
    "SELECT fileassocid, sessionid, filepath FROM fileassociations WHERE sessionid = ? AND modality LIKE 'EEG'";
// The text fields are stored enciphered, so the rows are of use only after a
// DecipheredPatientModel has loaded them.
const char *const kPatients = "SELECT patientID, patientLabel, forename, surname, birthdate FROM patients";

// An edit in place whose row another viewer deleted meanwhile changes nothing; it fails, so the
// user's edit is not taken as stored.
bool rowWasThere(bool ok, int matched, QString &error)
{
    // A statement that failed keeps its own error text. Only one that ran and matched no row gets
    // this message, since the database reports no error for it.
    if (ok && matched == 0)
        error = QStringLiteral("The edited row is no longer in the database; the change was not stored.");
    return ok && matched > 0;
}

}  // namespace

// --- changes and their transactions ---------------------------------------------------------------

void PatientManager::audit(const QString &line)
{
    // While a unit or the editor's transaction is open, the change can still be taken back, so its
    // line waits in pendingAudit. Outside of both, the line is written at once.
    if (unitRunning || transactionRunning)
        pendingAudit << line;
    else
        qInfo().noquote() << line;
}

// To be called only after a successful commit. The failure and Discard paths clear pendingAudit
// instead, so the log names no change that was rolled back.
void PatientManager::writeHeldAudit()
{
    // The list is taken over and emptied before the first line is written, so the same lines
    // cannot be written a second time by a later call.
    const QStringList lines = pendingAudit;
    pendingAudit.clear();
    for (const QString &line : lines)
        qInfo().noquote() << line;
}

// Runs a change in one of two ways. With the editor's transaction open, the step joins it and is
// stored at Save; otherwise it gets its own unit, committed here. A true result therefore means
// stored only in the second case. The step must do all its database work on this manager's
// connection and return false on any failure, because its result alone decides what happens to the
// change.
bool PatientManager::applyChange(const QString &what, const std::function<bool(QString &)> &step)
{
    QString error;
    if (transactionRunning) {
        // Inside the editor's transaction: run once now, stored or dropped with the rest at
        // Save or Discard.
        if (!editorTransactionBroken && step(error)) {
            // Nothing is committed or written to the audit log here; both wait for
            // slot_finishTransaction().
            ++editorChangeCount;
            return true;
        }
        // Tested before the flag is set below, so the first failing change reports its own error,
        // and the ones after it, whose steps are not run at all, report this text.
        if (editorTransactionBroken)
            error = QStringLiteral("an earlier change of the patient editor failed; its changes cannot be stored.");
        // The failed change may have left part of its statements in the transaction.
        editorTransactionBroken = true;
    } else {
        // Without the editor every change is its own short unit, on every engine.
        if (!beginUnit()) {
            // The step has not run and no unit is open, so there is nothing to roll back.
            emit sig_terminateApplicationDueCriticalError();
            return false;
        }
        // The commit is tried only when the step succeeded. A failing step and a failing commit
        // both fall through to the rollback below, and both leave their reason in error.
        if (step(error) && commitUnit(error)) {
            writeHeldAudit();
            return true;
        }
        // Takes back whatever statements of the step did run, for instance the recordings already
        // deleted when a later one of the same patient fails. The held audit lines describe those
        // statements and go with them.
        rollbackUnit();
        pendingAudit.clear();
    }
    qCritical().noquote() << what + QStringLiteral(" - Query failed. - DB Error: ") + error;
    emit sig_terminateApplicationDueCriticalError();
    return false;
}

// --- the editor's Save and Discard ----------------------------------------------------------------

void PatientManager::slot_startTransaction()
{
    // A second start leaves the running transaction as it is. Going on would reset the broken flag
    // and drop the audit lines of changes already made in it.
    if (transactionRunning)
        return;
    // Changes made without a transaction would be stored at once, and Discard could not take
    // them back: a connection that cannot open one ends like any failed statement.
    if (!dbConn.database.transaction()) {
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + dbConn.database.lastError().text();
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // A transaction lives on the connection that opened it. After a reconnect halfway, the earlier
    // edits would be gone and the later ones would be stored one by one, so reconnecting stays off
    // until Save or Discard.
    dbConn.setAutoReconnect(false);
    transactionRunning = true;
    editorTransactionBroken = false;
    editorChangeCount = 0;
    pendingAudit.clear();
}

// Ends the editor's transaction in one of three ways: rollback when a change in it failed,
// rollback after a commit that failed, or a stored commit. Only the last writes the audit lines,
// refills the dialogs and announces the change.
void PatientManager::slot_finishTransaction()
{
    if (!transactionRunning)
        return;
    QString error;
    // One failed change is enough to refuse the whole Save. With ten edits of which the fourth
    // failed, the first three are rolled back and the later ones were never run by applyChange().
    bool stored = !editorTransactionBroken;
    if (!stored) {
        error = QStringLiteral("a change of the patient editor failed; none of its changes was stored.");
        dbConn.database.rollback();
    } else if (!dbConn.database.commit()) {
        error = dbConn.database.lastError().text();
        dbConn.rollbackAfterFailedCommit();
        stored = false;
    }
    dbConn.setAutoReconnect(true);
    // Must be cleared before updatePatientInfo() runs. With the flag still set, the refill would
    // skip the shared patient model and the other dialogs would keep showing the old rows.
    transactionRunning = false;
    editorTransactionBroken = false;
    editorChangeCount = 0;
    if (!stored) {
        pendingAudit.clear();
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // Reached only after the commit, so the held lines now describe stored changes.
    writeHeldAudit();
    updatePatientInfo();
    emit sig_recordingInfoChanged();
}

// Discard: the edits and their audit lines are dropped together, and no change is announced. A
// transaction already broken ends here without an error, as nothing of it was to be stored.
void PatientManager::slot_rollbackTransaction()
{
    if (!transactionRunning)
        return;
    dbConn.database.rollback();
    dbConn.setAutoReconnect(true);
    transactionRunning = false;
    editorTransactionBroken = false;
    editorChangeCount = 0;
    pendingAudit.clear();
    // With transactionRunning cleared, this reads the stored patients again, so the editor's table
    // loses the discarded values.
    updatePatientInfo();
}

// --- edits in place -------------------------------------------------------------------------------

void PatientManager::slot_patientRowChanged(int primaryKeyID, int tableColumn, QString changedVal)
{
    // Indexed by tableColumn, which counts from the first field after the key: 2 gives surname,
    // although kPatients selects it as column 3. The column name becomes part of the statement and
    // comes only from this list; a new entry needs the range test below to be widened as well.
    static const char *const columns[] = {"patientLabel", "forename", "surname", "birthdate"};
    if (tableColumn < 0 || tableColumn > 3) {
        qCritical().noquote() << QStringLiteral(
            "PatientManager::slot_patientRowChanged - Invalid table column, query can not be built.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    const QString column = QString::fromLatin1(columns[tableColumn]);
    applyChange(QStringLiteral("PatientManager::slot_patientRowChanged"),
                [this, primaryKeyID, column, changedVal](QString &error) {
                    int matched = 0;
                    // Patient fields are enciphered before they are stored, matching the
                    // deciphering when patients are loaded. The value and the key are passed apart
                    // from the statement text, and matched receives the number of rows the update
                    // found.
                    const bool updated = dbConn.executeUpdateQuery(
                        QStringLiteral("patients"), {column}, {AES_Encrypt_PHI().encryptToBase64(changedVal)},
                        QStringLiteral("WHERE patientid = ?"), error, {primaryKeyID}, &matched);
                    // An update that matched no row counts as failed, and its step returns false.
                    // Inside the editor's transaction that blocks Save for all the other edits
                    // too.
                    const bool ok = rowWasThere(updated, matched, error);
                    // The audit trail keeps the value as the user entered it, not its encipherment.
                    const QString line = QStringLiteral("%1, field: %2, value: %3, error: %4")
                                             .arg(primaryKeyID)
                                             .arg(column, changedVal, error);
                    if (!ok)
                        qCritical().noquote() << QStringLiteral("Transaction: database update failed for patient: ") + line;
                    else
                        audit(QStringLiteral("Transaction: database update for patient: ") + line);
                    return ok;
                });
}

// Works as slot_patientRowChanged() does, but stores the value as entered, without enciphering.
// Here tableColumn 0 is the label, 1 the date and 2 the reference electrode.
void PatientManager::slot_sessionRowChanged(int primaryKeyID, int tableColumn, QString changedVal)
{
    static const char *const columns[] = {"sessionLabel", "sessiondate", "referenceElectrode"};
    if (tableColumn < 0 || tableColumn > 2) {
        qCritical().noquote() << QStringLiteral(
            "PatientManager::slot_sessionRowChanged - Invalid table column, query can not be built.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    const QString column = QString::fromLatin1(columns[tableColumn]);
    applyChange(QStringLiteral("PatientManager::slot_sessionRowChanged"),
                [this, primaryKeyID, column, changedVal](QString &error) {
                    int matched = 0;
                    const bool updated = dbConn.executeUpdateQuery(QStringLiteral("sessions"), {column},
                                                                   {changedVal}, QStringLiteral("WHERE sessionid = ?"),
                                                                   error, {primaryKeyID}, &matched);
                    const bool ok = rowWasThere(updated, matched, error);
                    // The three texts go in with a single arg() call on purpose. Chained calls
                    // would search the text already inserted, so a label containing "%4" would be
                    // replaced by the error text.
                    const QString line = QStringLiteral("%1, field: %2, value: %3, error: %4")
                                             .arg(primaryKeyID)
                                             .arg(column, changedVal, error);
                    if (!ok)
                        qCritical().noquote() << QStringLiteral("Transaction: database update failed for session: ") + line;
                    else
                        audit(QStringLiteral("Transaction: database update for session: ") + line);
                    return ok;
                });
}

// Only the path of a file can be edited, so 0 is the one column accepted. The new path is stored
// without a test whether a file exists there.
void PatientManager::slot_fileRowChanged(int primaryKeyID, int tableColumn, QString changedVal)
{
    if (tableColumn != 0) {
        qCritical().noquote() << QStringLiteral(
            "PatientManager::slot_fileRowChanged - Invalid table column, query can not be built.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    applyChange(QStringLiteral("PatientManager::slot_fileRowChanged"), [this, primaryKeyID, changedVal](QString &error) {
        int matched = 0;
        const bool updated = dbConn.executeUpdateQuery(QStringLiteral("fileassociations"),
                                                       {QStringLiteral("filepath")}, {changedVal},
                                                       QStringLiteral("WHERE fileassocid = ?"), error, {primaryKeyID},
                                                       &matched);
        const bool ok = rowWasThere(updated, matched, error);
        const QString line = QStringLiteral("%1, field: filepath, value: %2, error: %3")
                                 .arg(primaryKeyID)
                                 .arg(changedVal, error);
        if (!ok)
            qCritical().noquote() << QStringLiteral("Transaction: database update failed for fileassocid: ") + line;
        else
            audit(QStringLiteral("Transaction: database update for fileassocid: ") + line);
        return ok;
    });
}

// --- deletion -------------------------------------------------------------------------------------

bool PatientManager::deleteSessionCascade(int sessionID, const QString &caller, QString &errorText)
{
    // The runs are looked up by the recording's ID, so they are collected and their results
    // deleted while the recording is still there. This method opens no transaction and undoes
    // nothing itself: it must run inside a step of applyChange(), which takes back a cascade that
    // stopped halfway.
    std::map<int, QString> runs;
    if (!getSessionWorkUpIDsForSession(sessionID, runs)) {
        errorText = caller + QStringLiteral(" - Function getSessionWorkUpIDsForSession() returned with error.");
        qCritical().noquote() << errorText;
        return false;
    }
    // A recording without runs passes an empty map here and goes on to its own deletion.
    if (!deleteResultsForSession(runs)) {
        errorText = caller + QStringLiteral(" - Function deleteResultsForSession() returned with error.");
        return false;
    }
    if (!deleteSession(sessionID)) {
        errorText = caller + QStringLiteral(" - Function deleteSession() returned with error.");
        qCritical().noquote() << errorText;
        return false;
    }
    audit(QStringLiteral("Transaction: Deleted recording with its files and runs: sessionid: ")
          + QString::number(sessionID));
    return true;
}

// Deletes from the bottom up: results of the runs, then each recording, then the patient row. It
// relies on the enclosing step of applyChange() to undo the recordings already deleted when a
// later one fails.
bool PatientManager::deletePatientCascade(int patientID, QString &errorText)
{
    std::vector<int> sessions;
    if (!getSessionIDsForPatient(patientID, sessions)) {
        errorText = QStringLiteral("PatientManager::slot_deletePatient - Function getSessionIDsForPatient() returned "
                                   "with error.");
        qCritical().noquote() << errorText;
        return false;
    }
    // Stops at the first recording that cannot be deleted, so the patient row stays when any of
    // its recordings does. A patient without recordings skips the loop.
    for (int sessionID : sessions)
        if (!deleteSessionCascade(sessionID, QStringLiteral("PatientManager::slot_deletePatient"), errorText))
            return false;
    QSqlQuery query(dbConn.database);
    if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM patients WHERE patientid = ?"), {patientID},
                                           query, errorText)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + errorText;
        return false;
    }
    // For a patient with two recordings the audit list now holds a line for each of them and then
    // this one, all held back until the commit.
    audit(QStringLiteral("Transaction: Deleted patient from database: patientid: ") + QString::number(patientID));
    return true;
}

// The whole cascade is one step, so a patient is deleted with all of its recordings or not at all.
void PatientManager::slot_deletePatient(int patientID)
{
    applyChange(QStringLiteral("PatientManager::slot_deletePatient"),
                [this, patientID](QString &error) { return deletePatientCascade(patientID, error); });
}

void PatientManager::slot_deleteSession(int sessionID)
{
    applyChange(QStringLiteral("PatientManager::slot_deleteSession"), [this, sessionID](QString &error) {
        return deleteSessionCascade(sessionID, QStringLiteral("PatientManager::slot_deleteSession"), error);
    });
}

// Removes only the database row that ties the file to its recording; the file on disk is not
// touched here.
void PatientManager::slot_deleteFile(int fileID)
{
    applyChange(QStringLiteral("PatientManager::slot_deleteFile"), [this, fileID](QString &error) {
        QSqlQuery query(dbConn.database);
        if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM fileassociations WHERE fileassocid = ?"),
                                               {fileID}, query, error)) {
            qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
            return false;
        }
        audit(QStringLiteral("Transaction: Deleted file from database: fileassocid: ") + QString::number(fileID));
        return true;
    });
}

// --- analysis state -------------------------------------------------------------------------------

bool PatientManager::isSessionOnline(int sessionID)
{
    // Asking has a side effect: a flag left over from an acquisition that began more than ten days
    // ago is cleared in the database. An unknown recording counts as not online.
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT onlineFlag, sessiondate FROM sessions WHERE sessionID = ?"), {sessionID}, model,
            error)
        || !DatabaseConn::fetchAllRows(model, error))
        return queryFailed(error);
    // The flag is compared as text. A NULL reads as an empty string, so a recording whose flag was
    // never set or has been cleared stops here.
    if (model.rowCount() == 0 || model.data(model.index(0, 0)).toString().trimmed() != QStringLiteral("1"))
        return false;
    // A start may carry a fraction of a second after the whole seconds. A date that cannot be read
    // gives no moment that lies ten days back, so it leaves the recording online. The start is a
    // wall-clock time as the files give it, held without a zone and set against the wall clock now:
    // as a local time a start in the hour skipped when summer time begins would be no time at all.
    const QString text = model.data(model.index(0, 1)).toString().trimmed().left(19);
    // The text was cut to the 19 characters of "yyyy-MM-dd hh:mm:ss": "2024-03-31 02:30:00.250"
    // arrives here as "2024-03-31 02:30:00".
    const QDateTime begin = wallClockTime(text);
    // Its date and time are put under a UTC label in the test below. That converts nothing; it
    // only keeps a zone offset or a change to summer time from shifting the ten days. A start at
    // 2024-03-01 10:00:00 still counts as online at 2024-03-11 10:00:00 exactly, and no longer
    // after that.
    const QDateTime now = QDateTime::currentDateTime();
    if (!begin.isValid() || begin.addDays(10) >= QDateTime(now.date(), now.time(), Qt::UTC))
        return true;
    // An acquisition that began more than ten days ago is over, whatever its flag says.
    if (!dbConn.executeUpdateQuery(QStringLiteral("sessions"), {QStringLiteral("onlineFlag")},
                                   {QVariant(QVariant::String)}, QStringLiteral("WHERE sessionID = ?"), error,
                                   {sessionID})) {
        // The typed null variant above stores NULL in the flag. When that update fails the error
        // is signalled, but the answer stays false, because the age of the recording has already
        // decided it.
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        emit sig_terminateApplicationDueCriticalError();
    }
    return false;
}

// A recording still being acquired counts as analyzed even if no run is calculating. Otherwise one
// run with isCalculating equal to 1 is enough; a NULL there reads as 0.
bool PatientManager::isSessionCurrentlyAnalyzed(int sessionID)
{
    if (isSessionOnline(sessionID))
        return true;
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp WHERE sessionID = ?"), {sessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error))
        return queryFailed(error);
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row, 0)).toInt() == 1)
            return true;
    return false;
}

// Stops at the first recording in analysis. The ones asked before it may have had an outdated
// online flag cleared by isSessionOnline(). A patient without recordings gives false.
bool PatientManager::isPatientCurrentlyAnalyzed(int patientID)
{
    std::vector<int> sessions;
    if (!getSessionIDsForPatient(patientID, sessions)) {
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    for (int sessionID : sessions)
        if (isSessionCurrentlyAnalyzed(sessionID))
            return true;
    return false;
}

// True only when the files could be read and name a known reference electrode. A recording without
// files and files that cannot be read both give false without signalling an error; only a failed
// database look-up signals one.
bool PatientManager::isRefElecFromFile(int sessionID)
{
    QStringList files, modalities;
    if (!getFilesListAllModalities(sessionID, files, modalities)) {
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    if (files.isEmpty())
        return false;
    s_recordingPatientInfo info;
    QString error;
    const QString prefixFile = resolveApplicationSubPath(QStringLiteral("/Resources/"))
                               + QStringLiteral("channelPrefix.txt");
    // fillPatientInfo() returns 0 on success, so any other value means the content of info must
    // not be used.
    if (RecordingPatientInfo::fillPatientInfo(files, connectionArgs, standardElectrodeVector, prefixFile, info, error)
        != 0)
        return false;
    // The reading names fewer than two standard channels, or none with a reference, in the
    // user's language.
    return info.referenceElectrode != RecordingPatientInfo::unknownReference();
}

// --- refills --------------------------------------------------------------------------------------

void PatientManager::updatePatientInfo()
{
    QString error;
    // The shared model is made at the first refill and kept from then on, since views stay
    // attached to it; later refills load new rows into the same object.
    if (!sharedPatients)
        sharedPatients = std::make_unique<DecipheredPatientModel>();
    // Used for the shared model and for the editor's own one. Both the query and the loading write
    // to the same error, which the caller reports.
    const auto loadPatients = [&](DecipheredPatientModel &model) {
        QSqlQuery query(dbConn.database);
        // The rows are read once from front to back, so the driver need not keep them for going
        // back. This has to be set before the query is executed.
        query.setForwardOnly(true);
        return dbConn.executeSelectQuery(QString::fromLatin1(kPatients), query, error) && model.load(query, error);
    };
    // One read of the committed patients, deciphered once, serves every dialog: the views over
    // the shared model follow its reset. While the editor's transaction is open this connection
    // reads the editor's unsaved changes, which only the editor shows.
    if (!transactionRunning) {
        if (!loadPatients(*sharedPatients)) {
            queryFailed(error);
            return;
        }
        if (openPatientDialog) {
            openPatientDialog->updatePatientView(*sharedPatients);
            // The tables below the patients are emptied before a patient is selected, so rows of a
            // formerly selected patient cannot stay beside the new selection. The selections then
            // go from patient to recording to file, since each list depends on the one before.
            QSqlQueryModel none;
            openPatientDialog->updateSessionView(none, true);
            openPatientDialog->updateFileAssocView(none, true);
            openPatientDialog->resetSearchAndSelectFirstPatient();
            openPatientDialog->selectFirstSession();
            openPatientDialog->selectFirstFile();
        }
        if (associateDialog) {
            associateDialog->updatePatientView(*sharedPatients);
            QSqlQueryModel none;
            associateDialog->updateSessionView(none, true);
            associateDialog->updateFileAssocView(none, true);
            associateDialog->resetSearchAndSelectFirstPatient();
            associateDialog->selectFirstSession();
            associateDialog->selectFirstFile();
        }
    }
    if (!patientEditorDialog)
        return;
    // Stays empty unless the editor's transaction is open. Unsaved edits are loaded here and not
    // into sharedPatients, where the other dialogs would show them before Save.
    DecipheredPatientModel pending;
    if (transactionRunning && !loadPatients(pending)) {
        queryFailed(error);
        return;
    }
    // No recording or file is selected in the other dialogs at this point: empty tables until
    // the first patient's selection asks for its recordings.
    SnapshotModel none;
    // Both choices are existing objects of one type, so the expression gives a reference and
    // copies no model.
    patientEditorDialog->updatePatientView(transactionRunning ? pending : *sharedPatients, true);
    patientEditorDialog->updateSessionView(none, true);
    patientEditorDialog->updateFileAssocView(none, true);
    patientEditorDialog->selectFirstPatient();
    patientEditorDialog->selectFirstSession();
    patientEditorDialog->selectFirstFile();
}

// Answers only the dialog that asked. Outside a slot called by a signal, sender() is null, so a
// direct call reads the rows but refills nothing.
void PatientManager::slot_updateSessionView(int patientID)
{
    QString error;
    QSqlQueryModel read;
    if (!dbConn.executePreparedSelectQueryModel(QString::fromLatin1(kSessionsOfPatient), {patientID}, read, error)
        || !DatabaseConn::fetchAllRows(read, error)) {
        queryFailed(error);
        return;
    }
    // A copy, so that no cursor of the editor's transaction outlives its commit or rollback.
    SnapshotModel sessions(read);
    // Releases the query behind the model at once; from here on only the copied rows are used.
    read.clear();
    // The requesting dialog is the sender of the running slot.
    if (patientEditorDialog && sender() == patientEditorDialog) {
        patientEditorDialog->updateSessionView(sessions, false);
        patientEditorDialog->selectFirstSession();
        patientEditorDialog->selectFirstFile();
    } else if (openPatientDialog && sender() == openPatientDialog) {
        openPatientDialog->updateSessionView(sessions, false);
        openPatientDialog->selectFirstSession();
        openPatientDialog->selectFirstFile();
    } else if (associateDialog && sender() == associateDialog) {
        associateDialog->updateSessionView(sessions, false);
        associateDialog->selectFirstSession();
        associateDialog->selectFirstFile();
    }
}

// Same path as slot_updateSessionView(), one level down: read all rows, copy them, release the
// query, then refill the dialog that sent the signal. The table shows only files of the EEG
// modality.
void PatientManager::slot_updateFileAssocView(int sessionID)
{
    QString error;
    QSqlQueryModel read;
    if (!dbConn.executePreparedSelectQueryModel(QString::fromLatin1(kFilesOfSession), {sessionID}, read, error)
        || !DatabaseConn::fetchAllRows(read, error)) {
        queryFailed(error);
        return;
    }
    SnapshotModel files(read);
    read.clear();
    if (patientEditorDialog && sender() == patientEditorDialog) {
        patientEditorDialog->updateFileAssocView(files, false);
        patientEditorDialog->selectFirstFile();
    } else if (openPatientDialog && sender() == openPatientDialog) {
        openPatientDialog->updateFileAssocView(files, false);
        openPatientDialog->selectFirstFile();
    } else if (associateDialog && sender() == associateDialog) {
        associateDialog->updateFileAssocView(files, false);
        associateDialog->selectFirstFile();
    }
}

void PatientManager::slot_updatePatientData()
{
    if (setDialogDatabaseState())
        updatePatientInfo();
}

void PatientManager::slot_openPatientRecording()
{
    if (setDialogDatabaseState())
        emit sig_openPatientRecording();
}

// Finds the patient of the recording now open, so that the editor is told both IDs. No editor is
// opened when the database state or the look-up fails.
void PatientManager::slot_openPatientEditor(int actualSessionID)
{
    if (!setDialogDatabaseState())
        return;
    QString error;
    QSqlQueryModel model;
    // A read that fails on its row shows none: the editor would take the open recording's
    // patient for one whose deletion needs no closing first.
    if (!dbConn.executePreparedSelectQueryModel(QStringLiteral("SELECT patientID FROM sessions WHERE sessionID = ?"),
                                                {actualSessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        queryFailed(error);
        return;
    }
    // No row means the recording is not in the database; the editor still opens, with -1 in place
    // of a patient.
    const int patientID = model.rowCount() > 0 ? model.data(model.index(0, 0)).toInt() : -1;
    emit sig_openPatientEditor(patientID, actualSessionID);
}

// A dialog that was never created or is already gone is skipped. reject() is the cancel path of a
// Qt dialog, so closing this way does not count as accepting its content.
void PatientManager::closeAllDialogs()
{
    if (openPatientDialog)
        openPatientDialog->reject();
    if (patientEditorDialog)
        patientEditorDialog->reject();
}

// --- opening a stored recording -------------------------------------------------------------------

void PatientManager::slot_openSession(int sessionID)
{
    if (openPatientDialog)
        openPatientDialog->hide();
    QString error;
    QSqlQueryModel model;
    // A read that ends early would open the recording short of the files after it.
    if (!dbConn.executePreparedSelectQueryModel(QString::fromLatin1(kFilesOfSession), {sessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        queryFailed(error);
        return;
    }
    // A missing path is put in both lists, in the same order. The comparison below depends on
    // that.
    QStringList files, missing;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString path = model.data(model.index(row, 2)).toString();
        files << path;
        if (!QFile::exists(path))
            missing << path;
    }
    // Equal lists mean that every file is missing. A recording without any file gives two empty
    // lists, which are equal too, so it ends with the same message.
    if (missing == files) {
        QMessageBox::critical(mainWindow, tr("Recording open error"),
                              tr("None of the files in this recording are currently accessible. Please check the "
                                 "file locations."),
                              QMessageBox::Ok);
        return;
    }
    if (!missing.isEmpty()) {
        QStringList lines{tr("It seems that one or more files associated with this recording are not existing "
                             "anymore at their file location:")};
        lines << missing << tr("The remaining recording will be opened for review purposes only");
        QMessageBox::warning(mainWindow, tr("Recording open warning"), lines.join(QLatin1Char('\n')), QMessageBox::Ok);
    }
    // The full list is handed on, missing paths included: with two files of which one is gone, the
    // receiver gets both paths and has to cope with the absent one.
    handOverRecording(sessionID, files);
}

// Collects what the main window needs to open the recording and sends it as one signal. Nothing is
// sent unless there are files, the recording's row and a run.
void PatientManager::handOverRecording(int sessionID, const QStringList &files)
{
    QString error;
    QSqlQueryModel model;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionLabel, sessiondate, referenceElectrode FROM sessions WHERE sessionID = ?"),
            {sessionID}, model, error)
        || !DatabaseConn::fetchAllRows(model, error)) {
        queryFailed(error);
        return;
    }
    // A value of -1 means there is no run to open, and the method then ends without a signal.
    const int run = getQuorvexSessionWorkIDToSession(sessionID);
    if (files.isEmpty() || model.rowCount() == 0 || run == -1)
        return;
    // The database may hold the word for an unknown electrode in the user's language. It is turned
    // back into the fixed "Unknown", so receivers can compare with one text whatever the language;
    // any other name passes unchanged.
    QString refElec = model.data(model.index(0, 2)).toString();
    if (refElec.compare(tr("Unknown"), Qt::CaseInsensitive) == 0)
        refElec = QStringLiteral("Unknown");
    emit sig_openFilesFromSession(files, sessionID, run, model.data(model.index(0, 0)).toString(), refElec);
}

// --- the patient editor ---------------------------------------------------------------------------

PatientEditorDialog *PatientManager::getPatientEditorDialog() const
{
    // Null until initPatientEditor() has made the dialog, and it stays null in a program without
    // widgets, so callers must test it.
    return patientEditorDialog.data();
}

// Creates the editor once and wires it to this manager. A repeated call returns true before any
// connect(), so no slot runs twice for one signal. A true result does not promise that a dialog
// exists.
bool PatientManager::initPatientEditor()
{
    // Programs without widgets (the command-line registration) use the manager without dialogs.
    if (patientEditorDialog || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    // The nothrow form returns null when memory runs out, which makes the test below meaningful.
    // The main window becomes the parent and so deletes the dialog along with itself.
    patientEditorDialog = new (std::nothrow) PatientEditorDialog(mainWindow);
    if (!patientEditorDialog) {
        qCritical().noquote() << QStringLiteral("PatientManager::init - not able to allocate object.");
        return false;
    }
    patientEditorDialog->hide();
    patientEditorDialog->setPatientManager(this);
    patientEditorDialog->setUserSettings(useUserSettings, userSettingsName);
    PatientEditorDialog *d = patientEditorDialog;
    // Collects the result of each connect(). With &= all of them are attempted even after one
    // failed, and a single failure makes the whole initialization return false.
    bool ok = true;
    ok &= bool(connect(d, &PatientEditorDialog::sig_createNewPatient, this, &PatientManager::slot_createNewPatient));
    ok &= bool(connect(d, &PatientEditorDialog::sig_createNewSession, this, &PatientManager::slot_createNewSession));
    ok &= bool(connect(d, &PatientEditorDialog::sig_addFilesToExistingSession, this,
                       &PatientManager::slot_addFilesToExistingSession));
    // These connections go straight from the dialog to the manager, which is what makes sender()
    // in the refill slots name the requesting dialog. A relay signal or a lambda in between would
    // leave that dialog's tables unfilled.
    ok &= bool(connect(d, &PatientEditorDialog::sig_updateSessionView, this, &PatientManager::slot_updateSessionView));
    ok &= bool(connect(d, &PatientEditorDialog::sig_updateFileAssocView, this, &PatientManager::slot_updateFileAssocView));
    ok &= bool(connect(d, &PatientEditorDialog::sig_updatePatientData, this, &PatientManager::slot_updatePatientData));
    ok &= bool(connect(d, &PatientEditorDialog::sig_startTransaction, this, &PatientManager::slot_startTransaction));
    ok &= bool(connect(d, &PatientEditorDialog::sig_rollbackTransaction, this, &PatientManager::slot_rollbackTransaction));
    ok &= bool(connect(d, &PatientEditorDialog::sig_finishTransaction, this, &PatientManager::slot_finishTransaction));
    ok &= bool(connect(d, &PatientEditorDialog::sig_patientRowChanged, this, &PatientManager::slot_patientRowChanged));
    ok &= bool(connect(d, &PatientEditorDialog::sig_sessionRowChanged, this, &PatientManager::slot_sessionRowChanged));
    ok &= bool(connect(d, &PatientEditorDialog::sig_fileRowChanged, this, &PatientManager::slot_fileRowChanged));
    ok &= bool(connect(d, &PatientEditorDialog::sig_deletePatient, this, &PatientManager::slot_deletePatient));
    ok &= bool(connect(d, &PatientEditorDialog::sig_deleteSession, this, &PatientManager::slot_deleteSession));
    ok &= bool(connect(d, &PatientEditorDialog::sig_deleteFile, this, &PatientManager::slot_deleteFile));
    // Signal to signal: the dialog's errors leave through the manager's own signal, so a listener
    // needs to know only the manager.
    ok &= bool(connect(d, &PatientEditorDialog::sig_terminateApplicationDueCriticalError, this,
                       &PatientManager::sig_terminateApplicationDueCriticalError));
    ok &= bool(connect(d, &PatientEditorDialog::sig_triggerUnloadOfOpenedRecording, this,
                       &PatientManager::sig_triggerUnloadOfOpenedRecording));
    // The one connection that runs from the manager to the dialog; slot_openPatientEditor() uses
    // it to show the editor. With Qt::UniqueConnection a duplicate is refused and reported as
    // failed, which would turn ok to false.
    ok &= bool(connect(this, &PatientManager::sig_openPatientEditor, d, &PatientEditorDialog::slot_openPatientEditor,
                       Qt::UniqueConnection));
    return ok;
}
