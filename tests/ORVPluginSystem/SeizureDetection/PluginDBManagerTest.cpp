// The seizure review plug-in's run-row manager on each engine, against run rows the trend
// plug-in wrote, every effect read back through isql-fb or mariadb.
#include "CommittedMeanwhile.h"
#include "IstrelDatabase.h"
#include "LogCapture.h"
#include "PluginDBManager.h"
#include "RefusedCommit.h"
#include "SeizureDatabase.h"
#include "StillAliveStamp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <cstdlib>

namespace IstrelTest {
namespace {

using Manager = PluginDBManager;

class RunRowLookup : public IstrelDatabaseTest
{
protected:
    std::unique_ptr<Manager> connected()
    {
        auto manager = std::make_unique<Manager>();
        EXPECT_TRUE(manager->connectToDB(db.args(), 7)) << manager->errorText.toStdString();
        return manager;
    }
    Manager::RunRow lookOnce(Manager &manager, const QString &session, bool *ok = nullptr)
    {
        Manager::RunRow r;
        const bool result = manager.initSession(session, QStringLiteral("Cindor"), r.processedBegin, r.processedEnd,
                                                r.processedBeginText, r.processedEndText, r.notFound, r.isCalculating,
                                                r.sessionWorkUpID);
        if (ok)
            *ok = result;
        return r;
    }
};

// The row appears while the lookup waits between its second and third try: the third finds
// it, after two logged pauses, without a nested event loop (the test's own loop drives it).
TEST_P(RunRowLookup, ARowThatAppearsBeforeTheThirdTryIsFoundByIt)
{
    auto manager = connected();
    LogCapture log;
    QSignalSpy finished(manager.get(), &Manager::sig_sessionLookupFinished);
    const QString pause = QStringLiteral("PluginDBManager::initSession - a sessionID is not found for the current "
                                         "patient. Wait 1 second and try again.");
    int id = -1;
    // The row goes in as soon as the second pause is logged: the second try has missed it then,
    // however long the tries took, and the third comes after it. The watch ends with this test,
    // so it cannot fire into a later one when this one ends early.
    QTimer rowAfterSecondPause;
    rowAfterSecondPause.setInterval(5);
    QObject::connect(&rowAfterSecondPause, &QTimer::timeout, manager.get(), [&] {
        if (LogCapture::count(QtInfoMsg, pause) < 2)
            return;
        rowAfterSecondPause.stop();
        id = cindorRun(QStringLiteral("31"), {});
    });
    rowAfterSecondPause.start();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(manager->startSessionLookup(QStringLiteral("31"), QStringLiteral("Cindor")));
    EXPECT_FALSE(manager->startSessionLookup(QStringLiteral("31"), QStringLiteral("Cindor")));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(manager->runRow.notFound);
    EXPECT_EQ(manager->runRow.sessionWorkUpID, id);
    EXPECT_EQ(manager->runRow.processedBeginText, QStringLiteral("2026-03-01 10:00:00"));
    EXPECT_EQ(LogCapture::count(QtInfoMsg, pause), 2);
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 3500);
}

TEST_P(RunRowLookup, NoRowAfterTheLastTryIsNotFound)
{
    auto manager = connected();
    QSignalSpy finished(manager.get(), &Manager::sig_sessionLookupFinished);
    ASSERT_TRUE(manager->startSessionLookup(QStringLiteral("31"), QStringLiteral("Cindor"), 3, 50));
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(manager->runRow.notFound);
    EXPECT_EQ(manager->runRow.sessionWorkUpID, -1);
}

// A run that claims a calculation is released when its stamp is more than 90 s old, and is
// still reported as calculating for this start.
TEST_P(RunRowLookup, StaleClaimsAsATable)
{
    struct Case
    {
        const char *name;
        const char *calculating;
        int stampAge;  // -1: empty stamp
        bool reset;
    };
    const Case cases[] = {
        {"91 s old is released", "1", 91, true},
        {"90 s old stays", "1", 90, false},
        {"empty stamp stays", "1", -1, false},
        {"NULL claim with an old stamp stays", "NULL", 500, false},
        {"no claim", "0", 500, false},
    };
    const int id = cindorRun(QStringLiteral("31"), {});
    auto manager = connected();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString stamp;
        Manager::RunRow r;
        // The stamp goes in over the manager's own connection, and the case is taken again when
        // a second began between writing it and the check: the age is then one more than meant.
        for (int attempt = 0; attempt < 5; ++attempt) {
            db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = %1").arg(QLatin1String(c.calculating)));
            stamp = c.stampAge < 0 ? QString() : stampSecondsAgo(c.stampAge);
            const qint64 second = QDateTime::currentSecsSinceEpoch();
            QString error;
            ASSERT_TRUE(manager->executeUpdateQuery(QStringLiteral("SessionsWorkedUp"),
                                                    {QStringLiteral("stillAliveTimeStamp")},
                                                    {stamp.isNull() ? QStringLiteral("") : stamp}, QString(), error))
                << error.toStdString();
            r = lookOnce(*manager, QStringLiteral("31"));
            if (QDateTime::currentSecsSinceEpoch() == second)
                break;
        }
        EXPECT_EQ(r.sessionWorkUpID, id);
        EXPECT_EQ(r.isCalculating, QByteArray(c.calculating) == "1");
        const QString expected = c.reset ? QStringLiteral("0|")
                                         : (QByteArray(c.calculating) == "NULL" ? QString() : QLatin1String(c.calculating)) +
                                               QLatin1Char('|') + stamp;
        EXPECT_EQ(row(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")), expected);
    }
}

// A trend plug-in that renews its claim after the review read the stale stamp keeps it: the
// release takes back only the claim that was read. The renewal comes between the read and the
// release, with the link to sessions that the review writes in between (a trigger renews the
// stamp on that write).
TEST_P(RunRowLookup, AClaimRenewedAfterTheReadIsNotReleased)
{
    const int id = cindorRun(QStringLiteral("31"), {});
    const QString stale = stampSecondsAgo(200);
    const QString renewed = stampSecondsAgo(0);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '%1'").arg(stale));
    const QString renew = QStringLiteral("NEW.isCalculating = 1 AND NEW.stillAliveTimeStamp = '%1'").arg(stale);
    ASSERT_TRUE(db.exec(GetParam() == Engine::Firebird
                            ? QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER renew_claim FOR SessionsWorkedUp BEFORE UPDATE "
                                             "AS BEGIN IF (%1) THEN NEW.stillAliveTimeStamp = '%2'; END^\nSET TERM ; ^")
                                  .arg(renew, renewed)
                            : QStringLiteral("CREATE TRIGGER renew_claim BEFORE UPDATE ON SessionsWorkedUp FOR EACH ROW "
                                             "SET NEW.stillAliveTimeStamp = IF(%1, '%2', NEW.stillAliveTimeStamp)")
                                  .arg(renew, renewed)));
    auto manager = connected();
    bool ok = false;
    const Manager::RunRow r = lookOnce(*manager, QStringLiteral("31"), &ok);
    ASSERT_TRUE(ok) << manager->errorText.toStdString();
    EXPECT_EQ(r.sessionWorkUpID, id);
    EXPECT_TRUE(r.isCalculating);
    EXPECT_FALSE(manager->dbError);
    EXPECT_EQ(row(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")),
              QStringLiteral("1|") + renewed);
}

// Session identifiers with LIKE wildcards find only their own run; the link to sessions is
// written into that row alone: the recording's number when sessions holds it, else -1.
TEST_P(RunRowLookup, SessionIdentifiersMatchOnlyThemselves)
{
    db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (12, 3)"));
    const int percent = cindorRun(QStringLiteral("1%"), {});
    const int underscore = cindorRun(QStringLiteral("1_"), {});
    const int twelve = cindorRun(QStringLiteral("12"), {});
    const int missing = cindorRun(QStringLiteral("77"), {});
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET sessionID = 5"));
    auto manager = connected();
    const struct
    {
        const char *session;
        int id;
        QString sessionID;
    } cases[] = {{"1%", percent, "-1"}, {"1_", underscore, "-1"}, {"12", twelve, "12"}, {"77", missing, "-1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(lookOnce(*manager, QLatin1String(c.session)).sessionWorkUpID, c.id);
        EXPECT_EQ(row(QStringLiteral("SELECT sessionID FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(c.id)),
                  c.sessionID);
    }
    EXPECT_TRUE(lookOnce(*manager, QStringLiteral("1")).notFound);
    // Each lookup wrote its own row only.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT sessionID FROM SessionsWorkedUp ORDER BY sessionWorkUpID")),
              (QStringList{"-1", "-1", "12", "-1"}));
}

// A station whose clock disagrees with the database server's stamps the run on the server's
// clock, the one that the stamp's readers compare it with.
TEST_P(RunRowLookup, TheStillAliveStampIsOnTheServersClock)
{
    if (GetParam() != Engine::MySql)
        GTEST_SKIP() << "the embedded engine's server is this station";
    const int id = cindorRun(QStringLiteral("31"), {});
    auto manager = connected();
    // The server's clock as the manager's connection sees it (MariaDB's session timestamp).
    QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("7"), false);
    for (const int serverAhead : {600, -600}) {
        SCOPED_TRACE(serverAhead);
        const qint64 station = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(QSqlQuery(connection).exec(QStringLiteral("SET timestamp = %1").arg(station + serverAhead)));
        ASSERT_TRUE(manager->updateStillAliveState(boost::posix_time::second_clock::local_time(), id));
        const QDateTime alive = StillAliveStamp::instantOf(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")));
        ASSERT_TRUE(alive.isValid());
        EXPECT_LE(std::abs(alive.toSecsSinceEpoch() - (station + serverAhead)), 2);
    }
    QSqlQuery(connection).exec(QStringLiteral("SET timestamp = DEFAULT"));
}


// The trend plug-in may start on the recording after the review found it idle. The review's
// still-alive stamp then leaves the claim alone: the trend plug-in renews its claim only while
// the stamp is the one it wrote, so a stamp of the review would make it take the recording for
// another instance's and stop claiming it.
TEST_P(RunRowLookup, TheStillAliveStampLeavesAClaimOfTheTrendPluginAlone)
{
    using boost::posix_time::second_clock;
    using boost::posix_time::seconds;
    ResultDBManager cindor;
    cindor.slot_initDatabaseAndSession(QStringLiteral("Cindor"), QStringLiteral("31"), db.args(),
                                       time_from_string("2026-03-01 10:00:00"), ptime(), 941);
    const int id = cindor.sessionWorkUpID;
    ASSERT_GE(id, 0);
    auto manager = connected();
    const QString stamp = QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp");
    ASSERT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:05"), id));
    EXPECT_EQ(row(stamp), QStringLiteral("2024-03-01 10:00:05"));

    const ptime claimed = second_clock::local_time();
    cindor.slot_updatePluginIsCalculatingState(true, claimed, 0, 941);
    ASSERT_EQ(row(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringLiteral("1"));
    const QString claimStamp = row(stamp);
    ASSERT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:01:05"), id));
    EXPECT_EQ(row(stamp), claimStamp);
    EXPECT_FALSE(manager->dbError);

    cindor.slot_updatePluginIsCalculatingState(true, claimed + seconds(60), 0, 941);
    EXPECT_FALSE(cindor.otherInstanceCalculating);
    EXPECT_EQ(row(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringLiteral("1"));
    EXPECT_NE(row(stamp), claimStamp);
    cindor.dbConn.closeDatabase();
}
// Stamps and ranges in the database's time texts; a foreign text reads as no time.
TEST_P(RunRowLookup, StampsAndRangesAsTimeTexts)
{
    const int id = cindorRun(QStringLiteral("31"), {});
    auto manager = connected();
    ASSERT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:05"), id));
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QStringLiteral("2024-03-01 10:00:05"));
    ASSERT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:05.25"), id));
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")),
              QStringLiteral("2024-03-01 10:00:05.250"));
    ASSERT_TRUE(manager->updateStillAliveState(ptime(), id));
    EXPECT_EQ(row(QStringLiteral("SELECT COALESCE(stillAliveTimeStamp, 'null') FROM SessionsWorkedUp")), QString());

    const struct
    {
        const char *begin, *end;
        ptime expectedBegin, expectedEnd;
    } cases[] = {
        {"2024-03-01 10:00:00.000", "", time_from_string("2024-03-01 10:00:00"), ptime()},
        {"2024-03-01 10:00:00", "2024-03-01 11:30:07.5", time_from_string("2024-03-01 10:00:00"),
         time_from_string("2024-03-01 11:30:07")},
        {"01.03.2024 10:00", "yesterday", ptime(), ptime()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.begin);
        db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedBegin = %1, processedEnd = %2")
                    .arg(CindorDatabase::literal(QLatin1String(c.begin)), CindorDatabase::literal(QLatin1String(c.end))));
        ptime begin = time_from_string("2000-01-01 00:00:00"), end = begin;
        ASSERT_TRUE(manager->getCurrentProcessedRange(id, begin, end));
        EXPECT_EQ(begin, c.expectedBegin);
        EXPECT_EQ(end, c.expectedEnd);
    }
}

// One failed statement puts the manager into the loss state: every later operation succeeds
// without touching the database until the loss is cleared.
TEST_P(RunRowLookup, AFailedStatementIsReportedOnce)
{
    const int id = cindorRun(QStringLiteral("31"), {});
    auto manager = connected();
    db.exec(QStringLiteral("ALTER TABLE SessionsWorkedUp ADD CONSTRAINT refuse_stamp "
                           "CHECK (stillAliveTimeStamp <> '2024-03-01 10:00:05')"));
    EXPECT_FALSE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:05"), id));
    EXPECT_TRUE(manager->errorText.startsWith(QStringLiteral("SeizureDetection - Query failed. - Error: ")))
        << manager->errorText.toStdString();
    EXPECT_TRUE(manager->dbError);
    EXPECT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:09"), id));
    EXPECT_TRUE(lookOnce(*manager, QStringLiteral("31")).notFound);
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QString());
    ASSERT_TRUE(manager->setDatabaseLost(true));
    EXPECT_EQ(manager->errorText, QStringLiteral("Query failed"));
    ASSERT_TRUE(manager->setDatabaseLost(false));
    EXPECT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:09"), id));
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QStringLiteral("2024-03-01 10:00:09"));
    EXPECT_EQ(lookOnce(*manager, QStringLiteral("31")).sessionWorkUpID, id);
}

// An update whose commit the embedded engine refuses is a failure, as a failed statement is:
// reported, and the stamp not stored. The refused transaction does not outlive the failure:
// once the loss is over, the next stamp of the same row is stored (it would wait on the refused
// transaction's lock until the engine called it a deadlock, an update conflict).
TEST_P(RunRowLookup, AnUpdateWhoseCommitIsRefusedIsAFailure)
{
    if (GetParam() != Engine::Firebird)
        GTEST_SKIP() << "the embedded engine is the one made to refuse a commit";
    const int id = cindorRun(QStringLiteral("31"), {});
    ASSERT_TRUE(db.exec(DatabaseTestSupport::isqlScript(DatabaseTestSupport::refusingCommits(
        QStringLiteral("SessionsWorkedUp"), QStringLiteral("NEW.stillAliveTimeStamp = '2024-03-01 10:00:05'")))));
    auto manager = connected();
    EXPECT_FALSE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:05"), id));
    EXPECT_TRUE(manager->errorText.startsWith(QStringLiteral("SeizureDetection - Query failed. - Error: ")) &&
                manager->errorText.contains(QStringLiteral("write refused")))
        << manager->errorText.toStdString();
    EXPECT_TRUE(manager->dbError);
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QString());
    ASSERT_TRUE(manager->setDatabaseLost(false));
    EXPECT_TRUE(manager->updateStillAliveState(time_from_string("2024-03-01 10:00:09"), id)) << manager->errorText.toStdString();
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QStringLiteral("2024-03-01 10:00:09"));
}

// Another program's transaction changes the run row and commits while the still-alive stamp waits
// for its lock: the stamp is stored after the other change, and the database does not count as
// lost for a conflict the engine reports then (the embedded engine's "update conflicts with
// concurrent update").
TEST_P(RunRowLookup, AStampThatWaitedForAnotherProgramsCommitIsStored)
{
    const int id = cindorRun(QStringLiteral("31"), {});
    auto manager = connected();
    DatabaseTestSupport::CommittedMeanwhile other(
        db.args(), QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
        {QStringLiteral("2024-03-01 10:00:07"), id}, QStringLiteral("SET stillAliveTimeStamp"));
    ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
    const bool stored = manager->updateStillAliveState(time_from_string("2024-03-01 10:00:09"), id);
    other.finish();
    EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
    EXPECT_TRUE(stored) << manager->errorText.toStdString();
    EXPECT_FALSE(manager->dbError);
    EXPECT_EQ(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")), QStringLiteral("2024-03-01 10:00:09"));
    EXPECT_EQ(row(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp")), QStringLiteral("2024-03-01 10:00:07"));
}

// The database is only opened: a missing one is "database not found" and is not made.
TEST_P(RunRowLookup, AMissingDatabaseIsNotCreated)
{
    DBConnectionArgs args = db.args();
    if (GetParam() == Engine::Firebird)
        args.databaseName = QStringLiteral("missing.FDB");
    else
        args.databaseName = args.databaseName + QStringLiteral("_missing");
    Manager manager;
    EXPECT_FALSE(manager.connectToDB(args, 7));
    EXPECT_EQ(manager.errorText, QStringLiteral("database not found"));
    if (GetParam() == Engine::Firebird) {
        EXPECT_FALSE(QFileInfo::exists(args.hostOrFolder + QStringLiteral("/missing.FDB")));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RunRowLookup, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

}  // namespace
}  // namespace IstrelTest
