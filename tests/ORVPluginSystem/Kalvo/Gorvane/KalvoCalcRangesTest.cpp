// The spike plug-in controller's arithmetic: the cycle of whole samples for a sampling rate and
// the merge of a new analysis range into the processed ranges of a run.
#include "KalvoCalc.h"

#include <gtest/gtest.h>

namespace {

// The ranges as "id:begin-end:beginText-endText", sorted.
QStringList described(const ProcessedRangeMap &ranges)
{
    QStringList seen;
    for (const auto &entry : ranges) {
        const s_ProcessedRange &r = entry.second;
        seen << QStringLiteral("%1:%2-%3:%4-%5").arg(r.procRangeID).arg(r.rangeBegin).arg(r.rangeEnd).arg(r.rangeBeginStr,
                                                                                                         r.rangeEndStr);
    }
    seen.sort();
    return seen;
}

}  // namespace

TEST(KalvoCalcCycle, HalfASecondRoundedToWholeSamples)
{
    struct Case
    {
        int num, den, cycleNum, cycleDen;
    };
    const Case cases[] = {{256, 1, 1, 2},   {250, 1, 1, 2},     {500, 1, 1, 2},   {512, 1, 1, 2},
                          {1000, 1, 1, 2},  {333, 1, 167, 333}, {1024, 5, 255, 512}, {199, 1, 100, 199}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        const Rational::Rational<int> cycle =
            KalvoCalc::cycleOf(Rational::Rational<int>(c.num, c.den), Rational::Rational<int>(1, 2));
        EXPECT_EQ(cycle.numerator(), c.cycleNum);
        EXPECT_EQ(cycle.denominator(), c.cycleDen);
        // A cycle that is already whole samples stays.
        const Rational::Rational<int> again = KalvoCalc::cycleOf(Rational::Rational<int>(c.num, c.den), cycle);
        EXPECT_EQ(again.numerator(), c.cycleNum);
        EXPECT_EQ(again.denominator(), c.cycleDen);
    }
}

TEST(KalvoCalcRanges, ANewAnalysisRangeRemovesCutsAndSplitsTheStoredOnes)
{
    ProcessedRangeMap ranges;
    const auto add = [&ranges](int id, float b, float e) {
        ranges.emplace(b, s_ProcessedRange{id, QStringLiteral("b%1").arg(id), QStringLiteral("e%1").arg(id), b, e});
    };
    add(1, 0, 50);
    add(2, 80, 150);
    add(3, 120, 180);
    add(4, 190, 300);
    add(5, 0, 400);
    KalvoCalc::mergeAnalysisRange(ranges, 100, 200, QStringLiteral("TB"), QStringLiteral("TE"));
    const QStringList seen = described(ranges);
    EXPECT_EQ(seen, (QStringList{"-1:100-200:TB-TE", "-2:200-400:TE-e5", "1:0-50:b1-e1", "2:80-100:b2-TB",
                                 "4:200-300:TE-e4", "5:0-100:b5-TB"}))
        << seen.join(QLatin1Char(' ')).toStdString();

    // Without an end the new range is empty: a range holding its begin is split there, and the
    // new range itself goes.
    ProcessedRangeMap single;
    single.emplace(0.0f, s_ProcessedRange{7, "b", "e", 0.0f, 120.0f});
    KalvoCalc::mergeAnalysisRange(single, 60, 60, QStringLiteral("T"), QStringLiteral("T"));
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single.begin()->second.rangeEnd, 60.0f);
    EXPECT_EQ(single.rbegin()->second.procRangeID, -2);
    EXPECT_EQ(single.rbegin()->second.rangeBegin, 60.0f);
}

// A begin time during a pause deletes every result from its time on: the ranges end there.
TEST(KalvoCalcRanges, ABeginTimeDuringAPauseCutsTheRangesAtItsTime)
{
    ProcessedRangeMap ranges;
    const auto add = [&ranges](int id, float b, float e) {
        ranges.emplace(b, s_ProcessedRange{id, QStringLiteral("b%1").arg(id), QStringLiteral("e%1").arg(id), b, e});
    };
    add(1, 0, 50);     // before: stays
    add(2, 80, 150);   // reaches past: ends at 100
    add(3, 100, 180);  // begins there: goes
    add(4, 190, 300);  // after: goes
    add(5, 99.95f, 400);  // left shorter than 0.1 s: goes
    add(6, 0, 100);    // ends there: stays
    KalvoCalc::cutRangesAt(ranges, 100, QStringLiteral("T"));
    const QStringList seen = described(ranges);
    EXPECT_EQ(seen, (QStringList{"1:0-50:b1-e1", "2:80-100:b2-T", "6:0-100:b6-e6"})) << seen.join(QLatin1Char(' ')).toStdString();
}
