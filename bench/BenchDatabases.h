#pragma once
// The databases of the marker benchmarks: data folders of the run's own below a scratch folder,
// and a fresh database on the MariaDB server of tests/services/mariadb.sh, dropped afterwards.
#include "DBConnectionArgs.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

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

}  // namespace BenchDatabases
