// The source-localisation plug-in program build/app/Helvic driven through its standard input and
// output as the Dorirazedud drives it, started in a folder of its own: the exit before any
// initial configuration ends it, refused initial configurations each with their text, and an
// accepted one that starts the calculation thread, whose end after the exit ends the program.
#include "HubTestSupport.h"
#include "PluginHarness.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool isError(const OutputRecord &r)
{
    return r.kind == OutputRecord::Error;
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
// the calculation thread, which makes the processor from the installation's algorithm file of
// the mode; a second one is refused; the exit ends the thread and then the program.
TEST(HelvicProgram, AcceptedConfigurationStartsTheCoreAndTheExitEndsIt)
{
    HelvicProcess plugin;
    InitialConfig config = spikeConfig();
    config.calculationMode = QStringLiteral("sPiKe");
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const bool hasAlgorithm = QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/algorithm_plugin_Spike.enc"));
    if (hasAlgorithm) {
        ASSERT_GE(plugin.waitFor([](const OutputRecord &r) { return r.isAcknowledgement("pluginSpecificMessage"); }, 0,
                                 60000),
                  0);
    } else {
        // Without the source-localisation algorithm installed the processor cannot be made.
        const int error = plugin.waitFor(isError, 0, 30000);
        ASSERT_GE(error, 0);
        EXPECT_EQ(plugin.records[size_t(error)].payload,
                  QByteArray("TamrixCalcCore::slot_createProcessor : creation of ORVProcessor failed."));
    }
    const size_t before = plugin.records.size();
    plugin.write(messageRecord("5", "7", QStringLiteral("pluginConfig"), config.text()));
    const int again = plugin.waitFor(isError, int(before), 20000);
    ASSERT_GE(again, 0);
    EXPECT_EQ(plugin.records[size_t(again)].payload,
              QByteArray("Helvic::initPlugin : received a 'pluginSpecificMessage' with 'TamrixIntialConfig'. Plugin "
                         "is already initialized."));
    plugin.write(exitRecord("7"));
    EXPECT_EQ(plugin.waitForExit(30000), 0);
}

// The real Dorirazedud starts Helvic for the plug-in type "Tamrix" and carries the client's
// InitialConfig to it and its first answer back; the exit ends it.
TEST(HelvicProgram, StartedByTheDorirazedudForTamrix)
{
    // The hub runs only programs of its own folder: the plug-in is copied there with the schemas
    // it reads beside itself; its libraries and modules stay in the build's folder.
    HubTest::Hub hub;
    const QString folder = hub.applicationFolder();
    ASSERT_TRUE(QFile::copy(helvic, folder + QStringLiteral("/Helvic")));
    const QDir resources(QStringLiteral(QUORVEX_APP_DIR "/Resources"));
    for (const QString &resource : resources.entryList({QStringLiteral("*.xsd"), QStringLiteral("*.enc")}, QDir::Files))
        if (!QFile::exists(folder + QStringLiteral("/Resources/") + resource))
            ASSERT_TRUE(QFile::copy(resources.filePath(resource), folder + QStringLiteral("/Resources/") + resource));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Modules"), folder + QStringLiteral("/Modules")));
    ASSERT_TRUE(hub.start()) << hub.output().toStdString();
    InitialConfig config = spikeConfig();
    config.guiEnabled = QStringLiteral("off");
    const QString message = QuorvexTest::newScratchDir(QStringLiteral("helvic-hub")) + QStringLiteral("/config.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(message, config.text().toUtf8()));
    QString report;
    EXPECT_TRUE(hub.runPeer(QStringLiteral("first_answer"), report, 120000,
                            {"--product", "Tamrix", "--message", message}))
        << report.toStdString();
    hub.stop();
    const bool hasAlgorithm = QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/algorithm_plugin_Spike.enc"));
    EXPECT_TRUE(report.contains(hasAlgorithm ? QStringLiteral("ANSWER: acknowledge pluginSpecificMessage")
                                             : QStringLiteral("ANSWER: error Error: TamrixCalcCore::slot_createProcessor : "
                                                              "creation of ORVProcessor failed.")))
        << report.toStdString();
}
