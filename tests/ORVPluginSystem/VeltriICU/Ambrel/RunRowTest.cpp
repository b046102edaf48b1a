// The ICU trend plug-in's run row on both engines: found by its exact texts (lowest key first)
// or created, resumed on the 3-second grid, claimed and taken over by compare-and-set, its
// parameter block stored once and restored, and its processed end never past dropped results.
#include "AmbrelFixture.h"
#include "CommittedMeanwhile.h"
#include "LogCapture.h"
#include "StillAliveStamp.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <cstdlib>
#include <functional>

using namespace AmbrelTest;

namespace {

QString info(const QString &begin, const QString &end, bool analysing)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"VeltriICU\"><ResultInfo>"
                          "<PeriodProcessed Begin=\"") +
           begin + QStringLiteral("\" End=\"") + end + QStringLiteral("\"/><IsCurrentlyAnalyzing>") +
           (analysing ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo></getResult>");
}

const QString emptyInfo =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"VeltriICU\"></getResult>");

QString stampAgo(int seconds)
{
    return QDateTime::currentDateTime().addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
}

class RunRowTest : public AmbrelDatabaseTest
{
};

}  // namespace

TEST_P(RunRowTest, CreatedOnceAndFoundOnlyByItsOwnTexts)
{
    // "A_1" as a LIKE pattern would match "AB1"; the wildcard is escaped.
    storeRow(QStringLiteral("2026-03-01 11:00:00"), QString(), QStringLiteral("0"), QString(), QStringLiteral("AB1"));
    auto manager = start("2026-03-01 12:00:00.250", QStringLiteral("A_1"));
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    EXPECT_EQ(lastInfo(), emptyInfo);
    EXPECT_TRUE(manager->parameterBlockPending);
    EXPECT_EQ(manager->sessionID, -1);
    EXPECT_EQ(manager->dbConn.connectionName, QStringLiteral("41"));
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString, sessionID, processedBegin, pluginInfoVersionID, hostName "
                                     "FROM SessionsWorkedUp ORDER BY sessionWorkUpID")),
              (QStringList{QStringLiteral("AB1||2026-03-01 11:00:00||"),
                           QStringLiteral("A_1|-1|2026-03-01 12:00:00.250|2.1.2|") + QSysInfo::machineHostName()}));

    // Of two rows of one session the lower key is the run's.
    storeRow(QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("2026-03-01 10:10:00"), QStringLiteral("0"), QString());
    storeRow(QStringLiteral("2026-03-01 09:00:00"), QStringLiteral("2026-03-01 09:10:00"), QStringLiteral("0"), QString());
    auto second = start("2026-03-01 13:00:00");
    EXPECT_EQ(lastInfo(), info(QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("2026-03-01 10:06:00"), false));
    EXPECT_EQ(second->sessionID, 17);
    second->slot_exit();
}

// What a start finds in a row another start left: the end moved onto the 3-s grid, the
// reported end 240 s before it (never before the begin), a claim older than 90 s taken over
// (the run is then this instance's, not reported as analysed elsewhere), and the stored begin
// kept, from which the stored results count their seconds, whatever begin the start is given.
TEST_P(RunRowTest, ResumedRowsAsATable)
{
    struct Case
    {
        const char *name;
        QString end, calculating;
        int stampAge;  // -1: no stamp
        QString info;
        bool shortRange, analysing;
        QString rowAfter;  // isCalculating|stillAliveTimeStamp, "*" the stamp as stored
    };
    const QString b = QStringLiteral("2026-03-01 10:00:00");
    const Case cases[] = {
        {"end on the grid", "2026-03-01 10:05:07.5", "0", -1, info(b, "2026-03-01 10:01:06", false), false, false, "0|"},
        {"end under 240 s", "2026-03-01 10:03:00", "0", -1, info(b, b, false), true, false, "0|"},
        {"no end", QString(), "NULL", -1, info(b, b, false), false, false, "|"},
        {"claim without a stamp stays", QString(), "1", -1, info(b, b, true), false, true, "1|"},
        {"claim 60 s old stays", QString(), "1", 60, info(b, b, true), false, true, "1|*"},
        {"claim 100 s old is taken over", QString(), "1", 100, info(b, b, false), false, false, "0|"},
        {"unclaimed old stamp untouched", QString(), "0", 100, info(b, b, false), false, false, "0|*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        const QString stamp = c.stampAge < 0 ? QString() : stampAgo(c.stampAge);
        storeRow(b, c.end, c.calculating, stamp);
        auto manager = start("2026-03-01 13:00:00");
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_EQ(lastInfo(), c.info);
        EXPECT_EQ(manager->shortProcessedRange, c.shortRange);
        EXPECT_EQ(manager->rowIsCalculating, c.analysing);
        manager->slot_exit();
        QString expected = c.rowAfter;
        expected.replace(QLatin1Char('*'), stamp);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
                  QStringList{b + QLatin1Char('|') + expected});
        EXPECT_EQ(manager->processedBegin, boost::posix_time::time_from_string(b.toStdString()));
    }
}

// Another program changes the run row (its last result) and commits while a renewal or the
// release of the claim waits for the row: the claim is renewed or released on the row as that
// program left it, with no error reported and the database not taken for lost for the conflict
// the embedded engine reports then.
TEST_P(RunRowTest, AClaimWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    auto manager = start("2026-03-01 12:00:00", session, 41);
    manager->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:30:00"), 1, 41);
    const struct
    {
        bool calculating;
        const char *stamp;
        const char *lastResult;
        const char *expected;
    } cases[] = {
        {true, "2026-03-01 12:31:00", "2026-03-01 12:30:50", "1|2026-03-01 12:31:00|2026-03-01 12:30:50"},
        {false, "2026-03-01 12:32:00", "2026-03-01 12:31:10", "0||2026-03-01 12:31:10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        DatabaseTestSupport::CommittedMeanwhile other(
            db.args(), QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
            {QString::fromLatin1(c.lastResult), manager->sessionWorkUpID}, QStringLiteral("SET isCalculating"));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        manager->slot_updatePluginIsCalculatingState(c.calculating, time_from_string(c.stamp), 1, 41);
        other.finish();
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_FALSE(manager->databaseError);
        manager->databaseError = false;
        errors->clear();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp, lastResultTimeStamp FROM "
                                         "SessionsWorkedUp")),
                  QStringList{QString::fromLatin1(c.expected)});
    }
    manager->slot_exit();
}

// The run's progress (its processed end, its last result) is written while another program's
// change of the run row (a viewer clearing the claim) commits: the progress lands on the row as
// that program left it, with no error reported and the database not taken for lost.
TEST_P(RunRowTest, ProgressWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    auto manager = start("2026-03-01 12:00:00", session, 41);
    const struct
    {
        const char *waitingFor;
        std::function<void(ResultDBManager &)> write;
        const char *expected;
    } cases[] = {
        {"SET processedEnd", [](ResultDBManager &m) { m.slot_updateActProcEnd(3.0); },
         "2026-03-01 12:00:03|0||"},
        {"SET lastResultTimeStamp",
         [](ResultDBManager &m) { m.updateLastResultTimeStamp(time_from_string("2026-03-01 12:31:00")); },
         "2026-03-01 12:00:03|0||2026-03-01 12:31:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waitingFor);
        DatabaseTestSupport::CommittedMeanwhile other(
            db.args(),
            QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = NULL WHERE "
                           "sessionWorkUpID = ?"),
            {manager->sessionWorkUpID}, QString::fromLatin1(c.waitingFor));
        ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
        c.write(*manager);
        other.finish();
        EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        EXPECT_FALSE(manager->databaseError);
        manager->databaseError = false;
        errors->clear();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd, isCalculating, stillAliveTimeStamp, "
                                         "lastResultTimeStamp FROM SessionsWorkedUp")),
                  QStringList{QString::fromLatin1(c.expected)});
    }
    manager->slot_exit();
}

// A station whose clock disagrees with the database server's claims the run on the server's
// clock, the one that the stamp's readers compare it with, and still releases its own claim.
TEST_P(RunRowTest, TheClaimIsStampedOnTheServersClock)
{
    if (db.engine() != Engine::MySql)
        GTEST_SKIP() << "the embedded engine's server is this station";
    auto manager = start("2026-03-01 12:00:00", session, 41);
    // The server's clock as the manager's connection sees it (MariaDB's session timestamp).
    QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("41"), false);
    for (const int serverAhead : {600, -600}) {
        SCOPED_TRACE(serverAhead);
        const qint64 station = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(QSqlQuery(connection).exec(QStringLiteral("SET timestamp = %1").arg(station + serverAhead)));
        manager->slot_updatePluginIsCalculatingState(true, boost::posix_time::second_clock::local_time(), 1, 41);
        const QStringList claim =
            db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")).value(0).split('|');
        ASSERT_EQ(claim.size(), 2);
        EXPECT_EQ(claim[0], QStringLiteral("1"));
        const QDateTime alive = StillAliveStamp::instantOf(claim[1]);
        ASSERT_TRUE(alive.isValid());
        EXPECT_LE(std::abs(alive.toSecsSinceEpoch() - (station + serverAhead)), 2);
    }
    manager->slot_updatePluginIsCalculatingState(false, ptime(), 1, 41);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{QStringLiteral("0")});
    QSqlQuery(connection).exec(QStringLiteral("SET timestamp = DEFAULT"));
    manager->slot_exit();
}

// Two workstations on one recording: the claim goes to the first, the second neither claims
// nor releases it; a dead first instance's claim is taken over, and it cannot take it back.
TEST_P(RunRowTest, ClaimsAreComparedAndSet)
{
    auto first = start("2026-03-01 12:00:00", session, 41);
    const auto claimRow = [&] {
        return db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")).value(0);
    };
    first->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:00:00.5"), 1, 41);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:00:00.500"));

    // The second start reads a fresh claim only when the stamp is young: write a current one.
    const QString now = stampAgo(0);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = ") + CindorDatabase::literal(now));
    first->claimStamp = now;
    auto second = start("2026-03-01 12:00:00", session, 42);
    EXPECT_TRUE(second->rowIsCalculating);
    LogCapture log;
    second->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:05:00"), 1, 42);
    EXPECT_TRUE(errorTexts().contains(QStringLiteral("another instance calculates this recording")));
    second->slot_updatePluginIsCalculatingState(false, ptime(), 1, 42);
    EXPECT_EQ(claimRow(), QStringLiteral("1|") + now);

    // A renewal within the same second writes the same values and is still the claim's.
    first->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:01:00"), 1, 41);
    // The first renews; then it dies (its stamp ages) and a third start takes the run over.
    first->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:01:00"), 1, 41);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:01:00"));
    EXPECT_FALSE(first->rowIsCalculating);
    const QString old = stampAgo(120);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = ") + CindorDatabase::literal(old));
    auto third = start("2026-03-01 12:00:00", session, 43);
    EXPECT_FALSE(third->rowIsCalculating);
    third->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:09:00"), 1, 43);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:09:00"));
    // The old instance's renewal and release find a claim that is not theirs.
    first->claimStamp = old;
    first->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:09:30"), 1, 41);
    EXPECT_TRUE(first->rowIsCalculating);
    first->slot_updatePluginIsCalculatingState(false, ptime(), 1, 41);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:09:00"));
    third->slot_updatePluginIsCalculatingState(false, ptime(), 1, 43);
    EXPECT_EQ(claimRow(), QStringLiteral("0|"));

    // The viewer took a live instance's stamp for stale (its renewals waited out a loss of the
    // database) and cleared the claim: the next renewal claims the row again.
    auto fourth = start("2026-03-01 12:00:00", session, 44);
    fourth->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:20:00"), 1, 44);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:20:00"));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = NULL"));
    fourth->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:21:00"), 1, 44);
    EXPECT_EQ(claimRow(), QStringLiteral("1|2026-03-01 12:21:00"));
    EXPECT_FALSE(fourth->rowIsCalculating);
    fourth->slot_updatePluginIsCalculatingState(false, ptime(), 1, 44);
    EXPECT_EQ(claimRow(), QStringLiteral("0|"));
    for (auto *m : {first.get(), second.get(), third.get(), fourth.get()})
        m->slot_exit();
}

TEST_P(RunRowTest, ParameterBlockStoredOnceAndRestored)
{
    auto manager = start();
    manager->slot_storeParameterBlock(parameterBlock(2, 3));
    ASSERT_EQ(guiInits->count(), 1) << errorTexts().toStdString();
    const auto aEEG = guiInits->last().at(0).value<s_OutputConfig>();
    const auto hr = guiInits->last().at(1).value<s_OutputConfig>();
    const auto icu = guiInits->last().at(2).value<s_OutputConfig>();
    EXPECT_EQ(aEEG.channelMap, (std::map<int, QString>{{0, "D0"}, {1, "D1"}}));
    EXPECT_EQ(hr.channelMap, (std::map<int, QString>{{0, "BPM"}}));
    EXPECT_EQ(hr.effectiveDelay, Rational::Rational<int>(3, 1));
    EXPECT_EQ(icu.channelMap.size(), 3u);
    EXPECT_EQ(icu.effectiveDelay, Rational::Rational<int>(90, 1));
    // A second block before any progress replaces the first; after progress none is stored.
    manager->slot_storeParameterBlock(parameterBlock(3, 3));
    manager->slot_updateActProcEnd(12.25f);
    manager->slot_storeParameterBlock(parameterBlock(4, 3));
    EXPECT_EQ(guiInits->count(), 2);
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("2026-03-01 12:00:12.250")});

    // The next start restores the stored block before any new one arrives.
    auto next = start();
    ASSERT_EQ(guiInits->count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(guiInits->last().at(0).value<s_OutputConfig>().channelMap.size(), 3u);
    next->slot_exit();
}

TEST_P(RunRowTest, ParameterBlocksThatCannotBeRestoredAsATable)
{
    struct Case
    {
        const char *name;
        QString block;
        QString error;  // empty: restored
        QString hrLabel;
    };
    const QString aEEG = aEEGConfigText({QStringLiteral("D0")});
    const QString sep = QStringLiteral("\n__SEP__");
    const Case cases[] = {
        {"two parts lack the seizure stream", aEEG + sep + hrConfigText(),
         "ResultDBManager::slot_storeParameterBlock - parseOutputConfigSeizureICU returned with error.", ""},
        {"one part", aEEG, "ResultDBManager::slot_storeParameterBlock - parseOutputConfigSeizureICU returned with error.",
         ""},
        {"broken aEEG", QStringLiteral("<a>") + sep + hrConfigText() + sep + seizureConfigText(1),
         "ResultDBManager::slot_storeParameterBlock - parseOutputConfigAEEG returned with error.", ""},
        {"rate with den 0", aEEG + sep + QStringLiteral("<o><SamplesPerSecond num=\"1\" den=\"0\"/></o>") + sep +
                                seizureConfigText(1),
         "ResultDBManager::init - parseOutputConfigECG returned with error.", ""},
        {"no ECG", aEEG + sep + hrConfigText(true) + sep + seizureConfigText(1), QString(), "_NODATA_BPM"},
        {"empty heart-rate part", aEEG + sep + sep + seizureConfigText(1), QString(), "BPM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        storeRow(QStringLiteral("2026-03-01 10:00:00"), QString(), QStringLiteral("0"), QString(), session, c.block);
        LogCapture log;
        auto manager = start();
        EXPECT_EQ(manager->initFailed, !c.error.isEmpty());
        EXPECT_EQ(errorTexts(), c.error.isEmpty() ? QString() : c.error + QLatin1Char('\n'));
        EXPECT_EQ(guiInits->count(), c.error.isEmpty() ? 1 : 0);
        if (c.error.isEmpty()) {
            EXPECT_EQ(manager->hrConfig.channelMap.at(0), c.hrLabel);
        }
        manager->slot_exit();
    }
}

// While the database is lost the core goes on; those results are dropped, so the run row must
// never claim them as processed: the processed end stays where the stored results end until
// the analysis starts there again, and the recovery names the gap.
TEST_P(RunRowTest, ResultsDroppedDuringADatabaseLossAreNotClaimedAsProcessed)
{
    auto manager = start("2026-03-01 08:00:00");
    QSignalSpy ends(manager.get(), &ResultDBManager::sig_updateProcEnd);
    const auto storedEnd = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")).value(0); };
    manager->slot_updateActProcEnd(12.25f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 08:00:12.250"));
    manager->setDatabaseLost(true);
    manager->slot_updateActProcEnd(22.25f);
    manager->slot_updateActProcEnd(32.5f);
    LogCapture log;
    manager->setDatabaseLost(false);
    // The gap is logged, not sent as an error: an error ends the instance's claim on the run
    // row, and the analysis goes on.
    EXPECT_TRUE(LogCapture::contains(QtWarningMsg,
                                     QStringLiteral("ResultDBManager::setDatabaseLost - the results from 2026-03-01 "
                                                    "08:00:12.250 to 2026-03-01 08:00:32.500 were not stored while the "
                                                    "database was lost; the processed end stays at 2026-03-01 "
                                                    "08:00:12.250 until the analysis is started there again.")))
        << LogCapture::all().toStdString();
    EXPECT_EQ(errorTexts(), QString());
    manager->slot_updateActProcEnd(42.5f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 08:00:12.250"));
    EXPECT_EQ(ends.count(), 1);
    // A restart at or before the gap's begin stores again.
    manager->slot_updateActProcEnd(6.0f);
    manager->slot_updateActProcEnd(9.0f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 08:00:09"));
    manager->slot_exit();
}

// The database lost just as the start makes the run row (the engine refuses the insert): the
// recovery makes the row the start would have made, with the start's values, before anything
// else is stored, with the output configurations that came while it was lost; the results go
// under it, and the next start takes that row up instead of making another.
// The processed seconds after a day of recording give the processed end to the millisecond it is
// stored with: in 24 bits 86400.512 s were 86400.515625 s, and a run resumed there skipped those
// milliseconds.
TEST_P(RunRowTest, TheProcessedEndAfterADayIsStoredToTheMillisecond)
{
    auto manager = start("2026-03-01 08:00:00");
    const struct
    {
        double seconds;
        const char *stored;
    } cases[] = {{86400.512, "2026-03-02 08:00:00.512"}, {86400.1, "2026-03-02 08:00:00.100"},
                 {172800.75, "2026-03-03 08:00:00.750"}, {172801.003, "2026-03-03 08:00:01.003"}};
    for (const auto &c : cases) {
        manager->slot_updateActProcEnd(c.seconds);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")).value(0),
                  QString::fromLatin1(c.stored))
            << c.seconds;
    }
    manager->slot_exit();
}

TEST_P(RunRowTest, ARunRowRefusedAtTheStartIsMadeAtTheRecovery)
{
    ASSERT_TRUE(db.refuseRunRowInserts(true));
    LogCapture log;
    auto manager = start("2026-03-01 12:00:00.250");
    ASSERT_TRUE(errorTexts().startsWith(QStringLiteral("VeltriICU - Query failed. - DB Error: ")))
        << errorTexts().toStdString();
    EXPECT_TRUE(infos->isEmpty());
    // The plug-in takes the error for the loss of the database; the core's output configurations
    // come meanwhile.
    manager->setDatabaseLost(true);
    manager->slot_storeParameterBlock(parameterBlock(2, 3));
    ASSERT_TRUE(db.refuseRunRowInserts(false));
    errors->clear();
    manager->setDatabaseLost(false);
    EXPECT_EQ(errorTexts(), QString());
    EXPECT_EQ(lastInfo(), emptyInfo);
    EXPECT_EQ(guiInits->count(), 1);
    // The block is lines of text: its length stands for it here, the next start reads it back.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString, sessionID, processedBegin, pluginInfoVersionID, hostName, "
                                     "CHAR_LENGTH(parameterBlocks) FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("17|17|2026-03-01 12:00:00.250|2.1.2|") + QSysInfo::machineHostName() +
                          QLatin1Char('|') + QString::number(parameterBlock(2, 3).size())});

    s_BGEEGMarker segment;
    segment.beginTime = time_from_string("2026-03-01 12:00:10");
    segment.endTime = time_from_string("2026-03-01 12:00:30");
    manager->slot_sendBGEEGMarkerToInsert({{0, segment}});
    s_heartRateResults heartRate;
    heartRate.timeIdx = 0;
    heartRate.heartRateResult = ublas_matrix_dc(20, 1, 60.0);
    manager->slot_sendHRMarkerToInsert({{0, heartRate}});
    manager->slot_updateActProcEnd(30.0f);
    EXPECT_EQ(errorTexts(), QString());
    const QString run = QString::number(manager->sessionWorkUpID);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionWorkUpID, processedEnd FROM SessionsWorkedUp")),
              QStringList{run + QStringLiteral("|2026-03-01 12:00:30.250")});
    for (const char *table : {"acnsicubgMarkers", "heartRateResults"})
        EXPECT_EQ(db.rows(QStringLiteral("SELECT r.sessionWorkUpID FROM %1 r JOIN SessionsWorkedUp s ON "
                                         "s.sessionWorkUpID = r.sessionWorkUpID")
                              .arg(QLatin1String(table))),
                  QStringList{run})
            << table;
    manager->slot_exit();

    auto next = start("2026-03-01 12:00:00.250");
    EXPECT_EQ(next->sessionWorkUpID, run.toInt());
    EXPECT_EQ(guiInits->count(), 1) << errorTexts().toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
    next->slot_exit();
}

// A start whose read of the run row fails part-way (the row's processed end cannot be read) has
// not found the row: the failure is reported and counts as a failed statement. The start never
// takes the run for a new one, which would report nothing processed, make a second row and
// store the analysis again from the begin.
TEST_P(RunRowTest, ARunRowReadFailingPartWayIsADatabaseError)
{
    storeRow(QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("2026-03-01 10:30:00"), QStringLiteral("0"), QString());
    ASSERT_TRUE(db.makeRowUnreadable(QStringLiteral("SessionsWorkedUp"), CindorDatabase::runRowColumns(),
                                     QStringLiteral("sessionIDString"), QStringLiteral("processedEnd"),
                                     CindorDatabase::literal(session)));
    LogCapture log;
    auto manager = start();
    EXPECT_TRUE(infos->isEmpty()) << lastInfo().toStdString();
    EXPECT_TRUE(manager->databaseError);
    const QString failed = QStringLiteral("VeltriICU - Query failed. Error: ");
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_TRUE(errorTexts().startsWith(failed)) << errorTexts().toStdString();
    EXPECT_GT(errorTexts().trimmed().size(), failed.size());
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString, processedBegin, processedEnd, unreadable FROM "
                                     "SessionsWorkedUpCopy ORDER BY unreadable")),
              (QStringList{QStringLiteral("17|2026-03-01 10:00:00|2026-03-01 10:30:00|0"),
                           QStringLiteral("17|2026-03-01 10:00:00|2026-03-01 10:30:00|1")}));
}

// What reaches the manager while the database is lost and no results count yet is carried out
// at the recovery: the core's output configurations are stored in the run row (and restored for
// the window), a run row made only at the recovery is claimed at once, not a still-alive
// interval later, and a new begin of the analysis becomes the run row's processed begin, from
// which the results after it count.
TEST_P(RunRowTest, WhatCameDuringALossBeforeAnyResultIsStoredAtTheRecovery)
{
    struct Case
    {
        const char *name;
        bool rowRefusedAtTheStart;  // made at a first recovery, before the loss below
        const char *newBegin;       // a begin time that comes during the loss, or none
        const char *begin;          // the run row's processed begin afterwards
    };
    const Case cases[] = {
        {"configurations during a loss", false, nullptr, "2026-03-01 12:00:00"},
        {"configurations during a second loss after the row made at the recovery", true, nullptr,
         "2026-03-01 12:00:00"},
        {"a new begin during a loss", false, "2026-03-01 12:10:00", "2026-03-01 12:10:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        LogCapture log;
        if (c.rowRefusedAtTheStart) {
            ASSERT_TRUE(db.refuseRunRowInserts(true));
        }
        auto manager = start("2026-03-01 12:00:00");
        if (c.rowRefusedAtTheStart) {
            manager->setDatabaseLost(true);
            ASSERT_TRUE(db.refuseRunRowInserts(false));
            errors->clear();
            manager->setDatabaseLost(false);
            EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE isCalculating = 1 AND "
                                             "stillAliveTimeStamp IS NOT NULL")),
                      QStringList{QStringLiteral("1")});
        }
        ASSERT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
        manager->setDatabaseLost(true);
        if (c.newBegin) {
            // The restart of a begin time: the new begin, the core's processed end at 0 and its
            // deletion.
            manager->slot_updateAbsoluteProcBegin(time_from_string(c.newBegin));
            manager->slot_updateActProcEnd(0.0f);
            manager->slot_deleteResults();
        }
        manager->slot_storeParameterBlock(parameterBlock(2, 3));
        EXPECT_EQ(guiInits->count(), 0);
        manager->setDatabaseLost(false);
        EXPECT_EQ(errorTexts(), QString());
        EXPECT_EQ(guiInits->count(), 1);
        manager->slot_updateActProcEnd(30.0f);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd, CHAR_LENGTH(parameterBlocks) FROM "
                                         "SessionsWorkedUp")),
                  QStringList{QLatin1String(c.begin) + QLatin1Char('|') +
                              ResultDBManager::databaseTimeText(time_from_string(c.begin) +
                                                                boost::posix_time::seconds(30)) +
                              QLatin1Char('|') + QString::number(parameterBlock(2, 3).size())});
        EXPECT_EQ(errorTexts(), QString());
        manager->slot_exit();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RunRowTest, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);
