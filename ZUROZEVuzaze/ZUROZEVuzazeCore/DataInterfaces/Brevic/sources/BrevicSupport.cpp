#include "BrevicSupport.h"

#include <QDir>
#include <QFileInfo>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace BrevicSupport {

namespace {

// A time in parentheses is at most 23 characters; a longer text between them is no time, and
// is refused before it is copied.
constexpr int kMaxTimeText = 256;
const QLatin1String kBeginTimeKey("16384:");
const QLatin1String kMarkerIndicator("MARKER_INDICATOR");

}  // namespace

QString existingFileIgnoringCase(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return path;
    const QDir dir = info.dir();
    if (!dir.exists())
        return QString();
    const QString name = info.fileName();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

bool timeFromMarkerText(const QString &text, boost::posix_time::ptime &time)
{
    // Fixed widths, "dd?MM?yyyy hh:mm:ss" with one separator ('_' or '.') throughout the date and
    // an optional ".zzz". Read by hand: date and time of day stay as written, with no local-time
    // rule (a clock change) to move or refuse them, and at no cost per call for time-zone lookups.
    const int size = text.size();
    if (size != 19 && size != 23)
        return false;
    auto number = [&text](int from, int digits, int &out) {
        out = 0;
        for (int i = from; i < from + digits; ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + int(c - '0');
        }
        return true;
    };
    const QChar separator = text.at(2);
    if ((separator != QLatin1Char('_') && separator != QLatin1Char('.')) || text.at(5) != separator ||
        text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':') ||
        (size == 23 && text.at(19) != QLatin1Char('.')))
        return false;
    int day, month, year, hour, minute, second, millisecond = 0;
    if (!number(0, 2, day) || !number(3, 2, month) || !number(6, 4, year) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || (size == 23 && !number(20, 3, millisecond)))
        return false;
    if (year < 1400 || hour > 23 || minute > 59 || second > 59)
        return false;
    try {
        const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        time = boost::posix_time::ptime(date, boost::posix_time::hours(hour) + boost::posix_time::minutes(minute) +
                                                  boost::posix_time::seconds(second) +
                                                  boost::posix_time::milliseconds(millisecond));
    } catch (...) {
        return false;  // no such day
    }
    return !time.is_special();
}

bool parseBeginTimes(const QString &line, BeginTimeEntries &entries)
{
    const int key = line.indexOf(kBeginTimeKey);
    if (key < 0)
        return true;
    int pos = key + kBeginTimeKey.size();

    // Every search moves only forward, and each remembers what it found: an entry start, the '('
    // after it and the ')' after that all grow from entry to entry, so the line is scanned a
    // bounded number of times however many '|' it holds.
    int cachedOpen = -2, cachedClose = -2, cachedBar = -2;
    auto nextOf = [&line](QChar ch, int from, int &cache) {
        if (cache == -1 || (cache >= from))
            return cache;
        cache = line.indexOf(ch, from);
        return cache;
    };
    int parsedOpen = -1;
    bool parsedOk = false;
    boost::posix_time::ptime parsedTime;

    for (;;) {
        const int open = nextOf(QLatin1Char('('), pos, cachedOpen);
        if (open < 0)
            return false;
        const int bar = nextOf(QLatin1Char('|'), pos, cachedBar);
        int index = 0;
        // An index text that runs over a '|' is no decimal integer.
        if (bar < 0 || bar > open) {
            bool ok = false;
            index = line.midRef(pos, open - pos).toInt(&ok, 10);
            if (!ok)
                index = 0;
        }
        if (open != parsedOpen) {
            parsedOpen = open;
            const int close = nextOf(QLatin1Char(')'), open + 1, cachedClose);
            const int length = (close < 0 ? line.size() : close) - open - 1;
            parsedOk = length <= kMaxTimeText &&
                       timeFromMarkerText(line.mid(open + 1, length).remove(QLatin1Char('*')), parsedTime);
        }
        if (!parsedOk)
            return false;
        entries.emplace_back(index, parsedTime);

        if (bar < 0)
            return true;
        pos = bar + 1;
        if (line.midRef(pos).startsWith(kMarkerIndicator))
            pos += kMarkerIndicator.size();
    }
}

}  // namespace BrevicSupport
