#include "Fyrel.h"

#include "ModuleSupport.h"
#include "SegmentBuffer.h"
#include "tf_utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace {

const char *const kDefaultClusterElectrodes = "FP2,F8,T8,P8,O2,FP1,F7,T7,P7,O1,F4,C4,P4,F3,C3,P3,FZ,CZ,PZ";
const char *const kInputOperation = "x";
const char *const kOutputOperation = "Identity_1";

// Columns of three bipolar derivations (first electrode minus second).
const char *const kMontage[16][3][2] = {
    {{"FP2", "F8"}, {"F8", "T8"}, {"T8", "P8"}},     {{"F8", "T8"}, {"T8", "P8"}, {"P8", "O2"}},
    {{"FP2", "F4"}, {"F4", "C4"}, {"C4", "P4"}},     {{"F4", "C4"}, {"C4", "P4"}, {"P4", "O2"}},
    {{"FP1", "F3"}, {"F3", "C3"}, {"C3", "P3"}},     {{"F3", "C3"}, {"C3", "P3"}, {"P3", "O1"}},
    {{"FP1", "F7"}, {"F7", "T7"}, {"T7", "P7"}},     {{"F7", "T7"}, {"T7", "P7"}, {"P7", "O1"}},
    {{"F8", "F4"}, {"F4", "FZ"}, {"FZ", "F3"}},      {{"F4", "FZ"}, {"FZ", "F3"}, {"F3", "F7"}},
    {{"T8", "C4"}, {"C4", "CZ"}, {"CZ", "C3"}},      {{"C4", "CZ"}, {"CZ", "C3"}, {"C3", "T7"}},
    {{"P8", "P4"}, {"P4", "PZ"}, {"PZ", "P3"}},      {{"P4", "PZ"}, {"PZ", "P3"}, {"P3", "P7"}},
    {{"F7", "FT9"}, {"FT9", "TP9"}, {"TP9", "P7"}},  {{"F8", "FT10"}, {"FT10", "TP10"}, {"TP10", "P8"}},
};

// Electrodes the input may lack, stood in for by the mean of two neighbours.
struct Substitute
{
    const char *electrode;
    const char *a;
    const char *b;
};
const Substitute kSubstitutes[] = {{"FT9", "F7", "T7"}, {"FT10", "F8", "T8"}, {"TP9", "T7", "P7"}, {"TP10", "T8", "P8"}};

// The anchor's amplitude: above every real amplitude, so the anchor wins its group. The anchor
// is the last spike emitted, and a candidate of the next batch within the merge distance of it
// is that spike seen again from the other side of the batch boundary.
constexpr double kAnchorAmplitude = 3.4028234663852886e38;

}  // namespace

Fyrel::Fyrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
             std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_elec4ClustFix, QLatin1String(kDefaultClusterElectrodes), parameters);
    registerParameter(&m_chMeanMax, QStringLiteral("40"), parameters);
    registerParameter(&m_pMin, QStringLiteral("0.5"), parameters);
    registerParameter(&m_minDistSec, QStringLiteral("0.08"), parameters);
    registerInput(&m_input);
    registerInput(&m_input4Visu);
    registerOutput(&m_output);
}

Fyrel::~Fyrel()
{
    if (m_session) tf_utils::CloseModelSession(m_session);
    if (m_graph) tf_utils::ReleaseGraph(m_graph);
}

QString Fyrel::modelPath()
{
    // The module lies in Modules/ of the application folder, beside Resources/; found from the
    // library's own path, never from the working folder of whoever loads it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&Fyrel::modelPath), &info) != 0 && info.dli_fname) {
        const QDir modules = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        return QDir::cleanPath(modules.absoluteFilePath(QStringLiteral("../Resources"))) + QStringLiteral("/fyrel.dat");
    }
    // No folder of the installation: no network, rather than one from the current folder.
    return QString();
}

QString Fyrel::normalizeElectrodeLabel(const QString &label)
{
    static const char *const renames[][2] = {{"T3", "T7"}, {"T4", "T8"}, {"T5", "P7"}, {"T6", "P8"}};
    for (const auto &r : renames)
        if (label.compare(QLatin1String(r[0]), Qt::CaseInsensitive) == 0) return QLatin1String(r[1]);
    return label;
}

int Fyrel::findChannelIndex(const QString &name) const
{
    const TimeSeriesInfo<2> info = m_input.getSrcTSInfo();
    const QString wanted = normalizeElectrodeLabel(name);
    for (size_t i = 0; i < info.channels.size(); ++i)
        if (normalizeElectrodeLabel(info.channels[i].label).compare(wanted, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

Fyrel::ElectrodeRef Fyrel::lookupElectrode(const QString &name) const
{
    const int index = findChannelIndex(name);
    if (index >= 0) return {index, -1};
    const QString normalised = normalizeElectrodeLabel(name);
    for (const Substitute &s : kSubstitutes)
        if (normalised.compare(QLatin1String(s.electrode), Qt::CaseInsensitive) == 0)
            return {findChannelIndex(QLatin1String(s.a)), findChannelIndex(QLatin1String(s.b))};
    return {-1, -1};
}

int Fyrel::initTensorFlow(const QString &path)
{
    if (path.isEmpty()) {
        qCritical().noquote().nospace() << "Fyrel::initTensorFlow - the installation's Resources folder is not known.";
        return -1;
    }
    // The file must hold the network's whole size: one cut at a block boundary deciphers without
    // complaint and would hand the runtime a network cut short.
    const qint64 fileSize = QFileInfo(path).size();
    if (fileSize > 0 && fileSize < kModelByteSize) {
        qCritical().noquote().nospace() << "Fyrel::initTensorFlow - the network file " << path << " holds " << fileSize
                                        << " bytes, fewer than the " << kModelByteSize << " of the network.";
        return -1;
    }
    m_graph = tf_utils::ImportModelGraph(QFile::encodeName(path).constData(), kModelByteSize);
    if (!m_graph) {
        qCritical().noquote().nospace() << "Fyrel::initTensorFlow - Can't load graph.";
        return -1;
    }
    m_session = tf_utils::OpenModelSession(m_graph);
    if (!m_session) {
        qCritical().noquote().nospace() << "Fyrel::initTensorFlow - Can't create session.";
        return -1;
    }
    return 0;
}

int Fyrel::init()
{
    // A module is initialised once: a second init would append to the channel and cluster
    // lists and load the network again.
    if (m_initStarted) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init() - the module is already initialised.";
        return -1;
    }
    m_initStarted = true;
    try {
        return initModule();
    } catch (const std::exception &e) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init() failed: " << e.what();
    } catch (...) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init() failed.";
    }
    return -1;
}

int Fyrel::initModule()
{
    m_clusterElectrodesText = m_elec4ClustFix.value();
    if (initTensorFlow(modelPath()) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init() - Failed to initialize tensor flow.";
        return -1;
    }
    TimeSeriesInfo<2> info = m_input.getSrcTSInfo();
    if (info.timeDim != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Invalid time dimension (=" << info.timeDim
                                        << ") for connector \"Input\"";
        return -1;
    }
    const int d = info.samplesPerCycle;
    m_samplesPerCycle = d;
    m_samplingRate = double(d) / ModuleSupport::toDouble(SecondsPerCycle);
    m_minDistSamples = int(std::floor(double(m_minDistSec.value()) * m_samplingRate));
    m_samplesperstride = 256;
    if (d <= 0 || 256 % d != 0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": SamplesPerCycle need to be a multiple of m_samplesperstride("
                                        << m_samplesperstride << ")";
        return -1;
    }
    m_cyclesPerStride = 256 / d;
    m_cycleCountdown = m_cyclesPerStride;
    // The module needs at least one channel: the fallback of a spike's channel and the
    // excerpts are taken per channel.
    if (info.channels.empty()) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init() - connector \"Input\" has no channels.";
        return -1;
    }

    info.first[0] = 1 - kInputRows;
    info.last[0] = 0;
    if (m_input.setTSInfo(info) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": setTSInfo() call for connector \"Input\" returned error.";
        return -1;
    }
    if (m_input.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": initialize() call for connector \"Input\" returned error.";
        return -1;
    }
    const double delay = ModuleSupport::toDouble(info.delay);
    m_cyclePos = s_Cyple();
    m_cyclePos.cycleNum = 0;
    m_cyclePos.sampleOffset = -delay - 64.0;
    m_cyclePos.samplesPerCycle = quint32(d);

    TimeSeriesInfo<2> visu = m_input4Visu.getSrcTSInfo();
    if (visu.timeDim != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init(): Invalid time dimension (=" << visu.timeDim
                                        << ") for connector \"Input4Visu\"";
        return -1;
    }
    visu.first[0] = 1 - kVisuRows;
    visu.last[0] = 0;
    if (m_input4Visu.setTSInfo(visu) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": setTSInfo() call for connector \"Input4Visu\" returned error.";
        return -1;
    }
    if (m_input4Visu.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": initialize() call for connector \"Input4Visu\" returned error.";
        return -1;
    }

    m_paramBlock.maxSegmentDelay = -(double(-kInputRows + 1) - 1.0 - delay) / m_samplingRate;
    m_paramBlock.maxSegmentLength = 0.0;
    m_paramBlock.referenceElectrode.clear();
    m_paramBlock.electrodes.clear();
    m_channelCount = int(info.channels.size());
    for (const s_TSChannel &ch : info.channels) {
        m_paramBlock.channels.emplace_back(ch.label, ch.reference);
        m_paramBlock.electrodes.push_back(ch.label);
    }
    m_clusterList = m_clusterElectrodesText.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const char *extra : {"FT9", "FT10", "TP9", "TP10"})
        if (findChannelIndex(QLatin1String(extra)) >= 0) m_clusterList << QLatin1String(extra);
    for (const QString &e : m_clusterList) m_paramBlock.electrodes4Clusters.push_back(e);
    m_paramBlock.samplesPerCycle = d;
    m_paramBlock.samplesPerSecond = m_samplingRate;
    m_paramBlock.MaxOffsetBeginEnd = 0.0;
    m_paramBlock.EEGMultiFactor = m_eegMultiFactor;
    QByteArray xml;
    param2xml(m_paramBlock, xml);
    if (m_output.setParameter(QLatin1String(kParamBlockSubtypePatterns), xml) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": setParameter() call for connector \"Output\" returned error.";
        return -1;
    }
    if (m_output.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }

    m_montageFirst.assign(kRows, std::vector<ElectrodeRef>(kColumns));
    m_montageSecond.assign(kRows, std::vector<ElectrodeRef>(kColumns));
    m_tensorDims = {kWindowsPerBatch, kWindowSamples, kColumns, kRows};
    m_inputTensor.assign(size_t(kBatchSamples) * kColumns * kRows, 0.0f);
    m_rawBuffer.assign(size_t(m_channelCount) * kBatchSamples, 0.0f);
    for (int c = 0; c < kColumns; ++c) {
        for (int r = 0; r < kRows; ++r) m_montageFirst[size_t(r)][size_t(c)] = lookupElectrode(QLatin1String(kMontage[c][r][0]));
        for (int r = 0; r < kRows; ++r) m_montageSecond[size_t(r)][size_t(c)] = lookupElectrode(QLatin1String(kMontage[c][r][1]));
    }
    for (int c = 0; c < kColumns; ++c) {
        bool missing = false;
        for (int r = 0; r < kRows; ++r)
            missing = missing || m_montageFirst[size_t(r)][size_t(c)].first < 0 || m_montageSecond[size_t(r)][size_t(c)].first < 0;
        if (!missing) continue;
        for (int r = 0; r < kRows; ++r) {
            m_montageFirst[size_t(r)][size_t(c)].first = -1;
            m_montageSecond[size_t(r)][size_t(c)].first = -1;
        }
    }
    for (const s_TSChannel &ch : info.channels) {
        const QString label = normalizeElectrodeLabel(ch.label);
        int index = -1;
        for (int i = 0; i < m_clusterList.size(); ++i)
            if (label.compare(m_clusterList[i], Qt::CaseInsensitive) == 0) index = i;
        m_clusterIndex.push_back(index);
    }
    resetBatch();
    return 0;
}

void Fyrel::resetBatch()
{
    m_tailSamples = 0;
    std::fill(m_inputTensor.begin(), m_inputTensor.end(), 0.0f);
    std::fill(m_rawBuffer.begin(), m_rawBuffer.end(), 0.0f);
    m_tensorPos = 0;
    m_rawPos = 0;
    m_windowCount = 0;
}

int Fyrel::calculate()
{
    try {
        return calculateBatch();
    } catch (const std::exception &e) {
        qCritical().noquote().nospace() << "Module " << getName() << ": calculate() failed: " << e.what();
    } catch (...) {
        qCritical().noquote().nospace() << "Module " << getName() << ": calculate() failed.";
    }
    resetBatch();
    return -1;
}

int Fyrel::calculateBatch()
{
    if (m_cycleCountdown > 0) return 0;
    m_cycleCountdown = m_cyclesPerStride;
    float *x = m_input.data();
    const int rows = m_input.rows();
    if (!x || rows < kWindowSamples || m_input.columns() < m_channelCount) return 0;
    auto at = [&](int j, int k) -> float & { return x[size_t(j) + size_t(rows) * size_t(k)]; };
    // The filter and the resampler before the module hand a gap on as samples held at 0 and
    // marked unreliable, not as samples that are not a number.
    const float *reliability = m_input.reliability();
    auto unreliable = [&](int j, int k) {
        return reliability && !(reliability[size_t(j) + size_t(rows) * size_t(k)] > 0.0f);
    };

    for (int k = 0; k < m_channelCount; ++k) {
        double s = 0.0;
        bool absent = false;
        for (int j = 0; j < kWindowSamples - 1; ++j) s += std::fabs(at(j + 1, k) - at(j, k));
        for (int j = 0; j < kWindowSamples && !absent; ++j) absent = unreliable(j, k);
        // A sample that is not a number or is marked unreliable (a gap, an electrode off) makes
        // the channel an artefact of this window like one too large would, instead of reaching
        // every channel through the average below, or the network seeing the signal step to 0.
        if (absent || !(s / double(kWindowSamples) <= double(m_chMeanMax.value())))
            for (int j = 0; j < kWindowSamples; ++j) at(j, k) = 0.0f;
    }
    // A channel set to zero above stays in the common average: it stands for an electrode at the
    // recording reference's potential, so the average cancels in every derivation with it, as in
    // the derivations the network was trained on, instead of putting the average into them.
    for (int j = 0; j < kWindowSamples; ++j) {
        double sum = 0.0;
        int count = 0;
        for (int k = 0; k < m_channelCount; ++k)
            if (m_clusterIndex[size_t(k)] != -1) {
                sum += at(j, k);
                ++count;
            }
        if (count == 0) continue;
        const double mean = sum / count;
        for (int k = 0; k < m_channelCount; ++k)
            if (m_clusterIndex[size_t(k)] != -1) at(j, k) = float(at(j, k) - mean);
    }
    auto electrode = [&](const ElectrodeRef &ref, int j, float &value) {
        if (ref.first < 0) return false;
        value = ref.second >= 0 ? (at(j, ref.first) + at(j, ref.second)) / 2.0f : at(j, ref.first);
        return true;
    };
    // A run that failed leaves the positions at the start, so a window never writes past either
    // buffer; the bound below holds that for any order of events.
    if (size_t(m_tensorPos) + size_t(kWindowSamples) * kColumns * kRows > m_inputTensor.size()
        || size_t(m_rawPos) + size_t(kWindowSamples) * size_t(m_channelCount) > m_rawBuffer.size())
        resetBatch();
    for (int j = 0; j < kWindowSamples; ++j) {
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r) {
                float a = 0.0f, b = 0.0f;
                if (electrode(m_montageFirst[size_t(r)][size_t(c)], j, a) && electrode(m_montageSecond[size_t(r)][size_t(c)], j, b))
                    m_inputTensor[size_t(m_tensorPos)] = -(a - b);
                ++m_tensorPos;
            }
        for (int k = 0; k < m_channelCount; ++k) m_rawBuffer[size_t(m_rawPos++)] = -at(j, k);
    }
    if (++m_windowCount < kWindowsPerBatch) return 0;
    m_windowCount = 0;

    if (calculateTensorFlow(m_inputTensor, {1, kWindowsPerBatch * kWindowSamples, kColumns, kRows}) != 0) {
        qCritical().noquote().nospace() << "Fyrel::calculate - Function calculateTensorFlow() returned with error.";
        resetBatch();
        return -1;
    }
    if (m_networkResult.empty() || m_networkResult.front().empty()) {
        qCritical().noquote().nospace() << "Module " << getName() << ":calculate() - result data is empty.";
        resetBatch();
        return -1;
    }
    const std::vector<float> R = m_networkResult.front();
    if (R.size() < size_t(2 * kSegments)) {
        qCritical().noquote().nospace() << "Module " << getName() << ":calculate() - result data holds " << R.size()
                                        << " values, fewer than " << 2 * kSegments << ".";
        m_networkResult.clear();
        resetBatch();
        return -1;
    }

    std::vector<DorvikSeg> L;
    const bool anchored = m_pendingSegments.size() == 1;
    if (anchored) L.push_back(m_pendingSegments.front());
    for (int g = 0; g < kSegments; ++g) {
        const float p = R[size_t(2 * g)];
        const float q = R[size_t(2 * g + 1)];
        // NaN compares false here, so it never makes a candidate.
        if (!(p >= m_pMin.value()) || std::isnan(q)) continue;
        int Q = 0;
        const float position = 8.0f * q + 8.0f;
        if (position > 15.0f) Q = 15;
        else if (position > 0.0f) Q = int(position);
        Q = std::min(std::max(Q, 0), 15);
        DorvikSeg seg;
        if (spikeAt(kSegmentSamples * g + Q, p, seg)) L.push_back(seg);
    }
    m_networkResult.clear();

    const size_t n = L.size();
    auto close = [&](size_t k, size_t l) {
        const double d = std::fabs(double(qint64(L[k].Begin.cycleNum) - qint64(L[l].Begin.cycleNum))
                                       * double(L[k].Begin.samplesPerCycle)
                                   + (L[k].Begin.sampleOffset - L[l].Begin.sampleOffset));
        return int(d) < m_minDistSamples;
    };
    std::vector<int> keep(n, 1);
    if (n >= 2) {
        for (size_t k = 0; k + 1 < n; ++k) {
            if (keep[k] <= 0) continue;
            size_t best = k;
            float bestAmplitude = float(L[k].Amplitude[0]);
            for (size_t l = k; l < n; ++l) {
                if (close(k, l)) {
                    if (float(L[l].Amplitude[0]) > bestAmplitude) {
                        best = l;
                        bestAmplitude = float(L[l].Amplitude[0]);
                    }
                    keep[l] = 0;
                }
            }
            keep[best] = 1;
        }
        // A later group can pick a candidate that an earlier group's winner had merged, so two
        // winners may still lie closer than the merge distance: strongest first, the earlier of
        // equals, a winner drops every weaker one close to it. The anchor, strongest of all,
        // drops those close to the spike the batch before emitted.
        std::vector<size_t> winners;
        for (size_t i = 0; i < n; ++i)
            if (keep[i] == 1) winners.push_back(i);
        std::stable_sort(winners.begin(), winners.end(),
                         [&](size_t a, size_t b) { return float(L[a].Amplitude[0]) > float(L[b].Amplitude[0]); });
        std::vector<size_t> stays;
        for (size_t i : winners) {
            if (std::any_of(stays.begin(), stays.end(), [&](size_t j) { return close(j, i); })) keep[i] = 0;
            else stays.push_back(i);
        }
    }
    if (anchored && n > 0) keep[0] = 0;
    m_pendingSegments.clear();
    std::vector<DorvikSeg> emitted;
    for (size_t i = 0; i < n; ++i)
        if (keep[i] == 1) emitted.push_back(L[i]);
    if (!emitted.empty()) {
        m_pendingSegments.push_back(emitted.back());
        m_pendingSegments.back().Amplitude = {kAnchorAmplitude};
    }
    m_output.data().clear();
    if (!emitted.empty()) segments2bin(emitted, m_output.data());
    // The peak search reaches e samples before a candidate, and one more for a trough's
    // neighbour.
    const int tail = std::min(int(std::ceil(kSpikeSearchSeconds * m_samplingRate)) + 1, kBatchSamples);
    const auto tailBegin = m_rawBuffer.end() - std::ptrdiff_t(tail) * m_channelCount;
    m_previousTail.assign(tailBegin, m_rawBuffer.end());
    // The next batch's visualisation window starts a batch later: its rows -tail to -1 are this
    // window's rows 8192 - tail to 8191.
    m_previousVisu.assign(size_t(tail) * size_t(m_channelCount), 0.0f);
    const float *visu = m_input4Visu.data();
    const int visuRows = m_input4Visu.rows();
    if (visu && visuRows >= kBatchSamples)
        for (int k = 0; k < std::min(m_channelCount, m_input4Visu.columns()); ++k)
            std::copy_n(visu + size_t(visuRows) * size_t(k) + size_t(kBatchSamples - tail), size_t(tail),
                        m_previousVisu.begin() + std::ptrdiff_t(tail) * k);
    resetBatch();
    m_tailSamples = tail;
    return 0;
}

bool Fyrel::spikeAt(int b, float p, DorvikSeg &seg)
{
    const int e = int(std::ceil(kSpikeSearchSeconds * m_samplingRate));
    const int last = kBatchSamples - 1;
    // The earliest sample there is: the start of the batch, or of the batch before's last samples.
    const int first = -m_tailSamples;
    // Before the run's first sample the stream holds what the band-pass made of the time before
    // the recording, the signal mirrored at that sample: a spike just after it has its mirror
    // image just before it. The peak and the troughs are looked for from that sample on, so a
    // spike there is timed on itself and not on its image or the turn between them.
    const double runStart = double(kBatchSamples) - m_cyclePos.sampleOffset
                            - double(m_cyclePos.cycleNum) * double(m_cyclePos.samplesPerCycle);
    const int from = runStart > double(first) ? int(std::min(std::ceil(runStart), double(kBatchSamples))) : first;
    bool chosen = false;
    int chosenChannel = -1;
    float A = -FLT_MAX;
    float bestProminence = -FLT_MAX;
    int m = 0, pre = 0, post = 0;
    for (int ch = 0; ch < m_channelCount; ++ch) {
        if (m_clusterIndex[size_t(ch)] == -1) continue;
        const int t0 = b - e;
        if (t0 < first + 1 || t0 > last - 1) continue;
        float G = FLT_MAX, T = 0.0f;
        for (int k = 0; k < 2 * e; ++k) {
            const int t = t0 + k;
            if (t < from + 1 || t > last - 1) continue;
            G = std::min(G, raw(t, ch));
            T = std::max(T, raw(t, ch));
        }
        int kp = -1;
        float bestScore = 0.0f;
        for (int k = e / 2 + 1; k < (3 * e) / 2; ++k) {
            const int t = t0 + k;
            if (t < from + 2 || t > last - 2) continue;
            const float v = raw(t, ch);
            if (!(v > raw(t - 1, ch) && v > raw(t + 1, ch) && v > raw(t - 2, ch) && v > raw(t + 2, ch))) continue;
            const float score = float(std::abs(k - e)) / (v - G + 1e-11f);
            if (kp < 0 || score < bestScore) {
                kp = k;
                bestScore = score;
            }
        }
        if (kp < 0) continue;
        const int tp = t0 + kp;
        float running = FLT_MAX;
        bool reset = false;
        // Troughs may lie before the batch, at negative samples: "none" lies before any sample.
        const int none = first - 1;
        int preTrough = none, postTrough = none;
        for (int k = 0; k < 2 * e; ++k) {
            const int t = t0 + k;
            if (t < from + 1 || t > last - 1) continue;
            if (t > tp && !reset) {
                running = FLT_MAX;
                reset = true;
            }
            const float v = raw(t, ch);
            if (!(v < raw(t - 1, ch) && v < raw(t + 1, ch))) continue;
            const float score = float(std::abs(t - tp)) / (T - v + 1e-8f);
            if (score < running) {
                running = score;
                if (t < tp) preTrough = t;
                else postTrough = t;
            }
        }
        const int preAt = preTrough != none ? preTrough : tp - 8;
        const int postAt = postTrough != none ? postTrough : tp + 8;
        if (tp < from || tp > last || preAt < from || preAt > last || postAt < from || postAt > last) continue;
        const float amplitude = std::max(std::fabs(raw(tp, ch) - raw(postAt, ch)), std::fabs(raw(tp, ch) - raw(preAt, ch)));
        // The spike is timed on the channel where its peak stands highest above the lowest
        // sample on either side. The largest swing from peak to one trough would often pick a
        // channel outside a wide field, where the common average turns the spike over and the
        // "peak" is a shoulder of it, up to e / 2 samples off the spike's own peak.
        float lowBefore = FLT_MAX, lowAfter = FLT_MAX;
        for (int t = std::max(t0, from + 1); t <= std::min(t0 + 2 * e - 1, last - 1); ++t) {
            if (t <= tp) lowBefore = std::min(lowBefore, raw(t, ch));
            if (t >= tp) lowAfter = std::min(lowAfter, raw(t, ch));
        }
        const float prominence = std::min(raw(tp, ch) - lowBefore, raw(tp, ch) - lowAfter);
        if (prominence > bestProminence) {
            bestProminence = prominence;
            chosen = true;
            chosenChannel = ch;
            A = amplitude;
            m = kp - e;
            pre = tp - preAt;
            post = postAt - tp;
        }
    }
    if (!chosen) {
        for (int ch = 0; ch < m_channelCount; ++ch)
            if (raw(b, ch) > -FLT_MAX) {
                chosenChannel = ch;
                A = raw(b, ch);
            }
        m = 0;
        pre = post = 0;
        if (chosenChannel < 0) return false;
    }
    const double z = double(b + m - kBatchSamples) + m_cyclePos.sampleOffset;
    const int before = std::max(pre, 4), after = std::max(post, 4);
    seg.Begin = {m_cyclePos.cycleNum, z - before, m_cyclePos.samplesPerCycle};
    seg.End = {m_cyclePos.cycleNum, z + after, m_cyclePos.samplesPerCycle};
    if (!(double(m_cyclePos.cycleNum) * double(m_cyclePos.samplesPerCycle) + seg.Begin.sampleOffset > 0.0)) return false;
    seg.Id = {double(m_segmentId++)};
    seg.channels = {1.0};
    seg.Amplitude = {double(A)};
    seg.Duration = {double(before + after)};
    seg.isSpike = {1.0};
    seg.ACNS_MT2 = QString::number(double(p), 'g', 6);
    seg.plusWave = {0.0};
    seg.spikeType = {1.0};
    seg.PotentialField.assign(size_t(m_clusterList.size()), 0.0);
    seg.Localization = {0.0};
    const int cluster = m_clusterIndex[size_t(chosenChannel)];
    seg.ClusterId = {double(cluster == -1 ? 0 : cluster)};
    seg.PeaktimeOffset = {double(before)};
    const int start = b + m;
    const float *visu = m_input4Visu.data();
    const int visuRows = m_input4Visu.rows();
    seg.RawEEGofSpike.reserve(size_t(m_channelCount) * 128);
    for (int k = 0; k < m_channelCount; ++k)
        for (int i = 0; i < 128; ++i) {
            const int row = start + i;
            // A peak before the batch begins its excerpt in the rows kept from the batch before;
            // rows outside both give 0.
            double v = 0.0;
            if (row < 0 && row >= -m_tailSamples)
                v = std::floor(double(m_previousVisu[size_t(m_tailSamples) * size_t(k) + size_t(row + m_tailSamples)])
                               * m_eegMultiFactor);
            else if (visu && row >= 0 && row < visuRows && k < m_input4Visu.columns())
                v = std::floor(double(visu[size_t(row) + size_t(visuRows) * size_t(k)]) * m_eegMultiFactor);
            if (std::isnan(v)) v = 0.0;
            seg.RawEEGofSpike.push_back(qint16(std::min(32767.0, std::max(-32768.0, v))));
        }
    return true;
}

int Fyrel::calculateTensorFlow(std::vector<float> values, std::vector<int64_t> dims)
{
    Inference::Operation *input = Inference::graphOperationByName(m_graph, kInputOperation);
    Inference::Operation *output = Inference::graphOperationByName(m_graph, kOutputOperation);
    if (!output || !input) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Error getting Tensor shape 0";
        return -1;
    }
    std::vector<Inference::Tensor *> inputs{
        tf_utils::MakeTensor(Inference::Float, dims.data(), int(dims.size()), values.data(), values.size() * sizeof(float))};
    std::vector<Inference::Tensor *> outputs(1, nullptr);
    int code = Inference::InvalidArgument;
    if (inputs[0])
        code = tf_utils::RunModelSession(m_session, {Inference::Output{input, 0}}, inputs, {Inference::Output{output, 0}}, outputs);
    if (code != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Error: calculation not possible on device. Code = " << code;
        tf_utils::ReleaseTensors(inputs);
        tf_utils::ReleaseTensors(outputs);
        return -1;
    }
    m_networkResult = tensorsToVectors(outputs);
    tf_utils::ReleaseTensors(inputs);
    tf_utils::ReleaseTensors(outputs);
    return 0;
}

std::vector<std::vector<float>> Fyrel::tensorsToVectors(const std::vector<Inference::Tensor *> &tensors)
{
    std::vector<std::vector<float>> result;
    for (Inference::Tensor *t : tensors) {
        std::vector<float> v;
        const void *data = t ? Inference::tensorData(t) : nullptr;
        if (data) {
            const size_t count = Inference::tensorByteSize(t) / sizeof(float);
            const float *f = static_cast<const float *>(data);
            v.assign(f, f + count);
        }
        result.push_back(std::move(v));
    }
    return result;
}

int Fyrel::cyclic()
{
    ++m_cyclePos.cycleNum;
    --m_cycleCountdown;
    // The anchor keeps its own cycle: its place in the recording does not move with the module's.
    return 0;
}

int Fyrel::cleanUp()
{
    return 0;
}

LIRRAN_MODULE_EXPORTS(Fyrel)
