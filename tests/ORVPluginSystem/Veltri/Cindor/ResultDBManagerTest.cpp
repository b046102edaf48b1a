// The result database manager on both engines: the work-up row found, created, resumed and taken
// over, its processing state, the stored parameter block and the marker types. The manager runs
// its slots on the test thread; rows are set and read back with isql-fb and mariadb.
#include "CindorManagerTest.h"
#include "CommittedMeanwhile.h"
#include "LogCapture.h"
#include "ResultDBManager.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "StillAliveStamp.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>
#include <functional>
#include <memory>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using namespace CindorTest;

namespace {

const QString session = QStringLiteral("17");
const QString plugin = QStringLiteral("Veltri");
const QString xmlHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Veltri\">");

QString resultInfo(const QString &begin, const QString &end, bool analysing)
{
    return xmlHead + QStringLiteral("<ResultInfo><PeriodProcessed Begin=\"") + begin + QStringLiteral("\" End=\"") + end +
           QStringLiteral("\"/><IsCurrentlyAnalyzing>") + (analysing ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("</IsCurrentlyAnalyzing></ResultInfo></getResult>");
}

class ResultDBManagerTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (!ready())
            return;
        // The patient database's session that the work-up rows name.
        db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
        db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    }

    // A manager started on the session as the plug-in starts it (its connection named after the
    // target id).
    std::unique_ptr<ResultDBManager> start(const char *begin = "2026-03-01 12:00:00",
                                           const QString &sessionText = session, int targetID = 41)
    {
        auto manager = std::make_unique<ResultDBManager>();
        resultInfos = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendResultInfo);
        initialized = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_databaseAndSessionInitialized);
        errors = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_sendError);
        guiInits = std::make_unique<QSignalSpy>(manager.get(), &ResultDBManager::sig_initGUI);
        manager->slot_initDatabaseAndSession(plugin, sessionText, db.args(), time_from_string(begin), ptime(), targetID);
        return manager;
    }
    QString lastResultInfo() const
    {
        return resultInfos->isEmpty() ? QString() : resultInfos->last().at(0).toString();
    }
    QString errorTexts() const
    {
        QString all;
        for (const QList<QVariant> &e : *errors)
            all += e.at(0).toString() + QLatin1Char('\n');
        return all;
    }
    // One work-up row as another instance left it.
    void storeRow(const QString &begin, const QString &end, const QString &calculating, const QString &stamp,
                  const QString &sessionText = session)
    {
        const auto value = [](const QString &v) { return v.isNull() ? QStringLiteral("NULL") : CindorDatabase::literal(v); };
        db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, processedBegin, processedEnd, "
                               "isCalculating, stillAliveTimeStamp) VALUES (%1, %2, %3, %4, %5, %6)")
                    .arg(CindorDatabase::literal(sessionText), CindorDatabase::literal(plugin), value(begin), value(end),
                         calculating, value(stamp)));
    }
    QStringList workUpRows()
    {
        return db.rows(QStringLiteral("SELECT sessionIDString, pluginName, sessionID, processedBegin, processedEnd, "
                                      "isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp ORDER BY sessionWorkUpID"));
    }

    std::unique_ptr<QSignalSpy> resultInfos, initialized, errors, guiInits;
};

TEST_P(ResultDBManagerTest, firstStartCreatesTheWorkUpRow)
{
    auto manager = start("2026-03-01 12:00:00.250");
    EXPECT_EQ(initialized->count(), 1);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    EXPECT_EQ(lastResultInfo(), xmlHead + QStringLiteral("</getResult>"));
    EXPECT_TRUE(manager->parameterBlockMissing);
    EXPECT_GT(manager->sessionWorkUpID, 0);
    EXPECT_EQ(manager->sessionID, 17);
    EXPECT_FALSE(manager->otherInstanceCalculating);
    // The connection is named after the target id.
    EXPECT_EQ(manager->dbConn.connectionName, QStringLiteral("41"));
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionWorkUpID, sessionIDString, pluginName, sessionID, processedBegin, "
                                     "pluginInfoVersionID, hostName FROM SessionsWorkedUp")),
              QStringList{QString::number(manager->sessionWorkUpID) + QStringLiteral("|17|Veltri|17|2026-03-01 12:00:00.250|2.1.2|") +
                          QSysInfo::machineHostName()});
}

// The stored processed period and calculating state of a row that another start left, and what
// this start reports and stores: the resume point lies 240 s before the stored end, never
// before the begin; a calculating row whose stamp is more than 90 s old is released for this start.
TEST_P(ResultDBManagerTest, resumedWorkUpsAsATable)
{
    struct Case
    {
        const char *name;
        QString storedBegin, storedEnd, calculating;
        int stampAge;  // seconds before now; -1: no stamp
        QString info;  // expected result info
        bool restartFromBegin;
        QString rowAfter;  // processedBegin (the stored one stays)|processedEnd|isCalculating|stillAliveTimeStamp
                           // ("*" the stamp unchanged)
    };
    const QString b = QStringLiteral("2026-03-01 12:00:00");
    const Case cases[] = {
        {"end 10 min after begin resumes 4 min before it", b, "2026-03-01 12:10:00", "0", -1,
         resultInfo(b, "2026-03-01 12:06:00", false), false, b + "|2026-03-01 12:10:00|0|"},
        {"end exactly 240 s after begin resumes at the begin", b, "2026-03-01 12:04:00", "0", -1,
         resultInfo(b, b, false), false, b + "|2026-03-01 12:04:00|0|"},
        {"end less than 240 s after begin restarts from the begin", b, "2026-03-01 12:03:00", "0", -1,
         resultInfo(b, b, false), true, b + "|2026-03-01 12:03:00|0|"},
        {"sub-second end", b, "2026-03-01 12:10:00.5", "0", -1, resultInfo(b, "2026-03-01 12:06:00.500", false), false,
         b + "|2026-03-01 12:10:00.5|0|"},
        {"no stored end reports the begin twice", b, QString(), "0", -1, resultInfo(b, b, false), false, b + "||0|"},
        {"NULL calculating counts as idle", b, QString(), "NULL", -1, resultInfo(b, b, false), false, b + "|||"},
        {"calculating without a stamp stays another instance's", b, QString(), "1", -1, resultInfo(b, b, true), false,
         b + "||1|"},
        {"stamp 90 s old: still alive", b, QString(), "1", 90, resultInfo(b, b, true), false, b + "||1|*"},
        {"stamp 91 s old: released and taken over by this start", b, QString(), "1", 91, resultInfo(b, b, false),
         false, b + "||0|"},
        {"stamp 91 s old but not calculating: untouched", b, QString(), "0", 91, resultInfo(b, b, false), false,
         b + "||0|*"},
        {"stored begin is escaped in the result info", "12:00\"/><x a=\"&", QString(), "0", -1,
         resultInfo("12:00&quot;/&gt;&lt;x a=&quot;&amp;", "12:00&quot;/&gt;&lt;x a=&quot;&amp;", false), false,
         "12:00\"/><x a=\"&||0|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The stamp's age is measured in whole seconds of the deciding clock: the stamp is set at
        // the start of a second and the case repeats when the clock moved on before the check.
        for (int attempt = 0; attempt < 3; ++attempt) {
            db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
            QString stamp;
            QDateTime taken;
            if (c.stampAge >= 0) {
                while (QDateTime::currentDateTime().time().msec() > 200)
                    QThread::msleep(20);
                taken = QDateTime::currentDateTime();
                stamp = taken.addSecs(-c.stampAge).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
            }
            storeRow(c.storedBegin, c.storedEnd, c.calculating, stamp);
            auto manager = start("2026-03-01 13:00:00");
            if (taken.isValid() && QDateTime::currentDateTime().toSecsSinceEpoch() != taken.toSecsSinceEpoch())
                continue;
            EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
            EXPECT_EQ(lastResultInfo(), c.info);
            EXPECT_EQ(manager->restartFromBegin, c.restartFromBegin);
            EXPECT_EQ(manager->otherInstanceCalculating, c.info.contains(QStringLiteral(">true<")));
            EXPECT_TRUE(manager->parameterBlockMissing);
            manager->slot_exit();
            QString expected = c.rowAfter;
            expected.replace(QLatin1Char('*'), stamp);
            EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd, isCalculating, stillAliveTimeStamp "
                                             "FROM SessionsWorkedUp")),
                      QStringList{expected});
            break;
        }
    }
}

// Segments are stored as seconds after the begin in memory, which is the stored begin: a start
// given another begin goes on measuring from the stored one, and a later start must too, or
// every segment stored before it moves by the difference.
TEST_P(ResultDBManagerTest, aStartWithAnotherBeginKeepsTheBeginTheResultsCountFrom)
{
    auto first = start("2026-03-01 12:00:00");
    first->aeegOutputConfig.channelMap = {{0, QStringLiteral("Fp1-F3")}};
    first->hrOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    s_DorvikMarker segment;
    segment.beginTime = time_from_string("2026-03-01 12:01:00");
    segment.endTime = time_from_string("2026-03-01 12:01:10");
    first->slot_sendACNSMarkerToInsert({{0, segment}});
    first->slot_updateActProcEnd(120.0f);
    first->slot_exit();
    for (const char *begin : {"2026-03-01 12:30:00", "2026-03-01 12:00:00"}) {
        SCOPED_TRACE(begin);
        auto later = start(begin);
        EXPECT_EQ(later->processedBegin, time_from_string("2026-03-01 12:00:00"));
        QSignalSpy possible(later.get(), &ResultDBManager::sig_sendPossibleData);
        later->slot_requestPossibleData();
        ASSERT_EQ(possible.count(), 1);
        const dorvikMarkerMap acns = possible.at(0).at(0).value<dorvikMarkerMap>();
        ASSERT_EQ(acns.size(), 1u);
        EXPECT_EQ(acns.begin()->second.beginTime, segment.beginTime);
        later->slot_exit();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
                  QStringList{"2026-03-01 12:00:00|2026-03-01 12:02:00"});
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    }
}

TEST_P(ResultDBManagerTest, sessionTextAndPluginNameMatchOnlyThemselves)
{
    // Rows whose texts the wildcards of the outside values would match.
    storeRow(QStringLiteral("2026-03-01 12:00:00"), QString(), QStringLiteral("0"), QString(), QStringLiteral("1x7"));
    storeRow(QStringLiteral("2026-03-01 12:00:00"), QString(), QStringLiteral("0"), QString(), QStringLiteral("1_7!"));
    auto manager = start("2026-03-01 13:00:00", QStringLiteral("1_7"));
    EXPECT_EQ(lastResultInfo(), xmlHead + QStringLiteral("</getResult>"));
    EXPECT_EQ(manager->sessionID, -1);
    manager->slot_exit();
    EXPECT_EQ(workUpRows(), (QStringList{QStringLiteral("1x7|Veltri||2026-03-01 12:00:00||0|"),
                                         QStringLiteral("1_7!|Veltri||2026-03-01 12:00:00||0|"),
                                         QStringLiteral("1_7|Veltri|-1|2026-03-01 13:00:00|||")}));
}

TEST_P(ResultDBManagerTest, sessionIdAndTheViewersWorkUp)
{
    // A viewer row of the session is found; a session text that names no session stores -1.
    db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, sessionID) VALUES ('17', 'QUORVEX', 17)"));
    const QString viewerRow = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp")).value(0);
    auto manager = start();
    EXPECT_EQ(manager->viewerSessionWorkUpID, viewerRow.toInt());
    manager->slot_exit();
    for (const QString &text : {QStringLiteral("99"), QStringLiteral("abc")}) {
        auto other = start("2026-03-01 12:00:00", text);
        EXPECT_EQ(other->sessionID, -1) << text.toStdString();
        EXPECT_EQ(other->viewerSessionWorkUpID, -1);
        other->slot_exit();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionID FROM SessionsWorkedUp WHERE sessionIDString = ") +
                          CindorDatabase::literal(text)),
                  QStringList{QStringLiteral("-1")});
    }
}

TEST_P(ResultDBManagerTest, processingStateReachesTheRow)
{
    auto manager = start("2026-03-01 12:00:00");
    QSignalSpy ends(manager.get(), &ResultDBManager::sig_updateProcEnd);
    const auto row = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd, isCalculating, stillAliveTimeStamp, "
                                      "lastResultTimeStamp FROM SessionsWorkedUp"))
            .value(0);
    };

    manager->slot_updateActProcEnd(0.0f);
    EXPECT_TRUE(manager->parameterBlockMissing);
    EXPECT_EQ(row(), QStringLiteral("2026-03-01 12:00:00|2026-03-01 12:00:00|||"));

    manager->slot_updateActProcEnd(1.5f);
    EXPECT_FALSE(manager->parameterBlockMissing);
    ASSERT_EQ(ends.count(), 2);
    EXPECT_EQ(ends.last().at(0).value<ptime>(), time_from_string("2026-03-01 12:00:01.5"));
    manager->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:30:00.123456"), 1, 41);
    manager->updateLastResultTimeStamp(time_from_string("2026-03-01 12:31:00"));
    EXPECT_EQ(row(), QStringLiteral("2026-03-01 12:00:00|2026-03-01 12:00:01.500|1|2026-03-01 12:30:00.123|2026-03-01 12:31:00"));

    manager->slot_updatePluginIsCalculatingState(true, ptime(), 1, 41);
    EXPECT_EQ(row(), QStringLiteral("2026-03-01 12:00:00|2026-03-01 12:00:01.500|1||2026-03-01 12:31:00"));
    manager->slot_updatePluginIsCalculatingState(false, time_from_string("2026-03-01 12:32:00"), 1, 41);
    manager->slot_updateAbsoluteProcBegin(time_from_string("2026-03-01 11:00:00"));
    EXPECT_EQ(row(), QStringLiteral("2026-03-01 11:00:00|2026-03-01 12:00:01.500|0||2026-03-01 12:31:00"));

    // The review of a calculating instance queries nothing; a closed connection writes nothing.
    LogCapture log;
    manager->updateProcEndReview();
    EXPECT_EQ(ends.count(), 2);
    manager->slot_exit();
    manager->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:40:00"), 1, 41);
    manager->updateLastResultTimeStamp(time_from_string("2026-03-01 12:41:00"));
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    EXPECT_EQ(row(), QStringLiteral("2026-03-01 11:00:00|2026-03-01 12:00:01.500|0||2026-03-01 12:31:00"));
}

// Another program changes the run row (its last result) and commits while a renewal or the
// release of the claim waits for the row: the claim is renewed or released on the row as that
// program left it, with no error reported and the database not taken for lost for the conflict
// the embedded engine reports then.
TEST_P(ResultDBManagerTest, aClaimWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    auto manager = start("2026-03-01 12:00:00");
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
        EXPECT_FALSE(manager->databaseFailure);
        EXPECT_FALSE(manager->otherInstanceCalculating);
        manager->databaseFailure = false;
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
TEST_P(ResultDBManagerTest, progressWrittenWhileAnotherProgramCommitsAChangeOfTheRunGoesOn)
{
    auto manager = start("2026-03-01 12:00:00");
    const struct
    {
        const char *waitingFor;
        std::function<void(ResultDBManager &)> write;
        const char *expected;
    } cases[] = {
        {"SET processedEnd", [](ResultDBManager &m) { m.slot_updateActProcEnd(3.0); },
         "2026-03-01 12:00:00|2026-03-01 12:00:03|0||"},
        {"SET lastResultTimeStamp",
         [](ResultDBManager &m) { m.updateLastResultTimeStamp(time_from_string("2026-03-01 12:31:00")); },
         "2026-03-01 12:00:00|2026-03-01 12:00:03|0||2026-03-01 12:31:00"},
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
        EXPECT_FALSE(manager->databaseFailure);
        manager->databaseFailure = false;
        errors->clear();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd, isCalculating, stillAliveTimeStamp, "
                                         "lastResultTimeStamp FROM SessionsWorkedUp")),
                  QStringList{QString::fromLatin1(c.expected)});
    }
    manager->slot_exit();
}

// A station whose clock disagrees with the database server's stamps its run on the server's
// clock, the one that the stamp's readers compare it with.
// While the database is lost the core goes on; those results are dropped, so the run row must
// never claim them as processed: the processed end stays where the stored results end until the
// analysis starts there again (a later start resumes from the row's end, and the gap would never
// be analysed). The gap is logged, not sent as an error, which would end the run's claim.
// The processed seconds after a day of recording give the processed end to the millisecond it is
// stored with: in 24 bits 86400.512 s were 86400.515625 s, and a run resumed there skipped those
// milliseconds.
TEST_P(ResultDBManagerTest, theProcessedEndAfterADayIsStoredToTheMillisecond)
{
    auto manager = start("2026-03-01 12:00:00");
    const struct
    {
        double seconds;
        const char *stored;
    } cases[] = {{86400.512, "2026-03-02 12:00:00.512"}, {86400.1, "2026-03-02 12:00:00.100"},
                 {172800.75, "2026-03-03 12:00:00.750"}, {172801.003, "2026-03-03 12:00:01.003"}};
    for (const auto &c : cases) {
        manager->slot_updateActProcEnd(c.seconds);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")).value(0),
                  QString::fromLatin1(c.stored))
            << c.seconds;
    }
}

TEST_P(ResultDBManagerTest, resultsDroppedDuringADatabaseLossAreNotClaimedAsProcessed)
{
    auto manager = start("2026-03-01 12:00:00");
    const auto storedEnd = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")).value(0); };
    manager->slot_updateActProcEnd(100.0f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 12:01:40"));
    manager->databaseFailure = true;
    manager->slot_updateActProcEnd(300.0f);
    manager->slot_updateActProcEnd(500.0f);
    manager->databaseFailure = false;
    LogCapture log;
    manager->slot_updateActProcEnd(510.0f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 12:01:40"));
    EXPECT_TRUE(LogCapture::contains(QtWarningMsg,
                                     QStringLiteral("ResultDBManager::slot_updateActProcEnd - the results from 2026-03-01 "
                                                    "12:01:40 to 2026-03-01 12:08:20 were not stored while the database "
                                                    "was lost; the processed end stays at 2026-03-01 12:01:40 until the "
                                                    "analysis is started there again.")))
        << LogCapture::all().toStdString();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    // A restart at or before the gap's begin stores again.
    manager->slot_updateActProcEnd(90.0f);
    manager->slot_updateActProcEnd(100.0f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 12:01:40"));
    manager->slot_updateActProcEnd(110.0f);
    EXPECT_EQ(storedEnd(), QStringLiteral("2026-03-01 12:01:50"));
    manager->slot_exit();
}

TEST_P(ResultDBManagerTest, theStillAliveStampIsOnTheServersClock)
{
    if (db.engine() != Engine::MySql)
        GTEST_SKIP() << "the embedded engine's server is this station";
    auto manager = start();
    // The server's clock as the manager's connection sees it (MariaDB's session timestamp).
    QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("41"), false);
    for (const int serverAhead : {600, -600}) {
        SCOPED_TRACE(serverAhead);
        const qint64 station = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(QSqlQuery(connection).exec(QStringLiteral("SET timestamp = %1").arg(station + serverAhead)));
        manager->slot_updatePluginIsCalculatingState(true, boost::posix_time::second_clock::local_time(), 1, 41);
        const QDateTime alive = StillAliveStamp::instantOf(
            db.rows(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1")
                        .arg(manager->sessionWorkUpID))
                .value(0));
        ASSERT_TRUE(alive.isValid());
        EXPECT_LE(std::abs(alive.toSecsSinceEpoch() - (station + serverAhead)), 2);
    }
    QSqlQuery(connection).exec(QStringLiteral("SET timestamp = DEFAULT"));
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_exit();
}

TEST_P(ResultDBManagerTest, anotherInstancesProgressIsFollowed)
{
    storeRow(QStringLiteral("2026-03-01 12:00:00"), QString(), QStringLiteral("1"), QString());
    auto manager = start();
    ASSERT_TRUE(manager->otherInstanceCalculating);
    QSignalSpy ends(manager.get(), &ResultDBManager::sig_updateProcEnd);
    manager->updateProcEndReview();
    EXPECT_EQ(ends.count(), 0);  // nothing stored yet
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 12:20:00.250'"));
    manager->updateProcEndReview();
    ASSERT_EQ(ends.count(), 1);
    EXPECT_EQ(ends.last().at(0).value<ptime>(), time_from_string("2026-03-01 12:20:00.250"));
}

// Two instances on one recording: the holder claimed the run, and a late instance acts on the
// row without knowing it. An instance whose claim went stale (it stalled, or its database was
// lost) and was taken over by a new start, and a start that found the row unclaimed before the
// holder claimed it, neither renew nor release the holder's claim: the late instance stops
// claiming and says so. The holder's own release still clears the row.
TEST_P(ResultDBManagerTest, anotherInstancesClaimIsNeverOverwritten)
{
    enum class Late { RenewsAfterTheTakeOver, ReleasesAfterTheTakeOver, ClaimsAfterTheHolder };
    struct Case
    {
        const char *name;
        Late late;
    };
    const Case cases[] = {
        {"a stale instance renews after the takeover", Late::RenewsAfterTheTakeOver},
        {"a stale instance releases after the takeover", Late::ReleasesAfterTheTakeOver},
        {"a start that found the row unclaimed claims after the holder", Late::ClaimsAfterTheHolder},
    };
    const auto now = [] { return boost::posix_time::second_clock::local_time(); };
    const auto claimRow = [&] {
        return db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")).value(0);
    };
    const QString refusal = QStringLiteral("ResultDBManager::slot_updatePluginIsCalculatingState - another instance "
                                           "calculates this recording; this instance does not claim it.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        auto late = start("2026-03-01 12:00:00", session);
        QSignalSpy lateErrors(late.get(), &ResultDBManager::sig_sendError);
        // Its last renewal two minutes ago: the next start takes the claim for abandoned.
        if (c.late != Late::ClaimsAfterTheHolder)
            late->slot_updatePluginIsCalculatingState(true, now() - boost::posix_time::seconds(120), 1, 41);
        auto holder = start("2026-03-01 12:00:00", session, 42);
        ASSERT_FALSE(holder->otherInstanceCalculating);
        holder->slot_updatePluginIsCalculatingState(true, now(), 1, 42);
        const QString held = claimRow();
        ASSERT_TRUE(held.startsWith(QStringLiteral("1|2"))) << held.toStdString();

        const bool claims = c.late != Late::ReleasesAfterTheTakeOver;
        late->slot_updatePluginIsCalculatingState(claims, now() + boost::posix_time::seconds(30), 1, 41);
        EXPECT_EQ(claimRow(), held);
        EXPECT_EQ(late->otherInstanceCalculating, claims);
        QStringList lateTexts;
        for (const QList<QVariant> &e : lateErrors)
            lateTexts << e.at(0).toString();
        EXPECT_EQ(lateTexts, claims ? QStringList{refusal} : QStringList{});
        // Its release at the exit finds the claim still not its own.
        late->slot_updatePluginIsCalculatingState(false, ptime(), 1, 41);
        late->slot_exit();
        EXPECT_EQ(claimRow(), held);

        holder->slot_updatePluginIsCalculatingState(true, now() + boost::posix_time::seconds(60), 1, 42);
        EXPECT_NE(claimRow(), held);
        holder->slot_updatePluginIsCalculatingState(false, ptime(), 1, 42);
        EXPECT_EQ(claimRow(), QStringLiteral("0|"));
        EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
        holder->slot_exit();
    }
}

// The viewer took a live instance's stamp for stale (its renewals waited out a loss of the
// database, say) and cleared the claim: the instance's next renewal claims the row again, as
// nobody holds it, and its release clears it.
TEST_P(ResultDBManagerTest, aRenewalThatFindsItsClaimClearedClaimsAgain)
{
    const auto claimRow = [&] {
        return db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")).value(0);
    };
    auto manager = start();
    manager->slot_updatePluginIsCalculatingState(true, time_from_string("2026-03-01 12:20:00"), 1, 41);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = NULL"));
    manager->slot_updatePluginIsCalculatingState(true, ptime(), 1, 41);
    EXPECT_EQ(claimRow(), QStringLiteral("1|"));
    EXPECT_FALSE(manager->otherInstanceCalculating);
    manager->slot_updatePluginIsCalculatingState(false, ptime(), 1, 41);
    EXPECT_EQ(claimRow(), QStringLiteral("0|"));
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_exit();
}

// An instance that renews its claim after a start read the stale stamp keeps it: the start
// releases only the claim it read, and then counts the run as calculated elsewhere. The renewal
// comes between the read and the release, with the session id that the start writes into the
// row in between (a trigger renews the stamp on that write).
TEST_P(ResultDBManagerTest, aClaimRenewedAfterTheReadIsNotReleased)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString stale = now.addSecs(-200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    const QString renewed = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.000"));
    storeRow(QStringLiteral("2026-03-01 12:00:00"), QString(), QStringLiteral("1"), stale);
    const QString renew = QStringLiteral("NEW.isCalculating = 1 AND NEW.stillAliveTimeStamp = '%1'").arg(stale);
    ASSERT_TRUE(db.exec(GetParam() == Engine::Firebird
                            ? QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER renew_claim FOR SessionsWorkedUp BEFORE UPDATE "
                                             "AS BEGIN IF (%1) THEN NEW.stillAliveTimeStamp = '%2'; END^\nSET TERM ; ^")
                                  .arg(renew, renewed)
                            : QStringLiteral("CREATE TRIGGER renew_claim BEFORE UPDATE ON SessionsWorkedUp FOR EACH ROW "
                                             "SET NEW.stillAliveTimeStamp = IF(%1, '%2', NEW.stillAliveTimeStamp)")
                                  .arg(renew, renewed)));
    auto manager = start();
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    EXPECT_TRUE(manager->otherInstanceCalculating);
    EXPECT_TRUE(lastResultInfo().contains(QStringLiteral("<IsCurrentlyAnalyzing>true<"))) << lastResultInfo().toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("1|") + renewed});
    manager->slot_exit();
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER renew_claim")));
}

// The database lost just as the start makes the work-up row (the engine refuses the insert): the
// recovery makes the row the start would have made, with the start's values, before anything
// else is stored, with the parameter block that came while it was lost; the results go under
// it, and the next start takes that row up instead of making another.
TEST_P(ResultDBManagerTest, aWorkUpRowRefusedAtTheStartIsMadeAtTheRecovery)
{
    ASSERT_TRUE(db.refuseRunRowInserts(true));
    LogCapture log;
    auto manager = start("2026-03-01 12:00:00.250");
    ASSERT_TRUE(errorTexts().startsWith(QStringLiteral("Veltri - Query failed. - DB Error: ")))
        << errorTexts().toStdString();
    EXPECT_TRUE(resultInfos->isEmpty());
    // The plug-in takes the error for the loss of the database; the core's block comes meanwhile.
    manager->databaseFailure = true;
    const QString block = QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"1\"/><Channel Pos=\"Fp1-F3_min\"/>"
                                         "<Channel Pos=\"Fp1-F3_max\"/></O>__SEP__<O><SamplesPerSecond num=\"1\" "
                                         "den=\"1\"/><Channel Pos=\"HR\"/></O>");
    manager->slot_storeParameterBlock(block);
    ASSERT_TRUE(db.refuseRunRowInserts(false));
    errors->clear();
    manager->databaseRecovered();
    EXPECT_EQ(errorTexts(), QString());
    EXPECT_EQ(lastResultInfo(), xmlHead + QStringLiteral("</getResult>"));
    EXPECT_EQ(guiInits->count(), 1);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString, pluginName, sessionID, processedBegin, pluginInfoVersionID, "
                                     "hostName, parameterBlocks FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("17|Veltri|17|2026-03-01 12:00:00.250|2.1.2|") + QSysInfo::machineHostName() +
                          QLatin1Char('|') + block});

    s_DorvikMarker segment;
    segment.beginTime = time_from_string("2026-03-01 12:00:10");
    segment.endTime = time_from_string("2026-03-01 12:00:20");
    manager->slot_sendACNSMarkerToInsert({{0, segment}});
    s_heartRateResults heartRate;
    heartRate.timeIdx = 0;
    heartRate.heartRateResult = ublas_matrix_dc(20, 1, 60.0);
    manager->slot_sendHRMarkerToInsert({{0, heartRate}});
    manager->slot_updateActProcEnd(30.0f);
    EXPECT_EQ(errorTexts(), QString());
    const QString run = QString::number(manager->sessionWorkUpID);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionWorkUpID, processedEnd FROM SessionsWorkedUp")),
              QStringList{run + QStringLiteral("|2026-03-01 12:00:30.250")});
    for (const char *table : {"acnsMarkers", "heartRateResults"})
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
// not found the row: the failure is reported and counts as the loss of the database. The start
// never takes the run for a new one, which would report nothing processed, make a second row
// and store the analysis again from the begin.
TEST_P(ResultDBManagerTest, aRunRowReadFailingPartWayIsADatabaseFailure)
{
    storeRow(QStringLiteral("2026-03-01 10:00:00"), QStringLiteral("2026-03-01 10:30:00"), QStringLiteral("0"), QString());
    ASSERT_TRUE(db.makeRowUnreadable(QStringLiteral("SessionsWorkedUp"), CindorDatabase::runRowColumns(),
                                     QStringLiteral("sessionIDString"), QStringLiteral("processedEnd"),
                                     CindorDatabase::literal(session)));
    LogCapture log;
    auto manager = start();
    EXPECT_TRUE(resultInfos->isEmpty()) << lastResultInfo().toStdString();
    EXPECT_TRUE(manager->databaseFailure);
    const QString failed = QStringLiteral("Veltri - Query failed. Error: ");
    EXPECT_EQ(errors->count(), 1) << errorTexts().toStdString();
    EXPECT_TRUE(errorTexts().startsWith(failed)) << errorTexts().toStdString();
    EXPECT_GT(errorTexts().trimmed().size(), failed.size());
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString, processedBegin, processedEnd, unreadable FROM "
                                     "SessionsWorkedUpCopy ORDER BY unreadable")),
              (QStringList{QStringLiteral("17|2026-03-01 10:00:00|2026-03-01 10:30:00|0"),
                           QStringLiteral("17|2026-03-01 10:00:00|2026-03-01 10:30:00|1")}));
}

// What reaches the manager while the database is lost and no result counts yet is carried out at
// the recovery: the core's parameter block is stored in the work-up row (and restored for the
// window), also when the row was made only at an earlier recovery, and such a row is claimed at
// once, not a still-alive interval later; a new begin of the analysis becomes the row's processed
// begin, from which the results after it count.
TEST_P(ResultDBManagerTest, whatCameDuringALossBeforeAnyResultIsStoredAtTheRecovery)
{
    struct Case
    {
        const char *name;
        bool rowRefusedAtTheStart;  // made at a first recovery, before the loss below
        const char *newBegin;       // a begin time that comes during the loss, or none
        const char *begin;          // the work-up row's processed begin afterwards
    };
    const Case cases[] = {
        {"a loss after the start", false, nullptr, "2026-03-01 12:00:00"},
        {"a second loss after the row made at the recovery", true, nullptr, "2026-03-01 12:00:00"},
        {"a new begin during a loss", false, "2026-03-01 12:10:00", "2026-03-01 12:10:00"},
    };
    const QString block = QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"1\"/><Channel Pos=\"Fp1-F3_min\"/>"
                                         "<Channel Pos=\"Fp1-F3_max\"/></O>__SEP__<O><SamplesPerSecond num=\"1\" "
                                         "den=\"1\"/><Channel Pos=\"HR\"/></O>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        LogCapture log;
        if (c.rowRefusedAtTheStart) {
            ASSERT_TRUE(db.refuseRunRowInserts(true));
        }
        auto manager = start("2026-03-01 12:00:00");
        if (c.rowRefusedAtTheStart) {
            manager->databaseFailure = true;
            ASSERT_TRUE(db.refuseRunRowInserts(false));
            errors->clear();
            manager->databaseRecovered();
            EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE isCalculating = 1 AND "
                                             "stillAliveTimeStamp IS NOT NULL")),
                      QStringList{QStringLiteral("1")});
        }
        ASSERT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
        manager->databaseFailure = true;
        if (c.newBegin) {
            // The restart at a begin time as the plug-in and the core send it: the new begin, the
            // core's processed end at 0 and its deletion.
            manager->slot_updateAbsoluteProcBegin(time_from_string(c.newBegin));
            manager->slot_updateActProcEnd(0.0f);
            manager->slot_deleteResults();
        }
        manager->slot_storeParameterBlock(block);
        EXPECT_EQ(guiInits->count(), 0);
        manager->databaseRecovered();
        EXPECT_EQ(errorTexts(), QString());
        EXPECT_EQ(guiInits->count(), 1);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp")), QStringList{block});
        manager->slot_updateActProcEnd(30.0f);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
                  QStringList{QLatin1String(c.begin) + QLatin1Char('|') +
                              ResultDBManager::databaseTimeText(time_from_string(c.begin) +
                                                                boost::posix_time::seconds(30))});
        EXPECT_EQ(errorTexts(), QString());
        manager->slot_exit();
    }
}

// The parameter block holds the aEEG and heart-rate output configurations, split at "__SEP__".
TEST_P(ResultDBManagerTest, parameterBlockStoredOnceAndItsConfigurationsRestored)
{
    const QString aeeg = QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"1\"/><EffectiveDelay num=\"-3\" den=\"2\"/>"
                                        "<Channel Pos=\"Fp1-F3_min\"/><Channel Pos=\"Fp1-F3_max\"/></O>");
    const QString hr = QStringLiteral("<O><SamplesPerSecond num=\"1\" den=\"4\"/><Channel Pos=\"HR\"/></O>");
    const struct
    {
        QString block;
        Rational::Rational<int> hrRate;
        QString hrLabel;
    } cases[] = {
        {aeeg, Rational::Rational<int>(2, 1), QStringLiteral("_NODATA_BPM")},
        {aeeg + QStringLiteral("__SEP__<O><Channel Pos=\"_NODATA_\"/></O>"), Rational::Rational<int>(2, 1),
         QStringLiteral("_NODATA_BPM")},
        {aeeg + QStringLiteral("__SEP__") + hr, Rational::Rational<int>(1, 4), QStringLiteral("BPM")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        db.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"));
        auto manager = start();
        manager->slot_storeParameterBlock(c.block);
        ASSERT_EQ(guiInits->count(), 1) << errorTexts().toStdString();
        const auto check = [&](const s_OutputConfig &a, const s_OutputConfig &h) {
            EXPECT_EQ(a.samplesPerSecond, Rational::Rational<int>(1, 1));
            EXPECT_EQ(a.effectiveDelay, Rational::Rational<int>(-3, 2));
            EXPECT_EQ(a.channelMap, (std::map<int, QString>{{0, QStringLiteral("Fp1-F3")}}));
            EXPECT_EQ(h.samplesPerSecond, c.hrRate);
            EXPECT_EQ(h.channelMap, (std::map<int, QString>{{0, c.hrLabel}}));
        };
        check(guiInits->last().at(0).value<s_OutputConfig>(), guiInits->last().at(1).value<s_OutputConfig>());
        manager->slot_exit();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp")), QStringList{c.block});

        // A later start restores them from the row and stores no block of its own.
        auto again = start();
        ASSERT_EQ(guiInits->count(), 1);
        check(again->aeegOutputConfig, again->hrOutputConfig);
        EXPECT_FALSE(again->parameterBlockMissing);
        again->slot_storeParameterBlock(QStringLiteral("other"));
        again->slot_exit();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT parameterBlocks FROM SessionsWorkedUp")), QStringList{c.block});
    }
}

TEST_P(ResultDBManagerTest, unreadableStoredConfigurationIsFatal)
{
    auto manager = start();
    LogCapture log;
    manager->slot_storeParameterBlock(QStringLiteral("<O>__SEP__<O/>"));
    EXPECT_TRUE(manager->fatalError);
    EXPECT_EQ(guiInits->count(), 0);
    EXPECT_EQ(errorTexts(), QStringLiteral("ResultDBManager::slot_storeParameterBlock - parseOutputConfigAEEG returned with error.\n"));
    manager->slot_exit();
    auto again = start();
    EXPECT_EQ(errorTexts(), QStringLiteral("ResultDBManager::slot_storeParameterBlock - parseOutputConfigAEEG returned with error.\n"));
    EXPECT_EQ(guiInits->count(), 0);
    EXPECT_TRUE(again->markerTypeMap.empty());
}

TEST_P(ResultDBManagerTest, markerTypesWithTheViewersColours)
{
    db.exec(QStringLiteral("DELETE FROM markerTypes"));
    const QStringList types{"'Seizure-rhythmic', '0,128,255'", "'Two', '1,2'", "'Empty', ''", "'Spike-Kalvo', '1,1,1'",
                            "'Seizure AC', '1,1,1'", "'Seizure ESE', '1,1,1'", "'Seizure ESE 2', '7,8,9'",
                            "'Chosen', '10,10,10'", "'Unset', '10,10,10'"};
    for (const QString &t : types)
        db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, color) VALUES (%1)").arg(t));
    {
        const QString path = userConfigFilePath(QStringLiteral("ORVViewer_V2_1"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EncryptedJsonSettings viewer(path);
        viewer.setValue(QStringLiteral("MarkerTypes/Group/Chosen/Color"), QStringLiteral("200,100,50"));
        viewer.setValue(QStringLiteral("MarkerTypes/Group/Unset/SelectionType"), QStringLiteral("allChannels"));
        viewer.setValue(QStringLiteral("MarkerTypes/Group/Absent/Color"), QStringLiteral("1,2,3"));
        ASSERT_TRUE(viewer.sync());
    }
    auto manager = start();
    std::map<QString, QColor> colours;
    for (const auto &entry : manager->markerTypeMap) {
        EXPECT_EQ(entry.second.markerTypeName, entry.first);
        EXPECT_GT(entry.second.markerTypeId, 0);
        colours[entry.first] = entry.second.color;
    }
    EXPECT_EQ(colours, (std::map<QString, QColor>{{"Seizure-rhythmic", QColor(0, 128, 255)},
                                                  {"Two", Qt::black},
                                                  {"Empty", Qt::black},
                                                  {"Seizure ESE 2", QColor(7, 8, 9)},
                                                  {"Chosen", QColor(200, 100, 50)},
                                                  {"Unset", Qt::black}}));
}

TEST_P(ResultDBManagerTest, markerTypeFoundOrCreated)
{
    auto manager = start();
    const int tonic = manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure-tonic*"));
    ASSERT_GT(tonic, 0);
    EXPECT_EQ(manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure-tonic")), tonic);
    // A wildcard in the name matches only itself: "Seizure_tonic" is a new type.
    const int underscore = manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure_tonic"));
    EXPECT_GT(underscore, 0);
    EXPECT_NE(underscore, tonic);
    EXPECT_GT(manager->getPrimKeyForMarkerTypeString(QStringLiteral("Seizure-rhythmic +")), 0);
    EXPECT_GT(manager->getPrimKeyForMarkerTypeString(QStringLiteral("100%")), 0);
    EXPECT_TRUE(manager->markerTypeMap.find(QStringLiteral("Seizure-tonic")) == manager->markerTypeMap.end() ||
                manager->markerTypeMap.at(QStringLiteral("Seizure-tonic")).markerTypeId == tonic);
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT markerTypeName, isDefaultUndefined, color, selectionType FROM markerTypes "
                                     "WHERE markertypeid = ") + QString::number(tonic)),
              QStringList{QStringLiteral("Seizure-tonic|1|150,0,0|allChannels")});
    QStringList created = db.rows(QStringLiteral("SELECT markerTypeName, color FROM markerTypes WHERE markerTypeName IN "
                                                 "('Seizure_tonic', 'Seizure-rhythmic +', '100%')"));
    created.sort();
    EXPECT_EQ(created, (QStringList{QStringLiteral("100%|90,90,90"), QStringLiteral("Seizure-rhythmic +|255,170,0"),
                                    QStringLiteral("Seizure_tonic|90,90,90")}));
}

// A user's type whose name differs from a detection's only in case or accents is no detection
// type: MariaDB's LIKE ignores both in the column's collation, Firebird's does not.
TEST_P(ResultDBManagerTest, aTypeDifferingOnlyInCaseOrAccentsIsNotTheDetectionsType)
{
    const struct
    {
        const char *stored;
        QString detection;
        const char *row;
    } cases[] = {
        {"seizure-tonic", QStringLiteral("Seizure-tonic"), "Seizure-tonic|150,0,0"},
        {"SEIZURE-RHYTHMIC +", QStringLiteral("Seizure-rhythmic +"), "Seizure-rhythmic +|255,170,0"},
        {"S\u00e9izure-tachycardia", QStringLiteral("Seizure-tachycardia"), "Seizure-tachycardia|100,100,100"},
    };
    // The detections' types are not there yet (the other layout lacks some), the user's are.
    db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName LIKE 'Seizure-%'"));
    for (const auto &c : cases)
        db.exec(QStringLiteral("INSERT INTO markerTypes (markerTypeName, color) VALUES (%1, '1,2,3')")
                    .arg(CindorDatabase::literal(QString::fromUtf8(c.stored))));
    auto manager = start();
    std::vector<int> keys;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        keys.push_back(manager->getPrimKeyForMarkerTypeString(c.detection));
        EXPECT_GT(keys.back(), 0);
        EXPECT_EQ(manager->getPrimKeyForMarkerTypeString(c.detection), keys.back());
    }
    EXPECT_EQ(errors->count(), 0) << errorTexts().toStdString();
    manager->slot_exit();
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(db.rows(QStringLiteral("SELECT markerTypeName, color FROM markerTypes WHERE markertypeid = ") +
                          QString::number(keys[i])),
                  QStringList{QString::fromLatin1(cases[i].row)})
            << cases[i].stored;
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultDBManagerTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

// Faults before any row is touched.
TEST(ResultDBManagerConnection, invalidBeginAndUnreachableDatabase)
{
    LogCapture log;
    {
        ResultDBManager manager;
        QSignalSpy initialized(&manager, &ResultDBManager::sig_databaseAndSessionInitialized);
        QSignalSpy errors(&manager, &ResultDBManager::sig_sendError);
        manager.slot_initDatabaseAndSession(plugin, session, DatabaseTestSupport::firebirdArgs(), ptime(), ptime(), 1);
        EXPECT_TRUE(manager.fatalError);
        EXPECT_EQ(initialized.count(), 0);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(),
                  QStringLiteral("ResultDBManager::setSessionInfo - overgiven begintime or processed enttime is invalid."));
        EXPECT_FALSE(manager.dbConn.isOpen);
    }
    {
        ResultDBManager manager;
        QSignalSpy initialized(&manager, &ResultDBManager::sig_databaseAndSessionInitialized);
        QSignalSpy errors(&manager, &ResultDBManager::sig_sendError);
        const DBConnectionArgs missing(QStringLiteral("/nonexistent/folder/"), QStringLiteral("x.FDB"), QString(),
                                       QString(), QString(), false);
        manager.slot_initDatabaseAndSession(plugin, session, missing, time_from_string("2026-03-01 12:00:00"), ptime(), 1);
        EXPECT_TRUE(manager.fatalError);
        EXPECT_EQ(initialized.count(), 0);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(),
                  QStringLiteral("ResultDBManager::connectToDB - DatabasePreparation::prepareAndVerifyDatabase returned "
                                 "with return code 'Database not reachable'"));
        EXPECT_TRUE(LogCapture::contains(QtCriticalMsg, QStringLiteral("ResultDBManager::setSessionInfo - connectToDB failed.")));
    }
}

TEST(ResultDBManagerConnection, folderWithoutDatabaseNameOpensTheDefaultFile)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error, QStringLiteral("ORVDatabase.FDB"))) << error.toStdString();
    DBConnectionArgs args = db.args();
    args.databaseName.clear();
    ResultDBManager manager;
    QSignalSpy initialized(&manager, &ResultDBManager::sig_databaseAndSessionInitialized);
    manager.slot_initDatabaseAndSession(plugin, session, args, time_from_string("2026-03-01 12:00:00"), ptime(), 1);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(manager.connectionArgs.databaseName, QStringLiteral("ORVDatabase.FDB"));
    manager.slot_exit();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionIDString FROM SessionsWorkedUp")), QStringList{session});
}

TEST(ResultDBManagerTimes, databaseTimeTexts)
{
    const struct
    {
        const char *time;
        const char *text;
    } cases[] = {{"2026-03-01 12:00:00", "2026-03-01 12:00:00"},
                 {"2026-03-01 12:00:00.000999", "2026-03-01 12:00:00.000"},
                 {"2026-03-01 12:00:01.999999", "2026-03-01 12:00:01.999"},
                 {"2026-03-01 12:00:01.5", "2026-03-01 12:00:01.500"}};
    for (const auto &c : cases) {
        EXPECT_EQ(ResultDBManager::databaseTimeText(time_from_string(c.time)), QString::fromLatin1(c.text)) << c.time;
        EXPECT_EQ(ResultDBManager::timeFromDatabaseText(QString::fromLatin1(c.text)),
                  time_from_string(c.text)) << c.text;
    }
    EXPECT_TRUE(ResultDBManager::timeFromDatabaseText(QStringLiteral("12:00")).is_not_a_date_time());
    EXPECT_TRUE(ResultDBManager::timeFromDatabaseText(QString()).is_not_a_date_time());
}

}  // namespace
