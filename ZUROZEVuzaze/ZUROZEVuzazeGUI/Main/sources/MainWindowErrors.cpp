// The main window: errors, exit and user sessions.
#include "MainWindow.h"

#include <QCloseEvent>

void MainWindow::closeEvent(QCloseEvent *event)
{
    // filled by the exit of the main window
    QMainWindow::closeEvent(event);
}

void MainWindow::slot_terminateApplicationFromPatientDatabase()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_terminateApplicationDueCriticalErrorOfPlot()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_terminateApplicationDueCriticalError()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_finishExiting()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_exit()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_exitWithQuestion()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_gotError(int errorVal, QString IDStr, QString errorMsg)
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_terminateFromDataBaseError()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_closeRecordingBecauseOfErrorFromMarkerList()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_resetErrorCodes()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_userLoggedOut()
{
    // filled by the errors, exit and user sessions of the main window
}

void MainWindow::slot_userLoggedIn()
{
    // filled by the errors, exit and user sessions of the main window
}
