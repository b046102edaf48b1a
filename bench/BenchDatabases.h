#pragma once
// The databases of the marker and result benchmarks: data folders of the run's own below a
// scratch folder, embedded Firebird files there, fresh databases on the MariaDB server of
// tests/services/mariadb.sh (dropped afterwards), stored runs filled by plain prepared inserts,
// and statements through each engine's command-line client.
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <functional>

namespace BenchDatabases {

// Settings and the embedded engine's lock files below `scratch`; the offscreen platform.
inline void useScratchFolders(const QTemporaryDir &scratch)
{
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    qputenv("FIREBIRD_LOCK", (scratch.path() + QStringLiteral("/lock")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs `bench` on a fresh MariaDB database; 0, or 1 when the database cannot be made. Without
// the server's variables it says so and runs nothing.
inline int onScratchMariaDb(const std::function<void(const DBConnectionArgs &)> &bench)
{
    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    if (host.isEmpty()) {
        std::printf("MariaDB left out: QUORVEX_TEST_MYSQL_* not set (tests/services/mariadb.sh)\n");
        return 0;
    }
    const QString port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    const QString user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    const QString password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    const QString database = QStringLiteral("qx_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    auto admin = [&](const QString &statement) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-admin"));
        db.setHostName(host);
        db.setPort(port.toInt());
        db.setUserName(user);
        db.setPassword(password);
        bool ok = db.open();
        {
            QSqlQuery query(db);
            ok = ok && query.exec(statement);
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        return ok;
    };
    if (!admin(QStringLiteral("CREATE DATABASE ") + database)) {
        std::fprintf(stderr, "MariaDB database not created\n");
        return 1;
    }
    bench(DBConnectionArgs(host, database, port, user, password, false));
    admin(QStringLiteral("DROP DATABASE ") + database);
    return 0;
}

// An embedded Firebird file of that name in the scratch folder.
inline DBConnectionArgs firebirdFile(const QTemporaryDir &scratch, const char *name)
{
    return DBConnectionArgs(scratch.path() + QLatin1Char('/'), QString::fromLatin1(name), QString(), QString(),
                            QString(), false);
}

// A database of the MariaDB server of QUORVEX_TEST_MYSQL_*; an empty name reaches the server alone.
inline DBConnectionArgs mariaDb(const QString &name)
{
    return DBConnectionArgs(qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST"), name,
                            qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT"),
                            qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER"),
                            qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD"), false);
}

// Runs the engine's client (isql-fb, mariadb) on a statement; seconds taken, process start
// included, or -1 on failure.
inline double client(bool firebird, const DBConnectionArgs &args, const QString &statement)
{
    QProcess p;
    const auto start = std::chrono::steady_clock::now();
    if (firebird) {
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            args.hostOrFolder + args.databaseName});
        p.write((statement + QStringLiteral(";\nCOMMIT;\n")).toUtf8());
    } else {
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), args.hostOrFolder, QStringLiteral("-P"),
                 args.port, QStringLiteral("-u"), args.user, QStringLiteral("--password=") + args.password,
                 QStringLiteral("-e"), statement,
                 args.databaseName.isEmpty() ? QStringLiteral("mysql") : args.databaseName});
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "client failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    p.readAllStandardOutput();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result benchmarks' embedded engine: settings and lock files below `scratch`, Firebird's
// own files from `firebirdFolder` (the installation's) unless FIREBIRD names others.
inline void useFirebirdInScratch(const QTemporaryDir &scratch, const char *firebirdFolder)
{
    qputenv("XDG_DATA_HOME", (scratch.path() + QStringLiteral("/user")).toUtf8());
    qputenv("XDG_DATA_DIRS", (scratch.path() + QStringLiteral("/machine")).toUtf8());
    qputenv("FIREBIRD_LOCK", (scratch.path() + QStringLiteral("/lock")).toUtf8());
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", firebirdFolder);
}

// Runs `bench` on two fresh, empty MariaDB databases named after `prefix` (the result managers
// create the tables of an empty database, not the database itself), then drops them. Without
// the server's variables it says so and runs nothing.
inline void onTwoScratchMariaDbs(const QString &prefix,
                                 const std::function<void(const DBConnectionArgs &, const DBConnectionArgs &)> &bench)
{
    if (qEnvironmentVariableIsEmpty("QUORVEX_TEST_MYSQL_HOST")) {
        std::printf("MariaDB left out: QUORVEX_TEST_MYSQL_* not set (tests/services/mariadb.sh)\n");
        return;
    }
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList names = {prefix + QStringLiteral("_") + suffix, prefix + QStringLiteral("2_") + suffix};
    for (const QString &name : names)
        client(false, mariaDb(QString()), QStringLiteral("CREATE DATABASE ") + name);
    bench(mariaDb(names[0]), mariaDb(names[1]));
    for (const QString &name : names)
        client(false, mariaDb(QString()), QStringLiteral("DROP DATABASE ") + name);
}

// Fills stored results with plain prepared inserts, one transaction per table, on a connection
// of its own (closed with the object).
class Filler
{
public:
    explicit Filler(const DBConnectionArgs &args)
    {
        m_open = m_conn.openDatabase(args, QStringLiteral("bench-fill"));
        if (!m_open)
            std::fprintf(stderr, "cannot open for filling\n");
    }
    ~Filler() { m_conn.closeDatabase(); }
    Filler(const Filler &) = delete;
    Filler &operator=(const Filler &) = delete;

    bool isOpen() const { return m_open; }
    // `count` rows of `row(i)`; false (the rows dropped) when one cannot be stored.
    bool batch(const QString &table, const QStringList &columns, int count,
               const std::function<QList<QVariant>(int)> &row)
    {
        DatabaseConn::PreparedInsert insert;
        if (!m_conn.beginInsertBatch(insert, table, false, QString(), columns, m_error))
            return false;
        int id = 0;
        for (int i = 0; i < count; ++i)
            if (!m_conn.executePreparedInsertQuery(insert, row(i), id, m_error)) {
                m_conn.rollbackInsertBatch(insert);
                return false;
            }
        return m_conn.commitInsertBatch(insert, m_error);
    }
    // Says why the fill failed.
    void reportFailure() const { std::fprintf(stderr, "filling failed: %s\n", qPrintable(m_error)); }

private:
    DatabaseConn m_conn;
    bool m_open = false;
    QString m_error;
};

}  // namespace BenchDatabases
