#pragma once
// A module-owned history of a time series (float, column-major, one row per sample, oldest
// first, one column per channel): the module describes it with setTSInfo (the window's rows are
// the history length, samplesPerCycle the step), calls initialize(true) to allocate it, writes the
// newest samplesPerCycle rows every cycle and calls advance() to move the history on by one
// cycle, which drops the oldest rows and clears the newest ones for the next cycle.
#include "TimeSeriesInfo.h"

#include <QString>

#include <vector>

class TimeSeriesUBM
{
public:
    TimeSeriesUBM() = default;
    virtual ~TimeSeriesUBM() = default;

    // Moves the history on by one cycle: every row moves samplesPerCycle rows towards the
    // oldest, and the newest samplesPerCycle rows become 0 (reliability 0). 0, or -1 when not
    // initialised.
    virtual int advance();
    // With allocate true, sizes the matrices from the description (zeros, reliability 0).
    // 0, or -1 when the description is unusable.
    virtual int initialize(bool allocate);

    int setTSInfo(const TimeSeriesInfo<2> &info);
    const TimeSeriesInfo<2> &getTSInfo() const { return m_info; }

    float *data() { return m_data.empty() ? nullptr : m_data.data(); }
    float *reliability() { return m_rel.empty() ? nullptr : m_rel.data(); }
    int rows() const { return m_rows; }
    int columns() const { return m_cols; }
    float &at(int row, int column) { return m_data[size_t(row) + size_t(m_rows) * size_t(column)]; }

private:
    TimeSeriesInfo<2> m_info;
    int m_rows = 0;
    int m_cols = 0;
    std::vector<float> m_data;
    std::vector<float> m_rel;
};
