// Reads of the result database manager for the trend window.
#include "ResultDBManager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::ptime;

namespace {

// Records per answer of a capped read; paging reads stop loading rows once this many less one
// are loaded.
const int recordsPerAnswer = 513;

// No answer holds more than recordsPerAnswer records: the server need not send more rows.
QString pageLimit(const DatabaseConn &conn)
{
    // This dialect takes neither of the two clauses below, so the statement stays uncapped there;
    // readValueBlocks cuts the answer to recordsPerAnswer itself and does not depend on the
    // clause.
    if (conn.isMsSql)
        return QString();
    return conn.isFirebird ? QStringLiteral(" ROWS %1").arg(recordsPerAnswer) : QStringLiteral(" LIMIT %1").arg(recordsPerAnswer);
}

}  // namespace

// Turns a stored offset in seconds into a point in time, the reverse of secondsSinceBegin. The
// sign is taken off first and applied at the end: -2.5 becomes 2500000 microseconds, subtracted
// from processedBegin.
ptime ResultDBManager::timeOfOffset(float seconds) const
{
    // Without a known begin the result is not_a_date_time, which callers can test with
    // is_special().
    if (processedBegin.is_special())
        return ptime();
    const float magnitude = std::fabs(seconds);
    const float whole = std::trunc(magnitude);
    // Whole seconds and fraction are scaled apart because a float holds about seven digits.
    // Multiplying 3600.5 by a million in one step would give 3600499968, 32 microseconds short;
    // apart, they give 3600500000.
    const long long micro = (long long)whole * 1000000LL + (long long)std::trunc((magnitude - whole) * 1000000.0f);
    const boost::posix_time::microseconds duration(micro);
    return seconds < 0 ? processedBegin - duration : processedBegin + duration;
}

// Shared start of the reads here: runs the statement and loads its rows into the model. With page
// set, loading stops once recordsPerAnswer - 1 rows are there; without it, the whole result is
// loaded. On false, the error has been reported and databaseFailure set, which makes the request
// slots return at once from then on.
bool ResultDBManager::readRows(const QString &statement, const QList<QVariant> &values, QSqlQueryModel &model, bool page)
{
    QString error;
    if (!dbConn.executePreparedSelectQueryModel(statement, values, model, error)) {
        reportError(QStringLiteral("Veltri - Query failed. Error: ") + error);
        databaseFailure = true;
        return false;
    }
    // QSqlQueryModel loads rows in batches on drivers that can't tell the result size, and
    // rowCount() counts just the loaded ones. The last batch may pass the limit, so callers still
    // cut the count to their own cap.
    while (model.canFetchMore() && (!page || model.rowCount() < recordsPerAnswer - 1))
        model.fetchMore();
    // A read that fails part-way would send the window only the records before the failure, and
    // the next page, empty, would end its paging there. The model takes the engine's error at
    // the execution only; a fetch's stays with its query.
    const QSqlError failure = DatabaseConn::readError(model);
    if (failure.isValid()) {
        reportError(QStringLiteral("Veltri - Query failed. Error: ") + failure.text());
        databaseFailure = true;
        return false;
    }
    return true;
}

// Reads segments with an id above mark, in id order, and moves mark to the last one taken. A
// negative cap means no cap. On false, neither out nor mark has been touched.
bool ResultDBManager::readACNS(dorvikMarkerMap &out, int &mark, int cap, bool page)
{
    QSqlQueryModel rows;
    if (!readRows(QStringLiteral("SELECT markerid, beginTime, endTime, amplitude, frequency, ACNSModFreqStr, ACNSMT1, "
                                 "ACNSMT2, orientation FROM acnsMarkers WHERE markerid > ? AND sessionWorkUpID = ? "
                                 "ORDER BY markerid"),
                  {mark, sessionWorkUpID}, rows, page))
        return false;
    // Rows beyond the cap are left for the next call: with 600 loaded rows and a cap of 513, mark
    // ends at the id of row 513 and the next read resumes right after it.
    const int count = cap < 0 ? rows.rowCount() : std::min(cap, rows.rowCount());
    for (int i = 0; i < count; ++i) {
        const QSqlRecord row = rows.record(i);
        s_DorvikMarker m;
        // Values are fetched by position, so these indexes must follow the column order of the
        // SELECT above.
        m.markerID = row.value(0).toInt();
        m.beginTime = timeOfOffset(row.value(1).toFloat());
        m.endTime = timeOfOffset(row.value(2).toFloat());
        m.amplitude = row.value(3).toFloat();
        m.frequency = row.value(4).toFloat();
        m.ACNSModFreqStr = row.value(5).toString();
        // Reverse of mainTermLetter: L gives 1, G gives 2, and anything else, an empty or NULL
        // column included, gives 0.
        const QString mt1 = row.value(6).toString();
        m.ACNSMT1 = mt1.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0   ? 1
                    : mt1.compare(QLatin1String("G"), Qt::CaseInsensitive) == 0 ? 2
                                                                                 : 0;
        m.ACNSMT2 = row.value(7).toString();
        // One letter carries either a side or an area, as orientationLetter writes it. The field
        // not named by the letter keeps its default, and an unknown or empty letter leaves both at
        // theirs.
        const QString orientation = row.value(8).toString().toLower();
        if (orientation == QLatin1String("r"))
            m.orientationSide = 3;
        else if (orientation == QLatin1String("l"))
            m.orientationSide = 2;
        else if (orientation == QLatin1String("f"))
            m.orientationArea = 2;
        else if (orientation == QLatin1String("m"))
            m.orientationArea = 3;
        else if (orientation == QLatin1String("o"))
            m.orientationArea = 4;
        else if (orientation == QLatin1String("g"))
            m.orientationArea = 5;
        out[m.markerID] = m;
        // The rows come in ascending id order, so the last assignment leaves the highest id
        // delivered. Without the ORDER BY, later reads could skip or repeat rows.
        mark = m.markerID;
    }
    return true;
}

// Works as readACNS does, with its own table and the same meaning of mark and cap.
bool ResultDBManager::readBGEEG(dorvikBGEEGMap &out, int &mark, int cap, bool page)
{
    QSqlQueryModel rows;
    if (!readRows(QStringLiteral("SELECT markerid, beginTime, endTime, voltage, voltagePerc, continuityIndex, "
                                 "suppressionFlag, voltageIBI, Tibi, Tburst, freqDeltaPerc, freqThetaPerc, freqAlphaPerc, "
                                 "freqBetaPerc, ampDeltaIndex, ampThetaIndex, ampAlphaIndex, ampBetaIndex, voltageBurst "
                                 "FROM acnsicubgMarkers WHERE markerid > ? AND sessionWorkUpID = ? ORDER BY markerid"),
                  {mark, sessionWorkUpID}, rows, page))
        return false;
    const int count = cap < 0 ? rows.rowCount() : std::min(cap, rows.rowCount());
    for (int i = 0; i < count; ++i) {
        const QSqlRecord row = rows.record(i);
        s_BGEEGMarker m;
        m.markerID = row.value(0).toInt();
        m.beginTime = timeOfOffset(row.value(1).toFloat());
        m.endTime = timeOfOffset(row.value(2).toFloat());
        // The raw offsets are kept beside the converted times; unlike those, they are usable while
        // processedBegin is unknown.
        m.beginSeconds = row.value(1).toDouble();
        m.endSeconds = row.value(2).toDouble();
        m.voltage = row.value(3).toFloat();
        m.voltagePerc = row.value(4).toFloat();
        // A fraction in the column is cut off, not rounded: 2.9 becomes 2.
        m.continuityIndex = int(std::trunc(row.value(5).toFloat()));
        m.suppressionFlag = row.value(6).toInt() != 0;
        m.voltageIBI = row.value(7).toFloat();
        m.Tibi = row.value(8).toFloat();
        m.Tburst = row.value(9).toFloat();
        m.freqDeltaPerc = row.value(10).toFloat();
        m.freqThetaPerc = row.value(11).toFloat();
        m.freqAlphaPerc = row.value(12).toFloat();
        m.freqBetaPerc = row.value(13).toFloat();
        // The four amplitude indexes are narrowed to 16 bits, so they must lie between -32768 and
        // 32767 to survive the read.
        m.ampDeltaIndex = int16_t(row.value(14).toInt());
        m.ampThetaIndex = int16_t(row.value(15).toInt());
        m.ampAlphaIndex = int16_t(row.value(16).toInt());
        m.ampBetaIndex = int16_t(row.value(17).toInt());
        m.voltageBurst = row.value(18).toFloat();
        out[m.markerID] = m;
        mark = m.markerID;
    }
    return true;
}

namespace {

// A stored chunk as display values: aEEG in semi-log units (linear up to 10, 10 x log10 above),
// heart rate as stored.
ublas_matrix_dc displayMatrix(const ResultDBManager::Chunk &chunk, bool aeeg)
{
    // Chunks keep one column after the other, hence the index below: in a chunk of 100 rows, row 3
    // of column 2 is value 203.
    ublas_matrix_dc matrix(chunk.rows, chunk.columns);
    for (int c = 0; c < chunk.columns; ++c)
        for (int r = 0; r < chunk.rows; ++r) {
            double x = chunk.values[size_t(c) * size_t(chunk.rows) + size_t(r)];
            if (aeeg) {
                // Undoes the factor of 50 that storedValue applied. A stored 400 becomes 8 and
                // stays linear; a stored 5000 becomes 100 and is shown as 20. Both scales give 10
                // at 10, so the curve has no step there.
                x /= 50.0;
                if (x > 10.0)
                    x = 10.0 * std::log10(x);
            }
            matrix(r, c) = x;
        }
    return matrix;
}

// The two overloads let the readValueBlocks template fill either map, although the record types
// name their matrix field differently. Blocks are keyed by timeIdx, so a second row with the same
// index replaces the first in the answer.
void putBlock(dorvikAEEGMap &out, int resultID, int timeIdx, ublas_matrix_dc matrix)
{
    s_AEEGMarker block;
    block.resultID = resultID;
    block.timeIdx = timeIdx;
    block.result = std::move(matrix);
    out[timeIdx] = block;
}

void putBlock(dorvikHRMap &out, int resultID, int timeIdx, ublas_matrix_dc matrix)
{
    s_heartRateResults block;
    block.resultID = resultID;
    block.timeIdx = timeIdx;
    block.heartRateResult = std::move(matrix);
    out[timeIdx] = block;
}

}  // namespace

// Reads the chunks of one value stream in timeIdx order. With atLeast, the chunk at mark itself is
// read again: appendToChunk lets the newest chunk grow in place under an unchanged timeIdx, so a
// strict comparison would miss the rows added since the last read.
template <typename Map>
bool ResultDBManager::readValueBlocks(const ValueStream &stream, bool atLeast, Map &out, int &mark, bool page)
{
    QSqlQueryModel rows;
    // Table and column names can't be bound as parameters and come from the stream description;
    // the run id and the index are bound, in the order of their placeholders. The row limit is
    // added for unpaged reads too.
    if (!readRows(QStringLiteral("SELECT resultID, timeIdx, ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                      QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx ") +
                      (atLeast ? QStringLiteral(">=") : QStringLiteral(">")) + QStringLiteral(" ? ORDER BY timeIdx") +
                      pageLimit(dbConn),
                  {sessionWorkUpID, mark}, rows, page))
        return false;
    // A stored chunk carries no dimensions, so the channel map must have as many entries as when
    // the chunk was written, or its values land in the wrong columns.
    const int columns = int(stream.config.channelMap.size());
    const int count = std::min(recordsPerAnswer, rows.rowCount());
    for (int i = 0; i < count; ++i) {
        const QSqlRecord row = rows.record(i);
        const int timeIdx = row.value(1).toInt();
        putBlock(out, row.value(0).toInt(), timeIdx,
                 displayMatrix(decodeChunk(row.value(2).toByteArray(), columns), stream.aeeg));
        // Later rows never have a smaller index, so mark ends at the start of the newest chunk
        // delivered, not at its last row.
        mark = timeIdx;
    }
    return true;
}

// Reads markers of this run and of the viewer's run, limited to the types in markerTypeMap. The
// rows are loaded without paging, and the cap is applied afterwards.
bool ResultDBManager::readSeizureMarkers(dorvikSeizureMap &out, int &mark, int cap)
{
    // Without marker types no marker can match: nothing to ask the database.
    if (markerTypeMap.empty())
        return true;
    QStringList marks;
    // Binding is positional: the id, the two run ids and then the type ids must stand in the order
    // of the placeholders in the statement.
    QList<QVariant> values{mark, sessionWorkUpID, viewerSessionWorkUpID};
    for (const auto &type : markerTypeMap) {
        marks << QStringLiteral("?");
        values << type.second.markerTypeId;
    }
    QSqlQueryModel rows;
    // A marker the user deleted in the viewer is not shown; a row written without the flag is.
    if (!readRows(QStringLiteral("SELECT markers.markerid, markerTypes.markerTypeName, markers.beginTime, markers.endTime, "
                                 "markers.comment FROM markers JOIN markerTypes ON markers.markertypeid = "
                                 "markerTypes.markertypeid WHERE markers.markerid > ? AND (markers.sessionWorkUpID = ? OR "
                                 "markers.sessionWorkUpID = ?) AND (markers.deleted = 0 OR markers.deleted IS NULL) AND "
                                 "markers.markertypeid IN (") +
                      marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY markers.markerid"),
                  values, rows, false))
        return false;
    const int count = cap < 0 ? rows.rowCount() : std::min(cap, rows.rowCount());
    for (int i = 0; i < count; ++i) {
        const QSqlRecord row = rows.record(i);
        s_SeizureMarker m;
        m.markerID = row.value(0).toInt();
        m.markerType = row.value(1).toString();
        // Marker times are stored as text rather than as offsets, so they don't depend on
        // processedBegin.
        m.beginTime = timeFromDatabaseText(row.value(2).toString());
        m.endTime = timeFromDatabaseText(row.value(3).toString());
        m.comment = row.value(4).toString();
        // The statement filters by type id, but the colour is looked up by type name. A name the
        // map doesn't have yields an invalid QColor instead of a failure.
        const auto type = markerTypeMap.find(m.markerType);
        m.color = type == markerTypeMap.end() ? QColor() : type->second.color;
        out[m.markerID] = m;
        mark = m.markerID;
    }
    return true;
}

// Sends the next page of both segment streams in one signal. An answer with no records sends no
// data signal.
void ResultDBManager::slot_requestPossibleData()
{
    if (databaseFailure || fatalError)
        return;
    dorvikMarkerMap acns;
    dorvikBGEEGMap bg;
    // The reads advance copies of the marks. The members follow once both reads have succeeded;
    // otherwise a failure in the second would skip the records of the first, which were read but
    // never sent.
    int acnsMark = lastACNSMarkerId;
    int bgMark = lastBGEEGMarkerId;
    if (!readACNS(acns, acnsMark, recordsPerAnswer, true))
        return;
    // The processed end goes out after the first read has succeeded and before the records
    // themselves.
    if (!processedEnd.is_special()) {
        emit sig_updateProcEnd(processedEnd);
        emit sig_showResultsForSpecifiedTime();
    }
    if (!readBGEEG(bg, bgMark, recordsPerAnswer, true))
        return;
    lastACNSMarkerId = acnsMark;
    lastBGEEGMarkerId = bgMark;
    if (!acns.empty() || !bg.empty())
        emit sig_sendPossibleData(acns, bg);
}

// Common course of the single-stream requests: read after lastMark, store the new mark, emit the
// records. The result tells whether the read worked, not whether it found records, so callers go
// on to updateProcEndReview after an empty answer too.
template <typename Map>
bool ResultDBManager::deliver(int &lastMark, const std::function<bool(Map &, int &)> &read,
                              void (ResultDBManager::*signal)(Map))
{
    if (databaseFailure || fatalError)
        return false;
    Map records;
    // As the read works on a copy, a failed read leaves lastMark where it was.
    int mark = lastMark;
    if (!read(records, mark))
        return false;
    lastMark = mark;
    if (!records.empty())
        emit(this->*signal)(records);
    return true;
}

// Paging asks for chunks strictly after the last one, so each page moves on and an empty page
// marks the end.
void ResultDBManager::slot_requestPossibleAEEGData()
{
    deliver<dorvikAEEGMap>(
        lastAEEGTimeIdx,
        [this](dorvikAEEGMap &blocks, int &mark) { return readValueBlocks(aeegStream(), false, blocks, mark, true); },
        &ResultDBManager::sig_sendPossibleAEEGData);
}

void ResultDBManager::slot_requestPossibleHRData()
{
    deliver<dorvikHRMap>(
        lastHRTimeIdx,
        [this](dorvikHRMap &blocks, int &mark) { return readValueBlocks(hrStream(), false, blocks, mark, true); },
        &ResultDBManager::sig_sendPossibleHRData);
}

// Capped at recordsPerAnswer; the id of the last marker taken is where the next request resumes.
void ResultDBManager::slot_requestPossibleSeizureData()
{
    deliver<dorvikSeizureMap>(
        lastSeizureMarkerId,
        [this](dorvikSeizureMap &markers, int &mark) { return readSeizureMarkers(markers, mark, recordsPerAnswer); },
        &ResultDBManager::sig_sendPossibleSeizureData);
}

void ResultDBManager::slot_requestForNewData()
{
    if (databaseFailure || fatalError)
        return;
    dorvikMarkerMap acns;
    dorvikBGEEGMap bg;
    int acnsMark = lastACNSMarkerId;
    int bgMark = lastBGEEGMarkerId;
    // The first read has no cap and the second one has; the rest of a larger second result follows
    // at the next request. If the first fails, the second is not run, and no mark moves.
    if (!readACNS(acns, acnsMark, -1, false) || !readBGEEG(bg, bgMark, recordsPerAnswer, false))
        return;
    lastACNSMarkerId = acnsMark;
    lastBGEEGMarkerId = bgMark;
    if (!acns.empty() || !bg.empty())
        emit sig_sendNewData(acns, bg);
    updateProcEndReview();
}

// The chunk last delivered is read again, so the receiver gets it once more under the same timeIdx
// with the rows it has gained. The processed end is reviewed after a successful read.
void ResultDBManager::slot_requestForAEEGNewData()
{
    if (deliver<dorvikAEEGMap>(
            lastAEEGTimeIdx,
            [this](dorvikAEEGMap &blocks, int &mark) { return readValueBlocks(aeegStream(), true, blocks, mark, false); },
            &ResultDBManager::sig_sendNewAEEGData))
        updateProcEndReview();
}

void ResultDBManager::slot_requestForHRNewData()
{
    if (deliver<dorvikHRMap>(
            lastHRTimeIdx,
            [this](dorvikHRMap &blocks, int &mark) { return readValueBlocks(hrStream(), true, blocks, mark, false); },
            &ResultDBManager::sig_sendNewHRData))
        updateProcEndReview();
}

// Uncapped, and strictly after the last id: changes to a marker already delivered are not sent
// again by this request.
void ResultDBManager::slot_requestForSeizureNewData()
{
    if (deliver<dorvikSeizureMap>(
            lastSeizureMarkerId,
            [this](dorvikSeizureMap &markers, int &mark) { return readSeizureMarkers(markers, mark, -1); },
            &ResultDBManager::sig_sendNewSeizureData))
        updateProcEndReview();
}
