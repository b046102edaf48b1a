#pragma once
// DatabasePreparation: the database settings try out a newly entered database before they
// store it. For a Firebird file the folder must be writable; every kind must connect, a missing
// or empty database is created (DatabaseConn::createDatabase), and the version of its tables is
// compared with the system's.
//
// Results: 0 reachable and current, 1 folder not writable / not reachable / not creatable,
// 2 reachable but another version (handed back), 3 reachable only when the server certificate
// is trusted.
#include "DBConnectionArgs.h"

#include <QString>

class DatabaseConn;

class DatabasePreparation
{
public:
    static int prepareAndVerifyDatabase(const DBConnectionArgs &args, QString montageFile,
                                        bool secondLayout, QString &version);
    // The connector is closed on entry and left open when the result is 0.
    static int prepareDatabaseFirebird(const DBConnectionArgs &args, const QString montageFile,
                                       DatabaseConn *conn);
    // The connector is closed on entry and left open when the result is 0.
    static int prepareDatabaseMultiUserDatabases(const DBConnectionArgs &args,
                                                 const QString montageFile, DatabaseConn *conn);
    // 0 when the version table holds the current version (letter case ignored), else 2.
    static int doDatabaseVersionCheck(DatabaseConn *conn, bool secondLayout, QString &version);
    // The version text of the first (or second) layout's version table, or an empty text.
    static QString getDatabaseVersion(DatabaseConn *conn, bool secondLayout);
    // The first layout's version table can be read (an empty table counts).
    static bool hasVersionTable(DatabaseConn *conn);

    // "PrepareConnection" and the local time of the call, e.g. PrepareConnection20240506T143005.
    static QString prepareConnectionName();
};
