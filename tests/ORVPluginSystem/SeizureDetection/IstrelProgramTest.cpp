// The seizure review program as the Dorirazedud runs it: through real pipes from a scratch
// folder, and started by the real Dorirazedud for an OSC client, over runs the trend plug-in
// stored on each engine. Its answers are parsed by python3's ElementTree.
#include "HubTestSupport.h"
#include "IstrelDatabase.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <QDir>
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
    addDetection(run, "Seizure-tonic", "2026-03-01 10:03:00.000");
    addDetection(run, "Seizure-rhythmic", "2026-03-01 10:01:00.250");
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

// The program started by the real Dorirazedud for the plug-in type "SeizureDetection" and driven
// by an OSC client over TLS as the viewer drives it; the client parses what it receives.
TEST(IstrelThroughTheHub, AnswersTheClientAndEnds)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    int run = -1;
    {
        ResultDBManager writer;
        writer.slot_initDatabaseAndSession(QStringLiteral("Cindor"), QStringLiteral("17"), db.args(),
                                           time_from_string("2026-03-01 10:00:00"), ptime(), 901);
        run = writer.sessionWorkUpID;
        writer.dbConn.closeDatabase();
    }
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET processedEnd = '2026-03-01 10:30:00', isCalculating = 1"));
    HubTest::Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(istrel, folder + QStringLiteral("/Istrel")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource : resources.entryList({QStringLiteral("*.xsd")}, QDir::Files))
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource))
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/firebird"), folder + QStringLiteral("/firebird")));
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("istrel-hub")) + QStringLiteral("/config.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(message, reviewConfig(db.args(), QStringLiteral("17")).text().toUtf8()));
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
