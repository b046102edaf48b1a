#pragma once
// Reading background segment blocks: bin2segments over SegmentBGV1, with the block format,
// limits and messages of the pattern segment blocks, and the buffer step of consuming modules
// over background segments (the same steps and message as for pattern segments).
#include "KalvoCommon.h"
#include "SegmentBGV1.h"
#include "SegmentBuffer.h"

template <typename Seg>
int segmentBufferTyped(const QByteArray &data, const s_Cyple &accessBegin, const s_Cyple &accessEnd,
                       std::vector<Seg> &received, std::vector<Seg> &all, std::vector<int> &states,
                       std::vector<Seg> &ready, std::vector<Seg> &carried)
{
    return segmentBufferOf(data, accessBegin, accessEnd, received, all, states, ready, carried);
}
