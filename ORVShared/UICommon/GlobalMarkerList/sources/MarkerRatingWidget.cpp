/*
 * Lets the user rate the selected markers, comment on a single one and mark it for the report.
 * slot_markersToBeRated takes in a selection, keeps it as markerList and sets the controls from it
 * with their signals blocked, so that only the user's own changes count as edits. Those edits
 * leave as signals carrying the changed markers, and the receiver has to store them. init() must
 * succeed before the other methods are used, because it finds the child widgets they work on.
 * Questions to the user let new selections arrive midway, which markersHandedOver makes visible.
 */
#include "MarkerRatingWidget.h"

#include "EditableSQLQueryModel.h"
#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"
#include "TextEdit.h"

#include <QCheckBox>
#include <QCompleter>
#include <QMessageBox>
#include <QToolButton>
#include <QtDebug>

#include <algorithm>

namespace {

const char *const kMarwelConfig = "Marwel_Viewer_V2_1";
// Read in init() and written in autoMoveToggled(); both need the same key and the same
// configuration name.
const char *const kAutoMoveKey = "UserSettings/RatingAutoMove";

}  // namespace

MarkerRatingWidget::MarkerRatingWidget(QWidget *parent) : QFrame(parent) {}

MarkerRatingWidget::~MarkerRatingWidget()
{
    // The completer belongs to the panel's parent; detach it so the field never reaches a
    // completer that its owner deleted first.
    if (ratingCommentTextEdit)
        ratingCommentTextEdit->setCompleter(nullptr);
    // Without a parent nobody else would release it.
    if (completer && !completer->parent())
        delete completer;
}

// The order is fixed: makeConnections() uses the pointers that initializeWidgets() finds. The
// rating buttons, the comment and the report box then stay disabled until markers are handed in.
bool MarkerRatingWidget::init()
{
    if (!initializeWidgets()) {
        qCritical().noquote() << "MarkerRatingWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    if (!makeConnections()) {
        qCritical().noquote() << "MarkerRatingWidget::init() - Function makeConnections() returned with error.";
        return false;
    }
    setRatingButtons(false, false, false);
    ratingApproveBtn->setEnabled(false);
    ratingRejectBtn->setEnabled(false);
    ratingUncertainBtn->setEnabled(false);
    ratingCommentTextEdit->setEnabled(false);
    addToReportCheckBox->setEnabled(false);
    ratingCommentTextEdit->clear();
    addToReportCheckBox->setChecked(false);
    EncryptedJsonSettings settings(userConfigFilePath(QString::fromLatin1(kMarwelConfig)));
    // The box is already connected, so a stored true toggles it and autoMoveToggled() writes the
    // same value back.
    enableAutoSelectNextMarkerCheckBox->setChecked(settings.value(QString::fromLatin1(kAutoMoveKey), false).toBool());
    return true;
}

// The widgets must already exist as children under these object names when this runs. One that is
// not found fails the whole panel, so later code can use the pointers without testing each.
bool MarkerRatingWidget::initializeWidgets()
{
    ratingApproveBtn = findChild<QToolButton *>(QStringLiteral("ratingApproveBtn"));
    ratingRejectBtn = findChild<QToolButton *>(QStringLiteral("ratingRejectBtn"));
    ratingUncertainBtn = findChild<QToolButton *>(QStringLiteral("ratingUncertainBtn"));
    ratingCommentTextEdit = findChild<TextEdit *>(QStringLiteral("ratingCommentTextEdit"));
    addToReportCheckBox = findChild<QCheckBox *>(QStringLiteral("addToReportCheckBox"));
    enableAutoSelectNextMarkerCheckBox = findChild<QCheckBox *>(QStringLiteral("enableAutoSelectNextMarkerCheckBox"));
    selectPreviousMarkerBtn = findChild<QToolButton *>(QStringLiteral("selectPreviousMarkerBtn"));
    selectNextMarkerBtn = findChild<QToolButton *>(QStringLiteral("selectNextMarkerBtn"));
    if (ratingApproveBtn && ratingRejectBtn && ratingUncertainBtn && ratingCommentTextEdit && addToReportCheckBox &&
        enableAutoSelectNextMarkerCheckBox && selectPreviousMarkerBtn && selectNextMarkerBtn)
        return true;
    qCritical().noquote() << "MarkerRatingWidget::initializeWidgets() - findChild() for rating widget false.";
    return false;
}

bool MarkerRatingWidget::makeConnections()
{
    // The &= operator does not short-circuit, so each connection is tried even after one has
    // failed.
    bool ok = true;
    ok &= static_cast<bool>(connect(ratingApproveBtn, &QToolButton::toggled, this,
                                    [this](bool checked) { ratingButtonToggled(Approved, checked); }));
    ok &= static_cast<bool>(connect(ratingRejectBtn, &QToolButton::toggled, this,
                                    [this](bool checked) { ratingButtonToggled(Rejected, checked); }));
    ok &= static_cast<bool>(connect(ratingUncertainBtn, &QToolButton::toggled, this,
                                    [this](bool checked) { ratingButtonToggled(Uncertain, checked); }));
    ok &= static_cast<bool>(connect(ratingCommentTextEdit, &TextEdit::sig_editingFinished, this,
                                    [this](bool) { commentEditingFinished(); }));
    ok &= static_cast<bool>(connect(addToReportCheckBox, &QCheckBox::toggled, this, &MarkerRatingWidget::reportToggled));
    ok &= static_cast<bool>(connect(enableAutoSelectNextMarkerCheckBox, &QCheckBox::toggled, this,
                                    &MarkerRatingWidget::autoMoveToggled));
    // The two move buttons are wired straight to the panel's own signals; choosing the
    // neighbouring marker is left to the receiver.
    ok &= static_cast<bool>(connect(selectPreviousMarkerBtn, &QToolButton::released, this,
                                    &MarkerRatingWidget::sig_selectPreviousMarker));
    ok &= static_cast<bool>(connect(selectNextMarkerBtn, &QToolButton::released, this,
                                    &MarkerRatingWidget::sig_selectNextMarker));
    if (!ok)
        qCritical().noquote() << "MarkerRatingWidget::makeConnections() - not all signal/slot connections were successful.";
    return ok;
}

// Shows a rating without applying it. With signals on, each changed button would call
// ratingButtonToggled() and send a rating for the markers.
void MarkerRatingWidget::setRatingButtons(bool approved, bool rejected, bool uncertain)
{
    const struct
    {
        QToolButton *button;
        bool checked;
    } buttons[] = {{ratingApproveBtn, approved}, {ratingRejectBtn, rejected}, {ratingUncertainBtn, uncertain}};
    for (const auto &b : buttons) {
        const bool blocked = b.button->blockSignals(true);
        b.button->setChecked(b.checked);
        b.button->blockSignals(blocked);
    }
}

// Keeps at most one button checked. Pressing Approve while Reject is checked clears Reject quietly
// and applies Approved once. Pressing the checked button again leaves none checked, which sets the
// markers back to Created.
void MarkerRatingWidget::ratingButtonToggled(int rating, bool checked)
{
    if (checked) {
        setRatingButtons(rating == Approved, rating == Rejected, rating == Uncertain);
        applyRatingToMarkers(rating);
        return;
    }
    if (!ratingApproveBtn->isChecked() && !ratingRejectBtn->isChecked() && !ratingUncertainBtn->isChecked())
        applyRatingToMarkers(Created);
}

void MarkerRatingWidget::applyRatingToMarkers(int rating)
{
    // The markers are those shown when the rating was chosen: while the question is open the list
    // keeps polling, and a reload hands over a new selection.
    QList<s_marker> rated = markerList;
    // Every hand-over raises the counter, even one with the same markers, so comparing it after
    // the question shows whether markerList was replaced meanwhile.
    const quint64 shown = markersHandedOver;
    // Holds positions in the copy, not in markerList, so they stay valid if a reload changes the
    // selection during the question.
    QList<int> unlocked;
    for (int i = 0; i < rated.size(); ++i)
        if (rated.at(i).rating != Locked)
            unlocked << i;
    if (unlocked.isEmpty())
        return;
    // Locked markers do not count: Approved, Locked, Approved is applied without a question, while
    // Approved and Created asks first.
    const int first = rated.at(unlocked.first()).rating;
    const bool mixed = std::any_of(unlocked.begin(), unlocked.end(),
                                   [&](int i) { return rated.at(i).rating != first; });
    if (mixed) {
        const auto answer = QMessageBox::question(
            this, tr("Change marker rating"),
            tr("The selected markers to be changed have different ratings. Are you sure to want to apply this rating "
               "to all selected markers?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes) {
            // The pressed button is released again, since a selection with differing ratings shows
            // none checked.
            setRatingButtons(false, false, false);
            return;
        }
    }
    // The comments go back with the ratings: a reload during the question brought those stored
    // since (another viewer's comment, an edit of a locked marker), which the ones read before it
    // would overwrite.
    if (markersHandedOver != shown) {
        // Matched by markerId, as the new selection may differ in order and size. A marker that is
        // no longer in it keeps the comment it had.
        for (s_marker &marker : rated) {
            for (const s_marker &now : markerList) {
                if (now.markerId == marker.markerId) {
                    marker.comment = now.comment;
                    break;
                }
            }
        }
    }
    for (int i : unlocked)
        rated[i].rating = rating;
    // After a reload markerList already belongs to the newer selection, and the older copy must
    // not replace it.
    if (markersHandedOver == shown)
        markerList = rated;
    // The whole selection goes out, with locked markers included and their rating unchanged.
    emit sig_updateMarkerRating(rated);
    if (enableAutoSelectNextMarkerCheckBox->isChecked())
        emit sig_selectNextMarker();
}

// Works in two halves. An unfinished comment is dealt with first, while markerList still holds the
// markers it was typed for; then the new list replaces it and the controls are set from that.
void MarkerRatingWidget::slot_markersToBeRated(QList<s_marker> markers)
{
    // The next and previous buttons take no focus: a comment still being typed when another
    // marker is handed in is stored for the marker it was typed for, not dropped with the field's
    // text. A reload that hands in the same marker again leaves the edit open.
    if (ratingCommentTextEdit && ratingCommentTextEdit->hasFocus() && markerList.size() == 1 &&
        markerList.first().rating != Locked && ratingCommentTextEdit->toPlainText() != markerList.first().comment &&
        !(markers.size() == 1 && markers.first().markerId == markerList.first().markerId))
        commentEditingFinished();
    // The same marker handed in again while its comment is typed (a reload) keeps the typed text,
    // which leaving the field then stores.
    const bool typing = ratingCommentTextEdit && ratingCommentTextEdit->hasFocus() && markerList.size() == 1 &&
                        markers.size() == 1 && markers.first().markerId == markerList.first().markerId &&
                        ratingCommentTextEdit->toPlainText() != markerList.first().comment;
    markerList = markers;
    ++markersHandedOver;
    {
        // With signals on, merely selecting another marker could run reportToggled(), which would
        // ask for an image series or put the removal question.
        const bool blocked = addToReportCheckBox->blockSignals(true);
        // The report box works for exactly one marker, and a locked one may be added too. With
        // none or several selected it is cleared and disabled.
        if (markerList.size() == 1) {
            addToReportCheckBox->setChecked(markerList.first().extraFlag);
            addToReportCheckBox->setEnabled(true);
        } else {
            addToReportCheckBox->setChecked(false);
            addToReportCheckBox->setEnabled(false);
        }
        addToReportCheckBox->blockSignals(blocked);
    }
    {
        // Disabling the field takes its focus, and a field that loses the focus reports an edit:
        // the text it showed for the markers before would go to the markers just handed in, a
        // locked one too.
        const bool blocked = ratingCommentTextEdit->blockSignals(true);
        if (markerList.size() == 1 && markerList.first().rating != Locked) {
            ratingCommentTextEdit->setEnabled(true);
            if (!typing)
                ratingCommentTextEdit->setPlainText(markerList.first().comment);
        } else {
            ratingCommentTextEdit->setEnabled(false);
            ratingCommentTextEdit->clear();
        }
        ratingCommentTextEdit->blockSignals(blocked);
    }
    // Only unlocked markers decide what the buttons show. If there are none, because the selection
    // is empty or wholly locked, the buttons are disabled.
    QList<int> ratings;
    for (const s_marker &m : markerList)
        if (m.rating != Locked)
            ratings << m.rating;
    if (ratings.isEmpty()) {
        for (QToolButton *b : {ratingApproveBtn, ratingRejectBtn, ratingUncertainBtn})
            b->setEnabled(false);
        setRatingButtons(false, false, false);
        return;
    }
    for (QToolButton *b : {ratingApproveBtn, ratingRejectBtn, ratingUncertainBtn})
        b->setEnabled(true);
    const bool same = std::all_of(ratings.begin(), ratings.end(), [&](int r) { return r == ratings.first(); });
    // The value -1 stands for no common rating. Two approved markers check the Approve button; one
    // approved and one rejected check none.
    const int common = same ? ratings.first() : -1;
    setRatingButtons(common == Approved, common == Rejected, common == Uncertain);
}

// Runs when the field reports the end of an edit, and directly from slot_markersToBeRated() for a
// comment still being typed. A text that is not empty joins the suggestions even if the marker's
// comment has not changed.
void MarkerRatingWidget::commentEditingFinished()
{
    const QString text = ratingCommentTextEdit->toPlainText();
    if (!text.isEmpty()) {
        // Compared with case, so "Spike" and "spike" are both kept as suggestions.
        if (!completerList.contains(text, Qt::CaseSensitive))
            completerList << text;
        std::sort(completerList.begin(), completerList.end());
        slot_updateCompleterList(QStringList(completerList));
    }
    // Only a changed comment is stored: the marker's rating and comment as handed in would
    // otherwise go back over what another viewer stored since.
    if (markerList.size() == 1 && markerList.first().comment != text) {
        // The kept copy is changed before the signal goes out, so a second report of the same text
        // finds no difference and sends nothing. An emptied field counts as a change and removes
        // the comment.
        markerList.first().comment = text;
        emit sig_updateMarkerRating(markerList);
    }
}

// Ticking the box requests the image series at once, while unticking it asks the user first. Both
// need exactly one marker.
void MarkerRatingWidget::reportToggled(bool checked)
{
    if (markerList.size() != 1)
        return;
    if (checked) {
        emit sig_generateEEGImageSeries(markerList.first(), 10.0, 50.0, 10.0);
        return;
    }
    const auto answer = QMessageBox::question(this, tr("Remove marker from report"),
                                              tr("Are you sure you want to remove the marker from the report?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        emit sig_deleteEEGImageSeriesForMarker(markerList.first().markerId);
        return;
    }
    // The user said no, so the tick comes back. Done with signals on, this would run the slot
    // again and request the image series a second time.
    const bool blocked = addToReportCheckBox->blockSignals(true);
    addToReportCheckBox->setChecked(true);
    addToReportCheckBox->blockSignals(blocked);
}

// Stored on each change for the next init(). During the session applyRatingToMarkers() looks at
// the checkbox itself.
void MarkerRatingWidget::autoMoveToggled(bool checked)
{
    EncryptedJsonSettings settings(userConfigFilePath(QString::fromLatin1(kMarwelConfig)));
    settings.setValue(QString::fromLatin1(kAutoMoveKey), checked);
}

// Replaces the suggestions and builds a new completer for them; commentEditingFinished() comes
// through here as well.
void MarkerRatingWidget::slot_updateCompleterList(QStringList _completerList)
{
    completerList = _completerList;
    // The completer is told below that its list is sorted with case, so it has to be. This order
    // puts capitals first: "Zebra" comes before "apple".
    std::sort(completerList.begin(), completerList.end());
    // Detached before the delete, so the field does not hold on to a completer that is gone. If
    // the new one cannot be allocated, the field simply stays without suggestions.
    ratingCommentTextEdit->setCompleter(nullptr);
    delete completer;
    completer = new (std::nothrow) QCompleter(completerList, parent());
    if (!completer) {
        qCritical().noquote() << "MarkerRatingWidget::slot_updateCompleterList - could not allocate object for auto "
                                 "completion in Rating Comment line edit field.";
        emit sig_sendGUIError();
        return;
    }
    completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    // Typing "sp" also offers "Spike", although the list itself is sorted with case.
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setWrapAround(false);
    ratingCommentTextEdit->setCompleter(completer);
}
