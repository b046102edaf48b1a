#pragma once
// The EEG at a fixed number of samples per cycle (README.md beside this folder).
#include "ModuleBase.h"

#include <vector>

class Resample : public ModuleBase
{
public:
    Resample(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
             std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;

    // The low-pass of the up-sampled signal: 2 * halfLength + 1 taps, Kaiser-windowed sinc with
    // its cut-off at 1 / maxRate of the up-sampled Nyquist frequency, gain `gain` at 0 Hz.
    static std::vector<double> design(int halfLength, int maxRate, double beta, double gain);

private:
    int fail(const QString &text);

    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_output{QStringLiteral("Output"), true, true};

    Parameter<int> m_samplesPerCycle{QStringLiteral("SamplesPerCycle")};
    Parameter<int> m_zeroCrossings{QStringLiteral("ZeroCrossings")};
    Parameter<double> m_kaiserBeta{QStringLiteral("KaiserBeta")};

    int m_spcIn = 0, m_spcOut = 0, m_rows = 0, m_channels = 0;
    std::vector<int> m_first, m_last;  // per output row, the window rows its taps touch
    // Per output row j the weights of rows m_first[j] .. m_last[j], from m_bandOffset[j] on.
    std::vector<double> m_bandWeights;
    std::vector<size_t> m_bandOffset;
    std::vector<double> m_window, m_result;
    std::vector<int> m_absent;  // prefix counts of one channel's absent samples
};
