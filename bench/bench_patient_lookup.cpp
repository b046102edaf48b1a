// The patient database at the size of a busy unit: 10,000 patients (fields enciphered), 50,000
// recordings and 50,000 files, on embedded Firebird and, when the variables of
// tests/services/mariadb.sh are set, on MariaDB.
// - Finding the recording of a file: PatientManager's exact look-up (isFileCapturedByPatientTable:
//   path cleaning, the indexed query and the whole-path comparison) against the bare indexed
//   SELECT on the same connection.
// - The open-patient dialog: its first rows (the patients query, every row fetched, the labels
//   deciphered and sorted), a search by name typed into the dialog (in memory over the values the
//   model deciphered once), and a search right after a reload (which pays the deciphering of every
//   patient value once), against the bare SELECT of the same rows.
// A memcpy of 1 MiB gives the machine's scale. Each case prints min/median/max over its rounds.
#include "BenchTiming.h"
#include "DatabaseConn.h"
#include "AES_Encrypt.h"
#include "OpenPatientDialog.h"
#include "PatientManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The data set hangs together through these counts: 50,000 recordings over 10,000 patients give
// each patient five recordings, and as many files as recordings give each recording one file.
constexpr int kFiles = 50000;
constexpr int kRecordings = 50000;
constexpr int kPatients = 10000;

// The recording number keeps every path distinct, while the folder repeats every 10,000 files:
// pathOf(12345) gives /srv/eeg/P02345/recording_12345.TRC.
QString pathOf(int i)
{
    return QStringLiteral("/srv/eeg/P%1/recording_%2.TRC").arg(i % kPatients, 5, 10, QLatin1Char('0')).arg(i);
}

// The number is padded to five digits so that a search for its tail finds a single patient.
// surnameOf(42) is Surname00042, and no other number from 0 to 9,999 ends in the same five digits.
QString surnameOf(int i)
{
    return QStringLiteral("Surname%1").arg(i, 5, 10, QLatin1Char('0'));
}

// Inserts all rows through one prepared statement inside one batch. The first row that fails rolls
// the whole batch back, so a table is either filled completely or the caller gets false.
bool insertRows(DatabaseConn &conn, const QString &table, const QStringList &columns, int count,
                const std::function<QList<QVariant>(int)> &row)
{
    DatabaseConn::PreparedInsert insert;
    QString error;
    // The insert call takes this variable, but its value is not read here.
    int id = -1;
    if (!conn.beginInsertBatch(insert, table, false, QString(), columns, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!conn.executePreparedInsertQuery(insert, row(i), id, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            conn.rollbackInsertBatch(insert);
            return false;
        }
    return conn.commitInsertBatch(insert, error);
}

// Fills the tables in the order of their references: patients, then sessions, then files. The
// insert lists carry no IDs of their own, so the references written below count on a fresh
// database that numbers its rows from 1 in the order of insertion.
bool fill(PatientManager &manager)
{
    DatabaseConn &conn = manager.connection();
    AES_Encrypt_PHI cipher;
    if (!insertRows(conn, QStringLiteral("patients"),
                    {QStringLiteral("patientLabel"), QStringLiteral("forename"), QStringLiteral("surname"),
                     QStringLiteral("birthdate")},
                    kPatients, [&](int i) {
                        // Every patient value is enciphered before it is stored, while the session
                        // and file values go in as plain text. The date parts stay valid for every
                        // i: years 1910 to 1999, months 01 to 09, days 10 to 19. For i = 123 the
                        // date is 1943-07-13.
                        return QList<QVariant>{cipher.encryptToBase64(QStringLiteral("PAT-%1").arg(i)),
                                               cipher.encryptToBase64(QStringLiteral("Forename%1").arg(i % 997)),
                                               cipher.encryptToBase64(surnameOf(i)),
                                               cipher.encryptToBase64(QStringLiteral("19%1-0%2-1%3")
                                                                          .arg(10 + i % 90)
                                                                          .arg(1 + i % 9)
                                                                          .arg(i % 10))};
                    })
        || !insertRows(conn, QStringLiteral("sessions"),
                       {QStringLiteral("patientid"), QStringLiteral("sessionLabel"), QStringLiteral("sessiondate"),
                        QStringLiteral("referenceElectrode")},
                       kRecordings, [](int i) {
                           // Rows count from 0 and IDs from 1, hence the + 1. Recordings 0, 10000,
                           // 20000, 30000 and 40000 all go to patient 1.
                           return QList<QVariant>{i % kPatients + 1, QStringLiteral("Recording %1").arg(i),
                                                  QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("Cz")};
                       }))
        return false;
    // This batch follows the same rule as insertRows: roll back at the first failing row, and let
    // the commit decide the result.
    DatabaseConn::PreparedInsert insert;
    QString error;
    if (!conn.beginInsertBatch(insert, QStringLiteral("fileassociations"), false, QString(),
                               {QStringLiteral("sessionid"), QStringLiteral("filepath"), QStringLiteral("modality")},
                               error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    int id = -1;
    // File 12345 is stored under session 12346, which belongs to patient 2346, although its folder
    // is named P02345.
    for (int i = 0; i < kFiles; ++i)
        if (!conn.executePreparedInsertQuery(insert, {i % kRecordings + 1, pathOf(i), QStringLiteral("EEG")}, id, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            conn.rollbackInsertBatch(insert);
            return false;
        }
    return conn.commitInsertBatch(insert, error);
}

// Runs both groups of cases on one engine. A failed set-up is printed and the function returns, so
// main can go on to the other engine. A wrong result inside a case aborts the program instead,
// since its timing would mean nothing.
void runEngine(const char *engine, const QString &driver, const DBConnectionArgs &args)
{
    PatientManager manager;
    if (!manager.init(driver, args, false, QString()) || !fill(manager)) {
        std::printf("%s: set-up failed\n", engine);
        return;
    }
    // The three look-up cases share this counter, so each call moves on to another file whichever
    // case makes it.
    int n = 0;
    std::vector<BenchTiming::Case> cases;
    cases.push_back({std::string(engine) + " PatientManager file look-up (found)", [&]() {
                         int sessionID = -1;
                         // 7919 is prime and shares no factor with 50,000, so the stride reaches
                         // every file once before one repeats: 0, 7919, 15838 and so on, with n =
                         // 7 giving 5433. The product fits an int up to n = 271,181.
                         QString file = pathOf((n++ * 7919) % kFiles);
                         if (!manager.isFileCapturedByPatientTable(sessionID, file)) {
                             std::printf("not found: %s\n", qPrintable(file));
                             std::abort();
                         }
                     }});
    cases.push_back({std::string(engine) + " PatientManager file look-up (absent)", [&]() {
                         int sessionID = -1;
                         // Every stored path ends in .TRC, so the added suffix makes a path that
                         // differs from a stored one only at its tail and must not be found.
                         QString file = pathOf((n++ * 7919) % kFiles) + QStringLiteral(".bak");
                         if (manager.isFileCapturedByPatientTable(sessionID, file))
                             std::abort();
                     }});
    cases.push_back({std::string(engine) + " anchor: bare indexed SELECT", [&]() {
                         // The query is built and prepared anew in each call, so preparing it is
                         // part of the measured time.
                         QSqlQuery bare(manager.connection().database);
                         bare.prepare(QStringLiteral("SELECT sessionid FROM fileassociations WHERE filepath = ?"));
                         bare.bindValue(0, pathOf((n++ * 7919) % kFiles));
                         if (!bare.exec() || !bare.next()) {
                             std::printf("bare SELECT failed: %s\n", qPrintable(bare.lastError().text()));
                             std::abort();
                         }
                     }});
    // The cases hold references to manager and n, so they have to run before this function
    // returns.
    BenchTiming::runRounds(cases, 7, 50);
    BenchTiming::report(cases);

    OpenPatientDialog *dialog = manager.getOpenPatientDialog();
    if (!dialog) {
        std::printf("%s: no open-patient dialog\n", engine);
        return;
    }
    int k = 0;
    std::vector<BenchTiming::Case> dialogCases;
    dialogCases.push_back({std::string(engine) + " open-patient dialog: first rows", [&]() {
                               manager.updatePatientInfo();
                               if (dialog->patienttable->model()->rowCount() != kPatients)
                                   std::abort();
                           }});
    dialogCases.push_back({std::string(engine) + " open-patient dialog: search by name", [&]() {
                               // Cutting off three letters leaves, for k = 1, name07919. Forenames
                               // also contain "name", but their numbers are unpadded and have at
                               // most three digits, so only one surname matches. The count is read
                               // straight after setText, so the filter must have been applied by
                               // then.
                               dialog->patientsearch->setText(surnameOf((k++ * 7919) % kPatients).mid(3));
                               if (dialog->patienttable->model()->rowCount() != 1)
                                   std::abort();
                           }});
    dialogCases.push_back({std::string(engine) + " open-patient dialog: reload, then search", [&]() {
                               manager.updatePatientInfo();
                               // The shared k makes each search text differ from the one before.
                               // This matters because QLineEdit does not signal a change when the
                               // same text is set again.
                               dialog->patientsearch->setText(surnameOf((k++ * 7919) % kPatients).mid(3));
                               if (dialog->patienttable->model()->rowCount() != 1)
                                   std::abort();
                           }});
    dialogCases.push_back({std::string(engine) + " anchor: bare SELECT of the patients", [&]() {
                               QSqlQuery bare(manager.connection().database);
                               // Rows are only stepped over once, so the driver need not keep them
                               // for moving back. No value is read or deciphered here.
                               bare.setForwardOnly(true);
                               int rows = 0;
                               if (!bare.exec(QStringLiteral("SELECT patientID, patientLabel, forename, surname, "
                                                             "birthdate FROM patients")))
                                   std::abort();
                               while (bare.next())
                                   ++rows;
                               if (rows != kPatients)
                                   std::abort();
                           }});
    BenchTiming::runRounds(dialogCases, 5, 3);
    BenchTiming::report(dialogCases);
    // The indices follow the order of the push_back calls above: 0 is the first-rows case, 3 the
    // bare SELECT. A case inserted between them shifts these numbers.
    BenchTiming::ratio(dialogCases[0], dialogCases[3]);
}

}  // namespace

int main(int argc, char **argv)
{
    // The open-patient dialog needs a widget application; it is never shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this line, because the application object picks
    // its platform plug-in while it is constructed.
    QApplication app(argc, argv);
    // Abort does not flush buffered output, so an unbuffered stdout makes sure that the message
    // printed just before it, and the figures of earlier cases, still appear.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    DatabaseConn::setCreationProgramPath(QStringLiteral(QUORVEX_APP_DIR "/Dorirazedud"));

    // Both buffers are written when they are created, so the timed copies do not pay for the first
    // touch of their pages.
    std::vector<char> from(1 << 20, 'x'), to(1 << 20);
    std::vector<BenchTiming::Case> scale{{"memcpy 1 MiB", [&]() { std::memcpy(to.data(), from.data(), from.size()); }, 1.0}};
    BenchTiming::runRounds(scale, 7, 200);
    BenchTiming::report(scale);

    QTemporaryDir dir;
    // Firebird keeps its lock files in the folder named by this variable, so it must be set before
    // the first Firebird connection is opened. The folder lies in the temporary directory and goes
    // with it.
    qputenv("FIREBIRD_LOCK", (dir.path() + QStringLiteral("/lock")).toUtf8());
    runEngine("Firebird", QStringLiteral("QIBASE"),
              DBConnectionArgs(dir.path() + QLatin1Char('/'), QStringLiteral("bench.FDB"), QString(), QString(), QString(), false));

    const QString host = qEnvironmentVariable("QUORVEX_TEST_MYSQL_HOST");
    // A missing host is an ordinary way to run the benchmark, so it ends with success after the
    // Firebird figures.
    if (host.isEmpty()) {
        std::printf("MariaDB left out: QUORVEX_TEST_MYSQL_* not set\n");
        return 0;
    }
    // The Id128 form has neither braces nor dashes, so the name holds only letters, digits and an
    // underscore and can stand unquoted in the SQL. The random part keeps runs on one server
    // apart.
    const QString name = QStringLiteral("qxbench_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        // The handle ends with this block, but the connection stays registered under its name. The
        // DROP at the end fetches it again by that name.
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
    // The manager's own connection belongs to runEngine, which has returned by now, so the
    // database is dropped after its use. This also happens when the set-up inside runEngine
    // failed.
    QSqlQuery(QSqlDatabase::database(QStringLiteral("bench-admin"))).exec(QStringLiteral("DROP DATABASE ") + name);
    return 0;
}
