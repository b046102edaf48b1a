// The per-cycle work of the continuity module: segments in, bursts and suppressions per channel,
// events across channels, the six continuity values per segment, segments out.
#include "Sabrel.h"

#include "BinConversion.h"
#include "ModuleSupport.h"
#include "Orlane.h"
#include "SegmentBuffer.h"
#include "SegmentBufferTyped.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Share of absent samples (percent) up to which a channel still takes part in a segment.
constexpr int kMaxAbsentPercent = 2;

// Returned by value so that a range-for can loop over the call directly; the temporary lives until
// the loop ends.
std::vector<s_Run> runsOf(const Eigen::VectorXi &v)
{
    std::vector<s_Run> runs;
    runLengths(v, runs);
    return runs;
}

}  // namespace

// Writes as many outputs as the signal has samples, beginning with the first. With a constant
// kernel of 1/n, out[i] is therefore the mean of the n values ending at i, and the first n - 1
// outputs are partial sums: n = 3 on 3, 6, 9 gives 1, 3, 6. On failure it logs, empties out and
// returns false.
bool Sabrel::calc_convolution(const Eigen::VectorXd &kernel, const Eigen::VectorXd &signal, Eigen::VectorXd &out)
{
    out = Eigen::VectorXd::Zero(signal.size());
    ORV_VSLConvTaskPtr task = nullptr;
    // Shared error exit. It deletes the task if the pointer is set, so a caller whose handle must
    // not be deleted has to null it first.
    auto fail = [&](const char *what) {
        qCritical().noquote().nospace() << "Module " << getName() << ": " << what << " failed";
        if (task) ORV_vslConvDeleteTask(&task);
        out.resize(0);
        return false;
    };
    if (ORV_vsldConvNewTask1D(&task, ORV_VSL_CONV_MODE_DIRECT, int(kernel.size()), int(signal.size()),
                              int(signal.size())) != 0) {
        // The creation failed, so whatever the pointer holds must not reach the delete call in
        // fail().
        task = nullptr;
        return fail("ORV_vsldConvNewTask1D");
    }
    const int start = 0;
    if (ORV_vslConvSetStart(task, &start) != 0) return fail("ORV_vslConvSetStart");
    if (ORV_vsldConvExec1D(task, kernel.data(), 1, signal.data(), 1, out.data(), 1) != 0)
        return fail("ORV_vsldConvExec1D");
    if (ORV_vslConvDeleteTask(&task) != 0) {
        // Keeps fail() from trying to delete the same task a second time.
        task = nullptr;
        return fail("ORV_vslConvDeleteTask");
    }
    return true;
}

int Sabrel::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    QElapsedTimer timer;
    timer.start();

    // Products of sample and reliability; an absent sample (reliability 0, not a number) is
    // remembered as such so that its channel sits the segment out rather than reading 0 µV.
    Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic> absent(L, C);
    // Starting from true makes rows and columns that the input does not deliver count as missing,
    // as when it has fewer rows than L, fewer columns than C or no data at all.
    absent.setConstant(true);
    // Copies the newest rows and aligns them to the bottom of the product. With 5 input rows and L
    // = 3, rows 2..4 go to 0..2; with 2 input rows they go to 1..2 and row 0 stays zero. The input
    // is read column by column, hence the c * rows offset.
    auto fill = [&](ConnectorTSuBMfc &in, Eigen::MatrixXd &product, bool markAbsent) {
        product.setZero();
        const int rows = std::min(in.rows(), L), cols = std::min(in.columns(), C);
        const float *x = in.data();
        const float *rel = in.reliability();
        if (!x) return;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                const size_t at = size_t(c) * size_t(in.rows()) + size_t(in.rows() - rows + r);
                const float reliability = rel ? rel[at] : 1.0f;
                const float value = x[at] * reliability;
                // A NaN that entered the product would spread into the sums and extremes computed
                // later, so it is stored as 0 and the absence is kept in the separate mask.
                const bool ok = std::isfinite(value) && reliability > 0.0f;
                product(L - rows + r, c) = ok ? double(value) : 0.0;
                if (markAbsent) absent(L - rows + r, c) = !ok;
            }
    };
    if (segmentBufferTyped<SegmentBGV1>(m_inputSegBG.data(), accessBegin, accessEnd, m_received, m_all, m_states,
                                        m_ready, m_carried) != 0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": calculate(): segmentBufferTyped() call returned with error.";
        return -1;
    }
    // Only a cycle with a segment to rate reads the buffers (a few cycles in every segment's
    // length), so the copies are made only then.
    if (!m_ready.empty()) {
        fill(m_eeg, m_eegProduct, true);
        fill(m_artifactFiltered, m_afProduct, false);
    }
    for (SegmentBGV1 &seg : m_ready) {
        // These zeros are what a segment gets when its range is outside the buffers or no channel
        // is retained; it is still written to the output.
        double values[6] = {0, 0, 0, 0, 0, 0};
        // Positions are 1-based and inclusive: e0 = 101 and e1 = 300 read rows 100..299, 200
        // samples. The artifact signal has its own start time, so its range is worked out
        // separately.
        int e0 = int(roundHalfAway(cypleDistance(seg.Begin, eegStart)));
        int e1 = int(roundHalfAway(cypleDistance(seg.End, eegStart)));
        int a0 = int(roundHalfAway(cypleDistance(seg.Begin, afStart)));
        int a1 = int(roundHalfAway(cypleDistance(seg.End, afStart)));
        // A range outside the buffers (a producer beyond its declared limits) is not read.
        if (e0 >= 1 && e1 >= e0 && e1 <= L && a0 >= 1 && a1 >= a0 && a1 <= L) {
            // Rows that no channel has at the segment's edges (the EEG before the recording's
            // first sample, which the montage filter's delay reaches into) are no part of it:
            // the segment is rated on the EEG it has.
            while (e0 < e1 && absent.row(e0 - 1).all()) {
                // Both ranges are trimmed together so that the artifact level is measured over the
                // same stretch as the EEG. The loop stops at one remaining sample.
                ++e0;
                ++a0;
            }
            while (e1 > e0 && absent.row(e1 - 1).all()) {
                --e1;
                --a1;
            }
            // The two ranges are rounded separately and may differ in length, so trimming by the
            // EEG could push a1 below a0; this keeps at least one sample and a divisor above zero.
            a1 = std::max(a0, a1);
            std::vector<int> retained;
            for (int c = 0; c < C; ++c) {
                const double rms = std::sqrt(m_afProduct.col(c).segment(a0 - 1, a1 - a0 + 1).squaredNorm()
                                             / double(a1 - a0 + 1));
                // More than a few absent samples make the channel's windows read gaps as
                // suppression: such a channel sits this segment out.
                const int missing = int(absent.col(c).segment(e0 - 1, e1 - e0 + 1).count());
                // Integer form of the percentage test: in a segment of 200 samples 4 missing ones
                // pass (400 <= 400) and 5 do not.
                const bool complete = missing * 100 <= (e1 - e0 + 1) * kMaxAbsentPercent;
                // The test is strict, so a channel whose RMS equals ARTHRESHOLD is left out.
                if (ARTHRESHOLD > rms && complete) retained.push_back(c);
            }
            const int n = e1 - e0 + 1;
            // Retained channels are packed side by side. From here on a channel number means a
            // column of this block.
            Eigen::MatrixXd block(n, int(retained.size()));
            for (size_t k = 0; k < retained.size(); ++k)
                block.col(Eigen::Index(k)) = m_eegProduct.col(retained[k]).segment(e0 - 1, n);
            computeContinuity(block, int(retained.size()), values);
        }
        seg.Continuity.assign(values, values + 6);
    }

    m_output.data().clear();
    if (!m_ready.empty()) {
        // Four bytes for the segment count, then the encoded segments. encode() gets a bare
        // pointer without a limit, so this sum has to match what is written.
        int size = 4;
        for (const SegmentBGV1 &s : m_ready) size += s.encodedSize();
        QByteArray &out = m_output.data();
        out.resize(size);
        char *p = out.data();
        BinConversion::writeUint32(p, quint32(m_ready.size()));
        for (const SegmentBGV1 &s : m_ready) s.encode(p);
    }

    const qint64 elapsed = timer.elapsed();
    m_totalMs += elapsed;
    // The cycle number counts from 0, so adding one gives the cycles run so far and avoids a
    // division by zero in the first.
    const qint64 cycles = m_cycle + 1;
    const qint64 avg = m_totalMs / cycles;
    const qint64 msPerCycle = qint64(SecondsPerCycle.numerator()) * 1000 / SecondsPerCycle.denominator();
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() end OK, duration: " << elapsed
                                 << " millisec, avg=" << avg << ", (="
                                 << (msPerCycle > 0 ? avg * 100 / msPerCycle : 0) << "% real time)";
    return 0;
}

// Whether an event starts or ends within a window's length (two hops) of the segment's start or
// end, which may have cut it.
bool Sabrel::cutBySegment(const Event &e, int W)
{
    // With W = 20, an event [2, 18) counts as whole, while [1, 10) and [5, 19) count as cut.
    return e.begin < 2 || e.end > W - 2;
}

// The mean length (windows) of the events. An event the segment cuts is longer than the part the
// segment holds: such events count only when the segment holds no whole one, so the means are
// those of whole bursts and inter-burst intervals.
double Sabrel::meanDuration(const std::vector<Event> &events, int W)
{
    // With W = 20 and events [0, 6), [5, 9) and [11, 13), the first is cut and the result is (4 +
    // 2) / 2 = 3. If [0, 6) were alone, the result would be 6. No events give 0.
    double whole = 0, all = 0;
    int wholeCount = 0;
    for (const Event &e : events) {
        all += e.end - e.begin;
        if (!cutBySegment(e, W)) {
            whole += e.end - e.begin;
            ++wholeCount;
        }
    }
    if (wholeCount > 0) return whole / wholeCount;
    return events.empty() ? 0.0 : all / double(events.size());
}

// Works in stages: periods per channel, burst events, suppression events around them, a
// time-ordered list of neighbours, and then the index from the most suppressed pair. A stage that
// finds nothing leaves X at 0, and the index is then 0 unless the whole segment is flat.
void Sabrel::computeContinuity(const Eigen::MatrixXd &eeg, int R, double values[6])
{
    for (int i = 0; i < 6; ++i) values[i] = 0.0;
    if (R <= 0) return;
    // The required number of periods is based on N_E, not on the retained channels, and then
    // limited to 1..R. With N_E = 8 and 50 percent, 8 / 100 * 50 * 1.6 = 6.4 gives 6; with 4
    // retained channels it becomes 4.
    const int mB = std::max(1, std::min(R, int(std::floor(N_E / 100.0 * MINPERCBURSTCHAN * 1.6))));
    const int mS = std::max(1, std::min(R, int(std::floor(N_E / 100.0 * MINPERCSUPPCHAN * 1.6))));
    Eigen::MatrixXd P;
    std::vector<Period> supp, bursts;
    detectBurstSuppression(eeg, P, supp, bursts);
    const int W = int(P.rows());

    std::vector<double> sp(size_t(R), 0.0), bp(size_t(R), 0.0);
    // Percent of the segment's windows per channel. If there are no windows both lists are empty,
    // so W = 0 is not divided by.
    for (const Period &p : supp) sp[size_t(p.channel)] += double(p.end - p.begin) / W * 100.0;
    for (const Period &p : bursts) bp[size_t(p.channel)] += double(p.end - p.begin) / W * 100.0;
    // A channel must show bursts as well as suppression, and together they must fill COVLIMIT
    // percent. In 50 windows, 30 suppressed and 15 burst windows make 60 + 30 = 90 percent.
    // Channels that are purely one or the other drop out.
    auto covered = [&](int c) { return sp[size_t(c)] + bp[size_t(c)] >= COVLIMIT && bp[size_t(c)] > 0 && sp[size_t(c)] > 0; };
    auto keepCovered = [&](std::vector<Period> &list) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Period &p) { return !covered(p.channel); }),
                   list.end());
    };
    keepCovered(supp);
    keepCovered(bursts);

    // Bursts are clustered first because the suppression periods are cut to fit around the
    // resulting events.
    std::vector<Event> burstEvents = clusterPeriods(true, bursts, nB, mB, CHANCLUSTERCUTOFF, R);
    std::vector<Event> suppEvents;
    if (!burstEvents.empty()) {
        // Ones mark windows outside the burst events; zeros are punched in below.
        Eigen::VectorXi mask = Eigen::VectorXi::Ones(W);
        std::vector<bool> inEvent(size_t(R), false);
        for (const Event &e : burstEvents) {
            for (int w = std::max(0, e.begin); w < std::min(W, e.end); ++w) mask[w] = 0;
            for (int c = 0; c < R; ++c)
                if (e.channels[size_t(c)]) inEvent[size_t(c)] = true;
        }
        std::vector<Period> replaced;
        for (const Period &p : supp) {
            // Suppression counts just in channels that take part in some burst event.
            if (!inEvent[size_t(p.channel)]) continue;
            const int len = std::max(0, std::min(W, p.end) - p.begin);
            if (len <= 0) continue;
            // Splits a suppression period around the burst events and drops pieces shorter than
            // nS. A period [10, 40) with a burst event [20, 25) leaves [10, 20) and [25, 40); with
            // nS = 12 the first piece, 10 windows long, is dropped.
            for (const s_Run &run : runsOf(mask.segment(p.begin, len)))
                if (run.value == 1 && run.length >= nS)
                    replaced.push_back({p.begin + run.start, p.begin + run.start + run.length, p.channel});
        }
        supp = replaced;

        // Window w starts where half window w starts. The halves alternate between B - ceil(B / 2)
        // and ceil(B / 2) samples, so with an odd B a window lies half a sample per window
        // further on than w * hop: the event's samples are found from the half windows' lengths.
        const int hc = int(std::ceil(B * 0.5)), hf = B - hc;
        // Must follow the same order of halves as detectBurstSuppression(), shorter half first.
        // With B = 5 the halves are 2 and 3 samples long and start at 0, 2, 5, 7, 10.
        auto halfStart = [&](int j) { return (j + 1) / 2 * hf + j / 2 * hc; };
        int validCount = 0;
        for (Event &e : burstEvents) {
            const int hs = halfStart(e.begin);
            // The span runs from the start of the first window to the start of window e.end,
            // limited to the samples the block has. With B = 5, event [1, 3) covers samples 2..6.
            const int count = std::min(halfStart(e.end) - hs, int(eeg.rows()) - hs);
            int kch = 0, kph = 0, kf = 0;
            for (int c = 0; c < R && count > 0; ++c) {
                if (!e.channels[size_t(c)]) continue;
                Eigen::VectorXd x = eeg.col(c).segment(hs, count);
                // Taking off the mean keeps a constant offset from hiding the waves' swings around
                // zero.
                x.array() -= x.mean();
                int phases = 0, fast = 0;
                countHalfWaves(x, fs, BURSTAMPPHMIN, MINBURSTEEGFREQ, PHASEDISFACTOR, PHASEMAXFREQ, phases, fast);
                ++kch;
                if (phases > MAXPHASE_NONBURST) ++kph;
                // fs is a double, so this is not an integer division: a count of 50 at fs = 250
                // gives 0.2 and is enough.
                if (fast / fs >= 0.2) ++kf;
            }
            // The number of channels with enough waves is compared with a share of mB: with mB = 6
            // and PHASECHECKSTRICT = 0.5, three channels are needed. Below, fast is judged against
            // the channels in the event, not against mB.
            e.valid = mB * PHASECHECKSTRICT <= kph;
            e.fast = e.valid && kch > 0 && double(kf) / kch >= DOMFREQSTRICT;
            validCount += e.valid ? 1 : 0;
        }
        // A burst that the segment's start or end cuts holds only part of its waves: failing the
        // wave count, it is no sign that the segment's bursts are not bursts.
        int invalid = 0;
        for (const Event &e : burstEvents) invalid += !e.valid && !cutBySegment(e, W) ? 1 : 0;
        // A few invalid bursts are simply dropped, but reaching MAXINVBURST discards the valid
        // ones too. With a limit of 3, two invalid events are removed and three clear the list,
        // which also means no suppression events are formed.
        if (invalid < MAXINVBURST)
            burstEvents.erase(std::remove_if(burstEvents.begin(), burstEvents.end(), [](const Event &e) { return !e.valid; }),
                              burstEvents.end());
        else
            burstEvents.clear();
    }
    auto byBegin = [](const Event &a, const Event &b) { return a.begin + a.ordinal * 1e-6 < b.begin + b.ordinal * 1e-6; };
    if (!burstEvents.empty()) {
        // clusterPeriods() returns events in the order they claimed windows, longest first. The
        // merge below compares with the last event alone and so needs them in time order.
        std::stable_sort(burstEvents.begin(), burstEvents.end(), byBegin);
        std::vector<Event> merged;
        merged.push_back(burstEvents.front());
        for (size_t i = 1; i < burstEvents.size(); ++i) {
            // Fetched anew in each pass, because push_back() may move the vector's contents and
            // leave an older reference dangling.
            Event &current = merged.back();
            const Event &f = burstEvents[i];
            // Bursts separated by fewer than nS windows become one: with nS = 5, [3, 8) and [11,
            // 15) turn into [3, 15). Burst events do not overlap and are sorted, so f.end is the
            // later end.
            if (f.begin - current.end < nS) {
                current.end = f.end;
                current.fast = current.fast || f.fast;
                for (int c = 0; c < R; ++c)
                    if (f.channels[size_t(c)]) current.channels[size_t(c)] = true;
            } else {
                merged.push_back(f);
            }
        }
        burstEvents = merged;
        // Runs on the periods already cut around the burst events, and just when bursts remain;
        // otherwise suppEvents stays empty and no pair is rated.
        suppEvents = clusterPeriods(false, supp, nS, mS, CHANCLUSTERCUTOFF, R);
    }

    // Flat means that the largest amplitude of each retained channel lies below VSUPPRESION. It
    // does not depend on events. Starting from W > 0 keeps maxCoeff() from being called on an
    // empty column.
    bool flat = W > 0;
    for (int c = 0; c < R && flat; ++c) flat = P.col(c).maxCoeff() < VSUPPRESION;

    double X = 0.0, tB = 0.0, vSmin = 0.0, vBmin = 0.0;
    int j = 0;
    // These are references into the result array, so assigning to them writes the segment's values
    // directly.
    double &voltageIBI = values[2], &voltageBurst = values[3], &Tibi = values[4], &Tburst = values[5];
    if (!burstEvents.empty() && !suppEvents.empty()) {
        double sumB = 0, sumS = 0;
        for (const Event &e : burstEvents) sumB += e.end - e.begin;
        for (const Event &e : suppEvents) sumS += e.end - e.begin;
        // A window is two hops long: the windows that touch a burst reach a hop beyond it, and
        // those that lie within an inter-burst interval a hop short of it.
        Tburst = std::max(1.0, meanDuration(burstEvents, W) - 1.0) * h;
        // With h = 0.25, bursts averaging 5 windows give (5 - 1) * 0.25 = 1.0 and intervals
        // averaging 9 windows give (9 + 1) * 0.25 = 2.5. A burst duration does not fall below one
        // h.
        Tibi = (meanDuration(suppEvents, W) + 1.0) * h;
        // Burst and suppression events are clustered separately and may overlap, so the sum can
        // exceed W and is capped at 100.
        const double coverage = std::min(100.0, (sumB + sumS) * (100.0 / W));
        if (coverage >= COVLIMIT) {
            std::vector<Event> all = suppEvents;
            all.insert(all.end(), burstEvents.begin(), burstEvents.end());
            std::stable_sort(all.begin(), all.end(), byBegin);
            struct Pair { double pct; double lb; bool fast; };
            std::vector<Pair> pairs;
            bool anyAdjacent = false;
            // Rates neighbours in time. A suppression of 30 windows next to a burst of 10 gives 75
            // percent. Two events of the same kind give a zero entry, which cannot win against a
            // mixed pair.
            for (size_t i = 1; i < all.size(); ++i) {
                const Event &a = all[i - 1], &b = all[i];
                // One close pair anywhere is enough to keep the whole list; if no neighbours are
                // within nS windows, the list is emptied below.
                if (b.begin - a.end <= nS) anyAdjacent = true;
                if (a.isBurst != b.isBurst) {
                    const Event &s = a.isBurst ? b : a;
                    const Event &bu = a.isBurst ? a : b;
                    const double ls = s.end - s.begin, lb = bu.end - bu.begin;
                    pairs.push_back({ls + lb > 0 ? ls * 100.0 / (ls + lb) : 0.0, lb, bu.fast});
                } else {
                    pairs.push_back({0.0, 0.0, false});
                }
            }
            if (!anyAdjacent) pairs.clear();
            // The -1 stands for no fast pair. Once a fast pair exceeds 50 percent, the others are
            // removed, so a fast pair at 60 is chosen even if a slower one reaches 80.
            double F = -1;
            for (const Pair &p : pairs)
                if (p.fast) F = std::max(F, p.pct);
            if (F > 50)
                pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair &p) { return !p.fast; }), pairs.end());
            if (!pairs.empty()) {
                size_t k = 0;
                for (size_t i = 1; i < pairs.size(); ++i)
                    if (pairs[i].pct > pairs[k].pct) k = i;
                // The largest share decides; on a tie the earlier pair stays, since the search
                // replaces it just for a greater value.
                X = pairs[k].pct;
                j = pairs[k].fast ? 1 : 0;
                tB = pairs[k].lb * h;
                if (X > 0) {
                    // The first two voltages use the mS lowest and mB highest channels and feed
                    // the flag alone. The reported ones use R, which takes in each channel that
                    // has marked windows.
                    vSmin = channelVoltage(supp, false, mS, P);
                    vBmin = channelVoltage(bursts, true, mB, P);
                    voltageIBI = channelVoltage(supp, false, R, P);
                    voltageBurst = channelVoltage(bursts, true, R, P);
                }
            }
        }
    }
    // Flat outranks the rest and gives 4 even without events. Otherwise X selects the band: 5
    // gives 1, 30 gives 2, and 75 gives 2, or 3 if the pair was fast. Each band also needs
    // VBURSTMIN, the highest one TBURSTMIN too. The last branch clears durations and voltages, so
    // an index of 0 comes with zeros there.
    int index = 0;
    if (R > 0 && flat) index = 4;
    else if (X != 0 && X < 10 && voltageBurst >= VBURSTMIN) index = 1;
    else if (X != 0 && X < 50 && voltageBurst >= VBURSTMIN) index = 2;
    else if (X > 50 && tB >= TBURSTMIN && voltageBurst >= VBURSTMIN) index = 2 + j;
    else Tburst = Tibi = voltageBurst = voltageIBI = 0.0;
    values[0] = index;
    // Without a rated pair both voltages are 0, and the flag then depends just on SUPPDETOFF being
    // above 0.
    values[1] = (R > 0 && vSmin < vBmin * SUPPDETSLOPE + SUPPDETOFF) ? 1.0 : 0.0;
}

// Fills P with the peak-to-peak amplitude of half-overlapping windows, then compares short-term
// averages of it to find burst and suppression periods channel by channel. P stays filled even
// when no periods are found, because the flat test and channelVoltage() read it.
void Sabrel::detectBurstSuppression(const Eigen::MatrixXd &eeg, Eigen::MatrixXd &P, std::vector<Period> &supp,
                                    std::vector<Period> &bursts)
{
    supp.clear();
    bursts.clear();
    const int n = int(eeg.rows()), R = int(eeg.cols());
    const int hc = int(std::ceil(B * 0.5)), hf = B - hc;
    // Number of half windows that fit, minus one. With B = 5 and n = 12 the halves are 2, 3, 2, 3,
    // 2, and the formula gives 2 - 1 + 15 / 5 = 4 windows.
    const int W = B > 0 ? n / B - 1 + (hc + n) / B : 0;
    // Half windows of no length have no amplitude: such a window length gives no windows.
    if (W <= 0 || hf < 1) {
        P.resize(0, R);
        return;
    }
    P = Eigen::MatrixXd::Zero(W, R);
    for (int c = 0; c < R; ++c) {
        int pos = 0, k = -1, half = 0;
        double prevMin = 0, prevMax = 0;
        while (true) {
            const int len = half % 2 == 0 ? hf : hc;
            if (pos + len > n) break;
            const auto seg = eeg.col(c).segment(pos, len);
            const double mn = seg.minCoeff(), mx = seg.maxCoeff();
            // A window is the current half joined with the previous one, so each half is scanned
            // once and the first half alone makes no window.
            if (half > 0) {
                ++k;
                if (k < W) P(k, c) = std::max(mx, prevMax) - std::min(mn, prevMin);
            }
            prevMin = mn;
            prevMax = mx;
            pos += len;
            ++half;
        }
    }

    for (int c = 0; c < R; ++c) {
        Eigen::VectorXd S, Q2;
        const Eigen::VectorXd col = P.col(c);
        // The length checks come first so that 1.0 / nS and 1.0 / nB are not reached with zero. A
        // failed convolution clears the periods of earlier channels too, so a segment is not rated
        // on part of its channels.
        if (nS < 1 || nB < 1 || !calc_convolution(Eigen::VectorXd::Constant(nS, 1.0 / nS), col, S)
            || !calc_convolution(Eigen::VectorXd::Constant(nB, 1.0 / nB), col.array().square().matrix(), Q2)) {
            supp.clear();
            bursts.clear();
            return;
        }
        // Q is the RMS amplitude of the nB windows ending at each position, S the plain mean of
        // the nS windows ending there. Rounding in the convolution can give a tiny negative value,
        // whose root would be NaN, hence the floor at 0.
        const Eigen::VectorXd Q = Q2.array().max(0.0).sqrt().matrix();
        Eigen::VectorXi O, F;
        bool found = false;
        // Tries abrupt changes first and widens the gap between the two averages until something
        // is found; O and F are those of the narrowest gap that worked.
        for (int m = 0; m <= MAXMARGIN && !found; ++m) found = findTransitions(Q, S, m, O, F);
        if (!found) continue;

        Eigen::VectorXi MS = Eigen::VectorXi::Zero(W), MB = Eigen::VectorXi::Zero(W);
        // Both bounds are inclusive and clipped to the segment's windows, so the marks below may
        // reach past its edges.
        auto span = [&](int from, int to, auto &&f) {
            for (int w = std::max(0, from); w <= to && w < W; ++w) f(w);
        };
        // An onset is placed at the first window t of its run: the nB windows up to t are burst,
        // the nS + MAXMARGIN before them suppression. With nB = 2, nS = 3, MAXMARGIN = 1 and t =
        // 20, that is 19..20 and 15..18.
        for (const s_Run &run : runsOf(O)) {
            if (run.value != 1) continue;
            const int t = run.start;
            span(t - nB - nS - MAXMARGIN + 1, t - nB, [&](int w) { MS[w] = 1; });
            span(t - nB + 1, t, [&](int w) { MB[w] = 1; });
        }
        // An offset is placed at the last window of its run, burst first and suppression after:
        // with the same numbers and t = 30, burst 25..26 and suppression 27..30. The marks here
        // look at the opposite mask, so the onset loop has to come first and its marks win a
        // conflict.
        for (const s_Run &run : runsOf(F)) {
            if (run.value != 1) continue;
            const int t = run.start + run.length - 1;
            span(t - nB - MAXMARGIN - nS + 1, t - MAXMARGIN - nS, [&](int w) { MB[w] = MS[w] == 0 ? 1 : 0; });
            span(t - MAXMARGIN - nS + 1, t, [&](int w) { MS[w] = MB[w] == 0 ? 1 : 0; });
        }
        Eigen::VectorXd RB = Eigen::VectorXd::Zero(W);
        int previousEnd = 0;
        double last = 0;
        bool written = false;
        // Sets the reference amplitude per window. Windows leading up to a burst take the maximum
        // of that burst, and those after the last burst take the last one's, so a quiet stretch is
        // compared with the burst that follows it where there is one.
        for (const s_Run &run : runsOf(MB)) {
            if (run.value != 1) continue;
            const double amax = col.segment(run.start, run.length).maxCoeff();
            for (int w = previousEnd; w < run.start + run.length; ++w) RB[w] = amax;
            previousEnd = run.start + run.length;
            last = amax;
            written = true;
        }
        if (written)
            for (int w = previousEnd; w < W; ++w) RB[w] = last;
        Eigen::VectorXi suppressed(W);
        // With a reference of 90 and BURSTTOATTFACTOR = 3, windows of 30 or less are suppressed; a
        // window marked as suppression alone is suppressed whatever its amplitude.
        for (int w = 0; w < W; ++w)
            suppressed[w] = (col[w] <= RB[w] / BURSTTOATTFACTOR || (MS[w] == 1 && MB[w] == 0)) ? 1 : 0;
        // Runs that are too short become neither kind of period and so lower the channel's
        // coverage in computeContinuity().
        for (const s_Run &run : runsOf(suppressed)) {
            if (run.value == 1 && run.length >= nS) supp.push_back({run.start, run.start + run.length, c});
            if (run.value == 0 && run.length >= nB) bursts.push_back({run.start, run.start + run.length, c});
        }
    }
}

// Slides a pattern of nS + m + nB windows along the channel. For an onset, the mean of its first
// nS windows is compared with the RMS of its last nB; for an offset, the RMS of the first nB with
// the mean of the last nS. Hits are marked at the pattern's last window. O and F are reset on each
// call.
bool Sabrel::findTransitions(const Eigen::VectorXd &Q, const Eigen::VectorXd &S, int m, Eigen::VectorXi &O,
                             Eigen::VectorXi &F) const
{
    const int W = int(Q.size());
    O = Eigen::VectorXi::Zero(W);
    F = Eigen::VectorXi::Zero(W);
    // K is the number of places where the pattern fits. Reading starts at nS - 1 and nB - 1, which
    // skips the partial averages at the start of the convolutions.
    const int G = nS + m + nB, K = W - G + 1;
    if (K <= 0) return false;
    std::vector<bool> onset(static_cast<size_t>(K)), offset(static_cast<size_t>(K));
    double sMin = std::numeric_limits<double>::infinity();
    bool any = false;
    for (int i = 0; i < K; ++i) {
        onset[size_t(i)] = Q[G - 1 + i] / BURSTTOATTFACTOR >= S[nS - 1 + i];
        offset[size_t(i)] = Q[nB - 1 + i] / BURSTTOATTFACTOR >= S[G - 1 + i];
        if (onset[size_t(i)] && S[nS - 1 + i] < sMin) sMin = S[nS - 1 + i];
        if (offset[size_t(i)] && S[G - 1 + i] < sMin) sMin = S[G - 1 + i];
        any = any || onset[size_t(i)] || offset[size_t(i)];
    }
    if (!any) return false;
    // A second pass is needed because the limit depends on the quietest suppression among the
    // hits. With sMin = 4, BURSTTOATTFACTORMIN = 5 and VSUPPRESION = 10 the burst side must reach
    // 20; with sMin = 1 the limit is 10.
    const double thr = std::max(sMin * BURSTTOATTFACTORMIN, VSUPPRESION);
    bool found = false;
    for (int i = 0; i < K; ++i) {
        if (onset[size_t(i)] && Q[G - 1 + i] >= thr) found = (O[G - 1 + i] = 1);
        if (offset[size_t(i)] && Q[nB - 1 + i] >= thr) found = (F[G - 1 + i] = 1);
    }
    return found || O.any() || F.any();
}

// Groups periods that lie at about the same time, takes the median begin and end of each group,
// and then lets the longest events claim their windows first. The events returned do not overlap
// and are not in time order.
std::vector<Sabrel::Event> Sabrel::clusterPeriods(bool isBurst, const std::vector<Period> &periods, int minLength,
                                                  int minPeriods, double cutoff, int R) const
{
    std::vector<Event> result;
    const int n = int(periods.size());
    if (n == 0 || n < minPeriods) return result;
    std::vector<double> b(static_cast<size_t>(n)), e(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The small offset per period makes equal periods differ slightly, which avoids exact ties
        // in the distances. Here e is the last window inside the period.
        b[size_t(i)] = periods[size_t(i)].begin + (i + 1) * 1e-6;
        e[size_t(i)] = periods[size_t(i)].end - 1 + (i + 1) * 1e-6;
        c[size_t(i)] = (b[size_t(i)] + e[size_t(i)] + 1) * 0.5;
    }
    std::vector<double> distances;
    distances.reserve(size_t(n) * size_t(n - 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k) {
            // Distance is the gap between centres divided by the span of both periods: [10, 20)
            // and [12, 22) give 2 / 12, about 0.17. Periods that overlap by less than a window get
            // a huge value to keep them apart. The pairs are listed in the order (0,1), (0,2) and
            // so on.
            const double overlap = std::min(e[size_t(i)], e[size_t(k)]) - std::max(b[size_t(i)], b[size_t(k)]) + 1;
            if (std::max(overlap, 0.0) >= 1)
                distances.push_back(std::fabs(c[size_t(i)] - c[size_t(k)])
                                    / std::max(1.0, std::max(e[size_t(i)], e[size_t(k)]) - std::min(b[size_t(i)], b[size_t(k)]) + 1));
            else
                distances.push_back(1000000.0);
        }
    s_Linkage tree;
    calc_linkage(tree, distances, n);
    Eigen::VectorXi labels;
    int K = 0;
    calc_clusters(tree, cutoff, labels, K);
    std::vector<bool> used(size_t(n), false);
    std::vector<Event> candidates;
    for (int start = 0, ordinal = 0; start < n; ++start) {
        if (used[size_t(start)]) continue;
        Event ev;
        ev.isBurst = isBurst;
        ev.channels.assign(size_t(R), false);
        std::vector<double> begins, ends;
        for (int i = start; i < n; ++i) {
            if (used[size_t(i)] || labels[i] != labels[start]) continue;
            used[size_t(i)] = true;
            begins.push_back(periods[size_t(i)].begin);
            ends.push_back(periods[size_t(i)].end - 1);
            // Two periods of one channel set a single flag but count twice in periodCount, which
            // is what minPeriods is checked against.
            if (periods[size_t(i)].channel >= 0 && periods[size_t(i)].channel < R) ev.channels[size_t(periods[size_t(i)].channel)] = true;
            ++ev.periodCount;
        }
        // The median keeps one channel that starts early or ends late from stretching the event:
        // begins of 10, 12 and 30 give 12. Ends are collected as last windows, hence the + 1.
        ev.begin = int(std::floor(median(begins)));
        ev.end = int(std::floor(median(ends))) + 1;
        ev.length = ev.end - ev.begin;
        ev.ordinal = ordinal++;
        candidates.push_back(ev);
    }
    std::vector<Event> kept;
    for (const Event &ev : candidates)
        if (ev.periodCount >= minPeriods && ev.length >= minLength) kept.push_back(ev);
    // Longest first, so that a shorter event yields where two overlap; of equal lengths, the one
    // formed later goes first.
    std::stable_sort(kept.begin(), kept.end(), [](const Event &a, const Event &b) {
        return a.length + a.ordinal * 1e-6 > b.length + b.ordinal * 1e-6;
    });
    if (kept.empty()) return result;
    int maxEnd = 0;
    for (const Event &ev : kept) maxEnd = std::max(maxEnd, ev.end);
    // Sized to the latest end among the kept events, so indexing up to ev.end stays in range. It
    // has to be built after the filter above.
    std::vector<bool> freeWindow(size_t(std::max(0, maxEnd)), true);
    auto take = [&](const Event &ev) {
        for (int w = std::max(0, ev.begin); w < ev.end; ++w) freeWindow[size_t(w)] = false;
        result.push_back(ev);
    };
    take(kept.front());
    for (size_t i = 1; i < kept.size(); ++i) {
        Event ev = kept[i];
        int bestStart = -1, bestLength = 0;
        // Looks for the longest stretch of the event that is still free. If [15, 20) is taken, an
        // event [10, 30) shrinks to [20, 30), and it is dropped if that is shorter than minLength.
        // Of equal stretches the first is used.
        for (int w = std::max(0, ev.begin); w < ev.end;) {
            if (!freeWindow[size_t(w)]) {
                ++w;
                continue;
            }
            int end = w;
            while (end < ev.end && freeWindow[size_t(end)]) ++end;
            if (end - w > bestLength) {
                bestLength = end - w;
                bestStart = w;
            }
            w = end;
        }
        if (bestStart >= 0 && bestLength >= minLength) {
            ev.begin = bestStart;
            ev.end = bestStart + bestLength;
            take(ev);
        }
    }
    return result;
}

// Averages P over the marked windows per channel, then over the count most marked channels: the
// highest for bursts, the lowest for suppression. Channel means of 40, 60 and 80 with count = 2
// give 70 for bursts and 50 for suppression.
double Sabrel::channelVoltage(const std::vector<Period> &periods, bool isBurst, int count, const Eigen::MatrixXd &P) const
{
    const int W = int(P.rows()), R = int(P.cols());
    // Marking windows first means that one covered by several periods of a channel enters its mean
    // once.
    Eigen::Matrix<bool, Eigen::Dynamic, Eigen::Dynamic> marked(W, R);
    marked.setConstant(false);
    for (const Period &p : periods)
        for (int w = std::max(0, p.begin); w < std::min(W, p.end); ++w)
            if (p.channel >= 0 && p.channel < R) marked(w, p.channel) = true;
    std::vector<double> means;
    for (int c = 0; c < R; ++c) {
        double sum = 0;
        int k = 0;
        for (int w = 0; w < W; ++w)
            if (marked(w, c)) {
                sum += P(w, c);
                ++k;
            }
        // A channel without marked windows is left out; as a 0 it would pull the suppression
        // voltage down.
        if (k > 0) means.push_back(sum / k);
    }
    if (isBurst) std::sort(means.begin(), means.end(), std::greater<double>());
    else std::sort(means.begin(), means.end());
    // Fewer channels may have marked windows than count asks for, so the average is over those
    // present; with none the result is 0.
    const size_t take = std::min(size_t(std::max(count, 0)), means.size());
    if (take == 0) return 0.0;
    return std::accumulate(means.begin(), means.begin() + std::ptrdiff_t(take), 0.0) / double(take);
}
