#pragma once
// The database time text of the plug-in programs' run rows and processed ranges: a time as
// "yyyy-MM-dd hh:mm:ss", then "." and the milliseconds (truncated) only when it has a fraction
// of a second; empty for not-a-date-time.
#include <QString>

#include <boost/date_time/posix_time/ptime.hpp>

QString databaseTimeText(const boost::posix_time::ptime &time);
