// Resetting the calculation flags of plug-in runs that stopped signalling: the staleness rule on
// its own, and passes over real run rows on embedded Firebird and MariaDB, read back with isql-fb
// and mariadb. The station's time zone is set far from UTC and across a daylight-saving change
// while the pass runs: staleness is decided on one UTC clock, so neither may reset a running
// analysis.
#include "CalculationFlagResetter.h"
#include "PatientTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <ctime>
#include <memory>

using namespace PatientTestSupport;

namespace {

// The process's local time zone for one scope.
class LocalZone
{
public:
    explicit LocalZone(const char *zone) : previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        tzset();
    }

private:
    QByteArray previous;
};

TEST(CalculationFlagResetter, StalenessOnOneUtcClock)
{
    // The night Europe/Berlin turns its clocks back: 01:00 UTC on 2026-10-25.
    const QDateTime now(QDate(2026, 10, 25), QTime(1, 0, 30, 700), Qt::UTC);
    struct Case
    {
        QString stamp;
        bool stale;
    };
    const Case cases[] = {
        {"2026-10-25 00:59:00.000", false},  // exactly 90 s before the whole second
        {"2026-10-25 00:58:59.999", true},
        {"2026-10-25 00:58:59", true},       // 91 s
        {"2026-10-25 01:00:29.123", false},
        {"2026-10-25 01:05:00.000", false},  // in the future: another station's clock runs ahead
        {"2026-10-25 02:00:29.000", false},  // the same instant written as Berlin summer time would be stale
        {"2026-10-24 23:59:59.000", true},
        {"", true},
        {"yesterday", true},
        {"2026-13-01 00:00:00", true},
        {"2026-10-25", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalculationFlagResetter::isStale(c.stamp, now), c.stale) << c.stamp.toStdString();
    // A "now" given in another time zone is the same instant.
    EXPECT_FALSE(CalculationFlagResetter::isStale(QStringLiteral("2026-10-25 00:59:00.000"), now.toOffsetFromUtc(3600)));
}

class CalculationFlagResetterEngines : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (!db.setUp(GetParam()))
            GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
    }
    EngineDatabase db;
};

TEST_P(CalculationFlagResetterEngines, StaleRowsAreResetRunningOnesKept)
{
    auto resetter = std::make_unique<CalculationFlagResetter>();
    ASSERT_TRUE(resetter->initCalculationFlagResetter(db.args));
    DatabaseConn writer;
    ASSERT_TRUE(writer.openDatabase(db.args, QStringLiteral("StampWriter")));
    QDateTime now;
    QString error;
    ASSERT_TRUE(CalculationFlagResetter::databaseNowUtc(writer, now, error)) << error.toStdString();
    // The deciding clock is UTC, the server's on MariaDB: it agrees with this station's UTC clock
    // here, both run on this machine.
    EXPECT_LT(std::abs(now.msecsTo(QDateTime::currentDateTimeUtc())), 5000);
    auto stamp = [&](int secondsAgo) {
        return now.addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    QString fresh;
    ASSERT_TRUE(CalculationFlagResetter::stillAliveStamp(writer, fresh, error));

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
        {4, 1, stamp(30), false},          // alive: local time far from UTC must not make it old
        {5, 1, QStringLiteral("garbage"), true},
        {6, 0, stamp(6000), false},        // not calculating: never touched
        {7, 1, stamp(-3600), false},       // ahead: never "older"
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
    {
        // A station east of UTC, then one in the hour Europe turns its clocks back.
        LocalZone zone("Pacific/Kiritimati");
        resetter->slot_resetCalculationFlags();
    }
    {
        LocalZone zone("Europe/Berlin");
        resetter->slot_resetCalculationFlags();
    }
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
