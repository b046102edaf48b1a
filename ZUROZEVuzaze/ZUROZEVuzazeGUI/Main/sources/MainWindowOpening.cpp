// The main window: opening and closing recordings.
#include "MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>

void MainWindow::updateWindowTitle(bool isReset)
{
    // filled by the opening and closing of recordings
    Q_UNUSED(isReset)
}

void MainWindow::updateMenuState(bool isReset)
{
    // filled by the opening and closing of recordings
    Q_UNUSED(isReset)
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // filled by the opening of recordings
    QMainWindow::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // filled by the opening of recordings
    QMainWindow::dropEvent(event);
}

void MainWindow::slot_openFileFromExplorer(QStringList files)
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_resetFinished(qulonglong plotID)
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_updateFileEndInfo()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_openPatientEditor()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_loadPatientEEG(QStringList files)
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_openPatientRecording()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_openPatientRecordingReadOnly()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_openFilesFromSession(QStringList filesToOpen, int actualSessionID, int actualSessionWorkUpID, QString sessionLabel, QString refElec)
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_unloadPatientEEG()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_recordingInfoChanged()
{
    // filled by the opening and closing recordings of the main window
}

void MainWindow::slot_saveReadOnlyPatient()
{
    // filled by the opening and closing recordings of the main window
}
