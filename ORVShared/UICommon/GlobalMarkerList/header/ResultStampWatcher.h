#pragma once
// The marker list's check for new results: plug-ins and other viewers stamp their run rows with
// lastResultTimeStamp when they store markers; the list polls the newest stamp of the open
// recording's runs and reloads only when it changed.
#include "DatabaseConn.h"

#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class ResultStampWatcher
{
public:
    // Reads the newest stamp of the runs of the recording (viewer layout: sessionID; Marwel
    // layout: patientID). reload is true on the first poll and whenever the newest stamp differs
    // from the last one seen, an earlier one included, and once more at the poll after a load
    // made within the second of its stamp (results stored later in that second carry it too);
    // runs without any stamp never ask for a reload after the first poll, so an idle recording is
    // not re-read every poll. False with `error` when the query fails (the last stamp is kept).
    bool poll(DatabaseConn &connection, bool isMarwelLayout, int ownerID, bool &reload, QString &error);

    boost::posix_time::ptime lastResultTimeStamp;
    bool polled = false;
    // The last load was made within the second of its stamp: the next poll loads again.
    bool loadAgain = false;
};
