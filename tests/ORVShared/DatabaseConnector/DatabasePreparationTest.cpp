// Trying out a database before the settings store it: writability, reaching it, having it
// created, and its version.
#include "DatabaseConn.h"
#include "DatabasePreparation.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

using namespace DatabaseTestSupport;

namespace {

// Makes a Firebird file holding the given tables through a plain connection of its own.
void makeFirebirdFile(const DBConnectionArgs &args, const QStringList &statements)
{
    // The connector is declared before the queries, so each query is gone before the connector is.
    // A failing ASSERT_TRUE returns from this helper alone: the failure is recorded, but the
    // calling test carries on with whatever part of the file was made.
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("maker"), false));
    for (const QString &statement : statements) {
        QSqlQuery q(conn.database);
        ASSERT_TRUE(q.exec(statement)) << qPrintable(statement) << qPrintable(q.lastError().text());
    }
}

}  // namespace

TEST(DatabasePreparation, ConnectionNameCarriesTheLocalTime)
{
    const QString name = DatabasePreparation::prepareConnectionName();
    // The parentheses are a capture group, not part of the name:
    // "PrepareConnection20240131T142530" matches, and captured(1) is "20240131T142530".
    const QRegularExpression pattern(QStringLiteral("^PrepareConnection(\\d{8}T\\d{6})$"));
    const auto match = pattern.match(name);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(name);
    // The T is quoted so that it is read as a literal letter. fromString() yields local time, so a
    // name stamped in UTC would miss the comparison below wherever the zone has an offset.
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    ASSERT_TRUE(stamp.isValid());
    // The stamp has whole seconds and the clock moves on between the two calls, hence a tolerance
    // instead of equality.
    EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 5);
}

TEST(DatabasePreparation, FolderThatCannotBeWrittenIsRefusedWithoutConnecting)
{
    FakeCreationProgram fake;
    LogCapture log;
    // A regular file where a folder is expected: no user, root included, can write below it.
    const QString blocker = QuorvexTest::newScratchDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    ASSERT_TRUE(QuorvexTest::writeFile(blocker, "x"));
    QString version = QStringLiteral("untouched");
    // Both spellings of the extension must take the same path; each pass adds one warning, which
    // gives the count of 2 below.
    for (const char *name : {"eeg.FDB", "eeg.fdb"}) {
        const DBConnectionArgs args(blocker + QStringLiteral("/sub/"), QString::fromLatin1(name), QString(), QString(),
                                    QString(), false);
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), false, version), 1);
    }
    // A refusal with result 1 leaves the caller's version string as it was.
    EXPECT_EQ(version, QStringLiteral("untouched"));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DatabasePreparation::prepareDatabaseFirebird - It seems that the "
                                                     "target location is write-protected or invalid. Please select "
                                                     "another file location. ")),
              2);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    EXPECT_TRUE(fake.runs().isEmpty());
    EXPECT_EQ(QuorvexTest::readFile(blocker), QByteArray("x"));
}

TEST(DatabasePreparation, NewFirebirdFileIsCreatedWithItsTables)
{
    FakeCreationProgram fake;
    // Must follow the construction of the fake, whose constructor clears the version set here.
    fake.createVersionTable(QStringLiteral("2.1.2"));
    LogCapture log;
    QString folder;
    const DBConnectionArgs args = firebirdArgs(QStringLiteral("quorvex_V2_1.FDB"), &folder);
    QString version;
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QStringLiteral("Sleep"), false, version), 0)
        << qPrintable(log.all());
    EXPECT_EQ(version, QStringLiteral("2.1.2"));
    // Fatal on purpose: the next line indexes the first run.
    ASSERT_EQ(fake.runs().size(), 1);
    // The second parameter of the preparation reaches the creation program as its argument at
    // index 4. value() gives an empty string for a shorter list, so that case fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(fake.runs()[0].arguments.value(4), QStringLiteral("Sleep"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/quorvex_V2_1.FDB")).isFile());
    // The write test puts a file of this name beside the database and has to take it away again.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testWritablity.txt")));
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());

    // A link under the write test's name (left in a shared folder by another account) is removed,
    // not followed: the file it points to keeps its content.
    const QString victim = QuorvexTest::newScratchDir(QStringLiteral("victim")) + QStringLiteral("/settings.cfg");
    ASSERT_TRUE(QuorvexTest::writeFile(victim, "keep me"));
    // QFile::link() takes the target first: the new link lies in the database folder and points to
    // the victim file. The database exists from the first call, so this second call also runs the
    // write test on a folder in use.
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/testWritablity.txt")));
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QStringLiteral("Sleep"), false, version), 0)
        << qPrintable(log.all());
    EXPECT_EQ(QuorvexTest::readFile(victim), QByteArray("keep me"));
    // exists() follows links and would miss one whose target is gone; isSymLink() looks at the
    // entry itself.
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/testWritablity.txt")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testWritablity.txt")));
}

TEST(DatabasePreparation, ExistingFirebirdFilesByVersion)
{
    FakeCreationProgram fake;
    LogCapture log;
    const struct
    {
        const char *stored;   // nullptr: empty version table
        bool secondLayout;
        // 0 is an accepted version; 2 means the database was reached but its version was not
        // accepted, and the version found is still handed back.
        int result;
        const char *version;
    } cases[] = {
        {"2.1.2", false, 0, "2.1.2"},
        {"2.0.0", false, 2, "2.0.0"},
        {nullptr, false, 2, "unknown"},
        {"2.1.2", true, 2, "1.9"},  // the second layout's own table decides the version
    };
    for (const auto &c : cases) {
        const DBConnectionArgs args = firebirdArgs();
        // Each file holds both version tables with differing contents, so a lookup in the wrong
        // one shows: the first case would give 1.9 instead of 2.1.2, the last 2.1.2 instead of
        // 1.9.
        QStringList statements = {QStringLiteral("CREATE TABLE dbVersion (version VARCHAR(20))"),
                                  QStringLiteral("CREATE TABLE marwel_dbVersion (version VARCHAR(20))"),
                                  QStringLiteral("INSERT INTO marwel_dbVersion VALUES ('1.9')")};
        // Without this insert dbVersion exists but has no row, which is reported as "unknown" and
        // not as a missing table.
        if (c.stored)
            statements << QStringLiteral("INSERT INTO dbVersion VALUES ('%1')").arg(QString::fromLatin1(c.stored));
        makeFirebirdFile(args, statements);
        QString version;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), c.secondLayout, version), c.result)
            << c.stored;
        EXPECT_EQ(version, QString::fromLatin1(c.version));
    }
    // A version that is not accepted does not start the creation program; existing tables are left
    // to the caller's decision.
    EXPECT_TRUE(fake.runs().isEmpty());
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("DatabasePreparation::doDatabaseVersionCheck - User tried "
                                                          "to configure a database with version 2.0.0.")));
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("DatabasePreparation::getDatabaseVersion - No dbversion "
                                                          "entry found.")));
}

TEST(DatabasePreparation, HostNamingTheFirebirdFileIsTheDatabasePrepared)
{
    // The connector opens the host's file and takes no notice of the database name beside it (the
    // plug-ins put "ORVDatabase.FDB" there when none is given): the preparation tries that file,
    // whether it holds its tables already or is still to be made.
    FakeCreationProgram fake;
    fake.createVersionTable(QStringLiteral("2.1.2"));
    LogCapture log;
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "file present" : "file missing");
        const QString file = QuorvexTest::newScratchDir(QStringLiteral("host-file")) + QStringLiteral("/eeg.FDB");
        // The host is the full file path here, while the name beside it differs, so using the name
        // would lead to another file.
        const DBConnectionArgs args(file, QStringLiteral("ORVDatabase.FDB"), QString(), QString(), QString(), false);
        if (present)
            makeFirebirdFile(args, {QStringLiteral("CREATE TABLE dbVersion (version VARCHAR(20))"),
                                    QStringLiteral("INSERT INTO dbVersion VALUES ('2.1.2')")});
        QString version;
        EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), false, version), 0)
            << qPrintable(log.all());
        EXPECT_EQ(version.toStdString(), "2.1.2");
        // In the "file missing" pass this shows that the creation went to the host's path.
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
    // The count spans both passes: the present file needs no run, the missing one needs one.
    EXPECT_EQ(fake.runs().size(), 1);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST(DatabasePreparation, ExistingFileWithoutVersionTableDependsOnTheCreationRun)
{
    // No version table is requested from the fake, so the result follows from its exit code alone:
    // "0" gives 0, "255" gives 1.
    FakeCreationProgram fake;
    LogCapture log;
    for (const char *exitCode : {"0", "255"}) {
        fake.setExitCode(QString::fromLatin1(exitCode));
        const DBConnectionArgs args = firebirdArgs();
        makeFirebirdFile(args, {QStringLiteral("CREATE TABLE foreign_table (x INTEGER)")});
        DatabaseConn conn;
        // Calls the inner step directly, since prepareAndVerifyDatabase() takes no connector whose
        // state could be checked afterwards.
        const int result = DatabasePreparation::prepareDatabaseFirebird(args, QString(), &conn);
        EXPECT_EQ(result, exitCode[0] == '0' ? 0 : 1) << exitCode;
        // Left open for the caller when it succeeded.
        if (result == 0) {
            EXPECT_TRUE(conn.isOpen);
        }
    }
    // The file opens in both passes, but its lack of a version table is enough to start the
    // program each time.
    EXPECT_EQ(fake.runs().size(), 2);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DatabasePreparation::prepareDatabaseFirebird - The configured "
                                                     "database is not reachable, database creation failed.")),
              1);
}

TEST(DatabasePreparation, ExistingFileWithoutVersionTableGetsItsTables)
{
    // The creation program opens the file itself while the preparation's connector is open.
    FakeCreationProgram fake;
    fake.createVersionTable(QStringLiteral("2.1.2"));
    LogCapture log;
    const DBConnectionArgs args = firebirdArgs();
    makeFirebirdFile(args, {QStringLiteral("CREATE TABLE foreign_table (x INTEGER)")});
    QString version;
    // Goes through the version check too, so 0 requires that the table written by the other
    // program is visible to the preparation afterwards.
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(args, QString(), false, version), 0) << qPrintable(log.all());
    EXPECT_EQ(version, QStringLiteral("2.1.2"));
    EXPECT_EQ(fake.runs().size(), 1);
}

TEST(DatabasePreparation, MultiUserDatabaseOnTheServer)
{
    // Declares `server`, and leaves the test as skipped when the variables are absent, so it
    // stands before anything that needs the server.
    QUORVEX_REQUIRE_MYSQL(server);
    FakeCreationProgram fake;
    LogCapture log;
    ScratchMySqlDatabase scratch(server);
    ASSERT_TRUE(scratch.created);
    QString version;

    // An empty database is created through the creation program.
    fake.createVersionTable(QStringLiteral("2.1.2"));
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(scratch.args(), QString(), false, version), 0)
        << qPrintable(log.all());
    EXPECT_EQ(version, QStringLiteral("2.1.2"));
    EXPECT_EQ(fake.runs().size(), 1);

    // Present tables: no run; an old version is handed back.
    ASSERT_TRUE(scratch.exec(QStringLiteral("UPDATE dbVersion SET version = '2.0.0'")));
    EXPECT_EQ(DatabasePreparation::prepareAndVerifyDatabase(scratch.args(), QString(), false, version), 2);
    EXPECT_EQ(version, QStringLiteral("2.0.0"));
    // Still the one run from the first call.
    EXPECT_EQ(fake.runs().size(), 1);

    // A wrong password: not reachable, also when the certificate is trusted.
    DBConnectionArgs wrong = scratch.args();
    wrong.password = QStringLiteral("wrong-pw");
    DatabaseConn conn;
    EXPECT_EQ(DatabasePreparation::prepareDatabaseMultiUserDatabases(wrong, QString(), &conn), 1);
    EXPECT_FALSE(conn.isOpen);
    EXPECT_FALSE(log.anyContains(QStringLiteral("wrong-pw")));
    // The capture began before the first call, so this also covers the successful connections made
    // with the real password.
    EXPECT_FALSE(log.anyContains(server.password));
}
