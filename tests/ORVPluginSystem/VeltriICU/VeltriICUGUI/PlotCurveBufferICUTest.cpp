// The ICU curve buffer: its size and step, blocks placed at their time index from the three
// result maps, growth until a block fits, refused blocks, truncation and bounded read-outs.
#include "PlotCurveBufferICU.h"

#include <gtest/gtest.h>

namespace {

struct Buffer : PlotCurveBufferICU
{
    Buffer(int num, int den, int perSample, int curves = 2)
    {
        rowCount = curves;
        valuesPerSample = perSample;
        referenceRate = Rational::Rational<int>(256, 1);
        outputConfig.samplesPerSecond = Rational::Rational<int>(num, den);
        beginX = 100;
    }
};

// A block of `rows` x `columns` whose value at (i, j) is first + i + 1000 j.
ublas_matrix_dc values(int rows, int columns, double first)
{
    ublas_matrix_dc m{size_t(rows), size_t(columns)};
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            m(size_t(i), size_t(j)) = first + i + 1000 * j;
    return m;
}

}  // namespace

TEST(PlotCurveBufferICU, HoldsFiveDaysWithTheStepOfItsRate)
{
    struct Case
    {
        int num, den, perSample;
        int capacity;
        double step;
    };
    // One aEEG sample a second fills two slots of half a second each.
    for (const Case &c : {Case{1, 1, 2, 864000, 0.5}, Case{1, 15, 1, 28800, 15.0}, Case{1, 5, 1, 86400, 5.0}}) {
        Buffer b(c.num, c.den, c.perSample);
        ASSERT_EQ(b.init(), 0);
        EXPECT_EQ(b.capacity, c.capacity);
        EXPECT_DOUBLE_EQ(b.timeData[3], 100 + 3 * c.step);
        EXPECT_DOUBLE_EQ(b.timeData[c.capacity - 1], 100 + (c.capacity - 1) * c.step);
        EXPECT_EQ(b.fillLevel, 0);
    }
}

TEST(PlotCurveBufferICU, BlockCases)
{
    struct Step
    {
        int startIndex, rows, columns;
        int result;
        int fillLevel;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        // Expected slot values of curve 0 after the steps (slot, value).
        std::vector<std::pair<int, double>> expected;
    };
    const Case cases[] = {
        {"consecutive blocks", {{0, 10, 2, 0, 10}, {10, 10, 2, 0, 20}}, {{9, 9}, {10, 10}, {19, 19}}},
        {"an earlier block overwrites and ends the curve there", {{0, 10, 2, 0, 10}, {4, 3, 2, 0, 7}}, {{3, 3}, {4, 4}, {6, 6}}},
        {"an empty block changes nothing", {{0, 10, 2, 0, 10}, {50, 0, 2, 0, 10}, {50, 4, 0, 0, 10}}, {{9, 9}}},
        {"a block of one curve fills only that curve", {{0, 5, 1, 0, 5}}, {{4, 4}}},
        {"a block with more columns than curves is refused", {{0, 5, 2, 0, 5}, {5, 5, 3, 0 - 1, 5}}, {{4, 4}, {5, 0}}},
        {"a negative index is refused", {{0, 5, 2, 0, 5}, {-3, 5, 2, -1, 5}}, {{0, 0}, {4, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Buffer b(1, 15, 1);
        ASSERT_EQ(b.init(), 0);
        for (const Step &s : c.steps) {
            ublas_matrix_dc block = values(s.rows, s.columns, s.startIndex);
            EXPECT_EQ(b.insertData(block, s.startIndex), s.result);
            EXPECT_EQ(b.fillLevel, s.fillLevel);
            if (s.result == 0) {
                EXPECT_EQ(block.size1(), 0u);
                EXPECT_EQ(block.size2(), 0u);
            }
        }
        for (const auto &slot : c.expected)
            EXPECT_DOUBLE_EQ(b.rows[0][slot.first], slot.second) << "slot " << slot.first;
    }
}

// A block that reaches the capacity grows the buffer by one day; one far beyond it grows it day
// by day until it fits, the values already there unchanged. The arrays move, the time axis
// continues.
TEST(PlotCurveBufferICU, GrowsUntilABlockFits)
{
    Buffer b(1, 15, 1, 1);
    ASSERT_EQ(b.init(), 0);
    ublas_matrix_dc first = values(10, 1, 0);
    ASSERT_EQ(b.insertData(first, 0), 0);
    const int day = 86400 / 15;
    ublas_matrix_dc toTheEnd = values(b.capacity - 10, 1, 10);
    ASSERT_EQ(b.insertData(toTheEnd, 10), 0);
    EXPECT_EQ(b.capacity, 28800 + day);
    ublas_matrix_dc far = values(4, 1, 7);
    const int farIndex = 28800 + 3 * day + 5;
    ASSERT_EQ(b.insertData(far, farIndex), 0);
    EXPECT_EQ(b.capacity, 28800 + 4 * day);
    EXPECT_EQ(b.fillLevel, farIndex + 4);
    EXPECT_DOUBLE_EQ(b.rows[0][9], 9);
    EXPECT_DOUBLE_EQ(b.rows[0][farIndex + 3], 10);
    EXPECT_DOUBLE_EQ(b.timeData[farIndex], 100 + 15.0 * farIndex);
}

TEST(PlotCurveBufferICU, TheThreeResultMapsGoInKeyOrder)
{
    Buffer b(1, 1, 2, 2);
    ASSERT_EQ(b.init(), 0);
    std::map<int, s_AEEGMarker> aeeg;
    aeeg[2] = s_AEEGMarker{2, 4, values(4, 2, 40)};
    aeeg[1] = s_AEEGMarker{1, 0, values(4, 2, 0)};
    EXPECT_EQ(b.insertResults(aeeg), 0);
    EXPECT_EQ(b.fillLevel, 8);
    EXPECT_DOUBLE_EQ(b.rows[1][5], 1041);
    EXPECT_EQ(aeeg[1].result.size1(), 0u);

    Buffer probability(1, 5, 1, 1);
    ASSERT_EQ(probability.init(), 0);
    seizuresICUMap seizures;
    seizures[1] = s_SeizureICUResult{1, 0, values(3, 1, 0)};
    // A refused block does not stop the map's later blocks.
    seizures[2] = s_SeizureICUResult{2, 3, values(3, 2, 3)};
    seizures[3] = s_SeizureICUResult{3, 3, values(3, 1, 30)};
    EXPECT_EQ(probability.insertResults(seizures), 0);
    EXPECT_EQ(probability.fillLevel, 6);
    EXPECT_DOUBLE_EQ(probability.rows[0][5], 32);

    Buffer heart(1, 5, 1, 1);
    ASSERT_EQ(heart.init(), 0);
    std::map<int, s_heartRateResults> rates;
    rates[7] = s_heartRateResults{7, 2, values(2, 1, 70)};
    EXPECT_EQ(heart.insertResults(rates), 0);
    EXPECT_EQ(heart.fillLevel, 4);
    EXPECT_DOUBLE_EQ(heart.rows[0][3], 71);
}

// Truncation is clamped to the filled part; the read-outs stay below the fill level.
TEST(PlotCurveBufferICU, TruncateAndReadOutsStayWithinTheFilledPart)
{
    Buffer b(1, 15, 1);
    ASSERT_EQ(b.init(), 0);
    ublas_matrix_dc block = values(10, 2, 1);
    ASSERT_EQ(b.insertData(block, 0), 0);
    b.truncate(10);
    EXPECT_EQ(b.fillLevel, 10);
    b.truncate(b.capacity + 5);
    EXPECT_EQ(b.fillLevel, 10);
    b.truncate(6);
    EXPECT_EQ(b.fillLevel, 6);
    EXPECT_DOUBLE_EQ(b.rows[1][6], 0);
    EXPECT_DOUBLE_EQ(b.rows[1][5], 1006);
    double value = -1;
    EXPECT_TRUE(b.valueAtIndex(1, 5, value));
    EXPECT_DOUBLE_EQ(value, 1006);
    for (int index : {6, -1, b.capacity, b.capacity + 1})
        EXPECT_FALSE(b.valueAtIndex(0, index, value)) << index;
    EXPECT_FALSE(b.valueAtIndex(2, 0, value));
    EXPECT_TRUE(b.valueAt(0, 100 + 15 * 5, value));
    EXPECT_FALSE(b.valueAt(0, 100 + 15 * 6, value));
    EXPECT_FALSE(b.valueAt(0, 100 - 15, value));
    b.truncate(-4);
    EXPECT_EQ(b.fillLevel, 0);
    EXPECT_DOUBLE_EQ(b.rows[0][0], 0);
}
