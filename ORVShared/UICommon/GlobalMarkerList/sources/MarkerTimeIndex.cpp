/*
 * Answers which marker rows overlap a time range, with all times held as microseconds since 1970.
 * build() splits the entries: those that end at or after their begin are sorted by begin into
 * `ordered`, with a tree of latest ends over them in `latestEnd`, and the rest go to `reversed`.
 * rowsOverlapping() cuts `ordered` by begin with a binary search, lets collect() skip subtrees
 * that end too early, and tests `reversed` entry by entry. An index that was never built or was
 * cleared gives no rows.
 */
#include "MarkerTimeIndex.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

namespace {

const boost::posix_time::ptime &epoch()
{
    static const boost::posix_time::ptime origin(boost::gregorian::date(1970, 1, 1));
    return origin;
}

// The caller must have checked that the text reaches from + count, as at() does no bounds handling
// here. On false `value` holds only the digits read so far.
bool digits(const QString &text, int from, int count, int &value)
{
    value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

}  // namespace

std::int64_t MarkerTimeIndex::toMicros(const boost::posix_time::ptime &time)
{
    return (time - epoch()).total_microseconds();
}

// `micros` is written only on success. "1970-01-02 00:00:01.5" gives 86400000000 + 1000000 +
// 500000 = 86401500000.
bool MarkerTimeIndex::parseTime(const QString &text, std::int64_t &micros)
{
    // The stored form is fixed; anything else goes through Boost's reader, which also takes
    // single-digit fields.
    int year, month, day, hour, minute, second;
    // The length test comes first because the at() calls after it rely on it. 1400 is the first
    // year a Boost date accepts. A day such as 30 February passes here and is turned down by the
    // date constructor below, which throws.
    if (text.size() >= 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-') &&
        text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':') &&
        digits(text, 0, 4, year) && digits(text, 5, 2, month) && digits(text, 8, 2, day) &&
        digits(text, 11, 2, hour) && digits(text, 14, 2, minute) && digits(text, 17, 2, second) && month >= 1 &&
        month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60 && year >= 1400) {
        std::int64_t fraction = 0;
        bool plain = text.size() == 19;
        // A trailing point without digits stays not plain and is left to Boost's reader.
        if (!plain && text.at(19) == QLatin1Char('.') && text.size() > 20) {
            plain = true;
            std::int64_t scale = 100000;
            for (int i = 20; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                    plain = false;
                    break;
                }
                // The first digit counts 100000 microseconds, so ".25" adds 200000 + 50000. After
                // six digits the scale is 0: further digits add nothing but must still be digits.
                fraction += (c.unicode() - '0') * scale;
                scale /= 10;
            }
        }
        if (plain) {
            try {
                const boost::gregorian::date date(year, month, day);
                micros = (date - epoch().date()).days() * 86400000000LL +
                         (hour * 3600LL + minute * 60LL + second) * 1000000LL + fraction;
                return true;
            } catch (...) {
                return false;
            }
        }
    }
    try {
        const boost::posix_time::ptime time = boost::posix_time::time_from_string(text.trimmed().toStdString());
        if (time.is_special())
            return false;
        micros = toMicros(time);
        return true;
    } catch (...) {
        return false;
    }
}

void MarkerTimeIndex::clear()
{
    ordered.clear();
    latestEnd.clear();
    reversed.clear();
}

void MarkerTimeIndex::build(std::vector<Entry> entries)
{
    clear();
    for (const Entry &entry : entries)
        (entry.end >= entry.begin ? ordered : reversed).push_back(entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry &a, const Entry &b) { return a.begin != b.begin ? a.begin < b.begin : a.row < b.row; });
    if (ordered.empty())
        return;
    // The leaf count is rounded up to a power of two so that the halving in collect() meets the
    // same stretches as the children 2n and 2n + 1. Five entries give 8 leaves and 16 slots, with
    // entry i in slot 8 + i and slot 0 unused.
    std::size_t size = 1;
    while (size < ordered.size())
        size <<= 1;
    // Padding leaves hold the smallest value, so they never raise the latest end of a parent.
    latestEnd.assign(2 * size, INT64_MIN);
    for (std::size_t i = 0; i < ordered.size(); ++i)
        latestEnd[size + i] = ordered[i].end;
    // Runs from the bottom up, as each node needs its two children finished. With a single entry
    // the root is itself the leaf and the loop does not run.
    for (std::size_t node = size - 1; node >= 1; --node)
        latestEnd[node] = std::max(latestEnd[2 * node], latestEnd[2 * node + 1]);
}

// Walks down from `node`, which must be the tree node covering [lo, hi), and drops a subtree once
// its latest end lies before `from`. Padding leaves start at or after `limit`, so `ordered` is
// never read past its end.
void MarkerTimeIndex::collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit,
                              std::int64_t from, std::vector<int> &rows) const
{
    // Stretch [lo, hi) of `ordered`; only its part below `limit` counts.
    if (lo >= limit || latestEnd[node] < from)
        return;
    if (hi - lo == 1) {
        rows.push_back(ordered[lo].row);
        return;
    }
    const std::size_t middle = lo + (hi - lo) / 2;
    collect(2 * node, lo, middle, limit, from, rows);
    collect(2 * node + 1, middle, hi, limit, from, rows);
}

std::vector<int> MarkerTimeIndex::rowsOverlapping(const boost::posix_time::ptime &begin,
                                                  const boost::posix_time::ptime &end) const
{
    std::vector<int> rows;
    if (begin.is_special() || end.is_special())
        return rows;
    const std::int64_t rb = toMicros(begin);
    const std::int64_t re = toMicros(end);
    if (rb <= re && !ordered.empty()) {
        // With begin <= end, "begins inside, ends inside or spans" is "begins by re and ends
        // from rb on".
        const auto limit = std::upper_bound(ordered.begin(), ordered.end(), re,
                                            [](std::int64_t value, const Entry &e) { return value < e.begin; }) -
                           ordered.begin();
        // For the range 10 to 20 and entries 5-12, 8-9, 15-30 and 21-25, the limit is 3, which
        // drops the last, and 8-9 is dropped because it ends before 10.
        collect(1, 0, latestEnd.size() / 2, std::size_t(limit), rb, rows);
    } else {
        // A range whose begin lies after its end cannot use the shortcut, so each entry gets the
        // full test.
        for (const Entry &e : ordered) {
            if ((e.begin >= rb && e.begin <= re) || (e.end <= re && e.end >= rb) || (e.begin <= rb && e.end >= re))
                rows.push_back(e.row);
        }
    }
    // These need the full test too: an entry from 15 back to 5 matches the range 10 to 20 by its
    // begin, though its end lies before 10.
    for (const Entry &e : reversed) {
        if ((e.begin >= rb && e.begin <= re) || (e.end <= re && e.end >= rb) || (e.begin <= rb && e.end >= re))
            rows.push_back(e.row);
    }
    // Matches arrive in order of begin, with the reversed ones last; callers get ascending row
    // numbers instead.
    std::sort(rows.begin(), rows.end());
    return rows;
}
