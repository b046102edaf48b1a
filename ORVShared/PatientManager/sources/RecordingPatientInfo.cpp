/*
 * Reads the patient's data, the recording label and the reference electrode from a recording
 * through a DataIF reader. fillPatientInfo leads: it settles which file to read, opens it, turns
 * away recordings still in progress, fetches names and channels, and closes the reader before it
 * hands over the patient fields. The helpers clean channel labels and work out one reference from
 * the channels that match standard electrodes. The result is 0 on success and -1 otherwise, and
 * error gets a text only for a file that does not open or a recording that is unfinished.
 */
#include "RecordingPatientInfo.h"

#include "DataIF.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace RecordingPatientInfo {

namespace {
// The context is "AddPatientSession", so translations of these texts must be filed under that
// name.
QString tr(const char *text) { return QCoreApplication::translate("AddPatientSession", text); }
}  // namespace

// For an Xltek recording the given list is replaced by the ".erd" files in the first file's folder
// that belong to it. Other formats, and folders without any ".erd" file, keep the list as it was
// given.
QStringList xltekFileSet(const QStringList &files, bool isXltek)
{
    if (files.isEmpty() || !isXltek)
        return files;
    const QString first = files.first();
    const QDir folder = QFileInfo(first).absoluteDir();
    // The listing is unsorted, so the kept files follow the order of the file system and not their
    // part numbers.
    const QStringList entries = folder.entryList({QStringLiteral("*.erd")}, QDir::Files, QDir::Unsorted);
    if (entries.isEmpty())
        return files;
    QStringList kept;
    for (const QString &entry : entries) {
        // The stem is the name up to the first dot and then up to the first underscore:
        // "ab12_003.erd" gives "ab12". The entry is kept when that stem occurs in the first file's
        // path, with letter case respected.
        const QString stem = entry.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('_'), 0, 0);
        if (first.contains(stem, Qt::CaseSensitive))
            kept << folder.absolutePath() + QLatin1Char('/') + entry;
    }
    return kept;
}

// Brings a channel label into the form of the standard electrode names. The prefixes apply in list
// order, each to what the earlier ones left over, and one that stands at the start or the end is
// removed wherever it occurs in the label.
QString normaliseChannelLabel(QString label, const QStringList &prefixes)
{
    // Spaces go first, so "EEG Fp1" becomes "EEGFp1" and the prefix "EEG" then leaves "Fp1".
    label.remove(QLatin1Char(' '));
    for (const QString &prefix : prefixes) {
        // A blank line in the prefix file arrives as an empty text, and every label starts with
        // that.
        if (prefix.isEmpty())
            continue;
        if (label.trimmed().endsWith(prefix, Qt::CaseInsensitive) || label.startsWith(prefix, Qt::CaseInsensitive))
            label.remove(prefix, Qt::CaseInsensitive);
    }
    return label;
}

// Appends one entry per line to what prefixes already holds. Trimming also takes off the carriage
// return of Windows line ends. When the file cannot be opened the list stays untouched.
bool readPrefixes(const QString &path, QStringList &prefixes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : file.readAll().split('\n'))
        prefixes << QString::fromLocal8Bit(line).trimmed();
    return true;
}

QString unknownReference()
{
    return tr("Unknown");
}

// Walks over neighbouring references and keeps the first named one as candidate. {"A1", "a1"}
// gives "A1", {"A1", "A2"} gives "BIPOLAR", and {"A1", "", "A1"} still gives "A1", because an
// empty entry after a named one is passed over.
void deriveReferenceElectrode(const std::vector<QString> &matched, const std::vector<QString> &standardElectrodes,
                              QString &reference, bool &editable)
{
    QString candidate;
    bool mixed = false;
    bool allEmpty = true;
    for (std::size_t i = 1; i < matched.size(); ++i) {
        const QString &previous = matched[i - 1];
        const QString &current = matched[i];
        if (!previous.isEmpty() || !current.isEmpty()) {
            allEmpty = false;
            if (!previous.isEmpty() && candidate.isEmpty())
                candidate = previous;
        }
        if (!current.isEmpty() && current.compare(candidate, Qt::CaseInsensitive) != 0) {
            // Once set, mixed is never taken back, so it does not matter that a later pair may
            // fill the candidate again.
            mixed = true;
            candidate.clear();
        }
    }
    // With fewer than two matched channels there is no pair to compare, so the reference counts as
    // unknown and the user may enter it.
    if (matched.size() < 2 || (!mixed && allEmpty)) {
        reference = unknownReference();
        editable = true;
    } else if (mixed) {
        reference = QStringLiteral("BIPOLAR");
        editable = false;
    } else {
        reference = candidate;
        editable = true;
        // A reference that is itself a standard electrode is fixed; any other name stays open for
        // correction.
        for (const QString &s : standardElectrodes)
            if (s.compare(candidate, Qt::CaseInsensitive) == 0)
                editable = false;
    }
}

int fillPatientInfo(QStringList files, const DBConnectionArgs &connectionArgs,
                    const std::vector<QString> &standardElectrodes, const QString &prefixFile,
                    s_recordingPatientInfo &info, QString &error)
{
    // Reset on every call; only a failure to open the file sets it to true further down.
    info.showDataLoadingBox = false;
    if (files.isEmpty())
        return -1;
    // The format is asked of the first file, so the list must have been found non-empty before
    // this line.
    files = xltekFileSet(files, DataIF::isEEGFileXLTEKFormat(files.first()));
    // An Xltek folder whose ".erd" files all belong to other recordings leaves nothing to read.
    if (files.isEmpty())
        return -1;
    const QString file = files.first();

    std::unique_ptr<DataIF> dataIF(new (std::nothrow) DataIF);
    if (!dataIF) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo: object dataIF could not be allocated.");
        return -1;
    }
    QString readerError;
    DataIFCommonTypes::FloatVector gain, offset;
    QString options;
    // The reader needs its database settings before it opens the file, and openFile is skipped
    // when that step fails. The two calls signal failure differently: any non-zero value for the
    // first, a negative one for the second.
    if (dataIF->configureDatabase(file, connectionArgs, readerError) != 0
        || dataIF->openFile(file, gain, offset, readerError, options) < 0) {
        dataIF.reset();
        qCritical().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo: Could not open file. Error message from dataIF: ")
                                     + readerError + QStringLiteral("\nFile: ") + file;
        error = readerError.isEmpty()
                    ? tr("The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording.")
                    : tr("The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording. \n\nError message: \n%1")
                          .arg(readerError);
        info.showDataLoadingBox = true;
        return -1;
    }
    // Each exit after a successful open has to go through here. It destroys the reader, so no call
    // on dataIF may follow, and an error while closing is dropped.
    auto closeReader = [&]() {
        QString closeError;
        dataIF->closeFile(closeError);
        dataIF.reset();
    };

    bool finished = true;
    if (dataIF->getPatientFinished(finished, readerError) != 0) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo: getPatientFinished. Error message from dataIF: ")
                                     + readerError + QStringLiteral("\nFile: ") + file;
        closeReader();
        return -1;
    }
    if (!finished) {
        error = tr("The EEG recording you have selected is still in process. If you want to view the EEG while it is being "
                   "recorded, start the Kestane first, before you open the EEG. The interface will insert automatically "
                   "the patient data to the EEG File Management.");
        closeReader();
        return -1;
    }

    QString label, firstName, lastName, birthDate;
    std::vector<QString> channels, references;
    // The chain stops at the first call that fails, so readerError still holds the text that
    // belongs to the message chosen here.
    const char *failed = nullptr;
    if (dataIF->getPatientInfo(label, firstName, lastName, birthDate, readerError) != 0)
        failed = "AddPatientSession::fillPatientInfo: getPatientInfo. Error message from dataIF: ";
    else if (dataIF->getChannelLabels(channels, readerError) != 0)
        failed = "AddPatientSession::fillPatientInfo: getChannelLabels. Error message from dataIF: ";
    else if (dataIF->getReferenceElectrodes(references, readerError) != 0)
        failed = "AddPatientSession::fillPatientInfo: getReferenceElectrodes. Error message from dataIF: ";
    if (failed) {
        qCritical().noquote() << QString::fromLatin1(failed) + readerError + QStringLiteral("\nFile: ") + file;
        closeReader();
        return -1;
    }

    QStringList prefixes;
    // A missing prefix file does not end the reading: labels are then compared with only their
    // spaces removed.
    if (!readPrefixes(prefixFile, prefixes))
        qWarning().noquote() << QStringLiteral("AddPatientSession::fillPatientInfo - file 'channelPrefix.txt' does not exist. It will be not evaluated.");
    std::vector<QString> matched;
    // A channel without a reference entry counts as one with an empty reference.
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // Only channels whose cleaned label equals a standard electrode have a say in the
        // reference; all others add nothing to matched.
        const QString normalised = normaliseChannelLabel(channels[c], prefixes);
        for (const QString &standard : standardElectrodes)
            if (normalised.compare(standard, Qt::CaseInsensitive) == 0)
                matched.push_back(c < references.size() ? references[c] : QString());
    }
    deriveReferenceElectrode(matched, standardElectrodes, info.referenceElectrode, info.referenceEditable);
    closeReader();

    // Nothing can fail from here on, so a result of -1 leaves these four fields as the caller
    // passed them.
    info.firstName = firstName;
    info.lastName = lastName;
    info.birthDate = birthDate;
    info.recordingLabel = label;
    return 0;
}

}  // namespace RecordingPatientInfo
