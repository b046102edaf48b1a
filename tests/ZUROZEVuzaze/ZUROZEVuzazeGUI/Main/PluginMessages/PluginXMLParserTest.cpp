// The result documents as the plug-ins send them, malformed ones included: every document ends
// in logged warnings or state, never in a crash, and spike markers arrive one per signal.
#include "PluginXMLParser.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using boost::posix_time::time_from_string;

// The parser logs this text followed by the whole document, so the tests append their own XML and
// compare the complete line.
const QString kUnknownMessage = QStringLiteral("Transaction: received unknown message: ");

// The markers emitted during one parse, each signal's vector flattened, with the number of signals.
struct Emitted
{
    // Kept apart from the markers because one signal carries a vector: three markers in one signal
    // and three signals with one marker each would otherwise look the same.
    int signalCount = 0;
    std::vector<s_marker> markers;
};

// Collects what a single parseXML call emits. The lambda runs inside that call, so the result is
// complete when it returns. The connection has to be cut before leaving, because the lambda refers
// to the local result and some tests use the same parser again.
Emitted parse(PluginXMLParser &p, const QString &xml)
{
    Emitted e;
    QMetaObject::Connection c = QObject::connect(&p, &PluginXMLParser::sig_sendMarkerToInsert, [&](viewerMarkerVector v) {
        ++e.signalCount;
        e.markers.insert(e.markers.end(), v.begin(), v.end());
    });
    p.parseXML(xml);
    QObject::disconnect(c);
    return e;
}

TEST(PluginXMLParser, TrendReviewAndSourceFamiliesKeepTheirOwnState)
{
    // The three texts are compared after every document, not only the one for the family
    // addressed, so a value that lands in another family's fields is noticed.
    struct Case
    {
        const char *name;
        QString xml;
        int unknownWarnings;
        // family|received|analysing|begin|end after the document, for the touched family
        QString veltri, veltriICU, review;
    };
    const QString info = QStringLiteral("<PluginInfo><Version>2.1</Version></PluginInfo>");
    // The trend and review families expect ResultInfo and PluginInfo, and each missing block costs
    // one warning: none, one or two. Tamrix expects only PluginInfo, so a document with nothing
    // but ResultInfo gives one warning. The review's period begin is simply "a" and is stored as
    // it stands, since these texts are not checked as dates, and its missing end stays empty.
    const Case cases[] = {
        {"trend with both blocks",
         QStringLiteral("<Result plugin=\"Veltri\"><ResultInfo><IsCurrentlyAnalyzing>TRUE</IsCurrentlyAnalyzing>"
                        "<PeriodProcessed Begin=\"2023-04-05 13:00:00\" End=\"2023-04-05 13:10:00\"/></ResultInfo>")
             + info + QStringLiteral("</Result>"),
         0, "1|1|2023-04-05 13:00:00|2023-04-05 13:10:00", "0|0||", "0|0||"},
        {"ICU trend, letter case of the plug-in name ignored, no period",
         QStringLiteral("<R plugin=\"veltriicu\"><ResultInfo><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing></ResultInfo>")
             + info + QStringLiteral("</R>"),
         0, "0|0||", "1|0||", "0|0||"},
        {"review without PluginInfo", QStringLiteral("<R plugin=\"OssingReview\"><ResultInfo><PeriodProcessed Begin=\"a\"/></ResultInfo></R>"),
         1, "0|0||", "0|0||", "1|0|a|"},
        {"trend with neither block", QStringLiteral("<R plugin=\"Veltri\"><Other/></R>"), 2, "0|0||", "0|0||", "0|0||"},
        {"source localisation with PluginInfo", QStringLiteral("<R plugin=\"Tamrix\">") + info + QStringLiteral("</R>"), 0,
         "0|0||", "0|0||", "0|0||"},
        {"source localisation without PluginInfo", QStringLiteral("<R plugin=\"Tamrix\"><ResultInfo/></R>"), 1, "0|0||", "0|0||",
         "0|0||"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginXMLParser p;
        // Set up before parsing, so that it sees everything the document causes to be logged.
        LogCapture log;
        const Emitted e = parse(p, c.xml);
        EXPECT_EQ(e.signalCount, 0);
        EXPECT_EQ(log.count(QtWarningMsg, kUnknownMessage + c.xml), c.unknownWarnings) << log.all().toStdString();
        // The line above counts the expected warning; this one counts every entry, so an
        // additional message of another kind fails the case.
        EXPECT_EQ(log.entries().size(), c.unknownWarnings) << log.all().toStdString();
        auto state = [](bool r, bool a, const QString &b, const QString &en) {
            return QStringLiteral("%1|%2|%3|%4").arg(int(r)).arg(int(a)).arg(b, en);
        };
        EXPECT_EQ(state(p.veltriResultInfoReceived, p.veltriIsCurrentlyAnalyzing, p.veltriProcessedBegin, p.veltriProcessedEnd), c.veltri);
        EXPECT_EQ(state(p.veltriICUResultInfoReceived, p.veltriICUIsCurrentlyAnalyzing, p.veltriICUProcessedBegin,
                        p.veltriICUProcessedEnd),
                  c.veltriICU);
        EXPECT_EQ(state(p.ossingReviewResultInfoReceived, p.ossingReviewIsCurrentlyAnalyzing, p.ossingReviewProcessedBegin,
                        p.ossingReviewProcessedEnd),
                  c.review);
        // None of these documents is for the spike family, so its flag must remain unset.
        EXPECT_FALSE(p.kalvoResultInfoReceived);
    }
}

TEST(PluginXMLParser, MalformedOrForeignDocumentsAreLoggedAndChangeNothing)
{
    // Besides the text, the severity is part of what is checked: unreadable XML is critical, a
    // readable document for nobody is a warning.
    struct Case
    {
        const char *name;
        QString xml;
        QtMsgType type;
        QString message;
    };
    // The plug-in name has to match as a whole: "Kalvo5" is refused although it begins with the
    // name of a known plug-in, and its Marker element must not produce a signal.
    const Case cases[] = {
        {"not XML", QStringLiteral("<Result plugin=\"Kalvo\"><ResultInfo>"), QtCriticalMsg,
         QStringLiteral("Transaction: Invalid XML marker received. Marker: ")},
        {"empty text", QString(), QtCriticalMsg, QStringLiteral("Transaction: Invalid XML marker received. Marker: ")},
        {"binary garbage", QString::fromLatin1("\x01\x02<<>>\xff"), QtCriticalMsg,
         QStringLiteral("Transaction: Invalid XML marker received. Marker: ")},
        {"no plugin attribute", QStringLiteral("<Result><ResultInfo/></Result>"), QtWarningMsg,
         QStringLiteral("Transaction: Received message for unknown plugin. Messags: ")},
        {"unknown plugin", QStringLiteral("<Result plugin=\"Kalvo5\"><Marker/></Result>"), QtWarningMsg,
         QStringLiteral("Transaction: Received message for unknown plugin. Messags: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluginXMLParser p;
        // A value placed beforehand shows that a rejected document neither overwrites nor clears
        // what an earlier one stored.
        p.veltriProcessedBegin = QStringLiteral("kept");
        LogCapture log;
        const Emitted e = parse(p, c.xml);
        EXPECT_EQ(e.signalCount, 0);
        EXPECT_EQ(log.count(c.type, c.message + c.xml), 1) << log.all().toStdString();
        EXPECT_EQ(p.veltriProcessedBegin, QStringLiteral("kept"));
        EXPECT_FALSE(p.kalvoResultInfoReceived);
        EXPECT_TRUE(p.kalvoProcessedPeriods.empty());
    }
}

// Two documents go through one parser to show how the periods are merged across messages.
TEST(PluginXMLParser, SpikePeriodsOnlyGrowAndKeepTheirFirstEnd)
{
    PluginXMLParser p;
    // The periods arrive with the later one first; the map they are stored in puts them in order
    // of their begin texts.
    parse(p, QStringLiteral("<R plugin=\"kalvo\"><ResultInfo><IsCurrentlyAnalyzing>true</IsCurrentlyAnalyzing>"
                            "<PeriodProcessed Begin=\"2023-04-05 13:00:00\" End=\"2023-04-05 13:05:00\"/>"
                            "<PeriodProcessed Begin=\"2023-04-05 12:00:00\" End=\"2023-04-05 12:30:00\"/>"
                            "</ResultInfo><PluginInfo/></R>"));
    EXPECT_TRUE(p.kalvoResultInfoReceived);
    EXPECT_TRUE(p.kalvoIsCurrentlyAnalyzing);
    p.kalvoResultInfoReceived = false;  // as the plug-in manager does when it takes the values
    // "Kalvo4Trelm" feeds the same state as "Kalvo". The period beginning at 13:00:00 is already
    // known with the end 13:05:00, so the new end 13:09:00 is ignored, while 14:00:00.125 is
    // added.
    parse(p, QStringLiteral("<R plugin=\"Kalvo4Trelm\"><ResultInfo>"
                            "<PeriodProcessed Begin=\"2023-04-05 13:00:00\" End=\"2023-04-05 13:09:00\"/>"
                            "<PeriodProcessed Begin=\"2023-04-05 14:00:00.125\" End=\"2023-04-05 14:01:00\"/>"
                            "</ResultInfo><PluginInfo/></R>"));
    EXPECT_TRUE(p.kalvoResultInfoReceived);
    // The second document has a ResultInfo that does not mention a running analysis, and that
    // resets the flag from the first one to false.
    EXPECT_FALSE(p.kalvoIsCurrentlyAnalyzing);
    const std::map<QString, QString> expected = {
        {QStringLiteral("2023-04-05 12:00:00"), QStringLiteral("2023-04-05 12:30:00")},
        {QStringLiteral("2023-04-05 13:00:00"), QStringLiteral("2023-04-05 13:05:00")},
        {QStringLiteral("2023-04-05 14:00:00.125"), QStringLiteral("2023-04-05 14:01:00")},
    };
    EXPECT_EQ(p.kalvoProcessedPeriods, expected);
    // A document without ResultInfo leaves everything as it was.
    LogCapture log;
    parse(p, QStringLiteral("<R plugin=\"Kalvo\"/>"));
    EXPECT_EQ(p.kalvoProcessedPeriods, expected);
    EXPECT_TRUE(p.kalvoResultInfoReceived);
    // Two warnings, one for each of the two missing blocks.
    EXPECT_EQ(log.count(QtWarningMsg, kUnknownMessage + QStringLiteral("<R plugin=\"Kalvo\"/>")), 2);
}

TEST(PluginXMLParser, SpikeMarkersArriveOnePerSignalInDocumentOrder)
{
    // The first marker is regular, the second names its channel ahead of the period, and the third
    // has an unknown element between two channels, which must not end the list.
    const QString xml = QStringLiteral(
        "<R plugin=\"Kalvo\">"
        "<Marker><Period Begin=\"2023-04-05 13:00:01.250\" End=\"2023-04-05 13:00:01.500\"/>"
        "<Channel Pos=\"Fp1\"/><Channel Pos=\"F3\"/><Channel Pos=\"C3\"/></Marker>"
        "<Marker><Channel Pos=\"before\"/><Period Begin=\"2023-04-05 13:00:02\" End=\"2023-04-05 13:00:03\"/></Marker>"
        "<Marker><Period Begin=\"2023-04-05 13:00:04\" End=\"2023-04-05 13:00:05\"/><Channel Pos=\"O2\"/><Other/>"
        "<Channel Pos=\"O1\"/></Marker>"
        "</R>");
    PluginXMLParser p;
    LogCapture log;
    const Emitted e = parse(p, xml);
    // Neither ResultInfo nor PluginInfo: two warnings, and the markers still arrive.
    EXPECT_EQ(log.count(QtWarningMsg, kUnknownMessage + xml), 2);
    // Both sizes have to be right before the markers are indexed, so a failure stops the test
    // here.
    ASSERT_EQ(e.signalCount, 3);
    ASSERT_EQ(e.markers.size(), 3u);
    const s_marker &m = e.markers[0];
    // The ID, the montage name and its ID are not in the document; the parser gives every spike
    // marker these fixed values.
    EXPECT_EQ(m.markerId, -2);
    EXPECT_EQ(m.markerType, QStringLiteral("Spike-Kalvo"));
    EXPECT_EQ(m.beginTime, time_from_string("2023-04-05 13:00:01.250"));
    EXPECT_EQ(m.endTime, time_from_string("2023-04-05 13:00:01.500"));
    EXPECT_TRUE(m.visible);
    EXPECT_FALSE(m.deleted);
    EXPECT_EQ(m.montageName, QStringLiteral("Recorded"));
    EXPECT_EQ(m.montageId, -1);
    EXPECT_TRUE(m.comment.isEmpty());
    // The channels are joined with commas in document order.
    EXPECT_EQ(m.channelInfo, QStringLiteral("Fp1,F3,C3"));
    EXPECT_EQ(e.markers[1].channelInfo, QString());  // a Channel before the Period does not count
    EXPECT_EQ(e.markers[1].beginTime, time_from_string("2023-04-05 13:00:02"));
    EXPECT_EQ(e.markers[2].channelInfo, QStringLiteral("O2,O1"));
    // A marker's own period says where the spike lies, not what has been analysed, so it must not
    // be added to the processed periods.
    EXPECT_TRUE(p.kalvoProcessedPeriods.empty());
}

TEST(PluginXMLParser, SpikeMarkersWithoutAReadablePeriodAreSkippedNotMisplaced)
{
    // In turn: no Period, no Begin, an end that is not a time, month 13, hour 25, a T in place of
    // the blank, and the compact ISO form. Only a date and time separated by a blank are read, and
    // one bad half is enough to drop the marker.
    const char *bad[] = {
        "<Marker><Channel Pos=\"Fp1\"/></Marker>",
        "<Marker><Period End=\"2023-04-05 13:00:01\"/></Marker>",
        "<Marker><Period Begin=\"2023-04-05 13:00:01\" End=\"yesterday\"/></Marker>",
        "<Marker><Period Begin=\"2023-13-05 13:00:01\" End=\"2023-04-05 13:00:01\"/></Marker>",
        "<Marker><Period Begin=\"2023-04-05 25:00:01\" End=\"2023-04-05 13:00:01\"/></Marker>",
        "<Marker><Period Begin=\"2023-04-05T13:00:01\" End=\"2023-04-05 13:00:01\"/></Marker>",
        "<Marker><Period Begin=\"20230405T130001\" End=\"2023-04-05 13:00:01\"/></Marker>",
    };
    for (const char *marker : bad) {
        SCOPED_TRACE(marker);
        // Both expected blocks are present, so no other warning gets in the way. The good marker
        // after the bad one shows that parsing goes on after a skip.
        const QString xml = QStringLiteral("<R plugin=\"Kalvo\"><ResultInfo/><PluginInfo/>") + QLatin1String(marker)
                            + QStringLiteral("<Marker><Period Begin=\"2023-04-05 13:00:02\" End=\"2023-04-05 13:00:03\"/></Marker></R>");
        PluginXMLParser p;
        LogCapture log;
        const Emitted e = parse(p, xml);
        ASSERT_EQ(e.markers.size(), 1u);
        // The bad markers that hold a readable time use 13:00:01, so 13:00:02 proves which of the
        // two came through.
        EXPECT_EQ(e.markers[0].beginTime, time_from_string("2023-04-05 13:00:02"));
        EXPECT_TRUE(log.anyContains(QStringLiteral("skipped")));
    }
}

}  // namespace
