// The trend plug-in program driven through real pipes as the Dorirazedud drives it: an
// InitialConfig, then generated EEG block by block, each block acknowledged, then the exit
// command. The program runs the monitoring unit's algorithm file on the pipeline runner and stores
// into a real database; the rows are read back with the engine's own client, and the stored aEEG
// and heart-rate chunks are decoded by a Python script and compared with mavrel-run's outputs of
// the same recording.
#include "CindorDatabase.h"
#include "EncryptedJsonSettings.h"
#include "HubTestSupport.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "XvfbChild.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace CindorTest;
using namespace PluginHarness;

const QString cindorPath = QStringLiteral(QUORVEX_APP_DIR "/Cindor");
const QString sessionText = QStringLiteral("77");
const QString beginTime = QStringLiteral("2024-05-06 09:38:00");
constexpr int kRate = 256;
constexpr int kSeconds = 720;
// The generated seizure: 600 s to 640 s after the begin, that is 09:48:00 to 09:48:40.
const QString seizureEvent = QStringLiteral("seizure:600:640:6:400:left");

// Generated referential EEG of the 10-20 system and an ECG, written as raw samples and as a BSF
// recording of the same samples for mavrel-run.
struct Recording
{
    QString folder;
    QStringList labels;
    QStringList types;
    QByteArray samples;  // float32, channel after channel
    int sampleCount = 0;
};

bool generate(Recording &r, QString &error)
{
    r.folder = QuorvexTest::newScratchDir(QStringLiteral("cindor-eeg"));
    const QStringList args = {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/eeg_generator.py"), r.folder,
                              "--seconds", QString::number(kSeconds), "--seed", "7", "--montage", "referential",
                              "--ecg-bpm", "72", "--event", "alpha:0:300:10:40:posterior", "--event",
                              "chewing:200:215:2:60:general", "--event", "blinks:0:720:0.2:150:general", "--event",
                              seizureEvent, "--bsf", r.folder + "/eeg.bsf"};
    QByteArray out, err;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err) != 0) {
        error = QString::fromUtf8(err);
        return false;
    }
    for (const QByteArray &line : QuorvexTest::readFile(r.folder + "/labels.txt").split('\n'))
        if (!line.trimmed().isEmpty()) {
            const QString label = QString::fromUtf8(line.split(' ').front());
            r.labels << label;
            r.types << (label == QLatin1String("ECG") ? QStringLiteral("ECG") : QStringLiteral("EEG"));
        }
    r.samples = QuorvexTest::readFile(r.folder + "/eeg.f32");
    r.sampleCount = r.labels.isEmpty() ? 0 : int(r.samples.size() / 4 / r.labels.size());
    return r.sampleCount == kRate * kSeconds;
}

// The samples [first, first + count) of every channel, channel after channel.
QByteArray block(const Recording &r, int first, int count)
{
    QByteArray bytes;
    for (int c = 0; c < r.labels.size(); ++c)
        bytes += r.samples.mid((qint64(c) * r.sampleCount + first) * 4, qint64(count) * 4);
    return bytes;
}

// Ten electrodes of both sides and an ECG: enough for every chain of the algorithm.
Recording smallMontage()
{
    Recording r;
    r.labels = QStringList{"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2", "ECG"};
    for (const QString &l : r.labels)
        r.types << (l == QLatin1String("ECG") ? QStringLiteral("ECG") : QStringLiteral("EEG"));
    return r;
}

PluginTestSupport::InitialConfig initialConfig(const Recording &r, const DBConnectionArgs &args)
{
    PluginTestSupport::InitialConfig config;
    config.pluginType = QStringLiteral("Veltri");
    config.sessionID = sessionText;
    // Every element written, empty where the database needs no value.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    config.storageLocation = text(args.hostOrFolder);
    config.databaseName = text(args.databaseName);
    config.port = text(args.port);
    config.user = text(args.user);
    config.password = text(args.password);
    // As the viewer starts it: a window asked for, results stored; marker messages on as well.
    config.guiEnabled = QStringLiteral("on");
    config.resultStorage = QStringLiteral("on");
    config.transferMarker = QStringLiteral("on");
    config.samplesPerSecond = QStringLiteral("256/1");
    config.beginTime = beginTime;
    config.channels.clear();
    for (int c = 0; c < r.labels.size(); ++c)
        config.channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"\" channelType=\"%2\"/>")
                               .arg(r.labels[c], r.types[c]);
    return config;
}

// Everything the trend plug-in programs of this test process wrote to their logs.
QByteArray programLogText()
{
    QByteArray text;
    const QDir logs(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"));
    for (const QFileInfo &log : logs.entryInfoList({QStringLiteral("Veltri_*")}, QDir::Files))
        text += QuorvexTest::readFile(log.absoluteFilePath());
    return text;
}

std::function<bool(const OutputRecord &)> acknowledgement(const char *type)
{
    return [type](const OutputRecord &r) { return r.isAcknowledgement(type); };
}

// How many of `records` from index `from` on match.
int countOf(const std::vector<OutputRecord> &records, const std::function<bool(const OutputRecord &)> &match,
            int from = 0)
{
    int n = 0;
    for (size_t i = size_t(from); i < records.size(); ++i)
        n += match(records[i]) ? 1 : 0;
    return n;
}

// One second of the small montage: a sine of its own frequency per channel.
QByteArray sineSecond(int channels)
{
    return floatBlock(kRate, channels, [](int c, int s) { return float(30.0 * std::sin(2.0 * M_PI * (8.0 + c) * s / kRate)); });
}

// The plug-in configured for `recording` on `db`: the index of the acknowledgement, -1 without.
int configure(PluginProcess &plugin, const Recording &recording, const CindorDatabase &db)
{
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), initialConfig(recording, db.args()).text()));
    return plugin.waitFor(acknowledgement("pluginSpecificMessage"));
}

// `seconds` blocks of `second`, each waited for its acknowledgement after `from`, which follows
// them; false when one is not acknowledged.
bool sendSeconds(PluginProcess &plugin, int &from, int channels, const QByteArray &second, int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        plugin.write(dataRecord("7", "float", {kRate, channels}, second));
        const int ack = plugin.waitFor(acknowledgement("sendData"), from + 1, 15000);
        if (ack < 0)
            return false;
        from = ack;
    }
    return true;
}

// The exit record, the program's end with 0 within a minute, and no error record from record
// `from` on.
void exitWithoutErrors(PluginProcess &plugin, int from = 0)
{
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
    for (size_t i = size_t(from); i < plugin.records.size(); ++i)
        EXPECT_NE(plugin.records[i].kind, OutputRecord::Error) << plugin.records[i].payload.toStdString();
}

// The aEEG (two values a step) or heart-rate (one) steps of the run as "from..to" where a step
// is missing or stored twice, from the first stored step on (given in `first`, -1 without any).
QStringList stepsMissingOrTwice(CindorDatabase &db, const char *table, const char *column, int valuesPerStep,
                                int &first)
{
    const auto chunks = db.chunks(QLatin1String(table), QLatin1String(column));
    first = chunks.empty() ? -1 : chunks.front().first;
    QStringList steps;
    int storedUntil = first;
    for (const auto &chunk : chunks) {
        if (chunk.first != storedUntil)
            steps << QStringLiteral("%1..%2").arg(storedUntil).arg(chunk.first);
        storedUntil = chunk.first + int(chunk.second.size()) / valuesPerStep;
    }
    return steps;
}

// The viewer's message of a new begin time.
QByteArray beginTimeRecord(const char *begin)
{
    return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                         PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                    QStringLiteral("<BeginTime>%1</BeginTime>").arg(QLatin1String(begin))));
}

// The client's message of a time range to fill again, begin and end.
QByteArray gapRecord(const char *begin, const char *end)
{
    return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                         PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                    QStringLiteral("<BeginTime>%1</BeginTime><EndTime>%2</EndTime>")
                                                        .arg(QLatin1String(begin), QLatin1String(end))));
}

using CindorProgramTest = EngineTest;

TEST_P(CindorProgramTest, storesTheTrendsOfAGeneratedRecording)
{
    Recording recording;
    QString error;
    ASSERT_TRUE(generate(recording, error)) << error.toStdString();

    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"),
                               initialConfig(recording, db.args()).text()));
    const int configured = plugin.waitFor(acknowledgement("pluginSpecificMessage"));
    ASSERT_GE(configured, 0) << plugin.output.toStdString() << plugin.errors.toStdString();
    for (const OutputRecord &r : plugin.records)
        ASSERT_NE(r.kind, OutputRecord::Error) << r.payload.toStdString();

    // One-second blocks, each waiting for its acknowledgement as the Dorirazedud's sender does.
    int from = configured + 1;
    const int channels = recording.labels.size();
    for (int first = 0; first < recording.sampleCount; first += kRate) {
        plugin.write(dataRecord("7", "float", {kRate, channels}, block(recording, first, kRate)));
        const int ack = plugin.waitFor(acknowledgement("sendData"), from);
        ASSERT_GE(ack, 0) << "block at " << first / kRate << " s: " << plugin.errors.toStdString();
        from = ack + 1;
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(120000), 0);

    int errors = 0;
    int markerMessages = 0;
    for (const OutputRecord &r : plugin.records) {
        errors += r.kind == OutputRecord::Error ? 1 : 0;
        markerMessages += r.payload.contains("<Marker ") ? 1 : 0;
        EXPECT_NE(r.kind, OutputRecord::Error) << r.payload.toStdString();
    }
    EXPECT_GT(markerMessages, 0);
    // The password and the InitialConfig stay out of the program's log.
    const QByteArray log = programLogText();
    EXPECT_FALSE(log.contains("PluginSpecificMessage"));
    if (!db.args().password.isEmpty()) {
        EXPECT_FALSE(log.contains(db.args().password.toUtf8()));
    }
    // Every timer ran on the thread it belongs to (the database connection's keep-alive lives on
    // the result thread, where the connection is used).
    EXPECT_FALSE(log.contains("Timers cannot")) << log.toStdString();

    // The work-up row: processed from the begin to the end of the data, no longer calculating.
    const QStringList workUps = db.rows(QStringLiteral("SELECT pluginName, sessionIDString, processedBegin, "
                                                       "processedEnd, isCalculating FROM SessionsWorkedUp"));
    EXPECT_EQ(workUps, QStringList{QStringLiteral("Cindor|77|2024-05-06 09:38:00|2024-05-06 09:50:00|0")});

    // Background and pattern rows exist; the seizure marker lies at the generated seizure (typed by
    // the seizure detector, by the network, or both combined), and no seizure is stored twice.
    const int backgroundRows = db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers")).value(0).toInt();
    EXPECT_GE(backgroundRows, kSeconds / 30 - 3) << "30-s background segments";
    EXPECT_GE(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsMarkers")).value(0).toInt(), 1);
    const QStringList seizures = db.rows(QStringLiteral("SELECT m.beginTime, t.markerTypeName FROM markers m JOIN "
                                                        "markerTypes t ON t.markertypeid = m.markertypeid WHERE "
                                                        "t.markerTypeName LIKE 'Seizure%' OR t.markerTypeName LIKE 'Tovrane%' "
                                                        "ORDER BY m.beginTime"));
    ASSERT_FALSE(seizures.isEmpty());
    bool atTheSeizure = false;
    QStringList begins;
    for (const QString &s : seizures) {
        const QString begin = s.section(QLatin1Char('|'), 0, 0);
        EXPECT_FALSE(begins.contains(begin)) << seizures.join(QLatin1Char('\n')).toStdString();
        begins << begin;
        atTheSeizure = atTheSeizure || (begin >= QLatin1String("2024-05-06 09:47:55") &&
                                        begin <= QLatin1String("2024-05-06 09:48:20"));
    }
    EXPECT_TRUE(atTheSeizure) << seizures.join(QLatin1Char('\n')).toStdString();
    std::printf("seizure markers: %s\n", qPrintable(seizures.join(QStringLiteral(", "))));

    // aEEG and heart rate equal the runner's own outputs of the same samples.
    const QString reference = recording.folder + QStringLiteral("/reference");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/mavrel-run"),
                                      {"--algorithm", QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"),
                                       "--recording", recording.folder + "/eeg.bsf", "--format", "json", "--out",
                                       reference, "--output", "Output3=BG_AEEG.Output", "--output",
                                       "Output4=Ulvane.OutputCont"},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    for (const char *kind : {"aeeg", "hr"}) {
        QStringList args = {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Veltri/Cindor/stored_series.py"),
                            "--kind", kind, "--cycle", "1/2", "--reference",
                            reference + (kind == QLatin1String("aeeg") ? "/Output3.json" : "/Output4.json")};
        args << db.clientArguments();
        out.clear();
        err.clear();
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err), 0)
            << kind << ": " << out.toStdString() << err.toStdString();
        std::printf("%s: %s", kind, out.constData());
    }
    QDir(recording.folder).removeRecursively();
}

// Started by hand, without the identifiers, the program says so and ends with -1.
TEST(CindorProgram, refusesAStartWithoutArguments)
{
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(cindorPath, {}, QByteArray(), &out, &err), 255);
    EXPECT_TRUE(err.contains("Veltri is not designed to run as a standalone executable.")) << err.toStdString();
}

// InitialConfigs the plug-in refuses before it creates anything, and the one without storage
// that it takes: marker messages only, acknowledged at once.
TEST(CindorProgram, initialConfigurationsAsATable)
{
    struct Case
    {
        const char *name;
        QString eegFromOutside, gui, storage, markers, rate;
        QString error;  // empty: acknowledged
    };
    const Case cases[] = {
        {"EEG from outside off", "off", "off", "off", "on", "256/1", "which tries to disable 'EEGDataTransferFromOutside'"},
        {"window without storage", "on", "on", "off", "on", "256/1", "needs to enabled too."},
        {"neither storage nor markers", "on", "off", "off", "off", "256/1", "One of both has to be on. "},
        {"markers only", "on", "off", "off", "on", "256/1", QString()},
    };
    const Recording recording = smallMontage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginTestSupport::InitialConfig config = initialConfig(recording, DBConnectionArgs());
        config.eegFromOutside = c.eegFromOutside;
        config.guiEnabled = c.gui;
        config.resultStorage = c.storage;
        config.transferMarker = c.markers;
        config.samplesPerSecond = c.rate;
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        if (c.error.isEmpty()) {
            EXPECT_GE(plugin.waitFor(acknowledgement("pluginSpecificMessage")), 0) << plugin.output.toStdString();
        } else {
            const int at = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; });
            ASSERT_GE(at, 0) << plugin.output.toStdString();
            EXPECT_TRUE(plugin.records[size_t(at)].payload.contains(c.error.toUtf8()))
                << plugin.records[size_t(at)].payload.toStdString();
            plugin.drain(300);
            for (const OutputRecord &r : plugin.records)
                EXPECT_FALSE(r.isAcknowledgement("pluginSpecificMessage"));
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(30000), 0);
    }
}

// Pause, a new begin time and continue, as the viewer restarts the analysis: the data after the
// continue is taken again (the first start's result info stands, so the acknowledgement gate
// reopens with the new processor's configuration), and the processed end counts from the new
// begin. The client pauses twice at once: the second pause arrives while the first pause's
// processor is being made, and only the last processor is configured. An initial configuration
// that names where the recorded EEG ends restarts alike: its end is no gap to fill.
TEST(CindorProgram, restartsAtANewBeginTimeAfterAPause)
{
    for (const char *recordedEnd : {"", "2024-05-06 09:39:00"}) {
        SCOPED_TRACE(*recordedEnd ? "the recorded end named" : "no end named");
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        const Recording recording = smallMontage();
        const int channels = recording.labels.size();
        const QByteArray second = sineSecond(channels);
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
        if (*recordedEnd)
            config.endTime = QLatin1String(recordedEnd);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        int from = plugin.waitFor(acknowledgement("pluginSpecificMessage"));
        ASSERT_GE(from, 0) << plugin.output.toStdString();
        const auto send = [&](int seconds) { return sendSeconds(plugin, from, channels, second, seconds); };
        ASSERT_TRUE(send(40));
        plugin.write(controlRecord("5", "7", "pausePlugin") + controlRecord("5", "7", "pausePlugin"));
        plugin.write(beginTimeRecord("2024-05-06 09:38:20"));
        plugin.write(controlRecord("5", "7", "continuePlugin"));
        EXPECT_TRUE(send(10)) << plugin.output.right(600).toStdString();
        exitWithoutErrors(plugin);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
                  QStringList{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:38:30")});
    }
}

// The viewer feeds zeros past the recording's end so that the pipeline's delays give out their
// last values, and names the recorded end in the initial configuration: the aEEG and heart rate
// are stored up to that end and no further, and no segment that begins at or after it is stored.
// They would be results of EEG that was never recorded. The processed end stops at the recorded
// end as well, however much of the padding came through.
TEST(CindorProgram, theZerosPastTheRecordedEndGiveNoResults)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
    config.endTime = QStringLiteral("2024-05-06 09:39:00");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    int from = plugin.waitFor(acknowledgement("pluginSpecificMessage"));
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const int recorded = 60;
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, recorded));
    ASSERT_TRUE(sendSeconds(plugin, from, channels, QByteArray(second.size(), '\0'), 60));
    const QStringList processed{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:00")};
    const auto processedRange = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
    };
    for (int i = 0; i < 100 && processedRange() != processed; ++i)
        plugin.drain(100);
    exitWithoutErrors(plugin);

    const struct
    {
        const char *table, *column;
        int valuesPerStep, stepsPerSecond;
    } streams[] = {{"aEEGResults", "result", 2, 4}, {"heartRateResults", "heartRateResult", 1, 2}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.table);
        const auto chunks = db.chunks(QLatin1String(stream.table), QLatin1String(stream.column));
        ASSERT_FALSE(chunks.empty());
        int storedUntil = 0;
        for (const auto &chunk : chunks)
            storedUntil = std::max(storedUntil, chunk.first + int(chunk.second.size()) / stream.valuesPerStep);
        EXPECT_EQ(storedUntil, recorded * stream.stepsPerSecond);
    }
    for (const char *table : {"acnsMarkers", "acnsicubgMarkers"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE beginTime >= %2").arg(table).arg(recorded)),
                  QStringList{"0"});
    }
    EXPECT_GE(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers")).value(0).toInt(), 1);
    EXPECT_EQ(processedRange(), processed);
}

// A restart less than two minutes after the run's begin, as the viewer restarts a run that had
// not got far (or resumes one killed four to six minutes in, 240 s before its stored end): the
// results before the restart point stay, since the blocks after it come from there on only, and
// those from it on are stored once. Every aEEG and heart-rate time step from the begin to the
// end is stored exactly once, and the segments before the point are kept.
TEST(CindorProgram, aRestartWithinTwoMinutesOfTheBeginKeepsTheResultsBeforeIt)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 70));
    const auto segmentsBefore = [&](int seconds) {
        return db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime < %1").arg(seconds));
    };
    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(beginTimeRecord("2024-05-06 09:38:40"));
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 50)) << plugin.output.right(600).toStdString();
    const QStringList expected{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:30")};
    const auto processed = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
    };
    for (int i = 0; i < 100 && processed() != expected; ++i)
        plugin.drain(100);
    exitWithoutErrors(plugin);
    EXPECT_EQ(processed(), expected);

    const struct
    {
        const char *table, *column;
        int valuesPerStep, stepsPerSecond;
    } streams[] = {{"aEEGResults", "result", 2, 4}, {"heartRateResults", "heartRateResult", 1, 2}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.table);
        int first = -1;
        const QStringList steps = stepsMissingOrTwice(db, stream.table, stream.column, stream.valuesPerStep, first);
        ASSERT_GE(first, 0);
        // Stored from the first seconds on, without a gap or a step twice.
        EXPECT_LT(first, 10 * stream.stepsPerSecond) << "first step " << first;
        EXPECT_EQ(steps, QStringList()) << "steps missing or twice";
    }
    // The background segments of the first 30 s, stored before the restart, are there still.
    EXPECT_EQ(segmentsBefore(30), QStringList{"1"});
}

// A time range filled again over seconds already stored: its seconds are analysed again and
// their new results take the place of the stored ones. The aEEG and heart rate are written into
// their chunks; the background and pattern segments of the range are there once, not the stored
// and the new ones side by side, and those before the range stay.
TEST(CindorProgram, aGapFilledOverStoredSecondsStoresItsSegmentsOnce)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 150));
    // Each 30-s slot of a segment table with the number of segments that begin in it.
    const auto perSlot = [&](const char *table) {
        return db.rows(QStringLiteral("SELECT FLOOR(beginTime / 30), COUNT(*) FROM %1 GROUP BY FLOOR(beginTime / 30) "
                                      "ORDER BY 1")
                           .arg(QLatin1String(table)));
    };
    const auto processed = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")); };
    for (int i = 0; i < 100 && processed() != QStringList{"2024-05-06 09:40:30"}; ++i)
        plugin.drain(100);
    ASSERT_EQ(processed(), QStringList{"2024-05-06 09:40:30"});
    const QStringList bgBefore = perSlot("acnsicubgMarkers");
    const QStringList acnsBefore = perSlot("acnsMarkers");
    ASSERT_FALSE(bgBefore.isEmpty());
    const QStringList lastBefore = db.rows(QStringLiteral("SELECT MAX(markerid) FROM acnsicubgMarkers"));
    ASSERT_EQ(lastBefore.size(), 1);

    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(gapRecord("2024-05-06 09:38:30", "2024-05-06 09:39:30"));
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 60)) << plugin.output.right(600).toStdString();
    exitWithoutErrors(plugin);
    EXPECT_TRUE(programLogText().contains("plugin works in gap filling mode"));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:40:30")});
    EXPECT_EQ(perSlot("acnsicubgMarkers"), bgBefore);
    EXPECT_EQ(perSlot("acnsMarkers"), acnsBefore);
    // The background segment of 30 s to 60 s is the new analysis's.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime >= 30 AND beginTime < 60 "
                                     "AND markerid > %1")
                          .arg(lastBefore.front())),
              QStringList{"1"});
}

// A range filled again that begins 30 s before the run's begin: the aEEG and heart rate of its
// seconds before the begin have no stored time steps and are dropped, and those from the begin on
// take the run's first time steps, instead of the range's first seconds being written there.
// The range's seconds before the begin are quiet, those from the begin on three times louder than
// the first run's, so the aEEG of the run's first seconds rises with the filling.
TEST(CindorProgram, aGapFilledFromBeforeTheRunsBeginKeepsItsTimeSteps)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const auto sine = [&](double amplitude) {
        return floatBlock(kRate, channels, [amplitude](int c, int s) {
            return float(amplitude * std::sin(2.0 * M_PI * (8.0 + c) * s / kRate));
        });
    };
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, sine(30.0), 120));
    const auto processed = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")); };
    for (int i = 0; i < 100 && processed() != QStringList{"2024-05-06 09:40:00"}; ++i)
        plugin.drain(100);
    ASSERT_EQ(processed(), QStringList{"2024-05-06 09:40:00"});
    // The mean stored aEEG (first derivation) of the seconds 10 to 30, four time steps a second.
    const auto meanOfSeconds10To30 = [&] {
        double sum = 0.0;
        int n = 0;
        for (const auto &chunk : db.chunks(QStringLiteral("aEEGResults"), QStringLiteral("result"))) {
            const int rows = int(chunk.second.size()) / 2;
            for (int r = 0; r < rows; ++r)
                if (chunk.first + r >= 40 && chunk.first + r < 120) {
                    sum += chunk.second[size_t(r)];
                    ++n;
                }
        }
        return n == 80 ? sum / n : -double(n);
    };
    const double before = meanOfSeconds10To30();
    ASSERT_GT(before, 0.0);

    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(gapRecord("2024-05-06 09:37:30", "2024-05-06 09:38:30"));
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    EXPECT_TRUE(sendSeconds(plugin, from, channels, sine(3.0), 30)) << plugin.output.right(600).toStdString();
    EXPECT_TRUE(sendSeconds(plugin, from, channels, sine(90.0), 40)) << plugin.output.right(600).toStdString();
    exitWithoutErrors(plugin);
    const double after = meanOfSeconds10To30();
    EXPECT_GT(after, 2.0 * before) << "before " << before << ", after " << after;
}

// A range filled again over a stored seizure, with the range's begin on the analysis's cycles and
// off them: the detector reports the seizure again (at the stored begin, or over a range that
// holds it), and the stored marker stands for it alone.
TEST(CindorProgram, aGapFilledOverAStoredSeizureKeepsItsMarkerOnce)
{
    Recording recording;
    QString error;
    ASSERT_TRUE(generate(recording, error)) << error.toStdString();
    const int channels = recording.labels.size();
    for (const int gapBegin : {570, 583}) {
        SCOPED_TRACE(gapBegin);
        CindorDatabase db;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        int from = configure(plugin, recording, db);
        ASSERT_GE(from, 0) << plugin.output.toStdString();
        const auto sendRange = [&](int begin, int end) {
            for (int s = begin; s < end; ++s) {
                plugin.write(dataRecord("7", "float", {kRate, channels}, block(recording, s * kRate, kRate)));
                const int ack = plugin.waitFor(acknowledgement("sendData"), from + 1, 15000);
                if (ack < 0)
                    return false;
                from = ack;
            }
            return true;
        };
        const auto markers = [&] {
            return db.rows(QStringLiteral("SELECT m.markerid, m.beginTime, m.endTime, t.markerTypeName FROM markers m "
                                          "JOIN markerTypes t ON t.markertypeid = m.markertypeid ORDER BY m.markerid"));
        };
        const auto at = [](int seconds) {
            return QStringLiteral("2024-05-06 %1").arg(QTime(9, 38).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")));
        };
        ASSERT_TRUE(sendRange(0, kSeconds));
        for (int i = 0; i < 100 && db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")) !=
                                       QStringList{at(kSeconds)};
             ++i)
            plugin.drain(100);
        const QStringList stored = markers();
        ASSERT_FALSE(stored.isEmpty());

        plugin.write(controlRecord("5", "7", "pausePlugin"));
        plugin.write(gapRecord(at(gapBegin).toLatin1().constData(), at(660).toLatin1().constData()));
        plugin.write(controlRecord("5", "7", "continuePlugin"));
        EXPECT_TRUE(sendRange(gapBegin, 690)) << plugin.output.right(600).toStdString();
        exitWithoutErrors(plugin);
        EXPECT_EQ(markers(), stored);
    }
}

// A begin time before any result, with the window and without it: the run begins there, so the
// blocks that follow, which the client sends from that time on, are processed from it instead of
// from the recording's begin.
TEST(CindorProgram, aBeginTimeBeforeAnyResultBeginsTheRunThereWithAndWithoutTheWindow)
{
    for (const char *gui : {"on", "off"}) {
        SCOPED_TRACE(gui);
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        const Recording recording = smallMontage();
        const int channels = recording.labels.size();
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
        config.guiEnabled = QLatin1String(gui);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        int from = plugin.waitFor(acknowledgement("pluginSpecificMessage"));
        ASSERT_GE(from, 0) << plugin.output.toStdString();
        plugin.write(beginTimeRecord("2024-05-06 09:38:20"));
        from = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1);
        ASSERT_GE(from, 0) << plugin.output.right(600).toStdString();
        EXPECT_TRUE(sendSeconds(plugin, from, channels, sineSecond(channels), 30))
            << plugin.output.right(600).toStdString();
        exitWithoutErrors(plugin);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
                  QStringList{QStringLiteral("2024-05-06 09:38:20|2024-05-06 09:38:50")});
    }
}

// A begin time before the run's begin (the run began later, at a begin time before any result):
// the run begins there and every result is calculated anew from it, as the client sends the
// blocks from that time on. Counted from the run's later begin, every value would be stored that
// much too late and the run would end that much after the blocks.
TEST(CindorProgram, aBeginTimeBeforeTheRunsBeginBeginsTheRunThere)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const int configured = from;
    plugin.write(beginTimeRecord("2024-05-06 09:38:30"));
    from = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1);
    ASSERT_GE(from, 0) << plugin.output.right(600).toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 40));
    const auto processed = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
    };
    const QStringList first{QStringLiteral("2024-05-06 09:38:30|2024-05-06 09:39:10")};
    for (int i = 0; i < 100 && processed() != first; ++i)
        plugin.drain(100);
    ASSERT_EQ(processed(), first);

    plugin.write(controlRecord("5", "7", "pausePlugin") + beginTimeRecord("2024-05-06 09:38:00") +
                 controlRecord("5", "7", "continuePlugin"));
    for (int i = 0; i < 300 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
        plugin.drain(100);
    ASSERT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
        << plugin.output.right(600).toStdString();
    from = int(plugin.records.size()) - 1;
    EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 70)) << plugin.output.right(600).toStdString();
    const QStringList expected{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:10")};
    for (int i = 0; i < 100 && processed() != expected; ++i)
        plugin.drain(100);
    exitWithoutErrors(plugin, configured);
    EXPECT_EQ(processed(), expected);
    const struct
    {
        const char *table, *column;
        int valuesPerStep, stepsPerSecond;
    } streams[] = {{"aEEGResults", "result", 2, 4}, {"heartRateResults", "heartRateResult", 1, 2}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.table);
        int firstStep = -1;
        EXPECT_EQ(stepsMissingOrTwice(db, stream.table, stream.column, stream.valuesPerStep, firstStep), QStringList());
        EXPECT_GE(firstStep, 0);
        EXPECT_LT(firstStep, 10 * stream.stepsPerSecond) << "first step " << firstStep;
    }
    // The background segments lie from the run's begin on: the first one begins at its second 0.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime < 0")), QStringList{"0"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime = 0")), QStringList{"1"});
}

// A restart while the database thread is still behind with the blocks before it (another
// connection holds the run row, so the thread waits at its first write of it): the begin time is
// measured against the run's processed begin as always, not taken for one that comes before any
// result, so the run row keeps its begin and ends where the blocks after the restart end.
TEST(CindorProgram, restartsAtItsBeginTimeWhileTheDatabaseThreadIsBehind)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const int configured = from;
    HeldRunRow held(db);
    ASSERT_TRUE(held.hold());
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 30));
    plugin.write(controlRecord("5", "7", "pausePlugin") + beginTimeRecord("2024-05-06 09:38:20") +
                 controlRecord("5", "7", "continuePlugin"));
    // The begin time and the new processor's configuration are acknowledged.
    for (int i = 0; i < 300 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
        plugin.drain(100);
    ASSERT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
        << plugin.output.right(600).toStdString();
    from = int(plugin.records.size()) - 1;
    held.release();
    EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 40)) << plugin.output.right(600).toStdString();
    const QStringList expected{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:00")};
    const auto processed = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
    };
    for (int i = 0; i < 100 && processed() != expected; ++i)
        plugin.drain(100);
    exitWithoutErrors(plugin, configured);
    EXPECT_EQ(processed(), expected);
}

// A pause while acknowledgements wait for the session's result info: the InitialConfig, a begin
// time and the pause in one write, then, once the result info is out, the begin time of the
// restart and the continue. Each of the three messages is answered, none left to the client's
// time-out, and the analysis goes on after the continue; with the window on, the window is set up
// although the pause came before its set-up (its acknowledgements wait for it).
TEST(CindorProgram, aPauseWhileAcknowledgementsAreHeldAnswersEveryMessage)
{
    const struct
    {
        const char *window;
        bool beginTimeBeforeThePause;
    } cases[] = {{"off", true}, {"on", true}, {"on", false}};
    for (const auto &c : cases) {
        const char *window = c.window;
        const int messages = c.beginTimeBeforeThePause ? 3 : 2;
        SCOPED_TRACE(std::string("window ") + window + (c.beginTimeBeforeThePause ? ", begin time before the pause" : ""));
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        const Recording recording = smallMontage();
        const int channels = recording.labels.size();
        PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
        config.guiEnabled = QLatin1String(window);
        const QByteArray configured("Used input config of plugin");
        const int configuredBefore = programLogText().count(configured);
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()) +
                     (c.beginTimeBeforeThePause ? beginTimeRecord("2024-05-06 09:38:00") : QByteArray()) +
                     controlRecord("5", "7", "pausePlugin"));
        const int info = plugin.waitFor(
            [](const OutputRecord &r) { return r.kind == OutputRecord::Numbered && r.payload.contains("<getResult"); },
            0, 30000);
        ASSERT_GE(info, 0) << plugin.output.toStdString();
        // Nothing acknowledged before the result info: the acknowledgements were held.
        const auto acknowledged = acknowledgement("pluginSpecificMessage");
        EXPECT_EQ(countOf(plugin.records, acknowledged), countOf(plugin.records, acknowledged, info + 1));
        // The restart comes a while after the processor of the pause is configured (its output
        // configurations are then known and the window is due for its set-up), as a client's
        // restart may come long after the pause.
        for (int i = 0; i < 300 && programLogText().count(configured) <= configuredBefore && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_GT(programLogText().count(configured), configuredBefore) << programLogText().right(4000).toStdString();
        plugin.drain(3000);
        plugin.write(beginTimeRecord("2024-05-06 09:38:00") + controlRecord("5", "7", "continuePlugin"));
        for (int i = 0; i < 100 && countOf(plugin.records, acknowledged) < messages && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_GE(countOf(plugin.records, acknowledged), messages) << plugin.output.toStdString();
        int from = int(plugin.records.size()) - 1;
        EXPECT_TRUE(sendSeconds(plugin, from, channels, sineSecond(channels), 2))
            << plugin.output.right(600).toStdString();
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(60000), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
        for (const OutputRecord &r : plugin.records)
            EXPECT_NE(r.kind, OutputRecord::Error) << r.payload.toStdString();
    }
}

// With the window: the InitialConfig and a begin time in one write, so the begin time comes
// before the window is set up. The window takes its selection when it is set up; each message is
// answered and the exit ends the program.
TEST(CindorProgram, aBeginTimeBeforeTheWindowIsSetUpIsAnsweredAndTheExitEndsTheProgram)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), initialConfig(recording, db.args()).text()) +
                 beginTimeRecord("2024-05-06 09:38:00"));
    const auto acknowledged = acknowledgement("pluginSpecificMessage");
    for (int i = 0; i < 600 && countOf(plugin.records, acknowledged) < 2 && plugin.isRunning(); ++i)
        plugin.drain(100);
    EXPECT_EQ(countOf(plugin.records, acknowledged), 2) << plugin.output.toStdString() << plugin.errors.toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    for (const OutputRecord &r : plugin.records)
        EXPECT_NE(r.kind, OutputRecord::Error) << r.payload.toStdString();
}

// With the window on an X server: the InitialConfig and HideWindowConfigs or WindowConfigs in one
// write, so the window messages come before the window is set up. Each message is answered and the
// window is shown or hidden as the last message asks, not as the start-up setting before it, and
// framed or frameless as the WindowConfigs ask.
TEST(CindorProgram, aWindowMessageBeforeTheWindowIsSetUpIsWhatTheWindowFollows)
{
    QuorvexTest::XvfbServer xvfb;
    if (xvfb.display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed; the window's state is read on an X server";
    for (const PluginTestSupport::EarlyWindowMessages &c : PluginTestSupport::earlyWindowMessageCases()) {
        SCOPED_TRACE(c.trace());
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        PluginTestSupport::InitialConfig config = initialConfig(smallMontage(), db.args());
        config.showGUIOnStartUp = QLatin1String(c.showOnStartUp);
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")},
                             {QStringLiteral("DISPLAY=") + xvfb.display, QStringLiteral("QT_QPA_PLATFORM=xcb")},
                             cindorPath);
        QByteArray records = messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text());
        for (const PluginTestSupport::WindowMessage &m : c.messages) {
            const QString kind = QLatin1String(m.kind);
            records += messageRecord("5", "7", QStringLiteral("plugin") + kind,
                                     PluginTestSupport::message(QStringLiteral("Veltri") + kind, m.children));
        }
        plugin.write(records);
        const auto acknowledged = acknowledgement("pluginSpecificMessage");
        const int answers = 1 + int(c.messages.size());
        for (int i = 0; i < 600 && countOf(plugin.records, acknowledged) < answers && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_EQ(countOf(plugin.records, acknowledged), answers) << plugin.output.toStdString();
        plugin.drain(500);
        const QByteArray out = QuorvexTest::visibleWindows(xvfb.display, QStringLiteral("Veltri - not for clinical use"));
        EXPECT_EQ(!out.isEmpty(), c.visible);
        if (c.visible) {
            EXPECT_EQ(QuorvexTest::isKeptAbove(xvfb.display, out), c.above);
            EXPECT_EQ(QuorvexTest::isFrameless(xvfb.display, out), c.frameless);
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(60000), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    }
}

// The InitialConfig, a WindowConfig that shows the window and the exit in one write, so the
// program ends before its window is set up: the user's stored traces and type filter are kept, not
// overwritten by those of the window that never took them.
TEST(CindorProgram, anExitBeforeTheWindowIsSetUpKeepsTheStoredSettings)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const QString path = machineSettingsFilePath(QStringLiteral("VeltriSettings"));
    const QString burst = QStringLiteral("Veltri/Traces/Burst");
    const QString filters = QStringLiteral("Veltri/MarkerListFilters/TypeFilters");
    const QString tonic = QStringLiteral("Seizure-tonic,Tovrane-tonic");
    {
        EncryptedJsonSettings stored(path);
        stored.setValue(burst, false);
        stored.setValue(filters, tonic);
        ASSERT_TRUE(stored.sync()) << path.toStdString();
    }
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"),
                               initialConfig(smallMontage(), db.args()).text()) +
                 messageRecord("5", "7", QStringLiteral("pluginWindowConfig"),
                               PluginTestSupport::message(QStringLiteral("VeltriWindowConfig"),
                                                          QStringLiteral("<IsWindowShown>on</IsWindowShown>"))) +
                 exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    EncryptedJsonSettings stored(path);
    EXPECT_FALSE(stored.value(burst, true).toBool());
    EXPECT_EQ(stored.value(filters).toString(), tonic);
}

// A SelectMarker before the window is set up: its marker table is not there to select in, so the
// message is not acknowledged as if the marker were selected; the InitialConfig is.
TEST(CindorProgram, aSelectMarkerBeforeTheWindowIsSetUpIsNotAcknowledged)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"),
                               initialConfig(smallMontage(), db.args()).text()) +
                 messageRecord("5", "7", QStringLiteral("pluginSelectMarker"),
                               PluginTestSupport::message(QStringLiteral("VeltriSelectMarker"),
                                                          QStringLiteral("<BeginTime>2024-05-06 09:48:00</BeginTime>"))));
    const auto acknowledged = acknowledgement("pluginSpecificMessage");
    for (int i = 0; i < 600 && countOf(plugin.records, acknowledged) < 1 && plugin.isRunning(); ++i)
        plugin.drain(100);
    plugin.drain(2000);
    EXPECT_EQ(countOf(plugin.records, acknowledged), 1) << plugin.output.toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
}

// Messages refused while a run goes on (the initial configuration again, here without result
// storage, or one its schema refuses; a begin time that names no day of the calendar, with an end,
// or one its schema refuses; a continue without a pause; a message of no known kind): each is refused with its error, and the run, restarted afterwards
// at a new begin time as the viewer restarts it, goes on as if the message had never come: the
// same processed range and the same stored trends as a run without it, and the run still claimed
// by this instance.
TEST(CindorProgram, aMessageRefusedDuringARunLeavesItsAnalysisAsBefore)
{
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    // 30 s, the refused message (none for the run it is compared with), pause, a begin time at
    // 20 s, continue and 40 s more: the processed range and the stored trends.
    const auto run = [&](const std::function<QByteArray(const CindorDatabase &)> &refused, const char *refusal,
                         QStringList &stored) {
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        int from = configure(plugin, recording, db);
        ASSERT_GE(from, 0) << plugin.output.toStdString();
        ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 30));
        if (refused) {
            plugin.write(refused(db));
            const int at = plugin.waitFor(isError, from + 1, 30000);
            ASSERT_GE(at, 0) << plugin.output.right(600).toStdString();
            EXPECT_TRUE(plugin.records[size_t(at)].payload.contains(refusal))
                << plugin.records[size_t(at)].payload.toStdString();
            from = at;
        }
        plugin.write(controlRecord("5", "7", "pausePlugin"));
        plugin.write(beginTimeRecord("2024-05-06 09:38:20"));
        plugin.write(controlRecord("5", "7", "continuePlugin"));
        EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 40)) << plugin.output.right(600).toStdString();
        const auto processed = [&] {
            return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
        };
        for (int i = 0; i < 100 && processed() != QStringList{"2024-05-06 09:38:00|2024-05-06 09:39:00"}; ++i)
            plugin.drain(100);
        // The run is still claimed as calculated here: another start only reviews it.
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(60000), 0);
        stored = processed();
        for (const auto &stream : {std::make_pair("aEEGResults", "result"),
                                   std::make_pair("heartRateResults", "heartRateResult")})
            for (const auto &chunk : db.chunks(QLatin1String(stream.first), QLatin1String(stream.second))) {
                QStringList values;
                for (int v : chunk.second)
                    values << QString::number(v);
                stored << QStringLiteral("%1 %2: %3")
                              .arg(QLatin1String(stream.first))
                              .arg(chunk.first)
                              .arg(values.join(QLatin1Char(' ')));
            }
        stored << db.rows(QStringLiteral("SELECT beginTime, endTime FROM acnsicubgMarkers ORDER BY beginTime"));
    };
    QStringList expected;
    run(nullptr, nullptr, expected);
    ASSERT_EQ(expected.value(0), QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:00"));
    ASSERT_GT(expected.size(), 1);

    struct Case
    {
        const char *name;
        std::function<QByteArray(const CindorDatabase &)> record;
        const char *error;
    };
    const Case cases[] = {
        {"initial configuration again, without storage",
         [&](const CindorDatabase &db) {
             PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
             config.guiEnabled = QStringLiteral("off");
             config.resultStorage = QStringLiteral("off");
             return messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text());
         },
         "already initialized"},
        {"begin time on the 31st of February",
         [](const CindorDatabase &) {
             return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                  PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                             QStringLiteral("<BeginTime>2024-02-31 09:38:20</BeginTime>"
                                                                            "<EndTime>2024-05-06 09:38:30</EndTime>")));
         },
         "referenceTime seems not to be a valid datetime"},
        {"initial configuration its schema refuses",
         [&](const CindorDatabase &db) {
             const PluginTestSupport::InitialConfig config = initialConfig(recording, db.args());
             return messageRecord("5", "7", QStringLiteral("pluginConfig"),
                                  config.text().replace(QStringLiteral("SessionID>"), QStringLiteral("Session>")));
         },
         "Validation of pluginconfig-xml against schema file failed"},
        {"continue without a pause",
         [](const CindorDatabase &) { return controlRecord("5", "7", "continuePlugin"); }, "not in pause state"},
        {"begin time its schema refuses",
         [](const CindorDatabase &) {
             return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                  PluginTestSupport::message(QStringLiteral("VeltriBeginTimeConfig"),
                                                             QStringLiteral("<Begin>2024-05-06 09:38:20</Begin>")));
         },
         "unable to parse a plugin specific message"},
        {"message of no known kind",
         [](const CindorDatabase &) {
             return messageRecord("5", "7", QStringLiteral("pluginConfig"),
                                  PluginTestSupport::message(QStringLiteral("VeltriColourConfig"),
                                                             QStringLiteral("<Colour>red</Colour>")));
         },
         "received unknown plugin specific message"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList stored;
        run(c.record, c.error, stored);
        EXPECT_EQ(stored, expected);
    }
}

// The database lost at the run row's next update (the engine refuses every update of it) while
// `seconds` of blocks go in, a restart at 09:38:20 during the loss (pause, begin time, continue),
// then the recovery. `lost` is the index of the loss's error record; `from` follows the records
// up to the recovery's acknowledgement.
void loseRestartAndRecover(PluginProcess &plugin, CindorDatabase &db, const std::function<bool(int)> &send,
                           int seconds, int &from, int &lost)
{
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION update_refused 'update refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_update FOR SessionsWorkedUp BEFORE UPDATE "
                                       "AS BEGIN EXCEPTION update_refused; END^\nSET TERM ; ^")));
    const int beforeLoss = from;
    ASSERT_TRUE(send(seconds));
    lost = plugin.waitFor(isError, beforeLoss + 1, 30000);
    ASSERT_GE(lost, 0);
    EXPECT_TRUE(plugin.records[size_t(lost)].payload.contains("Query failed")) << plugin.output.toStdString();
    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(beginTimeRecord("2024-05-06 09:38:20"));
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    for (int i = 0; i < 100 && plugin.waitFor(acknowledgement("continuePlugin"), from + 1, 10) < 0; ++i)
        plugin.drain(100);
    from = int(plugin.records.size()) - 1;

    ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_update")));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                               PluginTestSupport::message(QStringLiteral("VeltriDatabaseIsRecovered"),
                                                          QStringLiteral("<isRecovered>yes</isRecovered>"))));
    const int recovered = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(recovered, 0) << plugin.output.right(600).toStdString();
    from = recovered;
}

// A restart while the database counts as lost (the engine refuses every update of the run row)
// cannot delete what the run stored after the new begin; after the client's recovery message the
// restarted stretch is stored once, not on top of the old results, and the run row ends where the
// blocks sent after the recovery end.
TEST(CindorProgram, aRestartWhileTheDatabaseIsLostDeletesAfterTheRecovery)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const auto send = [&](int seconds) { return sendSeconds(plugin, from, channels, second, seconds); };
    const auto processedEnd = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")); };
    ASSERT_TRUE(send(60));
    for (int i = 0; i < 100 && processedEnd() != QStringList{"2024-05-06 09:39:00"}; ++i)
        plugin.drain(100);
    ASSERT_EQ(processedEnd(), QStringList{"2024-05-06 09:39:00"});
    ASSERT_EQ(plugin.waitFor(isError, 0, 10), -1) << plugin.output.toStdString();

    // Lost at the next block's run-row update; the restart at 20 s comes during the loss.
    int lost = -1;
    loseRestartAndRecover(plugin, db, send, 1, from, lost);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(send(40)) << plugin.output.right(600).toStdString();
    for (int i = 0; i < 100 && processedEnd() != QStringList{"2024-05-06 09:39:00"}; ++i)
        plugin.drain(100);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
    EXPECT_EQ(plugin.waitFor(isError, lost + 1, 10), -1) << plugin.output.toStdString();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:00")});

    // Every time step stored once: no value row reaches into the next one (a step holds two aEEG
    // derivations here and one heart rate), and no pattern or background segment is there twice.
    const struct
    {
        const char *table, *column;
        int valuesPerStep;
    } streams[] = {{"aEEGResults", "result", 2}, {"heartRateResults", "heartRateResult", 1}};
    for (const auto &stream : streams) {
        SCOPED_TRACE(stream.table);
        const auto chunks = db.chunks(QLatin1String(stream.table), QLatin1String(stream.column));
        ASSERT_FALSE(chunks.empty());
        int storedUntil = 0;
        for (const auto &chunk : chunks) {
            EXPECT_GE(chunk.first, storedUntil);
            storedUntil = chunk.first + int(chunk.second.size()) / stream.valuesPerStep;
        }
    }
    for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
        EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM %1 GROUP BY beginTime HAVING COUNT(*) > 1")
                              .arg(QLatin1String(table))),
                  QStringList())
            << table;
}

// The database lost from the start (the engine refuses every update of the run row, so the
// first block's parameter block and progress are not stored), a restart at 20 s during the loss
// and the recovery: nothing was stored before the restart, so the run begins at the restart and
// ends where the blocks sent after it end, with its results counted from there.
TEST(CindorProgram, aRestartWhileTheDatabaseIsLostFromTheStartBeginsTheRunAtTheRestart)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const auto send = [&](int seconds) { return sendSeconds(plugin, from, channels, second, seconds); };

    int lost = -1;
    loseRestartAndRecover(plugin, db, send, 30, from, lost);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(send(40)) << plugin.output.right(600).toStdString();
    const QStringList expected{QStringLiteral("2024-05-06 09:38:20|2024-05-06 09:39:00")};
    const auto processed = [&] {
        return db.rows(QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"));
    };
    for (int i = 0; i < 100 && processed() != expected; ++i)
        plugin.drain(100);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
    EXPECT_EQ(plugin.waitFor(isError, lost + 1, 10), -1) << plugin.output.toStdString();
    EXPECT_EQ(processed(), expected);
    // The results count from the run's begin at the restart: their first time steps are 0.
    for (const char *table : {"aEEGResults", "heartRateResults"}) {
        const auto chunks = db.chunks(QLatin1String(table), QLatin1String(table[0] == 'a' ? "result" : "heartRateResult"));
        ASSERT_FALSE(chunks.empty()) << table;
        EXPECT_EQ(chunks.front().first, 0) << table;
    }
}

// The database lost just as the start makes the work-up row (the engine refuses the insert):
// after the client's recovery message the row is made with the parameter block, the held
// acknowledgements go out once the window is set up, one for each message, and the blocks'
// results are stored under that row, which the next start takes up. A ShowResults before the
// window is set up waits for it.
TEST(CindorProgram, aWorkUpRowRefusedAtTheStartIsMadeAtTheRecovery)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    ASSERT_TRUE(db.refuseRunRowInserts(true));
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    const auto isInfo = [](const OutputRecord &r) {
        return r.kind == OutputRecord::Numbered && r.payload.contains("<getResult");
    };
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), initialConfig(recording, db.args()).text()));
    const int lost = plugin.waitFor(isError, 0, 60000);
    ASSERT_GE(lost, 0) << plugin.output.toStdString();
    ASSERT_TRUE(plugin.records[size_t(lost)].payload.contains("Query failed")) << plugin.output.toStdString();
    // Two more messages while the work-up row is not reported and the window not set up: each is
    // owed its acknowledgement.
    const QByteArray showResults = messageRecord(
        "5", "7", QStringLiteral("pluginShowResults"),
        PluginTestSupport::message(QStringLiteral("VeltriShowResults"),
                                   QStringLiteral("<BeginTime>2024-05-06 09:38:10</BeginTime>")));
    plugin.write(showResults + showResults);
    ASSERT_TRUE(db.refuseRunRowInserts(false));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                               PluginTestSupport::message(QStringLiteral("VeltriDatabaseIsRecovered"),
                                                          QStringLiteral("<isRecovered>yes</isRecovered>"))));
    int from = plugin.waitFor(acknowledgement("pluginSpecificMessage"), lost + 1, 30000);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    const int info = plugin.waitFor(isInfo, lost + 1, 0);
    ASSERT_GE(info, 0) << plugin.output.toStdString();
    EXPECT_LT(info, from);
    // One acknowledgement for each of the InitialConfig, the two ShowResults and the recovery.
    for (int i = 0; i < 50 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), lost + 1) < 4; ++i)
        plugin.drain(100);
    plugin.drain(500);
    EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), lost + 1), 4)
        << plugin.output.toStdString();
    from = int(plugin.records.size()) - 1;
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 30)) << plugin.output.right(600).toStdString();
    const auto processedEnd = [&] { return db.rows(QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp")); };
    for (int i = 0; i < 100 && processedEnd() != QStringList{"2024-05-06 09:38:30"}; ++i)
        plugin.drain(100);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
    EXPECT_EQ(plugin.waitFor(isError, lost + 1, 10), -1) << plugin.output.toStdString();
    EXPECT_EQ(processedEnd(), QStringList{"2024-05-06 09:38:30"});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE parameterBlocks IS NOT NULL")),
              QStringList{QStringLiteral("1")});
    // Every result under the work-up row; 30 s give aEEG and heart-rate rows at least.
    for (const char *table : {"aEEGResults", "heartRateResults"})
        EXPECT_NE(db.rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")})
            << table;
    for (const char *table : {"aEEGResults", "heartRateResults", "acnsMarkers", "acnsicubgMarkers", "markers"})
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM %1 r WHERE NOT EXISTS (SELECT 1 FROM SessionsWorkedUp s "
                                         "WHERE s.sessionWorkUpID = r.sessionWorkUpID)")
                              .arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")})
            << table;

    // The next start finds the row with what the first stored.
    PluginProcess next({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    ASSERT_GE(configure(next, recording, db), 0) << next.output.toStdString();
    const int nextInfo = next.waitFor(isInfo, 0, 0);
    ASSERT_GE(nextInfo, 0);
    EXPECT_TRUE(next.records[size_t(nextInfo)].payload.contains("<PeriodProcessed Begin=\"2024-05-06 09:38:00\""))
        << next.records[size_t(nextInfo)].payload.toStdString();
    next.write(exitRecord("7"));
    EXPECT_EQ(next.waitForExit(60000), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
}

// A run killed half-way leaves its row marked as calculating; once its still-alive stamp is old,
// the next start takes the run over: it reports that nobody analyses the recording, marks the row
// as its own, accepts the viewer's restart at the resume point and carries the processed end on.
TEST(CindorProgram, takesOverTheRunOfAKilledInstance)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    {
        PluginProcess killed({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        int from = configure(killed, recording, db);
        ASSERT_GE(from, 0) << killed.output.toStdString();
        ASSERT_TRUE(sendSeconds(killed, from, channels, second, 30));
        killed.process.kill();
        killed.process.waitForFinished(10000);
    }
    ASSERT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    // Its still-alive stamp ages past 90 s.
    db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2024-01-01 00:00:00'"));

    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    QByteArray info;
    for (const OutputRecord &r : plugin.records)
        if (r.payload.contains("<ResultInfo>"))
            info = r.payload;
    EXPECT_TRUE(info.contains("<IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing>")) << info.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 5));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(beginTimeRecord("2024-05-06 09:38:20"));
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    EXPECT_TRUE(sendSeconds(plugin, from, channels, second, 40)) << plugin.output.right(600).toStdString();
    exitWithoutErrors(plugin);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT processedBegin, processedEnd, isCalculating FROM SessionsWorkedUp")),
              QStringList{QStringLiteral("2024-05-06 09:38:00|2024-05-06 09:39:00|0")});
}

// A block the framework refuses during a run (another data type, dimensions that are not two, a
// size its dimensions do not give) is answered with its error, and the run goes on as its own:
// the next blocks are acknowledged and the run row stays claimed by this instance.
TEST(CindorProgram, aBlockRefusedDuringARunLeavesTheRunClaimed)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 5));
    const struct
    {
        const char *what;
        QByteArray record;
    } cases[] = {
        {"double", dataRecord("7", "double", {kRate, channels}, second)},
        {"three dimensions", dataRecord("7", "float", {kRate, channels, 1}, second)},
        {"size", dataRecord("7", "float", {kRate, channels - 1}, second)},
    };
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        plugin.write(c.record);
        const int refused = plugin.waitFor(isError, from + 1, 30000);
        ASSERT_GE(refused, 0) << plugin.output.right(600).toStdString();
        EXPECT_TRUE(plugin.records[size_t(refused)].payload.contains("PluginBase::slot_sendData"))
            << plugin.records[size_t(refused)].payload.toStdString();
        from = refused;
        ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 2)) << plugin.output.right(600).toStdString();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
}

// A record the input reader itself refuses during a run (a data block above the size limit, whose
// payload is skipped by its announced size, or one whose byte count is no number) is answered
// with the reader's error and reading goes on: the next blocks are acknowledged and the run row
// stays claimed by this instance.
TEST(CindorProgram, aRecordTheReaderRefusesDuringARunLeavesTheRunClaimed)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
    int from = configure(plugin, recording, db);
    ASSERT_GE(from, 0) << plugin.output.toStdString();
    ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 5));
    const struct
    {
        const char *what;
        QByteArray record;
        const char *text;
    } cases[] = {
        {"above the size limit", dataRecord("7", "float", {2500, 1000}, QByteArray(10000001, '\x01')),
         "Message size exceeds the limit of 10000000 bytes."},
        {"byte count no number", "sendData;-;7;-;1;-;float;-;2;-;256;-;3;-;many;-;", "invalid byte count"},
    };
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        plugin.write(c.record);
        const int refused = plugin.waitFor(isError, from + 1, 30000);
        ASSERT_GE(refused, 0) << plugin.output.right(600).toStdString();
        EXPECT_TRUE(plugin.records[size_t(refused)].payload.contains(c.text))
            << plugin.records[size_t(refused)].payload.toStdString();
        from = refused;
        ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 2)) << plugin.output.right(600).toStdString();
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(60000), 0);
}

// A well-formed block of another channel count than the initial configuration names is refused
// for itself: the runner cannot take it, and the blocks after it are calculated and stored, so
// the run stays claimed by this instance with its still-alive stamp going on. So also a block
// sent before the initial configuration, which waits for it and its calculation core.
TEST(CindorProgram, aBlockOfTheWrongChannelCountKeepsTheRunClaimed)
{
    const Recording recording = smallMontage();
    const int channels = recording.labels.size();
    const QByteArray second = sineSecond(channels);
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    const auto stillClaimed = [](CindorDatabase &db) {
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
        EXPECT_FALSE(db.rows(QStringLiteral("SELECT stillAliveTimeStamp FROM SessionsWorkedUp")).value(0).isEmpty());
    };
    for (const bool beforeTheConfiguration : {false, true}) {
        SCOPED_TRACE(beforeTheConfiguration ? "sent before the initial configuration" : "sent after blocks");
        CindorDatabase db;
        QString error;
        ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
        PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {}, cindorPath);
        if (beforeTheConfiguration)
            plugin.write(dataRecord("7", "float", {kRate, channels - 1}, sineSecond(channels - 1)));
        int from = configure(plugin, recording, db);
        ASSERT_GE(from, 0) << plugin.output.toStdString();
        if (beforeTheConfiguration) {
            // Refused with an error once the calculation core is there.
            const int refused = plugin.waitFor(isError, from + 1, 30000);
            ASSERT_GE(refused, 0) << plugin.output.right(600).toStdString();
            from = refused;
            ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 5)) << plugin.output.right(600).toStdString();
            plugin.drain(1000);
            stillClaimed(db);
        } else {
            ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 5));
            ASSERT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
            for (const int wrong : {channels - 1, channels + 1}) {
                SCOPED_TRACE(wrong);
                plugin.write(dataRecord("7", "float", {kRate, wrong}, sineSecond(wrong)));
                const int refused = plugin.waitFor(isError, from + 1, 30000);
                ASSERT_GE(refused, 0) << plugin.output.right(600).toStdString();
                from = refused;
                ASSERT_TRUE(sendSeconds(plugin, from, channels, second, 2)) << plugin.output.right(600).toStdString();
                plugin.drain(1000);
                stillClaimed(db);
            }
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(60000), 0);
    }
}

// The same program started by the real Dorirazedud for the plug-in type "Veltri" and driven by an
// OSC client over TLS, as the viewer drives it: configured, fed and ended; the work-up row shows
// the data that passed the hub.
TEST(CindorProgram, servesAClientThroughTheDorirazedud)
{
    CindorDatabase db;
    QString error;
    ASSERT_TRUE(db.create(Engine::Firebird, error)) << error.toStdString();
    // The hub runs only programs of its own folder: the plug-in is copied there with the resources
    // it reads beside itself; its libraries, modules and database engine stay in the build's
    // folder.
    HubTest::Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(cindorPath, folder + QStringLiteral("/Cindor")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource : resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc")}, QDir::Files)) {
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource)) {
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
        }
    }
    for (const char *shared : {"/firebird", "/Modules"})
        ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR) + shared, folder + shared));
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    const Recording recording = smallMontage();
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("cindor-hub")) + QStringLiteral("/config.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(message, initialConfig(recording, db.args()).text().toUtf8()));
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("trend_plugin"), report, 180000,
                            {"--product", "Veltri", "--message", message, "--seconds", "30", "--channels",
                             QString::number(recording.labels.size())}))
        << report.toStdString() << programLogText().toStdString();
    hub.stop();
    EXPECT_EQ(db.rows(QStringLiteral("SELECT pluginName, processedBegin, processedEnd, isCalculating FROM "
                                     "SessionsWorkedUp")),
              QStringList{QStringLiteral("Cindor|2024-05-06 09:38:00|2024-05-06 09:38:30|0")});
}

INSTANTIATE_TEST_SUITE_P(Engines, CindorProgramTest, ::testing::Values(Engine::Firebird, Engine::MySql), engineName);

}  // namespace
