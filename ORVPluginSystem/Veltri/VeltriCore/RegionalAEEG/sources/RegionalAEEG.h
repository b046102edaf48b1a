#pragma once
// Left and right aEEG from the amplitude envelopes of the derivations (README.md beside this
// folder).
#include "ModuleBase.h"

#include <vector>

class RegionalAEEG : public ModuleBase
{
public:
    RegionalAEEG(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                 std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;

private:
    int fail(const QString &text);

    ConnectorTSuBMfc m_min{QStringLiteral("AmpMin"), true, true};
    ConnectorTSuBMfc m_max{QStringLiteral("AmpMax"), true, true};
    ConnectorTSuBMfc m_output{QStringLiteral("Output"), true, true};

    Parameter<QString> m_leftPattern{QStringLiteral("LeftPattern")};
    Parameter<QString> m_rightPattern{QStringLiteral("RightPattern")};

    std::vector<std::vector<int>> m_regions;  // input columns of Left, Right
    int m_spc = 0;
};
