// The view's column delegates, its marker edit dialog and the impedance dialog: created,
// wired and fed in this one place.
#include "MarkerListTableView.h"

#include "ButtonDelegate.h"
#include "ButtonMarkerTypeDelegate.h"
#include "ImpedanceDialog.h"
#include "LineEditDelegate.h"
#include "MarkerEditDialog.h"

#include <QDebug>
#include <QMessageBox>

bool MarkerListTableView::installDelegates()
{
    // Each delegate reports its own database failures through sig_closeRecording.
    bool ok = true;
    auto relay = [this, &ok](auto *delegate) {
        ok &= bool(connect(delegate, &std::remove_pointer_t<decltype(delegate)>::sig_closeRecording, this,
                           &MarkerListTableView::sig_closeRecording));
    };
    auto *types = new ButtonMarkerTypeDelegate(this);
    setItemDelegateForColumn(2, types);
    relay(types);
    auto *begin = new LineEditDelegate(this);
    begin->isMarwelLayout = isMarwelLayout;
    setItemDelegateForColumn(3, begin);
    relay(begin);
    auto *end = new LineEditDelegate(this);
    setItemDelegateForColumn(4, end);
    relay(end);
    if (isMarwelLayout) {
        auto *rating = new ButtonMarkerTypeDelegate(this);
        rating->isRatingColumn = true;
        setItemDelegateForColumn(1, rating);
        relay(rating);
    } else {
        auto *visibility = new ButtonDelegate(this);
        setItemDelegateForColumn(1, visibility);
        relay(visibility);
    }
    auto *deleted = new ButtonDelegate(this);
    setItemDelegateForColumn(6, deleted);
    relay(deleted);
    return ok;
}

void MarkerListTableView::handRecordingRangeToDelegates()
{
    for (int column : {3, 4})
        if (auto *delegate = qobject_cast<LineEditDelegate *>(itemDelegateForColumn(column)))
            delegate->setValidBeginAndEndTime(recordingBegin, recordingEnd);
}

void MarkerListTableView::handTypesToDelegates()
{
    if (auto *delegate = qobject_cast<ButtonMarkerTypeDelegate *>(itemDelegateForColumn(2)))
        delegate->setMarkerTypes(markerTypes);
}

int MarkerListTableView::createEditDialog()
{
    markerEditDlg = new MarkerEditDialog();
    bool ok = true;
    ok &= bool(connect(markerEditDlg, &MarkerEditDialog::sig_terminateApplicationDueCriticalError, this,
                       &MarkerListTableView::sig_terminate));
    ok &= bool(connect(markerEditDlg, &MarkerEditDialog::sig_editMarker, this, &MarkerListTableView::slot_editMarker));
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::showMarkerEditDialog - Not all connections successfull.";
        return -1;
    }
    if (markerEditDlg->init(viewerConfigName) != 0) {
        qCritical().noquote() << "MarkerListTableView::showMarkerEditDialog - markerEditDlg->init() returned with error.";
        return -1;
    }
    return 0;
}

void MarkerListTableView::destroyEditDialog()
{
    delete markerEditDlg;
    markerEditDlg = nullptr;
}

void MarkerListTableView::setEditDialogCompleterList(const QStringList &comments)
{
    if (markerEditDlg)
        markerEditDlg->setCompleterList(comments);
}

QStringList MarkerListTableView::editDialogCompleterList() const
{
    return markerEditDlg ? markerEditDlg->completerList : QStringList();
}

void MarkerListTableView::markerEditDlgPositioning()
{
    if (!markerEditDlg)
        return;
    QRect geometry = markerEditDlg->geometry();
    // An anchor on no screen is logged and the dialog opens where it is (the dialog keeps
    // itself on the application's screen); the recording and the viewer stay open.
    if (placeDialog(geometry))
        markerEditDlg->setGeometry(geometry);
}

void MarkerListTableView::showMarkerEditDialog(QModelIndex &index)
{
    if (!markerEditDlg || !markerModel || !index.isValid())
        return;
    const bool wasSorting = isSortingEnabled();
    setSortingEnabled(false);
    const int row = index.row();
    auto text = [&](int column) { return markerModel->data(markerModel->index(row, column)).toString(); };
    markerEditDlg->setValidBeginAndEndTime(recordingBegin, recordingEnd);
    markerEditDlg->setMarkerTypes(markerTypes);
    editOpenedID = markerModel->data(markerModel->index(row, 0)).toInt();
    editOpened = QStringList{text(2), text(5), text(3), text(4)};
    markerEditDlg->setInitEditInformation(editOpenedID, text(2), text(5), text(3), text(4));
    markerEditDlgPositioning();
    // The idle sign-out hides every window and the sign-in shows them again, which ends the
    // execution without an answer while the dialog is back on the screen: the edit it shows is
    // still this marker's, and waits for its answer here, where what it opened with is kept.
    for (;;) {
        const int answer = markerEditDlg->exec();
        if (answer == -1 || !markerEditDlg || !markerEditDlg->isVisible())
            break;
    }
    editOpenedID = -1;
    editOpened.clear();
    if (wasSorting)
        setSortingEnabled(true);
}

void MarkerListTableView::showImpedanceDialog(QModelIndex &index)
{
    if (!markerModel || !index.isValid())
        return;
    const QString begin = markerModel->data(markerModel->index(index.row(), 3)).toString();
    const auto measurement = impedanceMeasurements.find(begin.trimmed());
    if (measurement == impedanceMeasurements.end())
        return;
    ImpedanceDialog dialog(this);
    if (!dialog.init(measurement->second)) {
        // A measurement that cannot be shown is the user's news, not a reason to close the
        // recording.
        qCritical().noquote()
            << "MarkerListTableView::slot_itemDoubleClicked() - Function impedanceDialog.init() returned with error.";
        QMessageBox::warning(this, tr("Impedance measurement"),
                             tr("The impedance measurement of this marker cannot be shown."));
        return;
    }
    dialog.setModal(true);
    dialog.exec();
}
