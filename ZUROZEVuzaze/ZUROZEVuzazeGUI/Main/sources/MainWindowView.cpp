// The main window: view options, keys and small dialogs.
#include "MainWindow.h"

#include <QEvent>

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // filled by the keys of the main window
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::slot_desktopResizedDuringRuntime(int screen)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_setMarkerWindowUnchecked()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_setPausedAndSaveState(bool pausePlayer)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_updateMarkerTypes()
{
    // filled by the view options, keys and small dialogs of the main window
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_jumpToEEG(QString timeToJumpString)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openCurveDistanceSettings()
{
    // filled by the view options, keys and small dialogs of the main window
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_showPluginBar(bool isChecked)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_showPlotGrid(bool isChecked)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_groupGaps(bool isChecked)
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openAboutDialog()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_showMarkerList(bool isShown)
{
    // filled by the view options, keys and small dialogs of the main window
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
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_showDirectionOfUse()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_openDisplayCalibrationDialog()
{
    // filled by the view options, keys and small dialogs of the main window
}

void MainWindow::slot_comeToFront()
{
    // filled by the view options, keys and small dialogs of the main window
}
