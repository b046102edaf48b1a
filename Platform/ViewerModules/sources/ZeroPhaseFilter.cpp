#include "ZeroPhaseFilter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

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

// One pass through a biquad (transposed direct form II), its states started at the steady
// state of a constant input equal to the first sample.
void runPass(const Biquad &q, float *x, size_t n, bool backward)
{
    if (n == 0)
        return;
    const double first = backward ? x[n - 1] : x[0];
    const double dcGain = (q.b0 + q.b1 + q.b2) / (1.0 + q.a1 + q.a2);
    const double y0 = dcGain * first;
    double z2 = q.b2 * first - q.a2 * y0;
    double z1 = q.b1 * first - q.a1 * y0 + z2;
    for (size_t i = 0; i < n; ++i) {
        float &v = backward ? x[n - 1 - i] : x[i];
        const double in = v;
        const double out = q.b0 * in + z1;
        z1 = q.b1 * in - q.a1 * out + z2;
        z2 = q.b2 * in - q.a2 * out;
        v = float(out);
    }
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
    for (const Biquad &q : sections)
        runPass(q, samples, count, false);
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        runPass(*it, samples, count, true);
}
