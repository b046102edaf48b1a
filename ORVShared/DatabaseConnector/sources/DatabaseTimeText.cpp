/*
 * Turns a boost time into zero-padded text with milliseconds where needed; special values
 * (not-a-date-time, the infinities) give an empty string.
 */
#include "DatabaseTimeText.h"

#include <boost/date_time/posix_time/posix_time.hpp>

QString databaseTimeText(const boost::posix_time::ptime &time)
{
    if (time.is_special())
        return QString();
    const auto date = time.date();
    const auto day = time.time_of_day();
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", int(date.year()), int(date.month()),
                                     int(date.day()), int(day.hours()), int(day.minutes()), int(day.seconds()));
    // Digits below a millisecond are cut, not rounded: 123999 microseconds give ".123".
    const long long micro = day.total_microseconds() % 1000000LL;
    if (micro != 0)
        text += QString::asprintf(".%03lld", micro / 1000);
    return text;
}
