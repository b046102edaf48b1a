#pragma once
// Segment streams between modules: writing a block of pattern segments, the buffer step that a
// consuming module runs once per cycle (each segment is taken exactly once, in the first cycle in
// which it has ended before the access window's end; until then it is carried; a carried segment
// whose begin falls behind the window's begin is dropped), the ordering of segments with their
// table of sample positions, and three small numeric helpers.
#include "DorvikSeg.h"
#include "KalvoCommon.h"

#include <Eigen/Dense>

#include <QByteArray>
#include <QDebug>

#include <cmath>
#include <vector>

// Distance from b to a in samples, in the time base of a.
inline double cypleDistance(const s_Cyple &a, const s_Cyple &b)
{
    return (double(a.cycleNum) - double(b.cycleNum)) * double(a.samplesPerCycle)
           + (a.sampleOffset - b.sampleOffset);
}

double roundHalfAway(double x);
double roundToDecimals(double x, int decimals);
double sampleVariance(const std::vector<double> &values);

// The block of the selected segments (all of them without a selection); empty when none is
// selected.
void segments2bin(const std::vector<DorvikSeg> &segs, QByteArray &out,
                  const std::vector<bool> *selection = nullptr);

namespace KalvoHelper {
void logSegmentTooOld(double missingSamples);
}

// The buffer step over any segment type with Begin and End positions.
template <typename Seg>
int segmentBufferOf(const QByteArray &data, const s_Cyple &accessBegin, const s_Cyple &accessEnd,
                    std::vector<Seg> &received, std::vector<Seg> &all, std::vector<int> &states,
                    std::vector<Seg> &ready, std::vector<Seg> &carried)
{
    bin2segments(data, received);  // after a failure the segments decoded so far take part
    const size_t carriedCount = carried.size();
    all = carried;
    all.insert(all.end(), received.begin(), received.end());
    states.assign(all.size(), 0);
    for (size_t i = 0; i < all.size(); ++i) {
        const Seg &s = all[i];
        if (cypleDistance(s.Begin, accessBegin) < 0) {
            if (i < carriedCount) continue;
            KalvoHelper::logSegmentTooOld(
                (double(accessBegin.cycleNum) - double(s.Begin.cycleNum)) * double(accessBegin.samplesPerCycle)
                + (accessBegin.sampleOffset - s.Begin.sampleOffset));
            return -1;
        }
        // A distance that is not a number counts as 0 or more: carried.
        states[i] = cypleDistance(s.End, accessEnd) < 0 ? 1 : 2;
    }
    ready.clear();
    carried.clear();
    for (size_t i = 0; i < all.size(); ++i) {
        if (states[i] == 1) ready.push_back(all[i]);
        else if (states[i] == 2) carried.push_back(all[i]);
    }
    return 0;
}

inline int segmentBuffer(const QByteArray &data, const s_Cyple &accessBegin, const s_Cyple &accessEnd,
                         std::vector<DorvikSeg> &received, std::vector<DorvikSeg> &all,
                         std::vector<int> &states, std::vector<DorvikSeg> &ready,
                         std::vector<DorvikSeg> &carried)
{
    return segmentBufferOf(data, accessBegin, accessEnd, received, all, states, ready, carried);
}

// Sorts segs by Begin (End with byEnd), equal positions by the first Id, and fills out with one
// row per segment: the rounded distances of Begin and End from reference.
void segments2matrix(std::vector<DorvikSeg> &segs, Eigen::MatrixXd &out, bool byEnd,
                     const s_Cyple &reference);
