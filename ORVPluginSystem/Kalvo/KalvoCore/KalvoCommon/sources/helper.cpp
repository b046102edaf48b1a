/*
 * Reads little-endian integers and cycle positions from a byte block at a running position, and
 * logs what fails to decode. A failure travels upward as -1, each level adding its own message, so
 * the log names the field as well as the raw read.
 */
#include "helper.h"

#include "KalvoCommon.h"
#include "DorvikSeg.h"

#include <QDebug>
#include <QtEndian>

// On failure pos and value stay untouched; on success pos moves to the next field.
int decodeUint32(const QByteArray &block, int &pos, quint32 &value)
{
    if (KalvoHelper::bytesAfter(block, pos) < 4) {
        qCritical().noquote() << QStringLiteral("KalvoCommon => decode uint32 failed, pos=%1, DataBlock.size()=%2")
                                     .arg(pos)
                                     .arg(block.size());
        return -1;
    }
    value = qFromLittleEndian<quint32>(block.constData() + pos);
    pos += 4;
    return 0;
}

namespace KalvoHelper {

// The read order is the byte layout and must match the writer. After a failure pos stands at the
// field that failed, and fields read before it keep their new values.
int decodeCyple(const QByteArray &block, int &pos, s_Cyple &cyple, const char *name)
{
    const QByteArray field(name);
    if (decodeUint32(block, pos, cyple.cycleNum) != 0)
        return segmentFieldFailed((field + ".cycleNum").constData(), pos);
    if (DorvikSeg::decodeDouble(block, pos, cyple.sampleOffset) != 0)
        return segmentFieldFailed((field + ".sampleOffset").constData(), pos);
    if (decodeUint32(block, pos, cyple.samplesPerCycle) != 0)
        return segmentFieldFailed((field + ".samplesPerCycle").constData(), pos);
    return 0;
}

// Returns -1 so that a decoder can log and fail in one statement.
int segmentFieldFailed(const char *field, int pos)
{
    qCritical().noquote() << QStringLiteral("KalvoCommon / decodeSeg => decode %1 failed, pos=%2")
                                 .arg(QString::fromLatin1(field))
                                 .arg(pos);
    return -1;
}

void logSegmentCountInvalid(quint32 count)
{
    qCritical().noquote()
        << QStringLiteral("DorvikCommon / bin2structarray_DorvikSeg => invalid segmant count in data block, nSegCount=%1")
               .arg(count);
}

void logSegmentDecodeFailed(int pos)
{
    qCritical().noquote()
        << QStringLiteral("DorvikCommon / bin2structarray_DorvikSeg => decodeSeg() failed at position %1").arg(pos);
}

}  // namespace KalvoHelper
