// Whole-file read rate of a ZAdoza recording through DataIF: one hour of 64 channels at 256 Hz
// (921,600 frames), read front to back in blocks of ten seconds as the viewer does, beside a
// memcpy of the same sample bytes for scale. The recording is written once into a temporary
// folder; after the first pass it is in the page cache, so the figures show the reader's decode
// cost rather than the disk.
#include "DataIF.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kRate = 256;
constexpr qint64 kFrames = qint64(kRate) * 3600;
constexpr int kBlock = kRate * 10;

struct Recording
{
    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    qint64 sampleBytes = 0;
};

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The recording for one sample width, written on first use.
const Recording &recording(int bits)
{
    static std::map<int, Recording> made;
    auto found = made.find(bits);
    if (found != made.end())
        return found->second;
    Recording r;
    r.dir.reset(new QTemporaryDir);
    const QString root = r.dir->path();
    QDir(root).mkpath(QStringLiteral("data"));
    r.entry = root + QStringLiteral("/recording.alp");
    writeText(r.entry, "Id=ALPHA-TRACE-MEDICAL\nDataPath=data\n");
    QByteArray head = "Version=2.1\nAmplifierId=" + QByteArray(bits == 32 ? "tweeg" : "fs2500") +
                      "\nChanCount=64\nSampleFreq=256\nSampleCount=" + QByteArray::number(kFrames) +
                      "\nNotchUsed=yes\nNotchFreq=50\nEEG=0,1,3276.8,-1,uV,0,0,0,0,0,0\n";
    for (int c = 0; c < kChannels; ++c)
        head += "C" + QByteArray::number(c) + "=E" + QByteArray::number(c) + "," + QByteArray::number(c) +
                ",EEG,0,0,,0,0,0\n";
    writeText(root + QStringLiteral("/data/rawhead"), head);
    writeText(root + QStringLiteral("/data/marker"), "REC=on,1,\"\\\"01.31.2020\\\" \\\"10:20:30.500\\\"\"\n");

    const qint64 values = kFrames * kChannels;
    r.sampleBytes = bits == 12 ? (values / 2) * 3 : values * (bits / 8);
    QByteArray data(int(6 + r.sampleBytes), '\0');
    const qint16 header[3] = {512, kChannels, qint16(bits)};
    std::memcpy(data.data(), header, 6);
    quint32 s = 1;
    for (qint64 i = 6; i < data.size(); ++i)
        data[int(i)] = char((s = s * 1664525u + 1013904223u) >> 24);
    writeText(root + QStringLiteral("/data/rawdata"), data);
    return made.emplace(bits, std::move(r)).first->second;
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

void BM_ZadozaWholeFile(benchmark::State &state)
{
    const int bits = int(state.range(0));
    const Recording &r = recording(bits);
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (dataIF.openFile(r.entry, gain, offset, error) != 0) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    DataIFCommon::Matrix<double> data(kBlock, kChannels);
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
BENCHMARK(BM_ZadozaWholeFile)->Arg(12)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySampleBytes(benchmark::State &state)
{
    const qint64 bytes = kFrames * kChannels * state.range(0) / 8;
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
BENCHMARK(BM_MemcpySampleBytes)->Arg(12)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
