#pragma once
// Helpers shared by the database connector tests: real engines only. Firebird runs embedded in
// the test process; MariaDB is the server that tests/services/mariadb.sh starts (tests that
// need it skip when its QUORVEX_TEST_MYSQL_* variables are absent); ODBC goes through unixODBC
// with driver and data-source entries written into a temporary odbcinst.ini / odbc.ini.
#include "DatabaseConn.h"
#include "QuorvexTest.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

namespace DatabaseTestSupport {

// The capture of Qt's output shared by the test programs.
using ::LogCapture;

// Arguments for a Firebird file in a fresh folder (folder ends in "/").
inline DBConnectionArgs firebirdArgs(const QString &fileName = QStringLiteral("test.FDB"),
                                     QString *folderOut = nullptr)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("fdb")) + QLatin1Char('/');
    if (folderOut)
        *folderOut = folder;
    return DBConnectionArgs(folder, fileName, QString(), QString(), QString(), false);
}

struct MySqlServer
{
    QString host;
    QString port;
    QString user;
    QString password;
};

inline bool mySqlServer(MySqlServer &server)
{
    server.host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    server.port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    server.user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    server.password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    return !server.host.isEmpty() && !server.port.isEmpty() && !server.user.isEmpty();
}

#define QUORVEX_REQUIRE_MYSQL(server)                                                              \
    DatabaseTestSupport::MySqlServer server;                                                       \
    if (!DatabaseTestSupport::mySqlServer(server))                                                 \
        GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env"

// An administrative connection to the test server (plain QMYSQL, not the connector), for
// creating and inspecting databases independently of the code under test.
inline QSqlDatabase mySqlAdmin(const MySqlServer &server, const QString &database = QString())
{
    const QString name = QStringLiteral("admin-") + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(server.host);
    db.setPort(server.port.toInt());
    db.setUserName(server.user);
    db.setPassword(server.password);
    if (!database.isEmpty())
        db.setDatabaseName(database);
    db.open();
    return db;
}

// A fresh database on the test server, named uniquely; dropped again by the destructor.
class ScratchMySqlDatabase
{
public:
    explicit ScratchMySqlDatabase(const MySqlServer &server) : server(server)
    {
        name = QStringLiteral("qx_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        QSqlDatabase admin = mySqlAdmin(server);
        adminName = admin.connectionName();
        QSqlQuery q(admin);
        created = q.exec(QStringLiteral("CREATE DATABASE ") + name);
    }
    ~ScratchMySqlDatabase()
    {
        {
            QSqlDatabase admin = QSqlDatabase::database(adminName);
            QSqlQuery q(admin);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
        }
        QSqlDatabase::removeDatabase(adminName);
    }
    DBConnectionArgs args() const
    {
        return DBConnectionArgs(server.host, name, server.port, server.user, server.password, false);
    }
    // Runs a statement on this database through a separate plain connection.
    bool exec(const QString &statement, QString *error = nullptr)
    {
        QSqlDatabase admin = QSqlDatabase::database(adminName);
        QSqlQuery q(admin);
        const bool ok = q.exec(QStringLiteral("USE ") + name) && q.exec(statement);
        if (error)
            *error = q.lastError().text();
        return ok;
    }
    QVariant scalar(const QString &statement)
    {
        QSqlDatabase admin = QSqlDatabase::database(adminName);
        QSqlQuery q(admin);
        if (!q.exec(QStringLiteral("USE ") + name) || !q.exec(statement) || !q.next())
            return QVariant();
        return q.value(0);
    }

    MySqlServer server;
    QString name;
    QString adminName;
    bool created = false;
};

// A private unixODBC configuration: ODBCSYSINI names a folder with odbcinst.ini and odbc.ini,
// ODBCINI the user's odbc.ini. Must be set up before the first ODBC call of the process.
class OdbcConfiguration
{
public:
    OdbcConfiguration()
    {
        folder = QuorvexTest::newScratchDir(QStringLiteral("odbc"));
        qputenv("ODBCSYSINI", folder.toUtf8());
        qputenv("ODBCINI", (folder + QStringLiteral("/user-odbc.ini")).toUtf8());
        write();
    }
    // A driver entry; library is the file name of a driver in the system's ODBC folder.
    void addDriver(const QString &description, const QString &library)
    {
        drivers += QLatin1Char('[') + description + QStringLiteral("]\nDriver=") + library
                   + QStringLiteral("\n\n");
        write();
    }
    void addSystemDataSource(const QString &name, const QString &attributes)
    {
        systemSources += QLatin1Char('[') + name + QStringLiteral("]\n") + attributes + QStringLiteral("\n\n");
        write();
    }
    void addUserDataSource(const QString &name, const QString &attributes)
    {
        userSources += QLatin1Char('[') + name + QStringLiteral("]\n") + attributes + QStringLiteral("\n\n");
        write();
    }
    // unixODBC's own trace of every ODBC call, statement texts included.
    void enableTrace()
    {
        tracePath = folder + QStringLiteral("/trace.log");
        write();
    }
    QString trace() const { return QString::fromUtf8(QuorvexTest::readFile(tracePath)); }

    QString folder;

private:
    void write()
    {
        QString header;
        if (!tracePath.isEmpty())
            header = QStringLiteral("[ODBC]\nTrace=Yes\nTraceFile=") + tracePath + QStringLiteral("\n\n");
        QuorvexTest::writeFile(folder + QStringLiteral("/odbcinst.ini"), (header + drivers).toUtf8());
        QuorvexTest::writeFile(folder + QStringLiteral("/odbc.ini"), systemSources.toUtf8());
        QuorvexTest::writeFile(folder + QStringLiteral("/user-odbc.ini"), userSources.toUtf8());
    }

    QString drivers;
    QString systemSources;
    QString userSources;
    QString tracePath;
};

// The SQLite ODBC driver of the system (a real ODBC driver with a real engine behind it).
inline QString sqliteOdbcLibrary() { return QStringLiteral("libsqlite3odbc.so"); }
inline QString mariadbOdbcLibrary() { return QStringLiteral("libmaodbc.so"); }

// The stand-in for the creation program: records its arguments, working folder and standard
// input, and exits with a chosen code (see FakeCreationProgram.cpp).
class FakeCreationProgram
{
public:
    FakeCreationProgram()
    {
        recordPath = QuorvexTest::newScratchDir(QStringLiteral("fake-creation")) + QStringLiteral("/runs.jsonl");
        qputenv("QUORVEX_FAKE_CREATION_RECORD", recordPath.toUtf8());
        setExitCode(QStringLiteral("0"));
        qunsetenv("QUORVEX_FAKE_CREATION_VERSION");
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_FAKE_CREATION_PROGRAM));
    }
    ~FakeCreationProgram() { DatabaseConn::setCreationProgramPath(QString()); }

    // "0", "1", "255", "130", ... or "crash".
    void setExitCode(const QString &code) { qputenv("QUORVEX_FAKE_CREATION_EXIT", code.toUtf8()); }
    // Makes the program create the version table holding this version.
    void createVersionTable(const QString &version)
    {
        qputenv("QUORVEX_FAKE_CREATION_VERSION", version.toUtf8());
    }

    struct Run
    {
        QStringList arguments;
        QByteArray standardInput;
        QString workingFolder;
    };
    QList<Run> runs() const
    {
        QList<Run> result;
        const QList<QByteArray> lines = QuorvexTest::readFile(recordPath).split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Run run;
            for (const QJsonValue &v : o.value(QStringLiteral("arguments")).toArray())
                run.arguments.append(v.toString());
            run.standardInput = QByteArray::fromBase64(o.value(QStringLiteral("stdin")).toString().toLatin1());
            run.workingFolder = o.value(QStringLiteral("cwd")).toString();
            result.append(run);
        }
        return result;
    }

    QString recordPath;
};

// A batch of inserts into two tables, "patients" (name, age; id returned) and "visits"
// (patient, note), on an open connector whose engine made both tables empty: a patient's id
// goes into its visits, a read in between sees the batch's own rows, a rollback leaves nothing,
// a commit stores every row; a statement that cannot be prepared leaves the batch open, and a
// batch that has ended runs nothing. `count` reads a table's row count on a connection of its
// own (rows of an open batch are not seen there). odbc: the ODBC driver of the tests' engine,
// which names no new id (the ids are then those of a fresh table, 1 on) and prepares a statement
// only when it first runs.
inline void checkTwoTableBatch(DatabaseConn &conn, const std::function<int(const QString &)> &count,
                               bool odbc = false)
{
    QString error;
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        DatabaseConn::InsertBatch batch;
        ASSERT_TRUE(conn.beginInsertBatch(batch, error)) << qPrintable(error);
        const int patients = conn.addBatchInsert(batch, QStringLiteral("patients"), true, QStringLiteral("id"),
                                                 {QStringLiteral("name"), QStringLiteral("age")}, error);
        const int visits = conn.addBatchInsert(batch, QStringLiteral("visits"), false, QString(),
                                               {QStringLiteral("patient"), QStringLiteral("note")}, error);
        ASSERT_EQ(patients, 0) << qPrintable(error);
        ASSERT_EQ(visits, 1) << qPrintable(error);
        if (!odbc) {
            EXPECT_EQ(conn.addBatchInsert(batch, QStringLiteral("no_such_table"), false, QString(),
                                          {QStringLiteral("a")}, error),
                      -1);
            EXPECT_FALSE(error.isEmpty());
        }
        QList<int> ids;
        for (int i = 0; i < 30; ++i) {
            int id = -1;
            ASSERT_TRUE(conn.executeBatchInsert(batch, patients, {QStringLiteral("p%1").arg(i), i}, id, error))
                << qPrintable(error);
            if (odbc) {
                EXPECT_EQ(id, 0);
                id = i + 1;  // a rolled-back batch gives its numbers back on this engine
            }
            ids.append(id);
            for (int v = 0; v < 2; ++v) {
                int none = 0;
                ASSERT_TRUE(conn.executeBatchInsert(batch, visits, {id, QStringLiteral("v%1-%2").arg(i).arg(v)}, none,
                                                    error))
                    << qPrintable(error);
                EXPECT_EQ(none, -1);
            }
        }
        QSqlQuery own(conn.database);
        ASSERT_TRUE(own.exec(QStringLiteral("SELECT COUNT(*) FROM visits")) && own.next());
        EXPECT_EQ(own.value(0).toInt(), 60);
        own = QSqlQuery();
        EXPECT_EQ(count(QStringLiteral("patients")), 0);
        if (commit) {
            ASSERT_TRUE(conn.commitInsertBatch(batch, error)) << qPrintable(error);
        } else {
            conn.rollbackInsertBatch(batch);
        }
        int id = 7;
        EXPECT_FALSE(conn.executeBatchInsert(batch, patients, {QStringLiteral("late"), 1}, id, error));
        EXPECT_EQ(error, QStringLiteral("No insert batch open."));
        EXPECT_EQ(id, -1);
        EXPECT_FALSE(conn.commitInsertBatch(batch, error));
        EXPECT_EQ(count(QStringLiteral("patients")), commit ? 30 : 0);
        EXPECT_EQ(count(QStringLiteral("visits")), commit ? 60 : 0);
        if (commit) {
            QSqlQuery rows(conn.database);
            ASSERT_TRUE(rows.exec(QStringLiteral("SELECT p.id, p.name, p.age, v.note FROM patients p JOIN visits v ON "
                                                 "v.patient = p.id ORDER BY p.age, v.note")));
            for (int i = 0; i < 30; ++i)
                for (int v = 0; v < 2; ++v) {
                    ASSERT_TRUE(rows.next());
                    EXPECT_EQ(rows.value(0).toInt(), ids.at(i));
                    EXPECT_EQ(rows.value(1).toString(), QStringLiteral("p%1").arg(i));
                    EXPECT_EQ(rows.value(2).toInt(), i);
                    EXPECT_EQ(rows.value(3).toString(), QStringLiteral("v%1-%2").arg(i).arg(v));
                }
            EXPECT_FALSE(rows.next());
        }
    }
    // A single statement's batch works as before beside it.
    DatabaseConn::PreparedInsert single;
    ASSERT_TRUE(conn.beginInsertBatch(single, QStringLiteral("visits"), false, QString(),
                                      {QStringLiteral("patient"), QStringLiteral("note")}, error))
        << qPrintable(error);
    int unused = -1;
    ASSERT_TRUE(conn.executePreparedInsertQuery(single, {1, QStringLiteral("single")}, unused, error)) << qPrintable(error);
    ASSERT_TRUE(conn.commitInsertBatch(single, error)) << qPrintable(error);
    EXPECT_EQ(count(QStringLiteral("visits")), 61);
}

// A second session on the MariaDB test server that takes part in a deadlock. Its transaction
// first writes 300 rows, so that the server undoes the other transaction, the lighter one, as
// the deadlock's victim; then it runs `first` and waits. goOn() lets it run `second`, which waits
// for a row the other transaction holds; a second later it rolls back. Call goOn() once the
// other transaction holds that row; the destructor waits for the session to end.
class DeadlockPartner
{
public:
    DeadlockPartner(const MySqlServer &server, const QString &database, const QString &first, const QString &second)
        : session([this, server, database, first, second]() {
              QString connection;
              {
                  QSqlDatabase c = mySqlAdmin(server, database);
                  connection = c.connectionName();
                  QSqlQuery q(c);
                  q.exec(QStringLiteral("START TRANSACTION"));
                  for (int i = 0; i < 300; ++i)
                      q.exec(QStringLiteral("INSERT INTO heavy VALUES (%1)").arg(i));
                  q.exec(first);
                  stage = 1;
                  while (stage < 2)
                      QThread::msleep(5);
                  q.exec(second);
                  QThread::msleep(1000);
                  q.exec(QStringLiteral("ROLLBACK"));
              }
              QSqlDatabase::removeDatabase(connection);
          })
    {
        while (stage < 1)
            QThread::msleep(5);
    }
    DeadlockPartner(const DeadlockPartner &) = delete;
    DeadlockPartner &operator=(const DeadlockPartner &) = delete;
    ~DeadlockPartner() { join(); }

    // `second` runs now; the caller gives it half a second to reach its wait.
    void goOn()
    {
        stage = 2;
        QThread::msleep(500);
    }
    void join()
    {
        stage = 2;
        if (session.joinable())
            session.join();
    }

private:
    std::atomic<int> stage{0};
    std::thread session;
};

}  // namespace DatabaseTestSupport
