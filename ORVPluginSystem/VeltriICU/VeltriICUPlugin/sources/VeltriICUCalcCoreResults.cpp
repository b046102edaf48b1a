// Results of the ICU calculation core: the six outputs of a processed block turned into result
// records, handed to the result database manager and, when the client asked for them, written
// as result messages.
#include "VeltriICUCalcCore.h"

#include "PositionTime.h"

#include "Mavrel.h"
#include "ORVXMLValidator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

using boost::posix_time::ptime;

namespace {

// Six significant digits in the C locale whatever the system settings: 0.1234567 gives "0.123457"
// and 1234567 gives "1.23457e+06". A float widened to double, such as 0.1f, still prints as "0.1".
QString decimal(double value)
{
    return QString::number(value, 'g', 6);
}

// "yyyy-MM-dd HH:mm:ss", the fraction cut off, and with `fraction` "." and six digits of
// microseconds when there is one.
QString periodText(const ptime &time, bool fraction)
{
    // The infinities end up as the same text as an unset time. timeOf() returns an unset time when
    // it cannot compute one, so this text can appear in a message.
    if (time.is_special())
        return QStringLiteral("not-a-date-time");
    QString text = QString::fromStdString(boost::posix_time::to_iso_extended_string(time));
    // Boost writes "2024-01-02T03:04:05.250000" and leaves the fraction out when it is zero. The
    // result is then "2024-01-02 03:04:05.250000", or "2024-01-02 03:04:05" without `fraction`.
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0 && !fraction)
        text.truncate(dot);
    return text;
}

// Runs `body` between the opening and closing of the getResult root. The body must close every
// element it opens, because the writeEndElement() after it is the one for the root.
template <typename Body>
QString document(Body body)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("VeltriICU"));
    body(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

// Leaves the Marker element open so that the caller can add its content; the caller has to end it
// with writeEndElement().
void startMarker(QXmlStreamWriter &w, int id, const QString &type)
{
    w.writeStartElement(QStringLiteral("Marker"));
    w.writeAttribute(QStringLiteral("Id"), QString::number(id));
    w.writeAttribute(QStringLiteral("Type"), type);
}

void period(QXmlStreamWriter &w, const ptime &begin, const ptime &end, bool fraction)
{
    // The two attributes have to follow at once: the writer accepts attributes only until other
    // content is written.
    w.writeEmptyElement(QStringLiteral("Period"));
    w.writeAttribute(QStringLiteral("Begin"), periodText(begin, fraction));
    w.writeAttribute(QStringLiteral("End"), periodText(end, fraction));
}

void attribute(QXmlStreamWriter &w, const QString &name, const QString &text)
{
    w.writeStartElement(QStringLiteral("Attribute"));
    w.writeAttribute(QStringLiteral("name"), name);
    w.writeCharacters(text);
    w.writeEndElement();
}

// Decodes packets that lie back to back in one buffer, with `sizes` giving the length of each, and
// joins their segments in packet order. The segment type cannot be deduced from the arguments, so
// callers name it.
template <typename Segment>
std::vector<Segment> segmentsOf(int packetCount, const char *packets, const unsigned *sizes)
{
    std::vector<Segment> all;
    if (packetCount <= 0 || !packets || !sizes)
        return all;
    // A single packet of 4 bytes is a segment count alone.
    if (packetCount == 1 && sizes[0] == 4)
        return all;
    size_t offset = 0;
    for (int i = 0; i < packetCount; ++i) {
        // fromRawData() does not copy, so the byte array is valid only as long as the runner's
        // buffer is.
        const QByteArray packet = QByteArray::fromRawData(packets + offset, int(sizes[i]));
        // The offset moves on before decoding, so a packet that bin2segments() rejects costs only
        // its own segments and the next one is still read from the right place.
        offset += sizes[i];
        std::vector<Segment> decoded;
        if (bin2segments(packet, decoded) == 0)
            all.insert(all.end(), decoded.begin(), decoded.end());
    }
    return all;
}

// The reply of a binary output, or none (no packets) when the runner refuses it.
struct BinaryReply
{
    int count = 0;
    char *packets = nullptr;
    unsigned *sizes = nullptr;
};

// False for a missing processor handle, which is tested before the runner is called, and for a
// negative return code.
bool readBinary(void *handle, const char *output, BinaryReply &reply)
{
    return handle && orvGetOutputStreamBF(handle, output, &reply.count, &reply.packets, &reply.sizes) >= 0;
}

// The values in `data` lie column after column: row r of column c is data[c * rows + r].
struct SeriesReply
{
    float *data = nullptr;
    float *second = nullptr;
    int rows = 0;
    int columns = 0;
};

// Also demands a data pointer and non-negative dimensions, because the decoders turn them into
// size_t for indexes and matrix sizes. A reply of zero rows passes.
bool readSeries(void *handle, const char *output, SeriesReply &reply)
{
    return handle && orvGetOutputStream(handle, output, &reply.data, &reply.second, &reply.rows, &reply.columns) >= 0 &&
           reply.data && reply.rows >= 0 && reply.columns >= 0;
}

}  // namespace

void VeltriICUCalcCore::report(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_SendError(text);
}

// Turns a sample position into wall-clock time relative to referenceTime. The result is
// not-a-date-time when the position or the core's timing cannot give one, so callers must expect a
// special value.
ptime VeltriICUCalcCore::timeOf(const s_Cyple &position) const
{
    if (position.samplesPerCycle == 0 || secondsPerCycle.denominator() == 0 || referenceTime.is_special())
        return ptime();
    const long double micro = positionMicroseconds(position, secondsPerCycle);
    if (!std::isfinite(micro))
        return ptime();
    // The cast cuts off fractions of a microsecond.
    return referenceTime + boost::posix_time::microseconds((long long)micro);
}

// --- pattern and background segments ------------------------------------------------------------

void VeltriICUCalcCore::acnsFromPackets(int packetCount, const char *packets, const unsigned *sizes)
{
    dorvikMarkerMap records;
    // Empty parts are kept because the channel numbers index this list: in "A,,C" index 2 has to
    // remain "C".
    const QStringList labels = labelList.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const DorvikSeg &seg : segmentsOf<DorvikSeg>(packetCount, packets, sizes)) {
        // Segments are dropped before the counter is raised, so they use up no marker number.
        if (seg.Id.empty() || beginsAfterRecordedEnd(seg.Begin))
            continue;
        s_DorvikMarker m;
        // The counter is shared with the background, seizure and time series results, so numbers
        // drawn from it do not repeat between them. Gaps within one kind of result are normal.
        m.markerID = ++markerCounter;
        m.beginTime = timeOf(seg.Begin);
        m.endTime = timeOf(seg.End);
        // Here and below, an empty list or text leaves the field at the record's default. Of a
        // list only the first value is used.
        if (!seg.Amplitude.empty())
            m.amplitude = float(seg.Amplitude[0]);
        if (!seg.Frequency.empty())
            m.frequency = float(seg.Frequency[0]);
        if (!seg.ACNS_MOD_FREQ.isEmpty())
            m.ACNSModFreqStr = seg.ACNS_MOD_FREQ;
        if (!seg.ACNS_MT2.isEmpty())
            m.ACNSMT2 = seg.ACNS_MT2;
        // 1 makes buildICUMainTermPluginMarker() write the side, 2 the area; with 0 its ACNSMT1
        // text stays empty.
        if (!seg.ACNS_MT1.isEmpty())
            m.ACNSMT1 = seg.ACNS_MT1.startsWith(QLatin1Char('L')) ? 1 : seg.ACNS_MT1.startsWith(QLatin1Char('G')) ? 2 : 0;
        if (!seg.Orientation.isEmpty()) {
            // Only the first letter counts, and only in lower case. 'r' and 'l' set the side, the
            // other four the area, and the field not set keeps its default.
            switch (seg.Orientation.at(0).unicode()) {
            case 'r': m.orientationSide = 3; break;
            case 'l': m.orientationSide = 2; break;
            case 'f': m.orientationArea = 2; break;
            case 'm': m.orientationArea = 3; break;
            case 'o': m.orientationArea = 4; break;
            case 'g': m.orientationArea = 5; break;
            default: break;
            }
        }
        if (!seg.Nwaves.empty())
            m.nWaves = int(std::trunc(seg.Nwaves[0]));
        QString pos;
        for (double channel : seg.channels) {
            // Truncation comes before the range test, so 2.9 selects label 2 and -0.4 selects
            // label 0. The test is written as a negated "in range" so that NaN, which fails every
            // comparison, is left out too.
            const double index = std::trunc(channel);
            // An index the label list does not hold names no electrode: it is left out.
            if (!(index >= 0 && index < double(labels.size()))) {
                qWarning().noquote() << QStringLiteral("VeltriICUCalcCore::obtainACNSResult - channel index %1 is outside "
                                                       "the %2 labels of the parameter block; left out.")
                                            .arg(channel)
                                            .arg(labels.size());
                continue;
            }
            pos += labels[int(index)] + QLatin1Char(',');
        }
        // Removes the comma after the last label; on an empty string this does nothing.
        pos.chop(1);
        m.posLabels = pos;
        m.negLabels = QString();
        records[m.markerID] = m;
    }
    if (records.empty())
        return;
    // Storage and the client message are independent: either can be switched off without affecting
    // the other.
    if (delivery.resultStorageInDB)
        emit sig_sendACNSMarkerToInsert(records);
    // The message needs both the general marker switch and the one for this kind of result. An
    // empty text means that the schema check failed, which the builder has already reported.
    if (delivery.transferMarker && delivery.transferACNS) {
        const QString text = buildICUMainTermPluginMarker(records);
        if (!text.isEmpty())
            emit sig_sendMarker(text);
    }
}

void VeltriICUCalcCore::bgEEGFromPackets(int packetCount, const char *packets, const unsigned *sizes)
{
    dorvikBGEEGMap records;
    for (const SegmentBGV1 &seg : segmentsOf<SegmentBGV1>(packetCount, packets, sizes)) {
        // As with the pattern segments, the test comes before the counter, so dropped segments
        // take no number.
        if (seg.Id.empty() || beginsAfterRecordedEnd(seg.Begin))
            continue;
        s_BGEEGMarker m;
        m.markerID = ++markerCounter;
        m.beginTime = timeOf(seg.Begin);
        m.endTime = timeOf(seg.End);
        // Reads element i if the list has one. On a short list it returns false and the caller
        // leaves the record's default in place.
        const auto at = [](const std::vector<double> &list, size_t i, double &value) {
            if (i >= list.size())
                return false;
            value = list[i];
            return true;
        };
        double v = 0;
        if (at(seg.Voltage, 0, v)) m.voltage = float(v);
        if (at(seg.Voltage, 1, v)) m.voltagePerc = float(v);
        // FreqDist holds eight values: 0 to 3 are the percentages and 4 to 7 the amplitude
        // indices, both in the order delta, theta, alpha, beta. Both arrays must keep that order.
        float *percents[] = {&m.freqDeltaPerc, &m.freqThetaPerc, &m.freqAlphaPerc, &m.freqBetaPerc};
        int16_t *indices[] = {&m.ampDeltaIndex, &m.ampThetaIndex, &m.ampAlphaIndex, &m.ampBetaIndex};
        for (size_t i = 0; i < 4; ++i) {
            if (at(seg.FreqDist, i, v))
                *percents[i] = float(v);
            // The value is clamped before the cast, since converting a double outside the int16_t
            // range is undefined: 40000.7 becomes 32767, -3.9 becomes -3, and NaN or infinity
            // becomes 0.
            if (at(seg.FreqDist, i + 4, v))
                *indices[i] = std::isfinite(v) ? int16_t(qBound(-32768.0, std::trunc(v), 32767.0)) : int16_t(0);
        }
        if (at(seg.Continuity, 0, v)) m.continuityIndex = std::isfinite(v) ? int(std::trunc(v)) : 0;
        // Any value other than exactly zero sets the flag, NaN included.
        if (at(seg.Continuity, 1, v)) m.suppressionFlag = !(v == 0.0);
        if (at(seg.Continuity, 2, v)) m.voltageIBI = float(v);
        if (at(seg.Continuity, 3, v)) m.voltageBurst = float(v);
        if (at(seg.Continuity, 4, v)) m.Tibi = float(v);
        if (at(seg.Continuity, 5, v)) m.Tburst = float(v);
        records[m.markerID] = m;
    }
    if (records.empty())
        return;
    if (delivery.resultStorageInDB)
        emit sig_sendBGEEGMarkerToInsert(records);
    if (delivery.transferMarker && delivery.transferBGFrequency) {
        const QString text = buildBGEEGPluginMarker(records);
        if (!text.isEmpty())
            emit sig_sendMarker(text);
    }
}

// Writes one Marker per record in ascending key order and returns the document only if it passes
// the schema. On failure it reports the error and returns an empty string, which the caller takes
// as "do not send".
QString VeltriICUCalcCore::buildICUMainTermPluginMarker(dorvikMarkerMap &markers)
{
    const QString text = document([&](QXmlStreamWriter &w) {
        for (const auto &entry : markers) {
            const s_DorvikMarker &m = entry.second;
            startMarker(w, m.markerID, QStringLiteral("ACNSICU_PD_RA-Veltri"));
            period(w, m.beginTime, m.endTime, false);
            attribute(w, QStringLiteral("Amplitude"), decimal(m.amplitude));
            attribute(w, QStringLiteral("Frequency"), decimal(m.frequency));
            // Examples: type 2 with area 3 gives "Gm", type 2 with area 5 gives "G", type 1 with
            // side 3 gives "R". In all other combinations the text stays empty, but the attribute
            // is still written.
            QString mt1;
            if (m.ACNSMT1 == 2) {
                static const char *const areas[] = {"", "", "Gf", "Gm", "Go", "G"};
                // The range test also keeps the index inside the six entries of the table.
                if (m.orientationArea >= 2 && m.orientationArea <= 5)
                    mt1 = QString::fromLatin1(areas[m.orientationArea]);
            } else if (m.ACNSMT1 == 1) {
                mt1 = m.orientationSide == 3 ? QStringLiteral("R") : m.orientationSide == 2 ? QStringLiteral("L") : QString();
            }
            attribute(w, QStringLiteral("ACNSMT1"), mt1);
            attribute(w, QStringLiteral("ACNSMT2"), m.ACNSMT2);
            w.writeEndElement();
        }
    });
    // The validator returns 0 for a valid document. The schema is read from resourcesFolder, to
    // which the file name is appended directly, so the folder has to end with a separator.
    if (ORVXMLValidator().validateXMLfile(text.toUtf8(), resourcesFolder + QStringLiteral("ACNSICU_PD_RA_marker.xsd")) != 0) {
        report(QStringLiteral("VeltriICUCalcCore::buildICUMainTermPluginMarker - Error - Validation of resultmarker-xml "
                              "against schema file failed."));
        return QString();
    }
    return text;
}

QString VeltriICUCalcCore::buildBGEEGPluginMarker(dorvikBGEEGMap &markers)
{
    const QString text = document([&](QXmlStreamWriter &w) {
        for (const auto &entry : markers) {
            const s_BGEEGMarker &m = entry.second;
            startMarker(w, m.markerID, QStringLiteral("BG_EEG-Veltri"));
            period(w, m.beginTime, m.endTime, false);
            // The attributes are written in the order of this table. Percentages and voltages go
            // through decimal(), the indices are plain integers and the suppression flag becomes 1
            // or 0.
            const std::pair<const char *, QString> values[] = {
                {"Voltage_VoltageVal", decimal(m.voltage)},
                {"Voltage_VoltagePercent", decimal(m.voltagePerc)},
                {"FreqDist_DeltaPercent", decimal(m.freqDeltaPerc)},
                {"FreqDist_ThetaPercent", decimal(m.freqThetaPerc)},
                {"FreqDist_AlphaPercent", decimal(m.freqAlphaPerc)},
                {"FreqDist_BetaPercent", decimal(m.freqBetaPerc)},
                {"FreqDist_DeltaAmplitude", QString::number(m.ampDeltaIndex)},
                {"FreqDist_ThetaAmplitude", QString::number(m.ampThetaIndex)},
                {"FreqDist_AlphaAmplitude", QString::number(m.ampAlphaIndex)},
                {"FreqDist_BetaAmplitude", QString::number(m.ampBetaIndex)},
                {"Continuity_ContinuityIndex", QString::number(m.continuityIndex)},
                {"Continuity_Suppression", QString::number(m.suppressionFlag ? 1 : 0)},
                {"Continuity_VoltageIBI", decimal(m.voltageIBI)},
                {"Continuity_VoltageBurst", decimal(m.voltageBurst)},
                {"Continuity_TIBI", decimal(m.Tibi)},
                {"Continuity_TBURST", decimal(m.Tburst)},
            };
            for (const auto &value : values)
                attribute(w, QString::fromLatin1(value.first), value.second);
            w.writeEndElement();
        }
    });
    // The background markers are checked against the same schema file as the pattern markers, so a
    // change to that file affects both messages.
    if (ORVXMLValidator().validateXMLfile(text.toUtf8(), resourcesFolder + QStringLiteral("ACNSICU_PD_RA_marker.xsd")) != 0) {
        report(QStringLiteral("VeltriICUCalcCore::buildBGEEGPluginMarker - Error - Validation of resultmarker-xml "
                              "against schema file failed."));
        return QString();
    }
    return text;
}

// --- seizure markers ---------------------------------------------------------------------------

void VeltriICUCalcCore::seizureMarkersFromPackets(int packetCount, const char *packets, const unsigned *sizes)
{
    dorvikSeizureMap records;
    for (const DorvikSeg &seg : segmentsOf<DorvikSeg>(packetCount, packets, sizes)) {
        // The last Id value is used as a number below, so it must be finite before it is cast to
        // int.
        if (seg.Id.empty() || !std::isfinite(seg.Id.back()) || beginsAfterRecordedEnd(seg.Begin))
            continue;
        const int id = int(std::trunc(seg.Id.back()));
        // seizureIdMap outlives the call, so a seizure reported again in a later block keeps its
        // record key. With the counter at 12, a new seizure 7 gets key 13; when 7 comes again, the
        // update is again sent under 13.
        auto number = seizureIdMap.find(id);
        if (number == seizureIdMap.end())
            number = seizureIdMap.emplace(id, ++markerCounter).first;
        s_SeizureMarker m;
        // markerID carries the runner's own id (7 in that example), not the counter value that
        // serves as map key. The message shows this id.
        m.markerID = id;
        m.beginTime = timeOf(seg.Begin);
        m.endTime = timeOf(seg.End);
        if (!seg.ACNS_MT2.isEmpty())
            m.comment = seg.ACNS_MT2;
        m.markerType = !seg.spikeType.empty() && seg.spikeType[0] == 1.0 ? QStringLiteral("Seizure ESE")
                                                                          : QStringLiteral("Seizure AC");
        // If one block holds several segments with the same id, the last one wins.
        records[number->second] = m;
    }
    // Unlike the pattern and background results, the storage signal is also sent when no segment
    // was kept, so its receiver must accept an empty map. The message does need at least one
    // record.
    if (delivery.resultStorageInDB)
        emit sig_sendSeizureMarkerToInsert(records);
    if (delivery.transferMarker && delivery.transferSeizureICU && !records.empty())
        emit sig_sendMarker(document([&](QXmlStreamWriter &w) {
            for (const auto &entry : records) {
                startMarker(w, entry.second.markerID, entry.second.markerType);
                // Seizure times keep their microseconds, whereas the pattern and background
                // markers are cut to whole seconds.
                period(w, entry.second.beginTime, entry.second.endTime, true);
                w.writeEndElement();
            }
        }));
}

// --- time series -------------------------------------------------------------------------------

bool VeltriICUCalcCore::skipRows(int &skip, int &firstRow, int rows)
{
    // Drops the first `skip` rows of a series, across blocks if need be. With skip 5 and blocks of
    // 3 rows, the first block returns false and leaves skip 2; the second returns true with
    // firstRow 2 and skip 0, so one row is kept.
    firstRow = 0;
    if (skip <= 0)
        return true;
    // A skip equal to the row count uses up the whole block too; the next block then starts at row
    // 0.
    if (skip >= rows) {
        skip -= rows;
        return false;
    }
    firstRow = skip;
    skip = 0;
    return true;
}

// A segment that begins exactly at the end is already outside. One whose begin time cannot be
// computed is kept, as is one that begins earlier and runs past the end; its end time is not
// shortened.
bool VeltriICUCalcCore::beginsAfterRecordedEnd(const s_Cyple &begin) const
{
    // A restart moves the reference time to its begin; the recorded end stays where it is.
    if (recordedEnd.is_special())
        return false;
    const ptime at = timeOf(begin);
    return !at.is_special() && at >= recordedEnd;
}

int VeltriICUCalcCore::stepsBeforeRecordedEnd(int firstStep, int steps, const s_OutputConfig &config) const
{
    // Without a known end or a usable rate nothing is cut off.
    if (recordedEndSeconds < 0 || config.samplesPerSecond.numerator() <= 0 || config.samplesPerSecond.denominator() <= 0)
        return steps;
    // Step k begins k / rate seconds after the reference time; the first step at or after the
    // end is the first one left out.
    const double rate = double(config.samplesPerSecond.numerator()) / double(config.samplesPerSecond.denominator());
    // With half a step per second and an end at 5 s the product is 2.5 and endStep 3: steps 0, 1
    // and 2 begin at 0, 2 and 4 s. The small subtraction stops a product such as
    // 3.0000000000000004 from being rounded up to 4.
    const double endStep = std::ceil(recordedEndSeconds * rate - 1e-9);
    // Limits the count to 0..steps. For endStep 3, a block of 4 steps starting at step 2 keeps 1,
    // and a block starting at step 10 keeps none.
    return int(std::max(0.0, std::min(double(steps), endStep - double(firstStep))));
}

void VeltriICUCalcCore::deliverTimeSeries(const QString &type, int timeIdx, const ublas_matrix_dc &values,
                                          const std::map<int, QString> &labels, bool transfer)
{
    // Returning here also leaves markerCounter alone, so a series that is not sent takes no
    // number.
    if (!delivery.transferMarker || !transfer)
        return;
    emit sig_sendMarker(document([&](QXmlStreamWriter &w) {
        startMarker(w, ++markerCounter, type);
        w.writeEmptyElement(QStringLiteral("TimeIDx"));
        w.writeAttribute(QStringLiteral("idx"), QString::number(timeIdx));
        // The map key is the matrix column and the map value the attribute name. A label without a
        // matching column is still written, with empty text; otherwise the column's values are
        // joined by ';'.
        for (const auto &label : labels) {
            QStringList column;
            if (label.first >= 0 && size_t(label.first) < values.size2())
                for (size_t r = 0; r < values.size1(); ++r)
                    column << decimal(values(r, size_t(label.first)));
            attribute(w, label.second, column.join(QLatin1Char(';')));
        }
        w.writeEndElement();
    }));
}

void VeltriICUCalcCore::aEEGFromReply(const float *data, int rows, int columns)
{
    int first = 0;
    // Skipped rows do not advance aeegTimeIdx, so index 0 belongs to the first row that is kept.
    if (!skipRows(aeegSkip, first, rows))
        return;
    const int kept = rows - first;
    // aeegTimeIdx counts result rows, two per reply row, so it is halved to get the step number.
    const int recorded = stepsBeforeRecordedEnd(aeegTimeIdx / 2, kept, outConfAEEG);
    s_AEEGMarker record;
    record.timeIdx = aeegTimeIdx;
    // Advances by all kept rows, even those past the recorded end, and before the early return, so
    // that the index stays in step with the stream.
    aeegTimeIdx += 2 * kept;
    if (recorded == 0)
        return;
    // Two reply columns (lower, upper) per channel of the configuration; a channel whose pair
    // the reply lacks stays 0.
    const size_t channels = outConfAEEG.channelMap.size();
    ublas_matrix_dc result(size_t(2 * recorded), channels);
    result.clear();
    // With 3 reply rows and first = 1, channel 1 takes its first lower value from data[7] and its
    // upper from data[10]; they go to result rows 0 and 1 of column 1.
    for (size_t k = 0; k < channels && int(2 * k + 1) < columns; ++k)
        for (int r = 0; r < recorded; ++r) {
            result(size_t(2 * r), k) = double(data[size_t(2 * k) * size_t(rows) + size_t(first + r)]);
            result(size_t(2 * r + 1), k) = double(data[size_t(2 * k + 1) * size_t(rows) + size_t(first + r)]);
        }
    record.result = result;
    // A block travels as a map with a single record under key 0; its place in the series is given
    // by timeIdx.
    if (delivery.resultStorageInDB)
        emit sig_sendAEEGMarkerToInsert({{0, record}});
    deliverTimeSeries(QStringLiteral("AEEG-Veltri"), record.timeIdx, result, outConfAEEG.channelMap, delivery.transferAEEG);
}

void VeltriICUCalcCore::heartRateFromReply(const float *data, int rows, int columns)
{
    int first = 0;
    if (!skipRows(hrSkip, first, rows))
        return;
    const int kept = rows - first;
    // Here one result row equals one step, so the index is used directly, without the halving of
    // the aEEG series.
    const int recorded = stepsBeforeRecordedEnd(hrTimeIdx, kept, outConfHR);
    s_heartRateResults record;
    record.timeIdx = hrTimeIdx;
    hrTimeIdx += kept;
    if (recorded == 0)
        return;
    record.heartRateResult = ublas_matrix_dc(size_t(recorded), 1);
    // Only the first reply column is used. A reply without columns still yields one row per step,
    // filled with 0, so the series keeps its length.
    for (int r = 0; r < recorded; ++r)
        record.heartRateResult(size_t(r), 0) = columns > 0 ? double(data[first + r]) : 0.0;
    if (delivery.resultStorageInDB)
        emit sig_sendHRMarkerToInsert({{0, record}});
    // The matrix has one column, so only the first configured label is passed on. Its key must be
    // 0 to find that column; otherwise the attribute text is empty.
    std::map<int, QString> channel0;
    if (!outConfHR.channelMap.empty())
        channel0.insert(*outConfHR.channelMap.begin());
    deliverTimeSeries(QStringLiteral("HeartRate-Veltri"), record.timeIdx, record.heartRateResult, channel0,
                      delivery.transferHeartRate);
}

void VeltriICUCalcCore::seizureICUFromReply(const float *data, int rows, int columns)
{
    int first = 0;
    if (!skipRows(seizureTsSkip, first, rows))
        return;
    const int kept = rows - first;
    const int recorded = stepsBeforeRecordedEnd(seizureTsTimeIdx, kept, outConfSeizuresICU);
    s_SeizureICUResult record;
    record.timeIdx = seizureTsTimeIdx;
    seizureTsTimeIdx += kept;
    if (recorded == 0)
        return;
    // Every reply column is stored, whether or not it has a label; the channel map only selects
    // what deliverTimeSeries() writes.
    record.result = ublas_matrix_dc(size_t(recorded), size_t(columns));
    // With 4 reply rows and first = 1, column 2 starts at data[9].
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < recorded; ++r)
            record.result(size_t(r), size_t(c)) = double(data[size_t(c) * size_t(rows) + size_t(first + r)]);
    if (delivery.resultStorageInDB)
        emit sig_sendCavrelToInsert({{0, record}});
    deliverTimeSeries(QStringLiteral("SeizureICUResults-VeltriICU"), record.timeIdx, record.result,
                      outConfSeizuresICU.channelMap, delivery.transferSeizureICU);
}

// --- the runner's outputs ---------------------------------------------------------------------

int VeltriICUCalcCore::obtainBinary(const char *output,
                                    void (VeltriICUCalcCore::*decode)(int, const char *, const unsigned *))
{
    // A refused reply is not treated as an error: the decoder is not run and the result is 0
    // either way.
    BinaryReply reply;
    if (readBinary(processorHandle, output, reply))
        (this->*decode)(reply.count, reply.packets, reply.sizes);
    return 0;
}

int VeltriICUCalcCore::obtainSeries(const char *output, void (VeltriICUCalcCore::*decode)(const float *, int, int))
{
    // When there is no usable reply, the skip counts and time indices stay as they are, because
    // only the decoders change them.
    SeriesReply reply;
    if (readSeries(processorHandle, output, reply))
        (this->*decode)(reply.data, reply.rows, reply.columns);
    return 0;
}

int VeltriICUCalcCore::obtainACNSResult()
{
    return obtainBinary("Output", &VeltriICUCalcCore::acnsFromPackets);
}

int VeltriICUCalcCore::obtainBGEEGResult()
{
    return obtainBinary("Output2", &VeltriICUCalcCore::bgEEGFromPackets);
}

// "OutputICU" delivers the seizure segments as packets; the series belonging to it comes from
// "OutputICU_TS" through obtainCavrelResult().
int VeltriICUCalcCore::obtainCavrelMarkerResult()
{
    return obtainBinary("OutputICU", &VeltriICUCalcCore::seizureMarkersFromPackets);
}

int VeltriICUCalcCore::obtainAEEGResult()
{
    return obtainSeries("Output3", &VeltriICUCalcCore::aEEGFromReply);
}

int VeltriICUCalcCore::obtainHeartRateResult()
{
    return obtainSeries("Output4", &VeltriICUCalcCore::heartRateFromReply);
}

int VeltriICUCalcCore::obtainCavrelResult()
{
    return obtainSeries("OutputICU_TS", &VeltriICUCalcCore::seizureICUFromReply);
}
