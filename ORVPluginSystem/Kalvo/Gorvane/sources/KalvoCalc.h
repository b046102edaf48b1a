#pragma once
// KalvoCalc: the spike plug-in's controller, one object per process on the GUI thread. It applies
// the initial configuration (processor set-up, database, run row), starts the calculation thread
// (KalvoCalcCore) and wires it, passes EEG blocks on, keeps the run's processed ranges in the
// database as the analysis advances, stores the spikes, survives a lost database (results are
// discarded until the client reports it recovered) and ends the program through the exit chain:
// the core destroys its processor and quits, its end quits the standard-input reader, whose end
// deletes this object, whose destructor quits the application.
//
// With GUIEnabled it also owns the review window (KalvoWindow): it creates it at the initial
// configuration, initialises it once the run's parameter block is stored, keeps it informed of
// the processed ranges and of a lost database, and relays its GoTo messages, errors and exit
// request to the parent.
// With EEGDataTransferFromOutside off the plug-in reads the session's recording itself through
// the framework's EEG loader, in blocks of 120 s, over the range that BeginTimeConfig or
// AnalysisTimeRangeConfig gives.
#include "KalvoResults.h"
#include "PluginBase.h"
#include "PluginBaseApp.h"
#include "PluginDBManager.h"
#include "Rational.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <boost/date_time/posix_time/ptime.hpp>

class KalvoCalcCore;
class KalvoWindow;

class KalvoCalc : public PluginBase
{
    Q_OBJECT

public:
    explicit KalvoCalc(QStringList arguments);
    ~KalvoCalc() override;

    bool init() override;

    // Half a second rounded half up to whole samples of the rate, in seconds.
    static Rational::Rational<int> cycleOf(const Rational::Rational<int> &samplesPerSecond,
                                           const Rational::Rational<int> &cycle);
    static QString processorSetupXml(const QString &algorithmFile, const Rational::Rational<int> &secondsPerCycle,
                                     const QString &modulePath);
    // Merges a new analysis range [a, e] (texts tb, te) into the ranges: ranges inside go, a
    // range holding it is split, ranges shorter than 0.1 s go, overlapping ones are cut.
    static void mergeAnalysisRange(ProcessedRangeMap &ranges, float a, float e, const QString &tb, const QString &te);
    // Cuts the ranges at s (text t), where a begin time during a pause deleted every result from
    // s on: ranges beginning at s or later go, ranges reaching past it end there, and ranges
    // shorter than 0.1 s go.
    static void cutRangesAt(ProcessedRangeMap &ranges, float s, const QString &t);

signals:
    void sig_cleanCalcCore();
    void sig_exitReviewOnly();

public slots:
    void slot_processorStarted(bool success);
    void slot_processorConfigured();
    void slot_processorDestroyed();
    void slot_cleanedCalcCore();
    void slot_SendError(QString text) override;
    void slot_storeMarkerInDatabase(std::vector<s_KalvoResultMarker> resultMarkers);
    // The spikes' marker message to the client, as the database gets them: none of a block of a
    // reading that a new range or begin replaced.
    void slot_sendSpikeMarkers(QString message);
    void slot_storeParameterBlock(QString parameterBlock);
    void slot_gotErrorFromGUI(QString errorMsg);
    void slot_exitGUIKalvo();
    void slot_updateActProcEnd(double dataAlreadyProcessed);
    int slot_pluginSpecificMessage(QString messageType, QString xmlString) override;
    int slot_sendData(QString dataType, QVector<int> dimensions, QByteArray data) override;
    void slot_exitPlugin() override;
    int slot_pausePlugin() override;
    int slot_continuePlugin() override;

private slots:
    void slot_updateStillAliveTimeOut();
    void slot_requestForNewResults();
    void slot_requestParameterBlockTimeOut();

protected:
    int initPlugin() override;
    int configureBeginTime() override;
    int configureHideWindow() override;
    int configureWindow() override;
    int configureShowResults() override { return 0; }
    int configureIsFinished() override;
    int configureDatabaseIsRecovered() override;
    int configureAnalysisTimeRange() override;
    int configureSelectMarker() override;
    int configureChannelSelector() override { return 0; }

private:
    void fail(const QString &text);
    // A database manager failure: the log line and the manager's own text to the client.
    void failDatabase(const QString &logLine);
    bool initSession();
    // The recording's files for the plug-in's own reading, from the session's file
    // associations; 0, or -1 (reported).
    int prepareOwnReading();
    // Starts the own reading of [begin, end] (end not a date time: the recording's end); caller
    // names the operation in the error texts. 0, 1 when no data is left in the range, or -1
    // (reported).
    int startOwnReading(const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end,
                        const QString &caller);
    int createWorkingThread(const QString &setupXml);
    bool waitTillProcessorInitialized();
    // Reading the recording itself: lets the block under way (requested, or with the core) and
    // its results and progress finish under the range they belong to before a new range or begin
    // replaces it, fetching nothing more meanwhile. Messages arriving then wait their turn. A block
    // that has not come back after 60 s is left behind: the new range never takes it for its own.
    void finishBlockUnderWay();
    // A reading that finishBlockUnderWay held and no new start replaced (the change failed) goes
    // on where it stood.
    void resumeStalledReading();
    struct ResumeOnReturn
    {
        KalvoCalc *calc;
        ~ResumeOnReturn();
    };
    bool getSecondsFromRanges(float &analysisBegin, float &analysisEnd, float &clusterBegin, float &clusterEnd);
    int updateProRangesForNewRecording();
    void updatePluginIsCalculatingState(bool isCalculating, const boost::posix_time::ptime &time);
    float secondsAfterRecordingBegin(const boost::posix_time::ptime &time) const;
    bool isCalcThreadRunning() const;
    static bool isDatabaseLossText(const QString &text);
    QString resultInfo() const;

    // The review window's side (GUIEnabled).
    int createUI();
    // Hands the window the run's connection, its covered range and whether closing may end the
    // plug-in without asking.
    void prepareWindow();
    // Initialises the prepared window and gives it the processed ranges, the processing position
    // (`position` as begin and end) and the progress range [progressBegin, progressEnd].
    bool initWindow(const boost::posix_time::ptime &position, const boost::posix_time::ptime &progressBegin,
                    const boost::posix_time::ptime &progressEnd, const QString &failure);
    bool windowReady() const;
    void windowRangesChanged(bool removeOutside);
    void windowProcessedUpTo(const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end);
    void updateWindowTitle();
    void setCommentEditable(bool editable);
    // A new range or begin time starts this instance's calculation: closing the window asks again.
    void windowCalculating();
    void markDatabaseLostFromGUI();

public:
    KalvoCalcCore *calcThread = nullptr;
    Rational::Rational<int> secondsPerCycle{1, 2};
    KalvoWindow *kalvoWindow = nullptr;
    PluginDBManager pluginDBManager;
    int sessionWorkUpID = -1;
    int currentProcRangeID = -1;
    boost::posix_time::ptime analysisBeginTime;
    boost::posix_time::ptime analysisEndTime;
    boost::posix_time::ptime recordingBeginTime;
    boost::posix_time::ptime recordingEndTime;
    ProcessedRangeMap processedRanges;
    QString pluginInfoVersionID;
    QTimer stillAliveTimer;
    QTimer *newResultsTimer = nullptr;
    double discardedSeconds = 0.0;
    double lastDataAlreadyProcessed = 0.0;
    bool isPaused = false;
    bool newBeginTimeReceived = false;
    bool analysisTimeRangeConfigured = false;
    QTimer parameterBlockTimer;
    int parameterBlockRetries = 0;
    bool processorConfigured = false;
    bool resultsFromOlderVersion = false;

    bool calculationEnabled = true;
    bool reviewOnly = false;
    // An initial configuration was taken: a review-only run has no calculation thread to tell so.
    bool initialized = false;
    bool isNewRecording = false;
    bool currentlyAnalyzedElsewhere = false;
    bool databaseLost = false;
    // The database refused a batch of spikes for a fault of its own (not a loss): nothing more
    // counts as processed in this run.
    bool resultsRefused = false;

private:
    // What arrives while an operation waits for the processor (the events keep flowing meanwhile):
    // messages, pauses, continues and blocks wait their turn and are applied after it, in the
    // order they came.
    struct PendingCall
    {
        enum Kind { Message, Pause, Continue, Data } kind;
        QString type;  // message type or data type
        QString xml;
        QVector<int> dimensions;
        QByteArray data;
    };
    void applyPendingCalls();
    // A block once the processor is configured: the run's first block opens its range.
    int takeBlock(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data);

    QList<PendingCall> m_pendingCalls;
    bool m_waitingForProcessor = false;
    bool m_receivedData = false;
    // A recovery came while the range the configuration opened had stored nothing yet: the first
    // block does not start the run over, and the new range begins at that range's begin.
    bool m_recoveredBeforeData = false;
    // The end of the analysis range that AnalysisTimeRangeConfig opened; not-a-date-time while the
    // range is open (no end given, or a begin time since). Its analysis stores only the spikes
    // beginning before it, however far the blocks run past it, and its processed seconds end there.
    boost::posix_time::ptime m_rangeEnd;
    void setRangeEnd(const boost::posix_time::ptime &end);
    // The range just opened is held as it is stored, ending at its begin until its blocks are
    // processed: the ranges held are stored again by the next analysis range or a begin time
    // after a pause, and the range would then count as processed without a block of it.
    void holdOpenedRangeAsStored();
    // A begin time or an analysis range refused for its values: the configuration's times as
    // they were before it (the next message's checks and the calculation's next time reset read
    // them), text reported; -1.
    int refuseTimes(const QString &text);
    // A message refused for what it asks, the run going on as before: the text is reported
    // without the run's state changing (its claim, still-alive stamp and polls stay).
    void refuse(const QString &text);

    // A message or a block is being applied: its waits (for the processor, for the block under
    // way, for the initial configuration) let the events flow, the exit chain among them. The
    // controller is deleted only once the outermost of them has returned, never under its feet.
    struct BusyScope
    {
        explicit BusyScope(KalvoCalc *calc);
        ~BusyScope();
        KalvoCalc *calc;
    };
    int m_busy = 0;
    bool m_deleteWhenIdle = false;
    // The end of the exit chain: deletes the controller now, or once it is no longer busy.
    void deleteWhenIdle();
};

class KalvoApp : public PluginBaseApp
{
    Q_OBJECT

public:
    KalvoApp(int &argc, char **argv)
        : PluginBaseApp(argc, argv)
    {}
    bool init() override;

    KalvoCalc *plugin = nullptr;
};
