// The Dorirazedud's creation mode against the MariaDB server of the test services, run as a child
// process with the login on its standard input; the result is read from information_schema.
#include "DistributorTestSupport.h"
#include "ExpectedLayout.h"
#include "LayoutChecks.h"
#include "SqlIdentifier.h"

#include <gtest/gtest.h>

#include <QUuid>

using DistributorTest::DirectConnection;
using DistributorTest::MySqlServer;
using DistributorTest::RunResult;
using DistributorTest::runDorirazedud;

namespace {

QString describe(const RunResult &run)
{
    return QStringLiteral("exit %1, stderr:\n%2").arg(run.exitCode).arg(QString::fromUtf8(run.standardError));
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class DatabaseCreationMySql : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = DistributorTest::mySqlServer();
        if (!server.available())
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
        // Quotes, a back-quote and brackets in the name: it reaches SQL only as a delimited
        // identifier of the one quoting helper, and the creation mode hands it to the driver.
        databaseName = QStringLiteral("qx'%1`\"[db]").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        DirectConnection admin = DirectConnection::mySql(server, QString());
        ASSERT_TRUE(admin.isOpen()) << qPrintable(admin.openError());
        ASSERT_TRUE(admin.exec(QStringLiteral("CREATE DATABASE ") +
                               quoteSqlIdentifier(databaseName, SqlDialect::MySql)))
            << qPrintable(admin.lastError());
        created = true;
    }

    void TearDown() override
    {
        if (!created) return;
        DirectConnection admin = DirectConnection::mySql(server, QString());
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") +
                   quoteSqlIdentifier(databaseName, SqlDialect::MySql));
    }

    // The connector's form: login positions empty, the login on standard input.
    RunResult createWithLoginOnStdin(const QString &database, const QString &password)
    {
        return runDorirazedud({QStringLiteral("createsilent"), QStringLiteral("mysql"), server.host,
                               server.port, QString(), QString(), database,
                               QStringLiteral("--credentials-on-stdin")},
                              (server.user + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
    }

    RunResult createWithLoginOnCommandLine()
    {
        return runDorirazedud({QStringLiteral("createsilent"), QStringLiteral("mysql"), server.host,
                               server.port, server.user, server.password, databaseName});
    }

    DirectConnection database() { return DirectConnection::mySql(server, databaseName); }

    void expectMySqlCatalogue(DirectConnection &db)
    {
        const QString schema = databaseName;
        EXPECT_EQ(sorted(db.column(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = ?"),
                                   {schema})),
                  sorted(ExpectedLayout::tableNames()));
        for (const ExpectedLayout::Table &table : ExpectedLayout::kTables) {
            EXPECT_EQ(db.column(QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                               "TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION"),
                                {schema, QString::fromLatin1(table.name)}),
                      ExpectedLayout::columns(table, true))
                << table.name;
        }

        struct Column
        {
            const char *table, *column, *expected;  // type, nullable, extra
        };
        const Column columns[] = {
            {"patients", "patientID", "int(11)|NO|auto_increment"},
            {"fileassociations", "filepath", "text|YES|"},
            {"timeSeriesMetaData", "samplingRate", "double|YES|"},
            {"timeSeriesMetaData", "offset", "float|YES|"},
            {"montages", "montageName", "text|NO|"},
            {"montages", "montageEnabled", "char(1)|YES|"},
            {"KalvoMarkerSpikeEEGBlobs", "rawEEG", "mediumblob|YES|"},
            {"heartRateResults", "heartRateResult", "mediumblob|YES|"},
            {"marwel_EEGImages", "image", "mediumblob|YES|"},
            {"marwel_ACNSMarkers", "beginTime", "double|YES|"},
            {"marwel_EEGImageInfos", "montageName", "text|NO|"},
            {"dbVersion", "versionid", "int(11)|NO|"},
        };
        for (const Column &c : columns) {
            EXPECT_EQ(db.rows(QStringLiteral("SELECT COLUMN_TYPE, IS_NULLABLE, EXTRA FROM "
                                             "information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
                                             "TABLE_NAME = ? AND COLUMN_NAME = ?"),
                              {schema, QString::fromLatin1(c.table), QString::fromLatin1(c.column)}),
                      QStringList{QString::fromLatin1(c.expected)})
                << c.table << "." << c.column;
        }

        struct Index
        {
            const char *table, *indexes;  // "name:nonUnique:prefix length" (0: whole column)
        };
        const Index indexes[] = {
            {"markers", "PRIMARY:0:0 deleted:1:0 markertypeid:1:0 montageid:1:0 sessionWorkUpId:1:0 visible:1:0"},
            {"fileassociations", "PRIMARY:0:0 filepath:0:767 sessionid:1:0"},
            {"marwel_fileassociations", "PRIMARY:0:0 filepath:0:767 patientID:1:0"},
            {"marwel_systemreportfiles", "PRIMARY:0:0 filepath:0:767 patientID:1:0"},
            {"marwel_markers",
             "PRIMARY:0:0 deleted:1:0 markertypeid:1:0 montageid:1:0 rating:1:0 sessionWorkUpId:1:0 visible:1:0"},
            {"marwel_ACNSMarkers", "PRIMARY:0:0 sessionWorkUpID:1:0 textmarkerID:1:0"},
            {"timeSeriesMetaData", "PRIMARY:0:0 entryID:1:0"},
            {"patients", "PRIMARY:0:0"},
        };
        for (const Index &i : indexes) {
            const QStringList rows = db.rows(
                QStringLiteral("SELECT INDEX_NAME, NON_UNIQUE, COALESCE(SUB_PART, 0) FROM information_schema.STATISTICS "
                               "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY INDEX_NAME"),
                {schema, QString::fromLatin1(i.table)});
            QStringList found;
            for (const QString &row : rows) found << QString(row).replace(QLatin1Char('|'), QLatin1Char(':'));
            EXPECT_EQ(sorted(found), sorted(QString::fromLatin1(i.indexes).split(QLatin1Char(' '))))
                << i.table;
        }
    }

    MySqlServer server;
    QString databaseName;
    bool created = false;
};

}  // namespace

TEST_F(DatabaseCreationMySql, CreatesBothLayoutsWithTheLoginFromStandardInput)
{
    const RunResult first = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));

    QMap<QString, QString> before;
    {
        DirectConnection db = database();
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        expectMySqlCatalogue(db);
        LayoutChecks::expectDefaultContent(db);
        before = DistributorTest::databaseSnapshot(db, LayoutChecks::tablesWithRows());
    }

    const QString audit = DistributorTest::auditLogText();
    EXPECT_TRUE(audit.contains(QStringLiteral("Transaction: Created database: ") + databaseName +
                               QStringLiteral(", location: ") + server.host + QStringLiteral(", port: ") +
                               server.port + QStringLiteral(", userName: ") + server.user +
                               QStringLiteral(", error: \n")))
        << qPrintable(audit);
    // The password reaches neither a log nor the program's output.
    for (const QString &text : {audit, DistributorTest::applicationLogText(),
                                QString::fromUtf8(first.standardError + first.standardOutput)})
        EXPECT_FALSE(text.contains(server.password));

    // The second run finds the current version and changes nothing; it succeeds with the login
    // in its positions as well.
    const RunResult second = createWithLoginOnCommandLine();
    ASSERT_EQ(second.exitCode, 1) << qPrintable(describe(second));
    DirectConnection db = database();
    EXPECT_EQ(DistributorTest::databaseSnapshot(db, LayoutChecks::tablesWithRows()), before);

    // The unique index covers the first 767 characters of a path.
    const QString prefix(767, QLatin1Char('p'));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO fileassociations (filepath) VALUES (?)"),
                        {prefix + QStringLiteral("-a")}))
        << qPrintable(db.lastError());
    EXPECT_FALSE(db.exec(QStringLiteral("INSERT INTO fileassociations (filepath) VALUES (?)"),
                         {prefix + QStringLiteral("-b")}));

    // A spike's snippet of 256 channels (65,536 bytes) is stored whole.
    const QByteArray snippet(256 * 128 * 2, '\x5a');
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (rawEEG) VALUES (?)"), {snippet}))
        << qPrintable(db.lastError());
    EXPECT_EQ(db.column(QStringLiteral("SELECT LENGTH(rawEEG) FROM KalvoMarkerSpikeEEGBlobs")),
              QStringList{QString::number(snippet.size())});

    // Paths that differ only in letter case are two files here; both layouts store both.
    for (const char *table : {"fileassociations", "marwel_fileassociations", "marwel_systemreportfiles"}) {
        const QString insert =
            QStringLiteral("INSERT INTO %1 (filepath) VALUES (?)").arg(QLatin1String(table));
        ASSERT_TRUE(db.exec(insert, {QStringLiteral("/data/Rec.TRC")})) << table << qPrintable(db.lastError());
        EXPECT_TRUE(db.exec(insert, {QStringLiteral("/data/rec.trc")})) << table << qPrintable(db.lastError());
        EXPECT_FALSE(db.exec(insert, {QStringLiteral("/data/rec.trc")})) << table;
    }
}

TEST_F(DatabaseCreationMySql, OnlyMissingTablesAreAddedAndExistingTablesKeepTheirRows)
{
    const RunResult first = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    QMap<QString, QString> montagesBefore;
    const QStringList montageTables{QStringLiteral("montages"), QStringLiteral("montageChains"),
                                    QStringLiteral("marwel_montages"), QStringLiteral("marwel_montageChains")};
    {
        DirectConnection db = database();
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        montagesBefore = DistributorTest::databaseSnapshot(db, montageTables);
        for (const char *statement :
             {"INSERT INTO patients (patientlabel) VALUES ('kept')", "DROP TABLE sessions",
              "DROP TABLE marwel_markers", "DELETE FROM marwel_markerTypes",
              "UPDATE dbVersion SET version = '2.0.9'"})
            ASSERT_TRUE(db.exec(QString::fromLatin1(statement))) << statement << qPrintable(db.lastError());
    }

    const RunResult second = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));

    DirectConnection db = database();
    expectMySqlCatalogue(db);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT patientID, patientlabel FROM patients")),
              QStringList{QStringLiteral("1|kept")});
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM marwel_markerTypes")).toInt(), 0);
    EXPECT_EQ(db.column(QStringLiteral("SELECT version FROM dbVersion")), QStringList{QStringLiteral("2.0.9")});
    EXPECT_EQ(DistributorTest::databaseSnapshot(db, montageTables), montagesBefore);
}

// MySQL commits each table creation at once, so a run cut off part-way keeps the tables up to a
// version table, with or without its row: the next run completes that database.
TEST_F(DatabaseCreationMySql, ARunCutOffAroundAVersionRowIsCompletedByTheNextRun)
{
    struct Case
    {
        const char *versionTable;  // the last table the cut-off run made
        bool versionRowWritten;
    };
    const Case cases[] = {{"dbVersion", true}, {"dbVersion", false}, {"marwel_dbVersion", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.versionTable) + (c.versionRowWritten ? " with its row" : " without its row"));
        {
            DirectConnection db = database();
            ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
            for (const ExpectedLayout::Table &t : ExpectedLayout::kTables)
                db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(t.name));
        }
        const RunResult first = createWithLoginOnStdin(databaseName, server.password);
        ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
        {
            DirectConnection db = database();
            ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO patients (patientlabel) VALUES ('kept')")));
            if (!c.versionRowWritten) {
                ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(c.versionTable)));
            }
            bool afterVersion = false;
            for (const ExpectedLayout::Table &t : ExpectedLayout::kTables) {
                if (afterVersion) {
                    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE ") + QLatin1String(t.name))) << t.name;
                }
                afterVersion = afterVersion || QLatin1String(t.name) == QLatin1String(c.versionTable);
            }
        }

        const RunResult second = createWithLoginOnStdin(databaseName, server.password);
        ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));
        DirectConnection db = database();
        expectMySqlCatalogue(db);
        LayoutChecks::expectDefaultContent(db);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT patientID, patientlabel FROM patients")),
                  QStringList{QStringLiteral("1|kept")});
    }
}

// Every table creation commits the rows written before it: a run killed after a table with
// default rows (power loss, kill -9) leaves it with none or only some of them, and before the
// version row. The next run writes the rows still missing, numbered on behind those kept.
TEST_F(DatabaseCreationMySql, DefaultRowsAKilledRunDidNotWriteAreWrittenByTheNextRun)
{
    struct Cut
    {
        const char *table, *key;
        int rowsWritten;  // the rows the killed run had written
    };
    const Cut cuts[] = {
        {"markerTypes", "markertypeid", 5},
        {"globalSettings", "settingID", 0},
        {"marwel_globalSettings", "settingID", 1},
        {"marwel_markerTypes", "markertypeid", 0},
    };
    const RunResult first = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    {
        DirectConnection db = database();
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        for (const Cut &c : cuts) {
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 > %3")
                                    .arg(QLatin1String(c.table), QLatin1String(c.key))
                                    .arg(c.rowsWritten)))
                << c.table << qPrintable(db.lastError());
            ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE %1 AUTO_INCREMENT = %2")
                                    .arg(QLatin1String(c.table))
                                    .arg(c.rowsWritten + 1)))
                << c.table << qPrintable(db.lastError());
        }
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM dbVersion")));
    }

    const RunResult second = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));
    DirectConnection db = database();
    LayoutChecks::expectDefaultContent(db);
}

// The unique index on a file table's path is a statement of its own after the table, committed
// apart from it: a run killed between the two (power loss, kill -9) leaves the table without it,
// and before the version row. The next run makes the index, and a path is stored once again.
TEST_F(DatabaseCreationMySql, ARunKilledBetweenATableAndItsIndexIsCompletedByTheNextRun)
{
    const RunResult first = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    const char *const fileTables[] = {"fileassociations", "marwel_fileassociations", "marwel_systemreportfiles"};
    {
        DirectConnection db = database();
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        for (const char *table : fileTables) {
            ASSERT_TRUE(db.exec(QStringLiteral("DROP INDEX filepath ON ") + QLatin1String(table)))
                << table << qPrintable(db.lastError());
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO %1 (filepath) VALUES ('/data/kept.trc')")
                                    .arg(QLatin1String(table))))
                << table << qPrintable(db.lastError());
        }
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM dbVersion")));
    }

    const RunResult second = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));
    DirectConnection db = database();
    expectMySqlCatalogue(db);
    LayoutChecks::expectDefaultContent(db);
    for (const char *table : fileTables) {
        EXPECT_EQ(db.column(QStringLiteral("SELECT filepath FROM ") + QLatin1String(table)),
                  QStringList{QStringLiteral("/data/kept.trc")})
            << table;
        EXPECT_FALSE(db.exec(QStringLiteral("INSERT INTO %1 (filepath) VALUES ('/data/kept.trc')")
                                 .arg(QLatin1String(table))))
            << table;
    }
}

// Each table creation commits on MySQL, so the default montages are written after the run's
// transaction has ended. A run stopped between two of them (killed by the connector, a refused
// row) must leave none behind: a montage table holding rows is never written again, and the
// montages found there would stay the only ones for good. The stop here is a montage table
// that refuses every montage after the first, in a database left without its montages, its
// last montage table and its version row by an earlier run cut off before them.
TEST_F(DatabaseCreationMySql, ARunStoppedBetweenTwoDefaultMontagesLeavesNoneAndTheNextRunWritesThemAll)
{
    const QStringList montageTables{QStringLiteral("montageChains"), QStringLiteral("montageReferences"),
                                    QStringLiteral("signalTypes"), QStringLiteral("montages")};
    const RunResult first = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    QStringList complete;
    {
        DirectConnection db = database();
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        for (const QString &table : montageTables)
            complete << db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toString();
        ASSERT_GT(complete.last().toInt(), 1);
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM dbVersion")));
        for (const QString &table : montageTables)
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + table)) << qPrintable(table);
        // The next run creates a table again, which ends its transaction before the montages.
        ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE montageChains")));
        ASSERT_TRUE(db.exec(QStringLiteral(
            "ALTER TABLE montages ADD CONSTRAINT onlyTheFirstMontage CHECK (montageOrder < 1)")))
            << qPrintable(db.lastError());
    }

    const RunResult stopped = createWithLoginOnStdin(databaseName, server.password);
    EXPECT_NE(stopped.exitCode, 0) << qPrintable(describe(stopped));
    {
        DirectConnection db = database();
        for (const QString &table : montageTables) {
            // A table of that run that cannot be rolled back may have gone again.
            const QVariant rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table);
            if (rows.isValid()) EXPECT_EQ(rows.toInt(), 0) << qPrintable(table);
        }
        ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE montages DROP CONSTRAINT onlyTheFirstMontage")))
            << qPrintable(db.lastError());
    }

    const RunResult next = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(next.exitCode, 0) << qPrintable(describe(next));
    DirectConnection db = database();
    QStringList counts;
    for (const QString &table : montageTables)
        counts << db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toString();
    EXPECT_EQ(counts, complete) << "chains, references, signal types, montages";
}

// Programs that find the database empty start the creation on their own, several at once (the
// viewer and a scheduler at the start of a workstation, on several workstations against one
// server). One creates the layouts, the others wait for it and find the current version: each
// ends with success, and the database holds its default rows once.
TEST_F(DatabaseCreationMySql, CreationsStartedTogetherAllSucceedAndWriteTheDefaultRowsOnce)
{
    DirectConnection admin = DirectConnection::mySql(server, QString());
    ASSERT_TRUE(admin.isOpen()) << qPrintable(admin.openError());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString name = databaseName + QStringLiteral("-%1").arg(round);
        const QString quoted = quoteSqlIdentifier(name, SqlDialect::MySql);
        ASSERT_TRUE(admin.exec(QStringLiteral("CREATE DATABASE ") + quoted)) << qPrintable(admin.lastError());
        const QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("mysql"), server.host,
                                    server.port, QString(), QString(), name,
                                    QStringLiteral("--credentials-on-stdin")};
        const QVector<RunResult> runs = DistributorTest::runDorirazedudTogether(
            {arguments, arguments, arguments},
            (server.user + QLatin1Char('\n') + server.password + QLatin1Char('\n')).toUtf8());
        QStringList exitCodes;
        for (const RunResult &run : runs) {
            exitCodes << QString::number(run.exitCode);
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << qPrintable(describe(run));
        }
        EXPECT_EQ(exitCodes.count(QStringLiteral("0")), 1) << qPrintable(exitCodes.join(QLatin1Char(' ')));
        {
            DirectConnection db = DirectConnection::mySql(server, name);
            ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
            LayoutChecks::expectDefaultContent(db);
        }
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + quoted);
    }
}

// A database made with the server's default character set (latin1 on many MariaDB servers)
// still gets tables whose texts hold every character the connector sends in utf8mb4: comments,
// marker types and montages named in Polish, Greek or Cyrillic, a comment with an emoji.
TEST_F(DatabaseCreationMySql, TablesOfALatin1DatabaseKeepTextsBeyondLatin1)
{
    {
        DirectConnection admin = DirectConnection::mySql(server, QString());
        ASSERT_TRUE(admin.exec(QStringLiteral("ALTER DATABASE ") +
                               quoteSqlIdentifier(databaseName, SqlDialect::MySql) +
                               QStringLiteral(" CHARACTER SET latin1 COLLATE latin1_swedish_ci")))
            << qPrintable(admin.lastError());
    }
    const RunResult run = createWithLoginOnStdin(databaseName, server.password);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(describe(run));

    DirectConnection db = database();
    ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
    ASSERT_TRUE(db.exec(QStringLiteral("SET NAMES utf8mb4"))) << qPrintable(db.lastError());
    struct Case
    {
        const char *table, *column;
        QString text;
    };
    const Case cases[] = {
        {"markerTypes", "markerTypeName", QStringLiteral("Napad \u0142agodny Dvo\u0159\u00e1k")},
        {"KalvoClusters", "clusterLabel", QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1 night")},
        {"markers", "comment", QStringLiteral("spike \U0001F600 \u6f22\u5b57")},
        {"montages", "montageName", QStringLiteral("\u0414\u043b\u0438\u043d\u043d\u0430\u044f")},
        {"marwel_markers", "comment", QStringLiteral("\u015awi\u0105tek")},
    };
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        const QString column = QString::fromLatin1(c.column);
        EXPECT_TRUE(db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column), {c.text}))
            << c.table << "." << c.column << " " << qPrintable(db.lastError());
        EXPECT_EQ(db.column(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = ?").arg(table, column), {c.text}),
                  QStringList{c.text})
            << c.table << "." << c.column;
    }
}

TEST_F(DatabaseCreationMySql, FailuresEndWith255AndAreAudited)
{
    struct Case
    {
        const char *what;
        QString database;
        QString password;
    };
    const QString missing = databaseName + QStringLiteral("-missing");
    // With the flag, the login on standard input counts even when the positions hold another.
    const Case cases[] = {
        {"database that does not exist", missing, server.password},
        {"wrong password on standard input", databaseName, QStringLiteral("wrong")},
    };
    for (const Case &c : cases) {
        const RunResult run = runDorirazedud(
            {QStringLiteral("createsilent"), QStringLiteral("mysql"), server.host, server.port, server.user,
             server.password, c.database, QStringLiteral("--credentials-on-stdin")},
            (server.user + QLatin1Char('\n') + c.password + QLatin1Char('\n')).toUtf8());
        EXPECT_EQ(run.exitCode, 255) << c.what << qPrintable(describe(run));
        EXPECT_TRUE(DistributorTest::auditLogText().contains(
            QStringLiteral("Transaction: Unable to create database: ") + c.database +
            QStringLiteral(", location: ") + server.host + QStringLiteral(", port: ") + server.port +
            QStringLiteral(", userName: ") + server.user +
            QStringLiteral(", error: ORVDatabaseCreator::createDatabaseLayout: DatabaseConn::openDatabase "
                           "returned with error.")))
            << c.what;
    }
    DirectConnection db = database();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"),
                        {databaseName})
                  .toInt(),
              0);
}
