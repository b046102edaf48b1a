#pragma once
// Line length (sum of absolute differences of neighbouring samples) over a sliding window of the
// newest samples of every channel, one value per cycle, with a flag that tells whether enough of
// the window was reliable. "ConstOut" carries 1 with the same flag, so a consumer can average
// the flag over channels.
#include "ModuleBase.h"

class Korvel : public ModuleBase
{
public:
    Korvel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cleanUp() override;

private:
    int initConnectors();

    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_output{QStringLiteral("Output"), true, true};
    ConnectorTSuBMfc m_constOut{QStringLiteral("ConstOut"), true, true};
    Parameter<float> m_winLength{QStringLiteral("WinLength")};
    Parameter<float> m_minReliabPerc{QStringLiteral("minReliabPerc")};

    int sampWinLen = 0;
    float m_minReliabilitySum = 0.0f;
    int m_channels = 0;
};
