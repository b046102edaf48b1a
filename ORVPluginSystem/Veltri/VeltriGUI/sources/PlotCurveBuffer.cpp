#include "PlotCurveBuffer.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <cmath>
#include <limits>
#include <new>

PlotCurveBuffer::~PlotCurveBuffer()
{
    release();
}

void PlotCurveBuffer::release()
{
    for (double *row : rows)
        delete[] row;
    rows.clear();
    delete[] timeData;
    timeData = nullptr;
}

double PlotCurveBuffer::samplesPerSecond() const
{
    const auto &rate = outputConfig.samplesPerSecond;
    return rate.denominator() == 0 ? 0.0 : double(rate.numerator()) / double(rate.denominator());
}

double PlotCurveBuffer::step() const
{
    const Rational::Rational<int> &rate = outputConfig.samplesPerSecond;
    if (rate.numerator() == 0 || stepRatio.numerator() == 0 || valuesPerSample <= 0)
        return 0;
    try {
        const Rational::Rational<int> s =
            ((stepRatio / rate) * Rational::Rational<int>(1, valuesPerSample)) / stepRatio;
        return double(s.numerator()) / double(s.denominator());
    } catch (const std::exception &) {
        return 0;
    }
}

int PlotCurveBuffer::valuesPerDay() const
{
    return int(samplesPerSecond() * 86400.0 * valuesPerSample);
}

int PlotCurveBuffer::ceiling() const
{
    return int(std::min(double(samplesPerSecond() * 86400.0 * maximumDays * valuesPerSample), 2.0e9));
}

int PlotCurveBuffer::reallocate(int newCapacity, const char *caller)
{
    std::vector<double *> newRows;
    const bool held = rows.size() == size_t(rowCount) && timeData;
    for (int r = 0; r < rowCount; ++r) {
        double *row = new (std::nothrow) double[size_t(newCapacity)]();
        if (!row) {
            qCritical("PlotAEEGLRBuffer::%s - allocation of data buffer failed.", caller);
            for (double *done : newRows)
                delete[] done;
            return -1;
        }
        if (held)
            std::copy(rows[size_t(r)], rows[size_t(r)] + std::min(capacity, newCapacity), row);
        newRows.push_back(row);
    }
    double *newTime = new (std::nothrow) double[size_t(newCapacity)];
    if (!newTime) {
        qCritical("PlotAEEGLRBuffer::%s - allocation of time data buffer failed.", caller);
        for (double *done : newRows)
            delete[] done;
        return -1;
    }
    const double s = step();
    for (int i = 0; i < newCapacity; ++i)
        newTime[i] = i * s + startX;
    release();
    rows = newRows;
    timeData = newTime;
    capacity = newCapacity;
    return 0;
}

int PlotCurveBuffer::init()
{
    // Five days of values. A new selection runs init again: the arrays and the values they hold
    // stay (the stored results are not sent again), only the times are laid out from the new
    // start, and arrays too small for the rate now known are replaced by larger ones holding the
    // same values.
    const int wanted = std::max(int(samplesPerSecond() * 432000.0 * valuesPerSample), 0);
    const bool held = rows.size() == size_t(rowCount) && timeData;
    if (!held || wanted > capacity)
        return reallocate(held ? std::max(wanted, capacity) : wanted, "init");
    const double s = step();
    for (int i = 0; i < capacity; ++i)
        timeData[i] = i * s + startX;
    return 0;
}

int PlotCurveBuffer::increaseBuffer()
{
    // One more day, never beyond the ceiling.
    const int newCapacity = std::min(valuesPerDay() + capacity, std::max(ceiling(), capacity));
    if (newCapacity <= capacity)
        return -1;
    return reallocate(newCapacity, "increaseBuffer");
}

int PlotCurveBuffer::insertBlock(int timeIdx, ublas_matrix_dc &values)
{
    const int n = int(values.size1());
    if (timeIdx < 0 || n < 0 || qint64(timeIdx) + n > qint64(ceiling())) {
        qCritical("PlotAEEGLRBuffer::insertData - block beyond the buffer's limit refused.");
        return -1;
    }
    // Growth ahead of the fill mark as the buffer always did, then as often as the block's end
    // needs: a block is never written past the capacity.
    bool failed = false;
    if (n + fillCount >= capacity && capacity < ceiling())
        failed = increaseBuffer() != 0;
    while (!failed && timeIdx + n > capacity)
        failed = increaseBuffer() != 0;
    if (failed) {
        qCritical("PlotAEEGLRBuffer::insertData - function increaseBuffer() returned with error.");
        return -1;
    }
    // The stretch from the fill mark to a block beginning beyond it was written by no block (an
    // analysis restarted further on, a stretch never analysed): no value there, not a 0 nor the
    // values of results cut off before.
    if (timeIdx > fillCount)
        for (double *row : rows)
            std::fill(row + fillCount, row + timeIdx, noValue);
    const int columns = std::min(int(values.size2()), int(rows.size()));
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < n; ++i)
            rows[size_t(j)][timeIdx + i] = values(size_t(i), size_t(j));
    fillCount = timeIdx + n;
    values.resize(0, 0, false);
    return 0;
}

int PlotCurveBuffer::insertData(std::map<int, s_AEEGMarker> &blocks)
{
    for (auto &entry : blocks)
        if (insertBlock(entry.second.timeIdx, entry.second.result) != 0)
            return -1;
    return 0;
}

int PlotCurveBuffer::insertData(std::map<int, s_heartRateResults> &blocks)
{
    for (auto &entry : blocks)
        if (insertBlock(entry.second.timeIdx, entry.second.heartRateResult) != 0)
            return -1;
    return 0;
}

void PlotCurveBuffer::truncate(int index)
{
    index = std::max(index, 0);
    if (index >= fillCount)
        return;
    for (double *row : rows)
        std::fill(row + index, row + fillCount, 0.0);
    fillCount = index;
}

bool PlotCurveBuffer::valueAtIndex(int row, int index, double &value) const
{
    if (row < 0 || row >= int(rows.size()) || index < 0 || index >= fillCount)
        return false;
    value = rows[size_t(row)][size_t(index)];
    return !std::isnan(value);
}

bool PlotCurveBuffer::valueAt(int row, double x, double &value) const
{
    const double s = step();
    if (s <= 0)
        return false;
    const double index = std::round((x - startX) / s);
    if (!(index >= 0 && index < fillCount))
        return false;
    return valueAtIndex(row, int(index), value);
}
