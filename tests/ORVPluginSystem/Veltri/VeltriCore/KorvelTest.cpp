// Korvel: line length against numpy over recordings with a start, gaps and spikes; the
// reliability flag, the window and delay arithmetic and the refusals of init.
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <limits>
#include <random>

using namespace ModuleTest;

namespace {

struct LineLengths
{
    std::vector<float> out, rel, constOut, constRel;  // cycle after cycle, channel inside
};

// Feeds `x` (channel after channel, `samples` each) with its reliability cycle by cycle.
LineLengths runKorvel(ModuleBase *m, int spc, int channels, const std::vector<float> &x,
              const std::vector<float> &rel, const Rational::Rational<int> &secondsPerCycle)
{
    LineLengths run;
    ModuleHarness h(m, secondsPerCycle);
    QString error;
    EXPECT_EQ(h.connectTS("Input", source(spc, channels), error), 0) << error.toStdString();
    EXPECT_EQ(h.init(error), 0) << error.toStdString();
    const size_t samples = x.size() / size_t(channels);
    for (size_t start = 0; start + size_t(spc) <= samples; start += size_t(spc)) {
        std::vector<float> block, blockRel;
        for (int c = 0; c < channels; ++c)
            for (int r = 0; r < spc; ++r) {
                block.push_back(x[size_t(c) * samples + start + size_t(r)]);
                blockRel.push_back(rel[size_t(c) * samples + start + size_t(r)]);
            }
        h.setCycleTS("Input", block, blockRel);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<float> r, cr;
        const std::vector<float> o = h.emitted("Output", &r);
        const std::vector<float> co = h.emitted("ConstOut", &cr);
        run.out.insert(run.out.end(), o.begin(), o.end());
        run.rel.insert(run.rel.end(), r.begin(), r.end());
        run.constOut.insert(run.constOut.end(), co.begin(), co.end());
        run.constRel.insert(run.constRel.end(), cr.begin(), cr.end());
    }
    return run;
}

}  // namespace

// Random EEG with spikes and a stretch of absent samples on one channel: every cycle's line
// length equals numpy's over the samples that exist, and the flag follows the share of reliable
// samples in the window. The absent stretch holds huge values that must not count.
TEST(Korvel, LineLengthMatchesNumpyWithStartAndGaps)
{
    const int spc = 128, channels = 3, cycles = 24, win = 512;  // 256 Hz, 2 s window
    const size_t samples = size_t(spc) * cycles;
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<float> x(samples * channels), rel(x.size(), 1.0f), ref(x.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = noise(gen) + ((i % 301) == 0 ? 400.0f : 0.0f);
    ref = x;
    const size_t gapBegin = samples + 1000, gapEnd = samples + 1100;  // channel 1
    for (size_t i = gapBegin; i < gapEnd; ++i) {
        x[i] = 1.0e6f;
        rel[i] = 0.0f;
        ref[i] = std::numeric_limits<float>::quiet_NaN();
    }
    x[2 * samples + 700] = std::numeric_limits<float>::quiet_NaN();  // channel 2: one broken sample
    ref[2 * samples + 700] = std::numeric_limits<float>::quiet_NaN();

    LoadedModule m("Korvel", "LL", {{"WinLength", "2"}});
    ASSERT_TRUE(m.get()) << m.loadError().toStdString();
    const LineLengths run = runKorvel(m.get(), spc, channels, x, rel, Rational::Rational<int>(1, 2));

    QString error;
    const std::vector<double> expected = reference(
        "linelength", QJsonObject{{"channels", channels}, {"spc", spc}, {"win", win}}, ref, error);
    ASSERT_EQ(expected.size(), size_t(cycles * channels)) << error.toStdString();
    ASSERT_EQ(run.out.size(), expected.size());
    for (int k = 0; k < cycles; ++k)
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(k) * channels + c;
            EXPECT_NEAR(run.out[i], expected[i], 1e-4 * expected[i] + 1e-3) << "cycle " << k << " channel " << c;
            // Reliable samples in the window against 90 % of it.
            const size_t end = size_t(k + 1) * spc;
            int reliable = 0;
            for (size_t s = end > size_t(win) ? end - win : 0; s < end; ++s)
                reliable += std::isfinite(ref[size_t(c) * samples + s]) ? 1 : 0;
            const float flag = reliable > 0.9 * win ? 1.0f : 0.0f;
            EXPECT_EQ(run.rel[i], flag) << "cycle " << k << " channel " << c;
            EXPECT_EQ(run.constOut[i], 1.0f);
            EXPECT_EQ(run.constRel[i], flag);
        }
}

// Flat input gives 0; a window of one sample gives 0; the flag is strict at 0 % and 100 %.
// Four samples per one-second cycle, so WinLength 1 is exactly the cycle.
TEST(Korvel, FlatInputOneSampleWindowAndStrictFlag)
{
    struct Case { const char *win; const char *perc; std::vector<float> input; std::vector<float> rel; float value; float flag; };
    const std::vector<Case> cases = {
        {"1", "90", {5, 5, 5, 5}, {1, 1, 1, 1}, 0.0f, 1.0f},
        {"0.3", "90", {1, -7, 3, 9}, {1, 1, 1, 1}, 0.0f, 1.0f},  // 1.7 rounds down to one sample
        {"1", "100", {1, 2, 3, 4}, {1, 1, 1, 1}, 3.0f, 0.0f},    // a sum of 4 never exceeds 4
        {"1", "0", {1, 2, 3, 4}, {1, 1, 1, 1}, 3.0f, 1.0f},
        {"1", "0", {1, 2, 3, 4}, {0, 0, 0, 0}, 0.0f, 0.0f},      // 0 does not exceed 0
    };
    for (const Case &c : cases) {
        LoadedModule m("Korvel", "LL", {{"WinLength", c.win}, {"minReliabPerc", c.perc}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("Input", source(4, 1), error), 0);
        ASSERT_EQ(h.init(error), 0) << c.win << " " << c.perc;
        for (int k = 0; k < 3; ++k) {
            h.setCycleTS("Input", c.input, c.rel);
            ASSERT_EQ(h.runCycle(error), 0);
        }
        std::vector<float> rel;
        const std::vector<float> out = h.emitted("Output", &rel);
        EXPECT_EQ(out[0], c.value) << c.win << " " << c.perc;
        EXPECT_EQ(rel[0], c.flag) << c.win << " " << c.perc;
    }
}

TEST(Korvel, WindowAndDelayAreExactFractions)
{
    LoadedModule m("Korvel", "LL");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
    QString error;
    ASSERT_EQ(h.connectTS("Input", source(256, 2, {}, Rational::Rational<int>(3, 1)), error), 0);
    ASSERT_EQ(h.init(error), 0);
    const TimeSeriesInfo<2> out = h.outputTS("Output")->getTSInfo();
    EXPECT_EQ(out.delay, Rational::Rational<int>(1029, 512));  // (3 + 1023/2) / 256
    EXPECT_EQ(out.samplesPerCycle, 1);
    EXPECT_EQ(out.rows(), 1);
    EXPECT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(h.outputTS("ConstOut")->getTSInfo(), out);
}

// Inputs the module cannot serve are refused in init, each with its reason.
TEST(Korvel, InitRefusesWhatItCannotServe)
{
    struct Case { std::map<QString, QString> params; int spc; int channels; const char *message; };
    const std::vector<Case> cases = {
        {{}, 0, 2, "Error: samplesPerCycle is 0"},
        {{{"WinLength", "0.25"}}, 4, 2, "Error: parameter WinLength  <= 1/samplePerCycle."},
        {{{"WinLength", "nan"}}, 4, 2, "Error: parameter WinLength  <= 1/samplePerCycle."},
        {{{"minReliabPerc", "100.5"}}, 4, 2, "Parameter value out of range."},
        {{{"minReliabPerc", "-1"}}, 4, 2, "Parameter value out of range."},
        {{}, 4, 0, "Module LL7: connector \"Input\" delivers no channels."},
    };
    for (const Case &c : cases) {
        LoadedModule m("Korvel", "LL7", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 1));
        QString error;
        ASSERT_EQ(h.connectTS("Input", source(c.spc, c.channels), error), 0);
        LogCapture log;
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << log.all().toStdString();
        EXPECT_TRUE(log.contains("Module LL7: init() refused its input or parameters.")) << log.all().toStdString();
    }
    // Unconnected: no description at all.
    LoadedModule m("Korvel", "LL7");
    LogCapture log;
    EXPECT_NE(m->init(), 0);
    EXPECT_TRUE(log.contains("Module LL7: init() refused its input or parameters."));
}
