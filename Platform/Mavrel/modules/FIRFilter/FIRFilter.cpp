// A causal FIR filter on every channel: y[t] = sum over j of h[j] x[t - j]. The coefficients are
// given (Coefficients, a comma list) or designed here as a Hamming-windowed sinc low-pass of
// Taps taps (odd) with its cut-off at CutoffHz, scaled to a gain of 1 at 0 Hz. With LowHz above 0
// it is a band-pass from LowHz to CutoffHz instead, scaled to a gain of 1 at the band's centre.
// With TransitionHz above 0 the number of taps follows from the rate as in the bipolar montage
// filter (the smallest odd number >= 3.3 * rate / TransitionHz), so that a referential stream
// through this filter keeps the delay of a montage stream through that one at every rate. The input window
// reaches Taps - 1 samples into the cycle before, so no state is kept between cycles; the output
// declares the filter's group delay of (Taps - 1) / 2 samples on top of the input's delay.
// The reliability of an output sample is that of the input sample at the same time; a sample
// that is not a number enters the sum as 0.
#include "ModuleBase.h"
#include "RangeCheck.h"

#include <QDebug>

#include <cmath>

namespace {

// As many taps as the bipolar montage filter allows, so that a stream beside a montage stream
// keeps its delay at every rate the readers open (6759 taps at 4096 Hz with a 2-Hz transition).
constexpr int kMaxTaps = 32767;

class FIRFilter : public ModuleBase
{
public:
    FIRFilter(QString name, std::map<QString, QString> params, std::map<QString, s_connect> inputs,
              std::map<QString, s_connect> outputs)
        : ModuleBase(name, inputs, outputs)
    {
        // A list the parameter refuses keeps the numbers before the fault (or none): init fails
        // rather than filter with part of the coefficients or with a designed low-pass.
        m_coefficientsRefused = registerParameter(&m_coefficients, "", params) != 0;
        registerParameter(&m_taps, "31", params);
        registerParameter(&m_cutoff, "30", params);
        registerParameter(&m_low, "0", params);
        registerParameter(&m_transition, "0", params);
        registerInput(&m_input);
        registerOutput(&m_output);
    }

    int init() override
    {
        const TimeSeriesInfo<2> src = m_input.getSrcTSInfo();
        if (src.timeDim != 0) return fail("Input is not connected.");
        const double rate = double(src.samplesPerCycle) * SecondsPerCycle.denominator() / SecondsPerCycle.numerator();
        if (m_coefficientsRefused) return fail("Coefficients is not a comma-separated list of numbers.");
        m_h = m_coefficients.value();
        if (m_h.empty()) {
            int taps = m_taps.value();
            if (m_transition.value() != 0.0) {
                if (checkIfWithinRange(this, 0, rate / 2, m_transition.value(), "TransitionHz", true, true) != 0)
                    return -1;
                const double wanted = std::ceil(3.3 * rate / m_transition.value());
                taps = wanted <= kMaxTaps ? int(wanted) | 1 : kMaxTaps + 2;
            }
            if (checkIfWithinRange(this, 1, kMaxTaps, taps, "Taps", false, false) != 0
                || checkIfWithinRange(this, 0, rate / 2, m_cutoff.value(), "CutoffHz", true, true) != 0
                || checkIfWithinRange(this, 0, m_cutoff.value(), m_low.value(), "LowHz", false, true) != 0)
                return -1;
            if (taps % 2 == 0) return fail("Taps must be odd.");
            design(taps, m_low.value() / rate, m_cutoff.value() / rate);
        }
        if (m_h.size() > size_t(kMaxTaps)) return fail("more than 32767 coefficients.");
        const int taps = int(m_h.size());
        TimeSeriesInfo<2> window = src;
        window.first[0] = 1 - src.samplesPerCycle - (taps - 1);
        window.last[0] = 0;
        if (m_input.setTSInfo(window) != 0 || m_input.initialize() != 0) return fail("Input window refused.");
        // One output sample per input sample of the cycle, whatever window the source keeps.
        TimeSeriesInfo<2> out = src;
        out.first[0] = 1 - src.samplesPerCycle;
        out.last[0] = 0;
        out.delay = Rational::Rational<int>(2 * src.delay.numerator() + (taps - 1) * src.delay.denominator(),
                                            2 * src.delay.denominator());
        if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0) return fail("Output refused.");
        return 0;
    }

    int calculate() override
    {
        const int taps = int(m_h.size());
        const int rows = m_output.rows();
        const int windowRows = m_input.rows();
        m_window.resize(size_t(windowRows));
        for (int c = 0; c < m_output.columns(); ++c) {
            // An absent sample that is not a number enters the sum as 0, as one the reader held
            // at 0 does: a gap must not turn the output samples of every tap reaching it into
            // NaN.
            const float *in = m_input.data() + size_t(windowRows) * size_t(c);
            for (int i = 0; i < windowRows; ++i) m_window[size_t(i)] = std::isfinite(in[i]) ? in[i] : 0.0f;
            // Row r of the output is row r + taps - 1 of the input window.
            const float *x = m_window.data() + (taps - 1);
            const float *xr = m_input.reliability() + size_t(windowRows) * size_t(c) + (taps - 1);
            for (int r = 0; r < rows; ++r) {
                double sum = 0.0;
                for (int j = 0; j < taps; ++j) sum += m_h[size_t(j)] * double(x[r - j]);
                m_output.at(r, c) = float(sum);
                m_output.relAt(r, c) = xr[r];
            }
        }
        return 0;
    }

private:
    int fail(const char *text)
    {
        qCritical().noquote().nospace() << "Module " << getName() << ": " << text;
        return -1;
    }

    // Windowed sinc with the cut-offs as fractions of the sampling rate: a low-pass at `cutoff`
    // (gain 1 at 0) when `low` is 0, else the band-pass between them (gain 1 at the centre).
    void design(int taps, double low, double cutoff)
    {
        const double pi = 3.14159265358979323846;
        const double middle = (taps - 1) / 2.0;
        const auto ideal = [pi](double f, double x) { return x == 0 ? 2 * f : std::sin(2 * pi * f * x) / (pi * x); };
        const double centre = low > 0 ? (low + cutoff) / 2 : 0.0;
        m_h.assign(size_t(taps), 0.0);
        double gain = 0.0;
        for (int n = 0; n < taps; ++n) {
            const double x = n - middle;
            const double window = taps == 1 ? 1.0 : 0.54 - 0.46 * std::cos(2 * pi * n / (taps - 1));
            m_h[size_t(n)] = (ideal(cutoff, x) - (low > 0 ? ideal(low, x) : 0.0)) * window;
            gain += m_h[size_t(n)] * std::cos(2 * pi * centre * x);
        }
        for (double &h : m_h) h /= gain;
    }

    Parameter<std::vector<double>> m_coefficients{"Coefficients"};
    Parameter<int> m_taps{"Taps"};
    Parameter<double> m_cutoff{"CutoffHz"};
    Parameter<double> m_low{"LowHz"};
    Parameter<double> m_transition{"TransitionHz"};
    ConnectorTSuBMfc m_input{"Input", true, true};
    ConnectorTSuBMfc m_output{"Output", true, true};
    bool m_coefficientsRefused = false;
    std::vector<double> m_h;
    std::vector<float> m_window;  // one channel of the input window, absent numbers as 0
};

}  // namespace

LIRRAN_MODULE_EXPORTS(FIRFilter)
