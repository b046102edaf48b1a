#include "MarkerTableViewICU.h"

#include "MarkerTableDelegatesICU.h"
#include "MarkerTableModelICU.h"

#include <QTimer>
#include <QtDebug>

MarkerTableViewICU::MarkerTableViewICU(QWidget *parent) : MarkerTableView(parent)
{
}

MarkerTableModel *MarkerTableViewICU::createModel()
{
    markerModel = new MarkerTableModelICU(this);
    return markerModel;
}

void MarkerTableViewICU::createDelegates()
{
    visibleDelegate = new ButtonDelegateICU(this);
    typeDelegate = new ButtonMarkerTypeDelegateICU(this);
    timeDelegate = new TimeDisplayDelegateICU(this);
    commentDelegate = new MarkerTableTextDelegateICU(this);
}

void MarkerTableViewICU::slot_checkForNewResults()
{
    if (!model)
        return;
    boost::posix_time::ptime stamp(boost::posix_time::not_a_date_time);
    if (!model->getLastResultTimeStamp(stamp)) {
        qCritical().noquote() << "MarkerTableViewICU::slot_checkForNewResults() - Function "
                                 "resultsModel->getLastResultTimeStamp() returned with error.";
        if (refreshTimer)
            refreshTimer->stop();
        return;
    }
    // A re-read resets the model, which closes an open editor without storing its text: while
    // the user types a comment the poll takes nothing, and the first poll after the editor is
    // closed re-reads the list.
    if (state() == QAbstractItemView::EditingState)
        return;
    bool reRead = false;
    // Any other stamp is news, an earlier one too: the writers stamp their wall-clock time, which
    // goes back an hour when summer time ends (and another station's clock may lag). A run whose
    // stamps are gone is no news.
    bool newStamp = false;
    if (lastSeenResultTimeStamp.is_not_a_date_time() || (!stamp.is_special() && lastSeenResultTimeStamp != stamp)) {
        lastSeenResultTimeStamp = stamp;
        newStamp = true;
    }
    // Results stored later in the second of the stamp just read for carry the same stamp.
    if (newStamp || reReadAgain) {
        model->refresh();
        reRead = true;
    }
    reReadAgain = newStamp && readWithinSecondOf(stamp);
    if (firstCheckPending) {
        firstCheckPending = false;
        model->refresh();
        reRead = true;
    }
    // The marker strip draws every marker the plug-in sends; the rows read now say which of
    // them the user hid (also in an earlier review), so the strip hides those bars too.
    if (reRead)
        emitVisibleMarkers();
}

void MarkerTableViewICU::clipboardTextsICU(const QModelIndexList &indexes, QString &html, QString &plain)
{
    clipboardTexts(indexes, html, plain);
    if (!html.isEmpty())
        html += QStringLiteral("</table></html>");
}

void MarkerTableViewICU::makeClipboardTexts(const QModelIndexList &indexes, QString &html, QString &plain)
{
    clipboardTextsICU(indexes, html, plain);
}
