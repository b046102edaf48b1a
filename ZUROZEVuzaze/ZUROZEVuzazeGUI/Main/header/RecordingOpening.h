#pragma once
// The rules the main window follows when a recording is asked for, kept apart from the window so
// that each can be checked on its own: which file names the viewer takes as recordings, how a
// "/FNAME:" argument of the command line becomes files, when the reset reports of the plots are
// complete, and the temporary session that shows files the database does not hold.
#include "DBConnectionArgs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace RecordingOpening {

// Label of the temporary session; its rows are made once per database and reused.
QString temporarySessionLabel();

// The file-name filter of every opening road (the name must end in a recording suffix or a
// suffix of one to three digits, or name a "patient.info").
bool isAcceptedRecordingName(const QString &name);
// The accepted names of `names`, order kept.
QStringList acceptedRecordingNames(const QStringList &names);
// The filter of the read-only file dialog.
QString readOnlyDialogFilter();

// Turns the one "/FNAME:" argument of `args` into files; none when no or several arguments
// carry it. A folder yields its "EEG.edf", "-;-" joins several names, a name ending in "files"
// is a list file with one name a line; blank names are left out. Every name comes out as an absolute path (the lines of a
// list file relative to the list file's folder); names of a list file that are no existing
// file are left out and logged, so nothing unchecked reaches registration or opening.
QStringList parseCMDFileList(const QStringList &args);

// Whether a reset report completes the reset cycle and the pending files are to be opened now.
struct ResetState
{
    bool filesPending = false;       // a list of files to open exists
    bool mainPlotPending = false;    // the main plot still has a reset pending
    QList<bool> splitPlotsPending;   // one entry per split plot
    bool tfManagerPending = false;   // the time-frequency manager still has a reset pending
};
bool resetCycleComplete(qulonglong reportingPlotID, const ResetState &state);

// Finds or makes the temporary session in the database of `args` (connection name
// "ObtainDummySession"): on reuse the markers of its earlier use are removed. All writes run in
// one transaction on every engine. When two viewers make the session at the same time, both
// end on the rows with the lowest session number and the other pair is removed again.
bool obtainTemporarySession(const DBConnectionArgs &args, int &sessionID, int &sessionWorkUpID,
                            QString &errorText);

}  // namespace RecordingOpening
