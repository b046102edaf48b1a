#pragma once
// The time-frequency plot's spectrogram: once per cycle, the power spectral density of the
// newest WindowLength seconds of every channel (periodic Hann window, mean removed, one-sided,
// µV²/Hz), from 0 Hz up to MaxFrequency. Output: one row per cycle, one column per channel, one
// index of the third dimension per frequency bin (bin k is k / WindowLength Hz). A window that
// holds an unreliable sample gives its channel reliability 0 for that cycle.
#include "ModuleBase.h"

#include "Orlane.h"

#include <vector>

class TFWindowedPower : public ModuleBase
{
public:
    TFWindowedPower(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                  std::map<QString, s_connect> outputs);
    ~TFWindowedPower() override;

    int init() override;
    int calculate() override;
    int cleanUp() override;

private:
    void releaseFft();

    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSVuBMfc m_output{QStringLiteral("Output"), true, true};
    // Double precision, as TFPlotCalculation computes the window and bin count it announces:
    // in single precision 12.4 Hz lies below the 0.4 Hz bin at 12.4 Hz and that bin went missing.
    Parameter<double> m_windowLength{QStringLiteral("WindowLength")};
    Parameter<double> m_maxFrequency{QStringLiteral("MaxFrequency")};

    int m_window = 0;
    int m_bins = 0;
    int m_channels = 0;
    double m_fs = 0.0;
    double m_scale = 0.0;
    ORV_DFTI_DESCRIPTOR_HANDLE m_fft = nullptr;
    std::vector<double> m_hann, m_frame, m_spectrum;
};
