#include "StillAliveStamp.h"

#include "DatabaseConn.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace {

// The wall-clock time of a stamp, held as if it were UTC.
QDateTime wallTimeOf(const QString &stamp)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch match = form.match(stamp.trimmed());
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The fraction counts in milliseconds: ".5" is half a second, digits past the third are dropped.
    const int msec = match.captured(7).leftJustified(3, QLatin1Char('0'), true).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

int localOffsetAt(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime).offsetFromUtc();
}

}  // namespace

namespace StillAliveStamp {

bool now(DatabaseConn &connection, QDateTime &nowUtc, QString &errorText)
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
    // The server gives UTC in the stamp's own form.
    nowUtc = wallTimeOf(query.value(0).toString());
    if (!nowUtc.isValid()) {
        errorText = QStringLiteral("The database server's clock gave an unreadable time: ") + query.value(0).toString();
        return false;
    }
    return true;
}

bool current(DatabaseConn &connection, QString &stamp, QString &errorText)
{
    QDateTime instant;
    if (!now(connection, instant, errorText))
        return false;
    stamp = textOf(instant);
    return true;
}

bool aheadOfStation(DatabaseConn &connection, qint64 &seconds, QString &errorText)
{
    seconds = 0;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QDateTime deciding;
    if (!now(connection, deciding, errorText))
        return false;
    const qint64 station = (before + QDateTime::currentMSecsSinceEpoch()) / 2;
    // Rounded to whole seconds: on one clock the query's own time never shifts a stamp.
    const qint64 difference = deciding.toMSecsSinceEpoch() - station;
    seconds = (difference >= 0 ? difference + 500 : difference - 500) / 1000;
    return true;
}

QString textOf(const QDateTime &instant)
{
    return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDateTime instantOf(const QString &stamp)
{
    const QDateTime wall = wallTimeOf(stamp);
    if (!wall.isValid())
        return QDateTime();
    // The instants whose local time reads as the stamp: one per offset of the zone around it
    // (two around a change of summer time) that is in force at that instant.
    const qint64 w = wall.toMSecsSinceEpoch();
    const qint64 day = 24 * 3600 * 1000LL;
    std::vector<int> offsets{localOffsetAt(w - day), localOffsetAt(w), localOffsetAt(w + day)};
    qint64 latest = 0;
    bool found = false;
    for (const int offset : offsets) {
        const qint64 instant = w - qint64(offset) * 1000;
        if (localOffsetAt(instant) != offset)
            continue;
        latest = found ? std::max(latest, instant) : instant;
        found = true;
    }
    // A wall time that the change to summer time skips names no instant; no writer gives one,
    // but it is read as the later of its two neighbours.
    if (!found)
        latest = w - qint64(*std::min_element(offsets.begin(), offsets.end())) * 1000;
    return QDateTime::fromMSecsSinceEpoch(latest, Qt::UTC);
}

bool isOlderThanAllowed(const QDateTime &alive, const QDateTime &nowUtc)
{
    const QDateTime wholeSeconds = nowUtc.toUTC().addMSecs(-nowUtc.time().msec());
    return alive.msecsTo(wholeSeconds) > qint64(staleAfterSeconds) * 1000;
}

}  // namespace StillAliveStamp
