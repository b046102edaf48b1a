#pragma once
// The connectors through which a module receives and delivers data. A module creates its
// connectors, registers them (ModuleBase::registerInput/registerOutput) and, in init, describes
// them: an input asks for a window of its source stream with setTSInfo, an output publishes its
// stream with setTSInfo (time series) or setParameter (binary); each description is followed by
// initialize(). From then on the framework fills the inputs before every calculate and takes the
// outputs after it; the module works on the buffers in place.
//
// Time-series buffers are column-major float matrices, one row per sample (oldest first), one
// column per channel, with a reliability matrix of the same shape (1 = reliable, 0 = not). A
// three-dimensional series holds one such pair per index of its third dimension, one after the
// other: element (t, ch, k) lies at t + rows * (ch + columns * k).
#include "TimeSeriesInfo.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class LirranFramework;

class ConnectorBase
{
public:
    enum class Kind { TimeSeries2, TimeSeries3, Binary };
    enum class Role { Unassigned, Input, Output };

    ConnectorBase(const QString &name, Kind kind) : m_name(name), m_kind(kind) {}
    virtual ~ConnectorBase() = default;
    ConnectorBase(const ConnectorBase &) = delete;
    ConnectorBase &operator=(const ConnectorBase &) = delete;

    // Makes the connector ready after its description or parameter was set; 0 = ready.
    virtual int initialize() = 0;

    QString getName() const { return m_name; }
    Kind kind() const { return m_kind; }
    Role role() const { return m_role; }
    // Whether a feeding connector is attached (inputs) or the framework takes the data (outputs).
    bool isConnected() const { return m_connected; }

    // The last refusal of setTSInfo/initialize, for the framework's report.
    const QString &errorText() const { return m_error; }

    // Buffers larger than this many floats (data and reliability counted apart) are refused:
    // sizes come from descriptions that other modules and the algorithm file set.
    static constexpr qint64 kMaxElements = qint64(1) << 27;

protected:
    friend class LirranFramework;
    int refuse(const QString &text)
    {
        m_error = text;
        return -1;
    }

    QString m_name;
    Kind m_kind;
    Role m_role = Role::Unassigned;
    bool m_connected = false;
    QString m_error;
};

// A time series of N dimensions (2 or 3); ConnectorTSuBMfc and ConnectorTSVuBMfc are its two
// forms. The first flag asks the framework to allocate the buffer (modules pass true), the
// second says whether the connector carries reliability; without it reliability() is null.
template <int N>
class ConnectorTS : public ConnectorBase
{
public:
    ConnectorTS(const QString &name, bool allocate, bool withReliability);

    // What the feeding connector published; an unconnected input gets a description with time
    // dimension -1. On an output: its own published description.
    TimeSeriesInfo<N> getSrcTSInfo() const;
    // On an input: the window of the source stream to receive (time indexes first..last with
    // last <= 0, a channel index range of the source and, for N = 3, a range of the third
    // dimension). On an output: the stream it publishes (the window must hold the current cycle,
    // 1 - samplesPerCycle .. 0; rows before it are history that the module can read back, rows
    // after 0 are written ahead). 0 accepted, -1 refused (errorText()).
    int setTSInfo(const TimeSeriesInfo<N> &info);
    // The description in force (the requested window on an input).
    const TimeSeriesInfo<N> &getTSInfo() const { return m_info; }
    int initialize() override;

    // The framework may leave an input's window to be filled when the module first reads it in a
    // cycle (a module that reads a long window only now and then is spared the copy in the other
    // cycles); every access below sees the cycle's window.
    float *data() { resolve(); return m_data.empty() ? nullptr : m_data.data(); }
    const float *data() const { resolve(); return m_data.empty() ? nullptr : m_data.data(); }
    float *reliability() { resolve(); return m_rel.empty() ? nullptr : m_rel.data(); }
    const float *reliability() const { resolve(); return m_rel.empty() ? nullptr : m_rel.data(); }
    int rows() const { return m_rows; }
    int columns() const { return m_cols; }
    int depth() const { return m_depth; }
    bool hasReliability() const { return m_withReliability; }

    // Element access for N = 2 (k = 0) and N = 3.
    float &at(int row, int column, int k = 0) { resolve(); return m_data[index(row, column, k)]; }
    float &relAt(int row, int column, int k = 0) { resolve(); return m_rel[index(row, column, k)]; }
    size_t index(int row, int column, int k = 0) const
    {
        return size_t(row) + size_t(m_rows) * (size_t(column) + size_t(m_cols) * size_t(k));
    }

protected:
    friend class LirranFramework;
    int allocate();
    void resolve() const
    {
        if (m_pendingFill) fillPending();
    }
    void fillPending() const;

    // Set by the framework: the fill of this cycle's window, not yet done.
    mutable std::function<void()> m_pendingFill;
    bool m_allocate;
    bool m_withReliability;
    bool m_infoSet = false;
    bool m_ready = false;
    TimeSeriesInfo<N> m_info;
    TimeSeriesInfo<N> m_srcInfo;
    int m_rows = 0, m_cols = 0, m_depth = 1;
    std::vector<float> m_data;
    std::vector<float> m_rel;
};

extern template class ConnectorTS<2>;
extern template class ConnectorTS<3>;

class ConnectorTSuBMfc : public ConnectorTS<2>
{
public:
    ConnectorTSuBMfc(const QString &name, bool allocate, bool withReliability)
        : ConnectorTS<2>(name, allocate, withReliability) {}
};

class ConnectorTSVuBMfc : public ConnectorTS<3>
{
public:
    ConnectorTSVuBMfc(const QString &name, bool allocate, bool withReliability)
        : ConnectorTS<3>(name, allocate, withReliability) {}
};

// A binary stream: one block of bytes per cycle (a segment block) and a parameter pair
// (subtype, block) that the producer publishes once in init and its consumers read in theirs.
// The framework empties an output's block before every cycle, so a module that has nothing to
// report in a cycle writes nothing.
class ConnectorBin : public ConnectorBase
{
public:
    ConnectorBin(const QString &name, bool allocate)
        : ConnectorBase(name, Kind::Binary), m_allocate(allocate) {}

    // The parameter pair of the feeding producer; -1 when the input is unconnected or the
    // producer published none.
    int getSrcParameter(QString &subtype, QByteArray &block) const;
    // On an output: publishes the pair. On an input: the consumer hands back what it received.
    int setParameter(QString subtype, QByteArray block);
    int initialize() override { return 0; }

    // The cycle's block, read (inputs) or written (outputs) in place.
    QByteArray &data() { return m_block; }
    const QByteArray &data() const { return m_block; }
    QString getSubtype() const { return m_subtype; }
    QByteArray getParameterBlock() const { return m_parameter; }
    bool hasParameter() const { return m_parameterSet; }

    // A block or parameter larger than this is refused by the framework.
    static constexpr int kMaxBlockBytes = 64 * 1024 * 1024;

protected:
    friend class LirranFramework;
    bool m_allocate;
    QByteArray m_block;
    QString m_subtype;
    QByteArray m_parameter;
    bool m_parameterSet = false;
    QString m_srcSubtype;
    QByteArray m_srcParameter;
    bool m_srcParameterSet = false;
};
