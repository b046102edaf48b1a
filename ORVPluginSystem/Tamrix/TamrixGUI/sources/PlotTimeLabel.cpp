/*
 * Formats a time as seconds and hundredths for plot labels, and gives its sub-second part as a
 * fraction from 0 up to, but not including, 1.
 */
#include "PlotTimeLabel.h"

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace boost::posix_time;

QString secondsAndHundredthsLabel(const ptime &t)
{
    const time_duration day = t.time_of_day();
    const long long micro = day.fractional_seconds() * (1000000LL / time_duration::ticks_per_second());
    long long hundredths = (micro + 5000) / 10000;
    ptime shown = t;
    // Rounding can reach a full second: 59.996 s gives 100 hundredths, so the time moves on to the
    // next second and reads 00.00.
    if (hundredths >= 100) {
        hundredths = 0;
        shown = t + seconds(1);
    }
    return QStringLiteral("%1.%2")
        .arg(static_cast<int>(shown.time_of_day().seconds()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<int>(hundredths), 2, 10, QLatin1Char('0'));
}

double fractionOfSecond(const ptime &t)
{
    const long long micro =
        t.time_of_day().fractional_seconds() * (1000000LL / time_duration::ticks_per_second());
    return static_cast<double>(micro) / 1000000.0;
}
