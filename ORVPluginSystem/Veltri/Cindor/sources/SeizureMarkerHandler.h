#pragma once
// SeizureMarkerHandler: decides which seizure detections become markers. A detection of the
// deep-learning model ("Seizure-highSens") and a typed detection of the seizure detector that
// begins in the window from 30 s before to 90 s after it (both ends open) are one seizure: the
// stored marker of the earlier one takes the combined type instead of a second marker being
// stored. Detections stay pending for matching until they lie more than 20 minutes behind the
// newest one. The deep-learning model reports a seizure again in every run while it lasts, with
// the same begin: such a report is the seizure already handled, not a new one, and makes no second
// marker. Lives in the plug-in's main thread.
#include "VeltriResultTypes.h"

#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <set>

class SeizureMarkerHandler : public QObject
{
    Q_OBJECT

public:
    SeizureMarkerHandler(bool storeInDatabase, bool transferMarkers);

signals:
    void sig_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarker);
    void sig_sendSeizureMarkerToUpdate(s_SeizureMarker seizureMarker);
    void sig_sendMarker(QString marker);

public slots:
    void slot_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarkers);

public:
    // The detections kept for matching, by the key each came with.
    const dorvikSeizureMap &pendingMarkers() const { return pending; }
    // A new processor (restart at a begin time) counts its detections from the start again.
    void forgetReportedDetections() { reportedHighSens.clear(); }
    // A restart at a begin time: the reports are forgotten, and so are the detections kept for
    // matching that begin at or after `from`, whose stored markers the restart deletes and
    // detects again (none when `from` is not a date, as for a range filled again).
    void restartAt(const boost::posix_time::ptime &from);
    // Whether a detection of the deep-learning model and a marker, or a typed detection and a
    // marker of the model or of the combined type, are one seizure by the match window: true
    // when one of them is of the model and the typed begin lies in the window of the model's.
    static bool matchedByWindow(const s_SeizureMarker &detection, const QString &markerType,
                                const boost::posix_time::ptime &markerBegin);

private:
    void forgetOldReports();

    bool storeInDatabase;
    bool transferMarkers;
    dorvikSeizureMap pending;
    std::set<boost::posix_time::ptime> reportedHighSens;  // begins of the model's detections
};
