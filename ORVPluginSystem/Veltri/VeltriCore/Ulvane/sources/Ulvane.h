#pragma once
// The ECG analyser. Upstream R-wave candidates (segments with channel, identity and amplitude)
// are checked against the ECG samples; accepted beats give RR intervals, the heart rate over the
// look-back window and the modified cardiac sympathetic index, and a rise of the heart rate
// against a baseline becomes a decision event. OutputCont carries one row per cycle: "bpm",
// "RR", "CSI" and "CALCED" (1 when the row holds values of this cycle).
#include "DorvikSeg.h"
#include "KalvoCommon.h"
#include "ModuleBase.h"
#include "ParamBlock.h"

#include <Eigen/Dense>

#include <vector>

struct s_RPeak
{
    double beginPos = 0.0;
    double endPos = 0.0;
    bool ampOk = true;
    bool slopeOk = true;
    bool rrOk = true;
    bool inWindow = true;
    bool valid = true;
    DorvikSeg seg;
};

class Ulvane : public ModuleBase
{
public:
    Ulvane(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
           std::map<QString, s_connect> outputs);

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

    // The modified cardiac sympathetic index of RR intervals given newest first.
    float calcModifiedCSI(const std::vector<double> &rrNewestFirst) const;

private:
    struct Working
    {
        float PRWINDOW, ARTEFACTWINDOW, ARTEFACTTH;
        int BPMMAX, BPMMIN, MIN_RPEAK_STAT;
        float RVAL_AMPRATIO, RVAL_SLOPERATIO, RVAL_DURMAX, RVAL_WINDOW;
        int ESD_BPM_BL_NUM, ESD_BPM_ACT_NUM;
        float ESD_BPM_ACT_PERC, ESD_DEC_XMULT, ESD_DEC_XADD, ESD_DEC_YMIN, ESD_DEC_WSTART,
            ESD_DEC_WBLSTART, ESD_DEC_WBLEND;
        int ESD_DEC_CSILEN;
    };

    int makeParameterRangeChecks();
    int initConnector_Input();
    int initConnector_ECG();
    int initConnector_Bin(ConnectorBin &connector);
    int initConnector_OutputCont();

    double position(const s_Cyple &c) const;
    void removeBeat(size_t index);
    void pruneBeats(double limit);
    // One ready candidate; false when it was rejected.
    bool processCandidate(const DorvikSeg &segment, double begin, double end);
    void writeOutputCont();

    // Connectors
    ConnectorTSuBMfc ECG{QStringLiteral("ECG"), true, true};
    ConnectorBin Input{QStringLiteral("Input"), true};
    ConnectorBin Output{QStringLiteral("Output"), true};
    ConnectorBin OutputDet{QStringLiteral("OutputDet"), true};
    ConnectorTSuBMfc OutputCont{QStringLiteral("OutputCont"), true, true};

    // Parameters
    Parameter<float> m_PRWINDOW{QStringLiteral("PRWINDOW")};
    Parameter<float> m_ARTEFACTWINDOW{QStringLiteral("ARTEFACTWINDOW")};
    Parameter<float> m_ARTEFACTTH{QStringLiteral("ARTEFACTTH")};
    Parameter<int> m_BPMMAX{QStringLiteral("BPMMAX")};
    Parameter<int> m_BPMMIN{QStringLiteral("BPMMIN")};
    Parameter<int> m_MIN_RPEAK_STAT{QStringLiteral("MIN_RPEAK_STAT")};
    Parameter<float> m_RVAL_AMPRATIO{QStringLiteral("RVAL_AMPRATIO")};
    Parameter<float> m_RVAL_SLOPERATIO{QStringLiteral("RVAL_SLOPERATIO")};
    Parameter<float> m_RVAL_DURMAX{QStringLiteral("RVAL_DURMAX")};
    Parameter<float> m_RVAL_WINDOW{QStringLiteral("RVAL_WINDOW")};
    Parameter<int> m_ESD_BPM_BL_NUM{QStringLiteral("ESD_BPM_BL_NUM")};
    Parameter<int> m_ESD_BPM_ACT_NUM{QStringLiteral("ESD_BPM_ACT_NUM")};
    Parameter<float> m_ESD_BPM_ACT_PERC{QStringLiteral("ESD_BPM_ACT_PERC")};
    Parameter<float> m_ESD_DEC_XMULT{QStringLiteral("ESD_DEC_XMULT")};
    Parameter<float> m_ESD_DEC_XADD{QStringLiteral("ESD_DEC_XADD")};
    Parameter<float> m_ESD_DEC_YMIN{QStringLiteral("ESD_DEC_YMIN")};
    Parameter<float> m_ESD_DEC_WSTART{QStringLiteral("ESD_DEC_WSTART")};
    Parameter<float> m_ESD_DEC_WBLSTART{QStringLiteral("ESD_DEC_WBLSTART")};
    Parameter<float> m_ESD_DEC_WBLEND{QStringLiteral("ESD_DEC_WBLEND")};
    Parameter<int> m_ESD_DEC_CSILEN{QStringLiteral("ESD_DEC_CSILEN")};

    Working w{};

    // Derived quantities
    int rWindow = 0, prWindow = 0, artefactWindow = 0;
    double csiWindow = 0.0;
    int historySamples = 0;
    int accessEndOffset = 0;
    int maxSegmentLength = 0;
    double minRR = 0.0, maxRR = 0.0;
    double activationWindow = 0.0, baselineStart = 0.0, baselineEnd = 0.0;

    QString inputSubtype;
    double fs = 0.0;
    int samplesPerCycle = 0;
    unsigned channelCount = 0;
    s_ParamBlockType1 paramBlock;

    s_Cyple accessBegin, accessEnd, ecgOrigin;

    std::vector<DorvikSeg> decodedSegs, workSegs;
    std::vector<int> segStates;
    std::vector<DorvikSeg> readySegs;
    Eigen::MatrixXd segPositions;
    std::vector<DorvikSeg> detSegs, esdSegs, pendingSegs;
    std::vector<s_RPeak> beats;
    int selectedChannel = 0;
    // Per ECG column, the stretches of absent samples (first and last sample number, counted as
    // cycles times samples per cycle plus offset in the time base of ecgOrigin) back to the
    // oldest beat kept.
    std::vector<std::vector<std::pair<double, double>>> absentRuns;
};
