/*
 * Holds shared arithmetic and the outgoing side of segment streams: segments are packed into one
 * block that bin2segments reads back, or sorted in time and turned into a matrix of sample
 * distances.
 */
#include "SegmentBuffer.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

double roundHalfAway(double x)
{
    // Rounding the magnitude and then restoring the sign treats both sides alike: -2.5 becomes -3,
    // where floor(x + 0.5) would give -2.
    const double r = std::floor(std::fabs(x) + 0.5);
    return x < 0 ? -r : r;
}

double roundToDecimals(double x, int decimals)
{
    const double p = std::pow(10.0, decimals);
    const double r = std::floor(std::fabs(x * p) + 0.5) / p;
    return x * p < 0 ? -r : r;
}

double sampleVariance(const std::vector<double> &values)
{
    // A single value would make the divisor below zero. For 1, 2, 3 the squares sum to 2 and the
    // result is 1.
    if (values.size() < 2) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / double(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return squares / double(values.size() - 1);
}

void segments2bin(const std::vector<DorvikSeg> &segs, QByteArray &out,
                  const std::vector<bool> *selection)
{
    out.clear();
    if (segs.empty()) return;
    // Segments beyond the end of a short selection are left out. Both passes use this test, so the
    // bytes written match the size summed.
    auto selected = [&](size_t i) { return !selection || (i < selection->size() && (*selection)[i]); };
    qint64 total = 4;
    quint32 count = 0;
    for (size_t i = 0; i < segs.size(); ++i)
        if (selected(i)) {
            total += segs[i].encodedSize();
            ++count;
        }
    if (total == 4) return;
    out.resize(int(total));
    char *p = out.data();
    qToLittleEndian<quint32>(count, p);
    p += 4;
    for (size_t i = 0; i < segs.size(); ++i)
        if (selected(i)) segs[i].encode(p);
}

namespace KalvoHelper {
void logSegmentTooOld(double missingSamples)
{
    qCritical().noquote() << "Input segment too old and out of range, missing " + QString::number(missingSamples)
                                 + " samples. Fix calculation of accessBegin or fix MaxSegmentDelay in previous module.";
}
}  // namespace KalvoHelper

void segments2matrix(std::vector<DorvikSeg> &segs, Eigen::MatrixXd &out, bool byEnd,
                     const s_Cyple &reference)
{
    // Reorders the caller's vector itself, so row i of the matrix describes segs[i] afterwards. A
    // missing Id counts as 0, and full ties keep their earlier order.
    std::stable_sort(segs.begin(), segs.end(), [byEnd](const DorvikSeg &a, const DorvikSeg &b) {
        const double x = byEnd ? cypleDistance(a.End, b.End) : cypleDistance(a.Begin, b.Begin);
        if (x != 0) return x < 0;
        const double ia = a.Id.empty() ? 0.0 : a.Id.front();
        const double ib = b.Id.empty() ? 0.0 : b.Id.front();
        return ia < ib;
    });
    out.resize(Eigen::Index(segs.size()), 2);
    for (size_t i = 0; i < segs.size(); ++i) {
        out(Eigen::Index(i), 0) = roundHalfAway(cypleDistance(segs[i].Begin, reference));
        out(Eigen::Index(i), 1) = roundHalfAway(cypleDistance(segs[i].End, reference));
    }
}
