// Inserts through DatabaseConn against the engine's own client running the same INSERT
// statements in the same run: embedded Firebird against isql-fb, MariaDB against the mariadb
// client (the server of tests/services/mariadb.sh; source its env file, else MariaDB is left
// out). Every case runs REPEATS times on an empty table and prints min/median/max; each run's
// row count is checked afterwards.
//
// Cases, all with the same three-column rows ('Fp1-F3', i * 0.25, i % 64):
//   single, committed each  executeInsertQuery per row, every row its own transaction
//   single, transaction     executeInsertQuery per row inside one transaction
//   batch, transaction      beginInsertBatch / executePreparedInsertQuery / commitInsertBatch
//   client, transaction     the engine's client reading a script of the same INSERTs and one
//                           COMMIT (timed from process start to exit)
//   client, start only      the client with a script of one trivial statement: its fixed cost
// The ratio is the batch's speed over the client's in the same run, once with the client's
// whole time and once with its fixed cost taken off. A memcpy of 1 MiB gives the machine's scale.
#include "DatabaseConn.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Must stay at least 1, since figuresOf reads the first element. An odd count makes the median a
// time that was really measured: the third of five.
constexpr int REPEATS = 5;
constexpr int BATCH_ROWS = 10000;
// Far fewer rows than in the other cases, because each of them pays for its own commit. The
// printed rows/s keeps the cases comparable.
constexpr int COMMITTED_ROWS = 200;

// The order has to match the values in rowValues and the column list in insertScript. The id
// column is left out, so the database generates it.
const QStringList kColumns = {QStringLiteral("label"), QStringLiteral("amplitude"), QStringLiteral("channel")};

// Row 65, for example, gives 16.25 and channel 1. insertScript builds the same values as text, so
// a change here has to be made there too, or the client inserts different rows.
QList<QVariant> rowValues(int i) { return {QStringLiteral("Fp1-F3"), i * 0.25, i % 64}; }

struct Figures
{
    double min = 0, median = 0, max = 0;  // milliseconds
};

// Takes the vector by value, so sorting leaves the caller's order alone. It must not be empty.
// With an even count the median is the upper of the two middle values: element 100 of 200.
Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// A row count of 0 marks a case without rows and drops the rate. Otherwise 10000 rows at a median
// of 50 ms print as 200000 rows/s.
void print(const char *engine, const char *name, int rows, const Figures &f)
{
    if (rows > 0)
        std::printf("%-9s %-24s %6d rows  min %9.2f  median %9.2f  max %9.2f ms  (%.0f rows/s at median)\n", engine,
                    name, rows, f.min, f.median, f.max, rows * 1000.0 / f.median);
    else
        std::printf("%-9s %-24s             min %9.2f  median %9.2f  max %9.2f ms\n", engine, name, f.min, f.median,
                    f.max);
    // When stdout is redirected it is buffered; flushing shows each result before the next long
    // case and keeps it in order with the messages on stderr.
    std::fflush(stdout);
}

// Runs `once` REPEATS times after `prepare` (not timed); `once` returns the milliseconds it
// measured, or a negative value on failure.
bool repeat(const std::function<bool()> &prepare, const std::function<double()> &once, Figures &out)
{
    std::vector<double> ms;
    // The first failure ends the whole case and leaves `out` untouched, so callers must not print
    // the figures after a false return.
    for (int r = 0; r < REPEATS; ++r) {
        if (!prepare())
            return false;
        // Only the returned time counts. The callers' row counts also run inside `once`, but after
        // its clock was read, so they do not add to the figure.
        const double t = once();
        if (t < 0)
            return false;
        ms.push_back(t);
    }
    out = figuresOf(ms);
    return true;
}

// The connector's three ways of inserting `rows` rows; milliseconds or -1.
double connectorInserts(DatabaseConn &conn, const QString &mode, int rows)
{
    QElapsedTimer timer;
    QString error;
    int id = -1;
    // Started before the batch is prepared or the transaction opened, so that these costs are part
    // of the result, as they are for the client.
    timer.start();
    if (mode == QLatin1String("batch")) {
        DatabaseConn::PreparedInsert insert;
        // The comma expression prints the message and then yields -1, the failure value that
        // repeat looks for.
        if (!conn.beginInsertBatch(insert, QStringLiteral("samples"), false, QString(), kColumns, error))
            return std::fprintf(stderr, "batch: %s\n", qPrintable(error)), -1;
        for (int i = 0; i < rows; ++i)
            if (!conn.executePreparedInsertQuery(insert, rowValues(i), id, error))
                return std::fprintf(stderr, "batch row: %s\n", qPrintable(error)), -1;
        if (!conn.commitInsertBatch(insert, error))
            return std::fprintf(stderr, "commit: %s\n", qPrintable(error)), -1;
    } else {
        // Any mode other than "batch" and "transaction" ends up as one commit per row, so a
        // mistyped mode would silently measure that case.
        const bool transaction = mode == QLatin1String("transaction");
        if (transaction && !conn.database.transaction())
            return -1;
        for (int i = 0; i < rows; ++i)
            if (!conn.executeInsertQuery(QStringLiteral("samples"), false, QString(), kColumns, rowValues(i), id, error))
                return std::fprintf(stderr, "insert: %s\n", qPrintable(error)), -1;
        if (transaction && !conn.database.commit())
            return -1;
    }
    // Read after the commit, so writing the transaction out is included in the time.
    return timer.nsecsElapsed() / 1e6;
}

// The same INSERT statements as SQL text, in one transaction.
QByteArray insertScript(const QByteArray &begin, int rows)
{
    // `begin` is empty for isql-fb, which opens a transaction by itself. The mariadb client
    // commits each statement on its own unless the script starts a transaction first.
    QByteArray script = begin;
    // Two decimals are exact for multiples of 0.25: row 5 becomes 1.25 with channel 5.
    for (int i = 0; i < rows; ++i)
        script += "INSERT INTO samples (label, amplitude, channel) VALUES ('Fp1-F3', " + QByteArray::number(i * 0.25, 'f', 2)
                  + ", " + QByteArray::number(i % 64) + ");\n";
    script += "COMMIT;\n";
    return script;
}

// Runs the client with the script on its standard input; milliseconds from start to exit.
double runClient(const QString &program, const QStringList &arguments, const QString &scriptPath,
                 const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // The client reads the file directly, so this process does not have to feed it while the clock
    // runs.
    process.setStandardInputFile(scriptPath);
    // The client's error messages go straight to this program's stderr; its standard output is
    // captured and shown only on failure.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start();
    // Waits up to ten minutes; a program that could not be started also makes the wait return
    // false. The exit status is tested before the exit code because the code means nothing after a
    // crash.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardOutput().constData());
        return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    process.readAllStandardOutput();
    return ms;
}

// A short write counts as failure. The file is closed on return, so the script is complete on disk
// before a client opens it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Returns -1 on failure, which equals no expected count and so fails the caller's check. The
// parameter is a handle to the same connection, not a new one.
qint64 countRows(QSqlDatabase database)
{
    QSqlQuery q(database);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM samples")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Batch and client insert the same number of rows, so the ratio of times is the ratio of speeds.
// Medians of 300 ms for the client, 50 for its start and 100 for the batch give 3.00x and 2.50x;
// above 1 the batch is faster.
void ratio(const char *engine, const Figures &batch, const Figures &client, const Figures &start)
{
    const double net = client.median - start.median;
    std::printf("%-9s ratio batch/client (speed, medians): %.2fx whole client run, %.2fx without its start\n\n",
                engine, client.median / batch.median, net / batch.median);
    std::fflush(stdout);
}

// --- Firebird -----------------------------------------------------------------------------

bool benchFirebird(const QString &folder)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const QString emptyFile = folder + QStringLiteral("/empty.FDB");
    const QString runFile = folder + QStringLiteral("/run.FDB");
    {
        DatabaseConn conn;
        const DBConnectionArgs args(folder + QLatin1Char('/'), QStringLiteral("empty.FDB"), QString(), QString(),
                                    QString(), false);
        if (!conn.openDatabase(args, QStringLiteral("bench-fb-template"), false))
            return false;
        QSqlQuery q(conn.database);
        if (!q.exec(QStringLiteral("CREATE TABLE samples (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                                   "label VARCHAR(40), amplitude DOUBLE PRECISION, channel INTEGER)")))
            return false;
        // Releases the statement before its connection is closed. The file has to be closed before
        // freshCopy duplicates it.
        q = QSqlQuery();
        conn.closeDatabase();
    }
    // Every run starts from a copy of the same empty file.
    const auto freshCopy = [&] { return (!QFile::exists(runFile) || QFile::remove(runFile)) && QFile::copy(emptyFile, runFile); };
    const DBConnectionArgs runArgs(folder + QLatin1Char('/'), QStringLiteral("run.FDB"), QString(), QString(),
                                   QString(), false);

    // The arrays below run in parallel by case. Index 2 must remain the batch, because ratio is
    // given figures[2] at the end.
    Figures figures[3];
    const char *names[] = {"single, committed each", "single, transaction", "batch, transaction"};
    const char *modes[] = {"committed", "transaction", "batch"};
    const int rows[] = {COMMITTED_ROWS, BATCH_ROWS, BATCH_ROWS};
    for (int c = 0; c < 3; ++c) {
        DatabaseConn conn;
        bool checked = true;
        // The connection is closed first so that run.FDB is free to be replaced. freshCopy removes
        // the old file because QFile::copy does not overwrite.
        const bool ok = repeat([&] { conn.closeDatabase(); return freshCopy() && conn.openDatabase(runArgs, QStringLiteral("bench-fb"), false); },
                               [&] {
                                   const double ms = connectorInserts(conn, QString::fromLatin1(modes[c]), rows[c]);
                                   // One wrong count keeps `checked` false for the rest of the
                                   // case. It does not stop the repetitions, but the case is
                                   // rejected after them.
                                   checked = checked && countRows(conn.database) == rows[c];
                                   return ms;
                               },
                               figures[c]);
        // Lets go of the last run's file before the next case, or the client, replaces it.
        conn.closeDatabase();
        if (!ok || !checked)
            return std::fprintf(stderr, "Firebird %s failed\n", names[c]), false;
        print("Firebird", names[c], rows[c], figures[c]);
    }

    // A missing client only costs the comparison; the connector's figures stand and the benchmark
    // still counts as successful.
    if (isql.isEmpty()) {
        std::printf("Firebird  client: isql-fb not found, no anchor\n\n");
        return true;
    }
    const QString script = folder + QStringLiteral("/inserts.sql");
    const QString startScript = folder + QStringLiteral("/start.sql");
    if (!writeFile(script, insertScript(QByteArray(), BATCH_ROWS))
        || !writeFile(startScript, "SELECT 1 FROM RDB$DATABASE;\nCOMMIT;\n"))
        return false;
    // -q suppresses the greeting and -b ends the script at the first error, so that a failed
    // INSERT shows up in the exit code runClient tests.
    const QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"),
                                   QStringLiteral("SYSDBA"), runFile};
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Figures client, start;
    bool checked = true;
    const bool ok = repeat(freshCopy,
                           [&] {
                               const double ms = runClient(isql, arguments, script, environment);
                               // Opened only after the client has exited and its time was taken.
                               // It is local to the run, so each count uses a new connection to
                               // the new copy.
                               DatabaseConn check;
                               checked = checked && check.openDatabase(runArgs, QStringLiteral("bench-fb-check"), false)
                                         && countRows(check.database) == BATCH_ROWS;
                               return ms;
                           },
                           client)
                    && repeat(freshCopy, [&] { return runClient(isql, arguments, startScript, environment); }, start);
    if (!ok || !checked)
        return std::fprintf(stderr, "isql-fb run failed\n"), false;
    print("Firebird", "client, transaction", BATCH_ROWS, client);
    print("Firebird", "client, start only", 0, start);
    ratio("Firebird", figures[2], client, start);
    return true;
}

// --- MariaDB ------------------------------------------------------------------------------

bool benchMariaDb(const QString &folder)
{
    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    if (host.isEmpty()) {
        std::printf("MariaDB   left out: QUORVEX_TEST_MYSQL_* not set\n\n");
        return true;
    }
    const QString port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    const QString user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    const QString password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    // Eight hex digits of a new UUID keep runs on the same server apart. The name consists of
    // letters, digits and underscores, so it can stand unquoted in the SQL.
    const QString database = QStringLiteral("qx_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(8);

    DatabaseConn conn;
    {
        // A separate connection without a database, because the one `conn` will open has to be
        // created first.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(host);
        admin.setPort(port.toInt());
        admin.setUserName(user);
        admin.setPassword(password);
        QSqlQuery q(admin);
        const bool created = admin.open() && q.exec(QStringLiteral("CREATE DATABASE ") + database);
        // Qt wants no query or handle left on a connection when it is removed, hence this order.
        // The outcome is kept in `created` so that the cleanup runs either way.
        q = QSqlQuery();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        if (!created)
            return false;
    }
    const DBConnectionArgs args(host, database, port, user, password, false);
    // From here on a failure only clears `ok`, and the later steps are skipped by it instead of
    // returning, so control still reaches the DROP DATABASE below.
    bool ok = conn.openDatabase(args, QStringLiteral("bench-mariadb"), false);
    {
        QSqlQuery q(conn.database);
        // InnoDB is named explicitly because the cases compare transactions, which need a
        // transactional engine.
        ok = ok && q.exec(QStringLiteral("CREATE TABLE samples (id INT AUTO_INCREMENT PRIMARY KEY, label VARCHAR(40), "
                                         "amplitude DOUBLE, channel INT) ENGINE=InnoDB"));
    }
    // Empties the table and restarts its id counter. Unlike with Firebird, the same connection
    // stays open through all the runs.
    const auto empty = [&] {
        QSqlQuery q(conn.database);
        return q.exec(QStringLiteral("TRUNCATE TABLE samples"));
    };

    Figures figures[3];
    const char *names[] = {"single, committed each", "single, transaction", "batch, transaction"};
    const char *modes[] = {"committed", "transaction", "batch"};
    const int rows[] = {COMMITTED_ROWS, BATCH_ROWS, BATCH_ROWS};
    for (int c = 0; ok && c < 3; ++c) {
        bool checked = true;
        // `checked` is read after repeat has returned, since && evaluates from left to right; the
        // runs have set it by then.
        ok = repeat(empty,
                    [&] {
                        const double ms = connectorInserts(conn, QString::fromLatin1(modes[c]), rows[c]);
                        checked = checked && countRows(conn.database) == rows[c];
                        return ms;
                    },
                    figures[c])
             && checked;
        if (ok)
            print("MariaDB", names[c], rows[c], figures[c]);
    }

    const QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (ok && client.isEmpty())
        std::printf("MariaDB   client: mariadb not found, no anchor\n\n");
    if (ok && !client.isEmpty()) {
        const QString script = folder + QStringLiteral("/mariadb-inserts.sql");
        const QString startScript = folder + QStringLiteral("/mariadb-start.sql");
        ok = writeFile(script, insertScript("START TRANSACTION;\n", BATCH_ROWS))
             && writeFile(startScript, "SELECT 1;\n");
        // The password reaches the client through its environment, not its command line.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MYSQL_PWD"), password);
        // --no-defaults has to come first to be accepted; it keeps the machine's option files from
        // changing the run.
        const QStringList arguments = {QStringLiteral("--no-defaults"), QStringLiteral("--batch"),
                                       QStringLiteral("--host=") + host, QStringLiteral("--port=") + port,
                                       QStringLiteral("--user=") + user, QStringLiteral("--database=") + database};
        Figures clientRun, start;
        bool checked = true;
        ok = ok
             && repeat(empty,
                       [&] {
                           const double ms = runClient(client, arguments, script, environment);
                           // Counted over `conn`, a different session from the client's, so it
                           // sees the rows only because the script ends with COMMIT.
                           checked = checked && countRows(conn.database) == BATCH_ROWS;
                           return ms;
                       },
                       clientRun)
             && repeat(empty, [&] { return runClient(client, arguments, startScript, environment); }, start)
             && checked;
        if (ok) {
            print("MariaDB", "client, transaction", BATCH_ROWS, clientRun);
            print("MariaDB", "client, start only", 0, start);
            ratio("MariaDB", figures[2], clientRun, start);
        }
    }
    {
        QSqlQuery q(conn.database);
        // Runs after success and failure alike. Its result does not affect `ok`, and the query
        // goes out of scope before the connection is closed.
        q.exec(QStringLiteral("DROP DATABASE ") + database);
    }
    conn.closeDatabase();
    if (!ok)
        std::fprintf(stderr, "MariaDB bench failed\n");
    return ok;
}

void benchMemcpy()
{
    // Both buffers are filled on construction, so their memory has been touched before the first
    // timed copy.
    std::vector<char> from(1 << 20, 'x'), to(1 << 20);
    std::vector<double> us;
    for (int r = 0; r < 200; ++r) {
        QElapsedTimer timer;
        timer.start();
        std::memcpy(to.data(), from.data(), from.size());
        const double t = timer.nsecsElapsed() / 1e3;
        // Reading a copied byte makes the result of the memcpy count, so it cannot be dropped as
        // unused. `to` starts as zeros, so the first round would notice a missing copy.
        if (to[r % to.size()] != 'x')
            std::abort();
        us.push_back(t);
    }
    // These figures hold microseconds, not the milliseconds used elsewhere. Bytes per nanosecond
    // equal GB/s: 1048576 bytes in 50 us are about 21.0.
    const Figures f = figuresOf(us);
    std::printf("memcpy 1 MiB: min %.1f  median %.1f  max %.1f us  (%.1f GB/s at median)\n", f.min, f.median, f.max,
                (1 << 20) / (f.median * 1e3));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Holds the Firebird files and the scripts of both engines, and is deleted with its contents
    // when main returns.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    std::printf("%d repetitions per case\n\n", REPEATS);
    bool ok = benchFirebird(folder.path());
    // The call stands before `&& ok` so that MariaDB is measured even if Firebird failed; the
    // other way round it would be skipped.
    ok = benchMariaDb(folder.path()) && ok;
    benchMemcpy();
    return ok ? 0 : 1;
}
