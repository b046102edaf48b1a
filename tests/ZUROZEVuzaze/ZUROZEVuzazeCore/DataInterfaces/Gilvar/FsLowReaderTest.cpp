// The ZAdoza text syntax, field widths, start marker and letter-case lookup, below the interface.
#include "fsLowReader.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// A case with kept false has no parsed content to compare: the loop skips the checks of key and
// values for it.
struct LineCase
{
    // A QByteArray rather than a C string, so that the last case can carry a NUL byte followed by
    // more text.
    QByteArray input;
    bool kept;
    const char *key;
    std::vector<QByteArray> values;
};

TEST(FsLowLineTest, ParsesTheCommonSyntax)
{
    // Blanks before the key stay and those after it go. Quotes stay in the value and shield their
    // commas. For "k=%%%" the first two signs collapse into one and the third stays, giving "%%".
    const LineCase cases[] = {
        {"Key=value", true, "Key", {"value"}},
        {"  Key \t= value  ", true, "  Key", {"value"}},
        {"a=a,\"b,c\",d", true, "a", {"a", "\"b,c\"", "d"}},
        {"k= x ,  y,,z ", true, "k", {"x ", "y", "", "z"}},
        {"k=\"un,closed", true, "k", {"\"un,closed"}},
        {"k=1 # comment, with comma", true, "k", {"1"}},
        {"k=a\\#b # still in", true, "k", {"a#b # still in"}},
        {"k=50%% # done", true, "k", {"50%"}},
        {"k=%%%", true, "k", {"%%"}},
        {"# only a comment", false, "", {}},
        {"   \t\r\n", false, "", {}},
        {"NoEquals here", true, "NoEquals here", {}},
        {"Key=", true, "Key", {}},
        {"Key=   ", true, "Key", {}},
        {"=v", true, "", {"v"}},
        {QByteArray("k=a\0,b", 6), true, "k", {"a"}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.input.constData());
        fsLowLine line;
        ASSERT_EQ(fsLowParseLine(c.input, line), c.kept);
        if (!c.kept)
            continue;
        EXPECT_EQ(line.key, QByteArray(c.key));
        // The stored count and the list have to agree: "Key=" yields no value, not one empty
        // value.
        EXPECT_EQ(line.valueCount, int(c.values.size()));
        EXPECT_EQ(line.values, c.values);
    }
}

// Values are numbered from 1, so "=1,,x" has values 1 to 3, and the indices 0, 4 and 99 must read
// as missing.
TEST(FsLowLineTest, KeysAreCutAndMissingValuesReadAsEmptyAndZero)
{
    fsLowLine line;
    ASSERT_TRUE(fsLowParseLine(QByteArray(100, 'K') + "=1,,x", line));
    EXPECT_EQ(line.key, QByteArray(63, 'K'));
    EXPECT_EQ(line.integer(1), 1);
    EXPECT_EQ(line.text(2), QByteArray());
    EXPECT_EQ(line.integer(2), 0);
    EXPECT_EQ(line.real(2), 0.0);
    EXPECT_EQ(line.integer(3), 0);  // "x"
    EXPECT_EQ(line.text(4), QByteArray());
    EXPECT_EQ(line.text(0), QByteArray());
    EXPECT_EQ(line.real(99), 0.0);
}

TEST(FsLowLineTest, NumbersReadLikeTheCRuntime)
{
    // The integer stops at the first character that is no digit, so "1e3" is 1 as an integer but
    // 1000 as a real. Integers beyond 64 bits are clamped to the nearest limit.
    const struct
    {
        const char *text;
        qint64 integer;
        double real;
    } cases[] = {
        {"42", 42, 42.0},
        {"  -17xyz", -17, -17.0},
        {"+8", 8, 8.0},
        {"3.75", 3, 3.75},
        {"1e3", 1, 1000.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"99999999999999999999999", std::numeric_limits<qint64>::max(), 1e23},
        {"-99999999999999999999999", std::numeric_limits<qint64>::min(), -1e23},
        {"256,5", 256, 256.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fsLowToInteger(c.text), c.integer);
        EXPECT_EQ(fsLowToReal(c.text), c.real);
    }
    // Stream extraction gives the largest value for a real that overflows, never inf or NaN.
    EXPECT_EQ(fsLowToReal("1e999"), std::numeric_limits<double>::max());
    EXPECT_EQ(fsLowToReal("nan"), 0.0);
    EXPECT_EQ(fsLowToReal("inf"), 0.0);
}

TEST(FsLowLineTest, TextsAreCutWithoutSplittingUtf8)
{
    const QByteArray ascii62(62, 'a');
    const QByteArray umlaut("\xC3\xA4");        // two bytes
    const QByteArray euro("\xE2\x82\xAC");      // three bytes
    const QByteArray emoji("\xF0\x9F\x98\x80");  // four bytes
    // 62 + 2 bytes exceed the width by one, and a cut at 63 would split the umlaut, so the whole
    // character goes.
    EXPECT_EQ(fsLowCut(ascii62 + umlaut, 63), ascii62);
    EXPECT_EQ(fsLowCut(QByteArray(61, 'a') + umlaut + "b", 63), QByteArray(61, 'a') + umlaut);
    EXPECT_EQ(fsLowCut(QByteArray(61, 'a') + euro, 63), QByteArray(61, 'a'));
    EXPECT_EQ(fsLowCut(QByteArray(60, 'a') + emoji, 63), QByteArray(60, 'a'));
    // 59 + 4 is exactly 63, so nothing may be cut.
    EXPECT_EQ(fsLowCut(QByteArray(59, 'a') + emoji, 63), QByteArray(59, 'a') + emoji);
    EXPECT_EQ(fsLowCut(QByteArray(80, 'b'), 63), QByteArray(63, 'b'));
    // Not UTF-8: continuation bytes without a lead are cut like any byte.
    EXPECT_EQ(fsLowCut(QByteArray(70, '\x80'), 63), QByteArray(63, '\x80'));
    // No four-byte character fits these widths; a partial one would show up as a replacement
    // character when decoded.
    for (int width : {0, 1, 2, 3}) {
        const QByteArray cut = fsLowCut(emoji + emoji, width);
        EXPECT_LE(cut.size(), width);
        EXPECT_FALSE(QString::fromUtf8(cut).contains(QChar::ReplacementCharacter)) << width;
    }
}

TEST(FsLowStartTest, ReadsMonthDayYearAndTime)
{
    // The order is year, month, day, hour, minute, second, millisecond, although the text puts the
    // month first.
    qint16 f[7] = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(fsLowParseStart("\\\"01.31.2020\\\" \\\"10:20:30.500\\\"", f));
    EXPECT_EQ(std::vector<int>(f, f + 7), (std::vector<int>{2020, 1, 31, 10, 20, 30, 500}));
    // The fields are not checked for range here: hour -1 and minute 99 pass. The digits after the
    // point are a plain number, so ".7" is 7 milliseconds, not 700.
    ASSERT_TRUE(fsLowParseStart("\\\" 2. 3.1999\\\"\\\"-1:99:0.7\\\"", f));
    EXPECT_EQ(std::vector<int>(f, f + 7), (std::vector<int>{1999, 2, 3, -1, 99, 0, 7}));
    for (const char *bad : {"01.31.2020 10:20:30.500", "\\\"01.31.2020\\\" \\\"10:20:30\\\"",
                            "\\\"01-31-2020\\\" \\\"10:20:30.500\\\"", "\\\"01.31.99999\\\" \\\"10:20:30.500\\\"",
                            "\\\"01.31.2020\\\" \\\"10:20:30.500", "", "\\\"", "\\\"1.2.3\\\" \\\"4:5:6.\\\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fsLowParseStart(bad, f));
    }
}

TEST(FsLowResolveCaseTest, FindsComponentsWhateverTheirCase)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("resolve"));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("Data/Sub")));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + "/Data/Sub/RawData", "x"));
    const QByteArray base = QFile::encodeName(dir);
    EXPECT_EQ(fsLowResolveCase(base + "/data/sub/rawdata"), base + "/Data/Sub/RawData");
    EXPECT_EQ(fsLowResolveCase(base + "/DATA//SUB/RAWDATA"), base + "/Data/Sub/RawData");
    EXPECT_EQ(fsLowResolveCase(base + "/Data/Sub/RawData"), base + "/Data/Sub/RawData");
    // If one component is not found, the path comes back as given, without the corrected case of
    // the folders before it.
    EXPECT_EQ(fsLowResolveCase(base + "/data/sub/missing"), base + "/data/sub/missing");
    EXPECT_EQ(fsLowResolveCase(base + "/nothing/rawdata"), base + "/nothing/rawdata");
    // Of names that differ only in case, the same one every time.
    ASSERT_TRUE(QuorvexTest::writeFile(dir + "/Data/Sub/RAWDATA", "y"));
    // Both spellings exist now and neither equals the request; the expected RAWDATA comes first in
    // byte order, as 'A' sorts before 'a'.
    EXPECT_EQ(fsLowResolveCase(base + "/data/sub/rawData"), base + "/Data/Sub/RAWDATA");
}

}  // namespace
