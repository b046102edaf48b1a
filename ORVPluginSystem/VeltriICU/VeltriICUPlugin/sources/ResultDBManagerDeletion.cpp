// Deletion of a run's results from a restart point on.
#include "ResultDBManager.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

using boost::posix_time::ptime;

namespace {

const QString selectFailed = QStringLiteral("VeltriICU - Query failed. Error: ");
const QString writeFailed = QStringLiteral("VeltriICU - Query failed. - DB Error: ");
// Seizure probability and seizure markers of this long after a restart point stay as stored.
const int seizureKeepSeconds = 3660;


}  // namespace

bool ResultDBManager::cutIndex(const ValueStream &stream, float seconds, int &cut)
{
    const Rational::Rational<int> rate = stream.config.samplesPerSecond;
    if (rate.numerator() <= 0) {
        report(QStringLiteral("ResultDBManager::slot_deleteResults - the ") + stream.name +
               QStringLiteral(" output has no sampling rate yet; its stored values are left as they are."));
        return false;
    }
    // offset divided by the period 1 / (rate x values per sample), in single precision.
    const float period =
        float(double(rate.denominator()) / (double(rate.numerator()) * double(stream.valuesPerSample)));
    cut = int(std::trunc(seconds / period));
    if (stream.valuesPerSample == 2 && cut % 2 != 0)
        cut -= 1;
    return true;
}

bool ResultDBManager::deleteSegments(const QString &table, float offset, bool ordered, QVector<int> &ids)
{
    // The offset is bound like every value; it is the same single-precision number the rows were
    // stored with.
    const QString condition = QStringLiteral(" WHERE beginTime >= ? AND sessionWorkUpID = ?");
    QSqlQueryModel list;
    if (!select(QStringLiteral("SELECT markerid FROM ") + table + condition +
                    (ordered ? QStringLiteral(" ORDER BY markerid") : QString()),
                {double(offset), sessionWorkUpID}, list, selectFailed))
        return false;
    QList<int> keys;
    for (int i = 0; i < list.rowCount(); ++i) {
        keys << list.record(i).value(0).toInt();
        ids << keys.last();
    }
    if (keys.isEmpty())
        return true;
    begin();
    if (!deleteIds(table, QStringLiteral("markerid"), keys, selectFailed))
        return false;
    return commit();
}

bool ResultDBManager::deleteValueStream(ValueStream stream, float offset, int cut, QVector<int> &list,
                                        int &shortenedRow)
{
    Q_UNUSED(offset);
    shortenedRow = -1;
    QSqlQueryModel rows;
    if (!select(QStringLiteral("SELECT resultID, timeIdx FROM ") + stream.table +
                    QStringLiteral(" WHERE timeIdx >= ? AND sessionWorkUpID = ? ORDER BY timeIdx"),
                {cut, sessionWorkUpID}, rows, selectFailed))
        return false;
    QList<int> ids;
    for (int i = 0; i < rows.rowCount(); ++i) {
        ids << rows.record(i).value(0).toInt();
        list << rows.record(i).value(1).toInt();
    }
    if (!ids.isEmpty()) {
        begin();
        if (!deleteIds(stream.table, QStringLiteral("resultID"), ids, selectFailed) || !commit())
            return false;
    }
    // Only the last row before the cut can reach across it. It may begin more than 100 steps
    // before the cut: a block of more than 100 steps stored without an open row is one row.
    QSqlQueryModel reaching;
    if (!select(QStringLiteral("SELECT resultID, timeIdx, ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                    QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx = (SELECT MAX(timeIdx) FROM ") +
                    stream.table + QStringLiteral(" WHERE timeIdx < ? AND sessionWorkUpID = ?) ORDER BY resultID"),
                {sessionWorkUpID, cut, sessionWorkUpID}, reaching, selectFailed))
        return false;
    if (reaching.rowCount() > 0) {
        const QSqlRecord last = reaching.record(reaching.rowCount() - 1);
        const int rowID = last.value(0).toInt();
        const int rowTimeIdx = last.value(1).toInt();
        const int channels = int(stream.config.channelMap.size());
        const std::vector<quint16> units = decodeUnits(last.value(2).toByteArray());
        const int steps = channels > 0 ? int(units.size()) / channels : 0;
        const int keep = cut - rowTimeIdx;
        if (channels > 0 && steps > keep) {
            std::vector<quint16> kept;
            for (int c = 0; c < channels; ++c)
                for (int r = 0; r < keep; ++r)
                    kept.push_back(units[size_t(c * steps + r)]);
            const bool ownTransaction = &stream.openRowID == &openHRRowID;
            if (ownTransaction)
                begin();
            QString error;
            if (!dbConn.executeUpdateQuery(stream.table, {stream.column}, {encodeUnits(kept)},
                                           QStringLiteral(" WHERE resultID = ?"), error, {rowID})) {
                if (ownTransaction)
                    rollback();
                failed(writeFailed, error);
                return false;
            }
            if (ownTransaction && !commit())
                return false;
            shortenedRow = rowID;
            stream.openRowTimeIdx = rowTimeIdx;
            list.prepend(cut);
        }
    }
    stream.lastReadTimeIdx = -1;
    stream.openRowID = -1;
    return true;
}

bool ResultDBManager::storedEndIndex(const ValueStream &stream, int &end)
{
    end = 0;
    QSqlQueryModel rows;
    if (!select(QStringLiteral("SELECT timeIdx, ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                    QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx = (SELECT MAX(timeIdx) FROM ") + stream.table +
                    QStringLiteral(" WHERE sessionWorkUpID = ?)"),
                {sessionWorkUpID, sessionWorkUpID}, rows, selectFailed))
        return false;
    const int channels = int(stream.config.channelMap.size());
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QSqlRecord row = rows.record(i);
        const int steps = channels > 0 ? int(decodeUnits(row.value(1).toByteArray()).size()) / channels : 0;
        end = std::max(end, row.value(0).toInt() + steps);
    }
    return true;
}

bool ResultDBManager::deleteSeizureMarkers(boost::posix_time::time_duration kept)
{
    QSqlQueryModel rows;
    if (!select(QStringLiteral("SELECT markerid, beginTime, endTime, markertypeid FROM markers WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, rows, writeFailed))
        return false;
    markerCutTime = processedEnd;
    if (!markerCutTime.is_special())
        markerCutTime += kept;
    keptMarkerID = -1;
    keptMarkerIsESE = false;
    keptMarkerBeginText.clear();
    // The detector numbers its seizures afresh after a restart: the old numbers name nothing
    // any more, and the marker that spans the restart is found by its begin text.
    markerRowIDs.clear();
    const int ese = getPrimKeyForMarkerTypeString(QStringLiteral("Seizure ESE"));
    if (databaseError)
        return false;
    ptime latestEnd;
    QList<int> doomed;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QSqlRecord row = rows.record(i);
        const QString beginText = row.value(1).toString();
        const ptime b = timeFromDatabaseText(beginText);
        const ptime e = timeFromDatabaseText(row.value(2).toString());
        if (b.is_special() || markerCutTime.is_special())
            continue;
        if (b >= markerCutTime) {
            doomed << row.value(0).toInt();
        } else if (!e.is_special() && markerCutTime <= e && (latestEnd.is_special() || latestEnd < e)) {
            latestEnd = e;
            keptMarkerID = row.value(0).toInt();
            keptMarkerBeginText = beginText;
            keptMarkerIsESE = ese >= 0 && row.value(3).toInt() == ese;
        }
    }
    begin();
    if (!deleteIds(QStringLiteral("markers"), QStringLiteral("markerid"), doomed, writeFailed) || !commit())
        return false;
    if (!doomed.isEmpty()) {
        const QVector<int> deleted(doomed.begin(), doomed.end());
        announce([this, deleted] { emit sig_sendSeizureMarkersAboutToBeDeletedToUI(deleted); });
        updateLastResultTimeStamp(localNowInWholeSeconds());
    }
    return true;
}

float ResultDBManager::restartOffset() const
{
    float offset = 0.0f;
    if (!(processedBegin.is_not_a_date_time() && processedEnd.is_not_a_date_time()) && !processedBegin.is_special() &&
        !processedEnd.is_special()) {
        const long long d = (processedEnd - processedBegin).total_microseconds();
        offset = float(d % 1000000LL) / 1000000.0f + float(d / 1000000LL);
    }
    // The calculation goes on from the restart point with its time steps counted from there, and
    // the blocks come from there on only: the results before the point stay also when it lies
    // within the run's first two minutes, or nothing would ever store them again.
    return offset;
}

void ResultDBManager::announce(std::function<void()> signal)
{
    if (holdingTransaction)
        heldSignals.push_back(std::move(signal));
    else
        signal();
}

bool ResultDBManager::deleteResultsFrom(float offset)
{
    // Each kind's display list goes out once its deletion is committed, so the window never
    // drops what a failed deletion left stored.
    QVector<int> acns;
    if (!deleteSegments(QStringLiteral("acnsMarkers"), offset, false, acns))
        return false;
    if (!acns.isEmpty())
        announce([this, acns] { emit sig_sendACNSMarkersAboutToBeDeletedToUI(acns); });
    QVector<int> background;
    if (!deleteSegments(QStringLiteral("acnsicubgMarkers"), offset, true, background))
        return false;
    if (!background.isEmpty())
        announce([this, background] { emit sig_sendBGEEGMarkersAboutToBeDeletedToUI(background); });

    int shortened = -1;
    int cut = 0;
    if (cutIndex(aEEGStream(), offset, cut)) {
        QVector<int> list;
        if (!deleteValueStream(aEEGStream(), offset, cut, list, shortened))
            return false;
        if (!list.isEmpty())
            announce([this, list] { emit sig_sendAEEGMarkersAboutToBeDeletedToUI(list); });
    }
    // The seizure probability and the seizure markers of the hour after the restart point stay as
    // stored once the run has gone two minutes (or its resume point was its begin); before, they
    // go from the point on as the other results do, and the restarted calculation stores them.
    const bool keepSeizureHour = offset > 0 && (shortProcessedRange || offset >= 120.0f);
    const float seizureOffset = keepSeizureHour ? offset + float(seizureKeepSeconds) : offset;
    boost::posix_time::time_duration markersKept =
        keepSeizureHour ? boost::posix_time::seconds(seizureKeepSeconds) : boost::posix_time::seconds(0);
    if (cutIndex(seizureICUStream(), seizureOffset, cut)) {
        // Only what the old run stored can stay: where its values end before the hour does, the
        // restarted calculation's values and markers take over there, or that time would stay
        // without either (the client resumes 240 s before the stored end).
        int storedEnd = 0;
        int restartIdx = 0;
        if (keepSeizureHour) {
            if (!storedEndIndex(seizureICUStream(), storedEnd))
                return false;
            if (storedEnd < cut && cutIndex(seizureICUStream(), offset, restartIdx)) {
                cut = std::max(storedEnd, restartIdx);
                const Rational::Rational<int> rate = seizureICUConfig.samplesPerSecond;
                const ptime cutTime =
                    processedBegin + boost::posix_time::microseconds(std::llround(
                                         double(cut) * 1e6 * double(rate.denominator()) / double(rate.numerator())));
                markersKept = cutTime > processedEnd ? cutTime - processedEnd : boost::posix_time::seconds(0);
            }
        }
        seizureICUCutIdx = offset > 0 ? cut : 0;
        QVector<int> list;
        if (!deleteValueStream(seizureICUStream(), offset, seizureICUCutIdx, list, shortened))
            return false;
        openSeizureICURowID = shortened;
        if (!list.isEmpty())
            announce([this, list] { emit sig_sendSeizuresICUDataAboutToBeDeletedToUI(list); });
    }
    if (cutIndex(hrStream(), offset, cut)) {
        QVector<int> list;
        if (!deleteValueStream(hrStream(), offset, cut, list, shortened))
            return false;
        if (!list.isEmpty())
            announce([this, list] { emit sig_sendHRMarkersAboutToBeDeletedToUI(list); });
    }
    return deleteSeizureMarkers(markersKept);
}

void ResultDBManager::slot_deleteResults()
{
    if (databaseError) {
        oweDeletion();
        return;
    }
    // A deletion that fails part-way has left the old run's results after the point, or some of
    // them: it is owed to the recovery as a restart during the loss is, or they would stay beside
    // what the restarted calculation stores from the point on.
    if (!deleteResultsFrom(restartOffset()) && databaseError)
        oweDeletion();
}

void ResultDBManager::oweDeletion()
{
    // The restart's processed end came just before: it is the restart point.
    const ptime restart = reportedEnd;
    if (restart.is_special())
        return;
    if (owedDeletionFrom.is_special() || restart < owedDeletionFrom)
        owedDeletionFrom = restart;
    // Once the deletion is done the stored results end at its point at the latest, and what the
    // core drops from now on lies after the latest restart point.
    if (storedUntil.is_special() || owedDeletionFrom < storedUntil)
        storedUntil = owedDeletionFrom;
    unstoredUntil = restart;
    clipGapToBegin();
}

void ResultDBManager::clipGapToBegin()
{
    if (!storedUntil.is_special() && !processedBegin.is_special() && storedUntil < processedBegin)
        storedUntil = processedBegin;
}

bool ResultDBManager::carryOutOwedDeletion()
{
    if (owedDeletionFrom.is_special() || databaseError || initFailed)
        return true;
    // One transaction on every engine: the results stored after the recovery come after it,
    // and a failure leaves everything as it was and the deletion owed to the next recovery.
    if (dbConn.driver && !dbConn.driver->beginTransaction()) {
        failed(writeFailed, dbConn.driver->lastError().text());
        return false;
    }
    holdingTransaction = true;
    processedEnd = owedDeletionFrom;
    const bool gap = !storedUntil.is_special() && !unstoredUntil.is_special() && storedUntil < unstoredUntil;
    bool done = deleteResultsFrom(restartOffset());
    // The run is processed up to the deletion's point, or up to where the stored results end
    // before a gap that the loss left after it.
    const ptime end = gap ? storedUntil : owedDeletionFrom;
    done = done && updateRunRow({QStringLiteral("processedEnd")}, {databaseTimeText(end)});
    holdingTransaction = false;
    std::vector<std::function<void()>> held;
    held.swap(heldSignals);
    if (!done) {
        rollback(true);
        return false;
    }
    if (!commit(true))
        return false;
    owedDeletionFrom = ptime();
    processedEnd = end;
    if (!gap) {
        storedUntil = ptime();
        unstoredUntil = ptime();
    }
    for (const std::function<void()> &signal : held)
        signal();
    emit sig_updateProcEnd(processedEnd);
    return true;
}
