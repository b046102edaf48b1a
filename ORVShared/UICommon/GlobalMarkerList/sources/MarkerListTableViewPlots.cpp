// The exchange with the plots: the markers of a plot's page, markers set, changed, deleted or
// moved to the recycle bin in a plot, markers of the plug-ins and of the recording files, and
// the selection of a marker by id or by time.
#include "MarkerListTableView.h"

#include <QDebug>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <vector>

namespace {

constexpr int kIdsPerStatement = 256;
// Markers per statement when a page's channels and montages are read.
constexpr std::size_t kPageBatch = 32;

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// Restores the view's sorting on every way out of an operation that switched it off.
class SortingPause
{
public:
    explicit SortingPause(QTableView *view) : view(view), wasOn(view->isSortingEnabled())
    {
        view->setSortingEnabled(false);
    }
    ~SortingPause()
    {
        if (wasOn)
            view->setSortingEnabled(true);
    }

private:
    QTableView *view;
    bool wasOn;
};

}  // namespace

QString MarkerListTableView::markersTableName() const
{
    return isMarwelLayout ? QStringLiteral("marwel_markers") : QStringLiteral("markers");
}

// --- the time index -----------------------------------------------------------------------------

void MarkerListTableView::rebuildTimeIndex()
{
    timeIndex.clear();
    if (!markerModel || listingFailed)
        return;
    fetchAllRows();
    std::vector<MarkerTimeIndex::Entry> entries;
    const int rows = markerModel->rowCount();
    entries.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        // Viewer layout: the recycle bin, listed while deleted markers are shown, never reaches
        // the plots. Marwel layout: every listed marker does (column 1 is the rating there, and
        // the rating filter already chose which markers are listed).
        if (!isMarwelLayout && markerModel->data(markerModel->index(row, 1)).toInt() != 1)
            continue;
        MarkerTimeIndex::Entry entry;
        // The model read the times once when it loaded the rows.
        if (!markerModel->rowTimes(row, entry.begin, entry.end))
            continue;
        entry.row = row;
        entries.push_back(entry);
    }
    timeIndex.build(std::move(entries));
}

s_marker MarkerListTableView::markerOfRow(int row) const
{
    s_marker marker;
    auto cell = [&](int column) { return markerModel->data(markerModel->index(row, column)); };
    marker.markerId = cell(0).toInt();
    marker.markerType = cell(2).toString();
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (MarkerTimeIndex::parseTime(cell(3).toString(), begin))
        marker.beginTime = timeFromMicros(begin);
    if (MarkerTimeIndex::parseTime(cell(4).toString(), end))
        marker.endTime = timeFromMicros(end);
    if (!marker.beginTime.is_special() && !marker.endTime.is_special())
        marker.duration = double(end - begin) / 1e6;
    marker.comment = cell(5).toString();
    if (isMarwelLayout)
        marker.rating = cell(1).toInt();
    else
        marker.visible = cell(1).toInt() != 0;
    marker.deleted = cell(6).toInt() != 0;
    marker.isFromFile = cell(7).toInt() != 0;
    return marker;
}

// --- markers for the plots ----------------------------------------------------------------------

void MarkerListTableView::slot_markerUpdateRequested(qulonglong plotID, boost::posix_time::ptime beginTime,
                                                     boost::posix_time::ptime endTime)
{
    if (beginTime.is_special() || endTime.is_special()) {
        if (highlightPending) {
            emit sig_highlightMarker(markerToHighlight, howOftenItShouldBlink);
            emit sig_selectMarker(markerToHighlight);
            markerToHighlight = -99;
            highlightPending = false;
        }
        return;
    }
    lastUpdateBegin = beginTime;
    lastUpdateEnd = endTime;
    // Without a good listing there is nothing true to send: an empty map would clear the
    // plots' markers as if the recording had none.
    if (!markerModel || listingFailed)
        return;
    // The rows come in the listing's order and the list stays as it is: its sorting stays on
    // (switched off and on again, the header would be repainted at every page).
    fetchAllRows();

    std::map<int, s_marker> markers;
    // Marker times are stored to the millisecond: a page that begins within a millisecond gets
    // the markers stored at that millisecond, the point marker at its very begin among them.
    const boost::posix_time::ptime pageFrom =
        beginTime - boost::posix_time::microseconds(beginTime.time_of_day().total_microseconds() % 1000);
    const std::vector<int> rows = timeIndex.rowsOverlapping(pageFrom, endTime);
    for (int row : rows) {
        s_marker marker = markerOfRow(row);
        markers[marker.markerId] = marker;
    }

    // Channels and montage of the page's markers: one execution per 32 markers instead of two
    // statements per marker.
    std::vector<int> ids;
    for (const auto &entry : markers)
        ids.push_back(entry.first);
    for (std::size_t first = 0; first < ids.size(); first += kPageBatch) {
        const std::size_t end = std::min(ids.size(), first + kPageBatch);
        QList<QVariant> values;
        // A short batch repeats its last id: one prepared statement serves every page.
        for (std::size_t i = first; i < first + kPageBatch; ++i)
            values << ids[std::min(i, end - 1)];
        QString error;
        if (!runPageDetails(values, error)) {
            failRead(error);
            return;
        }
        QSqlQuery &query = pageDetails;
        while (query.next()) {
            auto marker = markers.find(query.value(0).toInt());
            if (marker == markers.end())
                continue;
            // Deleted since the list was read (in another viewer): no marker of the page.
            if (query.value(3).toInt() != 0) {
                markers.erase(marker);
                continue;
            }
            marker->second.channelInfo = query.value(1).toString();
            if (query.value(2).isNull())
                continue;
            const int montage = query.value(2).toInt();
            if (montage == -1) {
                marker->second.montageName = QStringLiteral("Recorded");
                marker->second.montageId = -1;
                continue;
            }
            for (const auto &entry : ruledMontages) {
                if (entry.second.montageId == montage) {
                    marker->second.montageName = entry.first;
                    marker->second.montageId = montage;
                }
            }
        }
        query.finish();
    }

    emit sig_plotMarkerUpdate(plotID, markers);
    if (markerEditDlg)
        emit sig_updateCompleterListInPlot(editDialogCompleterList());
    if (!markers.empty() && highlightPending)
        emit sig_highlightMarker(markerToHighlight, howOftenItShouldBlink);
    if (markers.empty() || highlightPending) {
        markerToHighlight = -99;
        highlightPending = false;
    }
}

bool MarkerListTableView::runPageDetails(const QList<QVariant> &ids, QString &error)
{
    // Prepared once per listing (slot_modelReset lets it go): a page costs one execution.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!pageDetailsPrepared) {
            pageDetails = QSqlQuery(markerModel->dbConnection.database);
            pageDetails.setForwardOnly(true);
            // Only the key picks the rows: a condition on `deleted` would let Firebird's optimizer
            // walk that column's index over every marker of the table.
            if (!pageDetails.prepare(QStringLiteral("SELECT markerid, channelInfo, montageid, deleted FROM ") +
                                     markersTableName() + QStringLiteral(" WHERE markerid IN (") +
                                     placeholders(int(kPageBatch)) + QLatin1Char(')'))) {
                error = pageDetails.lastError().text();
                return false;
            }
            pageDetailsPrepared = true;
        }
        for (int i = 0; i < ids.size(); ++i)
            pageDetails.bindValue(i, ids.at(i));
        if (pageDetails.exec())
            return true;
        error = pageDetails.lastError().text();
        // A statement of a connection opened anew since is prepared again once.
        pageDetailsPrepared = false;
        pageDetails = QSqlQuery();
    }
    return false;
}

void MarkerListTableView::slot_requestMarkerUpdateForPlot()
{
    emit sig_refreshMarkers();
    refreshAllPlots();
    if (markerEditDlg)
        emit sig_updateCompleterListInPlot(editDialogCompleterList());
}

void MarkerListTableView::refreshAllPlots()
{
    slot_markerUpdateRequested(5, lastUpdateBegin, lastUpdateEnd);
}

void MarkerListTableView::slot_requestCurrentSelectedMarker()
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.size() == 1 && markerModel)
        emit sig_selectMarker(markerModel->data(markerModel->index(rows.first().row(), 0)).toInt());
    else
        emit sig_selectMarker(-1);
}

// --- markers from the plots, the plug-ins and the files -----------------------------------------

void MarkerListTableView::slot_sendMarkerContentUpdate(std::map<int, s_marker> changedMarkerList)
{
    if (!markerModel)
        return;
    SortingPause pause(this);
    int insertedMarkerID = -1;
    markerModel->insertMarker(changedMarkerList, insertedMarkerID);
    if (!changedMarkerList.empty()) {
        QStringList names;
        for (const auto &entry : changedMarkerList)
            if (!names.contains(entry.second.markerType, Qt::CaseInsensitive))
                names << entry.second.markerType;
        // A model without a type filter (none sent yet, or "All types") lists the new marker, so
        // nothing is asked; an empty choice of the dock (every type unticked) lists nothing.
        if (!markerModel->currentTypes.isEmpty() && !currentTypes.contains(QStringLiteral("All types")) &&
            !currentTypes.contains(names.first(), Qt::CaseInsensitive)) {
            QMessageBox question(this);
            question.setIcon(QMessageBox::Question);
            question.setWindowTitle(tr("Add marker"));
            question.setText(tr("You just inserted a marker in plot. The marker is actually not displayed because the "
                                "applied filter in markerlist is set to a different marker type.\n\nDo you want to "
                                "set the filter to type \"%1\"?")
                                 .arg(names.first()));
            QPushButton *set =
                question.addButton(tr("Set filter to type \"%1\"").arg(names.first()), QMessageBox::YesRole);
            question.addButton(tr("No"), QMessageBox::NoRole);
            question.exec();
            if (question.clickedButton() == set) {
                QStringList filter = currentTypes + names;
                filter.removeDuplicates();
                std::sort(filter.begin(), filter.end());
                emit sig_changeTypeToDisplayFromOutside(filter);
            }
        }
        if (insertedMarkerID != -1)
            selectMarkerRow(insertedMarkerID);
    } else {
        refreshModel();
        refreshAllPlots();
    }
    if (markerEditDlg)
        setEditDialogCompleterList(distinctComments(false));
}

bool MarkerListTableView::writeFlagForMarkers(const std::vector<int> &ids, const QString &column)
{
    if (ids.empty())
        return true;
    if (!beginTransaction())
        return false;
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
        const std::size_t end = std::min(ids.size(), first + kIdsPerStatement);
        QList<QVariant> values{column == QLatin1String("deleted") ? 1 : 0};
        for (std::size_t i = first; i < end; ++i)
            values << ids[i];
        QSqlQuery query(markerModel->dbConnection.database);
        bool ok = query.prepare(QStringLiteral("UPDATE ") + markersTableName() + QStringLiteral(" SET ") + column +
                                QStringLiteral(" = ? WHERE markerid IN (") + placeholders(int(end - first)) +
                                QLatin1Char(')'));
        if (ok) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (!ok) {
            const QString error = query.lastError().text();
            rollbackTransaction();
            failWrite(error);
            return false;
        }
    }
    if (!commitTransaction())
        return false;
    // The other viewers of the recording reload on the viewer's run stamp, as for an edit: without
    // it they go on listing and drawing the markers moved to the recycle bin or deleted here.
    markerModel->updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    return true;
}

void MarkerListTableView::slot_sendMarkerDeleteUpdate(std::vector<int> primMarkerKeyIdsToDelete)
{
    if (!markerModel || primMarkerKeyIdsToDelete.empty())
        return;
    if (!writeFlagForMarkers(primMarkerKeyIdsToDelete, QStringLiteral("deleted")))
        return;
    refreshModel();
}

void MarkerListTableView::slot_sendMarkerVisibilityUpdate(std::vector<int> primMarkerKeyIdsToChangeVisibility)
{
    if (!markerModel || primMarkerKeyIdsToChangeVisibility.empty())
        return;
    if (!hideMarkers(primMarkerKeyIdsToChangeVisibility))
        return;
    refreshModel();
    // Marwel layout: a marker moved to the recycle bin is deleted for good at once; exactly
    // the markers moved here, not whatever else another viewer put there meanwhile.
    if (isMarwelLayout)
        purgeRecycleBin(&primMarkerKeyIdsToChangeVisibility);
}

bool MarkerListTableView::hideMarkers(const std::vector<int> &ids)
{
    return writeFlagForMarkers(ids, QStringLiteral("visible"));
}

void MarkerListTableView::slot_sendMarkerToInsert(viewerMarkerVector insertMarkerList)
{
    if (!markerModel)
        return;
    std::map<int, s_marker> markers;
    for (const s_marker &marker : insertMarkerList)
        markers[marker.markerId] = marker;
    int insertedMarkerID = -1;
    markerModel->insertMarker(markers, insertedMarkerID);
    if (insertedMarkerID != -1)
        selectMarkerRow(insertedMarkerID);
}

void MarkerListTableView::slot_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat)
{
    if (markerModel)
        markerModel->insertPatientMarkers(patientMarkers);
    this->currentDataFormat = currentDataFormat;
    QStringList names;
    for (const auto &entry : markerTypes)
        names << entry.first;
    emit sig_sendRuledMarkerTypes(names);
}

// --- selection by time and by id ----------------------------------------------------------------

void MarkerListTableView::slot_selectNearestMarkerAtTimePoint(QString timePoint)
{
    if (!markerModel)
        return;
    int spikeRun = 0;
    int trendRun = 0;
    int marwelRun = 0;
    const int failuresBefore = markerModel->failedReads();
    const std::map<int, QString> runs = markerModel->getSessionsWorkedUpIDsForCurrentSession();
    // Without every run the marker at the time may be one of a run not read: "none" would be wrong.
    if (markerModel->failedReads() != failuresBefore)
        return;
    for (const auto &run : runs) {
        const QString &name = run.second;
        auto is = [&](const char *candidate) {
            return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
        };
        if (isMarwelLayout) {
            if (is("MarwelPlugin"))
                marwelRun = run.first;
        } else if (is("Gorvane") || is("Kalvo4TrelmPlugin")) {
            spikeRun = run.first;
        } else if (is("Cindor") || is("VeltriECOGPlugin")) {
            trendRun = run.first;
        }
    }
    const QString table = markersTableName();
    QSqlQuery query(markerModel->dbConnection.database);
    query.setForwardOnly(true);
    // The time comes from a plug-in: it is matched as written, its "%" and "_" no wildcards.
    bool ok = query.prepare(QStringLiteral("SELECT %1.markerid FROM %1 WHERE (%1.sessionWorkUpID = ? OR "
                                           "%1.sessionWorkUpID = ? OR %1.sessionWorkUpID = ? OR %1.sessionWorkUpID = ?)"
                                           " AND %1.beginTime LIKE ? ESCAPE '!'")
                                .arg(table));
    if (ok) {
        for (const QVariant &value : {QVariant(sessionWorkUpID), QVariant(spikeRun), QVariant(marwelRun),
                                      QVariant(trendRun), QVariant(EditableSQLQueryModel::escapeLike(timePoint, markerModel->dbConnection))})
            query.addBindValue(value);
        ok = query.exec();
    }
    // Markers the list does not show (deleted, in the recycle bin, filtered out) may begin at the
    // same time: the first marker at the time that is listed is the one found. A row that
    // cannot be read is no missing marker.
    std::vector<int> atTime;
    while (ok && query.next())
        atTime.push_back(query.value(0).toInt());
    if (!ok || query.lastError().isValid()) {
        qCritical().noquote() << QStringLiteral("Viewer - Query failed. - DB Error: ") + query.lastError().text();
        emit sig_closeRecording();
        return;
    }
    query.finish();
    fetchAllRows();
    int markerID = -1;
    QModelIndex found;
    for (const int candidate : atTime) {
        found = indexForMarkerID(candidate, 3);
        if (found.isValid()) {
            markerID = candidate;
            break;
        }
    }
    if (!found.isValid()) {
        emit sig_nearestMarkerAtTimePointFinished(QString());
        return;
    }
    selectingNearestMarker = true;
    const ColumnsKept columns(this);
    showColumn(0);
    scrollTo(found);
    if (selectionModel()->selectedRows().size() < 2) {
        selectRow(found.row());
    } else {
        selectionModel()->select(QItemSelection(markerModel->index(found.row(), 0), markerModel->index(found.row(), 7)),
                                 QItemSelectionModel::Select);
    }
    emit sig_selectMarker(markerID);
    hideColumn(0);
    columns.restore();
    emit sig_nearestMarkerAtTimePointFinished(timePoint);
    selectingNearestMarker = false;
}

void MarkerListTableView::slot_scrollToThisMarker(int primMarkerID)
{
    if (!markerModel)
        return;
    fetchAllRows();
    const QModelIndex found = indexForMarkerID(primMarkerID, 3);
    if (!found.isValid())
        return;
    const ColumnsKept columns(this);
    showColumn(0);
    scrollTo(found);
    selectRow(found.row());
    emit sig_selectMarker(primMarkerID);
    emit sig_selectPluginMarker(markerModel->data(found).toString());
    hideColumn(0);
    columns.restore();
}
