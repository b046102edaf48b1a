// The main window: opening and closing recordings.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "DataIF.h"
#include "PatientManager.h"
#include "RecordingOpening.h"
#include "ViewerRunningMode.h"

#include "AssociateUnkownFileDialog.h"
#include "CurveDistanceSliderWidget.h"
#include "EEGPlot.h"
#include "EncryptedJsonSettings.h"
#include "MarkerList.h"
#include "MontageEditor.h"
#include "PatientEditorDialog.h"
#include "Plot.h"
#include "PluginManager.h"
#include "PluginProducts.h"
#include "SettingsPaths.h"
#include "StudySelectionDialog.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"
#include "VideoPlayerWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QDebug>
#include <QDragEnterEvent>
#include <QHash>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {

// Only updateWindowTitle uses this, to put the version after the product name in each title it
// builds.
const QString kVersion = QStringLiteral("2.1.2");

// A reference electrode stored under its translated name is kept under the one the plots know.
QString untranslatedUnknown(const QString &refElec)
{
    // The comparison ignores case, so a stored "unknown" also comes out as "Unknown"; any other
    // electrode name passes through unchanged. The result can then be compared with plain
    // equality, as slot_recordingInfoChanged does.
    return refElec.compare(MainWindow::tr("Unknown"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Unknown")
                                                                                   : refElec;
}

QStringList sortedCaseSensitive(QStringList files)
{
    // The list came in by value, so the caller's own order stays as it was. Capitals sort before
    // small letters: b.edf, A.edf, a.edf becomes A.edf, a.edf, b.edf. Keep this order the same for
    // all lists that are compared with currentFiles, because QStringList equality depends on
    // position.
    files.sort(Qt::CaseSensitive);
    return files;
}

// The local files of a drag's URLs that the name filter takes, in drop order.
QStringList acceptedLocalFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        // A URL that names no local file, such as a web link, gives an empty string here and is
        // left out.
        const QString local = url.toLocalFile();
        if (!local.isEmpty() && RecordingOpening::isAcceptedRecordingName(local))
            files.append(local);
    }
    return files;
}

}  // namespace

QString MainWindow::pluginMenuText(const QString &pluginType)
{
    // The table is built on the first call and then kept. The doubled ampersand is needed because
    // a menu takes a single one as the mark of a shortcut letter: "Trends&&Seizures" is shown as
    // Trends&Seizures. A type that is not in the table gives an empty text.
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

// Asks the database named in the common configuration for a temporary session and work-up. On
// success both ids are filled for slot_openFilesFromSession; openTemporaryRequest treats false as
// a critical error and ends the application.
bool MainWindow::obtainDummySession(int &actualSessionID, int &actualSessionWorkUpID)
{
    QString error;
    const DBConnectionArgs args = getDBConnectionArgsFromConfig(CommonConfig(QStringLiteral("CommonConfig_V2_1")));
    return RecordingOpening::obtainTemporarySession(args, actualSessionID, actualSessionWorkUpID, error);
}

// With isReset the title names no recording. Otherwise the text comes from one of two sources: in
// modes 1 and 2 the patient data are read from the first file to open, in the other modes the
// patient manager makes the title from sessionId. So filesToOpen or sessionId must already be
// those of the new recording when this is called.
void MainWindow::updateWindowTitle(bool isReset)
{
    const QString product = QStringLiteral("Quorvex ") + kVersion;
    if (isReset) {
        showWindowTitle(product + QStringLiteral(" - not for clinical use"));
        return;
    }
    QString title;
    if (runningMode == 1 || runningMode == 2) {
        if (filesToOpen.isEmpty())
            return;
        QString file = filesToOpen.first();
        // For the XLTEK format the patient data are read through the .erd file of the same name,
        // so study.eeg is opened here as study.erd. Only the local copy of the name changes;
        // filesToOpen keeps the .eeg name.
        if (DataIF::isEEGFileXLTEKFormat(file))
            file.replace(QRegularExpression(QStringLiteral("\\.eeg"), QRegularExpression::CaseInsensitiveOption),
                         QStringLiteral(".erd"));
        DataIF reader;
        DataIFCommonTypes::FloatVector gain;
        DataIFCommonTypes::FloatVector offset;
        QString error;
        QString options = QStringLiteral("onlyThisFile");
        // A negative result is a failure. The return leaves the window's title, recordingTitle and
        // the plug-ins' title as they were.
        if (reader.openFile(file, gain, offset, error, options) < 0) {
            // The view that loads the same file reports the failure with the reader's own text; a
            // second box here would make one error two messages.
            qWarning().noquote() << "MainWindow::updateWindowTitle: Could not open file. Error message from dataIF: " +
                                        error + "\nFile: " + file;
            return;
        }
        QString label;
        QString firstName;
        QString lastName;
        QString birthDate;
        // Missing patient data do not stop the title: the failure is logged, the reader is still
        // closed below, and the title is made from what the three texts hold.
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
    // The patient manager gives this word in place of a title for a recording that no longer
    // exists. The old title stays, and slot_recordingInfoChanged, which checks for the same word,
    // closes the recording.
    if (title.compare(QStringLiteral("DELETED"), Qt::CaseInsensitive) == 0)
        return;
    // The bare title is kept and sent to the plug-ins without product name or mode. In mode 2 this
    // matters, since the window itself shows studyTitle while the plug-ins still get the title
    // read from the file.
    recordingTitle = title;
    emit sig_pluginWindowTitle(title);
    if (runningMode == 1)
        showWindowTitle(product + tr(" - not for clinical use - Recording - Read-only - : ") + title);
    else if (runningMode == 2)
        showWindowTitle(product + tr(" - not for clinical use - Read-only - ") + studyTitle);
    else
        showWindowTitle(product + tr(" - not for clinical use - Recording: ") + title);
}

void MainWindow::showWindowTitle(const QString &title)
{
    // Signed out, the title names no patient on the locked screen; the sign-in shows the title
    // of what is open by then, not the one from before the sign-out. (Before the first sign-in
    // there is no locked title to keep.)
    if (isSignedOut && signOutCount > 0) {
        titleBeforeSignOut = title;
        return;
    }
    setWindowTitle(title);
}

// Two things are decided separately here: the running mode decides what is visible, and isReset
// decides what is enabled. Call it with true when no recording is shown and with false once
// currentFiles is filled, because the time-frequency action goes by that list.
void MainWindow::updateMenuState(bool isReset)
{
    // Which recording actions a running mode offers: the study-file mode opens nothing itself.
    const bool studyFileMode = runningMode == 2;
    const QList<QAction *> recordingActions{actionShow_deleted_markers, actionEmpty_Recycle_Bin,
                                            actionOpen_patient_recording, actionPatient_Editor,
                                            actionOpen_EEG_Read_Only, actionClose_File};
    for (QAction *action : recordingActions)
        action->setVisible(!studyFileMode);
    // The commands for deleted markers need a stored recording, so they are enabled only in mode 0
    // and only while a recording is shown.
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

    // actionClose_File is in this list and in the one above: the mode can hide it, and a reset
    // disables it where it is visible.
    const QList<QAction *> recordingViewActions{actionSplit_Plot,        actionGroup_Gaps,        actionCurve_colors,
                                                actionSet_curve_distance, actionPlot_ShowPlotGrid, actionClose_File,
                                                actionConnect_Plots};
    for (QAction *action : recordingViewActions)
        action->setEnabled(!isReset);
    if (isReset) {
        {
            // The blocker lasts to the end of the inner braces. Without it, setting the default
            // would emit the action's signals and run what is connected to them in the middle of a
            // reset.
            const QSignalBlocker split(actionSplit_Plot);
            actionSplit_Plot->setChecked(false);
        }
        {
            // The default of this action is checked, the opposite of the split action, so a new
            // recording starts with connected plots.
            const QSignalBlocker connectPlots(actionConnect_Plots);
            actionConnect_Plots->setChecked(true);
        }
        // No blocker is used here, so if the action was checked, whatever is connected to its
        // toggling hears of the change.
        actionTFPlot->setEnabled(false);
        actionTFPlot->setChecked(false);
    } else {
        actionTFPlot->setEnabled(!currentFiles.isEmpty());
    }
}

// ---- common steps of the roads -----------------------------------------------------------------

void MainWindow::pausePlayers(bool pause)
{
    // Works on the main plot and all split plots together, so that no view plays on behind a
    // question box. The roads that ask the user call it with true first and with false when the
    // answer is no.
    if (mainPlot)
        mainPlot->setPlayerPaused(pause);
    for (Plot *plot : splitPlots)
        if (plot)
            plot->setPlayerPaused(pause);
}

bool MainWindow::hasRunningPlugin() const
{
    // An id of 0 or more stands for a started plug-in; markPluginExited puts -2 there, which ends
    // the count for that entry. One started plug-in is enough for true.
    for (const PluginMenuEntry *entry : pluginActions)
        if (entry && entry->targetID >= 0)
            return true;
    return false;
}

bool MainWindow::isPatientEditorShown() const
{
    if (!patientManager)
        return false;
    const PatientEditorDialog *editor = patientManager->getPatientEditorDialog();
    return editor && editor->isVisible();
}

int MainWindow::takeFilesToOpen(const QStringList &files)
{
    // A road that its files' classification stops opens nothing: the files to open stay those of
    // the recording shown (the window's title and the recording's commands go by them).
    const QStringList shownFiles = filesToOpen, shownMissing = missingFiles;
    // setFilesToOpen replaces the members before the request is classified, which is why both
    // lists are saved above. The result goes back as a plain int, and the callers turn it into a
    // FileClass again.
    setFilesToOpen(files);
    const int kind = classifyRequest(files);
    if (RecordingOpening::FileClass(kind) == RecordingOpening::FileClass::DifferentRecordings) {
        filesToOpen = shownFiles;
        missingFiles = shownMissing;
    }
    return kind;
}

int MainWindow::classifyRequest(const QStringList &files)
{
    // The sorting into classes is done by RecordingOpening; this window only supplies the lookup
    // that tells whether a path belongs to a stored session, and which one. Without a patient
    // manager the lookup finds nothing for any path.
    const RecordingOpening::FileClass kind =
        RecordingOpening::classifyFiles(files, [this](const QString &path, int &session) {
            if (!patientManager)
                return false;
            // The lookup takes the path as a changeable string, so it gets a copy and the
            // request's own list cannot be altered.
            QString file = path;
            return patientManager->isFileCapturedByPatientTable(session, file);
        });
    // The message is given here once for all roads, so callers that receive DifferentRecordings
    // must not show another one. It appears in silent mode too.
    if (kind == RecordingOpening::FileClass::DifferentRecordings)
        QMessageBox::information(this, tr("Files from different recordings"),
                                 tr("You tried to open files which are not all part of the same recording. Please "
                                    "select files which are not part of a recording, or files which are all part "
                                    "of the same recording. "));
    return int(kind);
}

// Hands the files to the patient manager, which works from its own stored list in the steps that
// follow. A false result means that there is no manager or that the paths could not be resolved,
// and the caller must then go no further.
bool MainWindow::storeFilesForPatientManager(const QStringList &files)
{
    if (!patientManager)
        return false;
    patientManager->setActuallyFilesToOpen(files);
    QStringList clean;
    QString error;
    // Three outcomes matter: a negative result asks for the application to end, 1 means that files
    // lie on a removable drive and only warns, and other values go on silently. After the warning
    // the files are stored all the same.
    const int result = patientManager->obtainNetworkCleanPaths(files, clean, error);
    if (result < 0) {
        qCritical().noquote() << "PatientManager::setActuallyFilesToOpen() - " + error;
        emit patientManager->sig_terminateApplicationDueCriticalError();
        return false;
    }
    if (result == 1)
        QMessageBox::warning(this, tr("Files on removable drive"),
                             tr("You added files from a removable drive like a USB Stick or a Disc. When removing the "
                                "removable device, the files will stay in database, but will not be openable."));
    // This second call replaces the raw list stored above with the resolved and sorted paths,
    // which are the ones to be opened.
    patientManager->setActuallyFilesToOpen(sortedCaseSensitive(clean));
    return true;
}

void MainWindow::openRegisteredRequest(const QStringList &files)
{
    if (!storeFilesForPatientManager(files))
        return;
    // No files are passed, because the manager goes by the list stored just before. Calling this
    // without storeFilesForPatientManager would open whatever was stored earlier.
    patientManager->openSpecificSessionByFileNames();
}

void MainWindow::openTemporaryRequest(const QStringList &files)
{
    // A study file opens its recordings in a temporary session as well, but must keep its own
    // mode, since menus, title and hand-overs depend on it. Any other mode becomes the temporary
    // one.
    if (runningMode != ViewerRunningMode::StudyFile)
        runningMode = ViewerRunningMode::TemporarySession;
    int temporarySessionID = -1;
    int temporaryWorkUpID = -1;
    if (!obtainDummySession(temporarySessionID, temporaryWorkUpID)) {
        qCritical().noquote()
            << "MainWindow::obtainDummySession - Function obtainDummySession() returned with error. ";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    // The label is more than text: slot_openFilesFromSession recognises a temporary session by it
    // and then does not switch the mode to the patient database.
    slot_openFilesFromSession(files, temporarySessionID, temporaryWorkUpID, RecordingOpening::temporarySessionLabel(),
                              QStringLiteral("Unknown"));
}

// The dialog works on the files stored in the patient manager, so they are stored and the patient
// data refreshed before it is shown. A true result says only that the dialog ran, not that the
// user chose a patient.
bool MainWindow::runAssociateDialog(const QStringList &files)
{
    if (!storeFilesForPatientManager(files))
        return false;
    patientManager->updatePatientInfo();
    AssociateUnkownFileDialog *dialog = patientManager->getAssociateUnkownFileDialog();
    if (!dialog)
        return false;
    dialog->exec();
    return true;
}

void MainWindow::runAssociateDialogOrKeep(const QStringList &files, const QStringList &shownFiles,
                                          const QStringList &shownMissing)
{
    // Cancelled, the dialog opens nothing: the files to open go back to those of the recording
    // shown, by which the window's title and the recording's commands go.
    const int openings = openingsStarted;
    runAssociateDialog(files);
    if (openingsStarted != openings)
        return;
    filesToOpen = shownFiles;
    missingFiles = shownMissing;
}

void MainWindow::placeMainPlotInSplitter()
{
    // The main plot belongs at position 0 of the splitter. It is inserted when the splitter is
    // empty or starts with something that is not a Plot; when a Plot is already first, the order
    // is left alone, so repeated calls do no harm.
    if (mainPlot && (plotsplitter->count() == 0 || !qobject_cast<Plot *>(plotsplitter->widget(0))))
        plotsplitter->insertWidget(0, mainPlot);
}

bool MainWindow::refuseUnreadableFiles(const QStringList &files)
{
    // An empty text means that all files can be read. The return value reads the other way round
    // from a check: true means refused, and the caller has to stop. In silent mode the user sees
    // no box, but the log still names the files.
    const QString unreadable = RecordingOpening::unreadableFilesText(files);
    if (unreadable.isEmpty())
        return false;
    qWarning().noquote() << "MainWindow - the recording is not opened, files cannot be read:\n" + unreadable;
    if (!isSilentMode)
        showInitBox(QMessageBox::Warning, tr("Files cannot be opened"),
                    tr("Quorvex cannot read the following files:\n%1").arg(unreadable), QMessageBox::Ok);
    return true;
}

void MainWindow::reportUnsupportedNames(const QStringList &requested, const QStringList &accepted)
{
    const QString rejected = RecordingOpening::rejectedNamesText(requested, accepted);
    qWarning().noquote() << "MainWindow - no file of the request has a recording's name:\n" + rejected;
    if (!isSilentMode)
        showInitBox(QMessageBox::Warning, tr("Unsupported file format"),
                    tr("Quorvex was not able to open the following files:\n%1").arg(rejected), QMessageBox::Ok);
}

void MainWindow::resetPluginActionsForRecording()
{
    // The loop sends signals and marks plug-ins as exited, so it runs over its own copy of the
    // list; a change to pluginActions during these calls cannot upset it. The entries are
    // pointers, so changes to them still reach the originals.
    const QList<PluginMenuEntry *> entries = pluginActions;
    for (PluginMenuEntry *entry : entries) {
        if (!entry || !entry->action)
            continue;
        {
            // Unchecking is no request to stop the plug-in: the exit below says so itself.
            const QSignalBlocker blocker(entry->action);
            entry->action->setChecked(false);
        }
        entry->action->setEnabled(false);
        entry->action->setText(pluginMenuText(entry->pluginType));
        if (entry->pluginType == QLatin1String("Tamrix"))
            emit sig_removeIndicatorLine();
        // Only a running plug-in is told to exit. Once markPluginExited has set the id to -2, a
        // second pass over the same entry, as happens during an opening, sends no further exit.
        if (entry->targetID >= 0)
            markPluginExited(entry->targetID);
    }
}

void MainWindow::queueHandOverPlugins(const QStringList &names)
{
    if (!names.isEmpty())
        queuePluginsForStart(names);
}

void MainWindow::bringWindowToFront(WId handle)
{
    // Only a window that exists can be raised; a hand-over that arrives while the window is being
    // made has nothing to raise yet.
    if (handle == 0)
        return;
    // Raising alone does not bring a minimised window back, so it is restored first.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::parseCMDFileList(const QStringList &args, QStringList &files)
{
    files = RecordingOpening::parseCMDFileList(args);
}

// ---- the hand-over of a second start ---------------------------------------------------------------

void MainWindow::slot_openFileFromExplorer(QStringList files)
{
    // The arguments are kept exactly as they came, since the study file reader and the silent
    // registration further down need the switches as well as the file names.
    const QStringList args = files;
    // Signed out (the idle lock), nothing of a recording may show: the last hand-over waits for
    // the sign-in.
    if (isSignedOut) {
        // Only one request is kept, so a later one that arrives while signed out replaces the
        // earlier.
        handOverAtSignIn = args;
        return;
    }
    if (isPatientEditorShown())
        return;
    // The study choice of an earlier study list is still open: as with the question of an
    // earlier hand-over, this one is dropped and the open choice decides, instead of a second
    // choice on top whose cancel would end the viewer under the first.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<StudySelectionDialog *>(w) && w->isVisible())
            return;
    // Plug-ins named by an earlier request must not start with this recording. A study file names
    // none, so for it the list stays empty.
    pluginsToStart.clear();

    QStringList requested;
    QStringList allFiles;
    QStringList modalityList;
    const RecordingOpening::HandOverRequest request = RecordingOpening::readHandOver(args);
    if (request.studyFile) {
        // The mode is set before the study file is read, and the file names, the modalities and
        // the full file list come from that reading. It can lead to the end of the application,
        // hence the check of isExiting.
        runningMode = ViewerRunningMode::StudyFile;
        obtainFileInfoFromZELXML(args, requested, allFiles, modalityList);
        if (isExiting)
            return;
    } else {
        // A viewer that shows a study file takes no ordinary recordings from a second start.
        if (runningMode == ViewerRunningMode::StudyFile)
            return;
        isStartedWithTargetID = request.startedByProgram;
        isSilentMode = request.silent;
        if (request.silentWithoutProgram) {
            QMessageBox::critical(this, tr("Invalid parameters"),
                                  tr("Invalid combination of parameters. /SILENT found without /TID and /PID."));
            return;
        }
        bringWindowToFront(winId());
        requested = request.files;
        pluginsToStart = request.pluginsToStart;
    }

    // Names without a recording's suffix are dropped and the rest goes on. If two of three names
    // are accepted, these two are opened; the message comes only when none is left.
    const QStringList accepted = RecordingOpening::acceptedRecordingNames(requested);
    if (accepted.isEmpty()) {
        reportUnsupportedNames(requested, accepted);
        return;
    }
    if (refuseUnreadableFiles(accepted))
        return;
    pausePlayers(true);

    // Shared by the ways out on which the shown recording stays: playing goes on, the command line
    // counts as dealt with, and the listeners are told the mode again.
    const auto declined = [this] {
        pausePlayers(false);
        isCommandLinePending = false;
        emit sig_updateRunningMode();
    };
    // The question is needed only when a recording would be closed. A study file replaces the
    // recording without asking, and so does a silent request further down.
    if (runningMode != ViewerRunningMode::StudyFile && !currentFiles.isEmpty()) {
        // An open question is recognised by its window title alone, so box and search must use the
        // same translated text. The question in dropEvent has this title too and is found in the
        // same way.
        const QString questionTitle = tr("Open new recording");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == questionTitle)
                return;  // the question of an earlier hand-over is still open
        if (!isSilentMode) {
            if (QMessageBox::question(this, questionTitle,
                                      tr("There is an open recording. If you open a new recording, the current "
                                         "recording will be closed.\n\nDo you want to open a new recording?"),
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
                declined();
                return;
            }
            if (hasRunningPlugin() &&
                QMessageBox::warning(this, tr("Running plugins"),
                                     tr("It seems that there are plugins running. If you open a new recording, these "
                                        "plugins will be exited.\n\nDo you want to open a new recording?"),
                                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
                declined();
                return;
            }
        }
    }

    // The files may have gone while the user answered: they are refused before anything of the
    // shown recording (its files to open, the mode) is replaced.
    if (refuseUnreadableFiles(accepted)) {
        declined();
        return;
    }
    const QStringList sorted = sortedCaseSensitive(accepted);
    // The recording asked for is already shown, so nothing is reloaded. Both lists are in the same
    // sorted order, so b.edf, a.edf handed over while a.edf, b.edf is open counts as the same
    // request.
    if (!currentFiles.isEmpty() && currentFiles == sorted) {
        isCommandLinePending = false;
        emit sig_updateRunningMode();
        return;
    }
    // Saved before takeFilesToOpen replaces both members, because a cancelled association dialog
    // needs them to restore the shown recording's state.
    const QStringList shownFiles = filesToOpen, shownMissing = missingFiles;
    const auto kind = RecordingOpening::FileClass(takeFilesToOpen(sorted));
    if (kind == RecordingOpening::FileClass::DifferentRecordings)
        return;
    if (kind == RecordingOpening::FileClass::Unregistered) {
        // A program that started the viewer can supply the data for registering the recording, so
        // this is tried first without any dialog; 0 means success. If it fails, the user has to
        // assign the files in the dialog.
        if (isStartedWithTargetID && patientManager) {
            patientManager->setActuallyFilesToOpen(sorted);
            if (patientManager->insertNewRecordingBySilentCMD(args) == 0) {
                if (areCommandLinePluginsStarted && pluginManager)
                    queueHandOverPlugins(pluginsToStart);
            } else {
                runAssociateDialogOrKeep(sorted, shownFiles, shownMissing);
            }
        } else {
            // The listeners get the study's full file list and modalities before the recording is
            // opened. For a request that is no study file both lists are empty.
            emit sig_sendMetaData(allFiles, modalityList);
            openTemporaryRequest(sorted);
        }
        actionClose_File->setEnabled(true);
    } else {
        openRegisteredRequest(sorted);
        // Before the automatic start has run, the plug-in manager is not there to take them.
        if (isStartedWithTargetID && areCommandLinePluginsStarted && pluginManager)
            queueHandOverPlugins(pluginsToStart);
    }
    isCommandLinePending = false;
    emit sig_updateRunningMode();
}

// ---- drag and drop ----------------------------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // This refuses the drag while it is still over the window, so the user sees early that a drop
    // would do nothing. One acceptable file among those dragged is enough to take it.
    if (runningMode == ViewerRunningMode::StudyFile || isPatientEditorShown() || !event->mimeData()->hasUrls() ||
        acceptedLocalFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (runningMode == ViewerRunningMode::StudyFile || isPatientEditorShown()) {
        event->ignore();
        return;
    }
    if (!event->mimeData()->hasUrls())
        return;
    const QStringList files = acceptedLocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The outcome is carried in a flag instead of returning early, so that a refused or declined
    // drop still reaches the two resets at the end.
    bool open = !refuseUnreadableFiles(files);
    if (open)
        pausePlayers(true);
    if (open && !currentFiles.isEmpty() &&
        QMessageBox::question(this, tr("Open new recording"),
                              tr("There is still a recording open. If you open a new recording, the actually opened "
                                 "recording will be closed.\n\nDo you want to open a new Recording?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        pausePlayers(false);
        open = false;
    }
    // The files may have gone while the user answered the question.
    if (open && refuseUnreadableFiles(files)) {
        pausePlayers(false);
        open = false;
    }
    if (open) {
        // The files are still in drop order here. Both ways of opening sort them later, the stored
        // one in storeFilesForPatientManager and the temporary one in slot_openFilesFromSession.
        const auto kind = RecordingOpening::FileClass(takeFilesToOpen(files));
        if (kind == RecordingOpening::FileClass::DifferentRecordings) {
            pausePlayers(false);
        } else {
            if (kind == RecordingOpening::FileClass::Unregistered)
                openTemporaryRequest(files);
            else if (kind == RecordingOpening::FileClass::Registered)
                openRegisteredRequest(files);
            emit sig_updateRunningMode();
        }
    }
    // The user dropped these files by hand, so settings left by an earlier hand-over no longer
    // apply: later failures show their boxes again, and nothing counts as started by a program.
    isStartedWithTargetID = false;
    isSilentMode = false;
}

// ---- the patient manager's roads ------------------------------------------------------------------

void MainWindow::slot_openPatientRecording()
{
    if (runningMode == ViewerRunningMode::StudyFile)
        return;
    // The patient data are refreshed before the question, so they are up to date even if the user
    // then decides to keep the plug-ins running.
    if (patientManager)
        patientManager->updatePatientInfo();
    if (hasRunningPlugin() &&
        QMessageBox::warning(this, tr("Running plugins"),
                             tr("It seems that there are plugins running. If opening a new recording, these will be "
                                "exited.\n\nDo you want to open a new Recording?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    emit sig_openPatientRecording();
}

void MainWindow::slot_loadPatientEEG(QStringList files)
{
    pausePlayers(true);
    const QStringList sorted = sortedCaseSensitive(files);
    // Nothing is opened for an empty list, for the recording already shown, or for files that
    // cannot be read. The comparison needs the sorted list, since currentFiles is sorted as well.
    if (!sorted.isEmpty() && sorted != currentFiles && !refuseUnreadableFiles(sorted)) {
        const QStringList shownFiles = filesToOpen, shownMissing = missingFiles;
        const auto kind = RecordingOpening::FileClass(takeFilesToOpen(sorted));
        if (kind == RecordingOpening::FileClass::DifferentRecordings)
            return;
        if (kind == RecordingOpening::FileClass::Unregistered) {
            runAssociateDialogOrKeep(sorted, shownFiles, shownMissing);
            // The dialog cancelled with no recording shown (or the stored one still opening)
            // leaves nothing that the recording's commands could act on.
            updateMenuState(currentFiles.isEmpty());
        } else {
            openRegisteredRequest(sorted);
        }
    }
    isStartedWithTargetID = false;
    isSilentMode = false;
}

void MainWindow::slot_openPatientEditor()
{
    emit sig_openPatientEditor(sessionId);
}

// ---- the read-only road -----------------------------------------------------------------------------

QStringList MainWindow::selectReadOnlyFiles()
{
    QString lastFolder;
    {
        // The inner braces end the life of the settings object before the file dialog opens, so it
        // is not held for as long as the user browses.
        EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        lastFolder = settings.value(QStringLiteral("UserSettings/LastOpenPath")).toString();
    }
    QStringList files = QFileDialog::getOpenFileNames(this, tr("Open patient EEG file"), lastFolder,
                                                      RecordingOpening::readOnlyDialogFilter());
    files.sort(Qt::CaseSensitive);
    // The caller gets an empty list here, exactly as after a cancelled dialog, and so needs only
    // one check for both.
    if (RecordingOpening::haveMixedSuffixes(files)) {
        QMessageBox::critical(this, tr("Files seem to have different types"),
                              tr("The files you are trying to open have different file extensions. Files with "
                                 "different file extensions cannot be opened. Please verify your file selection and "
                                 "try again."));
        return {};
    }
    return files;
}

void MainWindow::slot_openPatientRecordingReadOnly()
{
    // Playing stops before the first question and the file dialog. Each way out of this method
    // before an opening has to start it again.
    pausePlayers(true);
    if (hasRunningPlugin() &&
        QMessageBox::warning(this, tr("Running plugins"),
                             tr("It seems that there are plugins running. If opening a new recording, these will be "
                                "exited.\n\nDo you want to open a new Recording?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        pausePlayers(false);
        return;
    }
    const QStringList files = selectReadOnlyFiles();
    // Files gone since the pick, or no regular files, are refused before anything is replaced.
    if (files.isEmpty() || refuseUnreadableFiles(files)) {
        pausePlayers(false);
        return;
    }
    const auto kind = RecordingOpening::FileClass(takeFilesToOpen(files));
    if (kind == RecordingOpening::FileClass::DifferentRecordings) {
        pausePlayers(false);
        return;
    }
    if (kind == RecordingOpening::FileClass::Unregistered)
        openTemporaryRequest(files);
    else if (kind == RecordingOpening::FileClass::Registered)
        openRegisteredRequest(files);
    emit sig_updateRunningMode();
}

// ---- the two phases of opening ------------------------------------------------------------------

void MainWindow::slot_openFilesFromSession(QStringList filesToOpen, int actualSessionID, int actualSessionWorkUpID,
                                           QString sessionLabel, QString refElec)
{
    // Files that are gone (or cannot be read) by now, after the road that named them checked
    // them, have nothing to show: the request is refused with their names before the shown
    // recording is closed.
    if (refuseUnreadableFiles(filesToOpen))
        return;
    // Counted only after the files have passed the check, so that a refused request does not look
    // like an opening to runAssociateDialogOrKeep, which then puts the old files back.
    ++openingsStarted;
    if (runningMode != ViewerRunningMode::StudyFile && sessionLabel != RecordingOpening::temporarySessionLabel())
        runningMode = ViewerRunningMode::PatientDatabase;
    emit sig_updateRunningMode();
    // The parameter hides the member of the same name in this method, so the member is set through
    // this call. It must be filled before the reset below, since slot_resetFinished reads it to
    // learn whether a recording is to follow.
    setFilesToOpen(sortedCaseSensitive(filesToOpen));
    sessionId = actualSessionID;
    sessionWorkUpId = actualSessionWorkUpID;
    this->sessionLabel = sessionLabel;
    refElec = untranslatedUnknown(refElec);
    // The value is needed up to the signal below; resetRecordingView then clears the member, and
    // openPatient reads it again from the patient manager.
    referenceElectrode = refElec;
    if (markerList) {
        QString configName;
        // The marker list moves to the new session before the old view is cleared. Any result
        // other than 0 closes the recording and ends the opening.
        if (markerList->connectToSessionDB(-1, sessionId, sessionWorkUpId, configName, false) != 0) {
            slot_closeRecordingBecauseOfErrorFromMarkerList();
            return;
        }
    }
    if (pluginManager)
        pluginManager->setReferenceElectrode(refElec);
    emit sig_sendUpdateInfoForSession(-1, sessionId, sessionWorkUpId, refElec);
    qInfo().noquote() << "Transaction: opening session: " + QString::number(sessionId);
    // This is the end of the first phase: the old recording is cleared and the views are asked to
    // reset. Loading does not happen here but in slot_resetFinished, once the views have reported.
    resetRecordingView();
    resetPluginActionsForRecording();
    updateMenuState(true);
}

// Clears the shown recording but leaves filesToOpen and sessionId alone, and these decide what
// follows. If they name a new recording, it is opened after the reset; a caller that only closes
// must clear them first.
void MainWindow::resetRecordingView()
{
    referenceElectrode.clear();
    // This has to come before currentFiles is cleared below, because the list tells whether any
    // markers are shown.
    if (markerList && !currentFiles.isEmpty())
        markerList->clearMarkerList();
    emit sig_removeIndicatorLine();
    resetPluginActionsForRecording();
    currentFiles.clear();
    emit sig_reset();
    if (mainPlot) {
        // The mark stays set until slot_resetFinished takes it back for the next recording.
        mainPlot->isReset = true;
        mainPlot->clearPlot();
    }
    for (Plot *plot : splitPlots) {
        if (!plot)
            continue;
        plot->isReset = true;
        plot->clearPlot();
        plot->hide();
    }
    if (mainPlot)
        mainPlot->hide();
    actionEmpty_Recycle_Bin->setEnabled(false);
    globalMarkerList->hide();
    videoPlayer->hide();
    // Closed while signed out (deleted in the patient editor, its loading failed), the recording
    // leaves nothing for the sign-in to show again: its marker list and video would come back
    // empty beside no recording, their menu entries disabled.
    if (isSignedOut) {
        markerListWasVisible = false;
        videoPlayerWasVisible = false;
    }
    if (curveDistanceSliderWidget)
        curveDistanceSliderWidget->resetSlider();
    updateWindowTitle(true);
    updateMenuState(true);
}

// Runs for each report of a view, but goes past the check only when the reset as a whole is
// complete and files are waiting to be opened. This starts the second phase.
void MainWindow::slot_resetFinished(qulonglong plotID)
{
    RecordingOpening::ResetState state;
    state.filesPending = !filesToOpen.isEmpty();
    state.mainPlotPending = mainPlot && mainPlot->resetPending;
    // A missing plot is entered as not pending instead of being skipped, so each position in this
    // list matches the same position in splitPlots.
    for (const Plot *plot : splitPlots)
        state.splitPlotsPending.append(plot && plot->resetPending);
    state.tfManagerPending = timeFrequencyPlotManager && timeFrequencyPlotManager->resetPending;
    if (!RecordingOpening::resetCycleComplete(plotID, state))
        return;

    // From here on the new recording counts as the one shown. It must be set before openPatient,
    // whose menu update enables the time-frequency action only if this list has files.
    currentFiles = filesToOpen;
    if (mainPlot)
        mainPlot->isReset = false;
    if (!splitPlots.isEmpty())
        for (Plot *plot : splitPlots)
            if (plot)
                plot->isReset = false;
    openPatient(currentFiles, true);
    // A recording that its loading closed again (the marker list could not connect) leaves the
    // window as closing left it: nothing of it is shown or offered.
    if (isExiting || currentFiles.isEmpty())
        return;

    if (mainPlot) {
        mainPlot->show();
        mainPlot->slot_artefactSeparationChanged(false);
    }
    actionMarker_List->setEnabled(true);
    actionVideo_Player->setEnabled(true);
    updateMenuState(false);
    globalMarkerList->show();
    // The player is hidden and emptied for every new recording, so no picture of the former one
    // remains; the user opens it again when needed.
    videoPlayer->hide();
    videoPlayer->resetVideo();
    actionVideo_Player->setChecked(false);
    if (isSignedOut) {
        // The views reported after the idle sign-out came: the new recording's marker list would
        // show its patient's markers on the locked screen. It comes with the sign-in instead, and
        // the video of the recording shown before stays closed then, as here.
        markerListWasVisible = true;
        videoPlayerWasVisible = false;
        globalMarkerList->hide();
    }

    // The folder is where the read-only file dialog starts next time: after /data/p7/a.edf it
    // starts in /data/p7. A study file's folder is not remembered, and a failed write costs only
    // this convenience.
    if (!currentFiles.isEmpty() && runningMode != ViewerRunningMode::StudyFile) {
        EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        settings.setValue(QStringLiteral("UserSettings/LastOpenPath"),
                          QFileInfo(currentFiles.first()).absolutePath());
        if (!settings.sync())
            qWarning().noquote() << "MainWindow::slot_resetFinished - the last open folder could not be stored.";
    }
    updatePluginActions();
    actionTFPlot->setEnabled(true);
    raise();
    activateWindow();
}

// Loads the recording named by the members filesToOpen and sessionId; the list passed in is not
// used. The marker list and session data are set up first and the main plot loads last, so the
// plot finds session and reference electrode in place.
void MainWindow::openPatient(QStringList files, bool isToOpen)
{
    Q_UNUSED(files)
    if (!isToOpen)
        return;
    if (markerList) {
        QString configName;
        // After this failure the caller sees an empty currentFiles and shows nothing of the
        // recording.
        if (markerList->connectToSessionDB(-1, sessionId, sessionWorkUpId, configName, false) != 0) {
            slot_closeRecordingBecauseOfErrorFromMarkerList();
            return;
        }
        const DBConnectionArgs connectionArgs =
            getDBConnectionArgsFromConfig(CommonConfig(QStringLiteral("CommonConfig_V2_1")));
        QStringList sessionFiles;
        QStringList modalities;
        // A failed query ends the application, but without a patient manager the signal below
        // simply goes out with empty lists.
        if (patientManager && !patientManager->getFilesListAllModalities(sessionId, sessionFiles, modalities)) {
            qCritical().noquote()
                << "MainWindow::openPatient() -> function call patientManager->getFilesListAllModalities() failed. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        emit sig_sendSessionInfo(QString::number(sessionId), connectionArgs, sessionFiles, modalities);
        slot_showMarkerList(actionMarker_List->isChecked());
        slot_openVideoPlayer(actionVideo_Player->isChecked());
        markerList->clearMarkerList();
        if (markerList->initMarkerList(-1, sessionId, sessionWorkUpId, false) != 0) {
            qCritical().noquote() << "MainWindow::openPatient() -> function call markerList->initMarkerList() failed. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        updatePluginActions();
        actionTFPlot->setEnabled(true);
    }
    // Needed because the reset cleared the member. It goes through the same translation as
    // elsewhere, so a later comparison with the stored name finds no false change.
    if (patientManager)
        referenceElectrode = untranslatedUnknown(patientManager->getReferenceElectrode(sessionId));
    if (mainPlot) {
        // The old value has to be saved before it is overwritten, so that the plot knows both the
        // former and the new reference.
        mainPlot->previousReferenceElectrode = mainPlot->referenceElectrode;
        mainPlot->referenceElectrode = referenceElectrode;
    }
    for (Plot *plot : splitPlots)
        if (plot) {
            plot->previousReferenceElectrode = plot->referenceElectrode;
            plot->referenceElectrode = referenceElectrode;
        }
    updateWindowTitle(false);
    if (mainPlot) {
        placeMainPlotInSplitter();
        mainPlot->show();
        mainPlot->loadPatientData(filesToOpen);
    }
    actionClose_File->setEnabled(true);
    updateMenuState(false);
}

// ---- plug-in actions --------------------------------------------------------------------------------

void MainWindow::updatePluginActions()
{
    static const QStringList analysed{QStringLiteral("Tamrix"), QStringLiteral("Kalvo"), QStringLiteral("Veltri"),
                                      QStringLiteral("VeltriICU")};
    // Entries of other types keep the state they have; this method neither enables nor disables
    // them.
    for (PluginMenuEntry *entry : pluginActions) {
        if (!entry || !analysed.contains(entry->pluginType))
            continue;
        if (entry->action) {
            // Without a session the analysis plug-ins have nothing to work on and are disabled; in
            // study-file mode Tamrix is hidden instead. With a session they are enabled, except in
            // study-file mode.
            if (sessionId == -1) {
                if (entry->pluginType == QLatin1String("Tamrix") && runningMode == ViewerRunningMode::StudyFile)
                    entry->action->setVisible(false);
                else
                    entry->action->setEnabled(false);
            } else {
                entry->action->setEnabled(runningMode != ViewerRunningMode::StudyFile);
            }
        }
        // Availability is what the Dorirazedud offers (its type reports and the error roads set
        // it); a refresh of the enabled states must not offer a type it never reported.
        if (!entry->isAvailable)
            continue;
        // The type is also passed to the canvas of the main plot and of each split plot, so that
        // these know the same plug-ins as the menu.
        if (mainPlot && mainPlot->canvasWidget())
            mainPlot->canvasWidget()->setAvailablePluginType(entry->pluginType);
        for (Plot *plot : splitPlots)
            if (plot && plot->canvasWidget())
                plot->canvasWidget()->setAvailablePluginType(entry->pluginType);
    }
}

void MainWindow::markPluginExited(int targetID)
{
    // The exit is announced while the entry still holds its id. Afterwards the id becomes -2 and
    // the menu text goes back to the plain name, so hasRunningPlugin no longer counts the entry.
    emit sig_exitPlugin(targetID);
    for (PluginMenuEntry *entry : pluginActions) {
        if (!entry || entry->targetID != targetID)
            continue;
        entry->targetID = -2;
        if (entry->action)
            entry->action->setText(pluginMenuText(entry->pluginType));
        if (entry->pluginType == QLatin1String("Tamrix"))
            emit sig_removeIndicatorLine();
    }
    // The state is worked out again from all entries after the change above, because another
    // plug-in may still be running. In that case an open montage editor is closed.
    if (montageEditor) {
        bool running = false;
        for (const PluginMenuEntry *entry : pluginActions)
            running |= entry && entry->targetID >= 1;
        montageEditor->pluginsRunning = running;
        if (running && montageEditor->isVisible())
            montageEditor->close();
    }
}

// ---- closing and changes of the shown recording -------------------------------------------------------

void MainWindow::slot_unloadPatientEEG()
{
    if (hasRunningPlugin() &&
        QMessageBox::warning(this, tr("Running plugins"),
                             tr("It seems that there are plugins running. If closing the current recording, these "
                                "will be exited.\n\nDo you want to close the recording?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        // The patient editor that asked for the unload deletes nothing of the kept recording.
        if (patientManager)
            patientManager->openRecordingKept = true;
        return;
    }
    // Files and session are cleared before the reset. Otherwise slot_resetFinished would find
    // files waiting and open the recording again that was just closed.
    filesToOpen.clear();
    sessionId = -1;
    sessionWorkUpId = -1;
    resetRecordingView();
    // The reset does not disable these two actions, so the ways that close without a successor do
    // it themselves; slot_resetFinished enables them for the next recording.
    actionMarker_List->setEnabled(false);
    actionVideo_Player->setEnabled(false);
}

void MainWindow::slot_loadingCancelled(qulonglong)
{
    // As after a recording that fails: the reset that follows opens nothing.
    closeRecording();
}

// Brings the open recording in line with its stored data: a changed reference electrode goes to
// plug-ins, plots and marker list, a deleted recording is closed, and in other cases the title is
// made anew.
void MainWindow::slot_recordingInfoChanged()
{
    if (sessionId == -1 || !patientManager)
        return;
    const QString stored = untranslatedUnknown(patientManager->getReferenceElectrode(sessionId));
    // The word DELETED is no electrode name and must not reach the plots; the title check further
    // down deals with that case.
    if (stored != referenceElectrode && stored.compare(QStringLiteral("DELETED"), Qt::CaseInsensitive) != 0) {
        referenceElectrode = stored;
        if (pluginManager)
            pluginManager->setReferenceElectrode(stored);
        QList<Plot *> plots;
        if (mainPlot)
            plots << mainPlot;
        for (Plot *plot : splitPlots)
            if (plot)
                plots << plot;
        // All plots get the new reference first, and only the next loop has them work with it.
        // Each keeps its own artefact setting, which is passed back to it unchanged.
        for (Plot *plot : plots) {
            plot->previousReferenceElectrode = plot->referenceElectrode;
            plot->referenceElectrode = stored;
            plot->setPlayerPaused(false);
        }
        for (Plot *plot : plots)
            plot->slot_artefactSeparationChanged(plot->artefactSeparationOn);
        if (markerList)
            emit sig_sendUpdateInfoForSession(-1, sessionId, sessionWorkUpId, stored);
    }
    const QString title = patientManager->generateWindowTitle(sessionId);
    if (title.compare(QStringLiteral("DELETED"), Qt::CaseInsensitive) == 0) {
        const auto tell = [this]() {
            QMessageBox::information(this, tr("Current opened Recording"),
                                     tr("The currently opened recording seems to be deleted by you from "
                                        "PatientEditor. Therefore, this recording is closed."));
        };
        // Signed out, the recording is closed all the same; the box would open over the sign-in
        // prompt, so it is shown to whoever signs in.
        if (!holdUntilSignedIn(tell))
            tell();
        filesToOpen.clear();
        sessionId = -1;
        sessionWorkUpId = -1;
        resetRecordingView();
        actionMarker_List->setEnabled(false);
        actionVideo_Player->setEnabled(false);
        return;
    }
    updateWindowTitle(false);
}

void MainWindow::slot_saveReadOnlyPatient()
{
    if (QMessageBox::question(this, tr("Read only"),
                              tr("The current recording is opened read only. To modify makers or to enable the "
                                 "plugins, you need to save the recording.\n\nDo you want to save the current "
                                 "recording?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // takeFilesToOpen has not been called here, so a cancelled dialog leaves filesToOpen as it was
    // and nothing needs restoring. If the user does assign the files, the dialog starts the
    // opening itself.
    runAssociateDialog(currentFiles);
}

void MainWindow::slot_updateFileEndInfo()
{
    if (!mainPlot)
        return;
    // The main plot is the single source for these values. They are copied as a group, so labels,
    // types, sampling rate and times fit the same recording.
    channelLabels = mainPlot->channelLabels;
    channelTypes = mainPlot->channelTypes;
    samplingRate = mainPlot->sps;
    recordingBegin = mainPlot->recordingBeginTime;
    recordingEnd = mainPlot->recordingEndTime;
    currentViewerParams = mainPlot->currentParams;
    // Comes after the copying, because it passes on the begin and end times just taken over.
    if (markerList)
        markerList->updateFileInformations(-1, sessionId, sessionWorkUpId, recordingBegin, recordingEnd,
                                           referenceElectrode);
}
