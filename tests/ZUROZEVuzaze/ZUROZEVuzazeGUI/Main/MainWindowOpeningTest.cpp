// The main window's title and menus for an open or closed recording in each running mode.
#include "MainWindow.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Checks how a MainWindow presents itself for an open or closed recording by driving
// updateMenuState, updateWindowTitle and pluginMenuText directly and reading back its actions and
// title. The global runningMode selects the behaviour, so the two tests that build a window change
// it under a guard. That guard is declared before the window, so the window is destroyed first and
// the old mode then returns, whichever way the test ends.
struct ModeGuard
{
    int saved = runningMode;
    ~ModeGuard() { runningMode = saved; }
};

TEST(MainWindowOpeningTest, MenusFollowTheRunningModeAndTheOpenRecording)
{
    ModeGuard guard;
    MainWindow w(QDir::tempPath());
    struct Case
    {
        int mode;
        bool reset;
        bool recordingActionsVisible;
        bool deletedMarkersEnabled;
    };
    // Mode 0 with a recording is the one row where the deleted-marker actions are enabled. Closing
    // it disables them but leaves them visible, mode 1 shows them disabled, and mode 2 hides the
    // group.
    const Case cases[] = {
        {0, false, true, true}, {0, true, true, false}, {1, false, true, false},
        {1, true, true, false}, {2, false, false, false}, {2, true, false, false},
    };
    // One window serves all rows, so each updateMenuState call must also undo what the previous
    // row left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.reset ? " without" : " with") << " a recording");
        runningMode = c.mode;
        w.currentFiles = c.reset ? QStringList() : QStringList{QStringLiteral("/r/a.edf")};
        w.updateMenuState(c.reset);
        for (QAction *a : {w.actionShow_deleted_markers, w.actionEmpty_Recycle_Bin, w.actionOpen_patient_recording,
                           w.actionPatient_Editor, w.actionOpen_EEG_Read_Only, w.actionClose_File})
            EXPECT_EQ(a->isVisible(), c.recordingActionsVisible) << a->objectName().toStdString();
        EXPECT_EQ(w.menuPlugins->menuAction()->isVisible(), c.recordingActionsVisible);
        EXPECT_EQ(w.actionShow_deleted_markers->isEnabled(), c.deletedMarkersEnabled);
        EXPECT_EQ(w.actionEmpty_Recycle_Bin->isEnabled(), c.deletedMarkersEnabled);
        for (QAction *a : {w.actionSplit_Plot, w.actionGroup_Gaps, w.actionCurve_colors, w.actionSet_curve_distance,
                           w.actionPlot_ShowPlotGrid, w.actionClose_File, w.actionConnect_Plots})
            // A hidden action (closing, in the study-file mode) cannot be triggered either.
            EXPECT_EQ(a->isEnabled(), !c.reset && a->isVisible()) << a->objectName().toStdString();
        EXPECT_EQ(w.actionTFPlot->isEnabled(), !c.reset);
    }
    // Read once after the loop, so in the state of the last row: mode 2 without a recording.
    EXPECT_FALSE(w.actionDisplay_calibration->isVisible());
}

TEST(MainWindowOpeningTest, ClosingUnchecksSplitWithoutSignalsAndTitlesTheEmptyWindow)
{
    ModeGuard guard;
    runningMode = 0;
    MainWindow w(QDir::tempPath());
    // Only a checkable action can hold a checked state.
    w.actionSplit_Plot->setCheckable(true);
    w.actionConnect_Plots->setCheckable(true);
    // Both actions start opposite to the state expected after closing, so an update that did
    // nothing would fail.
    w.actionSplit_Plot->setChecked(true);
    w.actionConnect_Plots->setChecked(false);
    int toggles = 0;
    // Connected after the set-up changes, which are therefore not counted. QAction emits toggled
    // for changes made in code too, so a count of zero means the update kept it silent.
    QObject::connect(w.actionSplit_Plot, &QAction::toggled, [&toggles] { ++toggles; });
    QObject::connect(w.actionConnect_Plots, &QAction::toggled, [&toggles] { ++toggles; });
    w.updateMenuState(true);
    EXPECT_FALSE(w.actionSplit_Plot->isChecked());
    EXPECT_TRUE(w.actionConnect_Plots->isChecked());
    EXPECT_EQ(toggles, 0);

    w.updateWindowTitle(true);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
    // A read-only recording whose files are not there yet keeps the title it has.
    runningMode = 1;
    w.filesToOpen.clear();
    // The expected title is the one left by the call above, so the order of the two calls matters.
    w.updateWindowTitle(false);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvex 2.1.2 - not for clinical use"));
}

TEST(MainWindowOpeningTest, PluginActionTextsPerType)
{
    // A doubled ampersand shows as a single one in Qt menus. The 4Trelm ending carries over to the
    // text, VeltriICU has a text of its own, and matching is case-sensitive: kalvo gives an empty
    // text.
    const std::pair<const char *, const char *> cases[] = {
        {"Kalvo", "Spikes"},
        {"Tamrix", "Sources"},
        {"Veltri", "Trends&&Seizures"},
        {"Kalvo4Trelm", "Spikes4Trelm"},
        {"Veltri4Trelm", "Trends&&Seizures4Trelm"},
        {"OssingReview", "OssingReview"},
        {"OssingCalc", "OssingCalc"},
        {"VeltriICU", "Acute Care Trends"},
        {"kalvo", ""},
        {"Unknown", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainWindow::pluginMenuText(QString::fromLatin1(c.first)), QString::fromLatin1(c.second)) << c.first;
}

}  // namespace
