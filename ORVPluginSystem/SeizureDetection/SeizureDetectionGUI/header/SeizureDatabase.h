#pragma once
// What the seizure review program's two database users (the plug-in's run-row manager and the
// results table model) share: the database time texts of SessionsWorkedUp and markers, a LIKE
// value that matches only itself, and an update that is bracketed by an explicit transaction on
// Firebird (the other engines commit each statement by themselves).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time.hpp>

class DatabaseConn;

namespace SeizureDatabase {

// "yyyy-MM-dd hh:mm:ss", followed by "." and the first three digits of the microseconds when the
// time has a fraction of a second; empty for not-a-date-time.
QString timeText(const boost::posix_time::ptime &time);
// A stored time text: empty gives not-a-date-time; with wholeText false the part from the first
// "." on is left out. A text that is no time reads as not-a-date-time with a warning naming
// `origin`, never as an exception.
boost::posix_time::ptime timeFromText(const QString &text, bool wholeText, const char *origin);
// The current local time in whole seconds.
boost::posix_time::ptime nowInWholeSeconds();

// A value from outside for "column LIKE ? ESCAPE '!'" on this connection.
QString likeValue(const DatabaseConn &connection, const QString &value);

// DatabaseConn::executeUpdateQuery inside beginTransaction/commit (rollback on failure) of the
// driver when the connection is a Firebird one. A commit the engine refuses is a failure, its
// text in `error`. An update refused because another program changed the row and committed
// meanwhile runs once more in a new transaction (bracketedWrite). rowsMatched, when given,
// receives the number of rows the condition selected.
bool bracketedUpdate(DatabaseConn &connection, const QString &table, const QStringList &columns,
                     const QList<QVariant> &values, const QString &whereClause,
                     const QList<QVariant> &whereValues, QString &error, int *rowsMatched = nullptr);

}  // namespace SeizureDatabase
