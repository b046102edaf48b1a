// The plot's sample buffer: what reaches the curves, and what it refuses.
#include "EEGPlotBuffer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fills rows (samples) by columns (channels) so that each cell tells where it came from: value +
// row + 1000 * column. Row 49 of column 3 with value 1 holds 3050, and numbers of this size are
// exact in a float.
ublas_matrix_fc block(int rows, int columns, float value)
{
    ublas_matrix_fc m(static_cast<size_t>(rows), static_cast<size_t>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m(static_cast<size_t>(r), static_cast<size_t>(c)) = value + static_cast<float>(r) + 1000.0f * c;
    return m;
}

}  // namespace

// The number of channels is fixed by initializeData(). A wider block is turned away by the return
// value alone, neither growing the buffer nor raising the critical signal, and the buffer stays
// usable.
TEST(PlotBuffer, RefusesBlocksWiderThanItsChannelAllocationWithoutGrowingOrTerminating)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(100, 4));
    QSignalSpy terminate(&buffer, &EEGPlotBuffer::sig_terminateApplicationDueCriticalError);
    // These two fields tell the buffer the size of the block to come and have to be set before
    // assignTimeData() and fillData(), which check them against the allocation.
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
    // The buffer holds the samples with their sign turned, so the last cell, 3050 in the block, is
    // read back as -3050.
    EXPECT_DOUBLE_EQ(buffer.dataValue(3, 49), -(1.0 + 49 + 3000));
}

// Unlike the channels, the length may grow: a block of 250 samples in a buffer for 100 makes it
// allocate anew.
TEST(PlotBuffer, LongerBlockGrowsTheLengthOnceAndKeepsEveryChannelAndSample)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(100, 3));
    buffer.datasizeLength = 250;
    buffer.datasizeChannels = 3;
    ASSERT_TRUE(buffer.fillData(0, block(250, 3, 5.0f)));
    // The growth leaves room for 10 samples beyond the 250 needed, so blocks that are slightly
    // longer do not allocate again.
    EXPECT_EQ(buffer.allocatedSamples, 260);
    for (int c = 0; c < 3; ++c) {
        // The first and the last sample of each channel are checked, because channels placed by
        // the old length of 100 would overlap after the growth.
        EXPECT_DOUBLE_EQ(buffer.dataValue(c, 0), -(5.0 + 1000.0 * c));
        EXPECT_DOUBLE_EQ(buffer.dataValue(c, 249), -(5.0 + 249 + 1000.0 * c));
    }
    // The next block of the same length fits without another allocation.
    const double *before = buffer.displayValues(0);
    ASSERT_TRUE(buffer.fillData(0, block(250, 3, 6.0f)));
    // The same address means the memory was kept. A pointer taken from displayValues() before a
    // growth must not be expected to hold after it.
    EXPECT_EQ(before, buffer.displayValues(0));
}

// No samples, too many channels or too many samples are refused: 70000 channels fail and 65535
// pass. The accepted call comes last, so the refusals must leave the buffer able to start.
TEST(PlotBuffer, CapacityLimitsAreChecked)
{
    EEGPlotBuffer buffer;
    EXPECT_FALSE(buffer.initializeData(0, 4));
    EXPECT_FALSE(buffer.initializeData(10, 70000));
    EXPECT_FALSE(buffer.initializeData(0x1000000, 4));
    EXPECT_TRUE(buffer.initializeData(10, 65535));
}

// Channels are stacked from top to bottom: with a spacing of 60 the first of two channels lies on
// 120 and the second on 60. Each value is drawn at its baseline minus the sample.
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
    // One factor per channel; 1.0 leaves the samples as they were filled in, so the results below
    // show only sign, baseline and clipping.
    buffer.setInitialScalingFactors({1.0, 1.0});
    buffer.setChannelsEnabled(0, false);  // limited to one spacing around its baseline
    buffer.calculateDisplayValues(60.0, 2, 0.0, {0, 0});
    const double baseline0 = 2 * 60.0;
    const double baseline1 = 1 * 60.0;
    // The sample 150 would lie at 120 - 150 = -30, but the disabled channel is limited to one
    // spacing and stops at 60. The enabled channel below has no limit and reaches 60 - 150 = -90.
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
    // Row 2 holds 3 + 2 = 5, shown as -2.5 at a factor of 0.5. Going back to 1.0 must give exactly
    // -5 again, so factors replace each other and do not pile up.
    buffer.setScalingFactors({0.5});
    EXPECT_DOUBLE_EQ(buffer.dataValue(0, 2), -2.5);
    buffer.setScalingFactors({1.0});
    EXPECT_DOUBLE_EQ(buffer.dataValue(0, 2), -5.0);

    // Four samples at 4 per second from t = 0: the last starts at 0.75 s.
    buffer.assignTimeData(0, 0.0);
    buffer.assignTimeData(3, 0.75);
    // Needs the first and the last time to be set. It spaces the samples between them evenly: 0.75
    // / 3 = 0.25 s.
    buffer.interpolateTimeData(4);
    EXPECT_DOUBLE_EQ(buffer.timeAt(1), 0.25);
    EXPECT_DOUBLE_EQ(buffer.timeAt(2), 0.5);
    // An index before the first sample gives 0.0 and does not read outside the times.
    EXPECT_DOUBLE_EQ(buffer.timeAt(-1), 0.0);
}

TEST(PlotBuffer, OutOfRangeChannelFlagStopsThroughTheCriticalSignal)
{
    EEGPlotBuffer buffer;
    ASSERT_TRUE(buffer.initializeData(10, 2));
    QSignalSpy terminate(&buffer, &EEGPlotBuffer::sig_terminateApplicationDueCriticalError);
    // Two channels have the indexes 0 and 1, so -1 and 2 are the nearest misses on either side.
    // Each call raises the signal once.
    buffer.setChannelsEnabled(-1, true);
    buffer.setChannelsEnabled(2, true);
    EXPECT_EQ(terminate.count(), 2);
}

namespace {

// A page as the viewer's chain delivers it: a ramp per channel, one value no number, one far
// beyond a spacing (what a clipped channel limits).
ublas_matrix_fc pageBlock(int rows, int columns)
{
    // Taken for its size only; the loops overwrite each cell.
    ublas_matrix_fc m = block(rows, columns, 0.25f);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            m(static_cast<size_t>(r), static_cast<size_t>(c)) = 40.0f * std::sin(0.1f * r + c) + c;
    // Rows 3 and 5 and columns 1 and 2 must exist, so a page needs at least six samples and three
    // channels. The 900 sits in channel 2, the one that the layouts here limit.
    m(3, 1) = std::numeric_limits<float>::quiet_NaN();
    m(5, 2) = 900.0f;
    return m;
}

EEGPlotBuffer::DisplayLayout pageLayout()
{
    EEGPlotBuffer::DisplayLayout layout;
    // An infinite factor cannot scale anything and has to count as none, so the last channel's
    // samples stay as they are.
    layout.factors = {1.0, 0.5, 2.0, std::numeric_limits<double>::infinity()};
    layout.spacing = 55.5;
    layout.totalGap = 40.0;
    layout.groupOffsets = {20, 20, 0, 0};
    layout.unlimited = {true, true, false, true};
    return layout;
}

// The buffer's cells and clipping for a page of rows x the layout's channels.
void shapeFor(EEGPlotBuffer &buffer, int rows, const EEGPlotBuffer::DisplayLayout &layout)
{
    const int channels = static_cast<int>(layout.unlimited.size());
    // The 10 extra samples are part of the buffer's cells: a ReadyBlock must name rows + 10 as its
    // samples to be adopted.
    ASSERT_TRUE(buffer.initializeData(rows + 10, channels));
    buffer.datasizeLength = rows;
    buffer.datasizeChannels = channels;
    // The buffer compares a layout's clipping with these flags, so they have to agree before a
    // page is adopted or laid out.
    for (int c = 0; c < channels; ++c)
        buffer.setChannelsEnabled(c, layout.unlimited[static_cast<size_t>(c)]);
}

// As the canvas writes a page on the GUI thread.
void writeOnTheGuiThread(EEGPlotBuffer &buffer, const ublas_matrix_fc &m, const EEGPlotBuffer::DisplayLayout &layout,
                         double begin, double end)
{
    const int rows = static_cast<int>(m.size1());
    ASSERT_TRUE(buffer.assignTimeData(0, begin));
    ASSERT_TRUE(buffer.fillData(0, m));
    buffer.setInitialScalingFactors(std::vector<double>(m.size2(), 1.0));
    buffer.setScalingFactors(layout.factors);
    // The first and last times have to be in place before interpolateTimeData() fills in those
    // between them.
    buffer.assignTimeData(rows - 1, EEGPlotBuffer::lastPointTime(rows, begin, end));
    buffer.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
    buffer.interpolateTimeData(rows);
}

void expectSamePage(const EEGPlotBuffer &a, const EEGPlotBuffer &b, int rows, int channels = 4)
{
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        for (int k = 0; k < rows; ++k) {
            // Bit for bit, no numbers included: both are drawn alike.
            EXPECT_EQ(std::memcmp(a.displayValues(c) + k, b.displayValues(c) + k, sizeof(double)), 0) << k;
            // dataValue() returns by value, so locals are needed to compare the bytes. Comparing
            // bytes matters because a NaN is never equal to itself.
            const double da = a.dataValue(c, k);
            const double db = b.dataValue(c, k);
            EXPECT_EQ(std::memcmp(&da, &db, sizeof(double)), 0) << k;
        }
        const EEGPlotBuffer::ValueRange *ra = a.displayRange(c);
        const EEGPlotBuffer::ValueRange *rb = b.displayRange(c);
        ASSERT_TRUE(ra && rb);
        // A range is valid only for the array it was worked out from, so each must point at its
        // own buffer's values. After an adoption a pointer to the old array would fail here.
        EXPECT_EQ(ra->values, a.displayValues(c));
        EXPECT_EQ(rb->values, b.displayValues(c));
        EXPECT_EQ(ra->count, rb->count);
        EXPECT_EQ(ra->lowest, rb->lowest);
        EXPECT_EQ(ra->highest, rb->highest);
        EXPECT_EQ(ra->unplaced, rb->unplaced);
    }
    for (int k = 0; k < rows; ++k)
        EXPECT_EQ(a.timeAt(k), b.timeAt(k)) << k;
}

}  // namespace

TEST(PlotBuffer, PageMadeReadyOnAnotherThreadIsTheOneWrittenOnTheGuiThreadAndOnlyForItsCellsAndLayout)
{
    const int rows = 97;
    const ublas_matrix_fc m = pageBlock(rows, 4);
    const EEGPlotBuffer::DisplayLayout layout = pageLayout();
    EEGPlotBuffer written;
    shapeFor(written, rows, layout);
    writeOnTheGuiThread(written, m, layout, 0.375, 0.375 + rows / 256.0);

    EEGPlotBuffer adopted;
    shapeFor(adopted, rows, layout);
    // samples and channels describe the buffer's allocation, rows and columns the block itself.
    // Only a match in all of them makes the block fit.
    const auto ready = [&](const EEGPlotBuffer::DisplayLayout &l, int samples) {
        EEGPlotBuffer::ReadyBlock r;
        r.samples = samples;
        r.channels = 4;
        r.rows = rows;
        r.columns = 4;
        r.beginOffset = 0.375;
        r.endOffset = 0.375 + rows / 256.0;
        r.layout = l;
        bool prepared = false;
        // Joined at once, so preparing runs on another thread but nothing runs at the same time as
        // the test, and prepared and r can be read afterwards.
        std::thread([&]() { prepared = EEGPlotBuffer::prepare(r, m); }).join();
        EXPECT_TRUE(prepared);
        r.source = std::make_shared<const ublas_matrix_fc>(m);
        return r;
    };
    // Made for other cells or with another layout (here the spacing, there a clipping): refused,
    // and the buffer keeps what it holds.
    EEGPlotBuffer::DisplayLayout otherSpacing = layout;
    otherSpacing.spacing = 56.0;
    EEGPlotBuffer::DisplayLayout otherClipping = layout;
    otherClipping.unlimited[2] = true;
    // Or handed over without its samples, or with a source of other cells.
    EEGPlotBuffer::ReadyBlock withoutSource = ready(layout, rows + 10);
    withoutSource.source.reset();
    EEGPlotBuffer::ReadyBlock shorterSource = ready(layout, rows + 10);
    shorterSource.source = std::make_shared<const ublas_matrix_fc>(pageBlock(rows - 1, 4));
    const double *before = adopted.displayValues(0);
    // In turn: cells for 108 samples instead of 107, a spacing that differs in the block, one that
    // differs in the canvas's layout, a clipping that both layouts share but the buffer's own
    // flags do not, no source, and a source one row short. The pairs are copied out because the
    // elements of an initializer list are const.
    for (auto [made, now] : {std::make_pair(ready(layout, rows + 11), layout),
                             std::make_pair(ready(otherSpacing, rows + 10), layout),
                             std::make_pair(ready(layout, rows + 10), otherSpacing),
                             std::make_pair(ready(otherClipping, rows + 10), otherClipping),
                             std::make_pair(withoutSource, layout), std::make_pair(shorterSource, layout)}) {
        EXPECT_FALSE(adopted.adopt(made, now));
        EXPECT_EQ(adopted.displayValues(0), before);
    }
    EEGPlotBuffer::ReadyBlock r = ready(layout, rows + 10);
    // Read before the adoption, because the block gives its memory away there.
    const double *readyValues = r.display.data();
    ASSERT_TRUE(adopted.adopt(r, layout));
    // Taken over, not copied.
    EXPECT_EQ(adopted.displayValues(0), readyValues);
    expectSamePage(written, adopted, rows);
    // The canvas's own calculation with the same layout leaves the values as they are.
    adopted.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
    expectSamePage(written, adopted, rows);
}

// Each step runs on two buffers, one written step by step and one that only holds the kept block,
// and both must end bit for bit alike.
TEST(PlotBuffer, WhatFollowsTheTakingOfAKeptPageFindsItsSamplesAsIfThePageHadBeenWritten)
{
    // A page taken ready, or laid out from a kept block, holds that block, not its scaled
    // samples. Whatever comes first after the taking, the buffer ends as one that wrote the page
    // on the GUI thread and then did the same.
    const int rows = 64;
    const EEGPlotBuffer::DisplayLayout layout = pageLayout();
    const ublas_matrix_fc page = pageBlock(rows, 4);
    EEGPlotBuffer::DisplayLayout wider = layout;
    wider.spacing = 70.0;
    // The name goes into the failure trace, and apply is run once on each of the two buffers.
    struct Step
    {
        const char *what;
        std::function<void(EEGPlotBuffer &)> apply;
    };
    const Step steps[] = {
        {"nothing: the values read from the block taken", [](EEGPlotBuffer &) {}},
        {"a new spacing (the canvas grew)",
         [&](EEGPlotBuffer &b) { b.calculateDisplayValues(wider.spacing, rows, wider.totalGap, wider.groupOffsets); }},
        {"another clipping",
         [&](EEGPlotBuffer &b) {
             // Channel 0 was unlimited in the layout, so the values already laid out for it no
             // longer hold and have to be worked out again.
             b.setChannelsEnabled(0, false);
             b.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
         }},
        {"a new sensitivity",
         [&](EEGPlotBuffer &b) {
             b.setScalingFactors({4.0, 0.5, 0.25, 1.0});
             b.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
         }},
        {"the same sensitivity again", [&](EEGPlotBuffer &b) { b.setScalingFactors(layout.factors); }},
        {"a few samples written from the middle",
         [&](EEGPlotBuffer &b) {
             // Only rows 32 to 39 are written, so the rest must come from the kept block. Without
             // bringing it in first, those rows would still show the page held before. The ASSERT
             // leaves only this lambda.
             ASSERT_TRUE(b.fillData(rows / 2, block(8, 4, 7.0f)));
             b.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
         }},
        {"the next page written",
         [&](EEGPlotBuffer &b) { writeOnTheGuiThread(b, block(rows, 4, 7.0f), wider, 0.0, rows / 256.0); }},
    };
    // Seven steps, each after both ways of taking a page, make 14 cases. The pointers refer to the
    // array above, which outlives them.
    std::vector<std::pair<const Step *, bool>> cases;
    for (const bool ready : {true, false})
        for (const Step &step : steps)
            cases.emplace_back(&step, ready);
    for (const auto &[step, ready] : cases) {
        SCOPED_TRACE(step->what);
        SCOPED_TRACE(ready ? "taken ready" : "laid out from the kept block");
        EEGPlotBuffer written;
        shapeFor(written, rows, layout);
        writeOnTheGuiThread(written, page, layout, 0.0, rows / 256.0);
        EEGPlotBuffer adopted;
        shapeFor(adopted, rows, layout);
        // It held another page before.
        writeOnTheGuiThread(adopted, block(rows, 4, 9.0f), layout, 0.0, 1.0);
        const auto kept = std::make_shared<const ublas_matrix_fc>(page);
        if (ready) {
            // beginOffset is left at its default, which must be 0.0 for the times to equal those
            // of the written page.
            EEGPlotBuffer::ReadyBlock r;
            r.samples = rows + 10;
            r.channels = 4;
            r.rows = rows;
            r.columns = 4;
            r.endOffset = rows / 256.0;
            r.layout = layout;
            ASSERT_TRUE(EEGPlotBuffer::prepare(r, page));
            r.source = kept;
            ASSERT_TRUE(adopted.adopt(r, layout));
        } else {
            // The block is passed twice, once to be read and once as its shared owner, so the
            // buffer can go on holding it.
            ASSERT_TRUE(adopted.writeLaidOut(*kept, layout, 0.0, rows / 256.0, kept));
        }
        step->apply(written);
        step->apply(adopted);
        expectSamePage(written, adopted, rows);
    }
    // The values of the block taken, scaled by the layout's factors (none where it is no number).
    EEGPlotBuffer adopted;
    shapeFor(adopted, rows, layout);
    EEGPlotBuffer::ReadyBlock r;
    r.samples = rows + 10;
    r.channels = 4;
    r.rows = rows;
    r.columns = 4;
    r.layout = layout;
    ASSERT_TRUE(EEGPlotBuffer::prepare(r, page));
    r.source = std::make_shared<const ublas_matrix_fc>(page);
    ASSERT_TRUE(adopted.adopt(r, layout));
    // Compared exactly, with the factor 0.5 of channel 1. Row 7 avoids the NaN that this channel
    // has in row 3.
    EXPECT_EQ(adopted.dataValue(1, 7), -static_cast<double>(page(7, 1)) * 0.5);
    EXPECT_EQ(adopted.dataValue(3, 7), -static_cast<double>(page(7, 3)));
}

TEST(PlotBuffer, PageWrittenLaidOutIsTheOneWrittenStepByStepAndOnlyForItsCellsAndClipping)
{
    // A page of a few channels (written on the caller's thread) and one of 257 channels, whose
    // channels are shared out over threads in unequal shares.
    for (const auto &[rows, channels] : {std::make_pair(97, 4), std::make_pair(2050, 257)}) {
        SCOPED_TRACE(channels);
        EEGPlotBuffer::DisplayLayout layout;
        const double someFactors[] = {1.0, 0.5, 2.0, std::numeric_limits<double>::infinity(), 0.75};
        for (int c = 0; c < channels; ++c) {
            // The five factors repeat over the channels, so the infinite one meets channels 3, 8,
            // 13 and so on, and limited as well as unlimited ones.
            layout.factors.push_back(someFactors[c % 5]);
            layout.groupOffsets.push_back(c < channels / 2 ? 20 : 0);
            // Each third channel is limited, beginning with channel 2, which holds the 900 and
            // really gets cut.
            layout.unlimited.push_back(c % 3 != 2);
        }
        layout.spacing = 55.5;
        layout.totalGap = 40.0;
        const ublas_matrix_fc m = pageBlock(rows, channels);
        const double begin = 0.375;
        const double end = begin + rows / 256.0;
        EEGPlotBuffer written;
        shapeFor(written, rows, layout);
        writeOnTheGuiThread(written, m, layout, begin, end);

        // Into a buffer that held another page with another layout.
        EEGPlotBuffer laidOut;
        shapeFor(laidOut, rows, layout);
        EEGPlotBuffer::DisplayLayout before = layout;
        before.spacing = 70.0;
        // Together with the other spacing, factors of 3 make leftovers of the old page show up in
        // the comparison.
        std::fill(before.factors.begin(), before.factors.end(), 3.0);
        writeOnTheGuiThread(laidOut, block(rows, channels, 9.0f), before, 0.0, 1.0);
        const double held = laidOut.displayValue(0, 0);

        // Refused, and nothing changes: a block of other cells, a layout of another clipping.
        EEGPlotBuffer::DisplayLayout otherClipping = layout;
        // The layout now disagrees with the flags that shapeFor() gave the buffer for channel 1,
        // which is enough for a refusal.
        otherClipping.unlimited[1] = !otherClipping.unlimited[1];
        EXPECT_FALSE(laidOut.writeLaidOut(pageBlock(rows - 1, channels), layout, begin, end));
        EXPECT_FALSE(laidOut.writeLaidOut(m, otherClipping, begin, end));
        EXPECT_EQ(laidOut.displayValue(0, 0), held);

        ASSERT_TRUE(laidOut.writeLaidOut(m, layout, begin, end));
        expectSamePage(written, laidOut, rows, channels);
        // The canvas's own calculation with the same layout leaves the values as they are, and
        // a new sensitivity scales from the factors the page was written with.
        const double *values = laidOut.displayValues(channels - 1);
        laidOut.calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
        // Recalculating with the same layout must keep the array too, not just equal values.
        EXPECT_EQ(laidOut.displayValues(channels - 1), values);
        expectSamePage(written, laidOut, rows, channels);
        std::vector<double> sensitivity = layout.factors;
        // Only the first and the last channel change. The others keep their factors, so scaling
        // them a second time would show as a difference from the written page.
        sensitivity[0] = 4.0;
        sensitivity[static_cast<size_t>(channels - 1)] = 0.25;
        for (EEGPlotBuffer *b : {&written, &laidOut}) {
            b->setScalingFactors(sensitivity);
            b->calculateDisplayValues(layout.spacing, rows, layout.totalGap, layout.groupOffsets);
        }
        expectSamePage(written, laidOut, rows, channels);
    }
}
