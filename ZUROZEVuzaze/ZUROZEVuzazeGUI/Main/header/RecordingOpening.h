#pragma once
// The rules the main window follows when a recording is asked for, kept apart from the window so
// that each can be checked on its own: which file names the viewer takes as recordings, how a
// "/FNAME:" argument of the command line becomes files, when the reset reports of the plots are
// complete, and the temporary session that shows files the database does not hold.
#include "DBConnectionArgs.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace RecordingOpening {

// Label of the temporary session; its rows are made once per database and reused.
QString temporarySessionLabel();

// The file-name filter of every opening road (the name must end in a recording suffix or a
// suffix of one to three digits, or name a "patient.info"). EMS recordings (".ems"), which the
// file dialogs offer, pass it as well.
bool isAcceptedRecordingName(const QString &name);
// The accepted names of `names`, order kept.
QStringList acceptedRecordingNames(const QStringList &names);
// The filter of the read-only file dialog.
QString readOnlyDialogFilter();

// Why `path` cannot be read as a recording file (it does not exist, is a folder, is no regular
// file such as a named pipe, or cannot be read); empty when it can. Nothing is opened to find out.
QString unreadableReason(const QString &path);
// One line "path: reason" for each file of `files` that cannot be read; empty when all can.
QString unreadableFilesText(const QStringList &files);

// Turns the one "/FNAME:" argument of `args` into files; none when no or several arguments
// are that switch. A folder yields its "EEG.edf", "-;-" joins several names, a name ending in "files"
// is a list file with one name a line; blank names are left out. Every name comes out as an absolute path (the lines of a
// list file relative to the list file's folder); names of a list file that are no existing
// file are left out and logged, so nothing unchecked reaches registration or opening.
QStringList parseCMDFileList(const QStringList &args);

// The arguments of a start with the names of files made absolute against `folder` (the folder
// the start was made in), so that the running viewer, whose own working folder differs, opens the
// files that were meant: an existing relative name becomes its absolute path, and so does every
// piece of a "/FNAME:" value; switches and other words (such as "ZEL") stay as they are.
QStringList absoluteStartArguments(const QStringList &args, const QString &folder);

// Whether an argument is the switch `name` ("/TID:", "/SILENT:TRUE", "/FNAME:", ...): it begins
// with it, letter case ignored. A switch is never found inside an argument, so a file path that
// holds "/TID:" in a folder name stays a file path.
bool isSwitch(const QString &argument, const QString &name);
// Whether any of `args` is that switch, and the arguments that are.
bool hasSwitch(const QStringList &args, const QString &name);
QStringList switchArguments(const QStringList &args, const QString &name);

// Whether `args` (the arguments after the program path) name the study-file mode: an argument
// that holds "ZEL" (any case), as the customer's system passes it. A switch of the viewer
// ("/PATFNAME:Hazel", "/FNAME:...") and a recording file's name hold the patient's names and
// folders, not that word.
bool namesStudyFileMode(const QStringList &args);

// What the argument list of a start or of a second start asks for (element 0 stands for the
// program path and is never read as a request).
struct HandOverRequest
{
    bool studyFile = false;          // an argument names the study-file mode ("ZEL", any case)
    bool startedByProgram = false;   // a "/TID:" argument present
    bool silent = false;             // a "/SILENT:TRUE" argument present
    bool silentWithoutProgram = false;  // silent without "/TID:": refused as a whole
    QStringList pluginsToStart;      // the plug-in types of the one "/PLUGINS:" argument
    QStringList files;               // the requested names before the name filter
};
// Reads the flags and the files of a request that is not a study-file request.
HandOverRequest readHandOver(const QStringList &args);
// The "/PLUGINS:" list of `args`: only when exactly one argument is that switch.
QStringList pluginsToStart(const QStringList &args);
// The names of `requested` the filter refused, each once and each followed by "\n", for the
// "not able to open" message.
QString rejectedNamesText(const QStringList &requested, const QStringList &accepted);

// Which recording the chosen files belong to.
enum class FileClass
{
    DifferentRecordings,  // files of two or more database sessions: nothing is opened
    Registered,           // every file belongs to the same database session
    Unregistered          // at least one file is unknown: all open in the temporary session
};
// `sessionOf` returns true with the session id when the database holds the (absolute) path.
FileClass classifyFiles(const QStringList &files, const std::function<bool(const QString &, int &)> &sessionOf);

// Whether two neighbours of the sorted selection differ in their suffix (trimmed, case ignored).
bool haveMixedSuffixes(QStringList files);

// The window title's recording part from the reader's patient fields.
QString recordingTitle(const QString &firstName, const QString &lastName, const QString &patientLabel);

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
