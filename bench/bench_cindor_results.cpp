// The trend plug-in's result database manager over 24 h of stored results (aEEG of two channels
// at 1 sample per second in 100-row chunks, heart rate at 1 per second, one ACNS and one
// background segment per 10 s, one seizure marker per 10 min), on an embedded Firebird file and,
// when tests/services/mariadb.sh's variables are set, on the MariaDB server: one 513-row display
// page and a restart deletion at 12 h. Anchors: the same page through a plain Qt SQL query in
// the process, the same page and the deletions through the engine's command-line client
// (isql-fb, mariadb; process start included).
#include "BenchTiming.h"
#include "ResultDBManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>

namespace {

using boost::posix_time::ptime;
const ptime begin = boost::posix_time::time_from_string("2026-03-01 00:00:00");
const int daySeconds = 24 * 3600;

bool fill(const DBConnectionArgs &args, int S)
{
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-fill"))) {
        std::fprintf(stderr, "cannot open for filling\n");
        return false;
    }
    QString error;
    int id = 0;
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
    QByteArray chunk(400, '\x01');
    const bool ok =
        batch(QStringLiteral("aEEGResults"), {"sessionWorkUpID", "timeIdx", "result"}, 2 * daySeconds / 100,
              [&](int i) { return QList<QVariant>{S, i * 100, chunk}; }) &&
        batch(QStringLiteral("heartRateResults"), {"sessionWorkUpID", "timeIdx", "heartRateResult"}, daySeconds / 100,
              [&](int i) { return QList<QVariant>{S, i * 100, chunk.left(200)}; }) &&
        batch(QStringLiteral("acnsMarkers"), {"sessionWorkUpID", "beginTime", "endTime", "ACNSMT1"}, daySeconds / 10,
              [&](int i) { return QList<QVariant>{S, 10.0 * i, 10.0 * i + 5, QStringLiteral("L")}; }) &&
        batch(QStringLiteral("acnsicubgMarkers"), {"sessionWorkUpID", "beginTime", "endTime", "voltage"}, daySeconds / 10,
              [&](int i) { return QList<QVariant>{S, 10.0 * i, 10.0 * i + 10, 25.0}; }) &&
        batch(QStringLiteral("markers"), {"sessionWorkUpID", "markertypeid", "beginTime", "endTime"}, daySeconds / 600,
              [&](int i) {
                  const QString t = ResultDBManager::databaseTimeText(begin + boost::posix_time::seconds(600 * i)) +
                                    QStringLiteral(".000");
                  return QList<QVariant>{S, 1, t, t};
              });
    if (!ok)
        std::fprintf(stderr, "filling failed: %s\n", qPrintable(error));
    conn.closeDatabase();
    return ok;
}

// Runs the engine's client on a statement; seconds taken, -1 on failure.
double client(bool firebird, const DBConnectionArgs &args, const QString &statement)
{
    QProcess p;
    const auto start = std::chrono::steady_clock::now();
    if (firebird) {
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            args.hostOrFolder + args.databaseName});
        p.write((statement + QStringLiteral(";\nCOMMIT;\n")).toUtf8());
    } else {
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), args.hostOrFolder, QStringLiteral("-P"), args.port,
                 QStringLiteral("-u"), args.user, QStringLiteral("--password=") + args.password, QStringLiteral("-e"),
                 statement, args.databaseName.isEmpty() ? QStringLiteral("mysql") : args.databaseName});
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "client failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    p.readAllStandardOutput();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

void benchEngine(const char *engine, bool firebird, const DBConnectionArgs &args, const DBConnectionArgs &copy)
{
    std::printf("== %s\n", engine);
    Prepared p = start(args, QStringLiteral("1"));
    if (!p.manager->dbConn.isOpen || !fill(args, p.S))
        return;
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
    const double pageClient =
        client(firebird, args, firebird ? pageSelect + QStringLiteral(" ROWS 513") : pageSelect + QStringLiteral(" LIMIT 513"));
    std::printf("same page through the client (process start included): %.1f ms\n", pageClient * 1e3);

    // The restart deletion at 12 h, once on this database and once, as plain statements, on a
    // second one filled alike.
    p.manager->processedEnd = begin + boost::posix_time::hours(12);
    p.manager->restartFromBegin = true;
    const auto deleteStart = std::chrono::steady_clock::now();
    p.manager->slot_deleteResults();
    const double deleted = std::chrono::duration<double>(std::chrono::steady_clock::now() - deleteStart).count();
    std::printf("restart deletion at 12 h of 24 h (manager): %.1f ms%s\n", deleted * 1e3,
                p.manager->databaseFailure ? " FAILED" : "");
    p.manager->slot_exit();

    Prepared q = start(copy, QStringLiteral("1"));
    if (!q.manager->dbConn.isOpen || !fill(copy, q.S))
        return;
    q.manager->slot_exit();
    const QString statements =
        QStringLiteral("DELETE FROM acnsMarkers WHERE sessionWorkUpID = %1 AND beginTime >= 43200; "
                       "DELETE FROM acnsicubgMarkers WHERE sessionWorkUpID = %1 AND beginTime >= 43200; "
                       "DELETE FROM aEEGResults WHERE sessionWorkUpID = %1 AND timeIdx >= 86400; "
                       "DELETE FROM heartRateResults WHERE sessionWorkUpID = %1 AND timeIdx >= 43200; "
                       "DELETE FROM markers WHERE sessionWorkUpID = %1 AND beginTime >= '2026-03-01 12:00:00.000'")
            .arg(q.S);
    std::printf("the same deletions through the client (process start included): %.1f ms\n",
                client(firebird, copy, statements) * 1e3);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    qputenv("FIREBIRD_LOCK", (scratch.path() + QStringLiteral("/lock")).toUtf8());
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QUORVEX_APP_DIR "/firebird");
    QCoreApplication app(argc, argv);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));
    const auto fdb = [&](const char *name) {
        return DBConnectionArgs(scratch.path() + QLatin1Char('/'), QString::fromLatin1(name), QString(), QString(), QString(),
                                false);
    };
    benchEngine("Firebird (embedded)", true, fdb("results.FDB"), fdb("copy.FDB"));

    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    if (host.isEmpty()) {
        std::printf("MariaDB left out: QUORVEX_TEST_MYSQL_* not set (tests/services/mariadb.sh)\n");
        return 0;
    }
    const auto maria = [&](const QString &name) {
        return DBConnectionArgs(host, name, qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT"),
                                qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER"),
                                qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD"), false);
    };
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    // The manager creates the tables of an empty database, not the database itself.
    for (const QString &name : {QStringLiteral("qx_cindor_") + suffix, QStringLiteral("qx_cindor2_") + suffix})
        client(false, maria(QString()), QStringLiteral("CREATE DATABASE ") + name);
    benchEngine("MariaDB", false, maria(QStringLiteral("qx_cindor_") + suffix), maria(QStringLiteral("qx_cindor2_") + suffix));
    for (const QString &name : {QStringLiteral("qx_cindor_") + suffix, QStringLiteral("qx_cindor2_") + suffix})
        client(false, maria(QString()), QStringLiteral("DROP DATABASE ") + name);
    return 0;
}
