// The connector on the MariaDB test server: the MySQL dialect for numeric addresses, the
// last-insert id, the second attempt after a lost connection, and inserts that must never be
// duplicated by that second attempt.
#include "CommittedMeanwhile.h"
#include "DatabaseConn.h"
#include "DatabaseConnInternal.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace DatabaseTestSupport;

TEST(DatabaseConnKinds, NumericAddressesSelectMySqlAndNothingElseDoes)
{
    const struct
    {
        const char *host;
        bool numeric;
    } cases[] = {
        {"192.168.10.5", true}, {"::1", true},          {"127.0.0.1", true},  {"fe80::1", true},
        {"dbserver", false},    {"localhost", false},   {"", false},          {"192.168.10", false},
        {"1.2.3.4.5", false},   {" 127.0.0.1", false},  {"127.0.0.1:3306", false},
        {"C:/data/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNumericHostAddress(QString::fromLatin1(c.host)), c.numeric) << c.host;
}

TEST(DatabaseConnKinds, MySqlSettingsFromArguments)
{
    // Closed ports on loopback: the connection is refused at once, the settings stay visible.
    LogCapture log;
    const struct
    {
        const char *host;
        const char *name;
        const char *port;
        const char *expectedName;
        int expectedPort;
    } cases[] = {
        {"127.0.0.9", "", "1", "quorvexDatabase", 1},
        {"::1", "eeg", "x12", "eeg", 0},
    };
    for (const auto &c : cases) {
        DatabaseConn conn;
        const DBConnectionArgs args(QString::fromLatin1(c.host), QString::fromLatin1(c.name),
                                    QString::fromLatin1(c.port), QStringLiteral("u"), QStringLiteral("pw-secret"), false);
        EXPECT_FALSE(conn.openDatabase(args, QStringLiteral("mysql-kind"), false));
        EXPECT_FALSE(conn.isMsSql);
        EXPECT_FALSE(conn.isFirebird);
        EXPECT_EQ(conn.database.driverName(), QStringLiteral("QMYSQL"));
        EXPECT_EQ(conn.database.databaseName(), QString::fromLatin1(c.expectedName));
        EXPECT_EQ(conn.database.hostName(), QString::fromLatin1(c.host));
        EXPECT_EQ(conn.database.port(), c.expectedPort);
        EXPECT_EQ(conn.database.connectOptions(), QStringLiteral("MYSQL_OPT_RECONNECT=1;"));
        EXPECT_EQ(conn.databaseLocation, QString::fromLatin1(c.host));
        conn.closeDatabase();
    }
    EXPECT_TRUE(log.anyContains(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! Last db error: ")));
    EXPECT_FALSE(log.anyContains(QStringLiteral("pw-secret")));
}

namespace {

class MySqlConn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mySqlServer(server))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        scratch.reset(new ScratchMySqlDatabase(server));
        ASSERT_TRUE(scratch->created);
        ASSERT_TRUE(scratch->exec(QStringLiteral(
            "CREATE TABLE patients (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), age INT) ENGINE=InnoDB")));
        ASSERT_TRUE(conn.openDatabase(scratch->args(), QStringLiteral("mysql-test"), false)) << qPrintable(log.all());
    }

    // A counter in a table without transactions and a function that raises an error on its
    // first call only: the failed call's count survives, so a statement calling it fails once
    // and succeeds when it is run again.
    void installFailsOnce()
    {
        ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE attempts (n INT) ENGINE=MyISAM")));
        ASSERT_TRUE(scratch->exec(QStringLiteral("INSERT INTO attempts VALUES (0)")));
        ASSERT_TRUE(scratch->exec(QStringLiteral(
            "CREATE FUNCTION fails_once() RETURNS INT MODIFIES SQL DATA BEGIN "
            "UPDATE attempts SET n = n + 1; "
            "IF (SELECT n FROM attempts) = 1 THEN "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'first attempt fails'; END IF; "
            "RETURN 42; END")));
    }
    void resetAttempts() { ASSERT_TRUE(scratch->exec(QStringLiteral("UPDATE attempts SET n = 0"))); }
    int attempts() { return scratch->scalar(QStringLiteral("SELECT n FROM attempts")).toInt(); }

    LogCapture log;
    MySqlServer server;
    std::unique_ptr<ScratchMySqlDatabase> scratch;
    DatabaseConn conn;
};

}  // namespace

TEST_F(MySqlConn, InsertReportsLastInsertIdAndOperationsWork)
{
    EXPECT_FALSE(conn.isFirebird);
    EXPECT_FALSE(conn.isMsSql);
    int id = -1;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), true, QStringLiteral("id"),
                                        {QStringLiteral("name"), QStringLiteral("age")},
                                        {QStringLiteral("Ann"), 30}, id, error))
        << qPrintable(error);
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), true, QStringLiteral("id"),
                                        {QStringLiteral("name"), QStringLiteral("age")},
                                        {QStringLiteral("Bob"), 40}, id, error));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT MAX(id) FROM patients")).toInt(), 2);

    ASSERT_TRUE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("age")}, {41},
                                        QStringLiteral("WHERE id = ?"), error, {2}));
    QSqlQueryModel model;
    ASSERT_TRUE(conn.executePreparedSelectQueryModel(QStringLiteral("SELECT age FROM patients WHERE name = ?"),
                                                     {QStringLiteral("Bob")}, model, error));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.record(0).value(0).toInt(), 41);
}

// Another program's change held until a writer waits for its row: what it waits for is a writer
// of its own database. A statement of another test's database on the same server holding the
// same words is no such writer; the change taken as waited for then would commit before the
// writer ran, and the writer would never meet it.
TEST_F(MySqlConn, AnotherProgramsChangeWaitsForAWriterOfItsOwnDatabase)
{
    ASSERT_TRUE(scratch->exec(QStringLiteral("INSERT INTO patients (id, name, age) VALUES (1, 'Ann', 30)")));
    ScratchMySqlDatabase elsewhere(server);
    ASSERT_TRUE(elsewhere.created);
    std::atomic<bool> running{false};
    std::thread unrelated([&] {
        DatabaseConn other;
        const bool open = other.openDatabase(elsewhere.args(), QStringLiteral("elsewhere"), false);
        running = true;
        if (open) {
            QSqlQuery query(other.database);
            query.exec(QStringLiteral("SELECT SLEEP(2), 'UPDATE patients SET age = 1'"));
        }
    });
    while (!running)
        QThread::msleep(5);
    {
        CommittedMeanwhile change(scratch->args(), QStringLiteral("UPDATE patients SET name = ? WHERE id = ?"),
                                  {QStringLiteral("Anna"), 1}, QStringLiteral("SET age"));
        ASSERT_EQ(change.state(), CommittedMeanwhile::Holding);
        unrelated.join();
        EXPECT_EQ(change.state(), CommittedMeanwhile::Holding);
        QString error;
        EXPECT_TRUE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("age")}, {31},
                                            QStringLiteral("WHERE id = ?"), error, {1}))
            << qPrintable(error);
        change.finish();
        EXPECT_EQ(change.state(), CommittedMeanwhile::WriterSeenWaiting);
    }
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT CONCAT(name, ' ', age) FROM patients")).toString(),
              QStringLiteral("Anna 31"));
}

TEST_F(MySqlConn, CheckDbOnEmptyAndCurrentDatabases)
{
    // The fixture's table is no version table.
    EXPECT_EQ(conn.checkDB(scratch->args()), 254);
    ScratchMySqlDatabase empty(server);
    DatabaseConn other;
    ASSERT_TRUE(other.openDatabase(empty.args(), QStringLiteral("mysql-empty"), false));
    EXPECT_EQ(other.checkDB(empty.args()), 1);
    ASSERT_TRUE(empty.exec(QStringLiteral("CREATE TABLE dbVersion (version VARCHAR(20))")));
    ASSERT_TRUE(empty.exec(QStringLiteral("INSERT INTO dbVersion VALUES ('2.1.2')")));
    EXPECT_EQ(other.checkDB(empty.args()), 0);
}

TEST_F(MySqlConn, FailedFirstAttemptIsRepeatedWhenRepeatingIsHarmless)
{
    installFailsOnce();
    QSqlQuery query(conn.database);
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(conn.executeSelectQuery(QStringLiteral("SELECT fails_once()"), query, error)) << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(attempts(), 2);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 42);

    resetAttempts();
    QSqlQueryModel model;
    ASSERT_TRUE(conn.executeSelectQueryModel(QStringLiteral("SELECT fails_once()"), model, error)) << qPrintable(error);
    EXPECT_EQ(model.record(0).value(0).toInt(), 42);
    EXPECT_EQ(attempts(), 2);

    resetAttempts();
    ASSERT_TRUE(conn.executePreparedSelectQueryModel(QStringLiteral("SELECT fails_once() + ?"), {1}, model, error))
        << qPrintable(error);
    EXPECT_EQ(model.record(0).value(0).toInt(), 43);
    EXPECT_EQ(attempts(), 2);

    int id = -1;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), false, QString(), {QStringLiteral("name")},
                                        {QStringLiteral("Ann")}, id, error));
    resetAttempts();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER patients_update BEFORE UPDATE ON patients FOR EACH ROW SET NEW.age = fails_once()")));
    ASSERT_TRUE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")}, {QStringLiteral("Bob")},
                                        QStringLiteral("WHERE name = ?"), error, {QStringLiteral("Ann")}))
        << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT age FROM patients WHERE name = 'Bob'")).toInt(), 42);

    resetAttempts();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER patients_delete BEFORE DELETE ON patients FOR EACH ROW SET @ignored = fails_once()")));
    ASSERT_TRUE(conn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM patients WHERE name = ?"),
                                                {QStringLiteral("Bob")}, query, error))
        << qPrintable(error);
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 0);
}

TEST_F(MySqlConn, FailedInsertThatStoredNothingIsRepeated)
{
    installFailsOnce();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER patients_insert BEFORE INSERT ON patients FOR EACH ROW SET NEW.age = fails_once()")));
    int id = -1;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), true, QStringLiteral("id"),
                                        {QStringLiteral("name"), QStringLiteral("age")},
                                        {QStringLiteral("Ann"), QVariant()}, id, error))
        << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 1);
    EXPECT_EQ(id, scratch->scalar(QStringLiteral("SELECT id FROM patients")).toInt());
}

TEST_F(MySqlConn, StatementsOfUnknownEffectRunOnce)
{
    installFailsOnce();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE PROCEDURE note_call() BEGIN INSERT INTO patients (name, age) VALUES ('call', fails_once()); END")));
    QSqlQuery query(conn.database);
    QString error;
    EXPECT_FALSE(conn.executeSelectQuery(QStringLiteral("CALL note_call()"), query, error));
    EXPECT_TRUE(error.contains(QStringLiteral("first attempt fails"))) << qPrintable(error);
    EXPECT_EQ(attempts(), 1);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 0);
}

TEST_F(MySqlConn, InsertStoredDespiteReportedErrorIsNotRepeated)
{
    // A table without transactions keeps the row although the statement reports an error
    // afterwards; repeating the statement would store it a second time.
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TABLE journal (id INT AUTO_INCREMENT PRIMARY KEY, entry VARCHAR(40), n INT) ENGINE=MyISAM")));
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER journal_after AFTER INSERT ON journal FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'journal trigger failed'")));

    int id = -1;
    QString error;
    EXPECT_FALSE(conn.executeInsertQuery(QStringLiteral("journal"), true, QStringLiteral("id"),
                                         {QStringLiteral("entry"), QStringLiteral("n")},
                                         {QStringLiteral("opened"), 7}, id, error));
    EXPECT_TRUE(error.contains(QStringLiteral("journal trigger failed"))) << qPrintable(error);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM journal")).toInt(), 1);
}

TEST_F(MySqlConn, ReadOnlyConnectorReadsButNeverWrites)
{
    DatabaseConn reader(true);
    ASSERT_TRUE(reader.openDatabase(scratch->args(), QStringLiteral("mysql-reader"), false));
    int id = -1;
    QString error;
    EXPECT_FALSE(reader.executeInsertQuery(QStringLiteral("patients"), false, QString(), {QStringLiteral("name")},
                                           {QStringLiteral("x")}, id, error));
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 0);
    QSqlQueryModel model;
    EXPECT_TRUE(reader.executeSelectQueryModel(QStringLiteral("SELECT * FROM patients"), model, error));
}

namespace {

// A backtick-quoted identifier: every embedded backtick doubled.
QString quotedMySqlName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

}  // namespace

TEST(DatabaseConnMySqlNames, CheckDbReadsHostileDatabaseNamesAsTheyAre)
{
    // Database names a probe tried: each database gets a version table (so it is populated
    // and current) or stays empty. A name that were pasted into a statement would break it or
    // run the statement it carries; "marker" tables show such a statement.
    QUORVEX_REQUIRE_MYSQL(server);
    LogCapture log;
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const struct
    {
        QString name;
        bool populated;
    } cases[] = {
        {QStringLiteral("qx%1'quote").arg(tag), true},
        {QStringLiteral("qx%1'quote").arg(tag) + QStringLiteral("e"), false},
        {QStringLiteral("qx%1`tick").arg(tag), true},
        {QStringLiteral("qx%1\"dq").arg(tag), true},
        {QStringLiteral("qx%1'; CREATE TABLE marker (i INT); -- x").arg(tag), false},
        {QStringLiteral("qx%1' OR '1'='1").arg(tag), false},
        {QStringLiteral("qx%1' UNION SELECT 'dbVersion").arg(tag), false},
        {QStringLiteral("qx%1\\'; DROP TABLE dbVersion; #").arg(tag), true},
    };
    QSqlDatabase admin = mySqlAdmin(server);
    const QString adminName = admin.connectionName();
    {
        QSqlQuery q(admin);
        for (const auto &c : cases) {
            const QString db = quotedMySqlName(c.name);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE ") + db)) << qPrintable(q.lastError().text());
            if (c.populated) {
                ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE ") + db + QStringLiteral(".dbVersion (version VARCHAR(20))")));
                ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ") + db + QStringLiteral(".dbVersion VALUES ('2.1.2')")));
            }
        }
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        DatabaseConn conn;
        const DBConnectionArgs args(server.host, c.name, server.port, server.user, server.password, false);
        ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("mysql-hostile"), false)) << qPrintable(log.all());
        EXPECT_EQ(conn.checkDB(args), c.populated ? 0 : 1);
        conn.closeDatabase();
    }
    {
        QSqlQuery q(admin);
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema LIKE ? "
                                             "AND table_name <> 'dbVersion'")));
        q.addBindValue(QStringLiteral("qx") + tag + QLatin1Char('%'));
        ASSERT_TRUE(q.exec() && q.next()) << qPrintable(q.lastError().text());
        EXPECT_EQ(q.value(0).toInt(), 0) << "a database name ran a statement";
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema LIKE ? "
                                             "AND table_name = 'dbVersion'")));
        q.addBindValue(QStringLiteral("qx") + tag + QLatin1Char('%'));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 4) << "a database name dropped a table";
        for (const auto &c : cases)
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedMySqlName(c.name));
    }
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(adminName);
}

TEST_F(MySqlConn, FreeFormStatementsAfterAnErrorOfUnknownEffect)
{
    // A table without transactions whose triggers fail on the first call only, after the row
    // is stored or changed: the first attempt's effect stays although it reports an error, so
    // a second attempt of a writing statement would show as a second call and a second row.
    installFailsOnce();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TABLE journal (id INT AUTO_INCREMENT PRIMARY KEY, entry VARCHAR(40), n INT) ENGINE=MyISAM")));
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER journal_insert AFTER INSERT ON journal FOR EACH ROW SET @ignored = fails_once()")));
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER journal_update AFTER UPDATE ON journal FOR EACH ROW SET @ignored = fails_once()")));
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER journal_delete BEFORE DELETE ON journal FOR EACH ROW SET @ignored = fails_once()")));
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE PROCEDURE add_entry() BEGIN INSERT INTO journal (entry, n) VALUES ('call', 0); END")));

    enum Via { Select, Delete };
    const struct
    {
        const char *statement;
        Via via;
        bool repeated;
    } cases[] = {
        {"INSERT INTO journal (entry, n) VALUES ('new', 0)", Select, false},
        {"  insert into journal (entry, n) values ('new', 0)", Delete, false},
        {"-- a note\nINSERT INTO journal (entry, n) VALUES ('new', 0)", Select, false},
        {"/* a note */ INSERT INTO journal (entry, n) VALUES ('new', 0)", Delete, false},
        {"# a note\nINSERT INTO journal (entry, n) VALUES ('new', 0)", Select, false},
        {"/*!INSERT INTO journal (entry, n) */ SELECT 'new', 0", Select, false},
        {"/*M!100000 INSERT INTO journal (entry, n) */ SELECT 'new', 0", Delete, false},
        {"/* a note */ /*!INSERT INTO journal (entry, n) */ SELECT 'new', 0", Select, false},
        {"SELECT 1; INSERT INTO journal (entry, n) VALUES ('new', 0)", Select, false},
        {"DELETE FROM journal WHERE entry = 'none'; INSERT INTO journal (entry, n) VALUES ('new', 0)", Delete, false},
        {"UPDATE journal SET n = n + 1", Select, false},
        {"/* a note */ UPDATE journal SET n = n + 1", Delete, false},
        {"CALL add_entry()", Select, false},
        {"-- a note\nCALL add_entry()", Delete, false},
        {"SELECT fails_once()", Select, true},
        {"/* a note */ SELECT fails_once();", Select, true},
        {"DELETE FROM journal WHERE entry = 'seed'", Delete, true},
        {"-- a note\nDELETE FROM journal WHERE entry = 'seed'", Delete, true},
    };
    for (const auto &c : cases) {
        const QString statement = QString::fromLatin1(c.statement);
        SCOPED_TRACE(c.statement);
        // One seed row, stored while the function does not fail.
        ASSERT_TRUE(scratch->exec(QStringLiteral("UPDATE attempts SET n = 5")));
        ASSERT_TRUE(scratch->exec(QStringLiteral("DELETE FROM journal")));
        ASSERT_TRUE(scratch->exec(QStringLiteral("INSERT INTO journal (entry, n) VALUES ('seed', 0)")));
        resetAttempts();

        QSqlQuery query(conn.database);
        QString error;
        if (c.via == Select)
            conn.executeSelectQuery(statement, query, error);
        else
            conn.executeDeleteQuery(statement, query, error);
        // The results of a text of several statements are collected when the query lets go of
        // them; only then have all its statements run.
        query.clear();
        EXPECT_EQ(attempts(), c.repeated ? 2 : 1) << qPrintable(error);
        EXPECT_LE(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM journal WHERE entry <> 'seed'")).toInt(), 1);
        EXPECT_LE(scratch->scalar(QStringLiteral("SELECT MAX(n) FROM journal")).toInt(), 1);
        EXPECT_EQ(isRepeatableStatement(statement), c.repeated);
    }
}

TEST_F(MySqlConn, InsertOfInexactValueStoredDespiteErrorIsNotRepeated)
{
    // The stored value differs from the bound one (rounded to FLOAT, to two decimals, to whole
    // seconds), so a search for the row by its values misses it; the insert must not be
    // repeated on the strength of that search.
    const struct
    {
        const char *columnType;
        QVariant value;
    } cases[] = {
        {"FLOAT", 0.1},
        {"FLOAT", 16777217},
        {"DECIMAL(6,2)", 1.234},
        {"DOUBLE", 0.1},
        {"DATETIME", QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30, 600))},
    };
    int table = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.columnType);
        const QString name = QStringLiteral("measure%1").arg(table++);
        ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, "
                                                 "label VARCHAR(40), v %2) ENGINE=MyISAM")
                                      .arg(name, QString::fromLatin1(c.columnType))));
        ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TRIGGER %1_after AFTER INSERT ON %1 FOR EACH ROW "
                                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'trigger failed'")
                                      .arg(name)));
        int id = -1;
        QString error;
        EXPECT_FALSE(conn.executeInsertQuery(name, true, QStringLiteral("id"), {QStringLiteral("label"), QStringLiteral("v")},
                                             {QStringLiteral("Fp1"), c.value}, id, error));
        EXPECT_TRUE(error.contains(QStringLiteral("trigger failed"))) << qPrintable(error);
        EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + name).toInt(), 1);
    }
}

TEST_F(MySqlConn, PreparedInsertKeepsTheRuleForASecondAttempt)
{
    DatabaseConn::PreparedInsert insert;
    QString error;
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("patients"), true, QStringLiteral("id"),
                                        {QStringLiteral("name"), QStringLiteral("age")}, error))
        << qPrintable(error);
    int id = -1;
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {QStringLiteral("p%1").arg(i), i}, id, error))
            << qPrintable(error);
        EXPECT_EQ(id, i);
    }
    ASSERT_TRUE(conn.commitInsertBatch(insert, error)) << qPrintable(error);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients WHERE name = CONCAT('p', age)")).toInt(), 100);
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("patients"), true, QStringLiteral("id"),
                                      {QStringLiteral("name"), QStringLiteral("age")}, error));

    // A row that stored nothing on its first attempt is tried again (with the statement
    // prepared afresh) and the next rows go on with it.
    installFailsOnce();
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TRIGGER patients_insert BEFORE INSERT ON patients FOR EACH ROW SET @ignored = fails_once()")));
    ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {QStringLiteral("again"), 7}, id, error)) << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(id, 101);
    ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {QStringLiteral("next"), 8}, id, error)) << qPrintable(error);
    EXPECT_EQ(id, 102);
    ASSERT_TRUE(conn.commitInsertBatch(insert, error)) << qPrintable(error);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 102);

    // A row stored despite its error, with a value that cannot be found again exactly, is not
    // stored a second time.
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TABLE readings (id INT AUTO_INCREMENT PRIMARY KEY, label VARCHAR(40), v FLOAT) ENGINE=MyISAM")));
    ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TRIGGER readings_after AFTER INSERT ON readings FOR EACH ROW "
                                             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'trigger failed'")));
    DatabaseConn::PreparedInsert readings;
    ASSERT_TRUE(conn.beginInsertBatch(readings, QStringLiteral("readings"), true, QStringLiteral("id"),
                                        {QStringLiteral("label"), QStringLiteral("v")}, error));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(conn.executePreparedInsertQuery(readings, {QStringLiteral("Fp1"), 0.1 * i}, id, error));
        EXPECT_TRUE(error.contains(QStringLiteral("trigger failed"))) << qPrintable(error);
        EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM readings")).toInt(), i);
    }
    conn.rollbackInsertBatch(readings);
}

TEST_F(MySqlConn, InsertBatchOnAConnectionReestablishedMidwayStoresNothingAndSaysSo)
{
    DatabaseConn::PreparedInsert insert;
    QString error;
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("patients"), true, QStringLiteral("id"),
                                      {QStringLiteral("name"), QStringLiteral("age")}, error))
        << qPrintable(error);
    int id = -1;
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(conn.executePreparedInsertQuery(insert, {QStringLiteral("p%1").arg(i), i}, id, error));
    QSqlQuery session(conn.database);
    ASSERT_TRUE(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
    const QString connectionId = session.value(0).toString();
    session = QSqlQuery();
    // The server ends the connection; the client re-establishes it on its next statement.
    ASSERT_TRUE(scratch->exec(QStringLiteral("KILL ") + connectionId));

    // Repeating the row now would store it outside the lost transaction.
    EXPECT_FALSE(conn.executePreparedInsertQuery(insert, {QStringLiteral("p6"), 6}, id, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(conn.commitInsertBatch(insert, error));
    EXPECT_EQ(error, QStringLiteral("The connection to the database was lost; the rows were not stored."));
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 0);
}

// A batch chosen as a deadlock's victim: the server rolls its whole transaction back and keeps the
// connection. Its row is not tried again on its own, the commit says the rows were not stored, and
// none of the batch's rows is in the table (before, the row and the later ones were stored each on
// its own and the commit reported success).
TEST_F(MySqlConn, InsertBatchThatLosesItsTransactionToADeadlockStoresNothingAndSaysSo)
{
    ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE keyed (k INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB")));
    ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE heavy (x INT) ENGINE=InnoDB")));
    // The other transaction has written more rows, so the server rolls the batch back.
    DeadlockPartner other(server, scratch->name, QStringLiteral("INSERT INTO keyed VALUES (1, 'other')"),
                          QStringLiteral("INSERT INTO keyed VALUES (2, 'other')"));  // waits for the batch's row 2
    DatabaseConn::PreparedInsert insert;
    QString error;
    int id = -1;
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("keyed"), false, QString(), {QStringLiteral("k"), QStringLiteral("v")},
                                      error))
        << qPrintable(error);
    EXPECT_TRUE(conn.executePreparedInsertQuery(insert, {2, QStringLiteral("batch")}, id, error)) << qPrintable(error);
    other.goOn();  // the other transaction now waits for row 2
    const bool deadlocked = conn.executePreparedInsertQuery(insert, {1, QStringLiteral("batch")}, id, error);
    EXPECT_FALSE(deadlocked);
    if (deadlocked)
        conn.executePreparedInsertQuery(insert, {3, QStringLiteral("batch")}, id, error);
    EXPECT_FALSE(conn.commitInsertBatch(insert, error));
    EXPECT_FALSE(error.isEmpty());
    other.join();
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM keyed")).toInt(), 0);
}

// Inside a transaction of the caller's a failed statement is not tried again: the repeat would
// run on a connection the client re-established, outside the transaction the server rolled
// back, and be stored on its own. Each operation reports the loss and the table stays as it was.
TEST_F(MySqlConn, AStatementLostInsideATransactionIsNotRepeatedOnANewConnection)
{
    QString error;
    int id = -1;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), false, QString(), {QStringLiteral("name")},
                                        {QStringLiteral("Ann")}, id, error))
        << qPrintable(error);
    struct Case
    {
        const char *name;
        std::function<bool(QString &)> run;
    };
    const std::vector<Case> cases = {
        {"delete", [&](QString &e) { QSqlQuery q(conn.database); return conn.executeDeleteQuery(QStringLiteral("DELETE FROM patients"), q, e); }},
        {"prepared delete", [&](QString &e) {
             QSqlQuery q(conn.database);
             return conn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM patients WHERE name = ?"), {QStringLiteral("Ann")}, q, e);
         }},
        {"update", [&](QString &e) {
             return conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")}, {QStringLiteral("Bob")},
                                            QStringLiteral("WHERE name = ?"), e, {QStringLiteral("Ann")});
         }},
        {"insert", [&](QString &e) {
             int newId = -1;
             return conn.executeInsertQuery(QStringLiteral("patients"), true, QStringLiteral("id"), {QStringLiteral("name")},
                                            {QStringLiteral("Cyd")}, newId, e);
         }},
        {"select", [&](QString &e) { QSqlQuery q(conn.database); return conn.executeSelectQuery(QStringLiteral("SELECT COUNT(*) FROM patients"), q, e); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(conn.database.transaction()) << qPrintable(conn.database.lastError().text());
        QSqlQuery session(conn.database);
        ASSERT_TRUE(session.exec(QStringLiteral("INSERT INTO patients (name) VALUES ('inside')")));
        ASSERT_TRUE(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
        const QString connectionId = session.value(0).toString();
        session = QSqlQuery();
        ASSERT_TRUE(scratch->exec(QStringLiteral("KILL ") + connectionId));
        EXPECT_FALSE(c.run(error));
        EXPECT_FALSE(error.isEmpty());
        conn.database.rollback();
        EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT GROUP_CONCAT(name ORDER BY id) FROM patients")).toString(),
                  QStringLiteral("Ann"));
    }
    // Outside a transaction the next statement takes up a new connection as before.
    QSqlQuery query(conn.database);
    EXPECT_TRUE(conn.executeSelectQuery(QStringLiteral("SELECT COUNT(*) FROM patients"), query, error)) << qPrintable(error);
}

// A lock wait that ran out inside a transaction undoes only its statement, so that one is tried
// once more and the transaction goes on. The other transaction holds the row until the writer's
// first try has ended (it can end only by running out of time), and commits while the repeat
// waits.
TEST_F(MySqlConn, ALockWaitThatRanOutInsideATransactionIsTriedOnceMore)
{
    QString error;
    int id = -1;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), false, QString(), {QStringLiteral("name")},
                                        {QStringLiteral("Ann")}, id, error))
        << qPrintable(error);
    QSqlQuery writerId(conn.database);
    ASSERT_TRUE(writerId.exec(QStringLiteral("SELECT CONNECTION_ID()")) && writerId.next());
    const QVariant writer = writerId.value(0);
    writerId = QSqlQuery();
    std::atomic<bool> locked{false};
    std::thread holder([&]() {
        QString connection;
        {
            QSqlDatabase c = mySqlAdmin(server, scratch->name);
            connection = c.connectionName();
            QSqlQuery q(c);
            if (c.isOpen() && q.exec(QStringLiteral("START TRANSACTION")) &&
                q.exec(QStringLiteral("UPDATE patients SET age = 1 WHERE name = 'Ann'"))) {
                locked = true;
                // The writer's statement as the server lists it, and for how long it has run:
                // the repeat is a statement of its own and starts counting anew. (The engine's
                // own table of waits is refreshed only after 100 ms without a read, so a poll
                // of it sees nothing.)
                QSqlQuery poll(c);
                poll.prepare(QStringLiteral("SELECT TIME_MS FROM information_schema.PROCESSLIST WHERE ID = ? "
                                            "AND INSTR(INFO, 'UPDATE patients SET name') > 0"));
                double ranFor = -1;
                for (int i = 0; i < 6000; ++i) {
                    poll.addBindValue(writer);
                    const bool running = poll.exec() && poll.next();
                    const double now = running ? poll.value(0).toDouble() : -1;
                    poll.finish();
                    if (ranFor >= 0 && now < ranFor)
                        break;
                    ranFor = now;
                    QThread::msleep(5);
                }
                q.exec(QStringLiteral("COMMIT"));
            }
            locked = true;
        }
        QSqlDatabase::removeDatabase(connection);
    });
    while (!locked)
        QThread::msleep(5);
    ASSERT_TRUE(QSqlQuery(conn.database).exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 2")));
    ASSERT_TRUE(conn.database.transaction());
    const bool updated = conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")}, {QStringLiteral("Bob")},
                                                 QStringLiteral("WHERE name = ?"), error, {QStringLiteral("Ann")});
    EXPECT_TRUE(updated) << qPrintable(error);
    EXPECT_TRUE(conn.database.commit());
    holder.join();
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT GROUP_CONCAT(name) FROM patients")).toString(), QStringLiteral("Bob"));
}

TEST_F(MySqlConn, InsertBatchStoresEveryKindOfValueAsASingleInsertDoes)
{
    ASSERT_TRUE(scratch->exec(QStringLiteral(
        "CREATE TABLE kinds (id INT AUTO_INCREMENT PRIMARY KEY, b TINYINT, i INT, u INT UNSIGNED, "
        "big BIGINT, ubig BIGINT UNSIGNED, d DOUBLE, f FLOAT, t VARCHAR(60), bin VARBINARY(16), "
        "day DATE, tm TIME(3), stamp DATETIME(3), n INT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4")));
    const QStringList columns = {QStringLiteral("b"),   QStringLiteral("i"),   QStringLiteral("u"),
                                 QStringLiteral("big"), QStringLiteral("ubig"), QStringLiteral("d"),
                                 QStringLiteral("f"),   QStringLiteral("t"),   QStringLiteral("bin"),
                                 QStringLiteral("day"), QStringLiteral("tm"),  QStringLiteral("stamp"),
                                 QStringLiteral("n")};
    const QList<QList<QVariant>> rows = {
        {true, -7, 4000000000u, Q_INT64_C(-9000000000000), Q_UINT64_C(18000000000000000000), 0.1, 2.5f,
         QStringLiteral("Müller ' \" ; -- €"), QByteArray("\x00\x01\xff", 3), QDate(2026, 12, 17),
         QTime(23, 59, 58, 123), QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3, 456)), QVariant()},
        {false, 0, 0u, Q_INT64_C(0), Q_UINT64_C(0), -1e300, 0.0f, QString(), QByteArray(), QDate(1970, 1, 1),
         QTime(0, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 5},
    };
    int id = -1;
    QString error;
    for (const QList<QVariant> &row : rows)
        ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("kinds"), true, QStringLiteral("id"), columns, row, id, error))
            << qPrintable(error);
    DatabaseConn::PreparedInsert insert;
    ASSERT_TRUE(conn.beginInsertBatch(insert, QStringLiteral("kinds"), true, QStringLiteral("id"), columns, error))
        << qPrintable(error);
    for (int r = 0; r < rows.size(); ++r) {
        ASSERT_TRUE(conn.executePreparedInsertQuery(insert, rows.at(r), id, error)) << qPrintable(error);
        EXPECT_EQ(id, 3 + r);
    }
    ASSERT_TRUE(conn.commitInsertBatch(insert, error)) << qPrintable(error);

    // Each batch row equals the row the single insert stored from the same values, column by
    // column, as the server compares them.
    QString sameColumns;
    for (const QString &column : columns)
        sameColumns += QStringLiteral(" AND a.%1 <=> b.%1").arg(column);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM kinds a JOIN kinds b ON b.id = a.id + 2") + sameColumns)
                  .toInt(),
              2);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT HEX(t) FROM kinds WHERE id = 3")).toString(),
              QString::fromLatin1(QStringLiteral("Müller ' \" ; -- €").toUtf8().toHex().toUpper()));
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT HEX(bin) FROM kinds WHERE id = 3")).toString(), QStringLiteral("0001FF"));
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT ubig FROM kinds WHERE id = 3")).toString(),
              QStringLiteral("18000000000000000000"));
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT CAST(stamp AS CHAR) FROM kinds WHERE id = 3")).toString(),
              QStringLiteral("2026-02-28 01:02:03.456"));
}

TEST_F(MySqlConn, SeveralInsertStatementsShareOneBatchTransaction)
{
    ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE visits (patient INT, note VARCHAR(40)) ENGINE=InnoDB")));
    checkTwoTableBatch(conn, [&](const QString &table) {
        return scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    });
}

// Texts with four-byte characters (emoji, rare CJK ideographs) in the schema's utf8mb4 columns:
// stored and read back whole, also on the connection the client re-establishes after the server
// ended the first one.
TEST_F(MySqlConn, FourByteCharactersAreStoredAndReadBackWhole)
{
    ASSERT_TRUE(scratch->exec(QStringLiteral("CREATE TABLE comments (id INT AUTO_INCREMENT PRIMARY KEY, "
                                             "comment VARCHAR(200)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4")));
    const QString texts[] = {QStringLiteral("spike \U0001F600 left"), QStringLiteral("\U0002D800 temporal"),
                             QStringLiteral("plain ÄÖÜ")};
    const auto storeAndRead = [&](const QString &text) {
        SCOPED_TRACE(text.toStdString());
        int id = -1;
        QString error;
        ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("comments"), true, QStringLiteral("id"),
                                            {QStringLiteral("comment")}, {text}, id, error))
            << qPrintable(error);
        QSqlQueryModel model;
        ASSERT_TRUE(conn.executePreparedSelectQueryModel(QStringLiteral("SELECT comment FROM comments WHERE id = ?"),
                                                         {id}, model, error))
            << qPrintable(error);
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.record(0).value(0).toString(), text);
        EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT CHAR_LENGTH(comment) FROM comments WHERE id = %1").arg(id)).toInt(),
                  text.toUcs4().size());
    };
    for (const QString &text : texts)
        storeAndRead(text);

    QSqlQuery session(conn.database);
    ASSERT_TRUE(session.exec(QStringLiteral("SELECT CONNECTION_ID()")) && session.next());
    const QString connectionId = session.value(0).toString();
    session = QSqlQuery();
    ASSERT_TRUE(scratch->exec(QStringLiteral("KILL ") + connectionId));
    // The first statement after the kill finds the connection lost; the client connects again.
    QSqlQuery probe(conn.database);
    probe.exec(QStringLiteral("SELECT 1"));
    probe = QSqlQuery();
    storeAndRead(QStringLiteral("after the reconnect \U0001F9E0"));
}

TEST_F(MySqlConn, TextsLongerThanTheirColumnAreRefusedNotStoredCut)
{
    // The server in strict mode refuses a text longer than its column, as the connector does
    // on Firebird: no caller stores a cut text without hearing of it.
    const QString over = QString(41, QLatin1Char('a'));
    int id = -1;
    QString error;
    ASSERT_TRUE(conn.executeInsertQuery(QStringLiteral("patients"), false, QString(),
                                        {QStringLiteral("name"), QStringLiteral("age")}, {QStringLiteral("Ann"), 1},
                                        id, error));
    EXPECT_FALSE(conn.executeInsertQuery(QStringLiteral("patients"), false, QString(), {QStringLiteral("name")},
                                         {over}, id, error));
    EXPECT_TRUE(error.contains(QStringLiteral("Data too long"))) << qPrintable(error);
    EXPECT_FALSE(conn.executeUpdateQuery(QStringLiteral("patients"), {QStringLiteral("name")}, {over},
                                         QStringLiteral("WHERE age = ?"), error, {1}));
    EXPECT_TRUE(error.contains(QStringLiteral("Data too long"))) << qPrintable(error);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT COUNT(*) FROM patients")).toInt(), 1);
    EXPECT_EQ(scratch->scalar(QStringLiteral("SELECT name FROM patients")).toString(), QStringLiteral("Ann"));
}
