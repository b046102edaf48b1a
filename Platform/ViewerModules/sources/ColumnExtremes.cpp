#include "ColumnExtremes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The first sample of each of `columns` columns of a page of `rows` samples reduced to `points`
// points, and of the column after the last (rows when none falls there). Point k of the reduced
// page lies at the time k / points of the page and the axis spans points 0 ... points - 1 over
// the columns, so point k is drawn in column round(k / 3) and sample i, at the time i / rows, in
// column round(i x points / (3 rows)).
void startsOfColumns(size_t rows, size_t columns, size_t points, std::vector<size_t> &starts)
{
    starts.assign(columns + 2, rows);
    starts[0] = 0;
    const double scale = static_cast<double>(points) / (kPointsPerColumn * static_cast<double>(rows));
    // Rounding half away from zero, as the curves place their points.
    const auto columnOf = [scale](size_t i) { return static_cast<size_t>(std::floor(static_cast<double>(i) * scale + 0.5)); };
    size_t i = 0;
    for (size_t j = 1; j <= columns; ++j) {
        i = std::max(i, static_cast<size_t>(std::ceil((static_cast<double>(j) - 0.5) / scale)));
        while (i > starts[j - 1] && columnOf(i - 1) >= j)
            --i;
        while (i < rows && columnOf(i) < j)
            ++i;
        starts[j] = std::min(i, rows);
    }
}

}  // namespace

void reduceToColumnExtremes(const ublas_matrix_fc &in, double factor, ublas_matrix_fc &out)
{
    const size_t rows = in.size1();
    const size_t kept = static_cast<size_t>(downSampledRows(static_cast<qint64>(rows), factor));
    if (out.size1() != kept || out.size2() != in.size2())
        out.resize(kept, in.size2(), false);
    if (kept == rows) {
        out = in;
        return;
    }
    const size_t columns = (kept + 2) / kPointsPerColumn;
    static thread_local std::vector<size_t> starts;
    startsOfColumns(rows, columns, kept, starts);
    const float *src = in.data().begin();
    float *dst = out.data().begin();
    for (size_t ch = 0; ch < in.size2(); ++ch) {
        const float *s = src + ch * rows;
        float *d = dst;
        dst += kept;
        float before = s[0];  // the last value written
        float beforeLow = s[0];  // the previous column's run
        float beforeHigh = s[0];
        for (size_t j = 0; j < columns; ++j) {
            const size_t from = starts[j];
            const size_t to = starts[j + 1];
            const bool edge = j == 0 || j + 1 == columns;
            if (from >= to) {
                // No sample falls here: the column holds the previous one's last value.
                for (int k = edge ? 2 : kPointsPerColumn; k > 0; --k)
                    *d++ = before;
                continue;
            }
            float low = s[from];
            float high = s[from];
            size_t lowAt = from;
            size_t highAt = from;
            // The column's samples and the next column's first; missing samples (NaN) count only
            // where the column has no recorded one. The next column's first joins the column's
            // range, it does not fill a column without recorded samples (that stays a gap).
            const size_t end = std::min(to + 1, rows);
            for (size_t k = from + 1; k < end; ++k) {
                const float v = s[k];
                const bool own = k < to;
                if (v < low || (own && std::isnan(low))) {
                    low = v;
                    lowAt = k;
                }
                if (v > high || (own && std::isnan(high))) {
                    high = v;
                    highAt = k;
                }
            }
            bool lowFirst = lowAt <= highAt;
            if (!edge) {
                *d++ = s[from];
            } else if (j > 0) {
                // The last column's first point stands for its first sample: where only one of
                // its extremes lies in the previous column's run, that one comes first.
                const bool lowInside = low >= beforeLow && low <= beforeHigh;
                const bool highInside = high >= beforeLow && high <= beforeHigh;
                if (lowInside != highInside)
                    lowFirst = lowInside;
            }
            *d++ = lowFirst ? low : high;
            *d++ = before = lowFirst ? high : low;
            beforeLow = low;
            beforeHigh = high;
        }
    }
}
