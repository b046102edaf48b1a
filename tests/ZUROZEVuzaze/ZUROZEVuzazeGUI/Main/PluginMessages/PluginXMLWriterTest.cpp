// The plug-in specific messages as the plug-ins receive them: every document that has a schema
// in the installation is checked by xmllint against it, the frame is compared byte for byte,
// and the channel derivation is read back from the written Channel elements.
#include "PluginXMLWriter.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Builds a channel set-up from a reference name and pairs of group name and labels, keeping their
// order, because the channels are written in the order given here.
s_channelSetup setup(const QString &reference, const std::vector<std::pair<QString, std::vector<QString>>> &groups)
{
    s_channelSetup s;
    s.referenceLabel = reference;
    for (const auto &g : groups) {
        s_channelGroup group;
        group.groupText = g.first;
        group.channelLabels = g.second;
        s.channelGroups.push_back(group);
    }
    return s;
}

// A writer filled as the plug-in manager fills it at a plug-in start.
void fill(PluginXMLWriter &w)
{
    w.sessionID = QStringLiteral("17");
    // The password contains every character that XML treats specially, and the title below has an
    // ampersand, so a missing escape breaks the document or changes the value read back.
    w.connectionArgs = DBConnectionArgs(QStringLiteral("10.0.0.5"), QStringLiteral("quorvex"), QStringLiteral("3306"),
                                        QStringLiteral("reader"), QStringLiteral("p<&>\"'w"), true);
    w.pluginWindowTitle = QStringLiteral("Patient A & B");
    w.referenceElectrode = QStringLiteral("Cz");
    w.standardElectrodeLabels = {QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("C3")};
    // Chosen to show the number format: this is written with six significant digits as 37.7953,
    // and 38.0 as plain 38.
    w.dotsPerCmX = 37.795277f;
    w.dotsPerCmY = 38.0f;
    w.showResultsTime = QStringLiteral("2023-04-05 13:10:00");
    w.selectMarkerTime = QStringLiteral("2023-04-05 13:11:00.500000");
    w.calculationMode = QStringLiteral("Seizure");
    w.filesToLoad = QStringList{QStringLiteral("/data/a.eeg"), QStringLiteral("/data/b.ecg")};
    w.fileModalities = QStringList{QStringLiteral("EEG"), QStringLiteral("ECG")};
    // This also sets the begin and end time texts of the messages, so a test that wants other
    // times assigns them after calling fill(). One time has no fraction and the other a quarter of
    // a second, which covers both written forms.
    w.setSourceDataInformation(Rational::Rational<int>(256, 1),
                               setup(QStringLiteral("Cz"), {{QStringLiteral("EEG"), {QStringLiteral("Fp1-Cz"), QStringLiteral("F3-Cz")}},
                                                           {QStringLiteral("POLY"), {QStringLiteral("ECG1")}}}),
                               time_from_string("2023-04-05 13:07:09"), time_from_string("2023-04-05 14:07:09.25"));
}

// xmllint's verdict on the document against a schema of the installation's Resources folder.
QString validate(const QString &xml, const QString &schema)
{
    // Returns an empty text for a valid document and otherwise the reason, so that a failed
    // comparison prints it. A schema that cannot be found is a reason too, and does not pass as
    // valid.
    const QString path = QStringLiteral(QUORVEX_APP_DIR "/Resources/") + schema;
    if (!QFile::exists(path))
        return QStringLiteral("schema missing: ") + path;
    QByteArray out, err;
    // The document goes in through standard input, which the last argument "-" stands for. --noout
    // keeps xmllint from echoing it, so what matters is the exit code and the messages on the
    // error channel.
    const int code = QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), path, QStringLiteral("-")},
                                             xml.toUtf8(), &out, &err);
    return code == 0 ? QString() : QStringLiteral("xmllint exit %1: ").arg(code) + QString::fromUtf8(err);
}

// Parses the text and returns its top element. The check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value; after a failure the result is a null element, on which
// further lookups find nothing.
QDomElement root(const QString &xml)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(xml)) << xml.toStdString();
    return doc.documentElement();
}

// The names come in document order, so a comparison with an expected list checks the order of the
// elements as well as their presence.
QStringList childNames(const QDomElement &e)
{
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName();
    return names;
}

// Every message type is combined with every time form, and the frame, the time text and the schema
// are checked for each pair.
TEST(PluginXMLWriter, EveryMessageWithASchemaIsValidWithEveryTimeFormAndNamedAsOnTheWire)
{
    // given is the type asked for and written the one in the document. A null schema skips only
    // the xmllint step.
    struct Case
    {
        const char *given;
        const char *written;
        const char *schema;
    };
    // The lookup ignores letter case, and the written name is always in its own spelling. It need
    // not be the same name: the types ending in IsFinishedConfig are written without "Config", and
    // the Ossing calculation type loses its "calc".
    const Case cases[] = {
        {"KalvoInitialConfig", "KalvoInitialConfig", "Kalvo_initialconfig.xsd"},
        {"kalvowindowconfig", "KalvoWindowConfig", "windowconfig.xsd"},
        {"KalvoAnalysisTimeRangeConfig", "KalvoAnalysisTimeRangeConfig", "analysistimerangeconfig.xsd"},
        {"KalvoSelectMarker", "KalvoSelectMarker", "selectmarker.xsd"},
        {"KALVOISFINISHEDCONFIG", "KalvoIsFinished", "isfinished.xsd"},
        {"TamrixInitialConfig", "TamrixInitialConfig", "Tamrix_initialconfig.xsd"},
        {"TamrixWindowConfig", "TamrixWindowConfig", "windowconfig.xsd"},
        {"TamrixIsFinishedConfig", "TamrixIsFinished", "isfinished.xsd"},
        {"VeltriInitialConfig", "VeltriInitialConfig", "Veltri_initialconfig.xsd"},
        {"VeltriICUInitialConfig", "VeltriICUInitialConfig", "VeltriICU_initialconfig.xsd"},
        {"VeltriBeginTimeConfig", "VeltriBeginTimeConfig", "begintimeconfig.xsd"},
        {"veltriicubegintimeconfig", "VeltriICUBeginTimeConfig", "begintimeconfig.xsd"},
        {"VeltriWindowConfig", "VeltriWindowConfig", "windowconfig.xsd"},
        {"VeltriICUWindowConfig", "VeltriICUWindowConfig", "windowconfig.xsd"},
        {"VeltriShowResults", "VeltriShowResults", "showresults.xsd"},
        {"VeltriICUShowResults", "VeltriICUShowResults", "showresults.xsd"},
        {"VeltriIsFinishedConfig", "VeltriIsFinished", "isfinished.xsd"},
        {"VeltriICUIsFinishedConfig", "VeltriICUIsFinished", "isfinished.xsd"},
        {"VeltriSelectMarker", "VeltriSelectMarker", "selectmarker.xsd"},
        {"VeltriICUSelectMarker", "VeltriICUSelectMarker", "selectmarker.xsd"},
        // The review and calculation plug-ins are outside programs without a schema here.
        {"OssingUIInitialConfig", "OssingUIInitialConfig", nullptr},
        {"OssingUIWindowConfig", "OssingUIWindowConfig", nullptr},
        {"OssingUIShowResults", "OssingUIShowResults", nullptr},
        {"OssingUIIsFinishedConfig", "OssingUIIsFinished", nullptr},
        {"ossingcalcinitialconfig", "OssingInitialConfig", nullptr},
    };
    // The times as the viewer hands them to the writer: the data's own (six digits or none), the
    // marker list's with milliseconds, a continued run's with three digits, a page centre in
    // ISO form. Every message with a schema must pass it in each case.
    const struct
    {
        const char *given;
        const char *written;
    } times[] = {
        {"2023-04-05 13:07:09.250000", "2023-04-05 13:07:09.250000"},
        {"2024-03-07 09:30:02.678", "2024-03-07 09:30:02.678000"},
        {"2024-03-07 09:30:02.5", "2024-03-07 09:30:02.500000"},
        {"2024-03-07 09:30:02.000", "2024-03-07 09:30:02"},
        {"2024-03-07T09:30:02,1234567", "2024-03-07 09:30:02.123456"},
    };
    // A written time has either six digits of fraction or none: .678 is padded to .678000 and .000
    // is dropped. In the ISO form the T becomes a blank and the comma a point, and the seventh
    // digit is cut off without rounding, so 1234567 gives 123456 and not 123457.
    for (const auto &t : times) {
        SCOPED_TRACE(t.given);
        PluginXMLWriter w;
        fill(w);
        // All four times get the same text, so the checks need not know which of them a message
        // uses.
        w.beginTimeText = w.endTimeText = w.selectMarkerTime = w.showResultsTime = QLatin1String(t.given);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.given);
            QString xml;
            ASSERT_TRUE(w.createMessage(QString::fromLatin1(c.given), xml));
            EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\"?>\n<PluginSpecificMessage messageType=\"")
                                       + QLatin1String(c.written) + QStringLiteral("\">\n")))
                << xml.toStdString();
            EXPECT_TRUE(xml.endsWith(QStringLiteral("\n</PluginSpecificMessage>"))) << xml.toStdString();
            // Window and finish messages contain no time, so the text is looked for only where an
            // element for it exists.
            if (xml.contains(QStringLiteral("Time>")) || xml.contains(QStringLiteral("<ShowResults>"))) {
                EXPECT_TRUE(xml.contains(QLatin1Char('>') + QLatin1String(t.written) + QStringLiteral("</")))
                    << xml.toStdString();
            }
            // When the form was changed, the original text must be gone from every element. For
            // the first entry both forms are equal, and this check would contradict the one above.
            if (qstrcmp(t.given, t.written) != 0) {
                EXPECT_FALSE(xml.contains(QLatin1Char('>') + QLatin1String(t.given) + QStringLiteral("</")))
                    << xml.toStdString();
            }
            if (c.schema) {
                EXPECT_EQ(validate(xml, QLatin1String(c.schema)), QString()) << xml.toStdString();
            }
        }
    }
}

TEST(PluginXMLWriter, SchemaCheckRefusesAnInvalidDocument)
{
    // A calibration of 0 is outside the schema's range: the check must see it.
    PluginXMLWriter w;
    fill(w);
    // Set after fill(), which would otherwise put the valid calibration back.
    w.dotsPerCmX = 0.0f;
    QString xml;
    ASSERT_TRUE(w.createMessage(QStringLiteral("KalvoInitialConfig"), xml));
    // Looking for the element's name shows that the refusal is about this value and not about
    // something else in the document or a missing schema.
    EXPECT_TRUE(validate(xml, QStringLiteral("Kalvo_initialconfig.xsd")).contains(QStringLiteral("dotsPerCmX")));
}

TEST(PluginXMLWriter, TrendStartedBeforeAnyShowResultsTimeIsValid)
{
    // Until the user asks for results at a moment the manager holds no show-results time; the
    // trend and review plug-ins started then receive an empty ShowResults element, which their
    // schemas must accept. A time that is present must still have the date-time form.
    const struct {
        const char *type;
        const char *schema;
    } cases[] = {
        {"VeltriInitialConfig", "Veltri_initialconfig.xsd"},
        {"VeltriICUInitialConfig", "VeltriICU_initialconfig.xsd"},
        {"OssingUIInitialConfig", "OssingUI_initialconfig.xsd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        PluginXMLWriter w;
        fill(w);
        // fill() sets this time, so it is cleared afterwards to get the state before any request.
        w.showResultsTime.clear();
        QString xml;
        ASSERT_TRUE(w.createMessage(QLatin1String(c.type), xml));
        const QDomElement control = root(xml).firstChildElement(QStringLiteral("PluginControl"));
        // The element itself has to be there. Asking for the text alone would not tell, since a
        // missing element also gives an empty text.
        ASSERT_FALSE(control.firstChildElement(QStringLiteral("ShowResults")).isNull()) << xml.toStdString();
        EXPECT_TRUE(control.firstChildElement(QStringLiteral("ShowResults")).text().isEmpty());
        const QString schema = QStringLiteral(QUORVEX_APP_DIR "/Resources/") + QLatin1String(c.schema);
        if (!QFile::exists(schema))
            continue;  // not every family ships a schema of its own
        EXPECT_EQ(validate(xml, QLatin1String(c.schema)), QString()) << xml.toStdString();
        // Without seconds the text is not a complete time. The writer still returns true and
        // creates the document; it is the schema that turns it down, and its message names the
        // element.
        w.showResultsTime = QStringLiteral("2023-04-05 13:10");
        QString malformed;
        ASSERT_TRUE(w.createMessage(QLatin1String(c.type), malformed));
        EXPECT_TRUE(validate(malformed, QLatin1String(c.schema)).contains(QStringLiteral("'ShowResults'")))
            << malformed.toStdString();
    }
}

TEST(PluginXMLWriter, SpikeInitialConfigurationIsWrittenExactly)
{
    PluginXMLWriter w;
    fill(w);
    QString xml;
    ASSERT_TRUE(w.createMessage(QStringLiteral("KalvoInitialConfig"), xml));
    // Compared as a whole, so indentation, element order and the absence of a final line break are
    // all fixed. The apostrophe in the password stays as it is while the other four special
    // characters are escaped. ECG1 comes from the group "POLY" but is written with the type ECG,
    // so the type follows the label and not the group.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<PluginSpecificMessage messageType=\"KalvoInitialConfig\">\n"
        "    <SessionInformation>\n"
        "        <SessionID>17</SessionID>\n"
        "        <ResultStorageLocation>10.0.0.5</ResultStorageLocation>\n"
        "        <DatabaseName>quorvex</DatabaseName>\n"
        "        <DatabasePort>3306</DatabasePort>\n"
        "        <DatabaseUserName>reader</DatabaseUserName>\n"
        "        <DatabasePassword>p&lt;&amp;&gt;&quot;'w</DatabasePassword>\n"
        "        <TrustServerCertificate>true</TrustServerCertificate>\n"
        "    </SessionInformation>\n"
        "    <PluginControl>\n"
        "        <GUIEnabled>on</GUIEnabled>\n"
        "        <ShowGUIOnStartUp>off</ShowGUIOnStartUp>\n"
        "        <WindowTitle>Patient A &amp; B</WindowTitle>\n"
        "        <ResultStorageInDBEnabled>on</ResultStorageInDBEnabled>\n"
        "        <TransferMarkerEnabled>off</TransferMarkerEnabled>\n"
        "        <dotsPerCmX>37.7953</dotsPerCmX>\n"
        "        <dotsPerCmY>38</dotsPerCmY>\n"
        "        <EEGDataTransferFromOutside>off</EEGDataTransferFromOutside>\n"
        "    </PluginControl>\n"
        "    <PatientSourceDataInformation>\n"
        "        <SamplesPerSecond>256/1</SamplesPerSecond>\n"
        "        <BeginTime>2023-04-05 13:07:09</BeginTime>\n"
        "        <EndTime>2023-04-05 14:07:09.250000</EndTime>\n"
        "        <ChannelSetup>\n"
        "            <Channel posLabel=\"Fp1\" negLabel=\"Cz\" channelType=\"EEG\"/>\n"
        "            <Channel posLabel=\"F3\" negLabel=\"Cz\" channelType=\"EEG\"/>\n"
        "            <Channel posLabel=\"ECG1\" negLabel=\"\" channelType=\"ECG\"/>\n"
        "        </ChannelSetup>\n"
        "    </PatientSourceDataInformation>\n"
        "</PluginSpecificMessage>");
    EXPECT_EQ(xml.toStdString(), expected.toStdString());
    // The document round-trips: the password the plug-in reads is the one the viewer holds.
    EXPECT_EQ(root(xml).firstChildElement(QStringLiteral("SessionInformation"))
                  .firstChildElement(QStringLiteral("DatabasePassword")).text(),
              QStringLiteral("p<&>\"'w"));
}

// Compares the blocks of each family by name and order, without their values; the values are
// covered by the exact comparison of the spike message.
TEST(PluginXMLWriter, InitialConfigurationsCarryTheirFamilysBlocks)
{
    PluginXMLWriter w;
    fill(w);
    // top lists the children of the document element, control those of PluginControl and source
    // those of PatientSourceDataInformation.
    struct Case
    {
        const char *type;
        QStringList top;
        QStringList control;
        QStringList source;
    };
    // The families differ in what they are told: Tamrix gets a calculation mode but no session
    // data, the trend message has a begin but no end, the review plug-in gets files in place of
    // source data, and the calculation plug-in has no PluginControl at all.
    const Case cases[] = {
        {"TamrixInitialConfig", {"PluginControl", "PatientSourceDataInformation"},
         {"GUIEnabled", "ShowGUIOnStartUp", "WindowTitle", "TransferBinaryEnabled", "dotsPerCmX", "dotsPerCmY"},
         {"CalculationMode", "SamplesPerSecond", "BeginTime", "EndTime", "ChannelSetup"}},
        {"VeltriICUInitialConfig", {"SessionInformation", "PluginControl", "PatientSourceDataInformation"},
         {"GUIEnabled", "ShowGUIOnStartUp", "WindowTitle", "ResultStorageInDBEnabled", "TransferMarkerEnabled",
          "ShowResults", "dotsPerCmX", "dotsPerCmY"},
         {"SamplesPerSecond", "BeginTime", "ChannelSetup"}},
        {"OssingUIInitialConfig", {"SessionInformation", "PluginControl"},
         {"Files", "ShowGUIOnStartUp", "WindowTitle", "ShowResults", "dotsPerCmX", "dotsPerCmY"}, {}},
        {"OssingCalcInitialConfig", {"SessionInformation", "PatientSourceDataInformation"}, {},
         {"PatientFirstName", "PatientLastName", "SamplesPerSecond", "BeginTime", "ChannelSetup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        QString xml;
        ASSERT_TRUE(w.createMessage(QLatin1String(c.type), xml));
        const QDomElement r = root(xml);
        EXPECT_EQ(childNames(r), c.top);
        // For a family without this block the lookup gives a null element, whose list of children
        // is empty, and that is what the empty expected list stands for.
        EXPECT_EQ(childNames(r.firstChildElement(QStringLiteral("PluginControl"))), c.control);
        EXPECT_EQ(childNames(r.firstChildElement(QStringLiteral("PatientSourceDataInformation"))), c.source);
    }
    QString xml;
    ASSERT_TRUE(w.createMessage(QStringLiteral("OssingUIInitialConfig"), xml));
    const QDomElement files = root(xml).firstChildElement(QStringLiteral("PluginControl")).firstChildElement(QStringLiteral("Files"));
    // Files and modalities are two separate lists in the writer and are paired by position: the
    // first file gets the first modality.
    QStringList seen;
    for (QDomElement f = files.firstChildElement(); !f.isNull(); f = f.nextSiblingElement())
        seen << f.attribute(QStringLiteral("modality")) + QLatin1Char('=') + f.text();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("EEG=/data/a.eeg"), QStringLiteral("ECG=/data/b.ecg")}));
    // The calculation plug-in never gets the patient's names.
    const QDomElement source = root([&] { QString x; w.createMessage(QStringLiteral("OssingCalcInitialConfig"), x); return x; }())
                                   .firstChildElement(QStringLiteral("PatientSourceDataInformation"));
    // fill() provides no name, yet the element must contain some text.
    EXPECT_FALSE(source.firstChildElement(QStringLiteral("PatientFirstName")).text().isEmpty());

    // The extended window form for the review plug-in.
    xml.clear();
    ASSERT_TRUE(w.createMessage(QStringLiteral("OssingUIWindowConfig"), xml));
    EXPECT_EQ(childNames(root(xml)), (QStringList{"IsWindowShown", "IsWindowTopmost", "IsWindowMaximized", "WindowPos",
                                                  "WindowSize", "isWindowFrameless", "isWindowForcedToForeground"}));
    // No position or size has been set on the writer, and both are then written as -1.
    EXPECT_TRUE(xml.contains(QStringLiteral("<WindowPos x=\"-1\" y=\"-1\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<WindowSize height=\"-1\" width=\"-1\"/>")));
}

// posLabel|negLabel|channelType of every written channel.
QStringList channels(PluginXMLWriter &w)
{
    // Goes through a complete message rather than the writer's fields, so the tests see the
    // channels exactly as a plug-in would.
    QString xml;
    EXPECT_TRUE(w.createMessage(QStringLiteral("KalvoInitialConfig"), xml));
    QStringList out;
    // If one of the two elements is missing, the loop below finds no children and the result is an
    // empty list, not a crash.
    const QDomElement setupElement = root(xml).firstChildElement(QStringLiteral("PatientSourceDataInformation"))
                                         .firstChildElement(QStringLiteral("ChannelSetup"));
    for (QDomElement c = setupElement.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        out << c.attribute(QStringLiteral("posLabel")) + QLatin1Char('|') + c.attribute(QStringLiteral("negLabel"))
                   + QLatin1Char('|') + c.attribute(QStringLiteral("channelType"));
    return out;
}

TEST(PluginXMLWriter, ChannelDerivation)
{
    // reference is the one named by the channel set-up, referenceElectrode the one known for the
    // recording; which of them counts depends on the case.
    struct Case
    {
        const char *name;
        QString reference;
        QString referenceElectrode;
        std::vector<QString> labels;
        QStringList expected;
    };
    // Each label tests one step. "fp1" is found among the standard electrodes despite its case and
    // is EEG, while "Oz" and "C4" are not in the list and become UNDEFINED. "ECOG12" has to be
    // told apart from ECG. The part after the dash is kept as negative label only for the EEG
    // channel: "Fp1-F3" gives Fp1 and F3, but "C4-A1" gives C4 alone.
    const std::vector<QString> mixed = {"Fp1-F3", "fp1", "ECG", "ECG1", "LOC-EOG", "ECOG12", "ECG-EOG", "C4-A1", "Oz"};
    // With an unknown reference the part after the dash is dropped in favour of the recording's
    // electrode, so "Fp1-F3" becomes Fp1 against A2; if that is empty too, "Unknown" is written.
    // With a named reference the label itself decides: "Fp1-Cz" gives Cz, and "C3", which has no
    // dash, gets an empty negative label although the reference is Cz.
    const Case cases[] = {
        {"bipolar labels split at the dash", "BIPOLAR", "Cz", mixed,
         {"Fp1|F3|EEG", "fp1||EEG", "ECG||ECG", "ECG1||ECG", "LOC||UNDEFINED", "ECOG12||ECOG", "ECG||ECG", "C4||UNDEFINED",
          "Oz||UNDEFINED"}},
        {"unknown reference takes the recording's electrode", "unknown", "A2", {"Fp1-F3", "F3"}, {"Fp1|A2|EEG", "F3|A2|EEG"}},
        {"unknown reference without electrode", "UNKNOWN", "", {"C3"}, {"C3|Unknown|EEG"}},
        {"common reference name", "Cz", "Cz", {"Fp1-Cz", "C3"}, {"Fp1|Cz|EEG", "C3||EEG"}},
        {"no channels", "Cz", "Cz", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginXMLWriter w;
        // The electrodes are listed in mixed case so that matching has to ignore it on this side
        // as well.
        w.standardElectrodeLabels = {QStringLiteral("FP1"), QStringLiteral("f3"), QStringLiteral("C3")};
        w.referenceElectrode = c.referenceElectrode;
        // All labels sit in a group called "EEG", and still some come out as ECG or UNDEFINED,
        // which again shows that the group name does not set the type.
        w.setSourceDataInformation(Rational::Rational<int>(1000, 3), setup(c.reference, {{QStringLiteral("EEG"), c.labels}}),
                                   time_from_string("2023-04-05 13:07:09"), time_from_string("2023-04-05 13:08:09"));
        EXPECT_EQ(channels(w), c.expected);
        // The rate is written as a fraction, so 1000/3 samples per second is passed on without
        // rounding.
        EXPECT_EQ(w.samplesPerSecondText, QStringLiteral("1000/3"));
        // False only when the reference is "unknown", in whatever letter case; then the labels
        // cannot be relied on to name it.
        EXPECT_EQ(w.labelsCarryReference, c.reference.compare(QStringLiteral("unknown"), Qt::CaseInsensitive) != 0);
    }
    // An empty set-up still writes its (empty) ChannelSetup element.
    PluginXMLWriter w;
    // The default ptime values are no valid times, and the message must still be written.
    w.setSourceDataInformation(Rational::Rational<int>(256, 1), s_channelSetup(), ptime(), ptime());
    QString xml;
    ASSERT_TRUE(w.createMessage(QStringLiteral("KalvoInitialConfig"), xml));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ChannelSetup/>"))) << xml.toStdString();
}

TEST(PluginXMLWriter, TimeAndNumberTexts)
{
    // A time on the full second has no fraction and any other has all six digits, so a single
    // microsecond survives. A time that is not set gives an empty text, not boost's name for it.
    EXPECT_EQ(PluginXMLWriter::timeText(time_from_string("2023-04-05 13:07:09")), QStringLiteral("2023-04-05 13:07:09"));
    EXPECT_EQ(PluginXMLWriter::timeText(time_from_string("2023-04-05 13:07:09.25")), QStringLiteral("2023-04-05 13:07:09.250000"));
    EXPECT_EQ(PluginXMLWriter::timeText(time_from_string("2099-12-31 23:59:59.000001")), QStringLiteral("2099-12-31 23:59:59.000001"));
    EXPECT_EQ(PluginXMLWriter::timeText(ptime()), QString());

    PluginXMLWriter w;
    QString xml;
    // Nothing has been assigned to this writer, and the message is created all the same, with the
    // calibration at 0.
    ASSERT_TRUE(w.createMessage(QStringLiteral("TamrixInitialConfig"), xml));
    EXPECT_TRUE(xml.contains(QStringLiteral("<dotsPerCmX>0</dotsPerCmX>"))) << xml.toStdString();

    // Later assignments replace earlier ones for the following messages; nothing else changes.
    w.beginTimeText = QStringLiteral("2023-04-05 13:00:00");
    w.endTimeText = QStringLiteral("2023-04-05 13:30:00.500000");
    xml.clear();
    // This message takes its times from the two texts just assigned, without a call to
    // setSourceDataInformation.
    ASSERT_TRUE(w.createMessage(QStringLiteral("KalvoAnalysisTimeRangeConfig"), xml));
    EXPECT_TRUE(xml.contains(QStringLiteral("    <BeginTime>2023-04-05 13:00:00</BeginTime>\n    <EndTime>2023-04-05 13:30:00.500000</EndTime>\n")))
        << xml.toStdString();
}

TEST(PluginXMLWriter, UnknownTypeWritesNothing)
{
    PluginXMLWriter w;
    fill(w);
    QString xml = QStringLiteral("kept");
    // Kalvo is a known family and other families have a ShowResults message, but this combination
    // does not exist, so the name has to be matched as a whole.
    EXPECT_FALSE(w.createMessage(QStringLiteral("KalvoShowResults"), xml));
    EXPECT_FALSE(w.createMessage(QString(), xml));
    // A refused type leaves the caller's text alone, so the return value is the one sign that
    // nothing was written.
    EXPECT_EQ(xml, QStringLiteral("kept"));
}

}  // namespace
