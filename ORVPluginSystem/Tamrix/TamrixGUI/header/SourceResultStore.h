#pragma once
// SourceResultStore: the frames of a source localisation that the window keeps and the density
// view and the time-frequency plot read: the source density (received values times 1000, one
// column of all source points per time step), its smallest and largest value with the point
// and step of the largest and the strongest point of every step; and in seizure mode the
// period-power matrix (rows = period bins, one column per 0.25 s step), its largest value and
// the dominant bin of every step.
#include "ViewerRecords.h"

#include <QList>

#include <vector>

class SourceResultStore
{
public:
    // The first density block of a run: rows = source points, one column per time step.
    void setDensity(const ublas_matrix_fc &block);
    // A later block with the same points: the steps grow by the block's columns.
    void appendDensity(const ublas_matrix_fc &block);
    // Minimum, maximum with its point and step, and the strongest point of every step below
    // the expected steps; minimum and maximum carry over between calls.
    void updateStatistics();
    // The first power block of a run and its dominant bins.
    void setPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant);
    // A later block: the matrix keeps its rows and grows by the block's columns.
    void appendPowerSpectra(const ublas_matrix_fc &block, const QList<int> &dominant);
    void clear();

    // Density of point s at step t.
    float densityAt(qint64 s, qint64 t) const { return density[size_t(t * sourceCount + s)]; }
    qint64 steps() const { return sourceCount > 0 ? qint64(density.size()) / sourceCount : 0; }

    std::vector<float> density;
    qint64 sourceCount = 0;
    double minimum = 999999.0;
    double maximum = -1.0;
    qint32 maximumPoint = 0;
    qint32 maximumStep = 0;
    qint32 expectedSteps = 0;
    QList<qint32> stepMaxima;

    ublas_matrix_fc power;
    double largestPower = -1.0;
    QList<float> dominantBins;

private:
    void takeDensity(const ublas_matrix_fc &block);
    void takeLargest();
};
