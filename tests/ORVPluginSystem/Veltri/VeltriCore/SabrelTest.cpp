// Sabrel: continuity of generated burst-suppression EEG with known burst and inter-burst
// durations, flat and continuous EEG, channels excluded by their artefact signal or by absent
// samples, and the rules of init.
#include "ModuleTestSupport.h"

#include "BinConversion.h"
#include "ParamBlock.h"
#include "SegmentBGV1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ModuleTest;

namespace {

constexpr int kSpc = 128;  // 256 Hz in half-second cycles
constexpr double kFs = 256.0;
constexpr int kSegment = 2560;  // 10 s

const QStringList kPos = {"Fp1", "F3", "C3", "Fp2", "F4", "C4"};
const QStringList kNeg = {"F3", "C3", "P3", "F4", "C4", "P4"};

QByteArray backgroundBlock(double maxDelay = 1.0, double maxLength = 12.0, int spc = kSpc)
{
    s_ParamBlockType1 p;
    p.samplesPerCycle = spc;
    p.samplesPerSecond = 2.0 * spc;
    p.maxSegmentDelay = maxDelay;
    p.maxSegmentLength = maxLength;
    QByteArray xml;
    param2xml(p, xml);
    return xml;
}

QByteArray segmentBlock(const std::vector<SegmentBGV1> &segs)
{
    int size = 4;
    for (const SegmentBGV1 &s : segs) size += s.encodedSize();
    QByteArray out(size, '\0');
    char *p = out.data();
    BinConversion::writeUint32(p, quint32(segs.size()));
    for (const SegmentBGV1 &s : segs) s.encode(p);
    return out;
}

// One channel's EEG: bursts of `burst` seconds every `burst + ibi` seconds (3 Hz and 11 Hz,
// tapered), low noise between them; ibi 0 is continuous EEG, burst 0 flat EEG.
std::vector<float> burstSuppression(double burst, double ibi, size_t samples, std::mt19937 &gen, double phase,
                                    double fs = kFs, double fast = 25.0)
{
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<float> x(samples);
    const double period = burst + ibi;
    for (size_t i = 0; i < samples; ++i) {
        const double t = i / fs;
        double v = noise(gen);
        if (burst > 0) {
            const double inPeriod = ibi > 0 ? std::fmod(t + phase, period) : 0.5 * burst;
            if (inPeriod < burst) {
                const double edge = std::min({1.0, inPeriod / 0.1, (burst - inPeriod) / 0.1});
                v += edge * (60.0 * std::sin(2 * M_PI * 3.0 * t) + fast * std::sin(2 * M_PI * 11.0 * t + 1.0));
            }
        }
        x[i] = float(v);
    }
    return x;
}

struct Rig
{
    LoadedModule module;
    ModuleHarness harness;
    int spc = kSpc;          // samples per half-second cycle
    int segment = kSegment;  // samples per segment
    explicit Rig(const std::map<QString, QString> &params = {})
        : module("Sabrel", "Continuity", params), harness(module.get(), Rational::Rational<int>(1, 2)) {}

    // The EEG at `spc` samples per cycle; the background block by default for that rate.
    void connect(const QByteArray &block = QByteArray())
    {
        QString error;
        TimeSeriesInfo<2> eeg = source(spc, kPos.size(), kPos);
        for (int c = 0; c < kNeg.size(); ++c) eeg.channels[size_t(c)].reference = kNeg[c];
        ASSERT_EQ(harness.connectTS("EEG", eeg, error), 0);
        ASSERT_EQ(harness.connectTS("ArtifactFiltered", eeg, error), 0);
        ASSERT_EQ(harness.connectBin("InputSegBG", "VeltriConnBGV1", block.isEmpty() ? backgroundBlock(1.0, 12.0, spc) : block, error), 0);
    }

    // Runs the recording (channel after channel) through the module after a priming cycle;
    // segment k covers samples k * 10 s onward and is handed over once its last sample arrived.
    // Returns the Continuity lists in segment order.
    std::vector<std::vector<double>> run(const std::vector<std::vector<float>> &eeg,
                                         const std::vector<std::vector<float>> &artefact,
                                         const std::vector<std::vector<float>> &rel = {})
    {
        QString error;
        EXPECT_EQ(harness.init(error), 0) << error.toStdString();
        const int channels = int(eeg.size());
        const size_t samples = eeg[0].size();
        std::vector<std::vector<double>> results;
        harness.setCycleTS("EEG", std::vector<float>(size_t(spc * channels), 0.0f), std::vector<float>(size_t(spc * channels), 0.0f));
        harness.setCycleTS("ArtifactFiltered", std::vector<float>(size_t(spc * channels), 0.0f));
        EXPECT_EQ(harness.runCycle(error), 0);
        const int cycles = int(samples / spc) + 8;
        for (int c = 1; c <= cycles; ++c) {
            std::vector<float> block, af, r;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < spc; ++i) {
                    const size_t at = size_t(c - 1) * spc + size_t(i);
                    block.push_back(at < samples ? eeg[size_t(ch)][at] : 0.0f);
                    af.push_back(at < samples ? artefact[size_t(ch)][at] : 0.0f);
                    r.push_back(at < samples ? (rel.empty() ? 1.0f : rel[size_t(ch)][at]) : 0.0f);
                }
            harness.setCycleTS("EEG", block, r);
            harness.setCycleTS("ArtifactFiltered", af);
            if (c * spc % segment == 0 && size_t(c * spc) <= samples) {
                SegmentBGV1 s;
                const int k = c * spc / segment - 1;
                s.Id = {double(k)};
                s.Begin = {quint32(k * segment / spc), 0.0, quint32(spc)};
                s.End = {quint32((k + 1) * segment / spc - 1), double(spc - 1), quint32(spc)};
                s.Continuity = std::vector<double>(size_t(k % 3 == 0 ? 8 : 0), 7.0);
                harness.setCycleBin("InputSegBG", segmentBlock({s}));
            }
            EXPECT_EQ(harness.runCycle(error), 0) << error.toStdString();
            std::vector<SegmentBGV1> out;
            EXPECT_EQ(bin2segments(harness.emittedBin("Output"), out), 0);
            for (const SegmentBGV1 &s : out) {
                EXPECT_EQ(s.Id[0], double(results.size()));
                results.push_back(s.Continuity);
            }
        }
        return results;
    }
};

}  // namespace

// Generated burst suppression with known burst and inter-burst durations, whole periods per
// 10 s segment (a segment starts with a burst): the share of the inter-burst interval in the
// reported mean durations is the generated one to within 5 percentage points; high suppression shares give index 2 or 3 with the suppression flag, and the burst
// voltage stands far above the inter-burst voltage. A channel with a strong artefact signal and
// one with absent samples sit out without spoiling the result.
TEST(Sabrel, BurstSuppressionContinuity)
{
    struct Case { double burst, ibi; };
    for (const Case &c : std::vector<Case>{{1.5, 3.5}, {1.0, 4.0}, {2.0, 3.0}, {1.25, 3.75}}) {
        Rig rig;
        rig.connect();
        std::mt19937 gen(9);
        const size_t samples = size_t(kSegment) * 6;
        std::vector<std::vector<float>> eeg, af, rel;
        std::normal_distribution<double> small(0.0, 3.0);
        for (int ch = 0; ch < kPos.size(); ++ch) {
            eeg.push_back(burstSuppression(c.burst, c.ibi, samples, gen, 0.01 * ch));
            std::vector<float> a(samples), r(samples, 1.0f);
            for (float &v : a) v = float(small(gen) * (ch == 2 ? 10.0 : 1.0));
            if (ch == 4)
                for (size_t i = 3 * kSegment + 100; i < 3 * kSegment + 900; ++i) {
                    r[i] = 0.0f;
                    eeg[size_t(ch)][i] = 0.0f;
                }
            af.push_back(a);
            rel.push_back(r);
        }
        const std::vector<std::vector<double>> results = rig.run(eeg, af, rel);
        ASSERT_EQ(results.size(), 6u) << c.burst << "/" << c.ibi;
        const double share = 100.0 * c.ibi / (c.burst + c.ibi);
        for (size_t k = 0; k < results.size(); ++k) {
            const std::vector<double> &v = results[k];
            ASSERT_EQ(v.size(), 6u);
            SCOPED_TRACE(testing::Message() << "burst " << c.burst << " s, ibi " << c.ibi << " s, segment " << k);
            EXPECT_TRUE(v[0] == 2 || v[0] == 3) << v[0];
            EXPECT_EQ(v[1], 1.0);
            EXPECT_GT(v[3], 20.0);
            EXPECT_LT(v[2], 10.0);
            ASSERT_GT(v[4] + v[5], 0.0);
            EXPECT_NEAR(100.0 * v[4] / (v[4] + v[5]), share, 5.0) << "Tibi " << v[4] << " Tburst " << v[5];
        }
    }
}

// Flat EEG: index 4 with the flag and nothing else. Continuous EEG: index 0 and zeros. No
// channel below the artefact limit: six zeros.
TEST(Sabrel, FlatContinuousAndArtefactOnly)
{
    struct Case { double burst, ibi, artefact; std::vector<double> expected; };
    const std::vector<Case> cases = {
        {0.0, 0.0, 3.0, {4, 1, 0, 0, 0, 0}},
        {5.0, 0.0, 3.0, {0, 1, 0, 0, 0, 0}},
        {1.5, 3.5, 30.0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.connect();
        std::mt19937 gen(4);
        std::normal_distribution<double> noise(0.0, c.artefact);
        const size_t samples = size_t(kSegment) * 2;
        std::vector<std::vector<float>> eeg, af;
        for (int ch = 0; ch < kPos.size(); ++ch) {
            eeg.push_back(burstSuppression(c.burst, c.ibi, samples, gen, 0.0));
            std::vector<float> a(samples);
            for (float &v : a) v = float(noise(gen));
            af.push_back(a);
        }
        const std::vector<std::vector<double>> results = rig.run(eeg, af);
        ASSERT_EQ(results.size(), 2u);
        for (const std::vector<double> &v : results) EXPECT_EQ(v, c.expected) << c.burst << "/" << c.ibi;
    }
}

// A segment is rated on its own samples: an artefact on every channel at one sample removes
// the channels from the segment that holds that sample (six zeros) and from no other, at a
// segment's first and last sample alike.
TEST(Sabrel, SegmentReadsItsOwnSamples)
{
    const std::vector<double> flat = {4, 1, 0, 0, 0, 0}, none = {0, 0, 0, 0, 0, 0};
    struct Case { size_t artefactAt; std::vector<double> first, second; };
    const std::vector<Case> cases = {
        {0, none, flat},
        {kSegment - 2, none, flat},
        {kSegment - 1, none, flat},
        {kSegment, flat, none},
        {2 * kSegment - 1, flat, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.artefactAt);
        Rig rig;
        rig.connect();
        std::mt19937 gen(4);
        std::normal_distribution<double> noise(0.0, 1.0);
        const size_t samples = size_t(kSegment) * 2;
        std::vector<std::vector<float>> eeg, af;
        for (int ch = 0; ch < kPos.size(); ++ch) {
            eeg.push_back(burstSuppression(0.0, 0.0, samples, gen, 0.0));
            std::vector<float> a(samples);
            for (float &v : a) v = float(noise(gen));
            a[c.artefactAt] = 5000.0f;
            af.push_back(a);
        }
        const std::vector<std::vector<double>> results = rig.run(eeg, af);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0], c.first);
        EXPECT_EQ(results[1], c.second);
    }
}

TEST(Sabrel, InitRules)
{
    struct Case { std::map<QString, QString> params; const char *subtype; int spc; bool ok; const char *message; };
    const std::vector<Case> cases = {
        {{}, "VeltriConnBGV1", kSpc, true, ""},
        {{{"COVLIMIT", "100"}, {"CHANCLUSTERCUTOFF", "1"}, {"VBURSTMIN", "-5"}}, "veltriconnbgv1", kSpc, true, ""},
        {{{"TBLOCK", "0"}}, "VeltriConnBGV1", kSpc, false, "Module S: Module parameter \"TBLOCK\" out of range."},
        {{{"PHASEDISFACTOR", "0"}}, "VeltriConnBGV1", kSpc, false, "Module S: Module parameter \"PHASEDISFACTOR\" out of range."},
        {{{"COVLIMIT", "101"}, {"MAXMARGIN", "-1"}}, "VeltriConnBGV1", kSpc, false, "Module S: Module parameter \"MAXMARGIN\" out of range."},
        {{}, "VeltriConnBGV2", kSpc, false, "Module Sinit(): Invalid SubType of connector InputSegBG: VeltriConnBGV2, expected: VeltriConnBGV1"},
        {{}, "VeltriConnBGV1", 0, false, "Module S: connector \"EEG\" delivers 0 samples per cycle."},
    };
    for (const Case &c : cases) {
        LoadedModule m("Sabrel", "S", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        TimeSeriesInfo<2> eeg = source(c.spc, 2, {"C3", "C4"});
        ASSERT_EQ(h.connectTS("EEG", eeg, error), 0);
        ASSERT_EQ(h.connectTS("ArtifactFiltered", eeg, error), 0);
        ASSERT_EQ(h.connectBin("InputSegBG", c.subtype, backgroundBlock(2.0, 30.0), error), 0);
        LogCapture log;
        EXPECT_EQ(h.init(error) == 0, c.ok) << c.message;
        if (!c.ok) {
            EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
        } else {
            // With 128 samples per one-second cycle, 2 s delay and 30 s length: the output
            // announces (spc + D) / fs = (128 + 256) / 128 = 3 s.
            s_ParamBlockType1 out;
            ASSERT_EQ(xml2param(QString::fromUtf8(h.outputBin("Output")->getParameterBlock()), out), 0);
            EXPECT_DOUBLE_EQ(out.maxSegmentDelay, 3.0);
            EXPECT_DOUBLE_EQ(out.maxSegmentLength, 30.0);
            EXPECT_EQ(h.outputBin("Output")->getSubtype(), QString(c.subtype));
        }
    }
}

// The background block's delay, stored in whole milliseconds, is taken as the whole number of
// samples it holds, though the product with the rate in floating point falls just below it: the
// output announces one cycle more than that delay (4.004 s at 250/s is 1001 samples, so
// (250 + 1001) / 250 = 5.004 s).
TEST(Sabrel, BackgroundDelayInWholeSamples)
{
    struct Case { int spc; Rational::Rational<int> cycle; double delay; double announced; };
    const std::vector<Case> cases = {
        {250, {1, 1}, 4.004, 5.004},
        {500, {1, 1}, 2.002, 3.002},
        {1000, {1, 1}, 1.001, 2.001},
        {125, {1, 2}, 4.004, 4.504},
        {256, {1, 1}, 0.5, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " s at " << c.spc << " samples per cycle");
        LoadedModule m("Sabrel", "S", {});
        ModuleHarness h(m.get(), c.cycle);
        QString error;
        TimeSeriesInfo<2> eeg = source(c.spc, 2, {"C3", "C4"});
        ASSERT_EQ(h.connectTS("EEG", eeg, error), 0);
        ASSERT_EQ(h.connectTS("ArtifactFiltered", eeg, error), 0);
        ASSERT_EQ(h.connectBin("InputSegBG", "VeltriConnBGV1", backgroundBlock(c.delay, 30.0), error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        s_ParamBlockType1 out;
        ASSERT_EQ(xml2param(QString::fromUtf8(h.outputBin("Output")->getParameterBlock()), out), 0);
        EXPECT_NEAR(out.maxSegmentDelay, c.announced, 1e-9);
    }
}

// The burst test reads each burst's own samples at every rate. With the algorithm files' 0.2-s
// windows a window holds an odd number of samples at every rate but 256/s (0.2 is a float just
// above 0.2, so 200/s gives 41, 1000/s 201; 512/s gives 103): its halves alternate between two
// lengths, and the bursts late in a 30-s segment lie up to 150 samples beyond the window count
// times the shorter half. The same bursts of 0.9 s (3 Hz, without fast waves) every 5 s rate
// alike at all these rates.
TEST(Sabrel, BurstsReadAtTheirSamplesAtEveryRate)
{
    for (int rate : {200, 250, 256, 500, 512, 1000, 1024}) {
        SCOPED_TRACE(testing::Message() << rate << " samples per second");
        const int spc = rate / 2, segment = 30 * rate;
        Rig rig({{"TBLOCK", "0.2"}, {"BURSTTOATTFACTOR", "4"}, {"MAXMARGIN", "2"}});
        rig.spc = spc;
        rig.segment = segment;
        rig.connect(backgroundBlock(1.0, 32.0, spc));
        std::mt19937 gen(9);
        const size_t samples = size_t(segment) * 2;
        std::vector<std::vector<float>> eeg, af;
        std::normal_distribution<double> small(0.0, 3.0);
        for (int ch = 0; ch < kPos.size(); ++ch) {
            eeg.push_back(burstSuppression(0.9, 4.1, samples, gen, 0.01 * ch, rate, 0.0));
            std::vector<float> a(samples);
            for (float &v : a) v = float(small(gen));
            af.push_back(a);
        }
        const std::vector<std::vector<double>> results = rig.run(eeg, af);
        ASSERT_EQ(results.size(), 2u);
        for (const std::vector<double> &v : results) {
            ASSERT_EQ(v.size(), 6u);
            EXPECT_EQ(v[0], 2.0);
            EXPECT_EQ(v[1], 1.0);
            EXPECT_GT(v[3], 20.0);
            EXPECT_NEAR(v[5], 0.9, 0.1) << "Tburst";
            EXPECT_NEAR(v[4], 4.1, 0.2) << "Tibi";
        }
    }
}
