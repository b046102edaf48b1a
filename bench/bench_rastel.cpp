// The source-localisation module Rastel on the installation's standard head model (2421 source
// points, 19 channels of the 10-20 system at 256 Hz, half-second cycles), loaded from Modules/
// and driven by the framework's harness: WMN and LDF (whose block inverses init computes once).
// One iteration processes 10 s of signal; "x_realtime" is seconds of signal per second of work.
// The anchor is numpy's product of the same WMN operator shape (7263 x 18) with the same 10 s of
// data, timed by Debian's python3 in the same run.
#include "ModuleTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <random>

using namespace ModuleTest;

namespace {

constexpr int kSpc = 128;
constexpr int kCycles = 20;  // 10 s
const QStringList k1020 = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                           "C4",  "T4",  "T5", "P3", "Pz", "P4", "T6", "O1", "O2"};

void runRastel(benchmark::State &state, const char *method)
{
    LoadedModule m("Rastel", "Rastel", {{"method", method}});
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    if (h.connectTS("Input", source(kSpc, k1020.size(), k1020), error) != 0 || h.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<std::vector<float>> blocks(kCycles, std::vector<float>(size_t(kSpc) * size_t(k1020.size())));
    for (auto &b : blocks)
        for (float &x : b) x = noise(gen);
    for (auto _ : state) {
        for (const auto &b : blocks) {
            h.setCycleTS("Input", b);
            if (h.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(kCycles * 0.5, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RastelWMN(benchmark::State &state) { runRastel(state, "WMN"); }
void BM_RastelLDF(benchmark::State &state) { runRastel(state, "LDF"); }

void BM_NumpyKD(benchmark::State &state)
{
    const char *script = R"(
import timeit, numpy as np
K = np.random.default_rng(1).normal(size=(7263, 18)); D = np.random.default_rng(2).normal(size=(18, 2560))
n = 20; print(min(timeit.repeat(lambda: np.abs(K @ D), number=n, repeat=5)) / n)
)";
    for (auto _ : state) {
        QProcess p;
        p.start("/usr/bin/python3", {"-c", script});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) return state.SkipWithError("python3 failed");
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
    state.counters["x_realtime"] = benchmark::Counter(kCycles * 0.5, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_NumpyKD)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RastelWMN)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_RastelLDF)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // The module logs every cycle at debug level.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
