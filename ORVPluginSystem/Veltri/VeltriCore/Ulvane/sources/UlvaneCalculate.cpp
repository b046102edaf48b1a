// The per-cycle work of the ECG analyser: candidates to beats, RR intervals, heart rate, CSI,
// the heart-rate decision and the outputs.
#include "Ulvane.h"

#include "SegmentBuffer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The shortest RR interval read as a pause (the usual criterion of ECG monitoring).
constexpr double kPauseSeconds = 2.0;
// lowest() is the most negative float, a start value that a real number replaces in a maximum
// search; min() would be the smallest positive one.
constexpr float kLowest = std::numeric_limits<float>::lowest();

// Channels count from 1, so 0 stands for a segment without a channel and matches no ECG column.
int channelOf(const DorvikSeg &s)
{
    return s.channels.empty() ? 0 : int(s.channels[0]);
}
// An empty field reads as 0, which the checks on rate and RR interval treat as no value.
double first(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : v[0];
}
}  // namespace

// Whole-number position in the current ECG buffer, where position p belongs to row p - 1. It holds
// for this cycle alone, as ecgOrigin moves in cyclic().
double Ulvane::position(const s_Cyple &c) const
{
    return roundHalfAway(cypleDistance(c, ecgOrigin));
}

// Later beats move down by one, so index lists and references into beats taken earlier must not be
// used for them afterwards.
void Ulvane::removeBeat(size_t index)
{
    if (index < beats.size()) beats.erase(beats.begin() + std::ptrdiff_t(index));
}

void Ulvane::pruneBeats(double limit)
{
    beats.erase(std::remove_if(beats.begin(), beats.end(),
                               [&](const s_RPeak &b) { return b.beginPos < limit || b.endPos < limit; }),
                beats.end());
}

// The order matters: positions are refreshed before old beats are pruned, absent samples are
// recorded before intervals are judged, and the outputs are written once all candidates have been
// through processCandidate().
int Ulvane::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    if (channelCount == 0) {
        // No ECG: the rows say nothing, and say so through their reliability.
        const int row = OutputCont.rows() - 1;
        for (int c = 0; c < OutputCont.columns() && row >= 0; ++c) {
            OutputCont.at(row, c) = 0.0f;
            if (OutputCont.reliability()) OutputCont.relAt(row, c) = 0.0f;
        }
        return 0;
    }
    detSegs.clear();
    esdSegs.clear();
    if (bin2segments(Input.data(), decodedSegs) != 0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": Ulvane::calculate(): the candidate block could not be decoded.";
        return -1;
    }
    if (segmentBuffer(Input.data(), accessBegin, accessEnd, decodedSegs, workSegs, segStates, readySegs,
                      pendingSegs) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Ulvane::calculate(): error calling segmentBuffer()";
        return -1;
    }
    // The stretches of absent samples among the cycle's new rows of every candidate column.
    const double originSample = double(ecgOrigin.cycleNum) * double(ecgOrigin.samplesPerCycle) + ecgOrigin.sampleOffset;
    {
        const int rows = ECG.rows();
        const float *rel = ECG.reliability();
        for (int c = 0; c < int(absentRuns.size()) && c < ECG.columns() && ECG.data(); ++c) {
            const float *x = ECG.data() + size_t(c) * size_t(rows);
            const float *r = rel ? rel + size_t(c) * size_t(rows) : nullptr;
            std::vector<std::pair<double, double>> &runs = absentRuns[size_t(c)];
            // Older rows were scanned in earlier cycles. Their runs are stored as absolute sample
            // numbers, so they stay correct while the buffer moves on.
            for (int k = std::max(0, rows - samplesPerCycle); k < rows; ++k) {
                if (std::isfinite(x[k]) && (!r || r[k] > 0.0f)) continue;
                const double s = originSample + k + 1;  // row k holds position k + 1
                // Joins a gap that continues over a cycle border: a run ending at 1024 is extended
                // by sample 1025. The maximum keeps a run from shrinking when a sample number is
                // met again.
                if (!runs.empty() && runs.back().second + 1 >= s) runs.back().second = std::max(runs.back().second, s);
                else runs.emplace_back(s, s);
            }
        }
    }
    segments2matrix(readySegs, segPositions, true, ecgOrigin);
    for (s_RPeak &b : beats) {
        b.beginPos = position(b.seg.Begin);
        b.endPos = position(b.seg.End);
    }
    // The longest look-back decides how long beats are kept. At 256 Hz a baseline start of 420 s
    // is 107520 samples, more than a CSI window of 150 s (38400) or a PR window of 10 s (2560).
    const double W = std::max({double(prWindow), baselineStart, csiWindow});
    const double pruneLimit = double(int(position(accessBegin) - 1 - int(W)));
    pruneBeats(pruneLimit);
    for (auto &runs : absentRuns)
        runs.erase(std::remove_if(runs.begin(), runs.end(),
                                  [&](const std::pair<double, double> &run) { return run.second - originSample < pruneLimit; }),
                   runs.end());
    for (size_t j = 0; j < readySegs.size(); ++j)
        processCandidate(readySegs[j], segPositions(Eigen::Index(j), 0), segPositions(Eigen::Index(j), 1));
    // Each accepted candidate may change selectedChannel, so the list is filtered after the last
    // one and keeps the beats of the channel chosen then.
    if (channelCount > 1 && !detSegs.empty())
        detSegs.erase(std::remove_if(detSegs.begin(), detSegs.end(),
                                     [&](const DorvikSeg &s) { return channelOf(s) != selectedChannel; }),
                      detSegs.end());
    segments2bin(detSegs, OutputDet.data());
    segments2bin(esdSegs, Output.data());
    // Must run before detSegs is cleared, because the row is built from the beats written in this
    // cycle.
    writeOutputCont();
    detSegs.clear();
    esdSegs.clear();
    return 0;
}

// Up to C7 a candidate is tested on a copy and a rejection leaves beats unchanged. From C8 on the
// beat is in the list, and judging it can also remove older beats, even when the result is false.
bool Ulvane::processCandidate(const DorvikSeg &segment, double begin, double end)
{
    // C1 (and the shape a candidate needs: an identity, a channel of this stream, an amplitude).
    if (segment.Id.empty() || segment.channels.empty() || segment.Amplitude.empty()) return false;
    const int ch = channelOf(segment);
    if (!(segment.channels[0] >= 1 && segment.channels[0] <= double(channelCount))) return false;
    DorvikSeg copy = segment;
    // The copy reuses segment fields for results: Frequency holds the heart rate, Duration the RR
    // interval in seconds, SpikeFeat the slope, PotentialField the noise ratio, isNegative the
    // CSI, and spikeType turns 1 once the beat has been written.
    copy.Frequency = {0.0};
    copy.Duration = {0.0};
    copy.SpikeFeat = {0.0};
    copy.PotentialField = {0.0};
    copy.spikeType = {0.0};
    copy.isNegative = {0.0};
    const float D = w.RVAL_DURMAX;

    // C2: length.
    if (!(end >= begin) || int(end - begin + 1) > D) return false;

    // C3: peak search in the ECG column. Windows that reach outside the buffer, or over samples
    // that are absent or broken, give no beat.
    const int rows = ECG.rows();
    const int column = ch - 1;
    if (column >= ECG.columns()) return false;
    // The search window extends the candidate by D samples on both sides. With D = 25.6, begin 300
    // and end 310 it has 62 samples and starts at row 273.
    const int n = int((D + end) - (begin - D) + 1);
    const int start = int(begin - D - 1);
    if (n < 1 || start < 0 || start + n > rows) return false;
    const float *x = ECG.data() + size_t(column) * size_t(rows);
    const float *rel = ECG.reliability() ? ECG.reliability() + size_t(column) * size_t(rows) : nullptr;
    auto usable = [&](int r) { return std::isfinite(x[r]) && (!rel || rel[r] > 0.0f); };
    for (int r = start; r < start + n; ++r)
        if (!usable(r)) return false;
    int iMax = 0, iMin = 0;
    for (int k = 1; k < n; ++k) {
        if (x[start + k] > x[start + iMax]) iMax = k;
        if (x[start + k] < x[start + iMin]) iMin = k;
    }
    // The larger deflection counts whatever its sign, so an inverted R wave is found as well; a
    // tie goes to the maximum.
    const int i = std::fabs(x[start + iMax]) >= std::fabs(x[start + iMin]) ? iMax : iMin;
    const float peak = x[start + i];
    // The extreme has to lie in the candidate rather than in the added margins, where it would
    // belong to something else. For D = 25.6 and n = 62, i may be 26 to 35.
    if (!(D + 1 < float(i + 1) && float(i + 1) < float(n) - D)) return false;

    // C4: noise before and after the segment.
    if (artefactWindow + 1 > end) return false;
    // Each noise block has h samples and includes one edge sample of the candidate. An artefact
    // window of 128 gives h = 65: the first block ends at row begin - 1, the second starts at row
    // end - 1.
    const int h = int(std::floor(artefactWindow * 0.5) + 1);
    const int before = int(begin - h), after = int(end - 1);
    if (before < 0 || after < 0 || before + h > rows || after + h > rows) return false;
    double sum = 0.0;
    for (int k = 0; k < h; ++k) {
        if (!usable(before + k) || !usable(after + k)) return false;
        sum += double(x[before + k]) * x[before + k] + double(x[after + k]) * x[after + k];
    }
    const double noise = std::sqrt(sum / (2.0 * h));
    // Peak against RMS noise in decibels: a peak ten times the noise gives 20, and a threshold of
    // 12 asks for about four times.
    const double ratio = 20.0 * std::log10(std::fabs(double(peak)) / noise);
    if (w.ARTEFACTTH > ratio) return false;
    copy.PotentialField = {ratio};

    // C5: slope inside the segment.
    const int inner = int(float(n) - D - D);
    const int from = int(D);
    double slope = 0.0;
    // The slope is the largest step between neighbouring samples, in signal units per sample,
    // taken over the window without its margins.
    for (int k = 1; k < inner && from + k < n; ++k) {
        const double d = std::fabs(double(x[start + from + k]) - double(x[start + from + k - 1]));
        if (d > slope) slope = d;
    }
    copy.SpikeFeat = {slope};

    // C6, C7: the beat sits at the peak; one beat per sample and channel.
    copy.Begin.sampleOffset += int(float(i) - D);
    copy.End = copy.Begin;
    const double pos = position(copy.Begin);
    // position() returns whole numbers, so the exact comparison finds a peak already reached
    // through another candidate.
    for (const s_RPeak &b : beats)
        if (channelOf(b.seg) == ch && b.endPos == pos) return false;

    // C8
    s_RPeak beat;
    beat.beginPos = beat.endPos = pos;
    beat.seg = copy;
    beats.push_back(beat);
    // Flags from the previous candidate are discarded because every beat is judged again relative
    // to the new one.
    for (s_RPeak &b : beats) b.ampOk = b.slopeOk = b.rrOk = b.inWindow = b.valid = true;

    // C9: amplitude and slope against the other beats of the R window.
    const double newest = beats.back().beginPos;
    float maxAmp = kLowest, maxSlope = kLowest;
    int count = 0;
    bool history = false, firstSeen = false;
    for (s_RPeak &b : beats) {
        if (channelOf(b.seg) == ch && b.beginPos > newest - rWindow) {
            b.inWindow = true;
            ++count;
            if (!firstSeen) {
                firstSeen = true;
                // The comparison needs a past: the first listed beat of the window must be more
                // than two longest intervals old, which is 3 s at 40 bpm. If the new beat is the
                // first, the difference is 0 and the test is skipped.
                history = (pos - b.beginPos) / fs > 2 * maxRR;
            }
            // Leaves the new beat out of the maxima, so that it is not measured against itself.
            if (first(b.seg.Id) != first(copy.Id)) {
                maxAmp = std::max(maxAmp, float(first(b.seg.Amplitude)));
                maxSlope = std::max(maxSlope, float(first(b.seg.SpikeFeat)));
            }
        } else {
            b.inWindow = false;
        }
    }
    if (history && count >= w.MIN_RPEAK_STAT) {
        const float ampLimit = maxAmp * w.RVAL_AMPRATIO;
        const float slopeLimit = maxSlope * w.RVAL_SLOPERATIO;
        for (s_RPeak &b : beats) {
            b.ampOk = first(b.seg.Amplitude) > ampLimit;
            const double s = first(b.seg.SpikeFeat);
            // The slope has an upper limit too: a step twice the largest of the other beats or
            // more is refused as too steep.
            b.slopeOk = s > slopeLimit && s < 2.0f * maxSlope;
            if (!b.ampOk || !b.slopeOk) b.valid = false;
        }
    }

    // C10
    bool newestRemoved = false;
    // Runs backwards so that a removal does not shift the indexes still to be visited. Beats of
    // other channels or outside the R window stay in the list and are merely marked invalid.
    for (size_t k = beats.size(); k-- > 0;) {
        s_RPeak &b = beats[k];
        b.valid = b.inWindow && b.ampOk && b.slopeOk;
        if (b.inWindow && (!b.ampOk || !b.slopeOk)) {
            if (k == beats.size() - 1) newestRemoved = true;
            removeBeat(k);
        }
    }
    if (newestRemoved) return false;

    // C11: RR interval to the previous valid beat.
    auto validIndexes = [&]() {
        std::vector<size_t> v;
        for (size_t k = 0; k < beats.size(); ++k)
            if (beats[k].valid) v.push_back(k);
        return v;
    };
    std::vector<size_t> v = validIndexes();
    // ECG that is absent between the two beats may have held beats: the interval is not known,
    // and a stretch without ECG is no pause.
    bool unknown = false;
    if (v.size() >= 2 && size_t(ch - 1) < absentRuns.size()) {
        const double from = beats[v[v.size() - 2]].beginPos, to = beats.back().beginPos;
        const double origin = double(ecgOrigin.cycleNum) * double(ecgOrigin.samplesPerCycle) + ecgOrigin.sampleOffset;
        // Run limits are absolute sample numbers; subtracting the origin makes them comparable
        // with beat positions. Any overlap with the span between the two beats is enough.
        for (const auto &run : absentRuns[size_t(ch - 1)])
            unknown = unknown || (run.second - origin > from && run.first - origin < to);
    }
    if (unknown) {
        // An interval of 0 means unknown, and the rate and CSI steps below pass over it.
        copy.Duration = {0.0};
    } else if (v.size() >= 2) {
        const s_RPeak &prev = beats[v[v.size() - 2]];
        const double rr = (beats.back().beginPos - prev.beginPos) / fs;
        copy.Duration = {rr};
        // Two beats closer than minRR cannot both be real, so the one with the smaller amplitude
        // goes; on a tie the new beat stays. When the previous beat goes, its interval is added:
        // 0.8 s before it and 0.2 s after it make 1.0 s. This must happen before the removal,
        // which invalidates prev.
        if (rr > 0 && rr < minRR) {
            if (first(prev.seg.Amplitude) > first(copy.Amplitude)) {
                removeBeat(beats.size() - 1);
                return false;
            }
            copy.Duration[0] += first(prev.seg.Duration);
            removeBeat(v[v.size() - 2]);
        }
    }

    // C12
    s_RPeak &newestBeat = beats.back();
    // The list entry was stored before the interval was known, so the completed copy replaces it.
    newestBeat.seg = copy;
    if (newestBeat.seg.Duration[0] > maxRR) newestBeat.seg.Duration[0] = 0.0;
    // The indexes are collected again after the possible removal. No beat is removed further down,
    // so v and k still serve C15 although C13 rewrites the valid flags.
    v = validIndexes();
    const size_t k = v.size();
    // The middle interval can be judged once its successor is known, and C15 writes that beat
    // afterwards with the result. Intervals 0.7, 1.4, 0.7 s set the middle one to 0, since 1.4
    // exceeds 1.33.
    if (k >= 3) {
        double &a = beats[v[k - 3]].seg.Duration[0];
        double &b = beats[v[k - 2]].seg.Duration[0];
        double &c = beats[v[k - 1]].seg.Duration[0];
        // An interval of about twice its neighbours is taken for a missed R wave, unless it is
        // a pause: an RR of 2 s or more cannot be told from a sinus pause or block by its length,
        // and a pause that a clinician must see is not to be dropped as a detection fault.
        if (a != 0 && b != 0 && c != 0 && b > 1.9 * a && b > 1.9 * c && b < kPauseSeconds) b = 0.0;
    }

    // C13: heart rate over the PR window.
    double rrSum = 0.0;
    int m = 0;
    const double newestPos = beats.back().beginPos;
    for (s_RPeak &b : beats) {
        b.rrOk = first(b.seg.Duration) > 0;
        // inWindow and valid change meaning here: the PR window replaces the R window, and a beat
        // without an interval no longer counts.
        b.inWindow = channelOf(b.seg) == ch && b.beginPos > newestPos - prWindow;
        b.valid = b.rrOk && b.slopeOk && b.ampOk && b.inWindow;
        const double rr = first(b.seg.Duration);
        if (b.valid && rr >= minRR && rr <= maxRR) {
            rrSum += rr;
            ++m;
        }
    }
    // Intervals of 0.8, 1.0 and 1.2 s give 60 * 3 / 3.0 = 60 bpm. With too few intervals the rate
    // stays 0, meaning none.
    if (m >= w.MIN_RPEAK_STAT && m > 0) beats.back().seg.Frequency[0] = float(60.0f * m / float(rrSum));
    copy = beats.back().seg;

    // C14: CSI over the last RR intervals.
    std::vector<double> collected;
    int counted = 0;
    // Walks from the newest beat back, the order calcModifiedCSI() expects. Beats without an
    // interval use up the count too, so 12 gaps among 100 beats leave 88 intervals, too few for an
    // index.
    for (size_t q = beats.size(); q-- > 0 && counted < w.ESD_DEC_CSILEN;) {
        const s_RPeak &b = beats[q];
        if (channelOf(b.seg) == ch && b.beginPos > newestPos - csiWindow) {
            ++counted;
            if (first(b.seg.Duration) > 0) collected.push_back(b.seg.Duration[0]);
        }
    }
    copy.isNegative = {double(calcModifiedCSI(collected))};
    beats.back().seg = copy;

    // C15: a beat is written once, when the next valid beat has arrived.
    if (k >= 2 && v[k - 2] < beats.size()) {
        DorvikSeg &prevSeg = beats[v[k - 2]].seg;
        // spikeType is 0 until the beat has been written, which prevents a second output when this
        // beat is the previous one again.
        if (!prevSeg.spikeType.empty() && prevSeg.spikeType[0] == 0) {
            prevSeg.spikeType[0] = 1;
            detSegs.push_back(prevSeg);
        }
    }

    // C16: the channel with the largest mean amplitude.
    selectedChannel = ch;
    if (channelCount > 1) {
        // Index 0 stays unused because channels count from 1.
        std::vector<double> sums(channelCount + 1, 0.0);
        std::vector<int> counts(channelCount + 1, 0);
        for (const s_RPeak &b : beats) {
            const int c = int(first(b.seg.channels) - 1) + 1;
            if (c < 1 || c > int(channelCount)) continue;
            sums[size_t(c)] += first(b.seg.Amplitude);
            ++counts[size_t(c)];
        }
        double best = -std::numeric_limits<double>::infinity();
        for (int c = 1; c <= int(channelCount); ++c) {
            if (counts[size_t(c)] == 0) continue;
            const double mean = sums[size_t(c)] / counts[size_t(c)];
            // On equal means the lower channel number wins; channels without beats were skipped
            // above and cannot be selected.
            if (mean > best) {
                best = mean;
                selectedChannel = c;
            }
        }
    }

    // C17: heart-rate increase against the baseline.
    if (w.ESD_BPM_ACT_NUM > 0) {
        std::vector<float> act, base;
        for (const s_RPeak &b : beats) {
            // Rates of the selected channel are used, which need not be the channel of this
            // candidate. A beat without a rate would pull the mean down and is left out.
            if (channelOf(b.seg) != selectedChannel || !(first(b.seg.Frequency) > 0)) continue;
            const float rate = float(b.seg.Frequency[0]);
            if (b.beginPos > newestPos - activationWindow) act.push_back(rate);
            if (newestPos - baselineStart < b.beginPos && b.beginPos <= newestPos - baselineEnd) base.push_back(rate);
        }
        if (!act.empty() && int(act.size()) >= w.ESD_BPM_ACT_NUM && int(base.size()) >= w.ESD_BPM_BL_NUM
            && !base.empty()) {
            float total = 0.0f;
            for (float r : base) total += r;
            const float mean = total / float(base.size());
            std::sort(act.begin(), act.end());
            // Picks a quantile of the sorted rates: 20 rates at 0.9 give index 18, the second
            // highest. The cap keeps a share of 1.0 on the last element.
            const size_t at = std::min(act.size() - 1,
                                       size_t(std::max(0, int(std::floor(act.size() * w.ESD_BPM_ACT_PERC)))));
            const float q = act[at];
            // Baseline mean and quantile travel with the decision alone; the stored beat was saved
            // earlier and keeps its slope in SpikeFeat, which C9 needs.
            copy.SpikeFeat = {double(mean), double(q)};
            // With a baseline of 70, factor 1.3 and offset 20 the quantile must exceed 111 as well
            // as ESD_DEC_YMIN. The assignment replaces an earlier decision, so a cycle reports one
            // at most.
            if (q > mean * w.ESD_DEC_XMULT + w.ESD_DEC_XADD && q > w.ESD_DEC_YMIN) esdSegs = {copy};
        }
    }
    return true;
}

void Ulvane::writeOutputCont()
{
    const int rows = OutputCont.rows();
    if (rows < 1 || OutputCont.columns() < 4) return;
    const int newest = rows - 1;
    float maxRate = kLowest, maxCSI = kLowest;
    for (const DorvikSeg &s : detSegs) {
        maxRate = std::max(maxRate, float(first(s.Frequency)));
        maxCSI = std::max(maxCSI, float(first(s.isNegative)));
    }
    // Beats without a known rate are handled like a cycle without beats.
    if (detSegs.empty() || maxRate == 0.0f) {
        for (int c = 0; c < 3; ++c) {
            float value = 0.0f;  // nothing older to repeat
            for (int r = newest - 1; r >= 0; --r) {
                // Each column is searched separately for its latest positive value. Rows with
                // CALCED 0 are repetitions and are skipped, so a value is repeated for as long as
                // its source row remains in the buffer.
                if (OutputCont.at(r, c) > 0 && OutputCont.at(r, 3) > 0) {
                    value = OutputCont.at(r, c);
                    break;
                }
            }
            OutputCont.at(newest, c) = value;
        }
        OutputCont.at(newest, 3) = 0.0f;
    } else {
        float rr = std::numeric_limits<float>::max();
        // Of several beats in one cycle the row shows the highest rate, the shortest interval and
        // the highest CSI, which may come from different beats.
        for (const DorvikSeg &s : detSegs)
            if (first(s.Duration) > 0) rr = std::min(rr, float(s.Duration[0]));
        OutputCont.at(newest, 0) = maxRate;
        if (rr != std::numeric_limits<float>::max()) OutputCont.at(newest, 1) = rr;
        else if (!std::isfinite(OutputCont.at(newest, 1))) OutputCont.at(newest, 1) = 0.0f;
        OutputCont.at(newest, 2) = maxCSI;
        OutputCont.at(newest, 3) = 1.0f;
    }
    // Repeated rows are marked reliable as well; the CALCED column tells them apart from fresh
    // ones.
    if (OutputCont.reliability())
        for (int c = 0; c < 4; ++c) OutputCont.relAt(newest, c) = 1.0f;
}

// Treats neighbouring intervals as pairs, measures their spread along (L) and across (T) the line
// of equal intervals and returns L squared over T. A result of 0 means that no index could be
// formed.
float Ulvane::calcModifiedCSI(const std::vector<double> &rrNewestFirst) const
{
    const int csiLen = w.ESD_DEC_CSILEN;
    const int m = std::min(int(rrNewestFirst.size()), csiLen);
    // At least nine tenths of the requested intervals must be present: 90 for a length of 100.
    if (std::ceil(csiLen * 0.9) > m || m < 2) return 0.0f;
    std::vector<float> x(rrNewestFirst.begin(), rrNewestFirst.begin() + m);
    std::reverse(x.begin(), x.end());
    const int pairs = m - 1;
    // The spread needs two pairs at least; a single pair has none.
    if (pairs < 2) return 0.0f;
    std::vector<float> T(static_cast<size_t>(pairs)), L(static_cast<size_t>(pairs));
    for (int p = 0; p < pairs; ++p) {
        // Intervals of 0.8 and 1.0 s give T = 0.1414 and L = 1.2728.
        T[size_t(p)] = std::fabs(x[size_t(p)] - x[size_t(p) + 1]) * 0.7071f;
        L[size_t(p)] = std::fabs(x[size_t(p)] + x[size_t(p) + 1]) * 0.7071f;
    }
    // Centres v in place, then returns the range of the values within four standard deviations, so
    // a single extreme pair does not stretch it. The division by pairs - 1 is why one pair is
    // refused above.
    auto extent = [&](std::vector<float> &v) {
        float s = 0.0f;
        for (float e : v) s += e;
        const float mean = s / float(pairs);
        float sq = 0.0f;
        for (float &e : v) {
            e -= mean;
            sq += e * e;
        }
        const float sd = std::sqrt(sq / float(pairs - 1));
        float lo = std::numeric_limits<float>::max(), hi = kLowest;
        for (float e : v)
            if (e >= -4 * sd && e <= 4 * sd) {
                lo = std::min(lo, e);
                hi = std::max(hi, e);
            }
        return hi >= lo ? hi - lo : 0.0f;
    };
    const float tExtent = extent(T);
    const float lExtent = extent(L);
    // Perfectly regular intervals have no transverse spread: no index can be formed.
    if (!(tExtent > 0.0f)) return 0.0f;
    // Extents of 0.6 along and 0.2 across give 0.36 / 0.2 = 1.8.
    return lExtent * lExtent / tExtent;
}
