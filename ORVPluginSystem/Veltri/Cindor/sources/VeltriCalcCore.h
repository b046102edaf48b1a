#pragma once
// VeltriCalcCore: the trend plug-in's calculation thread. It owns the one pipeline-runner
// processor that runs the trend algorithm: it creates and configures it from the processor-setup
// XML and the plug-in's initial configuration, feeds it every EEG block, reads the result outputs
// in a fixed order after each block and hands the records on (storage, seizure marker handler,
// marker messages to the parent).
//
// The object is its own thread: the plug-in moves it into itself and starts it; work arrives as
// queued calls only. `mutex` guards the processor and the processing state: held for the whole of
// slot_createProcessor, slot_configureProcessor and slot_sendData, and taken by every direct call
// from the plug-in's thread (setStartOffset, the gap fields); only `exitRequested` is atomic so
// that the plug-in can set it while a slot runs.
#include "DorvikSeg.h"
#include "PluginXMLParserBase.h"
#include "SegmentBGV1.h"
#include "VeltriResultTypes.h"

#include <atomic>
#include <vector>

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

class VeltriCalcCore : public QThread
{
    Q_OBJECT

public:
    // setupXml: the processor-setup XML; initialConfig: the plug-in's parsed configuration (not
    // owned, outlives the core; null only where no processor is run).
    explicit VeltriCalcCore(QString setupXml = QString(), const PluginXMLParserBase *initialConfig = nullptr);
    ~VeltriCalcCore() override;

    // A time text of the plug-in's messages ("yyyy-MM-ddThh:mm:ss[.f]", any separator at index 10)
    // as a time; not-a-date-time when it cannot be read.
    static boost::posix_time::ptime timeFromConfigText(const QString &text);
    // Electrode labels and the maximum segment delay and length of a ParameterBlock XML; labels
    // are appended, each followed by ",". 0, or -1 (reported) on an XML error.
    int parseParamBlock(const QString &xml, double &maxSegmentDelay, double &maxSegmentLength, QString &labels,
                        QString &unused);
    // Restart at `seconds` from the recording's begin (plug-in thread; takes the mutex): progress
    // and time indices from there, the processed end reported and the later results deleted, or
    // in gap-filling mode only remembered.
    void setStartOffset(double seconds);
    // The gap-filling fields, set from the plug-in's thread under the mutex; a new gap starts with
    // its end not yet passed.
    void setGapFilling(const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end);
    // The processor handle as the plug-in reads it after sig_processorStarted (under the mutex).
    void *currentProcessor();
    void setSecondsPerCycle(const Rational::Rational<int> &cycle);
    // Progress back to 0 (plug-in thread, under the mutex): a pause resets it at once, so that a
    // begin-time restart that follows is not undone by the queued clean-up.
    void resetProgress();

    std::atomic<bool> exitRequested{false};

    // ACNS pattern and background-EEG results, checked against the marker schema; an empty text
    // (after the error is reported) when the check fails.
    QString buildICUMainTermPluginMarker(dorvikMarkerMap &markers);
    QString buildBGEEGPluginMarker(dorvikBGEEGMap &markers);
    // aEEG and heart-rate blocks; each record takes the next running marker number as its
    // result id and Id.
    QString buildAEEGPluginMarker(dorvikAEEGMap &markers);
    QString buildHRPluginMarker(dorvikHRMap &markers);
    static QString buildSeizurePluginMarker(dorvikSeizureMap &markers);

    // The time text of a marker message: "yyyy-MM-dd HH:mm:ss", "not-a-date-time" when unset.
    static QString markerTimeText(const boost::posix_time::ptime &time);

    // The time of a processor position: referenceTime + (cycle + offset / samples per cycle) x
    // secondsPerCycle, in whole microseconds. False (logged) for a position without samples per
    // cycle or before cycle 0, which names no time.
    bool timeOfPosition(const s_Cyple &position, boost::posix_time::ptime &time) const;
    // The segments of a binary output: packets back to back, each `sizes[i]` bytes. A packet that
    // cannot be decoded is skipped (the decoder logs why).
    template <typename Segment>
    static std::vector<Segment> segmentsOfPackets(int packetCount, const char *packets, const unsigned *sizes);
    // Records of decoded segments, each under the next running id; segments without an Id, whose
    // times cannot be formed, or that begin at or after the recorded end, are skipped.
    dorvikMarkerMap acnsRecords(const std::vector<DorvikSeg> &segments);
    dorvikBGEEGMap bgEEGRecords(const std::vector<SegmentBGV1> &segments);
    // highSensitivity: the deep-learning model's detections ("Seizure-highSens"); otherwise the
    // type follows the detector's spikeType.
    dorvikSeizureMap seizureRecords(const std::vector<DorvikSeg> &segments, bool highSensitivity);

    // Progress: the EEG fed since the start offset is counted in samples (64 bits) and turned
    // into seconds from that count, so that no rounding accumulates block by block at rates such
    // as 1000/3 per second. False (reported) while the EEG rate is zero; nothing is counted then.
    bool countFedSamples(int sampleCount);
    // The stream rows of one aEEG or heart-rate output block (dim1 rows, dim2 columns, column
    // by column), with the output delay's rows still to skip taken off first and the rows from
    // the recorded end on left out. The index advances by every row not skipped; false when no
    // row is left, otherwise the record with its time index.
    bool aeegRecordOf(const float *data, int dim1, int dim2, s_AEEGMarker &record);
    bool hrRecordOf(const float *data, int dim1, int dim2, s_heartRateResults &record);
    // The rows an output's delay spans: (delay / samples per second) / seconds per cycle, formed
    // exactly and truncated toward zero. False (nothing changed) when a divisor is zero.
    static bool delayCount(const s_OutputConfig &config, const Rational::Rational<int> &secondsPerCycle, int &rows);
    // The aEEG and heart-rate time indices and the progress for a start offset (seconds from the
    // recording's begin); a stream whose rate is zero starts at index 0 (reported).
    void setStartIndices(double seconds);
    // Whether a result beginning at `begin` lies at or after the recorded end (never when no end
    // is known).
    bool beginsAfterRecordedEnd(const boost::posix_time::ptime &begin) const;
    // How many of `rows` steps of an output, the first at step index `firstStep`, begin before the
    // recorded end; all of them when no end is known.
    int rowsBeforeRecordedEnd(int firstStep, int rows, const s_OutputConfig &config) const;
    // The seconds processed as the processed end counts them: no further than the recorded end.
    double processedUpToRecordedEnd() const;

signals:
    void sig_stopThreadOnFinish();
    void sig_updateActProcEnd(double val);
    void sig_deleteResults();
    void sig_statusChange(QString status);
    void sig_storeParameterBlock(QString parameterBlock);
    void sig_processorStarted(bool success);
    void sig_processorDestroyed();
    void sig_cleanedCalcCore();
    void sig_SendAcknowledge(QString text);
    void sig_SendError(QString error);
    void sig_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker);
    void sig_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarker);
    void sig_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarker);
    void sig_sendHRMarkerToInsert(dorvikHRMap hrMarkerMap);
    void sig_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarker);
    void sig_transmitAEEGConfig(s_OutputConfig outConfAEEG);
    void sig_transmitHRConfig(s_OutputConfig outConfHR);
    void sig_sendMarker(QString marker);

public slots:
    void slot_exit();
    void slot_sendData(int samples, int channels, QByteArray data);
    void slot_configureProcessor();
    void slot_createProcessor();
    void slot_destroyProcessor();
    void slot_cleanCalcCore();

private:
    // The output readers of one block, run by slot_sendData with the mutex held; 0, or -1 after
    // reporting.
    int obtainACNSResult();
    int obtainBGEEGResult();
    int obtainSeizureResult();
    int obtainTovraneResult();
    int obtainAEEGResult();
    int obtainHeartRateResult();
    // The segments of one binary output; false when it has nothing to deliver.
    template <typename Segment>
    bool readSegments(const char *output, std::vector<Segment> &segments);
    // One stage of the configuration; false after reporting `error`.
    bool configureStep(bool ok, const QString &error);
    // The parameter block of a binary output; false after reporting.
    bool readParameterBlock(const char *output, double &maxDelay, QString &labels);
    // Destroys the processor and resets the configuration state, the progress too when asked.
    void resetProcessor(bool withProgress);
    bool storing() const;
    // Marker messages of one result kind are asked for.
    bool transferring(bool PluginXMLParserBase::*kind) const;

    QMutex mutex;
    void *processorHandle = nullptr;
    QString setupXml;
    const PluginXMLParserBase *initialConfig = nullptr;

public:
    double maxSegmentDelay = 0;
    bool configured = false;
    bool gapFillingMode = false;
    boost::posix_time::ptime gapBegin;
    boost::posix_time::ptime gapEnd;
    bool gapEndPassed = false;
    double startOffsetSeconds = 0;

public:
    int markerCounter = -1;
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    // The ACNS chain's electrode labels, each followed by ",".
    QString electrodeLabels;
    // The EEG's samples per second from the initial configuration.
    Rational::Rational<int> eegSamplesPerSecond;
    double processedSeconds = 0;
    int aeegSkipRows = 0;
    int hrSkipRows = 0;
    int aeegTimeIdx = 0;
    int hrTimeIdx = 0;
    // The end of the recorded EEG, when the initial configuration names it (not a date
    // otherwise), and in seconds from the processed begin, where the time indices count from
    // (negative when not known). What is fed after it are zeros that flush the pipeline's
    // delays: no result that begins there is handed on, and no processed time counts there.
    boost::posix_time::ptime recordedEnd;
    double recordedEndSeconds = -1;

private:
    // Progress origin (the start offset) and the samples fed since.
    double progressOriginSeconds = 0;
    qint64 fedSamples = 0;

public:
    s_OutputConfig aeegOutputConfig;
    s_OutputConfig hrOutputConfig;

private:
    // The document checked against the marker schema; an empty text after reporting `error`.
    QString validated(const QString &document, const QString &error);
};
