/*
 * Gives the segment classes their field codecs: reading goes to DorvikSeg, writing to the
 * little-endian writers of BinConversion.
 */
#include "SegmentBase.h"

#include "BinConversion.h"
#include "DorvikSeg.h"

int SegmentBase::decodeDouble(const QByteArray &block, int &pos, double &value)
{
    return DorvikSeg::decodeDouble(block, pos, value);
}

int SegmentBase::decodeVector(const QByteArray &block, int &pos, std::vector<double> &values)
{
    return DorvikSeg::decodeVector(block, pos, values);
}

void SegmentBase::encodeCyple(char *&out, const s_Cyple &cyple)
{
    // 4 + 8 + 4 bytes, the 16 that cypleSize() reports.
    BinConversion::writeUint32(out, cyple.cycleNum);
    BinConversion::writeDouble(out, cyple.sampleOffset);
    BinConversion::writeUint32(out, cyple.samplesPerCycle);
}

void SegmentBase::encodeVector(char *&out, const std::vector<double> &values)
{
    // The prefix counts bytes, not values: three values write 24, then their 24 bytes.
    BinConversion::writeDoubles(out, values);
}
