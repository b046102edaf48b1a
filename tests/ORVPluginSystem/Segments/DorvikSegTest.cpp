// Pattern segments: the block reader and the primitive readers against blocks written by an
// independent encoder (tests/fixtures/segment_fixture.py) and against hand-written bytes.
#include "SegmentTestSupport.h"

#include "DorvikSeg.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <limits>

using SegmentTest::Fixture;
using SegmentTest::LogCapture;

namespace {

using DoubleList = std::vector<double> DorvikSeg::*;
using TextField = QString DorvikSeg::*;
using SampleList = std::vector<qint16> DorvikSeg::*;

const std::vector<std::pair<const char *, DoubleList>> kDoubleLists = {
    {"Id", &DorvikSeg::Id},
    {"channels", &DorvikSeg::channels},
    {"PrincipalComponent", &DorvikSeg::PrincipalComponent},
    {"Amplitude", &DorvikSeg::Amplitude},
    {"Duration", &DorvikSeg::Duration},
    {"Nwaves", &DorvikSeg::Nwaves},
    {"Frequency", &DorvikSeg::Frequency},
    {"MembersIndizes", &DorvikSeg::MembersIndizes},
    {"SpikeFeat", &DorvikSeg::SpikeFeat},
    {"isSpike", &DorvikSeg::isSpike},
    {"TransMtx", &DorvikSeg::TransMtx},
    {"isNegative", &DorvikSeg::isNegative},
    {"plusWave", &DorvikSeg::plusWave},
    {"spikeType", &DorvikSeg::spikeType},
    {"PotentialField", &DorvikSeg::PotentialField},
    {"Localization", &DorvikSeg::Localization},
    {"AmplitudeDistribution", &DorvikSeg::AmplitudeDistribution},
    {"ClusterId", &DorvikSeg::ClusterId},
    {"MaxChannel", &DorvikSeg::MaxChannel},
    {"OffsetBegin", &DorvikSeg::OffsetBegin},
    {"OffsetEnd", &DorvikSeg::OffsetEnd},
    {"SpikePotField", &DorvikSeg::SpikePotField},
    {"PeaktimeOffset", &DorvikSeg::PeaktimeOffset},
};
const std::vector<std::pair<const char *, TextField>> kTexts = {
    {"ACNS_MT1", &DorvikSeg::ACNS_MT1},
    {"ACNS_MT2", &DorvikSeg::ACNS_MT2},
    {"ACNS_MOD_FREQ", &DorvikSeg::ACNS_MOD_FREQ},
    {"Orientation", &DorvikSeg::Orientation},
};
const std::vector<std::pair<const char *, SampleList>> kSampleLists = {
    {"RawEEGofSpike", &DorvikSeg::RawEEGofSpike},
    {"ClarvoofSpike", &DorvikSeg::ClarvoofSpike},
};

DorvikSeg fromJson(const QJsonObject &o)
{
    DorvikSeg s;
    s.Begin = SegmentTest::cyple<s_Cyple>(o, "Begin");
    s.End = SegmentTest::cyple<s_Cyple>(o, "End");
    for (const auto &f : kDoubleLists) s.*f.second = SegmentTest::doubles(o, f.first);
    for (const auto &f : kTexts) s.*f.second = o.value(f.first).toString();
    for (const auto &f : kSampleLists) s.*f.second = SegmentTest::int16s(o, f.first);
    return s;
}

void expectEqual(const DorvikSeg &expected, const DorvikSeg &actual)
{
    SegmentTest::expectCypleEq(expected.Begin, actual.Begin, "Begin");
    SegmentTest::expectCypleEq(expected.End, actual.End, "End");
    for (const auto &f : kDoubleLists) EXPECT_EQ(expected.*f.second, actual.*f.second) << f.first;
    for (const auto &f : kTexts) EXPECT_EQ(expected.*f.second, actual.*f.second) << f.first;
    for (const auto &f : kSampleLists) EXPECT_EQ(expected.*f.second, actual.*f.second) << f.first;
}

class DorvikSegBlocks : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Fixture::instance().ok()) << Fixture::instance().error.toStdString(); }
};

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

}  // namespace

// Whole blocks: populated segments with non-ASCII texts and extreme values, empty and 4-byte
// blocks, counts of 0, 1000, 1001 and 2^32-1, a count larger than the segments present, trailing
// bytes, every kind of damaged list and text, texts of 1000 and 1001 bytes and with a zero byte.
TEST_F(DorvikSegBlocks, DecodeFixtureBlocks)
{
    SegmentTest::runDecodeCases<DorvikSeg>(Fixture::instance().cases("pattern", "_cut_", false),
                                           &bin2segments<DorvikSeg>, fromJson, expectEqual);
}

// One populated segment cut at every length: -1, no segment, and the messages name the field
// the cut falls in, at that field's first byte.
TEST_F(DorvikSegBlocks, CutAtEveryByte)
{
    SegmentTest::runDecodeCases<DorvikSeg>(Fixture::instance().cases("pattern", "_cut_", true),
                                           &bin2segments<DorvikSeg>, fromJson, expectEqual);
}

TEST_F(DorvikSegBlocks, DamagedBlocksFailCleanly)
{
    const auto cases = Fixture::instance().cases("pattern", "pattern_three_with_trailing", true);
    ASSERT_EQ(1u, cases.size());
    SegmentTest::runMutations<DorvikSeg>(Fixture::instance().bytes(cases[0]), &bin2segments<DorvikSeg>);
}

// A segment that fails part-way: the fields before the failure hold the new values, the failing
// list is empty, the fields after it keep what they held, and pos stays at the failing field.
TEST_F(DorvikSegBlocks, FailedSegmentKeepsLaterFields)
{
    const auto cases = Fixture::instance().cases("pattern", "pattern_int16_list_3", true);
    ASSERT_EQ(1u, cases.size());
    const QByteArray block = Fixture::instance().bytes(cases[0]);

    LogCapture log;
    int pos = 4;
    DorvikSeg first;
    ASSERT_EQ(0, first.decode(block, pos));

    DorvikSeg seg;
    seg.Amplitude = {99.0};
    seg.ACNS_MT1 = QStringLiteral("old");
    seg.RawEEGofSpike = {1, 2};
    seg.ClarvoofSpike = {3, 4, 5};
    const int segmentStart = pos;
    EXPECT_EQ(-1, seg.decode(block, pos));
    EXPECT_GT(pos, segmentStart);
    EXPECT_EQ(QStringLiteral("KalvoCommon / decodeSeg => decode RawEEGofSpike failed, pos=%1").arg(pos),
              LogCapture::lines().back().second);

    // Values of the fixture's second segment, which fails at RawEEGofSpike.
    EXPECT_EQ(101u, seg.Begin.cycleNum);
    EXPECT_EQ((std::vector<double>{0.0, 3.0, 7.0}), seg.channels);
    EXPECT_EQ(std::vector<double>{20.25}, seg.Amplitude);
    EXPECT_EQ(QStringLiteral("LPD"), seg.ACNS_MT1);
    EXPECT_EQ(QStringLiteral("GRDA 1"), seg.ACNS_MT2);
    EXPECT_TRUE(seg.RawEEGofSpike.empty());
    EXPECT_EQ((std::vector<qint16>{3, 4, 5}), seg.ClarvoofSpike);
}

// The primitives on their own: values, advance, and failures at the edges of the block with pos
// left where it was.
TEST(DorvikSegPrimitives, ReadAndRefuseAtBlockEdges)
{
    const QByteArray block = QByteArray::fromHex("0102030400000000000008c0ff");  // 13 bytes
    LogCapture log;

    int pos = 0;
    quint32 u = 0;
    EXPECT_EQ(0, decodeUint32(block, pos, u));
    EXPECT_EQ(0x04030201u, u);
    EXPECT_EQ(4, pos);

    double d = 0;
    EXPECT_EQ(0, DorvikSeg::decodeDouble(block, pos, d));
    EXPECT_EQ(-3.0, d);
    EXPECT_EQ(12, pos);
    EXPECT_TRUE(LogCapture::lines().empty());

    struct Refusal
    {
        const char *what;
        int pos;
        QString message;
    };
    const Refusal refusals[] = {
        {"uint32", 10, "KalvoCommon => decode uint32 failed, pos=10, DataBlock.size()=13"},
        {"uint32", -1, "KalvoCommon => decode uint32 failed, pos=-1, DataBlock.size()=13"},
        {"uint32", 14, "KalvoCommon => decode uint32 failed, pos=14, DataBlock.size()=13"},
        {"uint32", std::numeric_limits<int>::min(),
         "KalvoCommon => decode uint32 failed, pos=-2147483648, DataBlock.size()=13"},
        {"uint32", std::numeric_limits<int>::max(),
         "KalvoCommon => decode uint32 failed, pos=2147483647, DataBlock.size()=13"},
        {"double", 6, "KalvoCommon => decode double failed, pos=6, DataBlock.size()=13"},
        {"double", -8, "KalvoCommon => decode double failed, pos=-8, DataBlock.size()=13"},
        {"vector", 10, "KalvoCommon => decode vector failed, pos=10, DataBlock.size()=13"},
        {"vector", -4, "KalvoCommon => decode vector failed, pos=-4, DataBlock.size()=13"},
        {"string", 10, "KalvoCommon => decode string failed, pos=10, DataBlock.size()=13"},
        {"string", -4, "KalvoCommon => decode string failed, pos=-4, DataBlock.size()=13"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(r.pos));
        log.clear();
        int p = r.pos;
        std::vector<double> values{1.0};
        QString text = QStringLiteral("kept");
        int result = 0;
        if (QByteArray(r.what) == "uint32") result = decodeUint32(block, p, u);
        else if (QByteArray(r.what) == "double") result = DorvikSeg::decodeDouble(block, p, d);
        else if (QByteArray(r.what) == "vector") result = DorvikSeg::decodeVector(block, p, values);
        else result = DorvikSeg::decodeString(block, p, text);
        EXPECT_EQ(-1, result);
        EXPECT_EQ(r.pos, p);
        ASSERT_EQ(1u, LogCapture::lines().size());
        EXPECT_EQ(QStringLiteral("critical"), LogCapture::lines()[0].first);
        EXPECT_EQ(r.message, LogCapture::lines()[0].second);
    }
}

// Lists are read in place and converted from little-endian; a zero count gives an empty list;
// the position lands exactly past the list.
TEST(DorvikSegPrimitives, ListsAndTexts)
{
    QByteArray block = le32(6) + QByteArray::fromHex("0180ff7f0000") + le32(0) + le32(16);
    const double values[] = {0.5, -1e300};
    for (double v : values) {
        QByteArray b(8, '\0');
        qToLittleEndian(v, b.data());
        block += b;
    }
    block += le32(3) + QByteArray("a\xC3\xA4", 3) + QByteArray("Z");

    LogCapture log;
    int pos = 0;
    std::vector<qint16> samples;
    ASSERT_EQ(0, DorvikSeg::decodeVector(block, pos, samples));
    EXPECT_EQ((std::vector<qint16>{-32767, 32767, 0}), samples);
    EXPECT_EQ(10, pos);

    std::vector<double> empty{7.0};
    ASSERT_EQ(0, DorvikSeg::decodeVector(block, pos, empty));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(14, pos);

    std::vector<double> doubles;
    ASSERT_EQ(0, DorvikSeg::decodeVector(block, pos, doubles));
    EXPECT_EQ((std::vector<double>{0.5, -1e300}), doubles);
    EXPECT_EQ(34, pos);

    QString text;
    ASSERT_EQ(0, DorvikSeg::decodeString(block, pos, text));
    EXPECT_EQ(QString::fromUtf8("a\xC3\xA4"), text);
    EXPECT_EQ(41, pos);
    EXPECT_TRUE(LogCapture::lines().empty());

    // A list that runs past the block fails without a message of its own and is left empty.
    const QByteArray shortList = le32(16) + QByteArray(8, '\0');
    pos = 0;
    doubles = {1.0};
    EXPECT_EQ(-1, DorvikSeg::decodeVector(shortList, pos, doubles));
    EXPECT_TRUE(doubles.empty());
    EXPECT_EQ(0, pos);
    EXPECT_TRUE(LogCapture::lines().empty());
}
