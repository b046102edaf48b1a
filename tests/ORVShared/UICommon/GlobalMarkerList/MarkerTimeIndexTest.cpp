// The index that answers the plots' page requests: it must give exactly the markers that a pass
// over every marker with the overlap rule gives (begins inside, ends inside or spans the page,
// bounds included), also for markers whose end lies before their begin.
#include "MarkerTimeIndex.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <random>

namespace {

using boost::posix_time::ptime;

ptime timeOf(std::int64_t micros)
{
    return ptime(boost::gregorian::date(1970, 1, 1)) + boost::posix_time::microseconds(micros);
}

TEST(MarkerTimeIndex, PagesHoldExactlyTheMarkersThatOverlapThem)
{
    std::mt19937_64 random(21);
    const std::int64_t day = 86400000000LL;
    const std::int64_t start = 1704067200000000LL;  // 2024-01-01
    std::vector<MarkerTimeIndex::Entry> entries;
    for (int row = 0; row < 3000; ++row) {
        MarkerTimeIndex::Entry e;
        e.row = row;
        e.begin = start + std::int64_t(random() % std::uint64_t(day));
        const int kind = int(random() % 20);
        if (kind == 0)
            e.end = e.begin - std::int64_t(random() % 5000000);  // end before begin
        else if (kind == 1)
            e.end = e.begin + std::int64_t(random() % std::uint64_t(day));  // hours long
        else if (kind == 2)
            e.end = e.begin;  // a point in time
        else
            e.end = e.begin + std::int64_t(random() % 3000000);
        entries.push_back(e);
    }
    MarkerTimeIndex index;
    index.build(entries);

    auto expected = [&](std::int64_t rb, std::int64_t re) {
        std::vector<int> rows;
        for (const auto &e : entries)
            if ((e.begin >= rb && e.begin <= re) || (e.end <= re && e.end >= rb) || (e.begin <= rb && e.end >= re))
                rows.push_back(e.row);
        return rows;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> pages;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t rb = start - 1000000 + std::int64_t(random() % std::uint64_t(day + 2000000));
        pages.push_back({rb, rb + std::int64_t(random() % 60000000)});
    }
    // Pages whose bounds fall exactly on marker times, a page of one instant, a reversed page.
    for (int i = 0; i < 50; ++i) {
        const auto &e = entries[std::size_t(random() % entries.size())];
        pages.push_back({e.end, e.end + 10000000});
        pages.push_back({e.begin - 10000000, e.begin});
        pages.push_back({e.begin, e.begin});
    }
    pages.push_back({start + day / 2, start + day / 2 - 1});
    for (const auto &page : pages) {
        EXPECT_EQ(index.rowsOverlapping(timeOf(page.first), timeOf(page.second)), expected(page.first, page.second))
            << page.first << " " << page.second;
    }
    EXPECT_TRUE(index.rowsOverlapping(ptime(), timeOf(start)).empty());
}

TEST(MarkerTimeIndex, ReadsTheStoredTimeTexts)
{
    const struct
    {
        const char *text;
        bool ok;
        const char *time;
    } cases[] = {
        {"2024-03-05 07:08:09", true, "2024-03-05 07:08:09"},
        {"2024-03-05 07:08:09.123", true, "2024-03-05 07:08:09.123"},
        {"2024-03-05 07:08:09.5", true, "2024-03-05 07:08:09.500"},
        {"2024-03-05 07:08:09.123456", true, "2024-03-05 07:08:09.123456"},
        {"1969-12-31 23:59:59.250", true, "1969-12-31 23:59:59.250"},
        {" 2024-03-05 07:08:09", true, "2024-03-05 07:08:09"},
        {"2024-02-30 07:08:09", false, nullptr},
        {"2024-03-05T07:08:09", false, nullptr},
        {"", false, nullptr},
        {"not a time", false, nullptr},
    };
    for (const auto &c : cases) {
        std::int64_t micros = 0;
        EXPECT_EQ(MarkerTimeIndex::parseTime(QString::fromLatin1(c.text), micros), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(micros, MarkerTimeIndex::toMicros(boost::posix_time::time_from_string(c.time))) << c.text;
        }
    }
}

}  // namespace
