#pragma once
// The item delegates of the patient editor's tables. Each edits one column with a line edit,
// checks the entry and writes an accepted value into the table item (which the editor then
// stores); a refused entry leaves the item as it was and tells the user why. They read and
// write no database themselves: what they need of other records they ask the editor dialog,
// which they find as their table's grandparent (table -> group box -> dialog).
#include <QCompleter>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QItemDelegate>
#include <QPointer>
#include <QStringList>

class PatientEditorDialog;
class QLineEdit;

// Shared plumbing of the six: the editor dialog, the common overrides' checks and failures.
class PatientTableDelegateBase : public QItemDelegate
{
    Q_OBJECT

public:
    explicit PatientTableDelegateBase(const char *className, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    void sig_terminateApplicationDueCriticalError();

protected:
    // The dialog the table belongs to; null when the table is not in a patient editor.
    PatientEditorDialog *editorDialog() const;
    QWidget *tableWidget() const;
    // The line edit behind editor, or null after logging "<class>::<what> - editor is NULL"
    // (with the final full stop unless fullStop is false) and asking for termination.
    QLineEdit *lineEdit(QWidget *editor, const char *what, bool fullStop = true) const;
    // Writes value into the item; a refused setData is logged and ends the program.
    void writeValue(QAbstractItemModel *model, const QModelIndex &index, const QString &value) const;
    void warnAboutOtherRecords(const QString &title, const QString &text) const;
    void informAboutEntry(const QString &title, const QString &text) const;
    void fail(const QString &text) const;
    QString itemText(const QModelIndex &index) const { return index.data(Qt::DisplayRole).toString(); }

    const char *className;
    bool fullStopAfterEditorNull = true;
};

// Birth dates, "yyyy-MM-dd": an impossible date keeps the value the column had, a day after the
// day of the edit becomes that day.
class LineEditDateDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit LineEditDateDelegate(QObject *parent);
    ~LineEditDateDelegate() override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QString normalised(const QString &text) const;
    QDateEdit *dateEdit = nullptr;  // never shown; holds the column's last valid value
};

// Recording dates, "yyyy-MM-dd HH:mm:ss", likewise up to the moment of the edit.
class LineEditDateTimeDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit LineEditDateTimeDelegate(QObject *parent);
    ~LineEditDateTimeDelegate() override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QString normalised(const QString &text) const;
    QDateTimeEdit *dateTimeEdit = nullptr;
};

// A recording's file: it must exist and belong to no other recording; the stored form is the
// clean absolute path.
class LineEditFilesDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit LineEditFilesDelegate(QObject *parent);
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The warning about a file another recording holds, word for word.
    static QString capturedText(const QString &entry, const QString &patientLabel, const QString &firstName,
                                const QString &lastName, const QString &sessionLabel);
};

// Patient label, first name and last name: no two patients with the same label, or with the
// same first name, last name and birth date; a field is cleared only while the patient stays
// identifiable.
class PatientValidityDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit PatientValidityDelegate(QObject *parent);
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// A recording's reference electrode: up to 15 characters of a-z, A-Z, 0-9, "-", "_" and blank,
// completed from the standard electrode labels.
class RefElecLabelDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit RefElecLabelDelegate(QObject *parent);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void setStandardElectrodeList(QStringList labels);
    QStringList standardElectrodeList() const { return refElecLabels; }

private:
    QStringList refElecLabels;
    QPointer<QCompleter> refElecCompleter;
};

// A recording's label: at least two characters, unique among the patient's recordings.
class SessionLabelDelegate : public PatientTableDelegateBase
{
    Q_OBJECT

public:
    explicit SessionLabelDelegate(QObject *parent);
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
