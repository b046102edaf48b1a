#pragma once
// Helpers of the Hulvo reader that need no reader object: little-endian fields, companion files
// whatever their letter case, and the begin times of a marker file line.
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstring>
#include <utility>
#include <vector>

namespace BrevicSupport {

// The value of type T stored little-endian at base + offset (any alignment).
template <typename T>
T leAt(const char *base, int offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// path itself when it names an existing file; otherwise the file in the same folder whose name
// differs only in letter case (the first in name order); empty when there is none.
QString existingFileIgnoringCase(const QString &path);

// A marker file time "dd_MM_yyyy hh:mm:ss", "dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm:ss.zzz" or
// "dd_MM_yyyy hh:mm:ss.zzz" (stars already removed) as written, without any time zone; false for
// any other text or a year outside 1400 to 9999.
bool timeFromMarkerText(const QString &text, boost::posix_time::ptime &time);

// The begin times a line holding "16384:" gives, in the order written: the entry after
// "16384:" and one after every "|" that follows it ("MARKER_INDICATOR" before the index is
// dropped). Each entry is a stored sample index (0 when it is no decimal integer) and a time in
// parentheses. Stops with false at the first time that cannot be read; the entries before it
// are in entries. Runs in time linear in the line's length, whatever it holds.
using BeginTimeEntries = std::vector<std::pair<int, boost::posix_time::ptime>>;
bool parseBeginTimes(const QString &line, BeginTimeEntries &entries);

}  // namespace BrevicSupport
