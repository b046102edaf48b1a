// A module whose behaviour the algorithm file chooses, for the runner's tests. Every call is
// written to the log as "probe <name> <call> <cycle>" so a test can check the order.
//   Mode "pass"    Out = In (plus the input "Extra" when connected, minus twice the added
//                  input "Input_imag"), delay + Delay rows
//   Mode "ahead"   Out: one value per cycle, a batch of Rows rows written ahead every Rows cycles
//   Mode "history" Out: one row per cycle, channel 0 the cycle, channel 1 its own row before
//   Mode "cube"    Cube (3-D): In(t, ch) + 1000 k for k = 0..2
//   Mode "window"  In: a window of Rows rows, read only every ReadEvery-th cycle; Out: one row
//                  per cycle, the oldest and the newest value of In's channel 0 in a cycle that
//                  read them, -1 and -1 in the others
// Binary: every Every-th cycle (Every > 0) a block on Events; a connected binary input is echoed
// to Events. FailInit (init fails, giving each text of FailReason, split at "|", as its reason),
// FailAt (calculate fails at that cycle; with FailOnce 1 only the first time it is there),
// ThrowAt (throws there).
#include "ModuleBase.h"

#include <QDebug>

#include <stdexcept>

namespace {

class Probe : public ModuleBase
{
public:
    Probe(QString name, std::map<QString, QString> params, std::map<QString, s_connect> inputs,
          std::map<QString, s_connect> outputs)
        : ModuleBase(name, inputs, outputs)
    {
        registerParameter(&m_mode, "pass", params);
        registerParameter(&m_delay, "0", params);
        registerParameter(&m_rows, "1", params);
        registerParameter(&m_every, "0", params);
        registerParameter(&m_failInit, "0", params);
        registerParameter(&m_failReason, "", params);
        registerParameter(&m_failAt, "-1", params);
        registerParameter(&m_failOnce, "0", params);
        registerParameter(&m_throwAt, "-1", params);
        registerParameter(&m_reference, "", params);
        registerParameter(&m_readEvery, "1", params);
        registerInput(&m_in);
        registerOutput(&m_out);
        registerOutput(&m_events);
        if (m_mode.value() == "cube") registerOutput(&m_cube);
        m_moduleFlag = 1;
    }

    int init() override
    {
        log("init");
        if (m_failInit.value()) {
            for (const QString &text : m_failReason.value().split('|', Qt::SkipEmptyParts)) {
                qCritical().noquote() << text;
                addFailureText(text);
            }
            return -1;
        }
        if (!m_reference.value().isEmpty()) qInfo().noquote() << "probe" << getName() << "reference" << m_reference.value();
        const TimeSeriesInfo<2> src = m_in.getSrcTSInfo();
        if (src.timeDim != 0) return -1;
        TimeSeriesInfo<2> out = src;
        const QString mode = m_mode.value();
        if (mode == "pass") {
            out.delay = Rational::Rational<int>(src.delay.numerator() + m_delay.value() * src.delay.denominator(),
                                                src.delay.denominator());
        } else if (mode == "ahead" || mode == "history") {
            out.samplesPerCycle = 1;
            out.first[0] = mode == "ahead" ? 0 : -m_rows.value();
            out.last[0] = mode == "ahead" ? m_rows.value() - 1 : 0;
            out.channels.resize(2);
        } else if (mode == "window") {
            TimeSeriesInfo<2> window = src;
            window.first[0] = 1 - m_rows.value();
            window.last[0] = 0;
            if (m_in.setTSInfo(window) != 0 || m_in.initialize() != 0) return -1;
            out.samplesPerCycle = 1;
            out.first[0] = out.last[0] = 0;
            out.channels.resize(2);
        } else if (mode == "cube") {
            TimeSeriesInfo<3> cube;
            cube.timeDim = 0;
            cube.samplesPerCycle = src.samplesPerCycle;
            cube.first = {1 - src.samplesPerCycle, 0, 0};
            cube.last = {0, int(src.channels.size()) - 1, 2};
            cube.channels = src.channels;
            if (m_cube.setTSInfo(cube) != 0 || m_cube.initialize() != 0) return -1;
        }
        if (m_out.setTSInfo(out) != 0 || m_out.initialize() != 0) return -1;
        return m_events.setParameter("ProbeType", "<ParameterBlock><samplesPerCycle Value=\"1\"/></ParameterBlock>");
    }

    int calculate() override
    {
        log("calculate");
        if (m_cycle == m_failAt.value() && !(m_failOnce.value() == 1 && m_failed)) {
            m_failed = true;
            return -1;
        }
        if (m_cycle == m_throwAt.value()) throw std::runtime_error("probe failure");
        const QString mode = m_mode.value();
        if (mode == "pass") {
            std::copy(m_in.data(), m_in.data() + m_in.rows() * m_in.columns(), m_out.data());
            std::copy(m_in.reliability(), m_in.reliability() + m_in.rows() * m_in.columns(), m_out.reliability());
            auto extra = m_inputsTS.find("Extra");
            if (extra != m_inputsTS.end())
                for (int i = 0; i < m_out.rows() * m_out.columns(); ++i) m_out.data()[i] += extra->second->data()[i];
            // A connector the algorithm file adds by name is subtracted.
            if (m_dynamicConnectors) {
                auto dyn = m_dynamicConnectors->find("Input_imag");
                if (dyn != m_dynamicConnectors->end() && dyn->second
                    && dyn->second->kind() == ConnectorBase::Kind::TimeSeries2) {
                    const auto *imag = static_cast<ConnectorTSuBMfc *>(dyn->second);
                    for (int i = 0; i < m_out.rows() * m_out.columns(); ++i) m_out.data()[i] -= 2 * imag->data()[i];
                }
            }
        } else if (mode == "ahead") {
            const int n = m_rows.value();
            if (m_cycle % n == 0)
                for (int r = 0; r < n; ++r) {
                    m_out.at(r, 0) = float(m_cycle + r);
                    m_out.at(r, 1) = float(m_cycle);
                }
        } else if (mode == "history") {
            const int current = m_out.rows() - 1;
            m_out.at(current, 1) = m_out.at(current - 1, 0);
            m_out.at(current, 0) = float(m_cycle);
        } else if (mode == "window") {
            const bool read = m_readEvery.value() > 0 && m_cycle % m_readEvery.value() == 0;
            m_out.at(0, 0) = read ? m_in.at(0, 0) : -1.0f;
            m_out.at(0, 1) = read ? m_in.at(m_in.rows() - 1, 0) : -1.0f;
        } else if (mode == "cube") {
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < m_in.columns(); ++c)
                    for (int t = 0; t < m_in.rows(); ++t) m_cube.at(t, c, k) = m_in.at(t, c) + 1000.0f * k;
        }
        if (m_every.value() > 0 && m_cycle % m_every.value() == 0) {
            QByteArray block(4, '\0');
            block[0] = 1;
            block.append(QByteArray::number(m_cycle));
            m_events.data() = block;
        }
        for (const auto &in : m_inputsBin)
            if (!in.second->data().isEmpty()) m_events.data() = in.second->data();
        return 0;
    }

    int cyclic() override
    {
        log("cyclic");
        return 0;
    }
    int cleanUp() override
    {
        log("cleanUp");
        return 0;
    }

private:
    void log(const char *call) { qInfo().noquote() << "probe" << getName() << call << m_cycle; }

    Parameter<QString> m_mode{"Mode"};
    Parameter<int> m_delay{"Delay"};
    Parameter<int> m_rows{"Rows"};
    Parameter<int> m_readEvery{"ReadEvery"};
    Parameter<int> m_every{"Every"};
    Parameter<int> m_failInit{"FailInit"};
    Parameter<QString> m_failReason{"FailReason"};
    Parameter<int> m_failAt{"FailAt"};
    Parameter<int> m_failOnce{"FailOnce"};
    bool m_failed = false;
    Parameter<int> m_throwAt{"ThrowAt"};
    Parameter<QString> m_reference{"ReferenceTime"};
    ConnectorTSuBMfc m_in{"In", true, true};
    ConnectorTSuBMfc m_out{"Out", true, true};
    ConnectorTSVuBMfc m_cube{"Cube", true, true};
    ConnectorBin m_events{"Events", true};
};

}  // namespace

LIRRAN_MODULE_EXPORTS(Probe)
