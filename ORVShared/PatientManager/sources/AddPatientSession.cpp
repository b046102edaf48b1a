/*
 * Runs the modal dialog that collects what is needed to create a patient with a first recording
 * (mode 0) or a further recording for an existing patient (mode 1). Files arrive either from the
 * caller through setFilesToOpen or through the add button and addChosenFiles. Both ways read the
 * patient's details from the files, ask the patient manager for start times and total length, and
 * finish with applyRecordingLabelRule. Confirming checks the fields, then emits a signal with the
 * field texts, the listed files and fileStartTimes, so the creating itself is left to the
 * receiver. The file list widget is the store of the chosen paths, and fileStartTimes has to be
 * refreshed whenever that list changes.
 */
#include "AddPatientSession.h"

#include "ApplicationSubPath.h"
#include "EncryptedJsonSettings.h"
#include "PatientManager.h"
#include "RecordingFileRules.h"
#include "RecordingPatientInfo.h"
#include "SettingsPaths.h"
#include "WallClockTime.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCompleter>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSpacerItem>

#include <algorithm>
#include <cstdlib>

namespace {

// Held as a plain literal because it is used in two ways: setFilesToOpen hands it to its caller as
// the error text, while the add and remove paths pass it through tr() for a message box.
const char *kTenDaysText = "The recording would be longer than 10 days, which is not supported.\nPlease add a new "
                           "recording for this patient first and then add the file to this new recording.";

// Gives setupUi its translations under a fixed context. Members of AddPatientSession find the tr
// inherited through QDialog before this one, so their texts are not looked up through this helper.
QString tr(const char *text)
{
    return QCoreApplication::translate("AddPatientSessionWindow", text);
}

}  // namespace

// Builds three rows: patient group, recording group, buttons. Edits and labels are made without a
// parent and get one when the layout of their group box takes them in, which also settles who
// deletes them.
void Ui::AddPatientSessionWindow::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("AddPatientSessionWindow"));
    dialog->resize(324, 382);
    dialog->setWindowTitle(tr("Add patient"));
    dialog->setWindowIcon(QIcon(QStringLiteral(":/file_/Resources/Common/Logos/quorvex_Logo_150dpi.png")));

    dialogLayout = new QGridLayout(dialog);
    dialogLayout->setObjectName(QStringLiteral("dialogLayout"));
    dialogLayout->setSpacing(3);
    dialogLayout->setContentsMargins(3, 3, 3, 3);
    dialogLayout->setSizeConstraint(QLayout::SetMinimumSize);

    patientInfoGroup = new QGroupBox(tr("Patient information"), dialog);
    patientInfoGroup->setObjectName(QStringLiteral("patientInfoGroup"));
    auto *groupBoxLayout = new QGridLayout(patientInfoGroup);
    groupBoxLayout->setObjectName(QStringLiteral("groupBoxLayout"));
    groupBoxLayout->setSpacing(3);
    groupBoxLayout->setContentsMargins(9, 9, 9, 9);
    groupBoxLayout->setRowStretch(0, 1);
    // Makes the caption, names both widgets and puts them into columns 0 and 2 of the row. The
    // label is passed as a reference to the pointer because it is created in here and the member
    // has to receive it; the edit already exists, as its type differs from row to row.
    auto field = [](QGridLayout *layout, int row, QLabel *&label, const QString &labelName, const QString &caption,
                    QWidget *edit, const QString &editName) {
        label = new QLabel(caption);
        label->setObjectName(labelName);
        edit->setObjectName(editName);
        layout->addWidget(label, row, 0);
        layout->addWidget(edit, row, 2);
    };
    patientLabelLineEdit = new QLineEdit();
    field(groupBoxLayout, 0, patientLbl, QStringLiteral("patientLbl"), tr("Patient label "), patientLabelLineEdit,
          QStringLiteral("patientLabelLineEdit"));
    forenameLineEdit = new QLineEdit();
    field(groupBoxLayout, 1, forenameLbl, QStringLiteral("forenameLbl"), tr("Firstname"), forenameLineEdit,
          QStringLiteral("forenameLineEdit"));
    surnameLineEdit = new QLineEdit();
    field(groupBoxLayout, 2, surnameLbl, QStringLiteral("surnameLbl"), tr("Lastname"), surnameLineEdit,
          QStringLiteral("surnameLineEdit"));
    birthdateLineEdit = new QDateEdit();
    // This format is also a data format: the text of the field is what the patient look-up and the
    // create signal receive, for example 1975-03-09. Changing the display changes what they are
    // given.
    birthdateLineEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    birthdateLineEdit->setCalendarPopup(true);
    birthdateLineEdit->setFrame(true);
    birthdateLineEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The same day that clearPatientEntries puts back, so an untouched field and a reset one look
    // alike.
    birthdateLineEdit->setDate(QDate(1970, 1, 1));
    field(groupBoxLayout, 3, birthdateLbl, QStringLiteral("birthdateLbl"), tr("Birthdate"), birthdateLineEdit,
          QStringLiteral("birthdateLineEdit"));
    groupBoxLayout->addItem(new QSpacerItem(80, 10, QSizePolicy::Fixed, QSizePolicy::Fixed), 4, 0);
    dialogLayout->addWidget(patientInfoGroup, 0, 0);

    recordingInfoGroup = new QGroupBox(tr("Recording"), dialog);
    recordingInfoGroup->setObjectName(QStringLiteral("recordingInfoGroup"));
    auto *gridLayout_2 = new QGridLayout(recordingInfoGroup);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(3);
    gridLayout_2->setContentsMargins(9, 9, 9, 9);
    sessionLabelLineEdit = new QLineEdit();
    field(gridLayout_2, 0, recordingLbl, QStringLiteral("recordingLbl"), tr("Recording label "), sessionLabelLineEdit,
          QStringLiteral("sessionLabelLineEdit"));
    recordingDateTimeEdit = new QDateTimeEdit();
    // As with the birth date, the text in this format goes out with the create signals, for
    // example 2018-11-04 08:15:00.
    recordingDateTimeEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    recordingDateTimeEdit->setCalendarPopup(true);
    field(gridLayout_2, 1, recordingDateLbl, QStringLiteral("recordingDateLbl"), tr("Recording date "),
          recordingDateTimeEdit, QStringLiteral("recordingDateTimeEdit"));
    recordingRefElecLineEdit = new QLineEdit();
    field(gridLayout_2, 2, refelecLbl, QStringLiteral("refelecLbl"), tr("Recording reference"),
          recordingRefElecLineEdit, QStringLiteral("recordingRefElecLineEdit"));

    // The list and its two buttons sit in one container so that the constructor can hide them
    // together when the files come from the caller.
    addfileRecWidget = new QWidget(recordingInfoGroup);
    addfileRecWidget->setObjectName(QStringLiteral("addfileRecWidget"));
    auto *gridLayout = new QGridLayout(addfileRecWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    addedFilesList = new QListWidget(addfileRecWidget);
    addedFilesList->setObjectName(QStringLiteral("addedFilesList"));
    addedFilesList->setStyleSheet(QStringLiteral("QListWidget\n{\n\tborder: 1px solid gray;\n}"));
    addedFilesList->setMaximumHeight(70);
    addedFilesList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets several files be marked at once; the remove slot deletes each marked row.
    addedFilesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    addedFilesList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Paths are cut at the front, so the file name at the end stays readable with the horizontal
    // scroll bar switched off. The item keeps the whole path, which listedFiles relies on.
    addedFilesList->setTextElideMode(Qt::ElideLeft);
    addedFilesList->setWrapping(false);
    addedFilesList->setWordWrap(false);
    addedFilesList->setDropIndicatorShown(false);
    addedFilesList->setSelectionRectVisible(true);
    gridLayout->addWidget(addedFilesList, 0, 0, 1, 4);
    gridLayout->addItem(new QSpacerItem(78, 20), 1, 0);
    addFilesBtn = new QPushButton(tr("Add files..."), addfileRecWidget);
    addFilesBtn->setObjectName(QStringLiteral("addFilesBtn"));
    // Push buttons in a QDialog are auto-default, so with the focus here Enter would open the file
    // dialog. Switched off for both file buttons, Enter stays with the Add button.
    addFilesBtn->setAutoDefault(false);
    gridLayout->addWidget(addFilesBtn, 1, 1, 1, 2);
    removeFilesBtn = new QPushButton(tr("Remove selected files"), addfileRecWidget);
    removeFilesBtn->setObjectName(QStringLiteral("removeFilesBtn"));
    removeFilesBtn->setAutoDefault(false);
    gridLayout->addWidget(removeFilesBtn, 1, 3);
    gridLayout_2->addWidget(addfileRecWidget, 3, 0, 1, 3);

    storageLocationWidget = new QWidget(recordingInfoGroup);
    storageLocationWidget->setObjectName(QStringLiteral("storageLocationWidget"));
    auto *horizontalLayout = new QHBoxLayout(storageLocationWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout_2->addWidget(storageLocationWidget, 4, 0, 1, 3);
    dialogLayout->addWidget(recordingInfoGroup, 1, 0);

    auto *buttongridlayout = new QGridLayout();
    buttongridlayout->setObjectName(QStringLiteral("buttongridlayout"));
    buttongridlayout->setSizeConstraint(QLayout::SetMinimumSize);
    buttongridlayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    insertToPatientsBtn = new QPushButton(tr("Add"), dialog);
    insertToPatientsBtn->setObjectName(QStringLiteral("insertToPatientsBtn"));
    insertToPatientsBtn->setDefault(true);
    buttongridlayout->addWidget(insertToPatientsBtn, 0, 3);
    abortBtn = new QPushButton(tr("Cancel"), dialog);
    abortBtn->setObjectName(QStringLiteral("abortBtn"));
    buttongridlayout->addWidget(abortBtn, 0, 4);
    dialogLayout->addLayout(buttongridlayout, 2, 0);

    // Each call places its second widget straight after its first, so the chain has to be built
    // from front to back. A new field needs its own link between its neighbours.
    QWidget::setTabOrder(patientLabelLineEdit, forenameLineEdit);
    QWidget::setTabOrder(forenameLineEdit, surnameLineEdit);
    QWidget::setTabOrder(surnameLineEdit, birthdateLineEdit);
    QWidget::setTabOrder(birthdateLineEdit, sessionLabelLineEdit);
    QWidget::setTabOrder(sessionLabelLineEdit, recordingDateTimeEdit);
    QWidget::setTabOrder(recordingDateTimeEdit, recordingRefElecLineEdit);
    QWidget::setTabOrder(recordingRefElecLineEdit, addedFilesList);
    QWidget::setTabOrder(addedFilesList, addFilesBtn);
    QWidget::setTabOrder(addFilesBtn, removeFilesBtn);
    QWidget::setTabOrder(removeFilesBtn, insertToPatientsBtn);
    QWidget::setTabOrder(insertToPatientsBtn, abortBtn);
}

// Mode 1 hides the patient fields, since the recording goes to the patient given by patientID.
// With openFilesImmediatly the file list is hidden as well and its buttons stay unconnected; the
// files then come through setFilesToOpen.
AddPatientSession::AddPatientSession(int mode, bool openFilesImmediatly, int patientID, QWidget *parent)
    : QDialog(parent), mode(mode), patientID(patientID), openFilesImmediatly(openFilesImmediatly)
{
    // A starting list only; setStandardElectrodeList replaces it and builds the completer, so the
    // reference field offers no completions before that call.
    refElecLabels = QStringList{QStringLiteral("BIPOLAR"), tr("Unknown")};
    setupUi(this);
    setModal(true);

    if (openFilesImmediatly) {
        addfileRecWidget->hide();
        // A height of 0 is raised to the minimum of the layout, so the dialog shrinks to the rows
        // still visible and keeps its width.
        resize(width(), 0);
    } else {
        addfileRecWidget->show();
    }
    if (mode == 1) {
        patientInfoGroup->hide();
        resize(width(), 0);
    } else {
        patientInfoGroup->show();
    }

    // The recording date field holds the local wall-clock time as the files give it, kept as a
    // time without zone: as a local time it could hold no start in the hour skipped when summer
    // time begins, and a recorder that kept standard time writes such starts.
    const QDateTime now = QDateTime::currentDateTime();
    // The digits are copied, not converted: 14:30:15.250 local time becomes 14:30:15 marked as
    // UTC. The milliseconds go because the field shows whole seconds.
    const QDateTime nowToTheSecond(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()),
                                   Qt::UTC);
    // The field is switched to UTC before it gets its limit. A limit set while it still held local
    // time would be converted, and two hours east of Greenwich 14:30 would turn into 16:30.
    recordingDateTimeEdit->setTimeSpec(Qt::UTC);
    // The limit is the moment the dialog was built, and it does not move on while the dialog
    // exists.
    recordingDateTimeEdit->setMaximumDateTime(nowToTheSecond);
    recordingDateTimeEdit->setDateTime(nowToTheSecond);
    // A field left half typed (day 0, a year of two digits) gets its last accepted date back:
    // correcting to the nearest value puts the editor's starting date, 2000-01-01, in place of
    // such a text, a date nobody typed.
    recordingDateTimeEdit->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // A day, not a moment: as a local time a day whose midnight summer time skips (Sao Paulo,
    // 4 November 2018) would be held as the day before. The last day is set once the field holds
    // days: set before, today's last local moment would be moved with it, west of Greenwich to
    // tomorrow.
    birthdateLineEdit->setTimeSpec(Qt::UTC);
    birthdateLineEdit->setMaximumDate(QDate::currentDate());
    birthdateLineEdit->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    recordingRefElecLineEdit->setText(tr("Unknown"));

    // The results are gathered with &=, which does not stop at the first failure, so each
    // connection is attempted before the check. A dialog with a dead button is not shown: the
    // program ends instead.
    bool ok = bool(connect(insertToPatientsBtn, &QPushButton::pressed, this,
                           &AddPatientSession::slot_insertToPatientsBtnPressed));
    if (!openFilesImmediatly) {
        ok &= bool(connect(addFilesBtn, &QPushButton::pressed, this, &AddPatientSession::slot_addFilesBtnPressed));
        ok &= bool(connect(removeFilesBtn, &QPushButton::pressed, this, &AddPatientSession::slot_removeFilesBtnPressed));
    }
    ok &= bool(connect(abortBtn, &QPushButton::pressed, this, &AddPatientSession::slot_abortBtnPressed));
    if (!ok) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::AddPatientSession -> Not all connections were successfull.");
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
        std::exit(-1);
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

AddPatientSession::~AddPatientSession() = default;

// With useLastOpenPath set, the add button starts in the folder kept in the named settings file,
// and an accepted selection writes its folder back there.
void AddPatientSession::setUserSettings(bool useLastOpenPath, QString userSettingsName)
{
    this->useLastOpenPath = useLastOpenPath;
    this->userSettingsName = std::move(userSettingsName);
}

// Replaces the labels offered while the user types a reference. BIPOLAR and the translated Unknown
// are appended when missing, so both can always be completed. The derivation in fillPatientInfo
// does not use this list; it reads standardElectrodes.
void AddPatientSession::setStandardElectrodeList(QStringList labels)
{
    refElecLabels = std::move(labels);
    if (!refElecLabels.contains(QStringLiteral("BIPOLAR")))
        refElecLabels << QStringLiteral("BIPOLAR");
    if (!refElecLabels.contains(tr("Unknown")))
        refElecLabels << tr("Unknown");
    // The completer is a child of the dialog, so without this each call would leave another one
    // behind until the dialog is destroyed.
    delete refElecCompleter;
    refElecCompleter = new QCompleter(refElecLabels, this);
    refElecCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    recordingRefElecLineEdit->setCompleter(refElecCompleter);
}

// Gives the paths in list order, in full even where the view shortens them. The type check, the
// start and length look-ups and the final signal all get the files from here.
QStringList AddPatientSession::listedFiles() const
{
    QStringList files;
    for (int row = 0; row < addedFilesList->count(); ++row)
        files << addedFilesList->item(row)->text();
    return files;
}

// Copies what the files say about the patient into the fields and returns 0, or returns -1 before
// any field is touched. The reference is overwritten on each success, the other fields only where
// the files give a value; the patient label is never filled from files.
int AddPatientSession::fillPatientInfo(QStringList files, QString &error)
{
    s_recordingPatientInfo info;
    const QString prefixFile = resolveApplicationSubPath(QStringLiteral("/Resources/")) + QStringLiteral("channelPrefix.txt");
    const DBConnectionArgs args = patientManager ? patientManager->getConnectionArgs() : DBConnectionArgs();
    if (RecordingPatientInfo::fillPatientInfo(files, args, standardElectrodes, prefixFile, info, error) != 0) {
        // Only some failures have a box of their own. In the other cases the caller learns of the
        // failure from the return value and the error text.
        if (info.showDataLoadingBox)
            QMessageBox::information(this, tr("Data loading"), error, QMessageBox::Ok);
        return -1;
    }
    {
        // Keeps the field from signalling this change, which was not typed by the user. The block
        // ends with the scope, before the field is enabled or disabled.
        const QSignalBlocker blocker(recordingRefElecLineEdit);
        recordingRefElecLineEdit->setText(info.referenceElectrode);
    }
    // Locks the field when the reference follows from the channels, as with BIPOLAR, and frees it
    // again when later files leave the choice open.
    recordingRefElecLineEdit->setEnabled(info.referenceEditable);
    // A name the files do not give leaves the field alone, so an entry typed by hand survives
    // files without patient data. The same holds for the last name, birth date and recording label
    // below.
    if (!info.firstName.isEmpty()) {
        forenameLineEdit->setText(info.firstName);
        // Moves the view to the beginning, so a name longer than the field shows its start and not
        // its end.
        forenameLineEdit->setCursorPosition(0);
    }
    if (!info.lastName.isEmpty()) {
        surnameLineEdit->setText(info.lastName);
        surnameLineEdit->setCursorPosition(0);
    }
    if (!info.birthDate.isEmpty()) {
        // Readers write month and day with or without a leading zero (an EMS file gives 1975-3-9):
        // both are the same day. "M" and "d" read one or two digits.
        const QDate birth = QDate::fromString(info.birthDate, QStringLiteral("yyyy-M-d"));
        // A text that is no real day, such as 1975-13-40, leaves the date shown before.
        if (birth.isValid())
            birthdateLineEdit->setDate(birth);
    }
    if (!info.recordingLabel.isEmpty()) {
        sessionLabelLineEdit->setText(info.recordingLabel);
        sessionLabelLineEdit->setCursorPosition(0);
    }
    return 0;
}

// Lets the label follow the start of the recording for as long as the user has not given one. An
// empty label, or one that itself reads as a time, such as one set by an earlier call, is
// replaced; a label like Night recording is kept. The date field follows the start in either case.
void AddPatientSession::applyRecordingLabelRule(const QString &startTime)
{
    // Starts are read as the wall-clock times they are (see the constructor): as a local time a
    // start in the hour skipped by summer time would be no time, and the field would keep its
    // former date, the label its former start.
    const QString label = sessionLabelLineEdit->text();
    if (label.isEmpty() || wallClockTime(label).isValid())
        sessionLabelLineEdit->setText(startTime);
    // The label takes the text as delivered, but the date field needs a real time and otherwise
    // keeps its value.
    const QDateTime start = wallClockTime(startTime);
    if (start.isValid())
        recordingDateTimeEdit->setDateTime(start);
}

// Entry for files the caller has already chosen. Details are filled first and the label rule runs
// last, because the rule has to see a label that came from the file. Every failure returns -1;
// only a failed length look-up also asks for the program to end.
int AddPatientSession::setFilesToOpen(QStringList files, QString &error)
{
    filesToOpen = files;
    if (fillPatientInfo(files, error) != 0) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::setFilesToOpen - fillPatientInfo() returned with -1. "
                                                "Patient info could not be successfully retrieved.");
        return -1;
    }
    QString startTime;
    // A missing patient manager takes the same path as a failed look-up, in which case error keeps
    // the text it had. On success fileStartTimes holds the times that go out later with the create
    // signal.
    if (!patientManager || !patientManager->getStartTimeOfRecording(files, startTime, fileStartTimes, error)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::setFilesToOpen - Function "
                                                "patientManager->getStartTimeOfRecording() returned with error.");
        return -1;
    }
    bool tooLong = false;
    // The return value tells whether the look-up worked, and tooLong carries the answer. The two
    // must not be mixed up: the first is a critical error, the second an ordinary refusal.
    if (!patientManager->isRecordingTooLong(files, tooLong)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::setFilesToOpen -> Function "
                                                "patientManager->isRecordingTooLong() returned with error.");
        emit sig_terminateApplicationDueCriticalError();
        return -1;
    }
    if (tooLong) {
        qWarning().noquote() << QStringLiteral("Trying to build a recording which is longer than 10 days.");
        error = QString::fromLatin1(kTenDaysText);
        return -1;
    }
    applyRecordingLabelRule(startTime);
    return 0;
}

// Only asks for the files. All checks are in addChosenFiles, which takes a plain list and so does
// not depend on the file dialog.
void AddPatientSession::slot_addFilesBtnPressed()
{
    QString startFolder;
    // Without the setting the folder stays empty and the file dialog picks its own starting place.
    if (useLastOpenPath) {
        EncryptedJsonSettings settings(userConfigFilePath(userSettingsName));
        startFolder = settings.value(QStringLiteral("UserSettings/LastOpenPath"), QString()).toString();
    }
    // The patterns from *.0* to *.9* admit names with a dot followed by a digit, which covers the
    // numbered parts .001, .002 of a split recording. The file patient.info is admitted by its
    // full name.
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, tr("Select patient EEG files"), startFolder,
        QStringLiteral("EEG (*.edf *.bdf *.bsf *.alp *.trc *.eeg *.rec *.nkt *.nkd *.ems *.dcm *.0* *.1* *.2* *.3* "
                       "*.4* *.5* *.6* *.7* *.8* *.9* patient.info)"));
    if (chosen.isEmpty())
        return;
    addChosenFiles(chosen);
}

// Takes new files through the checks in turn: storage place, clean paths, type, use by another
// recording, readable details, start times, total length. Until fillPatientInfo has succeeded, a
// refusal leaves the fields and the list as they were; after that the refusal for length has to
// put them back itself.
void AddPatientSession::addChosenFiles(QStringList chosen)
{
    if (chosen.isEmpty() || !patientManager)
        return;
    // Sorting by path brings the parts of one recording next to each other, whatever order the
    // file dialog returned them in.
    std::sort(chosen.begin(), chosen.end());

    bool isSingleUser = false;
    // The call also fills isSingleUser, so it has to stand to the left of the operator that reads
    // it. Local files are questioned only when several users share the storage, and the user may
    // still add them.
    if (!patientManager->areFilesOnNetworkDrives(chosen, isSingleUser) && !isSingleUser) {
        const auto answer = QMessageBox::warning(
            this, tr("File access"),
            tr("It seems that you try to add files from a local drive. As your settings are set to multi user, other "
               "users on different PCs may not have access to these files and may not be able to open them. Are you "
               "sure you want to add the files?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::No)
            return;
    }

    QStringList clean;
    QString error;
    // A negative result is a failure that ends the program, and 1 means a removable drive, which
    // only earns a warning. In the cases that go on, the cleaned paths replace the chosen ones, so
    // later comparisons and the list work with those.
    const int cleaned = patientManager->obtainNetworkCleanPaths(chosen, clean, error);
    if (cleaned < 0) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_addFilesBtnPressed() - ") + error;
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (cleaned == 1)
        QMessageBox::warning(this, tr("Files on removable drive"),
                             tr("You added files from a removable drive like a USB Stick or a Disc. When removing the "
                                "removable device, the files will stay in database, but will not be openable."));
    chosen = clean;

    // The files listed already count: chosen in two turns, two types would make one recording.
    // Against them a part of a split recording (.001, .002) is of the same type, as when files
    // are added to a stored recording.
    const QStringList alreadyListed = listedFiles();
    // Runs one round more than there are neighbours. With three chosen files, rounds 1 and 2
    // compare each file with the one before it, and round 3 compares the last chosen file with the
    // last listed one, provided something is listed.
    for (int i = 1; i <= chosen.size(); ++i) {
        bool sameType = true;
        if (i < chosen.size()) {
            const QString previous = QFileInfo(chosen.at(i - 1)).suffix().trimmed();
            const QString current = QFileInfo(chosen.at(i)).suffix().trimmed();
            sameType = previous.compare(current, Qt::CaseInsensitive) == 0;
        } else if (!alreadyListed.isEmpty()) {
            sameType = RecordingFileRules::haveOneType({alreadyListed.constLast(), chosen.constLast()});
        }
        if (!sameType) {
            QMessageBox::warning(this, tr("Files seem to have different type"),
                                 tr("The files you are trying to add have different file extensions. Files with "
                                    "different file extensions cannot be added. Please verify your file selection "
                                    "and try again."));
            return;
        }
    }

    // Emitted once the checks on place and type have passed and before the look-ups for files held
    // by other recordings, so a selection refused above never gets this far.
    emit sig_startTransaction();

    QStringList remaining;
    QStringList captured;
    QString patientLabel, firstName, lastName, recordingLabel;
    for (int i = chosen.size() - 1; i >= 0; --i) {
        // Fresh variables for each file: only a hit is copied to the outer ones, so a free file
        // examined later cannot wipe the names meant for the message.
        int sessionID = -1;
        QString pl, fn, ln, rl;
        if (patientManager->isFileCapturedByAnyRecording(sessionID, pl, fn, ln, rl,
                                                         QFileInfo(chosen.at(i)).absoluteFilePath())) {
            captured << chosen.at(i);
            // Each hit overwrites the one before. As the loop runs from the end, the message names
            // the recording that holds the first captured file in sorted order, even when the
            // files belong to several recordings.
            patientLabel = pl;
            firstName = fn;
            lastName = ln;
            recordingLabel = rl;
        } else {
            remaining << chosen.at(i);
        }
    }
    // Files held elsewhere are dropped and the rest go on; adding stops only when none remain.
    if (!captured.isEmpty()) {
        chosen = remaining;
        QString text = QStringLiteral("The files:\n");
        for (const QString &file : captured)
            text += file + QStringLiteral("; \n");
        text += QStringLiteral("are already captured by another recording.  See recording ") + recordingLabel
                + QStringLiteral(" of patient \nPatientLabel: ") + patientLabel + QStringLiteral("\nFirstname: ")
                + firstName + QStringLiteral("\nLastname: ") + lastName + QStringLiteral("\n\n")
                + QStringLiteral("The files, which already exist in another recording, will not be inserted.");
        QMessageBox::warning(this, tr("File already present in another recording"), tr("%1").arg(text));
    }
    if (chosen.isEmpty())
        return;

    // The fields the files fill, as they were: files refused below leave them so.
    const QString forenameBefore = forenameLineEdit->text();
    const QString surnameBefore = surnameLineEdit->text();
    const QDate birthBefore = birthdateLineEdit->date();
    const QString labelBefore = sessionLabelLineEdit->text();
    const QString referenceBefore = recordingRefElecLineEdit->text();
    const bool referenceEditableBefore = recordingRefElecLineEdit->isEnabled();
    // Reads the new files alone, not the whole list. It has to follow the copies above because it
    // overwrites those very fields; when it fails it has changed none of them, so there is nothing
    // to put back.
    if (fillPatientInfo(chosen, error) != 0)
        return;

    const QStringList listed = listedFiles();
    // The start-time look-up below rewrites fileStartTimes for the enlarged list, so the old times
    // are needed should the files be refused.
    const QStringList startTimesBefore = fileStartTimes;
    // Remembers the rows made by this call, so that a refusal removes exactly these and leaves the
    // earlier ones.
    QList<QListWidgetItem *> added;
    // Paths are compared exactly: on this file system "a.TRC" and "A.TRC" are two files.
    for (const QString &file : chosen) {
        // A path already listed is skipped without a message. Creating the item with the list as
        // its parent also appends it.
        if (!listed.contains(file, Qt::CaseSensitive))
            added << new QListWidgetItem(file, addedFilesList);
    }

    // Start and length belong to the recording as a whole, so old and new files are measured
    // together. Two files that each fit may lie more than 10 days apart.
    const QStringList all = listedFiles();
    QString startTime;
    if (!patientManager->getStartTimeOfRecording(all, startTime, fileStartTimes, error)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_addFilesBtnPressed() - Function "
                                                "patientManager->getStartTimeOfRecording() returned with error.");
        QMessageBox::information(this, QStringLiteral("Data loading"), error);
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    bool tooLong = false;
    if (!patientManager->isRecordingTooLong(all, tooLong)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_addFilesBtnPressed -> Function "
                                                "patientManager->isRecordingTooLong() returned with error.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (tooLong) {
        qWarning().noquote() << QStringLiteral("Trying to build a recording which is longer than 10 days.");
        // Not added, as the box says: the list, its start times and the fields the refused
        // files filled (another patient's names, their reference) are what they were.
        qDeleteAll(added);
        // Deleting an item also takes it out of its list widget. The start times must go back
        // together with the rows, or the next confirmation would send times that do not match the
        // files.
        fileStartTimes = startTimesBefore;
        forenameLineEdit->setText(forenameBefore);
        surnameLineEdit->setText(surnameBefore);
        birthdateLineEdit->setDate(birthBefore);
        sessionLabelLineEdit->setText(labelBefore);
        {
            // Restored as silently as fillPatientInfo set it.
            const QSignalBlocker blocker(recordingRefElecLineEdit);
            recordingRefElecLineEdit->setText(referenceBefore);
        }
        recordingRefElecLineEdit->setEnabled(referenceEditableBefore);
        QMessageBox::warning(this, tr("Files cannot be added"), tr(kTenDaysText));
        return;
    }
    // Comes after the length check, so refused files never reach the recording date. That is why
    // the date is not among the fields restored above.
    applyRecordingLabelRule(startTime);

    if (useLastOpenPath) {
        EncryptedJsonSettings settings(userConfigFilePath(userSettingsName));
        // Reached only by an accepted selection, so a refused one does not change the starting
        // folder of the next file dialog.
        settings.setValue(QStringLiteral("UserSettings/LastOpenPath"), QFileInfo(chosen.first()).absolutePath());
        settings.sync();
    }
}

// Removes the marked files and then treats the rest like a new selection: details, start times,
// length and label are worked out again from what is left.
void AddPatientSession::slot_removeFilesBtnPressed()
{
    const QList<QListWidgetItem *> selected = addedFilesList->selectedItems();
    if (selected.isEmpty()) {
        QMessageBox::warning(this, tr("Nothing selected"),
                             tr("Please select the file(s) from the list which you want to remove."));
        return;
    }
    // Goes from the last row to the first because taking a row moves the later ones up. With rows
    // 1 and 2 marked, taking 1 first would turn 2 into 1, and a forward loop would step over it.
    // takeItem hands the item over, hence the delete.
    for (int row = addedFilesList->count() - 1; row >= 0; --row)
        if (addedFilesList->item(row)->isSelected())
            delete addedFilesList->takeItem(row);
    const QStringList remaining = listedFiles();
    // With an empty list there is nothing to read, so the fields keep their values. Confirming is
    // refused until a file is listed, and the next addition works out the start times anew.
    if (remaining.isEmpty() || !patientManager)
        return;
    QString error;
    // The file the details came from may be among those removed, so they are read again from the
    // remaining ones.
    if (fillPatientInfo(remaining, error) != 0)
        return;
    QString startTime;
    if (!patientManager->getStartTimeOfRecording(remaining, startTime, fileStartTimes, error)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_removeFilesBtnPressed() - Function "
                                                "patientManager->getStartTimeOfRecording() returned with error.");
        QMessageBox::information(this, tr("Data loading"), error);
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    bool tooLong = false;
    if (!patientManager->isRecordingTooLong(remaining, tooLong)) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_removeFilesBtnPressed -> Function "
                                                "patientManager->isRecordingTooLong() returned with error.");
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (tooLong) {
        qWarning().noquote() << QStringLiteral("Trying to build a recording which is longer than 10 days.");
        QMessageBox::warning(this, tr("Files cannot be added"), tr(kTenDaysText));
        return;
    }
    // Removing the earliest file moves the start to a later time; the date follows, and so does
    // the label unless the user has given one.
    applyRecordingLabelRule(startTime);
}

// Run on cancel and on close, so that the entries about one patient do not greet the user when the
// same dialog object is shown again. The file list, recording date and reference are not touched.
void AddPatientSession::clearPatientEntries()
{
    patientLabelLineEdit->clear();
    forenameLineEdit->clear();
    surnameLineEdit->clear();
    sessionLabelLineEdit->clear();
    birthdateLineEdit->setDate(QDate(1970, 1, 1));
}

// Hides the dialog instead of calling reject(), so nothing is created and the object stays usable.
void AddPatientSession::slot_abortBtnPressed()
{
    clearPatientEntries();
    hide();
}

// Does the same as the Cancel button when the window is closed. The base implementation is not
// called, so the event is accepted here.
void AddPatientSession::closeEvent(QCloseEvent *event)
{
    clearPatientEntries();
    hide();
    event->accept();
}

// Parent for the message boxes of the reference checks. It is null when the dialog has no parent
// or the parent is no widget; the boxes then appear without one.
QWidget *AddPatientSession::boxParentOfParent() const
{
    return qobject_cast<QWidget *>(parent());
}

// Decides whether the reference may be stored: the user confirms an unknown one, then length and
// characters are checked. A blank entry is turned into Unknown on the way, so the later checks
// read the field again. The translation of Unknown passes through them too and must fit 15
// characters of the permitted set.
bool AddPatientSession::referenceChecks()
{
    // R1: an undefined reference is allowed, but only when the user says so.
    const QString trimmed = recordingRefElecLineEdit->text().trimmed();
    // Compared with the translated word, ignoring letter case and surrounding blanks, so an entry
    // of blanks only is asked about as well.
    if (trimmed.compare(tr("Unknown"), Qt::CaseInsensitive) == 0 || trimmed.isEmpty()) {
        QMessageBox question(QMessageBox::Information, tr("Reference electrode undefined"),
                             tr("The position of the reference electrode of the recording is undefined.\nThis "
                                "information should be provided for optimal operation of the Quorvex components "
                                "Clarvo, spike detection, trending and seizure detection.\nIf you don't know the "
                                "position of the reference, leave it as \"Unknown\". This value can be changed later "
                                "on using the \"EEG File Management\" from the \"Start\" menu."),
                             QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        // The standard buttons get new captions: Yes reads as Back and No as Reference unknown.
        // Only No goes on; any other way of leaving the box returns to the dialog.
        question.setButtonText(QMessageBox::Yes, tr("Back"));
        question.setButtonText(QMessageBox::No, tr("Reference unknown"));
        if (question.exec() != QMessageBox::No)
            return false;
        if (trimmed.isEmpty())
            recordingRefElecLineEdit->setText(tr("Unknown"));
    }
    // R2
    if (recordingRefElecLineEdit->text().size() >= 16) {
        QMessageBox::information(boxParentOfParent(), tr("Reference electrode too long."),
                                 tr("Reference electrode label may only have up to 15 characters.\n \nPlease enter a "
                                    "shorter reference electrode name."));
        return false;
    }
    // R3: a refused text leaves the validator on the field, so typing there is limited from then on.
    auto *validator = new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z0-9_ -]*"), Qt::CaseSensitive,
                                                   QRegExp::RegExp), recordingRefElecLineEdit);
    recordingRefElecLineEdit->setValidator(validator);
    const QValidator *installed = recordingRefElecLineEdit->validator();
    if (!installed) {
        qCritical().noquote() << QStringLiteral("AddPatientSession::slot_insertToPatientsBtnPressed() - failed to obtain validator object.");
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    QString text = recordingRefElecLineEdit->text();
    int position = 0;
    // The pattern has to cover the whole text, so one foreign character is enough: A1-A2 passes,
    // A1+A2 does not. validate() may alter its arguments, hence the local copy and position.
    if (installed->validate(text, position) != QValidator::Acceptable) {
        QMessageBox::information(boxParentOfParent(), tr("Reference electrode contains invalid characters."),
                                 tr("Reference electrode labels may only contain characters from this set: a-z, A-Z "
                                    "and 0-9 - _ and spaces.\n \nPlease enter a valid reference electrode."));
        return false;
    }
    // An accepted text takes the validator off again. The field lets go of it first and only then
    // is it deleted, so the field never points to a deleted object.
    recordingRefElecLineEdit->setValidator(nullptr);
    delete validator;
    return true;
}

// Checks in rising order of cost: the fields, then the database, then the question about the
// reference. Each refusal returns with the dialog still open and its entries in place; success
// emits a single create signal and hides the dialog.
void AddPatientSession::slot_insertToPatientsBtnPressed()
{
    // The date fields are taken as leaving them takes them: one still being typed in has not
    // been read yet, and its text as it stands ("1975-03-0") is no date.
    birthdateLineEdit->interpretText();
    recordingDateTimeEdit->interpretText();
    // Trimmed, so that a field of blanks counts as empty and stray blanks do not hide an existing
    // patient from the look-up below.
    const QString label = patientLabelLineEdit->text().trimmed();
    const QString first = forenameLineEdit->text().trimmed();
    const QString last = surnameLineEdit->text().trimmed();
    const QString recording = sessionLabelLineEdit->text();
    // A label alone is enough, and so are both names together: P1 without names passes, a first
    // name without a last name does not. In mode 1 these fields are hidden and not checked.
    if (mode == 0 && label.isEmpty() && (first.isEmpty() || last.isEmpty())) {
        QMessageBox::warning(this, tr("Missing information"),
                             tr("Please fill at least the field \"Patient label\" or \"Firstname\" and \"Lastname\"."));
        return;
    }
    if (recording.trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("Missing information"), tr("Please fill at least the field \"Recording label\"."));
        return;
    }
    if (recording.size() < 2) {
        QMessageBox::information(this, tr("Name of label is too short"),
                                 tr("The entered label has to be minimum two characters long.\n\nPlease enter a valid "
                                    "label."));
        return;
    }
    // With openFilesImmediatly the list is hidden and always empty, so it says nothing about
    // whether there are files.
    if (!openFilesImmediatly && addedFilesList->count() == 0) {
        QMessageBox::warning(this, tr("Missing information"), tr("Please add at least one file."));
        return;
    }
    if (!patientManager)
        return;
    // A look-up that failed has been reported; nothing is created on it: the patient or the
    // recording may well be there.
    if (mode == 0) {
        int existing = -1;
        bool patientFound = false;
        if (!patientManager->findPatientWithSameName(existing, label, first, last, birthdateLineEdit->text(),
                                                     patientFound))
            return;
        if (patientFound) {
            QMessageBox::warning(this, tr("Patient already present"),
                                 tr("A patient with the same label or data already exists in the database. Please "
                                    "choose another label, or create a new recording for the existing patient."));
            return;
        }
    }
    bool sessionFound = false;
    // A patient about to be created has no ID yet, so -1 is passed in its place.
    if (!patientManager->findSessionWithSameName(mode == 0 ? -1 : patientID, recording.trimmed(), sessionFound))
        return;
    if (sessionFound) {
        QString text;
        if (mode == 1)
            text = tr("It seems that a recording with the same name is already present within this patient. Please "
                      "enter a new recording name, or add your files to an existing recording.");
        else if (!openFilesImmediatly)
            text = tr("A recording with the same name is already present within this patient. Please enter a new "
                      "recording name, or add your files to an existing recording.");
        else
            text = tr("A recording with the same name is already present within this patient. Please enter a new "
                      "recording name, or add your files to the existing recording.");
        QMessageBox::warning(this, tr("Recording already present"), text);
        return;
    }
    // This asks the patient manager for its files, not the member of the same name. When it has
    // none there is nothing to create, and the dialog closes without a signal.
    if (openFilesImmediatly && patientManager->filesToOpen().isEmpty()) {
        hide();
        return;
    }
    // Left until last because it may ask the user something, which is only worth doing once
    // nothing else stands in the way.
    if (!referenceChecks())
        return;
    if (!openFilesImmediatly)
        emit sig_startTransaction();
    // With openFilesImmediatly the list goes out empty and the flag in the signal tells the
    // receiver so; fileStartTimes is sent either way.
    const QStringList files = openFilesImmediatly ? QStringList() : listedFiles();
    // The dates travel as text in the display format of their fields, so the receiver depends on
    // the formats set in setupUi.
    if (mode == 0)
        emit sig_createNewPatient(patientLabelLineEdit->text(), forenameLineEdit->text(), surnameLineEdit->text(),
                                  birthdateLineEdit->text(), recording, recordingDateTimeEdit->text(),
                                  recordingRefElecLineEdit->text(), openFilesImmediatly, files, fileStartTimes);
    else
        emit sig_createNewSession(patientID, recording, recordingDateTimeEdit->text(), recordingRefElecLineEdit->text(),
                                  openFilesImmediatly, files, fileStartTimes);
    hide();
}
