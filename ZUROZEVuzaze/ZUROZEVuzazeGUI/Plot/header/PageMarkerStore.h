#pragma once
// PageMarkerStore: the markers of the open recording held in memory, answering the views'
// requests for the markers of their page the way the global marker list does (the markers that
// are not deleted and overlap the page, keyed by identifier, plot id 5 after an insertion). The
// viewer uses it while no marker list is connected; the benchmarks use it as the marker source.
//
// The page's markers are found through an index by begin time: every marker that overlaps
// [begin, end] starts after begin minus the longest duration held, so a page costs a search and
// the markers near it, not a pass over all markers.
#include "ViewerRecords.h"

#include <QObject>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

class PageMarkerStore : public QObject
{
    Q_OBJECT

public:
    explicit PageMarkerStore(QObject *parent = nullptr);

    // Stores a marker under the next identifier and returns it; a marker without usable times
    // is refused (-1).
    int insert(s_marker marker);
    std::map<int, s_marker> markersOfRange(const boost::posix_time::ptime &begin,
                                           const boost::posix_time::ptime &end) const;
    const std::map<int, s_marker> &markers() const { return byId; }
    // Forgets every marker (another recording is opened).
    void clear();

signals:
    void sig_plotMarkerUpdate(qulonglong plotID, std::map<int, s_marker> markerList);

public slots:
    void slot_markerUpdateRequested(qulonglong plotID, boost::posix_time::ptime beginTime,
                                    boost::posix_time::ptime endTime);
    void slot_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList);
    void slot_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility);
    void slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);

private:
    void eraseFromIndex(int id);

    std::map<int, s_marker> byId;
    std::multimap<boost::posix_time::ptime, int> byBegin;
    boost::posix_time::time_duration longest = boost::posix_time::seconds(0);
    int nextId = 1;
    boost::posix_time::ptime servedBegin;
    boost::posix_time::ptime servedEnd;
};
