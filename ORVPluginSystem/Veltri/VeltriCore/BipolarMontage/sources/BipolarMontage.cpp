#include "BipolarMontage.h"

#include "ModuleSupport.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxTaps = 32767;

}  // namespace

BipolarMontage::BipolarMontage(QString name, std::map<QString, QString> parameters,
                               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : BipolarMontage(name, parameters, inputs, outputs, QStringLiteral("Output"), "0.5", "70", "1")
{
}

BipolarMontage::BipolarMontage(QString name, std::map<QString, QString> parameters,
                               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs,
                               const QString &outputName, const char *lowHz, const char *highHz,
                               const char *transitionHz)
    : BipolarMontage(name, parameters, inputs, outputs, outputName, lowHz, highHz, transitionHz, QString())
{
}

BipolarMontage::BipolarMontage(QString name, std::map<QString, QString> parameters,
                               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs,
                               const QString &outputName, const char *lowHz, const char *highHz,
                               const char *transitionHz, const QString &referentialName, bool mirrorLeadIn,
                               bool strictBand)
    : ModuleBase(name, inputs, outputs),
      m_output(outputName, true, true),
      m_referential(referentialName, true, true),
      m_hasReferential(!referentialName.isEmpty()),
      m_strictBand(strictBand),
      m_mirrorLeadIn(mirrorLeadIn)
{
    registerParameter(&m_derivationText, QLatin1String(defaultDerivations()), parameters);
    registerParameter(&m_lowHz, QLatin1String(lowHz), parameters);
    registerParameter(&m_highHz, QLatin1String(highHz), parameters);
    registerParameter(&m_transitionHz, QLatin1String(transitionHz), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
    if (m_hasReferential) registerOutput(&m_referential);
}

BipolarMontage::~BipolarMontage()
{
    releaseFft();
}

const char *BipolarMontage::defaultDerivations()
{
    return "Fp1-F7,F7-T7,T7-P7,P7-O1,Fp1-F3,F3-C3,C3-P3,P3-O1,Fp2-F4,F4-C4,C4-P4,P4-O2,"
           "Fp2-F8,F8-T8,T8-P8,P8-O2,Fz-Cz,Cz-Pz,"
           "F7-F3,F3-Fz,Fz-F4,F4-F8,T7-C3,C3-Cz,Cz-C4,C4-T8,P7-P3,P3-Pz,Pz-P4,P4-P8";
}

std::vector<float> BipolarMontage::designBandPass(int taps, double low, double high)
{
    // Ideal band-pass (difference of two low-passes) times a Hamming window, then scaled so the
    // response at the band's centre frequency is exactly 1.
    std::vector<double> h(static_cast<size_t>(taps));
    const double m = (taps - 1) / 2.0;
    auto sinc = [](double x) { return x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    for (int n = 0; n < taps; ++n) {
        const double t = n - m;
        const double ideal = 2.0 * high * sinc(2.0 * high * t) - 2.0 * low * sinc(2.0 * low * t);
        const double window = taps > 1 ? 0.54 - 0.46 * std::cos(2.0 * M_PI * n / (taps - 1)) : 1.0;
        h[size_t(n)] = ideal * window;
    }
    const double centre = (low + high) / 2.0;
    double gain = 0.0;
    for (int n = 0; n < taps; ++n) gain += h[size_t(n)] * std::cos(2.0 * M_PI * centre * (n - m));
    std::vector<float> out(static_cast<size_t>(taps));
    for (int n = 0; n < taps; ++n) out[size_t(n)] = float(gain != 0.0 ? h[size_t(n)] / gain : h[size_t(n)]);
    return out;
}

int BipolarMontage::fail(const QString &text)
{
    // Logged, and handed to the runner with the failure, so its error says why.
    const QString message = QStringLiteral("Module ") + getName() + QStringLiteral(": ") + text;
    qCritical().noquote() << message;
    addFailureText(message);
    return -1;
}

QString BipolarMontage::bandRefusal() const
{
    for (const NumberParameter *p : {&m_lowHz, &m_highHz, &m_transitionHz}) {
        bool number = false;
        const double value = p->text().toDouble(&number);
        if (!number || !std::isfinite(value))
            return QStringLiteral("%1 \"%2\" is not a number.").arg(p->getName(), p->text());
    }
    const auto named = [](const NumberParameter &p) { return p.getName() + QStringLiteral(" \"") + p.text() + '"'; };
    const double low = m_lowHz.value(), high = m_highHz.value(), transition = m_transitionHz.value();
    if (!(low > 0.0)) return named(m_lowHz) + QStringLiteral(" must be above 0 Hz.");
    if (!(high > low)) return named(m_highHz) + QStringLiteral(" must be above ") + named(m_lowHz) + '.';
    if (!(transition > 0.0)) return named(m_transitionHz) + QStringLiteral(" must be above 0 Hz.");
    // The high-pass edge's transition must end above 0 Hz, or the filter keeps part of each
    // electrode's offset; the two transitions must not overlap.
    if (!(low - transition / 2.0 > 0.0))
        return named(m_transitionHz) + QStringLiteral(" reaches below 0 Hz from ") + named(m_lowHz) + '.';
    if (!(high - low > transition))
        return named(m_transitionHz) + QStringLiteral(" is wider than the band from ") + named(m_lowHz) +
               QStringLiteral(" to ") + named(m_highHz) + '.';
    return QString();
}

void BipolarMontage::releaseFft()
{
    if (m_forward) ORV_DftiFreeDescriptor(&m_forward);
    if (m_backward) ORV_DftiFreeDescriptor(&m_backward);
    m_forward = m_backward = nullptr;
}

int BipolarMontage::init()
{
    releaseFft();
    const TimeSeriesInfo<2> src = m_input.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    if (src.timeDim != 0 || src.samplesPerCycle <= 0 || !(secondsPerCycle > 0.0))
        return fail(QStringLiteral("connector \"Input\" delivers no usable series (time dimension %1, %2 samples per cycle).")
                        .arg(src.timeDim).arg(src.samplesPerCycle));
    m_spc = src.samplesPerCycle;
    const double fs = m_spc / secondsPerCycle;
    const double low = m_lowHz.value(), high = m_highHz.value(), transition = m_transitionHz.value();
    if (m_strictBand) {
        const QString refusal = bandRefusal();
        if (!refusal.isEmpty()) return fail(refusal);
    }
    // Strict, the low-pass edge's transition must end below half the rate as well.
    const double reach = m_strictBand ? high + transition / 2.0 : high;
    if (!(low > 0.0 && high > low && reach < fs / 2.0))
        return fail(QStringLiteral("band %1-%2 Hz cannot be served at %3 samples per second.").arg(low).arg(high).arg(fs));
    if (!(transition > 0.0))
        return fail(QStringLiteral("TransitionHz must be above 0 (is %1).").arg(transition));
    const double wanted = std::ceil(3.3 * fs / transition);
    if (!(wanted <= kMaxTaps))
        return fail(QStringLiteral("a transition of %1 Hz needs more than %2 taps at %3 samples per second.")
                        .arg(transition).arg(kMaxTaps).arg(fs));
    m_taps = int(wanted) | 1;
    m_kernel = designBandPass(m_taps, low / fs, high / fs);

    // Derivations whose two electrodes both exist, in list order.
    m_derivations.clear();
    m_referentialSlots.clear();
    m_electrodeColumns.clear();
    TimeSeriesInfo<2> out = src;
    out.channels.clear();
    // An electrode of the list is the channel of its name or, when there is none, of its other
    // 10-20 name (T3 for T7 and so on), so that recordings of either naming keep the temporal
    // chains.
    auto exactColumn = [&](const QString &label) {
        for (size_t c = 0; c < src.channels.size(); ++c)
            if (src.channels[c].label.trimmed().compare(label, Qt::CaseInsensitive) == 0) return int(c);
        return -1;
    };
    auto column = [&](const QString &label) {
        const int c = exactColumn(label);
        const QString other = ModuleSupport::otherElectrodeName(label);
        return c >= 0 || other.isEmpty() ? c : exactColumn(other);
    };
    auto slot = [&](int c) {
        for (size_t s = 0; s < m_electrodeColumns.size(); ++s)
            if (m_electrodeColumns[s] == c) return int(s);
        m_electrodeColumns.push_back(c);
        return int(m_electrodeColumns.size()) - 1;
    };
    for (const QString &item : m_derivationText.value().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pair = item.trimmed().split(QLatin1Char('-'));
        if (pair.size() != 2 || pair[0].trimmed().isEmpty() || pair[1].trimmed().isEmpty())
            return fail(QStringLiteral("derivation \"%1\" is not of the form A-B.").arg(item.trimmed()));
        const int a = column(pair[0].trimmed()), b = column(pair[1].trimmed());
        if (a < 0 || b < 0) continue;
        m_derivations.push_back({slot(a), slot(b)});
        s_TSChannel ch;
        ch.label = src.channels[size_t(a)].label.trimmed();
        ch.reference = src.channels[size_t(b)].label.trimmed();
        ch.type = src.channels[size_t(a)].type;
        out.channels.push_back(ch);
    }
    if (m_derivations.empty())
        qWarning().noquote().nospace() << "Module " << getName() << ": no derivation has both electrodes in the input.";
    if (m_hasReferential)
        for (size_t c = 0; c < src.channels.size(); ++c) m_referentialSlots.push_back(slot(int(c)));

    // The transform length: a power of two that holds the filter's reach plus one cycle.
    m_fftLength = 1;
    while (m_fftLength < m_taps - 1 + m_spc) m_fftLength *= 2;
    // The window spans only the input columns from the first to the last electrode used, so the
    // channels no derivation reads are not copied in every cycle.
    TimeSeriesInfo<2> window = src;
    window.first[0] = 1 - m_fftLength;
    window.last[0] = 0;
    m_firstColumn = 0;
    if (!m_electrodeColumns.empty()) {
        const auto range = std::minmax_element(m_electrodeColumns.begin(), m_electrodeColumns.end());
        m_firstColumn = *range.first;
        window.first[1] = *range.first;
        window.last[1] = *range.second;
    }
    if (m_input.setTSInfo(window) != 0 || m_input.initialize() != 0)
        return fail(QStringLiteral("connector \"Input\" refused its window: ") + m_input.errorText());
    out.first = {1 - m_spc, 0};
    out.last = {0, int(out.channels.size()) - 1};
    try {
        out.delay = ModuleSupport::add(src.delay, Rational::Rational<int>(m_taps - 1, 2));
    } catch (...) {
        return fail(QStringLiteral("output delay out of range."));
    }
    if (m_output.setTSInfo(out) != 0 || m_output.initialize() != 0)
        return fail(QStringLiteral("connector \"Output\" refused its description: ") + m_output.errorText());
    if (m_hasReferential) {
        TimeSeriesInfo<2> referential = src;
        referential.first = {1 - m_spc, 0};
        referential.last = {0, int(src.channels.size()) - 1};
        referential.delay = out.delay;
        if (m_referential.setTSInfo(referential) != 0 || m_referential.initialize() != 0)
            return fail(QStringLiteral("connector \"%1\" refused its description: ").arg(m_referential.getName()) +
                        m_referential.errorText());
    }

    const long bins = m_fftLength / 2 + 1;
    m_kernelSpectrum.assign(size_t(2 * bins), 0.0);
    m_electrodeAbsent.assign(m_electrodeColumns.size() * (size_t(m_fftLength) + 1), 0);
    m_leadRows.assign(m_electrodeColumns.size(), -1);
    m_leadValue.assign(m_electrodeColumns.size(), 0.0);
    m_leadSpan.assign(m_electrodeColumns.size(), 0);
    // The filter is linear: each electrode is filtered once, and a derivation is the difference of
    // its two filtered electrodes.
    const long count = long(m_electrodeColumns.size());
    if (count == 0) return 0;
    auto make = [&](ORV_DFTI_DESCRIPTOR_HANDLE &d, bool forward) {
        return ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, m_fftLength) == 0
               && ORV_DftiSetValueInt(d, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE) == 0
               && ORV_DftiSetValueInt(d, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX) == 0
               && ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, count) == 0
               && ORV_DftiSetValueInt(d, ORV_DFTI_INPUT_DISTANCE, forward ? m_fftLength : bins) == 0
               && ORV_DftiSetValueInt(d, ORV_DFTI_OUTPUT_DISTANCE, forward ? bins : m_fftLength) == 0
               && ORV_DftiCommitDescriptor(d) == 0;
    };
    ORV_DFTI_DESCRIPTOR_HANDLE single = nullptr;
    std::vector<double> padded(size_t(m_fftLength), 0.0);
    for (int k = 0; k < m_taps; ++k) padded[size_t(k)] = m_kernel[size_t(k)];
    const bool ok = make(m_forward, true) && make(m_backward, false)
                    && ORV_DftiCreateDescriptor(&single, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, m_fftLength) == 0
                    && ORV_DftiSetValueInt(single, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE) == 0
                    && ORV_DftiSetValueInt(single, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX) == 0
                    && ORV_DftiCommitDescriptor(single) == 0
                    && ORV_DftiComputeForward(single, padded.data(), m_kernelSpectrum.data()) == 0;
    ORV_DftiFreeDescriptor(&single);
    if (!ok) {
        releaseFft();
        return fail(QStringLiteral("the transforms of the filter could not be set up."));
    }
    m_frames.assign(size_t(count) * size_t(m_fftLength), 0.0);
    m_spectra.assign(size_t(count) * size_t(2 * bins), 0.0);
    return 0;
}

int BipolarMontage::calculate()
{
    const int rows = m_input.rows();
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    const int outRows = m_output.rows();
    const int referentialRows = m_hasReferential ? m_referential.rows() : m_spc;
    const size_t derivations = m_derivations.size(), count = derivations + m_referentialSlots.size();
    const size_t electrodes = m_electrodeColumns.size();
    if (count == 0) return 0;
    if (!x || rows != m_fftLength || outRows < m_spc || referentialRows < m_spc || !m_forward || !m_backward)
        return fail(QStringLiteral("buffers do not match the set-up."));
    const size_t n = size_t(m_fftLength);
    for (size_t e = 0; e < electrodes; ++e) {
        const size_t base = size_t(m_electrodeColumns[e] - m_firstColumn) * n;
        double *v = &m_frames[e * n];
        int *absent = &m_electrodeAbsent[e * (n + 1)];
        // The window moves on by one cycle: the rows before the first sample move up with it.
        // Until there is a first sample, it is looked for in the new window.
        size_t lead = 0;
        if (m_mirrorLeadIn) {
            int &rows = m_leadRows[e];
            if (rows >= 0) rows = std::max(0, rows - m_spc);
            else
                for (size_t r = 0; r < n && rows < 0; ++r)
                    if (ModuleSupport::usable(x[base + r], rel, base + r)) {
                        rows = int(r);
                        m_leadValue[e] = double(x[base + r]);
                        m_leadSpan[e] = int(n - 1 - r);
                    }
            lead = size_t(std::max(rows, 0));
        }
        for (size_t r = 0; r < n; ++r) {
            // An absent sample enters the filter as 0; one before the first sample as the signal
            // mirrored there.
            const bool ok = ModuleSupport::usable(x[base + r], rel, base + r);
            const bool leadIn = !ok && r < lead;
            double value = ok ? double(x[base + r]) : 0.0;
            if (leadIn) {
                // The signal mirrored at its first sample (the sample as far after it), so the
                // filter sees neither a step nor a level other than the signal's own; only the
                // samples that came with the first are mirrored, further back the last of them
                // stands, so every cycle's window holds the same lead-in and the filtered rows
                // before the recording join without a step.
                const size_t mirror = lead + std::min(lead - r, size_t(m_leadSpan[e]));
                value = ModuleSupport::usable(x[base + mirror], rel, base + mirror) ? double(x[base + mirror])
                                                                                     : m_leadValue[e];
            }
            v[r] = value;
            absent[r + 1] = absent[r] + (ok || leadIn ? 0 : 1);
        }
    }
    if (ORV_DftiComputeForward(m_forward, m_frames.data(), m_spectra.data()) != 0)
        return fail(QStringLiteral("the forward transform failed."));
    const size_t bins = n / 2 + 1;
    for (size_t k = 0; k < electrodes; ++k) {
        double *z = &m_spectra[k * 2 * bins];
        for (size_t f = 0; f < bins; ++f) {
            const double re = z[2 * f], im = z[2 * f + 1];
            const double hr = m_kernelSpectrum[2 * f], hi = m_kernelSpectrum[2 * f + 1];
            z[2 * f] = re * hr - im * hi;
            z[2 * f + 1] = re * hi + im * hr;
        }
    }
    if (ORV_DftiComputeBackward(m_backward, m_spectra.data(), m_frames.data()) != 0)
        return fail(QStringLiteral("the backward transform failed."));
    // The inverse transform is unscaled: only the values of the cycle are divided by its length.
    const double scale = 1.0 / double(m_fftLength);
    for (size_t k = 0; k < count; ++k) {
        const bool referential = k >= derivations;
        ConnectorTSuBMfc &output = referential ? m_referential : m_output;
        const int row = (referential ? referentialRows : outRows) - m_spc;
        const int channel = int(referential ? k - derivations : k);
        const int pos = referential ? m_referentialSlots[k - derivations] : m_derivations[k].pos;
        const int neg = referential ? pos : m_derivations[k].neg;
        const double *y = &m_frames[size_t(pos) * n + n - size_t(m_spc)];
        const double *w = &m_frames[size_t(neg) * n + n - size_t(m_spc)];
        float *out = &output.at(row, channel);
        if (referential)
            for (int j = 0; j < m_spc; ++j) out[j] = float(y[j] * scale);
        else
            for (int j = 0; j < m_spc; ++j) out[j] = float((y[j] - w[j]) * scale);
        if (!output.reliability()) continue;
        // Output row j of the cycle covers window rows n - spc + j - (taps - 1) .. n - spc + j;
        // it is reliable when no electrode of it has an absent sample there.
        const int *pa = &m_electrodeAbsent[size_t(pos) * (n + 1)];
        const int *pb = &m_electrodeAbsent[size_t(neg) * (n + 1)];
        float *r = &output.relAt(row, channel);
        for (int j = 0; j < m_spc; ++j) {
            const size_t last = n - size_t(m_spc) + size_t(j) + 1, first = last - size_t(m_taps);
            r[j] = pa[last] == pa[first] && pb[last] == pb[first] ? 1.0f : 0.0f;
        }
    }
    return 0;
}

int BipolarMontage::cleanUp()
{
    releaseFft();
    m_derivations.clear();
    m_referentialSlots.clear();
    m_kernel.clear();
    m_frames.clear();
    m_spectra.clear();
    m_kernelSpectrum.clear();
    m_electrodeColumns.clear();
    m_electrodeAbsent.clear();
    m_leadRows.clear();
    m_leadValue.clear();
    m_leadSpan.clear();
    return 0;
}

#ifndef BIPOLAR_MONTAGE_NO_EXPORTS
LIRRAN_MODULE_EXPORTS(BipolarMontage)
#endif
