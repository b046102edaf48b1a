/*
 * Turns a sliding window of samples into one power spectrum per channel and cycle. init() derives
 * rate, window length and bin count from the input's description and the two parameters, then
 * prepares the FFT descriptor, the window weights and the scale, and sets up both connectors.
 * calculate() relies on all of these and reuses the same two work buffers for one channel after
 * another. The descriptor is released by hand: in cleanUp(), in the destructor and before init()
 * makes a new one.
 */
#include "TFWindowedPower.h"

#include "ModuleSupport.h"

#include <QDebug>

#include <cmath>
#include <stdexcept>

TFWindowedPower::TFWindowedPower(QString name, std::map<QString, QString> parameters,
                             std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_windowLength, QStringLiteral("2"), parameters);
    registerParameter(&m_maxFrequency, QStringLiteral("40"), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
}

TFWindowedPower::~TFWindowedPower()
{
    releaseFft();
}

// Can be called repeatedly: the null check and the reset keep a descriptor from being freed twice,
// for instance by cleanUp() and then the destructor.
void TFWindowedPower::releaseFft()
{
    if (m_fft) ORV_DftiFreeDescriptor(&m_fft);
    m_fft = nullptr;
}

int TFWindowedPower::init()
{
    TimeSeriesInfo<2> tsi = m_input.getSrcTSInfo();
    const int spc = tsi.samplesPerCycle;
    if (tsi.timeDim != 0 || spc <= 0) {
        qCritical().noquote() << "Module" << getName() << ": connector \"Input\" delivers no time series.";
        return -1;
    }
    // Samples per cycle times cycles per second, from the fraction's whole numbers, so the rate is
    // the recording's exactly and the bins are TFPlotCalculation's: through the rounded seconds
    // (57 / 100 s) 100 Hz comes out a little above 100 and the bin at the highest frequency is lost.
    m_fs = double(spc) * double(SecondsPerCycle.denominator()) / double(SecondsPerCycle.numerator());
    const double window = m_windowLength.value() * m_fs;
    // Written as a negation so that a NaN length is refused too; the upper bound also keeps the
    // rounding to int below in range.
    if (!(window >= 8.0) || window > 1 << 20) {
        qCritical().noquote() << "Module" << getName() << ": parameter WindowLength gives" << window
                              << "samples; 8 to 1048576 are usable.";
        return -1;
    }
    m_window = int(std::lround(window));
    const double maxFrequency = m_maxFrequency.value();
    if (!(maxFrequency > 0.0)) {
        qCritical().noquote() << "Module" << getName() << ": parameter MaxFrequency must be above 0 Hz.";
        return -1;
    }
    const double binWidth = m_fs / m_window;
    // A highest frequency on a bin often divides to just below the bin's number (9.2 / 0.4 gives
    // 22.999999999999996); the small allowance keeps that bin, as TFPlotCalculation announces it.
    m_bins = std::min(m_window / 2 + 1, int(std::floor(maxFrequency / binWidth + 1e-9)) + 1);
    m_channels = tsi.size(1);
    if (m_channels <= 0) {
        qCritical().noquote() << "Module" << getName() << ": connector \"Input\" delivers no channels.";
        return -1;
    }

    releaseFft();
    // This storage gives m_window / 2 + 1 interleaved pairs of real and imaginary part, the layout
    // m_spectrum is sized for and calculate() reads.
    if (ORV_DftiCreateDescriptor(&m_fft, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, m_window) != 0
        || ORV_DftiSetValueInt(m_fft, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE) != 0
        || ORV_DftiSetValueInt(m_fft, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX) != 0
        || ORV_DftiCommitDescriptor(m_fft) != 0) {
        releaseFft();
        qCritical().noquote() << "Module" << getName() << ": the FFT cannot be prepared.";
        return -1;
    }
    m_hann.resize(size_t(m_window));
    double windowPower = 0.0;
    for (int i = 0; i < m_window; ++i) {
        m_hann[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / m_window);
        windowPower += m_hann[size_t(i)] * m_hann[size_t(i)];
    }
    // Dividing by the summed squared weights makes up for the power the window takes away: 200
    // samples sum to 75, at 100 Hz a scale of 1 / 7500.
    m_scale = 1.0 / (m_fs * windowPower);
    m_frame.resize(size_t(m_window));
    m_spectrum.resize(2 * (size_t(m_window) / 2 + 1));

    // Asks for m_window samples ending at offset 0, for example -199 to 0.
    tsi.first[0] = 1 - m_window;
    tsi.last[0] = 0;
    if (m_input.setTSInfo(tsi) != 0 || m_input.initialize() != 0) return -1;

    TimeSeriesInfo<3> out;
    out.timeDim = 0;
    out.samplesPerCycle = 1;
    out.first = {0, 0, 0};
    out.last = {0, m_channels - 1, m_bins - 1};
    out.channels = tsi.channels;
    try {
        // The spectrum stands for the middle of its window.
        out.delay = ModuleSupport::add(tsi.delay, Rational::Rational<int>(m_window - 1, 2))
                    / Rational::Rational<int>(spc, 1);
    } catch (const std::exception &) {
        qCritical().noquote() << "Module" << getName() << ": output delay out of range.";
        return -1;
    }
    if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0) return -1;
    return 0;
}

int TFWindowedPower::calculate()
{
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    // Too few rows or no descriptor is no error: the cycle ends with nothing written.
    if (!x || !m_fft || m_input.rows() < m_window || m_output.rows() < 1) return 0;
    const int row = m_output.rows() - 1;
    const int channels = std::min(m_channels, m_input.columns());
    for (int c = 0; c < channels; ++c) {
        // Samples lie channel after channel, and the window is the last m_window rows: with 224
        // rows, channel 1 starts at 224 + 24 = 248.
        const size_t base = size_t(c) * size_t(m_input.rows()) + size_t(m_input.rows() - m_window);
        bool reliable = true;
        double mean = 0.0;
        for (int i = 0; i < m_window; ++i) {
            const float v = x[base + i];
            if (!ModuleSupport::usable(v, rel, base + i) || (rel && rel[base + i] <= 0.0f)) {
                reliable = false;
                break;
            }
            mean += v;
        }
        // Every bin depends on every sample, so one bad sample voids the channel's whole spectrum;
        // the partial mean is not used.
        if (!reliable) {
            for (int k = 0; k < m_bins; ++k) {
                m_output.at(row, c, k) = 0.0f;
                if (m_output.reliability()) m_output.relAt(row, c, k) = 0.0f;
            }
            continue;
        }
        mean /= m_window;
        // The mean goes before weighting, or a constant offset would spread into the bins next to
        // 0 Hz.
        for (int i = 0; i < m_window; ++i) m_frame[size_t(i)] = (double(x[base + i]) - mean) * m_hann[size_t(i)];
        if (ORV_DftiComputeForward(m_fft, m_frame.data(), m_spectrum.data()) != 0) {
            qCritical().noquote() << "Module" << getName() << ": the FFT failed.";
            return -1;
        }
        for (int k = 0; k < m_bins; ++k) {
            const double re = m_spectrum[2 * size_t(k)], im = m_spectrum[2 * size_t(k) + 1];
            // The other bins are doubled for their mirrored negative frequencies; 0 Hz and, for an
            // even length, half the sampling rate have no mirror (bins 0 and 100 of 200).
            const bool single = k == 0 || (m_window % 2 == 0 && k == m_window / 2);
            m_output.at(row, c, k) = float((re * re + im * im) * m_scale * (single ? 1.0 : 2.0));
            if (m_output.reliability()) m_output.relAt(row, c, k) = 1.0f;
        }
    }
    return 0;
}

int TFWindowedPower::cleanUp()
{
    releaseFft();
    return 0;
}

LIRRAN_MODULE_EXPORTS(TFWindowedPower)
