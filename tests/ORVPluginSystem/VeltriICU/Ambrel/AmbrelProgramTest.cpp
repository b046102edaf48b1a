// The ICU trend plug-in program build/app/Ambrel driven through its standard input and output as
// the Dorirazedud drives it, started in a folder of its own (never the application folder), with
// its results on an embedded Firebird file read back with isql-fb: the held acknowledgement of the
// initial configuration, EEG blocks acknowledged one by one, pause, begin time and continue with
// the results after the new begin deleted, and the exit through the chain of thread ends.
#include "CindorDatabase.h"
#include "EncryptedJsonSettings.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"
#include "XvfbChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace PluginHarness;
using PluginTestSupport::InitialConfig;
using PluginTestSupport::message;

namespace {

const QString ambrel = QStringLiteral(QUORVEX_APP_DIR "/Ambrel");

bool hasSeizureBurdenModule()
{
    return QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat")) &&
           QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so"));
}

// The program started through a shell in a scratch folder: nothing of the installation lies in
// its working folder.
struct AmbrelProcess : PluginProcess
{
    explicit AmbrelProcess(const QStringList &environment = {})
        : PluginProcess({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\" 5 7"),
                         QuorvexTest::newScratchDir(QStringLiteral("ambrel-cwd")), ambrel},
                        environment, QStringLiteral("/bin/sh"))
    {}
};

QString twentyChannels()
{
    QString channels;
    for (const char *name : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
                             "P4", "T6", "O1", "O2"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"Avg\" channelType=\"EEG\"/>")
                        .arg(QLatin1String(name));
    return channels + QStringLiteral("<Channel posLabel=\"ECG\" negLabel=\"Avg\" channelType=\"ECG\"/>");
}

InitialConfig firebirdConfig(const DBConnectionArgs &args)
{
    InitialConfig config;
    config.sessionID = QStringLiteral("17");
    config.storageLocation = args.hostOrFolder;
    config.databaseName = args.databaseName;
    config.port = QStringLiteral("");
    config.user = QStringLiteral("");
    config.password = QStringLiteral("");
    config.guiEnabled = QStringLiteral("off");
    config.resultStorage = QStringLiteral("on");
    config.beginTime = QStringLiteral("2024-03-01 08:00:00");
    config.channels = twentyChannels();
    return config;
}

// 10 s of 20 channels at 256 Hz from second `first` on: a 10 Hz sine on the EEG, ECG beats at
// 60 per minute.
QByteArray tenSeconds(int first)
{
    return floatBlock(2560, 20, [first](int c, int i) {
        const double t = first + i / 256.0;
        return c == 19 ? float(1000.0 * std::exp(-0.5 * std::pow((std::fmod(t, 1.0) - 0.5) / 0.01, 2)))
                       : float(20.0 * std::sin(2 * M_PI * 10.0 * t + c));
    });
}

std::function<bool(const OutputRecord &)> acknowledgement(const char *type)
{
    return [type](const OutputRecord &r) { return r.isAcknowledgement(type); };
}

std::function<bool(const OutputRecord &)> resultInfo()
{
    return [](const OutputRecord &r) {
        return r.kind == OutputRecord::Numbered && r.payload.contains("<getResult");
    };
}

int countOf(const std::vector<OutputRecord> &records, const std::function<bool(const OutputRecord &)> &match,
            int from = 0)
{
    int n = 0;
    for (size_t i = size_t(from); i < records.size(); ++i)
        n += match(records[i]) ? 1 : 0;
    return n;
}

// What the program logged.
QString logText()
{
    QString text;
    const QDir folder(QuorvexTest::machineDataDir() + QStringLiteral("/ORV/Log"));
    for (const QFileInfo &entry : folder.entryInfoList({QStringLiteral("VeltriICU_*")}, QDir::Files))
        text += QString::fromUtf8(QuorvexTest::readFile(entry.absoluteFilePath()));
    return text;
}

QString errorsOf(const std::vector<OutputRecord> &records)
{
    QString all;
    for (const OutputRecord &r : records)
        if (r.kind == OutputRecord::Error)
            all += QString::fromUtf8(r.payload) + QLatin1Char('\n');
    return all;
}

// The rows of a statement once their first reads `want`, or after ten seconds as they are. The
// run row is written by the program's database thread, which may still be at it when a block's
// acknowledgement arrives.
QStringList rowsOnceTheyRead(CindorTest::CindorDatabase &db, AmbrelProcess &plugin, const QString &sql,
                             const QString &want)
{
    QStringList rows = db.rows(sql);
    for (int i = 0; i < 100 && rows.value(0) != want; ++i) {
        plugin.drain(100);
        rows = db.rows(sql);
    }
    return rows;
}

// A Firebird database holding session 17 of patient 3, the session the configurations name.
bool createSessionDatabase(CindorTest::CindorDatabase &db, QString &error)
{
    if (!db.create(CindorTest::Engine::Firebird, error))
        return false;
    return db.exec(QStringLiteral("INSERT INTO patients (patientID) VALUES (3)")) &&
           db.exec(QStringLiteral("INSERT INTO sessions (sessionID, patientID) VALUES (17, 3)"));
}

// The plug-in configured with `config`: the index of its acknowledgement or of its first error,
// -1 without either.
int configure(AmbrelProcess &plugin, const InitialConfig &config)
{
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    return plugin.waitFor(
        [](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage") || r.kind == OutputRecord::Error; },
        0, 120000);
}

// Every time step stored once: no value row reaches into the next one (the units of one step are
// two aEEG derivations, one heart rate and three seizure-probability channels here), and no
// pattern or background segment twice.
void expectEveryStepStoredOnce(CindorTest::CindorDatabase &db)
{
    struct Stream
    {
        const char *table, *column;
        int bytesPerStep;
    };
    for (const Stream &stream : {Stream{"aEEGResults", "result", 4}, Stream{"heartRateResults", "heartRateResult", 2},
                                 Stream{"seizureICUResults", "result", 6}}) {
        SCOPED_TRACE(stream.table);
        const QStringList rows = db.rows(QStringLiteral("SELECT timeIdx, OCTET_LENGTH(%1) FROM %2 ORDER BY timeIdx")
                                             .arg(QLatin1String(stream.column), QLatin1String(stream.table)));
        ASSERT_FALSE(rows.isEmpty());
        int storedUntil = 0;
        for (const QString &row : rows) {
            const int timeIdx = row.section(QLatin1Char('|'), 0, 0).toInt();
            EXPECT_GE(timeIdx, storedUntil) << rows.join(QLatin1Char(' ')).toStdString();
            storedUntil = timeIdx + row.section(QLatin1Char('|'), 1).toInt() / stream.bytesPerStep;
        }
    }
    for (const char *table : {"acnsMarkers", "acnsicubgMarkers"})
        EXPECT_EQ(db.rows(QStringLiteral("SELECT beginTime FROM %1 GROUP BY beginTime HAVING COUNT(*) > 1")
                              .arg(QLatin1String(table))),
                  QStringList())
            << table;
}

}  // namespace

TEST(AmbrelProgram, StartedWithoutIdentifiersRefuses)
{
    QProcess p;
    p.setWorkingDirectory(QuorvexTest::newScratchDir(QStringLiteral("ambrel-alone")));
    p.start(ambrel, QStringList());
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 255);
    EXPECT_TRUE(p.readAllStandardError().contains("Veltri is not designed to run as a standalone executable."));
}

// Refused initial configurations: each with its text, nothing started, and the exit still ends
// the program.
TEST(AmbrelProgram, InvalidInitialConfigurationsAreRefused)
{
    struct Case
    {
        const char *gui, *storage, *marker, *fromOutside;
        const char *text;
    };
    const Case cases[] = {
        {"off", "on", "off", "off",
         "Ambrel::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig' which tries to disable "
         "'EEGDataTransferFromOutside'. This is an invalid configuration for this plugin."},
        {"on", "off", "on", nullptr,
         "Ambrel::initPlugin : If Gui is enabled, database storage flag \"ResultStorageInDBEnabled\" needs to enabled "
         "too."},
        {"off", "off", "off", nullptr,
         "Ambrel::initPlugin : The flag \"ResultStorageInDBEnabled\" is disabled, as well as the flag "
         "\"TransferMarkerEnabled\". One of both has to be on. "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        AmbrelProcess plugin;
        InitialConfig config;
        config.guiEnabled = QLatin1String(c.gui);
        config.resultStorage = QLatin1String(c.storage);
        config.transferMarker = QLatin1String(c.marker);
        if (c.fromOutside)
            config.eegFromOutside = QLatin1String(c.fromOutside);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int error = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; });
        ASSERT_GE(error, 0);
        EXPECT_EQ(plugin.records[size_t(error)].payload, QByteArray(c.text));
        // No acknowledgement; a block is refused by the framework.
        plugin.write(dataRecord("7", "float", {256, 20}, QByteArray(256 * 20 * 4, '\0')));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(20000), 0);
        EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage")), 0);
        EXPECT_EQ(countOf(plugin.records, acknowledgement("sendData")), 0);
    }
}

TEST(AmbrelProgram, HeldAcknowledgementBlocksPauseBeginContinueAndExit)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();

    AmbrelProcess plugin;
    const int ack = configure(plugin, firebirdConfig(db.args()));
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString() << logText().right(4000).toStdString();
    // Held until the run row was reported.
    const int info = plugin.waitFor(resultInfo(), 0, 5000);
    ASSERT_GE(info, 0) << plugin.output.toStdString();
    EXPECT_LT(info, ack);

    // Each block acknowledged after its results; one minute.
    int from = ack + 1;
    for (int s = 0; s < 60; s += 10) {
        plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(s)));
        const int blockAck = plugin.waitFor(acknowledgement("sendData"), from, 60000);
        ASSERT_GE(blockAck, 0) << errorsOf(plugin.records).toStdString();
        from = blockAck + 1;
    }
    EXPECT_EQ(errorsOf(plugin.records), QString());
    const QStringList before = db.rows(QStringLiteral("SELECT COUNT(*) FROM aEEGResults"));
    ASSERT_EQ(before.size(), 1);
    EXPECT_GT(before[0].toInt(), 0);
    // This instance claims the run while it calculates.
    const QString claimed = QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:01:00|1");
    const QStringList period = rowsOnceTheyRead(
        db, plugin, QStringLiteral("SELECT processedBegin, processedEnd, isCalculating FROM SessionsWorkedUp"),
        claimed);
    ASSERT_EQ(period.size(), 1);
    EXPECT_EQ(period[0], claimed);

    // Continue without a pause, then pause, continue without a begin time: both refused.
    plugin.write(controlRecord("5", "7", "continuePlugin"));
    const int notPaused = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, from);
    ASSERT_GE(notPaused, 0);
    EXPECT_EQ(plugin.records[size_t(notPaused)].payload,
              QByteArray("Ambrel::continuePlugin : Ambrel is not in pause state."));
    // Paused twice at once: the second pause arrives while the first pause's processor is being
    // made; only the last processor is configured (no error below).
    plugin.write(controlRecord("5", "7", "pausePlugin") + controlRecord("5", "7", "pausePlugin") +
                 controlRecord("5", "7", "continuePlugin"));
    const int noBegin =
        plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; }, notPaused + 1);
    ASSERT_GE(noBegin, 0);
    EXPECT_EQ(plugin.records[size_t(noBegin)].payload,
              QByteArray("Ambrel::continuePlugin : Ambrel didn't receive a new begin time."));

    // Restart 30 s after the processed begin: what lies after it is deleted and the processed
    // end goes back. The begin time and the new processor's configuration are acknowledged: the
    // run row's result info of the first start still stands.
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2024-03-01 08:00:30</BeginTime>"))) +
                 controlRecord("5", "7", "continuePlugin"));
    plugin.drain(100);
    const QStringList restartPeriod = rowsOnceTheyRead(
        db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"), QStringLiteral("2024-03-01 08:00:30"));
    EXPECT_EQ(restartPeriod, QStringList{QStringLiteral("2024-03-01 08:00:30")});
    EXPECT_EQ(countOf(plugin.records, [](const OutputRecord &r) { return r.kind == OutputRecord::Error; },
                      noBegin + 1),
              0)
        << errorsOf(plugin.records).toStdString();
    for (int i = 0; i < 50 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), noBegin + 1) < 1; ++i)
        plugin.drain(100);
    EXPECT_GE(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), noBegin + 1), 1);
    const int restarted = int(plugin.records.size()) - 1;

    // The analysis goes on from there.
    from = restarted + 1;
    plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(30)));
    const int afterRestart = plugin.waitFor(acknowledgement("sendData"), from, 60000);
    ASSERT_GE(afterRestart, 0) << errorsOf(plugin.records).toStdString();
    // The refused continues were only refused: the run, going on, is still claimed.
    plugin.drain(100);
    const QStringList resumed =
        rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd, isCalculating FROM SessionsWorkedUp"),
                         QStringLiteral("2024-03-01 08:00:40|1"));
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_EQ(resumed[0], QStringLiteral("2024-03-01 08:00:40|1"));

    // Exit: the threads end one after the other, the run row is released, the program ends.
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    const QStringList released = db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp"));
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released[0], QStringLiteral("0"));
    // Every timer ran on the thread it belongs to (the database connection's keep-alive lives on
    // the result thread, where the connection is used).
    EXPECT_FALSE(logText().contains(QStringLiteral("Timers cannot"))) << logText().toStdString();
}

// A pause while acknowledgements wait for the run row's result info: the initial configuration,
// a begin time and the pause in one write, then, once the result info is out, the begin time of
// the restart and the continue. Each of the three messages is answered, none left to the
// client's time-out; the analysis goes on after the continue; with the window on, the window is
// set up although the pause came before its set-up (its acknowledgements wait for it).
TEST(AmbrelProgram, APauseWhileAcknowledgementsAreHeldAnswersEveryMessage)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const struct
    {
        const char *window;
        bool beginTimeBeforeThePause;
    } cases[] = {{"off", true}, {"on", true}, {"on", false}};
    for (const auto &c : cases) {
        const int messages = c.beginTimeBeforeThePause ? 3 : 2;
        SCOPED_TRACE(std::string("window ") + c.window + (c.beginTimeBeforeThePause ? ", begin time before the pause" : ""));
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        const QByteArray beginTime = messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                                   message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                                           QStringLiteral("<BeginTime>2024-03-01 08:00:00</BeginTime>")));
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QLatin1String(c.window);
        const QString configured = QStringLiteral("Used input config of plugin");
        const int configuredBefore = logText().count(configured);
        AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()) +
                     (c.beginTimeBeforeThePause ? beginTime : QByteArray()) + controlRecord("5", "7", "pausePlugin"));
        const int info = plugin.waitFor(resultInfo(), 0, 60000);
        ASSERT_GE(info, 0) << errorsOf(plugin.records).toStdString();
        // Nothing acknowledged before the result info: the acknowledgements were held.
        EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage")),
                  countOf(plugin.records, acknowledgement("pluginSpecificMessage"), info + 1));
        // The restart comes a while after the processor of the pause is configured (its output
        // configurations are then known and the window is due for its set-up), as a client's
        // restart may come long after the pause.
        for (int i = 0; i < 300 && logText().count(configured) <= configuredBefore && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_GT(logText().count(configured), configuredBefore) << logText().right(4000).toStdString();
        plugin.drain(3000);
        plugin.write(beginTime + controlRecord("5", "7", "continuePlugin"));
        // The restart before any output is known reports that it leaves the stored values as they
        // are; that is no answer of a message, so only the acknowledgements are counted.
        for (int i = 0; i < 100 && countOf(plugin.records, acknowledgement("pluginSpecificMessage")) < messages &&
                        plugin.isRunning();
             ++i)
            plugin.drain(100);
        EXPECT_GE(countOf(plugin.records, acknowledgement("pluginSpecificMessage")), messages)
            << errorsOf(plugin.records).toStdString();
        const int from = int(plugin.records.size());
        plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(0)));
        EXPECT_GE(plugin.waitFor(acknowledgement("sendData"), from, 60000), 0) << errorsOf(plugin.records).toStdString();
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    }
}

// A message refused during a restart (the initial configuration again, here at twice the rate, or
// one its schema refuses; a second begin time, on a day the calendar does not have; a continue
// finding no pause): it is refused with its text, and the run goes on as the same run without it:
// the restart at 30 s acknowledged, every block after it too, no other error, the same trends and
// segments stored, the run row ending where the blocks end and still claimed by this instance.
TEST(AmbrelProgram, AMessageRefusedDuringARestartLeavesTheAnalysisAsBefore)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    const QStringList stored = {
        QStringLiteral("SELECT 'aEEG', timeIdx, OCTET_LENGTH(result) FROM aEEGResults ORDER BY timeIdx"),
        QStringLiteral("SELECT 'HR', timeIdx, OCTET_LENGTH(heartRateResult) FROM heartRateResults ORDER BY timeIdx"),
        QStringLiteral("SELECT 'ICU', timeIdx, OCTET_LENGTH(result) FROM seizureICUResults ORDER BY timeIdx"),
        QStringLiteral("SELECT 'ACNS', beginTime, endTime FROM acnsMarkers ORDER BY beginTime"),
        QStringLiteral("SELECT 'BG', beginTime, endTime FROM acnsicubgMarkers ORDER BY beginTime")};

    // 30 s, pause, the begin time at 30 s, the refused message (none without a text), continue,
    // and 30 s more; the run row's end and what is stored.
    const auto run = [&](const std::function<QByteArray(const DBConnectionArgs &)> &refused, const char *text,
                         QString &end, QStringList &rows) {
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        AmbrelProcess plugin;
        int from = configure(plugin, firebirdConfig(db.args()));
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        const auto send = [&](int first) {
            for (int s = first; s < first + 30; s += 10) {
                plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(s)));
                const int at = plugin.waitFor(
                    [](const OutputRecord &r) {
                        return r.isAcknowledgement("sendData") || r.kind == OutputRecord::Error;
                    },
                    from + 1, 60000);
                ASSERT_GE(at, 0);
                ASSERT_TRUE(plugin.records[size_t(at)].isAcknowledgement("sendData"))
                    << "block at " << s << " s: " << errorsOf(plugin.records).toStdString();
                from = at;
            }
        };
        send(0);
        const int restart = from;
        plugin.write(controlRecord("5", "7", "pausePlugin") +
                     messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                   message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                           QStringLiteral("<BeginTime>2024-03-01 08:00:30</BeginTime>"))) +
                     (text ? refused(db.args()) : QByteArray()) + controlRecord("5", "7", "continuePlugin"));
        // The begin time and the new processor's configuration are acknowledged.
        const int refusals = text ? 1 : 0;
        const auto acknowledged = [&] {
            return countOf(plugin.records, acknowledgement("pluginSpecificMessage"), restart + 1);
        };
        const auto refusedYet = [&] { return countOf(plugin.records, isError, restart + 1) >= refusals; };
        for (int i = 0; i < 100 && (acknowledged() < 2 || !refusedYet()); ++i)
            plugin.drain(100);
        EXPECT_EQ(acknowledged(), 2);
        from = int(plugin.records.size()) - 1;
        send(30);
        end = rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"),
                               QStringLiteral("2024-03-01 08:01:00"))
                  .join(QLatin1Char(' '));
        // The run is still claimed as calculated here: another start only reviews it.
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{"1"});
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        QStringList errors;
        for (size_t i = size_t(restart + 1); i < plugin.records.size(); ++i)
            if (isError(plugin.records[i]))
                errors.append(QString::fromUtf8(plugin.records[i].payload));
        EXPECT_EQ(errors, text ? QStringList{QLatin1String(text)} : QStringList());
        rows.clear();
        for (const QString &select : stored)
            rows += db.rows(select);
    };

    QString expectedEnd;
    QStringList expected;
    run({}, nullptr, expectedEnd, expected);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(expectedEnd, QStringLiteral("2024-03-01 08:01:00"));
    ASSERT_FALSE(expected.isEmpty());

    struct Case
    {
        const char *name;
        std::function<QByteArray(const DBConnectionArgs &)> record;
        const char *text;
    };
    const Case cases[] = {
        {"initial configuration again",
         [](const DBConnectionArgs &args) {
             InitialConfig twiceTheRate = firebirdConfig(args);
             twiceTheRate.samplesPerSecond = QStringLiteral("512/1");
             return messageRecord("5", "7", QStringLiteral("pluginConfig"), twiceTheRate.text());
         },
         "Ambrel::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig'. Plugin is already "
         "initialized."},
        {"begin time on no day",
         [](const DBConnectionArgs &) {
             return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                  message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                          QStringLiteral("<BeginTime>2024-02-31 08:00:30</BeginTime>")));
         },
         "Ambrel::configureBeginTime : referenceTime seems not to be a valid datetime."},
        {"initial configuration its schema refuses",
         [](const DBConnectionArgs &args) {
             return messageRecord("5", "7", QStringLiteral("pluginConfig"),
                                  firebirdConfig(args).text().replace(QStringLiteral("SessionID>"),
                                                                      QStringLiteral("Session>")));
         },
         "Ambrel::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against schema file failed."},
        // This continue resumes the run: the one sent after it finds no pause.
        {"continue without a pause",
         [](const DBConnectionArgs &) { return controlRecord("5", "7", "continuePlugin"); },
         "Ambrel::continuePlugin : Ambrel is not in pause state."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString end;
        QStringList rows;
        run(c.record, c.text, end, rows);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(end, expectedEnd);
        EXPECT_EQ(rows, expected);
    }
}

// Blocks of 10 s of the test signal from second `first` on, `seconds` in all, each waited for
// until it is acknowledged; errors before an acknowledgement are passed over. `from` follows the
// acknowledgements.
void sendTenSecondBlocks(AmbrelProcess &plugin, int &from, int first, int seconds)
{
    for (int s = first; s < first + seconds; s += 10) {
        plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(s)));
        const int at = plugin.waitFor(acknowledgement("sendData"), from + 1, 60000);
        ASSERT_GE(at, 0) << errorsOf(plugin.records).toStdString();
        from = at;
    }
}

// A block that does not fit the channels of the initial configuration is refused for itself:
// the blocks after it are calculated, so the run stays claimed and its still-alive stamp goes on,
// and no other workstation takes the recording over while this one still calculates it. So also
// a block sent before the initial configuration, which waits for it and its processor.
TEST(AmbrelProgram, ABlockOfTheWrongChannelCountKeepsTheRunClaimed)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    // 19 channels where the configuration names 20.
    const QByteArray wrong = dataRecord("7", "float", {2560, 19}, QByteArray(2560 * 19 * 4, '\0'));
    for (const bool beforeTheConfiguration : {false, true}) {
        SCOPED_TRACE(beforeTheConfiguration ? "sent before the initial configuration" : "sent after a block");
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        AmbrelProcess plugin;
        if (beforeTheConfiguration)
            plugin.write(wrong);
        int from = configure(plugin, firebirdConfig(db.args()));
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        const auto isAnswer = [](const OutputRecord &r) {
            return r.isAcknowledgement("sendData") || r.kind == OutputRecord::Error;
        };
        if (beforeTheConfiguration) {
            // Refused with an error, no acknowledgement, once the processor is there.
            const int at = plugin.waitFor(isAnswer, from + 1, 60000);
            ASSERT_GE(at, 0);
            EXPECT_EQ(plugin.records[size_t(at)].kind, OutputRecord::Error);
            from = at;
        }
        const auto answerTo = [&](const QByteArray &record) {
            plugin.write(record);
            const int at = plugin.waitFor(isAnswer, from + 1, 60000);
            if (at >= 0)
                from = at;
            return at;
        };
        ASSERT_GE(answerTo(dataRecord("7", "float", {2560, 20}, tenSeconds(0))), 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
        ASSERT_EQ(rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp"),
                                   QStringLiteral("1")),
                  QStringList{QStringLiteral("1")});
        if (!beforeTheConfiguration) {
            // Refused with an error, no acknowledgement.
            ASSERT_GE(answerTo(wrong), 0);
            EXPECT_EQ(plugin.records[size_t(from)].kind, OutputRecord::Error);
        }
        // The next block is calculated as before.
        ASSERT_GE(answerTo(dataRecord("7", "float", {2560, 20}, tenSeconds(10))), 0);
        EXPECT_TRUE(plugin.records[size_t(from)].isAcknowledgement("sendData")) << errorsOf(plugin.records).toStdString();
        EXPECT_EQ(rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"),
                                   QStringLiteral("2024-03-01 08:00:20")),
                  QStringList{QStringLiteral("2024-03-01 08:00:20")});
        plugin.drain(1000);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
    }
}

// A restart while the database thread is still behind with the blocks before it (another
// connection holds the run row, so the thread waits at its first write of it): the begin time is
// measured against the run's processed begin as always, not taken for one that comes before any
// result, so the run row keeps its begin and ends where the blocks after the restart end, and
// every time step is stored once.
TEST(AmbrelProgram, ARestartWhileTheDatabaseThreadIsBehindStartsAtItsBeginTime)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };

    AmbrelProcess plugin;
    int from = configure(plugin, firebirdConfig(db.args()));
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    const int configured = from;
    const auto send = [&](int first) { sendTenSecondBlocks(plugin, from, first, 30); };
    CindorTest::HeldRunRow held(db);
    ASSERT_TRUE(held.hold());
    send(0);
    ASSERT_FALSE(HasFatalFailure());
    plugin.write(controlRecord("5", "7", "pausePlugin") +
                 messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2024-03-01 08:00:30</BeginTime>"))) +
                 controlRecord("5", "7", "continuePlugin"));
    // The begin time and the new processor's configuration are acknowledged.
    for (int i = 0; i < 300 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
        plugin.drain(100);
    ASSERT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
        << errorsOf(plugin.records).toStdString();
    from = int(plugin.records.size()) - 1;
    held.release();
    send(30);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList period =
        rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"),
                         QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:01:00"));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(period, QStringList{QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:01:00")});
    EXPECT_EQ(countOf(plugin.records, isError, configured), 0) << errorsOf(plugin.records).toStdString();
    expectEveryStepStoredOnce(db);
}

// A client that sends the first block of a restart right behind the pause, the begin time and the
// continue, without waiting for their answers: the block waits for the new processor and its
// configuration, is calculated and acknowledged, and the run goes on from the new begin still
// claimed, with no error.
TEST(AmbrelProgram, ABlockRightBehindARestartWaitsForTheNewProcessor)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };

    AmbrelProcess plugin;
    int from = configure(plugin, firebirdConfig(db.args()));
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    const int configured = from;
    sendTenSecondBlocks(plugin, from, 0, 30);
    ASSERT_FALSE(HasFatalFailure());
    plugin.write(controlRecord("5", "7", "pausePlugin") +
                 messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2024-03-01 08:00:20</BeginTime>"))) +
                 controlRecord("5", "7", "continuePlugin") + dataRecord("7", "float", {2560, 20}, tenSeconds(20)));
    const int restarted = plugin.waitFor(acknowledgement("sendData"), from + 1, 60000);
    EXPECT_GE(restarted, 0) << errorsOf(plugin.records).toStdString();
    from = int(plugin.records.size()) - 1;
    sendTenSecondBlocks(plugin, from, 30, 10);
    const QStringList period = rowsOnceTheyRead(
        db, plugin, QStringLiteral("SELECT processedBegin, processedEnd, isCalculating FROM SessionsWorkedUp"),
        QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:00:40|1"));
    EXPECT_EQ(period, QStringList{QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:00:40|1")});
    EXPECT_EQ(countOf(plugin.records, isError, configured), 0) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    expectEveryStepStoredOnce(db);
}

// The database lost at the run row's next update (the engine refuses every update of it) while
// `sendLost` sends blocks, a restart at 08:00:30 during the loss (pause, begin time, continue),
// then the recovery. `lost` is the index of the loss's error record; `from` follows the records
// up to the recovery's acknowledgement.
void loseRestartAndRecover(AmbrelProcess &plugin, CindorTest::CindorDatabase &db, const std::function<void()> &sendLost,
                           int &from, int &lost)
{
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE EXCEPTION update_refused 'update refused'")));
    ASSERT_TRUE(db.exec(QStringLiteral("SET TERM ^ ;\nCREATE TRIGGER refuse_update FOR SessionsWorkedUp BEFORE UPDATE "
                                       "AS BEGIN EXCEPTION update_refused; END^\nSET TERM ; ^")));
    const int beforeLoss = from;
    sendLost();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    lost = plugin.waitFor(isError, beforeLoss + 1, 30000);
    ASSERT_GE(lost, 0);
    EXPECT_TRUE(plugin.records[size_t(lost)].payload.contains("Query failed")) << errorsOf(plugin.records).toStdString();
    plugin.write(controlRecord("5", "7", "pausePlugin"));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                               message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                       QStringLiteral("<BeginTime>2024-03-01 08:00:30</BeginTime>"))) +
                 controlRecord("5", "7", "continuePlugin"));
    for (int i = 0; i < 100 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
        plugin.drain(100);
    ASSERT_GE(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
        << errorsOf(plugin.records).toStdString();
    from = int(plugin.records.size()) - 1;

    ASSERT_TRUE(db.exec(QStringLiteral("DROP TRIGGER refuse_update")));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                               message(QStringLiteral("VeltriICUDatabaseIsRecovered"),
                                       QStringLiteral("<isRecovered>yes</isRecovered>"))));
    const int recovered = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1, 30000);
    ASSERT_GE(recovered, 0);
    from = recovered;
}

// A restart while the database counts as lost (the engine refuses every update of the run row)
// cannot delete what the earlier run stored after the new begin; after the client's recovery
// message the restarted stretch is stored once, not on top of the old results, and the run row
// ends where the re-sent blocks end.
TEST(AmbrelProgram, ARestartWhileTheDatabaseIsLostDeletesAfterTheRecovery)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };

    AmbrelProcess plugin;
    int from = configure(plugin, firebirdConfig(db.args()));
    ASSERT_GE(from, 0);
    ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    const auto send = [&](int first, int seconds) { sendTenSecondBlocks(plugin, from, first, seconds); };
    send(0, 60);
    ASSERT_EQ(rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"),
                               QStringLiteral("2024-03-01 08:01:00")),
              QStringList{QStringLiteral("2024-03-01 08:01:00")});
    EXPECT_EQ(errorsOf(plugin.records), QString());

    // Lost at the next block's run-row update; the restart at 30 s comes during the loss.
    int lost = -1;
    loseRestartAndRecover(plugin, db, [&] { send(60, 10); }, from, lost);
    ASSERT_FALSE(HasFatalFailure());
    send(30, 30);
    const QStringList end = rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"),
                                             QStringLiteral("2024-03-01 08:01:00"));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(countOf(plugin.records, isError, lost + 1), 0) << errorsOf(plugin.records).toStdString();
    EXPECT_EQ(end, QStringList{QStringLiteral("2024-03-01 08:01:00")});

    expectEveryStepStoredOnce(db);
}

// The database lost from the start (the engine refuses every update of the run row, so the
// first block's parameter block and progress are not stored), a restart at 30 s during the loss
// and the recovery. Nothing was stored before the restart: with the window the run begins at
// the restart, its results count from there and it ends where the blocks sent after it end;
// the window set up at the start stays as it is, without an error. Without the window a begin
// time after blocks the loss took leaves the begin: the restart starts 30 s after it, and the run stays
// processed up to the results the loss took until the analysis is started there again.
TEST(AmbrelProgram, ARestartWhileTheDatabaseIsLostFromTheStartBeginsTheRunAtTheRestart)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const struct
    {
        const char *gui;
        const char *period;
        int firstAEEGStep;
        int firstHeartRateStep;
    } cases[] = {
        {"on", "2024-03-01 08:00:30|2024-03-01 08:01:00", 0, 0},
        {"off", "2024-03-01 08:00:00|2024-03-01 08:00:00", 120, 60},
    };
    for (const auto &c : cases) {
        const char *gui = c.gui;
        SCOPED_TRACE(gui);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };

        AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QLatin1String(gui);
        int from = configure(plugin, config);
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        const auto send = [&](int first, int seconds) { sendTenSecondBlocks(plugin, from, first, seconds); };
        int lost = -1;
        loseRestartAndRecover(plugin, db, [&] { send(0, 30); }, from, lost);
        ASSERT_FALSE(HasFatalFailure());
        send(30, 30);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList period =
            rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"),
                             QLatin1String(c.period));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(period, QStringList{QLatin1String(c.period)});
        EXPECT_EQ(countOf(plugin.records, isError, lost + 1), 0) << errorsOf(plugin.records).toStdString();
        expectEveryStepStoredOnce(db);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT MIN(timeIdx) FROM aEEGResults")), QStringList{QString::number(c.firstAEEGStep)});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT MIN(timeIdx) FROM heartRateResults")),
                  QStringList{QString::number(c.firstHeartRateStep)});
    }
}

// The steps of a value stream from the first on that no stored row holds, or that two rows
// hold, as "from..to" ranges of time indices; empty when every step up to the last is stored once.
QStringList stepsMissingOrTwice(CindorTest::CindorDatabase &db, const char *table, const char *column, int bytesPerStep)
{
    QStringList steps;
    int storedUntil = 0;
    for (const QString &row : db.rows(QStringLiteral("SELECT timeIdx, OCTET_LENGTH(%1) FROM %2 ORDER BY timeIdx")
                                          .arg(QLatin1String(column), QLatin1String(table)))) {
        const int timeIdx = row.section(QLatin1Char('|'), 0, 0).toInt();
        if (timeIdx != storedUntil)
            steps << QStringLiteral("%1..%2").arg(storedUntil).arg(timeIdx);
        storedUntil = timeIdx + row.section(QLatin1Char('|'), 1).toInt() / bytesPerStep;
    }
    return steps;
}

// A restart less than two minutes after the run's begin: within the run (pause, begin time 30 s
// after the begin, continue) and at the resume point of a run killed five minutes in, which the
// next start reports 240 s before the stored end. The blocks after the restart come from its
// point on only, so the results before it stay: every aEEG, heart-rate and seizure-probability
// step from the begin on is stored exactly once, and the background segments before the point
// are kept.
TEST(AmbrelProgram, ARestartWithinTwoMinutesOfTheBeginKeepsTheResultsBeforeIt)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const struct
    {
        const char *name;
        int firstRunSeconds;  // sent before the restart
        bool killed;          // the first program killed, the restart made by the next one
        int restartSecond;
        int endSecond;
    } cases[] = {
        {"within the run", 60, false, 30, 90},
        {"after a kill five minutes in", 300, true, 60, 320},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
        const auto timeText = [](int second) {
            return QStringLiteral("2024-03-01 08:%1:%2")
                .arg(second / 60, 2, 10, QLatin1Char('0'))
                .arg(second % 60, 2, 10, QLatin1Char('0'));
        };
        const QString processed = QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp");
        const QByteArray beginTime =
            messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                          message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                  QStringLiteral("<BeginTime>%1</BeginTime>").arg(timeText(c.restartSecond))));

        auto first = std::make_unique<AmbrelProcess>();
        int from = configure(*first, firebirdConfig(db.args()));
        ASSERT_GE(from, 0);
        ASSERT_TRUE(first->records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(first->records).toStdString();
        sendTenSecondBlocks(*first, from, 0, c.firstRunSeconds);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(rowsOnceTheyRead(db, *first, processed, timeText(c.firstRunSeconds)),
                  QStringList{timeText(c.firstRunSeconds)});
        const QStringList segmentsBefore = db.rows(
            QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime < %1").arg(c.restartSecond));
        ASSERT_NE(segmentsBefore, QStringList{QStringLiteral("0")});

        std::unique_ptr<AmbrelProcess> plugin;
        int configured = 0;
        if (c.killed) {
            first->process.kill();
            first->process.waitForFinished(10000);
            first.reset();
            // The killed instance's still-alive stamp ages past its limit.
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE SessionsWorkedUp SET stillAliveTimeStamp = '2024-01-01 00:00:00'")));
            plugin = std::make_unique<AmbrelProcess>();
            from = configure(*plugin, firebirdConfig(db.args()));
            ASSERT_GE(from, 0);
            ASSERT_TRUE(plugin->records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
                << errorsOf(plugin->records).toStdString();
            const int info = plugin->waitFor(resultInfo(), 0, 5000);
            ASSERT_GE(info, 0);
            ASSERT_TRUE(plugin->records[size_t(info)].payload.contains(
                QStringLiteral("End=\"%1\"").arg(timeText(c.restartSecond)).toUtf8()))
                << plugin->records[size_t(info)].payload.toStdString();
            configured = from;
            plugin->write(beginTime);
            from = plugin->waitFor(acknowledgement("pluginSpecificMessage"), from + 1, 30000);
            ASSERT_GE(from, 0) << errorsOf(plugin->records).toStdString();
        } else {
            plugin = std::move(first);
            configured = from;
            plugin->write(controlRecord("5", "7", "pausePlugin") + beginTime + controlRecord("5", "7", "continuePlugin"));
            for (int i = 0; i < 300 && countOf(plugin->records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
                plugin->drain(100);
            ASSERT_EQ(countOf(plugin->records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
                << errorsOf(plugin->records).toStdString();
            from = int(plugin->records.size()) - 1;
        }
        sendTenSecondBlocks(*plugin, from, c.restartSecond, c.endSecond - c.restartSecond);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList end = rowsOnceTheyRead(db, *plugin, processed, timeText(c.endSecond));
        plugin->write(exitRecord("7"));
        EXPECT_EQ(plugin->waitForExit(), 0);
        EXPECT_EQ(countOf(plugin->records, isError, configured), 0) << errorsOf(plugin->records).toStdString();
        EXPECT_EQ(end, QStringList{timeText(c.endSecond)});

        expectEveryStepStoredOnce(db);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT MIN(timeIdx) FROM aEEGResults")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT MIN(timeIdx) FROM heartRateResults")), QStringList{QStringLiteral("0")});
        EXPECT_EQ(stepsMissingOrTwice(db, "aEEGResults", "result", 4), QStringList());
        EXPECT_EQ(stepsMissingOrTwice(db, "heartRateResults", "heartRateResult", 2), QStringList());
        EXPECT_EQ(stepsMissingOrTwice(db, "seizureICUResults", "result", 6), QStringList());
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime < %1").arg(c.restartSecond)),
                  segmentsBefore);
    }
}

// A begin time before any result, with the window and without it: the run begins there, so the
// blocks that follow, which the client sends from that time on, are stored from it instead of
// from the recording's begin.
TEST(AmbrelProgram, ABeginTimeBeforeAnyResultBeginsTheRunThereWithAndWithoutTheWindow)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    for (const char *gui : {"on", "off"}) {
        SCOPED_TRACE(gui);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QLatin1String(gui);
        int from = configure(plugin, config);
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        const int configured = from;
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                                   message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                           QStringLiteral("<BeginTime>2024-03-01 08:00:30</BeginTime>"))));
        from = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1, 30000);
        ASSERT_GE(from, 0) << errorsOf(plugin.records).toStdString();
        sendTenSecondBlocks(plugin, from, 30, 30);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList period =
            rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp"),
                             QStringLiteral("2024-03-01 08:00:30|2024-03-01 08:01:00"));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(countOf(plugin.records, [](const OutputRecord &r) { return r.kind == OutputRecord::Error; },
                          configured),
                  0)
            << errorsOf(plugin.records).toStdString();
        EXPECT_EQ(period, QStringList{QStringLiteral("2024-03-01 08:00:30|2024-03-01 08:01:00")});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT MIN(timeIdx) FROM aEEGResults")), QStringList{QStringLiteral("0")});
    }
}

// A begin time before the run's begin, after a begin time before any result had begun the run
// later: the blocks that follow come from the new begin on and the calculation counts its
// results from it, so the run begins there, every result is stored anew from it once, and the run
// ends where the blocks end, with and without the window.
TEST(AmbrelProgram, ABeginTimeBeforeTheRunsBeginBeginsTheRunThere)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const auto beginTime = [](const char *time) {
        return messageRecord("5", "7", QStringLiteral("pluginBeginTimeConfig"),
                             message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                     QStringLiteral("<BeginTime>%1</BeginTime>").arg(QLatin1String(time))));
    };
    for (const char *gui : {"off", "on"}) {
        SCOPED_TRACE(gui);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
        AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QLatin1String(gui);
        int from = configure(plugin, config);
        ASSERT_GE(from, 0);
        ASSERT_TRUE(plugin.records[size_t(from)].isAcknowledgement("pluginSpecificMessage"))
            << errorsOf(plugin.records).toStdString();
        const int configured = from;
        plugin.write(beginTime("2024-03-01 08:00:30"));
        from = plugin.waitFor(acknowledgement("pluginSpecificMessage"), from + 1, 30000);
        ASSERT_GE(from, 0) << errorsOf(plugin.records).toStdString();
        sendTenSecondBlocks(plugin, from, 30, 60);
        ASSERT_FALSE(HasFatalFailure());
        const QString period = QStringLiteral("SELECT processedBegin, processedEnd FROM SessionsWorkedUp");
        ASSERT_EQ(rowsOnceTheyRead(db, plugin, period, QStringLiteral("2024-03-01 08:00:30|2024-03-01 08:01:30")),
                  QStringList{QStringLiteral("2024-03-01 08:00:30|2024-03-01 08:01:30")});

        plugin.write(controlRecord("5", "7", "pausePlugin") + beginTime("2024-03-01 08:00:00") +
                     controlRecord("5", "7", "continuePlugin"));
        for (int i = 0; i < 300 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1) < 2; ++i)
            plugin.drain(100);
        ASSERT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), from + 1), 2)
            << errorsOf(plugin.records).toStdString();
        from = int(plugin.records.size()) - 1;
        sendTenSecondBlocks(plugin, from, 0, 90);
        ASSERT_FALSE(HasFatalFailure());
        const QStringList ran =
            rowsOnceTheyRead(db, plugin, period, QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:01:30"));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0);
        EXPECT_EQ(countOf(plugin.records, [](const OutputRecord &r) { return r.kind == OutputRecord::Error; },
                          configured),
                  0)
            << errorsOf(plugin.records).toStdString();
        EXPECT_EQ(ran, QStringList{QStringLiteral("2024-03-01 08:00:00|2024-03-01 08:01:30")});
        expectEveryStepStoredOnce(db);
        EXPECT_EQ(stepsMissingOrTwice(db, "aEEGResults", "result", 4), QStringList());
        EXPECT_EQ(stepsMissingOrTwice(db, "heartRateResults", "heartRateResult", 2), QStringList());
        // The segments lie from the run's begin on: the first one begins at its second 0.
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime < 0")),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM acnsicubgMarkers WHERE beginTime = 0")),
                  QStringList{QStringLiteral("1")});
    }
}

// The database lost just as the start makes the run row (the engine refuses the insert): after
// the client's recovery message the run row is made, the held acknowledgements go out, and the
// blocks' results are stored under that row, which the next start takes up.
TEST(AmbrelProgram, ARunRowRefusedAtTheStartIsMadeAtTheRecovery)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    ASSERT_TRUE(db.refuseRunRowInserts(true));
    const auto isError = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };

    AmbrelProcess plugin;
    const int lost = configure(plugin, firebirdConfig(db.args()));
    ASSERT_GE(lost, 0);
    ASSERT_TRUE(plugin.records[size_t(lost)].payload.contains("Query failed")) << plugin.output.toStdString();
    // Two more messages while the run row is not reported: each is owed its acknowledgement.
    const QByteArray showResults = messageRecord(
        "5", "7", QStringLiteral("pluginShowResults"),
        message(QStringLiteral("VeltriICUShowResults"), QStringLiteral("<BeginTime>2024-03-01 08:00:10</BeginTime>")));
    plugin.write(showResults + showResults);
    ASSERT_TRUE(db.refuseRunRowInserts(false));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginDatabaseIsRecovered"),
                               message(QStringLiteral("VeltriICUDatabaseIsRecovered"),
                                       QStringLiteral("<isRecovered>yes</isRecovered>"))));
    // The acknowledgements held for the run row's report go out after it, one for each of the
    // initial configuration, the two ShowResults and the recovery; blocks are taken only then.
    const int ack = plugin.waitFor(acknowledgement("pluginSpecificMessage"), lost + 1, 30000);
    ASSERT_GE(ack, 0) << plugin.output.toStdString();
    const int info = plugin.waitFor(resultInfo(), lost + 1, 0);
    ASSERT_GE(info, 0) << plugin.output.toStdString();
    EXPECT_LT(info, ack);
    for (int i = 0; i < 50 && countOf(plugin.records, acknowledgement("pluginSpecificMessage"), lost + 1) < 4; ++i)
        plugin.drain(100);
    plugin.drain(500);
    EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage"), lost + 1), 4)
        << plugin.output.toStdString();
    int from = ack;
    sendTenSecondBlocks(plugin, from, 0, 30);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList end = rowsOnceTheyRead(db, plugin, QStringLiteral("SELECT processedEnd FROM SessionsWorkedUp"),
                                             QStringLiteral("2024-03-01 08:00:30"));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(countOf(plugin.records, isError, lost + 1), 0) << errorsOf(plugin.records).toStdString();
    EXPECT_EQ(end, QStringList{QStringLiteral("2024-03-01 08:00:30")});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp WHERE parameterBlocks IS NULL")),
              QStringList{QStringLiteral("0")});
    // Every result under the run row; 30 s give aEEG and heart-rate rows at least.
    for (const char *table : {"aEEGResults", "heartRateResults"})
        EXPECT_NE(db.rows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")})
            << table;
    for (const char *table : {"aEEGResults", "heartRateResults", "seizureICUResults", "acnsMarkers", "acnsicubgMarkers"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM %1 r WHERE NOT EXISTS (SELECT 1 FROM SessionsWorkedUp s "
                                         "WHERE s.sessionWorkUpID = r.sessionWorkUpID)")
                              .arg(QLatin1String(table))),
                  QStringList{QStringLiteral("0")});
    }

    // The next start finds the run row with what the first stored.
    AmbrelProcess next;
    const int nextAck = configure(next, firebirdConfig(db.args()));
    ASSERT_GE(nextAck, 0);
    ASSERT_TRUE(next.records[size_t(nextAck)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(next.records).toStdString();
    const int nextInfo = next.waitFor(resultInfo(), 0, 5000);
    ASSERT_GE(nextInfo, 0);
    EXPECT_TRUE(next.records[size_t(nextInfo)].payload.contains("<PeriodProcessed Begin=\"2024-03-01 08:00:00\""))
        << next.records[size_t(nextInfo)].payload.toStdString();
    next.write(exitRecord("7"));
    EXPECT_EQ(next.waitForExit(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
}

// Without the window the acknowledgements wait for the run row's result info alone: messages sent
// with the initial configuration, before that report, are answered once it is out, also when the
// database is lost right after it (the engine refuses every update of the run row, so its
// parameter block is not stored), instead of waiting for a set-up that has no window to set up.
TEST(AmbrelProgram, WithoutTheWindowTheAcknowledgementsWaitForTheResultInfoAlone)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    ASSERT_TRUE(db.refuseRunRowUpdates(true));

    AmbrelProcess plugin;
    const QByteArray showResults = messageRecord(
        "5", "7", QStringLiteral("pluginShowResults"),
        message(QStringLiteral("VeltriICUShowResults"), QStringLiteral("<BeginTime>2024-03-01 08:00:10</BeginTime>")));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), firebirdConfig(db.args()).text()) +
                 showResults + showResults);
    const int info = plugin.waitFor(resultInfo(), 0, 60000);
    ASSERT_GE(info, 0) << plugin.output.toStdString();
    // The initial configuration and the two ShowResults.
    for (int i = 0; i < 100 && countOf(plugin.records, acknowledgement("pluginSpecificMessage")) < 3; ++i)
        plugin.drain(100);
    plugin.drain(500);
    EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage")), 3) << plugin.output.toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    ASSERT_TRUE(db.refuseRunRowUpdates(false));
}

// Two programs on one recording, each its own process on the one shared Firebird file: the
// second finds the run claimed, says so in its result info, refuses blocks and leaves the claim
// and the results of the first alone; the first's exit releases the row.
TEST(AmbrelProgram, ASecondProcessOnTheSameRecordingLeavesTheClaimToTheFirst)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const auto configured = [](const OutputRecord &r) {
        return r.isAcknowledgement("pluginSpecificMessage") || r.kind == OutputRecord::Error;
    };

    AmbrelProcess first;
    const int firstAck = configure(first, firebirdConfig(db.args()));
    ASSERT_GE(firstAck, 0);
    ASSERT_TRUE(first.records[size_t(firstAck)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(first.records).toStdString();
    first.write(dataRecord("7", "float", {2560, 20}, tenSeconds(0)));
    ASSERT_GE(first.waitFor(acknowledgement("sendData"), firstAck + 1, 60000), 0) << errorsOf(first.records).toStdString();
    // The second process starts once the first's claim is stored.
    ASSERT_EQ(rowsOnceTheyRead(db, first, QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp"),
                               QStringLiteral("1")),
              QStringList{QStringLiteral("1")});
    // Its block's aEEG (one row) is stored by the same thread.
    const QStringList firstResults =
        rowsOnceTheyRead(db, first, QStringLiteral("SELECT COUNT(*) FROM aEEGResults"), QStringLiteral("1"));

    AmbrelProcess second;
    second.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), firebirdConfig(db.args()).text()));
    const int info = second.waitFor(resultInfo(), 0, 120000);
    ASSERT_GE(info, 0) << errorsOf(second.records).toStdString();
    EXPECT_TRUE(second.records[size_t(info)].payload.contains("<IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing>"))
        << second.records[size_t(info)].payload.toStdString();
    const int secondAck = second.waitFor(configured, 0, 60000);
    ASSERT_GE(secondAck, 0);
    second.write(dataRecord("7", "float", {2560, 20}, tenSeconds(0)));
    const int refused = second.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::Error; },
                                       secondAck + 1, 30000);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(second.records[size_t(refused)].payload.contains("another instance of the same plugin type"))
        << second.records[size_t(refused)].payload.toStdString();
    EXPECT_EQ(countOf(second.records, acknowledgement("sendData")), 0);

    second.write(exitRecord("7"));
    EXPECT_EQ(second.waitForExit(), 0);
    // The second's exit leaves the first's claim and results.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM aEEGResults")), firstResults);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT COUNT(*) FROM SessionsWorkedUp")), QStringList{QStringLiteral("1")});

    // The first goes on and its exit releases the row.
    first.write(dataRecord("7", "float", {2560, 20}, tenSeconds(10)));
    ASSERT_GE(first.waitFor(acknowledgement("sendData"), firstAck + 2, 60000), 0) << errorsOf(first.records).toStdString();
    EXPECT_EQ(errorsOf(first.records), QString());
    first.write(exitRecord("7"));
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT isCalculating FROM SessionsWorkedUp")), QStringList{QStringLiteral("0")});
}

// End to end: ten minutes of generated EEG against G2 with known content (alpha, burst
// suppression, the heart at 60 and then 120 beats per minute), written as an EMS recording. The
// samples the runner reads from it (its pass-through pipeline, printed exactly) go block by block
// through the program; the aEEG and heart rate it stores equal mavrel-run's outputs of the ICU file
// over the same recording, to the storage's resolution, and the stored heart rate follows the
// generated one.
TEST(AmbrelProgram, StoredTrendsEqualThePipelineRunnersOwnOutputs)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("ambrel-e2e"));
    const QString recording = folder + QStringLiteral("/SAMBREL.EMS");
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR
                                                      "/tests/ORVPluginSystem/VeltriICU/Ambrel/ambrel_recording.py"),
                                       recording},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    const auto runner = [&](const QString &algorithm, const QStringList &outputs, const QString &format,
                            const QString &to) {
        QStringList args = {QStringLiteral("--algorithm"), QStringLiteral(QUORVEX_APP_DIR "/Resources/") + algorithm,
                            QStringLiteral("--recording"), recording, QStringLiteral("--format"), format,
                            QStringLiteral("--out"), to};
        for (const QString &o : outputs)
            args << QStringLiteral("--output") << o;
        out.clear();
        err.clear();
        return QuorvexTest::runProgram(QStringLiteral(QUORVEX_APP_DIR "/mavrel-run"), args, QByteArray(), &out, &err);
    };
    ASSERT_EQ(runner(QStringLiteral("mavrel_passthrough_filter.enc"), {QStringLiteral("Raw=Raw.Output")},
                     QStringLiteral("csv"), folder + QStringLiteral("/raw")),
              0)
        << err.toStdString();
    // The samples as the runner reads them: one line per sample, its index, then the 20 channels.
    constexpr int kChannels = 20;
    std::vector<std::vector<float>> samples(kChannels);
    for (const QByteArray &line : QuorvexTest::readFile(folder + QStringLiteral("/raw/Raw.csv")).split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() != kChannels + 1)
            continue;
        for (int c = 0; c < kChannels; ++c)
            samples[size_t(c)].push_back(fields[c + 1].toFloat());
    }
    ASSERT_EQ(samples[0].size(), size_t(600 * 256));

    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    InitialConfig config = firebirdConfig(db.args());
    QString channels;
    for (const char *name : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3", "Pz",
                             "P4", "T6", "O1", "O2"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"G2\" channelType=\"EEG\"/>").arg(QLatin1String(name));
    config.channels = channels + QStringLiteral("<Channel posLabel=\"ECG\" negLabel=\"ECG2\" channelType=\"ECG\"/>");

    AmbrelProcess plugin;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int ack = plugin.waitFor(
        [](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage") || r.kind == OutputRecord::Error; },
        0, 120000);
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString();
    int from = ack + 1;
    for (int first = 0; first < 600 * 256; first += 2560) {
        plugin.write(dataRecord("7", "float", {2560, kChannels},
                                floatBlock(2560, kChannels, [&](int c, int i) { return samples[size_t(c)][size_t(first + i)]; })));
        const int blockAck = plugin.waitFor(acknowledgement("sendData"), from, 60000);
        ASSERT_GE(blockAck, 0) << "block at " << first / 256 << " s: " << errorsOf(plugin.records).toStdString();
        from = blockAck + 1;
    }
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(120000), 0);
    EXPECT_EQ(errorsOf(plugin.records), QString());

    ASSERT_EQ(runner(QStringLiteral("veltriicu_algorithm_ICU.enc"),
                     {QStringLiteral("Output3=BG_AEEG.Output"), QStringLiteral("Output4=Ulvane.OutputCont")},
                     QStringLiteral("json"), folder + QStringLiteral("/reference")),
              0)
        << err.toStdString();
    for (const char *kind : {"aeeg", "hr"}) {
        QStringList args = {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Veltri/Cindor/stored_series.py"),
                            QStringLiteral("--kind"), QLatin1String(kind), QStringLiteral("--cycle"), QStringLiteral("1/2"),
                            QStringLiteral("--reference"),
                            folder + (QLatin1String(kind) == QLatin1String("aeeg") ? QStringLiteral("/reference/Output3.json")
                                                                                     : QStringLiteral("/reference/Output4.json"))};
        args << db.clientArguments();
        out.clear();
        err.clear();
        EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err), 0)
            << kind << ": " << out.toStdString() << err.toStdString();
        std::printf("%s: %s", kind, out.constData());
    }
    // What was stored equals the runner's heart rate, and that follows the generated heart: the
    // median of each half, away from the change, is its rate.
    const QJsonArray rows =
        QJsonDocument::fromJson(QuorvexTest::readFile(folder + QStringLiteral("/reference/Output4.json")))
            .object()
            .value(QStringLiteral("rows"))
            .toArray();
    const auto median = [&rows](int fromSecond, int toSecond) {
        std::vector<double> values;
        for (int i = fromSecond * 2; i < toSecond * 2 && i < rows.size(); ++i)
            if (!rows[i].toArray().at(0).isNull())
                values.push_back(rows[i].toArray().at(0).toDouble());
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    EXPECT_NEAR(median(10, 280), 60.0, 1.0);
    EXPECT_NEAR(median(320, 590), 120.0, 1.0);
    QDir(folder).removeRecursively();
}

// With the window: the acknowledgement waits for the run row's report and for the window's
// initialisation once the output configurations are known; then blocks flow and the exit ends
// the program.
TEST(AmbrelProgram, WithTheWindowTheAcknowledgementWaitsForItsInitialisation)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();

    // The program's window on the offscreen platform.
    AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    InitialConfig config = firebirdConfig(db.args());
    config.guiEnabled = QStringLiteral("on");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int ack = plugin.waitFor(
        [](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage") || r.kind == OutputRecord::Error; },
        0, 120000);
    ASSERT_GE(ack, 0);
    ASSERT_TRUE(plugin.records[size_t(ack)].isAcknowledgement("pluginSpecificMessage"))
        << errorsOf(plugin.records).toStdString() << logText().right(4000).toStdString();
    const int info = plugin.waitFor(resultInfo(), 0, 5000);
    ASSERT_GE(info, 0);
    EXPECT_LT(info, ack);
    plugin.drain(300);
    EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage")), 1);

    plugin.write(dataRecord("7", "float", {2560, 20}, tenSeconds(0)));
    ASSERT_GE(plugin.waitFor(acknowledgement("sendData"), ack + 1, 60000), 0) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(errorsOf(plugin.records), QString());
}

// With the window: the initial configuration and a begin time or a ShowResults in one write, so
// the message comes before the window is set up. The window takes its selection, or the time to
// show, when it is set up; each message is answered, the window reports nothing (a restart before
// any output is known reports only that it leaves the stored values as they are) and the exit
// ends the program.
TEST(AmbrelProgram, AMessageBeforeTheWindowIsSetUpIsAnsweredAndTheExitEndsTheProgram)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    const struct
    {
        const char *kind;
        const char *root;
        const char *time;
    } cases[] = {{"pluginBeginTimeConfig", "VeltriICUBeginTimeConfig", "2024-03-01 08:00:00"},
                 {"pluginShowResults", "VeltriICUShowResults", "2024-03-01 08:00:10"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();

        AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QStringLiteral("on");
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()) +
                     messageRecord("5", "7", QString::fromLatin1(c.kind),
                                   message(QString::fromLatin1(c.root),
                                           QStringLiteral("<BeginTime>%1</BeginTime>").arg(QLatin1String(c.time)))));
        const auto acknowledged = acknowledgement("pluginSpecificMessage");
        for (int i = 0; i < 1200 && countOf(plugin.records, acknowledged) < 2 && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_EQ(countOf(plugin.records, acknowledged), 2)
            << errorsOf(plugin.records).toStdString() << logText().right(4000).toStdString();
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
        EXPECT_FALSE(errorsOf(plugin.records).contains(QStringLiteral("visualization")))
            << errorsOf(plugin.records).toStdString();
    }
}

// With the window on an X server: the initial configuration and HideWindowConfigs or
// WindowConfigs in one write, so the window messages come before the window is set up. Each message
// is answered and the window is shown or hidden as the last message asks, not as the start-up
// setting before it, and framed or frameless as the WindowConfigs ask.
TEST(AmbrelProgram, AWindowMessageBeforeTheWindowIsSetUpIsWhatTheWindowFollows)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    QuorvexTest::XvfbServer xvfb;
    if (xvfb.display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed; the window's state is read on an X server";
    for (const PluginTestSupport::EarlyWindowMessages &c : PluginTestSupport::earlyWindowMessageCases()) {
        SCOPED_TRACE(c.trace());
        CindorTest::CindorDatabase db;
        QString error;
        ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();

        AmbrelProcess plugin({QStringLiteral("DISPLAY=") + xvfb.display, QStringLiteral("QT_QPA_PLATFORM=xcb")});
        InitialConfig config = firebirdConfig(db.args());
        config.guiEnabled = QStringLiteral("on");
        config.showGUIOnStartUp = QLatin1String(c.showOnStartUp);
        QByteArray records = messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text());
        for (const PluginTestSupport::WindowMessage &m : c.messages) {
            const QString kind = QLatin1String(m.kind);
            records += messageRecord("5", "7", QStringLiteral("plugin") + kind,
                                     message(QStringLiteral("VeltriICU") + kind, m.children));
        }
        plugin.write(records);
        const auto acknowledged = acknowledgement("pluginSpecificMessage");
        const int answers = 1 + int(c.messages.size());
        for (int i = 0; i < 1200 && countOf(plugin.records, acknowledged) < answers && plugin.isRunning(); ++i)
            plugin.drain(100);
        EXPECT_EQ(countOf(plugin.records, acknowledged), answers) << errorsOf(plugin.records).toStdString();
        plugin.drain(500);
        const QByteArray out =
            QuorvexTest::visibleWindows(xvfb.display, QStringLiteral("Quorvex acute care - not for clinical use"));
        EXPECT_EQ(!out.isEmpty(), c.visible);
        if (c.visible) {
            EXPECT_EQ(QuorvexTest::isKeptAbove(xvfb.display, out), c.above);
            EXPECT_EQ(QuorvexTest::isFrameless(xvfb.display, out), c.frameless);
        }
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    }
}

// The initial configuration, a WindowConfig that shows the window and the exit in one write, so
// the program ends before its window is set up: the user's stored traces and type filter are
// kept, not overwritten by those of the window that never took them.
TEST(AmbrelProgram, AnExitBeforeTheWindowIsSetUpKeepsTheStoredSettings)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    const QString path = machineSettingsFilePath(QStringLiteral("VeltriICUSettings"));
    const QString burst = QStringLiteral("VeltriICU/Traces/Burst");
    const QString filters = QStringLiteral("VeltriICU/MarkerListFilters/TypeFilters");
    const QString tonic = QStringLiteral("Seizure-tonic,Tovrane-tonic");
    {
        EncryptedJsonSettings stored(path);
        stored.setValue(burst, false);
        stored.setValue(filters, tonic);
        ASSERT_TRUE(stored.sync()) << path.toStdString();
    }
    AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    InitialConfig config = firebirdConfig(db.args());
    config.guiEnabled = QStringLiteral("on");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()) +
                 messageRecord("5", "7", QStringLiteral("pluginWindowConfig"),
                               message(QStringLiteral("VeltriICUWindowConfig"),
                                       QStringLiteral("<IsWindowShown>on</IsWindowShown>"))) +
                 exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
    EncryptedJsonSettings stored(path);
    EXPECT_FALSE(stored.value(burst, true).toBool());
    EXPECT_EQ(stored.value(filters).toString(), tonic);
}

// A SelectMarker before the window is set up: its marker table is not there to select in, so the
// message is not acknowledged as if the marker were selected; the initial configuration is.
TEST(AmbrelProgram, ASelectMarkerBeforeTheWindowIsSetUpIsNotAcknowledged)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    CindorTest::CindorDatabase db;
    QString error;
    ASSERT_TRUE(createSessionDatabase(db, error)) << error.toStdString();
    AmbrelProcess plugin({QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    InitialConfig config = firebirdConfig(db.args());
    config.guiEnabled = QStringLiteral("on");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()) +
                 messageRecord("5", "7", QStringLiteral("pluginSelectMarker"),
                               message(QStringLiteral("VeltriICUSelectMarker"),
                                       QStringLiteral("<BeginTime>2024-03-01 08:00:10</BeginTime>"))));
    const auto acknowledged = acknowledgement("pluginSpecificMessage");
    for (int i = 0; i < 1200 && countOf(plugin.records, acknowledged) < 1 && plugin.isRunning(); ++i)
        plugin.drain(100);
    plugin.drain(2000);
    EXPECT_EQ(countOf(plugin.records, acknowledged), 1) << errorsOf(plugin.records).toStdString();
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0) << (plugin.process.exitStatus() == QProcess::CrashExit ? "crashed" : "");
}

// EEG of two references, which the seizure-burden module cannot take: the client receives the
// module's reason, as the runner hands it on, and then the fixed text; no acknowledgement, and
// the exit ends the program.
TEST(AmbrelProgram, ASeizureModuleThatCannotInitialiseSendsItsReasonThenTheFixedText)
{
    if (!hasSeizureBurdenModule())
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    AmbrelProcess plugin;
    InitialConfig config;
    config.guiEnabled = QStringLiteral("off");
    config.resultStorage = QStringLiteral("off");
    config.transferMarker = QStringLiteral("on");
    config.beginTime = QStringLiteral("2024-03-01 08:00:00");
    config.channels = twentyChannels().replace(QStringLiteral("\"Fp1\" negLabel=\"Avg\""),
                                               QStringLiteral("\"Fp1\" negLabel=\"A1\""));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const auto error = [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
    const int reason = plugin.waitFor(error, 0, 120000);
    ASSERT_GE(reason, 0) << plugin.output.toStdString();
    const int fixed = plugin.waitFor(error, reason + 1, 20000);
    ASSERT_GE(fixed, 0) << plugin.output.toStdString();
    EXPECT_EQ(plugin.records[size_t(reason)].payload,
              QByteArray("VeltriICUCalcCore::slot_configureProcessor : module Cavrel failed in init: Module "
                         "CavrelCavrel::assertReferentialInput - Input must have a common reference. Cavrel::init - "
                         "failed."));
    EXPECT_EQ(plugin.records[size_t(fixed)].payload,
              QByteArray("VeltriICUCalcCore::slot_configureProcessor : initializing of Mavrel failed."));

    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
    EXPECT_EQ(countOf(plugin.records, acknowledgement("pluginSpecificMessage")), 0);
}

