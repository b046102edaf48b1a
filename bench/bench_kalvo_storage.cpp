// The spike plug-in's result storage: 1,000 spikes (each a marker, its spike row and its
// 19-electrode snippet of 128 samples per electrode, in 19 clusters) stored in one call of the
// database manager, as the plug-in stores a converted batch, on an embedded Firebird file and,
// when tests/services/mariadb.sh's variables are set, on the MariaDB server. Target: under 1 s
// per engine. Anchor of the same run: the same rows as one transaction of plain INSERT
// statements through the engine's command-line client (isql-fb, mariadb; process start
// included), into a second database of the same layout.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "PluginDBManager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>

namespace {

using boost::posix_time::ptime;
// One call of the manager stores this many spikes, and every batch and script below has this size.
constexpr int kSpikes = 1000;
// Serves both as the number of channels in a snippet and as the number of clusters, so kLabels
// must keep one label for each.
constexpr int kElectrodes = 19;
const char *const kLabels[kElectrodes] = {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                                          "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};
const ptime kBegin = boost::posix_time::time_from_string("2026-03-01 08:00:00");

// Batch `n` of 1,000 spikes, 0.2 s apart from second 1,000 n on.
std::vector<s_KalvoResultMarker> batch(int n)
{
    std::vector<s_KalvoResultMarker> spikes;
    for (int i = 0; i < kSpikes; ++i) {
        s_KalvoResultMarker r;
        r.id = i;
        r.spikeType = QStringLiteral("singleSpike");
        // Clusters go round by 19: spike 20 falls in cluster 1, "Fp2". As 1,000 is 52 * 19 + 12,
        // the first 12 clusters get 53 spikes and the other seven 52.
        r.clusterIdx = i % kElectrodes;
        r.clusterLabel = QLatin1String(kLabels[r.clusterIdx]);
        // Spike 5 of batch 2 begins at 2000 + 1.0 = 2001 s. A batch spans about 200 of its 1,000
        // seconds, so batches never overlap in time.
        r.beginSeconds = float(1000 * n) + 0.2f * float(i);
        r.endSeconds = r.beginSeconds + 0.3f;
        // The time text is derived from the float seconds, so it carries their rounding: near
        // 15,000 s a float steps by about 1 ms.
        const ptime t = kBegin + boost::posix_time::microseconds(qint64(double(r.beginSeconds) * 1e6));
        r.beginTimeText = KalvoResultConverter::resultTimeText(t);
        r.endTimeText = KalvoResultConverter::resultTimeText(t + boost::posix_time::milliseconds(300));
        // Two bytes per sample: 19 * 128 * 2 = 4,864 bytes for each spike.
        r.rawEEG.resize(kElectrodes * kSpikeSnippetSamples * 2);
        // A cheap fixed pattern that shifts with the spike: byte 1 of spike 5 is 31 + 5 = 36. Only
        // the low eight bits count, so spikes 0 and 256 carry equal snippets.
        for (int k = 0; k < r.rawEEG.size(); ++k)
            r.rawEEG[k] = char((k * 31 + i) & 0xff);
        spikes.push_back(r);
    }
    return spikes;
}

// Runs setup statements over a connection of its own. A failing statement does not stop the later
// ones, but the result is then false.
bool exec(const DBConnectionArgs &args, const QStringList &statements)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-setup")))
        return false;
    bool ok = true;
    {
        // The query lives in an inner block so that it is gone before the connection closes; Qt
        // wants no query left on a connection that is being removed.
        QSqlQuery q(conn.database);
        // q.exec(s) stands before ok on purpose: the other way round, the first failure would keep
        // the remaining statements from running.
        for (const QString &s : statements)
            ok = q.exec(s) && ok;
    }
    conn.closeDatabase();
    return ok;
}

// Looks up the key of the plug-in's marker type, which the plain INSERT statements must name
// themselves. Gives -1 when the database does not open or has no such type.
int spikeType(const DBConnectionArgs &args)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-type")))
        return -1;
    int id = -1;
    {
        QSqlQuery q(conn.database);
        if (q.exec(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE markerTypeName = 'Spike-Kalvo'")) && q.next())
            id = q.value(0).toInt();
    }
    conn.closeDatabase();
    return id;
}

// A database of the installation's layout with a patient, a session and the plug-in's run row;
// the run's id, -1 on failure.
int prepare(const DBConnectionArgs &args, bool firebird)
{
    if (firebird) {
        QProcess p;
        // The Firebird file is made by the application's own program in a separate process. A
        // program that does not start, takes over two minutes or returns a nonzero code counts as
        // failure.
        p.start(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"),
                {QStringLiteral("createsilent"), QStringLiteral("firebird"), args.hostOrFolder, args.databaseName});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return -1;
    } else {
        DatabaseConn creator;
        if (creator.createDatabase(args, QString()) != 0)
            return -1;
    }
    // The patient comes first because the session row refers to patient 3. Session 17 is the one
    // initSession is given below.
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
    // Of the values initSession fills in, only the run's id is used here; both the manager's
    // storage and the script attach their rows to such a run.
    if (!manager.initSession(QStringLiteral("17"), QStringLiteral("Gorvane"), QStringLiteral("2026-03-01T08:00:00"),
                             QString(), begin, end, ranges, created, calculating, run, range, version))
        return -1;
    return run;
}

// The rows storeResult writes for `spikes`, as plain statements with their keys from `key` on.
QString insertScript(const std::vector<s_KalvoResultMarker> &spikes, int run, int type, qint64 &key, bool firebird)
{
    // Quotes a text for SQL and doubles the quotes inside it: it's becomes 'it''s'.
    const auto text = [](const QString &s) { return QLatin1Char('\'') + QString(s).replace('\'', "''") + QLatin1Char('\''); };
    const QString created = text(PluginDBManager::databaseTimeText(PluginDBManager::localNow()));
    // The MariaDB client commits each statement by itself unless a transaction is opened, whereas
    // isql opens one on its own. Either way the single COMMIT at the end closes the batch.
    QString sql = firebird ? QString() : QStringLiteral("START TRANSACTION;\n");
    std::map<QString, qint64> clusters;
    for (const s_KalvoResultMarker &r : spikes) {
        // From key 10000000 on, the first spike takes 10000000 for its marker, 10000001 for its
        // blob and 10000002 for its new cluster. Spike 19 meets a known cluster and takes only two
        // keys.
        const qint64 marker = key++, blob = key++;
        sql += QStringLiteral("INSERT INTO markers (markerid, markertypeid, montageid, sessionWorkUpId, beginTime, endTime, "
                              "comment, visible, deleted, creationtimeStamp) VALUES (%1, %2, -1, %3, %4, %5, '', 1, 0, %6);\n")
                   .arg(marker)
                   .arg(type)
                   .arg(run)
                   .arg(text(r.beginTimeText), text(r.endTimeText), created);
        auto cluster = clusters.find(r.clusterLabel);
        // A cluster row is written once per script, at the first spike with its label. The map
        // starts empty on each call, so every batch brings 19 cluster rows of its own.
        if (cluster == clusters.end()) {
            cluster = clusters.emplace(r.clusterLabel, key++).first;
            sql += QStringLiteral("INSERT INTO KalvoClusters (clusterID, sessionWorkUpID, clusterIdx, clusterLabel, "
                                  "clusterType, isEnabled) VALUES (%1, %2, %3, %4, %5, 1);\n")
                       .arg(cluster->second)
                       .arg(run)
                       .arg(r.clusterIdx)
                       .arg(text(r.clusterLabel), text(r.spikeType));
        }
        // The snippet goes in as a hexadecimal literal, two digits per byte, so 4,864 bytes become
        // 9,728 characters of script.
        sql += QStringLiteral("INSERT INTO KalvoMarkerSpikeEEGBlobs (spikeEEGBlobsID, rawEEG) VALUES (%1, X'%2');\n")
                   .arg(blob)
                   .arg(QString::fromLatin1(r.rawEEG.toHex()));
        // This row comes last because it refers to the marker, the cluster and the blob written
        // before it.
        sql += QStringLiteral("INSERT INTO KalvoMarkers (markerID, sessionWorkUpID, spikeType, plusWave, clusterID, "
                              "beginTime, endTime, isEnabled, spikeEEGID) VALUES (%1, %2, %3, %4, %5, %6, %7, 1, %8);\n")
                   .arg(marker)
                   .arg(run)
                   .arg(text(r.spikeType))
                   .arg(r.plusWave)
                   .arg(cluster->second)
                   .arg(double(r.beginSeconds), 0, 'f', 6)
                   .arg(double(r.endSeconds), 0, 'f', 6)
                   .arg(blob);
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// Feeds a script to the engine's command-line client and waits for its end, so the time covers
// process start, login, parsing and commit.
bool client(bool firebird, const DBConnectionArgs &args, const QString &script)
{
    QProcess p;
    // With -bail isql stops at the first error and reports it in its exit code. Folder and file
    // name are joined as they are, so the folder must end in a slash.
    if (firebird)
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-user"),
                                            QStringLiteral("SYSDBA"), args.hostOrFolder + args.databaseName});
    else
        p.start(QStringLiteral("mariadb"), {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), args.hostOrFolder,
                                            QStringLiteral("-P"), args.port, QStringLiteral("-u"), args.user,
                                            QStringLiteral("--password=") + args.password, args.databaseName});
    p.write(script.toUtf8());
    // Closing the input marks the end of the script; without it the client would go on waiting for
    // statements until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::fprintf(stderr, "client failed: %s\n", p.readAllStandardError().left(600).constData());
        return false;
    }
    return true;
}

// Counts the spike rows stored for one run, as a check on the timed work; -1 means the count
// itself failed.
int count(const DBConnectionArgs &args, int run)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-count")))
        return -1;
    int n = -1;
    {
        QSqlQuery q(conn.database);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE sessionWorkUpID = %1").arg(run)) && q.next())
            n = q.value(0).toInt();
    }
    conn.closeDatabase();
    return n;
}

// False when a step failed (the figures then time less than the work)
bool benchEngine(const char *engine, bool firebird, const DBConnectionArgs &args, const DBConnectionArgs &copy)
{
    std::printf("== %s\n", engine);
    // The manager and the client write to separate databases, so neither one's rows slow down or
    // collide with the other's.
    const int run = prepare(args, firebird), copyRun = prepare(copy, firebird);
    const int type = spikeType(copy);
    if (run < 0 || copyRun < 0 || type < 0) {
        std::fprintf(stderr, "the databases were not prepared\n");
        return false;
    }
    PluginDBManager manager;
    if (!manager.connectToDB(args, 42)) {
        std::fprintf(stderr, "the manager did not connect\n");
        return false;
    }
    int stored = 0, scripted = 0;
    // The key runs on through all scripts. A batch uses 2 * 1,000 + 19 = 2,019 keys, so the second
    // one starts at 10002019.
    qint64 key = 10000000;
    bool ok = true;
    // The statements are written before the timing; the client's run is what is timed.
    std::vector<QString> scripts;
    for (int n = 0; n < 16; ++n)
        scripts.push_back(insertScript(batch(n), copyRun, type, key, firebird));
    // Each run takes a new batch or script, through stored and scripted. A script cannot be run
    // twice, as its keys are fixed. The call stands before ok, so later runs still do their work
    // after a failure.
    std::vector<BenchTiming::Case> cases{
        {"1,000 spikes stored (manager, one call)",
         [&] { ok = manager.storeResult(batch(stored++), run) && ok; }, 0, {}},
        {"same rows, one transaction through the client (anchor)",
         [&] {
             if (scripted < int(scripts.size()))
                 ok = client(firebird, copy, scripts[size_t(scripted++)]) && ok;
         },
         0,
         {}},
    };
    BenchTiming::runRounds(cases, 3, 2);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    // Each successful run adds 1,000 rows, so these totals show whether the timed calls really
    // stored their spikes.
    std::printf("spikes stored: %d by the manager, %d through the client%s\n", count(args, run), count(copy, copyRun),
                ok ? "" : " (A STEP FAILED)");
    return ok;
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    // Embedded Firebird finds its own files through this variable, and the child processes inherit
    // it. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    QCoreApplication app(argc, argv);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    // The trailing slash is needed because client() puts folder and file name together without a
    // separator.
    const auto fdb = [&](const char *name) {
        return DBConnectionArgs(scratch.path() + QLatin1Char('/'), QString::fromLatin1(name), QString(), QString(),
                                QString(), false);
    };
    bool ok = benchEngine("Firebird (embedded)", true, fdb("results.FDB"), fdb("copy.FDB"));
    const int rc = BenchDatabases::onScratchMariaDb([&](const DBConnectionArgs &args) {
        // The second database is requested inside the callback of the first, so both exist while
        // benchEngine runs. A nonzero result of the inner call would otherwise be lost, hence the
        // check below.
        const int copyRc = BenchDatabases::onScratchMariaDb(
            [&](const DBConnectionArgs &copy) { ok = benchEngine("MariaDB", false, args, copy) && ok; });
        if (copyRc != 0) ok = false;
    });
    if (!ok) std::fprintf(stderr, "a step failed: the figures above do not stand for the whole work\n");
    // A nonzero code from the MariaDB part wins; otherwise a failed step on either engine gives 1.
    return rc != 0 ? rc : (ok ? 0 : 1);
}
