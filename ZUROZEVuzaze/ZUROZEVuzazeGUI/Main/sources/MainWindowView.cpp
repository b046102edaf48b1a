// The main window: view options, keys and small dialogs.
#include "MainWindow.h"

#include "AboutWindow.h"
#include "CurveDistanceSliderWidget.h"
#include "MarkerList.h"
#include "MarkerListTableView.h"
#include "Plot.h"
#include "PluginResultRules.h"
#include "SettingsDialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QUrl>

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_setMarkerWindowUnchecked()
{
    // Only the window's own signals are blocked: the action's toggled still hides the list.
    const QSignalBlocker blocker(this);
    actionMarker_List->setChecked(false);
}

void MainWindow::slot_setPausedAndSaveState(bool pausePlayer)
{
    if (mainPlot) mainPlot->setPlayerPaused(pausePlayer);
    for (Plot *plot : splitPlots)
        if (plot) plot->setPlayerPaused(pausePlayer);
}

void MainWindow::slot_updateMarkerTypes()
{
    if (markerList) markerList->initListOfMarkerTypes();
}

void MainWindow::slot_startFrequencyAnalysis(s_viewerparams params)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_patientVideoInformation(boost::posix_time::ptime recordingBeginTime, boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_timeFrequencyAnalysisClosed()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_videoSyncLabel(boost::posix_time::ptime time)
{
    currentVideoTime->setText(time.is_not_a_date_time() ? QString() : PluginResultRules::icuContinueText(time));
}

void MainWindow::slot_jumpToEEG(QString timeToJumpString)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openCurveDistanceSettings()
{
    if (!curveDistanceSliderWidget) {
        curveDistanceSliderWidget = new CurveDistanceSliderWidget(this);
        if (!connect(curveDistanceSliderWidget, &CurveDistanceSliderWidget::sig_curveDistanceChanged, this,
                     &MainWindow::slot_curveDistanceChanged)) {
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_curveColorsToggled(bool isEnabled)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_showMontageEditor()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openSettings()
{
    if (settingsDialog) {
        if (!settingsDialog->initFromUserSettings()) {
            qCritical().noquote() << "MainWindow::slot_openSettings - initFromUserSettings of settingsDialog failed.";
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
            qCritical().noquote() << "MainWindow::slot_openSettings - initFromUserSettings of settingsDialog failed.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        bool ok = true;
        ok &= static_cast<bool>(connect(settingsDialog, &SettingsDialog::sig_setPausedAndSaveState, this,
                                        &MainWindow::slot_setPausedAndSaveState));
        ok &= static_cast<bool>(
            connect(settingsDialog, &SettingsDialog::sig_updateMarkerTypes, this, &MainWindow::slot_updateMarkerTypes));
        if (!ok) {
            qCritical().noquote() << "MainWindow::slot_openSettings - not all connects successful.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openVideoPlayer(bool isChecked)
{
    // filled by the view options, keys and small dialogs of the main window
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_comeToFront()
{
    // filled by the view options, keys and small dialogs of the main window
}
