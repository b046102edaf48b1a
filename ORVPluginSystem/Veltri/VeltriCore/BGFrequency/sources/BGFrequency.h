#pragma once
// Background segments of the EEG and their voltage and frequency distribution (README.md beside
// this folder).
#include "ModuleBase.h"
#include "Orlane.h"
#include "SegmentBGV1.h"

#include <vector>

class BGFrequency : public ModuleBase
{
public:
    BGFrequency(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                std::map<QString, s_connect> outputs);
    ~BGFrequency() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

private:
    int fail(const QString &text);
    int initCreate(const TimeSeriesInfo<2> &eeg);
    int initAnnotate(const TimeSeriesInfo<2> &eeg);
    // Voltage and FreqDist of the samples from window row `first`, `count` rows.
    void annotate(SegmentBGV1 &seg, int first, int count);
    // Welch power spectral density of x (mean removed per window), one-sided.
    bool welch(const std::vector<double> &x, std::vector<double> &psd, double &df);
    void releaseFft();

    ConnectorTSuBMfc m_eeg{QStringLiteral("EEG"), true, true};
    ConnectorBin m_inputSegBG{QStringLiteral("InputSegBG"), true};
    ConnectorBin m_output{QStringLiteral("Output"), true};

    Parameter<QString> m_mode{QStringLiteral("Mode")};
    Parameter<double> m_segmentLength{QStringLiteral("SegmentLength")};
    Parameter<int> m_values{QStringLiteral("Values")};
    Parameter<double> m_welchWindow{QStringLiteral("WelchWindow")};
    Parameter<std::vector<double>> m_bandEdges{QStringLiteral("BandEdges")};
    Parameter<std::vector<double>> m_amplitudeClasses{QStringLiteral("AmplitudeClasses")};
    Parameter<double> m_lowVoltage{QStringLiteral("LowVoltage")};

    bool m_create = true;
    int m_spc = 0;
    double m_fs = 0.0;
    long long m_delay = 0;  // whole samples of the EEG's delay
    int m_rows = 0;         // EEG window
    int m_channels = 0;
    int m_segmentSamples = 0;
    long long m_nextBegin = 0;
    double m_nextId = 1.0;
    // Annotate mode: the segment buffer's window on the incoming stream.
    s_Cyple m_accessBegin, m_accessEnd;
    std::vector<SegmentBGV1> m_received, m_all, m_ready, m_carried;
    std::vector<int> m_states;
    std::vector<SegmentBGV1> m_out;

    ORV_DFTI_DESCRIPTOR_HANDLE m_fft = nullptr;
    int m_fftLength = 0;
    std::vector<double> m_window, m_frame, m_spectrum;
};
