#include "Resample.h"

#include "ModuleSupport.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int kMaxWindow = 65536;

// The modified Bessel function of the first kind, order 0 (power series). Its terms grow while
// k < x / 2, so the series is summed until a term no longer counts, however many that takes;
// past about x = 713 the sum passes the range of a double and comes out infinite.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; std::isfinite(sum); ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

}  // namespace

Resample::Resample(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                   std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_samplesPerCycle, QStringLiteral("125"), parameters);
    registerParameter(&m_zeroCrossings, QStringLiteral("10"), parameters);
    registerParameter(&m_kaiserBeta, QStringLiteral("5"), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
}

std::vector<double> Resample::design(int halfLength, int maxRate, double beta, double gain)
{
    const int taps = 2 * halfLength + 1;
    std::vector<double> h(static_cast<size_t>(taps));
    const double cutoff = 1.0 / maxRate;  // of the up-sampled Nyquist frequency
    double sum = 0.0;
    for (int n = 0; n < taps; ++n) {
        const double t = n - halfLength;
        const double x = cutoff * t;
        const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double ratio = taps > 1 ? 2.0 * n / (taps - 1) - 1.0 : 0.0;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / besselI0(beta);
        h[size_t(n)] = cutoff * sinc * window;
        sum += h[size_t(n)];
    }
    for (double &v : h) v = v / sum * gain;
    return h;
}

int Resample::fail(const QString &text)
{
    qCritical().noquote().nospace() << "Module " << getName() << ": " << text;
    return -1;
}

int Resample::init()
{
    const TimeSeriesInfo<2> src = m_input.getSrcTSInfo();
    if (src.timeDim != 0 || src.samplesPerCycle <= 0)
        return fail(QStringLiteral("connector \"Input\" delivers no usable series (time dimension %1, %2 samples per cycle).")
                        .arg(src.timeDim).arg(src.samplesPerCycle));
    m_channels = src.size(1);
    if (m_channels <= 0) return fail(QStringLiteral("connector \"Input\" delivers no channels."));
    m_spcIn = src.samplesPerCycle;
    m_spcOut = m_samplesPerCycle.value();
    if (m_spcOut < 1 || m_spcOut > kMaxWindow)
        return fail(QStringLiteral("SamplesPerCycle must lie between 1 and %1 (is %2).").arg(kMaxWindow).arg(m_spcOut));
    const int g = std::gcd(m_spcIn, m_spcOut);
    const long long up = m_spcOut / g, down = m_spcIn / g;
    long long delayOut = 0;
    std::vector<double> h;
    long long half = 0;
    if (up == 1 && down == 1) {
        m_rows = m_spcIn;
    } else {
        const int crossings = m_zeroCrossings.value();
        if (crossings < 1 || crossings > 1000 || !(m_kaiserBeta.value() >= 0.0))
            return fail(QStringLiteral("ZeroCrossings (%1) or KaiserBeta (%2) out of range.").arg(crossings).arg(m_kaiserBeta.value()));
        half = (long long)crossings * std::max(up, down);
        // The newest output of a cycle waits for the last input sample its taps reach.
        delayOut = (half + up + down - 1) / down - 1;
        const long long rows = m_spcIn + (delayOut * down + half) / up;
        if (half > kMaxWindow * 64LL || rows > kMaxWindow)
            return fail(QStringLiteral("the filter from %1 to %2 samples per cycle reaches more than %3 input samples.")
                            .arg(m_spcIn).arg(m_spcOut).arg(kMaxWindow));
        m_rows = int(rows);
        h = design(int(half), int(std::max(up, down)), m_kaiserBeta.value(), double(up));
        // A beta whose window passes the range of a double leaves no usable tap.
        if (!std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v); }))
            return fail(QStringLiteral("ZeroCrossings (%1) or KaiserBeta (%2) out of range.").arg(crossings).arg(m_kaiserBeta.value()));
    }
    // Row j of the matrix: output m = c * spcOut - spcOut - delay + j of cycle c against window
    // row r, input n = c * spcIn - rows + r; m * down - n * up does not depend on c.
    // Each output row touches only the rows its taps reach: kept as one band of weights per row.
    m_first.assign(size_t(m_spcOut), m_rows);
    m_last.assign(size_t(m_spcOut), -1);
    m_bandOffset.assign(size_t(m_spcOut) + 1, 0);
    m_bandWeights.clear();
    auto weightOf = [&](int j, int r) {
        if (h.empty()) return r == j ? 1.0 : 0.0;
        const long long at = half + (-(long long)m_spcOut - delayOut + j) * down + (long long)(m_rows - r) * up;
        return at >= 0 && at <= 2 * half ? h[size_t(at)] : 0.0;
    };
    for (int j = 0; j < m_spcOut; ++j) {
        for (int r = 0; r < m_rows; ++r) {
            if (weightOf(j, r) == 0.0) continue;
            m_first[size_t(j)] = std::min(m_first[size_t(j)], r);
            m_last[size_t(j)] = std::max(m_last[size_t(j)], r);
        }
        for (int r = m_first[size_t(j)]; r <= m_last[size_t(j)]; ++r) m_bandWeights.push_back(weightOf(j, r));
        m_bandOffset[size_t(j) + 1] = m_bandWeights.size();
    }

    TimeSeriesInfo<2> window = src;
    window.first[0] = 1 - m_rows;
    window.last[0] = 0;
    if (m_input.setTSInfo(window) != 0 || m_input.initialize() != 0)
        return fail(QStringLiteral("connector \"Input\" refused its window: ") + m_input.errorText());
    TimeSeriesInfo<2> out = src;
    out.samplesPerCycle = m_spcOut;
    out.first = {1 - m_spcOut, 0};
    out.last = {0, m_channels - 1};
    try {
        // The input's delay in output samples, plus the wait.
        out.delay = ModuleSupport::add(ModuleSupport::scale(src.delay, up, down),
                                       Rational::Rational<int>(int(delayOut), 1));
    } catch (...) {
        return fail(QStringLiteral("output delay out of range."));
    }
    if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0)
        return fail(QStringLiteral("connector \"Output\" refused its description: ") + m_output.errorText());
    m_window.assign(size_t(m_rows) * size_t(m_channels), 0.0);
    m_result.assign(size_t(m_spcOut) * size_t(m_channels), 0.0);
    m_absent.assign(size_t(m_rows) + 1, 0);
    return 0;
}

int Resample::calculate()
{
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    const int rows = m_input.rows(), outRows = m_output.rows();
    if (!x || rows != m_rows || outRows < m_spcOut || m_output.columns() != m_channels)
        return fail(QStringLiteral("buffers do not match the set-up."));
    for (size_t i = 0; i < m_window.size(); ++i) m_window[i] = ModuleSupport::usable(x[i], rel, i) ? double(x[i]) : 0.0;
    // Output (spcOut x channels) = the banded matrix (spcOut x rows) times window (rows x
    // channels): a few taps per output, on the module's own thread.
    for (int c = 0; c < m_channels; ++c) {
        const double *w = &m_window[size_t(c) * size_t(m_rows)];
        double *y = &m_result[size_t(c) * size_t(m_spcOut)];
        for (int j = 0; j < m_spcOut; ++j) {
            const double *band = m_bandWeights.data() + m_bandOffset[size_t(j)];
            const size_t taps = m_bandOffset[size_t(j) + 1] - m_bandOffset[size_t(j)];
            const double *v = w + m_first[size_t(j)];
            double sum = 0.0;
            for (size_t k = 0; k < taps; ++k) sum += band[k] * v[k];
            y[j] = sum;
        }
    }
    float *outRel = m_output.reliability();
    for (int c = 0; c < m_channels; ++c) {
        float *out = &m_output.at(outRows - m_spcOut, c);
        for (int j = 0; j < m_spcOut; ++j) out[j] = float(m_result[size_t(c) * size_t(m_spcOut) + size_t(j)]);
        if (!outRel) continue;
        const size_t base = size_t(c) * size_t(m_rows);
        for (int r = 0; r < m_rows; ++r)
            m_absent[size_t(r) + 1] = m_absent[size_t(r)] + (ModuleSupport::usable(x[base + size_t(r)], rel, base + size_t(r)) ? 0 : 1);
        float *r = &m_output.relAt(outRows - m_spcOut, c);
        for (int j = 0; j < m_spcOut; ++j)
            r[j] = m_absent[size_t(m_last[size_t(j)]) + 1] == m_absent[size_t(m_first[size_t(j)])] ? 1.0f : 0.0f;
    }
    return 0;
}

LIRRAN_MODULE_EXPORTS(Resample)
