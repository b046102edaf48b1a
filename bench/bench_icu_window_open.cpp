// The ICU trend window opened onto a long stored run (5 days by default, AmbrelStoredRun.h) on an
// embedded Firebird file. Timed: the window built, initialised and wired to a result database
// manager in its own thread by the ICU plug-in's own wiring, from setSelection until every stored
// record is in the widget and the window has been drawn (target: under 5 s). Anchor: the same
// manager's paged reads alone (every "possible" request repeated until the manager has nothing
// more), in one thread. Memory: the resident size that the loaded run adds to the open empty
// window, against the computed size of the widget's three curve buffers.
//
//   bench_icu_window_open [--days D (5)]
#include "Ambrel.h"
#include "AmbrelStoredRun.h"
#include "BenchTiming.h"
#include "VeltriICUWidget.h"
#include "VeltriICUWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QResource>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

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

void configure(ResultDBManager &manager, const DBConnectionArgs &args, int seconds)
{
    manager.slot_initDatabaseAndSession(QStringLiteral("Ambrel"), QStringLiteral("17"), args, begin, pt::ptime(), 9);
    manager.slot_storeParameterBlock(AmbrelStoredRun::parameterBlock());
    manager.slot_updateActProcEnd(float(seconds));
}

// The manager's paged reads alone. Records read.
size_t readsAlone(const DBConnectionArgs &args, int seconds)
{
    ResultDBManager manager;
    configure(manager, args, seconds);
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

// The window as the ICU plug-in opens it, until everything stored is in it and drawn. With
// `memory`, the resident size before and after the load is reported.
bool windowOpened(const DBConnectionArgs &args, int seconds, bool memory)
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
    QMetaObject::invokeMethod(manager, [&] { configure(*manager, args, seconds); }, Qt::BlockingQueuedConnection);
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

    double emptyMB = 0;
    if (memory) {
        // The empty window: its range set, before the first request reaches the manager.
        window.blockSignals(true);
        window.setSelection(begin, begin, false);
        window.repaint();
        QApplication::processEvents();
        malloc_trim(0);
        emptyMB = residentMegabytes();
        window.blockSignals(false);
        window.slot_getFirstData();
    } else {
        window.setSelection(begin, begin, false);
    }
    const auto complete = [&] {
        size_t aeeg = w->aEEGMarkers.size(), hr = w->hrResults.size(), icu = w->seizuresICUResults.size();
        return w->acnsMarkers.size() == e.patterns && w->bgEEGMarkers.size() == e.segments && aeeg == e.valueRows &&
               hr == e.valueRows && icu == e.valueRows && w->seizureMarkers.size() == e.seizures;
    };
    QElapsedTimer limit;
    limit.start();
    while (!complete() && limit.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool ok = complete();
    if (!ok)
        std::fprintf(stderr, "the window holds %zu patterns, %zu segments, %zu aEEG, %zu heart-rate and %zu seizure "
                             "rows, %zu seizures\n",
                     w->acnsMarkers.size(), w->bgEEGMarkers.size(), w->aEEGMarkers.size(), w->hrResults.size(),
                     w->seizuresICUResults.size(), w->seizureMarkers.size());
    window.repaint();
    QApplication::processEvents();
    if (memory) {
        malloc_trim(0);
        const double loadedMB = residentMegabytes();
        const double buffersMB = bufferMegabytes(*w);
        std::printf("memory: empty window %.1f MB resident, with the run loaded %.1f MB: %.1f MB beyond the empty "
                    "window; the curve buffers' computed size %.1f MB (ratio %.2f, target within 10 %%)\n",
                    emptyMB, loadedMB, loadedMB - emptyMB, buffersMB, buffersMB > 0 ? (loadedMB - emptyMB) / buffersMB : 0);
    }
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
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qunsetenv("QT_QPA_PLATFORM");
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
    {
        ResultDBManager manager;
        configure(manager, args, seconds);
        if (!manager.dbConn.isOpen || !AmbrelStoredRun::fill(args, manager.sessionWorkUpID, seconds))
            return 1;
        manager.slot_exit();
    }
    const Expected e = expectedFor(seconds);
    const size_t stored = e.patterns + e.segments + 3 * e.valueRows + e.seizures;
    std::printf("%.1f days stored: %zu records (%zu patterns, %zu segments, 3 x %zu value rows, %zu seizures)\n",
                seconds / 86400.0, stored, e.patterns, e.segments, e.valueRows, e.seizures);
    bool allShown = windowOpened(args, seconds, true);
    std::vector<BenchTiming::Case> cases{
        {"window opened onto the run, all drawn", [&] { allShown = windowOpened(args, seconds, false) && allShown; }},
        {"the manager's paged reads alone (anchor)",
         [&] {
             const size_t read = readsAlone(args, seconds);
             if (read != stored)
                 std::fprintf(stderr, "the manager read %zu of %zu records\n", read, stored);
         }},
    };
    BenchTiming::runRounds(cases, 2, 1);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    std::printf("target: window < 5 s%s\n", allShown ? "" : "; NOT ALL SHOWN");
    return allShown ? 0 : 1;
}
