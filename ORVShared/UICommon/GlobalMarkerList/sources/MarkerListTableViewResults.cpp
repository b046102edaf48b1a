// Plug-in results, the recycle bin, the clipboard, edits of the edit dialog, ratings,
// impedance measurements and the recording information of the viewer's run row.
#include "MarkerListTableView.h"

void MarkerListTableView::slot_checkForNewResults() {}
void MarkerListTableView::slot_emptyRecycleBin() {}
void MarkerListTableView::slot_copySelectedToClipboard() {}
void MarkerListTableView::slot_editMarker(int, QString, QString, QString, QString) {}
void MarkerListTableView::slot_updateMarkerRating(QList<s_marker>) {}
void MarkerListTableView::slot_ratingFilterChanged() {}
void MarkerListTableView::slot_impedanceMeasurements(impedanceMeasurementsVector) {}
void MarkerListTableView::slot_showImpedanceDialog() {}
void MarkerListTableView::slot_sendUpdateInfoForSession(int, int, int, QString) {}
void MarkerListTableView::updateFileInformations(int, int, int, const boost::posix_time::ptime &,
                                                 const boost::posix_time::ptime &, QString &) {}
bool MarkerListTableView::hideMarkers(const std::vector<int> &) { return false; }
