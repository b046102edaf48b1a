#pragma once
// The time-frequency analysis of a stretch of EEG: the pipeline runner with the spectrogram
// module over the chosen channels. One spectrum per step and channel; the spectrum of the window
// that ends at sample n stands for the window's middle. Used from one thread at a time.
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QList>

#include <vector>

// One result block: the position of the spectrum's centre in samples from the start of the
// analysed stretch, the channel index, and the power spectral density (µV²/Hz) per bin.
struct TFResultBlock
{
    qint64 centreSample = 0;
    qint64 channel = 0;
    std::vector<double> values;
};
using TFResultData = QList<TFResultBlock>;
Q_DECLARE_METATYPE(TFResultData)

struct TFAnalysisSettings
{
    double windowSeconds = 2.0;   // length of one spectrum's window
    double stepSeconds = 0.25;    // distance between neighbouring spectra
    double maxFrequency = 40.0;   // highest frequency kept
};

class TFPlotCalculation
{
public:
    TFPlotCalculation();
    ~TFPlotCalculation();
    TFPlotCalculation(const TFPlotCalculation &) = delete;
    TFPlotCalculation &operator=(const TFPlotCalculation &) = delete;

    // samplingRate in samples per second (a whole number of samples per step is required);
    // labels and types one per channel.
    bool start(double samplingRate, const QStringList &labels, const QStringList &types,
               const TFAnalysisSettings &settings, QString &error);
    // Samples column-major (channel after channel), any number per call. Appends the spectra the
    // block completed.
    bool process(const float *data, int samples, int channels, TFResultData &results, QString &error);
    void stop();

    int bins() const { return binCount; }
    double binWidth() const { return binHz; }
    int samplesPerStep() const { return stepSamples; }
    int windowSamples() const { return windowLength; }

private:
    void *processor = nullptr;
    int binCount = 0;
    double binHz = 0.0;
    int stepSamples = 0;
    int windowLength = 0;
    int channelCount = 0;
    qint64 samplesSent = 0;
    qint64 spectraMade = 0;
};
