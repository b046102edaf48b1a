#pragma once
// The rules by which the main window judges what a started plug-in already holds for the open
// session: whether the spike plug-in's processed ranges cover the recording, whether a trend
// plug-in's processed period reaches the recording end, and where the acute-care trend plug-in
// continues. Kept apart from the window so the rules run and are checked without a display.
#include <QString>

#include <map>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace PluginResultRules {

using ptime = boost::posix_time::ptime;

// Plug-ins write times as "yyyy-MM-dd hh:mm:ss" with optional fractional seconds; the character
// at position 10 is taken as the date-time separator whatever it is, so "T" is accepted too.
// "+infinity" and "-infinity" give the infinite times; anything unreadable (including the
// plug-ins' own "not-a-date-time") gives not-a-date-time.
ptime readTimeText(const QString &text);

// "yyyy-MM-dd hh:mm:ss" without fraction, the form in which a range calculation is requested.
QString writeTimeText(const ptime &time);

// Tolerance at the recording's ends and between neighbouring ranges, in seconds.
constexpr double rangeToleranceSeconds = 1.0;

// Whether the spike plug-in's processed ranges (begin text -> end text) cover the recording:
// one range must reach both ends within the tolerance; several ranges must follow each other
// without a gap above the tolerance, and one must reach each end. A range whose texts cannot be
// read makes the set incomplete, so the user is asked rather than the results taken as done.
bool areSpikeRangesComplete(const std::map<QString, QString> &processedRanges, const ptime &recordingBegin,
                            const ptime &recordingEnd);

// A trend analysis that stopped up to this long before the recording end counts as finished.
constexpr long trendFinishedMarginSeconds = 1081;

// Whether a trend plug-in's processed end (already read, not not-a-date-time) counts as finished.
bool isTrendFinished(const ptime &processedEnd, const ptime &recordingEnd);

// The acute-care trend analysis recomputes the last hour before its stored end, never from before
// the recording begin.
constexpr long icuContinueBackSeconds = 3600;
ptime icuContinueBegin(const ptime &processedEnd, const ptime &recordingBegin);

// "yyyy-MM-dd hh:mm:ss", followed by "." and the first three fraction digits when the time has a
// fraction: the text that accompanies the acute-care continuation.
QString icuContinueText(const ptime &time);

}  // namespace PluginResultRules
