// The helpers of the seizure detector: the percentile rule (also over a moving window, against
// the rule itself), neighbour electrode names, the pattern amplitude limit curve and the peak
// counting of the chewing check, each as a table of cases worked out by hand from the rules.
#include "PrennAlgorithms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PrennAlgorithms;

TEST(PrennAlgorithms, PercentileRule)
{
    struct Case { std::vector<double> values; double percent; double expected; };
    const std::vector<Case> cases = {
        {{5, 1, 4, 2, 3}, 50, 2},   // floor(2.5) - 1 = 1
        {{5, 1, 4, 2, 3}, 0, 1},    // index limited to 0
        {{5, 1, 4, 2, 3}, 80, 4},   // floor(4) - 1 = 3
        {{5, 1, 4, 2, 3}, 100, 5},
        {{5, 1, 4, 2, 3}, 250, 5},  // limited to the last element
        {{7}, 50, 7},
        {{}, 50, 0},
    };
    for (const Case &c : cases) {
        std::vector<double> v = c.values;
        EXPECT_EQ(percentile(v, c.percent), c.expected) << c.percent << " of " << c.values.size();
    }
}

// The moving percentile against percentile() of every window's numbers: windows that move on
// by the shift given, by more rows than they hold, by another shift than the one given, with
// older rows changed, and without any number.
TEST(PrennAlgorithms, SlidingPercentileIsThePercentileOfEachWindow)
{
    struct Case
    {
        int rows, step;
        long long shiftGiven;  // -1: the step
        double percent;
        double absentShare;
        int changeEvery;  // every so many calls an older row changes (0: never)
    };
    const std::vector<Case> cases = {
        {480, 1, -1, 50, 0.2, 0}, {480, 3, -1, 80, 0.5, 0}, {16, 1, -1, 0, 0.1, 0},
        {5, 7, -1, 100, 0.3, 0},  {40, 1, 2, 50, 0.2, 0},   {40, 1, -1, 50, 0.2, 7},
        {30, 2, -1, 50, 1.0, 0},  {1, 1, -1, 50, 0.5, 0},
    };
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    for (const Case &c : cases) {
        // Few distinct values, so that equal values meet in every window.
        std::vector<double> series(size_t(c.rows + 300 * c.step));
        for (double &x : series)
            x = next() % 1000 < unsigned(c.absentShare * 1000) ? std::nan("") : double(next() % 23) * 0.5;
        SlidingPercentile sliding;
        for (int call = 0; call < 300; ++call) {
            std::vector<double> window(series.begin() + call * c.step, series.begin() + call * c.step + c.rows);
            if (c.changeEvery > 0 && call % c.changeEvery == c.changeEvery - 1) window[0] += 100.0;
            std::vector<double> numbers;
            for (double x : window)
                if (!std::isnan(x)) numbers.push_back(x);
            const double expected = percentile(numbers, c.percent);
            const long long shift = call == 0 ? -1 : (c.shiftGiven >= 0 ? c.shiftGiven : c.step);
            ASSERT_EQ(sliding.update(window.data(), c.rows, shift, c.percent), expected)
                << c.rows << " rows, step " << c.step << ", call " << call;
        }
    }
}

TEST(PrennAlgorithms, NeighbourElectrodeNames)
{
    struct Case { const char *name; int side; const char *expected; };
    const std::vector<Case> cases = {
        {"t3", 0, "t2"}, {"t3", 1, "t4"}, {"fp1", 0, "fp0"}, {"o10", 1, "o11"},
        {"cz", 0, ""}, {"", 1, ""}, {"c03", 1, "c4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(neighbourElectrodeName(QString::fromLatin1(c.name), c.side), QString::fromLatin1(c.expected))
            << c.name << " side " << c.side;
}

// The default curve (points 1, 2.5, 4, 7, 16 Hz) at a background level of 20 keeps its
// amplitudes 100, 40, 20, 30, 40; other levels scale it between the lower and upper limits.
TEST(PrennAlgorithms, PatternThresholdCurve)
{
    const std::vector<double> F = {1, 2.5, 4, 7, 16}, A = {100, 40, 20, 30, 40}, C = {0.5, 20, 30};
    const std::vector<double> lo = {70, 35, 18, 20, 20}, hi = {120, 60, 30, 40, 40};
    struct Case { double level, frequency, expected; };
    const std::vector<Case> cases = {
        {20, 1.0, 100},
        {20, 1.8, 68},          // entry 8 of the first interval: 100 - 8 * 4
        {20, 2.05, 60},         // entry 10
        {20, 4.0, 20},          // first entry of the third interval
        {20, 10.0, 30 + 30 * 10.0 / 90.0},
        {20, 15.99, 30 + 89 * 10.0 / 90.0},
        {20, 16.0, 1000},       // past the 150 entries
        {20, 0.5, 1000},        // before the first point
        {100, 1.0, 120},        // 233 held at the upper limit
        {100, 4.0, 30},
        {0, 1.0, 70},           // 66.7 raised to the lower limit
        {0, 7.0, 20},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(patternThreshold(c.level, c.frequency, F, A, C, lo, hi), c.expected, 1e-4)
            << "level " << c.level << " at " << c.frequency << " Hz";
}

TEST(PrennAlgorithms, FindPeaks)
{
    struct Case { std::vector<double> x; int d; double h; std::vector<int> expected; };
    const std::vector<Case> cases = {
        {{0, 5, 0, 3, 0}, 1, 1, {2, 4}},
        {{0, 5, 0, 3, 0}, 2, 1, {2}},        // the smaller one lies within 2 of the larger
        {{5, 0, 0, 0, 5}, 1, 1, {}},         // first and last positions are never peaks
        {{0, 4, 4, 0}, 1, 1, {2, 3}},        // equal neighbours are not smaller
        {{0, 1, 0, 1, 0}, 1, 1, {}},         // nothing above the height
    };
    for (const Case &c : cases) EXPECT_EQ(findPeaks(c.x, c.d, c.h), c.expected);
    EXPECT_EQ(findPeaks(std::vector<int>{0, 9, 0, 7, 0}, 1, 6), (std::vector<int>{2, 4}));
}

TEST(PrennAlgorithms, DiffAndSortWithIndex)
{
    EXPECT_EQ(diff({1, 4, 9}), (std::vector<double>{3, 5}));
    EXPECT_TRUE(diff({1}).empty());
    std::vector<double> x = {3, 1, 2, 1};
    EXPECT_EQ(sortWithIndex(x), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(x, (std::vector<double>{1, 1, 2, 3}));
}

// An envelope of eight bursts (0, 25, 50, 25, 0 at 10 samples per second): peaks at 3, 8, ... 38
// half a second apart, valleys at 5, 10, ... 35; each peak is followed by a valley 0.2 s later.
TEST(PrennAlgorithms, ChewingPeakCount)
{
    std::vector<int> e;
    for (int k = 0; k < 8; ++k)
        for (int v : {0, 25, 50, 25, 0}) e.push_back(v);
    struct Case { const char *what; std::vector<int> e; double ratio, tmin, tmax; int expected; };
    std::vector<int> slow;  // bursts 1 s apart: no peak has a neighbour strictly inside 0.25-1 s
    for (int k = 0; k < 4; ++k)
        for (int v : {0, 12, 25, 38, 50, 38, 25, 12, 0, 0}) slow.push_back(v);
    std::vector<int> lone(40, 0);
    lone[20] = 50;
    const std::vector<Case> cases = {
        {"every peak-valley step", e, 1e9, 0.1, 1.5, 7},
        {"steps shorter than tmin", e, 1e9, 0.25, 1.5, 0},
        {"peaks up to round(50 / 2.5) = 20 dropped", e, 2.5, 0.1, 1.5, 3},
        {"bursts exactly 1 s apart", slow, 1e9, 0.1, 1.5, 0},
        {"a single peak", lone, 1e9, 0.1, 1.5, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(countChewingPeaks(c.e, 10.0, 30.0, c.ratio, 1, c.tmin, c.tmax), c.expected) << c.what;
}
