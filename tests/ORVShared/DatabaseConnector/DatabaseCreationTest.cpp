// Database creation through the creation program, with a stand-in program that records how it
// was started and ends with a chosen code.
#include "DatabaseConn.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <vector>

using namespace DatabaseTestSupport;

namespace {

const QByteArray credentialsFlag = "--credentials-on-stdin";

DBConnectionArgs serverArgs(const QString &host)
{
    return DBConnectionArgs(host, QStringLiteral("eegdb"), QStringLiteral("3306"), QStringLiteral("reader"),
                            QStringLiteral("pa ss;wörd"), true);
}

}  // namespace

TEST(DatabaseCreation, ExitCodesOfTheCreationProgram)
{
    // Exit codes travel as 0..255; 128 and above stand for the program's negative codes.
    FakeCreationProgram fake;
    DatabaseConn conn;
    const DBConnectionArgs args = serverArgs(QStringLiteral("10.0.0.1"));
    const struct
    {
        const char *exitCode;
        int firebird;
        int mysql;
        int odbc;
    } cases[] = {
        {"0", 0, 0, 0},
        {"1", -1, 0, 0},         // "already current", but no Firebird file holds the tables
        {"2", -1, 0, 0},
        {"127", -1, 0, 0},
        {"128", -1, -1, -1},
        {"130", -1, -1, -1},
        {"255", -1, -1, -1},     // -1
        {"crash", -1, -1, -1},
    };
    for (const auto &c : cases) {
        fake.setExitCode(QString::fromLatin1(c.exitCode));
        LogCapture log;
        EXPECT_EQ(conn.createDatabaseFirebird(QStringLiteral("/data"), QStringLiteral("x.FDB"), QString()), c.firebird)
            << c.exitCode;
        EXPECT_EQ(conn.createDatabaseMySQL(args, QString()), c.mysql) << c.exitCode;
        EXPECT_EQ(conn.createDatabaseODBC(args, QString()), c.odbc) << c.exitCode;
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral(
                                "DatabaseConn::createDatabaseFirebird() - creation of firebird database failed")),
                  c.firebird == 0 ? 0 : 1);
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral(
                                "DatabaseConn::createDatabaseMySQL() - creation of mysql database failed")),
                  c.mysql == 0 ? 0 : 1);
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral(
                                "DatabaseConn::createDatabaseODBC() - creation of odbc database failed")),
                  c.odbc == 0 ? 0 : 1);
    }
    EXPECT_EQ(fake.runs().size(), 3 * int(std::size(cases)));
}

TEST(DatabaseCreation, ProgramThatCannotStartIsAFailure)
{
    DatabaseConn::setCreationProgramPath(QuorvexTest::newScratchDir(QStringLiteral("empty")) + QStringLiteral("/Dorirazedud"));
    DatabaseConn conn;
    EXPECT_EQ(conn.createDatabaseFirebird(QStringLiteral("/data"), QStringLiteral("x.FDB"), QString()), -1);
    EXPECT_EQ(conn.createDatabaseMySQL(serverArgs(QStringLiteral("10.0.0.1")), QString()), -1);
    EXPECT_EQ(conn.createDatabaseODBC(serverArgs(QStringLiteral("sql01")), QString()), -1);
    DatabaseConn::setCreationProgramPath(QString());
    EXPECT_EQ(DatabaseConn::creationProgramPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Dorirazedud"));
}

TEST(DatabaseCreation, ArgumentListsKeepTheLoginOffTheCommandLine)
{
    FakeCreationProgram fake;
    DatabaseConn conn;
    const DBConnectionArgs mysql = serverArgs(QStringLiteral("10.0.0.1"));
    DBConnectionArgs odbc = serverArgs(QStringLiteral("sql01\\EEG"));
    ASSERT_EQ(conn.createDatabaseFirebird(QStringLiteral("/data/db/"), QStringLiteral("x.FDB"), QString()), 0);
    ASSERT_EQ(conn.createDatabaseFirebird(QStringLiteral("/data/db/"), QStringLiteral("x.FDB"), QStringLiteral("Sleep")), 0);
    ASSERT_EQ(conn.createDatabaseMySQL(mysql, QString()), 0);
    ASSERT_EQ(conn.createDatabaseMySQL(mysql, QStringLiteral("Sleep.xml")), 0);
    ASSERT_EQ(conn.createDatabaseODBC(odbc, QString()), 0);
    odbc.trustServerCertificate = false;
    ASSERT_EQ(conn.createDatabaseODBC(odbc, QStringLiteral("Sleep")), 0);

    const QList<FakeCreationProgram::Run> runs = fake.runs();
    ASSERT_EQ(runs.size(), 6);
    const QString flag = QString::fromLatin1(credentialsFlag);
    const QList<QStringList> expected = {
        {"createsilent", "firebird", "/data/db//", "x.FDB"},
        {"createsilent", "firebird", "/data/db//", "x.FDB", "Sleep"},
        {"createsilent", "mysql", "10.0.0.1", "3306", "", "", "eegdb", flag},
        {"createsilent", "mysql", "10.0.0.1", "3306", "", "", "eegdb", "Sleep.xml", flag},
        {"createsilent", "sqlserver", "sql01\\EEG", "", "", "eegdb", "true", flag},
        {"createsilent", "sqlserver", "sql01\\EEG", "", "", "eegdb", "false", "Sleep", flag},
    };
    const QByteArray login = QStringLiteral("reader\npa ss;wörd\n").toUtf8();
    for (int i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].arguments, expected[i]) << i;
        EXPECT_FALSE(runs[i].arguments.join(QLatin1Char(' ')).contains(QStringLiteral("wörd"))) << i;
        EXPECT_FALSE(runs[i].arguments.contains(QStringLiteral("reader"))) << i;
        // The login arrives on standard input only where the flag announces it.
        EXPECT_EQ(runs[i].standardInput, i < 2 ? QByteArray() : login) << i;
    }
    // The Firebird run starts in the program's folder, the others where the caller is.
    const QString programFolder = QFileInfo(QStringLiteral(QUORVEX_FAKE_CREATION_PROGRAM)).absolutePath();
    EXPECT_EQ(runs[0].workingFolder, programFolder);
    EXPECT_EQ(runs[2].workingFolder, QDir::currentPath());
    EXPECT_EQ(runs[4].workingFolder, QDir::currentPath());
}

TEST(DatabaseCreation, CreateDatabaseRunsOnlyWhenTablesAreMissingOrOld)
{
    FakeCreationProgram fake;
    LogCapture log;
    QString folder;
    DBConnectionArgs args = firebirdArgs(QStringLiteral("eeg.FDB"), &folder);
    args.user = QStringLiteral("auditor");
    DatabaseConn conn;

    // A missing file: the check creates it empty, the creation program fills it.
    fake.createVersionTable(QStringLiteral("2.1.2"));
    ASSERT_EQ(conn.createDatabase(args, QStringLiteral("Night")), 0) << qPrintable(log.all());
    EXPECT_FALSE(conn.isOpen);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << qPrintable(QSqlDatabase::connectionNames().join(','));
    ASSERT_EQ(fake.runs().size(), 1);
    EXPECT_EQ(fake.runs()[0].arguments,
              QStringList({"createsilent", "firebird", folder + QLatin1Char('/'), "eeg.FDB", "Night"}));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("Transaction: Attempting to create database name: eeg.FDB, "
                                                       "location: ")
                                            + folder + QStringLiteral(", port: , userName: auditor")));

    // Current tables: no run.
    ASSERT_EQ(conn.createDatabase(args, QString()), 0);
    EXPECT_EQ(fake.runs().size(), 1);

    // Another version: a run; its failure is the operation's failure.
    {
        DatabaseConn writer;
        ASSERT_TRUE(writer.openDatabase(args, QStringLiteral("writer"), false));
        QSqlQuery q(writer.database);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE dbVersion SET version = '2.0.0'")));
    }
    fake.createVersionTable(QString());
    qunsetenv("QUORVEX_FAKE_CREATION_VERSION");
    fake.setExitCode(QStringLiteral("255"));
    EXPECT_EQ(conn.createDatabase(args, QString()), -1);
    EXPECT_EQ(fake.runs().size(), 2);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("DatabaseConn::createDatabase() - Database cannot be "
                                                           "opened as database did not exist, and creation of "
                                                           "database failed")));

    // An open connector stays open and serves the check with its own connection.
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("kept"), false));
    fake.setExitCode(QStringLiteral("0"));
    EXPECT_EQ(conn.createDatabase(args, QString()), 0);
    EXPECT_TRUE(conn.isOpen);
    EXPECT_EQ(conn.connectionName, QStringLiteral("kept"));
}

// Creations of one missing Firebird file started at the same time wait for each other: the one
// that waited finds the file the other run filled and ends with 1 ("already current"). What
// counts is the file: current tables are a success, anything else is not.
TEST(DatabaseCreation, FirebirdRunThatWaitedForAnotherCreationReportsTheFile)
{
    const struct
    {
        const char *name;
        const char *versionMadeMeanwhile;  // by the other run; empty: none
        const char *exitCode;
        int result;
    } cases[] = {
        {"the other run created the tables", "2.1.2", "1", 0},
        {"the other run left an old version", "2.0.0", "1", -1},
        {"the other run left the file empty", "", "1", -1},
        {"this run created them", "2.1.2", "0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCreationProgram fake;
        LogCapture log;
        QString folder;
        const DBConnectionArgs args = firebirdArgs(QStringLiteral("eeg.FDB"), &folder);
        fake.createVersionTable(QString::fromLatin1(c.versionMadeMeanwhile));
        fake.setExitCode(QString::fromLatin1(c.exitCode));

        DatabaseConn conn;
        EXPECT_EQ(conn.createDatabase(args, QString()), c.result) << qPrintable(log.all());
        EXPECT_FALSE(conn.isOpen);
        EXPECT_EQ(fake.runs().size(), 1);
        if (c.result == 0) {
            // Current now: a second start runs nothing.
            EXPECT_EQ(conn.createDatabase(args, QString()), 0);
            EXPECT_EQ(fake.runs().size(), 1);
        }
        EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << qPrintable(QSqlDatabase::connectionNames().join(','));
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral(
                                "DatabaseConn::createDatabaseFirebird() - creation of firebird database failed")),
                  c.result == 0 ? 0 : 1);
    }
}

// Programs of the installation that start together on an empty Firebird file each have it
// created; the creation program lets one of them fill it while the others wait and find it
// current. Every one of them has a usable database afterwards.
TEST(DatabaseCreation, FirebirdCreationsStartedTogetherAllSucceed)
{
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_CREATION_PROGRAM));
    LogCapture log;
    const DBConnectionArgs args = firebirdArgs(QStringLiteral("eeg.FDB"));
    {
        // Another program made the file, still empty.
        DatabaseConn maker;
        ASSERT_TRUE(maker.openDatabase(args, QStringLiteral("maker"), false));
    }
    const int count = 3;
    std::vector<int> results(count, 99);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(QThread::create([&results, &args, i] {
            DatabaseConn conn;
            results[i] = conn.createDatabase(args, QString());
        }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread> &thread : threads)
        ASSERT_TRUE(thread->wait(120000));
    DatabaseConn::setCreationProgramPath(QString());

    EXPECT_EQ(results, std::vector<int>(count, 0)) << qPrintable(log.all());
    DatabaseConn reader;
    ASSERT_TRUE(reader.openDatabase(args, QStringLiteral("reader"), false));
    EXPECT_EQ(reader.checkDB(args), 0);
}

TEST(DatabaseCreation, EmptyDatabaseNameMeansDefaultFirebirdFile)
{
    // The host names the file itself, which the check creates empty; the run fills that file, in
    // its folder, the one the connector opens.
    for (const char *name : {"ORVDatabase.FDB", "eeg.fdb"}) {
        SCOPED_TRACE(name);
        FakeCreationProgram fake;
        LogCapture log;
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("default-file"));
        const QString file = folder + QLatin1Char('/') + QLatin1String(name);
        DBConnectionArgs args(file, QString(), QString(), QString(), QString(), false);
        EXPECT_EQ(DatabaseConn().createDatabase(args, QString()), 0) << qPrintable(log.all());
        ASSERT_EQ(fake.runs().size(), 1);
        EXPECT_EQ(fake.runs()[0].arguments,
                  QStringList({"createsilent", "firebird", folder + QLatin1Char('/'), QLatin1String(name)}));
    }
}

TEST(DatabaseCreation, HostNamingTheFirebirdFileIsFilledWhateverTheDatabaseName)
{
    // The connector opens the host's file and takes no notice of a database name beside it (the
    // plug-ins put "ORVDatabase.FDB" there when none is given); the run must fill that file.
    for (const char *databaseName : {"ORVDatabase.FDB", "other.fdb", "eeg"}) {
        SCOPED_TRACE(databaseName);
        FakeCreationProgram fake;
        LogCapture log;
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("host-file"));
        const DBConnectionArgs args(folder + QStringLiteral("/eeg.FDB"), QLatin1String(databaseName), QString(),
                                    QString(), QString(), false);
        EXPECT_EQ(DatabaseConn().createDatabase(args, QString()), 0) << qPrintable(log.all());
        ASSERT_EQ(fake.runs().size(), 1);
        EXPECT_EQ(fake.runs()[0].arguments.join(QLatin1Char(' ')).toStdString(),
                  QStringList({"createsilent", "firebird", folder + QLatin1Char('/'), "eeg.FDB"})
                      .join(QLatin1Char(' '))
                      .toStdString());
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/eeg.FDB/") + QLatin1String(databaseName)));
    }
}

TEST(DatabaseCreation, RefusedOrUnreachableDatabasesStartNoRun)
{
    FakeCreationProgram fake;
    LogCapture log;
    DatabaseConn conn;
    EXPECT_EQ(conn.createDatabase(DBConnectionArgs(), QString()), -1);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral("DatabaseConn::createDatabase() - connectionArgs is not initialized.")));

    // Access files cannot be opened here, so their check fails before any run.
    EXPECT_EQ(conn.createDatabase(DBConnectionArgs(QStringLiteral("fileserver"), QStringLiteral("old.MDB"), QString(),
                                                   QString(), QString(), false),
                                  QString()),
              -1);
    EXPECT_TRUE(log.contains(QtCriticalMsg, QStringLiteral(
        "DatabaseConn::createDatabase() - DatabaseConn::openDatabase returned with error.")));
    EXPECT_FALSE(conn.isOpen);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    EXPECT_TRUE(fake.runs().isEmpty());
    EXPECT_FALSE(log.anyContains(QStringLiteral("pa ss")));
}

TEST(DatabaseCreation, MySqlDatabaseIsFilledThroughTheCreationProgram)
{
    QUORVEX_REQUIRE_MYSQL(server);
    FakeCreationProgram fake;
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    fake.createVersionTable(QStringLiteral("2.1.2"));
    DatabaseConn conn;
    ASSERT_EQ(conn.createDatabase(scratch.args(), QString()), 0);
    ASSERT_EQ(fake.runs().size(), 1);
    EXPECT_EQ(fake.runs()[0].standardInput, (server.user + '\n' + server.password + '\n').toUtf8());
    EXPECT_EQ(scratch.scalar(QStringLiteral("SELECT version FROM dbVersion")).toString(), QStringLiteral("2.1.2"));
    // Now current: no second run.
    ASSERT_EQ(conn.createDatabase(scratch.args(), QString()), 0);
    EXPECT_EQ(fake.runs().size(), 1);
}
