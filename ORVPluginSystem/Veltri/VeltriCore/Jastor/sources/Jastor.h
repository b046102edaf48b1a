#pragma once
// Amplitude envelope of the EEG: per channel the rectified samples, scaled by the calibration
// factor and smoothed by a raised-cosine low-pass, give once per cycle their smallest ("AmpMin")
// and largest ("AmpMax") value.
#include "FIRfilter.h"
#include "ModuleBase.h"

#include <vector>

class Jastor : public ModuleBase
{
public:
    Jastor(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);
    ~Jastor() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int initConnector(ConnectorTSuBMfc &connector, const TimeSeriesInfo<2> &info);

    ConnectorTSuBMfc m_eeg{QStringLiteral("EEG"), true, true};
    ConnectorTSuBMfc m_ampMax{QStringLiteral("AmpMax"), true, true};
    ConnectorTSuBMfc m_ampMin{QStringLiteral("AmpMin"), true, true};
    Parameter<double> m_fcLp{QStringLiteral("fc_lp")};
    Parameter<double> m_calibration{QStringLiteral("calibrationFactor")};

    double m_fc = -1.0;
    double m_calibrationFactor = 0.0;
    int m_samplesPerCycle = -1;
    int m_channels = -1;
    std::vector<double> m_coefficients;
    std::vector<double> m_rectified;
    std::vector<double> m_filtered;
    // Per channel, how many usable samples have arrived since the last absent one. The output of
    // a cycle is reliable only when no absent sample lies inside the filter's reach of it.
    std::vector<long long> m_sinceAbsent;
    FIRfilter firFilter;
};
