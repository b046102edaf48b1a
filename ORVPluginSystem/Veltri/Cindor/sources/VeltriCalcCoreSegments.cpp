// Segment results of the calculation core: packets to segments to result records.
#include "VeltriCalcCore.h"

#include "PositionTime.h"

#include <QDebug>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::ptime;

namespace {

// The position's sample-accurate place in seconds, as double arithmetic gives it.
double secondsOf(const s_Cyple &position, const Rational::Rational<int> &secondsPerCycle)
{
    // Whole cycles plus the fraction of a cycle, times the cycle length: cycle 3 with offset 125
    // of 250 samples and 2 s per cycle gives 3.5 * 2 = 7 s.
    return (double(position.cycleNum) + position.sampleOffset / double(position.samplesPerCycle)) *
           (double(secondsPerCycle.numerator()) / double(secondsPerCycle.denominator()));
}

}  // namespace

// Converts a segment position to clock time. When it returns false, time is left untouched and the
// callers skip the whole segment.
bool VeltriCalcCore::timeOfPosition(const s_Cyple &position, ptime &time) const
{
    // Checked before secondsOf, which divides by this value.
    if (position.samplesPerCycle == 0) {
        qWarning().noquote() << QStringLiteral("VeltriCalcCore::timeOfPosition - a segment position without samples per "
                                               "cycle names no time; segment skipped.");
        return false;
    }
    const double x = secondsOf(position, secondsPerCycle);
    // Written as a negated comparison so that a NaN from a broken offset is refused along with
    // negative values. A reference time that is not a real time point takes the same way out.
    if (!(x >= 0.0) || referenceTime.is_special()) {
        qWarning().noquote() << QStringLiteral("VeltriCalcCore::timeOfPosition - a segment position lies before the "
                                               "processor's start; segment skipped.");
        return false;
    }
    // x serves only the range check; the time itself comes from positionMicroseconds.
    time = referenceTime + boost::posix_time::microseconds((long long)positionMicroseconds(position, secondsPerCycle));
    return true;
}

// Decodes the packets, which lie back to back in one buffer with their lengths in sizes, and joins
// their segments in packet order.
template <typename Segment>
std::vector<Segment> VeltriCalcCore::segmentsOfPackets(int packetCount, const char *packets, const unsigned *sizes)
{
    std::vector<Segment> all;
    size_t offset = 0;
    for (int i = 0; i < packetCount; ++i) {
        // fromRawData does not copy, so packet is valid only as long as the processor's buffer and
        // must not be kept beyond the loop.
        const QByteArray packet = QByteArray::fromRawData(packets + offset, int(sizes[i]));
        // Advanced before decoding, so a packet that cannot be read is skipped and the next one is
        // still found. With sizes 40 and 60 the packets start at 0 and 40.
        offset += sizes[i];
        std::vector<Segment> decoded;
        if (bin2segments(packet, decoded) != 0)
            continue;
        all.insert(all.end(), decoded.begin(), decoded.end());
    }
    return all;
}

// The template is defined in this source file but called from readSegments in another one, so each
// segment type in use must be instantiated here. A new type needs its own line.
template std::vector<DorvikSeg> VeltriCalcCore::segmentsOfPackets<DorvikSeg>(int, const char *, const unsigned *);
template std::vector<SegmentBGV1> VeltriCalcCore::segmentsOfPackets<SegmentBGV1>(int, const char *, const unsigned *);

dorvikMarkerMap VeltriCalcCore::acnsRecords(const std::vector<DorvikSeg> &segments)
{
    dorvikMarkerMap records;
    // Empty parts are kept so that positions match the channel indices: in "A,,C" index 2 is still
    // "C".
    const QStringList labels = electrodeLabels.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const DorvikSeg &seg : segments) {
        s_DorvikMarker m;
        // A segment without an Id, without a usable begin or end, or beginning at or after the
        // recorded end is dropped. One that begins before the recorded end and runs past it stays.
        if (seg.Id.empty() || !timeOfPosition(seg.Begin, m.beginTime) || !timeOfPosition(seg.End, m.endTime) ||
            beginsAfterRecordedEnd(m.beginTime))
            continue;
        // Drawn after the checks, so skipped segments use up no number.
        m.markerID = ++markerCounter;
        QString pos;
        for (double channel : seg.channels) {
            const int index = int(channel);
            // A bad index still adds an empty label below, so the list keeps one place per
            // channel.
            if (index < 0 || index >= labels.size())
                qWarning().noquote() << QStringLiteral("VeltriCalcCore::acnsRecords - channel index %1 names no electrode "
                                                       "label; its label stays empty.")
                                            .arg(index);
            pos += (index >= 0 && index < labels.size() ? labels[index] : QString()) + QLatin1Char(',');
        }
        // Removes the comma after the last label; without channels the text is empty and stays so.
        pos.chop(1);
        m.posLabels = pos;
        // Amplitude, frequency and the other optional fields keep the record's defaults when the
        // segment does not carry them.
        if (!seg.Amplitude.empty())
            m.amplitude = float(seg.Amplitude[0]);
        if (!seg.Frequency.empty())
            m.frequency = float(seg.Frequency[0]);
        if (!seg.ACNS_MOD_FREQ.isEmpty())
            m.ACNSModFreqStr = seg.ACNS_MOD_FREQ;
        const QChar mt1 = seg.ACNS_MT1.isEmpty() ? QChar() : seg.ACNS_MT1.at(0);
        // Only the first letter counts. mainTermText relies on these codes: 1 for L, 2 for G, 0
        // for anything else.
        m.ACNSMT1 = mt1 == QLatin1Char('L') ? 1 : mt1 == QLatin1Char('G') ? 2 : 0;
        if (!seg.ACNS_MT2.isEmpty())
            m.ACNSMT2 = seg.ACNS_MT2;
        // One letter sets either the side or the area, never both, and an unknown letter leaves
        // both at their defaults. The comparison is case-sensitive.
        const QChar side = seg.Orientation.isEmpty() ? QChar() : seg.Orientation.at(0);
        if (side == QLatin1Char('r'))
            m.orientationSide = 3;
        else if (side == QLatin1Char('l'))
            m.orientationSide = 2;
        else if (side == QLatin1Char('f'))
            m.orientationArea = 2;
        else if (side == QLatin1Char('m'))
            m.orientationArea = 3;
        else if (side == QLatin1Char('o'))
            m.orientationArea = 4;
        else if (side == QLatin1Char('g'))
            m.orientationArea = 5;
        if (!seg.Nwaves.empty())
            m.nWaves = int(std::trunc(seg.Nwaves[0]));
        records[m.markerID] = m;
    }
    return records;
}

// Maps the value vectors to named fields by position. The positions must match what the producer
// writes; for Voltage and FreqDist that is BGFrequency::annotate.
dorvikBGEEGMap VeltriCalcCore::bgEEGRecords(const std::vector<SegmentBGV1> &segments)
{
    dorvikBGEEGMap records;
    for (const SegmentBGV1 &seg : segments) {
        s_BGEEGMarker m;
        if (seg.Id.empty() || !timeOfPosition(seg.Begin, m.beginTime) || !timeOfPosition(seg.End, m.endTime) ||
            beginsAfterRecordedEnd(m.beginTime))
            continue;
        m.markerID = ++markerCounter;
        // A vector shorter than expected gives 0 for the missing places instead of reading past
        // its end.
        const auto at = [](const std::vector<double> &v, size_t i, double fallback = 0.0) {
            return i < v.size() ? v[i] : fallback;
        };
        const std::vector<double> &c = seg.Continuity;
        m.continuityIndex = int(std::trunc(at(c, 0)));
        // The flag keeps its default when the value is missing; any value other than 0 sets it.
        if (c.size() > 1)
            m.suppressionFlag = !(c[1] == 0.0);
        m.voltageIBI = float(at(c, 2));
        m.voltageBurst = float(at(c, 3));
        m.Tibi = float(at(c, 4));
        m.Tburst = float(at(c, 5));
        m.voltage = float(at(seg.Voltage, 0));
        m.voltagePerc = float(at(seg.Voltage, 1));
        // annotate writes the percentages of all bands first and then their amplitude classes.
        // Places 0 to 3 and 4 to 7 therefore hold only for four bands, which means five band
        // edges; with three bands, place 3 would already be a class.
        const std::vector<double> &f = seg.FreqDist;
        m.freqDeltaPerc = float(at(f, 0));
        m.freqThetaPerc = float(at(f, 1));
        m.freqAlphaPerc = float(at(f, 2));
        m.freqBetaPerc = float(at(f, 3));
        m.ampDeltaIndex = int16_t(std::trunc(at(f, 4)));
        m.ampThetaIndex = int16_t(std::trunc(at(f, 5)));
        m.ampAlphaIndex = int16_t(std::trunc(at(f, 6)));
        m.ampBetaIndex = int16_t(std::trunc(at(f, 7)));
        records[m.markerID] = m;
    }
    return records;
}

// Serves both seizure outputs. highSensitivity selects one fixed type; otherwise the type comes
// from the first spikeType value.
dorvikSeizureMap VeltriCalcCore::seizureRecords(const std::vector<DorvikSeg> &segments, bool highSensitivity)
{
    static const QString types[] = {QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                                    QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic")};
    dorvikSeizureMap records;
    for (const DorvikSeg &seg : segments) {
        s_SeizureMarker m;
        if (seg.Id.empty() || !timeOfPosition(seg.Begin, m.beginTime) || !timeOfPosition(seg.End, m.endTime) ||
            beginsAfterRecordedEnd(m.beginTime))
            continue;
        m.markerID = ++markerCounter;
        if (highSensitivity) {
            m.markerType = QStringLiteral("Seizure-highSens");
        } else if (seg.spikeType.empty()) {
            qWarning().noquote() << QStringLiteral("VeltriCalcCore::seizureRecords - a seizure segment without spikeType; "
                                                   "its type is \"unknown\".");
            m.markerType = QStringLiteral("unknown");
        } else {
            const double code = seg.spikeType[0];
            m.markerType = QStringLiteral("unknown");
            // The code must equal 0, 1, 2 or 3 exactly: 2 gives "Seizure-tachycardia", while 1.5
            // or 7 stays "unknown".
            for (int i = 0; i < 4; ++i)
                if (code == double(i))
                    m.markerType = types[i];
        }
        if (!seg.ACNS_MT2.isEmpty())
            m.comment = seg.ACNS_MT2;
        records[m.markerID] = m;
    }
    return records;
}
