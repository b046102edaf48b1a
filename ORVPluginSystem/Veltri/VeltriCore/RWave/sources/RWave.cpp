/*
 * Finds R-wave candidates in the ECG channels of its input and passes those channels through on a
 * second output. init() turns the settings into samples, picks the channels and sizes their rings;
 * calculate() feeds the newest cycle to process() sample by sample. There the averaged energy of
 * the signal's differences is held against a share of its recent maximum, and once a stretch above
 * that ends, finishStretch() looks for the peak in the raw samples. One candidate per channel is
 * held back until no stronger neighbour can replace it; then emitCandidate() makes it a segment.
 */
#include "RWave.h"

#include "ModuleSupport.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <QDebug>

#include <cmath>
#include <limits>

RWave::RWave(QString name, std::map<QString, QString> parameters,
             std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_diffLag, QStringLiteral("0.008"), parameters);
    registerParameter(&m_integration, QStringLiteral("0.1"), parameters);
    registerParameter(&m_thresholdRatio, QStringLiteral("0.3"), parameters);
    registerParameter(&m_thresholdWindow, QStringLiteral("4"), parameters);
    registerParameter(&m_searchBack, QStringLiteral("0.1"), parameters);
    registerParameter(&m_refractory, QStringLiteral("0.2"), parameters);
    registerParameter(&m_halfWidth, QStringLiteral("0.04"), parameters);
    registerParameter(&m_maxSegmentDelay, QStringLiteral("1"), parameters);
    registerParameter(&m_maxSegmentLength, QStringLiteral("0.5"), parameters);
    registerInput(&m_input);
    registerOutput(&m_ecg);
    registerOutput(&m_output);
}

int RWave::init()
{
    TimeSeriesInfo<2> tsi = m_input.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    if (tsi.timeDim != 0 || tsi.samplesPerCycle <= 0 || !(secondsPerCycle > 0.0)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"EEG\" delivers no usable series (time dimension "
                                        << tsi.timeDim << ", " << tsi.samplesPerCycle << " samples per cycle).";
        return -1;
    }
    m_spc = tsi.samplesPerCycle;
    m_fs = m_spc / secondsPerCycle;
    m_delay = (long long)std::llround(ModuleSupport::toDouble(tsi.delay));
    // A time that is not positive, not a number or at least 60 s becomes -1, which the range check
    // below refuses; the lag alone is raised to 1 instead. At 500 samples per second 0.008 s gives
    // a lag of 4 and 0.1 s a window of 50.
    auto samples = [&](double seconds) { return seconds > 0 && seconds < 60 ? int(std::lround(seconds * m_fs)) : -1; };
    m_lag = std::max(1, samples(m_diffLag.value()));
    m_window = samples(m_integration.value());
    m_thresholdSamples = samples(m_thresholdWindow.value());
    m_searchBackSamples = samples(m_searchBack.value());
    m_refractorySamples = samples(m_refractory.value());
    m_halfWidthSamples = samples(m_halfWidth.value());
    const double maxDelay = m_maxSegmentDelay.value();
    if (m_window < 1 || m_thresholdSamples < 1 || m_searchBackSamples < 0 || m_refractorySamples < 1
        || m_halfWidthSamples < 1 || !(m_thresholdRatio.value() > 0 && m_thresholdRatio.value() < 1)
        || !(maxDelay > 0)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": detector parameters out of range for "
                                        << m_fs << " samples per second.";
        return -1;
    }
    // A stretch longer than this is no QRS complex; its candidate is taken at this length.
    m_ring = m_searchBackSamples + int(std::lround(0.5 * m_fs)) + m_refractorySamples + 2 * m_halfWidthSamples + m_lag + 2;

    tsi.first[0] = 1 - m_spc;
    tsi.last[0] = 0;
    if (m_input.setTSInfo(tsi) != 0 || m_input.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"EEG\" refused its window: " << m_input.errorText();
        return -1;
    }
    TimeSeriesInfo<2> ecg = tsi;
    ecg.channels.clear();
    m_channels.clear();
    for (size_t c = 0; c < tsi.channels.size(); ++c) {
        const s_TSChannel &ch = tsi.channels[c];
        // The label is a second way in, for an ECG channel that carries another type.
        const bool isEcg = ch.type == ELEC_ECG || ch.type == ELEC_EKG
                           || ch.label.contains(QLatin1String("ECG"), Qt::CaseInsensitive)
                           || ch.label.contains(QLatin1String("EKG"), Qt::CaseInsensitive);
        if (!isEcg) continue;
        ecg.channels.push_back(ch);
        Channel state;
        // The input column is kept because the index in m_channels is the column in the ECG
        // output: ECG at input columns 3 and 7 leaves at 0 and 1.
        state.column = int(c);
        state.raw.assign(size_t(m_ring), std::numeric_limits<float>::quiet_NaN());
        state.energy.assign(size_t(m_window), 0.0);
        // A full count at the start keeps stretches from opening before m_window complete
        // differences have come in.
        state.absentInWindow = m_window;
        m_channels.push_back(state);
    }
    ecg.first[1] = 0;
    ecg.last[1] = int(ecg.channels.size()) - 1;
    if (m_ecg.setTSInfo(ecg) != 0 || m_ecg.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"ECG\" refused its description: " << m_ecg.errorText();
        return -1;
    }
    s_ParamBlockType1 block;
    block.samplesPerCycle = m_spc;
    block.samplesPerSecond = m_fs;
    block.maxSegmentDelay = maxDelay;
    // Consumers size their ECG history by this length; the analyser also wants half its noise
    // window of ECG before a candidate, so the declared length is generous, never below the
    // candidates' own.
    block.maxSegmentLength = std::max(m_maxSegmentLength.value(), (2.0 * m_halfWidthSamples + 1) / m_fs);
    for (const s_TSChannel &ch : ecg.channels) block.channels.emplace_back(ch.label, ch.reference);
    QByteArray xml;
    param2xml(block, xml);
    if (m_output.setParameter(QLatin1String(kParamBlockSubtypePatterns), xml) != 0 || m_output.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"Output\" refused its parameter block.";
        return -1;
    }
    return 0;
}

// The double modulo keeps the slot in range for negative positions, which come up when the lag
// reaches back before the first sample: in a ring of 446, position -4 reads slot 442, which is
// still NaN then.
float RWave::rawAt(const Channel &ch, long long pos) const
{
    return ch.raw[size_t(((pos % m_ring) + m_ring) % m_ring)];
}

void RWave::emitCandidate(const Candidate &c, int outColumn)
{
    DorvikSeg s;
    auto at = [&](long long pos) {
        s_Cyple cy;
        cy.samplesPerCycle = quint32(m_spc);
        // Position 1230 at 500 samples per cycle becomes cycle 2, offset 230.
        cy.cycleNum = quint32(pos / m_spc);
        cy.sampleOffset = double(pos % m_spc);
        return cy;
    };
    // A segment that would begin before position 0 is dropped before it takes an Id, so the Ids
    // stay consecutive.
    if (c.peak - m_halfWidthSamples < 0) return;
    s.Begin = at(c.peak - m_halfWidthSamples);
    s.End = at(c.peak + m_halfWidthSamples);
    s.Id = {m_nextId};
    m_nextId += 1.0;
    s.channels = {double(outColumn + 1)};
    s.Amplitude = {c.amplitude};
    m_out.push_back(std::move(s));
}

// Picks the peak of a stretch that closes at end and settles it against the held candidate. The
// deviation is taken without its sign, so a QRS complex that points downwards is found as well.
void RWave::finishStretch(Channel &ch, int outColumn, long long end)
{
    // The peak: the largest deviation from the stretch's mean, the stretch widened backwards
    // because the averaged energy rises only after the steep part of the QRS complex.
    const long long from = std::max(ch.stretchBegin - m_searchBackSamples, end - m_ring + 1);
    double sum = 0.0;
    int n = 0;
    for (long long p = from; p <= end; ++p) {
        const float v = rawAt(ch, p);
        if (!std::isfinite(v)) return;  // absent samples inside: no candidate
        sum += v;
        ++n;
    }
    if (n == 0) return;
    const double mean = sum / n;
    Candidate c;
    c.peak = from;
    for (long long p = from; p <= end; ++p) {
        const double dev = std::fabs(double(rawAt(ch, p)) - mean);
        if (dev > c.amplitude) {
            c.amplitude = dev;
            c.peak = p;
        }
    }
    // Of two peaks within the refractory time the larger stays, at equal height the earlier. With
    // 100 samples, peaks at 1000 and 1080 compete, while one at 1100 releases the first and is
    // held in its place.
    if (ch.pending && c.peak - ch.held.peak < m_refractorySamples) {
        if (c.amplitude > ch.held.amplitude) ch.held = c;
        return;
    }
    if (ch.pending) emitCandidate(ch.held, outColumn);
    ch.held = c;
    ch.pending = true;
}

// Takes one sample of a channel through the detector. Positions must advance by one, since the
// ring slots and the running sum count on it; absent samples are passed too, so that a held
// candidate still leaves on time.
void RWave::process(Channel &ch, int outColumn, long long pos, float value, bool usable)
{
    ch.raw[size_t(((pos % m_ring) + m_ring) % m_ring)] = usable ? value : std::numeric_limits<float>::quiet_NaN();
    const float lagged = rawAt(ch, pos - m_lag);
    // A difference over an absent sample is no energy; the window then counts as incomplete.
    const bool complete = usable && std::isfinite(lagged);
    const double e = complete ? (double(value) - lagged) * (double(value) - lagged) : 0.0;
    const size_t slot = size_t(pos % m_window);
    // The slot still holds the square from m_window samples ago, so this swap moves the sum on by
    // one sample without adding up the window again.
    ch.energySum += e - ch.energy[slot];
    ch.energy[slot] = e;
    // One absent sample also spoils the difference m_lag samples later, and each time the count
    // starts over: only m_window complete differences in a row make the average count again.
    if (!complete) ch.absentInWindow = m_window;
    else if (ch.absentInWindow > 0) --ch.absentInWindow;
    if (ch.energySum < 0) ch.energySum = 0;  // rounding of the running sum
    const double average = ch.energySum / m_window;

    while (!ch.maxima.empty() && ch.maxima.back().second <= average) ch.maxima.pop_back();
    // Averages fall from front to back, so the front is the maximum of the last m_thresholdSamples
    // positions. A maximum of 10 and a ratio of 0.3 put the threshold at 3.
    ch.maxima.emplace_back(pos, average);
    while (ch.maxima.front().first <= pos - m_thresholdSamples) ch.maxima.pop_front();
    const double threshold = m_thresholdRatio.value() * ch.maxima.front().second;

    if (ch.absentInWindow > 0) {
        ch.above = false;  // a stretch over a gap says nothing
    } else if (!ch.above && average > threshold && threshold > 0) {
        ch.above = true;
        ch.stretchBegin = pos;
    } else if (ch.above && (average <= threshold || pos - ch.stretchBegin >= m_ring - m_searchBackSamples - m_refractorySamples - 2 * m_halfWidthSamples - m_lag - 2)) {
        // The limit made of ring terms comes to half a second, 250 samples at 500 per second. If
        // the energy is still high after that, the next sample opens a new stretch.
        ch.above = false;
        finishStretch(ch, outColumn, pos);
    }
    // A held candidate leaves once no later one can replace it and its end has passed. An open
    // stretch searches back before its beginning, so its peak may still fall within the
    // refractory time of the held one.
    const bool openNearHeld = ch.above && ch.stretchBegin - m_searchBackSamples - ch.held.peak < m_refractorySamples;
    // With the defaults at 500 samples per second, a candidate leaves more than 100 + 20 + 50 =
    // 170 samples after its peak.
    if (ch.pending && !openNearHeld && pos - ch.held.peak > m_refractorySamples + m_halfWidthSamples + m_window) {
        emitCandidate(ch.held, outColumn);
        ch.pending = false;
    }
}

int RWave::calculate()
{
    m_out.clear();
    const int rows = m_input.rows();
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    if (!x || rows < m_spc) return 0;
    // The block handed over in cycle c ends at position c * spc - 1 - delay.
    const long long newest = (long long)m_cycle * m_spc - 1 - m_delay;
    for (size_t k = 0; k < m_channels.size(); ++k) {
        Channel &ch = m_channels[k];
        const size_t base = size_t(ch.column) * size_t(rows);
        for (int r = rows - m_spc; r < rows; ++r) {
            const long long pos = newest - (rows - 1 - r);
            const bool ok = pos >= 0 && ModuleSupport::usable(x[base + size_t(r)], rel, base + size_t(r));
            // The delay puts the first rows before the recording's start: in cycle 1 with 500
            // samples per cycle and a delay of 10, the rows run from -10 to 489 and ten are
            // skipped.
            if (pos < 0) continue;
            process(ch, int(k), pos, x[base + size_t(r)], ok);
        }
        // The ECG stream carries the samples as they came.
        const int outRows = m_ecg.rows();
        for (int r = 0; r < m_spc && outRows >= m_spc; ++r) {
            m_ecg.at(outRows - m_spc + r, int(k)) = x[base + size_t(rows - m_spc + r)];
            if (m_ecg.reliability())
                m_ecg.relAt(outRows - m_spc + r, int(k)) = rel ? rel[base + size_t(rows - m_spc + r)] : 1.0f;
        }
    }
    segments2bin(m_out, m_output.data());
    return 0;
}

int RWave::cleanUp()
{
    m_channels.clear();
    m_out.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(RWave)
