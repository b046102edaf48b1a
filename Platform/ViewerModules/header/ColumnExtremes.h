#pragma once
// A page reduced to what its screen pixel columns show. The plot draws a reduced page at evenly
// spaced times, the axis running from its first point to its last, and its curves set in each
// pixel column the rows from the lowest to the highest point there and the step towards the next
// column's first point. Drawn with every sample, a column so shows its samples' range and the
// step to the next column's first sample: one run of rows. Three points per column give the same
// run: the column's first sample (the previous column steps to it, as it steps to that sample)
// and the lowest and the highest of the column's samples and of the next column's first, in the
// order they were recorded. The first and the last column have two points, their extremes (the
// second column's first point lies in the first one's range, and the last has no next).
// So the page looks as it would drawn with every sample (within a pixel at the ends of the
// steps), a spike one sample wide keeps its full height and nothing aliases. The values are
// recorded samples.
#include "ViewerRecords.h"

// Points per pixel column of a reduced page (but its first and last column).
constexpr int kPointsPerColumn = 3;

// The rows a page of `rows` samples is drawn with at a down-sampling factor of `factor` samples
// per drawn point (a request's downSamplingFactor, a decimal number): the page's width in pixel
// columns being rows / (3 x factor) rounded, three per column but two in the first and the last;
// all rows where that does not reduce.
inline qint64 downSampledRows(qint64 rows, double factor)
{
    if (!(factor > 1.0) || rows < 1)
        return rows;
    const qint64 columns = qRound64(static_cast<double>(rows) / (kPointsPerColumn * factor));
    const qint64 points = kPointsPerColumn * columns - 2;
    return columns >= 2 && points < rows ? points : rows;
}

// downSampledRows(rows, factor) rows of in into out (which keeps its memory when it has the size
// already). Sample i of in belongs to the column it is drawn in on the reduced page's time axis;
// the samples beyond the axis's last column lie beyond the canvas. A factor that does not reduce
// copies in.
void reduceToColumnExtremes(const ublas_matrix_fc &in, double factor, ublas_matrix_fc &out);
