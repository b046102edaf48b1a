// Reads of stored results for the ICU trend window: "possible" reads page through what is stored
// (at most 513 records per kind and call), "new" reads poll for what was stored since.
#include "ResultDBManager.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using boost::posix_time::ptime;

namespace {

const QString selectFailed = QStringLiteral("VeltriICU - Query failed. Error: ");
// One page per call. Polls for pattern and seizure markers pass -1 instead and take all rows;
// background and value polls keep this limit, and what lies beyond it waits for the next call,
// because a mark moves no further than the last record read.
const int pageRecords = 513;

// Inverse of the text written on storing: "L" gives 1, "G" gives 2, and an empty, NULL or unknown
// text gives 0.
int mainTermCode(const QString &text)
{
    return text == QLatin1String("L") ? 1 : text == QLatin1String("G") ? 2 : 0;
}

}  // namespace

// To be called after the row loop, since next() returns false both at the end of the rows and on
// an engine error; only lastError() tells them apart. A loop that stopped at its page limit has no
// error and counts as complete.
bool ResultDBManager::readToTheEnd(const QSqlQuery &rows)
{
    // A forward read whose rows end early because the engine failed part-way (or the connection
    // went) is a failed read: its records are not sent and its mark stays, so the records come
    // whole once the database answers again.
    if (!rows.lastError().isValid())
        return true;
    failed(selectFailed, rows.lastError().text());
    return false;
}

// Turns seconds counted from the start of processing into an absolute time. Without a valid start
// the result is not_a_date_time.
ptime ResultDBManager::timeAfterBegin(double seconds) const
{
    if (processedBegin.is_special())
        return ptime();
    // Rounding down, not toward zero, keeps the fraction non-negative before the start too: 12.25
    // gives 12 s and 250000 microseconds, -0.5 gives -1 s and 500000 microseconds.
    const double whole = std::floor(seconds);
    const long long micro = (long long)std::trunc((seconds - whole) * 1000000.0);
    return processedBegin + boost::posix_time::microseconds((long long)whole * 1000000LL + micro);
}

// Shared read of the three value streams: fetches one page of rows from the stream's mark on,
// decodes each blob into a matrix of time steps by channels and files it under its time index. The
// mark moves only when the whole page was read.
template <typename Record, typename Map>
bool ResultDBManager::readValueStream(ValueStream stream, bool newRead, Map &out)
{
    QSqlQuery rows;
    // A poll takes the row at the mark again (>=), because storing merges later blocks into the
    // open row under an unchanged time index: a row at index 0 that grew from 40 to 80 steps would
    // be missed with ">". Paging through stored data uses ">" so that it moves on.
    if (!selectForward(QStringLiteral("SELECT resultID, timeIdx, ") + stream.column + QStringLiteral(" FROM ") +
                           stream.table +
                           (newRead ? QStringLiteral(" WHERE timeIdx >= ?") : QStringLiteral(" WHERE timeIdx > ?")) +
                           QStringLiteral(" AND sessionWorkUpID = ? ORDER BY timeIdx"),
                       {stream.lastReadTimeIdx, sessionWorkUpID}, rows, selectFailed))
        return false;
    // Two values per sample is what sets the aEEG stream apart here; the heart rate and seizure
    // probability streams have one.
    const bool aeeg = stream.valuesPerSample == 2;
    int lastRead = stream.lastReadTimeIdx;
    for (int i = 0; i < pageRecords && rows.next(); ++i) {
        const QSqlRecord row = rows.record();
        Record record;
        record.resultID = row.value(0).toInt();
        record.timeIdx = row.value(1).toInt();
        ublas_matrix_dc values = valuesOf(stream, row.value(2).toByteArray());
        for (size_t r = 0; r < values.size1(); ++r)
            for (size_t c = 0; c < values.size2(); ++c) {
                // valuesOf returns raw stored units, so the scale is taken out here: an aEEG unit
                // of 250 gives 5 and stays, 1000 gives 20 and becomes about 13.01. The two
                // branches meet at 10, where 10 x log10 is 10 as well, so the curve has no jump.
                double v = values(r, c) / stream.scale;
                // The aEEG is drawn semi-logarithmically: linear up to 10, 10 x log10 above.
                if (aeeg && v > 10.0)
                    v = 10.0 * std::log10(v);
                values(r, c) = v;
            }
        // The heart rate record names its matrix differently. if constexpr is needed because the
        // branch not taken would not compile for the other record types.
        if constexpr (std::is_same<Record, s_heartRateResults>::value)
            record.heartRateResult = values;
        else
            record.result = values;
        out[record.timeIdx] = record;
        lastRead = record.timeIdx;
    }
    if (!readToTheEnd(rows))
        return false;
    // With no rows this writes the old mark back, since lastRead started from it.
    stream.lastReadTimeIdx = lastRead;
    return true;
}

// Reads pattern segments in key order from behind the last key read; a negative cap means no
// limit. On success it moves lastACNSMarkerID itself, so a caller that cannot deliver the markers
// has to put the old value back.
bool ResultDBManager::readACNS(dorvikMarkerMap &out, int cap)
{
    QSqlQuery rows;
    if (!selectForward(QStringLiteral("SELECT markerid, beginTime, endTime, amplitude, frequency, ACNSModFreqStr, "
                                      "ACNSMT1, ACNSMT2, orientation FROM acnsMarkers WHERE markerid > ? AND "
                                      "sessionWorkUpID = ? ORDER BY markerid"),
                       {lastACNSMarkerID, sessionWorkUpID}, rows, selectFailed))
        return false;
    int lastRead = lastACNSMarkerID;
    for (int i = 0; (cap < 0 || i < cap) && rows.next(); ++i) {
        const QSqlRecord row = rows.record();
        s_DorvikMarker m;
        m.markerID = row.value(0).toInt();
        // Times are stored as seconds from the start of processing and made absolute here. The
        // column numbers follow the order of the SELECT list, so a column added there shifts those
        // behind it.
        m.beginTime = timeAfterBegin(double(row.value(1).toFloat()));
        m.endTime = timeAfterBegin(double(row.value(2).toFloat()));
        m.amplitude = row.value(3).toFloat();
        m.frequency = row.value(4).toFloat();
        m.ACNSModFreqStr = row.value(5).toString();
        m.ACNSMT1 = mainTermCode(row.value(6).toString());
        m.ACNSMT2 = row.value(7).toString();
        // One letter stands for either a side or an area, as orientationText wrote it: "r" sets
        // side 3, "f" sets area 2. The other field, or both for a NULL or unknown letter, keeps
        // the default of a new marker.
        const QString orientation = row.value(8).toString();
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
        lastRead = m.markerID;
    }
    if (!readToTheEnd(rows))
        return false;
    lastACNSMarkerID = lastRead;
    return true;
}

// Same paging as for the pattern segments, with a mark of its own, so the two kinds can advance by
// different amounts.
bool ResultDBManager::readBGEEG(dorvikBGEEGMap &out, int cap)
{
    QSqlQuery rows;
    if (!selectForward(QStringLiteral("SELECT markerid, beginTime, endTime, voltage, voltagePerc, continuityIndex, "
                                      "suppressionFlag, voltageIBI, Tibi, Tburst, freqDeltaPerc, freqThetaPerc, "
                                      "freqAlphaPerc, freqBetaPerc, ampDeltaIndex, ampThetaIndex, ampAlphaIndex, "
                                      "ampBetaIndex, voltageBurst FROM acnsicubgMarkers WHERE markerid > ? AND "
                                      "sessionWorkUpID = ? ORDER BY markerid"),
                       {lastBGMarkerID, sessionWorkUpID}, rows, selectFailed))
        return false;
    int lastRead = lastBGMarkerID;
    for (int i = 0; (cap < 0 || i < cap) && rows.next(); ++i) {
        const QSqlRecord row = rows.record();
        s_BGEEGMarker m;
        m.markerID = row.value(0).toInt();
        // The seconds are kept beside the absolute times; they stay usable when processedBegin is
        // special and timeAfterBegin has no time to give.
        m.beginSeconds = row.value(1).toDouble();
        m.endSeconds = row.value(2).toDouble();
        m.beginTime = timeAfterBegin(m.beginSeconds);
        m.endTime = timeAfterBegin(m.endSeconds);
        m.voltage = row.value(3).toFloat();
        m.voltagePerc = row.value(4).toFloat();
        // The column is read as a float and cut to a whole index, so 2.9 would give 2.
        m.continuityIndex = int(std::trunc(row.value(5).toFloat()));
        m.suppressionFlag = row.value(6).toInt() != 0;
        m.voltageIBI = row.value(7).toFloat();
        m.Tibi = row.value(8).toFloat();
        m.Tburst = row.value(9).toFloat();
        m.freqDeltaPerc = row.value(10).toFloat();
        m.freqThetaPerc = row.value(11).toFloat();
        m.freqAlphaPerc = row.value(12).toFloat();
        m.freqBetaPerc = row.value(13).toFloat();
        m.ampDeltaIndex = int16_t(row.value(14).toInt());
        m.ampThetaIndex = int16_t(row.value(15).toInt());
        m.ampAlphaIndex = int16_t(row.value(16).toInt());
        m.ampBetaIndex = int16_t(row.value(17).toInt());
        m.voltageBurst = row.value(18).toFloat();
        out[m.markerID] = m;
        lastRead = m.markerID;
    }
    if (!readToTheEnd(rows))
        return false;
    lastBGMarkerID = lastRead;
    return true;
}

// Pages by creation stamp rather than by key alone, because an update writes a new stamp to an
// existing row and the marker must then be delivered again. The query is finished before a mark
// moves, so a failed one leaves the reading position untouched.
bool ResultDBManager::readSeizureMarkers(dorvikSeizureMap &out, int cap)
{
    // Creation stamps have whole seconds: the read takes the last delivered stamp again and
    // skips the markers it already delivered with it as they are now, so a marker stored or
    // updated later within that second is not passed over.
    QStringList marks;
    // Before the first delivery every stamp counts (an empty text, never NULL, which would match
    // nothing).
    const QString from = lastSeizureCreationStamp.isEmpty() ? QStringLiteral("") : lastSeizureCreationStamp;
    // The values must stand in the order of the placeholders: stamp, key, the two runs, then the
    // type keys, which the loop appends in step with their question marks.
    QList<QVariant> values{from, lastSeizureMarkerID, sessionWorkUpID, viewerSessionWorkUpID};
    for (const auto &type : markerTypes) {
        marks << QStringLiteral("?");
        values << type.second.markerTypeId;
    }
    if (marks.isEmpty())
        return true;  // no type loaded: nothing can be shown
    QSqlQueryModel rows;
    // A marker the user deleted in the viewer is not shown; a row written without the flag is.
    if (!select(QStringLiteral("SELECT m.markerid, t.markerTypeName, m.beginTime, m.endTime, m.comment, t.color, "
                               "m.creationtimeStamp FROM markers m JOIN markerTypes t ON m.markertypeid = t.markertypeid "
                               "WHERE (m.creationtimeStamp >= ? OR m.markerid > ?) "
                               "AND (m.sessionWorkUpID = ? OR m.sessionWorkUpID = ?) "
                               "AND (m.deleted = 0 OR m.deleted IS NULL) AND m.markertypeid IN (") +
                    marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY m.creationtimeStamp, m.markerid"),
                values, rows, selectFailed))
        return false;
    // Counts delivered markers, not rows looked at. If skipped rows used up the page, 513 markers
    // already delivered with one stamp would fill each page and nothing behind them would be
    // reached.
    int delivered = 0;
    for (int i = 0; i < rows.rowCount() && (cap < 0 || delivered < cap); ++i) {
        const QSqlRecord row = rows.record(i);
        const int id = row.value(0).toInt();
        const QString stamp = row.value(6).toString();
        // Text of what the viewer was given: type name, begin, end and comment. A NULL comment
        // gets a character of its own so that a change between NULL and empty text is noticed.
        const QString asDelivered = row.value(1).toString() + QLatin1Char('\n') + row.value(2).toString() +
                                    QLatin1Char('\n') + row.value(3).toString() + QLatin1Char('\n') +
                                    (row.value(4).isNull() ? QStringLiteral("\x01") : row.value(4).toString());
        // A row is skipped only if its stamp is the last one and its content is unchanged. An edit
        // within the same second alters the text and sends the marker again.
        const auto earlier = deliveredAtSeizureStamp.constFind(id);
        if (stamp == lastSeizureCreationStamp && earlier != deliveredAtSeizureStamp.constEnd() &&
            *earlier == asDelivered)
            continue;
        s_SeizureMarker m;
        m.markerID = id;
        m.markerType = row.value(1).toString();
        m.beginTime = timeFromDatabaseText(row.value(2).toString());
        m.endTime = timeFromDatabaseText(row.value(3).toString());
        m.comment = row.value(4).toString();
        // A type name not among the loaded types leaves the default colour of a new marker.
        const auto type = markerTypes.find(m.markerType);
        if (type != markerTypes.end())
            m.color = type->second.color;
        out[id] = m;
        // Rows come in stamp order, so keys can go down: marker 7, updated after marker 12 was
        // stored, comes behind it. The maximum keeps the key mark from falling back to 7.
        lastSeizureMarkerID = qMax(lastSeizureMarkerID, id);
        // A marker found by its key with a stamp before the last one leaves the stamp as it is.
        if (stamp > lastSeizureCreationStamp) {
            // Stamps are compared as text, which gives time order because they are written year
            // first. The remembered deliveries belong to one stamp only, so they are cleared
            // before the first marker of the new stamp is entered below.
            lastSeizureCreationStamp = stamp;
            deliveredAtSeizureStamp.clear();
        }
        if (stamp == lastSeizureCreationStamp)
            deliveredAtSeizureStamp.insert(id, asDelivered);
        ++delivered;
    }
    return true;
}

// Sends one page of pattern and background segments together in one signal. The processed end goes
// out between the two reads, even if neither finds a record.
void ResultDBManager::slot_requestPossibleData()
{
    if (databaseError || initFailed)
        return;
    dorvikMarkerMap acns;
    // readACNS moves its mark as soon as it succeeds. If it went from 40 to 60 and the background
    // read then fails, going back to 40 lets markers 41 to 60 be read again.
    const int acnsMark = lastACNSMarkerID;
    if (!readACNS(acns, pageRecords))
        return;
    if (!processedEnd.is_special()) {
        emit sig_updateProcEnd(processedEnd);
        emit sig_showResultsForSpecifiedTime();
    }
    dorvikBGEEGMap background;
    if (!readBGEEG(background, pageRecords)) {
        // The markers read are not sent: they are read again with the background.
        lastACNSMarkerID = acnsMark;
        return;
    }
    if (!acns.empty() || !background.empty())
        emit sig_sendPossibleData(acns, background);
}

// Poll for both kinds of segment: the patterns without a limit, the background at most one page.
// updateProcEndReview also runs when nothing new was found, but not after a failed read.
void ResultDBManager::slot_requestForNewData()
{
    if (databaseError || initFailed)
        return;
    dorvikMarkerMap acns;
    const int acnsMark = lastACNSMarkerID;
    if (!readACNS(acns, -1))
        return;
    dorvikBGEEGMap background;
    if (!readBGEEG(background, pageRecords)) {
        lastACNSMarkerID = acnsMark;
        return;
    }
    if (!acns.empty() || !background.empty())
        emit sig_sendNewData(acns, background);
    updateProcEndReview();
}

// Common frame of the value slots. Record is named by the caller, Map is deduced from the signal's
// type, and the signal is passed as a member pointer. An empty result sends no signal, yet a
// successful poll still runs updateProcEndReview.
template <typename Record, typename Map>
void ResultDBManager::answerValueRead(ValueStream stream, bool newRead, void (ResultDBManager::*signal)(Map))
{
    if (databaseError || initFailed)
        return;
    Map out;
    if (!readValueStream<Record>(stream, newRead, out))
        return;
    if (!out.empty())
        emit(this->*signal)(out);
    if (newRead)
        updateProcEndReview();
}

void ResultDBManager::slot_requestPossibleAEEGData()
{
    answerValueRead<s_AEEGMarker>(aEEGStream(), false, &ResultDBManager::sig_sendPossibleAEEGData);
}

// Uses the same stream description, and so the same mark, as the paging slot: polling goes on
// where paging stopped.
void ResultDBManager::slot_requestForAEEGNewData()
{
    answerValueRead<s_AEEGMarker>(aEEGStream(), true, &ResultDBManager::sig_sendNewAEEGData);
}

void ResultDBManager::slot_requestPossibleHRData()
{
    answerValueRead<s_heartRateResults>(hrStream(), false, &ResultDBManager::sig_sendPossibleHRData);
}

void ResultDBManager::slot_requestForHRNewData()
{
    answerValueRead<s_heartRateResults>(hrStream(), true, &ResultDBManager::sig_sendNewHRData);
}

void ResultDBManager::slot_requestPossibleSeizuresICUData()
{
    answerValueRead<s_SeizureICUResult>(seizureICUStream(), false, &ResultDBManager::sig_sendPossibleSeizuresICUData);
}

void ResultDBManager::slot_requestForSeizuresICUNewData()
{
    answerValueRead<s_SeizureICUResult>(seizureICUStream(), true, &ResultDBManager::sig_sendNewSeizuresICUData);
}

// Takes the next page of seizure markers. It shares stamp, key and remembered deliveries with the
// poll below, so a marker sent by one is not repeated by the other unless it changed.
void ResultDBManager::slot_requestPossibleSeizureData()
{
    if (databaseError || initFailed)
        return;
    dorvikSeizureMap out;
    if (readSeizureMarkers(out, pageRecords) && !out.empty())
        emit sig_sendPossibleSeizureData(out);
}

void ResultDBManager::slot_requestForSeizureNewData()
{
    if (databaseError || initFailed)
        return;
    dorvikSeizureMap out;
    // -1 lifts the page limit, so one poll catches up with all seizure markers stored or updated
    // since the last delivery.
    if (!readSeizureMarkers(out, -1))
        return;
    if (!out.empty())
        emit sig_sendNewSeizureData(out);
    updateProcEndReview();
}
