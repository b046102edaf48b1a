// The display filters of the filter key against scipy.signal designs of the same filters, run
// forward and backward: every key's measured magnitude response (from its impulse response) must
// follow the design, the notch must take 50 Hz down by 30 dB or more while leaving 10 Hz within
// 0.5 dB, and the low- and high-pass keys must be 3 dB down near their nominal frequencies.
#include "ZeroPhaseFilter.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

struct KeyCase
{
    const char *key;
    const char *kind;
    double hz;
};

const KeyCase keyCases[] = {
    {"notch_50,lowpass_None,highpass_None", "notch", 50},
    {"notch_raw,lowpass_10,highpass_None", "lowpass", 10},
    {"notch_raw,lowpass_15,highpass_None", "lowpass", 15},
    {"notch_raw,lowpass_20,highpass_None", "lowpass", 20},
    {"notch_raw,lowpass_30,highpass_None", "lowpass", 30},
    {"notch_raw,lowpass_45,highpass_None", "lowpass", 45},
    {"notch_raw,lowpass_70,highpass_None", "lowpass", 70},
    {"notch_raw,lowpass_None,highpass_02", "highpass", 0.2},
    {"notch_raw,lowpass_None,highpass_05", "highpass", 0.5},
    {"notch_raw,lowpass_None,highpass_1", "highpass", 1},
    {"notch_raw,lowpass_None,highpass_2", "highpass", 2},
    {"notch_raw,lowpass_None,highpass_5", "highpass", 5},
};

// Writes the filtered unit impulse of the key's filter for the reference script; false when the
// key configures no filter.
bool writeImpulseResponse(const KeyCase &c, double rate, const QString &path)
{
    ZeroPhaseFilter filter;
    QString error;
    if (!filter.configure(QString::fromLatin1(c.key), rate, error) || !filter.isActive())
        return false;
    const int samples = int(rate) * 128;
    std::vector<float> impulse(size_t(samples), 0.0f);
    impulse[size_t(samples / 2)] = 1.0f;
    filter.filterChannel(impulse.data(), impulse.size());

    QJsonObject meta{{"rate", rate}, {"kind", c.kind}, {"hz", c.hz}, {"samples", samples}};
    const QByteArray json = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    QByteArray input;
    const qint32 n = json.size();
    input.append(reinterpret_cast<const char *>(&n), 4);
    input.append(json);
    input.append(reinterpret_cast<const char *>(impulse.data()), int(impulse.size() * sizeof(float)));
    return QuorvexTest::writeFile(path, input);
}

TEST(ZeroPhaseFilter, EveryKeyFollowsTheScipyDesignAndMeetsItsCorner)
{
    struct Run
    {
        const KeyCase *key;
        double rate;
    };
    std::vector<Run> runs;
    QStringList args{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/filter_scipy_reference.py")};
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("filter"));
    for (double rate : {256.0, 1000.0}) {
        for (const KeyCase &c : keyCases) {
            const QString path = dir + QStringLiteral("/%1.bin").arg(runs.size());
            ASSERT_TRUE(writeImpulseResponse(c, rate, path)) << c.key;
            runs.push_back({&c, rate});
            args << path;
        }
    }
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err, 120000), 0)
        << "scipy reference failed (python3-scipy missing?): " << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(size_t(lines.size()), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const KeyCase &c = *runs[i].key;
        SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(int(runs[i].rate)) + " Hz");
        const QJsonObject r = QJsonDocument::fromJson(lines[int(i)]).object();
        EXPECT_LT(r["maxDeviationDb"].toDouble(1e9), 0.05);
        if (QLatin1String(c.kind) == QLatin1String("notch")) {
            EXPECT_LE(r["gainAtNotchDb"].toDouble(), -30.0);
            EXPECT_LE(std::abs(r["gainAt10Db"].toDouble(1e9)), 0.5);
        } else {
            ASSERT_TRUE(r.contains("minus3Hz"));
            EXPECT_NEAR(r["minus3Hz"].toDouble(), c.hz, 0.03 * c.hz);
        }
    }
}

TEST(ZeroPhaseFilter, ALowPassTheMenuOffersCloseToNyquistFollowsTheScipyDesign)
{
    // The menu offers every low-pass up to one hertz below half the sampling rate: at 62, 92 and
    // 144 samples/s the 30, 45 and 70 Hz low-passes lie within 5 % of the Nyquist frequency and
    // still have the band above them to remove. Each must be applied as designed, not leave the
    // page unfiltered.
    const struct
    {
        KeyCase key;
        double rate;
    } cases[] = {
        {{"notch_raw,lowpass_30,highpass_None", "lowpass", 30}, 62.0},
        {{"notch_raw,lowpass_45,highpass_None", "lowpass", 45}, 92.0},
        {{"notch_raw,lowpass_45,highpass_None", "lowpass", 45}, 94.0},
        {{"notch_raw,lowpass_70,highpass_None", "lowpass", 70}, 144.0},
    };
    QStringList args{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/filter_scipy_reference.py")};
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("filterNearNyquist"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString path = dir + QStringLiteral("/%1.bin").arg(i);
        ASSERT_TRUE(writeImpulseResponse(cases[i].key, cases[i].rate, path))
            << cases[i].key.key << " at " << cases[i].rate << " samples/s configures no filter";
        args << path;
    }
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err, 120000), 0)
        << "scipy reference failed (python3-scipy missing?): " << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(size_t(lines.size()), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].key.key) + " at " + std::to_string(int(cases[i].rate)) + " samples/s");
        const QJsonObject r = QJsonDocument::fromJson(lines[int(i)]).object();
        EXPECT_LT(r["maxDeviationDb"].toDouble(1e9), 0.05);
        ASSERT_TRUE(r.contains("minus3Hz"));
        EXPECT_NEAR(r["minus3Hz"].toDouble(), cases[i].key.hz, 0.03 * cases[i].key.hz);
    }
}

TEST(ZeroPhaseFilter, KeysParseToTheirFrequencies)
{
    struct Case
    {
        const char *key;
        double notch, low, high;
        bool ok;
    } cases[] = {
        {"notch_50,lowpass_None,highpass_None", 50, 0, 0, true},
        {"notch_raw,lowpass_70,highpass_02", 0, 70, 0.2, true},
        {"notch_raw,lowpass_45,highpass_05", 0, 45, 0.5, true},
        {"notch_raw,lowpass_None,highpass_5", 0, 0, 5, true},
        {"notch_raw,bandpass_3,highpass_None", 0, 0, 0, false},
        {"notch_raw,lowpass_abc,highpass_None", 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        double notch = -1, low = -1, high = -1;
        QString error;
        ASSERT_EQ(ZeroPhaseFilter::parseKey(QString::fromLatin1(c.key), notch, low, high, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_DOUBLE_EQ(notch, c.notch);
        EXPECT_DOUBLE_EQ(low, c.low);
        EXPECT_DOUBLE_EQ(high, c.high);
    }
}

TEST(ZeroPhaseFilter, CornersAtOrAboveNyquistLeaveTheSignalAlone)
{
    // 100 samples/s: a 50 Hz notch and a 70 Hz low-pass have nothing to remove.
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QStringLiteral("notch_50,lowpass_70,highpass_None"), 100.0, error));
    EXPECT_FALSE(filter.isActive());
    EXPECT_EQ(filter.rollSeconds(), 0);
}

TEST(ZeroPhaseFilter, AnOffsetDoesNotRingAtTheBlockEdges)
{
    // A constant far from zero through the high-pass: without the steady-state start the first
    // and last seconds would swing by the whole offset.
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QStringLiteral("notch_50,lowpass_30,highpass_05"), 256.0, error));
    std::vector<float> block(256 * 20, 500.0f);
    filter.filterChannel(block.data(), block.size());
    for (float v : block)
        ASSERT_NEAR(v, 0.0f, 0.05f);
}

TEST(ZeroPhaseFilter, ManyChannelsAtOnceEqualOneAtATime)
{
    // 19 channels run as lanes of eight (the last group partly empty); the kept middle of each
    // must equal that channel filtered alone and then cut.
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QStringLiteral("notch_50,lowpass_45,highpass_1"), 256.0, error));
    const size_t count = 256 * 12, channels = 19, keepFrom = 256 * 3, keepCount = 256 * 6;
    std::vector<float> in(count * channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < count; ++i)
            in[c * count + i] = float(100.0 * std::sin(0.01 * double(i * (c + 1))) + double(c) * 7.0 + double(i % 13));
    std::vector<float> out(keepCount * channels, -1.0f);
    std::vector<float> scratch;
    filter.filterChannels(in.data(), count, channels, keepFrom, keepCount, out.data(), scratch);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<float> alone(in.begin() + long(c * count), in.begin() + long((c + 1) * count));
        filter.filterChannel(alone.data(), alone.size());
        for (size_t i = 0; i < keepCount; ++i)
            ASSERT_FLOAT_EQ(out[c * keepCount + i], alone[keepFrom + i]) << "channel " << c << ", sample " << i;
    }
}

TEST(ZeroPhaseFilter, APageFilteredInItsPiecesEqualsThePageCutFromOneBlock)
{
    // The roll before, the page and the roll after as three blocks: the page, filtered where it
    // lies, must equal the page kept from the three filtered as one block. With and without
    // either roll, lanes partly empty, and a block large enough to run on several threads. A
    // channel without numbers (NaN, a float recording's missing samples) stays NaN and leaves the
    // channels filtered beside it as they are.
    struct Case
    {
        size_t channels, lead, page, trail;
        bool firstChannelNaN;
    } cases[] = {{19, 768, 1536, 768, false}, {19, 0, 1536, 768, false}, {19, 768, 1536, 0, false},
                 {8, 0, 1000, 0, false},      {40, 10240, 30000, 10240, false}, {19, 768, 1536, 768, true}};
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QStringLiteral("notch_50,lowpass_70,highpass_05"), 2048.0, error));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.lead) + " + " + std::to_string(c.page)
                     + " + " + std::to_string(c.trail));
        const size_t count = c.lead + c.page + c.trail;
        std::vector<float> whole(count * c.channels);
        for (size_t ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < count; ++i)
                whole[ch * count + i] = float(300.0 + 50.0 * std::sin(0.002 * double(i * (ch + 3)))
                                              + 20.0 * std::sin(2 * M_PI * 50.0 * double(i) / 2048.0) + double(ch) * 11.0
                                              + double(i % 23));
        if (c.firstChannelNaN)
            std::fill_n(whole.begin(), count, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> expected(c.page * c.channels);
        std::vector<float> scratch;
        filter.filterChannels(whole.data(), count, c.channels, c.lead, c.page, expected.data(), scratch);
        const auto piece = [&](size_t from, size_t n) {
            std::vector<float> part(n * c.channels);
            for (size_t ch = 0; ch < c.channels; ++ch)
                std::copy_n(whole.begin() + long(ch * count + from), n, part.begin() + long(ch * n));
            return part;
        };
        const std::vector<float> lead = piece(0, c.lead), trail = piece(c.lead + c.page, c.trail);
        std::vector<float> page = piece(c.lead, c.page);
        ZeroPhasePieces pieces(filter, c.channels);
        pieces.lead(lead.data(), c.lead);
        pieces.forward(page.data(), c.page);
        pieces.finish(trail.data(), c.trail);
        for (size_t i = 0; i < page.size(); ++i) {
            if (std::isnan(expected[i]))
                ASSERT_TRUE(std::isnan(page[i])) << "channel " << i / c.page << ", sample " << i % c.page;
            else
                ASSERT_FLOAT_EQ(page[i], expected[i]) << "channel " << i / c.page << ", sample " << i % c.page;
        }
    }
}

TEST(ZeroPhaseFilter, SamplesMissingInAChannelLeaveTheRestOfItFiltered)
{
    // A float recording's missing samples are NaN. They stay NaN, and the recorded stretches
    // before and after them come out as each stretch filtered on its own, also when the missing
    // samples lie in the roll before or after a page filtered in pieces; the channels beside it
    // are not touched. Before, one missing sample made the channel's whole block NaN.
    struct Case
    {
        size_t from, to;  // the missing samples of channel 1
    } cases[] = {{5000, 5001}, {5000, 5256}, {0, 300}, {9900, 10240}, {100, 200}, {10000, 10100}};
    const size_t count = 10240, channels = 3, lead = 1024, page = 8192;
    ZeroPhaseFilter filter;
    QString error;
    ASSERT_TRUE(filter.configure(QStringLiteral("notch_50,lowpass_70,highpass_05"), 1024.0, error));
    for (const Case &c : cases) {
        SCOPED_TRACE("missing " + std::to_string(c.from) + " ... " + std::to_string(c.to - 1));
        std::vector<float> in(count * channels);
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < count; ++i)
                in[ch * count + i] = float(200.0 + 60.0 * std::sin(0.004 * double(i * (ch + 2)))
                                           + 15.0 * std::sin(2 * M_PI * 50.0 * double(i) / 1024.0) + double(i % 19));
        std::fill(in.begin() + long(count + c.from), in.begin() + long(count + c.to),
                  std::numeric_limits<float>::quiet_NaN());
        std::vector<float> out(in.size());
        std::vector<float> scratch;
        filter.filterChannels(in.data(), count, channels, 0, count, out.data(), scratch);
        // Channel 1 as its recorded stretches filtered one by one; the others as filtered alone.
        std::vector<float> expected(in);
        const auto alone = [&](size_t from, size_t to) {
            if (to > from)
                filter.filterChannel(expected.data() + from, to - from);
        };
        alone(0, count);
        alone(count, count + c.from);
        alone(count + c.to, 2 * count);
        alone(2 * count, 3 * count);
        for (size_t i = 0; i < out.size(); ++i) {
            if (std::isnan(expected[i]))
                ASSERT_TRUE(std::isnan(out[i])) << "channel " << i / count << ", sample " << i % count;
            else
                ASSERT_NEAR(out[i], expected[i], 1e-3) << "channel " << i / count << ", sample " << i % count;
        }
        // The page in pieces: as the page cut from the block.
        const auto piece = [&](size_t from, size_t n) {
            std::vector<float> part(n * channels);
            for (size_t ch = 0; ch < channels; ++ch)
                std::copy_n(in.begin() + long(ch * count + from), n, part.begin() + long(ch * n));
            return part;
        };
        const size_t trail = count - lead - page;
        const std::vector<float> before = piece(0, lead), after = piece(lead + page, trail);
        std::vector<float> pagePiece = piece(lead, page);
        ZeroPhasePieces pieces(filter, channels);
        pieces.lead(before.data(), lead);
        pieces.forward(pagePiece.data(), page);
        pieces.finish(after.data(), trail);
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < page; ++i) {
                const float want = out[ch * count + lead + i];
                const float got = pagePiece[ch * page + i];
                if (std::isnan(want))
                    ASSERT_TRUE(std::isnan(got)) << "piece, channel " << ch << ", sample " << i;
                else
                    ASSERT_NEAR(got, want, 1e-3) << "piece, channel " << ch << ", sample " << i;
            }
    }
}

TEST(ZeroPhaseFilter, TheWideAndTheNarrowVectorsGiveTheSamePage)
{
    // Processors with AVX2 and FMA run the filters' loop on wider vectors (with fused
    // multiply-adds, so the last bits may differ); QUORVEX_FILTER_VECTORS=sse2 runs the narrow one.
    const char *keys[] = {"notch_50,lowpass_None,highpass_None", "notch_raw,lowpass_70,highpass_None",
                          "notch_50,lowpass_70,highpass_05", "notch_50,lowpass_15,highpass_5"};
    const size_t count = 2048 * 6, channels = 11, keepFrom = 2048, keepCount = 2048 * 4;
    std::vector<float> in(count * channels);
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < count; ++i)
            in[c * count + i] = float(80.0 * std::sin(0.003 * double(i * (c + 2))) + 20.0 * std::sin(2 * M_PI * 50.0 * double(i) / 2048.0)
                                      + double(c) * 31.0 + double(i % 17));
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        ZeroPhaseFilter filter;
        QString error;
        ASSERT_TRUE(filter.configure(QString::fromLatin1(key), 2048.0, error));
        std::vector<float> scratch;
        std::vector<float> wide(keepCount * channels), narrow(keepCount * channels);
        qunsetenv("QUORVEX_FILTER_VECTORS");
        filter.filterChannels(in.data(), count, channels, keepFrom, keepCount, wide.data(), scratch);
        qputenv("QUORVEX_FILTER_VECTORS", "sse2");
        filter.filterChannels(in.data(), count, channels, keepFrom, keepCount, narrow.data(), scratch);
        qunsetenv("QUORVEX_FILTER_VECTORS");
        double largest = 0.0;
        for (size_t i = 0; i < wide.size(); ++i)
            largest = std::max(largest, std::fabs(double(wide[i]) - double(narrow[i])));
        EXPECT_LT(largest, 1e-3) << "uV apart";
    }
}

}  // namespace
