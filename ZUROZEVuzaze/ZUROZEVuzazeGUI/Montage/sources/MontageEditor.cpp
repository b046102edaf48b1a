/*
 * Shows and edits the montages of an SQL database in a stack of four pages: montages, montage
 * chains, references and signal types. Each page's table works on one table model that writes an
 * edit as soon as a field changes, while operations on several rows run in one transaction that is
 * committed or rolled back whole. The member currentMontageID ties the pages together: it picks
 * the rows that the last three pages load and the rows that most checks read. The checks query the
 * database and not the models, and a non-empty text from them keeps the user on the page. The
 * connection arguments and sinks have to be set before init(), which connects the signals, opens
 * the database and fills the views in that order. When editing ends, the montages are read anew
 * from the database and sent out with a signal.
 */
#include "MontageEditor.h"

#include "CommonConfig.h"
#include "MontageEditorDelegates.h"
#include "MontageReader.h"
#include "ShortTextColumns.h"

#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <limits>

namespace {

// The editor's table model. Each of its writes is prepared on the connection as it is at that
// moment: after a commit the engine refused, the connector opens a Firebird connection again,
// and a statement the table model had kept prepared from before would never run again (every
// later edit of the table would fail until the editor is opened anew).
class MontageTableModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;

    // An edit of a row that is gone stays refused but not pending: kept, it would be written
    // again, and refused again, before every later edit of the table.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        // rowStillThere() sets this flag deep inside the base call below, because a field change
        // is submitted before setData() returns. It is cleared first, so a row found gone by an
        // earlier edit does not make an unrelated failure of this edit revert its row.
        rowGone = false;
        if (QSqlTableModel::setData(index, value, role))
            return true;
        if (rowGone) {
            // The error is taken before the revert and put back after it, so that a caller reading
            // lastError() afterwards, as storeMontageField() does, finds the reason of the refusal
            // whatever the revert does to the model's error.
            const QSqlError error = lastError();
            revertRow(index.row());
            setLastError(error);
        }
        // On any other failure the edit stays pending in the model, and a later submitAll() tries
        // to write it again.
        return false;
    }

protected:
    // The base class calls this when it submits a changed row. The fields marked as generated in
    // the record are the ones that go into the statement, so an edit of one cell writes one
    // column. The row itself is found by the values of its primary key.
    bool updateRowInTable(int row, const QSqlRecord &values) override
    {
        // beforeUpdate hands out the record by reference, so a connected slot may still change it.
        // The signal therefore gets a copy, and that copy is what is written.
        QSqlRecord changed(values);
        emit beforeUpdate(row, changed);
        if (row < 0 || row >= rowCount())
            return refuse(QStringLiteral("No Fields to update"));
        const QSqlRecord key = primaryValues(row);
        return write(QSqlDriver::UpdateStatement, changed, key, QStringLiteral("No Fields to update"));
    }

    bool insertRowIntoTable(const QSqlRecord &values) override
    {
        // The record is copied for the same reason as in an update: a slot on beforeInsert may
        // change what is stored.
        QSqlRecord inserted(values);
        emit beforeInsert(inserted);
        return write(QSqlDriver::InsertStatement, inserted, QSqlRecord(), QStringLiteral("No Fields to update"));
    }

    // Deletes one row by its key, with no values to write. The number of affected rows is looked
    // at for updates only, so deleting a row that is already gone counts as done.
    bool deleteRowFromTable(int row) override
    {
        emit beforeDelete(row);
        const QSqlRecord key = primaryValues(row);
        return write(QSqlDriver::DeleteStatement, QSqlRecord(), key, QStringLiteral("Unable to delete row"));
    }

private:
    // Records a refusal that did not come from the database as the model's last error. It returns
    // false so that callers can end with "return refuse(...)" and the view sees a failed write
    // like any other.
    bool refuse(const QString &text)
    {
        setLastError(QSqlError(text, QString(), QSqlError::StatementError));
        return false;
    }

    // One statement of `kind` on the table: the record's generated fields as its values, the
    // key's as its condition (none for an insert). Bound values wherever the driver prepares.
    bool write(QSqlDriver::StatementType kind, const QSqlRecord &values, const QSqlRecord &key,
               const QString &emptyText)
    {
        QSqlDatabase db = database();
        QSqlDriver *driver = db.driver();
        // This one answer has to be used for both the statement text and the binding. With
        // prepared queries the driver writes "?" for each value, and without them it writes the
        // formatted values into the text; mixing the two would leave placeholders without values
        // or values without placeholders.
        const bool bound = driver->hasFeature(QSqlDriver::PreparedQueries);
        // For an edited montage name the parts are, apart from quoting, "UPDATE montages SET
        // montageName = ?" and then "WHERE montageID = ?". The driver builds both, so table and
        // field names are quoted as the engine expects.
        QString text = driver->sqlStatement(kind, tableName(), values, bound);
        if (text.isEmpty())   // no field to write
            return refuse(emptyText);
        if (kind != QSqlDriver::InsertStatement) {
            // The condition is made separately and refused when it comes out empty: an UPDATE or
            // DELETE sent without it would change or remove each row of the table.
            const QString where = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), key, bound);
            if (where.isEmpty())
                return refuse(emptyText);
            text += QLatin1Char(' ') + where;
        }
        QSqlQuery query(db);
        if (!run(query, text, bound, &values, key))
            return false;
        // A count of 0 does not yet mean failure, and Qt reports -1 when the driver cannot tell
        // the number. In both cases the row is looked up by its key before the edit is accepted or
        // refused.
        if (kind == QSqlDriver::UpdateStatement && query.numRowsAffected() <= 0)
            return rowStillThere(db, key, bound);
        return true;
    }

    // Runs `text`, binding the generated fields of `values` (when given) and then the key's
    // non-null generated fields wherever the driver prepares; a failure is the model's last error.
    bool run(QSqlQuery &query, const QString &text, bool bound, const QSqlRecord *values, const QSqlRecord &key)
    {
        // Used both for the writes and for the row count of rowStillThere(), which has no values
        // to set and passes a null pointer for them.
        bool ok = false;
        if (bound) {
            ok = query.prepare(text);
            if (ok) {
                // Values are bound by position. The SET part stands before the WHERE part in the
                // text, so the written values have to be added before those of the key.
                if (values)
                    for (int i = 0; i < values->count(); ++i)
                        if (values->isGenerated(i))
                            query.addBindValue(values->value(i));
                // A null key field appears in the condition as "IS NULL" and has no placeholder.
                // Binding a value for it would shift the ones after it or give the statement one
                // value too many.
                for (int i = 0; i < key.count(); ++i)
                    if (key.isGenerated(i) && !key.isNull(i))
                        query.addBindValue(key.value(i));
                ok = query.exec();
            }
        } else {
            ok = query.exec(text);
        }
        if (!ok)
            setLastError(query.lastError());
        return ok;
    }

    // After an update that changed no row: whether the row is still there (MySQL counts no row
    // whose values were already the written ones). A row another viewer deleted meanwhile took
    // none of the edit, which fails then.
    bool rowStillThere(QSqlDatabase &db, const QSqlRecord &key, bool bound)
    {
        // The same key that the update used is turned into a condition again, so the count is 1
        // for a row that is there and 0 for one that has been deleted.
        const QString where = db.driver()->sqlStatement(QSqlDriver::WhereStatement, tableName(), key, bound);
        QSqlQuery count(db);
        const QString text = QStringLiteral("SELECT COUNT(*) FROM ") + tableName() + QLatin1Char(' ') + where;
        if (!run(count, text, bound, nullptr, key))
            return false;
        // Only this outcome sets rowGone. If the count query itself fails, it is not known whether
        // the row exists, so the edit is refused but setData() does not revert it.
        if (!count.next() || count.value(0).toInt() <= 0) {
            rowGone = true;
            return refuse(QStringLiteral("The edited row is no longer in the database; the change was not stored."));
        }
        return true;
    }

    // Carries the finding of rowStillThere() up to setData() past the base class, whose result is
    // a plain false for every kind of failure. It has a meaning only during one setData() call.
    bool rowGone = false;
};

// Title for failures of the database or the program. The title below it heads the messages about
// something the user can correct, such as a missing selection, an empty name or a reference still
// in use.
const QString kErrorTitle = QStringLiteral("Montage editor: error");
const QString kFindingTitle = QStringLiteral("Montage editor: ");

// The chain check's only warning: the user may go on without correcting it. It is told apart by
// the whole text, since a translation of it need not contain "Warning".
QString chainWarning()
{
    // The check that returns this text and chainCheckPasses(), which recognises it, both call this
    // function. The wording may therefore be changed here alone; a second copy of it elsewhere
    // would turn the question into a plain refusal once the two differ.
    return MontageEditor::tr("Warning: 'References' should not be empty for any defined referential montage chain! "
                             "Do you want to correct this?");
}

// Electrode lists are plain ASCII labels: every character from the blank up to 0x7F.
bool electrodeTextIsValid(const QString &text)
{
    // "Fz,Cz" passes, while a label with an umlaut does not. Both callers handle an empty text
    // before they come here, with a message of its own.
    const QRegExp expression(QStringLiteral("^[\\x0020-\\x007F]+$"), Qt::CaseSensitive);
    QRegExpValidator validator(expression);
    // validate() takes its text and position by non-const reference, so it gets a copy of the
    // caller's text.
    QString copy = text;
    int position = 0;
    return validator.validate(copy, position) != QValidator::Invalid;
}

// A NULL, empty or non-numeric value counts as 0, as the checks and the copy read them.
int toInt(const QVariant &value)
{
    // The value goes through its text form, since the engines may hand back numbers as different
    // types. " 12 " gives 12, while "1.5" and "abc" give 0, the value that stands for "no
    // reference" and "no signal type" in the chains.
    bool ok = false;
    const int v = value.toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The widgets of a page that the constructor goes on working with. They belong to the page, not to
// this struct, and name and description stay null for a page built without the form.
struct PageParts
{
    QTableView *view = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *description = nullptr;
    QHBoxLayout *buttons = nullptr;
};

QLineEdit *formField(QWidget *page, const QString &objectName, bool editable, const QString &toolTip)
{
    auto *field = new QLineEdit(page);
    field->setObjectName(objectName);
    // A line edit holds 32767 characters unless told otherwise: a longer name or description (a
    // montage file may hold one) would show cut and be stored cut when its editing ends or the
    // window closes.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setFrame(false);
    // A field that cannot be edited is disabled as well as read-only, so it does not take the
    // focus. That is the case on the reference and signal type pages, where the name and
    // description are shown for orientation only.
    field->setEnabled(editable);
    field->setReadOnly(!editable);
    field->setToolTip(toolTip);
    return field;
}

// One page: a bold title, an optional form of name and description, the table and a row of buttons.
PageParts makePage(QStackedWidget *stack, const QString &objectName, const QString &title, const QString &viewName,
                   const QString &nameField, const QString &descriptionField, bool editableFields)
{
    PageParts parts;
    auto *page = new QWidget(stack);
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(title, page);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(10);
    font.setWeight(75);
    label->setFont(font);
    layout->addWidget(label);
    // An empty field name means a page without the form, as for the montage list, whose names are
    // edited in the table itself.
    if (!nameField.isEmpty()) {
        auto *form = new QFormLayout();
        // The object name serves as a switch here and at the vertical header below: the signal
        // type page alone gets these two settings, so renaming the page also changes its layout.
        if (!editableFields && objectName == QLatin1String("signal_types"))
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        parts.name = formField(page, nameField, editableFields,
                               editableFields ? QApplication::translate("MontageEditorWidget", "Click to edit the name of montage.")
                                              : QApplication::translate("MontageEditorWidget", "Name of montage currently being edited."));
        parts.description = formField(
            page, descriptionField, editableFields,
            editableFields ? QApplication::translate("MontageEditorWidget", "Click to edit the description of montage.")
                           : QApplication::translate("MontageEditorWidget", "Description of montage currently being edited."));
        form->addRow(QApplication::translate("MontageEditorWidget", "Montage name:"), parts.name);
        form->addRow(QApplication::translate("MontageEditorWidget", "Description:"), parts.description);
        layout->addLayout(form);
    }
    auto *view = new QTableView(page);
    view->setObjectName(viewName);
    view->setStyleSheet(QStringLiteral("QTableView\n{\n\tselection-background-color: #55aaff;\n}"));
    view->setAlternatingRowColors(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    view->horizontalHeader()->setCascadingSectionResizes(true);
    view->horizontalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setSortIndicatorShown(false);
    view->horizontalHeader()->setStretchLastSection(false);
    if (objectName == QLatin1String("signal_types"))
        view->verticalHeader()->setCascadingSectionResizes(true);
    layout->addWidget(view);
    parts.view = view;
    // The button row joins the page's layout before any button is added to it. Widgets put into it
    // later therefore become children of the page without being given a parent.
    parts.buttons = new QHBoxLayout();
    layout->addLayout(parts.buttons);
    // A page gets its index from the order in which the pages are made: 0 montages, 1 chains, 2
    // references, 3 signal types. The calls of setCurrentIndex(), checksOfPagePass() and the view
    // list in closeEvent() rely on these numbers.
    stack->addWidget(page);
    return parts;
}

// Adds a button at the end of the row. It is created without a parent, and the layout hands it to
// the page. The text arrives untranslated and is looked up in the context "MontageEditorWidget",
// like the other fixed texts of the pages.
QPushButton *button(QHBoxLayout *row, const QString &objectName, const char *text)
{
    auto *b = new QPushButton(QApplication::translate("MontageEditorWidget", text));
    b->setObjectName(objectName);
    row->addWidget(b);
    return b;
}

// The text of a cell editor still open in `view` goes to the model as leaving the cell would
// send it: a window closed by its title bar takes the focus from no editor.
void commitOpenCellEditor(QAbstractItemView *view)
{
    // Only the text cells: the check boxes and combo boxes stay open for good and store every
    // choice at once.
    auto *open = qobject_cast<QLineEdit *>(view->indexWidget(view->currentIndex()));
    // commitData is a protected slot of the view, so it is called by name through the meta-object
    // system. The direct connection makes the model hold the text before this function returns,
    // which closeEvent() needs because its checks read the database right afterwards. Without an
    // open line edit at the current cell nothing happens.
    if (open && !QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, open)))
        qCritical().noquote() << "MontageEditor: the text of an open cell editor cannot be stored.";
}

// The expanding item takes the free width of the row, so buttons added before it stay on the left
// and those added after it move to the right.
void spacer(QHBoxLayout *row) { row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

}  // namespace

// The stack is created without a parent, which makes it a window of its own, and so the given
// widget does not own the editor. That widget is kept because init() makes it the parent of the
// table models.
MontageEditor::MontageEditor(QWidget *parent) : QStackedWidget(nullptr), ownerWidget(parent)
{
    setObjectName(QStringLiteral("MontageEditorWidget"));
    setWindowTitle(QApplication::translate("MontageEditorWidget", "Montage editor"));
    resize(850, 431);
    setStyleSheet(QString());
    const auto title = [](const char *text) { return QApplication::translate("MontageEditorWidget", text); };

    // The four makePage() calls below have to stay in this order, since it gives the pages their
    // indexes.
    PageParts montagesPage = makePage(this, QStringLiteral("montages"), title("Montages"), QStringLiteral("montagesView"),
                                      QString(), QString(), false);
    montagesView = montagesPage.view;
    closeMontages = button(montagesPage.buttons, QStringLiteral("closeMontages"), "Close");
    spacer(montagesPage.buttons);
    createNewMontage = button(montagesPage.buttons, QStringLiteral("createNewMontage"), "Add new montage");
    duplicateSelectedMontage = button(montagesPage.buttons, QStringLiteral("duplicateSelectedMontage"), "Copy montage");
    editSelectedMontage = button(montagesPage.buttons, QStringLiteral("editSelectedMontage"), "Edit montage");

    PageParts chainsPage = makePage(this, QStringLiteral("montage_chains"), title("Montage chains"),
                                    QStringLiteral("montageChainsView"), QStringLiteral("montageNameOnMontageChains"),
                                    QStringLiteral("descriptionOnMontageChains"), true);
    montageChainsView = chainsPage.view;
    montageNameOnMontageChains = chainsPage.name;
    descriptionOnMontageChains = chainsPage.description;
    closeMontageChains = button(chainsPage.buttons, QStringLiteral("closeMontageChains"), "Close");
    spacer(chainsPage.buttons);
    backMontageChains = button(chainsPage.buttons, QStringLiteral("backMontageChains"), "< Back to Montages");
    addMontageChain = button(chainsPage.buttons, QStringLiteral("addMontageChain"), "Add new chain");
    editReferences = button(chainsPage.buttons, QStringLiteral("editReferences"), "Define references");
    editSignalTypes = button(chainsPage.buttons, QStringLiteral("editSignalTypes"), "Define signal types");

    PageParts referencesPage = makePage(this, QStringLiteral("references"), title("References"),
                                        QStringLiteral("referencesView"), QStringLiteral("montageNameOnReferences"),
                                        QStringLiteral("descriptionOnReferences"), false);
    referencesView = referencesPage.view;
    montageNameOnReferences = referencesPage.name;
    descriptionOnReferences = referencesPage.description;
    spacer(referencesPage.buttons);
    backReferences = button(referencesPage.buttons, QStringLiteral("backReferences"), "< Back to Montage chains");
    addReference = button(referencesPage.buttons, QStringLiteral("addReference"), "Add new reference");

    PageParts signalTypesPage = makePage(this, QStringLiteral("signal_types"), title("Signal types"),
                                         QStringLiteral("signalTypesView"), QStringLiteral("montageNameOnSignalTypes"),
                                         QStringLiteral("descriptionOnSignalTypes"), false);
    signalTypesView = signalTypesPage.view;
    montageNameOnSignalTypes = signalTypesPage.name;
    descriptionOnSignalTypes = signalTypesPage.description;
    spacer(signalTypesPage.buttons);
    backSignalTypes = button(signalTypesPage.buttons, QStringLiteral("backSignalTypes"), "< Back to Montage chains");
    addSignalType = button(signalTypesPage.buttons, QStringLiteral("addSignalType"), "Add new signal type");
    // No model is attached to the views yet. Until init() has succeeded the window has its pages
    // and buttons, but no data and no connected signals.
    setCurrentIndex(0);
}

MontageEditor::~MontageEditor()
{
    // The window hides only after the models are gone: a field that loses the focus then must not
    // store its text through them.
    montageNameOnMontageChains->blockSignals(true);
    descriptionOnMontageChains->blockSignals(true);
    // The views let go of the models before the models and the connection go.
    montagesView->setModel(nullptr);
    montageChainsView->setModel(nullptr);
    referencesView->setModel(nullptr);
    signalTypesView->setModel(nullptr);
    delete montagesModel;
    delete montageChainsModel;
    delete referencesModel;
    delete signalTypesModel;
    delete lookupCache;
    dbConn.closeDatabase();
}

// Has to be called before init(), because the arguments are read when the database is opened.
// Without this call openDatabase() takes them from the common configuration. The same arguments
// are used again when the montages are read for sending.
void MontageEditor::setConnectionArgs(const DBConnectionArgs &args)
{
    connectionArgs = args;
    connectionArgsGiven = true;
}

// With a sink set, showCritical() hands it the message and opens no box, so nothing waits for a
// user. The sink below does the same for questions and has to return the answer.
void MontageEditor::setMessageSink(MessageSink sink) { messageSink = std::move(sink); }

void MontageEditor::setQuestionSink(QuestionSink sink) { questionSink = std::move(sink); }

QMessageBox::StandardButton MontageEditor::ask(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // The answer of the sink is passed on as it is. chainCheckPasses() takes anything other than
    // Yes as "go on".
    if (questionSink)
        return questionSink(icon, title, text);
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, this);
    // For a warning the Enter key means Yes, which keeps the user on the page to correct the
    // finding. Closing the box with Escape counts as No, the one button of that role.
    if (icon == QMessageBox::Warning)
        box.setDefaultButton(QMessageBox::Yes);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Makes the cache of names that two delegates of the chain table use. It needs the open database
// and the existing models, so it runs after loadDatabaseToModels(), and it has to run before
// addDelegates(), which hands the pointer of the cache to those delegates.
bool MontageEditor::watchLookupTables()
{
    delete lookupCache;
    lookupCache = new MontageLookupCache(dbConn.database);
    // Any change of the references or signal types renames what the chain table shows.
    bool ok = true;
    for (QSqlTableModel *model : {referencesModel.data(), signalTypesModel.data()}) {
        // The whole cache is dropped and not a single entry: whichever row changed, the next
        // lookup reads the names again.
        const auto drop = [this]() { lookupCache->clear(); };
        ok = static_cast<bool>(connect(model, &QAbstractItemModel::dataChanged, this, drop)) && ok;
        ok = static_cast<bool>(connect(model, &QAbstractItemModel::rowsInserted, this, drop)) && ok;
        ok = static_cast<bool>(connect(model, &QAbstractItemModel::rowsRemoved, this, drop)) && ok;
        // select() and a new filter reset the model, so a re-read of the references or signal
        // types empties the cache too, not only an edit of a cell.
        ok = static_cast<bool>(connect(model, &QAbstractItemModel::modelReset, this, drop)) && ok;
    }
    if (!ok) {
        qCritical().noquote() << "MontageEditor::watchLookupTables: a connection failed.";
        showCritical(kErrorTitle, tr("An internal error occured in Montage editor!"));
    }
    return ok;
}

// Messages for the user go through here. Without a sink the box is modal, so the calling slot goes
// on only after the user has closed it.
void MontageEditor::showCritical(const QString &title, const QString &text)
{
    if (messageSink) {
        messageSink(QMessageBox::Critical, title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.exec();
}

bool MontageEditor::init()
{
    // The steps run in this order because each of the later ones needs the one before: the models
    // need the connection, and the lookup cache needs the models. The first failure ends the
    // chain, and the step that failed has already shown its own message, so nothing more is
    // reported here.
    if (!connectSignals() || !openDatabase() || !loadDatabaseToModels(ownerWidget) || !watchLookupTables()) {
        hide();
        return false;
    }

    // These two tables store an order for their rows, so their rows can be dragged. Moving a
    // section of the vertical header emits sectionMoved, and the connected slots write the new
    // order to the database.
    for (QTableView *view : {montagesView, montageChainsView}) {
        QHeaderView *header = view->verticalHeader();
        header->setSectionsMovable(true);
        header->setSectionsClickable(true);
        view->setDropIndicatorShown(true);
        view->setDragDropMode(QAbstractItemView::InternalMove);
        header->setToolTip(tr("You can change the order of rows by dragging and dropping them."));
    }
    QHeaderView *h = nullptr;
    // Column numbers are the field positions of the database table. Here 0 is the identifier, 1
    // the order, 2 the deleted mark whose column shows the delete button, 3 the name, 4 the
    // description and 5 the enabled flag. Identifier and order are hidden but stay in the model,
    // where the slots read them.
    montagesView->setModel(montagesModel);
    montagesView->sortByColumn(1, Qt::AscendingOrder);
    montagesView->hideColumn(0);
    montagesView->hideColumn(1);
    h = montagesView->horizontalHeader();
    for (int column : {0, 1, 2})
        h->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(3, QHeaderView::Interactive);
    h->setSectionResizeMode(4, QHeaderView::Stretch);
    h->setSectionResizeMode(5, QHeaderView::Interactive);
    montagesView->resizeColumnsToContents();
    montagesView->selectRow(0);

    // In the chain table 0 is the chain's identifier, 1 the montage, 2 the order, 3 the deleted
    // mark with the delete button, 4 the type, 5 the electrodes, 6 the reference, 7 the signal
    // type and 8 the color. The first three are hidden further down.
    montageChainsView->setModel(montageChainsModel);
    h = montageChainsView->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    for (int column : {0, 1, 2, 3, 8})
        h->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (int column : {4, 6, 7})
        h->setSectionResizeMode(column, QHeaderView::Fixed);
    h->setSectionResizeMode(5, QHeaderView::Stretch);
    montageChainsView->resizeColumnsToContents();
    // The user cannot widen a fixed column, so these three get 25 pixels more than their contents
    // need.
    for (int column : {4, 6, 7})
        h->resizeSection(column, h->sectionSize(column) + 25);
    {
        // The table is empty when it is laid out: the chain type's column is made wide enough
        // for its longest choice as well.
        QComboBox longest;
        longest.addItems({QStringLiteral("BIPOLAR"), QStringLiteral("REFERENTIAL")});
        h->resizeSection(4, qMax(h->sectionSize(4), longest.sizeHint().width()));
    }
    montageChainsView->sortByColumn(2, Qt::AscendingOrder);
    for (int column : {0, 1, 2})
        montageChainsView->hideColumn(column);

    referencesView->setModel(referencesModel);
    h = referencesView->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    for (int column : {0, 1, 2})
        h->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(3, QHeaderView::Interactive);
    h->setSectionResizeMode(4, QHeaderView::Fixed);
    h->setSectionResizeMode(5, QHeaderView::Stretch);
    referencesView->resizeColumnsToContents();
    {
        // A fixed column the user cannot widen: it holds the box of the longest type as shown
        // (translated) as well.
        const ReferenceTypeComboBoxDelegate types(nullptr);
        QComboBox longest;
        longest.addItems(types.items);
        // The chain table has to be laid out before this point: the final width of its type column
        // plus 25 is the least width here, and a longer translated type makes the column wider
        // still.
        h->resizeSection(4, qMax(montageChainsView->horizontalHeader()->sectionSize(4) + 25,
                                 longest.sizeHint().width()));
    }
    referencesView->hideColumn(0);
    referencesView->hideColumn(1);

    signalTypesView->setModel(signalTypesModel);
    h = signalTypesView->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    for (int column : {0, 1, 2})
        h->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(3, QHeaderView::Interactive);
    h->setSectionResizeMode(4, QHeaderView::Stretch);
    signalTypesView->resizeColumnsToContents();
    signalTypesView->hideColumn(0);
    signalTypesView->hideColumn(1);

    // The delegates come after the lookup cache has been made and the views have their models.
    addDelegates();
    setCurrentIndex(0);
    return true;
}

void MontageEditor::addDelegates()
{
    // The delegates live as long as their views; the ones without a parent are owned here.
    const auto own = [this](QAbstractItemDelegate *delegate) {
        // A view does not take ownership of a delegate set for a column, so a delegate without a
        // parent would never be deleted. Making the editor its parent ties its life to the window.
        delegate->setParent(this);
        return delegate;
    };
    montagesView->setItemDelegateForColumn(5, new BooleanItemDelegate(montagesView));
    // The number given to each delete button delegate, 0 to 3, follows the numbering of tableKind
    // in deleteTableRow(): montages, chains, references, signal types.
    montagesView->setItemDelegateForColumn(2, new MontageDelButtonDelegate(montagesView, 0, this));
    montagesView->setItemDelegateForColumn(3, own(new ToolTipDelegateMontageName));
    montagesView->setItemDelegateForColumn(4, own(new ToolTipDelegateMontageDescription));

    montageChainsView->setItemDelegateForColumn(8, own(new ColorEditorDelegate));
    montageChainsView->setItemDelegateForColumn(3, new MontageDelButtonDelegate(montageChainsView, 1, this));
    montageChainsView->setItemDelegateForColumn(4, new ChainTypeComboBoxDelegate(montageChainsView));
    // Reference and signal type are stored in a chain as identifiers. This delegate and the next
    // get the shared cache, which watchLookupTables() empties whenever a reference or signal type
    // changes.
    montageChainsView->setItemDelegateForColumn(6, new ReferenceNameComboBoxDelegate(montageChainsView, lookupCache));
    montageChainsView->setItemDelegateForColumn(7, new ReferenceSigTypeComboBoxDelegate(montageChainsView, lookupCache));
    montageChainsView->setItemDelegateForColumn(5, own(new ToolTipDelegateMontageChainsElectrodes));

    referencesView->setItemDelegateForColumn(2, new MontageDelButtonDelegate(referencesView, 2, this));
    referencesView->setItemDelegateForColumn(4, new ReferenceTypeComboBoxDelegate(referencesView));
    referencesView->setItemDelegateForColumn(3, own(new ToolTipDelegateMontageReferencesReferenceName));
    referencesView->setItemDelegateForColumn(5, own(new ToolTipDelegateMontageReferencesReferenceElectrodes));

    signalTypesView->setItemDelegateForColumn(2, new MontageDelButtonDelegate(signalTypesView, 3, this));
    signalTypesView->setItemDelegateForColumn(4, own(new LineEditIntegerDelegate));
    signalTypesView->setItemDelegateForColumn(3, own(new ToolTipDelegateSignalTypesSignalType));
}

bool MontageEditor::connectSignals()
{
    bool ok = true;
    const auto clicked = [this, &ok](QPushButton *b, void (MontageEditor::*slot)()) {
        // connect() stands before "&& ok" on purpose: the other way round, one failed connection
        // would keep the later ones from being tried at all.
        ok = static_cast<bool>(connect(b, &QPushButton::clicked, this, slot)) && ok;
    };
    clicked(createNewMontage, &MontageEditor::slot_createNewMontageClicked);
    clicked(editSelectedMontage, &MontageEditor::slot_editSelectedMontageClicked);
    clicked(duplicateSelectedMontage, &MontageEditor::slot_duplicateSelectedMontageClicked);
    clicked(closeMontages, &MontageEditor::slot_closeMontagesClicked);
    clicked(addMontageChain, &MontageEditor::slot_addMontageChainClicked);
    clicked(editReferences, &MontageEditor::slot_editReferencesClicked);
    clicked(backMontageChains, &MontageEditor::slot_backMontageChainsClicked);
    clicked(closeMontageChains, &MontageEditor::slot_closeMontageChainsClicked);
    clicked(addReference, &MontageEditor::slot_addReferenceClicked);
    clicked(editSignalTypes, &MontageEditor::slot_editSignalTypesClicked);
    clicked(backReferences, &MontageEditor::slot_backReferencesClicked);
    clicked(addSignalType, &MontageEditor::slot_addSignalTypeClicked);
    clicked(backSignalTypes, &MontageEditor::slot_backSignalTypesClicked);
    ok = static_cast<bool>(connect(montagesView, &QTableView::doubleClicked, this,
                                   &MontageEditor::slot_montagesViewDoubleClicked)) && ok;
    ok = static_cast<bool>(connect(montagesView->verticalHeader(), &QHeaderView::sectionMoved, this,
                                   &MontageEditor::slot_montagesViewVerticalHeaderSectionMoved)) && ok;
    ok = static_cast<bool>(connect(montageChainsView->verticalHeader(), &QHeaderView::sectionMoved, this,
                                   &MontageEditor::slot_montageChainsViewVerticalHeaderSectionMoved)) && ok;
    ok = static_cast<bool>(connect(montageNameOnMontageChains, &QLineEdit::editingFinished, this,
                                   &MontageEditor::slot_montageNameOnMontageChainsEditingFinished)) && ok;
    ok = static_cast<bool>(connect(descriptionOnMontageChains, &QLineEdit::editingFinished, this,
                                   &MontageEditor::slot_descriptionOnMontageChainsEditingFinished)) && ok;
    if (!ok) {
        qCritical().noquote() << "MontageEditor::connectSignals: a connection failed.";
        showCritical(kErrorTitle, tr("An internal error occured in Montage editor!"));
    }
    return ok;
}

bool MontageEditor::openDatabase()
{
    // Given arguments win over the configuration, which is not even opened then. The member is
    // filled in both cases, so createMontageXMLs() can use it without knowing where the values
    // came from.
    if (!connectionArgsGiven) {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        connectionArgs = getDBConnectionArgsFromConfig(config);
    }
    // The editor edits montages of an existing database; it never makes one. A single-user
    // file that is not there is reported instead of being created empty.
    const bool firebird = connectionArgs.databaseName.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                          || connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive);
    QString failure;
    if (firebird) {
        // The path may come in two ways. A folder "/data" with the name "X.FDB" gives
        // "/data/X.FDB", while a folder entry that itself ends in ".FDB" is taken as the full path
        // and the database name is left out. The ending is compared without case.
        const QString file = connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                                 ? connectionArgs.hostOrFolder
                                 : connectionArgs.hostOrFolder + QLatin1Char('/') + connectionArgs.databaseName;
        // A folder that bears this name does not count as a database file either. The text set
        // here also keeps the connection from being tried.
        if (!QFileInfo(file).isFile())
            failure = tr("The database file does not exist.");
    }
    if (failure.isEmpty() && !dbConn.openDatabase(connectionArgs, QStringLiteral("MontageEditor"), false))
        failure = dbConn.database.lastError().text();
    if (!failure.isEmpty()) {
        const QString text = tr("Unable to open database!") + failure;
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return false;
    }
    return true;
}

bool MontageEditor::loadDatabaseToModels(QWidget *parent)
{
    // The four models share the editor's one connection, so the transactions of this class cover
    // what the models write as well. The given widget becomes their parent, not the editor.
    montagesModel = new MontageTableModel(parent, dbConn.database);
    montageChainsModel = new MontageTableModel(parent, dbConn.database);
    referencesModel = new MontageTableModel(parent, dbConn.database);
    signalTypesModel = new MontageTableModel(parent, dbConn.database);
    // The table model quotes the table name in its statements; Firebird keeps the unquoted
    // names of the layout in upper case, the other engines as written.
    const auto table = [this](const char *name) {
        const QString text = QString::fromLatin1(name);
        return dbConn.isFirebird ? text.toUpper() : text;
    };
    montagesModel->setTable(table("montages"));
    montageChainsModel->setTable(table("montageChains"));
    referencesModel->setTable(table("montageReferences"));
    signalTypesModel->setTable(table("signalTypes"));

    // setTable() reads the field list of the table but no rows, so a missing table shows up as an
    // error here, before any select. The errors are collected for all four models, which lets one
    // message name each table that failed.
    const QList<QSqlTableModel *> models{montagesModel, montageChainsModel, referencesModel, signalTypesModel};
    QStringList errors;
    for (QSqlTableModel *model : models)
        errors << model->lastError().text().trimmed();
    bool anyError = false;
    for (const QString &e : errors)
        anyError = anyError || !e.isEmpty();
    if (anyError) {
        QString text = tr("At least one of the database models returned with the following error: ");
        for (int i = 0; i < errors.size(); ++i) {
            if (errors.at(i).isEmpty())
                continue;
            text += errors.at(i);
            if (i < 3)
                text += QLatin1Char('\n');
        }
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return false;
    }

    bool ok = true;
    montagesModel->setSort(1, Qt::AscendingOrder);
    montageChainsModel->setSort(2, Qt::AscendingOrder);
    // References and signal types in the order they were made, so a new row is the last one
    // (engines hand back unordered rows in any order).
    referencesModel->setSort(0, Qt::AscendingOrder);
    signalTypesModel->setSort(0, Qt::AscendingOrder);
    // Chains, references and signal types are shown for one montage only; none before one is
    // opened, so no rows of every montage are read just to be filtered away.
    for (QSqlTableModel *model : {montageChainsModel, referencesModel, signalTypesModel})
        model->setFilter(QStringLiteral("montageID = -1"));
    for (QSqlTableModel *model : models) {
        // With this strategy an edited cell is written at once, without a save button. A change
        // remains pending only if its write was refused, and that is what the submitAll() calls of
        // the page changes take up again. The filter on montage -1 above matches no row, because
        // the editor accepts only identifiers above 0.
        model->setEditStrategy(QSqlTableModel::OnFieldChange);
        // select() stands first so that each model is read even if an earlier one failed; the
        // message below can then list the causes of all.
        ok = model->select() && ok;
    }

    // Setting a header fails for a column the table does not have. A table with fewer columns than
    // texts is therefore reported here as a configuration failure, before a delegate is set on a
    // column that is missing. Columns for keys, orders and buttons get an empty title.
    const auto headers = [&ok](QSqlTableModel *model, const QStringList &texts) {
        for (int i = 0; i < texts.size(); ++i)
            ok = model->setHeaderData(i, Qt::Horizontal, texts.at(i)) && ok;
    };
    headers(montagesModel, {QString(), QString(), QString(), tr("Montage name"), tr("Description"), tr("Enabled")});
    headers(montageChainsModel, {QString(), QString(), QString(), QString(), tr("Chain type"), tr("Electrodes"),
                                 tr("Reference"), tr("Signal type"), tr("Color")});
    headers(referencesModel,
            {QString(), QString(), QString(), tr("Reference name"), tr("Type"), tr("Electrodes")});
    headers(signalTypesModel, {QString(), QString(), QString(), tr("Signal type"), tr("Scaling (units/cm)")});
    if (!ok) {
        const QString text = tr("Unable to configure the database models!");
        QStringList causes;
        for (QSqlTableModel *model : models)
            causes << model->lastError().text();
        qCritical().noquote() << text << causes.join(QStringLiteral("; "));
        showCritical(kErrorTitle, text);
        return false;
    }
    return true;
}

// Reads the montages from the database again and sends them out as a map with a signal. Changes
// that have not reached the database are not in it, so finishEditing() submits pending chain edits
// first. If the reading fails, no signal is sent and the receivers keep the montages they had.
void MontageEditor::createMontageXMLs(bool isUpdate)
{
    MontageReader reader;
    reader.connectionArgs = connectionArgs;
    reader.connectionNamePrefix = QStringLiteral("MontageEditor");
    if (!reader.readMontages(false)) {
        const QString text = tr("An internal error occured in the application.");
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return;
    }
    montageMap = reader.montageMap;
    // An update is sent without a montage name, and the first hand-over names "Recorded", the name
    // that checkNewMontageValidity() refuses for a user's own montage.
    emit sig_initMontages(montageMap, isUpdate ? QString() : QStringLiteral("Recorded"), isUpdate);
}

// --- database helpers --------------------------------------------------------------------------

bool MontageEditor::selectRows(const QString &statement, const QList<QVariant> &values, QList<QSqlRecord> &rows,
                               QString &errorText)
{
    // Runs a SELECT with values bound by position and copies the whole result into the list. The
    // query has ended when this returns, so a caller may write to the same tables while it walks
    // through the rows. The list is emptied first, which lets copyMontageRows() use one list for
    // its three reads.
    rows.clear();
    errorText.clear();
    if (!dbConn.isOpen) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    QSqlQuery query(dbConn.database);
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        errorText = query.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        errorText = query.lastError().text();
        return false;
    }
    while (query.next())
        rows << query.record();
    // next() returns false at the end of the rows and also when reading fails. The error tells the
    // two apart, and the rows read so far are dropped so that no caller takes half a result for a
    // whole one.
    if (query.lastError().isValid()) {
        errorText = query.lastError().text();
        rows.clear();
        return false;
    }
    return true;
}

// Every operation that writes several rows is one transaction, on every engine, so that a
// failure half-way leaves no partial montage behind.
bool MontageEditor::beginOperation(QString &errorText)
{
    // Opens the transaction that a later commitOperation() or rollbackOperation() has to end. If
    // it returns false, nothing has been started and no statement of the operation may run, since
    // each would then be stored by itself.
    if (!dbConn.database.transaction()) {
        errorText = dbConn.database.lastError().text();
        // Some failures come without a text of the driver; the user's message still needs a reason
        // after its first line.
        if (errorText.trimmed().isEmpty())
            errorText = QStringLiteral("Unable to start a transaction.");
        return false;
    }
    return true;
}

bool MontageEditor::commitOperation(QString &errorText)
{
    if (!dbConn.database.commit()) {
        // The text is read first because the recovery on the next line works on the same
        // connection and may replace its last error. After a false result the operation is already
        // rolled back, so callers do not roll back again.
        errorText = dbConn.database.lastError().text();
        dbConn.rollbackAfterFailedCommit();
        return false;
    }
    return true;
}

void MontageEditor::rollbackOperation() { dbConn.database.rollback(); }

int MontageEditor::largestMontageOrder(QString &errorText, bool &ok)
{
    QList<QSqlRecord> rows;
    ok = selectRows(QStringLiteral("SELECT montageOrder FROM montages"), {}, rows, errorText);
    // Montages with orders 0, 1 and 4 give 4, and the callers store 5 for a new montage so that it
    // comes last. A NULL order counts as 0. An empty table also gives 0, as does a failed query,
    // so a caller has to look at ok and not at the number.
    int largest = 0;
    for (const QSqlRecord &r : rows)
        largest = qMax(largest, toInt(r.value(0)));
    return largest;
}

// Returns false both when the query fails and when the montage is gone; errorText tells which.
// Callers ask this before they write rows that would belong to a montage another viewer may have
// deleted.
bool MontageEditor::montageIsStored(int montageID, QString &errorText)
{
    QList<QSqlRecord> rows;
    if (!selectRows(QStringLiteral("SELECT montageID FROM montages WHERE montageID = ?"), {montageID}, rows,
                    errorText))
        return false;
    if (rows.isEmpty()) {
        errorText = tr("The montage is no longer in the database; another viewer may have deleted it.");
        return false;
    }
    return true;
}

QString MontageEditor::freeName(const QStringList &existingNames, const QString &base, int first,
                                const QString &separator)
{
    // The list has to hold the names as shown, because the comparison is made in that form, while
    // the returned name is the one to store. With the base "A_copy", first 2 and separator "_",
    // the names tried are "A_copy", "A_copy_2", "A_copy_3" and so on. The list is finite, so the
    // loop comes to an end.
    if (!existingNames.contains(MontageReader::shownName(base)))
        return base;
    for (int n = first;; ++n) {
        const QString candidate = base + separator + QString::number(n);
        if (!existingNames.contains(MontageReader::shownName(candidate)))
            return candidate;
    }
}

bool MontageEditor::insertMontageRow(const QString &name, const QString &description, int order, int &newId,
                                     QString &errorText)
{
    // Stores one montage, enabled and not marked as deleted, and gives back its identifier. It
    // opens no transaction itself: the callers add the rows that belong to the montage in the same
    // one. Fields and values are matched by position, so both lists have to be changed together.
    newId = -1;
    if (!dbConn.executeInsertQuery(QStringLiteral("montages"), true, QStringLiteral("montageID"),
                                   {QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"),
                                    QStringLiteral("montageName"), QStringLiteral("montageDescription"),
                                    QStringLiteral("montageEnabled")},
                                   {order, 0, name, description, QStringLiteral("1")}, newId, errorText))
        return false;
    // A driver that hands back no identifier leaves the new montage unreachable: a failure.
    if (newId <= 0) {
        errorText = tr("The database returned no identifier for the new row.");
        return false;
    }
    return true;
}

// --- validity checks ---------------------------------------------------------------------------

QString MontageEditor::checkNewMontageValidity()
{
    // Looks at the names of all montages, not just the current one, and returns the first finding
    // or an empty text. The order decides what the user sees: empty names, then names that look
    // alike, then the two reserved names. A failed query is returned as a finding too, so the page
    // is not left unchecked.
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montages' table");
    }
    QStringList names;
    for (const QSqlRecord &r : rows)
        names << r.value(0).toString();
    for (const QString &name : names)
        if (name.isEmpty())
            return tr("An empty montage name is not allowed! Please name each montage!");
    // Names are compared as the viewer shows them: two that show alike (A_B and A B) would be
    // handed out as one montage with the chains of both.
    QStringList shown;
    for (const QString &name : names)
        shown << MontageReader::shownName(name);
    // Each name is compared with those before it, so the message shows the later one of two equal
    // names, and shows it as stored.
    for (int i = 0; i < names.size(); ++i)
        if (shown.mid(0, i).contains(shown.at(i)))
            return tr("Montage name '") + names.at(i)
                   + tr("' already exists in the database! Please define another name for your montage!");
    // This reserved name is refused in any mix of upper and lower case, as in "recorded". The one
    // below is compared in its shown form and with case.
    for (const QString &name : names)
        if (name.compare(QLatin1String("Recorded"), Qt::CaseInsensitive) == 0)
            return tr("Montage name 'Recorded' is not allowed, because this name is used internally. Please "
                      "define another name for your montage!");
    // The views ask their processing modules for the recorded channels by this montage name: a
    // montage named so would never be applied.
    for (const QString &name : shown)
        if (name == QLatin1String("NONE"))
            return tr("Montage name 'NONE' is not allowed, because this name is used internally. Please define "
                      "another name for your montage!");
    return QString();
}

QString MontageEditor::checkMontageChainValidity()
{
    // Checks the stored chains of the current montage and returns the first finding, or an empty
    // text. Within a row the tests run from the type to the electrodes, the reference and the
    // signal type, so the user corrects one thing at a time.
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT * FROM montageChains WHERE montageID = ?"), {currentMontageID}, rows,
                    error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montageChains' table");
    }
    for (const QSqlRecord &r : rows) {
        // The statement selects all fields, so these positions depend on the column order of the
        // table, the same order that the chain view uses for its columns.
        const QString type = r.value(4).toString();
        const QString electrodes = r.value(5).toString();
        const int reference = toInt(r.value(6));
        const int signalType = toInt(r.value(7));
        const bool referential = type.compare(QLatin1String("REFERENTIAL"), Qt::CaseInsensitive) == 0;
        if (type.isEmpty())
            return tr("'Chain type' should not be empty for any defined montage chain!");
        if (electrodes.isEmpty())
            return tr("'Electrodes' should not be empty for any defined montage chain!");
        // A referential chain without a reference is questioned, but not if its electrodes contain
        // "EKG" or "ECG" in upper case. With the reference 0, "Fz" brings the warning and "ECG1"
        // does not.
        if (reference == 0 && referential && !electrodes.contains(QLatin1String("EKG"))
            && !electrodes.contains(QLatin1String("ECG")))
            return chainWarning();
        // The opposite case is a real finding: a BIPOLAR chain that points to reference 12 cannot
        // be left until its type is changed or the reference is taken out.
        if (reference != 0 && !referential)
            return tr("If you define a Reference, 'Chain type' must be 'Referential'!");
        if (signalType == 0)
            return tr("'Signal type' should not be empty for any defined montage chain!");
        if (!electrodeTextIsValid(electrodes))
            return tr("'Electrodes' may only contain ASCII characters.\nPlease correct this.");
    }
    return QString();
}

// Checks the references of the current montage in the same way: the first finding is returned, and
// an empty text means that the page may be left.
QString MontageEditor::checkReferenceElectrodesValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT referenceElectrodes, referenceType FROM montageReferences WHERE "
                                   "montageID = ?"),
                    {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montageReferences' table");
    }
    for (const QSqlRecord &r : rows) {
        const QString electrodes = r.value(0).toString();
        if (electrodes.isEmpty())
            return tr("'Electrodes' should not be empty for any defined reference!");
        if (!electrodeTextIsValid(electrodes))
            return tr("'Electrodes' may only contain ASCII characters.\nPlease correct it.");
        // Empty parts are counted, so "Cz,Pz" and even "Cz," come out as two parts and are refused
        // for a single electrode, while "Cz" gives one and passes.
        if (r.value(1).toString().compare(QLatin1String("Single electrode"), Qt::CaseInsensitive) == 0
            && electrodes.split(QLatin1Char(','), Qt::KeepEmptyParts).size() > 1)
            return tr("If 'Type' is 'Single electrode', 'Electrodes' should not contain a list!");
    }
    return QString();
}

// The rule of the reference names and the signal types: row by row, an empty text, then a text
// that an earlier row already has (compared with case), is the finding. withoutBlanks compares
// the texts without the blanks around them.
QString MontageEditor::checkUniqueTexts(const QString &statement, const QString &failureText,
                                        const QString &emptyText, const QString &repeatedBefore,
                                        const QString &repeatedAfter, bool withoutBlanks)
{
    // The statement has to select the text as its first field and to have one placeholder, which
    // receives the current montage. Names may therefore repeat between montages, but not within
    // one.
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(statement, {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return failureText;
    }
    QStringList seen;
    for (const QSqlRecord &r : rows) {
        const QString text = r.value(0).toString();
        const QString compared = withoutBlanks ? text.trimmed() : text;
        if (compared.isEmpty())
            return emptyText;
        // With withoutBlanks, "Cz" and " Cz " are the same text and the second is the finding. The
        // message quotes it as stored, with its blanks.
        if (seen.contains(compared))
            return repeatedBefore + text + repeatedAfter;
        seen << compared;
    }
    return QString();
}

QString MontageEditor::checkReferencesNamesValidity()
{
    return checkUniqueTexts(QStringLiteral("SELECT referenceName FROM montageReferences WHERE montageID = ?"),
                            tr("Unable to execute a query on 'montageReferences' table"),
                            tr("No reference name should be empty!"), tr("Reference name '"),
                            tr("' already exists in the database! Please define another name for your montage reference!"),
                            // The montage module reads a reference's name and a chain's reference
                            // without the blanks around them.
                            true);
}

QString MontageEditor::checkScalingValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT scaling FROM signalTypes WHERE montageID = ?"), {currentMontageID}, rows,
                    error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'signalTypes' table");
    }
    for (const QSqlRecord &r : rows) {
        bool ok = false;
        // The value is read through its text, so NULL and anything that is no number fail the
        // conversion and are treated like 0. A row made by the add button starts with the scaling
        // 0, so the page cannot be left before a value has been entered.
        const float scaling = r.value(0).toString().toFloat(&ok);
        if (!ok || scaling == 0.0f)
            return tr("'Scaling' should not be 0 for any defined signal type!");
    }
    return QString();
}

QString MontageEditor::checkSignalTypesValidity()
{
    // The types are compared as stored, blanks included: "EEG" and "EEG " count as two types here.
    // slot_addMontageChainClicked() looks for the exact text as well.
    return checkUniqueTexts(QStringLiteral("SELECT signalType FROM signalTypes WHERE montageID = ?"),
                            tr("Unable to execute a query on 'signalTypes' table"), tr("No signal type should be empty!"),
                            tr("Signal type '"),
                            tr("' already exists in the database! Please define another signal type!"), false);
}

// --- creation, copy, order ---------------------------------------------------------------------

int MontageEditor::insertDefaultSignalTypes(QString &errorText)
{
    // Gives the current montage its first two signal types and returns the identifier of the EEG
    // row, or -1 on failure. currentMontageID has to be that of the new montage already. The
    // caller holds the transaction and rolls back on -1.
    struct Row
    {
        const char *type;
        const char *scaling;
    };
    const Row rows[] = {{"EEG", "70.0"}, {"ECG", "700.0"}};
    // The default chain shows EEG: it takes the identifier of the EEG row.
    int eegID = -1;
    for (const Row &row : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("signalTypes"), true, QStringLiteral("signalTypesID"),
                                       {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"),
                                        QStringLiteral("signalType"), QStringLiteral("scaling")},
                                       {currentMontageID, 0, QString::fromLatin1(row.type),
                                        QString::fromLatin1(row.scaling).toDouble()},
                                       newId, errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return -1;
        }
        // An insert may succeed without giving back an identifier. For the default chain, which
        // has to point to this row, that is as bad as a failure.
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return -1;
        }
        if (qstrcmp(row.type, "EEG") == 0)
            eegID = newId;
    }
    return eegID;
}

bool MontageEditor::insertDefaultReferences(QString &errorText)
{
    struct Row
    {
        const char *name;
        const char *type;
        const char *electrodes;
    };
    // The rows keep the rules of checkReferenceElectrodesValidity(): a reference of the type
    // "Single electrode" holds one label, and the list stands in the row of the other type. A new
    // montage can thus be left without touching this page.
    const Row rows[] = {
        {"Cz", "Single electrode", "Cz"},   {"Fz", "Single electrode", "Fz"},   {"Pz", "Single electrode", "Pz"},
        {"CPz", "Single electrode", "CPz"}, {"FCz", "Single electrode", "FCz"}, {"A1", "Single electrode", "A1"},
        {"A2", "Single electrode", "A2"},
        {"AVG", "Average reference", "F7, F8, T7, T8, P7, P8, Fp1, Fp2, C3, C4, P3, P4, O1, O2, Fz, Pz"}};
    for (const Row &row : rows) {
        int unused = -1;
        // No identifier is asked for, because nothing in a new montage points to these rows: its
        // one chain starts without a reference.
        if (!dbConn.executeInsertQuery(QStringLiteral("montageReferences"), false, QString(),
                                       {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                        QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                        QStringLiteral("referenceElectrodes")},
                                       {currentMontageID, 0, QString::fromLatin1(row.name),
                                        QString::fromLatin1(row.type), QString::fromLatin1(row.electrodes)},
                                       unused, errorText)) {
            qCritical().noquote()
                << "MontageEditor::insertDefaultReferences(): Unable to copy montage references! - Query failed. - "
                   "DB Error: " + errorText;
            return false;
        }
    }
    return true;
}

bool MontageEditor::insertDefaultMontageChains(int signalTypeID, QString &errorText)
{
    // No reference is stored as 0, as for a chain added with its button: the montage readers take
    // a referential chain without reference only by that value.
    int unused = -1;
    // The values pass checkMontageChainValidity() as they are: a bipolar chain without reference,
    // with electrodes and with the EEG signal type just made. As the montage's first chain it
    // takes order 0.
    if (!dbConn.executeInsertQuery(
            QStringLiteral("montageChains"), false, QString(),
            {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"), QStringLiteral("montageChainDeleted"),
             QStringLiteral("montageChainType"), QStringLiteral("montageChainElectrodes"),
             QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType"),
             QStringLiteral("montageChainColor")},
            {currentMontageID, 0, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fz,Pz,Cz"), 0,
             signalTypeID, QStringLiteral("150, 0, 50")},
            unused, errorText)) {
        qCritical().noquote() << "Query failed. - DB Error: " + errorText;
        return false;
    }
    return true;
}

bool MontageEditor::insertRowMontagesTable()
{
    QString error;
    bool ok = false;
    // The largest order serves two purposes: it gives the first number tried for the name, and one
    // more than it becomes the order of the new montage.
    const int largest = largestMontageOrder(error, ok);
    QList<QSqlRecord> rows;
    if (ok)
        ok = selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error);
    QStringList names;  // as the viewer shows them
    for (const QSqlRecord &r : rows)
        names << MontageReader::shownName(r.value(0).toString());
    // "New montage_" followed by the largest order, or the next number that no montage bears.
    QString name;
    // With a largest order of 4 the first try is "New montage_4", and "New montage_5" follows if a
    // montage already shows that name. The loop does not run after a failed query, when the list
    // of names would be incomplete.
    for (int n = largest; ok; ++n) {
        name = QStringLiteral("New montage_") + QString::number(n);
        if (!names.contains(MontageReader::shownName(name)))
            break;
    }

    // The functions for the default rows write to currentMontageID, so it has to be switched to
    // the new montage before they are called. The old value is kept, because after a failure the
    // editor must not point to a montage that was rolled back.
    const int previousMontageID = currentMontageID;
    int newId = -1;
    if (ok && beginOperation(error)) {
        ok = insertMontageRow(name, QString(), largest + 1, newId, error);
        currentMontageID = newId;
        int signalTypeID = -1;
        if (ok) {
            signalTypeID = insertDefaultSignalTypes(error);
            ok = signalTypeID > 0;
        }
        // Each step runs only if those before it succeeded, so the first error text survives for
        // the message. The chain comes last because it needs the identifier of the signal type.
        ok = ok && insertDefaultReferences(error);
        ok = ok && insertDefaultMontageChains(signalTypeID, error);
        if (ok)
            ok = commitOperation(error);
        else
            rollbackOperation();
    } else {
        ok = false;
    }
    // Read again in both cases: after success the new row has to appear, and after a failure the
    // table shows what is really stored.
    montagesModel->select();
    if (!ok) {
        currentMontageID = previousMontageID;
        qCritical().noquote() << "Unable to insert a new row in the database! " + error;
        showCritical(kErrorTitle, tr("Unable to insert a new row in the database!") + QLatin1Char('\n') + error);
        return false;
    }
    currentMontageID = newId;
    for (int row = 0; row < montagesModel->rowCount(); ++row)
        if (montagesModel->record(row).value(0).toInt() == newId) {
            montagesView->selectRow(row);
            break;
        }
    montagesView->scrollToBottom();
    // The montage is already committed here. A finding, which may concern the name of another
    // montage, is shown, but it does not undo the new row.
    const QString finding = checkNewMontageValidity();
    if (!finding.isEmpty())
        showCritical(kFindingTitle, finding);
    return true;
}

void MontageEditor::openChainsOfCurrentMontage()
{
    // The identifier is the editor's own integer; the filter carries no outside text.
    const QString filter = QStringLiteral("montageID = ") + QString::number(currentMontageID);
    // Cached names may be older than the montage opened now, so they go before the chain table is
    // read and painted. The callers have to set currentMontageID before this function, since the
    // filter and the name fields are made from it.
    lookupCache->clear();
    // The reference and signal-type pages read their rows when they open.
    montageChainsModel->setFilter(filter);
    montageChainsModel->select();
    fetchAllRows(montageChainsModel);
    fillMontageFields(montageNameOnMontageChains, descriptionOnMontageChains);
    setCurrentIndex(1);
}

void MontageEditor::slot_createNewMontageClicked()
{
    if (!insertRowMontagesTable())
        return;
    openChainsOfCurrentMontage();
}

// Every row keeps its deleted mark: a row the source montage leaves out (marked by another
// installation) stays out of the copy, so the copy is handed out as the same montage.
bool MontageEditor::copyMontageRows(int sourceID, int targetID, QString &errorText)
{
    // Copies the references, then the signal types, then the chains. The chains have to be last,
    // because they store identifiers of the other two, which exist only once those copies have
    // been inserted. Nothing is undone here: on false the caller rolls back the transaction with
    // the rows written so far.
    QList<QSqlRecord> rows;
    if (!selectRows(QStringLiteral("SELECT referenceID, referenceName, referenceType, referenceElectrodes, "
                                   "referenceDeleted FROM montageReferences WHERE montageID = ? ORDER BY referenceID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    // Maps old identifiers to new ones. If reference 12 is stored again as 40, the map holds 12 to
    // 40, and a copied chain that pointed to 12 gets 40. The signal types have a map of the same
    // kind.
    QMap<int, int> referenceIdMap;
    for (const QSqlRecord &r : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("montageReferences"), true, QStringLiteral("referenceID"),
                                       {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                        QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                        QStringLiteral("referenceElectrodes")},
                                       {targetID, r.value(4), r.value(1), r.value(2), r.value(3)}, newId,
                                       errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            return false;
        }
        referenceIdMap.insert(toInt(r.value(0)), newId);
    }

    if (!selectRows(QStringLiteral("SELECT signalTypesID, signalType, scaling, signalTypeDeleted FROM signalTypes "
                                   "WHERE montageID = ? ORDER BY signalTypesID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    QMap<int, int> signalTypeIdMap;
    for (const QSqlRecord &r : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("signalTypes"), true, QStringLiteral("signalTypesID"),
                                       {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"),
                                        QStringLiteral("signalType"), QStringLiteral("scaling")},
                                       {targetID, r.value(3), r.value(1), r.value(2).isNull() ? QVariant(QVariant::Double) : QVariant(r.value(2).toDouble())}, newId, errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            return false;
        }
        signalTypeIdMap.insert(toInt(r.value(0)), newId);
    }

    if (!selectRows(QStringLiteral("SELECT montageChainOrder, montageChainType, montageChainElectrodes, "
                                   "montageChainReference, montageChainSignalType, montageChainColor, montageChainDeleted "
                                   "FROM montageChains WHERE montageID = ? ORDER BY montageChainOrder, montageChainID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    // The copied chains point straight at the copies of their reference and signal type; a
    // chain without reference keeps its empty value.
    for (const QSqlRecord &r : rows) {
        QVariant reference = r.value(3);
        // An identifier that is not among the copied rows, for example one of another montage, is
        // kept as it is. A chain without a reference skips the map, so its NULL or 0 is stored
        // unchanged.
        if (toInt(reference) != 0)
            reference = referenceIdMap.value(toInt(reference), toInt(reference));
        QVariant signalType = r.value(4);
        if (toInt(signalType) != 0)
            signalType = signalTypeIdMap.value(toInt(signalType), toInt(signalType));
        int unused = -1;
        if (!dbConn.executeInsertQuery(
                QStringLiteral("montageChains"), false, QString(),
                {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"),
                 QStringLiteral("montageChainDeleted"), QStringLiteral("montageChainType"),
                 QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
                 QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")},
                {targetID, r.value(0), r.value(6), r.value(1), r.value(2), reference, signalType, r.value(5)}, unused,
                errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
    }
    return true;
}

void MontageEditor::slot_duplicateSelectedMontageClicked()
{
    const QModelIndex current = montagesView->currentIndex();
    if (!current.isValid()) {
        showCritical(kFindingTitle, tr("Please select a montage first!"));
        return;
    }
    // The values are taken out of the model now, because it is read again below and the row
    // numbers may then belong to other montages.
    const QSqlRecord source = montagesModel->record(current.row());
    const int sourceID = source.value(0).toInt();
    const QString sourceName = source.value(3).toString();
    const QString description = source.value(4).toString();

    QString error;
    bool ok = false;
    const int largest = largestMontageOrder(error, ok);
    QList<QSqlRecord> rows;
    if (ok)
        ok = selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error);
    QStringList names;  // as the viewer shows them
    for (const QSqlRecord &r : rows)
        names << MontageReader::shownName(r.value(0).toString());
    // A montage "Sleep" gives "Sleep_copy", and if that is taken "Sleep_copy_2", then
    // "Sleep_copy_3". The comparison uses the names as shown, so the copy cannot fail the
    // duplicate check because of a name that only looks the same.
    const QString name = freeName(names, sourceName + QStringLiteral("_copy"), 2, QStringLiteral("_"));

    int targetID = -1;
    if (ok && beginOperation(error)) {
        // A source another viewer deleted since the list was read would give an empty copy.
        ok = montageIsStored(sourceID, error) && insertMontageRow(name, description, largest + 1, targetID, error)
             && copyMontageRows(sourceID, targetID, error);
        if (ok)
            ok = commitOperation(error);
        else
            rollbackOperation();
    } else {
        ok = false;
    }
    // After a rollback this removes nothing but brings the list up to date, for instance when the
    // source montage has been deleted by another viewer.
    montagesModel->select();
    if (!ok) {
        qCritical().noquote() << "Unable to copy data into the new row of the database! " + error;
        showCritical(kErrorTitle,
                     tr("Unable to copy data into the new row of the database!") + QLatin1Char('\n') + error);
        return;
    }
    currentMontageID = targetID;
    for (int row = 0; row < montagesModel->rowCount(); ++row)
        if (montagesModel->record(row).value(0).toInt() == targetID) {
            montagesView->selectRow(row);
            break;
        }
    openChainsOfCurrentMontage();
}

// Puts the header's sections back in model order after the model was re-read in the new order.
static void resetVerticalHeader(QTableView *view)
{
    // Dragging changes only the order of the sections on the screen. Once the model has been read
    // in the stored order, the old displacement would be applied a second time. With row 2 dragged
    // to the top the sections stand 2, 0, 1; moving 0 to its place gives 0, 2, 1, and moving 1
    // gives 0, 1, 2. After a failed write this also puts the row back where it was.
    QHeaderView *header = view->verticalHeader();
    // moveSection() emits sectionMoved, which is connected to the slots that store the order.
    // Unblocked, this loop would write to the database and read the model again with each step.
    const bool blocked = header->blockSignals(true);
    for (int logical = 0; logical < header->count(); ++logical)
        header->moveSection(header->visualIndex(logical), logical);
    header->blockSignals(blocked);
}

void MontageEditor::slot_montagesViewVerticalHeaderSectionMoved(int, int, int)
{
    // The arguments of the signal are not needed, since the header already has the new
    // arrangement. Position p on the screen shows model row logicalIndex(p): with montages 7, 8
    // and 9 and the last dragged to the top, the pairs are 9 with 0, 7 with 1 and 8 with 2.
    QHeaderView *header = montagesView->verticalHeader();
    QList<QPair<int, int>> orders;  // montageID, new order
    for (int p = 0; p < montagesModel->rowCount(); ++p)
        orders << qMakePair(montagesModel->record(header->logicalIndex(p)).value(0).toInt(), p);
    QString error;
    // All rows are numbered again and not just the moved one, so a single transaction keeps a
    // failure from leaving two montages with the same order.
    bool ok = beginOperation(error);
    for (const auto &o : orders) {
        if (!ok)
            break;
        ok = dbConn.executeUpdateQuery(QStringLiteral("montages"), {QStringLiteral("montageOrder")}, {o.second},
                                       QStringLiteral("WHERE montageID = ?"), error, {o.first});
    }
    if (ok)
        ok = commitOperation(error);
    else
        rollbackOperation();
    montagesModel->select();
    resetVerticalHeader(montagesView);
    if (!ok) {
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
    }
}

void MontageEditor::slot_montageChainsViewVerticalHeaderSectionMoved(int, int, int)
{
    // Each row names its own chain, so the new orders do not depend on the old ones having no gaps.
    QHeaderView *header = montageChainsView->verticalHeader();
    // The list is complete before the first update, so it comes from one state of the model. Each
    // chain gets its position on the screen as its order, starting at 0.
    QList<QPair<int, int>> orders;  // montageChainID, new order
    for (int p = 0; p < montageChainsModel->rowCount(); ++p)
        orders << qMakePair(montageChainsModel->record(header->logicalIndex(p)).value(0).toInt(), p);
    QString error;
    bool ok = beginOperation(error);
    for (const auto &o : orders) {
        if (!ok)
            break;
        // The condition on the montage goes beyond the identifier, so a reorder can change chains
        // of the montage on display only.
        ok = dbConn.executeUpdateQuery(QStringLiteral("montageChains"), {QStringLiteral("montageChainOrder")},
                                       {o.second}, QStringLiteral("WHERE montageChainID = ? AND montageID = ?"),
                                       error, {o.first, currentMontageID});
        if (!ok)
            qCritical().noquote() << "Query failed. - DB Error: " + error;
    }
    if (ok)
        ok = commitOperation(error);
    else
        rollbackOperation();
    montageChainsModel->select();
    resetVerticalHeader(montageChainsView);
    if (!ok) {
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
    }
}

bool MontageEditor::renumberChainsInOperation(int montageID, QString &errorText)
{
    // Numbers the chains of a montage from 0 without gaps and keeps their order; the identifier
    // decides between equal ones. Orders 0, 2, 2, 5 become 0, 1, 2, 3. It neither begins nor
    // commits, so deleteTableRow() can make it part of its own transaction.
    QList<QSqlRecord> rows;
    if (!selectRows(QStringLiteral("SELECT montageChainID FROM montageChains WHERE montageID = ? ORDER BY "
                                   "montageChainOrder, montageChainID"),
                    {montageID}, rows, errorText))
        return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (!dbConn.executeUpdateQuery(QStringLiteral("montageChains"), {QStringLiteral("montageChainOrder")}, {i},
                                       QStringLiteral("WHERE montageChainID = ?"), errorText,
                                       {rows.at(i).value(0)}))
            return false;
    }
    return true;
}

bool MontageEditor::renumberMontageChains(int montageID, QString &errorText)
{
    // The same numbering as an operation by itself, for callers that have no transaction open.
    // Within one, renumberChainsInOperation() has to be called directly.
    if (!beginOperation(errorText))
        return false;
    if (!renumberChainsInOperation(montageID, errorText)) {
        rollbackOperation();
        return false;
    }
    return commitOperation(errorText);
}

// --- page flow ---------------------------------------------------------------------------------

void MontageEditor::fetchAllRows(QSqlTableModel *model)
{
    // Rows come in portions; the row count, new orders and checks need every row of the table.
    while (model->canFetchMore())
        model->fetchMore();
}

int MontageEditor::rowOfMontage(int montageID)
{
    // The montage may lie beyond the first portion of rows, so all are loaded before the search.
    // The returned row is valid only until the model is read or sorted again, which is why callers
    // look it up anew after a select().
    fetchAllRows(montagesModel);
    for (int row = 0; row < montagesModel->rowCount(); ++row)
        if (montagesModel->record(row).value(0).toInt() == montageID)
            return row;
    return -1;
}

void MontageEditor::fillMontageFields(QLineEdit *name, QLineEdit *description)
{
    const int row = rowOfMontage(currentMontageID);
    // If the montage is not in the model, the record is empty and both fields are cleared, so the
    // name of the montage shown before does not stay on the page.
    const QSqlRecord record = row >= 0 ? montagesModel->record(row) : QSqlRecord();
    const QSignalBlocker nameBlocker(name);
    const QSignalBlocker descriptionBlocker(description);
    // setText() also clears the modified flag of a field. storeMontageField() depends on this: it
    // writes a field only after the user has typed in it, not after it was filled here.
    name->setText(record.value(3).toString());
    description->setText(record.value(4).toString());
}

void MontageEditor::slot_editSelectedMontageClicked()
{
    // Edits that are still pending are written before the montage is opened. The current row is
    // asked for after that, from the model as it then is.
    montagesModel->submitAll();
    const QModelIndex current = montagesView->currentIndex();
    if (!current.isValid()) {
        showCritical(kFindingTitle, tr("Please select a montage first!"));
        return;
    }
    montagesView->selectRow(current.row());
    currentMontageID = montagesModel->record(current.row()).value(0).toInt();
    openChainsOfCurrentMontage();
}

void MontageEditor::slot_montagesViewDoubleClicked(const QModelIndex &index)
{
    // A double click opens the montage in the name column only; in the other columns it has no
    // effect here.
    if (index.column() == 3)
        slot_editSelectedMontageClicked();
}

void MontageEditor::slot_editReferencesClicked()
{
    montageChainsModel->submitAll();
    // Reading the model again resets the view and loses the current cell. It is remembered first
    // and set again after all rows are loaded, so the same chain is selected when the user comes
    // back from the page.
    const QModelIndex current = montageChainsView->currentIndex();
    montageChainsModel->select();
    fetchAllRows(montageChainsModel);
    if (current.isValid())
        montageChainsView->setCurrentIndex(current);
    const QString filter = QStringLiteral("montageID = ") + QString::number(currentMontageID);
    // The new filter resets the reference model, and the connections of watchLookupTables() then
    // drop the cached names.
    referencesModel->setFilter(filter);
    referencesModel->select();
    fetchAllRows(referencesModel);
    fillMontageFields(montageNameOnReferences, descriptionOnReferences);
    setCurrentIndex(2);
}

void MontageEditor::slot_editSignalTypesClicked()
{
    // The same steps as for the reference page: the chain edits are stored and the chain selection
    // is kept, and then the signal types of the current montage are loaded.
    montageChainsModel->submitAll();
    const QModelIndex current = montageChainsView->currentIndex();
    montageChainsModel->select();
    fetchAllRows(montageChainsModel);
    if (current.isValid())
        montageChainsView->setCurrentIndex(current);
    const QString filter = QStringLiteral("montageID = ") + QString::number(currentMontageID);
    signalTypesModel->setFilter(filter);
    signalTypesModel->select();
    fetchAllRows(signalTypesModel);
    fillMontageFields(montageNameOnSignalTypes, descriptionOnSignalTypes);
    setCurrentIndex(3);
}

bool MontageEditor::appendRow(QSqlTableModel *model, QTableView *view, const QList<QVariant> &values)
{
    // The first value is the montage of the new row: a row of a montage that is gone would be
    // stored for nothing.
    QString gone;
    if (!montageIsStored(values.value(0).toInt(), gone)) {
        const QString text = tr("Unable to insert a new row in the database!");
        qCritical().noquote() << text << gone;
        showCritical(kErrorTitle, text + QLatin1Char('\n') + gone);
        return false;
    }
    fetchAllRows(model);
    const int oldCount = model->rowCount();
    // An empty record with the fields of the table. With the key removed, field i takes value i:
    // for a chain these are the montage, the order, the deleted mark, the type and so on. The
    // lists of the callers therefore have to follow the column order of the table from its second
    // column.
    QSqlRecord record = model->record();
    record.remove(0);  // the key: generated by the database
    for (int i = 0; i < values.size() && i < record.count(); ++i)
        record.setValue(i, values.at(i));
    // The row -1 means the end of the table. With the edit strategy of these models the record is
    // inserted in the database at once.
    const bool inserted = model->insertRecord(-1, record);
    // Read before the select() below, which sets an error of its own when it fails and could hide
    // the reason of the insert.
    const QString error = model->lastError().text();
    model->select();
    fetchAllRows(model);
    // The insert counts as successful only if the table, read again, has more rows than before.
    // The model can report success, yet the user has to see the row.
    if (!inserted || model->rowCount() <= oldCount) {
        const QString text = tr("Unable to insert a new row in the database!");
        qCritical().noquote() << text << error;
        showCritical(kErrorTitle, text + QLatin1Char('\n') + error);
        return false;
    }
    // The new row is the last one because of the sort order of the models: references and signal
    // types are sorted by their key, and chains by their order, which the caller sets above the
    // largest stored one.
    view->selectRow(model->rowCount() - 1);
    view->scrollToBottom();
    return true;
}

void MontageEditor::slot_addMontageChainClicked()
{
    // The montage's own signal type named exactly EEG, the last such row as stored. The name is
    // compared here, since engines differ in how "=" treats case and trailing blanks. A row marked
    // deleted (by another installation) is out of the montage: a chain pointing to it would never
    // be handed out.
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT signalTypesID, signalType, signalTypeDeleted FROM signalTypes WHERE "
                                   "montageID = ?"),
                    {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        showCritical(kErrorTitle, error);
        return;
    }
    // The rows are walked from the end, so that removing one does not shift those still to be
    // looked at.
    for (int i = rows.size() - 1; i >= 0; --i)
        if (rows.at(i).value(1).toString() != QLatin1String("EEG") || toInt(rows.at(i).value(2)) != 0)
            rows.removeAt(i);
    if (rows.isEmpty()) {
        const QString text = tr("Unable to retrieve data from database!");
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return;
    }
    const int signalTypeID = rows.last().value(0).toInt();
    // The new chain comes after the last one. With orders 0 .. n-1 that is n; orders another
    // installation numbered from 1 or left with a gap would give n to a stored chain, and the
    // montage readers keep one chain per order. The orders are those stored now: another
    // viewer's editor may have added a chain since this table was read.
    if (!selectRows(QStringLiteral("SELECT montageChainOrder FROM montageChains WHERE montageID = ?"),
                    {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        showCritical(kErrorTitle, error);
        return;
    }
    // Stored orders 0, 1 and 3 give 4, and a montage without chains gives 0. A NULL order counts
    // as 0 and leads to 1.
    int order = 0;
    for (const QSqlRecord &r : rows)
        order = qMax(order, toInt(r.value(0)) + 1);
    // The electrodes start empty, so checkMontageChainValidity() keeps the user on the page until
    // they are filled in or the chain is deleted.
    appendRow(montageChainsModel, montageChainsView,
              {currentMontageID, order, 0, QStringLiteral("BIPOLAR"), QString(), 0,
               signalTypeID, QStringLiteral("150, 0, 50")});
}

void MontageEditor::slot_addReferenceClicked()
{
    // Name and electrodes are empty at first, and the checks of the reference page ask for both
    // before it can be left.
    appendRow(referencesModel, referencesView,
              {currentMontageID, 0, QString(), QStringLiteral("Single electrode"), QString()});
}

void MontageEditor::slot_addSignalTypeClicked()
{
    // The type is empty and the scaling 0, and the checks of this page accept neither. A forgotten
    // row cannot reach the chains this way.
    appendRow(signalTypesModel, signalTypesView, {currentMontageID, 0, QString(), 0});
}

void MontageEditor::storeMontageField(int column, QLineEdit *field)
{
    // A field the user has not changed since it was filled or stored is not written: its text
    // may be older than the row, which another viewer may have changed meanwhile.
    if (!field->isModified())
        return;
    const QString text = field->text();
    const int row = rowOfMontage(currentMontageID);
    if (row < 0)
        return;
    // The user may have typed the stored text again. Nothing is written then, but the flag is
    // cleared so that this text is not taken for a change later.
    if (montagesModel->record(row).value(column).toString() == text) {
        field->setModified(false);
        return;
    }
    // The write goes through the model and so through its check that the row still exists. After a
    // failure the field keeps its modified flag and its text, and the next end of editing tries
    // again.
    if (!montagesModel->setData(montagesModel->index(row, column), text, Qt::EditRole)) {
        const QString error = montagesModel->lastError().text();
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
    } else {
        field->setModified(false);
    }
    // The re-read shows the new text in the montage list but loses the selection there, so the row
    // is looked up and selected again.
    montagesModel->select();
    const int again = rowOfMontage(currentMontageID);
    if (again >= 0)
        montagesView->selectRow(again);
}

void MontageEditor::slot_montageNameOnMontageChainsEditingFinished()
{
    storeMontageField(3, montageNameOnMontageChains);
}

void MontageEditor::slot_descriptionOnMontageChainsEditingFinished()
{
    storeMontageField(4, descriptionOnMontageChains);
}

bool MontageEditor::passes(const QString &finding)
{
    // The check functions report "nothing found" with an empty text; any other text is shown and
    // becomes a false.
    if (finding.isEmpty())
        return true;
    showCritical(kFindingTitle, finding);
    return false;
}

bool MontageEditor::chainCheckPasses()
{
    const QString finding = checkMontageChainValidity();
    if (finding.isEmpty())
        return true;
    // The question is asked only for this one text. All other findings of the chains leave no
    // choice and keep the user on the page.
    if (finding == chainWarning())
        // Yes: stay and correct it; No: go on with the referential chain as it is.
        return ask(QMessageBox::Warning, kFindingTitle, finding) != QMessageBox::Yes;
    showCritical(kFindingTitle, finding);
    return false;
}

bool MontageEditor::checksOfPagePass(int page)
{
    // The numbers are the indexes of the pages in the stack. Each && stops at the first check that
    // fails, so one message is shown at a time. The chain page also checks the montage names,
    // because a name can be edited there.
    switch (page) {
    case 0:
        return passes(checkNewMontageValidity());
    case 1:
        return passes(checkNewMontageValidity()) && chainCheckPasses();
    case 2:
        return passes(checkReferenceElectrodesValidity()) && passes(checkReferencesNamesValidity());
    case 3:
        return passes(checkScalingValidity()) && passes(checkSignalTypesValidity());
    default:
        return true;
    }
}

void MontageEditor::leaveChainPage()
{
    // Pending edits are written before the filter changes, since the new filter reads the model
    // again and would discard them.
    montageChainsModel->submitAll();
    // Nothing of this montage stays in the chain model; page 1 filters it again when it opens.
    montageChainsModel->setFilter(QStringLiteral("montageID = -1"));
    montageChainsModel->select();
}

void MontageEditor::finishEditing()
{
    // The chain page has to be left before the montages are read for sending, so that its pending
    // edits are among them. The page is set back to the montage list after hiding, and the next
    // opening starts there.
    if (currentIndex() == 1)
        leaveChainPage();
    createMontageXMLs(true);
    hide();
    setCurrentIndex(0);
}

void MontageEditor::slot_backMontageChainsClicked()
{
    // Both checks have to pass before anything changes; otherwise the page stays as it is, with
    // its rows and its selection.
    if (!chainCheckPasses() || !passes(checkNewMontageValidity()))
        return;
    leaveChainPage();
    setCurrentIndex(0);
}

void MontageEditor::slot_backReferencesClicked()
{
    if (!passes(checkReferenceElectrodesValidity()) || !passes(checkReferencesNamesValidity()))
        return;
    referencesModel->submitAll();
    // The chain table shows the names of references, which may just have been changed. Reading it
    // again brings the new names into the column, and all rows are loaded for the next reorder or
    // check.
    montageChainsModel->select();
    fetchAllRows(montageChainsModel);
    setCurrentIndex(1);
}

void MontageEditor::slot_backSignalTypesClicked()
{
    // The signal types are checked before the chain page comes back, since its chains point to
    // them and show their names.
    if (!passes(checkSignalTypesValidity()) || !passes(checkScalingValidity()))
        return;
    signalTypesModel->submitAll();
    montageChainsModel->select();
    fetchAllRows(montageChainsModel);
    setCurrentIndex(1);
}

void MontageEditor::slot_closeMontagesClicked()
{
    if (currentIndex() == 0 && !checksOfPagePass(0))
        return;
    finishEditing();
}

void MontageEditor::slot_closeMontageChainsClicked()
{
    if (currentIndex() == 1 && !checksOfPagePass(1))
        return;
    finishEditing();
}

void MontageEditor::closeEvent(QCloseEvent *event)
{
    // The editor is never closed for good: it hides once the page's checks pass.
    event->ignore();
    // A name or description typed just before keeps the focus, so its editing has not ended
    // yet: stored now, it is checked with the rest and sent with the montages. So does the text
    // of a table cell still being edited.
    QTableView *const views[] = {montagesView, montageChainsView, referencesView, signalTypesView};
    // The array holds one view for each page in the order of the page indexes, and currentIndex()
    // is -1 for an empty stack, so the index is tested before it is used.
    if (currentIndex() >= 0 && currentIndex() < 4)
        commitOpenCellEditor(views[currentIndex()]);
    // Only the chain page has a name and a description that can be edited. Calling the slots for a
    // field that was stored before does no harm, because they skip fields that are not modified.
    if (currentIndex() == 1) {
        slot_montageNameOnMontageChainsEditingFinished();
        slot_descriptionOnMontageChainsEditingFinished();
    }
    // A failed check leaves the window open on its page. What was typed has been stored by then,
    // so the user corrects the stored text.
    if (!checksOfPagePass(currentIndex()))
        return;
    finishEditing();
}

void MontageEditor::showEvent(QShowEvent *event)
{
    // The window can be shown without a successful init(); there are no models to walk through
    // then. Otherwise the enabled column gets an editor in each row, so that its check boxes are
    // visible without a click. A cell that already has one does not get a second.
    if (montagesModel && montagesModel->database().isValid()) {
        fetchAllRows(montagesModel);
        for (int row = 0; row < montagesModel->rowCount(); ++row)
            montagesView->openPersistentEditor(montagesModel->index(row, 5));
    }
    QStackedWidget::showEvent(event);
}

// --- deletion ----------------------------------------------------------------------------------

QString MontageEditor::chainsUsing(const char *column, int id, QString &errorText, bool &ok)
{
    // Returns the places where chains use a reference or signal type, in all montages and not only
    // in the current one, or an empty text if there are none. A failed query gives an empty text
    // too, so the caller has to look at ok before it takes the row for unused.
    QList<QSqlRecord> rows;
    // A column name cannot be bound as a value, so it becomes part of the statement text.
    // deleteTableRow() passes one of two fixed names, and nothing typed by a user may be given
    // here. The identifier is bound.
    ok = selectRows(QStringLiteral("SELECT m.montageName, c.montageChainOrder, c.montageChainElectrodes FROM "
                                   "montageChains c JOIN montages m ON m.montageID = c.montageID WHERE c.")
                        + QString::fromLatin1(column)
                        // SQL Server orders its long text type only as a VARCHAR.
                        + QStringLiteral(" = ? ORDER BY ") + ShortTextColumns::sortableText(dbConn, QStringLiteral("m.montageName"))
                        + QStringLiteral(", c.montageChainOrder"),
                    {id}, rows, errorText);
    QStringList places;
    for (const QSqlRecord &r : rows)
        // In one pass: a name or electrode text holding "%2" is no place of the text.
        places << tr("montage '%1', chain %2 (%3)")
                      .arg(r.value(0).toString(), QString::number(toInt(r.value(1)) + 1), r.value(2).toString());
    return places.join(QStringLiteral("; "));
}

bool MontageEditor::deleteTableRow(int tableKind, int row)
{
    // The kinds are numbered like the pages, and any other number gives a null model and is
    // refused below, before the database is touched.
    QSqlTableModel *model = tableKind == 0   ? montagesModel.data()
                            : tableKind == 1 ? montageChainsModel.data()
                            : tableKind == 2 ? referencesModel.data()
                            : tableKind == 3 ? signalTypesModel.data()
                                             : nullptr;
    if (!model || row < 0 || row >= model->rowCount())
        return false;
    const QSqlRecord record = model->record(row);
    const int id = record.value(0).toInt();
    // In the montage table the first column is the montage itself; in the other three the second
    // column names the montage that the row belongs to.
    const int montageID = tableKind == 0 ? id : record.value(1).toInt();
    QString error;

    // A reference or signal type that chains still point to would leave those chains without
    // one, and the montage reader would drop them: the user is told where it is used instead.
    if (tableKind == 2 || tableKind == 3) {
        bool ok = false;
        const QString places =
            chainsUsing(tableKind == 2 ? "montageChainReference" : "montageChainSignalType", id, error, ok);
        if (!ok) {
            qCritical().noquote() << "Query failed. Error: " + error;
            showCritical(kErrorTitle, error);
            return false;
        }
        if (!places.isEmpty()) {
            const QString name = record.value(3).toString();
            showCritical(kFindingTitle,
                         (tableKind == 2 ? tr("The reference '%1' is still used by: %2. Choose another reference "
                                              "for these chains before deleting it.")
                                         : tr("The signal type '%1' is still used by: %2. Choose another signal "
                                              "type for these chains before deleting it."))
                             .arg(name, places));
            return false;
        }
    }

    bool ok = beginOperation(error);
    // Does nothing once an earlier step has failed, including the start of the transaction. The
    // deletes below can therefore stand in a plain list, and the first error text is kept for the
    // message.
    const auto remove = [this, &ok, &error](const char *statement, int value) {
        if (!ok)
            return;
        QSqlQuery query(dbConn.database);
        ok = dbConn.executePreparedDeleteQuery(QString::fromLatin1(statement), {value}, query, error);
    };
    switch (tableKind) {
    case 0:
        // The montage with everything that belongs to it, or nothing of it.
        remove("DELETE FROM montageChains WHERE montageID = ?", montageID);
        remove("DELETE FROM montageReferences WHERE montageID = ?", montageID);
        remove("DELETE FROM signalTypes WHERE montageID = ?", montageID);
        remove("DELETE FROM montages WHERE montageID = ?", montageID);
        break;
    case 1:
        remove("DELETE FROM montageChains WHERE montageChainID = ?", id);
        // The chain reorder and a new chain's order rely on orders 0 .. n-1.
        if (ok)
            ok = renumberChainsInOperation(montageID, error);
        break;
    case 2:
        remove("DELETE FROM montageReferences WHERE referenceID = ?", id);
        break;
    // Only kind 3 arrives here, as all other numbers have a case of their own or were refused at
    // the start.
    default:
        remove("DELETE FROM signalTypes WHERE signalTypesID = ?", id);
        break;
    }
    // A commit that fails is already rolled back within commitOperation(). The rollback here is
    // for a step that failed before the commit, and it needs a connection that is still open.
    if (ok)
        ok = commitOperation(error);
    else if (dbConn.database.isOpen())
        rollbackOperation();
    // The model learns of the deletion only by reading the table again, because the row was
    // removed with a statement of its own and not through the model.
    model->select();
    fetchAllRows(model);
    if (tableKind == 1)
        resetVerticalHeader(montageChainsView);
    if (tableKind == 0)
        resetVerticalHeader(montagesView);
    if (!ok) {
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
        return false;
    }
    // The deleted montage may have been the one opened last. With -1 no stored row matches any
    // more, and appendRow() refuses to add rows to it.
    if (tableKind == 0 && montageID == currentMontageID)
        currentMontageID = -1;
    return true;
}
