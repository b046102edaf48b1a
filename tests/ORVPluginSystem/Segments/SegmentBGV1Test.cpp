// Background segments: the block reader, the encoder and the validity check against blocks and
// bytes written by an independent encoder (tests/fixtures/segment_fixture.py).
#include "SegmentTestSupport.h"

#include "SegmentBufferTyped.h"

#include <gtest/gtest.h>

#include <cstring>

using SegmentTest::Fixture;
using SegmentTest::LogCapture;

namespace {

using DoubleList = std::vector<double> SegmentBGV1::*;
const std::vector<std::pair<const char *, DoubleList>> kLists = {
    {"Id", &SegmentBGV1::Id},
    {"Voltage", &SegmentBGV1::Voltage},
    {"FreqDist", &SegmentBGV1::FreqDist},
    {"aEEG", &SegmentBGV1::aEEG},
    {"Continuity", &SegmentBGV1::Continuity},
};

SegmentBGV1 fromJson(const QJsonObject &o)
{
    SegmentBGV1 s;
    s.Begin = SegmentTest::cyple<s_Cyple>(o, "Begin");
    s.End = SegmentTest::cyple<s_Cyple>(o, "End");
    for (const auto &f : kLists) s.*f.second = SegmentTest::doubles(o, f.first);
    return s;
}

void expectEqual(const SegmentBGV1 &expected, const SegmentBGV1 &actual)
{
    SegmentTest::expectCypleEq(expected.Begin, actual.Begin, "Begin");
    SegmentTest::expectCypleEq(expected.End, actual.End, "End");
    for (const auto &f : kLists) EXPECT_EQ(expected.*f.second, actual.*f.second) << f.first;
}

class SegmentBGV1Blocks : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Fixture::instance().ok()) << Fixture::instance().error.toStdString(); }
};

}  // namespace

// Populated segments with trailing bytes, empty and 4-byte blocks, counts of 1000 and 1001, a
// count larger than the segments present, a Voltage list of 20 bytes, a list count of 2^32-1.
TEST_F(SegmentBGV1Blocks, DecodeFixtureBlocks)
{
    SegmentTest::runDecodeCases<SegmentBGV1>(Fixture::instance().cases("background", "_cut_", false),
                                             &bin2segments<SegmentBGV1>, fromJson, expectEqual);
}

TEST_F(SegmentBGV1Blocks, CutAtEveryByte)
{
    SegmentTest::runDecodeCases<SegmentBGV1>(Fixture::instance().cases("background", "_cut_", true),
                                             &bin2segments<SegmentBGV1>, fromJson, expectEqual);
}

TEST_F(SegmentBGV1Blocks, DamagedBlocksFailCleanly)
{
    const auto cases = Fixture::instance().cases("background", "background_three_with_trailing", true);
    ASSERT_EQ(1u, cases.size());
    SegmentTest::runMutations<SegmentBGV1>(Fixture::instance().bytes(cases[0]), &bin2segments<SegmentBGV1>);
}

// encode writes exactly the independent encoder's bytes, exactly encodedSize of them (a default
// segment is 52), and decode reads them back to an equal segment.
TEST_F(SegmentBGV1Blocks, EncodeMatchesIndependentBytes)
{
    const QJsonArray cases = Fixture::instance().encodeCases;
    ASSERT_FALSE(cases.isEmpty());
    for (const auto &v : cases) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE(c.value("name").toString().toStdString());
        const QByteArray expected = Fixture::instance().bytes(c);
        const SegmentBGV1 seg = fromJson(c.value("segment").toObject());
        if (c.value("segment").toObject().isEmpty()) {
            EXPECT_EQ(52, seg.encodedSize());
        }
        ASSERT_EQ(expected.size(), seg.encodedSize());

        // Guard bytes after the buffer show any write past encodedSize.
        QByteArray buffer(expected.size() + 16, '\x5A');
        char *out = buffer.data();
        seg.encode(out);
        EXPECT_EQ(buffer.data() + expected.size(), out);
        EXPECT_EQ(expected, buffer.left(expected.size()));
        EXPECT_EQ(QByteArray(16, '\x5A'), buffer.mid(expected.size()));

        SegmentBGV1 back;
        back.Voltage = {1.0};
        int pos = 0;
        ASSERT_EQ(0, back.decode(buffer, pos));
        EXPECT_EQ(expected.size(), pos);
        expectEqual(seg, back);
    }
}

TEST(SegmentBGV1Validity, IdMustHoldExactlyOneValue)
{
    const std::vector<std::vector<double>> ids = {{}, {7.0}, {7.0, 8.0}};
    for (const auto &id : ids) {
        SCOPED_TRACE(id.size());
        SegmentBGV1 seg;
        seg.Id = id;
        LogCapture log;
        const bool usable = id.size() == 1;
        EXPECT_EQ(usable ? 0 : -1, seg.isValid());
        if (usable) {
            EXPECT_TRUE(LogCapture::lines().empty());
        } else {
            ASSERT_EQ(1u, LogCapture::lines().size());
            EXPECT_EQ(std::make_pair(QStringLiteral("warning"), QStringLiteral("Segment without Id")),
                      LogCapture::lines()[0]);
        }
    }
}
