#include "CavrelAlg.h"

#include "PlatformSystem.h"
#include "tf_utils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include <unistd.h>

const char *const CavrelAlg::kParameterFileName = "seizure_burden_params.json";
const char *const CavrelAlg::kModelFileName = "seizure_burden_c_api.dat";

namespace {

// A parameter file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxParameterFileBytes = 1024 * 1024;
// The input buffer is allocated once per initialisation; parameters asking for more than this
// many floats (1 GiB) do not describe a network the runner can feed.
constexpr qint64 kMaxBufferFloats = qint64(1) << 28;
constexpr qint32 kMaxCyclesPerUnit = 7200;

double cycleCount(const s_Cyple &p) { return double(p.cycleNum) + p.sampleOffset; }

// How far `earlier` lies before `later`, in cycles (positions with one sample per cycle).
double cyclesBefore(const s_Cyple &earlier, const s_Cyple &later) { return cycleCount(later) - cycleCount(earlier); }

QStringList splitLabel(const std::string &label) { return QString::fromStdString(label).split(QLatin1Char('-')); }

}  // namespace

CavrelAlg::CavrelAlg(const QString &resourcesFolder) : m_resourcesFolder(resourcesFolder) {}

CavrelAlg::~CavrelAlg() { releaseNetwork(); }

void CavrelAlg::addError(const QString &message)
{
    if (!m_errorText.isEmpty()) m_errorText += QStringLiteral(" | ");
    m_errorText += message;
    // Only the newest messages are kept: a failure that repeats every cycle over days (a host
    // handing blocks of a wrong size) would otherwise grow the text without end. The oldest ones
    // go whole, at a separator, once the text is twice what is kept.
    if (m_errorText.size() > 2 * kErrorTextKept) {
        const int separator = m_errorText.indexOf(QLatin1String(" | "), m_errorText.size() - kErrorTextKept);
        if (separator < 0)
            m_errorText = m_errorText.right(kErrorTextKept);
        else
            m_errorText.remove(0, separator + 3);
    }
}

void CavrelAlg::releaseNetwork()
{
    if (m_session) tf_utils::CloseModelSession(m_session);
    m_session = nullptr;
    if (m_graph) tf_utils::ReleaseGraph(m_graph);
    m_graph = nullptr;
}

void CavrelAlg::cleanUp() { releaseNetwork(); }

QString CavrelAlg::normalizeElectrodeName(const QString &name)
{
    static const char *const kNames[][2] = {
        {"T3", "T7"},
        {"T4", "T8"},
        {"T5", "P7"},
        {"T6", "P8"},
        {"SQ_P", "__SubQUNEEG__SQ_P"},
        {"SQ_C", "__SubQUNEEG__SQ_C"},
        {"SQ_D", "__SubQUNEEG__SQ_D"},
    };
    for (const auto &n : kNames)
        if (name.compare(QLatin1String(n[0]), Qt::CaseInsensitive) == 0) return QLatin1String(n[1]);
    return name;
}

int CavrelAlg::readModelParameterFile(const QString &path)
{
    const QString prefix = QStringLiteral("Lib CavrelAlg::readModelParameterFile - ");
    // Only a regular file is opened: a FIFO under the name would hold the initialisation at
    // open() waiting for a writer.
    QString problem;
    const int fd = PlatformSystem::openRegularFileForReading(path, problem);
    QFile file;
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle))
        ::close(fd);
    if (!file.isOpen()) {
        addError(prefix + QStringLiteral("Opening parameter file failed."));
        return -1;
    }
    const QByteArray bytes = file.read(kMaxParameterFileBytes + 1);
    const QJsonDocument doc = bytes.size() > kMaxParameterFileBytes ? QJsonDocument() : QJsonDocument::fromJson(bytes);
    if (doc.isNull()) {
        addError(prefix + QStringLiteral("QJsonDocument parsing failed."));
        return -1;
    }
    const QJsonObject o = doc.object();
    for (const char *key : {"model_byte_size", "units_per_tf_session", "delay_units", "units_per_window", "time_unit",
                            "allow_non_available_channels"}) {
        if (!o.contains(QLatin1String(key))) {
            addError(prefix + QStringLiteral("The parameter '%1'.").arg(QLatin1String(key)));
            return -1;
        }
    }
    m_modelByteSize = o.value(QStringLiteral("model_byte_size")).toInt();
    m_T = o.value(QStringLiteral("units_per_tf_session")).toInt();
    m_L = o.value(QStringLiteral("delay_units")).toInt();
    m_W = o.value(QStringLiteral("units_per_window")).toInt();
    m_timeUnit = o.value(QStringLiteral("time_unit")).toDouble();
    m_allowNonAvailableChannels = o.value(QStringLiteral("allow_non_available_channels")).toBool();

    m_inputMontage.clear();
    const QJsonArray montages = o.value(QStringLiteral("input_montage")).toArray();
    for (const QJsonValue &m : montages) {
        Montage montage;
        for (const QJsonValue &d : m.toArray()) {
            const QStringList parts = d.toString().split(QLatin1Char('-'));
            // The reader needs a positive and a negative part; a derivation without "-" names
            // only one electrode and cannot be built.
            if (parts.size() < 2) {
                addError(prefix + QStringLiteral("Invalid 'input_montage': derivation \"%1\" has no '-'.").arg(d.toString()));
                return -1;
            }
            montage.push_back({parts.at(0), parts.at(1)});
        }
        m_inputMontage.push_back(montage);
    }
    if (m_inputMontage.empty() || m_inputMontage.front().empty()) {
        addError(prefix + QStringLiteral("Invalid 'input_montage'."));
        return -1;
    }
    const size_t k = m_inputMontage.front().size();
    for (size_t i = 1; i < m_inputMontage.size(); ++i)
        if (m_inputMontage[i].size() < k) {
            addError(prefix + QStringLiteral("Invalid 'input_montage': montage %1 holds %2 derivations, fewer than the "
                                             "first montage's %3.")
                                  .arg(i + 1)
                                  .arg(m_inputMontage[i].size())
                                  .arg(k));
            return -1;
        }
    return checkModelParameters();
}

// Values that do not fit together would lead the buffer arithmetic out of the buffer.
int CavrelAlg::checkModelParameters()
{
    const QString prefix = QStringLiteral("Lib CavrelAlg::readModelParameterFile - ");
    QString problem;
    if (m_T <= 0 || m_W <= 0 || m_modelByteSize <= 0)
        problem = QStringLiteral("'units_per_tf_session', 'units_per_window' and 'model_byte_size' must be positive");
    else if (m_T <= m_W)
        problem = QStringLiteral("'units_per_tf_session' (%1) must exceed 'units_per_window' (%2)").arg(m_T).arg(m_W);
    else if (m_L < 0 || m_L >= m_T)
        problem = QStringLiteral("'delay_units' (%1) must lie within 0 ... %2").arg(m_L).arg(m_T - 1);
    else if (!(std::isfinite(m_timeUnit) && m_timeUnit > 0.0 && m_timeUnit <= kMaxCyclesPerUnit * 0.5))
        problem = QStringLiteral("'time_unit' must be a positive number of seconds");
    if (problem.isEmpty()) return 0;
    addError(prefix + QStringLiteral("The parameters do not fit together: ") + problem + QLatin1Char('.'));
    return -1;
}

int CavrelAlg::assertReferentialInput(const std::vector<std::string> &labels)
{
    if (labels.empty()) return 0;
    const QStringList first = splitLabel(labels.front());
    const QString reference = first.size() > 1 ? first.at(1) : QString();
    for (const std::string &label : labels) {
        const QStringList parts = splitLabel(label);
        if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty()) {
            addError(QStringLiteral("Lib CavrelAlg::assertReferentialInput - Reference electrode must be specified."));
            return -1;
        }
        if (parts.at(1) != reference) {
            addError(QStringLiteral("Lib CavrelAlg::assertReferentialInput - Input must have a common reference."));
            return -1;
        }
    }
    return 0;
}

int CavrelAlg::getChannelIndices(const Derivation &target, const std::vector<Source> &sources,
                                 std::pair<int, int> &pair)
{
    const QString p = normalizeElectrodeName(target.positive);
    const QString q = normalizeElectrodeName(target.negative);
    std::vector<Source> all = sources;
    const QString reference = sources.empty() ? QString() : sources.front().second;
    all.push_back({reference, reference});
    const int pseudo = int(all.size()) - 1;
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };

    int i = 0;
    while (i < int(all.size()) && !same(normalizeElectrodeName(all[i].first), p)) ++i;
    if (i == int(all.size())) {
        addError(QStringLiteral("Lib CavrelAlg::getChannelIndices - positive target electrode not found in positive "
                                "source electrodes: ") + p);
        pair = {-1, -1};
        return 1;
    }
    pair.first = i == pseudo ? -1 : i;
    if (same(normalizeElectrodeName(all[i].second), q)) {
        pair.second = -1;
        return 0;
    }
    int j = 0;
    while (j < int(all.size()) && !same(normalizeElectrodeName(all[j].first), q)) ++j;
    if (j < int(all.size())) {
        if (!same(all[i].second, all[j].second)) {
            addError(QStringLiteral("Lib CavrelAlg::getChannelIndices - input EEG must be in referential montage."));
            return -1;
        }
        pair.second = j == pseudo ? -1 : j;
        return 0;
    }
    addError(QStringLiteral("Lib CavrelAlg::getChannelIndices - negative target electrode not equal to negative "
                            "source electrode nor found in positive source electrodes: ") + q);
    pair = {-1, -1};
    return 1;
}

int CavrelAlg::prepareModelInputMontage(const std::vector<std::string> &labels)
{
    m_pairs.clear();
    m_K = int(m_inputMontage.front().size());
    m_M = 0;
    std::vector<Source> sources;
    for (const std::string &label : labels) {
        const QStringList parts = splitLabel(label);
        sources.push_back({parts.value(0), parts.value(1)});
    }
    for (const Montage &montage : m_inputMontage) {
        std::vector<std::pair<int, int>> pairs;
        bool complete = true;
        for (int k = 0; k < m_K; ++k) {
            std::pair<int, int> pair{-1, -1};
            const int found = getChannelIndices(montage[size_t(k)], sources, pair);
            if (found < 0) return -1;
            if (found == 1) {
                if (!m_allowNonAvailableChannels) {
                    addError(QStringLiteral("Lib CavrelAlg::prepareModelInputMontage - input channel could not be "
                                            "built, non-available channels are not allowed."));
                    return -1;
                }
                complete = false;
                break;
            }
            pairs.push_back(pair);
        }
        if (!complete) continue;
        m_pairs.insert(m_pairs.end(), pairs.begin(), pairs.end());
        ++m_M;
    }
    return 0;
}

int CavrelAlg::initialize(const std::vector<std::string> &channelNames, int samplesPerCycle, int offsetCycles)
{
    // Until it succeeds the runner is inert: a calculation after a failed initialisation must
    // not write into a buffer sized for other parameters.
    m_M = 0;
    const int result = initializeRunner(channelNames, samplesPerCycle, offsetCycles);
    if (result != 0) m_M = 0;
    return result;
}

int CavrelAlg::initializeRunner(const std::vector<std::string> &channelNames, int samplesPerCycle, int offsetCycles)
{
    try {
        // Without the installation's folder a relative path would read whatever files the host's
        // current folder holds.
        if (m_resourcesFolder.isEmpty() || QDir::isRelativePath(m_resourcesFolder)) {
            addError(QStringLiteral("Lib CavrelAlg::initialize - the installation's Resources folder is not known."));
            return -1;
        }
        const QString parameterPath = QDir(m_resourcesFolder).filePath(QLatin1String(kParameterFileName));
        if (readModelParameterFile(parameterPath) != 0) {
            addError(QStringLiteral("Lib CavrelAlg::initialize readModelParameterFile() - Failed to read model parameter "
                                    "file ") + parameterPath);
            return -1;
        }
        m_C = int(channelNames.size());
        if (m_C == 0) {
            addError(QStringLiteral("Lib CavrelAlg::initialize - No channels given."));
            return -1;
        }
        m_cycleTime = 0.5;
        const float x = float(2.0 * m_timeUnit);
        m_c = int(x + 0.5f);
        if (m_c < 1 || std::fabs((float(m_c) - x) / x) > 0.02f) {
            addError(QStringLiteral("Lib CavrelAlg::initialize - cycle time must be close to an integer fraction of 1 "
                                    "second. Cycle time = 0.5"));
            return -1;
        }
        m_S = samplesPerCycle;
        if (m_S != 80 && m_S != 125 && m_S != 250) {
            addError(QStringLiteral("Lib CavrelAlg::initialize - Unsupported sampling rate musst be 160/250/500 Hz"));
            return -1;
        }
        m_N = m_T - m_W;
        m_position = s_Cyple();
        m_position.samplesPerCycle = 1;
        // A run gives the probabilities of its window's N newest units, W ... T - 1; the first
        // run's window holds L units of zeros before the data, so its first new unit is unit
        // W - L of the EEG. The positions count from there, whatever W and L: unit u of the
        // EEG lies on its last cycle, c (u + 1) - 1, where the module's output row of the unit
        // lies too.
        m_position.sampleOffset = -1.0 - double(offsetCycles) - double(m_c) * double(m_T - m_W);
        m_unitIndex = m_L;
        m_cycleInUnit = 0;
        m_unitInRun = 0;
        m_historyLength = 1;  // the entry at index 0: no flag, no burden
        m_flagRing.assign(size_t(kHourlyUnits), 0);
        m_shortTimeCount = 0;
        m_hourlyCount = 0;
        m_events.clear();
        m_eventCounter = 0;
        m_runCount = 0;

        if (assertReferentialInput(channelNames) != 0 || prepareModelInputMontage(channelNames) != 0) return -1;

        // Each factor is bounded by the checks above, so the product of the unit's four fits in
        // 64 bits; the buffer's size is compared by division, as units times T can still wrap.
        const qint64 unitFloats = qint64(m_M) * m_K * m_S * m_c;
        if (unitFloats > kMaxBufferFloats / (qint64(m_T) + 4)) {
            addError(QStringLiteral("Lib CavrelAlg::initialize - the model's input of %1 units of %2 values is too large.")
                         .arg(m_T)
                         .arg(unitFloats));
            return -1;
        }
        m_inputShape[0] = 1;
        m_inputShape[1] = int64_t(m_T) * m_S * m_c;
        m_inputShape[2] = m_M;
        m_inputShape[3] = m_K;
        m_inputShape[4] = 1;
        m_buffer.assign(size_t(unitFloats * (qint64(m_T) + 4)), 0.0f);
        m_unitsShape[0] = 1;
        m_unitsShape[1] = m_T;
        m_units.assign(size_t(m_T), 0.0f);

        if (m_M == 0) {
            releaseNetwork();
            addError(QStringLiteral("Lib CavrelAlg::init - No Montage for Seizure detection could be build."));
            return 0;
        }
        if (initTensorFlow() != 0) {
            addError(QStringLiteral("Lib CavrelAlg::init - failed."));
            return -1;
        }
        // A network takes one input shape: one made for another sampling rate would fail every
        // run. A run on the empty buffer tells now.
        std::vector<float> trial;
        if (calculateTensorFlow(trial) != 0) {
            addError(QStringLiteral("Lib CavrelAlg::init - the model does not take %1 units of %2 samples of %3 "
                                    "derivations (%4 samples per cycle).")
                         .arg(m_T)
                         .arg(m_S * m_c)
                         .arg(m_K)
                         .arg(m_S));
            releaseNetwork();
            return -1;
        }
        // Nor can a network that gives another count than the N new units of a run: every run
        // would be refused for it.
        if (qint64(trial.size()) != qint64(m_N)) {
            addError(QStringLiteral("Lib CavrelAlg::init - the model gives %1 values a run, not the %2 new units of "
                                    "'units_per_tf_session' (%3) less 'units_per_window' (%4).")
                         .arg(qint64(trial.size()))
                         .arg(m_N)
                         .arg(m_T)
                         .arg(m_W));
            releaseNetwork();
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        addError(QStringLiteral("Lib CavrelAlg::initialize - out of memory."));
    } catch (...) {
        addError(QStringLiteral("Lib CavrelAlg::initialize - unexpected failure."));
    }
    return -1;
}

int CavrelAlg::initTensorFlow()
{
    const QString path = QDir(m_resourcesFolder).filePath(QLatin1String(kModelFileName));
    const QString failed = QStringLiteral("Failed to initialize tensor flow model ") + path;
    releaseNetwork();
    // The byte size must not promise more than the file holds: the reader would hand the
    // runtime a network cut short without noticing.
    const qint64 fileSize = QFileInfo(path).size();
    if (fileSize > 0 && m_modelByteSize > fileSize) {
        addError(QStringLiteral("Lib CavrelAlg::initTensorFlow - 'model_byte_size' %1 exceeds the %2 bytes of the "
                                "model file. ")
                     .arg(m_modelByteSize)
                     .arg(fileSize)
                 + failed);
        return -1;
    }
    m_graph = tf_utils::ImportModelGraph(QFile::encodeName(path).constData(), m_modelByteSize);
    if (!m_graph) {
        addError(QStringLiteral("Lib CavrelAlg::initTensorFlow - Can't load graph. ") + failed);
        return -1;
    }
    m_session = tf_utils::OpenModelSession(m_graph);
    if (!m_session) {
        addError(QStringLiteral("Lib CavrelAlg::initTensorFlow - Can't create session. ") + failed);
        return -1;
    }
    // Every run needs all three operations; a graph without one of them is refused here rather
    // than failing each run.
    m_inputOps.clear();
    m_outputOps.clear();
    for (const char *name : {"eeg_input", "units_per_sequence", "Identity_6"}) {
        Inference::Operation *op = Inference::graphOperationByName(m_graph, name);
        if (!op) {
            addError(QStringLiteral("Lib CavrelAlg::initTensorFlow - The graph has no operation '%1'. ")
                         .arg(QLatin1String(name))
                     + failed);
            releaseNetwork();
            return -1;
        }
        (std::strcmp(name, "Identity_6") == 0 ? m_outputOps : m_inputOps).push_back({op, 0});
    }
    return 0;
}

int CavrelAlg::calculateTensorFlow(std::vector<float> &output)
{
    output.clear();
    std::vector<Inference::Tensor *> inputs;
    std::vector<Inference::Tensor *> outputs(1, nullptr);
    const size_t inputFloats = size_t(m_inputShape[1] * m_inputShape[2] * m_inputShape[3]);
    inputs.push_back(tf_utils::MakeTensor(Inference::Float, m_inputShape, 5, m_buffer.data(), inputFloats * sizeof(float)));
    inputs.push_back(tf_utils::MakeTensor(Inference::Float, m_unitsShape, 2, m_units.data(), m_units.size() * sizeof(float)));
    int code = Inference::InvalidArgument;
    if (inputs[0] && inputs[1]) code = tf_utils::RunModelSession(m_session, m_inputOps, inputs, m_outputOps, outputs);
    if (code == 0 && outputs[0]) {
        const size_t n = Inference::tensorByteSize(outputs[0]) / sizeof(float);
        const float *data = static_cast<const float *>(Inference::tensorData(outputs[0]));
        if (data) output.assign(data, data + n);
    }
    std::vector<Inference::Tensor *> all = inputs;
    for (Inference::Tensor *t : outputs)
        if (t) all.push_back(t);
    all.erase(std::remove(all.begin(), all.end(), nullptr), all.end());
    tf_utils::ReleaseTensors(all);
    if (code != 0) {
        addError(QStringLiteral("Lib CavrelAlg::calculateTensorFlow - Error: calculation not possible on device. Code = ")
                 + QString::number(code));
        return -1;
    }
    return 0;
}

s_Cyple CavrelAlg::unitPosition(int k) const
{
    s_Cyple p = m_position;
    p.sampleOffset += double(m_c) * double(k + 1);
    return p;
}

void CavrelAlg::appendUnit(double probability, int k)
{
    const qint64 i = m_historyLength++;
    const uint8_t flag = probability >= kProbabilityThreshold ? 1 : 0;
    uint8_t &slot = m_flagRing[size_t(i % kHourlyUnits)];
    if (i >= kHourlyUnits) m_hourlyCount -= slot;
    if (i >= kShortTimeUnits) m_shortTimeCount -= m_flagRing[size_t((i - kShortTimeUnits) % kHourlyUnits)];
    slot = flag;
    m_hourlyCount += flag;
    m_shortTimeCount += flag;
    const double shortTime = double(m_shortTimeCount) / kShortTimeUnits;
    const double hourly = double(m_hourlyCount) / kHourlyUnits;
    m_runProbability[size_t(k)] = float(probability);
    m_runShortTime[size_t(k)] = float(shortTime);
    m_runHourly[size_t(k)] = float(hourly);
    m_runFlag[size_t(k)] = flag;
    // 0: burden low; 1: the short-time burden is high; 2: the hourly burden is high.
    m_runBurdenFlag[size_t(k)] = hourly >= kHourlyBurdenThreshold ? 2 : shortTime >= kShortTimeBurdenThreshold ? 1 : 0;
}

void CavrelAlg::detectSeizureEvents(int n, uint8_t previous)
{
    for (int k = 0; k < n; ++k) {
        const uint8_t flag = m_runFlag[size_t(k)];
        if (!m_events.empty() && m_events.back().open && previous && !flag) {
            SeizureEvent &e = m_events.back();
            e.open = false;
            e.end = unitPosition(k);
            e.changed = true;
        }
        if (!previous && flag) {
            SeizureEvent e;
            e.id = ++m_eventCounter;
            e.type = 0;
            e.begin = e.end = unitPosition(k);
            e.open = true;
            e.changed = true;
            m_events.push_back(e);
        }
        previous = flag;
    }
    if (!m_events.empty() && m_events.back().open) {
        m_events.back().end = unitPosition(n - 1);
        m_events.back().changed = true;
    }
}

void CavrelAlg::classifyStatusEpilepticus()
{
    const double hourWindow = double(kHourlyUnits) * m_c;
    const double shortWindow = double(kShortTimeUnits) * m_c;
    const s_Cyple first = unitPosition(0);
    std::vector<SeizureEvent *> candidates;
    for (SeizureEvent &e : m_events)
        if (e.type == 0 && cyclesBefore(e.end, first) < hourWindow) candidates.push_back(&e);
    for (int k = 0; k < m_N && !candidates.empty(); ++k) {
        const uint8_t burden = m_runBurdenFlag[size_t(k)];
        if (!burden) continue;
        const double window = burden == 2 ? hourWindow : shortWindow;
        const s_Cyple at = unitPosition(k);
        // The burden of unit k speaks for the events up to it: those under way at it and those
        // that ended less than the window before it. An event that begins after unit k (later
        // in the same run) waits for the burden of its own units.
        size_t upTo = candidates.size();
        while (upTo > 0 && cyclesBefore(candidates[upTo - 1]->begin, at) < 0) --upTo;
        while (upTo > 0 && cyclesBefore(candidates[upTo - 1]->end, at) < window) {
            --upTo;
            candidates[upTo]->type = 1;
            candidates[upTo]->changed = true;
            candidates.erase(candidates.begin() + std::ptrdiff_t(upTo));
        }
    }
}

CavrelAlgResult CavrelAlg::calculate(const float *samples, int count)
{
    CavrelAlgResult result;
    try {
        if (m_M == 0) return result;
        // Reads stay within the block: it must hold exactly one cycle of every channel. A
        // refused block changes nothing.
        const int stride = m_S;
        if (!samples || qint64(count) != qint64(m_C) * m_S) {
            addError(QStringLiteral("Lib CavrelAlg::calculate - a block of %1 samples does not hold %2 samples of %3 "
                                    "channels.")
                         .arg(count)
                         .arg(m_S)
                         .arg(m_C));
            result.status = -1;
            return result;
        }
        ++m_position.cycleNum;
        // Per time sample the derivations lie side by side in the buffer; they are written one
        // derivation at a time, so each reads its channels' samples in order.
        const size_t perSample = size_t(m_M) * size_t(m_K);
        float *cycleStart =
            m_buffer.data() + size_t((qint64(m_c) * m_unitIndex + m_cycleInUnit) * m_S) * perSample;
        for (size_t n = 0; n < m_pairs.size(); ++n) {
            const auto &pair = m_pairs[n];
            const float *positive = pair.first >= 0 ? samples + size_t(pair.first) * size_t(stride) : nullptr;
            const float *negative = pair.second >= 0 ? samples + size_t(pair.second) * size_t(stride) : nullptr;
            float *to = cycleStart + n;
            for (int j = 0; j < m_S; ++j, to += perSample) {
                const float value = (positive ? positive[j] : 0.0f) - (negative ? negative[j] : 0.0f);
                // A sample that is not a number (a gap, a saturated amplifier) enters as 0, so
                // it cannot poison the whole run.
                *to = std::isfinite(value) ? value : 0.0f;
            }
        }
        if (++m_cycleInUnit == m_c) {
            m_cycleInUnit = 0;
            ++m_unitIndex;
        }
        if (m_unitIndex < m_T) return result;
        m_unitIndex = m_W;
        ++m_runCount;

        std::vector<float> output;
        const bool ran = calculateTensorFlow(output) == 0;
        // The last W units go on to the next window whether or not the run succeeded: the
        // cycles that follow fill units W ... T - 1, so a window left unshifted would begin with
        // units one run older than the EEG after them.
        const size_t unitFloats = size_t(m_M) * size_t(m_K) * size_t(m_S) * size_t(m_c);
        const bool handedOn = size_t(m_N + m_W) * unitFloats <= m_buffer.size();
        if (handedOn)
            std::memmove(m_buffer.data(), m_buffer.data() + size_t(m_N) * unitFloats,
                         size_t(m_W) * unitFloats * sizeof(float));
        if (!ran) {
            addError(QStringLiteral("Lib CavrelAlg::calculate - Function calculateTensorFlow() returned with error."));
            result.status = -1;
            return result;
        }
        if (int(output.size()) != m_N) {
            addError(QStringLiteral("Lib CavrelAlg::calculate - result data is empty."));
            result.status = -1;
            return result;
        }
        // A probability must be one: a value outside [0, 1] or not a number means the network
        // is not the one the thresholds were made for, and would falsify every burden after it.
        for (float p : output)
            if (!(p >= 0.0f && p <= 1.0f)) {
                addError(QStringLiteral("Lib CavrelAlg::calculate - result value %1 is not a probability.").arg(double(p)));
                result.status = -1;
                return result;
            }

        m_runProbability.assign(size_t(m_N), 0.0f);
        m_runShortTime.assign(size_t(m_N), 0.0f);
        m_runHourly.assign(size_t(m_N), 0.0f);
        m_runFlag.assign(size_t(m_N), 0);
        m_runBurdenFlag.assign(size_t(m_N), 0);
        m_runFirstIndex = m_historyLength;
        // The flag of the unit before the run (the clear entry at index 0 before the first run),
        // read before the appends can reuse its slot.
        const uint8_t previousFlag = m_flagRing[size_t((m_runFirstIndex - 1) % kHourlyUnits)];
        for (int k = 0; k < m_N; ++k) appendUnit(output[size_t(k)], k);
        result.series = {m_runProbability, m_runShortTime, m_runHourly};

        if (!handedOn) {
            addError(QStringLiteral("Lib CavrelAlg::calculate - inputDataArray error."));
            result.series.clear();
            result.status = -1;
            return result;
        }

        detectSeizureEvents(m_N, previousFlag);
        m_unitInRun = 0;
        classifyStatusEpilepticus();

        for (SeizureEvent &e : m_events) {
            if (!e.changed) continue;
            result.events.push_back({e.begin, e.end, e.id, e.type});
            e.changed = false;
        }
        const s_Cyple after = unitPosition(m_N);
        while (!m_events.empty() && cyclesBefore(m_events.front().end, after) >= double(kHourlyUnits) * m_c)
            m_events.pop_front();
        return result;
    } catch (const std::bad_alloc &) {
        addError(QStringLiteral("Lib CavrelAlg::calculate - out of memory."));
    } catch (...) {
        addError(QStringLiteral("Lib CavrelAlg::calculate - unexpected failure."));
    }
    CavrelAlgResult failed;
    failed.status = -1;
    return failed;
}
