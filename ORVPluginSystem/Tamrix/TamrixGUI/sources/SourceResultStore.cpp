/*
 * Collects density and power blocks as they arrive and keeps the figures derived from them, such
 * as extremes and the strongest point of a step. Density is one flat array, step after step with
 * sourceCount values per step, an order that takeDensity writes and updateStatistics relies on.
 * The first block fixes the number of points, later ones are appended, and clear() empties the
 * store.
 */
#include "SourceResultStore.h"

#include <algorithm>

void SourceResultStore::takeDensity(const ublas_matrix_fc &block)
{
    const size_t points = block.size1();
    const size_t before = density.size();
    density.resize(before + points * block.size2());
    // The pointer is taken after the resize, which may move the storage.
    float *to = density.data() + before;
    for (size_t t = 0; t < block.size2(); ++t)
        for (size_t s = 0; s < points; ++s)
            *to++ = block(s, t) * 1000.0f;
}

void SourceResultStore::setDensity(const ublas_matrix_fc &block)
{
    density.clear();
    sourceCount = qint64(block.size1());
    takeDensity(block);
    stepMaxima.clear();
    updateStatistics();
}

void SourceResultStore::appendDensity(const ublas_matrix_fc &block)
{
    // A block of other points has no place in the columns; the window checks the count first.
    if (sourceCount == 0 || qint64(block.size1()) != sourceCount) {
        if (density.empty())
            setDensity(block);
        return;
    }
    takeDensity(block);
    // updateStatistics walks from step 0 again, so the old entries have to go or the list would
    // hold the earlier steps twice.
    stepMaxima.clear();
    updateStatistics();
}

void SourceResultStore::updateStatistics()
{
    const qint64 n = std::min<qint64>(steps(), expectedSteps);
    for (qint64 i = 0; i < n; ++i) {
        const float *column = density.data() + i * sourceCount;
        // Starting at 0 with a strict comparison, a step without a positive value reports point 0,
        // and equal maxima report the first: 0, 7, 7 gives 1.
        float largest = 0.0f;
        qint32 strongest = 0;
        for (qint64 j = 0; j < sourceCount; ++j) {
            const double v = column[j];
            if (v < minimum)
                minimum = v;
            if (v > maximum) {
                maximum = v;
                maximumPoint = qint32(j);
                maximumStep = qint32(i);
            }
            if (column[j] > largest) {
                largest = column[j];
                strongest = qint32(j);
            }
        }
        stepMaxima.append(strongest);
    }
}

void SourceResultStore::setPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant)
{
    power = block;
    for (int bin : dominant)
        dominantBins.append(static_cast<float>(bin));
    takeLargest();
}

void SourceResultStore::appendPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant)
{
    if (power.size2() == 0) {
        setPowerSpectra(block, dominant);
        return;
    }
    const size_t before = power.size2();
    // The true argument keeps the earlier columns. The row count stays that of the first block, so
    // extra rows of a later block are dropped.
    power.resize(power.size1(), before + block.size2(), true);
    for (size_t c = 0; c < block.size2(); ++c)
        for (size_t r = 0; r < power.size1() && r < block.size1(); ++r)
            power(r, before + c) = block(r, c);
    for (int bin : dominant)
        dominantBins.append(static_cast<float>(bin));
    takeLargest();
}

void SourceResultStore::takeLargest()
{
    const auto &values = power.data();
    for (float v : values)
        largestPower = std::max(largestPower, static_cast<double>(v));
}

void SourceResultStore::clear()
{
    density.clear();
    sourceCount = 0;
    minimum = 0.0;
    maximum = 0.0;
    maximumPoint = 0;
    maximumStep = 0;
    stepMaxima.clear();
    power.resize(0, 0, false);
    largestPower = 0.0;
    dominantBins.clear();
}
