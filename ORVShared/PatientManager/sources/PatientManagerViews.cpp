// The patient manager's side of the open-patient dialog: the queries behind its three tables and
// the opening of the recording the user picked.
#include "OpenPatientDialog.h"
#include "PHISqlQueryModel.h"
#include "PatientManager.h"

#include <QApplication>
#include <QDebug>

namespace {

void fetchAll(QSqlQueryModel &model)
{
    while (model.canFetchMore())
        model.fetchMore();
}

}  // namespace

bool PatientManager::createOpenPatientDialog()
{
    if (openPatientDialog || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    openPatientDialog = new OpenPatientDialog(mainWindow);
    openPatientDialog->hide();
    // The dialog lives as long as the manager; with a main window it is that window's child.
    if (!mainWindow)
        openPatientDialog->setParent(nullptr);
    bool ok = bool(connect(openPatientDialog, &QObject::destroyed, this, [this]() { openPatientDialog = nullptr; }));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updateSessionView, this,
                       &PatientManager::slot_updateSessionView));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updateFileAssocView, this,
                       &PatientManager::slot_updateFileAssocView));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_openSession, this, &PatientManager::slot_openSession));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_terminateApplicationDueCriticalError, this,
                       &PatientManager::sig_terminateApplicationDueCriticalError));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_openFileDialog, this,
                       &PatientManager::sig_openFileDialog));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updatePatientData, this,
                       &PatientManager::slot_updatePatientData));
    ok &= bool(connect(this, &PatientManager::sig_openPatientRecording, openPatientDialog,
                       &OpenPatientDialog::slot_openPatientRecording, Qt::UniqueConnection));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() - not all connections to the open-patient "
                                                "dialog were successful.");
        return false;
    }
    openPatientDialog->setUserSettings(useUserSettings, userSettingsName);
    return true;
}

bool PatientManager::setDialogDatabaseState()
{
    bool empty = false;
    if (!isDatabaseEmpty(empty))
        return false;
    if (openPatientDialog)
        openPatientDialog->setDatabaseState(empty, driverName, storageMode, connectionArgs);
    return true;
}

void PatientManager::slot_openPatientRecording()
{
    if (setDialogDatabaseState())
        emit sig_openPatientRecording();
}

void PatientManager::slot_updatePatientData()
{
    if (setDialogDatabaseState())
        updatePatientInfo();
}

void PatientManager::updatePatientInfo()
{
    if (!openPatientDialog)
        return;
    QString error;
    PHISqlQueryModel patients({1, 2, 3, 4});
    if (!dbConn.executeSelectQueryModel(
            QStringLiteral("SELECT patientID, patientLabel, forename, surname, birthdate FROM patients"), patients,
            error)) {
        queryFailed(error);
        return;
    }
    openPatientDialog->updatePatientView(patients);
    QSqlQueryModel none;
    openPatientDialog->updateSessionView(none, true);
    openPatientDialog->updateFileAssocView(none, true);
    openPatientDialog->resetSearchAndSelectFirstPatient();
    openPatientDialog->selectFirstSession();
    openPatientDialog->selectFirstFile();
}

void PatientManager::slot_updateSessionView(int patientID)
{
    QString error;
    QSqlQueryModel sessions;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionID, patientID, sessionLabel, sessiondate, referenceElectrode FROM sessions "
                           "WHERE patientID = ?"),
            {patientID}, sessions, error)) {
        queryFailed(error);
        return;
    }
    fetchAll(sessions);
    if (openPatientDialog && sender() == openPatientDialog) {
        openPatientDialog->updateSessionView(sessions, false);
        openPatientDialog->selectFirstSession();
        openPatientDialog->selectFirstFile();
    }
}

void PatientManager::slot_updateFileAssocView(int sessionID)
{
    QString error;
    QSqlQueryModel files;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT fileassocid, sessionid, filepath FROM fileassociations WHERE sessionid = ? AND "
                           "modality = ?"),
            {sessionID, QStringLiteral("EEG")}, files, error)) {
        queryFailed(error);
        return;
    }
    fetchAll(files);
    if (openPatientDialog && sender() == openPatientDialog) {
        openPatientDialog->updateFileAssocView(files, false);
        openPatientDialog->selectFirstFile();
    }
}

void PatientManager::slot_openSession(int sessionID)
{
    if (openPatientDialog)
        openPatientDialog->hide();
    const int sessionWorkUpID = getQuorvexSessionWorkIDToSession(sessionID);
    if (sessionWorkUpID == -1)
        return;
    openStoredSession(sessionID, sessionWorkUpID);
}
