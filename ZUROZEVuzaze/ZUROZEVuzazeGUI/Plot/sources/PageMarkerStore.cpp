/*
 * Keeps markers in memory under ids of its own and answers requests for a time range with the
 * visible, undeleted ones that overlap it. byId holds the markers, byBegin orders their ids by
 * begin time, and longest bounds how far back a search must start. A changed begin or length has
 * to reach all three, or range searches miss markers.
 */
#include "PageMarkerStore.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace pt = boost::posix_time;

PageMarkerStore::PageMarkerStore(QObject *parent) : QObject(parent)
{
}

int PageMarkerStore::insert(s_marker marker)
{
    if (marker.beginTime.is_special() || marker.endTime.is_special())
        return -1;
    // clear() does not reset the counter, so ids are not reused.
    const int id = nextId++;
    marker.markerId = id;
    const pt::time_duration length = marker.endTime - marker.beginTime;
    if (length > longest)
        longest = length;
    byBegin.emplace(marker.beginTime, id);
    byId[id] = std::move(marker);
    return id;
}

void PageMarkerStore::clear()
{
    byId.clear();
    byBegin.clear();
    longest = pt::seconds(0);
    // A default ptime is special, so markersOfRange() yields nothing for it until a range is
    // requested again.
    servedBegin = pt::ptime();
    servedEnd = pt::ptime();
}

// Must run while byId still holds the old begin time, as that is the search key. Several markers
// may share it, hence the comparison of ids.
void PageMarkerStore::eraseFromIndex(int id)
{
    const auto found = byId.find(id);
    if (found == byId.end())
        return;
    const auto range = byBegin.equal_range(found->second.beginTime);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == id) {
            byBegin.erase(it);
            break;
        }
}

std::map<int, s_marker> PageMarkerStore::markersOfRange(const pt::ptime &begin, const pt::ptime &end) const
{
    std::map<int, s_marker> result;
    if (begin.is_special() || end.is_special())
        return result;
    // With longest at 5 s, a page from 10:00:00 is searched from 09:59:55, which finds a marker
    // lasting from 09:59:57 to 10:00:01. Markers merely touching an edge count.
    for (auto it = byBegin.lower_bound(begin - longest); it != byBegin.end() && !(end < it->first); ++it) {
        const s_marker &marker = byId.at(it->second);
        if (!marker.deleted && marker.visible && !(marker.endTime < begin))
            result.emplace(it->second, marker);
    }
    return result;
}

void PageMarkerStore::slot_markerUpdateRequested(qulonglong plotID, pt::ptime beginTime, pt::ptime endTime)
{
    servedBegin = beginTime;
    servedEnd = endTime;
    emit sig_plotMarkerUpdate(plotID, markersOfRange(beginTime, endTime));
}

void PageMarkerStore::slot_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList)
{
    bool inserted = false;
    for (auto &entry : changedMarkerList) {
        s_marker &marker = entry.second;
        // An id of -1 marks a new marker; the map's own key is not used.
        if (marker.markerId == -1) {
            inserted |= insert(marker) >= 0;
            continue;
        }
        if (!byId.count(marker.markerId) || marker.beginTime.is_special() || marker.endTime.is_special())
            continue;
        eraseFromIndex(marker.markerId);
        if (marker.endTime - marker.beginTime > longest)
            longest = marker.endTime - marker.beginTime;
        byBegin.emplace(marker.beginTime, marker.markerId);
        byId[marker.markerId] = marker;
    }
    // After an insertion every view gets the markers of the range served last.
    if (inserted)
        emit sig_plotMarkerUpdate(5, markersOfRange(servedBegin, servedEnd));
}

void PageMarkerStore::slot_sendMarkerVisibilityUpdate(std::vector<int> ids)
{
    for (int id : ids) {
        const auto found = byId.find(id);
        if (found != byId.end())
            found->second.visible = false;
    }
}

// Markers get new ids, those with special times are skipped, and no update is emitted.
void PageMarkerStore::slot_patientMarkers(viewerMarkerVector patientMarkers, QString)
{
    for (const s_marker &marker : patientMarkers)
        insert(marker);
}
