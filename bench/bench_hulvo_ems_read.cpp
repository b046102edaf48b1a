// Whole-file read rate of a Hulvo and an EMS recording through DataIF: one hour of 64 channels
// at 256 Hz (921,600 frames), read front to back in blocks of ten seconds as the viewer does,
// beside a memcpy of the same sample bytes for scale. The recordings are written once into a
// temporary folder by the test fixture generators; after the first pass they are in the page
// cache, so the figures show the readers' decode cost rather than the disk.
#include "DataIF.h"
#include "HulvoEmsFixture.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr int kSeconds = 3600;
constexpr qint64 kFrames = qint64(kRate) * kSeconds;
constexpr int kBlock = kRate * 10;

enum Format { HulvoInt16 = 0, HulvoFloat32 = 1, Ems = 2 };

struct Recording
{
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    qint64 sampleBytes = 0;
    QString error;
};

// The recording of one format, written on first use.
const Recording &recording(Format format)
{
    static std::map<int, Recording> made;
    auto found = made.find(format);
    if (found != made.end())
        return found->second;
    Recording r;
    r.dir.reset(new QTemporaryDir);
    bool ok = false;
    if (format == Ems) {
        r.path = r.dir->path() + QStringLiteral("/S0001.EMS");
        r.sampleBytes = kFrames * (kChannels + 2) * 2;
        ok = HulvoEmsFixture::writeEms(r.path, {"--channels", QString::number(kChannels), "--rate",
                                                QString::number(kRate), "--seconds", QString::number(kSeconds),
                                                "--repeat-every", "4096"},
                                       r.error);
    } else {
        r.path = r.dir->path() + QStringLiteral("/rec.EEG");
        const int width = format == HulvoFloat32 ? 4 : 2;
        r.sampleBytes = kFrames * kChannels * width;
        ok = HulvoEmsFixture::writeHulvo(r.path, {"--channels", QString::number(kChannels), "--rate",
                                                  QString::number(kRate), "--format",
                                                  width == 4 ? "float32" : "int16", "--parts",
                                                  QString::number(kFrames) + "@0", "--types", "EEG", "--repeat-every",
                                                  "4096"},
                                         r.error);
    }
    if (!ok && r.error.isEmpty())
        r.error = QStringLiteral("the fixture generator failed");
    return made.emplace(format, std::move(r)).first->second;
}

double memcpySeconds(qint64 bytes)
{
    std::vector<char> from(std::size_t(bytes), 1);
    std::vector<char> to(std::size_t(bytes), 0);
    std::memcpy(to.data(), from.data(), std::size_t(bytes));  // touch both once
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        std::memcpy(to.data(), from.data(), std::size_t(bytes));
        benchmark::DoNotOptimize(to.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / 5;
}

template <typename Sample>
void readWholeFile(benchmark::State &state, Format format)
{
    const Recording &r = recording(format);
    if (!r.error.isEmpty()) {
        state.SkipWithError(r.error.toStdString().c_str());
        return;
    }
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (dataIF.openFile(r.path, gain, offset, error) != 0) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    DataIFCommon::Matrix<Sample> data(kBlock, kChannels);
    DataIFCommonTypes::ReliabilityMatrix reliab(kBlock, kChannels);
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (qint64 first = 0; first < kFrames; first += kBlock) {
            if (dataIF.getData(first, kBlock, data, reliab, error) != kBlock) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            benchmark::DoNotOptimize(data.data().begin());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    const double samples = double(kFrames) * kChannels * double(state.iterations());
    state.counters["samples_per_second"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(qint64(state.iterations()) * r.sampleBytes);
    // Above 1 means slower than copying the file's sample bytes once.
    state.counters["time_vs_memcpy"] = (seconds / double(state.iterations())) / memcpySeconds(r.sampleBytes);
}

void BM_HulvoInt16WholeFile(benchmark::State &state) { readWholeFile<float>(state, HulvoInt16); }
BENCHMARK(BM_HulvoInt16WholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HulvoFloat32WholeFile(benchmark::State &state) { readWholeFile<float>(state, HulvoFloat32); }
BENCHMARK(BM_HulvoFloat32WholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmsWholeFile(benchmark::State &state) { readWholeFile<short>(state, Ems); }
BENCHMARK(BM_EmsWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sample bytes of the three files: 16-bit Hulvo, 32-bit Hulvo, EMS frames with their two
// extra words.
void BM_MemcpySampleBytes(benchmark::State &state)
{
    // 2 and 4: bytes per sample of a Hulvo file; 0: an EMS frame of 16-bit words.
    const qint64 bytes = state.range(0) == 0 ? kFrames * (kChannels + 2) * 2 : kFrames * kChannels * state.range(0);
    std::vector<char> from(std::size_t(bytes), 1);
    std::vector<char> to(std::size_t(bytes), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), std::size_t(bytes));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes);
    state.counters["samples_per_second"] =
        benchmark::Counter(double(kFrames) * kChannels * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpySampleBytes)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
