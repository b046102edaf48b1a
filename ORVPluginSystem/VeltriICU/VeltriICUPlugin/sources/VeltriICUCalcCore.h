#pragma once
// VeltriICUCalcCore: the ICU trend plug-in's calculation thread. It creates, configures and
// feeds one processor of the pipeline runner, reads the configurations of its outputs, and after
// every block collects the results of the six outputs and turns them into result records and
// result messages: ACNS pattern and background segments, the aEEG, heart-rate and
// seizure-probability blocks with their running time indices, and the deep-learning module's
// seizure markers, whose identity holds from block to block. A block is acknowledged only after
// all its results were read. The object is moved to its own thread; every command arrives as a
// queued slot call, and after an exit request every slot but slot_exit does nothing.
#include "DorvikSeg.h"
#include "PluginXMLParserBase.h"
#include "SegmentBGV1.h"
#include "VeltriICUResultTypes.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

#include <map>
#include <vector>

class VeltriICUCalcCore : public QThread
{
    Q_OBJECT

public:
    // The flags of the initial configuration that decide where results go.
    struct Delivery
    {
        bool resultStorageInDB = true;
        bool transferMarker = false;
        bool transferACNS = true;
        bool transferBGFrequency = true;
        bool transferAEEG = true;
        bool transferHeartRate = false;
        bool transferSeizureICU = true;
    };

    // setupXml: the processor set-up; config: the plug-in's initial configuration (not owned;
    // its rate, begin time, channels and result flags are read).
    explicit VeltriICUCalcCore(QString setupXml = QString(), const PluginXMLParserBase *config = nullptr);
    ~VeltriICUCalcCore() override;

    // Reads maxSegmentDelay, maxSegmentLength and the Electrode labels (each followed by ",")
    // of a parameter block; -1 (reported) on an XML error.
    int parseParamBlock(QString &block, double &maxSegmentDelay, double &maxSegmentLength, QString &labels);
    // Rows of an output to drop for its delay: (delay / rate) / secondsPerCycle, truncated.
    // False when the rate or the seconds per cycle is 0.
    bool skipCount(const s_OutputConfig &config, int &count) const;

    // Results of the last block sent, read from the runner `processorHandle`: 0 when done (also
    // when the runner refuses the output), -1 when the reply holders cannot be allocated.
    int obtainACNSResult();
    int obtainBGEEGResult();
    int obtainAEEGResult();
    int obtainHeartRateResult();
    int obtainCavrelResult();
    int obtainCavrelMarkerResult();

    // The same from replies already in hand (what the obtain operations do after the runner
    // answered): packets back to back with their sizes, or rows x columns floats column by column.
    void acnsFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void bgEEGFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void seizureMarkersFromPackets(int packetCount, const char *packets, const unsigned *sizes);
    void aEEGFromReply(const float *data, int rows, int columns);
    void heartRateFromReply(const float *data, int rows, int columns);
    void seizureICUFromReply(const float *data, int rows, int columns);

    QString buildICUMainTermPluginMarker(dorvikMarkerMap &markers);
    QString buildBGEEGPluginMarker(dorvikBGEEGMap &markers);
    // A segment position's time: referenceTime + o / n x secondsPerCycle + c x secondsPerCycle.
    boost::posix_time::ptime timeOf(const s_Cyple &position) const;
    // Restarts the numbering of the results at seconds after the processed begin: the progress,
    // the time indices of the three value streams (the aEEG's kept even) and the reference time
    // (the initial configuration's begin), then the processed end and the deletion of what lies
    // after it. Before the output configurations are known only 0 can be applied; another offset
    // is reported and changes nothing.
    void setStartOffset(double seconds);

public slots:
    void slot_createProcessor();
    void slot_configureProcessor();
    void slot_sendData(int samples, int channels, QByteArray data);
    void slot_cleanCalcCore();
    void slot_destroyProcessor();
    void slot_exit();

signals:
    void sig_processorStarted(bool started);
    void sig_SendAcknowledge(QString type);
    void sig_statusChange(QString status);
    void sig_updateActProcEnd(double val);
    void sig_cleanedCalcCore();
    void sig_processorDestroyed();
    void sig_stopThreadOnFinish();
    void sig_deleteResults();
    void sig_transmitAEEGConfig(s_OutputConfig outConfAEEG);
    void sig_transmitHRConfig(s_OutputConfig outConfHR);
    void sig_transmitCavrelConfig(s_OutputConfig outConfSeizuresICU);
    void sig_storeParameterBlock(QString parameterBlock);
    void sig_SendError(QString error);
    void sig_sendMarker(QString marker);
    void sig_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker);
    void sig_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarker);
    void sig_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarker);
    void sig_sendHRMarkerToInsert(dorvikHRMap hrMarkerMap);
    void sig_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarker);
    void sig_sendCavrelToInsert(seizuresICUMap seizureMarker);

private:
    // The output half of the configuration; false after the failure was reported. A failed
    // initialisation is judged there, with the runner's reason for it.
    bool configureOutputs(int initResult, const QString &initFailure);
    bool parameterBlockOf(const char *output, double &delay, QString &labels);
    // The module the set-up names for an output; empty when it names none.
    QString moduleOfOutput(const QString &output) const;
    void forgetProgress();
    // One output read from the runner and handed to its decoder; 0 also when the runner refuses.
    int obtainBinary(const char *output, void (VeltriICUCalcCore::*decode)(int, const char *, const unsigned *));
    int obtainSeries(const char *output, void (VeltriICUCalcCore::*decode)(const float *, int, int));
    void report(const QString &text);
    void deliverTimeSeries(const QString &type, int timeIdx, const ublas_matrix_dc &values,
                           const std::map<int, QString> &labels, bool transfer);
    // Rows of a reply still to skip after a start offset; false when the whole reply is skipped.
    static bool skipRows(int &skip, int &firstRow, int rows);
    // How many of `steps` steps of an output, the first at step index `firstStep`, begin before
    // the recorded end; all of them when no end is known.
    int stepsBeforeRecordedEnd(int firstStep, int steps, const s_OutputConfig &config) const;
    // Whether a segment begins at or after the recorded end (never when no end is known).
    bool beginsAfterRecordedEnd(const s_Cyple &begin) const;
    // The seconds processed as the processed end counts them: no further than the recorded end.
    double processedUpToRecordedEnd() const;

public:
    // The schemas and data files: the Resources folder beside the program, never the current
    // folder.
    QString resourcesFolder;
    QMutex processorMutex;
    QString setupXml;
    const PluginXMLParserBase *initialConfig = nullptr;
    std::atomic<bool> exitRequested{false};
    double acnsSegmentDelay = 0;
    // Seconds completely processed since the analysis start: the start offset plus the samples
    // fed since, counted in 64 bits, so no rounding accumulates block by block.
    double processedSeconds = 0;
    double progressOriginSeconds = 0;
    qint64 fedSamples = 0;
    void *processorHandle = nullptr;
    Delivery delivery;
    int markerCounter = -1;
    QString labelList;  // electrode labels of the parameter block, each followed by ","
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    // The end of the recorded EEG (not a date when not known), and in seconds from the processed
    // begin, where the time indices count from (negative when not known). The blocks after it
    // (zeros that flush the pipeline's delays) give no results.
    boost::posix_time::ptime recordedEnd;
    double recordedEndSeconds = -1;
    s_OutputConfig outConfAEEG;
    s_OutputConfig outConfHR;
    s_OutputConfig outConfSeizuresICU;
    int aeegSkip = 0;
    int hrSkip = 0;
    int seizureTsSkip = 0;
    int aeegTimeIdx = 0;
    int hrTimeIdx = 0;
    int seizureTsTimeIdx = 0;
    // The runner's seizure id to the marker number given at its first sight; as long as the
    // runner lives (a start offset keeps both), emptied with the marker counter when it goes.
    std::map<int, int> seizureIdMap;
};
