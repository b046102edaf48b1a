// Framing of a plug-in's standard input: 10 MB sendData records (the protocol's largest block)
// cut from the stream and handed on as one payload each, in the 64 KiB pieces a pipe delivers,
// in one piece, and in 4 KiB pieces; beside a plain memcpy of the same bytes in the same run.
// Target: at least 500 MB/s (a 10 MB block framed and handed on in under 20 ms). Then the reader's
// loop through a real pipe with EEG-sized blocks.
#include "PluginInputFramer.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// A plug-in message framed in one piece, as the Dorirazedud frames every message it is about to
// write to check that the plug-in reads it back as that one message: an InitialConfig-sized XML
// (2 KB) and one near the protocol's limit (9 MB), comments and separators in its text.
void frameMessage(benchmark::State &state)
{
    QByteArray xml = "<PluginSpecificMessage messageType=\"pluginConfig\"><Text>";
    while (xml.size() < state.range(0)) xml += "a;-;b <!-- c --> &amp; d ";
    xml += "</Text></PluginSpecificMessage>";
    const QByteArray stream = QByteArray("1;-;2;-;pluginConfig;-;") + xml + ";-;";
    PluginInputFramer framer;
    std::vector<PluginInputFramer::Record> records;
    for (auto _ : state) {
        framer.feed(stream.constData(), stream.size(), records);
        if (records.size() != 1 || records.front().xml.size() != xml.size()) {
            state.SkipWithError("the message was not framed");
            break;
        }
        records.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(frameMessage)->Arg(2000)->Arg(9000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

// The standard-input reader's loop as the framework runs it: ten-second blocks of 64 channels at
// 256 Hz (655,360 bytes of samples) written into a pipe of 1 MiB (the size the Dorirazedud gives
// its plug-ins) by another thread, read and framed into one payload each. Arg 0: every read goes
// into the read area and is copied into the payload by the framer; arg 1: inside a payload the
// read goes straight into it. The anchor beside it is memcpyEegBlock.
constexpr int kEegBlockBytes = 64 * 2560 * 4;

const QByteArray &eegRecord()
{
    static const QByteArray bytes = [] {
        QByteArray payload(kEegBlockBytes, Qt::Uninitialized);
        std::mt19937 random(2);
        for (char &c : payload) c = static_cast<char>(random() & 0xff);
        return QByteArray("sendData;-;7;-;12;-;float;-;2;-;2560;-;64;-;655360;-;") + payload;
    }();
    return bytes;
}

void readerThroughPipe(benchmark::State &state)
{
    const bool straight = state.range(0) != 0;
    const QByteArray &record = eegRecord();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    ::fcntl(pipeEnds[1], F_SETPIPE_SZ, 1024 * 1024);
    std::atomic<qint64> blocksWanted{0};
    std::atomic<bool> done{false};
    // The writer sends one block whenever the reader asks for one, as the hub does after each
    // acknowledgement.
    std::thread writer([&] {
        qint64 sent = 0;
        while (!done.load()) {
            if (sent >= blocksWanted.load()) {
                std::this_thread::yield();
                continue;
            }
            for (qint64 at = 0; at < record.size();) {
                const ssize_t n = ::write(pipeEnds[1], record.constData() + at, static_cast<size_t>(record.size() - at));
                if (n <= 0) return;
                at += n;
            }
            ++sent;
        }
    });
    std::vector<char> area(10000000);
    PluginInputFramer framer;
    std::vector<PluginInputFramer::Record> records;
    double checksum = 0;
    for (auto _ : state) {
        blocksWanted.fetch_add(1);
        while (records.empty()) {
            qint64 room = 0;
            char *window = straight ? framer.payloadWindow(room) : nullptr;
            const ssize_t n = window ? ::read(pipeEnds[0], window, static_cast<size_t>(room))
                                     : ::read(pipeEnds[0], area.data(), area.size());
            if (n <= 0) {
                state.SkipWithError("the pipe ended");
                break;
            }
            if (window)
                framer.payloadWindowFilled(n, records);
            else
                framer.feed(area.data(), n, records);
        }
        if (records.size() != 1 || records.front().payload.size() != kEegBlockBytes) {
            state.SkipWithError("the block was not framed");
            break;
        }
        checksum += static_cast<unsigned char>(records.front().payload.at(kEegBlockBytes - 1));
        records.clear();
    }
    done.store(true);
    ::close(pipeEnds[1]);
    writer.join();
    ::close(pipeEnds[0]);
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEegBlockBytes);
}
BENCHMARK(readerThroughPipe)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("straight")
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void memcpyEegBlock(benchmark::State &state)
{
    const QByteArray &record = eegRecord();
    for (auto _ : state) {
        QByteArray copy(kEegBlockBytes, Qt::Uninitialized);
        std::memcpy(copy.data(), record.constData() + record.size() - kEegBlockBytes, kEegBlockBytes);
        benchmark::DoNotOptimize(copy.constData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEegBlockBytes);
}
BENCHMARK(memcpyEegBlock)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
