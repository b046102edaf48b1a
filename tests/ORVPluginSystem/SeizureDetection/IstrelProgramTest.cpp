// The seizure review program as the Dorirazedud runs it: through real pipes from a scratch
// folder, and started by the real Dorirazedud for an OSC client, over runs the trend plug-in
// stored on each engine. Its answers are parsed by python3's ElementTree.
#include "HubTestSupport.h"
#include "IstrelDatabase.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <QDir>
#include <QMap>
#include <QProcess>

#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace IstrelTest {
namespace {

using PluginHarness::exitRecord;
using PluginHarness::messageRecord;
using PluginHarness::OutputRecord;
using PluginHarness::PluginProcess;
using PluginTestSupport::InitialConfig;

const QString istrel = QStringLiteral(QUORVEX_APP_DIR "/Istrel");

struct IstrelProcess : PluginProcess
{
    IstrelProcess()
        : PluginProcess({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\" 5 7"),
                         QuorvexTest::newScratchDir(QStringLiteral("istrel-cwd")), istrel},
                        {}, QStringLiteral("/bin/sh"))
    {}
};

InitialConfig reviewConfig(const DBConnectionArgs &args, const QString &session)
{
    InitialConfig config;
    config.pluginType = QStringLiteral("SeizureDetection");
    config.sessionID = session;
    config.storageLocation = args.hostOrFolder;
    config.databaseName = args.databaseName;
    // Written as elements also when empty (Firebird has no port, user or password).
    config.port = args.port.isNull() ? QStringLiteral("") : args.port;
    config.user = args.user.isNull() ? QStringLiteral("") : args.user;
    config.password = args.password.isNull() ? QStringLiteral("") : args.password;
    config.showGUIOnStartUp = QStringLiteral("off");
    return config;
}

// The documents of the numbered records, parsed by python3's ElementTree into JSON lines.
QStringList parsedDocuments(const std::vector<OutputRecord> &records)
{
    QByteArray input;
    for (const OutputRecord &r : records)
        if (r.kind == OutputRecord::Numbered && r.payload.contains("<getResult"))
            input += r.payload.toBase64() + '\n';
    const char *script = R"(
import base64, json, sys, xml.etree.ElementTree as ET
for line in sys.stdin:
    root = ET.fromstring(base64.b64decode(line))
    info = root.find("ResultInfo")
    if info is not None:
        p = info.find("PeriodProcessed")
        print(json.dumps({"plugin": root.get("plugin"), "Begin": p.get("Begin"), "End": p.get("End"),
                          "IsCurrentlyAnalyzing": info.findtext("IsCurrentlyAnalyzing")}, sort_keys=True))
    else:
        print(json.dumps({"plugin": root.get("plugin"), "GoTo": root.findtext("GoTo"),
                          "ComeToFront": root.findtext("ComeToFront")}, sort_keys=True))
)";
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script)}, input,
                                      &out, &err),
              0)
        << err.toStdString();
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString errorsOf(const std::vector<OutputRecord> &records)
{
    QString all;
    for (const OutputRecord &r : records)
        if (r.kind == OutputRecord::Error)
            all += QString::fromUtf8(r.payload) + QLatin1Char('\n');
    return all;
}

class IstrelProgram : public IstrelDatabaseTest
{
};

// A run under review: the result information with the stored texts (escaped on the way), the
// acknowledgement; detections that Cindor stores while the review is open fill the empty table
// at the next poll, which selects the earliest and sends one GoTo for it; an EEG block is
// refused at once, and the exit chain ends the program.
TEST_P(IstrelProgram, ReviewsARunAndEnds)
{
    const int run = cindorRun(QStringLiteral("4"), {});
    cindorRun(QStringLiteral("45"), {{"Seizure-tonic", "2026-03-01 09:00:00", QStringLiteral("other run")}});
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00 <\"&>', isCalculating = 0 "
                           "WHERE sessionWorkUpID = %1")
                .arg(run));
    IstrelProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), reviewConfig(db.args(), QStringLiteral("4")).text()));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }), 0)
        << errorsOf(plugin.records).toStdString() << plugin.errors.toStdString();
    // The earliest first: whether a poll falls between the two or not, it is row 0.
    addDetection(run, "Seizure-rhythmic", "2026-03-01 10:01:00.250");
    addDetection(run, "Seizure-tonic", "2026-03-01 10:03:00.000");
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.payload.contains("<GoTo>"); }, 0, 10000), 0);
    plugin.drain(2500);
    EXPECT_EQ(parsedDocuments(plugin.records),
              (QStringList{R"({"Begin": "2026-03-01 10:00:00", "End": "2026-03-01 10:30:00 <\"&>", "IsCurrentlyAnalyzing": "false", "plugin": "SeizureDetection"})",
                           R"({"ComeToFront": "true", "GoTo": "2026-03-01 10:01:00.250", "plugin": "SeizureDetection"})"}));
    // The still-alive stamp was written once at the start.
    EXPECT_FALSE(row(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(run)).isEmpty());

    const size_t before = plugin.records.size();
    QElapsedTimer clock;
    clock.start();
    plugin.write(PluginHarness::dataRecord("7", "float", {2, 1}, QByteArray(8, '\0')));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, int(before), 5000), 0);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(errorsOf(plugin.records).contains(QStringLiteral("takes no data"))) << errorsOf(plugin.records).toStdString();

    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
    EXPECT_EQ(errorsOf(plugin.records).count(QLatin1Char('\n')), 1) << errorsOf(plugin.records).toStdString();
}

// A second InitialConfig while the first still looks for the run row is refused, and the first
// is answered once when the row appears; a HideWindowConfig that hides the window only hides it
// (no exit request), and the program still ends on the exit record.
TEST_P(IstrelProgram, OneConfigurationAtATimeAndHidingOnlyHides)
{
    IstrelProcess plugin;
    const QString config = reviewConfig(db.args(), QStringLiteral("52")).text();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, 0, 10000), 0);
    EXPECT_EQ(errorsOf(plugin.records), QStringLiteral("Istrel::initPlugin : an initial configuration is still being "
                                                       "applied. Please wait for its answer.\n"));
    cindorRun(QStringLiteral("52"), {});
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }), 0);
    const size_t before = plugin.records.size();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginHideWindowConfig"),
                               PluginTestSupport::message(QStringLiteral("SeizureDetectionHideWindowConfig"),
                                                          QStringLiteral("<IsWindowShown>off</IsWindowShown>"))));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }, int(before)), 0);
    plugin.drain(1000);
    int configurationAnswers = 0;
    for (size_t i = 0; i < plugin.records.size(); ++i) {
        EXPECT_NE(plugin.records[i].kind, OutputRecord::RequestExit);
        configurationAnswers += i < before && plugin.records[i].isAcknowledgement("pluginSpecificMessage") ? 1 : 0;
    }
    EXPECT_EQ(configurationAnswers, 1);
    EXPECT_EQ(errorsOf(plugin.records).count(QLatin1Char('\n')), 1);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
}

// The refused second InitialConfig names another database: the first one goes on with its own,
// so its table reads the run it found (a detection stored there reaches the table and sends its
// GoTo) and its answer is the acknowledgement, with the refusal the only error.
TEST_P(IstrelProgram, ARefusedConfigurationLeavesTheOneBeingAppliedAsItWas)
{
    IstrelProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), reviewConfig(db.args(), QStringLiteral("52")).text()));
    InitialConfig other = reviewConfig(db.args(), QStringLiteral("53"));
    other.databaseName = GetParam() == Engine::Firebird ? QStringLiteral("other.FDB") : other.databaseName + QStringLiteral("_other");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), other.text()));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, 0, 10000), 0);
    const int run = cindorRun(QStringLiteral("52"), {});
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }), 0)
        << errorsOf(plugin.records).toStdString() << plugin.errors.toStdString();
    addDetection(run, "Seizure-tonic", "2026-03-01 10:01:00.000");
    EXPECT_GE(plugin.waitFor([](const OutputRecord &r) { return r.payload.contains("<GoTo>"); }, 0, 10000), 0);
    EXPECT_EQ(errorsOf(plugin.records), QStringLiteral("Istrel::initPlugin : an initial configuration is still being "
                                                       "applied. Please wait for its answer.\n"));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
    EXPECT_FALSE(QFile::exists(db.args().hostOrFolder + QStringLiteral("/other.FDB")));
}

// Refused configurations: each answered by its error record, the program goes on and ends on
// the exit record.
TEST_P(IstrelProgram, RefusedConfigurationsAsATable)
{
    cindorRun(QStringLiteral("31"), {});
    const struct
    {
        const char *name;
        std::function<void(InitialConfig &)> change;
        QString error;
    } cases[] = {
        {"window disabled", [](InitialConfig &c) { c.guiEnabled = QStringLiteral("off"); },
         "Istrel::initPlugin : This is a review only plugin. This plugin cannot run without enabled GUI."},
        {"no session identifier", [](InitialConfig &c) { c.sessionID = QString(""); },
         "Istrel::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against schema file failed."},
        {"missing database", [](InitialConfig &c) { c.databaseName += QStringLiteral("_missing"); }, "database not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialConfig config = reviewConfig(db.args(), QStringLiteral("31"));
        c.change(config);
        if (GetParam() == Engine::Firebird && QByteArray(c.name) == "missing database")
            config.databaseName = QStringLiteral("missing.FDB");
        IstrelProcess plugin;
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, 0, 20000), 0);
        EXPECT_EQ(errorsOf(plugin.records), c.error + QLatin1Char('\n'));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(20000), 0);
    }
    EXPECT_FALSE(QFile::exists(db.args().hostOrFolder + QStringLiteral("/missing.FDB")));
}

INSTANTIATE_TEST_SUITE_P(Engines, IstrelProgram, ::testing::Values(Engine::Firebird, Engine::MySql),
                         CindorTest::engineName);

// A private MariaDB server stopped while the review is open (the trend plug-in analysing, so the
// range is read every second and the table polled every 2 s): exactly one error record. Started
// again on the same data and port, DatabaseIsRecovered brings back the table and its poll: a
// detection stored then reaches the empty table and sends its GoTo.
TEST(IstrelDatabaseLoss, AStoppedServerIsReportedOnceAndRecovered)
{
    DatabaseTestSupport::MySqlServer shared;
    if (!DatabaseTestSupport::mySqlServer(shared))
        GTEST_SKIP() << "QUORVEX_TEST_MYSQL_* not set; start tests/services/mariadb.sh and source its env";
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("istrel-mariadb"));
    const QString script = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/services/mariadb.sh");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("bash"), {script, QStringLiteral("start"), dir}, {}, &out, &err), 0)
        << err.toStdString();
    struct Stop
    {
        QString script, dir;
        ~Stop() { QuorvexTest::runProgram(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir}, {}, nullptr, nullptr); }
    } stop{script, dir};
    // The private server's variables for the database helpers, the shared ones back afterwards.
    QMap<QByteArray, QByteArray> saved;
    for (const QString &line : QString::fromUtf8(QuorvexTest::readFile(dir + QStringLiteral("/env"))).split(QLatin1Char('\n'))) {
        const QString assignment = line.section(QLatin1Char(' '), 1);
        const QByteArray name = assignment.section(QLatin1Char('='), 0, 0).toLatin1();
        if (name.isEmpty())
            continue;
        saved[name] = qgetenv(name.constData());
        qputenv(name.constData(), assignment.section(QLatin1Char('='), 1).toUtf8());
    }
    const QString port = qEnvironmentVariable("QUORVEX_TEST_MYSQL_PORT");
    CindorDatabase db;
    QString error;
    const bool created = db.create(Engine::MySql, error);
    for (auto it = saved.begin(); it != saved.end(); ++it)
        qputenv(it.key().constData(), it.value());
    ASSERT_TRUE(created) << error.toStdString();
    const int run = cindorRun(db, QStringLiteral("17"), {}, 950);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET isCalculating = 1, stillAliveTimeStamp = '%1'")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    IstrelProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), reviewConfig(db.args(), QStringLiteral("17")).text()));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }), 0)
        << errorsOf(plugin.records).toStdString();
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir}, {}, &out, &err), 0);
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, 0, 10000), 0);
    plugin.drain(6000);
    const QString errors = errorsOf(plugin.records);
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Query failed"))) << errors.toStdString();

    // The same server again: same data, same port.
    QProcess server;
    server.setProgram(QStringLiteral("mariadbd"));
    QStringList arguments{QStringLiteral("--no-defaults")};
    if (getuid() == 0)
        arguments << QStringLiteral("--user=root");
    arguments << QStringLiteral("--datadir=") + dir + QStringLiteral("/data") << QStringLiteral("--tmpdir=") + dir + QStringLiteral("/tmp")
              << QStringLiteral("--socket=") + dir + QStringLiteral("/mysqld.sock")
              << QStringLiteral("--pid-file=") + dir + QStringLiteral("/mysqld.pid") << QStringLiteral("--port=") + port
              << QStringLiteral("--bind-address=127.0.0.1") << QStringLiteral("--log-error=") + dir + QStringLiteral("/server.log")
              << QStringLiteral("--innodb-buffer-pool-size=64M") << QStringLiteral("--character-set-server=utf8mb4")
              << QStringLiteral("--collation-server=utf8mb4_unicode_ci");
    server.setArguments(arguments);
    server.start();
    ASSERT_TRUE(server.waitForStarted(10000));
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = QuorvexTest::runProgram(QStringLiteral("mariadb-admin"),
                                     {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + dir + QStringLiteral("/mysqld.sock"),
                                      QStringLiteral("-uquorvex"), QStringLiteral("--password=") + db.args().password,
                                      QStringLiteral("ping")},
                                     {}, nullptr, nullptr) == 0;
        if (!up)
            QThread::msleep(100);
    }
    ASSERT_TRUE(up);
    const size_t before = plugin.records.size();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                               PluginTestSupport::message(QStringLiteral("SeizureDetectionDatabaseIsRecovered"),
                                                          QStringLiteral("<isRecovered>yes</isRecovered>"))));
    ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Numbered && r.payload.endsWith("Ack"); },
                             int(before), 10000),
              0);
    IstrelTest::addDetectionTo(db, run, "Seizure-tonic", "2026-03-01 10:04:00.000");
    EXPECT_GE(plugin.waitFor([](const OutputRecord &r) { return r.payload.contains("<GoTo>2026-03-01 10:04:00.000</GoTo>"); },
                             int(before), 10000),
              0)
        << errorsOf(plugin.records).toStdString();
    EXPECT_EQ(errorsOf(plugin.records), errors);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
    QuorvexTest::runProgram(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir}, {}, &out, &err);
    server.waitForFinished(20000);
}

// The program started by the real Dorirazedud for the plug-in type "SeizureDetection" and driven
// by an OSC client over TLS as the viewer drives it; the client parses what it receives.
TEST(IstrelThroughTheHub, AnswersTheClientAndEnds)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const int run = cindorRun(db, QStringLiteral("17"), {}, 901);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 1"));
    HubTest::Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(istrel, folder + QStringLiteral("/Istrel")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource : resources.entryList({QStringLiteral("*.xsd")}, QDir::Files)) {
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource)) {
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
        }
    }
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/firebird"), folder + QStringLiteral("/firebird")));
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("istrel-hub")) + QStringLiteral("/config.xml");
    // Ending in a line break, as a document written by a shell or an editor does.
    ASSERT_TRUE(QuorvexTest::writeFile(message, reviewConfig(db.args(), QStringLiteral("17")).text().toUtf8() + '\n'));
    auto peer = hub.startPeer(QStringLiteral("review_plugin"), {"--product", "SeizureDetection", "--message", message});
    QByteArray report;
    QElapsedTimer clock;
    clock.start();
    while (!report.contains("ACKNOWLEDGED") && peer->state() == QProcess::Running && clock.elapsed() < 60000) {
        peer->waitForReadyRead(500);
        report += peer->readAll();
    }
    // Cindor stores a detection while the review is open.
    db.exec(QStringLiteral("INSERT INTO markers (markertypeid, beginTime, endTime, comment, sessionWorkUpID, visible, "
                           "deleted, montageid) SELECT markertypeid, '2026-03-01 10:02:00.000', '2026-03-01 10:02:20.000', "
                           "'', %1, 1, 0, -1 FROM markerTypes WHERE markerTypeName = 'Seizure-highSens'")
                .arg(run));
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET lastResultTimeStamp = '2026-03-01 10:02:30'"));
    EXPECT_TRUE(peer->waitForFinished(60000));
    report += peer->readAll();
    EXPECT_TRUE(report.contains("\nOK")) << report.toStdString();
    hub.stop();
    QStringList documents;
    for (const QString &line : QString::fromUtf8(report).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('{')))
            documents << line;
    EXPECT_EQ(documents,
              (QStringList{R"({"ResultInfo": {"Begin": "2026-03-01 10:00:00", "End": "2026-03-01 10:30:00", "IsCurrentlyAnalyzing": "true"}})",
                           R"({"GoTo": "2026-03-01 10:02:00.000", "ComeToFront": "true"})"}))
        << report.toStdString();
    // The exit chain ended the program: no process of the hub's copy is left.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        EXPECT_NE(QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget(),
                  folder + QStringLiteral("/Istrel"));
}

}  // namespace
}  // namespace IstrelTest
