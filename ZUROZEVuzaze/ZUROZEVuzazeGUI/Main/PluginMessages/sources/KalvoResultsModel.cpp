/*
 * Works out which stretch of a recording still lacks results and turns the user's choice into a
 * begin and end to calculate. prepare() indexes the processed ranges by their offset from the
 * recording's begin, lets suggest() pick a gap, and keeps that pick in suggestedBegin and
 * suggestedEnd. Typed times pass through normaliseBegin() and normaliseEnd(), which clamp them
 * into two holders. start() reads either the kept suggestion or the field texts handed to it, and
 * may drop entries from processedRanges after a question. prepare() therefore has to run once the
 * recording's times and ranges are set, before start() is asked to complete the range.
 */
#include "KalvoResultsModel.h"

#include "WallClockTime.h"

#include <QLatin1Char>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

namespace {

const QString kFieldFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime toDateTime(const boost::posix_time::ptime &t)
{
    if (t.is_special())
        return QDateTime();
    const boost::gregorian::date d = t.date();
    const boost::posix_time::time_duration tod = t.time_of_day();
    // Any fraction is cut, not rounded. The recording's times have no zone (see wallClockTime):
    // read as local times, those of the hour the clocks skip in spring would be none.
    return QDateTime(QDate(d.year(), d.month(), d.day()),
                     QTime(static_cast<int>(tod.hours()), static_cast<int>(tod.minutes()), static_cast<int>(tod.seconds())),
                     Qt::UTC);
}

QString fieldText(const boost::posix_time::ptime &t)
{
    return toDateTime(t).toString(kFieldFormat);
}

}  // namespace

// Character 10, between date and time, is overwritten with a space, so "2024-05-01T10:00:00" reads
// like "2024-05-01 10:00:00". Text that Boost throws on gives not_a_date_time, which callers
// detect with is_special().
boost::posix_time::ptime KalvoResultsModel::timePoint(const QString &text)
{
    QString t = text;
    if (t.size() > 10)
        t[10] = QLatin1Char(' ');
    try {
        const boost::posix_time::ptime p = boost::posix_time::time_from_string(t.toStdString());
        return p;
    } catch (const std::exception &) {
        return boost::posix_time::ptime();
    }
}

// Cuts at the first dot, so "2024-05-01 10:00:05.250" becomes "2024-05-01 10:00:05"; text without
// a dot comes back unchanged.
QString KalvoResultsModel::shownText(const QString &text)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

// Invalid when recordingBegin is special; setHolder() then skips the check on that side. The same
// goes for upperBound() and recordingEnd.
QDateTime KalvoResultsModel::lowerBound() const
{
    return toDateTime(recordingBegin);
}

QDateTime KalvoResultsModel::upperBound() const
{
    return toDateTime(recordingEnd);
}

// An invalid value leaves the holder as it was, so unreadable input never wipes an earlier time. A
// valid one is clamped to the recording, but not compared with the other holder.
void KalvoResultsModel::setHolder(QDateTime &holder, const QDateTime &value)
{
    if (!value.isValid())
        return;
    const QDateTime low = lowerBound();
    const QDateTime high = upperBound();
    if (low.isValid() && value < low)
        holder = low;
    else if (high.isValid() && value > high)
        holder = high;
    else
        holder = value;
}

void KalvoResultsModel::setHolderFromText(QDateTime &holder, const QString &rangeText)
{
    setHolder(holder, wallClockTime(shownText(rangeText)));
}

// Seconds from the recording's begin, with the fraction kept: 1500000 microseconds give 1.5. An
// unreadable time gives 0, the same key as a range that starts with the recording.
float KalvoResultsModel::offset(const QString &text) const
{
    const boost::posix_time::ptime t = timePoint(text);
    if (t.is_special() || recordingBegin.is_special())
        return 0.0f;
    return static_cast<float>((t - recordingBegin).total_microseconds() / 1e6);
}

QString KalvoResultsModel::beginText() const
{
    return beginHolder.toString(kFieldFormat);
}

QString KalvoResultsModel::endText() const
{
    return endHolder.toString(kFieldFormat);
}

void KalvoResultsModel::prepare()
{
    // Both holders start at the recording's begin, as a date-time editor starts at its minimum.
    beginHolder = lowerBound();
    endHolder = lowerBound();
    beginOffsets.clear();
    endOffsets.clear();
    // The offsets are map keys, so ranges that share a begin or an end leave one entry there. That
    // is why the two maps can differ in size, which suggest() has to allow for.
    for (const auto &range : processedRanges) {
        beginOffsets[offset(range.first)] = shownText(range.first);
        endOffsets[offset(range.second)] = shownText(range.second);
    }
    // suggest() reads the offset maps and leaves the holders alone when it finds nothing to
    // propose, so both must be set up by now. Its result is copied to text because later typing
    // changes the holders, while start() still needs the original proposal.
    suggest();
    suggestedBegin = beginText();
    suggestedEnd = endText();
}

// Proposes one stretch without results: the whole recording if there are no ranges, otherwise the
// opening, a gap between ranges or the tail.
void KalvoResultsModel::suggest()
{
    if (processedRanges.empty()) {
        setHolder(beginHolder, lowerBound());
        setHolder(endHolder, upperBound());
        return;
    }
    if (processedRanges.size() == 1) {
        const auto &range = *processedRanges.begin();
        const boost::posix_time::ptime b = timePoint(range.first);
        const boost::posix_time::ptime e = timePoint(range.second);
        // A range that starts within a second of the recording starts with it, as the ranges are
        // taken when they are checked for completeness.
        if (recordingBegin + boost::posix_time::seconds(1) < b) {
            setHolder(beginHolder, lowerBound());
            setHolderFromText(endHolder, range.first);
        } else if (e < recordingEnd) {
            // The range covers the opening, so the rest after its end is proposed. If it also
            // reaches the recording's end, neither branch runs and the holders keep their values.
            setHolderFromText(beginHolder, range.second);
            setHolder(endHolder, upperBound());
        }
        return;
    }
    // Copied to vectors because the walk pairs end k with begin k + 1 by index. Both are non-empty
    // here, since prepare() filled the maps from at least two ranges.
    std::vector<std::pair<float, QString>> ends(endOffsets.begin(), endOffsets.end());
    std::vector<std::pair<float, QString>> begins(beginOffsets.begin(), beginOffsets.end());
    // The walk below only looks between ranges: a first range that starts more than a second
    // after the recording leaves the opening stretch missing, as with a single range.
    if (begins.front().first > 1.0f) {
        setHolder(beginHolder, lowerBound());
        setHolderFromText(endHolder, begins.front().second);
        return;
    }
    // With ranges at 0-100 s and 200-300 s, begins are 0 and 200 and ends 100 and 300. At k = 0
    // the gap is 200 - 100 = 100 s, so 100 to 200 is proposed. Gaps of up to one second count as
    // joined.
    for (size_t k = 0;; ++k) {
        const bool haveEnd = k < ends.size();
        const bool haveNextBegin = k + 1 < begins.size();
        if (!haveEnd && !haveNextBegin)
            return;
        if (!haveEnd) {
            // Two ranges share an end: the ends ran out first. The stretch after the last known
            // end is the one still missing.
            setHolderFromText(beginHolder, ends.back().second);
            setHolder(endHolder, upperBound());
            return;
        }
        // No further begin means no gap was found up to here, so the stretch from this end to the
        // recording's end is proposed. It is empty when the range already reaches that end.
        if (!haveNextBegin) {
            setHolderFromText(beginHolder, ends[k].second);
            setHolder(endHolder, upperBound());
            return;
        }
        if (begins[k + 1].first - ends[k].first > 1.0f) {
            setHolderFromText(beginHolder, ends[k].second);
            setHolderFromText(endHolder, begins[k + 1].second);
            return;
        }
    }
}

// Returns the holder's text, not the typed one: a time outside the recording comes back clamped,
// and an unreadable one comes back as the previous value.
QString KalvoResultsModel::normaliseBegin(const QString &typed)
{
    setHolder(beginHolder, wallClockTime(typed));
    return beginText();
}

QString KalvoResultsModel::normaliseEnd(const QString &typed)
{
    setHolder(endHolder, wallClockTime(typed));
    return endText();
}

// Paths that return before kind is set, such as None, an invalid segment or a declined question,
// hand back the Outcome as it was constructed.
KalvoResultsModel::Outcome KalvoResultsModel::start(Option option, const QString &beginField, const QString &endField)
{
    using boost::posix_time::seconds;
    Outcome out;
    switch (option) {
    case Option::None:
        return out;
    case Option::Review:
        out.kind = Outcome::Kind::Review;
        return out;
    case Option::CompleteRange: {
        out.kind = Outcome::Kind::Calculate;
        out.begin = suggestedBegin;
        out.end = suggestedEnd;
        // With several ranges the end is worked out anew. Take a recording from 10:00 to 11:00
        // with ranges 10:00-10:10, 10:20-10:30 and 10:50-11:00: the proposal is 10:10 to 10:20,
        // but the last range closes the recording, so the end becomes its begin, 10:50. Without
        // such a closing range it is the recording's end.
        if (processedRanges.size() < 2)
            return out;
        const boost::posix_time::ptime e0 = timePoint(suggestedEnd);
        // Negative infinity lets the first readable end pass the comparison with latestEnd.
        boost::posix_time::ptime latestEnd(boost::posix_time::neg_infin);
        QString closingBegin;
        bool haveClosing = false;
        for (const auto &range : processedRanges) {
            const boost::posix_time::ptime end = timePoint(range.second);
            if (!end.is_special() && end >= latestEnd && end >= e0 && end > recordingEnd - seconds(1)) {
                closingBegin = range.first;
                haveClosing = true;
            }
            if (!end.is_special() && end > latestEnd)
                latestEnd = end;
        }
        out.end = haveClosing ? closingBegin : fieldText(recordingEnd);
        return out;
    }
    case Option::SpecificSegment:
        break;
    }

    const boost::posix_time::ptime b = timePoint(beginField);
    const boost::posix_time::ptime e = timePoint(endField);
    const QString title = QStringLiteral("Invalid time segment specified");
    if (b.is_special() || e.is_special() || e < b) {
        if (showCritical)
            showCritical(title, QStringLiteral("The range to be calculated is invalid.\n\nPlease verify in 'Use specific time segment "
                                               "for detection' the validity of the time range. Begin of the segment must lie "
                                               "before the end."));
        return out;
    }
    if (e == b) {
        if (showCritical)
            showCritical(title, QStringLiteral("The range to be calculated is invalid.\n\nPlease verify in 'Use specific time segment "
                                               "for detection' the validity of the time range. Begin and end of the segment seem "
                                               "to have the same value."));
        return out;
    }
    if (processedRanges.empty()) {
        out.kind = Outcome::Kind::Calculate;
        out.begin = beginField;
        out.end = endField;
        return out;
    }
    // Only ranges lying wholly within the segment count, limits included. Those that merely
    // overlap it are kept, and the segment is shortened around them further down.
    auto inside = [&](const std::pair<const QString, QString> &range) {
        return timePoint(range.first) >= b && timePoint(range.second) <= e;
    };
    bool anyInside = false;
    for (const auto &range : processedRanges)
        anyInside = anyInside || inside(range);
    if (anyInside) {
        // Without an askYesNo callback the answer counts as no, so nothing is erased unasked.
        const bool yes = askYesNo && askYesNo(QStringLiteral("Spike detection"),
                                              QStringLiteral("There are results within the specified time range. \nThese will be "
                                                             "deleted and recalculated by the plugin.\n\nDo you want to proceed "
                                                             "with the specified time range?"));
        if (!yes)
            return out;
        for (auto it = processedRanges.begin(); it != processedRanges.end();)
            it = inside(*it) ? processedRanges.erase(it) : std::next(it);
    }
    // A segment within a second of both ends of the recording is a full recalculation; begin and
    // end stay unset in the Outcome.
    if (b < recordingBegin + seconds(1) && e > recordingEnd - seconds(1)) {
        out.kind = Outcome::Kind::Recalculate;
        return out;
    }
    QString beginText = beginField;
    boost::posix_time::ptime currentBegin = b;
    // Each accepted end becomes the new lower limit, so the latest end inside the segment wins
    // whatever the order of the ranges.
    for (const auto &range : processedRanges) {
        const boost::posix_time::ptime end = timePoint(range.second);
        if (currentBegin < end && end < e) {
            beginText = range.second;
            currentBegin = end;
        }
    }
    QString endText = endField;
    boost::posix_time::ptime currentEnd = e;
    // Uses the begin moved above, so this pass must come second. For a segment 10:10-10:40 with
    // ranges 10:00-10:20 and 10:30-10:50, the first pass moves the begin to 10:20 and this one the
    // end to 10:30.
    for (const auto &range : processedRanges) {
        const boost::posix_time::ptime begin = timePoint(range.first);
        if (currentBegin < begin && begin < currentEnd) {
            endText = range.first;
            currentEnd = begin;
        }
    }
    out.kind = Outcome::Kind::Calculate;
    out.begin = beginText;
    out.end = endText;
    return out;
}
