/*
 * Opens, checks and closes one database connection on Firebird, MySQL or SQL Server, where the
 * engine follows from the form of the host and database names. openDatabase registers a named Qt
 * connection, fills in the login and options, opens it and applies per-engine settings;
 * closeDatabase undoes this in reverse and resets the engine flags that the other methods read.
 * checkDB is meant for an open connection and tells by a number whether its tables are usable. The
 * helpers around them list ODBC drivers and data sources, create a Firebird file through the
 * client library, and end a transaction whose commit failed.
 */
#include "DatabaseConn.h"

#include "CommonConfig.h"
#include "DatabaseConnInternal.h"
#include "MsSqlDriver.h"
#include "SqlIdentifier.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QtDebug>

#include <ibase.h>
#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>

#include <algorithm>

namespace {

// One hour: 3600000 ms / 1000 / 60 = 60 minutes.
const int keepAliveIntervalMs = 3600000;

// An SQL string literal: the text between single quotes, every embedded quote doubled.
QString sqlStringLiteral(const QString &text)
{
    // O'Neil becomes 'O''Neil'. Needed because CREATE DATABASE is sent as plain text, without
    // bound parameters, so a quote in a path or password would otherwise end the literal early.
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// ODBC reports the full length of a text even when it had to cut it to fit the buffer, so the
// length is limited to what the buffer holds besides its terminator: a reported 1500 with a
// capacity of 1024 reads 1023 characters. A negative length gives an empty text.
QString sqlWCharText(const SQLWCHAR *text, SQLSMALLINT length, int capacity)
{
    const int n = std::max(0, std::min<int>(length, capacity - 1));
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), n);
}

// An ODBC environment of version 3.80, freed when it goes out of scope.
class OdbcEnvironment
{
public:
    // The ODBC version has to be set before the environment can be used for anything else. If
    // either step fails the handle ends up null, which isValid reports and the destructor skips.
    OdbcEnvironment()
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
            env = SQL_NULL_HENV;
            return;
        }
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0))) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            env = SQL_NULL_HENV;
        }
    }
    ~OdbcEnvironment()
    {
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // A copy would free the same handle a second time.
    OdbcEnvironment(const OdbcEnvironment &) = delete;
    OdbcEnvironment &operator=(const OdbcEnvironment &) = delete;

    bool isValid() const { return env != SQL_NULL_HENV; }
    SQLHENV handle() const { return env; }

private:
    SQLHENV env = SQL_NULL_HENV;
};

// See DatabaseConn::rollbackAfterFailedCommit.
bool endRefusedTransaction(QSqlDatabase &database)
{
    if (!database.isValid() || !database.isOpen())
        return false;
    // On other engines a plain rollback is enough. On Firebird the number of this attachment is
    // read, a second connection deletes it from the monitoring table, which makes the engine
    // disconnect it and roll back its work, and the connection is then opened anew.
    if (database.driverName() != QLatin1String("QIBASE"))
        return database.rollback();
    QVariant attachment;
    {
        // The inner scope ends this query before the connection is closed further down; only the
        // number outlives it.
        QSqlQuery own(database);
        if (own.exec(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")) && own.next())
            attachment = own.value(0);
    }
    if (!attachment.isValid()) {
        qCritical().noquote() << QStringLiteral("DatabaseConn - the transaction of a failed commit could not be "
                                                "ended: the connection is not readable.");
        return false;
    }
    // An attachment cannot end itself; the second connection has the same user and rights.
    // It stays open until the connection is open again: the last attachment of the process
    // closing lets the engine take its database down, and an attachment made while that is
    // under way can end up outside the monitoring the next helper reads, where no later
    // refused transaction of it could be ended.
    const QString helperName = database.connectionName() + QStringLiteral("_endRefused");
    bool ended = false;
    bool reopened = false;
    QString error;
    QString reopenError;
    {
        // The clone has the same driver, login and options under its own name. The enclosing scope
        // destroys the handle before removeDatabase, which otherwise warns that the connection is
        // still in use.
        QSqlDatabase helper = QSqlDatabase::cloneDatabase(database, helperName);
        if (helper.open()) {
            {
                QSqlQuery end(helper);
                if (!end.prepare(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"))) {
                    error = end.lastError().text();
                } else {
                    end.addBindValue(attachment);
                    // Success without exactly one deleted row counts as failure. With no row the
                    // error text stays empty, and the message below then says that the attachment
                    // was not found.
                    ended = end.exec() && end.numRowsAffected() == 1;
                    if (!ended)
                        error = end.lastError().text();
                }
            }   // the statement ends before its connection closes
            if (ended) {
                // Reached only once the engine has ended the attachment. open() reuses the
                // settings stored with the connection, so the caller's handle keeps working, but
                // on a new attachment: statements prepared earlier do not carry over.
                database.close();
                reopened = database.open();
                if (!reopened)
                    reopenError = database.lastError().text();
            }
            helper.close();
        } else {
            error = helper.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(helperName);
    if (!ended) {
        // The connection stays as it is: reopening it would leave the transaction behind with
        // an attachment of its own.
        qCritical().noquote() << QStringLiteral("DatabaseConn - the transaction of a failed commit could not be "
                                                "ended: ") +
                                     (error.isEmpty() ? QStringLiteral("its attachment was not found.") : error);
        return false;
    }
    if (!reopened) {
        qCritical().noquote() << QStringLiteral("DatabaseConn - the connection could not be opened again after a "
                                                "failed commit: ") +
                                     reopenError;
        return false;
    }
    return true;
}

}  // namespace

bool isNumericHostAddress(const QString &host)
{
    // Characters outside Latin-1 are lost in the conversion; comparing the text converted back
    // with the original rejects such a host before it is parsed.
    const QByteArray bytes = host.toLatin1();
    if (host.isEmpty() || QString::fromLatin1(bytes) != host)
        return false;
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1
           || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

// ---------------------------------------------------------------------------------------------

DatabaseConn::DatabaseConn() : DatabaseConn(false) {}

// Makes no connection yet. The read-only mode makes the insert, update and delete operations
// refuse, and openDatabase leave the SQL Server snapshot setting alone.
DatabaseConn::DatabaseConn(bool readOnly) : QObject(nullptr), readOnly(readOnly)
{
    // A child, so that the keep-alive follows a connection that is moved (with its owner) to the
    // thread that opens and uses it; timers start and stop only in their own thread.
    keepAliveTimer.setParent(this);
    keepAliveTimer.setSingleShot(false);
}

DatabaseConn::~DatabaseConn()
{
    closeDatabase();
}

// Read from the configuration at each call. openDatabase and createFirebirdDatabaseFile both take
// the password here when no login is given, so that a file is created and opened with the same
// account.
QString DatabaseConn::firebirdAdminPassword()
{
    const CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
    return config
        .value(QStringLiteral("DatabaseConfig/FirebirdAdminPassword"), QStringLiteral("vexadorin"))
        .toString();
}

// An open connection returns true at once, whatever the new arguments are; to switch databases,
// call closeDatabase first. Failures are logged and give false.
bool DatabaseConn::openDatabase(const DBConnectionArgs &args, QString name, bool skipDatabaseSetup)
{
    if (isOpen)
        return true;

    if (!args.isInitialized) {
        qCritical().noquote() << "DatabaseConn::openDatabase() - connectionArgs is not initialized.";
        return false;
    }

    databaseLocation = args.hostOrFolder;
    const QLatin1String fdb(".FDB");
    const QLatin1String mdb(".MDB");
    // The file may be named by either setting. Host /data with name lab.fdb gives the path
    // /data/lab.fdb, while host /data/lab.fdb is already the whole path and the database name is
    // then left out of it.
    const bool hostIsFirebirdFile = args.hostOrFolder.endsWith(fdb, Qt::CaseInsensitive);
    isFirebird = args.databaseName.endsWith(fdb, Qt::CaseInsensitive) || hostIsFirebirdFile;
    isAccess = args.databaseName.endsWith(mdb, Qt::CaseInsensitive)
               || args.hostOrFolder.endsWith(mdb, Qt::CaseInsensitive);

    // The Access ODBC driver exists only on Windows; say so instead of failing obscurely.
    if (isAccess && !isFirebird) {
        qCritical().noquote() << "DatabaseConn::openDatabase() - Access database files (.MDB) "
                                 "cannot be opened on this platform.";
        return false;
    }

    // The order decides: a Firebird file first, then a numeric address means MySQL, and everything
    // else is SQL Server. So localhost, a server name or an ODBC data source name all lead to SQL
    // Server.
    const bool mySql = !isFirebird && isNumericHostAddress(args.hostOrFolder);
    const bool msSql = !isFirebird && !mySql;

    // A name that another connector has registered is not taken over: `database` then stays
    // invalid and the validity check below refuses the open.
    if (!QSqlDatabase::database(name, false).isValid()) {
        QString driverName;
        if (isFirebird) {
            driverName = QStringLiteral("QIBASE");
        } else if (msSql) {
            // The driver has to be registered before addDatabase, which looks it up by the name
            // MSSQL.
            registerMsSqlDriver();
            isMsSql = true;
            driverName = QStringLiteral("MSSQL");
        } else {
            driverName = QStringLiteral("QMYSQL");
        }
        database = QSqlDatabase::addDatabase(driverName, name);
        // Remembered only when this object made the registration, so that closeDatabase never
        // removes one belonging to another connector.
        connectionName = name;
    }

    QString userName = args.user;
    QString userPassword = args.password;
    // The default login applies only when both parts are empty; a user without a password is
    // passed on unchanged and left to the engine to judge.
    if (isFirebird && userName.isEmpty() && userPassword.isEmpty()) {
        userName = QStringLiteral("SYSDBA");
        userPassword = firebirdAdminPassword();
    }
    database.setUserName(userName);
    database.setPassword(userPassword);

    if (isFirebird) {
        if (!args.databaseName.isEmpty() && !hostIsFirebirdFile)
            databaseLocation = databaseLocation + QLatin1Char('/') + args.databaseName;
        database.setDatabaseName(databaseLocation);
        database.setConnectOptions(QStringLiteral("server type=Embedded; auto_commit=True; "
                                                  "auto_commit_level=4096; connection lifetime=1; "
                                                  "DataBase=\"")
                                   + databaseLocation + QLatin1Char('"'));
    } else if (msSql) {
        // The transport is always encrypted; whether the server's certificate must chain to a
        // trusted authority is the installation's choice.
        const QString optionTail = QStringLiteral(";MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=")
                                   + (args.trustServerCertificate ? QLatin1String("yes")
                                                                  : QLatin1String("no"))
                                   + QLatin1Char(';');
        // A configured data source already knows its server, so only the options are added. The
        // database name is not part of that text; the USE statement after opening selects it.
        if (isOdbcDataSource(args.hostOrFolder)) {
            database.setDatabaseName(args.hostOrFolder + optionTail);
        } else {
            const QString odbcDriver = getLatestSqlServerOdbcDriver();
            if (odbcDriver.isEmpty()) {
                qCritical().noquote() << "DatabaseConn::openDatabase() - ODBC data source or ODBC "
                                         "Driver for SQL Server not found!";
                return false;
            }
            // The option tail ends with a semicolon, so another attribute can be appended
            // directly.
            QString connection = sqlServerConnectionText(odbcDriver, args.hostOrFolder,
                                                         args.databaseName, optionTail);
            // Windows authentication only when the settings name no user: a failed login with
            // a user must fail, not quietly continue as the account running this program.
            if (args.user.isEmpty())
                connection += QLatin1String("Trusted_Connection=yes;");
            database.setDatabaseName(connection);
        }
    } else {
        database.setDatabaseName(args.databaseName.isEmpty() ? QStringLiteral("quorvexDatabase")
                                                             : args.databaseName);
        database.setHostName(args.hostOrFolder);
        // A port that is no number becomes 0, which lets the MySQL client use its default: "3307"
        // gives 3307, while an empty text or "abc" gives 0.
        bool portOk = false;
        const int portNumber = args.port.toInt(&portOk, 10);
        database.setPort(portOk ? portNumber : 0);
        // After a lost connection the client library may continue on a new server session, where
        // an earlier transaction no longer exists. The batch inserts therefore compare session
        // numbers before they repeat or commit.
        database.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=1;"));
    }

    // Also the place where a driver that could not be loaded shows up.
    if (!database.isValid()) {
        qCritical().noquote() << "DatabaseConn::openDatabase() - Database validity check failed! ("
                                     + database.lastError().text() + QLatin1Char(')');
        return false;
    }

    // Without createMissingFirebirdFile a mistyped path is an error and does not leave a new,
    // empty database behind.
    if (isFirebird && !QFileInfo::exists(databaseLocation)) {
        if (!createMissingFirebirdFile) {
            qCritical().noquote() << "DatabaseConn::openDatabase() - The database file does not exist: " + databaseLocation;
            return false;
        }
        // Gets the login as given in the settings; the method fills in the same default itself.
        if (!createFirebirdDatabaseFile(databaseLocation, args.user, args.password)) {
            qCritical().noquote() << "DatabaseConn::openDatabase() - Unable to create a new database file!";
            return false;
        }
    }

    // A retry after a failed setup step below can find the connection still open and goes on from
    // there.
    if (!database.isOpen() && !database.open()) {
        qCritical().noquote() << "DatabaseConn::openDatabase() - Unable to open the database! Last db error: "
                                     + database.lastError().text();
        return false;
    }

    // Works on the client's live connection, so it must follow open(). On refusal the connection
    // is closed again, since it would otherwise reject texts with four-byte characters later on.
    if (database.driverName() == QLatin1String("QMYSQL")) {
        QString charsetError;
        if (!useFourByteMySqlCharacters(database, charsetError)) {
            qCritical().noquote() << "DatabaseConn::openDatabase() - Unable to use the character set utf8mb4: " +
                                         charsetError;
            database.close();
            return false;
        }
    }

    // USE comes first so that the later statements run in the chosen database. With
    // READ_COMMITTED_SNAPSHOT readers see the last committed rows and need not wait for writers;
    // as this changes the database itself, read-only connections leave it out. Without a database
    // name, the setting goes to the one the login starts in.
    if (isMsSql && !skipDatabaseSetup) {
        const QString setupFailed = QStringLiteral(
            "DatabaseConn::openDatabase() - Unable to connect to the selected database! Does the "
            "database exist? Last db error: ");
        QString errorText;
        if (!args.databaseName.isEmpty()) {
            QSqlQuery useQuery(database);
            if (!executeSelectQuery(sqlServerUseStatement(args.databaseName), useQuery, errorText)) {
                qCritical().noquote() << setupFailed + errorText;
                return false;
            }
            if (!readOnly) {
                QSqlQuery snapshotQuery(database);
                if (!executeSelectQuery(sqlServerSnapshotStatement(args.databaseName), snapshotQuery,
                                        errorText)) {
                    qCritical().noquote() << setupFailed + database.lastError().text();
                    return false;
                }
            }
        } else if (!readOnly) {
            QSqlQuery snapshotQuery(database);
            if (!executeSelectQuery(sqlServerSnapshotStatement(QString()), snapshotQuery, errorText)) {
                qCritical().noquote() << setupFailed + database.lastError().text();
                return false;
            }
        }
    }

    driver = database.driver();
    if (!connect(&keepAliveTimer, &QTimer::timeout, this, &DatabaseConn::slot_sendKeepAlive)) {
        qCritical().noquote() << "DatabaseConn::openDatabase() - Unable to connect slots.";
        return false;
    }
    // The timer fires only while this thread runs an event loop.
    keepAliveTimer.start(keepAliveIntervalMs);
    // Set after the last step that can fail, so a half-finished open is not taken for a finished
    // one by the check at the top.
    isOpen = true;
    return true;
}

void DatabaseConn::closeDatabase()
{
    if (database.isValid() && database.isOpen())
        database.close();
    // Drops this object's reference before the name is removed; Qt expects no handle or query to
    // use a connection at that moment.
    database = QSqlDatabase();
    if (!connectionName.isEmpty())
        QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
    isOpen = false;
    isFirebird = false;
    // openDatabase sets this flag but never clears it. Left set, it would make a later open of
    // another engine run the SQL Server setup.
    isMsSql = false;
    isAccess = false;
    keepAliveTimer.stop();
    // The next open connects the timer again.
    QObject::disconnect(&keepAliveTimer, &QTimer::timeout, this, &DatabaseConn::slot_sendKeepAlive);
}

// Ending the transaction can close the connection and fail to reopen it, so isOpen is taken from
// the real state afterwards. False means that the transaction may still be open or the connection
// is gone.
bool DatabaseConn::rollbackAfterFailedCommit()
{
    const bool ok = endRefusedTransaction(database);
    isOpen = database.isOpen();
    return ok;
}

// Returns 0 when the version matches, 1 for a database without tables, 253 for another version,
// 254 when there are tables but no dbVersion among them, and 255 when a query failed.
int DatabaseConn::checkDB(const DBConnectionArgs &)
{
    // Counting by query tells a failure (255) from an empty database (1); the table list used
    // further down is simply empty in both cases.
    if (isMsSql) {
        QSqlQuery countQuery(database);
        QString errorText;
        const bool ok = executeSelectQuery(
            QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE'"),
            countQuery, errorText);
        if (!ok || !countQuery.next()) {
            qCritical().noquote() << "DatabaseConn::checkDB() - Query failed. - DB Error: " + errorText;
            return 255;
        }
        if (countQuery.value(0).toInt() == 0) {
            qInfo().noquote() << "DatabaseConn::checkDB() - Database is empty.";
            return 1;
        }
    }

    QStringList tableList;
    if (database.driverName() == QLatin1String("QMYSQL")) {
        // Qt's table list for MySQL pastes the database name into its statement, so a name
        // with a quote reads a populated database as empty and a crafted name runs statements
        // of its own. The server names its current database itself here.
        QSqlQuery tablesQuery(database);
        // addBindValue returns nothing, so the comma operator puts it between prepare and exec:
        // the value is bound only after a successful prepare, and the result of exec decides.
        const bool ok = tablesQuery.prepare(QStringLiteral(
                            "SELECT table_name FROM information_schema.tables "
                            "WHERE table_schema = DATABASE() AND table_type = ?"))
                        && (tablesQuery.addBindValue(QStringLiteral("BASE TABLE")), tablesQuery.exec());
        if (!ok) {
            qCritical().noquote() << "DatabaseConn::checkDB() - Query failed. - DB Error: "
                                         + tablesQuery.lastError().text();
            return 255;
        }
        while (tablesQuery.next())
            tableList.append(tablesQuery.value(0).toString());
    } else {
        tableList = database.tables(QSql::Tables);
    }
    if (tableList.isEmpty()) {
        qInfo().noquote() << "DatabaseConn::checkDB() - Database is empty.";
        return 1;
    }
    // Firebird stores unquoted names in upper case and lists the table as DBVERSION, hence the
    // comparison without regard to case.
    if (tableList.contains(QStringLiteral("dbVersion"), Qt::CaseInsensitive))
        return isCurrentDBVersion() ? 0 : 253;

    qCritical().noquote() << "DatabaseConn::checkDB() - Not an Quorvex database.";
    return 254;
}

// Compares the texts for equality, not for order: with 1.2 expected, 1.3 and 1.20 both count as
// not current. An unreadable or empty dbVersion is treated as version 0.0.
bool DatabaseConn::isCurrentDBVersion()
{
    QString version = QStringLiteral("0.0");
    QSqlQuery query(database);
    QString errorText;
    if (executeSelectQuery(QStringLiteral("SELECT version FROM dbVersion"), query, errorText)
        && query.next())
        version = query.value(0).toString();
    if (version == currentDBVersion())
        return true;
    qInfo().noquote() << "DatabaseConn::isCurrentDBVersion() - Database version is " + version
                             + ", expected version is " + currentDBVersion() + QLatin1Char('.');
    return false;
}

void DatabaseConn::slot_sendKeepAlive()
{
    // Only the traffic matters: the rows and any error are dropped, and isOpen stays as it is.
    QSqlQuery query(database);
    QString errorText;
    executeSelectQuery(QStringLiteral("SELECT * FROM dbVersion"), query, errorText);
    qWarning().noquote()
        << "DatabaseConn::slot_sendKeepAlive() - sending keepalive to database server. Connection name: "
               + connectionName;
}

// Uses the client library directly because Qt's driver opens databases but does not create them.
// It relies on isFirebird, which openDatabase has set by then, and refuses an existing file, so no
// database is overwritten.
bool DatabaseConn::createFirebirdDatabaseFile(QString path, QString user, QString password)
{
    if (!isFirebird || QFileInfo::exists(path))
        return false;
    if (user.isEmpty() && password.isEmpty()) {
        user = QStringLiteral("SYSDBA");
        password = firebirdAdminPassword();
    }
    // An index key may fill a quarter of a page. Recording paths of up to 1000 characters take
    // up to 3000 bytes in UNICODE_FSS, and the table layout keeps them under a unique index,
    // which the default page of 8192 bytes cannot hold.
    const QByteArray statement =
        (QLatin1String("CREATE DATABASE ") + sqlStringLiteral(path) + QLatin1String(" USER ")
         + sqlStringLiteral(user) + QLatin1String(" PASSWORD ") + sqlStringLiteral(password)
         + QLatin1String(" PAGE_SIZE 16384 DEFAULT CHARACTER SET UNICODE_FSS"))
            .toUtf8();

    ISC_STATUS_ARRAY status = {};
    isc_db_handle databaseHandle = 0;
    isc_tr_handle transactionHandle = 0;
    // Both handles start at 0 because the statement itself creates the attachment and fills them
    // in. Length 0 means that the text ends at its null byte, and 3 is the SQL dialect. A non-zero
    // result is a failure.
    if (isc_dsql_execute_immediate(status, &databaseHandle, &transactionHandle, 0,
                                   statement.constData(), 3, nullptr)) {
        // The status names the failure, never the statement, so it holds no password.
        QString reason;
        char buffer[512];
        const ISC_STATUS *vector = status;
        // Each call turns one entry of the status into text and moves the pointer on; 0 marks the
        // end. Several entries are joined with " - ".
        while (fb_interpret(buffer, sizeof buffer, &vector) > 0) {
            if (!reason.isEmpty())
                reason += QLatin1String(" - ");
            reason += QString::fromLocal8Bit(buffer);
        }
        qCritical().noquote() << "DatabaseConn::createFirebirdDatabaseFile() - " + reason;
        return false;
    }
    // The transaction has to end before the attachment can be detached, and the attachment is
    // released so that the driver can open the new file by itself.
    if (transactionHandle)
        isc_commit_transaction(status, &transactionHandle);
    if (databaseHandle)
        isc_detach_database(status, &databaseHandle);
    return true;
}

QString DatabaseConn::getLatestSqlServerOdbcDriver()
{
    OdbcEnvironment environment;
    if (!environment.isValid())
        return QString();

    // Accepts version 17 and later: 17 to 19, 20 to 99, and three or more digits. "ODBC Driver 13
    // for SQL Server" and drivers with other names are skipped.
    static const QRegularExpression pattern(
        QStringLiteral("^ODBC Driver (1[7-9]|[2-9]\\d|[1-9]\\d{2,}) for SQL Server$"));
    QStringList found;
    SQLWCHAR description[1024];
    SQLWCHAR attributes[1024];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        // The buffer sizes count characters, not bytes. The first call asks for the first entry
        // and later ones for the next; the end of the list and an error both stop the loop,
        // keeping what was found.
        const SQLRETURN rc = SQLDriversW(environment.handle(), direction, description, 1024,
                                         &descriptionLength, attributes, 1024, &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        direction = SQL_FETCH_NEXT;
        const QString name = sqlWCharText(description, descriptionLength, 1024);
        if (pattern.match(name).hasMatch())
            found.append(name);
    }
    if (found.isEmpty())
        return QString();
    // Sorted by number, so 100 follows 18, which a comparison as text would reverse. The lambda
    // takes copies because the comparison function wants modifiable references.
    std::sort(found.begin(), found.end(), [](QString a, QString b) {
        return compareOdbcDriverVersions(a, b);
    });
    return found.last();
}

bool DatabaseConn::compareOdbcDriverVersions(QString &a, QString &b)
{
    // The version is the third word: "ODBC Driver 18 for SQL Server" gives 18. A shorter text or a
    // word that is no number gives 0 and sorts first.
    const auto versionOf = [](const QString &text) {
        const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        return parts.size() > 2 ? parts.at(2).toInt() : 0;
    };
    return versionOf(a) < versionOf(b);
}

// Looks for an exact match, case included, among the configured data sources. A failure to list
// them also gives false, and openDatabase then treats the host as a server name.
bool DatabaseConn::isOdbcDataSource(QString name)
{
    OdbcEnvironment environment;
    if (!environment.isValid())
        return false;
    const QByteArray wanted = name.toUtf8();
    SQLWCHAR sourceName[1024];
    SQLWCHAR description[1024];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(environment.handle(), direction, sourceName, 1024,
                                             &nameLength, description, 1024, &descriptionLength);
        if (!SQL_SUCCEEDED(rc))
            return false;
        direction = SQL_FETCH_NEXT;
        if (sqlWCharText(sourceName, nameLength, 1024).toUtf8() == wanted)
            return true;
    }
}

// The class is declared in header/, which automoc does not scan on its own.
#include "moc_DatabaseConn.cpp"
