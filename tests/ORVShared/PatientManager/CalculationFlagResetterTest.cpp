// Resetting the calculation flags of plug-in runs that stopped signalling: the staleness rule on
// its own, and passes over real run rows on embedded Firebird and MariaDB, read back with isql-fb
// and mariadb. Stamps are the station's wall-clock time, as the plug-in programs write them; the
// station runs in Europe/Berlin, and the rule is checked across both changes of summer time.
#include "CalculationFlagResetter.h"
#include "../DatabaseConnector/CommittedMeanwhile.h"
#include "LocalZone.h"
#include "PatientTestSupport.h"
#include "../DatabaseConnector/RefusedCommit.h"
#include "StillAliveStamp.h"
#include "UnreadableRow.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

using namespace PatientTestSupport;

namespace {

TEST(CalculationFlagResetter, StalenessOfWallClockStampsAcrossSummerTime)
{
    LocalZone zone("Europe/Berlin");
    struct Case
    {
        QString stamp;
        bool stale;
    };
    const struct
    {
        const char *when;
        QDateTime now;
        QList<Case> cases;
    } moments[] = {
        {"winter", QDateTime(QDate(2026, 12, 17), QTime(12, 0, 30, 700), Qt::UTC),  // 13:00:30 CET
         {
             {"2026-12-17 12:59:00.000", false},  // exactly 90 s before the whole second
             {"2026-12-17 12:58:59.999", true},
             {"2026-12-17 12:58:59", true},       // 91 s
             {"2026-12-17 12:58:59.5", true},     // half a second after 12:58:59
             {"2026-12-17 13:00:29.123", false},
             {"2026-12-17 13:05:00.000", false},  // in the future: never older
             {"2026-12-17 11:59:30.000", true},   // the same wall time read as UTC would be alive
         }},
        // 02:00 CET becomes 03:00 CEST at 01:00 UTC; now is 03:00:30 CEST.
        {"change to summer time", QDateTime(QDate(2026, 3, 29), QTime(1, 0, 30, 700), Qt::UTC),
         {
             {"2026-03-29 01:59:00.000", false},  // 90 s ago, though an hour earlier on the wall
             {"2026-03-29 01:58:59.999", true},
             {"2026-03-29 03:00:00.000", false},
             {"2026-03-29 02:30:00.000", false},  // skipped by the change: read as the later
             {"2026-03-28 23:00:00.000", true},
         }},
        // 03:00 CEST becomes 02:00 CET at 01:00 UTC; now is 02:00:30 CET, the second time round.
        {"change to winter time", QDateTime(QDate(2026, 10, 25), QTime(1, 0, 30, 700), Qt::UTC),
         {
             {"2026-10-25 02:59:00.000", false},  // 90 s ago, an hour later on the wall
             {"2026-10-25 02:00:10.000", false},  // 20 s ago, the repeated hour's second pass
             {"2026-10-25 02:58:59.000", false},  // repeated hour: the later reading keeps it alive
             {"2026-10-25 01:58:59.000", true},   // before the repeated hour: an hour old
             {"2026-10-24 23:59:59.000", true},
         }},
    };
    for (const auto &moment : moments) {
        for (const Case &c : moment.cases)
            EXPECT_EQ(CalculationFlagResetter::isStale(c.stamp, moment.now), c.stale)
                << moment.when << ": " << c.stamp.toStdString();
        // What a writer stamps now is alive now and stale 91 s later, on every side of a change.
        const QString fresh = StillAliveStamp::textOf(moment.now);
        EXPECT_FALSE(CalculationFlagResetter::isStale(fresh, moment.now)) << moment.when;
        EXPECT_FALSE(CalculationFlagResetter::isStale(fresh, moment.now.addSecs(90))) << moment.when;
        EXPECT_TRUE(CalculationFlagResetter::isStale(fresh, moment.now.addSecs(91))) << moment.when;
        // A "now" given in another time zone is the same instant.
        EXPECT_FALSE(CalculationFlagResetter::isStale(fresh, moment.now.toOffsetFromUtc(-5 * 3600))) << moment.when;
    }
    for (const char *unreadable : {"", "yesterday", "2026-13-01 00:00:00", "2026-10-25", "2026-10-25T01:00:00"})
        EXPECT_TRUE(CalculationFlagResetter::isStale(QString::fromLatin1(unreadable), moments[0].now)) << unreadable;
}

class CalculationFlagResetterEngines : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // The resetter opens a database of the current layout, as the patient manager leaves it.
        if (!layoutDatabase(db, GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
    }
    EngineDatabase db;
};

TEST_P(CalculationFlagResetterEngines, StaleRowsAreResetRunningOnesKept)
{
    LocalZone zone("Europe/Berlin");
    auto resetter = std::make_unique<CalculationFlagResetter>();
    ASSERT_TRUE(resetter->initCalculationFlagResetter(db.args));
    DatabaseConn writer;
    ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
    QDateTime now;
    QString error;
    ASSERT_TRUE(StillAliveStamp::now(writer, now, error)) << error.toStdString();
    // The deciding clock is the server's on MariaDB: it agrees with this station's clock here,
    // both run on this machine.
    EXPECT_LT(std::abs(now.msecsTo(QDateTime::currentDateTimeUtc())), 5000);
    auto stamp = [&](int secondsAgo) { return StillAliveStamp::textOf(now.addSecs(-secondsAgo)); };
    QString fresh;
    ASSERT_TRUE(StillAliveStamp::current(writer, fresh, error));
    // The station's wall clock, an hour or two ahead of UTC in Berlin, read back as the same instant.
    EXPECT_LT(std::abs(StillAliveStamp::instantOf(fresh).msecsTo(QDateTime::currentDateTimeUtc())), 5000)
        << fresh.toStdString();

    struct Row
    {
        int id;
        int calculating;
        QString stamp;
        bool reset;
    };
    const QList<Row> rows{
        {1, 1, QString(), true},           // flag without a stamp
        {2, 1, stamp(600), true},          // ten minutes without a sign of life
        {3, 1, fresh, false},              // alive
        {4, 1, stamp(30), false},          // alive
        {5, 1, stamp(95), true},           // read as UTC it would lie an hour ahead, alive
        {6, 1, QStringLiteral("garbage"), true},
        {7, 0, stamp(6000), false},        // not calculating: never touched
        {8, 1, stamp(-3600), false},       // ahead: never "older"
    };
    for (const Row &r : rows) {
        int id = -1;
        ASSERT_TRUE(writer.executeInsertQuery(
            QStringLiteral("SessionsWorkedUp"), false, QString(),
            {QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionID"), QStringLiteral("sessionIDString"),
             QStringLiteral("pluginName"), QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
            {r.id, r.id, QString::number(r.id), QStringLiteral("spikes"), r.calculating, r.stamp}, id, error))
            << error.toStdString();
    }
    writer.closeDatabase();

    QSignalSpy failed(resetter.get(), &CalculationFlagResetter::sig_sendError);
    resetter->slot_resetCalculationFlags();
    EXPECT_EQ(failed.count(), 0);
    resetter.reset();  // isql-fb reads the file once the embedded engine has let go of it

    QStringList expected;
    for (const Row &r : rows)
        expected << QStringLiteral("%1|%2|%3")
                        .arg(r.id)
                        .arg(r.reset ? 0 : r.calculating)
                        .arg(r.reset ? QString() : r.stamp);
    EXPECT_EQ(db.rows(QStringLiteral("SessionsWorkedUp"),
                      {QStringLiteral("sessionWorkUpID"), QStringLiteral("isCalculating"),
                       QStringLiteral("stillAliveTimeStamp")},
                      &error),
              expected)
        << error.toStdString();
}

// A reset whose commit the engine refuses is reported, and the run keeps its flag (the embedded
// engine is made to refuse it). The refused transaction does not outlive the failure: another
// connection changes the row at once (it would wait for ever on the refused transaction's lock),
// and a later pass resets it.
TEST_P(CalculationFlagResetterEngines, AResetWhoseCommitIsRefusedIsReported)
{
    if (GetParam() != Kind::Firebird)
        GTEST_SKIP() << "the embedded engine is the one made to refuse a commit";
    DatabaseConn writer;
    ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
    int id = -1;
    QString error;
    ASSERT_TRUE(writer.executeInsertQuery(
        QStringLiteral("SessionsWorkedUp"), false, QString(),
        {QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionID"), QStringLiteral("sessionIDString"),
         QStringLiteral("pluginName"), QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
        {1, 1, QStringLiteral("1"), QStringLiteral("spikes"), 1, QStringLiteral("2020-01-01 00:00:00.000")}, id, error))
        << error.toStdString();
    for (const QString &statement : DatabaseTestSupport::refusingCommits(
             QStringLiteral("SessionsWorkedUp"), QStringLiteral("NEW.isCalculating = 0 AND NEW.pluginName = 'spikes'"))) {
        QSqlQuery query(writer.database);
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }

    auto resetter = std::make_unique<CalculationFlagResetter>();
    ASSERT_TRUE(resetter->initCalculationFlagResetter(db.args));
    QSignalSpy failed(resetter.get(), &CalculationFlagResetter::sig_sendError);
    resetter->slot_resetCalculationFlags();
    EXPECT_EQ(failed.count(), 1);
    ASSERT_TRUE(writer.executeUpdateQuery(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("pluginName")},
                                          {QStringLiteral("trends")}, QStringLiteral("WHERE sessionWorkUpID = ?"),
                                          error, {1}))
        << error.toStdString();
    writer.closeDatabase();
    resetter->slot_resetCalculationFlags();
    EXPECT_EQ(failed.count(), 1);
    resetter.reset();
    EXPECT_EQ(db.rows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")}),
              QStringList{"0|"});
}

// Another program changes a stale run's row (its last result) and commits while the reset waits
// for the row's lock: the run is reset all the same, and no error is reported for the conflict the
// embedded engine reports then; a run whose stamp the other program renewed keeps its flag.
TEST_P(CalculationFlagResetterEngines, AResetThatWaitedForAnotherProgramsCommitGoesOn)
{
    DatabaseConn writer;
    ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
    QString error;
    QString fresh;
    ASSERT_TRUE(StillAliveStamp::current(writer, fresh, error)) << error.toStdString();
    const QString old = QStringLiteral("2020-01-01 00:00:00.000");
    const struct
    {
        const char *change;
        QString value;
        QString expected;
    } cases[] = {
        {"lastResultTimeStamp", QStringLiteral("2020-01-01 00:00:05"), QStringLiteral("0|")},
        {"stillAliveTimeStamp", fresh, QStringLiteral("1|") + fresh},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        QSqlQuery clear(writer.database);
        ASSERT_TRUE(clear.exec(QStringLiteral("DELETE FROM SessionsWorkedUp"))) << clear.lastError().text().toStdString();
        int id = -1;
        ASSERT_TRUE(writer.executeInsertQuery(
            QStringLiteral("SessionsWorkedUp"), false, QString(),
            {QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionID"), QStringLiteral("sessionIDString"),
             QStringLiteral("pluginName"), QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
            {1, 1, QStringLiteral("1"), QStringLiteral("spikes"), 1, old}, id, error))
            << error.toStdString();

        auto resetter = std::make_unique<CalculationFlagResetter>();
        ASSERT_TRUE(resetter->initCalculationFlagResetter(db.args));
        QSignalSpy failed(resetter.get(), &CalculationFlagResetter::sig_sendError);
        {
            DatabaseTestSupport::CommittedMeanwhile other(
                db.args, QStringLiteral("UPDATE SessionsWorkedUp SET %1 = ? WHERE sessionWorkUpID = 1").arg(QLatin1String(c.change)),
                {c.value}, QStringLiteral("SET isCalculating"));
            ASSERT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::Holding);
            resetter->slot_resetCalculationFlags();
            other.finish();
            EXPECT_EQ(other.state(), DatabaseTestSupport::CommittedMeanwhile::WriterSeenWaiting);
        }
        EXPECT_EQ(failed.count(), 0);
        QSqlQuery read(writer.database);
        ASSERT_TRUE(read.exec(QStringLiteral("SELECT isCalculating, stillAliveTimeStamp FROM SessionsWorkedUp")) && read.next())
            << read.lastError().text().toStdString();
        EXPECT_EQ((read.value(0).toString() + QLatin1Char('|') + read.value(1).toString()).toStdString(),
                  c.expected.toStdString());
    }
}

// A pass whose read of the calculating runs ends on a row that cannot be read is reported: on
// Firebird no row, or only the rows before it, were read, and the stale runs after it would keep
// their flags without a word.
TEST_P(CalculationFlagResetterEngines, APassWhoseReadFailsIsReported)
{
    DatabaseConn writer;
    ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
    QString error;
    for (int id : {1, 2}) {
        int newId = -1;
        ASSERT_TRUE(writer.executeInsertQuery(
            QStringLiteral("SessionsWorkedUp"), false, QString(),
            {QStringLiteral("sessionWorkUpID"), QStringLiteral("sessionID"), QStringLiteral("pluginName"),
             QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
            {id, id, QStringLiteral("spikes"), 1, QStringLiteral("2020-01-01 00:00:00.000")}, newId, error))
            << error.toStdString();
    }
    for (const QString &statement : QuorvexTest::unreadableRowStatements(
             QStringLiteral("SessionsWorkedUp"),
             {QStringLiteral("sessionWorkUpID INTEGER"), QStringLiteral("isCalculating INTEGER"),
              QStringLiteral("stillAliveTimeStamp VARCHAR(30)")},
             QStringLiteral("sessionWorkUpID"), QStringLiteral("isCalculating"), QStringLiteral("1"))) {
        QSqlQuery query(writer.database);
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }
    writer.closeDatabase();

    auto resetter = std::make_unique<CalculationFlagResetter>();
    ASSERT_TRUE(resetter->initCalculationFlagResetter(db.args));
    QSignalSpy failed(resetter.get(), &CalculationFlagResetter::sig_sendError);
    resetter->slot_resetCalculationFlags();
    EXPECT_EQ(failed.count(), 1);
}

// The patient manager runs one pass while it starts, before any timer tick.
TEST_P(CalculationFlagResetterEngines, PatientManagerResetsAtStart)
{
    {
        DatabaseConn writer;
        ASSERT_TRUE(writer.createDatabase(db.args, QString()) == 0);
        ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
        int id = -1;
        QString error;
        ASSERT_TRUE(writer.executeInsertQuery(
            QStringLiteral("SessionsWorkedUp"), false, QString(),
            {QStringLiteral("sessionID"), QStringLiteral("sessionIDString"), QStringLiteral("pluginName"),
             QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
            {1, QStringLiteral("1"), QStringLiteral("spikes"), 1, QStringLiteral("2020-01-01 00:00:00.000")}, id, error))
            << error.toStdString();
        writer.closeDatabase();
    }
    {
        TestPatientManager manager;
        ASSERT_TRUE(manager.init(db.driver, db.args, false, QString()));
    }
    EXPECT_EQ(db.rows(QStringLiteral("SessionsWorkedUp"), {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")}),
              QStringList{"0|"});
}

INSTANTIATE_TEST_SUITE_P(Engines, CalculationFlagResetterEngines, ::testing::Values(Kind::Firebird, Kind::MySql),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param == Kind::Firebird ? "Firebird" : "MariaDB";
                         });

}  // namespace
