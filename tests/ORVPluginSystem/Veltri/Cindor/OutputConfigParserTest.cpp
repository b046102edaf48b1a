// The output-configuration parser over the runner's texts: rates and delays, the aEEG channel
// labels taken from the minimum traces, the filtered-EEG channel count, and the faults.
#include "LogCapture.h"
#include "OutputConfigParser.h"

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using R = Rational::Rational<int>;

// Wraps a body in a complete document, so cases built with it fail only through their content; the
// cases about broken texts write out their own root.
QString doc(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><OutputConfig>") + body + QStringLiteral("</OutputConfig>");
}

// The names go into the attribute unescaped, so they must not contain quotes, ampersands or angle
// brackets.
QString channels(const QStringList &pos)
{
    QString out;
    for (const QString &p : pos)
        out += QStringLiteral("<Channel Pos=\"%1\" Neg=\"\"/>").arg(p);
    return out;
}

// One text with the return value and the complete record expected after the call, including the
// parts that the text must leave alone.
struct AEEGCase
{
    const char *name;
    QString xml;
    int result;
    R samplesPerSecond;
    R effectiveDelay;
    std::map<int, QString> labels;
};

// Every case starts from the caller's record: 7/1 per second, delay 5/1, label "kept" at index 3.
TEST(OutputConfigParser, aEEGTextsAsATable)
{
    // The label sits at index 3 so that cases with a few channels leave it alone, while three
    // maximum traces lead the index right onto it.
    const std::map<int, QString> start{{3, QStringLiteral("kept")}};
    // Copies the starting map and adds the labels, so kept stays part of the expectation in each
    // labelled case.
    auto with = [&](std::vector<std::pair<int, QString>> extra) {
        std::map<int, QString> m = start;
        for (auto &e : extra)
            m[e.first] = e.second;
        return m;
    };
    // The label cases fit an index that a maximum trace moves on and a label stored only where the
    // index has none. C3_max moves it to 1, so C3_min lands there. Of two minimum traces in a row
    // the second still meets index 0, already taken, and is lost. After a_max, b_max and c_max the
    // index is 3, where kept stays. For the rates, 4/-8 is reduced to -1/2, and x over 4 is 0/4,
    // so 0/1.
    const std::vector<AEEGCase> cases{
        {"rates reduced, sign on the numerator",
         doc(QStringLiteral("<SamplesPerSecond num=\"1\" den=\"1\"/><EffectiveDelay num=\"-3\" den=\"2\"/>")), 0,
         R(1, 1), R(-3, 2), start},
        {"negative denominator", doc(QStringLiteral("<SamplesPerSecond num=\"4\" den=\"-8\"/>")), 0, R(-1, 2), R(5, 1), start},
        {"only num keeps the caller's value", doc(QStringLiteral("<SamplesPerSecond num=\"4\"/>")), 0, R(7, 1), R(5, 1), start},
        {"a later element overwrites, at any depth",
         doc(QStringLiteral("<a><SamplesPerSecond num=\"2\" den=\"1\"/></a><b><c><SamplesPerSecond num=\"3\" den=\"1\"/></c></b>")),
         0, R(3, 1), R(5, 1), start},
        {"not a number reads 0", doc(QStringLiteral("<EffectiveDelay num=\"x\" den=\"4\"/>")), 0, R(7, 1), R(0, 1), start},
        {"element names are case-sensitive", doc(QStringLiteral("<samplespersecond num=\"9\" den=\"1\"/>")), 0, R(7, 1), R(5, 1), start},
        {"min and max traces give one label per channel",
         doc(channels({"Fp1-F3_min", "Fp1-F3_max", "F3-C3_min", "F3-C3_max"})), 0, R(7, 1), R(5, 1),
         with({{0, "Fp1-F3"}, {1, "F3-C3"}})},
        {"two minimum traces in a row: the second is dropped",
         doc(channels({"Fp1-F3_min", "F3-C3_min", "F3-C3_max"})), 0, R(7, 1), R(5, 1), with({{0, "Fp1-F3"}})},
        {"suffix in capitals: the whole text is the label", doc(channels({"T3_MIN"})), 0, R(7, 1), R(5, 1), with({{0, "T3_MIN"}})},
        {"maximum before minimum: label under the next index", doc(channels({"C3_max", "C3_min"})), 0, R(7, 1), R(5, 1),
         with({{1, "C3"}})},
        {"a label already in the map keeps its index",
         doc(channels({"a_max", "b_max", "c_max", "P3_min"})), 0, R(7, 1), R(5, 1), start},
        {"a channel without Pos does not move the index",
         doc(QStringLiteral("<Channel/>") + channels({"O1_min"})), 0, R(7, 1), R(5, 1), with({{0, "O1"}})},
        {"empty text", QString(), -1, R(7, 1), R(5, 1), start},
        {"text ends before its root closes",
         QStringLiteral("<OutputConfig><SamplesPerSecond num=\"2\" den=\"1\"/>"), -1, R(2, 1), R(5, 1), start},
        {"not well-formed: values read before the fault stay",
         QStringLiteral("<OutputConfig><SamplesPerSecond num=\"2\" den=\"1\"/><Channel Pos=\"O2_min\"></OutputConfig>"), -1,
         R(2, 1), R(5, 1), with({{0, "O2"}})},
        {"denominator 0 fails the parse", doc(QStringLiteral("<EffectiveDelay num=\"1\" den=\"0\"/>")), -1, R(7, 1), R(5, 1), start},
    };
    for (const AEEGCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Filled anew for each case, because the parser writes into the caller's record and leaves
        // alone what the text does not set.
        s_OutputConfig config;
        config.samplesPerSecond = R(7, 1);
        config.effectiveDelay = R(5, 1);
        config.channelMap = start;
        EXPECT_EQ(OutputConfigParser::parseOutputConfigAEEG(c.xml, config), c.result);
        EXPECT_EQ(config.samplesPerSecond, c.samplesPerSecond);
        EXPECT_EQ(config.effectiveDelay, c.effectiveDelay);
        EXPECT_EQ(config.channelMap, c.labels);
        // The message carries the name PluginXMLParser, not that of the class called here; the
        // comparison is with the text as logged.
        const QString prefix = QStringLiteral(
            "PluginXMLParser::parseOutputConfigAEEG : error while parsing 'parseOutputConfigAEEG' XML. Error string: ");
        bool logged = false;
        // The entry must be longer than the prefix, so a message without an error string after the
        // colon does not count.
        for (const LogCapture::Entry &e : LogCapture::entries())
            logged = logged || (e.type == QtCriticalMsg && e.text.startsWith(prefix) && e.text.size() > prefix.size());
        // Checks both ways: a failed parse must be logged, and a successful one must leave no such
        // message.
        EXPECT_EQ(logged, c.result != 0) << LogCapture::all().toStdString();
    }
}

TEST(OutputConfigParser, heartRateTextReadsRateAndDelayOnly)
{
    LogCapture log;
    R sps(2, 1), delay(0, 1);
    // The elements lie one level below the root and are still found. The HR_min channel has
    // nowhere to go, as this call takes just the two rationals; -6/4 comes back reduced to -3/2.
    EXPECT_EQ(OutputConfigParser::parseOutputConfigECG(
                  doc(QStringLiteral("<Output><SamplesPerSecond num=\"1\" den=\"4\"/><EffectiveDelay num=\"-6\" den=\"4\"/>") +
                      channels({"HR_min"}) + QStringLiteral("</Output>")),
                  sps, delay),
              0);
    EXPECT_EQ(sps, R(1, 4));
    EXPECT_EQ(delay, R(-3, 2));

    // Missing elements keep the caller's defaults; a fault keeps what was read before it.
    R keptSps(2, 1), keptDelay(0, 1);
    EXPECT_EQ(OutputConfigParser::parseOutputConfigECG(doc(QString()), keptSps, keptDelay), 0);
    EXPECT_EQ(keptSps, R(2, 1));
    // The root is never closed, so the call returns -1, but the delay had been read by then and
    // stays at 1/2.
    EXPECT_EQ(OutputConfigParser::parseOutputConfigECG(QStringLiteral("<a><EffectiveDelay num=\"1\" den=\"2\"/>"), keptSps, keptDelay), -1);
    EXPECT_EQ(keptDelay, R(1, 2));
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral(
        "PluginXMLParser::parseOutputConfigECG : error while parsing 'parseOutputConfigECG' XML. Error string: ")));
}

TEST(OutputConfigParser, filterTextCountsEveryChannelElement)
{
    LogCapture log;
    // The start value shows that the parser adds to the caller's count: two channels on top of 3
    // give 5. A channel without Pos counts too, and the two channels ahead of the mismatched tag
    // stay counted although the result is -1.
    const struct
    {
        QString xml;
        int start;
        int result;
        int count;
    } cases[] = {
        {doc(channels({"Fp1", "Fp2", "F3", "F4"}) + QStringLiteral("<Channel/>")), 0, 0, 5},
        {doc(QStringLiteral("<SamplesPerSecond num=\"256\" den=\"1\"/>")), 0, 0, 0},
        {doc(channels({"Fp1", "Fp2"})), 3, 0, 5},
        {QStringLiteral("<a><Channel/><Channel/><b></a>"), 0, -1, 2},
        {QString(), 0, -1, 0},
    };
    for (const auto &c : cases) {
        int count = c.start;
        EXPECT_EQ(OutputConfigParser::parseOutputConfigFilter(c.xml, count), c.result) << c.xml.toStdString();
        EXPECT_EQ(count, c.count) << c.xml.toStdString();
    }
    // Looked up once after the loop, so it shows that a failing text was logged, not which one.
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral(
        "PluginXMLParser::parseOutputConfigFilter : error while parsing 'parseOutputConfigFilter' XML. Error string: ")));
}

}  // namespace
