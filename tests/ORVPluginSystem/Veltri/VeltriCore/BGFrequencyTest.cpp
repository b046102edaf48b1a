// BGFrequency: segment positions and parameter block of the create mode, the band shares and
// amplitudes against scipy's Welch estimate, voltages of known sines, the annotate mode over a
// segment stream, awkward input and the refusals of init.
#include "MontageTestSupport.h"

#include "BinConversion.h"
#include "ParamBlock.h"
#include "SegmentBGV1.h"

#include <QJsonArray>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace ModuleTest;
using namespace MontageTest;

namespace {

const double kFs = 256.0;
const int kSpc = 128;

long long position(const s_Cyple &p)
{
    return (long long)p.cycleNum * p.samplesPerCycle + std::llround(p.sampleOffset);
}

// Runs the module over `channels` derivations whose sample at position t is gen(c, t),
// `cycles` cycles, and collects every segment with the cycle that sent it.
struct Sent
{
    std::vector<SegmentBGV1> segs;
    std::vector<long long> cycle;
};

Sent runCreate(ModuleHarness &h, int channels, int cycles, const std::function<float(int, long long)> &gen,
               const std::function<float(int, long long)> &rel = nullptr, long long delay = 0)
{
    Sent sent;
    QString error;
    for (int k = 0; k < cycles; ++k) {
        std::vector<float> block, r;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < kSpc; ++i) {
                // The block of cycle k ends at position k * spc - 1 - delay.
                const long long t = (long long)k * kSpc - kSpc + i - delay;
                block.push_back(t < 0 ? 0.0f : gen(c, t));
                r.push_back(t < 0 ? 0.0f : (rel ? rel(c, t) : 1.0f));
            }
        h.setCycleTS("EEG", block, r);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<SegmentBGV1> segs;
        EXPECT_GE(bin2segments(h.emittedBin("Output"), segs), 0);
        for (SegmentBGV1 &s : segs) {
            sent.segs.push_back(s);
            sent.cycle.push_back(k);
        }
    }
    return sent;
}

QStringList labels(int n)
{
    const QStringList all = {"Fp1", "F7", "T7", "P7", "O1"};
    return all.mid(0, n);
}

TimeSeriesInfo<2> eegInfo(int channels, int delay = 0)
{
    return source(kSpc, channels, labels(channels), Rational::Rational<int>(delay, 1));
}

}  // namespace

// Consecutive 10 s segments from sample 0, each sent in the first cycle whose delayed block
// holds its end, with the parameter block a consumer sizes its buffer by.
TEST(BGFrequency, CreateModeCutsConsecutiveSegments)
{
    for (int delay : {0, 844}) {
        LoadedModule m("BGFrequency", "BGSegments", {{"Mode", "create"}, {"Values", "0"}});
        ASSERT_TRUE(m.get()) << m.loadError().toStdString();
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", eegInfo(2, delay), error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        ConnectorBin *out = h.outputBin("Output");
        EXPECT_EQ(out->getSubtype(), "VeltriConnBGV1");
        s_ParamBlockType1 block;
        ASSERT_EQ(xml2param(QString::fromUtf8(out->getParameterBlock()), block), 0);
        EXPECT_EQ(block.samplesPerCycle, kSpc);
        EXPECT_DOUBLE_EQ(block.maxSegmentLength, 10.0);
        // Never less than the truth, rounded up to milliseconds.
        EXPECT_GE(block.maxSegmentDelay, (delay + kSpc) / kFs);
        EXPECT_LT(block.maxSegmentDelay, (delay + kSpc) / kFs + 0.0011);
        ASSERT_EQ(block.channels.size(), 2u);

        const Sent sent = runCreate(h, 2, 130, [](int, long long t) { return float(std::sin(t * 0.3)); }, nullptr, delay);
        ASSERT_GE(sent.segs.size(), 5u);
        for (size_t i = 0; i < sent.segs.size(); ++i) {
            const SegmentBGV1 &s = sent.segs[i];
            EXPECT_EQ(s.Id, std::vector<double>{double(i + 1)});
            EXPECT_EQ(position(s.Begin), (long long)i * 2560);
            EXPECT_EQ(position(s.End), (long long)i * 2560 + 2559);
            EXPECT_EQ(s.Begin.samplesPerCycle, quint32(kSpc));
            // Its end is in this cycle's block, not in the one before.
            const long long newest = sent.cycle[i] * kSpc - 1 - delay;
            EXPECT_LE(position(s.End), newest);
            EXPECT_GT(position(s.End), newest - kSpc);
            // Sent no later than the declared delay after its end.
            EXPECT_LE(sent.cycle[i] * kSpc - 1 - position(s.End), delay + kSpc);
            EXPECT_TRUE(s.Voltage.empty() && s.FreqDist.empty());
        }
    }
}

// Band shares and amplitude classes of a segment of random EEG with rhythms in every band equal
// scipy's Welch estimate averaged over the derivations; a sine of amplitude A reads as 2 A.
TEST(BGFrequency, BandsMatchScipyWelch)
{
    const int channels = 3, seglen = 2560;
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 8.0f);
    std::vector<float> x(size_t(channels) * 30 * kSpc);
    const size_t n = x.size() / channels;
    for (int c = 0; c < channels; ++c)
        for (size_t t = 0; t < n; ++t)
            x[size_t(c) * n + t] = float(noise(gen) + 40.0 * (c + 1) * std::sin(2 * M_PI * 2.5 * t / kFs)
                                         + 25.0 * std::sin(2 * M_PI * 6.0 * t / kFs + c)
                                         + 15.0 * std::sin(2 * M_PI * 10.5 * t / kFs)
                                         + (c == 2 ? 60.0 : 5.0) * std::sin(2 * M_PI * 20.0 * t / kFs));
    LoadedModule m("BGFrequency", "BGSegments", {{"Mode", "create"}});
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("EEG", eegInfo(channels), error), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    const Sent sent = runCreate(h, channels, 30, [&](int c, long long t) { return x[size_t(c) * n + size_t(t)]; });
    ASSERT_GE(sent.segs.size(), 1u);
    const SegmentBGV1 &s = sent.segs[0];
    ASSERT_EQ(s.FreqDist.size(), 8u);
    ASSERT_EQ(s.Voltage.size(), 2u);

    std::vector<float> first;  // the first segment of every channel
    for (int c = 0; c < channels; ++c) first.insert(first.end(), x.begin() + long(size_t(c) * n), x.begin() + long(size_t(c) * n + seglen));
    QJsonArray bands;
    for (auto [lo, hi] : std::vector<std::pair<double, double>>{{0.5, 4}, {4, 8}, {8, 13}, {13, 30}}) bands.append(QJsonArray{lo, hi});
    const std::vector<double> ref = MontageTest::reference(
        "welch", QJsonObject{{"fs", kFs}, {"nperseg", 512}, {"channels", channels}, {"bands", bands}}, first, error);
    ASSERT_EQ(ref.size(), size_t(channels) * 8) << error.toStdString();
    double power[4] = {0, 0, 0, 0}, total = 0;
    for (int c = 0; c < channels; ++c)
        for (int b = 0; b < 4; ++b) {
            const double amp = ref[size_t(c) * 8 + 4 + size_t(b)];
            power[b] += amp * amp / 8.0 / channels;
        }
    for (double p : power) total += p;
    const double limits[4] = {20, 50, 100, 200};
    for (int b = 0; b < 4; ++b) {
        EXPECT_NEAR(s.FreqDist[size_t(b)], 100.0 * power[b] / total, 1e-6) << b;
        int cls = 0;
        for (double l : limits) cls += 2 * M_SQRT2 * std::sqrt(power[b]) >= l ? 1 : 0;
        EXPECT_EQ(s.FreqDist[4 + size_t(b)], cls) << b;
    }

    // Known sines: amplitude 50 µV reads 100 µV; 4 of 10 seconds at 5 µV give 40 % low voltage.
    LoadedModule m2("BGFrequency", "BGSegments", {{"Mode", "create"}});
    ModuleHarness h2(m2.get(), Rational::Rational<int>(1, 2));
    ASSERT_EQ(h2.connectTS("EEG", eegInfo(1), error), 0);
    ASSERT_EQ(h2.init(error), 0);
    const Sent sines = runCreate(h2, 1, 45, [](int, long long t) {
        const double a = t < 2560 ? 50.0 : ((t - 2560) < 4 * 256 ? 5.0 : 50.0);
        return float(a * std::sin(2 * M_PI * 10.0 * t / kFs));
    });
    ASSERT_GE(sines.segs.size(), 2u);
    EXPECT_NEAR(sines.segs[0].Voltage[0], 100.0, 0.5);
    EXPECT_NEAR(sines.segs[0].Voltage[1], 0.0, 1e-9);
    EXPECT_NEAR(sines.segs[1].Voltage[1], 40.0, 1e-9);
    EXPECT_NEAR(sines.segs[0].FreqDist[2], 100.0, 0.5);  // all alpha
}

// Flat, absent and broken derivations: no value is not a number, absent derivations sit out,
// and a segment without any usable derivation reads zeros.
TEST(BGFrequency, AwkwardInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LoadedModule m("BGFrequency", "BGSegments", {{"Mode", "create"}});
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("EEG", eegInfo(3), error), 0);
    ASSERT_EQ(h.init(error), 0);
    // Segment 1: channel 0 flat, channel 1 a 50 µV sine, channel 2 absent with huge values.
    // Segment 2: every channel not a number. Segment 3: all flat.
    const Sent sent = runCreate(
        h, 3, 66,
        [&](int c, long long t) -> float {
            if (t >= 2560 && t < 5120) return nan;
            if (t >= 5120) return 7.0f;
            if (c == 0) return 3.0f;
            if (c == 2) return 1e9f;
            return float(50.0 * std::sin(2 * M_PI * 6.0 * t / kFs));
        },
        [](int c, long long t) { return c == 2 && t < 2560 ? 0.0f : 1.0f; });
    ASSERT_GE(sent.segs.size(), 3u);
    for (const SegmentBGV1 &s : sent.segs) {
        for (double v : s.Voltage) EXPECT_TRUE(std::isfinite(v));
        for (double v : s.FreqDist) EXPECT_TRUE(std::isfinite(v));
    }
    // Channels 0 and 1 take part: median of 0 and 100 µV; theta holds the power.
    EXPECT_NEAR(sent.segs[0].Voltage[0], 50.0, 0.5);
    EXPECT_NEAR(sent.segs[0].FreqDist[1], 100.0, 0.5);
    EXPECT_EQ(sent.segs[1].Voltage, std::vector<double>({0.0, 0.0}));
    EXPECT_EQ(sent.segs[1].FreqDist, std::vector<double>(8, 0.0));
    EXPECT_EQ(sent.segs[2].Voltage, std::vector<double>({0.0, 100.0}));
    EXPECT_EQ(sent.segs[2].FreqDist, std::vector<double>(8, 0.0));
}

// The first segment of a run begins with the rows that the montage filter's delay reaches
// before the recording (absent in every derivation): it is valued on the EEG it has, as the
// segments after it, instead of every derivation sitting it out for its absent share.
TEST(BGFrequency, FirstSegmentAfterTheFiltersLeadIn)
{
    for (const long long leadIn : {0LL, 412LL, 1200LL}) {
        SCOPED_TRACE(leadIn);
        LoadedModule m("BGFrequency", "BGSegments", {{"Mode", "create"}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", eegInfo(3, int(leadIn)), error), 0);
        ASSERT_EQ(h.init(error), 0);
        const Sent sent = runCreate(
            h, 3, 50 + int(leadIn / kSpc),
            [](int c, long long t) { return float((40.0 + 10 * c) * std::sin(2 * M_PI * 6.0 * t / kFs)); },
            [&](int, long long t) { return t < leadIn ? 0.0f : 1.0f; }, leadIn);
        ASSERT_GE(sent.segs.size(), 2u);
        // The median derivation's sine of 50 µV reads 100 µV, theta holds the power.
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(sent.segs[k].Voltage[0], 100.0, 1.0) << k;
            EXPECT_NEAR(sent.segs[k].FreqDist[1], 100.0, 0.5) << k;
        }
    }
}

// Annotate mode: segments from the stream keep their Id and Continuity and get the values of
// exactly their own stretch of EEG, whatever cycle they arrive in.
TEST(BGFrequency, AnnotateModeValuesTheSegmentsItReceives)
{
    LoadedModule m("BGFrequency", "BGFrequency");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    const int delay = 100;
    s_ParamBlockType1 block;
    block.samplesPerCycle = kSpc;
    block.samplesPerSecond = kFs;
    block.maxSegmentLength = 2.0;
    block.maxSegmentDelay = 3.0;
    QByteArray xml;
    param2xml(block, xml);
    ASSERT_EQ(h.connectTS("EEG", eegInfo(1, delay), error), 0);
    ASSERT_EQ(h.connectBin("InputSegBG", "VeltriConnBGV1", xml, error), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    // EEG: 10 µV sine everywhere except 100 µV in [1000, 1511] (the segment) and a 150 µV
    // stretch right after it.
    auto eeg = [](long long t) {
        const double a = t >= 1000 && t < 1512 ? 50.0 : (t >= 1512 && t < 1800 ? 75.0 : 5.0);
        return float(a * std::sin(2 * M_PI * 10.0 * t / kFs));
    };
    std::vector<SegmentBGV1> got;
    for (int k = 0; k < 40; ++k) {
        std::vector<float> x;
        for (int i = 0; i < kSpc; ++i) {
            const long long t = (long long)k * kSpc - kSpc + i - delay;
            x.push_back(t < 0 ? 0.0f : eeg(t));
        }
        h.setCycleTS("EEG", x);
        QByteArray bin;
        if (k == 14) {  // sent 1.5 s after its end, inside the declared delay
            SegmentBGV1 s;
            s.Id = {42};
            s.Begin = s_Cyple{7, 104, quint32(kSpc)};  // 1000
            s.End = s_Cyple{11, 103, quint32(kSpc)};   // 1511
            s.Continuity = {1, 0, 3, 4, 5, 6};
            bin.resize(4 + s.encodedSize());
            char *p = bin.data();
            BinConversion::writeUint32(p, 1);
            s.encode(p);
        }
        h.setCycleBin("InputSegBG", bin);
        ASSERT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<SegmentBGV1> segs;
        bin2segments(h.emittedBin("Output"), segs);
        got.insert(got.end(), segs.begin(), segs.end());
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Id, std::vector<double>{42});
    EXPECT_EQ(got[0].Continuity, std::vector<double>({1, 0, 3, 4, 5, 6}));
    EXPECT_NEAR(got[0].Voltage[0], 100.0, 0.5);
    EXPECT_NEAR(got[0].FreqDist[2], 100.0, 0.5);
    s_ParamBlockType1 out;
    ASSERT_EQ(xml2param(QString::fromUtf8(h.outputBin("Output")->getParameterBlock()), out), 0);
    EXPECT_GE(out.maxSegmentDelay, 3.0);
}

TEST(BGFrequency, RefusesWhatItCannotServe)
{
    struct Case
    {
        int channels;
        std::map<QString, QString> params;
        const char *subtype;
        const char *message;
    };
    const std::vector<Case> cases = {
        {0, {{"Mode", "create"}}, nullptr, "no channels"},
        {2, {{"Mode", "both"}}, nullptr, "Mode"},
        {2, {{"Mode", "create"}, {"BandEdges", "0.5,4,8,13,200"}}, nullptr, "BandEdges"},
        {2, {{"Mode", "create"}, {"BandEdges", "4,0.5"}}, nullptr, "BandEdges"},
        {2, {{"Mode", "create"}, {"SegmentLength", "0.2"}}, nullptr, "SegmentLength"},
        {2, {{"Mode", "create"}, {"WelchWindow", "0.01"}}, nullptr, "WelchWindow"},
        {2, {}, "DorvikParamBlockType1", "VeltriConnBGV1"},
        {2, {}, nullptr, "VeltriConnBGV1"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        LoadedModule m("BGFrequency", "BG_X", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", eegInfo(c.channels), error), 0);
        if (c.subtype) {
            ASSERT_EQ(h.connectBin("InputSegBG", c.subtype, QByteArray(), error), 0);
        }
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains("BG_X") && log.contains(c.message)) << log.all().toStdString();
    }
}

// Annotate mode: the incoming block's delay, stored in whole milliseconds, counts the whole
// samples it holds, though its product with the rate falls just below them; the output announces
// that delay and two cycles (4.004 s at 250/s is 1001 samples: (1001 + 500) / 250 = 6.004 s).
TEST(BGFrequency, AnnotateDelayInWholeSamples)
{
    struct Case { int spc; Rational::Rational<int> cycle; double delay; double announced; };
    const std::vector<Case> cases = {
        {250, {1, 1}, 4.004, 6.004},
        {125, {1, 2}, 4.004, 5.004},
        {500, {1, 1}, 2.002, 4.002},
        {1000, {1, 1}, 1.001, 3.001},
        {128, {1, 2}, 3.0, 4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " s at " << c.spc << " samples per cycle");
        LoadedModule m("BGFrequency", "BGFrequency");
        ModuleHarness h(m.get(), c.cycle);
        QString error;
        s_ParamBlockType1 block;
        block.samplesPerCycle = c.spc;
        block.samplesPerSecond = c.spc / (double(c.cycle.numerator()) / c.cycle.denominator());
        block.maxSegmentLength = 2.0;
        block.maxSegmentDelay = c.delay;
        QByteArray xml;
        param2xml(block, xml);
        ASSERT_EQ(h.connectTS("EEG", source(c.spc, 1, labels(1)), error), 0);
        ASSERT_EQ(h.connectBin("InputSegBG", "VeltriConnBGV1", xml, error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        s_ParamBlockType1 out;
        ASSERT_EQ(xml2param(QString::fromUtf8(h.outputBin("Output")->getParameterBlock()), out), 0);
        EXPECT_NEAR(out.maxSegmentDelay, c.announced, 1e-9);
    }
}
