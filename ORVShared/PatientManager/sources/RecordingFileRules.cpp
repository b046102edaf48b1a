/*
 * Decides whether picked files may join a recording and tells the user why when they may not. The
 * checks for extension, storage place, format, and length with time order keep no state between
 * them: the patient manager supplies the facts and the message boxes are shown from here. The
 * first three answer yes or no. The last one returns a Verdict, because a question the manager
 * could not answer (Failed, written to the log only) has to stay apart from a rule the files break
 * (Refused, after a message to the user).
 */
#include "RecordingFileRules.h"

#include "PatientManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace RecordingFileRules {

namespace {

// These are free functions without a QObject behind them, so the translation context is given by
// hand. A text without a translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("RecordingFileRules", text);
}

}  // namespace

// Compares each file with its neighbour only, which is enough because both tests carry over from
// pair to pair. An empty list or a single file passes, as the loop never runs.
bool haveOneType(const QStringList &files)
{
    for (int i = 1; i < files.size(); ++i) {
        const QString previous = QFileInfo(files.at(i - 1)).suffix();
        const QString current = QFileInfo(files.at(i)).suffix();
        bool previousNumber = false, currentNumber = false;
        previous.toLongLong(&previousNumber, 10);
        current.toLongLong(&currentNumber, 10);
        // Purely numeric extensions count as one type, whatever their values: "scan.001" and
        // "scan.002" go together, while "scan.001" and "scan.edf" fall through to the text
        // comparison and fail it.
        if (previousNumber && currentNumber)
            continue;
        if (previous.trimmed().compare(current.trimmed(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool oneTypeAccepted(QWidget *parent, const QStringList &files)
{
    if (haveOneType(files))
        return true;
    QMessageBox::critical(parent, tr("Files have different types"),
                          tr("The files you are trying to add have different file extensions. Files with different "
                             "file extensions cannot be added. Please verify your file selection and try again."));
    return false;
}

bool storageLocationAccepted(PatientManager &manager, QWidget *parent, const QStringList &files)
{
    bool isSingleUser = false;
    // The call also fills isSingleUser, and || evaluates its left side first, so the flag is read
    // only after it was set. With a single user no other PC needs the files, and a local drive is
    // accepted without a question.
    if (manager.areFilesOnNetworkDrives(files, isSingleUser) || isSingleUser)
        return true;
    // Only an explicit Yes lets the files through; every other result of the box counts as a
    // refusal.
    return QMessageBox::warning(parent, tr("File access"),
                                tr("It seems that you try to add files from a local drive. As your settings are set "
                                   "to multi user, other users on different PCs may not have access to these files "
                                   "and may not be able to open them. Are you sure you want to add the files?"),
                                QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

bool formatAccepted(PatientManager &manager, QWidget *parent, const QStringList &files)
{
    // Filled by the manager with the file that did not open, so that the message can name it.
    QString failedFile;
    if (manager.areFilesOpenable(files, failedFile))
        return true;
    QMessageBox::information(parent, tr("File cannot be added"),
                             tr("The file %1 seems to have an unsupported fileformat.").arg(failedFile));
    return false;
}

// Runs from the length limit, which holds for every recording, to the time order, which matters
// only once results exist. Each step needs the answer of the manager call before it, so the first
// call that fails ends the check with Failed.
Verdict lengthAndOrderAccepted(PatientManager &manager, QWidget *parent, int sessionID, const QStringList &files,
                               const QString &logPrefix)
{
    // The length is weighed for every recording: the patient manager refuses to store a longer
    // one as a critical error, so a recording without results is refused here like any other.
    QStringList stored;
    if (!manager.getAllFilesOfSession(sessionID, stored)) {
        qCritical().noquote() << logPrefix + QStringLiteral("Function patientManager->getAllFilesOfSession() returned with error.");
        return Verdict::Failed;
    }
    bool tooLong = false;
    // The stored and the new files are measured together, so several short additions cannot add up
    // to more than the limit unnoticed.
    if (!manager.isRecordingTooLong(stored + files, tooLong)) {
        qCritical().noquote() << logPrefix + QStringLiteral("Function patientManager->isRecordingTooLong() returned with error.");
        return Verdict::Failed;
    }
    if (tooLong) {
        qWarning().noquote() << QStringLiteral("Trying to build a recording which is longer than 10 days.");
        QMessageBox::warning(parent, tr("Files cannot be added"),
                             tr("The recording would be longer than 10 days, which is not supported.\nPlease add a "
                                "new recording for this patient first and then add the file to this new recording."));
        return Verdict::Refused;
    }
    // A failed read of the runs is no recording without results: the time order would go unchecked.
    bool results = false;
    if (!manager.findResultsInSession(sessionID, results)) {
        qCritical().noquote() << logPrefix + QStringLiteral("Function patientManager->areResultsPresentInSession() returned with error.");
        return Verdict::Failed;
    }
    // Without results the start times are not looked at, and files recorded earlier than the
    // stored ones are accepted.
    if (!results)
        return Verdict::Accepted;
    QString startTime, error;
    QStringList fileStartTimes;
    if (!manager.getStartTimeOfRecording(files, startTime, fileStartTimes, error)) {
        qCritical().noquote() << logPrefix + QStringLiteral("Function patientManager->getStartTimeOfRecording() returned with error.");
        return Verdict::Failed;
    }
    boost::posix_time::ptime storedBegin;
    boost::posix_time::ptime newStart;
    try {
        // time_from_string expects a text like "2021-03-04 10:15:00" and can throw on anything
        // else. An empty text and an unreadable one both leave newStart as not-a-date-time, which
        // the test below turns into Failed.
        if (!startTime.isEmpty())
            newStart = boost::posix_time::time_from_string(startTime.toStdString());
    } catch (...) {
        newStart = boost::posix_time::ptime();
    }
    // The stored time is fetched first and examined afterwards. Special values have to be sorted
    // out before the comparison below, since they have no meaningful order against a real time.
    if (!manager.getStoredRecordingBeginTime(sessionID, storedBegin) || storedBegin.is_special()
        || newStart.is_special()) {
        qCritical().noquote() << logPrefix + QStringLiteral("obtained start time of recording is not a date time which "
                                                            "indicates an invalid status within quorvex database.");
        return Verdict::Failed;
    }
    // With a stored begin of 10:00:00, a new start of 09:59:59 is refused and one of 10:00:00 is
    // accepted.
    if (newStart < storedBegin) {
        QMessageBox::warning(parent, tr("Files cannot be added"),
                             tr("The files you are going to add to this recording were recorded before other files "
                                "that you already added. If you add new files to a recording they must always be "
                                "recorded later than all other files that were previously imported.\nPlease add a "
                                "new recording for this patient first and then add the file to this new recording."));
        return Verdict::Refused;
    }
    return Verdict::Accepted;
}

}  // namespace RecordingFileRules
