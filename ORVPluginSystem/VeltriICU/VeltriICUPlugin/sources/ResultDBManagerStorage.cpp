// Result storage of the result database manager: pattern and background segments, seizure
// markers and the three value streams.
#include "ResultDBManager.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::ptime;

namespace {

const QString selectFailed = QStringLiteral("VeltriICU - Query failed. Error: ");
const QString writeFailed = QStringLiteral("VeltriICU - Query failed. - DB Error: ");
// A value row holds at most this many time steps.
const int stepsPerRow = 100;

// The database time text cut before its fraction: "yyyy-MM-dd HH:mm:ss".
QString wholeSecondText(const ptime &time)
{
    return ResultDBManager::databaseTimeText(time).left(19);
}

// A marker's time text, always with milliseconds (truncated): "yyyy-MM-dd HH:mm:ss.zzz".
QString markerTimeText(const ptime &time)
{
    // databaseTimeText leaves the fraction out for a whole second, giving 19 characters. Adding
    // ".000" gives equal times equal texts, which the comparison with keptMarkerBeginText relies
    // on.
    const QString text = ResultDBManager::databaseTimeText(time);
    return text.size() == 19 ? text + QStringLiteral(".000") : text;
}

// Counterpart of mainTermCode in the reads. Any other code is stored as empty text, not NULL, and
// reads back as 0.
QString mainTermText(int code)
{
    return code == 1 ? QStringLiteral("L") : code == 2 ? QStringLiteral("G") : QStringLiteral("");
}

// The side takes precedence: side 3 with area 2 is stored as "r" and the area is dropped. With
// neither a known side nor a known area the column becomes NULL, and reading then leaves both at
// their defaults.
QVariant orientationText(int side, int area)
{
    if (side == 3)
        return QStringLiteral("r");
    if (side == 2)
        return QStringLiteral("l");
    switch (area) {
    case 2: return QStringLiteral("f");
    case 3: return QStringLiteral("m");
    case 4: return QStringLiteral("o");
    case 5: return QStringLiteral("g");
    default: return QVariant(QVariant::String);
    }
}

// Used only when a marker type is created, so the colour of a type that already has a row is not
// touched. The name must match exactly, case included.
QString markerTypeColor(const QString &name)
{
    if (name == QLatin1String("Seizure AC"))
        return QStringLiteral("255,232,115");
    if (name == QLatin1String("Seizure ESE"))
        return QStringLiteral("255,157,115");
    return QStringLiteral("90,90,90");
}


}  // namespace

// Local time without milliseconds. Stamps of one second are therefore equal, which the seizure
// marker read counts on. The clock is asked once, so date and time belong together even around
// midnight.
ptime ResultDBManager::localNowInWholeSeconds()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return ptime(boost::gregorian::date(d.year(), d.month(), d.day()),
                 boost::posix_time::time_duration(t.hour(), t.minute(), t.second()));
}

// Inverse of timeAfterBegin. A special time, or no start of processing, gives 0. Whole seconds and
// the rest are converted separately: 12250000 microseconds give 12 + 0.25. Before the start both
// parts are zero or negative, so -500000 gives -0.5.
float ResultDBManager::secondsSinceBegin(const ptime &time) const
{
    if (time.is_special() || processedBegin.is_special())
        return 0.0f;
    const long long d = (time - processedBegin).total_microseconds();
    return float(d / 1000000LL) + float(d % 1000000LL) / 1000000.0f;
}

// False means either that the query failed or that the run is gone; error holds a text in both
// cases, so callers can roll back and report without telling them apart.
bool ResultDBManager::runStillStored(QString &error)
{
    // Another workstation may have deleted the run (its recording deleted in the patient
    // editor): rows stored under it would be reached by no view.
    QSqlQueryModel row;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
            row, error))
        return false;
    if (row.rowCount() > 0)
        return true;
    error = QStringLiteral("the run is no longer in the database; its results were not stored.");
    return false;
}

// --- pattern and background segments ------------------------------------------------------------

void ResultDBManager::slot_sendACNSMarkerToInsert(dorvikMarkerMap markers)
{
    if (databaseError || initFailed)
        return;
    begin();
    for (const auto &entry : markers) {
        const s_DorvikMarker &m = entry.second;
        QString error;
        int newId = -1;
        // The run is looked up for each marker, and the insert is not attempted if it is gone.
        // Columns and values pair up by position, so both lists must be changed together. The key
        // column is left empty because the new key is not used here.
        if (!runStillStored(error) || !insert(QStringLiteral("acnsMarkers"), QString(),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("beginTime"), QStringLiteral("beginString"),
                     QStringLiteral("endTime"), QStringLiteral("endString"), QStringLiteral("posLabels"),
                     QStringLiteral("negLabels"), QStringLiteral("amplitude"), QStringLiteral("frequency"),
                     QStringLiteral("ACNSModFreqStr"), QStringLiteral("ACNSMT1"), QStringLiteral("ACNSMT2"),
                     QStringLiteral("orientation"), QStringLiteral("nWaves")},
                    {sessionWorkUpID, double(secondsSinceBegin(m.beginTime)), wholeSecondText(m.beginTime),
                     double(secondsSinceBegin(m.endTime)), wholeSecondText(m.endTime), m.posLabels, m.negLabels,
                     double(m.amplitude), double(m.frequency), m.ACNSModFreqStr, mainTermText(m.ACNSMT1), m.ACNSMT2,
                     orientationText(m.orientationSide, m.orientationArea), m.nWaves},
                    newId, error)) {
            rollback();
            failed(writeFailed, error);
            return;
        }
    }
    commit();
}

// Background counterpart of the pattern insert, with the same all-or-nothing transaction. The rows
// get new keys, by which readBGEEG finds them on its next call.
void ResultDBManager::slot_sendBGEEGMarkerToInsert(dorvikBGEEGMap markers)
{
    if (databaseError || initFailed)
        return;
    begin();
    for (const auto &entry : markers) {
        const s_BGEEGMarker &m = entry.second;
        QString error;
        int newId = -1;
        // Each time is stored twice: as seconds from the start of processing, which the read uses,
        // and as text to the whole second. The flag goes in as 1 or 0, and the read takes any
        // non-zero value as set.
        if (!runStillStored(error) || !insert(QStringLiteral("acnsicubgMarkers"), QString(),
                    {QStringLiteral("sessionWorkUpID"), QStringLiteral("beginTime"), QStringLiteral("beginString"),
                     QStringLiteral("endTime"), QStringLiteral("endString"), QStringLiteral("voltage"),
                     QStringLiteral("voltagePerc"), QStringLiteral("continuityIndex"), QStringLiteral("suppressionFlag"),
                     QStringLiteral("voltageIBI"), QStringLiteral("Tibi"), QStringLiteral("Tburst"),
                     QStringLiteral("freqDeltaPerc"), QStringLiteral("freqThetaPerc"), QStringLiteral("freqAlphaPerc"),
                     QStringLiteral("freqBetaPerc"), QStringLiteral("ampDeltaIndex"), QStringLiteral("ampThetaIndex"),
                     QStringLiteral("ampAlphaIndex"), QStringLiteral("ampBetaIndex"), QStringLiteral("voltageBurst")},
                    {sessionWorkUpID, double(secondsSinceBegin(m.beginTime)), wholeSecondText(m.beginTime),
                     double(secondsSinceBegin(m.endTime)), wholeSecondText(m.endTime), double(m.voltage),
                     double(m.voltagePerc), m.continuityIndex, m.suppressionFlag ? 1 : 0, double(m.voltageIBI),
                     double(m.Tibi), double(m.Tburst), double(m.freqDeltaPerc), double(m.freqThetaPerc),
                     double(m.freqAlphaPerc), double(m.freqBetaPerc), int(m.ampDeltaIndex), int(m.ampThetaIndex),
                     int(m.ampAlphaIndex), int(m.ampBetaIndex), double(m.voltageBurst)},
                    newId, error)) {
            rollback();
            failed(writeFailed, error);
            return;
        }
    }
    commit();
}

// --- seizure markers ---------------------------------------------------------------------------

int ResultDBManager::getPrimKeyForMarkerTypeString(QString name)
{
    // Works on the by-value copy, so the caller's marker keeps its name. "Seizure AC*" is looked
    // up and, if need be, created as "Seizure AC".
    name.remove(QLatin1Char('*'));
    QSqlQueryModel found;
    // Of the rows LIKE finds only the first of exactly this name counts: MariaDB's collations let
    // LIKE ignore case and accents, so a user's "seizure ese" would be taken for the detections'.
    if (!select(QStringLiteral("SELECT markertypeid, markerTypeName FROM markerTypes WHERE markerTypeName LIKE ? ESCAPE '!' "
                               "ORDER BY markertypeid"),
                {likeValue(name)}, found, writeFailed))
        return -1;
    // The comparison in code respects case and accents. If several rows bear exactly this name,
    // the lowest key wins through the ORDER BY.
    for (int row = 0; row < found.rowCount(); ++row) {
        const QSqlRecord record = found.record(row);
        if (record.value(1).toString() == name)
            return record.value(0).toInt();
    }
    QString error;
    int newId = -1;
    begin();
    if (!insert(QStringLiteral("markerTypes"), QStringLiteral("markertypeid"),
                {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
                 QStringLiteral("selectionType")},
                {name, 1, markerTypeColor(name), QStringLiteral("allChannels")}, newId, error)) {
        rollback();
        // The failure is logged here and answered with -1; the caller then reports which marker
        // was not stored.
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        return -1;
    }
    // The new key is handed out only after the commit, so no marker is written with a type that
    // was not kept.
    if (!commit())
        return -1;
    return newId;
}

// Writes one detector marker: it gets the type key, updates the row that markerRowIDs knows for
// the marker's ID, and inserts a new row if there is none or the update found none.
void ResultDBManager::insertOrUpdateMarker(const s_SeizureMarker &marker)
{
    const int typeId = getPrimKeyForMarkerTypeString(marker.markerType);
    if (typeId < 0) {
        // A marker without a type would show as no type in every list: it is not written, and
        // a later re-send of the detector writes it once its type can be had.
        report(QStringLiteral("ResultDBManager::insertOrUpdateMarker - no marker type '") + marker.markerType +
               QStringLiteral("'; the seizure marker from ") + markerTimeText(marker.beginTime) +
               QStringLiteral(" is not stored."));
        return;
    }
    // Written on update as well as on insert. The fresh stamp is what brings an updated marker
    // back into readSeizureMarkers, since its key does not change.
    const QString created = databaseTimeText(localNowInWholeSeconds());
    // A null string becomes SQL NULL while an empty one stays empty text; the read treats the two
    // as different content.
    const QVariant comment = marker.comment.isNull() ? QVariant(QVariant::String) : QVariant(marker.comment);
    const auto existing = markerRowIDs.find(marker.markerID);
    if (existing != markerRowIDs.end()) {
        // A re-send updates the detector's values; what the user set in the marker list
        // (visible, deleted) stays. The kept row of a restart keeps an ESE type.
        QStringList columns{QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                            QStringLiteral("comment"), QStringLiteral("sessionWorkUpID"),
                            QStringLiteral("creationtimeStamp")};
        QList<QVariant> values{typeId, markerTimeText(marker.beginTime), markerTimeText(marker.endTime), comment,
                               sessionWorkUpID, created};
        // The type key stands first in both lists, so dropping the first entry of each takes out
        // that column and keeps the others paired.
        if (existing->second == keptMarkerID && keptMarkerIsESE) {
            columns.removeFirst();
            values.removeFirst();
        }
        const int changed = updateCounted(QStringLiteral("markers"), columns, values,
                                          QStringLiteral(" WHERE markerid = ?"), {existing->second});
        if (changed != 0)
            return;  // updated, or failed and reported
        // The row is gone (deleted outside this run): the marker is written anew.
        markerRowIDs.erase(existing);
    }
    QString error;
    int newId = -1;
    // Opened only now, because the type lookup above may have run its own transaction.
    begin();
    // visible and deleted get their starting values here and are absent from the update list,
    // which is how a re-send leaves the user's choice alone.
    if (!runStillStored(error) || !insert(QStringLiteral("markers"), QStringLiteral("markerid"),
                {QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"),
                 QStringLiteral("comment"), QStringLiteral("sessionWorkUpID"), QStringLiteral("visible"),
                 QStringLiteral("deleted"), QStringLiteral("montageid"), QStringLiteral("creationtimeStamp")},
                {typeId, markerTimeText(marker.beginTime), markerTimeText(marker.endTime), comment, sessionWorkUpID, 1,
                 0, -1, created},
                newId, error)) {
        rollback();
        failed(writeFailed, error);
        return;
    }
    if (!commit())
        return;
    // Remembered only after the commit. After a failure the ID stays unknown, so the next re-send
    // tries the insert again.
    markerRowIDs[marker.markerID] = newId;
}

// Passes the markers on one by one, each with its own transaction, so a failed one does not undo
// those before it. After a restart it first sorts out markers from before the cut.
void ResultDBManager::slot_sendSeizureMarkerToInsert(dorvikSeizureMap markers)
{
    if (databaseError || initFailed)
        return;
    const ptime cut = markerCutTime;
    for (const auto &entry : markers) {
        const s_SeizureMarker &m = entry.second;
        // With a cut at 10:00:00, a marker from 09:58 to 09:59 is skipped. One from 09:59:50 to
        // 10:00:20 spans the cut and goes on to the check for the kept row. One that begins at
        // 10:00:00 or later is handled as usual.
        if (!cut.is_not_a_date_time() && m.beginTime < cut) {
            if (m.endTime < cut)
                continue;  // its row was kept by the restart
            // The detector may give the marker a new ID after the restart, so the kept row is
            // recognised by its begin text. Entering it in markerRowIDs turns the coming write
            // into an update instead of a second row for the same seizure.
            if (keptMarkerID >= 0 && markerTimeText(m.beginTime) == keptMarkerBeginText)
                markerRowIDs[m.markerID] = keptMarkerID;
        }
        insertOrUpdateMarker(m);
    }
    // Done even if no marker was written, as with an empty map or markers that all lie before the
    // cut.
    updateLastResultTimeStamp(localNowInWholeSeconds());
}

// --- value streams -------------------------------------------------------------------------------

ResultDBManager::ValueStream ResultDBManager::aEEGStream()
{
    return {QStringLiteral("aEEG"), QStringLiteral("aEEGResults"), QStringLiteral("result"), 50.0, true,
            aEEGConfig, openAEEGRowID, openAEEGRowTimeIdx, lastAEEGTimeIdx, 2};
}

// A scale of 1 means that the stored 16-bit units are the heart rate values themselves.
ResultDBManager::ValueStream ResultDBManager::hrStream()
{
    return {QStringLiteral("heart rate"), QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), 1.0,
            false, hrConfig, openHRRowID, openHRRowTimeIdx, lastHRTimeIdx, 1};
}

// With this scale a probability of 1.0 corresponds to unit 60000, which fits the 16-bit limit of
// 65535; unit 30000 reads back as 0.5.
ResultDBManager::ValueStream ResultDBManager::seizureICUStream()
{
    return {QStringLiteral("seizure probability"), QStringLiteral("seizureICUResults"), QStringLiteral("result"),
            60000.0, true, seizureICUConfig, openSeizureICURowID, openSeizureICURowTimeIdx, lastSeizureICUTimeIdx, 1};
}

// Lays a block out channel after channel: three steps of channels a and b become a0 a1 a2 b0 b1
// b2. Each channel's offset depends on the number of steps, so new steps cannot simply be appended
// to a stored blob; storeOnPathB rebuilds the row.
std::vector<quint16> ResultDBManager::unitsOf(const ValueStream &stream, const ublas_matrix_dc &block) const
{
    std::vector<quint16> units;
    units.reserve(block.size1() * block.size2());
    for (size_t c = 0; c < block.size2(); ++c)
        for (size_t r = 0; r < block.size1(); ++r)
            units.push_back(unitOf(block(r, c), stream.scale, stream.rounded));
    return units;
}

// Inverse layout of unitsOf, but the units are returned undivided; the caller applies the scale if
// it wants values.
ublas_matrix_dc ResultDBManager::valuesOf(const ValueStream &stream, const QByteArray &blob) const
{
    const int channels = int(stream.config.channelMap.size());
    // Without configured channels the layout is unknown, and the division below would be by zero.
    if (channels <= 0)
        return ublas_matrix_dc(0, 0);
    const std::vector<quint16> units = decodeUnits(blob);
    // 200 units on 2 channels give 100 steps, with the second channel starting at unit 100. The
    // division rounds down, so units that do not fill a step for all channels are left out.
    const size_t rows = units.size() / size_t(channels);
    ublas_matrix_dc values(rows, size_t(channels));
    for (size_t c = 0; c < size_t(channels); ++c)
        for (size_t r = 0; r < rows; ++r)
            values(r, c) = double(units[c * rows + r]);
    return values;
}

// Inserts a row and makes it the stream's open row, the one later blocks are merged into. It
// neither begins nor ends a transaction: the caller must have begun one and must roll back when
// this returns false.
bool ResultDBManager::insertValueRow(ValueStream &stream, int timeIdx, const std::vector<quint16> &units,
                                     QString &error)
{
    int newId = -1;
    if (!runStillStored(error))
        return false;
    if (!insert(stream.table, QStringLiteral("resultID"),
                {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"), stream.column},
                {sessionWorkUpID, timeIdx, encodeUnits(units)}, newId, error))
        return false;
    stream.openRowID = newId;
    stream.openRowTimeIdx = timeIdx;
    return true;
}

// Merges a block into the open row and splits the result when it grows past 100 steps. The block
// is placed directly behind the stored steps; its own time index counts only if the open row is
// gone. Blocks must therefore continue where the row ends.
bool ResultDBManager::storeOnPathB(ValueStream &stream, int timeIdx, const ublas_matrix_dc &block)
{
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                    QStringLiteral(" WHERE resultID = ?"),
                {stream.openRowID}, row, selectFailed))
        return false;
    QString error;
    if (row.rowCount() == 0) {
        // The open row is gone: the block begins a row of its own instead of being merged into
        // nothing.
        begin();
        if (!insertValueRow(stream, timeIdx, unitsOf(stream, block), error)) {
            rollback();
            failed(writeFailed, error);
            return false;
        }
        return commit();
    }
    // These are raw units, so they go back unchanged below; only the steps of the new block pass
    // through unitOf. Scaling the old ones again would corrupt them.
    const ublas_matrix_dc old = valuesOf(stream, row.record(0).value(0).toByteArray());
    const size_t channels = stream.config.channelMap.size();
    const size_t oldSteps = old.size1();
    const size_t steps = oldSteps + block.size1();
    // Units column by column for the steps [from, to) of the merged row.
    const auto units = [&](size_t from, size_t to) {
        std::vector<quint16> out;
        out.reserve((to - from) * channels);
        for (size_t c = 0; c < channels; ++c)
            for (size_t r = from; r < to; ++r)
                out.push_back(r < oldSteps ? quint16(old(r, c))
                                           : unitOf(block(r - oldSteps, c), stream.scale, stream.rounded));
        return out;
    };
    // The update and the insert of a split stand or fall together on every engine: otherwise a
    // failed insert would leave the open row cut to 100 steps and the rest lost.
    const bool split = steps > size_t(stepsPerRow);
    begin(split);
    // The open row is there, but its run may be gone: the block merged into it would be reached
    // by no view, as a row of its own would.
    if (!runStillStored(error) ||
        !dbConn.executeUpdateQuery(stream.table, {stream.column},
                                   {encodeUnits(units(0, split ? size_t(stepsPerRow) : steps))},
                                   QStringLiteral(" WHERE resultID = ?"), error, {stream.openRowID})) {
        rollback(split);
        failed(writeFailed, error);
        return false;
    }
    if (split) {
        // 80 stored steps and a block of 30 make 110: the open row keeps the first 100 and a new
        // row takes the last 10. Its time index comes from the old row, so a row at 250 is
        // followed by one at 350. insertValueRow then makes the new row the open one.
        if (!insertValueRow(stream, stream.openRowTimeIdx + stepsPerRow, units(size_t(stepsPerRow), steps), error)) {
            rollback(true);
            failed(writeFailed, error);
            return false;
        }
    } else if (steps == size_t(stepsPerRow)) {
        // Exactly 100 steps, such as 80 + 20: the row is full, and with no open row the next call
        // starts with an insert. A further block of this call finds no row under -1 and begins a
        // new one through the branch above.
        stream.openRowID = -1;
    }
    return commit(split);
}

// Stores the blocks of one stream in one of two ways, chosen once per call. With no open row, each
// block becomes a row and all share one transaction. Otherwise each block is merged into the open
// row in a transaction of its own.
void ResultDBManager::storeValueBlocks(ValueStream stream, std::vector<std::pair<int, ublas_matrix_dc>> blocks,
                                       bool cut)
{
    if (databaseError || initFailed)
        return;
    // Fixed before the loop on purpose: insertValueRow sets an open row at the first block, and
    // testing again would switch to merging while the shared transaction is still open.
    const bool pathA = stream.openRowID == -1;
    if (pathA)
        begin();
    for (auto &entry : blocks) {
        int timeIdx = entry.first;
        ublas_matrix_dc block = entry.second;
        // size2 is the number of channels, size1 the number of steps. A wrong width would shift
        // the channels when the blob is decoded. Only this block is passed over; the others are
        // still stored.
        if (block.size2() != stream.config.channelMap.size() || block.size2() == 0) {
            report(QStringLiteral("ResultDBManager - a ") + stream.name + QStringLiteral(" block of ") +
                   QString::number(block.size2()) + QStringLiteral(" channels does not match the ") +
                   QString::number(stream.config.channelMap.size()) +
                   QStringLiteral(" channels of its output configuration; it is not stored."));
            continue;
        }
        // Steps before the cut index are already stored. With a cut at 250, a block at 200 with 50
        // steps ends there and is skipped. One at 230 with 50 steps loses its first 20 and is
        // stored as 30 steps from 250.
        if (cut) {
            const int c = seizureICUCutIdx;
            const int steps = int(block.size1());
            if (timeIdx + steps <= c)
                continue;
            if (timeIdx < c) {
                const int drop = c - timeIdx;
                ublas_matrix_dc kept(size_t(steps - drop), block.size2());
                for (size_t col = 0; col < block.size2(); ++col)
                    for (size_t r = 0; r < kept.size1(); ++r)
                        kept(r, col) = block(r + size_t(drop), col);
                block = kept;
                timeIdx = c;
            }
            // The open row (the one the restart shortened) keeps the time index it was stored
            // with; rows need not start on multiples of 100 after a restart.
        }
        if (pathA) {
            QString error;
            if (!insertValueRow(stream, timeIdx, unitsOf(stream, block), error)) {
                // Takes back all blocks of this call, since they share the transaction.
                rollback();
                failed(writeFailed, error);
                return;
            }
        } else if (!storeOnPathB(stream, timeIdx, block)) {
            return;
        }
    }
    if (pathA)
        commit();
}

// The time index is taken from the record, not from the map's key, and the blocks keep the map's
// order. That order matters when they are merged, as each is put behind the steps already there.
void ResultDBManager::slot_sendAEEGMarkerToInsert(dorvikAEEGMap blocks)
{
    std::vector<std::pair<int, ublas_matrix_dc>> list;
    for (const auto &entry : blocks)
        list.emplace_back(entry.second.timeIdx, entry.second.result);
    storeValueBlocks(aEEGStream(), std::move(list), false);
}

void ResultDBManager::slot_sendHRMarkerToInsert(dorvikHRMap blocks)
{
    std::vector<std::pair<int, ublas_matrix_dc>> list;
    for (const auto &entry : blocks)
        list.emplace_back(entry.second.timeIdx, entry.second.heartRateResult);
    storeValueBlocks(hrStream(), std::move(list), false);
}

// The one stream stored with the cut: after a restart the detector's blocks may reach back over
// steps that were kept.
void ResultDBManager::slot_sendSeizuresICUDataToInsert(seizuresICUMap blocks)
{
    std::vector<std::pair<int, ublas_matrix_dc>> list;
    for (const auto &entry : blocks)
        list.emplace_back(entry.second.timeIdx, entry.second.result);
    storeValueBlocks(seizureICUStream(), std::move(list), true);
}
