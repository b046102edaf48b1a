// Finding the recording of a file among 50,000 stored files: PatientManager's exact look-up
// (isFileCapturedByPatientTable: path cleaning, the indexed query and the whole-path comparison)
// against the bare indexed SELECT on the same connection, on embedded Firebird and, when the
// variables of tests/services/mariadb.sh are set, on MariaDB. A memcpy of 1 MiB gives the
// machine's scale. Each case prints min/median/max over its rounds.
#include "BenchTiming.h"
#include "DatabaseConn.h"
#include "PatientManager.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kFiles = 50000;
constexpr int kRecordings = 10000;

QString pathOf(int i)
{
    return QStringLiteral("/srv/eeg/P%1/recording_%2.TRC").arg(i % kRecordings, 5, 10, QLatin1Char('0')).arg(i);
}

bool fill(PatientManager &manager)
{
    DatabaseConn &conn = manager.connection();
    DatabaseConn::PreparedInsert insert;
    QString error;
    if (!conn.beginInsertBatch(insert, QStringLiteral("fileassociations"), false, QString(),
                               {QStringLiteral("sessionid"), QStringLiteral("filepath"), QStringLiteral("modality")},
                               error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    int id = -1;
    for (int i = 0; i < kFiles; ++i)
        if (!conn.executePreparedInsertQuery(insert, {i % kRecordings + 1, pathOf(i), QStringLiteral("EEG")}, id, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            conn.rollbackInsertBatch(insert);
            return false;
        }
    return conn.commitInsertBatch(insert, error);
}

void runEngine(const char *engine, const QString &driver, const DBConnectionArgs &args)
{
    PatientManager manager;
    if (!manager.init(driver, args, false, QString()) || !fill(manager)) {
        std::printf("%s: set-up failed\n", engine);
        return;
    }
    int n = 0;
    std::vector<BenchTiming::Case> cases;
    cases.push_back({std::string(engine) + " PatientManager file look-up (found)", [&]() {
                         int sessionID = -1;
                         QString file = pathOf((n++ * 7919) % kFiles);
                         if (!manager.isFileCapturedByPatientTable(sessionID, file)) {
                             std::printf("not found: %s\n", qPrintable(file));
                             std::abort();
                         }
                     }});
    cases.push_back({std::string(engine) + " PatientManager file look-up (absent)", [&]() {
                         int sessionID = -1;
                         QString file = pathOf((n++ * 7919) % kFiles) + QStringLiteral(".bak");
                         if (manager.isFileCapturedByPatientTable(sessionID, file))
                             std::abort();
                     }});
    cases.push_back({std::string(engine) + " anchor: bare indexed SELECT", [&]() {
                         QSqlQuery bare(manager.connection().database);
                         bare.prepare(QStringLiteral("SELECT sessionid FROM fileassociations WHERE filepath = ?"));
                         bare.bindValue(0, pathOf((n++ * 7919) % kFiles));
                         if (!bare.exec() || !bare.next()) {
                             std::printf("bare SELECT failed: %s\n", qPrintable(bare.lastError().text()));
                             std::abort();
                         }
                     }});
    BenchTiming::runRounds(cases, 7, 50);
    BenchTiming::report(cases);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));

    std::vector<char> from(1 << 20, 'x'), to(1 << 20);
    std::vector<BenchTiming::Case> scale{{"memcpy 1 MiB", [&]() { std::memcpy(to.data(), from.data(), from.size()); }, 1.0}};
    BenchTiming::runRounds(scale, 7, 200);
    BenchTiming::report(scale);

    QTemporaryDir dir;
    qputenv("FIREBIRD_LOCK", (dir.path() + QStringLiteral("/lock")).toUtf8());
    runEngine("Firebird", QStringLiteral("QIBASE"),
              DBConnectionArgs(dir.path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(), QString(), false));

    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    if (host.isEmpty()) {
        std::printf("MariaDB left out: QUORVEX_TEST_MYSQL_* not set\n");
        return 0;
    }
    const QString name = QStringLiteral("qxbench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-admin"));
        admin.setHostName(host);
        admin.setPort(qEnvironmentVariableIntValue("QUORVEX_TEST_MYSQL_PORT"));
        admin.setUserName(qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER"));
        admin.setPassword(qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD"));
        if (!admin.open() || !QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + name)) {
            std::printf("MariaDB: the benchmark database could not be made\n");
            return 1;
        }
    }
    runEngine("MariaDB", QStringLiteral("QMYSQL"),
              DBConnectionArgs(host, name, qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT"),
                               qEnvironmentVariable("QUORVEX_TEST_MYSQL_USER"),
                               qEnvironmentVariable("QUORVEX_TEST_MYSQL_PASSWORD"), false));
    QSqlQuery(QSqlDatabase::database(QStringLiteral("bench-admin"))).exec(QStringLiteral("DROP DATABASE ") + name);
    return 0;
}
