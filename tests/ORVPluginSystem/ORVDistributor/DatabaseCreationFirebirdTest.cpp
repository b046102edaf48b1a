// The Dorirazedud's creation mode on an embedded Firebird file, run as a child process; the
// result is read straight from the Firebird catalogue.
#include "DatabaseConn.h"
#include "DistributorTestSupport.h"
#include "ExpectedLayout.h"
#include "LayoutChecks.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using DistributorTest::DirectConnection;
using DistributorTest::RunResult;
using DistributorTest::runDorirazedud;

namespace {

struct FirebirdFile
{
    QString folder;  // ends with "/"
    QString name = QStringLiteral("test.FDB");
    QString path() const { return folder + name; }
};

FirebirdFile newFirebirdFile()
{
    FirebirdFile file;
    file.folder = QuorvexTest::newScratchDir(QStringLiteral("fdb")) + QLatin1Char('/');
    return file;
}

RunResult create(const FirebirdFile &file, const QString &mode = QStringLiteral("createsilent"),
                 const QString &dialect = QStringLiteral("firebird"))
{
    return runDorirazedud({mode, dialect, file.folder, file.name});
}

QString describe(const RunResult &run)
{
    return QStringLiteral("exit %1, stderr:\n%2").arg(run.exitCode).arg(QString::fromUtf8(run.standardError));
}

QStringList userTables(DirectConnection &db)
{
    QStringList tables = db.column(QStringLiteral(
        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "AND RDB$VIEW_BLR IS NULL"));
    tables.sort();
    return tables;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Tables with their columns, indexes, generators and triggers, against the expected layout.
void expectFirebirdCatalogue(DirectConnection &db)
{
    EXPECT_EQ(userTables(db), sorted(ExpectedLayout::upper(ExpectedLayout::tableNames())));
    for (const ExpectedLayout::Table &table : ExpectedLayout::kTables) {
        const QString name = QString::fromLatin1(table.name).toUpper();
        EXPECT_EQ(db.column(QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                                           "RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION"),
                            {name}),
                  ExpectedLayout::upper(ExpectedLayout::columns(table, false)))
            << table.name;
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE "
                                       "RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"))
                  .toInt(),
              int(std::size(ExpectedLayout::kTables)));

    QMap<QString, QString> indexes;
    for (const QString &row : db.rows(QStringLiteral(
             "SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$RELATION_NAME) FROM RDB$INDICES WHERE "
             "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$INDEX_NAME NOT STARTING WITH 'RDB$'")))
        indexes.insert(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1, 1));
    EXPECT_EQ(indexes, ExpectedLayout::firebirdIndexes());
    EXPECT_EQ(sorted(db.column(QStringLiteral(
                  "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$UNIQUE_FLAG = 1 AND "
                  "RDB$INDEX_NAME NOT STARTING WITH 'RDB$'"))),
              (QStringList{"IDXFA_FILEPATH", "IDXMARWELFA_FILEPATH", "IDXMARWELSR_FILEPATH"}));

    const QMap<QString, QString> expectedTriggers = ExpectedLayout::firebirdTriggers();
    QStringList expectedGenerators;
    for (const QString &value : expectedTriggers) expectedGenerators << value.section(QLatin1Char(':'), 1);
    EXPECT_EQ(sorted(db.column(QStringLiteral("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                              "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))),
              sorted(expectedGenerators));

    QMap<QString, QString> triggers;
    for (const QString &row : db.rows(QStringLiteral(
             "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_SOURCE FROM "
             "RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))) {
        const QStringList f = row.split(QLatin1Char('|'));
        ASSERT_EQ(f.size(), 3) << qPrintable(row);
        // The trigger may spell its generator in other letter case: the same generator.
        const QRegularExpression drawsFrom(QStringLiteral("GEN_ID\\((\\w+), 1\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
        const QString generator = drawsFrom.match(f[2]).captured(1).toUpper();
        triggers.insert(f[0], f[1] + QLatin1Char(':') + generator);
    }
    EXPECT_EQ(triggers, expectedTriggers);

    // Types where the dialect's choice matters: type code, sub-type, character length, NOT NULL.
    struct Field
    {
        const char *table, *column;
        const char *expected;
    };
    const Field fields[] = {
        {"FILEASSOCIATIONS", "FILEPATH", "37|0|1000|0"},          // VARCHAR(1000)
        {"PATIENTS", "PATIENTLABEL", "261|1|0|0"},                 // text blob
        {"KALVOMARKERSPIKEEEGBLOBS", "RAWEEG", "261|0|0|0"},       // binary blob
        {"TIMESERIESMETADATA", "SAMPLINGRATE", "27|0|0|0"},        // double precision
        {"TIMESERIESMETADATA", "OFFSET", "10|0|0|0"},              // float
        {"SESSIONS", "ONLINEFLAG", "14|0|1|0"},                    // CHAR
        {"MONTAGES", "MONTAGENAME", "261|1|0|1"},                  // NOT NULL
        {"MARWEL_EEGIMAGEINFOS", "MONTAGENAME", "261|1|0|1"},      // NOT NULL
        {"MARWEL_ACNSMARKERS", "BEGINTIME", "27|0|0|0"},           // double precision
        {"MARWEL_EEGIMAGES", "IMAGE", "261|0|0|0"},                // binary blob
        {"ACNSICUBGMARKERS", "SUPPRESSIONFLAG", "8|0|0|0"},        // INT
    };
    for (const Field &f : fields) {
        EXPECT_EQ(db.rows(QStringLiteral(
                      "SELECT f.RDB$FIELD_TYPE, COALESCE(f.RDB$FIELD_SUB_TYPE, 0), "
                      "COALESCE(f.RDB$CHARACTER_LENGTH, 0), COALESCE(rf.RDB$NULL_FLAG, 0) FROM "
                      "RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                      "WHERE rf.RDB$RELATION_NAME = ? AND rf.RDB$FIELD_NAME = ?"),
                          {QString::fromLatin1(f.table), QString::fromLatin1(f.column)}),
                  QStringList{QString::fromLatin1(f.expected)})
            << f.table << "." << f.column;
    }
}

// A run after a failed one completes the database: the whole layout and its default content.
void expectASecondRunCompletes(const FirebirdFile &file)
{
    const RunResult second = create(file);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));
    DirectConnection db = DirectConnection::firebird(file.path());
    ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
    expectFirebirdCatalogue(db);
    LayoutChecks::expectDefaultContent(db);
}

// A display name that no X server serves: its lock file is absent.
QString goneDisplay()
{
    int number = 4000;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) ++number;
    return QStringLiteral(":%1").arg(number);
}

}  // namespace

TEST(DatabaseCreationFirebird, CreatesBothLayoutsOnceAndASecondRunChangesNothing)
{
    const FirebirdFile file = newFirebirdFile();
    const RunResult first = create(file);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    ASSERT_TRUE(QFileInfo::exists(file.path()));

    QMap<QString, QString> before;
    {
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        expectFirebirdCatalogue(db);
        LayoutChecks::expectDefaultContent(db);
        before = DistributorTest::databaseSnapshot(db, LayoutChecks::tablesWithRows());
    }
    EXPECT_TRUE(DistributorTest::auditLogText().contains(
        QStringLiteral("Transaction: Created database: test.FDB, location: ") + file.folder +
        QStringLiteral(", port: , userName: , error: \n")))
        << qPrintable(DistributorTest::auditLogText());

    // Mode and dialect in any letter case; the version row makes the run a no-op.
    const RunResult second = create(file, QStringLiteral("CreateSilent"), QStringLiteral("FIREBIRD"));
    ASSERT_EQ(second.exitCode, 1) << qPrintable(describe(second));
    EXPECT_TRUE(second.standardError.contains(
        "Transaction: Database is not created because it already exists: test.FDB"));

    DirectConnection db = DirectConnection::firebird(file.path());
    ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
    EXPECT_EQ(DistributorTest::databaseSnapshot(db, LayoutChecks::tablesWithRows()), before);
    EXPECT_EQ(userTables(db).size(), int(std::size(ExpectedLayout::kTables)));

    // The before-insert triggers number the rows; an explicit key is kept and leaves the
    // generator alone.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (comment) VALUES ('a')")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (markerid, comment) VALUES (100, 'b')")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO markers (comment) VALUES ('c')")));
    EXPECT_EQ(db.column(QStringLiteral("SELECT markerid FROM markers ORDER BY markerid")),
              (QStringList{"1", "2", "100"}));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO marwel_fileassociations (filepath) VALUES ('/x')")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT fileassocid FROM marwel_fileassociations")).toInt(), 1);

    // The whole path (up to 1000 characters) is unique in every file table.
    const QString longPath = QString(999, QLatin1Char('p'));
    for (const char *table : {"fileassociations", "marwel_fileassociations", "marwel_systemreportfiles"}) {
        const QString insert = QStringLiteral("INSERT INTO %1 (filepath) VALUES (?)").arg(QString::fromLatin1(table));
        EXPECT_TRUE(db.exec(insert, {longPath + QLatin1Char('a')})) << table << qPrintable(db.lastError());
        EXPECT_TRUE(db.exec(insert, {longPath + QLatin1Char('b')})) << table << qPrintable(db.lastError());
        EXPECT_FALSE(db.exec(insert, {longPath + QLatin1Char('a')})) << table;
    }
}

TEST(DatabaseCreationFirebird, OnlyMissingTablesAreAddedAndExistingTablesKeepTheirRows)
{
    const FirebirdFile file = newFirebirdFile();
    const RunResult first = create(file);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));

    QMap<QString, QString> montagesBefore;
    const QStringList montageTables{QStringLiteral("montages"), QStringLiteral("montageChains"),
                                    QStringLiteral("marwel_montages"), QStringLiteral("marwel_montageChains")};
    {
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        montagesBefore = DistributorTest::databaseSnapshot(db, montageTables);
        // A table goes missing together with its generator; an existing table that is empty
        // stays empty; the version row says the layout is older.
        for (const char *statement :
             {"INSERT INTO patients (patientlabel) VALUES ('kept')", "DROP TABLE SESSIONS",
              "DROP GENERATOR SESSIONID_GEN", "DROP TABLE MARWEL_MARKERS",
              "DROP GENERATOR MARWEL_MARKERSID_GEN", "DELETE FROM markerTypes",
              "UPDATE dbVersion SET version = '2.0.9'"})
            ASSERT_TRUE(db.exec(QString::fromLatin1(statement))) << statement << qPrintable(db.lastError());
    }

    const RunResult second = create(file);
    ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));

    DirectConnection db = DirectConnection::firebird(file.path());
    ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
    expectFirebirdCatalogue(db);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT patientID, patientlabel FROM patients")),
              QStringList{QStringLiteral("1|kept")});
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM markerTypes")).toInt(), 0);
    EXPECT_EQ(db.column(QStringLiteral("SELECT version FROM dbVersion")), QStringList{QStringLiteral("2.0.9")});
    EXPECT_EQ(DistributorTest::databaseSnapshot(db, montageTables), montagesBefore);
    // The recreated table numbers from 1 again.
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO sessions (sessionlabel) VALUES ('s')")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT sessionID FROM sessions")).toInt(), 1);
}

TEST(DatabaseCreationFirebird, AFailedRunLeavesADatabaseThatTheNextRunCompletes)
{
    const FirebirdFile file = newFirebirdFile();
    {
        // An empty database that already holds a generator of the name layout 2 needs for its
        // markers table: that step fails after its table was made.
        DatabaseConn connection;
        ASSERT_TRUE(connection.openDatabase(
            DBConnectionArgs(file.folder, file.name, QString(), QString(), QString(), false),
            QStringLiteral("prepare"), false));
        QSqlQuery query(connection.database);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE GENERATOR MARWEL_MARKERSID_GEN")));
    }

    const RunResult failed = create(file);
    ASSERT_EQ(failed.exitCode, 255) << qPrintable(describe(failed));
    const QString message = QStringLiteral("MarwelDBLayoutCreator::createMarwelDatabaseLayout: unable to "
                                           "create database table 'marwel_markers'.");
    EXPECT_TRUE(QString::fromUtf8(failed.standardError).contains(message)) << qPrintable(describe(failed));
    EXPECT_TRUE(DistributorTest::auditLogText().contains(
        QStringLiteral("Transaction: Unable to create database: test.FDB, location: ") + file.folder +
        QStringLiteral(", port: , userName: , error: ") + message))
        << qPrintable(DistributorTest::auditLogText());

    {
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        // Layout 1 stays without its version table, so the next run does not take the database
        // for a current one; layout 2 stops before its markers table, whose half is gone.
        QStringList expected;
        for (const ExpectedLayout::Table &t : ExpectedLayout::kTables) {
            const QString name = QString::fromLatin1(t.name);
            if (name == QLatin1String("marwel_markers")) break;
            if (name != QLatin1String("dbVersion")) expected << name.toUpper();
        }
        EXPECT_EQ(userTables(db), sorted(expected));
        EXPECT_EQ(db.column(QStringLiteral("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE "
                                           "RDB$GENERATOR_NAME = 'MARWEL_MARKERSID_GEN'")),
                  QStringList{QStringLiteral("MARWEL_MARKERSID_GEN")})
            << "a generator the run did not make is not its to remove";
        ASSERT_TRUE(db.exec(QStringLiteral("DROP GENERATOR MARWEL_MARKERSID_GEN")));
    }

    expectASecondRunCompletes(file);
}

// A run cut off part-way (power loss, a killed process) leaves the tables up to a version table,
// with or without its row. The next run completes that database, keeping the rows it holds,
// instead of taking it for a current one or leaving it without a version for good.
TEST(DatabaseCreationFirebird, ARunCutOffAroundAVersionRowIsCompletedByTheNextRun)
{
    struct Case
    {
        const char *versionTable;  // the last table the cut-off run made
        bool versionRowWritten;
    };
    const Case cases[] = {{"dbVersion", true}, {"dbVersion", false}, {"marwel_dbVersion", false}};
    QMap<QString, QString> generatorOf;
    const QMap<QString, QString> triggers = ExpectedLayout::firebirdTriggers();
    for (const QString &value : triggers)
        generatorOf.insert(value.section(QLatin1Char(':'), 0, 0), value.section(QLatin1Char(':'), 1));

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.versionTable) + (c.versionRowWritten ? " with its row" : " without its row"));
        const FirebirdFile file = newFirebirdFile();
        const RunResult first = create(file);
        ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
        {
            DirectConnection db = DirectConnection::firebird(file.path());
            ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO patients (patientlabel) VALUES ('kept')")));
            if (!c.versionRowWritten) {
                ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM ") + QLatin1String(c.versionTable)));
            }
            QStringList notYetCreated;
            bool afterVersion = false;
            for (const ExpectedLayout::Table &t : ExpectedLayout::kTables) {
                if (afterVersion) notYetCreated.prepend(QString::fromLatin1(t.name).toUpper());
                afterVersion = afterVersion || QLatin1String(t.name) == QLatin1String(c.versionTable);
            }
            for (const QString &table : notYetCreated) {
                ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE ") + table)) << qPrintable(table) << qPrintable(db.lastError());
                if (generatorOf.contains(table)) {
                    ASSERT_TRUE(db.exec(QStringLiteral("DROP GENERATOR ") + generatorOf.value(table)))
                        << qPrintable(table) << qPrintable(db.lastError());
                }
            }
        }

        expectASecondRunCompletes(file);
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT patientID, patientlabel FROM patients")),
                  QStringList{QStringLiteral("1|kept")});
    }
}

// Firebird applies every statement of a table on its own: a run killed inside a table's
// statements (power loss, kill -9) leaves the table without some of its indexes, its generator
// or its trigger, and before its version row. The next run completes that table: without its
// generator and trigger every insert that leaves the key to the database fails. The rows kept
// in it stay, and the numbering goes on behind them.
TEST(DatabaseCreationFirebird, ARunKilledInsideATablesStatementsIsCompletedByTheNextRun)
{
    struct Case
    {
        const char *cutAfter;  // the last statement of the table the killed run made
        const char *table;
        const char *insert;    // a row that leaves the key to the database
        const char *key;
        QStringList removed;   // what the killed run had not made yet, newest first
    };
    const Case cases[] = {
        {"CREATE TABLE", "SESSIONS", "INSERT INTO sessions (sessionlabel) VALUES ('new')", "sessionID",
         {"DROP TRIGGER BI_SESSIONID", "DROP GENERATOR SESSIONID_GEN", "DROP INDEX IDXPAT_PATIENTID"}},
        {"an index", "FILEASSOCIATIONS", "INSERT INTO fileassociations (sessionid) VALUES (7)", "fileassocid",
         {"DROP TRIGGER BI_FILEASSOCID", "DROP GENERATOR FILEASSOCID_GEN", "DROP INDEX IDXFA_SESSIONID"}},
        {"CREATE GENERATOR", "PATIENTS", "INSERT INTO patients (patientlabel) VALUES ('new')", "patientID",
         {"DROP TRIGGER BI_PATIENTID"}},
        {"CREATE TRIGGER", "TIMESERIESMETADATA", "INSERT INTO timeSeriesMetaData (startTime) VALUES ('new')",
         "entryID", {"DROP INDEX ENTRYID"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " cut after " + c.cutAfter);
        const FirebirdFile file = newFirebirdFile();
        const RunResult first = create(file);
        ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
        const QString table = QString::fromLatin1(c.table);
        {
            DirectConnection db = DirectConnection::firebird(file.path());
            ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
            // Rows the table holds already: keys 1 and 2.
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(db.exec(QString::fromLatin1(c.insert))) << qPrintable(db.lastError());
            for (const QString &statement : c.removed)
                ASSERT_TRUE(db.exec(statement)) << qPrintable(statement) << qPrintable(db.lastError());
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM dbVersion")));
        }

        const RunResult second = create(file);
        ASSERT_EQ(second.exitCode, 0) << qPrintable(describe(second));
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        expectFirebirdCatalogue(db);
        LayoutChecks::expectDefaultContent(db);
        EXPECT_TRUE(db.exec(QString::fromLatin1(c.insert))) << qPrintable(db.lastError());
        EXPECT_EQ(db.column(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(QLatin1String(c.key), table)),
                  (QStringList{"1", "2", "3"}));
    }
}

// The default rows go in one by one after their table, each committed on its own: a run killed
// after a table with default rows (power loss, kill -9) leaves it with none or only some of them,
// and before the version row. The next run writes the rows still missing, numbered on behind
// those kept; without them the user management reads its entry as tampered with and the
// plug-ins find no marker type of their own.
TEST(DatabaseCreationFirebird, DefaultRowsAKilledRunDidNotWriteAreWrittenByTheNextRun)
{
    struct Cut
    {
        const char *table, *key, *generator;
        int rowsWritten;  // the rows the killed run had written
    };
    const Cut cuts[] = {
        {"markerTypes", "markertypeid", "MARKERTYPEID_GEN", 5},
        {"globalSettings", "settingID", "GLOBALSETTINGSID_GEN", 0},
        {"marwel_globalSettings", "settingID", "MARWEL_GLOBALSETTINGSID_GEN", 1},
        {"marwel_markerTypes", "markertypeid", "MARWEL_MARKERTYPEID_GEN", 0},
    };
    const FirebirdFile file = newFirebirdFile();
    const RunResult first = create(file);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(describe(first));
    {
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        for (const Cut &c : cuts) {
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 > %3")
                                    .arg(QLatin1String(c.table), QLatin1String(c.key))
                                    .arg(c.rowsWritten)))
                << c.table << qPrintable(db.lastError());
            ASSERT_TRUE(db.exec(QStringLiteral("SET GENERATOR %1 TO %2").arg(QLatin1String(c.generator)).arg(c.rowsWritten)))
                << c.generator << qPrintable(db.lastError());
        }
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM dbVersion")));
    }
    expectASecondRunCompletes(file);
}

// The connector takes a database whose version table holds the current version for a complete
// one and never starts a creation for it again. A run killed before it ends (the connector gives
// up on it after a minute, a power loss) must therefore not have written that version yet. The
// run here is held while it opens its default montages, a named pipe nobody writes, and killed
// there: after every table of layout 1 and before layout 2.
TEST(DatabaseCreationFirebird, ARunKilledBeforeItsEndLeavesADatabaseTheConnectorCreatesAgain)
{
    const FirebirdFile file = newFirebirdFile();
    const QString montageName = QStringLiteral("held-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString pipePath = QStringLiteral(QUORVEX_APP_DIR "/Resources/") + montageName + QStringLiteral(".xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0) << qPrintable(pipePath);
    struct RemovePipe
    {
        QString path;
        ~RemovePipe() { QFile::remove(path); }
    } removePipe{pipePath};

    QProcess process;
    process.setWorkingDirectory(QuorvexTest::newScratchDir(QStringLiteral("cwd")));
    process.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                  {QStringLiteral("createsilent"), QStringLiteral("firebird"), file.folder, file.name, montageName});
    ASSERT_TRUE(process.waitForStarted(30000));
    process.closeWriteChannel();
    // The pipe opens for writing once the run opens it for reading.
    int writer = -1;
    const QDeadlineTimer deadline(60000);
    while (writer < 0 && process.state() == QProcess::Running && !deadline.hasExpired()) {
        writer = ::open(QFile::encodeName(pipePath).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) QThread::msleep(20);
    }
    process.kill();
    process.waitForFinished();
    if (writer >= 0) ::close(writer);
    ASSERT_GE(writer, 0) << "the run never opened its default montages: "
                         << process.readAllStandardError().constData();

    {
        const DBConnectionArgs args(file.folder, file.name, QString(), QString(), QString(), false);
        DatabaseConn connection;
        ASSERT_TRUE(connection.openDatabase(args, QStringLiteral("check"), false));
        EXPECT_NE(connection.checkDB(args), 0) << "the killed run's database reads as current";
    }
    expectASecondRunCompletes(file);
}

// Every program of the installation shares the Firebird file, and several may start the creation
// of a missing database at once: one creates the file and fills it, the others wait for it and
// find the database current, instead of colliding on the file or a table.
TEST(DatabaseCreationFirebird, CreationsStartedTogetherAllSucceedAndWriteTheDefaultRowsOnce)
{
    for (int round = 1; round <= 4; ++round) {
        // Odd rounds: the file is missing; even rounds: another program made it, still empty.
        const bool fileMade = round % 2 == 0;
        SCOPED_TRACE(std::to_string(round) + (fileMade ? ", empty file" : ", no file"));
        const FirebirdFile file = newFirebirdFile();
        if (fileMade) {
            DatabaseConn connection;
            ASSERT_TRUE(connection.openDatabase(
                DBConnectionArgs(file.folder, file.name, QString(), QString(), QString(), false),
                QStringLiteral("prepare"), false));
        }
        const QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("firebird"), file.folder,
                                    file.name};
        const QVector<RunResult> runs = DistributorTest::runDorirazedudTogether({arguments, arguments, arguments});
        QStringList exitCodes;
        for (const RunResult &run : runs) {
            exitCodes << QString::number(run.exitCode);
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << qPrintable(describe(run));
        }
        EXPECT_EQ(exitCodes.count(QStringLiteral("0")), 1) << qPrintable(exitCodes.join(QLatin1Char(' ')));
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        expectFirebirdCatalogue(db);
        LayoutChecks::expectDefaultContent(db);
    }
}

// With a key file that cannot be used the creation cannot encipher the user management entry:
// it fails before the version table instead of stamping a database current whose entry is NULL
// (read as tampered for good), and a run with a usable key completes it.
TEST(DatabaseCreationFirebird, AnUnusableKeyFileFailsTheRunBeforeTheDatabaseIsCurrent)
{
    const FirebirdFile file = newFirebirdFile();
    const QString keyFile = file.folder + QStringLiteral("broken.key");
    ASSERT_TRUE(QuorvexTest::writeFile(keyFile, "general=zz\n"));
    const RunResult failed = runDorirazedud({QStringLiteral("createsilent"), QStringLiteral("firebird"), file.folder, file.name},
                                            QByteArray(), {{QStringLiteral("QUORVEX_KEY_FILE"), keyFile}});
    EXPECT_EQ(failed.exitCode, 255) << qPrintable(describe(failed));
    {
        DirectConnection db = DirectConnection::firebird(file.path());
        ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
        EXPECT_FALSE(userTables(db).contains(QStringLiteral("DBVERSION"))) << qPrintable(userTables(db).join(' '));
        if (userTables(db).contains(QStringLiteral("GLOBALSETTINGS"))) {
            EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM globalSettings WHERE settingValue IS NULL")).toInt(), 0);
        }
    }

    expectASecondRunCompletes(file);
}

TEST(DatabaseCreationFirebird, AMontageFileNameCannotLeaveTheResourcesFolder)
{
    const FirebirdFile file = newFirebirdFile();
    const RunResult run =
        runDorirazedud({QStringLiteral("createsilent"), QStringLiteral("firebird"), file.folder, file.name,
                        QStringLiteral("../../../../../../etc/hostname")});
    EXPECT_EQ(run.exitCode, 255) << qPrintable(describe(run));
    EXPECT_TRUE(run.standardError.contains("leads out of the Resources folder")) << qPrintable(describe(run));
    EXPECT_TRUE(run.standardError.contains(
        "QuorvexDBLayoutCreator::createQuorvexDatabaseLayout: unable to create default montages."));
}

// An unattended run may inherit the display of a desktop session that has ended: the silent run
// needs no display and creates the database all the same.
TEST(DatabaseCreationFirebird, ASilentRunWhoseDisplayIsGoneCreatesTheDatabase)
{
    const FirebirdFile file = newFirebirdFile();
    const RunResult run = runDorirazedud({QStringLiteral("createsilent"), QStringLiteral("firebird"), file.folder, file.name},
                                         QByteArray(),
                                         {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                          {QStringLiteral("DISPLAY"), goneDisplay()},
                                          {QStringLiteral("WAYLAND_DISPLAY"), QString()}});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(describe(run));
    DirectConnection db = DirectConnection::firebird(file.path());
    ASSERT_TRUE(db.isOpen()) << qPrintable(db.openError());
    expectFirebirdCatalogue(db);
    LayoutChecks::expectDefaultContent(db);
}
