// Resample: output samples against scipy's resample_poly for rates down, up and equal, the
// declared delay, absent samples and the refusals of init.
#include "MontageTestSupport.h"

#include "ModuleSupport.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

using namespace ModuleTest;
using namespace MontageTest;

namespace {

// Two channels of 20 s: sines below the lower Nyquist frequency plus noise.
std::vector<float> signal(int spc, int cycles)
{
    const size_t n = size_t(spc) * size_t(cycles);
    std::mt19937 gen(9);
    std::normal_distribution<double> noise(0.0, 5.0);
    std::vector<float> x(2 * n);
    const double fs = 2.0 * spc;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
            x[size_t(c) * n + i] = float(40.0 * std::sin(2 * M_PI * (3.0 + 7 * c) * double(i) / fs)
                                         + 15.0 * std::sin(2 * M_PI * 31.0 * double(i) / fs) + noise(gen));
    return x;
}

}  // namespace

TEST(Resample, MatchesScipyResamplePoly)
{
    for (int spcIn : {128, 250, 125, 100, 160}) {
        SCOPED_TRACE(spcIn);
        const int cycles = 40;
        const std::vector<float> x = signal(spcIn, cycles);
        LoadedModule m("Resample", "Resample");
        ASSERT_TRUE(m.get()) << m.loadError().toStdString();
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("Input", source(spcIn, 2), error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        const TimeSeriesInfo<2> info = h.outputTS("Output")->getTSInfo();
        ASSERT_EQ(info.samplesPerCycle, 125);
        ASSERT_EQ(info.delay.denominator(), 1);
        const int delay = info.delay.numerator();
        const Emitted e = runOver(h, "Input", 2, spcIn, x, {}, "Output");
        ASSERT_EQ(e.channels, 2);
        ASSERT_EQ(e.data[0].size(), size_t(125 * cycles));

        const int g = std::gcd(spcIn, 125);
        const std::vector<double> ref = MontageTest::reference(
            "resample", QJsonObject{{"up", 125 / g}, {"down", spcIn / g}, {"channels", 2}}, x, error);
        ASSERT_EQ(ref.size(), size_t(2 * 125 * cycles)) << error.toStdString();
        // Away from both ends (scipy pads them with zeros, the module has not yet seen the
        // end): output row k is scipy's sample k - delay.
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int k = delay + 100; k < 125 * cycles; ++k) {
                const double want = ref[size_t(c) * 125 * cycles + size_t(k - delay)];
                worst = std::max(worst, std::fabs(e.data[size_t(c)][size_t(k)] - want));
                ASSERT_EQ(e.rel[size_t(c)][size_t(k)], 1.0f) << k;
            }
        EXPECT_LT(worst, 1e-3) << "largest difference in µV";
    }
}

// The delay of the input, in input samples, reaches the output converted to output samples,
// exactly even where the conversion's product passes the largest int; a delay that cannot be held
// as a fraction of ints is refused.
TEST(Resample, DelayInOutputSamples)
{
    LoadedModule plain("Resample", "Resample");
    ModuleHarness h2(plain.get(), Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h2.connectTS("Input", source(128, 1), error), 0);
    ASSERT_EQ(h2.init(error), 0);
    const Rational::Rational<int> own = h2.outputTS("Output")->getTSInfo().delay;
    struct Case
    {
        int inputDelay;
        Rational::Rational<int> converted;  // at 250 Hz; 0/1 with refused
        bool refused;
    };
    const Case cases[] = {
        // 32 input samples at 256 Hz are 0.125 s: 31.25 samples at 250 Hz.
        {32, Rational::Rational<int>(125, 4), false},
        // 20,000,000 x 125 passes the largest int; / 128 it does not.
        {20000000, Rational::Rational<int>(19531250, 1), false},
        {2147483647, Rational::Rational<int>(0, 1), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputDelay);
        LogCapture log;
        LoadedModule m("Resample", "Resample", {{"SamplesPerCycle", "125"}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        ASSERT_EQ(h.connectTS("Input", source(128, 1, {}, Rational::Rational<int>(c.inputDelay, 1)), error), 0);
        if (c.refused) {
            EXPECT_NE(h.init(error), 0);
            EXPECT_TRUE(log.contains("output delay out of range")) << log.all().toStdString();
            continue;
        }
        ASSERT_EQ(h.init(error), 0);
        EXPECT_EQ(h.outputTS("Output")->getTSInfo().delay, ModuleSupport::add(own, c.converted));
    }
}

// Absent input samples (reliability 0 with wild values, a NaN) mark the outputs whose taps reach
// them and leave every other output as in the run without them.
TEST(Resample, AbsentSamples)
{
    const int spc = 128, cycles = 30;
    const size_t n = size_t(spc) * cycles;
    std::vector<float> x = signal(spc, cycles), clean = x, rel(x.size(), 1.0f);
    for (size_t i = 1500; i < 1520; ++i) {
        x[i] = 1e8f;
        rel[i] = 0.0f;
    }
    x[n + 2500] = std::numeric_limits<float>::quiet_NaN();
    auto run = [&](const std::vector<float> &in, const std::vector<float> &r) {
        LoadedModule m("Resample", "Resample");
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        EXPECT_EQ(h.connectTS("Input", source(spc, 2), error), 0);
        EXPECT_EQ(h.init(error), 0);
        return runOver(h, "Input", 2, spc, in, r, "Output");
    };
    const Emitted gap = run(x, rel), ref = run(clean, {});
    int marked[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        for (size_t k = 0; k < gap.data[size_t(c)].size(); ++k) {
            ASSERT_TRUE(std::isfinite(gap.data[size_t(c)][k]));
            if (gap.rel[size_t(c)][k] == 0.0f) {
                ++marked[c];
                continue;
            }
            if (k > 200) {
                ASSERT_NEAR(gap.data[size_t(c)][k], ref.data[size_t(c)][k], 1e-3) << c << " " << k;
            }
        }
    // The stretch of 20 samples plus the filter's reach of about 20 input samples on each side;
    // the start reaches before the recording too.
    EXPECT_GT(marked[0], 40);
    EXPECT_LT(marked[0], 120);
    EXPECT_GT(marked[1], 20);
    EXPECT_LT(marked[1], 100);
}

TEST(Resample, RefusesWhatItCannotServe)
{
    struct Case
    {
        int channels;
        bool connected;
        std::map<QString, QString> params;
        const char *message;
    };
    const std::vector<Case> cases = {
        {0, true, {}, "no channels"},
        {2, false, {}, "no usable series"},
        {2, true, {{"SamplesPerCycle", "0"}}, "SamplesPerCycle"},
        {2, true, {{"SamplesPerCycle", "1"}, {"ZeroCrossings", "1000"}}, "reaches more than"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        LoadedModule m("Resample", "Resample_X", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        if (c.connected) {
            ASSERT_EQ(h.connectTS("Input", source(128, c.channels), error), 0);
        }
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains("Resample_X") && log.contains(c.message)) << log.all().toStdString();
    }
}

// The Kaiser window of any KaiserBeta the parameter accepts: steep windows as scipy computes them
// (their Bessel series needs more terms the larger beta is), and a beta whose window passes the
// range of a double refused instead of giving every output as not a number, marked reliable.
TEST(Resample, KaiserWindowOfLargeBeta)
{
    const int spcIn = 128, cycles = 20;
    const std::vector<float> x = signal(spcIn, cycles);
    for (const char *beta : {"14", "500", "1000"}) {
        SCOPED_TRACE(beta);
        const bool refused = QByteArray(beta) == "1000";
        LogCapture log;
        LoadedModule m("Resample", "Resample", {{"KaiserBeta", QString::fromLatin1(beta)}});
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("Input", source(spcIn, 2), error), 0);
        if (refused) {
            EXPECT_NE(h.init(error), 0);
            EXPECT_TRUE(log.contains("KaiserBeta (1000) out of range")) << log.all().toStdString();
            continue;
        }
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        const int delay = h.outputTS("Output")->getTSInfo().delay.numerator();
        const Emitted e = runOver(h, "Input", 2, spcIn, x, {}, "Output");
        const int g = std::gcd(spcIn, 125);
        const std::vector<double> ref = MontageTest::reference(
            "resample",
            QJsonObject{{"up", 125 / g}, {"down", spcIn / g}, {"channels", 2}, {"beta", QString(beta).toDouble()}},
            x, error);
        ASSERT_EQ(ref.size(), size_t(2 * 125 * cycles)) << error.toStdString();
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int k = delay + 100; k < 125 * cycles; ++k)
                worst = std::max(worst, std::fabs(e.data[size_t(c)][size_t(k)] - ref[size_t(c) * 125 * cycles + size_t(k - delay)]));
        EXPECT_LT(worst, 1e-3) << "largest difference in µV";
    }
}
