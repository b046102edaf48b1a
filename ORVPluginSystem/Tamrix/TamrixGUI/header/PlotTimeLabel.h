#pragma once
// The time labels of the source-localisation plots: the second of the minute and its hundredths
// of a recording time, as in 07.25.
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

// The label of `t`, taken to the nearest hundredth of a second (a half going up); hundredths that
// round to 100 show the next whole second with "00".
QString secondsAndHundredthsLabel(const boost::posix_time::ptime &t);

// The fraction of a second of `t` in seconds (its microseconds within the second / 1,000,000).
double fractionOfSecond(const boost::posix_time::ptime &t);
