/*
 * Draws and edits the cells of the montage tables through Qt item delegates, which turn stored
 * values (flags, identifiers, type names, "r,g,b" texts, scalings) into check boxes, combo boxes,
 * colours and line edits, and back. For the check box and combo box columns, paint() opens a
 * persistent editor, the view fills it through setEditorData(), and a user's choice emits
 * commitData, which brings the view to setModelData() and the model. The reference and signal type
 * columns store an identifier but show a name; both directions go through one MontageLookupCache,
 * keyed by the montage in column 1 of the row. That cache reads a montage's rows from the database
 * once and answers from memory until clear() is called. Deleting a row is not an edit of the cell:
 * the button delegate hands the table kind and row number to MontageEditor.
 */
#include "MontageEditorDelegates.h"

#include "MontageEditor.h"
#include "ValidityCells.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

namespace {

// The montage of a chain row: column 1 of the same row.
int montageOfRow(const QModelIndex &index)
{
    // An empty or non-numeric cell gives 0 here, and the look-ups then search for montage 0 like
    // for another montage number.
    return index.sibling(index.row(), 1).data(Qt::DisplayRole).toInt();
}

// Reads the identifier through its text, so a number and a numeric string give the same result: "
// 12 " becomes 12. An empty, NULL or non-integer value such as "7.5" gives 0, the value that
// stands for no reference. A caller that must tell NULL from a stored 0 has to test the cell
// itself, as ReferenceNameComboBoxDelegate::setModelData does.
int storedId(const QModelIndex &index)
{
    bool ok = false;
    const int id = index.data(Qt::DisplayRole).toString().trimmed().toInt(&ok);
    return ok ? id : 0;
}

// Check boxes and combo boxes stay open in every painted cell, as live controls.
void openPersistentEditorOf(QObject *delegateParent, const QModelIndex &index)
{
    // The delegate has to be a child of its view for this to work: with another parent the cast
    // gives null and no editor opens. The test for an open editor matters because this runs at
    // each paint of the cell.
    auto *view = qobject_cast<QAbstractItemView *>(delegateParent);
    if (view && index.isValid() && !view->isPersistentEditorOpen(index))
        view->openPersistentEditor(index);
}

// A choice in a combo box is stored at once, as every other edit of the tables, not only when
// the box loses the focus (closing the window takes no focus from it).
void commitOnChoice(const QAbstractItemDelegate *delegate, QComboBox *box)
{
    // The editors are made in createEditor(), which is const, while emitting commitData needs a
    // non-const delegate; hence the cast.
    auto *target = const_cast<QAbstractItemDelegate *>(delegate);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so filling
    // the box in setEditorData() does not write back to the model. Naming the delegate as the
    // receiver ends the connection when either the box or the delegate is destroyed, so the
    // captured pointers are not used after that.
    if (!QObject::connect(box, QOverload<int>::of(&QComboBox::activated), target,
                          [target, box](int) { emit target->commitData(box); }))
        qCritical().noquote() << "MontageEditorDelegates: a choice of a combo box cannot be stored at once.";
}

// The live combo boxes fill whole columns of their tables: the mouse wheel turned over one the
// user has not given the focus scrolls the table instead of choosing the next item, which would
// be stored at once.
class WheelOnlyWithFocus : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true keeps the wheel event from the box, and leaving it ignored lets Qt offer it
    // to the parent widgets. Both are needed: with false the box would change its item, and with
    // an accepted event the table would not scroll.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Wheel && box && !box->hasFocus()) {
            event->ignore();  // on to the table
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Call this once for each new box: a second call would install a second filter. The filter is a
// child of the box and is deleted with it.
void scrollsItsTable(QComboBox *box)
{
    // StrongFocus takes focus by click and Tab but not by wheel. Under a policy that includes the
    // wheel, the turn itself could give the box the focus, and the filter would then find
    // hasFocus() true and let the item change.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(new WheelOnlyWithFocus(box));
}

// Draws just the label part of a combo box, the text without frame or arrow, over the cell's
// rectangle. The live box opened by the same paint() call then covers it, so this text is what
// shows where no editor could be opened.
void paintComboLabel(QPainter *painter, const QStyleOptionViewItem &option, const QString &text)
{
    QStyleOptionComboBox box;
    box.rect = option.rect;
    box.state = option.state;
    box.currentText = text;
    QApplication::style()->drawControl(QStyle::CE_ComboBoxLabel, &box, painter);
}

}  // namespace

// --- look-up cache -----------------------------------------------------------------------------

bool MontageLookupCache::load(bool referencesTable, int montageID)
{
    // From here on both kinds of look-up run the same code; the two statements below must
    // therefore keep the order identifier, then name.
    QMap<int, Rows> &target = referencesTable ? referenceRows : signalTypeRows;
    // A montage without rows is stored as an empty list, so contains() is the right test: an
    // isEmpty() test on the rows would query the database again at each paint of such a montage.
    if (target.contains(montageID))
        return true;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString statement =
        referencesTable ? QStringLiteral("SELECT referenceID, referenceName FROM montageReferences WHERE montageID = ?")
                        : QStringLiteral("SELECT signalTypesID, signalType FROM signalTypes WHERE montageID = ?");
    // Counts the statements sent towards the database, failed ones included. Answers from the maps
    // return above and do not count.
    ++queries;
    if (!query.prepare(statement)) {
        qCritical().noquote() << query.lastError().text();
        return false;
    }
    query.addBindValue(montageID);
    if (!query.exec()) {
        qCritical().noquote() << query.lastError().text();
        return false;
    }
    Rows rows;
    while (query.next())
        rows << qMakePair(query.value(0).toInt(), query.value(1).toString());
    // next() returns false both at the end of the rows and on a read error. Without this test a
    // list cut off half way would be cached as the complete one.
    if (query.lastError().isValid()) {
        qCritical().noquote() << query.lastError().text();
        return false;
    }
    // Rows are stored after a complete read and not before, so a failed load leaves no entry and
    // the next look-up of this montage tries again.
    target.insert(montageID, rows);
    return true;
}

// Fills rows with the (identifier, name) pairs of the montage, loading them on first use. The
// return value tells a failed load from a montage without references, since rows comes back empty
// in both cases; what rows held before is overwritten either way.
bool MontageLookupCache::references(int montageID, Rows &rows)
{
    const bool ok = load(true, montageID);
    rows = referenceRows.value(montageID);
    return ok;
}

// Same contract as references(), on the signal types: false means the load failed, true with empty
// rows means the montage has none.
bool MontageLookupCache::signalTypes(int montageID, Rows &rows)
{
    const bool ok = load(false, montageID);
    rows = signalTypeRows.value(montageID);
    return ok;
}

// Searches the montage's rows in order. An unknown identifier, 0 for no reference and a failed
// load give the same empty text, so a caller that must tell them apart also has to look at the
// identifier.
QString MontageLookupCache::referenceName(int montageID, int id)
{
    Rows rows;
    references(montageID, rows);
    for (const auto &r : rows)
        if (r.first == id)
            return r.second;
    return QString();
}

// Like referenceName(), an empty text stands for an identifier the montage does not hold as well
// as for a failed load.
QString MontageLookupCache::signalTypeName(int montageID, int id)
{
    Rows rows;
    signalTypes(montageID, rows);
    for (const auto &r : rows)
        if (r.first == id)
            return r.second;
    return QString();
}

// The reverse of referenceName(). The comparison is exact, case included, so "avg" does not find
// "AVG", and the first row of that name wins. The result for no match is -1 and not 0, because 0
// is stored as "no reference" and a failed search must not look like that choice.
int MontageLookupCache::referenceId(int montageID, const QString &name)
{
    Rows rows;
    references(montageID, rows);
    for (const auto &r : rows)
        if (r.second == name)
            return r.first;
    return -1;
}

// The reverse of signalTypeName(), by exact name; -1 for a name the montage does not hold, which
// setModelData() takes as "change nothing".
int MontageLookupCache::signalTypeId(int montageID, const QString &name)
{
    Rows rows;
    signalTypes(montageID, rows);
    for (const auto &r : rows)
        if (r.second == name)
            return r.first;
    return -1;
}

// load() answers from the maps once a montage is in them, so a reference or signal type that was
// added, renamed or deleted in the database shows in the combo boxes' look-ups only after this
// call. Boxes that are already open keep the items they were filled with.
void MontageLookupCache::clear()
{
    referenceRows.clear();
    signalTypeRows.clear();
}

// --- tool tips ---------------------------------------------------------------------------------

bool showDelegateToolTip(QHelpEvent *event, QAbstractItemView *view, const QModelIndex &index, const QString &tip)
{
    if (!event || !view)
        return false;
    // A cell whose value cannot become text, such as an invalid QVariant, gets no tip from here.
    if (event->type() == QEvent::ToolTip && index.data(Qt::DisplayRole).canConvert<QString>()) {
        QToolTip::showText(event->globalPos(), tip, view);
        // true tells the caller that the event is dealt with. The helpEvent() methods join this
        // result with the base class by ||, so the base class runs just when no tip was shown.
        return true;
    }
    return false;
}

// Shared by the text columns: a derived class supplies its tip through toolTipText(), and the
// handling of the event stays here.
bool ToolTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(event, view, index, toolTipText())
           || QStyledItemDelegate::helpEvent(event, view, option, index);
}

QWidget *ToolTipDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    return holdingAnyLength(QStyledItemDelegate::createEditor(parent, option, index));
}

QString ToolTipDelegateMontageName::toolTipText() const { return tr("Double click to edit the montage name"); }
QString ToolTipDelegateMontageDescription::toolTipText() const { return tr("Double click to edit the description"); }
QString ToolTipDelegateMontageChainsElectrodes::toolTipText() const
{
    return tr("Type in the electrodes that are part of the chain separated by commas, e.g. Fp2, F8, FT10, T8, P8");
}
QString ToolTipDelegateMontageReferencesReferenceName::toolTipText() const
{
    return tr("Double click to edit the reference name");
}
QString ToolTipDelegateMontageReferencesReferenceElectrodes::toolTipText() const
{
    return tr("Type in the electrodes that are included in the reference separated by commas, e.g. Fp2, F8, FT10, "
              "T8, P8");
}
QString ToolTipDelegateSignalTypesSignalType::toolTipText() const
{
    return tr("Double click to edit the name of the signal type");
}

// --- enabled flag ------------------------------------------------------------------------------

void BooleanItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem copy = option;
    copy.displayAlignment = Qt::AlignCenter;
    copy.decorationAlignment = Qt::AlignCenter;
    QStyleOptionButton box;
    box.rect = copy.rect;
    // Exactly 1 counts as enabled; 0, an empty cell and other numbers are drawn unchecked.
    // setEditorData() applies the same test, so the drawn box and the live one agree.
    box.state = QStyle::State_Enabled
                | (index.data(Qt::DisplayRole).toInt() == 1 ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
    openPersistentEditorOf(parent(), index);
}

QWidget *BooleanItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    // Without a valid cell there is no flag to edit, and the choice of an editor is left to the
    // base class.
    if (!index.isValid())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QCheckBox(parent);
    // toggled also fires when the state is changed from code, which is why setEditorData() blocks
    // the signals of the box while it fills it.
    if (!connect(box, &QCheckBox::toggled, this, &BooleanItemDelegate::slot_Toggled))
        qCritical().noquote() << "BooleanItemDelegate::createEditor - unable to allocate memory.";
    return box;
}

// One slot serves the boxes of the whole column, so sender() is what names the box to commit. It
// is null when the slot is called directly and not through a signal, and then nothing is stored.
void BooleanItemDelegate::slot_Toggled(bool)
{
    // Every click is stored at once.
    if (auto *box = qobject_cast<QWidget *>(sender()))
        emit commitData(box);
}

void BooleanItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QCheckBox *>(editor);
    if (!index.isValid() || !box) {
        if (!box)
            qCritical().noquote() << "BooleanItemDelegate::setEditorData - unexpected editor.";
        return;
    }
    // Without the block, showing a stored 1 in a fresh, unchecked box would emit toggled, and
    // slot_Toggled() would write the value just read back to the model. The former block state is
    // restored afterwards and not simply set to false.
    const bool blocked = box->blockSignals(true);
    box->setChecked(index.data(Qt::DisplayRole).toInt() == 1);
    box->blockSignals(blocked);
}

void BooleanItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QCheckBox *>(editor);
    if (!index.isValid() || !box) {
        if (!box)
            qCritical().noquote() << "BooleanItemDelegate::setModelData - unexpected editor.";
        return;
    }
    // Writes the number 1 or 0, the form that paint() and setEditorData() compare with.
    if (!model->setData(index, box->isChecked() ? 1 : 0, Qt::EditRole))
        qCritical().noquote() << "BooleanItemDelegate::setModelData - error while setting data to model.";
}

void BooleanItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool BooleanItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(event, view, index, tr("Click if you want the montage to be in the list of montages"))
           || QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- fixed-list combo boxes --------------------------------------------------------------------

namespace {

// The item of a stored type, found without regard to case: the checks and the montage module
// take a type another installation stored in other letters ("referential") as that type.
int itemOfType(const QStringList &items, const QString &value)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).compare(value, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QComboBox *fixedListEditor(QWidget *parent, const QStringList &items, const QString &value)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    // The box is set to the stored type before commitOnChoice() connects it. With no match, the
    // current item is the one QComboBox selects by itself when it receives its first items.
    const int found = itemOfType(items, value);
    if (found >= 0)
        box->setCurrentIndex(found);
    return box;
}

}  // namespace

// These texts are both shown and stored, so they are not translated; a translated item would end
// up in the database.
ChainTypeComboBoxDelegate::ChainTypeComboBoxDelegate(QObject *parent)
    : QItemDelegate(parent), items{QStringLiteral("BIPOLAR"), QStringLiteral("REFERENTIAL")}
{
}

void ChainTypeComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    paintComboLabel(painter, option, index.data(Qt::DisplayRole).toString());
    openPersistentEditorOf(parent(), index);
}

QWidget *ChainTypeComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                 const QModelIndex &index) const
{
    // The order of the three steps is free, but each is needed: the list, the storing of a choice
    // at once, and the wheel going on to the table.
    QComboBox *box = fixedListEditor(parent, items, index.data(Qt::DisplayRole).toString());
    commitOnChoice(this, box);
    scrollsItsTable(box);
    return box;
}

void ChainTypeComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ChainTypeComboBoxDelegate::setEditorData - unexpected editor.";
        return;
    }
    const int found = itemOfType(items, index.data(Qt::DisplayRole).toString());
    // A type outside the list has no item to select; the box is left as it is and the case is
    // logged.
    if (found < 0) {
        qCritical().noquote() << "ChainTypeComboBoxDelegate::setEditorData - not able to set index on combobox.";
        return;
    }
    box->setCurrentIndex(found);
}

// Runs when the view takes over the editor's value, which happens at a choice and also when the
// box loses the focus, so it has to cope with an unchanged box. With "referential" stored and
// "REFERENTIAL" shown, the comparison below finds them equal and the model is not touched.
void ChainTypeComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ChainTypeComboBoxDelegate::setModelData - unexpected editor.";
        return;
    }
    // The type as stored, in whatever letters, stays as it is.
    if (box->currentText().compare(index.data(Qt::DisplayRole).toString(), Qt::CaseInsensitive) == 0)
        return;
    if (!model->setData(index, box->currentText(), Qt::EditRole))
        qCritical().noquote() << "ChainTypeComboBoxDelegate::setModelData - setData to model failed. Change not applied.";
}

void ChainTypeComboBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                     const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool ChainTypeComboBoxDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(event, view, index, tr("Select the chain type: BIPOLAR or REFERENTIAL"))
           || QItemDelegate::helpEvent(event, view, option, index);
}

// The same three English texts stand in shownType() and in setModelData(). A type added here has
// to be added in both, otherwise its translation is shown but cannot be turned back into the
// untranslated text. The order here is the order in the box.
ReferenceTypeComboBoxDelegate::ReferenceTypeComboBoxDelegate(QObject *parent)
    : QItemDelegate(parent), items{tr("Single electrode"), tr("Average reference"), tr("Priority list")}
{
}

void ReferenceTypeComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    paintComboLabel(painter, option, shownType(index.data(Qt::DisplayRole).toString()));
    openPersistentEditorOf(parent(), index);
}

// The database keeps the untranslated type; the list shows its translation. A stored type looked
// up as stored would match no item of a translated list, so the box would show the first type
// and store it once it loses the focus.
QString ReferenceTypeComboBoxDelegate::shownType(const QString &stored) const
{
    // The comparison ignores case, as itemOfType() does, and the result has the spelling of the
    // list: a stored "average reference" gives the translation of "Average reference".
    for (const char *text : {"Single electrode", "Average reference", "Priority list"})
        if (stored.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return tr(text);
    // A type outside the three known ones is shown as stored, so the cell does not hide what the
    // database holds.
    return stored;
}

QWidget *ReferenceTypeComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                     const QModelIndex &index) const
{
    QComboBox *box = fixedListEditor(parent, items, shownType(index.data(Qt::DisplayRole).toString()));
    commitOnChoice(this, box);
    scrollsItsTable(box);
    return box;
}

void ReferenceTypeComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceTypeComboBoxDelegate::setEditorData - unexpected editor.";
        return;
    }
    // A case-sensitive search is enough here, because shownType() has already brought a known type
    // to the exact text of the list item.
    const int found = box->findText(shownType(index.data(Qt::DisplayRole).toString()),
                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0) {
        qCritical().noquote() << "ReferenceTypeComboBoxDelegate::setEditorData - not able to set index on combobox.";
        return;
    }
    box->setCurrentIndex(found);
}

void ReferenceTypeComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceTypeComboBoxDelegate::setModelData - unexpected editor.";
        return;
    }
    // The list shows translated texts; the database keeps the untranslated ones.
    QString value = box->currentText();
    // Turns the chosen translation back into its untranslated text, the reverse of shownType().
    // This has to come before the comparison with the stored value, which is untranslated;
    // comparing the translation would make an untouched cell look changed in a translated program.
    for (const char *text : {"Average reference", "Single electrode", "Priority list"})
        if (value == tr(text)) {
            // The untranslated text is plain ASCII, so fromLatin1 gives it back unchanged.
            value = QString::fromLatin1(text);
            break;
        }
    // The type as stored, in whatever letters, stays as it is.
    if (value.compare(index.data(Qt::DisplayRole).toString(), Qt::CaseInsensitive) == 0)
        return;
    if (!model->setData(index, value, Qt::EditRole))
        qCritical().noquote()
            << "ReferenceTypeComboBoxDelegate::setModelData - setData to model failed. Change not applied.";
}

void ReferenceTypeComboBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                         const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool ReferenceTypeComboBoxDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(
               event, view, index,
               tr("Select 'Single electrode' if you want the reference to be one specific electrode. Then type in the "
                  "electrode label in the field 'Electrodes'. Select 'Average reference' if you want the reference "
                  "to be an average of electrodes. Then type in the electrodes that should be included in the "
                  "average in the field 'Electrodes'."))
           || QItemDelegate::helpEvent(event, view, option, index);
}

// --- database combo boxes ----------------------------------------------------------------------

ReferenceNameComboBoxDelegate::ReferenceNameComboBoxDelegate(QTableView *v, MontageLookupCache *c)
    : QStyledItemDelegate(v), view(v), cache(c)
{
}

// The name stands in for the stored identifier; the montage is that of the painted row.
void ReferenceNameComboBoxDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills in the option first and would leave the identifier as the text; the
    // name has to be set after it. paint() below does not go through this method, but
    // QStyledItemDelegate uses it for its size hint, so a column fitted to its contents is
    // measured by the name.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = cache->referenceName(montageOfRow(index), storedId(index));
}

QString ReferenceNameComboBoxDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    return QStyledItemDelegate::displayText(value, locale);
}

void ReferenceNameComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    paintComboLabel(painter, option, cache->referenceName(montageOfRow(index), storedId(index)));
    openPersistentEditorOf(parent(), index);
}

QWidget *ReferenceNameComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                     const QModelIndex &index) const
{
    MontageLookupCache::Rows rows;
    // If the references cannot be loaded, no editor is made: an incomplete box could otherwise be
    // taken for the montage's list. The cell then has no persistent editor, so the next paint
    // tries again.
    if (!cache->references(montageOfRow(index), rows))
        return nullptr;
    auto *box = new QComboBox(parent);
    // The empty item comes first and stands for no reference. setEditorData() finds it by its
    // empty text when the stored identifier is 0.
    box->addItem(QString());
    for (const auto &r : rows)
        box->addItem(r.second);
    commitOnChoice(this, box);
    scrollsItsTable(box);
    return box;
}

void ReferenceNameComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceNameComboBoxDelegate::setEditorData - unexpected editor.";
        return;
    }
    // A reference this montage does not hold shows no item (the empty one means no reference).
    const int stored = storedId(index);
    const QString name = cache->referenceName(montageOfRow(index), stored);
    // The identifier decides, since the name is empty in two cases. Stored 0 gives an empty name
    // and findText() selects the empty item; stored 7 that the montage does not hold also gives an
    // empty name but leads to -1. Without that distinction the box would show "no reference" for
    // 7, and the next commit would store 0 over it.
    const int found = stored != 0 && name.isEmpty() ? -1 : box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(found);
}

void ReferenceNameComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceNameComboBoxDelegate::setModelData - unexpected editor.";
        return;
    }
    // The reference of exactly the chosen name in the chain's montage; the empty item stands
    // for no reference, stored as 0 like a new chain's, so the chain keeps its place among the
    // chains without reference (an empty text is no integer).
    // No item shown, none chosen: the stored reference stays.
    if (box->currentIndex() < 0)
        return;
    const QString name = box->currentText();
    // 0 stays the result for the empty item; a name replaces it with the identifier from the
    // cache.
    int id = 0;
    if (!name.isEmpty()) {
        id = cache->referenceId(montageOfRow(index), name);
        // The box can be older than the cache: after clear() and a reload, the name it shows may
        // no longer belong to the montage. The stored reference is then kept.
        if (id < 0)
            return;
    }
    // storedId() gives 0 for a NULL cell too. The second test lets the empty item turn NULL into a
    // real 0, while a cell that already holds 0 is not written again.
    if (storedId(index) == id && !index.data(Qt::DisplayRole).isNull())
        return;
    if (!model->setData(index, id, Qt::EditRole))
        qCritical().noquote()
            << "ReferenceNameComboBoxDelegate::setModelData - setData to model failed. Change not applied.";
}

void ReferenceNameComboBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                         const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool ReferenceNameComboBoxDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *v,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !v)
        return false;
    return showDelegateToolTip(
               event, v, index,
               tr("If the chain type is REFERENTIAL, please select the reference electrode in the list. You can select "
                  "one specific electrode e.g. Cz or an average of electrodes e.g. AVG. Click on 'Edit references' to "
                  "change the list of electrodes."))
           || QStyledItemDelegate::helpEvent(event, v, option, index);
}

// Built like ReferenceNameComboBoxDelegate: the view is the parent that paint() relies on, and the
// cache has to outlive the delegate.
ReferenceSigTypeComboBoxDelegate::ReferenceSigTypeComboBoxDelegate(QTableView *v, MontageLookupCache *c)
    : QStyledItemDelegate(v), view(v), cache(c)
{
}

void ReferenceSigTypeComboBoxDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // As for the references, the name is put in after the base class has set the identifier as the
    // text, and serves the size hint of the column.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = cache->signalTypeName(montageOfRow(index), storedId(index));
}

QString ReferenceSigTypeComboBoxDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    return QStyledItemDelegate::displayText(value, locale);
}

void ReferenceSigTypeComboBoxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    paintComboLabel(painter, option, cache->signalTypeName(montageOfRow(index), storedId(index)));
    openPersistentEditorOf(parent(), index);
}

// Offers the signal types of the row's montage. Unlike the list of references it has no empty
// item, so a choice in this box names a row of the cache. When the load fails no editor is opened,
// and the next paint tries again.
QWidget *ReferenceSigTypeComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                        const QModelIndex &index) const
{
    MontageLookupCache::Rows rows;
    if (!cache->signalTypes(montageOfRow(index), rows))
        return nullptr;
    auto *box = new QComboBox(parent);
    for (const auto &r : rows)
        box->addItem(r.second);
    commitOnChoice(this, box);
    scrollsItsTable(box);
    return box;
}

void ReferenceSigTypeComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceSigTypeComboBoxDelegate::setEditorData - unexpected editor.";
        return;
    }
    // A signal type this montage does not hold shows no item, not the first one.
    const QString name = cache->signalTypeName(montageOfRow(index), storedId(index));
    // With -1 the box shows no item, and setModelData() returns early on that index, so an unknown
    // identifier stays stored until the user makes a choice.
    box->setCurrentIndex(name.isEmpty() ? -1 : box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ReferenceSigTypeComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                    const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box) {
        qCritical().noquote() << "ReferenceSigTypeComboBoxDelegate::setModelData - unexpected editor.";
        return;
    }
    // No item shown, or a text that names no signal type of the montage (none chosen), changes
    // nothing.
    if (box->currentIndex() < 0)
        return;
    const int id = cache->signalTypeId(montageOfRow(index), box->currentText());
    // An identifier equal to the stored one is not written, which keeps a mere loss of focus from
    // marking the row as changed.
    if (id < 0 || storedId(index) == id)
        return;
    if (!model->setData(index, id, Qt::EditRole))
        qCritical().noquote()
            << "ReferenceSigTypeComboBoxDelegate::setModelData - setData to model failed. Change not applied.";
}

void ReferenceSigTypeComboBoxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                            const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool ReferenceSigTypeComboBoxDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *v,
                                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !v)
        return false;
    return showDelegateToolTip(event, v, index,
                               tr("Select the signal type, e.g. EEG or ECG. If the signal type is not in the list, "
                                  "click on 'Edit signal types' and add a new one."))
           || QStyledItemDelegate::helpEvent(event, v, option, index);
}

// --- colour ------------------------------------------------------------------------------------

void ORVColorDialog::slot_colorSelected(QColor) { colorAccepted = true; }

// Reads "red,green,blue", with blanks around the numbers allowed: "255, 0, 0" gives red. Fewer
// than three parts, as in an empty cell, give false and leave colour untouched. A part that is no
// number counts as 0, parts after the third are ignored, and the colour is opaque.
bool ColorEditorDelegate::colourOf(const QString &text, QColor &colour)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    colour = QColor(parts.at(0).trimmed().toInt(), parts.at(1).trimmed().toInt(), parts.at(2).trimmed().toInt(), 255);
    return true;
}

void ColorEditorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QColor colour;
    // A text that is no colour leaves the cell unfilled; the base class is not called, so the raw
    // text is not drawn either.
    if (colourOf(index.data(Qt::DisplayRole).toString(), colour))
        painter->fillRect(option.rect, colour);
}

QWidget *ColorEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *dialog = new ORVColorDialog(parent);
    // The flag has to be false before the dialog is shown, so that closing it without a confirmed
    // colour changes nothing.
    dialog->colorAccepted = false;
    if (!connect(dialog, &QColorDialog::colorSelected, dialog, &ORVColorDialog::slot_colorSelected))
        qCritical().noquote() << "ColorEditorDelegate::createEditor - Not able to allocate Object.";
    return dialog;
}

void ColorEditorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *dialog = qobject_cast<ORVColorDialog *>(editor);
    if (!index.isValid() || !dialog) {
        if (!dialog)
            qCritical().noquote() << "ColorEditorDelegate::setEditorData - unexpected editor.";
        return;
    }
    QColor colour;
    // Without a stored colour the dialog keeps its own start colour, and the custom colours below
    // are not set on this call.
    if (!colourOf(index.data(Qt::DisplayRole).toString(), colour))
        return;
    dialog->setCurrentColor(colour);
    // The custom colours belong to QColorDialog as a class, not to this dialog: these three slots
    // change for the other colour dialogs of the program too.
    QColorDialog::setCustomColor(0, Qt::green);
    QColorDialog::setCustomColor(1, Qt::red);
    QColorDialog::setCustomColor(2, Qt::gray);
}

void ColorEditorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *dialog = qobject_cast<ORVColorDialog *>(editor);
    if (!index.isValid() || !dialog) {
        if (!dialog)
            qCritical().noquote() << "ColorEditorDelegate::setModelData - unexpected editor.";
        return;
    }
    // A cancelled dialog leaves the colour as it was.
    if (!dialog->colorAccepted)
        return;
    // Uses up the confirmation, so that a second commit from the same dialog does not write the
    // colour again.
    dialog->colorAccepted = false;
    const QColor c = dialog->currentColor();
    // Writes the form colourOf() reads, so a colour survives the round trip: red 0, green 128,
    // blue 255 become "0,128,255". The alpha value is not stored.
    const QString text = QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
    if (!model->setData(index, text, Qt::EditRole))
        qCritical().noquote() << "ColorEditorDelegate::setModelData - error while setting data to model.";
}

bool ColorEditorDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(event, view, index, tr("Double click on the field to change the color of the curves"))
           || QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- scaling -----------------------------------------------------------------------------------

QWidget *LineEditIntegerDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Up to five digits may be typed. A validator, not an input mask: a mask would show a stored
    // value it cannot hold (7.5, 123456) as other digits (75, 12345) and store those when the
    // cell is left untouched.
    auto *edit = new QLineEdit(parent);
    // The validator checks what is typed, not what setText() puts in, which is why a stored 7.5
    // can be shown as it is. It is a child of the line edit and is deleted with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,5}")), edit));
    return edit;
}

void LineEditIntegerDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit) {
        qCritical().noquote() << "LineEditIntegerDelegate::setEditorData - unexpected editor.";
        return;
    }
    // The value goes in as text, not as an integer, so that a scaling that is no whole number
    // appears unaltered.
    edit->setText(index.data(Qt::DisplayRole).toString());
}

void LineEditIntegerDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit) {
        qCritical().noquote() << "LineEditIntegerDelegate::setModelData - unexpected editor.";
        return;
    }
    // An emptied cell is no number: the engine would refuse it or store nothing usable, so the
    // scaling stays as it was.
    const QString text = edit->text().trimmed();
    bool ok = false;
    // toInt() also refuses a stored value such as "7.5" left in the field, so that value stays in
    // the model as it was. Leading zeros vanish: "00042" is stored as 42.
    const int value = text.toInt(&ok);
    if (!ok) {
        qWarning().noquote() << "LineEditIntegerDelegate::setModelData - no number entered. Change not applied.";
        return;
    }
    if (!model->setData(index, value, Qt::EditRole))
        qCritical().noquote() << "LineEditIntegerDelegate::setModelData - setData to model failed. Change not applied.";
}

void LineEditIntegerDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool LineEditIntegerDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view)
        return false;
    return showDelegateToolTip(event, view, index,
                               tr("Double click to edit the scaling of the signal in units per cm as it should be "
                                  "displayed by default."))
           || QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- delete button -----------------------------------------------------------------------------

MontageDelButtonDelegate::MontageDelButtonDelegate(QTableView *view, int kind, MontageEditor *e)
    : QItemDelegate(view), tableKind(kind), editor(e)
{
}

// Centres a square of 20 by 20 pixels in the cell: a cell with left 100 and width 50 gives x = 100
// + 25 - 10 = 115. In a cell smaller than 20 pixels the square reaches over the edges. paint() and
// editorEvent() both use this method, so the drawn icon and the place that takes the click stay
// together.
QRect MontageDelButtonDelegate::buttonRect(const QRect &cell)
{
    const int x = static_cast<int>(cell.left() + cell.width() / 2.0f - 10.0f);
    const int y = static_cast<int>(cell.top() + cell.height() / 2.0f - 10.0f);
    return QRect(x, y, 20, 20);
}

void MontageDelButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The base class is not called, so the highlight of a selected row has to be painted here,
    // before the button; otherwise this cell would stay unmarked in a selected row.
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    // Created at the first paint and then kept, so the image is not loaded again for each cell and
    // no icon is made before the application runs.
    static const QIcon resourceIcon(QStringLiteral(":file_/Resources/Viewer/recyclebinicon.png"));
    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.state = QStyle::State_Enabled | QStyle::State_Off;
    button.features = QStyleOptionButton::Flat;
    // An icon without sizes means the resource could not be loaded; the style's own trash icon
    // then takes its place, so the button does not end up blank.
    button.icon = resourceIcon.availableSizes().isEmpty() ? QApplication::style()->standardIcon(QStyle::SP_TrashIcon)
                                                          : resourceIcon;
    button.iconSize = QSize(20, 20);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

// A key typed on the cell would otherwise open a number editor on the mark: a 1 typed there
// takes the row out of the montages sent while the table still shows it.
QWidget *MontageDelButtonDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // A null editor tells the view that this cell cannot be edited, whichever way the edit was
    // started.
    return nullptr;
}

// The view offers the events on the cell here before it starts an edit. Events other than the
// release of the left button return false and are left to the view.
bool MontageDelButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    // The cast relies on the type test above: an event of type MouseButtonRelease is a
    // QMouseEvent.
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (editor->ask(QMessageBox::Question, tr("Delete"), tr("Do you really want to delete this?")) != QMessageBox::Yes)
        return false;
    const QRect square = buttonRect(option.rect);
    const QPoint p = mouse->pos();
    // Both the cell's rectangle and the mouse position are in the coordinates of the view's
    // viewport, so they compare directly. The borders are strict: with square.left() at 115, x
    // from 116 to 134 counts as inside.
    const bool inside = p.x() > square.left() && p.x() < square.left() + 20 && p.y() > square.top()
                        && p.y() < square.top() + 20;
    // The cell's own value is a mark, and a row is passed on for deletion just while that mark is
    // 0; an empty cell reads as 0 too. The row number is that of the model index at the moment of
    // the call, so it must not be kept after the deletion.
    if (inside && index.data(Qt::DisplayRole).toInt() == 0)
        editor->deleteTableRow(tableKind, index.row());
    return true;
}

bool MontageDelButtonDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (!event || !view)
        return false;
    // The test of showDelegateToolTip() stands here negated, because the tip depends on tableKind
    // and is chosen after it.
    if (event->type() != QEvent::ToolTip || !index.data(Qt::DisplayRole).canConvert<QString>())
        return QItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    switch (tableKind) {
    case 0: tip = tr("Click to delete the montage"); break;
    case 1: tip = tr("Click to delete the montage chain"); break;
    case 2: tip = tr("Click to delete the reference"); break;
    case 3: tip = tr("Click to delete the signal type"); break;
    // A kind outside 0 to 3 has no tip; the event still counts as handled, so the base class shows
    // nothing either.
    default: return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
