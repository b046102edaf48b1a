// The main window: opening and closing recordings.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "DataIF.h"
#include "PatientManager.h"
#include "RecordingOpening.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QDebug>
#include <QDragEnterEvent>
#include <QHash>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {

const QString kVersion = QStringLiteral("2.1.2");

}  // namespace

QString MainWindow::pluginMenuText(const QString &pluginType)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("Kalvo"), QStringLiteral("Spikes")},
        {QStringLiteral("Tamrix"), QStringLiteral("Sources")},
        {QStringLiteral("Veltri"), QStringLiteral("Trends&&Seizures")},
        {QStringLiteral("Kalvo4Trelm"), QStringLiteral("Spikes4Trelm")},
        {QStringLiteral("Veltri4Trelm"), QStringLiteral("Trends&&Seizures4Trelm")},
        {QStringLiteral("OssingReview"), QStringLiteral("OssingReview")},
        {QStringLiteral("OssingCalc"), QStringLiteral("OssingCalc")},
        {QStringLiteral("VeltriICU"), QStringLiteral("Acute Care Trends")},
    };
    return texts.value(pluginType);
}

bool MainWindow::obtainDummySession(int &actualSessionID, int &actualSessionWorkUpID)
{
    QString error;
    const DBConnectionArgs args = getDBConnectionArgsFromConfig(CommonConfig(QStringLiteral("CommonConfig_V2_1")));
    return RecordingOpening::obtainTemporarySession(args, actualSessionID, actualSessionWorkUpID, error);
}

void MainWindow::updateWindowTitle(bool isReset)
{
    const QString product = QStringLiteral("Quorvex ") + kVersion;
    if (isReset) {
        setWindowTitle(product + QStringLiteral(" - not for clinical use"));
        return;
    }
    QString title;
    if (runningMode == 1 || runningMode == 2) {
        if (filesToOpen.isEmpty())
            return;
        QString file = filesToOpen.first();
        if (DataIF::isEEGFileXLTEKFormat(file))
            file.replace(QRegularExpression(QStringLiteral("\\.eeg"), QRegularExpression::CaseInsensitiveOption),
                         QStringLiteral(".erd"));
        DataIF reader;
        DataIFCommonTypes::FloatVector gain;
        DataIFCommonTypes::FloatVector offset;
        QString error;
        QString options = QStringLiteral("onlyThisFile");
        if (reader.openFile(file, gain, offset, error, options) < 0) {
            qWarning().noquote() << "MainWindow::updateWindowTitle: Could not open file. Error message from dataIF: " +
                                        error + "\nFile: " + file;
            QMessageBox::information(this, tr("Data loading"),
                                     tr("The recording you are trying to open seems to be from an unsupported file "
                                        "format. \nPlease try other files."));
            return;
        }
        QString label;
        QString firstName;
        QString lastName;
        QString birthDate;
        if (reader.getPatientInfo(label, firstName, lastName, birthDate, error) < 0)
            qWarning().noquote() << "AddPatientSession::fillPatientInfo: getPatientInfo. Error message from dataIF: " +
                                        error + "\nFile: " + file;
        reader.closeFile(error);
        title = RecordingOpening::recordingTitle(firstName, lastName, label);
    } else {
        if (!patientManager)
            return;
        title = patientManager->generateWindowTitle(sessionId);
    }
    if (title.compare(QStringLiteral("DELETED"), Qt::CaseInsensitive) == 0)
        return;
    recordingTitle = title;
    emit sig_pluginWindowTitle(title);
    if (runningMode == 1)
        setWindowTitle(product + tr(" - not for clinical use - Recording - Read-only - : ") + title);
    else if (runningMode == 2)
        setWindowTitle(product + tr(" - not for clinical use - Read-only - ") + studyFileTitle);
    else
        setWindowTitle(product + tr(" - not for clinical use - Recording: ") + title);
}

void MainWindow::updateMenuState(bool isReset)
{
    // Which recording actions a running mode offers: the study-file mode opens nothing itself.
    const bool studyFileMode = runningMode == 2;
    const QList<QAction *> recordingActions{actionShow_deleted_markers, actionEmpty_Recycle_Bin,
                                            actionOpen_patient_recording, actionPatient_Editor,
                                            actionOpen_EEG_Read_Only, actionClose_File};
    for (QAction *action : recordingActions)
        action->setVisible(!studyFileMode);
    const bool deletedMarkers = runningMode == 0 && !isReset;
    actionShow_deleted_markers->setEnabled(deletedMarkers);
    actionEmpty_Recycle_Bin->setEnabled(deletedMarkers);
    for (QAction *action : menuLoadStart->actions())
        if (action->isSeparator())
            action->setVisible(!studyFileMode);
    for (PluginMenuEntry *entry : pluginActions)
        if (entry && entry->action)
            entry->action->setVisible(!studyFileMode);
    menuPlugins->menuAction()->setVisible(!studyFileMode);
    if (studyFileMode)
        actionDisplay_calibration->setVisible(false);

    const QList<QAction *> recordingViewActions{actionSplit_Plot,        actionGroup_Gaps,        actionCurve_colors,
                                                actionSet_curve_distance, actionPlot_ShowPlotGrid, actionClose_File,
                                                actionConnect_Plots};
    for (QAction *action : recordingViewActions)
        action->setEnabled(!isReset);
    if (isReset) {
        {
            const QSignalBlocker split(actionSplit_Plot);
            actionSplit_Plot->setChecked(false);
        }
        {
            const QSignalBlocker connectPlots(actionConnect_Plots);
            actionConnect_Plots->setChecked(true);
        }
        actionTFPlot->setEnabled(false);
        actionTFPlot->setChecked(false);
    } else {
        actionTFPlot->setEnabled(!currentFiles.isEmpty());
    }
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

void MainWindow::resetRecordingView()
{
    // filled by the closing of recordings
    emit sig_reset();
}

void MainWindow::updatePluginActions()
{
    // filled by the opening of recordings
}

void MainWindow::markPluginExited(int targetID)
{
    // filled by the closing of recordings
    for (PluginMenuEntry *entry : pluginActions)
        if (entry->targetID == targetID)
            entry->targetID = -2;
    emit sig_exitPlugin(targetID);
}


