#pragma once
// MainWindow: the viewer's one top-level window. The form (MainWindow.ui) gives the menus, the
// plug-in tool bar, the plot splitter and the marker-list and video docks; the window itself
// holds what the viewer shares between its parts: the plots, the open recording's session, the
// plug-in manager on its own thread, the error state and the signed-out state.
//
// The class is split over several sources by concern: MainWindow.cpp (form, construction,
// destruction, files to open), MainWindowInit.cpp (start-up and the main plot),
// MainWindowErrors.cpp (errors and user sessions), MainWindowExit.cpp (the ends of the program),
// MainWindowOpening.cpp (opening and closing recordings), MainWindowSplit.cpp (split plots),
// MainWindowPlugins.cpp (plug-in start and results) and MainWindowView.cpp (view options, keys,
// small dialogs).
#include "DBConnectionArgs.h"
#include "ElecType.h"
#include "Rational.h"
#include "ViewerCommonRecords.h"
#include "ViewerRecords.h"

#include "ui_MainWindow.h"

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <functional>
#include <vector>

class AboutWindow;
class CurveDistanceSliderWidget;
class DisplayCalibration;
class ErrorCodesMsg;
// The progress dialog that cannot be closed from its title bar; the plot library defines it.
class InitProgressDialog;
class MarkerList;
class MontageEditor;
class PatientManager;
class Plot;
class PluginManager;
class QAction;
class QCloseEvent;
class QDesktopWidget;
class QDragEnterEvent;
class QDropEvent;
class QResizeEvent;
class QShowEvent;
class QThread;
class SettingsDialog;
class TFPlotManager;

// One plug-in type of the plug-in menu and tool bar.
struct PluginMenuEntry
{
    // -2 while no plug-in program runs for the entry; otherwise the distributor's target id.
    int targetID = -2;
    QString pluginType;
    QAction *action = nullptr;
    bool isAvailable = false;
};

class MainWindow : public QMainWindow, public Ui::MainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QString settingsDirectory, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Keeps the names of the request that exist, in their order, and lists the others apart.
    void setFilesToOpen(QStringList files);

    // ---- start-up (MainWindowInit.cpp)
    // The whole initialisation after construction; false (logged, the user told) when the viewer
    // cannot run.
    bool init();
    bool showInitProgressDialog();

    // ---- window title and menus for the open or closed recording (MainWindowOpening.cpp)
    void updateWindowTitle(bool isReset);
    // Sets the title, or while the idle sign-out holds the screen the one the sign-in shows.
    void showWindowTitle(const QString &title);
    void updateMenuState(bool isReset);
    // Closes the recording's view in every plot.
    void resetRecordingView();
    // Re-evaluates which plug-in actions the open recording offers.
    void updatePluginActions();
    // Tells the plug-in manager that the plug-in under targetID has ended and frees its entry.
    void markPluginExited(int targetID);

    // ---- errors and user sessions (MainWindowErrors.cpp), the ends of the program
    // (MainWindowExit.cpp)
    // How the process ends at once (fatal errors, silent runs, the immediate exit). Tests put a
    // recorder in its place; the default writes what the logs still hold and ends the process.
    using ProcessEnder = std::function<void(int exitCode)>;
    static ProcessEnder setProcessEnder(ProcessEnder ender);
    // Exit code of a fatal end: the process never reports success after an error it cannot
    // survive.
    static constexpr int fatalExitCode = 1;
    // Exit code of a silent run that met an error (a caller waits for it without a screen).
    static constexpr int silentFailureExitCode = 255;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- the members the viewer's parts share
    QList<Plot *> splitPlots;
    Plot *mainPlot = nullptr;
    TFPlotManager *timeFrequencyPlotManager = nullptr;
    int plotIdCounter = -1;
    // Counts the openings begun (the first phase run); a dialog that began none opened nothing.
    int openingsStarted = 0;
    QString settingsDirectory;
    QStringList currentFiles;
    QStringList filesToOpen;
    QStringList missingFiles;
    int sessionWorkUpId = -1;
    int sessionId = -1;
    QString sessionLabel;
    InitProgressDialog *initProgressDialog = nullptr;
    InitProgressDialog *pluginStartProgressDialog = nullptr;
    int desktopWidth = 0;
    PluginManager *pluginManager = nullptr;
    AboutWindow *aboutWindow = nullptr;
    QList<PluginMenuEntry *> pluginActions;
    std::vector<QString> channelLabels;
    std::vector<ElecType> channelTypes;
    Rational::Rational<int> samplingRate{0, 1};
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    s_viewerparams currentViewerParams;
    MarkerList *markerList = nullptr;
    PatientManager *patientManager = nullptr;
    QDesktopWidget *desktop = nullptr;
    QString referenceElectrode;
    std::vector<QString> standardElectrodes;
    const void *clarvoMainHandle = nullptr;
    const void *initDataSetHandle = nullptr;
    viewerapplyableMontages applyableMontages;
    SettingsDialog *settingsDialog = nullptr;
    int lastErrorCode = 0;
    QTimer *errorTimer = nullptr;
    QString lastErrorId;
    ErrorCodesMsg *errorCodes = nullptr;
    bool isCommandLinePending = true;
    // A recording named on the command line is drawn before the parts of the window its first
    // page does not need (the video dock's media player): they wait until that page is painted.
    bool startUpWaitsForFirstPage = false;
    bool videoDockReady = false;
    QTimer pluginPollTimer;
    QThread *pluginManagerThread = nullptr;
    bool isStartedWithTargetID = false;
    bool isSilentMode = false;
    bool areCommandLinePluginsStarted = false;
    QList<int> delayedPluginStartQueue;
    QTimer *startUpDistributorTimer = nullptr;
    QTimer *delayedPluginManagerTimer = nullptr;
    MontageEditor *montageEditor = nullptr;
    CurveDistanceSliderWidget *curveDistanceSliderWidget = nullptr;
    QString recordingTitle;
    bool hideMarkerListOnFirstShow = true;
    bool isVideoPlayerOpen = false;
    bool markerListWasVisible = false;
    bool videoPlayerWasVisible = false;
    QString titleBeforeSignOut;
    DisplayCalibration *displayCalibrationDialog = nullptr;

    // ---- flags of the exit and error roads (MainWindowErrors.cpp, MainWindowExit.cpp)
    // The exit has begun: later errors and close requests are not answered again.
    bool isExiting = false;
    // An error box is open; a new catalogue is only put in place once it has closed.
    int errorReportDepth = 0;
    // A catalogue replacement asked for while a box was open.
    bool isErrorCatalogueReplacePending = false;
    // The process ends with this code (0 only for an orderly exit).
    int exitCode = 0;
    // No user is signed in (signed out, or init has not signed anybody in yet): the windows with
    // patient data are hidden.
    bool isSignedOut = false;
    // Catalogue objects of earlier reports, kept until no report box is open any more: a box
    // of an earlier report may still be on the stack of a nested event loop.
    QList<ErrorCodesMsg *> retiredErrorCodes;
    // The windows with patient data that the sign-out hid and the sign-in shows again.
    QList<QPointer<QWidget>> windowsHiddenAtSignOut;
    // Counts the sign-outs: a question whose execution a sign-out ended is asked again.
    int signOutCount = 0;
    // A second start's arguments that came while signed out, taken at the sign-in.
    QStringList handOverAtSignIn;
    // Answers of plug-ins that came while signed out and ask the user: asked at the sign-in.
    QList<std::function<void()>> answersAtSignIn;
    // True when `answer` was kept for the sign-in because nobody is signed in (never in silent
    // mode, where nobody is asked); the caller then does nothing now.
    bool holdUntilSignedIn(std::function<void()> answer);
    // The reconnection question of a lost connection is open.
    bool isReconnectQuestionOpen = false;

    // How long the orderly end waits for the plug-in thread before it gives up on it (a plug-in
    // call that hangs must not keep the process alive). 5000 ms; tests shorten it.
    static unsigned long pluginThreadExitWaitMs;

signals:
    void sig_updateRunningMode();
    void sig_reset();
    void sig_showPlotGrid(bool isShown);
    void sig_groupGaps(bool isWithGaps);
    void sig_timeFrequencyAnalysis();
    void sig_sendSessionInfo(QString sessionID, DBConnectionArgs connectionArgs, QStringList filesToLoad,
                             QStringList modalities);
    void sig_startUpPlugin(QString productName, QString markerType, QStringList actuallyLoadedFile,
                           QStringList unavailableFilesToLoad, boost::posix_time::ptime selBegin,
                           boost::posix_time::ptime selEnd);
    void sig_selectPluginMarker(QString markerBeginTime);
    void sig_nearestMarkerAtTimePointFinished(QString time);
    void sig_showResultsInVeltri(QString timeToShowInVeltri);
    void sig_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID, QString refElec);
    void sig_recalcVeltri(int pluginID);
    void sig_recalcVeltriICU(int pluginID);
    void sig_recalcKalvo(int pluginID);
    void sig_pluginIsReview(int pluginID);
    void sig_calculateKalvoFromTimeRange(int targetID, boost::posix_time::ptime analysisBeginTime,
                                        QString analysisBeginTimeStr, boost::posix_time::ptime analysisEndTime,
                                        QString analysisEndTimeStr);
    void sig_calculateVeltriFromLastResult(int targetID, boost::posix_time::ptime newBeginTime,
                                           QString newBeginTimeStr);
    void sig_calculateVeltriICUFromLastResult(int targetID, boost::posix_time::ptime newBeginTime,
                                              QString newBeginTimeStr);
    void sig_sendKalvoConfigureWindow(int targetID);
    void sig_sendTamrixConfigureWindow(int targetID);
    void sig_sendVeltriConfigureWindow(int targetID);
    void sig_sendVeltriICUConfigureWindow(int targetID);
    void sig_sendOssingUIConfigureWindow(int targetID);
    void sig_sendIsFinished(int targetID);
    void sig_openPatientRecording();
    void sig_openPatientEditor(int actualSessionID);
    void sig_unloadInterfaceDLL();
    void sig_pluginWindowTitle(QString pluginWindowTitle);
    void sig_connectToORVDistributor();
    void sig_exitPlugin(int targetID);
    void sig_removeIndicatorLine();
    void sig_patientVideoInformation(QString windowTitle, boost::posix_time::ptime recordingBeginTime,
                                     boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos);
    void sig_sendMetaData(QStringList allFiles, QStringList modalityList);

public slots:
    // plug-in results (MainWindowPlugins.cpp)
    void slot_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin,
                                         boost::posix_time::ptime selEnd);
    // opening (MainWindowOpening.cpp)
    void slot_openFileFromExplorer(QStringList files);
    // view (MainWindowView.cpp)
    void slot_desktopResizedDuringRuntime(int screen);
    // opening
    void slot_resetFinished(qulonglong plotID);
    // start-up (MainWindowInit.cpp)
    void slot_updateInitProgressDialog(int val);
    // plug-in start
    void slot_insertPluginInToolMenu(QString productName);
    // split plots (MainWindowSplit.cpp)
    void slot_synchronizePlots(int scrollingVal, bool wasScrolled, qulonglong plotID);
    void slot_synchronizeMarkerOfPlots(qulonglong plotID);
    // view
    void slot_setMarkerWindowUnchecked();
    void slot_setPausedAndSaveState(bool pausePlayer);
    // start-up
    void slot_initProgressDialogRejected();
    // plug-in start
    void slot_startUpKalvoProgressDialogRejected();
    // view
    void slot_updateMarkerTypes();
    // plug-in start
    void slot_exitPluginRequested(int targetID);
    // plug-in results
    void slot_resultsAvailableVeltri(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID,
                                     QString productName);
    void slot_resultsAvailableVeltriICU(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID,
                                        QString productName);
    void slot_resultsAvailableOssingUI(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID,
                                       QString productName);
    void slot_resultsAvailableKalvo(viewerprocessedRanges processedRanges, bool isAlreadyAnalzed, int pluginID,
                                    QString productName);
    void slot_kalvoCalculateTimeRange(int pluginID, QString beginTimeSelected, QString endTimeSelected);
    void slot_kalvoRecalculate(int pluginID);
    void slot_kalvoReviewBtnPressed(int pluginID);
    void slot_kalvoResultsDialogAborted(int pluginID);
    // errors and exit (MainWindowErrors.cpp)
    void slot_terminateApplicationFromPatientDatabase();
    void slot_terminateApplicationDueCriticalErrorOfPlot();
    void slot_terminateApplicationDueCriticalError();
    // opening
    void slot_updateFileEndInfo();
    void slot_openPatientEditor();
    // view
    void slot_startFrequencyAnalysis(s_viewerparams params);
    void slot_patientVideoInformation(boost::posix_time::ptime recordingBeginTime,
                                      boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos);
    // plug-in start
    void slot_startedUpForTarget(int targetID, QString productName);
    void slot_finishControlDialogForTarget(int targetID, QString productName);
    void slot_pluginCalculatedPercent(QString val, int targetID);
    // errors and exit
    void slot_finishExiting();
    // view
    void slot_timeFrequencyAnalysisClosed();
    void slot_videoSyncLabel(boost::posix_time::ptime time);
    void slot_jumpToEEG(QString timeToJumpString);
    // plug-in start
    void slot_updateRunningMode();
    // opening
    void slot_loadPatientEEG(QStringList files);
    void slot_openPatientRecording();
    void slot_openPatientRecordingReadOnly();
    // view
    void slot_openCurveDistanceSettings();
    void slot_curveDistanceChanged(double distanceVal, bool isFirstTime, bool isLastTime);
    // opening
    void slot_openFilesFromSession(QStringList filesToOpen, int actualSessionID, int actualSessionWorkUpID,
                                   QString sessionLabel, QString refElec);
    void slot_unloadPatientEEG();
    // A view's loading was cancelled: the recording is closed, not opened again by the reset.
    void slot_loadingCancelled(qulonglong plotID);
    void slot_recordingInfoChanged();
    // errors and exit
    void slot_exit();
    void slot_exitWithQuestion();
    // split plots
    void slot_splitPlot();
    // view
    void slot_curveColorsToggled(bool isEnabled);
    void slot_showMontageEditor();
    // start-up
    void slot_loadMainPlot();
    void slot_initializingFinished(qulonglong id);
    void slot_initialDataProcessed();
    // plug-in results
    void slot_sendClarvoInformation(std::vector<QString> _vChannellabels, const void *mainInitAlgHandle);
    void slot_sendInitDSObj(const void *initDSHandle);
    void slot_sendApplyableMontages(viewerapplyableMontages applyablemontages);
    void slot_artefactSeperationIsActuallyCalculating(bool isASCalc, qulonglong plotID);
    void slot_artefactSeperationIsEnabledInAnyPlot(bool isArtefactSeperationOnAnywhere, qulonglong plotID);
    void slot_clarvoInitialized();
    // plug-in start
    void slot_startUpPlugin(QAction *action);
    // split plots
    void slot_clearPlot(int plotID);
    // view
    void slot_openSettings();
    // errors
    void slot_gotError(int errorVal, QString IDStr, QString errorMsg = QString());
    // A warning of the plug-in manager (a damaged screen calibration, for example): shown in a
    // box that does not stop the window, logged in a silent run.
    void slot_showWarning(QString warning);
    // split plots
    void slot_connectPlotScrolling(bool isScrollingConnected);
    // view
    void slot_showPluginBar(bool isChecked);
    void slot_showPlotGrid(bool isChecked);
    void slot_groupGaps(bool isChecked);
    // split plots
    void slot_resetBackgroundPlot(qulonglong plotID);
    // view
    void slot_openAboutDialog();
    void slot_showMarkerList(bool isShown);
    void slot_enableVideoLine(bool isEnabled);
    void slot_openVideoPlayer(bool isChecked);
    // errors
    void slot_terminateFromDataBaseError();
    void slot_closeRecordingBecauseOfErrorFromMarkerList();
    // plug-in start
    void slot_connectToORVDistributor();
    // view
    void slot_showHelp();
    void slot_showDirectionOfUse();
    void slot_openDisplayCalibrationDialog();
    // errors
    void slot_resetErrorCodes();
    // split plots
    void slot_updateSplitPlotMenuState(bool state);
    // view
    void slot_comeToFront();
    // plug-in start
    void slot_startUpDistributor();
    void slot_delayedInitPluginManager();
    void slot_autoStartUpPluginsZORidarCMD();
    void slot_startPluginDelayed();
    // opening
    void slot_saveReadOnlyPatient();
    // user sessions
    void slot_userLoggedOut();
    void slot_userLoggedIn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // errors and exit
    void closeEvent(QCloseEvent *event) override;
    // opening
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // start-up: the first show hides the marker list
    void showEvent(QShowEvent *event) override;

private:
    // The reaction to a report once it has been shown (or suppressed).
    void reactToError(int errorVal, const QString &IDStr);
    void giveUpPluginEntry(PluginMenuEntry *entry);
    void giveUpAllPlugins(bool onlyWithRecording);
    // Closes the shown recording and forgets the one being opened, so that the reset reports
    // that follow open nothing.
    void closeRecording();
    void endProcess(int code);
    // Writes the window's geometry and state into the per-user settings.
    void saveWindowGeometry();
    void showCriticalBox(const QString &title, const QString &text);
    void showCriticalAndExit(const QString &title, const QString &text);

    // Registers the compiled-in pictures and sets the scroll-bar style sheet.
    void loadStyleSheet();

    // ---- plug-in start and results: private helpers (MainWindowPlugins.cpp)
    // Refuses a plug-in's run: its button unchecked and back to its plain text, its program ended.
    void refusePluginTarget(int targetID);
    // False for the answer of a run the window no longer follows: its product has a button,
    // and no button holds the target (ended with its recording, or replaced by a newer start).
    bool isFollowedPluginTarget(int targetID, const QString &productName) const;
    // The decision on a trend plug-in's stored period; isIcu selects the acute-care variant.
    void decideTrendResults(bool isIcu, const QString &procBegin, const QString &procEnd, bool isAlreadyAnalzed,
                            int target, const QString &productName);
    // ---- Plug-in start and results (MainWindowPluginStart.cpp, MainWindowPlugins.cpp)
public:
    // Creates the plug-in manager on a worker thread of its own, gives it the Dorirazedud's
    // address, makes every connection between it and the window, and starts the thread.
    void initPluginManager();
    // True while any entry holds the target of a running plug-in.
    bool isAnyPluginRunning() const;
    // Plans the delayed starts of the named products (the "/PLUGINS:" start plan).
    void queuePluginsForStart(QStringList productNames);
    // Whether the session holds stored results of the product's plug-in; a database that cannot
    // be read takes the critical-error path.
    bool areResultsAvailableForPlugin(QString productName, int sessionID);
    bool areOldResultsAvailableForPlugin(QString productName, bool &oldResults);
    bool migrateOldKalvoResults(QString productName, bool &cancelled);
    QStringList getCheckedMarkerTypeFilters();
    // Makes the plug-in manager; by default the one of the installation (client library in the
    // application folder, the process-wide recording data provider). Tests put their own here.
    std::function<PluginManager *()> pluginManagerFactory;
    // The arguments searched for "/PLUGINS:"; empty takes the application's own.
    QStringList pluginCommandLine;
    // Distance between two delayed plug-in starts.
    int delayedPluginStartStepMs = 6000;

private:
    void startUpCheckedPlugin(QAction *action, PluginMenuEntry *entry);
    void bringRunningPluginForward(QAction *action, PluginMenuEntry *entry);
    void applyMontageEditorRule();
    void showPluginStartProgressDialog();
    // Hides the spike detection's start progress for good: its start is over.
    void hidePluginStartProgressDialog();
    // Opens the spike plug-in's range dialog for the target over the whole recording.
    void openKalvoResultsDialog(const viewerprocessedRanges &processedRanges, int target, bool withParent);
    // After a review decision: the spike filter ticked and the marker list shown.
    void applySpikeMarkerFilter(const QString &productName);
    // Stops the poll timer in its thread and gives it back to the window's thread, so the timer
    // (a member) is destroyed where it lives.
    bool returnPollTimerOnThreadEnd();
    // ---- opening recordings: helpers of the opening roads (MainWindowOpening.cpp)
public:
    // The study list's title, shown in the window title while the study-file mode runs.
    QString studyTitle;
    // The text a plug-in action gets back when its plug-in is not running; empty for other types.
    static QString pluginMenuText(const QString &pluginType);
    // Finds or makes the temporary session in the configured database; false (logged) when the
    // database cannot be used.
    bool obtainDummySession(int &actualSessionID, int &actualSessionWorkUpID);

    // ---- Start-up helpers (MainWindowInit.cpp)
public:
    // The fixed connections of the menu commands, the patient manager and the marker list;
    // true only when every one was made.
    bool makeConnections();
    // Test-opens the configured database; true when it opened in the current layout or the user
    // went through the configuration dialog.
    bool tryOpenOfConfiguredDatabase();
    // Evaluates a start's argument list (element 0 the program path) once the main plot is ready.
    void evaluateCommandLine(const QStringList &arguments);
    // How the start-up asks and tells the user (database question, refused user, wrong
    // parameters). Tests put a recorder in its place; the default shows a modal box.
    using InitBoxPresenter = std::function<QMessageBox::StandardButton(
        QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)>;
    static InitBoxPresenter setInitBoxPresenter(InitBoxPresenter presenter);

private:
    QMessageBox::StandardButton showInitBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons);
    // Whether the plug-in manager's Dorirazedud connection is alive, asked on its own thread.
    bool isPluginManagerConnected();

public:
    // The opening and closing roads (MainWindowOpening.cpp) and the study-file mode
    // (MainWindowStudyFile.cpp).
    // Loads the files to open into every view; the list argument is not read (the member is).
    void openPatient(QStringList files, bool isToOpen);
    // The files of a "/FNAME:" argument (a folder's "EEG.edf", "-;-" pieces or a list file).
    void parseCMDFileList(const QStringList &args, QStringList &files);
    // The read-only road's file dialog; empty when nothing (or files of mixed types) was chosen.
    QStringList selectReadOnlyFiles();
    // Raises the window over the windows of other programs (a second start's hand-over).
    void bringWindowToFront(WId handle);
    // The study-file mode: checks the study list named by args, lets the user pick a study and
    // returns its files; every failure ends the program with a failure code.
    void obtainFileInfoFromZELXML(QStringList args, QStringList &filesToLoad, QStringList &allFiles,
                                  QStringList &modalities);
    // Plug-in types named by "/PLUGINS:" in the last hand-over.
    QStringList pluginsToStart;

private:
    void pausePlayers(bool pause);
    bool hasRunningPlugin() const;
    bool isPatientEditorShown() const;
    // The files' recording in the database; shows the "different recordings" box itself.
    int classifyRequest(const QStringList &files);
    // setFilesToOpen and classifyRequest; files of two recordings leave the shown ones to open.
    int takeFilesToOpen(const QStringList &files);
    // Hands the files to the patient manager (network-clean, sorted); false when the program ends.
    bool storeFilesForPatientManager(const QStringList &files);
    void openRegisteredRequest(const QStringList &files);
    void openTemporaryRequest(const QStringList &files);
    // The main view takes the first place of the plot splitter, never a place of its own over
    // the window's menus and tool bars.
    void placeMainPlotInSplitter();
    // The unknown-file dialog for files no recording holds; true when it could be shown.
    bool runAssociateDialog(const QStringList &files);
    // The same dialog on a road that replaced the files to open; cancelled, they become the
    // shown recording's again.
    void runAssociateDialogOrKeep(const QStringList &files, const QStringList &shownFiles,
                                  const QStringList &shownMissing);
    // A request naming a file that cannot be read (missing, a folder, a pipe) is refused as a
    // whole before anything is closed, registered or offered: logged, and shown unless silent.
    bool refuseUnreadableFiles(const QStringList &files);
    // Names of a start or hand-over that the name filter refused while none passed: logged, and
    // shown unless silent.
    void reportUnsupportedNames(const QStringList &requested, const QStringList &accepted);
    // Every plug-in action back to its plain state; running plug-ins are ended.
    void resetPluginActionsForRecording();
    // Hands the plug-ins named on a program's hand-over to the delayed plug-in start.
    void queueHandOverPlugins(const QStringList &names);
    // The study-file mode cannot go on: logged, shown and the program ends with a failure code.
    void failStudyFile(const QString &text);
    // ---- The main view and the split view (MainWindowPlot.cpp, MainWindowSplit.cpp)
public:
    // Builds the plug-in tool-bar entries (all disabled) and the time-frequency command.
    bool initPluginActions();

private:
    // A new view with the next plot identifier; the split view gets the module handles the main
    // view has reported.
    Plot *createPlot(bool isSplit, const void *mainInitAlgHandle, const void *initDSHandle);
    // Down-sampling, channel allocation and marker transparency of the common configuration.
    void applyPlotConfiguration(Plot *plot);
    void installEventFilterOnChildren(QWidget *root);
    void terminateLoadingMainPlot(const char *logLine);
    // The video dock's media player, set up once (ends the program when it cannot be).
    bool setUpVideoDock();
    // What start-up left for after the first page; runs once, at the latest when it is needed.
    void finishStartUp();
    // The split view takes the main view's group-gaps, grid and curve-colour flags.
    void takeMainPlotFlags(Plot *split);
    // The connections every view has with the window, the main view and the split view alike:
    // its reports to the window (reset, errors, start-up, synchronisation, artefact separation,
    // pausing, source localisation) and the window's commands it relays. Attempts all; false
    // when any failed.
    bool connectViewToWindow(Plot *plot);
    // The view's markers and the marker list, both ways; false when any connection failed.
    bool connectViewToMarkerList(Plot *plot, MarkerList *list);
    bool connectSplitPlot(Plot *split);
    // ---- View options and exit roads (MainWindowView.cpp, MainWindowExit.cpp)
public:
    // Follows the user management's idle sign-out and the sign-in after it (the initialisation
    // calls it once the user management is set up); false (logged) when a connection fails.
    // Connecting twice does not double the reaction.
    bool connectUserSession();

private:
    // The main plot (when it exists) and then every split plot, in list order.
    QList<Plot *> existingPlots() const;
};
