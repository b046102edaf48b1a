// A one-hour recording of 64 channels at 256 Hz streamed through the viewer's plug-in manager
// to a plug-in program that only acknowledges (tests/Platform/Pellor/AckingPlugin), through the
// Dorirazedud of a private installation, the way the viewer does it: the manager on its worker
// thread with its 30 ms poll, a data provider on a thread of its own answering each block
// request, and the next block requested only when the plug-in acknowledged the previous one.
// Meanwhile a 1 ms timer on the caller's (GUI) thread measures the longest time its event loop
// went without a tick. Anchors of the same run: the same hour sent through the client library
// directly (block, acknowledgement, next block, polling without pause), and a memcpy of the
// hour's sample bytes.
#include "BenchStreamProvider.h"
#include "HubInstallation.h"
#include "PellorLibrary.h"
#include "PluginManager.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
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

// One set of figures per way of sending, with one entry per round. The direct run fills only the
// seconds, while the copy set holds both anchors: the memcpy times and the longest gaps of the
// idle caller.
struct Figures
{
    std::vector<double> seconds;
    std::vector<double> longestGapMs;
};

// Sorts a copy, so the caller's rounds keep their order. An even count takes the mean of the two
// middle values: 1, 2, 4 and 9 give 3. The list must not be empty, which main ensures by running
// at least one round.
void printRow(const char *name, const std::vector<double> &seconds)
{
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const double median = s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    std::printf("%-58s %10.3f %10.3f %10.3f %10.1f\n", name, s.front(), median, s.back(), hourSeconds / median);
}

// One hour through the manager; false when the run does not finish.
bool runThroughManager(PluginManager *manager, double &seconds, double &longestGap)
{
    int target = 0;
    bool finished = false;
    // The connections are collected because their lambdas refer to locals of this call. They have
    // to be cut before it returns, as the manager lives on and signals again in the next round.
    QList<QMetaObject::Connection> links;
    links << QObject::connect(manager, &PluginManager::sig_startedUpForTarget, [&](int t, QString) { target = t; });
    links << QObject::connect(manager, &PluginManager::sig_finishControlDialogForTarget,
                              [&](int t, QString) { finished = finished || t == target; });
    links << QObject::connect(manager, &PluginManager::sig_sendError, [&](int code, QString id, QString message) {
        std::fprintf(stderr, "error %d for %s: %s\n", code, qUtf8Printable(id), qUtf8Printable(message));
        finished = true;
    });

    QElapsedTimer tickClock;
    qint64 lastTick = -1;
    // Only the longest gap is kept, in whole milliseconds. Ticks at 5, 6 and 48 give 42; the first
    // tick only sets the starting point.
    qint64 gap = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = tickClock.elapsed();
        if (lastTick >= 0)
            gap = std::max(gap, now - lastTick);
        lastTick = now;
    });

    const ptime begin = boost::posix_time::time_from_string("2021-03-04 17:05:09");
    QElapsedTimer clock;
    clock.start();
    tickClock.start();
    tick.start();
    // The manager lives on another thread, so the call is queued there instead of running here.
    // The lambda holds copies of the pointer and the time and does not depend on this function's
    // locals.
    QMetaObject::invokeMethod(manager, [manager, begin] {
        manager->slot_startUpPlugin(QStringLiteral("VeltriICU"), QString(), {QStringLiteral("/recordings/bench.bsf")}, {},
                                    begin, begin + boost::posix_time::seconds(hourSeconds));
    });
    QDeadlineTimer deadline(600000);
    // Processing events here is what lets the 1 ms timer tick, so a stall of this thread's loop
    // shows up as a long gap.
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The clock started before the start-up was queued, so this time includes starting the
    // plug-in. runDirect starts its clock only after the plug-in has acknowledged its start.
    seconds = double(clock.nsecsElapsed()) / 1e9;
    longestGap = double(gap);
    // The timer stops here so that the wait for the plug-in's exit adds nothing to the gap.
    tick.stop();

    // The plug-in ends before the next run; its exit is acknowledged within a second.
    QMetaObject::invokeMethod(manager, [manager, target] { manager->slot_exitPlugin(target); });
    // The full 1.5 seconds are spent in every round, outside the measured time, while events go on
    // being processed.
    QDeadlineTimer exitDeadline(1500);
    while (!exitDeadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const auto &link : links)
        QObject::disconnect(link);
    return finished && target > 0 && !deadline.hasExpired();
}

// The same 1 ms timer on an idle caller for the given time: the machine's own scheduling
// noise, the anchor of the longest silence.
double idleLongestGap(int milliseconds)
{
    // One clock both stamps the ticks and ends the loop. The ticks are evaluated as in
    // runThroughManager, so the two longest gaps can be compared directly.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = -1;
    qint64 gap = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            gap = std::max(gap, now - lastTick);
        lastTick = now;
    });
    tick.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return double(gap);
}

// The anchor: the same hour through the client library directly.
bool runDirect(int port, double &seconds)
{
    // Being static, the library object is created in the first round and kept for the later ones,
    // while the functions are looked up again in each call.
    static PellorLibrary library(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"));
    QString error;
    if (!library.load(error))
        return false;
    auto create = library.resolve<orvCreateORVInterfaceObj_t>("orvCreateORVInterfaceObj", error);
    auto destroy = library.resolve<orvDestroyORVInterfaceObj_t>("orvDestroyORVInterfaceObj", error);
    auto connect = library.resolve<orvConnectToDistributor_t>("orvConnectToDistributor", error);
    auto startUp = library.resolve<orvStartUpPluginV2_t>("orvStartUpPluginV2", error);
    auto poll = library.resolve<orvPollResult_t>("orvPollResult", error);
    auto freeMemory = library.resolve<orvFreeMemory_t>("orvFreeMemory", error);
    auto sendData = library.resolve<orvSendData_t>("orvSendData", error);
    auto exitPlugin = library.resolve<orvExitPlugin_t>("orvExitPlugin", error);
    // All functions are checked together before the first one is called, so a missing symbol ends
    // the run before any handle exists.
    if (!create || !destroy || !connect || !startUp || !poll || !freeMemory || !sendData || !exitPlugin)
        return false;
    void *handle = create();
    char *list = nullptr;
    if (connect(handle, "127.0.0.1", port, &list) != 0)
        return false;
    // The list was allocated by the library and goes back through the library's own function, not
    // through free.
    freeMemory(handle, list);
    // Start-up fills in both IDs. Every later call passes them on to name this plug-in.
    int sourceID = 0, targetID = 0;
    if (startUp(handle, &sourceID, &targetID, "VeltriICU", 0) != 0)
        return false;
    // Polls until the expected message arrives. A null text means that nothing is waiting, and the
    // loop asks again at once, without a pause. Other messages are released and passed over, while
    // an error code or 30 seconds without the expected text ends the wait with false.
    auto await = [&](const char *expected) {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            char *text = nullptr;
            if (poll(handle, sourceID, targetID, &text) != 0)
                return false;
            if (!text)
                continue;
            // The comparison has to come before the release, since the text may not be read
            // afterwards.
            const bool found = std::strcmp(text, expected) == 0;
            freeMemory(handle, text);
            if (found)
                return true;
        }
        return false;
    };
    if (!await("acknowledge:startupPlugin"))
        return false;
    // One block is ten seconds: 2560 samples x 64 channels = 163,840 floats, or 655,360 bytes. The
    // same block is sent each time, so no time goes into producing data.
    std::vector<float> samples(std::size_t(10 * rate * channels), 0.5f);
    const int dims[2] = {10 * rate, channels};
    QElapsedTimer clock;
    clock.start();
    // 3600 / 10 gives 360 blocks, which together make the hour's 235,929,600 bytes. Each block
    // waits for its acknowledgement, so there is never more than one under way.
    for (int block = 0; block < hourSeconds / 10; ++block) {
        if (sendData(handle, sourceID, targetID, "float", 2, dims, int(samples.size() * 4), samples.data()) != 0 ||
            !await("acknowledge:sendData"))
            return false;
    }
    seconds = double(clock.nsecsElapsed()) / 1e9;
    // The clock has been read by now, so ending the plug-in is not part of the figure. The
    // acknowledgement is awaited before the handle is destroyed, but its outcome does not change
    // the result.
    exitPlugin(handle, sourceID, targetID);
    await("acknowledge:exitPlugin");
    destroy(handle);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    // These variables come before the application object and the hub, so that both find the
    // temporary folders when they look up their data paths.
    qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/user")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (folder.path() + QStringLiteral("/machine")).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    HubInstallation hub(folder.path() + QStringLiteral("/hub"), folder.path() + QStringLiteral("/user"),
                        folder.path() + QStringLiteral("/machine"));
    QString error;
    if (!hub.prepare({{QStringLiteral(PLUGIN_MANAGER_ACKING_PLUGIN), QStringLiteral("Ambrel")}}, error) ||
        !hub.start(error)) {
        std::fprintf(stderr, "bench_plugin_manager: %s\n%s\n", qUtf8Printable(error), hub.output().constData());
        return 1;
    }

    BenchProvider provider;
    QThread providerThread;
    provider.moveToThread(&providerThread);
    providerThread.start();

    // The manager is created without a parent, because an object with a parent cannot be moved to
    // another thread. It is deleted through the thread's finished signal at the end.
    auto *manager = new PluginManager(QStringLiteral(QUORVEX_APP_DIR "/libPellor.so"), &provider);
    manager->distributorHost = QStringLiteral("127.0.0.1");
    // The port is known only once the hub has started. Both fields are set before the manager's
    // thread runs, so nothing reads them while they change.
    manager->distributorPort = QString::number(hub.port());
    std::vector<QString> standard;
    // The labels run from E1 to E64, one for each channel.
    for (int c = 0; c < channels; ++c)
        standard.push_back(QStringLiteral("E%1").arg(c + 1));
    manager->setStandardElectrodeLabels(standard);
    QThread managerThread;
    // A QTimer can be started only from the thread it lives in. It is therefore moved along with
    // the manager and started by the thread's started signal.
    auto *pollTimer = new QTimer;
    pollTimer->setInterval(30);
    manager->moveToThread(&managerThread);
    pollTimer->moveToThread(&managerThread);
    // Slots of one signal run in the order of their connection, so the manager makes its first
    // connection attempt before the poll timer starts.
    bool connected = QObject::connect(&managerThread, &QThread::started, manager,
                                      &PluginManager::slot_connectToORVDistributorFirstTime) &&
                     QObject::connect(&managerThread, &QThread::started, pollTimer, QOverload<>::of(&QTimer::start)) &&
                     QObject::connect(pollTimer, &QTimer::timeout, manager, &PluginManager::slot_pollResult);
    bool ready = false;
    connected = connected && QObject::connect(manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD, [&] { ready = true; });
    if (!connected)
        return 1;
    // The thread starts only after all connections are made, so neither its started signal nor the
    // manager's ready signal can come too early to be noticed.
    managerThread.start();
    QDeadlineTimer readyDeadline(30000);
    while (!ready && !readyDeadline.hasExpired())
        app.processEvents(QEventLoop::AllEvents, 20);
    const QString shown = PluginManager::timeText(provider.start);
    // Queued ahead of the first round's start-up call, so the manager handles it before that one.
    QMetaObject::invokeMethod(manager, [manager, shown] {
        manager->slot_showResultsInVeltri(shown);
        // No session: the manager would open its database, which the streaming does not need.
    });

    Figures manager_, direct, copy;
    const std::size_t hourBytes = std::size_t(hourSeconds) * rate * channels * sizeof(float);
    std::vector<char> from(hourBytes, 'x'), to(hourBytes);
    // Each round takes all four measurements one after the other, so a change in the machine's
    // load during the program touches the runs and their anchors alike.
    for (int round = 0; round < rounds; ++round) {
        double seconds = 0, gap = 0;
        if (!runThroughManager(manager, seconds, gap)) {
            std::fprintf(stderr, "bench_plugin_manager: the run through the manager did not finish\n%s\n",
                         hub.output().constData());
            return 1;
        }
        manager_.seconds.push_back(seconds);
        manager_.longestGapMs.push_back(gap);
        // This has to stand before runDirect, which overwrites seconds. A run of 12.3456 s gives
        // an idle stretch of 12,345 ms.
        copy.longestGapMs.push_back(idleLongestGap(int(seconds * 1000)));
        if (!runDirect(hub.port(), seconds)) {
            std::fprintf(stderr, "bench_plugin_manager: the direct run did not finish\n");
            return 1;
        }
        direct.seconds.push_back(seconds);
        QElapsedTimer clock;
        clock.start();
        std::memcpy(to.data(), from.data(), hourBytes);
        copy.seconds.push_back(double(clock.nsecsElapsed()) / 1e9);
        // Looking at one copied byte keeps the optimiser from dropping the memcpy.
        if (to[hourBytes / 2] != 'x')
            return 1;
    }

    std::printf("One hour, %d channels at %d Hz (%.1f MB of samples), %d rounds\n", channels, rate,
                double(hourBytes) / 1e6, rounds);
    std::printf("%-58s %10s %10s %10s %10s\n", "case", "min s", "median s", "max s", "x realtime");
    printRow("through the plug-in manager (30 ms poll)", manager_.seconds);
    printRow("anchor: client library directly, no poll pause", direct.seconds);
    printRow("anchor: memcpy of the hour's sample bytes", copy.seconds);
    std::vector<double> gaps = manager_.longestGapMs;
    std::sort(gaps.begin(), gaps.end());
    // The median here is the element at half the count, so for an even number of rounds it is the
    // upper of the two middle values, not their mean as in printRow.
    std::printf("longest silence of the caller's 1 ms timer per run (ms): min %.0f median %.0f max %.0f\n",
                gaps.front(), gaps[gaps.size() / 2], gaps.back());
    std::vector<double> idle = copy.longestGapMs;
    std::sort(idle.begin(), idle.end());
    std::printf("anchor: the same timer on an idle caller, as long (ms):     min %.0f median %.0f max %.0f\n",
                idle.front(), idle[idle.size() / 2], idle.back());

    // A timer must be stopped on its own thread. The blocking call returns once that has happened,
    // and it needs the manager's event loop to be still running, so it comes before quit.
    QMetaObject::invokeMethod(pollTimer, "stop", Qt::BlockingQueuedConnection);
    // Both objects are deleted on their own thread as it finishes, which is why these connections
    // must be made before quit.
    QObject::connect(&managerThread, &QThread::finished, manager, &QObject::deleteLater);
    QObject::connect(&managerThread, &QThread::finished, pollTimer, &QObject::deleteLater);
    managerThread.quit();
    managerThread.wait();
    // The provider's thread ends after the manager's, so the source of the blocks outlives the
    // manager that asks for them. The hub is stopped last, when the manager no longer uses it.
    providerThread.quit();
    providerThread.wait();
    hub.stop();
    return 0;
}

#include "bench_plugin_manager.moc"
