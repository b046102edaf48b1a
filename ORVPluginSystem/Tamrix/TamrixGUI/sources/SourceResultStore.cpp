#include "SourceResultStore.h"

#include <algorithm>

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
    power.resize(0, 0, false);
    largestPower = 0.0;
    dominantBins.clear();
}
