/*
 * Keeps a sliding window of samples and reliabilities, both column-major. A shape is accepted
 * first, then the buffers are sized from it, and each advance makes room for one more cycle.
 */
#include "TimeSeriesUBM.h"

#include "Connectors.h"

#include <cstring>

int TimeSeriesUBM::setTSInfo(const TimeSeriesInfo<2> &info)
{
    if (info.timeDim != 0 || info.samplesPerCycle < 1 || info.rows() < 1) return -1;
    const qint64 rows = info.rows();
    // A channel list, when present, decides the column count.
    const qint64 cols = qint64(info.channels.size()) > 0 ? qint64(info.channels.size()) : info.size(1);
    if (rows * std::max<qint64>(cols, 1) > ConnectorBase::kMaxElements) return -1;
    m_info = info;
    return 0;
}

int TimeSeriesUBM::initialize(bool allocate)
{
    if (m_info.timeDim != 0) return -1;
    if (!allocate) return 0;
    m_rows = m_info.rows();
    m_cols = !m_info.channels.empty() ? int(m_info.channels.size()) : m_info.size(1);
    m_data.assign(size_t(m_rows) * size_t(m_cols), 0.0f);
    m_rel.assign(m_data.size(), 0.0f);
    return 0;
}

int TimeSeriesUBM::advance()
{
    if (m_info.timeDim != 0 || (m_data.empty() && m_rows * m_cols != 0)) return -1;
    const int step = std::min(m_info.samplesPerCycle, m_rows);
    // With 5 rows and 2 samples per cycle, rows 2 to 4 move to 0 to 2, and rows 3 and 4 become 0.
    const int keep = m_rows - step;
    for (int c = 0; c < m_cols; ++c) {
        float *d = m_data.data() + size_t(m_rows) * size_t(c);
        float *r = m_rel.data() + size_t(m_rows) * size_t(c);
        if (keep > 0) {
            // Source and destination overlap whenever keep exceeds step, hence memmove.
            std::memmove(d, d + step, sizeof(float) * size_t(keep));
            std::memmove(r, r + step, sizeof(float) * size_t(keep));
        }
        std::fill(d + keep, d + m_rows, 0.0f);
        std::fill(r + keep, r + m_rows, 0.0f);
    }
    return 0;
}
