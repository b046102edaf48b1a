/*
 * Turns one background segment into packed bytes and back, field by field in one fixed order. No
 * field carries a tag, so encode, encodedSize and decode must change together.
 */
#include "SegmentBGV1.h"

#include <QDebug>

// The header declares this instantiation extern, so other units link against the one made here.
template int bin2segments<SegmentBGV1>(const QByteArray &, std::vector<SegmentBGV1> &);

void SegmentBGV1::encode(char *&out) const
{
    encodeVector(out, Id);
    encodeCyple(out, Begin);
    encodeCyple(out, End);
    encodeVector(out, Voltage);
    encodeVector(out, FreqDist);
    encodeVector(out, aEEG);
    encodeVector(out, Continuity);
}

int SegmentBGV1::encodedSize() const
{
    // One Id value and four empty lists give 12 + 32 + 16 = 60 bytes.
    return vectorSize(Id) + 2 * cypleSize() + vectorSize(Voltage) + vectorSize(FreqDist) + vectorSize(aEEG)
           + vectorSize(Continuity);
}

int SegmentBGV1::decode(const QByteArray &block, int &pos)
{
    using KalvoHelper::segmentFieldFailed;
    if (decodeVector(block, pos, Id) != 0) return segmentFieldFailed("Id", pos);
    if (KalvoHelper::decodeCyple(block, pos, Begin, "Begin") != 0) return -1;
    if (KalvoHelper::decodeCyple(block, pos, End, "End") != 0) return -1;
    if (decodeVector(block, pos, Voltage) != 0) return segmentFieldFailed("Voltage", pos);
    if (decodeVector(block, pos, FreqDist) != 0) return segmentFieldFailed("FreqDist", pos);
    if (decodeVector(block, pos, aEEG) != 0) return segmentFieldFailed("aEEG", pos);
    if (decodeVector(block, pos, Continuity) != 0) return segmentFieldFailed("Continuity", pos);
    return 0;
}

int SegmentBGV1::isValid() const
{
    // decode does not check the Id count; none and two or more both fail here.
    if (Id.size() == 1) return 0;
    qWarning().noquote() << QStringLiteral("Segment without Id");
    return -1;
}
