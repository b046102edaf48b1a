// The cycle of the seizure detector: flags per channel and cycle in the detection history, the
// match against the combination codes and the event on "Output".
#include "Prenn.h"

#include "PrennAlgorithms.h"
#include "SegmentBuffer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#define PRENN_LOG qCritical().noquote().nospace() << "Module " << getName()

namespace {

// Distance group of a combination row: rows 0, 1 and 4; row 2; row 3.
int distanceGroup(int row)
{
    // The group indexes m_lastEvent, so rows 0, 1 and 4 share one minimum distance: an event from
    // one of them holds back the other two. The -1 must not reach that array; calculate() asks
    // only for rows below 5.
    switch (row) {
    case 0: case 1: case 4: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
    }
}

// Places a segment end on one sample axis for sorting: cycle 3 with 4 samples per cycle and offset
// 1 is position 13.
double segmentPosition(const s_Cyple &p) { return double(p.cycleNum) * double(p.samplesPerCycle) + p.sampleOffset; }

}  // namespace

// Fills m_min and m_max column by column, with row r of channel ch at r + rows * ch. The newest
// minimum also goes into the last row of m_ownAEEG. This has to happen before averageAEEGGroups()
// overwrites m_min, because selectLabelChannel() compares the channels' own values, which are
// equal within a group after averaging.
void Prenn::loadAEEG()
{
    const int rows = N_A;
    const int newest = rows - 1;
    for (int ch = 0; ch < n_ch; ++ch) {
        readColumn(m_aeegMin.connector, ch, 0, rows - 1, &m_min[size_t(rows) * size_t(ch)]);
        readColumn(m_aeegMax.connector, ch, 0, rows - 1, &m_max[size_t(rows) * size_t(ch)]);
        if (m_ownAEEG.rows() > 0 && ch < m_ownAEEG.columns())
            m_ownAEEG.at(m_ownAEEG.rows() - 1, ch) = float(m_min[size_t(newest) + size_t(rows) * size_t(ch)]);
    }
}

void Prenn::averageAEEGGroups()
{
    if (!AEEG_GROUP_ENABLE) return;
    // Every row of the window is averaged, not only the newest: the framework hands over a fresh
    // copy of the source window each cycle, so the group means of older rows are rebuilt here.
    const int rows = N_A;
    // The means of all groups are taken before any channel of the row is written, so a channel
    // listed in two groups enters both with its own value.
    std::vector<double> minMean(m_groups.size()), maxMean(m_groups.size());
    for (int r = 0; r < rows; ++r) {
        for (size_t g = 0; g < m_groups.size(); ++g) {
            double sMin = 0, sMax = 0;
            int cMin = 0, cMax = 0;
            for (int ch : m_groups[g]) {
                const double a = m_min[size_t(r) + size_t(rows) * size_t(ch)];
                const double b = m_max[size_t(r) + size_t(rows) * size_t(ch)];
                if (std::isfinite(a)) { sMin += a; ++cMin; }
                if (std::isfinite(b)) { sMax += b; ++cMax; }
            }
            // A group without a present sample has no mean: its channels stay absent.
            minMean[g] = cMin ? sMin / cMin : std::nan("");
            maxMean[g] = cMax ? sMax / cMax : std::nan("");
        }
        // Channels that belong to no group stay at zero after this, while grouped channels receive
        // their mean below. A channel in several groups ends with the mean of the last one.
        for (int ch = 0; ch < n_ch; ++ch) {
            m_min[size_t(r) + size_t(rows) * size_t(ch)] = 0.0;
            m_max[size_t(r) + size_t(rows) * size_t(ch)] = 0.0;
        }
        for (size_t g = 0; g < m_groups.size(); ++g)
            for (int ch : m_groups[g]) {
                m_min[size_t(r) + size_t(rows) * size_t(ch)] = minMean[g];
                m_max[size_t(r) + size_t(rows) * size_t(ch)] = maxMean[g];
            }
    }
}

// Derives per channel the feature rows 0 to 4 (activity percentile, background percentile, early
// mean, late mean, mean background maximum) and turns them into the three aEEG flags of the newest
// history row. Row 4 is also read by detectPatternEvents(), so this has to run first in the cycle.
void Prenn::detectAEEGEvents(std::vector<double> &features)
{
    if (!m_aeegPresent || n_ch == 0) return;
    const int rows = N_A;
    auto mn = [&](int r, int ch) { return m_min[size_t(r) + size_t(rows) * size_t(ch)]; };
    auto mx = [&](int r, int ch) { return m_max[size_t(r) + size_t(rows) * size_t(ch)]; };
    auto F = [&](int row, int k) -> double & { return features[size_t(row) * size_t(n) + size_t(k)]; };
    const int L_bg = B1 - B0 + 1, L_act = A1 - A0 + 1;

    // Background rows where some channel's maximum is above the marginal level.
    std::vector<uint8_t> &valid = m_validRow;
    valid.assign(size_t(L_bg), 0);
    int V = 0;
    for (int i = 0; i < L_bg; ++i)
        for (int ch = 0; ch < n_ch; ++ch)
            if (mx(B0 + i, ch) > AEEG_DET_MARGINAL) {
                valid[size_t(i)] = 1;
                ++V;
                break;
            }
    std::vector<double> &values = m_values;
    // Too few usable background rows make the percentile unreliable, so the default level serves
    // for all channels instead. With B1 = 119 and L_act = 20, at least 40 rows are needed.
    if (V >= std::min(B1, 2 * L_act)) {
        // The percentile of the present minima of those rows, over a window that moves on by
        // the input's rows per cycle; the other rows enter it as not a number.
        const qint64 shift =
            m_aeegBackgroundCycle < 0 ? -1 : (m_cycle - m_aeegBackgroundCycle) * qint64(m_aeegMin.spc);
        std::vector<double> &window = m_column;
        window.resize(size_t(L_bg));
        for (int ch = 0; ch < n_ch; ++ch) {
            double sum = 0;
            int present = 0;
            for (int i = 0; i < L_bg; ++i) {
                const double a = mn(B0 + i, ch), b = mx(B0 + i, ch);
                window[size_t(i)] = valid[size_t(i)] && std::isfinite(a) ? a : std::nan("");
                if (valid[size_t(i)] && std::isfinite(b)) {
                    sum += b;
                    ++present;
                }
            }
            F(1, ch) = m_aeegBackground[size_t(ch)].update(window.data(), L_bg, shift, AEEG_BG_PERC);
            F(4, ch) = present > 0 ? sum / present : 0.0;
        }
        m_aeegBackgroundCycle = m_cycle;
    } else {
        for (int ch = 0; ch < n_ch; ++ch) F(1, ch) = F(4, ch) = AEEG_DET_BG_DEFAULT;
    }

    // Each activity row needs at least one channel whose minimum is above the marginal level. A
    // single row without one zeroes the activity features of all channels.
    bool allValid = true;
    for (int i = 0; i < L_act && allValid; ++i) {
        bool any = false;
        for (int ch = 0; ch < n_ch && !any; ++ch) any = mn(A0 + i, ch) > AEEG_DET_MARGINAL;
        allValid = any;
    }
    if (!allValid) {
        for (int ch = 0; ch < n_ch; ++ch) F(0, ch) = F(2, ch) = F(3, ch) = 0.0;
    } else {
        const int H = L_act / 2;
        for (int ch = 0; ch < n_ch; ++ch) {
            values.clear();
            for (int r = A0; r <= A1; ++r)
                if (std::isfinite(mn(r, ch))) values.push_back(mn(r, ch));
            F(0, ch) = PrennAlgorithms::percentile(values, AEEG_ACT_PERC);
            // Means over the present values of each half; a half without any has no mean, and
            // the step rule below then raises nothing for the channel.
            double early = 0, late = 0;
            int nEarly = 0, nLate = 0;
            // With L_act = 7, H is 3: the early half is rows A0 .. A0 + 2 and the late part A0 + 9
            // .. A0 + 12.
            for (int r = A0; r < A0 + H; ++r)
                if (std::isfinite(mn(r, ch))) {
                    early += mn(r, ch);
                    ++nEarly;
                }
            // The late part reaches 6 samples past the activity window; rows beyond the input
            // window repeat its newest row.
            for (int r = A0 + H + 6; r <= A0 + L_act + 5; ++r) {
                const double x = mn(std::min(r, rows - 1), ch);
                if (std::isfinite(x)) {
                    late += x;
                    ++nLate;
                }
            }
            F(2, ch) = nEarly > 0 ? early / nEarly : std::nan("");
            // The late part has L_act - H rows (one more than the early half when L_act is odd)
            // and its sum is divided by H all the same; absent rows count as the mean of the
            // present ones. A window of one row has no early half and no late level either.
            F(3, ch) = nLate > 0 && H > 0 ? late / nLate * double(L_act - H) / H : std::nan("");
        }
    }

    const int current = m_nComb - 1;
    for (int k = 0; k < n_ch; ++k) {
        const double a = F(0, k), b = F(1, k), e = F(2, k), l = F(3, k);
        bool low, high;
        // A background of exactly zero would make the relative rule meaningless, so a fixed
        // activity level decides both flags. Otherwise the activity has to exceed a line over the
        // background: with a factor of 1.5, an addend of 2 and b = 10, a must reach 17. Values
        // that are not a number fail the comparisons and raise no flag.
        if (b != 0.0) {
            low = b > AEEG_DET_BGMIN_LS && a >= AEEG_DET_MULTBL_LS * b + AEEG_DET_ADDTBL_LS && a >= AEEG_DET_ACTMIN_LS
                  && b < AEEG_DET_BGMAX_LS;
            high = b > AEEG_DET_BGMIN_HS && a >= AEEG_DET_MULTBL_HS * b + AEEG_DET_ADDTBL_HS && a >= AEEG_DET_ACTMIN_HS
                   && b < AEEG_DET_BGMAX_HS;
        } else {
            low = high = a >= AEEG_DET_ACTMIN_ZEROBL;
        }
        const bool step = l >= AEEG_DET_FLAT_AMPMIN && l >= AEEG_DET_FLATINC * e && l >= AEEG_DET_ADDTBL_HS + b
                          && b > AEEG_DET_BGMIN_HS;
        // The three flags are assigned and not only raised, so a channel whose rule no longer
        // holds writes 0 into the newest row. Older rows keep what earlier cycles found.
        flag(k, current, ColAEEGLow) = low;
        flag(k, current, ColAEEGHigh) = high;
        flag(k, current, ColAEEGStep) = step;
    }
}

// Two tests in a row: the amplitude x1 must first exceed a line over the pattern background x3,
// then reach the threshold that depends on the aEEG level x0 and the frequency x2. With a factor
// of 2, an addend of 5 and x3 = 20, an amplitude of 45 fails the first test.
void Prenn::isPatternAboveThreshold(bool &event, double x0, double x1, double x2, double x3) const
{
    const double b = x3 == 0.0 ? PAT_DET_ACTMIN_ZEROBL : PAT_DET_MULTBL * x3 + PAT_DET_ADDTBL;
    // Written as a negation so that an amplitude or bound that is not a number also ends in "no
    // event".
    if (!(x1 > b)) {
        event = false;
        return;
    }
    const std::vector<double> lower(lo, lo + 5), upper(hi, hi + 5);
    const double g = PrennAlgorithms::patternThreshold(x0, x2, PAT_FREQDETPOLY, PAT_AMPLDETPOLY, PAT_AMPL_CTRL, lower, upper);
    event = x1 >= g;
}

// Tests each finished segment against the largest amplitude of similar earlier segments, raises
// the pattern flag on the channels that pass and keeps segments as background for later cycles.
// Returns -1 only when the segment buffer reports an error.
int Prenn::detectPatternEvents(std::vector<double> &features)
{
    if (!m_patternConnected) return 0;
    if (segmentBuffer(m_pattern->data(), accessBegin, accessEnd, m_received, m_all, m_states, m_ready, m_carried) != 0) {
        PRENN_LOG << ": BuildPattern::calculate(): error calling segmentBuffer()";
        return -1;
    }
    // Orders the segments by their end and then by their first Id, so the history and the feature
    // rows, which hold the last segment tested, do not depend on the order of arrival.
    std::stable_sort(m_ready.begin(), m_ready.end(), [](const DorvikSeg &a, const DorvikSeg &b) {
        const double pa = segmentPosition(a.End), pb = segmentPosition(b.End);
        if (pa != pb) return pa < pb;
        const double ia = a.Id.empty() ? 0.0 : a.Id[0], ib = b.Id.empty() ? 0.0 : b.Id[0];
        return ia < ib;
    });

    // Whole sample position counted from the start of the access window: cycle 12 against 10 with
    // 4 samples per cycle and offset 1 against 0 gives 9. A position that is not finite becomes -1
    // and so drops the record below.
    auto relative = [&](const s_Cyple &p) {
        const double x = (double(p.cycleNum) - double(accessBegin.cycleNum)) * double(p.samplesPerCycle)
                         + (p.sampleOffset - accessBegin.sampleOffset);
        return std::isfinite(x) ? (x < 0 ? -std::round(-x) : std::round(x)) : -1.0;
    };
    std::vector<PatternRecord> kept;
    kept.reserve(m_patternHistory.size());
    // The access window moves, so the positions of kept records are recomputed each time. Records
    // that begin or end before the window are dropped, which keeps the history from growing
    // without limit.
    for (PatternRecord &h : m_patternHistory) {
        h.begin = relative(h.segment.Begin);
        h.end = relative(h.segment.End);
        if (h.begin >= 0 && h.end >= 0) kept.push_back(std::move(h));
    }
    m_patternHistory.swap(kept);

    auto F = [&](int row, int k) -> double & { return features[size_t(row) * size_t(n) + size_t(k)]; };
    auto trans = [](const DorvikSeg &s, int k) { return size_t(k) < s.TransMtx.size() ? s.TransMtx[size_t(k)] : 0.0; };
    const int current = m_nComb - 1;
    // Segments appended in the loop below carry placeholder positions of 0, which would pass as
    // background rows. The count taken here keeps them out of the comparison until their positions
    // are computed in a later call.
    const size_t historyBefore = m_patternHistory.size();
    for (const DorvikSeg &s : m_ready) {
        bool detected = false;
        // A segment without a frequency or an amplitude carries nothing to test.
        if (!s.Frequency.empty() && !s.Amplitude.empty()) {
            const double f = s.Frequency[0];
            if (PAT_FREQ_MIN <= f && f <= PAT_FREQ_MAX) {
                double o = PAT_BG_DEFAULT;
                if (historyBefore > 0 && w_P < m_cycle) {
                    double largest = 0.0;
                    bool any = false;
                    for (size_t i = 0; i < historyBefore; ++i) {
                        const PatternRecord &h = m_patternHistory[i];
                        if (!(h.begin >= 0 && h.begin <= m_patBgRows - 1) || h.segment.Frequency.empty()
                            || h.segment.Amplitude.empty())
                            continue;
                        const double fh = h.segment.Frequency[0];
                        // Only patterns of similar frequency form the background. With a spread of
                        // 20 and f = 5, fh must lie strictly between 4 and 6.
                        if (!((100.0 - PAT_FREQ_SPEAD) * f / 100.0 < fh && fh < (100.0 + PAT_FREQ_SPEAD) * f / 100.0))
                            continue;
                        if (!AEEG_GROUP_ENABLE) {
                            bool shares = false;
                            // The product is positive only where both segments have a weight of
                            // the same sign on the channel; one such channel is enough. With group
                            // averaging on, this condition is dropped.
                            for (int k = 0; k < n && !shares; ++k) shares = trans(h.segment, k) * trans(s, k) > 0;
                            if (!shares) continue;
                        }
                        largest = std::max(largest, h.segment.Amplitude[0]);
                        any = true;
                    }
                    if (any) o = largest;
                }
                // Channels outside the segment get amplitude 0, and the background level is the
                // same for all channels. These rows are overwritten by each segment, so the
                // thresholds have to be tested before the next one.
                for (int k = 0; k < n; ++k) {
                    if (trans(s, k) != 0.0) {
                        F(5, k) = s.Amplitude[0];
                        F(6, k) = f;
                    } else {
                        F(5, k) = F(6, k) = 0.0;
                    }
                    F(7, k) = o;
                }
                for (int k = 0; k < n; ++k) {
                    bool above = false;
                    isPatternAboveThreshold(above, F(4, k), F(5, k), F(6, k), F(7, k));
                    if (above) {
                        // Only ever raised here, so a later segment that stays below its threshold
                        // cannot take back the flag of an earlier one in the same cycle.
                        flag(k, current, ColPattern) = 1;
                        detected = PAT_DET_BLEXCLUDE;
                    }
                }
            }
        }
        // With PAT_DET_BLEXCLUDE set, a segment that raised a flag is kept out of the background,
        // so it does not lift the threshold for those that follow.
        if (!detected) m_patternHistory.push_back(PatternRecord{0.0, 0.0, s});
    }
    return 0;
}

// Compares the activity maximum with the background maximum. The early return leaves event as the
// caller set it, which is false in calculate().
void Prenn::detectECGEvent(bool &event)
{
    if (!m_ecg.connected || !m_ecgHasData || !(w_E < m_cycle)) return;
    const ConnectorTSuBMfc *c = m_ecg.connector;
    // The extremes start as not a number and take over the first finite sample. A range without
    // any stays so, and the comparisons below then yield no event. With a factor of 1.2, an addend
    // of 10 and a background maximum of 80, e must exceed 106.
    double g = std::nan(""), f = std::nan(""), e = std::nan(""), d = std::nan("");
    auto takeMax = [](double &to, double v) { if (std::isfinite(v) && (!std::isfinite(to) || v > to)) to = v; };
    auto takeMin = [](double &to, double v) { if (std::isfinite(v) && (!std::isfinite(to) || v < to)) to = v; };
    for (int r = 0; r <= eB1; ++r) {
        takeMax(g, sample(c, r, 0));
        takeMin(f, sample(c, r, 0));
    }
    for (int r = eA0; r <= eA1; ++r) takeMax(e, sample(c, r, 0));
    for (int r = eB1; r <= eA1; ++r) takeMax(d, sample(c, r, 2));
    event = e > ECG_DET_MULTBL * g + ECG_DET_ADDBL && e > ECG_DET_MINACT && f > ECG_DET_MINBL && d > ECG_DET_MINCSI;
}

// Counts the channels whose recent line length is high against their background. An event needs
// both a majority of high channels and at least one of them that is also rising.
void Prenn::detectEMGEvent(bool &event)
{
    if (!m_emg.connected || !(w_M < m_cycle) || n_EMG <= 0) return;
    const ConnectorTSuBMfc *c = m_emg.connector;
    const double L = EMG_DET_LLSEC;
    const int Q = int(std::floor(2.0 * m_emg.rate));
    const int F = mA1 - mA0 + 1;
    const int window = int(std::ceil(EMG_AVGWINSLOW));
    int highCount = 0, present = 0;
    bool highAndRising = false;
    std::vector<double> &running = m_running, &column = m_column;
    running.resize(static_cast<size_t>(window));
    column.resize(size_t(std::max(mB1 + 1, F)));
    // The background percentile over a window that moves on by the input's rows per cycle.
    const qint64 shift = m_emgBackgroundCycle < 0 ? -1 : (m_cycle - m_emgBackgroundCycle) * qint64(m_emg.spc);
    m_emgBackgroundCycle = m_cycle;
    for (int ch = 0; ch < n_EMG; ++ch) {
        readColumn(c, ch, 0, mB1, column.data());
        // Updated before any of the checks below can skip the channel: shift is shared by all
        // channels, so each percentile has to move on in the same cycles.
        const double m = m_emgBackground[size_t(ch)].update(column.data(), mB1 + 1, shift, EMG_BG_PERC);

        // The activity window: rows mA0 .. mA1, at column[0 .. F - 1].
        readColumn(c, ch, mA0, mA1, column.data());
        auto activity = [&](int i) { return column[size_t(i)]; };
        // A channel with absent samples in its activity window cannot show a rise.
        bool absent = false;
        for (int i = 0; i < F && !absent; ++i) absent = !std::isfinite(activity(i));
        if (absent) continue;
        // Counted before the silence check, so a silent channel still weighs in the majority while
        // one with absent samples does not.
        ++present;

        int quiet = 0;
        bool silent = false;
        // Looks in the last 2 * U rows for an unbroken stretch of Q rows, two seconds, at or below
        // half the minimum activity. One louder row starts the count again.
        for (int i = std::max(0, F - 2 * U); i < F && !silent; ++i) {
            if (activity(i) / L <= EMG_DET_MINACT * 0.5) {
                if (++quiet >= Q) silent = true;
            } else {
                quiet = 0;
            }
        }
        if (silent) continue;

        bool monotone = true, slow = true;
        double previous = 0.0, p = 0.0, previousMean = 0.0, sum = 0.0;
        std::fill(running.begin(), running.end(), 0.0);
        size_t oldest = 0;
        for (int i = 0; i < F; ++i) {
            const double x = activity(i) / L;
            if (i >= F - U + 1 && !(x > previous)) monotone = false;
            if (i >= F - U) p = std::max(p, x);
            // The running mean must rise on every row. The buffer starts with zeros, so with a
            // window of 4 a constant 1 gives 0.25, 0.5, 0.75, 1 and fails on the fifth row, where
            // the mean no longer grows.
            if (i >= F - 2 * U && slow) {
                sum += x - running[oldest];
                running[oldest] = x;
                oldest = (oldest + 1) % running.size();
                const double mean = sum / double(running.size());
                if (!(mean > previousMean)) slow = false;
                previousMean = mean;
            }
            previous = x;
        }
        const bool high = p > EMG_DET_MINACT && p > m / L * EMG_DET_MULTBL + EMG_DET_ADDBL;
        if (high) ++highCount;
        if (high && (monotone || slow)) highAndRising = true;
    }
    // The majority is of the channels that have EMG: a derivation of an electrode that is off
    // shows no rise, which is no sign that the muscles under the others are quiet.
    event = present > 0 && std::ceil(double(highCount) / double(present) * 100.0) > EMG_DET_MAJORITY_COND
            && highAndRising;
}

// Chooses the channel with the largest mean of its own aEEG in the window around the flag. Only a
// mean above 0 is accepted; otherwise W is left untouched and the caller falls back to the last
// matched channel.
void Prenn::selectLabelChannel(const std::vector<int> &channels, double v, int &W)
{
    if (!m_aeegPresent) return;
    const int L_act = A1 - A0 + 1;
    const int rows = m_ownAEEG.rows();
    // The older the flag, the earlier the first row: a combination window of 30, v = 10 and one
    // row per second start at row 20. The clamps keep the start inside the stored rows.
    double gd = std::floor((COMBINATION_WINDOW - v) * m_aeegMin.rate);
    gd = std::min(gd, double(N_own - L_act - 1));
    gd = std::max(gd, 0.0);
    const int g = int(gd);
    float best = 0.0f;
    for (int k : channels) {
        if (k >= m_ownAEEG.columns()) continue;
        // An absent value (not a number) is left out of the mean: one gap in the window would
        // otherwise make the mean not a number and pass the channel over.
        float sum = 0.0f;
        int count = 0;
        for (int r = g; r < g + L_act && r < rows; ++r) {
            const float x = m_ownAEEG.at(r, k);
            if (!std::isfinite(x)) continue;
            sum += x;
            ++count;
        }
        if (count == 0) continue;
        const float mean = sum / float(count);
        if (mean > best) {
            best = mean;
            W = k;
        }
    }
}

// Runs the detectors, combines their flags and emits at most one event. A return of 0 also covers
// cycles without an event; -1 is a failure.
int Prenn::calculate()
{
    std::fill(m_features.begin(), m_features.end(), 0.0);
    if (m_aeegPresent) {
        // Loaded ahead of the early returns below, so m_ownAEEG receives its newest row also in
        // cycles that detect nothing.
        loadAEEG();
        averageAEEGGroups();
    }
    // The chewing flag is written for all channels alike, so channel 0 stands for all. Detection
    // rests as long as a raised flag is in the history.
    for (int r = 0; r < m_nComb; ++r)
        if (flag(0, r, ColChew)) return 0;

    bool armed = false;
    // Work is worthwhile if at least one distance group may emit again. With M = 10, an event in
    // cycle 95 still blocks its group in cycle 100; the exact group is tested after the match.
    for (qint64 last : m_lastEvent) armed = armed || M < m_cycle - last;
    if (!armed) return 0;

    detectAEEGEvents(m_features);
    if (detectPatternEvents(m_features) != 0) {
        PRENN_LOG << ": detectPatternEvents() failed. Programm error.";
        return -1;
    }
    bool e = false, m = false;
    detectECGEvent(e);
    detectEMGEvent(m);
    const int current = m_nComb - 1;
    for (int k = 0; k < n; ++k) {
        flag(k, current, ColECG) = e;
        flag(k, current, ColEMG) = m;
    }

    // Reduces the history to one bit per channel and column, so flags from different cycles of the
    // window can together fulfil a combination.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < kColumns; ++j) {
            uint8_t any = 0;
            for (int r = 0; r < m_nComb && !any; ++r) any = flag(k, r, j);
            m_presence[size_t(j) * size_t(n) + size_t(k)] = any;
        }

    std::vector<int> S;
    std::vector<bool> inS(size_t(n), false);
    bool found = false;
    int lastChannel = -1, matched = -1;
    // Rows are tried in order, so an earlier combination takes precedence. A match whose group
    // emitted too recently is given up and the next row is tried.
    for (size_t i = 0; i < m_combination.size(); ++i) {
        for (int k = 0; k < n; ++k) {
            bool match = m_presence[size_t(ColChew) * size_t(n) + size_t(k)] == 0;
            for (int j = 0; j < kColumns && match; ++j)
                if (m_combination[i][size_t(j)] && !m_presence[size_t(j) * size_t(n) + size_t(k)]) match = false;
            if (match) {
                if (!inS[size_t(k)]) {
                    inS[size_t(k)] = true;
                    S.push_back(k);
                }
                lastChannel = k;
                matched = int(i);
                found = true;
            }
        }
        if (found && matched < 5) {
            const int g = distanceGroup(matched);
            if (M < m_cycle - m_lastEvent[g]) break;
            found = false;
        }
    }
    if (!found) return 0;

    int kind = -1, column = 0;
    qint64 kindDelay = 0;
    // Selects the flag column that dates the event and the delay of the signal behind it, along
    // with the kind written to the segment.
    switch (matched) {
    case 0: kind = 0; column = ColAEEGLow; kindDelay = d_A; break;
    case 1: case 4: kind = 1; column = ColAEEGHigh; kindDelay = d_A; break;
    case 2: kind = 2; column = ColECG; kindDelay = d_E; break;
    case 3: kind = 3; column = ColEMG; kindDelay = d_M; break;
    default:
        qCritical().noquote() << "Prenn unknown marker type";
        return -1;
    }

    std::sort(S.begin(), S.end());
    // The flag's age in whole cycles; v in seconds for the checks. The cycles are counted, not
    // recovered from v / T, which falls a hair below a whole count for cycles such as 1/3 s.
    int back = 0;
    double v = 0.0;
    bool dated = false;
    // Dates the event by the oldest flag in the first channel, in ascending order, that has one.
    // With 10 history rows and the flag in row 6, back is 3; with T = 2, v is 6. Without such a
    // flag both stay 0.
    for (int k : S) {
        for (int r = 0; r < m_nComb; ++r)
            if (flag(k, r, column)) {
                back = m_nComb - 1 - r;
                v = back * T;
                dated = true;
                break;
            }
        if (dated) break;
    }

    int W = -1;
    selectLabelChannel(S, v, W);
    if (W < 0) W = lastChannel;

    DorvikSeg seg;
    // With one sample per cycle the offset counts cycles: a delay of 4 and a flag 3 cycles old
    // place the marker at -7. End equals Begin, so the event is a point in time.
    seg.Begin = s_Cyple{m_outputPos.cycleNum, double(-kindDelay) - double(back), 1};
    seg.End = seg.Begin;
    seg.Id = {double(m_segmentCounter)};
    seg.spikeType = {double(kind)};
    seg.ACNS_MT2 = kind == 2 ? QStringLiteral("ECG")
                             : (W >= 0 && W < m_channelNames.size() ? m_channelNames[W].toUpper() : QString());
    for (int k : S) seg.channels.push_back(double(k + 1));

    // Only the aEEG kinds are checked against the raw signals; ECG and EMG events leave directly.
    // The checks run in turn, and the first that rejects spares the rest.
    if (kind == 0 || kind == 1) {
        bool reject = false, block = false;
        if (m_art.connected) {
            if (MODE_Trelm) reject = isLineLengthArtefact(W, v) || isSingleElectrodeArtefact(W, v);
            if (!reject && !ALPHA_DET_PARAM.empty() && ALPHA_DET_PARAM[0] > 0) {
                bool alpha = false;
                if (isAlphaActivity(W, v, alpha) != 0) return -1;
                reject = alpha;
            }
        }
        if (!reject && !MODE_Trelm && m_chew.connected) {
            bool chewing = false;
            if (isChewing(v, chewing) != 0) return -1;
            reject = block = chewing;
        }
        // A rejection clears the pattern, low and high flags of the whole history, since they
        // would otherwise match again in the next cycle. Chewing also sets the blocking flag
        // tested at the start of calculate(). The counter and m_lastEvent stay as they are, so a
        // rejected event does not hold back the next one.
        if (reject) {
            for (int k = 0; k < n; ++k) {
                for (int r = 0; r < m_nComb; ++r)
                    flag(k, r, ColPattern) = flag(k, r, ColAEEGLow) = flag(k, r, ColAEEGHigh) = 0;
                flag(k, current, ColChew) = block ? 1 : 0;
            }
            return 0;
        }
    }

    segments2bin(std::vector<DorvikSeg>{seg}, Output.data());
    ++m_segmentCounter;
    // Recorded only after the event is written, and only for its own group, so the other groups
    // keep their own distances.
    m_lastEvent[distanceGroup(matched)] = m_cycle;
    return 0;
}
