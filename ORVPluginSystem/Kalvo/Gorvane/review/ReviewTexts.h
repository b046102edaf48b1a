#pragma once
// Texts and values shared by the spike review's tables.
#include <QString>
#include <QVariant>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace ReviewTexts {

// A database time text ("yyyy-MM-dd hh:mm:ss", optionally "." and a fraction); not-a-date-time
// when it is none.
boost::posix_time::ptime databaseTime(const QString &text);

// Whether a run's last-result stamp moved since the last look. The first look only notes the
// stamp; afterwards a stamp that appeared or changed, an earlier one included, is a move. An
// unset stamp (a run without results) is never a move, so a poll of such a run costs its one
// statement and nothing more.
// The stamp holds whole seconds of the plug-in's local clock (`now`, the same clock): results
// stored after a look but within the stamp's own second leave it as it was, so a stamp read
// within its own second also counts as a move once, at the first look after that second.
class ResultStampWatch
{
public:
    bool moved(const boost::posix_time::ptime &read,
               const boost::posix_time::ptime &now = boost::posix_time::second_clock::local_time());
    boost::posix_time::ptime last;

private:
    bool seen = false;
    bool withinItsSecond = false;  // `last` was read while its second lasted
};

// A validity as the tables store it: 1 for "1" or "true" (any case), else 0.
int validity(const QString &value);

// The message of an edit that was refused because the database is not available; the cell
// keeps the stored value. Without "Query failed", so it is no new loss of the database.
QString notStored();

}  // namespace ReviewTexts
