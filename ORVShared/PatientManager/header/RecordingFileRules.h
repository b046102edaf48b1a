#pragma once
// The checks both patient dialogs run before they ask the patient manager to add EEG files to a
// stored recording: where the files lie, whether they are of one type, whether they can be read,
// and, once the recording has results, whether it stays within 10 days and the new files do not
// start before it. Each check shows its own message box over `parent` when it refuses.
#include <QString>
#include <QStringList>

class PatientManager;
class QWidget;

namespace RecordingFileRules {

// Neighbouring files in the list have one type: equal suffixes (letter case and surrounding
// blanks ignored), or both suffixes whole numbers (the parts .001, .002 ... of a split recording).
bool haveOneType(const QStringList &files);

// haveOneType, with the "Files have different types" box when it fails.
bool oneTypeAccepted(QWidget *parent, const QStringList &files);

// True when every file lies on a network drive or the storage is single-user; otherwise the user
// is asked ("File access") whether local files may be added.
bool storageLocationAccepted(PatientManager &manager, QWidget *parent, const QStringList &files);

// Every file opens through the data-interface wrapper; otherwise "File cannot be added".
bool formatAccepted(PatientManager &manager, QWidget *parent, const QStringList &files);

enum class Verdict { Accepted, Refused, Failed };

// The recording with the new files stays within 10 days, as the patient manager stores no
// longer one; once it has results the new files also start no earlier than the stored begin.
// Failed: a look-up failed or the stored begin is unknown; logged critically with
// logPrefix naming the operation, and the caller takes the critical-error path.
Verdict lengthAndOrderAccepted(PatientManager &manager, QWidget *parent, int sessionID, const QStringList &files,
                               const QString &logPrefix);

}  // namespace RecordingFileRules
