#include "CalculationFlagResetter.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>

namespace {

QDateTime readStamp(const QString &stamp)
{
    const QString text = stamp.trimmed();
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return QDateTime();
    const QDate date = QDate::fromString(text.left(blank), QStringLiteral("yyyy-M-d"));
    const QString timeText = text.mid(blank + 1).trimmed();
    QTime time = QTime::fromString(timeText, QStringLiteral("H:m:s.z"));
    if (!time.isValid())
        time = QTime::fromString(timeText, QStringLiteral("H:m:s"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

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
    if (dbConnection.createDatabase(connectionArgs, QString()) != 0) {
        qCritical().noquote() << QStringLiteral("CalculationFlagResetter::slot_initCalculationFlagResetter: quorvex database create failed.");
        return false;
    }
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

bool CalculationFlagResetter::databaseNowUtc(DatabaseConn &connection, QDateTime &nowUtc, QString &errorText)
{
    errorText.clear();
    const QString driver = connection.database.driverName();
    QString select;
    if (driver == QLatin1String("QMYSQL"))
        select = QStringLiteral("SELECT DATE_FORMAT(UTC_TIMESTAMP(3), '%Y-%m-%d %H:%i:%s.%f')");
    else if (connection.isMsSql || driver == QLatin1String("QODBC"))
        select = QStringLiteral("SELECT CONVERT(VARCHAR(23), SYSUTCDATETIME(), 121)");
    if (select.isEmpty()) {
        nowUtc = QDateTime::currentDateTimeUtc();
        return true;
    }
    QSqlQuery query(connection.database);
    if (!query.exec(select) || !query.next()) {
        errorText = query.lastError().text();
        return false;
    }
    // "%f" gives microseconds; milliseconds are all a stamp keeps.
    nowUtc = readStamp(query.value(0).toString().left(23));
    if (!nowUtc.isValid()) {
        errorText = QStringLiteral("The database server's clock gave an unreadable time: ") + query.value(0).toString();
        return false;
    }
    return true;
}

bool CalculationFlagResetter::stillAliveStamp(DatabaseConn &connection, QString &stamp, QString &errorText)
{
    QDateTime now;
    if (!databaseNowUtc(connection, now, errorText))
        return false;
    stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return true;
}

bool CalculationFlagResetter::isStale(const QString &stamp, const QDateTime &nowUtc)
{
    const QDateTime alive = readStamp(stamp);
    if (!alive.isValid())
        return true;
    // The current time counts in whole seconds; exactly 90 seconds is still alive.
    const QDateTime now = nowUtc.toUTC().addMSecs(-nowUtc.time().msec());
    return alive.msecsTo(now) > qint64(staleAfterSeconds) * 1000;
}

void CalculationFlagResetter::slot_resetCalculationFlags()
{
    QString error;
    QSqlQueryModel rows;
    if (!dbConnection.executeSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID, isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                           "isCalculating = 1"),
            rows, error)) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        emit sig_sendError();
        return;
    }
    while (rows.canFetchMore())
        rows.fetchMore();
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
                if (!databaseNowUtc(dbConnection, now, error)) {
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
        if (dbConnection.isFirebird)
            dbConnection.driver->beginTransaction();
        const bool updated = dbConnection.executeUpdateQuery(
            QStringLiteral("SessionsWorkedUp"), {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
            {QStringLiteral("0"), QStringLiteral("")},
            QStringLiteral("WHERE sessionWorkUpID = ? AND COALESCE(stillAliveTimeStamp, '') = ?"), error,
            {id, stamp.isNull() ? QStringLiteral("") : stamp});
        if (!updated) {
            qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
            if (dbConnection.isFirebird)
                dbConnection.driver->rollbackTransaction();
            emit sig_sendError();
            return;
        }
        if (dbConnection.isFirebird)
            dbConnection.driver->commitTransaction();
    }
}
