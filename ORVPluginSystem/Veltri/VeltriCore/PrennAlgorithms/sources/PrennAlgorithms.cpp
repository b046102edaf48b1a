/*
 * Turns sample windows and envelopes into percentiles, amplitude limits and rhythm counts. Both
 * percentile forms pick their element through percentileIndex, so the sorted and the partly
 * ordered route agree. Both findPeaks overloads run one template, and countChewingPeaks chains it
 * with diff and sortWithIndex: peaks first, then valleys as peaks of the inverted envelope, then
 * both merged in time order. Peak positions are 1-based throughout, so reading a sample at
 * position p needs p - 1.
 */
#include "PrennAlgorithms.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

namespace PrennAlgorithms {

long long percentileIndex(long long count, double percent)
{
    // 20 values at 75 percent give 15 - 1 = 14, the 15th smallest; at 1 percent floor(0.2) - 1 =
    // -1, which is raised to 0 below. Clamping happens while still a double, so the cast stays in
    // range.
    const double wanted = std::floor(double(count) * percent / 100.0) - 1.0;
    // A percentage that is not a number or lies far outside 0..100 still names a valid element.
    const long long index =
        std::isfinite(wanted) ? static_cast<long long>(std::max(0.0, std::min(wanted, double(count - 1)))) : 0;
    // For counts beyond 2^53, double(count - 1) may round up, so the bound is applied again in
    // integers. Callers rule out count 0 first, as it would give -1 here.
    return std::min(count - 1, std::max(index, 0LL));
}

double percentile(std::vector<double> &values, double percent)
{
    if (values.empty()) return 0.0;
    const long long index = percentileIndex(static_cast<long long>(values.size()), percent);
    // Only the wanted element has to land in its sorted place, which is cheaper than a full sort.
    // NaN must be kept out of the values, since it breaks the ordering this relies on.
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return values[size_t(index)];
}

double SlidingPercentile::update(const double *window, int rows, long long shift, double percent)
{
    const size_t n = size_t(std::max(rows, 0));
    // The shift and size tests come first and keep memcmp inside both buffers. Comparing bytes
    // lets identical NaN rows match, which == on doubles would refuse.
    const bool moved = shift >= 0 && shift < static_cast<long long>(n) && m_window.size() == n
                       && std::memcmp(window, m_window.data() + shift, sizeof(double) * (n - size_t(shift))) == 0;
    if (moved) {
        // With 5 rows and shift 2, old rows 0 and 1 leave here and new rows 3 and 4 enter below.
        // Shift 0 with an unchanged window touches nothing.
        for (size_t r = 0; r < size_t(shift); ++r) {
            const double x = m_window[r];
            if (std::isnan(x)) continue;
            // x is one of the kept values; an element equal to it goes.
            const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), x);
            if (at != m_sorted.end() && !(x < *at)) m_sorted.erase(at);
        }
        for (size_t r = n - size_t(shift); r < n; ++r) {
            const double x = window[r];
            if (!std::isnan(x)) m_sorted.insert(std::upper_bound(m_sorted.begin(), m_sorted.end(), x), x);
        }
    } else {
        m_sorted.clear();
        for (size_t r = 0; r < n; ++r)
            if (!std::isnan(window[r])) m_sorted.push_back(window[r]);
        std::sort(m_sorted.begin(), m_sorted.end());
    }
    // Stored only now because the removal loop above still reads the rows of the previous call.
    // The kept order does not depend on percent, so percent may differ between calls.
    m_window.assign(window, window + n);
    if (m_sorted.empty()) return 0.0;
    return m_sorted[size_t(percentileIndex(static_cast<long long>(m_sorted.size()), percent))];
}

void SlidingPercentile::reset()
{
    // An empty stored window fails the size test in update, so the next call with rows sorts from
    // scratch.
    m_window.clear();
    m_sorted.clear();
}

QString neighbourElectrodeName(const QString &name, int side)
{
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]*$"));
    const QRegularExpressionMatch m = trailingDigits.match(name);
    // The pattern also matches zero digits at the end of the name, so a match alone does not prove
    // there is a number.
    if (!m.hasMatch() || m.capturedLength() == 0) return QString();
    bool ok = false;
    const double x = m.captured().toDouble(&ok);
    if (!ok) return QString();
    // For "t3", side 0 gives 0 + 3 - 1 = 2 and side 1 gives 2 + 3 - 1 = 4. Leading zeros are lost:
    // "t03" becomes "t2" or "t4".
    const long long number = 2LL * side + static_cast<long long>(x) - 1;
    return name.left(m.capturedStart()) + QString::number(number);
}

double patternThreshold(double level, double frequency, const std::vector<double> &frequencies,
                        const std::vector<double> &amplitudes, const std::vector<double> &ctrl,
                        const std::vector<double> &lower, const std::vector<double> &upper)
{
    std::vector<float> curve(amplitudes.size());
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        double t = (level * ctrl[0] + ctrl[1]) / ctrl[2] * amplitudes[i];
        if (t <= lower[i]) t = lower[i];
        // Tested after the lower limit, so the upper one wins should the two cross.
        if (t > upper[i]) t = upper[i];
        curve[i] = float(t);
    }
    if (frequencies.empty() || !std::isfinite(frequency)) return 1000.0;
    const double index = std::floor((frequency - frequencies[0]) / 0.1);
    long long want = index >= 0 && index < double(LLONG_MAX) ? static_cast<long long>(index) : -1;
    if (want < 0) return 1000.0;
    // `at` counts the 0.1 Hz steps used up by earlier segments. With points 1 and 2 Hz and curve
    // values 10 and 20, 1.5 Hz is step 5 of 10 and gives 15; 2 Hz is step 10, past the last
    // segment, and gives 1000.
    long long at = 0;
    for (size_t i = 0; i + 1 < frequencies.size(); ++i) {
        const double span = std::floor((frequencies[i + 1] - frequencies[i]) / 0.1);
        // Points less than one step apart add no steps; skipping them also avoids dividing by
        // zero.
        if (!(span > 0)) continue;
        const long long m = static_cast<long long>(span);
        if (want < at + m) {
            const long long j = want - at;
            return double(float(curve[i] + double(j) * (double(curve[i + 1]) - curve[i]) / double(m)));
        }
        at += m;
    }
    return 1000.0;
}

namespace {

// Tests each candidate against the others within d. For x = {0, 3, 5, 4, 0, 6, 0}, d = 2, h = 1
// the result is 3 and 6: position 2 loses to 3, and 4 is skipped as too near the accepted 3.
template <typename T>
std::vector<int> findPeaksOf(const std::vector<T> &x, int d, T h)
{
    std::vector<int> candidates;  // 1-based
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] > h) candidates.push_back(int(i) + 1);
    std::vector<int> peaks;
    if (candidates.empty()) return peaks;
    const int last = candidates.back();
    const int length = int(x.size());
    bool accepted = false;
    int a = 0;
    for (size_t idx = 0; idx < candidates.size(); ++idx) {
        int p = candidates[idx];
        if (accepted) {
            // Capping at last - 1 keeps the final candidate in the scan even when it lies within d
            // of the accepted peak.
            const long long limit = std::min<long long>(last - 1, (long long)a + d);
            if (p <= limit) {
                auto beyond = std::upper_bound(candidates.begin() + long(idx), candidates.end(), limit);
                if (beyond != candidates.end()) {
                    idx = size_t(beyond - candidates.begin());
                    p = *beyond;
                }
            }
        }
        const long long from = std::max<long long>((long long)p - d, 1);
        const long long to = std::min<long long>(last, (long long)p + d);
        auto lo = std::lower_bound(candidates.begin(), candidates.end(), from);
        auto hi = std::upper_bound(candidates.begin(), candidates.end(), to);
        bool highest = true;
        // Only a strictly higher candidate rejects p, so equal heights do not block each other. A
        // high first or last position still suppresses its neighbours, though it is never a peak
        // itself.
        for (auto it = lo; it != hi; ++it)
            if (*it != p && x[size_t(*it - 1)] > x[size_t(p - 1)]) {
                highest = false;
                break;
            }
        if (highest && p != 1 && p != length) {
            peaks.push_back(p);
            accepted = true;
            a = p;
        }
    }
    return peaks;
}

int saturate(long long v)
{
    return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

}  // namespace

std::vector<int> findPeaks(const std::vector<double> &x, int d, double h) { return findPeaksOf<double>(x, d, h); }
std::vector<int> findPeaks(const std::vector<int> &x, int d, int h) { return findPeaksOf<int>(x, d, h); }

std::vector<double> diff(const std::vector<double> &x)
{
    std::vector<double> y;
    if (x.size() < 2) return y;
    y.resize(x.size() - 1);
    for (size_t i = 0; i + 1 < x.size(); ++i) y[i] = x[i + 1] - x[i];
    return y;
}

std::vector<int> sortWithIndex(std::vector<double> &x)
{
    std::vector<int> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    // Compares through x, so x must stay unchanged until the order is complete. {30, 10, 20}
    // becomes {10, 20, 30} and returns {1, 2, 0}.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[size_t(a)] < x[size_t(b)]; });
    std::vector<double> sorted(x.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = x[size_t(order[i])];
    x.swap(sorted);
    return order;
}

int countChewingPeaks(const std::vector<int> &e, double fs, double h, double ratio, int dmin,
                      double tmin, double tmax)
{
    std::vector<double> ed(e.begin(), e.end());
    const std::vector<int> found = findPeaks(ed, dmin, h);
    if (found.empty()) return 0;
    int E = INT_MIN;
    for (int p : found) E = std::max(E, e[size_t(p - 1)]);
    const double g = double(E) / ratio;
    // With E = 200 and ratio 4, peaks from position 51 on remain. A zero ratio can make g infinite
    // or NaN; NaN takes the lowest bound, so every peak passes.
    const long long G = std::isfinite(g) ? (long long)std::max<double>(INT_MIN, std::min<double>(INT_MAX, std::round(g)))
                                         : (g > 0 ? INT_MAX : INT_MIN);
    std::vector<int> late;
    for (int p : found)
        if (p > G) late.push_back(p);
    if (late.empty()) return 0;

    std::vector<double> times(late.size());
    for (size_t i = 0; i < late.size(); ++i) times[i] = late[i] / fs;
    const std::vector<double> steps = diff(times);
    auto rhythmic = [](double s) { return s > 0.25 && s < 1.0; };
    std::vector<int> peaks;
    for (size_t i = 0; i < late.size(); ++i) {
        // A missing neighbour counts as a step of 0, which is never rhythmic, so a lone peak drops
        // out.
        const double before = i == 0 ? 0.0 : steps[i - 1];
        const double after = i + 1 == late.size() ? 0.0 : steps[i];
        if (rhythmic(before) || rhythmic(after)) peaks.push_back(late[i]);
    }
    if (peaks.empty()) return 0;

    std::vector<int> inverted(e.size());
    // The difference is taken in 64 bits and then clamped, as it may not fit an int.
    for (size_t i = 0; i < e.size(); ++i) inverted[i] = saturate((long long)E - e[i]);
    // With E = 100 and h = 40, Q is 80, so a valley needs an envelope value below 20, half of h.
    const int Q = saturate((long long)std::llround(double(E) - h * 0.5));
    const std::vector<int> valleys = findPeaks(inverted, dmin, Q);
    if (valleys.empty()) return 0;

    std::vector<double> positions, labels;
    for (int v : valleys) {
        positions.push_back(v);
        labels.push_back(0.0);
    }
    for (int p : peaks) {
        positions.push_back(p);
        labels.push_back(1.0);
    }
    const std::vector<int> order = sortWithIndex(positions);
    std::vector<double> sortedLabels(labels.size()), seconds(positions.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // sortWithIndex has already reordered positions, but labels are still in the old order and
        // must be read through `order`.
        sortedLabels[i] = labels[size_t(order[i])];
        seconds[i] = positions[i] / fs;
    }
    const std::vector<double> gaps = diff(seconds), changes = diff(sortedLabels);
    int count = 0;
    // A change of -1 is a peak (1) directly followed by a valley (0). Labels 1, 1, 0, 0, 1, 0 hold
    // two such steps: of consecutive peaks only the last pairs up, with the first valley after it.
    for (size_t i = 0; i < gaps.size(); ++i)
        if (changes[i] == -1.0 && gaps[i] > tmin && gaps[i] < tmax) ++count;
    return count;
}

}  // namespace PrennAlgorithms
