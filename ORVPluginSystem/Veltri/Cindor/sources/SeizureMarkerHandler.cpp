/*
 * Pairs high-sensitivity seizure detections with typed ones that begin close by, so that both end
 * up as one marker. Each incoming detection is checked against the pending ones: a match sends an
 * update that may change the pending marker's type, otherwise the detection is sent out as new, as
 * the two constructor flags allow, and waits in pending for a partner. Pending markers and
 * remembered high-sensitivity begin times are trimmed after each batch, relative to the newest
 * begin time rather than the wall clock.
 */
#include "SeizureMarkerHandler.h"

#include "VeltriCalcCore.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

const QString highSensType = QStringLiteral("Seizure-highSens");
const boost::posix_time::time_duration windowBefore = boost::posix_time::seconds(30);
const boost::posix_time::time_duration windowAfter = boost::posix_time::seconds(90);
// Must stay longer than both window limits, or a detection could be dropped from pending before
// its partner arrives.
const boost::posix_time::time_duration retention = boost::posix_time::seconds(1200);

bool isCombined(const QString &type)
{
    // Keep this list in step with the results of combinedType.
    return type == QLatin1String("Tovrane-rhythmic") || type == QLatin1String("Tovrane-rhythmic +") ||
           type == QLatin1String("Tovrane-tachycardia") || type == QLatin1String("Tovrane-tonic");
}

// The type of a merged marker from the typed detection's type; other types stay as they are.
QString combinedType(const QString &source, const QString &current)
{
    if (source == QLatin1String("Seizure-rhythmic"))
        return QStringLiteral("Tovrane-rhythmic");
    if (source == QLatin1String("Seizure-rhythmic +"))
        return QStringLiteral("Tovrane-rhythmic +");
    if (source == QLatin1String("Seizure-tachycardia"))
        return QStringLiteral("Tovrane-tachycardia");
    if (source == QLatin1String("Seizure-tonic"))
        return QStringLiteral("Tovrane-tonic");
    return current;
}

// The typed detection's begin lies strictly inside the window of the high-sensitivity one.
bool inWindow(const boost::posix_time::ptime &highSensBegin, const boost::posix_time::ptime &typedBegin)
{
    // Both limits are exclusive: for a high-sensitivity begin of 10:00:00, a typed begin of
    // 09:59:31 or 10:01:29 matches, but 09:59:30 and 10:01:30 do not.
    return typedBegin > highSensBegin - windowBefore && typedBegin < highSensBegin + windowAfter;
}

}  // namespace

SeizureMarkerHandler::SeizureMarkerHandler(bool storeInDatabase, bool transferMarkers)
    : storeInDatabase(storeInDatabase), transferMarkers(transferMarkers)
{
}

bool SeizureMarkerHandler::matchedByWindow(const s_SeizureMarker &detection, const QString &markerType,
                                           const boost::posix_time::ptime &markerBegin)
{
    if (detection.beginTime.is_special() || markerBegin.is_special())
        return false;
    // A combined marker holds a detection of the model and a typed one: either kind matches it.
    const bool markerOfModel = markerType == highSensType || isCombined(markerType);
    const bool markerTyped = markerType != highSensType;
    if (detection.markerType == highSensType)
        return markerTyped && inWindow(detection.beginTime, markerBegin);
    // The window is anchored at the high-sensitivity begin, so the arguments swap places when the
    // detection is the typed one.
    return markerOfModel && inWindow(markerBegin, detection.beginTime);
}

void SeizureMarkerHandler::restartAt(const boost::posix_time::ptime &from)
{
    forgetReportedDetections();
    if (from.is_special())
        return;
    // Kept, such a detection would take a detection of the new calculation as its own and retype
    // a marker no longer stored, and as the newest one it would push the new detections out of
    // the match window's memory before they could be merged.
    for (auto p = pending.begin(); p != pending.end();) {
        // A marker beginning exactly at the restart time is dropped too; one without a usable
        // begin time stays.
        if (!p->second.beginTime.is_special() && p->second.beginTime >= from)
            p = pending.erase(p);
        else
            ++p;
    }
}

void SeizureMarkerHandler::forgetOldReports()
{
    if (reportedHighSens.empty())
        return;
    const boost::posix_time::ptime newest = *reportedHighSens.rbegin();
    // lower_bound keeps a report exactly 1200 seconds older than the newest.
    reportedHighSens.erase(reportedHighSens.begin(), reportedHighSens.lower_bound(newest - retention));
}

void SeizureMarkerHandler::slot_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarkers)
{
    for (const auto &incoming : seizureMarkers) {
        const s_SeizureMarker &e = incoming.second;
        const bool eIsHighSens = e.markerType == highSensType;
        // The insert both tests and records the begin time, so a repeated high-sensitivity
        // detection is skipped even after its first report was merged. Special times are never
        // recorded, and typed detections are not checked for repeats.
        if (eIsHighSens && !e.beginTime.is_special() && !reportedHighSens.insert(e.beginTime).second)
            continue;
        auto chosen = pending.end();
        for (auto c = pending.begin(); c != pending.end(); ++c) {
            const s_SeizureMarker &p = c->second;
            const bool candidate =
                eIsHighSens ? (p.markerType != highSensType && !isCombined(p.markerType) && inWindow(e.beginTime, p.beginTime))
                            : (p.markerType == highSensType && inWindow(p.beginTime, e.beginTime));
            // With several candidates the latest begin wins; on a tie the first one found stays.
            if (candidate && (chosen == pending.end() || p.beginTime > chosen->second.beginTime))
                chosen = c;
        }
        if (chosen != pending.end()) {
            // Copied before the erase below invalidates the iterator. The merged marker keeps the
            // pending one's begin time and other data; only its type can change.
            s_SeizureMarker merged = chosen->second;
            merged.markerType = combinedType(eIsHighSens ? merged.markerType : e.markerType, merged.markerType);
            emit sig_sendSeizureMarkerToUpdate(merged);
            // Each pending marker merges once, and the incoming detection is not added, so a third
            // detection nearby needs another partner or becomes its own marker.
            pending.erase(chosen);
            continue;
        }
        dorvikSeizureMap single{{0, e}};
        if (storeInDatabase)
            emit sig_sendSeizureMarkerToInsert(single);
        if (transferMarkers)
            emit sig_sendMarker(VeltriCalcCore::buildSeizurePluginMarker(single));
        // Remembered even when both flags are off; an entry already under the same key is
        // replaced.
        pending[incoming.first] = e;
    }
    // Runs before the early return, so reports are trimmed even when nothing is pending.
    forgetOldReports();
    if (pending.empty())
        return;
    boost::posix_time::ptime newest = pending.begin()->second.beginTime;
    // The first entry may have a special time, so any later entry may replace it as the starting
    // value.
    for (const auto &p : pending)
        if (newest.is_special() || (!p.second.beginTime.is_special() && p.second.beginTime > newest))
            newest = p.second.beginTime;
    if (newest.is_special())
        return;
    for (auto p = pending.begin(); p != pending.end();) {
        if (!p->second.beginTime.is_special() && p->second.beginTime < newest - retention)
            p = pending.erase(p);
        else
            ++p;
    }
}
