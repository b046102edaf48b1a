// The plug-in specific messages: InitialConfig with its rate, time and channel rules, the other
// nine kinds, the schemas (checked by the system's validator and by xmllint alike), DOCTYPEs,
// and the database password kept out of the log.
#include "ORVXMLValidator.h"
#include "PluginTestSupport.h"
#include "QuorvexTest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using PluginTestSupport::InitialConfig;
using PluginTestSupport::LogCapture;
using PluginTestSupport::message;
using PluginTestSupport::resourcesFolder;
using PluginTestSupport::xmllintValidates;

// Runs each test with the application folder as the current directory. The parser looks up its
// schema files relative to that directory, as AMissingSchemaFailsEveryMessage shows by moving
// elsewhere, so without this step the kinds that are checked against a schema would be refused
// with -1.
class PluginXMLParser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process. It is saved before the assertion
        // below can fail, because googletest calls TearDown even after a fatal failure in SetUp.
        before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR)));
    }
    // Also undoes a change made by a test body, so a test may move to another folder without
    // harming the ones that run after it.
    void TearDown() override { QDir::setCurrent(before); }
    QString before;
};

// Common start of the texts parseInitialConfigBase reports for a value it rejects. The tests
// compare the complete text, so a change of wording in the parser has to be repeated here.
const QString initialError = QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase - Error - ");

// Each row changes one aspect of a valid document and states two independent verdicts: what the
// parser returns and whether the schema accepts the document. They differ on purpose. 99/1
// satisfies the schema but fails in the parser, while a begin time in ISO form parses with 0 and
// fails the schema.
TEST_F(PluginXMLParser, InitialConfigRateTimeAndChannelRulesAgainstParserAndSchema)
{
    using Check = std::function<void(const PluginXMLParserBase &)>;
    // One row of the table. A null change leaves the default document as it is; a null check means
    // that the return value, the error text and the schema verdicts are enough.
    struct Case
    {
        const char *what;
        std::function<void(InitialConfig &)> change;
        int result;
        QString error;  // the whole error text when the parse fails
        bool schemaValid;
        Check check;
    };
    // Builds a check for the stored fraction. The inner lambda copies n and d because it is called
    // long after rate has returned. Comparing numerator and denominator separately shows the
    // reduction: 512/2 has to arrive as 256 and 1, not just as an equal value.
    const auto rate = [](int n, int d) {
        return [n, d](const PluginXMLParserBase &p) {
            EXPECT_EQ(p.samplesPerSecond.numerator(), n);
            EXPECT_EQ(p.samplesPerSecond.denominator(), d);
        };
    };
    // Error text for a rate below the limit. The rate appears in it as a whole number with the
    // fraction cut off, so 199/2, which is 99.5 Hz, is reported as 99. The limit itself is
    // allowed: 100/1 parses.
    const auto low = [](const char *hz) {
        return initialError + QStringLiteral("Sampling rate of input data (") + QLatin1String(hz) +
               QStringLiteral(") is less than 100 Hz.");
    };
    const QString channelsFp = InitialConfig().channels;
    // In the rate rows, a text that gives no usable fraction leaves 0/1, while a rate that is
    // merely too low is stored although the parse fails. A negative denominator moves its sign to
    // the numerator: 256/-1 becomes -256/1 and is then too low. -2147483648/-1 would be
    // 2147483648, one more than a 32-bit int holds, so it gets an error of its own. A missing rate
    // is no error for the parser, but it is for the schema.
    const std::vector<Case> cases = {
        {"as the viewer writes it", nullptr, 0, QString(), true,
         [](const PluginXMLParserBase &p) {
             EXPECT_EQ(p.samplesPerSecond.numerator(), 256);
             EXPECT_EQ(p.recordingBeginTime, QStringLiteral("2021-03-04 17:05:09"));
             // BeginTime fills the recording and the analysis time alike; a later
             // AnalysisTimeRangeConfig can move the analysis time on its own.
             EXPECT_EQ(p.analysisBeginTime, QStringLiteral("2021-03-04 17:05:09"));
             // Fp1 and Fp2 share A1. The ECG channel has an empty negative label, which does not
             // count as a differing reference.
             EXPECT_EQ(p.referenceElectrode, QStringLiteral("A1"));
             // A fatal assertion, because the next line reads index 2. It leaves just this lambda;
             // the loop goes on with the schema checks and the other rows.
             ASSERT_EQ(p.channelList.size(), 3u);
             EXPECT_EQ(p.channelList[2].negLabel, QString());
             // QMap returns its keys sorted, so ECG1 comes first here although it is the last
             // channel in the document. channelList keeps the document's order.
             EXPECT_EQ(p.channelMap.keys(), (QStringList{"ECG1", "Fp1", "Fp2"}));
             EXPECT_EQ(p.connectionArgs.password, QStringLiteral("pw"));
             // Set by the session information; the row without that block expects false.
             EXPECT_TRUE(p.connectionArgs.isInitialized);
         }},
        {"100 Hz", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("100/1"); }, 0, QString(), true,
         rate(100, 1)},
        {"99 Hz", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("99/1"); }, -1, low("99"), true,
         rate(99, 1)},
        {"99.5 Hz", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("199/2"); }, -1, low("99"), true,
         rate(199, 2)},
        {"512/2 is stored reduced", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("512/2"); }, 0,
         QString(), true, rate(256, 1)},
        {"1000/3", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("1000/3"); }, 0, QString(), true,
         rate(1000, 3)},
        {"no fraction", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("256"); }, -1,
         initialError +
             QStringLiteral("Sampling rate of input data (256) is no fraction of the form numerator/denominator."),
         false, rate(0, 1)},
        {"zero denominator", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("256/0"); }, -1,
         initialError + QStringLiteral("Sampling rate of input data (256/0) has no valid denominator."), false,
         rate(0, 1)},
        {"numerator no number", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("abc/1"); }, -1, low("0"),
         false, rate(0, 1)},
        {"negative rate", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("256/-1"); }, -1, low("-256"),
         false, rate(-256, 1)},
        {"rate beyond 32 bits", [](InitialConfig &c) { c.samplesPerSecond = QStringLiteral("-2147483648/-1"); }, -1,
         initialError + QStringLiteral("Sampling rate of input data (-2147483648/-1) cannot be represented."), false,
         rate(0, 1)},
        {"no rate at all", [](InitialConfig &c) { c.samplesPerSecond = QString(); }, 0, QString(), false, rate(0, 1)},
        {"begin with microseconds",
         [](InitialConfig &c) { c.beginTime = QStringLiteral("2021-03-04 17:05:09.250000"); }, 0, QString(), true,
         [](const PluginXMLParserBase &p) {
             // The time is kept as the text that was sent, fraction included. The schema takes six
             // fractional digits; the row with three is refused there and still parsed.
             EXPECT_EQ(p.recordingBeginTime, QStringLiteral("2021-03-04 17:05:09.250000"));
         }},
        {"begin in ISO form", [](InitialConfig &c) { c.beginTime = QStringLiteral("2021-03-04T17:05:09"); }, 0,
         QString(), false,
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.recordingBeginTime, QStringLiteral("2021-03-04T17:05:09")); }},
        {"begin in month 13", [](InitialConfig &c) { c.beginTime = QStringLiteral("2021-13-04 17:05:09"); }, 0,
         QString(), false, nullptr},
        {"begin with milliseconds", [](InitialConfig &c) { c.beginTime = QStringLiteral("2021-03-04 17:05:09.250"); },
         0, QString(), false, nullptr},
        {"no begin", [](InitialConfig &c) { c.beginTime = QString(); }, 0, QString(), false,
         [](const PluginXMLParserBase &p) { EXPECT_TRUE(p.recordingBeginTime.isNull()); }},
        {"end time", [](InitialConfig &c) { c.endTime = QStringLiteral("2021-03-04 18:00:00"); }, 0, QString(), true,
         [](const PluginXMLParserBase &p) {
             // In an InitialConfig the end time goes to both ranges. A BeginTimeConfig changes the
             // analysis end alone.
             EXPECT_EQ(p.recordingEndTime, QStringLiteral("2021-03-04 18:00:00"));
             EXPECT_EQ(p.analysisEndTime, QStringLiteral("2021-03-04 18:00:00"));
         }},
        {"a second reference empties the common one",
         [](InitialConfig &c) {
             // Added after Fp1 and Fp2, so the reference is already A1 when A2 arrives. Two
             // different references leave no common one, and the field becomes empty instead of
             // keeping the first.
             c.channels += QStringLiteral("<Channel posLabel=\"O1\" negLabel=\"A2\" channelType=\"EEG\"/>");
         },
         0, QString(), true, [](const PluginXMLParserBase &p) { EXPECT_EQ(p.referenceElectrode, QString()); }},
        {"type eeg in small letters, same reference in other case",
         [](InitialConfig &c) {
             // The reference is compared without regard to case, and the spelling met first stays:
             // a1 matches A1 and the result is still A1.
             c.channels += QStringLiteral("<Channel posLabel=\"O1\" negLabel=\"a1\" channelType=\"eeg\"/>");
         },
         0, QString(), true,
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.referenceElectrode, QStringLiteral("A1")); }},
        {"EEG channel without reference",
         [](InitialConfig &c) {
             // An EEG channel, whatever the case of its type, gets the label Unknown in place of
             // an empty one; a channel of another type keeps the empty label. Neither disturbs the
             // common reference A1.
             c.channels += QStringLiteral("<Channel posLabel=\"T3\" negLabel=\"\" channelType=\"Eeg\"/>"
                                          "<Channel posLabel=\"X1\" negLabel=\"\" channelType=\"UNDEFINED\"/>");
         },
         0, QString(), true,
         [](const PluginXMLParserBase &p) {
             // The three default channels plus the two added here, which makes indexes 3 and 4
             // valid below.
             ASSERT_EQ(p.channelList.size(), 5u);
             EXPECT_EQ(p.channelList[3].negLabel, QStringLiteral("Unknown"));
             EXPECT_EQ(p.channelList[4].negLabel, QString());
             EXPECT_EQ(p.referenceElectrode, QStringLiteral("A1"));
         }},
        {"first channel without type sets the reference only",
         [](InitialConfig &c) {
             // Put in front of the default channels so that A2 is the first reference seen.
             // Without a type the channel enters neither the list nor the map, yet its reference
             // still takes part in the comparison.
             c.channels = QStringLiteral("<Channel posLabel=\"Cz\" negLabel=\"A2\"/>") + c.channels;
         },
         0, QString(), false,
         [](const PluginXMLParserBase &p) {
             EXPECT_EQ(p.channelList.size(), 3u);
             EXPECT_FALSE(p.channelMap.contains(QStringLiteral("Cz")));
             EXPECT_EQ(p.referenceElectrode, QString());  // Fp1 against A1 then differs
         }},
        {"channel without label",
         [](InitialConfig &c) { c.channels = QStringLiteral("<Channel negLabel=\"A1\" channelType=\"EEG\"/>"); }, 0,
         QString(), false, nullptr},
        {"no channels", [](InitialConfig &c) { c.channels = QString(); }, 0, QString(), false,
         [](const PluginXMLParserBase &p) {
             // A document without channels parses with 0, so code that uses the parser has to cope
             // with an empty list and an empty reference.
             EXPECT_TRUE(p.channelList.empty());
             EXPECT_EQ(p.referenceElectrode, QString());
         }},
        {"dotsPerCmX no number", [](InitialConfig &c) { c.dotsPerCmX = QStringLiteral("abc"); }, -1,
         initialError + QStringLiteral("dotsPerCmX cannot be converted to floating point number."), false, nullptr},
        {"dotsPerCmY with a decimal comma", [](InitialConfig &c) { c.dotsPerCmY = QStringLiteral("37,8"); }, -1,
         initialError + QStringLiteral("dotsPerCmY cannot be converted to floating point number."), false, nullptr},
        {"message type of another plug-in", [](InitialConfig &c) { c.pluginType = QStringLiteral("Kalvo"); }, 0,
         QString(), false, nullptr},
        {"the schedulers' spelling", [](InitialConfig &c) { c.kind = QStringLiteral("IntialConfig"); }, 0, QString(),
         true, nullptr},
        {"port no number", [](InitialConfig &c) { c.port = QStringLiteral("33o6"); }, 0, QString(), false, nullptr},
        {"certificate flag in capitals", [](InitialConfig &c) { c.trustServerCertificate = QStringLiteral("TRUE"); }, 0,
         QString(), true, [](const PluginXMLParserBase &p) { EXPECT_TRUE(p.connectionArgs.trustServerCertificate); }},
        {"without session information (source localisation)",
         [](InitialConfig &c) { c.withSessionInformation = false; }, 0, QString(), true,
         [](const PluginXMLParserBase &p) { EXPECT_FALSE(p.connectionArgs.isInitialized); }},
        {"password with markup characters", [](InitialConfig &c) { c.password = QStringLiteral("p&w<\"x]]>"); }, 0,
         QString(), true,
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.connectionArgs.password, QStringLiteral("p&w<\"x]]>")); }},
    };
    // All rows are checked against the schema of this one plug-in type. That is why the message
    // type of another plug-in is invalid here even though the parser takes it.
    const QString schema = resourcesFolder() + QStringLiteral("VeltriICU_initialconfig.xsd");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InitialConfig config;
        // Calling an empty std::function throws, so rows with a null change or check have to be
        // skipped.
        if (c.change) c.change(config);
        const QString xml = config.text();
        // A new parser for each row: an InitialConfig overwrites just what it carries, so values
        // from an earlier row would otherwise show through.
        PluginXMLParserBase parser;
        // A successful parse has to clear the text. Rows with result 0 expect an empty error,
        // which fails if this start value survives.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(parser.parseInitialConfigBase(xml, error), c.result);
        EXPECT_EQ(error, c.error);
        // Runs for failing rows too, since the fields hold what was stored up to the error.
        if (c.check) c.check(parser);
        // The validator returns 0 for a valid document. Asking it and xmllint for the same verdict
        // reveals a document on which the two disagree.
        EXPECT_EQ(ORVXMLValidator().validateXMLfile(xml.toUtf8(), schema) == 0, c.schemaValid);
        EXPECT_EQ(xmllintValidates(xml, schema), c.schemaValid);
    }
}

TEST_F(PluginXMLParser, CommentsInsideATextAreNoPartOfIt)
{
    // The schema reads a text around a comment as one text; so does the parser.
    struct Case
    {
        // The text to look for in the default document and its replacement, which has to mean the
        // same to the parser.
        QString from, to;
        std::function<void(const PluginXMLParserBase &)> check;
    };
    // A parser that took just the first piece of a text would read Rev as the title, and 256
    // without its denominator as the rate, which is an error. The third case puts a processing
    // instruction and a comment before the first character, where the first piece could be missed
    // altogether.
    const std::vector<Case> cases = {
        {QStringLiteral("<WindowTitle>Review<"), QStringLiteral("<WindowTitle>Rev<!-- x -->iew<"),
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.windowTitle, QStringLiteral("Review")); }},
        {QStringLiteral("<SamplesPerSecond>256/1<"), QStringLiteral("<SamplesPerSecond>256<!-- Hz -->/1<"),
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.samplesPerSecond.numerator(), 256); }},
        {QStringLiteral("<PatientLastName>"), QStringLiteral("<PatientLastName><?note?><!-- n -->"),
         [](const PluginXMLParserBase &p) { EXPECT_EQ(p.patientLastName, QStringLiteral("Mustermann")); }},
    };
    const QString schema = resourcesFolder() + QStringLiteral("VeltriICU_initialconfig.xsd");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        QString xml = InitialConfig().text();
        // Without a match the replacement would do nothing, and the test would pass on the
        // unchanged document.
        ASSERT_TRUE(xml.contains(c.from));
        xml.replace(c.from, c.to);
        EXPECT_TRUE(xmllintValidates(xml, schema));
        PluginXMLParserBase parser;
        QString error;
        EXPECT_EQ(parser.parseInitialConfigBase(xml, error), 0) << error.toStdString();
        c.check(parser);
    }
}

// Each schema has to accept the message type of its own plug-in and refuse that of another, so
// that a message sent to the wrong plug-in is noticed.
TEST_F(PluginXMLParser, EveryPluginTypeHasItsInitialConfigSchema)
{
    for (const char *type : {"Kalvo", "Tamrix", "Veltri", "VeltriICU", "SeizureDetection"}) {
        SCOPED_TRACE(type);
        const QString schema = resourcesFolder() + PluginXMLParserBase::initialConfigSchemaFile(QLatin1String(type));
        InitialConfig own;
        own.pluginType = QLatin1String(type);
        InitialConfig other;
        // Picks a type that differs from the one under test: Kalvo is paired with Tamrix, the
        // other four with Kalvo.
        other.pluginType = QLatin1String(qstrcmp(type, "Kalvo") == 0 ? "Tamrix" : "Kalvo");
        EXPECT_EQ(ORVXMLValidator().validateXMLfile(own.text().toUtf8(), schema), 0);
        EXPECT_TRUE(xmllintValidates(own.text(), schema));
        EXPECT_NE(ORVXMLValidator().validateXMLfile(other.text().toUtf8(), schema), 0);
        EXPECT_FALSE(xmllintValidates(other.text(), schema));
    }
}

// One parser reads all the documents of this test in turn, and the later expectations build on
// what the earlier documents left behind. Their order matters.
TEST_F(PluginXMLParser, InitialConfigElementRules)
{
    PluginXMLParserBase parser;
    QString error;
    // Switches in any case; other texts leave them; the certificate flag.
    InitialConfig first;
    // The switches are recognised in any case, OFF and On here. The text yes for the result
    // storage is neither on nor off, so that flag keeps its initial value true.
    first.guiEnabled = QStringLiteral("OFF");
    first.showGUIOnStartUp = QStringLiteral("On");
    first.resultStorage = QStringLiteral("yes");
    first.files = QStringList{QStringLiteral("/data/a.bsf")};
    // The order of these elements is the point. The heart rate switch is honoured only if marker
    // transfer is already on when it is read; here marker transfer follows it, so the on is lost.
    first.controlFragment = QStringLiteral("<TransferHeartRateResults>on</TransferHeartRateResults>"
                                           "<TransferMarkerEnabled>on</TransferMarkerEnabled>"
                                           "<TransferACNSResults>off</TransferACNSResults>");
    // The lower-case sessionid must not replace session 42. The Patient element carries a first
    // name, which replaces Erika, and no last name, which leaves Mustermann.
    first.patientFragment =
        QStringLiteral("<sessionid>99</sessionid><Patient forname=\"A\" birthdate=\"1970-01-01\"/>");
    // Null suppresses the default element, so that the one in the control fragment is the
    // document's sole marker switch.
    first.transferMarker = QString();
    ASSERT_EQ(parser.parseInitialConfigBase(first.text(), error), 0) << error.toStdString();
    EXPECT_FALSE(parser.isGUIEnabled);
    EXPECT_TRUE(parser.isShowGUIOnStartUp);
    EXPECT_TRUE(parser.isDatabaseStorageEnabled);
    EXPECT_TRUE(parser.isTransferMarkerEnabled);
    EXPECT_FALSE(parser.isTransferHeartRateResults) << "read before TransferMarkerEnabled was on";
    EXPECT_FALSE(parser.isTransferACNSResults);
    EXPECT_EQ(parser.sessionID, QStringLiteral("42")) << "element names are matched in their case";
    EXPECT_EQ(parser.patientFirstName, QStringLiteral("A"));
    EXPECT_EQ(parser.patientLastName, QStringLiteral("Mustermann"));
    EXPECT_EQ(parser.patientBirthDate, QStringLiteral("1970-01-01"));
    EXPECT_EQ(parser.fileNames, QStringList{QStringLiteral("/data/a.bsf")});
    EXPECT_EQ(parser.fileModalities, QStringList{QStringLiteral("EEG")});
    // 37.7953 has no exact binary form, so the comparison allows the usual rounding difference of
    // a float.
    EXPECT_FLOAT_EQ(parser.dotsPerCmX, 37.7953f);
    EXPECT_EQ(parser.windowTitle, QStringLiteral("Review"));

    // A second InitialConfig overwrites only what it carries, appends files and rebuilds the
    // channels; an empty title, in one tag or two, leaves the title.
    for (const QString &emptyTitle :
         {QStringLiteral("<WindowTitle/>"), QStringLiteral("<WindowTitle></WindowTitle>")}) {
        InitialConfig second;
        // Leaves out the regular title, so that the empty one from the fragment is the only title
        // in the document.
        second.windowTitle = QString();
        second.controlFragment = emptyTitle;
        // No GUIEnabled element this time, so the OFF from the first document has to remain in
        // force.
        second.guiEnabled = QString();
        second.files = QStringList{QStringLiteral("/data/b.bsf")};
        second.channels = QStringLiteral("<Channel posLabel=\"Cz\" negLabel=\"A2\" channelType=\"EEG\"/>");
        ASSERT_EQ(parser.parseInitialConfigBase(second.text(), error), 0);
        EXPECT_EQ(parser.windowTitle, QStringLiteral("Review"));
        EXPECT_FALSE(parser.isGUIEnabled);
        // One channel, not four: the list starts anew with each InitialConfig.
        EXPECT_EQ(parser.channelList.size(), 1u);
        EXPECT_EQ(parser.channelMap.keys(), QStringList{QStringLiteral("Cz")});
        // The reference is worked out anew as well. Had A1 from the first document been
        // remembered, A2 would have emptied it.
        EXPECT_EQ(parser.referenceElectrode, QStringLiteral("A2"));
    }
    // One file from the first document and one from each of the two passes of the loop. The same
    // path sent twice is listed twice.
    EXPECT_EQ(parser.fileNames.size(), 3);

    // A document that ends inside an element: what came before stays, the reader says why.
    const QString cut = QStringLiteral("<PluginSpecificMessage messageType=\"VeltriICUInitialConfig\"><PluginControl>"
                                       "<WindowTitle>Cut</WindowTitle><GUIEnabled>on</GUIEnabled><ShowGUIOnSt");
    // Fields are stored while the document is read and are not rolled back. After -1 the parser
    // may therefore hold a mixture: here the new title and the GUI switch, next to older values
    // for whatever followed the cut.
    EXPECT_EQ(parser.parseInitialConfigBase(cut, error), -1);
    EXPECT_EQ(parser.windowTitle, QStringLiteral("Cut"));
    EXPECT_TRUE(parser.isGUIEnabled);
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase : error while "
                                        "parsing 'IntialConfig' XML message. Error string: ")));
    EXPECT_GT(error.size(), 110);
}

// Covers an entity that reads a file, an entity with internal text and an external DTD. Both an
// InitialConfig and a WindowConfig have to refuse them, because entity text could otherwise end up
// in a field.
TEST_F(PluginXMLParser, DoctypesAndEntitiesAreRefused)
{
    // A real file with a recognisable text: if the entity were resolved, the title would show it.
    const QString secretFile = QuorvexTest::newScratchDir(QStringLiteral("entity")) + QStringLiteral("/secret.txt");
    ASSERT_TRUE(QuorvexTest::writeFile(secretFile, "secret-entity-content"));
    const QStringList doctypes = {
        QStringLiteral("<!DOCTYPE PluginSpecificMessage [<!ENTITY t SYSTEM \"file://") + secretFile +
            QStringLiteral("\">]>"),
        QStringLiteral("<!DOCTYPE PluginSpecificMessage [<!ENTITY t \"internal\">]>"),
        QStringLiteral("<!DOCTYPE PluginSpecificMessage SYSTEM \"file://") + secretFile + QStringLiteral("\">"),
    };
    for (const QString &doctype : doctypes) {
        SCOPED_TRACE(doctype.toStdString());
        InitialConfig config;
        // A known title, so that the element can be found below and replaced by the entity
        // reference.
        config.windowTitle = QStringLiteral("before");
        QString xml = config.text();
        // A DOCTYPE has to stand in front of the root element and after any XML declaration, hence
        // the insertion right before the root's start tag.
        xml.insert(xml.indexOf(QStringLiteral("<PluginSpecificMessage")), doctype);
        xml.replace(QStringLiteral("<WindowTitle>before</WindowTitle>"),
                    QStringLiteral("<WindowTitle>&t;</WindowTitle>"));
        PluginXMLParserBase parser;
        QString error;
        EXPECT_EQ(parser.parseInitialConfigBase(xml, error), -1);
        EXPECT_TRUE(error.contains(QStringLiteral("DOCTYPE"))) << error.toStdString();
        // Checked in addition to the return value, because a failed InitialConfig keeps the fields
        // it read before the error.
        EXPECT_FALSE(parser.windowTitle.contains(QStringLiteral("secret")));
        EXPECT_FALSE(parser.windowTitle.contains(QStringLiteral("internal")));

        const QString window =
            QString(
                message(QStringLiteral("VeltriICUWindowConfig"), QStringLiteral("<IsWindowShown>off</IsWindowShown>")))
                .replace(QStringLiteral("<PluginSpecificMessage"), doctype + QStringLiteral("<PluginSpecificMessage"));
        EXPECT_EQ(parser.parseWindowConfig(window, error), -1);
        // The message asks for off. The flag still has its initial value true, so nothing of the
        // refused message was applied.
        EXPECT_TRUE(parser.isWindowShown);
    }
}

// Sends the password through a successful parse, several kinds of failure and a document cut off
// next to it, then searches the error texts and the captured log for it.
TEST_F(PluginXMLParser, TheDatabasePasswordNeverReachesTheLog)
{
    // Long and distinctive, so that a match in the log cannot be a coincidence.
    const QString password = QStringLiteral("Pw-7f3a9c1e-never-logged");
    // Has to exist before the first parse, since it collects messages only while it is alive.
    LogCapture log;
    // The first document stays valid. The others fail in different places: a rate that is too low,
    // a resolution that is no number, a port that only the schema objects to, and a zero
    // denominator.
    std::vector<InitialConfig> configs(5);
    for (InitialConfig &c : configs) c.password = password;
    configs[1].samplesPerSecond = QStringLiteral("99/1");
    configs[2].dotsPerCmX = QStringLiteral("abc");
    configs[3].port = QStringLiteral("not a port");
    configs[4].samplesPerSecond = QStringLiteral("256/0");
    const QString schema = resourcesFolder() + QStringLiteral("VeltriICU_initialconfig.xsd");
    for (const InitialConfig &c : configs) {
        PluginXMLParserBase parser;
        QString error;
        // The result does not matter here; what counts is which texts the call produces.
        parser.parseInitialConfigBase(c.text(), error);
        EXPECT_FALSE(error.contains(password));
        ORVXMLValidator().validateXMLfile(c.text().toUtf8(), schema);
    }
    // A document broken right after the password.
    QString broken = configs[0].text();
    // Cuts directly behind the last character of the password, so the reader fails while the
    // password is the text it has just seen. This is where a message that quotes its surroundings
    // would reveal it.
    broken.truncate(broken.indexOf(password) + password.size());
    PluginXMLParserBase parser;
    QString error;
    EXPECT_EQ(parser.parseInitialConfigBase(broken, error), -1);
    ORVXMLValidator().validateXMLfile(broken.toUtf8(), schema);

    // Without this check an empty log would let the loop below pass without having examined
    // anything.
    EXPECT_GT(log.messages().size(), 4);  // the failures above were logged
    for (const QString &m : log.messages()) EXPECT_FALSE(m.contains(password)) << m.toStdString();
}

// The messages go to one parser in sequence, and each changes only the fields whose elements it
// carries. Expected values may therefore stem from an earlier message.
TEST_F(PluginXMLParser, WindowConfigRules)
{
    PluginXMLParserBase parser;
    QString error;
    const auto parse = [&](const QString &children) {
        return parser.parseWindowConfig(message(QStringLiteral("VeltriWindowConfig"), children), error);
    };
    // Switches are accepted in any case, by the schema as well. -1 is a permitted value for both
    // position and size and is stored unchanged.
    ASSERT_EQ(parse(QStringLiteral("<IsWindowShown>OFF</IsWindowShown><IsWindowTopmost>on</IsWindowTopmost>"
                                   "<IsWindowMaximized>On</IsWindowMaximized><WindowPos x=\"-1\" y=\"-1\"/>"
                                   "<WindowSize height=\"-1\" width=\"-1\"/>")),
              0)
        << error.toStdString();
    EXPECT_FALSE(parser.isWindowShown);
    EXPECT_TRUE(parser.isWindowTopmost);
    EXPECT_TRUE(parser.isWindowMaximized);
    EXPECT_EQ(parser.windowPosX, -1);
    EXPECT_EQ(parser.windowPosY, -1);
    EXPECT_EQ(parser.windowHeight, -1);
    EXPECT_EQ(parser.windowWidth, -1);

    // Below -1 a position stays; a size falls back to the minimum; an absent attribute is -1.
    ASSERT_EQ(parse(QStringLiteral("<WindowPos x=\"-7\" y=\"20\"/><WindowSize height=\"-5\"/>")), 0);
    // x and y are judged separately: -7 is ignored and x keeps its earlier -1, while y takes the
    // 20 from the same element.
    EXPECT_EQ(parser.windowPosX, -1);
    EXPECT_EQ(parser.windowPosY, 20);
    // -5 is replaced by the minimum height, which is still 0 because the test sets a minimum only
    // further down.
    EXPECT_EQ(parser.windowHeight, 0);
    // -1 for the missing width is kept and not raised to the minimum.
    EXPECT_EQ(parser.windowWidth, -1);
    // The minimum sizes are plain members that the parser's user sets; they take effect from the
    // next WindowSize on.
    parser.minimumWindowHeight = 300;
    parser.minimumWindowWidth = 400;
    ASSERT_EQ(parse(QStringLiteral("<WindowSize height=\"200\" width=\"800\"/>")), 0);
    // 200 lies below the minimum of 300 and is raised to it; the width of 800 exceeds its minimum
    // of 400 and stays.
    EXPECT_EQ(parser.windowHeight, 300);
    EXPECT_EQ(parser.windowWidth, 800);

    // Frameless twice, the second time with a capital first letter; the previous value is kept.
    ASSERT_EQ(parse(QStringLiteral("<isWindowFrameless>on</isWindowFrameless><IsWindowFrameless>off</IsWindowFrameless>"
                                   "<IsWindowForcedToForeground>off</IsWindowForcedToForeground>")),
              0);
    // Both spellings set the same flag, in document order. The first element makes it true, the
    // second false, and wasWindowFrameless holds the value from just before the last change.
    EXPECT_FALSE(parser.isWindowFrameless);
    EXPECT_TRUE(parser.wasWindowFrameless);
    EXPECT_FALSE(parser.isWindowForcedToForeground);

    // Refused by the schema: nothing changes.
    EXPECT_EQ(parse(QStringLiteral("<IsWindowShown>on</IsWindowShown><WindowPos x=\"abc\"/>")), -1);
    EXPECT_EQ(error, QStringLiteral("unknownError: PluginXMLParserBase::parseWindowConfig - Error - Validation of "
                                    "pluginconfig-xml against schema file failed."));
    EXPECT_FALSE(parser.isWindowShown);
    EXPECT_EQ(parser.windowPosY, 20);
}

// Shows which fields each kind of message may touch. The parser is shared, so a value left over
// from an earlier message proves that a later one did not write it.
TEST_F(PluginXMLParser, TimeFlagAndChannelMessages)
{
    PluginXMLParserBase parser;
    QString error;
    // Times are stored as plain text, so any words will do as markers for fields that must stay
    // untouched.
    parser.analysisEndTime = QStringLiteral("kept");
    parser.recordingEndTime = QStringLiteral("recording end");
    ASSERT_EQ(parser.parseBeginTimeConfig(message(QStringLiteral("KalvoBeginTimeConfig"),
                                                  QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>")),
                                          error),
              0);
    EXPECT_EQ(parser.recordingBeginTime, QStringLiteral("2021-03-04 17:05:09"));
    EXPECT_EQ(parser.analysisBeginTime, QStringLiteral("2021-03-04 17:05:09"));
    // Without an EndTime the previous analysis end remains; it is not cleared.
    EXPECT_EQ(parser.analysisEndTime, QStringLiteral("kept"));
    ASSERT_EQ(parser.parseBeginTimeConfig(message(QStringLiteral("KalvoBeginTimeConfig"),
                                                  QStringLiteral("<BeginTime>2021-03-05 00:00:00</BeginTime>"
                                                                 "<EndTime>2021-03-05 01:00:00</EndTime>")),
                                          error),
              0);
    EXPECT_EQ(parser.analysisEndTime, QStringLiteral("2021-03-05 01:00:00"));
    // The EndTime of a BeginTimeConfig reaches the analysis range and leaves the recording's end
    // alone, unlike that of an InitialConfig.
    EXPECT_EQ(parser.recordingEndTime, QStringLiteral("recording end"));

    ASSERT_EQ(parser.parseAnalysisTimeRangeConfig(message(QStringLiteral("KalvoAnalysisTimeRangeConfig"),
                                                          QStringLiteral("<BeginTime>2021-03-06 00:00:00</BeginTime>"
                                                                         "<EndTime>2021-03-06 02:00:00</EndTime>")),
                                                  error),
              0);
    EXPECT_EQ(parser.analysisBeginTime, QStringLiteral("2021-03-06 00:00:00"));
    // The analysis range moved to the 6th, while the recording still begins on the 5th as the last
    // BeginTimeConfig said.
    EXPECT_EQ(parser.recordingBeginTime, QStringLiteral("2021-03-05 00:00:00"));

    ASSERT_EQ(parser.parseSelectMarker(message(QStringLiteral("KalvoSelectMarker"),
                                               QStringLiteral("<BeginTime>2021-03-06 00:00:01.500000</BeginTime>")),
                                       error),
              0);
    EXPECT_EQ(parser.selectedMarkerTime, QStringLiteral("2021-03-06 00:00:01.500000"));
    ASSERT_EQ(parser.parseShowResults(message(QStringLiteral("VeltriShowResults"),
                                              QStringLiteral("<BeginTime>2021-03-06 00:00:02</BeginTime>")),
                                      error),
              0);
    EXPECT_EQ(parser.showResultsTime, QStringLiteral("2021-03-06 00:00:02"));
    ASSERT_EQ(parser.parseHideWindowConfig(message(QStringLiteral("SeizureDetectionHideWindowConfig"),
                                                   QStringLiteral("<IsWindowShown>off</IsWindowShown>")),
                                           error),
              0);
    // A HideWindowConfig writes the same flag as a WindowConfig, so whichever message comes last
    // decides.
    EXPECT_FALSE(parser.isWindowShown);

    struct Flag
    {
        const char *text;
        bool value;
    };
    // Only yes, in any case, means true. The text 1 passes the schema and still counts as false.
    // The expected values alternate, so from the second row on a message that was ignored would be
    // noticed.
    for (const Flag &f : {Flag{"YES", true}, Flag{"no", false}, Flag{"yes", true}, Flag{"1", false}}) {
        SCOPED_TRACE(f.text);
        ASSERT_EQ(
            parser.parseIsFinished(message(QStringLiteral("KalvoIsFinished"),
                                           QStringLiteral("<isFinished>%1</isFinished>").arg(QLatin1String(f.text))),
                                   error),
            0);
        EXPECT_EQ(parser.isAnalysisFinished, f.value);
        ASSERT_EQ(parser.parseDatabaseIsRecovered(
                      message(QStringLiteral("KalvoDatabaseIsRecovered"),
                              QStringLiteral("<isRecovered>%1</isRecovered>").arg(QLatin1String(f.text))),
                      error),
                  0);
        EXPECT_EQ(parser.isDatabaseRecovered, f.value);
    }
    // Without its element the message fails its schema and the flag stays.
    EXPECT_EQ(parser.parseIsFinished(message(QStringLiteral("KalvoIsFinished"), QString()), error), -1);
    EXPECT_EQ(error, QStringLiteral("unknownError: PluginXMLParserBase::parseIsFinished - Error - Validation of "
                                    "pluginconfig-xml against schema file failed."));
    EXPECT_FALSE(parser.isAnalysisFinished);

    // ChannelSelector: the map holds only the channels named; a label waits for its disabled.
    parser.channelMap = {{QStringLiteral("Fp1"), QStringLiteral("1")}, {QStringLiteral("Fp2"), QStringLiteral("1")}};
    ASSERT_EQ(parser.parseChannelSelector(message(QStringLiteral("VeltriICUChannelSelector"),
                                                  QStringLiteral("<Channel label=\"Fp1\" disabled=\"true\"/>"
                                                                 "<Channel label=\"O1\"/><Channel disabled=\"false\"/>"
                                                                 "<Channel disabled=\"x\"/>")),
                                          error),
              0);
    // Traced through the message: Fp1 is complete and stored as true. O1 has no disabled
    // attribute, so its label waits and takes the false of the next element. The last element
    // finds no waiting label and files its x under the empty key.
    const QMap<QString, QString> expected = {{QString(), QStringLiteral("x")},
                                             {QStringLiteral("Fp1"), QStringLiteral("true")},
                                             {QStringLiteral("O1"), QStringLiteral("false")}};
    EXPECT_EQ(parser.channelMap, expected);
    // A selector without channels is valid and empties the map; it does not mean that the previous
    // selection stays.
    ASSERT_EQ(parser.parseChannelSelector(message(QStringLiteral("VeltriICUChannelSelector"), QString()), error), 0);
    EXPECT_TRUE(parser.channelMap.isEmpty());
}

// Tests the schema files alone, without the parser. Each verdict has to come out the same from the
// application's validator and from xmllint.
TEST_F(PluginXMLParser, TheOtherKindsAgainstTheirSchemasWithXmllint)
{
    struct Case
    {
        const char *schema;
        QString type;
        QString children;
        bool valid;
    };
    // A valid begin time that several rows share; one row repeats it to show that ShowResults
    // takes a single one.
    const QString t = QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>");
    // The rows also record what is optional. A WindowConfig may be empty, whereas a
    // HideWindowConfig needs its element. A BeginTimeConfig may omit EndTime, an
    // AnalysisTimeRangeConfig may not. The message type has to match both a known plug-in and the
    // schema's own kind, and an hour of 24 is refused.
    const std::vector<Case> cases = {
        {"windowconfig.xsd", QStringLiteral("VeltriICUWindowConfig"),
         QStringLiteral(
             "<IsWindowShown>on</IsWindowShown><IsWindowTopmost>off</IsWindowTopmost><IsWindowMaximized>off"
             "</IsWindowMaximized><WindowPos x=\"-1\" y=\"-1\"/><WindowSize height=\"-1\" width=\"-1\"/>"
             "<isWindowFrameless>off</isWindowFrameless><isWindowForcedToForeground>on</isWindowForcedToForeground>"),
         true},
        {"windowconfig.xsd", QStringLiteral("SeizureDetectionWindowConfig"), QString(), true},
        {"windowconfig.xsd", QStringLiteral("VeltriICUWindowConfig"),
         QStringLiteral("<IsWindowShown>yes</IsWindowShown>"), false},
        {"windowconfig.xsd", QStringLiteral("OtherWindowConfig"), QString(), false},
        {"windowconfig.xsd", QStringLiteral("VeltriICUHideWindowConfig"), QString(), false},
        {"windowconfig.xsd", QStringLiteral("VeltriICUWindowConfig"), QStringLiteral("<WindowPos x=\"1.5\"/>"), false},
        {"hidewindowconfig.xsd", QStringLiteral("KalvoHideWindowConfig"),
         QStringLiteral("<IsWindowShown>off</IsWindowShown>"), true},
        {"hidewindowconfig.xsd", QStringLiteral("KalvoHideWindowConfig"), QString(), false},
        {"begintimeconfig.xsd", QStringLiteral("VeltriBeginTimeConfig"), t, true},
        {"begintimeconfig.xsd", QStringLiteral("VeltriBeginTimeConfig"),
         t + QStringLiteral("<EndTime>2021-03-04 18:05:09.000001</EndTime>"), true},
        {"begintimeconfig.xsd", QStringLiteral("VeltriBeginTimeConfig"),
         QStringLiteral("<BeginTime>2021-03-04 24:05:09</BeginTime>"), false},
        {"analysistimerangeconfig.xsd", QStringLiteral("KalvoAnalysisTimeRangeConfig"),
         t + QStringLiteral("<EndTime>2021-03-04 18:05:09</EndTime>"), true},
        {"analysistimerangeconfig.xsd", QStringLiteral("KalvoAnalysisTimeRangeConfig"), t, false},
        {"isfinished.xsd", QStringLiteral("TamrixIsFinished"), QStringLiteral("<isFinished>yes</isFinished>"), true},
        {"isfinished.xsd", QStringLiteral("TamrixIsFinished"), QStringLiteral("<isRecovered>yes</isRecovered>"), false},
        {"databaseisrecovered.xsd", QStringLiteral("VeltriDatabaseIsRecovered"),
         QStringLiteral("<isRecovered>yes</isRecovered>"), true},
        {"selectmarker.xsd", QStringLiteral("KalvoSelectMarker"), t, true},
        {"selectmarker.xsd", QStringLiteral("KalvoSelectMarker"), QStringLiteral("<BeginTime>yesterday</BeginTime>"),
         false},
        {"showresults.xsd", QStringLiteral("VeltriShowResults"), t, true},
        {"showresults.xsd", QStringLiteral("VeltriShowResults"), t + t, false},
        {"channelselection.xsd", QStringLiteral("VeltriICUChannelSelector"),
         QStringLiteral("<Channel label=\"Fp1\" disabled=\"1\"/><Channel/>"), true},
        {"channelselection.xsd", QStringLiteral("VeltriICUChannelSelector"), QStringLiteral("<Channel name=\"Fp1\"/>"),
         false},
    };
    for (const Case &c : cases) {
        // Starts from a std::string, because two plain C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.schema) + " " + c.type.toStdString() + " " + c.children.toStdString());
        const QString xml = message(c.type, c.children);
        const QString schema = resourcesFolder() + QLatin1String(c.schema);
        EXPECT_EQ(ORVXMLValidator().validateXMLfile(xml.toUtf8(), schema) == 0, c.valid);
        EXPECT_EQ(xmllintValidates(xml, schema), c.valid);
    }
}

// A schema that cannot be found counts as a failed validation, so the message is refused and not
// accepted unchecked.
TEST_F(PluginXMLParser, AMissingSchemaFailsEveryMessage)
{
    // A new scratch folder has no schemas at the relative path the parser uses. TearDown returns
    // to the directory that was current before the test.
    ASSERT_TRUE(QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("noresources"))));
    PluginXMLParserBase parser;
    QString error;
    EXPECT_EQ(parser.parseShowResults(message(QStringLiteral("VeltriShowResults"),
                                              QStringLiteral("<BeginTime>2021-03-04 17:05:09</BeginTime>")),
                                      error),
              -1);
    // The same text as for a message that breaks its schema, so the error alone does not tell a
    // caller which of the two happened.
    EXPECT_EQ(error, QStringLiteral("unknownError: PluginXMLParserBase::parseShowResults - Error - Validation of "
                                    "pluginconfig-xml against schema file failed."));
    EXPECT_TRUE(parser.showResultsTime.isEmpty());
    // Text that is no XML at all ends in the same validation error; the parser does not get as far
    // as reading it.
    EXPECT_EQ(parser.parseChannelSelector(QStringLiteral("not even XML"), error), -1);
    EXPECT_EQ(error, QStringLiteral("unknownError: PluginXMLParserBase::parseChannelSelector - Error - Validation of "
                                    "pluginconfig-xml against schema file failed."));
}

}  // namespace
