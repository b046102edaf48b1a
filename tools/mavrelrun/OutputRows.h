#pragma once
// How many rows of a time series output lie within a recording.
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace MavrelRun {

// Rows of an output at `outputRate` samples per second (0 or less: not known, then every row)
// within `samples` samples of a recording at rateNum/rateDen samples per second.
inline qint64 rowsWithinRecording(qint64 samples, int rateNum, int rateDen, double outputRate)
{
    if (!(outputRate > 0))
        return std::numeric_limits<qint64>::max();
    // The count in one product and one quotient, each rounded once: a whole number of rows comes
    // out a few units of its last digit off, which grows with the count (a fraction of a row
    // past 2^23 rows), so the allowance grows with it; a count short of a whole row by more is
    // one of a row not yet covered.
    const double rows = double(samples) * double(std::max(1, rateDen)) * outputRate / double(rateNum);
    return qint64(std::floor(rows + 1e-9 + rows * 1e-14));
}

}  // namespace MavrelRun
