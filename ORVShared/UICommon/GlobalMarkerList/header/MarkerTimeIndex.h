#pragma once
// The markers of one plot page without a pass over the whole list: the listed rows' begin and
// end times, kept sorted by begin time with the latest end of every stretch of that order, so
// that the rows overlapping a page are found by a binary search and a descent that visits only
// the stretches holding an overlapping row. The marker list rebuilds it whenever its model
// has reloaded; a plot's request then costs O((k + 1) log n) for k markers on the page.
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <vector>

class MarkerTimeIndex
{
public:
    // One listed row: the model row and its begin and end times.
    struct Entry
    {
        std::int64_t begin = 0;  // microseconds since 1970-01-01
        std::int64_t end = 0;
        int row = -1;
    };

    void clear();
    // Takes the rows (any order). Rows whose end lies before their begin are kept apart and
    // qualify only by one of their own times lying inside a page.
    void build(std::vector<Entry> entries);
    bool isEmpty() const { return ordered.empty() && reversed.empty(); }

    // The rows that overlap [begin, end] (bounds included): they begin inside it, end inside
    // it or span it. Ascending row numbers.
    std::vector<int> rowsOverlapping(const boost::posix_time::ptime &begin,
                                     const boost::posix_time::ptime &end) const;

    // "yyyy-MM-dd HH:mm:ss[.f...]" (the stored time texts) in microseconds since 1970; false
    // for any other text.
    static bool parseTime(const QString &text, std::int64_t &micros);
    static std::int64_t toMicros(const boost::posix_time::ptime &time);

private:
    void collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit, std::int64_t from,
                 std::vector<int> &rows) const;

    std::vector<Entry> ordered;    // end >= begin, sorted by begin
    std::vector<std::int64_t> latestEnd;  // segment tree over `ordered`: latest end per stretch
    std::vector<Entry> reversed;   // end < begin
};
