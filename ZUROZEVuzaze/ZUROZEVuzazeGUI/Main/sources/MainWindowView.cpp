// The main window: view options, keys and small dialogs.
#include "MainWindow.h"

#include "AboutWindow.h"
#include "CurveDistanceSliderWidget.h"
#include "MarkerList.h"
#include "MarkerListTableView.h"
#include "Plot.h"
#include "PluginResultRules.h"
#include "RecordingOpening.h"
#include "SettingsDialog.h"
#include "DisplayCalibration.h"
#include "EEGPlot.h"
#include "EEGPlotMenu.h"
#include "MontageEditor.h"
#include "PatientManager.h"
#include "PluginManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QSignalBlocker>
#include <QUrl>

namespace {

// A plot shows a recording once its canvas has set up its curves.
bool showsRecording(const Plot *plot)
{
    return plot && plot->canvasWidget() && plot->canvasWidget()->curvesInitialised;
}

}  // namespace

QList<Plot *> MainWindow::existingPlots() const
{
    QList<Plot *> plots;
    if (mainPlot)
        plots << mainPlot;
    for (Plot *plot : splitPlots)
        if (plot)
            plots << plot;
    return plots;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && startUpWaitsForFirstPage && mainPlot && mainPlot->canvasWidget()
        && watched == mainPlot->canvasWidget()->canvas() && mainPlot->requestQueue.empty()
        && mainPlot->canvasWidget()->blockSamples > 0) {
        // The first page is being painted (pages read ahead may be on their way): the rest of
        // the start-up follows once it is on screen.
        startUpWaitsForFirstPage = false;
        QTimer::singleShot(0, this, &MainWindow::finishStartUp);
    }
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
    MarkerList *list = markerList ? markerList : globalMarkerList;
    switch (key->key()) {
    case Qt::Key_Left:
        return mainPlot && (shift ? mainPlot->stepBackward() : mainPlot->pageBackward());
    case Qt::Key_Right:
        return mainPlot && (shift ? mainPlot->stepForward() : mainPlot->pageForward());
    case Qt::Key_PageUp:
        return mainPlot && mainPlot->pageBackward();
    case Qt::Key_PageDown:
        return mainPlot && mainPlot->pageForward();
    case Qt::Key_Up:
        if (shift) return false;
        // Consumed even without a table, so the arrow never scrolls another widget instead.
        if (list && list->markerListView) list->markerListView->selectPreviousMarker();
        return true;
    case Qt::Key_Down:
        if (shift) return false;
        if (list && list->markerListView) list->markerListView->selectNextMarker();
        return true;
    default:
        return false;
    }
}

void MainWindow::slot_desktopResizedDuringRuntime(int screen)
{
    Q_UNUSED(screen)
    // The right edge of the rightmost screen and the height of the lowest one: a window beyond
    // either may sit on a screen that is gone.
    int right = 0;
    int height = 999999;
    for (const QScreen *s : QGuiApplication::screens()) {
        const QRect available = s->availableGeometry();
        right = qMax(right, available.width() + available.left());
        height = qMin(height, available.height());
    }
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || w->isMaximized())
            continue;
        if (w->x() - 30 <= right && w->y() <= height)
            continue;
        if (w->height() > height)
            w->resize(w->width(), height - 50);
        if (w->width() > right)
            w->resize(right - 30, w->height());
        w->move(right - w->width() - 30, 0);
    }
}

void MainWindow::slot_setMarkerWindowUnchecked()
{
    // Only the window's own signals are blocked: the action's toggled still hides the list.
    const QSignalBlocker blocker(this);
    actionMarker_List->setChecked(false);
}

void MainWindow::slot_setPausedAndSaveState(bool pausePlayer)
{
    if (showsRecording(mainPlot)) mainPlot->setPlayerPaused(pausePlayer);
    for (Plot *plot : splitPlots)
        if (plot) plot->setPlayerPaused(pausePlayer);
}

void MainWindow::slot_updateMarkerTypes()
{
    if (markerList) markerList->initListOfMarkerTypes();
}

void MainWindow::slot_startFrequencyAnalysis(s_viewerparams params)
{
    // The request goes to the time-frequency manager by its own road; the plots only learn that
    // an analysis runs, so none starts a second one or a source localisation meanwhile.
    Q_UNUSED(params)
    for (Plot *plot : existingPlots())
        if (plot->canvasWidget())
            plot->canvasWidget()->spectrogramRunning = true;
}

void MainWindow::slot_patientVideoInformation(boost::posix_time::ptime recordingBeginTime, boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos)
{
    const QString title = patientManager ? patientManager->generateWindowTitle(sessionId) : QString();
    emit sig_patientVideoInformation(title, recordingBeginTime, recordingEndTime, videoInfos);
}

void MainWindow::slot_timeFrequencyAnalysisClosed()
{
    emit sig_removeIndicatorLine();
    for (Plot *plot : existingPlots())
        if (plot->canvasWidget())
            plot->canvasWidget()->spectrogramRunning = false;
}

void MainWindow::slot_videoSyncLabel(boost::posix_time::ptime time)
{
    currentVideoTime->setText(time.is_not_a_date_time() ? QString() : PluginResultRules::icuContinueText(time));
}

void MainWindow::slot_jumpToEEG(QString timeToJumpString)
{
    if (!showsRecording(mainPlot))
        return;
    const boost::posix_time::ptime target = Plot::parseTimeText(timeToJumpString);
    if (target.is_not_a_date_time()) {
        // A marker list or plug-in never sends such a text; nothing sensible can be shown for it.
        qWarning().noquote() << "MainWindow::slot_jumpToEEG - not a time:" << timeToJumpString;
        return;
    }
    if (target < mainPlot->recordingBeginTime || target > mainPlot->recordingEndTime) {
        const auto answer = QMessageBox::warning(
            this, tr("Warning"),
            tr("The selected marker is outside of the currently loaded recording.\nDo you want to reload the "
               "recording?\nPlease click on the marker again after the recording was reloaded."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
        const int keptSessionId = sessionId;
        const int keptWorkUpId = sessionWorkUpId;
        const QString keptLabel = sessionLabel;
        const QString keptReference = referenceElectrode;
        // The database lists no files of the temporary session (a read-only or study-file
        // recording): those are opened again as they were shown.
        const QStringList keptFiles = currentFiles + missingFiles;
        slot_unloadPatientEEG();
        // Declined because plug-ins run: the recording and its plug-ins stay as they are.
        if (sessionId != -1)
            return;
        // The reset of the views runs first; the files are asked for on the next turn.
        QTimer::singleShot(0, this, [this, keptSessionId, keptWorkUpId, keptLabel, keptReference, keptFiles]() {
            if (keptLabel == RecordingOpening::temporarySessionLabel()) {
                slot_openFilesFromSession(keptFiles, keptSessionId, keptWorkUpId, keptLabel, keptReference);
                return;
            }
            QStringList files;
            QStringList modalities;
            if (!patientManager || !patientManager->getFilesListAllModalities(keptSessionId, files, modalities)) {
                qCritical().noquote()
                    << "MainWindow::slot_jumpToEEG: function call patientManager->getFilesListAllModalities() failed.";
                return;
            }
            slot_openFilesFromSession(files, keptSessionId, keptWorkUpId, keptLabel, keptReference);
        });
        return;
    }
    for (Plot *plot : existingPlots())
        plot->slot_jumpToEEG(timeToJumpString);
}

void MainWindow::slot_openCurveDistanceSettings()
{
    if (!curveDistanceSliderWidget) {
        curveDistanceSliderWidget = new CurveDistanceSliderWidget(this);
        bool ok = static_cast<bool>(connect(curveDistanceSliderWidget, &CurveDistanceSliderWidget::sig_curveDistanceChanged,
                                            this, &MainWindow::slot_curveDistanceChanged));
        // The main view tells the panel where its curves stop fitting the view; the split view
        // follows the same distance.
        if (mainPlot)
            ok &= static_cast<bool>(connect(mainPlot, &Plot::sig_minCurveDistanceReached, curveDistanceSliderWidget,
                                            &CurveDistanceSliderWidget::slot_minCurveDistanceReached));
        if (!ok) {
            qCritical().noquote() << "MainWindow::slot_openCurveDistanceSettings() - Not all connects successful.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        if (!curveDistanceSliderWidget->init()) {
            qCritical().noquote()
                << "MainWindow::slot_openCurveDistanceSettings() - Function curveDistanceSliderWidget->init() returned with error.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
    }
    curveDistanceSliderWidget->resetSlider();
    curveDistanceSliderWidget->move(width() / 2 - curveDistanceSliderWidget->width() / 2,
                                    height() / 2 - curveDistanceSliderWidget->height() / 2);
    curveDistanceSliderWidget->show();
    curveDistanceSliderWidget->raise();
}

void MainWindow::slot_curveDistanceChanged(double distanceVal, bool isFirstTime, bool isLastTime)
{
    for (Plot *plot : existingPlots()) {
        EEGPlot *canvas = plot->canvasWidget();
        if (!canvas)
            continue;
        // The height at 100 % is taken once per change, so dragging scales from one base.
        if (isFirstTime)
            canvas->baseCanvasHeight = canvas->calcBaseCanvasHeight();
        QWidget *area = plot->scrollAreaWidgetContents;
        if (!area)
            continue;
        area->setMinimumHeight(int(canvas->setCurveDistance(distanceVal)));
        if (isLastTime)
            area->setMinimumHeight(int(canvas->curveDistancePercent / 100.0 * canvas->baseCanvasHeight));
    }
}

void MainWindow::slot_curveColorsToggled(bool isEnabled)
{
    for (Plot *plot : existingPlots()) {
        plot->curveColorsOn = isEnabled;
        if (plot->plotMenu)
            emit plot->plotMenu->sig_curveColorsOn(isEnabled);
    }
}

void MainWindow::slot_showMontageEditor()
{
    if (!montageEditor)
        montageEditor = new MontageEditor(nullptr);
    if (!montageEditor->pluginsRunning) {
        montageEditor->raise();
        montageEditor->show();
        return;
    }
    QMessageBox::warning(this, tr("Montage editor currently not available"),
                         tr("The montage editor is currently not available as plugins are running.\nThe editor will "
                            "be available again after all plugins have been finished."),
                         QMessageBox::Ok);
}

void MainWindow::slot_openSettings()
{
    if (settingsDialog) {
        if (!settingsDialog->initFromUserSettings()) {
            qCritical().noquote()
                << "MainWindow::slot_openSettings - function settingsDialog->initFromUserSettings() returned with error.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
    } else {
        settingsDialog = new SettingsDialog(this, QStringLiteral("CommonConfig_V2_1"), QStringLiteral("ORVViewer_V2_1"));
        if (!settingsDialog->init(QString())) {
            qCritical().noquote() << "MainWindow::slot_openSettings - initialization of settingsDialog failed.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        if (!settingsDialog->initFromUserSettings()) {
            qCritical().noquote()
                << "MainWindow::slot_openSettings - function settingsDialog->initFromUserSettings() returned with error.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        settingsDialog->hide();
        bool ok = true;
        ok &= static_cast<bool>(
            connect(this, &MainWindow::sig_updateRunningMode, settingsDialog, &SettingsDialog::slot_updateRunningMode));
        ok &= static_cast<bool>(connect(settingsDialog, &SettingsDialog::sig_terminateApplicationDueCriticalError, this,
                                        &MainWindow::slot_terminateApplicationDueCriticalError));
        ok &= static_cast<bool>(connect(settingsDialog, &SettingsDialog::sig_setPausedAndSaveState, this,
                                        &MainWindow::slot_setPausedAndSaveState));
        ok &= static_cast<bool>(
            connect(settingsDialog, &SettingsDialog::sig_updateMarkerTypes, this, &MainWindow::slot_updateMarkerTypes));
        if (!ok) {
            qCritical().noquote() << "MainWindow::slot_openSettings - not able to allocate object.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        emit sig_updateRunningMode();
    }
    // The automatic paging stops while the user edits the settings.
    slot_setPausedAndSaveState(true);
    settingsDialog->show();
    settingsDialog->raise();
    settingsDialog->activateWindow();
}

void MainWindow::slot_showPluginBar(bool isChecked)
{
    actionShowPluginBar->setChecked(isChecked);
    toolBarPlugin->setVisible(isChecked);
}

void MainWindow::slot_showPlotGrid(bool isChecked)
{
    emit sig_showPlotGrid(isChecked);
}

void MainWindow::slot_groupGaps(bool isChecked)
{
    emit sig_groupGaps(isChecked);
}

void MainWindow::slot_openAboutDialog()
{
    if (!aboutWindow) aboutWindow = new AboutWindow(this);
    aboutWindow->show();
    aboutWindow->move(x() + width() / 2 - aboutWindow->width() / 2, y() + height() / 2 - aboutWindow->height() / 2);
}

void MainWindow::slot_showMarkerList(bool isShown)
{
    actionMarker_List->setChecked(isShown);
    globalMarkerList->setVisible(isShown);
}

void MainWindow::slot_enableVideoLine(bool isEnabled)
{
    playVideoBtn->setEnabled(isEnabled);
    EEGPlot *canvas = mainPlot ? mainPlot->canvasWidget() : nullptr;
    if (!canvas)
        return;
    if (isEnabled && isVideoPlayerOpen)
        canvas->showVideoLine();
    else
        canvas->hideVideoLine();
}

void MainWindow::slot_openVideoPlayer(bool isChecked)
{
    if (!mainPlot)
        return;
    if (isChecked) {
        finishStartUp();
        isVideoPlayerOpen = true;
        videoPlayer->show();
        mainPlot->startVideoAtVideoLine();
        return;
    }
    isVideoPlayerOpen = false;
    videoPlayer->hide();
    for (Plot *plot : existingPlots())
        if (plot->canvasWidget())
            plot->canvasWidget()->hideVideoLine();
    mainPlot->resetVideoPlayerControl();
    // The dock's own close button reports here too: the switch is released with it (its menu entry
    // and tool-bar button with it), so that its next press opens the dock instead of only
    // releasing the switch. Released, it comes back here once more, which changes nothing.
    if (actionVideo_Player->isChecked())
        actionVideo_Player->setChecked(false);
}

void MainWindow::slot_showHelp()
{
    // Missing documents are not reported: the desktop's program decides what to show.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/QuorvexHelp.pdf")));
}

void MainWindow::slot_showDirectionOfUse()
{
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/Directions_of_use.pdf")));
}

void MainWindow::slot_openDisplayCalibrationDialog()
{
    if (sessionId != -1) {
        // A new calibration would change the scale under an open recording.
        if (curveDistanceSliderWidget)
            curveDistanceSliderWidget->resetSlider();
        QMessageBox::warning(this, tr("Close EEG"), tr("Please close the currently opened EEG."), QMessageBox::Ok);
        return;
    }
    DisplayCalibration displayCalibrationDlg(nullptr);
    if (!displayCalibrationDlg.init()) {
        qCritical().noquote()
            << " MainWindow::slot_openDisplayCalibrationDialog() - Function displayCalibrationDlg.init() returned with error.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    bool ok = true;
    // Each view passes the news on to its canvas, which reads the stored calibration again.
    if (mainPlot)
        ok &= static_cast<bool>(connect(&displayCalibrationDlg, &DisplayCalibration::sig_updateScrenCalibration,
                                        mainPlot, &Plot::sig_updateScrenCalibration));
    if (!splitPlots.isEmpty() && splitPlots.last())
        ok &= static_cast<bool>(connect(&displayCalibrationDlg, &DisplayCalibration::sig_updateScrenCalibration,
                                        splitPlots.last(), &Plot::sig_updateScrenCalibration));
    if (pluginManager)
        ok &= static_cast<bool>(connect(&displayCalibrationDlg, &DisplayCalibration::sig_updateScrenCalibration,
                                        pluginManager, &PluginManager::slot_updateScrenCalibration));
    if (!ok) {
        qCritical().noquote() << " MainWindow::slot_openDisplayCalibrationDialog() - Not all connects successful.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    displayCalibrationDlg.setModal(true);
    displayCalibrationDialog = &displayCalibrationDlg;
    displayCalibrationDlg.exec();
    displayCalibrationDialog = nullptr;
}

void MainWindow::slot_comeToFront()
{
    if (isMinimized())
        showNormal();
    const bool wasMaximized = isMaximized();
    show();
    activateWindow();
    raise();
    if (wasMaximized) {
        hide();
        showMaximized();
    }
}
