#pragma once
// The time of a runner position (cycle and sample within it) after the processor's start, in
// whole microseconds, as the trend plug-ins store a segment's begin and end.
#include "KalvoCommon.h"
#include "Rational.h"

#include <cmath>

// The microseconds are formed from the sample count in one step and truncated: seconds in double
// fall a hair short of most sample times (1.144 s as 1.1439999...), which truncation would turn
// into the microsecond before, a time a sample count takes back as the sample before. A result
// within a nanosecond of a whole microsecond is that microsecond. Not finite (NaN) when the
// position or the cycle length holds no time.
inline long double positionMicroseconds(const s_Cyple &position, const Rational::Rational<int> &secondsPerCycle)
{
    const long double micro = ((long double)position.cycleNum * position.samplesPerCycle + position.sampleOffset) *
                              secondsPerCycle.numerator() * 1000000.0L /
                              ((long double)position.samplesPerCycle * secondsPerCycle.denominator());
    if (!std::isfinite(micro)) return micro;
    const long double nearest = std::round(micro);
    return std::fabs(micro - nearest) <= 1e-3L ? nearest : std::floor(micro);
}
