/*
 * Turns each cycle of EEG into two values per channel, the minimum and maximum of its smoothed
 * absolute amplitude. init derives the smoothing kernel from the cut-off and the sampling rate,
 * announces the delay this causes and prepares the filter. In every cycle calculate rectifies the
 * newest samples, filters them and writes the extremes, and cyclic then moves the filter on by one
 * block. Alongside the filter runs a per-channel count of usable samples, which decides whether an
 * output is marked reliable.
 */
#include "Jastor.h"

#include "ModuleSupport.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
constexpr double kPi = 3.141592653589793;
}

Jastor::Jastor(QString name, std::map<QString, QString> parameters,
               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_fcLp, QStringLiteral("2"), parameters);
    registerParameter(&m_calibration, QStringLiteral("1"), parameters);
    registerInput(&m_eeg);
    registerOutput(&m_ampMin);
    registerOutput(&m_ampMax);
    m_moduleFlag = 1;
}

Jastor::~Jastor()
{
    firFilter.cleanUp();
}

// The time-series description has to be set before initialize is called; init relies on this order
// for the input and both outputs.
int Jastor::initConnector(ConnectorTSuBMfc &connector, const TimeSeriesInfo<2> &info)
{
    if (connector.setTSInfo(info) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": setTSInfo() call for connector \""
                                        << connector.getName() << "\" returned error.";
        return -1;
    }
    if (connector.initialize() != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": initialize() call for connector \""
                                        << connector.getName() << "\" returned error.";
        return -1;
    }
    return 0;
}

int Jastor::init()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": init() start";
    m_fc = m_fcLp.value();
    m_calibrationFactor = m_calibration.value();

    TimeSeriesInfo<2> tsi = m_eeg.getSrcTSInfo();
    // The code below takes dimension 0 as time and dimension 1 as channels, so any other layout is
    // refused.
    if (tsi.timeDim != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Invalid time dimension (="
                                        << tsi.timeDim << ") for connector \"EEG\"";
        return -1;
    }
    m_samplesPerCycle = tsi.samplesPerCycle;
    m_channels = tsi.size(1);
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    // Both values are divisors later on; the negated comparison also catches a cycle length that
    // is not a number.
    if (m_samplesPerCycle <= 0 || !(secondsPerCycle > 0.0)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"EEG\" delivers "
                                        << m_samplesPerCycle << " samples per cycle.";
        return -1;
    }
    if (m_channels <= 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": connector \"EEG\" delivers no channels.";
        return -1;
    }
    const double fs = double(m_samplesPerCycle) / secondsPerCycle;
    // The kernel spans fs / fc samples on each side: a cut-off that is not a positive number, or
    // one so low that the kernel would outgrow any buffer, cannot be served.
    const double halfLength = m_fc > 0.0 ? std::floor(fs / m_fc) : -1.0;
    // The upper bound also keeps the conversion to int and the kernel size 2 * L + 1 within range.
    if (!(halfLength >= 0.0 && halfLength < double(1 << 24))) {
        qCritical().noquote().nospace() << "Module " << getName() << ": parameter \"fc_lp\" = " << m_fc
                                        << " gives no usable smoothing kernel at " << fs << " Hz.";
        return -1;
    }
    const int L = int(halfLength);
    // One full period of a raised cosine, symmetric about index L. At 256 Hz and a cut-off of 2
    // Hz, L is 128 and the kernel has 257 coefficients, from 0 at the ends to 2 / 256 in the
    // middle; they add up to 1, so a constant level passes unchanged.
    m_coefficients.assign(size_t(2 * L + 1), 0.0);
    for (int i = -L; i <= L; ++i)
        m_coefficients[size_t(i + L)] = (m_fc / fs) * (0.5 * std::cos(i * kPi * m_fc / fs) + 0.5);

    // The input window covers exactly one cycle, ending at the newest sample; older samples live
    // on only in the filter's overlap.
    tsi.first[0] = 1 - m_samplesPerCycle;
    tsi.last[0] = 0;
    if (initConnector(m_eeg, tsi) != 0) return -1;

    // The symmetric kernel delays the signal by L samples, added to the delay of the input. The
    // division converts input samples into output samples, of which there is one per cycle: L =
    // 128 at 256 samples per cycle adds half a cycle.
    TimeSeriesInfo<2> out = tsi;
    try {
        out.delay = ModuleSupport::add(tsi.delay, Rational::Rational<int>(L, 1))
                    / Rational::Rational<int>(m_samplesPerCycle, 1);
    } catch (const std::exception &) {
        qCritical().noquote().nospace() << "Module " << getName() << ": output delay out of range.";
        return -1;
    }
    out.samplesPerCycle = 1;
    out.timeDim = 0;
    out.first[0] = 0;
    out.last[0] = 0;
    out.first[1] = 0;
    out.last[1] = m_channels - 1;
    if (initConnector(m_ampMax, out) != 0) return -1;
    if (initConnector(m_ampMin, out) != 0) return -1;

    const size_t block = size_t(m_samplesPerCycle) * size_t(m_channels);
    m_rectified.assign(block, 0.0);
    m_filtered.assign(block, 0.0);
    // The overlap buffers start empty: the first outputs rest on samples that never arrived.
    m_sinceAbsent.assign(size_t(m_channels), 0);
    if (firFilter.init(m_coefficients.data(), int(m_coefficients.size()), m_samplesPerCycle, m_channels) != 0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": firFilter.init(): FIRfilter object could not be initialized.";
        return -1;
    }
    return 0;
}

// Filters one block per channel and reduces it to two values. If the sizes do not fit, it returns
// 0 without touching the outputs or the filter.
int Jastor::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    const int S = m_samplesPerCycle;
    const int C = m_channels;
    if (S <= 0 || C <= 0 || m_eeg.rows() < S || m_eeg.columns() < C) return 0;
    const float *x = m_eeg.data();
    const float *rel = m_eeg.reliability();
    const size_t inRows = size_t(m_eeg.rows());
    for (int c = 0; c < C; ++c) {
        for (int r = 0; r < S; ++r) {
            // Addresses the last S rows of the column, so the newest samples are used even if the
            // window holds more rows.
            const size_t at = size_t(c) * inRows + inRows - size_t(S) + size_t(r);
            double value = 0.0;
            if (ModuleSupport::usable(x[at], rel, at)) {
                value = std::fabs(double(x[at])) * m_calibrationFactor;
                ++m_sinceAbsent[size_t(c)];
            } else {
                // An absent sample enters the filter as 0 and pulls the envelope down around it,
                // so the count starts over and the outputs lose their reliability until the gap
                // has left the kernel.
                m_sinceAbsent[size_t(c)] = 0;
            }
            // A factor that is not a number must not poison the filter state for good.
            m_rectified[size_t(c) * S + r] = std::isfinite(value) ? value : 0.0;
        }
    }
    if (firFilter.calculate(m_rectified.data(), m_filtered.data()) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": error in firFilter1.calculate().";
        return -1;
    }
    // The first output of the block still draws on the samples one kernel length less one before
    // it. With 256 samples per cycle and 257 coefficients that makes 512 usable samples in a row,
    // so the second full cycle is the first reliable one.
    const long long reach = (long long)(S) + (long long)(m_coefficients.size()) - 1;
    const int minRow = m_ampMin.rows() - 1;
    const int maxRow = m_ampMax.rows() - 1;
    for (int c = 0; c < C && c < m_ampMin.columns() && c < m_ampMax.columns(); ++c) {
        const double *col = m_filtered.data() + size_t(c) * S;
        const auto [lo, hi] = std::minmax_element(col, col + S);
        double mn = *lo, mx = *hi;
        if (!(mn >= 0.0)) mn = 0.0;  // below zero or not a number
        if (!(mx >= 0.0)) mx = 0.0;
        m_ampMin.at(minRow, c) = float(mn);
        m_ampMax.at(maxRow, c) = float(mx);
        // The values are written in either case; only the reliability tells whether a gap or the
        // empty start took part in them.
        const float reliable = m_sinceAbsent[size_t(c)] >= reach ? 1.0f : 0.0f;
        if (m_ampMin.reliability()) m_ampMin.relAt(minRow, c) = reliable;
        if (m_ampMax.reliability()) m_ampMax.relAt(maxRow, c) = reliable;
    }
    return 0;
}

int Jastor::cyclic()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cyclic() begins. (cycle=" << m_cycle << ")";
    // Has to run once after each calculate, or the next block would be added to sums that were
    // already delivered.
    firFilter.cyclic();
    return 0;
}

int Jastor::cleanUp()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() start";
    // Drops the filter's coefficients and overlap; the other buffers stay until the next init
    // assigns them anew.
    firFilter.cleanUp();
    return 0;
}

LIRRAN_MODULE_EXPORTS(Jastor)
