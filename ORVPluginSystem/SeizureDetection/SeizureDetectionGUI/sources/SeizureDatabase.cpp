/*
 * Converts between Boost times and the text form used for the database, and passes escaping and
 * updates on for the connection in use. timeText() and timeFromText() both treat a special time
 * and an empty text as the same thing, no time. The two database helpers keep no state and work on
 * the connection the caller hands in.
 */
#include "SeizureDatabase.h"

#include "DatabaseConn.h"
#include "FirebirdBracket.h"
#include "SqlIdentifier.h"

#include <QDateTime>
#include <QDebug>

#include <exception>
#include <string>

namespace SeizureDatabase {

using boost::posix_time::ptime;

QString timeText(const ptime &time)
{
    if (time.is_special())
        return QString();
    // The ISO form 20160902T113321 becomes 2016-09-02 11:33:21. Each insert position counts the
    // separators already put in, so their order matters; the cut at 19 keeps at most three
    // fraction digits.
    QString text = QString::fromStdString(boost::posix_time::to_iso_string(time)).left(19);
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

ptime timeFromText(const QString &text, bool wholeText, const char *origin)
{
    if (text.isEmpty())
        return ptime();
    // Without wholeText the fraction is dropped: 2016-09-02 11:33:21.500 is parsed as 2016-09-02
    // 11:33:21.
    const QString part = wholeText ? text : text.section(QLatin1Char('.'), 0, 0);
    try {
        const ptime time = boost::posix_time::time_from_string(part.toStdString());
        if (!time.is_special())
            return time;
    } catch (const std::exception &) {
    }
    qWarning().noquote() << QString::fromLatin1(origin) + QStringLiteral(" - the time text '") + text +
                                QStringLiteral("' is no time; it is read as no time.");
    return ptime();
}

ptime nowInWholeSeconds()
{
    // Local wall-clock time, with the milliseconds cut off by integer division, not rounded:
    // 11:33:21.999 gives 11:33:21.
    const QDateTime now = QDateTime::currentDateTime();
    return ptime(boost::gregorian::date(now.date().year(), now.date().month(), now.date().day()),
                 boost::posix_time::seconds(now.time().msecsSinceStartOfDay() / 1000));
}

QString likeValue(const DatabaseConn &connection, const QString &value)
{
    return escapeLikeValue(value, connection.isFirebird ? SqlDialect::Firebird
                                  : connection.isMsSql  ? SqlDialect::SqlServer
                                                        : SqlDialect::MySql);
}

bool bracketedUpdate(DatabaseConn &connection, const QString &table, const QStringList &columns,
                     const QList<QVariant> &values, const QString &whereClause,
                     const QList<QVariant> &whereValues, QString &error, int *rowsMatched)
{
    return bracketedWrite(
        connection,
        [&](QString &text) {
            return connection.executeUpdateQuery(table, columns, values, whereClause, text, whereValues, rowsMatched);
        },
        error);
}

}  // namespace SeizureDatabase
