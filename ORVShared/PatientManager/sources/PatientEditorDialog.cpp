/*
 * Lets the user edit patients, their recordings and the recordings' files in three linked tables.
 * Selecting a patient emits a signal asking for its recordings, and selecting a recording emits
 * one asking for its files; the update methods then fill the tables from the models they are
 * handed. Edits, additions and deletions leave the dialog as signals, after a transaction has been
 * opened on demand. Save finishes that transaction, while Cancel and closing the window roll it
 * back. The selected IDs, the open-transaction flag and the flags that silence prompts and edit
 * handling are shared by nearly all slots, so their order matters.
 */
#include "PatientEditorDialog.h"

#include "AddPatientSession.h"
#include "ImportDataDialog.h"
#include "PatientManager.h"
#include "PatientTableDelegates.h"
#include "RecordingFileRules.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTableWidgetItem>

#include <algorithm>
#include <map>

// Ends the process directly instead of emitting the critical-error signal: while the constructor
// runs, no outside object can have connected to this dialog yet. The message box has no parent
// because the dialog is not fully built.
void PatientEditorDialog::terminateAtConstruction(const QString &logText)
{
    qCritical().noquote() << logText;
    QMessageBox::critical(nullptr, tr("Application terminate"),
                          tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
    ::exit(-1);
}

PatientEditorDialog::PatientEditorDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setModal(true);

    // Collects the result of every connect call. The &= operator does not short-circuit, so all
    // connections are attempted and one check at the end of the constructor covers them, including
    // those made by the install lambda.
    bool connected = true;
    connected &= bool(connect(createNewPatBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_createNewPatBtnPressed));
    connected &= bool(connect(createNewRecBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_createNewRecBtnPressed));
    connected &= bool(connect(addfiletorecordingBtn, &QPushButton::pressed, this,
                              &PatientEditorDialog::slot_addfiletorecordingBtnPressed));
    connected &= bool(connect(cancelBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_cancelBtnPressed));
    // Escape ends in QDialog::reject(), so this connection makes it roll back just like the Cancel
    // button.
    connected &= bool(connect(this, &QDialog::rejected, this, &PatientEditorDialog::slot_cancelBtnPressed));
    connected &= bool(connect(saveBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_saveBtnPressed));
    connected &= bool(connect(patienttable, &QTableWidget::itemSelectionChanged, this,
                              &PatientEditorDialog::slot_patientSelectionChanged));
    connected &= bool(connect(sessiontable, &QTableWidget::itemSelectionChanged, this,
                              &PatientEditorDialog::slot_sessionSelectionChanged));
    connected &= bool(connect(patienttable, &QTableWidget::itemChanged, this,
                              &PatientEditorDialog::slot_patientTableItemChanged));
    connected &= bool(connect(sessiontable, &QTableWidget::itemChanged, this,
                              &PatientEditorDialog::slot_sessionTableItemChanged));
    connected &= bool(connect(filetable, &QTableWidget::itemChanged, this, &PatientEditorDialog::slot_fileTableItemChanged));
    connected &= bool(connect(deletePatientBtn, &QPushButton::pressed, this,
                              &PatientEditorDialog::slot_deletePatientBtnPressed));
    connected &= bool(connect(deleteRecBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_deleteRecBtnPressed));
    connected &= bool(connect(deletefilefromrecordingBtn, &QPushButton::pressed, this,
                              &PatientEditorDialog::slot_deletefilefromrecordingBtnPressed));
    connected &= bool(connect(importDataBtn, &QPushButton::pressed, this, &PatientEditorDialog::slot_importDataBtnPressed));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Puts a delegate on one column and forwards its critical-error signal through the dialog. It
    // also updates the captured connected flag, so every install call has to come before that flag
    // is tested.
    auto install = [&](QTableWidget *table, int column, PatientTableDelegateBase *delegate) {
        if (!delegate)
            terminateAtConstruction(QStringLiteral("PatientEditorDialog::PatientEditorDialog - couln't allocate object."));
        table->setItemDelegateForColumn(column, delegate);
        connected &= bool(connect(delegate, &PatientTableDelegateBase::sig_terminateApplicationDueCriticalError, this,
                                  &PatientEditorDialog::sig_terminateApplicationDueCriticalError));
    };
    install(filetable, 0, new LineEditFilesDelegate(filetable));
    install(sessiontable, 1, new LineEditDateTimeDelegate(sessiontable));
    install(sessiontable, 0, new SessionLabelDelegate(sessiontable));
    // This delegate is kept in a member because setStandardElectrodes() hands it a new label list
    // later; it starts with an empty one.
    refElecLabelDelegate = new RefElecLabelDelegate(sessiontable);
    install(sessiontable, 2, refElecLabelDelegate);
    refElecLabelDelegate->setStandardElectrodeList(QStringList());
    install(patienttable, 3, new LineEditDateDelegate(patienttable));
    for (int column = 0; column < 3; ++column)
        install(patienttable, column, new PatientValidityDelegate(patienttable));

    // Several patients can be selected at once. The slots tell one patient from several by
    // comparing the number of selected cells with the number of columns, which relies on whole
    // rows being selected.
    patienttable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (!connected)
        terminateAtConstruction(QStringLiteral("PatientEditorDialog::PatientEditorDialog -> Not all connections were "
                                               "successfull."));
}

PatientEditorDialog::~PatientEditorDialog() = default;

void PatientEditorDialog::setUserSettings(bool useUserSettings, QString userSettingsName)
{
    this->useUserSettings = useUserSettings;
    this->userSettingsName = std::move(userSettingsName);
}

// Stores what the import dialog will need to reach the database. Import is offered only while the
// database is empty, and slot_openPatientEditor() applies the same visibility again on each
// opening.
void PatientEditorDialog::setDatabaseState(bool databaseEmpty, QString driverName, QString storageMode,
                                           DBConnectionArgs args)
{
    this->databaseEmpty = databaseEmpty;
    databaseDriverName = std::move(driverName);
    this->storageMode = std::move(storageMode);
    connectionArgs = args;
    importGroup->setVisible(databaseEmpty);
}

// The labels go to two places: the delegate of the visible session table, and a copy that
// runAddPatientSession() passes to each new add dialog.
void PatientEditorDialog::setStandardElectrodes(QStringList labels)
{
    standardElectrodeLabels = labels;
    refElecLabelDelegate->setStandardElectrodeList(labels);
}

// Returns the database key that fillTable() stored in the item, or -1 for a null item, for example
// when an empty table is asked for its first cell. An item that carries no key yields 0, not -1,
// because an invalid QVariant converts to 0.
int PatientEditorDialog::keyOf(const QTableWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// --- opening --------------------------------------------------------------------------------------

void PatientEditorDialog::slot_openPatientEditor(int actualPatientID, int actualSessionID)
{
    // These are the IDs of the patient and recording currently open in the application. The delete
    // and add-file slots compare against them to decide whether the recording must be closed
    // first.
    this->actualPatientID = actualPatientID;
    this->actualSessionID = actualSessionID;
    importGroup->setVisible(databaseEmpty);
    if (patientManager)
        patientManager->updatePatientInfo();
    const QList<QTableWidgetItem *> selected = patienttable->selectedItems();
    // With nothing selected, selecting row 0 fires the selection slot, which requests the
    // recordings. With a selection already in place no change signal would come, so the other
    // branch sets the IDs and requests the recordings itself. The recording ID is reset before the
    // emit so that a listener can set a new one.
    if (selected.isEmpty()) {
        patienttable->selectRow(0);
    } else {
        selectedPatientID = keyOf(patienttable->item(selected.first()->row(), 0));
        selectedSessionID = -1;
        emit sig_updateSessionView(selectedPatientID);
    }
    // Blocks in a local event loop until the dialog is hidden; the hide() calls in the save,
    // cancel and close handlers are what end it.
    exec();
}

// --- filling the tables ---------------------------------------------------------------------------

bool PatientEditorDialog::fillTable(QTableWidget *table, const QAbstractItemModel &model, int firstColumn, int lastColumn,
                                    const char *operation)
{
    // Rebuilds the table from the model. Model column 0 holds the row's key, and columns
    // firstColumn to lastColumn are shown from table column 0 on: with a range of 2 to 4, model
    // column 3 lands in table column 1. On a failed allocation it reports the critical error and
    // returns false with the table partly filled.
    table->clearContents();
    table->setRowCount(0);
    table->setRowCount(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        const int key = model.data(model.index(row, 0)).toInt();
        for (int column = firstColumn; column <= lastColumn; ++column) {
            auto *item = new (std::nothrow) QTableWidgetItem(model.data(model.index(row, column)).toString());
            if (!item) {
                qCritical().noquote() << QStringLiteral("PatientEditorDialog::%1 - couln't allocate object.")
                                             .arg(QLatin1String(operation));
                emit sig_terminateApplicationDueCriticalError();
                return false;
            }
            // Every cell gets the key of its row, so keyOf() works on whichever cell was edited or
            // selected. It also stays correct after sorting, because the key moves with the item
            // while the row number does not.
            item->setData(Qt::UserRole, key);
            table->setItem(row, column - firstColumn, item);
        }
    }
    return true;
}

void PatientEditorDialog::updatePatientView(const QAbstractItemModel &model, bool blockSignals)
{
    // Inserting items makes QTableWidget emit itemChanged just as a user edit does. While this
    // flag is set, tableItemChanged() ignores those signals; otherwise filling the table would
    // open a transaction and report every cell as edited.
    viewUpdateInProgress = true;
    if (blockSignals)
        patienttable->blockSignals(true);
    const bool sorting = patienttable->isSortingEnabled();
    // With sorting on, each inserted item could move its row at once, and the remaining cells of
    // that row would be written into a different one. Restoring the setting afterwards sorts the
    // finished table a single time.
    patienttable->setSortingEnabled(false);
    const bool hasRows = model.rowCount() > 0;
    createNewRecBtn->setEnabled(hasRows);
    addfiletorecordingBtn->setEnabled(hasRows);
    // Without patients there can be no selected recording either, so both IDs are dropped. The
    // buttons for adding a recording or files are disabled for the same reason.
    if (!hasRows) {
        selectedPatientID = -1;
        selectedSessionID = -1;
    }
    fillTable(patienttable, model, 1, 4, "updatePatientView");
    patienttable->viewport()->update();
    patienttable->setSortingEnabled(sorting);
    // Signals are switched back on whatever blockSignals was, so a caller that had blocked the
    // table itself finds it unblocked after this call.
    patienttable->blockSignals(false);
    viewUpdateInProgress = false;
}

// Works like updatePatientView(), one level down: an empty model clears only the recording ID and
// disables adding files, leaving the selected patient as it is. Model column 1 is not shown; the
// table starts at model column 2.
void PatientEditorDialog::updateSessionView(QSqlQueryModel &model, bool blockSignals)
{
    viewUpdateInProgress = true;
    if (blockSignals)
        sessiontable->blockSignals(true);
    const bool sorting = sessiontable->isSortingEnabled();
    sessiontable->setSortingEnabled(false);
    const bool hasRows = model.rowCount() > 0;
    addfiletorecordingBtn->setEnabled(hasRows);
    if (!hasRows)
        selectedSessionID = -1;
    fillTable(sessiontable, model, 2, 4, "updateSessionView");
    sessiontable->viewport()->update();
    sessiontable->setSortingEnabled(sorting);
    sessiontable->blockSignals(false);
    viewUpdateInProgress = false;
}

void PatientEditorDialog::updateFileAssocView(QSqlQueryModel &model, bool blockSignals)
{
    filetable->blockSignals(true);
    const bool sorting = filetable->isSortingEnabled();
    filetable->setSortingEnabled(false);
    // With no recording selected the model is ignored and the table is emptied, so files of an
    // earlier selection do not stay on screen. This happens with signals blocked, which keeps the
    // edit slot from running.
    if (sessiontable->selectedItems().isEmpty()) {
        filetable->clearContents();
        filetable->setRowCount(0);
    } else {
        filetable->blockSignals(false);
        viewUpdateInProgress = true;
        if (blockSignals)
            filetable->blockSignals(true);
        // Only model column 2 is shown, so the file table has its text in column 0 and the file's
        // key in that same item.
        fillTable(filetable, model, 2, 2, "updateFileAssocView");
    }
    filetable->viewport()->update();
    filetable->setSortingEnabled(sorting);
    filetable->blockSignals(false);
    viewUpdateInProgress = false;
}

// Selecting the row normally runs slot_patientSelectionChanged(). The ID is still assigned here
// because no signal comes when row 0 was already selected or the table's signals are blocked. Row
// 0 means the first row in the current sort order.
void PatientEditorDialog::selectFirstPatient()
{
    if (patienttable->rowCount() == 0) {
        selectedPatientID = -1;
        return;
    }
    patienttable->selectRow(0);
    selectedPatientID = keyOf(patienttable->item(0, 0));
}

// Same pattern as selectFirstPatient(): an empty table gives -1, and the ID is set even when the
// selection signal does not fire.
void PatientEditorDialog::selectFirstSession()
{
    if (sessiontable->rowCount() == 0) {
        selectedSessionID = -1;
        return;
    }
    sessiontable->selectRow(0);
    selectedSessionID = keyOf(sessiontable->item(0, 0));
}

void PatientEditorDialog::selectFirstFile()
{
    if (filetable->rowCount() > 0)
        filetable->selectRow(0);
}

// --- selection ------------------------------------------------------------------------------------

void PatientEditorDialog::slot_patientSelectionChanged()
{
    const QList<QTableWidgetItem *> selected = patienttable->selectedItems();
    // The IDs are reset before the tables are emptied. Removing a selected recording can call
    // slot_sessionSelectionChanged() while no patient is selected, and that slot stays quiet only
    // if the recording ID is already -1.
    if (selected.isEmpty()) {
        selectedPatientID = -1;
        selectedSessionID = -1;
        sessiontable->clearContents();
        sessiontable->setRowCount(0);
        filetable->clearContents();
        filetable->setRowCount(0);
        return;
    }
    // Recordings can be edited for one patient at a time. With four columns, one selected row
    // gives 4 cells and keeps the group enabled, while two rows give 8 and disable it.
    sessionGroup->setEnabled(selected.size() <= patienttable->columnCount());
    selectedPatientID = keyOf(patienttable->item(selected.first()->row(), 0));
    // Has to be reset before the emit: a listener may refill the recording table and select a row,
    // which sets a new ID that must not be overwritten.
    selectedSessionID = -1;
    emit sig_updateSessionView(selectedPatientID);
}

void PatientEditorDialog::slot_sessionSelectionChanged()
{
    // A recording selection means nothing without a patient. The hint appears only when the dialog
    // is visible, prompts are allowed and a recording was really selected, so refreshes and
    // rollbacks do not open message boxes.
    if (patienttable->selectedItems().isEmpty()) {
        if (isVisible() && !promptsSuppressed && selectedSessionID != -1)
            QMessageBox::information(this, tr("Select patient"),
                                     tr("Please select the patient for which you want to create a recording."));
        return;
    }
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        // Without a selected recording the file list belongs to nothing, so it is emptied here
        // instead of being requested through the signal.
        selectedSessionID = -1;
        filetable->clearContents();
        filetable->setRowCount(0);
        return;
    }
    selectedSessionID = keyOf(sessiontable->item(selected.first()->row(), 0));
    emit sig_updateFileAssocView(selectedSessionID);
}

// --- edits in place -------------------------------------------------------------------------------

void PatientEditorDialog::tableItemChanged(QTableWidget *table, QTableWidgetItem *item,
                                           void (PatientEditorDialog::*changed)(int, int, QString))
{
    // Shared by the three tables; the member pointer picks the signal to emit. Sorting is off
    // while listeners handle the edit so that they do not find the row moved, and switching it
    // back on puts the edited row in its sorted place.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    if (!viewUpdateInProgress && item) {
        // The column reported is the table's, not the model's: an edited file name is reported as
        // column 0 although it came from model column 2. An item that is in no table reports -1.
        const int column = item->tableWidget() ? item->column() : -1;
        const int key = keyOf(item);
        // The transaction is opened before the edit is announced, so whatever a listener writes in
        // response can still be rolled back by Cancel.
        openTransaction();
        emit(this->*changed)(key, column, item->text());
    }
    table->setSortingEnabled(sorting);
}

void PatientEditorDialog::slot_patientTableItemChanged(QTableWidgetItem *item)
{
    tableItemChanged(patienttable, item, &PatientEditorDialog::sig_patientRowChanged);
}

void PatientEditorDialog::slot_sessionTableItemChanged(QTableWidgetItem *item)
{
    tableItemChanged(sessiontable, item, &PatientEditorDialog::sig_sessionRowChanged);
}

void PatientEditorDialog::slot_fileTableItemChanged(QTableWidgetItem *item)
{
    tableItemChanged(filetable, item, &PatientEditorDialog::sig_fileRowChanged);
}

// --- Save, Discard, closing -----------------------------------------------------------------------

void PatientEditorDialog::openTransaction()
{
    slot_startTransaction();
}

// Can be called before every change: only the first call emits, and later ones return at once
// until Save, Cancel or closing resets the flag. It is a slot so that the add dialog can start the
// same transaction.
void PatientEditorDialog::slot_startTransaction()
{
    if (transactionOpen)
        return;
    emit sig_startTransaction();
    transactionOpen = true;
}

void PatientEditorDialog::slot_saveBtnPressed()
{
    // Hiding comes first, so table refreshes caused by the signal find the dialog invisible and
    // the prompts that check isVisible() stay away. If nothing was changed, no transaction is open
    // and no signal is sent.
    hide();
    if (transactionOpen)
        emit sig_finishTransaction();
    transactionOpen = false;
}

void PatientEditorDialog::slot_cancelBtnPressed()
{
    hide();
    if (transactionOpen)
        emit sig_rollbackTransaction();
    // Clearing the flag makes a second call harmless: this slot is reached from the button and
    // from rejected(), but one transaction is rolled back only once.
    transactionOpen = false;
}

void PatientEditorDialog::closeEvent(QCloseEvent *event)
{
    // Here the rollback runs while the dialog may still be visible, so the isVisible() tests do
    // not help; the flag keeps selection slots triggered by the refresh from asking the user to
    // select a patient.
    promptsSuppressed = true;
    if (transactionOpen)
        emit sig_rollbackTransaction();
    promptsSuppressed = false;
    transactionOpen = false;
    hide();
    event->accept();
}

// --- adding patients and recordings ---------------------------------------------------------------

bool PatientEditorDialog::runAddPatientSession(int mode, int patientID, const QString &title)
{
    // Mode 0 creates a patient together with a recording, for which callers pass -1 as patient ID;
    // the other mode adds a recording to the patient given.
    AddPatientSession add(mode, false, patientID, this);
    add.setUserSettings(useUserSettings, userSettingsName);
    add.setWindowIcon(windowIcon());
    add.setWindowTitle(title);
    add.setPatientManager(patientManager);
    add.setStandardElectrodes(standardElectrodes);
    add.setStandardElectrodeList(standardElectrodeLabels);
    // The add dialog does not get its own transaction: its request goes to
    // slot_startTransaction(), which joins the one already open or starts it. Cancelling the
    // editor therefore also undoes what was added.
    bool connected = bool(connect(&add, &AddPatientSession::sig_startTransaction, this,
                                  &PatientEditorDialog::slot_startTransaction));
    // Only the signal that fits the mode is forwarded, straight from the add dialog to this
    // dialog's signal of the same name.
    if (mode == 0)
        connected &= bool(connect(&add, &AddPatientSession::sig_createNewPatient, this,
                                  &PatientEditorDialog::sig_createNewPatient));
    else
        connected &= bool(connect(&add, &AddPatientSession::sig_createNewSession, this,
                                  &PatientEditorDialog::sig_createNewSession));
    connected &= bool(connect(&add, &AddPatientSession::sig_terminateApplicationDueCriticalError, this,
                              &PatientEditorDialog::sig_terminateApplicationDueCriticalError));
    // False means only that the wiring failed and the dialog was never shown. Once it has run, the
    // result is true even if the user cancelled, so callers must not read it as "something was
    // added".
    if (!connected)
        return false;
    add.exec();
    return true;
}

void PatientEditorDialog::slot_createNewPatBtnPressed()
{
    // A new patient can cause the tables to be refilled and their selection to be lost while this
    // dialog is visible; the flag keeps the selection slots from prompting meanwhile.
    promptsSuppressed = true;
    const bool ran = runAddPatientSession(0, -1, tr("Add patient"));
    promptsSuppressed = false;
    if (!ran) {
        qCritical().noquote() << QStringLiteral("PatientEditorDialog::slot_createNewPatBtnPressed -> Not all "
                                                "connections were successfull.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void PatientEditorDialog::slot_createNewRecBtnPressed()
{
    const QList<QTableWidgetItem *> selected = patienttable->selectedItems();
    if (selected.isEmpty()) {
        if (isVisible() && !promptsSuppressed)
            QMessageBox::information(this, tr("Select patient"),
                                     tr("Please select the patient for which you want to create a recording"));
        return;
    }
    // The key is taken from column 0 of the selected row, so the recording goes to the patient
    // shown there even if the table has been sorted since it was filled.
    const int patientID = keyOf(patienttable->item(selected.first()->row(), 0));
    if (!runAddPatientSession(1, patientID, tr("Add recording"))) {
        qCritical().noquote() << QStringLiteral("PatientEditorDialog::slot_createNewRecBtnPressed -> Not all "
                                                "connections were successfull.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void PatientEditorDialog::slot_importDataBtnPressed()
{
    ImportDataDialog import(databaseDriverName, storageMode, connectionArgs, this);
    import.setModal(true);
    import.setWindowIcon(windowIcon());
    import.setWindowModality(Qt::ApplicationModal);
    // The dialog is shown only after init() succeeded; a failure is treated as critical and
    // nothing is imported.
    if (!import.init()) {
        qCritical().noquote() << QStringLiteral("PatientEditorDialog::slot_importDataBtnPressed - initializing "
                                                "ImportDataDialog failed.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    import.resize(import.minimumSize());
    import.exec();
    // Sent however the import dialog was closed, since its result is not examined here.
    emit sig_updatePatientData();
}

// --- paths and checks for the delegates -----------------------------------------------------------

QStringList PatientEditorDialog::getCleanNetworkPath(QStringList files)
{
    // Falls back to the unchanged input in two cases: without a patient manager, and when the
    // conversion reports a negative result, which also raises the critical-error signal. Callers
    // thus always get a list back.
    if (!patientManager)
        return files;
    QStringList clean;
    QString error;
    if (patientManager->obtainNetworkCleanPaths(files, clean, error) < 0) {
        qCritical().noquote() << QStringLiteral("PatientEditorDialog::getCleanNetworkPath() - ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return files;
    }
    return clean;
}

bool PatientEditorDialog::isRefElecFromFile()
{
    // Answers for the currently selected recording, so selectedSessionID must be up to date when a
    // delegate asks. Without a patient manager the answer is false.
    return patientManager && patientManager->isRefElecFromFile(selectedSessionID);
}

bool PatientEditorDialog::isFileCapturedByAnyRecording(int &sessionID, QString &patientLabel, QString &firstName,
                                                       QString &lastName, QString &sessionLabel, QString file)
{
    // The transaction is opened before the lookup. The path is made absolute first, so a relative
    // path is compared in its full form; the reference parameters are handed on for the manager to
    // fill in.
    openTransaction();
    if (!patientManager)
        return false;
    return patientManager->isFileCapturedByAnyRecording(sessionID, patientLabel, firstName, lastName, sessionLabel,
                                                        QFileInfo(file).absoluteFilePath());
}

// --- deleting -------------------------------------------------------------------------------------

bool PatientEditorDialog::confirmClosingOpenRecording()
{
    if (QMessageBox::question(this, tr("Patient is open"),
                              tr("The patient you want to edit is currently opened. It need to be closed before "
                                 "proceeding.\n\nDo you want to close it?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // The flag is cleared before the request and read straight after it. This works only if the
    // unload has been handled by the time emit returns, which means a direct connection and not a
    // queued one.
    if (patientManager)
        patientManager->openRecordingKept = false;
    emit sig_triggerUnloadOfOpenedRecording();
    // The viewer may still keep it (its plug-ins' question answered No): then nothing goes.
    return !(patientManager && patientManager->openRecordingKept);
}

namespace {
// Switches a table's sorting off for the life of the object and back on as it was.
class SortingPause
{
public:
    // Row numbers collected from a table stay valid only while it does not re-sort itself. Tying
    // the setting to an object's lifetime restores it on every early return of the delete slots.
    explicit SortingPause(QTableWidget *table) : table(table), was(table->isSortingEnabled())
    {
        table->setSortingEnabled(false);
    }
    ~SortingPause() { table->setSortingEnabled(was); }

private:
    QTableWidget *table;
    bool was;
};
}  // namespace

void PatientEditorDialog::slot_deletePatientBtnPressed()
{
    const QList<QTableWidgetItem *> cells = patienttable->selectedItems();
    const int columns = patienttable->columnCount();
    if (cells.isEmpty()) {
        if (isVisible() && !promptsSuppressed)
            QMessageBox::information(this, tr("Select patient"),
                                     tr("Please select the patient for which you want to delete a recording."));
        return;
    }
    // More cells than columns means several patients: 12 cells in a table of four columns are 3
    // patients. That case demands the typed word, in exactly this spelling, even when prompts are
    // suppressed. The simple question for one patient is skipped under suppression because the
    // caller has already asked.
    if (cells.size() > columns) {
        bool ok = false;
        const QString typed = QInputDialog::getText(
            this, tr("Delete patient"),
            tr("If you want to delete the selected %1 patients type 'delete' and press OK").arg(cells.size() / columns),
            QLineEdit::Normal, QString(), &ok);
        if (!ok || typed != QStringLiteral("delete"))
            return;
    } else if (!promptsSuppressed
               && QMessageBox::warning(this, tr("Delete patient"), tr("Do you really want to delete this patient?"),
                                       QMessageBox::Yes | QMessageBox::No)
                      != QMessageBox::Yes) {
        return;
    }

    SortingPause pause(patienttable);
    std::map<int, int> rows;  // row -> patient ID
    // Each selected row appears once per cell in the list; the map folds these into one entry per
    // row and keeps the rows in ascending order.
    for (const QTableWidgetItem *cell : cells)
        rows[cell->row()] = keyOf(patienttable->item(cell->row(), 0));
    while (!rows.empty()) {
        // Works from the bottom up, because removing a row shifts those below it. For rows 2, 5
        // and 7 the order is 7, 5, 2, so the stored numbers still fit; starting with 2 would turn
        // 5 into 4.
        const auto last = std::prev(rows.end());
        const int row = last->first;
        const int patientID = last->second;
        selectedPatientID = patientID;
        // Returning here stops the whole run, not just this patient. Patients already handled stay
        // deleted within the open transaction, and Save or Cancel decides about them.
        if (patientID == actualPatientID && !confirmClosingOpenRecording())
            return;
        if (patientManager && patientManager->isPatientCurrentlyAnalyzed(patientID)) {
            QMessageBox::information(this, tr("Patient is currently analysed"),
                                     tr("The patient cannot be deleted during analysis. The patient may be analysed "
                                        "by another quorvex instance."));
            return;
        }
        openTransaction();
        emit sig_deletePatient(patientID);
        patienttable->removeRow(row);
        rows.erase(last);
    }
    // Qt may select another row after a removal, so the patient ID is read from the table again
    // instead of being kept from the loop.
    const QList<QTableWidgetItem *> still = patienttable->selectedItems();
    selectedPatientID = still.isEmpty() ? -1 : keyOf(patienttable->item(still.first()->row(), 0));
    selectedSessionID = -1;
}

void PatientEditorDialog::slot_deleteRecBtnPressed()
{
    if (patienttable->selectedItems().isEmpty()) {
        if (isVisible() && !promptsSuppressed)
            QMessageBox::information(this, tr("Select patient"),
                                     tr("Please select the patient for which you want to delete a recording."));
        return;
    }
    // The suppression flag skips this question but not the later ones about an open recording or
    // about deleting the last one.
    if (!promptsSuppressed
        && QMessageBox::warning(this, tr("Delete recording"), tr("Do you really want to delete this recording?"),
                                QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    SortingPause pause(sessiontable);
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::information(this, tr("Select recording"), tr("Please select the recording you want to delete."));
        return;
    }
    // Only the first selected item counts, so one call deletes at most one recording.
    const int row = selected.first()->row();
    selectedSessionID = keyOf(sessiontable->item(row, 0));
    if (selectedSessionID == actualSessionID && !confirmClosingOpenRecording())
        return;
    if (patientManager && patientManager->isSessionCurrentlyAnalyzed(selectedSessionID)) {
        QMessageBox::information(this, tr("Recording is currently analyzed"),
                                 tr("Recording can currently not be deleted. The recording you want to delete is "
                                    "currently analyzed by someone."));
        return;
    }
    if (sessiontable->rowCount() > 1) {
        openTransaction();
        emit sig_deleteSession(selectedSessionID);
        // Reset before the row goes: the removal can select a neighbouring recording, whose ID the
        // selection slot then stores. Resetting afterwards would wipe out that new ID.
        selectedSessionID = -1;
        sessiontable->removeRow(row);
        return;
    }
    // A patient is not left without recordings, so deleting the last one means deleting the
    // patient. The user has agreed to this here, and the flag keeps slot_deletePatientBtnPressed()
    // from asking the same again for a single patient.
    if (QMessageBox::question(this, tr("Delete last recording"),
                              tr("When you delete the last recording of this patient it will delete the corresponding "
                                 "patient.\nDo you want to delete this recording and the corresponding patient?"),
                              QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes) {
        promptsSuppressed = true;
        slot_deletePatientBtnPressed();
        promptsSuppressed = false;
    }
}

void PatientEditorDialog::slot_deletefilefromrecordingBtnPressed()
{
    const QList<QTableWidgetItem *> recordings = sessiontable->selectedItems();
    if (recordings.isEmpty()) {
        QMessageBox::information(this, tr("Select recording"), tr("Please select the recording you want to delete."));
        return;
    }
    selectedSessionID = keyOf(sessiontable->item(recordings.first()->row(), 0));
    // Files may not be taken from a recording that is open in the application, so it has to be
    // closed first; if it stays open, nothing is deleted.
    if (selectedSessionID == actualSessionID && !confirmClosingOpenRecording())
        return;

    SortingPause pause(filetable);
    const QList<QTableWidgetItem *> files = filetable->selectedItems();
    if (files.isEmpty()) {
        QMessageBox::information(this, tr("Select file"), tr("Please select one or more files which you want to delete."));
        return;
    }
    if (!promptsSuppressed
        && QMessageBox::warning(this, tr("Delete file"), tr("Do you really want to delete this file from the recording?"),
                                QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;

    std::map<int, int> rows;  // row -> file ID
    // One entry per row even if a row contributes several cells. The file's key can be read from
    // any of them, since each carries it.
    for (const QTableWidgetItem *cell : files)
        rows[cell->row()] = keyOf(cell);
    // True only if at least one file remains: with 3 files, selecting 2 deletes just those, while
    // selecting all 3 goes on to the branches that remove the recording or the patient.
    if (filetable->rowCount() > 1 && int(rows.size()) < filetable->rowCount()) {
        if (patientManager && patientManager->areResultsPresentInSession(selectedSessionID)
            && QMessageBox::warning(this, tr("Results existing"),
                                    tr("You are deleting a file from a recording for which results of plugins and "
                                       "user are existing.\nIf you proceed the results will stay.\n\nAre you sure you "
                                       "want to delete the file?"),
                                    QMessageBox::Ok | QMessageBox::Cancel)
                   != QMessageBox::Ok)
            return;
        // All deletions are announced from the collected keys first, and only then are the rows
        // removed, from the last to the first so that the remaining row numbers stay valid.
        for (const auto &entry : rows) {
            openTransaction();
            emit sig_deleteFile(entry.second);
        }
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            filetable->removeRow(it->first);
        return;
    }
    // All files are selected and this is the only recording, so the deletion reaches up to the
    // patient. Going there directly, with prompts suppressed, saves the user the intermediate
    // question about the last recording.
    if (sessiontable->rowCount() == 1) {
        if (QMessageBox::question(this, tr("Delete last file"),
                                  tr("When you delete the last file of this recording it will also delete the "
                                     "corresponding recording. If the patient has only this recording, the "
                                     "corresponding patient will be deleted.\nDo you want to delete this file and its "
                                     "recording and the corresponding patient?"),
                                  QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes) {
            promptsSuppressed = true;
            slot_deletePatientBtnPressed();
            promptsSuppressed = false;
        }
        return;
    }
    // Other recordings remain, so only this one is removed, and slot_deleteRecBtnPressed() takes
    // its branch for more than one recording.
    if (QMessageBox::question(this, tr("Delete last file"),
                              tr("When you delete the last file of this recording it will also delete the "
                                 "corresponding recording.\nDo you want to delete this file and the corresponding "
                                 "recording?"),
                              QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        slot_deleteRecBtnPressed();
}

// --- adding files -----------------------------------------------------------------------------------

void PatientEditorDialog::setFileChooser(FileChooser chooser)
{
    // Replaces the standard file dialog with a callable that receives the same parent, caption,
    // start folder and filter. An empty chooser brings back QFileDialog.
    fileChooser = std::move(chooser);
}

void PatientEditorDialog::slot_addfiletorecordingBtnPressed()
{
    const QList<QTableWidgetItem *> recordings = sessiontable->selectedItems();
    if (recordings.isEmpty()) {
        QMessageBox::information(this, tr("Select recording"),
                                 tr("Please select the recording to which you want to add the files or create a new "
                                    "recording."));
        return;
    }
    selectedSessionID = keyOf(sessiontable->item(recordings.first()->row(), 0));
    if (selectedSessionID == actualSessionID && !confirmClosingOpenRecording())
        return;
    // From here on the manager is dereferenced without further checks, so this test has to stay
    // ahead of the rule checks below.
    if (selectedSessionID == -1 || !patientManager)
        return;

    QString startFolder;
    if (useUserSettings) {
        EncryptedJsonSettings settings(userConfigFilePath(userSettingsName));
        startFolder = settings.value(QStringLiteral("UserSettings/LastOpenPath"), QString()).toString();
    }
    const QString caption = tr("Select patient EEG files");
    const QString filter = QStringLiteral("EEG (*.edf *.bdf *.bsf *.alp *.trc *.eeg *.rec *.nkt *.nkd *.ems *.dcm *.0* "
                                          "*.1* *.2* *.3* *.4* *.5* *.6* *.7* *.8* *.9* patient.info)");
    QStringList chosen = fileChooser ? fileChooser(this, caption, startFolder, filter)
                                     : QFileDialog::getOpenFileNames(this, caption, startFolder, filter);
    // Sorting gives the following steps an order that does not depend on how the files were
    // clicked. An empty list means the user cancelled.
    std::sort(chosen.begin(), chosen.end());
    if (chosen.isEmpty())
        return;
    if (!RecordingFileRules::storageLocationAccepted(*patientManager, this, chosen))
        return;

    QStringList files;
    QString error;
    // A negative result is a failure and ends the slot with the critical-error signal; 1 means a
    // file lies on a removable drive, which only warns and lets the adding go on.
    const int converted = patientManager->obtainNetworkCleanPaths(chosen, files, error);
    if (converted < 0) {
        qCritical().noquote() << QStringLiteral("PatientEditorDialog::slot_addfiletorecordingBtnPressed() - ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (converted == 1)
        QMessageBox::warning(this, tr("Files on removable drive"),
                             tr("You added files from a removable drive like a USB Stick or a Disc. When removing the "
                                "removable device, the files will stay in database, but will not be openable."),
                             QMessageBox::Ok);
    // Checks the new files among themselves, before any lookup. They are checked again together
    // with the recording's existing files further down.
    if (!RecordingFileRules::oneTypeAccepted(this, files))
        return;
    openTransaction();

    // A file another recording holds is never added a second time.
    QStringList capturedElsewhere, free;
    QString heldLabel, heldPatient, heldFirstName, heldLastName;
    // The loop runs from the end, so the details kept for the message are those of the first
    // captured file in list order. If a and c out of a, b, c are held elsewhere, c is found first
    // and then overwritten by a.
    for (int i = files.size() - 1; i >= 0; --i) {
        int sessionID = -1;
        QString patientLabel, firstName, lastName, sessionLabel;
        const QString absolute = QFileInfo(files.at(i)).absoluteFilePath();
        if (patientManager->isFileCapturedByAnyRecording(sessionID, patientLabel, firstName, lastName, sessionLabel,
                                                         absolute)) {
            // A file already held by this very recording goes into neither list; it does not cause
            // a warning here.
            if (sessionID != selectedSessionID) {
                capturedElsewhere << files.at(i);
                heldLabel = sessionLabel;
                heldPatient = patientLabel;
                heldFirstName = firstName;
                heldLastName = lastName;
            }
        } else {
            free << files.at(i);
        }
    }
    if (!capturedElsewhere.isEmpty()) {
        // The free files were collected back to front and are sorted again before they replace the
        // list. If no file is held elsewhere, the list stays as it was, and files this recording
        // already has are dropped by the comparison with the table below.
        std::sort(free.begin(), free.end());
        files = free;
        QString text = tr("The files:\n");
        for (const QString &file : capturedElsewhere)
            text += file + QStringLiteral("; \n");
        text += tr("are already captured by another recording.  See recording ") + heldLabel
                + tr(" of patient \nPatientLabel: ") + heldPatient + tr("\nFirstname: ") + heldFirstName
                + tr("\nLastname: ") + heldLastName + QStringLiteral("\n\n")
                + tr("The files, which already exist in another recording, will not be inserted.");
        QMessageBox::warning(this, tr("File already present in another recording"), text);
    }
    if (files.isEmpty())
        return;

    if (useUserSettings) {
        EncryptedJsonSettings settings(userConfigFilePath(userSettingsName));
        // The folder is remembered only once at least one file has passed the checks so far, and
        // is taken from the first of them; the next call uses it as start folder.
        settings.setValue(QStringLiteral("UserSettings/LastOpenPath"), QFileInfo(files.first()).absolutePath());
        settings.sync();
    }

    // Files the recording already shows are left out silently. Paths are compared exactly: on
    // this file system "a.TRC" and "a.trc" are two files.
    QStringList shown;
    for (int row = 0; row < filetable->rowCount(); ++row)
        if (filetable->item(row, 0))
            shown << filetable->item(row, 0)->text();
    QStringList kept;
    for (const QString &file : files)
        if (!shown.contains(file, Qt::CaseSensitive))
            kept << file;
    if (kept.isEmpty())
        return;
    // The type rule covers old and new files together, so a recording cannot end up mixed. The
    // format check needs only the new ones.
    if (!RecordingFileRules::oneTypeAccepted(this, kept + shown)
        || !RecordingFileRules::formatAccepted(*patientManager, this, kept))
        return;
    const RecordingFileRules::Verdict verdict = RecordingFileRules::lengthAndOrderAccepted(
        *patientManager, this, selectedSessionID, kept,
        QStringLiteral("PatientEditorDialog::slot_addfiletorecordingBtnPressed -> "));
    // Only Failed is a critical error. Any other verdict short of Accepted just ends the slot,
    // leaving the recording as it is.
    if (verdict == RecordingFileRules::Verdict::Failed)
        emit sig_terminateApplicationDueCriticalError();
    if (verdict != RecordingFileRules::Verdict::Accepted)
        return;
    // Does nothing if the transaction opened before the lookup is still open; it makes sure that
    // the files are added inside one, so Cancel can take them back.
    openTransaction();
    emit sig_addFilesToExistingSession(selectedSessionID, false, kept);
}
