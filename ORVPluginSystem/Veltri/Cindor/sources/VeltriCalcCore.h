#pragma once
// VeltriCalcCore: the trend plug-in's calculation thread. What is built of it so far turns the
// processor's segment packets into result records (ACNS patterns, background EEG, seizure
// detections) with their times, and builds the marker messages of decoded results: one
// getResult document per batch, one Marker per record, which the plug-in writes to its parent
// as marker records.
#include "DorvikSeg.h"
#include "SegmentBGV1.h"
#include "VeltriResultTypes.h"

#include <vector>

#include <QString>
#include <QThread>

class VeltriCalcCore : public QThread
{
    Q_OBJECT

public:
    VeltriCalcCore() = default;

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
    // Records of decoded segments, each under the next running id; segments without an Id, or
    // whose times cannot be formed, are skipped.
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
    // by column), with the output delay's rows still to skip taken off first. False when the
    // whole block was skipped; otherwise the record with its time index, the index advanced.
    bool aeegRecordOf(const float *data, int dim1, int dim2, s_AEEGMarker &record);
    bool hrRecordOf(const float *data, int dim1, int dim2, s_heartRateResults &record);
    // The rows an output's delay spans: (delay / samples per second) / seconds per cycle, formed
    // exactly and truncated toward zero. False (nothing changed) when a divisor is zero.
    static bool delayCount(const s_OutputConfig &config, const Rational::Rational<int> &secondsPerCycle, int &rows);
    // The aEEG and heart-rate time indices and the progress for a start offset (seconds from the
    // recording's begin); a stream whose rate is zero starts at index 0 (reported).
    void setStartIndices(float seconds);

signals:
    void sig_SendError(QString error);

public:
    int markerCounter = -1;
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    // The ACNS chain's electrode labels, each followed by ",".
    QString electrodeLabels;
    // The EEG's samples per second from the initial configuration.
    Rational::Rational<int> eegSamplesPerSecond;
    float processedSeconds = 0;
    int aeegSkipRows = 0;
    int hrSkipRows = 0;
    int aeegTimeIdx = 0;
    int hrTimeIdx = 0;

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
