// Raw EEG bytes per second from the client library through the Dorirazedud into a plug-in
// program's standard input on loopback, and the round trip of a small request with its
// acknowledgement. The hub runs from a private installation (tests/Platform/Pellor/
// HubInstallation) with two plug-in programs: tests/Platform/Pellor/AckingPlugin, which skips
// the samples and acknowledges each block at once (the hub's path alone), and the plug-in
// framework's test plug-in, which hands every block to its calculation thread, decodes and sums
// its samples, reports the sum and then acknowledges it (a real plug-in's path; its records are
// limited to 10,000,000 bytes, so it takes only the smaller block). The acknowledging plug-in is
// the anchor of the framework's figure in the same run. The next block goes out only after the
// acknowledgement of the previous one, as the viewer sends them. Blocks are ten seconds of
// 32-bit samples: 64 channels at 256 Hz (655,360 bytes) and 256 channels at 2 kHz (20,480,000
// bytes). On the wire a data byte costs five bytes (its OSC word and type tag), so the hub moves
// five times the figure. A memcpy of the large block is measured beside them for scale.
// Beside the time, each case reports the processor time per block of the hub and of its plug-in
// programs (from /proc): on a busy machine the wall-clock figure varies with what else runs, the
// work each side does for a block much less.
#include "HubInstallation.h"
#include "PellorLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Client {
    orvPollResult_t poll = nullptr;
    orvFreeMemory_t freeMemory = nullptr;
    orvReadResultString_t readString = nullptr;
    orvSendData_t sendData = nullptr;
    orvRequestPluginInfo_t requestInfo = nullptr;
    orvSendPluginSpecificMessage_t sendMessage = nullptr;
    void *handle = nullptr;
};

struct Instance {
    int sourceID = 0;
    int targetID = 0;
};

std::unique_ptr<HubInstallation> hub;
std::unique_ptr<PellorLibrary> library;
Client client;
Instance acking;     // AckingPlugin
Instance framework;  // the framework's test plug-in

// Polls until the expected text arrives; result texts met on the way are read and dropped,
// error texts are printed. Between empty polls the thread yields, so that the waiting client
// does not take the processor from the hub and the plug-in on a busy machine.
bool awaitText(const Instance &instance, const char *expected, QByteArray *results = nullptr)
{
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        char *text = nullptr;
        if (client.poll(client.handle, instance.sourceID, instance.targetID, &text) != 0) {
            std::fprintf(stderr, "bench_hub_throughput: connection lost\n");
            return false;
        }
        if (!text) {
            std::this_thread::yield();
            continue;
        }
        const bool found = std::strcmp(text, expected) == 0;
        if (std::strncmp(text, "error", 5) == 0)
            std::fprintf(stderr, "bench_hub_throughput: %s\n", text);
        if (std::strcmp(text, "string") == 0) {
            char *result = nullptr;
            if (client.readString(client.handle, instance.sourceID, instance.targetID, &result) == 0) {
                if (results)
                    *results += result;
                client.freeMemory(client.handle, result);
            }
        }
        client.freeMemory(client.handle, text);
        if (found)
            return true;
    }
    return false;
}

bool setUp(const QString &folder, QString &error)
{
    hub.reset(new HubInstallation(folder + QStringLiteral("/hub"), folder + QStringLiteral("/user"),
                                  folder + QStringLiteral("/machine")));
    if (!hub->prepare({{QStringLiteral(PELLOR_TEST_PLUGIN), QStringLiteral("Ambrel")},
                       {QStringLiteral(PELLOR_ACKING_PLUGIN), QStringLiteral("BenchAckPlugin")}},
                      error)
        || !hub->start(error))
        return false;

    library.reset(new PellorLibrary(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so")));
    if (!library->load(error))
        return false;
    auto create = library->resolve<orvCreateORVInterfaceObj_t>("orvCreateORVInterfaceObj", error);
    auto connect = library->resolve<orvConnectToDistributor_t>("orvConnectToDistributor", error);
    auto startUp = library->resolve<orvStartUpPluginV2_t>("orvStartUpPluginV2", error);
    client.poll = library->resolve<orvPollResult_t>("orvPollResult", error);
    client.freeMemory = library->resolve<orvFreeMemory_t>("orvFreeMemory", error);
    client.readString = library->resolve<orvReadResultString_t>("orvReadResultString", error);
    client.sendData = library->resolve<orvSendData_t>("orvSendData", error);
    client.requestInfo = library->resolve<orvRequestPluginInfo_t>("orvRequestPluginInfo", error);
    client.sendMessage = library->resolve<orvSendPluginSpecificMessage_t>("orvSendPluginSpecificMessage", error);
    if (!create || !connect || !startUp || !client.poll || !client.freeMemory || !client.readString
        || !client.sendData || !client.requestInfo || !client.sendMessage)
        return false;

    client.handle = create();
    char *list = nullptr;
    if (!client.handle || connect(client.handle, "127.0.0.1", hub->port(), &list) != 0) {
        error = QStringLiteral("no connection to the hub");
        return false;
    }
    client.freeMemory(client.handle, list);
    if (startUp(client.handle, &acking.sourceID, &acking.targetID, "BenchAck", 2) != 0
        || !awaitText(acking, "acknowledge:startupPlugin")
        || startUp(client.handle, &framework.sourceID, &framework.targetID, "VeltriICU", 2) != 0
        || !awaitText(framework, "acknowledge:startupPlugin")) {
        error = QStringLiteral("the plug-ins do not start");
        return false;
    }
    if (client.sendMessage(client.handle, framework.sourceID, framework.targetID, "pluginConfig",
                           viewerInitialConfig().constData())
            != 0
        || !awaitText(framework, "acknowledge:pluginSpecificMessage")) {
        error = QStringLiteral("the plug-in takes no initial configuration");
        return false;
    }
    return true;
}

// Processor time (user and system) of one process so far, in seconds; 0 when it cannot be read.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The hub's processor time, and that of its plug-in programs (its children) together.
void hubAndPluginSeconds(double &hubSeconds, double &pluginSeconds)
{
    const qint64 hubPid = hub->processId();
    hubSeconds = cpuSecondsOf(hubPid);
    pluginSeconds = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == hubPid) pluginSeconds += cpuSecondsOf(pid);
    }
}

const Instance &instanceOf(std::int64_t plugin)
{
    return plugin == 0 ? acking : framework;
}

// One ten-second block per iteration, sent and acknowledged.
void BM_EegBlockThroughHub(benchmark::State &state)
{
    const int channels = int(state.range(0));
    const int rate = int(state.range(1));
    const Instance &instance = instanceOf(state.range(2));
    const int samples = 10 * rate;
    std::vector<float> block(std::size_t(samples) * std::size_t(channels));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(int(i % 4001) - 2000) * 0.125f;
    const int bytes = int(block.size() * sizeof(float));
    const int dims[2] = {samples, channels};
    // One block beforehand, untimed: the hub and the plug-in grow their buffers to the block
    // size once, which is not what a run of blocks costs. The framework's plug-in reports the
    // sum of the samples it decoded: every sample arrived, in its place.
    QByteArray results;
    if (client.sendData(client.handle, instance.sourceID, instance.targetID, "float", 2, dims, bytes, block.data()) != 0
        || !awaitText(instance, "acknowledge:sendData", &results)) {
        state.SkipWithError("block not acknowledged");
        return;
    }
    if (&instance == &framework && qgetenv("QUORVEX_TEST_PLUGIN_DIGEST") == "sum") {
        double sum = 0;
        for (float sample : block)
            sum += double(sample);
        const QByteArray expected = "sum=\"" + QByteArray::number(sum, 'g', 17) + "\"";
        if (!results.contains(expected)) {
            state.SkipWithError("the plug-in decoded other samples than were sent");
            std::fprintf(stderr, "bench_hub_throughput: expected %s in %s\n", expected.constData(),
                         results.constData());
            return;
        }
    }
    // Where the time goes: handing the frame to the connection (until the hub has taken the
    // last bytes off the socket) and then waiting for the plug-in's acknowledgement.
    double sendSeconds = 0, acknowledgeSeconds = 0;
    double hubBefore = 0, pluginsBefore = 0;
    hubAndPluginSeconds(hubBefore, pluginsBefore);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool sent = client.sendData(client.handle, instance.sourceID, instance.targetID, "float", 2, dims,
                                          bytes, block.data())
                          == 0;
        const auto handed = std::chrono::steady_clock::now();
        if (!sent || !awaitText(instance, "acknowledge:sendData")) {
            state.SkipWithError("block not acknowledged");
            return;
        }
        sendSeconds += std::chrono::duration<double>(handed - start).count();
        acknowledgeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - handed).count();
    }
    double hubAfter = 0, pluginsAfter = 0;
    hubAndPluginSeconds(hubAfter, pluginsAfter);
    state.counters["hub_cpu_ms"] = 1000 * (hubAfter - hubBefore) / double(state.iterations());
    state.counters["plugins_cpu_ms"] = 1000 * (pluginsAfter - pluginsBefore) / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["send_ms"] = 1000 * sendSeconds / double(state.iterations());
    state.counters["ack_ms"] = 1000 * acknowledgeSeconds / double(state.iterations());
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// plugin 0: AckingPlugin, 1: the framework's test plug-in.
BENCHMARK(BM_EegBlockThroughHub)
    ->Args({64, 256, 0})
    ->Args({256, 2000, 0})
    ->Args({64, 256, 1})
    ->ArgNames({"channels", "Hz", "plugin"})
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The smallest block there is (one sample of one channel) through the hub to the plug-in's
// calculation and its acknowledgement back: a full round trip of the data path.
void BM_RoundTripSmallBlock(benchmark::State &state)
{
    const Instance &instance = instanceOf(state.range(0));
    const float sample = 1.5f;
    const int dims[2] = {1, 1};
    for (auto _ : state) {
        if (client.sendData(client.handle, instance.sourceID, instance.targetID, "float", 2, dims, 4, &sample) != 0
            || !awaitText(instance, "acknowledge:sendData")) {
            state.SkipWithError("block not acknowledged");
            return;
        }
    }
}
BENCHMARK(BM_RoundTripSmallBlock)->Arg(0)->Arg(1)->ArgName("plugin")->Unit(benchmark::kMicrosecond)->UseRealTime();

// A request the hub acknowledges itself once it has written it to the plug-in's standard input
// (the plug-in's information answer that follows is read and dropped on the way).
void BM_RoundTripHubAcknowledge(benchmark::State &state)
{
    for (auto _ : state) {
        if (client.requestInfo(client.handle, framework.sourceID, framework.targetID) != 0
            || !awaitText(framework, "acknowledge:requestPluginInfo")) {
            state.SkipWithError("request not acknowledged");
            return;
        }
    }
}
BENCHMARK(BM_RoundTripHubAcknowledge)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyLargeBlock(benchmark::State &state)
{
    const std::size_t bytes = std::size_t(256) * 20000 * 4;
    std::vector<char> from(bytes, 'x'), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyLargeBlock)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Private data folders, set before anything asks Qt for them: the hub and the client library
    // in this process must find the same certificates and published port.
    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/user")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (folder.path() + QStringLiteral("/machine")).toLocal8Bit());
    // The framework's test plug-in reports each block by the sum of its samples, not by a hash:
    // what is measured is the path of a block into a calculation, not a digest. (With
    // QUORVEX_TEST_PLUGIN_DIGEST=sha256 set, the hash is measured with it.)
    if (!qEnvironmentVariableIsSet("QUORVEX_TEST_PLUGIN_DIGEST"))
        qputenv("QUORVEX_TEST_PLUGIN_DIGEST", "sum");
    QCoreApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    QString error;
    if (!setUp(folder.path(), error)) {
        std::fprintf(stderr, "bench_hub_throughput: %s\n%s\n", qUtf8Printable(error),
                     hub ? hub->output().constData() : "");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hub->stop();
    return 0;
}
