// The ECG analyser behind the R-wave candidate detector, as the trend pipeline chains them, on
// synthetic ECG with known beat times: rates from 30 to 180 bpm, ectopic beats, a pause, noise
// and baseline wander, a stretch of absent samples. Plus the set-up rules of the analyser.
#include "ModuleTestSupport.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ModuleTest;

namespace {

constexpr int kSpc = 128;       // 256 Hz, half-second cycles
constexpr double kFs = 256.0;

struct Beat
{
    double time;   // seconds
    bool ectopic;
};

struct Recording
{
    std::vector<Beat> beats;
    std::vector<float> ecg;  // one channel
    std::vector<float> rel;
    std::vector<std::pair<double, double>> steady;  // (from, to, rate) windows to check
    std::vector<double> steadyRate;
};

double gauss(double t, double centre, double sigma)
{
    const double z = (t - centre) / sigma;
    return std::exp(-0.5 * z * z);
}

// 40 s at each rate; ectopic beats (early, wide, tall, no P wave, then a compensatory pause)
// at 60 and 120 bpm; a missed beat (a 2 s pause) at 60 bpm.
Recording makeRecording()
{
    Recording rec;
    const std::vector<double> rates = {30, 60, 90, 120, 150, 180};
    double t = 1.0;
    for (double rate : rates) {
        const double rr = 60.0 / rate;
        const double end = t + 40.0;
        int n = 0;
        const double from = t;
        while (t < end) {
            const bool ectopic = (rate == 60 && n % 25 == 13) || (rate == 120 && n % 40 == 13);
            if (ectopic) {
                rec.beats.push_back({t - 0.3 * rr, true});  // early; the next one stays in time
            } else if (rate == 60 && n == 6) {
                // a missed beat: nothing here
            } else {
                rec.beats.push_back({t, false});
            }
            t += rr;
            ++n;
        }
        // The rate over the look-back window is steady once 12 s of this rate lie behind.
        rec.steady.emplace_back(from + 12.0, end - 0.5);
        rec.steadyRate.push_back(rate);
    }
    const size_t samples = size_t((t + 2.0) * kFs / kSpc) * kSpc;
    rec.ecg.assign(samples, 0.0f);
    rec.rel.assign(samples, 1.0f);
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (size_t i = 0; i < samples; ++i) {
        const double ts = i / kFs;
        double v = 0.05 * std::sin(2 * M_PI * 0.3 * ts) + noise(gen);
        for (const Beat &b : rec.beats) {
            if (std::fabs(ts - b.time) > 0.6) continue;
            if (b.ectopic) {
                v += 1.5 * gauss(ts, b.time, 0.018) - 0.3 * gauss(ts, b.time + 0.05, 0.02)
                     - 0.4 * gauss(ts, b.time + 0.25, 0.06);
            } else {
                v += 0.15 * gauss(ts, b.time - 0.16, 0.025) - 0.1 * gauss(ts, b.time - 0.025, 0.008)
                     + 1.0 * gauss(ts, b.time, 0.009) - 0.2 * gauss(ts, b.time + 0.03, 0.01)
                     + 0.25 * gauss(ts, b.time + 0.25, 0.04);
            }
        }
        rec.ecg[i] = float(v * 1000.0);  // µV
    }
    return rec;
}

struct Chain
{
    LoadedModule rwave{"RWave", "RWave"};
    LoadedModule ulvane;
    ModuleHarness front{rwave.get(), Rational::Rational<int>(1, 2)};
    std::unique_ptr<ModuleHarness> back;
    TimeSeriesInfo<2> input;

    explicit Chain(const std::map<QString, QString> &params) : ulvane("Ulvane", "Ulvane", params)
    {
        back = std::make_unique<ModuleHarness>(ulvane.get(), Rational::Rational<int>(1, 2));
        input = source(kSpc, 2, {"Fp1", "ECG1"});
        input.channels[1].type = ELEC_ECG;
    }

    void init()
    {
        QString error;
        ASSERT_EQ(front.connectTS("EEG", input, error), 0);
        ASSERT_EQ(front.init(error), 0) << error.toStdString();
        ASSERT_EQ(back->connectTS("ECG", front.outputTS("ECG")->getTSInfo(), error), 0);
        const ConnectorBin *out = front.outputBin("Output");
        ASSERT_EQ(back->connectBin("Input", out->getSubtype(), out->getParameterBlock(), error), 0);
        ASSERT_EQ(back->init(error), 0) << error.toStdString();
    }

    // One cycle through both modules; the first cycle is the runner's priming cycle.
    void cycle(const std::vector<float> &eeg, const std::vector<float> &rel)
    {
        QString error;
        front.setCycleTS("EEG", eeg, rel);
        ASSERT_EQ(front.runCycle(error), 0) << error.toStdString();
        std::vector<float> ecgRel;
        const std::vector<float> ecg = front.emitted("ECG", &ecgRel);
        back->setCycleTS("ECG", ecg, ecgRel);
        back->setCycleBin("Input", front.emittedBin("Output"));
        ASSERT_EQ(back->runCycle(error), 0) << error.toStdString();
    }
};

long long absolutePosition(const s_Cyple &c)
{
    return (long long)c.cycleNum * c.samplesPerCycle + (long long)std::llround(c.sampleOffset);
}

}  // namespace

TEST(Ulvane, BeatsAndRateOnSyntheticEcg)
{
    Recording rec = makeRecording();
    // One second of absent samples at 150 bpm: no beat may come from it.
    const size_t gapBegin = size_t(175.3 * kFs), gapEnd = size_t(176.3 * kFs);
    for (size_t i = gapBegin; i < gapEnd; ++i) {
        rec.ecg[i] = 50000.0f;
        rec.rel[i] = 0.0f;
    }
    Chain chain(std::map<QString, QString>{{"BPMMIN", "25"}});
    chain.init();
    if (HasFatalFailure()) return;

    std::vector<long long> detected;
    std::vector<std::pair<double, float>> rates;  // (time of the cycle's end, bpm) when CALCED
    chain.cycle(std::vector<float>(2 * kSpc, 0.0f), std::vector<float>(2 * kSpc, 0.0f));
    for (size_t start = 0; start + kSpc <= rec.ecg.size(); start += kSpc) {
        std::vector<float> eeg(2 * kSpc), rel(2 * kSpc, 1.0f);
        for (int r = 0; r < kSpc; ++r) {
            eeg[size_t(r)] = 10.0f * std::sin(r * 0.3f);
            eeg[size_t(kSpc + r)] = rec.ecg[start + size_t(r)];
            rel[size_t(kSpc + r)] = rec.rel[start + size_t(r)];
        }
        chain.cycle(eeg, rel);
        if (HasFatalFailure()) return;
        std::vector<DorvikSeg> beats;
        ASSERT_EQ(bin2segments(chain.back->emittedBin("OutputDet"), beats), 0);
        for (const DorvikSeg &b : beats) detected.push_back(absolutePosition(b.Begin));
        const std::vector<float> cont = chain.back->emitted("OutputCont");
        ASSERT_EQ(cont.size(), 4u);
        if (cont[3] == 1.0f) rates.emplace_back((start + kSpc) / kFs, cont[0]);
    }

    // Every detection is a real beat to within 10 ms; the beats of the gap and those next to it
    // aside, nearly every real beat is found, every ectopic one included.
    const double tolerance = 0.010 * kFs;
    auto truePosition = [](const Beat &b) { return b.time * kFs; };
    int found = 0, expected = 0, ectopicFound = 0, ectopicTotal = 0;
    for (long long d : detected) {
        double best = 1e9;
        for (const Beat &b : rec.beats) best = std::min(best, std::fabs(d - truePosition(b)));
        EXPECT_LE(best, tolerance) << "detection at " << d / kFs << " s is no beat";
    }
    for (const Beat &b : rec.beats) {
        if (b.time < 4.0 || b.time > rec.ecg.size() / kFs - 3.0) continue;
        if (b.time > 175.0 && b.time < 177.5) continue;
        ++expected;
        bool hit = false;
        for (long long d : detected) hit = hit || std::fabs(d - truePosition(b)) <= tolerance;
        found += hit ? 1 : 0;
        if (b.ectopic) {
            ++ectopicTotal;
            ectopicFound += hit ? 1 : 0;
        }
        if (!hit) ADD_FAILURE() << "beat at " << b.time << " s missed";
    }
    EXPECT_GT(expected, 300);
    EXPECT_GE(found, expected * 98 / 100) << found << " of " << expected;
    EXPECT_GE(ectopicTotal, 3);
    EXPECT_EQ(ectopicFound, ectopicTotal);
    for (long long d : detected) EXPECT_FALSE(d >= long(gapBegin) && d < long(gapEnd));

    // The rate over the look-back window, once it holds one rate only, is that rate to within
    // 1 bpm. While an ectopic beat, the pause or the gap lies in the window, the mean interval
    // depends on where the window cuts the early and the compensating interval, and the beat
    // after a pause counts the long interval until the next beat shows it to be one: 15 %.
    std::vector<double> irregular = {175.3, 176.3};
    for (size_t i = 1; i < rec.beats.size(); ++i)
        if (rec.beats[i].ectopic
            || (i > 1 && rec.beats[i].time - rec.beats[i - 1].time
                             > 1.9 * (rec.beats[i - 1].time - rec.beats[i - 2].time)))
            irregular.push_back(rec.beats[i].time);
    for (size_t s = 0; s < rec.steady.size(); ++s) {
        int checked = 0;
        for (const auto &r : rates) {
            if (r.first < rec.steady[s].first || r.first > rec.steady[s].second) continue;
            bool disturbed = false;
            for (double t : irregular) disturbed = disturbed || (r.first > t - 1.0 && r.first < t + 13.0);
            EXPECT_NEAR(r.second, rec.steadyRate[s], disturbed ? 0.15 * rec.steadyRate[s] : 1.0)
                << "at " << r.first << " s";
            checked += disturbed ? 0 : 1;
        }
        EXPECT_GT(checked, 5) << "rate " << rec.steadyRate[s];
    }
}

// A beat is dated at the sample of its R peak: R waves whose tallest sample lies on a known
// sample, at 60 bpm, give beats at exactly those samples, whatever sample of the cycle the peak
// falls on.
TEST(Ulvane, BeatsAtTheSampleOfTheirPeak)
{
    Chain chain(std::map<QString, QString>{{"BPMMIN", "25"}});
    chain.init();
    if (HasFatalFailure()) return;
    std::vector<long long> peaks;
    for (int k = 2; k < 40; ++k) peaks.push_back((long long)k * (long long)kFs + (k * 37) % kSpc);
    std::mt19937 gen(8);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<long long> detected;
    chain.cycle(std::vector<float>(2 * kSpc, 0.0f), std::vector<float>(2 * kSpc, 0.0f));
    for (int c = 0; c < 84; ++c) {
        std::vector<float> eeg(2 * kSpc), rel(2 * kSpc, 1.0f);
        for (int r = 0; r < kSpc; ++r) {
            const long long j = (long long)c * kSpc + r;
            double v = noise(gen);
            for (long long p : peaks)
                if (std::llabs(j - p) < 40) v += 1000.0 * gauss(double(j), double(p), 0.009 * kFs);
            eeg[size_t(r)] = 10.0f * std::sin(r * 0.3f);
            eeg[size_t(kSpc + r)] = float(v);
        }
        chain.cycle(eeg, rel);
        if (HasFatalFailure()) return;
        std::vector<DorvikSeg> beats;
        ASSERT_EQ(bin2segments(chain.back->emittedBin("OutputDet"), beats), 0);
        for (const DorvikSeg &b : beats) detected.push_back(absolutePosition(b.Begin));
    }
    ASSERT_GT(detected.size(), 25u);
    for (long long d : detected) {
        long long offset = 1 << 30;
        for (long long p : peaks)
            if (std::llabs(d - p) < std::llabs(offset)) offset = d - p;
        EXPECT_EQ(offset, 0) << "beat at sample " << d;
    }
}

// A stream without ECG channels: the analyser starts, names its outputs "_NODATA_..." and
// reports nothing.
TEST(Ulvane, NoEcgChannel)
{
    Chain chain(std::map<QString, QString>{});
    chain.input = source(kSpc, 2, {"Fp1", "Fp2"});
    chain.init();
    if (HasFatalFailure()) return;
    QStringList labels;
    for (const s_TSChannel &c : chain.back->outputTS("OutputCont")->getTSInfo().channels) labels << c.label;
    EXPECT_EQ(labels, QStringList({"_NODATA_bpm", "_NODATA_RR", "_NODATA_CSI", "_NODATA_CALCED"}));
    for (int k = 0; k < 4; ++k) chain.cycle(std::vector<float>(2 * kSpc, 1.0f), std::vector<float>(2 * kSpc, 1.0f));
    std::vector<float> rel;
    const std::vector<float> cont = chain.back->emitted("OutputCont", &rel);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(cont[size_t(c)], 0.0f);
        EXPECT_EQ(rel[size_t(c)], 0.0f);
    }
    EXPECT_TRUE(chain.back->emittedBin("OutputDet").isEmpty());
}

// Parameter ranges, the output window and delay, the subtype rule and refused streams.
TEST(Ulvane, InitRules)
{
    auto block = [](int spc, int channels) {
        s_ParamBlockType1 p;
        p.samplesPerCycle = spc;
        p.samplesPerSecond = spc;
        p.maxSegmentDelay = 1;
        p.maxSegmentLength = 0.1;
        for (int c = 0; c < channels; ++c) p.channels.emplace_back(QString("ECG%1").arg(c + 1), QString());
        QByteArray xml;
        param2xml(p, xml);
        return xml;
    };
    struct Case
    {
        std::map<QString, QString> params;
        const char *subtype;
        int blockSpc;
        int ecgSpc;
        int ecgChannels;
        bool ok;
        const char *message;
    };
    const std::vector<Case> cases = {
        {{}, "DORVIKPARAMBLOCKTYPE1", 256, 256, 1, true, ""},
        {{{"ESD_BPM_ACT_PERC", "1"}, {"RVAL_DURMAX", "1"}}, "DorvikParamBlockType1", 256, 256, 1, true, ""},
        {{{"RVAL_AMPRATIO", "1.5"}}, "DorvikParamBlockType1", 256, 256, 1, false,
         "Module U: Module parameter \"RVAL_AMPRATIO\" out of range."},
        {{{"PRWINDOW", "-1"}}, "DorvikParamBlockType1", 256, 256, 1, false,
         "Module U:init() - function makeParameterRangeChecks() returned with error."},
        {{{"BPMMIN", "0"}}, "DorvikParamBlockType1", 256, 256, 1, false, "BPMMAX and BPMMIN must be above 0"},
        {{}, "VeltriConnBGV1", 256, 256, 1, false, "Module U:init() - init of ConnectorBin connector 'Input' failed."},
        {{}, "DorvikParamBlockType1", 0, 0, 1, false, "samples per cycle; the ECG cannot be analysed"},
        {{}, "DorvikParamBlockType1", 256, 128, 1, false, "delivers 128 samples per cycle"},
        {{}, "DorvikParamBlockType1", 256, 256, 1 - 1, false, "delivers 0 channels for 1 candidate channels"},
    };
    for (const Case &c : cases) {
        LoadedModule m("Ulvane", "U", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("ECG", source(c.ecgSpc, c.ecgChannels), error), 0);
        ASSERT_EQ(h.connectBin("Input", c.subtype, block(c.blockSpc, 1), error), 0);
        LogCapture log;
        EXPECT_EQ(h.init(error) == 0, c.ok) << c.message << log.all().toStdString();
        if (!c.ok) {
            EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
        }
        if (c.ok && c.params.empty()) {
            // Two longest RR intervals (2 x 1.5 s) of one-second cycles: rows -3..0; delay
            // (0 + floor(2560 / 2)) / 256 values.
            const TimeSeriesInfo<2> out = h.outputTS("OutputCont")->getTSInfo();
            EXPECT_EQ(out.first[0], -3);
            EXPECT_EQ(out.last[0], 0);
            EXPECT_EQ(out.delay, Rational::Rational<int>(5, 1));
            EXPECT_EQ(h.outputBin("OutputDet")->getSubtype(), QString("DORVIKPARAMBLOCKTYPE1"));
        }
    }
}

namespace {

// The analyser's parameters as a shipped algorithm file sets them.
std::map<QString, QString> ulvaneParamsOf(const QString &file)
{
    QFile f(QStringLiteral(QUORVEX_SOURCE_DIR "/Platform/Mavrel/algorithms/") + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    std::map<QString, QString> params;
    const int begin = text.indexOf(QStringLiteral("<Module name=\"Ulvane\""));
    const int end = text.indexOf(QStringLiteral("</Module>"), begin);
    EXPECT_GE(begin, 0) << file.toStdString();
    const QRegularExpression param(QStringLiteral("<Param name=\"([A-Z_]+)\" value=\"([^\"]*)\"/>"));
    for (auto it = param.globalMatch(text.mid(begin, end - begin)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        params[m.captured(1)] = m.captured(2);
    }
    return params;
}

// The peaks (middles of the segments) of the candidates RWave sends for one ECG channel sampled
// at `rate` Hz, in one-second cycles.
std::vector<long long> rwavePeaks(int rate, const std::vector<float> &ecg)
{
    std::vector<long long> found;
    LoadedModule rwave("RWave", "RWave");
    ModuleHarness h(rwave.get(), Rational::Rational<int>(1, 1));
    QString error;
    EXPECT_EQ(h.connectTS("EEG", source(rate, 1, {"ECG"}), error), 0);
    if (h.init(error) != 0) {
        ADD_FAILURE() << error.toStdString();
        return found;
    }
    h.setCycleTS("EEG", std::vector<float>(size_t(rate), 0.0f), std::vector<float>(size_t(rate), 0.0f));
    EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
    // Two seconds of flat line after the recording let the last candidate out.
    for (size_t start = 0; start < ecg.size() + 2 * size_t(rate); start += size_t(rate)) {
        std::vector<float> x(size_t(rate), 0.0f);
        for (size_t i = 0; i < x.size() && start + i < ecg.size(); ++i) x[i] = ecg[start + i];
        h.setCycleTS("EEG", x, std::vector<float>(size_t(rate), 1.0f));
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<DorvikSeg> segments;
        EXPECT_EQ(bin2segments(h.emittedBin("Output"), segments), 0);
        for (const DorvikSeg &s : segments)
            found.push_back((absolutePosition(s.Begin) + absolutePosition(s.End)) / 2);
    }
    return found;
}

}  // namespace

// The amplitude and slope check of a candidate against the beats of the last seconds must run
// with the parameters the trend pipelines use: a small sharp wave after every R wave at 60 bpm
// (a quarter of the R wave, as T waves or artefacts give) is no beat, and the rate stays 60.
TEST(Ulvane, TheAlgorithmFilesParametersRejectSmallCandidatesBetweenTheBeats)
{
    for (const QString &file : {QStringLiteral("veltri_algorithm_EMU.xml"), QStringLiteral("veltriicu_algorithm_ICU.xml")}) {
        SCOPED_TRACE(file.toStdString());
        const std::map<QString, QString> params = ulvaneParamsOf(file);
        ASSERT_EQ(params.count(QStringLiteral("BPMMIN")), 1u);
        Chain chain(params);
        chain.init();
        if (HasFatalFailure()) return;
        // Peaks (sample of the stream, amplitude in µV): R waves each second, the small wave 0.45 s after.
        std::vector<std::pair<long, double>> peaks;
        for (int k = 1; k < 120; ++k) {
            peaks.emplace_back(long((k + 0.3) * kFs), 1000.0);
            peaks.emplace_back(long((k + 0.75) * kFs), 250.0);
        }
        std::mt19937 gen(3);
        std::normal_distribution<double> noise(0.0, 10.0);
        double sum = 0.0;
        int rows = 0;
        double id = 0.0;
        // 120 s; the candidates come as the detector would send them, each once its end has
        // passed, with its extent, channel, identity and amplitude.
        for (int c = 0; c < 240; ++c) {
            std::vector<float> eeg(2 * kSpc, 0.0f), rel(2 * kSpc, 1.0f);
            for (int i = 0; i < kSpc; ++i) {
                const long j = long(c) * kSpc + i;
                double v = noise(gen);
                for (const auto &p : peaks)
                    if (std::abs(j - p.first) < 150)
                        v += p.second * gauss(double(j), double(p.first), (p.second > 500.0 ? 0.009 : 0.004) * kFs);
                eeg[size_t(kSpc + i)] = float(v);
            }
            QString error;
            chain.front.setCycleTS("EEG", eeg, rel);
            ASSERT_EQ(chain.front.runCycle(error), 0) << error.toStdString();
            std::vector<float> ecgRel;
            const std::vector<float> ecg = chain.front.emitted("ECG", &ecgRel);
            chain.back->setCycleTS("ECG", ecg, ecgRel);
            std::vector<DorvikSeg> candidates;
            for (const auto &p : peaks) {
                const long at = p.first - kSpc;   // the detector's output lags one cycle
                if ((p.first + 10) / kSpc != c - 1) continue;
                const auto cyple = [](long position) {
                    s_Cyple cy;
                    cy.samplesPerCycle = kSpc;
                    cy.cycleNum = quint32(position / kSpc);
                    cy.sampleOffset = double(position % kSpc);
                    return cy;
                };
                DorvikSeg s;
                s.Begin = cyple(at - 10);
                s.End = cyple(at + 10);
                s.Id = {id++};
                s.channels = {1};
                s.Amplitude = {p.second};
                candidates.push_back(s);
            }
            QByteArray block;
            segments2bin(candidates, block);
            chain.back->setCycleBin("Input", block);
            ASSERT_EQ(chain.back->runCycle(error), 0) << error.toStdString();
            const std::vector<float> cont = chain.back->emitted("OutputCont");
            ASSERT_EQ(cont.size(), 4u);
            if (c > 120 && cont[3] == 1.0f) {
                sum += cont[0];
                ++rows;
            }
        }
        ASSERT_GT(rows, 50);
        EXPECT_NEAR(sum / rows, 60.0, 2.0);
    }
}

// The shipped pipelines read heart rates up to their BPMMAX of 250: at fast rates the noise
// windows beside a candidate must not reach the neighbouring R waves, or every beat fails the
// peak-to-noise check and the trend shows no rate at all. ECG with R waves, S waves and T waves
// that come closer as the rate rises, 256 Hz, half-second cycles, through the detector.
TEST(Ulvane, TheAlgorithmFilesParametersReadFastRates)
{
    for (const QString &file : {QStringLiteral("veltri_algorithm_EMU.xml"), QStringLiteral("veltriicu_algorithm_ICU.xml")}) {
        const std::map<QString, QString> params = ulvaneParamsOf(file);
        for (double bpm : {120.0, 200.0, 225.0, 245.0}) {
            SCOPED_TRACE(file.toStdString() + " at " + std::to_string(int(bpm)) + " bpm");
            Chain chain(params);
            chain.init();
            if (HasFatalFailure()) return;
            const double rr = 60.0 / bpm;
            std::mt19937 gen(9);
            std::normal_distribution<double> noise(0.0, 20.0);
            double sum = 0.0;
            int rows = 0;
            chain.cycle(std::vector<float>(2 * kSpc, 0.0f), std::vector<float>(2 * kSpc, 0.0f));
            for (int c = 0; c < 120; ++c) {  // 60 s
                std::vector<float> eeg(2 * kSpc, 0.0f), rel(2 * kSpc, 1.0f);
                for (int i = 0; i < kSpc; ++i) {
                    const double t = (double(c) * kSpc + i) / kFs;
                    const double r = std::round(t / rr) * rr;  // the nearest R wave
                    double v = noise(gen) + 1000.0 * gauss(t, r, 0.009) - 150.0 * gauss(t, r + 0.03, 0.01);
                    for (double beat : {r - rr, r}) v += 250.0 * gauss(t, beat + 0.35 * rr, 0.03);
                    eeg[size_t(kSpc + i)] = float(v);
                }
                chain.cycle(eeg, rel);
                if (HasFatalFailure()) return;
                const std::vector<float> cont = chain.back->emitted("OutputCont");
                ASSERT_EQ(cont.size(), 4u);
                if (c >= 40 && cont[3] == 1.0f) {
                    sum += cont[0];
                    ++rows;
                }
            }
            EXPECT_GE(rows, 75) << "rate read in " << rows << " of 80 cycles";
            EXPECT_NEAR(rows > 0 ? sum / rows : 0.0, bpm, 1.0);
        }
    }
}

// An R wave followed 0.15 s later by a taller one whose stretch above the threshold lasts long
// (fast ripple after it): the two are closer than the refractory time (0.2 s by default), so only
// the taller one may leave the detector, however long its stretch lasts.
TEST(Ulvane, RWaveKeepsTheTallerOfTwoCandidatesWithinTheRefractoryTime)
{
    for (int rate : {256, 333}) {
        SCOPED_TRACE(rate);
        const double small = 7.0, tall = 7.15;
        std::vector<float> ecg(size_t(12 * rate));
        for (size_t i = 0; i < ecg.size(); ++i) {
            const double t = double(i) / rate;
            double v = 10.0 * std::sin(2 * M_PI * 7.0 * t);
            for (double beat = 0.5; beat < 12.0; beat += 1.0) v += 1000.0 * gauss(t, beat, 0.009);
            v += 600.0 * gauss(t, small, 0.009) + 1500.0 * gauss(t, tall, 0.009);
            if (t > tall + 0.03 && t < tall + 0.3) v += 200.0 * std::sin(2 * M_PI * 40.0 * (t - tall));
            ecg[i] = float(v);
        }
        const std::vector<long long> found = rwavePeaks(rate, ecg);
        std::vector<long long> near;
        for (long long peak : found)
            if (peak > 6.8 * rate && peak < 7.35 * rate) near.push_back(peak);
        EXPECT_EQ(near.size(), 1u) << "first at " << (near.empty() ? -1 : near[0]) << ", small wave at "
                                   << std::lround(small * rate) << ", tall one at " << std::lround(tall * rate);
        if (near.size() == 1) {
            EXPECT_NEAR(double(near[0]), tall * rate, 2.0);
        }
        // The twelve regular beats around them are all there.
        EXPECT_EQ(found.size(), 13u);
    }
}

// A stretch of absent ECG is no pause: the interval between the beats on either side of it is
// not known. At 75 bpm with the algorithm file's parameters (RR up to 3 s read), 1.2 s of absent
// ECG leaves the rate at the beats' own 75 bpm and the RR channel at their 0.8 s; the beat after
// the stretch carries no RR.
TEST(Ulvane, AbsentEcgIsNoPause)
{
    const std::map<QString, QString> params = ulvaneParamsOf(QStringLiteral("veltri_algorithm_EMU.xml"));
    Chain chain(params);
    chain.init();
    if (HasFatalFailure()) return;
    const double rr = 0.8, gapBegin = 30.3, gapEnd = 31.5;
    std::mt19937 gen(9);
    std::normal_distribution<double> noise(0.0, 20.0);
    chain.cycle(std::vector<float>(2 * kSpc, 0.0f), std::vector<float>(2 * kSpc, 0.0f));
    int rows = 0, beatsAfter = 0;
    for (int c = 0; c < 120; ++c) {  // 60 s
        std::vector<float> eeg(2 * kSpc, 0.0f), rel(2 * kSpc, 1.0f);
        for (int i = 0; i < kSpc; ++i) {
            const double t = (double(c) * kSpc + i) / kFs;
            const double r = std::round(t / rr) * rr;  // the nearest R wave
            double v = noise(gen) + 1000.0 * gauss(t, r, 0.009) - 150.0 * gauss(t, r + 0.03, 0.01);
            for (double beat : {r - rr, r}) v += 250.0 * gauss(t, beat + 0.35 * rr, 0.03);
            const bool absent = t > gapBegin && t < gapEnd;
            eeg[size_t(kSpc + i)] = absent ? 0.0f : float(v);
            rel[size_t(kSpc + i)] = absent ? 0.0f : 1.0f;
        }
        chain.cycle(eeg, rel);
        if (HasFatalFailure()) return;
        std::vector<DorvikSeg> beats;
        ASSERT_EQ(bin2segments(chain.back->emittedBin("OutputDet"), beats), 0);
        for (const DorvikSeg &b : beats) {
            const double t = absolutePosition(b.Begin) / kFs;
            ASSERT_FALSE(b.Duration.empty());
            if (t > gapEnd) ++beatsAfter;
            // The first beat after the stretch has no interval; every other one has its own.
            if (t > gapEnd && t < gapEnd + rr) EXPECT_EQ(b.Duration[0], 0.0) << "beat at " << t << " s";
            else if (t > 20.0) EXPECT_NEAR(b.Duration[0], rr, 0.01) << "beat at " << t << " s";
        }
        const std::vector<float> cont = chain.back->emitted("OutputCont");
        ASSERT_EQ(cont.size(), 4u);
        if (c >= 40 && cont[3] == 1.0f) {
            ++rows;
            EXPECT_NEAR(cont[0], 75.0, 1.0) << "at " << (c + 1) * 0.5 << " s";
            // The row of the beat without an interval has none to show.
            EXPECT_TRUE(cont[1] == 0.0f || std::fabs(cont[1] - rr) < 0.01) << cont[1] << " at " << (c + 1) * 0.5 << " s";
        }
    }
    EXPECT_GT(rows, 40);
    EXPECT_GT(beatsAfter, 30);
}
