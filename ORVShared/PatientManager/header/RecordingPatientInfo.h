#pragma once
// What the add-patient dialog takes over from a recording before the user confirms it: the
// patient's names and birth date, the recording label, and the recording's reference electrode
// derived from the channels that carry standard electrode labels. Headless: the dialog shows the
// "Data loading" box and fills its fields from the result.
#include "DBConnectionArgs.h"

#include <QString>
#include <QStringList>

#include <vector>

struct s_recordingPatientInfo
{
    QString firstName;
    QString lastName;
    QString birthDate;       // "yyyy-MM-dd" as the file gives it; empty when it has none
    QString recordingLabel;
    QString referenceElectrode;
    bool referenceEditable = true;
    bool showDataLoadingBox = false;  // set on failure when the dialog shows its box with `error`
};

namespace RecordingPatientInfo {

// An Xltek recording is read from the ".erd" files of the first file's folder whose stem (name
// before the first ".", then before the first "_") occurs in the first file's path; other file
// sets, and folders without ".erd" files, stay as given.
QStringList xltekFileSet(const QStringList &files, bool isXltek);

// Blanks removed, then every prefix (in order, letter case ignored) removed wherever it occurs
// when the label starts or ends with it.
QString normaliseChannelLabel(QString label, const QStringList &prefixes);

// The prefixes of a prefix file, one a line, trimmed; false when the file cannot be read.
bool readPrefixes(const QString &path, QStringList &prefixes);

// The text a reference the files do not give is named by: "Unknown" in the user's language.
QString unknownReference();

// The recording's reference from the references of the channels that matched a standard label:
// unknownReference() (editable) for fewer than two or no non-empty one; "BIPOLAR" (not editable) when they
// differ; otherwise the common one, editable unless it is itself a standard electrode label.
void deriveReferenceElectrode(const std::vector<QString> &matched, const std::vector<QString> &standardElectrodes,
                              QString &reference, bool &editable);

// Reads the first file of the set. 0 on success, -1 on failure (error set for the user where
// there is something to tell, see s_recordingPatientInfo::showDataLoadingBox).
int fillPatientInfo(QStringList files, const DBConnectionArgs &connectionArgs,
                    const std::vector<QString> &standardElectrodes, const QString &prefixFile,
                    s_recordingPatientInfo &info, QString &error);

}  // namespace RecordingPatientInfo
