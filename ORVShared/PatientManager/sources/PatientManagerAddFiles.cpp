// Adding EEG files to a stored recording, for the file association dialog and the patient editor.
#include "AssociateUnkownFileDialog.h"
#include "PatientManager.h"

#include <QDebug>
#include <QMessageBox>
#include <QSqlQueryModel>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time.hpp>

// False means that no run row was found or that the query failed; only the second case also asks
// for termination. True does not promise a usable time: a blank or unreadable text leaves "begin"
// as not_a_date_time, which the caller has to test.
bool PatientManager::getStoredRecordingBeginTime(const int sessionID, boost::posix_time::ptime &begin)
{
    QString error;
    QSqlQueryModel runs;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT processedBegin FROM SessionsWorkedUp WHERE sessionID = ? AND (pluginName = ? OR "
                           "pluginName = ?)"),
            {sessionID, QStringLiteral("Quorvex"), QStringLiteral("quorvex")}, runs, error))
        return queryFailed(error);
    if (runs.rowCount() == 0)
        return false;
    const QString text = runs.data(runs.index(0, 0)).toString().trimmed();
    begin = boost::posix_time::ptime();
    if (text.isEmpty())
        return true;
    try {
        // time_from_string throws on text it cannot parse. The exception must not leave this
        // method, so such text is treated like a blank one.
        begin = boost::posix_time::time_from_string(text.toStdString());
    } catch (...) {
        begin = boost::posix_time::ptime();  // unreadable: not a date and time
    }
    return true;
}

// Screens the files if they are to be opened, checks the recording that would result, and only
// then stores the rows through applyChange. Unlike a creation, it goes on when no file is left:
// nothing is written, but the stored recording is still opened or its file view refreshed.
void PatientManager::slot_addFilesToExistingSession(int sessionID, bool openFilesImmediatly,
                                                     QStringList fileListFromEditor)
{
    QStringList files = fileListFromEditor;
    if (openFilesImmediatly) {
        QString warning;
        if (!screenFilesToOpen(warning))
            return;
        if (!warning.isEmpty() && mainWindow)
            QMessageBox::warning(mainWindow, tr("File already present in another recording"), warning);
        files = actuallyFilesToOpen;
    }
    if (!files.isEmpty()) {
        // Checked once for the whole new set, before anything is written.
        QString startTime, error;
        QStringList fileStartTimes, stored;
        if (!getStartTimeOfRecording(files, startTime, fileStartTimes, error)) {
            qCritical().noquote() << QStringLiteral("PatientManager::slot_addFilesToExistingSession - getStartTimeOfRecording() returned with error.");
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        if (!getAllFilesOfSession(sessionID, stored)) {
            qCritical().noquote() << QStringLiteral("PatientManager::slot_addFilesToExistingSession - getAllFilesOfSession() returned with error.");
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        bool tooLong = false;
        // The stored files are counted in, because files that are short enough by themselves can
        // still make the whole recording too long. The return value tells whether the check could
        // run, tooLong what it found.
        if (!isRecordingTooLong(stored + files, tooLong)) {
            qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::slot_addfiletorecordingBtnPressed -> Function patientManager->isRecordingTooLong() returned with error.");
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        if (tooLong) {
            qCritical().noquote() << QStringLiteral("Trying to build a recording which is longer than 10 days.");
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        // The reader gives one start per file read; an Xltek folder reads more files than named.
        const QStringList starts = fileStartTimes.size() == files.size() ? fileStartTimes : QStringList();
        // In the patient editor the rows join its unsaved changes (stored by Save, dropped by
        // Discard, audited only when stored); otherwise they are stored at once, all files or none.
        auto step = [this, sessionID, files, starts](QString &stepError) {
            // Another workstation may have deleted the recording meanwhile; rows stored for it
            // would be reached by no view.
            QSqlQueryModel recording;
            // This query is part of the step, so a recording deleted after the checks above is
            // still noticed right before the rows are written.
            if (!dbConn.executePreparedSelectQueryModel(
                    QStringLiteral("SELECT sessionID FROM sessions WHERE sessionID = ?"), {sessionID}, recording,
                    stepError))
                return false;
            if (recording.rowCount() == 0) {
                stepError = QStringLiteral("The recording is no longer in the database; the files were not stored.");
                return false;
            }
            for (int i = 0; i < files.size(); ++i) {
                // Required by the call but not used afterwards: no key column is named, since no
                // other row refers to these.
                int id = -1;
                if (!dbConn.executeInsertQuery(QStringLiteral("fileassociations"), false, QString(),
                                               {QStringLiteral("sessionid"), QStringLiteral("filepath"),
                                                QStringLiteral("startTime"), QStringLiteral("modality")},
                                               {sessionID, files.at(i), starts.value(i), QStringLiteral("EEG")}, id,
                                               stepError)) {
                    qCritical().noquote() << QStringLiteral("Transaction: Insert EEG file into database failed: "
                                                            "sessionid, filepath, startTime, modality, error: ")
                                          << sessionID << files.at(i) << starts.value(i) << QStringLiteral("EEG")
                                          << stepError;
                    return false;
                }
                audit(auditLine(QStringLiteral("Transaction: Inserted EEG file into database: sessionid, filepath, "
                                               "startTime, modality: "),
                                sessionID, files.at(i), starts.value(i), QStringLiteral("EEG")));
            }
            return true;
        };
        if (!applyChange(QStringLiteral("PatientManager::slot_addFilesToExistingSession"), step))
            return;
    }
    if (openFilesImmediatly) {
        // Opening needs the key of the recording's viewer run. Without one the slot ends here,
        // with the rows already handed over but the dialog still visible and the file view not
        // refreshed.
        const int run = getQuorvexSessionWorkIDToSession(sessionID);
        if (run == -1)
            return;
        openStoredSession(sessionID, run);
        if (associateDialog)
            associateDialog->hide();
    }
    // Also reached when there was nothing to add, so the view shows the stored state in that case
    // too.
    slot_updateFileAssocView(sessionID);
}
