#include "RhythmicPatterns.h"

#include "ModuleSupport.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const char *const kTerms[RhythmicPatterns::KindCount] = {"PD", "RDA", "RTA", "RAA"};

constexpr float kAbsent = std::numeric_limits<float>::quiet_NaN();

// Independent periodic trains followed at once (one per hemisphere and a generalised one).
constexpr int kTrainRuns = 3;

// Trains whose rates differ by more than this share are separate trains.
constexpr double kTrainRateTolerance = 0.1;

// An eye blink is a slow wave: wider than this at half its height (s). Discharges, sharp or
// blunt, are narrower.
constexpr double kBlinkMinWidth = 0.12;

// A pattern is one once it has lasted this many of its own cycles (the ACNS minimum duration
// of a rhythmic or periodic pattern).
constexpr double kMinCycles = 6.0;

// The least power of a discharge train's second and third harmonics, as a share of its first:
// brief discharges make a comb, a near-sinusoidal rhythm has almost all in its first line.
constexpr double kMinHarmonicShare = 0.3;

// Half the span around a discharge whose mean gives the train's field (s).
constexpr double kLockedHalfSpan = 0.2;

// Share of a rhythm's amplitude on posterior derivations that makes an alpha-band rhythm the
// posterior dominant rhythm.
constexpr double kPosteriorShare = 0.7;

// Electrode classes by the 10-20 names: frontopolar "Fp..", posterior "O..", "P.." and "PO..".
bool isFrontopolar(const QString &e)
{
    return e.startsWith(QLatin1String("fp"), Qt::CaseInsensitive);
}

bool isPosterior(const QString &e)
{
    return e.startsWith(QLatin1Char('o'), Qt::CaseInsensitive) || e.startsWith(QLatin1Char('p'), Qt::CaseInsensitive);
}

// The median of v (reordered); v must not be empty.
float median(std::vector<float> &v)
{
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(mid), v.end());
    return v[mid];
}

// Whether f lies at a whole multiple of base, within a quarter hertz (the spectral resolution of
// the default window) or a tenth of that multiple, whichever is larger.
bool isHarmonic(double f, double base)
{
    if (!(base > 0)) return false;
    const double k = std::max(1.0, std::round(f / base));
    return std::fabs(f - k * base) <= std::max(0.25, 0.1 * k * base);
}

}  // namespace

RhythmicPatterns::RhythmicPatterns(QString name, std::map<QString, QString> parameters,
                                   std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_windowLength, QStringLiteral("4"), parameters);
    registerParameter(&m_hop, QStringLiteral("1"), parameters);
    registerParameter(&m_bandLow, QStringLiteral("0.5"), parameters);
    registerParameter(&m_bandHigh, QStringLiteral("20"), parameters);
    registerParameter(&m_peakShare, QStringLiteral("0.2"), parameters);
    registerParameter(&m_peakProminence, QStringLiteral("8"), parameters);
    registerParameter(&m_minDuration, QStringLiteral("10"), parameters);
    registerParameter(&m_maxGap, QStringLiteral("1"), parameters);
    registerParameter(&m_deltaMax, QStringLiteral("4"), parameters);
    registerParameter(&m_thetaMax, QStringLiteral("8"), parameters);
    registerParameter(&m_alphaMax, QStringLiteral("13"), parameters);
    registerParameter(&m_pdWindow, QStringLiteral("10"), parameters);
    registerParameter(&m_pdRatio, QStringLiteral("3"), parameters);
    registerParameter(&m_pdMaxCv, QStringLiteral("0.25"), parameters);
    registerParameter(&m_pdFreqMin, QStringLiteral("0.5"), parameters);
    registerParameter(&m_pdFreqMax, QStringLiteral("3"), parameters);
    registerParameter(&m_pdRefractory, QStringLiteral("0.25"), parameters);
    registerParameter(&m_pdMinTransients, QStringLiteral("5"), parameters);
    registerParameter(&m_pdSeparation, QStringLiteral("0.4"), parameters);
    registerParameter(&m_localisationShare, QStringLiteral("0.5"), parameters);
    registerParameter(&m_maxSegmentLength, QStringLiteral("20"), parameters);
    registerParameter(&m_maxSegmentDelay, QStringLiteral("2"), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
}

RhythmicPatterns::~RhythmicPatterns()
{
    ORV_DftiFreeDescriptor(&m_fft);
}

int RhythmicPatterns::init()
{
    const auto refuse = [this](const QString &why) {
        qCritical().noquote().nospace() << "Module " << getName() << ": " << why;
        return -1;
    };
    TimeSeriesInfo<2> tsi = m_input.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    if (tsi.timeDim != 0 || tsi.samplesPerCycle <= 0 || !(secondsPerCycle > 0.0))
        return refuse(QStringLiteral("connector \"EEG\" delivers no usable series (time dimension %1, %2 samples per cycle).")
                          .arg(tsi.timeDim).arg(tsi.samplesPerCycle));
    if (tsi.channels.empty())
        return refuse(QStringLiteral("connector \"EEG\" carries no derivation; there is nothing to look for patterns in."));
    m_spc = tsi.samplesPerCycle;
    m_fs = m_spc / secondsPerCycle;
    m_channels = int(tsi.channels.size());
    m_delay = (long long)std::llround(ModuleSupport::toDouble(tsi.delay));

    const auto samples = [&](double seconds) {
        return seconds > 0 && seconds < 600 ? int(std::lround(seconds * m_fs)) : -1;
    };
    m_window = samples(m_windowLength.value());
    m_window += m_window % 2;
    m_hopSamples = samples(m_hop.value());
    m_pdSamples = samples(m_pdWindow.value());
    if (m_window < 16 || m_hopSamples < 1 || m_pdSamples < 16)
        return refuse(QStringLiteral("%1 samples per second give too few samples for the analysis windows "
                                     "(WindowLength %2 s, Hop %3 s, PdWindow %4 s).")
                          .arg(m_fs).arg(m_windowLength.value()).arg(m_hop.value()).arg(m_pdWindow.value()));
    m_binLow = int(std::ceil(m_bandLow.value() * m_window / m_fs));
    m_binHigh = int(std::floor(m_bandHigh.value() * m_window / m_fs));
    if (m_binLow < 2 || m_binHigh > m_window / 2 - 1 || m_binHigh - m_binLow < 4)
        return refuse(QStringLiteral("%1 samples per second cannot carry the band %2 to %3 Hz with %4 s windows.")
                          .arg(m_fs).arg(m_bandLow.value()).arg(m_bandHigh.value()).arg(m_windowLength.value()));
    if (!(m_deltaMax.value() > 0 && m_deltaMax.value() < m_thetaMax.value() && m_thetaMax.value() < m_alphaMax.value())
        || !(m_peakShare.value() > 0 && m_peakShare.value() < 1) || !(m_peakProminence.value() > 1)
        || !(m_pdRatio.value() > 0) || !(m_pdMaxCv.value() > 0) || !(m_pdFreqMin.value() > 0)
        || !(m_pdFreqMax.value() > m_pdFreqMin.value()) || !(m_pdRefractory.value() >= 0)
        || m_pdMinTransients.value() < 3 || !(m_pdSeparation.value() > 0) || !(m_minDuration.value() >= 0 && m_minDuration.value() <= 600) || !(m_maxGap.value() >= 0)
        || !(m_localisationShare.value() > 0 && m_localisationShare.value() <= 1))
        return refuse(QStringLiteral("detector parameters out of range."));
    m_pdRule.ratio = m_pdRatio.value();
    m_pdRule.maxCv = m_pdMaxCv.value();
    m_pdRule.minHz = m_pdFreqMin.value();
    m_pdRule.maxHz = m_pdFreqMax.value();
    m_pdRule.refractory = m_pdRefractory.value();
    m_pdRule.minTransients = m_pdMinTransients.value();
    m_pdRule.separation = m_pdSeparation.value();
    // The rhythmic rule judges the mean spectrum of the windows of the minimum duration.
    m_spectra = std::max(1, int(std::lround((m_minDuration.value() - m_windowLength.value()) / m_hop.value())) + 1);
    m_maxMissed = int(std::floor(m_maxGap.value() / m_hop.value() + 1e-9));
    // A reported part of a run ends where the pattern was last seen, which for periodic
    // discharges lies up to one and a half intervals before the step; the part is closed early
    // enough that the next step cannot carry it past the declared length.
    const double margin = m_hop.value() + 1.5 / m_pdFreqMin.value();
    const double longestFirst = std::max(m_windowLength.value() + (m_spectra - 1) * m_hop.value(), m_pdWindow.value());
    if (!(m_maxSegmentLength.value() >= longestFirst + margin))
        return refuse(QStringLiteral("MaxSegmentLength %1 s is shorter than the first reported part of a pattern can be (%2 s).")
                          .arg(m_maxSegmentLength.value()).arg(longestFirst + margin));
    m_maxChunkSamples = (long long)std::floor((m_maxSegmentLength.value() - margin) * m_fs);
    // How late a segment can leave after its End: the steps without the pattern that close a
    // run, the cycle in which a step is taken, the last discharge's distance from the step (or
    // the half span a rhythm is dated back by), and the input's own delay.
    m_halfSpan = (long long)(m_spectra - 1) * m_hopSamples / 2;
    const double latency = ((m_maxMissed + 1) * double(m_hopSamples) + m_spc + std::max(0LL, m_delay) + m_halfSpan) / m_fs
                           + 1.5 / m_pdFreqMin.value();
    const double maxSegmentDelay = std::max(m_maxSegmentDelay.value(), latency);

    m_ring = std::max(m_window, m_pdSamples) + m_spc + m_hopSamples;
    tsi.first[0] = 1 - m_spc;
    tsi.last[0] = 0;
    if (m_input.setTSInfo(tsi) != 0 || m_input.initialize() != 0)
        return refuse(QStringLiteral("connector \"EEG\" refused its window: ") + m_input.errorText());

    // The electrodes: every distinct single electrode of the derivations, in order of first
    // appearance; a derivation given as one "A-B" label is split there.
    m_electrodes.clear();
    m_electrodesOf.assign(size_t(m_channels), {});
    s_ParamBlockType1 block;
    for (int c = 0; c < m_channels; ++c) {
        const s_TSChannel &ch = tsi.channels[size_t(c)];
        QString pos = ch.label.trimmed(), neg = ch.reference.trimmed();
        if (neg.isEmpty() && pos.contains(QLatin1Char('-'))) {
            neg = pos.section(QLatin1Char('-'), 1).trimmed();
            pos = pos.section(QLatin1Char('-'), 0, 0).trimmed();
        }
        block.channels.emplace_back(ch.label, ch.reference);
        for (const QString &e : {pos, neg}) {
            if (e.isEmpty()) continue;
            int index = -1;
            for (int i = 0; i < m_electrodes.size(); ++i)
                if (m_electrodes[i].compare(e, Qt::CaseInsensitive) == 0) index = i;
            if (index < 0) {
                index = m_electrodes.size();
                m_electrodes << e;
            }
            if (std::find(m_electrodesOf[size_t(c)].begin(), m_electrodesOf[size_t(c)].end(), index)
                == m_electrodesOf[size_t(c)].end())
                m_electrodesOf[size_t(c)].push_back(index);
        }
    }
    block.samplesPerCycle = m_spc;
    block.samplesPerSecond = m_fs;
    block.maxSegmentDelay = maxSegmentDelay;
    block.maxSegmentLength = m_maxSegmentLength.value();
    for (const QString &e : m_electrodes) block.electrodes.push_back(e);
    QByteArray xml;
    param2xml(block, xml);
    if (m_output.setParameter(QLatin1String(kParamBlockSubtypePatterns), xml) != 0 || m_output.initialize() != 0)
        return refuse(QStringLiteral("connector \"Output\" refused its parameter block."));

    // One batch of real transforms per step, a derivation per transform.
    ORV_DftiFreeDescriptor(&m_fft);
    const long strides[2] = {0, 1};
    const int bins = m_window / 2 + 1;
    long status = ORV_DftiCreateDescriptor(&m_fft, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, m_window);
    if (status == 0) status = ORV_DftiSetValueInt(m_fft, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE);
    if (status == 0) status = ORV_DftiSetValueInt(m_fft, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX);
    if (status == 0) status = ORV_DftiSetValueInt(m_fft, ORV_DFTI_NUMBER_OF_TRANSFORMS, m_channels);
    if (status == 0) status = ORV_DftiSetValueInt(m_fft, ORV_DFTI_INPUT_DISTANCE, m_window);
    if (status == 0) status = ORV_DftiSetValueInt(m_fft, ORV_DFTI_OUTPUT_DISTANCE, bins);
    if (status == 0) status = ORV_DftiSetValueLongList(m_fft, ORV_DFTI_INPUT_STRIDES, strides);
    if (status == 0) status = ORV_DftiSetValueLongList(m_fft, ORV_DFTI_OUTPUT_STRIDES, strides);
    if (status == 0) status = ORV_DftiCommitDescriptor(m_fft);
    if (status != 0)
        return refuse(QStringLiteral("the Fourier transform could not be set up: ") + QString::fromUtf8(ORV_DftiErrorMessage(status)));

    m_taper.resize(size_t(m_window));
    m_windowPower = 0.0;
    for (int i = 0; i < m_window; ++i) {
        m_taper[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / m_window);
        m_windowPower += m_taper[size_t(i)] * m_taper[size_t(i)];
    }
    m_logFreq.assign(size_t(bins), 0.0);
    for (int k = 1; k < bins; ++k) m_logFreq[size_t(k)] = std::log10(k * m_fs / m_window);
    m_fftIn.assign(size_t(m_window) * size_t(m_channels), 0.0);
    m_fftOut.assign(size_t(bins) * 2 * size_t(m_channels), 0.0);
    m_windowUsable.assign(size_t(m_channels), 0);
    const int bandBins = m_binHigh - m_binLow + 3;
    m_bandPower.assign(size_t(m_channels) * size_t(m_spectra) * size_t(bandBins), 0.0);
    m_validSpectra.assign(size_t(m_channels), 0);
    m_average.assign(size_t(bandBins), 0.0);
    m_fitted.assign(size_t(bandBins), 0.0);
    m_logPower.assign(size_t(bandBins), 0.0);
    m_stepCount = 0;
    m_lastTrains.clear();
    m_lastPdStep = 0;
    m_findings.assign(size_t(m_channels), Finding());
    m_samples.assign(size_t(m_ring) * size_t(m_channels), kAbsent);
    m_scratch.reserve(size_t(m_pdSamples));
    m_stretch.reserve(size_t(m_pdSamples));
    m_nextPos = 0;
    m_nextStepEnd = m_window - 1;
    m_runs.assign(size_t(kTrainRuns + KindCount - 1), Run());
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run &r = m_runs[i];
        r.kind = i < size_t(kTrainRuns) ? PD : Kind(int(i) - kTrainRuns + 1);
        r.reportedUpTo = -1;
        r.ampSum.assign(size_t(m_channels), 0.0);
        r.freqSum.assign(size_t(m_channels), 0.0);
        r.hits.assign(size_t(m_channels), 0);
        r.fieldSum.assign(size_t(m_channels), 0.0);
        r.fieldSeen.assign(size_t(m_channels), 0);
    }
    m_frontopolar.assign(size_t(m_channels), 0);
    m_posterior.assign(size_t(m_channels), 0);
    for (int c = 0; c < m_channels; ++c)
        for (int e : m_electrodesOf[size_t(c)]) {
            m_frontopolar[size_t(c)] |= char(isFrontopolar(m_electrodes[e]));
            m_posterior[size_t(c)] |= char(isPosterior(m_electrodes[e]));
        }
    m_nextId = 1.0;
    return 0;
}

bool RhythmicPatterns::copyStretch(int channel, long long from, int n, float *out) const
{
    // The ring holds the stretch in at most two pieces.
    const float *ring = m_samples.data() + size_t(channel) * size_t(m_ring);
    const int start = int(from % m_ring);
    const int first = std::min(n, m_ring - start);
    std::copy(ring + start, ring + start + first, out);
    std::copy(ring, ring + (n - first), out + first);
    // Any absent (not a number) or infinite sample makes the stretch unusable. The test is an
    // integer or over all samples, without a chain of additions, so that it runs on vectors.
    constexpr float largest = std::numeric_limits<float>::max();
    int outside = 0;
    for (int i = 0; i < n; ++i) outside |= int(!(std::fabs(out[i]) <= largest));
    return outside == 0;
}

RhythmicPatterns::Finding RhythmicPatterns::findPeriodic(const float *x, int n, double fs, const PdRule &rule,
                                                         std::vector<float> &scratch)
{
    Finding best;
    if (n < 16 || !(fs > 0)) return best;
    // Robust level and spread from at most about 256 samples: the median is all they serve.
    const int stride = std::max(1, n / 256);
    scratch.clear();
    for (int i = 0; i < n; i += stride) scratch.push_back(x[i]);
    const float centre = median(scratch);
    for (float &v : scratch) v = std::fabs(v - centre);
    const float spread = median(scratch);
    if (!(spread > 0)) return best;  // flat: nothing stands out of nothing
    const float threshold = float(rule.ratio) * spread;
    const int refractory = int(std::lround(rule.refractory * fs));

    // Each polarity on its own (a discharge's after-going slow wave must not count as a second
    // discharge between two), both in one pass over the stretch.
    struct Train
    {
        std::vector<std::pair<int, double>> peaks;
        bool inside = false;
        std::pair<int, double> top{0, 0.0};
        void close(int refractory)
        {
            inside = false;
            if (!peaks.empty() && top.first - peaks.back().first < refractory) {
                if (top.second > peaks.back().second) peaks.back() = top;
            } else {
                peaks.push_back(top);
            }
        }
    };
    Train trains[2];
    for (int i = 0; i < n; ++i) {
        const float d = x[i] - centre;
        if (d > threshold) {
            Train &t = trains[0];
            if (!t.inside || d > t.top.second) t.top = {i, d};
            t.inside = true;
        } else if (trains[0].inside) {
            trains[0].close(refractory);
        }
        if (-d > threshold) {
            Train &t = trains[1];
            if (!t.inside || -d > t.top.second) t.top = {i, -d};
            t.inside = true;
        } else if (trains[1].inside) {
            trains[1].close(refractory);
        }
    }
    std::vector<std::pair<int, double>> peaks;
    std::vector<float> spacing, heights, gaps, kept, widths;
    std::vector<int> order;
    std::vector<char> chosen;
    for (int polarity = 0; polarity < 2; ++polarity) {
        Train &train = trains[polarity];
        if (train.inside) train.close(refractory);
        const std::vector<std::pair<int, double>> &candidates = train.peaks;
        const float sign = polarity == 0 ? 1.0f : -1.0f;
        const int count = int(candidates.size());
        if (count < rule.minTransients) continue;
        // The discharges of a train are its largest transients, of about one height: background
        // waves that cross the threshold between or before them are no part of it. The largest
        // k transients are judged, k from all of them down, and the first set that holds as a
        // train is the train.
        order.resize(size_t(count));
        for (int i = 0; i < count; ++i) order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return candidates[size_t(a)].second > candidates[size_t(b)].second; });
        for (int k = count; k >= rule.minTransients; --k) {
            chosen.assign(size_t(count), 0);
            for (int i = 0; i < k; ++i) chosen[size_t(order[size_t(i)])] = 1;
            peaks.clear();
            for (int i = 0; i < count; ++i)
                if (chosen[size_t(i)]) peaks.push_back(candidates[size_t(i)]);
            // A train recurs at nearly one interval from its first discharge to its last: a
            // transient that leads or trails it at an interval off the typical one by more than
            // the allowed variation is a background wave beside the train.
            spacing.clear();
            for (size_t i = 1; i < peaks.size(); ++i) spacing.push_back(float(peaks[i].first - peaks[i - 1].first));
            const double typical = median(spacing);
            const auto off = [&](size_t i) {
                return std::fabs((peaks[i].first - peaks[i - 1].first) - typical) > rule.maxCv * typical;
            };
            size_t lead = 0, trail = peaks.size();
            while (trail - lead > 1 && off(lead + 1)) ++lead;
            while (trail - lead > 1 && off(trail - 1)) --trail;
            peaks.erase(peaks.begin() + long(trail), peaks.end());
            peaks.erase(peaks.begin(), peaks.begin() + long(lead));
            const int m = int(peaks.size());
            if (m < rule.minTransients) continue;
            // Every discharge of a train keeps at least this share of the train's median height.
            heights.clear();
            double lowest = std::numeric_limits<double>::max();
            for (const auto &p : peaks) {
                heights.push_back(float(p.second));
                lowest = std::min(lowest, p.second);
            }
            const double amplitude = median(heights);
            if (lowest < rule.minHeightShare * amplitude) continue;
            if (best.kind == PD && best.amplitude >= amplitude) continue;  // the other polarity is larger
            const double intervals = double(m - 1);
            const double mean = (peaks.back().first - peaks.front().first) / intervals;
            double var = 0.0;
            for (int i = 1; i < m; ++i) {
                const double d = (peaks[size_t(i)].first - peaks[size_t(i - 1)].first) - mean;
                var += d * d;
            }
            const double cv = std::sqrt(var / intervals) / mean;
            // The rate from the median interval: one extra transient inside the train (a split
            // discharge, a background wave) must not speed it up.
            spacing.clear();
            for (int i = 1; i < m; ++i) spacing.push_back(float(peaks[size_t(i)].first - peaks[size_t(i - 1)].first));
            const double hz = fs / median(spacing);
            // The train must still be going at the stretch's end; it may have begun inside it.
            const bool covers = (n - 1 - peaks.back().first) <= 1.5 * mean;
            if (!(cv < rule.maxCv) || hz < rule.minHz || hz > rule.maxHz || !covers) continue;
            // Discharges stand out of what lies between them; waves of a background or a rhythm
            // that only now and then cross the threshold have near neighbours of almost their
            // height. Judged on the typical gap (the median of the gaps' largest values), so one
            // large background wave between two discharges does not undo a clear train.
            // The discharges' own slopes are left out: the refractory time on each side, but never
            // more than a quarter of the gap, so a fast train is judged on its middle half.
            gaps.clear();
            for (int i = 1; i < m; ++i) {
                const int gap = peaks[size_t(i)].first - peaks[size_t(i - 1)].first;
                const int skip = std::min(refractory, gap / 4);
                double largest = 0.0;
                for (int j = peaks[size_t(i - 1)].first + skip + 1; j < peaks[size_t(i)].first - skip; ++j)
                    largest = std::max(largest, double(sign * (x[j] - centre)));
                gaps.push_back(float(largest));
            }
            if (!(median(gaps) < rule.separation * amplitude)) continue;
            // The share of each transient's height that a 40-ms moving mean keeps, and its width
            // at half height.
            const int half = std::max(1, int(std::lround(0.02 * fs)));
            kept.clear();
            widths.clear();
            for (const auto &p : peaks) {
                double sum = 0.0;
                int samples = 0;
                for (int i = std::max(0, p.first - half); i <= std::min(n - 1, p.first + half); ++i, ++samples)
                    sum += sign * (x[i] - centre);
                kept.push_back(float(sum / std::max(1, samples) / p.second));
                int l = p.first, r = p.first;
                while (l > 0 && sign * (x[l - 1] - centre) >= 0.5 * p.second) --l;
                while (r < n - 1 && sign * (x[r + 1] - centre) >= 0.5 * p.second) ++r;
                widths.push_back(float((r - l + 1) / fs));
            }
            if (!(median(kept) >= rule.minSmoothShare)) continue;
            best.kind = PD;
            best.frequency = hz;
            best.amplitude = amplitude;
            best.first = peaks.front().first;
            best.last = peaks.back().first;
            best.width = median(widths);
            best.peaks.clear();
            for (const auto &p : peaks) best.peaks.push_back(p.first);
            break;
        }
    }
    return best;
}

void RhythmicPatterns::spectral(const double *p, Finding &f)
{
    const int lo = m_binLow, hi = m_binHigh, count = hi - lo + 1;
    double total = 0.0;
    for (int j = 1; j <= count; ++j) total += p[j];
    if (!(total > 0) || !std::isfinite(total)) return;  // flat or broken: no evidence
    // The aperiodic background as a straight line in log power over log frequency, fitted twice:
    // the second time without the bins that stand well above the first fit (the peaks).
    const double floorPower = total * 1e-12;
    double *logPower = m_logPower.data();
    for (int k = lo; k <= hi; ++k) logPower[k - lo] = std::log10(std::max(p[k - lo + 1], floorPower));
    double a = 0.0, b = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (int k = lo; k <= hi; ++k) {
            const double x = m_logFreq[size_t(k)], y = logPower[k - lo];
            if (pass == 1 && y - (a + b * x) > 0.3) continue;
            sx += x; sy += y; sxx += x * x; sxy += x * y;
            ++n;
        }
        const double det = n * sxx - sx * sx;
        if (n < 3 || !(std::fabs(det) > 0)) break;
        b = (n * sxy - sx * sy) / det;
        a = (sy - b * sx) / n;
    }
    // fitted[j] is the background at bin lo - 1 + j, like p.
    double *fitted = m_fitted.data();
    for (int j = 0; j < count + 2; ++j) fitted[j] = std::pow(10.0, a + b * m_logFreq[size_t(lo - 1 + j)]);
    double bestExcess = 0.0;
    int peak = -1;
    for (int k = lo; k <= hi; ++k) {
        double e = 0.0;
        for (int j = k - lo; j <= k - lo + 2; ++j) e += std::max(0.0, p[j] - fitted[j]);
        if (e > bestExcess) {
            bestExcess = e;
            peak = k;
        }
    }
    if (peak < 0) return;
    const double peakPower = p[peak - lo] + p[peak - lo + 1] + p[peak - lo + 2];
    const double peakFit = fitted[peak - lo] + fitted[peak - lo + 1] + fitted[peak - lo + 2];
    if (bestExcess / total < m_peakShare.value() || !(peakPower >= m_peakProminence.value() * peakFit)) return;
    // The frequency between bins: a parabola through the log powers around the largest bin.
    int c = peak;
    if (p[peak - lo] > p[c - lo + 1]) c = peak - 1;
    if (p[peak - lo + 2] > p[c - lo + 1]) c = peak + 1;
    double offset = 0.0;
    if (c > lo - 1 && c < hi + 1) {
        const double l = std::log(std::max(p[c - lo], floorPower)), m = std::log(std::max(p[c - lo + 1], floorPower)),
                     r = std::log(std::max(p[c - lo + 2], floorPower));
        const double den = l - 2 * m + r;
        if (den < 0) offset = std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
    }
    const double hz = (c + offset) * m_fs / m_window;
    Kind kind = None;
    if (hz < m_bandLow.value()) kind = None;
    else if (hz < m_deltaMax.value()) kind = RDA;
    else if (hz < m_thetaMax.value()) kind = RTA;
    else if (hz <= m_alphaMax.value()) kind = RAA;
    if (kind == None) return;
    // Parseval: the peak's share of the tapered window's energy, as a variance of the signal;
    // 2√2 times its root is the peak-to-peak height of a sine with that variance.
    const double variance = 2.0 * bestExcess / (double(m_window) * m_windowPower);
    f.kind = kind;
    f.frequency = hz;
    f.amplitude = 2.0 * std::sqrt(2.0) * std::sqrt(variance);
}

double RhythmicPatterns::harmonicShare(int channel, double hz) const
{
    const int bandBins = m_binHigh - m_binLow + 3;
    const int windows = m_validSpectra[size_t(channel)];
    if (windows <= 0) return std::numeric_limits<double>::infinity();  // no spectrum: no objection
    const double *ring = m_bandPower.data() + size_t(channel) * size_t(m_spectra) * size_t(bandBins);
    // The power of the line at f: the bins next to f in the derivation's recent windows.
    const auto line = [&](double f) {
        const int centre = int(std::lround(f * m_window / m_fs));
        double sum = 0.0;
        for (int bin = centre - 1; bin <= centre + 1; ++bin) {
            const int j = bin - (m_binLow - 1);
            if (j < 0 || j >= bandBins) continue;
            for (int w = 0; w < windows; ++w) {
                const long long slot = (m_stepCount - 1 - w) % m_spectra;
                sum += ring[size_t(slot) * size_t(bandBins) + size_t(j)];
            }
        }
        return sum;
    };
    const double first = line(hz);
    return first > 0 ? (line(2 * hz) + line(3 * hz)) / first : std::numeric_limits<double>::infinity();
}

void RhythmicPatterns::analyse(long long stepEnd)
{
    const int bins = m_window / 2 + 1;
    const int bandBins = m_binHigh - m_binLow + 3;  // the band and one neighbour on each side
    const long long from = stepEnd - m_window + 1;
    for (int c = 0; c < m_channels; ++c) {
        double *in = m_fftIn.data() + size_t(c) * size_t(m_window);
        m_stretch.resize(size_t(m_window));
        bool usable = copyStretch(c, from, m_window, m_stretch.data());
        // EEG is never constant: a run of one value over a quarter second (the zeros fed after a
        // recording's end, a channel without signal) is no EEG, and a window that holds one is
        // no evidence of a rhythm.
        if (usable) {
            const int flatRun = std::max(2, int(std::lround(0.25 * m_fs)));
            int run = 1;
            for (int i = 1; i < m_window && usable; ++i) {
                run = m_stretch[size_t(i)] == m_stretch[size_t(i - 1)] ? run + 1 : 1;
                usable = run < flatRun;
            }
        }
        double sum = 0.0;
        if (usable)
            for (int i = 0; i < m_window; ++i) {
                in[i] = m_stretch[size_t(i)];
                sum += in[i];
            }
        m_windowUsable[size_t(c)] = usable;
        if (!usable) {
            m_validSpectra[size_t(c)] = 0;
            std::fill(in, in + m_window, 0.0);
            continue;
        }
        const double mean = sum / m_window;
        for (int i = 0; i < m_window; ++i) in[i] = (in[i] - mean) * m_taper[size_t(i)];
    }
    const long status = ORV_DftiComputeForward(m_fft, m_fftIn.data(), m_fftOut.data());
    // Each derivation keeps the band powers of its last m_spectra windows; their mean is what
    // the rhythmic rule judges, so a peak must hold over the whole minimum duration.
    const size_t slot = size_t(m_stepCount % m_spectra);
    ++m_stepCount;
    const long long spanBegin = stepEnd - m_window + 1 - (long long)(m_spectra - 1) * m_hopSamples;
    std::vector<float> &stretch = m_stretch;
    for (int c = 0; c < m_channels; ++c) {
        Finding &f = m_findings[size_t(c)];
        f = Finding();
        Finding rhythm;
        if (status != 0) m_validSpectra[size_t(c)] = 0;  // no spectrum this step: the mean starts anew
        if (status == 0 && m_windowUsable[size_t(c)]) {
            double *ring = m_bandPower.data() + size_t(c) * size_t(m_spectra) * size_t(bandBins);
            const double *spectrum = m_fftOut.data() + size_t(c) * size_t(bins) * 2;
            double *dst = ring + slot * size_t(bandBins);
            for (int j = 0; j < bandBins; ++j) {
                const int k = m_binLow - 1 + j;
                dst[j] = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
            }
            m_validSpectra[size_t(c)] = std::min(m_validSpectra[size_t(c)] + 1, m_spectra);
            if (m_validSpectra[size_t(c)] == m_spectra) {
                std::fill(m_average.begin(), m_average.end(), 0.0);
                for (int w = 0; w < m_spectra; ++w)
                    for (int j = 0; j < bandBins; ++j) m_average[size_t(j)] += ring[size_t(w) * size_t(bandBins) + size_t(j)];
                for (double &v : m_average) v /= m_spectra;
                spectral(m_average.data(), rhythm);
                // The mean crosses the rule's limits about when half of the averaged span holds
                // the rhythm, at its onset as at its end: the finding is dated half a span back.
                rhythm.first = spanBegin + m_halfSpan;
                rhythm.last = stepEnd - m_halfSpan;
            }
        }
        f = rhythm;
        if (stepEnd < m_pdSamples - 1) continue;
        const long long pdFrom = stepEnd - m_pdSamples + 1;
        stretch.resize(size_t(m_pdSamples));
        if (!copyStretch(c, pdFrom, m_pdSamples, stretch.data())) continue;
        Finding pd = findPeriodic(stretch.data(), m_pdSamples, m_fs, m_pdRule, m_scratch);
        if (pd.kind != PD) continue;
        // A rhythm that is no harmonic of the "discharges" means these were its larger waves.
        if (rhythm.kind != None && !isHarmonic(rhythm.frequency, pd.frequency)) continue;
        // Discharges are brief, so their train's spectrum is a comb of harmonics; a train whose
        // second and third lines are weak beside its first is a near-sinusoidal rhythm seen
        // wave by wave.
        if (!(harmonicShare(c, pd.frequency) >= kMinHarmonicShare)) continue;
        pd.first += pdFrom;
        pd.last += pdFrom;
        for (long long &at : pd.peaks) at += pdFrom;
        f = std::move(pd);
    }
    dropPosteriorDominantRhythm();
    groupTrains(stepEnd);
    // Each periodic train follows the run of its rate, or takes a free run.
    bool taken[kTrainRuns] = {};
    for (const Train &t : m_trains) {
        int slot = -1;
        double closest = std::numeric_limits<double>::max();
        for (int i = 0; i < kTrainRuns; ++i) {
            const Run &r = m_runs[size_t(i)];
            const double d = std::fabs(r.hz - t.hz);
            if (r.active && !taken[i] && d <= kTrainRateTolerance * std::max(r.hz, t.hz) && d < closest) {
                closest = d;
                slot = i;
            }
        }
        // A train that was missed for a while takes up the free run that last followed its
        // rate, so that it does not report again what it reported before; a run that followed
        // another train keeps nothing of that one's history.
        const auto sameRate = [&](const Run &r) { return std::fabs(r.hz - t.hz) <= kTrainRateTolerance * std::max(r.hz, t.hz); };
        for (int i = 0; i < kTrainRuns && slot < 0; ++i)
            if (!m_runs[size_t(i)].active && !taken[i] && sameRate(m_runs[size_t(i)])) slot = i;
        for (int i = 0; i < kTrainRuns && slot < 0; ++i)
            if (!m_runs[size_t(i)].active && !taken[i]) slot = i;
        if (slot < 0) continue;  // more trains at once than are followed: the weakest wait
        taken[slot] = true;
        if (!m_runs[size_t(slot)].active && !sameRate(m_runs[size_t(slot)])) m_runs[size_t(slot)].reportedUpTo = -1;
        // The train shows where a derivation recognised it or where its locked field reaches
        // half of its largest value.
        const double largest = *std::max_element(t.field.begin(), t.field.end());
        m_amp.assign(size_t(m_channels), 0.0);
        m_freq.assign(size_t(m_channels), t.hz);
        for (int c = 0; c < m_channels; ++c) {
            const bool member = std::find(t.members.begin(), t.members.end(), c) != t.members.end();
            if (member || t.field[size_t(c)] >= 0.5 * largest)
                m_amp[size_t(c)] = t.field[size_t(c)] > 0 ? t.field[size_t(c)] : m_findings[size_t(c)].amplitude;
        }
        m_runs[size_t(slot)].hz = t.hz;
        advanceRun(m_runs[size_t(slot)], true, t.first, t.last, m_amp, m_freq, t.field);
    }
    for (int i = 0; i < kTrainRuns; ++i)
        if (!taken[i]) advanceRun(m_runs[size_t(i)], false, 0, 0, m_amp, m_freq, m_field);
    // A train of sharp discharges has a comb of harmonics; on derivations where the train is too
    // weak to be recognised itself, those harmonics must not be reported as a rhythm. That holds
    // in every step a train is seen; beyond it only for a train that has lasted its minimum
    // cycles: a few background or rhythm waves that recur for a step or two are no train whose
    // comb could outlast them. The mean spectrum keeps the comb for a whole averaged span after
    // the train was last recognised, and a train is taken to go on for one discharge window
    // while it is missed.
    std::vector<double> &trains = m_trainsNow;  // the discharge rates of this step
    trains.clear();
    std::vector<double> lasting;
    for (int i = 0; i < kTrainRuns; ++i) {
        const Run &r = m_runs[size_t(i)];
        if (!taken[i]) continue;
        trains.push_back(r.hz);
        if (lasted(r)) lasting.push_back(r.hz);
    }
    const auto harmonicOf = [](const std::vector<double> &rates, double f) {
        for (double t : rates)
            if (isHarmonic(f, t)) return true;
        return false;
    };
    if (!lasting.empty()) {
        m_lastTrains = lasting;
        m_lastPdStep = stepEnd;
        // A rhythm at the train's harmonics that began before the train was recognised (its
        // comb shows in the spectrum before enough discharges are seen) is the same train.
        for (size_t k = kTrainRuns; k < m_runs.size(); ++k) {
            Run &run = m_runs[k];
            if (run.active && harmonicOf(lasting, runFrequency(run))) {
                run.active = false;
                run.chunkBegin = run.reportedUpTo + 1;
            }
        }
    }
    if (!m_lastTrains.empty()
        && stepEnd - m_lastPdStep <= m_window + (long long)(m_spectra - 1) * m_hopSamples + m_pdSamples)
        trains.insert(trains.end(), m_lastTrains.begin(), m_lastTrains.end());
    for (Finding &f : m_findings)
        if (f.kind != PD && f.kind != None && harmonicOf(trains, f.frequency)) f = Finding();
    for (size_t i = kTrainRuns; i < m_runs.size(); ++i) {
        Run &run = m_runs[i];
        bool any = false;
        long long begin = std::numeric_limits<long long>::max(), end = std::numeric_limits<long long>::min();
        m_amp.assign(size_t(m_channels), 0.0);
        m_freq.assign(size_t(m_channels), 0.0);
        for (int c = 0; c < m_channels; ++c) {
            const Finding &f = m_findings[size_t(c)];
            if (f.kind != run.kind) continue;
            any = true;
            begin = std::min(begin, f.first);
            end = std::max(end, f.last);
            m_amp[size_t(c)] = f.amplitude;
            m_freq[size_t(c)] = f.frequency;
        }
        advanceRun(run, any, begin, end, m_amp, m_freq, m_amp);
    }
}

void RhythmicPatterns::advanceRun(Run &run, bool any, long long begin, long long end, const std::vector<double> &amp,
                                  const std::vector<double> &freq, const std::vector<double> &field)
{
    const auto restart = [&run]() {
        std::fill(run.ampSum.begin(), run.ampSum.end(), 0.0);
        std::fill(run.freqSum.begin(), run.freqSum.end(), 0.0);
        std::fill(run.hits.begin(), run.hits.end(), 0);
        std::fill(run.fieldSum.begin(), run.fieldSum.end(), 0.0);
        std::fill(run.fieldSeen.begin(), run.fieldSeen.end(), 0);
        run.fieldSteps = 0;
    };
    if (!any) {
        if (!run.active) return;
        if (++run.missed > m_maxMissed) {
            // A run shorter than a pattern's minimum duration (a few background waves that
            // happened to recur, a slow wave or two) is not reported.
            if (run.end >= run.chunkBegin && lasted(run)) report(run.kind, run, run.end);
            run.active = false;
        }
        return;
    }
    if (!run.active) {
        run.active = true;
        // A new run never reaches back into what an earlier one of its kind reported.
        run.chunkBegin = std::max(begin, run.reportedUpTo + 1);
        run.begin = begin;
        run.reported = false;
        run.end = end;
        restart();
    }
    run.end = std::max(run.end, end);
    run.missed = 0;
    for (int c = 0; c < m_channels; ++c) {
        // A derivation without EEG in this step (an electrode off, a gap) shows no field, which
        // is no sign that the pattern does not reach it: the step does not count for it.
        if (m_windowUsable[size_t(c)] || field[size_t(c)] > 0) {
            run.fieldSum[size_t(c)] += field[size_t(c)];
            ++run.fieldSeen[size_t(c)];
        }
        if (!(amp[size_t(c)] > 0)) continue;
        run.ampSum[size_t(c)] += amp[size_t(c)];
        run.freqSum[size_t(c)] += freq[size_t(c)];
        ++run.hits[size_t(c)];
    }
    ++run.fieldSteps;
    if (run.end - run.chunkBegin + 1 >= m_maxChunkSamples) {
        report(run.kind, run, run.end);
        restart();
    }
}

bool RhythmicPatterns::lasted(const Run &run) const
{
    const double hz = run.kind == PD ? run.hz : runFrequency(run);
    return run.reported || double(run.end - run.begin) / m_fs * hz >= kMinCycles - 1e-9;
}

void RhythmicPatterns::dropPosteriorDominantRhythm()
{
    double total = 0.0, posterior = 0.0;
    for (int c = 0; c < m_channels; ++c) {
        const Finding &f = m_findings[size_t(c)];
        if (f.kind != RAA) continue;
        total += f.amplitude;
        if (m_posterior[size_t(c)]) posterior += f.amplitude;
    }
    if (!(total > 0) || posterior < kPosteriorShare * total) return;
    for (Finding &f : m_findings)
        if (f.kind == RAA) f = Finding();
}

void RhythmicPatterns::groupTrains(long long stepEnd)
{
    m_trains.clear();
    std::vector<int> periodic;
    for (int c = 0; c < m_channels; ++c)
        if (m_findings[size_t(c)].kind == PD) periodic.push_back(c);
    std::sort(periodic.begin(), periodic.end(),
              [this](int a, int b) { return m_findings[size_t(a)].frequency < m_findings[size_t(b)].frequency; });
    double lowest = 0.0;
    for (int c : periodic) {
        const Finding &f = m_findings[size_t(c)];
        if (m_trains.empty() || f.frequency > lowest * (1.0 + kTrainRateTolerance)) {
            m_trains.emplace_back();
            lowest = f.frequency;
        }
        Train &t = m_trains.back();
        t.members.push_back(c);
        // The train is dated and rated by its strongest derivation: on a weak one, background
        // waves of about the discharges' height can lead the train and date it early.
        if (t.reference < 0 || f.amplitude > m_findings[size_t(t.reference)].amplitude) {
            t.reference = c;
            t.hz = f.frequency;
            t.first = f.first;
            t.last = f.last;
        }
    }
    for (size_t i = 0; i < m_trains.size();) {
        Train &t = m_trains[i];
        bool frontopolarOnly = true;
        for (int c : t.members) frontopolarOnly = frontopolarOnly && m_frontopolar[size_t(c)];
        if (frontopolarOnly && m_findings[size_t(t.reference)].width >= kBlinkMinWidth) {
            // Eye blinks: slow waves over the frontopolar electrodes only.
            for (int c : t.members) m_findings[size_t(c)] = Finding();
            m_trains.erase(m_trains.begin() + long(i));
            continue;
        }
        lockedField(t, stepEnd);
        ++i;
    }
    std::sort(m_trains.begin(), m_trains.end(), [this](const Train &a, const Train &b) {
        return m_findings[size_t(a.reference)].amplitude > m_findings[size_t(b.reference)].amplitude;
    });
}

void RhythmicPatterns::lockedField(Train &t, long long stepEnd)
{
    const int half = int(std::lround(kLockedHalfSpan * m_fs));
    const int length = 2 * half + 1;
    const long long oldest = std::max(0LL, m_nextPos - m_ring + 1);
    t.field.assign(size_t(m_channels), 0.0);
    std::vector<double> mean(static_cast<size_t>(length));
    m_stretch.resize(size_t(length));
    for (int c = 0; c < m_channels; ++c) {
        std::fill(mean.begin(), mean.end(), 0.0);
        int count = 0;
        for (long long at : m_findings[size_t(t.reference)].peaks) {
            if (at - half < oldest || at + half > stepEnd) continue;
            if (!copyStretch(c, at - half, length, m_stretch.data())) continue;
            for (int i = 0; i < length; ++i) mean[size_t(i)] += m_stretch[size_t(i)];
            ++count;
        }
        if (count < 3) continue;
        const auto range = std::minmax_element(mean.begin(), mean.end());
        t.field[size_t(c)] = (*range.second - *range.first) / count;
    }
}

double RhythmicPatterns::runFrequency(const Run &run) const
{
    double weighted = 0.0, weights = 0.0;
    for (int c = 0; c < m_channels; ++c) {
        if (run.hits[size_t(c)] == 0) continue;
        const double amp = run.ampSum[size_t(c)] / run.hits[size_t(c)];
        weighted += amp * run.freqSum[size_t(c)] / run.hits[size_t(c)];
        weights += amp;
    }
    return weights > 0 ? weighted / weights : 0.0;
}

void RhythmicPatterns::report(Kind kind, Run &run, long long end)
{
    std::vector<double> amp(size_t(m_channels), 0.0);
    double largest = 0.0, weighted = 0.0, weights = 0.0;
    for (int c = 0; c < m_channels; ++c) {
        if (run.hits[size_t(c)] == 0) continue;
        amp[size_t(c)] = run.ampSum[size_t(c)] / run.hits[size_t(c)];
        largest = std::max(largest, amp[size_t(c)]);
        weighted += amp[size_t(c)] * run.freqSum[size_t(c)] / run.hits[size_t(c)];
        weights += amp[size_t(c)];
    }
    const long long begin = run.chunkBegin;
    run.reported = true;
    run.chunkBegin = end + 1;
    run.reportedUpTo = end;
    if (!(weights > 0) || begin < 0) return;
    const double hz = weighted / weights;

    // Per electrode the mean over the derivations it takes part in of the pattern's field: a
    // pattern on one side shows in that side's derivations only.
    std::vector<double> perElectrode(size_t(m_electrodes.size()), 0.0);
    std::vector<int> uses(size_t(m_electrodes.size()), 0);
    // A derivation that had no EEG throughout takes no part: an electrode beside one that is off
    // keeps the field of its other derivations, not half of it.
    for (int c = 0; c < m_channels; ++c) {
        if (run.fieldSteps > 0 && run.fieldSeen[size_t(c)] == 0) continue;
        const double field = run.fieldSteps > 0 ? run.fieldSum[size_t(c)] / run.fieldSeen[size_t(c)] : amp[size_t(c)];
        for (int e : m_electrodesOf[size_t(c)]) {
            perElectrode[size_t(e)] += field;
            ++uses[size_t(e)];
        }
    }
    double top = 0.0;
    for (size_t e = 0; e < perElectrode.size(); ++e) {
        if (uses[e] > 0) perElectrode[e] /= uses[e];
        top = std::max(top, perElectrode[e]);
    }

    DorvikSeg s;
    const auto at = [&](long long pos) {
        s_Cyple cy;
        cy.samplesPerCycle = quint32(m_spc);
        cy.cycleNum = quint32(pos / m_spc);
        cy.sampleOffset = double(pos % m_spc);
        return cy;
    };
    s.Begin = at(begin);
    s.End = at(end);
    s.Id = {m_nextId};
    m_nextId += 1.0;
    for (size_t e = 0; e < perElectrode.size(); ++e)
        if (top > 0 && perElectrode[e] >= m_localisationShare.value() * top) s.channels.push_back(double(e));
    s.Amplitude = {largest};
    s.Frequency = {hz};
    s.Nwaves = {std::max(1.0, std::round(double(end - begin + 1) / m_fs * hz))};
    s.TransMtx = amp;
    s.ACNS_MT2 = QString::fromLatin1(kTerms[kind]);
    s.ACNS_MOD_FREQ = QString::number(hz, 'f', 1) + QStringLiteral(" Hz");
    s.AmplitudeDistribution = perElectrode;
    m_out.push_back(std::move(s));
}

int RhythmicPatterns::calculate()
{
    m_out.clear();
    const int rows = m_input.rows();
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    if (x && rows >= m_spc && m_channels > 0) {
        // The block handed over in cycle c ends at position c * spc - 1 - delay.
        const long long newest = (long long)m_cycle * m_spc - 1 - m_delay;
        for (int r = rows - m_spc; r < rows; ++r) {
            const long long pos = newest - (rows - 1 - r);
            if (pos < 0) continue;
            for (int c = 0; c < m_channels; ++c) {
                const size_t i = size_t(c) * size_t(rows) + size_t(r);
                m_samples[size_t(c) * size_t(m_ring) + size_t(pos % m_ring)]
                    = ModuleSupport::usable(x[i], rel, i) ? x[i] : kAbsent;
            }
        }
        if (newest >= 0) m_nextPos = newest + 1;
        while (m_nextStepEnd < m_nextPos) {
            analyse(m_nextStepEnd);
            m_nextStepEnd += m_hopSamples;
        }
    }
    segments2bin(m_out, m_output.data());
    return 0;
}

int RhythmicPatterns::cleanUp()
{
    ORV_DftiFreeDescriptor(&m_fft);
    m_samples.clear();
    m_fftIn.clear();
    m_fftOut.clear();
    m_bandPower.clear();
    m_out.clear();
    m_electrodes.clear();
    m_electrodesOf.clear();
    m_runs.clear();
    m_trains.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(RhythmicPatterns)
