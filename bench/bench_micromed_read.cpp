// Whole-file read rate of a Micromed recording: one hour of 64 channels at 256 Hz with 2-byte
// samples (921,600 frames), side by side in one run:
//   - neo's independent reader (numpy over a memory map) reading it into physical float values,
//     timed by bench/micromed_neo_read.py under Debian's Python;
//   - Almerin through DataIF, front to back in blocks of ten seconds as the viewer reads, each
//     block turned into physical float values (raw x gain + offset) as the loader does;
//   - memcpy of the same sample bytes, for scale.
// The recording is written once into a temporary folder (header from the fixture generator, the
// data area from here); every figure is taken after a first pass, with the file in the page cache.
#include "DataIF.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr qint64 kFrames = qint64(kRate) * 3600;
constexpr int kBlock = kRate * 10;
constexpr qint64 kSampleBytes = kFrames * kChannels * 2;

double g_neoSamplesPerSecond = 0;

struct Recording
{
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QString error;
};

const Recording &recording()
{
    static Recording r = [] {
        Recording made;
        made.dir.reset(new QTemporaryDir);
        made.path = made.dir->path() + QStringLiteral("/hour.TRC");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/micromed_fixture.py"), made.path,
                 QStringLiteral("--recipe"),
                 QStringLiteral("{\"channels\": 64, \"frames\": 0, \"bytes\": 2, \"rate\": 256, \"ground\": 32768}")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            made.error = QStringLiteral("the fixture generator failed: ") + QString::fromLocal8Bit(p.readAll());
            return made;
        }
        QFile f(made.path);
        if (!f.open(QIODevice::Append)) {
            made.error = f.errorString();
            return made;
        }
        QByteArray data(int(kSampleBytes), '\0');
        quint32 s = 1;
        for (qint64 i = 0; i < data.size(); ++i)
            data[int(i)] = char((s = s * 1664525u + 1013904223u) >> 24);
        if (f.write(data) != data.size())
            made.error = f.errorString();
        return made;
    }();
    return r;
}

double memcpySeconds(qint64 bytes)
{
    std::vector<char> from(static_cast<std::size_t>(bytes), 1), to(static_cast<std::size_t>(bytes));
    std::memcpy(to.data(), from.data(), std::size_t(bytes));
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        std::memcpy(to.data(), from.data(), std::size_t(bytes));
        benchmark::DoNotOptimize(to.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / 5;
}

void BM_NeoWholeFile(benchmark::State &state)
{
    const Recording &r = recording();
    if (!r.error.isEmpty()) {
        state.SkipWithError(r.error.toStdString().c_str());
        return;
    }
    double samples = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUORVEX_SOURCE_DIR "/bench/micromed_neo_read.py"), r.path, QStringLiteral("5")});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError(("neo could not read the file (python3-neo missing?): " +
                                 QString::fromLocal8Bit(p.readAllStandardError()).toStdString()).c_str());
            return;
        }
        const QJsonObject result = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        samples = result["samples"].toDouble();
        const double seconds = result["seconds"].toDouble();
        state.SetIterationTime(seconds);
        if (seconds > 0)
            g_neoSamplesPerSecond = samples / seconds;
        if (samples != double(kFrames) * kChannels) {
            state.SkipWithError("neo read another number of samples");
            return;
        }
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(samples * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(qint64(state.iterations()) * kSampleBytes);
}
BENCHMARK(BM_NeoWholeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AlmerinWholeFile(benchmark::State &state)
{
    const Recording &r = recording();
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
    DataIFCommon::Matrix<int> data(kBlock, kChannels);
    DataIFCommon::Matrix<float> physical(kBlock, kChannels);
    DataIFCommonTypes::ReliabilityMatrix reliab(kBlock, kChannels);
    auto readAll = [&]() {
        for (qint64 first = 0; first < kFrames; first += kBlock) {
            if (dataIF.getData(first, kBlock, data, reliab, error) != kBlock)
                return false;
            const int *raw = &data.data()[0];
            float *out = &physical.data()[0];
            for (int c = 0; c < kChannels; ++c) {
                const float g = gain(c), o = offset(c);
                for (int i = 0; i < kBlock; ++i)
                    out[c * kBlock + i] = float(raw[c * kBlock + i]) * g + o;
            }
            benchmark::DoNotOptimize(out);
        }
        return true;
    };
    if (!readAll()) {  // into the page cache
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (!readAll()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    const double samples = double(kFrames) * kChannels * double(state.iterations());
    state.counters["samples_per_second"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(qint64(state.iterations()) * kSampleBytes);
    // Above 1: ahead of neo in this run.
    if (g_neoSamplesPerSecond > 0)
        state.counters["ratio_vs_neo"] = (samples / seconds) / g_neoSamplesPerSecond;
    // Above 1 means slower than copying the file's sample bytes once.
    state.counters["time_vs_memcpy"] = (seconds / double(state.iterations())) / memcpySeconds(kSampleBytes);
}
BENCHMARK(BM_AlmerinWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySampleBytes(benchmark::State &state)
{
    std::vector<char> from(static_cast<std::size_t>(kSampleBytes), 1), to(static_cast<std::size_t>(kSampleBytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), std::size_t(kSampleBytes));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * kSampleBytes);
    state.counters["samples_per_second"] =
        benchmark::Counter(double(kFrames) * kChannels * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpySampleBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
