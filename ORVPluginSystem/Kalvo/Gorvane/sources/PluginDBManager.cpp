#include "PluginDBManager.h"

#include "DatabaseTimeText.h"
#include "DatabaseConn.h"
#include "SqlIdentifier.h"
#include "FirebirdBracket.h"
#include "StillAliveStamp.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/c_local_time_adjustor.hpp>

using boost::posix_time::ptime;

namespace {

const QString kSelectFailed = QStringLiteral("Kalvo - Query failed. Error: ");
const QString kWriteFailed = QStringLiteral("Kalvo - Query failed. - DB Error: ");
const QString kStateFailed = QStringLiteral("Kalvo - Query failed. - Error: ");
const QString kRunCondition =
    QStringLiteral(" WHERE sessionIDString LIKE ? ESCAPE '!' AND pluginName LIKE ? ESCAPE '!'");
// Ranges of a run another workstation deleted meanwhile are reached by no view.
const QString kRangesOfDeletedRun =
    QStringLiteral("Kalvo - the run is no longer in the database; its processed ranges were not stored.");
constexpr float kSevenDays = 604800.0f;

QString textAt(const QSqlQueryModel &model, int row, const char *column)
{
    const QVariant v = model.record(row).value(QLatin1String(column));
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

PluginDBManager::~PluginDBManager()
{
    m_databaseConn.closeDatabase();
}

QString PluginDBManager::databaseTimeText(const ptime &time)
{
    return ::databaseTimeText(time);
}

ptime PluginDBManager::localNow()
{
    return boost::posix_time::second_clock::local_time();
}

ptime PluginDBManager::aliveNow()
{
    const ptime station = localNow();
    qint64 ahead = 0;
    QString error;
    if (m_databaseLost || !m_databaseConn.isOpen || !StillAliveStamp::aheadOfStation(m_databaseConn, ahead, error))
        return station;
    return station + boost::posix_time::seconds(long(ahead));
}

// --- frame ---------------------------------------------------------------------------------------

bool PluginDBManager::transactionStep(bool (QSqlDriver::*step)(), QString &error)
{
    QSqlDriver *driver = m_databaseConn.driver;
    if (!driver || !driver->hasFeature(QSqlDriver::Transactions) || (driver->*step)())
        return true;
    error = driver->lastError().text();
    return false;
}

// While a transaction is open the client library must not re-establish a lost connection by
// itself: the operation's later statements would run outside it, each committed on its own, and
// the commit would then report the operation as stored. Without the reconnection the statement
// fails and the operation is reported as failed, nothing of it stored.
bool PluginDBManager::begin(QString &error)
{
    if (m_grouped)
        return true;
    // The transaction's start may still take up a new connection (after the server restarted
    // or closed an idle one): the transaction then opens on it.
    if (!transactionStep(&QSqlDriver::beginTransaction, error))
        return false;
    m_databaseConn.setAutoReconnect(false);
    return true;
}

bool PluginDBManager::commit(QString &error)
{
    if (m_grouped)
        return true;
    const bool committed = transactionStep(&QSqlDriver::commitTransaction, error);
    if (!committed)
        m_databaseConn.rollbackAfterFailedCommit();
    m_databaseConn.setAutoReconnect(true);
    return committed;
}

void PluginDBManager::rollback()
{
    if (m_databaseConn.driver)
        m_databaseConn.driver->rollbackTransaction();
    m_databaseConn.setAutoReconnect(true);
}

PluginDBManager::WriteGroup::WriteGroup(PluginDBManager &manager) : m_manager(manager)
{
    if (manager.m_databaseLost || manager.m_grouped)
        return;
    QString error;
    if (!manager.begin(error)) {
        m_beginFailed = true;
        manager.fail(kWriteFailed + error);
        return;
    }
    manager.m_grouped = true;
    manager.m_groupFailed = false;
    m_opened = true;
}

PluginDBManager::WriteGroup::~WriteGroup()
{
    if (!m_opened || m_done)
        return;
    m_manager.m_grouped = false;
    m_manager.rollback();
}

bool PluginDBManager::WriteGroup::commit()
{
    if (m_done)
        return false;
    m_done = true;
    if (!m_opened)
        return !m_beginFailed;
    m_manager.m_grouped = false;
    if (m_manager.m_groupFailed)
        return false;
    QString error;
    if (!m_manager.commit(error))
        return m_manager.fail(kWriteFailed + error);
    return true;
}

bool PluginDBManager::fail(const QString &text)
{
    if (m_grouped)
        m_groupFailed = true;
    rollback();
    qCritical().noquote() << text;
    m_lastError = text;
    m_databaseLost = true;
    return false;
}

QString PluginDBManager::likeValue(const QString &value) const
{
    return escapeLikeValue(value, m_databaseConn.isFirebird ? SqlDialect::Firebird
                                  : m_databaseConn.isMsSql  ? SqlDialect::SqlServer
                                                            : SqlDialect::MySql);
}

bool PluginDBManager::select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model,
                             QString &error)
{
    if (!m_databaseConn.executePreparedSelectQueryModel(statement, values, model, error))
        return false;
    // Every caller takes the rows for all there are: a read that ends early is a failed select.
    return DatabaseConn::fetchAllRows(model, error);
}

bool PluginDBManager::exec(const QString &statement, const QList<QVariant> &values, QString &error, int *affected)
{
    QSqlQuery query(m_databaseConn.database);
    if (!query.prepare(statement)) {
        error = query.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    if (affected)
        *affected = query.numRowsAffected();
    return true;
}

bool PluginDBManager::writeOne(const QString &statement, const QList<QVariant> &values, const QString &prefix,
                               int *affected)
{
    QString error;
    if (!begin(error))
        return fail(prefix + error);
    if (!exec(statement, values, error, affected)) {
        // Another program changed the row and committed while this write waited for it: a new
        // transaction sees that change and the statement decides again on the row as it is now.
        // Inside a write group the group's earlier writes would go with the rollback, so there
        // the refusal stays a failure.
        if (m_grouped || !isFirebirdUpdateConflict(m_databaseConn, error))
            return fail(prefix + error);
        rollback();
        if (!begin(error) || !exec(statement, values, error, affected))
            return fail(prefix + error);
    }
    if (!commit(error))
        return fail(prefix + error);
    return true;
}

bool PluginDBManager::statementsOnRowsAsTheyAre(const std::function<bool()> &statements, QString &error)
{
    if (!begin(error))
        return false;
    if (statements())
        return true;
    // Another program changed one of the rows and committed while a statement waited for it: a
    // new transaction sees that change and the statements decide again on the rows as they are
    // now. Inside a write group the group's earlier writes would go with the rollback, so there
    // the refusal stays a failure.
    if (m_grouped || !isFirebirdUpdateConflict(m_databaseConn, error))
        return false;
    rollback();
    return begin(error) && statements();
}

bool PluginDBManager::insert(const QString &table, const QString &idColumn, const QStringList &columns,
                             const QList<QVariant> &values, int &newId, QString &error)
{
    return m_databaseConn.executeInsertQuery(table, !idColumn.isEmpty(), idColumn, columns, values, newId, error);
}

bool PluginDBManager::deleteIds(const QString &table, const QString &idColumn, const QList<int> &ids, QString &error)
{
    for (int at = 0; at < ids.size(); at += kIdsPerStatement) {
        const QList<int> batch = ids.mid(at, kIdsPerStatement);
        QStringList marks;
        QList<QVariant> values;
        for (int id : batch) {
            marks << QStringLiteral("?");
            values << id;
        }
        QSqlQuery query(m_databaseConn.database);
        if (!m_databaseConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") +
                                                            idColumn + QStringLiteral(" IN (") +
                                                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                                                        values, query, error))
            return false;
    }
    return true;
}

bool PluginDBManager::idsOf(const QString &statement, const QList<QVariant> &values, QList<int> &ids, QString &error)
{
    QSqlQueryModel model;
    if (!select(statement, values, model, error))
        return false;
    for (int i = 0; i < model.rowCount(); ++i)
        ids << model.record(i).value(0).toInt();
    return true;
}

// --- connection and run --------------------------------------------------------------------------

bool PluginDBManager::connectToDB(const DBConnectionArgs &args, int connectionNumber)
{
    m_dbConnectionArgs = args;
    m_connectionNumber = connectionNumber;
    if (!m_databaseConn.openDatabase(args, QString::number(connectionNumber), false)) {
        qCritical().noquote() << QStringLiteral("PluginDBManager::connectToDB: Quorvex database cannot be opened.");
        m_lastError = QStringLiteral("Open database failed.");
        return false;
    }
    return true;
}

bool PluginDBManager::reconnect()
{
    m_databaseConn.closeDatabase();
    return connectToDB(m_dbConnectionArgs, m_connectionNumber);
}

bool PluginDBManager::getSessionInfo(const QString &sessionIDString, const QString &pluginName, bool &noRunFound)
{
    if (m_databaseLost)
        return true;
    QSqlQueryModel rows;
    QString error;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp") +
                    kRunCondition,
                {likeValue(sessionIDString), likeValue(pluginName)}, rows, error))
        return fail(kSelectFailed + error);
    if (rows.rowCount() == 0)
        noRunFound = true;
    return true;
}

bool PluginDBManager::initSession(const QString &sessionIDString, const QString &pluginName,
                                  const QString &recordingBeginText, const QString &recordingEndText,
                                  ptime &recordingBegin, ptime &recordingEnd, ProcessedRangeMap &ranges,
                                  bool &newRunCreated, bool &runIsCalculating, int &sessionWorkUpID,
                                  int &procRangeID, QString &pluginInfoVersion)
{
    if (m_databaseLost)
        return true;
    recordingBegin = KalvoResultConverter::timeFromText(recordingBeginText);
    recordingEnd = recordingEndText.isEmpty() ? recordingBegin : KalvoResultConverter::timeFromText(recordingEndText);

    QSqlQueryModel rows;
    QString error;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, isCalculating, stillAliveTimeStamp, pluginInfoVersionID "
                               "FROM SessionsWorkedUp") +
                    kRunCondition + QStringLiteral(" ORDER BY sessionWorkUpID"),
                {likeValue(sessionIDString), likeValue(pluginName)}, rows, error))
        return fail(kSelectFailed + error);

    if (rows.rowCount() == 0) {
        if (!begin(error))
            return fail(kWriteFailed + error);
        pluginInfoVersion = DatabaseConn::currentDBVersion();
        int runID = -1;
        int rangeID = -1;
        if (!insert(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                    {QStringLiteral("sessionIDString"), QStringLiteral("pluginName"), QStringLiteral("pluginInfoVersionID")},
                    {sessionIDString, pluginName, pluginInfoVersion}, runID, error) ||
            !insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeBeginStr"), QStringLiteral("rangeEndStr"),
                     QStringLiteral("rangeBegin"), QStringLiteral("rangeEnd")},
                    {runID, recordingBeginText, recordingBeginText, 0.0, 0.0}, rangeID, error) ||
            !commit(error))
            return fail(kWriteFailed + error);
        sessionWorkUpID = runID;
        procRangeID = rangeID;
        ranges.clear();
        ranges.emplace(0.0f, s_ProcessedRange{rangeID, recordingBeginText, recordingBeginText, 0.0f, 0.0f});
        newRunCreated = true;
        updateSessionID(sessionIDString, pluginName);
        return !m_databaseLost;
    }

    sessionWorkUpID = rows.record(0).value(QStringLiteral("sessionWorkUpID")).toInt();
    pluginInfoVersion = textAt(rows, 0, "pluginInfoVersionID");
    updateSessionID(sessionIDString, pluginName);
    if (m_databaseLost)
        return false;
    const QString calculatingText = textAt(rows, 0, "isCalculating").trimmed();
    bool isNumber = false;
    const int calculatingValue = calculatingText.toInt(&isNumber);
    const bool calculating = !(calculatingText.isEmpty() ||
                               calculatingText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ||
                               (isNumber && calculatingValue == 0));
    bool stillCalculating = isNumber && calculatingValue == 1;
    const QString storedStamp = textAt(rows, 0, "stillAliveTimeStamp");
    const QString stamp = storedStamp.trimmed();
    if (calculating && !stamp.isEmpty()) {
        const QDateTime alive = StillAliveStamp::instantOf(stamp);
        if (!alive.isValid()) {
            m_lastError = QStringLiteral("KalvoCalc::initSession - exception caught.");
            return false;
        }
        QDateTime nowUtc;
        if (!StillAliveStamp::now(m_databaseConn, nowUtc, error))
            return fail(kSelectFailed + error);
        if (StillAliveStamp::isOlderThanAllowed(alive, nowUtc)) {
            // The calculating instance is gone; the run is free from now on. Only the claim that
            // was read is released: an instance that renewed it since then keeps it, and the run
            // stays calculated elsewhere, also when it renews the claim while the release waits
            // for the row (the release is then made again on the row as that instance left it).
            int released = 0;
            if (!writeOne(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = ?, stillAliveTimeStamp = ? "
                                         "WHERE sessionWorkUpID = ? AND isCalculating = ? AND stillAliveTimeStamp = ?"),
                          {0, QStringLiteral(""), sessionWorkUpID, calculatingValue, storedStamp}, kWriteFailed,
                          &released))
                return false;
            if (released > 0)
                stillCalculating = false;
        }
    }

    QSqlQueryModel rangeRows;
    if (!select(QStringLiteral("SELECT procRangeID, rangeBeginStr, rangeEndStr, rangeBegin, rangeEnd FROM "
                               "ProcessedRanges WHERE sessionWorkUpID = ? ORDER BY procRangeID"),
                {sessionWorkUpID}, rangeRows, error))
        return fail(QStringLiteral("Query failed. Error: ") + error);
    // The stored ranges replace what the caller holds: a configuration taken again (the retry of
    // one refused after the run was found) would otherwise hold every range twice.
    ranges.clear();
    for (int i = 0; i < rangeRows.rowCount(); ++i) {
        const QSqlRecord r = rangeRows.record(i);
        const float key = r.value(3).toFloat();
        ranges.emplace(key, s_ProcessedRange{r.value(0).toInt(), r.value(1).toString(), r.value(2).toString(), key,
                                             r.value(4).toFloat()});
    }
    if (ranges.empty()) {
        m_lastError = QStringLiteral("KalvoCalc::initSession - There is a sessionWorkedUp entry in the database without "
                                     "defined processedRanges.");
        qCritical().noquote() << m_lastError;
        m_databaseLost = true;
        return false;
    }
    runIsCalculating = stillCalculating;
    return true;
}

bool PluginDBManager::updateSessionID(const QString &sessionIDString, const QString &pluginName)
{
    if (m_databaseLost)
        return true;
    bool isNumber = false;
    const int number = sessionIDString.trimmed().toInt(&isNumber);
    int sessionID = -1;
    QString error;
    if (isNumber) {
        QSqlQueryModel rows;
        if (!select(QStringLiteral("SELECT sessionID FROM sessions WHERE sessionID = ?"), {number}, rows, error))
            return fail(kSelectFailed + error);
        if (rows.rowCount() > 0)
            sessionID = number;
    }
    // The run row may be changed meanwhile by the instance calculating it (its claim renewed):
    // the write is made again on the row as that instance left it.
    return writeOne(QStringLiteral("UPDATE SessionsWorkedUp SET sessionID = ?") + kRunCondition,
                    {sessionID, likeValue(sessionIDString), likeValue(pluginName)}, kWriteFailed);
}

bool PluginDBManager::getFileListForSession(int sessionID, QStringList &files, QString &error)
{
    files.clear();
    if (sessionID < 1) {
        error = QStringLiteral("No valid session ID found within Quorvex database. Session ID provided by caller: ") +
                QString::number(sessionID);
        return false;
    }
    QSqlQueryModel rows;
    QString dbError;
    if (!select(QStringLiteral("SELECT filepath FROM fileassociations WHERE sessionid = ? AND modality LIKE ? ESCAPE '!'"),
                {sessionID, likeValue(QStringLiteral("EEG"))}, rows, dbError)) {
        error = kSelectFailed + dbError;
        qCritical().noquote() << error;
        m_databaseLost = true;
        return false;
    }
    for (int i = 0; i < rows.rowCount(); ++i)
        files << rows.record(i).value(0).toString();
    return true;
}

bool PluginDBManager::hasOutdatedResultVersion(const QString &pluginInfoVersion, int sessionWorkUpID)
{
    if (sessionWorkUpID == -1)
        return false;
    bool isNumber = false;
    const int major = pluginInfoVersion.split(QLatin1Char('.')).value(0).toInt(&isNumber);
    return !(isNumber && major > 1);
}

// --- run state -----------------------------------------------------------------------------------

bool PluginDBManager::storeParameterBlock(const QString &parameterBlock, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    int changed = 0;
    if (!writeOne(QStringLiteral("UPDATE SessionsWorkedUp SET parameterBlocks = ? WHERE sessionWorkUpID = ?"),
                  {parameterBlock, sessionWorkUpID}, kWriteFailed, &changed))
        return false;
    // An update that found no row stored nothing: the run went with its recording, deleted by
    // another workstation. MySQL counts only rows whose values changed, so a block written again
    // with the text the row holds finds the run still there.
    return changed > 0 ||
           runStillStored(sessionWorkUpID, QStringLiteral("Kalvo - the run is no longer in the database; its "
                                                          "parameter block was not stored."));
}

bool PluginDBManager::getParameterBlockStored(QString &parameterBlock, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    parameterBlock.clear();
    QSqlQueryModel rows;
    QString error;
    if (!select(QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, rows, error))
        return fail(kSelectFailed + error);
    if (rows.rowCount() > 0)
        parameterBlock = textAt(rows, 0, "parameterBlocks");
    return true;
}

bool PluginDBManager::updateCalculatingState(bool isCalculating, const ptime &stillAlive, int sessionWorkUpID)
{
    if (m_databaseLost || !m_databaseConn.isOpen)
        return true;
    const QString stamp = isCalculating ? databaseTimeText(stillAlive) : QString();
    const QString text = stamp.isNull() ? QStringLiteral("") : stamp;
    // Compare-and-set on the claim: a renewal or a release only of the claim this instance wrote
    // last, a claim (also one taken again after the viewer cleared this one's as stale) only of a
    // row nobody claims. The claim of an instance that took the run over is never overwritten
    // nor released.
    const QString update = QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = ?, stillAliveTimeStamp = ? ");
    const QString held = QStringLiteral("WHERE sessionWorkUpID = ? AND isCalculating = 1 AND "
                                        "COALESCE(stillAliveTimeStamp, '') = ?");
    const QString unclaimed = QStringLiteral("WHERE sessionWorkUpID = ? AND (isCalculating IS NULL OR isCalculating <> 1)");
    const QList<QVariant> values{isCalculating ? 1 : 0, text};
    QString error;
    int changed = 0;
    const auto write = [&] {
        changed = 0;
        if (m_claimHeld) {
            if (!exec(update + held, values + QList<QVariant>{sessionWorkUpID, m_claimStamp}, error, &changed))
                return false;
            if (changed == 0 && isCalculating) {
                // MySQL counts only rows whose values changed: a renewal with the stamp the row
                // holds already still finds the claim.
                QSqlQueryModel matching;
                if (!select(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp ") + held, {sessionWorkUpID, text},
                            matching, error))
                    return false;
                changed = matching.rowCount() > 0 ? matching.data(matching.index(0, 0)).toInt() : 0;
            }
        }
        return !(changed == 0 && isCalculating &&
                 !exec(update + unclaimed, values + QList<QVariant>{sessionWorkUpID}, error, &changed));
    };
    if (!begin(error))
        return fail(kStateFailed + error);
    if (!write()) {
        // Another program changed the row and committed while this write waited for it: the
        // transaction cannot see that change, a new one can, and the conditions above decide
        // again on the row as it is now. Inside a write group the group's earlier writes would
        // go with the rollback, so there the refusal stays a failure.
        if (m_grouped || !isFirebirdUpdateConflict(m_databaseConn, error))
            return fail(kStateFailed + error);
        rollback();
        if (!begin(error) || !write())
            return fail(kStateFailed + error);
    }
    if (!commit(error))
        return fail(kStateFailed + error);
    m_claimHeld = isCalculating && changed > 0;
    m_claimStamp = m_claimHeld ? text : QString();
    return true;
}

bool PluginDBManager::updateLastResultTimeStamp(const ptime &time, int sessionWorkUpID)
{
    if (m_databaseLost || !m_databaseConn.isOpen)
        return true;
    return writeOne(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
              {databaseTimeText(time), sessionWorkUpID}, kStateFailed);
}

// --- processed ranges ----------------------------------------------------------------------------

bool PluginDBManager::runStillStored(int sessionWorkUpID, const QString &refusal)
{
    QSqlQueryModel runRow;
    QString error;
    if (!select(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, runRow, error))
        return fail(kSelectFailed + error);
    if (runRow.rowCount() > 0)
        return true;
    if (m_grouped)
        m_groupFailed = true;
    rollback();
    m_lastError = refusal;
    qCritical().noquote() << m_lastError;
    return false;
}

bool PluginDBManager::updateRange(const QString &statement, const QList<QVariant> &values, int procRangeID,
                                  const QString &prefix)
{
    QString error;
    int changed = 0;
    if (!begin(error))
        return fail(prefix + error);
    if (!exec(statement, values, error, &changed)) {
        // Another program changed or deleted the range and committed while this write waited for
        // it: a new transaction sees that change and the statement decides again on the range as
        // it is now (not inside a write group, whose earlier writes would go with the rollback).
        if (m_grouped || !isFirebirdUpdateConflict(m_databaseConn, error))
            return fail(prefix + error);
        rollback();
        if (!begin(error) || !exec(statement, values, error, &changed))
            return fail(prefix + error);
    }
    if (changed == 0) {
        // MySQL counts only rows whose values changed: a range written with the values it holds
        // is still there. One that is gone went with its run, deleted by another workstation.
        QSqlQueryModel rangeRow;
        if (!select(QStringLiteral("SELECT procRangeID FROM ProcessedRanges WHERE procRangeID = ?"), {procRangeID},
                    rangeRow, error))
            return fail(prefix + error);
        if (rangeRow.rowCount() == 0) {
            if (m_grouped)
                m_groupFailed = true;
            rollback();
            m_lastError = QStringLiteral("Kalvo - the processed range is no longer in the database; its run was "
                                         "deleted and the range was not stored.");
            qCritical().noquote() << m_lastError;
            return false;
        }
    }
    if (!commit(error))
        return fail(prefix + error);
    return true;
}

bool PluginDBManager::getProcRangesForSessionWorkedUp(int sessionWorkUpID, ProcessedRangeMap &ranges)
{
    if (m_databaseLost)
        return true;
    ranges.clear();
    QSqlQueryModel rows;
    QString error;
    if (!select(QStringLiteral("SELECT procRangeID, rangeBeginStr, rangeEndStr, rangeBegin, rangeEnd FROM "
                               "ProcessedRanges WHERE sessionWorkUpID = ? ORDER BY procRangeID"),
                {sessionWorkUpID}, rows, error))
        return fail(kSelectFailed + error);
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QSqlRecord r = rows.record(i);
        const float key = r.value(3).toFloat();
        ranges.emplace(key, s_ProcessedRange{r.value(0).toInt(), r.value(1).toString(), r.value(2).toString(), key,
                                             r.value(4).toFloat()});
    }
    return true;
}

bool PluginDBManager::insertProcRange(int sessionWorkUpID, const QString &beginText, int &procRangeID)
{
    if (m_databaseLost)
        return true;
    QString error;
    int newId = -1;
    if (!begin(error))
        return fail(kWriteFailed + error);
    if (!runStillStored(sessionWorkUpID, kRangesOfDeletedRun))
        return false;
    if (!insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"),
                {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeBeginStr"), QStringLiteral("rangeEndStr"),
                 QStringLiteral("rangeBegin"), QStringLiteral("rangeEnd")},
                {sessionWorkUpID, beginText, beginText, 0.0, 0.0}, newId, error) ||
        !commit(error))
        return fail(kWriteFailed + error);
    procRangeID = newId;
    return true;
}

bool PluginDBManager::insertRanges(int sessionWorkUpID, ProcessedRangeMap &ranges, int &newRangeID, bool allStartEmpty)
{
    for (auto &entry : ranges) {
        s_ProcessedRange &range = entry.second;
        const bool fresh = range.procRangeID == -1;
        const bool empty = fresh || allStartEmpty;
        QString error;
        int newId = -1;
        if (!insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeBeginStr"), QStringLiteral("rangeEndStr"),
                     QStringLiteral("rangeBegin"), QStringLiteral("rangeEnd")},
                    {sessionWorkUpID, range.rangeBeginStr, empty ? range.rangeBeginStr : range.rangeEndStr,
                     double(range.rangeBegin), double(empty ? range.rangeBegin : range.rangeEnd)},
                    newId, error))
            return fail(kWriteFailed + error);
        range.procRangeID = newId;
        if (fresh)
            newRangeID = newId;
    }
    return true;
}

bool PluginDBManager::insertProcRanges(int sessionWorkUpID, ProcessedRangeMap &ranges, int &newRangeID)
{
    if (m_databaseLost)
        return true;
    QString error;
    if (!begin(error))
        return fail(kWriteFailed + error);
    if (!runStillStored(sessionWorkUpID, kRangesOfDeletedRun))
        return false;
    if (!insertRanges(sessionWorkUpID, ranges, newRangeID, false))
        return false;
    if (!commit(error))
        return fail(kWriteFailed + error);
    return true;
}

bool PluginDBManager::deleteProcRanges(int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    return writeOne(QStringLiteral("DELETE FROM ProcessedRanges WHERE sessionWorkUpID = ?"), {sessionWorkUpID}, kSelectFailed);
}

bool PluginDBManager::updateProcessedBeginTime(const QString &beginText, float begin, int procRangeID)
{
    if (m_databaseLost)
        return true;
    return updateRange(QStringLiteral("UPDATE ProcessedRanges SET rangeBeginStr = ?, rangeBegin = ? WHERE procRangeID = ?"),
                       {beginText, double(begin), procRangeID}, procRangeID, kStateFailed);
}

bool PluginDBManager::updateProcessedEndTime(const QString &endText, float end, int procRangeID)
{
    if (m_databaseLost)
        return true;
    return updateRange(QStringLiteral("UPDATE ProcessedRanges SET rangeEndStr = ?, rangeEnd = ? WHERE procRangeID = ?"),
                       {endText, double(end), procRangeID}, procRangeID, kWriteFailed);
}

bool PluginDBManager::updateProcRangesForNewRecording(ProcessedRangeMap &ranges, int &newRangeID, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    QString error;
    if (!begin(error) ||
        !exec(QStringLiteral("DELETE FROM ProcessedRanges WHERE sessionWorkUpID = ?"), {sessionWorkUpID}, error))
        return fail(kSelectFailed + error);
    if (!runStillStored(sessionWorkUpID, kRangesOfDeletedRun))
        return false;
    if (!insertRanges(sessionWorkUpID, ranges, newRangeID, true))
        return false;
    if (!commit(error))
        return fail(kWriteFailed + error);
    return true;
}

// --- results -------------------------------------------------------------------------------------

bool PluginDBManager::storeResult(std::vector<s_KalvoResultMarker> results, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    QSqlQueryModel types;
    QString error;
    // Of the rows LIKE finds only one of exactly this name counts: MariaDB's collations let LIKE
    // ignore case and accents, so a user's "spike-kalvo" would be taken for the spike type.
    if (!select(QStringLiteral("SELECT markertypeid, markerTypeName FROM markerTypes WHERE markerTypeName LIKE ? ESCAPE '!'"),
                {likeValue(QStringLiteral("Spike-Kalvo"))}, types, error)) {
        m_lastError = kSelectFailed + error;
        m_databaseLost = true;
        return false;
    }
    bool typeValid = false;
    int markerType = 0;
    for (int row = 0; row < types.rowCount() && !typeValid; ++row) {
        const QSqlRecord record = types.record(row);
        if (record.value(1).toString() == QLatin1String("Spike-Kalvo"))
            markerType = record.value(0).toInt(&typeValid);
    }
    if (!typeValid) {
        // The database is there but lacks the type: storing cannot work until it is added, and
        // taking the database as lost would hide that.
        m_lastError = QStringLiteral("Kalvo - the marker type \"Spike-Kalvo\" is missing in the database; the "
                                     "spikes were not stored.");
        qCritical().noquote() << m_lastError;
        return false;
    }

    const QString created = databaseTimeText(localNow());
    std::map<std::pair<QString, QString>, int> clusters;
    // One transaction for the whole batch, each table's insert prepared once in it.
    DatabaseConn::InsertBatch batch;
    const auto abort = [&](const QString &text) {
        m_databaseConn.rollbackInsertBatch(batch);
        return fail(text);
    };
    if (!m_databaseConn.beginInsertBatch(batch, error))
        return fail(kWriteFailed + error);
    // Another workstation may have deleted the run meanwhile (its recording deleted in the
    // patient editor): spikes stored under it would be reached by no view. The database is there,
    // so it does not count as lost.
    QSqlQueryModel runRow;
    if (!select(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, runRow, error))
        return abort(kSelectFailed + error);
    if (runRow.rowCount() == 0) {
        m_databaseConn.rollbackInsertBatch(batch);
        m_lastError = QStringLiteral("Kalvo - the run is no longer in the database; the spikes were not stored.");
        qCritical().noquote() << m_lastError;
        return false;
    }
    const struct
    {
        QString table, idColumn;
        QStringList columns;
    } tables[] = {
        {QStringLiteral("markers"), QStringLiteral("markerid"),
         {QStringLiteral("markertypeid"), QStringLiteral("montageid"), QStringLiteral("sessionWorkUpId"),
          QStringLiteral("beginTime"), QStringLiteral("endTime"), QStringLiteral("comment"), QStringLiteral("visible"),
          QStringLiteral("deleted"), QStringLiteral("creationtimeStamp")}},
        {QStringLiteral("KalvoClusters"), QStringLiteral("clusterID"),
         {QStringLiteral("sessionWorkUpID"), QStringLiteral("clusterIdx"), QStringLiteral("clusterLabel"),
          QStringLiteral("clusterType"), QStringLiteral("isEnabled")}},
        {QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"), {QStringLiteral("rawEEG")}},
        {QStringLiteral("KalvoMarkers"), QString(),
         {QStringLiteral("markerID"), QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeType"),
          QStringLiteral("plusWave"), QStringLiteral("clusterID"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
          QStringLiteral("isEnabled"), QStringLiteral("spikeEEGID")}},
    };
    int statement[4];
    for (int i = 0; i < 4; ++i) {
        statement[i] = m_databaseConn.addBatchInsert(batch, tables[i].table, !tables[i].idColumn.isEmpty(),
                                                     tables[i].idColumn, tables[i].columns, error);
        if (statement[i] < 0)
            return abort(kWriteFailed + error);
    }
    const int markerInsert = statement[0], clusterInsert = statement[1], blobInsert = statement[2],
              spikeInsert = statement[3];
    for (const s_KalvoResultMarker &r : results) {
        int markerID = -1;
        if (!m_databaseConn.executeBatchInsert(batch, markerInsert,
                                               {markerType, -1, sessionWorkUpID, r.beginTimeText, r.endTimeText,
                                                r.comment.isNull() ? QStringLiteral("") : r.comment, 1, 0, created},
                                               markerID, error))
            return abort(kWriteFailed + error);

        const auto key = std::make_pair(r.clusterLabel, r.spikeType);
        auto known = clusters.find(key);
        if (known == clusters.end()) {
            QSqlQueryModel rows;
            if (!select(QStringLiteral("SELECT clusterID, clusterLabel, clusterType FROM KalvoClusters WHERE "
                                       "sessionWorkUpID = ? AND clusterLabel LIKE ? ESCAPE '!' AND clusterType LIKE ? "
                                       "ESCAPE '!' ORDER BY clusterID"),
                        {sessionWorkUpID, likeValue(r.clusterLabel), likeValue(r.spikeType)}, rows, error))
                return abort(kSelectFailed + error);
            int clusterID = -1;
            if (rows.rowCount() > 0) {
                clusterID = rows.record(0).value(0).toInt();
            } else if (!m_databaseConn.executeBatchInsert(
                           batch, clusterInsert,
                           {sessionWorkUpID, r.clusterIdx, r.clusterLabel.isNull() ? QStringLiteral("") : r.clusterLabel,
                            r.spikeType, 1},
                           clusterID, error)) {
                return abort(kWriteFailed + error);
            }
            known = clusters.emplace(key, clusterID).first;
        }

        int blobID = -1;
        if (!m_databaseConn.executeBatchInsert(batch, blobInsert, {r.rawEEG}, blobID, error))
            return abort(kWriteFailed + error);
        int unused = -1;
        if (!m_databaseConn.executeBatchInsert(batch, spikeInsert,
                                               {markerID, sessionWorkUpID, r.spikeType, r.plusWave, known->second,
                                                double(r.beginSeconds), double(r.endSeconds), 1, blobID},
                                               unused, error))
            return abort(kWriteFailed + error);
    }
    if (!m_databaseConn.commitInsertBatch(batch, error))
        return fail(kWriteFailed + error);
    if (!updateLastResultTimeStamp(localNow(), sessionWorkUpID)) {
        qCritical().noquote() << QStringLiteral(
            "PluginDBManager::storeResult - Function updateLastResultTimeStamp() returned with error. ");
        return false;
    }
    return true;
}

bool PluginDBManager::deleteResultsInRange(float begin, float end, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    if (begin < 0 && end < 0)
        end = kSevenDays;
    // The spikes an analysis of the range stores again: it places each spike by its begin, from
    // the range's begin on and before its end (the analysis of the range after it begins there),
    // and keeps one that runs on past the end. Taking only those ending by the end would keep
    // such a spike beside its new copy.
    const QList<QVariant> range{sessionWorkUpID, double(begin), double(end)};
    QList<int> markerIDs, blobIDs;
    QString error;
    const auto deletion = [&] {
        markerIDs.clear();
        blobIDs.clear();
        return idsOf(QStringLiteral("SELECT m.markerid FROM markers m INNER JOIN KalvoMarkers k ON m.markerid = "
                                    "k.markerID WHERE m.sessionWorkUpId = ? AND k.beginTime >= ? AND k.beginTime < ?"),
                     range, markerIDs, error) &&
               idsOf(QStringLiteral("SELECT k.spikeEEGID FROM KalvoMarkers k WHERE k.sessionWorkUpID = ? AND "
                                    "k.beginTime >= ? AND k.beginTime < ?"),
                     range, blobIDs, error) &&
               deleteIds(QStringLiteral("markers"), QStringLiteral("markerid"), markerIDs, error) &&
               deleteIds(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"), blobIDs, error) &&
               deleteIds(QStringLiteral("KalvoMarkers"), QStringLiteral("spikeEEGID"), blobIDs, error);
    };
    // A reviewer may change one of the spikes (its validity, its cluster) meanwhile.
    if (!statementsOnRowsAsTheyAre(deletion, error) || !commit(error))
        return fail(kSelectFailed + error);
    if (!updateLastResultTimeStamp(localNow(), sessionWorkUpID)) {
        qCritical().noquote() << QStringLiteral(
            "PluginDBManager::deleteResultsInRange - Function updateLastResultTimeStamp() returned with error. ");
        return false;
    }
    return true;
}

bool PluginDBManager::cleanUpClusters(int sessionWorkUpID)
{
    // As every other write: skipped while the database counts as lost, the loss already reported.
    if (m_databaseLost)
        return true;
    QList<int> empty;
    QString error;
    const auto cleanUp = [&] {
        empty.clear();
        return idsOf(QStringLiteral("SELECT c.clusterID FROM KalvoClusters c WHERE c.sessionWorkUpID = ? AND NOT EXISTS "
                                    "(SELECT 1 FROM KalvoMarkers k WHERE k.clusterID = c.clusterID)"),
                     {sessionWorkUpID}, empty, error) &&
               deleteIds(QStringLiteral("KalvoClusters"), QStringLiteral("clusterID"), empty, error);
    };
    // A reviewer may change one of the clusters (its label, switched off) meanwhile.
    if (!statementsOnRowsAsTheyAre(cleanUp, error) || !commit(error))
        return fail(kSelectFailed + error);
    return true;
}

bool PluginDBManager::updateMarkerBeginAndEndTime(float shift, int sessionWorkUpID)
{
    if (m_databaseLost)
        return true;
    return writeOne(QStringLiteral("UPDATE KalvoMarkers SET beginTime = beginTime + ?, endTime = endTime + ? WHERE "
                             "sessionWorkUpID = ?"),
              {double(shift), double(shift), sessionWorkUpID}, QStringLiteral("Kalvo - Query failed. Error:"));
}
