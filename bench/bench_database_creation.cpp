// Time to create both table layouts with their default rows and montages, as the Dorirazedud's
// creation mode does it, on a fresh embedded Firebird file and on a fresh MariaDB database (the
// server of tests/services/mariadb.sh; those cases are skipped without its QUORVEX_TEST_MYSQL_*
// variables). Every iteration starts from an empty database.
#include "ORVDatabaseCreator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

void BM_CreateBothLayoutsFirebird(benchmark::State &state)
{
    QTemporaryDir root;
    int n = 0;
    for (auto _ : state) {
        const QString folder = root.filePath(QString::number(n++)) + QLatin1Char('/');
        QDir().mkpath(folder);
        QString error;
        int result = -1;
        {
            ORVDatabaseCreator creator(
                DBConnectionArgs(folder, QStringLiteral("bench.FDB"), QString(), QString(), QString(), false),
                QString());
            result = creator.createDatabaseLayout(error);
        }
        if (result != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("creation failed: ") + error));
            return;
        }
    }
}
BENCHMARK(BM_CreateBothLayoutsFirebird)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CreateBothLayoutsMariaDB(benchmark::State &state)
{
    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    const QString user = qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER");
    const QString password = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD");
    if (host.isEmpty() || port.isEmpty()) {
        state.SkipWithError("QUORVEX_TEST_MYSQL_* not set");
        return;
    }
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-admin"));
    admin.setHostName(host);
    admin.setPort(port.toInt());
    admin.setUserName(user);
    admin.setPassword(password);
    if (!admin.open()) {
        state.SkipWithError(qPrintable(admin.lastError().text()));
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("qx_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(n++);
        QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + name);
        state.ResumeTiming();

        QString error;
        int result = -1;
        {
            ORVDatabaseCreator creator(DBConnectionArgs(host, name, port, user, password, false), QString());
            result = creator.createDatabaseLayout(error);
        }

        state.PauseTiming();
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE ") + name);
        state.ResumeTiming();
        if (result != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("creation failed: ") + error));
            break;
        }
    }
    admin.close();
}
BENCHMARK(BM_CreateBothLayoutsMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The default montages are read from "Resources" of the application folder, which lies beside
    // the benchmark folder in the build tree.
    QDir::setCurrent(QCoreApplication::applicationDirPath() + QStringLiteral("/../app"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
