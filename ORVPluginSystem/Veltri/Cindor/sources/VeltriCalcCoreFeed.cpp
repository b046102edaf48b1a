// The calculation core's data path: one EEG block through the processor, the result outputs read
// in their fixed order, progress, and the restart at a new begin time.
#include "VeltriCalcCore.h"

#include "Mavrel.h"

#include <QDebug>
#include <QMutexLocker>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Pairs an output reader with the error text that is reported when it returns non-zero, so the
// loop in slot_sendData handles each output alike.
struct Reader
{
    int (VeltriCalcCore::*read)();
    const char *message;
};

}  // namespace

// Takes one block through a fixed sequence: send it to the processor, read the outputs, count the
// samples, announce progress. The acknowledge goes out only when all of these succeeded; a failed
// step reports its error and returns before it.
void VeltriCalcCore::slot_sendData(int samples, int channels, QByteArray data)
{
    // Checked before the mutex is taken, so a block that arrives during shutdown returns without
    // waiting for the lock.
    if (exitRequested)
        return;
    // Held for the whole block. setStartOffset takes the same mutex, so a restart cannot move the
    // time indices between feeding a block and reading its results.
    QMutexLocker lock(&mutex);
    const auto fail = [&](const QString &error) {
        qCritical().noquote() << error;
        emit sig_SendError(error);
    };
    // Up to the segment delay, progress is announced before the block is fed; past it, the branch
    // at the end announces it after counting. With a delay of 10 s, a processed time of 10 is
    // announced here and 11 there.
    if (!gapFillingMode && maxSegmentDelay >= processedSeconds)
        emit sig_updateActProcEnd(processedUpToRecordedEnd());
    emit sig_statusChange(QStringLiteral("Calculating"));
    if (processorHandle &&
        orvSend(processorHandle, "EEG", samples, channels, reinterpret_cast<const float *>(data.constData()), nullptr, 0) <
            0) {
        fail(QStringLiteral("VeltriCalc::slot_sendData : sending of data to ORVProcessor failed."));
        return;
    }
    // The order of the rows is also the order in which markers are numbered, since the readers
    // draw from the shared markerCounter. Moving a row changes the numbers.
    static const Reader readers[] = {
        {&VeltriCalcCore::obtainACNSResult, "VeltriCalcCore::slot_sendData - obtainACNSResult() returned with error."},
        {&VeltriCalcCore::obtainHeartRateResult,
         "VeltriCalcCore::slot_sendData - obtainHeartRateResult() returned with error."},
        {&VeltriCalcCore::obtainSeizureResult,
         "VeltriCalcCore::slot_sendData - obtainSeizureResult() returned with error."},
        {&VeltriCalcCore::obtainTovraneResult,
         "VeltriCalcCore::slot_sendData - obtainTovraneResult() returned with error."},
        {&VeltriCalcCore::obtainBGEEGResult, "VeltriCalcCore::slot_sendData - obtainBGEEGResult() returned with error."},
        {&VeltriCalcCore::obtainAEEGResult, "VeltriCalcCore::slot_sendData - obtainAEEGResult() returned with error."},
    };
    // A reader that finds no result returns 0, so an output that is still empty does not stop the
    // ones after it.
    for (const Reader &reader : readers)
        if ((this->*reader.read)() != 0) {
            fail(QString::fromLatin1(reader.message));
            return;
        }
    // countFedSamples has already reported its own error when it returns false, so no second one
    // is sent here.
    if (!countFedSamples(samples))
        return;
    // processedSeconds starts at the start offset, so the offset is taken off again to get the
    // time reached in the gap. With an offset of 30 s and 12 s fed, processedSeconds is 42 and the
    // result is gapBegin + 12 s. Both values are cut to whole seconds.
    if (gapFillingMode) {
        const boost::posix_time::ptime now = gapBegin - boost::posix_time::seconds(long(startOffsetSeconds)) +
                                             boost::posix_time::seconds(long(processedSeconds));
        // Set after the outputs were read, so the block that crosses the gap's end is still
        // stored; from the next block on the aEEG and heart rate rows are held back.
        if (!gapEnd.is_special() && !now.is_special() && gapEnd < now)
            gapEndPassed = true;
    } else if (processedSeconds > maxSegmentDelay) {
        emit sig_updateActProcEnd(processedUpToRecordedEnd());
    }
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
    emit sig_statusChange(QStringLiteral("Waiting for data"));
}

int VeltriCalcCore::obtainAEEGResult()
{
    float *data = nullptr;
    float *reliability = nullptr;
    int dim1 = 0;
    int dim2 = 0;
    if (orvGetOutputStream(processorHandle, "Output3", &data, &reliability, &dim1, &dim2) < 0 || !data || dim1 <= 0)
        return 0;
    dorvikAEEGMap map;
    // False while the block's rows fall into the output delay or after the recorded end. The call
    // also advances the skip count and the time index, so it must run exactly once per block.
    if (!aeegRecordOf(data, dim1, dim2, map[0]))
        return 0;
    // The record still has resultID -1 here; buildAEEGPluginMarker numbers it in the map
    // afterwards.
    if (storing() && !gapEndPassed)
        emit sig_sendAEEGMarkerToInsert(map);
    if (transferring(&PluginXMLParserBase::isTransferAEEGResults))
        emit sig_sendMarker(buildAEEGPluginMarker(map));
    return 0;
}

int VeltriCalcCore::obtainHeartRateResult()
{
    float *data = nullptr;
    float *reliability = nullptr;
    int dim1 = 0;
    int dim2 = 0;
    if (orvGetOutputStream(processorHandle, "Output4", &data, &reliability, &dim1, &dim2) < 0 || !data || dim1 <= 0)
        return 0;
    dorvikHRMap map;
    if (!hrRecordOf(data, dim1, dim2, map[0]))
        return 0;
    if (storing() && !gapEndPassed)
        emit sig_sendHRMarkerToInsert(map);
    if (transferring(&PluginXMLParserBase::isTransferHeartRateResults))
        emit sig_sendMarker(buildHRPluginMarker(map));
    return 0;
}

template <typename Segment>
bool VeltriCalcCore::readSegments(const char *output, std::vector<Segment> &segments)
{
    int packetCount = 0;
    char *packets = nullptr;
    unsigned *sizes = nullptr;
    // A packet begins with a 4-byte segment count, as BGFrequency::calculate writes it, so a
    // single packet of 4 bytes carries a count and no segments.
    if (orvGetOutputStreamBF(processorHandle, output, &packetCount, &packets, &sizes) < 0 || packetCount <= 0 ||
        !packets || !sizes || (packetCount == 1 && sizes[0] == 4))
        return false;
    segments = segmentsOfPackets<Segment>(packetCount, packets, sizes);
    return !segments.empty();
}

int VeltriCalcCore::obtainACNSResult()
{
    std::vector<DorvikSeg> segments;
    if (!readSegments("Output", segments))
        return 0;
    // acnsRecords numbers the records, so the stored marker and the transferred one carry the same
    // ID.
    dorvikMarkerMap map = acnsRecords(segments);
    if (map.empty())
        return 0;
    if (storing())
        emit sig_sendACNSMarkerToInsert(map);
    if (transferring(&PluginXMLParserBase::isTransferACNSResults))
        emit sig_sendMarker(buildICUMainTermPluginMarker(map));
    return 0;
}

int VeltriCalcCore::obtainBGEEGResult()
{
    std::vector<SegmentBGV1> segments;
    if (!readSegments("Output2", segments))
        return 0;
    dorvikBGEEGMap map = bgEEGRecords(segments);
    if (map.empty())
        return 0;
    if (storing())
        emit sig_sendBGEEGMarkerToInsert(map);
    if (transferring(&PluginXMLParserBase::isTransferBGFrequencyResults))
        emit sig_sendMarker(buildBGEEGPluginMarker(map));
    return 0;
}

int VeltriCalcCore::obtainSeizureResult()
{
    std::vector<DorvikSeg> segments;
    if (!readSegments("SeizureOutput", segments))
        return 0;
    dorvikSeizureMap map = seizureRecords(segments, false);
    if (map.empty())
        return 0;
    if (storing())
        emit sig_sendSeizureMarkerToInsert(map);
    if (transferring(&PluginXMLParserBase::isTransferSeizureResults))
        emit sig_sendMarker(buildSeizurePluginMarker(map));
    return 0;
}

int VeltriCalcCore::obtainTovraneResult()
{
    std::vector<DorvikSeg> segments;
    if (!readSegments("OutputTovrane", segments))
        return 0;
    // With true, seizureRecords gives each record the high-sensitivity type and does not look at
    // spikeType. No plug-in marker is built from this output.
    dorvikSeizureMap map = seizureRecords(segments, true);
    if (!map.empty())
        emit sig_sendSeizureMarkerToInsert(map);
    return 0;
}

double VeltriCalcCore::processedUpToRecordedEnd() const
{
    // The zeros fed after the recorded end only flush the pipeline: no EEG of that time exists,
    // so the processed end stops at the recorded end however much of the padding came through.
    if (recordedEndSeconds < 0 || processedSeconds <= recordedEndSeconds)
        return processedSeconds;
    return recordedEndSeconds;
}

// Restarts the count at a new begin. The indices are set first, then the reference time, and last
// the recorded end, which is computed from that reference time.
void VeltriCalcCore::setStartOffset(double seconds)
{
    QMutexLocker lock(&mutex);
    setStartIndices(seconds);
    if (!gapFillingMode)
        emit sig_updateActProcEnd(seconds);
    if (initialConfig)
        referenceTime = timeFromConfigText(initialConfig->recordingBeginTime);
    // The time indices count from the processed begin, `seconds` before the new reference time;
    // the recorded end stays where it is.
    if (!recordedEnd.is_special() && !referenceTime.is_special())
        recordedEndSeconds =
            std::max(0.0, double((recordedEnd - referenceTime).total_microseconds()) / 1e6 + seconds);
    // Filling a gap keeps the existing results and remembers the offset for the gap time in
    // slot_sendData; an ordinary restart has the old results deleted.
    if (gapFillingMode)
        startOffsetSeconds = seconds;
    else
        emit sig_deleteResults();
}
