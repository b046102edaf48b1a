/*
 * Supplies the cell editors for the patient, recording and file tables and decides whether an
 * entry may reach the model. The base class opens a line edit and fills it from the cell; a
 * subclass's setModelData() then checks the text and either calls writeValue() or returns, which
 * leaves the cell unchanged. The two date delegates also pass text through a hidden date editor
 * that limits its range. Internal errors go to fail(), which logs and emits a signal, while a
 * refused entry at most shows a message. Checks that need the surrounding dialog find it through
 * the parent chain.
 */
#include "PatientTableDelegates.h"

#include "PatientEditorDialog.h"
#include "WallClockTime.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

namespace {

// For failures inside a constructor: nobody can have connected to the new delegate's signal yet,
// so fail() would go unheard. This shows the message itself and ends the process.
[[noreturn]] void terminateAtConstruction(const QString &logText)
{
    qCritical().noquote() << logText;
    QMessageBox::critical(nullptr, QObject::tr("Application terminate"),
                          QObject::tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
    ::exit(-1);
}

}  // namespace

// --- common -------------------------------------------------------------------------------------

PatientTableDelegateBase::PatientTableDelegateBase(const char *className, QObject *parent)
    : QItemDelegate(parent), className(className)
{
}

// Climbs from the delegate to its table, the box around it and the dialog. The chain is fixed at
// these three steps: with another container in between, or a parent missing, the result is null,
// and the callers that consult the dialog then skip those checks.
PatientEditorDialog *PatientTableDelegateBase::editorDialog() const
{
    QObject *table = parent();
    QObject *box = table ? table->parent() : nullptr;
    return box ? qobject_cast<PatientEditorDialog *>(box->parent()) : nullptr;
}

QWidget *PatientTableDelegateBase::tableWidget() const
{
    return qobject_cast<QWidget *>(parent());
}

// Only reports: it returns to the caller after the signal, so a caller must still leave on its
// own. The const_cast is needed because the delegate methods are const and the signal is not.
void PatientTableDelegateBase::fail(const QString &text) const
{
    qCritical().noquote() << QLatin1String(className) + text;
    emit const_cast<PatientTableDelegateBase *>(this)->sig_terminateApplicationDueCriticalError();
}

QWidget *PatientTableDelegateBase::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                const QModelIndex &) const
{
    return new QLineEdit(parent);
}

// Returns null both for a null editor and for a widget of another type, and has already reported
// it through fail(). Callers just test the result and return. The fullStop flag changes nothing
// but the end of the logged text.
QLineEdit *PatientTableDelegateBase::lineEdit(QWidget *editor, const char *what, bool fullStop) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        fail(QStringLiteral("::%1 - editor is NULL%2").arg(QLatin1String(what), fullStop ? QStringLiteral(".") : QString()));
    return edit;
}

void PatientTableDelegateBase::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (QLineEdit *edit = lineEdit(editor, "setEditorData", fullStopAfterEditorNull))
        edit->setText(itemText(index));
}

void PatientTableDelegateBase::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                    const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

// A model that refuses the value is treated as an internal error, not as a wrong entry, so checks
// on what the user typed must come before this call.
void PatientTableDelegateBase::writeValue(QAbstractItemModel *model, const QModelIndex &index, const QString &value) const
{
    if (!model->setData(index, value, Qt::EditRole))
        fail(QStringLiteral("::setModelData - setData failed."));
}

void PatientTableDelegateBase::warnAboutOtherRecords(const QString &title, const QString &text) const
{
    QMessageBox::warning(editorDialog(), title, text, QMessageBox::Ok);
}

void PatientTableDelegateBase::informAboutEntry(const QString &title, const QString &text) const
{
    QMessageBox::information(tableWidget(), title, text, QMessageBox::Ok);
}

// --- dates --------------------------------------------------------------------------------------

namespace {
// The same form is used for reading and for writing, so a text made by normalised() can be parsed
// again by the validity tests.
const QString kDateForm = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// This moment on the local wall clock, to the second, held as the recording dates are.
QDateTime wallClockNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The local hour is kept and merely labelled UTC, with no conversion: 14:05:09.730 on a local
    // clock two hours ahead becomes 14:05:09 UTC. Dropping the milliseconds keeps the upper limit
    // at a value the editor can display.
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
}

// A recording start may carry a fraction of a second after its whole seconds: the whole seconds,
// the time the editor holds. Any other text is returned as it is.
QString wholeSecondsOf(const QString &text)
{
    // The 19 characters are the length of a full kDateTimeForm text. "2021-03-04 10:11:12.500"
    // gives "2021-03-04 10:11:12"; without a point and digits after it nothing matches.
    static const QRegularExpression fraction(QStringLiteral("^(.{19})\\.\\d+$"));
    const QRegularExpressionMatch match = fraction.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}
}  // namespace

LineEditDateDelegate::LineEditDateDelegate(QObject *parent) : PatientTableDelegateBase("LineEditDateDelegate", parent)
{
    // Created without a parent, so no widget owns it and the destructor has to delete it. It is
    // never shown; it serves to hold and limit dates.
    dateEdit = new (std::nothrow) QDateEdit();
    if (!dateEdit)
        terminateAtConstruction(QStringLiteral("LineEditDateDelegate::LineEditDateDelegate - not able to allocate object."));
    dateEdit->setDisplayFormat(kDateForm);
    dateEdit->setCurrentSection(QDateTimeEdit::YearSection);
    // A day, not a moment: as a local time a day whose midnight summer time skips (Sao Paulo,
    // 4 November 2018) would be held as the day before.
    dateEdit->setTimeSpec(Qt::UTC);
    dateEdit->setMaximumDate(QDate::currentDate());
    dateEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

LineEditDateDelegate::~LineEditDateDelegate() { delete dateEdit; }

QWidget *LineEditDateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    // The mask supplies the dashes and admits digits only. It does not check the calendar, and
    // positions may stay blank, so setModelData() still has to parse the text.
    edit->setInputMask(QStringLiteral("9999-99-99;"));
    return edit;
}

// Returns the text as a date no later than today. If today is 2024-06-03, "2030-01-01" gives
// "2024-06-03", "1980-05-17" comes back unchanged, and so does "1700-03-01", which skips the
// editor.
QString LineEditDateDelegate::normalised(const QString &text) const
{
    // No one is born after today. The editor lives as long as the viewer, so the day it was made
    // would turn a birth on a later day into that day whenever its cell is edited.
    dateEdit->setMaximumDate(QDate::currentDate());
    const QDate date = QDate::fromString(text, kDateForm);
    // The editor holds no date before its lowest one (14 September 1752) and would put that day
    // in place of an earlier one; an earlier date is kept as it is.
    if (date.isValid() && date < dateEdit->minimumDate())
        return date.toString(kDateForm);
    if (date.isValid())
        dateEdit->setDate(qMin(date, dateEdit->maximumDate()));
    // For a text that is no date this line returns whatever the editor held before, so both
    // callers test the text first.
    return dateEdit->date().toString(kDateForm);
}

// One hidden editor serves the whole column. A cell without a date shows none, and an entry that
// is no date keeps the cell as it was: the editor still holds the date of the cell edited before,
// another patient's.
void LineEditDateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setEditorData");
    if (!edit)
        return;
    const QString text = itemText(index);
    edit->setText(QDate::fromString(text, kDateForm).isValid() ? normalised(text) : QString());
}

// Parsing comes before normalised(), so an incomplete or impossible date such as 2023-02-30 ends
// here with the cell untouched. The corrected text is put back into the line edit and written from
// there.
void LineEditDateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData");
    if (!edit || !QDate::fromString(edit->text(), kDateForm).isValid())
        return;
    edit->setText(normalised(edit->text()));
    writeValue(model, index, edit->text());
}

LineEditDateTimeDelegate::LineEditDateTimeDelegate(QObject *parent)
    : PatientTableDelegateBase("LineEditDateTimeDelegate", parent)
{
    // Without a parent, as in the date column, and therefore deleted in the destructor.
    dateTimeEdit = new (std::nothrow) QDateTimeEdit();
    if (!dateTimeEdit)
        terminateAtConstruction(
            QStringLiteral("LineEditDateTimeDelegate::LineEditDateTimeDelegate - not able to allocate object."));
    dateTimeEdit->setDisplayFormat(kDateTimeForm);
    dateTimeEdit->setCurrentSection(QDateTimeEdit::YearSection);
    dateTimeEdit->setTimeSpec(Qt::UTC);  // holding wall-clock times, see wallClockTime()
    dateTimeEdit->setMaximumDateTime(wallClockNow());
    dateTimeEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

LineEditDateTimeDelegate::~LineEditDateTimeDelegate() { delete dateTimeEdit; }

QWidget *LineEditDateTimeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setInputMask(QStringLiteral("9999-99-99 99:99:99;"));
    return edit;
}

// Works as its date counterpart, with the current second as the upper limit. A text with no valid
// time would return the moment held from an earlier cell, so callers must rule that out first.
QString LineEditDateTimeDelegate::normalised(const QString &text) const
{
    // No start lies after this moment. The editor lives as long as the viewer, so the moment it
    // was made would move a recording stored since back to it whenever its cell is edited.
    dateTimeEdit->setMaximumDateTime(wallClockNow());
    QDateTime moment = wallClockTime(text);
    if (moment.isValid() && moment < dateTimeEdit->minimumDateTime())
        return moment.toString(kDateTimeForm);  // as for the date column: the editor holds none so early
    if (moment.isValid())
        dateTimeEdit->setDateTime(qMin(moment, dateTimeEdit->maximumDateTime()));
    return dateTimeEdit->dateTime().toString(kDateTimeForm);
}

// As the date column: a cell without a time shows none, and an entry that is no time keeps the
// cell as it was.
void LineEditDateTimeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setEditorData");
    if (!edit)
        return;
    // The fraction is cut before parsing because the mask of the line edit has no place for it.
    const QString text = wholeSecondsOf(itemText(index));
    edit->setText(wallClockTime(text).isValid() ? normalised(text) : QString());
}

void LineEditDateTimeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData");
    if (!edit || !wallClockTime(edit->text()).isValid())
        return;
    edit->setText(normalised(edit->text()));
    // A start with a fraction left at the whole seconds it was shown as keeps its fraction.
    const QString stored = itemText(index);
    // The first condition holds only for a stored time with a fraction. With "2021-03-04
    // 10:11:12.500" stored, leaving 10:11:12 writes nothing, while changing it to 10:11:13 writes
    // the new time without a fraction. The comparison needs the normalised text, so it follows
    // that step.
    if (stored != wholeSecondsOf(stored) && edit->text() == wholeSecondsOf(stored))
        return;
    writeValue(model, index, edit->text());
}

// --- files --------------------------------------------------------------------------------------

LineEditFilesDelegate::LineEditFilesDelegate(QObject *parent) : PatientTableDelegateBase("LineEditFilesDelegate", parent) {}

// Builds the message shown when another recording holds the file. It names the entry as the user
// typed it, not the cleaned path that was looked up.
QString LineEditFilesDelegate::capturedText(const QString &entry, const QString &patientLabel,
                                            const QString &firstName, const QString &lastName,
                                            const QString &sessionLabel)
{
    return QStringLiteral("The file :\n") + entry + QStringLiteral("; \n")
           + QStringLiteral("is already captured by another recording. First file already present found in patient "
                            "with \nPatient label: ")
           + patientLabel + QStringLiteral("\nFirstname: ") + firstName + QStringLiteral("\nLastname: ") + lastName
           + QStringLiteral("\nSessionlabel: ") + sessionLabel + QStringLiteral("\n\n")
           + QStringLiteral("The files, which already exist in another recording, will not be inserted.");
}

// Accepts an existing file, turns it into an absolute, cleaned path and stores that path, not the
// typed text. A refusal returns before writeValue(), so the cell keeps its old path.
void LineEditFilesDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData");
    if (!edit)
        return;
    const QString entry = edit->text();
    // A folder is no recording file: stored as one, its recording could never be opened.
    if (entry.isEmpty() || !QFileInfo(entry).isFile()) {
        warnAboutOtherRecords(tr("Change not possible"), tr("A file with the set change seems not to exist."));
        return;
    }
    PatientEditorDialog *dialog = editorDialog();
    const QString absolute = QFileInfo(entry).absoluteFilePath();
    const QStringList clean = dialog ? dialog->getCleanNetworkPath({absolute}) : QStringList{absolute};
    // An empty list from the dialog falls back to the absolute path, so first() is not called on
    // an empty list.
    const QString cleanPath = clean.isEmpty() ? absolute : clean.first();
    // Paths differ in letter case as the file system does: another spelling is another file,
    // which another recording may hold, so only the unchanged text skips the check.
    if (dialog && entry != itemText(index)) {
        int sessionID = -1;
        QString patientLabel, firstName, lastName, sessionLabel;
        // On a hit, the call supplies the labels and names through its reference arguments, and
        // they go into the warning. Without a dialog this lookup is left out and the path is
        // stored directly.
        if (dialog->isFileCapturedByAnyRecording(sessionID, patientLabel, firstName, lastName, sessionLabel,
                                                 cleanPath)) {
            warnAboutOtherRecords(tr("Change not possible"),
                                  tr("%1").arg(capturedText(entry, patientLabel, firstName, lastName, sessionLabel)));
            return;
        }
    }
    writeValue(model, index, cleanPath);
}

// --- patient fields -----------------------------------------------------------------------------

PatientValidityDelegate::PatientValidityDelegate(QObject *parent)
    : PatientTableDelegateBase("PatientValidityDelegate", parent)
{
    fullStopAfterEditorNull = false;
}

// Columns 0 to 3 are patient label, first name, last name and birth date. A filled entry is
// checked against the other patients; an emptied one is checked against the rest of its own row.
// Comparisons ignore letter case and outer spaces, but the entry is written as typed.
void PatientValidityDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData", false);
    if (!edit)
        return;
    const QString entry = edit->text();
    const QString trimmed = entry.trimmed();
    const int column = index.column();
    auto value = [model](int row, int col) { return model->index(row, col).data().toString().trimmed(); };
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };

    if (!trimmed.isEmpty()) {
        QStringList edited;
        // Builds the row as it would look after the edit: the new text in its column, the model's
        // values in the others. The model itself is not changed until the checks have passed.
        for (int c = 0; c < 4; ++c)
            edited << (c == column ? trimmed : value(index.row(), c));
        for (int row = 0; row < model->rowCount(); ++row) {
            if (row == index.row())
                continue;
            if (!edited[0].isEmpty() && !value(row, 0).isEmpty() && same(edited[0], value(row, 0))) {
                warnAboutOtherRecords(tr("Change not possible"),
                                      tr("A patient with the same patient label is already present."));
                return;
            }
            // A new label cannot make two people alike, so an edit of column 0 skips this test.
            // Otherwise names and birth date must match together: with Ann Lee, 1980-01-01 in
            // another row, changing Ann Leo of the same day to "lee" is refused.
            if (column != 0 && same(edited[1], value(row, 1)) && same(edited[2], value(row, 2))
                && same(edited[3], value(row, 3))) {
                warnAboutOtherRecords(tr("Change not possible"),
                                      tr("A patient with the same first name, last name and birth date is already "
                                         "present."));
                return;
            }
        }
        writeValue(model, index, entry);
        return;
    }

    // From here the entry is blank. The cases see to it that clearing a field leaves the patient
    // with either a label or both names: the label needs both names filled, and a name needs the
    // label.
    const QString label = value(index.row(), 0);
    switch (column) {
    case 0:
        if (value(index.row(), 1).isEmpty() || value(index.row(), 2).isEmpty()) {
            warnAboutOtherRecords(tr("Change not possible"),
                                  tr("First- and lastname fields of patient are empty. If you want to clean the "
                                     "patient label you have first to fill the fields firstname and lastname."));
            return;
        }
        break;
    case 1:
        if (label.isEmpty()) {
            warnAboutOtherRecords(tr("Change not possible"),
                                  tr("Field patient label is empty. If you want to clean the first name you have "
                                     "first to fill the field patient label."));
            return;
        }
        break;
    case 2:
        if (label.isEmpty()) {
            warnAboutOtherRecords(tr("Change not possible"),
                                  tr("Field patient label is empty. If you want to clean the last name you have "
                                     "first to fill the field patient label."));
            return;
        }
        break;
    default:
        // Clearing another column, such as the birth date, writes nothing, and the old value
        // stays.
        return;
    }
    writeValue(model, index, entry);
}

// --- reference electrode ------------------------------------------------------------------------

RefElecLabelDelegate::RefElecLabelDelegate(QObject *parent) : PatientTableDelegateBase("RefElecLabelDelegate", parent)
{
    refElecLabels << QStringLiteral("BIPOLAR") << tr("Unknown");
}

// Must run before a cell is edited, because the completer that createEditor() requires is made
// here. BIPOLAR and the translated "Unknown" are added if the list lacks them in exactly that
// spelling.
void RefElecLabelDelegate::setStandardElectrodeList(QStringList labels)
{
    refElecLabels = labels;
    if (!refElecLabels.contains(QStringLiteral("BIPOLAR")))
        refElecLabels << QStringLiteral("BIPOLAR");
    if (!refElecLabels.contains(tr("Unknown")))
        refElecLabels << tr("Unknown");
    refElecLabels.sort(Qt::CaseSensitive);
    // The completer belongs to the table, not to the delegate, so without this delete a repeated
    // call would leave the old one there until the table goes.
    delete refElecCompleter;
    refElecCompleter = new QCompleter(refElecLabels, parent());
    refElecCompleter->setCaseSensitivity(Qt::CaseInsensitive);
}

// Returning null tells the view to open no editor, which keeps the cell as it is. This happens
// without a completer, which is reported as an error, and for a reference fixed by the files,
// which is explained to the user.
QWidget *RefElecLabelDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!refElecCompleter) {
        fail(QStringLiteral("::createEditor - not able to allocate object."));
        return nullptr;
    }
    // A reference that the recording's files give (a standard label, or BIPOLAR for mixed
    // references) is not the user's to change.
    PatientEditorDialog *dialog = editorDialog();
    if (dialog) {
        const QString current = itemText(index).trimmed();
        bool standard = current.compare(QStringLiteral("BIPOLAR"), Qt::CaseInsensitive) == 0;
        for (const QString &label : dialog->standardElectrodeVector())
            standard = standard || label.compare(current, Qt::CaseInsensitive) == 0;
        // Both conditions are needed. With "A1" among the standard labels, a cell holding "a1" is
        // locked if the reference came from the files, and stays editable if it did not.
        if (standard && dialog->isRefElecFromFile()) {
            QMessageBox::information(dialog, tr("Change not possible"),
                                     tr("The reference electrode can be directly determined from the source files. "
                                        "Therefore it is not possible to change the reference electrode for this "
                                        "recording."),
                                     QMessageBox::Ok);
            return nullptr;
        }
    }
    auto *edit = new QLineEdit(parent);
    edit->setCompleter(refElecCompleter);
    return edit;
}

void RefElecLabelDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData");
    if (!edit)
        return;
    const QString entry = edit->text();
    if (entry.trimmed().isEmpty())
        return;
    // The line edit is the validator's parent, so the validator is deleted together with the
    // editor.
    auto *validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9_ -]*")), edit);
    edit->setValidator(validator);
    if (edit->validator() != validator) {
        fail(QStringLiteral("::setModelData - failed to obtain validator object."));
        return;
    }
    QString probe = entry;
    int position = 0;
    // The validator matches the whole text, so "A1-ref" passes and "A1/A2" is refused for its
    // slash. validate() takes its text by non-const reference, hence the copy in probe.
    if (validator->validate(probe, position) != QValidator::Acceptable) {
        edit->setText(itemText(index));
        informAboutEntry(tr("Reference electrode contains invalid characters."),
                         tr("Reference electrode labels may only contain characters from this set: a-z, A-Z and 0-9 "
                            "- _ and spaces.\n \nPlease enter a valid reference electrode."));
        return;
    }
    // Outer spaces count towards the length, since the entry is not trimmed: 15 characters pass
    // and 16 are refused.
    if (entry.size() > 15) {
        edit->setText(itemText(index));
        informAboutEntry(tr("Reference electrode to long."),
                         tr("Reference electrode label may only have up to 15 characters.\n \nPlease enter a shorter "
                            "reference electrode name."));
        return;
    }
    writeValue(model, index, entry);
}

// --- recording label ----------------------------------------------------------------------------

SessionLabelDelegate::SessionLabelDelegate(QObject *parent) : PatientTableDelegateBase("SessionLabelDelegate", parent) {}

// A blank entry is dropped without a message and the old label stays. Other entries must have at
// least two characters and differ from the labels in the model's other rows.
void SessionLabelDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QLineEdit *edit = lineEdit(editor, "setModelData");
    if (!edit)
        return;
    const QString entry = edit->text();
    if (entry.trimmed().isEmpty())
        return;
    if (entry.size() <= 1) {
        edit->setText(itemText(index));
        informAboutEntry(tr("Name of label is too short"),
                         tr("The entered label has to be minimum two characters long.\n\nPlease enter a valid label."));
        return;
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        if (row == index.row())
            continue;
        // Letter case and outer spaces are ignored, so "eeg 1 " clashes with "EEG 1" in another
        // row. The edited row is skipped above, so changing just the case of its own label is
        // possible.
        if (model->index(row, 0).data().toString().trimmed().compare(entry.trimmed(), Qt::CaseInsensitive) == 0) {
            warnAboutOtherRecords(tr("Change not possible"),
                                  tr("A recording with the same name is already present for this patient. Please "
                                     "enter a new recording name."));
            return;
        }
    }
    writeValue(model, index, entry);
}
