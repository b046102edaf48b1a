#include "BipolarMontage.h"

#include "ModuleSupport.h"

#include <QDebug>
#include <QStringList>

#include <cmath>

namespace {

constexpr int kMaxTaps = 8191;

}  // namespace

BipolarMontage::BipolarMontage(QString name, std::map<QString, QString> parameters,
                               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_derivationText, QLatin1String(defaultDerivations()), parameters);
    registerParameter(&m_lowHz, QStringLiteral("0.5"), parameters);
    registerParameter(&m_highHz, QStringLiteral("70"), parameters);
    registerParameter(&m_transitionHz, QStringLiteral("1"), parameters);
    registerInput(&m_input);
    registerOutput(&m_output);
}

BipolarMontage::~BipolarMontage()
{
    releaseTask();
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
    qCritical().noquote().nospace() << "Module " << getName() << ": " << text;
    return -1;
}

void BipolarMontage::releaseTask()
{
    if (m_task) ORV_vslConvDeleteTask(&m_task);
    m_task = nullptr;
}

int BipolarMontage::init()
{
    releaseTask();
    const TimeSeriesInfo<2> src = m_input.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    if (src.timeDim != 0 || src.samplesPerCycle <= 0 || !(secondsPerCycle > 0.0))
        return fail(QStringLiteral("connector \"Input\" delivers no usable series (time dimension %1, %2 samples per cycle).")
                        .arg(src.timeDim).arg(src.samplesPerCycle));
    m_spc = src.samplesPerCycle;
    const double fs = m_spc / secondsPerCycle;
    const double low = m_lowHz.value(), high = m_highHz.value(), transition = m_transitionHz.value();
    if (!(low > 0.0 && high > low && high < fs / 2.0))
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
    TimeSeriesInfo<2> out = src;
    out.channels.clear();
    auto column = [&](const QString &label) {
        for (size_t c = 0; c < src.channels.size(); ++c)
            if (src.channels[c].label.trimmed().compare(label, Qt::CaseInsensitive) == 0) return int(c);
        return -1;
    };
    for (const QString &item : m_derivationText.value().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pair = item.trimmed().split(QLatin1Char('-'));
        if (pair.size() != 2 || pair[0].trimmed().isEmpty() || pair[1].trimmed().isEmpty())
            return fail(QStringLiteral("derivation \"%1\" is not of the form A-B.").arg(item.trimmed()));
        const int a = column(pair[0].trimmed()), b = column(pair[1].trimmed());
        if (a < 0 || b < 0) continue;
        m_derivations.push_back({a, b});
        s_TSChannel ch;
        ch.label = src.channels[size_t(a)].label.trimmed();
        ch.reference = src.channels[size_t(b)].label.trimmed();
        ch.type = src.channels[size_t(a)].type;
        out.channels.push_back(ch);
    }
    if (m_derivations.empty())
        qWarning().noquote().nospace() << "Module " << getName() << ": no derivation has both electrodes in the input.";

    TimeSeriesInfo<2> window = src;
    window.first[0] = 1 - m_spc - (m_taps - 1);
    window.last[0] = 0;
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

    const int rows = m_spc + m_taps - 1;
    if (ORV_vslsConvNewTask1D(&m_task, ORV_VSL_CONV_MODE_AUTO, m_taps, rows, m_spc) != ORV_VSL_STATUS_OK) {
        m_task = nullptr;
        return fail(QStringLiteral("the convolution task could not be made."));
    }
    const int start = m_taps - 1;
    if (ORV_vslConvSetStart(m_task, &start) != ORV_VSL_STATUS_OK) return fail(QStringLiteral("the convolution task refused its start."));
    m_bipolar.assign(size_t(rows), 0.0f);
    m_absentCount.assign(size_t(rows) + 1, 0);
    return 0;
}

int BipolarMontage::calculate()
{
    const int rows = m_input.rows();
    const float *x = m_input.data();
    const float *rel = m_input.reliability();
    const int outRows = m_output.rows();
    if (m_derivations.empty()) return 0;
    if (!x || rows != m_spc + m_taps - 1 || outRows < m_spc || !m_task) return fail(QStringLiteral("buffers do not match the set-up."));
    for (size_t k = 0; k < m_derivations.size(); ++k) {
        const size_t a = size_t(m_derivations[k].pos) * size_t(rows), b = size_t(m_derivations[k].neg) * size_t(rows);
        for (int r = 0; r < rows; ++r) {
            const bool ok = ModuleSupport::usable(x[a + size_t(r)], rel, a + size_t(r))
                            && ModuleSupport::usable(x[b + size_t(r)], rel, b + size_t(r));
            m_bipolar[size_t(r)] = ok ? x[a + size_t(r)] - x[b + size_t(r)] : 0.0f;
            m_absentCount[size_t(r) + 1] = m_absentCount[size_t(r)] + (ok ? 0 : 1);
        }
        float *y = &m_output.at(outRows - m_spc, int(k));
        if (ORV_vslsConvExec1D(m_task, m_kernel.data(), 1, m_bipolar.data(), 1, y, 1) != ORV_VSL_STATUS_OK)
            return fail(QStringLiteral("the convolution failed."));
        // Output row j of the cycle covers window rows j .. j + taps - 1.
        float *r = m_output.reliability() ? &m_output.relAt(outRows - m_spc, int(k)) : nullptr;
        for (int j = 0; j < m_spc; ++j) {
            const bool clean = m_absentCount[size_t(j + m_taps)] == m_absentCount[size_t(j)];
            if (r) r[j] = clean ? 1.0f : 0.0f;
        }
    }
    return 0;
}

int BipolarMontage::cleanUp()
{
    releaseTask();
    m_derivations.clear();
    m_kernel.clear();
    m_bipolar.clear();
    m_absentCount.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(BipolarMontage)
