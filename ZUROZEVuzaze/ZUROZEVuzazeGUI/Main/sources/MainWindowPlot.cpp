// The main window: the main EEG view and everything wired to it (plug-in tool bar entries,
// video dock, marker list, montage editor, time-frequency manager).
#include "MainWindow.h"

#include "CommonConfig.h"
#include "EEGPlot.h"
#include "EEGViewerProvider.h"
#include "MarkerList.h"
#include "MontageEditor.h"
#include "Plot.h"
#include "RecordingOpening.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"
#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolBar>

namespace {

struct PluginEntryRow
{
    const char *icon;
    const char *text;
    const char *product;
    bool hasToolTip;
};

// The plug-in tool-bar entries in tool-bar order; the texts are the menu's own.
const PluginEntryRow pluginEntryRows[] = {
    {":file_/Resources/Viewer/pluginKalvoIcon.png", QT_TRANSLATE_NOOP("MainWindow", "Spikes"), "Kalvo", false},
    {":file_/Resources/Viewer/pluginDorvikIcon.png", QT_TRANSLATE_NOOP("MainWindow", "Trends&&Seizures"), "Veltri", false},
    {":file_/Resources/Viewer/pluginTamrixIcon.png", QT_TRANSLATE_NOOP("MainWindow", "Sources"), "Tamrix", true},
    {":file_/Resources/Viewer/pluginDorvikIcon.png", QT_TRANSLATE_NOOP("MainWindow", "Acute Care Trends"), "VeltriICU",
     false},
};

}  // namespace

bool MainWindow::initPluginActions()
{
    {
        const QSignalBlocker block(actionShowPluginBar);
        actionShowPluginBar->setChecked(toolBarPlugin->isVisible());
    }
    for (const PluginEntryRow &row : pluginEntryRows) {
        auto *entry = new PluginMenuEntry;
        entry->targetID = -2;
        entry->isAvailable = false;
        entry->pluginType = QString::fromLatin1(row.product);
        auto *action = new QAction(this);
        action->setIcon(QIcon(QIcon(QString::fromLatin1(row.icon)).pixmap(56, 56)));
        action->setText(tr(row.text));
        action->setCheckable(true);
        action->setEnabled(false);
        if (row.hasToolTip)
            action->setToolTip(tr("Start source localization by right-clicking over a marker"));
        // The product name travels with the action, so the tool bar's trigger names its plug-in.
        action->setData(entry->pluginType);
        entry->action = action;
        pluginActions.append(entry);
        toolBarPlugin->addAction(action);
        menuPlugins->insertAction(actionConnect_to_ORVDistributor, action);
    }
    actionTFPlot->setEnabled(false);
    toolBarPlugin->addAction(actionTFPlot);
    menuPlugins->insertAction(actionConnect_to_ORVDistributor, actionTFPlot);
    // One connection however often the entries are built: a second one would start a plug-in twice.
    connect(toolBarPlugin, &QToolBar::actionTriggered, this, &MainWindow::slot_startUpPlugin, Qt::UniqueConnection);
    toolBarPlugin->setAllowedAreas(Qt::TopToolBarArea);
    return true;
}

Plot *MainWindow::createPlot(bool isSplit, const void *mainInitAlgHandle, const void *initDSHandle)
{
    ++plotIdCounter;
    return new Plot(standardElectrodes, applyableMontages, this, isSplit, desktopWidth,
                    static_cast<quint64>(plotIdCounter), mainInitAlgHandle, initDSHandle);
}

void MainWindow::applyPlotConfiguration(Plot *plot)
{
    CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
    plot->downSamplingEnabled = config.getDownSamplingEnabled();
    EEGPlot *canvas = plot->canvasWidget();
    canvas->maxChannelAllocation = config.getMaximumChannelAllocation();
    canvas->defaultMarkerAlpha = config.getDefaultMarkerAlpha();
    canvas->specialMarkerAlpha = config.getSpecialMarkerAlpha();
}

void MainWindow::installEventFilterOnChildren(QWidget *root)
{
    // The window pages the view with its keys wherever the focus is inside it.
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (QWidget *child : children)
        if (child)
            child->installEventFilter(this);
}

bool MainWindow::connectViewToWindow(Plot *plot)
{
    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &connection) { ok &= static_cast<bool>(connection); };
    check(connect(plot, &Plot::sig_terminateApplicationDueCriticalError, this,
                  &MainWindow::slot_terminateApplicationDueCriticalErrorOfPlot));
    check(connect(plot, &Plot::sig_saveReadOnlyPatient, this, &MainWindow::slot_saveReadOnlyPatient));
    check(connect(plot, &Plot::sig_resetFinished, this, &MainWindow::slot_resetFinished));
    check(connect(plot, &Plot::sig_loadingCancelled, this, &MainWindow::slot_loadingCancelled));
    check(connect(this, &MainWindow::sig_reset, plot, &Plot::slot_reset));
    check(connect(plot, &Plot::sig_startTamrixWithGivenMarker, this, &MainWindow::slot_startTamrixWithGivenMarker));
    check(connect(plot, &Plot::sig_sendError, this, &MainWindow::slot_gotError));
    check(connect(plot, &Plot::sig_artefactSeperationIsEnabledInAnyPlot, this,
                  &MainWindow::slot_artefactSeperationIsEnabledInAnyPlot));
    check(connect(plot, &Plot::sig_artefactSeperationIsActuallyCalculating, this,
                  &MainWindow::slot_artefactSeperationIsActuallyCalculating));
    check(connect(plot, &Plot::sig_synchronizeOtherPlots, this, &MainWindow::slot_synchronizePlots));
    check(connect(plot, &Plot::sig_synchronizeMarkerOtherPlots, this, &MainWindow::slot_synchronizeMarkerOfPlots));
    check(connect(plot, &Plot::sig_initializingFinished, this, &MainWindow::slot_initializingFinished));
    check(connect(plot, &Plot::sig_initialDataProcessed, this, &MainWindow::slot_initialDataProcessed));
    check(connect(this, &MainWindow::sig_showPlotGrid, plot, &Plot::sig_showPlotGrid));
    check(connect(this, &MainWindow::sig_groupGaps, plot, &Plot::sig_groupGaps));
    check(connect(plot, &Plot::sig_resetBackgroundPlot, this, &MainWindow::slot_resetBackgroundPlot));
    check(connect(plot, &Plot::sig_setPausedAndSaveState, this, &MainWindow::slot_setPausedAndSaveState));
    check(connect(plot, &Plot::sig_clarvoInitialized, this, &MainWindow::slot_clarvoInitialized));
    check(connect(this, &MainWindow::sig_removeIndicatorLine, plot, &Plot::sig_removeIndicatorLine));
    return ok;
}

bool MainWindow::connectViewToMarkerList(Plot *plot, MarkerList *list)
{
    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &connection) { ok &= static_cast<bool>(connection); };
    check(connect(plot, &Plot::sig_requestMarkerUpdate, list, &MarkerList::sig_requestMarkerUpdate));
    check(connect(plot, &Plot::sig_requestCurrentSelectedMarker, list, &MarkerList::sig_requestCurrentSelectedMarker));
    check(connect(list, &MarkerList::sig_highlightMarker, plot, &Plot::sig_highlightMarker));
    check(connect(list, &MarkerList::sig_selectMarker, plot, &Plot::sig_selectMarker));
    check(connect(plot, &Plot::sig_sendMarkerContentUpdate, list, &MarkerList::sig_sendMarkerContentUpdate));
    check(connect(plot, &Plot::sig_sendMarkerDeleteUpdate, list, &MarkerList::sig_sendMarkerDeleteUpdate));
    check(connect(plot, &Plot::sig_sendMarkerVisibilityUpdate, list, &MarkerList::sig_sendMarkerVisibilityUpdate));
    check(connect(plot, &Plot::sig_scrollToThisMarker, list, &MarkerList::sig_scrollToThisMarker));
    check(connect(list, &MarkerList::sig_plotMarkerUpdate, plot, &Plot::slot_plotMarkerUpdate));
    check(connect(list, &MarkerList::sig_updateCompleterListInPlot, plot, &Plot::sig_updateCompleterListInPlot));
    return ok;
}

void MainWindow::terminateLoadingMainPlot(const char *logLine)
{
    qCritical().noquote() << logLine;
    slot_terminateApplicationDueCriticalError();
}

bool MainWindow::setUpVideoDock()
{
    if (videoDockReady)
        return true;
    videoDockReady = true;
    if (!videoPlayer->init()) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot - Function videoPlayer->init() returned with error.");
        return false;
    }
    return true;
}

void MainWindow::finishStartUp()
{
    startUpWaitsForFirstPage = false;
    if (videoDockReady || !setUpVideoDock())
        return;
    // The view told the dock where its first page begins before the player was there: the dock
    // now selects the recording's video for that time, as it would have then.
    if (mainPlot && mainPlot->videoStartSent && !mainPlot->firstPageBegin.is_special())
        videoPlayer->slot_startVideoPlay(mainPlot->firstPageBegin, false);
}

void MainWindow::slot_loadMainPlot()
{
    // The main view is made once per run; a second call would orphan the first view and its threads.
    if (mainPlot)
        return;
    initPluginActions();

    mainPlot = createPlot(false, nullptr, nullptr);

    auto *control = findChild<VideoPlayerControl *>(QStringLiteral("videoPlayerControl"));
    if (!control) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot() -> findChild of object videoPlayerControl failed.");
        return;
    }
    if (mainPlot->init() != 0) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot() -> plot->init() failed.");
        return;
    }
    // The view ties its video line to the control's signals once its canvas exists; the control
    // first binds the form's play button.
    if (control->initVideoPlayerControl() != 0 || !mainPlot->setVideoPlayerControl(control)) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot() -> the video control of the plot could not be set.");
        return;
    }
    mainPlot->hide();
    applyPlotConfiguration(mainPlot);
    updatePluginActions();

    if (!markerList)
        markerList = globalMarkerList;

    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &connection) { ok &= static_cast<bool>(connection); };
    Plot *plot = mainPlot;
    // The main view and the window: what every view has, then what only the main view reports.
    ok &= connectViewToWindow(plot);
    check(connect(plot, &Plot::sig_updateFileEndInfo, this, &MainWindow::slot_updateFileEndInfo));
    check(connect(plot, &Plot::sig_updateIntitProgressDlg, this, &MainWindow::slot_updateInitProgressDialog));
    check(connect(this, &MainWindow::sig_timeFrequencyAnalysis, plot, &Plot::sig_timeFrequencyAnalysis));
    check(connect(this, &MainWindow::sig_sendMetaData, plot, &Plot::sig_sendMetaData));
    // The video dock.
    check(connect(videoPlayer, &VideoPlayerWidget::sig_videoSyncPosition, plot, &Plot::slot_videoSyncPosition));
    check(connect(videoPlayer, &VideoPlayerWidget::sig_videoShowPosition, this, &MainWindow::slot_videoSyncLabel));
    check(connect(videoPlayer, &VideoPlayerWidget::sig_videoPlayerChecked, this, &MainWindow::slot_openVideoPlayer));
    check(connect(videoPlayer, &VideoPlayerWidget::sig_videoEnded, plot, &Plot::slot_videoEnded));
    check(connect(videoPlayer, &VideoPlayerWidget::sig_enableVideoLine, this, &MainWindow::slot_enableVideoLine));
    // The artefact-separation module of the main view.
    check(connect(plot, &Plot::sig_sendClarvoInformation, this, &MainWindow::slot_sendClarvoInformation));
    check(connect(plot, &Plot::sig_sendInitDSObj, this, &MainWindow::slot_sendInitDSObj));
    check(connect(plot, &Plot::sig_sendApplyableMontages, this, &MainWindow::slot_sendApplyableMontages));
    // The marker list; the recording's own markers and impedances go only from the main view.
    ok &= connectViewToMarkerList(plot, markerList);
    check(connect(plot, &Plot::sig_showResultsInVeltri, this, &MainWindow::sig_showResultsInVeltri));
    check(connect(plot, &Plot::sig_patientMarkers, markerList, &MarkerList::sig_patientMarkers));
    check(connect(plot, &Plot::sig_impedanceMeasurements, markerList, &MarkerList::sig_impedanceMeasurements));
    // The recording's video files reach the dock through the window, which adds its title.
    check(connect(plot, &Plot::sig_patientVideoInformation, this, &MainWindow::slot_patientVideoInformation));
    check(connect(this, &MainWindow::sig_patientVideoInformation, videoPlayer,
                  &VideoPlayerWidget::slot_patientVideoInformation));
    check(connect(plot, &Plot::sig_startVideoPlay, videoPlayer, &VideoPlayerWidget::slot_startVideoPlay));
    check(connect(plot, &Plot::sig_pauseVideoPlay, videoPlayer, &VideoPlayerWidget::slot_pauseVideoPlay));
    check(connect(plot, &Plot::sig_moveVideoByScrolling, videoPlayer, &VideoPlayerWidget::slot_moveVideoByScrolling));

    // Starting the media framework takes a good part of a second. With a recording on the
    // command line, its first page comes first and the player after it; otherwise the dock
    // is set up here, in its place.
    const QStringList afterProgram = QCoreApplication::arguments().mid(1);
    startUpWaitsForFirstPage =
        isCommandLinePending
        && (runningMode == ViewerRunningMode::StudyFile || !RecordingOpening::acceptedRecordingNames(afterProgram).isEmpty()
            || RecordingOpening::hasSwitch(afterProgram, QStringLiteral("/FNAME:")));
    if (!startUpWaitsForFirstPage && !setUpVideoDock())
        return;
    if (!montageEditor)
        montageEditor = new MontageEditor(nullptr);
    if (!montageEditor->init()) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot - Function montageEditor->init() returned with error.");
        return;
    }

    check(connect(markerList, &MarkerList::sig_initMarkerDialogMarkerTypes, plot, &Plot::slot_initMarkerDialogMarkerTypes));
    check(connect(markerList, &MarkerList::sig_selectPluginMarker, this, &MainWindow::sig_selectPluginMarker));
    check(connect(markerList, &MarkerList::sig_nearestMarkerAtTimePointFinished, this,
                  &MainWindow::sig_nearestMarkerAtTimePointFinished));
    check(connect(montageEditor, &MontageEditor::sig_initMontages, plot, &Plot::sig_initMontages));
    check(connect(montageEditor, &MontageEditor::sig_initMontages, markerList, &MarkerList::sig_initMontages));
    check(connect(montageEditor, &MontageEditor::sig_initMontages, markerList, &MarkerList::slot_initMontages));
    check(connect(markerList, &MarkerList::sig_jumpToEEG, this, &MainWindow::slot_jumpToEEG));
    check(connect(markerList, &MarkerList::sig_setVideoIndicatorToMarker, plot, &Plot::slot_setVideoIndicatorToMarker));

    montageEditor->createMontageXMLs(false);

    timeFrequencyPlotManager = new TFPlotManager(this, 3);
    // The manager's windows exist before the first analysis is asked for.
    if (!timeFrequencyPlotManager->init()) {
        terminateLoadingMainPlot(
            "MainWindow::slot_loadMainPlot - Function timeFrequencyPlotManager->init() returned with error.");
        return;
    }
    TFPlotManager *tf = timeFrequencyPlotManager;
    check(connect(tf, &TFPlotManager::sig_resetFinished, this, &MainWindow::slot_resetFinished));
    check(connect(this, &MainWindow::sig_reset, tf, &TFPlotManager::slot_reset));
    check(connect(plot, &Plot::sig_startFrequencyAnalysis, tf, &TFPlotManager::slot_startFrequencyAnalysis));
    check(connect(tf, &TFPlotManager::sig_jumpToEEG, this, &MainWindow::slot_jumpToEEG));
    check(connect(tf, &TFPlotManager::sig_timeFrequencyAnalysisClosed, this, &MainWindow::slot_timeFrequencyAnalysisClosed));
    check(connect(tf, &TFPlotManager::sig_sendError, this, &MainWindow::slot_gotError));
    check(connect(tf, &TFPlotManager::sig_updateIndicatorLine, plot, &Plot::sig_updateIndicatorLine));
    // The manager's own reset goes through the recording's data access like a view's: with a
    // split view the recording opens only once every reporter has answered, the manager too.
    EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
    check(connect(tf, &TFPlotManager::sig_reset, provider, &EEGViewerProvider::slot_reset, Qt::QueuedConnection));
    check(connect(provider, &EEGViewerProvider::sig_resetFinished, tf, &TFPlotManager::slot_dataResetFinished,
                  Qt::QueuedConnection));
    // Its blocks come from the same data access; the manager keeps only answers to its own id.
    check(connect(tf, &TFPlotManager::sig_getData, provider, &EEGViewerProvider::slot_getData, Qt::QueuedConnection));
    check(connect(provider, &EEGViewerProvider::sig_sendInitialData, tf, &TFPlotManager::slot_initialData,
                  Qt::QueuedConnection));
    // A page of every view passes the provider (tens of MB at 256 channels and 2 kHz): a queued
    // connection would copy each one into the manager's thread only to drop it there. The id is
    // looked at in the provider's thread; only the manager's own blocks are copied across.
    check(connect(
        provider, &EEGViewerProvider::sig_sendData, tf,
        [tf, tfID = tf->plotIdentifier()](const ublas_matrix_fc &data, const s_channelSetup &setup,
                                          const std::vector<ElecType> &types, quint64 id) {
            if (id != tfID)
                return;
            QMetaObject::invokeMethod(
                tf, [tf, data, setup, types, id]() { tf->slot_receiveData(data, setup, types, id); },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection));
    check(connect(provider, &EEGViewerProvider::sig_sendError, tf, &TFPlotManager::slot_dataError,
                  Qt::QueuedConnection));
    // The pieces past the recording's end are zeros; the manager reads up to its current end.
    check(connect(provider, &EEGViewerProvider::sig_sendUpdateFileEndTime, tf, &TFPlotManager::slot_updateFileEndTime,
                  Qt::QueuedConnection));

    if (!ok) {
        terminateLoadingMainPlot("MainWindow::slot_loadMainPlot() -> not all connects are sucessful. ");
        return;
    }

    if (!CommonConfig(QStringLiteral("CommonConfig_V2_1")).getDistributorAutoStartUp()) {
        // Without a session open yet, the delayed creation is the plain creation of the manager.
        slot_delayedInitPluginManager();
    }
    installEventFilterOnChildren(this);
}
