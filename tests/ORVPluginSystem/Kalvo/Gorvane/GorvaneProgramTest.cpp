// The spike plug-in program build/app/Gorvane driven through its standard input and output as the
// Dorirazedud drives it, started in a folder of its own, on a generated recording with known
// spikes and its results on an embedded Firebird file read back with isql-fb.
#include "CindorDatabase.h"
#include "HubTestSupport.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"
#include "ViewerProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cmath>

using namespace PluginHarness;
using PluginTestSupport::InitialConfig;
using PluginTestSupport::message;

namespace {

const QString gorvane = QStringLiteral(QUORVEX_APP_DIR "/Gorvane");
const QStringList kElectrodes{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                              "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};

struct GorvaneProcess : PluginProcess
{
    explicit GorvaneProcess(const QStringList &environment = {})
        : PluginProcess({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\" 5 7"),
                         QuorvexTest::newScratchDir(QStringLiteral("gorvane-cwd")), gorvane},
                        environment, QStringLiteral("/bin/sh"))
    {}
};

// 60 s of the 19 electrodes with spikes, channel after channel as float32.
std::vector<float> recording()
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("spike-eeg"));
    const QByteArray script = "import sys\n"
                              "sys.path.insert(0, sys.argv[1])\n"
                              "import eeg_generator as g\n"
                              "eeg, _ = g.spike_recording(60.0, 256.0, 4311, factors=(3.0, 8.0), artefacts=False)\n"
                              "eeg.astype('<f4').tofile(sys.argv[2])\n";
    QByteArray out, err;
    std::vector<float> samples;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromLatin1(script),
                                 QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures"), dir + "/eeg.f32"},
                                QByteArray(), &out, &err) != 0) {
        ADD_FAILURE() << err.toStdString();
        return samples;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/eeg.f32");
    samples.resize(size_t(bytes.size()) / 4);
    memcpy(samples.data(), bytes.constData(), size_t(bytes.size()));
    return samples;
}

// The same 60 s (or `seconds` of the same generator) written as a BSF recording (one record per
// second; its first sample at 2020-01-01 00:00:01), with the peak times of the generated spikes in
// seconds.
struct SpikeFile
{
    QString path;
    std::vector<double> peaks;
};

SpikeFile spikeFile(int seconds = 60)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("spike-bsf"));
    const QByteArray script = "import sys\n"
                              "sys.path.insert(0, sys.argv[1])\n"
                              "import eeg_generator as g\n"
                              "eeg, spikes = g.spike_recording(float(sys.argv[3]), 256.0, 4311, factors=(3.0, 8.0),"
                              " artefacts=False)\n"
                              "g.write_bsf(sys.argv[2], eeg, g.ELECTRODES, [2] * len(g.ELECTRODES), 256.0)\n"
                              "print('\\n'.join('%.6f' % s['time'] for s in spikes))\n";
    SpikeFile file{dir + QStringLiteral("/spikes.bsf"), {}};
    QByteArray out, err;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromLatin1(script),
                                 QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures"), file.path, QString::number(seconds)},
                                QByteArray(), &out, &err, 300000) != 0) {
        ADD_FAILURE() << err.toStdString();
        return file;
    }
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            file.peaks.push_back(line.trimmed().toDouble());
    return file;
}

// `seconds` of the recording from second `first` as one block.
QByteArray secondsOf(const std::vector<float> &eeg, int first, int seconds)
{
    const int length = int(eeg.size() / 19);
    return floatBlock(seconds * 256, 19,
                      [&](int c, int i) { return eeg[size_t(c) * size_t(length) + size_t(first * 256 + i)]; });
}

QByteArray tenSeconds(const std::vector<float> &eeg, int first)
{
    return secondsOf(eeg, first, 10);
}

// How many of the generated peaks from `from` to `to` seconds (counted in `seen`) lie within 50 ms
// of a stored spike's span (begin, end in seconds).
int foundNear(const std::vector<double> &peaks, const std::vector<std::pair<double, double>> &spans, double from,
              double to, int &seen)
{
    int found = 0;
    seen = 0;
    for (const double peak : peaks) {
        if (peak < from || peak > to)
            continue;
        ++seen;
        for (const auto &span : spans)
            if (span.first - 0.05 <= peak && peak <= span.second + 0.05) {
                ++found;
                break;
            }
    }
    return found;
}

InitialConfig spikeConfig(const DBConnectionArgs &args)
{
    InitialConfig config;
    config.pluginType = QStringLiteral("Kalvo");
    config.sessionID = QStringLiteral("17");
    config.storageLocation = args.hostOrFolder;
    config.databaseName = args.databaseName;
    config.port = QStringLiteral("");
    config.user = QStringLiteral("");
    config.password = QStringLiteral("Zq7-not-in-any-log");
    config.guiEnabled = QStringLiteral("off");
    config.resultStorage = QStringLiteral("on");
    config.transferMarker = QStringLiteral("on");
    // The 60 s of the recording, as a client analysing it to its end says.
    config.beginTime = QStringLiteral("2026-03-01 08:00:00");
    config.endTime = QStringLiteral("2026-03-01 08:01:00");
    config.channels.clear();
    for (const QString &e : kElectrodes)
        config.channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"\" channelType=\"EEG\"/>").arg(e);
    return config;
}

std::function<bool(const OutputRecord &)> acknowledgementOrError(const char *type)
{
    return [type](const OutputRecord &r) { return r.isAcknowledgement(type) || r.kind == OutputRecord::Error; };
}

QString errorsOf(const std::vector<OutputRecord> &records)
{
    QString all;
    for (const OutputRecord &r : records)
        if (r.kind == OutputRecord::Error)
            all += QString::fromUtf8(r.payload) + QLatin1Char('\n');
    return all;
}

int markersIn(const std::vector<OutputRecord> &records)
{
    int n = 0;
    for (const OutputRecord &r : records)
        if (r.kind == OutputRecord::Numbered && r.payload.contains("<getResult plugin=\"Kalvo\">"))
            n += r.payload.count("<Marker Id=");
    return n;
}

// Sends `seconds` of the recording from second `first`, each block acknowledged.
void send(GorvaneProcess &plugin, const std::vector<float> &eeg, int seconds, int from, int first = 0)
{
    for (int s = first; s < first + seconds; s += 10) {
        plugin.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, s)));
        const int blockAck = plugin.waitFor(acknowledgementOrError("sendData"), from, 60000);
        ASSERT_GE(blockAck, 0);
        ASSERT_TRUE(plugin.records[size_t(blockAck)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
        from = blockAck + 1;
    }
}

// Sends the samples `first` to `end` of the recording as one block, acknowledged, and ends the
// program, which exits without an error.
void sendSamplesAndExit(GorvaneProcess &plugin, const std::vector<float> &eeg, int first, int end, int from)
{
    const int length = int(eeg.size() / 19);
    plugin.write(dataRecord("7", "float", {end - first, 19}, floatBlock(end - first, 19, [&](int c, int i) {
                                return eeg[size_t(c) * size_t(length) + size_t(first + i)];
                            })));
    const int ack = plugin.waitFor(acknowledgementOrError("sendData"), from, 60000);
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(errorsOf(plugin.records), QString());
}

// Sends the initial configuration for the database: the index of its acknowledgement, or -1
// (a failure of the test).
int configure(GorvaneProcess &plugin, const CindorTest::CindorDatabase &db)
{
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), spikeConfig(db.args()).text()));
    const int ack = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
    EXPECT_GE(ack, 0);
    if (ack < 0)
        return -1;
    const bool acknowledged = plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage");
    EXPECT_TRUE(acknowledged) << errorsOf(plugin.records).toStdString();
    return acknowledged ? ack : -1;
}

// Starts the program on the database, configures it and sends `seconds` of the recording.
void run(GorvaneProcess &plugin, const CindorTest::CindorDatabase &db, const std::vector<float> &eeg, int seconds)
{
    const int ack = configure(plugin, db);
    ASSERT_GE(ack, 0);
    send(plugin, eeg, seconds, ack + 1);
}

// An embedded Firebird database with the session (17, of patient 3) the program is started on.
bool createSessionDatabase(CindorTest::CindorDatabase &db, QString &error)
{
    if (!db.create(CindorTest::Engine::Firebird, error))
        return false;
    db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    return true;
}

// The engine refuses every update of the processed ranges (a trigger "refuse_update" that a test
// drops to end the loss).
bool refuseRangeUpdates(CindorTest::CindorDatabase &db)
{
    return db.exec(QStringLiteral("CREATE EXCEPTION update_refused 'update refused'")) &&
           db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_update FOR ProcessedRanges BEFORE UPDATE AS "
                                  "BEGIN EXCEPTION update_refused; END^\nSET TERM ; ^"));
}

// The client's message that the database is back.
QByteArray recoveryRecord()
{
    return messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                         message(QStringLiteral("KalvoDatabaseIsRecovered"), QStringLiteral("<isRecovered>yes</isRecovered>")));
}

// The client's message naming the analysis range.
QByteArray rangeRecord(const QString &from, const QString &to)
{
    return messageRecord("5", "7", QStringLiteral("pluginAnalysisTimeRangeConfig"),
                         message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                 QStringLiteral("<BeginTime>%1</BeginTime><EndTime>%2</EndTime>").arg(from, to)));
}

// A session database whose recording is the BSF file `path` (beginning at 2020-01-01 00:00:01),
// and the program configured to read it itself from `begin` to `end`: the index of the
// configuration's answer, -1 without one.
int configureOwnReading(GorvaneProcess &plugin, CindorTest::CindorDatabase &db, const QString &path, const QString &begin,
                        const QString &end)
{
    QString error;
    if (!createSessionDatabase(db, error)) {
        ADD_FAILURE() << error.toStdString();
        return -1;
    }
    db.exec(QStringLiteral("INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, modality) "
                           "VALUES (5, 17, ") +
            db.literal(path) + QStringLiteral(", '2020-01-01 00:00:01', 'EEG')"));
    InitialConfig config = spikeConfig(db.args());
    config.eegFromOutside = QStringLiteral("off");
    config.beginTime = begin;
    config.endTime = end;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    return plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
}

// A run killed after `seconds` of the recording: its row stays marked as calculating, with the
// still-alive stamp of its start.
void killAfter(const CindorTest::CindorDatabase &db, const std::vector<float> &eeg, int seconds)
{
    GorvaneProcess killed;
    run(killed, db, eeg, seconds);
    killed.process.kill();
    killed.process.waitForFinished(10000);
}

// A session database and a run over the whole 60-s recording `eeg`, ended by an exit.
void analyseWhole(CindorTest::CindorDatabase &db, const std::vector<float> &eeg)
{
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
    GorvaneProcess plugin;
    run(plugin, db, eeg, 60);
    plugin.write(exitRecord("7"));
    ASSERT_EQ(plugin.waitForExit(), 0);
    ASSERT_EQ(errorsOf(plugin.records), QString());
}

}  // namespace

TEST(GorvaneProgram, StartedWithoutIdentifiersRefuses)
{
    QProcess p;
    p.setWorkingDirectory(QuorvexTest::newScratchDir(QStringLiteral("gorvane-alone")));
    p.start(gorvane, QStringList());
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 255);
    EXPECT_TRUE(p.readAllStandardError().contains("Kalvo is not designed to run as a standalone executable."));
}

// Refused initial configurations: each with its text, nothing started, no acknowledgement, and
// the exit still ends the program. A recording begin on a day its month does not have gives no
// time to count the spikes from.
TEST(GorvaneProgram, InvalidInitialConfigurationsAreRefusedAndTheExitEndsTheProgram)
{
    struct Case
    {
        const char *gui, *storage, *marker, *fromOutside, *beginTime;
        const char *text;
    };
    const Case cases[] = {
        {"on", "off", "on", nullptr, nullptr,
         "KalvoCalc::initPlugin : If Gui is enabled, database storage flag \"ResultStorageInDBEnabled\" needs to enabled "
         "too."},
        {"off", "off", "off", nullptr, nullptr,
         "KalvoCalc::initPlugin : The flag \"ResultStorageInDBEnabled\" is disabled, as well as the flag "
         "\"TransferMarkerEnabled\". One of both has to be on. "},
        {"off", "on", "on", nullptr, "2026-02-30 08:00:00",
         "KalvoCalc::initPlugin : referenceTime seems not to be a valid datetime."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        GorvaneProcess plugin;
        DBConnectionArgs folder;
        folder.hostOrFolder = QuorvexTest::newScratchDir(QStringLiteral("no-database")) + QLatin1Char('/');
        folder.databaseName = QStringLiteral("results.FDB");
        InitialConfig config = spikeConfig(folder);
        config.guiEnabled = QLatin1String(c.gui);
        config.resultStorage = QLatin1String(c.storage);
        config.transferMarker = QLatin1String(c.marker);
        if (c.fromOutside)
            config.eegFromOutside = QLatin1String(c.fromOutside);
        if (c.beginTime)
            config.beginTime = QLatin1String(c.beginTime);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int error = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; });
        ASSERT_GE(error, 0);
        EXPECT_EQ(plugin.records[size_t(error)].payload.toStdString(), std::string(c.text));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(20000), 0);
        for (const OutputRecord &r : plugin.records)
            EXPECT_FALSE(r.isAcknowledgement("pluginSpecificMessage"));
    }
}

// A first run is killed half-way; the next start analyses the recording from its begin again and
// stores every spike once: what the killed run stored goes with its ranges.
TEST(GorvaneProgram, StoresTheSpikesOfARecordingAndResumesAKilledRunWithoutDuplicates)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    const std::vector<float> eeg = recording();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));

    killAfter(db, eeg, 60);
    ASSERT_GT(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")).value(0).toInt(), 0);
    // One of its spikes as one found on the eighth day of a longer recording: the run that starts
    // over removes it with the rest.
    db.exec(QStringLiteral("UPDATE KalvoMarkers SET beginTime = beginTime + 700000, endTime = endTime + 700000 "
                           "WHERE spikeEEGID = (SELECT MIN(spikeEEGID) FROM KalvoMarkers)"));
    // Its still-alive stamp ages past 90 s.
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2026-01-01 00:00:00'"));

    GorvaneProcess plugin;
    run(plugin, db, eeg, 60);
    const QByteArray info = [&] {
        for (const OutputRecord &r : plugin.records)
            if (r.kind == OutputRecord::Numbered && r.payload.contains("<ResultInfo>"))
                return r.payload;
        return QByteArray();
    }();
    EXPECT_TRUE(info.contains("<PeriodProcessed Begin=\"2026-03-01 08:00:00\" End=\"2026-03-01 08:01:00\"/>"
                              "<IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing>"))
        << info.toStdString();
    const int sent = markersIn(plugin.records);
    ASSERT_GT(sent, 0);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(errorsOf(plugin.records), QString());

    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")), QStringList{QString::number(sent)});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM markers m JOIN markerTypes t ON t.markertypeid = "
                                     "m.markertypeid WHERE t.markerTypeName = 'Spike-Kalvo'")),
              QStringList{QString::number(sent)});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkerSpikeEEGBlobs")), QStringList{QString::number(sent)});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoClusters c WHERE NOT EXISTS (SELECT 1 FROM KalvoMarkers "
                                     "k WHERE k.clusterID = c.clusterID)")),
              QStringList{"0"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT pluginName, pluginInfoVersionID, isCalculating FROM SessionsWorkedUp")),
              QStringList{"Gorvane|2.1.2|0"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT LEFT(parameterBlocks, 5) FROM SessionsWorkedUp")),
              QStringList{"<?xml"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges")),
              QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"});

    // The initial configuration carries the database password: no log holds it.
    QString logs;
    for (const QFileInfo &f : QDir(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log")).entryInfoList(QDir::Files))
        logs += QString::fromUtf8(QuorvexTest::readFile(f.absoluteFilePath()));
    EXPECT_FALSE(logs.isEmpty());
    EXPECT_FALSE(logs.contains(QStringLiteral("Zq7-not-in-any-log")));
}

// A run killed in the middle of the module's second batch has stored as processed only the
// seconds the module had analysed, so a client that goes on from the stored end (as the viewer's
// dialog offers it, in whole seconds) loses none of the seconds the killed run had received: the
// generated spikes between the first batch and the kill are found after the resume, and none is
// stored twice.
TEST(GorvaneProgram, ARunKilledInTheMiddleOfABatchResumesWhereItsSpikesEnd)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    const SpikeFile file = spikeFile();
    ASSERT_FALSE(file.peaks.empty());
    killAfter(db, eeg, 50);
    const QStringList range = db.rows(QStringLiteral("SELECT rangeEnd FROM ProcessedRanges"));
    ASSERT_EQ(range.size(), 1);
    const double storedEnd = range[0].toDouble();
    // The EEG of the module's first batch ends at about 29.3 s; the 20 s after it were received
    // but not analysed.
    EXPECT_GT(storedEnd, 25.0);
    EXPECT_LT(storedEnd, 32.0);
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2026-01-01 00:00:00'"));
    const int resumed = int(storedEnd);

    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginAnalysisTimeRangeConfig"),
                               message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                       QStringLiteral("<BeginTime>2026-03-01 08:00:%1</BeginTime>"
                                                      "<EndTime>2026-03-01 08:01:00</EndTime>")
                                           .arg(resumed))));
    from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage")) << errorsOf(plugin.records).toStdString();
    ASSERT_NO_FATAL_FAILURE(sendSamplesAndExit(plugin, eeg, resumed * 256, int(eeg.size() / 19), from + 1));

    std::vector<std::pair<double, double>> spans;
    for (const QString &row : db.rows(QStringLiteral("SELECT beginTime, endTime FROM KalvoMarkers ORDER BY beginTime")))
        spans.emplace_back(row.section(QLatin1Char('|'), 0, 0).toDouble(), row.section(QLatin1Char('|'), 1, 1).toDouble());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_GT(spans[i].first - spans[i - 1].first, 0.05) << "a spike stored twice at " << spans[i].first << " s";
    // Past the filter's settling after the resumed begin, up to the killed run's last block.
    int seen = 0;
    const int found = foundNear(file.peaks, spans, resumed + 3.0, 50.0, seen);
    ASSERT_GE(seen, 3);
    EXPECT_GE(found * 6, seen * 5) << found << " of " << seen;
    const QString at = QStringLiteral("2026-03-01 08:00:%1").arg(resumed);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin")),
              (QStringList{QStringLiteral("2026-03-01 08:00:00|") + at, at + QStringLiteral("|2026-03-01 08:01:00")}));
}

// A new start on a run analysed before that goes on from a begin time inside the stored seconds,
// without a pause (as a client resumes a run from a whole second at or before its stored end):
// the spikes the earlier run stored from there on are found again by the new analysis, so they
// go before it, and each spike is stored once. Those before the begin time stay, and the ranges
// hold the seconds before it and the new analysis after it.
TEST(GorvaneProgram, ABeginTimeInsideTheStoredSecondsStoresEachSpikeOnce)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    const std::vector<float> eeg = recording();
    ASSERT_NO_FATAL_FAILURE(analyseWhole(db, eeg));
    const QString spikes = QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime");
    const QStringList stored = db.rows(spikes);
    const auto before = [](const QStringList &begins, double seconds) {
        return std::count_if(begins.begin(), begins.end(), [seconds](const QString &b) { return b.toDouble() < seconds; });
    };
    ASSERT_GT(before(stored, 30.0), 0);
    ASSERT_LT(before(stored, 30.0), stored.size());

    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("KalvoBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2026-03-01 08:00:30</BeginTime>"))));
    from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    ASSERT_NO_FATAL_FAILURE(sendSamplesAndExit(plugin, eeg, 30 * 256, int(eeg.size() / 19), from + 1));

    const QStringList again = db.rows(spikes);
    for (int i = 1; i < again.size(); ++i)
        EXPECT_GT(again[i].toDouble() - again[i - 1].toDouble(), 0.05) << "a spike stored twice at " << again[i].toStdString();
    EXPECT_EQ(before(again, 30.0), before(stored, 30.0));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkerSpikeEEGBlobs")),
              QStringList{QString::number(again.size())});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin")),
              (QStringList{"2026-03-01 08:00:00|2026-03-01 08:00:30", "2026-03-01 08:00:30|2026-03-01 08:01:00"}));
}

// The calculation server feeds the recording up to the end its initial configuration names, then
// 75 s of zeros (five blocks of 15 s) that only flush the module's batches, on a new run and on a
// run continued from a begin time inside its stored seconds: no processed range reaches past the
// recorded end, however much of the padding the module analysed, and no spike of the padding is
// stored; the spikes before the end are those of a run that ends with the recording.
TEST(GorvaneProgram, TheZerosFedAfterTheRecordedEndAreNoProcessedSeconds)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const std::vector<float> eeg = recording();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
    const QString spikes = QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime");
    CindorTest::CindorDatabase reference;
    ASSERT_NO_FATAL_FAILURE(analyseWhole(reference, eeg));
    struct Case
    {
        const char *what;
        int begin;  // the begin time's second; -1: none, the run starts with its first block
        QStringList ranges;
    };
    const Case cases[] = {
        {"a new run", -1, {"2026-03-01 08:00:00|2026-03-01 08:01:00"}},
        {"a run continued at 30 s", 30, {"2026-03-01 08:00:00|2026-03-01 08:00:30", "2026-03-01 08:00:30|2026-03-01 08:01:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CindorTest::CindorDatabase db;
        if (c.begin < 0) {
            QString error;
            ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        } else {
            ASSERT_NO_FATAL_FAILURE(analyseWhole(db, eeg));
        }
        GorvaneProcess plugin;
        int from = configure(plugin, db);
        ASSERT_GE(from, 0);
        if (c.begin >= 0) {
            plugin.write(messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                       message(QStringLiteral("KalvoBeginTimeConfig"),
                                               QStringLiteral("<BeginTime>2026-03-01 08:00:%1</BeginTime>").arg(c.begin))));
            from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
            ASSERT_GE(from, 0);
            ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
                << errorsOf(plugin.records).toStdString();
        }
        const int first = std::max(0, c.begin);
        ASSERT_NO_FATAL_FAILURE(send(plugin, eeg, 60 - first, from + 1, first));
        const QByteArray zeros(15 * 256 * 19 * 4, '\0');
        for (int block = 0; block < 5; ++block) {
            const int at = int(plugin.records.size());
            plugin.write(dataRecord("7", "float", {15 * 256, 19}, zeros));
            const int ack = plugin.waitFor(acknowledgementOrError("sendData"), at, 60000);
            ASSERT_GE(ack, 0);
            ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(errorsOf(plugin.records), QString());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin")),
                  c.ranges);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime >= 60")), QStringList{"0"});
        if (c.begin < 0) {
            EXPECT_EQ(db.rows(spikes), reference.rows(spikes));
        }
    }
}

// A range analysed again whose bounds fall inside stored spikes (as a client's range does, in a
// spike's span): the new analysis stores the spikes that begin in the range, the one running
// past its end too, so the deletion before it takes exactly those. The spike running past the
// end is stored once, not kept beside its new copy, and the one beginning before the range and
// running into it stays once, as the new analysis, beginning after it, never stores it again.
TEST(GorvaneProgram, ARangeAnalysedAgainWithinSpikesStoresEachSpikeOnce)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    const std::vector<float> eeg = recording();
    ASSERT_NO_FATAL_FAILURE(analyseWhole(db, eeg));
    const QString spikes = QStringLiteral("SELECT beginTime, endTime FROM KalvoMarkers ORDER BY beginTime");
    const auto spansOf = [&] {
        std::vector<std::pair<double, double>> spans;
        for (const QString &row : db.rows(spikes))
            spans.emplace_back(row.section(QLatin1Char('|'), 0, 0).toDouble(),
                               row.section(QLatin1Char('|'), 1, 1).toDouble());
        return spans;
    };
    const std::vector<std::pair<double, double>> stored = spansOf();
    // The range begins inside a spike `first` and ends inside a later one `last`, at least 8 s
    // on, that no spike follows within half a second after its end; bounds on 1/64 s, whole
    // samples and microseconds.
    size_t first = stored.size(), last = stored.size();
    for (size_t i = 0; i < stored.size() && last == stored.size(); ++i)
        for (size_t j = i + 1; j < stored.size(); ++j)
            if (stored[i].first > 3.0 && stored[j].first - stored[i].second > 8.0 && stored[j].second < 58.0 &&
                (j + 1 == stored.size() || stored[j + 1].first > stored[j].second + 0.5) &&
                stored[i].second - stored[i].first > 0.05 && stored[j].second - stored[j].first > 0.05) {
                first = i;
                last = j;
                break;
            }
    ASSERT_LT(last, stored.size()) << "no two spikes to place the range in";
    const auto inside = [](const std::pair<double, double> &span) {
        return std::ceil((span.first + span.second) / 2.0 * 64.0) / 64.0;
    };
    const double a = inside(stored[first]), e = inside(stored[last]);
    const auto clock = [](double seconds) {
        return QStringLiteral("2026-03-01 08:00:%1").arg(seconds, 9, 'f', 6, QLatin1Char('0'));
    };

    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    plugin.write(rangeRecord(clock(a), clock(e)));
    from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    // The blocks run on to half a second after the last spike's end, as a client's block reaches
    // past a range's end.
    const int begin = int(std::lround(a * 256.0)), end = int(std::ceil((stored[last].second + 0.5) * 256.0));
    ASSERT_NO_FATAL_FAILURE(sendSamplesAndExit(plugin, eeg, begin, end, from + 1));

    const std::vector<std::pair<double, double>> spans = spansOf();
    const auto near = [&](double at) {
        return std::count_if(spans.begin(), spans.end(), [at](const auto &s) { return std::fabs(s.first - at) <= 0.05; });
    };
    EXPECT_EQ(near(stored[first].first), 1) << "the spike over the range's begin, at " << stored[first].first << " s";
    EXPECT_EQ(near(stored[last].first), 1) << "the spike over the range's end, at " << stored[last].first << " s";
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_GT(spans[i].first - spans[i - 1].first, 0.05) << "a spike stored twice at " << spans[i].first << " s";
    // The spikes outside the range stay as they were.
    for (const auto &s : stored)
        if (s.first < a || s.first > stored[last].second + 0.5) {
            EXPECT_EQ(near(s.first), 1) << s.first;
        }
}

// A range analysed again inside a stretch analysed before, its blocks running on past its end (a
// client's blocks do, and the plug-in's own reading in blocks of 120 s with its tolerance): the
// deletion before it takes the spikes beginning in the range only, so the new analysis stores
// only those and its processed range ends at the range's end. The spikes after it stay once, as
// the first run found them, and its seconds stay covered by that run's range; the client hears of
// the range's spikes only.
TEST(GorvaneProgram, ARangeAnalysedAgainStoresNoSpikeAfterItsEnd)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    const std::vector<float> eeg = recording();
    ASSERT_NO_FATAL_FAILURE(analyseWhole(db, eeg));
    const QString begins = QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime");
    const auto beginsOf = [&](double from, double to) {
        std::vector<double> found;
        for (const QString &row : db.rows(begins))
            if (row.toDouble() >= from && row.toDouble() < to)
                found.push_back(row.toDouble());
        return found;
    };
    const std::vector<double> after = beginsOf(30.0, 60.0);
    ASSERT_FALSE(beginsOf(30.0, 50.0).empty()) << "no spike in the blocks' seconds after the range";

    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    plugin.write(rangeRecord(QStringLiteral("2026-03-01 08:00:20"), QStringLiteral("2026-03-01 08:00:30")));
    from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    send(plugin, eeg, 30, from + 1, 20);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(errorsOf(plugin.records), QString());

    const std::vector<double> all = beginsOf(-1.0, 1e9);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i] - all[i - 1], 0.05) << "a spike stored twice at " << all[i] << " s";
    EXPECT_EQ(beginsOf(30.0, 60.0), after);
    EXPECT_EQ(markersIn(plugin.records), int(beginsOf(20.0, 30.0).size()));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin")),
              (QStringList{QStringLiteral("2026-03-01 08:00:00|2026-03-01 08:00:20"),
                           QStringLiteral("2026-03-01 08:00:20|2026-03-01 08:00:30"),
                           QStringLiteral("2026-03-01 08:00:30|2026-03-01 08:01:00")}));
}

// A client names a range to analyse and, before sending a block of it, another range, or a pause
// with a begin time inside it: the range's spikes are deleted and none of its seconds is
// analysed, so no stored range holds its stretch (it is analysed again when asked for) instead of
// one listing it as processed without a spike. On a run analysed before and on a new run.
TEST(GorvaneProgram, ARangeLeftBeforeItsFirstBlockIsNotStoredAsProcessed)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const auto clock = [](int second) {
        return QStringLiteral("2026-03-01 08:00:%1").arg(second, 2, 10, QLatin1Char('0'));
    };
    const auto beginTimeRecord = [&clock](int second) {
        return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                             message(QStringLiteral("KalvoBeginTimeConfig"),
                                     QStringLiteral("<BeginTime>%1</BeginTime>").arg(clock(second))));
    };
    struct Case
    {
        const char *what;
        bool analysedBefore;
        QByteArray records;  // after the initial configuration, written at once: two messages
        int sentFrom;        // the 20 s of blocks sent then begin there
        int unanalysedFrom, unanalysedTo;
    };
    const Case cases[] = {
        {"another range", true, rangeRecord(clock(20), clock(30)) + rangeRecord(clock(40), clock(50)), 40, 20, 30},
        {"a pause and a begin time in it", true,
         rangeRecord(clock(20), clock(30)) + controlRecord("5", "7", "pausePlugin") + beginTimeRecord(25) +
             controlRecord("5", "7", "continuePlugin"),
         25, 20, 25},
        {"a pause and a begin time in it on a new run", false,
         rangeRecord(clock(20), clock(30)) + controlRecord("5", "7", "pausePlugin") + beginTimeRecord(25) +
             controlRecord("5", "7", "continuePlugin"),
         25, 20, 25},
    };
    const std::vector<float> eeg = recording();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CindorTest::CindorDatabase db;
        if (c.analysedBefore) {
            ASSERT_NO_FATAL_FAILURE(analyseWhole(db, eeg));
        } else {
            QString error;
            ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        }
        const auto spikesIn = [&](int from, int to) {
            return db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime >= %1 AND beginTime < %2")
                               .arg(from)
                               .arg(to));
        };
        if (c.analysedBefore) {
            ASSERT_NE(spikesIn(c.unanalysedFrom, c.unanalysedTo), QStringList{"0"}) << "no spike in the range left";
        }

        GorvaneProcess plugin;
        int from = configure(plugin, db);
        ASSERT_GE(from, 0);
        plugin.write(c.records);
        for (int m = 0; m < 2; ++m) {
            from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
            ASSERT_GE(from, 0);
            ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
                << errorsOf(plugin.records).toStdString();
        }
        plugin.drain(1000);
        send(plugin, eeg, 20, int(plugin.records.size()), c.sentFrom);
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(errorsOf(plugin.records), QString());

        EXPECT_EQ(spikesIn(c.unanalysedFrom, c.unanalysedTo), QStringList{"0"});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges WHERE rangeBegin < %1 "
                                         "AND rangeEnd > %2")
                              .arg(c.unanalysedTo - 0.05)
                              .arg(c.unanalysedFrom + 0.05)),
                  QStringList())
            << db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin"))
                   .join(QLatin1Char(' '))
                   .toStdString();
    }
}

// A start while the run's still-alive stamp is fresh finds the run calculating elsewhere: it says
// so, refuses the blocks sent to it and leaves the other instance's spikes and ranges alone.
TEST(GorvaneProgram, ASecondStartOnARunStillCalculatingRefusesBlocksAndDeletesNothing)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    killAfter(db, eeg, 40);
    const QString spikes = QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers");
    const QString ranges = QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges");
    const QStringList spikesBefore = db.rows(spikes), rangesBefore = db.rows(ranges);
    ASSERT_NE(spikesBefore, QStringList{"0"});

    GorvaneProcess second;
    const int ack = configure(second, db);
    ASSERT_GE(ack, 0);
    bool elsewhere = false;
    for (const OutputRecord &r : second.records)
        elsewhere = elsewhere || r.payload.contains("<IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing>");
    EXPECT_TRUE(elsewhere);
    for (int s = 0; s < 20; s += 10) {
        second.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, s)));
        const int answer = second.waitFor(acknowledgementOrError("sendData"), ack + 1, 60000);
        ASSERT_GE(answer, 0);
        EXPECT_FALSE(second.records[size_t(answer)].isAcknowledgement("sendData"));
    }
    EXPECT_TRUE(errorsOf(second.records).contains(QStringLiteral("another instance of the same plugin type is already "
                                                                 "processing the same recording")))
        << errorsOf(second.records).toStdString();
    second.write(exitRecord("7"));
    second.waitForExit();

    EXPECT_EQ(db.rows(spikes), spikesBefore);
    EXPECT_EQ(db.rows(ranges), rangesBefore);
}

// A resumed run's first block that the framework refuses (another data type, dimensions that
// are not two, a size that does not match its dimensions) is dropped whole: the run does not start
// over, its spikes and ranges stay as stored.
TEST(GorvaneProgram, ARefusedFirstBlockDeletesNothing)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    killAfter(db, eeg, 40);
    // The killed instance's claim is stale: the next start resumes the run.
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2026-01-01 00:00:00'"));
    const QString spikes = QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers");
    const QString ranges = QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges");
    const QStringList spikesBefore = db.rows(spikes), rangesBefore = db.rows(ranges);
    ASSERT_NE(spikesBefore, QStringList{"0"});

    const QByteArray block = tenSeconds(eeg, 0);
    const struct
    {
        const char *what;
        QByteArray record;
    } cases[] = {
        {"double", dataRecord("7", "double", {2560, 19}, block)},
        {"three dimensions", dataRecord("7", "float", {2560, 19, 1}, block)},
        {"size", dataRecord("7", "float", {2560, 18}, block)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GorvaneProcess second;
        const int ack = configure(second, db);
        ASSERT_GE(ack, 0);
        second.write(c.record);
        const int answer = second.waitFor(acknowledgementOrError("sendData"), ack + 1, 60000);
        ASSERT_GE(answer, 0);
        EXPECT_FALSE(second.records[size_t(answer)].isAcknowledgement("sendData"));
        second.write(exitRecord("7"));
        second.waitForExit();
        EXPECT_EQ(db.rows(spikes), spikesBefore);
        EXPECT_EQ(db.rows(ranges), rangesBefore);
    }
}

// A well-formed block of another channel count than the initial configuration names is refused
// for itself: the blocks after it are analysed and stored, so the run stays claimed by this
// instance with its still-alive stamp going on, and no other workstation takes it over.
TEST(GorvaneProgram, ABlockOfTheWrongChannelCountKeepsTheRunClaimed)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    GorvaneProcess plugin;
    const int ack = configure(plugin, db);
    ASSERT_GE(ack, 0);
    send(plugin, eeg, 10, ack + 1);
    ASSERT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    for (const int wrong : {18, 20}) {
        SCOPED_TRACE(wrong);
        const int from = int(plugin.records.size());
        plugin.write(dataRecord("7", "float", {2560, wrong}, QByteArray(2560 * wrong * 4, '\0')));
        const int answer = plugin.waitFor(acknowledgementOrError("sendData"), from, 60000);
        ASSERT_GE(answer, 0);
        EXPECT_EQ(plugin.records[size_t(answer)].kind, OutputRecord::Error);
    }
    send(plugin, eeg, 20, int(plugin.records.size()), 10);
    plugin.drain(1000);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    EXPECT_FALSE(db.rows(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")).value(0).isEmpty());
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
}

// The database refuses a write of the first block (a trigger refusing the deletion of clusters):
// that block reports the loss, and the blocks after it are analysed and acknowledged as the
// results go unstored, instead of going unanswered.
TEST(GorvaneProgram, BlocksAfterTheDatabaseIsLostAreStillAcknowledged)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    killAfter(db, eeg, 40);
    ASSERT_NE(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoClusters")), QStringList{"0"});
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2026-01-01 00:00:00'"));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION delete_refused 'delete refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_delete FOR KalvoClusters BEFORE DELETE AS "
                                       "BEGIN EXCEPTION delete_refused; END^\nSET TERM ; ^")));

    GorvaneProcess second;
    int from = configure(second, db);
    ASSERT_GE(from, 0);
    for (int s = 0; s < 40; s += 10) {
        SCOPED_TRACE(s);
        second.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, s)));
        const int answer = second.waitFor(acknowledgementOrError("sendData"), from + 1, 30000);
        ASSERT_GE(answer, 0) << "no answer";
        EXPECT_EQ(second.records[size_t(answer)].isAcknowledgement("sendData"), s > 0)
            << errorsOf(second.records).toStdString();
        from = answer;
    }
    EXPECT_TRUE(errorsOf(second.records).contains(QStringLiteral("delete refused"))) << errorsOf(second.records).toStdString();
    second.write(exitRecord("7"));
    second.waitForExit();
}

// The database refuses the run's row at the initial configuration (a trigger on the inserts into
// SessionsWorkedUp): the configuration is answered with the error. The client sends it again:
// once the database takes the row, the retry sets the run up anew and its spikes are stored
// under it; while it still refuses, the retry is answered with the error too. Neither is
// acknowledged without a run.
TEST(GorvaneProgram, ARetriedInitialConfigurationAfterARefusedRunSetsTheRunUpOrIsRefused)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const std::vector<float> eeg = recording();
    for (const bool takenOnRetry : {false, true}) {
        SCOPED_TRACE(takenOnRetry ? "the database takes the run on the retry" : "the database still refuses the run");
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION insert_refused 'insert refused'")));
        ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_insert FOR SessionsWorkedUp BEFORE "
                                           "INSERT AS BEGIN EXCEPTION insert_refused; END^\nSET TERM ; ^")));
        GorvaneProcess plugin;
        const QByteArray config = messageRecord("5", "7", QStringLiteral("pluginConfig"), spikeConfig(db.args()).text());
        plugin.write(config);
        int answer = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
        ASSERT_GE(answer, 0) << "no answer to the first configuration";
        ASSERT_EQ(plugin.records[size_t(answer)].kind, OutputRecord::Error);
        EXPECT_TRUE(plugin.records[size_t(answer)].payload.contains("insert refused"))
            << plugin.records[size_t(answer)].payload.toStdString();

        if (takenOnRetry) {
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_insert")));
        }
        plugin.write(config);
        answer = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), answer + 1, 120000);
        ASSERT_GE(answer, 0) << "no answer to the retry";
        const OutputRecord &retry = plugin.records[size_t(answer)];
        if (!takenOnRetry) {
            EXPECT_EQ(retry.kind, OutputRecord::Error) << "the retry was acknowledged without a run";
            EXPECT_TRUE(retry.payload.contains("insert refused")) << retry.payload.toStdString();
            plugin.write(exitRecord("7"));
            EXPECT_EQ(plugin.waitForExit(20000), 0);
            for (const OutputRecord &r : plugin.records)
                EXPECT_FALSE(r.isAcknowledgement("pluginSpecificMessage"));
            EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{"0"});
            continue;
        }
        ASSERT_TRUE(retry.isAcknowledgement("pluginSpecificMessage")) << errorsOf(plugin.records).toStdString();
        send(plugin, eeg, 60, answer + 1);
        const int sent = markersIn(plugin.records);
        ASSERT_GT(sent, 0);
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        const QStringList runs = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp"));
        ASSERT_EQ(runs.size(), 1) << "no run set up by the retry";
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE sessionWorkUpID = ") + runs.first()),
                  QStringList{QString::number(sent)});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges")),
                  QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"});
    }
}

// Reading the recording itself, an initial configuration on a run with a stored range is refused
// after the run was found (the session has no files yet); the client's retry, once the file is
// there, reads the run's ranges again: each once, in the result information and in the ranges the
// next analysis range stores.
TEST(GorvaneProgram, ARetriedInitialConfigurationReadsTheRunsRangesOnce)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const SpikeFile file = spikeFile(60);
    ASSERT_FALSE(file.peaks.empty());
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO SessionsWorkedUp (sessionIDString, pluginName, isCalculating, "
                                       "pluginInfoVersionID) VALUES ('17', 'Gorvane', 0, '2.1.2')")));
    const QString run = db.rows(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp")).value(0);
    const QString stored = QStringLiteral("2020-01-01 00:00:01|2020-01-01 00:00:31");
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO ProcessedRanges (sessionWorkUpID, rangeBeginStr, rangeEndStr, "
                                       "rangeBegin, rangeEnd) VALUES (%1, '2020-01-01 00:00:01', '2020-01-01 00:00:31', "
                                       "0, 30)")
                            .arg(run)));
    GorvaneProcess plugin;
    InitialConfig config = spikeConfig(db.args());
    config.eegFromOutside = QStringLiteral("off");
    config.beginTime = QStringLiteral("2020-01-01 00:00:01");
    config.endTime = QStringLiteral("2020-01-01 00:01:01");
    const QByteArray configuration = messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text());
    plugin.write(configuration);
    int answer = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
    ASSERT_GE(answer, 0);
    ASSERT_TRUE(plugin.records[size_t(answer)].payload.contains("Nothing to analyze."))
        << errorsOf(plugin.records).toStdString();

    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, "
                                       "modality) VALUES (5, 17, ") +
                        db.literal(file.path) + QStringLiteral(", '2020-01-01 00:00:01', 'EEG')")));
    const int retried = answer + 1;
    plugin.write(configuration);
    answer = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), retried, 120000);
    ASSERT_GE(answer, 0);
    ASSERT_TRUE(plugin.records[size_t(answer)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    QByteArray info;
    for (size_t i = size_t(retried); i < size_t(answer); ++i)
        if (plugin.records[i].kind == OutputRecord::Numbered && plugin.records[i].payload.contains("<ResultInfo>"))
            info = plugin.records[i].payload;
    EXPECT_EQ(info.count("<PeriodProcessed "), 1) << info.toStdString();

    plugin.write(rangeRecord(QStringLiteral("2020-01-01 00:00:41"), QStringLiteral("2020-01-01 00:01:01")));
    const int exitRequest =
        plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; }, answer + 1, 300000);
    ASSERT_GE(exitRequest, 0) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    const QStringList ranges =
        db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY rangeBegin"));
    ASSERT_EQ(ranges.size(), 2) << ranges.join(" ; ").toStdString();
    EXPECT_EQ(ranges[0], stored);
    EXPECT_TRUE(ranges[1].startsWith(QStringLiteral("2020-01-01 00:00:41|"))) << ranges[1].toStdString();
}

// A database without the "Spike-Kalvo" marker type takes no spike: that is reported, and no
// second of the blocks counts as processed, so that a start after the type was added analyses
// them (they were claimed before, and their spikes were lost for good).
TEST(GorvaneProgram, SpikesTheDatabaseCannotTakeLeaveTheirSecondsUnprocessed)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM markerTypes WHERE markerTypeName = 'Spike-Kalvo'")));
    const std::vector<float> eeg = recording();
    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    for (int s = 0; s < 60; s += 10) {
        plugin.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, s)));
        const int answer = plugin.waitFor(acknowledgementOrError("sendData"), from + 1, 60000);
        ASSERT_GE(answer, 0) << "no answer";
        from = answer;
    }
    plugin.write(exitRecord("7"));
    plugin.waitForExit();
    EXPECT_TRUE(errorsOf(plugin.records).contains(QStringLiteral("the marker type \"Spike-Kalvo\" is missing")))
        << errorsOf(plugin.records).toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")), QStringList{"0"});
    const QStringList ends = db.rows(QStringLiteral("SELECT rangeEnd FROM ProcessedRanges"));
    ASSERT_FALSE(ends.isEmpty());
    for (const QString &end : ends)
        EXPECT_LT(end.toDouble(), 30.0) << ends.join(' ').toStdString();
}

// The database refuses the first block's range end (a trigger on the ranges' updates) and counts
// as lost; after the client's recovery message the new range begins where the stored seconds end
// and holds every block stored after it, the first one included, and the spikes the module reports
// after it keep their times.
TEST(GorvaneProgram, TheRangeAfterARecoveryHoldsEveryBlockStoredAfterIt)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(refuseRangeUpdates(db));
    for (int s = 0; s < 60; s += 10) {
        SCOPED_TRACE(s);
        if (s == 10) {
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_update")));
            plugin.write(recoveryRecord());
            from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
            ASSERT_GE(from, 0);
        }
        plugin.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, s)));
        from = plugin.waitFor(acknowledgementOrError("sendData"), from + 1, 60000);
        // The first block's refused write is reported as the loss of the database before the
        // block's acknowledgement.
        if (s == 0 && from >= 0 && !plugin.records[size_t(from)].isAcknowledgement("sendData"))
            from = plugin.waitFor(acknowledgementOrError("sendData"), from + 1, 60000);
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
    }
    EXPECT_TRUE(errorsOf(plugin.records).contains(QStringLiteral("update refused"))) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    plugin.waitForExit();
    const QStringList ranges =
        db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY procRangeID"));
    ASSERT_FALSE(ranges.isEmpty());
    // The module had analysed none of the first block when its write was refused: nothing was
    // discarded, and the new range holds the recording from its begin.
    EXPECT_EQ(ranges.last(), QStringLiteral("2026-03-01 08:00:00|2026-03-01 08:01:00")) << ranges.join(" ; ").toStdString();

    // The spikes stored after the recovery lie where a run without the loss puts them.
    CindorTest::CindorDatabase plain;
    ASSERT_TRUE(createSessionDatabase(plain, error)) << error.toStdString();
    {
        GorvaneProcess whole;
        run(whole, plain, eeg, 60);
        whole.write(exitRecord("7"));
        whole.waitForExit();
    }
    const QString times = QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime");
    const QStringList all = plain.rows(times), stored = db.rows(times);
    ASSERT_FALSE(stored.isEmpty());
    for (const QString &t : stored)
        EXPECT_TRUE(all.contains(t)) << t.toStdString() << " not in " << all.join(" ").toStdString();
}

// An analysis range shorter than 0.1 s (its end at its begin, or 50 ms after it) cannot be kept
// as a processed range: it is refused, and the run goes on as before it. The stored range still
// grows with the blocks that follow, and the spikes already stored stay once.
TEST(GorvaneProgram, AnAnalysisRangeShorterThanATenthOfASecondIsRefused)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    GorvaneProcess plugin;
    int from = configure(plugin, db);
    ASSERT_GE(from, 0);
    // 40 s sent: the module's first batch (to about 29.3 s) is analysed and stored.
    send(plugin, eeg, 40, from + 1);
    from = int(plugin.records.size()) - 1;
    const QString spikes = QStringLiteral("SELECT beginTime FROM KalvoMarkers ORDER BY beginTime");
    const QString ranges = QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges");
    const QStringList storedBefore = db.rows(spikes), rangesBefore = db.rows(ranges);
    ASSERT_FALSE(storedBefore.isEmpty());
    ASSERT_EQ(rangesBefore.size(), 1);
    ASSERT_NE(rangesBefore.first(), QStringLiteral("2026-03-01 08:00:00|2026-03-01 08:00:00"));
    for (const char *end : {"2026-03-01 08:00:10", "2026-03-01 08:00:10.050000"}) {
        SCOPED_TRACE(end);
        plugin.write(rangeRecord(QStringLiteral("2026-03-01 08:00:10"), QLatin1String(end)));
        from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
        ASSERT_GE(from, 0);
        EXPECT_EQ(plugin.records[size_t(from)].kind, OutputRecord::Error) << "the range was acknowledged";
        EXPECT_TRUE(plugin.records[size_t(from)].payload.contains("shorter than 0.1 s"))
            << plugin.records[size_t(from)].payload.toStdString();
    }
    EXPECT_EQ(db.rows(ranges), rangesBefore);
    EXPECT_EQ(db.rows(spikes), storedBefore);
    send(plugin, eeg, 20, from + 1, 40);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(db.rows(ranges), QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"});
    const QStringList storedAfter = db.rows(spikes);
    QStringList once = storedAfter;
    once.removeDuplicates();
    EXPECT_EQ(once, storedAfter);
    for (const QString &t : storedBefore)
        EXPECT_TRUE(storedAfter.contains(t)) << t.toStdString();
}

// Messages refused while a run goes on (a range shorter than 0.1 s, one whose end is no date, one
// ending before its begin, a begin time after the recording's end, the initial configuration
// again, here without result storage): each is refused
// with its error and the run goes on as if it had never come, its spikes and its processed range
// the same as those of a run without it.
TEST(GorvaneProgram, AMessageRefusedDuringARunLeavesItsAnalysisAsBefore)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const std::vector<float> eeg = recording();
    const QString spikes = QStringLiteral(
        "SELECT m.beginTime, m.endTime, k.beginTime, k.endTime, k.spikeType, c.clusterLabel FROM KalvoMarkers k JOIN "
        "markers m ON m.markerid = k.markerID JOIN KalvoClusters c ON c.clusterID = k.clusterID ORDER BY k.beginTime");
    const QString ranges = QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges");
    CindorTest::CindorDatabase whole;
    analyseWhole(whole, eeg);
    const QStringList expected = whole.rows(spikes);
    ASSERT_FALSE(expected.isEmpty());

    struct Case
    {
        const char *name;
        std::function<QByteArray(const CindorTest::CindorDatabase &)> record;
        const char *error;
    };
    const Case cases[] = {
        {"range shorter than 0.1 s",
         [](const CindorTest::CindorDatabase &) {
             return rangeRecord(QStringLiteral("2026-03-01 08:00:10"), QStringLiteral("2026-03-01 08:00:10.050000"));
         },
         "shorter than 0.1 s"},
        {"range ending on a day the month does not have",
         [](const CindorTest::CindorDatabase &) {
             return rangeRecord(QStringLiteral("2026-03-01 08:00:10"), QStringLiteral("2026-02-30 08:00:20"));
         },
         "end time seems not to be a valid datetime"},
        {"range ending before its begin",
         [](const CindorTest::CindorDatabase &) {
             return rangeRecord(QStringLiteral("2026-03-01 08:00:20"), QStringLiteral("2026-03-01 08:00:10"));
         },
         "ends before it begins"},
        {"begin time after the recording's end",
         [](const CindorTest::CindorDatabase &) {
             return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                  message(QStringLiteral("KalvoBeginTimeConfig"),
                                          QStringLiteral("<BeginTime>2026-03-01 08:02:00</BeginTime>"
                                                         "<EndTime>2026-03-01 08:00:10.050000</EndTime>")));
         },
         "must lay before the recording end time"},
        {"initial configuration again",
         [](const CindorTest::CindorDatabase &db) {
             InitialConfig withoutStorage = spikeConfig(db.args());
             withoutStorage.resultStorage = QStringLiteral("off");
             return messageRecord("5", "7", QStringLiteral("pluginConfig"), withoutStorage.text());
         },
         "already initialized"},
        {"initial configuration its schema refuses",
         [](const CindorTest::CindorDatabase &db) {
             InitialConfig withoutSession = spikeConfig(db.args());
             return messageRecord("5", "7", QStringLiteral("pluginConfig"),
                                  withoutSession.text().replace(QStringLiteral("SessionID>"), QStringLiteral("Session>")));
         },
         "Validation of pluginconfig-xml against schema file failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        GorvaneProcess plugin;
        int from = configure(plugin, db);
        ASSERT_GE(from, 0);
        send(plugin, eeg, 40, from + 1);
        plugin.write(c.record(db));
        from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), int(plugin.records.size()), 30000);
        ASSERT_GE(from, 0);
        EXPECT_EQ(plugin.records[size_t(from)].kind, OutputRecord::Error) << "the message was acknowledged";
        EXPECT_TRUE(plugin.records[size_t(from)].payload.contains(c.error))
            << plugin.records[size_t(from)].payload.toStdString();
        send(plugin, eeg, 20, from + 1, 40);
        // The run is still claimed as calculated here: another start only reviews it.
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(db.rows(ranges), QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"});
        EXPECT_EQ(db.rows(spikes), expected);
    }
}

// A recording that begins in the last minute of 9999, without an end time: the seconds processed
// past the turn of the year give an end the calendar does not hold. Each such progress is reported
// with the controller's error and leaves the processed range where it was, at a time of 9999; the
// blocks are still answered and the exit ends the program.
TEST(GorvaneProgram, AProgressPastTheLastYearIsReportedAndTheRangeKeepsItsLastEnd)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const std::vector<float> eeg = recording();
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    InitialConfig config = spikeConfig(db.args());
    config.beginTime = QStringLiteral("9999-12-31 23:59:20");
    config.endTime = QString();
    GorvaneProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    int from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    // A block whose spikes lie past the year is failed by the calculation core with its own error.
    const auto answered = [](const OutputRecord &r) {
        return r.isAcknowledgement("sendData") ||
               (r.kind == OutputRecord::Error && r.payload.startsWith("KalvoCalcCore::slot_sendData"));
    };
    // 90 s: the recording's first 30 s, then a flat stretch without spikes, whose batches the
    // module completes past the turn of the year.
    const QByteArray flat = floatBlock(2560, 19, [](int, int) { return 0.0f; });
    for (int s = 0; s < 90; s += 10) {
        plugin.write(dataRecord("7", "float", {2560, 19}, s < 30 ? tenSeconds(eeg, s) : flat));
        from = plugin.waitFor(answered, from + 1, 60000);
        ASSERT_GE(from, 0) << "the block at " << s << " s was not answered";
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    const QString errors = errorsOf(plugin.records);
    EXPECT_TRUE(errors.contains("KalvoCalc::slot_updateActProcEnd - processed time not updated as calculated "
                                "processedEntime would be invalid."))
        << errors.toStdString();
    const QStringList ranges = db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges"));
    ASSERT_EQ(ranges.size(), 1) << ranges.join(' ').toStdString();
    EXPECT_TRUE(ranges.first().startsWith("9999-12-31 23:59:20|9999-12-31 23:59:")) << ranges.first().toStdString();
    EXPECT_GT(ranges.first(), QStringLiteral("9999-12-31 23:59:20|9999-12-31 23:59:20")) << "no progress was stored";
}

// A block or a begin time that waits for a processor which is never configured (no bipolar
// channel can be built from the electrodes), and the exit that comes meanwhile: the program ends
// normally.
TEST(GorvaneProgram, AnExitWhileARecordWaitsForTheProcessorEndsTheProgramNormally)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"block", dataRecord("7", "float", {256, 19}, QByteArray(256 * 19 * 4, '\0'))},
        {"begin time", messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                     message(QStringLiteral("KalvoBeginTimeConfig"),
                                             QStringLiteral("<BeginTime>2026-03-01 08:00:20</BeginTime>")))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        GorvaneProcess plugin;
        InitialConfig config = spikeConfig(db.args());
        config.channels.clear();
        for (int channel = 1; channel <= 19; ++channel)
            config.channels +=
                QStringLiteral("<Channel posLabel=\"X%1\" negLabel=\"\" channelType=\"EEG\"/>").arg(channel);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int refused = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
        ASSERT_GE(refused, 0);
        ASSERT_EQ(plugin.records[size_t(refused)].kind, OutputRecord::Error);
        plugin.write(c.second);
        plugin.drain(1000);
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(90000), 0) << plugin.errors.toStdString();
    }
}

// A second recovery message with no loss before it: the range it opens begins where the last one
// ends, not as far again as the seconds the loss before the first recovery discarded, so no range
// claims seconds never sent and the seconds analysed after it lie in a range.
TEST(GorvaneProgram, ASecondRecoveryWithoutALossOpensItsRangeWhereTheLastEnds)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    InitialConfig config = spikeConfig(db.args());
    config.endTime = QStringLiteral("2026-03-01 08:05:00");
    GorvaneProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    int from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
    ASSERT_GE(from, 0);
    ++from;
    const auto recover = [&]() {
        plugin.write(recoveryRecord());
        from = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from, 30000);
        ASSERT_GE(from, 0);
        ++from;
    };
    // Block n holds seconds 10 n of the recording's time (its EEG repeats the 60-s recording).
    for (int n = 0; n < 13; ++n) {
        SCOPED_TRACE(n);
        if (n == 4) {
            ASSERT_TRUE(refuseRangeUpdates(db));  // 40 to 70 s lost
        } else if (n == 7) {
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_update")));
            recover();
        } else if (n == 10) {
            recover();  // no loss before it
        }
        plugin.write(dataRecord("7", "float", {2560, 19}, tenSeconds(eeg, (10 * n) % 60)));
        for (;;) {
            const int at = plugin.waitFor(acknowledgementOrError("sendData"), from, 60000);
            ASSERT_GE(at, 0);
            from = at + 1;
            if (plugin.records[size_t(at)].isAcknowledgement("sendData"))
                break;
        }
    }
    plugin.write(exitRecord("7"));
    plugin.waitForExit();
    const QStringList ranges =
        db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY procRangeID"));
    ASSERT_EQ(ranges.size(), 3) << ranges.join(" ; ").toStdString();
    // The second range ends where the third begins, and no range reaches past the 130 s sent.
    EXPECT_EQ(ranges[1].section(QLatin1Char('|'), 1), ranges[2].section(QLatin1Char('|'), 0, 0)) << ranges.join(" ; ").toStdString();
    for (const QString &range : ranges)
        EXPECT_LE(range.section(QLatin1Char('|'), 1), QStringLiteral("2026-03-01 08:02:10")) << ranges.join(" ; ").toStdString();
    // Every spike stored lies inside a range (seconds after the recording's begin).
    const QStringList seconds = db.rows(QStringLiteral("SELECT rangeBegin, rangeEnd FROM ProcessedRanges ORDER BY procRangeID"));
    for (const QString &begin : db.rows(QStringLiteral("SELECT beginTime FROM KalvoMarkers"))) {
        bool inside = false;
        for (const QString &range : seconds)
            inside = inside || (begin.toDouble() >= range.section(QLatin1Char('|'), 0, 0).toDouble() &&
                                begin.toDouble() <= range.section(QLatin1Char('|'), 1).toDouble());
        EXPECT_TRUE(inside) << begin.toStdString() << " s outside " << seconds.join(" ; ").toStdString();
    }
}

// A recovery message before the first block of a run that was asked for a later range (after a
// loss while it was configured, say): the first block analyses that range and keeps what the
// earlier run stored before it, instead of starting the run over from the recording's begin.
TEST(GorvaneProgram, ARecoveryBeforeTheFirstBlockKeepsTheSpikesBeforeTheRangeAskedFor)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    {
        GorvaneProcess first;
        run(first, db, eeg, 40);
        first.write(exitRecord("7"));
        first.waitForExit();
    }
    const QString early = QStringLiteral("SELECT beginTime FROM KalvoMarkers WHERE beginTime < 30 ORDER BY beginTime");
    const QStringList before = db.rows(early);
    ASSERT_FALSE(before.isEmpty());

    GorvaneProcess second;
    int from = configure(second, db);
    ASSERT_GE(from, 0);
    second.write(messageRecord("5", "7", QStringLiteral("pluginAnalysisTimeRangeConfig"),
                               message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                       QStringLiteral("<BeginTime>2026-03-01 08:00:30</BeginTime>"
                                                      "<EndTime>2026-03-01 08:01:00</EndTime>"))));
    from = second.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    ASSERT_TRUE(second.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(second.records).toStdString();
    second.write(recoveryRecord());
    from = second.waitFor(acknowledgementOrError("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(from, 0);
    send(second, eeg, 30, from + 1, 30);
    second.write(exitRecord("7"));
    second.waitForExit();

    EXPECT_EQ(db.rows(early), before);
    const QStringList ranges = db.rows(QStringLiteral(
        "SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges WHERE rangeEnd - rangeBegin > 0.1 ORDER BY rangeBegin"));
    // The first run ended in the middle of the module's second batch: its range ends where the
    // spikes of the second batch can begin, at about 29.1 s (the filter's delay, the module's
    // window and its search reach before the 32 s sent).
    ASSERT_EQ(ranges.size(), 2) << ranges.join(" ; ").toStdString();
    EXPECT_TRUE(ranges[0].startsWith(QStringLiteral("2026-03-01 08:00:00|2026-03-01 08:00:29."))) << ranges[0].toStdString();
    EXPECT_EQ(ranges[1], QStringLiteral("2026-03-01 08:00:30|2026-03-01 08:01:00"));
}

// The hub starts the program for the plug-in type "Kalvo" and relays a client's run to it: the
// initial configuration acknowledged once the processor is configured, the blocks one by one, the
// exit.
TEST(GorvaneProgram, ServesAClientThroughTheDorirazedud)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    // The hub runs only programs of its own folder: the plug-in goes there with the resources it
    // reads beside itself; its libraries, modules and database engine stay in the build's folder.
    HubTest::Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(gorvane, folder + QStringLiteral("/Gorvane")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource :
         resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc"), QStringLiteral("fyrel.dat")}, QDir::Files))
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource)) {
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
        }
    for (const char *shared : {"/firebird", "/Modules"})
        ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR) + shared, folder + shared));
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("gorvane-hub")) + QStringLiteral("/config.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(message, spikeConfig(db.args()).text().toUtf8()));
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("trend_plugin"), report, 120000,
                            {"--product", "Kalvo", "--message", message, "--seconds", "60", "--channels", "19"}))
        << report.toStdString();
    hub.stop();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT s.pluginName, r.rangeBeginStr, r.rangeEndStr, s.isCalculating FROM "
                                     "SessionsWorkedUp s JOIN ProcessedRanges r ON r.sessionWorkUpID = "
                                     "s.sessionWorkUpID")),
              QStringList{"Gorvane|2026-03-01 08:00:00|2026-03-01 08:01:00|0"});
}

// Pause, a begin time and continue start the analysis again at that time: what was stored after
// it is deleted, the new processor counts from the new begin and every spike is stored once.
TEST(GorvaneProgram, PauseBeginTimeAndContinueAnalyseAgainWithoutDuplicates)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
    GorvaneProcess plugin;
    run(plugin, db, eeg, 60);
    const int first = markersIn(plugin.records);
    ASSERT_GT(first, 0);
    // One of its spikes as one found on the eighth day of a longer recording: the begin time
    // removes it with the rest, since the ranges no longer hold its seconds.
    db.exec(QStringLiteral("UPDATE KalvoMarkers SET beginTime = beginTime + 700000, endTime = endTime + 700000 "
                           "WHERE spikeEEGID = (SELECT MIN(spikeEEGID) FROM KalvoMarkers)"));

    // Continue without a begin time is refused; then the begin time and continue.
    const size_t before = plugin.records.size();
    plugin.write(controlRecord("5", "7", "pausePlugin") + controlRecord("5", "7", "continuePlugin"));
    const int noBegin = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, int(before));
    ASSERT_GE(noBegin, 0);
    EXPECT_EQ(plugin.records[size_t(noBegin)].payload,
              QByteArray("KalvoCalc::continuePlugin : Kalvo didn't receive a new begin time."));
    // The first pause's new processor is made and configured before the client's next pause.
    plugin.drain(2000);
    // As a client sends them: pause, begin time and continue at once, while the new processor is
    // still being made.
    plugin.write(controlRecord("5", "7", "pausePlugin") +
                 messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("KalvoBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2026-03-01 08:00:00</BeginTime>"))) +
                 controlRecord("5", "7", "continuePlugin"));
    for (int i = 0; i < 100 && db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")).value(0) != "0"; ++i)
        plugin.drain(100);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")), QStringList{"0"});
    // The clusters of the deleted spikes go with them.
    for (int i = 0; i < 50 && db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoClusters")).value(0) != "0"; ++i)
        plugin.drain(100);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoClusters")), QStringList{"0"});
    plugin.drain(500);
    EXPECT_EQ(errorsOf(plugin.records).count(QLatin1Char('\n')), 1) << errorsOf(plugin.records).toStdString();
    const int restart = int(plugin.records.size());
    send(plugin, eeg, 60, restart);
    int second = 0;
    for (size_t i = size_t(restart); i < plugin.records.size(); ++i)
        if (plugin.records[i].kind == OutputRecord::Numbered && plugin.records[i].payload.contains("<Marker Id="))
            second += plugin.records[i].payload.count("<Marker Id=");
    // The same EEG gives the same spikes.
    EXPECT_EQ(second, first);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")), QStringList{QString::number(first)});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime < 0 OR endTime > 60")),
              QStringList{"0"});
    // The first range ended where the begin time deleted its spikes, at its begin: it is gone,
    // and only the analysis after the begin time holds the minute.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges ORDER BY procRangeID")),
              (QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"}));
}

// A client's second pause arrives while the first pause's processor is still being made or
// configured (at once, and after delays that fall into the making and the configuration), with
// the begin time, the continue and the next block right behind it: the processors asked for in
// between are dropped, only the last one is configured, once, and the block goes to it after its
// configuration. Every round finds the spikes of the block again and reports nothing.
TEST(GorvaneProgram, ASecondPauseDuringTheNewProcessorsConfigurationLeavesOneConfiguredProcessor)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    const std::vector<float> eeg = recording();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
    // The network answers after 32 s of EEG: every round sends 40 s.
    GorvaneProcess plugin;
    run(plugin, db, eeg, 40);
    const int first = markersIn(plugin.records);
    ASSERT_GT(first, 0);

    const QByteArray restart =
        controlRecord("5", "7", "pausePlugin") +
        messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                      message(QStringLiteral("KalvoBeginTimeConfig"), QStringLiteral("<BeginTime>2026-03-01 08:00:00</BeginTime>"))) +
        controlRecord("5", "7", "continuePlugin") + dataRecord("7", "float", {40 * 256, 19}, secondsOf(eeg, 0, 40));
    for (const int delay : {0, 20, 60, 150, 400}) {
        SCOPED_TRACE(delay);
        const size_t from = plugin.records.size();
        plugin.write(controlRecord("5", "7", "pausePlugin"));
        if (delay > 0)
            plugin.drain(delay);
        plugin.write(restart);
        const int blockAck = plugin.waitFor(acknowledgementOrError("sendData"), int(from), 60000);
        ASSERT_GE(blockAck, 0) << errorsOf(plugin.records).toStdString();
        ASSERT_TRUE(plugin.records[size_t(blockAck)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
        plugin.drain(300);
        std::vector<OutputRecord> round(plugin.records.begin() + long(from), plugin.records.end());
        EXPECT_EQ(errorsOf(round), QString());
        // The same block on a new processor counting from the same begin gives the same spikes.
        EXPECT_EQ(markersIn(round), first);
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")), QStringList{QString::number(first)});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime < 0 OR endTime > 40")),
              QStringList{"0"});
}

// With GUIEnabled the program shows its review window on the X server when the hub starts it,
// initialises it with the run's parameter block, and still ends through the window's
// pre-processing thread when the client exits; the window's settings land in the machine-wide
// settings folder.
TEST(GorvaneProgram, ShowsItsReviewWindowWhenTheHubStartsItWithTheGUI)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the window needs it";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    HubTest::Hub hub;
    hub.platform = QStringLiteral("xcb");
    hub.display = xvfb.display;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(gorvane, folder + QStringLiteral("/Gorvane")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource :
         resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc"), QStringLiteral("fyrel.dat")}, QDir::Files))
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource)) {
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
        }
    for (const char *shared : {"/firebird", "/Modules"})
        ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR) + shared, folder + shared));
    if (!QFile::exists(folder + QStringLiteral("/GUI.rcc"))) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/GUI.rcc"), folder + QStringLiteral("/GUI.rcc")));
    }
    const QString settings = QuorvexTest::machineDataDir() + QStringLiteral("/ORV/KalvoSettings.cfg");
    QFile::remove(settings);
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();

    InitialConfig config = spikeConfig(db.args());
    config.guiEnabled = QStringLiteral("on");
    config.showGUIOnStartUp = QStringLiteral("on");
    config.windowTitle = QStringLiteral("Review");
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("gorvane-gui")) + QStringLiteral("/config.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(message, config.text().toUtf8()));
    const auto peer = hub.startPeer(QStringLiteral("trend_plugin"),
                                    {"--product", "Kalvo", "--message", message, "--seconds", "60", "--channels", "19"});
    // The X server's own list of windows names the review window while the client sends.
    const QString title = QStringLiteral("Kalvo - not for clinical use - Review - analyzing - current endtime: ");
    QString windows;
    for (int i = 0; i < 300 && !windows.contains(title) && peer->state() == QProcess::Running; ++i) {
        QByteArray out, err;
        QuorvexTest::runProgram(QStringLiteral("xwininfo"),
                                {QStringLiteral("-display"), xvfb.display, QStringLiteral("-root"), QStringLiteral("-tree")},
                                QByteArray(), &out, &err);
        windows = QString::fromUtf8(out);
        if (!windows.contains(title))
            QTest::qWait(200);
    }
    EXPECT_TRUE(windows.contains(title)) << windows.toStdString();
    EXPECT_TRUE(peer->waitForFinished(120000));
    const QString report = QString::fromUtf8(peer->readAll());
    EXPECT_EQ(peer->exitCode(), 0) << report.toStdString() << hub.output().toStdString();
    hub.stop();
    // The exit saved the shown window's state.
    EXPECT_TRUE(QFileInfo::exists(settings));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges")),
              QStringList{"2026-03-01 08:00:00|2026-03-01 08:01:00"});
}

// The viewer's window messages reach the review window: a SelectMarker of a stored spike selects
// it (acknowledged), one of a time without a spike is refused (not acknowledged), and
// HideWindowConfig takes the window off the screen.
TEST(GorvaneProgram, TheViewersWindowMessagesReachTheReviewWindow)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb is not installed or does not start; the window needs it";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    const std::vector<float> eeg = recording();
    ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
    GorvaneProcess plugin({QStringLiteral("DISPLAY=") + xvfb.display, QStringLiteral("QT_QPA_PLATFORM=xcb")});
    InitialConfig config = spikeConfig(db.args());
    config.guiEnabled = QStringLiteral("on");
    config.showGUIOnStartUp = QStringLiteral("on");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int ack = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage")) << errorsOf(plugin.records).toStdString();
    send(plugin, eeg, 60, ack + 1);
    // The spike as the viewer names it: its stored begin with six fractional digits.
    QString stored = db.rows(QStringLiteral("SELECT m.beginTime FROM markers m JOIN KalvoMarkers k ON "
                                            "k.markerID = m.markerid ORDER BY k.beginTime"))
                         .value(0);
    if (stored.size() == 24)
        stored += QStringLiteral("00");
    ASSERT_EQ(stored.size(), 26) << stored.toStdString();
    const auto select = [&](const QString &time, int timeoutMs) {
        const int from = int(plugin.records.size());
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginSelectMarker"),
                                   message(QStringLiteral("KalvoSelectMarker"),
                                           QStringLiteral("<BeginTime>") + time + QStringLiteral("</BeginTime>"))));
        const int answer = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from, timeoutMs);
        if (answer < 0)
            return QByteArray("no answer");
        const OutputRecord &r = plugin.records[size_t(answer)];
        return r.kind == OutputRecord::Error ? r.payload : QByteArray("acknowledged");
    };
    EXPECT_EQ(select(stored, 30000), QByteArray("acknowledged")) << errorsOf(plugin.records).toStdString();
    // A time without a spike is not acknowledged (the framework only logs the refusal).
    EXPECT_EQ(select(QStringLiteral("2026-03-01 07:00:00"), 3000), QByteArray("no answer"));

    // Shown on the X server: xdotool finds it among the viewable windows.
    const auto mapped = [&] {
        QByteArray out, err;
        QuorvexTest::runProgram(QStringLiteral("/usr/bin/env"),
                                {QStringLiteral("DISPLAY=") + xvfb.display, QStringLiteral("xdotool"),
                                 QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("Kalvo - not for clinical use")},
                                QByteArray(), &out, &err);
        return !out.trimmed().isEmpty();
    };
    EXPECT_TRUE(mapped());
    const int from = int(plugin.records.size());
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginHideWindowConfig"),
                               message(QStringLiteral("KalvoHideWindowConfig"),
                                       QStringLiteral("<IsWindowShown>off</IsWindowShown>"))));
    const int hidden = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), from, 30000);
    ASSERT_GE(hidden, 0);
    EXPECT_TRUE(plugin.records[size_t(hidden)].isAcknowledgement("pluginSpecificMessage"));
    for (int i = 0; i < 50 && mapped(); ++i)
        plugin.drain(100);
    EXPECT_FALSE(mapped());
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
}

// Reading the recording itself needs the session's files in the database: a session with none
// (a video only) is refused with its text, and nothing is acknowledged.
TEST(GorvaneProgram, OwnReadingOfASessionWithoutFilesIsRefused)
{
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    db.exec(QStringLiteral("INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, modality) VALUES "
                           "(5, 17, '/archive/a.mp4', '2026-03-01 08:00:00', 'Video')"));
    GorvaneProcess plugin;
    InitialConfig config = spikeConfig(db.args());
    config.eegFromOutside = QStringLiteral("off");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int refused = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, 0, 60000);
    ASSERT_GE(refused, 0);
    EXPECT_EQ(plugin.records[size_t(refused)].payload,
              QByteArray("KalvoCalc::initPlugin - The list of file paths retrieved from the database for analysis is "
                         "empty. Nothing to analyze."));
    // A configured processor would acknowledge the refused configuration.
    plugin.drain(3000);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
    for (const OutputRecord &r : plugin.records)
        EXPECT_FALSE(r.isAcknowledgement("pluginSpecificMessage"));
}

// The session's recording is there but cannot be opened (not an EEG file of any format): the
// reading started by the analysis range reports it, instead of waiting for blocks that never come.
TEST(GorvaneProgram, OwnReadingOfARecordingThatCannotBeOpenedIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.bsf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString begin = QStringLiteral("2020-01-01 00:00:01"), end = QStringLiteral("2020-01-01 00:01:01");
    CindorTest::CindorDatabase db;
    GorvaneProcess plugin;
    const int ack = configureOwnReading(plugin, db, path, begin, end);
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    plugin.write(rangeRecord(begin, end));
    const int reported = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, ack + 1, 60000);
    ASSERT_GE(reported, 0) << "the plug-in waited without a word";
    // The reader's reason, naming no file.
    EXPECT_TRUE(plugin.records[size_t(reported)].payload.contains("corrupt"))
        << plugin.records[size_t(reported)].payload.toStdString();
    EXPECT_FALSE(plugin.records[size_t(reported)].payload.contains("broken.bsf"))
        << plugin.records[size_t(reported)].payload.toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
}

// The viewer starts the plug-in to read the recording of its session itself: the files come from
// the session's file associations, the analysis range from the viewer's AnalysisTimeRangeConfig,
// and the blocks of 120 s read through the recording data provider (the last ones past the
// recording's end filled with zeros) give the same spikes, stored the same way, as the same
// samples sent from outside in blocks of 10 s; they are the generated spikes.
// While the plug-in reads a 20-minute recording itself, the database refuses the first block's
// range end and counts as lost until the client's recovery message: the range opened then goes on
// where the stored seconds and the discarded ones end, and ends where a run without the loss ends.
TEST(GorvaneProgram, ARecoveryWhileThePluginReadsTheRecordingGoesOnWhereTheStoredSecondsEnd)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const SpikeFile file = spikeFile(1200);
    const QString begin = QStringLiteral("2020-01-01 00:00:01"), end = QStringLiteral("2020-01-01 00:20:01");
    const QString ranges = QStringLiteral(
        "SELECT rangeBegin, rangeEnd FROM ProcessedRanges WHERE rangeEnd - rangeBegin > 0.1 ORDER BY rangeBegin");
    auto analyse = [&](CindorTest::CindorDatabase &db, bool lose) {
        GorvaneProcess plugin;
        int from = configureOwnReading(plugin, db, file.path, begin, end);
        ASSERT_GE(from, 0);
        if (lose) {
            ASSERT_TRUE(refuseRangeUpdates(db));
        }
        plugin.write(rangeRecord(begin, end));
        if (lose) {
            from = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, from + 1, 120000);
            ASSERT_GE(from, 0);
            ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_update")));
            plugin.write(recoveryRecord());
        }
        const int exitRequest =
            plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; }, from + 1, 300000);
        ASSERT_GE(exitRequest, 0) << errorsOf(plugin.records).toStdString();
        plugin.write(exitRecord("7"));
        plugin.waitForExit();
    };
    CindorTest::CindorDatabase whole, lost;
    analyse(whole, false);
    analyse(lost, true);
    const QStringList expected = whole.rows(ranges), got = lost.rows(ranges);
    ASSERT_EQ(expected.size(), 1);
    ASSERT_EQ(got.size(), 1) << got.join(" ; ").toStdString();
    // The new range begins where the seconds end that the module had analysed while the
    // database was lost (their spikes went unstored): after the first block of 120 s, within the
    // seconds read. From there on the run stores what a run without the loss stores (but for a
    // spike within its search reach of that begin, reported with the batch before it).
    const double first = got[0].section(QLatin1Char('|'), 0, 0).toDouble();
    EXPECT_GE(first, 60.0);
    EXPECT_EQ(got[0].section(QLatin1Char('|'), 1, 1), expected[0].section(QLatin1Char('|'), 1, 1))
        << got[0].toStdString() << " against " << expected[0].toStdString();
    const QString after =
        QStringLiteral("SELECT beginTime, endTime FROM KalvoMarkers WHERE beginTime >= %1 ORDER BY beginTime").arg(first + 0.2, 0, 'f', 3);
    EXPECT_FALSE(whole.rows(after).isEmpty());
    EXPECT_EQ(lost.rows(after), whole.rows(after));
}

// While the plug-in reads a 10-minute recording itself, a second analysis range (its second half)
// arrives at several moments of the first range's reading: the block under way finishes under the
// first range before the second replaces it, so no error is reported, no spike is stored twice,
// nothing is stored in the stretch between the two that was never read, and the second half holds
// the spikes a run given only that range stores, the same ones at the same times, its first
// seconds too: the pipeline starts afresh at the jump (before, the block under way was analysed
// again as the next one, its spikes 120 s late, or its acknowledgement failed the reading; and the
// filters rang from the jump into the range's first seconds, storing a spike at 301.0 s that the
// run given only the range does not find, while the module's batches kept the phase of the
// blocks before).
TEST(GorvaneProgram, ANewRangeWhileThePluginReadsTheRecordingTakesOverAfterTheBlockUnderWay)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const SpikeFile file = spikeFile(600);
    ASSERT_FALSE(file.peaks.empty());
    const QString begin = QStringLiteral("2020-01-01 00:00:01"), end = QStringLiteral("2020-01-01 00:10:01");
    const QString later = QStringLiteral("2020-01-01 00:05:01");
    // delay < 0: only the second range.
    const auto analyse = [&](CindorTest::CindorDatabase &db, int delay, QString &errors) {
        GorvaneProcess plugin;
        const int from = configureOwnReading(plugin, db, file.path, begin, end);
        ASSERT_GE(from, 0);
        if (delay >= 0) {
            plugin.write(rangeRecord(begin, end));
            plugin.drain(delay);
        }
        plugin.write(rangeRecord(later, end));
        const int exitRequest =
            plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; }, from + 1, 300000);
        EXPECT_GE(exitRequest, 0) << errorsOf(plugin.records).toStdString();
        plugin.write(exitRecord("7"));
        plugin.waitForExit();
        errors = errorsOf(plugin.records);
    };
    const QString secondHalf =
        QStringLiteral("SELECT beginTime, endTime FROM KalvoMarkers WHERE beginTime >= 300 ORDER BY beginTime");
    CindorTest::CindorDatabase reference;
    QString errors;
    analyse(reference, -1, errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    ASSERT_FALSE(reference.rows(secondHalf).isEmpty());
    for (const int delay : {0, 100, 800}) {
        SCOPED_TRACE(delay);
        CindorTest::CindorDatabase db;
        analyse(db, delay, errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers")),
                  db.rows(QStringLiteral("SELECT COUNT(DISTINCT beginTime) FROM KalvoMarkers")));
        // The first range's spikes end with the blocks it read (they reach a little past the
        // seconds its range claims, as at the end of any run's last block).
        const QStringList first = db.rows(QStringLiteral("SELECT MAX(rangeEnd) FROM ProcessedRanges WHERE rangeBegin < 300"));
        const double firstEnd = first.isEmpty() ? 0.0 : first.first().toDouble();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime > %1 AND beginTime < 300")
                              .arg(firstEnd + 35.0, 0, 'f', 3)),
                  QStringList{QStringLiteral("0")})
            << db.rows(QStringLiteral("SELECT rangeBegin, rangeEnd FROM ProcessedRanges")).join(" ; ").toStdString();
        EXPECT_EQ(db.rows(secondHalf).join(' ').toStdString(), reference.rows(secondHalf).join(' ').toStdString());
    }
}

// The plug-in reads a 60-s recording itself from its second half on, to a range end past the
// recording's end or with no end, the initial configuration naming the recording's end or not:
// the recording data provider fills its block of 120 s past the end with zeros, and the stored
// range ends with the recording all the same.
TEST(GorvaneProgram, OwnReadingPastTheRecordingsEndStoresNoRangeAfterIt)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const SpikeFile file = spikeFile();
    const QString begin = QStringLiteral("2020-01-01 00:00:01"), end = QStringLiteral("2020-01-01 00:01:01");
    const QString half = QStringLiteral("2020-01-01 00:00:31");
    const QByteArray beginTime =
        messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                      message(QStringLiteral("KalvoBeginTimeConfig"), QStringLiteral("<BeginTime>%1</BeginTime>").arg(half)));
    const struct
    {
        const char *what;
        QByteArray request;
        QString configuredEnd;  // null: the initial configuration names no end
    } cases[] = {
        {"a range ending two minutes after the recording", rangeRecord(half, QStringLiteral("2020-01-01 00:03:01")), end},
        {"a begin time", beginTime, end},
        {"a begin time, the recording's end not configured", beginTime, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CindorTest::CindorDatabase db;
        GorvaneProcess plugin;
        const int from = configureOwnReading(plugin, db, file.path, begin, c.configuredEnd);
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        plugin.write(c.request);
        const int exitRequest =
            plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; }, from + 1, 120000);
        ASSERT_GE(exitRequest, 0) << errorsOf(plugin.records).toStdString();
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(errorsOf(plugin.records), QString());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges WHERE rangeEnd - "
                                         "rangeBegin > 0.1")),
                  QStringList{half + QStringLiteral("|") + end});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkers WHERE beginTime >= 60")), QStringList{"0"});
    }
}

TEST(GorvaneProgram, ReadsTheSessionsRecordingItselfAndStoresTheSameSpikesAsFromOutside)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    const SpikeFile file = spikeFile();
    ASSERT_FALSE(file.peaks.empty());
    const QString begin = QStringLiteral("2020-01-01 00:00:01"), end = QStringLiteral("2020-01-01 00:01:01");
    const QString spikes = QStringLiteral(
        "SELECT m.beginTime, m.endTime, k.beginTime, k.endTime, k.spikeType, c.clusterLabel FROM KalvoMarkers k JOIN "
        "markers m ON m.markerid = k.markerID JOIN KalvoClusters c ON c.clusterID = k.clusterID ORDER BY k.beginTime");

    CindorTest::CindorDatabase own;
    QString error;
    ASSERT_TRUE(own.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    own.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    own.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    own.exec(QStringLiteral("INSERT INTO fileassociations (fileassocid, sessionid, filepath, startTime, modality) VALUES "
                            "(5, 17, ") +
             own.literal(file.path) + QStringLiteral(", '2020-01-01 00:00:01', 'EEG')"));
    {
        GorvaneProcess plugin;
        InitialConfig config = spikeConfig(own.args());
        config.eegFromOutside = QStringLiteral("off");
        config.beginTime = begin;
        config.endTime = end;
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int ack = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
        ASSERT_GE(ack, 0);
        ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginAnalysisTimeRangeConfig"),
                                   message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                           QStringLiteral("<BeginTime>%1</BeginTime><EndTime>%2</EndTime>").arg(begin, end))));
        const int exitRequest =
            plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; }, ack + 1, 120000);
        ASSERT_GE(exitRequest, 0) << errorsOf(plugin.records).toStdString();
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(errorsOf(plugin.records), QString());
        for (const OutputRecord &r : plugin.records)
            EXPECT_FALSE(r.isAcknowledgement("sendData")) << "blocks read by the plug-in are not acknowledged";
    }
    // Two blocks of 120 s (the second begins within 70 s after the analysis end); the range's
    // processed seconds end with it all the same, as its spikes do.
    EXPECT_EQ(own.rows(QStringLiteral("SELECT rangeBeginStr, rangeEndStr FROM ProcessedRanges")),
              QStringList{begin + QStringLiteral("|") + end});
    const QStringList read = own.rows(spikes);

    CindorTest::CindorDatabase outside;
    ASSERT_TRUE(outside.create(CindorTest::Engine::Firebird, error)) << error.toStdString();
    outside.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)"));
    outside.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
    {
        std::vector<float> eeg = recording();
        ASSERT_EQ(eeg.size(), size_t(19 * 60 * 256));
        GorvaneProcess plugin;
        InitialConfig config = spikeConfig(outside.args());
        config.beginTime = begin;
        config.endTime.clear();
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int ack = plugin.waitFor(acknowledgementOrError("pluginSpecificMessage"), 0, 120000);
        ASSERT_GE(ack, 0);
        send(plugin, eeg, 60, ack + 1);
        const QByteArray zeros(2560 * 19 * 4, '\0');
        for (int block = 0; block < 18; ++block) {
            const int from = int(plugin.records.size());
            plugin.write(dataRecord("7", "float", {2560, 19}, zeros));
            const int blockAck = plugin.waitFor(acknowledgementOrError("sendData"), from, 60000);
            ASSERT_GE(blockAck, 0);
            ASSERT_TRUE(plugin.records[size_t(blockAck)].isAcknowledgement("sendData"))
                << errorsOf(plugin.records).toStdString();
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(errorsOf(plugin.records), QString());
    }
    EXPECT_EQ(read, outside.rows(spikes));
    EXPECT_EQ(own.rows(QStringLiteral("SELECT COUNT(*) FROM KalvoMarkerSpikeEEGBlobs")),
              QStringList{QString::number(read.size())});

    // A generated spike counts as found when its peak lies within 50 ms of a stored spike.
    std::vector<std::pair<double, double>> spans;
    for (const QString &row : read) {
        const QStringList fields = row.split(QLatin1Char('|'));
        spans.emplace_back(fields.value(2).toDouble(), fields.value(3).toDouble());
    }
    int seen = 0;
    const int found = foundNear(file.peaks, spans, -1.0, 1e9, seen);
    // The network finds all 20 (factors 3 to 8 of the background, no artefacts).
    EXPECT_GE(found * 10, int(file.peaks.size()) * 9) << found << " of " << file.peaks.size() << " found, "
                                                       << spans.size() << " stored";
}
