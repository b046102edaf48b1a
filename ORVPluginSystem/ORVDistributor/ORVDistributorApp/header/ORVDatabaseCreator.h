#pragma once
// Creates the system's database: opens it, returns at once when it already carries the current
// version and every table of both layouts, and otherwise writes table layout 1 and then table
// layout 2, inside one transaction where the driver offers transactions and the connection is
// not Firebird.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QLockFile>
#include <QString>

#include <memory>

class ORVDatabaseCreator
{
public:
    ORVDatabaseCreator(const DBConnectionArgs &args, QString montageFile);

    // 1 the current version and every table are present (nothing written), 0 both layouts
    // created or completed, -1 failure with the message in `error`.
    int createDatabaseLayout(QString &error);

private:
    // A database carrying the current version may still lack tables (made by an older run that
    // wrote its version row before the montage tables and layout 2, and was cut off after it):
    // only a look at every table tells it apart from a complete one.
    bool allLayoutTablesExist();
    // Whether the version table holds a row (of whatever version).
    bool versionRowPresent();

    // Programs that find a database empty start its creation on their own, several at once. On
    // MySQL (a server shared by several machines) one creation at a time runs for a database:
    // the others wait for it here and then find its tables, instead of failing on the first
    // table it made before them. False with `error` set when the other creation does not end in
    // time.
    bool lockCreationOnServer(QString &error);

    // The same for a Firebird file, which every program of the installation opens at once: the
    // lock is a file beside the database, taken before the file is opened (and made when it is
    // missing), so that only one program creates the file and writes its tables and default rows.
    bool lockFirebirdCreation(QString &error);

    // After a failure on a database that cannot take table creation back: a version table that
    // this run created would make the next run report the database as current, so it goes.
    void removeVersionTableOfThisRun();

    DBConnectionArgs connectionArgs;
    QString montageFile;
    // Held until the creator is gone, after its connection has closed.
    std::unique_ptr<QLockFile> firebirdCreationLock;
    DatabaseConn databaseConn;
    bool versionTableCreated = false;
};
