// The main window: start-up. Everything between the construction and the moment the user can
// work: the database, the sign-in, the restored geometry, the fixed connections, the progress
// dialog, and the command line evaluated once the main plot has its modules ready.
#include "MainWindow.h"

#include "AssociateUnkownFileDialog.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "EncryptedJsonSettings.h"
#include "InitialConfigDialog.h"
#include "MarkerList.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PluginManager.h"
#include "PluginProducts.h"
#include "RecordingOpening.h"
#include "SettingsPaths.h"
#include "CurveDistanceSliderWidget.h"
#include "UserManagement.h"
#include "ViewerRunningMode.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QShowEvent>
#include <QSplitter>
#include <QThread>

#include <csignal>

namespace {

const QString kCommonConfig = QStringLiteral("CommonConfig_V2_1");
const QString kUserConfig = QStringLiteral("ORVViewer_V2_1");
const QString kStudyFileMontages = QStringLiteral("DefaultMontages_ZIZ.xml");
const QString kTemporarySessionLabel = QStringLiteral("FybhPnyfh_gmr9wwtklxg5kxg29pciwa6c2b");

MainWindow::InitBoxPresenter &initBoxPresenter()
{
    static MainWindow::InitBoxPresenter presenter;
    return presenter;
}

// The embedded database engine takes the termination signals over when it starts and then
// ignores them; the viewer ends on them as any program does.
void restoreTerminationSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

MainWindow::InitBoxPresenter MainWindow::setInitBoxPresenter(InitBoxPresenter presenter)
{
    InitBoxPresenter previous = initBoxPresenter();
    initBoxPresenter() = std::move(presenter);
    return previous;
}

QMessageBox::StandardButton MainWindow::showInitBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons)
{
    if (initBoxPresenter())
        return initBoxPresenter()(icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MainWindow::init()
{
    // Until somebody has signed in and the patient manager is set up, a second start's hand-over
    // waits as it does while signed out; the sign-in prompt and the boxes before it run nested
    // event loops that would otherwise open it.
    isSignedOut = true;
    errorTimer = new QTimer(this);
    patientManager = new PatientManager(this);

    markerList = findChild<MarkerList *>(QStringLiteral("globalMarkerList"));
    if (!markerList) {
        qCritical().noquote() << "MainWindow::init() - findChild() returned nullptr";
        return false;
    }

    // Every plot is told how wide the desktop reaches, over all screens.
    desktop = QApplication::desktop();
    desktopWidth = 0;
    for (int index = 0; index < desktop->numScreens(); ++index) {
        const QRect available = desktop->availableGeometry(index);
        if (available.x() + available.width() > desktopWidth)
            desktopWidth = available.x() + available.width();
    }

    if (!makeConnections()) {
        qCritical().noquote() << "MainWindow::init() - Function makeConnections() returned with error.";
        return false;
    }

    // Known before the first-run configuration, which gives the study-file mode its own montages.
    if (RecordingOpening::namesStudyFileMode(QCoreApplication::arguments().mid(1)))
        runningMode = ViewerRunningMode::StudyFile;

    if (CommonConfig(kCommonConfig).getStorageMode().isEmpty()) {
        // First run: the defaults of the configuration page are stored without showing it.
        InitialConfigDialog initialConfig(kCommonConfig, kUserConfig, nullptr);
        if (!initialConfig.init(runningMode == ViewerRunningMode::StudyFile ? kStudyFileMontages : QString())) {
            qCritical().noquote() << "MainWindow::init() - initialization of initial config dialog failed.";
            return false;
        }
        initialConfig.slot_okPressed();
        restoreTerminationSignals();
        // A configuration that could not be stored has told the user why in its own box; the
        // start-up fails there instead of going on without a configured database.
        if (!initialConfig.saved()) {
            qCritical().noquote() << "MainWindow::init() - the initial configuration could not be stored.";
            return false;
        }
    }

    {
        EncryptedJsonSettings user(userConfigFilePath(kUserConfig));
        const QByteArray geometry =
            QByteArray::fromBase64(user.value(QStringLiteral("UserSettings/geometry")).toString().toLatin1());
        if (!restoreGeometry(geometry)) {
            qWarning().noquote() << "Warning: geometry of windows could not restored successfully. Default Values are used.";
            // Without a place of its own (a first start) the window takes the whole screen: the
            // form's size would leave most of a clinician's screen unused. The geometry is set as
            // well, for a desktop whose window manager does not maximise.
            setGeometry(desktop->availableGeometry(-1));
            setWindowState(windowState() | Qt::WindowMaximized);
        }
        const QByteArray state =
            QByteArray::fromBase64(user.value(QStringLiteral("UserSettings/windowState")).toString().toLatin1());
        if (!restoreState(state, 0))
            qWarning().noquote() << "Warning: state of windows could not restored successfully. Default Values are used.";
    }

    // A window saved on a screen that is gone would open where nobody sees it.
    const QRect frame = frameGeometry();
    if (frame.x() + frame.width() > desktopWidth || frame.x() + frame.width() < 0)
        setGeometry(desktop->screenGeometry(-1));

    if (!tryOpenOfConfiguredDatabase()) {
        qCritical().noquote() << "MainWindow::init() - Function tryOpenOfConfiguredDatabase() returned with error.";
        return false;
    }

    const DBConnectionArgs connectionArgs = getDBConnectionArgsFromConfig(CommonConfig(kCommonConfig));
    UserManagement::init(connectionArgs, winId());
    if (UserManagement::hasInitError()) {
        qCritical().noquote() << "MainWindow::init() - Function UserManagement::init() returned with error.";
        return false;
    }
    if (!UserManagement::isCurrentUserAllowed()) {
        showInitBox(QMessageBox::Information, tr("User not allowed"),
                    tr("The user %1 is not allowed to use Quorvex. Please contact an Quorvex administrator.")
                        .arg(UserManagement::getCurrentWindowsUser()),
                    QMessageBox::Close);
        qWarning().noquote() << "MainWindow::init - User is not allowed to use Quorvex.";
        endProcess(0);
        return false;
    }
    if (!UserManagement::authenticateCurrentUser()) {
        qWarning().noquote() << "MainWindow::init - unable to authenticate user, user decided to abort.";
        endProcess(0);
        return false;
    }
    // The idle sign-out and the sign-in after it; the window's own helper keeps it to one
    // connection each.
    if (!connectUserSession()) {
        qCritical().noquote() << "MainWindow::init() - connecting UserManagment signals failed.";
        return false;
    }

    const bool patientManagerReady = patientManager->init(CommonConfig(kCommonConfig).getDatabaseDriver(), connectionArgs,
                                                          runningMode != ViewerRunningMode::StudyFile, kUserConfig);
    restoreTerminationSignals();
    if (!patientManagerReady) {
        qCritical().noquote() << "MainWindow::init() - Function patientManager->init() returned with error.";
        return false;
    }

    if (CommonConfig(kCommonConfig).getDistributorAutoStartUp()) {
        startUpDistributorTimer = new QTimer(this);
        if (!connect(startUpDistributorTimer, &QTimer::timeout, this, &MainWindow::slot_startUpDistributor)) {
            qCritical().noquote() << "MainWindow::init() - connection with timeout() of startUpDistributorTimer failed.";
            return false;
        }
        QTimer::singleShot(100, this, &MainWindow::slot_startUpDistributor);
    }

    // The heavy part (the main plot and its pipeline) runs in the first turn of the event loop,
    // when the window and the progress dialog are already on the screen.
    QTimer::singleShot(0, this, &MainWindow::slot_loadMainPlot);

    markerList->hide();
    videoPlayer->hide();
    if (curveDistanceSliderWidget) {
        curveDistanceSliderWidget->resetSlider();
        curveDistanceSliderWidget->hide();
    }
    actionMarker_List->setEnabled(false);
    actionVideo_Player->setEnabled(false);
    isSignedOut = false;
    if (!handOverAtSignIn.isEmpty()) {
        const QStringList args = handOverAtSignIn;
        handOverAtSignIn.clear();
        QTimer::singleShot(0, this, [this, args]() { slot_openFileFromExplorer(args); });
    }
    return true;
}

bool MainWindow::tryOpenOfConfiguredDatabase()
{
    CommonConfig config(kCommonConfig);
    const bool singleUser = config.getStorageMode().compare(QLatin1String("singleuser"), Qt::CaseInsensitive) == 0;
    QString message;
    bool opened = false;
    {
        DatabaseConn connection;
        if (!singleUser) {
            const DBConnectionArgs args = getDBConnectionArgsFromConfig(config);
            opened = connection.openDatabase(args, QStringLiteral("TestingInitialConnection"), false);
            if (opened && connection.checkDB(args) == 0)
                return true;
            const QString location = QStringLiteral("\nServer: ") + args.hostOrFolder + QStringLiteral("\nDatabase name: ")
                                     + args.databaseName + QStringLiteral("\n");
            message = tr("Unable to open database.\nLocation for patient database: %1 \n\nDo you want to reconfigure the "
                         "database location? If no the viewer will exit.")
                          .arg(location);
        } else {
            const QFileInfo path(config.getDatabaseLocation() + QLatin1Char('/') + config.getDatabaseName());
            const QString file = path.absolutePath() + QLatin1Char('/') + path.fileName();
            // The connector names a single-user database by its folder and its file name.
            DBConnectionArgs args(path.absolutePath() + QLatin1Char('/'), path.fileName(), QString(), QString(),
                                  QString(), config.getTrustServerCertificate());
            args.isInitialized = true;
            if (QFileInfo::exists(file)) {
                opened = connection.openDatabase(args, QStringLiteral("TestingInitialConnection"), false);
                restoreTerminationSignals();
                if (opened && connection.checkDB(args) == 0)
                    return true;
            }
            message = tr("Unable to open database.\nDatabase at location: %1 \n\nDo you want to reconfigure the "
                         "database? If no the viewer will exit.")
                          .arg(file);
        }
    }
    if (opened)
        message = tr("Wrong database layout version.") + QLatin1Char('\n') + message;

    if (showInitBox(QMessageBox::Warning, tr("Unable to open database"), message, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        qWarning().noquote()
            << "MainWindow::tryOpenOfConfiguredDatabase - unable to open patient database, user decided to abort.";
        endProcess(0);
        return false;
    }

    InitialConfigDialog configDialog(kCommonConfig, kUserConfig, nullptr);
    if (!connect(&configDialog, &InitialConfigDialog::sig_terminateApplicationDueCriticalError, this,
                 &MainWindow::slot_exit)) {
        qCritical().noquote() << "MainWindow::tryOpenOfConfiguredDatabase() - connection with "
                                 "sig_terminateApplicationDueCriticalError() of initConfDiag failed.";
        return false;
    }
    configDialog.setWindowModality(Qt::ApplicationModal);
    if (!configDialog.init(runningMode == ViewerRunningMode::StudyFile ? kStudyFileMontages : QString())) {
        qCritical().noquote() << "MainWindow::tryOpenOfConfiguredDatabase() - initialization of initial config dialog "
                                 "failed.";
        return false;
    }
    // Rejecting or closing the dialog ends the program there; only its OK comes back.
    configDialog.exec();
    restoreTerminationSignals();
    return configDialog.saved();
}

bool MainWindow::makeConnections()
{
    bool ok = true;
    auto check = [&ok](const QMetaObject::Connection &connection) { ok &= static_cast<bool>(connection); };
    check(connect(this, &MainWindow::sig_updateRunningMode, this, &MainWindow::slot_updateRunningMode));
    check(connect(actionExit, &QAction::triggered, this, &MainWindow::slot_exitWithQuestion));
    check(connect(actionSplit_Plot, &QAction::triggered, this, &MainWindow::slot_splitPlot));
    check(connect(actionConnect_Plots, &QAction::toggled, this, &MainWindow::slot_connectPlotScrolling));
    check(connect(actionShowPluginBar, &QAction::toggled, this, &MainWindow::slot_showPluginBar));
    check(connect(toolBarPlugin, &QToolBar::visibilityChanged, this, &MainWindow::slot_showPluginBar));
    check(connect(actionPlot_ShowPlotGrid, &QAction::toggled, this, &MainWindow::slot_showPlotGrid));
    check(connect(actionGroup_Gaps, &QAction::toggled, this, &MainWindow::slot_groupGaps));
    check(connect(actionMarker_List, &QAction::toggled, this, &MainWindow::slot_showMarkerList));
    check(connect(actionVideo_Player, &QAction::toggled, this, &MainWindow::slot_openVideoPlayer));
    check(connect(actionClose_File, &QAction::triggered, this, &MainWindow::slot_unloadPatientEEG));
    check(connect(actionUser_settings, &QAction::triggered, this, &MainWindow::slot_openSettings));
    check(connect(actionConnect_to_ORVDistributor, &QAction::triggered, this, &MainWindow::slot_connectToORVDistributor));
    check(connect(actionCurve_colors, &QAction::toggled, this, &MainWindow::slot_curveColorsToggled));
    check(connect(actionEdit_montages, &QAction::triggered, this, &MainWindow::slot_showMontageEditor));
    check(connect(actionAbout, &QAction::triggered, this, &MainWindow::slot_openAboutDialog));
    check(connect(actionHelp_Topics, &QAction::triggered, this, &MainWindow::slot_showHelp));
    check(connect(actionDirection_of_use, &QAction::triggered, this, &MainWindow::slot_showDirectionOfUse));
    check(connect(actionDisplay_calibration, &QAction::triggered, this, &MainWindow::slot_openDisplayCalibrationDialog));
    check(connect(actionSet_curve_distance, &QAction::triggered, this, &MainWindow::slot_openCurveDistanceSettings));
    check(connect(desktop, &QDesktopWidget::resized, this, &MainWindow::slot_desktopResizedDuringRuntime));
    check(connect(actionOpen_patient_recording, &QAction::triggered, this, &MainWindow::slot_openPatientRecording));
    check(connect(actionOpen_EEG_Read_Only, &QAction::triggered, this, &MainWindow::slot_openPatientRecordingReadOnly));
    check(connect(this, &MainWindow::sig_openPatientRecording, patientManager, &PatientManager::slot_openPatientRecording));
    check(connect(patientManager, &PatientManager::sig_openFileDialog, this, &MainWindow::slot_loadPatientEEG));
    check(connect(actionPatient_Editor, &QAction::triggered, this, &MainWindow::slot_openPatientEditor));
    check(connect(this, &MainWindow::sig_openPatientEditor, patientManager, &PatientManager::slot_openPatientEditor));
    check(connect(patientManager, &PatientManager::sig_openFilesFromSession, this, &MainWindow::slot_openFilesFromSession));
    check(connect(this, &MainWindow::sig_sendUpdateInfoForSession, markerList, &MarkerList::sig_sendUpdateInfoForSession));
    check(connect(patientManager, &PatientManager::sig_terminateApplicationDueCriticalError, this,
                  &MainWindow::slot_terminateApplicationFromPatientDatabase));
    check(connect(patientManager, &PatientManager::sig_recordingInfoChanged, this, &MainWindow::slot_recordingInfoChanged));
    check(connect(patientManager, &PatientManager::sig_triggerUnloadOfOpenedRecording, this,
                  &MainWindow::slot_unloadPatientEEG));
    check(connect(markerList, &MarkerList::sig_terminate, this, &MainWindow::slot_terminateFromDataBaseError));
    check(connect(markerList, &MarkerList::sig_closeRecording, this,
                  &MainWindow::slot_closeRecordingBecauseOfErrorFromMarkerList));
    check(connect(actionShow_deleted_markers, &QAction::toggled, markerList, &MarkerList::sig_showDeletedMarkers));
    check(connect(actionEmpty_Recycle_Bin, &QAction::triggered, markerList, &MarkerList::sig_emptyRecycleBin));
    check(connect(markerList, &MarkerList::sig_setMarkerWindowUnchecked, this, &MainWindow::slot_setMarkerWindowUnchecked));
    return ok;
}

void MainWindow::slot_initializingFinished(qulonglong id)
{
    Q_UNUSED(id)
    if (!mainPlot || mainPlot->plotID != 0)
        return;
    if (QTimer *poll = mainPlot->moduleInitPollTimer())
        poll->stop();
    mainPlot->setContentsMargins(5, 5, 5, 5);
    actionSplit_Plot->setEnabled(false);
    actionExit->setEnabled(true);
    if (initProgressDialog)
        initProgressDialog->hide();
    if (!isCommandLinePending)
        return;
    evaluateCommandLine(QCoreApplication::arguments());
    // Nothing of the command line is being opened: no first page to wait for.
    if (startUpWaitsForFirstPage && filesToOpen.isEmpty())
        finishStartUp();
}

void MainWindow::evaluateCommandLine(const QStringList &arguments)
{
    const QStringList afterProgram = arguments.mid(1);
    QStringList files;
    QStringList allStudyFiles;
    QStringList studyModalities;
    QStringList plugins;

    if (RecordingOpening::namesStudyFileMode(afterProgram)) {
        runningMode = ViewerRunningMode::StudyFile;
        // Every failure of the study list ends the program there.
        obtainFileInfoFromZELXML(arguments, files, allStudyFiles, studyModalities);
    } else {
        isStartedWithTargetID = RecordingOpening::hasSwitch(afterProgram, QStringLiteral("/TID:"));
        isSilentMode = RecordingOpening::hasSwitch(afterProgram, QStringLiteral("/SILENT:TRUE"));
        if (isSilentMode && !isStartedWithTargetID) {
            showInitBox(QMessageBox::Critical, tr("Invalid parameters"),
                        tr("Invalid combination of parameters. /SILENT found without /TID and /PID."), QMessageBox::Ok);
            return;
        }
        if (afterProgram.isEmpty())
            return;
        if (isStartedWithTargetID) {
            parseCMDFileList(arguments, files);
            plugins = PluginProducts::commandLinePlugins(arguments);
        } else {
            files = afterProgram;
        }
        const QStringList requested = files;
        files = RecordingOpening::acceptedRecordingNames(requested);
        if (files.isEmpty()) {
            // A start that names files is told why none opens; the command line stays pending.
            if (!requested.isEmpty())
                reportUnsupportedNames(requested, files);
            return;
        }
        if (refuseUnreadableFiles(files)) {
            isCommandLinePending = false;
            return;
        }
    }
    if (files.isEmpty())
        return;
    files.sort(Qt::CaseSensitive);
    setFilesToOpen(files);

    const RecordingOpening::FileClass held =
        RecordingOpening::classifyFiles(files, [this](const QString &file, int &session) {
            QString path = file;
            return patientManager && patientManager->isFileCapturedByPatientTable(session, path);
        });
    if (held == RecordingOpening::FileClass::DifferentRecordings) {
        showInitBox(QMessageBox::Information, tr("Files from different recordings"),
                    tr("You tried to open files which are not all part of the same recording. Please select files "
                       "which are not part of a recording, or files which are all part of the same recording. "),
                    QMessageBox::Ok);
        return;
    }

    if (held == RecordingOpening::FileClass::Registered) {
        patientManager->setActuallyFilesToOpen(files);
        patientManager->openSpecificSessionByFileNames();
        if (isStartedWithTargetID && areCommandLinePluginsStarted && isPluginManagerConnected())
            queueHandOverPlugins(plugins);
    } else if (isStartedWithTargetID) {
        patientManager->setActuallyFilesToOpen(files);
        if (patientManager->insertNewRecordingBySilentCMD(arguments) != 0) {
            // The patient has a recording of that label already: the user associates the files.
            patientManager->setActuallyFilesToOpen(files);
            patientManager->updatePatientInfo();
            if (AssociateUnkownFileDialog *associate = patientManager->getAssociateUnkownFileDialog())
                associate->exec();
        } else if (areCommandLinePluginsStarted && isPluginManagerConnected()) {
            queueHandOverPlugins(plugins);
        }
        actionClose_File->setEnabled(true);
    } else {
        if (runningMode != ViewerRunningMode::StudyFile)
            runningMode = ViewerRunningMode::TemporarySession;
        int temporarySession = -1;
        int temporaryRun = -1;
        if (!obtainDummySession(temporarySession, temporaryRun)) {
            qCritical().noquote() << "MainWindow::obtainDummySession - Function obtainDummySession() returned with error. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        emit sig_sendMetaData(allStudyFiles, studyModalities);
        slot_openFilesFromSession(files, temporarySession, temporaryRun, kTemporarySessionLabel, QStringLiteral("Unknown"));
        actionClose_File->setEnabled(true);
    }
    emit sig_updateRunningMode();
    isCommandLinePending = false;
}

bool MainWindow::isPluginManagerConnected()
{
    // The manager's own thread keeps its connection state; reading it never touches the client
    // from this thread and never waits on the manager's thread.
    return pluginManager && pluginManager->isConnectedToDistributor();
}

void MainWindow::slot_initialDataProcessed()
{
    if (mainPlot) {
        currentFiles = mainPlot->recordingFiles;
        channelLabels = mainPlot->channelLabels;
        channelTypes = mainPlot->channelTypes;
        samplingRate = mainPlot->sps;
        recordingBegin = mainPlot->recordingBeginTime;
        recordingEnd = mainPlot->recordingEndTime;
        currentViewerParams = mainPlot->currentParams;

        QString previousReference = referenceElectrode;
        if (markerList)
            markerList->updateFileInformations(-1, sessionId, sessionWorkUpId, recordingBegin, recordingEnd,
                                               previousReference);
        if (pluginManager) {
            // The manager lives on its own thread: the value is handed over there.
            PluginManager *manager = pluginManager;
            const QString reference = referenceElectrode;
            QMetaObject::invokeMethod(
                manager, [manager, reference]() { manager->setReferenceElectrode(reference); }, Qt::QueuedConnection);
        }
        mainPlot->show();

        referenceElectrode = patientManager ? patientManager->getReferenceElectrode(sessionId) : QString();
        if (referenceElectrode.compare(tr("Unknown"), Qt::CaseInsensitive) == 0)
            referenceElectrode = QStringLiteral("Unknown");
        QList<Plot *> plots = splitPlots;
        plots.prepend(mainPlot);
        for (Plot *plot : plots) {
            if (!plot)
                continue;
            plot->previousReferenceElectrode = plot->referenceElectrode;
            plot->referenceElectrode = referenceElectrode;
        }

        const DBConnectionArgs connectionArgs = getDBConnectionArgsFromConfig(CommonConfig(kCommonConfig));
        QStringList files;
        QStringList modalities;
        if (!patientManager || !patientManager->getFilesListAllModalities(sessionId, files, modalities)) {
            qCritical().noquote()
                << "MainWindow::openPatient() -> function call patientManager->getFilesListAllModalities() failed. ";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        emit sig_sendSessionInfo(QString::number(sessionId), connectionArgs, files, modalities);

        placeMainPlotInSplitter();
    }

    for (QAction *action : {actionSplit_Plot, actionGroup_Gaps, actionCurve_colors, actionPlot_ShowPlotGrid,
                            actionConnect_Plots, actionSet_curve_distance})
        action->setEnabled(true);
    if (initProgressDialog)
        initProgressDialog->hide();

    if (!splitPlots.isEmpty()) {
        plotsplitter->addWidget(splitPlots.last());
        slot_connectPlotScrolling(actionConnect_Plots->isChecked());
    }
    plotsplitter->updateGeometry();
    plotsplitter->repaint();
}

bool MainWindow::showInitProgressDialog()
{
    initProgressDialog = new InitProgressDialog();
    if (!connect(initProgressDialog, &QDialog::rejected, this, &MainWindow::slot_initProgressDialogRejected)) {
        qCritical().noquote() << "MainWindow::showInitProgressDialog() -not all connects successful.";
        return false;
    }
    initProgressDialog->setLabelText(tr("Initializing Viewer..."));
    initProgressDialog->setWindowTitle(tr("Loading..."));
    initProgressDialog->setRange(0, 100);
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->setValue(0);
    // Only the customise hint: the title bar keeps no close, minimise or maximise button.
    initProgressDialog->setWindowFlags(Qt::CustomizeWindowHint);
    initProgressDialog->setWindowModality(Qt::ApplicationModal);
    initProgressDialog->setFixedSize(initProgressDialog->size());
    const QRect main = geometry();
    initProgressDialog->move(main.x() + main.width() / 2 - initProgressDialog->width() / 2,
                             main.y() + main.height() / 2 - initProgressDialog->height() / 2);
    initProgressDialog->show();
    return true;
}

void MainWindow::slot_initProgressDialogRejected()
{
    // Escape rejects a progress dialog; the start-up is not something the user can cancel.
    if (!initProgressDialog)
        return;
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->show();
}

void MainWindow::slot_updateInitProgressDialog(int val)
{
    if (!initProgressDialog || initProgressDialog->isHidden())
        return;
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->setValue(val);
}
