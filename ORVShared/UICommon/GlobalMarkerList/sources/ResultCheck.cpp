#include "ResultCheck.h"

#include "EditableSQLQueryModel.h"
#include "FirebirdBracket.h"
#include "StillAliveStamp.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>

#include <utility>

namespace {

bool sameArgs(const DBConnectionArgs &a, const DBConnectionArgs &b)
{
    return a.isInitialized == b.isInitialized && a.hostOrFolder == b.hostOrFolder && a.databaseName == b.databaseName &&
           a.port == b.port && a.user == b.user && a.password == b.password &&
           a.trustServerCertificate == b.trustServerCertificate;
}

}  // namespace

ResultCheck::ResultCheck(QString name) : connectionName(std::move(name))
{
    static const int registered = qRegisterMetaType<ResultCheck::Outcome>("ResultCheck::Outcome");
    Q_UNUSED(registered)
}

ResultCheck::~ResultCheck() = default;

QStringList ResultCheck::pluginNames(bool marwelLayout)
{
    return marwelLayout ? QStringList{QStringLiteral("MarwelPlugin")}
                        : QStringList{QStringLiteral("Cindor"), QStringLiteral("Ambrel"),
                                      QStringLiteral("VeltriECOGPlugin"), QStringLiteral("Gorvane"),
                                      QStringLiteral("Kalvo4TrelmPlugin"), QStringLiteral("OssingPlugin")};
}

bool ResultCheck::resetStaleRun(DatabaseConn &connection, bool marwelLayout, int ownerID, const QString &pluginName,
                                QString &readError, QString &writeError)
{
    const QString table = marwelLayout ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
    QSqlQueryModel runs;
    // The run names are the fixed plug-in names of the caller, matched as written. A run that
    // cannot be read is no missing run: a stale one would stay calculating.
    if (!connection.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, isCalculating, stillAliveTimeStamp FROM ") + table +
                QStringLiteral(" WHERE pluginName LIKE ? ESCAPE '!' AND ") +
                (marwelLayout ? QStringLiteral("patientID = ?") : QStringLiteral("sessionID = ?")),
            {EditableSQLQueryModel::escapeLike(pluginName, connection), ownerID}, runs, readError) ||
        !DatabaseConn::fetchAllRows(runs, readError))
        return false;
    if (runs.rowCount() == 0)
        return true;
    const QSqlRecord run = runs.record(0);
    const QString calculating = run.value(1).toString().trimmed();
    if (calculating.isEmpty() || calculating == QLatin1String("NULL") || calculating == QLatin1String("0"))
        return true;
    // The stamp is read on the clock its writers and the calculation flag resetter use; an
    // unreadable one never resets a run.
    const QDateTime alive = StillAliveStamp::instantOf(run.value(2).toString());
    if (!alive.isValid())
        return true;
    QDateTime now;
    if (!StillAliveStamp::now(connection, now, readError))
        return false;
    if (!StillAliveStamp::isOlderThanAllowed(alive, now))
        return true;
    for (int attempt = 0;; ++attempt) {
        if (!connection.database.transaction()) {
            writeError = connection.database.lastError().text();
            return false;
        }
        // Only the claim that was read is released: a plug-in that renewed it since then is alive
        // and keeps it.
        if (connection.executeUpdateQuery(table, {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                          {QStringLiteral("0"), QString()},
                                          QStringLiteral("WHERE sessionWorkUpID = ? AND isCalculating = ? AND "
                                                         "COALESCE(stillAliveTimeStamp, '') = ?"),
                                          writeError, {run.value(0), run.value(1), run.value(2).toString()}))
            break;
        connection.database.rollback();
        // The plug-in renewed the claim and committed while the release waited for the row: a new
        // transaction sees the renewal, and the condition keeps the claim.
        if (attempt > 0 || !isFirebirdUpdateConflict(connection, writeError))
            return false;
        writeError.clear();
    }
    if (!connection.database.commit()) {
        writeError = connection.database.lastError().text();
        connection.rollbackAfterFailedCommit();
        return false;
    }
    return true;
}

void ResultCheck::check(DBConnectionArgs args, bool marwelLayout, int ownerID)
{
    Outcome outcome;
    if (connection && !sameArgs(openedWith, args))
        release();
    if (!connection) {
        connection = std::make_unique<DatabaseConn>();
        // The list's own connection opened the database already: a missing file is a lost one.
        connection->createMissingFirebirdFile = false;
        if (!connection->openDatabase(args, connectionName, false)) {
            connection.reset();
            outcome.readError = QStringLiteral("the check for new results could not connect to the database.");
            emit checked(outcome);
            return;
        }
        openedWith = args;
    }
    for (const QString &plugin : pluginNames(marwelLayout)) {
        if (!resetStaleRun(*connection, marwelLayout, ownerID, plugin, outcome.readError, outcome.writeError)) {
            emit checked(outcome);
            return;
        }
    }
    // Reloads only when a stamp moved on: runs without any stamp do not make every check read
    // the whole list again.
    if (!stamps.poll(*connection, marwelLayout, ownerID, outcome.reload, outcome.readError)) {
        emit checked(outcome);
        return;
    }
    outcome.lastResultTimeStamp = stamps.lastResultTimeStamp;
    emit checked(outcome);
}

void ResultCheck::release()
{
    if (connection)
        connection->closeDatabase();
    connection.reset();
}
