#pragma once
// Helpers of the EMS reader that need no reader object: little-endian fields, texts of
// fixed-width fields, calendar times, and the companion files of a recording.
#include <QByteArray>
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstring>

namespace DolvaneSupport {

// The value of type T stored little-endian at base + offset (any alignment).
template <typename T>
T leAt(const char *base, int offset)
{
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// A fixed-width text field: one Latin-1 character per non-zero byte, in order; zero bytes
// anywhere are skipped, not taken as the end.
QString fieldText(const char *bytes, int size);

// A date of the recording's clock and a time of day added to its midnight without range checks
// (hour 25 is 01:00 of the next day). False when the date is no valid Gregorian date (day 1 to
// 31, month 1 to 12, year 1400 to 9999, the day within its month) or the sum leaves those years.
bool emsTime(qint64 day, qint64 month, qint64 year, qint32 hour, qint32 minute, qint32 second,
             qint32 millisecond, boost::posix_time::ptime &time);

// Companion file of a recording: the recording's file name less an ".EMS" suffix (any case)
// and everything after its first ".", with its first character replaced by prefix ("e" for the
// event file, "ma" for the marker database), in the recording's folder. Only the last part of
// the path changes.
QString companionPath(const QString &recordingPath, const QString &prefix);

// path itself when it names an existing file; otherwise the file in the same folder whose name
// differs only in letter case (the first in name order); empty when there is none.
QString existingFileIgnoringCase(const QString &path);

}  // namespace DolvaneSupport
