// The main window's plug-in buttons as the plug-in manager sees them through the signals it
// receives: which click starts what, which only brings a running plug-in forward, which is
// refused with a box; the delayed starts after "/PLUGINS:"; and the buttons following a plug-in
// from its start to its end.
#include "MainWindow.h"

#include "ViewerCommonRecords.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Closes every message box that opens while it lives and remembers its title.
class BoxWatcher
{
public:
    BoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
    QStringList titles;

private:
    QTimer timer;
};

class PluginButtons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        registerViewerCommonMetaTypes();
        runningMode = ViewerRunningMode::PatientDatabase;
        window = std::make_unique<MainWindow>(home.path());
        for (const char *type : {"Kalvo", "Veltri", "Tamrix", "VeltriICU"}) {
            auto *entry = new PluginMenuEntry;
            entry->pluginType = QString::fromLatin1(type);
            entry->isAvailable = true;
            entry->action = new QAction(MainWindow::pluginMenuText(entry->pluginType), window.get());
            entry->action->setCheckable(true);
            window->pluginActions.append(entry);
        }
        window->currentFiles = QStringList{QStringLiteral("/recordings/a.bsf")};
        window->sessionId = 12;
    }
    void TearDown() override
    {
        window.reset();
        runningMode = ViewerRunningMode::PatientDatabase;
    }

    PluginMenuEntry *entryOf(const QString &type)
    {
        for (PluginMenuEntry *entry : window->pluginActions)
            if (entry->pluginType == type)
                return entry;
        return nullptr;
    }

    // A click on the button: it flips the checked state, then the start command runs.
    void click(QAction *action)
    {
        {
            const QSignalBlocker blocker(action);
            action->setChecked(!action->isChecked());
        }
        window->slot_startUpPlugin(action);
    }

    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(PluginButtons, ClickStartsRefusesOrBringsForward)
{
    struct Case
    {
        const char *what;
        const char *button;  // a plug-in type, or "TF" for the time-frequency button
        int mode;
        int targetID;
        bool checkedBefore;
        const char *started;  // product sent to the manager, "" for none
        const char *box;      // title of the box shown, "" for none
        const char *request;  // window request sent, "" for none
        bool checkedAfter;
        bool timeFrequency;
    };
    const Case cases[] = {
        {"idle trends button", "Veltri", 0, -2, false, "Veltri", "", "", true, false},
        {"idle acute-care button", "VeltriICU", 0, -2, false, "VeltriICU", "", "", true, false},
        {"sources start only from a marker", "Tamrix", 0, -2, false, "", "Sources", "", false, false},
        {"study-file mode starts nothing", "Veltri", 2, -2, false, "", "", "", false, false},
        {"study-file mode, sources", "Tamrix", 2, -2, false, "", "", "", false, false},
        {"temporary session asks to save, starts nothing", "Kalvo", 1, -2, false, "", "Read only", "", false, false},
        {"running trends: window forward", "Veltri", 0, 9, true, "", "", "Veltri", true, false},
        {"running acute care: its own window only", "VeltriICU", 0, 4, true, "", "", "VeltriICU", true, false},
        {"running spikes: window forward", "Kalvo", 0, 6, true, "", "", "Kalvo", true, false},
        {"start not yet confirmed: nothing", "Veltri", 0, -2, true, "", "", "", false, false},
        {"time-frequency button", "TF", 0, -2, false, "", "", "", false, true},
        {"time-frequency button in study-file mode", "TF", 2, -2, false, "", "", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        runningMode = c.mode;
        QAction *action = window->actionTFPlot;
        if (QString::fromLatin1(c.button) != QLatin1String("TF")) {
            PluginMenuEntry *entry = entryOf(QString::fromLatin1(c.button));
            entry->targetID = c.targetID;
            action = entry->action;
        }
        action->setCheckable(true);
        action->setChecked(c.checkedBefore);

        QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
        QSignalSpy shownAt(window.get(), &MainWindow::sig_showResultsInVeltri);
        QSignalSpy kalvo(window.get(), &MainWindow::sig_sendKalvoConfigureWindow);
        QSignalSpy veltri(window.get(), &MainWindow::sig_sendVeltriConfigureWindow);
        QSignalSpy icu(window.get(), &MainWindow::sig_sendVeltriICUConfigureWindow);
        QSignalSpy tf(window.get(), &MainWindow::sig_timeFrequencyAnalysis);
        BoxWatcher boxes;
        click(action);
        QTest::qWait(20);

        if (*c.started) {
            ASSERT_EQ(started.size(), 1);
            const QList<QVariant> &args = started.first();
            EXPECT_EQ(args.at(0).toString(), QString::fromLatin1(c.started));
            EXPECT_TRUE(args.at(1).toString().isEmpty());
            EXPECT_EQ(args.at(2).toStringList(), window->currentFiles);
            EXPECT_TRUE(args.at(4).value<boost::posix_time::ptime>().is_not_a_date_time());
            EXPECT_EQ(shownAt.size(), 1);
        } else {
            EXPECT_EQ(started.size(), 0);
            EXPECT_EQ(shownAt.size(), 0);
        }
        EXPECT_EQ(boxes.titles, *c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList());
        const QString request = QString::fromLatin1(c.request);
        EXPECT_EQ(kalvo.size(), request == QLatin1String("Kalvo") ? 1 : 0);
        EXPECT_EQ(veltri.size(), request == QLatin1String("Veltri") ? 1 : 0);
        EXPECT_EQ(icu.size(), request == QLatin1String("VeltriICU") ? 1 : 0);
        EXPECT_EQ(tf.size(), c.timeFrequency ? 1 : 0);
        EXPECT_EQ(action->isChecked(), c.checkedAfter);
    }
}

// "/PLUGINS:" starts the accepted products one step apart, in reverse list order, and only in a
// run that another program started ("/TID:"); the plan is made once.
TEST_F(PluginButtons, CommandLineStartsDriveRealStarts)
{
    struct Case
    {
        const char *what;
        QStringList arguments;
        bool startedWithTargetID;
        QStringList expected;
    };
    const Case cases[] = {
        {"two products", {"viewer", "/TID:7", "/PLUGINS:VeltriICU,Veltri"}, true, {"Veltri", "VeltriICU"}},
        {"any letter case", {"viewer", "/tid:7", "/plugins:veltri"}, true, {"Veltri"}},
        {"sources and unknown names start nothing", {"viewer", "/PLUGINS:Tamrix,Foo"}, true, {}},
        {"without a target id", {"viewer", "/PLUGINS:Veltri"}, false, {}},
        {"two switches", {"viewer", "/PLUGINS:Veltri", "/PLUGINS:VeltriICU"}, true, {}},
        {"nothing after the switch", {"viewer", "/PLUGINS:"}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window->pluginCommandLine = c.arguments;
        window->isStartedWithTargetID = c.startedWithTargetID;
        window->delayedPluginStartStepMs = 30;
        QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
        window->slot_autoStartUpPluginsZORidarCMD();
        EXPECT_TRUE(window->areCommandLinePluginsStarted);
        // Nothing starts before the first step.
        EXPECT_EQ(started.size(), 0);
        QTest::qWait(30 * (c.arguments.size() + 3));
        // A later report of the manager's first connection plans nothing again.
        window->slot_autoStartUpPluginsZORidarCMD();
        QTest::qWait(60);
        QStringList products;
        for (const QList<QVariant> &args : started)
            products << args.at(0).toString();
        EXPECT_EQ(products, c.expected);
        EXPECT_TRUE(window->delayedPluginStartQueue.isEmpty());
        for (const QString &product : c.expected)
            EXPECT_TRUE(entryOf(product)->action->isChecked()) << product.toStdString();
    }
}

// A start that asks a question (here "Read only", in a temporary session) stays open longer than
// one step: the next step's timer comes while it is open. Each product still starts once.
TEST_F(PluginButtons, AQuestionDuringADelayedStartLeavesTheNextStartToItsProduct)
{
    runningMode = ViewerRunningMode::TemporarySession;
    for (PluginMenuEntry *entry : window->pluginActions)
        entry->action->setEnabled(false);
    window->delayedPluginStartStepMs = 30;
    QStringList asked;
    QTimer answer;
    answer.setInterval(100);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked << box->windowTitle();
            box->done(QMessageBox::No);
        }
    });
    answer.start();
    window->queuePluginsForStart({QStringLiteral("Veltri"), QStringLiteral("Kalvo")});
    QTest::qWait(800);
    EXPECT_EQ(asked.size(), 2) << asked.join(',').toStdString();
    EXPECT_TRUE(entryOf(QStringLiteral("Kalvo"))->action->isEnabled());
    EXPECT_TRUE(entryOf(QStringLiteral("Veltri"))->action->isEnabled());
    EXPECT_TRUE(window->delayedPluginStartQueue.isEmpty());
}

// A product named again after "/PLUGINS:" (a later hand-over, or twice in one list) while its
// plug-in already runs: the running plug-in's window comes forward and no second program is
// started, which the entry would lose track of when the second start's target replaced the
// first one's.
TEST_F(PluginButtons, DelayedStartOfARunningPluginBringsItForward)
{
    struct Case
    {
        const char *what;
        const char *product;
        int targetID;
        const char *started;  // product sent to the manager, "" for none
        const char *request;  // window request sent, "" for none
    };
    const Case cases[] = {
        {"running trends", "Veltri", 9, "", "Veltri"},
        {"running spikes", "Kalvo", 6, "", "Kalvo"},
        {"running acute care", "VeltriICU", 4, "", "VeltriICU"},
        {"idle trends start", "Veltri", -2, "Veltri", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window->delayedPluginStartStepMs = 30;
        PluginMenuEntry *entry = entryOf(QString::fromLatin1(c.product));
        if (c.targetID != -2)
            window->slot_startedUpForTarget(c.targetID, entry->pluginType);
        QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
        QSignalSpy kalvo(window.get(), &MainWindow::sig_sendKalvoConfigureWindow);
        QSignalSpy veltri(window.get(), &MainWindow::sig_sendVeltriConfigureWindow);
        QSignalSpy icu(window.get(), &MainWindow::sig_sendVeltriICUConfigureWindow);
        BoxWatcher boxes;
        window->queuePluginsForStart({entry->pluginType});
        QTest::qWait(150);

        QStringList products;
        for (const QList<QVariant> &args : started)
            products << args.at(0).toString();
        EXPECT_EQ(products, *c.started ? QStringList{QString::fromLatin1(c.started)} : QStringList());
        const QString request = QString::fromLatin1(c.request);
        EXPECT_EQ(kalvo.size(), request == QLatin1String("Kalvo") ? 1 : 0);
        EXPECT_EQ(veltri.size(), request == QLatin1String("Veltri") ? 1 : 0);
        EXPECT_EQ(icu.size(), request == QLatin1String("VeltriICU") ? 1 : 0);
        EXPECT_EQ(entry->targetID, c.targetID);
        EXPECT_TRUE(entry->action->isChecked());
        EXPECT_TRUE(window->delayedPluginStartQueue.isEmpty());
    }
}

// Three quick clicks on an idle button: the first starts the plug-in, the second (before the
// start is confirmed) sends nothing, the third starts a second program. When both confirm, the
// entry follows the second one and the first is ended, instead of running on where neither the
// button, the closing of the recording nor the exit can reach it.
TEST_F(PluginButtons, SecondStartConfirmedForAnEntryEndsTheFirst)
{
    PluginMenuEntry *veltri = entryOf(QStringLiteral("Veltri"));
    QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
    click(veltri->action);
    click(veltri->action);
    click(veltri->action);
    ASSERT_EQ(started.size(), 2);

    QSignalSpy exited(window.get(), &MainWindow::sig_exitPlugin);
    window->slot_startedUpForTarget(9, QStringLiteral("Veltri"));
    EXPECT_EQ(exited.size(), 0);
    window->slot_startedUpForTarget(10, QStringLiteral("Veltri"));
    ASSERT_EQ(exited.size(), 1);
    EXPECT_EQ(exited.first().at(0).toInt(), 9);
    EXPECT_EQ(veltri->targetID, 10);
    EXPECT_EQ(veltri->action->text(), QStringLiteral("Trends&&Seizures started"));
    EXPECT_TRUE(veltri->action->isChecked());

    // The same confirmation again changes nothing.
    window->slot_startedUpForTarget(10, QStringLiteral("Veltri"));
    EXPECT_EQ(exited.size(), 1);
}

// A start still unconfirmed when the recording is closed: the button goes back to its plain,
// disabled state and nothing holds the start any more. The confirmation that comes afterwards,
// queued, belongs to no recording: its program is ended, and the button stays as the close left
// it, instead of following a plug-in of the closed recording that would run on, be fed and have
// its results decided on against the next recording.
TEST_F(PluginButtons, StartConfirmedAfterItsRecordingClosedEndsTheProgram)
{
    struct Case
    {
        const char *what;
        const char *product;
        int targetID;
    };
    const Case cases[] = {
        {"trends", "Veltri", 9},
        {"acute care", "VeltriICU", 4},
        {"sources of a marker", "Tamrix", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PluginMenuEntry *entry = entryOf(QString::fromLatin1(c.product));
        QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
        if (entry->pluginType == QLatin1String("Tamrix")) {
            const auto begin = boost::posix_time::time_from_string("2026-03-04 08:00:01");
            window->slot_startTamrixWithGivenMarker(77, QStringLiteral("Spike"), begin,
                                                    begin + boost::posix_time::seconds(2));
        } else {
            click(entry->action);
        }
        ASSERT_EQ(started.size(), 1);
        ASSERT_TRUE(entry->action->isChecked());
        ASSERT_EQ(entry->targetID, -2);

        window->resetRecordingView();
        QSignalSpy exited(window.get(), &MainWindow::sig_exitPlugin);
        window->slot_startedUpForTarget(c.targetID, entry->pluginType);

        EXPECT_EQ(exited.size(), 1);
        if (!exited.isEmpty())
            EXPECT_EQ(exited.first().at(0).toInt(), c.targetID);
        EXPECT_EQ(entry->targetID, -2);
        EXPECT_FALSE(entry->action->isChecked());
        EXPECT_EQ(entry->action->text().toStdString(), MainWindow::pluginMenuText(entry->pluginType).toStdString());
        EXPECT_FALSE(window->isAnyPluginRunning());
    }
}

// A plug-in's button from its start to its end: the started and percentage texts, the finished
// text with the finish sent to the plug-in, and the exit that frees the entry.
TEST_F(PluginButtons, ButtonFollowsItsPlugin)
{
    PluginMenuEntry *veltri = entryOf(QStringLiteral("Veltri"));
    QSignalSpy finished(window.get(), &MainWindow::sig_sendIsFinished);
    QSignalSpy exited(window.get(), &MainWindow::sig_exitPlugin);
    QSignalSpy unload(window.get(), &MainWindow::sig_unloadInterfaceDLL);

    window->slot_startedUpForTarget(9, QStringLiteral("veltri"));
    EXPECT_EQ(veltri->targetID, 9);
    EXPECT_EQ(veltri->action->text(), QStringLiteral("Trends&&Seizures started"));
    EXPECT_TRUE(veltri->action->isChecked());
    EXPECT_TRUE(window->isAnyPluginRunning());

    window->slot_pluginCalculatedPercent(QStringLiteral("42 %"), 9);
    EXPECT_EQ(veltri->action->text(), QStringLiteral("Trends&&Seizures 42 %"));
    // Another target's progress leaves the button alone.
    window->slot_pluginCalculatedPercent(QStringLiteral("7 %"), 3);
    EXPECT_EQ(veltri->action->text(), QStringLiteral("Trends&&Seizures 42 %"));

    window->slot_finishControlDialogForTarget(9, QStringLiteral("Veltri"));
    EXPECT_EQ(veltri->action->text(), QStringLiteral("Trends&&Seizures finished"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).toInt(), 9);
    // Interactive: the plug-in keeps running until it asks to end.
    EXPECT_EQ(exited.size(), 0);
    EXPECT_EQ(unload.size(), 0);

    window->slot_exitPluginRequested(9);
    EXPECT_FALSE(veltri->action->isChecked());
    EXPECT_EQ(veltri->targetID, -2);
    ASSERT_EQ(exited.size(), 1);
    EXPECT_EQ(exited.first().at(0).toInt(), 9);
    EXPECT_FALSE(window->isAnyPluginRunning());
}

// A silent run ends each plug-in when its data is through, and unloads the client library only
// after the last one.
TEST_F(PluginButtons, SilentRunUnloadsAfterTheLastPlugin)
{
    window->isSilentMode = true;
    window->sessionWorkUpId = 30;
    window->slot_startedUpForTarget(9, QStringLiteral("Veltri"));
    window->slot_startedUpForTarget(11, QStringLiteral("VeltriICU"));
    QSignalSpy exited(window.get(), &MainWindow::sig_exitPlugin);
    QSignalSpy unload(window.get(), &MainWindow::sig_unloadInterfaceDLL);

    window->slot_finishControlDialogForTarget(9, QStringLiteral("Veltri"));
    EXPECT_EQ(exited.size(), 1);
    EXPECT_EQ(unload.size(), 0);
    EXPECT_EQ(window->sessionId, 12);

    window->slot_finishControlDialogForTarget(11, QStringLiteral("VeltriICU"));
    EXPECT_EQ(exited.size(), 2);
    EXPECT_EQ(unload.size(), 1);
    EXPECT_EQ(window->sessionId, 0);
    EXPECT_EQ(window->sessionWorkUpId, 0);
}

// The reconnect command without a manager does nothing; the type reports of a connection make
// exactly the offered entries available, and a reconnect clears them all again.
TEST_F(PluginButtons, OfferedTypesMakeEntriesAvailable)
{
    for (PluginMenuEntry *entry : window->pluginActions)
        entry->isAvailable = false;
    window->slot_insertPluginInToolMenu(QStringLiteral("VeltriICU"));
    window->slot_insertPluginInToolMenu(QStringLiteral("Veltri"));
    EXPECT_TRUE(entryOf(QStringLiteral("VeltriICU"))->isAvailable);
    EXPECT_TRUE(entryOf(QStringLiteral("Veltri"))->isAvailable);
    EXPECT_FALSE(entryOf(QStringLiteral("Kalvo"))->isAvailable);
    // Exact names only.
    window->slot_insertPluginInToolMenu(QStringLiteral("kalvo"));
    EXPECT_FALSE(entryOf(QStringLiteral("Kalvo"))->isAvailable);

    QSignalSpy reconnect(window.get(), &MainWindow::sig_connectToORVDistributor);
    window->slot_connectToORVDistributor();
    EXPECT_EQ(reconnect.size(), 0);
    EXPECT_TRUE(entryOf(QStringLiteral("Veltri"))->isAvailable);
}

// The source localisation of a marker skips every check of the start command: it starts even in
// the temporary session, with the marker's type and selection.
TEST_F(PluginButtons, SourcesFromAMarker)
{
    runningMode = ViewerRunningMode::TemporarySession;
    window->missingFiles = QStringList{QStringLiteral("/recordings/b.bsf")};
    QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);
    const auto begin = boost::posix_time::time_from_string("2026-03-04 08:00:01");
    const auto end = begin + boost::posix_time::seconds(2);
    window->slot_startTamrixWithGivenMarker(77, QStringLiteral("Seizure"), begin, end);
    ASSERT_EQ(started.size(), 1);
    const QList<QVariant> &args = started.first();
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("Tamrix"));
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("Seizure"));
    EXPECT_EQ(args.at(3).toStringList(), window->missingFiles);
    EXPECT_EQ(args.at(4).value<boost::posix_time::ptime>(), begin);
    EXPECT_EQ(args.at(5).value<boost::posix_time::ptime>(), end);
    EXPECT_TRUE(entryOf(QStringLiteral("Tamrix"))->action->isChecked());
}

// Sources for another marker while the localisation of the first still runs: the running one is
// ended before the new one starts, so no program is left behind that the button, the closing of
// the recording or the viewer's end would no longer reach.
TEST_F(PluginButtons, SourcesForASecondMarkerEndTheFirstLocalisation)
{
    const auto begin = boost::posix_time::time_from_string("2026-03-04 08:00:01");
    const auto end = begin + boost::posix_time::seconds(2);
    window->slot_startTamrixWithGivenMarker(77, QStringLiteral("Spike"), begin, end);
    window->slot_startedUpForTarget(9, QStringLiteral("Tamrix"));
    ASSERT_EQ(entryOf(QStringLiteral("Tamrix"))->targetID, 9);
    QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);
    QSignalSpy started(window.get(), &MainWindow::sig_startUpPlugin);

    window->slot_startTamrixWithGivenMarker(78, QStringLiteral("Seizure"), begin + boost::posix_time::seconds(60),
                                            end + boost::posix_time::seconds(60));

    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits.first().at(0).toInt(), 9);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().at(1).toString(), QStringLiteral("Seizure"));
    EXPECT_TRUE(entryOf(QStringLiteral("Tamrix"))->action->isChecked());
    window->slot_startedUpForTarget(10, QStringLiteral("Tamrix"));
    EXPECT_EQ(entryOf(QStringLiteral("Tamrix"))->targetID, 10);
}

// While artefact separation calculates the window keeps its size, and afterwards it may be
// resized again; the labels and the handle of the artefact-separation module are kept for the
// modules that need them.
TEST_F(PluginButtons, ArtefactSeparationInformation)
{
    window->resize(900, 700);
    window->slot_artefactSeperationIsActuallyCalculating(true, 0);
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    window->slot_artefactSeperationIsActuallyCalculating(false, 0);
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    const int handle = 0;
    window->slot_sendClarvoInformation({QStringLiteral("Fp1"), QStringLiteral("Fp2")}, &handle);
    EXPECT_EQ(window->standardElectrodes, (std::vector<QString>{QStringLiteral("Fp1"), QStringLiteral("Fp2")}));
    EXPECT_EQ(window->clarvoMainHandle, &handle);
    viewerapplyableMontages montages;
    montages[QStringLiteral("Banana")] = true;
    window->slot_sendApplyableMontages(montages);
    EXPECT_EQ(window->applyableMontages, montages);
    // Without split plots there is nothing to load.
    window->slot_clarvoInitialized();
}

// The decision on the spike plug-in's stored ranges, as the manager sees it: a silent run
// calculates the whole recording whatever is stored; ranges that cover the recording within a
// second give "finished" and review with the spike filter; another instance at work gives review
// after a warning; no range opens the range dialog, whose cancel refuses the run.
TEST_F(PluginButtons, SpikeResultsDecision)
{
    using boost::posix_time::seconds;
    const auto begin = boost::posix_time::time_from_string("2026-03-04 08:00:00");
    const auto end = begin + boost::posix_time::hours(2);
    auto text = [](const boost::posix_time::ptime &t) {
        return QString::fromStdString(boost::posix_time::to_iso_extended_string(t)).replace(10, 1, QLatin1Char(' '));
    };
    const viewerprocessedRanges complete{{text(begin + seconds(1) / 2), text(end - seconds(1))}};
    struct Case
    {
        const char *what;
        bool silent;
        bool alreadyAnalysed;
        viewerprocessedRanges ranges;
        const char *decision;  // "range", "review", "finished", "refused"
        const char *box;
    };
    const Case cases[] = {
        {"silent: the whole recording", true, false, complete, "range", ""},
        {"complete ranges", false, false, complete, "finished", ""},
        {"another instance at work", false, true, {}, "review", "Plugin already analyzing"},
        {"no range, dialog cancelled", false, false, {}, "refused", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window->recordingBegin = begin;
        window->recordingEnd = end;
        window->isSilentMode = c.silent;
        PluginMenuEntry *kalvo = entryOf(QStringLiteral("Kalvo"));
        kalvo->targetID = 8;
        kalvo->action->setChecked(true);
        QSignalSpy range(window.get(), &MainWindow::sig_calculateKalvoFromTimeRange);
        QSignalSpy review(window.get(), &MainWindow::sig_pluginIsReview);
        QSignalSpy configure(window.get(), &MainWindow::sig_sendKalvoConfigureWindow);
        QSignalSpy finished(window.get(), &MainWindow::sig_sendIsFinished);
        QSignalSpy exited(window.get(), &MainWindow::sig_exitPlugin);
        QStringList boxes;
        // Message boxes are answered, and the range dialog (no parent) is cancelled.
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxes << box->windowTitle();
                box->done(QMessageBox::Ok);
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            }
        });
        closer.start();
        window->slot_resultsAvailableKalvo(c.ranges, c.alreadyAnalysed, 8, QStringLiteral("Kalvo"));
        closer.stop();

        const QString decision = QString::fromLatin1(c.decision);
        if (decision == QLatin1String("range")) {
            ASSERT_EQ(range.size(), 1);
            EXPECT_EQ(range.first().at(1).value<boost::posix_time::ptime>(), begin);
            EXPECT_EQ(range.first().at(2).toString(), QStringLiteral("2026-03-04 08:00:00"));
            EXPECT_EQ(range.first().at(4).toString(), QStringLiteral("2026-03-04 10:00:00"));
            EXPECT_EQ(review.size(), 0);
        } else {
            EXPECT_EQ(range.size(), 0);
        }
        EXPECT_EQ(review.size(), decision == QLatin1String("review") || decision == QLatin1String("finished") ? 1 : 0);
        EXPECT_EQ(finished.size(), decision == QLatin1String("finished") ? 1 : 0);
        EXPECT_EQ(configure.size(), decision == QLatin1String("refused") ? 0 : 1);
        if (decision == QLatin1String("finished")) {
            EXPECT_EQ(kalvo->action->text(), QStringLiteral("Spikes finished"));
        }
        if (decision == QLatin1String("refused")) {
            EXPECT_FALSE(kalvo->action->isChecked());
            ASSERT_EQ(exited.size(), 1);
            EXPECT_EQ(exited.first().at(0).toInt(), 8);
        } else {
            EXPECT_EQ(exited.size(), 0);
        }
        EXPECT_EQ(boxes, *c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList());
    }
}
