#include "PluginResultRules.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace PluginResultRules {

using boost::posix_time::seconds;

ptime readTimeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("+infinity"), Qt::CaseInsensitive) == 0)
        return ptime(boost::posix_time::pos_infin);
    if (trimmed.compare(QLatin1String("-infinity"), Qt::CaseInsensitive) == 0)
        return ptime(boost::posix_time::neg_infin);
    QString t = trimmed;
    if (t.size() < 19) return ptime(boost::posix_time::not_a_date_time);
    t[10] = QLatin1Char(' ');
    try {
        return boost::posix_time::time_from_string(t.toStdString());
    } catch (const std::exception &) {
        // Plug-ins send valid times or "not-a-date-time"; anything else is treated alike.
        return ptime(boost::posix_time::not_a_date_time);
    }
}

QString writeTimeText(const ptime &time)
{
    if (time.is_special()) return QString::fromStdString(boost::posix_time::to_simple_string(time));
    QString s = QString::fromStdString(boost::posix_time::to_iso_extended_string(time)).left(19);
    s[10] = QLatin1Char(' ');
    return s;
}

namespace {
// Seconds after the recording begin, in single precision as the plug-ins report their ranges.
float secondsAfter(const ptime &time, const ptime &begin)
{
    const boost::posix_time::time_duration d = time - begin;
    return static_cast<float>(static_cast<double>(d.total_microseconds()) / 1e6);
}
}  // namespace

bool areSpikeRangesComplete(const std::map<QString, QString> &processedRanges, const ptime &recordingBegin,
                            const ptime &recordingEnd)
{
    if (processedRanges.empty() || recordingBegin.is_special() || recordingEnd.is_special()) return false;
    std::vector<float> begins, ends;
    for (const auto &range : processedRanges) {
        const ptime b = readTimeText(range.first);
        const ptime e = readTimeText(range.second);
        if (b.is_special() || e.is_special()) return false;
        begins.push_back(secondsAfter(b, recordingBegin));
        ends.push_back(secondsAfter(e, recordingBegin));
    }
    const float tolerance = static_cast<float>(rangeToleranceSeconds);
    const float recordingLength = secondsAfter(recordingEnd, recordingBegin);
    if (begins.size() == 1) return begins[0] - tolerance <= 0.0f && ends[0] + tolerance >= recordingLength;

    std::sort(begins.begin(), begins.end());
    std::sort(ends.begin(), ends.end());
    for (size_t i = 0; i + 1 < begins.size(); ++i)
        if (std::abs(begins[i + 1] - ends[i]) > tolerance) return false;
    const bool reachesEnd = std::any_of(ends.begin(), ends.end(),
                                        [&](float e) { return e + tolerance >= recordingLength; });
    const bool reachesBegin = std::any_of(begins.begin(), begins.end(),
                                          [&](float b) { return b - tolerance <= 0.0f; });
    return reachesEnd && reachesBegin;
}

bool isTrendFinished(const ptime &processedEnd, const ptime &recordingEnd)
{
    if (processedEnd.is_not_a_date_time() || recordingEnd.is_not_a_date_time()) return false;
    const ptime reach = processedEnd.is_infinity() ? processedEnd : processedEnd + seconds(trendFinishedMarginSeconds);
    return !(reach < recordingEnd);
}

ptime icuContinueBegin(const ptime &processedEnd, const ptime &recordingBegin)
{
    if (processedEnd.is_special()) return recordingBegin;
    const ptime back = processedEnd - seconds(icuContinueBackSeconds);
    return (!recordingBegin.is_special() && back < recordingBegin) ? recordingBegin : back;
}

QString icuContinueText(const ptime &time)
{
    if (time.is_special()) return QString::fromStdString(boost::posix_time::to_simple_string(time));
    // ISO basic form "yyyyMMddThhmmss[,.]ffffff" cut to 19 characters, then dressed as
    // "yyyy-MM-dd hh:mm:ss.fff".
    QString s = QString::fromStdString(boost::posix_time::to_iso_string(time)).left(19);
    s.insert(4, QLatin1Char('-'));
    s.insert(7, QLatin1Char('-'));
    s.insert(13, QLatin1Char(':'));
    s.insert(16, QLatin1Char(':'));
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

}  // namespace PluginResultRules
