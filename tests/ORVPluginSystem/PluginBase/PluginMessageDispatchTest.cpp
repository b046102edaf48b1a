// Dispatch of the plug-in specific messages: which kind a message is, guards, parse failures, the
// derived class's operation and the acknowledgement.
#include "PluginTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using PluginTestSupport::InitialConfig;
using PluginTestSupport::LogCapture;
using PluginTestSupport::message;
using PluginTestSupport::RecordingPlugin;

// The acknowledgement has the same bytes whichever kind of message was handled: a
// pluginWindowConfig and a pluginSelectMarker both end in pluginSpecificMessageAck. The leading 5
// and 7 are the identifiers a RecordingPlugin writes when a test gives it none of its own.
const QByteArray ack("5;-;7;-;0;-;pluginSpecificMessageAck;-;");

// Unlike an acknowledgement, an error record has no "0" field between the identifiers and its
// text. The text is inserted as it stands, so an expected text given here must not contain the
// separator ";-;".
QByteArray errorRecord(const QString &text)
{
    return "5;-;7;-;Error: " + text.toUtf8() + ";-;";
}

// The schemas are found in the application folder's Resources.
class PluginMessageDispatch : public ::testing::Test
{
protected:
    // The old folder is stored before the change. If the assertion fails, GoogleTest skips the
    // test's body but still runs TearDown, which then has a folder to go back to.
    void SetUp() override
    {
        before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR)));
    }
    // The current folder belongs to the whole process, so without this step later tests would
    // resolve their relative paths against the application folder.
    void TearDown() override { QDir::setCurrent(before); }
    QString before;
};

// Runs a table of messages through slot_pluginSpecificMessage and compares three things for each:
// the return value, the operations that were called, and the exact bytes written to the parent. A
// change in dispatch usually needs the matching row changed in all three.
TEST_F(PluginMessageDispatch, EachKindReachesItsOperationAndIsAcknowledgedAsItsKindWants)
{
    const QString u = QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : ");
    const QString unknown = u + QStringLiteral("received unknown plugin specific message. Message type: ");
    // The spelling "IntialConfig" is accepted as well and must lead to the same InitialConfig
    // operation, so both spellings have a row in the table.
    InitialConfig misspelt;
    misspelt.kind = QStringLiteral("IntialConfig");
    InitialConfig lowRate;
    lowRate.kind = QStringLiteral("IntialConfig");
    // 99/1 is a rate of 99 Hz, just under the limit of 100 Hz, so the message is recognized but
    // its parsing fails. The expected error says 'VeltriICUInitialConfig' although this message
    // uses the other spelling.
    lowRate.samplesPerSecond = QStringLiteral("99/1");
    const QString window = message(QStringLiteral("VeltriICUWindowConfig"),
                                   QStringLiteral("<IsWindowShown>on</IsWindowShown><WindowPos x=\"-1\" y=\"-1\"/>"));
    // The value "maybe" makes the schema validation fail. The same text serves two rows: with the
    // GUI enabled it gives a parse error, and with the GUI disabled it is acknowledged, which
    // shows that the guard comes before the parsing.
    const QString badWindow =
        message(QStringLiteral("VeltriICUWindowConfig"), QStringLiteral("<IsWindowShown>maybe</IsWindowShown>"));
    // This kind's name ends in WindowConfig too, so a dispatcher that looked for that ending alone
    // would call the wrong operation. Its row expects HideWindowConfig as the single call.
    const QString hide =
        message(QStringLiteral("VeltriICUHideWindowConfig"), QStringLiteral("<IsWindowShown>off</IsWindowShown>"));
    const QString begin = message(QStringLiteral("VeltriICUBeginTimeConfig"),
                                  QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>"));
    const QString show =
        message(QStringLiteral("VeltriICUShowResults"), QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>"));
    const QString finished =
        message(QStringLiteral("VeltriICUIsFinished"), QStringLiteral("<isFinished>yes</isFinished>"));
    const QString recovered =
        message(QStringLiteral("VeltriICUDatabaseIsRecovered"), QStringLiteral("<isRecovered>yes</isRecovered>"));
    const QString range =
        message(QStringLiteral("VeltriICUAnalysisTimeRangeConfig"),
                QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime><EndTime>2021-03-04 18:05:09</EndTime>"));
    const QString select =
        message(QStringLiteral("VeltriICUSelectMarker"), QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>"));
    // The kind's name in small letters, with the schema's spelling in the attribute.
    const QString selectSmall =
        message(QStringLiteral("VeltriICUSelectMarker"),
                QStringLiteral("<!-- VeltriICUselectmarker --><BeginTime>2021-03-04 17:05:09</BeginTime>"));
    const QString channels =
        message(QStringLiteral("VeltriICUChannelSelector"), QStringLiteral("<Channel label=\"Fp1\" disabled=\"1\"/>"));

    // One row of the table. An empty list of calls means that no operation of the derived class
    // may run, and an empty byte array means that the slot may write nothing at all, not even an
    // acknowledgement.
    struct Case
    {
        // Shown by SCOPED_TRACE when a check fails, as the rows share the same lines of checking
        // code.
        const char *what;
        QString type;
        QString xml;
        // Changes the plug-in before the message is sent; nullptr leaves it as constructed.
        std::function<void(RecordingPlugin &)> prepare;
        QStringList calls;
        int result;
        // Compared as a whole, so a second record or an acknowledgement after an error also fails
        // the row.
        QByteArray written;
    };
    // With the GUI off, the window kinds return 0 and are acknowledged without a call, whereas
    // AnalysisTimeRangeConfig is still applied.
    const auto guiOff = [](RecordingPlugin &p) { p.xmlParser().isGUIEnabled = false; };
    // With result storage off, DatabaseIsRecovered and AnalysisTimeRangeConfig are acknowledged
    // but their operations are not called.
    const auto dbOff = [](RecordingPlugin &p) { p.xmlParser().isDatabaseStorageEnabled = false; };
    // The operation is still called and recorded, but reports -1. What follows depends on the
    // kind: WindowConfig, BeginTimeConfig and SelectMarker pass the -1 on and write nothing, while
    // ShowResults and DatabaseIsRecovered return 0 and are acknowledged all the same.
    const auto fails = [](RecordingPlugin &p) { p.result = -1; };
    // The type is matched without regard to case, so PLUGINWINDOWCONFIG works, but the kind inside
    // the XML is not: veltriicuwindowconfig is refused as unknown. A successful pluginConfig,
    // whether InitialConfig or ChannelSelector, leaves the output empty, because the slot itself
    // does not acknowledge that type.
    const std::vector<Case> cases = {
        {"InitialConfig",
         QStringLiteral("pluginConfig"),
         InitialConfig().text(),
         nullptr,
         {QStringLiteral("InitialConfig")},
         0,
         {}},
        {"IntialConfig",
         QStringLiteral("pluginConfig"),
         misspelt.text(),
         nullptr,
         {QStringLiteral("InitialConfig")},
         0,
         {}},
        {"InitialConfig refused by the plug-in",
         QStringLiteral("pluginConfig"),
         InitialConfig().text(),
         fails,
         {QStringLiteral("InitialConfig")},
         -1,
         {}},
        {"InitialConfig that does not parse",
         QStringLiteral("PluginConfig"),
         lowRate.text(),
         nullptr,
         {},
         -1,
         errorRecord(
             u + QStringLiteral("unable to parse a plugin specific message 'VeltriICUInitialConfig'. Error message: "
                                "unknownError: PluginXMLParserBase::parseInitialConfigBase - Error - Sampling rate "
                                "of input data (99) is less than 100 Hz."))},
        {"ChannelSelector",
         QStringLiteral("pluginConfig"),
         channels,
         nullptr,
         {QStringLiteral("ChannelSelector")},
         0,
         {}},
        {"pluginConfig naming neither kind",
         QStringLiteral("pluginConfig"),
         window,
         nullptr,
         {},
         -1,
         errorRecord(unknown + QStringLiteral("pluginConfig"))},
        {"WindowConfig, type in capitals",
         QStringLiteral("PLUGINWINDOWCONFIG"),
         window,
         nullptr,
         {QStringLiteral("WindowConfig")},
         0,
         ack},
        {"WindowConfig named in small letters",
         QStringLiteral("pluginWindowConfig"),
         QString(window).replace(QStringLiteral("VeltriICUWindowConfig"), QStringLiteral("veltriicuwindowconfig")),
         nullptr,
         {},
         -1,
         errorRecord(unknown + QStringLiteral("pluginWindowConfig"))},
        {"WindowConfig of another plug-in type",
         QStringLiteral("pluginWindowConfig"),
         QString(window).replace(QStringLiteral("VeltriICU"), QStringLiteral("Kalvo")),
         nullptr,
         {},
         -1,
         errorRecord(unknown + QStringLiteral("pluginWindowConfig"))},
        {"WindowConfig that fails its schema",
         QStringLiteral("pluginWindowConfig"),
         badWindow,
         nullptr,
         {},
         -1,
         errorRecord(u +
                     QStringLiteral("unable to parse a plugin specific message 'VeltriICUWindowConfig'. Error message: "
                                    "unknownError: PluginXMLParserBase::parseWindowConfig - Error - Validation of "
                                    "pluginconfig-xml against schema file failed."))},
        {"WindowConfig without GUI, even invalid", QStringLiteral("pluginWindowConfig"), badWindow, guiOff, {}, 0, ack},
        {"WindowConfig refused by the plug-in",
         QStringLiteral("pluginWindowConfig"),
         window,
         fails,
         {QStringLiteral("WindowConfig")},
         -1,
         {}},
        {"HideWindowConfig, which also names WindowConfig",
         QStringLiteral("pluginHideWindowConfig"),
         hide,
         nullptr,
         {QStringLiteral("HideWindowConfig")},
         0,
         ack},
        {"HideWindowConfig without GUI", QStringLiteral("pluginHideWindowConfig"), hide, guiOff, {}, 0, ack},
        {"BeginTimeConfig",
         QStringLiteral("pluginBeginTimeConfig"),
         begin,
         nullptr,
         {QStringLiteral("BeginTimeConfig")},
         0,
         ack},
        {"BeginTimeConfig refused by the plug-in",
         QStringLiteral("pluginBeginTimeConfig"),
         begin,
         fails,
         {QStringLiteral("BeginTimeConfig")},
         -1,
         {}},
        {"ShowResults refused by the plug-in is still acknowledged",
         QStringLiteral("pluginShowResults"),
         show,
         fails,
         {QStringLiteral("ShowResults")},
         0,
         ack},
        {"IsFinished", QStringLiteral("pluginIsFinished"), finished, nullptr, {QStringLiteral("IsFinished")}, 0, ack},
        {"IsFinished without its acknowledgement",
         QStringLiteral("pluginIsFinished"),
         finished,
         [](RecordingPlugin &p) { p.acknowledgeIsFinished = false; },
         {QStringLiteral("IsFinished")},
         0,
         {}},
        {"IsFinished without GUI and without its acknowledgement",
         QStringLiteral("pluginIsFinished"),
         finished,
         [](RecordingPlugin &p) {
             // Both switches are set together because a message skipped for want of a GUI is
             // otherwise acknowledged; here the skipped path must respect acknowledgeIsFinished
             // too and stay silent.
             p.acknowledgeIsFinished = false;
             p.xmlParser().isGUIEnabled = false;
         },
         {},
         0,
         {}},
        {"DatabaseIsRecovered refused by the plug-in is still acknowledged",
         QStringLiteral("pluginDatabaseIsRecovered"),
         recovered,
         fails,
         {QStringLiteral("DatabaseIsRecovered")},
         0,
         ack},
        {"DatabaseIsRecovered without result storage",
         QStringLiteral("pluginDatabaseIsRecovered"),
         recovered,
         dbOff,
         {},
         0,
         ack},
        {"AnalysisTimeRangeConfig",
         QStringLiteral("pluginAnalysisTimeRangeConfig"),
         range,
         nullptr,
         {QStringLiteral("AnalysisTimeRangeConfig")},
         0,
         ack},
        {"AnalysisTimeRangeConfig without result storage",
         QStringLiteral("pluginAnalysisTimeRangeConfig"),
         range,
         dbOff,
         {},
         0,
         ack},
        {"AnalysisTimeRangeConfig without GUI is applied",
         QStringLiteral("pluginAnalysisTimeRangeConfig"),
         range,
         guiOff,
         {QStringLiteral("AnalysisTimeRangeConfig")},
         0,
         ack},
        {"SelectMarker named in small letters",
         QStringLiteral("pluginSelectMarker"),
         selectSmall,
         nullptr,
         {QStringLiteral("SelectMarker")},
         0,
         ack},
        {"SelectMarker refused by the plug-in",
         QStringLiteral("pluginSelectMarker"),
         select,
         fails,
         {QStringLiteral("SelectMarker")},
         -1,
         {}},
        {"unknown message type",
         QStringLiteral("pluginSomething"),
         select,
         nullptr,
         {},
         -1,
         errorRecord(unknown + QStringLiteral("pluginSomething"))},
    };
    // A new plug-in for each row keeps switches, recorded calls and output of one row out of the
    // next. The checks are EXPECT, so a failing row does not hide the rows after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPlugin plugin;
        // Calling an empty std::function throws std::bad_function_call, hence the test before the
        // call.
        if (c.prepare) c.prepare(plugin);
        EXPECT_EQ(plugin.slot_pluginSpecificMessage(c.type, c.xml), c.result);
        EXPECT_EQ(plugin.calls, c.calls);
        EXPECT_EQ(plugin.written(), c.written);
    }
}

// The table looks at return values and records; this test looks at the log, where a refused
// operation leaves its reason together with the message type.
TEST_F(PluginMessageDispatch, FailuresOfTheOperationsAreLoggedWithTheMessageType)
{
    // Made before the plug-in and the messages, so that it is in place when the failures are
    // logged.
    LogCapture log;
    RecordingPlugin plugin;
    plugin.result = -1;
    plugin.slot_pluginSpecificMessage(QStringLiteral("pluginConfig"), InitialConfig().text());
    // The refusal of a time range has no row in the table, so this is where its handling is
    // checked: it is logged, and no record is written.
    plugin.slot_pluginSpecificMessage(QStringLiteral("pluginAnalysisTimeRangeConfig"),
                                      message(QStringLiteral("VeltriICUAnalysisTimeRangeConfig"),
                                              QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>"
                                                             "<EndTime>2021-03-04 18:05:09</EndTime>")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : unable to initialize "
                                    "the plugin. Message type: pluginConfig")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure a "
                                    "new analysis time range. Message type: pluginAnalysisTimeRangeConfig")));
    // Logged only: the derived class reports its own failures.
    EXPECT_TRUE(plugin.written().isEmpty());
}

TEST_F(PluginMessageDispatch, KnownMessageTypesAreThoseThatNameThePluginType)
{
    // Another plug-in type than the one used in the table shows that the expected prefix follows
    // the constructor's argument and is not fixed.
    RecordingPlugin plugin(QStringLiteral("Kalvo"));
    // The name may stand anywhere in the text, here between "x" and "y". The result 0 means known,
    // -1 unknown.
    EXPECT_EQ(plugin.isKnownMessageType(QStringLiteral("pluginConfig"), QStringLiteral("x KalvoIntialConfig y")), 0);
    EXPECT_EQ(plugin.isKnownMessageType(QStringLiteral("pluginSelectMarker"), QStringLiteral("KalvoSelectMarker")), 0);
    // Checked between the hits and the misses, to show that a recognized type writes nothing.
    EXPECT_TRUE(plugin.written().isEmpty());
    // The plug-in type matches, but "selectmarker" differs from "SelectMarker" in case, which is
    // enough for a refusal.
    EXPECT_EQ(plugin.isKnownMessageType(QStringLiteral("pluginSelectMarker"), QStringLiteral("Kalvoselectmarker")), -1);
    EXPECT_EQ(plugin.isKnownMessageType(QStringLiteral("pluginConfig"), QStringLiteral("VeltriInitialConfig")), -1);
    // The words are those of the slot's own error, but the prefix names isKnownMessageType, so the
    // two errors need separate expected texts.
    const QString text =
        QStringLiteral("unknownError: PluginBase::isKnownMessageType : received unknown plugin specific "
                       "message. Message type: ");
    // Each of the two misses has written its own record, in the order of the calls.
    EXPECT_EQ(plugin.written(), errorRecord(text + QStringLiteral("pluginSelectMarker")) +
                                    errorRecord(text + QStringLiteral("pluginConfig")));
}

}  // namespace
