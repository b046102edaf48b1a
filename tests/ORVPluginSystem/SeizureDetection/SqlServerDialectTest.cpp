// The seizure review program's statements in the SQL Server dialect: the run-row manager and the
// results model on the connector's SQL Server road (unixODBC, driver "ODBC Driver 18 for SQL
// Server"), with SQLite behind the driver entry as the SQL Server tests of the connector use it.
// What they send is read in unixODBC's own trace; what they write is read back with the sqlite3
// client; the rows of every sort order are compared with the same SELECT run by that client.
// SQLite knows no SQL Server database selection: each connection is opened without it first, and
// the code under test then finds it open.
#include "DatabaseTestSupport.h"
#include "PluginDBManager.h"
#include "ResultsTableModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using namespace DatabaseTestSupport;
using boost::posix_time::time_from_string;

// unixODBC reads its configuration folder once per process: one configuration, traced, serves
// every case.
OdbcConfiguration &odbcOfThisProgram()
{
    static OdbcConfiguration *odbc = [] {
        auto *configuration = new OdbcConfiguration;
        configuration->addDriver(QStringLiteral("ODBC Driver 18 for SQL Server"), sqliteOdbcLibrary());
        configuration->enableTrace();
        return configuration;
    }();
    return *odbc;
}

class SqlServerDialect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = QuorvexTest::newScratchDir(QStringLiteral("istrel-sqlserver")) + QStringLiteral("/results.db");
        // The columns the review reads and writes, the keys filled by the engine as identity
        // columns are; the runs and markers as the trend plug-in leaves them.
        ASSERT_TRUE(sqlite(
            "CREATE TABLE sessions (sessionID INTEGER PRIMARY KEY, sessionLabel TEXT);"
            "CREATE TABLE SessionsWorkedUp (sessionWorkUpID INTEGER PRIMARY KEY AUTOINCREMENT, sessionID INTEGER, "
            "sessionIDString TEXT, pluginName TEXT, processedBegin TEXT, processedEnd TEXT, isCalculating INTEGER, "
            "stillAliveTimeStamp TEXT, lastResultTimeStamp TEXT);"
            "CREATE TABLE markerTypes (markertypeid INTEGER PRIMARY KEY, markerTypeName TEXT, color TEXT);"
            "CREATE TABLE markers (markerid INTEGER PRIMARY KEY AUTOINCREMENT, markertypeid INTEGER, beginTime TEXT, "
            "endTime TEXT, comment TEXT, sessionWorkUpID INTEGER, visible INTEGER, deleted INTEGER, montageid INTEGER);"
            "INSERT INTO sessions VALUES (12, 'night');"
            "INSERT INTO markerTypes VALUES (1, 'Seizure-rhythmic', '255,0,0'), (2, 'Tovrane-rhythmic', '0,255,0'), "
            "(3, 'Seizure-tonic', '0,0,255'), (4, 'Seizure-highSens', '255,,0'), (5, 'Spike-Kalvo', '1,1,1');"
            "INSERT INTO SessionsWorkedUp (sessionID, sessionIDString, pluginName, processedBegin, processedEnd, "
            "isCalculating) VALUES (-1, '12', 'Cindor', '2026-03-01 10:00:00', '2026-03-01 10:30:00.250', 0), "
            "(-1, '12%', 'Cindor', '2026-03-02 10:00:00', '', 0), (-1, '1_', 'Cindor', '', '', 0), "
            "(-1, '[1]2', 'Cindor', '', '', 0), (-1, '12', 'Gorvane', '', '', 0);"
            "INSERT INTO markers (markertypeid, beginTime, endTime, comment, sessionWorkUpID, visible, deleted, "
            "montageid) VALUES (3, '2026-03-01 10:05:00.000', '', 'late', 1, 1, 0, -1), "
            "(1, '2026-03-01 10:02:00.500', '', 'Zebra', 1, 0, 0, -1), "
            "(2, '2026-03-01 10:03:00.000', '', 'alpha', 1, 1, 0, -1), "
            "(4, '2026-03-01 10:04:00.000', '', 'beta', 1, 1, 0, -1), "
            "(5, '2026-03-01 10:01:00.000', '', 'a spike', 1, 1, 0, -1), "
            "(3, '2026-03-01 10:06:00.000', '', 'other run', 2, 1, 0, -1);"));
    }
    DBConnectionArgs args() const
    {
        return DBConnectionArgs(QStringLiteral("localhost"), file, QString(), QString(), QString(), false);
    }
    // A script through the sqlite3 client; its rows with fields joined by "|".
    bool sqlite(const char *script, QStringList *rows = nullptr) { return sqlite(QString::fromUtf8(script), rows); }
    bool sqlite(const QString &script, QStringList *rows = nullptr)
    {
        QByteArray out, err;
        const int code = QuorvexTest::runProgram(QStringLiteral("sqlite3"), {file}, script.toUtf8(), &out, &err);
        EXPECT_EQ(code, 0) << err.toStdString();
        if (rows)
            *rows = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return code == 0;
    }
    QString row(const QString &select)
    {
        QStringList rows;
        sqlite(select + QLatin1Char(';'), &rows);
        return rows.value(0);
    }
    // The statements prepared since `from` in unixODBC's trace.
    QStringList prepared(int from) const
    {
        QStringList statements;
        static const QRegularExpression text(QStringLiteral("\\[(SELECT|UPDATE)([^\\]]*)\\]"));
        for (auto it = text.globalMatch(odbc.trace().mid(from)); it.hasNext();) {
            const QString statement = it.next().captured(0).mid(1).chopped(1);
            if (!statements.contains(statement))
                statements << statement;
        }
        return statements;
    }

    void openWithoutSelection(DatabaseConn &connection, const QString &name)
    {
        ASSERT_TRUE(connection.openDatabase(args(), name, true));
        ASSERT_TRUE(connection.isMsSql);
    }
    // The model of run 1 as the results view sets it up, its marker types loaded.
    void connectModel(ResultsTableModel &model)
    {
        model.connectionArgs = args();
        model.connectionPrefix = QStringLiteral("SeizureDetectionGUI7");
        model.sessionWorkUpID = 1;
        openWithoutSelection(model.conn, QStringLiteral("SeizureDetectionGUI7ResultsTableConn"));
        ASSERT_TRUE(model.connectDB());
        ASSERT_TRUE(model.loadMarkerTypes());
    }

    OdbcConfiguration &odbc = odbcOfThisProgram();
    QString file;
};

// The run row is found by its identifier alone: "12%", "1_" and "[1]2" (a character class
// in SQL Server's LIKE) find only their own rows; the link to sessions, the processed range and
// the still-alive stamp are written to the row found and to no other; the clock of the stale
// check is the server's. Every value travels bound.
TEST_F(SqlServerDialect, TheRunRowManagersStatements)
{
    PluginDBManager manager;
    openWithoutSelection(manager, QStringLiteral("7"));
    ASSERT_TRUE(manager.connectToDB(args(), 7)) << manager.errorText.toStdString();
    const int traceStart = odbc.trace().size();
    const struct
    {
        const char *session;
        int id;
    } cases[] = {{"12", 1}, {"12%", 2}, {"1_", 3}, {"[1]2", 4}, {"1%", -1}, {"[1]_", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.session);
        PluginDBManager::RunRow r;
        ASSERT_TRUE(manager.initSession(QString::fromLatin1(c.session), QStringLiteral("Cindor"), r.processedBegin,
                                        r.processedEnd, r.processedBeginText, r.processedEndText, r.notFound,
                                        r.isCalculating, r.sessionWorkUpID))
            << manager.errorText.toStdString();
        EXPECT_EQ(r.notFound, c.id < 0);
        EXPECT_EQ(r.sessionWorkUpID, c.id < 0 ? -1 : c.id);
    }
    // Only "12" names a recording in sessions; the Gorvane run of "12" keeps its own link.
    QStringList rows;
    sqlite("SELECT sessionWorkUpID, sessionID FROM SessionsWorkedUp ORDER BY sessionWorkUpID;", &rows);
    EXPECT_EQ(rows, (QStringList{"1|12", "2|-1", "3|-1", "4|-1", "5|-1"}));

    boost::posix_time::ptime begin, end;
    ASSERT_TRUE(manager.getCurrentProcessedRange(1, begin, end));
    EXPECT_EQ(begin, time_from_string("2026-03-01 10:00:00"));
    EXPECT_EQ(end, time_from_string("2026-03-01 10:30:00"));
    ASSERT_TRUE(manager.updateStillAliveState(time_from_string("2026-03-01 11:00:07.250"), 2));
    EXPECT_EQ(row(QStringLiteral("SELECT sessionWorkUpID, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                 "stillAliveTimeStamp <> ''")),
              QStringLiteral("2|2026-03-01 11:00:07.250"));

    // unixODBC's trace shows the first 128 characters of each statement.
    const QStringList statements = prepared(traceStart);
    EXPECT_TRUE(statements.contains(QStringLiteral(
        "SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, stillAliveTimeStamp FROM "
        "SessionsWorkedUp WHERE sessionIDS...")))
        << statements.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(statements.contains(QStringLiteral("UPDATE SessionsWorkedUp SET sessionID = ?  WHERE sessionWorkUpID = ?")));
    for (const QString &statement : statements) {
        // The server's clock is asked in a style numbered 121; it names no value.
        if (statement.startsWith(QLatin1String("SELECT CONVERT(VARCHAR(23), SYSUTCDATETIME(), 121)")))
            continue;
        EXPECT_FALSE(statement.contains(QLatin1String("12")) || statement.contains(QLatin1String("Cindor")) ||
                     statement.contains(QLatin1String("2026")))
            << statement.toStdString();
    }

    // A run that claims a calculation asks the server's clock in SQL Server's own words.
    sqlite("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '2026-03-01 11:00:00' WHERE "
           "sessionWorkUpID = 1;");
    const int clockStart = odbc.trace().size();
    PluginDBManager::RunRow r;
    manager.initSession(QStringLiteral("12"), QStringLiteral("Cindor"), r.processedBegin, r.processedEnd,
                        r.processedBeginText, r.processedEndText, r.notFound, r.isCalculating, r.sessionWorkUpID);
    EXPECT_TRUE(odbc.trace().mid(clockStart).contains(QLatin1String("SELECT CONVERT(VARCHAR(23), SYSUTCDATETIME(), 121)")));
}

// The recovery of a SQL Server connection opens it anew with the stored arguments, for the
// manager and for the model alike: each drops its connection and connects again, database
// selection included (which this engine refuses, so the new connection fails as a lost server
// would, and is reported as such).
TEST_F(SqlServerDialect, RecoveryConnectsAgain)
{
    PluginDBManager manager;
    openWithoutSelection(manager, QStringLiteral("7"));
    ASSERT_TRUE(manager.connectToDB(args(), 7));
    ResultsTableModel model;
    ASSERT_NO_FATAL_FAILURE(connectModel(model));
    ASSERT_TRUE(model.refresh());
    const int traceStart = odbc.trace().size();
    // Calls as unixODBC's trace enters them.
    const auto calls = [&](const char *file) {
        return odbc.trace().mid(traceStart).count(
            QRegularExpression(QStringLiteral("\\[%1\\]\\[\\d+\\]\\s*Entry:").arg(QRegularExpression::escape(QLatin1String(file)))));
    };

    manager.setDatabaseLost(true);
    model.setDatabaseLost(true);
    EXPECT_EQ(calls("SQLDriverConnectW.c"), 0);
    EXPECT_FALSE(manager.setDatabaseLost(false));
    EXPECT_EQ(manager.errorText, QStringLiteral("Open database failed."));
    QSignalSpy errors(&model, &ResultsTableModel::sig_sendGUIError);
    model.setDatabaseLost(false);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(model.dbError);
    EXPECT_EQ(calls("SQLDisconnect.c"), 2);
    EXPECT_EQ(calls("SQLDriverConnectW.c"), 2);
    EXPECT_TRUE(odbc.trace().mid(traceStart).contains(QStringLiteral("SQL = [USE [") + file));
}

// The results model: the type filter and every sort column give the rows of the same SELECT run
// by the sqlite3 client (long texts ordered as VARCHARs, as SQL Server needs); edits are stored
// and stamp the run.
TEST_F(SqlServerDialect, TheResultsModelsStatements)
{
    ResultsTableModel model;
    ASSERT_NO_FATAL_FAILURE(connectModel(model));
    EXPECT_EQ(model.typeMap.value(QStringLiteral("Seizure-highSens")).color, QColor(255, 0, 0));

    const QStringList all = model.seizureTypeNames;
    const QStringList rhythmic{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Tovrane-rhythmic")};
    const struct
    {
        const char *name;
        QStringList types;
        int column, order;
        const char *clientOrder;
        int rows;
    } cases[] = {
        {"time", all, 3, 0, "m.beginTime, m.markerid", 4},
        {"time descending", all, 3, 1, "m.beginTime DESC, m.markerid DESC", 4},
        {"marker id", all, 0, 1, "m.markerid DESC", 4},
        {"validity", all, 1, 0, "m.visible, m.markerid", 4},
        {"type name", all, 2, 0, "CAST(mt.markerTypeName AS VARCHAR(1000)), m.markerid", 4},
        {"comment descending", all, 4, 1, "CAST(m.comment AS VARCHAR(1000)) DESC, m.markerid DESC", 4},
        {"rhythmic with its twin", rhythmic, 3, 0, "m.beginTime, m.markerid", 2},
        {"no type ticked", {}, 3, 0, "m.beginTime", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.seizureTypeNames = c.types;
        model.sortColumn = c.column;
        model.sortOrder = c.order;
        ASSERT_TRUE(model.refresh()) << model.errorText.toStdString();
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList fields;
            for (int column = 0; column < 5; ++column)
                fields << model.index(r, column).data().toString();
            shown << fields.join(QLatin1Char('|'));
        }
        QStringList names;
        for (const QString &type : c.types)
            names << QLatin1Char('\'') + type + QLatin1Char('\'');
        QStringList expected;
        sqlite(QStringLiteral("SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.comment FROM markers m "
                              "JOIN markerTypes mt ON m.markertypeid = mt.markertypeid WHERE m.sessionWorkUpID = 1 AND "
                              "mt.markerTypeName IN (%1) ORDER BY %2;")
                   .arg(names.isEmpty() ? QStringLiteral("''") : names.join(QLatin1Char(',')),
                        QLatin1String(c.clientOrder)),
               &expected);
        EXPECT_EQ(shown.size(), c.rows);
        EXPECT_EQ(shown, expected);
    }

    model.seizureTypeNames = all;
    model.sortColumn = 3;
    model.sortOrder = 0;
    ASSERT_TRUE(model.refresh());
    sqlite("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2000-01-01 00:00:00';");
    QSignalSpy errors(&model, &ResultsTableModel::sig_sendGUIError);
    const QString text = QStringLiteral("it's \"clear\" <b>bold</b> Grüße Ωμέγα");
    ASSERT_TRUE(model.setData(model.index(0, 4), text));
    ASSERT_TRUE(model.setData(model.index(0, 1), 1));
    EXPECT_EQ(row(QStringLiteral("SELECT visible, comment FROM markers WHERE markerid = 2")), QStringLiteral("1|") + text);
    EXPECT_EQ(model.index(0, 4).data().toString(), text);
    boost::posix_time::ptime stamp;
    ASSERT_TRUE(model.getLastResultTimeStamp(stamp));
    EXPECT_GT(stamp, time_from_string("2026-01-01 00:00:00"));
    EXPECT_EQ(errors.count(), 0);
}

}  // namespace
