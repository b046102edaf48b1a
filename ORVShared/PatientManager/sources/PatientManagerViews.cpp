// The patient manager's side of the open-patient dialog: its creation and the database state it
// shows (its tables are refilled with the editor's, in PatientManagerEditing.cpp).
#include "AssociateUnkownFileDialog.h"
#include "OpenPatientDialog.h"
#include "PHISqlQueryModel.h"
#include "PatientEditorDialog.h"
#include "PatientManager.h"

#include <QApplication>
#include <QDebug>

// Returns true without building anything in two cases: openPatientDialog is already set, or the
// application object is no QApplication, which widgets need. So true does not promise that the
// dialog exists, and code that uses the pointer must still test it. False means that a connection
// could not be made.
bool PatientManager::createOpenPatientDialog()
{
    if (openPatientDialog || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    openPatientDialog = new OpenPatientDialog(mainWindow);
    openPatientDialog->hide();
    // The dialog lives as long as the manager; with a main window it is that window's child.
    if (!mainWindow)
        openPatientDialog->setParent(nullptr);
    // With a main window, Qt deletes the dialog as that window's child, perhaps before the manager
    // itself goes. Clearing the pointer at that moment is what the null tests here and in
    // setDialogDatabaseState() rely on; without it they would let a dangling pointer through.
    bool ok = bool(connect(openPatientDialog, &QObject::destroyed, this, [this]() { openPatientDialog = nullptr; }));
    // The &= keeps an earlier failure, so a single connect() that fails leaves ok false up to the
    // test below, whatever the later ones return.
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updateSessionView, this,
                       &PatientManager::slot_updateSessionView));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updateFileAssocView, this,
                       &PatientManager::slot_updateFileAssocView));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_openSession, this, &PatientManager::slot_openSession));
    // A signal joined to a signal: the manager passes the dialog's request on to its own
    // listeners, with no slot in between. sig_openFileDialog below is relayed the same way.
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_terminateApplicationDueCriticalError, this,
                       &PatientManager::sig_terminateApplicationDueCriticalError));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_openFileDialog, this,
                       &PatientManager::sig_openFileDialog));
    ok &= bool(connect(openPatientDialog, &OpenPatientDialog::sig_updatePatientData, this,
                       &PatientManager::slot_updatePatientData));
    // This one runs the other way: the manager emits and the dialog receives.
    ok &= bool(connect(this, &PatientManager::sig_openPatientRecording, openPatientDialog,
                       &OpenPatientDialog::slot_openPatientRecording, Qt::UniqueConnection));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() - not all connections to the open-patient "
                                                "dialog were successful.");
        return false;
    }
    openPatientDialog->setUserSettings(useUserSettings, userSettingsName);

    associateDialog = new AssociateUnkownFileDialog(mainWindow);
    associateDialog->hide();
    // A plain assignment starts a new result for the second dialog; this point is reached only
    // when the first set of connections succeeded.
    ok = bool(connect(associateDialog, &QObject::destroyed, this, [this]() { associateDialog = nullptr; }));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_createNewPatient, this,
                       &PatientManager::slot_createNewPatient));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_createNewSession, this,
                       &PatientManager::slot_createNewSession));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_addFilesToExistingSession, this,
                       &PatientManager::slot_addFilesToExistingSession));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_updateSessionView, this,
                       &PatientManager::slot_updateSessionView));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_updateFileAssocView, this,
                       &PatientManager::slot_updateFileAssocView));
    ok &= bool(connect(associateDialog, &AssociateUnkownFileDialog::sig_terminateApplicationDueCriticalError, this,
                       &PatientManager::sig_terminateApplicationDueCriticalError));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("PatientManager::init() - not all connections to the file association "
                                                "dialog were successful.");
        return false;
    }
    associateDialog->setPatientManager(this);
    associateDialog->setUserSettings(useUserSettings, userSettingsName);
    return true;
}

// Asks the database once and hands the same answer to both dialogs, so they cannot show different
// states. If the query fails, neither dialog is touched and false is returned. A dialog that does
// not exist is skipped and does not count as a failure.
bool PatientManager::setDialogDatabaseState()
{
    bool empty = false;
    if (!isDatabaseEmpty(empty))
        return false;
    if (openPatientDialog)
        openPatientDialog->setDatabaseState(empty, driverName, storageMode, connectionArgs);
    if (patientEditorDialog)
        patientEditorDialog->setDatabaseState(empty, driverName, storageMode, connectionArgs);
    return true;
}
