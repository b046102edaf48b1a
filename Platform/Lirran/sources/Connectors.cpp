#include "Connectors.h"

#include <cmath>
#include <limits>

namespace {

// Time-series kinds per dimension count.
template <int N>
ConnectorBase::Kind tsKind();
template <>
ConnectorBase::Kind tsKind<2>() { return ConnectorBase::Kind::TimeSeries2; }
template <>
ConnectorBase::Kind tsKind<3>() { return ConnectorBase::Kind::TimeSeries3; }

// Rows of the time window that lie in the current cycle or before it and do not move, i.e.
// whether an output window is exactly one cycle.
template <int N>
bool isPlainWindow(const TimeSeriesInfo<N> &info)
{
    return info.first[0] == 1 - info.samplesPerCycle && info.last[0] == 0;
}

}  // namespace

template <int N>
ConnectorTS<N>::ConnectorTS(const QString &name, bool allocate, bool withReliability)
    : ConnectorBase(name, tsKind<N>()), m_allocate(allocate), m_withReliability(withReliability)
{
}

template <int N>
TimeSeriesInfo<N> ConnectorTS<N>::getSrcTSInfo() const
{
    if (m_role == Role::Output) return m_info;
    return m_srcInfo;
}

template <int N>
int ConnectorTS<N>::setTSInfo(const TimeSeriesInfo<N> &info)
{
    if (info.timeDim != 0)
        return refuse(QString("time dimension %1 instead of 0").arg(info.timeDim));
    const qint64 rows = qint64(info.last[0]) - info.first[0] + 1;
    if (rows < 1) return refuse("the time window holds no row");

    TimeSeriesInfo<N> next = info;
    qint64 cols = 0;
    qint64 depth = 1;
    if (m_role == Role::Output) {
        const int spc = info.samplesPerCycle;
        if (spc < 1) return refuse("an output needs at least one sample per cycle");
        if (qint64(info.first[0]) > 1 - qint64(spc) || info.last[0] < 0)
            return refuse(QString("the window %1..%2 does not hold the current cycle of %3 samples")
                              .arg(info.first[0]).arg(info.last[0]).arg(spc));
        // The channel list is what the output carries; the index range follows it.
        cols = qint64(info.channels.size());
        next.first[1] = 0;
        next.last[1] = int(cols) - 1;
        if (N == 3) {
            depth = qint64(info.last[N - 1]) - info.first[N - 1] + 1;
            if (depth < 1) return refuse("the third dimension holds no index");
        }
    } else {
        if (m_srcInfo.timeDim != 0) return refuse("the input is not connected");
        if (info.last[0] > 0) return refuse("an input cannot receive rows ahead of the newest");
        const int srcCols = int(m_srcInfo.channels.size());
        if (info.first[1] < 0 || info.last[1] >= srcCols || info.last[1] < info.first[1] - 1)
            return refuse(QString("channels %1..%2 of a source with %3 channels")
                              .arg(info.first[1]).arg(info.last[1]).arg(srcCols));
        cols = qint64(info.last[1]) - info.first[1] + 1;
        if (N == 3) {
            const int srcDepth = m_srcInfo.size(N - 1);
            if (info.first[N - 1] < 0 || info.last[N - 1] >= srcDepth
                || info.last[N - 1] < info.first[N - 1])
                return refuse(QString("third-dimension indexes %1..%2 of a source with %3")
                                  .arg(info.first[N - 1]).arg(info.last[N - 1]).arg(srcDepth));
            depth = qint64(info.last[N - 1]) - info.first[N - 1] + 1;
        }
        // What the input receives is the source's stream: its rate, delay and channels.
        next.samplesPerCycle = m_srcInfo.samplesPerCycle;
        next.delay = m_srcInfo.delay;
        next.channels.assign(m_srcInfo.channels.begin() + info.first[1],
                             m_srcInfo.channels.begin() + info.first[1] + cols);
    }
    if (rows * std::max<qint64>(cols, 1) * depth > kMaxElements)
        return refuse(QString("%1 rows of %2 channels are more than a connector holds")
                          .arg(rows).arg(cols));
    m_info = next;
    m_infoSet = true;
    m_ready = false;
    m_error.clear();
    return 0;
}

template <int N>
int ConnectorTS<N>::initialize()
{
    if (!m_infoSet) {
        if (m_role == Role::Output) return refuse("the output has no description");
        if (m_srcInfo.timeDim != 0) return refuse("the input is not connected");
        // No window asked for: one cycle of every channel (and third index) of the source.
        TimeSeriesInfo<N> window = m_srcInfo;
        window.first[0] = 1 - m_srcInfo.samplesPerCycle;
        window.last[0] = 0;
        window.first[1] = 0;
        window.last[1] = int(m_srcInfo.channels.size()) - 1;
        if (setTSInfo(window) != 0) return -1;
    }
    return allocate();
}

template <int N>
int ConnectorTS<N>::allocate()
{
    m_rows = m_info.rows();
    m_cols = m_info.size(1);
    m_depth = N == 3 ? m_info.size(N - 1) : 1;
    const size_t n = size_t(m_rows) * size_t(m_cols) * size_t(m_depth);
    const bool output = m_role == Role::Output;
    if (output && !isPlainWindow(m_info)) {
        // Rows that shift: history starts at 0 and unreliable; the current cycle and the rows
        // ahead start unwritten (NaN), and reliable once the module writes them.
        m_data.assign(n, 0.0f);
        m_rel.assign(n, 0.0f);
        const int firstUnwritten = 1 - m_info.samplesPerCycle - m_info.first[0];
        for (int c = 0; c < m_cols * m_depth; ++c)
            for (int r = firstUnwritten; r < m_rows; ++r) {
                m_data[size_t(r) + size_t(m_rows) * size_t(c)] = std::numeric_limits<float>::quiet_NaN();
                m_rel[size_t(r) + size_t(m_rows) * size_t(c)] = 1.0f;
            }
    } else {
        m_data.assign(n, 0.0f);
        // A new output is reliable until the module says otherwise; an input is filled by the
        // framework.
        m_rel.assign(n, output ? 1.0f : 0.0f);
    }
    if (!m_withReliability && !output) m_rel.assign(n, 1.0f);
    m_ready = true;
    m_error.clear();
    return 0;
}

template <int N>
void ConnectorTS<N>::fillPending() const
{
    // Taken out first: the fill writes through data() itself.
    const std::function<void()> fill = std::move(m_pendingFill);
    m_pendingFill = nullptr;
    fill();
}

template class ConnectorTS<2>;
template class ConnectorTS<3>;

int ConnectorBin::getSrcParameter(QString &subtype, QByteArray &block) const
{
    if (m_role == Role::Output) {
        if (!m_parameterSet) return -1;
        subtype = m_subtype;
        block = m_parameter;
        return 0;
    }
    if (!m_connected || !m_srcParameterSet) return -1;
    subtype = m_srcSubtype;
    block = m_srcParameter;
    return 0;
}

int ConnectorBin::setParameter(QString subtype, QByteArray block)
{
    if (block.size() > kMaxBlockBytes) {
        m_error = "parameter block too large";
        return -1;
    }
    m_subtype = subtype;
    m_parameter = block;
    m_parameterSet = true;
    return 0;
}
