// EEG blocks from outside: the checks a block passes before it goes on to the calculation, what
// an accepted block counts, and the wait for the configured calculation.
#include "PluginTestSupport.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using PluginTestSupport::RecordingPlugin;

int calculationStandIn = 0;

void makeReady(RecordingPlugin &plugin, int numerator = 500, int denominator = 1)
{
    plugin.processor = &calculationStandIn;
    plugin.isSpecificMessageAcknowledged = true;
    plugin.xmlParser().samplesPerSecond = Rational::Rational<int>(numerator, denominator);
}

QByteArray errorRecord(const QString &text)
{
    return "5;-;7;-;Error: " + text.toUtf8() + ";-;";
}

TEST(PluginSendData, RefusedBlocksNameTheirFaultAndGoNoFurther)
{
    const QString u = QStringLiteral("unknownError: PluginBase::slot_sendData : ");
    const QString dimension =
        u + QStringLiteral("Plugin received an invalid dimension data. Number of second dimension: ");
    const QString count =
        u + QStringLiteral("Plugin received invalid number of data. Size of array does not correspond "
                           "to 'bytes' and 'dataType' parameters.");
    struct Case
    {
        const char *what;
        QString dataType;
        QVector<int> dimensions;
        int bytes;
        std::function<void(RecordingPlugin &)> prepare;
        QString error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"float", QStringLiteral("float"), {256, 32}, 4 * 256 * 32, nullptr, QString()},
        {"three spare bytes are accepted", QStringLiteral("float"), {256, 32}, 4 * 256 * 32 + 3, nullptr, QString()},
        {"Float",
         QStringLiteral("Float"),
         {256, 32},
         4 * 256 * 32,
         nullptr,
         u + QStringLiteral("Plugin expects 'float' data. Received invalid data type: Float")},
        {"FLOAT",
         QStringLiteral("FLOAT"),
         {256, 32},
         4 * 256 * 32,
         nullptr,
         u + QStringLiteral("Plugin expects 'float' data. Received invalid data type: FLOAT")},
        {"three dimensions",
         QStringLiteral("float"),
         {256, 32, 1},
         4 * 256 * 32,
         nullptr,
         u + QStringLiteral("Plugin expects a 2-dimensional data array. Received invalid number of dimensions: 3")},
        {"one dimension",
         QStringLiteral("float"),
         {256},
         4 * 256,
         nullptr,
         u + QStringLiteral("Plugin expects a 2-dimensional data array. Received invalid number of dimensions: 1")},
        {"no samples", QStringLiteral("float"), {0, 32}, 0, nullptr, dimension + QStringLiteral("0")},
        {"no channels", QStringLiteral("float"), {256, 0}, 0, nullptr, dimension + QStringLiteral("0")},
        {"negative samples", QStringLiteral("float"), {-5, 2}, 0, nullptr, dimension + QStringLiteral("-5")},
        {"one byte short", QStringLiteral("float"), {256, 32}, 4 * 256 * 32 - 1, nullptr, count},
        {"one float too many", QStringLiteral("float"), {256, 32}, 4 * 256 * 32 + 4, nullptr, count},
        {"samples times channels wrap round 32 bits", QStringLiteral("float"), {65536, 65536}, 0, nullptr, count},
        {"another instance runs",
         QStringLiteral("float"),
         {256, 32},
         4 * 256 * 32,
         [](RecordingPlugin &p) { p.isAnotherInstanceRunning = true; },
         u + QStringLiteral("It seems that another instance of the same plugin type is already processing the same "
                            "recording. ")},
        {"the plug-in reads its recording itself",
         QStringLiteral("float"),
         {256, 32},
         4 * 256 * 32,
         [](RecordingPlugin &p) { p.xmlParser().isEEGDataTransferFromOutside = false; },
         u + QStringLiteral("The plugin is configured to load the EEG data on its own. Sending EEG data over the "
                            "interface is therefore invalid. ")},
        {"exiting",
         QStringLiteral("float"),
         {256, 32},
         4 * 256 * 32,
         [](RecordingPlugin &p) { p.isExiting = true; },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlugin plugin;
        makeReady(plugin);
        if (c.prepare) c.prepare(plugin);
        QSignalSpy blocks(&plugin, &PluginBase::sig_sendData);
        const QByteArray data(c.bytes, '\x01');
        const int result = plugin.slot_sendData(c.dataType, c.dimensions, data);
        // A refused block is refused for itself: the run it belongs to goes on, claimed as before.
        EXPECT_TRUE(plugin.errorPath.isEmpty()) << plugin.errorPath.join(QLatin1Char('\n')).toStdString();
        if (plugin.isExiting) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(plugin.written().isEmpty());
            EXPECT_EQ(plugin.status, QStringLiteral("Starting"));
        } else if (c.error.isEmpty()) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(blocks.count(), 1);
            EXPECT_EQ(blocks.at(0).at(0).toInt(), c.dimensions.at(0));
            EXPECT_EQ(blocks.at(0).at(1).toInt(), c.dimensions.at(1));
            EXPECT_EQ(blocks.at(0).at(2).toByteArray(), data);
            EXPECT_TRUE(plugin.written().isEmpty()) << "the calculation acknowledges, not the frame";
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(blocks.count(), 0);
            EXPECT_EQ(plugin.written(), errorRecord(c.error));
            EXPECT_EQ(plugin.receivedBytes, 0);
            EXPECT_EQ(plugin.calculatedSeconds, 0.0);
            EXPECT_EQ(plugin.status, QStringLiteral("Calculating"));
            EXPECT_EQ(plugin.lastCommand, QStringLiteral("SendData"));
        }
    }
}

TEST(PluginSendData, AcceptedBlocksCountBytesAndSeconds)
{
    RecordingPlugin plugin;
    makeReady(plugin, 500, 1);
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {1000, 2}, QByteArray(8000, '\0')), 0);
    EXPECT_DOUBLE_EQ(plugin.calculatedSeconds, 2.0);
    EXPECT_EQ(plugin.channelCount, 2);

    // The rate as a fraction: 250 samples at 250/3 per second are 3 s.
    plugin.xmlParser().samplesPerSecond = Rational::Rational<int>(250, 3);
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {250, 3}, QByteArray(3003, '\0')), 0);
    EXPECT_DOUBLE_EQ(plugin.calculatedSeconds, 5.0);
    EXPECT_EQ(plugin.receivedBytes, 11003);
    EXPECT_EQ(plugin.channelCount, 3);

    // Without a rate (no InitialConfig taken) the seconds stay as they are.
    plugin.xmlParser().samplesPerSecond = Rational::Rational<int>();
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {10, 1}, QByteArray(40, '\0')), 0);
    EXPECT_DOUBLE_EQ(plugin.calculatedSeconds, 5.0);
}

TEST(PluginSendData, ABlockWaitsUntilTheCalculationIsConfigured)
{
    RecordingPlugin plugin;
    plugin.xmlParser().samplesPerSecond = Rational::Rational<int>(256, 1);
    QSignalSpy blocks(&plugin, &PluginBase::sig_sendData);
    // Configuration and acknowledgement arrive as queued calls while the block waits.
    QTimer::singleShot(1500, &plugin, [&plugin] {
        plugin.processor = &calculationStandIn;
        plugin.slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    });
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {256, 1}, QByteArray(1024, '\0')), 0);
    EXPECT_EQ(blocks.count(), 1);
    EXPECT_EQ(plugin.written(), QByteArray("5;-;7;-;0;-;pluginSpecificMessageAck;-;"));
}

TEST(PluginSendData, ABlockBeforeAnyConfigurationIsRefusedAfterTenPauses)
{
    RecordingPlugin plugin;
    // The acknowledgement alone is not enough: the calculation has no processor.
    plugin.isSpecificMessageAcknowledged = true;
    QSignalSpy blocks(&plugin, &PluginBase::sig_sendData);
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {256, 1}, QByteArray(1024, '\0')), -1);
    EXPECT_EQ(blocks.count(), 0);
    EXPECT_EQ(plugin.written(), errorRecord(QStringLiteral("unknownError: PluginBase::slot_sendData : please call "
                                                           "'initPlugin' before sending any other command.float")));
    // As after a pause whose new processor is not ready in time: the block is refused for itself,
    // not through the plug-in's error path that ends the still-alive stamp and the run's claim.
    EXPECT_TRUE(plugin.errorPath.isEmpty()) << plugin.errorPath.join(QLatin1Char('\n')).toStdString();
}


// A block waits only for a processor that is still to come. Once every processor asked for has
// reported its start and none is there (its creation failed), no processor comes until another is
// asked for: the block is refused at once, before any queued call runs, instead of holding the
// client's next block back through ten pauses and being refused then. A processor asked for and
// not reported yet is still waited for.
TEST(PluginSendData, ABlockIsRefusedAtOnceWhenTheProcessorsCreationFailed)
{
    const struct
    {
        const char *what;
        bool failedBeforeTheBlock;  // otherwise the failure is reported while the block waits
    } cases[] = {
        {"creation failed before the block", true},
        {"creation fails while the block waits", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlugin plugin;
        plugin.xmlParser().samplesPerSecond = Rational::Rational<int>(256, 1);
        int requests = 0;
        QObject::connect(&plugin, &PluginBase::sig_createProcessor, [&requests] { ++requests; });
        // The initial configuration asks for the processor; the calculation thread answers that
        // its creation failed (the plug-in's slot_processorStarted with false counts the report).
        plugin.requestProcessor();
        ASSERT_EQ(requests, 1);
        if (c.failedBeforeTheBlock)
            EXPECT_TRUE(plugin.startedProcessorIsLast());
        else
            QTimer::singleShot(1500, &plugin, [&plugin] { plugin.startedProcessorIsLast(); });
        bool waitedOn = false;
        QTimer::singleShot(c.failedBeforeTheBlock ? 0 : 4000, &plugin, [&waitedOn] { waitedOn = true; });
        QSignalSpy blocks(&plugin, &PluginBase::sig_sendData);
        EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {256, 1}, QByteArray(1024, '\0')), -1);
        EXPECT_FALSE(waitedOn) << "the block went on waiting for a processor that does not come";
        EXPECT_EQ(blocks.count(), 0);
        EXPECT_EQ(plugin.written(), errorRecord(QStringLiteral("unknownError: PluginBase::slot_sendData : please call "
                                                               "'initPlugin' before sending any other command.float")));
        EXPECT_TRUE(plugin.errorPath.isEmpty()) << plugin.errorPath.join(QLatin1Char('\n')).toStdString();
    }

    // A processor asked for again (a pause) is waited for and the block taken once it is there.
    RecordingPlugin plugin;
    plugin.xmlParser().samplesPerSecond = Rational::Rational<int>(256, 1);
    QObject::connect(&plugin, &PluginBase::sig_createProcessor, [] {});
    plugin.requestProcessor();
    plugin.startedProcessorIsLast();
    plugin.requestProcessor();
    QTimer::singleShot(1500, &plugin, [&plugin] {
        plugin.startedProcessorIsLast();
        plugin.processor = &calculationStandIn;
        plugin.slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    });
    QSignalSpy blocks(&plugin, &PluginBase::sig_sendData);
    EXPECT_EQ(plugin.slot_sendData(QStringLiteral("float"), {256, 1}, QByteArray(1024, '\0')), 0);
    EXPECT_EQ(blocks.count(), 1);
}

}  // namespace
