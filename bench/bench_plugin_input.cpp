// Framing of a plug-in's standard input: 10 MB sendData records (the protocol's largest block)
// cut from the stream and handed on as one payload each, in the 64 KiB pieces a pipe delivers,
// in one piece, and in 4 KiB pieces; beside a plain memcpy of the same bytes in the same run.
// Target: at least 500 MB/s (a 10 MB block framed and handed on in under 20 ms).
#include "PluginInputFramer.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Header and payload of one block of 2500 samples x 1000 channels, with records and separators
// inside the samples as real data may have them.
const QByteArray &record()
{
    static const QByteArray bytes = [] {
        QByteArray payload(10000000, Qt::Uninitialized);
        std::mt19937 random(1);
        for (char &c : payload) c = static_cast<char>(random() & 0xff);
        for (int at = 0; at + 32 < payload.size(); at += 100003) payload.replace(at, 17, "7;-;exitPlugin;-;");
        return QByteArray("sendData;-;7;-;12;-;float;-;2;-;2500;-;1000;-;10000000;-;") + payload;
    }();
    return bytes;
}

void frameInPieces(benchmark::State &state)
{
    const QByteArray &stream = record();
    const int piece = static_cast<int>(state.range(0));
    PluginInputFramer framer;
    std::vector<PluginInputFramer::Record> records;
    for (auto _ : state) {
        for (int at = 0; at < stream.size(); at += piece)
            framer.feed(stream.constData() + at, qMin(piece, stream.size() - at), records);
        if (records.size() != 1 || records.front().payload.size() != 10000000) {
            state.SkipWithError("the block was not framed");
            break;
        }
        benchmark::DoNotOptimize(records.front().payload.constData());
        records.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(frameInPieces)->Arg(65536)->Arg(4096)->Arg(10000100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied once into a fresh buffer of the block's size: what handing on a block
// cannot beat.
void memcpyReference(benchmark::State &state)
{
    const QByteArray &stream = record();
    for (auto _ : state) {
        QByteArray copy(stream.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), stream.constData(), static_cast<size_t>(stream.size()));
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(memcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
