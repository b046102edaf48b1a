// BipolarMontage: which derivations it builds from which electrodes, its band-pass against
// scipy's firwin/freqz with the exact delay, absent samples, and the refusals of init.
#include "MontageTestSupport.h"

#include <QJsonArray>

#include <cmath>
#include <limits>
#include <random>

using namespace ModuleTest;
using namespace MontageTest;

namespace {

std::map<QString, QString> band(double low, double high, double transition)
{
    return {{"LowHz", QString::number(low)}, {"HighHz", QString::number(high)},
            {"TransitionHz", QString::number(transition)}};
}

int tapsFor(double fs, double transition)
{
    return int(std::ceil(3.3 * fs / transition)) | 1;
}

}  // namespace

// The derivations present are exactly those whose two electrodes exist, under either 10-20 name
// (T3 for T7, T5 for P7, ...), in the fixed order, labelled first electrode / second electrode as
// the input spells them; a recording without any pair still initialises, with no channel.
TEST(BipolarMontage, DerivationsFromPresentElectrodes)
{
    struct Case
    {
        QStringList labels;
        QStringList expected;  // "label|reference"
    };
    const std::vector<Case> cases = {
        {{"Fp1", "F7", "T7", "Fz", "Cz", "Pz", "X9"}, {"Fp1|F7", "F7|T7", "Fz|Cz", "Cz|Pz"}},
        {{"cz", "C3", "C4", "T8", "t7"}, {"t7|C3", "C3|cz", "cz|C4", "C4|T8"}},
        {{"Fp2", "F8", "F4", "Fz", "F3"}, {"Fp2|F4", "Fp2|F8", "F3|Fz", "Fz|F4", "F4|F8"}},
        // The older names of the temporal electrodes stand for the newer ones of the list.
        {{"Fp1", "F7", "T3", "T5", "O1", "C3"}, {"Fp1|F7", "F7|T3", "T3|T5", "T5|O1", "T3|C3"}},
        {{"t6", "F8", "Fp2", "T4", "O2", "C4", "P4"},
         {"C4|P4", "P4|O2", "Fp2|F8", "F8|T4", "T4|t6", "t6|O2", "C4|T4", "P4|t6"}},
        {{"ECG1", "Fp1"}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        LoadedModule m("BipolarMontage", "Filter_Standard_Bip");
        ASSERT_TRUE(m.get()) << m.loadError().toStdString();
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("Input", source(128, int(c.labels.size()), c.labels), error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString() << " " << c.labels.join(',').toStdString();
        const TimeSeriesInfo<2> info = h.outputTS("Output")->getTSInfo();
        QStringList got;
        for (const s_TSChannel &ch : info.channels) got << ch.label + "|" + ch.reference;
        EXPECT_EQ(got, c.expected) << c.labels.join(',').toStdString();
        EXPECT_EQ(info.size(1), c.expected.size());
        // A cycle runs on any number of channels.
        std::vector<float> block(size_t(128) * size_t(c.labels.size()), 1.0f);
        h.setCycleTS("Input", block);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
    }
}

// The three instances' filters: an impulse on one electrode comes out as scipy's firwin
// coefficients (negated on the reference side), (N - 1) / 2 samples after the impulse as the
// declared delay says, and steady sines pass with freqz's magnitude.
TEST(BipolarMontage, BandPassMatchesFirwinAndFreqz)
{
    struct Case
    {
        const char *instance;
        double low, high, transition;
    };
    const double fs = 256.0;
    const int spc = 128;
    for (const Case &c : {Case{"Filter_Standard_Bip", 0.5, 70, 1}, Case{"Filter_AEEG", 2, 15, 1},
                          Case{"Filter_EMG", 20, 70, 5}}) {
        SCOPED_TRACE(c.instance);
        const int taps = tapsFor(fs, c.transition);
        const std::vector<double> freqs = {0.1, c.low / 2, c.low, (c.low + c.high) / 2, c.high, c.high + 2 * c.transition, 100.0};
        QJsonArray fa;
        for (double f : freqs) fa.append(f);
        QString error;
        const std::vector<double> ref = MontageTest::reference(
            "firwin", QJsonObject{{"taps", taps}, {"low", c.low}, {"high", c.high}, {"fs", fs}, {"freqs", fa}}, {0.0f}, error);
        ASSERT_EQ(ref.size(), size_t(taps) + freqs.size()) << error.toStdString();

        // Impulse on F3 (positive side of F3-C3, negative side of Fp1-F3) at sample 300.
        const int cycles = (300 + taps) / spc + 2;
        const size_t n = size_t(cycles) * spc;
        const QStringList labels = {"Fp1", "F3", "C3"};
        std::vector<float> x(n * 3, 0.0f);
        x[n + 300] = 1.0f;
        LoadedModule m("BipolarMontage", c.instance, band(c.low, c.high, c.transition));
        ASSERT_TRUE(m.get());
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        ASSERT_EQ(h.connectTS("Input", source(spc, 3, labels), error), 0);
        ASSERT_EQ(h.init(error), 0) << error.toStdString();
        const TimeSeriesInfo<2> info = h.outputTS("Output")->getTSInfo();
        ASSERT_EQ(info.size(1), 2);  // Fp1-F3, F3-C3
        EXPECT_EQ(info.delay, Rational::Rational<int>(taps - 1, 2));
        const Emitted e = runOver(h, "Input", 3, spc, x, {}, "Output");
        double worst = 0.0, peak = 0.0;
        for (int k = 0; k < taps; ++k) {
            worst = std::max(worst, std::fabs(e.data[1][size_t(300 + k)] - ref[size_t(k)]));
            worst = std::max(worst, std::fabs(e.data[0][size_t(300 + k)] + ref[size_t(k)]));
            peak = std::max(peak, std::fabs(ref[size_t(k)]));
        }
        EXPECT_LT(worst, 1e-5 * std::max(1.0, peak));
        // The symmetric kernel's centre is its largest tap: the impulse shows (N - 1) / 2 later.
        int at = 0;
        for (size_t k = 1; k < e.data[1].size(); ++k)
            if (std::fabs(e.data[1][k]) > std::fabs(e.data[1][size_t(at)])) at = int(k);
        EXPECT_EQ(at, 300 + (taps - 1) / 2);

        // Steady sines: amplitude after the filter has settled, against |H|.
        for (size_t f = 0; f < freqs.size(); ++f) {
            const int sineCycles = (taps + int(10 * fs)) / spc + 1;
            const size_t m2 = size_t(sineCycles) * spc;
            std::vector<float> s(m2 * 3, 0.0f);
            for (size_t i = 0; i < m2; ++i) s[m2 + i] = float(100.0 * std::sin(2 * M_PI * freqs[f] * double(i) / fs));
            LoadedModule m3("BipolarMontage", c.instance, band(c.low, c.high, c.transition));
            ModuleHarness h3(m3.get(), Rational::Rational<int>(1, 2));
            ASSERT_EQ(h3.connectTS("Input", source(spc, 3, labels), error), 0);
            ASSERT_EQ(h3.init(error), 0);
            const Emitted out = runOver(h3, "Input", 3, spc, s, {}, "Output");
            // Amplitude over the last 10 s: least-squares fit of a sine and a cosine at that
            // frequency (the window need not hold whole periods).
            double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
            const size_t from = out.data[1].size() - size_t(10 * fs);
            for (size_t i = from; i < out.data[1].size(); ++i) {
                const double sv = std::sin(2 * M_PI * freqs[f] * double(i) / fs);
                const double cv = std::cos(2 * M_PI * freqs[f] * double(i) / fs);
                ss += sv * sv;
                sc += sv * cv;
                cc += cv * cv;
                ys += out.data[1][i] * sv;
                yc += out.data[1][i] * cv;
            }
            const double det = ss * cc - sc * sc;
            const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
            const double amplitude = std::hypot(a, b) / 100.0;
            EXPECT_NEAR(amplitude, ref[size_t(taps) + f], 0.01 + 0.02 * ref[size_t(taps) + f]) << freqs[f] << " Hz";
        }
    }
}

// Absent samples on one electrode (reliability 0 with wild values, then a NaN) make exactly the
// output samples whose filter reaches them unreliable; the others stay finite and equal to the
// run without the gap.
TEST(BipolarMontage, AbsentSamplesMarkTheirReach)
{
    const int spc = 128, cycles = 40;
    const size_t n = size_t(spc) * cycles;
    const QStringList labels = {"Fz", "Cz", "Pz"};
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0.0f, 30.0f);
    std::vector<float> x(n * 3), rel(n * 3, 1.0f);
    for (float &v : x) v = noise(gen);
    const std::vector<float> clean = x;
    for (size_t i = 2000; i < 2100; ++i) {
        x[n + i] = 1e7f;  // Cz, used by both derivations
        rel[n + i] = 0.0f;
    }
    x[2 * n + 3000] = std::numeric_limits<float>::quiet_NaN();  // Pz: only Cz-Pz
    auto run = [&](const std::vector<float> &in, const std::vector<float> &r) {
        LoadedModule m("BipolarMontage", "Filter_AEEG", band(2, 15, 4));
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        EXPECT_EQ(h.connectTS("Input", source(spc, 3, labels), error), 0);
        EXPECT_EQ(h.init(error), 0) << error.toStdString();
        return runOver(h, "Input", 3, spc, in, r, "Output");
    };
    const Emitted gap = run(x, rel), ref = run(clean, {});
    const int taps = tapsFor(256, 4);
    ASSERT_EQ(gap.channels, 2);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < gap.data[size_t(c)].size(); ++i) {
            const bool inGap = i >= 2000 && i < 2100 + size_t(taps) - 1;
            const bool inNaN = c == 1 && i >= 3000 && i < 3000 + size_t(taps);
            const bool beforeStart = i < size_t(taps) - 1;  // the filter reaches before the recording
            const bool absent = inGap || inNaN || beforeStart;
            ASSERT_EQ(gap.rel[size_t(c)][i], absent ? 0.0f : 1.0f) << c << " " << i;
            ASSERT_TRUE(std::isfinite(gap.data[size_t(c)][i]));
            if (!inGap && !inNaN) {
                ASSERT_NEAR(gap.data[size_t(c)][i], ref.data[size_t(c)][i], 1e-3) << c << " " << i;
            }
        }
}

// Set-ups it cannot serve are refused in init with a message naming the instance, logged and
// handed on with the failure.
TEST(BipolarMontage, RefusesWhatItCannotServe)
{
    struct Case
    {
        int spc;
        bool connected;
        std::map<QString, QString> params;
        const char *message;
    };
    const std::vector<Case> cases = {
        {64, true, {}, "cannot be served"},  // 128 Hz: 70 Hz reaches Nyquist
        {128, true, band(15, 2, 1), "cannot be served"},
        {128, true, band(2, 15, 0), "TransitionHz"},
        {128, true, band(0.5, 70, 0.02), "taps"},
        {128, true, {{"Derivations", "Fp1-F7,Fp1F3"}}, "Fp1F3"},
        {128, false, {}, "no usable series"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        LoadedModule m("BipolarMontage", "Filter_X", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        if (c.connected) {
            ASSERT_EQ(h.connectTS("Input", source(c.spc, 2, {"Fp1", "F7"}), error), 0);
        }
        EXPECT_NE(h.init(error), 0) << c.message;
        EXPECT_TRUE(log.contains("Filter_X") && log.contains(c.message)) << log.all().toStdString();
        // The reason goes with the failure to whoever runs the module.
        EXPECT_TRUE(error.contains("Module Filter_X: ") && error.contains(c.message)) << error.toStdString();
    }
}
