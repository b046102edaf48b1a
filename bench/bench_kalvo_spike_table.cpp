// The spike review's spike table with 10,000 spikes of one cluster in the review range, stored by
// the plug-in's own result storage, on an embedded Firebird file and, when tests/services/
// mariadb.sh's variables are set, on the MariaDB server. Cases: the table model's refresh (the
// statement and every row fetched), the spike view's refresh as the window runs it (selection
// kept across the reset) and the cluster view's 2-s poll while nothing changed. Target: a
// refresh under 200 ms. Anchor of the same run: the same SELECT through the engine's command-line
// client (isql-fb, mariadb; process start included); for scale, the same SELECT read row by row
// through a bare forward-only QSqlQuery, and without the comment column.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "ClusterTableModel.h"
#include "PluginDBManager.h"
#include "SpikeTableModel.h"
#include "SpikeTableViews.h"

#include <QApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>

namespace {

using boost::posix_time::ptime;
constexpr int kSpikes = 10000;
constexpr int kBatch = 1000;
const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 08:00:00");

std::vector<s_KalvoResultMarker> batch(int n)
{
    std::vector<s_KalvoResultMarker> spikes;
    for (int i = 0; i < kBatch; ++i) {
        s_KalvoResultMarker r;
        r.id = i;
        r.spikeType = QStringLiteral("singleSpike");
        r.clusterIdx = 0;
        r.clusterLabel = QStringLiteral("T7");
        r.beginSeconds = float(kBatch * n + i) * 0.5f;
        r.endSeconds = r.beginSeconds + 0.3f;
        const ptime t = kBegin + boost::posix_time::microseconds(qint64(double(r.beginSeconds) * 1e6));
        r.beginTimeText = KalvoResultConverter::resultTimeText(t);
        r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
        r.rawEEG = QByteArray(64, char(i & 0x7f));
        spikes.push_back(r);
    }
    return spikes;
}

bool exec(const DBConnectionArgs &args, const QStringList &statements)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-setup")))
        return false;
    bool ok = true;
    {
        QSqlQuery q(conn.database);
        for (const QString &s : statements)
            ok = q.exec(s) && ok;
    }
    conn.closeDatabase();
    return ok;
}

// A database of the installation's layout with the run and its 10,000 spikes; the run's id and
// the cluster's, -1 on failure.
int prepare(const DBConnectionArgs &args, bool firebird, int &cluster)
{
    if (firebird) {
        QProcess p;
        p.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                {QStringLiteral("createsilent"), QStringLiteral("firebird"), args.hostOrFolder, args.databaseName});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return -1;
    } else {
        DatabaseConn creator;
        if (creator.createDatabase(args, QString()) != 0)
            return -1;
    }
    if (!exec(args, {QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"),
                     QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)")}))
        return -1;
    PluginDBManager manager;
    if (!manager.connectToDB(args, 41))
        return -1;
    ptime begin, end;
    ProcessedRangeMap ranges;
    bool created = false, calculating = false;
    int run = -1, range = -1;
    QString version;
    if (!manager.initSession(QStringLiteral("17"), QStringLiteral("Gorvane"), QStringLiteral("2026-03-01T08:00:00"),
                             QString(), begin, end, ranges, created, calculating, run, range, version))
        return -1;
    for (int n = 0; n < kSpikes / kBatch; ++n)
        if (!manager.storeResult(batch(n), run))
            return -1;
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-cluster")))
        return -1;
    {
        QSqlQuery q(conn.database);
        if (q.exec(QStringLiteral("SELECT clusterID FROM KalvoClusters")) && q.next())
            cluster = q.value(0).toInt();
    }
    conn.closeDatabase();
    return run;
}

// False when a step failed (the figures then time less than the work)
bool benchEngine(const char *engine, bool firebird, const DBConnectionArgs &args)
{
    std::printf("== %s\n", engine);
    int cluster = -1;
    const int run = prepare(args, firebird, cluster);
    if (run < 0 || cluster < 0) {
        std::fprintf(stderr, "the database was not prepared\n");
        return false;
    }
    SpikeTableModel model;
    model.connectionArgs = args;
    model.connectionBaseName = QStringLiteral("41");
    model.sessionRunID = run;
    model.clusterID = cluster;
    model.reviewBegin = 0.0f;
    model.reviewEnd = 86400.0f;
    SpikeTableView view;
    view.connectionArgs = args;
    view.connectionBaseName = QStringLiteral("42");
    view.sessionRunID = run;
    ClusterTableModel clusters;
    clusters.connectionArgs = args;
    clusters.connectionBaseName = QStringLiteral("43");
    clusters.sessionRunID = run;
    if (!model.connectDB() || !view.init() || !clusters.connectDB()) {
        std::fprintf(stderr, "the tables did not open\n");
        return false;
    }
    view.resize(500, 700);
    view.show();
    view.setReviewRange(0.0f, 86400.0f);
    view.slot_clusterSelectionChanged(cluster, QStringLiteral("T7"));
    view.selectRow(5000);
    clusters.refresh();
    boost::posix_time::ptime stamp;
    clusters.getLastResultTimeStamp(stamp);
    clusters.lastSeenResultStamp.moved(stamp);

    int rows = 0;
    const QString select = QStringLiteral("SELECT k.kalvoResultID, k.markerID, k.isEnabled, m.beginTime, m.comment FROM "
                                          "KalvoMarkers k INNER JOIN markers m ON m.markerid = k.markerID WHERE "
                                          "k.sessionWorkUpID = %1 AND k.clusterID = %2 AND k.beginTime >= 0 AND "
                                          "k.endTime <= 86400 ORDER BY m.beginTime ASC")
                               .arg(run)
                               .arg(cluster);
    bool ok = true;
    DatabaseConn plain;
    ok = plain.openDatabase(args, QStringLiteral("bench-plain"));
    std::vector<BenchTiming::Case> cases{
        {"spike table model refreshed (10,000 rows)",
         [&] {
             model.refresh();
             rows = model.rowCount();
         },
         0,
         {}},
        {"spike view refreshed, selection kept", [&] { view.slot_refreshViews(); }, 0, {}},
        {"same SELECT, rows read by a bare QSqlQuery",
         [&] {
             QSqlQuery q(plain.database);
             q.setForwardOnly(true);
             int n = 0;
             if (q.exec(select))
                 while (q.next())
                     n += q.value(3).isValid() ? 1 : 0;
             ok = n == kSpikes && ok;
         },
         0,
         {}},
        // What the comment column costs: its text is a BLOB on Firebird, read row by row.
        {"same rows without the comment, plain QSqlQueryModel",
         [&] {
             QSqlQueryModel m;
             QSqlQuery q(plain.database);
             q.exec(QString(select).replace(QStringLiteral(", m.comment"), QString()));
             m.setQuery(q);
             while (m.canFetchMore())
                 m.fetchMore();
         },
         0,
         {}},
        {"cluster poll while nothing changed", [&] { clusters.updateForMaybeNewResults(); }, 0, {}},
        {"same SELECT through the client (anchor)", [&] { ok = BenchDatabases::client(firebird, args, select) >= 0 && ok; },
         0,
         {}},
    };
    BenchTiming::runRounds(cases, 5, 2);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[5]);
    BenchTiming::ratio(cases[1], cases[5]);
    std::printf("rows in the model: %d, in the view: %d, selected row kept: %s%s\n", rows, view.model->rowCount(),
                view.selectionModel()->selectedRows().value(0).row() == 5000 ? "yes" : "NO",
                ok && !model.errorFlag && !clusters.errorFlag ? "" : " (A STEP FAILED)");
    return ok && !model.errorFlag && !clusters.errorFlag;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    QApplication app(argc, argv);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    bool ok = benchEngine("Firebird (embedded)", true,
                DBConnectionArgs(scratch.path() + QLatin1Char('/'), QStringLiteral("results.FDB"), QString(), QString(),
                                 QString(), false));
    const int rc = BenchDatabases::onScratchMariaDb(
        [&](const DBConnectionArgs &args) { ok = benchEngine("MariaDB", false, args) && ok; });
    if (!ok) std::fprintf(stderr, "a step failed: the figures above do not stand for the whole work\n");
    return rc != 0 ? rc : (ok ? 0 : 1);
}
