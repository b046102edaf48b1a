// Reading a whole 1-hour, 64-channel, 256 Hz BSF recording from the page cache through
// DataIF::getData (the BSF reader of the application folder), as samples per second, beside a
// plain memcpy of the same number of float bytes in the same run. Target: at least half the
// memcpy rate and 250 M samples/s.
#include "DataIF.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const int kChannels = 64;
const int kRate = 256;
const int kSeconds = 3600;
const qint64 kSamples = qint64(kRate) * kSeconds;  // per channel

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

void put32(QByteArray &b, qint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); }
void put64(QByteArray &b, qint64 v) { b.append(reinterpret_cast<const char *>(&v), 8); }
void putCounted(QByteArray &b, const char *text)
{
    put32(b, qint32(std::strlen(text)));
    b.append(text);
}

// Version 1.04, one record per second; reliability "none" or "float".
QString recording(bool withReliability)
{
    const QString path = scratch().path() + (withReliability ? "/hour_reliab.bsf" : "/hour.bsf");
    if (QFile::exists(path))
        return path;
    QByteArray h;
    put32(h, -2);
    put32(h, 104);
    put32(h, 0);  // data offset, set below
    put64(h, 1);
    put64(h, kSeconds);
    QByteArray reference("2019-03-07 08:15:00");
    reference.append(QByteArray(20 - reference.size(), '\0'));
    h.append(reference);
    putCounted(h, "Bench");
    putCounted(h, "float");
    putCounted(h, withReliability ? "float" : "none");
    h.append('c');
    for (qint32 v : {0, kRate, 0, 0, kRate - 1, kChannels - 1, 0, 0, 0})
        put32(h, v);
    h.append(QByteArray(28, '\0'));
    put32(h, 1);
    put32(h, 1);
    put32(h, kChannels);
    for (int c = 0; c < kChannels; ++c) {
        const QByteArray label = "E" + QByteArray::number(c);
        put32(h, label.size());
        h.append(label);
    }
    for (int c = 0; c < kChannels; ++c)
        put32(h, 2);
    const qint32 offset = h.size();
    std::memcpy(h.data() + 8, &offset, 4);

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(h);
    std::vector<float> record(std::size_t(kRate) * kChannels * (withReliability ? 2 : 1));
    for (qint64 cycle = 1; cycle <= kSeconds; ++cycle) {
        for (std::size_t i = 0; i < record.size(); ++i)
            record[i] = float((cycle * 7919 + qint64(i)) % 100000);
        f.write(reinterpret_cast<const char *>(&cycle), 8);
        f.write(reinterpret_cast<const char *>(record.data()), qint64(record.size() * 4));
    }
    return path;
}

void readHour(benchmark::State &state, bool withReliability)
{
    const int blockRows = int(state.range(0));
    const QString path = recording(withReliability);
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    QString error;
    if (path.isEmpty() || dataIF.openFile(path, gain, offset, error) != 0) {
        state.SkipWithError(("cannot open the recording: " + error).toStdString().c_str());
        return;
    }
    DataIFCommon::Matrix<float> data(blockRows, kChannels);
    DataIFCommonTypes::ReliabilityMatrix reliab(blockRows, kChannels);
    // Touched once before timing, as a caller's reused block would be.
    data.clear();
    reliab.clear();
    for (auto _ : state) {
        for (qint64 first = 0; first < kSamples; first += blockRows) {
            const int n = dataIF.getData(first, int(std::min<qint64>(blockRows, kSamples - first)), data, reliab,
                                         error);
            if (n <= 0) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(data.data().begin());
        benchmark::ClobberMemory();
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(kSamples) * kChannels * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BsfReadThroughDataIF(benchmark::State &state) { readHour(state, false); }
void BM_BsfReadWithReliabilityThroughDataIF(benchmark::State &state) { readHour(state, true); }

// The same number of float bytes as one hour of samples, copied once.
void BM_MemcpySameBytes(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(kSamples) * kChannels * sizeof(float);
    std::vector<char> source(bytes, 1), target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(kSamples) * kChannels * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// 10 s blocks (a page of the plot) and 10 min blocks.
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsfReadThroughDataIF)->Arg(2560)->Arg(153600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsfReadWithReliabilityThroughDataIF)->Arg(2560)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
