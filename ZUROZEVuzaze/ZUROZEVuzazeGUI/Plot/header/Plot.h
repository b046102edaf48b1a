#pragma once
// Plot: one EEG view. It holds the canvas (EEGPlot), the page scroll bar and the data pipeline:
// its PlotDataObject thread with the viewer processing modules and, for the main view (plot id
// 0), the "DataProvider" thread of the process's one recording data provider. Requests go out
// one at a time; requests made meanwhile are queued and coalesced, and answers that arrive while
// requests are queued are discarded unread.
//
// The provider serves every view and every chain sees every answer, so the view itself takes
// only answers that carry its own plot id.
#include "EEGPlot.h"
#include "PlotForm.h"
#include "ViewerCommonRecords.h"

#include <QProgressDialog>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <map>
#include <vector>

class PlotDataObject;
class QScrollBar;
class QThread;
class QTimer;
class QCloseEvent;
class QLabel;
class VideoPlayerControl;

// The loading dialog. It cannot be closed through its title bar; its Cancel button abandons a
// recording that the provider does not deliver.
class InitProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    using QProgressDialog::QProgressDialog;

protected:
    void closeEvent(QCloseEvent *event) override;
};

class Plot : public QWidget, public Ui::Plot
{
    Q_OBJECT

public:
    Plot(std::vector<QString> standardElectrodes, viewerapplyableMontages applyableMontages, QWidget *parent, bool isSplit,
         int desktopWidth, quint64 plotID, const void *mainInitAlgHandle, const void *initDSHandle);
    ~Plot() override;

    int init();
    bool initDataPipeLine();
    void loadPatientData(QStringList files);
    void sendDataRequest(s_viewerparams params, quint64 plotID);
    bool createDlgPlotProgress();
    void setApplyableMontages(viewerapplyableMontages montages);
    void requestCurrentPage();
    // Reads the sensitivities per signal type from the montage's XML; false (and the user is
    // told) when the XML or a sensitivity cannot be read, and the scaling stays as it was.
    bool montageScalingUpdate(const QString &montage);
    void applyMontage(const QString &montage);
    void clearPlot();
    bool pageForward();
    bool pageBackward();
    bool stepForward();
    bool stepBackward();

    EEGPlot *canvasWidget() const { return canvas; }
    QScrollBar *pageScrollBar() const { return scrollBar; }
    PlotDataObject *dataObjectOfPlot() const { return dataObject; }
    InitProgressDialog *loadingDialog() const { return progressDialog; }
    // The 100 ms poll of the modules' initialisation (main view only; null before the pipeline
    // runs). The main window stops it once the modules report that they are ready.
    QTimer *moduleInitPollTimer() const { return moduleInitTimer; }

    quint64 plotID;
    bool isSplit;
    int desktopWidth;
    std::vector<QString> standardElectrodes;
    viewerapplyableMontages applyableMontages;
    const void *mainInitAlgHandle;
    const void *initDSHandle;
    QStringList recordingFiles;
    s_viewerparams currentParams;
    s_viewerparams lastSentParams;
    std::deque<s_viewerparams> requestQueue;
    bool requestInFlight = false;
    bool resetPending = false;
    bool isReset = false;
    bool downSamplingEnabled = true;
    bool lastRequestWasScrolled = false;
    double samplingRate = 0.0;
    QString referenceElectrode;
    std::vector<QString> channelLabels;
    std::vector<ElecType> channelTypes;
    Rational::Rational<int> sps = Rational::Rational<int>(0, 1);
    boost::posix_time::ptime recordingBeginTime;
    boost::posix_time::ptime recordingEndTime;
    boost::posix_time::ptime firstPageBegin;
    s_channelSetup channelSetup;
    viewerMontageMap recordingMontages;
    viewerMontageMap databaseMontages;
    // The request montage whose sensitivities the canvas and the bottom bar were last given.
    QString scaledMontage;
    QString montageToApply;
    bool groupGapsOn = true;
    bool plotGridOn = true;
    bool curveColorsOn = true;
    // Filter tokens of the request (notch, low-pass, high-pass), kept until the menu exists.
    QString notchItem = QStringLiteral("notch_50");
    QString lowPassItem = QStringLiteral("lowpass_None");
    QString highPassItem = QStringLiteral("highpass_None");

signals:
    void sig_getData(s_viewerparams params, qulonglong plotID);
    void sig_reset(qulonglong plotID);
    void sig_resetFinished(qulonglong plotID);
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_initializingFinished(qulonglong id);
    void sig_updateIntitProgressDlg(int val);
    void sig_sendClarvoInformation(std::vector<QString> standardElectrodes, const void *mainInitAlgHandle);
    void sig_clarvoInitialized();
    void sig_sendInitDSObj(const void *initDSHandle);
    void sig_sendApplyableMontages(viewerapplyableMontages allApplyableMontages);
    void sig_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);
    void sig_terminateApplicationDueCriticalError();
    void sig_requestMarkerUpdate(qulonglong plotID, boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void sig_sendMetaData(QStringList allFiles, QStringList modalityList);
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements);
    // The recording's span and its video files, after the first block of a recording.
    void sig_patientVideoInformation(boost::posix_time::ptime recordingBeginTime,
                                     boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos);
    void sig_initialDataProcessed();
    void sig_setValueOfPlotScroobar(int val);
    void sig_showPlotGrid(bool);
    void sig_groupGaps(bool);
    void sig_curveColorsOn(bool isOn);
    void sig_updateFileEndInfo();
    // A text from outside (a setting, a montage, a time) that cannot be used: shown to the user.
    void sig_showUserError(QString title, QString text);
    // The user gave up on the recording while it loaded (the loading dialog's Cancel).
    void sig_loadingCancelled(qulonglong plotID);
    // The vertical scroll bar of the curves' area went away (true: the curves stand at their
    // smallest distance, the area fits the view) or came back (false).
    void sig_minCurveDistanceReached(bool isMinDistance);
    // A new screen calibration was stored: the canvas reads it again.
    void sig_updateScrenCalibration();

public:
    // A page answered for this view; `data` may be taken over (swapped out) for the pages kept.
    // What slot_getData does with its own copy, for a caller whose matrix is the page's last
    // holder (a queued call's argument).
    void takeData(ublas_matrix_fc &data, const s_channelSetup &channelSetup, const std::vector<ElecType> &channelTypes,
                  qulonglong plotID);

public slots:
    void slot_reset();
    void slot_resetFinished(qulonglong plotID);
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString());
    void slot_showWarning(QString text);
    void slot_initializingFinished(qulonglong id);
    void slot_getClarvoInformation(std::vector<QString> standardElectrodes, const void *mainInitAlgHandle);
    void slot_clarvoInitialized();
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, qulonglong plotID);
    void slot_getData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      qulonglong plotID);
    void slot_sendUpdateFileEndTime(boost::posix_time::ptime endTime);
    void slot_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate);
    void slot_updateIndicatorLine(QString timeStr);

private slots:
    void slot_requestData(boost::posix_time::ptime beginTime, int numSamplesNeeded, bool wasScrolled);
    void slot_actModuleInitState();
    void slot_initProgressDialogCancelled();
    void slot_requestMarkerUpdate(boost::posix_time::ptime beginTime, boost::posix_time::ptime endTime);
    void slot_scrollBarMoved(int value);

private:
    bool makeConnections();
    void sendOrQueue(const s_viewerparams &params);
    void coalesceQueue();
    void sendNextQueued();
    bool takeAnswer(bool isDataBlock);
    void deleteProgressDialog();
    void completeDeferredReset();
    // The artefact-separation module has answered (or cannot run): the window is told, and the
    // view's menus, bottom bar and page become usable and its player runs on.
    void artefactSeparationDelivered();
    QString filterKey() const;
    void afterBlock();
    void updateScrollAreaContent();
    // Shows the canvas with the content's height for its channels and lets the scroll area show
    // or hide its vertical bar at once (it would do so only on a later turn of the event loop):
    // the canvas has the width its first page is drawn at before that page is asked for.
    void settleCanvasForChannels(int channels);

    // ---- Pages kept in memory: the page on screen and the pages read ahead of it and behind it,
    // as the chain delivered them (filtered, decimated). A request for a kept page is answered
    // from memory in the next turn of the event loop, through the same answer path as the
    // chain's answer. Once a page is drawn and nothing waits, the next page in the direction of
    // paging, then the page behind, are read through the chain in the background (one request at
    // a time, as every request of the view).
    // A page read ahead is also made ready to draw on a worker thread (written, scaled and laid
    // out as the canvas draws it then), so that turning to it hands the canvas its arrays.
    struct ReadyState
    {
        std::atomic<bool> done{false};
        bool usable = false;
        EEGPlotBuffer::ReadyBlock block;
    };
    struct KeptPage
    {
        s_viewerparams params;
        ublas_matrix_fc data;
        s_channelSetup setup;
        std::vector<ElecType> types;
        std::shared_ptr<ReadyState> ready;
    };
    static bool samePage(const s_viewerparams &a, const s_viewerparams &b);
    bool worthKeeping(const s_viewerparams &params) const;
    bool answerFromKeptPage(const s_viewerparams &params);
    // With makeReady, the page is also made ready to draw (see ReadyState).
    void keepPage(const s_viewerparams &params, ublas_matrix_fc &&data, const s_channelSetup &setup,
                  const std::vector<ElecType> &types, bool makeReady);
    // The offsets from the whole second before the page begin at which a page's first point
    // lies and its last step ends.
    void pageOffsets(const s_viewerparams &params, double &beginOffset, double &endOffset) const;
    void readAhead();
    // readAhead a moment after the block just shown has been painted.
    void readAheadAfterPaint();
    // The page one page step forward (side 1) or back (side -1) of the page on screen, with the
    // settings of the page asked for last; false at the recording's edge.
    bool neighbourPage(int side, s_viewerparams &page) const;
    void forgetKeptPages();
    // A page the chain reads to be shown (a jump) is written on its arrival; the arrays of the
    // pages made ready and the spare ones go back to the heap first, for the chain's reading.
    void releaseReadyArrays();
    // The kept answer of the request sent last is delivered (queued from answerFromKeptPage).
    void deliverKeptPage();
    // Draws a block that answers the request sent last (from the chain or kept, then `kept` is
    // the block held shared); false when it holds no samples.
    bool showBlock(const ublas_matrix_fc &data, const s_channelSetup &setup, const std::vector<ElecType> &types,
                   EEGPlotBuffer::ReadyBlock *ready = nullptr, std::shared_ptr<const ublas_matrix_fc> kept = nullptr);

    // Kept pages are shared with a delivery in progress: delivering one copies nothing.
    std::deque<std::shared_ptr<const KeptPage>> keptPages;
    s_viewerparams readAheadParams;
    bool readAheadInFlight = false;
    // The kept pages were forgotten while the page read ahead was on its way: it was read with
    // what held before (the recording's old end, a montage's old chains) and is not kept.
    bool readAheadForgotten = false;
    int pagingDirection = 1;
    std::shared_ptr<const KeptPage> pageToDeliver;
    // The arrays of the block shown before the last ready one was taken: the next page made
    // ready fills them again, so making a page ready takes no new memory.
    EEGPlotBuffer::ReadyBlock spareArrays;
    bool readAheadPosted = false;
    QTimer *readAheadTimer = nullptr;

    EEGPlot *canvas = nullptr;
    QScrollBar *scrollBar = nullptr;
    InitProgressDialog *progressDialog = nullptr;
    PlotDataObject *dataObject = nullptr;
    QThread *providerThread = nullptr;
    QTimer *endTimeTimer = nullptr;
    QTimer *pausedTimer = nullptr;
    QTimer *moduleInitTimer = nullptr;
    QWidget *parentWidget = nullptr;
    bool settingScrollBar = false;

    // ---- Markers: the canvas's marker signals relayed to the marker list and back.
public:
    std::map<QString, s_markerType> ruledMarkerTypes;

signals:
    void sig_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin,
                                        boost::posix_time::ptime selEnd);
    void sig_removeIndicatorLine();
    void sig_timeFrequencyAnalysis();
    void sig_saveReadOnlyPatient();
    void sig_highlightMarker(int primMarkerID, int howOftenItShouldBlink);
    void sig_selectMarker(int primMarkerID);
    void sig_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);
    void sig_synchronizeMarkerOtherPlots(qulonglong plotID);
    void sig_requestCurrentSelectedMarker();
    void sig_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList);
    void sig_sendMarkerDeleteUpdate(std::vector<int> primMarkerKeyIdsToDelete);
    void sig_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility);
    void sig_scrollToThisMarker(int markerPrimID);
    void sig_plotMarkerUpdate(std::map<int, s_marker> markerList);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);

public slots:
    void slot_plotMarkerUpdate(qulonglong plotID, std::map<int, s_marker> markerList);
    void slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes);

private slots:
    void slot_synchronizeMarkerOtherPlots();

private:
    bool makeMarkerConnections();
    // ---- Controls of the view: montage, filters, scaling, navigation, video line, legend and
    // time line (PlotControls.cpp) ----
public:
    void applyMenuSettings(QString montageName);
    // The sensitivity per signal type (upper-case type name -> uV/cm as text) of a montage XML;
    // false with an error text when the XML cannot be read.
    static bool readScalingValuesOfMontage(const QString &montageXml, std::map<QString, QString> &values,
                                           QString &error);
    // The montage list of the menu ("Recorded", database montages by order, then those of the
    // recording) and the merged map the data chain is told.
    void buildMontageList(QStringList &names, viewerMontageMap &merged) const;
    void setPlayerPaused(bool pause);
    void resetVideoPlayerControl();
    void startVideoAtVideoLine();
    void setVideoIndicatorToMarker();
    // The main view's video control; the nine connections of the video line are made here.
    bool setVideoPlayerControl(VideoPlayerControl *control);
    // Times as the view, the canvas and the marker list exchange them: "YYYY-MM-DD HH:MM:SS"
    // with an optional fraction; not a date time when the text is no such time.
    static boost::posix_time::ptime parseTimeText(const QString &text);
    static QString timeText(const boost::posix_time::ptime &time);

    QString previousReferenceElectrode;
    bool artefactSeparationOn = false;
    bool artefactSeparationOnAnywhere = false;
    bool mKeyHeld = false;
    bool plotsLinked = false;
    QLabel *timeInfoLabel = nullptr;
    bool timeInfoShown = false;
    viewerVideoInfoVector videoInfos;
    bool videoStartPending = false;
    bool videoPlaying = false;
    bool videoStartSent = false;
    bool indicatorPending = false;
    QString indicatorTime;
    bool videoLineDelayed = false;
    VideoPlayerControl *videoControl = nullptr;

signals:
    void sig_changeMontageByShortCut(int val);
    void sig_changeMontage(QString montageStr);
    void sig_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate);
    void sig_artefactSeperationIsEnabledInAnyPlot(bool isASStateOn, qulonglong plotID);
    void sig_synchronizeOtherPlots(int scrollingVal, bool wasScrolled, qulonglong plotID);
    void sig_updateLegend(s_channelSetup channelSetup);
    void sig_setPausedAndSaveState(bool pausePlayer);
    void sig_updateSplitPlotMenuState(bool state);
    void sig_startFrequencyAnalysis(s_viewerparams tfPlotParams);
    void sig_startVideoPlay(boost::posix_time::ptime timeToStart, bool shouldPlay);
    void sig_pauseVideoPlay();
    void sig_stopVideoPlayByMarker();
    void sig_stopVideoPlayByMouse();
    void sig_stopVideoPlayByScrolling();
    void sig_moveVideoByScrolling(double seconds);
    void sig_scrollToCurrentEnd();
    void sig_updateIndicatorLine(QString timeStr);

public slots:
    void slot_filterNotchChanged(bool isNotchFilterOn);
    void slot_changeMontage(QString montageStr);
    void slot_artefactSeparationChanged(bool isArtefactSeperationOn);
    void slot_artefactSeperationIsActuallyCalculating(bool isASCalc);
    void slot_artefactSeperationIsEnabledInAnyPlot(bool isArtefactSeperationOnAnywhere);
    void slot_jumpToEEG(QString timeStrToJump);
    void slot_showTimeInfoLabel(bool isShown);
    void slot_synchronizeOtherPlots(int scrollingVal, bool wasScrolled);
    void slot_repositionLegend();
    void slot_updateRightExtentForScrollAreaBar();
    void slot_setPausedAndSaveState(bool pausePlayer);
    void slot_resetBackground();
    void slot_closeBtnClicked();
    void slot_startFrequencyAnalysis(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    void slot_patientVideoInformation(viewerVideoInfoVector videoInfos);
    void slot_startVideoPlay(double xVal);
    void slot_pauseVideoPlay(double xVal);
    void slot_changeVideoLinePosition(double posScaleX);
    void slot_changeVideoLinePositionDelayed(double posScaleX);
    void slot_videoSyncPosition(boost::posix_time::ptime positionToSync);
    void slot_updateVideoLineDueScrolling(int x);
    void slot_moveVideoLineToMouseClick(QString posX);
    void slot_setVideoIndicatorToMarker(QString timeStr);
    void slot_videoEnded();

private slots:
    void slot_filterHighPassIndexChanged(QString val);
    void slot_filterLowPassIndexChanged(QString val);
    void slot_montageIndexChanged(QString val);
    void slot_timeBoxEdited(QString text);
    void slot_updateTimeBox(QString time);
    void slot_scrollbarChanged(int x, bool wasScrolledWithBar);
    void slot_scrollbarReleased();
    void slot_updateLegend(s_channelSetup setup);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool initControls();
    bool makeControlConnections();
    // The steps every view takes after it has drawn a block: the time line, the legend's
    // spacing and the video line follow the page.
    void controlsAfterBlock();
    // Neutral controls for the next recording; after a completed reset also the scales and the
    // page player.
    void resetControls(bool afterReset);
    void submitWithBusyRule();
    QString artefactKeyOfMenu() const;
    void tellCanvasMontage(const QString &name);
    bool pagingAllowedHere() const;
    void setScrollValue(int value);
    // The scroll value whose page begins at the time (the last sample at or before it).
    int scrollValueOfTime(const boost::posix_time::ptime &t) const;
    // The begin of the page a jump to the time shows: the time near its middle, within the
    // recording; not a date time while no page is shown.
    boost::posix_time::ptime jumpTargetOf(const boost::posix_time::ptime &t) const;

    // ---- Between the views of the main window: the identifier, the scrolling link, the
    // scroll of a linked view and the reports the main window relays. Defined with the main
    // window, which alone drives them.
public:
    quint64 getPlotID() const { return plotID; }
    // Stores the link in the view, its canvas and its bottom bar. A linked split view follows
    // the main view: its player stops and its play button is disabled.
    void setScrollingConnected(bool isScrollingConnected);
    // Moves the page to the scroll value another linked view has reached; the resulting scroll
    // is marked as synchronised so that it is not sent back.
    void synchronizeScrolling(int scrollingVal, bool wasScrolled);
    void setReferenceElectrode(QString refElec);

signals:
    void sig_artefactSeperationIsActuallyCalculating(bool isASCalc, qulonglong plotID);
    void sig_showResultsInVeltri(QString timeToShowInVeltri);
    void sig_resetBackgroundPlot(qulonglong plotID);
};
