// The phase and wave module (Modules/libVandrel.so) as the runner drives it, through the
// framework's harness: 19 EEG channels at 256 Hz in cycles of one second, its default parameters
// (2-32 Hz, 65 periods, windows of up to 2048 samples), 60 s of noise with a few sines per run.
// "x real time" is seconds of signal per second of work. The anchor, in the same run: the
// module's three block products per period done alone (195 complex 3 x 256 kernels times the
// block through Orlane's dgemm, 60 times), the part of the cycle that no implementation of the
// method avoids; and a memcpy of the signal for the machine's scale.
#include "BenchTiming.h"
#include "ModuleTestSupport.h"
#include "Orlane.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSpc = 256;
constexpr int kChannels = 19;
constexpr int kSeconds = 60;
constexpr int kPeriods = 65;
constexpr int kHarmonics = 3;

}  // namespace

int main()
{
    // As mavrel-run runs the pipelines: the modules' debug lines are filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    std::mt19937 gen(45);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    std::vector<std::vector<float>> blocks(kSeconds, std::vector<float>(size_t(kSpc) * kChannels));
    for (int s = 0; s < kSeconds; ++s)
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kSpc; ++r)
                blocks[size_t(s)][size_t(c) * kSpc + size_t(r)] =
                    noise(gen) + float(30.0 * std::sin(2.0 * M_PI * (4.0 + c) * (s * kSpc + r) / kSpc));

    ModuleTest::LoadedModule module(QStringLiteral("Vandrel"), QStringLiteral("PWA"));
    if (!module.get()) {
        std::fprintf(stderr, "Vandrel: %s\n", module.loadError().toUtf8().constData());
        return 1;
    }
    ModuleHarness harness(module.get(), Rational::Rational<int>(1, 1));
    QString error;
    if (harness.connectTS(QStringLiteral("Input"), ModuleTest::source(kSpc, kChannels), error) != 0
        || harness.init(error) != 0) {
        std::fprintf(stderr, "Vandrel: %s\n", error.toUtf8().constData());
        return 1;
    }

    std::vector<std::complex<double>> kernel(size_t(kHarmonics) * kSpc), product(size_t(kHarmonics) * kChannels);
    for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = std::polar(1.0 / 2048, 0.01 * double(i));
    std::vector<double> x(size_t(kSpc) * kChannels);
    for (size_t i = 0; i < x.size(); ++i) x[i] = blocks[0][i];

    std::vector<float> copy(size_t(kSpc) * kChannels);
    std::vector<BenchTiming::Case> cases = {
        {"Vandrel, 60 s of 19 channels",
         [&] {
             for (const std::vector<float> &b : blocks) {
                 harness.setCycleTS(QStringLiteral("Input"), b);
                 if (harness.runCycle(error) != 0) std::abort();
             }
         },
         0,
         {}},
        {"anchor: 60 x 195 block products (dgemm)",
         [&] {
             for (int s = 0; s < kSeconds; ++s)
                 for (int p = 0; p < 3 * kPeriods; ++p)
                     ORV_cblas_dgemm(102, 111, 111, 2 * kHarmonics, kChannels, kSpc, 1.0,
                                     reinterpret_cast<const double *>(kernel.data()), 2 * kHarmonics, x.data(), kSpc, 0.0,
                                     reinterpret_cast<double *>(product.data()), 2 * kHarmonics);
         },
         0,
         {}},
        {"machine: memcpy of the 60 s of 19 channels",
         [&] {
             for (const std::vector<float> &b : blocks) std::memcpy(copy.data(), b.data(), b.size() * sizeof(float));
         },
         double(kSeconds) * kSpc * kChannels * sizeof(float) / 1e6,
         {}},
    };
    BenchTiming::runRounds(cases, 7, 1);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    std::printf("Vandrel: %.0f x real time (median), %.0f x (best); 50 x required\n",
                kSeconds / BenchTiming::median(cases[0].seconds),
                kSeconds / *std::min_element(cases[0].seconds.begin(), cases[0].seconds.end()));
    return 0;
}
