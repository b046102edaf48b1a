// Recordings handed over on the command line by an acquisition system.
#include "PatientManager.h"

#include "ListFileText.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The value of a switch given in exactly one argument that begins with it (a file path holding
// "/PID:" in a folder name is no switch): the first non-empty piece of that argument split at the
// switch; a null text when the switch is missing or given twice.
QString switchValue(const QStringList &arguments, const QString &name)
{
    QString holder;
    int count = 0;
    for (const QString &a : arguments)
        if (a.startsWith(name, Qt::CaseInsensitive)) {
            holder = a;
            ++count;
        }
    if (count != 1)
        return QString();
    for (const QString &piece : holder.split(name, Qt::KeepEmptyParts, Qt::CaseInsensitive))
        if (!piece.isEmpty())
            return piece;
    return QStringLiteral("");
}

}  // namespace

bool PatientManager::parseRecordingCommandLine(const QStringList &arguments, s_commandLineRecording &recording,
                                               QString &errorText)
{
    recording = s_commandLineRecording();
    errorText.clear();
    const QString value = switchValue(arguments, QStringLiteral("/FNAME:"));
    QStringList named;
    if (!value.isNull()) {
        const QStringList pieces = value.split(QStringLiteral("-;-"));
        const bool listFile = QFileInfo(value).suffix() == QStringLiteral("files");
        if (pieces.size() == 1 && !value.trimmed().isEmpty() && !listFile) {
            named << (QFileInfo(value).isDir() ? QDir(value).absoluteFilePath(QStringLiteral("EEG.edf"))
                                               : QFileInfo(value).absoluteFilePath());
        } else if (!listFile) {
            for (const QString &piece : pieces)
                named << QFileInfo(piece).absoluteFilePath();
        } else {
            QFile list(value);
            if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
                errorText = QStringLiteral("PatientManager::insertNewRecordingBySilentCMD - file '") + value
                            + QStringLiteral("' does not exist. It will be not evaluated.");
                return false;
            }
            // Relative lines name files beside the list file, wherever the viewer was started.
            const QDir listFolder = QFileInfo(list).absoluteDir();
            // File names on this system are UTF-8, and so is a list written here; a line that is
            // no UTF-8 is Latin-1 text.
            for (const QByteArray &line : list.readAll().split('\n')) {
                const QString path = ListFileText::textOfListLine(line).trimmed();
                if (!path.isEmpty())
                    named << QDir::cleanPath(listFolder.absoluteFilePath(path));
            }
        }
    }
    // Nothing is registered for a file that is not there: the recording would be stored without
    // data and its files could never be opened.
    for (const QString &file : named) {
        if (!QFileInfo(file).isFile()) {
            errorText = QStringLiteral("PatientManager::insertNewRecordingBySilentCMD - file '") + file
                        + QStringLiteral("' does not exist. Nothing was registered.");
            return false;
        }
        recording.files << QDir::cleanPath(file);
    }

    recording.patientLabel = switchValue(arguments, QStringLiteral("/PID:"));
    recording.sessionLabel = switchValue(arguments, QStringLiteral("/TID:"));
    recording.forename = switchValue(arguments, QStringLiteral("/PATFNAME:"));
    recording.surname = switchValue(arguments, QStringLiteral("/PATLNAME:"));
    const QString birth = switchValue(arguments, QStringLiteral("/PATBDATE:"));
    const QStringList parts = birth.split(QLatin1Char('/'));
    recording.birthDate = QStringLiteral("1900-01-01");
    if (!birth.isEmpty() && parts.size() == 3) {
        // Day, month and year must be numbers that make a real day; anything else would be
        // stored as a birth date no one can read back as one.
        static const QRegularExpression digits(QStringLiteral("^\\d{1,4}$"));
        bool ok = true;
        for (const QString &p : parts)
            ok = ok && digits.match(p.trimmed()).hasMatch();
        const QDate date = ok ? QDate(parts[2].trimmed().toInt(), parts[1].trimmed().toInt(), parts[0].trimmed().toInt())
                              : QDate();
        if (!date.isValid() || parts[2].trimmed().size() != 4) {
            // The text given is the patient's birth date all the same (day and month the other
            // way round): it stays out of the log, as the patient's other data do.
            errorText = QStringLiteral("PatientManager::insertNewRecordingBySilentCMD - the birth date given with "
                                       "/PATBDATE: is no day/month/year. Nothing was registered.");
            return false;
        }
        recording.birthDate = date.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return true;
}

int PatientManager::insertNewRecordingBySilentCMD(QStringList arguments)
{
    s_commandLineRecording r;
    QString error;
    if (!parseRecordingCommandLine(arguments, r, error)) {
        qWarning().noquote() << error;
        return -2;
    }
    // The recording is dated by the start its files give, as a recording added through the
    // dialogs is; the fixed date stands only for files whose start cannot be read.
    QString recordDate = QStringLiteral("1970-01-01 00:00:00");
    QStringList fileStartTimes;
    QString startTime;
    QString startError;
    if (!r.files.isEmpty() && getStartTimeOfRecording(r.files, startTime, fileStartTimes, startError))
        recordDate = startTime;
    else
        fileStartTimes.clear();
    // A look-up that failed tells nothing about the patient: creating it then could register the
    // patient, or the recording, a second time.
    int patientID = -1;
    bool patientFound = false;
    if (!findPatientWithSameName(patientID, r.patientLabel, r.forename, r.surname, r.birthDate, patientFound))
        return -2;
    if (patientFound) {
        bool sessionFound = false;
        if (!findSessionWithSameName(patientID, r.sessionLabel, sessionFound))
            return -2;
        if (sessionFound)
            return -1;
        slot_createNewSession(patientID, r.sessionLabel, recordDate, QStringLiteral("Unknown"), true, r.files,
                              fileStartTimes);
    } else {
        slot_createNewPatient(r.patientLabel, r.forename, r.surname, r.birthDate, r.sessionLabel, recordDate,
                              QStringLiteral("Unknown"), true, r.files, fileStartTimes);
    }
    return 0;
}
