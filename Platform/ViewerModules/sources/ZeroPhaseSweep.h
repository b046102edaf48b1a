#pragma once
// The inner loop of the display filters, included by ZeroPhaseFilter.cpp and, compiled for the
// processor's wider vectors (AVX2 with fused multiply-add), by ZeroPhaseFilterWide.cpp: each
// copy lives in its own file's unnamed namespace.
#include "ZeroPhaseFilter.h"

#include <cmath>
#include <cstddef>

using ZeroPhaseSweepFn = void (*)(const Biquad *, const float *const *, float *const *, size_t, bool, size_t, size_t,
                                  double *);

namespace {

constexpr size_t lanes = 8;

// The states a sweep of up to three sections leaves for the next piece of the same channels: z1
// and z2 of each section and lane, then a mark that is NaN until a sweep has left them. The mark
// stands apart from the states: a channel whose piece ends in missing samples (NaN) carries NaN
// states, its next recorded sample starting it afresh, and the other lanes beside it go on from
// theirs.
constexpr size_t sweepStateSize = 3 * 2 * lanes + 1;

// States of a transposed direct form II biquad at the steady state of a constant input.
void steadyState(const Biquad &q, double input, double &z1, double &z2, double &output)
{
    const double dcGain = (q.b0 + q.b1 + q.b2) / (1.0 + q.a1 + q.a2);
    output = dcGain * input;
    z2 = q.b2 * input - q.a2 * output;
    z1 = q.b1 * input - q.a1 * output + z2;
}

// One sweep of NS cascaded sections over `lanes` channels side by side. The sections, states
// and lanes are fixed-size local arrays, so the compiler keeps them in registers and runs the
// lanes as vector operations; the recursion of each lane stays as it is.
// Forward: samples 0 ... count-1 of src[j] into dst[j]; backward: count-1 down to stopAt, in
// reverse section order, writing dst[j][i - stopAt] for i < stopAt + keep. dst may be src (the
// sweep reads a sample before it writes it; backward, with stopAt 0). Without state the sweep
// starts at the steady state of its first sample; with state (sweepStateSize values) it starts
// from the states there, NaN in the last value meaning the steady state, and leaves its last
// states there, so that a channel can be swept piece after piece.
template <size_t NS>
void sweep(const Biquad *sectionsIn, const float *const *src, float *const *dst, size_t count, bool backward,
           size_t stopAt, size_t keep, double *state)
{
    double b0[NS], b1[NS], b2[NS], a1[NS], a2[NS];
    for (size_t k = 0; k < NS; ++k) {
        const Biquad &q = sectionsIn[backward ? NS - 1 - k : k];
        b0[k] = q.b0;
        b1[k] = q.b1;
        b2[k] = q.b2;
        a1[k] = q.a1;
        a2[k] = q.a2;
    }
    double z1[NS][lanes], z2[NS][lanes];
    const auto restart = [&](size_t j, double level) {
        for (size_t k = 0; k < NS; ++k) {
            const Biquad &q = sectionsIn[backward ? NS - 1 - k : k];
            steadyState(q, level, z1[k][j], z2[k][j], level);
        }
    };
    if (state && !std::isnan(state[sweepStateSize - 1])) {
        for (size_t k = 0; k < NS; ++k)
            for (size_t j = 0; j < lanes; ++j) {
                z1[k][j] = state[(2 * k) * lanes + j];
                z2[k][j] = state[(2 * k + 1) * lanes + j];
            }
    } else {
        for (size_t j = 0; j < lanes; ++j)
            restart(j, src[j][backward ? count - 1 : 0]);
    }
    // A missing sample (NaN) leaves NaN states behind it, and its output is NaN: the lane's next
    // recorded sample starts the filters afresh at its steady state, as the block's first sample
    // does, so that a gap costs only its own samples.
    const auto step = [&](size_t i, double (&v)[lanes]) {
        bool inGap = false;
        for (size_t j = 0; j < lanes; ++j) {
            v[j] = src[j][i];
            inGap |= std::isnan(z1[0][j]);
        }
        if (inGap)
            for (size_t j = 0; j < lanes; ++j)
                if (std::isnan(z1[0][j]) && !std::isnan(v[j]))
                    restart(j, v[j]);
        for (size_t k = 0; k < NS; ++k) {
            for (size_t j = 0; j < lanes; ++j) {
                const double in = v[j];
                const double o = b0[k] * in + z1[k][j];
                z1[k][j] = b1[k] * in - a1[k] * o + z2[k][j];
                z2[k][j] = b2[k] * in - a2[k] * o;
                v[j] = o;
            }
        }
    };
    double v[lanes];
    if (!backward) {
        for (size_t i = 0; i < count; ++i) {
            step(i, v);
            for (size_t j = 0; j < lanes; ++j)
                dst[j][i] = float(v[j]);
        }
    } else {
        for (size_t i = count; i-- > stopAt;) {
            step(i, v);
            if (i < stopAt + keep)
                for (size_t j = 0; j < lanes; ++j)
                    dst[j][i - stopAt] = float(v[j]);
        }
    }
    if (state) {
        for (size_t k = 0; k < NS; ++k)
            for (size_t j = 0; j < lanes; ++j) {
                state[(2 * k) * lanes + j] = z1[k][j];
                state[(2 * k + 1) * lanes + j] = z2[k][j];
            }
        state[sweepStateSize - 1] = 0.0;
    }
}


}  // namespace
