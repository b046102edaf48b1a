/*
 * Readies a configured database and answers with a code: 0 for a current version, 1 when it cannot
 * be reached, written or created, 2 for another version, 3 when it opens only with the server's
 * certificate trusted. One local connector passes through the steps: the Firebird or the
 * multi-user path leaves it open, having had the tables created where the version table could not
 * be read, and the version check queries that same connection. A nonzero code from the first step
 * ends the run before the version is read.
 */
#include "DatabasePreparation.h"

#include "DatabaseConn.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QtDebug>

QString DatabasePreparation::prepareConnectionName()
{
    return QLatin1String("PrepareConnection")
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

int DatabasePreparation::prepareAndVerifyDatabase(const DBConnectionArgs &args, QString montageFile,
                                                  bool secondLayout, QString &version)
{
    DatabaseConn conn;
    int result;
    // The database name alone picks the path, in any letter case: "data.fdb" goes the Firebird
    // way, "data" the other.
    if (args.databaseName.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive))
        result = prepareDatabaseFirebird(args, montageFile, &conn);
    else
        result = prepareDatabaseMultiUserDatabases(args, montageFile, &conn);
    // On this return the caller's version text is left untouched.
    if (result != 0)
        return result;
    return doDatabaseVersionCheck(&conn, secondLayout, version);
}

int DatabasePreparation::prepareDatabaseFirebird(const DBConnectionArgs &args,
                                                 const QString montageFile, DatabaseConn *conn)
{
    // The file the connector opens: a host that names the file itself is that file, whatever
    // database name stands beside it.
    const QString databasePath = args.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                                     ? args.hostOrFolder
                                     : args.hostOrFolder + QLatin1Char('/') + args.databaseName;

    // The folder may be shared with other accounts: whatever lies under the probe's name (a link
    // a group member left, say) is removed, not followed, and the probe is made as a new file.
    QFile probe(QFileInfo(databasePath).absolutePath() + QLatin1String("/testWritablity.txt"));
    // isFile follows links, so a link whose target is gone is caught only by isSymLink.
    if (QFileInfo(probe.fileName()).isSymLink() || QFileInfo(probe.fileName()).isFile())
        QFile::remove(probe.fileName());
    // NewOnly fails as well when something still holds the name, such as a folder or a file that
    // could not be removed; that too ends in 1.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning().noquote()
            << "DatabasePreparation::prepareDatabaseFirebird - It seems that the target location is "
               "write-protected or invalid. Please select another file location. ";
        return 1;
    }
    probe.close();
    probe.remove();

    const QString name = prepareConnectionName();
    if (QFileInfo::exists(databasePath)) {
        const QString unreachable = QStringLiteral(
            "DatabasePreparation::prepareDatabaseFirebird - The configured database is not "
            "reachable, database creation failed.");
        if (!conn->openDatabase(args, name, false)) {
            qWarning().noquote() << unreachable;
            return 1;
        }
        if (hasVersionTable(conn))
            return 0;
        // The connector is still open here; createDatabase opens it again under the same name if
        // it had to release the file, so 0 leaves it ready for the version check.
        if (conn->createDatabase(args, montageFile) == 0)
            return 0;
        qWarning().noquote() << unreachable;
        return 1;
    }

    const QString unreachable = QStringLiteral(
        "DatabasePreparation::prepareDatabaseFirebird - The configured Firebird database is not "
        "reachable.");
    if (conn->createDatabase(args, montageFile) != 0) {
        qWarning().noquote() << unreachable;
        return 1;
    }
    // createDatabase closes a connector that came to it closed, so the new file has to be opened
    // here for the version check.
    if (conn->openDatabase(args, name, false))
        return 0;
    qWarning().noquote() << unreachable;
    return 1;
}

int DatabasePreparation::prepareDatabaseMultiUserDatabases(const DBConnectionArgs &args,
                                                           const QString montageFile,
                                                           DatabaseConn *conn)
{
    const QString name = prepareConnectionName();
    if (conn->openDatabase(args, name, false)) {
        if (hasVersionTable(conn) || conn->createDatabase(args, montageFile) == 0)
            return 0;
        qWarning().noquote() << "DatabasePreparation::prepareDatabaseMultiUserDatabases - The "
                                "configured database is not reachable, database creation failed.";
        return 1;
    }
    // With the certificate already trusted, a second try would only repeat the first.
    if (args.trustServerCertificate)
        return 1;

    // A failed open leaves its connection registered; it goes before the second try.
    conn->closeDatabase();
    DBConnectionArgs trusted = args;
    trusted.trustServerCertificate = true;
    if (conn->openDatabase(trusted, name, false)) {
        // This open was only a trial: the caller's args stay unchanged, and 3 tells it that
        // trusting the certificate would help.
        conn->closeDatabase();
        return 3;
    }
    return 1;
}

int DatabasePreparation::doDatabaseVersionCheck(DatabaseConn *conn, bool secondLayout,
                                                QString &version)
{
    version = getDatabaseVersion(conn, secondLayout);
    // "unknown" differs from the current version, so an unreadable or missing entry ends in 2.
    if (version.isEmpty())
        version = QStringLiteral("unknown");
    if (version.compare(DatabaseConn::currentDBVersion(), Qt::CaseInsensitive) == 0)
        return 0;
    qWarning().noquote() << "DatabasePreparation::doDatabaseVersionCheck - User tried to configure a "
                            "database with version " + version + QLatin1Char('.');
    return 2;
}

QString DatabasePreparation::getDatabaseVersion(DatabaseConn *conn, bool secondLayout)
{
    const QString statement = secondLayout ? QStringLiteral("SELECT version FROM marwel_dbVersion")
                                           : QStringLiteral("SELECT version FROM dbVersion");
    QSqlQueryModel model;
    QString errorText;
    if (!conn->executeSelectQueryModel(statement, model, errorText)) {
        qWarning().noquote() << "Query failed. Error: " + errorText;
        return QString();
    }
    // Only the first row counts; an empty table gives the same empty text as a null value.
    const QString text = model.rowCount() > 0 ? model.record(0).value(0).toString() : QString();
    if (text.isEmpty()) {
        qWarning().noquote() << "DatabasePreparation::getDatabaseVersion - No dbversion entry found.";
        return QString();
    }
    return text;
}

// Judges by whether the query succeeds, not by its rows: an empty dbVersion table counts as
// present and starts no creation.
bool DatabasePreparation::hasVersionTable(DatabaseConn *conn)
{
    QSqlQueryModel model;
    QString errorText;
    return conn->executeSelectQueryModel(QStringLiteral("SELECT version FROM dbVersion"), model,
                                         errorText);
}
