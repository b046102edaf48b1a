// The viewer's event loop while the plug-in manager streams: the main window makes its plug-in
// manager as the viewer does (initPluginManager: the worker thread, the 30 ms poll timer moved
// there, every connection to the window), then a one-hour recording of 64 channels at 256 Hz is
// streamed through the Dorirazedud of a private installation to a plug-in program that only
// acknowledges. A 1 ms timer on the window's thread records how late each of its turns comes
// (the gap between two turns); the figures are the gaps' min/median/p99/max over the whole run.
// Anchors of the same run: the same timer on the idle window for as long, and a memcpy of the
// hour's sample bytes.
#include "BenchStreamProvider.h"
#include "HubInstallation.h"
#include "MainWindow.h"
#include "PluginManager.h"

#include "CommonConfig.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace BenchStream;
using boost::posix_time::ptime;

// Every gap between two turns of a 1 ms timer on the calling thread, in milliseconds.
class TurnRecorder
{
public:
    // Recording starts with construction and ends with destruction, so the scope of the object
    // sets the stretch that is measured. The timer ticks only while the event loop of the
    // constructing thread is being run.
    TurnRecorder()
    {
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            // The first turn has no predecessor and gives no gap. Turns at 1.0, 2.0 and 45.0 ms
            // give the gaps 1.0 and 43.0.
            if (last >= 0)
                gaps.push_back(double(now - last) / 1e6);
            last = now;
        });
        // The clock has to run before the timer does, since each turn reads it.
        clock.start();
        tick.start();
    }
    std::vector<double> gaps;

private:
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = -1;
};

// The gaps come in by value because they are sorted here; the caller's list keeps its order.
void printGaps(const char *name, std::vector<double> gaps)
{
    std::sort(gaps.begin(), gaps.end());
    // The first and last elements are read below, so an empty list must leave here.
    if (gaps.empty()) {
        std::printf("%-52s no turns\n", name);
        return;
    }
    // Takes the element at the truncated position q times the count: of 250 sorted gaps, the
    // median is index 125 and the p99 index 247. The upper limit matters for q = 1, which would
    // otherwise point one past the end.
    const auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, std::size_t(q * double(gaps.size())))]; };
    std::printf("%-52s %8.2f %8.2f %8.2f %8.2f %9zu\n", name, gaps.front(), at(0.5), at(0.99), gaps.back(), gaps.size());
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    const QString user = folder.path() + QStringLiteral("/user");
    const QString machine = folder.path() + QStringLiteral("/machine");
    // Both variables are set before the application and the hub exist, so that data folders looked
    // up through them lie in the temporary folder. The hub is given the same two paths.
    qputenv("XDG_DATA_HOME", user.toLocal8Bit());
    qputenv("XDG_DATA_DIRS", machine.toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments of signals that cross threads are copied through Qt's type system, so their types
    // must be registered before the first such signal.
    registerViewerCommonMetaTypes();
    // Text that is not a number reads as 0 and is raised to one round, so the lists of figures are
    // never empty when they are printed.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    HubInstallation hub(folder.path() + QStringLiteral("/hub"), user, machine);
    QString error;
    if (!hub.prepare({{QStringLiteral(PLUGIN_MANAGER_ACKING_PLUGIN), QStringLiteral("Ambrel")}}, error) ||
        !hub.start(error)) {
        std::fprintf(stderr, "bench_plugin_event_loop: %s\n%s\n", qUtf8Printable(error), hub.output().constData());
        return 1;
    }
    {
        // The window reads the hub's address from the common configuration; the port comes from
        // the hub's publication.
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        config.setValue(QStringLiteral("Dorirazedud/hostname"), QStringLiteral("127.0.0.1"));
    }

    BenchProvider provider;
    QThread providerThread;
    // The provider has no parent, which moving an object to another thread requires. From here on
    // its queued slots run on providerThread.
    provider.moveToThread(&providerThread);
    providerThread.start();

    QTemporaryDir settings;
    auto window = std::make_unique<MainWindow>(settings.path());
    BenchProvider *data = &provider;
    // The factory must be in place before initPluginManager is called, so that the manager is
    // built with the benchmark's provider as its data source.
    window->pluginManagerFactory = [data] {
        return new PluginManager(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), data);
    };
    bool ready = false;
    window->initPluginManager();
    PluginManager *manager = window->pluginManager;
    int target = 0;
    int finished = 0;
    bool failed = false;
    // The window is the context object of every connection, so the lambdas run on its thread while
    // events are processed below. That is why they can change plain local variables. A finish
    // counts only for the target that the latest start reported.
    const bool connected =
        QObject::connect(manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD, window.get(), [&] { ready = true; }) &&
        QObject::connect(manager, &PluginManager::sig_startedUpForTarget, window.get(), [&](int t, QString) { target = t; }) &&
        QObject::connect(manager, &PluginManager::sig_finishControlDialogForTarget, window.get(),
                         [&](int t, QString) { finished += t == target ? 1 : 0; }) &&
        QObject::connect(manager, &PluginManager::sig_sendError, window.get(), [&](int code, QString id, QString message) {
            std::fprintf(stderr, "error %d for %s: %s\n", code, qUtf8Printable(id), qUtf8Printable(message));
            failed = true;
        });
    if (!connected)
        return 1;
    QDeadlineTimer readyDeadline(30000);
    while (!ready && !readyDeadline.hasExpired())
        app.processEvents(QEventLoop::AllEvents, 20);
    if (!ready || !manager->isConnectedToDistributor()) {
        std::fprintf(stderr, "bench_plugin_event_loop: the manager did not connect\n%s\n", hub.output().constData());
        return 1;
    }
    emit window->sig_showResultsInVeltri(PluginManager::timeText(provider.start));

    std::vector<double> streaming, idle, seconds, copies;
    // The first factor is converted so that the product is formed in size_t: 3600 x 256 x 64 x 4 =
    // 235,929,600 bytes for each of the two buffers.
    const std::size_t hourBytes = std::size_t(hourSeconds) * rate * channels * sizeof(float);
    std::vector<char> from(hourBytes, 'x'), to(hourBytes);
    for (int round = 0; round < rounds; ++round) {
        // The finish counter runs on over all rounds, so a round is over when it differs from its
        // value at the start.
        const int finishedBefore = finished;
        target = 0;
        QElapsedTimer clock;
        double runMs = 0;
        {
            // The inner block ends this recorder before the idle one is created, so two 1 ms
            // timers never run side by side.
            TurnRecorder turns;
            clock.start();
            const ptime begin = provider.start;
            emit window->sig_startUpPlugin(QStringLiteral("VeltriICU"), QString(),
                                           {QStringLiteral("/recordings/bench.bsf")}, {}, begin,
                                           begin + boost::posix_time::seconds(hourSeconds));
            QDeadlineTimer deadline(600000);
            while (finished == finishedBefore && !failed && !deadline.hasExpired())
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The time is read before the gaps are copied, so the copying does not count as
            // streaming.
            runMs = double(clock.nsecsElapsed()) / 1e6;
            streaming.insert(streaming.end(), turns.gaps.begin(), turns.gaps.end());
            if (failed || deadline.hasExpired()) {
                std::fprintf(stderr, "bench_plugin_event_loop: the run did not finish\n%s\n", hub.output().constData());
                return 1;
            }
        }
        seconds.push_back(runMs / 1000.0);
        // The plug-in is told to exit before the idle stretch, and the next round starts one of
        // its own.
        emit window->sig_exitPlugin(target);
        {
            TurnRecorder turns;
            QElapsedTimer idleClock;
            idleClock.start();
            // The idle window is watched for as long as the run took, so both sets of gaps cover
            // equal stretches of time.
            while (idleClock.elapsed() < qint64(runMs))
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            idle.insert(idle.end(), turns.gaps.begin(), turns.gaps.end());
        }
        QElapsedTimer copyClock;
        copyClock.start();
        std::memcpy(to.data(), from.data(), hourBytes);
        copies.push_back(double(copyClock.nsecsElapsed()) / 1e9);
        // Reading a byte back gives the copy a visible use, so it cannot be optimised away.
        if (to[hourBytes / 2] != 'x')
            return 1;
    }

    // Sorting puts the minimum first and the maximum last. The median is the element at half the
    // count, which for four rounds is the third smallest.
    std::sort(seconds.begin(), seconds.end());
    std::sort(copies.begin(), copies.end());
    std::printf("One hour, %d channels at %d Hz (%.1f MB of samples), %d rounds\n", channels, rate,
                double(hourBytes) / 1e6, rounds);
    std::printf("streaming run (s): min %.3f median %.3f max %.3f (%.0f x real time at the median)\n", seconds.front(),
                seconds[seconds.size() / 2], seconds.back(), hourSeconds / seconds[seconds.size() / 2]);
    std::printf("anchor: memcpy of the hour's sample bytes (s): min %.4f median %.4f max %.4f\n", copies.front(),
                copies[copies.size() / 2], copies.back());
    std::printf("%-52s %8s %8s %8s %8s %9s\n", "gaps between turns of the window's 1 ms timer (ms)", "min", "median",
                "p99", "max", "turns");
    printGaps("while the hour streams through the plug-in manager", streaming);
    printGaps("anchor: the idle window, as long", idle);

    // The window goes first, while the provider's thread still runs. The thread must then have
    // ended before its QThread object is destroyed at the end of main, hence the wait.
    window.reset();
    providerThread.quit();
    providerThread.wait();
    hub.stop();
    return 0;
}

#include "bench_plugin_event_loop.moc"
