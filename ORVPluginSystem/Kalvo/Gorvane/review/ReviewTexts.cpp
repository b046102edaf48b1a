#include "ReviewTexts.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace ReviewTexts {

boost::posix_time::ptime databaseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const int point = trimmed.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? trimmed : trimmed.left(point);
    // Date and time of day apart: a wall-clock time is valid also in a daylight-saving gap.
    const QDate d = QDate::fromString(whole.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(whole.mid(11), QStringLiteral("HH:mm:ss"));
    if (whole.size() != 19 || whole.at(10) != QLatin1Char(' ') || !d.isValid() || !t.isValid())
        return boost::posix_time::ptime();
    qint64 micro = 0;
    if (point >= 0) {
        const QString digits = (trimmed.mid(point + 1) + QStringLiteral("000000")).left(6);
        bool ok = false;
        micro = digits.toLongLong(&ok);
        if (!ok)
            return boost::posix_time::ptime();
    }
    return boost::posix_time::ptime(boost::gregorian::date(ushort(d.year()), ushort(d.month()), ushort(d.day())),
                                    boost::posix_time::hours(t.hour()) + boost::posix_time::minutes(t.minute()) +
                                        boost::posix_time::seconds(t.second()) +
                                        boost::posix_time::microseconds(micro));
}

bool ResultStampWatch::moved(const boost::posix_time::ptime &read, const boost::posix_time::ptime &now)
{
    const bool first = !seen;
    seen = true;
    if (read.is_not_a_date_time())
        return false;
    // Any other stamp is a move, an earlier one too: the plug-in stamps its wall-clock time,
    // which goes back an hour when summer time ends (and another station's clock may lag).
    if (!first && !last.is_not_a_date_time() && read == last) {
        if (!withinItsSecond || !(last < now))
            return false;
        withinItsSecond = false;
        return true;
    }
    last = read;
    withinItsSecond = !(read < now);
    return !first;
}

int validity(const QString &value)
{
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

QString notStored()
{
    return QCoreApplication::translate("SpikeReview", "Kalvo - the change was not stored: the database is not available.");
}

}  // namespace ReviewTexts
