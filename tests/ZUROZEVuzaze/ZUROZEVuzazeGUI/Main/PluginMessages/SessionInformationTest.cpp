// Session information and the spike plug-in's progress against real engines: the processed
// ranges are written into embedded Firebird and the MariaDB server of the test services as the
// spike plug-in writes them, and the ticks are driven by hand.
#include "SessionInformation.h"

#include "SessionDatabaseTest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <memory>

using namespace DatabaseTestSupport;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace {

class ProgressEngines : public SessionDatabaseTest
{
public:
    void SetUp() override
    {
        SessionDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        info = std::make_unique<SessionInformation>();
        info->recordingStart = start;
        SessionInformation::SpikeTarget t;
        t.targetID = 7;
        t.productName = QStringLiteral("Kalvo");
        t.analysisBegin = start;
        t.analysisEnd = start + seconds(520);
        targets = {t};
        info->targetsProvider = [this] { return targets; };
    }
    void TearDown() override
    {
        info.reset();
        SessionDatabaseTest::TearDown();
    }

    void setEnd(int rangeID, double end)
    {
        exec(QStringLiteral("UPDATE ProcessedRanges SET rangeEnd = ? WHERE procRangeID = ?"), {end, rangeID});
    }

    void open(const QString &session)
    {
        info->slot_sendSessionInfo(session, args, {QStringLiteral("/data/a.eeg")}, {QStringLiteral("EEG")});
        ASSERT_TRUE(info->database.isOpen);
    }

    // The texts of the percentages emitted by one tick.
    QStringList tick(QSignalSpy &percent)
    {
        percent.clear();
        info->slot_getCurrentProcessingEnd();
        QStringList texts;
        for (const QList<QVariant> &args : percent) {
            EXPECT_EQ(args.at(1).toInt(), 7);
            texts << args.at(0).toString();
        }
        return texts;
    }

    const boost::posix_time::ptime start = time_from_string("2023-04-05 10:00:00");
    std::unique_ptr<SessionInformation> info;
    std::vector<SessionInformation::SpikeTarget> targets;
};

TEST_P(ProgressEngines, OnlyAGrowingKnownRangeReportsProgress)
{
    const int run = runRow(QStringLiteral("42"), QStringLiteral("Gorvane"));
    runRow(QStringLiteral("42"), QStringLiteral("Veltri"));
    open(QStringLiteral("42"));
    QSignalSpy percent(info.get(), &SessionInformation::sig_pluginCalculatedPercent);
    QSignalSpy finish(info.get(), &SessionInformation::sig_finishControlDialogForTarget);
    QSignalSpy terminate(info.get(), &SessionInformation::sig_terminateApplicationDueCriticalError);

    const int first = range(run, 100.0);
    const int second = range(run, 200.0);
    EXPECT_EQ(tick(percent), QStringList());  // two new ranges: recorded only
    EXPECT_EQ(tick(percent), QStringList());  // nothing changed
    setEnd(second, 260.9);
    EXPECT_EQ(tick(percent), QStringList{QStringLiteral("50 %")});  // 260 s of 520 s
    const std::map<int, int> expected{{first, 100}, {second, 260}};
    EXPECT_EQ(info->kalvoProcessedRanges, expected);

    const int third = range(run, 300.0);
    setEnd(first, 150.0);
    EXPECT_EQ(tick(percent), QStringList());  // a new range hides the change at this tick
    EXPECT_EQ(tick(percent), QStringList());
    EXPECT_EQ(finish.count(), 0);

    // The last changed range decides; a failed entry reports nothing.
    targets[0].failed = true;
    setEnd(third, 400.0);
    EXPECT_EQ(tick(percent), QStringList());
    targets[0].failed = false;
    setEnd(third, 600.0);
    EXPECT_EQ(tick(percent), QStringList{QStringLiteral("100 %")});
    ASSERT_EQ(finish.count(), 1);
    EXPECT_EQ(finish.at(0).at(0).toInt(), 7);
    EXPECT_EQ(finish.at(0).at(1).toString(), QStringLiteral("Kalvo"));
    EXPECT_EQ(terminate.count(), 0);
}

// A recording is seldom a whole number of seconds long. The spike plug-in stores the end it
// reached in seconds in a single-precision column; once that end is the analysis end, as far as
// the column holds it, the run is at 100 % and finished, not left at 99 % for good because the
// stored seconds are cut to whole ones or rounded down a little.
TEST_P(ProgressEngines, ARunReachingAnEndOnAFractionOfASecondFinishes)
{
    const struct
    {
        const char *what;
        double endSeconds;
    } cases[] = {
        {"520.5 s", 520.5},
        {"a day less 5 ms, stored rounded down", 86399.995},
    };
    open(QStringLiteral("50"));
    QSignalSpy percent(info.get(), &SessionInformation::sig_pluginCalculatedPercent);
    QSignalSpy finish(info.get(), &SessionInformation::sig_finishControlDialogForTarget);
    int session = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString sessionText = QString::number(++session);
        targets[0].analysisEnd = start + boost::posix_time::microseconds(std::llround(c.endSeconds * 1e6));
        const int run = runRow(sessionText, QStringLiteral("Gorvane"));
        const int r = range(run, 10.0);
        info->slot_sendSessionInfo(sessionText, args, {QStringLiteral("/data/a.eeg")}, {QStringLiteral("EEG")});
        tick(percent);  // the run's range is recorded
        finish.clear();
        setEnd(r, c.endSeconds);
        EXPECT_EQ(tick(percent).join(QStringLiteral(", ")).toStdString(), "100 %");
        EXPECT_EQ(finish.count(), 1);
    }
}

TEST_P(ProgressEngines, NoRunRowNoProgressAndTheSessionTextMatchesOnlyItself)
{
    // A run of another session whose text a wildcard would match.
    const int other = runRow(QStringLiteral("4x2"), QStringLiteral("Gorvane"));
    const int r = range(other, 10.0);
    open(QStringLiteral("4_2"));
    QSignalSpy percent(info.get(), &SessionInformation::sig_pluginCalculatedPercent);
    QSignalSpy terminate(info.get(), &SessionInformation::sig_terminateApplicationDueCriticalError);
    tick(percent);
    setEnd(r, 20.0);
    EXPECT_EQ(tick(percent), QStringList());
    EXPECT_TRUE(info->kalvoProcessedRanges.empty());
    EXPECT_EQ(terminate.count(), 0);
}

TEST_P(ProgressEngines, SessionInformationTwiceKeepsConnectionAndTimer)
{
    open(QStringLiteral("1"));
    QTimer *timer = info->processingEndTimer.get();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    const QString connection = info->database.connectionName;
    EXPECT_TRUE(connection.startsWith(QStringLiteral("ViewerPluginmanager0x"))) << connection.toStdString();
    info->slot_sendSessionInfo(QStringLiteral("2"), args, {QStringLiteral("/b.eeg"), QStringLiteral("/b.ecg")},
                               {QStringLiteral("EEG"), QStringLiteral("ECG")});
    EXPECT_EQ(info->processingEndTimer.get(), timer);
    EXPECT_EQ(info->database.connectionName, connection);
    EXPECT_EQ(info->sessionID, QStringLiteral("2"));
    EXPECT_EQ(info->fileModalities, (QStringList{QStringLiteral("EEG"), QStringLiteral("ECG")}));
    info->startProcessingEndTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    info->stopProcessingEndTimer();
    EXPECT_FALSE(timer->isActive());
}

TEST_P(ProgressEngines, AFailingQueryEndsTheViewerThroughItsCriticalPath)
{
    runRow(QStringLiteral("9"), QStringLiteral("Gorvane"));
    open(QStringLiteral("9"));
    exec(QStringLiteral("DROP TABLE ProcessedRanges"));
    fixture.closeDatabase();  // Firebird drops the table only when no one else uses it
    QSignalSpy terminate(info.get(), &SessionInformation::sig_terminateApplicationDueCriticalError);
    LogCapture log;
    info->slot_getCurrentProcessingEnd();
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_TRUE(log.anyContains(QStringLiteral("Viewer - Query failed. Error: ")));
}

// Reads that fail part-way (the run's row, then the last of its ranges, cannot be read) end the
// viewer as a failed query does, instead of a tick that finds no run and reports nothing, or
// takes the ranges read so far for all of them.
TEST_P(ProgressEngines, ReadsFailingPartWayEndTheViewerThroughItsCriticalPath)
{
    const int run = runRow(QStringLiteral("8"), QStringLiteral("Gorvane"));
    range(run, 100.0);
    const int last = range(run, 200.0);
    makeRowUnreadable(QStringLiteral("SessionsWorkedUp"), runRowColumns(), QStringLiteral("sessionWorkUpID"),
                      QStringLiteral("sessionWorkUpID"), QString::number(run));
    makeRowUnreadable(QStringLiteral("ProcessedRanges"),
                      {QStringLiteral("procRangeID INTEGER"), QStringLiteral("sessionWorkUpID INTEGER"),
                       QStringLiteral("rangeEnd FLOAT")},
                      QStringLiteral("procRangeID"), QStringLiteral("rangeEnd"), QString::number(last));
    open(QStringLiteral("8"));
    QSignalSpy percent(info.get(), &SessionInformation::sig_pluginCalculatedPercent);
    QSignalSpy terminate(info.get(), &SessionInformation::sig_terminateApplicationDueCriticalError);
    const struct
    {
        const char *what;
        // Makes the rows before the unreadable one readable; empty for none.
        QString mend;
    } cases[] = {
        {"the run's row", QString()},
        {"the last range", QStringLiteral("DELETE FROM SessionsWorkedUpCopy WHERE unreadable = 1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.mend.isEmpty())
            exec(c.mend);
        terminate.clear();
        LogCapture log;
        const QStringList shown = tick(percent);
        EXPECT_EQ(terminate.count(), 1) << info->kalvoProcessedRanges.size() << " ranges, "
                                        << shown.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(log.anyContains(QStringLiteral("Viewer - Query failed. Error: ")));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgressEngines, ::testing::Values(SessionEngine::Firebird, SessionEngine::MySql),
                         SessionDatabaseTest::engineName);

TEST(SessionInformation, WithoutADatabaseTheViewerIsToldAndNoTimerStarts)
{
    SessionInformation info;
    QSignalSpy terminate(&info, &SessionInformation::sig_terminateApplicationDueCriticalError);
    LogCapture log;
    info.slot_sendSessionInfo(QStringLiteral("1"), DBConnectionArgs(), {}, {});
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_EQ(info.processingEndTimer, nullptr);
    info.startProcessingEndTimer();  // harmless without a timer
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("PluginManager::slot_sendSessionInfo() - PluginManager unable to connect to database.")), 1);
}

TEST(SessionInformation, PercentTexts)
{
    EXPECT_EQ(SessionInformation::percentText(50.0), QStringLiteral("50 %"));
    EXPECT_EQ(SessionInformation::percentText(99.99), QStringLiteral("99 %"));
    EXPECT_EQ(SessionInformation::percentText(100.0), QStringLiteral("100 %"));
    EXPECT_EQ(SessionInformation::percentText(0.0), QStringLiteral("0 %"));
}

}  // namespace
