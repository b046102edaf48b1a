// The spike plot's sample buffer: its first allocation and time row, the negated samples and the
// stacked display rows, the refused sizes, and growth that keeps what is held, makes room for
// the whole block and for every channel of it.
#include "SpikePlotData.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

ublas_matrix_fc block(int rows, int columns, float first)
{
    ublas_matrix_fc m(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m(r, c) = first + r + 1000.0f * c;
    return m;
}

// The plot's order for one block of `rows` samples: size, time entries, samples, count.
void feed(SpikePlotData &d, int &written, int rows, int channels, float first)
{
    d.channelCount = channels;
    d.assignTimeData(written, 0.0);
    d.fillData(written, block(rows, channels, first));
    written += rows;
    d.sampleCount = written;
}

TEST(SpikePlotData, FirstAllocationHoldsOneSecondFor130ChannelsWithItsTimeRow)
{
    SpikePlotData d;
    d.samplingRate = 256;
    d.channelCount = 3;
    ASSERT_TRUE(d.initializeData(256, 130));
    EXPECT_TRUE(d.initialised);
    EXPECT_EQ(d.bufferLength, 256);
    EXPECT_EQ(d.bufferChannels, 130);
    for (int k : {0, 1, 127, 255})
        EXPECT_DOUBLE_EQ(d.getTimeValue(k), (k + 1) / 256.0);
    d.timeOffset = 0.4;
    d.fillData(0, block(4, 3, 12.5f));
    EXPECT_DOUBLE_EQ(d.data[0][0], -12.5);
    EXPECT_DOUBLE_EQ(d.data[2][3], -(15.5 + 2000.0));
    for (int k : {0, 255})
        EXPECT_DOUBLE_EQ(d.getTimeValue(k), 0.4 + static_cast<double>(1.0f / 256.0f) * (k + 1));
}

TEST(SpikePlotData, DisplayRowsStackChannelZeroHighest)
{
    SpikePlotData d;
    d.samplingRate = 100;
    d.channelCount = 4;
    ASSERT_TRUE(d.initializeData(100, 130));
    d.fillData(0, block(2, 4, 12.5f));
    d.calculateDisplayData(175.0, 2);
    const double baselines[] = {700, 525, 350, 175};
    for (int j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(d.displayData[j][0], baselines[j] - 12.5 - 1000.0 * j) << j;
        EXPECT_DOUBLE_EQ(d.displayData[j][1], baselines[j] - 13.5 - 1000.0 * j) << j;
        EXPECT_DOUBLE_EQ(d.displayData[j][2], 0.0) << "beyond the count stays";
    }
}

TEST(SpikePlotData, RefusedSizesLeaveTheBufferAsItWas)
{
    struct Case
    {
        const char *name;
        std::function<bool(SpikePlotData &)> call;
    };
    const Case cases[] = {
        {"no samples", [](SpikePlotData &d) { return d.initializeData(0, 130); }},
        {"no channels", [](SpikePlotData &d) { return d.initializeData(256, 0); }},
        {"too many samples", [](SpikePlotData &d) { return d.initializeData(16777216, 130); }},
        {"too many channels", [](SpikePlotData &d) { return d.reinitializeBuffer(256, 65536); }},
        {"negative length", [](SpikePlotData &d) { return d.reinitializeBuffer(-1, 4); }},
        {"growth beyond the channel limit", [](SpikePlotData &d) { return d.resizeBuffer(10, 70000); }},
        {"negative growth", [](SpikePlotData &d) { return d.resizeBuffer(10, -1); }},
        {"growth beyond the length limit", [](SpikePlotData &d) { return d.resizeBuffer(16777216, 4); }},
    };
    for (const Case &c : cases) {
        SpikePlotData d;
        d.samplingRate = 256;
        d.channelCount = 2;
        ASSERT_TRUE(d.initializeData(256, 130));
        d.fillData(0, block(1, 2, 7.0f));
        double *const row = d.data[1];
        EXPECT_FALSE(c.call(d)) << c.name;
        EXPECT_TRUE(d.initialised) << c.name;
        EXPECT_EQ(d.data[1], row) << c.name;
        EXPECT_EQ(d.bufferLength, 256) << c.name;
        EXPECT_DOUBLE_EQ(d.data[1][0], -1007.0) << c.name;
    }
}

TEST(SpikePlotData, TimeEntriesOutsideTheRowAreNeitherReadNorWritten)
{
    SpikePlotData d;
    d.samplingRate = 256;
    EXPECT_EQ(d.getTimeValue(0), 0.0) << "nothing allocated yet";
    ASSERT_TRUE(d.initializeData(256, 130));
    d.assignTimeData(256, 99.0);
    d.assignTimeData(-1, 99.0);
    EXPECT_EQ(d.getTimeValue(-1), 0.0);
    EXPECT_EQ(d.getTimeValue(256), 0.0);
    d.assignTimeData(255, 42.0);
    EXPECT_EQ(d.getTimeValue(255), 42.0);
}

// A rate of 0 has no sample period: the time row stays finite instead of dividing by it.
TEST(SpikePlotData, RateOfZeroGivesFiniteTimes)
{
    SpikePlotData d;
    d.samplingRate = 0;
    d.channelCount = 1;
    ASSERT_TRUE(d.initializeData(16, 1));
    d.timeOffset = 0.25;
    d.fillData(0, block(4, 1, 0.0f));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(d.getTimeValue(k), 0.25) << k;
}

// Growth as blocks arrive: every sample ever written is still in its row, the whole block found
// room, and blocks with as many channels as the buffer has rows or more get rows of their own.
TEST(SpikePlotData, GrowthKeepsHeldSamplesAndMakesRoomForEveryBlock)
{
    struct Case
    {
        const char *name;
        int rate;
        int blockRows;
        int blocks;
        int channels;
    };
    const Case cases[] = {
        {"short blocks past one second", 256, 64, 10, 4},
        {"one block longer than the room", 100, 250, 2, 3},
        {"130 channels past one second", 128, 64, 5, 130},
        {"131 channels from the first block", 64, 32, 4, 131},
        {"growth far past the first allocation", 10, 7, 40, 2},
    };
    for (const Case &c : cases) {
        SpikePlotData d;
        d.samplingRate = c.rate;
        d.channelCount = c.channels;
        ASSERT_TRUE(d.initializeData(c.rate, 130)) << c.name;
        QSignalSpy errors(&d, &SpikePlotData::sig_sendGUIError);
        int written = 0;
        for (int b = 0; b < c.blocks; ++b)
            feed(d, written, c.blockRows, c.channels, static_cast<float>(b * c.blockRows));
        EXPECT_EQ(errors.count(), 0) << c.name;
        ASSERT_GE(d.bufferLength, written) << c.name;
        ASSERT_GE(d.bufferChannels, c.channels) << c.name;
        ASSERT_TRUE(d.checkBuffer()) << c.name;
        for (int ch : {0, c.channels - 1})
            for (int k : {0, c.blockRows - 1, c.blockRows, written - 1})
                EXPECT_DOUBLE_EQ(d.data[ch][k], -(k + 1000.0 * ch)) << c.name << " channel " << ch << " sample " << k;
        d.calculateDisplayData(1.0, written);
        EXPECT_DOUBLE_EQ(d.displayData[0][written - 1], c.channels - (written - 1.0)) << c.name;
    }
}

TEST(SpikePlotData, ResizeGrowsRowsWithTheChannelCapacityKept)
{
    SpikePlotData d;
    d.samplingRate = 256;
    d.channelCount = 10;
    ASSERT_TRUE(d.initializeData(256, 130));
    d.fillData(0, block(256, 10, 1.0f));
    d.sampleCount = 256;
    ASSERT_TRUE(d.resizeBuffer(300, 10));
    EXPECT_GE(d.bufferLength, 300);
    EXPECT_EQ(d.bufferChannels, 130);
    EXPECT_DOUBLE_EQ(d.data[9][255], -(256.0 + 9000.0)) << "held samples stay";
    EXPECT_DOUBLE_EQ(d.data[9][256], 0.0);
    EXPECT_DOUBLE_EQ(d.data[129][d.bufferLength - 1], 0.0);
}

// A buffer sized a second time, with more or fewer channels than it had: the old rows are freed
// as many as there were, and the new ones are all there, zeroed, for every channel of a block.
TEST(SpikePlotData, InitialisedAgainWithOtherSizesHoldsTheNewRows)
{
    struct Case
    {
        const char *name;
        int firstSamples;
        int firstChannels;
        int samples;
        int channels;
    };
    const Case cases[] = {
        {"more channels", 16, 1, 16, 4096},
        {"fewer channels", 16, 130, 32, 2},
        {"more samples, same channels", 16, 3, 64, 3},
    };
    for (const Case &c : cases) {
        SpikePlotData d;
        d.samplingRate = 16;
        d.channelCount = c.firstChannels;
        ASSERT_TRUE(d.initializeData(c.firstSamples, c.firstChannels)) << c.name;
        d.fillData(0, block(2, c.firstChannels, 5.0f));
        ASSERT_TRUE(d.initializeData(c.samples, c.channels)) << c.name;
        EXPECT_TRUE(d.initialised) << c.name;
        EXPECT_EQ(d.bufferLength, c.samples) << c.name;
        EXPECT_EQ(d.bufferChannels, c.channels) << c.name;
        d.channelCount = c.channels;
        ASSERT_TRUE(d.checkBuffer()) << c.name;
        EXPECT_DOUBLE_EQ(d.data[0][0], 0.0) << c.name << ": the new rows start empty";
        d.fillData(0, block(c.samples, c.channels, 1.0f));
        EXPECT_DOUBLE_EQ(d.data[c.channels - 1][c.samples - 1], -(c.samples + 1000.0 * (c.channels - 1))) << c.name;
    }
}

}  // namespace
