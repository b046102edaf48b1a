// The seizure review plug-in Istrel over a run of the trend plug-in with many seizure markers
// (default 10000), on an embedded Firebird file made by the Dorirazedud's creation mode and,
// when tests/services/mariadb.sh's variables are set, on the MariaDB server:
// - the review window's table filled (the window set up on its own connection: marker types,
//   the marker select, every row fetched), a re-read of the table in the time order, a change of
//   the sort column (the comment, the costliest order, both ways) and of the type filter (a type
//   box cleared or ticked, in the time order), and the sort change again once one comment is
//   300 characters long;
//   anchor: the same marker select through the engine's command-line client (isql-fb, mariadb),
//   its rows written out;
// - the table's idle poll (its 2000 ms tick with nothing new); anchor: its one stamp SELECT alone
//   on the same connection;
// - the program started as the Dorirazedud starts it (standard input and output, the source and
//   target identifiers) until its InitialConfig is acknowledged, which it does once its window is
//   shown with the table filled; anchor: the plug-in framework's test plug-in started the same
//   way until its InitialConfig is acknowledged.
#include "BenchDatabases.h"
#include "BenchTiming.h"
#include "DatabaseConn.h"
#include "InformationWidget.h"
#include "PluginLineProtocol.h"
#include "ResultsTableModel.h"
#include "ResultsTableView.h"
#include "SeizureDetectionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

const QString appDir = QStringLiteral(QUORVEX_APP_DIR);
const QString session = QStringLiteral("4711");

// Runs a program to its end with `input`; its exit code (-1 when it did not end in time).
int runProgram(const QString &program, const QStringList &arguments, const QByteArray &input, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

const char *const seizureTypes[] = {"Seizure-rhythmic", "Seizure-rhythmic +", "Seizure-tachycardia", "Seizure-tonic",
                                    "Seizure-highSens"};

// The run row of the trend plug-in and `count` seizure markers, 7 s apart, of the five seizure types.
bool fillFirebird(const QString &file, int count)
{
    QString script = QStringLiteral(
        "INSERT INTO SessionsWorkedUp (sessionID, sessionIDString, pluginName, processedBegin, processedEnd, "
        "isCalculating, lastResultTimeStamp) VALUES (-1, '4711', 'Cindor', '2024-03-07 09:30:00', "
        "'2024-03-07 10:00:00', 0, '2024-03-07 10:00:00');\nCOMMIT;\nSET TERM ^ ;\nEXECUTE BLOCK AS\n"
        "DECLARE i INTEGER = 0; DECLARE run INTEGER; DECLARE t INTEGER;\nBEGIN\n"
        "  SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp INTO :run;\n"
        "  WHILE (i < %1) DO BEGIN\n"
        "    SELECT markertypeid FROM markerTypes WHERE markerTypeName = DECODE(MOD(:i, 5), 0, 'Seizure-rhythmic', "
        "1, 'Seizure-rhythmic +', 2, 'Seizure-tachycardia', 3, 'Seizure-tonic', 'Seizure-highSens') INTO :t;\n"
        "    INSERT INTO markers (markertypeid, beginTime, endTime, comment, sessionWorkUpID, visible, deleted, "
        "montageid) VALUES (:t, SUBSTRING(CAST(DATEADD(:i * 7 SECOND TO TIMESTAMP '2024-03-07 09:30:00') AS "
        "VARCHAR(30)) FROM 1 FOR 23), '', 'detection ' || :i, :run, MOD(:i, 3), 0, -1);\n"
        "    i = i + 1;\n  END\nEND^\nSET TERM ; ^\nCOMMIT;\n")
                             .arg(count);
    return runProgram(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), file},
                      script.toUtf8()) == 0;
}

bool fillMariaDb(const DBConnectionArgs &args, int count)
{
    DatabaseConn creator;
    if (creator.createDatabase(args, QString()) != 0)
        return false;
    DatabaseConn conn;
    if (!conn.openDatabase(args, QStringLiteral("bench-fill")))
        return false;
    QSqlQuery q(conn.database);
    bool ok = q.exec(QStringLiteral(
        "INSERT INTO SessionsWorkedUp (sessionID, sessionIDString, pluginName, processedBegin, processedEnd, "
        "isCalculating, lastResultTimeStamp) VALUES (-1, '4711', 'Cindor', '2024-03-07 09:30:00', "
        "'2024-03-07 10:00:00', 0, '2024-03-07 10:00:00')"));
    const int run = q.lastInsertId().toInt();
    QList<int> types;
    for (const char *name : seizureTypes) {
        QSqlQuery t(conn.database);
        t.prepare(QStringLiteral("SELECT markertypeid FROM markerTypes WHERE markerTypeName = ?"));
        t.addBindValue(QString::fromLatin1(name));
        ok = ok && t.exec() && t.next();
        types << (ok ? t.value(0).toInt() : 0);
    }
    ok = ok && conn.database.transaction();
    QSqlQuery insert(conn.database);
    insert.prepare(QStringLiteral("INSERT INTO markers (markertypeid, beginTime, endTime, comment, sessionWorkUpID, "
                                  "visible, deleted, montageid) VALUES (?, ?, '', ?, ?, ?, 0, -1)"));
    const QDateTime start(QDate(2024, 3, 7), QTime(9, 30), Qt::UTC);
    for (int i = 0; ok && i < count; ++i) {
        insert.addBindValue(types[i % 5]);
        insert.addBindValue(start.addSecs(i * 7).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        insert.addBindValue(QStringLiteral("detection %1").arg(i));
        insert.addBindValue(run);
        insert.addBindValue(i % 3);
        ok = insert.exec();
    }
    ok = ok && conn.database.commit();
    conn.closeDatabase();
    return ok;
}

// The marker select of the window's default order for the command-line client, values written in.
QString clientSelect(int run, const QList<int> &typeIds)
{
    QStringList ids;
    for (int id : typeIds)
        ids << QStringLiteral("m.markertypeid = %1").arg(id);
    return QStringLiteral("SELECT m.markerid, m.visible, mt.markerTypeName, m.beginTime, m.comment FROM markers m "
                          "INNER JOIN markerTypes mt ON m.markertypeid = mt.markertypeid WHERE m.sessionWorkUpID = %1 "
                          "AND (%2) ORDER BY m.beginTime ASC, m.markerid ASC")
        .arg(run)
        .arg(ids.join(QStringLiteral(" OR ")));
}

// `client` runs the select through the engine's command-line client; false when it failed.
void benchTable(const char *engine, const DBConnectionArgs &args, const std::function<bool(const QString &)> &client,
                int count)
{
    std::printf("== %s: the review window's table\n", engine);
    int run = -1;
    {
        DatabaseConn conn;
        QSqlQuery q(conn.openDatabase(args, QStringLiteral("bench-run")) ? conn.database : QSqlDatabase());
        if (q.exec(QStringLiteral("SELECT MAX(sessionWorkUpID) FROM SessionsWorkedUp")) && q.next())
            run = q.value(0).toInt();
        q = QSqlQuery();
        conn.closeDatabase();
    }
    // Each window has a connection of its own name, as each plug-in instance has.
    const auto makeWindow = [&](const QString &prefix) {
        auto *window = new SeizureDetectionWindow();
        window->resultTable->connectionArgs = args;
        window->resultTable->connectionPrefix = prefix;
        window->resultTable->sessionWorkUpID = run;
        window->infoWidget->firstName = QStringLiteral("Demo");
        window->infoWidget->lastName = QStringLiteral("Recording");
        if (!window->init()) {
            std::fprintf(stderr, "the window did not start: %s\n", qPrintable(window->errorText));
            std::exit(1);
        }
        window->resultTable->pollTimer->stop();
        return window;
    };
    SeizureDetectionWindow *window = makeWindow(QStringLiteral("SeizureDetectionGUI7"));
    ResultsTableView &view = *window->resultTable;
    ResultsTableModel &model = *view.resultsModel;
    view.slot_checkForNewResults();
    const int rows = model.rowCount();
    QList<int> typeIds;
    for (const QString &name : model.seizureTypeNames)
        typeIds << model.typeMap.value(name).markerTypeId;
    const QString select = clientSelect(run, typeIds);
    bool descending = false;
    QCheckBox *tonic = window->typeSeizureTonicCheckbox;

    std::vector<BenchTiming::Case> cases;
    cases.push_back({"table filled (window set up, all rows fetched)", [&] { delete makeWindow(QStringLiteral("SeizureDetectionGUI8")); }, 0, {}});
    // The sort change leaves the comment order behind; the other cases read in the time order
    // (the window's own at its start), set without a read of its own.
    const auto timeOrder = [&] {
        model.sortColumn = 3;
        model.sortOrder = 0;
    };
    cases.push_back({"table re-read (time order)", [&] {
                         timeOrder();
                         model.refresh();
                     }, 0, {}});
    cases.push_back({"sort change (comment column)", [&] {
                         descending = !descending;
                         view.slot_sortIndicatorChanged(4, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
                     }, 0, {}});
    cases.push_back({"filter change (tonic box, time order)", [&] {
                         timeOrder();
                         tonic->setChecked(!tonic->isChecked());
                     }, 0, {}});
    cases.push_back({"anchor: the same SELECT through the client", [&] {
                         if (!client(select)) {
                             std::fprintf(stderr, "%s: the client did not run the select\n", engine);
                             std::exit(1);
                         }
                     }, 0, {}});
    cases.push_back({"idle poll (timer tick, nothing new)", [&] { view.slot_checkForNewResults(); }, 0, {}});
    cases.push_back({"anchor: the stamp SELECT alone", [&] {
                         QSqlQuery q(model.conn.database);
                         q.prepare(QStringLiteral("SELECT lastResultTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"));
                         q.addBindValue(run);
                         q.exec();
                         q.next();
                     }, 0, {}});
    BenchTiming::runRounds(cases, 5, 2);
    BenchTiming::report(cases);
    for (int i = 0; i < 4; ++i)
        BenchTiming::ratio(cases[i], cases[4]);
    BenchTiming::ratio(cases[5], cases[6]);
    std::printf("rows listed: %d of %d markers\n", rows, count);

    // One comment of 300 characters among the short ones: the comment order needs a wider key.
    QSqlDatabase db = model.conn.database;
    QSqlQuery lengthen(db);
    lengthen.prepare(QStringLiteral("UPDATE markers SET comment = ? WHERE markerid = ?"));
    lengthen.addBindValue(QString(300, QLatin1Char('c')));
    lengthen.addBindValue(model.index(rows / 2, 0).data().toInt());
    if (!db.transaction() || !lengthen.exec() || !db.commit()) {
        std::fprintf(stderr, "the long comment was not stored\n");
        std::exit(1);
    }
    std::vector<BenchTiming::Case> longCases{
        {"sort change (comment column, one of 300 characters)", cases[2].run, 0, {}}, {cases[4].name, cases[4].run, 0, {}}};
    BenchTiming::runRounds(longCases, 5, 2);
    BenchTiming::report(longCases);
    BenchTiming::ratio(longCases[0], longCases[1]);
    std::printf("\n");
    std::fflush(stdout);
    delete window;
}

// A plug-in program started as the Dorirazedud starts it; the time until its InitialConfig is
// acknowledged (ms), -1 when it answered otherwise.
double startToAcknowledgement(const QString &program, const QString &config, const QStringList &environment)
{
    QProcess process;
    process.setWorkingDirectory(appDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : environment)
        env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("5"), QStringLiteral("7")});
    if (!process.waitForStarted(10000))
        return -1;
    process.write(PluginLine::pluginSpecificRecord(5, 7, QStringLiteral("pluginConfig"), config));
    PluginLine::OutputReader reader;
    double took = -1;
    while (took < 0 && clock.elapsed() < 30000 && process.waitForReadyRead(30000)) {
        reader.append(process.readAllStandardOutput());
        PluginLine::OutputRecord record;
        QString skipped;
        while (reader.next(record, skipped)) {
            if (record.kind == PluginLine::OutputRecord::Acknowledge && record.text == QLatin1String("pluginSpecificMessage"))
                took = double(clock.nsecsElapsed()) / 1e6;
            else if (record.kind == PluginLine::OutputRecord::Error)
                std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(record.text));
        }
    }
    process.write(PluginLine::exitRecord(7));
    if (!process.waitForFinished(20000))
        process.kill();
    return took;
}

void benchStart(const QString &folder, int count)
{
    const QString review = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"SeizureDetectionInitialConfig\">"
        "<SessionInformation><SessionID>4711</SessionID><ResultStorageLocation>%1</ResultStorageLocation>"
        "<DatabaseName>bench.FDB</DatabaseName><DatabasePort></DatabasePort><DatabaseUserName></DatabaseUserName>"
        "<DatabasePassword></DatabasePassword><TrustServerCertificate>false</TrustServerCertificate></SessionInformation>"
        "<PluginControl><GUIEnabled>on</GUIEnabled><ShowGUIOnStartUp>on</ShowGUIOnStartUp><WindowTitle>Bench</WindowTitle>"
        "<ResultStorageInDBEnabled>on</ResultStorageInDBEnabled></PluginControl><PatientSourceDataInformation>"
        "<PatientFirstName>Demo</PatientFirstName><PatientLastName>Recording</PatientLastName>"
        "<SamplesPerSecond>256/1</SamplesPerSecond><BeginTime>2024-03-07 09:30:00</BeginTime><ChannelSetup>"
        "<Channel posLabel=\"Fp1\" negLabel=\"Avg\" channelType=\"EEG\"/></ChannelSetup></PatientSourceDataInformation>"
        "</PluginSpecificMessage>")
                               .arg(folder);
    const QString test = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PluginSpecificMessage messageType=\"VeltriICUInitialConfig\">"
        "<SessionInformation><SessionID>42</SessionID><ResultStorageLocation>db.example.org</ResultStorageLocation>"
        "<DatabaseName>quorvex</DatabaseName><DatabasePort>3306</DatabasePort><DatabaseUserName>reviewer</DatabaseUserName>"
        "<DatabasePassword>pw</DatabasePassword><TrustServerCertificate>false</TrustServerCertificate></SessionInformation>"
        "<PluginControl><GUIEnabled>on</GUIEnabled><ShowGUIOnStartUp>off</ShowGUIOnStartUp><WindowTitle>Bench</WindowTitle>"
        "<ResultStorageInDBEnabled>on</ResultStorageInDBEnabled><TransferMarkerEnabled>off</TransferMarkerEnabled>"
        "<EEGDataTransferFromOutside>on</EEGDataTransferFromOutside><dotsPerCmX>37.7953</dotsPerCmX>"
        "<dotsPerCmY>37.7953</dotsPerCmY></PluginControl><PatientSourceDataInformation><PatientFirstName>Demo"
        "</PatientFirstName><PatientLastName>Recording</PatientLastName><SamplesPerSecond>256/1</SamplesPerSecond>"
        "<BeginTime>2024-03-07 09:30:00</BeginTime><ChannelSetup><Channel posLabel=\"Fp1\" negLabel=\"A1\" "
        "channelType=\"EEG\"/></ChannelSetup></PatientSourceDataInformation></PluginSpecificMessage>");
    std::printf("== Firebird (embedded): start to the window shown with its table filled (%d markers)\n", count);
    std::vector<BenchTiming::Case> cases;
    const auto timed = [](const QString &program, const QString &config, const QStringList &environment) {
        return [program, config, environment] {
            if (startToAcknowledgement(program, config, environment) < 0) {
                std::fprintf(stderr, "%s did not acknowledge its InitialConfig\n", qPrintable(program));
                std::exit(1);
            }
        };
    };
    cases.push_back({"Istrel: start to window shown and filled", timed(appDir + QStringLiteral("/Istrel"), review, {}), 0, {}});
    cases.push_back({"anchor: test plug-in, start to acknowledgement",
                     timed(QStringLiteral(QUORVEX_TEST_PLUGIN), test, {QStringLiteral("QUORVEX_TEST_PLUGIN_TYPE=VeltriICU")}), 0, {}});
    BenchTiming::runRounds(cases, 3, 2);
    BenchTiming::report(cases);
    BenchTiming::ratio(cases[0], cases[1]);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    BenchDatabases::useScratchFolders(scratch);
    // The embedded engine's exit handlers still use its lock folder after main returns.
    scratch.setAutoRemove(false);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    DatabaseConn::setCreationProgramPath(appDir + QStringLiteral("/Dorirazedud"));

    // The Firebird file is made and filled by other programs, and the program starts run before
    // this process opens it.
    const QString folder = scratch.path() + QStringLiteral("/fdb/");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("bench.FDB");
    if (runProgram(appDir + QStringLiteral("/Dorirazedud"),
                   {QStringLiteral("createsilent"), QStringLiteral("firebird"), folder, QStringLiteral("bench.FDB")}, {}) != 0 ||
        !fillFirebird(file, count)) {
        std::fprintf(stderr, "the Firebird database was not made\n");
        return 1;
    }
    benchStart(folder, count);
    benchTable("Firebird (embedded)", DBConnectionArgs(folder, QStringLiteral("bench.FDB"), QString(), QString(), QString(), false),
               [&](const QString &select) {
                   return runProgram(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), file},
                              ("SET HEADING OFF;\n" + select + ";\n").toUtf8()) == 0;
               },
               count);
    const int result = BenchDatabases::onScratchMariaDb([&](const DBConnectionArgs &args) {
        if (!fillMariaDb(args, count)) {
            std::fprintf(stderr, "the MariaDB database was not made\n");
            return;
        }
        benchTable("MariaDB", args,
                   [&](const QString &select) {
                       return runProgram(QStringLiteral("mariadb"),
                                  {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), args.hostOrFolder, QStringLiteral("-P"),
                                   args.port, QStringLiteral("-u"), args.user, QStringLiteral("--password=") + args.password,
                                   QStringLiteral("--batch"), QStringLiteral("--skip-column-names"), args.databaseName,
                                   QStringLiteral("-e"), select},
                                  {}) == 0;
                   },
                   count);
    });
    QFile::remove(file);
    for (const char *sub : {"/user", "/machine"})
        QDir(scratch.path() + QLatin1String(sub)).removeRecursively();
    return result;
}
