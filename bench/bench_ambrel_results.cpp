// The ICU trend plug-in's result database manager over a long stored run (5 days by default:
// aEEG of both hemispheres, heart rate and seizure probability with its two burdens at 2 values
// per second in 100-sample rows, one background segment per 10 s, one pattern per minute, one
// seizure marker per hour), on an embedded Firebird file and, when tests/services/mariadb.sh's
// variables are set, on the MariaDB server:
// - one 10-s block's results stored through the manager (targets: under 5 ms), anchor: the same
//   rows inserted by plain prepared statements in one transaction;
// - a restart at half the run (target: under 2 s), anchor: the same deletions as plain DELETE
//   statements by run on a second database filled alike;
// - the whole run paged through the manager's display reads (target: under 5 s), anchor: one
//   SELECT of every value row of the run.
//
//   bench_ambrel_results [--days D (5)]
#include "BenchDatabases.h"
#include "AmbrelStoredRun.h"
#include "BenchTiming.h"
#include "ResultDBManager.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using boost::posix_time::ptime;
using AmbrelStoredRun::begin;
using AmbrelStoredRun::fill;
using AmbrelStoredRun::kRate;
using AmbrelStoredRun::parameterBlock;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each manager names its connection after its target: one target each.
std::unique_ptr<ResultDBManager> start(const DBConnectionArgs &args, int targetID)
{
    auto manager = std::make_unique<ResultDBManager>();
    QObject::connect(manager.get(), &ResultDBManager::sig_sendError,
                     [](const QString &e) { std::fprintf(stderr, "manager: %s\n", qPrintable(e)); });
    manager->slot_initDatabaseAndSession(QStringLiteral("Ambrel"), QStringLiteral("17"), args, begin, ptime(), targetID);
    manager->slot_storeParameterBlock(parameterBlock());
    return manager;
}

// One 10-s block of every stream from second `second` on.
struct Block
{
    s_AEEGMarker aeeg;
    s_heartRateResults hr;
    s_SeizureICUResult icu;
    s_BGEEGMarker background;
};

Block blockAt(int second)
{
    Block b;
    b.aeeg.timeIdx = second * kRate * 2;
    b.aeeg.result = ublas_matrix_dc(20 * 2, 2);
    b.hr.timeIdx = second * kRate;
    b.hr.heartRateResult = ublas_matrix_dc(20, 1);
    b.icu.timeIdx = second * kRate;
    b.icu.result = ublas_matrix_dc(20, 3);
    for (size_t r = 0; r < 40; ++r)
        for (size_t c = 0; c < 2; ++c)
            b.aeeg.result(r, c) = 10.0 + double(r % 2) * 5.0 + double(c);
    for (size_t r = 0; r < 20; ++r) {
        b.hr.heartRateResult(r, 0) = 72.0;
        for (size_t c = 0; c < 3; ++c)
            b.icu.result(r, c) = 0.01 * double(c + 1);
    }
    b.background.beginTime = begin + boost::posix_time::seconds(second);
    b.background.endTime = b.background.beginTime + boost::posix_time::seconds(10);
    b.background.voltage = 25.0f;
    return b;
}

void benchEngine(const char *engine, const DBConnectionArgs &args, const DBConnectionArgs &copy, int seconds)
{
    std::printf("== %s, %.1f days stored\n", engine, seconds / 86400.0);
    auto manager = start(args, 9);
    if (!manager->dbConn.isOpen || manager->initFailed || !fill(args, manager->sessionWorkUpID, seconds))
        return;
    const int S = manager->sessionWorkUpID;

    // Storing: blocks after the filled run, as the calculation core hands them over.
    int next = seconds;
    std::vector<BenchTiming::Case> cases{
        {"one 10-s block stored (manager)",
         [&] {
             const Block b = blockAt(next);
             manager->slot_sendAEEGMarkerToInsert({{0, b.aeeg}});
             manager->slot_sendHRMarkerToInsert({{0, b.hr}});
             manager->slot_sendSeizuresICUDataToInsert({{0, b.icu}});
             manager->slot_sendBGEEGMarkerToInsert({{0, b.background}});
             next += 10;
         }},
        {"the same rows, prepared inserts in one transaction (anchor)",
         [&] {
             QSqlQuery q(manager->dbConn.database);
             manager->dbConn.database.transaction();
             const QByteArray aeeg(2 * 40 * 2, '\x01'), hr(20 * 2, '\x02'), icu(3 * 20 * 2, '\x03');
             q.prepare(QStringLiteral("INSERT INTO aEEGResults (sessionWorkUpID, timeIdx, result) VALUES (?, ?, ?)"));
             q.addBindValue(S);
             q.addBindValue(next * 4);
             q.addBindValue(aeeg);
             q.exec();
             q.prepare(QStringLiteral("INSERT INTO heartRateResults (sessionWorkUpID, timeIdx, heartRateResult) VALUES (?, ?, ?)"));
             q.addBindValue(S);
             q.addBindValue(next * 2);
             q.addBindValue(hr);
             q.exec();
             q.prepare(QStringLiteral("INSERT INTO seizureICUResults (sessionWorkUpID, timeIdx, result) VALUES (?, ?, ?)"));
             q.addBindValue(S);
             q.addBindValue(next * 2);
             q.addBindValue(icu);
             q.exec();
             q.prepare(QStringLiteral("INSERT INTO acnsicubgMarkers (sessionWorkUpID, beginTime, endTime, voltage) VALUES (?, ?, ?, ?)"));
             q.addBindValue(S);
             q.addBindValue(double(next));
             q.addBindValue(double(next + 10));
             q.addBindValue(25.0);
             q.exec();
             manager->dbConn.database.commit();
         }},
    };
    BenchTiming::runRounds(cases, 5, 20);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);

    // Paging: every stream of the whole run through the display reads, page after page.
    auto reader = start(args, 10);
    const auto pageStart = std::chrono::steady_clock::now();
    int pages = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const int a = reader->lastAEEGTimeIdx, h = reader->lastHRTimeIdx, s = reader->lastSeizureICUTimeIdx;
        reader->slot_requestPossibleAEEGData();
        reader->slot_requestPossibleHRData();
        reader->slot_requestPossibleSeizuresICUData();
        ++pages;
        if (a == reader->lastAEEGTimeIdx && h == reader->lastHRTimeIdx && s == reader->lastSeizureICUTimeIdx)
            break;
    }
    reader->slot_requestPossibleData();
    reader->slot_requestPossibleSeizureData();
    const double paged = secondsSince(pageStart);
    std::printf("the whole run paged through the manager's reads (%d rounds): %.0f ms (target < 5000 ms)\n", pages,
                paged * 1e3);
    const auto selectStart = std::chrono::steady_clock::now();
    qint64 bytes = 0;
    for (const char *table : {"aEEGResults", "heartRateResults", "seizureICUResults"}) {
        QSqlQuery q(reader->dbConn.database);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT timeIdx, %1 FROM %2 WHERE sessionWorkUpID = ? ORDER BY timeIdx")
                      .arg(QLatin1String(table) == QLatin1String("heartRateResults") ? "heartRateResult" : "result",
                           QLatin1String(table)));
        q.addBindValue(S);
        q.exec();
        while (q.next())
            bytes += q.value(1).toByteArray().size();
    }
    std::printf("anchor, one SELECT of every value row of the run: %.0f ms (%lld bytes)\n", secondsSince(selectStart) * 1e3,
                bytes);
    reader->slot_exit();

    // The restart at half the run.
    const float half = float(seconds / 2);
    manager->slot_updateActProcEnd(half);
    const auto deleteStart = std::chrono::steady_clock::now();
    manager->slot_deleteResults();
    std::printf("restart at %.2f days (manager's deletion): %.0f ms (target < 2000 ms)\n", half / 86400.0,
                secondsSince(deleteStart) * 1e3);
    manager->slot_exit();

    auto other = start(copy, 11);
    if (!other->dbConn.isOpen || !fill(copy, other->sessionWorkUpID, seconds))
        return;
    const int T = other->sessionWorkUpID;
    const int cut = seconds / 2;
    const auto plainStart = std::chrono::steady_clock::now();
    other->dbConn.database.transaction();
    QSqlQuery q(other->dbConn.database);
    const QString cutText = ResultDBManager::databaseTimeText(begin + boost::posix_time::seconds(cut)) + QStringLiteral(".000");
    const struct
    {
        const char *statement;
        QVariant value;
    } deletions[] = {
        {"DELETE FROM aEEGResults WHERE sessionWorkUpID = ? AND timeIdx >= ?", cut * kRate * 2},
        {"DELETE FROM heartRateResults WHERE sessionWorkUpID = ? AND timeIdx >= ?", cut * kRate},
        {"DELETE FROM seizureICUResults WHERE sessionWorkUpID = ? AND timeIdx >= ?", cut * kRate},
        {"DELETE FROM acnsMarkers WHERE sessionWorkUpID = ? AND beginTime >= ?", double(cut)},
        {"DELETE FROM acnsicubgMarkers WHERE sessionWorkUpID = ? AND beginTime >= ?", double(cut)},
        {"DELETE FROM markers WHERE sessionWorkUpID = ? AND beginTime >= ?", cutText},
    };
    for (const auto &d : deletions) {
        q.prepare(QLatin1String(d.statement));
        q.addBindValue(T);
        q.addBindValue(d.value);
        if (!q.exec())
            std::fprintf(stderr, "plain deletion failed: %s\n", qPrintable(q.lastError().text()));
    }
    other->dbConn.database.commit();
    std::printf("anchor, the same deletions as plain DELETE statements by run: %.0f ms\n", secondsSince(plainStart) * 1e3);
    other->slot_exit();
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useFirebirdInScratch(scratch, QUORVEX_APP_DIR "/firebird");
    QCoreApplication app(argc, argv);
    registerICUResultMetaTypes();
    double days = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == QLatin1String("--days"))
            days = args[i + 1].toDouble();
    const int seconds = int(days * 86400) / 3600 * 3600;
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    benchEngine("Firebird (embedded)", BenchDatabases::firebirdFile(scratch, "results.FDB"),
                BenchDatabases::firebirdFile(scratch, "copy.FDB"), seconds);
    BenchDatabases::onTwoScratchMariaDbs(QStringLiteral("qx_ambrel"),
                                         [seconds](const DBConnectionArgs &a, const DBConnectionArgs &b) {
                                             benchEngine("MariaDB", a, b, seconds);
                                         });
    return 0;
}
