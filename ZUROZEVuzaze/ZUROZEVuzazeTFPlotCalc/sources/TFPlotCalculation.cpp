#include "TFPlotCalculation.h"

#include "Mavrel.h"

#include <QByteArray>

#include <cmath>

namespace {
const char *const kOutput = "Spectrogram";

QByteArray setupXml(const TFAnalysisSettings &s, int stepSamples, double rate)
{
    // Inline algorithm: the runner's engine hands the EEG to the spectrogram module. The cycle is
    // one step, so every cycle yields one spectrum per channel.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                     "<AlgorithmDefinition Inline=\"true\"><Algorithm>"
                     "<Module name=\"Spectrogram\" library=\"TFWindowedPower\">";
    // 17 digits give the module the very numbers bins() and windowSamples() are computed from.
    xml += "<Param name=\"WindowLength\" value=\"" + QByteArray::number(s.windowSeconds, 'g', 17) + "\"/>";
    xml += "<Param name=\"MaxFrequency\" value=\"" + QByteArray::number(s.maxFrequency, 'g', 17) + "\"/>";
    xml += "<Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/></Module></Algorithm>"
           "</AlgorithmDefinition>\n";
    // Seconds per cycle as the fraction stepSamples / rate (rate is whole here).
    xml += "<SecondsPerCycle num=\"" + QByteArray::number(stepSamples) + "\" den=\""
           + QByteArray::number(qint64(std::llround(rate))) + "\" />\n";
    xml += "<Output Name=\"" + QByteArray(kOutput)
           + "\" Type=\"TSVuBM_FC\"><ModuleName>Spectrogram</ModuleName><ConnectorName>Output</ConnectorName></Output>\n";
    return xml + "</ORVProcessorSetup>";
}
}

TFPlotCalculation::TFPlotCalculation() = default;

TFPlotCalculation::~TFPlotCalculation()
{
    stop();
}

void TFPlotCalculation::stop()
{
    if (processor) orvDestroyOrvProcessor(processor);
    processor = nullptr;
    samplesSent = 0;
    spectraMade = 0;
}

bool TFPlotCalculation::start(double samplingRate, const QStringList &labels, const QStringList &types,
                              const TFAnalysisSettings &settings, QString &error)
{
    stop();
    if (!(samplingRate > 0.0) || std::fabs(samplingRate - std::round(samplingRate)) > 1e-9) {
        error = QStringLiteral("The time-frequency analysis needs a whole number of samples per second.");
        return false;
    }
    if (labels.isEmpty() || labels.size() != types.size()) {
        error = QStringLiteral("No channels were chosen for the time-frequency analysis.");
        return false;
    }
    const double step = settings.stepSeconds * samplingRate;
    if (!(step >= 1.0) || std::fabs(step - std::round(step)) > 1e-6) {
        error = QStringLiteral("The step of %1 s is no whole number of samples at %2 Hz.")
                    .arg(settings.stepSeconds).arg(samplingRate);
        return false;
    }
    if (!(settings.windowSeconds >= settings.stepSeconds) || !(settings.maxFrequency > 0.0)) {
        error = QStringLiteral("The window must be at least one step long and the highest frequency above 0 Hz.");
        return false;
    }
    stepSamples = int(std::lround(step));
    processor = orvCreateOrvProcessor(setupXml(settings, stepSamples, samplingRate).constData(), 0);
    if (!processor) {
        error = QStringLiteral("The time-frequency pipeline could not be made (see the application log).");
        return false;
    }
    std::vector<QByteArray> pos, neg, typ;
    std::vector<const char *> p, n, t;
    for (int i = 0; i < labels.size(); ++i) {
        pos.push_back(labels[i].toUtf8());
        neg.push_back(QByteArray());
        typ.push_back(types[i].toUtf8());
    }
    for (size_t i = 0; i < pos.size(); ++i) {
        p.push_back(pos[i].constData());
        n.push_back(neg[i].constData());
        t.push_back(typ[i].constData());
    }
    const int rate[2] = {int(std::lround(samplingRate)), 1};
    if (orvConfigureInput(processor, "EEG", rate, int(labels.size()), p.data(), n.data(), t.data(), 0) < 0
        || orvInit(processor) < 0) {
        error = QStringLiteral("The time-frequency pipeline could not be started (see the application log).");
        stop();
        return false;
    }
    channelCount = int(labels.size());
    windowLength = int(std::lround(settings.windowSeconds * samplingRate));
    binHz = samplingRate / windowLength;
    // The same allowance as the module's: a highest frequency on a bin keeps that bin.
    binCount = std::min(windowLength / 2 + 1, int(std::floor(settings.maxFrequency / binHz + 1e-9)) + 1);
    return true;
}

bool TFPlotCalculation::process(const float *data, int samples, int channels, TFResultData &results, QString &error)
{
    if (!processor) {
        error = QStringLiteral("The time-frequency analysis was not started.");
        return false;
    }
    if (channels != channelCount) {
        error = QStringLiteral("The block has %1 channels, the analysis %2.").arg(channels).arg(channelCount);
        return false;
    }
    if (samples <= 0) return true;
    if (orvSend(processor, "EEG", samples, channels, data, nullptr, 0) < 0) {
        error = QStringLiteral("The time-frequency pipeline refused a block (see the application log).");
        return false;
    }
    samplesSent += samples;
    float *values = nullptr, *reliability = nullptr;
    int d0 = 0, d1 = 0, d2 = 0;
    if (orvGetOutputStreamThreeD(processor, kOutput, &values, &reliability, &d0, &d1, &d2) < 0 || !values)
        return true;   // the block completed no cycle
    for (int row = 0; row < d0; ++row) {
        // Cycle number spectraMade + 1 ends at sample (spectraMade + 1) * step; its window is the
        // newest windowLength samples; a window reaching before the first sample is not shown.
        const qint64 end = (spectraMade + 1) * stepSamples;
        ++spectraMade;
        if (end < windowLength) continue;
        for (int c = 0; c < d1; ++c) {
            TFResultBlock block;
            // The window holds samples end - windowLength .. end - 1; its middle is its sample
            // windowLength / 2 (of an even length, the later of the two middle ones).
            block.centreSample = end - windowLength + windowLength / 2;
            block.channel = c;
            block.values.resize(size_t(d2));
            for (int k = 0; k < d2; ++k) {
                const size_t i = size_t(row) + size_t(d0) * (size_t(c) + size_t(d1) * size_t(k));
                const bool ok = !reliability || reliability[i] > 0.0f;
                block.values[size_t(k)] = ok ? double(values[i]) : std::nan("");
            }
            results.append(std::move(block));
        }
    }
    return true;
}
