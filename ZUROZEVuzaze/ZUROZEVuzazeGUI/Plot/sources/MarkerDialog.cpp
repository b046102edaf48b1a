/*
 * Asks the user for the type, comment and channel of a marker and reports the answer through
 * signals. init() has to succeed before an edit, because it creates the label that
 * setInitEditInformation() writes to. prepareForMarker() starts each opening and clears the
 * per-marker state, so setInitEditInformation() must follow it when a stored marker is edited.
 * Types live in two maps: selectableTypes backs the combo box, while pluginTypes holds types whose
 * markers keep their type. slot_insertMarker() reads all this state and emits an insert or an edit
 * signal; cancelling, closing and rejecting end in abortDialog().
 */
#include "MarkerDialog.h"

#include "EncryptedJsonSettings.h"
#include "MarkerDialogForm.h"
#include "SettingsPaths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <limits>
#include <new>

namespace {

// Combo box entries may end in a star that the keys of selectableTypes lack, so texts pass through
// here before a lookup: "Spike*" becomes "Spike". A lookup succeeds only if the key equals the
// shown name without stars.
QString withoutStars(QString text)
{
    return text.remove(QLatin1Char('*'));
}

}  // namespace

bool isSingleChannelType(const s_markerType &type)
{
    // Only the part before the first "__;__" decides: "singleChannel__;__x" counts as single
    // channel. Splitting an empty text still yields one (empty) part, so first() is valid.
    const QString mode = type.selectionType.split(QStringLiteral("__;__")).first();
    return mode.compare(QStringLiteral("singleChannel"), Qt::CaseInsensitive) == 0;
}

// The three input widgets must exist before build() is called, as their pointers are passed by
// value, while the labels are passed by address to be filled in. retranslateUi() uses the labels
// and both buttons, so it comes last.
void Ui::markerDialog::setupUi(QDialog *dialog)
{
    // A small fixed box beside the drawn marker.
    MarkerDialogForm::Shape shape;
    shape.objectName = QStringLiteral("markerDialog");
    shape.size = QSize(220, 200);
    shape.policy = QSizePolicy::Maximum;
    shape.maximumSize = QSize(220, 201);
    shape.acceptButtonName = QStringLiteral("insertMarkerBtn");
    markerTypeComboBox = new QComboBox(dialog);
    markerCommentTextEdit = new QLineEdit(dialog);
    markerDialogListWidget = new QListWidget(dialog);
    const MarkerDialogForm::Frame frame = MarkerDialogForm::build(
        dialog, shape,
        {{&markerTypeLbl, "markerTypeLbl", markerTypeComboBox, "markerTypeComboBox"},
         {&commentMarkerLbl, "commentMarkerLbl", markerCommentTextEdit, "markerCommentTextEdit"},
         {&selectChannelLbl, "selectChannelLbl", markerDialogListWidget, "markerDialogListWidget"}});
    gridLayout_2 = frame.outer;
    editMarkergridLayout = frame.fields;
    setMarkerHLayout = frame.buttons;
    insertMarkerBtn = frame.accept;
    aboutInsertMarkerBtn = frame.cancel;

    // The comment line keeps the keyboard while the user draws on.
    markerTypeComboBox->setFocusPolicy(Qt::NoFocus);
    markerCommentTextEdit->setStyleSheet(QString());
    // A line edit holds 32767 characters unless told otherwise: a longer stored comment would
    // open cut and be saved cut, and no text could be added to one that long.
    markerCommentTextEdit->setMaxLength(std::numeric_limits<int>::max());
    markerDialogListWidget->setFocusPolicy(Qt::NoFocus);
    markerDialogListWidget->setStyleSheet(QString());
    insertMarkerBtn->setFocusPolicy(Qt::NoFocus);
    // Enter in the comment line clicks the default button, and a click also emits pressed, the
    // signal init() connects to slot_insertMarker().
    insertMarkerBtn->setDefault(true);
    aboutInsertMarkerBtn->setFocusPolicy(Qt::NoFocus);
    retranslateUi(dialog);
}

void Ui::markerDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("markerDialog", "Dialog"));
    markerTypeLbl->setText(QCoreApplication::translate("markerDialog", "Marker type"));
    commentMarkerLbl->setText(QCoreApplication::translate("markerDialog", "Comment"));
    selectChannelLbl->setText(QCoreApplication::translate("markerDialog", "Channel"));
    insertMarkerBtn->setText(QCoreApplication::translate("markerDialog", "Add marker"));
    aboutInsertMarkerBtn->setText(QCoreApplication::translate("markerDialog", "Cancel"));
}

MarkerDialog::MarkerDialog(QWidget *parent) : QDialog(parent, Qt::WindowFlags())
{
    setupUi(this);
    // Replaces the title "Dialog" set by retranslateUi(); calling retranslateUi() again would
    // bring that one back.
    setWindowTitle(QStringLiteral("Marker"));
    setWindowFlags(Qt::Tool);
    showChannelChoice(false);
    setModal(true);
}

MarkerDialog::~MarkerDialog()
{
    // The label is a child of the dialog, and deleting it here takes it off the child list, so it
    // is not freed twice. The completer belongs to the dialog's parent widget and would otherwise
    // outlive the dialog.
    delete fixedTypeLabel;
    delete completer;
}

// Returns 0 on success and -1 on failure. It is meant for one call: on a second one the unique
// connections report failure, but the lambda, which cannot be made unique, would already be
// connected twice.
int MarkerDialog::init()
{
    bool ok = static_cast<bool>(connect(markerTypeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                                        [this](int index) { slot_typeChanged(markerTypeComboBox->itemText(index)); }));
    ok &= static_cast<bool>(connect(aboutInsertMarkerBtn, &QPushButton::pressed, this, &MarkerDialog::slot_abort,
                                    Qt::UniqueConnection));
    ok &= static_cast<bool>(connect(insertMarkerBtn, &QPushButton::pressed, this, &MarkerDialog::slot_insertMarker,
                                    Qt::UniqueConnection));
    ok &= static_cast<bool>(connect(this, &QDialog::rejected, this, &MarkerDialog::slot_markerDialogRejected,
                                    Qt::UniqueConnection));
    if (!ok) {
        qCritical().noquote() << "MarkerDialog::init() - not all connects are sucessful. ";
        return -1;
    }
    try {
        fixedTypeLabel = new QLabel(this);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "MarkerDialog::init() - not able to allocate object.";
        return -1;
    }
    fixedTypeLabel->setObjectName(QStringLiteral("fixedTypeLabel"));
    fixedTypeLabel->hide();
    editMarkergridLayout->addWidget(fixedTypeLabel, 0, 1);
    return 0;
}

void MarkerDialog::showChannelChoice(bool shown)
{
    selectChannelLbl->setVisible(shown);
    markerDialogListWidget->setVisible(shown);
}

// Neither the selected type nor the selected channel is reset here, so both carry over from the
// previous opening unless the caller changes them. For an edit, the choice between combo box and
// fixed label is left to setInitEditInformation().
void MarkerDialog::prepareForMarker(PlotMarkerShapeItem *shape, bool newMarker)
{
    // The duplicate guard holds within one opening: the shape of an inserted marker is freed when
    // the marker list answers, and the next drawing's shape may be given the same address.
    lastInsertedItem = nullptr;
    item = shape;
    // An edit sets the stored channels after this; a new marker has none.
    editedChannelInfo.clear();
    if (newMarker) {
        insertMarkerBtn->setText(tr("Add marker"));
        markerCommentTextEdit->clear();
        markerTypeComboBox->show();
        if (fixedTypeLabel)
            fixedTypeLabel->hide();
    } else {
        insertMarkerBtn->setText(tr("Save marker"));
        markerCommentTextEdit->clear();
    }
    isNew = newMarker;
}

// The groups are flattened in order, so groups of 3 and 2 labels fill rows 0 to 4. No row is
// current afterwards, which makes askForChannel() insist on a choice.
void MarkerDialog::setChannelSetup(const s_channelSetup &setup)
{
    channelSetup = setup;
    markerDialogListWidget->clear();
    for (const s_channelGroup &group : channelSetup.channelGroups)
        for (const QString &label : group.channelLabels)
            markerDialogListWidget->addItem(label);
    markerDialogListWidget->setCurrentRow(-1);
}

// Splits the types into plug-in types and selectable ones. selectableTypes is replaced as a whole,
// whereas pluginTypes is only added to or overwritten, so earlier plug-in types stay known.
void MarkerDialog::slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes)
{
    markerTypeComboBox->clear();
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    const QStringList plugins = settings.childKeys(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
    std::map<QString, s_markerType> selectable;
    for (const auto &entry : ruledMarkerTypes) {
        const bool plugin = entry.first.compare(QStringLiteral("Impedance"), Qt::CaseInsensitive) == 0
                            || plugins.contains(entry.first, Qt::CaseInsensitive);
        if (plugin)
            pluginTypes[entry.first] = entry.second;
        else
            selectable.insert(entry);
    }
    QString preselected;
    // The first addItem() makes row 0 current and would run slot_typeChanged() against the old
    // selectableTypes. Signals therefore stay blocked, and the slot is called by hand once the new
    // map is in place.
    const QSignalBlocker blocker(markerTypeComboBox);
    for (const auto &entry : selectable) {
        // A hidden type stays in selectableTypes but gets no combo box entry, so
        // setInitEditInformation() refuses to edit a marker of that type.
        if (entry.second.hiddenInDialog)
            continue;
        markerTypeComboBox->addItem(entry.second.markerTypeName);
        if (entry.second.isDefaultUndefined)
            preselected = entry.first;
    }
    selectableTypes = selectable;
    // If no entry matches, findText() gives -1 and no type is selected; slot_insertMarker() then
    // asks for one. With several default types the last in key order wins.
    markerTypeComboBox->setCurrentIndex(markerTypeComboBox->findText(preselected, Qt::MatchExactly | Qt::MatchCaseSensitive));
    slot_typeChanged(markerTypeComboBox->currentText());
}

// A type missing from selectableTypes, including an empty text, hides the channel list.
void MarkerDialog::slot_typeChanged(QString markerType)
{
    const auto it = selectableTypes.find(withoutStars(markerType));
    showChannelChoice(it != selectableTypes.end() && isSingleChannelType(it->second));
}

void MarkerDialog::selectChannel(const QString &channelInfo)
{
    // Without a stored channel the first row is preselected, so saving passes askForChannel()
    // without a further choice.
    if (channelInfo.isEmpty()) {
        if (markerDialogListWidget->count() > 0)
            markerDialogListWidget->setCurrentRow(0);
        return;
    }
    // The list can show one channel only, so "C3,C4" selects C3. The full text survives in
    // editedChannelInfo.
    const QString first = channelInfo.split(QLatin1Char(',')).first();
    // A channel the shown montage lacks selects nothing: the user picks one before saving. The
    // labels are compared as the page places the marker's band, without regard to case.
    markerDialogListWidget->setCurrentRow(-1);
    for (int row = 0; row < markerDialogListWidget->count(); ++row) {
        if (markerDialogListWidget->item(row)->text().compare(first, Qt::CaseInsensitive) == 0) {
            markerDialogListWidget->setCurrentRow(row);
            return;
        }
    }
}

// Shared by opening and saving an edit. It only logs and reports; the dialog's state and
// visibility stay as they are.
void MarkerDialog::refuseUnknownType(const QString &type)
{
    qCritical().noquote() << "MarkerDialog::setInitEditInformation() - type not found in type combobox";
    emit sig_showUserError(tr("Marker"), tr("The marker type \"%1\" is not in the list of marker types. The marker "
                                            "cannot be edited until its type is configured again.")
                                             .arg(type));
}

// Returns false for a type that is neither a plug-in type nor in the combo box; the comment line
// is then left unfilled.
bool MarkerDialog::setInitEditInformation(QString type, QString comment, QString channelInfo)
{
    typeEditable = true;
    editedChannelInfo = channelInfo;
    for (const auto &entry : pluginTypes)
        if (entry.first.compare(type, Qt::CaseInsensitive) == 0)
            typeEditable = false;
    if (!typeEditable) {
        // An exact key is preferred, then one differing only in case: "impedance" finds
        // "Impedance". The search cannot run off the end, since the loop above has already found
        // such a key.
        auto it = pluginTypes.find(type);
        if (it == pluginTypes.end())
            for (it = pluginTypes.begin(); it != pluginTypes.end(); ++it)
                if (it->first.compare(type, Qt::CaseInsensitive) == 0)
                    break;
        if (isSingleChannelType(it->second))
            selectChannel(channelInfo);
        markerTypeComboBox->hide();
        markerCommentTextEdit->setText(comment);
        fixedTypeLabel->setText(type);
        fixedTypeLabel->show();
        return true;
    }
    markerTypeComboBox->show();
    fixedTypeLabel->hide();
    int index = markerTypeComboBox->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The stored type may lack the star its entry carries, so "Spike" is also looked for as
    // "Spike*".
    if (index < 0)
        index = markerTypeComboBox->findText(type + QLatin1Char('*'), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        refuseUnknownType(type);
        return false;
    }
    // A changed index runs slot_typeChanged(), which shows or hides the channel list for this
    // type.
    markerTypeComboBox->setCurrentIndex(index);
    markerCommentTextEdit->setText(comment);
    const auto it = selectableTypes.find(withoutStars(type));
    if (it != selectableTypes.end() && isSingleChannelType(it->second))
        selectChannel(channelInfo);
    return true;
}

// The list is sorted first because setModelSorting() promises the completer a case-sensitively
// sorted model.
bool MarkerDialog::setCompleterList(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    completerList = list;
    // The line edit lets go of the old completer before it is deleted. The pointer is then nulled,
    // so a failed allocation leaves nothing for the destructor to delete again.
    markerCommentTextEdit->setCompleter(nullptr);
    delete completer;
    completer = nullptr;
    try {
        completer = new QCompleter(completerList, parentWidget());
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "MarkerDialog::setCompleterList - could not allocate object QCompleter.";
        return false;
    }
    completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWrapAround(false);
    markerCommentTextEdit->setCompleter(completer);
    return true;
}

bool MarkerDialog::askForChannel()
{
    // A row can be current without being selected, so both are checked. On false the callers
    // return before hiding, and the dialog stays open for another try.
    if (markerDialogListWidget->currentItem() && markerDialogListWidget->currentItem()->isSelected())
        return true;
    QMessageBox box(QMessageBox::Information, tr("Select channel"),
                    tr("Please select a channel for inserting a marker at a specific channel."), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("selectChannelBox"));
    box.exec();
    return false;
}

void MarkerDialog::slot_insertMarker()
{
    const QString comment = markerCommentTextEdit->text();
    if (!comment.isEmpty()) {
        QStringList words = completerList;
        // Words differing in case are kept as separate entries. The comment is learned before the
        // type and channel checks, so it stays in the list even if those stop the insertion.
        if (!words.contains(comment, Qt::CaseSensitive))
            words << comment;
        if (!setCompleterList(words)) {
            qCritical().noquote() << "EEGPlot::slot_insertMarker - Function setCompleterList(completerList) returned "
                                     "with error.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    }
    const QString T = withoutStars(markerTypeComboBox->currentText());
    const auto selectable = selectableTypes.find(T);
    const QString channel = markerDialogListWidget->currentItem() ? markerDialogListWidget->currentItem()->text() : QString();
    if (isNew) {
        // Without a type of the list the marker would be stored under a type nobody ruled.
        if (selectable == selectableTypes.end()) {
            QMessageBox box(QMessageBox::Information, tr("Select marker type"),
                            tr("Please select a marker type for the marker."), QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("selectTypeBox"));
            box.exec();
            return;
        }
        const bool single = isSingleChannelType(selectable->second);
        if (single && !askForChannel())
            return;
        // A second call for the same shape is dropped and clears the guard. A null shape equals
        // the cleared guard and is dropped too.
        if (item == lastInsertedItem) {
            qWarning().noquote() << "MarkerDialog::slot_insertMarker: Marker slot called twice with same Pointer -> "
                                    "marker not inserted as it is a duplicate.";
            lastInsertedItem = nullptr;
            hide();
            return;
        }
        // Guard and hiding come before the signal, because a directly connected slot runs inside
        // the emit and may already prepare the next opening.
        lastInsertedItem = item;
        hide();
        emit sig_insertNewMarker(T, comment, item, isNew, single ? channel : QString());
        return;
    }
    const QString L = withoutStars(fixedTypeLabel->text());
    if (typeEditable) {
        if (selectable == selectableTypes.end()) {
            refuseUnknownType(T);
            return;
        }
        if (isSingleChannelType(selectable->second)) {
            if (!askForChannel())
                return;
            hide();
            emit sig_editExistingMarker(T, comment, item, isNew, channel);
            return;
        }
        hide();
        emit sig_editExistingMarker(T, comment, item, isNew, QString());
        return;
    }
    hide();
    const auto plugin = pluginTypes.find(L);
    // With no current row the stored channels are passed on unchanged; otherwise the one selected
    // channel replaces them.
    if (plugin != pluginTypes.end() && isSingleChannelType(plugin->second))
        emit sig_editExistingMarker(L, comment, item, isNew,
                                    markerDialogListWidget->currentItem() ? channel : editedChannelInfo);
    else
        // A plug-in's marker keeps its type, so it keeps the channels its plug-in gave it (the
        // spike plug-in's all-channel markers name the channels of the spike).
        emit sig_editExistingMarker(L, comment, item, isNew, editedChannelInfo);
}

void MarkerDialog::abortDialog()
{
    hide();
    emit sig_insertMarkerAbort(item, isNew);
}

void MarkerDialog::closeEvent(QCloseEvent *event)
{
    // The base class is not called: its closeEvent() would reject the dialog, and the rejected
    // signal would report the abort a second time.
    event->accept();
    abortDialog();
}

void MarkerDialog::slot_abort()
{
    abortDialog();
}

void MarkerDialog::slot_markerDialogRejected()
{
    abortDialog();
}

// Hides the dialog without sig_insertMarkerAbort, unlike the other ways of leaving it unsaved.
void MarkerDialog::slot_exit()
{
    hide();
}
