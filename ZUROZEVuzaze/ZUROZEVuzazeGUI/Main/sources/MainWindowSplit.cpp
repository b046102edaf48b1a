// The main window: split plots.
#include "MainWindow.h"

void MainWindow::slot_synchronizePlots(int scrollingVal, bool wasScrolled, qulonglong plotID)
{
    // filled by the split plots of the main window
}

void MainWindow::slot_synchronizeMarkerOfPlots(qulonglong plotID)
{
    // filled by the split plots of the main window
}

void MainWindow::slot_splitPlot()
{
    // filled by the split plots of the main window
}

void MainWindow::slot_clearPlot(int plotID)
{
    // filled by the split plots of the main window
}

void MainWindow::slot_connectPlotScrolling(bool isScrollingConnected)
{
    // filled by the split plots of the main window
}

void MainWindow::slot_resetBackgroundPlot(qulonglong plotID)
{
    // filled by the split plots of the main window
}

void MainWindow::slot_updateSplitPlotMenuState(bool state)
{
    // filled by the split plots of the main window
}
