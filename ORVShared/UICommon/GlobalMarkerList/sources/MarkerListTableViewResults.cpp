// Plug-in results, the recycle bin, the clipboard, edits of the edit dialog, ratings,
// impedance measurements and the recording information of the viewer's run row.
#include "MarkerListTableView.h"

#include "EncryptedJsonSettings.h"
#include "FirebirdBracket.h"
#include "MarkerClipboard.h"
#include "SettingsPaths.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QMessageBox>
#include <QMimeData>
#include <QSqlError>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <set>

namespace {

constexpr int kIdsPerStatement = 256;

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

}  // namespace

// --- new plug-in results ------------------------------------------------------------------------

void MarkerListTableView::slot_checkForNewResults()
{
    if (!markerModel || !markerModel->dbConnection.isOpen) {
        // The list's connection was closed: the check's own goes as well.
        if (resultCheck && !resultCheckPending)
            QMetaObject::invokeMethod(resultCheck, &ResultCheck::release, Qt::QueuedConnection);
        return;
    }
    // A check still running (a slow database) is followed by one more when it ends, not by
    // one per tick missed.
    if (resultCheckPending) {
        resultCheckAgain = true;
        return;
    }
    startResultCheck();
}

void MarkerListTableView::startResultCheck()
{
    if (!resultCheck) {
        resultCheck = new ResultCheck(markerModel->dbConnection.connectionName + QStringLiteral("-ResultCheck-") +
                                      QString::number(quintptr(this), 16));
        resultCheck->moveToThread(&resultCheckThread);
        connect(resultCheck, &ResultCheck::checked, this, &MarkerListTableView::slot_resultsChecked,
                Qt::QueuedConnection);
        resultCheckThread.start();
    }
    resultCheckPending = true;
    const DBConnectionArgs args = markerModel->connectionArgs;
    const bool marwel = isMarwelLayout;
    const int owner = isMarwelLayout ? patientID : sessionID;
    ResultCheck *check = resultCheck;
    QMetaObject::invokeMethod(resultCheck, [check, args, marwel, owner] { check->check(args, marwel, owner); },
                              Qt::QueuedConnection);
}

void MarkerListTableView::slot_resultsChecked(ResultCheck::Outcome outcome)
{
    resultCheckPending = false;
    const bool again = resultCheckAgain;
    resultCheckAgain = false;
    // A recording closed meanwhile takes no reload and reports nothing more.
    if (markerModel && markerModel->dbConnection.isOpen) {
        if (!outcome.writeError.isEmpty()) {
            failWrite(outcome.writeError);
        } else if (!outcome.readError.isEmpty()) {
            failRead(outcome.readError);
        } else {
            lastResultTimeStamp = outcome.lastResultTimeStamp;
            if (outcome.reload)
                slot_sendMarkerContentUpdate(std::map<int, s_marker>());
            if (again && markerModel && markerModel->dbConnection.isOpen) {
                startResultCheck();
                return;
            }
        }
    }
    emit sig_resultsChecked();
}

void MarkerListTableView::stopResultCheck()
{
    if (!resultCheck)
        return;
    // The connection is closed on the thread that opened it, after a check in progress.
    QMetaObject::invokeMethod(resultCheck, &ResultCheck::release, Qt::BlockingQueuedConnection);
    resultCheckThread.quit();
    resultCheckThread.wait();
    delete resultCheck;
    resultCheck = nullptr;
    resultCheckPending = false;
}

// --- the recycle bin ----------------------------------------------------------------------------

void MarkerListTableView::slot_emptyRecycleBin()
{
    purgeRecycleBin(nullptr);
}

bool MarkerListTableView::runBatches(const QString &head, const QList<QVariant> &leading, const std::vector<int> &ids,
                                     const QString &tail, std::vector<int> *collected)
{
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
        const std::size_t end = std::min(ids.size(), first + kIdsPerStatement);
        QSqlQuery query(markerModel->dbConnection.database);
        query.setForwardOnly(true);
        bool ok = query.prepare(head + placeholders(int(end - first)) + QLatin1Char(')') + tail);
        if (ok) {
            for (const QVariant &value : leading)
                query.addBindValue(value);
            for (std::size_t i = first; i < end; ++i)
                query.addBindValue(ids[i]);
            ok = query.exec();
        }
        if (!ok) {
            lastBatchError = query.lastError().text();
            return false;
        }
        if (collected) {
            while (query.next())
                collected->push_back(query.value(0).toInt());
            // A row that cannot be read ends the loop as the last row would.
            if (query.lastError().isValid()) {
                lastBatchError = query.lastError().text();
                return false;
            }
        }
    }
    return true;
}

void MarkerListTableView::purgeRecycleBin(const std::vector<int> *only)
{
    if (!markerModel)
        return;
    const int failuresBefore = markerModel->failedReads();
    const std::map<int, QString> runs = markerModel->getSessionsWorkedUpIDsForCurrentSession();
    // Without every run the bin would be emptied only of the markers of the runs read.
    if (!markerModel->dbConnection.isOpen || markerModel->failedReads() != failuresBefore)
        return;
    std::vector<int> runIDs{sessionWorkUpID};
    for (const auto &run : runs)
        runIDs.push_back(run.first);
    const QString table = markersTableName();

    std::vector<int> binned;
    if (!runBatches(QStringLiteral("SELECT markerid FROM ") + table +
                        QStringLiteral(" WHERE deleted = 0 AND visible = 0 AND sessionWorkUpID IN ("),
                    {}, runIDs, QString(), &binned)) {
        failRead(lastBatchError);
        return;
    }
    if (only) {
        const std::set<int> wanted(only->begin(), only->end());
        binned.erase(std::remove_if(binned.begin(), binned.end(), [&](int id) { return !wanted.count(id); }),
                     binned.end());
    }
    if (binned.empty())
        return;
    if (!isMarwelLayout && !only) {
        QMessageBox question(QMessageBox::Question, tr("Empty Recycle bin"),
                             tr("Recycle bin contains %1 markers.\n\nDo you really want to delete all markers in "
                                "recycle bin?")
                                 .arg(binned.size()),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::NoButton);
        if (question.exec() != QMessageBox::Yes)
            return;
    }
    // Exactly the markers counted (and, in the viewer layout, confirmed) above are removed:
    // markers moved to the recycle bin while the question was open stay there, and a marker
    // restored meanwhile is not touched (the conditions are repeated in every statement).
    if (!beginTransaction())
        return;
    auto fail = [this](const QString &prefix) {
        rollbackTransaction();
        qCritical().noquote() << prefix + lastBatchError;
        emit sig_closeRecording();
    };
    // Read again inside the transaction: a marker restored while the question was open (in
    // another viewer, or in the spike plug-in's review) keeps its spike result too.
    {
        std::vector<int> stillBinned;
        if (!runBatches(QStringLiteral("SELECT markerid FROM ") + table + QStringLiteral(" WHERE markerid IN ("), {},
                        binned, QStringLiteral(" AND visible = 0 AND deleted = 0"), &stillBinned)) {
            fail(QStringLiteral("Query failed. Error: "));
            return;
        }
        binned = std::move(stillBinned);
    }
    if (!isMarwelLayout) {
        for (const auto &run : runs) {
            if (run.second.compare(QStringLiteral("Gorvane"), Qt::CaseInsensitive) != 0 &&
                run.second.compare(QStringLiteral("Kalvo4TrelmPlugin"), Qt::CaseInsensitive) != 0)
                continue;
            std::vector<int> spikeEEGs;
            if (!runBatches(QStringLiteral("SELECT spikeEEGID FROM KalvoMarkers WHERE sessionWorkUpID = ? AND "
                                           "markerID IN ("),
                            {run.first}, binned, QString(), &spikeEEGs)) {
                fail(QStringLiteral("Query failed. Error: "));
                return;
            }
            spikeEEGs.erase(std::remove(spikeEEGs.begin(), spikeEEGs.end(), 0), spikeEEGs.end());
            if (!spikeEEGs.empty() &&
                !runBatches(QStringLiteral("DELETE FROM KalvoMarkerSpikeEEGBlobs WHERE spikeEEGBlobsID IN ("), {},
                            spikeEEGs, QString(), nullptr)) {
                fail(QStringLiteral("Query failed. Error: "));
                return;
            }
            if (!runBatches(QStringLiteral("DELETE FROM KalvoMarkers WHERE sessionWorkUpID = ? AND markerID IN ("),
                            {run.first}, binned, QString(), nullptr)) {
                fail(QStringLiteral("Query failed. Error: "));
                return;
            }
            QString error;
            if (!markerModel->dbConnection.executeUpdateQuery(
                    QStringLiteral("SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                    {EditableSQLQueryModel::nowText()}, QStringLiteral("WHERE sessionWorkUpID = ?"), error,
                    {run.first})) {
                lastBatchError = error;
                fail(QStringLiteral("Query failed. - DB Error: "));
                return;
            }
        }
    }
    if (!runBatches(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE markerid IN ("), {}, binned,
                    QStringLiteral(" AND visible = 0 AND deleted = 0"), nullptr)) {
        fail(QStringLiteral("Query failed. Error: "));
        return;
    }
    if (!commitTransaction())
        return;
    // The other viewers of the recording reload on the stamp and drop the markers deleted here.
    markerModel->updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    refreshModel();
    refreshAllPlots();
}

// --- clipboard ----------------------------------------------------------------------------------

void MarkerListTableView::slot_copySelectedToClipboard()
{
    if (!markerModel || !selectionModel())
        return;
    QString html;
    QString plain;
    // The selection model's indexes: a selected row brings all its columns, hidden ones too.
    if (!MarkerClipboard::build(*markerModel, selectionModel()->selectedIndexes(), clipboardHeader, html, plain))
        return;
    QMimeData *data = new QMimeData;
    data->setHtml(html);
    data->setText(plain);
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// --- edits of the edit dialog -------------------------------------------------------------------

void MarkerListTableView::slot_editMarker(int markerID, QString type, QString comment, QString beginTime,
                                          QString endTime)
{
    if (!markerModel)
        return;
    int typeID = -1;
    auto entry = markerTypes.find(type);
    if (entry != markerTypes.end())
        typeID = entry->second.markerTypeId;
    if (typeID == -1) {
        // A type known only from the settings, or not at all yet, is stored first: a marker
        // never points at type id -1.
        typeID = markerModel->checkMarkerTypeTable(type);
        if (typeID == -1)
            return;
        if (entry != markerTypes.end()) {
            entry->second.markerTypeId = typeID;
            markerModel->setMarkerTypes(markerTypes);
        }
    }
    // Times are kept in the stored form ("yyyy-MM-dd HH:mm:ss" with ".zzz" only for a fraction),
    // whatever form the dialog hands over; a text that is no time is not stored.
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (!MarkerTimeIndex::parseTime(beginTime.trimmed(), begin) || !MarkerTimeIndex::parseTime(endTime.trimmed(), end)) {
        qCritical().noquote() << "MarkerListTableView::slot_editMarker - begin or end time is no time: " + beginTime +
                                     QStringLiteral(" / ") + endTime;
        emit sig_closeRecording();
        return;
    }
    // The list is reloaded while the dialog is open, but the dialog keeps what it opened with: a
    // field left as it opened writes nothing, so that it does not put its old value back over a
    // change another viewer stored meanwhile.
    QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("comment"), QStringLiteral("beginTime"),
                        QStringLiteral("endTime")};
    QList<QVariant> values{typeID, comment, EditableSQLQueryModel::timeText(timeFromMicros(begin)),
                           EditableSQLQueryModel::timeText(timeFromMicros(end))};
    if (markerID == editOpenedID && editOpened.size() == 4) {
        const auto opened = markerTypes.find(editOpened.at(0));
        // The dialog shows and sends a time cut to the millisecond: a stored time with a finer
        // fraction that comes back as it was shown is a time left as opened, and keeps its fraction.
        auto leftAsShown = [](const QString &stored, std::int64_t sent) {
            std::int64_t micros = 0;
            if (!MarkerTimeIndex::parseTime(stored.trimmed(), micros))
                return false;
            std::int64_t below = micros % 1000;
            if (below < 0)
                below += 1000;
            return micros == sent || micros - below == sent;
        };
        const bool same[] = {opened != markerTypes.end() && opened->second.markerTypeId == typeID,
                             comment == editOpened.at(1), leftAsShown(editOpened.at(2), begin),
                             leftAsShown(editOpened.at(3), end)};
        for (int i = 3; i >= 0; --i) {
            if (same[i]) {
                columns.removeAt(i);
                values.removeAt(i);
            }
        }
        if (columns.isEmpty())
            return;
    }
    // A marker deleted meanwhile (its row removed, or marked deleted in a plot of another viewer)
    // matches no row: the edit would otherwise be written into a marker nobody sees any more.
    int matched = 0;
    for (int attempt = 0;; ++attempt) {
        if (!beginTransaction())
            return;
        QString error;
        if (markerModel->dbConnection.executeUpdateQuery(markersTableName(), columns, values,
                                                         QStringLiteral("WHERE markerid = ? AND deleted = 0"), error,
                                                         {markerID}, &matched))
            break;
        rollbackTransaction();
        // Another viewer changed the marker and committed while this edit waited for it: a new
        // transaction sees that change, and the edit is stored as it would be right after it.
        if (attempt > 0 || !isFirebirdUpdateConflict(markerModel->dbConnection, error)) {
            failWrite(error);
            return;
        }
    }
    if (matched == 0) {
        // Another workstation deleted the marker while the dialog was open: nothing was
        // stored, which the user is told; no lost database, and no stamp for a change not made.
        rollbackTransaction();
        qWarning().noquote() << QStringLiteral("MarkerListTableView::slot_editMarker - marker %1 is no longer in the "
                                               "database; the edit was not stored.")
                                    .arg(markerID);
        refreshModel();
        slot_requestMarkerUpdateForPlot();
        slot_editOfDeletedMarkerNotStored();
        return;
    }
    if (!commitTransaction())
        return;
    markerModel->updateLastResultTimeStamp(boost::posix_time::second_clock::local_time());
    refreshModel();
    slot_requestMarkerUpdateForPlot();
}

void MarkerListTableView::slot_editOfDeletedMarkerNotStored()
{
    QMessageBox::warning(this, tr("Edit marker"),
                         tr("The edit was not stored: the marker is no longer in the database (it was deleted "
                            "at another workstation)."));
}

// --- ratings ------------------------------------------------------------------------------------

void MarkerListTableView::slot_updateMarkerRating(QList<s_marker> markersRated)
{
    if (!markerModel)
        return;
    markerModel->applyMarkerRating(markersRated);
    refreshModel();
    refreshAllPlots();
    emit sig_notifyReviewUpdate();
}

void MarkerListTableView::slot_ratingFilterChanged()
{
    if (!markerModel)
        return;
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("Marwel_Viewer_V2_1")));
    auto set = [&](const char *key) {
        return settings.value(QStringLiteral("UserSettings/RatingFilters/") + QLatin1String(key), false).toBool();
    };
    const bool wasSorting = isSortingEnabled();
    setSortingEnabled(false);
    markerModel->ratingFilter.clear();
    if (set("Created"))
        markerModel->ratingFilter.push_back(0);
    if (set("Rejected"))
        markerModel->ratingFilter.push_back(1);
    if (set("Approved"))
        markerModel->ratingFilter.push_back(2);
    if (set("Uncertain"))
        markerModel->ratingFilter.push_back(3);
    if (set("Locked"))
        markerModel->ratingFilter.push_back(4);
    relistModel();
    viewport()->update();
    if (wasSorting)
        setSortingEnabled(true);
    refreshAllPlots();
}

// --- impedance measurements ---------------------------------------------------------------------

void MarkerListTableView::slot_impedanceMeasurements(impedanceMeasurementsVector measurements)
{
    if (!markerModel)
        return;
    // The measurements come once, when the recording is opened, and the list may not show their
    // markers then (a type or rating filter, the recycle bin): each is kept under its time text,
    // the begin text of its "Impedance" marker, and found when that marker is shown.
    for (const s_impedanceMeasurement &measurement : measurements)
        if (!measurement.measurementTime.is_special())
            impedanceMeasurements[EditableSQLQueryModel::timeText(measurement.measurementTime)] = measurement;
}

void MarkerListTableView::slot_showImpedanceDialog()
{
    QModelIndex index = indexUnderContextPoint();
    if (!index.isValid() || !markerModel)
        return;
    const bool impedance = markerModel->data(markerModel->index(index.row(), 2))
                               .toString()
                               .compare(QStringLiteral("Impedance"), Qt::CaseInsensitive) == 0;
    if (impedance || markerModel->data(markerModel->index(index.row(), 7)).toInt() == 0)
        showImpedanceDialog(index);
}

// --- recording information ----------------------------------------------------------------------

void MarkerListTableView::slot_sendUpdateInfoForSession(int patientID, int sessionID, int sessionWorkUpID,
                                                        QString refElec)
{
    this->patientID = patientID;
    this->sessionID = sessionID;
    this->sessionWorkUpID = sessionWorkUpID;
    if (!markerModel)
        return;
    markerModel->patientID = patientID;
    markerModel->sessionID = sessionID;
    markerModel->sessionWorkUpID = sessionWorkUpID;
    writeRunRow({QStringLiteral("referenceElectrode")}, {refElec});
}

void MarkerListTableView::updateFileInformations(int patientID, int sessionID, int sessionWorkUpID,
                                                 const boost::posix_time::ptime &begin,
                                                 const boost::posix_time::ptime &end, QString &refElec)
{
    recordingBegin = begin;
    recordingEnd = end;
    this->patientID = patientID;
    this->sessionID = sessionID;
    this->sessionWorkUpID = sessionWorkUpID;
    handRecordingRangeToDelegates();
    if (!markerModel)
        return;
    markerModel->patientID = patientID;
    markerModel->sessionID = sessionID;
    markerModel->sessionWorkUpID = sessionWorkUpID;
    writeRunRow({QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("referenceElectrode")},
                {EditableSQLQueryModel::timeText(begin), EditableSQLQueryModel::timeText(end), refElec});
}

void MarkerListTableView::writeRunRow(const QStringList &columns, const QList<QVariant> &values)
{
    if (!markerModel->dbConnection.isOpen)
        return;
    for (int attempt = 0;; ++attempt) {
        if (!beginTransaction())
            return;
        QString error;
        if (markerModel->dbConnection.executeUpdateQuery(
                isMarwelLayout ? QStringLiteral("marwel_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp"),
                columns, values, QStringLiteral("WHERE sessionWorkUpID = ?"), error, {sessionWorkUpID}))
            break;
        rollbackTransaction();
        // A plug-in changed the run row (its claim) and committed while this write waited for it:
        // a new transaction sees that change and the write is stored as right after it.
        if (attempt > 0 || !isFirebirdUpdateConflict(markerModel->dbConnection, error)) {
            failWrite(error);
            return;
        }
    }
    commitTransaction();
}

// --- report pictures (Marwel layout) ------------------------------------------------------------

void MarkerListTableView::slot_eegImageSeriesResult(s_EEGImageSeries eegImageSeries)
{
    if (!markerModel)
        return;
    // Success is told only for a series that was stored; a failure is reported by the model
    // (logged, the recording closes).
    if (!markerModel->insertEEGImageSeries(eegImageSeries))
        return;
    QMessageBox::information(this, tr("EEG Image generation"),
                             tr("EEG images were successfully generated and added to report."), QMessageBox::Ok);
}

void MarkerListTableView::slot_deleteEEGImageSeriesForMarker(int markerID)
{
    if (markerModel)
        markerModel->deleteEEGImageSeries(markerID);
}
