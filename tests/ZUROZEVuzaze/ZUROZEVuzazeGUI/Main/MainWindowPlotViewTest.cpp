// The main window's keys and view options as they reach real plots: a main plot (id 0) and a
// split plot (id 1) on a recording of ten minutes that nobody reads, so every effect is the
// window's own.
#include "CurveDistanceSliderWidget.h"
#include "EEGPlot.h"
#include "EEGPlotBottomMenu.h"
#include "ErrorCodesMsg.h"
#include "MainWindow.h"
#include "MontageEditor.h"
#include "Plot.h"
#include "VideoLineOverlay.h"
#include "ViewerCommonRecords.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// The begin carries a quarter second, so the recording spans 10:20:30.250 to 10:30:30.250, and the
// jump test picks its whole-second times inside or after that span.
const pt::ptime recordingBegin = pt::time_from_string("2023-05-17 10:20:30.250");

// Answers every modal box that opens meanwhile with No (or its only button) and keeps its title
// and text.
struct BoxAnswerer
{
    // Must exist before the call that opens the box: a modal box blocks its caller in a nested
    // event loop, and only this timer, which still fires in that loop, can end it. The connection
    // captures this, and it ends with the timer member.
    BoxAnswerer()
    {
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            // With no modal widget the cast gives null and the tick does nothing. A modal dialog
            // that is not a message box is left open, so a test that raises one has to close it by
            // other means.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Title and text are kept before the click, because answering ends the box. The '|'
            // joins both into one string that a test can compare whole or by its beginning.
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            if (QAbstractButton *no = box->button(QMessageBox::No))
                no->click();
            else
                box->accept();
        });
        timer.start(20);
    }
    QTimer timer;
    QStringList seen;
};

// Each test gets a fresh window on its own temporary folder, with both plots put straight into the
// window's members instead of being created by opening a file.
class PlotView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerViewerCommonMetaTypes();
        window = std::make_unique<MainWindow>(dir.path());
        window->resize(1200, 700);
        // makePlot hands the plots to the window's splitter, so the window has to exist by now.
        window->mainPlot = makePlot(0);
        window->splitPlots << makePlot(1);
        window->show();
        // Several tests ask for visibility or keyboard focus, which mean nothing until the window
        // is on the screen. A failure here ends the set-up, and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // Builds a plot in the state it would have with a recording shown, without a file: times, rate
    // and sample count are written into plot and canvas by hand. The id also decides the
    // constructor's flag, false for the main plot 0 and true for a split plot.
    Plot *makePlot(quint64 id)
    {
        auto *plot = new Plot(std::vector<QString>(), viewerapplyableMontages(), window->plotsplitter, id != 0, 1600,
                              id, nullptr, nullptr);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot stand
        // in a function that returns a pointer.
        EXPECT_EQ(plot->init(), 0);
        // The splitter becomes the plot's parent and deletes it with the window; the returned
        // pointer is only borrowed.
        window->plotsplitter->addWidget(plot);
        EEGPlot *canvas = plot->canvasWidget();
        // Plot and canvas keep their own copies of rate and times, so both have to be filled with
        // the same values.
        plot->samplingRate = 256.0;
        plot->recordingBeginTime = recordingBegin;
        plot->recordingEndTime = recordingBegin + pt::minutes(10);
        canvas->samplingRate = 256.0;
        canvas->recordingBegin = recordingBegin;
        canvas->recordingEnd = plot->recordingEndTime;
        // 600 s at 256 samples per second give 153600 samples, the same figure the scroll bar's
        // maximum is set from below.
        canvas->recordingSamples = 600 * 256;
        // Marks the canvas as showing a recording. Tests that need the state before any recording
        // is shown set it back to false.
        canvas->curvesInitialised = true;
        plot->plotBottomMenu->slot_setMaximumOfPlotScrollbar(600 * 256);
        // The scroll bar counts samples: a page of 2560 is 10 s at 256 samples per second.
        plot->plotBottomMenu->slot_setPageStepSize(2560);
        return plot;
    }
    QScrollBar *mainBar() const { return window->mainPlot->pageScrollBar(); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(PlotView, KeysPageTheMainPlotOrWalkTheMarkerList)
{
    EEGPlot *canvas = window->mainPlot->canvasWidget();
    // With the window as event filter, keys sent to the canvas pass through the window's
    // eventFilter first, which is where the paging is decided.
    canvas->installEventFilter(window.get());
    const int page = mainBar()->pageStep();
    const int single = mainBar()->singleStep();
    ASSERT_EQ(page, 2560);
    // If both steps were equal, the table could not tell an arrow with Shift from one without.
    ASSERT_LT(single, page);
    // Shift shortens the arrows from a page to a single step but makes no difference to Page Up
    // and Page Down. The keys expected to leave the bar alone have a move of 0.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int move;  // of the main plot's time scroll bar
    } cases[] = {
        {Qt::Key_Left, Qt::ShiftModifier, -single},  {Qt::Key_Right, Qt::ShiftModifier, single},
        {Qt::Key_Left, Qt::NoModifier, -page},       {Qt::Key_Right, Qt::NoModifier, page},
        {Qt::Key_PageUp, Qt::NoModifier, -page},     {Qt::Key_PageDown, Qt::NoModifier, page},
        {Qt::Key_PageUp, Qt::ShiftModifier, -page},  {Qt::Key_PageDown, Qt::ShiftModifier, page},
        {Qt::Key_Up, Qt::NoModifier, 0},             {Qt::Key_Down, Qt::NoModifier, 0},
        {Qt::Key_Up, Qt::ShiftModifier, 0},          {Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " mods " << int(c.mods));
        // Every case starts again at 10 * 2560 = 25600, so a page either way lands on 23040 or
        // 28160, far from both ends, and no case depends on the one before.
        mainBar()->setValue(10 * page);
        // Read after the main bar is set, so that only a movement caused by the key itself would
        // count.
        const int splitBefore = window->splitPlots.first()->pageScrollBar()->value();
        QTest::keyClick(canvas, c.key, c.mods);
        EXPECT_EQ(mainBar()->value(), 10 * page + c.move);
        // Only the main plot is paged by the keys.
        EXPECT_EQ(window->splitPlots.first()->pageScrollBar()->value(), splitBefore);
    }
    // Never beyond the ends.
    mainBar()->setValue(mainBar()->maximum() - 1);
    // One sample before the end, a full page would overshoot by 2559; the bar has to stop at its
    // maximum.
    QTest::keyClick(canvas, Qt::Key_PageDown);
    EXPECT_EQ(mainBar()->value(), mainBar()->maximum());
    mainBar()->setValue(1);
    // From 1 a page back would give -2559, which has to end at 0.
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(mainBar()->value(), 0);
}

TEST_F(PlotView, ArrowIsLeftToTheTimeFieldWhileItHasTheFocus)
{
    QLineEdit *timeField = window->mainPlot->timeBox;
    ASSERT_NE(timeField, nullptr);
    timeField->installEventFilter(window.get());
    window->activateWindow();
    timeField->setFocus();
    QApplication::processEvents();
    // Without real focus the window would be right to page the plot, so the test is skipped rather
    // than failed on such platforms.
    if (!timeField->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    mainBar()->setValue(5 * 2560);
    // The filter is called directly because its return value matters: false lets the event go on
    // to the field, where the arrow moves the text cursor. From 12800 the bar has room for a page
    // back, so an unwanted step would show.
    EXPECT_FALSE(window->eventFilter(timeField, &left));
    EXPECT_EQ(mainBar()->value(), 5 * 2560);
}

TEST_F(PlotView, CurveColoursAndSpectrogramFlagsReachEveryPlot)
{
    const QList<Plot *> plots{window->mainPlot, window->splitPlots.first()};
    // Off and then on, so at least one of the two calls changes the state whatever the plots
    // started with.
    for (bool on : {false, true}) {
        window->slot_curveColorsToggled(on);
        for (Plot *plot : plots) {
            EXPECT_EQ(plot->curveColorsOn, on);
            EXPECT_EQ(plot->canvasWidget()->curveColorsOn, on);
        }
    }
    window->slot_startFrequencyAnalysis(s_viewerparams());
    for (Plot *plot : plots)
        EXPECT_TRUE(plot->canvasWidget()->spectrogramRunning);
    // Created after the analysis has started, so the count covers the closing alone.
    QSignalSpy indicator(window.get(), &MainWindow::sig_removeIndicatorLine);
    window->slot_timeFrequencyAnalysisClosed();
    EXPECT_EQ(indicator.count(), 1);
    for (Plot *plot : plots)
        EXPECT_FALSE(plot->canvasWidget()->spectrogramRunning);
}

TEST_F(PlotView, VideoSwitchShowsTheDockAndTheLineOnlyWhileOn)
{
    EEGPlot *mainCanvas = window->mainPlot->canvasWidget();
    // A canvas without an overlay counts as showing no line, which spares each check its own null
    // test.
    auto lineShown = [](EEGPlot *c) { return c->videoLineOverlay() && c->videoLineOverlay()->lineShown(); };

    // The button follows the video's presence alone, while the line also needs the player to be
    // open.
    window->slot_enableVideoLine(true);  // the player has a video, but the user has not switched it on
    EXPECT_TRUE(window->playVideoBtn->isEnabled());
    EXPECT_FALSE(lineShown(mainCanvas));

    window->slot_openVideoPlayer(true);
    EXPECT_TRUE(window->isVideoPlayerOpen);
    EXPECT_TRUE(window->videoPlayer->isVisible());
    window->slot_enableVideoLine(true);
    EXPECT_TRUE(lineShown(mainCanvas));

    // Closing the player has to hide the line by itself; the video's absence is reported only
    // afterwards, and that disables the button.
    window->slot_openVideoPlayer(false);
    EXPECT_FALSE(window->isVideoPlayerOpen);
    EXPECT_FALSE(window->videoPlayer->isVisible());
    EXPECT_FALSE(lineShown(mainCanvas));
    window->slot_enableVideoLine(false);
    EXPECT_FALSE(window->playVideoBtn->isEnabled());
}

// The dock closed by its own close button (which reports the player switched off) releases the
// menu and tool-bar switch, so that one press of the switch opens the dock again.
TEST_F(PlotView, TheVideoDockClosedByItsOwnButtonReleasesTheSwitch)
{
    // Wired as the window's start-up wires the switch.
    ASSERT_TRUE(QObject::connect(window->actionVideo_Player, &QAction::toggled, window.get(),
                                 &MainWindow::slot_openVideoPlayer));
    // Triggering a disabled action does nothing, so the test would otherwise never reach the slot.
    window->actionVideo_Player->setEnabled(true);
    window->actionVideo_Player->trigger();
    ASSERT_TRUE(window->actionVideo_Player->isChecked());
    ASSERT_TRUE(window->videoPlayer->isVisible());

    // The slot is called while the action is still checked, so the window itself has to uncheck
    // it.
    window->slot_openVideoPlayer(false);  // what the dock's close button reports
    EXPECT_FALSE(window->videoPlayer->isVisible());
    EXPECT_FALSE(window->actionVideo_Player->isChecked());

    // Were the switch still checked, this press would uncheck it and ask for closing, and the user
    // would need a second press to see the dock.
    window->actionVideo_Player->trigger();
    EXPECT_TRUE(window->actionVideo_Player->isChecked());
    EXPECT_TRUE(window->videoPlayer->isVisible());
    EXPECT_TRUE(window->isVideoPlayerOpen);
}

TEST_F(PlotView, JumpOutsideTheRecordingAsksAndNoKeepsEverything)
{
    // A session and a file are named so that an unwanted closing of the recording would show as a
    // changed id or an emptied list.
    window->sessionId = 12;
    window->currentFiles = QStringList{QStringLiteral("/rec/a.bsf")};
    BoxAnswerer boxes;
    window->slot_jumpToEEG(QStringLiteral("2023-05-17 11:00:00"));  // after the end
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.first().startsWith(QStringLiteral("Warning|The selected marker is outside")));
    EXPECT_EQ(window->sessionId, 12);
    EXPECT_EQ(window->currentFiles.size(), 1);

    window->slot_jumpToEEG(QStringLiteral("2023-05-17 10:25:00"));  // inside: no question
    window->slot_jumpToEEG(QStringLiteral("no time at all"));       // nothing to jump to
    EXPECT_EQ(boxes.seen.size(), 1);

    // Before a recording is shown nothing happens at all.
    window->mainPlot->canvasWidget()->curvesInitialised = false;
    // The same time raised the question above; only the cleared flag keeps it from being asked
    // again.
    window->slot_jumpToEEG(QStringLiteral("2023-05-17 11:00:00"));
    EXPECT_EQ(boxes.seen.size(), 1);
}

TEST_F(PlotView, SmallDialogsRefusedWhileTheirReasonHolds)
{
    BoxAnswerer boxes;
    // A recording is open: the display calibration would change the scale under it.
    window->sessionId = 3;
    // Opened first to show that the refused calibration also hides this slider.
    window->slot_openCurveDistanceSettings();
    ASSERT_TRUE(window->curveDistanceSliderWidget->isVisible());
    window->slot_openDisplayCalibrationDialog();
    EXPECT_EQ(boxes.seen, QStringList{QStringLiteral("Close EEG|Please close the currently opened EEG.")});
    EXPECT_FALSE(window->curveDistanceSliderWidget->isVisible());
    // The refusal comes before the dialog is created, so the pointer stays null.
    EXPECT_EQ(window->displayCalibrationDialog, nullptr);

    // Plug-ins run: the montage editor stays closed.
    boxes.seen.clear();
    // The test supplies the editor itself, so that its flag can be raised before the slot is
    // called.
    window->montageEditor = new MontageEditor(nullptr);
    window->montageEditor->pluginsRunning = true;
    window->slot_showMontageEditor();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.first().startsWith(QStringLiteral("Montage editor currently not available|")));
    EXPECT_FALSE(window->montageEditor->isVisible());
    window->montageEditor->pluginsRunning = false;
    // The same call succeeds once the flag is down, and the count of 1 below shows that no second
    // box came up.
    window->slot_showMontageEditor();
    EXPECT_TRUE(window->montageEditor->isVisible());
    EXPECT_EQ(boxes.seen.size(), 1);
}

TEST_F(PlotView, CurveDistanceScalesEveryPlotsArea)
{
    s_channelSetup setup;
    s_channelGroup group;
    group.groupText = QStringLiteral("EEG");
    for (const char *label : {"Fp1", "Fp2", "C3", "C4", "O1", "O2"})
        group.channelLabels.push_back(QString::fromLatin1(label));
    setup.channelGroups.push_back(group);
    for (Plot *plot : {window->mainPlot, window->splitPlots.first()}) {
        plot->canvasWidget()->setChannelSetup(setup);
        // The 6 matches the six labels in the group; each plot needs its own curves before its
        // canvas has a height to scale.
        ASSERT_TRUE(plot->canvasWidget()->rebuildCurves(6));
    }
    // Lets pending layout and resize events run before the heights are read.
    QApplication::processEvents();

    window->slot_curveDistanceChanged(150, true, false);
    for (Plot *plot : {window->mainPlot, window->splitPlots.first()}) {
        EEGPlot *canvas = plot->canvasWidget();
        // With a base height of 0 the comparison below would hold without anything having been
        // scaled.
        ASSERT_GT(canvas->baseCanvasHeight, 0);
        // The product is cut to whole pixels: a base of 333 gives 499.5 and so 499.
        EXPECT_EQ(plot->scrollAreaWidgetContents->minimumHeight(), int(canvas->baseCanvasHeight * 1.5));
    }
    window->slot_curveDistanceChanged(120, false, true);
    for (Plot *plot : {window->mainPlot, window->splitPlots.first()}) {
        EEGPlot *canvas = plot->canvasWidget();
        EXPECT_DOUBLE_EQ(canvas->curveDistancePercent, 120);
        // The factor applies to the base height and not to the height already stretched: with a
        // base of 400 the first call gives 600 and this one 480, not 720.
        EXPECT_EQ(plot->scrollAreaWidgetContents->minimumHeight(), int(1.2 * canvas->baseCanvasHeight));
    }
}

TEST_F(PlotView, StoppedPluginManagerGivesUpEntriesOnlyWithARecordingLoaded)
{
    // Error boxes are swallowed, since a modal one would stop the test. The presenter is shared by
    // the whole process, so the earlier one is kept and put back at the end.
    const auto previous =
        ErrorCodesMsg::setBoxPresenter([](QMessageBox::Icon, QWidget *, const QString &, const QString &) {});
    // Adds an entry that looks like a running plug-in: available, checked and with a target id. A
    // change to any of these is then visible.
    auto running = [this](int targetID) {
        auto *entry = new PluginMenuEntry;
        entry->pluginType = QStringLiteral("Veltri");
        entry->targetID = targetID;
        entry->isAvailable = true;
        entry->action = new QAction(entry->pluginType, window.get());
        entry->action->setCheckable(true);
        entry->action->setChecked(true);
        window->pluginActions.append(entry);
        return entry;
    };
    QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);
    PluginMenuEntry *loaded = running(4);
    window->slot_gotError(300, QStringLiteral("-1"), QString());
    EXPECT_FALSE(loaded->action->isChecked());
    EXPECT_FALSE(loaded->isAvailable);
    ASSERT_EQ(exits.count(), 1);
    // The exit has to name the target of the entry given up, here 4.
    EXPECT_EQ(exits.first().first().toInt(), 4);

    // The main plot shows nothing (files may still be named): the entries stay as they are.
    window->mainPlot->canvasWidget()->curvesInitialised = false;
    window->currentFiles = QStringList{QStringLiteral("/rec/a.bsf")};
    window->slot_resetErrorCodes();
    PluginMenuEntry *idle = running(5);
    window->slot_gotError(300, QStringLiteral("-1"), QString());
    EXPECT_TRUE(idle->action->isChecked());
    EXPECT_TRUE(idle->isAvailable);
    // Still the one exit from the first half; target 5 was not asked to end.
    EXPECT_EQ(exits.count(), 1);
    ErrorCodesMsg::setBoxPresenter(previous);
}

}  // namespace

// Needs no plots, so it stands outside the fixture with a window of its own that is never shown.
TEST(MainWindowDesktop, WindowsBeyondTheScreensComeBack)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1, one less than this sum, and would shift the limits in
    // the table by a pixel.
    const int right = screen.left() + screen.width();
    // Each limit is tried on both sides. On a screen 1920 wide starting at 0, x = 1951 is brought
    // back and 1950 stays.
    const struct
    {
        QPoint at;
        bool moved;
    } cases[] = {
        {{right + 31, 10}, true},   // 31 px beyond the right edge
        {{right + 30, 10}, false},  // still within reach
        {{10, screen.height() + 1}, true},
        {{10, screen.height()}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        // A new parentless widget for each case; the slot is not handed it and has to find it
        // among the application's top-level windows.
        QWidget stray;
        stray.resize(300, 200);
        stray.move(c.at);
        stray.show();
        window.slot_desktopResizedDuringRuntime(0);
        // A window brought back ends 30 px short of the right edge at the top: 300 wide on a
        // screen 1920 wide gives x = 1590, y = 0, whichever edge it had crossed.
        if (c.moved)
            EXPECT_EQ(stray.pos(), QPoint(right - 300 - 30, 0));
        else
            EXPECT_EQ(stray.pos(), c.at);
    }
}
