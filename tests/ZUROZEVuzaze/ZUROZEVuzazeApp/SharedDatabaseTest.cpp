// One single-user database for every program of the installation at once, with real processes:
// the viewer under Xvfb holds the installation's database open on a recording it registered,
// while the import program copies the patients of a second database into it and a writer (this
// test program again, through the database connector) stores markers one by one; isql-fb reads
// everything back afterwards. Nothing may be lost or refused.
#include "DatabaseConn.h"
#include "ViewerProcess.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSqlError>

namespace {

const int kImportedPatients = 300;
const int kWrittenMarkers = 200;

QString isql(const QString &database, const QString &sql, QByteArray &out)
{
    QByteArray err;
    const int code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                             {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                              QStringLiteral("-ch"), QStringLiteral("UTF8"), database},
                                             sql.toUtf8(), &out, &err);
    if (code != 0 || !err.trimmed().isEmpty())
        return QStringLiteral("isql-fb (%1): %2").arg(code).arg(QString::fromUtf8(err));
    return QString();
}

// One value per line, without isql-fb's blank lines.
QStringList lines(const QByteArray &out)
{
    QStringList result;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            result << line.trimmed();
    return result;
}

// A second database of the system with patients, each with a recording and its file, under keys
// that the installation's database does not use.
QString importSource(const QString &folder)
{
    const QString path = folder + QStringLiteral("/second.FDB");
    if (!QFile::copy(QuorvexTest::emptyFirebirdTemplate(), path))
        return QString();
    QString sql;
    for (int i = 0; i < kImportedPatients; ++i) {
        const int key = 1001 + i;
        sql += QStringLiteral("INSERT INTO patients (patientID, patientlabel, forename, surname, birthdate) "
                              "VALUES (%1, 'IMPORTED-%1', '', '', '');\n"
                              "INSERT INTO sessions (sessionID, patientID, sessionlabel, sessiondate, referenceElectrode) "
                              "VALUES (%1, %1, 'night', '2024-01-01 22:00:00', 'Cz');\n"
                              "INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, modality) "
                              "VALUES (%1, %1, '/archive/IMPORTED-%1.TRC', '2024-01-01 22:00:00', 'EEG');\n")
                   .arg(key);
    }
    sql += QStringLiteral("COMMIT;\n");
    QByteArray out;
    return isql(path, sql, out).isEmpty() ? path : QString();
}

TEST(SharedDatabase, ViewerImportWriterAndIsqlUseTheInstallationsDatabaseAtOnce)
{
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the viewer needs a screen";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("shared-db"));
    const QString recording = ViewerProcess::makeRecording(
        dir + QStringLiteral("/held.TRC"),
        {QStringLiteral("--kind"), QStringLiteral("calibration"), QStringLiteral("--channels"), QStringLiteral("2"),
         QStringLiteral("--seconds"), QStringLiteral("30")});
    ASSERT_TRUE(QFile::exists(recording)) << recording.toStdString();
    const QString source = importSource(dir);
    ASSERT_FALSE(source.isEmpty());
    ASSERT_TRUE(ViewerProcess::configureDatabase());
    const QString database = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1")) + QStringLiteral("/quorvex_V2_1.FDB");

    QProcessEnvironment env = ViewerProcess::environment(ViewerProcess::newRuntimeDir(QStringLiteral("run")),
                                                         QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(ViewerProcess::program(), ViewerProcess::startedByProgram(recording, QStringLiteral("HELD-1")));
    ASSERT_TRUE(viewer.waitForStarted(10000));
    struct EndViewer
    {
        QProcess &process;
        ~EndViewer()
        {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } endViewer{viewer};

    // The viewer has registered the recording's patient (its label is stored enciphered) with
    // the recording and its file, and holds the database from then on; isql-fb reads it meanwhile.
    const QString registeredRows = QStringLiteral("SET HEADING OFF;\n"
                                                  "SELECT COUNT(*) FROM patients WHERE patientID < 1000;\n"
                                                  "SELECT COUNT(*) FROM fileassociations;\n");
    QString problem;
    QStringList registered;
    for (int attempt = 0; attempt < 60 && registered != QStringList{QStringLiteral("1"), QStringLiteral("1")}; ++attempt) {
        QTest::qWait(500);
        ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAllStandardError().toStdString();
        QByteArray out;
        problem = isql(database, registeredRows, out);
        registered = lines(out);
    }
    ASSERT_EQ(registered, (QStringList{QStringLiteral("1"), QStringLiteral("1")})) << problem.toStdString();
    QTest::qWait(1000);

    // The import program and a writer of markers at the same time, both on the viewer's database.
    QProcess import;
    import.setProcessChannelMode(QProcess::MergedChannels);
    import.start(QStringLiteral(QUORVEX_APP_DIR "/quorvexdmt"),
                 {QStringLiteral("--patientsonly"), QStringLiteral("all"), QStringLiteral("--source"),
                  QStringLiteral("firebird,") + source, QStringLiteral("--target"), QStringLiteral("firebird,") + database,
                  QStringLiteral("-copy"), QStringLiteral("-replace"), QStringLiteral("-force")});
    QProcessEnvironment writerEnv = QProcessEnvironment::systemEnvironment();
    writerEnv.insert(QStringLiteral("QUORVEX_TEST_SHARED_DATABASE"), database);
    QProcess writer;
    writer.setProcessEnvironment(writerEnv);
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SharedDatabaseChild.DISABLED_WriteMarkers"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(import.waitForFinished(120000));
    ASSERT_TRUE(writer.waitForFinished(120000));
    const QString importOutput = QString::fromUtf8(import.readAll());
    EXPECT_EQ(import.exitCode(), 0) << importOutput.toStdString();
    EXPECT_TRUE(importOutput.contains(QStringLiteral("copied patients: %1 rows").arg(kImportedPatients), Qt::CaseInsensitive))
        << importOutput.toStdString();
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAll().toStdString();
    EXPECT_EQ(viewer.state(), QProcess::Running) << "the viewer ended while the others worked";

    // Everything is there, read by isql-fb while the viewer still holds the database.
    QByteArray out;
    ASSERT_EQ(isql(database,
                                 QStringLiteral("SET HEADING OFF;\n"
                                                "SELECT COUNT(*) FROM patients WHERE patientID > 1000;\n"
                                                "SELECT COUNT(*) FROM sessions WHERE sessionID > 1000 AND patientID > 1000;\n"
                                                "SELECT COUNT(*) FROM fileassociations WHERE filepath STARTING WITH '/archive/IMPORTED-';\n"
                                                "SELECT COUNT(*) FROM patients WHERE patientID < 1000;\n"
                                                "SELECT COUNT(DISTINCT comment) FROM markers WHERE comment STARTING WITH 'writer ';\n"),
                                 out),
              QString());
    EXPECT_EQ(lines(out), (QStringList{QString::number(kImportedPatients), QString::number(kImportedPatients),
                                       QString::number(kImportedPatients), QStringLiteral("1"),
                                       QString::number(kWrittenMarkers)}));
}

// Run by the test above: markers stored one statement at a time through the connector, as a
// plug-in stores its results.
TEST(SharedDatabaseChild, DISABLED_WriteMarkers)
{
    const QFileInfo file(qEnvironmentVariable("QUORVEX_TEST_SHARED_DATABASE"));
    const DBConnectionArgs args(file.absolutePath() + QLatin1Char('/'), file.fileName(), QString(), QString(),
                                QString(), false);
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(args, QStringLiteral("marker-writer")))
        << conn.database.lastError().text().toStdString();
    for (int i = 0; i < kWrittenMarkers; ++i) {
        int id = -1;
        QString error;
        ASSERT_TRUE(conn.executeInsertQuery(
            QStringLiteral("markers"), true, QStringLiteral("markerid"),
            {QStringLiteral("markertypeid"), QStringLiteral("montageid"), QStringLiteral("sessionWorkUpId"),
             QStringLiteral("beginTime"), QStringLiteral("endTime"), QStringLiteral("comment"),
             QStringLiteral("visible"), QStringLiteral("deleted"), QStringLiteral("isFromFile")},
            {1, 0, 0, QStringLiteral("2024-01-01 22:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
             QStringLiteral("2024-01-01 22:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
             QStringLiteral("writer %1").arg(i), 1, 0, 0},
            id, error))
            << "marker " << i << ": " << error.toStdString();
        ASSERT_GT(id, 0);
    }
    conn.closeDatabase();
}

}  // namespace
