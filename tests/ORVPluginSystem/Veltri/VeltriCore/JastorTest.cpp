// Jastor: the cycle minimum and maximum of the smoothed rectified EEG against scipy's lfilter
// with the same raised-cosine kernel, absent and broken samples, the kernel's edge cases, the
// output delay and the refusals of init.
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <limits>
#include <random>

using namespace ModuleTest;

namespace {

struct Envelope
{
    std::vector<float> min, max, minRel;  // cycle after cycle, channel inside
};

Envelope runJastor(ModuleHarness &h, int spc, int channels, const std::vector<float> &x,
                   const std::vector<float> &rel)
{
    Envelope e;
    QString error;
    const size_t samples = x.size() / size_t(channels);
    for (size_t start = 0; start + size_t(spc) <= samples; start += size_t(spc)) {
        std::vector<float> block, blockRel;
        for (int c = 0; c < channels; ++c)
            for (int r = 0; r < spc; ++r) {
                block.push_back(x[size_t(c) * samples + start + size_t(r)]);
                blockRel.push_back(rel.empty() ? 1.0f : rel[size_t(c) * samples + start + size_t(r)]);
            }
        h.setCycleTS("EEG", block, blockRel);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<float> r;
        const std::vector<float> mn = h.emitted("AmpMin", &r);
        const std::vector<float> mx = h.emitted("AmpMax");
        e.min.insert(e.min.end(), mn.begin(), mn.end());
        e.max.insert(e.max.end(), mx.begin(), mx.end());
        e.minRel.insert(e.minRel.end(), r.begin(), r.end());
    }
    return e;
}

}  // namespace

// Noise with amplitude bursts on four channels; channel 2 has a broken (NaN) sample and
// channel 3 a stretch of absent samples holding huge values. Both count as 0 µV in the
// envelope (the reference gets zeros there), never poison the filter, and mark every cycle
// whose smoothing window reaches them as unreliable.
TEST(Jastor, EnvelopeMatchesScipyLfilter)
{
    const int spc = 128, channels = 4, cycles = 30;  // 256 Hz, half-second cycles
    const double fs = 256.0, fc = 2.0, cal = 1.5;
    const size_t samples = size_t(spc) * cycles;
    std::mt19937 gen(11);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    std::vector<float> x(samples * channels), rel(x.size(), 1.0f);
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t t = i % samples;
        const float burst = (t / 512) % 3 == 1 ? 8.0f : 1.0f;
        x[i] = noise(gen) * burst;
    }
    std::vector<float> ref = x;
    const size_t nanAt = 2 * samples + 1500;
    x[nanAt] = std::numeric_limits<float>::quiet_NaN();
    ref[nanAt] = 0.0f;
    const size_t gapBegin = 3 * samples + 2000, gapEnd = 3 * samples + 2100;
    for (size_t i = gapBegin; i < gapEnd; ++i) {
        x[i] = 1.0e6f;
        rel[i] = 0.0f;
        ref[i] = 0.0f;
    }

    LoadedModule m("Jastor", "Amplitude", {{"fc_lp", "2"}, {"calibrationFactor", "1.5"}});
    ASSERT_TRUE(m.get()) << m.loadError().toStdString();
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("EEG", source(spc, channels), error), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    const Envelope e = runJastor(h, spc, channels, x, rel);

    const std::vector<double> expected = reference(
        "envelope",
        QJsonObject{{"channels", channels}, {"spc", spc}, {"fs", fs}, {"fc", fc}, {"cal", cal}}, ref, error);
    ASSERT_EQ(expected.size(), size_t(2 * cycles * channels)) << error.toStdString();
    const size_t reach = size_t(spc) + 257 - 1;  // block plus kernel taps - 1
    for (int k = 0; k < cycles; ++k)
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(k) * channels + c;
            const double wantMin = expected[size_t(k) * 2 * channels + c];
            const double wantMax = expected[size_t(k) * 2 * channels + channels + c];
            EXPECT_NEAR(e.min[i], wantMin, 1e-5 * wantMax + 1e-6) << "cycle " << k << " channel " << c;
            EXPECT_NEAR(e.max[i], wantMax, 1e-5 * wantMax + 1e-6) << "cycle " << k << " channel " << c;
            // Reliable once the filter's reach holds only samples that arrived.
            const size_t end = size_t(k + 1) * spc;
            bool clean = end >= reach;
            for (size_t s = end >= reach ? end - reach : 0; clean && s < end; ++s) {
                const size_t at = size_t(c) * samples + s;
                clean = rel[at] > 0 && std::isfinite(x[at]);
            }
            EXPECT_EQ(e.minRel[i], clean ? 1.0f : 0.0f) << "cycle " << k << " channel " << c;
        }
}

// Kernel edge cases on four samples per one-second cycle (fs = 4 Hz).
TEST(Jastor, KernelEdgeCases)
{
    struct Case { const char *fc; const char *cal; std::vector<float> input; float min; float max; };
    const std::vector<Case> cases = {
        // fc above fs: one coefficient fc / fs = 2.5, no smoothing.
        {"10", "1", {1, -2, 3, -4}, 2.5f, 10.0f},
        {"10", "2", {1, -2, 3, -4}, 5.0f, 20.0f},
        // A negative factor makes every rectified value negative: both outputs clip to 0.
        {"10", "-1", {1, -2, 3, -4}, 0.0f, 0.0f},
        {"10", "nan", {1, -2, 3, -4}, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        LoadedModule m("Jastor", "Amp", {{"fc_lp", c.fc}, {"calibrationFactor", c.cal}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", source(4, 1), error), 0);
        ASSERT_EQ(h.init(error), 0) << c.fc;
        h.setCycleTS("EEG", c.input);
        ASSERT_EQ(h.runCycle(error), 0);
        EXPECT_FLOAT_EQ(h.emitted("AmpMin")[0], c.min) << c.fc << " " << c.cal;
        EXPECT_FLOAT_EQ(h.emitted("AmpMax")[0], c.max) << c.fc << " " << c.cal;
    }
}

// A constant amplitude a settles at a x factor x the kernel's sum in both outputs; 256 Hz with
// fc 2 gives 257 coefficients and 128 samples of delay on top of the input's.
TEST(Jastor, ConstantInputAndDelay)
{
    LoadedModule m("Jastor", "Amp", {{"calibrationFactor", "3"}});
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 4));
    QString error;
    ASSERT_EQ(h.connectTS("EEG", source(64, 2, {}, Rational::Rational<int>(3, 1)), error), 0);
    ASSERT_EQ(h.init(error), 0);
    const TimeSeriesInfo<2> out = h.outputTS("AmpMax")->getTSInfo();
    EXPECT_EQ(out.delay, Rational::Rational<int>(131, 64));
    EXPECT_EQ(out.samplesPerCycle, 1);
    EXPECT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(h.outputTS("AmpMin")->getTSInfo(), out);

    double kernelSum = 0;
    for (int i = -128; i <= 128; ++i) kernelSum += (2.0 / 256) * (0.5 * std::cos(i * M_PI * 2.0 / 256) + 0.5);
    for (int k = 0; k < 10; ++k) {
        std::vector<float> block(128);
        for (int r = 0; r < 64; ++r) {
            block[r] = (r % 2 ? -5.0f : 5.0f);
            block[64 + r] = -2.0f;
        }
        h.setCycleTS("EEG", block);
        ASSERT_EQ(h.runCycle(error), 0);
    }
    const std::vector<float> mn = h.emitted("AmpMin"), mx = h.emitted("AmpMax");
    EXPECT_NEAR(mn[0], 15.0 * kernelSum, 1e-4);
    EXPECT_NEAR(mx[0], 15.0 * kernelSum, 1e-4);
    EXPECT_NEAR(mn[1], 6.0 * kernelSum, 1e-4);
    EXPECT_NEAR(mx[1], 6.0 * kernelSum, 1e-4);
}

TEST(Jastor, InitRefusesWhatItCannotServe)
{
    struct Case { const char *fc; int spc; int channels; const char *message; };
    const std::vector<Case> cases = {
        {"0", 4, 1, "Module AmpX: parameter \"fc_lp\""},
        {"-2", 4, 1, "Module AmpX: parameter \"fc_lp\""},
        {"1e-9", 4, 1, "Module AmpX: parameter \"fc_lp\""},
        {"2", 0, 1, "Module AmpX: connector \"EEG\" delivers 0 samples per cycle."},
        {"2", 4, 0, "Module AmpX: connector \"EEG\" delivers no channels."},
    };
    for (const Case &c : cases) {
        LoadedModule m("Jastor", "AmpX", {{"fc_lp", c.fc}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", source(c.spc, c.channels), error), 0);
        LogCapture log;
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
    }
    LoadedModule m("Jastor", "AmpX");
    LogCapture log;
    EXPECT_NE(m->init(), 0);
    EXPECT_TRUE(log.contains("Module AmpX: Invalid time dimension (=-1) for connector \"EEG\"")) << log.all().toStdString();
}
