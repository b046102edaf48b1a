#include "KalvoCalcCore.h"

#include "KalvoCommon.h"
#include "Mavrel.h"
#include "ParamBlock.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using boost::posix_time::ptime;

namespace {

QString runnerText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Inside a catch block: the text that reports the exception that ended the work of `slot`.
QString caughtText(const char *slot)
{
    const QString where = QLatin1String(slot);
    try {
        throw;
    } catch (const std::bad_alloc &e) {
        return where + QStringLiteral(": bad_alloc caught: ") + QString::fromLatin1(e.what());
    } catch (const std::exception &e) {
        return where + QStringLiteral(": exception caught: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return where + QStringLiteral(": unknown exception caught.");
    }
}

const QString kConfigure = QStringLiteral("KalvoCalcCore::slot_configureProcessor : ");
const QString kSendFailed = QStringLiteral("KalvoCalcCore::slot_sendData : sending of data to ORVProcessor failed.");

}  // namespace

KalvoCalcCore::Configuration::Configuration(const PluginXMLParserBase &parsed)
    : samplesPerSecond(parsed.samplesPerSecond),
      channelList(parsed.channelList),
      isDatabaseStorageEnabled(parsed.isDatabaseStorageEnabled),
      isTransferMarkerEnabled(parsed.isTransferMarkerEnabled)
{
    takeTimes(parsed);
}

void KalvoCalcCore::Configuration::takeTimes(const PluginXMLParserBase &parsed)
{
    recordingBeginTime = parsed.recordingBeginTime;
    analysisBeginTime = parsed.analysisBeginTime;
    analysisEndTime = parsed.analysisEndTime;
}

KalvoCalcCore::KalvoCalcCore(QString setupXml, const PluginXMLParserBase *configuration)
    : m_setupXml(std::move(setupXml)), m_source(configuration)
{
    registerKalvoResultMetaTypes();
    if (configuration)
        m_configuration.emplace(*configuration);
    m_converter.startTime = KalvoResultConverter::timeFromText(analysisBeginText());
    if (m_configuration)
        m_converter.beginTimeText = m_configuration->recordingBeginTime;
}

KalvoCalcCore::~KalvoCalcCore()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_configuration.reset();
    destroyRunner();
}

void KalvoCalcCore::setSecondsPerCycle(qint32 numerator, qint32 denominator)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_converter.secondsPerCycleNum = numerator;
    m_converter.secondsPerCycleDen = denominator;
}

void *KalvoCalcCore::processorHandle() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_handle;
}

QString KalvoCalcCore::analysisBeginText() const
{
    if (!m_configuration)
        return QString();
    return m_configuration->analysisBeginTime.isEmpty() ? m_configuration->recordingBeginTime
                                                        : m_configuration->analysisBeginTime;
}

void KalvoCalcCore::resetTimes(double processedSeconds, const ptime &timeBase, bool samplesContinue)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_source && m_configuration)
        m_configuration->takeTimes(*m_source);
    m_converter.timeBase = timeBase;
    m_reportedFloor = processedSeconds;
    if (samplesContinue && m_handle && !m_converter.startTime.is_special()) {
        // What the module still holds of the blocks before counts on top of the new value.
        m_processedSeconds = processedSeconds + heldBackSeconds();
        return;
    }
    m_processedSeconds = processedSeconds;
    const double perCycle = secondsPerCycle();
    const ptime start = KalvoResultConverter::timeFromText(analysisBeginText());
    const ptime end = m_configuration && !m_configuration->analysisEndTime.isEmpty()
                          ? KalvoResultConverter::timeFromText(m_configuration->analysisEndTime)
                          : ptime();
    // Blocks that do not go on where those sent end start afresh (the next block makes the
    // runner), and so do those after a range's end whose padding the runner holds in its filters
    // and batches; the same runner stays for blocks that go on, and for a runner not yet fed.
    const Rational::Rational<int> rate = m_configuration ? m_configuration->samplesPerSecond : Rational::Rational<int>();
    const ptime sent = sentEnd();
    const bool continues = !sent.is_special() && !start.is_special() && rate.numerator() > 0 &&
                           std::fabs(double((start - sent).total_microseconds())) <=
                               0.5e6 * double(rate.denominator()) / double(rate.numerator());
    // A runner that could not be made afresh is tried again by the next block.
    const bool failedBefore = m_freshRunnerPending && !m_handle;
    m_freshRunnerPending =
        failedBefore || (m_handle && perCycle > 0.0 && m_runnerSeconds > 0.0 && (!continues || m_paddedAtRangeEnd));
    if (m_freshRunnerPending) {
        m_freshStart = start;
        m_freshEnd = end;
        return;
    }
    // The runner keeps counting its cycles: the blocks from here on stand for the recording from
    // the new begin, what it reports of the blocks before keeps their times.
    if (m_handle && perCycle > 0.0)
        m_converter.restartAt(m_runnerSeconds / perCycle, start, end);
    else
        m_converter.startRunner(start);
}

void KalvoCalcCore::setRangeEnd(const ptime &end)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_rangeEnd = end;
}

ptime KalvoCalcCore::sentEnd() const
{
    const double perCycle = secondsPerCycle();
    const double sent = m_runnerSeconds - m_converter.startCycle * perCycle;
    if (m_converter.startTime.is_special() || perCycle <= 0.0 || !std::isfinite(sent) || sent < 0.0 || sent >= 1e9)
        return ptime();
    return m_converter.startTime + boost::posix_time::microseconds(qint64(std::llround(sent * 1e6)));
}

double KalvoCalcCore::secondsPerCycle() const
{
    return m_converter.secondsPerCycleDen != 0 && m_converter.secondsPerCycleNum > 0
               ? double(m_converter.secondsPerCycleNum) / double(m_converter.secondsPerCycleDen)
               : 0.0;
}

void KalvoCalcCore::fail(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_SendError(text);
}

void KalvoCalcCore::failOnException(const char *slot)
{
    // Short of memory even the report may fail; then the log line of the application's
    // notify is all that is left.
    try {
        fail(caughtText(slot));
    } catch (...) {
    }
}

void KalvoCalcCore::destroyRunner()
{
    if (m_handle)
        orvDestroyOrvProcessor(m_handle);
    m_handle = nullptr;
}

int KalvoCalcCore::parseOutputConfigFilter(const QString &text, int &count)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Channel"))
            ++count;
    }
    if (reader.hasError()) {
        qCritical().noquote() << QStringLiteral("PluginXMLParser::parseOutputConfigFilter : error while parsing "
                                                "'parseOutputConfigFilter' XML. Error string: ") +
                                     reader.errorString();
        return -1;
    }
    return 0;
}

void KalvoCalcCore::slot_createProcessor()
{
    if (m_destroyed)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_handle = orvCreateOrvProcessor(m_setupXml.toUtf8().constData(), 0);
    m_runnerSeconds = 0.0;
    m_blocksRunnerSeconds = 0.0;
    m_analysedRunnerSeconds = 0.0;
    m_paddedAtRangeEnd = false;
    m_lastFrame.clear();
    // A new begin set while the runner before was still there starts this one.
    m_converter.startRunner(m_freshRunnerPending ? m_freshStart : m_converter.startTime);
    m_freshRunnerPending = false;
    if (m_handle) {
        emit sig_processorStarted(true);
        return;
    }
    qCritical().noquote() << QStringLiteral("KalvoCalcCore::createORVProcessor : creation of ORVProcessor failed.");
    const QString text = QStringLiteral("KalvoCalcCore::slot_createProcessor : creation of Mavrel failed.");
    qCritical().noquote() << text;
    emit sig_processorStarted(false);
    emit sig_SendError(text);
}

int KalvoCalcCore::initialiseRunner(QString &failure)
{
    const RunnerChannelLabels labels(m_configuration->channelList);
    const Rational::Rational<int> rate = m_configuration->samplesPerSecond;
    const int ratio[2] = {rate.numerator(), rate.denominator()};
    if (orvConfigureInput(m_handle, "EEG", ratio, labels.count(), labels.positive.data(), labels.negative.data(),
                          labels.types.data(), 0) < 0) {
        failure = QStringLiteral("configuring of Mavrel failed.");
        return -1;
    }
    // The runner reads the begin with "T" between date and time; the client may write a blank.
    QString start = analysisBeginText();
    if (start.size() > 10)
        start[10] = QLatin1Char('T');
    if (orvSetStartTime(m_handle, start.toUtf8().constData()) < 0) {
        failure = QStringLiteral("unable to set reference time for Mavrel.");
        return -1;
    }
    return orvInit(m_handle);
}

void KalvoCalcCore::slot_configureProcessor()
{
    if (m_destroyed)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    try {
        if (!m_handle || !m_configuration) {
            fail(kConfigure + QStringLiteral("initializing of Mavrel failed."));
            return;
        }
        QString failure;
        const int initResult = initialiseRunner(failure);
        if (!failure.isEmpty()) {
            fail(kConfigure + failure);
            return;
        }
        // The sent text stays the fixed one that clients know; the runner's reason (which module
        // refused and why, a rate the pipeline's band cannot be served at for one) goes to the log.
        const auto initFailure = [this]() {
            const QString reason = runnerText(orvGetErrorText(m_handle));
            if (!reason.isEmpty())
                qWarning().noquote() << QStringLiteral("Mavrel initialisation: ") + reason;
            return kConfigure + QStringLiteral("initializing of Mavrel failed.");
        };
        // Without the filter's output the pipeline stopped before the derivations were counted:
        // the electrodes were never judged, so the failure is the initialisation's.
        const char *filterConfig = orvGetOutputConfig(m_handle, "OutputFilter");
        if (initResult < 0 && !filterConfig) {
            fail(initFailure());
            return;
        }
        int bipolar = 0;
        if (parseOutputConfigFilter(runnerText(filterConfig), bipolar) != 0) {
            fail(kConfigure + QStringLiteral("parseOutputConfigFilter() failed."));
            return;
        }
        if (bipolar == 0) {
            fail(QStringLiteral("Input electrode configuration invalid for longitudial or transverse montages. No "
                                "bipolar channel could be built by Kalvo."));
            return;
        }
        if (initResult < 0) {
            fail(initFailure());
            return;
        }
        qWarning().noquote() << QStringLiteral("Used input config of plugin: ") +
                                    runnerText(orvGetOutputConfig(m_handle, "EEG"));
        int subtypeLength = 0;
        char *subtype = nullptr;
        unsigned blockLength = 0;
        char *block = nullptr;
        if (orvGetOutputConfigBF(m_handle, "Output", &subtypeLength, &subtype, &blockLength, &block) < 0) {
            fail(kConfigure + QStringLiteral("initializing of Mavrel failed - orvGetOutputConfigBF() returned with error."));
            return;
        }
        const QString parameterBlock = block ? QString::fromUtf8(block, int(qstrnlen(block, blockLength))) : QString();
        if (m_converter.readParameterBlock(parameterBlock) != 0) {
            fail(kConfigure + QStringLiteral("initializing of Mavrel failed - parseParamBlock() returned with error."));
            return;
        }
        // One batch of the module and the delay of a segment after its samples: whatever a
        // range's end falls on, that much EEG after it completes the batch that holds it.
        s_ParamBlockType1 stream;
        const bool known = xml2param(parameterBlock, stream) == 0 && stream.samplesPerSecond > 0.0 &&
                           stream.samplesPerCycle > 0 && kSpikeBatchSamples % stream.samplesPerCycle == 0;
        m_flushSeconds =
            known ? double(kSpikeBatchSamples) / stream.samplesPerSecond + std::max(0.0, stream.maxSegmentDelay) : 0.0;
        // A batch is complete in every cycle that brings its last window. The module places its
        // samples by its own cycle count, which stands at the runner's cycle number k in cycle k:
        // the oldest row of that cycle's window lies a segment's delay before the start of cycle
        // k, the batch's newest sample a window less one sample after it. A spike of the next
        // batch can begin up to its search reach (and a sample) before that.
        m_batchCycles = known ? kSpikeBatchSamples / stream.samplesPerCycle : 0;
        m_batchLag = known ? std::max(0.0, stream.maxSegmentDelay - double(kSpikeWindowSamples - 1) / stream.samplesPerSecond) +
                                 (std::ceil(kSpikeSearchSeconds * stream.samplesPerSecond) + 1.0) / stream.samplesPerSecond
                           : 0.0;
        if (m_configuration->isDatabaseStorageEnabled)
            emit sig_storeParameterBlock(parameterBlock);
    } catch (...) {
        // A configuration cut short is no configuration: reported, never acknowledged.
        failOnException("KalvoCalcCore::slot_configureProcessor");
        return;
    }
    emit sig_processorConfigured();
    emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

void KalvoCalcCore::slot_sendData(int samples, int channels, QByteArray data)
{
    if (m_destroyed)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    try {
        sendBlock(samples, channels, data);
    } catch (...) {
        // A block whose work throws fails as one the runner refused: reported, not acknowledged
        // and not counted as processed; the blocks after it are calculated as usual.
        failOnException("KalvoCalcCore::slot_sendData");
        try {
            emit sig_blockRefused();
        } catch (...) {
        }
    }
}

void KalvoCalcCore::sendBlock(int samples, int channels, const QByteArray &data)
{
    emit sig_statusChange(QStringLiteral("Calculating"));
    std::vector<s_KalvoResultMarker> records;
    bool flushed = true;
    const Rational::Rational<int> rate = m_configuration ? m_configuration->samplesPerSecond : Rational::Rational<int>();
    const double seconds =
        rate.numerator() > 0 ? double(samples) * double(rate.denominator()) / double(rate.numerator()) : 0.0;
    if (m_freshRunnerPending)
        flushed = startFreshRunner(records);
    const size_t held = records.size();
    if (m_handle && flushed) {
        const float *values = reinterpret_cast<const float *>(data.constData());
        if (samples < 0 || channels < 0 || qint64(samples) * channels * 4 != data.size() ||
            orvSend(m_handle, "EEG", samples, channels, values, nullptr, 0) < 0) {
            fail(kSendFailed);
            emit sig_blockRefused();
            return;
        }
        // The runner has taken the block: its seconds count for the runner before anything that
        // may fail, so that the times of what it reports later stay right.
        m_runnerSeconds += seconds;
        m_blocksRunnerSeconds = m_runnerSeconds;
        noteAnalysed();
        if (samples > 0) {
            m_lastFrame.resize(size_t(channels));
            for (int c = 0; c < channels; ++c)
                m_lastFrame[size_t(c)] = values[qint64(samples) * c + samples - 1];
        }
        readSpikes(records);
        flushed = flushAtRangeEnd(records);
        // A block running on past the range's end: its spikes from there on are no part of it.
        m_sentRangeEnd = m_rangeEnd;
        dropFromEnd(records, held, m_rangeEnd);
    }
    const bool storeInDB = m_configuration && m_configuration->isDatabaseStorageEnabled;
    const bool transfer = m_configuration && m_configuration->isTransferMarkerEnabled;
    if (!records.empty()) {
        QString xml;
        if (transfer)
            xml = KalvoResultConverter::getResultXml(records);
        if (storeInDB)
            emit sig_storeMarkerInDatabase(records);
        if (transfer && xml.contains(QLatin1String("Marker Id")))
            emit sig_sendMarker(xml);
    }
    // The block's own spikes went out; a runner that refused the padding, or could not be made
    // afresh, fails the block.
    if (!flushed) {
        emit sig_blockRefused();
        return;
    }
    if (rate.numerator() > 0)
        m_processedSeconds += seconds;
    emit sig_updateActProcEnd(reportedSeconds());
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
    emit sig_statusChange(QStringLiteral("Waiting for data"));
}

void KalvoCalcCore::noteAnalysed()
{
    const double perCycle = secondsPerCycle();
    if (m_batchCycles <= 0 || perCycle <= 0.0) {
        m_analysedRunnerSeconds = m_runnerSeconds;
        return;
    }
    // The runner has run the cycles 0 .. cycles - 1; a batch completes in cycle k x m_batchCycles,
    // whose start the lag is counted from.
    const double cycles = std::floor(m_runnerSeconds / perCycle + 1e-9);
    const double batches = cycles >= 1.0 ? std::floor((cycles - 1.0) / double(m_batchCycles)) : 0.0;
    if (batches < 1.0)
        return;
    const double through = batches * double(m_batchCycles) * perCycle - m_batchLag;
    m_analysedRunnerSeconds = std::max(m_analysedRunnerSeconds, through);
}

double KalvoCalcCore::heldBackSeconds() const
{
    // The blocks of a runner about to be replaced are analysed before the next block.
    return m_handle && !m_freshRunnerPending ? std::max(0.0, m_blocksRunnerSeconds - m_analysedRunnerSeconds) : 0.0;
}

double KalvoCalcCore::reportedSeconds() const
{
    return std::max(m_reportedFloor, m_processedSeconds - heldBackSeconds());
}

void KalvoCalcCore::readSpikes(std::vector<s_KalvoResultMarker> &records)
{
    int packetCount = 0;
    char *packets = nullptr;
    unsigned *sizes = nullptr;
    if (orvGetOutputStreamBF(m_handle, "Output", &packetCount, &packets, &sizes) >= 0 && packetCount > 0 &&
        !(packetCount == 1 && sizes && sizes[0] == 4)) {
        std::vector<s_KalvoResultMarker> found = m_converter.convert(packetCount, packets, sizes);
        records.insert(records.end(), found.begin(), found.end());
    }
}

void KalvoCalcCore::dropFromEnd(std::vector<s_KalvoResultMarker> &records, size_t from, const ptime &end)
{
    if (end.is_special() || from >= records.size())
        return;
    const auto after = std::remove_if(records.begin() + qint64(from), records.end(), [&end](const s_KalvoResultMarker &r) {
        const ptime begin = KalvoResultConverter::timeFromText(r.beginTimeText);
        if (begin.is_special() || begin < end)
            return false;
        qInfo().noquote() << QStringLiteral("KalvoCalcCore::slot_sendData - spike at %1 left out: it begins after the "
                                            "end of the analysis range")
                                 .arg(r.beginTimeText);
        return true;
    });
    records.erase(after, records.end());
}

bool KalvoCalcCore::flushAtRangeEnd(std::vector<s_KalvoResultMarker> &records)
{
    const double perCycle = secondsPerCycle();
    if (m_flushSeconds <= 0.0 || m_lastFrame.empty() || !m_configuration || m_converter.startTime.is_special() ||
        perCycle <= 0.0)
        return true;
    const ptime end = KalvoResultConverter::timeFromText(m_configuration->analysisEndTime);
    const Rational::Rational<int> rate = m_configuration->samplesPerSecond;
    if (end.is_special() || rate.numerator() <= 0 || rate.denominator() <= 0)
        return true;
    const double inputRate = double(rate.numerator()) / double(rate.denominator());
    // Where the newest block ends on the recording; half a sample short of the end still is it.
    const ptime dataEnd = sentEnd();
    if (dataEnd.is_special() ||
        dataEnd + boost::posix_time::microseconds(qint64(std::llround(0.5e6 / inputRate))) < end)
        return true;

    std::vector<s_KalvoResultMarker> found;
    m_paddedAtRangeEnd = true;
    if (!padBatch(found))
        return false;
    for (const s_KalvoResultMarker &r : found)
        if (KalvoResultConverter::timeFromText(r.beginTimeText) < dataEnd)
            records.push_back(r);
    // Blocks after the end stand for the recording from there on; what the module still reports
    // of the padding lies after the end and is left out as seconds analysed again.
    m_converter.restartAt(m_runnerSeconds / perCycle, dataEnd);
    return true;
}

bool KalvoCalcCore::padBatch(std::vector<s_KalvoResultMarker> &found)
{
    const Rational::Rational<int> rate = m_configuration->samplesPerSecond;
    const double inputRate = double(rate.numerator()) / double(rate.denominator());
    const int channels = int(m_lastFrame.size());
    std::vector<float> held(m_lastFrame);
    for (float &v : held)
        if (!std::isfinite(v))
            v = 0.0f;
    const qint64 total = qint64(std::ceil(m_flushSeconds * inputRate));
    const qint64 chunk = std::max<qint64>(1, qint64(std::ceil(inputRate)));
    std::vector<float> block;
    for (qint64 done = 0; done < total; done += chunk) {
        const int n = int(std::min(chunk, total - done));
        block.resize(size_t(n) * size_t(channels));
        for (int c = 0; c < channels; ++c)
            std::fill_n(block.begin() + qint64(n) * c, n, held[size_t(c)]);
        if (orvSend(m_handle, "EEG", n, channels, block.data(), nullptr, 0) < 0) {
            fail(kSendFailed);
            return false;
        }
        m_runnerSeconds += double(n) * double(rate.denominator()) / double(rate.numerator());
        readSpikes(found);
    }
    m_analysedRunnerSeconds = std::max(m_analysedRunnerSeconds, m_blocksRunnerSeconds);
    return true;
}

bool KalvoCalcCore::startFreshRunner(std::vector<s_KalvoResultMarker> &records)
{
    // The module's unfinished batch of the blocks sent is analysed as at a range's end. Of its
    // spikes, those in the padding go, and so do those beginning in the new range's seconds (as
    // the range's deletion takes them: from its begin on and before its end, however far they
    // run past it): its own blocks find them again. Those after the end of the blocks' own range
    // go as well.
    const Rational::Rational<int> rate = m_configuration ? m_configuration->samplesPerSecond : Rational::Rational<int>();
    const ptime dataEnd = sentEnd();
    const size_t first = records.size();
    bool padded = true;
    if (m_handle && m_flushSeconds > 0.0 && !m_lastFrame.empty() && !dataEnd.is_special() && rate.numerator() > 0 &&
        rate.denominator() > 0 && m_analysedRunnerSeconds < m_blocksRunnerSeconds) {
        std::vector<s_KalvoResultMarker> found;
        padded = padBatch(found);
        const ptime to = !m_freshEnd.is_special() && m_freshEnd > m_freshStart ? m_freshEnd : ptime();
        for (const s_KalvoResultMarker &r : found) {
            const ptime begin = KalvoResultConverter::timeFromText(r.beginTimeText);
            const bool again = begin >= m_freshStart && (to.is_special() || begin < to);
            if (begin < dataEnd && !again)
                records.push_back(r);
        }
        dropFromEnd(records, first, m_sentRangeEnd);
    }
    destroyRunner();
    m_runnerSeconds = 0.0;
    m_blocksRunnerSeconds = 0.0;
    m_analysedRunnerSeconds = 0.0;
    m_paddedAtRangeEnd = false;
    m_lastFrame.clear();
    m_converter.startRunner(m_freshStart);
    m_handle = m_configuration ? orvCreateOrvProcessor(m_setupXml.toUtf8().constData(), 0) : nullptr;
    QString failure;
    if (!m_handle)
        failure = QStringLiteral("creation of Mavrel failed.");
    else if (initialiseRunner(failure) < 0 && failure.isEmpty())
        failure = QStringLiteral("initializing of Mavrel failed.");
    // A runner that refused the padding refuses every later call: it is replaced all the same.
    if (failure.isEmpty()) {
        m_freshRunnerPending = false;
        return padded;
    }
    destroyRunner();
    fail(QStringLiteral("KalvoCalcCore::slot_sendData : the runner for the new begin could not be made: ") + failure);
    return false;
}

void KalvoCalcCore::slot_cleanCalcCore()
{
    if (m_destroyed)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        destroyRunner();
    }
    emit sig_cleanedCalcCore();
}

void KalvoCalcCore::slot_destroyProcessor()
{
    m_destroyed = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_configuration.reset();
        m_source = nullptr;
        destroyRunner();
    }
    emit sig_processorDestroyed();
}
