// The source-localisation calculation core's processor: creation, configuration with the output
// configurations and the cycle arithmetic, and the release at the exit.
#include "TamrixCalcCore.h"

#include "Mavrel.h"

#include <QDebug>
#include <QMutexLocker>
#include <QXmlStreamReader>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>
#include <memory>
#include <new>

namespace {

QString runnerText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Halves toward positive infinity.
int roundHalfUp(double value)
{
    return int(std::floor(value + 0.5));
}

double secondsOf(const boost::posix_time::time_duration &d)
{
    // The borders come in microseconds: cut to milliseconds, a marker at 1024 Hz lost its last
    // sample and at 333 Hz its last cycle. Whole and fractional seconds are added as the window
    // adds them when it counts the steps it expects, so that both come to the same count.
    return double(d.total_seconds()) +
           double(d.fractional_seconds()) / double(boost::posix_time::time_duration::ticks_per_second());
}

}  // namespace

TamrixCalcCore::TamrixCalcCore(QString setup, const PluginXMLParserBase *configuration)
    : setupXml(std::move(setup)),
      config(configuration)
{
}

TamrixCalcCore::~TamrixCalcCore()
{
    release();
}

bool TamrixCalcCore::isSpikeMode(const QString &mode)
{
    return mode.compare(QLatin1String("Spike"), Qt::CaseInsensitive) == 0;
}

int TamrixCalcCore::samplesPerCycleOf(const Rational::Rational<int> &fs)
{
    if (fs.numerator() <= 0 || fs.denominator() <= 0)
        return 0;
    const Rational::Rational<int> quarter = fs * Rational::Rational<int>(1, 4);
    return roundHalfUp(double(quarter.numerator()) / double(quarter.denominator()));
}

void TamrixCalcCore::report(const QString &text)
{
    qCritical().noquote() << text;
    emit sig_SendError(text);
}

void TamrixCalcCore::refuseConfiguration(const QString &text)
{
    report(text);
    // The processor takes no block after this; reported after the error, so that the blocks
    // that wait for its configuration are refused instead of waiting on.
    emit sig_configurationFailed();
}

void TamrixCalcCore::release()
{
    if (processor)
        orvDestroyOrvProcessor(processor);
    processor = nullptr;
    std::fill(realValues.begin(), realValues.end(), 0.0f);
    std::fill(imagValues.begin(), imagValues.end(), 0.0f);
    slResults.clear();
    pwcResults.clear();
}

int TamrixCalcCore::createORVProcessor(QString setup)
{
    const QByteArray text = setup.toUtf8();
    processor = orvCreateOrvProcessor(text.constData(), 0);
    if (!processor) {
        qCritical().noquote() << QStringLiteral("TamrixCalcCore::createORVProcessor : creation of ORVProcessor failed.");
        return -1;
    }
    return 0;
}

void TamrixCalcCore::slot_createProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&mutex);
    if (createORVProcessor(setupXml) == 0) {
        emit sig_processorStarted(true);
        return;
    }
    report(QStringLiteral("TamrixCalcCore::slot_createProcessor : creation of ORVProcessor failed."));
    // Reported after the error: no processor comes, and the blocks waiting for one are refused.
    emit sig_processorStarted(false);
}

int TamrixCalcCore::parseOutputConfigConfig(QString outputName, QString configText, int &delayNum, int &delayDen,
                                            int &rateNum, int &rateDen)
{
    delayNum = 0;
    delayDen = 1;
    rateNum = 0;
    rateDen = 0;
    const bool isMontage = outputName.compare(QLatin1String("Output_Montage"), Qt::CaseInsensitive) == 0;
    if (isMontage) {
        montageChannels.clear();
        montageLabels.clear();
    }
    QXmlStreamReader reader(configText.toUtf8());
    const auto setFrom = [](const QXmlStreamAttributes &a, int &num, int &den) {
        if (a.hasAttribute(QLatin1String("num")))
            num = a.value(QLatin1String("num")).toInt();
        if (a.hasAttribute(QLatin1String("den")))
            den = a.value(QLatin1String("den")).toInt();
    };
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("EffectiveDelay")) {
            setFrom(a, delayNum, delayDen);
        } else if (reader.name() == QLatin1String("SamplesPerSecond")) {
            setFrom(a, rateNum, rateDen);
        } else if (isMontage && reader.name() == QLatin1String("Channel")) {
            const channelListUI channel{a.value(QLatin1String("Pos")).toString(),
                                        a.value(QLatin1String("Neg")).toString(),
                                        a.value(QLatin1String("Type")).toString()};
            montageChannels.append(channel);
            montageLabels.insert(channel.Pos, QStringLiteral("1"));
        }
    }
    // An empty text is no configuration, not an error.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        qCritical().noquote() << QStringLiteral("PluginXMLParser::parseOutputConfigConfig : error while parsing "
                                                "'parseOutputConfigConfig' XML. Error string: ") +
                                     reader.errorString();
        return -1;
    }
    return 0;
}

bool TamrixCalcCore::setCycleValues(int delayNum, int delayDen, int rateNum, int rateDen)
{
    if (!config)
        return false;
    const Rational::Rational<int> &fs = config->samplesPerSecond;
    const int n = samplesPerCycleOf(fs);
    // A rate or a delay denominator of 0 gives no cycle to count in.
    if (n <= 0 || rateNum <= 0 || rateDen <= 0 || delayDen == 0)
        return false;
    const Rational::Rational<int> cycle(n * fs.denominator(), fs.numerator());
    const double L = double(cycle.numerator()) / double(cycle.denominator());
    const double K = double(rateNum) / double(rateDen);
    // The delay as the runner gives it, fractions of a sample included: the phase and wave
    // module's lies a fraction of a cycle past a whole number of them, and cut to that number the
    // first result of a seizure marker was a cycle early.
    const double D = double(delayNum) / double(delayDen);

    blockCount = 0;
    receivedSamples = 0;
    samplesPerCycle = n;
    delayCycles = D / K / L;

    const QString begin = config->recordingBeginTime;
    const QString end = config->recordingEndTime;
    double seconds = 0.0;
    // The marker's own length: the EEG sent less the 3 s before and after it.
    double markerSeconds = 0.0;
    bool hasRange = begin != QLatin1String("0") && end != QLatin1String("0");
    if (hasRange) {
        const boost::posix_time::ptime b = PluginXMLParserBase::timeOf(begin);
        const boost::posix_time::ptime e = PluginXMLParserBase::timeOf(end);
        hasRange = !b.is_not_a_date_time() && !e.is_not_a_date_time();
        if (hasRange) {
            seconds = secondsOf(e - b);
            markerSeconds = secondsOf(e - b - boost::posix_time::seconds(6));
        }
    }
    if (!isSpikeMode(config->calculationMode)) {
        leadCycles = 7.0 / L;
        plotOffset = 0;
        // A marker of whole cycles comes out of the division a few units in the last place
        // short of them; it must not lose its last cycle.
        if (hasRange)
            windowCycles = int(std::floor((seconds - 14.0) / L + 1e-9));
        return true;
    }
    leadCycles = 3.0 / L;
    const double c = leadCycles + delayCycles;
    // Output rows from the start of the marker's first cycle to the marker. The divisions by the
    // rates leave them a few units in the last place off; a whole number of rows must not be
    // truncated to one row less (the results would start a sample early and lose the last).
    double rows = (c - std::trunc(c)) * L * K;
    if (std::fabs(rows - std::round(rows)) < 1e-9)
        rows = std::round(rows);
    const double fraction = rows / K;
    const int offset = int(std::trunc(rows));
    plotOffset = montageOffset = slOffset = offset;
    emit sig_sendDataOffsetEEGPlot(offset);
    if (hasRange) {
        // Taken off the duration, not off the seconds in double: 6.01 s less 6.0 leaves 0.0099999,
        // and a marker of 2.5 samples at 250 Hz would give 2 samples where the window expects 3.
        const double Q = markerSeconds;
        remainingSamples = roundHalfUp(Q * K);
        const double R = 1.0 / K > fraction ? 0.0 : fraction;
        windowCycles = int(std::ceil((R + Q) / L));
    }
    return true;
}

void TamrixCalcCore::slot_configureProcessor()
{
    if (exitRequested)
        return;
    QMutexLocker lock(&mutex);
    sourceCount = 0;
    pwcCount = 0;
    slResults.clear();
    pwcResults.clear();
    if (!config || !processor)
        return;
    try {
        const int rate[2] = {config->samplesPerSecond.numerator(), config->samplesPerSecond.denominator()};
        // The runner takes C texts that live until it returns.
        std::vector<QByteArray> pos, neg, types;
        std::vector<const char *> posPtr, negPtr, typePtr;
        for (const s_pluginChannel &ch : config->channelList) {
            pos.push_back(ch.posLabel.toUtf8());
            neg.push_back(ch.negLabel.toUtf8());
            types.push_back(ch.channelType.toUtf8());
        }
        for (size_t i = 0; i < pos.size(); ++i) {
            posPtr.push_back(pos[i].constData());
            negPtr.push_back(neg[i].constData());
            typePtr.push_back(types[i].constData());
        }
        if (orvConfigureInput(processor, "Source", rate, int(pos.size()), posPtr.data(), negPtr.data(),
                              typePtr.data(), 0) < 0) {
            refuseConfiguration(QStringLiteral("TamrixCalcCore::slot_configureInput : configuring of Mavrel failed."));
            return;
        }
        if (orvSetStartTime(processor, config->recordingBeginTime.toUtf8().constData()) < 0) {
            refuseConfiguration(
                QStringLiteral("TamrixCalc::slot_configureProcessor : unable to set reference time for Mavrel."));
            return;
        }
        if (orvInit(processor) < 0) {
            refuseConfiguration(QStringLiteral("TamrixCalc::slot_configureProcessor : initializing of Mavrel failed."));
            return;
        }
        int delay[2], sps[2];
        parseOutputConfigConfig(QStringLiteral("Output_SL"), runnerText(orvGetOutputConfig(processor, "Output_SL")),
                                delay[0], delay[1], sps[0], sps[1]);
        if (isSpikeMode(config->calculationMode)) {
            int d0, d1, r0, r1;
            parseOutputConfigConfig(QStringLiteral("Output_Montage"),
                                    runnerText(orvGetOutputConfig(processor, "Output_Montage")), d0, d1, r0, r1);
        } else {
            int real[4], imag[4];
            parseOutputConfigConfig(QStringLiteral("PWC_all_real"),
                                    runnerText(orvGetOutputConfigThreeD(processor, "PWC_all_real")), real[0], real[1],
                                    real[2], real[3]);
            parseOutputConfigConfig(QStringLiteral("PWC_all_imag"),
                                    runnerText(orvGetOutputConfigThreeD(processor, "PWC_all_imag")), imag[0], imag[1],
                                    imag[2], imag[3]);
            const int sl[4] = {delay[0], delay[1], sps[0], sps[1]};
            for (int k = 0; k < 4; ++k) {
                if (sl[k] == real[k] && sl[k] == imag[k])
                    continue;
                qCritical().noquote()
                    << (k < 2 ? QStringLiteral("TamrixCalc::slot_configureProcessor : all tree connectors (Output_SL, "
                                               "PWC_all_real, PWC_all_imag) must have the same delay!")
                              : QStringLiteral("TamrixCalc::slot_configureProcessor : all tree connectors (Output_SL, "
                                               "PWC_all_real, PWC_all_imag) must have the same samples-per-second!"));
                refuseConfiguration(
                    QStringLiteral("TamrixCalc::slot_configureProcessor - algorithm startup failed."));
                return;
            }
        }
        if (!setCycleValues(delay[0], delay[1], sps[0], sps[1])) {
            refuseConfiguration(QStringLiteral("TamrixCalc::slot_configureProcessor : the input or Output_SL has no "
                                               "sampling rate or delay to count cycles in."));
            return;
        }
    } catch (const std::bad_alloc &e) {
        refuseConfiguration(QStringLiteral("TamrixCalc::slot_configureProcessor: bad_alloc caught: ") +
                            QString::fromLatin1(e.what()));
        return;
    }
    emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

void TamrixCalcCore::slot_exit()
{
    exitRequested = true;
    release();
    config = nullptr;
    emit sig_stopThreadOnFinish();
}
