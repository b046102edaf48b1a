#include "ZeroPhaseFilter.h"

#include "OnWorkers.h"
#include "ZeroPhaseSweep.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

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
    // A low-pass just below it still removes the band above it (the menu offers corners up to
    // 1 Hz below the Nyquist frequency).
    if (lowHz > 0 && lowHz < nyquist) {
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

namespace ZeroPhaseWide {
// The sweeps of one to three sections compiled for AVX2 and FMA (ZeroPhaseFilterWide.cpp).
const ZeroPhaseSweepFn *sweeps();
}  // namespace ZeroPhaseWide

namespace {

// The sweeps for this processor: the wide ones where it has AVX2 and FMA, unless
// QUORVEX_FILTER_VECTORS=sse2 asks for the narrow ones (tests run both).
const ZeroPhaseSweepFn *sweepsForThisProcessor()
{
    static const ZeroPhaseSweepFn narrow[] = {sweep<1>, sweep<2>, sweep<3>};
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
#else
    const bool wide = false;
#endif
    if (!wide || qgetenv("QUORVEX_FILTER_VECTORS") == "sse2")
        return narrow;
    return ZeroPhaseWide::sweeps();
}

// Channels are independent: a large block is split over a few threads by groups of lanes; a
// small one stays on the caller's thread, where starting threads would cost more than it saves.
size_t workersFor(size_t channels, size_t count, size_t groups)
{
    if (channels * count < (size_t(1) << 20))
        return 1;
    return ::workersFor(groups);
}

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
    const ZeroPhaseSweepFn run = sweepsForThisProcessor()[sections.size() - 1];
    // Per worker: the forward results of the channels in flight, lane after lane, then one spare
    // lane of samples and one to write into for the lanes past the last channel.
    const size_t perWorker = (lanes + 2) * count;
    const size_t groups = (channels + lanes - 1) / lanes;
    const size_t workers = workersFor(channels, count, groups);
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
            run(sections.data(), src, fwd, count, false, 0, count, nullptr);
            const float *back[lanes];
            for (size_t j = 0; j < lanes; ++j)
                back[j] = fwd[j];
            run(sections.data(), back, dst, count, true, keepFrom, keepCount, nullptr);
        }
    };
    onWorkers(workers, work);
}

ZeroPhasePieces::ZeroPhasePieces(const ZeroPhaseFilter &filter, size_t channels)
    : sections(filter.biquads()), channelCount(channels), groups((channels + lanes - 1) / lanes),
      forwardStates(groups * sweepStateSize, std::numeric_limits<double>::quiet_NaN())
{
}

void ZeroPhasePieces::lead(const float *in, size_t count, size_t stride)
{
    if (count == 0 || sections.empty() || sections.size() > 3)
        return;
    const ZeroPhaseSweepFn run = sweepsForThisProcessor()[sections.size() - 1];
    // Per worker: the forward results, which only serve the states, and a lane of zeros.
    const size_t perWorker = (lanes + 1) * count;
    const size_t workers = workersFor(channelCount, count, groups);
    if (scratch.size() < workers * perWorker)
        scratch.resize(workers * perWorker);
    onWorkers(workers, [&](size_t worker) {
        float *const results = scratch.data() + worker * perWorker;
        float *const zeros = results + lanes * count;
        std::fill(zeros, zeros + count, 0.0f);
        for (size_t g = worker; g < groups; g += workers) {
            const float *src[lanes];
            float *dst[lanes];
            for (size_t j = 0; j < lanes; ++j) {
                const size_t c = g * lanes + j;
                src[j] = c < channelCount ? in + c * stride : zeros;
                dst[j] = results + j * count;
            }
            run(sections.data(), src, dst, count, false, 0, count, forwardStates.data() + g * sweepStateSize);
        }
    });
}

void ZeroPhasePieces::forward(float *page, size_t count, size_t stride)
{
    pageSamples = page;
    pageCount = count;
    pageStride = stride;
    if (count == 0 || sections.empty() || sections.size() > 3)
        return;
    const ZeroPhaseSweepFn run = sweepsForThisProcessor()[sections.size() - 1];
    // Per worker: a lane of zeros and one to write into, for the lanes past the last channel.
    const size_t perWorker = 2 * count;
    const size_t workers = workersFor(channelCount, count, groups);
    if (scratch.size() < workers * perWorker)
        scratch.resize(workers * perWorker);
    onWorkers(workers, [&](size_t worker) {
        float *const zeros = scratch.data() + worker * perWorker;
        float *const sink = zeros + count;
        std::fill(zeros, zeros + count, 0.0f);
        for (size_t g = worker; g < groups; g += workers) {
            const float *src[lanes];
            float *dst[lanes];
            for (size_t j = 0; j < lanes; ++j) {
                const size_t c = g * lanes + j;
                src[j] = c < channelCount ? page + c * stride : zeros;
                dst[j] = c < channelCount ? page + c * stride : sink;
            }
            run(sections.data(), src, dst, count, false, 0, count, forwardStates.data() + g * sweepStateSize);
        }
    });
}

void ZeroPhasePieces::finish(const float *trail, size_t count)
{
    if (pageCount == 0 || !pageSamples || sections.empty() || sections.size() > 3)
        return;
    const ZeroPhaseSweepFn run = sweepsForThisProcessor()[sections.size() - 1];
    // Per worker: the roll's forward results, lane after lane, then a lane of zeros and one to
    // write into, each as long as the longer of the roll and the page.
    const size_t longest = std::max(count, pageCount);
    const size_t perWorker = lanes * count + 2 * longest;
    const size_t workers = workersFor(channelCount, pageCount + count, groups);
    if (scratch.size() < workers * perWorker)
        scratch.resize(workers * perWorker);
    onWorkers(workers, [&](size_t worker) {
        float *const results = scratch.data() + worker * perWorker;
        float *const zeros = results + lanes * count;
        float *const sink = zeros + longest;
        std::fill(zeros, zeros + longest, 0.0f);
        for (size_t g = worker; g < groups; g += workers) {
            double backwardState[sweepStateSize];
            backwardState[sweepStateSize - 1] = std::numeric_limits<double>::quiet_NaN();
            const float *src[lanes];
            float *dst[lanes];
            if (count > 0) {
                for (size_t j = 0; j < lanes; ++j) {
                    const size_t c = g * lanes + j;
                    src[j] = c < channelCount ? trail + c * count : zeros;
                    dst[j] = results + j * count;
                }
                run(sections.data(), src, dst, count, false, 0, count, forwardStates.data() + g * sweepStateSize);
                // Back over the roll: only its states matter, its samples are dropped.
                for (size_t j = 0; j < lanes; ++j)
                    src[j] = dst[j];
                run(sections.data(), src, dst, count, true, 0, count, backwardState);
            }
            for (size_t j = 0; j < lanes; ++j) {
                const size_t c = g * lanes + j;
                src[j] = c < channelCount ? pageSamples + c * pageStride : zeros;
                dst[j] = c < channelCount ? pageSamples + c * pageStride : sink;
            }
            run(sections.data(), src, dst, pageCount, true, 0, pageCount, backwardState);
        }
    });
    pageSamples = nullptr;
    pageCount = 0;
}
