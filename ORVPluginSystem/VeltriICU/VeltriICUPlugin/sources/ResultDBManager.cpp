// The result database manager's connection, run row, parameter blocks, run state and marker
// types.
#include "ResultDBManager.h"

#include "FirebirdBracket.h"

#include "DatabaseTimeText.h"
#include "DatabasePreparation.h"
#include "EncryptedJsonSettings.h"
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
#include <QtEndian>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <arpa/inet.h>

#include <cmath>
#include <exception>

using boost::posix_time::ptime;

namespace {

const QString versionText = QStringLiteral("2.1.2");
const QString selectFailed = QStringLiteral("VeltriICU - Query failed. Error: ");
const QString writeFailed = QStringLiteral("VeltriICU - Query failed. - DB Error: ");
// A resumed run restarts this long before its stored end, so that the modules settle before
// results count again.
const long resumeOverlapSeconds = 240;
const long endGridSeconds = 3;

// A literal IPv4 or IPv6 address (a database server), as opposed to a folder or host name.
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

}  // namespace

ResultDBManager::ResultDBManager(const void *config) : initialConfig(config)
{
    aEEGConfig.samplesPerSecond = Rational::Rational<int>(4, 1);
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
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return ptime();
    try {
        return ptime(boost::gregorian::from_simple_string(parts[0].toStdString()),
                     boost::posix_time::duration_from_string(parts[1].toStdString()));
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

quint16 ResultDBManager::unitOf(double value, double scale, bool rounded)
{
    // Held to the unit's range: a value outside it stores its nearest end, never the low 16 bits
    // of something else.
    const double scaled = value * scale + (rounded ? 0.5 : 0.0);
    if (std::isnan(scaled) || scaled < 1.0)
        return 0;
    if (scaled >= 65535.0)
        return 65535;
    return quint16(std::trunc(scaled));
}

QByteArray ResultDBManager::encodeUnits(const std::vector<quint16> &units)
{
    QByteArray bytes(int(units.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < units.size(); ++i)
        qToLittleEndian<quint16>(units[i], bytes.data() + 2 * i);
    return bytes;
}

std::vector<quint16> ResultDBManager::decodeUnits(const QByteArray &bytes)
{
    std::vector<quint16> units(size_t(bytes.size() / 2));
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    return units;
}

// --- statements ----------------------------------------------------------------------------------

void ResultDBManager::report(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_sendError(text);
}

void ResultDBManager::failed(const QString &prefix, const QString &error)
{
    report(prefix + error);
    databaseError = true;
}

void ResultDBManager::begin(bool everyEngine)
{
    if (holdingTransaction)
        return;
    if ((dbConn.isFirebird || everyEngine) && dbConn.driver)
        dbConn.driver->beginTransaction();
}

bool ResultDBManager::commit(bool everyEngine)
{
    if (holdingTransaction)
        return true;
    if (!(dbConn.isFirebird || everyEngine) || !dbConn.driver || dbConn.driver->commitTransaction())
        return true;
    const QString error = dbConn.driver->lastError().text();
    dbConn.rollbackAfterFailedCommit();
    failed(writeFailed, error);
    return false;
}

void ResultDBManager::rollback(bool everyEngine)
{
    if (holdingTransaction)
        return;
    if ((dbConn.isFirebird || everyEngine) && dbConn.driver)
        dbConn.driver->rollbackTransaction();
}

bool ResultDBManager::select(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model,
                             const QString &prefix, int fetchUntil)
{
    QString error;
    if (!dbConn.executePreparedSelectQueryModel(statement, values, model, error)) {
        failed(prefix, error);
        return false;
    }
    while (model.canFetchMore() && (fetchUntil < 0 || model.rowCount() < fetchUntil))
        model.fetchMore();
    // The rows end early when the engine fails part-way (or the connection goes): a run row
    // not found, or stored results missing, would be taken for the database's answer. The model
    // takes the engine's error at the execution only; a fetch's stays with its query.
    const QSqlError failure = DatabaseConn::readError(model);
    if (failure.isValid()) {
        failed(prefix, failure.text());
        return false;
    }
    return true;
}

bool ResultDBManager::selectForward(const QString &statement, const QList<QVariant> &values, QSqlQuery &query,
                                    const QString &prefix)
{
    // A second attempt as the connector makes for every SELECT: a statement prepared on a
    // connection that was lost and re-established is gone on the server.
    QString error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        query = QSqlQuery(dbConn.database);
        query.setForwardOnly(true);
        bool ok = query.prepare(statement);
        if (ok) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (ok)
            return true;
        error = query.lastError().text();
    }
    failed(prefix, error);
    return false;
}

bool ResultDBManager::update(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                             const QString &where, const QList<QVariant> &whereValues, const QString &prefix)
{
    QString error;
    for (int attempt = 0;; ++attempt) {
        begin();
        if (dbConn.executeUpdateQuery(table, columns, values, where, error, whereValues))
            return commit();
        rollback();
        // Another program changed the row and committed while this update waited for it: a new
        // transaction sees that change and the statement decides again on the row as it is now
        // (not inside a transaction the manager holds, whose earlier writes would go with it).
        if (attempt > 0 || holdingTransaction || !isFirebirdUpdateConflict(dbConn, error)) {
            failed(prefix, error);
            return false;
        }
    }
}

bool ResultDBManager::updateRunRow(const QStringList &columns, const QList<QVariant> &values)
{
    return update(QStringLiteral("SessionsWorkedUp"), columns, values, QStringLiteral(" WHERE sessionWorkUpID = ?"),
                  {sessionWorkUpID}, writeFailed);
}

int ResultDBManager::updateCounted(const QString &table, const QStringList &columns, const QList<QVariant> &values,
                                   const QString &where, const QList<QVariant> &whereValues)
{
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + QStringLiteral(" = ?");
    QSqlQuery query;
    bool ok = false;
    QString error;
    for (int attempt = 0;; ++attempt) {
        begin();
        query = QSqlQuery(dbConn.database);
        ok = query.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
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
        rollback();
    }
    if (!ok) {
        rollback();
        failed(writeFailed, error);
        return -1;
    }
    int changed = query.numRowsAffected();
    if (!commit())
        return -1;
    if (changed == 0) {
        // MySQL counts only rows whose values changed: a row that already held exactly these
        // values still matches the condition and counts as updated.
        QSqlQueryModel matching;
        if (!select(QStringLiteral("SELECT COUNT(*) FROM ") + table + where, whereValues, matching, selectFailed))
            return -1;
        changed = matching.rowCount() > 0 ? matching.record(0).value(0).toInt() : 0;
    }
    return changed;
}

int ResultDBManager::compareAndSetRunRow(const QStringList &columns, const QList<QVariant> &values,
                                         const QString &condition, const QList<QVariant> &conditionValues)
{
    return updateCounted(QStringLiteral("SessionsWorkedUp"), columns, values,
                         QStringLiteral(" WHERE sessionWorkUpID = ? AND ") + condition,
                         QList<QVariant>{sessionWorkUpID} + conditionValues);
}

bool ResultDBManager::insert(const QString &table, const QString &idColumn, const QStringList &columns,
                             const QList<QVariant> &values, int &newId, QString &error)
{
    return dbConn.executeInsertQuery(table, !idColumn.isEmpty(), idColumn, columns, values, newId, error);
}

bool ResultDBManager::deleteIds(const QString &table, const QString &idColumn, const QList<int> &ids,
                                const QString &prefix)
{
    const int perStatement = 256;
    for (int at = 0; at < ids.size(); at += perStatement) {
        const QList<int> batch = ids.mid(at, perStatement);
        QStringList marks;
        QList<QVariant> values;
        for (int id : batch) {
            marks << QStringLiteral("?");
            values << id;
        }
        QSqlQuery query(dbConn.database);
        QString error;
        if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") +
                                                   idColumn + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) +
                                                   QLatin1Char(')'),
                                               values, query, error)) {
            rollback();
            failed(prefix, error);
            return false;
        }
    }
    return true;
}

QString ResultDBManager::likeValue(const QString &value) const
{
    return escapeLikeValue(value, dbConn.isFirebird ? SqlDialect::Firebird
                                  : dbConn.isMsSql  ? SqlDialect::SqlServer
                                                    : SqlDialect::MySql);
}

QString ResultDBManager::runRowCondition() const
{
    return QStringLiteral(" WHERE sessionIDString LIKE ? ESCAPE '!' AND pluginName LIKE ? ESCAPE '!'");
}

QList<QVariant> ResultDBManager::runRowValues() const
{
    return {likeValue(sessionIDString), likeValue(pluginName)};
}

QString ResultDBManager::resultInfo(const QString &beginText, const QString &endText, bool analysing) const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"VeltriICU\">"
                          "<ResultInfo><PeriodProcessed Begin=\"") +
           beginText.toHtmlEscaped() + QStringLiteral("\" End=\"") + endText.toHtmlEscaped() +
           QStringLiteral("\"/><IsCurrentlyAnalyzing>") + (analysing ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo></getResult>");
}

// --- set-up --------------------------------------------------------------------------------------

void ResultDBManager::slot_initDatabaseAndSession(QString productName, QString sessionIDCaller,
                                                  const DBConnectionArgs &args, ptime beginTime,
                                                  ptime processedEndTime, int target)
{
    if (databaseError)
        return;
    targetID = target;
    if (beginTime.is_not_a_date_time()) {
        report(QStringLiteral("ResultDBManager::setSessionInfo - overgiven begintime or processed enttime is invalid."));
        initFailed = true;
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
        report(QStringLiteral("ResultDBManager::connectToDB - DatabasePreparation::prepareAndVerifyDatabase returned "
                              "with return code 'Database not reachable'"));
        initFailed = true;
        return -1;
    }
    if (check == 2) {
        report(QStringLiteral("ResultDBManager::connectToDB - The database you tried to open is not compatible. "
                              "VeltriICU requires database version ") +
               versionText + QStringLiteral(". The version of the database you tried to open is ") +
               (version.isEmpty() ? QStringLiteral("unknown") : version) +
               QStringLiteral(". Please configure a new database name, Marwel will create it for you."));
        initFailed = true;
        return -1;
    }
    if (check == 3) {
        // An untrusted server is no more usable than an unreachable one: nothing may be stored
        // through this manager afterwards.
        report(QStringLiteral("ResultDBManager::connectToDB - DatabasePreparation::prepareAndVerifyDatabase returned "
                              "with return code 'Untrusted or self-signed server certificate'"));
        initFailed = true;
        return -1;
    }
    if (!dbConn.openDatabase(connectionArgs, QString::number(targetID), false)) {
        report(QStringLiteral("ResultDBManager::connectToDB: open database failed.") +
               dbConn.database.lastError().text());
        initFailed = true;
        return -1;
    }
    return 0;
}

void ResultDBManager::init()
{
    if (databaseError || initFailed)
        return;
    runRowPending = true;
    QSqlQueryModel rows;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, "
                               "stillAliveTimeStamp, parameterBlocks FROM SessionsWorkedUp") +
                    runRowCondition() + QStringLiteral(" ORDER BY sessionWorkUpID"),
                runRowValues(), rows, selectFailed))
        return;

    if (rows.rowCount() == 0) {
        QString error;
        int newId = -1;
        begin();
        if (!insert(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                    {QStringLiteral("sessionIDString"), QStringLiteral("pluginName"), QStringLiteral("processedBegin"),
                     QStringLiteral("pluginInfoVersionID"), QStringLiteral("hostName")},
                    {sessionIDString, pluginName, databaseTimeText(processedBegin), versionText,
                     QSysInfo::machineHostName()},
                    newId, error)) {
            rollback();
            failed(writeFailed, error);
            return;
        }
        // A refused commit leaves no row: the manager must not go on with its key.
        if (!commit())
            return;
        sessionWorkUpID = newId;
        runRowPending = false;
        // Set before the result info goes out: the acknowledgements it releases let the client
        // send a begin time at once, which must find the run without results, or it is taken
        // for a restart and the run keeps the recording's begin.
        parameterBlockPending = true;
        emit sig_sendResultInfo(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"VeltriICU\"></getResult>"));
        updateSessionID();
        if (!databaseError)
            loadMarkerTypes();
        return;
    }

    // The lowest key of the matching rows is the run row.
    updateSessionID();
    if (databaseError)
        return;
    const int rowKey = rows.record(0).value(QStringLiteral("sessionWorkUpID")).toInt();
    const QString calculatingText = modelText(rows, 0, QStringLiteral("isCalculating")).trimmed();
    bool isNumber = false;
    const int calculatingValue = calculatingText.toInt(&isNumber);
    const bool claimed = !(calculatingText.isEmpty() ||
                           calculatingText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 ||
                           (isNumber && calculatingValue == 0));
    const QString storedBegin = modelText(rows, 0, QStringLiteral("processedBegin"));
    const QString storedEnd = modelText(rows, 0, QStringLiteral("processedEnd"));
    const QString stamp = modelText(rows, 0, QStringLiteral("stillAliveTimeStamp"));
    const QString parameterBlock = modelText(rows, 0, QStringLiteral("parameterBlocks"));
    if (parameterBlock.isEmpty())
        parameterBlockPending = true;
    sessionWorkUpID = rowKey;
    bool analysing = isNumber && calculatingValue == 1;

    // A claim whose instance has not renewed it for longer than allowed belongs to a dead
    // instance and is taken over, but only while the row still holds exactly that claim: an
    // instance that renewed it meanwhile keeps it. Ages are measured between instants, so a
    // change of summer time neither ages nor rejuvenates a claim.
    const QDateTime alive = StillAliveStamp::instantOf(stamp);
    if (claimed && !stamp.isEmpty() && alive.isValid()) {
        QDateTime nowUtc;
        QString clockError;
        if (!StillAliveStamp::now(dbConn, nowUtc, clockError)) {
            failed(selectFailed, clockError);
            return;
        }
        if (StillAliveStamp::isOlderThanAllowed(alive, nowUtc)) {
            const int changed = compareAndSetRunRow(
                {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")}, {0, QStringLiteral("")},
                QStringLiteral("isCalculating = ? AND stillAliveTimeStamp = ?"), {calculatingValue, stamp});
            if (changed < 0)
                return;
            if (changed == 1)
                analysing = false;
        }
    }

    // The stored results count their seconds from the stored begin, which stays; only a row
    // without one takes the begin given now.
    if (!updateRunRow({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
                      {pluginName, storedBegin.isEmpty() ? databaseTimeText(processedBegin) : storedBegin}))
        return;
    rowIsCalculating = analysing;

    if (storedBegin.isEmpty()) {
        initFailed = true;
        report(QStringLiteral("ResultDBManager::connectToDB - error on retrieving begin time of actual recording."));
        return;
    }
    setProcessedBegin(timeFromDatabaseText(storedBegin));
    QString endText = storedBegin;
    if (!storedEnd.isEmpty()) {
        ptime end = timeFromDatabaseText(storedEnd);
        if (!processedBegin.is_special() && !end.is_special() && processedBegin < end) {
            const long long steps = (end - processedBegin).total_microseconds() / (endGridSeconds * 1000000LL);
            end = processedBegin + boost::posix_time::seconds(long(steps * endGridSeconds));
        }
        processedEnd = end;
        if (!end.is_special()) {
            ptime reported = end - boost::posix_time::seconds(resumeOverlapSeconds);
            if (!processedBegin.is_special() && reported < processedBegin) {
                reported = processedBegin;
                shortProcessedRange = true;
            }
            endText = databaseTimeText(reported);
        }
    }
    runRowPending = false;
    emit sig_sendResultInfo(resultInfo(storedBegin, endText, analysing));
    if (!parameterBlockPending) {
        if (!restoreOutputConfigs(parameterBlock, QStringLiteral("init")))
            return;
        emit sig_initGUI(aEEGConfig, hrConfig, seizureICUConfig);
    }
    loadMarkerTypes();
}

void ResultDBManager::updateSessionID()
{
    if (databaseError)
        return;
    bool isNumber = false;
    const int number = sessionIDString.toInt(&isNumber, 10);
    bool exists = false;
    if (isNumber) {
        QSqlQueryModel sessions;
        if (!select(QStringLiteral("SELECT sessionID FROM sessions WHERE sessionID = ?"), {number}, sessions,
                    selectFailed))
            return;
        exists = sessions.rowCount() > 0;
    }
    if (!exists) {
        if (update(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("sessionID")}, {-1}, runRowCondition(),
                   runRowValues(), writeFailed))
            sessionID = -1;
        return;
    }
    if (!update(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("sessionID")}, {number}, runRowCondition(),
                runRowValues(), writeFailed))
        return;
    sessionID = number;
    QSqlQueryModel runs;
    if (!select(QStringLiteral("SELECT sessionWorkUpID, pluginName FROM SessionsWorkedUp WHERE sessionID = ?"), {number},
                runs, selectFailed))
        return;
    for (int i = 0; i < runs.rowCount(); ++i)
        if (modelText(runs, i, QStringLiteral("pluginName")).compare(QLatin1String("Quorvex"), Qt::CaseInsensitive) == 0)
            viewerSessionWorkUpID = runs.record(i).value(QStringLiteral("sessionWorkUpID")).toInt();
}

void ResultDBManager::loadMarkerTypes()
{
    static const char *const excluded[] = {"Spike-Kalvo",      "Seizure-highSens",    "Seizure-rhythmic",
                                           "Seizure-rhythmic +", "Seizure-tachycardia", "Seizure-tonic",
                                           "Tovrane-rhythmic", "Tovrane-rhythmic +",  "Tovrane-tachycardia",
                                           "Tovrane-tonic"};
    QStringList conditions;
    QList<QVariant> names;
    for (const char *name : excluded) {
        conditions << QStringLiteral("markerTypeName NOT LIKE ? ESCAPE '!'");
        names << likeValue(QString::fromLatin1(name));
    }
    QSqlQueryModel types;
    if (!select(QStringLiteral("SELECT markertypeid, markerTypeName, color FROM markerTypes WHERE ") +
                    conditions.join(QStringLiteral(" AND ")),
                names, types, selectFailed))
        return;
    for (int i = 0; i < types.rowCount(); ++i) {
        const QString name = modelText(types, i, QStringLiteral("markerTypeName"));
        s_markerType &type = markerTypes[name];
        type.markerTypeName = name;
        type.markerTypeId = types.record(i).value(QStringLiteral("markertypeid")).toInt();
        type.color = colorFromText(modelText(types, i, QStringLiteral("color")));
    }
    // The colours the user chose in the viewer win over the database's; a later group wins.
    const EncryptedJsonSettings viewer(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    for (const QString &group : viewer.childKeys(QStringLiteral("MarkerTypes"))) {
        for (const QString &name : viewer.childKeys(QStringLiteral("MarkerTypes/") + group)) {
            const auto entry = markerTypes.find(name);
            if (entry == markerTypes.end())
                continue;
            entry->second.color = colorFromText(
                viewer.value(QStringLiteral("MarkerTypes/") + group + QLatin1Char('/') + name + QStringLiteral("/Color"),
                             QString())
                    .toString());
        }
    }
    emit sig_initMarkerTypeColors(markerTypes[QStringLiteral("Seizure AC")].color,
                                  markerTypes[QStringLiteral("Seizure ESE")].color);
    markerTypesLoaded = true;
}

void ResultDBManager::setDatabaseLost(bool lost)
{
    databaseError = lost;
    if (lost)
        return;
    openAEEGRowID = -1;
    openHRRowID = -1;
    openSeizureICURowID = -1;
    // A notice for the log, not an error: an error would end this instance's claim on the run
    // row while the analysis goes on storing.
    if (!storedUntil.is_special() && !unstoredUntil.is_special() && storedUntil < unstoredUntil)
        qWarning().noquote() << QStringLiteral("ResultDBManager::setDatabaseLost - the results from ") +
                                    databaseTimeText(storedUntil) + QStringLiteral(" to ") +
                                    databaseTimeText(unstoredUntil) +
                                    QStringLiteral(" were not stored while the database was lost; the processed end "
                                                   "stays at ") +
                                    databaseTimeText(storedUntil) +
                                    QStringLiteral(" until the analysis is started there again.");
    if (dbConn.isMsSql) {
        dbConn.closeDatabase();
        connectToDB(QString::number(targetID), connectionArgs);
    }
    if (runRowPending) {
        init();
        // The plug-in asked for the claim at the start, when there was no row to claim: a row
        // made or found now is claimed at once (unless another instance holds it), not only at
        // the next still-alive report.
        if (!runRowPending && !databaseError && !rowIsCalculating)
            slot_updatePluginIsCalculatingState(true, localNowInWholeSeconds(), 0, uint(targetID));
    }
    if (runRowPending)
        return;
    storeHeldBlock();
    writeOwedBegin();
    carryOutOwedDeletion();
}

void ResultDBManager::storeHeldBlock()
{
    if (blockForRunRow.isEmpty())
        return;
    const QString block = blockForRunRow;
    blockForRunRow.clear();
    slot_storeParameterBlock(block);
}

void ResultDBManager::writeOwedBegin()
{
    if (owedBegin.is_special() || databaseError)
        return;
    setProcessedBegin(owedBegin);
    if (updateRunRow({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
                     {pluginName, databaseTimeText(owedBegin)}))
        owedBegin = ptime();
}

void ResultDBManager::slot_exit()
{
    // A held parameter block, a new begin and a deletion still owed when the program ends are
    // written now, in the recovery's order, if the database answers again (the client may not
    // have reported the recovery yet), unless another instance has claimed the run meanwhile;
    // otherwise everything stays as it was. The plug-in's release of this instance's claim found
    // the database lost and was dropped: after them the claim is released too, compared and set
    // on this instance's stamp as every release is, so the next instance need not wait for it to
    // go stale. A database still lost leaves the claim to go stale.
    const bool owed = !blockForRunRow.isEmpty() || !owedBegin.is_special() || !owedDeletionFrom.is_special();
    const bool claimKept = databaseError && claimHeld;
    if (((owed && !initFailed) || claimKept) && !runRowPending && dbConn.isOpen) {
        databaseError = false;
        if (dbConn.isMsSql) {
            dbConn.closeDatabase();
            connectToDB(QString::number(targetID), connectionArgs);
        }
        QSqlQueryModel row;
        if (!databaseError &&
            select(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                  "sessionWorkUpID = ?"),
                   {sessionWorkUpID}, row, selectFailed) &&
            row.rowCount() == 1) {
            const bool claimed = modelText(row, 0, QStringLiteral("isCalculating")).trimmed().toInt() == 1;
            const QString stamp = modelText(row, 0, QStringLiteral("stillAliveTimeStamp"));
            if (owed && !initFailed && (!claimed || (claimHeld && stamp == claimStamp))) {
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

// --- parameter blocks ------------------------------------------------------------------------------

bool ResultDBManager::restoreOutputConfigs(const QString &parameterBlock, const QString &caller)
{
    const QString storeText = QStringLiteral("ResultDBManager::slot_storeParameterBlock - ");
    const QStringList parts = parameterBlock.split(QStringLiteral("__SEP__"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    OutputConfigParser parser;
    if (parser.parseOutputConfigAEEG(parts.value(0), aEEGConfig) != 0) {
        report(storeText + QStringLiteral("parseOutputConfigAEEG returned with error."));
        initFailed = true;
        return false;
    }
    // Without its third part a block names no seizure-probability stream: that is a failed parse
    // of that stream, never a read past the parts.
    if (parts.size() < 3 || parser.parseOutputConfigSeizureICU(parts[2], seizureICUConfig) != 0) {
        report(storeText + QStringLiteral("parseOutputConfigSeizureICU returned with error."));
        initFailed = true;
        return false;
    }
    Rational::Rational<int> rate(2, 1);
    Rational::Rational<int> delay(0, 1);
    if (parts.size() >= 2 && parser.parseOutputConfigECG(parts[1], rate, delay) != 0) {
        report(QStringLiteral("ResultDBManager::") + caller + QStringLiteral(" - parseOutputConfigECG returned with error."));
        initFailed = true;
        return false;
    }
    hrConfig.samplesPerSecond = rate;
    hrConfig.effectiveDelay = delay;
    const bool noData = parts.size() < 2 || parts[1].contains(QLatin1String("_NODATA_"), Qt::CaseSensitive);
    hrConfig.channelMap.emplace(0, noData ? QStringLiteral("_NODATA_BPM") : QStringLiteral("BPM"));
    return true;
}

void ResultDBManager::slot_storeParameterBlock(QString parameterBlock)
{
    if (databaseError && (runRowPending || parameterBlockPending))
        blockForRunRow = parameterBlock;
    if (databaseError || !parameterBlockPending)
        return;
    if (!updateRunRow({QStringLiteral("parameterBlocks")}, {parameterBlock})) {
        blockForRunRow = parameterBlock;
        return;
    }
    if (!restoreOutputConfigs(parameterBlock, QStringLiteral("slot_storeParameterBlock")))
        return;
    emit sig_initGUI(aEEGConfig, hrConfig, seizureICUConfig);
}

void ResultDBManager::slot_retrieveAEEGConfig(s_OutputConfig config)
{
    aEEGConfig = config;
}

void ResultDBManager::slot_retrieveHRConfig(s_OutputConfig config)
{
    hrConfig = config;
}

void ResultDBManager::slot_retrieveSeizureICUConfig(s_OutputConfig config)
{
    seizureICUConfig = config;
}

// --- run state -------------------------------------------------------------------------------------

void ResultDBManager::slot_updateActProcEnd(double dataAlreadyProcessed)
{
    if (initFailed)
        return;
    ptime end;
    // To the nearest microsecond: cut, 172801.003 s (172801.00299999... in binary) ended a
    // microsecond early and was stored as .002.
    if (!processedBegin.is_special())
        end = processedBegin + boost::posix_time::microseconds(std::llround(dataAlreadyProcessed * 1e6));
    reportedEnd = end;
    if (databaseError) {
        // What the core processes now is dropped: the stored results end where the processed
        // end stood at the loss.
        if (storedUntil.is_special())
            storedUntil = processedEnd.is_special() ? processedBegin : processedEnd;
        if (!end.is_special() && (unstoredUntil.is_special() || unstoredUntil < end))
            unstoredUntil = end;
        return;
    }
    if (dataAlreadyProcessed > 0)
        parameterBlockPending = false;
    if (processedBegin.is_special())
        return;
    if (end.is_special()) {
        report(QStringLiteral("ResultDBManager::slot_updateActProcEnd - processed time not updated as calculated "
                              "processedEntime would be invalid."));
        initFailed = true;
        return;
    }
    if (!storedUntil.is_special()) {
        // Results after a loss's gap were stored, but the gap was not: the run stays processed
        // up to the gap until the analysis is started again at or before it.
        if (end > storedUntil)
            return;
        storedUntil = ptime();
        unstoredUntil = ptime();
    }
    processedEnd = end;
    emit sig_updateProcEnd(processedEnd);
    updateRunRow({QStringLiteral("processedEnd")}, {databaseTimeText(processedEnd)});
}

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
    if (initFailed)
        return;
    // The results of the restart count from the new begin at once; the run row takes it at the
    // recovery when the database is lost now or the write fails.
    setProcessedBegin(newBeginTime);
    owedBegin = newBeginTime;
    // Nothing of a loss's gap before the new begin is missing from the run.
    clipGapToBegin();
    if (databaseError)
        return;
    if (updateRunRow({QStringLiteral("pluginName"), QStringLiteral("processedBegin")},
                     {pluginName, databaseTimeText(newBeginTime)}))
        owedBegin = ptime();
}

void ResultDBManager::slot_updatePluginIsCalculatingState(bool isCalculating, ptime stamp, uint, uint)
{
    if (databaseError || !dbConn.isOpen)
        return;
    qint64 ahead = 0;
    QString clockError;
    // On the clock the stamp's readers compare it with; where that clock cannot be read the
    // station's time is written (and the write reports the loss).
    if (isCalculating && !stamp.is_special() && StillAliveStamp::aheadOfStation(dbConn, ahead, clockError))
        stamp += boost::posix_time::seconds(long(ahead));
    const QString stampText =
        isCalculating && !stamp.is_special() ? databaseTimeText(stamp) : QStringLiteral("");
    // Compare-and-set on the claim: a new claim only on a row nobody claims, a renewal or a
    // release only of the claim this instance wrote. A claim another instance holds (or took
    // over) is never overwritten.
    int changed;
    if (claimHeld)
        changed = compareAndSetRunRow({QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                      {isCalculating ? 1 : 0, stampText},
                                      QStringLiteral("isCalculating = 1 AND COALESCE(stillAliveTimeStamp, '') = ?"),
                                      {claimStamp});
    else if (isCalculating)
        changed = compareAndSetRunRow({QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                      {1, stampText}, QStringLiteral("(isCalculating IS NULL OR isCalculating <> 1)"),
                                      {});
    else
        return;  // nothing claimed, nothing to release
    // A renewal that finds the claim cleared (another program took the stamp for stale, during a
    // loss of the database say) claims the row again while nobody else holds it.
    if (changed == 0 && claimHeld && isCalculating)
        changed = compareAndSetRunRow({QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                      {1, stampText}, QStringLiteral("(isCalculating IS NULL OR isCalculating <> 1)"),
                                      {});
    if (changed < 0)
        return;
    if (changed == 0) {
        claimHeld = false;
        if (isCalculating) {
            rowIsCalculating = true;
            report(QStringLiteral("ResultDBManager::slot_updatePluginIsCalculatingState - another instance "
                                  "calculates this recording; this instance does not claim it."));
        }
        return;
    }
    claimHeld = isCalculating;
    claimStamp = stampText;
    isCalculatingStored = isCalculating;
}

void ResultDBManager::updateLastResultTimeStamp(ptime time)
{
    if (databaseError || !dbConn.isOpen)
        return;
    updateRunRow({QStringLiteral("lastResultTimeStamp")}, {databaseTimeText(time)});
}

void ResultDBManager::updateProcEndReview()
{
    if (!rowIsCalculating)
        return;
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
                row, selectFailed))
        return;
    if (row.rowCount() == 0)
        return;
    const QString text = modelText(row, 0, QStringLiteral("processedEnd"));
    const ptime end = timeFromDatabaseText(text);
    if (!text.isEmpty() && !end.is_special())
        emit sig_updateProcEnd(end);
}
