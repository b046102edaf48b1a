/*
 * Measures per channel how far the signal travels up and down within a sliding window, as the sum
 * of absolute differences between neighbouring samples. init turns the window length into samples
 * and the required percentage into a threshold on summed reliability. calculate goes over the
 * whole window afresh in each cycle, so no running sum is carried along that could drift or hold
 * on to a gap. A second output delivers the constant 1 with the same reliability flag.
 */
#include "Korvel.h"

#include "ModuleSupport.h"

#include <QDebug>

#include <cmath>
#include <stdexcept>

Korvel::Korvel(QString name, std::map<QString, QString> parameters,
               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_winLength, QStringLiteral("4"), parameters);
    registerParameter(&m_minReliabPerc, QStringLiteral("90"), parameters);
    registerInput(&m_input);
    registerOutput(&m_constOut);
    registerOutput(&m_output);
}

int Korvel::init()
{
    // The reasons keep their established wording, which does not say which instance refused:
    // one more line names it.
    const int result = initConnectors();
    if (result != 0)
        qCritical().noquote().nospace() << "Module " << getName() << ": init() refused its input or parameters.";
    return result;
}

// Checks rate, window, layout, percentage and channel count before the input connector is touched,
// then sets up the input and both outputs from the one description.
int Korvel::initConnectors()
{
    TimeSeriesInfo<2> tsi = m_input.getSrcTSInfo();
    const int spc = tsi.samplesPerCycle;
    if (spc <= 0) {
        qCritical().noquote().nospace() << "Error: samplesPerCycle is " << spc;
        return -1;
    }
    const float winLength = m_winLength.value();
    if (!(winLength > 1.0 / double(spc))) {  // also refuses a length that is not a number
        qCritical().noquote().nospace() << "Error: parameter WinLength  <= 1/samplePerCycle.";
        return -1;
    }
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    // The added half makes the conversion to int round to the nearest sample: 256 samples in a
    // cycle of one second and a window of 4 give 1024.5, hence 1024.
    const double samples = double(spc) / secondsPerCycle * double(winLength) + 0.5;
    // A window beyond any buffer the framework would hand over is as unusable as one of 0.
    sampWinLen = samples >= 1.0 && samples < double(ConnectorBase::kMaxElements) ? int(samples) : 0;
    if (sampWinLen <= 0) {
        qCritical().noquote().nospace() << "Parameter sampWinLen in Korvel is <=0";
        return -1;
    }
    if (tsi.timeDim != 0) {
        qCritical().noquote().nospace() << "Korvel: tsi.timeDim of cInput must be 0";
        return -1;
    }
    const float perc = m_minReliabPerc.value();
    // Written as a negated range check so that a percentage that is not a number is refused as
    // well.
    if (!(perc >= 0.0f && perc <= 100.0f)) {
        qCritical().noquote().nospace()
            << "Korvel: Parameter \"minReliabPerc\" has to be within the range of 0...100 "
               "(including the boundary values). Parameter value out of range.";
        return -1;
    }
    m_channels = tsi.size(1);
    if (m_channels <= 0) {
        qCritical().noquote().nospace()
            << "Module " << getName() << ": connector \"Input\" delivers no channels.";
        return -1;
    }
    // Threshold in units of fully reliable samples: 90 percent of 1024 is 921.6, so 922 such
    // samples are enough and 921 are not.
    m_minReliabilitySum = float(sampWinLen) * perc / 100.0f;

    // The input has to hold the whole window, which usually spans several cycles and ends at the
    // newest sample.
    tsi.first[0] = 1 - sampWinLen;
    tsi.last[0] = 0;
    m_input.setTSInfo(tsi);
    m_input.initialize();

    // The result stands for the middle of the window, (n - 1) / 2 samples before its end. For 1024
    // samples that is 511.5, which the fraction 1023 / 2 keeps exact; dividing by the samples per
    // cycle expresses it in output samples.
    TimeSeriesInfo<2> out = tsi;
    try {
        out.delay = ModuleSupport::add(tsi.delay, Rational::Rational<int>(sampWinLen - 1, 2))
                    / Rational::Rational<int>(spc, 1);
    } catch (const std::exception &) {
        qCritical().noquote().nospace() << "Module " << getName() << ": output delay out of range.";
        return -1;
    }
    out.first[0] = 0;
    out.last[0] = 0;
    out.samplesPerCycle = 1;
    m_output.setTSInfo(out);
    m_constOut.setTSInfo(out);
    m_output.initialize();
    m_constOut.initialize();
    return 0;
}

int Korvel::calculate()
{
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    const int n = sampWinLen;
    // Without data or with a window that is too short the outputs are left as they are and the
    // cycle still counts as successful.
    if (!x || m_input.rows() < n || m_output.rows() < 1 || m_constOut.rows() < 1) return 0;
    // The smallest of the four counts bounds the loop, so no connector is accessed beyond its
    // columns.
    const int columns = std::min({m_channels, m_input.columns(), m_output.columns(), m_constOut.columns()});
    const int outRow = m_output.rows() - 1;
    const int constRow = m_constOut.rows() - 1;
    for (int c = 0; c < columns; ++c) {
        const size_t base = size_t(c) * size_t(m_input.rows());
        // An absent sample (reliability 0, not a number) has no neighbour difference: a gap does
        // not become a jump to 0 µV.
        double length = 0.0;
        float reliabilitySum = 0.0f;
        for (int j = 0; j < n; ++j) {
            const bool here = ModuleSupport::usable(x[base + j], rel, base + j);
            // Partly reliable samples count with their own weight; without a reliability array
            // each usable sample counts as 1.
            if (here && rel) reliabilitySum += rel[base + j];
            else if (here) reliabilitySum += 1.0f;
            // Both neighbours must be usable. The samples 1, 3, absent, 7, 6 give 2 + 1 = 3, and
            // the step from 3 to 7 across the gap is left out.
            if (j > 0 && here && ModuleSupport::usable(x[base + j - 1], rel, base + j - 1))
                length += std::fabs(double(x[base + j]) - double(x[base + j - 1]));
        }
        // The sum must exceed the threshold, so a window without any usable sample gets 0 even at
        // 0 percent. The length is written regardless, and gaps make it smaller because it is not
        // scaled up for missing pairs.
        const float flag = reliabilitySum > m_minReliabilitySum ? 1.0f : 0.0f;
        m_output.at(outRow, c) = float(length);
        if (m_output.reliability()) m_output.relAt(outRow, c) = flag;
        m_constOut.at(constRow, c) = 1.0f;
        if (m_constOut.reliability()) m_constOut.relAt(constRow, c) = flag;
    }
    return 0;
}

int Korvel::cleanUp()
{
    // The threshold is the only value reset here; init computes it again together with the window
    // length.
    m_minReliabilitySum = 0.0f;
    return 0;
}

LIRRAN_MODULE_EXPORTS(Korvel)
