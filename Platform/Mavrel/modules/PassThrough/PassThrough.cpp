// Hands its input on unchanged: the same channels, rate and delay, samples and reliability.
// The smallest real module, used by the example algorithm and the runner's benchmark.
#include "ModuleBase.h"

#include <QDebug>

#include <algorithm>

namespace {

class PassThrough : public ModuleBase
{
public:
    PassThrough(QString name, std::map<QString, QString>, std::map<QString, s_connect> inputs,
                std::map<QString, s_connect> outputs)
        : ModuleBase(name, inputs, outputs)
    {
        registerInput(&m_input);
        registerOutput(&m_output);
    }

    int init() override
    {
        const TimeSeriesInfo<2> src = m_input.getSrcTSInfo();
        if (src.timeDim != 0) {
            qCritical().noquote().nospace() << "Module " << getName() << ": Input is not connected.";
            return -1;
        }
        // One cycle of the source, whatever window it keeps: an input cannot receive the rows
        // a source writes ahead of the current cycle.
        TimeSeriesInfo<2> cycle = src;
        cycle.first[0] = 1 - src.samplesPerCycle;
        cycle.last[0] = 0;
        if (m_input.setTSInfo(cycle) != 0 || m_input.initialize() != 0 || m_output.setTSInfo(cycle) != 0
            || m_output.initialize() != 0) {
            qCritical().noquote().nospace() << "Module " << getName() << ": connectors cannot be set up.";
            return -1;
        }
        return 0;
    }

    int calculate() override
    {
        const int n = m_input.rows() * m_input.columns();
        std::copy(m_input.data(), m_input.data() + n, m_output.data());
        std::copy(m_input.reliability(), m_input.reliability() + n, m_output.reliability());
        return 0;
    }

private:
    ConnectorTSuBMfc m_input{"Input", true, true};
    ConnectorTSuBMfc m_output{"Output", true, true};
};

}  // namespace

LIRRAN_MODULE_EXPORTS(PassThrough)
