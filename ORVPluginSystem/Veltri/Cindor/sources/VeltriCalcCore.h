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

signals:
    void sig_SendError(QString error);

public:
    int markerCounter = -1;
    Rational::Rational<int> secondsPerCycle;
    boost::posix_time::ptime referenceTime;
    // The ACNS chain's electrode labels, each followed by ",".
    QString electrodeLabels;
    s_OutputConfig aeegOutputConfig;
    s_OutputConfig hrOutputConfig;

private:
    // The document checked against the marker schema; an empty text after reporting `error`.
    QString validated(const QString &document, const QString &error);
};
