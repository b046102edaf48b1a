#include "ZeroPhaseFilter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Second-order Butterworth through the bilinear transform; k is the pre-warped corner
// tan(pi * f / fs) of the analog prototype.
Biquad butterworth2(double k, bool highPass)
{
    const double k2 = k * k;
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k2);
    Biquad q;
    if (highPass) {
        q.b0 = norm;
        q.b1 = -2.0 * norm;
        q.b2 = norm;
    } else {
        q.b0 = k2 * norm;
        q.b1 = 2.0 * k2 * norm;
        q.b2 = k2 * norm;
    }
    q.a1 = 2.0 * (k2 - 1.0) * norm;
    q.a2 = (1.0 - std::sqrt(2.0) * k + k2) * norm;
    return q;
}

// The second-order notch with its -3 dB bandwidth f0 / Q.
Biquad notch(double f0, double q, double fs)
{
    const double w0 = 2.0 * M_PI * f0 / fs;
    const double bw = 2.0 * M_PI * (f0 / q) / fs;
    const double beta = std::tan(bw / 2.0);
    const double gain = 1.0 / (1.0 + beta);
    Biquad s;
    s.b0 = gain;
    s.b1 = -2.0 * gain * std::cos(w0);
    s.b2 = gain;
    s.a1 = -2.0 * gain * std::cos(w0);
    s.a2 = 2.0 * gain - 1.0;
    return s;
}

}  // namespace

bool ZeroPhaseFilter::parseKey(const QString &filterKey, double &notchHz, double &lowpassHz, double &highpassHz,
                               QString &error)
{
    notchHz = lowpassHz = highpassHz = 0;
    const QStringList tokens = filterKey.split(QLatin1Char(','));
    for (const QString &raw : tokens) {
        const QString t = raw.trimmed();
        if (t.isEmpty())
            continue;
        const int underscore = t.indexOf(QLatin1Char('_'));
        const QString kind = t.left(underscore);
        const QString value = underscore < 0 ? QString() : t.mid(underscore + 1);
        double *target = nullptr;
        if (kind == QLatin1String("notch"))
            target = &notchHz;
        else if (kind == QLatin1String("lowpass"))
            target = &lowpassHz;
        else if (kind == QLatin1String("highpass"))
            target = &highpassHz;
        if (!target) {
            error = QStringLiteral("Unknown filter token \"%1\"").arg(t);
            return false;
        }
        if (value == QLatin1String("None") || value == QLatin1String("raw"))
            continue;
        bool ok = false;
        double hz = value.toDouble(&ok);
        if (!ok || hz <= 0) {
            error = QStringLiteral("Unknown filter token \"%1\"").arg(t);
            return false;
        }
        // "highpass_02" and "highpass_05" are 0.2 Hz and 0.5 Hz: a leading zero marks a fraction.
        if (value.size() > 1 && value.startsWith(QLatin1Char('0')))
            hz = value.mid(1).toDouble() / std::pow(10.0, value.size() - 1);
        *target = hz;
    }
    return true;
}

bool ZeroPhaseFilter::configure(const QString &filterKey, double samplingRate, QString &error)
{
    sections.clear();
    roll = 0;
    double notchHz = 0;
    double lowHz = 0;
    double highHz = 0;
    if (!parseKey(filterKey, notchHz, lowHz, highHz, error))
        return false;
    if (!(samplingRate > 0))
        return true;
    const double nyquist = samplingRate / 2.0;
    // Two passes of a second-order Butterworth are 3 dB down where one pass is 1.5 dB down:
    // |H|^2 = 1 / (1 + (w/wd)^4) = 1 / sqrt(2)  =>  w = wd * (sqrt(2) - 1)^(1/4), taken on the
    // pre-warped frequency axis w = tan(pi * f / fs), so the nominal corner is exact.
    const double shift = std::pow(std::sqrt(2.0) - 1.0, 0.25);
    double rollSeconds = 0;
    // A corner at or above the Nyquist frequency leaves nothing to remove.
    if (notchHz > 0 && notchHz < 0.95 * nyquist) {
        sections.push_back(notch(notchHz, 30.0, samplingRate));
        rollSeconds = std::max(rollSeconds, 3.0 * 30.0 / (M_PI * notchHz));
    }
    if (lowHz > 0 && lowHz < 0.95 * nyquist) {
        sections.push_back(butterworth2(std::tan(M_PI * lowHz / samplingRate) / shift, false));
        rollSeconds = std::max(rollSeconds, 8.0 / lowHz);
    }
    if (highHz > 0 && highHz < 0.95 * nyquist) {
        sections.push_back(butterworth2(std::tan(M_PI * highHz / samplingRate) * shift, true));
        rollSeconds = std::max(rollSeconds, 2.5 / highHz);
    }
    if (!sections.empty())
        roll = int(std::ceil(std::max(rollSeconds, 1.0)));
    return true;
}

void ZeroPhaseFilter::filterChannel(float *samples, size_t count) const
{
    std::vector<float> scratch;
    filterChannels(samples, count, 1, 0, count, samples, scratch);
}

namespace {

constexpr size_t lanes = 8;

// States of a transposed direct form II biquad at the steady state of a constant input.
void steadyState(const Biquad &q, double input, double &z1, double &z2, double &output)
{
    const double dcGain = (q.b0 + q.b1 + q.b2) / (1.0 + q.a1 + q.a2);
    output = dcGain * input;
    z2 = q.b2 * input - q.a2 * output;
    z1 = q.b1 * input - q.a1 * output + z2;
}

// One sweep of NS cascaded sections over `lanes` channels side by side. The sections, states
// and lanes are fixed-size local arrays, so the compiler keeps them in registers and runs the
// lanes as vector operations; the recursion of each lane stays as it is.
// Forward: samples 0 ... count-1 of src[j] into dst[j]; backward: count-1 down to stopAt, in
// reverse section order, writing dst[j][i - stopAt] for i < stopAt + keep.
template <size_t NS>
void sweep(const Biquad *sectionsIn, const float *const *src, float *const *dst, size_t count, bool backward,
           size_t stopAt, size_t keep)
{
    double b0[NS], b1[NS], b2[NS], a1[NS], a2[NS];
    for (size_t k = 0; k < NS; ++k) {
        const Biquad &q = sectionsIn[backward ? NS - 1 - k : k];
        b0[k] = q.b0;
        b1[k] = q.b1;
        b2[k] = q.b2;
        a1[k] = q.a1;
        a2[k] = q.a2;
    }
    double z1[NS][lanes], z2[NS][lanes];
    for (size_t j = 0; j < lanes; ++j) {
        double level = src[j][backward ? count - 1 : 0];
        for (size_t k = 0; k < NS; ++k) {
            const Biquad &q = sectionsIn[backward ? NS - 1 - k : k];
            steadyState(q, level, z1[k][j], z2[k][j], level);
        }
    }
    const auto step = [&](size_t i, double (&v)[lanes]) {
        for (size_t j = 0; j < lanes; ++j)
            v[j] = src[j][i];
        for (size_t k = 0; k < NS; ++k) {
            for (size_t j = 0; j < lanes; ++j) {
                const double in = v[j];
                const double o = b0[k] * in + z1[k][j];
                z1[k][j] = b1[k] * in - a1[k] * o + z2[k][j];
                z2[k][j] = b2[k] * in - a2[k] * o;
                v[j] = o;
            }
        }
    };
    double v[lanes];
    if (!backward) {
        for (size_t i = 0; i < count; ++i) {
            step(i, v);
            for (size_t j = 0; j < lanes; ++j)
                dst[j][i] = float(v[j]);
        }
    } else {
        for (size_t i = count; i-- > stopAt;) {
            step(i, v);
            if (i < stopAt + keep)
                for (size_t j = 0; j < lanes; ++j)
                    dst[j][i - stopAt] = float(v[j]);
        }
    }
}

using SweepFn = void (*)(const Biquad *, const float *const *, float *const *, size_t, bool, size_t, size_t);

}  // namespace

void ZeroPhaseFilter::filterChannels(const float *in, size_t count, size_t channels, size_t keepFrom,
                                     size_t keepCount, float *out, std::vector<float> &scratch) const
{
    if (count == 0 || keepFrom >= count)
        return;
    keepCount = std::min(keepCount, count - keepFrom);
    // No filter (or more sections than the keys can ask for): the kept samples as they are.
    if (sections.empty() || sections.size() > 3) {
        for (size_t c = 0; c < channels; ++c)
            std::copy_n(in + c * count + keepFrom, keepCount, out + c * keepCount);
        return;
    }
    static const SweepFn sweeps[] = {sweep<1>, sweep<2>, sweep<3>};
    const SweepFn run = sweeps[sections.size() - 1];
    // Per worker: the forward results of the channels in flight, lane after lane, then one spare
    // lane of samples and one to write into for the lanes past the last channel.
    const size_t perWorker = (lanes + 2) * count;
    const size_t groups = (channels + lanes - 1) / lanes;
    // Channels are independent: a large page is split over a few threads by groups of lanes; a
    // small one stays on the caller's thread, where starting threads would cost more than it saves.
    size_t workers = 1;
    if (channels * count >= (size_t(1) << 20)) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        workers = std::min<size_t>({groups, size_t(cores), 4});
    }
    if (scratch.size() < workers * perWorker)
        scratch.resize(workers * perWorker);
    const auto work = [&](size_t worker) {
        float *const forward = scratch.data() + worker * perWorker;
        float *const spare = forward + lanes * count;
        float *const sink = spare + count;
        std::fill(spare, spare + count, 0.0f);
        for (size_t g = worker; g < groups; g += workers) {
            const size_t first = g * lanes;
            const float *src[lanes];
            float *fwd[lanes];
            float *dst[lanes];
            for (size_t j = 0; j < lanes; ++j) {
                const bool real = first + j < channels;
                src[j] = real ? in + (first + j) * count : spare;
                fwd[j] = real ? forward + j * count : sink;
                dst[j] = real ? out + (first + j) * keepCount : sink;
            }
            run(sections.data(), src, fwd, count, false, 0, count);
            const float *back[lanes];
            for (size_t j = 0; j < lanes; ++j)
                back[j] = fwd[j];
            run(sections.data(), back, dst, count, true, keepFrom, keepCount);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t w = 1; w < workers; ++w)
        helpers.emplace_back(work, w);
    work(0);
    for (std::thread &t : helpers)
        t.join();
}
