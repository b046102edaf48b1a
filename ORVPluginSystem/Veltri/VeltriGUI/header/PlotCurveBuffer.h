#pragma once
// The values of one time-series output (aEEG, heart rate) as rows of doubles with one shared
// array of x values; index i of every row is the value at startX + i x step, and a block's
// timeIdx addresses the buffer directly. The curves of the plots draw straight from the arrays.
#include "VeltriResultRecords.h"

#include <limits>
#include <vector>

class PlotCurveBuffer
{
public:
    PlotCurveBuffer() = default;
    ~PlotCurveBuffer();
    PlotCurveBuffer(const PlotCurveBuffer &) = delete;
    PlotCurveBuffer &operator=(const PlotCurveBuffer &) = delete;

    int init();
    int increaseBuffer();
    int insertData(std::map<int, s_AEEGMarker> &blocks);
    int insertData(std::map<int, s_heartRateResults> &blocks);
    void truncate(int index);
    // A slot within the fill mark that no block wrote holds this: the curves are broken there.
    static constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

    // The value at an index of a row; false outside the filled part and where no block wrote a
    // value (the hover's read-out).
    bool valueAtIndex(int row, int index, double &value) const;
    // The value of a row at the x value nearest to x; false outside the filled part.
    bool valueAt(int row, double x, double &value) const;

    // The buffer grows by a day at a time up to this many days of values; a block beyond is
    // refused.
    static constexpr int maximumDays = 31;

    int rowCount = 0;
    std::vector<double *> rows;
    double *timeData = nullptr;
    int capacity = 0;
    int fillCount = 0;
    double startX = 0;
    Rational::Rational<int> stepRatio;
    s_OutputConfig outputConfig;
    int valuesPerSample = 1;

protected:
    // Places a block at its time index, growing as often as its end needs; the block is emptied.
    int insertBlock(int timeIdx, ublas_matrix_dc &values);

private:
    double samplesPerSecond() const;
    double step() const;
    int valuesPerDay() const;
    int ceiling() const;
    void release();
    // New arrays of newCapacity values holding the values so far and the times from startX;
    // -1 (reported, the old arrays kept) when they cannot be had.
    int reallocate(int newCapacity, const char *caller);
};
