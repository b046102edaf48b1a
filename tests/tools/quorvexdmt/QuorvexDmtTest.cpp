// quorvexdmt as a child process: an import from a Firebird file into MariaDB and back, compared
// table by table with isql-fb and mariadb; passwords only on standard input; no database made
// while opening a source; a failed or killed import leaves the target as it was; the target's
// own rows and settings are never overwritten; Firebird keys go on from the imported ones; a
// source that goes on storing meanwhile is read in one snapshot.
#include "PatientTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <sys/types.h>

#include <algorithm>
#include <iterator>

using namespace PatientTestSupport;

namespace {

const QString kProgram = QStringLiteral(QUORVEX_APP_DIR "/quorvexdmt");

// The tables compared: the patient tables and the run rows, every column that both engines
// print alike.
const QList<QPair<QString, QStringList>> kTables{
    {"patients", {"patientID", "patientLabel", "forename", "surname", "birthdate"}},
    {"sessions", {"sessionID", "patientID", "sessionLabel", "sessiondate", "referenceElectrode"}},
    {"fileassociations", {"fileassocid", "sessionid", "filepath", "startTime", "modality"}},
    {"SessionsWorkedUp", {"sessionWorkUpID", "sessionID", "pluginName", "isCalculating", "stillAliveTimeStamp"}},
    {"markerTypes", {"markertypeid", "markerTypeName", "color"}},
};

QMap<QString, QStringList> snapshot(EngineDatabase &db)
{
    QMap<QString, QStringList> all;
    for (const auto &t : kTables) {
        QString error;
        all[t.first] = db.rows(t.first, t.second, &error);
        EXPECT_TRUE(error.isEmpty()) << t.first.toStdString() << ": " << error.toStdString();
    }
    return all;
}

// isql-fb on a Firebird database of the tests as SYSDBA, the statements in UTF-8; its exit code.
int isqlUtf8(const EngineDatabase &db, const QString &sql, QByteArray *out, QByteArray *err)
{
    return QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                   {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                    QStringLiteral("-ch"), QStringLiteral("UTF8"), db.fdbPath},
                                   sql.toUtf8(), out, err);
}

QString description(const EngineDatabase &db)
{
    if (db.kind == Kind::Firebird)
        return QStringLiteral("firebird,") + db.fdbPath;
    // The password stays empty: it comes on standard input.
    return QStringLiteral("mysql,%1,%2,%3,%4,").arg(db.args.hostOrFolder, db.args.port, db.args.databaseName, db.args.user);
}

QByteArray passwords(const EngineDatabase &source, const EngineDatabase &target)
{
    return source.args.password.toUtf8() + '\n' + target.args.password.toUtf8() + '\n';
}

int runImport(const EngineDatabase &source, const EngineDatabase &target, QByteArray *err,
              const QString &scope = QStringLiteral("--patients"), bool replace = true)
{
    QStringList args{scope, "all", "--source", description(source), "--target", description(target), "-copy"};
    if (replace)
        args << "-replace";
    args << "-force" << "--passwords-on-stdin";
    QByteArray out;
    return QuorvexTest::runProgram(kProgram, args, passwords(source, target), &out, err);
}

// Whether the process stopped on SIGSTOP, waiting up to 10 s for it: kill() returns before the
// signal is acted on.
bool waitUntilStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    for (int i = 0; i < 1000; ++i) {
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        stat.close();
        // The state follows the program name, which is in parentheses and may hold blanks.
        const int end = fields.lastIndexOf(')');
        if (end >= 0 && fields.mid(end + 2, 1) == "T")
            return true;
        QThread::msleep(10);
    }
    return false;
}

// mariadb on the database of db, a MariaDB database of the tests; its output, trimmed.
QString mariadbOn(const EngineDatabase &db, const QString &sql)
{
    qputenv("MYSQL_PWD", db.server.password.toUtf8());
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("mariadb"),
                                      {QStringLiteral("-h"), db.server.host, QStringLiteral("-P"), db.server.port,
                                       QStringLiteral("-u"), db.server.user, QStringLiteral("-N"), QStringLiteral("-B"),
                                       QStringLiteral("-e"), sql, db.mysql->name},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    return QString::fromUtf8(out).trimmed();
}

// Starts the import from source into target in p and stops it (SIGSTOP) once it has reported
// the table after, with all it reported in out. *caught tells whether it stopped before it
// reported the table before: if it got past that first, it is killed, and the try shows nothing.
void stopImportBetween(QProcess &p, const EngineDatabase &source, const EngineDatabase &target, const QByteArray &after,
                       const QByteArray &before, QByteArray &out, bool *caught)
{
    *caught = false;
    p.start(kProgram, {"--patients", "all", "--source", description(source), "--target", description(target), "-copy",
                       "-replace", "-force", "--passwords-on-stdin"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(passwords(source, target));
    p.closeWriteChannel();
    const QByteArray reported = "copied " + after + ':';
    while (!out.contains(reported) && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput().toLower();
    }
    ASSERT_TRUE(out.contains(reported)) << out.toStdString() << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGSTOP);
    // Once it has stopped, the pipe holds all it reported; QProcess has only read part of it.
    ASSERT_TRUE(waitUntilStopped(p.processId()));
    while (p.waitForReadyRead(100))
        out += p.readAllStandardOutput().toLower();
    if (out.contains("copied " + before + ':')) {
        p.kill();
        p.waitForFinished(120000);
        return;
    }
    *caught = true;
}

// stopImportBetween() after the patients and before ProcessedRanges, the table after them.
void stopImportAfterThePatients(QProcess &p, const EngineDatabase &source, const EngineDatabase &target,
                                QByteArray &out, bool *caught)
{
    stopImportBetween(p, source, target, "patients", "processedranges", out, caught);
}

class QuorvexDmt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        MySqlServer server;
        if (!mySqlServer(server))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
    }
};

TEST_F(QuorvexDmt, FirebirdIntoMariaDbAndBackComparedTableByTable)
{
    EngineDatabase firebird, mariadb, back;
    ASSERT_TRUE(layoutDatabase(firebird, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(mariadb, Kind::MySql));
    ASSERT_TRUE(layoutDatabase(back, Kind::Firebird));
    fillSource(firebird);
    const QMap<QString, QStringList> original = snapshot(firebird);
    ASSERT_EQ(original["patients"].size(), 2);
    ASSERT_EQ(original["fileassociations"].size(), 3);

    QByteArray err;
    ASSERT_EQ(runImport(firebird, mariadb, &err), 0) << err.toStdString();
    EXPECT_EQ(snapshot(mariadb), original);
    ASSERT_EQ(runImport(mariadb, back, &err), 0) << err.toStdString();
    EXPECT_EQ(snapshot(back), original);

    // The imported database goes on working: the next patient gets a key of its own, and the
    // imported patients read back deciphered.
    TestPatientManager manager;
    ASSERT_TRUE(manager.init(back.driver, back.args, false, QString()));
    manager.slot_createNewPatient(QStringLiteral("IMP-3"), QString(), QString(), QStringLiteral("2000-01-01"),
                                  QStringLiteral("Later"), QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("Cz"),
                                  false, {makeFile(QuorvexTest::newScratchDir("later"), "l.TRC")}, {});
    int id = -1;
    EXPECT_TRUE(manager.isPatientWithSameNamePresent(id, QString(), QStringLiteral("jürgen"), QStringLiteral("ölz"),
                                                     QStringLiteral("1960-02-29")));
    int third = -1;
    ASSERT_TRUE(manager.isPatientWithSameNamePresent(third, QStringLiteral("IMP-3"), {}, {}, {}));
    EXPECT_GT(third, 2);
}

// Firebird keys come from generators through insert triggers. After an import into a fresh
// Firebird file, a row inserted without a key (by isql-fb, as any other client would) gets the
// largest imported key plus one in every table the import filled.
TEST(QuorvexDmtFirebird, RowsInsertedWithoutAKeyAfterAnImportGetTheNextKey)
{
    EngineDatabase source, target;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(target, Kind::Firebird));
    fillSource(source, 5);
    QByteArray err;
    ASSERT_EQ(runImport(source, target, &err), 0) << err.toStdString();

    const struct
    {
        const char *table, *key, *column;
    } tables[] = {
        {"patients", "patientID", "patientlabel"},
        {"sessions", "sessionID", "sessionlabel"},
        {"fileassociations", "fileassocid", "filepath"},
        {"SessionsWorkedUp", "sessionWorkUpID", "pluginName"},
        {"markerTypes", "markertypeid", "markerTypeName"},
        {"globalSettings", "settingID", "settingKey"},
    };
    QString sql = QStringLiteral("SET HEADING OFF;\n");
    for (const auto &t : tables)
        sql += QStringLiteral("SELECT 'max ' || COALESCE(MAX(%2), 0) FROM %1;\n"
                              "INSERT INTO %1 (%3) VALUES ('after import') RETURNING 'new ' || %2;\n")
                   .arg(QLatin1String(t.table), QLatin1String(t.key), QLatin1String(t.column));
    sql += QStringLiteral("COMMIT;\n");
    QByteArray out;
    ASSERT_EQ(isqlUtf8(target, sql, &out, &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    QList<qint64> largest, inserted;
    for (const QByteArray &line : out.split('\n')) {
        const QByteArray v = line.trimmed();
        if (v.startsWith("max "))
            largest << v.mid(4).toLongLong();
        else if (v.startsWith("new "))
            inserted << v.mid(4).toLongLong();
    }
    ASSERT_EQ(largest.size(), int(std::size(tables))) << out.toStdString();
    ASSERT_EQ(inserted.size(), int(std::size(tables))) << out.toStdString() << err.toStdString();
    for (int i = 0; i < largest.size(); ++i) {
        EXPECT_EQ(inserted[i], largest[i] + 1) << tables[i].table;
        if (QByteArray(tables[i].table) != "globalSettings" && QByteArray(tables[i].table) != "markerTypes") {
            EXPECT_GT(largest[i], 1) << tables[i].table << " holds the imported rows";
        }
    }
}

// The target's own rows are never overwritten: another patient under an imported key fails the
// whole import, the installation's sign-in settings stay the target's, a second import of the
// same rows changes nothing, and a source or target that is not a database of the system is
// refused.
TEST(QuorvexDmtFirebird, TheTargetsOwnRowsAndSettingsAreNeverOverwritten)
{
    auto isql = [](const EngineDatabase &db, const QString &sql) {
        QByteArray out, err;
        const int code = isqlUtf8(db, sql, &out, &err);
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    };
    const QStringList settingColumns{QStringLiteral("settingID"), QStringLiteral("settingKey"),
                                     QStringLiteral("settingValue")};
    EngineDatabase source, used, fresh;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(used, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(fresh, Kind::Firebird));
    fillSource(source);
    isql(source, QStringLiteral("UPDATE globalSettings SET settingValue = 'from the source';\nCOMMIT;\n"));
    {
        TestPatientManager manager;
        ASSERT_TRUE(manager.init(used.driver, used.args, false, QString()));
        manager.slot_createNewPatient(QStringLiteral("OWN-1"), QStringLiteral("Alice"), QStringLiteral("Target"),
                                      QStringLiteral("1970-01-01"), QStringLiteral("Own"),
                                      QStringLiteral("2024-05-01 08:00:00"), QStringLiteral("Cz"), false,
                                      {makeFile(QuorvexTest::newScratchDir("own"), "own.TRC")}, {});
    }
    const QMap<QString, QStringList> usedBefore = snapshot(used);
    ASSERT_EQ(usedBefore["patients"].size(), 1);

    QByteArray err;
    EXPECT_EQ(runImport(source, used, &err), 1);
    EXPECT_TRUE(err.contains("already holds another row with the key 1")) << err.toStdString();
    EXPECT_EQ(snapshot(used), usedBefore);

    const QStringList settingsBefore = fresh.rows(QStringLiteral("globalSettings"), settingColumns);
    ASSERT_FALSE(settingsBefore.isEmpty());
    ASSERT_EQ(runImport(source, fresh, &err), 0) << err.toStdString();
    const QMap<QString, QStringList> imported = snapshot(fresh);
    EXPECT_EQ(imported, snapshot(source));
    EXPECT_EQ(fresh.rows(QStringLiteral("globalSettings"), settingColumns), settingsBefore);
    ASSERT_EQ(runImport(source, fresh, &err), 0) << err.toStdString();
    EXPECT_EQ(snapshot(fresh), imported);

    EngineDatabase foreign;
    foreign.kind = Kind::Firebird;
    foreign.fdbPath = QuorvexTest::newScratchDir("foreign") + QStringLiteral("/other.FDB");
    QByteArray out;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("isql-fb"), {QStringLiteral("-q")},
                                      QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA';\nCREATE TABLE other (n INTEGER);\n"
                                                     "COMMIT;\n")
                                          .arg(foreign.fdbPath)
                                          .toUtf8(),
                                      &out, &err),
              0)
        << err.toStdString();
    EXPECT_EQ(runImport(foreign, fresh, &err), 1);
    EXPECT_TRUE(err.contains("not a database of the system")) << err.toStdString();
    EXPECT_EQ(snapshot(fresh), imported);
    // Nor is such a database a target: nothing of the source could go there.
    EXPECT_EQ(runImport(source, foreign, &err), 1);
    EXPECT_TRUE(err.contains("The target is not a database of the system")) << err.toStdString();
}

// A source of another installation holds its patients enciphered with that installation's key:
// such a patient fails the import and leaves the target as it was, instead of arriving with a
// label and names this installation cannot read. A text of another form, as other tools write
// it, and the source's own patients come in as they are.
TEST(QuorvexDmtFirebird, PatientsEncipheredWithAnotherKeyFailTheImport)
{
    const struct
    {
        const char *what;
        bool otherKey;  // the label enciphered with another key, else stored as the text itself
        int exitCode;
    } cases[] = {
        {"another installation's key", true, 1},
        {"a text as other tools write it", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EngineDatabase source, target;
        ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
        ASSERT_TRUE(layoutDatabase(target, Kind::Firebird));
        fillSource(source);
        // Enciphered only now: the installation's keys are read at the first use of a cipher,
        // which must come after the test keys are in place.
        const QString label = c.otherKey
                                  ? CipherTestSupport::KeyedEncrypt(QByteArray(32, '\x5a')).encryptToBase64("FOREIGN-1")
                                  : QStringLiteral("IMPORT-0001");
        QByteArray out, err;
        ASSERT_EQ(isqlUtf8(source,
                           QStringLiteral("INSERT INTO patients (patientID, patientlabel, forename, surname, birthdate) "
                                          "VALUES (50, '%1', '', '', '');\nCOMMIT;\n")
                               .arg(label),
                           &out, &err),
                  0)
            << err.toStdString();
        ASSERT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
        const QMap<QString, QStringList> before = snapshot(target);

        EXPECT_EQ(runImport(source, target, &err), c.exitCode) << err.toStdString();
        const QMap<QString, QStringList> after = snapshot(target);
        if (c.exitCode == 0) {
            EXPECT_TRUE(after == snapshot(source)) << after["patients"].join('\n').toStdString();
        } else {
            EXPECT_TRUE(err.toLower().contains("(patient 50, column patientlabel)")) << err.toStdString();
            EXPECT_TRUE(err.contains("another key")) << err.toStdString();
            EXPECT_TRUE(after == before) << after["patients"].join('\n').toStdString();
        }
    }
}

// With -replace a row already under the key stays only where it is the same row. A column of
// double precision is compared as a double: a sampling rate that a float would round to the
// target's (256.00001 and 256, 999.99997 and 1000) is another row and fails the import.
TEST(QuorvexDmtFirebird, ADoubleThatDiffersBeyondFloatPrecisionIsAnotherRow)
{
    const char *const cases[][2] = {{"256.00001", "256"}, {"999.99997", "1000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        EngineDatabase source, target;
        ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
        ASSERT_TRUE(layoutDatabase(target, Kind::Firebird));
        QByteArray out, err;
        const auto rate = [&](EngineDatabase &db, const char *value) {
            ASSERT_EQ(isqlUtf8(db,
                               QStringLiteral("UPDATE OR INSERT INTO timeSeriesMetaData (entryID, sessionWorkUpID, "
                                              "samplingRate) VALUES (5, 1, %1) MATCHING (entryID);\nCOMMIT;\n")
                                   .arg(QLatin1String(value)),
                               &out, &err),
                      0)
                << err.toStdString();
            ASSERT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
        };
        rate(source, c[0]);
        ASSERT_EQ(runImport(source, target, &err), 0) << err.toStdString();
        rate(target, c[1]);
        const QStringList columns{QStringLiteral("entryID"), QStringLiteral("samplingRate")};
        const QStringList before = target.rows(QStringLiteral("timeSeriesMetaData"), columns);
        ASSERT_EQ(before.size(), 1);
        ASSERT_NE(before, source.rows(QStringLiteral("timeSeriesMetaData"), columns));

        EXPECT_EQ(runImport(source, target, &err), 1);
        EXPECT_TRUE(err.contains("already holds another row with the key 5")) << err.toStdString();
        EXPECT_EQ(target.rows(QStringLiteral("timeSeriesMetaData"), columns), before);
    }
}

TEST_F(QuorvexDmt, RefusalsChangeNothing)
{
    EngineDatabase source, target;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
    fillSource(source);
    fillSource(target);  // the same keys, other rows
    const QMap<QString, QStringList> before = snapshot(target);
    QByteArray out, err;

    // A password on the command line is refused before anything is opened.
    QString withPassword = description(target) + QStringLiteral("secret");
    EXPECT_EQ(QuorvexTest::runProgram(kProgram, {"--patients", "all", "--source", description(source), "--target",
                                                 withPassword, "-copy", "-replace", "-force"},
                                      QByteArray(), &out, &err),
              2);
    EXPECT_TRUE(err.contains("standard input")) << err.toStdString();

    // A source file that does not exist is reported and never made.
    EngineDatabase missing;
    missing.kind = Kind::Firebird;
    missing.fdbPath = QuorvexTest::newScratchDir("missing") + QStringLiteral("/old.FDB");
    EXPECT_EQ(runImport(missing, target, &err), 1);
    EXPECT_TRUE(err.contains("does not exist")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing.fdbPath));

    // Without -replace the first key already present fails the import, after earlier tables were
    // copied: the whole import is rolled back.
    EXPECT_EQ(runImport(source, target, &err, QStringLiteral("--patientsonly"), false), 1);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(snapshot(target), before);
    // With -replace as well, once a key is held by another row (the files lie elsewhere).
    EXPECT_EQ(runImport(source, target, &err), 1);
    EXPECT_TRUE(err.contains("already holds another row")) << err.toStdString();
    EXPECT_EQ(snapshot(target), before);
}

// A MySQL port that is no port number (junk after the digits, a sign, more than 65535) is
// refused as an unusable command line before anything is opened, instead of the connector
// reading it as no port and going to the server's default port, another server than the one
// named. An empty port still means the default one.
TEST_F(QuorvexDmt, AMySqlPortThatIsNoPortNumberIsRefusedBeforeAnythingIsOpened)
{
    EngineDatabase source, target;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
    fillSource(source);
    const QMap<QString, QStringList> before = snapshot(target);
    const QString port = target.args.port;
    for (const QString &typed : {port + QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("99999"),
                                 QStringLiteral("1e3"), QStringLiteral("-") + port, QStringLiteral("0")}) {
        SCOPED_TRACE(typed.toStdString());
        const QString wrongTarget = QStringLiteral("mysql,%1,%2,%3,%4,")
                                        .arg(target.args.hostOrFolder, typed, target.args.databaseName, target.args.user);
        QByteArray out, err;
        EXPECT_EQ(QuorvexTest::runProgram(kProgram,
                                          {"--patients", "all", "--source", description(source), "--target", wrongTarget,
                                           "-copy", "-replace", "-force", "--passwords-on-stdin"},
                                          passwords(source, target), &out, &err),
                  2);
        EXPECT_TRUE(err.contains("port")) << err.toStdString();
        EXPECT_EQ(snapshot(target), before);
    }
}

// The connector tells the engine from the connection itself: a Firebird file by its suffix
// FDB, a MySQL server by its numeric address, anything else an SQL Server data source. A
// description of one kind that the connector would open as another (a Firebird file named
// otherwise, a MySQL server by its host name, an SQL Server at a numeric address, which is a
// MySQL server's) is refused as an unusable command line before anything is opened, instead of
// an attempt on another engine, or on another server than the one named.
TEST(QuorvexDmtDescriptions, ADescriptionTheConnectorWouldOpenAsAnotherEngineIsRefused)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("dmt_kinds"));
    const QString otherSuffix = dir + QStringLiteral("/old.gdb");
    ASSERT_TRUE(QuorvexTest::writeFile(otherSuffix, "a Firebird file under another name"));
    const QString target = QStringLiteral("firebird,") + dir + QStringLiteral("/target.FDB");
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/target.FDB"), "the target"));
    const struct
    {
        QString description;
        const char *said;
    } cases[] = {
        {QStringLiteral("firebird,") + otherSuffix, "FDB"},
        {QStringLiteral("mysql,localhost,3306,quorvex,admin,"), "numeric address"},
        {QStringLiteral("mysql,db.example.org,,quorvex,admin,"), "numeric address"},
        {QStringLiteral("odbc,127.0.0.1,quorvex,sa,,false"), "numeric address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        QByteArray out, err;
        EXPECT_EQ(QuorvexTest::runProgram(kProgram,
                                          {"--patients", "all", "--source", c.description, "--target", target, "-copy",
                                           "-replace", "-force", "--passwords-on-stdin"},
                                          QByteArray("\n\n"), &out, &err),
                  2)
            << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
    }
    EXPECT_EQ(QuorvexTest::readFile(dir + QStringLiteral("/target.FDB")), QByteArray("the target"));
}

// The target server drops the import's connection between two tables. The client must not connect
// anew and go on outside the import's transaction (the server rolled that back): the import fails
// and the target is as it was. The import is stopped once it reports the patients; on a busy
// machine it may have gone on through the long table of run rows (and the commit) before it
// stops. Such a try shows nothing and is made again on fresh databases with more run rows.
TEST_F(QuorvexDmt, AConnectionLostBetweenTablesFailsTheImportAndLeavesTheTargetAsItWas)
{
    bool caught = false;
    for (int extraRuns = 8000; !caught && extraRuns <= 32000; extraRuns *= 2) {
        SCOPED_TRACE(extraRuns);
        EngineDatabase source, target;
        ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
        ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
        fillSource(source, extraRuns);
        const QMap<QString, QStringList> before = snapshot(target);

        QProcess p;
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(stopImportBetween(p, source, target, "patients", "sessionsworkedup", out, &caught));
        if (!caught)
            continue;
        ASSERT_FALSE(out.contains("committed")) << out.toStdString();
        const QString ids = mariadbOn(target, QStringLiteral("SELECT GROUP_CONCAT(id) FROM information_schema.processlist "
                                                             "WHERE db = '%1' AND id <> CONNECTION_ID()")
                                                  .arg(target.mysql->name));
        ASSERT_FALSE(ids.isEmpty() || ids == QLatin1String("NULL"));
        QString kills;
        for (const QString &id : ids.split(QLatin1Char(',')))
            kills += QStringLiteral("KILL CONNECTION %1; ").arg(id.toInt());
        mariadbOn(target, kills);
        ::kill(pid_t(p.processId()), SIGCONT);
        ASSERT_TRUE(p.waitForFinished(120000));
        out += p.readAllStandardOutput().toLower();
        EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << p.readAllStandardError().toStdString();
        EXPECT_EQ(snapshot(target), before);
    }
    EXPECT_TRUE(caught) << "every try found the import already past the run rows when it stopped";
}

// The source is read in one snapshot: the installation it belongs to may go on storing while the
// import runs. A patient registered with its recording after the patients were copied, while a
// later table was being copied, is left out with its recording, instead of the recording
// arriving without its patient. The import is stopped once it reports the patients; on a busy
// machine it may have gone on through the long table after them before it stops. Such a try
// shows nothing and is made again on fresh databases with a longer table.
TEST_F(QuorvexDmt, RowsStoredInTheSourceDuringTheImportAreLeftOutTogether)
{
    bool caught = false;
    for (int longTable = 40000; !caught && longTable <= 160000; longTable *= 2) {
        SCOPED_TRACE(longTable);
        EngineDatabase source, target;
        ASSERT_TRUE(layoutDatabase(source, Kind::MySql));
        ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
        fillSource(source);
        // A table copied between the patients and the recordings, long enough to stop the import in.
        mariadbOn(source, QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBegin, rangeEnd) "
                                         "SELECT 1, seq, seq + 1 FROM seq_1_to_%1")
                              .arg(longTable));
        const QMap<QString, QStringList> original = snapshot(source);

        QProcess p;
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(stopImportAfterThePatients(p, source, target, out, &caught));
        if (!caught)
            continue;
        mariadbOn(source, QStringLiteral("INSERT INTO patients (patientID, patientlabel) VALUES (50, 'live'); "
                                         "INSERT INTO sessions (sessionID, patientID, sessionlabel) VALUES (50, 50, 'live')"));
        ::kill(pid_t(p.processId()), SIGCONT);
        ASSERT_TRUE(p.waitForFinished(120000));
        out += p.readAllStandardOutput().toLower();
        ASSERT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
        const QMap<QString, QStringList> imported = snapshot(target);
        for (const char *table : {"patients", "sessions"})
            EXPECT_EQ(imported[table].join(QLatin1Char('\n')).toStdString(),
                      original[table].join(QLatin1Char('\n')).toStdString())
                << table;
    }
    EXPECT_TRUE(caught) << "every try found the import already past the long table when it stopped";
}

// The source server drops the import's connection between two tables, and rows are stored in the
// source meanwhile. The client must not connect anew and read the later tables outside the
// import's snapshot (a recording would then arrive without its patient), nor take a table whose
// columns it cannot read for a table with nothing to copy: the import fails and the target is as
// it was. The import is stopped once it reports the patients; on a busy machine it may have gone
// on through the long table after them (and every later read) before it stops. Such a try shows
// nothing and is made again on fresh databases with a longer table.
TEST_F(QuorvexDmt, AConnectionToTheSourceLostBetweenTablesFailsTheImportAndLeavesTheTargetAsItWas)
{
    bool caught = false;
    for (int longTable = 40000; !caught && longTable <= 160000; longTable *= 2) {
        SCOPED_TRACE(longTable);
        EngineDatabase source, target;
        ASSERT_TRUE(layoutDatabase(source, Kind::MySql));
        ASSERT_TRUE(layoutDatabase(target, Kind::Firebird));
        fillSource(source);
        // A table copied between the patients and the recordings, long enough to stop the import in.
        mariadbOn(source, QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBegin, rangeEnd) "
                                         "SELECT 1, seq, seq + 1 FROM seq_1_to_%1")
                              .arg(longTable));
        const QMap<QString, QStringList> before = snapshot(target);

        QProcess p;
        QByteArray out;
        ASSERT_NO_FATAL_FAILURE(stopImportAfterThePatients(p, source, target, out, &caught));
        if (!caught)
            continue;
        const QString ids = mariadbOn(source, QStringLiteral("SELECT GROUP_CONCAT(id) FROM information_schema.processlist "
                                                             "WHERE db = '%1' AND id <> CONNECTION_ID()")
                                                  .arg(source.mysql->name));
        ASSERT_FALSE(ids.isEmpty() || ids == QLatin1String("NULL"));
        QString kills;
        for (const QString &id : ids.split(QLatin1Char(',')))
            kills += QStringLiteral("KILL CONNECTION %1; ").arg(id.toInt());
        mariadbOn(source, kills + QStringLiteral("INSERT INTO patients (patientID, patientlabel) VALUES (50, 'live'); "
                                                 "INSERT INTO sessions (sessionID, patientID, sessionlabel) "
                                                 "VALUES (50, 50, 'live')"));
        ::kill(pid_t(p.processId()), SIGCONT);
        ASSERT_TRUE(p.waitForFinished(120000));
        out += p.readAllStandardOutput().toLower();
        EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << p.readAllStandardError().toStdString();
        const QMap<QString, QStringList> after = snapshot(target);
        for (const auto &t : kTables)
            EXPECT_EQ(after[t.first].join(QLatin1Char('\n')).toStdString(),
                      before[t.first].join(QLatin1Char('\n')).toStdString())
                << t.first.toStdString();
    }
    EXPECT_TRUE(caught) << "every try found the import already past the long table when it stopped";
}

// An import repeated from the same Firebird file into MariaDB finds its earlier rows and keeps
// them, also those with single-precision columns, which the two engines print differently.
TEST_F(QuorvexDmt, ARepeatedImportKeepsTheRowsOfTheFirst)
{
    EngineDatabase source, target;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(target, Kind::MySql));
    fillSource(source, 1);
    {
        TestPatientManager manager;
        ASSERT_TRUE(manager.init(source.driver, source.args, false, QString()));
        QSqlQuery q(manager.connection().database);
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, "
                                          "rangeBegin, rangeEnd) SELECT MIN(sessionWorkUpID), '2024-01-01 22:00:00', "
                                          "'2024-01-01 23:00:00', 0.1, 3600.7 FROM SessionsWorkedUp")))
            << q.lastError().text().toStdString();
    }
    QByteArray err;
    ASSERT_EQ(runImport(source, target, &err), 0) << err.toStdString();
    const QMap<QString, QStringList> first = snapshot(target);
    const QStringList ranges = target.rows(QStringLiteral("ProcessedRanges"),
                                           {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeBegin")});
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(runImport(source, target, &err), 0) << err.toStdString();
    EXPECT_EQ(snapshot(target), first);
    EXPECT_EQ(target.rows(QStringLiteral("ProcessedRanges"), {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeBegin")}),
              ranges);
}

// Rows as a client of either engine may have stored them: a key of 0, a negative key, texts with
// quotes, percent and underscore signs and letters beyond ASCII, an empty text beside a NULL, a
// text of 20,001 characters. They reach MariaDB and come back to Firebird each exactly once, under
// their own keys, and a repeated import adds nothing.
TEST_F(QuorvexDmt, UnusualRowsArriveOnceUnderTheirOwnKeys)
{
    EngineDatabase source, mariadb, back;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(mariadb, Kind::MySql));
    ASSERT_TRUE(layoutDatabase(back, Kind::Firebird));
    // An isql literal holds at most 16,383 characters: the long text is doubled in place.
    const QString halfText = QString(10000, QLatin1Char('x'));
    QByteArray out, err;
    const QString sql = QStringLiteral(
                            "INSERT INTO markers (markerid, markertypeid, comment, channelInfo) VALUES "
                            "(0, 1, 'O''Brien says \"100%\" of a_b: \u00fc \u20ac', NULL);\n"
                            "INSERT INTO markers (markerid, markertypeid, comment, channelInfo) VALUES "
                            "(-3, 2, '%_', '');\n"
                            "INSERT INTO markers (markerid, markertypeid, comment, channelInfo) VALUES "
                            "(7, 3, '%1', 'Fp1');\n"
                            "UPDATE markers SET comment = comment || comment || '\u00e9' WHERE markerid = 7;\n"
                            "COMMIT;\n")
                            .arg(halfText);
    ASSERT_EQ(isqlUtf8(source, sql, &out, &err),
              0)
        << err.toStdString();
    ASSERT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    const QStringList columns{QStringLiteral("markerid"), QStringLiteral("markertypeid"),
                              QStringLiteral("SUBSTRING(comment FROM 1 FOR 60)"),
                              QStringLiteral("SUBSTRING(comment FROM 19999 FOR 5)"), QStringLiteral("OCTET_LENGTH(comment)"),
                              QStringLiteral("channelInfo"),
                              QStringLiteral("CASE WHEN channelInfo IS NULL THEN 'null' WHEN channelInfo = '' THEN 'empty' "
                                             "ELSE 'text' END")};
    const auto markers = [&columns](EngineDatabase &db) {
        return db.rows(QStringLiteral("markers"), columns).join(QLatin1Char('\n')).toStdString();
    };
    const std::string original = markers(source);
    ASSERT_EQ(original, QStringLiteral("-3|2|%_||2||empty\n"
                                       "0|1|O'Brien says \"100%\" of a_b: \u00fc \u20ac||34||null\n"
                                       "7|3|")
                                .toStdString()
                            + std::string(60, 'x') + "|xx\u00e9|20002|Fp1|text");

    ASSERT_EQ(runImport(source, mariadb, &err), 0) << err.toStdString();
    EXPECT_EQ(markers(mariadb), original);
    ASSERT_EQ(runImport(mariadb, back, &err), 0) << err.toStdString();
    EXPECT_EQ(markers(back), original);
    ASSERT_EQ(runImport(source, mariadb, &err), 0) << err.toStdString();
    EXPECT_EQ(markers(mariadb), original);
}

// Single-precision values with more digits than MySQL prints for a FLOAT (six) go from Firebird
// through MariaDB into another Firebird file unchanged, and an import repeated into MariaDB finds
// them the same as the first import stored them.
TEST_F(QuorvexDmt, SinglePrecisionValuesKeepEveryDigitThroughMariaDb)
{
    EngineDatabase source, mariadb, back;
    ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
    ASSERT_TRUE(layoutDatabase(mariadb, Kind::MySql));
    ASSERT_TRUE(layoutDatabase(back, Kind::Firebird));
    const char *const values[][2] = {
        {"0.1", "3600.7"}, {"3600.125", "1234.5678"}, {"16777215", "-3.4e38"}, {"1.17549435e-38", "NULL"},
    };
    QString sql;
    for (int i = 0; i < int(std::size(values)); ++i)
        sql += QStringLiteral("INSERT INTO ProcessedRanges (procRangeID, rangeBegin, rangeEnd) VALUES (%1, %2, %3);\n")
                   .arg(i + 1)
                   .arg(QLatin1String(values[i][0]), QLatin1String(values[i][1]));
    sql += QStringLiteral("COMMIT;\n");
    QByteArray out, err;
    ASSERT_EQ(isqlUtf8(source, sql, &out, &err),
              0)
        << err.toStdString();
    ASSERT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    const QStringList columns{QStringLiteral("procRangeID"), QStringLiteral("rangeBegin"), QStringLiteral("rangeEnd")};
    const auto ranges = [&columns](EngineDatabase &db) {
        return db.rows(QStringLiteral("ProcessedRanges"), columns).join(QLatin1Char('\n')).toStdString();
    };
    const std::string original = ranges(source);
    ASSERT_EQ(std::count(original.begin(), original.end(), '\n'), int(std::size(values)) - 1) << original;

    ASSERT_EQ(runImport(source, mariadb, &err), 0) << err.toStdString();
    ASSERT_EQ(runImport(mariadb, back, &err), 0) << err.toStdString();
    EXPECT_EQ(ranges(back), original);
    EXPECT_EQ(runImport(source, mariadb, &err), 0) << err.toStdString();
    EXPECT_EQ(runImport(back, mariadb, &err), 0) << err.toStdString();
}

// Killed while the big table of run rows is copied, with the patient tables in the target's open
// transaction already. The import is stopped once it reports the recordings; on a busy machine it
// may have gone on through the run rows (and the commit) before it stops. Such a try shows
// nothing and is made again on fresh databases with more run rows.
TEST_F(QuorvexDmt, KilledImportLeavesTheTargetAsItWas)
{
    for (Kind targetKind : {Kind::MySql, Kind::Firebird}) {
        SCOPED_TRACE(targetKind == Kind::MySql ? "MariaDB target" : "Firebird target");
        bool caught = false;
        for (int extraRuns = 8000; !caught && extraRuns <= 32000; extraRuns *= 2) {
            SCOPED_TRACE(extraRuns);
            EngineDatabase source, target;
            ASSERT_TRUE(layoutDatabase(source, Kind::Firebird));
            ASSERT_TRUE(layoutDatabase(target, targetKind));
            fillSource(source, extraRuns);
            const QMap<QString, QStringList> before = snapshot(target);

            QProcess p;
            QByteArray out;
            ASSERT_NO_FATAL_FAILURE(stopImportBetween(p, source, target, "sessions", "sessionsworkedup", out, &caught));
            if (!caught)
                continue;
            ASSERT_TRUE(out.contains("copied patients: 2 rows")) << out.toStdString();
            ASSERT_FALSE(out.contains("committed")) << out.toStdString();
            p.kill();
            p.waitForFinished();
            EXPECT_EQ(snapshot(target), before);
        }
        EXPECT_TRUE(caught) << "every try found the import already past the run rows when it stopped";
    }
}

}  // namespace

// A MySQL file path has no limit, the Firebird column holds 1000 characters of three bytes: a
// longer path fails the import and leaves the target as it was, instead of arriving cut and
// naming no file.
TEST_F(QuorvexDmt, ATextLongerThanTheTargetsColumnFailsTheImport)
{
    EngineDatabase source, target;
    ASSERT_TRUE(layoutDatabase(source, Kind::MySql));
    ASSERT_TRUE(layoutDatabase(target, Kind::Firebird));
    fillSource(source);
    const QString longPath = QStringLiteral("/data/") + QString(3100, QLatin1Char('a')) + QStringLiteral("/n1.TRC");
    mariadbOn(source, QStringLiteral("UPDATE fileassociations SET filepath = '%1' WHERE fileassocid = "
                                     "(SELECT MIN(fileassocid) FROM (SELECT fileassocid FROM fileassociations) f)")
                          .arg(longPath));
    ASSERT_EQ(mariadbOn(source, QStringLiteral("SELECT MAX(CHAR_LENGTH(filepath)) FROM fileassociations")).toInt(),
              longPath.size());
    const QMap<QString, QStringList> before = snapshot(target);

    QByteArray err;
    EXPECT_EQ(runImport(source, target, &err), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("string right truncation")) << err.toStdString();
    EXPECT_EQ(snapshot(target), before);
}
