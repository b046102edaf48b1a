/*
 * Creates or completes the whole database layout in one run guarded by a lock. After the lock and
 * the connection are there, createDatabaseLayout stops early if the version is current and the
 * layout tables exist; otherwise it runs the two layout creators and then has the version row
 * written. That row is the sign of a finished creation, so it must come last. On a failure the
 * transaction is rolled back, and where table creations cannot be undone that way, a version table
 * made in this run is removed.
 */
#include "ORVDatabaseCreator.h"

#include "MarwelDBLayoutCreator.h"
#include "QuorvexDBLayoutCreator.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// How long a creation waits for another program's creation of the same database to end.
constexpr int kCreationLockSeconds = 120;

}  // namespace

ORVDatabaseCreator::ORVDatabaseCreator(const DBConnectionArgs &args, QString montageFile)
    : connectionArgs(args), montageFile(std::move(montageFile))
{
}

// Returns 0 after creating or completing the layout, 1 when there was nothing to do and -1 on
// failure.
int ORVDatabaseCreator::createDatabaseLayout(QString &error)
{
    error.clear();
    versionTableCreated = false;

    // The Firebird lock is a file and needs no connection, so it is taken before the database is
    // opened. The MySQL lock further down is a query and has to wait for the connection.
    if (!lockFirebirdCreation(error)) {
        qCritical().noquote() << error;
        return -1;
    }

    if (!databaseConn.openDatabase(connectionArgs, QStringLiteral("DatabaseLayoutCreator"), false)) {
        error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: DatabaseConn::openDatabase "
                               "returned with error.");
        qCritical().noquote() << error;
        return -1;
    }

    // A copied QSqlDatabase refers to the same connection, so the transaction started on it also
    // covers statements run through databaseConn.database elsewhere.
    QSqlDatabase database = databaseConn.database;
    QSqlDriver *driver = database.driver();
    if (driver == nullptr) {
        error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: Database driver is NULL.");
        qCritical().noquote() << error;
        return -1;
    }

    if (!lockCreationOnServer(error)) {
        qCritical().noquote() << error;
        return -1;
    }

    // Tested under the lock: a run that waited for another creation finds the finished layout here
    // and returns 1. The version alone does not do, since a table may be missing in a database
    // that carries it.
    if (databaseConn.isCurrentDBVersion() && allLayoutTablesExist()) return 1;
    // The version row is written last: without one, no creation has ever ended here.
    const bool neverCompleted = !versionRowPresent();

    // Stays false on Firebird and with drivers that have no transactions; failed() and the final
    // commit depend on it.
    bool transactionStarted = false;
    if (driver->hasFeature(QSqlDriver::Transactions) && !databaseConn.isFirebird) {
        if (!database.transaction()) {
            error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: SQL driver states "
                                   "transaction as supported, but starting database transaction "
                                   "failed.");
            qCritical().noquote() << error;
            return -1;
        }
        transactionStarted = true;
    }
    const SqlDialect dialect = dialectOf(databaseConn);
    if (transactionStarted && !dialectRollsBackTableCreation(dialect)) {
        qInfo().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - this server "
                                            "commits every table creation at once; should the "
                                            "creation fail, the tables made before the failure "
                                            "stay and a later run adds the missing ones.");
    }

    // Shared exit for failures of the layout steps. On a server that commits each table creation
    // at once both parts run: the rollback undoes what it can, and the version table of this run
    // goes. Where the rollback also takes back the tables, the first part is enough.
    auto failed = [&]() {
        if (transactionStarted && !database.rollback()) {
            error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: SQL driver states "
                                   "transaction as supported, but rollback of database transaction "
                                   "failed.");
            qCritical().noquote() << error;
        }
        if (!transactionStarted || !dialectRollsBackTableCreation(dialect)) {
            qWarning().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - the "
                                                   "tables created before the failure cannot be "
                                                   "rolled back on this database; they stay, and "
                                                   "a later run adds the missing ones.");
            removeVersionTableOfThisRun();
        }
        return -1;
    };

    // Lives beyond the block of the second layout, because this object remembers whether the
    // version row is still missing when addDBVersionRow is called.
    QuorvexDBLayoutCreator quorvexLayout(&databaseConn, montageFile);
    // Missing default rows are filled in only where no creation has ever ended. In a finished
    // database a default row that was deleted since would otherwise come back.
    quorvexLayout.setCompletesDefaultRows(neverCompleted);
    {
        const int result = quorvexLayout.createQuorvexDatabaseLayout(error);
        // Read before the result is tested, so that failed() knows about the version table even
        // when the layout broke off after making it.
        versionTableCreated = quorvexLayout.createdVersionTable();
        if (result != 0) return failed();
    }
    {
        MarwelDBLayoutCreator marwelLayout(&databaseConn, montageFile);
        marwelLayout.setCompletesDefaultRows(neverCompleted);
        if (marwelLayout.createMarwelDatabaseLayout(error) != 0) return failed();
    }
    // The version row last, when both layouts and their default rows are in place.
    if (quorvexLayout.addDBVersionRow(error) != 0) return failed();

    if (transactionStarted && !database.commit()) {
        error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: SQL driver states "
                               "transaction as supported, but commit of database transaction "
                               "failed.");
        qCritical().noquote() << error;
        return -1;
    }
    return 0;
}

bool ORVDatabaseCreator::allLayoutTablesExist()
{
    // Pointers are collected, so the lists behind them must outlive this call;
    // QuorvexDBLayoutCreator keeps its list in a function-local static.
    QVector<const DBLayoutTable *> expected{&MarwelDBLayoutCreator::versionTable()};
    for (const DBLayoutTable &table : QuorvexDBLayoutCreator::tables()) expected << &table;
    for (const DBLayoutTable &table : MarwelDBLayoutCreator::tables()) expected << &table;

    const SqlDialect dialect = dialectOf(databaseConn);
    for (const DBLayoutTable *table : expected) {
        QSqlQuery query(databaseConn.database);
        QString error;
        // A failed query counts like a missing table. Either way the answer is false and the
        // caller goes on to the creation.
        if (!databaseConn.executeSelectQuery(table->existenceQuery(dialect), query, error) || !query.next()) {
            qInfo().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - the database "
                                                "carries the current version, but table '") +
                                     table->name +
                                     QStringLiteral("' is missing; the creation completes it.");
            return false;
        }
    }
    return true;
}

bool ORVDatabaseCreator::versionRowPresent()
{
    QSqlQuery query(databaseConn.database);
    QString error;
    // A missing version table is a database without a version row.
    if (!databaseConn.executeSelectQuery(QStringLiteral("SELECT version FROM dbVersion"), query, error)) return false;
    const bool present = query.next();
    // Gives up the result set, so that it is not still open when the creation starts its
    // transaction.
    query.finish();
    return present;
}

void ORVDatabaseCreator::removeVersionTableOfThisRun()
{
    // A version table found at the start belongs to an earlier run and stays. The flag is cleared
    // at the end, so a second call does nothing.
    if (!versionTableCreated) return;
    qWarning().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - removing the "
                                           "version table written by this run, so that the next "
                                           "run does not take the incomplete database for a "
                                           "current one.");
    removeDBLayoutTables(databaseConn, QStringLiteral("ORVDatabaseCreator"),
                         {&QuorvexDBLayoutCreator::versionTable()});
    versionTableCreated = false;
}

// True means the creation may go on: the lock is held, not needed, or not to be had. False is kept
// for a timeout. Hashing keeps the lock name at 47 characters (15 of prefix, 32 hex digits)
// however long the database name is, within MySQL's limit of 64.
bool ORVDatabaseCreator::lockCreationOnServer(QString &error)
{
    if (dialectOf(databaseConn) != SqlDialect::MySql) return true;
    // The lock is the server's, named after the database; the server releases it when this
    // connection closes, at the latest when the creator is gone.
    const QString lockName =
        QStringLiteral("quorvex-layout-") +
        QString::fromLatin1(QCryptographicHash::hash(connectionArgs.databaseName.toUtf8(),
                                                     QCryptographicHash::Md5)
                                .toHex());
    QSqlQuery query(databaseConn.database);
    bool asked = query.prepare(QStringLiteral("SELECT GET_LOCK(?, ?)"));
    if (asked) {
        query.addBindValue(lockName);
        query.addBindValue(kCreationLockSeconds);
        asked = query.exec() && query.next();
    }
    // GET_LOCK answers 1 when the lock is granted, 0 on a timeout and NULL on an error. toInt()
    // turns NULL into 0 as well, so NULL has to be told apart before a timeout is reported.
    if (asked && query.value(0).toInt() == 1) return true;
    if (!asked || query.value(0).isNull()) {
        // A server without named locks (some clusters) creates as it did without them.
        qWarning().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - the server "
                                               "gives no creation lock; the creation runs without "
                                               "one. Error message from DB: ") +
                                    query.lastError().text();
        return true;
    }
    error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: another program's creation of "
                           "this database did not end within %1 s.")
                .arg(kCreationLockSeconds);
    return false;
}

// A database counts as Firebird when the host or the database name ends in ".fdb" in any case.
// Host "C:/data" with name "x.fdb" and host "C:/data/x.fdb" both lead to
// "C:/data/x.fdb.creation.lock", so the two ways of naming a file exclude each other.
bool ORVDatabaseCreator::lockFirebirdCreation(QString &error)
{
    const QLatin1String fdb(".FDB");
    const bool hostIsFile = connectionArgs.hostOrFolder.endsWith(fdb, Qt::CaseInsensitive);
    if (!hostIsFile && !connectionArgs.databaseName.endsWith(fdb, Qt::CaseInsensitive)) return true;
    // The file the connector opens: the host itself when it names the file.
    const QString databasePath =
        hostIsFile ? connectionArgs.hostOrFolder
                   : connectionArgs.hostOrFolder + QLatin1Char('/') + connectionArgs.databaseName;
    const QString lockPath = QFileInfo(databasePath).absoluteFilePath() + QStringLiteral(".creation.lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose program has ended is taken over: a creation may well last longer than
    // the default age of a stale lock.
    lock->setStaleLockTime(0);
    // tryLock takes milliseconds: 120 s become 120000.
    if (lock->tryLock(kCreationLockSeconds * 1000)) {
        // Kept in the member, the lock outlasts this method; QLockFile releases it when it is
        // destroyed.
        firebirdCreationLock = std::move(lock);
        return true;
    }
    // LockFailedError means that another program holds the lock. Other errors mean the file could
    // not be made.
    if (lock->error() != QLockFile::LockFailedError) {
        // A folder without room for the lock file (read-only, say) creates as it did without one.
        qWarning().noquote() << QStringLiteral("ORVDatabaseCreator::createDatabaseLayout - the creation "
                                               "lock %1 cannot be made; the creation runs without one.")
                                    .arg(lockPath);
        return true;
    }
    error = QStringLiteral("ORVDatabaseCreator::createDatabaseLayout: another program's creation of "
                           "this database did not end within %1 s.")
                .arg(kCreationLockSeconds);
    return false;
}
