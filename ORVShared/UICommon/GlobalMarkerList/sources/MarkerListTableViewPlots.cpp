// The exchange with the plots: the markers of a plot's page, markers set, changed, deleted or
// moved to the recycle bin in a plot, markers of the plug-ins and of the recording files, and
// the selection of a marker by id or by time.
#include "MarkerListTableView.h"

void MarkerListTableView::rebuildTimeIndex() {}
s_marker MarkerListTableView::markerOfRow(int) const { return s_marker(); }
void MarkerListTableView::slot_markerUpdateRequested(qulonglong, boost::posix_time::ptime, boost::posix_time::ptime) {}
void MarkerListTableView::slot_requestMarkerUpdateForPlot() {}
void MarkerListTableView::slot_requestCurrentSelectedMarker() {}
void MarkerListTableView::slot_sendMarkerContentUpdate(std::map<int, s_marker>) {}
void MarkerListTableView::slot_sendMarkerDeleteUpdate(std::vector<int>) {}
void MarkerListTableView::slot_sendMarkerVisibilityUpdate(std::vector<int>) {}
void MarkerListTableView::slot_scrollToThisMarker(int) {}
void MarkerListTableView::slot_sendMarkerToInsert(viewerMarkerVector) {}
void MarkerListTableView::slot_selectNearestMarkerAtTimePoint(QString) {}
void MarkerListTableView::slot_patientMarkers(viewerMarkerVector, QString) {}
