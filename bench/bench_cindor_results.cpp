// The trend plug-in's result database manager over 24 h of stored results (aEEG of two channels
// at 1 sample per second in 100-row chunks, heart rate at 1 per second, one ACNS and one
// background segment per 10 s, one seizure marker per 10 min), on an embedded Firebird file and,
// when tests/services/mariadb.sh's variables are set, on the MariaDB server: one 513-row display
// page and a restart deletion at 12 h. Anchors: the same page through a plain Qt SQL query in
// the process, the same page and the deletions through the engine's command-line client
// (isql-fb, mariadb; process start included).
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "ResultDBManager.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>

namespace {

using boost::posix_time::ptime;
const ptime begin = boost::posix_time::time_from_string("2026-03-01 00:00:00");
const int daySeconds = 24 * 3600;

bool fill(const DBConnectionArgs &args, int S)
{
    BenchDatabases::Filler filler(args);
    if (!filler.isOpen())
        return false;
    QByteArray chunk(400, '\x01');
    const bool ok =
        filler.batch(QStringLiteral("aEEGResults"), {"sessionWorkUpID", "timeIdx", "result"}, 2 * daySeconds / 100,
                     [&](int i) { return QList<QVariant>{S, i * 100, chunk}; }) &&
        filler.batch(QStringLiteral("heartRateResults"), {"sessionWorkUpID", "timeIdx", "heartRateResult"},
                     daySeconds / 100, [&](int i) { return QList<QVariant>{S, i * 100, chunk.left(200)}; }) &&
        filler.batch(QStringLiteral("acnsMarkers"), {"sessionWorkUpID", "beginTime", "endTime", "ACNSMT1"},
                     daySeconds / 10,
                     [&](int i) { return QList<QVariant>{S, 10.0 * i, 10.0 * i + 5, QStringLiteral("L")}; }) &&
        filler.batch(QStringLiteral("acnsicubgMarkers"), {"sessionWorkUpID", "beginTime", "endTime", "voltage"},
                     daySeconds / 10, [&](int i) { return QList<QVariant>{S, 10.0 * i, 10.0 * i + 10, 25.0}; }) &&
        filler.batch(QStringLiteral("markers"), {"sessionWorkUpID", "markertypeid", "beginTime", "endTime"},
                     daySeconds / 600, [&](int i) {
                         const QString t =
                             ResultDBManager::databaseTimeText(begin + boost::posix_time::seconds(600 * i)) +
                             QStringLiteral(".000");
                         return QList<QVariant>{S, 1, t, t};
                     });
    if (!ok)
        filler.reportFailure();
    return ok;
}

struct Prepared
{
    std::unique_ptr<ResultDBManager> manager;
    int S = 0;
};

Prepared start(const DBConnectionArgs &args, const QString &session)
{
    Prepared p;
    p.manager = std::make_unique<ResultDBManager>();
    p.manager->slot_initDatabaseAndSession(QStringLiteral("Veltri"), session, args, begin, ptime(), 9);
    p.manager->aeegOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    p.manager->aeegOutputConfig.channelMap = {{0, QStringLiteral("a")}, {1, QStringLiteral("b")}};
    p.manager->hrOutputConfig.samplesPerSecond = Rational::Rational<int>(1, 1);
    p.manager->hrOutputConfig.channelMap = {{0, QStringLiteral("BPM")}};
    p.S = p.manager->sessionWorkUpID;
    return p;
}

// Prints a time taken by the engine's client, or that the client failed; false then.
bool printClient(const char *what, double seconds)
{
    if (seconds < 0) {
        std::printf("%s: FAILED\n", what);
        return false;
    }
    std::printf("%s: %.1f ms\n", what, seconds * 1e3);
    return true;
}

// False when a database could not be opened or filled or a step failed.
bool benchEngine(const char *engine, bool firebird, const DBConnectionArgs &args, const DBConnectionArgs &copy)
{
    std::printf("== %s\n", engine);
    Prepared p = start(args, QStringLiteral("1"));
    if (!p.manager->dbConn.isOpen || !fill(args, p.S)) {
        std::fprintf(stderr, "%s: the results database could not be opened or filled\n", engine);
        return false;
    }
    const QString pageSelect = QStringLiteral("SELECT resultID, timeIdx, result FROM aEEGResults WHERE sessionWorkUpID = %1 "
                                              "AND timeIdx > 1000 ORDER BY timeIdx")
                                   .arg(p.S);
    std::vector<BenchTiming::Case> cases{
        {"display page, 513 aEEG blocks (manager)",
         [&] {
             p.manager->lastAEEGTimeIdx = 1000;
             p.manager->slot_requestPossibleAEEGData();
         }},
        {"same rows, plain Qt SQL query (anchor)",
         [&] {
             QSqlQuery q(p.manager->dbConn.database);
             q.setForwardOnly(true);
             q.exec(pageSelect);
             for (int n = 0; n < 513 && q.next(); ++n)
                 q.value(2).toByteArray();
         }},
    };
    BenchTiming::runRounds(cases, 5, 5);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    bool ok = printClient("same page through the client (process start included)",
                          BenchDatabases::client(firebird, args,
                                                 pageSelect + (firebird ? QStringLiteral(" ROWS 513")
                                                                        : QStringLiteral(" LIMIT 513"))));

    // The restart deletion at 12 h, once on this database and once, as plain statements, on a
    // second one filled alike.
    p.manager->processedEnd = begin + boost::posix_time::hours(12);
    p.manager->restartFromBegin = true;
    const auto deleteStart = std::chrono::steady_clock::now();
    p.manager->slot_deleteResults();
    const double deleted = std::chrono::duration<double>(std::chrono::steady_clock::now() - deleteStart).count();
    std::printf("restart deletion at 12 h of 24 h (manager): %.1f ms%s\n", deleted * 1e3,
                p.manager->databaseFailure ? " FAILED" : "");
    ok = ok && !p.manager->databaseFailure;
    p.manager->slot_exit();

    Prepared q = start(copy, QStringLiteral("1"));
    if (!q.manager->dbConn.isOpen || !fill(copy, q.S)) {
        std::fprintf(stderr, "%s: the second database could not be opened or filled\n", engine);
        return false;
    }
    q.manager->slot_exit();
    const QString statements =
        QStringLiteral("DELETE FROM acnsMarkers WHERE sessionWorkUpID = %1 AND beginTime >= 43200; "
                       "DELETE FROM acnsicubgMarkers WHERE sessionWorkUpID = %1 AND beginTime >= 43200; "
                       "DELETE FROM aEEGResults WHERE sessionWorkUpID = %1 AND timeIdx >= 86400; "
                       "DELETE FROM heartRateResults WHERE sessionWorkUpID = %1 AND timeIdx >= 43200; "
                       "DELETE FROM markers WHERE sessionWorkUpID = %1 AND beginTime >= '2026-03-01 12:00:00.000'")
            .arg(q.S);
    return printClient("the same deletions through the client (process start included)",
                       BenchDatabases::client(firebird, copy, statements)) &&
           ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useFirebirdInScratch(scratch, QUORVEX_APP_DIR "/firebird");
    QCoreApplication app(argc, argv);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    bool ok = benchEngine("Firebird (embedded)", true, BenchDatabases::firebirdFile(scratch, "results.FDB"),
                          BenchDatabases::firebirdFile(scratch, "copy.FDB"));
    BenchDatabases::onTwoScratchMariaDbs(QStringLiteral("qx_cindor"),
                                         [&ok](const DBConnectionArgs &a, const DBConnectionArgs &b) {
                                             ok = benchEngine("MariaDB", false, a, b) && ok;
                                         });
    return ok ? 0 : 1;
}
