#include "AssociateUnkownFileDialog.h"

#include "AddPatientSession.h"
#include "PatientSearchTable.h"
#include "PatientManager.h"
#include "RecordingTables.h"
#include "SortFilterProxyModel.h"

#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTableWidget>

#include <cstdlib>


namespace {

void prepareTable(QAbstractItemView *table, int width, const char *kind)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setStyleSheet(QStringLiteral("%1\n{\n\tselection-background-color: #55aaff;\n}").arg(QLatin1String(kind)));
    if (auto *view = qobject_cast<QTableView *>(table)) {
        view->verticalHeader()->setVisible(false);
        view->horizontalHeader()->setDefaultSectionSize(width);
        view->setSortingEnabled(true);
    }
}

}  // namespace

void Ui::associatefielsDialog::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("associatefielsDialog"));
    dialog->resize(972, 473);
    dialog->setWindowTitle(QObject::tr("Associate files"));
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));
    auto *gridLayout_2 = new QGridLayout(dialog);
    descriptionLbl = new QLabel(dialog);
    descriptionLbl->setObjectName(QStringLiteral("descriptionLbl"));
    descriptionLbl->setWordWrap(true);
    descriptionLbl->setText(QObject::tr(
        "<html><head/><body><p><span style=\" font-weight:600;\">The opened files are not known by the EEG File "
        "Management:</span><br/><br/>If the files belong to an existing patient, select the patient in the Patients "
        "table and a corresponding recording.</p><p>If you want to add the files to an existing patient as a new "
        "recording, select the patient and click on &quot;Add new recording and open&quot;.</p><p>If the files belong "
        "to a patient that is not in the EEG File Management, create a new patient by clicking on &quot;Add new "
        "patient and open&quot;.<br/></p></body></html>"));
    gridLayout_2->addWidget(descriptionLbl, 0, 0, 1, 2);

    auto *patientGroup = new QGroupBox(QObject::tr("Patients"), dialog);
    patientGroup->setObjectName(QStringLiteral("patientGroup"));
    auto *gridLayout = new QGridLayout(patientGroup);
    patientsearch = new QLineEdit(patientGroup);
    patientsearch->setObjectName(QStringLiteral("patientsearch"));
    patientsearch->setPlaceholderText(QObject::tr("Search"));
    patienttable = new QTableView(patientGroup);
    patienttable->setObjectName(QStringLiteral("patienttable"));
    patienttable->setSelectionMode(QAbstractItemView::SingleSelection);
    prepareTable(patienttable, 100, "QTableView");
    createNewPatBtn = new QPushButton(QObject::tr("Add new patient and open"), patientGroup);
    createNewPatBtn->setObjectName(QStringLiteral("createNewPatBtn"));
    createNewPatBtn->setAutoDefault(false);
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->addStretch();
    horizontalLayout->addWidget(createNewPatBtn);
    gridLayout->addWidget(patientsearch, 0, 0);
    gridLayout->addWidget(patienttable, 1, 0);
    gridLayout->addLayout(horizontalLayout, 2, 0);
    gridLayout_2->addWidget(patientGroup, 1, 0, 2, 1);

    auto *sessionGroup = new QGroupBox(QObject::tr("Recordings for selected patient"), dialog);
    sessionGroup->setObjectName(QStringLiteral("sessionGroup"));
    auto *gridLayout_3 = new QGridLayout(sessionGroup);
    sessiontable = new QTableWidget(0, 3, sessionGroup);
    sessiontable->setObjectName(QStringLiteral("sessiontable"));
    sessiontable->setHorizontalHeaderLabels(
        {QObject::tr("Recording label"), QObject::tr("Recording date"), QObject::tr("Reference")});
    sessiontable->setSelectionMode(QAbstractItemView::SingleSelection);
    prepareTable(sessiontable, 150, "QTableWidget");
    createNewRecBtn = new QPushButton(QObject::tr("Add new recording and open"), sessionGroup);
    createNewRecBtn->setObjectName(QStringLiteral("createNewRecBtn"));
    createNewRecBtn->setAutoDefault(false);
    auto *horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->addStretch();
    horizontalLayout_4->addWidget(createNewRecBtn);
    filetable = new QTableWidget(0, 1, sessionGroup);
    filetable->setObjectName(QStringLiteral("filetable"));
    filetable->setHorizontalHeaderLabels({QObject::tr("Files contained in the selected recording")});
    filetable->setSelectionMode(QAbstractItemView::NoSelection);
    filetable->setTextElideMode(Qt::ElideLeft);
    prepareTable(filetable, 250, "QTableWidget");
    gridLayout_3->addWidget(sessiontable, 0, 0);
    gridLayout_3->addLayout(horizontalLayout_4, 3, 0);
    gridLayout_3->addWidget(filetable, 8, 0);
    gridLayout_2->addWidget(sessionGroup, 1, 1, 2, 1);

    auto *horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setContentsMargins(0, 0, 9, 0);
    horizontalLayout_3->addStretch();
    addfiletorecordingBtn = new QPushButton(QObject::tr("Add file to selected recording and open"), dialog);
    addfiletorecordingBtn->setObjectName(QStringLiteral("addfiletorecordingBtn"));
    addfiletorecordingBtn->setDefault(true);
    addfiletorecordingBtn->setAutoDefault(false);
    cancelBtn = new QPushButton(QObject::tr("Cancel"), dialog);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    horizontalLayout_3->addWidget(addfiletorecordingBtn);
    horizontalLayout_3->addWidget(cancelBtn);
    gridLayout_2->addLayout(horizontalLayout_3, 3, 1);

    QWidget::setTabOrder(patienttable, createNewPatBtn);
    QWidget::setTabOrder(createNewPatBtn, sessiontable);
    QWidget::setTabOrder(sessiontable, createNewRecBtn);
    QWidget::setTabOrder(createNewRecBtn, filetable);
    QWidget::setTabOrder(filetable, addfiletorecordingBtn);
    QWidget::setTabOrder(addfiletorecordingBtn, cancelBtn);
}

AssociateUnkownFileDialog::AssociateUnkownFileDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setModal(true);
    patientSearch = new PatientSearchTable(patienttable, this);
    RecordingTables::prepare(sessiontable, filetable);

    bool ok = bool(connect(createNewPatBtn, &QPushButton::pressed, this, &AssociateUnkownFileDialog::slot_createNewPatBtnPressed));
    ok &= bool(connect(createNewRecBtn, &QPushButton::pressed, this, &AssociateUnkownFileDialog::slot_createNewRecBtnPressed));
    ok &= bool(connect(addfiletorecordingBtn, &QPushButton::pressed, this,
                       &AssociateUnkownFileDialog::slot_addfiletorecordingBtnPressed));
    ok &= bool(connect(cancelBtn, &QPushButton::pressed, this, &AssociateUnkownFileDialog::slot_cancelBtnPressed));
    ok &= bool(connect(patienttable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       &AssociateUnkownFileDialog::slot_patientSelectionChanged));
    ok &= bool(connect(sessiontable, &QTableWidget::itemSelectionChanged, this,
                       &AssociateUnkownFileDialog::slot_sessionSelectionChanged));
    ok &= bool(connect(patientsearch, &QLineEdit::textChanged, this, &AssociateUnkownFileDialog::slot_applySearch));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::AssociateUnkownFileDialog -> Not all connections were successfull.");
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error."));
        std::exit(-1);
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void AssociateUnkownFileDialog::setUserSettings(bool useUserSettings, QString userSettingsName)
{
    this->useUserSettings = useUserSettings;
    this->userSettingsName = std::move(userSettingsName);
}

void AssociateUnkownFileDialog::updatePatientView(QAbstractItemModel &model)
{
    patientSearch->setPatients(&model);
}

void AssociateUnkownFileDialog::updateSessionView(QSqlQueryModel &model, bool blockSignals)
{
    addfiletorecordingBtn->setEnabled(model.rowCount() > 0);
    if (model.rowCount() == 0)
        selectedSessionID = -1;
    if (!RecordingTables::fillRecordings(sessiontable, model, blockSignals)) {
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::updateSessionView - couln't allocate object.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void AssociateUnkownFileDialog::updateFileAssocView(QSqlQueryModel &model, bool blockSignals)
{
    if (!RecordingTables::fillFiles(filetable, !sessiontable->selectedItems().isEmpty(), model, blockSignals)) {
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::updateFileAssocView - couln't allocate object.");
        emit sig_terminateApplicationDueCriticalError();
    }
}

void AssociateUnkownFileDialog::selectPatientByID(int patientID)
{
    if (patientSearch->selectPatient(patientID))
        selectedPatientID = patientID;
}

void AssociateUnkownFileDialog::selectSessionByID(int sessionID)
{
    for (int row = 0; row < sessiontable->rowCount(); ++row)
        if (sessiontable->item(row, 0) && sessiontable->item(row, 0)->data(Qt::UserRole).toInt() == sessionID) {
            selectedSessionID = sessionID;
            sessiontable->selectRow(row);
            return;
        }
}

void AssociateUnkownFileDialog::resetSearchAndSelectFirstPatient()
{
    patientsearch->clear();
    patientsearch->setFocus();
    selectedPatientID = patientSearch->selectFirst();
}

void AssociateUnkownFileDialog::selectFirstSession()
{
    selectedSessionID = RecordingTables::selectFirstRecording(sessiontable);
}

void AssociateUnkownFileDialog::selectFirstFile()
{
    RecordingTables::selectFirstFile(filetable);
}

void AssociateUnkownFileDialog::slot_applySearch(QString searchPattern)
{
    patientSearch->applySearch(searchPattern);
}

void AssociateUnkownFileDialog::slot_patientSelectionChanged(QItemSelection, QItemSelection)
{
    const QModelIndexList rows = patienttable->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        selectedPatientID = -1;
        selectedSessionID = -1;
        RecordingTables::clear(sessiontable);
        RecordingTables::clear(filetable);
        return;
    }
    selectedPatientID = patientSearch->patientIDAt(rows.first().row());
    selectedSessionID = -1;
    emit sig_updateSessionView(selectedPatientID);
}

void AssociateUnkownFileDialog::slot_sessionSelectionChanged()
{
    if (patienttable->selectionModel()->selectedRows().isEmpty()) {
        if (isVisible())
            QMessageBox::information(this, tr("Select Patient"),
                                     tr("Please select the patient for which you want to create a recording"));
        return;
    }
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        selectedSessionID = -1;
        RecordingTables::clear(filetable);
        return;
    }
    selectedSessionID = sessiontable->item(selected.first()->row(), 0)->data(Qt::UserRole).toInt();
    emit sig_updateFileAssocView(selectedSessionID);
}

void AssociateUnkownFileDialog::slot_cancelBtnPressed()
{
    hide();
}

bool AssociateUnkownFileDialog::storageLocationAccepted(const QStringList &files)
{
    return RecordingFileRules::storageLocationAccepted(*patientManager, this, files);
}

void AssociateUnkownFileDialog::slot_createNewPatBtnPressed()
{
    if (!patientManager || !storageLocationAccepted(patientManager->filesToOpen()))
        return;
    AddPatientSession add(0, true, -1, this);
    add.setWindowIcon(windowIcon());
    add.setUserSettings(useUserSettings, userSettingsName);
    add.setWindowTitle(tr("Add patient"));
    add.setPatientManager(patientManager);
    add.setStandardElectrodes(standardElectrodeVector);
    QString error;
    if (add.setFilesToOpen(patientManager->filesToOpen(), error) != 0) {
        QMessageBox::critical(this, tr("File cannot be opened"), error);
        add.close();
        close();
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::slot_createNewPatBtnPressed -> setFilesToOpen failed.");
        return;
    }
    add.setStandardElectrodeList(standardElectrodeLabels);
    bool ok = bool(connect(&add, &AddPatientSession::sig_createNewPatient, this, &AssociateUnkownFileDialog::sig_createNewPatient));
    ok &= bool(connect(&add, &AddPatientSession::sig_terminateApplicationDueCriticalError, this,
                       &AssociateUnkownFileDialog::sig_terminateApplicationDueCriticalError));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::slot_createNewPatBtnPressed -> Not all connections were successfull.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    add.exec();
}

void AssociateUnkownFileDialog::slot_createNewRecBtnPressed()
{
    const QModelIndexList rows = patienttable->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        if (isVisible())
            QMessageBox::information(this, tr("Select patient"),
                                     tr("Please select the patient for which you want to create a recording"));
        return;
    }
    const int patientID = patientSearch->patientIDAt(rows.first().row());
    if (!patientManager || !storageLocationAccepted(patientManager->filesToOpen()))
        return;
    AddPatientSession add(1, true, patientID, this);
    add.setWindowIcon(windowIcon());
    add.setUserSettings(useUserSettings, userSettingsName);
    add.setWindowTitle(QStringLiteral("Add recording"));
    add.setPatientManager(patientManager);
    add.setStandardElectrodes(standardElectrodeVector);
    QString error;
    if (add.setFilesToOpen(patientManager->filesToOpen(), error) != 0) {
        QMessageBox::critical(this, tr("Data loading"), error);
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::slot_createNewRecBtnPressed -> handing the files to open to the add dialog failed.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    add.setStandardElectrodeList(standardElectrodeLabels);
    bool ok = bool(connect(&add, &AddPatientSession::sig_createNewSession, this, &AssociateUnkownFileDialog::sig_createNewSession));
    ok &= bool(connect(&add, &AddPatientSession::sig_terminateApplicationDueCriticalError, this,
                       &AssociateUnkownFileDialog::sig_terminateApplicationDueCriticalError));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("AssociateUnkownFileDialog::slot_createNewRecBtnPressed -> Not all connections were successfull.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    add.exec();
}

void AssociateUnkownFileDialog::slot_addfiletorecordingBtnPressed()
{
    const QList<QTableWidgetItem *> selected = sessiontable->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::information(this, tr("Select recording"),
                                 tr("Please select the recording to which you want to add the files or create a new "
                                    "recording for them."));
        return;
    }
    selectedSessionID = sessiontable->item(selected.first()->row(), 0)->data(Qt::UserRole).toInt();
    if (selectedSessionID == -1 || !patientManager)
        return;
    const QStringList files = patientManager->filesToOpen();
    if (!storageLocationAccepted(files) || files.isEmpty())
        return;
    QStringList withStored = files;
    for (int row = 0; row < filetable->rowCount(); ++row)
        withStored << filetable->item(row, 0)->text();
    if (!RecordingFileRules::oneTypeAccepted(this, withStored) || !RecordingFileRules::formatAccepted(*patientManager, this, files))
        return;
    const RecordingFileRules::Verdict verdict = RecordingFileRules::lengthAndOrderAccepted(
        *patientManager, this, selectedSessionID, files,
        QStringLiteral("AssociateUnkownFileDialog::slot_addfiletorecordingBtnPressed -> "));
    if (verdict == RecordingFileRules::Verdict::Failed)
        emit sig_terminateApplicationDueCriticalError();
    if (verdict != RecordingFileRules::Verdict::Accepted)
        return;
    emit sig_addFilesToExistingSession(selectedSessionID, true, QStringList());
    hide();
}
