#pragma once
// Prenn, the seizure detector: fuses rhythmic-pattern segments, the minimum and maximum aEEG of
// every derivation, the heart rate and the EMG line length into seizure-suspicion events. Each
// cycle it sets per-channel flags in a short detection history, matches the history against the
// combination codes and emits at most one event (a DorvikSeg) on "Output". Before an aEEG or
// pattern event leaves, the raw signals are checked for alpha activity, chewing and (in the
// Trelm mode) electrode artefacts.
#include "DorvikSeg.h"
#include "KalvoCommon.h"
#include "ModuleBase.h"
#include "Orlane.h"
#include "PrennAlgorithms.h"
#include "TimeSeriesUBM.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class Prenn : public ModuleBase
{
public:
    Prenn(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
          std::map<QString, s_connect> outputs);
    ~Prenn() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

    // Detection history columns.
    enum Column { ColPattern = 0, ColAEEGLow = 1, ColAEEGHigh = 2, ColECG = 3, ColEMG = 4, ColAEEGStep = 5, ColChew = 6 };
    static constexpr int kColumns = 7;

private:
    // One time-series input as init finds it.
    struct TSInput
    {
        ConnectorTSuBMfc *connector = nullptr;
        bool connected = false;
        int spc = 0;
        double rate = 0.0;   // samples per second
        double delay = 0.0;  // seconds
        TimeSeriesInfo<2> source;
    };

    int readInput(const QString &name, TSInput &in);
    int requestWindow(TSInput &in, const QString &name, int rows);
    int initConvolution();
    void buildWaveletBank();

    // Per cycle
    void loadAEEG();
    void averageAEEGGroups();
    void detectAEEGEvents(std::vector<double> &features);
    int detectPatternEvents(std::vector<double> &features);
    void detectECGEvent(bool &event);
    void detectEMGEvent(bool &event);
    void isPatternAboveThreshold(bool &event, double x0, double x1, double x2, double x3) const;
    void selectLabelChannel(const std::vector<int> &channels, double v, int &W);
    bool isLineLengthArtefact(int W, double v);
    bool isSingleElectrodeArtefact(int W, double v);
    int isAlphaActivity(int W, double v, bool &result);
    int homologueAlpha(int W, int first, double &amplitude);
    int isChewing(double v, bool &result);

    // A sample of an input window; not a number when it is absent (reliability 0) or not finite.
    static double sample(const ConnectorTSuBMfc *c, int row, int column);
    // Rows first .. last of one column of an input window into `to`, each as sample() reads it,
    // reading the window's arrays once instead of sample by sample.
    static void readColumn(const ConnectorTSuBMfc *c, int column, int first, int last, double *to);
    bool artRowsUsable(int channel, int first, int last) const;
    uint8_t &flag(int channel, int row, int column)
    {
        return m_history[(size_t(channel) * size_t(m_nComb) + size_t(row)) * kColumns + size_t(column)];
    }

    ConnectorBin Output{QStringLiteral("Output"), true};

    Parameter<float> p_AEEG_ACT_WINDOW{QStringLiteral("AEEG_ACT_WINDOW")};
    Parameter<float> p_AEEG_BG_WINDOW{QStringLiteral("AEEG_BG_WINDOW")};
    Parameter<float> p_AEEG_GAP_WINDOW{QStringLiteral("AEEG_GAP_WINDOW")};
    Parameter<float> p_AEEG_BG_PERC{QStringLiteral("AEEG_BG_PERC")};
    Parameter<float> p_AEEG_ACT_PERC{QStringLiteral("AEEG_ACT_PERC")};
    Parameter<float> p_AEEG_DET_MULTBL_LS{QStringLiteral("AEEG_DET_MULTBL_LS")};
    Parameter<float> p_AEEG_DET_MULTBL_HS{QStringLiteral("AEEG_DET_MULTBL_HS")};
    Parameter<float> p_AEEG_DET_ADDTBL_LS{QStringLiteral("AEEG_DET_ADDTBL_LS")};
    Parameter<float> p_AEEG_DET_ADDTBL_HS{QStringLiteral("AEEG_DET_ADDTBL_HS")};
    Parameter<float> p_AEEG_DET_BGMIN_LS{QStringLiteral("AEEG_DET_BGMIN_LS")};
    Parameter<float> p_AEEG_DET_BGMIN_HS{QStringLiteral("AEEG_DET_BGMIN_HS")};
    Parameter<float> p_AEEG_DET_BGMAX_LS{QStringLiteral("AEEG_DET_BGMAX_LS")};
    Parameter<float> p_AEEG_DET_BGMAX_HS{QStringLiteral("AEEG_DET_BGMAX_HS")};
    Parameter<float> p_AEEG_DET_ACTMIN_LS{QStringLiteral("AEEG_DET_ACTMIN_LS")};
    Parameter<float> p_AEEG_DET_ACTMIN_HS{QStringLiteral("AEEG_DET_ACTMIN_HS")};
    Parameter<float> p_AEEG_DET_FLATINC{QStringLiteral("AEEG_DET_FLATINC")};
    Parameter<float> p_AEEG_DET_FLAT_AMPMIN{QStringLiteral("AEEG_DET_FLAT_AMPMIN")};
    Parameter<float> p_AEEG_GROUP_ENABLE{QStringLiteral("AEEG_GROUP_ENABLE")};
    Parameter<QString> p_AEEG_GROUPS{QStringLiteral("AEEG_GROUPS")};
    Parameter<float> p_PAT_BG_WINDOW{QStringLiteral("PAT_BG_WINDOW")};
    Parameter<float> p_PAT_GAP_WINDOW{QStringLiteral("PAT_GAP_WINDOW")};
    Parameter<float> p_PAT_FREQ_MIN{QStringLiteral("PAT_FREQ_MIN")};
    Parameter<float> p_PAT_FREQ_MAX{QStringLiteral("PAT_FREQ_MAX")};
    Parameter<float> p_PAT_BG_PERC{QStringLiteral("PAT_BG_PERC")};
    Parameter<float> p_PAT_FREQ_SPEAD{QStringLiteral("PAT_FREQ_SPEAD")};
    Parameter<float> p_PAT_BG_DEFAULT{QStringLiteral("PAT_BG_DEFAULT")};
    Parameter<std::vector<double>> p_PAT_FREQDETPOLY{QStringLiteral("PAT_FREQDETPOLY")};
    Parameter<std::vector<double>> p_PAT_AMPLDETPOLY{QStringLiteral("PAT_AMPLDETPOLY")};
    Parameter<std::vector<double>> p_PAT_AMPL_CTRL{QStringLiteral("PAT_AMPL_CTRL")};
    Parameter<float> p_PAT_DET_MULTBL{QStringLiteral("PAT_DET_MULTBL")};
    Parameter<float> p_PAT_DET_ADDTBL{QStringLiteral("PAT_DET_ADDTBL")};
    Parameter<float> p_ECG_ACT_WINDOW{QStringLiteral("ECG_ACT_WINDOW")};
    Parameter<float> p_ECG_BG_WINDOW{QStringLiteral("ECG_BG_WINDOW")};
    Parameter<float> p_ECG_GAP_WINDOW{QStringLiteral("ECG_GAP_WINDOW")};
    Parameter<float> p_ECG_DET_MULTBL{QStringLiteral("ECG_DET_MULTBL")};
    Parameter<float> p_ECG_DET_ADDBL{QStringLiteral("ECG_DET_ADDBL")};
    Parameter<float> p_ECG_DET_MINACT{QStringLiteral("ECG_DET_MINACT")};
    Parameter<float> p_ECG_DET_MINBL{QStringLiteral("ECG_DET_MINBL")};
    Parameter<float> p_ECG_DET_MINCSI{QStringLiteral("ECG_DET_MINCSI")};
    Parameter<float> p_EMG_ACT_WINDOW{QStringLiteral("EMG_ACT_WINDOW")};
    Parameter<float> p_EMG_BG_WINDOW{QStringLiteral("EMG_BG_WINDOW")};
    Parameter<float> p_EMG_GAP_WINDOW{QStringLiteral("EMG_GAP_WINDOW")};
    Parameter<float> p_EMG_DET_MULTBL{QStringLiteral("EMG_DET_MULTBL")};
    Parameter<float> p_EMG_DET_ADDBL{QStringLiteral("EMG_DET_ADDBL")};
    Parameter<float> p_EMG_DET_MINACT{QStringLiteral("EMG_DET_MINACT")};
    Parameter<float> p_EMG_DET_MAJORITY_COND{QStringLiteral("EMG_DET_MAJORITY_COND")};
    Parameter<float> p_EMG_DET_LLSEC{QStringLiteral("EMG_DET_LLSEC")};
    Parameter<float> p_EMG_DET_RAISESEC{QStringLiteral("EMG_DET_RAISESEC")};
    Parameter<float> p_EMG_BG_PERC{QStringLiteral("EMG_BG_PERC")};
    Parameter<float> p_EMG_AVGWINSLOW{QStringLiteral("EMG_AVGWINSLOW")};
    Parameter<float> p_COMBINATION_WINDOW{QStringLiteral("COMBINATION_WINDOW")};
    Parameter<std::vector<double>> p_COMBINATION_CODE{QStringLiteral("COMBINATION_CODE")};
    Parameter<float> p_MARKER_DIST_MIN{QStringLiteral("MARKER_DIST_MIN")};
    Parameter<float> p_AEEG_DET_MARGINAL{QStringLiteral("AEEG_DET_MARGINAL")};
    Parameter<float> p_AEEG_DET_ACTMIN_ZEROBL{QStringLiteral("AEEG_DET_ACTMIN_ZEROBL")};
    Parameter<float> p_PAT_DET_ACTMIN_ZEROBL{QStringLiteral("PAT_DET_ACTMIN_ZEROBL")};
    Parameter<float> p_MODE_Trelm{QStringLiteral("MODE_Trelm")};
    Parameter<float> p_AEEG_DET_BG_DEFAULT{QStringLiteral("AEEG_DET_BG_DEFAULT")};
    Parameter<float> p_ART_LLSEC_MAX{QStringLiteral("ART_LLSEC_MAX")};
    Parameter<std::vector<double>> p_ALPHA_DET_PARAM{QStringLiteral("ALPHA_DET_PARAM")};
    Parameter<std::vector<double>> p_CHEW_DET_PARAM{QStringLiteral("CHEW_DET_PARAM")};
    Parameter<float> p_PAT_DET_BLEXCLUDE{QStringLiteral("PAT_DET_BLEXCLUDE")};

    // Working copies of the parameters
    double AEEG_ACT_WINDOW = 0, AEEG_BG_WINDOW = 0, AEEG_GAP_WINDOW = 0, AEEG_BG_PERC = 0, AEEG_ACT_PERC = 0;
    double AEEG_DET_MULTBL_LS = 0, AEEG_DET_MULTBL_HS = 0, AEEG_DET_ADDTBL_LS = 0, AEEG_DET_ADDTBL_HS = 0;
    double AEEG_DET_BGMIN_LS = 0, AEEG_DET_BGMIN_HS = 0, AEEG_DET_BGMAX_LS = 0, AEEG_DET_BGMAX_HS = 0;
    double AEEG_DET_ACTMIN_LS = 0, AEEG_DET_ACTMIN_HS = 0, AEEG_DET_FLATINC = 0, AEEG_DET_FLAT_AMPMIN = 0;
    bool AEEG_GROUP_ENABLE = false;
    QString AEEG_GROUPS;
    double PAT_BG_WINDOW = 0, PAT_GAP_WINDOW = 0, PAT_FREQ_MIN = 0, PAT_FREQ_MAX = 0, PAT_BG_PERC = 0;
    double PAT_FREQ_SPEAD = 0, PAT_BG_DEFAULT = 0, PAT_DET_MULTBL = 0, PAT_DET_ADDTBL = 0;
    std::vector<double> PAT_FREQDETPOLY, PAT_AMPLDETPOLY, PAT_AMPL_CTRL;
    double ECG_ACT_WINDOW = 0, ECG_BG_WINDOW = 0, ECG_GAP_WINDOW = 0, ECG_DET_MULTBL = 0, ECG_DET_ADDBL = 0;
    double ECG_DET_MINACT = 0, ECG_DET_MINBL = 0, ECG_DET_MINCSI = 0;
    double EMG_ACT_WINDOW = 0, EMG_BG_WINDOW = 0, EMG_GAP_WINDOW = 0, EMG_DET_MULTBL = 0, EMG_DET_ADDBL = 0;
    double EMG_DET_MINACT = 0, EMG_DET_MAJORITY_COND = 0, EMG_DET_LLSEC = 0, EMG_DET_RAISESEC = 0;
    double EMG_BG_PERC = 0, EMG_AVGWINSLOW = 0;
    double COMBINATION_WINDOW = 0, MARKER_DIST_MIN = 0, AEEG_DET_MARGINAL = 0, AEEG_DET_ACTMIN_ZEROBL = 0;
    double PAT_DET_ACTMIN_ZEROBL = 0, AEEG_DET_BG_DEFAULT = 0, ART_LLSEC_MAX = 0;
    std::vector<double> COMBINATION_CODE, ALPHA_DET_PARAM, CHEW_DET_PARAM;
    bool MODE_Trelm = false, PAT_DET_BLEXCLUDE = false;

    // Inputs
    TSInput m_aeegMin, m_aeegMax, m_ecg, m_emg, m_art, m_chew;
    bool m_aeegPresent = false, m_ecgHasData = false, m_patternConnected = false;
    ConnectorBin *m_pattern = nullptr;
    double m_patDelay = 0.0, m_patMaxLength = 0.0, m_patRate = 0.0;
    int m_patSpc = 0;

    // Derived values
    double T = 0.0, Tc = 0.0, D = 0.0;
    int m_nComb = 0, m_detColumns = kColumns;
    qint64 M = 0;
    qint64 m_lastEvent[3] = {0, 0, 0};
    std::vector<std::vector<int>> m_combination;  // rows of 7 bits
    s_Cyple accessBegin, accessEnd, m_outputPos;
    int m_patBgRows = 0;
    qint64 w_P = 0;
    int N_A = 0, n_ch = 0, B0 = 0, B1 = 0, A0 = 0, A1 = 0, N_own = 0;
    qint64 d_A = 0;
    int N_E = 0, eB1 = 0, eA0 = 0, eA1 = 0;  // ECG rows: background 0 .. eB1, activity eA0 .. eA1
    qint64 w_E = 0, d_E = 0;
    int N_M = 0, mB1 = 0, mA0 = 0, mA1 = 0, n_EMG = 0, U = 0;
    qint64 w_M = 0, d_M = 0;
    int N_ART = 0, a0 = 0, a1 = 0;
    int N_CHEW = 0, c0 = 0, chewCount = 0;
    int n = 1;
    double lo[5] = {0, 0, 0, 0, 0}, hi[5] = {0, 0, 0, 0, 0};

    // Working state
    std::vector<std::vector<int>> m_electrodeIndex;  // n_ch rows of 4 ART channel indexes (-1: none)
    // Per derivation, the ART channels of its homologue on the other hemisphere (-1: none).
    std::vector<std::vector<int>> m_homologueIndex;
    QStringList m_channelNames;
    std::vector<std::vector<int>> m_groups;
    std::vector<uint8_t> m_history;  // n channels x R rows x 7 columns
    std::vector<uint8_t> m_presence;  // 7 x n
    std::vector<double> m_features;   // 8 x n, column k of channel k at [row * n + k]
    std::vector<double> m_min, m_max;  // the aEEG windows, N_A x n_ch, absent samples not a number
    // Buffers of the cycle's rules, kept from cycle to cycle.
    std::vector<uint8_t> m_validRow;
    std::vector<double> m_values, m_column, m_running;
    // The background percentiles per channel of the aEEG and EMG rules, kept in order as their
    // windows move on; the cycle each was last taken in (-1: not yet).
    std::vector<PrennAlgorithms::SlidingPercentile> m_aeegBackground, m_emgBackground;
    qint64 m_aeegBackgroundCycle = -1, m_emgBackgroundCycle = -1;
    TimeSeriesUBM m_ownAEEG;
    struct PatternRecord
    {
        double begin = 0.0, end = 0.0;
        DorvikSeg segment;
    };
    std::vector<PatternRecord> m_patternHistory;
    std::vector<DorvikSeg> m_received, m_all, m_ready, m_carried;
    std::vector<int> m_states;
    qint32 m_segmentCounter = 0;

    // Chewing smoother
    ORV_VSLConvTaskPtr m_chewTask = nullptr;
    std::vector<float> m_chewKernel, m_chewIn, m_chewOut;
    int m_chewLength = 0, m_chewShift = 0;
    // Alpha check: wavelet bank at the decimated rate
    ORV_VSLConvTaskPtr m_alphaTask = nullptr;
    int m_decimation = 1, m_lw = 0, m_ld = 0;
    double m_decimatedRate = 0.0;
    std::vector<double> m_waveletFreq;
    std::vector<bool> m_alphaBand, m_totalBand;
    std::vector<std::vector<float>> m_kernelRe, m_kernelIm;
    std::vector<float> m_x, m_re, m_im, m_largest;
    std::vector<uint8_t> m_alphaDominant;
};
