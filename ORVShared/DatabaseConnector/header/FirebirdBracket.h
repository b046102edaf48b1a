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
