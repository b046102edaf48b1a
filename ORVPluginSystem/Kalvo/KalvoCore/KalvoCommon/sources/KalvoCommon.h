#pragma once
// Types and functions that the processing modules and the calculation cores share for segment
// streams: the position on the processing timeline and the reader of a block of segments.
#include "helper.h"

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// A position on the processing timeline of a module chain.
struct s_Cyple
{
    quint32 cycleNum = 0;          // processing cycle, counted from 0
    double sampleOffset = 0.0;     // from the start of that cycle; may be negative or fractional
    quint32 samplesPerCycle = 0;   // time base the position is given in
};

// The spike module takes a window of this many samples at a time and looks at 32 of them at once,
// a batch: a spike is reported once the batch it lies in is complete.
constexpr int kSpikeWindowSamples = 256;
constexpr int kSpikeBatchSamples = 32 * kSpikeWindowSamples;
// A spike's peak and troughs are searched this far around the sample the network points at, so
// a spike can begin that much before the batch it is reported with.
constexpr double kSpikeSearchSeconds = 0.15;

// A block holds at most this many segments; the count is checked before anything is decoded.
constexpr quint32 kMaxSegmentsPerBlock = 1000;

// Turns one block (count, then the segments one after the other) into segments. The vector is
// emptied first; a block of 4 bytes or less holds none. -1 when the count is above 1000 (the
// vector stays empty) or when a segment fails to decode (the segments before it stay in the
// vector). Bytes after the last segment are not looked at. Seg needs a default constructor and
// int decode(const QByteArray &, int &pos).
template <typename Seg>
int bin2segments(const QByteArray &block, std::vector<Seg> &segments)
{
    segments.clear();
    if (block.size() <= 4) return 0;

    int pos = 0;
    quint32 count = 0;
    if (decodeUint32(block, pos, count) != 0) return -1;  // cannot happen past the size check
    if (count > kMaxSegmentsPerBlock) {
        KalvoHelper::logSegmentCountInvalid(count);
        return -1;
    }
    for (quint32 i = 0; i < count; ++i) {
        Seg segment;
        if (segment.decode(block, pos) != 0) {
            KalvoHelper::logSegmentDecodeFailed(pos);
            return -1;
        }
        segments.push_back(std::move(segment));
    }
    return 0;
}
