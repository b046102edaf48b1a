// The spike plug-in's database manager on both engines (embedded Firebird, the MariaDB server of
// tests/services/mariadb.sh): its run row and processed ranges, the spikes with their clusters
// and snippets, deletions and shifts. Rows are set and read back with isql-fb and mariadb.
#include "CindorDatabase.h"
#include "CommittedMeanwhile.h"
#include "FailingRead.h"
#include "LogCapture.h"
#include "LostCommit.h"
#include "PluginDBManager.h"
#include "QuorvexTest.h"
#include "RefusedCommit.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <functional>

using CindorTest::Engine;
using boost::posix_time::ptime;

namespace {

const QString session = QStringLiteral("17");
const QString plugin = QStringLiteral("Gorvane");
const QString recordingBegin = QStringLiteral("2026-03-01T12:00:00");

class SpikeDatabaseTest : public CindorTest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (!ready())
            return;
        db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
        db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
        ASSERT_TRUE(manager.connectToDB(db.args(), 41));
    }

    struct Run
    {
        ptime begin, end;
        ProcessedRangeMap ranges;
        bool created = false, calculating = false;
        int id = -1, rangeID = -1;
        QString version;
        bool ok = false;
    };
    Run init(const QString &sessionText = session)
    {
        Run run;
        run.ok = manager.initSession(sessionText, plugin, recordingBegin, QString(), run.begin, run.end, run.ranges,
                                     run.created, run.calculating, run.id, run.rangeID, run.version);
        return run;
    }
    // A spike at `begin` seconds after 12:00:00, 0.3 s long, its snippet `electrodes` x 128 values.
    static s_KalvoResultMarker spike(float begin, const QString &label, int electrodes = 1, qint16 first = -3)
    {
        s_KalvoResultMarker r;
        r.id = int(begin);
        r.spikeType = QStringLiteral("singleSpike");
        r.clusterLabel = label;
        r.clusterIdx = label.size();
        r.beginSeconds = begin;
        r.endSeconds = begin + 0.3f;
        const ptime t = boost::posix_time::time_from_string("2026-03-01 12:00:00") +
                        boost::posix_time::microseconds(qint64(double(begin) * 1e6));
        r.beginTimeText = KalvoResultConverter::resultTimeText(t);
        r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
        for (int i = 0; i < electrodes * kSpikeSnippetSamples; ++i) {
            const qint16 v = qint16(first + i * 257);
            r.rawEEG.append(char(quint16(v) & 0xff)).append(char(quint16(v) >> 8));
        }
        return r;
    }
    // The snippets of the run's spikes in spike order as hex, through the engine's own client.
    QStringList snippetsHex()
    {
        QByteArray out, err;
        const DBConnectionArgs args = db.args();
        int status;
        if (db.engine() == Engine::Firebird) {
            status = QuorvexTest::runProgram(
                QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), args.hostOrFolder + args.databaseName},
                "SET HEADING OFF;\nSELECT CAST(b.rawEEG AS VARCHAR(8000) CHARACTER SET OCTETS) FROM KalvoMarkers k "
                "JOIN KalvoMarkerSpikeEEGBlobs b ON b.spikeEEGBlobsID = k.spikeEEGID ORDER BY k.beginTime;\n",
                &out, &err);
        } else {
            DatabaseTestSupport::MySqlServer server;
            DatabaseTestSupport::mySqlServer(server);
            status = QuorvexTest::runProgram(
                QStringLiteral("mariadb"),
                {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
                 QStringLiteral("-u"), server.user, QStringLiteral("--password=") + server.password,
                 QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), QStringLiteral("-e"),
                 QStringLiteral("SELECT HEX(b.rawEEG) FROM KalvoMarkers k JOIN KalvoMarkerSpikeEEGBlobs b ON "
                                "b.spikeEEGBlobsID = k.spikeEEGID ORDER BY k.beginTime"),
                 args.databaseName},
                QByteArray(), &out, &err);
        }
        EXPECT_EQ(status, 0) << err.toStdString();
        QStringList hex;
        for (const QByteArray &line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                hex << QString::fromLatin1(line.trimmed()).toUpper();
        return hex;
    }
    int count(const char *table) { return db.rows(QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).toInt(); }
    // Rows with every number in one form (the clients print floating columns differently).
    QStringList rows(const QString &select)
    {
        QStringList result;
        for (const QString &row : db.rows(select)) {
            QStringList fields = row.split(QLatin1Char('|'));
            for (QString &f : fields) {
                bool isNumber = false;
                const double v = f.toDouble(&isNumber);
                if (isNumber)
                    f = QString::number(v, 'g', 6);
            }
            result << fields.join(QLatin1Char('|'));
        }
        return result;
    }

    PluginDBManager manager;
};

QString stampAgo(int seconds)
{
    return QDateTime::currentDateTime().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
}

}  // namespace

TEST_P(SpikeDatabaseTest, ANewRunIsCreatedOnceWithItsFirstRangeAndFoundOnlyByItsOwnTexts)
{
    // "1_" as a LIKE pattern would match the run of session "17".
    Run first = init(QStringLiteral("1_"));
    ASSERT_TRUE(first.ok) << manager.m_lastError.toStdString();
    Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    EXPECT_TRUE(run.created);
    EXPECT_NE(run.id, first.id);
    EXPECT_EQ(run.version, QStringLiteral("2.1.2"));
    EXPECT_EQ(run.begin, boost::posix_time::time_from_string("2026-03-01 12:00:00"));
    EXPECT_EQ(run.end, run.begin);
    ASSERT_EQ(run.ranges.size(), 1u);
    EXPECT_EQ(run.ranges.begin()->first, 0.0f);
    EXPECT_EQ(run.ranges.begin()->second.procRangeID, run.rangeID);
    EXPECT_EQ(rows(QStringLiteral("SELECT sessionIDString, sessionID, pluginName, pluginInfoVersionID FROM "
                                     "SessionsWorkedUp ORDER BY sessionWorkUpID")),
              (QStringList{"1_|-1|Gorvane|2.1.2", "17|17|Gorvane|2.1.2"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT procRangeID, rangeBeginStr, rangeEndStr, rangeBegin, rangeEnd FROM "
                                     "ProcessedRanges WHERE sessionWorkUpID = %1")
                          .arg(run.id)),
              QStringList{QStringLiteral("%1|%2|%2|0|0").arg(run.rangeID).arg(recordingBegin)});

    // The second start finds the run and its range.
    Run again = init();
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.id, run.id);
    EXPECT_EQ(again.ranges.size(), 1u);
    EXPECT_EQ(count("SessionsWorkedUp"), 2);
    EXPECT_FALSE(PluginDBManager::hasOutdatedResultVersion(again.version, again.id));
}

// What a start finds in a run row another instance left: a stale calculating mark is reset and
// the start then counts the run as free.
TEST_P(SpikeDatabaseTest, CalculatingMarksOfRunsFoundAsATable)
{
    struct Case
    {
        const char *name;
        QString calculating;
        int stampAge;  // -1: no stamp
        bool calculatingAfter;
        QString rowAfter;  // isCalculating|stamp; "*" the stamp as stored
    };
    const Case cases[] = {
        {"alive", "1", 20, true, "1|*"},
        {"stale", "1", 200, false, "0|"},
        {"not calculating", "0", 200, false, "0|*"},
        {"null", "NULL", -1, false, "|"},
        {"no stamp", "1", -1, true, "1|"},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString sessionText = QStringLiteral("S%1").arg(n++);
        const QString stamp = k.stampAge < 0 ? QString() : stampAgo(k.stampAge);
        db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, isCalculating, "
                               "stillAliveTimeStamp, pluginInfoVersionID) VALUES ('%1', 'Gorvane', %2, %3, '2.1.2')")
                    .arg(sessionText, k.calculating, stamp.isEmpty() ? QStringLiteral("NULL") : "'" + stamp + "'"));
        const QString id = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionIDString = '%1'")
                                       .arg(sessionText))
                               .value(0);
        db.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, rangeBegin, "
                               "rangeEnd) VALUES (%1, '2026-03-01 12:00:00', '2026-03-01 12:10:00', 0, 600)")
                    .arg(id));
        Run run = init(sessionText);
        ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
        EXPECT_FALSE(run.created);
        EXPECT_EQ(run.calculating, k.calculatingAfter);
        ASSERT_EQ(run.ranges.size(), 1u);
        EXPECT_EQ(run.ranges.begin()->second.rangeEnd, 600.0f);
        QString expected = k.rowAfter;
        expected.replace(QLatin1Char('*'), stamp);
        EXPECT_EQ(rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                         "sessionWorkUpID = %1")
                              .arg(id)),
                  QStringList{expected});
    }

    // A run without ranges is refused, and the error state is set.
    db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName) VALUES ('bare', 'Gorvane')"));
    EXPECT_FALSE(init(QStringLiteral("bare")).ok);
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("without defined processedRanges")));
    EXPECT_TRUE(manager.m_databaseLost);
}

// An instance that renews its claim after a start read the stale stamp keeps it: the start
// releases only the claim it read, and then counts the run as calculated elsewhere. The renewal
// comes between the read and the release, with the link to sessions that the start writes in
// between (a trigger renews the stamp on that write).
TEST_P(SpikeDatabaseTest, AClaimRenewedAfterTheReadIsNotReleased)
{
    const QString stale = stampAgo(200);
    const QString renewed = stampAgo(0);
    db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, isCalculating, "
                           "stillAliveTimeStamp, pluginInfoVersionID) VALUES ('17', 'Gorvane', 1, '%1', '2.1.2')")
                .arg(stale));
    const QString id = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp")).value(0);
    db.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, rangeBegin, "
                           "rangeEnd) VALUES (%1, '2026-03-01 12:00:00', '2026-03-01 12:10:00', 0, 600)")
                .arg(id));
    const QString renew = QStringLiteral("NEW.isCalculating = 1 AND NEW.stillAliveTimeStamp = '%1'").arg(stale);
    ASSERT_TRUE(db.exec(GetParam() == Engine::Firebird
                            ? QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER renew_claim FOR SessionsWorkedUp BEFORE UPDATE "
                                             "AS BEGIN IF (%1) THEN NEW.stillAliveTimeStamp = '%2'; END^\nSET TERM ; ^")
                                  .arg(renew, renewed)
                            : QStringLiteral("CREATE TRIGGER renew_claim BEFORE UPDATE ON SessionsWorkedUp FOR EACH ROW "
                                             "SET NEW.stillAliveTimeStamp = IF(%1, '%2', NEW.stillAliveTimeStamp)")
                                  .arg(renew, renewed)));
    Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    EXPECT_FALSE(run.created);
    EXPECT_TRUE(run.calculating);
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_EQ(rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("1|") + renewed});
}

// The claim is renewed and released only while the row holds this instance's claim: after the
// viewer took it for stale and another instance claimed the run, neither the renewal nor the
// release at the exit touches the other's claim. A claim the viewer merely cleared is taken again
// by the renewal.
TEST_P(SpikeDatabaseTest, TheClaimOfAnInstanceThatTookTheRunOverIsKept)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    const QString claim = QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                         "sessionWorkUpID = %1")
                              .arg(run.id);
    const auto at = [](const char *text) { return boost::posix_time::time_from_string(text); };
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:00:00"), run.id));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = "
                                       "'2026-03-01 12:03:00.000' WHERE sessionWorkUpID = %1")
                            .arg(run.id)));
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:04:00"), run.id)) << manager.m_lastError.toStdString();
    EXPECT_EQ(rows(claim), QStringList{"1|2026-03-01 12:03:00.000"}) << "renewal";
    ASSERT_TRUE(manager.updateCalculatingState(false, ptime(), run.id)) << manager.m_lastError.toStdString();
    EXPECT_EQ(rows(claim), QStringList{"1|2026-03-01 12:03:00.000"}) << "release";
    EXPECT_FALSE(manager.m_databaseLost);

    // Cleared by the viewer: the renewal claims the run again, renews it with the same stamp and
    // releases it at the exit.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = '' "
                                       "WHERE sessionWorkUpID = %1")
                            .arg(run.id)));
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:05:00"), run.id));
    EXPECT_EQ(rows(claim), QStringList{"1|2026-03-01 12:05:00"});
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:05:00"), run.id));
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:06:00"), run.id));
    EXPECT_EQ(rows(claim), QStringList{"1|2026-03-01 12:06:00"});
    ASSERT_TRUE(manager.updateCalculatingState(false, ptime(), run.id));
    EXPECT_EQ(rows(claim), QStringList{"0|"});
}

// Another program changes the run row (its last result) and commits while a renewal or the
// release of the claim waits for the row: the claim is renewed or released on the row as that
// program left it, and the database does not count as lost for the conflict the embedded engine
// reports then.
TEST_P(SpikeDatabaseTest, AClaimWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    const QString claim = QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                         "sessionWorkUpID = %1")
                              .arg(run.id);
    const auto at = [](const char *text) { return boost::posix_time::time_from_string(text); };
    ASSERT_TRUE(manager.updateCalculatingState(true, at("2026-03-01 12:00:00"), run.id));
    const struct
    {
        bool calculating;
        const char *stamp;
        const char *lastResult;
        const char *expected;
    } cases[] = {
        {true, "2026-03-01 12:01:00", "2026-03-01 12:00:50", "1|2026-03-01 12:01:00"},
        {false, nullptr, "2026-03-01 12:01:10", "0|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        DatabaseTestSupport::CommittedMeanwhile other(
            db.args(), QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
            {QString::fromLatin1(c.lastResult), run.id}, QStringLiteral("SET isCalculating"));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        const bool written = manager.updateCalculatingState(c.calculating, c.stamp ? at(c.stamp) : ptime(), run.id);
        other.finish();
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_TRUE(written) << manager.m_lastError.toStdString();
        EXPECT_FALSE(manager.m_databaseLost);
        manager.m_databaseLost = false;
        EXPECT_EQ(rows(claim), QStringList{QString::fromLatin1(c.expected)});
        EXPECT_EQ(rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1")
                           .arg(run.id)),
                  QStringList{QString::fromLatin1(c.lastResult)});
    }
}

// The run's last result and its parameter block are written while another program's change of
// the run row (a viewer clearing the claim) commits: each lands on the row as that program left
// it, and the database does not count as lost for the conflict the embedded engine reports then.
TEST_P(SpikeDatabaseTest, ARunRowWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    const struct
    {
        const char *waitingFor;
        std::function<bool()> write;
        const char *expected;
    } cases[] = {
        {"SET lastResultTimeStamp",
         [&] { return manager.updateLastResultTimeStamp(boost::posix_time::time_from_string("2026-03-01 12:01:00"), run.id); },
         "0||2026-03-01 12:01:00|"},
        {"SET parameterBlocks", [&] { return manager.storeParameterBlock(QStringLiteral("<block/>"), run.id); },
         "0||2026-03-01 12:01:00|<block/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waitingFor);
        DatabaseTestSupport::CommittedMeanwhile other(
            db.args(),
            QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = NULL WHERE "
                           "sessionWorkUpID = ?"),
            {run.id}, QString::fromLatin1(c.waitingFor));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        const bool written = c.write();
        other.finish();
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_TRUE(written) << manager.m_lastError.toStdString();
        EXPECT_FALSE(manager.m_databaseLost);
        manager.m_databaseLost = false;
        EXPECT_EQ(rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp, lastResultTimeStamp, parameterBlocks "
                                      "FROM SessionsWorkedUp WHERE sessionWorkUpID = %1")
                           .arg(run.id)),
                  QStringList{QString::fromLatin1(c.expected)});
    }
}

// A start finds its run while the instance that calculates it renews its claim and commits: the
// start's link of the run to its session waits for the row and lands on it as that instance left
// it, and neither the start fails nor the database counts as lost for the conflict the embedded
// engine reports then.
TEST_P(SpikeDatabaseTest, AStartWhileTheCalculatingInstanceRenewsItsClaimGoesOn)
{
    ASSERT_TRUE(init().ok) << manager.m_lastError.toStdString();
    const QString id = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp")).value(0);
    const QString claimed = stampAgo(20), renewed = stampAgo(0);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '%1', sessionID = -1 "
                           "WHERE sessionWorkUpID = %2")
                .arg(claimed, id));
    DatabaseTestSupport::CommittedMeanwhile other(
        db.args(), QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = ? WHERE sessionWorkUpID = ?"),
        {renewed, id.toInt()}, QStringLiteral("SET sessionID"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    const Run run = init();
    other.finish();
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_TRUE(run.ok) << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_TRUE(run.calculating);
    EXPECT_EQ(rows(QStringLiteral("SELECT sessionID, isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                  "sessionWorkUpID = %1")
                       .arg(id)),
              QStringList{QStringLiteral("17|1|") + renewed});
}

// A processed range's end is written while another workstation deletes the range with its
// recording and commits: the range is refused as gone, and the database does not count as lost.
TEST_P(SpikeDatabaseTest, ARangeWrittenWhileAnotherWorkstationDeletesItIsRefusedAsGone)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    int range = -1;
    ASSERT_TRUE(manager.insertProcRange(run.id, QStringLiteral("2026-03-01 12:10:00"), range));
    DatabaseTestSupport::CommittedMeanwhile other(db.args(), QStringLiteral("DELETE FROM ProcessedRanges WHERE procRangeID = ?"),
                                                  {range}, QStringLiteral("SET rangeEndStr"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    const bool written = manager.updateProcessedEndTime(QStringLiteral("2026-03-01 12:20:00"), 1200.0f, range);
    other.finish();
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_FALSE(written);
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("no longer in the database")))
        << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
}

TEST_P(SpikeDatabaseTest, ProcessedRangesAreWrittenRenumberedAndRestarted)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    ProcessedRangeMap ranges;
    ranges.emplace(0.0f, s_ProcessedRange{7, "2026-03-01 12:00:00", "2026-03-01 12:02:00", 0.0f, 120.0f});
    ranges.emplace(300.0f, s_ProcessedRange{-1, "2026-03-01 12:05:00", "2026-03-01 12:06:00", 300.0f, 360.0f});
    int newRange = -1;
    ASSERT_TRUE(manager.deleteProcRanges(run.id));
    ASSERT_TRUE(manager.insertProcRanges(run.id, ranges, newRange));
    EXPECT_EQ(newRange, ranges.find(300.0f)->second.procRangeID);
    ASSERT_TRUE(manager.updateProcessedEndTime(QStringLiteral("2026-03-01 12:05:30.5"), 330.5f, newRange));
    const QString rangesOfRun = QStringLiteral("SELECT rangeBeginStr, rangeEndStr, rangeBegin, rangeEnd FROM "
                                               "ProcessedRanges WHERE sessionWorkUpID = %1 ORDER BY rangeBegin")
                                    .arg(run.id);
    EXPECT_EQ(rows(rangesOfRun), (QStringList{"2026-03-01 12:00:00|2026-03-01 12:02:00|0|120",
                                                 "2026-03-01 12:05:00|2026-03-01 12:05:30.5|300|330.5"}));
    ProcessedRangeMap read;
    ASSERT_TRUE(manager.getProcRangesForSessionWorkedUp(run.id, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.rbegin()->second.rangeEnd, 330.5f);

    int single = -1;
    ASSERT_TRUE(manager.insertProcRange(run.id, QStringLiteral("2026-03-01 12:10:00"), single));
    ASSERT_TRUE(manager.updateProcessedBeginTime(QStringLiteral("2026-03-01 12:10:00"), 600.0f, single));
    ProcessedRangeMap restart;
    restart.emplace(42.0f, s_ProcessedRange{-1, "2026-03-01 12:00:42", "2026-03-01 12:09:00", 42.0f, 540.0f});
    ASSERT_TRUE(manager.updateProcRangesForNewRecording(restart, newRange, run.id));
    EXPECT_EQ(rows(rangesOfRun), QStringList{"2026-03-01 12:00:42|2026-03-01 12:00:42|42|42"});
    EXPECT_EQ(restart.begin()->second.procRangeID, newRange);

    ASSERT_TRUE(manager.storeParameterBlock(QStringLiteral("<ParameterBlock/>"), run.id));
    QString block;
    ASSERT_TRUE(manager.getParameterBlockStored(block, run.id));
    EXPECT_EQ(block, QStringLiteral("<ParameterBlock/>"));
    ASSERT_TRUE(manager.updateCalculatingState(true, boost::posix_time::time_from_string("2026-03-01 12:00:01.25"), run.id));
    EXPECT_EQ(rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                     "sessionWorkUpID = %1").arg(run.id)),
              QStringList{"1|2026-03-01 12:00:01.250"});
    ASSERT_TRUE(manager.updateCalculatingState(true, ptime(), run.id));
    EXPECT_EQ(rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp WHERE "
                                     "sessionWorkUpID = %1").arg(run.id)),
              QStringList{"1|"});
}

// A read of the processed ranges that fails part-way (here the last range's row cannot be read:
// the range table is a view whose end for that row is a subquery of two rows) fails the call with
// the query's error and takes the database as lost, never hands on the ranges read before the
// failure as all there are, whether the ranges are read on their own or by the run's start.
TEST_P(SpikeDatabaseTest, ARangeReadFailingPartWayFailsTheCallInsteadOfGivingTheRangesReadSoFar)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    ProcessedRangeMap ranges;
    ranges.emplace(0.0f, s_ProcessedRange{-1, "2026-03-01 12:00:00", "2026-03-01 12:02:00", 0.0f, 120.0f});
    ranges.emplace(300.0f, s_ProcessedRange{-1, "2026-03-01 12:05:00", "2026-03-01 12:06:00", 300.0f, 360.0f});
    int newRange = -1;
    ASSERT_TRUE(manager.deleteProcRanges(run.id));
    ASSERT_TRUE(manager.insertProcRanges(run.id, ranges, newRange));
    SpikeReviewTest::FailingRead failure(db);
    ASSERT_TRUE(failure.make(QStringLiteral("ProcessedRanges"),
                             QStringLiteral("procRangeID INTEGER, sessionWorkUpID INTEGER, rangeBeginStr VARCHAR(100), "
                                            "rangeEndStr VARCHAR(100), rangeBegin DOUBLE PRECISION, rangeEnd DOUBLE "
                                            "PRECISION"),
                             QStringLiteral("procRangeID"), {QStringLiteral("rangeEnd")}));
    ASSERT_TRUE(failure.failLastRow());

    const struct
    {
        const char *read;
        QString failed;
        std::function<bool(ProcessedRangeMap &)> call;
    } cases[] = {
        {"the run's ranges", QStringLiteral("Kalvo - Query failed. Error: "),
         [&](ProcessedRangeMap &read) { return manager.getProcRangesForSessionWorkedUp(run.id, read); }},
        {"the run's start", QStringLiteral("Query failed. Error: "),
         [&](ProcessedRangeMap &read) {
             Run again = init();
             read = again.ranges;
             return again.ok;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.read);
        manager.m_databaseLost = false;
        manager.m_lastError.clear();
        ProcessedRangeMap read;
        EXPECT_FALSE(c.call(read)) << read.size() << " ranges read";
        EXPECT_TRUE(manager.m_databaseLost);
        EXPECT_TRUE(manager.m_lastError.startsWith(c.failed)) << manager.m_lastError.toStdString();
        EXPECT_GT(manager.m_lastError.size(), c.failed.size());
    }

    ASSERT_TRUE(failure.mend());
    manager.m_databaseLost = false;
    ProcessedRangeMap read;
    ASSERT_TRUE(manager.getProcRangesForSessionWorkedUp(run.id, read)) << manager.m_lastError.toStdString();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.rbegin()->second.rangeBegin, 300.0f);
}

TEST_P(SpikeDatabaseTest, SpikesAreStoredWithTheirClustersAndSnippetsInOneTransaction)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    // Two spikes of one cluster and a third whose label matches but whose type differs; the
    // label "F_" would match "Fz" as a LIKE pattern.
    s_KalvoResultMarker poly = spike(30.0f, "Fz");
    poly.spikeType = QStringLiteral("polySpike");
    ASSERT_TRUE(manager.storeResult({spike(10.5f, "Fz", 19), spike(20.0f, "Fz"), poly, spike(40.0f, "F_")}, run.id))
        << manager.m_lastError.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT clusterIdx, clusterLabel, clusterType, isEnabled FROM KalvoClusters "
                                     "ORDER BY clusterID")),
              (QStringList{"2|Fz|singleSpike|1", "2|Fz|polySpike|1", "2|F_|singleSpike|1"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT k.spikeType, k.plusWave, c.clusterLabel, k.beginTime, k.endTime, k.isEnabled, "
                                     "m.beginTime, m.endTime, m.montageid, m.visible, m.deleted, t.markerTypeName FROM "
                                     "KalvoMarkers k JOIN KalvoClusters c ON c.clusterID = k.clusterID JOIN markers m ON "
                                     "m.markerid = k.markerID JOIN markerTypes t ON t.markertypeid = m.markertypeid "
                                     "ORDER BY k.beginTime")),
              (QStringList{"singleSpike|0|Fz|10.5|10.8|1|2026-03-01 12:00:10.500000|2026-03-01 12:00:10.800000|-1|1|0|Spike-Kalvo",
                           "singleSpike|0|Fz|20|20.3|1|2026-03-01 12:00:20|2026-03-01 12:00:20.300000|-1|1|0|Spike-Kalvo",
                           "polySpike|0|Fz|30|30.3|1|2026-03-01 12:00:30|2026-03-01 12:00:30.300000|-1|1|0|Spike-Kalvo",
                           "singleSpike|0|F_|40|40.3|1|2026-03-01 12:00:40|2026-03-01 12:00:40.300000|-1|1|0|Spike-Kalvo"}));
    // Snippets stored unchanged: 19 electrodes x 128 samples x 2 bytes.
    const QStringList hex = snippetsHex();
    ASSERT_EQ(hex.size(), 4);
    EXPECT_EQ(hex[0].size(), 4864 * 2);
    EXPECT_EQ(hex[0], QString::fromLatin1(spike(10.5f, "Fz", 19).rawEEG.toHex().toUpper()));
    EXPECT_EQ(hex[1], QString::fromLatin1(spike(20.0f, "Fz").rawEEG.toHex().toUpper()));
    EXPECT_FALSE(db.rows(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1")
                             .arg(run.id))
                     .value(0)
                     .isEmpty());

    // A batch whose third spike is refused leaves none of its rows, on every engine.
    db.exec(QStringLiteral("ALTER TABLE KalvoMarkers ADD CONSTRAINT refuseLate CHECK (beginTime < 100)"));
    EXPECT_FALSE(manager.storeResult({spike(50.0f, "Cz"), spike(60.0f, "Cz"), spike(150.0f, "Cz")}, run.id));
    EXPECT_TRUE(manager.m_lastError.startsWith(QStringLiteral("Kalvo - Query failed. - DB Error: ")));
    EXPECT_TRUE(manager.m_databaseLost);
    EXPECT_EQ(count("markers"), 4);
    EXPECT_EQ(count("KalvoMarkers"), 4);
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), 4);
    EXPECT_EQ(count("KalvoClusters"), 3);

    // While the database counts as lost the batch is dropped without a statement.
    EXPECT_TRUE(manager.storeResult({spike(70.0f, "Cz")}, run.id));
    EXPECT_EQ(count("markers"), 4);
}

TEST_P(SpikeDatabaseTest, AMissingSpikeTypeIsAConfigurationFaultNotALostDatabase)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName = 'Spike-Kalvo'"));
    EXPECT_FALSE(manager.storeResult({spike(10.0f, "Fz")}, run.id));
    EXPECT_FALSE(manager.m_lastError.contains(QStringLiteral("Query failed")));
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("Spike-Kalvo")));
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_EQ(count("markers"), 0);
    EXPECT_EQ(count("KalvoClusters"), 0);
}

// Spikes of a run whose row another workstation deleted meanwhile (its recording deleted in the
// patient editor) are refused with their error and leave no row behind under a run nobody can
// reach.
TEST_P(SpikeDatabaseTest, SpikesOfARunDeletedMeanwhileAreRefusedAndNotStored)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(run.id));
    EXPECT_FALSE(manager.storeResult({spike(10.0f, "Fz"), spike(20.0f, "Cz")}, run.id));
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("no longer in the database")))
        << manager.m_lastError.toStdString();
    for (const char *table : {"markers", "KalvoMarkers", "KalvoMarkerSpikeEEGBlobs", "KalvoClusters"})
        EXPECT_EQ(count(table), 0) << table;
}

// Processed ranges of a run whose row another workstation deleted meanwhile (its recording
// deleted in the patient editor) are refused with their error, as its spikes are, and leave the
// rows of the run as they were instead of adding ranges under a run nobody can reach.
TEST_P(SpikeDatabaseTest, RangesOfARunDeletedMeanwhileAreRefusedAndNotStored)
{
    const struct
    {
        const char *operation;
        std::function<bool(int)> write;
    } cases[] = {
        {"insertProcRange",
         [&](int id) {
             int range = -1;
             return manager.insertProcRange(id, QStringLiteral("2026-03-01 12:10:00"), range);
         }},
        {"insertProcRanges",
         [&](int id) {
             ProcessedRangeMap ranges;
             ranges.emplace(300.0f, s_ProcessedRange{-1, "2026-03-01 12:05:00", "2026-03-01 12:05:00", 300.0f, 300.0f});
             int range = -1;
             return manager.insertProcRanges(id, ranges, range);
         }},
        {"updateProcRangesForNewRecording",
         [&](int id) {
             ProcessedRangeMap ranges;
             ranges.emplace(42.0f, s_ProcessedRange{-1, "2026-03-01 12:00:42", "2026-03-01 12:00:42", 42.0f, 42.0f});
             int range = -1;
             return manager.updateProcRangesForNewRecording(ranges, range, id);
         }},
    };
    for (const auto &c : cases) {
        db.exec(QStringLiteral("DELETE FROM ProcessedRanges"));
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        manager.m_lastError.clear();
        Run run = init();
        ASSERT_TRUE(run.ok) << c.operation;
        const QString rangesOfRun =
            QStringLiteral("SELECT rangeBeginStr, rangeBegin FROM ProcessedRanges WHERE sessionWorkUpID = %1").arg(run.id);
        const QStringList before = rows(rangesOfRun);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(run.id));
        EXPECT_FALSE(c.write(run.id)) << c.operation;
        EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("no longer in the database")))
            << c.operation << ": " << manager.m_lastError.toStdString();
        EXPECT_FALSE(manager.m_databaseLost) << c.operation;
        EXPECT_EQ(rows(rangesOfRun), before) << c.operation;
    }
}

// The processed begin or end of a range whose run another workstation deleted meanwhile (the
// run's ranges deleted with it) is refused with its error, instead of an update that found no
// row being reported as stored.
TEST_P(SpikeDatabaseTest, TheBeginOrEndOfARangeDeletedWithItsRunIsRefused)
{
    const struct
    {
        const char *operation;
        std::function<bool(int)> write;
    } cases[] = {
        {"updateProcessedBeginTime",
         [&](int range) { return manager.updateProcessedBeginTime(QStringLiteral("2026-03-01 12:01:00"), 60.0f, range); }},
        {"updateProcessedEndTime",
         [&](int range) { return manager.updateProcessedEndTime(QStringLiteral("2026-03-01 12:02:00"), 120.0f, range); }},
    };
    for (const auto &c : cases) {
        db.exec(QStringLiteral("DELETE FROM ProcessedRanges"));
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        Run run = init();
        ASSERT_TRUE(run.ok) << c.operation;
        // Written with the values it holds, the range is still there on every engine.
        ASSERT_TRUE(manager.updateProcessedEndTime(QStringLiteral("2026-03-01T12:00:00"), 0.0f, run.rangeID));
        manager.m_lastError.clear();
        db.exec(QStringLiteral("DELETE FROM ProcessedRanges WHERE sessionWorkUpID = %1").arg(run.id));
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(run.id));
        EXPECT_FALSE(c.write(run.rangeID)) << c.operation;
        EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("no longer in the database")))
            << c.operation << ": " << manager.m_lastError.toStdString();
        EXPECT_FALSE(manager.m_databaseLost) << c.operation;
    }
}

// The parameter block of a run whose row another workstation deleted meanwhile is refused with
// its error, instead of the update that found no row being reported as stored (after which the
// review window was opened on a run without its block).
TEST_P(SpikeDatabaseTest, TheParameterBlockOfARunDeletedMeanwhileIsRefused)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    const QString block = QStringLiteral("<ParameterBlock><samplesPerSecond Value=\"256\"/></ParameterBlock>");
    ASSERT_TRUE(manager.storeParameterBlock(block, run.id));
    // Written again with the text it holds, the run is still there on every engine.
    EXPECT_TRUE(manager.storeParameterBlock(block, run.id)) << manager.m_lastError.toStdString();
    manager.m_lastError.clear();
    db.exec(QStringLiteral("DELETE FROM ProcessedRanges WHERE sessionWorkUpID = %1").arg(run.id));
    db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(run.id));
    EXPECT_FALSE(manager.storeParameterBlock(block, run.id));
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("no longer in the database")))
        << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
}

// A user's type whose name differs from the spike type's only in case or accents is not the spike
// type: MariaDB's LIKE ignores both in the column's collation, Firebird's does not.
TEST_P(SpikeDatabaseTest, ATypeDifferingOnlyInCaseOrAccentsIsNotTheSpikeType)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName = 'Spike-Kalvo'"));
    for (const QString &name : {QStringLiteral("spike-kalvo"), QStringLiteral("SPIKE-KALVO"), QStringLiteral("Sp\u00edke-Kalvo")})
        db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, color) VALUES ('%1', '1,2,3')").arg(name));
    EXPECT_FALSE(manager.storeResult({spike(10.0f, "Fz")}, run.id));
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("Spike-Kalvo"))) << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_EQ(count("markers"), 0);

    db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, color) VALUES ('Spike-Kalvo', '150,195,205')"));
    ASSERT_TRUE(manager.storeResult({spike(20.0f, "Fz")}, run.id)) << manager.m_lastError.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT t.markerTypeName FROM markers m JOIN markerTypes t ON t.markertypeid = "
                                  "m.markertypeid")),
              QStringList{QStringLiteral("Spike-Kalvo")});
}

TEST_P(SpikeDatabaseTest, DeletionsShiftsAndClusterCleanUp)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    // 600 spikes of cluster A between 100 and 700 s, one of B at 50 s, one of C at 800 s.
    std::vector<s_KalvoResultMarker> batch;
    for (int i = 0; i < 600; ++i)
        batch.push_back(spike(100.0f + float(i), "A"));
    batch.push_back(spike(50.0f, "B"));
    batch.push_back(spike(800.0f, "C"));
    ASSERT_TRUE(manager.storeResult(batch, run.id)) << manager.m_lastError.toStdString();
    ASSERT_EQ(count("KalvoMarkers"), 602);

    // The range [100, 699.3] holds the 600 spikes of A (their ends at most 699.3 s).
    ASSERT_TRUE(manager.deleteResultsInRange(100.0f, 699.5f, run.id)) << manager.m_lastError.toStdString();
    EXPECT_EQ(count("KalvoMarkers"), 2);
    EXPECT_EQ(count("markers"), 2);
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), 2);
    // Only the cluster no spike refers to goes; B (before the range) and C (after it) stay.
    ASSERT_TRUE(manager.cleanUpClusters(run.id));
    EXPECT_EQ(rows(QStringLiteral("SELECT clusterLabel FROM KalvoClusters ORDER BY clusterLabel")),
              (QStringList{"B", "C"}));

    // The time base moves 10 s earlier: the seconds grow, the absolute texts stay.
    ASSERT_TRUE(manager.updateMarkerBeginAndEndTime(10.0f, run.id));
    EXPECT_EQ(rows(QStringLiteral("SELECT k.beginTime, m.beginTime FROM KalvoMarkers k JOIN markers m ON m.markerid = "
                                     "k.markerID ORDER BY k.beginTime")),
              (QStringList{"60|2026-03-01 12:00:50", "810|2026-03-01 12:13:20"}));

    // Both negative: everything within seven days after the time base.
    ASSERT_TRUE(manager.deleteResultsInRange(-1.0f, -1.0f, run.id));
    EXPECT_EQ(count("KalvoMarkers"), 0);
    EXPECT_EQ(count("markers"), 0);
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), 0);
}

// The spikes of a range analysed again are deleted while a reviewer's edit of one of them (its
// validity) commits: the deletion takes the spike as the edit left it, and the database does not
// count as lost for the conflict the embedded engine reports then.
TEST_P(SpikeDatabaseTest, ARangesDeletionWhileAReviewerEditsASpikeGoesOn)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    ASSERT_TRUE(manager.storeResult({spike(10.0f, "Fz"), spike(20.0f, "Cz"), spike(40.0f, "Cz")}, run.id))
        << manager.m_lastError.toStdString();
    const int edited =
        db.rows(QStringLiteral("SELECT kalvoResultID FROM KalvoMarkers WHERE beginTime = 20")).value(0).toInt();
    DatabaseTestSupport::CommittedMeanwhile other(
        db.args(), QStringLiteral("UPDATE KalvoMarkers SET isEnabled = 0 WHERE kalvoResultID = ?"), {edited},
        QStringLiteral("DELETE FROM KalvoMarkers"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    const bool deleted = manager.deleteResultsInRange(0.0f, 30.0f, run.id);
    other.finish();
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_TRUE(deleted) << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_EQ(rows(QStringLiteral("SELECT beginTime FROM KalvoMarkers")), QStringList{"40"});
    EXPECT_EQ(count("markers"), 1);
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), 1);
}

// The clusters left without spikes are deleted while a reviewer's edit of one of them (it is
// switched off) commits: the clean-up takes the cluster as the edit left it, and the database
// does not count as lost for the conflict the embedded engine reports then.
TEST_P(SpikeDatabaseTest, AClusterCleanUpWhileAReviewerEditsAClusterGoesOn)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    ASSERT_TRUE(manager.storeResult({spike(10.0f, "Fz"), spike(40.0f, "Cz")}, run.id)) << manager.m_lastError.toStdString();
    ASSERT_TRUE(manager.deleteResultsInRange(0.0f, 30.0f, run.id)) << manager.m_lastError.toStdString();
    const int emptied =
        db.rows(QStringLiteral("SELECT clusterID FROM KalvoClusters WHERE clusterLabel = 'Fz'")).value(0).toInt();
    DatabaseTestSupport::CommittedMeanwhile other(
        db.args(), QStringLiteral("UPDATE KalvoClusters SET isEnabled = 0 WHERE clusterID = ?"), {emptied},
        QStringLiteral("DELETE FROM KalvoClusters"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    const bool cleaned = manager.cleanUpClusters(run.id);
    other.finish();
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_TRUE(cleaned) << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
    EXPECT_EQ(rows(QStringLiteral("SELECT clusterLabel FROM KalvoClusters")), QStringList{"Cz"});
}

// The deletion before a range [10, 20] s is analysed again takes the spikes that analysis stores
// again: those beginning in it, from its begin on and up to its end, however far they run past
// it. A spike beginning before it stays (the analysis begins after it), as does one beginning at
// its end (the analysis of the range after it found it).
TEST_P(SpikeDatabaseTest, ARangesDeletionTakesTheSpikesBeginningInIt)
{
    Run run = init();
    ASSERT_TRUE(run.ok);
    const struct
    {
        float begin;
        bool deleted;
    } cases[] = {{9.8f, false}, {10.0f, true}, {15.0f, true}, {19.8f, true}, {20.0f, false}, {25.0f, false}};
    std::vector<s_KalvoResultMarker> batch;
    for (const auto &c : cases)
        batch.push_back(spike(c.begin, "A"));
    ASSERT_TRUE(manager.storeResult(batch, run.id)) << manager.m_lastError.toStdString();
    ASSERT_TRUE(manager.deleteResultsInRange(10.0f, 20.0f, run.id)) << manager.m_lastError.toStdString();
    QStringList kept;
    for (const auto &c : cases)
        if (!c.deleted)
            kept << QString::number(double(c.begin), 'g', 6);
    EXPECT_EQ(rows(QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime")), kept);
    EXPECT_EQ(count("markers"), kept.size());
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), kept.size());
}

// Writes the engine refuses are failures that leave nothing behind, never successes: a new run
// whose session number cannot be written (a trigger refusing updates of the run rows, on both
// engines), and a commit refused by a trigger on commit (Firebird's; the refused transaction
// marks itself, so that no other one waits on its rows).
TEST_P(SpikeDatabaseTest, WritesTheEngineRefusesAreFailures)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    const bool firebird = db.engine() == Engine::Firebird;
    if (firebird) {
        ASSERT_TRUE(db.exec(DatabaseTestSupport::isqlScript(
            DatabaseTestSupport::refusingCommits(QStringLiteral("ProcessedRanges"),
                                                 QStringLiteral("NEW.rangeBeginStr = '2026-03-01 13:13:13'")) +
            QStringList{QStringLiteral("CREATE TRIGGER refuse_update FOR SessionsWorkedUp BEFORE UPDATE AS BEGIN IF "
                                       "(NEW.sessionIDString = '23') THEN EXCEPTION write_refused; END")})));
    } else {
        ASSERT_TRUE(db.exec(QStringLiteral(
            "DELIMITER //\nCREATE TRIGGER refuse_update BEFORE UPDATE ON SessionsWorkedUp FOR EACH ROW BEGIN IF "
            "NEW.sessionIDString = '23' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'write refused'; END IF; END//")));
    }

    {
        PluginDBManager other;
        ASSERT_TRUE(other.connectToDB(db.args(), 42));
        ptime begin, end;
        ProcessedRangeMap ranges;
        bool created = false, calculating = false;
        int id = -1, rangeID = -1;
        QString version;
        EXPECT_FALSE(other.initSession(QStringLiteral("23"), plugin, recordingBegin, QString(), begin, end, ranges, created,
                                       calculating, id, rangeID, version));
        EXPECT_TRUE(other.m_lastError.startsWith(QStringLiteral("Kalvo - Query failed. - DB Error: ")))
            << other.m_lastError.toStdString();
        EXPECT_TRUE(other.m_lastError.contains(QStringLiteral("write refused"))) << other.m_lastError.toStdString();
    }
    if (!firebird)
        return;
    PluginDBManager other;
    ASSERT_TRUE(other.connectToDB(db.args(), 43));
    int range = -1;
    EXPECT_FALSE(other.insertProcRange(run.id, QStringLiteral("2026-03-01 13:13:13"), range));
    EXPECT_TRUE(other.m_lastError.startsWith(QStringLiteral("Kalvo - Query failed. - DB Error: ")))
        << other.m_lastError.toStdString();
    EXPECT_TRUE(other.m_lastError.contains(QStringLiteral("write refused"))) << other.m_lastError.toStdString();
    EXPECT_EQ(count("ProcessedRanges WHERE rangeBeginStr = '2026-03-01 13:13:13'"), 0);
}

// A station whose clock disagrees with the database server's: the run's still-alive stamp is
// read on the server's clock, the one the next start compares it with, so a running analysis
// keeps its claim and a dead one is freed once its stamp is 90 s old on that clock.
TEST_P(SpikeDatabaseTest, TheStillAliveStampFollowsTheServersClock)
{
    if (db.engine() != Engine::MySql)
        GTEST_SKIP() << "the embedded engine's server is this station";
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    struct Case
    {
        const char *name;
        int serverAhead;  // seconds the server's clock is ahead of this station's
        int later;        // seconds on the server's clock from the stamp to the next start
        bool calculatingAfter;
    };
    const Case cases[] = {
        {"server ahead, running", 600, 20, true},
        {"server ahead, dead", 600, 100, false},
        {"server behind, running", -600, 20, true},
        {"server behind, dead", -600, 100, false},
    };
    // The server's clock as this connection sees it (MariaDB's session timestamp).
    QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("41"), false);
    auto serverAt = [&](qint64 seconds) {
        QSqlQuery q(connection);
        return q.exec(QStringLiteral("SET timestamp = %1").arg(seconds));
    };
    const qint64 station = QDateTime::currentSecsSinceEpoch();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(serverAt(station + k.serverAhead));
        ASSERT_TRUE(manager.updateCalculatingState(true, manager.aliveNow(), run.id)) << manager.m_lastError.toStdString();
        ASSERT_TRUE(serverAt(station + k.serverAhead + k.later));
        const Run next = init();
        ASSERT_TRUE(next.ok) << manager.m_lastError.toStdString();
        EXPECT_EQ(next.id, run.id);
        EXPECT_EQ(next.calculating, k.calculatingAfter);
    }
    QSqlQuery(connection).exec(QStringLiteral("SET timestamp = DEFAULT"));
}

// Several operations in one write group are one transaction: when a later one fails, the
// ranges an earlier one deleted are there again (a run without ranges could not be opened), and
// the next group replaces them.
TEST_P(SpikeDatabaseTest, AWriteGroupStoresAllOfItsOperationsOrNone)
{
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    if (db.engine() == Engine::Firebird) {
        ASSERT_TRUE(db.exec(QStringLiteral(
            "CREATE EXCEPTION range_refused 'range refused'")));
        ASSERT_TRUE(db.exec(QStringLiteral(
            "SET TERM ^ ;\nCREATE TRIGGER refuse_range FOR ProcessedRanges BEFORE INSERT AS BEGIN IF (NEW.rangeBeginStr "
            "= '2026-03-01 13:13:13') THEN EXCEPTION range_refused; END^\nSET TERM ; ^")));
    } else {
        ASSERT_TRUE(db.exec(QStringLiteral(
            "DELIMITER //\nCREATE TRIGGER refuse_range BEFORE INSERT ON ProcessedRanges FOR EACH ROW BEGIN IF "
            "NEW.rangeBeginStr = '2026-03-01 13:13:13' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'range refused'; "
            "END IF; END//")));
    }
    const QString rangesOfRun =
        QStringLiteral("SELECT rangeBeginStr FROM ProcessedRanges WHERE sessionWorkUpID = %1 ORDER BY rangeBegin").arg(run.id);
    const QStringList before = rows(rangesOfRun);
    ASSERT_EQ(before.size(), 1);

    ProcessedRangeMap refused;
    refused.emplace(0.0f, s_ProcessedRange{-1, "2026-03-01 12:00:00", "2026-03-01 12:01:00", 0.0f, 60.0f});
    refused.emplace(4393.0f, s_ProcessedRange{-1, "2026-03-01 13:13:13", "2026-03-01 13:14:00", 4393.0f, 4440.0f});
    int newRange = -1;
    {
        PluginDBManager::WriteGroup group(manager);
        ASSERT_TRUE(manager.deleteProcRanges(run.id));
        EXPECT_FALSE(manager.insertProcRanges(run.id, refused, newRange));
        EXPECT_FALSE(group.commit());
    }
    EXPECT_TRUE(manager.m_lastError.contains(QStringLiteral("range refused"))) << manager.m_lastError.toStdString();
    EXPECT_EQ(rows(rangesOfRun), before);

    // The next start opens the run and replaces its ranges.
    PluginDBManager next;
    ASSERT_TRUE(next.connectToDB(db.args(), 44));
    ptime begin, end;
    ProcessedRangeMap ranges;
    bool created = false, calculating = false;
    int id = -1, rangeID = -1;
    QString version;
    ASSERT_TRUE(next.initSession(session, plugin, recordingBegin, QString(), begin, end, ranges, created, calculating, id,
                                 rangeID, version))
        << next.m_lastError.toStdString();
    ProcessedRangeMap replaced;
    replaced.emplace(0.0f, s_ProcessedRange{-1, "2026-03-01 12:00:00", "2026-03-01 12:01:00", 0.0f, 60.0f});
    {
        PluginDBManager::WriteGroup group(next);
        ASSERT_TRUE(next.deleteProcRanges(id));
        ASSERT_TRUE(next.insertProcRanges(id, replaced, newRange));
        EXPECT_TRUE(group.commit()) << next.m_lastError.toStdString();
    }
    EXPECT_EQ(rows(rangesOfRun), QStringList{"2026-03-01 12:00:00"});
}

// MariaDB: the connection is cut while a deletion of several statements runs. The client library
// must not take up a new connection for the rest of it, where each statement would be committed
// on its own: the deletion fails, and every table keeps its rows. A connection cut while idle is
// taken up again by the next write, as before.
TEST_P(SpikeDatabaseTest, AConnectionLostDuringADeletionDeletesNothing)
{
    if (db.engine() != Engine::MySql)
        GTEST_SKIP() << "the MariaDB client's reconnection";
    const Run run = init();
    ASSERT_TRUE(run.ok) << manager.m_lastError.toStdString();
    std::vector<s_KalvoResultMarker> spikes;
    for (int i = 0; i < 600; ++i)
        spikes.push_back(spike(100.0f + float(i), QStringLiteral("A")));
    ASSERT_TRUE(manager.storeResult(spikes, run.id)) << manager.m_lastError.toStdString();
    // The snippets' deletion is slowed, so the connection can be cut while it runs; the server lists the
    // connection by the sleep it is in.
    ASSERT_TRUE(db.exec(QStringLiteral(
        "CREATE TRIGGER slow_blob BEFORE DELETE ON KalvoMarkerSpikeEEGBlobs FOR EACH ROW DO SLEEP(0.01)")));
    DatabaseTestSupport::MySqlServer server;
    ASSERT_TRUE(DatabaseTestSupport::mySqlServer(server));
    const QString name = db.args().databaseName;
    bool killed = false;
    bool deleted = false;
    {
        DatabaseTestSupport::LostStatement lost(server, name, QStringLiteral("DO SLEEP(0.01)%"));
        deleted = manager.deleteResultsInRange(0.0f, 10000.0f, run.id);
        killed = lost.join();
    }
    QString cutter;
    {
        // The idle connection is cut too; the next write takes up a new one.
        QSqlDatabase c = DatabaseTestSupport::mySqlAdmin(server, name);
        cutter = c.connectionName();
        ASSERT_TRUE(c.isOpen()) << c.lastError().text().toStdString();
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND ID <> "
                                          "CONNECTION_ID()").arg(name)));
        while (q.next())
            QSqlQuery(c).exec(QStringLiteral("KILL CONNECTION ") + q.value(0).toString());
    }
    QSqlDatabase::removeDatabase(cutter);
    const bool lostBefore = manager.m_databaseLost;
    manager.m_databaseLost = false;
    EXPECT_TRUE(manager.updateLastResultTimeStamp(PluginDBManager::localNow(), run.id)) << manager.m_lastError.toStdString();
    EXPECT_FALSE(manager.m_databaseLost);
    manager.m_databaseLost = lostBefore;
    ASSERT_TRUE(killed) << "the deletion ended before the connection could be cut";
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(manager.m_databaseLost);
    EXPECT_EQ(count("markers"), 600);
    EXPECT_EQ(count("KalvoMarkers"), 600);
    EXPECT_EQ(count("KalvoMarkerSpikeEEGBlobs"), 600);
}

INSTANTIATE_TEST_SUITE_P(Engines, SpikeDatabaseTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
