#include "ResultDBManager.h"

#include "DatabaseTimeText.h"
#include "DatabasePreparation.h"
#include "EncryptedJsonSettings.h"
#include "FirebirdBracket.h"
#include "OutputConfigParser.h"
#include "SettingsPaths.h"
#include "SqlIdentifier.h"
#include "StillAliveStamp.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSysInfo>
#include <QtGlobal>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <arpa/inet.h>

#include <cmath>
#include <exception>

using boost::posix_time::ptime;

namespace {

const QString workUpTable = QStringLiteral("SessionsWorkedUp");
const QString versionText = QStringLiteral("2.1.2");
// A calculating run whose stored stamp is older than this counts as abandoned, and a resumed
// analysis starts this far before the stored end, so the modules settle before results count.
const long resumeOverlapSeconds = 240;

// A literal IPv4 or IPv6 address (a server), as opposed to a folder or host name.
bool isAddress(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    unsigned char buffer[16];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

QString modelText(const QSqlQueryModel &model, int row, const QString &column)
{
    const QVariant value = model.record(row).value(column);
    return value.isNull() ? QString() : value.toString();
}

// The settings file of the viewer, whose marker colours the user chose.
const QString viewerSettingsName = QStringLiteral("ORVViewer_V2_1");

}  // namespace

ResultDBManager::ResultDBManager()
{
    aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(4, 1);
}

ResultDBManager::~ResultDBManager()
{
    dbConn.closeDatabase();
}

QString ResultDBManager::databaseTimeText(const ptime &time)
{
    return ::databaseTimeText(time);
}

ptime ResultDBManager::timeFromDatabaseText(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return ptime();
    try {
        const ptime t(boost::gregorian::from_simple_string(parts[0].toStdString()),
                      boost::posix_time::duration_from_string(parts[1].toStdString()));
        return t;
    } catch (const std::exception &) {
        return ptime();
    }
}

QColor ResultDBManager::colorFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return QColor(0, 0, 0, 255);
    const auto part = [&](int i) { return qBound(0, parts[i].trimmed().toInt(nullptr, 10), 255); };
    return QColor(part(0), part(1), part(2), 255);
}

void ResultDBManager::reportError(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_sendError(text);
}

void ResultDBManager::beginBracket()
{
    if (!holdingTransaction)
        beginFirebirdBracket(dbConn);
}

bool ResultDBManager::endBracket(bool ok, QString *error)
{
    if (holdingTransaction)
        return ok;
    QString text;
    if (endFirebirdBracket(dbConn, ok, text))
        return true;
    if (!ok)
        return false;
    // The engine refused the commit: nothing of the bracket is stored.
    if (error) {
        *error = text;
    } else {
        reportError(QStringLiteral("Veltri - Query failed. - DB Error: ") + text);
        databaseFailure = true;
    }
    return false;
}

bool ResultDBManager::select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model,
                             const QString &failurePrefix)
{
    QString error;
    if (dbConn.executePreparedSelectQueryModel(statement, values, model, error)) {
        while (model.canFetchMore())
            model.fetchMore();
        // The rows end early when the engine fails part-way (or the connection goes): a run row
        // not found, or stored results missing, would be taken for the database's answer. The
        // model takes the engine's error at the execution only; a fetch's stays with its query.
        const QSqlError failure = DatabaseConn::readError(model);
        if (!failure.isValid())
            return true;
        error = failure.text();
    }
    reportError(failurePrefix + error);
    databaseFailure = true;
    return false;
}

bool ResultDBManager::update(const QStringList &columns, const QList<QVariant> &values, const QString &where,
                             const QList<QVariant> &whereValues)
{
    return update(workUpTable, columns, values, where, whereValues);
}

bool ResultDBManager::update(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                             const QString &where, const QList<QVariant> &whereValues)
{
    QString error;
    bool ok = false;
    for (int attempt = 0;; ++attempt) {
        beginBracket();
        ok = dbConn.executeUpdateQuery(table, columns, values, where, error, whereValues);
        // Another program changed the row and committed while this update waited for it: a new
        // transaction sees that change and the statement decides again on the row as it is now
        // (not inside a transaction the manager holds, whose earlier writes would go with it).
        if (ok || attempt > 0 || holdingTransaction || !isFirebirdUpdateConflict(dbConn, error))
            break;
        endBracket(false);
    }
    if (!ok) {
        reportError(QStringLiteral("Veltri - Query failed. - DB Error: ") + error);
        databaseFailure = true;
    }
    return endBracket(ok);
}

int ResultDBManager::compareAndSetRunRow(const QStringList &columns, const QList<QVariant> &values,
                                         const QString &condition, const QList<QVariant> &conditionValues)
{
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + QStringLiteral(" = ?");
    const QString where = QStringLiteral(" WHERE sessionWorkUpID = ? AND ") + condition;
    const QList<QVariant> whereValues = QList<QVariant>{sessionWorkUpID} + conditionValues;
    QSqlQuery query;
    bool ok = false;
    QString error;
    for (int attempt = 0;; ++attempt) {
        beginBracket();
        query = QSqlQuery(dbConn.database);
        ok = query.prepare(QStringLiteral("UPDATE ") + workUpTable + QStringLiteral(" SET ") +
                           assignments.join(QStringLiteral(", ")) + where);
        if (ok) {
            for (const QVariant &value : values + whereValues)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (ok)
            break;
        error = query.lastError().text();
        // Another program changed the row and committed while this update waited for it: a new
        // transaction sees that change and the condition decides again on the row as it is now
        // (not inside a transaction the manager holds, whose earlier writes would go with it).
        if (attempt > 0 || holdingTransaction || !isFirebirdUpdateConflict(dbConn, error))
            break;
        query = QSqlQuery();
        endBracket(false);
    }
    if (!ok) {
        endBracket(false);
        reportError(QStringLiteral("Veltri - Query failed. - DB Error: ") + error);
        databaseFailure = true;
        return -1;
    }
    int changed = query.numRowsAffected();
    query.finish();
    if (!endBracket(true))
        return -1;
    if (changed == 0) {
        // MySQL counts only rows whose values changed: a row that already held exactly these
        // values still matches the condition and counts as set.
        QSqlQueryModel matching;
        if (!select(QStringLiteral("SELECT COUNT(*) FROM ") + workUpTable + where, whereValues, matching))
            return -1;
        changed = matching.rowCount() > 0 ? matching.record(0).value(0).toInt() : 0;
    }
    return changed;
}

bool ResultDBManager::insert(const QString &table, const QString &idColumn, const QStringList &columns,
                             const QList<QVariant> &values, int &newId, QString &error)
{
    beginBracket();
    const bool ok = dbConn.executeInsertQuery(table, true, idColumn, columns, values, newId, error);
    return endBracket(ok, &error);
}

QString ResultDBManager::workUpCondition() const
{
    return QStringLiteral(" WHERE sessionIDString LIKE ? ESCAPE '!' AND pluginName LIKE ? ESCAPE '!'");
}

QString ResultDBManager::likeValue(const QString &value) const
{
    return escapeLikeValue(value, dbConn.isFirebird ? SqlDialect::Firebird
                                  : dbConn.isMsSql  ? SqlDialect::SqlServer
                                                    : SqlDialect::MySql);
}

QList<QVariant> ResultDBManager::workUpValues() const
{
    return {likeValue(sessionIDString), likeValue(pluginName)};
}

void ResultDBManager::slot_initDatabaseAndSession(QString productName, QString sessionIDCaller,
                                                  const DBConnectionArgs &args, ptime beginTime,
                                                  ptime processedEndTime, int target)
{
    if (databaseFailure)
        return;
    targetID = target;
    if (beginTime.is_not_a_date_time()) {
        reportError(QStringLiteral("ResultDBManager::setSessionInfo - overgiven begintime or processed enttime is invalid."));
        fatalError = true;
        return;
    }
    sessionIDString = sessionIDCaller;
    pluginName = productName;
    setProcessedBegin(beginTime);
    processedEnd = processedEndTime;
    if (connectToDB(sessionIDString, args) != 0) {
        qCritical().noquote() << QStringLiteral("ResultDBManager::setSessionInfo - connectToDB failed.");
        return;
    }
    init();
    emit sig_databaseAndSessionInitialized();
}

int ResultDBManager::connectToDB(QString, const DBConnectionArgs &args)
{
    connectionArgs = args;
    if (!isAddress(connectionArgs.hostOrFolder) && connectionArgs.databaseName.isEmpty())
        connectionArgs.databaseName = QStringLiteral("ORVDatabase.FDB");
    QString version;
    const int check = DatabasePreparation::prepareAndVerifyDatabase(connectionArgs, QString(), false, version);
    if (check == 1) {
        reportError(QStringLiteral("ResultDBManager::connectToDB - DatabasePreparation::prepareAndVerifyDatabase "
                                   "returned with return code 'Database not reachable'"));
        fatalError = true;
        return -1;
    }
    if (check == 2) {
        reportError(QStringLiteral("ResultDBManager::connectToDB - The database you tried to open is not compatible. "
                                   "Veltri requires database version ") +
                    versionText + QStringLiteral(". The version of the database you tried to open is ") +
                    (version.isEmpty() ? QStringLiteral("unknown") : version) +
                    QStringLiteral(". Please configure a new database name, Marwel will create it for you."));
        fatalError = true;
        return -1;
    }
    if (check == 3) {
        reportError(QStringLiteral("ResultDBManager::connectToDB - DatabasePreparation::prepareAndVerifyDatabase "
                                   "returned with return code 'Untrusted or self-signed server certificate'"));
        return -1;
    }
    if (!dbConn.openDatabase(connectionArgs, QString::number(targetID), false)) {
        reportError(QStringLiteral("ResultDBManager::connectToDB: open database failed.") +
                    dbConn.database.lastError().text());
        fatalError = true;
        return -1;
    }
    return 0;
}

void ResultDBManager::init()
{
    if (databaseFailure || fatalError)
        return;
    workUpPending = true;
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, "
                               "stillAliveTimeStamp, parameterBlocks FROM SessionsWorkedUp") +
                    workUpCondition(),
                workUpValues(), row))
        return;

    const QString header = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Veltri\">");
    if (row.rowCount() == 0) {
        QString error;
        int newId = -1;
        if (!insert(workUpTable, QStringLiteral("sessionWorkUpID"),
                    {QStringLiteral("sessionIDString"), QStringLiteral("pluginName"), QStringLiteral("processedBegin"),
                     QStringLiteral("pluginInfoVersionID"), QStringLiteral("hostName")},
                    {sessionIDString, pluginName, databaseTimeText(processedBegin), versionText,
                     QSysInfo::machineHostName()},
                    newId, error)) {
            reportError(QStringLiteral("Veltri - Query failed. - DB Error: ") + error);
            databaseFailure = true;
            return;
        }
        sessionWorkUpID = newId;
        workUpPending = false;
        // Set before the result info goes out: without the window, its sending answers the
        // held acknowledgements from this thread, and a begin time the client sends on that
        // answer must find the run without results, or it is taken for a restart and the run
        // keeps the recording's begin.
        parameterBlockMissing = true;
        emit sig_sendResultInfo(header + QStringLiteral("</getResult>"));
        updateSessionID();
    } else {
        updateSessionID();
        if (databaseFailure)
            return;
        const int rowKey = row.record(0).value(QStringLiteral("sessionWorkUpID")).toInt();
        const QString calculatingText = modelText(row, 0, QStringLiteral("isCalculating")).trimmed();
        bool isNumber = false;
        const int calculatingValue = calculatingText.toInt(&isNumber);
        const bool calculating = !(calculatingText.isEmpty() ||
                                   calculatingText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ||
                                   (isNumber && calculatingValue == 0));
        const QString storedBegin = modelText(row, 0, QStringLiteral("processedBegin"));
        const QString storedEnd = modelText(row, 0, QStringLiteral("processedEnd"));
        const QString stamp = modelText(row, 0, QStringLiteral("stillAliveTimeStamp"));
        const QString parameterBlock = modelText(row, 0, QStringLiteral("parameterBlocks"));
        if (parameterBlock.isEmpty())
            parameterBlockMissing = true;

        // A calculating row whose instance has not stamped it for longer than the allowed
        // silence belongs to an instance that died; it is released for this one, which then
        // analyses the recording itself instead of only reviewing it.
        bool released = false;
        const QDateTime alive = StillAliveStamp::instantOf(stamp);
        if (calculating && !stamp.isEmpty() && alive.isValid()) {
            QDateTime nowUtc;
            QString clockError;
            if (!StillAliveStamp::now(dbConn, nowUtc, clockError)) {
                reportError(QStringLiteral("Veltri - Query failed. Error: ") + clockError);
                databaseFailure = true;
                return;
            }
            if (StillAliveStamp::isOlderThanAllowed(alive, nowUtc)) {
                // Only the claim that was read is released: an instance that renewed it since
                // then keeps it, and the run stays calculated elsewhere.
                sessionWorkUpID = rowKey;
                const int changed = compareAndSetRunRow(
                    {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")}, {0, QString()},
                    QStringLiteral("isCalculating IS NOT NULL AND isCalculating <> 0 AND "
                                   "COALESCE(stillAliveTimeStamp, '') = ?"),
                    {stamp});
                if (changed < 0)
                    return;
                released = changed > 0;
            }
        }

        sessionWorkUpID = rowKey;
        // The stored results count their seconds from the stored begin, which stays; only a row
        // without one takes the begin given now.
        if (!update({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
                    {pluginName, storedBegin.isEmpty() ? databaseTimeText(processedBegin) : storedBegin},
                    QStringLiteral(" WHERE sessionWorkUpID = ?"), {sessionWorkUpID}))
            return;
        otherInstanceCalculating = isNumber && calculatingValue == 1 && !released;

        if (storedBegin.isEmpty()) {
            reportError(QStringLiteral("ResultDBManager::connectToDB - error on retrieving begin time of actual recording."));
            fatalError = true;
            return;
        }
        setProcessedBegin(timeFromDatabaseText(storedBegin));
        ptime resumePoint;
        if (!storedEnd.isEmpty()) {
            processedEnd = timeFromDatabaseText(storedEnd);
            if (!processedEnd.is_special()) {
                resumePoint = processedEnd - boost::posix_time::seconds(resumeOverlapSeconds);
                if (!processedBegin.is_special() && resumePoint < processedBegin) {
                    resumePoint = processedBegin;
                    restartFromBegin = true;
                }
            }
        }
        const QString endText = resumePoint.is_special() ? storedBegin : databaseTimeText(resumePoint);
        workUpPending = false;
        emit sig_sendResultInfo(header + QStringLiteral("<ResultInfo><PeriodProcessed Begin=\"") +
                                storedBegin.toHtmlEscaped() + QStringLiteral("\" End=\"") + endText.toHtmlEscaped() +
                                QStringLiteral("\"/><IsCurrentlyAnalyzing>") +
                                (otherInstanceCalculating ? QStringLiteral("true") : QStringLiteral("false")) +
                                QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo></getResult>"));
        if (!parameterBlockMissing) {
            if (!restoreOutputConfigs(
                    parameterBlock,
                    QStringLiteral("ResultDBManager::slot_storeParameterBlock - parseOutputConfigAEEG returned with error."),
                    QStringLiteral("ResultDBManager::init - parseOutputConfigECG returned with error.")))
                return;
            emit sig_initGUI(aeegOutputConfig, hrOutputConfig);
        }
    }
    if (databaseFailure || fatalError)
        return;
    loadMarkerTypes();
}

void ResultDBManager::updateSessionID()
{
    if (databaseFailure)
        return;
    bool isNumber = false;
    const int number = sessionIDString.toInt(&isNumber, 10);
    sessionID = isNumber ? number : 0;
    bool sessionExists = false;
    if (isNumber) {
        QSqlQueryModel sessions;
        if (!select(QStringLiteral("SELECT * FROM sessions WHERE sessionID = ?"), {number}, sessions))
            return;
        sessionExists = sessions.rowCount() > 0;
    }
    if (!sessionExists) {
        if (update({QStringLiteral("sessionID")}, {-1}, workUpCondition(), workUpValues()))
            sessionID = -1;
        return;
    }
    if (!update({QStringLiteral("sessionID")}, {number}, workUpCondition(), workUpValues()))
        return;
    QSqlQueryModel runs;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, pluginName FROM SessionsWorkedUp WHERE sessionID = ?"), {number},
                runs))
        return;
    for (int i = 0; i < runs.rowCount(); ++i)
        if (modelText(runs, i, QStringLiteral("pluginName")).compare(QLatin1String("Quorvex"), Qt::CaseInsensitive) == 0)
            viewerSessionWorkUpID = runs.record(i).value(QStringLiteral("sessionWorkUpID")).toInt();
}

bool ResultDBManager::restoreOutputConfigs(const QString &parameterBlock, const QString &aeegError,
                                           const QString &ecgError)
{
    const QStringList pieces = parameterBlock.split(QStringLiteral("__SEP__"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (OutputConfigParser::parseOutputConfigAEEG(pieces.value(0), aeegOutputConfig) != 0) {
        reportError(aeegError);
        fatalError = true;
        return false;
    }
    Rational::Rational<int> samplesPerSecond(2, 1);
    Rational::Rational<int> delay(0, 1);
    if (pieces.size() >= 2 && OutputConfigParser::parseOutputConfigECG(pieces[1], samplesPerSecond, delay) != 0) {
        reportError(ecgError);
        fatalError = true;
        return false;
    }
    hrOutputConfig.samplesPerSecond = samplesPerSecond;
    hrOutputConfig.effectiveDelay = delay;
    const bool noData = pieces.size() < 2 || pieces[1].contains(QLatin1String("_NODATA_"), Qt::CaseSensitive);
    hrOutputConfig.channelMap.emplace(0, noData ? QStringLiteral("_NODATA_BPM") : QStringLiteral("BPM"));
    return true;
}

void ResultDBManager::slot_storeParameterBlock(QString parameterBlock)
{
    if (databaseFailure && (workUpPending || parameterBlockMissing))
        blockForWorkUp = parameterBlock;
    if (databaseFailure || !parameterBlockMissing)
        return;
    if (!update({QStringLiteral("parameterBlocks")}, {parameterBlock}, QStringLiteral(" WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID})) {
        blockForWorkUp = parameterBlock;
        return;
    }
    if (!restoreOutputConfigs(
            parameterBlock,
            QStringLiteral("ResultDBManager::slot_storeParameterBlock - parseOutputConfigAEEG returned with error."),
            QStringLiteral("ResultDBManager::slot_storeParameterBlock - parseOutputConfigECG returned with error.")))
        return;
    emit sig_initGUI(aeegOutputConfig, hrOutputConfig);
}

void ResultDBManager::slot_retrieveAEEGConfig(s_OutputConfig _outConfAEEG)
{
    aeegOutputConfig = _outConfAEEG;
}

void ResultDBManager::slot_retrieveHRConfig(s_OutputConfig _outConfHR)
{
    hrOutputConfig = _outConfHR;
}

void ResultDBManager::databaseRecovered()
{
    databaseFailure = false;
    aeegLastResultID = -1;
    hrLastResultID = -1;
    if (dbConn.isMsSql) {
        dbConn.closeDatabase();
        connectToDB(sessionIDString, connectionArgs);
    }
    if (workUpPending) {
        init();
        // The plug-in asked for the claim at the start, when there was no row to claim: a row
        // made or found now is claimed at once (unless another instance calculates it), not
        // only at the next still-alive report.
        if (!workUpPending && !databaseFailure && !otherInstanceCalculating)
            slot_updatePluginIsCalculatingState(true, boost::posix_time::second_clock::local_time(), 0, uint(targetID));
    }
    if (workUpPending)
        return;
    storeHeldBlock();
    writeOwedBegin();
    carryOutOwedDeletion();
}

void ResultDBManager::storeHeldBlock()
{
    if (blockForWorkUp.isEmpty())
        return;
    const QString block = blockForWorkUp;
    blockForWorkUp.clear();
    slot_storeParameterBlock(block);
}

void ResultDBManager::writeOwedBegin()
{
    if (owedBegin.is_special() || databaseFailure)
        return;
    setProcessedBegin(owedBegin);
    if (update({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
               {pluginName, databaseTimeText(owedBegin)}, QStringLiteral(" WHERE sessionWorkUpID = ?"),
               {sessionWorkUpID}))
        owedBegin = ptime();
}

void ResultDBManager::slot_exit()
{
    // A held parameter block, a new begin and a deletion still owed when the program ends are
    // written now, in the recovery's order, if the database answers again (the client may not
    // have reported the recovery yet), unless another instance has claimed the run meanwhile;
    // otherwise everything stays as it was. The plug-in's release of this instance's claim found
    // the database lost and was dropped: after them the claim is released too, only while the
    // row still carries this instance's stamp, so the next instance need not wait for it to go
    // stale. A database still lost leaves the claim to go stale.
    const bool owed = !blockForWorkUp.isEmpty() || !owedBegin.is_special() || !owedDeletionFrom.is_special();
    const bool claimKept = databaseFailure && claimHeld;
    if (((owed && !fatalError) || claimKept) && !workUpPending && dbConn.isOpen) {
        databaseFailure = false;
        if (dbConn.isMsSql) {
            dbConn.closeDatabase();
            connectToDB(sessionIDString, connectionArgs);
        }
        QSqlQueryModel row;
        if (!databaseFailure &&
            select(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                  "sessionWorkUpID = ?"),
                   {sessionWorkUpID}, row) &&
            row.rowCount() == 1) {
            const bool claimed = modelText(row, 0, QStringLiteral("isCalculating")).trimmed().toInt() == 1;
            const QString stamp = modelText(row, 0, QStringLiteral("stillAliveTimeStamp"));
            if (owed && !fatalError && (!claimed || (claimHeld && stamp == claimStamp))) {
                storeHeldBlock();
                writeOwedBegin();
                carryOutOwedDeletion();
            }
            // Dropped again when an owed write failed just now.
            if (claimKept)
                slot_updatePluginIsCalculatingState(false, ptime(), 0, uint(targetID));
        }
    }
    dbConn.closeDatabase();
    emit sig_stopThreadOnFinish();
}

// --- processing state ------------------------------------------------------------------------

ptime ResultDBManager::processedBeginNow() const
{
    const std::lock_guard<std::mutex> lock(beginMutex);
    return processedBegin;
}

void ResultDBManager::setProcessedBegin(const ptime &begin)
{
    const std::lock_guard<std::mutex> lock(beginMutex);
    processedBegin = begin;
}

void ResultDBManager::slot_updateAbsoluteProcBegin(ptime newBeginTime)
{
    if (fatalError)
        return;
    // The results of the restart count from the new begin at once; the work-up row takes it at
    // the recovery when the database is lost now or the write fails.
    setProcessedBegin(newBeginTime);
    owedBegin = newBeginTime;
    // Nothing of a loss's gap before the new begin is missing from the run.
    clipGapToBegin();
    if (databaseFailure)
        return;
    if (update({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
               {pluginName, databaseTimeText(newBeginTime)}, QStringLiteral(" WHERE sessionWorkUpID = ?"),
               {sessionWorkUpID}))
        owedBegin = ptime();
}

void ResultDBManager::slot_updateActProcEnd(double dataAlreadyProcessed)
{
    if (fatalError)
        return;
    ptime end;
    // To the nearest microsecond, with the value's sign: cut, 172801.003 s (172801.00299999... in
    // binary) ended a microsecond early and was stored as .002.
    if (!processedBegin.is_special())
        end = processedBegin + boost::posix_time::microseconds(std::llround(dataAlreadyProcessed * 1e6));
    reportedEnd = end;
    if (databaseFailure) {
        // What the core processes now is dropped: the stored results end where the processed
        // end stood at the loss.
        if (!processedBegin.is_special()) {
            if (storedUntil.is_special())
                storedUntil = processedEnd.is_special() ? processedBegin : processedEnd;
            if (!end.is_special() && (unstoredUntil.is_special() || unstoredUntil < end))
                unstoredUntil = end;
        }
        return;
    }
    if (dataAlreadyProcessed > 0)
        parameterBlockMissing = false;
    if (processedBegin.is_special())
        return;
    if (!storedUntil.is_special() && !end.is_special()) {
        // Results after a loss's gap are stored, the gap's are not: the run stays processed up
        // to the gap until the analysis is started again at or before it.
        if (end > storedUntil) {
            if (!unstoredUntil.is_special()) {
                qWarning().noquote() << QStringLiteral("ResultDBManager::slot_updateActProcEnd - the results from ") +
                                            databaseTimeText(storedUntil) + QStringLiteral(" to ") +
                                            databaseTimeText(unstoredUntil) +
                                            QStringLiteral(" were not stored while the database was lost; the "
                                                           "processed end stays at ") +
                                            databaseTimeText(storedUntil) +
                                            QStringLiteral(" until the analysis is started there again.");
                unstoredUntil = ptime();
            }
            return;
        }
        storedUntil = ptime();
        unstoredUntil = ptime();
    }
    if (end.is_special()) {
        reportError(QStringLiteral("ResultDBManager::slot_updateActProcEnd - processed time not updated as calculated "
                                   "processedEntime would be invalid."));
        fatalError = true;
        return;
    }
    processedEnd = end;
    emit sig_updateProcEnd(processedEnd);
    update({QStringLiteral("processedEnd")}, {databaseTimeText(processedEnd)},
           QStringLiteral(" WHERE sessionWorkUpID = ?"), {sessionWorkUpID});
}

void ResultDBManager::slot_updatePluginIsCalculatingState(bool isCalculating, ptime stillAliveTimeStamp, uint, uint)
{
    if (databaseFailure || !dbConn.isOpen)
        return;
    ptime alive = stillAliveTimeStamp;
    qint64 ahead = 0;
    QString clockError;
    // On the clock the stamp's readers compare it with; where that clock cannot be read the
    // station's time is written (and the write reports the loss).
    if (isCalculating && !alive.is_special() && StillAliveStamp::aheadOfStation(dbConn, ahead, clockError))
        alive += boost::posix_time::seconds(long(ahead));
    const QString stamp = isCalculating && !alive.is_special() ? databaseTimeText(alive) : QString();
    const QStringList columns{QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")};
    const QString unclaimed = QStringLiteral("(isCalculating IS NULL OR isCalculating <> 1)");
    // Compare-and-set on the claim: a new claim only on a row nobody claims, a renewal or a
    // release only of the claim this instance wrote. A claim another instance holds (or took
    // over after this one's went stale) is never overwritten.
    int changed;
    if (claimHeld)
        changed = compareAndSetRunRow(columns, {isCalculating ? 1 : 0, stamp},
                                      QStringLiteral("isCalculating = 1 AND COALESCE(stillAliveTimeStamp, '') = ?"),
                                      {claimStamp.isEmpty() ? QStringLiteral("") : claimStamp});
    else if (isCalculating)
        changed = compareAndSetRunRow(columns, {1, stamp}, unclaimed, {});
    else
        return;  // nothing claimed, nothing to release
    // A renewal that finds the claim cleared (the viewer took the stamp for stale, during a loss
    // of the database say) claims the row again while nobody else holds it.
    if (changed == 0 && claimHeld && isCalculating)
        changed = compareAndSetRunRow(columns, {1, stamp}, unclaimed, {});
    if (changed < 0)
        return;
    if (changed == 0) {
        claimHeld = false;
        claimStamp.clear();
        if (isCalculating) {
            // From now on this instance follows the other's progress and claims nothing.
            otherInstanceCalculating = true;
            reportError(QStringLiteral("ResultDBManager::slot_updatePluginIsCalculatingState - another instance "
                                       "calculates this recording; this instance does not claim it."));
        }
        return;
    }
    claimHeld = isCalculating;
    claimStamp = isCalculating ? stamp : QString();
}

void ResultDBManager::updateLastResultTimeStamp(const ptime &time)
{
    if (databaseFailure || !dbConn.isOpen)
        return;
    update({QStringLiteral("lastResultTimeStamp")}, {databaseTimeText(time)},
           QStringLiteral(" WHERE sessionWorkUpID = ?"), {sessionWorkUpID});
}

void ResultDBManager::updateProcEndReview()
{
    if (!otherInstanceCalculating)
        return;
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
                row))
        return;
    if (row.rowCount() == 0)
        return;
    const QString text = modelText(row, 0, QStringLiteral("processedEnd"));
    const ptime end = timeFromDatabaseText(text);
    if (!text.isEmpty() && !end.is_special())
        emit sig_updateProcEnd(end);
}

// --- marker types --------------------------------------------------------------------------------

void ResultDBManager::loadMarkerTypes()
{
    QSqlQueryModel types;
    if (!select(QStringLiteral("SELECT markertypeid, markerTypeName, color FROM markerTypes WHERE markerTypeName NOT "
                               "LIKE ? AND markerTypeName NOT LIKE ? AND markerTypeName NOT LIKE ?"),
                {QStringLiteral("Spike-Kalvo"), QStringLiteral("Seizure AC"), QStringLiteral("Seizure ESE")}, types))
        return;
    for (int i = 0; i < types.rowCount(); ++i) {
        const QString name = modelText(types, i, QStringLiteral("markerTypeName"));
        s_markerType &type = markerTypeMap[name];
        type.markerTypeId = types.record(i).value(QStringLiteral("markertypeid")).toInt();
        type.markerTypeName = name;
        type.color = colorFromText(modelText(types, i, QStringLiteral("color")));
    }
    // The colours the user chose in the viewer win over the database's.
    const EncryptedJsonSettings viewer(userConfigFilePath(viewerSettingsName));
    for (const QString &group : viewer.childKeys(QStringLiteral("MarkerTypes"))) {
        for (const QString &name : viewer.childKeys(QStringLiteral("MarkerTypes/") + group)) {
            const auto entry = markerTypeMap.find(name);
            if (entry == markerTypeMap.end())
                continue;
            entry->second.color = colorFromText(
                viewer.value(QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name + QStringLiteral("/Color"),
                             QString())
                    .toString());
            entry->second.markerTypeName = name;
        }
    }
}

int ResultDBManager::getPrimKeyForMarkerTypeString(QString markerTypeName)
{
    markerTypeName.remove(QLatin1Char('*'));
    QSqlQueryModel found;
    // Of the rows LIKE finds only one of exactly this name counts: MariaDB's collations let LIKE
    // ignore case and accents, so a user's "seizure-tonic" would be taken for the detections'.
    if (!select(QStringLiteral("SELECT markertypeid, markerTypeName FROM markerTypes WHERE markerTypeName LIKE ? ESCAPE '!'"),
                {likeValue(markerTypeName)}, found, QStringLiteral("Veltri - Query failed. - DB Error: ")))
        return -1;
    for (int row = 0; row < found.rowCount(); ++row) {
        const QSqlRecord record = found.record(row);
        if (record.value(QStringLiteral("markerTypeName")).toString() == markerTypeName)
            return record.value(QStringLiteral("markertypeid")).toInt();
    }

    QString color = QStringLiteral("90,90,90");
    if (markerTypeName == QLatin1String("Seizure-rhythmic") || markerTypeName == QLatin1String("Tovrane-rhythmic"))
        color = QStringLiteral("255,120,0");
    else if (markerTypeName == QLatin1String("Seizure-rhythmic +") || markerTypeName == QLatin1String("Tovrane-rhythmic +"))
        color = QStringLiteral("255,170,0");
    else if (markerTypeName == QLatin1String("Seizure-tachycardia") || markerTypeName == QLatin1String("Tovrane-tachycardia"))
        color = QStringLiteral("100,100,100");
    else if (markerTypeName == QLatin1String("Seizure-tonic") || markerTypeName == QLatin1String("Tovrane-tonic"))
        color = QStringLiteral("150,0,0");
    else if (markerTypeName == QLatin1String("Seizure-highSens"))
        color = QStringLiteral("255,120,0");
    int newId = -1;
    QString error;
    if (!insert(QStringLiteral("markerTypes"), QStringLiteral("markertypeid"),
                {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
                 QStringLiteral("selectionType")},
                {markerTypeName, 1, color, QStringLiteral("allChannels")}, newId, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        return -1;
    }
    return newId;
}
