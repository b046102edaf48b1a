// A real plug-in program on the framework, driven through real pipes as the Dorirazedud drives
// it: start-up, records in any pieces, the exit keyword where it does not count, pacing by the
// acknowledgements, the size limit, the password, a broken output, and a plug-in that reads its
// recording itself.
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "RecordingFixture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace PluginHarness;
using PluginTestSupport::InitialConfig;
using PluginTestSupport::message;

// Compared byte for byte with the answer to requestPluginInfo, including the newline at its end,
// so a change in the XML's indentation or in the version fails these tests.
const QString pluginInfo =
    QStringLiteral("<?xml version=\"1.0\"?>\n<getResult plugin=\"VeltriICU\">\n    <PluginInfo>\n"
                   "        <Version>2.1.2-61927</Version>\n    </PluginInfo>\n</getResult>\n");

// The functions from here to isError build conditions for PluginProcess::waitFor, which gives the
// index of a matching record in plugin.records, or -1 if none came.
std::function<bool(const OutputRecord &)> acknowledgement(const char *type)
{
    // The lambda keeps the pointer and not a copy of the text, so the type has to outlive the
    // condition; string literals, as used by the callers, do.
    return [type](const OutputRecord &r) { return r.isAcknowledgement(type); };
}

std::function<bool(const OutputRecord &)> event(const QString &name)
{
    return [name](const OutputRecord &r) { return r.event() == name; };
}

// Recognizes a block by the digest of its samples, which the test plug-in reports. Two blocks with
// equal bytes would match the same report, which is why the tests give their blocks different
// seeds.
std::function<bool(const OutputRecord &)> blockReport(const QByteArray &payload)
{
    // Worked out once, outside the lambda, so that a payload of 10 MB is not hashed again for
    // every record looked at.
    const QString digest = sha256(payload);
    return [digest](const OutputRecord &r) {
        return r.event() == QLatin1String("block") && r.attribute(QStringLiteral("sha256")) == digest;
    };
}

std::function<bool(const OutputRecord &)> isPluginInfo()
{
    return [](const OutputRecord &r) { return r.kind == OutputRecord::Numbered && r.payload == pluginInfo.toUtf8(); };
}

// Matches an error of any text; tests that expect no trouble wait for it and require -1.
std::function<bool(const OutputRecord &)> isError()
{
    return [](const OutputRecord &r) { return r.kind == OutputRecord::Error; };
}

QByteArray initialConfig(const InitialConfig &config = InitialConfig())
{
    return messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text());
}

// The same seed gives the same bytes on every run, as the sequence of std::mt19937 is fixed by the
// C++ standard, so a failing block can be reproduced.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// Sample bytes with whole records in them.
QByteArray samplesWithRecords(int size, unsigned seed)
{
    // The text below contains an exit, a pause and the start of a data record. A reader that
    // searched the samples for keywords, instead of taking them by their size, would act on them.
    QByteArray bytes = randomBytes(size, seed);
    const QByteArray records = "7;-;exitPlugin;-;5;-;7;-;pausePlugin;-;sendData;-;7;-;1;-;float;-;2;-;1;-;1;-;4;-;";
    // Overwrites in place, so the size stays the same. For 4000 bytes the step is 571 and the
    // 82-byte text lands at 100, 671 and so on up to 3526, seven times. For 24 bytes the loop does
    // not run and the block stays purely random.
    for (int at = 100; at + records.size() < size; at += size / 7) bytes.replace(at, records.size(), records);
    return bytes;
}

// Sends one block and waits until the plug-in has reported and acknowledged it; the index of the
// acknowledgement.
int sendBlock(PluginProcess &plugin, int samples, int channels, const QByteArray &payload,
              std::mt19937 *random = nullptr, int largestPiece = 0)
{
    // The search starts behind the records already received, so the report or acknowledgement of
    // an earlier block cannot be taken for this one's.
    const int from = static_cast<int>(plugin.records.size());
    // The payload has to hold samples * channels * 4 bytes, as the samples are floats: 3 samples
    // of 2 channels make 24 bytes.
    const QByteArray record = dataRecord("7", "float", {samples, channels}, payload);
    if (random)
        plugin.writeInPieces(record, *random, largestPiece);
    else
        plugin.write(record);
    const int report = plugin.waitFor(blockReport(payload), from);
    EXPECT_GE(report, 0) << "no report of the block";
    // Leaves before the index is used, as -1 would be turned into a huge position in the vector.
    if (report < 0) return -1;
    EXPECT_EQ(plugin.records[static_cast<size_t>(report)].attribute(QStringLiteral("samples")).toInt(), samples);
    EXPECT_EQ(plugin.records[static_cast<size_t>(report)].attribute(QStringLiteral("channels")).toInt(), channels);
    // Searching from report + 1 demands the order: the plug-in has to report the block first and
    // acknowledge it afterwards.
    const int ack = plugin.waitFor(acknowledgement("sendData"), report + 1);
    EXPECT_GT(ack, report) << "no acknowledgement after the block's report";
    return ack;
}

// Returns once the configuration is acknowledged, so that what a test writes next meets a
// configured plug-in. A failed ASSERT leaves only this function, not the test that called it.
void configure(PluginProcess &plugin, const InitialConfig &config = InitialConfig())
{
    ASSERT_TRUE(plugin.isRunning()) << plugin.errors.toStdString();
    const int from = static_cast<int>(plugin.records.size());
    plugin.write(initialConfig(config));
    ASSERT_GE(plugin.waitFor(acknowledgement("pluginSpecificMessage"), from), 0) << plugin.output.toStdString();
}

TEST(PluginProgram, RefusesToRunWithoutExactlyTwoIdentifiers)
{
    // No identifier, one, and three: the counts on both sides of the two that are needed.
    const QStringList cases[] = {
        {}, {QStringLiteral("5")}, {QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("9")}};
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        PluginProcess plugin(arguments);
        // The refusal shows in the exit status 255 and in an empty standard output; the reason is
        // looked for in the log.
        EXPECT_EQ(plugin.waitForExit(), 255);
        EXPECT_TRUE(plugin.output.isEmpty()) << plugin.output.toStdString();
    }
    EXPECT_TRUE(pluginLogText().contains(
        QStringLiteral("unknownError: PluginBase: error - expected number of command line parameters is 2.")));
}

// Qt ends the program while its application object is made (no display to show a window on, a
// platform that is not there): the messages held for a log that never comes are the only
// account the client gets of why the plug-in did not start.
TEST(PluginProgram, AStartThatQtEndsBeforeTheLogTellsWhyOnStandardError)
{
    // The extra environment variable names a platform plug-in that Qt cannot load, at which Qt
    // aborts the program while the application object is being constructed.
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")},
                         {QStringLiteral("QT_QPA_PLATFORM=quorvex-no-such-platform")});
    plugin.waitForExit();
    // Asserted first, because the exit status below means something only once the process has
    // ended. The exit code is not compared, as it has no meaning after a crash.
    ASSERT_EQ(plugin.process.state(), QProcess::NotRunning);
    EXPECT_EQ(plugin.process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(plugin.output.isEmpty()) << plugin.output.toStdString();
    // Finding the platform's name shows that it is Qt's own message that reached standard error,
    // not just some text.
    EXPECT_TRUE(plugin.errors.contains("quorvex-no-such-platform")) << "standard error: " << plugin.errors.toStdString();
}

TEST(PluginProgram, ControlRecordsAndMessagesArriveInTheirOrder)
{
    // Started with its default arguments, the program answers with the identifiers 5 and 7.
    PluginProcess plugin;
    // One write with several records; the identifiers of the pause record are not numbers.
    plugin.write(controlRecord("5", "7", "requestPluginInfo") + controlRecord("x", "y", "pausePlugin") +
                 initialConfig() + controlRecord("5", "7", "continuePlugin") +
                 messageRecord("5", "7", QStringLiteral("pluginSelectMarker"),
                               message(QStringLiteral("VeltriICUSelectMarker"),
                                       QStringLiteral("<BeginTime>2021-03-04 17:05:10</BeginTime>"))));
    // These waits look through the records from the first one on, so they may be made in any
    // order; the order of arrival is checked afterwards by comparing the indexes.
    const int info = plugin.waitFor(isPluginInfo());
    const int paused = plugin.waitFor(event(QStringLiteral("paused")));
    const int configured = plugin.waitFor(event(QStringLiteral("InitialConfig")));
    const int continued = plugin.waitFor(event(QStringLiteral("continued")));
    const int selected = plugin.waitFor(event(QStringLiteral("SelectMarker")));
    // Index 0 also shows that the program writes nothing of its own before its first answer.
    ASSERT_EQ(info, 0);
    EXPECT_EQ(plugin.records[0].raw, "5;-;7;-;0;-;" + pluginInfo.toUtf8() + ";-;");
    // From here on the chain of comparisons requires the order in which the records were written.
    // The pause counts although its identifiers x and y are not numbers.
    EXPECT_LT(info, paused);
    EXPECT_LT(paused, configured);
    EXPECT_LT(configured, continued);
    EXPECT_LT(continued, selected);
    const OutputRecord &config = plugin.records[static_cast<size_t>(configured)];
    EXPECT_EQ(config.attribute(QStringLiteral("samplesPerSecond")), QStringLiteral("256/1"));
    EXPECT_EQ(config.attribute(QStringLiteral("reference")), QStringLiteral("A1"));
    EXPECT_EQ(config.attribute(QStringLiteral("channels")), QStringLiteral("3"));
    EXPECT_EQ(plugin.records[static_cast<size_t>(selected)].attribute(QStringLiteral("begin")),
              QStringLiteral("2021-03-04 17:05:10"));
    // Searched from the event's own index, so the acknowledgement has to come after the operation
    // it belongs to.
    EXPECT_GE(plugin.waitFor(acknowledgement("pluginSpecificMessage"), configured), 0);
    EXPECT_GE(plugin.waitFor(acknowledgement("pluginSpecificMessage"), selected), 0);

    // A binary result, the ShowResults answer of the test plug-in.
    const int from = static_cast<int>(plugin.records.size());
    plugin.write(messageRecord(
        "5", "7", QStringLiteral("pluginShowResults"),
        message(QStringLiteral("VeltriICUShowResults"), QStringLiteral("<BeginTime>2021-03-04 17:05:11</BeginTime>"))));
    const int binary = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::BinaryResult; }, from);
    ASSERT_GE(binary, 0);
    // The time has 19 characters, and Base64 turns each started group of three into four: 7 groups
    // make the 28 characters given as the length.
    EXPECT_EQ(plugin.records[static_cast<size_t>(binary)].raw,
              "5;-;7;-;0;-;BinaryResult;-;28;-;" + QByteArray("2021-03-04 17:05:11").toBase64() + ";-;EndResult");
    EXPECT_EQ(plugin.waitFor(isError(), 0, 200), -1);
    // Standard error is the plug-in's error channel to the client: a plug-in that works says
    // nothing there; what the logger reported before its file existed is in the log instead.
    EXPECT_TRUE(plugin.errors.isEmpty()) << plugin.errors.toStdString();
    EXPECT_TRUE(pluginLogText().contains(QStringLiteral("Detected operating system")));
}

TEST(PluginProgram, LargeBlocksInRandomPiecesAndSeveralRecordsInOneWrite)
{
    PluginProcess plugin;
    configure(plugin);
    // The fixed seed makes the cutting into pieces the same on each run.
    std::mt19937 random(2024);

    // The largest block the protocol allows, in pieces as large as a pipe takes at once.
    sendBlock(plugin, 2500, 1000, samplesWithRecords(10000000, 1), &random, 65536);
    // A block of 1 MB in small writes.
    sendBlock(plugin, 512, 512, samplesWithRecords(512 * 512 * 4, 2), &random, 4096);
    // A small block byte by byte at the start.
    sendBlock(plugin, 3, 2, samplesWithRecords(24, 3), &random, 1);

    // Two blocks with control records around them in one write.
    const QByteArray c = samplesWithRecords(4000, 4);
    // 1000 samples of 2 channels are 8000 bytes, and the block before it has 1000 samples of 1
    // channel, 4000 bytes.
    const QByteArray d = samplesWithRecords(8000, 5);
    const int from = static_cast<int>(plugin.records.size());
    // The end of one record and the start of the next lie in the same write, so the reader has to
    // keep what is left over after a block and go on reading there.
    plugin.write(controlRecord("5", "7", "pausePlugin") + dataRecord("7", "float", {1000, 1}, c) +
                 controlRecord("5", "7", "continuePlugin") + dataRecord("7", "float", {1000, 2}, d) +
                 controlRecord("5", "7", "requestPluginInfo"));
    const int cReport = plugin.waitFor(blockReport(c), from);
    const int dReport = plugin.waitFor(blockReport(d), from);
    ASSERT_GE(cReport, 0);
    // Together with the check before it this also rules out -1 for the second block. For the
    // answers to continuePlugin and requestPluginInfo the test requires only that they arrive, not
    // where they stand among the reports.
    ASSERT_GT(dReport, cReport);
    EXPECT_LT(plugin.waitFor(event(QStringLiteral("paused")), from), cReport);
    EXPECT_GE(plugin.waitFor(event(QStringLiteral("continued")), from), 0);
    EXPECT_GE(plugin.waitFor(isPluginInfo(), from), 0);
    EXPECT_GE(plugin.waitFor(acknowledgement("sendData"), dReport), 0);
    EXPECT_EQ(plugin.waitFor(isError(), 0, 200), -1);
    EXPECT_TRUE(plugin.isRunning());
}

TEST(PluginProgram, ExitKeywordsInTextsAndSamplesChangeNothing)
{
    PluginProcess plugin;
    InitialConfig config;
    // Whole control records inside a text field: they have to arrive as part of the title and must
    // neither end nor pause the plug-in.
    config.windowTitle = QStringLiteral("exitPlugin 7;-;exitPlugin;-; 5;-;7;-;pausePlugin;-; sendData;-;");
    config.lastName = QStringLiteral("exitPlugin");
    configure(plugin, config);
    const int configured = plugin.waitFor(event(QStringLiteral("InitialConfig")));
    ASSERT_GE(configured, 0);
    // The test plug-in reports the title as a digest, which proves that it arrived unchanged
    // without putting its separators into an output record.
    EXPECT_EQ(plugin.records[static_cast<size_t>(configured)].attribute(QStringLiteral("windowTitleSha256")),
              sha256(config.windowTitle.toUtf8()));
    sendBlock(plugin, 1000, 4, samplesWithRecords(16000, 6));
    // The answer to this request shows that the reader has got past the title and the samples, so
    // that looking for a pause afterwards is meaningful.
    plugin.write(controlRecord("5", "7", "requestPluginInfo"));
    ASSERT_GE(plugin.waitFor(isPluginInfo()), 0);
    EXPECT_EQ(plugin.waitFor(event(QStringLiteral("paused")), 0, 200), -1);
    ASSERT_TRUE(plugin.isRunning());

    // The real exit record ends the program; what follows it in the same write is not read.
    const int from = static_cast<int>(plugin.records.size());
    // Exit comes first in the write. The number of records taken before must still hold at the
    // end: neither the information nor a "paused" event may follow.
    plugin.write(exitRecord("7") + controlRecord("5", "7", "requestPluginInfo") +
                 controlRecord("5", "7", "pausePlugin"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_EQ(static_cast<int>(plugin.records.size()), from) << plugin.output.toStdString();
}

TEST(PluginProgram, BlocksArePacedByTheirAcknowledgements)
{
    PluginProcess plugin;
    // A block written before the InitialConfig waits until the calculation is configured.
    const QByteArray early = randomBytes(4096, 7);
    // The block stands before the configuration in the same write: 512 samples of 2 channels, 4096
    // bytes. Its report must nevertheless come after the configuration's acknowledgement.
    plugin.write(dataRecord("7", "float", {512, 2}, early) + initialConfig());
    const int configured = plugin.waitFor(acknowledgement("pluginSpecificMessage"));
    const int report = plugin.waitFor(blockReport(early));
    ASSERT_GE(configured, 0);
    EXPECT_GT(report, configured);
    int previous = plugin.waitFor(acknowledgement("sendData"), report);
    ASSERT_GT(previous, report);

    // Each block only after the acknowledgement of the one before; exactly one each.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Size and seed change with i, from 256 samples (3072 bytes) to 275, so each digest
        // belongs to one block alone.
        const int ack = sendBlock(plugin, 256 + i, 3, randomBytes((256 + i) * 3 * 4, 100 + static_cast<unsigned>(i)));
        ASSERT_GT(ack, previous);
        previous = ack;
    }
    // Gives a surplus acknowledgement time to arrive before they are counted.
    plugin.drain(300);
    int acknowledgements = 0;
    for (const OutputRecord &r : plugin.records) acknowledgements += r.isAcknowledgement("sendData") ? 1 : 0;
    // One for the early block and 20 for those of the loop.
    EXPECT_EQ(acknowledgements, 21);
    EXPECT_EQ(plugin.waitFor(isError(), 0, 0), -1);
}

TEST(PluginProgram, AnExitWhileABlockWaitsForTheConfigurationEndsThePluginCleanly)
{
    PluginProcess plugin;
    plugin.write(dataRecord("7", "float", {512, 2}, randomBytes(4096, 10)));
    // Time for the plug-in to read the block and start waiting, so that the exit meets it in that
    // state.
    QThread::msleep(1500);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    // The waiting block is dropped silently: no report, no acknowledgement and no error.
    EXPECT_TRUE(plugin.records.empty()) << plugin.output.toStdString();
}

TEST(PluginProgram, RecordsAboveTheSizeLimitAreRefusedAndReadingGoesOn)
{
    PluginProcess plugin;
    configure(plugin);
    std::mt19937 random(99);
    // One byte above the limit; the 10000000 bytes of 2500 samples by 1000 channels are accepted
    // in the test with large blocks.
    const QByteArray over = samplesWithRecords(10000001, 8);
    plugin.writeInPieces(dataRecord("7", "float", {2500, 1000}, over), random, 65536);
    const int refused = plugin.waitFor(isError());
    ASSERT_GE(refused, 0);
    EXPECT_EQ(plugin.records[static_cast<size_t>(refused)].raw,
              "5;-;7;-;Error: unknownError: PluginCommuncation: Message size exceeds the limit of 10000000 bytes.;-;");
    // The refused samples contain a pausePlugin record. Had they been read as records instead of
    // skipped, this event would appear.
    EXPECT_EQ(plugin.waitFor(event(QStringLiteral("paused")), 0, 200), -1);
    // An ordinary block getting through shows that reading resumed exactly at the next record.
    sendBlock(plugin, 100, 2, randomBytes(800, 9));
    EXPECT_TRUE(plugin.isRunning());
}

TEST(PluginProgram, TheDatabasePasswordStaysOutOfLogsAndAnswers)
{
    const QString password = QStringLiteral("Pw-41c0ffee-not-for-logs");
    PluginProcess plugin;
    InitialConfig config;
    config.password = password;
    configure(plugin, config);
    // A second one the plug-in refuses, one with a low rate and one that is not valid.
    plugin.write(initialConfig(config));
    // The failing messages carry the password too, since an error text that quotes its input is
    // the likeliest way for it to get out.
    InitialConfig low = config;
    low.samplesPerSecond = QStringLiteral("99/1");
    plugin.write(initialConfig(low));
    InitialConfig badPort = config;
    badPort.port = QStringLiteral("port");
    plugin.write(initialConfig(badPort));
    QString cut = config.text();
    // Cuts the XML directly behind the password and appends only the closing tag of the root, so
    // the text breaks right beside the password.
    cut.truncate(cut.indexOf(password) + password.size());
    plugin.write(
        messageRecord("5", "7", QStringLiteral("pluginConfig"), cut + QStringLiteral("</PluginSpecificMessage>")));
    ASSERT_GE(plugin.waitFor(isError(), 0), 0);
    plugin.write(controlRecord("5", "7", "requestPluginInfo"));
    ASSERT_GE(plugin.waitFor(isPluginInfo()), 0);
    // The program is ended before its log is read, so that everything it had to log is there.
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);

    const QString logs = pluginLogText();
    // Without proof that the failures were logged, the absence of the password would say nothing.
    EXPECT_TRUE(logs.contains(QStringLiteral("Sampling rate of input data (99) is less than 100 Hz.")))
        << "the failures are logged";
    EXPECT_TRUE(logs.contains(QStringLiteral("unable to initialize the plugin")));
    EXPECT_FALSE(logs.contains(password));
    EXPECT_FALSE(plugin.output.contains(password.toUtf8()));
    EXPECT_FALSE(plugin.errors.contains(password.toUtf8()));
}

TEST(PluginProgram, AParentThatIsGoneMakesWritesFailWithoutEndingThePlugin)
{
    // The plug-in's standard output goes to a reader that closes it at once and says so: every
    // write after that meets a closed pipe.
    PluginProcess plugin({QStringLiteral("-c"),
                          QStringLiteral("\"$0\" 5 7 | { exec <&-; echo reader-gone >&2; }; exit ${PIPESTATUS[0]}"),
                          testPluginPath()},
                         {}, QStringLiteral("bash"));
    // Nothing may be written before the reader has closed its end, or the first answers would
    // still go into an open pipe.
    for (int i = 0; i < 600 && !plugin.errors.contains("reader-gone"); ++i)
        plugin.drain(100);
    ASSERT_TRUE(plugin.errors.contains("reader-gone"));
    plugin.write(controlRecord("5", "7", "requestPluginInfo") + initialConfig());
    // The answers cannot be seen here, so the log is polled, for about five seconds at most, until
    // the failed write shows up.
    for (int i = 0; i < 50 && !pluginLogText().contains(QStringLiteral("writing a record to standard output failed"));
         ++i)
        QThread::msleep(100);
    plugin.write(exitRecord("7"));
    // Standard input still works, so the exit record is obeyed. 141 is 128 + 13, the way a shell
    // reports an end by signal 13.
    EXPECT_EQ(plugin.waitForExit(), 0) << "141 would be the end by SIGPIPE";
    EXPECT_TRUE(
        pluginLogText().contains(QStringLiteral("unknownError: PluginBase::writeRecord - writing a record to standard "
                                                "output failed")));
}

TEST(PluginProgram, AnExceptionInAnEventHandlerIsLoggedAndThePluginGoesOn)
{
    // The environment variable makes the test plug-in throw its "test exception".
    PluginProcess plugin({QStringLiteral("5"), QStringLiteral("7")}, {QStringLiteral("QUORVEX_TEST_PLUGIN_THROW=1")});
    configure(plugin);
    // The request for information follows in the same write as the message; its answer shows that
    // the plug-in still works after the exception.
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginSelectMarker"),
                               message(QStringLiteral("VeltriICUSelectMarker"),
                                       QStringLiteral("<BeginTime>2021-03-04 17:05:10</BeginTime>"))) +
                 controlRecord("5", "7", "requestPluginInfo"));
    EXPECT_GE(plugin.waitFor(isPluginInfo()), 0);
    EXPECT_TRUE(plugin.isRunning());
    EXPECT_TRUE(
        pluginLogText().contains(QStringLiteral("Exception catched in PluginBaseApp::notify : test exception")));
}

TEST(PluginProgram, AClosedStandardInputEndsNothing)
{
    PluginProcess plugin;
    configure(plugin);
    // The plug-in now reads end of file. That is not an exit record, so it has to keep running and
    // report no error.
    plugin.process.closeWriteChannel();
    plugin.drain(1000);
    EXPECT_TRUE(plugin.isRunning());
    EXPECT_EQ(plugin.waitFor(isError(), 0, 0), -1);
}

TEST(PluginProgram, ReadsItsRecordingItselfAndAsksForItsExitAtTheEnd)
{
    RecordingFixture::Expected expected;
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("selfloading"));
    // The file is named like a patient so that the check of the log at the end has something to
    // look for. 25 cycles give the 25 seconds counted on below.
    const QString file = RecordingFixture::writeBsf(
        folder, QStringLiteral("Doe, Jane.bsf"),
        {"--channels", "3", "--cycles", "25", "--reliability", "none", "--reference-time", "2021-03-04 17:05:00"},
        &expected);
    PluginProcess plugin;
    InitialConfig config;
    // With this off the plug-in loads the samples from the listed file, and the test sends no data
    // record at all.
    config.eegFromOutside = QStringLiteral("off");
    config.files = QStringList{file};
    config.beginTime =
        RecordingFixture::referenceText(RecordingFixture::bsfStart(QStringLiteral("2021-03-04 17:05:00"), 1));
    configure(plugin, config);

    // Waiting for the request first means that the blocks have been reported by the time they are
    // collected.
    const int exitRequest = plugin.waitFor([](const OutputRecord &r) { return r.kind == OutputRecord::RequestExit; });
    ASSERT_GE(exitRequest, 0) << plugin.output.toStdString();
    EXPECT_EQ(plugin.records[static_cast<size_t>(exitRequest)].raw, "5;-;7;-;RequestExit;-;");
    std::vector<OutputRecord> blocks;
    for (const OutputRecord &r : plugin.records) {
        if (r.event() == QLatin1String("block")) blocks.push_back(r);
        EXPECT_FALSE(r.isAcknowledgement("sendData"))
            << "blocks read by the plug-in are not acknowledged to the parent";
        EXPECT_NE(r.kind, OutputRecord::Error) << r.payload.toStdString();
    }
    // 25 s at 256 Hz in three blocks of 10 s, each block's samples exactly those of the
    // recording; the provider fills the part of the last block past the end with zeros.
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t b = 0; b < blocks.size(); ++b) {
        EXPECT_EQ(blocks[b].attribute(QStringLiteral("samples")).toInt(), 2560);
        EXPECT_EQ(blocks[b].attribute(QStringLiteral("channels")).toInt(), 3);
        const qint64 first = static_cast<qint64>(b) * 2560;
        // 25 s are 6400 samples. The third block starts at 5120, so it holds 1280 samples of the
        // recording and then 1280 zeros in each channel.
        const QByteArray bytes = floatBlock(
            2560, 3, [&](int c, int s) { return first + s < expected.samples ? expected.value(c, first + s) : 0.0f; });
        EXPECT_EQ(blocks[b].attribute(QStringLiteral("sha256")), sha256(bytes)) << "block " << b;
    }
    EXPECT_GE(plugin.waitFor(event(QStringLiteral("IsFinished"))), 0);

    // RequestExit is only a request: the parent still has to answer it with the exit record, after
    // which the program ends with status 0.
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(), 0);
    EXPECT_FALSE(pluginLogText().contains(QStringLiteral("Doe, Jane")))
        << "recording paths stay out of the plug-in's log";
    EXPECT_TRUE(pluginLogText().contains(QStringLiteral("reached the end of file, therefore request exit plugin.")));
}

}  // namespace
