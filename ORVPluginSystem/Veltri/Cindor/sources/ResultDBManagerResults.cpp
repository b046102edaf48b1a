// Result inserts and the deletion at a restart point of the result database manager.
#include "ResultDBManager.h"
#include "SeizureMarkerHandler.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QtEndian>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

using boost::posix_time::ptime;

namespace {

// A full chunk holds this many rows of a value stream.
const int chunkRows = 100;
// Ids per delete statement.
const int idsPerDelete = 256;

const QString selectFailed = QStringLiteral("Veltri - Query failed. Error: ");
const QString writeFailed = QStringLiteral("Veltri - Query failed. - DB Error: ");

// A segment time as text, whole seconds.
QString segmentTimeText(const ptime &time)
{
    // An unset time becomes empty text; asking it for its date would throw.
    if (time.is_special())
        return QString();
    // Fractions are dropped here, 12:00:01.9 becoming 12:00:01; the seconds columns written beside
    // this text keep them.
    const auto date = time.date();
    const auto day = time.time_of_day();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", int(date.year()), int(date.month()), int(date.day()),
                             int(day.hours()), int(day.minutes()), int(day.seconds()));
}

// The letter codes of an ACNS segment's main term 1 and orientation.
QString mainTermLetter(int code)
{
    // Codes other than 1 and 2 become empty text, which readACNS turns back into 0.
    return code == 1 ? QStringLiteral("L") : code == 2 ? QStringLiteral("G") : QString();
}

QString orientationLetter(int side, int predominance)
{
    // The side comes first: with side 3 and predominance 2 the letter is r, and the predominance
    // is not stored. It counts when the side is neither 3 nor 2.
    if (side == 3)
        return QStringLiteral("r");
    if (side == 2)
        return QStringLiteral("l");
    switch (predominance) {
    case 2: return QStringLiteral("f");
    case 3: return QStringLiteral("m");
    case 4: return QStringLiteral("o");
    case 5: return QStringLiteral("g");
    default: return QString();
    }
}

// Seconds of a duration in single precision: whole seconds plus the microsecond rest.
float singleSeconds(const boost::posix_time::time_duration &d)
{
    // Integer division and remainder share the sign, so -1.5 s splits into -1 and -500000 and adds
    // up correctly. The sum is still a float: ten hours into a run its steps are 1/256 s. Stored
    // offsets and the deletion's cut both pass through here, so equal times give equal values.
    const long long micro = d.total_microseconds();
    const long long whole = micro / 1000000LL;
    const long long rest = micro % 1000000LL;
    return float(whole) + float(rest) / 1000000.0f;
}

}  // namespace

// The local wall-clock time in whole seconds, as the last-result stamp and creation stamps take it.
static ptime nowInWholeSeconds();

// --- value chunks --------------------------------------------------------------------------------

ResultDBManager::ValueStream ResultDBManager::aeegStream()
{
    // The stream gives shared code one shape for both value tables. Its counters refer to this
    // object's members, so setting them through a stream, even a copied one, changes the manager's
    // own state.
    return {true, QStringLiteral("aEEGResults"), QStringLiteral("result"), aeegOutputConfig, aeegTimeIdx,
            aeegLastResultID, aeegFoundTimeIdx, lastAEEGTimeIdx};
}

ResultDBManager::ValueStream ResultDBManager::hrStream()
{
    return {false, QStringLiteral("heartRateResults"), QStringLiteral("heartRateResult"), hrOutputConfig, hrTimeIdx,
            hrLastResultID, hrFoundTimeIdx, lastHRTimeIdx};
}

// Maps a value to the 16 bits it is stored in. aEEG is kept in steps of 1/50 with rounding, so
// 1.25 gives 63 and reads back as 1.26; heart rate is cut to whole numbers, 71.9 giving 71.
quint16 ResultDBManager::storedValue(double value, bool aeeg)
{
    const double scaled = aeeg ? value * 50.0 + 0.5 : value;
    // NaN must be caught before the conversion, as converting it to an integer is undefined. NaN,
    // zero and negative values share the stored 0.
    if (std::isnan(scaled) || scaled <= 0.0)
        return 0;
    // Larger values saturate instead of wrapping round; for aEEG the highest value that can be
    // stored is 1310.7.
    if (scaled >= 65535.0)
        return 65535;
    return quint16(std::trunc(scaled));
}

// Writes the bare values, column after column, two bytes each and without a header: 100 rows of 2
// channels make 400 bytes. decodeChunk has to be told the number of columns.
QByteArray ResultDBManager::encodeChunk(const Chunk &chunk)
{
    QByteArray bytes(int(chunk.values.size() * 2), Qt::Uninitialized);
    // The byte order is fixed to little-endian, so machines of either order can read the same
    // database.
    for (size_t i = 0; i < chunk.values.size(); ++i)
        qToLittleEndian<quint16>(chunk.values[i], bytes.data() + 2 * i);
    return bytes;
}

// Reverse of encodeChunk. The row count follows from the size: 400 bytes with 2 columns are 100
// rows. Bytes that don't fill a whole row are ignored.
ResultDBManager::Chunk ResultDBManager::decodeChunk(const QByteArray &bytes, int columns)
{
    Chunk chunk;
    // Guards the division below; a stream without channels yields a default chunk.
    if (columns <= 0)
        return chunk;
    chunk.columns = columns;
    chunk.rows = bytes.size() / 2 / columns;
    chunk.values.resize(size_t(chunk.rows) * size_t(columns));
    for (size_t i = 0; i < chunk.values.size(); ++i)
        chunk.values[i] = qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    return chunk;
}

// Fits a matrix to the configured number of channels. Matrix columns beyond that number are
// dropped.
ResultDBManager::Chunk ResultDBManager::chunkOf(const ublas_matrix_dc &matrix, int columns, bool aeeg)
{
    Chunk chunk;
    chunk.rows = int(matrix.size1());
    chunk.columns = columns;
    // Filled with zeros first, so that channels the matrix lacks are stored as 0 and the chunk
    // still has the full width decodeChunk expects.
    chunk.values.assign(size_t(chunk.rows) * size_t(columns), 0);
    for (int c = 0; c < columns && c < int(matrix.size2()); ++c)
        for (int r = 0; r < chunk.rows; ++r)
            chunk.at(r, c) = storedValue(matrix(r, c), aeeg);
    return chunk;
}

// Every write failure reported here also raises databaseFailure, which stops later inserts at
// their first check.
void ResultDBManager::failWrite(const QString &error)
{
    reportError(writeFailed + error);
    databaseFailure = true;
}

// Returns false both when the question can't be asked and when the run is gone; in the second case
// it raises databaseFailure itself. Callers just end their bracket with false.
bool ResultDBManager::runRowStillThere()
{
    // Another workstation may have deleted the run (its recording deleted in the patient
    // editor): rows stored under it would be reached by no view.
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT sessionWorkUpID FROM SessionsWorkedUp WHERE sessionWorkUpID = ?"),
                {sessionWorkUpID}, row))
        return false;
    if (row.rowCount() > 0)
        return true;
    failWrite(QStringLiteral("the run is no longer in the database; its results were not stored."));
    return false;
}

// The return value tells whether the query worked, found whether there was a row. A missing chunk
// is thus no error, and appendToChunk can answer it by opening a new one.
bool ResultDBManager::readChunk(const ValueStream &stream, int resultID, Chunk &chunk, bool &found)
{
    QSqlQueryModel row;
    if (!select(QStringLiteral("SELECT ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                    QStringLiteral(" WHERE resultID = ?"),
                {resultID}, row))
        return false;
    found = row.rowCount() > 0;
    chunk = found ? decodeChunk(row.record(0).value(0).toByteArray(), int(stream.config.channelMap.size())) : Chunk();
    return true;
}

// Replaces the whole value column of one row, so the chunk passed in must hold the old rows that
// are to stay as well as the new ones.
bool ResultDBManager::updateChunk(const ValueStream &stream, int resultID, const Chunk &chunk)
{
    QString error;
    if (dbConn.executeUpdateQuery(stream.table, {stream.column}, {encodeChunk(chunk)},
                                  QStringLiteral(" WHERE resultID = ?"), error, {resultID}))
        return true;
    failWrite(error);
    return false;
}

// Starts a new row for the stream and makes it the chunk being filled. Callers have opened the
// bracket already.
bool ResultDBManager::openChunk(ValueStream &stream, int entryTimeIdx, const Chunk &chunk)
{
    QString error;
    int newId = -1;
    // Kept as the start of the chunk being filled; appendToChunk derives the start of the next
    // chunk from it.
    stream.timeIdx = entryTimeIdx;
    if (!runRowStillThere())
        return false;
    if (!dbConn.executeInsertQuery(stream.table, true, QStringLiteral("resultID"),
                                   {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"), stream.column},
                                   {sessionWorkUpID, entryTimeIdx, encodeChunk(chunk)}, newId, error)) {
        failWrite(error);
        return false;
    }
    // Set after the insert has succeeded, so that later blocks are appended to a row that exists.
    stream.lastResultID = newId;
    return true;
}

// Adds a block behind the rows of the chunk being filled. The block is taken to follow those rows
// directly: entryTimeIdx is used just when a new chunk has to be opened in place of a missing one.
// Up to 100 rows the chunk is rewritten; beyond that it is split.
bool ResultDBManager::appendToChunk(ValueStream &stream, int entryTimeIdx, const Chunk &block)
{
    Chunk stored;
    bool found = false;
    if (!readChunk(stream, stream.lastResultID, stored, found))
        return false;
    // The rewrite of the full chunk and the insert of the remainder belong together: with just the
    // first done, the rows past 100 would be missing.
    beginBracket();
    // The chunk being filled is gone (deleted from outside): the block opens a new one rather
    // than being written into no row.
    if (!found)
        return endBracket(openChunk(stream, entryTimeIdx, block));
    // The chunk is still there, but its run may be gone: the block merged into it would be
    // reached by no view, as a chunk of its own would.
    if (!runRowStillThere())
        return endBracket(false);
    // Values lie column after column, so the block's bytes can't simply be added at the end; each
    // column has to be lengthened by itself.
    Chunk combined;
    combined.columns = stored.columns;
    combined.rows = stored.rows + block.rows;
    combined.values.assign(size_t(combined.rows) * size_t(combined.columns), 0);
    for (int c = 0; c < combined.columns; ++c) {
        for (int r = 0; r < stored.rows; ++r)
            combined.at(r, c) = stored.at(r, c);
        // The cast is needed because at() is not const; the block is merely read.
        for (int r = 0; r < block.rows; ++r)
            combined.at(stored.rows + r, c) = const_cast<Chunk &>(block).at(r, c);
    }
    bool ok = true;
    if (combined.rows <= chunkRows) {
        ok = updateChunk(stream, stream.lastResultID, combined);
        // Exactly 100 rows close the chunk: -1 makes insertValueBlock open a new one for the next
        // block.
        if (ok && combined.rows == chunkRows)
            stream.lastResultID = -1;
    } else {
        // With 90 rows stored and a block of 30, the old row gets rows 0 to 99 and the new chunk
        // the other 20. The remainder is not split again, so a block of 250 would leave a chunk of
        // 240 rows.
        Chunk full, rest;
        full.columns = rest.columns = combined.columns;
        full.rows = chunkRows;
        rest.rows = combined.rows - chunkRows;
        for (int c = 0; c < combined.columns; ++c) {
            for (int r = 0; r < full.rows; ++r)
                full.values.push_back(combined.at(r, c));
            for (int r = 0; r < rest.rows; ++r)
                rest.values.push_back(combined.at(chunkRows + r, c));
        }
        ok = updateChunk(stream, stream.lastResultID, full);
        // A chunk that starts at index 400 continues at 500. openChunk moves timeIdx and
        // lastResultID on to the remainder, which is the chunk filled from then on.
        if (ok)
            ok = openChunk(stream, stream.timeIdx + chunkRows, rest);
    }
    return endBracket(ok);
}

// Writes a block over rows that are already stored, without adding any. t is the time index in the
// run and k the row in the block; they advance together. Block rows at an index no chunk covers
// are passed over.
bool ResultDBManager::fillGaps(ValueStream &stream, int entryTimeIdx, const Chunk &block)
{
    int t = entryTimeIdx;
    int k = 0;
    bool bracketOpen = false;
    // An error can come before or after the first write, so the bracket is ended just if it has
    // been opened.
    const auto fail = [&] {
        if (bracketOpen)
            endBracket(false);
        return false;
    };
    stream.timeIdx = t;
    while (k < block.rows) {
        Chunk m;
        bool covered = false;
        QSqlQueryModel look;
        // The last row of this ordered result is the chunk with the greatest start at or before t,
        // the one candidate that may hold t.
        if (!select(QStringLiteral("SELECT resultID, timeIdx FROM ") + stream.table +
                        QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx <= ? ORDER BY timeIdx"),
                    {sessionWorkUpID, t}, look))
            return fail();
        if (look.rowCount() > 0) {
            const QSqlRecord last = look.record(look.rowCount() - 1);
            stream.lastResultID = last.value(0).toInt();
            stream.foundTimeIdx = last.value(1).toInt();
            bool found = false;
            if (!readChunk(stream, stream.lastResultID, m, found))
                return fail();
            // A chunk that starts at 200 with 100 rows covers t = 250, with 50 rows left, but not
            // t = 300, where none are left.
            covered = found && m.rows - (t - stream.foundTimeIdx) > 0;
        }
        // Moves on by a single row, since the next index may already lie in another chunk.
        if (!covered) {
            ++k;
            ++t;
            stream.timeIdx = t;
            continue;
        }
        const int offset = t - stream.foundTimeIdx;
        // Copies as far as both the block and the chunk reach. A block of 30 rows at t = 290 puts
        // 10 rows into the chunk at 200 and looks again at t = 300 for the other 20. As the chunk
        // covers t, n is at least 1 and the loop ends.
        const int n = std::min(block.rows - k, m.rows - offset);
        for (int c = 0; c < m.columns && c < block.columns; ++c)
            for (int r = 0; r < n; ++r)
                m.at(offset + r, c) = const_cast<Chunk &>(block).at(k + r, c);
        // Opened at the first row to be written, so a block that meets no stored chunk starts no
        // bracket. The run is checked once, at the same moment.
        if (!bracketOpen) {
            beginBracket();
            bracketOpen = true;
            if (!runRowStillThere())
                return fail();
        }
        if (!updateChunk(stream, stream.lastResultID, m))
            return fail();
        k += n;
        t += n;
        stream.timeIdx = t;
    }
    // Without a bracket nothing was written, and that counts as success.
    return !bracketOpen || endBracket(true);
}

// Chooses how a block is stored: over existing rows while a range is filled again, in a new chunk
// when none is being filled, otherwise behind the rows of the current one. The stream is passed by
// value, but its counters still refer to the manager's members.
void ResultDBManager::insertValueBlock(ValueStream stream, int entryTimeIdx, const ublas_matrix_dc &matrix)
{
    const int columns = int(stream.config.channelMap.size());
    // With no columns the block would be stored as zero bytes, and its number of rows could not be
    // recovered.
    if (columns == 0) {
        reportError(QStringLiteral("ResultDBManager::insertValueBlock - the output configuration of ") + stream.table +
                    QStringLiteral(" names no channel; block not stored."));
        return;
    }
    const Chunk block = chunkOf(matrix, columns, stream.aeeg);
    if (beginTimeRestarted) {
        fillGaps(stream, entryTimeIdx, block);
    } else if (stream.lastResultID == -1) {
        beginBracket();
        endBracket(openChunk(stream, entryTimeIdx, block));
    } else {
        appendToChunk(stream, entryTimeIdx, block);
    }
}

void ResultDBManager::slot_sendAEEGMarkerToInsert(dorvikAEEGMap aEEGMarkers)
{
    for (const auto &entry : aEEGMarkers) {
        // Checked for each block, because storing the previous one may have raised the flag; the
        // blocks after a failure are not stored.
        if (databaseFailure || fatalError)
            return;
        insertValueBlock(aeegStream(), entry.second.timeIdx, entry.second.result);
    }
}

void ResultDBManager::slot_sendHRMarkerToInsert(dorvikHRMap HRMarkers)
{
    for (const auto &entry : HRMarkers) {
        if (databaseFailure || fatalError)
            return;
        // Built anew for each block, but the counters it refers to carry the chunk being filled
        // from one block to the next.
        insertValueBlock(hrStream(), entry.second.timeIdx, entry.second.heartRateResult);
    }
}

// --- segments ------------------------------------------------------------------------------------

float ResultDBManager::secondsSinceBegin(const ptime &time) const
{
    // An unset time is stored as offset 0, the same value as the run's begin.
    if (time.is_special() || processedBegin.is_special())
        return 0.0f;
    return singleSeconds(time - processedBegin);
}

// Notes the highest id each segment and marker table holds for this run before the refill starts.
// Rows up to that id are the old ones; without the limit, a later block of the refill could remove
// or match what an earlier block has just stored.
void ResultDBManager::slot_startGapFilling()
{
    if (databaseFailure || fatalError)
        return;
    const struct
    {
        const char *table;
        // A reference, so the loop below writes straight into the member belonging to the table.
        int &storedUpTo;
    } tables[] = {{"acnsMarkers", acnsStoredBeforeGap},
                  {"acnsicubgMarkers", bgEEGStoredBeforeGap},
                  {"markers", seizuresStoredBeforeGap}};
    for (const auto &t : tables) {
        QSqlQueryModel top;
        if (!select(QStringLiteral("SELECT MAX(markerid) FROM %1 WHERE sessionWorkUpID = ?").arg(QLatin1String(t.table)),
                    {sessionWorkUpID}, top))
            return;
        // MAX over no rows gives one NULL row, which reads as 0; replaceStoredSegments and
        // seizureStoredBeforeGap take 0 as nothing stored.
        t.storedUpTo = top.rowCount() > 0 ? top.record(0).value(0).toInt() : 0;
    }
}

// Removes the old segments that begin within the seconds now being stored again. It opens no
// bracket itself: the insert slots call it inside theirs, so old and new segments change together.
bool ResultDBManager::replaceStoredSegments(const QString &table, int storedUpTo, float from, float to,
                                            void (ResultDBManager::*signal)(QVector<int>))
{
    if (storedUpTo <= 0)
        return true;
    QSqlQueryModel rows;
    // The range is half open: for 600 to 660, a segment beginning at 650 goes and one at 660
    // stays, as it belongs to the next stretch. One that begins before 600 also stays, even if it
    // reaches into the range.
    if (!select(QStringLiteral("SELECT markerid FROM ") + table +
                    QStringLiteral(" WHERE sessionWorkUpID = ? AND markerid <= ? AND beginTime >= ? AND beginTime < ? "
                                   "ORDER BY markerid"),
                {sessionWorkUpID, storedUpTo, double(from), double(to)}, rows))
        return false;
    QVector<int> ids;
    for (int i = 0; i < rows.rowCount(); ++i)
        ids << rows.record(i).value(0).toInt();
    if (ids.isEmpty())
        return true;
    // Receivers get the ids ahead of the deletion, while the rows can still be read.
    announce([this, signal, ids] { emit(this->*signal)(ids); });
    return deleteByIds(table, QStringLiteral("markerid"), ids, selectFailed);
}

// The seconds since processedBegin from the earliest begin to the latest end of a map's segments.
template <typename Map>
static std::pair<float, float> coveredSeconds(const Map &segments, const std::function<float(const ptime &)> &seconds)
{
    // The zeros are returned for an empty map alone; the first entry replaces them, or every range
    // would begin at 0 at the latest.
    float from = 0.0f, to = 0.0f;
    bool first = true;
    for (const auto &entry : segments) {
        const float begin = seconds(entry.second.beginTime);
        const float end = seconds(entry.second.endTime);
        from = first ? begin : std::min(from, begin);
        to = first ? end : std::max(to, end);
        first = false;
    }
    return {from, to};
}

// Stores all segments of the map in one bracket, together with the removal of those they replace.
// A failure at any segment ends the bracket with false.
void ResultDBManager::slot_sendACNSMarkerToInsert(dorvikMarkerMap acnsMarker)
{
    if (databaseFailure || fatalError || acnsMarker.empty())
        return;
    // The values in the insert below are matched to these names by position; a new column needs
    // its value at the same place.
    const QStringList columns{"sessionWorkUpID", "beginTime",      "beginString", "endTime", "endString",
                              "posLabels",       "negLabels",      "amplitude",   "frequency", "ACNSModFreqStr",
                              "ACNSMT1",         "ACNSMT2",        "orientation", "nWaves"};
    beginBracket();
    if (!runRowStillThere()) {
        endBracket(false);
        return;
    }
    // A range filled again: its new segments take the place of those stored for their seconds.
    if (beginTimeRestarted) {
        // The range runs from the earliest begin to the latest end of this delivery, so old
        // segments between two new ones are removed as well.
        const auto covered =
            coveredSeconds(acnsMarker, [this](const ptime &time) { return secondsSinceBegin(time); });
        if (!replaceStoredSegments(QStringLiteral("acnsMarkers"), acnsStoredBeforeGap, covered.first, covered.second,
                                   &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI)) {
            endBracket(false);
            return;
        }
    }
    for (const auto &entry : acnsMarker) {
        const s_DorvikMarker &m = entry.second;
        QString error;
        int unused = -1;
        // No generated id is asked for, hence the false and the empty id column. Offsets go from
        // float to double, which changes no value, so they can be compared exactly with the cut in
        // deleteFromProcessedEnd.
        if (!dbConn.executeInsertQuery(
                QStringLiteral("acnsMarkers"), false, QString(), columns,
                {sessionWorkUpID, double(secondsSinceBegin(m.beginTime)), segmentTimeText(m.beginTime),
                 double(secondsSinceBegin(m.endTime)), segmentTimeText(m.endTime), m.posLabels, m.negLabels,
                 double(m.amplitude), double(m.frequency), m.ACNSModFreqStr, mainTermLetter(m.ACNSMT1), m.ACNSMT2,
                 orientationLetter(m.orientationSide, m.orientationArea), m.nWaves},
                unused, error)) {
            failWrite(error);
            endBracket(false);
            return;
        }
    }
    endBracket(true);
}

// Same course as slot_sendACNSMarkerToInsert: check the run, clear the refilled range, insert,
// with one bracket round it all.
void ResultDBManager::slot_sendBGEEGMarkerToInsert(dorvikBGEEGMap bgEEGMarkers)
{
    if (databaseFailure || fatalError || bgEEGMarkers.empty())
        return;
    const QStringList columns{"sessionWorkUpID", "beginTime",     "beginString",   "endTime",       "endString",
                              "voltage",         "voltagePerc",   "continuityIndex", "suppressionFlag", "voltageIBI",
                              "Tibi",            "Tburst",        "freqDeltaPerc", "freqThetaPerc", "freqAlphaPerc",
                              "freqBetaPerc",    "ampDeltaIndex", "ampThetaIndex", "ampAlphaIndex", "ampBetaIndex",
                              "voltageBurst"};
    beginBracket();
    if (!runRowStillThere()) {
        endBracket(false);
        return;
    }
    if (beginTimeRestarted) {
        const auto covered =
            coveredSeconds(bgEEGMarkers, [this](const ptime &time) { return secondsSinceBegin(time); });
        // Runs before the inserts, and spares them anyway, as their ids lie above
        // bgEEGStoredBeforeGap.
        if (!replaceStoredSegments(QStringLiteral("acnsicubgMarkers"), bgEEGStoredBeforeGap, covered.first,
                                   covered.second, &ResultDBManager::sig_sendBGEEGMarkersAboutToBeDeletedToUI)) {
            endBracket(false);
            return;
        }
    }
    for (const auto &entry : bgEEGMarkers) {
        const s_BGEEGMarker &m = entry.second;
        QString error;
        int unused = -1;
        // The values follow the order of the column list above. The flag is stored as 1 or 0, and
        // readBGEEG takes any other non-zero number as set too.
        if (!dbConn.executeInsertQuery(
                QStringLiteral("acnsicubgMarkers"), false, QString(), columns,
                {sessionWorkUpID, double(secondsSinceBegin(m.beginTime)), segmentTimeText(m.beginTime),
                 double(secondsSinceBegin(m.endTime)), segmentTimeText(m.endTime), double(m.voltage),
                 double(m.voltagePerc), m.continuityIndex, m.suppressionFlag ? 1 : 0, double(m.voltageIBI),
                 double(m.Tibi), double(m.Tburst), double(m.freqDeltaPerc), double(m.freqThetaPerc),
                 double(m.freqAlphaPerc), double(m.freqBetaPerc), int(m.ampDeltaIndex), int(m.ampThetaIndex),
                 int(m.ampAlphaIndex), int(m.ampBetaIndex), double(m.voltageBurst)},
                unused, error)) {
            failWrite(error);
            endBracket(false);
            return;
        }
    }
    endBracket(true);
}

// --- deletion at a restart point -----------------------------------------------------------------

bool ResultDBManager::deleteByIds(const QString &table, const QString &idColumn, const QVector<int> &ids,
                                  const QString &prefix)
{
    // Splits long lists, since engines limit the parameters of a statement: 600 ids go in batches
    // of 256, 256 and 88. An earlier batch may be done when a later one fails, so callers put a
    // bracket round the call. An empty list runs no statement.
    for (int from = 0; from < ids.size(); from += idsPerDelete) {
        const int count = std::min(idsPerDelete, ids.size() - from);
        QStringList marks;
        QList<QVariant> values;
        for (int i = 0; i < count; ++i) {
            marks << QStringLiteral("?");
            values << ids[from + i];
        }
        QSqlQuery query(dbConn.database);
        QString error;
        if (!dbConn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") +
                                                   idColumn + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) +
                                                   QLatin1Char(')'),
                                               values, query, error)) {
            // The caller picks the prefix, so the message matches the kind of deletion it belongs
            // to.
            reportError(prefix + error);
            databaseFailure = true;
            return false;
        }
    }
    return true;
}

// Deletes nothing itself: it collects the ids at or after the cut, and the caller announces and
// deletes them. False means either no such segments or an error; failed tells the two apart.
bool ResultDBManager::deleteSegments(const QString &table, float cutOff, QVector<int> &ids, bool &failed)
{
    QSqlQueryModel rows;
    failed = !select(QStringLiteral("SELECT markerid FROM ") + table +
                         QStringLiteral(" WHERE beginTime >= ? AND sessionWorkUpID = ? ORDER BY markerid"),
                     {double(cutOff), sessionWorkUpID}, rows);
    if (failed)
        return false;
    for (int i = 0; i < rows.rowCount(); ++i)
        ids << rows.record(i).value(0).toInt();
    return !ids.isEmpty();
}

// Cuts a value stream at cutIndex: chunks that start at or after it are deleted, and the one
// reaching across it is shortened. deleted receives time indexes, not row ids, because the display
// knows the blocks by timeIdx.
bool ResultDBManager::deleteValueRows(ValueStream stream, int cutIndex, QVector<int> &deleted)
{
    QSqlQueryModel rows;
    if (!select(QStringLiteral("SELECT resultID, timeIdx FROM ") + stream.table +
                    QStringLiteral(" WHERE timeIdx >= ? AND sessionWorkUpID = ? ORDER BY timeIdx"),
                {cutIndex, sessionWorkUpID}, rows))
        return false;
    QVector<int> resultIDs;
    for (int i = 0; i < rows.rowCount(); ++i) {
        resultIDs << rows.record(i).value(0).toInt();
        deleted << rows.record(i).value(1).toInt();
    }
    if (!resultIDs.isEmpty()) {
        // This deletion and the later shortening have a bracket each, so a failure of the second
        // can leave the first done.
        beginBracket();
        if (!endBracket(deleteByIds(stream.table, QStringLiteral("resultID"), resultIDs, selectFailed)))
            return false;
    }
    // The chunk that straddles the cut keeps only its rows before it. It is the last chunk that
    // starts before the cut: one within 100 rows of it, or a longer one (a first block or a
    // split's remainder of more than 100 rows) that still reaches past the cut.
    QSqlQueryModel straddling;
    if (!select(QStringLiteral("SELECT resultID, timeIdx, ") + stream.column + QStringLiteral(" FROM ") + stream.table +
                    QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx = (SELECT MAX(timeIdx) FROM ") +
                    stream.table + QStringLiteral(" WHERE timeIdx < ? AND sessionWorkUpID = ?)"),
                {sessionWorkUpID, cutIndex, sessionWorkUpID}, straddling))
        return false;
    // If several rows share the greatest start, the last one returned is taken; with no chunk
    // before the cut, the record stays empty and nothing is shortened.
    const QSqlRecord last = straddling.rowCount() > 0 ? straddling.record(straddling.rowCount() - 1) : QSqlRecord();
    const int first = last.isEmpty() ? 0 : last.value(1).toInt();
    const int columns = int(stream.config.channelMap.size());
    Chunk chunk = last.isEmpty() ? Chunk() : decodeChunk(last.value(2).toByteArray(), columns);
    // With the cut at 250, a chunk starting at 200 meets the first test. One starting at 0 with
    // 240 rows meets neither, as it ends before the cut, and is left alone.
    if (!last.isEmpty() && (first > cutIndex - chunkRows || chunk.rows > cutIndex - first)) {
        // The chunk starting at 200 keeps 50 of its 100 rows for a cut at 250. If it holds just
        // 30, the minimum keeps those and nothing is read past its end.
        const int keep = std::min(chunk.rows, cutIndex - first);
        Chunk kept;
        kept.columns = chunk.columns;
        kept.rows = keep;
        for (int c = 0; c < chunk.columns; ++c)
            for (int r = 0; r < keep; ++r)
                kept.values.push_back(chunk.at(r, c));
        beginBracket();
        if (!endBracket(updateChunk(stream, last.value(0).toInt(), kept)))
            return false;
        // The chunk keeps its own timeIdx, so the cut itself is reported as the start of what was
        // removed, ahead of the later indexes.
        deleted.prepend(cutIndex);
    }
    return true;
}

void ResultDBManager::slot_deleteResults()
{
    // With the database lost the deletion can't be tried; the restart point is noted for
    // carryOutOwedDeletion.
    if (databaseFailure) {
        oweDeletion();
        return;
    }
    // A deletion that fails part-way has left the old run's results after the point, or some of
    // them: it is owed to the recovery as a restart during the loss is, or they would stay beside
    // what the restarted calculation stores from the point on.
    if (!deleteFromProcessedEnd() && databaseFailure)
        oweDeletion();
}

void ResultDBManager::announce(std::function<void()> signal)
{
    // While the owed deletion's transaction is open its outcome is unknown. Signals wait until the
    // commit, so the display doesn't drop blocks that a rollback brings back.
    if (holdingTransaction)
        heldSignals.push_back(std::move(signal));
    else
        signal();
}

// Removes what the run has stored from processedEnd on: segments by their seconds, value chunks by
// time index, seizure markers by their time text. It stops at the first failure. Outside
// carryOutOwedDeletion the steps have separate brackets, so earlier ones may stay done.
bool ResultDBManager::deleteFromProcessedEnd()
{
    // If the begin or the end is unset the span stays 0, and the cut lies at the very start of the
    // run.
    float span = 0.0f;
    if (!processedEnd.is_special() && !processedBegin.is_special())
        span = singleSeconds(processedEnd - processedBegin);
    // The calculation goes on from the restart point with its time steps counted from there, and
    // the blocks come from there on only: the results before the point stay also when it lies
    // within the run's first two minutes, or nothing would ever store them again.
    // The segments' seconds are stored in the same single precision as the span, so the span
    // itself divides those that begin before the restart point from those the restarted
    // calculation stores again; rounded to fewer digits it would, hours into a recording, delete
    // segments before the point or keep some after it beside their new copies.
    const float cutOff = span;

    // Segment streams: the display learns the ids before they go.
    const struct
    {
        QString table;
        void (ResultDBManager::*signal)(QVector<int>);
    } segmentTables[] = {{QStringLiteral("acnsMarkers"), &ResultDBManager::sig_sendACNSMarkersAboutToBeDeletedToUI},
                         {QStringLiteral("acnsicubgMarkers"), &ResultDBManager::sig_sendBGEEGMarkersAboutToBeDeletedToUI}};
    for (const auto &segments : segmentTables) {
        QVector<int> ids;
        bool failed = false;
        // The ids are announced before the bracket opens; the lambda holds its own copy of them,
        // as it may run long after this loop.
        if (deleteSegments(segments.table, cutOff, ids, failed)) {
            const auto signal = segments.signal;
            announce([this, signal, ids] { emit(this->*signal)(ids); });
            beginBracket();
            if (!endBracket(deleteByIds(segments.table, QStringLiteral("markerid"), ids, selectFailed)))
                return false;
        } else if (failed) {
            return false;
        }
    }

    // Value streams: the cut-off index from the stream's row time; a stream whose rate is not
    // known yet has no row time and keeps its rows.
    const struct
    {
        ValueStream stream;
        // Set for the stream with two rows per sample, where the cut must not fall between the two
        // rows of a pair.
        bool evenIndex;
        int rowsPerSample;
        void (ResultDBManager::*signal)(QVector<int>);
    } valueStreams[] = {{aeegStream(), true, 2, &ResultDBManager::sig_sendAEEGMarkersAboutToBeDeletedToUI},
                        {hrStream(), false, 1, &ResultDBManager::sig_sendHRMarkersAboutToBeDeletedToUI}};
    for (const auto &values : valueStreams) {
        const Rational::Rational<int> rate = values.stream.config.samplesPerSecond;
        // A rate of 0 would make the row time below a division by zero.
        if (rate.numerator() > 0) {
            // Seconds per stored row. At one sample per second this is 0.5 for aEEG, with its two
            // rows per sample, and 1 for heart rate.
            const float rowTime = float(double(rate.denominator()) / (double(values.rowsPerSample) * rate.numerator()));
            // A span of 100.7 s at 0.5 s per row gives row 201, which is odd and becomes 200, so
            // both rows of the sample are calculated again. The heart rate cut at 1 s per row is
            // simply 100.
            int cutIndex = int(std::trunc(span / rowTime));
            if (values.evenIndex && cutIndex % 2 != 0)
                cutIndex -= 1;
            QVector<int> deleted;
            if (!deleteValueRows(values.stream, cutIndex, deleted))
                return false;
            // Time indexes start again to be read from the beginning, since paging asks for those
            // above -1. The other -1 makes the next block open a new chunk instead of growing one
            // that was deleted or shortened.
            values.stream.lastReadTimeIdx = -1;
            values.stream.lastResultID = -1;
            if (!deleted.isEmpty()) {
                const auto signal = values.signal;
                announce([this, signal, deleted] { emit(this->*signal)(deleted); });
            }
        } else {
            qWarning().noquote() << QStringLiteral("ResultDBManager::slot_deleteResults - no rate known for ") +
                                        values.stream.table + QStringLiteral("; its rows are kept.");
            values.stream.lastReadTimeIdx = -1;
            values.stream.lastResultID = -1;
        }
    }

    // Seizure markers at or after the processed end.
    QSqlQueryModel markers;
    // All markers of the run are fetched and compared here, as their begin is stored as text and
    // is compared as a time, not as a string.
    if (!select(QStringLiteral("SELECT markerid, beginTime FROM markers WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
                markers, writeFailed))
        return false;
    QVector<int> late;
    for (int i = 0; i < markers.rowCount(); ++i) {
        const ptime begin = timeFromDatabaseText(markers.record(i).value(1).toString());
        // A marker with an unreadable begin is kept, and so is every marker when the processed end
        // is unset. One that begins exactly at the processed end is deleted.
        if (!processedEnd.is_special() && !begin.is_special() && begin >= processedEnd)
            late << markers.record(i).value(0).toInt();
    }
    if (late.isEmpty())
        return true;
    beginBracket();
    if (!endBracket(deleteByIds(QStringLiteral("markers"), QStringLiteral("markerid"), late, writeFailed)))
        return false;
    // Unlike the segments, these ids are announced after their deletion has succeeded.
    announce([this, late] { emit sig_sendSeizureMarkersAboutToBeDeletedToUI(late); });
    updateLastResultTimeStamp(nowInWholeSeconds());
    return !databaseFailure;
}

// Notes a deletion that could not be done, for carryOutOwedDeletion to make up for. Several
// restarts during one loss are merged into a single debt.
void ResultDBManager::oweDeletion()
{
    // The restart's processed end came just before: it is the restart point.
    const ptime restart = reportedEnd;
    // Without a reported end there is no point to delete from, so nothing is noted.
    if (restart.is_special())
        return;
    // The earliest point wins, as deleting from there covers the later ones: after restarts at
    // 10:30 and 10:10, a third at 10:20 leaves the debt at 10:10.
    if (owedDeletionFrom.is_special() || restart < owedDeletionFrom)
        owedDeletionFrom = restart;
    // Once the deletion is done the stored results end at its point at the latest, and what is
    // dropped from now on lies after the latest restart point.
    if (storedUntil.is_special() || owedDeletionFrom < storedUntil)
        storedUntil = owedDeletionFrom;
    // Unlike the two values above, this one follows the latest restart even when it lies later: in
    // the same example it ends at 10:20.
    unstoredUntil = restart;
    clipGapToBegin();
}

void ResultDBManager::clipGapToBegin()
{
    // Results can't end before the run begins. If either time is unset there is nothing to compare
    // and storedUntil stays as it is.
    if (!storedUntil.is_special() && !processedBegin.is_special() && storedUntil < processedBegin)
        storedUntil = processedBegin;
}

// Makes up for the deletion noted by oweDeletion. True also means that nothing was owed or that a
// failure flag forbids the attempt; false means the attempt failed, and owedDeletionFrom is then
// still set.
bool ResultDBManager::carryOutOwedDeletion()
{
    if (owedDeletionFrom.is_special() || databaseFailure || fatalError)
        return true;
    // One transaction on every engine: the results stored after the recovery come after it, and
    // a failure leaves everything as it was and the deletion owed to the next recovery.
    if (dbConn.driver && !dbConn.driver->beginTransaction()) {
        reportError(writeFailed + dbConn.driver->lastError().text());
        databaseFailure = true;
        return false;
    }
    // From here on announce collects signals instead of sending them.
    holdingTransaction = true;
    // deleteFromProcessedEnd takes its cut from this member, so it has to be set before the call.
    processedEnd = owedDeletionFrom;
    // With results stored until 10:10 and the latest restart at 10:20, the ten minutes between are
    // a gap and the run counts as processed to 10:10.
    const bool gap = !storedUntil.is_special() && !unstoredUntil.is_special() && storedUntil < unstoredUntil;
    // The run is processed up to the deletion's point, or up to where the stored results end
    // before a gap that the loss left after it.
    const ptime end = gap ? storedUntil : owedDeletionFrom;
    bool done = deleteFromProcessedEnd();
    // Skipped if the deletion failed. Within the same transaction, the stored end and the
    // remaining results can't come to disagree.
    done = done && update({QStringLiteral("processedEnd")}, {databaseTimeText(end)},
                          QStringLiteral(" WHERE sessionWorkUpID = ?"), {sessionWorkUpID});
    holdingTransaction = false;
    std::vector<std::function<void()>> held;
    // Swapped out on success and failure alike, so signals of a deletion that was rolled back
    // don't go out with a later one.
    held.swap(heldSignals);
    if (!done) {
        if (dbConn.driver)
            dbConn.driver->rollbackTransaction();
        return false;
    }
    if (dbConn.driver && !dbConn.driver->commitTransaction()) {
        const QString error = dbConn.driver->lastError().text();
        dbConn.rollbackAfterFailedCommit();
        reportError(writeFailed + error);
        databaseFailure = true;
        return false;
    }
    // Cleared after the commit; the earlier failure returns leave the debt in place for another
    // attempt.
    owedDeletionFrom = ptime();
    processedEnd = end;
    // A gap is still to be filled, so its two bounds stay set; without one they have served their
    // purpose.
    if (!gap) {
        storedUntil = ptime();
        unstoredUntil = ptime();
    }
    // Sent in the order in which they were collected, and before the new processed end.
    for (const std::function<void()> &signal : held)
        signal();
    emit sig_updateProcEnd(processedEnd);
    return true;
}

// --- seizure markers -----------------------------------------------------------------------------

namespace {

// The time text of a seizure marker: always with three sub-second digits, so that the row of a
// marker can be found again by its begin text.
QString markerTimeText(const ptime &time)
{
    QString text = ResultDBManager::databaseTimeText(time);
    // A time on a whole second that comes without a point gets .000, so inserting and searching
    // build the same text. Empty text, from an unset time, stays empty.
    if (!text.isEmpty() && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".000");
    return text;
}

}  // namespace

static ptime nowInWholeSeconds()
{
    // The clock is read once, so date and time of day belong together even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return ptime(boost::gregorian::date(now.date().year(), now.date().month(), now.date().day()),
                 boost::posix_time::seconds(now.time().msecsSinceStartOfDay() / 1000));
}

// Tells whether a marker detected during a refill matches one stored before it. The return value
// covers the query alone; the answer is in stored.
bool ResultDBManager::seizureStoredBeforeGap(const s_SeizureMarker &marker, bool &stored)
{
    stored = false;
    // With nothing stored before the refill, or no begin to compare, the marker counts as new.
    if (seizuresStoredBeforeGap <= 0 || marker.beginTime.is_special())
        return true;
    QSqlQueryModel rows;
    // The left join keeps markers whose type row is missing; they can still match by overlap. The
    // id limit leaves out markers that this refill has added.
    if (!select(QStringLiteral("SELECT m.beginTime, m.endTime, t.markerTypeName FROM markers m "
                               "LEFT JOIN markerTypes t ON t.markertypeid = m.markertypeid "
                               "WHERE m.sessionWorkUpID = ? AND m.markerid <= ?"),
                {sessionWorkUpID, seizuresStoredBeforeGap}, rows, writeFailed))
        return false;
    // A marker without an end is treated as a single moment, here and for the stored ones below.
    const ptime end = marker.endTime.is_special() ? marker.beginTime : marker.endTime;
    for (int i = 0; i < rows.rowCount() && !stored; ++i) {
        // Overlap includes the borders: a marker stored from 10:00:00 to 10:00:30 matches one that
        // begins at 10:00:30. A stored marker with an unreadable begin matches nothing.
        const ptime storedBegin = timeFromDatabaseText(rows.record(i).value(0).toString());
        ptime storedEnd = timeFromDatabaseText(rows.record(i).value(1).toString());
        if (storedEnd.is_special())
            storedEnd = storedBegin;
        // The model and the detector date one seizure apart, and a range filled again may see
        // their detections in the other order: the stored marker that the match window made of
        // both stands for either detection again.
        stored = !storedBegin.is_special() &&
                 ((storedBegin <= end && marker.beginTime <= storedEnd) ||
                  SeizureMarkerHandler::matchedByWindow(marker, rows.record(i).value(2).toString(), storedBegin));
    }
    return true;
}

// Stores each marker in a bracket of its own, unlike the segment slots, so markers stored before a
// failure remain.
void ResultDBManager::slot_sendSeizureMarkerToInsert(dorvikSeizureMap seizureMarkers)
{
    if (databaseFailure || fatalError)
        return;
    for (const auto &entry : seizureMarkers) {
        const s_SeizureMarker &m = entry.second;
        // A range filled again detects the seizures stored for its seconds again: the stored
        // marker stands for the seizure, once.
        if (beginTimeRestarted) {
            bool stored = false;
            // If the comparison itself fails the slot ends, because storing the marker unchecked
            // could put a seizure in twice.
            if (!seizureStoredBeforeGap(m, stored))
                return;
            if (stored)
                continue;
        }
        const int typeID = getPrimKeyForMarkerTypeString(m.markerType);
        // The key is -1 for a type that couldn't be resolved. If the database failed meanwhile,
        // the rest is given up; otherwise this marker alone is skipped.
        if (typeID == -1) {
            if (databaseFailure)
                return;
            continue;
        }
        QString error;
        int unused = -1;
        beginBracket();
        if (!runRowStillThere()) {
            endBracket(false);
            return;
        }
        // deleted is written as 0, which readSeizureMarkers requires unless the column is NULL.
        // Both times go through markerTimeText, so that slot_sendSeizureMarkerToUpdate can find
        // the row by its begin.
        const bool ok = dbConn.executeInsertQuery(
            QStringLiteral("markers"), false, QString(),
            {QStringLiteral("markertypeid"), QStringLiteral("beginTime"), QStringLiteral("endTime"), QStringLiteral("comment"),
             QStringLiteral("sessionWorkUpID"), QStringLiteral("visible"), QStringLiteral("deleted"),
             QStringLiteral("montageid"), QStringLiteral("creationtimeStamp")},
            {typeID, markerTimeText(m.beginTime), markerTimeText(m.endTime), m.comment, sessionWorkUpID, 1, 0, -1,
             databaseTimeText(nowInWholeSeconds())},
            unused, error);
        if (!ok) {
            failWrite(error);
            endBracket(false);
            return;
        }
        if (!endBracket(true))
            return;
    }
    // Reached also when every marker was skipped; the early returns above leave the stamp as it
    // was.
    updateLastResultTimeStamp(nowInWholeSeconds());
}

// Changes the type of a stored marker, found by run and begin text; its times and comment stay as
// they are.
void ResultDBManager::slot_sendSeizureMarkerToUpdate(s_SeizureMarker seizureToUpate)
{
    if (databaseFailure || fatalError)
        return;
    const int typeID = getPrimKeyForMarkerTypeString(seizureToUpate.markerType);
    if (typeID == -1)
        return;
    // Must be built exactly as at the insert, three sub-second digits included, or the search
    // below finds nothing.
    const QString beginText = markerTimeText(seizureToUpate.beginTime);
    QSqlQueryModel found;
    QString error;
    if (!dbConn.executePreparedSelectQueryModel(
            QStringLiteral("SELECT markerid FROM markers WHERE sessionWorkUpID = ? AND beginTime LIKE ? ESCAPE '!'"),
            {sessionWorkUpID, likeValue(beginText)}, found, error))
        failWrite(error);
    // If several markers begin at the same time, the first row returned is the one changed.
    const int markerID = found.rowCount() > 0 ? found.record(0).value(0).toInt() : -1;
    if (markerID != -1) {
        if (!update(QStringLiteral("markers"), {QStringLiteral("markertypeid")}, {typeID},
                    QStringLiteral(" WHERE markerID = ? AND sessionWorkUpID = ?"), {markerID, sessionWorkUpID}))
            return;
    } else {
        // A marker that can't be found is logged and not inserted, and databaseFailure is not
        // raised for it.
        qWarning().noquote() << QStringLiteral("ResultDBManager::slot_sendSeizureMarkerToUpdate - we tried to update the "
                                               "type of marker at position ") +
                                    beginText + QStringLiteral(" within sessionworkupid ") +
                                    QString::number(sessionWorkUpID) +
                                    QStringLiteral(" but were were not able to find a corresponding marker at this time "
                                                   "point in the database.");
    }
    updateLastResultTimeStamp(nowInWholeSeconds());
}
