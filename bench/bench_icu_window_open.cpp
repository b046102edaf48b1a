// The ICU trend window opened onto a long stored run (5 days by default, AmbrelStoredRun.h) on an
// embedded Firebird file, each case measured once. Timed: the window built, initialised and wired
// to a result database manager in its own thread by the ICU plug-in's own wiring, from
// setSelection until every stored record is in the widget and the window has been drawn, its
// plots' last replots included (target: under 5 s). Anchor: the same manager's paged reads alone
// (every "possible" request repeated until the manager has nothing more), in one thread. Memory:
// the resident size that the loaded run adds to the open empty window, against the computed size
// of the widget's three curve buffers.
//
//   bench_icu_window_open [--days D (5)]
#include "Ambrel.h"
#include "AmbrelStoredRun.h"
#include "TrendReplots.h"
#include "VeltriICUWidget.h"
#include "VeltriICUWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QResource>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

namespace pt = boost::posix_time;
using AmbrelStoredRun::begin;

struct Expected
{
    size_t patterns, segments, valueRows, seizures;
};

Expected expectedFor(int seconds)
{
    const size_t rows = size_t(seconds * AmbrelStoredRun::kRate / 100);
    return {size_t(seconds / 60), size_t(seconds / 10), rows, size_t(seconds / 3600)};
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Each manager names its connection after its target: one target each.
void configure(ResultDBManager &manager, const DBConnectionArgs &args, int seconds, int targetID)
{
    manager.slot_initDatabaseAndSession(QStringLiteral("Ambrel"), QStringLiteral("17"), args, begin, pt::ptime(),
                                        targetID);
    manager.slot_storeParameterBlock(AmbrelStoredRun::parameterBlock());
    manager.slot_updateActProcEnd(float(seconds));
}

// The manager's paged reads alone. Records read.
size_t readsAlone(const DBConnectionArgs &args, int seconds)
{
    ResultDBManager manager;
    configure(manager, args, seconds, 10);
    size_t records = 0;
    bool answered = false;
    const auto count = [&](size_t n) {
        records += n;
        answered = true;
    };
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleData,
                     [&](dorvikMarkerMap a, dorvikBGEEGMap b) { count(a.size() + b.size()); });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleAEEGData, [&](dorvikAEEGMap m) { count(m.size()); });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleHRData, [&](dorvikHRMap m) { count(m.size()); });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleSeizureData, [&](dorvikSeizureMap m) { count(m.size()); });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleSeizuresICUData,
                     [&](seizuresICUMap m) { count(m.size()); });
    for (void (ResultDBManager::*request)() :
         {&ResultDBManager::slot_requestPossibleData, &ResultDBManager::slot_requestPossibleAEEGData,
          &ResultDBManager::slot_requestPossibleHRData, &ResultDBManager::slot_requestPossibleSeizureData,
          &ResultDBManager::slot_requestPossibleSeizuresICUData})
        do {
            answered = false;
            (manager.*request)();
        } while (answered);
    manager.slot_exit();
    return records;
}

// The curve buffers' computed size: every row and the shared time values, in doubles.
double bufferMegabytes(const VeltriICUWidget &w)
{
    double bytes = 0;
    for (const PlotCurveBufferICU *b : {w.aEEGBuffer, w.hrBuffer, w.seizureBuffer})
        if (b)
            bytes += double(b->rowCount + 1) * double(b->capacity) * sizeof(double);
    return bytes / 1e6;
}

// The window as the ICU plug-in opens it, until everything stored is in it and drawn (`took`:
// from setSelection on); the resident size of the empty window and of the loaded one is reported.
bool windowOpened(const DBConnectionArgs &args, int seconds, double &took)
{
    const Expected e = expectedFor(seconds);
    auto *manager = new ResultDBManager;
    manager->moveToItsOwnThread();
    manager->start();

    VeltriICUWindow window;
    window.setWindowTitle(QStringLiteral("Quorvex acute care - not for clinical use"));
    window.isCalculationStopped = true;
    if (!Ambrel::connectWindowToManager(&window, manager))
        return false;
    s_OutputConfig configs[3];
    QObject::connect(manager, &ResultDBManager::sig_initGUI, &window, [&](s_OutputConfig a, s_OutputConfig h, s_OutputConfig s) {
        configs[0] = a;
        configs[1] = h;
        configs[2] = s;
    });
    QMetaObject::invokeMethod(manager, [&] { configure(*manager, args, seconds, 9); }, Qt::BlockingQueuedConnection);
    QApplication::processEvents();
    VeltriICUWidget *w = window.plot;
    w->aEEGConfig = configs[0];
    w->hrConfig = configs[1];
    w->seizureICUConfig = configs[2];
    w->samplingRate = Rational::Rational<int>(256, 1);
    window.dbArgs = args;
    window.connectionName = QStringLiteral("VLGUI");
    window.sessionWorkUpID = manager->sessionWorkUpID;
    window.sessionID = manager->sessionID;
    if (window.init() != 0)
        return false;
    window.resize(1400, 1000);
    window.show();

    // The empty window: its range set, before the first request reaches the manager.
    QElapsedTimer clock;
    clock.start();
    window.blockSignals(true);
    window.setSelection(begin, begin, false);
    window.blockSignals(false);
    qint64 aside = clock.nsecsElapsed();
    window.repaint();
    QApplication::processEvents();
    malloc_trim(0);
    const double emptyMB = residentMegabytes();
    aside = clock.nsecsElapsed() - aside;
    window.slot_getFirstData();
    const auto complete = [&] {
        size_t aeeg = w->aEEGMarkers.size(), hr = w->hrResults.size(), icu = w->seizuresICUResults.size();
        return w->acnsMarkers.size() == e.patterns && w->bgEEGMarkers.size() == e.segments && aeeg == e.valueRows &&
               hr == e.valueRows && icu == e.valueRows && w->seizureMarkers.size() == e.seizures;
    };
    QElapsedTimer limit;
    limit.start();
    while (!complete() && limit.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool ok = complete();
    if (!ok)
        std::fprintf(stderr, "the window holds %zu patterns, %zu segments, %zu aEEG, %zu heart-rate and %zu seizure "
                             "rows, %zu seizures\n",
                     w->acnsMarkers.size(), w->bgEEGMarkers.size(), w->aEEGMarkers.size(), w->hrResults.size(),
                     w->seizuresICUResults.size(), w->seizureMarkers.size());
    waitForMergedReplots(w->allPlots());
    window.repaint();
    QApplication::processEvents();
    took = double(clock.nsecsElapsed() - aside) / 1e9;
    malloc_trim(0);
    const double loadedMB = residentMegabytes();
    const double buffersMB = bufferMegabytes(*w);
    std::printf("memory: empty window %.1f MB resident, with the run loaded %.1f MB: %.1f MB beyond the empty "
                "window; the curve buffers' computed size %.1f MB (ratio %.2f, target within 10 %%)\n",
                emptyMB, loadedMB, loadedMB - emptyMB, buffersMB, buffersMB > 0 ? (loadedMB - emptyMB) / buffersMB : 0);
    QMetaObject::invokeMethod(manager, [manager] { manager->slot_exit(); }, Qt::BlockingQueuedConnection);
    manager->quit();
    manager->wait();
    delete manager;
    return ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useFirebirdInScratch(scratch, QUORVEX_APP_DIR "/firebird");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    registerICUResultMetaTypes();
    qRegisterMetaType<pt::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    double days = 5;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2)
        if (arguments[i] == QLatin1String("--days"))
            days = arguments[i + 1].toDouble();
    const int seconds = int(days * 86400) / 3600 * 3600;
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    const DBConnectionArgs args = BenchDatabases::firebirdFile(scratch, "results.FDB");
    // The filling manager stays connected to the end: the embedded engine shuts down some time
    // after its last connection closed, taking the connections opened meanwhile with it.
    ResultDBManager keeper;
    configure(keeper, args, seconds, 8);
    const int seizureType = keeper.getPrimKeyForMarkerTypeString(QStringLiteral("Seizure AC"));
    if (!keeper.dbConn.isOpen || !AmbrelStoredRun::fill(args, keeper.sessionWorkUpID, seconds, seizureType))
        return 1;
    const Expected e = expectedFor(seconds);
    const size_t stored = e.patterns + e.segments + 3 * e.valueRows + e.seizures;
    std::printf("%.1f days stored: %zu records (%zu patterns, %zu segments, 3 x %zu value rows, %zu seizures)\n",
                seconds / 86400.0, stored, e.patterns, e.segments, e.valueRows, e.seizures);
    // One opening each: the embedded engine does not take a second window's connections after the
    // first window closed its own.
    const auto start = std::chrono::steady_clock::now();
    const size_t read = readsAlone(args, seconds);
    const double anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (read != stored)
        std::fprintf(stderr, "the manager read %zu of %zu records\n", read, stored);
    double took = 0;
    const bool allShown = windowOpened(args, seconds, took);
    std::printf("the manager's paged reads alone (anchor): %.0f ms\n", anchor * 1e3);
    std::printf("window opened onto the run, all drawn: %.0f ms (%.2f x the anchor; target < 5000 ms)%s\n", took * 1e3,
                anchor > 0 ? took / anchor : 0.0, allShown ? "" : "; NOT ALL SHOWN");
    keeper.slot_exit();
    return allShown ? 0 : 1;
}
