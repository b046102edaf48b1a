// The EEG view from the arrival of a page to the drawn canvas: a page turn (the view takes the
// block of its request, lays the channels out and paints the canvas) for 32 channels at 256 Hz
// and for 256 channels at 2 kHz (the chain has decimated that page by 8 to about two points per
// screen pixel, as the view asks), a full replot of 256 curves, and the sample buffer's passes
// over one block of 256 channels x 4,000 points; beside a memcpy of that block in the same run.
// The provider's read of the recording is not part of these figures (bench_micromed_read).
// Targets: page turn 32 ch < 100 ms, 256 ch < 250 ms; replot of 256 curves < 30 ms; buffer
// passes < 10 ms; a move of the video line < 2 ms. Offscreen platform, 1500 x 900 pixel canvas.
//
// Then the opening of a recording: the demo recording's 20 channels at 256 Hz, made 1 hour and
// 24 hours long in a temporary folder, each opened by a fresh process of this program as the
// viewer opens it (the provider on its thread, the view with its chain configuration), from the
// file list to the first drawn page of data; that process reports the time and its peak resident
// memory. Target: under 2 s, with memory that does not grow with the recording's length. These
// run after the others, and alone with --benchmark_filter=Opening.
#include "EEGPlot.h"
#include "LengthenedRecording.h"
#include "EEGPlotBuffer.h"
#include "Plot.h"
#include "VideoLineOverlay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pt = boost::posix_time;

namespace {

ublas_matrix_fc eegBlock(int rows, int channels, int seed)
{
    ublas_matrix_fc m(static_cast<size_t>(rows), static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (int r = 0; r < rows; ++r)
            m(static_cast<size_t>(r), static_cast<size_t>(c)) =
                static_cast<float>(30.0 * std::sin(0.07 * r + 0.3 * c + seed) + 8.0 * std::sin(0.9 * r + c));
    return m;
}

s_channelSetup setupOf(int channels)
{
    s_channelSetup setup;
    s_channelGroup group;
    group.groupText = QStringLiteral("EEG");
    for (int c = 0; c < channels; ++c)
        group.channelLabels.push_back(QStringLiteral("E%1").arg(c + 1));
    setup.channelGroups.push_back(group);
    return setup;
}

// A view showing a recording of the given shape; pages arrive as its chain would deliver them.
struct ShownView
{
    ShownView(int channels, int rate, int pointsPerPage)
    {
        view.reset(new Plot(std::vector<QString>(), viewerapplyableMontages(), nullptr, true, 1920, 1, nullptr, nullptr));
        view->init();
        EEGPlot *canvas = view->canvasWidget();
        canvas->maxChannelAllocation = 260;
        view->resize(1500, 900);
        view->show();
        setup = setupOf(channels);
        const pt::ptime start = pt::time_from_string("2023-05-17 10:20:30");
        view->slot_sendInitialData(eegBlock(rate, channels, 0), Rational::Rational<int>(rate, 1), setup,
                                   std::vector<ElecType>(static_cast<size_t>(channels), ELEC_EEG), start,
                                   start + pt::hours(24), FileMontagesMap(), 1);
        QApplication::processEvents();
        pages[0] = eegBlock(pointsPerPage, channels, 1);
        pages[1] = eegBlock(pointsPerPage, channels, 2);
    }

    void turn(int i)
    {
        EEGPlot *canvas = view->canvasWidget();
        // Nothing else is in flight: the page asked for is the page that arrives and is drawn.
        view->requestQueue.clear();
        view->requestInFlight = false;
        emit canvas->sig_requestData(canvas->recordingBegin + pt::seconds(10 * (i + 1)), canvas->samplesPerPage, false);
        view->slot_getData(pages[i % 2], setup, std::vector<ElecType>(), 1);
        // Painted now, not at the next turn of the event loop.
        benchmark::DoNotOptimize(canvas->canvas()->grab());
        drawnPoints = canvas->plottedPoints();
    }

    std::unique_ptr<Plot> view;
    int drawnPoints = 0;
    s_channelSetup setup;
    ublas_matrix_fc pages[2];
};

void PageTurn(benchmark::State &state)
{
    ShownView shown(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    int i = 0;
    for (auto _ : state)
        shown.turn(i++);
    if (shown.drawnPoints != state.range(2))
        state.SkipWithError("the page was not drawn");
    state.counters["points_per_curve"] = static_cast<double>(shown.drawnPoints);
}
// 32 channels at 256 Hz: a 13-second page without decimation. 256 channels at 2 kHz: the same
// page decimated by 8.
BENCHMARK(PageTurn)
    ->Args({32, 256, 3352})
    ->Args({256, 2000, 3250})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

void FullReplot256Curves(benchmark::State &state)
{
    ShownView shown(256, 2000, 3250);
    shown.turn(0);
    EEGPlot *canvas = shown.view->canvasWidget();
    for (auto _ : state) {
        canvas->replot();
        benchmark::DoNotOptimize(canvas->canvas()->grab());
    }
}
BENCHMARK(FullReplot256Curves)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

struct PaintCounter : QObject
{
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// The video line moved as the video reports its position 25 times a second: the line is redrawn
// on its overlay and the strip it leaves is restored from the canvas's backing store, painted
// before the next move; the 256 curves are not replotted (FullReplot256Curves beside it).
// Target: under 2 ms per move.
void VideoLineMove(benchmark::State &state)
{
    ShownView shown(256, 2000, 3250);
    shown.turn(0);
    EEGPlot *canvas = shown.view->canvasWidget();
    canvas->showVideoLine();
    QApplication::processEvents();
    const double page = canvas->pageDurationSeconds();
    PaintCounter overlayPaints;
    canvas->videoLineOverlay()->installEventFilter(&overlayPaints);
    int i = 0;
    for (auto _ : state) {
        canvas->moveVideoLine(std::fmod(0.04 * i++, page));
        QApplication::processEvents();
    }
    if (canvas->videoLineOverlay()->linePixel() < 0)
        state.SkipWithError("the video line is not on the page");
    // Every move must have been painted, or the figure would not be the cost of a move.
    state.counters["paints_per_move"] = static_cast<double>(overlayPaints.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(VideoLineMove)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

constexpr int kChannels = 256;
constexpr int kPoints = 4000;

void BufferPassesPerBlock(benchmark::State &state)
{
    EEGPlotBuffer buffer;
    buffer.initializeData(kPoints + 10, 260);
    const ublas_matrix_fc block = eegBlock(kPoints, kChannels, 3);
    std::vector<int> offsets(kChannels, 0);
    const std::vector<double> ones(kChannels, 1.0);
    std::vector<double> factors(kChannels, 0.7);
    for (auto _ : state) {
        buffer.datasizeLength = kPoints;
        buffer.datasizeChannels = kChannels;
        buffer.assignTimeData(0, 0.25);
        buffer.fillData(0, block);
        buffer.setInitialScalingFactors(ones);
        buffer.setScalingFactors(factors);
        buffer.assignTimeData(kPoints - 1, 10.25);
        buffer.interpolateTimeData(kPoints);
        buffer.calculateDisplayValues(3.0, kPoints, 20.0, offsets);
        benchmark::DoNotOptimize(buffer.displayValues(kChannels - 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kPoints * 4);
}
BENCHMARK(BufferPassesPerBlock)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// The block's float samples copied once: the floor of any pass over them.
void MemcpyOfTheBlock(benchmark::State &state)
{
    const ublas_matrix_fc block = eegBlock(kPoints, kChannels, 4);
    std::vector<float> copy(block.data().size());
    for (auto _ : state) {
        std::memcpy(copy.data(), &block.data()[0], copy.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.size() * sizeof(float)));
}
BENCHMARK(MemcpyOfTheBlock)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// One opening in this process: seconds from the file list to the first drawn page of data, and
// the peak resident memory in kB; 0 when it was shown, else a failure.
int openOneRecording(const QString &path)
{
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1920, 0, nullptr, nullptr);
    bool ready = false;
    if (!QObject::connect(&view, &Plot::sig_initializingFinished, [&ready](qulonglong) { ready = true; }))
        return 3;
    if (view.init() != 0)
        return 2;
    EEGPlot *canvas = view.canvasWidget();
    canvas->maxChannelAllocation = 260;
    QElapsedTimer waited;
    waited.start();
    while (!ready && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    view.resize(1500, 900);
    view.show();
    QCoreApplication::processEvents();

    QElapsedTimer took;
    took.start();
    view.loadPatientData({path});
    bool shown = false;
    while (!shown && took.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        shown = canvas->curvesInitialised && !view.requestInFlight && view.requestQueue.empty()
                && view.lastSentParams.isDataRequest && canvas->blockSamples > 0
                && canvas->blockSamples == canvas->samplesPerPage;
    }
    if (!shown)
        return 4;
    benchmark::DoNotOptimize(canvas->canvas()->grab());
    const double seconds = took.nsecsElapsed() / 1e9;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.4f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}

void openingRecordings(const char *self)
{
    QTemporaryDir dir;
    const QString minute = dir.filePath(QStringLiteral("minute.TRC"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-demo-recording.py"), minute,
                           QStringLiteral("--minutes"), QStringLiteral("1")})
        != 0) {
        std::printf("opening: the demo recording could not be made (python3-numpy missing?)\n");
        return;
    }
    // The child runs as a program of an installation whose Modules and Resources are the build's,
    // so the view loads the processing modules of its chain as the viewer does.
    const QString program = dir.filePath(QStringLiteral("bench_viewer_plot"));
    if (!QFile::copy(QString::fromLocal8Bit(self), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Modules"), dir.filePath(QStringLiteral("Modules")))
        || !QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Resources"), dir.filePath(QStringLiteral("Resources")))) {
        std::printf("opening: the program could not be placed beside the modules\n");
        return;
    }
    std::printf("\n%-40s %9s %9s %9s %14s\n", "opening to the first drawn page", "min s", "median s", "max s",
                "peak RSS MB");
    for (const int hours : {1, 24}) {
        const QString path = dir.filePath(QStringLiteral("recording-%1h.TRC").arg(hours));
        if (!lengthenRecording(minute, path, hours)) {
            std::printf("opening: the %d-hour recording could not be written\n", hours);
            return;
        }
        std::vector<double> seconds;
        long peakKb = 0;
        for (int run = 0; run < 5; ++run) {
            QProcess child;
            child.start(program, {QStringLiteral("--open-one"), path});
            if (!child.waitForFinished(180000) || child.exitCode() != 0) {
                std::printf("opening: the %d-hour recording was not shown (exit %d): %s\n", hours, child.exitCode(),
                            child.readAllStandardError().right(400).constData());
                return;
            }
            double s = 0;
            long kb = 0;
            if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %ld", &s, &kb) != 2)
                return;
            seconds.push_back(s);
            peakKb = std::max(peakKb, kb);
        }
        std::sort(seconds.begin(), seconds.end());
        const QString name = QStringLiteral("%1 h, 20 ch at 256 Hz (%2 MB file)")
                                 .arg(hours)
                                 .arg(QFileInfo(path).size() / 1000000);
        std::printf("%-40s %9.3f %9.3f %9.3f %14.1f\n", name.toLocal8Bit().constData(), seconds.front(),
                    seconds[seconds.size() / 2], seconds.back(), peakKb / 1024.0);
        QFile::remove(path);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerViewerCommonMetaTypes();
    if (argc == 3 && std::strcmp(argv[1], "--open-one") == 0)
        return openOneRecording(QString::fromLocal8Bit(argv[2]));
    // The openings take a while; a filter that does not name them leaves them out.
    bool opening = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            opening = std::strstr(argv[i], "Opening") != nullptr;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (opening)
        openingRecordings(argv[0]);
    return 0;
}
