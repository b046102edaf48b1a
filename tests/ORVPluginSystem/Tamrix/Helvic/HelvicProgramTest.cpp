// The source-localisation plug-in program build/app/Helvic driven through its standard input and
// output as the Dorirazedud drives it, started in a folder of its own: the exit before any
// initial configuration ends it, refused initial configurations each with their text, and an
// accepted one that starts the calculation thread, whose end after the exit ends the program.
#include "HubTestSupport.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"
#include "XvfbChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

using namespace PluginHarness;
using PluginTestSupport::InitialConfig;

namespace {

const QString helvic = QStringLiteral(QUORVEX_APP_DIR "/Helvic");

struct HelvicProcess : PluginProcess
{
    HelvicProcess()
        : PluginProcess({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\" 5 7"),
                         QuorvexTest::newScratchDir(QStringLiteral("helvic-cwd")), helvic},
                        {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, QStringLiteral("/bin/sh"))
    {}
};

InitialConfig spikeConfig()
{
    InitialConfig config;
    config.pluginType = QStringLiteral("Tamrix");
    config.resultStorage = QStringLiteral("off");
    config.withSessionInformation = false;
    config.calculationMode = QStringLiteral("Spike");
    config.beginTime = QStringLiteral("2020-01-01 10:00:10");
    config.endTime = QStringLiteral("2020-01-01 10:00:20");
    QString channels;
    for (const char *name : {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "T3", "T4"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"Avg\" channelType=\"EEG\"/>")
                        .arg(QLatin1String(name));
    config.channels = channels;
    return config;
}

// Fewer channels than the eight the localisation asks for, and no bipolar pair among them.
QString threeChannels()
{
    return QStringLiteral("<Channel posLabel=\"Fp1\" negLabel=\"Avg\" channelType=\"EEG\"/>"
                          "<Channel posLabel=\"Fp2\" negLabel=\"Avg\" channelType=\"EEG\"/>"
                          "<Channel posLabel=\"C3\" negLabel=\"Avg\" channelType=\"EEG\"/>");
}

bool isError(const OutputRecord &r)
{
    return r.kind == OutputRecord::Error;
}

std::string errorTexts(const std::vector<OutputRecord> &records)
{
    std::string all;
    for (const OutputRecord &r : records)
        if (isError(r))
            all += r.payload.toStdString() + "\n";
    return all;
}

int countAcknowledgements(const std::vector<OutputRecord> &records, const char *type)
{
    int n = 0;
    for (const OutputRecord &r : records)
        n += r.isAcknowledgement(type) ? 1 : 0;
    return n;
}

}  // namespace

TEST(HelvicProgram, ExitBeforeAnyInitialConfigurationEndsTheProgram)
{
    HelvicProcess plugin;
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(20000), 0);
}

// Refused initial configurations: one error each, no acknowledgement, blocks refused, and the
// exit still ends the program.
TEST(HelvicProgram, RefusedInitialConfigurations)
{
    struct Case
    {
        const char *what;
        const char *mode, *rate, *begin, *end, *fromOutside, *gui;
        const char *text;
    };
    const Case cases[] = {
        {"data not from outside", "Spike", "256/1", "2020-01-01 10:00:10", "2020-01-01 10:00:20", "off", "off",
         "Helvic::initPlugin : received a 'pluginSpecificMessage' with 'TamrixIntialConfig' which tries to disable "
         "'EEGDataTransferFromOutside'. This is an invalid configuration for this plugin."},
        {"no mode", nullptr, "256/1", "2020-01-01 10:00:10", "2020-01-01 10:00:20", nullptr, "off",
         "Helvic::initPlugin : Calculation mode received in initial config xml not matching a valid value. Valid value "
         "would be \"Seizure\" or \"Spike\"."},
        {"another mode", "Spikes", "256/1", "2020-01-01 10:00:10", "2020-01-01 10:00:20", nullptr, "off",
         "Helvic::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against schema file failed."},
        {"rate 0/1", "Spike", "0/1", "2020-01-01 10:00:10", "2020-01-01 10:00:20", nullptr, "off", nullptr},
        {"spike EEG of 5 s", "spike", "256/1", "2020-01-01 10:00:10", "2020-01-01 10:00:15", nullptr, "on",
         "Helvic::initPlugin() - the marker ends before it begins: the EEG sent must be longer than 6 s."},
        {"seizure EEG of 13 s", "SEIZURE", "256/1", "2020-01-01 10:00:10", "2020-01-01 10:00:23", nullptr, "off",
         "Helvic::initPlugin() - the marker ends before it begins: the EEG sent must be longer than 14 s."},
        {"begin unreadable with a window", "Spike", "256/1", "2020-02-30 10:00:10", "2020-03-01 10:00:20", nullptr, "on",
         "Helvic::initPlugin() - Pugin was not possible to set a valid marker begin time."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HelvicProcess plugin;
        InitialConfig config = spikeConfig();
        config.calculationMode = c.mode ? QLatin1String(c.mode) : QString();
        config.samplesPerSecond = QLatin1String(c.rate);
        config.beginTime = QLatin1String(c.begin);
        config.endTime = QLatin1String(c.end);
        config.guiEnabled = QLatin1String(c.gui);
        if (c.fromOutside)
            config.eegFromOutside = QLatin1String(c.fromOutside);
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int error = plugin.waitFor(isError, 0, 20000);
        ASSERT_GE(error, 0);
        const QByteArray text = plugin.records[size_t(error)].payload;
        if (c.text)
            EXPECT_EQ(text, QByteArray(c.text));
        else
            EXPECT_TRUE(text.startsWith("unknownError: ")) << text.toStdString();
        plugin.write(dataRecord("7", "float", {64, 10}, QByteArray(64 * 10 * 4, '\0')));
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(30000), 0);
        EXPECT_EQ(countAcknowledgements(plugin.records, "pluginSpecificMessage"), 0);
        EXPECT_EQ(countAcknowledgements(plugin.records, "sendData"), 0);
    }
}

// An accepted initial configuration (mode in any letter case, with the window offscreen) starts
// the calculation thread, which makes and configures the processor from the installation's
// algorithm file of the mode and acknowledges; a second one is refused; the exit ends the thread
// and then the program.
// A second InitialConfig is refused, and being refused it changes nothing of the run: here it
// names the other mode, and the blocks after it are still analysed in the first one (they failed
// in the other mode's outputs before).
TEST(HelvicProgram, AcceptedConfigurationStartsTheCoreAndTheExitEndsIt)
{
    for (const char *mode : {"sPiKe", "seizure"}) {
        SCOPED_TRACE(mode);
        HelvicProcess plugin;
        InitialConfig config = spikeConfig();
        config.calculationMode = QLatin1String(mode);
        config.endTime = QStringLiteral("2020-01-01 10:00:30");
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
        const int answer = plugin.waitFor(
            [](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("pluginSpecificMessage"); }, 0, 60000);
        ASSERT_GE(answer, 0);
        ASSERT_FALSE(isError(plugin.records[size_t(answer)])) << plugin.records[size_t(answer)].payload.toStdString();
        const auto sendBlock = [&plugin]() {
            const size_t from = plugin.records.size();
            plugin.write(dataRecord("7", "float", {64, 10}, floatBlock(64, 10, [](int c, int i) {
                                        return float(10.0 * std::sin(0.1 * i + c));
                                    })));
            const int at = plugin.waitFor(
                [](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("sendData"); }, int(from), 30000);
            return at >= 0 && plugin.records[size_t(at)].isAcknowledgement("sendData");
        };
        EXPECT_TRUE(sendBlock()) << errorTexts(plugin.records);
        const size_t before = plugin.records.size();
        InitialConfig other = config;
        other.calculationMode = QString::fromLatin1(mode) == QLatin1String("seizure") ? QStringLiteral("Spike")
                                                                                      : QStringLiteral("Seizure");
        plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), other.text()));
        const int again = plugin.waitFor(isError, int(before), 20000);
        ASSERT_GE(again, 0);
        EXPECT_EQ(plugin.records[size_t(again)].payload,
                  QByteArray("Helvic::initPlugin : received a 'pluginSpecificMessage' with 'TamrixIntialConfig'. Plugin "
                             "is already initialized."));
        for (int block = 0; block < 3; ++block)
            EXPECT_TRUE(sendBlock()) << errorTexts(plugin.records);
        plugin.write(exitRecord("7"));
        EXPECT_EQ(plugin.waitForExit(30000), 0);
    }
}

// Channels that form no bipolar pair (Fp1, Fp2 and C3 against the average) give the spike
// pipeline an empty montage: the blocks inside the marker are localised and answered all the
// same, and the spike plot just has no EEG (each of them failed before).
TEST(HelvicProgram, ChannelsWithoutABipolarPairAreStillLocalised)
{
    HelvicProcess plugin;
    InitialConfig config = spikeConfig();
    config.guiEnabled = QStringLiteral("off");
    config.controlFragment = QStringLiteral("<TransferBinaryEnabled>on</TransferBinaryEnabled>");
    config.channels = threeChannels();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int answer = plugin.waitFor(
        [](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("pluginSpecificMessage"); }, 0, 60000);
    ASSERT_GE(answer, 0);
    ASSERT_FALSE(isError(plugin.records[size_t(answer)])) << errorTexts(plugin.records);
    // 10 s of EEG in blocks of a quarter second; the marker lies from 3 s to 7 s.
    for (int block = 0; block < 40; ++block) {
        SCOPED_TRACE(block);
        const size_t from = plugin.records.size();
        plugin.write(dataRecord("7", "float", {64, 3}, floatBlock(64, 3, [block](int c, int i) {
                                    return float(20.0 * std::sin(0.05 * (64 * block + i) + c));
                                })));
        const int at = plugin.waitFor([](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("sendData"); },
                                      int(from), 30000);
        ASSERT_GE(at, 0);
        ASSERT_TRUE(plugin.records[size_t(at)].isAcknowledgement("sendData")) << errorTexts(plugin.records);
    }
    int results = 0;
    for (const OutputRecord &r : plugin.records)
        results += r.kind == OutputRecord::BinaryResult ? 1 : 0;
    EXPECT_GT(results, 0);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
}

// The client may end the plug-in while a window of it waits for an answer: here the warning of a
// start with fewer than eight channels. The warning goes, nothing more is started, and the
// program ends cleanly (it freed the warning twice before). A second InitialConfig meanwhile is
// refused.
TEST(HelvicProgram, AnExitWhileTheChannelWarningIsOpenEndsTheProgram)
{
    HelvicProcess plugin;
    InitialConfig config = spikeConfig();
    config.endTime = QStringLiteral("2020-01-01 10:00:30");
    config.channels = threeChannels();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    // The warning holds the start: no answer comes while it is open.
    EXPECT_LT(plugin.waitFor([](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("pluginSpecificMessage"); },
                             0, 3000),
              0);
    // A second InitialConfig while the warning is open is refused: it would start a second core,
    // and every block would be analysed and answered twice.
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int refused = plugin.waitFor(isError, 0, 10000);
    ASSERT_GE(refused, 0);
    EXPECT_EQ(plugin.records[size_t(refused)].payload,
              QByteArray("Helvic::initPlugin : an initial configuration is still being applied. Please wait for its answer."));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
    EXPECT_EQ(countAcknowledgements(plugin.records, "pluginSpecificMessage"), 0);
}

// The channel warning of a start whose window stays hidden (ShowGUIOnStartUp off), answered on an
// X server as a user does: the start goes on and is acknowledged, and the program runs until its
// exit. Closing that box was the last window closed, which ended the program without a word.
TEST(HelvicProgram, ClosingTheChannelWarningOfAHiddenWindowGoesOn)
{
    if (!QuorvexTest::xvfbInstalled() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    QuorvexTest::XvfbServer screen;
    ASSERT_FALSE(screen.display.isEmpty());
    PluginProcess plugin({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\" 5 7"),
                          QuorvexTest::newScratchDir(QStringLiteral("helvic-cwd")), helvic},
                         {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + screen.display,
                          QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")},
                         QStringLiteral("/bin/sh"));
    InitialConfig config = spikeConfig();
    config.endTime = QStringLiteral("2020-01-01 10:00:30");
    config.showGUIOnStartUp = QStringLiteral("off");
    config.channels = threeChannels();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const auto xdotool = [&screen](const QStringList &arguments) {
        QByteArray out, err;
        QuorvexTest::runProgram(QStringLiteral("env"),
                                QStringList{QStringLiteral("DISPLAY=") + screen.display, QStringLiteral("xdotool")} + arguments,
                                QByteArray(), &out, &err);
        return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    QStringList boxes;
    for (int i = 0; i < 200 && boxes.isEmpty(); ++i) {
        plugin.drain(100);
        boxes = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("Warning, results may not be significant")});
    }
    ASSERT_FALSE(boxes.isEmpty()) << "the channel warning did not show";
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), boxes.last(), QStringLiteral("10"),
             QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const int answer = plugin.waitFor(
        [](const OutputRecord &r) { return isError(r) || r.isAcknowledgement("pluginSpecificMessage"); }, 0, 60000);
    ASSERT_GE(answer, 0) << "no answer; the program " << (plugin.isRunning() ? "runs" : "ended");
    EXPECT_FALSE(isError(plugin.records[size_t(answer)])) << errorTexts(plugin.records);
    plugin.drain(1000);
    EXPECT_TRUE(plugin.isRunning());
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
}

namespace {

// A hub whose application folder holds Helvic with the resources it reads beside itself (schemas,
// algorithm files, head model and source space); its libraries and modules stay in the build's
// folder. The hub runs only programs of its own folder.
void installHelvic(HubTest::Hub &hub)
{
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(helvic, folder + QStringLiteral("/Helvic")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource :
         resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc"), QStringLiteral("HeadModel.xml"),
                              QStringLiteral("SourceSpace.xml")},
                             QDir::Files))
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource)) {
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
        }
    for (const char *data : {"StandardMRI", "3DResources"})
        ASSERT_TRUE(QFile::link(resources.filePath(QLatin1String(data)),
                                folder + QStringLiteral("/Resources/") + QLatin1String(data)));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Modules"), folder + QStringLiteral("/Modules")));
}

QString writeConfig(const InitialConfig &config)
{
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("helvic-hub")) + QStringLiteral("/config.xml");
    EXPECT_TRUE(QuorvexTest::writeFile(message, config.text().toUtf8()));
    return message;
}

}  // namespace

// The real Dorirazedud starts Helvic for the plug-in type "Tamrix" and carries the client's
// InitialConfig to it and its first answer back; the exit ends it.
TEST(HelvicProgram, StartedByTheDorirazedudForTamrix)
{
    HubTest::Hub hub;
    installHelvic(hub);
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    InitialConfig config = spikeConfig();
    config.guiEnabled = QStringLiteral("off");
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("first_answer"), report, 120000,
                            {"--product", "Tamrix", "--message", writeConfig(config)}))
        << report.toStdString();
    hub.stop();
    EXPECT_TRUE(report.contains(QStringLiteral("ANSWER: acknowledge pluginSpecificMessage"))) << report.toStdString();
}

namespace {

// The 64 channels of the 10-10 system that the simulated-dipole runs record, against the average.
QString tenTenChannels()
{
    QString channels;
    for (const char *name :
         {"Fp1", "Fpz", "Fp2", "AF7", "AF3", "AFz", "AF4", "AF8", "F7", "F5", "F3", "F1", "Fz", "F2", "F4", "F6",
          "F8", "FT7", "FC5", "FC3", "FC1", "FCz", "FC2", "FC4", "FC6", "FT8", "T7", "C5", "C3", "C1", "Cz", "C2",
          "C4", "C6", "T8", "TP7", "CP5", "CP3", "CP1", "CPz", "CP2", "CP4", "CP6", "TP8", "P7", "P5", "P3", "P1",
          "Pz", "P2", "P4", "P6", "P8", "PO7", "PO3", "POz", "PO4", "PO8", "O1", "Oz", "O2", "T9", "T10", "Iz"})
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"Avg\" channelType=\"EEG\"/>")
                        .arg(QLatin1String(name));
    return channels;
}

}  // namespace

// Runs through the Dorirazedud on the EEG that one dipole of the head model makes (the peer
// computes it from HeadModel.xml with numpy): a radial dipole under the left temporal scalp, 50 nAm
// times a 10 Hz sine. Every result comes back as a binary result, decoded by the peer with struct.
// Spike mode: the marker's 4 s give 1024 rows; seizure mode: one row per quarter second of the
// marker, 65 periods of power and the dominant period that of 32 Hz / 2^(27/16) = 9.9 Hz, the
// grid's nearest to 10 Hz. In every run the strongest source, in all rows, is that of numpy's
// weighted minimum norm with the pipelines' weight exponent 1, so channel order, names,
// reference and the ECG are taken as the head model needs them. At 64 electrodes it lies a grid
// step or two outward from the dipole at (-60, 10, 60) mm, whose voxel of the standard MRI (x
// front to back, y bottom to top, z right to left, head origin at voxel (122, 50, 90)) is
// (112, 110, 150) as SourceSpace.xml gives it.
// The third run has the form in which the viewer sends a spike marker of the demo recording: its
// 19 electrodes of the 10-20 system in their older names (T3-T6) against the recording reference
// G2, which is no electrode of the head model, and an ECG channel beside them; a marker of 18
// samples (70.3 ms) that begins between two whole seconds. It reports the marker's 18 rows.
TEST(HelvicProgram, RunsThroughTheDorirazedudFindASimulatedDipole)
{
    struct Case
    {
        const char *mode, *seconds, *begin, *end, *rows, *periods;
        QString channels;
        bool viewerForm;
    };
    QString demo;
    for (const char *name : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3",
                             "Pz", "P4", "T6", "O1", "O2"})
        demo += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"G2\" channelType=\"EEG\"/>").arg(QLatin1String(name));
    demo += QStringLiteral("<Channel posLabel=\"ECG\" negLabel=\"\" channelType=\"ECG\"/>");
    const Case cases[] = {
        {"Spike", "10", "2020-01-01 10:00:10", "2020-01-01 10:00:20", "RESULTS 17 ROWS 1024 SOURCES 2421", nullptr,
         tenTenChannels(), false},
        {"Seizure", "20", "2020-01-01 10:00:10", "2020-01-01 10:00:30", "RESULTS 24 ROWS 24 SOURCES 2421",
         "PERIODS 65 DOMINANT 27\n", tenTenChannels(), false},
        {"Spike", "8", "2020-01-01 10:00:00.191406", "2020-01-01 10:00:06.261718", " ROWS 18 SOURCES 2421", nullptr,
         demo, true},
    };
    const QString resources = QStringLiteral(QUORVEX_APP_DIR "/Resources/");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " from " + c.begin);
        HubTest::Hub hub;
        installHelvic(hub);
        ASSERT_TRUE(hub.start()) << hub.output().toStdString();
        InitialConfig config = spikeConfig();
        config.calculationMode = QLatin1String(c.mode);
        config.beginTime = QLatin1String(c.begin);
        config.endTime = QLatin1String(c.end);
        config.guiEnabled = QStringLiteral("off");
        config.controlFragment = QStringLiteral("<TransferBinaryEnabled>on</TransferBinaryEnabled>");
        config.channels = c.channels;
        const QStringList arguments = {"--product", "Tamrix", "--message", writeConfig(config), "--mode",
                                 QString::fromLatin1(c.mode).toLower(), "--head-model",
                                 resources + QStringLiteral("HeadModel.xml"), "--source-space",
                                 resources + QStringLiteral("SourceSpace.xml"), "--dipole=-60,10,60", "--seconds",
                                 c.seconds, "--numpy-wmn", "1"};
        QString report;
        EXPECT_TRUE(hub.runPeer(QStringLiteral("source_localisation"), report, 240000, arguments))
            << report.toStdString();
        hub.stop();
        EXPECT_TRUE(report.contains(QLatin1String(c.rows))) << report.toStdString();
        if (c.periods) {
            EXPECT_TRUE(report.contains(QLatin1String(c.periods))) << report.toStdString();
        }
        const QRegularExpressionMatch strongest =
            QRegularExpression(QStringLiteral("STRONGEST (\\d+) DIPOLE (\\d+) SHARED BY (\\d+) ROWS")).match(report);
        ASSERT_TRUE(strongest.hasMatch()) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("NUMPY STRONGEST %1\n").arg(strongest.captured(1))))
            << report.toStdString();
        EXPECT_GE(strongest.captured(3).toInt(), c.periods ? 24 : c.viewerForm ? 16 : 1000) << report.toStdString();
        if (c.viewerForm)
            continue;
        const QRegularExpressionMatch distance =
            QRegularExpression(QStringLiteral("STRONGEST (\\S+) MM FROM THE DIPOLE ON THE (\\w+)")).match(report);
        ASSERT_TRUE(distance.hasMatch()) << report.toStdString();
        EXPECT_LE(distance.captured(1).toDouble(), 25.0) << report.toStdString();
        EXPECT_EQ(distance.captured(2), QStringLiteral("LEFT"));
        EXPECT_TRUE(report.contains(QStringLiteral("VOXEL dipole 112 110 150"))) << report.toStdString();
    }
}

// The same runs with the window on an Xvfb display (Mesa's software OpenGL): once the blocks are
// in, scripts/source-window-shot.py lays the window out, jumps to the maximum in time, exports
// the views as a user does (xdotool on the tool bar and the folder dialog) and finds the
// exported views' hottest density at the strongest source's voxel (as SourceSpace.xml gives it),
// on the left, in both modes: within half a grid step (5 voxels), as the smoothed density of the
// strongest source leans toward its strongest neighbours.
TEST(HelvicProgram, ItsWindowShowsTheStrongestSourceWhereItLies)
{
    if (!QuorvexTest::xvfbInstalled() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const QString channels = tenTenChannels();
    const QString resources = QStringLiteral(QUORVEX_APP_DIR "/Resources/");
    const QString shot = QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/source-window-shot.py");
    for (const char *mode : {"Spike", "Seizure"}) {
        SCOPED_TRACE(mode);
        QuorvexTest::XvfbServer screen("1600x1000x24");
        ASSERT_FALSE(screen.display.isEmpty());
        HubTest::Hub hub;
        installHelvic(hub);
        hub.platform = QStringLiteral("xcb");
        hub.display = screen.display;
        ASSERT_TRUE(hub.start()) << hub.output().toStdString();
        InitialConfig config = spikeConfig();
        config.calculationMode = QLatin1String(mode);
        config.endTime = QLatin1String(qstrcmp(mode, "Spike") == 0 ? "2020-01-01 10:00:20" : "2020-01-01 10:00:30");
        config.channels = channels;
        config.showGUIOnStartUp = QStringLiteral("on");
        config.controlFragment = QStringLiteral("<TransferBinaryEnabled>on</TransferBinaryEnabled>");
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("helvic-export"));
        QString report;
        EXPECT_TRUE(hub.runPeer(QStringLiteral("source_localisation"), report, 240000,
                                {"--product", "Tamrix", "--message", writeConfig(config), "--mode",
                                 QString::fromLatin1(mode).toLower(), "--head-model",
                                 resources + QStringLiteral("HeadModel.xml"), "--source-space",
                                 resources + QStringLiteral("SourceSpace.xml"), "--dipole=-60,10,60", "--seconds",
                                 qstrcmp(mode, "Spike") == 0 ? "10" : "20", "--before-exit",
                                 QStringLiteral("env DISPLAY=%1 /usr/bin/python3 %2 export %3 --jump-to-maximum")
                                     .arg(screen.display, shot, folder),
                                 "--before-exit",
                                 QStringLiteral("/usr/bin/python3 %1 maximum %2 %3").arg(shot, folder, resources)}))
            << report.toStdString();
        hub.stop();
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.png")}).size(), 5) << report.toStdString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("MAXIMUM voxel (\\d+) (\\d+) (\\d+), head \\S+ \\S+ \\S+ mm, (\\w+)"))
                .match(report);
        ASSERT_TRUE(m.hasMatch()) << report.toStdString();
        const QRegularExpressionMatch v =
            QRegularExpression(QStringLiteral("VOXEL strongest (\\d+) (\\d+) (\\d+)")).match(report);
        ASSERT_TRUE(v.hasMatch()) << report.toStdString();
        for (int axis = 1; axis <= 3; ++axis)
            EXPECT_NEAR(m.captured(axis).toInt(), v.captured(axis).toInt(), 5) << axis << report.toStdString();
        EXPECT_EQ(m.captured(4), QStringLiteral("left"));
    }
}

// An installation without its Modules folder: the processor cannot be made, which the program
// reports. No processor comes then, so a block sent after that is refused at once, instead of
// waiting ten pauses of a second for it, holding the client's next block back, before being
// refused.
TEST(HelvicProgram, ABlockAfterTheProcessorsCreationFailedIsRefusedAtOnce)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("helvic-no-modules"));
    ASSERT_TRUE(QFile::copy(helvic, folder + QStringLiteral("/Helvic")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Resources")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource :
         resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc"), QStringLiteral("HeadModel.xml"),
                              QStringLiteral("SourceSpace.xml")},
                             QDir::Files))
        ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
    for (const char *data : {"StandardMRI", "3DResources"})
        ASSERT_TRUE(QFile::link(resources.filePath(QLatin1String(data)),
                                folder + QStringLiteral("/Resources/") + QLatin1String(data)));

    // Its libraries stay in the build's folder.
    PluginProcess plugin({QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$0/Helvic\" 5 7"), folder},
                         {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                          QStringLiteral("LD_LIBRARY_PATH=" QUORVEX_APP_DIR)},
                         QStringLiteral("/bin/sh"));
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), spikeConfig().text()));
    const int failed = plugin.waitFor(
        [](const OutputRecord &r) { return isError(r) && r.payload.contains("creation of ORVProcessor failed"); }, 0,
        60000);
    ASSERT_GE(failed, 0) << errorTexts(plugin.records);

    const size_t from = plugin.records.size();
    plugin.write(dataRecord("7", "float", {64, 10}, floatBlock(64, 10, [](int, int) { return 0.0f; })));
    // Refused well before the ten pauses would have ended, with room for a loaded machine.
    const int refused = plugin.waitFor(isError, int(from), 8000);
    ASSERT_GE(refused, 0) << "the block is still waiting for a processor that does not come";
    EXPECT_EQ(countAcknowledgements(plugin.records, "sendData"), 0);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
}

// Ten channels referenced to one another in pairs (a bipolar montage): the localisation refuses
// them when the processor is initialised, which the program reports. Its processor is of no use
// then, so a block sent after that is refused at once, as after a failed creation, instead of
// waiting ten pauses of a second for a configuration that does not come.
TEST(HelvicProgram, ABlockAfterTheProcessorsConfigurationFailedIsRefusedAtOnce)
{
    HelvicProcess plugin;
    InitialConfig config = spikeConfig();
    QString channels;
    for (const char *pair :
         {"Fp1 F3", "F3 C3", "C3 P3", "P3 O1", "Fp2 F4", "F4 C4", "C4 P4", "P4 O2", "T3 T5", "T4 T6"}) {
        const QStringList names = QString::fromLatin1(pair).split(QLatin1Char(' '));
        channels += QStringLiteral("<Channel posLabel=\"%1\" negLabel=\"%2\" channelType=\"EEG\"/>")
                        .arg(names[0], names[1]);
    }
    config.channels = channels;
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int failed = plugin.waitFor(
        [](const OutputRecord &r) { return isError(r) && r.payload.contains("initializing of Mavrel failed"); }, 0,
        60000);
    ASSERT_GE(failed, 0) << errorTexts(plugin.records);

    const size_t from = plugin.records.size();
    plugin.write(dataRecord("7", "float", {64, 10}, floatBlock(64, 10, [](int, int) { return 0.0f; })));
    // Refused well before the ten pauses would have ended, with room for a loaded machine.
    const int refused = plugin.waitFor(isError, int(from), 8000);
    ASSERT_GE(refused, 0) << "the block is still waiting for a configuration that does not come";
    EXPECT_EQ(countAcknowledgements(plugin.records, "sendData"), 0);
    EXPECT_EQ(countAcknowledgements(plugin.records, "pluginSpecificMessage"), 0);
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
}
