/*
 * Reduces background segments to a few numbers by going from samples to windows to events.
 * calculate() picks the segments and the usable channels and hands a packed block of samples to
 * computeContinuity(). That method has detectBurstSuppression() mark Period runs per channel,
 * clusterPeriods() join them into Event objects, and channelVoltage() read amplitudes back from
 * the window matrix P. Positions in Period and Event are window numbers, not samples. The chain
 * relies on the window geometry (B, nS, nB, h) and the buffer sizes L and C being set before
 * calculate() runs.
 */
#pragma once
// Rates the continuity of the background EEG. For every background segment that has ended it
// finds, per channel, suppressed stretches and bursts, joins them across channels into burst and
// suppression events, and writes six values into the segment's Continuity list: continuity
// index (0..4), suppression flag, inter-burst and burst voltage, mean inter-burst interval and
// mean burst duration. Channels whose "ArtifactFiltered" signal is too strong take no part.
#include "ModuleBase.h"
#include "ParamBlock.h"
#include "SabrelAlgorithms.h"
#include "SegmentBGV1.h"

#include <Eigen/Dense>

#include <vector>

class Sabrel : public ModuleBase
{
public:
    Sabrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

    // A run of windows in one channel, half-open: begin belongs to it, end does not. The channel
    // is a column of the block given to computeContinuity(), so it counts the retained channels
    // and is not a column of the EEG buffer.
    struct Period
    {
        int begin;
        int end;
        int channel;
    };
    // A cluster of Periods with the same half-open window counting. The length is taken when the
    // cluster is formed and is not updated when the event is trimmed or merged, so durations are
    // computed from end - begin. The channels vector has one entry per retained channel.
    struct Event
    {
        bool isBurst = false;
        int begin = 0, end = 0, length = 0, periodCount = 0;
        std::vector<bool> channels;
        // Order in which the clusters were formed; scaled by 1e-6 it breaks ties in the sorts
        // without outweighing a whole window.
        int ordinal = 0;
        bool fast = false;
        bool valid = false;
    };

private:
    bool calc_convolution(const Eigen::VectorXd &kernel, const Eigen::VectorXd &signal, Eigen::VectorXd &out);
    void computeContinuity(const Eigen::MatrixXd &eeg, int R, double values[6]);
    void detectBurstSuppression(const Eigen::MatrixXd &eeg, Eigen::MatrixXd &P, std::vector<Period> &supp,
                                std::vector<Period> &bursts);
    bool findTransitions(const Eigen::VectorXd &Q, const Eigen::VectorXd &S, int m, Eigen::VectorXi &O,
                         Eigen::VectorXi &F) const;
    std::vector<Event> clusterPeriods(bool isBurst, const std::vector<Period> &periods, int minLength,
                                      int minPeriods, double cutoff, int R) const;
    static bool cutBySegment(const Event &e, int W);
    static double meanDuration(const std::vector<Event> &events, int W);
    double channelVoltage(const std::vector<Period> &periods, bool isBurst, int count, const Eigen::MatrixXd &P) const;

    ConnectorBin m_inputSegBG{QStringLiteral("InputSegBG"), true};
    ConnectorTSuBMfc m_eeg{QStringLiteral("EEG"), true, true};
    ConnectorTSuBMfc m_artifactFiltered{QStringLiteral("ArtifactFiltered"), true, true};
    ConnectorBin m_output{QStringLiteral("Output"), true};

    Parameter<float> p_COVLIMIT{QStringLiteral("COVLIMIT")};
    Parameter<float> p_MINPERCBURSTCHAN{QStringLiteral("MINPERCBURSTCHAN")};
    Parameter<float> p_MINPERCSUPPCHAN{QStringLiteral("MINPERCSUPPCHAN")};
    Parameter<int> p_MAXPHASE_NONBURST{QStringLiteral("MAXPHASE_NONBURST")};
    Parameter<float> p_TBLOCK{QStringLiteral("TBLOCK")};
    Parameter<int> p_MAXINVBURST{QStringLiteral("MAXINVBURST")};
    Parameter<float> p_VSUPPRESION{QStringLiteral("VSUPPRESION")};
    Parameter<float> p_TBURSTMIN{QStringLiteral("TBURSTMIN")};
    Parameter<float> p_VBURSTMIN{QStringLiteral("VBURSTMIN")};
    Parameter<float> p_TSUPPMIN{QStringLiteral("TSUPPMIN")};
    Parameter<float> p_BURSTAMPPHMIN{QStringLiteral("BURSTAMPPHMIN")};
    Parameter<float> p_MINBURSTEEGFREQ{QStringLiteral("MINBURSTEEGFREQ")};
    Parameter<float> p_PHASEDISFACTOR{QStringLiteral("PHASEDISFACTOR")};
    Parameter<float> p_PHASEMAXFREQ{QStringLiteral("PHASEMAXFREQ")};
    Parameter<float> p_PHASECHECKSTRICT{QStringLiteral("PHASECHECKSTRICT")};
    Parameter<float> p_DOMFREQSTRICT{QStringLiteral("DOMFREQSTRICT")};
    Parameter<float> p_BURSTTOATTFACTORMIN{QStringLiteral("BURSTTOATTFACTORMIN")};
    Parameter<float> p_BURSTTOATTFACTOR{QStringLiteral("BURSTTOATTFACTOR")};
    Parameter<float> p_ARTHRESHOLD{QStringLiteral("ARTHRESHOLD")};
    Parameter<float> p_SUPPDETSLOPE{QStringLiteral("SUPPDETSLOPE")};
    Parameter<float> p_SUPPDETOFF{QStringLiteral("SUPPDETOFF")};
    Parameter<float> p_CHANCLUSTERCUTOFF{QStringLiteral("CHANCLUSTERCUTOFF")};
    Parameter<int> p_MAXMARGIN{QStringLiteral("MAXMARGIN")};

    // Working copies
    double COVLIMIT = 0, MINPERCBURSTCHAN = 0, MINPERCSUPPCHAN = 0, TBLOCK = 0, VSUPPRESION = 0, TBURSTMIN = 0,
           VBURSTMIN = 0, TSUPPMIN = 0, BURSTAMPPHMIN = 0, MINBURSTEEGFREQ = 0, PHASEDISFACTOR = 0,
           PHASEMAXFREQ = 0, PHASECHECKSTRICT = 0, DOMFREQSTRICT = 0, BURSTTOATTFACTORMIN = 0,
           BURSTTOATTFACTOR = 0, ARTHRESHOLD = 0, SUPPDETSLOPE = 0, SUPPDETOFF = 0, CHANCLUSTERCUTOFF = 0;
    int MAXPHASE_NONBURST = 0, MAXINVBURST = 0, MAXMARGIN = 0;

    int spc = 0;
    double fs = 0;
    int C = 0, N_E = 0, L = 0, B = 0, nS = 0, nB = 0, hop = 0;
    // Factor that turns a number of windows into a duration; successive windows start half a
    // window apart.
    double h = 0;
    s_Cyple accessBegin, accessEnd, eegStart, afStart;
    // Sample times reliability, with the newest sample in the last row. They are refilled just in
    // cycles that have a segment to rate, so between such cycles they hold old data.
    Eigen::MatrixXd m_eegProduct, m_afProduct;
    std::vector<double> m_channelValues;
    std::vector<SegmentBGV1> m_received, m_all, m_ready, m_carried;
    std::vector<int> m_states;
    qint64 m_totalMs = 0;
};
