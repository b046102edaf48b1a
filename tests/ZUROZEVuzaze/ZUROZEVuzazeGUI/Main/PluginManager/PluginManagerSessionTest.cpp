// The manager's session information and spike progress: the manager opens its own connection
// to the session's database, reads the spike plug-in's stored ranges on its tick, relays the
// percentage, marks the entry closing at 100 % and forgets the ranges when the exit is
// acknowledged. Against embedded Firebird and the MariaDB server of the test services.
#include "PluginManagerHarness.h"
#include "SessionDatabaseTest.h"
#include "SessionInformation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>

using namespace DatabaseTestSupport;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace {

// The session's database on each engine (SessionDatabaseTest).
using ManagerSession = SessionDatabaseTest;

TEST_P(ManagerSession, SpikeProgressRelayedClosingAtTheEndASecondSessionOnlyReplacesValues)
{
    const auto start = time_from_string("2023-04-05 10:00:00");
    PluginManager manager(QStringLiteral("/nonexistent/libPellor.so"));
    QSignalSpy percent(&manager, &PluginManager::sig_pluginCalculatedPercent);
    QSignalSpy finish(&manager, &PluginManager::sig_finishControlDialogForTarget);
    QSignalSpy terminate(&manager, &PluginManager::sig_terminateApplicationDueCriticalError);

    manager.slot_sendSessionInfo(QStringLiteral("S-1"), args, {QStringLiteral("/data/a.eeg")}, {QStringLiteral("EEG")});
    SessionInformation *session = manager.findChild<SessionInformation *>();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->database.isOpen);
    ASSERT_TRUE(session->processingEndTimer);
    EXPECT_FALSE(session->processingEndTimer->isActive()) << "the timer runs only once the spike plug-in works";
    session->recordingStart = start;

    // A spike entry as a start leaves it, and a trend entry the tick must not look at.
    auto &targets = PluginManagerTestAccess::targets(manager);
    ViewerPluginEntry spike;
    spike.targetID = 9;
    spike.productName = QStringLiteral("Kalvo");
    spike.viewerFeedsData = false;
    spike.analysisBegin = start;
    spike.analysisEnd = start + seconds(200);
    targets[9] = std::move(spike);
    ViewerPluginEntry trend;
    trend.targetID = 11;
    trend.productName = QStringLiteral("Veltri");
    targets[11] = std::move(trend);

    const int run = insert(QStringLiteral("SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                           {QStringLiteral("sessionIDString"), QStringLiteral("pluginName")},
                           {QStringLiteral("S-1"), QStringLiteral("Gorvane")});
    const int range = insert(QStringLiteral("ProcessedRanges"), QStringLiteral("procRangeID"),
                             {QStringLiteral("sessionWorkUpID"), QStringLiteral("rangeEnd")}, {run, 50.0});
    manager.slot_getCurrentProcessingEnd();  // a new range is only recorded
    EXPECT_EQ(percent.count(), 0);

    auto setEnd = [&](double end) {
        QSqlQuery q(fixture.database);
        ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE ProcessedRanges SET rangeEnd = ? WHERE procRangeID = ?")));
        q.addBindValue(end);
        q.addBindValue(range);
        ASSERT_TRUE(q.exec());
    };
    setEnd(100.0);
    manager.slot_getCurrentProcessingEnd();
    ASSERT_EQ(percent.count(), 1);
    EXPECT_EQ(percent.at(0).at(0).toString(), QStringLiteral("50 %"));
    EXPECT_EQ(percent.at(0).at(1).toInt(), 9);
    EXPECT_FALSE(targets.at(9).closing);

    setEnd(230.0);
    manager.slot_getCurrentProcessingEnd();
    ASSERT_EQ(percent.count(), 2);
    EXPECT_EQ(percent.at(1).at(0).toString(), QStringLiteral("100 %"));
    ASSERT_EQ(finish.count(), 1);
    EXPECT_EQ(finish.at(0).at(0).toInt(), 9);
    EXPECT_EQ(finish.at(0).at(1).toString(), QStringLiteral("Kalvo"));
    EXPECT_TRUE(targets.at(9).closing) << "the entry must be closing before the main window hears of the end";
    EXPECT_FALSE(targets.at(11).closing);
    EXPECT_EQ(terminate.count(), 0);

    // A second session information only replaces the values: same connection, same timer.
    QTimer *timer = session->processingEndTimer.get();
    manager.slot_sendSessionInfo(QStringLiteral("S-2"), args, {}, {});
    EXPECT_EQ(session->processingEndTimer.get(), timer);
    EXPECT_EQ(session->sessionID, QStringLiteral("S-2"));
    EXPECT_TRUE(manager.connectToDatabase());
}

INSTANTIATE_TEST_SUITE_P(Engines, ManagerSession, ::testing::Values(SessionEngine::Firebird, SessionEngine::MySql),
                         SessionDatabaseTest::engineName);

TEST(ManagerSession, WithoutADatabaseTheViewerIsToldAndNoTimerExists)
{
    PluginManager manager(QStringLiteral("/nonexistent/libPellor.so"));
    QSignalSpy terminate(&manager, &PluginManager::sig_terminateApplicationDueCriticalError);
    DBConnectionArgs missing(QStringLiteral("/nonexistent/folder/"), QStringLiteral("none.FDB"), QString(), QString(),
                             QString(), false);
    DatabaseConn::setCreationProgramPath(QStringLiteral("/nonexistent/Dorirazedud"));
    manager.slot_sendSessionInfo(QStringLiteral("S-1"), missing, {}, {});
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    EXPECT_EQ(terminate.count(), 1);
    SessionInformation *session = manager.findChild<SessionInformation *>();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->processingEndTimer);
}

}  // namespace
