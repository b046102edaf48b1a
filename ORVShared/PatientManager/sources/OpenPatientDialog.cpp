/*
 * Lets the user open EEG data by picking files or by choosing a patient and one of that patient's
 * recordings, and starts the import from another database. Selections travel outwards as signals
 * that carry an ID; the matching rows come in as models through the update methods, and helper
 * code puts them into the tables. The current patient and session IDs are shared by the slots,
 * with -1 for no choice. setDatabaseState and setUserSettings supply what the layout, the import
 * and the file browser read, so call them before showing the dialog.
 */
#include "OpenPatientDialog.h"

#include "EncryptedJsonSettings.h"
#include "ImportDataDialog.h"
#include "PatientSearchTable.h"
#include "RecordingTables.h"
#include "SettingsPaths.h"
#include "SortFilterProxyModel.h"

#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// The QTableView selector also matches subclasses, so this one rule colours the QTableWidget
// tables too.
const char *kSelectionStyle = "QTableView { selection-background-color: #55aaff; }";

// Shared look for the three tables. Cells are made read-only here because QTableWidget items are
// editable by default.
void prepareTable(QAbstractItemView *table, int defaultWidth)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(QString::fromLatin1(kSelectionStyle));
    // The header accessors exist on QTableView, not on the abstract base, hence the cast. It
    // succeeds for QTableWidget as well, which derives from QTableView.
    if (auto *view = qobject_cast<QTableView *>(table)) {
        view->horizontalHeader()->setDefaultSectionSize(defaultWidth);
        view->verticalHeader()->setVisible(false);
    }
}

}  // namespace

// Builds the widgets and layouts only; signals are connected in the dialog's constructor. Widgets
// for both the empty and the filled database are created here, and applyEmptyDatabaseLayout later
// decides which of them show.
void Ui::openPatientDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("openPatientDialog"));
    dialog->resize(973, 554);
    dialog->setWindowTitle(QStringLiteral("Open EEG"));
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));

    mainGrid = new QGridLayout(dialog);

    importGroup = new QGroupBox(QStringLiteral("EEG File Management empty"), dialog);
    importGroup->setObjectName(QStringLiteral("importGroup"));
    auto *importLayout = new QGridLayout(importGroup);
    importDescLbl = new QLabel(importGroup);
    importDescLbl->setObjectName(QStringLiteral("importDescLbl"));
    importDescLbl->setWordWrap(true);
    importDescLbl->setTextFormat(Qt::RichText);
    importDescLbl->setText(QStringLiteral(
        "<html><head/><body><p>To continue, select EEG file(s) to be added to the EEG File Management or import "
        "from an existing quorvex database of version 1.2 or higher.</p></body></html>"));
    importBrowseFilesBtn = new QPushButton(QStringLiteral("Select EEG file(s)"), importGroup);
    importBrowseFilesBtn->setObjectName(QStringLiteral("importBrowseFilesBtn"));
    importDataBtn = new QPushButton(QStringLiteral("Import from existing database"), importGroup);
    importDataBtn->setObjectName(QStringLiteral("importDataBtn"));
    importLayout->addWidget(importDescLbl, 0, 0, 1, 3);
    importLayout->addWidget(importBrowseFilesBtn, 1, 0);
    importLayout->addWidget(importDataBtn, 1, 1);
    importLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);

    eegfilesDescLbl = new QLabel(QStringLiteral("You have two options. Select the EEG file(s) directly or select the "
                                                "patient and the recording you wish to open."),
                                 dialog);
    eegfilesDescLbl->setObjectName(QStringLiteral("eegfilesDescLbl"));
    eegfilesDescLbl->setWordWrap(true);
    eegfilesDescLbl->setMargin(0);

    eegSelectGroup = new QGroupBox(QStringLiteral("EEG file(s)"), dialog);
    eegSelectGroup->setObjectName(QStringLiteral("eegSelectGroup"));
    auto *eegLayout = new QHBoxLayout(eegSelectGroup);
    browseFilesBtn = new QPushButton(QStringLiteral("Select EEG file(s)"), eegSelectGroup);
    browseFilesBtn->setObjectName(QStringLiteral("browseFilesBtn"));
    eegLayout->addWidget(browseFilesBtn);
    eegLayout->addStretch();

    patientGroup = new QGroupBox(QStringLiteral("Patients"), dialog);
    patientGroup->setObjectName(QStringLiteral("patientGroup"));
    auto *patientLayout = new QGridLayout(patientGroup);
    patientsearch = new QLineEdit(patientGroup);
    patientsearch->setObjectName(QStringLiteral("patientsearch"));
    patientsearch->setPlaceholderText(QStringLiteral("Search"));
    patienttable = new QTableView(patientGroup);
    patienttable->setObjectName(QStringLiteral("patienttable"));
    // Single selection together with whole-row behaviour means at most one row is selected, which
    // is why the slots look only at the first entry of the selection.
    patienttable->setSelectionMode(QAbstractItemView::SingleSelection);
    patienttable->setSelectionBehavior(QAbstractItemView::SelectRows);
    patienttable->setSortingEnabled(true);
    prepareTable(patienttable, 100);

    sessiontable = new QTableWidget(0, 3, patientGroup);
    sessiontable->setObjectName(QStringLiteral("sessiontable"));
    sessiontable->setHorizontalHeaderLabels(
        {QStringLiteral("Recording label"), QStringLiteral("Recording date"), QStringLiteral("Reference")});
    sessiontable->setSelectionMode(QAbstractItemView::SingleSelection);
    sessiontable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting on, the row position says nothing lasting about a recording. The slots
    // therefore read its ID from the item in column 0, which moves along with its row.
    sessiontable->setSortingEnabled(true);
    prepareTable(sessiontable, 150);

    filetable = new QTableWidget(0, 1, patientGroup);
    filetable->setObjectName(QStringLiteral("filetable"));
    filetable->setHorizontalHeaderLabels({QStringLiteral("Files contained in the selected recording")});
    filetable->setSelectionMode(QAbstractItemView::NoSelection);
    // Eliding on the left cuts the start of a long text, so the end of a path, with the file name,
    // stays readable.
    filetable->setTextElideMode(Qt::ElideLeft);
    prepareTable(filetable, 200);

    openRecordingBtn = new QPushButton(QStringLiteral("Open selected recording"), patientGroup);
    openRecordingBtn->setObjectName(QStringLiteral("openRecordingBtn"));
    // Return in the dialog triggers this button unless another auto-default button has the focus,
    // such as Cancel.
    openRecordingBtn->setDefault(true);

    patientLayout->addWidget(patientsearch, 0, 0);
    // Spans two grid rows, so the patient list stands beside both the recordings table and the
    // files table stacked to its right.
    patientLayout->addWidget(patienttable, 1, 0, 2, 1);
    patientLayout->addWidget(sessiontable, 1, 1);
    patientLayout->addWidget(filetable, 2, 1);
    auto *openRow = new QHBoxLayout();
    openRow->addStretch();
    openRow->addWidget(openRecordingBtn);
    patientLayout->addLayout(openRow, 3, 0, 1, 2);

    cancelBtn = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setAutoDefault(true);
    auto *cancelRow = new QHBoxLayout();
    cancelRow->addStretch();
    cancelRow->addWidget(cancelBtn);

    // Hidden widgets take no space in a grid layout, so the unused rows among these collapse when
    // the database state switches the groups.
    mainGrid->addWidget(importGroup, 0, 0);
    mainGrid->addWidget(eegfilesDescLbl, 1, 0);
    mainGrid->addWidget(eegSelectGroup, 2, 0);
    mainGrid->addWidget(patientGroup, 3, 0);
    mainGrid->addLayout(cancelRow, 4, 0);

    // Each call links one pair, so the chain depends on the second widget of a call being the
    // first of the next. A new widget has to be spliced in by changing both neighbouring calls.
    QWidget::setTabOrder(importBrowseFilesBtn, importDataBtn);
    QWidget::setTabOrder(importDataBtn, browseFilesBtn);
    QWidget::setTabOrder(browseFilesBtn, patienttable);
    QWidget::setTabOrder(patienttable, sessiontable);
    QWidget::setTabOrder(sessiontable, filetable);
    QWidget::setTabOrder(filetable, openRecordingBtn);
    QWidget::setTabOrder(openRecordingBtn, cancelBtn);
}

// Order matters: setupUi creates the widgets, the helpers then prepare the tables, and only after
// that are the signals connected.
OpenPatientDialog::OpenPatientDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setModal(true);

    patientSearch = new PatientSearchTable(patienttable, this);
    RecordingTables::prepare(sessiontable, filetable);
    patientsearch->setPlaceholderText(QStringLiteral("Search"));

    bool ok = true;
    // This binds to the selection model the view has right now. QAbstractItemView::setModel
    // installs a new selection model, so replacing the view's model later would leave this
    // connection on the old one and patient changes would go unnoticed.
    ok &= bool(connect(patienttable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       &OpenPatientDialog::slot_patientSelectionChanged));
    ok &= bool(connect(sessiontable, &QTableWidget::itemSelectionChanged, this,
                       &OpenPatientDialog::slot_sessionSelectionChanged));
    ok &= bool(connect(cancelBtn, &QPushButton::pressed, this, &OpenPatientDialog::slot_cancelBtnPressed));
    // A whole click opens (Return too, through the default button): a press that leaves the
    // button before it is let go is cancelled, not an open.
    ok &= bool(connect(openRecordingBtn, &QPushButton::clicked, this, &OpenPatientDialog::slot_openRecordingBtnPressed));
    ok &= bool(connect(importDataBtn, &QPushButton::pressed, this, &OpenPatientDialog::slot_importDataBtnPressed));
    ok &= bool(connect(browseFilesBtn, &QPushButton::pressed, this, &OpenPatientDialog::slot_browseFilesBtnPressed));
    // Both file buttons share one slot; only one of them is visible at a time, depending on
    // whether the database is empty.
    ok &= bool(connect(importBrowseFilesBtn, &QPushButton::pressed, this,
                       &OpenPatientDialog::slot_browseFilesBtnPressed));
    ok &= bool(connect(patientsearch, &QLineEdit::textChanged, this, &OpenPatientDialog::slot_applySearch));
    // The &= operator does not short-circuit, so every connect above has been tried by now, and a
    // single failure is enough to end the process.
    if (!ok) {
        qCritical().noquote() << QStringLiteral("OpenPatientDialog::OpenPatientDialog -> Not all connections were successfull.");
        QMessageBox::critical(nullptr, QStringLiteral("Application terminate"),
                              QStringLiteral("Application must be terminated due a critical internal error"),
                              QMessageBox::Ok);
        std::exit(-1);
    }
    // Item views receive mouse events on their viewport, so a filter installed on the table itself
    // would not see the double clicks.
    patienttable->viewport()->installEventFilter(this);
    sessiontable->viewport()->installEventFilter(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    currentPatientID = -1;
    currentSessionID = -1;
}

// The arguments shadow the members of the same name and are moved from, so after these assignments
// the values must be read through the members. The layout is refreshed last because it depends on
// the new isDatabaseEmpty.
void OpenPatientDialog::setDatabaseState(bool isDatabaseEmpty, QString databaseDriver, QString storageMode,
                                         DBConnectionArgs connectionArgs)
{
    this->isDatabaseEmpty = isDatabaseEmpty;
    this->databaseDriver = std::move(databaseDriver);
    this->storageMode = std::move(storageMode);
    this->connectionArgs = std::move(connectionArgs);
    applyEmptyDatabaseLayout();
}

// Both values are read when the user browses for files, so a change applies from the next browse
// on.
void OpenPatientDialog::setUserSettings(bool useLastOpenPath, QString userSettingsName)
{
    this->useLastOpenPath = useLastOpenPath;
    this->userSettingsName = std::move(userSettingsName);
}

// The import group and the normal opening widgets exclude each other: with isDatabaseEmpty true,
// the import group shows while the file group, its description and the open button are hidden. The
// patient group itself stays as it is.
void OpenPatientDialog::applyEmptyDatabaseLayout()
{
    importGroup->setVisible(isDatabaseEmpty);
    eegSelectGroup->setVisible(!isDatabaseEmpty);
    openRecordingBtn->setVisible(!isDatabaseEmpty);
    eegfilesDescLbl->setVisible(!isDatabaseEmpty);
}

void OpenPatientDialog::showInformation(const QString &title, const QString &text)
{
    QMessageBox::information(this, title, text);
}

// Shows the dialog modally and blocks until it is hidden or closed. Before that it makes sure that
// a patient is selected where there is one, and that the recordings of that patient are requested.
void OpenPatientDialog::slot_openPatientRecording()
{
    applyEmptyDatabaseLayout();
    const QModelIndexList rows = patienttable->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // Selecting the row fires selectionChanged, and slot_patientSelectionChanged then sets the
        // IDs and emits the signal. With an empty table nothing is selected and no signal follows.
        patienttable->selectRow(0);
    } else {
        // A row that is already selected causes no selectionChanged, so the same steps are done by
        // hand to refresh its recordings.
        currentPatientID = patientSearch->patientIDAt(rows.first().row());
        currentSessionID = -1;
        emit sig_updateSessionView(currentPatientID);
    }
    exec();
}

// Ignores the passed ranges, which describe only what changed, and asks the selection model for
// the state as it is now.
void OpenPatientDialog::slot_patientSelectionChanged(QItemSelection, QItemSelection)
{
    const QModelIndexList rows = patienttable->selectionModel()->selectedRows();
    // Without a patient, recordings and files left in the tables would belong to nobody selected,
    // so both are emptied along with the IDs.
    if (rows.isEmpty()) {
        currentPatientID = -1;
        currentSessionID = -1;
        RecordingTables::clear(sessiontable);
        RecordingTables::clear(filetable);
        return;
    }
    // The row number is the one in the view's own model, as currently sorted and filtered; the
    // helper turns it into an ID. The session ID is dropped first since it belonged to the
    // previous patient.
    currentPatientID = patientSearch->patientIDAt(rows.first().row());
    currentSessionID = -1;
    emit sig_updateSessionView(currentPatientID);
}

// Follows the recording selection and requests the files of the chosen recording. It also runs
// when code clears or refills the table, not just on a user's click.
void OpenPatientDialog::slot_sessionSelectionChanged()
{
    const bool patientSelected = !patienttable->selectionModel()->selectedRows().isEmpty();
    if (!patientSelected) {
        // The hint is held back while the dialog is hidden, during an import and while a search
        // text is present, because the selection can then vanish without the user having clicked
        // anything.
        if (isVisible() && !importRunning && patientsearch->text().isEmpty())
            showInformation(QStringLiteral("Select patient"),
                            QStringLiteral("Please select the patient for which you want to add a recoding."));
        return;
    }
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        currentSessionID = -1;
        RecordingTables::clear(filetable);
        return;
    }
    // The selected item may lie in any of the three columns, but the ID sits in column 0. If the
    // item in row 2, column 1 comes first, item(2, 0) is read. A missing item gives -1; an item
    // whose data is not a number gives 0.
    const QTableWidgetItem *first = sessiontable->item(selected.first()->row(), 0);
    currentSessionID = first ? first->data(Qt::UserRole).toInt() : -1;
    emit sig_updateFileAssocView(currentSessionID);
}

// Serves the button, the Return key and the double click. It checks the patient first and then the
// recording, and emits the open signal only with a recording row selected; the dialog is not
// hidden here.
void OpenPatientDialog::slot_openRecordingBtnPressed()
{
    const bool patientSelected = !patienttable->selectionModel()->selectedRows().isEmpty();
    if (!patientSelected && isVisible() && !importRunning) {
        showInformation(QStringLiteral("Select patient"),
                        QStringLiteral("Please select the patient for which you want to open a recording."));
        return;
    }
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        showInformation(QStringLiteral("Select recording"), QStringLiteral("Please select the recording you want to open."));
        return;
    }
    const QTableWidgetItem *first = sessiontable->item(selected.first()->row(), 0);
    // The ID is read afresh from the table, so what opens is the row highlighted at this moment,
    // whatever currentSessionID held before.
    currentSessionID = first ? first->data(Qt::UserRole).toInt() : -1;
    emit sig_openSession(currentSessionID);
}

// Turns a left double click in the patient or recordings table into an open request. The type test
// has to come before the cast, as the event is a QMouseEvent only once that test has passed.
bool OpenPatientDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && (watched == patienttable->viewport() || watched == sessiontable->viewport())
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        slot_openRecordingBtnPressed();
        // Returning true consumes the event, so the table does not process the double click
        // itself. The first press of the pair was delivered earlier and has already set the
        // selection.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

SortFilterProxyModel *OpenPatientDialog::proxyModel() const
{
    return patientSearch->proxy();
}

void OpenPatientDialog::updatePatientView(QAbstractItemModel &patients)
{
    patientSearch->setPatients(&patients);
}

// A false result from the helper is treated as fatal: it is logged and the application is asked to
// terminate through the signal.
void OpenPatientDialog::updateSessionView(QSqlQueryModel &sessions, bool blockSignals)
{
    // QSqlQueryModel may load rows in batches, so rowCount can be lower than the full result, but
    // zero still tells that there is no recording to keep as current.
    if (sessions.rowCount() == 0)
        currentSessionID = -1;
    if (!RecordingTables::fillRecordings(sessiontable, sessions, blockSignals)) {
        qCritical().noquote() << QStringLiteral("OpenPatientDialog::updateSessionView - couln't allocate object.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void OpenPatientDialog::updateFileAssocView(QSqlQueryModel &files, bool blockSignals)
{
    // The flag tells the helper whether a recording is selected at all, since the files model
    // alone does not show that.
    if (!RecordingTables::fillFiles(filetable, !sessiontable->selectedItems().isEmpty(), files, blockSignals)) {
        qCritical().noquote() << QStringLiteral("OpenPatientDialog::updateFileAssocView - couln't allocate object.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void OpenPatientDialog::resetSearchAndSelectFirstPatient()
{
    // Clearing emits textChanged at once, so slot_applySearch has run with the empty text before
    // the first patient is picked from the list. If the field was already empty, no signal is sent
    // and the filter stays untouched.
    patientsearch->clear();
    patientsearch->setFocus();
    currentPatientID = patientSearch->selectFirst();
}

void OpenPatientDialog::selectFirstSession()
{
    currentSessionID = RecordingTables::selectFirstRecording(sessiontable);
}

void OpenPatientDialog::selectFirstFile()
{
    RecordingTables::selectFirstFile(filetable);
}

// Runs on every change of the text, including changes made by code, not only when the user
// finishes typing.
void OpenPatientDialog::slot_applySearch(QString searchPattern)
{
    patientSearch->applySearch(searchPattern);
}

// Sorts the caller's list in place, even when the result is false. Comparing neighbours is enough,
// because equal suffixes carry over from one pair to the next: a.edf, b.EDF, c.bdf passes the
// first pair, ignoring case, and fails at the second. Lists with one file or none pass.
bool OpenPatientDialog::sortAndCheckSuffixes(QStringList &files)
{
    std::sort(files.begin(), files.end());
    for (int i = 1; i < files.size(); ++i) {
        const QString previous = QFileInfo(files.at(i - 1)).suffix().trimmed();
        const QString current = QFileInfo(files.at(i)).suffix().trimmed();
        if (previous.compare(current, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

void OpenPatientDialog::slot_browseFilesBtnPressed()
{
    QString startFolder;
    // Without this setting the start folder stays empty and the choice is left to QFileDialog. The
    // stored path is only read here, not updated.
    if (useLastOpenPath) {
        EncryptedJsonSettings settings(userConfigFilePath(userSettingsName));
        startFolder = settings.value(QStringLiteral("UserSettings/LastOpenPath"), QString()).toString();
    }
    QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open patient EEG file"), startFolder,
        QStringLiteral("EEG (*.edf *.bdf *.bsf *.alp *.trc *.eeg *.rec *.nkt *.nkd *.ems *.dcm *.0* *.1* *.2* *.3* "
                       "*.4* *.5* *.6* *.7* *.8* *.9* patient.info)"));
    // An empty list means the user cancelled, so the dialog stays open unchanged.
    if (files.isEmpty())
        return;
    if (!sortAndCheckSuffixes(files)) {
        QMessageBox::critical(this, QStringLiteral("Files seem to have different types"),
                              QStringLiteral("The files you are trying to open have different file extensions. Files "
                                             "with different file extensions cannot be opened. Please verify your file "
                                             "selection and try again."));
        return;
    }
    // Hiding makes the running exec() loop end, but exec() returns only after this slot has
    // finished. Directly connected receivers of the signal below therefore work on the sorted list
    // first, with the dialog already out of sight.
    hide();
    emit sig_openFileDialog(files);
}

// Runs the import as a nested modal dialog that lives on the stack, so it is gone when this slot
// returns. It uses the connection data from setDatabaseState.
void OpenPatientDialog::slot_importDataBtnPressed()
{
    // While set, this flag silences the select-a-patient hints. Each way out of this function has
    // to clear it, or they would stay silent.
    importRunning = true;
    ImportDataDialog importDialog(databaseDriver, storageMode, connectionArgs, this);
    importDialog.setWindowIcon(windowIcon());
    importDialog.setModal(true);
    importDialog.setWindowModality(Qt::ApplicationModal);
    if (!importDialog.init()) {
        qCritical().noquote() << QStringLiteral("OpenPatientDialog::slot_importDataBtnPressed - initializing ImportDataDialog failed.");
        importRunning = false;
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    importDialog.resize(importDialog.minimumSizeHint());
    importDialog.exec();
    // Whatever the import did, the patient tables are read again.
    emit sig_updatePatientData();
    // Cleared only after the signal, so selection changes caused by directly connected receivers
    // reloading the tables still count as part of the import.
    importRunning = false;
}

void OpenPatientDialog::slot_cancelBtnPressed()
{
    // Hiding also ends the exec() call in slot_openPatientRecording; the selection and the IDs
    // remain for the next time the dialog is shown.
    hide();
}
