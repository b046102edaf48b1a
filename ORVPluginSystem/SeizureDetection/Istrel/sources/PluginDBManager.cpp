#include "PluginDBManager.h"

#include "SeizureDatabase.h"
#include "StillAliveStamp.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>

using boost::posix_time::ptime;
using namespace SeizureDatabase;

namespace {

const QString workUpTable = QStringLiteral("SessionsWorkedUp");

QString cell(const QSqlQueryModel &model, int column)
{
    const QVariant value = model.record(0).value(column);
    return value.isNull() ? QString() : value.toString();
}

}  // namespace

PluginDBManager::PluginDBManager()
{
    createMissingFirebirdFile = false;
    lookupTimer.setSingleShot(true);
    lookupTimer.setTimerType(Qt::PreciseTimer);
    connect(&lookupTimer, &QTimer::timeout, this, &PluginDBManager::lookOnce);
}

PluginDBManager::~PluginDBManager()
{
    closeDatabase();
}

bool PluginDBManager::failStatement(const QString &text)
{
    qCritical().noquote() << text;
    errorText = text;
    dbError = true;
    return false;
}

bool PluginDBManager::connectToDB(const DBConnectionArgs &args, int number)
{
    connectionArgs = args;
    connectionNumber = number;
    if (openDatabase(connectionArgs, QString::number(connectionNumber), false))
        return true;
    const bool missing = isFirebird ? !QFileInfo::exists(databaseLocation)
                                    : database.lastError().nativeErrorCode() == QLatin1String("1049");
    if (missing) {
        qCritical().noquote() << QStringLiteral("PluginDBManager::connectToDB: quorvex database not found.");
        errorText = QStringLiteral("database not found");
        return false;
    }
    qCritical().noquote() << QStringLiteral("PluginDBManager::connectToDB: quorvex database cannot be opened.");
    errorText = QStringLiteral("Open database failed.");
    return false;
}

bool PluginDBManager::initSession(QString sessionIDString, QString pluginName, ptime &processedBegin,
                                  ptime &processedEnd, QString &processedBeginText, QString &processedEndText,
                                  bool &notFound, bool &isCalculating, int &sessionWorkUpID)
{
    if (dbError)
        return true;
    notFound = true;
    QSqlQueryModel row;
    QString error;
    if (!executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, stillAliveTimeStamp "
                           "FROM SessionsWorkedUp WHERE sessionIDString LIKE ? ESCAPE '!' AND pluginName LIKE ? ESCAPE '!'"),
            {likeValue(*this, sessionIDString), likeValue(*this, pluginName)}, row, error))
        return failStatement(QStringLiteral("SeizureDetection - Query failed. Error: ") + error);
    if (row.rowCount() == 0)
        return true;

    const int rowID = row.record(0).value(0).toInt();
    foundSessionWorkUpID = rowID;
    if (!updateSessionID(sessionIDString, pluginName)) {
        qCritical().noquote() << QStringLiteral("PluginDBManager::initSession - function updateSessionID() returned with error.");
        return false;
    }

    const QString calculatingText = cell(row, 1).trimmed();
    const bool calculating = !calculatingText.isEmpty() &&
                             calculatingText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0 &&
                             calculatingText.toInt() != 0;
    const QString stamp = cell(row, 4);
    if (calculating && !stamp.isEmpty()) {
        // The clock and the 90-s rule are the ones every plug-in's flag resetter uses.
        const QDateTime alive = StillAliveStamp::instantOf(stamp);
        QDateTime nowUtc;
        if (!alive.isValid()) {
            qWarning().noquote() << QStringLiteral("PluginDBManager::initSession - the still-alive stamp '") + stamp +
                                        QStringLiteral("' is no time; the run is taken as alive.");
        } else if (!StillAliveStamp::now(*this, nowUtc, error)) {
            return failStatement(QStringLiteral("SeizureDetection - Query failed. Error: ") + error);
        } else if (StillAliveStamp::isOlderThanAllowed(alive, nowUtc) &&
                   !bracketedUpdate(*this, workUpTable,
                                    {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                    {0, QString(QLatin1String(""))},
                                    // Only the claim that was read: a trend plug-in that renewed it
                                    // since then keeps it.
                                    QStringLiteral(" WHERE sessionWorkUpID = ? AND isCalculating = ? AND "
                                                   "COALESCE(stillAliveTimeStamp, '') = ?"),
                                    {rowID, calculatingText.toInt(), stamp}, error)) {
            return failStatement(QStringLiteral("SeizureDetection - Query failed. - DB Error: ") + error);
        }
    }

    sessionWorkUpID = rowID;
    processedBeginText = cell(row, 2);
    processedEndText = cell(row, 3);
    processedBegin = timeFromText(processedBeginText, false, "PluginDBManager::initSession");
    processedEnd = timeFromText(processedEndText, false, "PluginDBManager::initSession");
    isCalculating = calculatingText.toInt() == 1;
    notFound = false;
    return true;
}

bool PluginDBManager::updateSessionID(QString sessionIDString, QString)
{
    if (dbError)
        return true;
    bool isNumber = false;
    const int number = sessionIDString.toInt(&isNumber, 10);
    int value = -1;
    QString error;
    if (isNumber) {
        QSqlQueryModel sessions;
        if (!executePreparedSelectQueryModel(QStringLiteral("SELECT sessionID FROM sessions WHERE sessionID = ?"),
                                             {number}, sessions, error))
            return failStatement(QStringLiteral("SeizureDetection - Query failed. Error: ") + error);
        if (sessions.rowCount() > 0)
            value = number;
    }
    // Only the row that was found: another plug-in's run whose identifier the LIKE would also
    // have matched keeps its own link.
    if (!bracketedUpdate(*this, workUpTable, {QStringLiteral("sessionID")}, {value},
                         QStringLiteral(" WHERE sessionWorkUpID = ?"), {foundSessionWorkUpID}, error))
        return failStatement(QStringLiteral("SeizureDetection - Query failed. - Error: ") + error);
    return true;
}

bool PluginDBManager::getCurrentProcessedRange(int sessionWorkUpID, ptime &processedBegin, ptime &processedEnd,
                                               bool *isCalculating)
{
    processedBegin = ptime();
    processedEnd = ptime();
    if (dbError)
        return true;
    QSqlQueryModel row;
    QString error;
    if (!executePreparedSelectQueryModel(
            QStringLiteral("SELECT processedBegin, processedEnd, isCalculating FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
            {sessionWorkUpID}, row, error))
        return failStatement(QStringLiteral("SeizureDetection - Query failed. Error: ") + error);
    if (row.rowCount() > 0) {
        processedBegin = timeFromText(cell(row, 0), false, "PluginDBManager::getCurrentProcessedRange");
        processedEnd = timeFromText(cell(row, 1), false, "PluginDBManager::getCurrentProcessedRange");
        if (isCalculating)
            *isCalculating = cell(row, 2).trimmed().toInt() == 1;
    }
    return true;
}

bool PluginDBManager::updateStillAliveState(ptime timeStamp, int sessionWorkUpID)
{
    if (dbError || !isOpen)
        return true;
    QString error;
    qint64 ahead = 0;
    // On the clock the stamp's readers compare it with; where that clock cannot be read the
    // station's time is written (and the write reports the loss).
    if (!timeStamp.is_special() && StillAliveStamp::aheadOfStation(*this, ahead, error))
        timeStamp += boost::posix_time::seconds(long(ahead));
    // Only while no calculation claims the run: a trend plug-in started on the recording since
    // renews its claim only while the stamp is the one it wrote, and would take a stamp of ours
    // for another instance's claim.
    if (!bracketedUpdate(*this, workUpTable, {QStringLiteral("stillAliveTimeStamp")},
                         {QString(timeText(timeStamp).isNull() ? QLatin1String("") : timeText(timeStamp))},
                         QStringLiteral(" WHERE sessionWorkUpID = ? AND (isCalculating IS NULL OR isCalculating <> 1)"),
                         {sessionWorkUpID}, error))
        return failStatement(QStringLiteral("SeizureDetection - Query failed. - Error: ") + error);
    return true;
}

bool PluginDBManager::setDatabaseLost(bool lost)
{
    dbError = lost;
    if (lost) {
        errorText = QStringLiteral("Query failed");
        return true;
    }
    if (!isMsSql)
        return true;
    errorText.clear();
    closeDatabase();
    return connectToDB(connectionArgs, connectionNumber);
}

bool PluginDBManager::startSessionLookup(const QString &sessionIDString, const QString &pluginName, int tries,
                                         int intervalMs)
{
    if (isLookingUpSession())
        return false;
    lookupSession = sessionIDString;
    lookupPlugin = pluginName;
    lookupTriesLeft = tries;
    lookupTimer.setInterval(intervalMs);
    runRow = RunRow();
    lookupRunning = true;
    lookOnce();
    return true;
}

void PluginDBManager::lookOnce()
{
    RunRow found;
    const bool ok = initSession(lookupSession, lookupPlugin, found.processedBegin, found.processedEnd,
                                found.processedBeginText, found.processedEndText, found.notFound,
                                found.isCalculating, found.sessionWorkUpID);
    --lookupTriesLeft;
    if (ok && found.notFound && !dbError && lookupTriesLeft > 0) {
        qInfo().noquote() << QStringLiteral("PluginDBManager::initSession - a sessionID is not found for the current "
                                            "patient. Wait 1 second and try again.");
        lookupTimer.start();
        return;
    }
    if (ok && found.notFound)
        qInfo().noquote() << QStringLiteral("PluginDBManager::initSession - a sessionID is not found for the current "
                                            "patient. No more try will be made.");
    runRow = found;
    lookupRunning = false;
    emit sig_sessionLookupFinished(ok);
}
