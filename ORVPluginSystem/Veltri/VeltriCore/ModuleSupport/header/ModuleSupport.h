#pragma once
// Small pieces the trend modules share. Delays travel as exact fractions of samples; a module
// adds its own latency to what its input already carries, so the sum must stay exact.
#include "ModuleBase.h"
#include "Rational.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace ModuleSupport {

// n / d reduced, as the fraction type holds it; throws std::overflow_error when it does not fit.
inline Rational::Rational<int> reduced(std::int64_t n, std::int64_t d)
{
    std::int64_t g = std::gcd(n < 0 ? -n : n, d);
    if (g == 0) g = 1;
    const std::int64_t rn = n / g, rd = d / g;
    if (rn > INT32_MAX || rn < INT32_MIN || rd > INT32_MAX)
        throw std::overflow_error("delay does not fit");
    return Rational::Rational<int>(int(rn), int(rd));
}

// a + b, reduced. Throws std::overflow_error (as the fraction type does) when the reduced result
// does not fit; callers catch it in init and refuse the set-up.
inline Rational::Rational<int> add(const Rational::Rational<int> &a, const Rational::Rational<int> &b)
{
    return reduced(std::int64_t(a.numerator()) * b.denominator() + std::int64_t(b.numerator()) * a.denominator(),
                   std::int64_t(a.denominator()) * b.denominator());
}

// a * up / down, reduced; throws std::overflow_error as add does.
inline Rational::Rational<int> scale(const Rational::Rational<int> &a, std::int64_t up, std::int64_t down)
{
    if (up <= 0 || down <= 0 || up > INT32_MAX || down > INT32_MAX)
        throw std::overflow_error("scale out of range");
    return reduced(std::int64_t(a.numerator()) * up, std::int64_t(a.denominator()) * down);
}

inline double toDouble(const Rational::Rational<int> &r)
{
    return double(r.numerator()) / double(r.denominator());
}

// A sample counts only when it is marked reliable and is a number: reliability 0 means the
// sample is absent (a gap, a disconnected electrode, the time before the recording began), not a
// sample of 0 µV.
inline bool usable(float value, const float *reliability, size_t index)
{
    return std::isfinite(value) && (!reliability || reliability[index] > 0.0f);
}

}  // namespace ModuleSupport

namespace ModuleSupport {

// Whole samples in `seconds` of a stream with samplesPerCycle samples per cycle of
// secondsPerCycle seconds, rounded down. A duration such as 0.29 s is stored just below its
// decimal value, so a product within rounding error of a whole number is that number (58
// samples at 200/s, not 57).
inline int secondsToSamples(double seconds, int samplesPerCycle, double secondsPerCycle)
{
    const double samples = double(samplesPerCycle) * seconds / secondsPerCycle;
    const double nearest = std::round(samples);
    if (std::fabs(samples - nearest) <= 1e-9 * std::max(1.0, std::fabs(samples))) return int(nearest);
    return int(std::floor(samples));
}

}  // namespace ModuleSupport

namespace ModuleSupport {

// The other 10-20 name of a temporal electrode: T3/T7, T4/T8, T5/P7 and T6/P8 name the same
// places, older recordings carrying the first and newer ones the second. Letter case is ignored;
// every other name gives an empty text.
inline QString otherElectrodeName(const QString &label)
{
    static const char *const pairs[][2] = {{"T3", "T7"}, {"T4", "T8"}, {"T5", "P7"}, {"T6", "P8"}};
    for (const auto &pair : pairs) {
        if (label.compare(QLatin1String(pair[0]), Qt::CaseInsensitive) == 0)
            return QLatin1String(pair[1]);
        if (label.compare(QLatin1String(pair[1]), Qt::CaseInsensitive) == 0)
            return QLatin1String(pair[0]);
    }
    return QString();
}

}  // namespace ModuleSupport
