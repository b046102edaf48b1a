// The trend window opened onto 24 h of stored results on an embedded Firebird file: aEEG of two
// regions and heart rate at 1 s (the aEEG a minimum and a maximum per second, stored in 50 s
// chunks, heart rate in 100 s chunks), a pattern and a background segment per 10 s and a seizure
// marker per 10 min. Timed: the window built, initialised and wired to a result database manager
// in its own thread as the trend plug-in does, from setSelection until every stored record is in
// the trend widget and the window has been drawn. Anchor: the same manager's reads alone (every
// "possible" request repeated until the manager has nothing more), in one thread.
#include "BenchTiming.h"
#include "ResultDBManager.h"
#include "TrendReplots.h"
#include "VeltriWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QResource>
#include <QTemporaryDir>
#include <QtEndian>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>

namespace {

namespace pt = boost::posix_time;
const pt::ptime kBegin = pt::time_from_string("2026-03-01 00:00:00");
const int kDay = 24 * 3600;
// With a day of 86400 s these are 8640 patterns, 8640 segments, 1728 aEEG chunks, 864 heart-rate
// chunks and 144 seizures. They steer both the filling and the test for completeness in
// windowOpened, so the two cannot drift apart.
const size_t kPatterns = kDay / 10, kSegments = kDay / 10, kAEEGChunks = 2 * kDay / 100, kHRChunks = kDay / 100,
             kSeizures = kDay / 600;

// A chunk as the manager stores it: little-endian 16-bit values, column after column.
QByteArray chunk(int rows, const std::vector<quint16> &columnValues)
{
    // Two bytes per value: 100 rows and two columns make 400 bytes. Row 3 of column 1 lies at byte
    // 2 * (1 * 100 + 3) = 206. Every row of a column gets the same value.
    QByteArray bytes(int(2 * rows * columnValues.size()), '\0');
    for (size_t c = 0; c < columnValues.size(); ++c)
        for (int r = 0; r < rows; ++r)
            qToLittleEndian<quint16>(columnValues[c], bytes.data() + 2 * (c * size_t(rows) + size_t(r)));
    return bytes;
}

// Writes all records under session work-up S through a connection of its own. Returns false if the
// database does not open or a table fails.
bool fill(const DBConnectionArgs &args, int S, int seizureType)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-window-fill")))
        return false;
    QString error;
    int id = 0;
    // Fills one table as one batch: a failing row rolls back that table's rows, while tables
    // committed earlier stay. The row callback must return its values in the order of the column
    // list.
    const auto batch = [&](const QString &table, const QStringList &columns, int count,
                           const std::function<QList<QVariant>(int)> &row) {
        DatabaseConn::PreparedInsert insert;
        if (!conn.beginInsertBatch(insert, table, false, QString(), columns, error))
            return false;
        for (int i = 0; i < count; ++i)
            if (!conn.executePreparedInsertQuery(insert, row(i), id, error)) {
                conn.rollbackInsertBatch(insert);
                return false;
            }
        return conn.commitInsertBatch(insert, error);
    };
    // 20 and 50 uV stored as linear uV x 50; 80 bpm.
    const QByteArray aeeg = chunk(100, {1000, 2500});
    const QByteArray heartRate = chunk(100, {80});
    const QStringList types{QStringLiteral("PD"), QStringLiteral("RDA"), QStringLiteral("RTA")};
    // The chain stops at the first table that fails, so error still holds that table's message.
    // Both chunk tables step timeIdx by 100 values, which is 50 s for aEEG with its two values per
    // second and 100 s for heart rate: index 500 means 250 s in one and 500 s in the other.
    const bool ok =
        batch(QStringLiteral("aEEGResults"), {"sessionWorkUpID", "timeIdx", "result"}, int(kAEEGChunks),
              [&](int i) { return QList<QVariant>{S, i * 100, aeeg}; }) &&
        batch(QStringLiteral("heartRateResults"), {"sessionWorkUpID", "timeIdx", "heartRateResult"}, int(kHRChunks),
              [&](int i) { return QList<QVariant>{S, i * 100, heartRate}; }) &&
        batch(QStringLiteral("acnsMarkers"),
              {"sessionWorkUpID", "beginTime", "endTime", "amplitude", "frequency", "ACNSMT1", "ACNSMT2", "orientation"},
              int(kPatterns),
              [&](int i) {
                  // Times are seconds from the session's beginning. Each pattern lasts 8 s of its
                  // 10 s slot, so neighbours stay separate.
                  return QList<QVariant>{S,   10.0 * i, 10.0 * i + 8, 40.0, 1.5, QStringLiteral("L"), types[i % 3],
                                         QStringLiteral("l")};
              }) &&
        batch(QStringLiteral("acnsicubgMarkers"),
              {"sessionWorkUpID", "beginTime", "endTime", "voltage", "continuityIndex", "suppressionFlag", "voltageIBI",
               "Tibi", "Tburst", "voltageBurst", "freqDeltaPerc", "freqThetaPerc", "freqAlphaPerc", "freqBetaPerc"},
              int(kSegments),
              [&](int i) {
                  // Segments join without a gap, and the four frequency shares add up to 100.
                  // Every seventh one carries the suppression flag.
                  return QList<QVariant>{S, 10.0 * i, 10.0 * i + 10, 25.0, 3, i % 7 == 0 ? 1 : 0, 10.0, 3.0, 1.0, 40.0,
                                         40.0, 30.0, 20.0, 10.0};
              }) &&
        batch(QStringLiteral("markers"), {"sessionWorkUpID", "markertypeid", "beginTime", "endTime"}, int(kSeizures),
              [&](int i) {
                  // This table takes absolute times as text, not seconds. Begin and end are the
                  // same text, so the marker is a point in time; marker 6 falls on 01:00:00.
                  const QString t = ResultDBManager::databaseTimeText(kBegin + pt::seconds(600 * i)) + QStringLiteral(".000");
                  return QList<QVariant>{S, seizureType, t, t};
              });
    if (!ok)
        std::fprintf(stderr, "filling failed: %s\n", qPrintable(error));
    conn.closeDatabase();
    return ok;
}

// Used by main, readsAlone and windowOpened alike, so that all of them work on the same session
// with the same output rates. The rates must match the chunks that fill writes.
void configure(ResultDBManager &manager, const DBConnectionArgs &args)
{
    manager.slot_initDatabaseAndSession(QStringLiteral("Cindor"), QStringLiteral("1"), args, kBegin, pt::ptime(), 9);
    manager.aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    manager.aeegOutputConfig.channelMap = {{0, QStringLiteral("Left")}, {1, QStringLiteral("Right")}};
    manager.hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    manager.hrOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    // The analysis has reached the end of the day: the first read reports it to the window.
    manager.processedEnd = kBegin + pt::hours(24);
}

// The manager's reads alone: every "possible" request until its answers stop. Records read.
size_t readsAlone(const DBConnectionArgs &args)
{
    // The manager stays in the calling thread, so the handlers connected below run inside the
    // request call itself, and answered is up to date when the request returns.
    ResultDBManager manager;
    configure(manager, args);
    size_t records = 0;
    bool answered = false;
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleData, [&](dorvikMarkerMap a, dorvikBGEEGMap b) {
        // One answer carries patterns and segments together, so both counts are added.
        records += a.size() + b.size();
        answered = true;
    });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleAEEGData, [&](dorvikAEEGMap m) {
        records += m.size();
        answered = true;
    });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleHRData, [&](dorvikHRMap m) {
        records += m.size();
        answered = true;
    });
    QObject::connect(&manager, &ResultDBManager::sig_sendPossibleSeizureData, [&](dorvikSeizureMap m) {
        records += m.size();
        answered = true;
    });
    // Each kind of request is repeated until a call brings no signal, so n answers cost n + 1
    // calls. This relies on the manager staying silent when nothing is left; an empty answer would
    // count as an answer and keep the loop going.
    for (void (ResultDBManager::*request)() :
         {&ResultDBManager::slot_requestPossibleData, &ResultDBManager::slot_requestPossibleAEEGData,
          &ResultDBManager::slot_requestPossibleHRData, &ResultDBManager::slot_requestPossibleSeizureData})
        do {
            answered = false;
            (manager.*request)();
        } while (answered);
    manager.slot_exit();
    return records;
}

// The window as the trend plug-in opens it, until everything stored is in it and drawn.
bool windowOpened(const DBConnectionArgs &args)
{
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // It is deleted by hand at the end, once its thread has stopped.
    auto *manager = new ResultDBManager;
    manager->moveToItsOwnThread();
    manager->start();
    // Runs configure in the manager's thread and waits for it. The wait matters because the lines
    // below read the configurations and session numbers that configure sets. The thread must
    // already be running, or the call would not return.
    QMetaObject::invokeMethod(manager, [&] { configure(*manager, args); }, Qt::BlockingQueuedConnection);

    VeltriWindow window;
    VeltriWidget *w = window.plot;
    // The widget gets the manager's own rates and channels, so both sides read the stored chunks
    // in the same way.
    w->aeegOutputConfig = manager->aeegOutputConfig;
    w->heartRateOutputConfig = manager->hrOutputConfig;
    w->curveRateRatio = Rational::Rational<int>(256, 1);
    window.dbConnectionArgs = args;
    window.connectionNamePrefix = QStringLiteral("VLGUI");
    window.sessionWorkUpId = manager->sessionWorkUpID;
    window.sessionId = manager->sessionID;
    window.closeWithoutAsking = true;
    if (window.init() != 0)
        return false;
    // All connections are made before setSelection, so no early request or answer is lost. Window
    // and manager live in different threads, so Qt queues each signal to the receiver's thread.
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleData, manager, &ResultDBManager::slot_requestPossibleData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleAEEGData, manager,
                     &ResultDBManager::slot_requestPossibleAEEGData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleHRData, manager, &ResultDBManager::slot_requestPossibleHRData);
    QObject::connect(&window, &VeltriWindow::sig_requestPossibleSeizureData, manager,
                     &ResultDBManager::slot_requestPossibleSeizureData);
    QObject::connect(manager, &ResultDBManager::sig_updateProcEnd, &window, &VeltriWindow::slot_updateProcEnd);
    QObject::connect(manager, &ResultDBManager::sig_sendPossibleData, &window, &VeltriWindow::slot_receivePossibleData);
    QObject::connect(manager, &ResultDBManager::sig_sendPossibleAEEGData, &window, &VeltriWindow::slot_receivePossibleAEEGData);
    QObject::connect(manager, &ResultDBManager::sig_sendPossibleHRData, &window, &VeltriWindow::slot_receivePossibleHRData);
    QObject::connect(manager, &ResultDBManager::sig_sendPossibleSeizureData, &window,
                     &VeltriWindow::slot_receivePossibleSeizureData);
    window.resize(1400, 1000);
    window.show();
    window.setSelection(kBegin, kBegin, false);
    // Tests for equality, so a surplus record would keep this false just as a missing one does.
    const auto complete = [&] {
        return w->patternMarkers.size() == kPatterns && w->bgeegMarkers.size() == kSegments &&
               w->aeegResults.size() == kAEEGChunks && w->heartRateResults.size() == kHRChunks &&
               w->seizureMarkers.size() == kSeizures;
    };
    QElapsedTimer limit;
    limit.start();
    // The manager's answers are queued to this thread and reach the window only while events are
    // processed here. The time limit of two minutes ends the wait if records do not arrive.
    while (!complete() && limit.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Tested again because the loop may have ended through the time limit.
    const bool ok = complete();
    if (!ok)
        std::fprintf(stderr, "the window holds %zu patterns, %zu segments, %zu aEEG and %zu heart-rate blocks, %zu seizures\n",
                     w->patternMarkers.size(), w->bgeegMarkers.size(), w->aeegResults.size(), w->heartRateResults.size(),
                     w->seizureMarkers.size());
    // Drawn: the plots' last merged replots and every pending paint of the window done.
    waitForMergedReplots(w->allPlots());
    // repaint draws at once instead of posting a paint event; the call after it handles what is
    // still queued.
    window.repaint();
    QApplication::processEvents();
    // Has to come before quit: the call is carried out by the event loop of the manager's thread,
    // and without that loop it would block forever.
    QMetaObject::invokeMethod(manager, [manager] { manager->slot_exit(); }, Qt::BlockingQueuedConnection);
    manager->quit();
    // The thread must have finished before the object is deleted.
    manager->wait();
    delete manager;
    return ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last, after the application and all managers are gone; the
    // directory and the database in it are then removed.
    QTemporaryDir scratch;
    // The environment is set before anything that reads it is created, and points data and lock
    // files into the scratch directory.
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    qputenv("FIREBIRD_LOCK", (scratch.path() + QStringLiteral("/lock")).toUtf8());
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    // Unlike a forced setting, this leaves a present display or a chosen platform in use, so the
    // timing then includes drawing on that platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QResource::registerResource(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"));
    // Queued signals copy their arguments into events, and Qt can do that only for registered
    // types. Without these calls the manager's answers would not reach the window.
    qRegisterMetaType<dorvikMarkerMap>("dorvikMarkerMap");
    qRegisterMetaType<dorvikBGEEGMap>("dorvikBGEEGMap");
    qRegisterMetaType<dorvikAEEGMap>("dorvikAEEGMap");
    qRegisterMetaType<dorvikHRMap>("dorvikHRMap");
    qRegisterMetaType<dorvikSeizureMap>("dorvikSeizureMap");
    qRegisterMetaType<pt::ptime>("boost::posix_time::ptime");
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    const DBConnectionArgs args(scratch.path() + QLatin1Char('/'), QStringLiteral("results.FDB"), QString(), QString(),
                                QString(), false);
    {
        // The first manager works on a fresh directory and provides what fill needs: the session
        // work-up number and the seizure type's id. The block ends its life before the timed cases
        // start.
        ResultDBManager manager;
        configure(manager, args);
        const auto type = manager.markerTypeMap.find(QStringLiteral("Seizure-rhythmic"));
        // The order of the tests matters: type is dereferenced only after it is known not to be
        // the end of the map.
        if (!manager.dbConn.isOpen || type == manager.markerTypeMap.end() ||
            !fill(args, manager.sessionWorkUpID, type->second.markerTypeId))
            return 1;
        manager.slot_exit();
    }
    // 8640 + 8640 + 1728 + 864 + 144 = 20016 records, the number readsAlone has to return.
    const size_t stored = kPatterns + kSegments + kAEEGChunks + kHRChunks + kSeizures;
    // Turns false with the first incomplete window and stays so. In the case below the call stands
    // left of the &&, so the window is still opened in every later round; the other way round, a
    // failure would leave the remaining rounds with nothing to time.
    bool allShown = true;
    std::vector<BenchTiming::Case> cases{
        {"window opened onto 24 h, all drawn", [&] { allShown = windowOpened(args) && allShown; }},
        {"the manager's reads alone (anchor)",
         [&] {
             // A differing count is reported on stderr but does not change the exit status.
             const size_t read = readsAlone(args);
             if (read != stored)
                 std::fprintf(stderr, "the manager read %zu of %zu records\n", read, stored);
         }},
    };
    BenchTiming::runRounds(cases, 3, 1);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    std::printf("%zu records (%zu patterns, %zu segments, %zu aEEG and %zu heart-rate chunks, %zu seizures); target < 2 s%s\n",
                stored, kPatterns, kSegments, kAEEGChunks, kHRChunks, kSeizures, allShown ? "" : "; NOT ALL SHOWN");
    // The status tells whether every window showed all records; the time target is only printed.
    return allShown ? 0 : 1;
}
