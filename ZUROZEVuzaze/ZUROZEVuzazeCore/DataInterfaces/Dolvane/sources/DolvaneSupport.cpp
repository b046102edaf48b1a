/*
 * Turns raw field bytes and calendar numbers into text and time stamps, and works out the names of
 * files that sit beside a recording. The functions share no state and do not call each other.
 * companionPath works on the string alone, while existingFileIgnoringCase looks on the disk.
 */
#include "DolvaneSupport.h"

#include <QDir>
#include <QFileInfo>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>


namespace DolvaneSupport {

QString fieldText(const char *bytes, int size)
{
    QString text;
    text.reserve(size);
    // Going through uchar keeps bytes above 127 in Latin-1: 0xE9 becomes U+00E9 even where char is
    // signed.
    for (int i = 0; i < size; ++i)
        if (bytes[i] != '\0')
            text.append(QChar(uchar(bytes[i])));
    return text;
}

bool emsTime(qint64 day, qint64 month, qint64 year, qint32 hour, qint32 minute, qint32 second,
             qint32 millisecond, boost::posix_time::ptime &time)
{
    // Must come before the narrowing casts below: year 67537 cut to 16 bits would pass as 2001.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1400 || year > 9999)
        return false;
    // Each term stays far inside 64 bits; their sum is bounded before it meets the calendar.
    const qint64 micro = qint64(hour) * 3600000000LL + qint64(minute) * 60000000LL + qint64(second) * 1000000LL +
                         qint64(millisecond) * 1000LL;
    constexpr qint64 kMaxOffset = qint64(9000) * 366 * 86400 * 1000000;
    if (micro > kMaxOffset || micro < -kMaxOffset)
        return false;
    try {
        const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        const boost::posix_time::ptime t =
            boost::posix_time::ptime(date) + boost::posix_time::microseconds(micro);
        // A valid date can still leave the range through its offset, as 31 December 9999 with hour
        // 24 does.
        if (t.is_special() || t.date().year() < 1400 || t.date().year() > 9999)
            return false;
        // Written only on success, so a failed call leaves the caller's value as it was.
        time = t;
        return true;
    } catch (...) {
        return false;  // no such day in that month
    }
}

QString companionPath(const QString &recordingPath, const QString &prefix)
{
    const int slash = recordingPath.lastIndexOf(QLatin1Char('/'));
    // Without a slash the index is -1, which gives an empty folder and the whole path as file
    // name.
    const QString folder = recordingPath.left(slash + 1);
    const QString fileName = recordingPath.mid(slash + 1);
    QString name = fileName;
    const int lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    // With prefix "e", d/Xab.1.ems gives d/eab, but d/Xab.1.dat keeps its dots and gives
    // d/eab.1.dat.
    if (lastDot >= 0 && fileName.mid(lastDot + 1).compare(QLatin1String("EMS"), Qt::CaseInsensitive) == 0)
        name = fileName.left(fileName.indexOf(QLatin1Char('.')));
    return folder + prefix + name.mid(1);
}

QString existingFileIgnoringCase(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return path;
    const QDir dir = info.dir();
    if (!dir.exists())
        return QString();
    const QString name = info.fileName();
    // Sorting makes the choice among several matches independent of the order the directory
    // returns.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}


}  // namespace DolvaneSupport
