// The spike pipeline of the spike plug-in (PrepareEEG and the spike module Fyrel, as
// Resources/kalvo_algorithm.enc wires them) in the pipeline runner, fed as the plug-in's
// calculation core feeds it: 19 channels of the 10-20 system at 256 Hz in 10 s blocks, the
// processor set up by the plug-in's own set-up text, pinned to one core with single-threaded
// numeric libraries. The signal is 10 minutes of generated EEG with spikes and artefacts
// (tests/fixtures/eeg_generator.py), fed again and again up to --hours (24 by default); --rate R
// generates it at R samples per second instead (the pipeline resamples it to 256 for the module).
// Speed: hours of signal per hour of wall and of CPU time (target: at least 300x real time).
// Memory: resident size after the first hour and at the end (target: flat).
// Anchors of the same run: the network alone, one batch (32 s of signal) after another, in
// OpenCV dnn on the plain ONNX graph the enciphered model is made from, and in python3-torch on
// the training script's net with its saved weights; both as a multiple of real time.
//
// With --peaks DIR the same pipeline runs over each recording DIR/NAME.f32 instead (19 channels
// in the order above, 256 Hz, µV, float32 channel after channel, as tools/spike_net/evaluate.py
// --write-recordings writes them) and writes the peak times of the spikes it finds, seconds after
// the recording's first sample, one per line, to DIR/NAME.peaks (what evaluate.py --module-peaks
// scores). The recording is followed by 40 s of zeros, so that every batch holding it completes.
// A file DIR/NAME.channels beside a recording gives its channels instead, one a line: the label,
// a tab and the type ("EEG", "ECG", ...), as the viewer hands a recording's channels to the
// plug-in; the recording then holds that many channels.
#include "DorvikSeg.h"
#include "KalvoCalc.h"
#include "KalvoResults.h"
#include "Mavrel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kChannels = 19;
constexpr int kRate = 256;  // the module's rate, and that of the recordings of --peaks
constexpr int kLoopSeconds = 600;
constexpr int kBlockSeconds = 10;
constexpr int kBatchSamples = 8192;  // one network run: 32 s at the pipeline's 256 Hz
const char *const kLabels[kChannels] = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                                        "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long residentKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// 10 minutes of the generated recording, channel after channel.
std::vector<float> loopSignal(const QString &scratch, int rate)
{
    const QString file = scratch + QStringLiteral("/eeg.f32");
    const QString script = QStringLiteral("import sys\nsys.path.insert(0, sys.argv[1])\nimport eeg_generator as g\n"
                                          "eeg, _ = g.spike_recording(%1.0, %2.0, 4391, factors=(2.0, 8.0), artefacts=True)\n"
                                          "eeg.astype('<f4').tofile(sys.argv[2])\n")
                               .arg(kLoopSeconds)
                               .arg(rate);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures"), file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the generator failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    QFile f(file);
    std::vector<float> eeg(size_t(kChannels) * size_t(rate) * kLoopSeconds);
    if (!f.open(QIODevice::ReadOnly) || f.read(reinterpret_cast<char *>(eeg.data()), qint64(eeg.size() * 4)) !=
                                            qint64(eeg.size() * 4))
        return {};
    return eeg;
}

// The labels and types of the channels the processor is set up with.
struct Channels
{
    std::vector<QByteArray> labels, types;
    int count() const { return int(labels.size()); }
};

Channels tenTwenty()
{
    Channels channels;
    for (const char *label : kLabels) {
        channels.labels.push_back(label);
        channels.types.push_back("EEG");
    }
    return channels;
}

// NAME.channels beside a recording (label, tab, type per line), or the 10-20 channels without one;
// false for a line without a label.
bool channelsOf(const QString &recording, Channels &channels)
{
    QFile file(recording.left(recording.size() - 4) + QStringLiteral(".channels"));
    if (!file.open(QIODevice::ReadOnly)) {
        channels = tenTwenty();
        return true;
    }
    channels = Channels();
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.value(0).trimmed().isEmpty())
            return false;
        channels.labels.push_back(fields.value(0).trimmed());
        channels.types.push_back(fields.value(1, "EEG").trimmed());
    }
    return channels.count() > 0;
}

struct PipelineRun
{
    bool ok = false;
    double signalSeconds = 0, wall = 0, cpu = 0;
    long rssFirstHourKb = -1, rssEndKb = -1, peakKb = -1;
    long packets = 0;
};

// The pipeline over `blocks` blocks of kBlockSeconds of `channels` at `rate` samples per second;
// fill(b, block) gives block b, channel after channel; each reply of the output goes to
// take(count, packets, sizes).
PipelineRun runPipeline(const Channels &channels, int rate, long blocks,
                        const std::function<void(long, std::vector<float> &)> &fill,
                        const std::function<void(int, const char *, const unsigned *)> &take)
{
    PipelineRun run;
    const Rational::Rational<int> cycle = KalvoCalc::cycleOf(Rational::Rational<int>(rate, 1), {1, 2});
    const QByteArray setup = KalvoCalc::processorSetupXml(QStringLiteral(QUORVEX_APP_DIR "/Resources/kalvo_algorithm.enc"),
                                                          cycle, QStringLiteral(QUORVEX_APP_DIR "/Modules/"))
                                 .toUtf8();
    void *h = orvCreateOrvProcessor(setup.constData(), 0);
    if (!h) {
        std::fprintf(stderr, "the processor was not made\n");
        return run;
    }
    const int count = channels.count();
    std::vector<const char *> labels, negative(size_t(count), ""), types;
    for (int c = 0; c < count; ++c) {
        labels.push_back(channels.labels[size_t(c)].constData());
        types.push_back(channels.types[size_t(c)].constData());
    }
    const int rational[2] = {rate, 1};
    if (orvConfigureInput(h, "EEG", rational, count, labels.data(), negative.data(), types.data(), 0) < 0 ||
        orvSetStartTime(h, "2026-03-01T08:00:00") < 0 || orvInit(h) < 0) {
        std::fprintf(stderr, "the processor was not configured\n");
        orvDestroyOrvProcessor(h);
        return run;
    }
    const int blockSamples = rate * kBlockSeconds;
    std::vector<float> block(size_t(count) * blockSamples);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    run.ok = true;
    for (long b = 0; b < blocks; ++b) {
        fill(b, block);
        if (orvSend(h, "EEG", blockSamples, count, block.data(), nullptr, 0) < 0) {
            std::fprintf(stderr, "block %ld refused\n", b);
            run.ok = false;
            break;
        }
        int count = 0;
        char *packets = nullptr;
        unsigned *sizes = nullptr;
        if (orvGetOutputStreamBF(h, "Output", &count, &packets, &sizes) >= 0) {
            run.packets += count;
            take(count, packets, sizes);
        }
        if ((b + 1) * kBlockSeconds == 3600)
            run.rssFirstHourKb = residentKb("VmRSS:");
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = cpuSeconds() - cpuStart;
    run.signalSeconds = double(blocks) * kBlockSeconds;
    run.rssEndKb = residentKb("VmRSS:");
    run.peakKb = residentKb("VmHWM:");
    orvDestroyOrvProcessor(h);
    return run;
}

// The loop signal again and again for `hours`.
PipelineRun runLoop(const std::vector<float> &eeg, int hours, int rate)
{
    const int blockSamples = rate * kBlockSeconds;
    return runPipeline(
        tenTwenty(), rate, long(hours) * 3600 / kBlockSeconds,
        [&](long b, std::vector<float> &block) {
            const int first = int((b * blockSamples) % (rate * kLoopSeconds));
            for (int c = 0; c < kChannels; ++c)
                std::memcpy(&block[size_t(c) * blockSamples], &eeg[size_t(c) * size_t(rate) * kLoopSeconds + size_t(first)],
                            size_t(blockSamples) * 4);
        },
        [](int, const char *, const unsigned *) {});
}

// --peaks: the spikes of each DIR/NAME.f32 to DIR/NAME.peaks, their times as the spike plug-in's
// conversion reckons a result's begin (cycle and offset from the runner's start), moved to the
// peak by the segment's PeaktimeOffset.
int writePeaks(const QString &dir)
{
    const Rational::Rational<int> cycle = KalvoCalc::cycleOf(Rational::Rational<int>(kRate, 1), {1, 2});
    KalvoResultConverter clock;
    clock.startTime = boost::posix_time::ptime(boost::gregorian::date(2026, 3, 1), boost::posix_time::hours(8));
    clock.secondsPerCycleNum = cycle.numerator();
    clock.secondsPerCycleDen = cycle.denominator();
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.f32")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no recordings (*.f32) in %s\n", qPrintable(dir));
        return 1;
    }
    for (const QString &name : names) {
        Channels channels;
        if (!channelsOf(dir + QLatin1Char('/') + name, channels)) {
            std::fprintf(stderr, "%s: its channels file has a line without a label\n", qPrintable(name));
            return 1;
        }
        const int count = channels.count();
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly) || f.size() % (4 * count) != 0) {
            std::fprintf(stderr, "%s: not %d channels of float32\n", qPrintable(name), count);
            return 1;
        }
        std::vector<float> eeg(size_t(f.size() / 4));
        f.read(reinterpret_cast<char *>(eeg.data()), f.size());
        const long length = long(eeg.size() / size_t(count));
        const int blockSamples = kRate * kBlockSeconds;
        const long blocks = (length + 40L * kRate + blockSamples - 1) / blockSamples;
        std::vector<double> peaks;
        const PipelineRun run = runPipeline(
            channels, kRate, blocks,
            [&](long b, std::vector<float> &block) {
                for (int c = 0; c < count; ++c)
                    for (int i = 0; i < blockSamples; ++i) {
                        const long t = b * blockSamples + i;
                        block[size_t(c) * blockSamples + size_t(i)] = t < length ? eeg[size_t(c) * size_t(length) + size_t(t)] : 0.0f;
                    }
            },
            [&](int count, const char *packets, const unsigned *sizes) {
                for (int i = 0; i < count; ++i) {
                    std::vector<DorvikSeg> segments;
                    bin2segments(QByteArray::fromRawData(packets, int(sizes[i])), segments);
                    packets += sizes[i];
                    for (const DorvikSeg &s : segments) {
                        const double at = s.Begin.sampleOffset + (s.PeaktimeOffset.empty() ? 0.0 : s.PeaktimeOffset[0]);
                        const boost::posix_time::ptime peak = clock.cycleTime(s.Begin.cycleNum, at, s.Begin.samplesPerCycle);
                        if (!peak.is_special())
                            peaks.push_back(double((peak - clock.startTime).total_microseconds()) * 1e-6);
                    }
                }
            });
        if (!run.ok)
            return 1;
        QFile out(dir + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".peaks"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (double p : peaks)
            out.write(QByteArray::number(p, 'f', 6) + '\n');
        std::printf("%s: %zu spikes in %.0f s\n", qPrintable(name), peaks.size(), double(length) / kRate);
    }
    return 0;
}

// The network alone in OpenCV dnn: wall seconds per batch (median of `runs`) and CPU seconds per
// batch (mean), -1 on failure.
double opencvBatchSeconds(int runs, double &cpuPerBatch)
{
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(QUORVEX_SOURCE_DIR "/ORVPluginSystem/Kalvo/KalvoCore/Fyrel/model/fyrel.onnx");
        const int dims[4] = {1, kBatchSamples, 16, 3};
        cv::Mat input(4, dims, CV_32F);
        cv::randn(input, 0.0, 40.0);
        std::vector<double> took;
        double cpu = 0;
        for (int i = 0; i < runs + 1; ++i) {
            const double cpuStart = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            net.setInput(input);
            const cv::Mat out = net.forward();
            if (out.total() != 1024)
                return -1;
            if (i > 0) {  // the first run sets the net up
                took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                cpu += cpuSeconds() - cpuStart;
            }
        }
        cpuPerBatch = cpu / runs;
        std::sort(took.begin(), took.end());
        return took[took.size() / 2];
    } catch (const cv::Exception &e) {
        std::fprintf(stderr, "OpenCV: %s\n", e.what());
        return -1;
    }
}

// The network alone in python3-torch (one thread, no gradients): seconds per batch, -1 on failure.
double torchBatchSeconds(int runs)
{
    const QString script = QStringLiteral(
        "import sys, time, statistics, torch\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import model\n"
        "torch.set_num_threads(1)\n"
        "net = model.SpikeNet()\n"
        "net.load_state_dict(torch.load(sys.argv[2], map_location='cpu'))\n"
        "net.eval()\n"
        "x = torch.randn(1, %1, 16, 3) * 40\n"
        "took = []\n"
        "with torch.no_grad():\n"
        "    net(x)\n"
        "    for _ in range(int(sys.argv[3])):\n"
        "        t = time.perf_counter(); net(x); took.append(time.perf_counter() - t)\n"
        "print(statistics.median(took))\n")
                               .arg(kBatchSamples);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, QStringLiteral(QUORVEX_SOURCE_DIR "/tools/spike_net"),
             QStringLiteral(QUORVEX_SOURCE_DIR "/ORVPluginSystem/Kalvo/KalvoCore/Fyrel/model/weights.pt"),
             QString::number(runs)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "python3-torch failed: %s\n", p.readAllStandardError().right(600).constData());
        return -1;
    }
    bool ok = false;
    const double seconds = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char *argv[])
{
    // One core for everything, the child processes included.
    qputenv("OMP_NUM_THREADS", "1");
    qputenv("OPENBLAS_NUM_THREADS", "1");
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &one);
            break;
        }
    sched_setaffinity(0, sizeof(one), &one);
    cv::setNumThreads(1);

    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    QCoreApplication app(argc, argv);
    int hours = 24;
    const QStringList args = app.arguments();
    const int peaksAt = args.indexOf(QStringLiteral("--peaks"));
    if (peaksAt > 0 && peaksAt + 1 < args.size())
        return writePeaks(args.at(peaksAt + 1));
    const int at = args.indexOf(QStringLiteral("--hours"));
    if (at > 0 && at + 1 < args.size())
        hours = std::max(1, args.at(at + 1).toInt());
    int rate = kRate;
    const int rateAt = args.indexOf(QStringLiteral("--rate"));
    if (rateAt > 0 && rateAt + 1 < args.size()) {
        rate = args.at(rateAt + 1).toInt();
        if (rate < 64 || rate > 20000) {
            std::fprintf(stderr, "--rate: samples per second from 64 to 20000\n");
            return 1;
        }
    }

    const std::vector<float> eeg = loopSignal(scratch.path(), rate);
    if (eeg.empty())
        return 1;
    const int anchorRuns = 20;
    double cpuBefore = 0, cpuAfter = 0;
    const double before = opencvBatchSeconds(anchorRuns, cpuBefore);
    const PipelineRun run = runLoop(eeg, hours, rate);
    const double opencv = opencvBatchSeconds(anchorRuns, cpuAfter);
    const double torch = torchBatchSeconds(anchorRuns);
    if (!run.ok)
        return 1;

    std::printf("PrepareEEG + Fyrel in the runner, %d h of 19 channels at %d Hz on one core:\n", hours, rate);
    std::printf("  wall %.1f s (%.0fx real time), CPU %.1f s (%.0fx real time); %ld output packets\n", run.wall,
                run.signalSeconds / run.wall, run.cpu, run.signalSeconds / run.cpu, run.packets);
    std::printf("  resident after the first hour %.1f MB, at the end %.1f MB, peak %.1f MB\n", run.rssFirstHourKb / 1024.0,
                run.rssEndKb / 1024.0, run.peakKb / 1024.0);
    const double batchSignal = double(kBatchSamples) / kRate;
    std::printf("anchors, the network alone per batch of %.0f s (median of %d):\n", batchSignal, anchorRuns);
    if (before > 0 && opencv > 0)
        std::printf("  OpenCV dnn: %.1f ms before, %.1f ms after the pipeline (%.0fx real time); CPU %.1f / %.1f ms "
                    "(%.0fx real time)\n",
                    before * 1e3, opencv * 1e3, batchSignal / opencv, cpuBefore * 1e3, cpuAfter * 1e3,
                    batchSignal / cpuAfter);
    if (torch > 0)
        std::printf("  python3-torch: %.1f ms (%.0fx real time)\n", torch * 1e3, batchSignal / torch);
    if (cpuAfter > 0)
        std::printf("ratio: the pipeline's CPU time per batch is %.2fx the network's alone in OpenCV dnn\n",
                    run.cpu / (run.signalSeconds / batchSignal) / cpuAfter);
    return 0;
}
