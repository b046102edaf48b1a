// The checks of the raw signals around an aEEG or pattern event for causes that are not
// seizures: electrode artefacts (Trelm mode), alpha activity and chewing.
#include "Prenn.h"

#include "PrennAlgorithms.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>

#define PRENN_LOG qCritical().noquote().nospace() << "Module " << getName()

namespace {

// Alpha-band activity whose homologue on the other hemisphere is below this share of it is
// lateralised.
constexpr double kLateralisedAlpha = 0.5;

}  // namespace

// Stands in front of the direct at() reads in these checks: it refuses an electrode index of -1, a
// range that leaves the window and an absent sample anywhere in first .. last. The bounds are
// tested before a sample is read. The connector is used unchecked, so m_art must be connected.
bool Prenn::artRowsUsable(int channel, int first, int last) const
{
    const ConnectorTSuBMfc *c = m_art.connector;
    if (channel < 0 || channel >= c->columns() || first < 0 || last >= c->rows()) return false;
    for (int r = first; r <= last; ++r)
        if (!std::isfinite(sample(c, r, channel))) return false;
    return true;
}

// Scales the signal between W's two middle electrodes to its own peak before taking the line
// length, so shape counts and amplitude does not: differences 10, -10, 10 become about 1, -1, 1
// with a line length of 4, and so do 100, -100, 100.
bool Prenn::isLineLengthArtefact(int W, double v)
{
    if (W < 0 || size_t(W) >= m_electrodeIndex.size()) return false;
    const int p = m_electrodeIndex[size_t(W)][1], q = m_electrodeIndex[size_t(W)][2];
    // Moves the window back by the age of the flag, so the rows around the detection are examined
    // and not the newest ones: 200 samples per second and v = 1.5 give 300 rows.
    const int s = int(std::floor(m_art.rate * v));
    const int L_art = a1 - a0 + 1;
    // Absent samples leave the check without a verdict.
    if (L_art < 2 || !artRowsUsable(p, a0 - s, a1 - s) || !artRowsUsable(q, a0 - s, a1 - s)) return false;
    ConnectorTSuBMfc *c = m_art.connector;
    std::vector<float> y(static_cast<size_t>(L_art));
    float m = 0.0f;
    for (int k = 0; k < L_art; ++k) {
        y[size_t(k)] = c->at(a0 + k - s, p) - c->at(a0 + k - s, q);
        m = std::max(m, std::fabs(y[size_t(k)]));
    }
    // The small addend keeps the division defined when the difference is zero throughout.
    for (float &x : y) x /= (m + 0.0001f);
    double L = 0.0;
    for (int k = 0; k + 1 < L_art; ++k) L += std::fabs(y[size_t(k)] - y[size_t(k + 1)]);
    return L / AEEG_ACT_WINDOW > ART_LLSEC_MAX;
}

// Compares the scatter of neighbouring electrodes along W's chain of four, at most three pairs. An
// electrode with more than nine tenths of a pair's summed deviation dominates it: 95 and 5 give
// 0.95. Pairs with a missing electrode or an absent sample are passed over, and fewer than two
// usable pairs give no artefact.
bool Prenn::isSingleElectrodeArtefact(int W, double v)
{
    if (W < 0 || size_t(W) >= m_electrodeIndex.size()) return false;
    const std::vector<int> &row = m_electrodeIndex[size_t(W)];
    const int s = int(std::floor(m_art.rate * v));
    const int from = a0 - s, to = a1 - s;
    auto deviation = [&](int ch) {
        const ConnectorTSuBMfc *c = m_art.connector;
        const int count = to - from + 1;
        if (count < 2) return 0.0;
        double mean = 0.0;
        for (int r = from; r <= to; ++r) mean += sample(c, r, ch);
        mean /= count;
        double sq = 0.0;
        for (int r = from; r <= to; ++r) {
            const double d = sample(c, r, ch) - mean;
            sq += d * d;
        }
        return std::sqrt(sq / (count - 1));
    };
    int validPairs = 0, dominated = 0;
    for (int i = 0; i < 3; ++i) {
        const int x = row[size_t(i)], y = row[size_t(i + 1)];
        if (x < 0 || y < 0) continue;
        if (!artRowsUsable(x, from, to) || !artRowsUsable(y, from, to)) continue;
        const double s1 = deviation(x), s2 = deviation(y);
        ++validPairs;
        // Two flat electrodes give 0 / 0, which is not a number and fails the comparison: the pair
        // counts as valid but not as dominated.
        if (std::max(s1, s2) / (s1 + s2) > 0.9) ++dominated;
    }
    return validPairs >= 2 && dominated >= 1;
}

// Returns -1 only when a convolution fails. Missing electrodes or absent samples return 0 with
// result false, so the event passes this check.
int Prenn::isAlphaActivity(int W, double v, bool &result)
{
    result = false;
    if (W < 0 || size_t(W) >= m_electrodeIndex.size() || m_ld < 2) return 0;
    const int p = m_electrodeIndex[size_t(W)][1], q = m_electrodeIndex[size_t(W)][2];
    const int s = int(std::floor(m_art.rate * v));
    const int first = int(std::floor(5.0 * m_art.rate)) + a0 - s;
    const int last = first + (m_ld - 1) * m_decimation;
    if (!artRowsUsable(p, first, last) || !artRowsUsable(q, first, last)) return 0;
    ConnectorTSuBMfc *c = m_art.connector;
    const int Ld = m_ld;
    for (int i = 0; i < Ld; ++i) {
        const int r = first + i * m_decimation;
        m_x[size_t(i)] = c->at(r, p) - c->at(r, q);
    }

    float sum = 0.0f;
    for (float x : m_x) sum += x;
    const float mean = sum / float(Ld);
    float s2 = 0.0f, s3 = 0.0f;
    for (float x : m_x) {
        const float d = x - mean;
        s2 += d * d;
        s3 += d * d * d;
    }
    const float sd = std::sqrt(s2 / float(Ld - 1));
    // Absolute skewness: near 0 for a wave symmetric about its mean, larger when excursions to one
    // side prevail.
    const float g = std::fabs(s3 / float(Ld) / (sd * sd * sd));

    std::fill(m_largest.begin(), m_largest.end(), 0.0f);
    std::fill(m_alphaDominant.begin(), m_alphaDominant.end(), uint8_t(0));
    const size_t nF = m_waveletFreq.size();
    std::vector<double> a(nF, 0.0);
    for (size_t k = 0; k < nF; ++k) {
        int status = ORV_vslsConvExec1D(m_alphaTask, m_kernelRe[k].data(), 1, m_x.data(), 1, m_re.data(), 1);
        if (status == 0) status = ORV_vslsConvExec1D(m_alphaTask, m_kernelIm[k].data(), 1, m_x.data(), 1, m_im.data(), 1);
        if (status != 0) {
            PRENN_LOG << ": vslsConvExec1D failed. status=" << status;
            return -1;
        }
        double total = 0.0;
        for (int i = 0; i < Ld; ++i) {
            const float mag = std::sqrt(m_re[size_t(i)] * m_re[size_t(i)] + m_im[size_t(i)] * m_im[size_t(i)]);
            // Each sample is credited to the wavelet with the largest magnitude there. The
            // comparison is strict, so on a tie the earlier wavelet keeps the sample.
            if (mag > m_largest[size_t(i)]) {
                m_largest[size_t(i)] = mag;
                m_alphaDominant[size_t(i)] = m_alphaBand[k] ? 1 : 0;
            }
            total += mag;
        }
        a[k] = total / Ld;
    }
    double Wa = 0.0, V = 0.0, S = 0.0, X = 0.0;
    for (size_t k = 0; k < nF; ++k) {
        if (m_alphaBand[k]) {
            Wa = std::max(Wa, a[k]);
            V += a[k];
        }
        if (m_totalBand[k]) {
            S += a[k];
            if (!m_alphaBand[k]) X = std::max(X, a[k]);
        }
    }
    const std::vector<double> &P = ALPHA_DET_PARAM;
    // A sample whose strongest magnitude is below P[3] loses its alpha mark and counts as part of
    // a gap below.
    for (int i = 0; i < Ld; ++i)
        if (m_largest[size_t(i)] < P[3]) m_alphaDominant[size_t(i)] = 0;

    std::vector<double> gaps;
    int run = 0;
    // Collects the runs without alpha dominance in seconds; the extra pass at i == Ld closes a run
    // that reaches the end. Marks 1, 0, 0, 1, 0 at a decimated rate of 2 give gaps of 1.0 and 0.5.
    for (int i = 0; i <= Ld; ++i) {
        if (i < Ld && !m_alphaDominant[size_t(i)]) {
            ++run;
        } else if (run > 0) {
            gaps.push_back(run / m_decimatedRate);
            run = 0;
        }
    }
    std::sort(gaps.begin(), gaps.end());
    const double gMax = gaps.empty() ? 0.0 : gaps.back();
    double gSum = 0.0;
    for (double gap : gaps)
        if (gap > P[5]) gSum += gap;

    const double share = V / S;
    bool alpha = Wa > X && g < P[4] && 1.0 - gSum / (Ld / m_decimatedRate) > P[0] && share > P[1] && gMax < P[2];
    // The background's alpha rhythm is on both hemispheres; alpha-band activity that the homologous
    // derivation carries at less than half the amplitude is lateralised, which the background
    // rhythm is not (a seizure starting at 8-10 Hz is).
    if (alpha) {
        double homologous = -1.0;
        // This call overwrites m_x, m_re and m_im, so it must come after all measures of W are
        // taken. An amplitude of -1 leaves the verdict standing; with Wa = 8, a homologue below 4
        // withdraws it.
        if (homologueAlpha(W, first, homologous) != 0) return -1;
        if (homologous >= 0.0 && homologous < kLateralisedAlpha * Wa) alpha = false;
    }
    // Judged apart from the alpha verdict, so a lateralised rhythm can still be rejected here.
    const bool atypical = g > P[6] || share < P[7];
    result = alpha || atypical;
    return 0;
}

// The largest mean alpha-band amplitude of W's homologous derivation over the rows the alpha
// check reads from `first`; -1 when it has none or its samples are not all present.
int Prenn::homologueAlpha(int W, int first, double &amplitude)
{
    amplitude = -1.0;
    if (W < 0 || size_t(W) >= m_homologueIndex.size()) return 0;
    const int p = m_homologueIndex[size_t(W)][0], q = m_homologueIndex[size_t(W)][1];
    const int Ld = m_ld;
    if (p < 0 || q < 0 || !artRowsUsable(p, first, first + (Ld - 1) * m_decimation)
        || !artRowsUsable(q, first, first + (Ld - 1) * m_decimation))
        return 0;
    ConnectorTSuBMfc *c = m_art.connector;
    for (int i = 0; i < Ld; ++i) {
        const int r = first + i * m_decimation;
        m_x[size_t(i)] = c->at(r, p) - c->at(r, q);
    }
    // Takes the largest of the per-frequency means, the same measure as Wa in the caller, so that
    // the two can be compared.
    double largest = 0.0;
    for (size_t k = 0; k < m_waveletFreq.size(); ++k) {
        if (!m_alphaBand[k]) continue;
        int status = ORV_vslsConvExec1D(m_alphaTask, m_kernelRe[k].data(), 1, m_x.data(), 1, m_re.data(), 1);
        if (status == 0) status = ORV_vslsConvExec1D(m_alphaTask, m_kernelIm[k].data(), 1, m_x.data(), 1, m_im.data(), 1);
        if (status != 0) {
            PRENN_LOG << ": vslsConvExec1D failed. status=" << status;
            return -1;
        }
        double total = 0.0;
        for (int i = 0; i < Ld; ++i)
            total += std::sqrt(m_re[size_t(i)] * m_re[size_t(i)] + m_im[size_t(i)] * m_im[size_t(i)]);
        largest = std::max(largest, total / Ld);
    }
    amplitude = largest;
    return 0;
}

// Picks the channel with the longest line length, smooths its rectified signal raised to a power,
// undoes the power and counts peaks in the resulting envelope. A window outside the input gives no
// verdict.
int Prenn::isChewing(double v, bool &result)
{
    result = false;
    const ConnectorTSuBMfc *c = m_chew.connector;
    const int channels = std::min(n_ch, c->columns());
    const int s = int(std::floor(m_chew.rate * v));
    const int from = c0 - s, b = chewCount;
    if (channels <= 0 || from < 0 || from + b > c->rows()) return 0;
    int best = 0;
    double bestLength = 0.0;
    for (int ch = 0; ch < channels; ++ch) {
        double length = 0.0;
        // An absent sample makes the sum not a number, which fails the comparison below, so that
        // channel is not chosen.
        for (int k = 0; k + 1 < b; ++k) length += std::fabs(sample(c, from + k, ch) - sample(c, from + k + 1, ch));
        if (length > bestLength) {
            bestLength = length;
            best = ch;
        }
    }
    const double p6 = CHEW_DET_PARAM[6];
    for (int k = 0; k < b; ++k) {
        const double a = std::fabs(sample(c, from + k, best));
        // Absent samples leave the check without a verdict.
        if (!std::isfinite(a)) return 0;
        m_chewIn[size_t(k)] = float(std::pow(a, p6));
    }
    std::fill(m_chewIn.begin() + b, m_chewIn.end(), 0.0f);
    if (ORV_vslsConvExec1D(m_chewTask, m_chewKernel.data(), 1, m_chewIn.data(), 1, m_chewOut.data(), 1) != 0) {
        PRENN_LOG << ": ORV_vslsConvExec1D failed";
        return -1;
    }
    std::vector<int> e(static_cast<size_t>(b));
    for (int j = 0; j < b; ++j) {
        const double z = std::floor(std::pow(double(m_chewOut[size_t(m_chewShift + j)]), 1.0 / p6));
        // Clipped or huge signals overflow the powers; the envelope is held inside the integers.
        e[size_t(j)] = std::isnan(z) ? 0 : int(std::max<double>(INT_MIN, std::min<double>(INT_MAX, z)));
    }
    const int lowest = *std::min_element(e.begin(), e.end());
    int M_e = 0;
    for (int &x : e) {
        x = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, (long long)x - lowest)));
        M_e = std::max(M_e, x);
    }
    const std::vector<double> &p = CHEW_DET_PARAM;
    // The peak height follows the envelope's range but stays within 25 .. 100: a quotient of 10
    // gives 25, one of 300 gives 100.
    const double h = std::min(100.0, std::max(25.0, M_e / p[0]));
    const int count = PrennAlgorithms::countChewingPeaks(e, m_chew.rate, h, p[1], int(std::floor(0.3 * m_chew.rate)), p[2], p[3]);
    result = count >= p[4];
    return 0;
}
