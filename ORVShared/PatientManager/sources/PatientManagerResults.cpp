// Runs and their results: the viewer's own run row aside (PatientManagerPaths.cpp), whether a
// recording has results, and the deletion of runs, results and recordings. None of these opens a
// transaction: the editing operations wrap them in theirs.
#include "PatientManager.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlQueryModel>

namespace {

// Every table of the viewer layout whose rows belong to one run (column sessionWorkUpID), in the
// order in which a run is emptied when its program has no routine of its own. The spike blobs
// hang on KalvoMarkers and go before them.
const char *const kBlobs = "KalvoMarkerSpikeEEGBlobs";
// The list is built on the first call and shared afterwards. deleteRunRows relies on it to empty a
// run completely, so a new table with rows per run has to be entered here, or its rows outlive the
// run. Keep the blobs before KalvoMarkers.
const QStringList &runKeyedTables()
{
    static const QStringList tables{QStringLiteral("markers"),          QString::fromLatin1(kBlobs),
                                    QStringLiteral("KalvoMarkers"),     QStringLiteral("KalvoClusters"),
                                    QStringLiteral("ProcessedRanges"),  QStringLiteral("aEEGResults"),
                                    QStringLiteral("heartRateResults"), QStringLiteral("seizureICUResults"),
                                    QStringLiteral("acnsMarkers"),      QStringLiteral("acnsicubgMarkers"),
                                    QStringLiteral("ossingResults"),    QStringLiteral("timeSeriesMetaData")};
    return tables;
}

// Upper limit of ids, and so of bound values, in one DELETE on the blob table.
constexpr int kBlobBatch = 256;

}  // namespace

// Short form for callers that need only yes or no. A failed read also comes out as "no", so code
// that must tell the two apart, for example before a deletion, should call findResultsInSession.
bool PatientManager::areResultsPresentInSession(int sessionID)
{
    bool present = false;
    return findResultsInSession(sessionID, present) && present;
}

// The return value stands for the reading and present for the answer. present is cleared first, so
// a failed read never leaves an old "true" behind.
bool PatientManager::findResultsInSession(int sessionID, bool &present)
{
    present = false;
    QString error;
    QSqlQueryModel runs;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionID = ?"), {sessionID}, runs,
            error)
        || !DatabaseConn::fetchAllRows(runs, error))
        return queryFailed(error);
    // Without a run there are no results, and two or more runs count as results without a further
    // look. A single run proves nothing, since getQuorvexSessionWorkIDToSession creates a row when
    // a recording is merely opened. In that case the markers decide.
    if (runs.rowCount() != 1) {
        present = runs.rowCount() > 1;
        return true;
    }
    QSqlQueryModel markers;
    if (!dbConn.executePreparedSelectQueryModel(QStringLiteral("SELECT markerid FROM markers WHERE sessionWorkUpId = ?"),
                                                {runs.data(runs.index(0, 0)).toInt()}, markers, error)
        || !DatabaseConn::fetchAllRows(markers, error))
        return queryFailed(error);
    present = markers.rowCount() > 0;
    return true;
}

// Deletes the rows of one run from one table, logging a failure before it returns false. Most
// tables are matched directly by sessionWorkUpID; the blob table is reached through KalvoMarkers
// and takes a path of its own.
bool PatientManager::deleteRowsOfRun(const QString &table, int sessionWorkUpID)
{
    QString error;
    QSqlQuery query(dbConn.database);
    if (table == QLatin1String(kBlobs)) {
        // The blobs are found through the run's spike rows and deleted in bounded statements.
        QSqlQueryModel ids;
        // The join yields the ids of blobs that exist for this run's spikes. It needs the
        // KalvoMarkers rows: once they are deleted it finds nothing, and the blobs could no longer
        // be assigned to a run.
        if (!dbConn.executePreparedSelectQueryModel(
                QStringLiteral("SELECT k.spikeEEGID FROM KalvoMarkers k INNER JOIN KalvoMarkerSpikeEEGBlobs b "
                               "ON b.spikeEEGBlobsID = k.spikeEEGID WHERE k.sessionWorkUpID = ?"),
                {sessionWorkUpID}, ids, error)
            || !DatabaseConn::fetchAllRows(ids, error)) {
            // The blobs after a row that cannot be read would stay behind, reachable by no spike.
            qCritical().noquote() << QStringLiteral("Select query failed. DB Error: ") + error;
            return false;
        }
        // 600 ids are deleted in statements of 256, 256 and 88, the last one being cut by qMin.
        // Without ids the loop does not run and the function succeeds.
        for (int first = 0; first < ids.rowCount(); first += kBlobBatch) {
            const int count = qMin(kBlobBatch, ids.rowCount() - first);
            QList<QVariant> batch;
            for (int i = first; i < first + count; ++i)
                batch << ids.data(ids.index(i, 0)).toInt();
            QStringList marks;
            // One placeholder for each id, so that the number of marks always equals the number of
            // values in the batch.
            for (int i = 0; i < count; ++i)
                marks << QStringLiteral("?");
            if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM KalvoMarkerSpikeEEGBlobs WHERE "
                                                                  "spikeEEGBlobsID IN (")
                                                       + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                                                   batch, query, error)) {
                qCritical().noquote() << QStringLiteral("Delete query failed. DB Error: ") + error;
                return false;
            }
        }
        return true;
    }
    // Table names are this file's own constants, never outside input.
    if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM ") + table
                                               + QStringLiteral(" WHERE sessionWorkUpID = ?"),
                                           {sessionWorkUpID}, query, error)) {
        qCritical().noquote() << QStringLiteral("Delete query failed. DB Error: ") + error;
        return false;
    }
    return true;
}

// Empties the given tables in the given order, then the remaining ones of runKeyedTables, and
// removes the run row last. A list that names KalvoMarkers must name the blob table before it;
// otherwise the blobs would be looked up after their spikes are gone. The first failure stops the
// work, and what was deleted by then comes back only if the caller rolls back.
bool PatientManager::deleteRunRows(int sessionWorkUpID, const QStringList &tables)
{
    for (const QString &table : tables)
        if (!deleteRowsOfRun(table, sessionWorkUpID))
            return false;
    // Whatever else a program stored under the run goes with it: a result without its run row
    // would be unreachable and never deleted.
    for (const QString &table : runKeyedTables())
        if (!tables.contains(table) && !deleteRowsOfRun(table, sessionWorkUpID))
            return false;
    // The run row goes last because the results are found through its id. If an earlier step
    // fails, the row is still there and leads to what remains.
    return deleteRowsOfRun(QStringLiteral("SessionsWorkedUp"), sessionWorkUpID);
}

// The list only sets what is deleted first. deleteRunRows clears the other tables as well, so this
// also removes rows that a different program stored under the same run.
bool PatientManager::deleteQuorvexResult(int sessionWorkUpID)
{
    return deleteRunRows(sessionWorkUpID, {QStringLiteral("markers")});
}

// The order is binding here: the blobs are found through KalvoMarkers and have to precede it.
bool PatientManager::deleteKalvoResult(int sessionWorkUpID)
{
    return deleteRunRows(sessionWorkUpID, {QStringLiteral("markers"), QString::fromLatin1(kBlobs),
                                           QStringLiteral("KalvoMarkers"), QStringLiteral("KalvoClusters"),
                                           QStringLiteral("ProcessedRanges")});
}

bool PatientManager::deleteVeltriResult(int sessionWorkUpID)
{
    return deleteRunRows(sessionWorkUpID, {QStringLiteral("aEEGResults"), QStringLiteral("heartRateResults"),
                                           QStringLiteral("acnsMarkers"), QStringLiteral("acnsicubgMarkers"),
                                           QStringLiteral("markers")});
}

bool PatientManager::deleteOssingResult(int sessionWorkUpID)
{
    return deleteRunRows(sessionWorkUpID, {QStringLiteral("aEEGResults"), QStringLiteral("ossingResults")});
}

// With no tables of its own to put first, the run is emptied in the order of runKeyedTables.
bool PatientManager::deleteOtherRunResult(int sessionWorkUpID)
{
    return deleteRunRows(sessionWorkUpID, {});
}

// Maps each sessionWorkUpID to the name of the program that made the run, and chooses the deletion
// routine by that name. An empty map succeeds. The first failure ends the loop with earlier runs
// already deleted, so the caller's transaction has to undo them.
bool PatientManager::deleteResultsForSession(const std::map<int, QString> &runs)
{
    for (const auto &run : runs) {
        const QString &name = run.second;
        // Letter case is ignored because run rows carry differing spellings: the viewer stores
        // "quorvex" but also searches for "Quorvex".
        auto is = [&name](const char *program) { return name.compare(QLatin1String(program), Qt::CaseInsensitive) == 0; };
        bool ok = true;
        // Remembers the name of the routine chosen, for the error message below.
        const char *routine = nullptr;
        if (is("Gorvane") || is("Kalvo4TrelmPlugin")) {
            routine = "deleteKalvoResult";
            ok = deleteKalvoResult(run.first);
        } else if (is("Quorvex")) {
            routine = "deleteQuorvexResult";
            ok = deleteQuorvexResult(run.first);
        } else if (is("Cindor")) {
            routine = "deleteVeltriResult";
            ok = deleteVeltriResult(run.first);
        } else if (is("OssingPlugin")) {
            routine = "deleteOssingResult";
            ok = deleteOssingResult(run.first);
        } else {
            // An unknown or empty program name ends here, so its run is still deleted in full and
            // cannot block deleteSession.
            routine = "deleteOtherRunResult";
            ok = deleteOtherRunResult(run.first);
        }
        if (!ok) {
            qCritical().noquote() << QStringLiteral("PatientManager::deleteResultsForSession - Function %1() returned "
                                                    "with error.")
                                         .arg(QLatin1String(routine));
            return false;
        }
    }
    return true;
}

// Deletes a recording and its file entries, but not the patient. Call deleteResultsForSession for
// its runs first: while a run row exists, this function refuses and changes nothing.
bool PatientManager::deleteSession(int sessionID)
{
    QString error;
    // A recording goes only after its runs: a run row left behind would point at nothing.
    QSqlQueryModel runs;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionID = ?"), {sessionID}, runs,
            error)) {
        qCritical().noquote() << QStringLiteral("Delete query failed. DB Error: ") + error;
        return false;
    }
    if (runs.rowCount() > 0) {
        qCritical().noquote() << QStringLiteral("Delete query failed. DB Error: ")
                                     + QStringLiteral("the recording %1 still has run rows.").arg(sessionID);
        return false;
    }
    QSqlQuery query(dbConn.database);
    // The file entries go first, and the recording's row is touched only if that succeeded.
    // findFileRow searches fileassociations alone, so an entry left behind would keep reporting
    // its path as belonging to a recording that is gone.
    if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM fileassociations WHERE sessionid = ?"),
                                           {sessionID}, query, error)
        || !dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM sessions WHERE sessionID = ?"), {sessionID},
                                              query, error)) {
        qCritical().noquote() << QStringLiteral("Delete query failed. DB Error: ") + error;
        return false;
    }
    return true;
}
