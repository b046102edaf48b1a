// The "MSSQL" driver over unixODBC with real ODBC drivers: the SQLite ODBC driver (an engine in
// a file) and, where the test server runs, the MariaDB ODBC driver (logins).
#include "DatabaseTestSupport.h"
#include "MsSqlDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>

using namespace DatabaseTestSupport;

namespace {

// Gives each test a new SQLite file with a five-row `samples` table, opened through the "MSSQL"
// driver. The tests work on `db`, and some open a second connection to the same file through
// `connectionText()` for comparison or with other driver options. The expected numbers below all
// come from the rows filled in here: ids 1 to 5, labels ch0 to ch4, values 0 to 6.0.
class MsSqlDriverOverSqlite : public ::testing::Test
{
protected:
    // The order matters: the ODBC driver has to be configured before a connection text can name
    // it, and the "MSSQL" type has to be registered before `addDatabase` looks it up. A failed
    // ASSERT here makes GoogleTest skip the test body, while `TearDown` still runs.
    void SetUp() override
    {
        odbc.addDriver(QStringLiteral("SQLite3 Test"), sqliteOdbcLibrary());
        file = QuorvexTest::newScratchDir(QStringLiteral("sqlite")) + QStringLiteral("/eeg.db");
        registerMsSqlDriver();
        db = QSqlDatabase::addDatabase(QStringLiteral("MSSQL"), QStringLiteral("mssql"));
        ASSERT_TRUE(db.isValid());
        db.setDatabaseName(connectionText());
        ASSERT_TRUE(db.open()) << qPrintable(db.lastError().text());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE samples (id INTEGER PRIMARY KEY, label TEXT, value REAL)")))
            << qPrintable(q.lastError().text());
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO samples (id, label, value) VALUES (?, ?, ?)")));
        // The label counts from 0 and the id from 1, so id 4 carries "ch3". Each `exec` lets the
        // next `addBindValue` start again at the first placeholder, so one prepared statement
        // serves all five rows.
        for (int i = 0; i < 5; ++i) {
            q.addBindValue(i + 1);
            q.addBindValue(QStringLiteral("ch%1").arg(i));
            q.addBindValue(i * 1.5);
            ASSERT_TRUE(q.exec()) << qPrintable(q.lastError().text());
        }
    }
    void TearDown() override
    {
        // Qt counts the handles to a connection, so the member must let go of it before
        // `removeDatabase`; otherwise Qt warns that the connection is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("mssql"));
    }
    QString connectionText() const
    {
        // The braces are ODBC's quoting for the driver name, which must match the name given to
        // `addDriver` in `SetUp`.
        return QStringLiteral("Driver={SQLite3 Test};Database=") + file;
    }

    // Members are destroyed in reverse order, so the configuration declared first outlasts the
    // `db` handle that depends on it.
    OdbcConfiguration odbc;
    QString file;
    QSqlDatabase db;
};

}  // namespace

TEST_F(MsSqlDriverOverSqlite, SelectResultIsCachedAndNavigableInEveryDirection)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id, label FROM samples ORDER BY id")));
    EXPECT_TRUE(q.isSelect());
    // The row count is known before any row has been visited. The plain ODBC driver does not offer
    // this, as the feature test below checks.
    EXPECT_EQ(q.size(), 5);
    // Before the first row the record names the columns.
    EXPECT_EQ(q.record().fieldName(0), QStringLiteral("id"));
    EXPECT_EQ(q.record().fieldName(1), QStringLiteral("label"));

    // Positions count from 0: `seek(3)` reaches the fourth row, which has id 4 and label "ch3".
    // The jumps that follow go back and forth on purpose, which a forward-only cursor could not
    // serve.
    ASSERT_TRUE(q.seek(3));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ch3"));
    ASSERT_TRUE(q.seek(1));
    EXPECT_EQ(q.value(0).toInt(), 2);
    ASSERT_TRUE(q.last());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ch4"));
    ASSERT_TRUE(q.previous());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ch3"));
    ASSERT_TRUE(q.first());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.record().value(1).toString(), QStringLiteral("ch0"));
    EXPECT_FALSE(q.isNull(1));

    // Stepping back from the first row positions before it.
    EXPECT_FALSE(q.previous());
    EXPECT_EQ(q.at(), int(QSql::BeforeFirstRow));
    // Five rows have the positions 0 to 4, so 5 is the first one outside. The failed seek still
    // moves the query past the end, where `value` gives an invalid QVariant instead of the last
    // row's data.
    EXPECT_FALSE(q.seek(5));
    EXPECT_EQ(q.at(), int(QSql::AfterLastRow));
    EXPECT_FALSE(q.value(0).isValid());

    int visited = 0;
    // A negative position returns false but puts the query before the first row, so the result is
    // ignored and the loop below starts at row 0.
    q.seek(-1);
    while (q.next())
        ++visited;
    EXPECT_EQ(visited, 5);
    EXPECT_EQ(q.at(), int(QSql::AfterLastRow));
}

TEST_F(MsSqlDriverOverSqlite, SizesOfEmptyFailedAndNonSelectStatements)
{
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT id FROM samples WHERE id > 100")));
    // An empty result has size 0, while -1 stands for a statement without rows to read or one that
    // failed. The column names remain available even with no row.
    EXPECT_EQ(q.size(), 0);
    EXPECT_FALSE(q.last());
    EXPECT_EQ(q.at(), int(QSql::AfterLastRow));
    EXPECT_EQ(q.record().fieldName(0), QStringLiteral("id"));

    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE samples SET value = 0 WHERE id <= 2")));
    EXPECT_FALSE(q.isSelect());
    // An UPDATE has no result set, so the size of the preceding SELECT must not show through; the
    // two changed rows (ids 1 and 2) are reported by `numRowsAffected` instead.
    EXPECT_EQ(q.size(), -1);
    EXPECT_EQ(q.numRowsAffected(), 2);

    // The same query object is used again after successes, so this also checks that a failure
    // leaves no earlier size behind.
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM nosuchtable")));
    EXPECT_EQ(q.size(), -1);
    EXPECT_TRUE(q.lastError().text().contains(QStringLiteral("nosuchtable"))) << qPrintable(q.lastError().text());

    // Prepared statements bind positionally and cache like direct ones.
    ASSERT_TRUE(q.prepare(QStringLiteral("SELECT label FROM samples WHERE id >= ? AND label <> ? ORDER BY id DESC")));
    // Ids 3, 4 and 5 pass the first condition and the second drops id 4 ("ch3"). In descending
    // order "ch4" and then "ch2" remain, so the last row is "ch2".
    q.addBindValue(3);
    q.addBindValue(QStringLiteral("ch3"));
    ASSERT_TRUE(q.exec()) << qPrintable(q.lastError().text());
    EXPECT_EQ(q.size(), 2);
    ASSERT_TRUE(q.last());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ch2"));
}

TEST_F(MsSqlDriverOverSqlite, MoreThan2100BoundValuesAreRefusedAsTheServerRefusesThem)
{
    // SQL Server refuses a request of more than 2100 parameters; the SQLite engine behind the
    // ODBC driver here would run it.
    for (const int count : {2100, 2101}) {
        SCOPED_TRACE(count);
        QStringList marks;
        for (int i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM samples WHERE id IN (") + marks.join(QLatin1Char(','))
                              + QLatin1Char(')')));
        // The list holds 1 to `count`, but only 1 to 5 exist in the table, so the accepted query
        // counts 5 however long the list is.
        for (int i = 0; i < count; ++i)
            q.addBindValue(i + 1);
        if (count <= 2100) {
            ASSERT_TRUE(q.exec()) << qPrintable(q.lastError().text());
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), 5);
        } else {
            // Preparing 2101 placeholders succeeds above; the refusal comes when the statement is
            // executed, with the server's wording in the error text.
            EXPECT_FALSE(q.exec());
            EXPECT_TRUE(q.lastError().text().contains(QStringLiteral(
                "The incoming request has too many parameters. The server supports a maximum of 2100 parameters.")))
                << qPrintable(q.lastError().text());
        }
    }
}

TEST_F(MsSqlDriverOverSqlite, SelectWhoseReadFailsPartWayFails)
{
    // With the step interface the SQLite ODBC driver hands the rows over one by one, as SQL
    // Server's cursor does, so a row that fails (here an integer overflow in the third row)
    // ends the read after rows have arrived, as a lost connection does.
    QSqlDatabase stepped = QSqlDatabase::addDatabase(QStringLiteral("MSSQL"), QStringLiteral("stepped"));
    stepped.setDatabaseName(connectionText() + QStringLiteral(";StepAPI=1"));
    ASSERT_TRUE(stepped.open()) << qPrintable(stepped.lastError().text());
    // The smallest 64-bit integer is written as a subtraction because its digits without the sign
    // do not fit the type. It has no positive counterpart, so `abs` fails with an overflow. `%1`
    // picks the row where this happens: with 3, rows 1 and 2 are read first; with 100, no row
    // matches and the ELSE branch serves them all.
    const QString failing = QStringLiteral(
        "SELECT id, CASE WHEN id = %1 THEN abs(-9223372036854775807 - 1) ELSE id END FROM samples ORDER BY id");
    // Direct and prepared statements are separate ways into the driver, so both have to notice the
    // failed read.
    for (const bool prepared : {false, true}) {
        QSqlQuery q(stepped);
        bool ok;
        if (prepared) {
            ASSERT_TRUE(q.prepare(failing.arg(3))) << qPrintable(q.lastError().text());
            ok = q.exec();
        } else {
            ok = q.exec(failing.arg(3));
        }
        // The two rows read before the error must not pass for a complete, shorter result: `exec`
        // fails, the size is -1 and there is nothing to step to.
        EXPECT_FALSE(ok) << "prepared " << prepared << ", rows " << q.size();
        EXPECT_EQ(q.size(), -1) << "prepared " << prepared;
        EXPECT_FALSE(q.next()) << "prepared " << prepared;
        EXPECT_TRUE(q.lastError().text().contains(QStringLiteral("integer overflow")))
            << "prepared " << prepared << ": " << qPrintable(q.lastError().text());
    }
    // The same statement without the failing row reads every row.
    QSqlQuery q(stepped);
    ASSERT_TRUE(q.exec(failing.arg(100))) << qPrintable(q.lastError().text());
    EXPECT_EQ(q.size(), 5);
    // The query and the handle both hold on to the connection, so both are released before it is
    // removed.
    q = QSqlQuery();
    stepped = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("stepped"));
}

TEST_F(MsSqlDriverOverSqlite, FeaturesAreForwardedExceptQuerySize)
{
    // Qt's own ODBC driver on the same file is the yardstick: whatever it answers, the "MSSQL"
    // driver has to answer too, apart from `QuerySize`.
    QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("plain"));
    plain.setDatabaseName(connectionText());
    ASSERT_TRUE(plain.open());
    EXPECT_TRUE(db.driver()->hasFeature(QSqlDriver::QuerySize));
    // If the plain driver also reported sizes, the check above would pass without the "MSSQL"
    // driver adding anything.
    EXPECT_FALSE(plain.driver()->hasFeature(QSqlDriver::QuerySize)) << "the fixture shows nothing";
    for (auto f : {QSqlDriver::Transactions, QSqlDriver::BLOB, QSqlDriver::Unicode, QSqlDriver::PreparedQueries,
                   QSqlDriver::NamedPlaceholders, QSqlDriver::PositionalPlaceholders, QSqlDriver::LastInsertId,
                   QSqlDriver::BatchOperations, QSqlDriver::SimpleLocking, QSqlDriver::LowPrecisionNumbers,
                   QSqlDriver::EventNotifications, QSqlDriver::FinishQuery, QSqlDriver::MultipleResultSets,
                   QSqlDriver::CancelQuery})
        EXPECT_EQ(db.driver()->hasFeature(f), plain.driver()->hasFeature(f)) << int(f);

    EXPECT_EQ(db.tables(), plain.tables());
    EXPECT_EQ(db.record(QStringLiteral("samples")).count(), 3);
    EXPECT_EQ(db.driver()->escapeIdentifier(QStringLiteral("a b"), QSqlDriver::FieldName),
              plain.driver()->escapeIdentifier(QStringLiteral("a b"), QSqlDriver::FieldName));
    plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
}

TEST_F(MsSqlDriverOverSqlite, TransactionsModelsAndClosing)
{
    // The rollback has to reach the connection that ran the DELETE; only then does the model below
    // find all five rows again.
    ASSERT_TRUE(db.transaction());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM samples")));
    ASSERT_TRUE(db.rollback());
    QSqlQueryModel model;
    model.setQuery(QStringLiteral("SELECT * FROM samples"), db);
    EXPECT_FALSE(model.lastError().isValid()) << qPrintable(model.lastError().text());
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.record(4).value(QStringLiteral("label")).toString(), QStringLiteral("ch4"));
    // The model keeps its own query on the connection, which has to go before the connection can
    // be removed.
    model.clear();

    const auto *driver = qobject_cast<const MsSqlDriver *>(db.driver());
    ASSERT_NE(driver, nullptr);
    // The name is copied now because the driver object is gone by the time the inner connection is
    // looked up again.
    const QString inner = driver->innerName();
    EXPECT_TRUE(QSqlDatabase::contains(inner));
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.isOpenError());
    q = QSqlQuery();
    db = QSqlDatabase();
    // `TearDown` removes the same name once more, which does nothing for a connection that no
    // longer exists.
    QSqlDatabase::removeDatabase(QStringLiteral("mssql"));
    // The inner connection goes one turn of the event loop after the driver.
    EXPECT_TRUE(QSqlDatabase::contains(inner));
    // Without an event loop running in the test, this call supplies the turn that lets the inner
    // connection go.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QSqlDatabase::contains(inner));
}

TEST(MsSqlDriver, FailedOpenReportsTheOdbcDriversError)
{
    OdbcConfiguration odbc;
    registerMsSqlDriver();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("MSSQL"), QStringLiteral("nodriver"));
    db.setDatabaseName(QStringLiteral("Driver={Not Installed};Database=x"));
    EXPECT_FALSE(db.open());
    EXPECT_TRUE(db.isOpenError());
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.lastError().isValid());
    // Driver managers word this failure differently, so either the driver's name or the ODBC state
    // IM002 (data source or driver not found) is accepted.
    EXPECT_TRUE(db.lastError().text().contains(QStringLiteral("Not Installed"))
                || db.lastError().text().contains(QStringLiteral("IM002")))
        << qPrintable(db.lastError().text());
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("nodriver"));
}

TEST(MsSqlDriver, NoDriverWithoutUsableOdbcPlugin)
{
    // Qt finds no ODBC plug-in in an empty plug-in folder.
    QCoreApplication::setLibraryPaths({QuorvexTest::newScratchDir(QStringLiteral("no-plugins"))});
    // The capture has to exist before the creator runs, since both messages are logged during
    // `createObject`. Calling the creator directly shows the null pointer itself, which
    // `addDatabase` would hide behind an invalid connection.
    LogCapture log;
    MsSqlDriverCreator creator;
    EXPECT_EQ(creator.createObject(), nullptr);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("MsSqlDriver::init() - QSqlDatabase is invalid.")));
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral(
        "MsSqlDriverCreator::createObject() - Function MsSqlDriver::init() returned with error.")));
}

TEST(MsSqlDriver, ConnectionValuesAreEscapedOnlyWhenNeeded)
{
    // A value gets braces when it holds a semicolon or a brace or starts with a space; a space
    // inside needs none. Within the braces a closing brace is doubled and an opening one is not:
    // "a}b" becomes "{a}}b}", and "{a}" becomes "{{a}}}".
    const struct
    {
        const char *value;
        const char *expected;
    } cases[] = {
        {"plain", "plain"},
        {"with space", "with space"},
        {"", ""},
        {"a;b", "{a;b}"},
        {"a}b", "{a}}b}"},
        {"{a}", "{{a}}}"},
        {" lead", "{ lead}"},
        {"pw;UID=sa", "{pw;UID=sa}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(odbcConnectionValue(QString::fromLatin1(c.value)), QString::fromLatin1(c.expected)) << c.value;
}

namespace {

// A data source for the MariaDB test server through the MariaDB ODBC driver.
void addMariaDbSource(OdbcConfiguration &odbc, const MySqlServer &server, const QString &name)
{
    // The data source refers to the driver by this name, so the two texts must agree. It carries
    // no user or password; these come from each login.
    odbc.addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
    odbc.addSystemDataSource(name, QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2")
                                       .arg(server.host, server.port));
}

// Opens a connection under a random name and returns true only if the server also reports the
// requested user. `CURRENT_USER()` gives "user@host", so comparing up to the "@" turns a login as
// somebody else into a failure. `error` is read right after `open` and does not cover a failure of
// that query.
bool openAs(const QString &dsn, const QString &user, const QString &password, QString *error = nullptr)
{
    const QString name = QStringLiteral("login-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("MSSQL"), name);
        db.setDatabaseName(dsn);
        db.setUserName(user);
        db.setPassword(password);
        ok = db.open();
        if (error)
            *error = db.lastError().text();
        if (ok) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT CURRENT_USER()")) && q.next()
                 && q.value(0).toString().startsWith(user + QLatin1Char('@'));
        }
    }
    // The block above has ended, so its handle and query are destroyed and the connection can be
    // removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

TEST(MsSqlDriverLogin, FailedLoginAndPasswordsThatLookLikeAttributes)
{
    // The macro also provides the `server` used below.
    QUORVEX_REQUIRE_MYSQL(server);
    OdbcConfiguration odbc;
    addMariaDbSource(odbc, server, QStringLiteral("QuorvexTestServer"));
    registerMsSqlDriver();

    QString error;
    EXPECT_FALSE(openAs(QStringLiteral("QuorvexTestServer"), server.user, QStringLiteral("wrong"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Access denied"))) << qPrintable(error);
    // The same user with the right password gets in, so the refusal above was due to the password
    // and not to the data source.
    ASSERT_TRUE(openAs(QStringLiteral("QuorvexTestServer"), server.user, server.password, &error)) << qPrintable(error);

    // A password holding ODBC separators reaches the server as it is ...
    QSqlDatabase admin = mySqlAdmin(server);
    const QString odd = QStringLiteral("qx_odd_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString oddPassword = QStringLiteral("p;w}d{x=1");
    QSqlQuery q(admin);
    // The server takes no parameter here; the literal is a constant of this test.
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(odd, oddPassword)))
        << qPrintable(q.lastError().text());
    EXPECT_TRUE(openAs(QStringLiteral("QuorvexTestServer"), odd, oddPassword, &error)) << qPrintable(error);

    // ... and cannot add attributes: a wrong password followed by a second login is refused.
    EXPECT_FALSE(openAs(QStringLiteral("QuorvexTestServer"), odd,
                        QStringLiteral("wrong;UID=") + server.user + QStringLiteral(";PWD=") + server.password));
    // The user is the expected one here, so the `CURRENT_USER()` comparison cannot be what makes
    // this false; the login itself has to fail.
    EXPECT_FALSE(openAs(QStringLiteral("QuorvexTestServer"), odd,
                        QStringLiteral("wrong;PWD=") + oddPassword));
    q.exec(QStringLiteral("DROP USER '%1'@'%'").arg(odd));
    q = QSqlQuery();
    const QString adminName = admin.connectionName();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(adminName);
}

// Qt's ODBC driver reads its connection text as a file data source when it holds ".dsn" and as
// a whole connection text without a data source when it holds "Driver=" or "Server=": a login
// whose user or password holds such words still logs in to the data source named.
TEST(MsSqlDriverLogin, LoginsHoldingWordsOfTheConnectionTextLogIn)
{
    QUORVEX_REQUIRE_MYSQL(server);
    OdbcConfiguration odbc;
    addMariaDbSource(odbc, server, QStringLiteral("QuorvexTestServer"));
    registerMsSqlDriver();
    const QString dataSource = QStringLiteral("QuorvexTestServer");

    QSqlDatabase admin = mySqlAdmin(server);
    QSqlQuery q(admin);
    // Each case puts one of these words into a password or, in the last one, into the user name.
    // Some differ in case from the words as written above, so the letter case is covered too.
    const struct
    {
        const char *userSuffix;
        const char *password;
    } cases[] = {
        {"_a", "my.dsn-secret"},
        {"_b", "Server=x"},
        {"_c", "driver={x}"},
        {".DSN", "plain"},
    };
    QStringList users;
    for (const auto &c : cases) {
        // The random part keeps users of separate runs apart, and the suffix stays at the end, as
        // in "qx_1a2b3c.DSN".
        const QString user = QStringLiteral("qx_") + QUuid::createUuid().toString(QUuid::Id128).left(6) +
                             QString::fromLatin1(c.userSuffix);
        const QString password = QString::fromLatin1(c.password);
        users << user;
        // The server takes no parameter here; the literals are constants of this test.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(user, password)))
            << qPrintable(q.lastError().text());
        QString error;
        // EXPECT rather than ASSERT: a refused login is reported, and the remaining cases and the
        // DROP statements still run.
        EXPECT_TRUE(openAs(dataSource, user, password, &error))
            << qPrintable(user) << " / " << c.password << ": " << qPrintable(error);
    }
    for (const QString &user : users)
        q.exec(QStringLiteral("DROP USER '%1'@'%'").arg(user));
    q = QSqlQuery();
    const QString adminName = admin.connectionName();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(adminName);
}
