/*
 * Holds the state of an R-wave detector that works across cycle boundaries: per ECG channel a
 * short history, a running energy and at most one unsent candidate. init() must have filled the
 * settings in samples and the channel list before calculate() runs. The candidates of all channels
 * gather in m_out, which starts empty in each cycle.
 */
#pragma once
// R-wave candidates of the ECG channels (README.md beside this folder).
#include "DorvikSeg.h"
#include "ModuleBase.h"

#include <deque>
#include <vector>

class RWave : public ModuleBase
{
public:
    RWave(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
          std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cleanUp() override;

private:
    struct Candidate
    {
        long long peak = 0;  // absolute sample position
        double amplitude = 0.0;
    };
    // What a channel carries from one cycle to the next, so that a QRS complex cut by the boundary
    // is still seen whole.
    struct Channel
    {
        int column = 0;                 // in the input
        std::vector<float> raw;         // ring of recent samples, NaN where absent
        std::vector<double> energy;     // ring of squared differences over the integration window
        double energySum = 0.0;
        // Complete differences still needed before the average may be judged; 0 means the window
        // is whole.
        int absentInWindow = 0;
        std::deque<std::pair<long long, double>> maxima;  // sliding maximum of the average
        bool above = false;
        // Where the energy crossed the threshold, not where the peak lies; it counts only while
        // above is set.
        long long stretchBegin = 0;
        bool pending = false;
        // Valid only while pending is set.
        Candidate held;
    };

    void process(Channel &ch, int outColumn, long long pos, float value, bool usable);
    void finishStretch(Channel &ch, int outColumn, long long end);
    void emitCandidate(const Candidate &c, int outColumn);
    float rawAt(const Channel &ch, long long pos) const;

    ConnectorTSuBMfc m_input{QStringLiteral("EEG"), true, true};
    ConnectorTSuBMfc m_ecg{QStringLiteral("ECG"), true, true};
    ConnectorBin m_output{QStringLiteral("Output"), true};

    Parameter<double> m_diffLag{QStringLiteral("DiffLag")};
    Parameter<double> m_integration{QStringLiteral("IntegrationWindow")};
    Parameter<double> m_thresholdRatio{QStringLiteral("ThresholdRatio")};
    Parameter<double> m_thresholdWindow{QStringLiteral("ThresholdWindow")};
    Parameter<double> m_searchBack{QStringLiteral("SearchBack")};
    Parameter<double> m_refractory{QStringLiteral("Refractory")};
    Parameter<double> m_halfWidth{QStringLiteral("HalfWidth")};
    Parameter<double> m_maxSegmentDelay{QStringLiteral("MaxSegmentDelay")};
    Parameter<double> m_maxSegmentLength{QStringLiteral("MaxSegmentLength")};

    int m_spc = 0;
    double m_fs = 0.0;
    long long m_delay = 0;
    int m_lag = 1, m_window = 1, m_thresholdSamples = 1, m_searchBackSamples = 0, m_refractorySamples = 0,
        m_halfWidthSamples = 1, m_ring = 1;
    std::vector<Channel> m_channels;
    std::vector<DorvikSeg> m_out;
    // Shared by the channels, so that two segments of one cycle never carry the same Id.
    double m_nextId = 1.0;
};
