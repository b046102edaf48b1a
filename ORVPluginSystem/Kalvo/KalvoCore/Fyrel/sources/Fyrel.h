#pragma once
// Fyrel: the deep-learning spike module. Every 256 samples it takes a window of referential EEG,
// cleans it, builds 48 bipolar derivations for the network and keeps the negated referenced
// samples; every 32 windows (a batch of 8192 samples) the trained network gives each 16-sample
// segment a spike probability and a peak position. Segments at or above pMin become spikes: the
// peak and the troughs around it are found on the cluster channel where the peak stands out most
// on both sides, close candidates are merged, and the spikes leave on "Output" as pattern segments. The
// network comes enciphered from the installation's Resources folder beside Modules.
#include "DorvikSeg.h"
#include "Inference.h"
#include "KalvoCommon.h"
#include "ModuleBase.h"
#include "ParamBlock.h"

#include <QStringList>

#include <vector>

class Fyrel : public ModuleBase
{
public:
    Fyrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
          std::map<QString, s_connect> outputs);
    ~Fyrel() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

    // The plain network's byte count inside the enciphered model file.
    static constexpr int kModelByteSize = 5380663;
    static constexpr int kWindowsPerBatch = 32;
    static constexpr int kWindowSamples = 256;
    static constexpr int kBatchSamples = kWindowsPerBatch * kWindowSamples;
    static_assert(kWindowSamples == kSpikeWindowSamples && kBatchSamples == kSpikeBatchSamples,
                  "the calculation core counts the module's batches");
    static constexpr int kColumns = 16;
    static constexpr int kRows = 3;
    static constexpr int kSegmentSamples = 16;
    static constexpr int kSegments = kBatchSamples / kSegmentSamples;
    static constexpr int kInputRows = 320;
    static constexpr int kVisuRows = 8320;

    struct ElectrodeRef
    {
        qint32 first = -1;
        qint32 second = -1;
    };

private:
    int initModule();
    int initTensorFlow(const QString &path);
    int calculateBatch();
    int calculateTensorFlow(std::vector<float> values, std::vector<int64_t> dims);
    static std::vector<std::vector<float>> tensorsToVectors(const std::vector<Inference::Tensor *> &tensors);
    void resetBatch();
    bool spikeAt(int b, float p, DorvikSeg &seg);
    int findChannelIndex(const QString &name) const;
    ElectrodeRef lookupElectrode(const QString &name) const;
    static QString normalizeElectrodeLabel(const QString &label);
    static QString modelPath();
    // Batch sample t of a channel; t below 0 (down to -m_tailSamples) reads the batch before.
    float raw(int t, int channel) const
    {
        return t >= 0 ? m_rawBuffer[size_t(t) * size_t(m_channelCount) + size_t(channel)]
                      : m_previousTail[size_t(t + m_tailSamples) * size_t(m_channelCount) + size_t(channel)];
    }

    Parameter<QString> m_elec4ClustFix{QStringLiteral("elec4ClustFix")};
    Parameter<float> m_chMeanMax{QStringLiteral("chMeanMax")};
    Parameter<float> m_pMin{QStringLiteral("pMin")};
    Parameter<float> m_minDistSec{QStringLiteral("MINDISTSEC")};
    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_input4Visu{QStringLiteral("Input4Visu"), true, true};
    ConnectorBin m_output{QStringLiteral("Output"), true};

    bool m_initStarted = false;
    QString m_clusterElectrodesText;
    QStringList m_clusterList;
    int m_samplesPerCycle = 0;
    double m_samplingRate = 0.0;
    int m_minDistSamples = 0;
    qint64 m_samplesperstride = 256;
    int m_cyclesPerStride = 0;
    int m_cycleCountdown = 0;
    s_Cyple m_cyclePos;
    int m_channelCount = 0;
    std::vector<std::vector<ElectrodeRef>> m_montageFirst;
    std::vector<std::vector<ElectrodeRef>> m_montageSecond;
    std::vector<int64_t> m_tensorDims;
    std::vector<float> m_inputTensor;
    std::vector<float> m_rawBuffer;
    // The last samples of the batch analysed before, which the peak search of a candidate at the
    // start of the next batch reaches into; 0 samples before the first batch and after a failed
    // one, whose samples may not lead up to the next batch.
    std::vector<float> m_previousTail;
    // The visualisation rows of the batch before that lie just before this batch's window, as
    // many as the tail above, channel after channel: the excerpt of a spike whose peak lies before
    // the batch begins there. Valid when the tail is.
    std::vector<float> m_previousVisu;
    int m_tailSamples = 0;
    int m_tensorPos = 0;
    int m_rawPos = 0;
    int m_windowCount = 0;
    std::vector<int> m_clusterIndex;
    int m_segmentId = 0;
    double m_eegMultiFactor = 10.0;
    s_ParamBlockType1 m_paramBlock;
    std::vector<std::vector<float>> m_networkResult;
    std::vector<DorvikSeg> m_pendingSegments;
    Inference::Graph *m_graph = nullptr;
    Inference::Session *m_session = nullptr;
};
