// The main window: start-up.
#include "MainWindow.h"

bool MainWindow::init()
{
    // filled by the start-up of the main window
    return true;
}

bool MainWindow::showInitProgressDialog()
{
    // filled by the start-up of the main window
    return true;
}

void MainWindow::slot_updateInitProgressDialog(int val)
{
    // filled by the start-up of the main window
}

void MainWindow::slot_initProgressDialogRejected()
{
    // filled by the start-up of the main window
}

void MainWindow::slot_loadMainPlot()
{
    // filled by the start-up of the main window
}

void MainWindow::slot_initializingFinished(qulonglong id)
{
    // filled by the start-up of the main window
}

void MainWindow::slot_initialDataProcessed()
{
    // filled by the start-up of the main window
}
