// The ICU calculation core's processor: creation, configuration with the output configurations
// and parameter blocks, the block loop and the clean-up.
#include "VeltriICUCalcCore.h"

#include "Mavrel.h"
#include "OutputConfigParser.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace {

// This prefix is shared by slot_configureProcessor, configureOutputs and parameterBlockOf, so
// their reports read as coming from the one configuration step.
const QString configureText = QStringLiteral("VeltriICUCalcCore::slot_configureProcessor : ");

// A null pointer from the runner becomes an empty string, so callers can test isEmpty() or hand
// the text to a parser without checking the pointer first. Bytes are read as Latin-1.
QString runnerText(const char *text)
{
    return text ? QString::fromLatin1(text) : QString();
}

}  // namespace

// The configuration is kept as a plain pointer, not copied, so it must outlive this object or at
// least last until slot_exit drops it. With a null configuration the delivery flags keep their
// defaults and both recording times stay unset.
VeltriICUCalcCore::VeltriICUCalcCore(QString setup, const PluginXMLParserBase *config)
    : resourcesFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/")),
      setupXml(std::move(setup)),
      initialConfig(config)
{
    if (!config)
        return;
    delivery.resultStorageInDB = config->isDatabaseStorageEnabled;
    delivery.transferMarker = config->isTransferMarkerEnabled;
    delivery.transferACNS = config->isTransferACNSResults;
    delivery.transferBGFrequency = config->isTransferBGFrequencyResults;
    delivery.transferAEEG = config->isTransferAEEGResults;
    delivery.transferHeartRate = config->isTransferHeartRateResults;
    delivery.transferSeizureICU = config->isTransferSeizureICUResults;
    referenceTime = PluginXMLParserBase::timeOf(config->recordingBeginTime);
    // Where the recorded EEG stops, when the sender names it: what is fed after it is padding.
    const boost::posix_time::ptime end = PluginXMLParserBase::timeOf(config->recordingEndTime);
    // The end is accepted only when both times parsed and it lies after the begin; otherwise
    // recordedEndSeconds stays -1, which means "no limit". A recording from 10:00:00 to 10:30:00
    // gives 1800.0 seconds.
    if (!referenceTime.is_special() && !end.is_special() && end > referenceTime) {
        recordedEnd = end;
        recordedEndSeconds = double((end - referenceTime).total_microseconds()) / 1e6;
    }
}

// The handle is still set here only if none of the clean, destroy or exit slots ran since the
// processor was created; those set it to null, which prevents a second destroy.
VeltriICUCalcCore::~VeltriICUCalcCore()
{
    if (processorHandle)
        orvDestroyOrvProcessor(processorHandle);
    processorHandle = nullptr;
}

// The outputs are written as elements are met, so a value whose element is absent keeps what the
// caller passed in, and values read before an XML error remain even though -1 is returned. Labels
// are appended, so the caller clears them first: the labels F3 and C3 on an empty string give
// "F3,C3,".
int VeltriICUCalcCore::parseParamBlock(QString &block, double &maxSegmentDelay, double &maxSegmentLength,
                                       QString &labels)
{
    QXmlStreamReader reader(block.toUtf8());
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("maxSegmentDelay") && attributes.hasAttribute(QStringLiteral("Value")))
            maxSegmentDelay = attributes.value(QStringLiteral("Value")).toString().toDouble();
        else if (reader.name() == QLatin1String("maxSegmentLength") && attributes.hasAttribute(QStringLiteral("Value")))
            maxSegmentLength = attributes.value(QStringLiteral("Value")).toString().toDouble();
        else if (reader.name() == QLatin1String("Electrode") && attributes.hasAttribute(QStringLiteral("Label")))
            labels += attributes.value(QStringLiteral("Label")).toString() + QLatin1Char(',');
    }
    // The loop ends both at the end of the document and on an error, so the two are told apart
    // here. An empty block also lands here, because the reader flags a premature end of document.
    if (reader.hasError()) {
        report(QStringLiteral("VeltriICUCalcCore::parseParamBlock => error parsing ParamBlock."));
        return -1;
    }
    return 0;
}

// The division runs in exact fractions and only the final quotient is turned into a double and
// truncated. A delay of 5 at a rate of 2 per second with a cycle of 1 second gives 5/2, so 2 rows.
// On false, count is left as it was.
bool VeltriICUCalcCore::skipCount(const s_OutputConfig &config, int &count) const
{
    if (config.samplesPerSecond.numerator() == 0 || secondsPerCycle.numerator() == 0)
        return false;
    // An exception from the fraction arithmetic is treated like a missing rate: the caller gets
    // false and reports it, instead of the exception leaving the slot.
    try {
        const Rational::Rational<int> q =
            config.effectiveDelay /
            config.samplesPerSecond / secondsPerCycle;
        count = int(std::trunc(double(q.numerator()) / double(q.denominator())));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Success or failure is told by signal only; after a failure processorHandle stays null, which is
// what the later slots test. The signals are emitted while processorMutex is held, so a directly
// connected receiver must not call anything that takes this mutex, such as setStartOffset.
void VeltriICUCalcCore::slot_createProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&processorMutex);
    processorHandle = orvCreateOrvProcessor(setupXml.toUtf8().constData(), 0);
    if (processorHandle) {
        emit sig_processorStarted(true);
        return;
    }
    qCritical().noquote() << QStringLiteral("VeltriICUCalcCore::createORVProcessor : creation of ORVProcessor failed.");
    const QString text = QStringLiteral("VeltriICUCalcCore::slot_createProcessor : creation of Mavrel failed.");
    qCritical().noquote() << text;
    emit sig_processorStarted(false);
    emit sig_SendError(text);
}

// A ModuleName is credited to the latest Output start tag seen, so the flag is set anew at each
// Output. The result only serves to word the error about an output without configuration; an XML
// error simply gives an empty name.
QString VeltriICUCalcCore::moduleOfOutput(const QString &output) const
{
    QXmlStreamReader reader(setupXml);
    bool inOutput = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("Output"))
            inOutput = reader.attributes().value(QStringLiteral("Name")) == output;
        else if (inOutput && reader.isStartElement() && reader.name() == QLatin1String("ModuleName"))
            return reader.readElementText().trimmed();
    }
    return QString();
}

// Fetches the output's parameter block from the runner and passes it through parseParamBlock. The
// segment length is read but dropped, and delay keeps its old value when the block has no
// maxSegmentDelay.
bool VeltriICUCalcCore::parameterBlockOf(const char *output, double &delay, QString &labels)
{
    int subtypeLength = 0;
    char *subtype = nullptr;
    unsigned blockLength = 0;
    char *blockData = nullptr;
    if (orvGetOutputConfigBF(processorHandle, output, &subtypeLength, &subtype, &blockLength, &blockData) != 0) {
        report(QStringLiteral("VeltriICUCalcCore::slot_configureProcessor - orvGetOutputConfigBF() returned with error."));
        return false;
    }
    // The length is limited by both blockLength and the first zero byte, so neither a missing
    // terminator nor zero padding after the XML reaches the parser.
    QString block = blockData ? QString::fromLatin1(blockData, int(qstrnlen(blockData, blockLength))) : QString();
    double length = 0;
    // parseParamBlock appends, so without this the labels of an earlier output or an earlier
    // configuration would pile up in front of the new ones.
    labels.clear();
    if (parseParamBlock(block, delay, length, labels) < 0) {
        report(configureText + QStringLiteral("parseParamBlock() failed."));
        return false;
    }
    return true;
}

// Reads the outputs in a fixed order and stops at the first failure, after reporting it. Each
// configuration signal goes out as soon as its output is parsed and its skip count known, so
// receivers may already hold the heart-rate or aEEG configuration when a later output fails.
bool VeltriICUCalcCore::configureOutputs(int initResult, const QString &initFailure)
{
    OutputConfigParser parser;
    const auto initialisationFailed = [&]() {
        // The runner's reason (the module at fault and what it said) goes first, so the client
        // learns why; the fixed text after it stays the one to match on.
        if (!initFailure.isEmpty())
            report(configureText + initFailure);
        report(configureText + QStringLiteral("initializing of Mavrel failed."));
        return false;
    };
    // Without the filter's output the initialisation stopped before the derivations were built
    // (a rate its band cannot be served at): the electrodes were never judged.
    const char *filterConfig = orvGetOutputConfig(processorHandle, "OutputFilter");
    if (initResult < 0 && !filterConfig)
        return initialisationFailed();
    int bipolar = 0;
    if (parser.parseOutputConfigFilter(runnerText(filterConfig), bipolar) != 0) {
        report(configureText + QStringLiteral("parseOutputConfigFilter() failed."));
        return false;
    }
    // This is judged before the general initialisation failure below, so that a montage without
    // any bipolar channel is reported as such and not as a bare "initializing failed".
    if (bipolar == 0) {
        report(QStringLiteral("Input electrode configuration invalid for longitudial or transverse montages. No bipolar "
                              "channel could be built by Quorvex acute care."));
        return false;
    }
    // The filter's output exists and at least one bipolar channel was built, so the failure has
    // another cause; the runner's own text is all there is to explain it.
    if (initResult < 0)
        return initialisationFailed();
    double scratch = 0;
    // Both calls write labelList, and since each clears it first, the labels of "Output" are the
    // ones that remain. The delay of "Output2" goes to scratch; only that of "Output" becomes
    // acnsSegmentDelay, which steers the progress signals in slot_sendData.
    if (!parameterBlockOf("Output2", scratch, labelList) || !parameterBlockOf("Output", acnsSegmentDelay, labelList))
        return false;

    const QString hrText = runnerText(orvGetOutputConfig(processorHandle, "Output4"));
    Rational::Rational<int> rate(2, 1);
    Rational::Rational<int> delay(0, 1);
    if (parser.parseOutputConfigECG(hrText, rate, delay) != 0) {
        report(configureText + QStringLiteral("parseOutputConfigECG() failed."));
        return false;
    }
    outConfHR.samplesPerSecond = rate;
    outConfHR.effectiveDelay = delay;
    outConfHR.channelMap.emplace(0, hrText.contains(QLatin1String("_NODATA_"), Qt::CaseSensitive)
                                      ? QStringLiteral("_NODATA_BPM")
                                      : QStringLiteral("BPM"));
    // A zero rate (or cycle) leaves no way to tell how many rows the delay spans.
    const auto skipOf = [&](const s_OutputConfig &config, int &count, const char *name) {
        if (skipCount(config, count))
            return true;
        report(configureText + QStringLiteral("the output ") + QLatin1String(name) +
               QStringLiteral(" has no sampling rate or the processor no cycle length; its delay cannot be counted."));
        return false;
    };
    // The skip count is settled before the configuration is announced, so receivers do not get a
    // configuration whose delay could not be counted.
    if (!skipOf(outConfHR, hrSkip, "Output4"))
        return false;
    emit sig_transmitHRConfig(outConfHR);

    qWarning().noquote() << QStringLiteral("Used input config of plugin: ") + runnerText(orvGetOutputConfig(processorHandle, "EEG"));

    // The texts are joined for storage, and the parser gets back only the part before the first
    // separator: "A\n__SEP__B" yields "A\n". The stored order is Output3, Output4, then
    // OutputICU_TS, which is appended further down.
    QString parameterBlock = runnerText(orvGetOutputConfig(processorHandle, "Output3")) + QStringLiteral("\n__SEP__") + hrText;
    if (parser.parseOutputConfigAEEG(parameterBlock.split(QStringLiteral("__SEP__")).value(0), outConfAEEG) != 0) {
        report(configureText + QStringLiteral("parseOutputConfigAEEG() failed."));
        return false;
    }
    if (!skipOf(outConfAEEG, aeegSkip, "Output3"))
        return false;
    emit sig_transmitAEEGConfig(outConfAEEG);

    const QString icuText = runnerText(orvGetOutputConfig(processorHandle, "OutputICU_TS"));
    if (icuText.isEmpty()) {
        const QString module = moduleOfOutput(QStringLiteral("OutputICU_TS"));
        report(configureText + QStringLiteral("the processor gives no configuration for the output OutputICU_TS") +
               (module.isEmpty() ? QStringLiteral("; the set-up names no module for it.")
                                 : QStringLiteral(" of the module ") + module + QStringLiteral(", which is not there.")));
    }
    // An empty text was already explained above, but is also failed here without calling the
    // parser, so the client sees the specific report followed by the fixed one.
    if (icuText.isEmpty() || parser.parseOutputConfigSeizureICU(icuText, outConfSeizuresICU) != 0) {
        report(configureText + QStringLiteral("parseOutputConfigSeizureICU() failed."));
        return false;
    }
    if (!skipOf(outConfSeizuresICU, seizureTsSkip, "OutputICU_TS"))
        return false;
    emit sig_transmitCavrelConfig(outConfSeizuresICU);

    parameterBlock += QStringLiteral("\n__SEP__") + icuText;
    // Placed last so that a parameter block is stored only when every output was read and parsed.
    if (delivery.resultStorageInDB)
        emit sig_storeParameterBlock(parameterBlock);
    return true;
}

// The runner is driven in this order: input channels and rate, start time, initialisation, then
// the output configurations. Every failure reports and returns early, so the acknowledgement at
// the end means that all of these steps succeeded. The mutex is held throughout.
void VeltriICUCalcCore::slot_configureProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&processorMutex);
    try {
        if (!initialConfig || !processorHandle) {
            report(configureText + QStringLiteral("no processor or no initial configuration to configure it with."));
            return;
        }
        const Rational::Rational<int> eegRate = initialConfig->samplesPerSecond;
        if (eegRate.numerator() <= 0) {
            report(configureText + QStringLiteral("the recording's sampling rate is 0."));
            return;
        }
        const RunnerChannelLabels labels(initialConfig->channelList);
        // The rate is handed over as numerator and denominator, so a rate that is no whole number,
        // such as 1000/3, stays exact.
        const int rate[2] = {eegRate.numerator(), eegRate.denominator()};
        if (orvConfigureInput(processorHandle, "EEG", rate, labels.count(), labels.positive.data(),
                              labels.negative.data(), labels.types.data(), 0) < 0) {
            report(configureText + QStringLiteral("configuring of ORVProcessor (orvConfigureInput) failed."));
            return;
        }
        // The initial configuration writes a blank between date and time, the runner reads "T".
        QString startTime = initialConfig->recordingBeginTime;
        // Index 10 is the character right after "yyyy-mm-dd". The size test keeps a short or empty
        // time from being indexed past its end, and the change is made on a local copy, not in the
        // configuration.
        if (startTime.size() > 10 && startTime.at(10) == QLatin1Char(' '))
            startTime[10] = QLatin1Char('T');
        if (orvSetStartTime(processorHandle, startTime.toUtf8().constData()) < 0) {
            report(configureText + QStringLiteral("unable to set reference time for Mavrel."));
            return;
        }
        const int initResult = orvInit(processorHandle);
        // The reason is fetched before configureOutputs makes further calls on the same handle,
        // and is passed along because that method decides whether it gets reported.
        const QString initFailure = initResult < 0 ? QString::fromUtf8(orvGetErrorText(processorHandle)) : QString();
        if (!configureOutputs(initResult, initFailure))
            return;
    } catch (const std::bad_alloc &e) {
        // A configuration cut short is no configuration: it is reported, never acknowledged.
        report(QStringLiteral("VeltriICUCalcCore::slot_configureProcessor: bad_alloc caught: ") + QString::fromLatin1(e.what()));
        return;
    }
    emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

// Sends one block to the runner, then has all six results read before progress is counted and the
// block acknowledged. Any early return leaves fedSamples unchanged and sends no acknowledgement.
void VeltriICUCalcCore::slot_sendData(int samples, int channels, QByteArray data)
{
    if (exitRequested)
        return;
    QMutexLocker lock(&processorMutex);
    const Rational::Rational<int> eegRate = initialConfig ? initialConfig->samplesPerSecond : Rational::Rational<int>();
    if (eegRate.numerator() <= 0) {
        report(QStringLiteral("VeltriICUCalcCore::slot_sendData : the recording's sampling rate is 0; the block is not "
                              "processed."));
        return;
    }
    // While progress has not passed the ACNS delay, the processed end is announced before the
    // block; once past it, after the block. With a delay of 10 s and blocks of 5 s, the first
    // three blocks announce 0, 5 and 10 on entry, the third also 15 after its results, and the
    // fourth only 20.
    if (acnsSegmentDelay >= processedSeconds)
        emit sig_updateActProcEnd(processedUpToRecordedEnd());
    emit sig_statusChange(QStringLiteral("Calculating"));
    if (!processorHandle) {
        report(QStringLiteral("VeltriICUCalcCore::slot_sendData : no processor; the block is not processed."));
        return;
    }
    // The buffer must hold exactly samples x channels floats of 4 bytes: 500 samples of 20
    // channels need 40000 bytes. The product is formed in 64 bits, and the signs are tested
    // separately because two negative counts would multiply to a plausible size. The runner is
    // called only when all of this holds.
    if (samples < 0 || channels < 0 || qint64(samples) * channels * 4 != data.size() ||
        orvSend(processorHandle, "EEG", samples, channels, reinterpret_cast<const float *>(data.constData()), nullptr,
                0) < 0) {
        report(QStringLiteral("VeltriICUCalc::slot_sendData : sending of data to ORVProcessor failed."));
        return;
    }
    // Pairs each obtain method with its name, so one loop can run them in order and name the one
    // that failed. A further result is added as a further table row.
    struct Reader
    {
        int (VeltriICUCalcCore::*read)();
        const char *name;
    };
    static const Reader readers[] = {{&VeltriICUCalcCore::obtainACNSResult, "obtainACNSResult"},
                                     {&VeltriICUCalcCore::obtainHeartRateResult, "obtainHeartRateResult"},
                                     {&VeltriICUCalcCore::obtainBGEEGResult, "obtainBGEEGResult"},
                                     {&VeltriICUCalcCore::obtainAEEGResult, "obtainAEEGResult"},
                                     {&VeltriICUCalcCore::obtainCavrelMarkerResult, "obtainCavrelMarkerResult"},
                                     {&VeltriICUCalcCore::obtainCavrelResult, "obtainCavrelResult"}};
    // The first failure ends the block: the remaining results are not read and the samples are not
    // counted.
    for (const Reader &reader : readers)
        if ((this->*reader.read)() != 0) {
            report(QStringLiteral("VeltriICUCalcCore::slot_sendData - ") + QLatin1String(reader.name) +
                   QStringLiteral("() returned with error."));
            return;
        }
    // The time is recomputed from the total sample count instead of adding up block lengths. After
    // a start offset of 30 s, 12800 samples at 256 per second give 30 + 50 = 80 s.
    fedSamples += samples;
    // In double: a float is milliseconds off after a day, and the processed end stored from it.
    processedSeconds =
        progressOriginSeconds + double(fedSamples) * double(eegRate.denominator()) / double(eegRate.numerator());
    if (processedSeconds > acnsSegmentDelay)
        emit sig_updateActProcEnd(processedUpToRecordedEnd());
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
    emit sig_statusChange(QStringLiteral("Waiting for data"));
}

// Caps only the value that is announced; processedSeconds itself keeps running. With a recorded
// end of 1800 s, 1805 processed seconds are announced as 1800, and with no known end (-1) the
// value passes unchanged.
double VeltriICUCalcCore::processedUpToRecordedEnd() const
{
    // The zeros fed after the recorded end only flush the pipeline: no EEG of that time exists,
    // so the processed end stops at the recorded end however much of the padding came through.
    if (recordedEndSeconds < 0 || processedSeconds <= recordedEndSeconds)
        return processedSeconds;
    return recordedEndSeconds;
}

void VeltriICUCalcCore::setStartOffset(double seconds)
{
    QMutexLocker lock(&processorMutex);
    // Offsets below a millisecond count as the very beginning: all indices become 0, which needs
    // no output configuration.
    if (seconds >= 0.001) {
        const Rational::Rational<int> fs = initialConfig ? initialConfig->samplesPerSecond : Rational::Rational<int>();
        // period of one step of an output = (fs / rate) x factor / fs, exactly; the index in
        // single precision as it always was, the processed seconds alone to the microsecond.
        const auto indexAt = [&](const s_OutputConfig &config, const Rational::Rational<int> &factor, int &index) {
            // Both rates are divisors in the next expression, so a zero rate, as before
            // configuration, has to be caught here.
            if (fs.numerator() <= 0 || config.samplesPerSecond.numerator() <= 0)
                return false;
            const Rational::Rational<int> period = fs / config.samplesPerSecond * factor / fs;
            // At 256 samples per second and an output rate of 2, the factor 1/2 gives a period of
            // 1/4 s and the factor 1 gives 1/2 s. An offset of 10.25 s thus becomes index 41 for
            // the aEEG and 20 for the heart rate.
            index = int(float(seconds) / float(double(period.numerator()) / double(period.denominator())));
            return true;
        };
        // The three indices are collected in locals and copied to the members only when all are
        // known, so a failure partway leaves the numbering and the progress as they were.
        int aeeg = 0, hr = 0, seizure = 0;
        bool known = false;
        try {
            known = indexAt(outConfAEEG, Rational::Rational<int>(1, 2), aeeg) &&
                    indexAt(outConfHR, Rational::Rational<int>(1, 1), hr) &&
                    indexAt(outConfSeizuresICU, Rational::Rational<int>(1, 1), seizure);
        } catch (const std::exception &) {
            known = false;
        }
        if (!known) {
            report(QStringLiteral("VeltriICUCalcCore::setStartOffset : the output configurations are not known yet; "
                                  "the analysis cannot start at ") +
                   QString::number(double(seconds)) + QStringLiteral(" s."));
            return;
        }
        // An odd index is lowered by one to keep the aEEG index even: 41 becomes 40, while 40
        // stays.
        aeegTimeIdx = aeeg % 2 ? aeeg - 1 : aeeg;
        hrTimeIdx = hr;
        seizureTsTimeIdx = seizure;
    } else {
        aeegTimeIdx = 0;
        hrTimeIdx = 0;
        seizureTsTimeIdx = 0;
    }
    processedSeconds = seconds;
    // Progress is counted in samples from here on.
    progressOriginSeconds = seconds;
    fedSamples = 0;
    emit sig_updateActProcEnd(seconds);
    if (initialConfig) {
        QString begin = initialConfig->recordingBeginTime;
        // time_from_string wants a blank between date and time, so a "T" at this place is
        // replaced; this is the reverse of the change made in slot_configureProcessor.
        if (begin.size() > 10)
            begin[10] = QLatin1Char(' ');
        try {
            referenceTime = boost::posix_time::time_from_string(begin.toStdString());
        } catch (const std::exception &) {
            // A begin that cannot be parsed leaves the reference time as "not a date", and the
            // test below then keeps the old recordedEndSeconds.
            referenceTime = boost::posix_time::ptime();
        }
    }
    // The value streams count their steps from the processed begin, `seconds` before the new
    // reference time: the recorded end is measured from there, so that a begin moved before any
    // result still ends the values at the recorded end instead of that much after it.
    if (!recordedEnd.is_special() && !referenceTime.is_special())
        recordedEndSeconds =
            std::max(0.0, double((recordedEnd - referenceTime).total_microseconds()) / 1e6 + double(seconds));
    emit sig_deleteResults();
}

// Common part of the clean, destroy and exit slots: drops the runner along with the numbering and
// progress that belong to it. The time indices of the value streams are not touched here;
// setStartOffset sets those.
void VeltriICUCalcCore::forgetProgress()
{
    markerCounter = -1;
    // The seizure ids are the runner's, and the runner goes with this: its successor numbers
    // its seizures from 1 again, and an old entry would hand a new seizure a marker number that
    // the renewed counter gives out once more, so two seizures of one block would share a key.
    seizureIdMap.clear();
    processedSeconds = 0;
    progressOriginSeconds = 0;
    fedSamples = 0;
    // The delay came from the runner being dropped; the next configuration reads it again from the
    // "Output" block.
    acnsSegmentDelay = 0;
    // Setting the handle to null after the destroy lets this run repeatedly and keeps the
    // destructor from destroying it again. Until slot_createProcessor runs, slot_sendData then
    // reports that there is no processor.
    if (processorHandle)
        orvDestroyOrvProcessor(processorHandle);
    processorHandle = nullptr;
}

// Does the same work as slot_destroyProcessor; only the signal differs, which tells the receiver
// which of the two requests was completed.
void VeltriICUCalcCore::slot_cleanCalcCore()
{
    if (exitRequested)
        return;
    forgetProgress();
    emit sig_cleanedCalcCore();
}

void VeltriICUCalcCore::slot_destroyProcessor()
{
    if (exitRequested)
        return;
    forgetProgress();
    emit sig_processorDestroyed();
}

// The flag is set first, so slot calls still waiting in the queue return at once without a signal.
// Nothing sets it back, so the object cannot be used for a new run afterwards. The configuration
// is only forgotten, not deleted, since it is not owned here.
void VeltriICUCalcCore::slot_exit()
{
    exitRequested = true;
    forgetProgress();
    initialConfig = nullptr;
    emit sig_stopThreadOnFinish();
}
