// The main window: plug-in start and results.
#include "MainWindow.h"

void MainWindow::slot_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_insertPluginInToolMenu(QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpKalvoProgressDialogRejected()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_exitPluginRequested(int targetID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_resultsAvailableVeltri(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_resultsAvailableVeltriICU(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_resultsAvailableOssingUI(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_resultsAvailableKalvo(viewerprocessedRanges processedRanges, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoCalculateTimeRange(int pluginID, QString beginTimeSelected, QString endTimeSelected)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoRecalculate(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoReviewBtnPressed(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_kalvoResultsDialogAborted(int pluginID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startedUpForTarget(int targetID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_finishControlDialogForTarget(int targetID, QString productName)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_pluginCalculatedPercent(QString val, int targetID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_updateRunningMode()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendClarvoInformation(std::vector<QString> _vChannellabels, const void *mainInitAlgHandle)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendInitDSObj(const void *initDSHandle)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_sendApplyableMontages(viewerapplyableMontages applyablemontages)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_artefactSeperationIsActuallyCalculating(bool isASCalc, qulonglong plotID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_artefactSeperationIsEnabledInAnyPlot(bool isArtefactSeperationOnAnywhere, qulonglong plotID)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_clarvoInitialized()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpPlugin(QAction *action)
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_connectToORVDistributor()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startUpDistributor()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_delayedInitPluginManager()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_autoStartUpPluginsZORidarCMD()
{
    // filled by the plug-in start and results of the main window
}

void MainWindow::slot_startPluginDelayed()
{
    // filled by the plug-in start and results of the main window
}
