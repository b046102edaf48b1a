/*
 * Turns the spike module's binary replies into result records and those records into the XML that
 * announces them. convert decodes each packet, places a segment's cycle position on the clock with
 * cycleTime, drops what analysedAgain finds in a range being analysed anew, and fills in seconds,
 * texts and cluster label. Everything rests on state set beforehand: startRunner or restartAt
 * supplies the start times, readParameterBlock the labels and the electrode count that snippets
 * are checked against. Without a start time or an electrode count that matches, segments are
 * skipped with a warning.
 */
#include "KalvoResults.h"

#include "DorvikSeg.h"

#include <QDebug>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

using boost::posix_time::ptime;

void registerKalvoResultMetaTypes()
{
    // Queued connections find argument types by name, so the vector is registered under the
    // spelling with inner spaces as well as the one without.
    qRegisterMetaType<s_KalvoResultMarker>("s_KalvoResultMarker");
    qRegisterMetaType<std::vector<s_KalvoResultMarker>>("std::vector< s_KalvoResultMarker >");
    qRegisterMetaType<std::vector<s_KalvoResultMarker>>("std::vector<s_KalvoResultMarker>");
}

int KalvoResultConverter::readParameterBlock(const QString &text)
{
    QXmlStreamReader reader(text);
    int clusterNumber = 0;
    int electrodes = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Only an entry with a Name takes a number, so the clusters stay consecutive: names A and
        // B with a nameless entry between them become 0 and 1.
        if (reader.name() == QLatin1String("Electrodes4Clusters") && reader.attributes().hasAttribute(QLatin1String("Name")))
            clusterLabels[clusterNumber++] = reader.attributes().value(QLatin1String("Name")).toString();
        else if (reader.name() == QLatin1String("Electrode"))
            ++electrodes;
    }
    if (reader.hasError()) {
        qCritical().noquote() << QStringLiteral("KalvoCalcCore::parseParamBlock => error parsing ParamBlock");
        return -1;
    }
    // Assigned only after a clean read, so a malformed block leaves the old count in force,
    // although labels read before the error have already been replaced.
    electrodeCount = electrodes;
    return 0;
}

ptime KalvoResultConverter::timeFromText(const QString &text)
{
    QString copy = text.trimmed();
    // time_from_string wants a space between date and time. Index 10 is the character after
    // "yyyy-MM-dd", so "2020-01-02T03:04:05" becomes "2020-01-02 03:04:05"; a text of ten
    // characters or fewer has no such index and is left alone.
    if (copy.size() > 10)
        copy[10] = QLatin1Char(' ');
    try {
        return boost::posix_time::time_from_string(copy.toStdString());
    } catch (const std::exception &) {
        return ptime();
    }
}

QString KalvoResultConverter::resultTimeText(const ptime &time)
{
    if (time.is_special())
        return QString();
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// The current start moves into earlierStarts before it is overwritten. With a start T0 at cycle 0,
// restartAt(100, T1) and then restartAt(250, T2) leave (0, T0) and (100, T1) in the list and T2 as
// the current start, so the list stays in ascending cycle order, which cycleTime relies on.
void KalvoResultConverter::restartAt(double cycles, const ptime &start, const ptime &end)
{
    if (!startTime.is_special()) {
        // A start at the same cycle replaces the one before it.
        while (!earlierStarts.empty() && earlierStarts.back().first >= startCycle)
            earlierStarts.pop_back();
        if (cycles > startCycle)
            earlierStarts.emplace_back(startCycle, startTime);
    }
    // Ranges recorded at this cycle or a later one belong to starts that the new one supersedes.
    // Keeping them would leave out spikes on behalf of a stretch that no longer applies.
    while (!reanalysed.empty() && reanalysed.back().cycle >= cycles)
        reanalysed.pop_back();
    // Nothing was sent before the first start: no report can be late.
    if (cycles > 0.0 && !start.is_special())
        reanalysed.push_back({cycles, start, !end.is_special() && end > start ? end : ptime()});
    startCycle = cycles;
    startTime = start;
}

// Both conditions are needed. With a restart at cycle 100 over 10:00:00 to 10:01:00, a spike at
// position 95 beginning 10:00:30 is left out; one at position 105 is the new stretch's own finding
// and stays, and so does one beginning exactly at 10:01:00.
bool KalvoResultConverter::analysedAgain(double position, const ptime &begin) const
{
    // The range's deletion takes the spikes that begin at its begin or later and before its end,
    // however far they run past it: the same spikes are left out here.
    for (const Reanalysed &r : reanalysed)
        if (position < r.cycle && begin >= r.from && (r.to.is_special() || begin < r.to))
            return true;
    return false;
}

// Cycle numbers count from 0 again with a new runner, so starts and ranges tied to the old count
// must go. The time base and the cluster labels are kept.
void KalvoResultConverter::startRunner(const ptime &start)
{
    earlierStarts.clear();
    reanalysed.clear();
    startCycle = 0.0;
    startTime = start;
}

float KalvoResultConverter::resultSeconds(const ptime &from, const ptime &to)
{
    // Quotient and remainder carry the same sign, so a time before the base works too: -1500000
    // microseconds give -1 + -0.5 = -1.5. Neither time may be special; convert checks that before
    // calling.
    const qint64 micro = (to - from).total_microseconds();
    return float(double(micro / 1000000) + double(micro % 1000000) / 1000000.0);
}

ptime KalvoResultConverter::cycleTime(quint32 cycle, double offset, quint32 samplesPerCycle) const
{
    if (startTime.is_special() || samplesPerCycle == 0 || secondsPerCycleDen == 0)
        return ptime();
    const double perCycle = double(secondsPerCycleNum) / double(secondsPerCycleDen);
    const double position = offset / double(samplesPerCycle) + double(cycle);
    ptime start = startTime;
    double first = startCycle;
    // Walks back from the newest start until one lies at or before the position. With starts at
    // cycles 0, 100 and 250, position 120 fails against 250 and stops at 100, so its time counts
    // 20 cycles from that start. A position before the oldest start is still measured from the
    // oldest, giving a negative distance.
    for (auto earlier = earlierStarts.rbegin(); position < first && earlier != earlierStarts.rend(); ++earlier) {
        first = earlier->first;
        start = earlier->second;
    }
    if (start.is_special())
        return ptime();
    const double seconds = offset / double(samplesPerCycle) * perCycle + (double(cycle) - first) * perCycle;
    // A time the 32-bit whole seconds cannot hold is no time on the recording either.
    if (!std::isfinite(seconds) || seconds < double(std::numeric_limits<qint32>::min()) ||
        seconds >= double(std::numeric_limits<qint32>::max()))
        return ptime();
    // To the nearest microsecond: a sample's time is only approximated by the double arithmetic,
    // from either side, and cutting it would put half the samples of a rate such as 200 per
    // second one microsecond early (1.919999 s for 1.92 s), before the sample they stand for.
    const qint64 micro = std::llround(seconds * 1000000.0);
    return start + boost::posix_time::microseconds(micro);
}

bool KalvoResultConverter::ensureTimeBase()
{
    if (!timeBase.is_special())
        return true;
    // Set once and then kept, so the seconds of all later records share one zero. A text that does
    // not read leaves it unset, and the next segment tries again.
    timeBase = timeFromText(beginTimeText);
    return !timeBase.is_special();
}

namespace {

// Converting a double outside the target range to an integer is undefined behaviour, so the range
// is tested first. The limits are one beyond the type's own because the fraction is cut:
// 2147483647.9 still fits, 2147483648.0 does not.
bool truncatesToInt(double value, qint32 &out)
{
    if (!std::isfinite(value) || value <= double(std::numeric_limits<qint32>::min()) - 1.0 ||
        value >= double(std::numeric_limits<qint32>::max()) + 1.0)
        return false;
    out = qint32(value);
    return true;
}

void skipped(const DorvikSeg &segment, const char *why)
{
    qWarning().noquote() << QStringLiteral("KalvoCalcCore::obtainSpikeResult - spike segment %1 skipped: %2")
                                .arg(segment.Id.empty() ? 0.0 : segment.Id.front())
                                .arg(QLatin1String(why));
}

}  // namespace

std::vector<s_KalvoResultMarker> KalvoResultConverter::convert(int packetCount, const char *data, const unsigned *sizes)
{
    std::vector<s_KalvoResultMarker> result;
    if (packetCount <= 0 || data == nullptr || sizes == nullptr)
        return result;
    qint64 at = 0;
    for (int p = 0; p < packetCount; ++p) {
        const unsigned size = sizes[p];
        if (size > unsigned(std::numeric_limits<int>::max()))
            break;  // no packet of the runner is that large; the sizes cannot be trusted from here on
        // fromRawData wraps the caller's bytes without copying, so data must stay valid while the
        // packet is decoded.
        const QByteArray packet = QByteArray::fromRawData(data + at, int(size));
        // Advanced before decoding, so a packet that fails to decode does not shift the ones after
        // it.
        at += size;
        std::vector<DorvikSeg> segments;
        if (bin2segments(packet, segments) != 0)
            continue;
        for (const DorvikSeg &segment : segments) {
            if (segment.Id.empty())
                continue;
            s_KalvoResultMarker record;
            if (segment.spikeType.empty() || segment.ClusterId.empty()) {
                skipped(segment, "no spike type or cluster");
                continue;
            }
            if (!truncatesToInt(segment.Id.front(), record.id) ||
                !truncatesToInt(segment.ClusterId.front(), record.clusterIdx)) {
                skipped(segment, "its number or cluster is no integer");
                continue;
            }
            // With 2 electrodes the snippet must hold 256 values. The count comes from the last
            // parameter block read, which therefore has to precede the first reply.
            if (int(segment.RawEEGofSpike.size()) != electrodeCount * kSpikeSnippetSamples) {
                skipped(segment, "its snippet does not hold 128 samples per electrode");
                continue;
            }
            const ptime begin = cycleTime(segment.Begin.cycleNum, segment.Begin.sampleOffset, segment.Begin.samplesPerCycle);
            const ptime end = cycleTime(segment.End.cycleNum, segment.End.sampleOffset, segment.End.samplesPerCycle);
            if (begin.is_special() || end.is_special()) {
                skipped(segment, "its position gives no time");
                continue;
            }
            // The position is computed as in cycleTime, in cycles with a fraction, so that both
            // methods sort a spike into the same stretch.
            if (analysedAgain(segment.Begin.samplesPerCycle == 0
                                  ? double(segment.Begin.cycleNum)
                                  : segment.Begin.sampleOffset / double(segment.Begin.samplesPerCycle) +
                                        double(segment.Begin.cycleNum),
                              begin)) {
                qInfo().noquote() << QStringLiteral("KalvoCalcCore::obtainSpikeResult - spike at %1 left out: the new "
                                                    "analysis range analyses its seconds again")
                                         .arg(resultTimeText(begin));
                continue;
            }
            if (!ensureTimeBase()) {
                skipped(segment, "the recording's begin time does not read");
                continue;
            }
            record.beginTimeText = resultTimeText(begin);
            record.endTimeText = resultTimeText(end);
            record.beginSeconds = resultSeconds(timeBase, begin);
            record.endSeconds = resultSeconds(timeBase, end);
            const double type = segment.spikeType.front();
            record.spikeType = type == 1.0   ? QStringLiteral("singleSpike")
                               : type == 2.0 ? QStringLiteral("polySpike")
                                             : QStringLiteral("unknown");
            // An unnamed cluster is entered with an empty label, so the map also lists the numbers
            // seen in spikes. A later parameter block can still name it.
            const auto label = clusterLabels.find(record.clusterIdx);
            if (label == clusterLabels.end())
                clusterLabels[record.clusterIdx] = QString();
            else
                record.clusterLabel = label->second;
            record.rawEEG.resize(int(segment.RawEEGofSpike.size()) * 2);
            char *out = record.rawEEG.data();
            // Written byte by byte, low byte first, so the layout does not depend on the host's
            // byte order: -2 is 0xFFFE and becomes FE FF.
            for (qint16 v : segment.RawEEGofSpike) {
                *out++ = char(quint16(v) & 0xff);
                *out++ = char(quint16(v) >> 8);
            }
            // Other types are dropped only here, after their cluster has been entered in the map.
            if (record.spikeType.compare(QLatin1String("singleSpike"), Qt::CaseInsensitive) == 0)
                result.push_back(std::move(record));
        }
    }
    return result;
}

QString KalvoResultConverter::getResultXml(const std::vector<s_KalvoResultMarker> &records)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Kalvo"));
    for (const s_KalvoResultMarker &record : records) {
        writer.writeStartElement(QStringLiteral("Marker"));
        writer.writeAttribute(QStringLiteral("Id"), QString::number(record.id));
        writer.writeAttribute(QStringLiteral("Type"), QStringLiteral("Spike-Kalvo"));
        // The attributes written next attach to this empty Period element; the following
        // writeTextElement closes it, which keeps SpikeType and the rest as its siblings inside
        // Marker.
        writer.writeEmptyElement(QStringLiteral("Period"));
        writer.writeAttribute(QStringLiteral("Begin"), record.beginTimeText);
        writer.writeAttribute(QStringLiteral("End"), record.endTimeText);
        writer.writeTextElement(QStringLiteral("SpikeType"), record.spikeType);
        writer.writeTextElement(QStringLiteral("PlusWave"), QString());
        writer.writeTextElement(QStringLiteral("Amplitude"), QString());
        writer.writeTextElement(QStringLiteral("Electrodes"), QString());
        writer.writeTextElement(QStringLiteral("Clusterlabel"), record.clusterLabel);
        writer.writeEndElement();
    }
    writer.writeEndElement();  // no end of document: nothing follows the closing root tag
    return xml;
}
