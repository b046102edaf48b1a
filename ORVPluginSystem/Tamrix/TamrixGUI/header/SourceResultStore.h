#pragma once
// SourceResultStore: the power frames of a source localisation that the window keeps and the
// time-frequency plot reads: the period-power matrix (rows = period bins, one column per 0.25 s
// step), its largest value and the dominant bin of every step.
#include "ViewerRecords.h"

#include <QList>

class SourceResultStore
{
public:
    // The first power block of a run and its dominant bins.
    void setPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant);
    // A later block: the matrix keeps its rows and grows by the block's columns.
    void appendPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant);
    void clear();

    ublas_matrix_fc power;
    double largestPower = -1.0;
    QList<float> dominantBins;

private:
    void takeLargest();
};
