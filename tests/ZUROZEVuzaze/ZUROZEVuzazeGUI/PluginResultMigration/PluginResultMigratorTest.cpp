// Migration of old spike results against real engines: embedded Firebird and the MariaDB server
// of the test services, both laid out by the real Dorirazedud. What the migrator writes and
// deletes is read back with the engines' own clients (isql-fb, mariadb).
#include "PluginResultMigrator.h"

#include "CommittedMeanwhile.h"
#include "EncryptedJsonSettings.h"
#include "QuorvexTest.h"
#include "SessionDatabaseTest.h"
#include "SettingsPaths.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <functional>
#include <memory>

using namespace DatabaseTestSupport;

class PluginResultMigratorTestAccess
{
public:
    static bool openWithoutSessionSettings(PluginResultMigrator &m)
    {
        return m.connection.openDatabase(m.connectionArgs, QStringLiteral("MigratorOverOdbc"), true)
               && m.connection.isMsSql;
    }
};

namespace {

const int kSession = 5;

QStringList repeated(int n, const QString &text)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << text;
    return list;
}

class MigrationEngines : public SessionDatabaseTest
{
public:
    int runRow(int session, const QString &plugin, const QString &version)
    {
        return insert(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                      {QStringLiteral("sessionID"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
                       QStringLiteral("pluginInfoVersionID"), QStringLiteral("isCalculating")},
                      {session, QString::number(session), plugin, version, 0});
    }
    int markerType(const QString &name)
    {
        int key = -1;
        QSqlQuery q(fixture.database);
        q.prepare(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE markerTypeName = ?"));
        q.addBindValue(name);
        if (q.exec() && q.next())
            key = q.value(0).toInt();
        return key;
    }
    // Old markers of a run: begin times 10:00:00 + i seconds, comment "c<i>".
    void oldMarkers(int runRow, int typeID, int count, const QString &comment = QString())
    {
        ASSERT_TRUE(fixture.database.transaction());
        QSqlQuery q(fixture.database);
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO markers (markertypeid, montageid, sessionWorkUpId, beginTime, "
                                             "endTime, comment, visible, deleted, channelInfo, creationtimeStamp, "
                                             "isFromFile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        for (int i = 0; i < count; ++i) {
            const QString begin = QStringLiteral("2023-04-05 %1:%2:%3.250")
                                      .arg(10 + i / 3600, 2, 10, QLatin1Char('0'))
                                      .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(i % 60, 2, 10, QLatin1Char('0'));
            for (const QVariant &v : QList<QVariant>{typeID, 3, runRow, begin, begin, comment.isNull() ? QStringLiteral("c%1").arg(i) : comment,
                                                     1, 0, QStringLiteral("Fp1,F3"), QStringLiteral("2023-04-06 08:00:00"), 0})
                q.addBindValue(v);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        ASSERT_TRUE(fixture.database.commit());
    }

    // Rows as "v1|v2|..." (NULL as empty) read with the engine's own client, ordered as asked.
    // The embedded Firebird engine keeps the file to itself while a connection of this process
    // is open, so the fixture's connection is closed first.
    QStringList clientRows(const QString &table, const QStringList &columns, const QString &where, const QString &orderBy)
    {
        fixture.closeDatabase();
        QStringList parts;
        for (const QString &c : columns)
            parts << (GetParam() == SessionEngine::Firebird
                          ? QStringLiteral("COALESCE(CAST(%1 AS VARCHAR(2000)), '')").arg(c)
                          : QStringLiteral("COALESCE(%1, '')").arg(c));
        const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
        QByteArray out, err;
        int code;
        if (GetParam() == SessionEngine::Firebird) {
            const QString sql = QStringLiteral("SET HEADING OFF;\nSELECT ") + parts.join(QStringLiteral(" || '|' || "))
                                + QStringLiteral(" FROM ") + table + condition + QStringLiteral(" ORDER BY ") + orderBy
                                + QStringLiteral(";\n");
            code = QuorvexTest::runProgram(QStringLiteral("isql-fb"),
                                           {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            QStringLiteral("-ch"), QStringLiteral("UTF8"), fdbPath},
                                           sql.toUtf8(), &out, &err);
        } else {
            qputenv("MYSQL_PWD", server.password.toUtf8());
            const QString sql = QStringLiteral("SELECT CONCAT_WS('|', ") + parts.join(QStringLiteral(", "))
                                + QStringLiteral(") FROM ") + table + condition + QStringLiteral(" ORDER BY ") + orderBy;
            code = QuorvexTest::runProgram(QStringLiteral("mariadb"),
                                           {QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
                                            QStringLiteral("-u"), server.user, QStringLiteral("-N"), QStringLiteral("-B"),
                                            QStringLiteral("--raw"), QStringLiteral("--default-character-set=utf8mb4"),
                                            QStringLiteral("-e"), sql, mysql->name},
                                           QByteArray(), &out, &err);
        }
        EXPECT_EQ(code, 0) << err.constData();
        QStringList result;
        for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                result << trimmed;
        }
        return result;
    }
    int clientCount(const QString &table, const QString &where)
    {
        const QStringList rows = clientRows(table, {QStringLiteral("COUNT(*)")}, where, QStringLiteral("1"));
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

    std::unique_ptr<PluginResultMigrator> migrator()
    {
        auto m = std::make_unique<PluginResultMigrator>();
        m->connectionArgs = args;
        m->sessionID = kSession;
        m->setBackupMarkerType(QStringLiteral("Spike-Kalvo-Backup"), QColor(90, 90, 90));
        EXPECT_TRUE(m->init());
        return m;
    }
};

TEST_P(MigrationEngines, VersionOfTheRunRowDecidesWhetherResultsAreOld)
{
    struct Case
    {
        const char *version;  // nullptr: no run row at all
        bool ok;
        bool old;
    };
    const Case cases[] = {
        {nullptr, true, false}, {"1.9.3", true, true}, {"1", true, true},      {"2.0", true, false},
        {"2.1.2", true, false}, {"1.2.3.4", true, true}, {"beta", true, true}, {"", true, true},
        {"   ", true, true},
    };
    int session = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(no row)");
        ++session;
        if (c.version)
            runRow(session, QStringLiteral("Gorvane"), QString::fromLatin1(c.version));
        runRow(session, QStringLiteral("Veltri"), QStringLiteral("0.1"));
        PluginResultMigrator m;
        m.connectionArgs = args;
        m.sessionID = session;
        ASSERT_TRUE(m.init());
        bool available = true;
        EXPECT_EQ(m.areOldResultsAvailable(QStringLiteral("Gorvane"), available), c.ok);
        EXPECT_EQ(available, c.old);
    }
}

TEST_P(MigrationEngines, LikeWildcardsInNamesMatchOnlyThemselves)
{
    const int lookalike = insert(QStringLiteral("markerTypes"), QStringLiteral("markertypeid"),
                                 {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
                                  QStringLiteral("selectionType")},
                                 {QStringLiteral("SpikeXKalvoYYBackup!"), 0, QStringLiteral("1,2,3"), QStringLiteral("allChannels")});
    runRow(kSession, QStringLiteral("GorvaneOld"), QStringLiteral("1.0"));
    auto m = migrator();
    int key = 0;
    for (const char *pattern : {"Spike_Kalvo%Backup!", "%", "SpikeXKalvo__Backup!", "Spike[X]Kalvo%"}) {
        SCOPED_TRACE(pattern);
        ASSERT_TRUE(m->getPrimKeyForMarkerTypeString(QLatin1String(pattern), key));
        EXPECT_EQ(key, -1);
    }
    ASSERT_TRUE(m->getPrimKeyForMarkerTypeString(QStringLiteral("Spike*XKalvoYYBackup!*"), key));
    EXPECT_EQ(key, lookalike);
    PluginResultMigrator::PluginInfo info;
    ASSERT_TRUE(m->getPluginInfoForPlugin(QStringLiteral("Gorvane%"), info));
    EXPECT_EQ(info.sessionWorkUpID, -1);

    // A backup type whose name holds wildcards is created, not confused with the look-alike.
    ASSERT_TRUE(m->createMarkerType(QStringLiteral("SpikeXKalvo%Backup!"), key));
    EXPECT_NE(key, lookalike);
    EXPECT_GT(key, 0);
    int again = 0;
    ASSERT_TRUE(m->createMarkerType(QStringLiteral("SpikeXKalvo%Backup!"), again));
    EXPECT_EQ(again, key);
    m.reset();
    EXPECT_EQ(clientCount(QStringLiteral("markerTypes"), QStringLiteral("markerTypeName LIKE 'SpikeXKalvo%'")), 2);
}

// A user's type whose name differs from the spike type's or the backup type's only in case or
// accents is a type of its own, as on Firebird: MariaDB's LIKE ignores both in the column's
// collation. The user's types are made before the plug-in's, so that a LIKE finds them first.
TEST_P(MigrationEngines, TypesDifferingOnlyInCaseOrAccentsAreTypesOfTheirOwn)
{
    {
        QSqlQuery q(fixture.database);
        ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName LIKE 'Spike-Kalvo'")))
            << q.lastError().text().toStdString();
    }
    const QStringList columns{QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"),
                              QStringLiteral("color"), QStringLiteral("selectionType")};
    for (const QString &name : {QStringLiteral("spike-kalvo"), QStringLiteral("SPIKE-KALVO-BACKUP"),
                                QStringLiteral("Spike-Kalvo-Back\u00fap")})
        ASSERT_GT(insert(QStringLiteral("markerTypes"), QStringLiteral("markertypeid"), columns,
                         {name, 0, QStringLiteral("1,2,3"), QStringLiteral("allChannels")}),
                  0);
    const int spikeType = insert(QStringLiteral("markerTypes"), QStringLiteral("markertypeid"), columns,
                                 {QStringLiteral("Spike-Kalvo"), 0, QStringLiteral("150,195,205"), QStringLiteral("allChannels")});
    ASSERT_GT(spikeType, 0);
    const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    oldMarkers(oldRun, spikeType, 3);
    {
        auto m = migrator();
        ASSERT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
    }
    // The spikes are copied, under the backup type of exactly its name.
    EXPECT_EQ(clientRows(QStringLiteral("markers m JOIN markerTypes t ON t.markertypeid = m.markertypeid"),
                         {QStringLiteral("t.markerTypeName")}, QStringLiteral("m.sessionWorkUpId = %1").arg(viewerRow),
                         QStringLiteral("m.markerid")),
              repeated(3, QStringLiteral("Spike-Kalvo-Backup")));
}

TEST_P(MigrationEngines, MigrationCopiesOnceAndDeletionRemovesTheOldRun)
{
    const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    const int otherSessionRun = runRow(kSession + 1, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    const int spikeType = markerType(QStringLiteral("Spike-Kalvo"));
    ASSERT_GT(spikeType, 0);
    oldMarkers(oldRun, spikeType, 598);
    // Two identical markers are two markers, and a comment with quotes arrives as it is.
    oldMarkers(oldRun, spikeType, 1, QStringLiteral("it's a \"sharp\" wave; DROP TABLE markers"));
    oldMarkers(oldRun, spikeType, 1, QStringLiteral("it's a \"sharp\" wave; DROP TABLE markers"));
    oldMarkers(oldRun, markerType(QStringLiteral("Seizure-rhythmic")), 3);  // not the plug-in's own type
    oldMarkers(otherSessionRun, spikeType, 2);

    QList<QVariant> snippets;
    for (int i = 0; i < 300; ++i) {
        const int blob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                                {QStringLiteral("rawEEG")}, {QByteArray("eeg")});
        insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
               {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {oldRun, blob});
    }
    const int keptBlob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                                {QStringLiteral("rawEEG")}, {QByteArray("other")});
    insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
           {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {otherSessionRun, keptBlob});
    insert(QStringLiteral("KalvoClusters"), QStringLiteral("clusterID"), {QStringLiteral("sessionWorkUpID")}, {oldRun});
    insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"), {QStringLiteral("sessionWorkUpID")}, {oldRun});

    {
        auto m = migrator();
        ASSERT_TRUE(m->doMigration(QStringLiteral("gorvane")));
        // A second migration (the deletion failed, the user tries again) copies nothing twice.
        ASSERT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
    }
    const QString viewerMarkers = QStringLiteral("sessionWorkUpId = %1").arg(viewerRow);
    EXPECT_EQ(clientCount(QStringLiteral("markers"), viewerMarkers), 600);
    const QStringList types = clientRows(QStringLiteral("markerTypes"),
                                         {QStringLiteral("markerTypeName"), QStringLiteral("color"), QStringLiteral("selectionType")},
                                         QStringLiteral("markerTypeName = 'Spike-Kalvo-Backup'"), QStringLiteral("1"));
    EXPECT_EQ(types, QStringList{QStringLiteral("Spike-Kalvo-Backup|90,90,90|allChannels")});
    const QStringList quoted = clientRows(QStringLiteral("markers"),
                                          {QStringLiteral("comment"), QStringLiteral("montageid"), QStringLiteral("channelInfo"),
                                           QStringLiteral("creationtimeStamp"), QStringLiteral("visible")},
                                          viewerMarkers + QStringLiteral(" AND comment LIKE 'it%'"), QStringLiteral("1"));
    EXPECT_EQ(quoted, repeated(2, QStringLiteral("it's a \"sharp\" wave; DROP TABLE markers|3|Fp1,F3|2023-04-06 08:00:00|1")));
    const QStringList stamp = clientRows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                                         QStringLiteral("sessionWorkUpID = %1").arg(viewerRow), QStringLiteral("1"));
    ASSERT_EQ(stamp.size(), 1);
    EXPECT_TRUE(QDateTime::fromString(stamp.first(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()) << stamp.first().toStdString();
    {
        EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        EXPECT_EQ(settings.value(QStringLiteral("MarkerTypes/UserMarkerTypes/Spike-Kalvo-Backup/Color")).toString(),
                  QStringLiteral("90,90,90"));
        EXPECT_EQ(settings.value(QStringLiteral("MarkerTypes/UserMarkerTypes/Spike-Kalvo-Backup/SelectionType")).toString(),
                  QStringLiteral("allChannels__;__S"));
    }

    {
        auto m = migrator();
        ASSERT_TRUE(m->deleteResults(QStringLiteral("Gorvane")));
    }
    const QString oldRows = QStringLiteral("sessionWorkUpID = %1").arg(oldRun);
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(oldRun)), 0);
    EXPECT_EQ(clientCount(QStringLiteral("KalvoMarkers"), oldRows), 0);
    EXPECT_EQ(clientCount(QStringLiteral("KalvoClusters"), oldRows), 0);
    EXPECT_EQ(clientCount(QStringLiteral("ProcessedRanges"), oldRows), 0);
    EXPECT_EQ(clientCount(QStringLiteral("SessionsWorkedUp"), oldRows), 0);
    EXPECT_EQ(clientRows(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), {QStringLiteral("spikeEEGBlobsID")}, QString(),
                         QStringLiteral("1")),
              QStringList{QString::number(keptBlob)});
    // The other session and the viewer's copies stay.
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(otherSessionRun)), 2);
    EXPECT_EQ(clientCount(QStringLiteral("markers"), viewerMarkers), 600);
}

TEST_P(MigrationEngines, AMarkerOfAnotherMontageIsNotTakenForOneAlreadyMigrated)
{
    const int viewerRow = runRow(kSession, QStringLiteral("quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.0"));
    const int spikeType = markerType(QStringLiteral("Spike-Kalvo"));
    ASSERT_GT(spikeType, 0);
    oldMarkers(oldRun, spikeType, 2);
    auto m = migrator();
    int backupType = -1;
    ASSERT_TRUE(m->createMarkerType(QStringLiteral("Spike-Kalvo-Backup"), backupType));
    // The viewer's row already holds the backup of the first spike as seen on montage 4; the old
    // run's spike at the same time on montage 3 is another marker.
    oldMarkers(viewerRow, backupType, 1);
    exec(QStringLiteral("UPDATE markers SET montageid = 4 WHERE sessionWorkUpId = ?"), {viewerRow});
    ASSERT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
    m.reset();
    EXPECT_EQ(clientRows(QStringLiteral("markers"), {QStringLiteral("comment"), QStringLiteral("montageid")},
                         QStringLiteral("sessionWorkUpId = %1").arg(viewerRow), QStringLiteral("montageid, beginTime")),
              (QStringList{QStringLiteral("c0|3"), QStringLiteral("c1|3"), QStringLiteral("c0|4")}));
}

TEST_P(MigrationEngines, AFailingMarkerLeavesNoMigratedMarkerBehind)
{
    const int viewerRow = runRow(kSession, QStringLiteral("quorvex"), QStringLiteral("3.0"));
    // A rule of the database that one marker breaks, late in the run.
    exec(QStringLiteral("ALTER TABLE markers ADD CONSTRAINT no_montage_777 CHECK (montageid <> 777)"));
    auto m = migrator();
    std::vector<PluginResultMigrator::s_markerToBeMigrated> markers(300);
    for (size_t i = 0; i < markers.size(); ++i) {
        markers[i].markerTypeID = 1;
        markers[i].sessionWorkUpID = viewerRow;
        markers[i].beginTime = QStringLiteral("2023-04-05 10:00:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        markers[i].comment = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        markers[i].channelInfo = QStringLiteral("Fp1") + QChar(0);
    }
    markers[290].montageID = 777;
    EXPECT_FALSE(m->storeResultMarkers(markers));
    m.reset();
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(viewerRow)), 0);

    // Without the faulty marker all arrive, NUL characters dropped.
    markers.erase(markers.begin() + 290);
    m = migrator();
    EXPECT_TRUE(m->storeResultMarkers(markers));
    m.reset();
    const QStringList rows = clientRows(QStringLiteral("markers"), {QStringLiteral("comment"), QStringLiteral("channelInfo")},
                                        QStringLiteral("sessionWorkUpId = %1").arg(viewerRow), QStringLiteral("1"));
    EXPECT_EQ(rows, repeated(299, QStringLiteral("ab|Fp1")));
}

// The viewer's row was looked up, then another workstation deleted the session's run rows before
// the markers were stored: the copies would belong to a run no view reaches.
TEST_P(MigrationEngines, AViewerRowDeletedMeanwhileReceivesNoMarkers)
{
    const int viewerRow = runRow(kSession, QStringLiteral("quorvex"), QStringLiteral("3.0"));
    auto m = migrator();
    std::vector<PluginResultMigrator::s_markerToBeMigrated> markers(3);
    for (size_t i = 0; i < markers.size(); ++i) {
        markers[i].markerTypeID = 1;
        markers[i].sessionWorkUpID = viewerRow;
        markers[i].beginTime = QStringLiteral("2023-04-05 10:00:0%1").arg(i);
    }
    exec(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {viewerRow});
    EXPECT_FALSE(m->storeResultMarkers(markers));
    m.reset();
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(viewerRow)), 0);
}

// Another viewer stamps the viewer's row (a marker edit of the same session) and commits while
// the migration or the deletion waits for that row: the embedded engine refuses the waiting write
// as an update conflict, which is no lost database. The backup and the stamp are written once more
// in a new transaction, which sees the other viewer's stamp; the main window would otherwise end
// the viewer for it.
TEST_P(MigrationEngines, AViewerRowStampedMeanwhileByAnotherViewerIsWrittenOnceMore)
{
    struct Case
    {
        const char *name;
        bool migrate;
        const char *waitingFor;  // the statement of the migrator that meets the other viewer's change
    };
    const Case cases[] = {
        {"migration", true, "lastResultTimeStamp = lastResultTimeStamp"},
        {"deletion", false, "SET lastResultTimeStamp = ?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM markers"));
        exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
        const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
        oldMarkers(oldRun, markerType(QStringLiteral("Spike-Kalvo")), 3);
        auto m = migrator();
        bool done = false;
        {
            CommittedMeanwhile other(args,
                                     QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? "
                                                    "WHERE sessionWorkUpID = ?"),
                                     {QStringLiteral("2020-01-01 00:00:00"), viewerRow}, QLatin1String(c.waitingFor));
            ASSERT_EQ(other.state(), CommittedMeanwhile::Holding);
            done = c.migrate ? m->doMigration(QStringLiteral("Gorvane")) : m->deleteResults(QStringLiteral("Gorvane"));
            other.finish();
            EXPECT_EQ(other.state(), CommittedMeanwhile::WriterSeenWaiting);
        }
        m.reset();
        EXPECT_TRUE(done);
        const QString viewerMarkers = QStringLiteral("sessionWorkUpId = %1").arg(viewerRow);
        EXPECT_EQ(clientCount(QStringLiteral("markers"), viewerMarkers), c.migrate ? 3 : 0);
        EXPECT_EQ(clientCount(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID = %1").arg(oldRun)),
                  c.migrate ? 1 : 0);
        // The migrator's own stamp, not the other viewer's of 2020.
        const QStringList stamp = clientRows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                                             QStringLiteral("sessionWorkUpID = %1").arg(viewerRow), QStringLiteral("1"));
        ASSERT_EQ(stamp.size(), 1);
        EXPECT_FALSE(stamp.first().startsWith(QStringLiteral("2020"))) << stamp.first().toStdString();
        ASSERT_TRUE(fixture.openDatabase(args, QStringLiteral("session-fixture"), false));
    }
}

TEST_P(MigrationEngines, OtherPluginsAndMissingViewerRowChangeNothing)
{
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.0"));
    oldMarkers(oldRun, markerType(QStringLiteral("Spike-Kalvo")), 4);
    {
        auto m = migrator();
        EXPECT_TRUE(m->doMigration(QStringLiteral("Veltri")));
        EXPECT_TRUE(m->deleteResults(QStringLiteral("Veltri")));
        // No viewer row: the markers would belong to no one.
        EXPECT_FALSE(m->doMigration(QStringLiteral("Gorvane")));
    }
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QString()), 4);
    EXPECT_EQ(clientCount(QStringLiteral("SessionsWorkedUp"), QString()), 1);
}

// Reads that fail part-way (the old run's row, and the last of its markers, cannot be read) are
// the migration's failure: never "no old results" for a run whose row was not read, nor a marker
// list short of the markers not read, which the deletion of the old run would then lose.
TEST_P(MigrationEngines, ReadsFailingPartWayAreFailuresInsteadOfShorterResults)
{
    runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    const int spikeType = markerType(QStringLiteral("Spike-Kalvo"));
    ASSERT_GT(spikeType, 0);
    oldMarkers(oldRun, spikeType, 5);
    int lastMarker = -1;
    {
        QSqlQuery q(fixture.database);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAX(markerid) FROM markers")) && q.next());
        lastMarker = q.value(0).toInt();
    }
    makeRowUnreadable(QStringLiteral("SessionsWorkedUp"), runRowColumns(), QStringLiteral("sessionWorkUpID"),
                      QStringLiteral("pluginInfoVersionID"), QString::number(oldRun));
    makeRowUnreadable(QStringLiteral("markers"),
                      {QStringLiteral("markerid INTEGER"), QStringLiteral("markertypeid INTEGER"),
                       QStringLiteral("montageid INTEGER"), QStringLiteral("sessionWorkUpId INTEGER"),
                       QStringLiteral("beginTime VARCHAR(28)"), QStringLiteral("endTime VARCHAR(28)"),
                       QStringLiteral("comment VARCHAR(1000)"), QStringLiteral("visible INTEGER"),
                       QStringLiteral("deleted INTEGER"), QStringLiteral("channelInfo VARCHAR(1000)"),
                       QStringLiteral("creationtimeStamp VARCHAR(28)"), QStringLiteral("isFromFile INTEGER")},
                      QStringLiteral("markerid"), QStringLiteral("comment"), QString::number(lastMarker));
    auto m = migrator();
    const struct
    {
        const char *what;
        // What the read gave, for the failure's message; true when it reported success.
        std::function<bool(QString &)> read;
    } cases[] = {
        {"whether old results exist",
         [&](QString &shown) {
             bool available = true;
             const bool ok = m->areOldResultsAvailable(QStringLiteral("Gorvane"), available);
             shown = QStringLiteral("available %1").arg(available);
             return ok;
         }},
        {"the old run's row",
         [&](QString &shown) {
             PluginResultMigrator::PluginInfo info;
             const bool ok = m->getPluginInfoForPlugin(QStringLiteral("Gorvane"), info);
             shown = QStringLiteral("run row %1").arg(info.sessionWorkUpID);
             return ok;
         }},
        {"the migration",
         [&](QString &shown) {
             shown = QStringLiteral("migrated");
             return m->doMigration(QStringLiteral("Gorvane"));
         }},
        {"the old markers",
         [&](QString &shown) {
             std::vector<PluginResultMigrator::s_markerToBeMigrated> markers;
             const bool ok = m->loadAndPrepareResultMarkers(QStringLiteral("Gorvane"), oldRun, 1, spikeType, 2, markers);
             shown = QStringLiteral("%1 markers").arg(markers.size());
             return ok;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString shown;
        EXPECT_FALSE(c.read(shown)) << shown.toStdString();
    }

    // Readable again, the same reads find the run and all of its markers.
    exec(QStringLiteral("DELETE FROM SessionsWorkedUpCopy WHERE unreadable = 1"));
    exec(QStringLiteral("DELETE FROM markersCopy WHERE unreadable = 1"));
    bool available = false;
    EXPECT_TRUE(m->areOldResultsAvailable(QStringLiteral("Gorvane"), available));
    EXPECT_TRUE(available);
    std::vector<PluginResultMigrator::s_markerToBeMigrated> markers;
    EXPECT_TRUE(m->loadAndPrepareResultMarkers(QStringLiteral("Gorvane"), oldRun, 1, spikeType, 2, markers));
    EXPECT_EQ(markers.size(), 5u);
}

// The old run's snippet list read part-way (its last spike cannot be read) fails the deletion:
// a deletion that went on would delete the spikes, report success and leave the snippets not
// read behind with no spike to find them by.
TEST_P(MigrationEngines, ASnippetListReadPartWayFailsTheDeletion)
{
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.0"));
    int lastSpike = -1;
    for (int i = 0; i < 5; ++i) {
        const int blob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                                {QStringLiteral("rawEEG")}, {QByteArray("eeg")});
        lastSpike = insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
                           {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {oldRun, blob});
    }
    makeRowUnreadable(QStringLiteral("KalvoMarkers"),
                      {QStringLiteral("kalvoResultID INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"),
                       QStringLiteral("spikeEEGID INTEGER")},
                      QStringLiteral("kalvoResultID"), QStringLiteral("spikeEEGID"), QString::number(lastSpike));
    {
        auto m = migrator();
        EXPECT_FALSE(m->deleteResults(QStringLiteral("Gorvane")));
    }
    // Nothing of the old run is gone.
    EXPECT_EQ(clientCount(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QString()), 5);
    EXPECT_EQ(clientCount(QStringLiteral("KalvoMarkersCopy"), QStringLiteral("unreadable = 0")), 5);
    EXPECT_EQ(clientCount(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID = %1").arg(oldRun)), 1);
}

// The viewer's backups read part-way (the last of them cannot be read) fail the migration: the
// backups not read would be taken for missing and copied a second time.
TEST_P(MigrationEngines, BackupsReadPartWayFailTheMigrationInsteadOfDoublingThem)
{
    const int viewerRow = runRow(kSession, QStringLiteral("quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.0"));
    const int spikeType = markerType(QStringLiteral("Spike-Kalvo"));
    ASSERT_GT(spikeType, 0);
    oldMarkers(oldRun, spikeType, 3);
    auto m = migrator();
    ASSERT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
    int lastBackup = -1;
    {
        QSqlQuery q(fixture.database);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT MAX(markerid) FROM markers")) && q.next());
        lastBackup = q.value(0).toInt();
    }
    const QStringList columns{QStringLiteral("markerid"), QStringLiteral("markertypeid"), QStringLiteral("montageid"),
                              QStringLiteral("sessionWorkUpId"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                              QStringLiteral("comment"), QStringLiteral("visible"), QStringLiteral("deleted"),
                              QStringLiteral("channelInfo"), QStringLiteral("creationtimeStamp"), QStringLiteral("isFromFile")};
    makeRowUnreadable(QStringLiteral("markers"),
                      {QStringLiteral("markerid INTEGER"), QStringLiteral("markertypeid INTEGER"),
                       QStringLiteral("montageid INTEGER"), QStringLiteral("sessionWorkUpId INTEGER"),
                       QStringLiteral("beginTime VARCHAR(28)"), QStringLiteral("endTime VARCHAR(28)"),
                       QStringLiteral("comment VARCHAR(1000)"), QStringLiteral("visible INTEGER"),
                       QStringLiteral("deleted INTEGER"), QStringLiteral("channelInfo VARCHAR(1000)"),
                       QStringLiteral("creationtimeStamp VARCHAR(28)"), QStringLiteral("isFromFile INTEGER")},
                      QStringLiteral("markerid"), QStringLiteral("comment"), QString::number(lastBackup));
    if (GetParam() == SessionEngine::Firebird) {
        // Inserts into the view reach its table, as inserts into markers reach markers (MariaDB
        // fails the read before any insert).
        QStringList values;
        for (const QString &c : columns)
            values << QStringLiteral("NEW.") + c;
        exec(QStringLiteral("CREATE TRIGGER markersViewInsert FOR markers BEFORE INSERT AS BEGIN INSERT INTO markersCopy (")
             + columns.join(QStringLiteral(", ")) + QStringLiteral(", unreadable) VALUES (")
             + values.join(QStringLiteral(", ")) + QStringLiteral(", 0); END"));
    }
    EXPECT_FALSE(m->doMigration(QStringLiteral("Gorvane")));
    m.reset();
    EXPECT_EQ(clientCount(QStringLiteral("markersCopy"),
                          QStringLiteral("unreadable = 0 AND sessionWorkUpId = %1").arg(viewerRow)),
              3);
}

// A session without a run row of the spike plug-in (another viewer deleted it while the question
// was open) has nothing to delete: the rows of other sessions that name no run (-1) stay.
TEST_P(MigrationEngines, DeletionWithoutARunRowDeletesNothing)
{
    const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    exec(QStringLiteral("INSERT INTO markers (markertypeid, sessionWorkUpId, beginTime, comment) VALUES (?, ?, ?, ?)"),
         {markerType(QStringLiteral("Spike-Kalvo")), -1, QStringLiteral("2023-04-05 10:00:00"), QStringLiteral("kept")});
    const int blob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                            {QStringLiteral("rawEEG")}, {QByteArray("eeg")});
    insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
           {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {-1, blob});
    insert(QStringLiteral("KalvoClusters"), QStringLiteral("clusterID"), {QStringLiteral("sessionWorkUpID")}, {-1});
    insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"), {QStringLiteral("sessionWorkUpID")}, {-1});
    {
        auto m = migrator();
        EXPECT_TRUE(m->deleteResults(QStringLiteral("Gorvane")));
    }
    QStringList counts;
    for (const char *table : {"markers", "KalvoMarkers", "KalvoClusters", "ProcessedRanges"})
        counts << QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(
                      clientCount(QLatin1String(table), QStringLiteral("sessionWorkUpID = -1")));
    counts << QStringLiteral("snippets %1").arg(clientCount(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QString()));
    EXPECT_EQ(counts.join(QStringLiteral(", ")).toStdString(),
              "markers 1, KalvoMarkers 1, KalvoClusters 1, ProcessedRanges 1, snippets 1");
    // The viewer's row still learns that the results changed.
    EXPECT_EQ(clientCount(QStringLiteral("SessionsWorkedUp"),
                          QStringLiteral("sessionWorkUpID = %1 AND lastResultTimeStamp IS NOT NULL").arg(viewerRow)),
              1);
}

// The old results are gone by the time the user answers the question (another viewer backed
// them up, deleted them and started the current plug-in): the deletion that follows the answer
// leaves the current plug-in's run and results alone.
TEST_P(MigrationEngines, DeletionLeavesTheResultsOfACurrentPluginAlone)
{
    runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int currentRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("2.1.2"));
    oldMarkers(currentRun, markerType(QStringLiteral("Spike-Kalvo")), 3);
    const int blob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                            {QStringLiteral("rawEEG")}, {QByteArray("eeg")});
    insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
           {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {currentRun, blob});
    insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"), {QStringLiteral("sessionWorkUpID")},
           {currentRun});
    {
        auto m = migrator();
        EXPECT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
        EXPECT_TRUE(m->deleteResults(QStringLiteral("Gorvane")));
    }
    const QString run = QStringLiteral("sessionWorkUpID = %1").arg(currentRun);
    QStringList counts;
    for (const char *table : {"SessionsWorkedUp", "markers", "KalvoMarkers", "ProcessedRanges"})
        counts << QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(clientCount(QLatin1String(table), run));
    counts << QStringLiteral("snippets %1").arg(clientCount(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QString()));
    EXPECT_EQ(counts.join(QStringLiteral(", ")).toStdString(),
              "SessionsWorkedUp 1, markers 3, KalvoMarkers 1, ProcessedRanges 1, snippets 1");
}

// Two viewers back up the same old results at once: the second waits for the first and copies
// nothing twice. The embedded Firebird engine admits the viewer of one process only. The test's
// connection holds back every insert of markers for the viewer's row until both migrations are
// under way (the first one waiting to insert, the second one waiting behind it or to insert too).
TEST_P(MigrationEngines, TwoViewersMigratingAtOnceCopyTheMarkersOnce)
{
    if (GetParam() == SessionEngine::Firebird)
        GTEST_SKIP() << "one process at a time on the embedded engine";
    const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    oldMarkers(oldRun, markerType(QStringLiteral("Spike-Kalvo")), 3);
    {
        int backupType = -1;
        ASSERT_TRUE(migrator()->createMarkerType(QStringLiteral("Spike-Kalvo-Backup"), backupType));
    }
    ASSERT_TRUE(fixture.database.transaction());
    QSqlQuery gate(fixture.database);
    ASSERT_TRUE(gate.prepare(QStringLiteral("SELECT markerid FROM markers WHERE sessionWorkUpId = ? FOR UPDATE")));
    gate.addBindValue(viewerRow);
    ASSERT_TRUE(gate.exec()) << gate.lastError().text().toStdString();
    gate.finish();
    // Until `count` statements of the migrations wait for a lock, or a minute has gone.
    auto waitingFor = [&](int count) {
        QSqlQuery q(fixture.database);
        for (int i = 0; i < 6000; ++i) {
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                                      "ID <> CONNECTION_ID() AND COMMAND = 'Execute' AND STATE IN ('Update', 'Updating')"))
                && q.next() && q.value(0).toInt() >= count)
                return true;
            QThread::msleep(10);
        }
        return false;
    };
    bool migrated[2] = {false, false};
    auto viewer = [&](int which) {
        PluginResultMigrator m;
        m.connectionArgs = args;
        m.sessionID = kSession;
        m.setBackupMarkerType(QStringLiteral("Spike-Kalvo-Backup"), QColor(90, 90, 90));
        migrated[which] = m.init() && m.doMigration(QStringLiteral("Gorvane"));
    };
    std::unique_ptr<QThread> first(QThread::create(viewer, 0));
    first->start();
    const bool firstWaits = waitingFor(1);
    std::unique_ptr<QThread> second(QThread::create(viewer, 1));
    second->start();
    const bool bothWait = waitingFor(2);
    EXPECT_TRUE(fixture.database.commit());
    first->wait();
    second->wait();
    ASSERT_TRUE(firstWaits && bothWait);
    EXPECT_TRUE(migrated[0]);
    EXPECT_TRUE(migrated[1]);
    EXPECT_EQ(clientRows(QStringLiteral("markers"), {QStringLiteral("comment")},
                         QStringLiteral("sessionWorkUpId = %1").arg(viewerRow), QStringLiteral("comment"))
                  .join(QLatin1Char(','))
                  .toStdString(),
              "c0,c1,c2");
}

// The SQL Server driver over ODBC, with the MariaDB ODBC driver and the database of the test
// server behind it; the driver refuses a request of more than 2100 parameters as SQL Server does.
// The SQL Server session settings are not this server's: the migrator's connection is opened
// without them before it is used.
class MigrationOverSqlServerDriver : public MigrationEngines
{
public:
    std::unique_ptr<PluginResultMigrator> odbcMigrator()
    {
        auto m = std::make_unique<PluginResultMigrator>();
        m->connectionArgs = args;
        m->sessionID = kSession;
        m->setBackupMarkerType(QStringLiteral("Spike-Kalvo-Backup"), QColor(90, 90, 90));
        EXPECT_TRUE(PluginResultMigratorTestAccess::openWithoutSessionSettings(*m));
        EXPECT_TRUE(m->init());
        return m;
    }
};

TEST_P(MigrationOverSqlServerDriver, ManyMarkersAreMigratedAndDeletedInRequestsTheServerTakes)
{
    DatabaseTestSupport::OdbcConfiguration odbc;
    odbc.addDriver(QStringLiteral("MariaDB Test"), mariadbOdbcLibrary());
    odbc.addSystemDataSource(QStringLiteral("EEG Server"),
                             QStringLiteral("Driver=MariaDB Test\nServer=%1\nPort=%2\nDatabase=%3")
                                 .arg(server.host, server.port, mysql->name));
    args = DBConnectionArgs(QStringLiteral("EEG Server"), QString(), QString(), server.user, server.password, false);

    const int viewerRow = runRow(kSession, QStringLiteral("Quorvex"), QStringLiteral("3.0"));
    const int oldRun = runRow(kSession, QStringLiteral("Gorvane"), QStringLiteral("1.9.3"));
    const int spikeType = markerType(QStringLiteral("Spike-Kalvo"));
    ASSERT_GT(spikeType, 0);
    oldMarkers(oldRun, spikeType, 600);
    for (int i = 0; i < 300; ++i) {
        const int blob = insert(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QStringLiteral("spikeEEGBlobsID"),
                                {QStringLiteral("rawEEG")}, {QByteArray("eeg")});
        insert(QStringLiteral("KalvoMarkers"), QStringLiteral("kalvoResultID"),
               {QStringLiteral("sessionWorkUpID"), QStringLiteral("spikeEEGID")}, {oldRun, blob});
    }
    {
        auto m = odbcMigrator();
        EXPECT_TRUE(m->doMigration(QStringLiteral("Gorvane")));
    }
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(viewerRow)), 600);
    {
        auto m = odbcMigrator();
        EXPECT_TRUE(m->deleteResults(QStringLiteral("Gorvane")));
    }
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(oldRun)), 0);
    EXPECT_EQ(clientCount(QStringLiteral("KalvoMarkerSpikeEEGBlobs"), QString()), 0);
    EXPECT_EQ(clientCount(QStringLiteral("markers"), QStringLiteral("sessionWorkUpId = %1").arg(viewerRow)), 600);
}

INSTANTIATE_TEST_SUITE_P(SqlServerDriver, MigrationOverSqlServerDriver, ::testing::Values(SessionEngine::MySql),
                         SessionDatabaseTest::engineName);

INSTANTIATE_TEST_SUITE_P(Engines, MigrationEngines, ::testing::Values(SessionEngine::Firebird, SessionEngine::MySql),
                         SessionDatabaseTest::engineName);

}  // namespace
