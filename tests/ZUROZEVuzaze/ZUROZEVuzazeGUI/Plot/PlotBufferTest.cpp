// The plot's sample buffer: what reaches the curves, and what it refuses.
#include "EEGPlotBuffer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

ublas_matrix_fc block(int rows, int columns, float value)
{
    ublas_matrix_fc m(static_cast<size_t>(rows), static_cast<size_t>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m(static_cast<size_t>(r), static_cast<size_t>(c)) = value + static_cast<float>(r) + 1000.0f * c;
    return m;
}

}  // namespace

TEST(PlotBuffer, RefusesBlocksWiderThanItsChannelAllocationWithoutGrowingOrTerminating)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(100, 4));
    QSignalSpy terminate(&buffer, &EEGPlotBuffer::sig_terminateApplicationDueCriticalError);
    buffer.datasizeLength = 50;
    buffer.datasizeChannels = 5;
    EXPECT_FALSE(buffer.assignTimeData(0, 0.0));
    EXPECT_FALSE(buffer.fillData(0, block(50, 5, 1.0f)));
    EXPECT_EQ(buffer.allocatedChannels, 4);
    EXPECT_EQ(buffer.allocatedSamples, 100);
    EXPECT_EQ(terminate.count(), 0);
    // A block that fits is still taken afterwards.
    buffer.datasizeChannels = 4;
    EXPECT_TRUE(buffer.fillData(0, block(50, 4, 1.0f)));
    EXPECT_DOUBLE_EQ(buffer.dataValue(3, 49), -(1.0 + 49 + 3000));
}

TEST(PlotBuffer, LongerBlockGrowsTheLengthOnceAndKeepsEveryChannelAndSample)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(100, 3));
    buffer.datasizeLength = 250;
    buffer.datasizeChannels = 3;
    ASSERT_TRUE(buffer.fillData(0, block(250, 3, 5.0f)));
    EXPECT_EQ(buffer.allocatedSamples, 260);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(buffer.dataValue(c, 0), -(5.0 + 1000.0 * c));
        EXPECT_DOUBLE_EQ(buffer.dataValue(c, 249), -(5.0 + 249 + 1000.0 * c));
    }
    // The next block of the same length fits without another allocation.
    const double *before = buffer.displayValues(0);
    ASSERT_TRUE(buffer.fillData(0, block(250, 3, 6.0f)));
    EXPECT_EQ(before, buffer.displayValues(0));
}

TEST(PlotBuffer, CapacityLimitsAreChecked)
{
    EEGPlotBuffer buffer;
    EXPECT_FALSE(buffer.initializeData(0, 4));
    EXPECT_FALSE(buffer.initializeData(10, 70000));
    EXPECT_FALSE(buffer.initializeData(0x1000000, 4));
    EXPECT_TRUE(buffer.initializeData(10, 65535));
}

TEST(PlotBuffer, DisplayValuesInvertSignAddBaselineAndClipDisabledChannels)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(10, 2));
    buffer.datasizeLength = 2;
    buffer.datasizeChannels = 2;
    ublas_matrix_fc m(2, 2);
    m(0, 0) = 150.0f;
    m(1, 0) = -20.0f;
    m(0, 1) = 150.0f;
    m(1, 1) = -20.0f;
    ASSERT_TRUE(buffer.fillData(0, m));
    buffer.setInitialScalingFactors({1.0, 1.0});
    buffer.setChannelsEnabled(0, false);  // limited to one spacing around its baseline
    buffer.calculateDisplayValues(60.0, 2, 0.0, {0, 0});
    const double baseline0 = 2 * 60.0;
    const double baseline1 = 1 * 60.0;
    EXPECT_DOUBLE_EQ(buffer.displayValue(0, 0), baseline0 - 60.0);
    EXPECT_DOUBLE_EQ(buffer.displayValue(0, 1), baseline0 + 20.0);
    EXPECT_DOUBLE_EQ(buffer.displayValue(1, 0), baseline1 - 150.0);
    EXPECT_DOUBLE_EQ(buffer.displayValue(1, 1), baseline1 + 20.0);
}

TEST(PlotBuffer, ScalingFactorsRoundTripExactlyAndTimesAreEvenlySpaced)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(10, 1));
    buffer.datasizeLength = 4;
    buffer.datasizeChannels = 1;
    ASSERT_TRUE(buffer.fillData(0, block(4, 1, 3.0f)));
    buffer.setInitialScalingFactors({1.0});
    buffer.setScalingFactors({0.5});
    EXPECT_DOUBLE_EQ(buffer.dataValue(0, 2), -2.5);
    buffer.setScalingFactors({1.0});
    EXPECT_DOUBLE_EQ(buffer.dataValue(0, 2), -5.0);

    // Four samples at 4 per second from t = 0: the last starts at 0.75 s.
    buffer.assignTimeData(0, 0.0);
    buffer.assignTimeData(3, 0.75);
    buffer.interpolateTimeData(4);
    EXPECT_DOUBLE_EQ(buffer.timeAt(1), 0.25);
    EXPECT_DOUBLE_EQ(buffer.timeAt(2), 0.5);
    EXPECT_DOUBLE_EQ(buffer.timeAt(-1), 0.0);
}

TEST(PlotBuffer, OutOfRangeChannelFlagStopsThroughTheCriticalSignal)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(10, 2));
    QSignalSpy terminate(&buffer, &EEGPlotBuffer::sig_terminateApplicationDueCriticalError);
    buffer.setChannelsEnabled(-1, true);
    buffer.setChannelsEnabled(2, true);
    EXPECT_EQ(terminate.count(), 2);
}
