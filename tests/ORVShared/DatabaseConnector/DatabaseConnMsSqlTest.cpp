// The connector's SQL Server side over unixODBC: driver and data-source discovery from what
// the driver manager reports, the connection text, the login rules and the database setup
// statements (seen in unixODBC's own trace). The engine behind the driver entries is SQLite, and
// the MariaDB test server behind its ODBC driver where a second session takes part.
#include "DatabaseConn.h"
#include "DatabaseConnInternal.h"
#include "DatabaseTestSupport.h"
#include "MsSqlDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <thread>

using namespace DatabaseTestSupport;

namespace {

// The fixture registers this name and the connection-text tests expect it verbatim, so a change
// here has to be followed by the literal "ODBC Driver 18 for SQL Server" in those expected texts.
const QString driver18 = QStringLiteral("ODBC Driver 18 for SQL Server");

// Only a path is put together here. The file itself comes into being when SQLite first opens it,
// and the folder is requested anew on each call so that one test's tables do not meet another's.
QString sqliteFile()
{
    return QuorvexTest::newScratchDir(QStringLiteral("mssql")) + QStringLiteral("/eeg.db");
}

}  // namespace

// The version has to be compared as a number: as text, both "18" and "9" sort after "100". The
// expected winner is the third of eight entries, so picking the first or the last one registered
// would not pass either.
TEST(SqlServerOdbc, NewestDriverOfVersion17OrLaterIsChosen)
{
    // The entries differ only in name and share one SQLite library, because the choice is made
    // from the names the driver manager reports and no connection is opened here.
    OdbcConfiguration odbc;
    for (const char *name : {"ODBC Driver 13 for SQL Server", "ODBC Driver 18 for SQL Server",
                             "ODBC Driver 100 for SQL Server", "ODBC Driver 17 for SQL Server",
                             "ODBC Driver 9 for SQL Server", "ODBC Driver 19 for SQL Server Preview",
                             "SQL Server", "ODBC Driver 017 for SQL Server"})
        odbc.addDriver(QString::fromLatin1(name), sqliteOdbcLibrary());
    EXPECT_EQ(DatabaseConn::getLatestSqlServerOdbcDriver(), QStringLiteral("ODBC Driver 100 for SQL Server"));
}

TEST(SqlServerOdbc, OnlyOldDriversMeansNoDriver)
{
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("ODBC Driver 13 for SQL Server"), sqliteOdbcLibrary());
    // Version 13 lies below the lower limit of 17, and "no driver" is reported as an empty string.
    EXPECT_EQ(DatabaseConn::getLatestSqlServerOdbcDriver(), QString());

    LogCapture log;
    DatabaseConn conn;
    // No data source called "sql01" is registered, so the open depends on a driver entry and ends
    // with the logged error. The connection is still marked as SQL Server afterwards, although
    // nothing was opened.
    EXPECT_FALSE(conn.openDatabase(DBConnectionArgs(QStringLiteral("sql01"), QStringLiteral("eeg"), QString(),
                                                    QString(), QString(), false),
                                   QStringLiteral("old-driver"), false));
    EXPECT_TRUE(conn.isMsSql);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("DatabaseConn::openDatabase() - ODBC data source or "
                                                           "ODBC Driver for SQL Server not found!")));
}

// The comparison is a strict "less than": equal names give false in the fourth case, as a sort
// needs. Where the version cannot be read as a number, the name ranks below version 1 but not
// below version 0.
TEST(SqlServerOdbc, DriverVersionOrdering)
{
    // The version is expected in the third space-separated part. In "ODBC  Driver 18 ..." the
    // double space yields an empty second part, so the third one is "Driver" instead of 18 and the
    // name ranks below version 2. "ODBC Driver" has no third part at all and ranks below version
    // 1.
    const struct
    {
        const char *a;
        const char *b;
        bool less;
    } cases[] = {
        {"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server", true},
        {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", false},
        {"ODBC Driver 18 for SQL Server", "ODBC Driver 100 for SQL Server", true},  // not text order
        {"ODBC Driver 18 for SQL Server", "ODBC Driver 18 for SQL Server", false},
        {"ODBC  Driver 18 for SQL Server", "ODBC Driver 2 for SQL Server", true},   // empty part kept
        {"ODBC Driver", "ODBC Driver 1 for SQL Server", true},
        {"ODBC Driver x for SQL Server", "ODBC Driver 0 for SQL Server", false},
    };
    for (const auto &c : cases) {
        QString a = QString::fromLatin1(c.a);
        QString b = QString::fromLatin1(c.b);
        EXPECT_EQ(DatabaseConn::compareOdbcDriverVersions(a, b), c.less) << c.a << " < " << c.b;
    }
}

// User and machine sources are both found. The refused names cover a difference in case only, a
// mere prefix of both registered names, and the empty name, which must not count as a match.
TEST(SqlServerOdbc, DataSourcesOfUserAndMachineByExactName)
{
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("SQLite3 Test"), sqliteOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Machine"), QStringLiteral("Driver=SQLite3 Test"));
    odbc.addUserDataSource(QStringLiteral("EEG-User"), QStringLiteral("Driver=SQLite3 Test"));
    EXPECT_TRUE(DatabaseConn::isOdbcDataSource(QStringLiteral("EEG Machine")));
    EXPECT_TRUE(DatabaseConn::isOdbcDataSource(QStringLiteral("EEG-User")));
    EXPECT_FALSE(DatabaseConn::isOdbcDataSource(QStringLiteral("eeg machine")));
    EXPECT_FALSE(DatabaseConn::isOdbcDataSource(QStringLiteral("EEG")));
    EXPECT_FALSE(DatabaseConn::isOdbcDataSource(QString()));
}

TEST(SqlServerOdbc, StatementAndConnectionTexts)
{
    EXPECT_EQ(sqlServerUseStatement(QStringLiteral("eeg")), QStringLiteral("USE [eeg]"));
    // Only the closing bracket ends a delimited identifier, so it alone is doubled; the opening
    // one stays as it is. "a]b[c" thus becomes "[a]]b[c]".
    EXPECT_EQ(sqlServerUseStatement(QStringLiteral("a]b[c")), QStringLiteral("USE [a]]b[c]"));
    EXPECT_EQ(sqlServerUseStatement(QStringLiteral("x]; DROP DATABASE y; --")),
              QStringLiteral("USE [x]]; DROP DATABASE y; --]"));
    // The three brackets in the result are the doubled one from the name "eeg]" and the one that
    // closes the identifier.
    EXPECT_EQ(sqlServerSnapshotStatement(QStringLiteral("eeg]")),
              QStringLiteral("ALTER DATABASE [eeg]]] SET READ_COMMITTED_SNAPSHOT ON"));
    // An empty name cannot be delimited, so the statement addresses the database the connection is
    // in with the keyword CURRENT.
    EXPECT_EQ(sqlServerSnapshotStatement(QString()),
              QStringLiteral("ALTER DATABASE CURRENT SET READ_COMMITTED_SNAPSHOT ON"));
    // Backslash and comma need no quoting, so a server with an instance and a port stays bare. The
    // last argument is appended unchanged and brings its own leading semicolon, which ends the
    // Database value.
    EXPECT_EQ(sqlServerConnectionText(driver18, QStringLiteral("sql01\\EEG,1433"), QStringLiteral("eeg"), QStringLiteral(";T;")),
              QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=sql01\\EEG,1433;Database=eeg;T;"));
    // A value cannot add attributes of its own.
    EXPECT_EQ(sqlServerConnectionText(driver18, QStringLiteral("h;Encrypt=no"), QStringLiteral("d}b"), QStringLiteral(";")),
              QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server={h;Encrypt=no};Database={d}}b};"));
}

namespace {

// Gives each test a driver manager that knows two usable SQL Server drivers, both backed by
// SQLite, and a database path of its own. Version 18 is the one the connector should pick, which
// is why the expected connection texts name it. GoogleTest builds a new fixture object for every
// test, so log, configuration and path are not carried over.
class SqlServerConn : public ::testing::Test
{
protected:
    // Runs before the test body, so the driver entries are in place before any connection asks for
    // them.
    void SetUp() override
    {
        odbc.addDriver(driver18, sqliteOdbcLibrary());
        odbc.addDriver(QStringLiteral("ODBC Driver 17 for SQL Server"), sqliteOdbcLibrary());
        file = sqliteFile();
    }

    // Declared first, so it is constructed before the ODBC configuration and destroyed after it.
    // Connections local to a test body are gone before either of them.
    LogCapture log;
    OdbcConfiguration odbc;
    QString file;
};

}  // namespace

TEST_F(SqlServerConn, ConnectionTextWithoutUserAsksForWindowsAuthentication)
{
    // The SQLite engine takes the database name as its file.
    DatabaseConn conn;
    // The empty user name is what leads to Trusted_Connection=yes at the end of the text. The
    // final false becomes TrustServerCertificate=no;
    // UserLoginNeverFallsBackToWindowsAuthentication passes true and expects yes.
    const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    // With true as the last argument a writable open succeeds on this engine. With false it fails
    // on the snapshot switch, as DatabaseSetupStatementsAsSent shows, so tests that need a working
    // writable connection to SQLite pass true.
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("windows-auth"), true)) << qPrintable(log.all());
    EXPECT_TRUE(conn.isMsSql);
    EXPECT_FALSE(conn.isFirebird);
    EXPECT_EQ(conn.database.driverName(), QStringLiteral("MSSQL"));
    EXPECT_EQ(conn.database.databaseName(),
              QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=localhost;Database=") + file
                  + QStringLiteral(";MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=no;Trusted_Connection=yes;"));
    EXPECT_EQ(conn.databaseLocation, QStringLiteral("localhost"));

    // The connection is real: statements reach the engine through the driver.
    QSqlQuery q(conn.database);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE montage (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)")));
    // Starts at a value the call would not produce, so the 0 expected below shows that the call
    // wrote to it.
    int id = -5;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("montage"), true, QStringLiteral("id"), {QStringLiteral("name")},
                                        {QStringLiteral("Banana")}, id, error))
        << qPrintable(error);
    // The ODBC driver names no last-insert id for this engine.
    EXPECT_EQ(id, 0);
    QSqlQueryModel model;
    // The key is bound as the literal 1, the first number AUTOINCREMENT gives in a new table,
    // because the insert could not report the id.
    ASSERT_TRUE(conn.executePreparedSelectQueryModel(QStringLiteral("SELECT name FROM montage WHERE id = ?"), {1},
                                                     model, error));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.record(0).value(0).toString(), QStringLiteral("Banana"));
}

TEST_F(SqlServerConn, PreparedInsertThroughOdbc)
{
    DatabaseConn conn;
    const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("odbc-prepared"), true)) << qPrintable(log.all());
    QSqlQuery q(conn.database);
    // The id column is left out of the insert and filled by the engine in insertion order, which
    // lets the read below walk the rows in the order they were sent.
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE samples (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT, "
                                      "amplitude REAL, channel INTEGER)")));
    DatabaseConn::PreparedInsert insert;
    QString error;
    // False with an empty id column means that no generated key is asked for; each insert then
    // reports -1, unlike the 0 of a key that was asked for but not delivered.
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("samples"), false, QString(),
                                        {QStringLiteral("label"), QStringLiteral("amplitude"), QStringLiteral("channel")},
                                        error))
        << qPrintable(error);
    int id = 0;
    for (int i = 0; i < 50; ++i) {
        // The statement is prepared once and run with new values for each row. Row 49, for
        // example, carries "F49", 12.25 and channel 1 (49 % 8).
        ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {QStringLiteral("F%1").arg(i), i * 0.25, i % 8}, id, error))
            << qPrintable(error);
        EXPECT_EQ(id, -1);
    }
    ASSERT_TRUE(conn.commitInsertBatch(insert, error)) << qPrintable(error);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT label, amplitude, channel FROM samples ORDER BY id")));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("F%1").arg(i));
        // Exact comparison works because multiples of 0.25 in this range have an exact binary
        // form, so storing them as REAL loses nothing.
        EXPECT_EQ(q.value(1).toDouble(), i * 0.25);
        EXPECT_EQ(q.value(2).toInt(), i % 8);
    }
    // There must be no 51st row, which would mean that some insert had been run twice.
    EXPECT_FALSE(q.next());
    q = QSqlQuery();
}

TEST_F(SqlServerConn, UserLoginNeverFallsBackToWindowsAuthentication)
{
    // A database in a folder that does not exist: the engine refuses the login.
    DatabaseConn conn;
    // SQLite creates a missing file but not a missing folder, so the added ".missing/" makes the
    // login fail after the driver was found and the connection text was built.
    const DBConnectionArgs args(QStringLiteral("sql01.example"), file + QStringLiteral(".missing/x.db"), QString(),
                                QStringLiteral("eegapp"), QStringLiteral("pw-xyz"), true);
    EXPECT_FALSE(conn.openDatabase(args, QStringLiteral("user-login"), false));
    // The text stays that of the user login after the failure. It has no Trusted_Connection, and
    // neither the user name nor the password is in it; the user name is kept on the connection
    // itself, as checked next.
    EXPECT_EQ(conn.database.databaseName(),
              QStringLiteral("Driver={ODBC Driver 18 for SQL Server};Server=sql01.example;Database=") + file
                  + QStringLiteral(".missing/x.db;MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=yes;"));
    EXPECT_EQ(conn.database.userName(), QStringLiteral("eegapp"));
    // Every failed attempt to open logs this message, so a count of one proves that no second
    // attempt followed with other credentials.
    int opens = 0;
    for (const auto &e : log.entries())
        opens += e.text.startsWith(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! Last db error: "));
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(log.anyContains(QStringLiteral("windows authentication")));
    EXPECT_FALSE(log.anyContains(QStringLiteral("pw-xyz")));
}

TEST_F(SqlServerConn, DataSourceNameIsUsedWithoutDriverLookup)
{
    OdbcConfiguration sourcesOnly;  // a configuration without any SQL Server driver entry
    sourcesOnly.addDriver(QStringLiteral("SQLite3 Test"), sqliteOdbcLibrary());
    // The database file is named inside the data source, which is why the connection arguments
    // below can leave the database name empty.
    sourcesOnly.addSystemDataSource(QStringLiteral("EEG Archive"),
                                    QStringLiteral("Driver=SQLite3 Test\nDatabase=") + file);
    DatabaseConn conn;
    // The data source goes in the server argument. Its name then stands alone at the head of the
    // connection text, replacing the Driver, Server and Database parts, and the options follow as
    // usual. As a user is given, no Trusted_Connection is added.
    const DBConnectionArgs args(QStringLiteral("EEG Archive"), QString(), QString(), QStringLiteral("eegapp"),
                                QString(), false);
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("dsn"), true)) << qPrintable(log.all());
    EXPECT_EQ(conn.database.databaseName(),
              QStringLiteral("EEG Archive;MARS_Connection=yes;Encrypt=yes;TrustServerCertificate=no;"));
    // A driver lookup would have logged "not found" here, as it does in
    // OnlyOldDriversMeansNoDriver.
    EXPECT_FALSE(log.anyContains(QStringLiteral("not found")));
}

TEST_F(SqlServerConn, DatabaseSetupStatementsAsSent)
{
    // Tracing has to be on before the first open, since the setup statements are sent during the
    // open and can be seen nowhere else.
    odbc.enableTrace();
    {
        // Read-only with no database name: nothing to select, no snapshot switch.
        DatabaseConn reader(true);
        ASSERT_TRUE(reader.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), QString(), QString(), QString(),
                                                         QString(), false),
                                        QStringLiteral("reader"), false))
            << qPrintable(log.all());
        // These two negative checks come before the writable connection is opened, because that
        // one sends the very statement that must be absent here.
        EXPECT_FALSE(odbc.trace().contains(QStringLiteral("READ_COMMITTED_SNAPSHOT")));
        EXPECT_FALSE(odbc.trace().contains(QStringLiteral("USE ")));
    }
    {
        // Writable with no database name: the current database's snapshot switch, which this
        // engine does not know, so the open fails with the connection's error.
        DatabaseConn writer;
        EXPECT_FALSE(writer.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), QString(), QString(), QString(),
                                                          QString(), false),
                                         QStringLiteral("writer"), false));
        EXPECT_TRUE(odbc.trace().contains(QStringLiteral("ALTER DATABASE CURRENT SET READ_COMMITTED_SNAPSHOT ON")));
        EXPECT_TRUE(log.anyContains(QStringLiteral("DatabaseConn::openDatabase() - Unable to connect to the selected "
                                                   "database! Does the database exist? Last db error: ")));
    }
    {
        // A database name with a closing bracket is selected as one delimited identifier.
        DatabaseConn named(true);
        // The connection is read-only, so the USE statement is what matters. Its trace entry shows
        // the name's bracket doubled and the rest of the name still inside the delimiters. SQLite
        // has no USE statement, hence the failed open.
        const QString name = QStringLiteral("eeg]; DROP TABLE x; --");
        EXPECT_FALSE(named.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), name, QString(), QString(),
                                                         QString(), false),
                                        QStringLiteral("named"), false));
        EXPECT_TRUE(odbc.trace().contains(QStringLiteral("USE [eeg]]; DROP TABLE x; --]")));
    }
}

TEST_F(SqlServerConn, CheckDbNeedsTheServersTableCount)
{
    DatabaseConn conn;
    const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("check"), true));
    // This engine has no INFORMATION_SCHEMA.
    EXPECT_EQ(conn.checkDB(args), 255);
    EXPECT_TRUE(log.anyContains(QStringLiteral("DatabaseConn::checkDB() - Query failed. - DB Error: ")));
}

TEST_F(SqlServerConn, NoUsableOdbcPluginEndsWithValidityMessage)
{
    // This replaces the list of plugin folders instead of adding to it, so the folders known
    // before are no longer searched and Qt finds no ODBC plugin in the empty one.
    QCoreApplication::setLibraryPaths({QuorvexTest::newScratchDir(QStringLiteral("no-plugins"))});
    DatabaseConn conn;
    EXPECT_FALSE(conn.openDatabase(DBConnectionArgs(QStringLiteral("localhost"), file, QString(), QString(), QString(),
                                                    false),
                                   QStringLiteral("no-plugin"), true));
    EXPECT_TRUE(log.anyContains(QStringLiteral("DatabaseConn::openDatabase() - Database validity check failed! (")));
}

TEST_F(SqlServerConn, SeveralInsertStatementsShareOneBatchTransaction)
{
    DatabaseConn conn;
    const DBConnectionArgs args(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("odbc-batch"), true)) << qPrintable(log.all());
    QSqlQuery q(conn.database);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE patients (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, age "
                                      "INTEGER)")));
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE visits (patient INTEGER, note TEXT)")));
    // Releases the last statement on the connection before the batch check starts its own
    // transactions there.
    q = QSqlQuery();
    // The callback counts rows through a second connection, which sees only what has been
    // committed. That lets the check tell rows still pending in the batch from stored ones. A
    // failed open or query gives -1, which cannot be mistaken for an empty table.
    checkTwoTableBatch(
        conn,
        [&](const QString &table) {
            DatabaseConn other;
            if (!other.openDatabase(args, QStringLiteral("odbc-count"), true))
                return -1;
            int n = -1;
            {
                // The inner block destroys the query before closeDatabase(), as Qt wants no query
                // left on a connection that is being closed.
                QSqlQuery count(other.database);
                if (count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && count.next())
                    n = count.value(0).toInt();
            }
            other.closeDatabase();
            return n;
        },
        true);
}

// A statement that the server undid together with the whole transaction of the caller's (a
// deadlock's victim) is not tried again: the repeat would run in a transaction of its own, which
// the caller's commit then stores without the statements before it. The server here is the
// MariaDB test server behind its ODBC driver, named by a data source as an installation may.
TEST(SqlServerConnTransaction, AStatementWhoseTransactionWasUndoneIsNotRepeatedOutsideIt)
{
    QUORVEX_REQUIRE_MYSQL(server);
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    // InnoDB is named explicitly because the test needs row locks, deadlock detection and
    // rollback, which not every engine of the server has.
    ASSERT_TRUE(scratch.exec(QStringLiteral(
        "CREATE TABLE patients (id INT PRIMARY KEY, name VARCHAR(40), age INT) ENGINE=InnoDB")));
    ASSERT_TRUE(scratch.exec(QStringLiteral("INSERT INTO patients VALUES (1, 'Ann', 0), (2, 'Bob', 0)")));
    ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TABLE heavy (x INT) ENGINE=InnoDB")));
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Server"), QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                                               .arg(server.host, server.port, scratch.name));
    LogCapture log;
    DatabaseConn conn;
    const DBConnectionArgs args(QStringLiteral("EEG Server"), QString(), QString(), server.user, server.password, false);
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("odbc-deadlock"), true)) << qPrintable(log.all());

    // The other transaction has written more rows, so the server undoes the caller's.
    DeadlockPartner other(server, scratch.name, QStringLiteral("UPDATE patients SET age = 1 WHERE id = 2"),
                          QStringLiteral("UPDATE patients SET age = 1 WHERE id = 1"));  // waits for the caller's row 1
    QString error;
    ASSERT_TRUE(conn.database.transaction()) << qPrintable(conn.database.lastError().text());
    // Takes the lock on row 1, and must do so before goOn(), or the partner would get that row
    // without waiting.
    EXPECT_TRUE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")}, {QStringLiteral("Anna")},
                                        QStringLiteral("WHERE id = ?"), error, {1}))
        << qPrintable(error);
    other.goOn();  // the other transaction now waits for row 1
    // Closes the circle: the caller holds row 1 and wants row 2, while the partner holds row 2 and
    // wants row 1. A repeat after the partner's commit would succeed in a new transaction, and the
    // caller's commit would leave "Ann,Bobby", with the first update lost.
    const bool second = conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")},
                                                {QStringLiteral("Bobby")}, QStringLiteral("WHERE id = ?"), error, {2});
    EXPECT_FALSE(second);
    EXPECT_FALSE(error.isEmpty());
    // The caller ends its transaction as it would after each outcome.
    if (second)
        conn.database.commit();
    else
        conn.database.rollback();
    other.join();
    // Both names are back to their first values. The partner changes only the age column, so its
    // own commit cannot affect this result.
    EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT GROUP_CONCAT(name ORDER BY id) FROM patients")).toString(),
              QStringLiteral("Ann,Bob"));
    conn.closeDatabase();
}

// SQL Server numbers its errors its own way: 1205 names a deadlock's victim, whose whole
// transaction the server has undone, so a statement failing with it is not tried again inside
// the caller's transaction; 1222 names a lock wait that ran out, which undoes only its statement,
// so that one is. The test server behind the ODBC driver fails the first update of row 2 with
// the number of each case, through a trigger of the session.
TEST(SqlServerConnTransaction, AFailedStatementIsTriedAgainInsideATransactionOnlyAfterALockWait)
{
    QUORVEX_REQUIRE_MYSQL(server);
    // Both cases use the same SQLSTATE, 40001, in the trigger, so only the error number can tell
    // the connector whether to try again.
    const struct
    {
        const char *number;
        bool triedAgain;
    } cases[] = {{"1205", false}, {"1222", true}};
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Server"), QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                                               .arg(server.host, server.port, scratch.name));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        // Dropping the table drops its trigger too, so each case can create failOnce again with
        // its own number.
        ASSERT_TRUE(scratch.exec(QStringLiteral("DROP TABLE IF EXISTS patients")));
        ASSERT_TRUE(scratch.exec(QStringLiteral(
            "CREATE TABLE patients (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB")));
        ASSERT_TRUE(scratch.exec(QStringLiteral("INSERT INTO patients VALUES (1, 'Ann'), (2, 'Bob')")));
        QString error;
        // The variable @failed belongs to the session and is not reset by a rollback, so the
        // trigger refuses row 2 once and lets a repeat through. Each case opens a new connection,
        // where @failed is NULL again. The update of row 1 passes untouched, which gives the
        // transaction something to lose.
        ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TRIGGER failOnce BEFORE UPDATE ON patients FOR EACH ROW "
                                                "BEGIN IF NEW.id = 2 AND @failed IS NULL THEN SET @failed = 1; "
                                                "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %1, "
                                                "MESSAGE_TEXT = 'refused once'; END IF; END")
                                     .arg(QLatin1String(c.number)),
                                 &error))
            << qPrintable(error);
        LogCapture log;
        DatabaseConn conn;
        const DBConnectionArgs args(QStringLiteral("EEG Server"), QString(), QString(), server.user, server.password,
                                    false);
        ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("odbc-numbers"), true)) << qPrintable(log.all());
        ASSERT_TRUE(conn.database.transaction()) << qPrintable(conn.database.lastError().text());
        EXPECT_TRUE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")},
                                            {QStringLiteral("Anna")}, QStringLiteral("WHERE id = ?"), error, {1}))
            << qPrintable(error);
        const bool second = conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")},
                                                    {QStringLiteral("Bobby")}, QStringLiteral("WHERE id = ?"), error,
                                                    {2});
        EXPECT_EQ(second, c.triedAgain) << qPrintable(error);
        // After a successful repeat the error text must be empty, although the first attempt did
        // fail.
        EXPECT_EQ(error.isEmpty(), c.triedAgain) << qPrintable(error);
        if (second)
            conn.database.commit();
        else
            conn.database.rollback();
        // SIGNAL fails only its statement, so for 1205 it is the caller's rollback that removes
        // "Anna" and leaves "Ann,Bob". For 1222 the repeat stores "Bobby" in the same transaction
        // and the commit keeps both names.
        EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT GROUP_CONCAT(name ORDER BY id) FROM patients")).toString(),
                  QLatin1String(c.triedAgain ? "Anna,Bobby" : "Ann,Bob"));
        conn.closeDatabase();
    }
}

// The same numbers within an insert batch, of one statement and of several: a row refused as a
// deadlock's victim took the batch's transaction and its earlier rows with it, so the row is not
// tried again in a transaction of its own and the batch does not commit; after a lock wait that
// ran out the row is tried again and the batch goes on.
TEST(SqlServerConnTransaction, AnInsertBatchWhoseTransactionWasUndoneStoresNothingAndSaysSo)
{
    QUORVEX_REQUIRE_MYSQL(server);
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Server"), QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                                               .arg(server.host, server.port, scratch.name));
    // Each number is run through both kinds of batch, as they have separate entry points that must
    // treat a refused row alike.
    const struct
    {
        const char *number;
        bool severalStatements;
        bool stored;
    } cases[] = {{"1205", false, false}, {"1205", true, false}, {"1222", false, true}, {"1222", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, several statements %2").arg(QLatin1String(c.number)).arg(c.severalStatements).toStdString());
        ASSERT_TRUE(scratch.exec(QStringLiteral("DROP TABLE IF EXISTS visits")));
        ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TABLE visits (note VARCHAR(40)) ENGINE=InnoDB")));
        QString error;
        // Row "a" passes first and is pending in the batch when "b" is refused, so the test can
        // see whether earlier rows are kept or dropped along with it.
        ASSERT_TRUE(scratch.exec(QStringLiteral("CREATE TRIGGER failOnce BEFORE INSERT ON visits FOR EACH ROW "
                                                "BEGIN IF NEW.note = 'b' AND @failed IS NULL THEN SET @failed = 1; "
                                                "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %1, "
                                                "MESSAGE_TEXT = 'refused once'; END IF; END")
                                     .arg(QLatin1String(c.number)),
                                 &error))
            << qPrintable(error);
        LogCapture log;
        DatabaseConn conn;
        const DBConnectionArgs args(QStringLiteral("EEG Server"), QString(), QString(), server.user, server.password,
                                    false);
        ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("odbc-batch-numbers"), true)) << qPrintable(log.all());
        DatabaseConn::PreparedInsert single;
        DatabaseConn::InsertBatch several;
        // Used only with a batch of several statements, where it is the index addBatchInsert()
        // returns; the first statement added gets 0.
        int statement = -1;
        if (c.severalStatements) {
            ASSERT_TRUE(conn.beginInsertBatch(several, error)) << qPrintable(error);
            statement = conn.addBatchInsert(several, QStringLiteral("visits"), false, QString(), {QStringLiteral("note")},
                                            error);
            ASSERT_EQ(statement, 0) << qPrintable(error);
        } else {
            ASSERT_TRUE(conn.beginInsertBatch(single, QStringLiteral("visits"), false, QString(),
                                              {QStringLiteral("note")}, error))
                << qPrintable(error);
        }
        // Hides which kind of batch is in use, so the same three rows and checks serve both. The
        // id is a throwaway, as no generated key was asked for.
        const auto insert = [&](const QString &note) {
            int id = 0;
            return c.severalStatements ? conn.executeBatchInsert(several, statement, {note}, id, error)
                                       : conn.executePreparedInsertQuery(single, {note}, id, error);
        };
        EXPECT_TRUE(insert(QStringLiteral("a"))) << qPrintable(error);
        EXPECT_EQ(insert(QStringLiteral("b")), c.stored) << qPrintable(error);
        // A row after the refused one is still accepted, even when the batch is already lost. The
        // caller therefore learns the outcome of the whole batch from the commit and not from the
        // last insert.
        EXPECT_TRUE(insert(QStringLiteral("c"))) << qPrintable(error);
        const bool committed = c.severalStatements ? conn.commitInsertBatch(several, error)
                                                   : conn.commitInsertBatch(single, error);
        EXPECT_EQ(committed, c.stored) << qPrintable(error);
        if (!c.stored)
            EXPECT_EQ(error, QStringLiteral("The database ended the transaction; the rows were not stored."));
        // The count is read through the scratch database's own access. It is 3 when "b" was
        // repeated within the batch, and 0 otherwise: neither "a" before the refusal nor "c" after
        // it may remain.
        EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT COUNT(*) FROM visits")).toInt(), c.stored ? 3 : 0);
        conn.closeDatabase();
    }
}
