// The trend modules under the pipeline runner itself (priming cycle, 10 s blocks, outputs read
// back as the trend plug-in reads them): electrode filter, amplitude, line length, R-wave
// candidates and the ECG analyser over a generated recording with an ECG channel.
#include "Mavrel.h"

#include "DorvikSeg.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

#include <cmath>
#include <random>
#include <vector>

namespace {

QByteArray setup()
{
    const char *algorithm =
        "<Algorithm>"
        "<Module name=\"ElectrodeFilter\" library=\"Ivrel\"><Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/></Module>"
        "<Module name=\"Amplitude\" library=\"Jastor\"><Connect module=\"ElectrodeFilter\" source=\"Output\" destination=\"EEG\"/></Module>"
        "<Module name=\"LineLength\" library=\"Korvel\"><Param name=\"WinLength\" value=\"2\"/>"
        "<Connect module=\"ElectrodeFilter\" source=\"Output\" destination=\"Input\"/></Module>"
        "<Module name=\"RWave\" library=\"RWave\"><Connect module=\"Engine\" source=\"EEG\" destination=\"EEG\"/></Module>"
        "<Module name=\"Ulvane\" library=\"Ulvane\">"
        "<Connect module=\"RWave\" source=\"ECG\" destination=\"ECG\"/><Connect module=\"RWave\" source=\"Output\" destination=\"Input\"/></Module>"
        "</Algorithm>";
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                     "<AlgorithmDefinition Inline=\"true\">";
    xml += algorithm;
    xml += "</AlgorithmDefinition>\n<SecondsPerCycle num=\"1\" den=\"2\" />\n";
    for (const char *o : {"AmpMax|Amplitude|AmpMax|TSuBM_FC", "LL|LineLength|Output|TSuBM_FC",
                          "Output4|Ulvane|OutputCont|TSuBM_FC", "Beats|Ulvane|OutputDet|Bin"}) {
        const QList<QByteArray> p = QByteArray(o).split('|');
        xml += "<Output Name=\"" + p[0] + "\" Type=\"" + p[3] + "\"><ModuleName>" + p[1] + "</ModuleName><ConnectorName>"
               + p[2] + "</ConnectorName></Output>\n";
    }
    return xml + "</ORVProcessorSetup>";
}

}  // namespace

TEST(TrendPipeline, ModulesUnderTheRunner)
{
    // The algorithm reader finds its schema in the Resources folder of the program's folder,
    // else of the working folder; this test program lives outside the application folder.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    void *h = orvCreateOrvProcessor(setup().constData(), 0);
    ASSERT_NE(h, nullptr);
    const int rate[2] = {256, 1};
    const char *pos[] = {"Fp1", "F3", "T3", "X9", "ECG1"};
    const char *neg[] = {"Avg", "Avg", "Avg", "Avg", ""};
    const char *types[] = {"EEG", "EEG", "EEG", "EEG", "ECG"};
    ASSERT_GE(orvConfigureInput(h, "EEG", rate, 5, pos, neg, types, 0), 0);
    ASSERT_GE(orvInit(h), 0);
    const QString amp = QString::fromUtf8(orvGetOutputConfig(h, "AmpMax"));
    EXPECT_TRUE(amp.contains("\"T7\"") && amp.contains("\"Fp1\"") && !amp.contains("X9") && !amp.contains("ECG1"))
        << amp.toStdString();

    // 60 s: 10 Hz sine of 50 µV on the EEG channels, R waves at 75 bpm on the ECG.
    const int fs = 256, seconds = 60, block = 10 * fs;
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 10.0);
    std::vector<double> beats;
    for (double t = 0.5; t < seconds; t += 0.8) beats.push_back(t);
    std::vector<long long> detected;
    std::vector<float> lastBpm, lastAmp, lastLL;
    for (int start = 0; start < seconds * fs; start += block) {
        std::vector<float> data(size_t(block) * 5);
        for (int i = 0; i < block; ++i) {
            const double t = double(start + i) / fs;
            for (int c = 0; c < 4; ++c) data[size_t(c) * block + i] = float(50.0 * std::sin(2 * M_PI * 10.0 * t + c));
            double ecg = noise(gen);
            for (double b : beats)
                if (std::fabs(t - b) < 0.06) ecg += 1000.0 * std::exp(-0.5 * std::pow((t - b) / 0.01, 2));
            data[size_t(4) * block + i] = float(ecg);
        }
        ASSERT_GE(orvSend(h, "EEG", block, 5, data.data(), nullptr, 0), 0);
        float *d = nullptr, *r = nullptr;
        int rows = 0, cols = 0;
        ASSERT_EQ(orvGetOutputStream(h, "Output4", &d, &r, &rows, &cols), 0);
        ASSERT_EQ(cols, 4);
        lastBpm.assign(d, d + rows);
        ASSERT_EQ(orvGetOutputStream(h, "AmpMax", &d, &r, &rows, &cols), 0);
        ASSERT_EQ(cols, 3);
        lastAmp.assign(d + rows - 1, d + rows);
        ASSERT_EQ(orvGetOutputStream(h, "LL", &d, &r, &rows, &cols), 0);
        lastLL.assign(d + rows - 1, d + rows);
        int packets = 0;
        char *bytes = nullptr;
        unsigned *sizes = nullptr;
        if (orvGetOutputStreamBF(h, "Beats", &packets, &bytes, &sizes) >= 0) {
            for (int p = 0; p < packets; ++p) {
                std::vector<DorvikSeg> segs;
                bin2segments(QByteArray(bytes, int(sizes[p])), segs);
                for (const DorvikSeg &s : segs)
                    detected.push_back((long long)s.Begin.cycleNum * s.Begin.samplesPerCycle + std::llround(s.Begin.sampleOffset));
                bytes += sizes[p];
            }
        }
    }
    // Beats at their sample positions to within 10 ms; the rate at 75 bpm.
    ASSERT_GT(detected.size(), 60u);
    for (long long pos : detected) {
        double best = 1e9;
        for (double b : beats) best = std::min(best, std::fabs(pos - b * fs));
        EXPECT_LE(best, 0.010 * fs) << pos;
    }
    ASSERT_FALSE(lastBpm.empty());
    EXPECT_NEAR(lastBpm.back(), 75.0f, 1.0f);
    // Mean of a rectified 50 µV sine: 100 / pi µV through the smoothing kernel (gain about 1).
    EXPECT_NEAR(lastAmp[0], 100.0 / M_PI, 0.05 * 100.0 / M_PI);
    // Line length over 2 s of a 10 Hz, 50 µV sine: 20 rises and falls of 100 µV each per second.
    EXPECT_NEAR(lastLL[0], 2 * 20 * 100.0, 0.03 * 4000.0);
    orvDestroyOrvProcessor(h);
}
