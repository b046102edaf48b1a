#pragma once
// Firebird's explicit transaction around a write. The other engines commit each statement on its
// own there, so on them both calls change nothing.
#include "DatabaseConn.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QString>

inline void beginFirebirdBracket(DatabaseConn &connection)
{
    if (connection.isFirebird && connection.driver)
        connection.driver->beginTransaction();
}

// Commits when `ok`, else rolls back, and returns whether the write is stored (`ok` on the other
// engines). A commit the engine refuses is a failure with the engine's text in `error`; the
// refused transaction is ended (DatabaseConn::rollbackAfterFailedCommit). When `ok` is false,
// `error` is left as it is.
inline bool endFirebirdBracket(DatabaseConn &connection, bool ok, QString &error)
{
    if (!connection.isFirebird || !connection.driver)
        return ok;
    if (!ok) {
        connection.driver->rollbackTransaction();
        return false;
    }
    if (connection.driver->commitTransaction())
        return true;
    error = connection.driver->lastError().text();
    connection.rollbackAfterFailedCommit();
    return false;
}

// Whether the embedded engine refused a write because another connection changed the same row
// and committed after this transaction began (also while this one waited for that row's lock).
// The database is fine then: the transaction only cannot see the other change, and a new one can.
inline bool isFirebirdUpdateConflict(const DatabaseConn &connection, const QString &error)
{
    return connection.isFirebird && error.contains(QLatin1String("update conflicts with concurrent update"));
}

// `write(error)` (statements of the connection, true when stored) inside the bracket. A write
// refused for another program's committed change of its row is rolled back and run once more in
// a new transaction, which reads the row as the other program left it; a second refusal is a
// failure. Only for writes whose conditions decide again what they change (a repeat of the
// whole bracket must be what a first run after the other commit would have done).
template <typename Write>
bool bracketedWrite(DatabaseConn &connection, Write write, QString &error)
{
    for (int attempt = 0;; ++attempt) {
        beginFirebirdBracket(connection);
        const bool ok = write(error);
        if (ok || attempt > 0 || !isFirebirdUpdateConflict(connection, error))
            return endFirebirdBracket(connection, ok, error);
        endFirebirdBracket(connection, false, error);
    }
}
