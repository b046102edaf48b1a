/*
 * Lays a background, a gap and an activity window over the aEEG, ECG and EMG streams, prepares
 * filters for the ART and CHEW streams, and keeps the detector's state in step with the cycles.
 * The constructor registers the parameters with their default texts. init() copies their values,
 * finds the inputs by connector name, takes the largest input delay D, and turns the lengths in
 * seconds into row numbers and buffer sizes. Its steps build on each other: the cycle length T
 * comes first, then delays, windows, filters and the output. cyclic() then moves positions and
 * histories on by one cycle, and cleanUp() clears the run's state and releases the convolution
 * tasks.
 */
#include "Prenn.h"

#include "ModuleSupport.h"
#include "ParamBlock.h"
#include "PrennAlgorithms.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

// Both macros call getName(), so they work only where a member call is possible, lambdas that
// capture this included. nospace() adds no separator, so the text that follows has to bring its
// own, such as ": ".
#define PRENN_LOG qCritical().noquote().nospace() << "Module " << getName()
#define PRENN_DEBUG qDebug().noquote().nospace() << "Module " << getName()

// The base class gets the name and the connectors but not the parameters; those go to
// registerParameter() together with the default texts of the table.
Prenn::Prenn(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
             std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    // Defaults are kept as text because scalars, lists and expressions share one table. A new
    // parameter needs its row here and its copy at the top of init().
    const std::pair<ParameterBase *, const char *> table[] = {
        {&p_AEEG_ACT_WINDOW, "15"},
        {&p_AEEG_BG_WINDOW, "240"},
        {&p_AEEG_GAP_WINDOW, "60"},
        {&p_AEEG_BG_PERC, "50"},
        {&p_AEEG_ACT_PERC, "50"},
        {&p_AEEG_DET_MULTBL_LS, "1.6"},
        {&p_AEEG_DET_MULTBL_HS, "1.2"},
        {&p_AEEG_DET_ADDTBL_LS, "9"},
        {&p_AEEG_DET_ADDTBL_HS, "5"},
        {&p_AEEG_DET_BGMIN_LS, "2"},
        {&p_AEEG_DET_BGMIN_HS, "2"},
        {&p_AEEG_DET_BGMAX_LS, "20"},
        {&p_AEEG_DET_BGMAX_HS, "40"},
        {&p_AEEG_DET_ACTMIN_LS, "15"},
        {&p_AEEG_DET_ACTMIN_HS, "10"},
        {&p_AEEG_DET_FLATINC, "2"},
        {&p_AEEG_DET_FLAT_AMPMIN, "23"},
        {&p_AEEG_GROUP_ENABLE, "1"},
        {&p_AEEG_GROUPS, "d*[02468]$|z$,d*[13579]$|z$"},
        {&p_PAT_BG_WINDOW, "1800"},
        {&p_PAT_GAP_WINDOW, "60"},
        {&p_PAT_FREQ_MIN, "1.8"},
        {&p_PAT_FREQ_MAX, "14"},
        {&p_PAT_BG_PERC, "50"},
        {&p_PAT_FREQ_SPEAD, "20"},
        {&p_PAT_BG_DEFAULT, "15"},
        {&p_PAT_FREQDETPOLY, "1,2.5, 4 ,7 , 16"},
        {&p_PAT_AMPLDETPOLY, "100,   40 ,  20 ,  30 ,  40"},
        {&p_PAT_AMPL_CTRL, "0.5 ,  20,  30"},
        {&p_PAT_DET_MULTBL, "1.4"},
        {&p_PAT_DET_ADDTBL, "0"},
        {&p_ECG_ACT_WINDOW, "15"},
        {&p_ECG_BG_WINDOW, "240"},
        {&p_ECG_GAP_WINDOW, "60"},
        {&p_ECG_DET_MULTBL, "1.3"},
        {&p_ECG_DET_ADDBL, "20"},
        {&p_ECG_DET_MINACT, "100"},
        {&p_ECG_DET_MINBL, "0"},
        {&p_ECG_DET_MINCSI, "5"},
        {&p_EMG_ACT_WINDOW, "15"},
        {&p_EMG_BG_WINDOW, "240"},
        {&p_EMG_GAP_WINDOW, "30"},
        {&p_EMG_DET_MULTBL, "5"},
        {&p_EMG_DET_ADDBL, "1000"},
        {&p_EMG_DET_MINACT, "10000"},
        {&p_EMG_DET_MAJORITY_COND, "50"},
        {&p_EMG_DET_LLSEC, "2"},
        {&p_EMG_DET_RAISESEC, "7"},
        {&p_EMG_BG_PERC, "80"},
        {&p_EMG_AVGWINSLOW, "8"},
        {&p_COMBINATION_WINDOW, "20"},
        {&p_COMBINATION_CODE, "2,5,8,16,33"},
        {&p_MARKER_DIST_MIN, "120"},
        {&p_AEEG_DET_MARGINAL, "0.1"},
        {&p_AEEG_DET_ACTMIN_ZEROBL, "100"},
        {&p_PAT_DET_ACTMIN_ZEROBL, "100"},
        {&p_MODE_Trelm, "0"},
        {&p_AEEG_DET_BG_DEFAULT, "15"},
        {&p_ART_LLSEC_MAX, "30"},
        {&p_ALPHA_DET_PARAM, "0.6, 0.3, 5, 10, 0.5, 0.4, 3, 0.18"},
        {&p_CHEW_DET_PARAM, "0.05, 0.0118, 0.1, 1.5,  8, 4.0, 8"},
        {&p_PAT_DET_BLEXCLUDE, "0"},
    };
    for (const auto &entry : table) registerParameter(entry.first, QString::fromLatin1(entry.second), parameters);
    // The output is handed over by address, so it stays a member of this object and lives as long
    // as the module.
    registerOutput(&Output);
}

// Runs whether or not cleanUp() came before it, so the tasks may already have been deleted, or
// never created, when these calls are made.
Prenn::~Prenn()
{
    ORV_vslConvDeleteTask(&m_alphaTask);
    ORV_vslConvDeleteTask(&m_chewTask);
}

// Gives one sample as a double, or NaN when it is absent. NaN compares false with every number, so
// a caller has to test for it before using the value in a sum or a threshold.
double Prenn::sample(const ConnectorTSuBMfc *c, int row, int column)
{
    const size_t at = c->index(row, column);
    const float v = c->data()[at];
    return ModuleSupport::usable(v, c->reliability(), at) ? double(v) : std::nan("");
}

// Copies rows first to last, both included, of one column into `to`, which must hold last - first
// + 1 values: rows 10 to 13 write 4. Absent samples become NaN as in sample(). The plain index
// steps rely on the rows of a column lying next to each other in memory.
void Prenn::readColumn(const ConnectorTSuBMfc *c, int column, int first, int last, double *to)
{
    // An empty range leaves `to` untouched, so the caller can't count on NaN being there.
    if (last < first) return;
    const float *x = c->data() + c->index(first, column);
    const float *rel = c->reliability();
    if (rel) rel += c->index(first, column);
    const double absent = std::nan("");
    const int count = last - first + 1;
    // ModuleSupport::usable() without its branches, so that the loops run on vectors: a float is
    // finite exactly when its double is within the largest float.
    constexpr double largest = double(std::numeric_limits<float>::max());
    // The test for a reliability array is made once, outside the loops. Without such an array a
    // value needs only to be finite.
    if (rel) {
        for (int i = 0; i < count; ++i) {
            const double v = double(x[i]);
            // The single & evaluates both conditions without a jump; && would bring the branch
            // back. NaN fails the <= test and infinity exceeds the largest float, so both end up
            // as absent.
            to[i] = (std::fabs(v) <= largest) & (rel[i] > 0.0f) ? v : absent;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const double v = double(x[i]);
            to[i] = std::fabs(v) <= largest ? v : absent;
        }
    }
}

int Prenn::readInput(const QString &name, TSInput &in)
{
    in.source = in.connector->getSrcTSInfo();
    in.spc = in.source.samplesPerCycle;
    // A stream without samples per cycle has no rate: every window and delay would divide by 0.
    if (in.spc <= 0) {
        PRENN_LOG << ": connector \"" << name << "\" delivers " << in.spc << " samples per cycle.";
        return -1;
    }
    in.rate = in.spc / T;
    in.delay = (double(in.source.delay.numerator()) / in.rate) / double(in.source.delay.denominator());
    // Also catches a fraction with denominator 0, as the floating-point division then gives
    // infinity or NaN.
    if (!std::isfinite(in.delay) || in.delay < 0) {
        PRENN_LOG << ": connector \"" << name << "\" declares a delay that cannot be used.";
        return -1;
    }
    return 0;
}

// Asks the connector for the newest `rows` samples of each channel. It starts from in.source, so
// readInput() must have run for this input.
int Prenn::requestWindow(TSInput &in, const QString &name, int rows)
{
    // Windows beyond what the framework can hold are refused here, before any arithmetic wraps.
    if (rows < 1 || qint64(rows) * std::max<qint64>(1, in.source.size(1)) > ConnectorBase::kMaxElements) {
        PRENN_LOG << ": window of " << rows << " samples for connector \"" << name << "\" cannot be served.";
        return -1;
    }
    // Only the time range changes; channels and the rest stay as the source declares them. Index 0
    // is the newest sample, so 10 rows run from -9 to 0. The range has to be set before
    // initialize() is called.
    TimeSeriesInfo<2> info = in.source;
    info.first[0] = 1 - rows;
    info.last[0] = 0;
    if (in.connector->setTSInfo(info) != 0) {
        PRENN_LOG << ": setTSInfo() call for connector \"" << name << "\" returned error.";
        return -1;
    }
    if (in.connector->initialize() != 0) {
        PRENN_LOG << ": initialize() call for connector \"" << name << "\" returned error.";
        return -1;
    }
    return 0;
}

namespace {

// Rounds up and holds the result within ±1000000000, because converting a double outside the int
// range is undefined. NaN gives the negative limit, which the later length checks refuse as too
// small. Two such limits can still be added without leaving the int range.
int ceilInt(double x) { return std::isfinite(x) && std::fabs(x) < 1e9 ? int(std::ceil(x)) : (x > 0 ? 1000000000 : -1000000000); }
// The counterpart that rounds down, with the same limits: 2.9 gives 2 and -0.5 gives -1.
int floorInt(double x) { return std::isfinite(x) && std::fabs(x) < 1e9 ? int(std::floor(x)) : (x > 0 ? 1000000000 : -1000000000); }

}  // namespace

// Returns 0 on success and -1 at the first set-up that can't be served. A failed call leaves the
// members set up to that point, so the module is ready only after a 0. It can be called again:
// inputs, histories and counters are reset on the way.
int Prenn::init()
{
    PRENN_DEBUG << ": Prenn::init()...";
    AEEG_ACT_WINDOW = p_AEEG_ACT_WINDOW.value();
    AEEG_BG_WINDOW = p_AEEG_BG_WINDOW.value();
    AEEG_GAP_WINDOW = p_AEEG_GAP_WINDOW.value();
    AEEG_BG_PERC = p_AEEG_BG_PERC.value();
    AEEG_ACT_PERC = p_AEEG_ACT_PERC.value();
    AEEG_DET_MULTBL_LS = p_AEEG_DET_MULTBL_LS.value();
    AEEG_DET_MULTBL_HS = p_AEEG_DET_MULTBL_HS.value();
    AEEG_DET_ADDTBL_LS = p_AEEG_DET_ADDTBL_LS.value();
    AEEG_DET_ADDTBL_HS = p_AEEG_DET_ADDTBL_HS.value();
    AEEG_DET_BGMIN_LS = p_AEEG_DET_BGMIN_LS.value();
    AEEG_DET_BGMIN_HS = p_AEEG_DET_BGMIN_HS.value();
    AEEG_DET_BGMAX_LS = p_AEEG_DET_BGMAX_LS.value();
    AEEG_DET_BGMAX_HS = p_AEEG_DET_BGMAX_HS.value();
    AEEG_DET_ACTMIN_LS = p_AEEG_DET_ACTMIN_LS.value();
    AEEG_DET_ACTMIN_HS = p_AEEG_DET_ACTMIN_HS.value();
    AEEG_DET_FLATINC = p_AEEG_DET_FLATINC.value();
    AEEG_DET_FLAT_AMPMIN = p_AEEG_DET_FLAT_AMPMIN.value();
    // A switch is on only for exactly 1; 0, 2 or 0.5 all mean off. MODE_Trelm and
    // PAT_DET_BLEXCLUDE are read the same way.
    AEEG_GROUP_ENABLE = p_AEEG_GROUP_ENABLE.value() == 1.0f;
    AEEG_GROUPS = p_AEEG_GROUPS.value();
    PAT_BG_WINDOW = p_PAT_BG_WINDOW.value();
    PAT_GAP_WINDOW = p_PAT_GAP_WINDOW.value();
    PAT_FREQ_MIN = p_PAT_FREQ_MIN.value();
    PAT_FREQ_MAX = p_PAT_FREQ_MAX.value();
    PAT_BG_PERC = p_PAT_BG_PERC.value();
    PAT_FREQ_SPEAD = p_PAT_FREQ_SPEAD.value();
    PAT_BG_DEFAULT = p_PAT_BG_DEFAULT.value();
    PAT_FREQDETPOLY = p_PAT_FREQDETPOLY.value();
    PAT_AMPLDETPOLY = p_PAT_AMPLDETPOLY.value();
    PAT_AMPL_CTRL = p_PAT_AMPL_CTRL.value();
    PAT_DET_MULTBL = p_PAT_DET_MULTBL.value();
    PAT_DET_ADDTBL = p_PAT_DET_ADDTBL.value();
    ECG_ACT_WINDOW = p_ECG_ACT_WINDOW.value();
    ECG_BG_WINDOW = p_ECG_BG_WINDOW.value();
    ECG_GAP_WINDOW = p_ECG_GAP_WINDOW.value();
    ECG_DET_MULTBL = p_ECG_DET_MULTBL.value();
    ECG_DET_ADDBL = p_ECG_DET_ADDBL.value();
    ECG_DET_MINACT = p_ECG_DET_MINACT.value();
    ECG_DET_MINBL = p_ECG_DET_MINBL.value();
    ECG_DET_MINCSI = p_ECG_DET_MINCSI.value();
    EMG_ACT_WINDOW = p_EMG_ACT_WINDOW.value();
    EMG_BG_WINDOW = p_EMG_BG_WINDOW.value();
    EMG_GAP_WINDOW = p_EMG_GAP_WINDOW.value();
    EMG_DET_MULTBL = p_EMG_DET_MULTBL.value();
    EMG_DET_ADDBL = p_EMG_DET_ADDBL.value();
    EMG_DET_MINACT = p_EMG_DET_MINACT.value();
    EMG_DET_MAJORITY_COND = p_EMG_DET_MAJORITY_COND.value();
    EMG_DET_LLSEC = p_EMG_DET_LLSEC.value();
    EMG_DET_RAISESEC = p_EMG_DET_RAISESEC.value();
    EMG_BG_PERC = p_EMG_BG_PERC.value();
    EMG_AVGWINSLOW = p_EMG_AVGWINSLOW.value();
    COMBINATION_WINDOW = p_COMBINATION_WINDOW.value();
    COMBINATION_CODE = p_COMBINATION_CODE.value();
    MARKER_DIST_MIN = p_MARKER_DIST_MIN.value();
    AEEG_DET_MARGINAL = p_AEEG_DET_MARGINAL.value();
    AEEG_DET_ACTMIN_ZEROBL = p_AEEG_DET_ACTMIN_ZEROBL.value();
    PAT_DET_ACTMIN_ZEROBL = p_PAT_DET_ACTMIN_ZEROBL.value();
    MODE_Trelm = p_MODE_Trelm.value() == 1.0f;
    AEEG_DET_BG_DEFAULT = p_AEEG_DET_BG_DEFAULT.value();
    ART_LLSEC_MAX = p_ART_LLSEC_MAX.value();
    ALPHA_DET_PARAM = p_ALPHA_DET_PARAM.value();
    CHEW_DET_PARAM = p_CHEW_DET_PARAM.value();
    PAT_DET_BLEXCLUDE = p_PAT_DET_BLEXCLUDE.value() == 1.0f;

    // T divides nearly every length below, so a zero or negative cycle has to be refused before it
    // is computed.
    if (SecondsPerCycle.numerator() <= 0 || SecondsPerCycle.denominator() <= 0) {
        PRENN_LOG << ": init(): a cycle of " << SecondsPerCycle.numerator() << "/" << SecondsPerCycle.denominator()
                  << " seconds cannot be served.";
        return -1;
    }
    T = ModuleSupport::toDouble(SecondsPerCycle);
    // The combination window is rounded up to whole cycles: 20 s with T = 0.3 s gives 67 cycles.
    // Tc is then the length really covered, 20.1 s, and the later row counts use Tc rather than
    // the parameter.
    m_nComb = ceilInt(COMBINATION_WINDOW / T);
    // The history needs at least the current cycle; the windows must be real lengths.
    if (m_nComb < 1 || m_nComb > 100000 || !(MARKER_DIST_MIN >= 0 && MARKER_DIST_MIN < 1e8)) {
        PRENN_LOG << ": init(): COMBINATION_WINDOW and MARKER_DIST_MIN must be positive lengths.";
        return -1;
    }
    Tc = m_nComb * T;

    // Starting from fresh inputs keeps a connector of an earlier init() from counting as connected
    // when it is no longer in the map.
    m_aeegMin = TSInput();
    m_aeegMax = TSInput();
    m_ecg = TSInput();
    m_emg = TSInput();
    m_art = TSInput();
    m_chew = TSInput();
    m_ecgHasData = false;
    for (auto &entry : m_inputsTS) {
        if (!entry.second) continue;
        const TimeSeriesInfo<2> src = entry.second->getSrcTSInfo();
        // requestWindow() writes the time range into dimension 0, so time must lie there. The
        // check precedes the name lookup and therefore also applies to connectors whose name is
        // not used.
        if (src.timeDim != 0) {
            qCritical().noquote() << "Prenn::init() - TimeDim must be 0 for inputs of Prenn.";
            return -1;
        }
        TSInput *in = nullptr;
        if (entry.first == QLatin1String("AEEGMin")) in = &m_aeegMin;
        else if (entry.first == QLatin1String("AEEGMax")) in = &m_aeegMax;
        else if (entry.first == QLatin1String("ECG")) in = &m_ecg;
        else if (entry.first == QLatin1String("EMG")) in = &m_emg;
        else if (entry.first == QLatin1String("ART")) in = &m_art;
        else if (entry.first == QLatin1String("CHEW")) in = &m_chew;
        // A connector with an unknown name is skipped without an error. The names are compared
        // with their letter case.
        if (!in) continue;
        in->connector = entry.second;
        in->connected = true;
        // An ECG input whose first channel is labelled "_NODATA_bpm" still counts as connected and
        // gets its windows, but is marked as having no data and is excused from the check for 3
        // channels.
        if (in == &m_ecg)
            m_ecgHasData = !src.channels.empty() && src.channels[0].label != QLatin1String("_NODATA_bpm");
    }
    // The aEEG rules need both limits; with only one of the two connected the module works as if
    // there were no aEEG.
    m_aeegPresent = m_aeegMin.connected && m_aeegMax.connected;

    if (MODE_Trelm && !m_aeegPresent) {
        PRENN_LOG << "init(): Trelm mode without AEEG is not possible";
        return -1;
    }

    m_pattern = nullptr;
    m_patternConnected = false;
    for (auto &entry : m_inputsBin)
        if (entry.first == QLatin1String("PATTERN") && entry.second) {
            m_pattern = entry.second;
            m_patternConnected = true;
        }

    // The smallest distance between markers in cycles, rounded up: 120 s with T = 0.5 s gives 240.
    M = qint64(std::ceil(MARKER_DIST_MIN / T));
    // Places the last event of each kind M cycles before cycle 0, so the full distance has already
    // passed when the first cycle runs.
    for (qint64 &last : m_lastEvent) last = -M;
    m_combination.clear();
    // Each code is a bit mask over the detection columns, with bit j standing for column j: 5 is 1
    // + 4 and so sets columns 0 and 2.
    for (double code : COMBINATION_CODE) {
        // A fraction is cut off, and a code that is not finite or too large becomes a row of
        // zeros. The row is still added, so row numbers keep matching the positions in
        // COMBINATION_CODE.
        const long long bits = std::isfinite(code) && std::fabs(code) < 2e9 ? (long long)int(code) : 0;
        std::vector<int> row(kColumns);
        for (int j = 0; j < kColumns; ++j) row[size_t(j)] = int((bits >> j) & 1);
        m_combination.push_back(row);
    }

    QString patSubtype;
    QByteArray patBlock;
    if (m_patternConnected) {
        m_pattern->getSrcParameter(patSubtype, patBlock);
        if (patSubtype.compare(QLatin1String(kParamBlockSubtypePatterns), Qt::CaseInsensitive) != 0) {
            PRENN_LOG << "init(): Invalid SubType of connector 'Input':" << patSubtype
                      << ", expected: " << kParamBlockSubtypePatterns;
            return -1;
        }
        // The text may end at a zero byte before the block does. Only the part before it is
        // parsed, while setParameter() below receives the block unchanged.
        const int zero = patBlock.indexOf('\0');
        s_ParamBlockType1 block;
        if (xml2param(QString::fromUtf8(zero < 0 ? patBlock : patBlock.left(zero)), block) != 0) {
            PRENN_LOG << "init(): xml2param() call returned error.";
            return -1;
        }
        m_patDelay = block.maxSegmentDelay;
        m_patMaxLength = block.maxSegmentLength;
        m_patSpc = block.samplesPerCycle;
        // NaN would slip through the plain comparisons, hence the isfinite() tests. The upper
        // limits keep the row counts derived from these lengths moderate.
        if (m_patSpc <= 0 || !std::isfinite(m_patDelay) || m_patDelay < 0 || !std::isfinite(m_patMaxLength)
            || m_patMaxLength < 0 || m_patDelay > 1e6 || m_patMaxLength > 1e6) {
            PRENN_LOG << ": connector \"PATTERN\" declares " << m_patSpc << " samples per cycle, a delay of "
                      << m_patDelay << " s and segments of " << m_patMaxLength << " s, which cannot be served.";
            return -1;
        }
        m_patRate = m_patSpc / T;
        if (m_pattern->setParameter(patSubtype, patBlock) != 0) {
            PRENN_LOG << ": setParameter() call for connector \"Input\" returned error.";
            return -1;
        }
    }

    // Every connected input is read before a window is requested, because the window lengths
    // depend on the largest delay of them all.
    for (auto p : {std::make_pair(&m_aeegMin, "AEEGMin"), std::make_pair(&m_aeegMax, "AEEGMax"),
                   std::make_pair(&m_ecg, "ECG"), std::make_pair(&m_emg, "EMG"), std::make_pair(&m_art, "ART"),
                   std::make_pair(&m_chew, "CHEW")})
        if (p.first->connected && readInput(QLatin1String(p.second), *p.first) != 0) return -1;

    // D is the largest delay in seconds. An input that is ahead of the slowest one gets D minus
    // its own delay as extra rows: with aEEG at 2 s and ART at 5 s, the aEEG window reaches 3 s
    // further back, so both cover the same stretch of time.
    D = 0.0;
    if (m_patternConnected) D = std::max(D, m_patDelay);
    if (m_aeegPresent) D = std::max(D, m_aeegMin.delay);
    if (m_ecg.connected) D = std::max(D, m_ecg.delay);
    if (m_emg.connected) D = std::max(D, m_emg.delay);
    if (m_art.connected) D = std::max(D, m_art.delay);
    if (m_chew.connected) D = std::max(D, m_chew.delay);

    if (m_patternConnected) {
        // The pattern range ends D seconds before the cycle, counted in pattern samples and
        // rounded up.
        const int H_P = ceilInt(m_patRate * D);
        accessEnd = s_Cyple{0, double(-H_P), quint32(m_patSpc)};
        // The start lies back by the background, the gap, one cycle, the longest segment and one
        // second, then by the end offset and one more cycle. With the default windows, T = 1 s, 1
        // sample per cycle, segments up to 10 s and D = 5 s that is 1872 + 5 + 1, so -1878.
        accessBegin = s_Cyple{0,
                              -(std::ceil((PAT_BG_WINDOW + PAT_GAP_WINDOW + T + m_patMaxLength + 1) * m_patRate) + H_P
                                + std::ceil(T * m_patRate)),
                              quint32(m_patSpc)};
        if (m_pattern->initialize() != 0) {
            PRENN_LOG << ": initialize() call for connector \"PATTERN\" returned error.";
            return -1;
        }
        m_patBgRows = ceilInt(PAT_BG_WINDOW * m_patRate);
        // Whole cycles of pattern delay, rounded down by the cast: 2.5 s with T = 1 s gives 2.
        w_P = qint64(m_patDelay / T);
        // A lower and an upper value for each of the five points of PAT_AMPLDETPOLY, which is why
        // that list must have exactly five entries. The defaults 100, 40, 20, 30, 40 lie inside
        // the normal limits; the Trelm limits are higher.
        static const double kLowTrelm[5] = {120, 60, 60, 60, 60}, kHighTrelm[5] = {400, 200, 200, 200, 200};
        static const double kLow[5] = {70, 35, 18, 20, 20}, kHigh[5] = {120, 60, 30, 40, 40};
        std::copy(MODE_Trelm ? kLowTrelm : kLow, (MODE_Trelm ? kLowTrelm : kLow) + 5, lo);
        std::copy(MODE_Trelm ? kHighTrelm : kHigh, (MODE_Trelm ? kHighTrelm : kHigh) + 5, hi);
        if (PAT_AMPLDETPOLY.size() != 5) {
            PRENN_LOG << ": initialize() MIN/MAX vectors do not have the same size as PAT_AMPLDETPOLY";
            return -1;
        }
        // The threshold curve pairs every frequency point with an amplitude and divides by the
        // third control factor.
        if (PAT_FREQDETPOLY.size() != PAT_AMPLDETPOLY.size() || PAT_AMPL_CTRL.size() != 3 || PAT_AMPL_CTRL[2] == 0.0) {
            PRENN_LOG << ": init(): PAT_FREQDETPOLY needs as many values as PAT_AMPLDETPOLY and PAT_AMPL_CTRL three"
                         " values with a third that is not 0.";
            return -1;
        }
    }

    // Stays 0 without aEEG, which leaves the per-channel electrode tables of the ART part empty.
    n_ch = 0;
    if (m_aeegPresent) {
        // The window holds, from oldest to newest, Tc, the background, the gap, the activity and
        // the rows that make up for the difference in delay. One length serves both aEEG inputs,
        // so their equal rate and channel count are checked below.
        N_A = ceilInt((D - m_aeegMin.delay + AEEG_BG_WINDOW + Tc + AEEG_GAP_WINDOW + AEEG_ACT_WINDOW) * m_aeegMin.rate);
        if (requestWindow(m_aeegMin, QStringLiteral("AEEGMin"), N_A) != 0) return -1;
        if (requestWindow(m_aeegMax, QStringLiteral("AEEGMax"), N_A) != 0) return -1;
        const double r_A = m_aeegMin.rate;
        n_ch = m_aeegMax.source.size(1);
        // Row numbers count from the oldest row, and the ends B1 and A1 are included. With the
        // defaults, T = 1 s, 1 sample per second and no delay difference, N_A is 335: the
        // background is rows 20 to 259, the gap 260 to 319 and the activity 320 to 334. With a
        // delay of 2 s, d_A becomes 7.5 + 2, rounded up to 10 cycles.
        B0 = floorInt(r_A * Tc);
        B1 = ceilInt(AEEG_BG_WINDOW * r_A) + B0 - 1;
        A0 = ceilInt((AEEG_BG_WINDOW + AEEG_GAP_WINDOW) * r_A) + B0;
        A1 = ceilInt((AEEG_BG_WINDOW + AEEG_GAP_WINDOW + AEEG_ACT_WINDOW) * r_A) + B0 - 1;
        // Both aEEG inputs are read row for row; the rules need a background and at least two
        // activity samples (the activity window is halved), all inside the window.
        if (m_aeegMin.source.size(1) != n_ch || m_aeegMin.spc != m_aeegMax.spc || B1 < B0 || A1 - A0 + 1 < 2
            || A1 >= N_A) {
            PRENN_LOG << ": init(): the aEEG inputs (" << m_aeegMin.source.size(1) << " and " << n_ch
                      << " channels) or the aEEG windows cannot be served.";
            return -1;
        }
        m_groups.clear();
        if (AEEG_GROUP_ENABLE) {
            // The list is split at commas, so an expression can't contain one itself.
            for (const QString &expression : AEEG_GROUPS.split(QLatin1Char(','))) {
                const QRegularExpression re(expression, QRegularExpression::CaseInsensitiveOption);
                std::vector<int> members;
                for (int i = 0; i < n_ch && size_t(i) < m_aeegMax.source.channels.size(); ++i) {
                    const s_TSChannel &ch = m_aeegMax.source.channels[size_t(i)];
                    // Both electrodes of the derivation must match. With the defaults F4-C4 falls
                    // into the first group, F3-C3 into the second and Fz-Cz into both; F3-C4 falls
                    // into neither.
                    if (re.match(ch.label.trimmed()).hasMatch() && re.match(ch.reference.trimmed()).hasMatch())
                        members.push_back(i);
                }
                // A group without members is kept, so the group number still equals the
                // expression's position in the list.
                m_groups.push_back(members);
            }
        }
        // The module's own aEEG history needs no background: it covers the activity window, Tc and
        // the delay difference, 35 rows for 15 s + 20 s at 1 sample per second. cyclic() advances
        // it once per cycle.
        N_own = ceilInt((D - m_aeegMin.delay + AEEG_ACT_WINDOW + Tc) * r_A);
        TimeSeriesInfo<2> own = m_aeegMax.source;
        own.first[0] = 1 - N_own;
        own.last[0] = 0;
        m_ownAEEG.setTSInfo(own);
        if (m_ownAEEG.initialize(true) != 0) {
            PRENN_LOG << ": init(): the aEEG history of " << N_own << " samples cannot be made.";
            return -1;
        }
        // The event lies at the middle of the activity window: the rows after it and the input's
        // own delay, as the newest row of cycle c is sample c * spc - 1 - delay.
        d_A = ceilInt(((N_A - ((A1 - A0 + 1) * 0.5 + A0)) / r_A + m_aeegMin.delay) / T);
        m_min.assign(size_t(N_A) * size_t(n_ch), 0.0);
        m_max.assign(size_t(N_A) * size_t(n_ch), 0.0);
        m_aeegBackground.assign(size_t(n_ch), PrennAlgorithms::SlidingPercentile());
        // -1 is no cycle number the module counts, so the new background windows don't pass for
        // those of an earlier cycle.
        m_aeegBackgroundCycle = -1;
        m_channelNames.clear();
        // Names take the form "f3-c3", in lower case. A channel without a description still gets
        // an entry, so the list index remains the channel number.
        for (int i = 0; i < n_ch; ++i) {
            const s_TSChannel ch = size_t(i) < m_aeegMin.source.channels.size() ? m_aeegMin.source.channels[size_t(i)]
                                                                                 : s_TSChannel();
            m_channelNames << ch.label.trimmed().toLower() + QLatin1Char('-') + ch.reference.trimmed().toLower();
        }
    }

    // Lays out the windows for ECG and EMG and returns the results through the references. Unlike
    // the aEEG window, row 0 already belongs to the background, and the input's own delay is added
    // instead of the difference to D. With 240, 60 and 15 s, 1 sample per second and a delay of 2
    // s: N = 317, background 0 to 239, activity 300 to 314, warmUp = 2 + 317 = 319 and delay = 9.5
    // + 2, rounded up to 12 cycles.
    auto ruleRows = [&](TSInput &in, const char *name, double bg, double gap, double act, int &N, int &bEnd,
                        int &aBegin, int &aEnd, qint64 &warmUp, qint64 &delay) {
        N = ceilInt((bg + gap + act + in.delay) * in.rate);
        if (requestWindow(in, QLatin1String(name), N) != 0) return -1;
        bEnd = ceilInt(bg * in.rate) - 1;
        aBegin = ceilInt((bg + gap) * in.rate);
        aEnd = ceilInt((bg + gap + act) * in.rate) - 1;
        // The bounds are rounded one by one, so a short window at a low rate can come out empty; a
        // background of 0 s gives bEnd = -1.
        if (bEnd < 0 || aEnd < aBegin || aEnd >= N) {
            PRENN_LOG << ": init(): the windows of connector \"" << name << "\" hold no samples.";
            return -1;
        }
        warmUp = ceilInt(in.rate * in.delay) + N;
        // From the middle of the activity window to the cycle: its rows after it and the delay.
        delay = ceilInt(((N - ((aEnd - aBegin + 1) * 0.5 + aBegin)) / in.rate + in.delay) / T);
        return 0;
    };
    if (m_ecg.connected) {
        if (ruleRows(m_ecg, "ECG", ECG_BG_WINDOW, ECG_GAP_WINDOW, ECG_ACT_WINDOW, N_E, eB1, eA0, eA1, w_E, d_E) != 0)
            return -1;
        // Heart rate in channel 0 and the index in channel 2.
        if (m_ecgHasData && m_ecg.source.size(1) < 3) {
            PRENN_LOG << ": init(): connector \"ECG\" carries " << m_ecg.source.size(1) << " channels, 3 are needed.";
            return -1;
        }
    }
    if (m_emg.connected) {
        if (ruleRows(m_emg, "EMG", EMG_BG_WINDOW, EMG_GAP_WINDOW, EMG_ACT_WINDOW, N_M, mB1, mA0, mA1, w_M, d_M) != 0)
            return -1;
        n_EMG = m_emg.source.size(1);
        // One sliding background per channel; std::max() keeps a negative channel count from
        // turning into a huge size.
        m_emgBackground.assign(size_t(std::max(n_EMG, 0)), PrennAlgorithms::SlidingPercentile());
        m_emgBackgroundCycle = -1;
        U = floorInt(EMG_DET_RAISESEC * m_emg.rate);
        // The range test is written as a negation so that a NaN in EMG_AVGWINSLOW is refused as
        // well.
        if (!(EMG_DET_LLSEC != 0.0) || !(EMG_AVGWINSLOW >= 1.0 && EMG_AVGWINSLOW < 1e6)) {
            PRENN_LOG << ": init(): EMG_DET_LLSEC must not be 0 and EMG_AVGWINSLOW must be at least 1.";
            return -1;
        }
    }
    if (m_art.connected) {
        // The ART window follows the same timing as the aEEG history. At 200 samples per second,
        // with Tc = 20 s, a 15 s activity window and no delay difference, it has 7000 rows, of
        // which a0 = 4000 to a1 = 6999 are the activity.
        N_ART = ceilInt((D - m_art.delay + AEEG_ACT_WINDOW + Tc) * m_art.rate);
        if (requestWindow(m_art, QStringLiteral("ART"), N_ART) != 0) return -1;
        a0 = floorInt(m_art.rate * Tc);
        a1 = floorInt(AEEG_ACT_WINDOW * m_art.rate) + a0 - 1;
        // -1 marks an electrode that "ART" does not carry: 0 is its first channel.
        m_electrodeIndex.assign(size_t(n_ch), std::vector<int>(4, -1));
        // Both sides of the name comparison are trimmed and in lower case, as the lookups below
        // compare exactly.
        QStringList artNames;
        for (const s_TSChannel &ch : m_art.source.channels) artNames << ch.label.trimmed().toLower();
        // Gives the ART channel of an electrode, or -1 when it is not there. Should a name occur
        // twice, the later channel wins.
        auto find = [&](const QString &name) {
            int found = -1;
            if (name.isEmpty()) return found;
            for (int j = 0; j < artNames.size() && j < m_art.source.size(1); ++j)
                if (artNames[j] == name) found = j;
            return found;
        };
        // The four entries keep a fixed order: the neighbour of the first electrode, the first
        // electrode, the second electrode and the neighbour of the second.
        for (int i = 0; i < n_ch && size_t(i) < m_aeegMin.source.channels.size(); ++i) {
            const QString p = m_aeegMin.source.channels[size_t(i)].label.trimmed().toLower();
            const QString q = m_aeegMin.source.channels[size_t(i)].reference.trimmed().toLower();
            m_electrodeIndex[size_t(i)] = {find(PrennAlgorithms::neighbourElectrodeName(p, 0)), find(p), find(q),
                                           find(PrennAlgorithms::neighbourElectrodeName(q, 1))};
        }
        // The homologous derivation on the other hemisphere: the electrode numbers swap odd (left)
        // and even (right); a midline derivation has none.
        auto homologue = [](const QString &name) {
            // Splits the name into its letters and its trailing number: "c3" gives "c4", "p8"
            // gives "p7" and "t10" gives "t9". "cz" has no number and a name of digits alone has
            // no letters, so both give an empty text.
            int digits = name.size();
            while (digits > 0 && name[digits - 1].isDigit()) --digits;
            bool ok = false;
            const int number = name.mid(digits).toInt(&ok);
            if (digits == 0 || !ok || number <= 0) return QString();
            return name.left(digits) + QString::number(number % 2 == 1 ? number + 1 : number - 1);
        };
        m_homologueIndex.assign(size_t(n_ch), std::vector<int>{-1, -1});
        for (int i = 0; i < n_ch && size_t(i) < m_aeegMin.source.channels.size(); ++i) {
            const QString p = m_aeegMin.source.channels[size_t(i)].label.trimmed().toLower();
            const QString q = m_aeegMin.source.channels[size_t(i)].reference.trimmed().toLower();
            const QString hp = homologue(p), hq = homologue(q);
            // Only a derivation with both electrodes on the midline is skipped. If just one is, it
            // stays as it is: c3-cz pairs with c4-cz.
            if (hp.isEmpty() && hq.isEmpty()) continue;
            // A name that ART lacks gives -1. The pair is stored only when both electrodes are
            // found, so the entry holds either two channels or two times -1.
            const int jp = int(artNames.indexOf(hp.isEmpty() ? p : hp)), jq = int(artNames.indexOf(hq.isEmpty() ? q : hq));
            if (jp >= 0 && jq >= 0 && jp < m_art.source.size(1) && jq < m_art.source.size(1))
                m_homologueIndex[size_t(i)] = {jp, jq};
        }
    }
    if (m_chew.connected) {
        N_CHEW = ceilInt((D - m_chew.delay + AEEG_ACT_WINDOW + Tc) * m_chew.rate);
        if (requestWindow(m_chew, QStringLiteral("CHEW"), N_CHEW) != 0) return -1;
        // First row and length of the stretch to check, with rows counted from the oldest as for
        // ART.
        c0 = floorInt(m_chew.rate * Tc);
        chewCount = floorInt(AEEG_ACT_WINDOW * m_chew.rate);
        // The size is tested first because the tests after it read entries 0, 5 and 6. The last
        // one makes sure that the stretch ends inside the requested window.
        if (CHEW_DET_PARAM.size() < 7 || !(CHEW_DET_PARAM[5] > 0) || CHEW_DET_PARAM[6] == 0.0 || CHEW_DET_PARAM[0] == 0.0
            || chewCount < 2 || c0 + chewCount > N_CHEW) {
            PRENN_LOG << ": init(): the chewing check needs seven CHEW_DET_PARAM values (a positive sixth, a seventh"
                         " and a first that are not 0) and at least two samples in its window.";
            return -1;
        }
        // The kernel is a moving average over p5 seconds whose K weights add up to 1. At 200
        // samples per second with p5 = 4 and 3000 samples to check, K is 800, the shift 400 and
        // the buffers hold 3400 values. Convolved from position 0, output i + 400 averages inputs
        // i - 399 to i + 400, so the shift centres the average on sample i.
        const double p5 = CHEW_DET_PARAM[5];
        const int K = ceilInt(m_chew.rate * p5);
        m_chewShift = ceilInt(p5 * 0.5 * m_chew.rate);
        m_chewLength = chewCount + m_chewShift;
        m_chewKernel.assign(size_t(std::max(K, 1)), float(1.0 / K));
        m_chewIn.assign(size_t(m_chewLength), 0.0f);
        m_chewOut.assign(size_t(m_chewLength), 0.0f);
        // Releases the task of an earlier init() before the variable is overwritten; otherwise
        // that task would be lost.
        ORV_vslConvDeleteTask(&m_chewTask);
        if (ORV_vslsConvNewTask1D(&m_chewTask, 1, K, m_chewLength, m_chewLength) != 0) {
            PRENN_LOG << ": ORV_vslsConvNewTask1D failed";
            return -1;
        }
        const int start = 0;
        if (ORV_vslConvSetStart(m_chewTask, &start) != 0) {
            PRENN_LOG << ": ORV_vslConvSetStart failed";
            return -1;
        }
    }

    // At least one row, so presence flags and history also exist when the module runs without
    // aEEG.
    n = std::max(n_ch, 1);
    m_features.assign(size_t(8) * size_t(n), 0.0);
    m_presence.assign(size_t(kColumns) * size_t(n), 0);
    // Flags lie channel by channel, within a channel cycle by cycle, and within a cycle column by
    // column. cyclic() moves whole cycles at a time and depends on this layout.
    m_history.assign(size_t(n) * size_t(m_nComb) * kColumns, 0);
    m_patternHistory.clear();
    m_received.clear();
    m_all.clear();
    m_ready.clear();
    m_carried.clear();
    m_segmentCounter = 0;

    if (m_art.connected) {
        // A first value of 0 or less, or an empty list, switches the alpha check off; the other
        // values are then not required.
        const bool alphaOn = !ALPHA_DET_PARAM.empty() && ALPHA_DET_PARAM[0] > 0;
        if (alphaOn && ALPHA_DET_PARAM.size() < 8) {
            PRENN_LOG << ": init(): ALPHA_DET_PARAM needs eight values.";
            return -1;
        }
        if (alphaOn) {
            // Needs a0 and a1 from the ART set-up above, and sets m_lw and m_ld, which are checked
            // here and then size the convolution task.
            buildWaveletBank();
            if (m_ld < 2 || m_lw < 1) {
                PRENN_LOG << ": init(): the alpha check needs more than 5 s of \"ART\" in its activity window.";
                return -1;
            }
            if (initConvolution() != 0) return -1;
        }
    }

    // Tells the consumers what to expect: events up to D seconds late, segments of one cycle and
    // one position per cycle. The parameters have to be set before the output is initialized.
    s_ParamBlockType1 out;
    out.maxSegmentDelay = D;
    out.maxSegmentLength = T;
    out.samplesPerCycle = 1;
    out.samplesPerSecond = 0;
    QByteArray xml;
    param2xml(out, xml);
    if (Output.setParameter(QLatin1String(kParamBlockSubtypePatterns), xml) != 0) {
        PRENN_LOG << ": setParameter() call for connector \"Output\" returned error.";
        return -1;
    }
    if (Output.initialize() != 0) {
        PRENN_LOG << ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }
    // The third value is the samples per cycle and matches the 1 declared in the parameter block.
    m_outputPos = s_Cyple{0, 0.0, 1};
    // The delays decide how late an event can come out: every rule waits for the latest input.
    PRENN_DEBUG << ": input delays (s): pattern " << m_patDelay << ", aEEG " << m_aeegMin.delay << ", ECG "
                << m_ecg.delay << ", EMG " << m_emg.delay << ", ART " << m_art.delay << ", CHEW " << m_chew.delay
                << "; largest " << D;
    PRENN_DEBUG << "... Prenn::init() succeeded.";
    return 0;
}

// Computes a bank of complex wavelets from 4 to 32 Hz for the decimated ART signal, and sizes the
// work buffers. It checks nothing itself: init() refuses an m_ld or m_lw that is too small.
void Prenn::buildWaveletBank()
{
    const int ck = std::min(int(std::lround(64.0 * T)), m_art.spc);
    // With a very short cycle 64 * T rounds to 0, which would otherwise be a division by 0 in the
    // next line.
    const int safeCk = std::max(ck, 1);
    m_decimation = std::max(1, m_art.spc / safeCk);
    // The rate of every m_decimation-th sample: about 64 per second, exactly ck / T only when
    // the decimation divides the samples per cycle (250 per second gives 83.3, not 64).
    m_decimatedRate = m_art.rate / m_decimation;
    // 4 to 32 Hz is three octaves; with four steps per octave that makes 3 * 4 + 1 = 13
    // frequencies.
    const int nF = int(std::lround(std::log(8.0) * 4 / std::log(2.0))) + 1;
    m_waveletFreq.clear();
    m_alphaBand.clear();
    m_totalBand.clear();
    // The exponent grows by an equal step, so neighbouring frequencies differ by the factor
    // 2^(1/4), about 1.19: 4, 4.76, 5.66, 6.73, 8, 9.51 and so on. Of these, 6.73, 8 and 9.51 Hz
    // fall into the alpha band.
    float exponent = float(std::log(4.0));
    const float step = float((std::log(32.0) - std::log(4.0)) / (nF - 1));
    for (int k = 0; k < nF; ++k) {
        const double f = k == 0 ? std::exp(std::log(4.0)) : double(std::exp(exponent));
        m_waveletFreq.push_back(f);
        m_alphaBand.push_back(f > 6.5 && f < 10.0);
        // The ends of the band are 4 and 32 Hz up to the rounding of the single-precision steps.
        m_totalBand.push_back(f >= 4.0 - 1e-3 && f <= 32.0 + 1e-3);
        exponent += step;
    }
    // Three periods of the lowest frequency set the length of the whole bank: at 83.3 samples per
    // second 0.75 s is 62.5, rounded up to 63, plus 1 gives 64. Equal lengths let a single
    // convolution task fit all kernels.
    m_lw = int(std::ceil(3.0 / m_waveletFreq[0] * m_decimatedRate)) + 1;
    const int L_art = a1 - a0 + 1;
    // The activity window less 5 s, in decimated samples: 15 s at 250 per second is 3750 - 1250 =
    // 2500, and with a decimation of 3 that leaves 833. A window shorter than 5 s gives 0 instead
    // of a negative length.
    m_ld = (L_art - int(std::floor(5.0 * m_art.rate))) / m_decimation;
    if (L_art - int(std::floor(5.0 * m_art.rate)) < 0) m_ld = 0;
    m_kernelRe.assign(size_t(nF), std::vector<float>(size_t(std::max(m_lw, 0))));
    m_kernelIm.assign(size_t(nF), std::vector<float>(size_t(std::max(m_lw, 0))));
    for (int k = 0; k < nF; ++k) {
        const double f = m_waveletFreq[size_t(k)];
        // The envelope has dropped to 1/e after 0.75 periods, that is 0.19 s at 4 Hz and 0.09 s at
        // 8 Hz. The amplitude A therefore grows in proportion to the frequency.
        const double sigma2 = (0.75 / f) * (0.75 / f);
        const double A = std::sqrt(1.0 / (sigma2 * 3216.990877275948));
        for (int j = 0; j < m_lw; ++j) {
            // Time is 0 at the middle of the kernel. The cosine part is then symmetric and the
            // sine part antisymmetric, and together they give a magnitude that hardly depends on
            // the phase of the signal.
            const double t = (j - (m_lw - 1) * 0.5) / m_decimatedRate;
            const double envelope = std::exp(-t * t / sigma2);
            m_kernelRe[size_t(k)][size_t(j)] = float(A * envelope * std::cos(2 * M_PI * f * t));
            m_kernelIm[size_t(k)][size_t(j)] = float(A * envelope * std::sin(2 * M_PI * f * t));
        }
    }
    const size_t ld = size_t(std::max(m_ld, 0));
    m_x.assign(ld, 0.0f);
    m_re.assign(ld, 0.0f);
    m_im.assign(ld, 0.0f);
    m_largest.assign(ld, 0.0f);
    m_alphaDominant.assign(ld, 0);
}

// Creates the task for kernels of m_lw values with m_ld values in and out, so buildWaveletBank()
// must have run before. A task left from an earlier init() is deleted first.
int Prenn::initConvolution()
{
    ORV_vslConvDeleteTask(&m_alphaTask);
    int status = ORV_vslsConvNewTask1D(&m_alphaTask, 1, m_lw, m_ld, m_ld);
    if (status != 0) {
        PRENN_LOG << ": vsldConvNewTask1D failed. status=" << status;
        return -1;
    }
    const int start = 0;
    status = ORV_vslConvSetStart(m_alphaTask, &start);
    if (status != 0) {
        PRENN_LOG << ": vslConvSetStart failed. status=" << status;
        return -1;
    }
    return 0;
}

// Moves the module on by one cycle. Positions keep their sample offset and change only the cycle
// number, so the pattern range keeps its length while it slides.
int Prenn::cyclic()
{
    if (m_patternConnected) {
        ++accessBegin.cycleNum;
        ++accessEnd.cycleNum;
    }
    if (m_aeegPresent) m_ownAEEG.advance();
    ++m_outputPos.cycleNum;
    // Without a history length, the row m_nComb - 1 below would lie before the start of the
    // buffer.
    if (m_nComb > 0)
        for (int k = 0; k < n; ++k) {
            uint8_t *h = &flag(k, 0, 0);
            // Drops the oldest cycle and moves the others one place forward. The ranges overlap,
            // which std::copy allows because the target starts before the source. With m_nComb =
            // 3, rows 1 and 2 become 0 and 1, and row 2 is cleared for the new cycle; with m_nComb
            // = 1 nothing is copied and the single row is cleared.
            std::copy(h + kColumns, h + size_t(m_nComb) * kColumns, h);
            std::fill(h + size_t(m_nComb - 1) * kColumns, h + size_t(m_nComb) * kColumns, uint8_t(0));
        }
    return 0;
}

// Clears delays, window bounds, counters and histories. Another init() is needed before the next
// run, since it sets these values anew.
int Prenn::cleanUp()
{
    PRENN_DEBUG << ": cleanUp()";
    m_aeegMin.connected = m_aeegMax.connected = m_aeegPresent = false;
    m_patternConnected = false;
    m_emg.connected = m_ecg.connected = m_ecgHasData = false;
    m_patDelay = m_patMaxLength = m_patRate = 0.0;
    m_patSpc = 0;
    for (TSInput *in : {&m_aeegMin, &m_aeegMax, &m_ecg, &m_emg}) {
        in->delay = in->rate = 0.0;
        in->spc = 0;
    }
    B0 = B1 = A0 = A1 = N_A = N_own = 0;
    eB1 = eA0 = eA1 = N_E = mB1 = mA0 = mA1 = N_M = 0;
    w_P = w_E = w_M = d_A = d_E = d_M = 0;
    M = 0;
    for (qint64 &last : m_lastEvent) last = 0;
    m_detColumns = 0;
    m_segmentCounter = 0;
    U = 0;
    // Deletion depends on the connected flags from init(), so these two must not be reset before
    // this point.
    if (m_art.connected) ORV_vslConvDeleteTask(&m_alphaTask);
    if (m_chew.connected) ORV_vslConvDeleteTask(&m_chewTask);
    m_patternHistory.clear();
    m_carried.clear();
    m_aeegBackground.clear();
    m_emgBackground.clear();
    m_aeegBackgroundCycle = m_emgBackgroundCycle = -1;
    return 0;
}

LIRRAN_MODULE_EXPORTS(Prenn)
