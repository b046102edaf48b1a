#pragma once
// Texts and values shared by the spike review's tables.
#include <QString>
#include <QVariant>

#include <boost/date_time/posix_time/ptime.hpp>

namespace ReviewTexts {

// A database time text ("yyyy-MM-dd hh:mm:ss", optionally "." and a fraction); not-a-date-time
// when it is none.
boost::posix_time::ptime databaseTime(const QString &text);

// A validity as the tables store it: 1 for "1" or "true" (any case), else 0.
int validity(const QString &value);

// The message of an edit that was refused because the database is not available; the cell
// keeps the stored value. Without "Query failed", so it is no new loss of the database.
QString notStored();

}  // namespace ReviewTexts
