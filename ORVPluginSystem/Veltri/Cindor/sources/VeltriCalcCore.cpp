// The calculation core's processor: creation, configuration, reset and exit.
#include "VeltriCalcCore.h"

#include "Mavrel.h"
#include "OutputConfigParser.h"

#include <QDebug>
#include <QMutexLocker>
#include <QStringList>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>
#include <new>

namespace {

// The processor's output names, shared with the processor-setup XML.
const char *const kOutputFilter = "OutputFilter";
const char *const kOutputACNS = "Output";
const char *const kOutputBG = "Output2";
const char *const kOutputAEEG = "Output3";
const char *const kOutputHR = "Output4";

// A null answer from the runner becomes an empty string, so the parsers and the isEmpty() test
// need no null check.
QString configText(void *processor, const char *output)
{
    const char *text = orvGetOutputConfig(processor, output);
    return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

VeltriCalcCore::VeltriCalcCore(QString setupXml, const PluginXMLParserBase *initialConfig)
    : setupXml(std::move(setupXml))
    , initialConfig(initialConfig)
{
    if (initialConfig) {
        referenceTime = timeFromConfigText(initialConfig->recordingBeginTime);
        eegSamplesPerSecond = initialConfig->samplesPerSecond;
        const boost::posix_time::ptime end = timeFromConfigText(initialConfig->recordingEndTime);
        // An end that is missing, unreadable or not after the begin is ignored: recordedEnd stays
        // not-a-date and recordedEndSeconds stays -1, which means no cut-off. A begin of 10:00:00
        // and an end of 10:01:30.5 give 90500000 microseconds, so 90.5 seconds.
        if (!referenceTime.is_special() && !end.is_special() && end > referenceTime) {
            recordedEnd = end;
            recordedEndSeconds = double((end - referenceTime).total_microseconds()) / 1e6;
        }
    }
}

// After slot_exit() the handle is null and nothing is left to destroy. No lock is taken here, so
// no slot may still be running.
VeltriCalcCore::~VeltriCalcCore()
{
    if (processorHandle)
        orvDestroyOrvProcessor(processorHandle);
    processorHandle = nullptr;
}

boost::posix_time::ptime VeltriCalcCore::timeFromConfigText(const QString &text)
{
    // Ten characters are a date alone, as in 2020-03-01, with no separator at index 10 to replace;
    // such a text counts as unreadable.
    if (text.size() <= 10)
        return boost::posix_time::ptime();
    QString spaced = text;
    spaced[10] = QLatin1Char(' ');
    // Boost expects a blank between date and time and throws on text it cannot parse. The catch
    // turns that into not-a-date-time, which callers detect with is_special().
    try {
        return boost::posix_time::time_from_string(spaced.toStdString());
    } catch (const std::exception &) {
        return boost::posix_time::ptime();
    }
}

// Waits while a slot holds the mutex. The handle is valid only until the next reset destroys the
// processor, so it must not be kept beyond that.
void *VeltriCalcCore::currentProcessor()
{
    QMutexLocker lock(&mutex);
    return processorHandle;
}

// Has to be set before slot_configureProcessor(), which counts the delays of the aEEG and
// heart-rate outputs in these cycles.
void VeltriCalcCore::setSecondsPerCycle(const Rational::Rational<int> &cycle)
{
    QMutexLocker lock(&mutex);
    secondsPerCycle = cycle;
}

// The fields change together under one lock, so a block being processed sees either the old gap or
// the new one, not a mix of both.
void VeltriCalcCore::setGapFilling(const boost::posix_time::ptime &begin, const boost::posix_time::ptime &end)
{
    QMutexLocker lock(&mutex);
    gapFillingMode = true;
    gapBegin = begin;
    gapEnd = end;
    // A new gap is filled from its begin: the end that an earlier gap's data passed does not
    // hold back this gap's aEEG and heart rate.
    gapEndPassed = false;
}

bool VeltriCalcCore::storing() const
{
    return initialConfig && initialConfig->isDatabaseStorageEnabled;
}

// The argument selects the flag of one result kind. It counts only while marker transfer as a
// whole is enabled, and without a configuration the answer is false.
bool VeltriCalcCore::transferring(bool PluginXMLParserBase::*kind) const
{
    return initialConfig && initialConfig->isTransferMarkerEnabled && initialConfig->*kind;
}

// The signals are emitted with the mutex held, and QMutex is not recursive by default. A receiver
// that calls currentProcessor() must therefore be reached by a queued connection; a direct one
// would deadlock.
void VeltriCalcCore::slot_createProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&mutex);
    processorHandle = orvCreateOrvProcessor(setupXml.toUtf8().constData(), 0);
    if (processorHandle) {
        emit sig_processorStarted(true);
        return;
    }
    qCritical().noquote() << QStringLiteral("VeltriCalcCore::createORVProcessor : creation of ORVProcessor failed.");
    emit sig_processorStarted(false);
    const QString error = QStringLiteral("VeltriCalcCore::slot_createProcessor : creation of Mavrel failed.");
    qCritical().noquote() << error;
    emit sig_SendError(error);
}

// Passes the result through unchanged, so that a stage can be run, reported and tested in a single
// condition.
bool VeltriCalcCore::configureStep(bool ok, const QString &error)
{
    if (!ok) {
        qCritical().noquote() << error;
        emit sig_SendError(error);
    }
    return ok;
}

// Collects values in document order. Labels are appended, so electrodes Fp1 and C3 turn an empty
// text into "Fp1,C3,". A delay or length that the XML does not name keeps the caller's value, so
// callers must initialise both.
int VeltriCalcCore::parseParamBlock(const QString &xml, double &maxDelay, double &maxLength, QString &labels, QString &)
{
    QXmlStreamReader reader(xml.toUtf8());
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("maxSegmentDelay") && a.hasAttribute(QLatin1String("Value")))
            maxDelay = a.value(QLatin1String("Value")).toDouble();
        else if (reader.name() == QLatin1String("maxSegmentLength") && a.hasAttribute(QLatin1String("Value")))
            maxLength = a.value(QLatin1String("Value")).toDouble();
        else if (reader.name() == QLatin1String("Electrode") && a.hasAttribute(QLatin1String("Label")))
            labels += a.value(QLatin1String("Label")).toString() + QLatin1Char(',');
    }
    // An empty document also ends in a reader error, so a missing block fails here. Whatever was
    // read before the error stays in the output arguments.
    if (reader.hasError()) {
        const QString error = QStringLiteral("VeltriCalcCore::parseParamBlock => error parsing ParamBlock.");
        qCritical().noquote() << error;
        emit sig_SendError(error);
        return -1;
    }
    return 0;
}

bool VeltriCalcCore::readParameterBlock(const char *output, double &maxDelay, QString &labels)
{
    int subtypeLength = 0;
    char *subtype = nullptr;
    unsigned blockLength = 0;
    char *block = nullptr;
    if (!configureStep(orvGetOutputConfigBF(processorHandle, output, &subtypeLength, &subtype, &blockLength, &block) == 0,
                       QStringLiteral("VeltriCalcCore::slot_configureProcessor - orvGetOutputConfigBF() returned with "
                                      "error.")))
        return false;
    // The block's bytes up to the first NUL.
    const QByteArray bytes = block ? QByteArray(block, int(qstrnlen(block, blockLength))) : QByteArray();
    // parseParamBlock() appends, so without this the labels of a previously read output would
    // remain in front of the new ones.
    labels.clear();
    double maxLength = 0;
    QString unused;
    return configureStep(parseParamBlock(QString::fromLatin1(bytes), maxDelay, maxLength, labels, unused) == 0,
                         QStringLiteral("VeltriCalcCore::slot_configureProcessor : parseParamBlock() failed."));
}

// Runs the stages in order and returns at the first one that fails. The processor must exist
// already. The configured flag is set and the acknowledgement sent only after the last stage;
// signals emitted before that, such as the heart-rate configuration, do not mean that the whole
// configuration succeeded.
void VeltriCalcCore::slot_configureProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&mutex);
    try {
        const std::vector<s_pluginChannel> noChannels;
        const std::vector<s_pluginChannel> &channels = initialConfig ? initialConfig->channelList : noChannels;
        const RunnerChannelLabels labels(channels);
        const Rational::Rational<int> rate = initialConfig ? initialConfig->samplesPerSecond : Rational::Rational<int>();
        // The rate is passed as numerator and denominator, so 1000/3 samples per second arrives
        // exactly as {1000, 3}.
        const int rateParts[2] = {rate.numerator(), rate.denominator()};
        if (!configureStep(orvConfigureInput(processorHandle, "EEG", rateParts, labels.count(), labels.positive.data(),
                                             labels.negative.data(), labels.types.data(), 0) >= 0,
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : configuring of ORVProcessor "
                                          "(orvConfigureInput) failed.")))
            return;
        // The initial configuration writes a blank between date and time; the runner's modules
        // read the ISO form with its "T".
        QString startTime = initialConfig ? initialConfig->recordingBeginTime : QString();
        if (startTime.size() > 10 && startTime.at(10) == QLatin1Char(' '))
            startTime[10] = QLatin1Char('T');
        const QByteArray begin = startTime.toUtf8();
        if (!configureStep(orvSetStartTime(processorHandle, begin.constData()) >= 0,
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : unable to set reference time for "
                                          "Mavrel.")))
            return;
        // The result is not judged at once. Electrodes that allow no bipolar channel are checked
        // first, so that the user gets that specific message instead of the general initialisation
        // error.
        const int initResult = orvInit(processorHandle);
        // The sent text stays the fixed one; the runner's reason (the module that refused and why)
        // goes to the log.
        const auto initialised = [&]() {
            if (initResult < 0) {
                const char *reason = orvGetErrorText(processorHandle);
                if (reason && *reason)
                    qWarning().noquote() << QStringLiteral("Mavrel initialisation: ") + QString::fromUtf8(reason);
            }
            return configureStep(initResult >= 0,
                                 QStringLiteral("VeltriCalcCore::slot_configureProcessor : initializing of Mavrel "
                                                "failed."));
        };
        // Without the filter's output the initialisation stopped before the derivations were built
        // (a rate its band cannot be served at): the electrodes were never judged.
        if (initResult < 0 && !orvGetOutputConfig(processorHandle, kOutputFilter)) {
            initialised();
            return;
        }
        int bipolarChannels = 0;
        // The order of the three conditions decides which error is sent: each runs only when the
        // one before it passed, and initialised() comes last.
        if (!configureStep(OutputConfigParser::parseOutputConfigFilter(configText(processorHandle, kOutputFilter),
                                                                       bipolarChannels) == 0,
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : parseOutputConfigFilter() failed.")) ||
            !configureStep(bipolarChannels != 0,
                           QStringLiteral("Input electrode configuration invalid for longitudial or transverse montages. "
                                          "No bipolar channel could be built by Veltri.")) ||
            !initialised())
            return;

        double bgDelay = 0;
        // Both calls write electrodeLabels, and each clears it first. The ACNS output must be read
        // second so that its labels are the ones kept; the background delay is read but not used
        // further.
        if (!readParameterBlock(kOutputBG, bgDelay, electrodeLabels))
            return;
        double acnsDelay = 0;
        if (!readParameterBlock(kOutputACNS, acnsDelay, electrodeLabels))
            return;
        maxSegmentDelay = acnsDelay;

        const QString hrText = configText(processorHandle, kOutputHR);
        // Two values per second applies if the parser leaves the rate untouched.
        Rational::Rational<int> hrRate(2, 1);
        Rational::Rational<int> hrDelay;
        if (!configureStep(OutputConfigParser::parseOutputConfigECG(hrText, hrRate, hrDelay) == 0,
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : parseOutputConfigECG() failed.")))
            return;
        hrOutputConfig.samplesPerSecond = hrRate;
        hrOutputConfig.effectiveDelay = hrDelay;
        hrOutputConfig.channelMap.emplace(
            0, hrText.contains(QLatin1String("_NODATA_")) ? QStringLiteral("_NODATA_BPM") : QStringLiteral("BPM"));
        // Sets how many leading heart-rate rows are skipped. A delay of 7 samples at 2 per second
        // with cycles of 1 second is 3.5 rows, truncated to 3.
        if (!configureStep(delayCount(hrOutputConfig, secondsPerCycle, hrSkipRows),
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : the heart-rate output's delay "
                                          "cannot be counted in cycles (a rate of 0).")))
            return;
        emit sig_transmitHRConfig(hrOutputConfig);

        qWarning().noquote() << QStringLiteral("Used input config of plugin: ") + configText(processorHandle, "EEG");

        // One text carries both configurations for storage: the aEEG part, then the separator and
        // the heart-rate part when there is one. It is handed to storage before the aEEG part is
        // parsed.
        QString block = configText(processorHandle, kOutputAEEG);
        if (!hrText.isEmpty())
            block += QStringLiteral("\n__SEP__") + hrText;
        if (storing())
            emit sig_storeParameterBlock(block);
        // Part 0 is the aEEG configuration again. Keeping empty parts guarantees that part 0
        // exists even when the whole text is empty.
        if (!configureStep(OutputConfigParser::parseOutputConfigAEEG(
                               block.split(QStringLiteral("__SEP__"), Qt::KeepEmptyParts).at(0), aeegOutputConfig) == 0,
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : parseOutputConfigAEEG() failed.")))
            return;
        if (!configureStep(delayCount(aeegOutputConfig, secondsPerCycle, aeegSkipRows),
                           QStringLiteral("VeltriCalcCore::slot_configureProcessor : the aEEG output's delay cannot be "
                                          "counted in cycles (a rate of 0).")))
            return;
        emit sig_transmitAEEGConfig(aeegOutputConfig);
        // The flag is set under the lock, and the lock is released before the acknowledgement, so
        // a receiver may call the locking methods straight away.
        configured = true;
        lock.unlock();
        emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    } catch (const std::bad_alloc &exception) {
        // A configuration that ran out of memory is not complete: no acknowledgement, so the
        // parent does not send data into a half-configured processor.
        lock.unlock();  // harmless when already released
        const QString error = QStringLiteral("VeltriCalcCore::slot_configureProcessor: bad_alloc caught: ") +
                              QString::fromLocal8Bit(exception.what());
        qCritical().noquote() << error;
        emit sig_SendError(error);
    }
}

// Takes the mutex itself, so it must not be called with the mutex already held.
void VeltriCalcCore::resetProgress()
{
    QMutexLocker lock(&mutex);
    processedSeconds = 0;
    progressOriginSeconds = 0;
    fedSamples = 0;
}

void VeltriCalcCore::resetProcessor(bool withProgress)
{
    // Has to come before the lock below, because resetProgress() locks the same mutex and would
    // otherwise block forever.
    if (withProgress)
        resetProgress();
    QMutexLocker lock(&mutex);
    // Only the state tied to the processor is reset here. The cycle length, the gap fields and the
    // start offset stay as they were.
    configured = false;
    maxSegmentDelay = 0;
    markerCounter = -1;
    if (processorHandle)
        orvDestroyOrvProcessor(processorHandle);
    // The null handle keeps a later reset or the destructor from destroying the same processor
    // twice.
    processorHandle = nullptr;
}

// Differs from slot_cleanCalcCore() in that the progress goes back to 0 as well, and in the signal
// that reports completion.
void VeltriCalcCore::slot_destroyProcessor()
{
    if (exitRequested)
        return;
    resetProcessor(true);
    emit sig_processorDestroyed();
}

void VeltriCalcCore::slot_cleanCalcCore()
{
    if (exitRequested)
        return;
    // The progress was reset by the plug-in when it paused; a restart offset set since then stays.
    resetProcessor(false);
    emit sig_cleanedCalcCore();
}

// Does not return early on exitRequested, unlike the other slots here: the plug-in may have set
// the flag already, and the processor still has to be destroyed.
void VeltriCalcCore::slot_exit()
{
    exitRequested = true;
    resetProcessor(true);
    // From here on storing() and transferring() answer false. The thread is asked to stop only
    // after the processor is gone.
    initialConfig = nullptr;
    emit sig_stopThreadOnFinish();
}
