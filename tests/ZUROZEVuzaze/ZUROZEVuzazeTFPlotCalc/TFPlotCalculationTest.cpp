#include "TFPlotCalculation.h"

#include "QuorvexTest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// scipy's spectrogram with the same window, step, detrending and scaling; one line per segment:
// centre sample, then the densities of the first `bins` bins of each channel.
const char *const kReference = R"(
import sys, numpy as np
from scipy import signal
fs, win, step, bins, ch = [int(v) for v in sys.argv[1:6]]
x = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(np.float64).reshape(ch, -1)
f, t, s = signal.spectrogram(x, fs=fs, window='hann', nperseg=win, noverlap=win - step,
                             detrend='constant', scaling='density', mode='psd')
for i in range(s.shape[2]):
    row = [str(i * step + win // 2)]
    for c in range(ch):
        row += ['%.9g' % v for v in s[c, :bins, i]]
    print(' '.join(row))
)";

using SpectraByCentre = std::map<std::pair<qint64, qint64>, const TFResultBlock *>;

// Runs the started calculation over data (channel after channel) and compares every spectrum
// with scipy's of the same samples; results and ours (by centre and channel) hold the spectra.
void expectScipySpectra(TFPlotCalculation &calc, int fs, const std::vector<float> &data, int channels,
                        TFResultData &results, SpectraByCentre &ours)
{
    // Blocks of uneven length, as the data access delivers them.
    const int n = int(data.size()) / channels;
    QString error;
    for (int start = 0, len = 700; start < n; start += len, len = len == 700 ? 333 : 700) {
        const int count = std::min(len, n - start);
        std::vector<float> block(size_t(count) * channels);
        for (int c = 0; c < channels; ++c)
            std::copy_n(data.begin() + size_t(c) * n + start, count, block.begin() + size_t(c) * count);
        ASSERT_TRUE(calc.process(block.data(), count, channels, results, error)) << error.toStdString();
    }
    // One spectrum per step and channel once a whole window was seen.
    const int expectedSpectra = (n - calc.windowSamples()) / calc.samplesPerStep() + 1;
    ASSERT_EQ(results.size(), expectedSpectra * channels);

    for (const TFResultBlock &b : results) ours[{b.centreSample, b.channel}] = &b;

    QByteArray bytes(reinterpret_cast<const char *>(data.data()), int(data.size() * sizeof(float)));
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram("/usr/bin/python3",
                                      {"-c", kReference, QString::number(fs), QString::number(calc.windowSamples()),
                                       QString::number(calc.samplesPerStep()), QString::number(calc.bins()),
                                       QString::number(channels)},
                                      bytes, &out, &err),
              0)
        << err.toStdString();
    int compared = 0;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 1 + channels * calc.bins()) continue;
        const qint64 centre = f[0].toLongLong();
        for (int c = 0; c < channels; ++c) {
            auto it = ours.find({centre, c});
            ASSERT_NE(it, ours.end()) << "no spectrum centred at " << centre;
            for (int k = 0; k < calc.bins(); ++k) {
                const double ref = f[1 + c * calc.bins() + k].toDouble();
                const double got = it->second->values[size_t(k)];
                EXPECT_NEAR(got, ref, 1e-4 * std::max(1.0, ref)) << "centre " << centre << " ch " << c << " bin " << k;
            }
        }
        ++compared;
    }
    EXPECT_EQ(compared, expectedSpectra);
}

} // namespace

TEST(TFPlotCalculationTest, SpectraMatchScipyAndPeakAtTheSignalsFrequencies)
{
    // The algorithm reader finds its schema in the application folder's resources.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const int fs = 256, seconds = 20, channels = 2;
    const int n = fs * seconds;
    std::vector<float> data(size_t(n) * channels);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / fs;
        data[size_t(i)] = float(40.0 * std::sin(2 * M_PI * 10.0 * t) + 20.0 * std::sin(2 * M_PI * 20.0 * t) + 5.0);
        // The second channel: 10 Hz only in the second half.
        data[size_t(n) + size_t(i)] = float((t >= 10.0 ? 30.0 * std::sin(2 * M_PI * 10.0 * t + 0.3) : 0.0)
                                            + 2.0 * std::sin(2 * M_PI * 3.0 * t));
    }

    TFPlotCalculation calc;
    QString error;
    TFAnalysisSettings settings;   // 2 s windows, 0.25 s steps, up to 40 Hz
    ASSERT_TRUE(calc.start(fs, {"Fp1", "O2"}, {"EEG", "EEG"}, settings, error)) << error.toStdString();
    EXPECT_EQ(calc.bins(), 81);
    EXPECT_DOUBLE_EQ(calc.binWidth(), 0.5);

    TFResultData results;
    SpectraByCentre ours;
    ASSERT_NO_FATAL_FAILURE(expectScipySpectra(calc, fs, data, channels, results, ours));

    // The peaks: 10 and 20 Hz on the first channel; 10 Hz on the second only in its second half.
    auto peak = [&](const TFResultBlock &b, double lo, double hi) {
        int best = 0;
        for (int k = 0; k < calc.bins(); ++k)
            if (k * calc.binWidth() >= lo && k * calc.binWidth() <= hi && b.values[size_t(k)] > b.values[size_t(best)])
                best = k;
        return best * calc.binWidth();
    };
    const TFResultBlock &first = *ours.at({5 * fs, 0});
    EXPECT_DOUBLE_EQ(peak(first, 0, 40), 10.0);
    EXPECT_DOUBLE_EQ(peak(first, 15, 40), 20.0);
    EXPECT_DOUBLE_EQ(peak(*ours.at({5 * fs, 1}), 0, 40), 3.0);
    EXPECT_DOUBLE_EQ(peak(*ours.at({15 * fs, 1}), 0, 40), 10.0);
}

TEST(TFPlotCalculationTest, RefusesWhatItCannotAnalyse)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    TFPlotCalculation calc;
    QString error;
    TFAnalysisSettings settings;
    EXPECT_FALSE(calc.start(250.5, {"Fp1"}, {"EEG"}, settings, error));
    EXPECT_FALSE(calc.start(256, {}, {}, settings, error));
    settings.stepSeconds = 0.3;   // 76.8 samples
    EXPECT_FALSE(calc.start(256, {"Fp1"}, {"EEG"}, settings, error));
    settings = TFAnalysisSettings();
    std::vector<float> block(256 * 2);
    TFResultData results;
    EXPECT_FALSE(calc.process(block.data(), 256, 2, results, error));   // not started
    ASSERT_TRUE(calc.start(256, {"Fp1"}, {"EEG"}, settings, error)) << error.toStdString();
    EXPECT_FALSE(calc.process(block.data(), 256, 2, results, error));   // wrong channel count
    EXPECT_FALSE(error.isEmpty());
}

TEST(TFPlotCalculationTest, EverySpectrumHoldsTheAnnouncedBinsUpToTheHighestFrequency)
{
    // Highest frequencies that fall on a bin but are not exact in single precision, ones whose
    // quotient by the bin width comes out just below the bin's number in double precision
    // (9.2 / 0.4, 15.2 / 0.8), and steps whose seconds per step are no exact double (57 / 100,
    // 29 / 101): the plot reads bins() values of every spectrum, the last at the highest frequency.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    struct Case { int fs; double windowSeconds, maxFrequency, stepSeconds; };
    const Case cases[] = {{256, 2.5, 12.4, 0.25}, {256, 2.5, 39.6, 0.25}, {512, 1.25, 24.8, 0.25},
                          {256, 2.5, 9.2, 0.25},  {200, 1.25, 15.2, 0.25}, {256, 2.0, 40.0, 0.25},
                          {100, 2.0, 40.0, 0.57}, {101, 2.0, 40.0, 29.0 / 101}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.fs << " Hz, " << tc.windowSeconds << " s, " << tc.maxFrequency
                                        << " Hz, steps of " << tc.stepSeconds << " s");
        TFAnalysisSettings settings;
        settings.windowSeconds = tc.windowSeconds;
        settings.maxFrequency = tc.maxFrequency;
        settings.stepSeconds = tc.stepSeconds;
        TFPlotCalculation calc;
        QString error;
        ASSERT_TRUE(calc.start(tc.fs, {"Cz"}, {"EEG"}, settings, error)) << error.toStdString();
        const int lastBin = calc.bins() - 1;
        EXPECT_NEAR(lastBin * calc.binWidth(), tc.maxFrequency, 1e-9);

        // A tone at the highest frequency peaks in the last bin.
        const int n = 3 * calc.windowSamples();
        std::vector<float> data(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) data[size_t(i)] = float(30.0 * std::sin(2 * M_PI * tc.maxFrequency * i / tc.fs));
        TFResultData results;
        ASSERT_TRUE(calc.process(data.data(), n, 1, results, error)) << error.toStdString();
        ASSERT_FALSE(results.isEmpty());
        for (const TFResultBlock &b : results) {
            ASSERT_EQ(b.values.size(), size_t(calc.bins())) << "centre " << b.centreSample;
            const auto peak = std::max_element(b.values.begin(), b.values.end()) - b.values.begin();
            EXPECT_EQ(peak, lastBin) << "centre " << b.centreSample;
        }
    }
}

TEST(TFPlotCalculationTest, OddAndUnevenWindowsMatchScipy)
{
    // Windows of whole steps that are no power of two, odd ones included, up to the Nyquist
    // frequency; a tone over noise and a channel of zeros.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    struct Case { int fs; double windowSeconds, maxFrequency; };
    const Case cases[] = {{500, 0.75, 250.0}, {500, 1.25, 40.0}, {200, 0.75, 100.0}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.fs << " Hz, " << tc.windowSeconds << " s");
        const int channels = 2, n = tc.fs * 6;
        std::vector<float> data(static_cast<size_t>(n) * channels, 0.0f);
        unsigned noise = 12345;
        for (int i = 0; i < n; ++i) {
            noise = noise * 1103515245u + 12345u;
            data[size_t(i)] = float(20.0 * std::sin(2 * M_PI * 37.0 * i / tc.fs) + 3.0
                                    + 5.0 * (double(noise >> 8) / double(1u << 24) - 0.5));
        }
        TFAnalysisSettings settings;
        settings.windowSeconds = tc.windowSeconds;
        settings.maxFrequency = tc.maxFrequency;
        TFPlotCalculation calc;
        QString error;
        ASSERT_TRUE(calc.start(tc.fs, {"Cz", "Pz"}, {"EEG", "EEG"}, settings, error)) << error.toStdString();
        TFResultData results;
        SpectraByCentre ours;
        ASSERT_NO_FATAL_FAILURE(expectScipySpectra(calc, tc.fs, data, channels, results, ours));
    }
}
