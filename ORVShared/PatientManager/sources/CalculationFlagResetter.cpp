#include "CalculationFlagResetter.h"

#include "FirebirdBracket.h"
#include "StillAliveStamp.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>

CalculationFlagResetter::CalculationFlagResetter() : QObject(nullptr) {}

CalculationFlagResetter::~CalculationFlagResetter()
{
    if (resetTimer)
        resetTimer->stop();
    delete resetTimer;
    dbConnection.closeDatabase();
}

bool CalculationFlagResetter::initCalculationFlagResetter(const DBConnectionArgs &connectionArgs)
{
    // The patient manager has checked the database (and made it when it was missing) just before:
    // the resetter only opens a connection of its own.
    if (!dbConnection.openDatabase(connectionArgs, QStringLiteral("CalculationFlagResetter"))) {
        qCritical().noquote() << QStringLiteral("CalculationFlagResetter::slot_initCalculationFlagResetter: quorvex database cannot be opened.");
        return false;
    }
    resetTimer = new QTimer(this);
    resetTimer->setInterval(resetIntervalMs);
    if (!connect(resetTimer, &QTimer::timeout, this, &CalculationFlagResetter::slot_resetCalculationFlags)) {
        qCritical().noquote() << QStringLiteral("CalculationFlagResetter::slot_initCalculationFlagResetter: not all connects are successfull.");
        return false;
    }
    resetTimer->start();
    return true;
}

bool CalculationFlagResetter::isStale(const QString &stamp, const QDateTime &nowUtc)
{
    const QDateTime alive = StillAliveStamp::instantOf(stamp);
    return !alive.isValid() || StillAliveStamp::isOlderThanAllowed(alive, nowUtc);
}

void CalculationFlagResetter::slot_resetCalculationFlags()
{
    QString error;
    QSqlQueryModel rows;
    if (!dbConnection.executeSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                           "isCalculating = 1"),
            rows, error)
        || !DatabaseConn::fetchAllRows(rows, error)) {
        // A read that ends early would leave the stale runs after it flagged without a word.
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        emit sig_sendError();
        return;
    }
    QDateTime now;
    bool haveNow = false;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString flag = rows.data(rows.index(row, 1)).toString();
        bool isNumber = false;
        const int flagValue = flag.toInt(&isNumber);
        if (flag.isEmpty() || flag == QLatin1String("NULL") || (isNumber && flagValue == 0))
            continue;
        const QString stamp = rows.data(rows.index(row, 2)).toString();
        if (!stamp.isEmpty()) {
            if (!haveNow) {
                if (!StillAliveStamp::now(dbConnection, now, error)) {
                    qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
                    emit sig_sendError();
                    return;
                }
                haveNow = true;
            }
            if (!isStale(stamp, now))
                continue;
        }
        // The row is reset only while it still holds the stamp read above: a plug-in that
        // refreshed it in the meantime is alive and keeps its flag.
        const int id = rows.data(rows.index(row, 0)).toInt();
        // A program that changed the row and committed while the reset waited for it: the reset
        // runs again on the row as that program left it.
        const bool reset = bracketedWrite(
            dbConnection,
            [&](QString &text) {
                return dbConnection.executeUpdateQuery(
                    QStringLiteral("SessionsWorkedUp"),
                    {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                    {QStringLiteral("0"), QStringLiteral("")},
                    QStringLiteral("WHERE sessionWorkUpID = ? AND COALESCE(stillAliveTimeStamp, '') = ?"), text,
                    {id, stamp.isNull() ? QStringLiteral("") : stamp});
            },
            error);
        // A failed update or a refused commit: the flag stays set.
        if (!reset) {
            qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
            emit sig_sendError();
            return;
        }
    }
}
