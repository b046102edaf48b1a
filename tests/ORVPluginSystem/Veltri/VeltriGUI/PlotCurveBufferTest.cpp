// The curve buffer: its size and time step, blocks addressed by their time index, growth by
// days up to its ceiling, truncation and the read-out under a time.
#include "PlotCurveBuffer.h"

#include <gtest/gtest.h>

namespace {

struct Buffer : PlotCurveBuffer
{
    Buffer(int num, int den, int perSample, int rowsWanted = 2)
    {
        rowCount = rowsWanted;
        valuesPerSample = perSample;
        stepRatio = Rational::Rational<int>(1, 1);
        outputConfig.samplesPerSecond = Rational::Rational<int>(num, den);
        startX = 1000;
    }
};

std::map<int, s_heartRateResults> block(int timeIdx, int rows, int columns, double first)
{
    s_heartRateResults b;
    b.timeIdx = timeIdx;
    b.heartRateResult = ublas_matrix_dc(size_t(rows), size_t(columns));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            b.heartRateResult(size_t(i), size_t(j)) = first + i + 1000 * j;
    return {{timeIdx, b}};
}

} // namespace

TEST(PlotCurveBuffer, HoldsFiveDaysWithTheStepOfItsRate)
{
    struct Case
    {
        int num, den, perSample;
        int capacity;
        double step;
    };
    for (const Case &c : {Case{1, 1, 2, 864000, 0.5}, Case{1, 60, 1, 7200, 60.0}}) {
        Buffer b(c.num, c.den, c.perSample);
        ASSERT_EQ(b.init(), 0);
        EXPECT_EQ(b.capacity, c.capacity);
        EXPECT_DOUBLE_EQ(b.timeData[0], 1000);
        EXPECT_DOUBLE_EQ(b.timeData[1] - b.timeData[0], c.step);
        EXPECT_DOUBLE_EQ(b.timeData[c.capacity - 1], 1000 + (c.capacity - 1) * c.step);
        EXPECT_EQ(b.rows.size(), 2u);
    }
}

TEST(PlotCurveBuffer, BlocksGoToTheirTimeIndexAndMoveTheFillMark)
{
    Buffer b(1, 60, 1);
    ASSERT_EQ(b.init(), 0);
    auto first = block(0, 10, 2, 0);
    ASSERT_EQ(b.insertData(first), 0);
    EXPECT_EQ(b.fillCount, 10);
    EXPECT_EQ(first.begin()->second.heartRateResult.size1(), 0u);  // handed over and released
    auto second = block(10, 10, 2, 10);
    ASSERT_EQ(b.insertData(second), 0);
    EXPECT_EQ(b.fillCount, 20);
    auto again = block(5, 10, 2, 500);
    ASSERT_EQ(b.insertData(again), 0);
    EXPECT_EQ(b.fillCount, 15);
    EXPECT_EQ(b.rows[0][4], 4);
    EXPECT_EQ(b.rows[0][5], 500);
    EXPECT_EQ(b.rows[1][14], 1509);
    // A block with more columns than the buffer has rows fills the rows it has.
    auto wide = block(15, 2, 3, 7);
    ASSERT_EQ(b.insertData(wide), 0);
    EXPECT_EQ(b.rows[1][16], 1008);
}

// A block far beyond the capacity grows the buffer as often as needed (one day each time, the
// values and x values already there unchanged) and is never written past it; beyond the ceiling
// the block is refused and the buffer stays as it was.
TEST(PlotCurveBuffer, GrowsByDaysUpToItsCeilingAndRefusesBeyond)
{
    Buffer b(1, 60, 1);
    ASSERT_EQ(b.init(), 0);
    auto first = block(0, 3, 2, 1);
    ASSERT_EQ(b.insertData(first), 0);
    const int perDay = 1440;
    struct Case
    {
        int timeIdx, rows;
        int result;
        int capacity;
    };
    const Case cases[] = {
        {7200 - 5, 10, 0, 7200 + perDay},                // reaches past the end: one day more
        {7200 + 3 * perDay, 2 * perDay, 0, 7200 + 5 * perDay},  // starts days beyond: grows four more
        {31 * perDay - 4, 4, 0, 31 * perDay},            // ends exactly at the ceiling
        {31 * perDay - 4, 5, -1, 31 * perDay},           // one value past the ceiling
        {-3, 4, -1, 31 * perDay},                        // before the first value
    };
    for (const Case &c : cases) {
        const int fillBefore = b.fillCount;
        auto blocks = block(c.timeIdx, c.rows, 2, 42);
        EXPECT_EQ(b.insertData(blocks), c.result) << c.timeIdx;
        EXPECT_EQ(b.capacity, c.capacity) << c.timeIdx;
        EXPECT_EQ(b.fillCount, c.result == 0 ? c.timeIdx + c.rows : fillBefore);
        if (c.result == 0) {
            EXPECT_EQ(b.rows[1][c.timeIdx + c.rows - 1], 42 + c.rows - 1 + 1000);
        }
        EXPECT_EQ(b.rows[0][1], 2);
        EXPECT_DOUBLE_EQ(b.timeData[b.capacity - 1], 1000 + (b.capacity - 1) * 60.0);
    }
}

TEST(PlotCurveBuffer, TruncateZeroesFromTheIndexToTheFillMarkOnly)
{
    Buffer b(1, 60, 1);
    ASSERT_EQ(b.init(), 0);
    auto blocks = block(0, 20, 2, 1);
    ASSERT_EQ(b.insertData(blocks), 0);
    b.rows[0][25] = 99;  // beyond the fill mark: not the buffer's values, never touched
    b.truncate(30);
    EXPECT_EQ(b.fillCount, 20);
    EXPECT_EQ(b.rows[0][25], 99);
    b.truncate(20);
    EXPECT_EQ(b.rows[0][19], 20);
    b.truncate(12);
    EXPECT_EQ(b.fillCount, 12);
    EXPECT_EQ(b.rows[0][11], 12);
    for (int i = 12; i < 20; ++i) {
        EXPECT_EQ(b.rows[0][i], 0);
        EXPECT_EQ(b.rows[1][i], 0);
    }
    EXPECT_EQ(b.rows[0][25], 99);
}

TEST(PlotCurveBuffer, ReadOutsStayWithinTheFillMark)
{
    Buffer b(1, 1, 2, 1);
    ASSERT_EQ(b.init(), 0);
    auto blocks = block(0, 10, 1, 5);
    ASSERT_EQ(b.insertData(blocks), 0);
    double value = -1;
    struct Case
    {
        double x;
        bool found;
        double value;
    };
    for (const Case &c : {Case{1000, true, 5}, Case{1001.1, true, 7}, Case{1004.5, true, 14}, Case{1004.8, false, 0},
                          Case{999.7, false, 0}, Case{1e12, false, 0}, Case{-1e12, false, 0}}) {
        EXPECT_EQ(b.valueAt(0, c.x, value), c.found) << c.x;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.x;
        }
    }
    EXPECT_FALSE(b.valueAt(1, 1000, value));
    EXPECT_FALSE(b.valueAt(-1, 1000, value));
    EXPECT_TRUE(b.valueAtIndex(0, 9, value));
    EXPECT_EQ(value, 14);
    EXPECT_FALSE(b.valueAtIndex(0, 10, value));
    EXPECT_FALSE(b.valueAtIndex(0, -1, value));
}

// A new selection sets the range again and so runs init again: the buffer keeps one array per
// row and the values it holds, and the arrays of the first init are not left behind; the times
// follow the new start. A rate that needs more room than the arrays have gets larger ones with
// the same values.
TEST(PlotCurveBuffer, ASecondInitKeepsOneArrayPerRow)
{
    Buffer b(1, 1, 2);
    ASSERT_EQ(b.init(), 0);
    auto first = block(0, 10, 2, 5);
    ASSERT_EQ(b.insertData(first), 0);
    const double *kept = b.rows[0];
    b.startX = 2000;
    ASSERT_EQ(b.init(), 0);
    EXPECT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.rows[0], kept);
    EXPECT_EQ(b.timeData[0], 2000);
    double value = 0;
    ASSERT_TRUE(b.valueAtIndex(0, 3, value));
    EXPECT_EQ(value, 8);

    const int before = b.capacity;
    b.outputConfig.samplesPerSecond = Rational::Rational<int>(2, 1);
    ASSERT_EQ(b.init(), 0);
    EXPECT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.capacity, 2 * before);
    ASSERT_TRUE(b.valueAtIndex(1, 3, value));
    EXPECT_EQ(value, 1008);
    EXPECT_EQ(b.rows[0][b.capacity - 1], 0);
}

// A block beginning beyond the fill mark leaves the stretch before it to no block: nothing reads
// there, neither the buffer's first zeros nor values that a re-sent block had cut off; a 0 that a
// block wrote reads as 0.
TEST(PlotCurveBuffer, AStretchNoBlockWroteReadsNoValue)
{
    Buffer b(1, 1, 1, 2);
    ASSERT_EQ(b.init(), 0);
    auto first = block(0, 20, 2, 1);   // 1 .. 20 at 0 .. 19
    auto resent = block(5, 5, 2, 0);   // 0 .. 4 at 5 .. 9, the fill mark back to 10
    auto later = block(15, 5, 2, 50);  // 50 .. 54 at 15 .. 19
    auto far = block(30, 2, 2, 7);     // 7, 8 at 30, 31
    for (auto *blocks : {&first, &resent, &later, &far})
        ASSERT_EQ(b.insertData(*blocks), 0);
    EXPECT_EQ(b.fillCount, 32);
    struct Case
    {
        int index;
        bool found;
        double value;
    };
    for (const Case &c : {Case{4, true, 5}, Case{5, true, 0}, Case{9, true, 4}, Case{10, false, 0}, Case{14, false, 0},
                          Case{15, true, 50}, Case{19, true, 54}, Case{20, false, 0}, Case{29, false, 0},
                          Case{30, true, 7}, Case{31, true, 8}})
        for (int row = 0; row < 2; ++row) {
            double value = -1;
            EXPECT_EQ(b.valueAtIndex(row, c.index, value), c.found) << c.index << " row " << row << " holds " << value;
            if (c.found) {
                EXPECT_EQ(value, c.value + 1000 * row) << c.index;
            }
        }
}
