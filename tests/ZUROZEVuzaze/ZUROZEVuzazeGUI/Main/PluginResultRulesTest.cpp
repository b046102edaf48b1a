// What the main window decides from a plug-in's stored results: the spike ranges' coverage with
// its 1 s tolerance, the trend plug-ins' "finished" margin and the acute-care continuation point.
#include "PluginResultRules.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace PluginResultRules;
using boost::posix_time::milliseconds;
using boost::posix_time::minutes;
using boost::posix_time::seconds;

namespace {
// The fixed recording runs from 08:00:00 to 10:00:00, which is 7200 s. The expected values below
// are worked out against these two ends, so a change to either shifts the limits under test.
const ptime recBegin = boost::posix_time::time_from_string("2026-03-04 08:00:00");
const ptime recEnd = recBegin + boost::posix_time::hours(2);

// The ISO extended form puts "T" at index 10, and replacing that one character gives the spaced
// form. Boost writes the fraction only when it is not zero, so 0.5 s in gives "2026-03-04
// 08:00:00.500000" and the begin itself gives no fraction.
QString text(const ptime &t)
{
    // The plug-ins' form with a fraction, so the tolerance is tested below the second.
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t)).replace(10, 1, " ");
}
}  // namespace

TEST(PluginResultRules, ReadsTimeTextsWithEitherSeparator)
{
    const ptime expected = recBegin + milliseconds(250);
    EXPECT_EQ(readTimeText("2026-03-04 08:00:00.250"), expected);
    EXPECT_EQ(readTimeText("2026-03-04T08:00:00.250"), expected);
    EXPECT_EQ(readTimeText("2026-03-04 08:00:00"), recBegin);
    // Text that cannot be read, including an empty string or month 13, comes back as
    // not_a_date_time and not as an exception, so callers have to test for it.
    EXPECT_TRUE(readTimeText("not-a-date-time").is_not_a_date_time());
    EXPECT_TRUE(readTimeText("").is_not_a_date_time());
    EXPECT_TRUE(readTimeText("2026-13-45 99:00:00").is_not_a_date_time());
    EXPECT_TRUE(readTimeText("+infinity").is_pos_infinity());
    // Writing drops the 250 ms, so a time that is written and read back can lie up to a second
    // earlier.
    EXPECT_EQ(writeTimeText(expected), QString("2026-03-04 08:00:00"));
}

struct RangeCase
{
    const char *what;
    std::vector<std::pair<double, double>> ranges;  // seconds after the begin; negative end = before the end
    bool complete;
};

TEST(PluginResultRules, SpikeRangeCoverage)
{
    // With len = 7200, the pair {0.5, len - 0.8} becomes 08:00:00.500 to 09:59:59.200, inside the
    // tolerance at both ends.
    const double len = (recEnd - recBegin).total_seconds();
    const std::vector<RangeCase> cases = {
        {"no range", {}, false},
        {"one range 0.5 s in, 0.8 s short", {{0.5, len - 0.8}}, true},
        {"one range 1.5 s in", {{1.5, len}}, false},
        {"one range 1.5 s short", {{0, len - 1.5}}, false},
        {"one range exactly 1 s at both ends", {{1.0, len - 1.0}}, true},
        {"gap of 0.9 s", {{0, 1000}, {1000.9, len}}, true},
        {"gap of 1.2 s", {{0, 1000}, {1001.2, len}}, false},
        {"overlap of 0.5 s", {{0, 1000}, {999.5, len}}, true},
        {"three contiguous ranges, given out of order", {{3000.4, len - 0.9}, {0.7, 1500}, {1500.2, 3000}}, true},
        {"contiguous but short of the end", {{0, 1000}, {1000.5, len - 5}}, false},
        {"contiguous but late at the begin", {{4, 1000}, {1000.5, len}}, false},
    };
    for (const RangeCase &c : cases) {
        // The map is keyed by the begin text and therefore hands the ranges over sorted by begin,
        // whatever order a case lists them in. Two ranges with the same begin would collapse into
        // one entry.
        std::map<QString, QString> ranges;
        for (const auto &r : c.ranges)
            ranges[text(recBegin + milliseconds(static_cast<long>(r.first * 1000)))] =
                text(recBegin + milliseconds(static_cast<long>(r.second * 1000)));
        EXPECT_EQ(areSpikeRangesComplete(ranges, recBegin, recEnd), c.complete) << c.what;
    }
}

TEST(PluginResultRules, UnreadableRangeIsNeverComplete)
{
    const std::map<QString, QString> ranges = {{text(recBegin), "not-a-date-time"}};
    EXPECT_FALSE(areSpikeRangesComplete(ranges, recBegin, recEnd));
    const std::map<QString, QString> tRanges = {{"2026-03-04T08:00:00", "2026-03-04T10:00:00"}};
    EXPECT_TRUE(areSpikeRangesComplete(tRanges, recBegin, recEnd));
}

TEST(PluginResultRules, TrendFinishedWithin1081Seconds)
{
    // 1081 s is 18 min 1 s and still counts as finished, so 17 min (1020 s) passes and 19 min
    // (1140 s) does not. An end after the recording, even positive infinity, is finished; negative
    // infinity and an unset time are not.
    const struct
    {
        ptime end;
        bool finished;
    } cases[] = {
        {recEnd, true},
        {recEnd - minutes(17), true},
        {recEnd - seconds(1081), true},
        {recEnd - seconds(1082), false},
        {recEnd - minutes(19), false},
        {recEnd + minutes(5), true},
        {ptime(boost::posix_time::pos_infin), true},
        {ptime(boost::posix_time::neg_infin), false},
        {ptime(boost::posix_time::not_a_date_time), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTrendFinished(c.end, recEnd), c.finished) << boost::posix_time::to_simple_string(c.end);
}

// The begin is the processed end minus one hour, raised to the recording's begin when it would
// fall earlier: 08:30 would give 07:30 and becomes 08:00, while 13:00 gives 12:00.
TEST(PluginResultRules, AcuteCareContinuesOneHourBackButNotBeforeTheBegin)
{
    const struct
    {
        ptime processedEnd;
        ptime begin;
        const char *text;
    } cases[] = {
        {recBegin + minutes(30), recBegin, "2026-03-04 08:00:00"},
        {recBegin + boost::posix_time::hours(5), recBegin + boost::posix_time::hours(4), "2026-03-04 12:00:00"},
        {recBegin + boost::posix_time::hours(1), recBegin, "2026-03-04 08:00:00"},
        {recBegin + boost::posix_time::hours(2) + seconds(123) + boost::posix_time::microseconds(456789),
         recBegin + boost::posix_time::hours(1) + seconds(123) + boost::posix_time::microseconds(456789),
         "2026-03-04 09:02:03.456"},
    };
    for (const auto &c : cases) {
        const ptime begin = icuContinueBegin(c.processedEnd, recBegin);
        EXPECT_EQ(begin, c.begin) << c.text;
        // The time value keeps its microseconds, but the text is cut to milliseconds and not
        // rounded: .456789 is written as .456. A zero fraction is left out altogether.
        EXPECT_EQ(icuContinueText(begin), QString(c.text));
    }
}
