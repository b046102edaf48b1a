// The main view's creation and wiring, and the split view beside it, checked on a real main
// window with real views, video dock, marker list, montage editor (over an embedded Firebird
// database) and time-frequency manager.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "CurveDistanceSliderWidget.h"
#include "DBConnectionArgs.h"
#include "DisplayCalibration.h"
#include "EEGPlot.h"
#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EEGViewerProvider.h"
#include "EncryptedJsonSettings.h"
#include "ErrorCodesMsg.h"
#include "FirebirdTemplate.h"
#include "MarkerList.h"
#include "MontageEditor.h"
#include "PatientEditorDialog.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PlotLegend.h"
#include "PlotMarkerOverlay.h"
#include "SettingsPaths.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"
#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"
#include "ViewerRunningMode.h"

#include "DatabaseConn.h"

#include "BsfFixture.h"
#include "../VideoPlayer/VideoClips.h"
#include "LogCapture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QMessageBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QScrollBar>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using QuorvexTest::emptyFirebirdTemplate;

class MainPlotWiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        previousPresenter = ErrorCodesMsg::setBoxPresenter(
            [this](QMessageBox::Icon, QWidget *, const QString &title, const QString &) { boxes << title; });
        previousEnder = MainWindow::setProcessEnder([this](int code) { exitCodes << code; });
        runningMode = ViewerRunningMode::PatientDatabase;
        {
            CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
            config.setValue(QStringLiteral("PlotConfig/DownSamplingEnabled"), QStringLiteral("false"));
            config.setValue(QStringLiteral("PlotConfig/MaximumChannelAllocation"), QStringLiteral("7"));
            config.setValue(QStringLiteral("PlotConfig/MarkerAlphaValues/DefaultMarkerState"), QStringLiteral("33"));
            config.setValue(QStringLiteral("PlotConfig/MarkerAlphaValues/SpecialMarkerState"), QStringLiteral("144"));
            config.setValue(QStringLiteral("Dorirazedud/autoStartUp"), QStringLiteral("true"));
            ASSERT_TRUE(config.sync());
        }
        window = std::make_unique<MainWindow>(home.path());
        // A critical end in a silent run is recorded by its exit code instead of a box.
        window->isSilentMode = true;
    }

    void TearDown() override
    {
        window.reset();
        ErrorCodesMsg::setBoxPresenter(previousPresenter);
        MainWindow::setProcessEnder(previousEnder);
    }

    // The montage editor reads an empty database of its own, as it would the configured one.
    void giveMontageEditorDatabase()
    {
        DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
        const QString empty = emptyFirebirdTemplate();
        ASSERT_FALSE(empty.isEmpty());
        const QString folder = home.path() + QStringLiteral("/db/");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(empty, folder + QStringLiteral("viewer.FDB")));
        QFile::setPermissions(folder + QStringLiteral("viewer.FDB"), QFile::ReadOwner | QFile::WriteOwner);
        auto *editor = new MontageEditor(nullptr);
        editor->setConnectionArgs(
            DBConnectionArgs(folder, QStringLiteral("viewer.FDB"), QString(), QString(), QString(), false));
        window->montageEditor = editor;
    }

    void loadMainPlot()
    {
        giveMontageEditorDatabase();
        window->slot_loadMainPlot();
        ASSERT_TRUE(exitCodes.isEmpty()) << "the main view's creation ended the program";
        ASSERT_NE(window->mainPlot, nullptr);
    }

    QTemporaryDir home;
    QStringList boxes;
    QList<int> exitCodes;
    std::unique_ptr<MainWindow> window;
    ErrorCodesMsg::BoxPresenter previousPresenter;
    MainWindow::ProcessEnder previousEnder;
};

TEST_F(MainPlotWiring, MainViewIsPlotZeroHiddenWithTheCommonConfigurationAndTheTimeFrequencyManager)
{
    loadMainPlot();
    Plot *plot = window->mainPlot;
    EXPECT_EQ(plot->getPlotID(), 0u);
    EXPECT_EQ(window->plotIdCounter, 0);
    EXPECT_FALSE(plot->isSplit);
    EXPECT_TRUE(plot->isHidden());
    EXPECT_EQ(plot->parent(), window.get());
    EXPECT_FALSE(plot->downSamplingEnabled);
    EXPECT_EQ(plot->canvasWidget()->maxChannelAllocation, 7);
    EXPECT_EQ(plot->canvasWidget()->defaultMarkerAlpha, 33);
    EXPECT_EQ(plot->canvasWidget()->specialMarkerAlpha, 144);
    // The view follows the form's video control.
    EXPECT_EQ(plot->videoControl, window->findChild<VideoPlayerControl *>(QStringLiteral("videoPlayerControl")));
    ASSERT_NE(window->timeFrequencyPlotManager, nullptr);
    EXPECT_EQ(window->montageEditor->parent(), nullptr);
    EXPECT_TRUE(window->splitPlots.isEmpty());
}

TEST_F(MainPlotWiring, PluginMenuListsTheFourEntriesAndTheTimeFrequencyCommandAboveTheDorirazedud)
{
    loadMainPlot();
    const QList<QAction *> menu = window->menuPlugins->actions();
    const int distributor = menu.indexOf(window->actionConnect_to_ORVDistributor);
    ASSERT_GE(distributor, 5);
    QStringList texts;
    for (int i = distributor - 5; i < distributor; ++i)
        texts << menu.at(i)->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Spikes"), QStringLiteral("Trends&&Seizures"), QStringLiteral("Sources"),
                                  QStringLiteral("Acute Care Trends"), window->actionTFPlot->text()}));
    EXPECT_EQ(menu.at(distributor - 1), window->actionTFPlot);
    EXPECT_FALSE(window->actionTFPlot->isEnabled());

    ASSERT_EQ(window->pluginActions.size(), 4);
    const QStringList products{QStringLiteral("Kalvo"), QStringLiteral("Veltri"), QStringLiteral("Tamrix"),
                               QStringLiteral("VeltriICU")};
    const QList<QAction *> bar = window->toolBarPlugin->actions();
    for (int i = 0; i < 4; ++i) {
        const PluginMenuEntry *entry = window->pluginActions.at(i);
        SCOPED_TRACE(products.at(i).toStdString());
        EXPECT_EQ(entry->pluginType, products.at(i));
        EXPECT_EQ(entry->targetID, -2);
        // No type is available before the Dorirazedud has reported it; without a recording the
        // buttons stay disabled.
        EXPECT_FALSE(entry->isAvailable);
        EXPECT_TRUE(entry->action->isCheckable());
        EXPECT_FALSE(entry->action->isEnabled());
        EXPECT_EQ(entry->action->parent(), window.get());
        EXPECT_TRUE(bar.contains(entry->action));
    }
    EXPECT_EQ(window->pluginActions.at(2)->action->toolTip(),
              QStringLiteral("Start source localization by right-clicking over a marker"));
    EXPECT_TRUE(bar.contains(window->actionTFPlot));
    EXPECT_EQ(window->toolBarPlugin->allowedAreas(), Qt::TopToolBarArea);
}

// The Dorirazedud reports its types some seconds after the viewer's start, often when the
// recording of the command line is already shown: a type reported then is offered by the main
// view at once (source localisation in its marker menu), as one reported before the recording is.
TEST_F(MainPlotWiring, TypeReportedWhileARecordingIsShownIsOfferedByTheMainView)
{
    loadMainPlot();
    window->currentFiles = QStringList{QStringLiteral("/recordings/a.bsf")};
    window->sessionId = 12;
    const QString sourcesType = QStringLiteral("Tamrix");
    const std::map<QString, QAction *> &offered = window->mainPlot->canvasWidget()->pluginActions;
    ASSERT_EQ(offered.count(sourcesType), 0u);

    window->slot_insertPluginInToolMenu(sourcesType);

    EXPECT_EQ(offered.count(sourcesType), 1u);
    const PluginMenuEntry *sources = window->pluginActions.at(2);
    ASSERT_EQ(sources->pluginType, sourcesType);
    EXPECT_TRUE(sources->isAvailable);
    EXPECT_TRUE(sources->action->isEnabled());
}

// One relay or slot connection: what is emitted and what is seen at the other end.
struct Wire
{
    const char *name;
    // Connects the observer (counting into *seen) and returns its connection.
    std::function<QMetaObject::Connection(MainWindow *, int *)> observe;
    std::function<void(MainWindow *)> fire;
};

TEST_F(MainPlotWiring, EverySignalReachesItsReceiverExactlyOnce)
{
    loadMainPlot();
    namespace pt = boost::posix_time;
    auto count = [](int *seen) { return [seen](auto &&...) { ++*seen; }; };
    const std::vector<Wire> wires = {
        {"window time-frequency command -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_timeFrequencyAnalysis, count(s)); },
         [](MainWindow *w) { emit w->sig_timeFrequencyAnalysis(); }},
        {"window metadata -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_sendMetaData, count(s)); },
         [](MainWindow *w) { emit w->sig_sendMetaData({QStringLiteral("a.bsf")}, {QStringLiteral("EEG")}); }},
        {"window grid -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_showPlotGrid, count(s)); },
         [](MainWindow *w) { emit w->sig_showPlotGrid(false); }},
        {"window group gaps -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_groupGaps, count(s)); },
         [](MainWindow *w) { emit w->sig_groupGaps(false); }},
        {"window indicator line removal -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_removeIndicatorLine, count(s)); },
         [](MainWindow *w) { emit w->sig_removeIndicatorLine(); }},
        {"view results at a moment -> window",
         [&](MainWindow *w, int *s) { return QObject::connect(w, &MainWindow::sig_showResultsInVeltri, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_showResultsInVeltri(QStringLiteral("2024-01-01 10:00:00")); }},
        {"view marker request -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_requestMarkerUpdate, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_requestMarkerUpdate(0, pt::ptime(), pt::ptime()); }},
        {"view selected-marker request -> marker list",
         [&](MainWindow *w, int *s) {
             return QObject::connect(w->globalMarkerList, &MarkerList::sig_requestCurrentSelectedMarker, count(s));
         },
         [](MainWindow *w) { emit w->mainPlot->sig_requestCurrentSelectedMarker(); }},
        {"view marker change -> marker list",
         [&](MainWindow *w, int *s) {
             return QObject::connect(w->globalMarkerList, &MarkerList::sig_sendMarkerContentUpdate, count(s));
         },
         [](MainWindow *w) { emit w->mainPlot->sig_sendMarkerContentUpdate({}); }},
        {"view marker deletion -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_sendMarkerDeleteUpdate, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_sendMarkerDeleteUpdate({1}); }},
        {"view marker visibility -> marker list",
         [&](MainWindow *w, int *s) {
             return QObject::connect(w->globalMarkerList, &MarkerList::sig_sendMarkerVisibilityUpdate, count(s));
         },
         [](MainWindow *w) { emit w->mainPlot->sig_sendMarkerVisibilityUpdate({1}); }},
        {"view scroll to marker -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_scrollToThisMarker, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_scrollToThisMarker(4); }},
        {"view file markers -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_patientMarkers, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_patientMarkers({}, QStringLiteral("BSF")); }},
        {"view impedances -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_impedanceMeasurements, count(s)); },
         [](MainWindow *w) { emit w->mainPlot->sig_impedanceMeasurements({}); }},
        {"marker list highlight -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_highlightMarker, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_highlightMarker(3, 2); }},
        {"marker list selection -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_selectMarker, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_selectMarker(3); }},
        {"marker list completer -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_updateCompleterListInPlot, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_updateCompleterListInPlot({QStringLiteral("Spike")}); }},
        {"marker list marker types -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_initMarkerDialogMarkerTypes, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_initMarkerDialogMarkerTypes({}); }},
        {"marker list plug-in marker -> window",
         [&](MainWindow *w, int *s) { return QObject::connect(w, &MainWindow::sig_selectPluginMarker, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_selectPluginMarker(QStringLiteral("t")); }},
        {"marker list nearest marker -> window",
         [&](MainWindow *w, int *s) { return QObject::connect(w, &MainWindow::sig_nearestMarkerAtTimePointFinished, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_nearestMarkerAtTimePointFinished(QStringLiteral("t")); }},
        {"montage editor montages -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_initMontages, count(s)); },
         [](MainWindow *w) { emit w->montageEditor->sig_initMontages({}, QStringLiteral("Recorded"), true); }},
        {"montage editor montages -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_initMontages, count(s)); },
         [](MainWindow *w) { emit w->montageEditor->sig_initMontages({}, QStringLiteral("Recorded"), true); }},
        {"time-frequency indicator line -> view",
         [&](MainWindow *w, int *s) { return QObject::connect(w->mainPlot, &Plot::sig_updateIndicatorLine, count(s)); },
         [](MainWindow *w) { emit w->timeFrequencyPlotManager->sig_updateIndicatorLine(QStringLiteral("t")); }},
    };
    for (const Wire &wire : wires) {
        SCOPED_TRACE(wire.name);
        int seen = 0;
        const QMetaObject::Connection observer = wire.observe(window.get(), &seen);
        ASSERT_TRUE(observer);
        wire.fire(window.get());
        EXPECT_EQ(seen, 1);
        QObject::disconnect(observer);
    }
}

TEST_F(MainPlotWiring, ViewReportsReachTheWindowsOwnRoads)
{
    loadMainPlot();
    // The start-up progress follows the view's module initialisation.
    ASSERT_TRUE(window->showInitProgressDialog());
    emit window->mainPlot->sig_updateIntitProgressDlg(42);
    EXPECT_EQ(window->initProgressDialog->value(), 42);
    EXPECT_TRUE(exitCodes.isEmpty());
    // A critical error of the view ends the (silent) program with a failure.
    emit window->mainPlot->sig_terminateApplicationDueCriticalError();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::silentFailureExitCode});
}

// A failure on the way ends the program; nothing of the later steps runs.
TEST_F(MainPlotWiring, FailuresEndTheProgramAndStopTheCreation)
{
    delete window->findChild<VideoPlayerControl *>(QStringLiteral("videoPlayerControl"));
    window->slot_loadMainPlot();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::silentFailureExitCode});
    EXPECT_EQ(window->timeFrequencyPlotManager, nullptr);
    EXPECT_TRUE(window->pluginActions.size() == 4);
}

TEST_F(MainPlotWiring, MontageEditorFailureEndsTheProgramAfterTheViewAndTheVideoDockWereSetUp)
{
    auto *editor = new MontageEditor(nullptr);
    QStringList editorMessages;
    editor->setMessageSink([&](QMessageBox::Icon, const QString &title, const QString &) { editorMessages << title; });
    editor->setConnectionArgs(DBConnectionArgs(home.path() + QStringLiteral("/none/"), QStringLiteral("missing.FDB"),
                                               QString(), QString(), QString(), false));
    window->montageEditor = editor;
    window->slot_loadMainPlot();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::silentFailureExitCode});
    ASSERT_NE(window->mainPlot, nullptr);
    EXPECT_NE(window->mainPlot->videoControl, nullptr);
    EXPECT_NE(window->videoPlayer->mediaPlayer(), nullptr);
    EXPECT_EQ(window->timeFrequencyPlotManager, nullptr);
}

}  // namespace

namespace {

// A view as the synchronisation sees it once a recording is drawn in it: curves there and a
// scroll range to move in. A split view has no provider thread, so the pages it asks for are
// never answered and nothing else changes it.
void pretendRecordingShown(Plot *plot)
{
    plot->canvasWidget()->curvesInitialised = true;
    plot->samplingRate = 256.0;
    QScrollBar *bar = plot->plotBottomMenu->plotScrollBar;
    const QSignalBlocker block(bar);
    bar->setRange(0, 100000);
    bar->setValue(0);
}

// Waits, turning the event loop, until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class SplitView : public MainPlotWiring
{
protected:
    void SetUp() override
    {
        MainPlotWiring::SetUp();
        loadMainPlot();
    }

    Plot *split() const { return window->splitPlots.isEmpty() ? nullptr : window->splitPlots.first(); }

    // A generated recording of four channels and 30 s in the test's folder.
    static void writeRecording(const QString &file)
    {
        QString error;
        ASSERT_TRUE(BsfFixture::write(file,
                                      {QStringLiteral("--channels"), QStringLiteral("4"),
                                       QStringLiteral("--samples-per-record"), QStringLiteral("256"),
                                       QStringLiteral("--cycles"), QStringLiteral("30"),
                                       QStringLiteral("--reliability"), QStringLiteral("none")},
                                      error))
            << error.toStdString();
    }

    // The patient manager on the montage editor's (empty) database, as the window's own start
    // would make it.
    void makePatientManager()
    {
        window->patientManager = new PatientManager(window.get());
        ASSERT_TRUE(window->patientManager->init(
            QStringLiteral("QIBASE"),
            DBConnectionArgs(home.path() + QStringLiteral("/db/"), QStringLiteral("viewer.FDB"), QString(),
                             QString(), QString(), false),
            false, QString()));
    }

    // Recordings are opened by the tests themselves: no command line is evaluated, and the
    // recordings are no sessions of the database, so the marker list has none to show. Waits for
    // the main view's data chain.
    void prepareOpening()
    {
        window->isCommandLinePending = false;
        window->markerList = nullptr;
        makePatientManager();
        bool mainChainReady = false;
        ASSERT_TRUE(QObject::connect(window->mainPlot, &Plot::sig_initializingFinished, window.get(),
                                     [&mainChainReady] { mainChainReady = true; }));
        ASSERT_TRUE(waitUntil([&] { return mainChainReady; })) << "the main view's data chain did not start";
    }

    // A generated recording of 256 channels opened in the main view of a window of a common
    // screen's size; every request the main view sends is kept in `asked`.
    void openManyChannels(const QString &name, int rate, int seconds, std::vector<s_viewerparams> &asked)
    {
        const QString file = home.path() + QLatin1Char('/') + name;
        QString error;
        ASSERT_TRUE(BsfFixture::write(file,
                                      {QStringLiteral("--channels"), QStringLiteral("256"),
                                       QStringLiteral("--samples-per-record"), QString::number(rate),
                                       QStringLiteral("--cycles"), QString::number(seconds),
                                       QStringLiteral("--reliability"), QStringLiteral("none")},
                                      error))
            << error.toStdString();
        prepareOpening();
        if (HasFatalFailure())
            return;
        window->resize(1600, 1000);
        window->show();
        Plot *main = window->mainPlot;
        // The fixture's configuration allocates for a few channels only.
        main->canvasWidget()->maxChannelAllocation = 256;
        ASSERT_TRUE(QObject::connect(main, &Plot::sig_getData, window.get(),
                                     [&asked](const s_viewerparams &params, qulonglong) { asked.push_back(params); }));
        window->setFilesToOpen({file});
        window->resetRecordingView();
    }
    // A generated recording drawn in the main view, with the view's video control and its play
    // button, for the video tests.
    void openForVideo(Plot *&main, VideoPlayerControl *&control, QPushButton *&play)
    {
        const QString file = home.path() + QStringLiteral("/video.bsf");
        writeRecording(file);
        ASSERT_NO_FATAL_FAILURE(prepareOpening());
        main = window->mainPlot;
        control = main->videoControl;
        ASSERT_NE(control, nullptr);
        play = control->findChild<QPushButton *>(QStringLiteral("playVideoBtn"));
        ASSERT_NE(play, nullptr);
        window->setFilesToOpen({file});
        window->resetRecordingView();
        ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
            << "the recording was not drawn in the main view";
    }
};

TEST_F(SplitView, ActionCreatesOneViewThenHidesAndShowsTheSameView)
{
    Plot *main = window->mainPlot;
    main->plotGridOn = false;
    main->groupGapsOn = false;
    main->curveColorsOn = false;
    std::map<QString, s_markerType> types;
    types[QStringLiteral("Spike")].markerTypeName = QStringLiteral("Spike");
    main->slot_initMarkerDialogMarkerTypes(types);

    window->actionSplit_Plot->setChecked(true);
    window->slot_splitPlot();
    ASSERT_EQ(window->splitPlots.size(), 1);
    ASSERT_TRUE(exitCodes.isEmpty());
    Plot *view = split();
    EXPECT_EQ(view->getPlotID(), 1u);
    EXPECT_EQ(window->plotIdCounter, 1);
    EXPECT_TRUE(view->isSplit);
    EXPECT_EQ(view->parent(), window.get());
    EXPECT_EQ(view->contentsMargins(), QMargins(5, 5, 5, 5));
    EXPECT_FALSE(view->plotGridOn);
    EXPECT_FALSE(view->groupGapsOn);
    EXPECT_FALSE(view->curveColorsOn);
    EXPECT_EQ(view->ruledMarkerTypes.count(QStringLiteral("Spike")), 1u);
    EXPECT_FALSE(view->downSamplingEnabled);
    EXPECT_EQ(view->canvasWidget()->maxChannelAllocation, 7);
    EXPECT_EQ(view->canvasWidget()->specialMarkerAlpha, 144);

    // The second use hides it and unchecks the action; the third shows the same view again.
    window->slot_splitPlot();
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(window->actionSplit_Plot->isChecked());
    main->plotGridOn = true;
    // The main view's filters as the user changed them meanwhile.
    QComboBox *lowPass = main->plotMenu->filterLowPass;
    ASSERT_GE(lowPass->count(), 2);
    lowPass->setCurrentIndex((lowPass->currentIndex() + 1) % lowPass->count());
    QComboBox *highPass = main->plotMenu->filterHighPass;
    ASSERT_GE(highPass->count(), 2);
    highPass->setCurrentIndex((highPass->currentIndex() + 1) % highPass->count());
    window->actionSplit_Plot->setChecked(true);
    window->slot_splitPlot();
    ASSERT_EQ(window->splitPlots.size(), 1);
    EXPECT_EQ(split(), view);
    EXPECT_EQ(window->plotIdCounter, 1);
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(view->plotGridOn);
    EXPECT_EQ(view->plotMenu->filterLowPass->currentText(), lowPass->currentText());
    EXPECT_EQ(view->plotMenu->filterHighPass->currentText(), highPass->currentText());
    EXPECT_EQ(view->plotMenu->montageComboBox->currentText(), main->plotMenu->montageComboBox->currentText());
}

TEST_F(SplitView, OwnCloseButtonUnchecksTheActionAndTheNextUseShowsItAgain)
{
    window->actionSplit_Plot->setChecked(true);
    window->slot_splitPlot();
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    int toggles = 0;
    QObject::connect(window->actionSplit_Plot, &QAction::toggled, [&toggles](bool) { ++toggles; });
    view->slot_closeBtnClicked();
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(window->actionSplit_Plot->isChecked());
    // The menu state is set with the action's signals blocked: it never triggers the split road.
    EXPECT_EQ(toggles, 0);
    window->slot_splitPlot();
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(window->splitPlots.size(), 1);
}

TEST_F(SplitView, LinkedScrollingMovesTheOtherViewOnceAndOnlyTheMainViewPlays)
{
    window->slot_splitPlot();
    Plot *main = window->mainPlot;
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    pretendRecordingShown(view);

    window->slot_connectPlotScrolling(true);
    EXPECT_TRUE(view->plotsLinked);
    EXPECT_FALSE(view->plotBottomMenu->playBtn->isEnabled());
    EXPECT_FALSE(view->plotBottomMenu->pagingAllowed);
    EXPECT_FALSE(view->plotBottomMenu->playTimer->isActive());
    // The main view without a recording is left as it is.
    EXPECT_FALSE(main->plotsLinked);

    // The main view scrolled: the split view follows to the same value and does not send it back.
    int echoes = 0;
    QObject::connect(view, &Plot::sig_synchronizeOtherPlots, [&echoes](int, bool, qulonglong) { ++echoes; });
    emit main->sig_synchronizeOtherPlots(700, false, 0);
    EXPECT_EQ(view->plotBottomMenu->plotScrollBar->value(), 700);
    EXPECT_EQ(echoes, 0);
    // A synchronisation to the value the view already shows does not move it, and must not make
    // the view swallow the user's next scroll.
    emit main->sig_synchronizeOtherPlots(700, false, 0);
    // The user's own scroll in the split view afterwards is reported to the others.
    view->plotBottomMenu->plotScrollBar->setValue(900);
    EXPECT_EQ(echoes, 1);
    // A report of the split view itself does not move it, and the main view without curves is not
    // scrolled.
    const int mainValue = main->plotBottomMenu->plotScrollBar->value();
    emit view->sig_synchronizeOtherPlots(300, false, 1);
    EXPECT_EQ(view->plotBottomMenu->plotScrollBar->value(), 900);
    EXPECT_EQ(main->plotBottomMenu->plotScrollBar->value(), mainValue);

    window->slot_connectPlotScrolling(false);
    EXPECT_FALSE(view->plotsLinked);
    EXPECT_TRUE(view->plotBottomMenu->playBtn->isEnabled());
    EXPECT_TRUE(view->plotBottomMenu->pagingAllowed);
}

TEST_F(SplitView, SplitViewWithoutCurvesIsNeitherScrolledNorAskedForMarkers)
{
    window->slot_splitPlot();
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    int markerRequests = 0;
    QObject::connect(view, &Plot::sig_requestMarkerUpdate,
                     [&markerRequests](qulonglong, boost::posix_time::ptime, boost::posix_time::ptime) { ++markerRequests; });
    const int before = view->plotBottomMenu->plotScrollBar->value();
    emit window->mainPlot->sig_synchronizeOtherPlots(700, false, 0);
    emit window->mainPlot->sig_synchronizeMarkerOtherPlots(0);
    EXPECT_EQ(view->plotBottomMenu->plotScrollBar->value(), before);
    EXPECT_EQ(markerRequests, 0);

    // With its recording drawn, a marker change in the main view makes it ask for its page's markers.
    pretendRecordingShown(view);
    emit window->mainPlot->sig_synchronizeMarkerOtherPlots(0);
    EXPECT_GE(markerRequests, 1);
    // Its own report does not.
    markerRequests = 0;
    emit view->sig_synchronizeMarkerOtherPlots(1);
    EXPECT_EQ(markerRequests, 0);
}

TEST_F(SplitView, SplitViewIsWiredToTheWindowMarkerListMontagesAndTimeFrequencyManager)
{
    window->slot_splitPlot();
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    namespace pt = boost::posix_time;
    auto count = [](int *seen) { return [seen](auto &&...) { ++*seen; }; };
    const std::vector<Wire> wires = {
        {"window grid -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_showPlotGrid, count(s)); },
         [](MainWindow *w) { emit w->sig_showPlotGrid(true); }},
        {"window group gaps -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_groupGaps, count(s)); },
         [](MainWindow *w) { emit w->sig_groupGaps(true); }},
        {"window indicator removal -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_removeIndicatorLine, count(s)); },
         [](MainWindow *w) { emit w->sig_removeIndicatorLine(); }},
        {"split marker request -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_requestMarkerUpdate, count(s)); },
         [&](MainWindow *) { emit view->sig_requestMarkerUpdate(1, pt::ptime(), pt::ptime()); }},
        {"split marker change -> marker list",
         [&](MainWindow *w, int *s) {
             return QObject::connect(w->globalMarkerList, &MarkerList::sig_sendMarkerContentUpdate, count(s));
         },
         [&](MainWindow *) { emit view->sig_sendMarkerContentUpdate({}); }},
        {"split marker deletion -> marker list",
         [&](MainWindow *w, int *s) { return QObject::connect(w->globalMarkerList, &MarkerList::sig_sendMarkerDeleteUpdate, count(s)); },
         [&](MainWindow *) { emit view->sig_sendMarkerDeleteUpdate({2}); }},
        {"marker list highlight -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_highlightMarker, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_highlightMarker(2, 1); }},
        {"marker list selection -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_selectMarker, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_selectMarker(2); }},
        {"marker list marker types -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_initMarkerDialogMarkerTypes, count(s)); },
         [](MainWindow *w) { emit w->globalMarkerList->sig_initMarkerDialogMarkerTypes({}); }},
        {"montage editor montages -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_initMontages, count(s)); },
         [](MainWindow *w) { emit w->montageEditor->sig_initMontages({}, QStringLiteral("Recorded"), true); }},
        {"time-frequency indicator line -> split view",
         [&](MainWindow *, int *s) { return QObject::connect(view, &Plot::sig_updateIndicatorLine, count(s)); },
         [](MainWindow *w) { emit w->timeFrequencyPlotManager->sig_updateIndicatorLine(QStringLiteral("t")); }},
    };
    for (const Wire &wire : wires) {
        SCOPED_TRACE(wire.name);
        int seen = 0;
        const QMetaObject::Connection observer = wire.observe(window.get(), &seen);
        ASSERT_TRUE(observer);
        wire.fire(window.get());
        EXPECT_EQ(seen, 1);
        QObject::disconnect(observer);
    }
    // The split view's menu report sets the action without triggering it.
    emit view->sig_updateSplitPlotMenuState(true);
    EXPECT_TRUE(window->actionSplit_Plot->isChecked());
    EXPECT_EQ(window->splitPlots.size(), 1);
    // A critical error of the split view ends the program as one of the main view does.
    emit view->sig_terminateApplicationDueCriticalError();
    EXPECT_EQ(exitCodes, QList<int>{MainWindow::silentFailureExitCode});
}

// A recording opened while the split view is shown and a plug-in runs: the main view, the split
// view and the time-frequency manager each answer their reset through the recording's data
// access, the plug-in is ended on the way, and the last answer opens the recording, which the
// main view then draws; the split view, shown again, draws it too. Each view reads through a
// real data chain from a generated BSF recording.
TEST_F(SplitView, RecordingOpenedWithTheSplitViewShownAndAPluginRunningIsDrawnInBothViews)
{
    const QString first = home.path() + QStringLiteral("/first.bsf");
    const QString second = home.path() + QStringLiteral("/second.bsf");
    writeRecording(first);
    writeRecording(second);
    prepareOpening();
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;

    // The first recording, opened through the reset cycle of the main view alone.
    window->setFilesToOpen({first});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the first recording was not drawn in the main view";
    EXPECT_EQ(window->currentFiles, QStringList{first});

    // The split view beside it, reading the recording through a chain of its own.
    window->actionSplit_Plot->setChecked(true);
    window->slot_splitPlot();
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    bool splitChainReady = false;
    ASSERT_TRUE(QObject::connect(view, &Plot::sig_initializingFinished, window.get(),
                                 [&splitChainReady] { splitChainReady = true; }));
    ASSERT_TRUE(waitUntil([&] { return splitChainReady; })) << "the split view's data chain did not start";
    view->loadPatientData(window->currentFiles);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->canvasWidget()->curvesInitialised; }))
        << "the first recording was not drawn in the split view";

    // A plug-in runs on the recording.
    PluginMenuEntry *running = nullptr;
    for (PluginMenuEntry *entry : window->pluginActions)
        if (entry->pluginType == QLatin1String("VeltriICU"))
            running = entry;
    ASSERT_NE(running, nullptr);
    running->targetID = 7;
    QSignalSpy exits(window.get(), &MainWindow::sig_exitPlugin);

    // Another recording and then the same one again: each time every reporter answers and the
    // recording opens once.
    for (const QString &file : {second, second}) {
        SCOPED_TRACE(file.toStdString());
        main->canvasWidget()->curvesInitialised = false;
        window->setFilesToOpen({file});
        window->resetRecordingView();
        EXPECT_TRUE(window->currentFiles.isEmpty());
        EXPECT_TRUE(view->isHidden());
        ASSERT_TRUE(waitUntil([&] { return window->currentFiles == QStringList{file}; }))
            << "the reset cycle never completed: main view pending " << main->resetPending << ", split view pending "
            << view->resetPending << ", time-frequency manager pending "
            << window->timeFrequencyPlotManager->resetPending;
        EXPECT_FALSE(main->isReset);
        EXPECT_FALSE(view->isReset);
        ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
            << "the recording was not drawn in the main view";
        EXPECT_FALSE(main->isHidden());
    }
    ASSERT_GE(exits.size(), 1);
    EXPECT_EQ(exits.first().at(0).toInt(), 7);
    EXPECT_EQ(running->targetID, -2);

    // The split view stays hidden until asked for; shown again, it draws the opened recording.
    view->canvasWidget()->curvesInitialised = false;
    window->actionSplit_Plot->setChecked(true);
    window->slot_splitPlot();
    EXPECT_FALSE(view->isHidden());
    ASSERT_TRUE(waitUntil([&] { return view->canvasWidget()->curvesInitialised; }))
        << "the opened recording was not drawn in the split view";
    EXPECT_EQ(view->recordingFiles, QStringList{second});
    EXPECT_TRUE(exitCodes.isEmpty());
}

// The video line of one recording is not the next one's: its position and the stops of the
// closed recording's playback (by a click, by scrolling) are gone when another recording opens,
// so the next video positions move the line again.
TEST_F(SplitView, AnotherRecordingStartsWithTheVideoLineAtThePageBeginAndFreeToFollowTheVideo)
{
    const QString first = home.path() + QStringLiteral("/first.bsf");
    const QString second = home.path() + QStringLiteral("/second.bsf");
    writeRecording(first);
    writeRecording(second);
    prepareOpening();
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;
    VideoPlayerControl *control = main->videoControl;
    ASSERT_NE(control, nullptr);
    auto *play = control->findChild<QPushButton *>(QStringLiteral("playVideoBtn"));
    ASSERT_NE(play, nullptr);

    window->setFilesToOpen({first});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the first recording was not drawn in the main view";
    // The video plays, the user clicks 3 s into the page and scrolls.
    play->setChecked(true);
    ASSERT_TRUE(control->getIsPlaying());
    main->slot_moveVideoLineToMouseClick(
        Plot::timeText(main->canvasWidget()->pageBegin + boost::posix_time::seconds(3)));
    control->slot_stopVideoPlayByScrolling();
    ASSERT_TRUE(control->isStoppedByMouse());
    ASSERT_DOUBLE_EQ(control->getVideoLinePosition(), 3.0);

    main->canvasWidget()->curvesInitialised = false;
    window->setFilesToOpen({second});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the second recording was not drawn in the main view";
    EXPECT_DOUBLE_EQ(control->getVideoLinePosition(), 0.0);
    EXPECT_FALSE(control->getIsPlaying());
    EXPECT_FALSE(play->isChecked());
    EXPECT_FALSE(control->isStoppedByMouse());
    EXPECT_FALSE(control->isStoppedByScrolling());
    EXPECT_FALSE(control->isStoppedByMarker());
    QSignalSpy moved(control, &VideoPlayerControl::sig_changeVideoLinePosition);
    control->syncVideoPosition(1.5);
    ASSERT_EQ(moved.size(), 1) << "a position of the second recording's video did not move the line";
    EXPECT_DOUBLE_EQ(moved.first().at(0).toDouble(), 1.5);
}

// A video played to its end leaves nothing playing: the play button comes up with it, so that
// one press plays the video again instead of the first press only releasing the button.
TEST_F(SplitView, TheVideosEndReleasesThePlayButtonAndOnePressPlaysAgain)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clip";
    Plot *main = nullptr;
    VideoPlayerControl *control = nullptr;
    QPushButton *play = nullptr;
    ASSERT_NO_FATAL_FAILURE(openForVideo(main, control, play));

    // A one-second clip from the page's begin.
    QString error;
    const QString clips = home.path() + QStringLiteral("/clips");
    const QString clip = VideoClips::make(clips, QStringLiteral("VID.MP4"), 1, 0, VideoClips::mpeg4(), 25, error);
    ASSERT_FALSE(clip.isEmpty()) << error.toStdString();
    VideoInformation info;
    info.folder = clips;
    info.fileName = QStringLiteral("VID.MP4");
    info.begin = main->canvasWidget()->pageBegin;
    info.end = info.begin + boost::posix_time::microseconds(qint64(VideoClips::duration(clip) * 1e6));
    main->slot_patientVideoInformation(viewerVideoInfoVector{info});
    window->videoPlayer->slot_patientVideoInformation(QString(), info.begin, info.end, viewerVideoInfoVector{info});
    window->slot_openVideoPlayer(true);
    play->setEnabled(true);

    QMediaPlayer *player = window->videoPlayer->mediaPlayer();
    QSignalSpy ended(window->videoPlayer, &VideoPlayerWidget::sig_videoEnded);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(play->isChecked());
    ASSERT_TRUE(waitUntil([&] { return player->state() == QMediaPlayer::PlayingState; }, 10000))
        << "the clip did not start playing";
    ASSERT_TRUE(waitUntil([&] { return ended.size() > 0; }, 10000)) << "the clip did not end";
    QTest::qWait(200);
    EXPECT_NE(player->state(), QMediaPlayer::PlayingState);
    EXPECT_FALSE(play->isChecked()) << "the play button stayed pressed after the video's end";
    EXPECT_FALSE(control->getIsPlaying());

    // With the line back at the clip's begin, one press plays the video again.
    control->setVideoLinePosition(0.0);
    ASSERT_TRUE(waitUntil([&] { return player->mediaStatus() == QMediaPlayer::BufferedMedia; }, 10000));
    QSignalSpy start(main, &Plot::sig_startVideoPlay);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(play->isChecked());
    ASSERT_EQ(start.size(), 1);
    EXPECT_TRUE(start.first().at(1).toBool());
    EXPECT_TRUE(waitUntil([&] { return player->state() == QMediaPlayer::PlayingState; }, 10000))
        << "one press did not play the video again";
}

// A video file that cannot be played (gone from its folder, or damaged) plays nothing: the play
// button pressed over it comes up again, so that the user does not see a running video over a
// still picture and the next press starts instead of only releasing the button.
TEST_F(SplitView, AVideoThatCannotBePlayedReleasesThePlayButton)
{
    Plot *main = nullptr;
    VideoPlayerControl *control = nullptr;
    QPushButton *play = nullptr;
    ASSERT_NO_FATAL_FAILURE(openForVideo(main, control, play));

    struct Case {
        const char *what;
        QByteArray content;  // empty: the file is missing
    };
    const Case cases[] = {
        {"a file missing from its folder", QByteArray()},
        {"a file of no video format", QByteArray(64 * 1024, 'x')},
    };
    for (const Case &c : cases) {
        const QString folder = home.path() + QStringLiteral("/clips-") + QString::number(&c - cases);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!c.content.isEmpty()) {
            QFile damaged(folder + QStringLiteral("/VID.MP4"));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            ASSERT_EQ(damaged.write(c.content), c.content.size());
        }
        VideoInformation info;
        info.folder = folder;
        info.fileName = QStringLiteral("VID.MP4");
        info.begin = main->canvasWidget()->pageBegin;
        info.end = info.begin + boost::posix_time::seconds(10);
        main->slot_patientVideoInformation(viewerVideoInfoVector{info});
        window->videoPlayer->slot_patientVideoInformation(QString(), info.begin, info.end, viewerVideoInfoVector{info});
        window->videoPlayer->resetVideo();
        window->slot_openVideoPlayer(true);
        play->setEnabled(true);

        QTest::mouseClick(play, Qt::LeftButton);
        QMediaPlayer *player = window->videoPlayer->mediaPlayer();
        // GStreamer may take a while to give up on a damaged file.
        waitUntil([&] { return window->videoPlayer->statusText() ==
                               QLatin1String("The current media cannot be played."); }, 30000);
        QTest::qWait(300);
        EXPECT_EQ(window->videoPlayer->statusText().toStdString(), "The current media cannot be played.") << c.what;
        EXPECT_NE(player->state(), QMediaPlayer::PlayingState) << c.what;
        EXPECT_FALSE(play->isChecked()) << c.what << ": the play button stayed pressed over a video that cannot play";
        EXPECT_FALSE(control->getIsPlaying()) << c.what;
        control->uncheckPlayButton();
    }
}

// Files of no recording chosen in the patient manager's file dialog while no recording is shown,
// and the dialog that would store them cancelled: nothing opens, and the recording's commands
// (split, close, the recycle bin of the recording closed before) stay disabled.
TEST_F(SplitView, CancelledStoringOfChosenFilesLeavesTheRecordingCommandsDisabled)
{
    const QString file = home.path() + QStringLiteral("/unknown.bsf");
    writeRecording(file);
    prepareOpening();
    if (HasFatalFailure())
        return;
    runningMode = ViewerRunningMode::PatientDatabase;
    ASSERT_TRUE(window->currentFiles.isEmpty());
    QStringList dialogs;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&dialogs] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialogs << dialog->metaObject()->className();
            dialog->reject();
        }
    });
    answer.start();

    window->slot_loadPatientEEG({file});

    EXPECT_EQ(dialogs, QStringList{QStringLiteral("AssociateUnkownFileDialog")});
    EXPECT_TRUE(window->currentFiles.isEmpty());
    for (QAction *action : {window->actionSplit_Plot, window->actionGroup_Gaps, window->actionCurve_colors,
                            window->actionSet_curve_distance, window->actionPlot_ShowPlotGrid,
                            window->actionClose_File, window->actionConnect_Plots,
                            window->actionShow_deleted_markers, window->actionEmpty_Recycle_Bin})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
}

// A recording opened read-only (the temporary session, whose files the database does not list)
// and a marker outside it: "reload" closes the recording and opens the same files again, instead
// of asking the database for the session's files, finding none and leaving the window empty.
TEST_F(SplitView, ReloadForAMarkerOutsideAReadOnlyRecordingOpensItsFilesAgain)
{
    const QString file = home.path() + QStringLiteral("/readonly.bsf");
    writeRecording(file);
    prepareOpening();
    if (HasFatalFailure())
        return;
    runningMode = ViewerRunningMode::TemporarySession;
    Plot *main = window->mainPlot;
    window->slot_openFilesFromSession({file}, 5, 6, QStringLiteral("FybhPnyfh_gmr9wwtklxg5kxg29pciwa6c2b"),
                                      QStringLiteral("Unknown"));
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the recording was not drawn in the main view";
    ASSERT_EQ(window->currentFiles, QStringList{file});

    QStringList asked;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked << box->windowTitle();
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->done(QMessageBox::No);
        }
    });
    answer.start();
    // The marker lies a minute after the recording's end.
    window->slot_jumpToEEG(Plot::timeText(main->recordingEndTime + boost::posix_time::minutes(1)));
    // Drawn again only once the reload has opened the files anew.
    main->canvasWidget()->curvesInitialised = false;
    EXPECT_EQ(asked, QStringList{QStringLiteral("Warning")});
    EXPECT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }, 10000))
        << "the recording was not opened again";
    EXPECT_EQ(window->currentFiles.join(QLatin1Char(',')).toStdString(), file.toStdString());
    EXPECT_EQ(window->filesToOpen.join(QLatin1Char(',')).toStdString(), file.toStdString());
    EXPECT_FALSE(main->isHidden());
    EXPECT_TRUE(window->actionClose_File->isEnabled());
    EXPECT_EQ(window->sessionId, 5);
    EXPECT_EQ(runningMode, ViewerRunningMode::TemporarySession);
    runningMode = ViewerRunningMode::PatientDatabase;
}

// A recording still being written: each new end the data access reports moves the time box's
// latest time, the marker editor's end and the scroll range (the newest two seconds withheld), and
// a page near the end follows it, unless a marker is being edited there; a page further back stays.
TEST_F(SplitView, AGrowingRecordingMovesTheTimeBoxTheMarkerEditorAndTheLastPageWithItsEnd)
{
    const QString file = home.path() + QStringLiteral("/growing.bsf");
    writeRecording(file);
    prepareOpening();
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;
    window->setFilesToOpen({file});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the recording was not drawn in the main view";
    EEGPlot *canvas = main->canvasWidget();
    QScrollBar *bar = main->pageScrollBar();
    const boost::posix_time::ptime begin = main->recordingBeginTime;
    ASSERT_FALSE(begin.is_special());
    // A page of a few seconds, so that the 30-s recording has room behind the last page.
    ASSERT_LT(canvas->pageDurationSeconds(), 20.0);
    const int threshold = static_cast<int>(std::ceil(16.0 * canvas->secondsPerCm));
    ASSERT_LT(threshold, 10);
    const auto latest = [&] { return main->plotBottomMenu->timeBoxHelper->maximumDateTime(); };
    const auto at = [&](int seconds) {
        return QDateTime::fromString(
            QString::fromStdString(boost::posix_time::to_iso_extended_string(begin + boost::posix_time::seconds(seconds)))
                .left(19),
            Qt::ISODate);
    };

    // On the last page: the recording grows by three seconds and the page goes with it.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return !canvas->pageBegin.is_special() && canvas->pageEndTime() >= begin + boost::posix_time::seconds(29); }));
    const int before = bar->maximum();
    main->slot_sendUpdateFileEndTime(begin + boost::posix_time::seconds(33));
    EXPECT_EQ(bar->maximum(), before + 256) << "31 s of 33 are offered";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the last page did not follow the end";
    EXPECT_EQ(latest(), at(33));
    ASSERT_NE(canvas->markerEditor, nullptr);
    EXPECT_EQ(canvas->markerEditor->recordingEnd, begin + boost::posix_time::seconds(33));
    EXPECT_EQ(main->recordingEndTime, begin + boost::posix_time::seconds(33));
    ASSERT_TRUE(waitUntil([&] {
        return std::abs((canvas->pageEndTime() - (begin + boost::posix_time::seconds(31))).total_milliseconds()) < 10;
    })) << "the page drawn does not end at the newest offered second";

    // While a marker is edited on that page, the page stays where it is.
    canvas->markerEditor->isEditing = true;
    const int editing = bar->value();
    main->slot_sendUpdateFileEndTime(begin + boost::posix_time::seconds(34));
    EXPECT_EQ(bar->value(), editing);
    EXPECT_EQ(bar->maximum(), before + 2 * 256);
    EXPECT_EQ(latest(), at(34));
    canvas->markerEditor->isEditing = false;

    // A page at the recording's begin is left there.
    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return canvas->pageBegin == begin; }));
    main->slot_sendUpdateFileEndTime(begin + boost::posix_time::seconds(35));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(latest(), at(35));
    EXPECT_TRUE(exitCodes.isEmpty());
}

// A recording of 256 channels in a window of a common screen's size: neighbouring curves stay at
// least 0.79 cm apart (the curve distance at 100 %), their labels beside them do not overlap, and
// the view's vertical scroll bar reaches the last channel.
TEST_F(SplitView, ManyChannelsKeepTheirSpacingAndTheViewScrollsThroughThem)
{
    std::vector<s_viewerparams> asked;
    openManyChannels(QStringLiteral("many.bsf"), 256, 12, asked);
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; }))
        << "the recording was not drawn in the main view";
    EEGPlot *canvas = main->canvasWidget();
    ASSERT_EQ(canvas->channelCount, 256u);
    QScrollBar *vertical = main->plotScrollArea->verticalScrollBar();
    const auto spacingUnits = [&] { return canvas->canvas()->height() / canvas->dotsPerCmY * 70.0 / 257.0; };
    waitUntil([&] { return spacingUnits() >= 55.0 && vertical->isVisible(); }, 5000);
    ASSERT_TRUE(waitUntil([&] {
        return !main->requestInFlight && main->requestQueue.empty() && canvas->blockSamples > 0
               && main->lastSentParams.beginTime == canvas->recordingBegin;
    })) << "the first page did not settle";

    // The bar narrows the canvas before the first page is asked for: that page is read once, at
    // the width it is drawn at, and drawn in full.
    std::vector<int> firstPageReads;
    for (const s_viewerparams &params : asked)
        if (params.isDataRequest && params.beginTime == canvas->recordingBegin)
            firstPageReads.push_back(params.samplesNeeded);
    QStringList widths;
    for (int samples : firstPageReads)
        widths << QString::number(samples);
    ASSERT_EQ(firstPageReads.size(), 1u) << "the first page was asked for with " << widths.join(QStringLiteral(", ")).toStdString()
                                         << " samples; the canvas shows " << canvas->samplesPerPage;
    EXPECT_EQ(firstPageReads.front(), canvas->samplesPerPage);
    EXPECT_EQ(canvas->pageBegin, canvas->recordingBegin);
    EXPECT_GE(spacingUnits(), 55.0) << "curves " << spacingUnits() / 70.0 << " cm apart";
    EXPECT_LE(spacingUnits(), 61.0);
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_LT(main->plotScrollArea->viewport()->height(), canvas->height());

    // Each channel's label keeps a height of its own.
    const auto legendButtons = [&] {
        size_t n = 0;
        for (const auto &group : main->plotLegend->channelButtons)
            n += group.size();
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return legendButtons() == 256u; }, 5000)) << legendButtons() << " labels";
    QCoreApplication::processEvents();
    std::vector<QRect> labels;
    for (const auto &group : main->plotLegend->channelButtons)
        for (const QWidget *button : group)
            labels.push_back(QRect(button->mapTo(main, QPoint(0, 0)), button->size()));
    ASSERT_EQ(labels.size(), 256u);
    for (size_t i = 1; i < labels.size(); ++i) {
        ASSERT_GE(labels[i].height(), 12) << "label " << i;
        ASSERT_GE(labels[i].top(), labels[i - 1].bottom()) << "labels " << i - 1 << " and " << i << " overlap";
    }

    // Scrolled to the bottom, the last channel's label is inside the view.
    vertical->setValue(vertical->maximum());
    QCoreApplication::processEvents();
    const QWidget *last = main->plotLegend->channelButtons.back().back();
    const QRect inView(last->mapTo(main->plotScrollArea->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(main->plotScrollArea->viewport()->rect().contains(inView)) << "last label at " << inView.y();
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(SplitView, AfterTheXResolutionChangesThePagesAroundAreReadOnceAndTheReadingRests)
{
    // 256 channels at 512 Hz: pages of 65,536 samples and more are kept and the pages beside
    // them read ahead. Pages kept at the earlier x resolution stood nearer the screen than the
    // next page of the longer new length, which was dropped as soon as it was read and read
    // again, over and over, while the view was otherwise idle.
    namespace pt = boost::posix_time;
    std::vector<s_viewerparams> asked;
    openManyChannels(QStringLiteral("long.bsf"), 512, 120, asked);
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;
    EEGPlot *canvas = main->canvasWidget();
    // Settled: nothing in flight and nothing asked for during the last second.
    const auto settle = [&] {
        size_t seen = asked.size();
        QElapsedTimer quiet;
        quiet.start();
        return waitUntil(
            [&] {
                if (asked.size() != seen || main->requestInFlight || !main->requestQueue.empty()) {
                    seen = asked.size();
                    quiet.restart();
                }
                return canvas->blockSamples > 0 && quiet.elapsed() > 1000;
            },
            15000);
    };
    ASSERT_TRUE(waitUntil([&] { return canvas->curvesInitialised; })) << "the recording was not drawn";
    ASSERT_TRUE(settle()) << "the first page did not settle";
    ASSERT_GE(static_cast<double>(canvas->samplesPerPage) * 256.0, 65536.0) << canvas->samplesPerPage;
    main->pageForward();
    ASSERT_TRUE(settle()) << "the second page did not settle";

    const size_t before = asked.size();
    main->plotBottomMenu->slot_xResolutionChanged(QString::number(canvas->secondsPerCm * 2.0));
    const bool rested = settle();
    std::map<std::pair<pt::ptime, int>, int> reads;
    for (size_t i = before; i < asked.size(); ++i)
        if (asked[i].isDataRequest)
            ++reads[{asked[i].beginTime, asked[i].samplesNeeded}];
    QStringList twice;
    for (const auto &read : reads)
        if (read.second > 1)
            twice << QStringLiteral("%1 x%2").arg(QString::fromStdString(pt::to_simple_string(read.first.first))).arg(read.second);
    EXPECT_TRUE(rested) << asked.size() - before << " pages asked for without rest";
    EXPECT_TRUE(twice.isEmpty()) << "read more than once: " << twice.join(QStringLiteral(", ")).toStdString();
    // The page of the new length, the one after it and the one before it.
    EXPECT_LE(reads.size(), 3u);
    EXPECT_NEAR(canvas->blockSamples * canvas->pointStep, canvas->samplesPerPage, 1e-6);

    // The next page of the new length is drawn from memory: nothing more is read for it.
    const size_t readBeforeTurn = asked.size();
    main->pageForward();
    ASSERT_TRUE(waitUntil([&] { return !main->requestInFlight && main->lastSentParams.beginTime == canvas->pageBegin; }));
    for (size_t i = readBeforeTurn; i < asked.size(); ++i)
        EXPECT_NE(asked[i].beginTime, canvas->pageBegin) << "the page turned to was read again";
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(SplitView, TheSpectrogramOfTheOpenRecordingIsReadThroughTheDataAccess)
{
    // The recording's description crosses threads as the viewer program registers it; the
    // pipeline finds its resources in the program's folder, where the viewer runs.
    registerViewerCommonMetaTypes();
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const QString file = home.path() + QStringLiteral("/tf.bsf");
    writeRecording(file);
    prepareOpening();
    if (HasFatalFailure())
        return;
    Plot *main = window->mainPlot;

    boost::posix_time::ptime start;
    EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
    ASSERT_TRUE(QObject::connect(provider, &EEGViewerProvider::sig_sendInitialData, window.get(),
                                 [&start](ublas_matrix_fc, Rational::Rational<int>, s_channelSetup,
                                          std::vector<ElecType>, boost::posix_time::ptime begin,
                                          boost::posix_time::ptime, FileMontagesMap, quint64) { start = begin; }));
    window->setFilesToOpen({file});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised && !start.is_special(); }))
        << "the recording was not drawn in the main view";

    // Twenty seconds of the recording, as a plot's request would name them; the manager asks the
    // recording's data access for them piece by piece and draws them.
    TFPlotManager *tf = window->timeFrequencyPlotManager;
    QSignalSpy errors(tf, &TFPlotManager::sig_sendError);
    s_viewerparams params;
    params.files = window->currentFiles;
    params.beginTime = start + boost::posix_time::seconds(2);
    params.samplesNeeded = 20 * 256;
    tf->slot_startFrequencyAnalysis(params);
    TFPlotConfigWindow *config = tf->configWindow();
    ASSERT_TRUE(config->isVisible());
    QTest::mouseClick(config->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    TFPlotWindow *spectrogram = tf->plotWindow();
    ASSERT_TRUE(waitUntil([&] {
        return spectrogram->progress->maximum() > 0 && spectrogram->progress->value() == spectrogram->progress->maximum();
    })) << "the spectrogram window received " << spectrogram->progress->value() << " of "
        << spectrogram->progress->maximum();
    EXPECT_EQ(errors.size(), 0);
}

// The artefact-separation module's standard electrodes reach the patient editor too, which offers
// them as reference electrodes.
TEST_F(SplitView, StandardElectrodesReachThePatientManagersDialogs)
{
    makePatientManager();
    if (HasFatalFailure())
        return;
    PatientEditorDialog *editor = window->patientManager->getPatientEditorDialog();
    ASSERT_NE(editor, nullptr);
    const int handle = 0;
    const std::vector<QString> labels{QStringLiteral("Fp1"), QStringLiteral("Cz"), QStringLiteral("O2")};
    window->slot_sendClarvoInformation(labels, &handle);
    EXPECT_EQ(editor->standardElectrodeVector(), labels);
}

TEST_F(SplitView, ClearingTheSplitViewDeletesItAndGivesBackItsIdentifier)
{
    window->slot_splitPlot();
    QPointer<Plot> view = split();
    ASSERT_FALSE(view.isNull());
    window->slot_clearPlot(7);
    EXPECT_EQ(window->splitPlots.size(), 1);
    window->slot_clearPlot(1);
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(window->splitPlots.isEmpty());
    EXPECT_EQ(window->plotIdCounter, 0);
    // The main view stays.
    EXPECT_NE(window->mainPlot, nullptr);
    // A new split view gets identifier 1 again.
    window->slot_splitPlot();
    ASSERT_EQ(window->splitPlots.size(), 1);
    EXPECT_EQ(split()->getPlotID(), 1u);
}

TEST_F(SplitView, SeparationReportOfOneViewFreesTheOtherViewAndTheWindow)
{
    window->slot_splitPlot();
    Plot *main = window->mainPlot;
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    main->recordingFiles = QStringList{QStringLiteral("/rec/a.bsf")};
    view->recordingFiles = main->recordingFiles;
    window->resize(900, 600);
    const struct
    {
        Plot *calculating;
        Plot *other;
    } cases[] = {{main, view}, {view, main}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.calculating->getPlotID());
        // One view starts separating: the window keeps its size and holds the other view back.
        window->slot_artefactSeperationIsActuallyCalculating(true, c.calculating->getPlotID());
        ASSERT_EQ(window->minimumSize(), window->maximumSize());
        ASSERT_FALSE(c.other->plotMenu->isEnabled());
        ASSERT_FALSE(c.other->canvasWidget()->isEnabled());
        // Its module cannot separate the recording: the view's own report frees both.
        c.calculating->slot_sendError(830, c.calculating->getPlotID(), QString());
        EXPECT_TRUE(c.other->plotMenu->isEnabled());
        EXPECT_TRUE(c.other->plotBottomMenu->isEnabled());
        EXPECT_TRUE(c.other->canvasWidget()->isEnabled());
        EXPECT_EQ(window->minimumSize(), QSize(0, 0));
        EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(SplitView, OnlyTheMainViewsCurveDistanceMinimumReachesThePanel)
{
    window->slot_splitPlot();
    ASSERT_NE(split(), nullptr);
    auto storedAfter = [this](Plot *reporter) {
        window->slot_openCurveDistanceSettings();
        CurveDistanceSliderWidget *panel = window->curveDistanceSliderWidget;
        panel->slider->setValue(50);
        emit reporter->sig_minCurveDistanceReached(true);
        panel->slider->setValue(30);
        QTest::mouseClick(panel->saveBtn, Qt::LeftButton);
        EncryptedJsonSettings user(userConfigFilePath(CurveDistanceSliderWidget::userSettingsName()));
        return user.value(CurveDistanceSliderWidget::settingsKey()).toString();
    };
    // The split view's report does not reach the panel: the slider's value is stored.
    EXPECT_EQ(storedAfter(split()), QStringLiteral("30"));
    // The main view's curves stood at their minimum at 50: that is what is stored.
    EXPECT_EQ(storedAfter(window->mainPlot), QStringLiteral("50"));
    // The minimum is left again: the slider decides once more.
    emit window->mainPlot->sig_minCurveDistanceReached(false);
    window->slot_openCurveDistanceSettings();
    window->curveDistanceSliderWidget->slider->setValue(40);
    QTest::mouseClick(window->curveDistanceSliderWidget->saveBtn, Qt::LeftButton);
    EXPECT_EQ(EncryptedJsonSettings(userConfigFilePath(CurveDistanceSliderWidget::userSettingsName()))
                  .value(CurveDistanceSliderWidget::settingsKey())
                  .toString(),
              QStringLiteral("40"));
}

TEST_F(SplitView, NewScreenCalibrationReachesTheMainAndTheSplitView)
{
    window->slot_splitPlot();
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    QSignalSpy mainNews(window->mainPlot, &Plot::sig_updateScrenCalibration);
    QSignalSpy splitNews(view, &Plot::sig_updateScrenCalibration);
    // The user sets bars of 412 and 523 pixels for 10 cm and confirms.
    QTimer answer;
    bool answered = false;
    QObject::connect(&answer, &QTimer::timeout, [&answered]() {
        auto *dialog = qobject_cast<DisplayCalibration *>(QApplication::activeModalWidget());
        if (!dialog || answered)
            return;
        answered = true;
        dialog->widthSpin->setValue(412);
        dialog->heightSpin->setValue(523);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    answer.start(20);
    window->slot_openDisplayCalibrationDialog();
    ASSERT_TRUE(answered);
    EXPECT_EQ(mainNews.count(), 1);
    EXPECT_EQ(splitNews.count(), 1);
    for (Plot *plot : {window->mainPlot, view}) {
        EXPECT_NEAR(plot->canvasWidget()->dotsPerCmX, 41.2, 1e-4);
        EXPECT_NEAR(plot->canvasWidget()->dotsPerCmY, 52.3, 1e-4);
    }
    EXPECT_EQ(window->displayCalibrationDialog, nullptr);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(SplitView, ClearedBackgroundOfOneViewRepaintsOnlyTheOthers)
{
    window->slot_splitPlot();
    Plot *main = window->mainPlot;
    Plot *view = split();
    ASSERT_NE(view, nullptr);
    window->plotsplitter->addWidget(main);
    window->plotsplitter->addWidget(view);
    window->resize(1000, 600);
    window->show();
    main->show();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PaintCounter mainPaints;
    PaintCounter splitPaints;
    main->installEventFilter(&mainPaints);
    view->installEventFilter(&splitPaints);
    QApplication::processEvents();
    mainPaints.paints = 0;
    splitPaints.paints = 0;

    emit view->sig_resetBackgroundPlot(view->getPlotID());
    QTRY_VERIFY(mainPaints.paints > 0);
    EXPECT_EQ(splitPaints.paints, 0);

    emit main->sig_resetBackgroundPlot(main->getPlotID());
    QTRY_VERIFY(splitPaints.paints > 0);

    // A view that carries its reset mark is left alone.
    main->isReset = true;
    QApplication::processEvents();
    mainPaints.paints = 0;
    emit view->sig_resetBackgroundPlot(view->getPlotID());
    QTest::qWait(100);
    EXPECT_EQ(mainPaints.paints, 0);
    main->isReset = false;
}

// A damaged recording opened in the real window with its real views and data chain: the file is
// a Micromed recording cut behind its header, which the reader refuses. The catalogue's boxes are counted and each is held open for a moment, as a
// person reading it does, so that whatever the window does meanwhile happens here too.
class DamagedRecording : public SplitView
{
protected:
    void SetUp() override
    {
        // The recording's description crosses threads as the viewer program registers it.
        registerViewerCommonMetaTypes();
        SplitView::SetUp();
        if (HasFatalFailure())
            return;
        // Boxes and ends are seen as a person sees them, not as a silent run ends.
        window->isSilentMode = false;
        ErrorCodesMsg::setBoxPresenter([this](QMessageBox::Icon, QWidget *, const QString &title, const QString &text) {
            boxes << title;
            boxTexts << text;
            QTest::qWait(300);
        });
        {
            // The temporary session of files the database does not hold lives in the view's database.
            CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
            config.setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
            config.setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
            config.setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), home.path() + QStringLiteral("/db/"));
            config.setValue(QStringLiteral("DatabaseConfig/DatabaseName"), QStringLiteral("viewer.FDB"));
            ASSERT_TRUE(config.sync());
        }
        prepareOpening();
        if (HasFatalFailure())
            return;
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A Micromed recording of four channels at 256 samples/s, cut after `keep` bytes: its header
    // is whole, the tables and the data behind it are gone.
    QString writeCutMicromed(const QString &name, qint64 keep)
    {
        const QString path = home.path() + QLatin1Char('/') + name;
        QByteArray out;
        if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/micromed_fixture.py"), path,
                                     QStringLiteral("--recipe"),
                                     QStringLiteral("{\"channels\": 4, \"frames\": 2560, \"rate\": 256}")},
                                    QByteArray(), &out) != 0)
            return QString();
        return QFile::resize(path, keep) ? path : QString();
    }

    // Whether the main view covers any part of the window's menu bar.
    bool mainViewCoversMenuBar() const
    {
        Plot *main = window->mainPlot;
        if (!main || !main->isVisible())
            return false;
        const QRect view(main->mapTo(window.get(), QPoint(0, 0)), main->size());
        const QRect menu(window->menuBar()->mapTo(window.get(), QPoint(0, 0)), window->menuBar()->size());
        return view.intersects(menu);
    }

    // The window after an error: one box, few log lines, nothing more on a click, no view above
    // the menus and no impossible time in the time box.
    void expectOneErrorAndAUsableWindow(const LogCapture &)
    {
        QTest::qWait(1500);
        EXPECT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral(" | ")).toStdString();
        QTest::mouseClick(window->centralwidget, Qt::LeftButton);
        QTest::mouseClick(window->menuBar(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::qWait(1000);
        EXPECT_EQ(boxes.size(), 1) << "a click brought the error back: " << boxes.join(QStringLiteral(" | ")).toStdString();
        int critical = 0;
        for (const LogCapture::Entry &e : LogCapture::entries())
            critical += e.type == QtCriticalMsg ? 1 : 0;
        EXPECT_LE(critical, 10) << LogCapture::all().toStdString();
        EXPECT_FALSE(mainViewCoversMenuBar());
        // A view left on screen shows a recording, never the form's empty time.
        const QString timeBox = window->mainPlot->timeBox->text();
        EXPECT_FALSE(window->mainPlot->isVisible() && timeBox.startsWith(QStringLiteral("1900")))
            << timeBox.toStdString();
        EXPECT_TRUE(exitCodes.isEmpty());
    }

    QStringList boxTexts;
};

TEST_F(DamagedRecording, CutFileGivesOneErrorAndLeavesTheWindowEmptyAndUsable)
{
    const QString damaged = writeCutMicromed(QStringLiteral("cut.TRC"), 3000);
    ASSERT_FALSE(damaged.isEmpty());
    LogCapture log;
    window->setFilesToOpen({damaged});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }, 20000)) << "the damaged recording gave no error: " << LogCapture::all().toStdString();
    expectOneErrorAndAUsableWindow(log);
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_FALSE(window->actionClose_File->isEnabled());
}

// The user cancels the loading dialog of a recording: the recording is closed, not loaded again
// when the view's reset comes back, and the window is empty and usable.
TEST_F(DamagedRecording, ACancelledLoadingClosesTheRecording)
{
    const QString good = home.path() + QStringLiteral("/good.bsf");
    writeRecording(good);
    Plot *main = window->mainPlot;
    int loads = 0;
    ASSERT_TRUE(QObject::connect(main, &Plot::sig_getData, window.get(), [&loads, main](const s_viewerparams &p, qulonglong) {
        if (p.isDataRequest)
            return;
        ++loads;
        // The user presses the shown loading dialog's Cancel.
        if (InitProgressDialog *d = main->loadingDialog())
            QTimer::singleShot(0, d, [d] { emit d->canceled(); });
    }));
    window->setFilesToOpen({good});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return loads > 0; }));
    QTest::qWait(3000);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(main->canvasWidget()->curvesInitialised);
    EXPECT_TRUE(window->filesToOpen.isEmpty());
    EXPECT_TRUE(window->currentFiles.isEmpty());
    EXPECT_EQ(window->sessionId, -1);
    EXPECT_FALSE(window->actionClose_File->isEnabled());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(" | ")).toStdString();

    // The same recording opens when asked for again.
    QObject::disconnect(main, &Plot::sig_getData, window.get(), nullptr);
    window->setFilesToOpen({good});
    window->resetRecordingView();
    EXPECT_TRUE(waitUntil([&] { return main->canvasWidget()->curvesInitialised; })) << "the recording was not drawn";
}

// The damaged file handed over by a second start while a good recording is shown: the user
// agrees to replace it, and the window ends with one error and no recording, usable.
TEST_F(DamagedRecording, HandedOverOntoAShownRecordingGivesOneErrorAndAUsableWindow)
{
    const QString good = home.path() + QStringLiteral("/good.bsf");
    writeRecording(good);
    const QString damaged = writeCutMicromed(QStringLiteral("cut.TRC"), 3000);
    ASSERT_FALSE(damaged.isEmpty());
    window->setFilesToOpen({good});
    window->resetRecordingView();
    ASSERT_TRUE(waitUntil([&] { return window->mainPlot->canvasWidget()->curvesInitialised; }))
        << "the good recording was not drawn";
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(" | ")).toStdString();

    // "Open new recording" is answered Yes, as the user does.
    QTimer answer;
    QStringList questions;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&questions] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            questions << box->windowTitle();
            box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->reject();
        }
    });
    answer.start();
    LogCapture log;
    window->slot_openFileFromExplorer({QString(), damaged});
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }, 20000)) << "the damaged recording gave no error";
    expectOneErrorAndAUsableWindow(log);
    answer.stop();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Open new recording")});
    EXPECT_TRUE(window->currentFiles.isEmpty());
}

}  // namespace
