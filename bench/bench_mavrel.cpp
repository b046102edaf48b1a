// Overhead of the pipeline runner: 10 pass-through modules in a chain over 64 channels at 256 Hz
// in 0.5 s cycles, fed 60 s of signal in 10 s blocks, as a multiple of real time (seconds of
// signal per second of wall time). Beside it in the same run: memcpy of the bytes the chain
// must move at the least (every module's input and output, samples and reliability), as the same
// multiple. Target: above 5,000x real time.
#include "Mavrel.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr int kSeconds = 60;
constexpr int kBlockSeconds = 10;
constexpr int kModules = 10;

QByteArray setup()
{
    QString modules;
    QString source = "Engine\" source=\"EEG";
    for (int i = 1; i <= kModules; ++i) {
        modules += QString("<Module name=\"P%1\" library=\"PassThrough\"><Connect module=\"%2\" destination=\"Input\"/></Module>")
                       .arg(i).arg(source);
        source = QString("P%1\" source=\"Output").arg(i);
    }
    return ("<ORVProcessorSetup><Input Name=\"EEG\" Type=\"TSuBM_FC\"/><AlgorithmDefinition Inline=\"true\"><Algorithm>"
            + modules + "</Algorithm></AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"2\"/>"
            "<Output Name=\"Out\" Type=\"TSuBM_FC\"><ModuleName>P10</ModuleName><ConnectorName>Output</ConnectorName></Output>"
            "</ORVProcessorSetup>").toUtf8();
}

const std::vector<float> &signal()
{
    static const std::vector<float> data = [] {
        std::vector<float> d(size_t(kChannels) * kRate * kBlockSeconds);
        for (size_t i = 0; i < d.size(); ++i) d[i] = float(std::sin(double(i) * 0.01));
        return d;
    }();
    return data;
}

void realTime(benchmark::State &state, double seconds)
{
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void runnerChain(benchmark::State &state)
{
    void *h = orvCreateOrvProcessor(setup().constData(), 0);
    std::vector<QByteArray> labels;
    std::vector<const char *> pos, neg, types;
    for (int c = 0; c < kChannels; ++c) labels.push_back("E" + QByteArray::number(c));
    for (int c = 0; c < kChannels; ++c) {
        pos.push_back(labels[size_t(c)].constData());
        neg.push_back("Ref");
        types.push_back("EEG");
    }
    const int rate[2] = {kRate, 1};
    if (!h || orvConfigureInput(h, "EEG", rate, kChannels, pos.data(), neg.data(), types.data(), 0) != 0
        || orvInit(h) != 0) {
        state.SkipWithError("the processor could not be set up");
        if (h) orvDestroyOrvProcessor(h);
        return;
    }
    const std::vector<float> &block = signal();
    for (auto _ : state) {
        for (int s = 0; s < kSeconds; s += kBlockSeconds) {
            float *d = nullptr, *r = nullptr;
            int rows = 0, cols = 0;
            if (orvSend(h, "EEG", kRate * kBlockSeconds, kChannels, block.data(), nullptr, 0) != 0
                || orvGetOutputStream(h, "Out", &d, &r, &rows, &cols) != 0 || rows != kRate * kBlockSeconds) {
                state.SkipWithError("a block was not processed");
                break;
            }
            benchmark::DoNotOptimize(d);
        }
    }
    realTime(state, kSeconds);
    orvDestroyOrvProcessor(h);
}

// Each module reads its input and writes its output, samples and reliability: 4 copies of the
// signal per module, at the least.
void memcpyReference(benchmark::State &state)
{
    const std::vector<float> &block = signal();
    std::vector<float> a(block.size()), b(block.size());
    for (auto _ : state) {
        for (int s = 0; s < kSeconds; s += kBlockSeconds)
            for (int m = 0; m < kModules * 4; ++m) {
                std::memcpy(m % 2 ? a.data() : b.data(), m % 2 ? b.data() : block.data(), block.size() * sizeof(float));
                benchmark::DoNotOptimize(a.data());
                benchmark::DoNotOptimize(b.data());
            }
    }
    realTime(state, kSeconds);
}

double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(runnerChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);
BENCHMARK(memcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The algorithm reader finds its schema in the application folder's Resources.
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
