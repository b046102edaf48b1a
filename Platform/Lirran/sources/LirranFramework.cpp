#include "LirranFramework.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

ConnectorBase *makeConnector(const QString &name, ConnectorBase::Kind kind)
{
    switch (kind) {
    case ConnectorBase::Kind::TimeSeries2: return new ConnectorTSuBMfc(name, true, true);
    case ConnectorBase::Kind::TimeSeries3: return new ConnectorTSVuBMfc(name, true, true);
    case ConnectorBase::Kind::Binary: return new ConnectorBin(name, true);
    }
    return nullptr;
}

const char *kindText(ConnectorBase::Kind kind)
{
    switch (kind) {
    case ConnectorBase::Kind::TimeSeries2: return "TSuBM_FC";
    case ConnectorBase::Kind::TimeSeries3: return "TSVuBM_FC";
    case ConnectorBase::Kind::Binary: return "Bin";
    }
    return "?";
}

}  // namespace

ConnectorBase *LirranFramework::findRegisteredInput(const ModuleBase *m, const QString &name)
{
    for (ConnectorBase *c : m->m_registeredInputs)
        if (c->getName() == name) return c;
    return nullptr;
}

ConnectorBase *LirranFramework::findRegisteredOutput(const ModuleBase *m, const QString &name)
{
    for (ConnectorBase *c : m->m_registeredOutputs)
        if (c->getName() == name) return c;
    return nullptr;
}

ConnectorBase *LirranFramework::connectInput(ModuleBase *m, const QString &name,
                                             ConnectorBase::Kind kind, QString &error)
{
    ConnectorBase *c = findRegisteredInput(m, name);
    if (c && c->kind() != kind) {
        error = QString("input %1 is %2, its source delivers %3")
                    .arg(name, kindText(c->kind()), kindText(kind));
        return nullptr;
    }
    if (!c) {
        c = makeConnector(name, kind);
        c->m_role = ConnectorBase::Role::Input;
        m->m_frameworkConnectors.emplace_back(c);
    }
    c->m_connected = true;
    switch (kind) {
    case ConnectorBase::Kind::TimeSeries2: m->m_inputsTS[name] = static_cast<ConnectorTSuBMfc *>(c); break;
    case ConnectorBase::Kind::TimeSeries3: m->m_inputsTSV[name] = static_cast<ConnectorTSVuBMfc *>(c); break;
    case ConnectorBase::Kind::Binary: m->m_inputsBin[name] = static_cast<ConnectorBin *>(c); break;
    }
    return c;
}

ConnectorBase *LirranFramework::addDynamic(ModuleBase *m, const QString &name,
                                           ConnectorBase::Kind kind, bool input)
{
    ConnectorBase *c = makeConnector(name, kind);
    c->m_role = input ? ConnectorBase::Role::Input : ConnectorBase::Role::Output;
    c->m_connected = input;
    m->m_frameworkConnectors.emplace_back(c);
    m->m_dynamicStore[name] = c;
    m->m_dynamicConnectors = &m->m_dynamicStore;
    return c;
}

int LirranFramework::finishConnector(ConnectorBase *c, QString &error)
{
    if (c->kind() == ConnectorBase::Kind::Binary) return 0;
    auto finish = [&](auto *ts) {
        if (ts->m_ready) return 0;
        if (ts->initialize() != 0) {
            error = QString("connector %1: %2").arg(c->getName(), ts->errorText());
            return -1;
        }
        return 0;
    };
    if (c->kind() == ConnectorBase::Kind::TimeSeries2) return finish(static_cast<ConnectorTS<2> *>(c));
    return finish(static_cast<ConnectorTS<3> *>(c));
}

template <int N>
int LirranStream<N>::configure(const TimeSeriesInfo<N> &info, int historyRows, QString &error)
{
    m_spc = info.samplesPerCycle;
    m_cols = int(info.channels.size());
    m_depth = N == 3 ? info.size(N - 1) : 1;
    m_capacity = std::max(historyRows, m_spc);
    const qint64 n = qint64(m_capacity) * std::max(m_cols, 1) * m_depth;
    if (n > ConnectorBase::kMaxElements) {
        error = QString("%1 rows of history for %2 channels are more than a stream holds")
                    .arg(m_capacity).arg(m_cols);
        return -1;
    }
    // Rows beyond the window let it slide on by whole cycles without moving the rows it keeps;
    // they move back to the front once the slack is used up, so a long history costs a copy of
    // itself once per window length (or, where that is more than a stream holds, per quarter
    // window), not every cycle: per cycle about as much as the cycle itself.
    const qint64 columns = qint64(std::max(m_cols, 1)) * m_depth;
    m_stride = m_capacity;
    if (m_capacity > m_spc) {
        for (const int slack : {std::max(4 * m_spc, m_capacity), std::max(4 * m_spc, m_capacity / 4)})
            if ((qint64(m_capacity) + slack) * columns <= ConnectorBase::kMaxElements) {
                m_stride = m_capacity + slack;
                break;
            }
    }
    m_offset = 0;
    m_data.assign(size_t(m_stride) * size_t(m_cols) * size_t(m_depth), 0.0f);
    m_rel.assign(m_data.size(), 0.0f);
    m_dataPtr = m_data.data();
    m_relPtr = m_rel.data();
    m_direct = nullptr;
    m_lastValue.assign(size_t(m_cols) * size_t(m_depth), 0.0f);
    m_emitted = 0;
    return 0;
}

template <int N>
int LirranStream<N>::configureDirect(ConnectorTS<N> *output, QString &error)
{
    if (configure(output->getTSInfo(), 0, error) != 0) return -1;
    if (output->rows() != m_spc || !output->data() || !output->reliability()) return 0;
    // Consumers read the output's own buffer: it holds exactly the current cycle.
    m_data.clear();
    m_rel.clear();
    m_data.shrink_to_fit();
    m_rel.shrink_to_fit();
    m_dataPtr = output->data();
    m_relPtr = output->reliability();
    m_direct = output;
    m_stride = m_capacity;
    m_offset = 0;
    return 0;
}

template <int N>
void LirranStream<N>::shift()
{
    const int keep = m_capacity - m_spc;
    if (keep <= 0) return;
    if (m_offset + m_capacity + m_spc <= m_stride) {
        m_offset += m_spc;
        return;
    }
    for (int c = 0; c < m_cols * m_depth; ++c) {
        float *d = m_dataPtr + size_t(m_stride) * size_t(c);
        float *r = m_relPtr + size_t(m_stride) * size_t(c);
        std::memmove(d, d + m_offset + m_spc, sizeof(float) * size_t(keep));
        std::memmove(r, r + m_offset + m_spc, sizeof(float) * size_t(keep));
    }
    m_offset = 0;
}

template <int N>
void LirranStream<N>::append(const float *data, const float *rel, qint64 ld, qint64 rowStart)
{
    shift();
    const size_t at = size_t(m_offset + m_capacity - m_spc);
    for (int c = 0; c < m_cols * m_depth; ++c) {
        float *d = m_dataPtr + size_t(m_stride) * size_t(c) + at;
        float *r = m_relPtr + size_t(m_stride) * size_t(c) + at;
        std::memcpy(d, data + size_t(ld) * size_t(c) + size_t(rowStart), sizeof(float) * size_t(m_spc));
        if (rel)
            std::memcpy(r, rel + size_t(ld) * size_t(c) + size_t(rowStart), sizeof(float) * size_t(m_spc));
        else
            std::fill(r, r + m_spc, 1.0f);
    }
    m_emitted += m_spc;
}

template <int N>
void LirranStream<N>::emitFrom(ConnectorTS<N> *output)
{
    if (m_direct == output) {
        m_emitted += m_spc;
        return;
    }
    const TimeSeriesInfo<N> &info = output->getTSInfo();
    const int rows = output->rows();
    const int current = 1 - m_spc - info.first[0];  // row of index 1 - spc in the output
    const bool shifting = LirranFramework::isShiftingOutput(output);
    if (!shifting) {
        append(output->data(), output->reliability(), rows, current);
        return;
    }
    shift();
    const size_t at = size_t(m_offset + m_capacity - m_spc);
    for (int c = 0; c < m_cols * m_depth; ++c) {
        const float *src = output->data() + size_t(rows) * size_t(c) + size_t(current);
        const float *srcRel = output->reliability()
                                  ? output->reliability() + size_t(rows) * size_t(c) + size_t(current)
                                  : nullptr;
        float *d = m_dataPtr + size_t(m_stride) * size_t(c) + at;
        float *r = m_relPtr + size_t(m_stride) * size_t(c) + at;
        float &last = m_lastValue[size_t(c)];
        for (int i = 0; i < m_spc; ++i) {
            if (std::isnan(src[i])) {
                d[i] = last;
                r[i] = 0.0f;
            } else {
                d[i] = last = src[i];
                r[i] = srcRel ? srcRel[i] : 1.0f;
            }
        }
    }
    m_emitted += m_spc;

    // Move the output's window on by one cycle for the module's next calculate.
    const int keep = rows - m_spc;
    float *data = output->data();
    float *rel = output->reliability();
    for (int c = 0; c < m_cols * m_depth; ++c) {
        float *d = data + size_t(rows) * size_t(c);
        if (keep > 0) std::memmove(d, d + m_spc, sizeof(float) * size_t(keep));
        std::fill(d + std::max(keep, 0), d + rows, std::numeric_limits<float>::quiet_NaN());
        if (rel) {
            float *r = rel + size_t(rows) * size_t(c);
            if (keep > 0) std::memmove(r, r + m_spc, sizeof(float) * size_t(keep));
            std::fill(r + std::max(keep, 0), r + rows, 1.0f);
        }
    }
}

template <int N>
void LirranStream<N>::fill(ConnectorTS<N> *input, bool reliabilityOn) const
{
    const TimeSeriesInfo<N> &w = input->getTSInfo();
    const int rows = input->rows();
    const int cols = input->columns();
    const int depth = input->depth();
    // Row j of the input is index w.first[0] + j; index 0 is the stream's newest row.
    const int startRow = m_offset + m_capacity - 1 + w.first[0];
    float *data = input->data();
    float *rel = input->reliability();
    for (int k = 0; k < depth; ++k) {
        const int sk = N == 3 ? w.first[N - 1] + k : 0;
        for (int c = 0; c < cols; ++c) {
            const int sc = w.first[1] + c;
            const size_t srcCol = size_t(m_stride) * (size_t(sc) + size_t(m_cols) * size_t(sk));
            const size_t dstCol = size_t(rows) * (size_t(c) + size_t(cols) * size_t(k));
            std::memcpy(data + dstCol, m_dataPtr + srcCol + size_t(startRow), sizeof(float) * size_t(rows));
            if (reliabilityOn && rel && input->hasReliability())
                std::memcpy(rel + dstCol, m_relPtr + srcCol + size_t(startRow), sizeof(float) * size_t(rows));
        }
    }
}

template class LirranStream<2>;
template class LirranStream<3>;
