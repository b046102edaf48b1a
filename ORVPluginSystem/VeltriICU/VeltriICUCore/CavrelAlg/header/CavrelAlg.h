#pragma once
// The seizure-burden model runner: referential EEG arrives one 0.5-s cycle at a time and is
// copied, as the derivations of the model's input montages, into the network's input buffer;
// every N = T - W units the trained network runs over the last T units and yields one seizure
// probability per new unit. From the probabilities the runner keeps a short-time (1200 units)
// and an hourly (7200 units) seizure burden, opens and closes seizure events ("Seizure AC") and
// promotes them to status epilepticus ("Seizure ESE") while the burden is high.
//
// The model parameters ("seizure_burden_params.json") and the enciphered network
// ("seizure_burden_c_api.dat") are read from the installation's Resources folder, which the
// owner names when it constructs the runner; never from the process's current folder.
//
// Only what burdens and events still reach is kept: the probability flags of the last 7200
// units with running counts, and the events whose end lies within the last 7200 units, so memory
// stays flat however long the runner lives. Nothing here throws; failures are results with a
// message appended to errorText().
#include "KalvoCommon.h"
#include "Inference.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct SeizureEvent
{
    s_Cyple begin;
    s_Cyple end;
    qint32 id = 0;
    qint32 type = 0;  // 0 seizure, 1 status epilepticus
    bool open = false;
    bool changed = false;
};

struct CavrelAlgEvent
{
    s_Cyple begin;
    s_Cyple end;
    qint32 id = 0;
    qint32 type = 0;
};

struct CavrelAlgResult
{
    // Empty, or three series of N values: probabilities, short-time and hourly burdens.
    std::vector<std::vector<float>> series;
    std::vector<CavrelAlgEvent> events;
    int status = 0;  // 0 ok, -1 error
};

class CavrelAlg
{
public:
    static constexpr double kProbabilityThreshold = 0.75;
    static constexpr double kShortTimeBurdenThreshold = 0.9;
    static constexpr double kHourlyBurdenThreshold = 0.18;
    static constexpr int kShortTimeUnits = 1200;
    static constexpr int kHourlyUnits = 7200;
    static constexpr int kErrorTextKept = 32 * 1024;  // characters of the error text kept at least

    // resourcesFolder: the installation's Resources folder, holding both model files.
    explicit CavrelAlg(const QString &resourcesFolder);
    ~CavrelAlg();
    CavrelAlg(const CavrelAlg &) = delete;
    CavrelAlg &operator=(const CavrelAlg &) = delete;

    // Labels "electrode-reference" (one common reference), samples per cycle (80, 125 or 250),
    // the input's delay in cycles. 0 ready, -1 failed (errorText() says why). Starts afresh.
    int initialize(const std::vector<std::string> &channelNames, int samplesPerCycle, int offsetCycles);
    // One cycle: the channels one after the other in label order, S samples each. A block of
    // another count than C x S is refused (status -1) without being read.
    CavrelAlgResult calculate(const float *samples, int count);
    // Releases the loaded network (session and graph); a later initialize loads it again.
    void cleanUp();

    int units_per_tf_session() const { return m_T; }
    int units_per_window() const { return m_W; }
    int delay_units() const { return m_L; }
    double time_unit() const { return m_timeUnit; }
    int outputUnits() const { return m_N; }
    // c: the cycles of 0.5 s in one unit of the model.
    int cyclesPerUnit() const { return m_c; }
    int montageCount() const { return m_M; }
    // The runs due since initialisation, failed ones included: each took N units of the EEG.
    qint64 runCount() const { return m_runCount; }
    // Every failure's message, " | " between them; the newest of them once they grow long (at
    // least kErrorTextKept characters).
    const QString &errorText() const { return m_errorText; }

    static QString normalizeElectrodeName(const QString &name);
    // The model files' names within the Resources folder.
    static const char *const kParameterFileName;
    static const char *const kModelFileName;

private:
    struct Derivation
    {
        QString positive;
        QString negative;
    };
    using Montage = std::vector<Derivation>;
    using Source = std::pair<QString, QString>;

    int initializeRunner(const std::vector<std::string> &channelNames, int samplesPerCycle, int offsetCycles);
    int readModelParameterFile(const QString &path);
    int checkModelParameters();
    int assertReferentialInput(const std::vector<std::string> &labels);
    int prepareModelInputMontage(const std::vector<std::string> &labels);
    int getChannelIndices(const Derivation &target, const std::vector<Source> &sources, std::pair<int, int> &pair);
    int initTensorFlow();
    int calculateTensorFlow(std::vector<float> &output);
    void appendUnit(double probability, int k);
    void detectSeizureEvents(int n, uint8_t previousFlag);
    void classifyStatusEpilepticus();
    s_Cyple unitPosition(int k) const;
    void addError(const QString &message);
    void releaseNetwork();

    QString m_resourcesFolder;

    std::vector<Montage> m_inputMontage;
    qint32 m_L = 0, m_W = 0;
    double m_timeUnit = 0.0;
    qint32 m_modelByteSize = 0, m_N = 0, m_C = 0;
    s_Cyple m_position;
    std::vector<std::pair<int, int>> m_pairs;
    qint32 m_S = 0;
    double m_cycleTime = 0.5;
    bool m_allowNonAvailableChannels = false;

    Inference::Graph *m_graph = nullptr;
    Inference::Session *m_session = nullptr;
    int64_t m_inputShape[5] = {};
    std::vector<float> m_buffer;
    int64_t m_unitsShape[2] = {};
    std::vector<float> m_units;
    std::vector<Inference::Output> m_inputOps;
    std::vector<Inference::Output> m_outputOps;

    qint32 m_unitIndex = 0, m_T = 0, m_cycleInUnit = 0, m_c = 0, m_M = 0, m_K = 0, m_unitInRun = 0;
    std::deque<SeizureEvent> m_events;
    QString m_errorText;
    qint32 m_eventCounter = 0;
    qint64 m_runCount = 0;

    // History: the number of units since initialisation (with the initial entry at index 0),
    // the probability flags of the last 7200 of them and the set flags among the last 1200 and
    // 7200. The current run's units keep their probabilities, burdens and burden flags until
    // the run's events are classified.
    qint64 m_historyLength = 0;
    std::vector<uint8_t> m_flagRing;
    qint32 m_shortTimeCount = 0, m_hourlyCount = 0;
    std::vector<float> m_runProbability, m_runShortTime, m_runHourly;
    std::vector<uint8_t> m_runFlag, m_runBurdenFlag;
    qint64 m_runFirstIndex = 0;
};
