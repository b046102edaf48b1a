#pragma once
// KalvoCalcCore: the spike plug-in's calculation thread. It owns the one instance of the pipeline
// runner that runs the spike module on the EEG blocks the plug-in receives: it creates and
// configures it (reading the parameter block of the spike module), feeds it block by block (a new
// begin that does not continue the blocks sent gets a runner made afresh, see resetTimes),
// turns the module's output into spike records and the getResult document, and reports the
// processed seconds (those the module has analysed). A block is acknowledged only after its
// results and progress went out. The object is moved into its own thread; every command arrives
// as a queued slot call, and after slot_destroyProcessor every other slot does nothing. What the
// work on a configuration or a block throws fails that work as its other failures do.
//
// The controller parses every message into its configuration object on its own thread, while
// this thread analyses blocks: the core works on its own copy of what it reads of it, taken at
// construction and (the times) in resetTimes, under its mutex.
#include "KalvoResults.h"
#include "PluginXMLParserBase.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

class KalvoCalcCore : public QThread
{
    Q_OBJECT

public:
    // setupXml: the processor set-up; configuration: the plug-in's parsed initial configuration
    // (not owned; its rate, channels, times and result flags are copied here, its times again by
    // resetTimes, both on the caller's thread).
    KalvoCalcCore(QString setupXml, const PluginXMLParserBase *configuration);
    ~KalvoCalcCore() override;

    // One runner cycle in seconds; written by the controller before its first create signal.
    void setSecondsPerCycle(qint32 numerator, qint32 denominator);
    // Under the core's mutex: the processed seconds, the configuration's times taken again (the
    // controller calls it once it has checked a new begin or range and the block under way has
    // finished under the range before), the start time read again from the analysis begin, and
    // the run's time base. The blocks that follow stand for the recording from the
    // analysis begin on; with `samplesContinue` (a new range over the same stream of blocks) they
    // keep following the blocks before and only the processed seconds and the time base change.
    // Where the blocks before end elsewhere than at the new begin (the EEG jumps there), the next
    // block first completes the module's unfinished batch of the blocks before, as at a range's
    // end, and then goes to a runner made and initialised afresh, so the new range is analysed as
    // by a run started at its begin: the running one's filters would ring from the jump into the
    // range's first seconds, and its module's batches would keep the phase of the blocks before.
    // A runner whose batch was completed with padding at a range's end holds that padding in its
    // filters and batches: a new range that begins where the blocks sent end gets a fresh one too.
    void resetTimes(double processedSeconds, const boost::posix_time::ptime &timeBase, bool samplesContinue = false);
    // Under the core's mutex: the end of the analysis range whose blocks follow (not-a-date-time:
    // the range is open). The spikes found in the blocks' EEG from there on are left out: the
    // range's deletion took only those beginning before its end, and the spikes after it stay
    // stored as an earlier analysis found them. What the runner still holds of the blocks sent
    // before keeps the end of their range.
    void setRangeEnd(const boost::posix_time::ptime &end);
    // Under the core's mutex: the runner handle, for the controller after sig_processorStarted(true)
    // (a flag only: a new begin may replace the runner, a pause or an exit destroy it meanwhile).
    void *processorHandle() const;
    // Blocks are ignored from now on (the plug-in is exiting).
    void setExiting() { m_destroyed = true; }

    // Counts the Channel elements of an output configuration at any depth; -1 (logged) on an
    // XML error.
    static int parseOutputConfigFilter(const QString &text, int &count);

signals:
    void sig_processorStarted(bool success);
    void sig_processorConfigured();
    void sig_processorDestroyed();
    void sig_cleanedCalcCore();
    void sig_SendAcknowledge(QString messageType);
    void sig_statusChange(QString status);
    void sig_SendError(QString text);
    // A block failed (its error went out first): it is never acknowledged.
    void sig_blockRefused();
    void sig_storeMarkerInDatabase(std::vector<s_KalvoResultMarker> resultMarkers);
    void sig_storeParameterBlock(QString parameterBlock);
    void sig_updateActProcEnd(double seconds);
    void sig_sendMarker(QString xml);

public slots:
    void slot_sendData(int samples, int channels, QByteArray data);
    void slot_configureProcessor();
    void slot_createProcessor();
    void slot_destroyProcessor();
    void slot_cleanCalcCore();

private:
    void fail(const QString &text);
    // Inside a catch block: reports the exception that ended the work of `slot` through fail.
    void failOnException(const char *slot);
    // The work of slot_sendData; what it throws the slot reports.
    void sendBlock(int samples, int channels, const QByteArray &data);
    QString analysisBeginText() const;
    // One runner cycle in seconds; 0 while the controller has not written it.
    double secondsPerCycle() const;
    void destroyRunner();
    // The configured input (rate, channels) and start time (the analysis begin) for the runner,
    // then its initialisation: orvInit's result, or -1 with the step that failed in `failure`.
    int initialiseRunner(QString &failure);
    // Where the blocks sent to the runner end on the recording; not-a-date-time when unknown.
    boost::posix_time::ptime sentEnd() const;
    // Completes the module's unfinished batch with each channel's newest sample held (the seconds
    // of a batch and a segment's delay), appending the spikes reported meanwhile to `found`;
    // false (reported) when the runner refused a block of it.
    bool padBatch(std::vector<s_KalvoResultMarker> &found);
    // The runner made afresh for a new begin that does not continue the blocks sent: what the
    // running one still holds is analysed first (its spikes up to the end of the blocks sent, but
    // for those the new range's blocks find again, go to `records`). false (reported) when the
    // running one refused the padding (it is replaced all the same), or when the new one could
    // not be made: the next block then tries again.
    bool startFreshRunner(std::vector<s_KalvoResultMarker> &records);
    // Moves the analysed runner seconds on to the newest batch the runner's cycles completed.
    void noteAnalysed();
    // The seconds of the blocks sent that the module has not yet analysed, and the processed
    // seconds without them: a run that stops here lets the next one begin where the spikes end.
    double heldBackSeconds() const;
    double reportedSeconds() const;
    // Appends the spikes of the runner's latest reply.
    void readSpikes(std::vector<s_KalvoResultMarker> &records);
    // Leaves out the records from `from` on that begin at `end` or later (none when `end` is
    // not-a-date-time).
    static void dropFromEnd(std::vector<s_KalvoResultMarker> &records, size_t from, const boost::posix_time::ptime &end);
    // After a block that ends at or after the end of the analysis range, the module's unfinished
    // batch is completed with the newest sample of each channel held, so the range's last
    // seconds are analysed too; what the module finds in that padding is dropped. false when the
    // runner refused a block of it (reported; the spikes found before stay in `records`).
    bool flushAtRangeEnd(std::vector<s_KalvoResultMarker> &records);

    // What the core reads of the configuration: the initial configuration's rate, channels and
    // result flags, and the times as resetTimes last took them.
    struct Configuration
    {
        explicit Configuration(const PluginXMLParserBase &parsed);
        void takeTimes(const PluginXMLParserBase &parsed);

        Rational::Rational<int> samplesPerSecond;
        std::vector<s_pluginChannel> channelList;
        QString recordingBeginTime;
        QString analysisBeginTime;
        QString analysisEndTime;
        bool isDatabaseStorageEnabled = false;
        bool isTransferMarkerEnabled = false;
    };

    // A standard mutex: the thread checker sees its hand-over between the two threads.
    mutable std::mutex m_mutex;
    void *m_handle = nullptr;
    QString m_setupXml;
    // The controller's configuration object, read in resetTimes only (on the controller's thread).
    const PluginXMLParserBase *m_source = nullptr;
    std::optional<Configuration> m_configuration;  // none: no configuration, or destroyed
    std::atomic<bool> m_destroyed{false};
    // The EEG fed so far in seconds, summed in double: a float sum of blocks that are no whole
    // number of seconds drifts by minutes over a day. The signals carry it so too: a float is
    // milliseconds off after a day.
    double m_processedSeconds = 0.0;
    double m_runnerSeconds = 0.0;  // EEG sent to the current runner since it was made
    KalvoResultConverter m_converter;  // start time, time base, cycle, cluster labels
    std::vector<float> m_lastFrame;    // the newest sample sent of each channel
    double m_flushSeconds = 0.0;       // EEG that completes the module's batch at any point
    // The module's batches, from its parameter block: runner cycles per batch (the first one
    // completes in the cycle of that number, counted from 0) and how far before the start of
    // that cycle the next batch's spikes can begin. 0: unknown, nothing is held back.
    int m_batchCycles = 0;
    double m_batchLag = 0.0;
    double m_blocksRunnerSeconds = 0.0;    // runner seconds at the end of the newest block of EEG
    double m_analysedRunnerSeconds = 0.0;  // runner seconds up to which the module has reported
    double m_reportedFloor = 0.0;          // the processed seconds the time reset set
    // A new begin that does not continue the blocks sent: the next block goes to a runner made
    // afresh, started at m_freshStart; the new range ends at m_freshEnd (not-a-date-time: open).
    bool m_freshRunnerPending = false;
    // The current runner was padded at a range's end (flushAtRangeEnd): no new range goes on with it.
    bool m_paddedAtRangeEnd = false;
    boost::posix_time::ptime m_freshStart;
    boost::posix_time::ptime m_freshEnd;
    // The end of the analysis range (setRangeEnd), and that of the range of the blocks sent to the
    // current runner; not-a-date-time: open.
    boost::posix_time::ptime m_rangeEnd;
    boost::posix_time::ptime m_sentRangeEnd;
};
