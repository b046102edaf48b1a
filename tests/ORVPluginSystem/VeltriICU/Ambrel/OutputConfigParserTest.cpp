// The ICU trend plug-in's output-configuration parser: rates, delays and channel labels of the
// four kinds of stream, the running numbers of the seizure-probability channels, and the faults.
#include "LogCapture.h"
#include "OutputConfigParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using R = Rational::Rational<int>;

// Wraps the body in a single root element, because XML allows only one: a body may then hold
// several siblings, or be empty, and still parse to its end. Rows that need a broken document
// spell out their own text instead.
QString doc(const QString &body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><OutputConfig>") + body + QStringLiteral("</OutputConfig>");
}

// Writes one element per label in list order, which the numbering rows rely on. The label goes in
// unescaped, so it must not hold a quote, an ampersand or an angle bracket.
QString channels(const QStringList &pos)
{
    QString out;
    for (const QString &p : pos)
        out += QStringLiteral("<Channel Pos=\"%1\" Neg=\"G2\"/>").arg(p);
    return out;
}

// Selects both the parse method that is called and the method name expected in the log line of a
// failure.
enum class Kind { AEEG, SeizureICU };

struct Case
{
    const char *name;
    Kind kind;
    QString xml;
    int result;
    R rate;
    R delay;
    // The complete map expected after the parse, including what the caller had put in, not just
    // the labels that were added.
    std::map<int, QString> labels;
};

}  // namespace

// Every case starts from the caller's configuration: rate 7/1, delay 5/1, label "kept" at 3.
TEST(AmbrelOutputConfigParser, ConfigurationsAsATable)
{
    // The entry sits at 3 so that a fourth running number, counted from 0, collides with it.
    const std::map<int, QString> kept{{3, QStringLiteral("kept")}};
    // Takes its argument by value and adds the caller's entry. Since insert leaves a present key
    // alone, a row that listed 3 itself would keep its own label.
    const auto plus = [&](std::map<int, QString> extra) {
        extra.insert(kept.begin(), kept.end());
        return extra;
    };
    // In the aEEG rows a label without the min ending raises the running number and stores
    // nothing. So "a", "b", "c" move it from 0 to 3, and "X_min" then meets the caller's entry
    // there, which stays. With "A_max" first the number is already 1 when "A_min" stores "A".
    const Case cases[] = {
        {"num without den leaves the rate", Kind::AEEG, doc("<SamplesPerSecond num=\"4\"/>"), 0, R(7, 1), R(5, 1), kept},
        {"500/2 is 250/1", Kind::AEEG, doc("<SamplesPerSecond num=\"500\" den=\"2\"/>"), 0, R(250, 1), R(5, 1), kept},
        {"-4/-2 is 2/1", Kind::SeizureICU, doc("<SamplesPerSecond num=\"-4\" den=\"-2\"/>"), 0, R(2, 1), R(5, 1), kept},
        {"delay at any depth, the last wins", Kind::SeizureICU,
         doc("<a><EffectiveDelay num=\"1\" den=\"3\"/></a><b><c><EffectiveDelay num=\"-3\" den=\"6\"/></c></b>"), 0,
         R(7, 1), R(-1, 2), kept},
        {"text that is no integer counts as 0", Kind::AEEG, doc("<SamplesPerSecond num=\"x\" den=\"2\"/>"), 0, R(0, 1),
         R(5, 1), kept},
        {"den 0 fails without a rate", Kind::AEEG, doc("<SamplesPerSecond num=\"4\" den=\"0\"/>"), -1, R(7, 1), R(5, 1),
         kept},
        {"den that is no integer fails", Kind::SeizureICU, doc("<EffectiveDelay num=\"4\" den=\"two\"/>"), -1, R(7, 1),
         R(5, 1), kept},
        {"aEEG min and max per derivation", Kind::AEEG,
         doc(channels({"Fp1-F3_min", "Fp1-F3_max", "F3-C3_min", "F3-C3_max"})), 0, R(7, 1), R(5, 1),
         plus({{0, "Fp1-F3"}, {1, "F3-C3"}})},
        {"aEEG max before min raises the number first", Kind::AEEG, doc(channels({"A_max", "A_min"})), 0, R(7, 1),
         R(5, 1), plus({{1, "A"}})},
        {"aEEG _MIN counts as min and keeps the whole label", Kind::AEEG, doc(channels({"A_MIN"})), 0, R(7, 1), R(5, 1),
         plus({{0, "A_MIN"}})},
        {"aEEG existing number keeps its label", Kind::AEEG, doc(channels({"a", "b", "c", "X_min"})), 0, R(7, 1),
         R(5, 1), kept},
        {"seizure channels numbered in order, equal labels apart", Kind::SeizureICU,
         doc(channels({"prob", "prob", "burden10"})), 0, R(7, 1), R(5, 1), plus({{0, "prob"}, {1, "prob"}, {2, "burden10"}})},
        {"seizure channel without Pos is skipped", Kind::SeizureICU, doc("<Channel Neg=\"x\"/>" + channels({"p"})), 0,
         R(7, 1), R(5, 1), plus({{0, "p"}})},
        {"element names are case-sensitive", Kind::SeizureICU, doc("<samplesPerSecond num=\"1\" den=\"1\"/>"), 0,
         R(7, 1), R(5, 1), kept},
        {"broken XML keeps what was read", Kind::SeizureICU,
         QStringLiteral("<O><SamplesPerSecond num=\"3\" den=\"1\"/><Channel Pos=\"p\"/><Channel"), -1, R(3, 1), R(5, 1),
         plus({{0, "p"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so nothing a row reads, not even a half-read broken document,
        // reaches the next one.
        s_OutputConfig config;
        config.samplesPerSecond = R(7, 1);
        config.effectiveDelay = R(5, 1);
        config.channelMap = kept;
        LogCapture log;
        OutputConfigParser parser;
        const int result = c.kind == Kind::AEEG ? parser.parseOutputConfigAEEG(c.xml, config)
                                                : parser.parseOutputConfigSeizureICU(c.xml, config);
        EXPECT_EQ(result, c.result);
        // Checked for failing rows too: a result of -1 must leave a value that could not be formed
        // as it was, yet keep those read before the fault.
        EXPECT_EQ(config.samplesPerSecond, c.rate);
        EXPECT_EQ(config.effectiveDelay, c.delay);
        EXPECT_EQ(config.channelMap, c.labels);
        // A failure's log line names the parse it comes from, for either kind of stream.
        if (c.result != 0) {
            const QString parse = c.kind == Kind::AEEG ? QStringLiteral("parseOutputConfigAEEG")
                                                       : QStringLiteral("parseOutputConfigSeizureICU");
            // One arg call fills both places, as QString replaces each occurrence of the
            // lowest-numbered marker.
            EXPECT_TRUE(LogCapture::anyContains(QStringLiteral("PluginXMLParser::%1 : error while parsing '%1' XML. "
                                                               "Error string: ")
                                                    .arg(parse)));
        }
    }
}

// The calls build on each other: rate, delay and count carry over from one parse to the next, so
// their order fixes the expected numbers.
TEST(AmbrelOutputConfigParser, HeartRateAndFilterStreams)
{
    OutputConfigParser parser;
    // Start values that differ from those in the document, so an output left unwritten shows up.
    R rate(2, 1), delay(0, 1);
    // The heart-rate parse ignores channels; the filter parse counts every "Channel" start
    // element, nested ones too, and adds to the caller's count.
    EXPECT_EQ(parser.parseOutputConfigECG(doc("<SamplesPerSecond num=\"1\" den=\"2\"/><EffectiveDelay num=\"6\" den=\"1\"/>" +
                                              channels({"BPM"})),
                                          rate, delay),
              0);
    EXPECT_EQ(rate, R(1, 2));
    EXPECT_EQ(delay, R(6, 1));
    // The runner gives no configuration: nothing is read, the caller's values stay.
    EXPECT_EQ(parser.parseOutputConfigECG(QStringLiteral("\n"), rate, delay), 0);
    EXPECT_EQ(rate, R(1, 2));
    int count = 0;
    EXPECT_EQ(parser.parseOutputConfigFilter(doc(channels({"a", "b"}) + "<Channel><Channel/></Channel>"), count), 0);
    // "a" and "b" give 2, the outer and the inner element one each: 0 + 2 + 2 = 4.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(parser.parseOutputConfigFilter(doc(channels({"c"})), count), 0);
    EXPECT_EQ(count, 5);
    LogCapture log;
    // The root is never closed, so the parse fails only after the channel has been met.
    EXPECT_EQ(parser.parseOutputConfigFilter(QStringLiteral("<a><Channel/>"), count), -1);
    // The failed parse does not take its count back: 5 + 1 = 6.
    EXPECT_EQ(count, 6);
    EXPECT_TRUE(LogCapture::anyContains(QStringLiteral(
        "PluginXMLParser::parseOutputConfigFilter : error while parsing 'parseOutputConfigFilter' XML. Error string: ")));
}
