#pragma once
// The framework's side of the modules, for the pipeline runner and the test harness only
// (modules never include this): wiring connectors, handing descriptions from producers to
// consumers, the cycle counter, and the streams that carry a time series from one output to the
// windows of its consumers.
#include "Connectors.h"
#include "ModuleBase.h"

#include <QString>

#include <vector>

class LirranFramework
{
public:
    static void setCycle(ModuleBase *m, qint64 cycle) { m->m_cycle = cycle; }
    static qint64 cycle(const ModuleBase *m) { return m->m_cycle; }
    static void setSecondsPerCycle(ModuleBase *m, const Rational::Rational<int> &s)
    {
        m->SecondsPerCycle = s;
    }
    // The reason the module gave for its failing call (its texts joined by blanks). Cleared
    // before each call, so it never names an earlier failure.
    static QString failureText(const ModuleBase *m) { return m->m_failureTexts.join(QLatin1Char(' ')); }
    static void clearFailureText(ModuleBase *m)
    {
        if (!m->m_failureTexts.isEmpty()) m->m_failureTexts.clear();
    }
    static void setProfiler(ModuleBase *m, Profiler *p) { m->m_pProfiler = p; }
    static const std::vector<ConnectorBase *> &registeredInputs(const ModuleBase *m)
    {
        return m->m_registeredInputs;
    }
    static const std::vector<ConnectorBase *> &registeredOutputs(const ModuleBase *m)
    {
        return m->m_registeredOutputs;
    }
    static ConnectorBase *findRegisteredInput(const ModuleBase *m, const QString &name);
    static ConnectorBase *findRegisteredOutput(const ModuleBase *m, const QString &name);

    // Makes input `name` of kind `kind` connected: the registered input of that name, or, when
    // the module registered none, one the framework creates and owns. It is entered in the
    // module's input map of its kind. Null with `error` when a registered input of that name
    // has another kind.
    static ConnectorBase *connectInput(ModuleBase *m, const QString &name,
                                       ConnectorBase::Kind kind, QString &error);
    // A connector the algorithm file adds by name; it goes into m_dynamicConnectors. Inputs
    // are marked connected; outputs are taken by the framework like registered ones.
    static ConnectorBase *addDynamic(ModuleBase *m, const QString &name, ConnectorBase::Kind kind,
                                     bool input);
    static void markOutput(ConnectorBase *c) { c->m_role = ConnectorBase::Role::Output; }
    static void markInput(ConnectorBase *c) { c->m_role = ConnectorBase::Role::Input; }

    template <int N>
    static void setSourceInfo(ConnectorTS<N> *c, const TimeSeriesInfo<N> &info)
    {
        c->m_srcInfo = info;
    }
    static void setSourceParameter(ConnectorBin *c, const QString &subtype, const QByteArray &block,
                                   bool present)
    {
        c->m_srcSubtype = subtype;
        c->m_srcParameter = block;
        c->m_srcParameterSet = present;
    }

    // After the module's init: gives a connected input or an output its buffers when the module
    // did not describe or initialise it (an input then receives one cycle of every channel of
    // its source). 0, or -1 with `error`.
    static int finishConnector(ConnectorBase *c, QString &error);
    // Reliability of all 1 for an input whose connection has ReliabilityOn false.
    template <int N>
    static void setReliabilityOne(ConnectorTS<N> *c)
    {
        std::fill(c->m_rel.begin(), c->m_rel.end(), 1.0f);
    }
    // Leaves the fill of an input's window for this cycle to the module's first read of it
    // (replacing a fill left from an earlier cycle that the module never read).
    template <int N>
    static void deferFill(ConnectorTS<N> *c, std::function<void()> fill)
    {
        c->m_pendingFill = std::move(fill);
    }
    // Whether an output's window reaches beyond the current cycle (history or rows ahead).
    template <int N>
    static bool isShiftingOutput(const ConnectorTS<N> *c)
    {
        const int spc = c->m_info.samplesPerCycle;
        return !(c->m_info.first[0] == 1 - spc && c->m_info.last[0] == 0);
    }
};

// The stream of one time-series output: the newest rows the producer has emitted, as many as its
// hungriest consumer's window needs, and the step that moves them into a consumer's input.
template <int N>
class LirranStream
{
public:
    // `historyRows` is the largest number of rows back from the newest that a consumer reads
    // (at least one cycle). -1 with `error` when the sizes cannot be held.
    int configure(const TimeSeriesInfo<N> &published, int historyRows, QString &error);
    // For an output whose window is exactly one cycle and whose consumers want no more: the
    // stream is the output's own buffer, so nothing is copied between producer and stream.
    int configureDirect(ConnectorTS<N> *output, QString &error);

    // Takes the current cycle's rows of the output (window indexes 1 - spc .. 0) into the stream.
    // In a window that shifts, a row the module left as NaN repeats the value last emitted for
    // that channel, with reliability 0. Then moves such a window on by one cycle (rows ahead of
    // the new cycle and the new current rows start as NaN, reliable once written).
    void emitFrom(ConnectorTS<N> *output);
    // Puts `spc` rows into the stream directly (the runner's own input stage). Column-major
    // blocks with `ld` rows per column; reliability may be null (1).
    void append(const float *data, const float *rel, qint64 ld, qint64 rowStart);
    // Copies the window the input asked for; rows before the stream began are 0 with
    // reliability 0. With reliabilityOn false the input's reliability stays all 1.
    void fill(ConnectorTS<N> *input, bool reliabilityOn) const;

    // The window of `capacity()` rows, column-major with `stride()` rows from one column to the
    // next; the newest `spc` rows of a column start at row capacity() - spc.
    const float *data() const { return m_dataPtr + m_offset; }
    const float *reliability() const { return m_relPtr + m_offset; }
    int capacity() const { return m_capacity; }
    int stride() const { return m_stride; }
    int samplesPerCycle() const { return m_spc; }
    int columns() const { return m_cols; }
    int depth() const { return m_depth; }
    qint64 rowsEmitted() const { return m_emitted; }

private:
    void shift();

    int m_spc = 0, m_cols = 0, m_depth = 1, m_capacity = 0;
    int m_stride = 0;  // rows from one column to the next: the window and its slack
    int m_offset = 0;  // first row of the window inside a column
    qint64 m_emitted = 0;
    std::vector<float> m_data, m_rel;
    float *m_dataPtr = nullptr;
    float *m_relPtr = nullptr;
    ConnectorTS<N> *m_direct = nullptr;
    std::vector<float> m_lastValue;  // per channel and third index, for the hold of NaN rows
};

extern template class LirranStream<2>;
extern template class LirranStream<3>;
