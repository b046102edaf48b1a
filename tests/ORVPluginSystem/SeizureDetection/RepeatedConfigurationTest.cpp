// The review plug-in in the test process, configured twice: the second InitialConfig names
// another recording, whose run Cindor is still analysing. The window's patient, table, its edits
// and the timers then follow the second run.
#include "IstrelDatabase.h"
#include "InformationWidget.h"
#include "Istrel.h"
#include "LogCapture.h"
#include "ResultsTableModel.h"
#include "ResultsTableView.h"
#include "SeizureDetectionWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace IstrelTest {
namespace {

struct ConfiguredIstrel : Istrel
{
    using Istrel::Istrel;
    using Istrel::configureDatabaseIsRecovered;
    using Istrel::initPlugin;
    using Istrel::isDatabaseLost;
    using Istrel::parser;
};

class RepeatedConfiguration : public IstrelDatabaseTest
{
protected:
    void TearDown() override
    {
        // The plug-in's end ends the program's event loop; an event loop run here takes it.
        delete plugin;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        IstrelDatabaseTest::TearDown();
    }

    ConfiguredIstrel *plugin = nullptr;
};

TEST_P(RepeatedConfiguration, TheSecondRecordingsRunIsReviewed)
{
    if (!ready())
        return;
    const int first = cindorRun(QStringLiteral("4"), {{"Seizure-tonic", "2026-03-01 10:01:00", QStringLiteral("A")}});
    const int second = cindorRun(QStringLiteral("45"), {{"Seizure-tonic", "2026-03-01 11:01:00", QStringLiteral("B1")},
                                                        {"Seizure-tonic", "2026-03-01 11:02:00", QStringLiteral("B2")}});
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 0 "
                                       "WHERE sessionWorkUpID = %1")
                            .arg(first)));
    // A live Cindor analyses the second recording (a fresh still-alive stamp).
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 11:10:00', isCalculating = 1, "
                                       "stillAliveTimeStamp = '%2' WHERE sessionWorkUpID = %1")
                            .arg(second)
                            .arg(now)));
    plugin = new ConfiguredIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    plugin->parser.isGUIEnabled = true;
    plugin->parser.isShowGUIOnStartUp = false;
    plugin->parser.connectionArgs = db.args();
    plugin->parser.sessionID = QStringLiteral("4");
    plugin->parser.patientFirstName = QStringLiteral("Alice");
    plugin->parser.patientLastName = QStringLiteral("First");
    ASSERT_EQ(plugin->initPlugin(), 0);
    InformationWidget *panel = plugin->seizureDetectionWindow->infoWidget;
    EXPECT_EQ(panel->patientFirstNameLbl->text() + QLatin1Char(' ') + panel->patientLastNameLbl->text(),
              QStringLiteral("Alice First"));
    ResultsTableView *view = plugin->seizureDetectionWindow->resultTable;
    ASSERT_NE(view->resultsModel, nullptr);
    ASSERT_EQ(view->resultsModel->rowCount(), 1);
    EXPECT_TRUE(plugin->stillAliveTimer.isActive());

    plugin->parser.sessionID = QStringLiteral("45");
    plugin->parser.patientFirstName = QStringLiteral("Bob");
    plugin->parser.patientLastName = QStringLiteral("Second");
    ASSERT_EQ(plugin->initPlugin(), 0);
    // The second recording's patient is named above its markers.
    EXPECT_EQ(panel->patientFirstNameLbl->text() + QLatin1Char(' ') + panel->patientLastNameLbl->text(),
              QStringLiteral("Bob Second"));
    ResultsTableModel *model = view->resultsModel;
    EXPECT_EQ(model->sessionWorkUpID, second);
    QStringList comments;
    for (int r = 0; r < model->rowCount(); ++r)
        comments << model->index(r, 4).data().toString();
    comments.sort();
    EXPECT_EQ(comments, (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
    // Cindor's row is its own now; the processed range is followed instead.
    EXPECT_FALSE(plugin->stillAliveTimer.isActive());
    EXPECT_TRUE(plugin->procRangeTimer.isActive());
    QLabel *end = plugin->seizureDetectionWindow->infoWidget->currentAnalysisEndLbl;
    EXPECT_EQ(end->text(), QStringLiteral("2026-03-01 11:10:00"));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 11:20:00' WHERE sessionWorkUpID = %1")
                            .arg(second)));
    QTRY_COMPARE_WITH_TIMEOUT(end->text(), QStringLiteral("2026-03-01 11:20:00"), 5000);

    // An edit in the table goes to the second recording's marker and stamps its run.
    const QString stampOfFirst = row(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(first));
    ASSERT_TRUE(model->setData(model->index(0, 1), 0));
    const QString edited = model->index(0, 4).data().toString();
    EXPECT_EQ(row(QStringLiteral("SELECT visible FROM markers WHERE comment = '%1'").arg(edited)), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("SELECT visible FROM markers WHERE comment = 'A'")), QStringLiteral("1"));
    EXPECT_EQ(row(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(first)),
              stampOfFirst);
}

// The client's exit while the run row is still looked up: the window goes with the exit, and the
// lookup that ends before the plug-in itself is gone (the reader thread's end deletes it) answers
// nothing and touches no window.
TEST_P(RepeatedConfiguration, ALookupThatEndsAfterTheExitAnswersNothing)
{
    if (!ready())
        return;
    plugin = new ConfiguredIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    plugin->parser.isGUIEnabled = true;
    plugin->parser.isShowGUIOnStartUp = false;
    plugin->parser.connectionArgs = db.args();
    plugin->parser.sessionID = QStringLiteral("46");
    ASSERT_EQ(plugin->initPlugin(), 0);
    ASSERT_TRUE(plugin->pluginDBManager.isLookingUpSession());
    cindorRun(QStringLiteral("46"), {{"Seizure-tonic", "2026-03-01 10:01:00", QStringLiteral("A")}});
    plugin->slot_exitPlugin();
    ASSERT_EQ(plugin->seizureDetectionWindow, nullptr);

    // Events without the deferred deletion, as while the reader thread still ends.
    const QPointer<ConfiguredIstrel> alive(plugin);
    QSignalSpy finished(&plugin->pluginDBManager, &PluginDBManager::sig_sessionLookupFinished);
    LogCapture log;
    for (int pass = 0; pass < 100 && finished.isEmpty(); ++pass) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    ASSERT_FALSE(alive.isNull());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(plugin->seizureDetectionWindow, nullptr);
    EXPECT_FALSE(LogCapture::contains(QtCriticalMsg, QStringLiteral("Istrel::initPlugin")));
}

// The table cannot be set up (its marker types cannot be read) while Cindor analyses the run:
// the program is in the database-loss state with its range timer stopped. A DatabaseIsRecovered
// whose set-up of the table fails again leaves it in that state, the range timer stopped too, so
// that nothing reads the run during the loss (a read then gives no range, shown as blank times).
TEST_P(RepeatedConfiguration, ARecoveryThatFailsAgainLeavesTheTimersStopped)
{
    if (!ready())
        return;
    const int run = cindorRun(QStringLiteral("4"), {{"Seizure-tonic", "2026-03-01 10:01:00", QStringLiteral("A")}});
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 1, "
                                       "stillAliveTimeStamp = '%2' WHERE sessionWorkUpID = %1")
                            .arg(run)
                            .arg(now)));
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE markerTypes DROP color")));
    plugin = new ConfiguredIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    plugin->parser.isGUIEnabled = true;
    plugin->parser.isShowGUIOnStartUp = false;
    plugin->parser.connectionArgs = db.args();
    plugin->parser.sessionID = QStringLiteral("4");
    LogCapture log;
    ASSERT_EQ(plugin->initPlugin(), 0);
    ASSERT_EQ(plugin->sessionWorkUpID, run);
    ASSERT_TRUE(plugin->isDatabaseLost);
    ASSERT_FALSE(plugin->procRangeTimer.isActive());
    QLabel *end = plugin->seizureDetectionWindow->infoWidget->currentAnalysisEndLbl;
    ASSERT_EQ(end->text(), QStringLiteral("2026-03-01 10:30:00"));

    EXPECT_EQ(plugin->configureDatabaseIsRecovered(), 0);
    EXPECT_TRUE(plugin->isDatabaseLost);
    EXPECT_TRUE(plugin->pluginDBManager.dbError);
    EXPECT_FALSE(plugin->procRangeTimer.isActive());
    EXPECT_FALSE(plugin->stillAliveTimer.isActive());
    QTest::qWait(1500);
    EXPECT_EQ(end->text(), QStringLiteral("2026-03-01 10:30:00"));
}

// The first still-alive stamp of a run Cindor has finished cannot be written (here its column
// is too narrow for a time): the program enters the database-loss state, in which no timer
// runs, and the still-alive timer starts only with the recovery.
TEST_P(RepeatedConfiguration, AFailedFirstStillAliveStampLeavesTheTimerStoppedUntilTheRecovery)
{
    if (!ready())
        return;
    const int run = cindorRun(QStringLiteral("4"), {{"Seizure-tonic", "2026-03-01 10:01:00", QStringLiteral("A")}});
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 0 "
                                       "WHERE sessionWorkUpID = %1")
                            .arg(run)));
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE SessionsWorkedUp DROP stillAliveTimeStamp")));
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE SessionsWorkedUp ADD stillAliveTimeStamp VARCHAR(5)")));
    plugin = new ConfiguredIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    plugin->parser.isGUIEnabled = true;
    plugin->parser.isShowGUIOnStartUp = false;
    plugin->parser.connectionArgs = db.args();
    plugin->parser.sessionID = QStringLiteral("4");
    LogCapture log;
    ASSERT_EQ(plugin->initPlugin(), 0);
    for (int pass = 0; pass < 100 && plugin->pluginDBManager.isLookingUpSession(); ++pass)
        QTest::qWait(20);
    ASSERT_EQ(plugin->sessionWorkUpID, run);
    ASSERT_TRUE(plugin->isDatabaseLost);
    EXPECT_FALSE(plugin->stillAliveTimer.isActive());
    EXPECT_FALSE(plugin->procRangeTimer.isActive());

    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE SessionsWorkedUp DROP stillAliveTimeStamp")));
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER TABLE SessionsWorkedUp ADD stillAliveTimeStamp VARCHAR(28)")));
    EXPECT_EQ(plugin->configureDatabaseIsRecovered(), 0);
    EXPECT_FALSE(plugin->isDatabaseLost);
    EXPECT_TRUE(plugin->stillAliveTimer.isActive());
    EXPECT_FALSE(plugin->procRangeTimer.isActive());
}

// Cindor ends its calculation of the run while the review is open (its exit clears the claim):
// the busy bar under the processed range goes with the next read of the range, which shows the
// final end, instead of going on as if Cindor still analysed; a Cindor started on the run again
// brings the bar back.
TEST_P(RepeatedConfiguration, TheBusyBarFollowsTheTrendPluginsCalculation)
{
    if (!ready())
        return;
    const int run = cindorRun(QStringLiteral("4"), {{"Seizure-tonic", "2026-03-01 10:01:00", QStringLiteral("A")}});
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 1, "
                                       "stillAliveTimeStamp = '%2' WHERE sessionWorkUpID = %1")
                            .arg(run)
                            .arg(now)));
    plugin = new ConfiguredIstrel(QStringList{QStringLiteral("Istrel"), QStringLiteral("5"), QStringLiteral("7")});
    plugin->parser.isGUIEnabled = true;
    plugin->parser.isShowGUIOnStartUp = true;
    plugin->parser.connectionArgs = db.args();
    plugin->parser.sessionID = QStringLiteral("4");
    ASSERT_EQ(plugin->initPlugin(), 0);
    ASSERT_EQ(plugin->sessionWorkUpID, run);
    InformationWidget *panel = plugin->seizureDetectionWindow->infoWidget;
    ASSERT_TRUE(plugin->procRangeTimer.isActive());
    EXPECT_TRUE(panel->processingPogress->isVisible());

    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:45:00', isCalculating = 0, "
                                       "stillAliveTimeStamp = '' WHERE sessionWorkUpID = %1")
                            .arg(run)));
    QTRY_COMPARE_WITH_TIMEOUT(panel->currentAnalysisEndLbl->text(), QStringLiteral("2026-03-01 10:45:00"), 5000);
    EXPECT_FALSE(panel->processingPogress->isVisible());
    EXPECT_TRUE(plugin->seizureDetectionWindow->analysisFinished);

    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:46:00', isCalculating = 1, "
                                       "stillAliveTimeStamp = '%2' WHERE sessionWorkUpID = %1")
                            .arg(run)
                            .arg(now)));
    QTRY_COMPARE_WITH_TIMEOUT(panel->currentAnalysisEndLbl->text(), QStringLiteral("2026-03-01 10:46:00"), 5000);
    EXPECT_TRUE(panel->processingPogress->isVisible());
    EXPECT_FALSE(plugin->seizureDetectionWindow->analysisFinished);
}

INSTANTIATE_TEST_SUITE_P(Engines, RepeatedConfiguration, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

}  // namespace
}  // namespace IstrelTest
