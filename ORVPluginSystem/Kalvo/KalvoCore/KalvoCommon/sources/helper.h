#pragma once
// Byte-level readers shared by every segment decoder. Segment blocks arrive from other
// processes and modules, so each reader checks the bytes it needs against the block before it
// touches them, and leaves the position where it was when it fails.
#include <QByteArray>
#include <QtGlobal>

struct s_Cyple;

// Reads a little-endian unsigned 32-bit value at pos and advances pos by 4. -1 (logged, pos
// unchanged) when pos is negative or fewer than 4 bytes follow it.
int decodeUint32(const QByteArray &block, int &pos, quint32 &value);

namespace KalvoHelper {

// Bytes left in the block from pos on; negative positions leave nothing to read.
inline qint64 bytesAfter(const QByteArray &block, int pos)
{
    return pos < 0 ? -1 : qint64(block.size()) - pos;
}

// Reads a cycle position (cycle number, sample offset, samples per cycle) as the three fields
// "<name>.cycleNum", "<name>.sampleOffset" and "<name>.samplesPerCycle". On failure the field
// message is logged, pos stays at the start of the failing field and the fields read before
// it keep their new values.
int decodeCyple(const QByteArray &block, int &pos, s_Cyple &cyple, const char *name);

// "KalvoCommon / decodeSeg => decode <field> failed, pos=<pos>"; always returns -1.
int segmentFieldFailed(const char *field, int pos);

// The two failure lines of the block reader.
void logSegmentCountInvalid(quint32 count);
void logSegmentDecodeFailed(int pos);

}  // namespace KalvoHelper
