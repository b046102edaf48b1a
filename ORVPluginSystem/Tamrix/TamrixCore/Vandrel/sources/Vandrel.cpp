/*
 * Finds, cycle by cycle, the period at which each channel's signal repeats most strongly, and the
 * channel that leads. initModule() checks the parameters and lays out the period grid, the block
 * positions of the windows, the kernels and the rings. calculateCycle() then writes the current
 * block's contributions into the newest ring slots, adds up the windows from the slots and derives
 * the outputs from peaks along the periods. cyclic() must follow each calculated cycle: it
 * advances the phase reference and opens a fresh slot. A filled m_kernels is the sign, for
 * calculate() and cyclic(), that the tables exist.
 */
#include "Vandrel.h"

#include "ModuleSupport.h"
#include "Orlane.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cfloat>
#include <cmath>
#include <exception>

namespace {

// Keeps the quotients of the harmonic ratio and the periodicity finite.
constexpr double kEpsilon = 2.22044604925031e-16;
const QString kProfileGroup = QStringLiteral("--PWA---");

// Microseconds since the first call, which starts the clock. The value has no meaning by itself;
// callers use the difference of two readings.
qint64 nowMicroseconds()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.nsecsElapsed() / 1000;
}

}  // namespace

LIRRAN_MODULE_EXPORTS(Vandrel)

Vandrel::Vandrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                 std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_perPerWin, QStringLiteral("16"), parameters);
    registerParameter(&m_freqLimits, QStringLiteral("2,32"), parameters);
    registerParameter(&m_nCoeffParam, QStringLiteral("3"), parameters);
    registerParameter(&m_nTauPerOkt, QStringLiteral("1"), parameters);
    registerParameter(&m_alphaRghParam, QStringLiteral("1"), parameters);
    registerParameter(&m_minReliabRatio, QStringLiteral("0.6666667"), parameters);
    registerInput(&m_input);
    for (ConnectorBase *c : std::initializer_list<ConnectorBase *>{
             &m_output, &m_ff, &m_rgh, &m_norm, &m_pei, &m_iTau, &m_pwcDomReal, &m_pwcDomImag, &m_pwcAllReal,
             &m_pwcAllImag, &m_peiAll, &m_pwiDom, &m_ffDom, &m_iTauDom, &m_chDom})
        registerOutput(c);
}

Vandrel::~Vandrel() = default;

// Logs the text and returns -1, so that a caller can write `return fail(...)`. The text follows
// the module name without a space, which is why the messages begin with a colon.
int Vandrel::fail(const QString &text)
{
    qCritical().noquote().nospace() << "Module " << getName() << text;
    return -1;
}

// Wraps initModule() so that an exception, for instance a failed allocation of the tables, becomes
// a logged -1 and does not leave the module.
int Vandrel::init()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": init() start";
    try {
        const int result = initModule();
        if (result == 0) qDebug().noquote().nospace() << "Module " << getName() << ": init() end OK";
        return result;
    } catch (const std::exception &e) {
        return fail(QStringLiteral(": init() failed: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Builds the tables in order of dependence: the rate gives the period limits, these the grid, the
// grid the window lengths, and the longest length the common centre from which the block positions
// and the ring capacities follow. Parameters are checked before the kernels are filled, so a
// refused parameter leaves m_kernels empty and calculate() declines to run.
int Vandrel::initModule()
{
    // A second init (after cleanUp, or to take changed parameters) starts from empty tables.
    m_vTau.clear();
    m_length.clear();
    m_c1.clear();
    m_c2.clear();
    m_r1.clear();
    m_r2.clear();
    m_kernels.clear();

    TimeSeriesInfo<2> in = m_input.getSrcTSInfo();
    if (in.timeDim != 0) return fail(QStringLiteral(": Invalid timeDim at Input of PWA module."));
    m_nCh = in.last[1] - in.first[1] + 1;
    m_n = in.samplesPerCycle;
    // The scalar outputs are named after the first channel and the cycle picks a dominant
    // channel, so there must be one.
    if (m_nCh < 1 || in.channels.empty())
        return fail(QStringLiteral(": Input of PWA module has no channels."));
    // Two coefficients are the least that work: the first is the fundamental, and the ratio in
    // phase B needs at least one harmonic to compare it with.
    m_nCoeff = m_nCoeffParam.value();
    if (m_nCoeff < 2)
        return fail(QStringLiteral(": Module parameter NCoeff must be >= 2. Current value=%1").arg(m_nCoeff));
    m_alphaRgh = m_alphaRghParam.value();
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // refused too. The checks of the reliability ratio, the frequency limits and the grid size use
    // the same form.
    if (!(m_alphaRgh > 0.0f)) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Module parameter alphaRgh must be > 0. Current value="
                                        << m_alphaRgh;
        return -1;
    }
    m_minReliab = m_minReliabRatio.value();
    if (!(m_minReliab >= 0.0f && m_minReliab <= 1.0f)) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": Module parameter minReliabRatio must be in range [0, 1]. Current value="
                                        << m_minReliab;
        return -1;
    }

    TimeSeriesInfo<2> window = in;
    // Asks for exactly one cycle, samples 1 - n to 0, with the channels counted from 0. The
    // cycle's loops rely on this shape: m_n rows per channel, one channel after the other.
    window.first = {1 - m_n, 0};
    window.last = {0, m_nCh - 1};
    m_input.setTSInfo(window);
    m_input.initialize();

    // The rate divides the frequency limits and the periods: a cycle without samples or of no
    // length has none.
    if (m_n < 1 || SecondsPerCycle.numerator() <= 0)
        return fail(QStringLiteral(": Input of PWA module gives no sampling rate (%1 samples per cycle of %2/%3 s).")
                        .arg(m_n)
                        .arg(SecondsPerCycle.numerator())
                        .arg(SecondsPerCycle.denominator()));
    m_x.assign(size_t(m_n) * size_t(m_nCh), 0.0);
    // Samples per second: 100 samples in a cycle of 1/10 s give 1000 Hz.
    m_fs = double(m_n) / (double(SecondsPerCycle.numerator()) / double(SecondsPerCycle.denominator()));

    const std::vector<float> &limits = m_freqLimits.value();
    if (limits.size() != 2)
        return fail(QStringLiteral(": Module parameter FreqLimits must contain exactly 2 elements (min and max). Current count:%1")
                        .arg(limits.size()));
    const float fMin = limits[0], fMax = limits[1];
    if (fMin > fMax)
        return fail(QStringLiteral(": Module parameter FreqLimits has invalid values. The first value (Fmin) must not be "
                                   "greater then the second value (Fmax). "));
    if (!(fMin > 0.0f) || double(fMin) > m_fs / 2.0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": The first value in the module-parameter FreqLimits is invalid. It must be in the "
                                           "range of (0, Fs/2]. Current value="
                                        << fMin << ", fs/2=" << m_fs / 2.0;
        return -1;
    }
    if (!(fMax > 0.0f) || double(fMax) > m_fs / 2.0) {
        qCritical().noquote().nospace() << "Module " << getName()
                                        << ": The second value in the module-parameter FreqLimits is invalid. It must be in the "
                                           "range of (0, Fs/2]. Current value="
                                        << fMax << ", fs/2=" << m_fs / 2.0;
        return -1;
    }
    // Equal limits make a grid of one period, which leaves the peak search no room.
    if (fMin == fMax)
        return fail(QStringLiteral(": Module parameter FreqLimits has invalid values. The first value (Fmin) must be less "
                                   "than the second value (Fmax). Current values=%1, %2")
                        .arg(double(fMin))
                        .arg(double(fMax)));
    // Periods are measured in samples, so the upper frequency gives the shortest one. At 1000 Hz
    // the limits 2 and 32 Hz become 500 and 31.25 samples. As Fmax is at most half the rate, no
    // period is shorter than 2 samples.
    const double tauMin = m_fs / double(fMax), tauMax = m_fs / double(fMin);
    if (m_perPerWin.value() < 1)
        return fail(QStringLiteral(": Module parameter PerPerWin must be >= 1. Current value=%1").arg(m_perPerWin.value()));
    if (m_nTauPerOkt.value() < 1)
        return fail(QStringLiteral(": Module parameter nTauPerOkt must be >= 1. Current value=%1").arg(m_nTauPerOkt.value()));

    // Period grid, from the period of Fmax up to that of Fmin.
    const double perOctave = double(m_nTauPerOkt.value()) * double(m_perPerWin.value());
    // Number of grid steps that fit between the limits, plus one for the start. From 31.25 to 500
    // samples are 4 octaves; with 16 periods per window and nTauPerOkt 1 there are 16 steps in
    // each, hence 4 * 16 + 1 = 65 periods.
    const double count = std::log(tauMax / tauMin) * perOctave / std::log(2.0) + 1.0;
    // Window lengths are sample counts: a grid or a window beyond them is no analysis.
    if (!(count < 65536.0) || !(double(m_perPerWin.value()) * tauMax < 1073741824.0))
        return fail(QStringLiteral(": Module parameters FreqLimits, PerPerWin and nTauPerOkt give %1 periods with windows "
                                   "of up to %2 samples.")
                        .arg(std::trunc(count))
                        .arg(double(m_perPerWin.value()) * tauMax));
    m_nTau = int(count);
    for (int i = 0; i < m_nTau; ++i) m_vTau.push_back(std::pow(2.0, double(i) / perOctave) * tauMin);
    // Makes the grid reach the period of Fmin when the steps do not end on it, or when rounding
    // cut the count by one. With limits 2 and 30 Hz at 1000 Hz the 63rd period is about 489
    // samples, and 500 is added as the 64th, at a smaller distance than the others.
    if (tauMax - m_vTau.back() > 0.0) {
        m_vTau.push_back(tauMax);
        ++m_nTau;
    }
    // Window length rounded to whole samples: 16 periods of 31.25 samples make 500. The grid
    // ascends, so the last entry is the longest window, which the centre below depends on.
    for (double tau : m_vTau) m_length.push_back(int(double(m_perPerWin.value()) * tau + 0.5));

    // Every window is centred on sample -M, M = (longest window - 1) / 2; sample 0 is the newest
    // of the current cycle, block b holds samples n*b - n + 1 to n*b.
    const Rational::Rational<int> centre(m_length.back() - 1, 2);
    const double m = ModuleSupport::toDouble(centre);
    for (int i = 0; i < m_nTau; ++i) {
        // First and last sample of the window. The centre may lie on a half sample; ceil then
        // moves a window that does not match it to the later sample. With a longest window of 8000
        // samples M is 3999.5, and a window of 500 runs from -4249 to -3750.
        const double s = std::ceil(-m - double(m_length[size_t(i)] - 1) * 0.5);
        const double e = s + double(m_length[size_t(i)] - 1);
        // Blocks that hold the first and the last sample. For blocks of 1000 samples and the
        // window -4249 to -3750 these are ceil(-4.249) = -4, holding -4999 to -4000, and
        // floor(-3.751) + 1 = -3, holding -3999 to -3000.
        const int c1 = int(std::ceil(float(s) / float(m_n)));
        const int c2 = int(std::floor(float(e - 1.0) / float(m_n))) + 1;
        // The start and the end part are taken from two different blocks and added. A window lying
        // inside a single block cannot be put together in this way, so such a combination of
        // parameters is refused.
        if (c1 >= c2) {
            qCritical().noquote().nospace()
                << "Module " << getName() << ": c1 >= c2 for f = " << m_fs / m_vTau[size_t(i)]
                << "Hz. The current implementation does not work with the given parameters FreqLim and PerPerWin and "
                   "SecondsPerCycle = "
                << SecondsPerCycle.numerator() << "/" << SecondsPerCycle.denominator() << " .";
            return -1;
        }
        // r1 is the first row used in the start block, r2 the number of rows used in the end
        // block. For -4249 to -3750 in blocks of 1000 they are 750 and 250: rows 750 to 999 and
        // rows 0 to 249, together the 500 samples of the window.
        const int r1 = int(s) - m_n * c1 + m_n - 1;
        const int r2 = int(e) - m_n * c2 + m_n;
        // The block divisions are rounded in single precision; a window whose start or end row
        // falls outside its block would read past the kernels.
        if (r1 < 0 || r1 >= m_n || r2 < 1 || r2 > m_n)
            return fail(QStringLiteral(": the window of f = %1Hz does not fit the blocks of %2 samples.")
                            .arg(m_fs / m_vTau[size_t(i)])
                            .arg(m_n));
        m_c1.push_back(c1);
        m_c2.push_back(c2);
        m_r1.push_back(r1);
        m_r2.push_back(r2);
    }

    // Kernels and the phase advance of one cycle.
    const size_t nc = size_t(m_nCoeff);
    m_advance.assign(nc * size_t(m_nTau), Complex());
    m_kernels.assign(size_t(m_nTau), std::vector<Complex>(nc * size_t(m_n)));
    for (int i = 0; i < m_nTau; ++i) {
        const double tau = m_vTau[size_t(i)];
        if (tau == 0.0) return fail(QStringLiteral(": vTau.at(iTau) must not be 0."));
        // Scales the squared magnitude of a coefficient to signal power. A sine of amplitude 2
        // over whole periods sums to length * 2 / 2, the weight makes it sqrt(2), and its square 2
        // equals the mean square of the sine. This lets phase D divide the periodic power by the
        // mean energy.
        const double weight = std::sqrt(2.0) / double(m_length[size_t(i)]);
        for (int k = 1; k <= m_nCoeff; ++k) {
            // Phase that harmonic k gains over one block. The kernels count rows from the start of
            // a block, so this factor, multiplied up in cyclic(), joins the blocks without a jump.
            // With n = 100, tau = 40 and k = 1 a block spans 2.5 turns and the factor is -1.
            m_advance[size_t(k - 1) + nc * size_t(i)] = std::exp(Complex(0.0, -2.0 * M_PI * k * m_n / tau));
            for (int r = 0; r < m_n; ++r)
                m_kernels[size_t(i)][size_t(k - 1) + nc * size_t(r)] = weight * std::exp(Complex(0.0, -2.0 * M_PI * k * r / tau));
        }
    }
    // The first block after init is the phase origin, hence the factor 1 for every harmonic and
    // period.
    m_phaseRef.assign(nc * size_t(m_nTau), Complex(1.0, 0.0));

    // The oldest start block and the oldest end block over all periods; they decide how far back
    // the rings must reach.
    int m1 = 0, m2 = 0;
    for (int i = 0; i < m_nTau; ++i) {
        m1 = std::min(m1, m_c1[size_t(i)]);
        m2 = std::min(m2, m_c2[size_t(i)]);
    }
    const size_t cells = size_t(m_nTau) * size_t(m_nCh);
    m_zeroCoefficients.assign(size_t(m_nTau), std::vector<Complex>(nc * size_t(m_nCh)));
    m_zeroEnergy.assign(cells, 0.0);
    m_zeroReliability.assign(cells, 0.0f);
    // A block b is read at size() - 1 + b, so a ring whose oldest block is m1 needs 1 - m1 slots.
    // Inner blocks begin one later, at m1 + 1, and end before the newest, so -m1 slots do; the
    // lower bound of 1 keeps newest() valid. If m1 = -7 and m2 = -3 the capacities are 8, 7 and 4.
    m_coefStart.reset(1 - m1, m_zeroCoefficients);
    m_coefFull.reset(std::max(-m1, 1), m_zeroCoefficients);
    m_coefEnd.reset(1 - m2, m_zeroCoefficients);
    m_energyStart.reset(1 - m1, m_zeroEnergy);
    m_energyFull.reset(std::max(-m1, 1), m_zeroEnergy);
    m_energyEnd.reset(1 - m2, m_zeroEnergy);
    m_relStart.reset(1 - m1, m_zeroReliability);
    m_relFull.reset(std::max(-m1, 1), m_zeroReliability);
    m_relEnd.reset(1 - m2, m_zeroReliability);

    const size_t byPeriod = size_t(m_nCh) * size_t(m_nTau);
    m_window = m_zeroCoefficients;
    m_p1.assign(byPeriod, 0.0);
    m_ph.assign(byPeriod, 0.0);
    m_ratio.assign(byPeriod, 0.0);
    m_q.assign(byPeriod, 0.0);
    m_diff.assign(size_t(m_nCh) * size_t(m_nTau - 1), 0.0f);
    // A peak needs a neighbour on both sides, so the first and the last period have no entry. With
    // two periods the table is empty and no channel gets a peak.
    m_peak.assign(size_t(m_nCh) * size_t(std::max(m_nTau - 2, 0)), 0.0f);
    m_x2.assign(size_t(m_n) * size_t(m_nCh), 0.0);
    m_staging.assign(size_t(m_n) * size_t(m_nCh), 0.0);
    m_relUsed.assign(size_t(m_n) * size_t(m_nCh), 0.0f);
    m_meanRel.assign(size_t(m_nCh), 0.0f);
    m_iMax.assign(size_t(m_nCh), 0);
    m_iMax2.assign(size_t(m_nCh), 0);
    m_copyRow.assign(size_t(m_nCh), 0.0);

    // One value per cycle, as late as the window centre.
    TimeSeriesInfo<2> out = window;
    out.first[0] = 0;
    out.last[0] = 0;
    out.samplesPerCycle = 1;
    // The centre is in samples and the delay in cycles, hence the division by the block length:
    // 3999.5 samples at 1000 per cycle add 3.9995 cycles. Rational numbers keep the half sample
    // exact.
    out.delay = ModuleSupport::add(in.delay, centre) * Rational::Rational<int>(1, m_n);
    for (ConnectorTSuBMfc *c : {&m_norm, &m_pei, &m_output, &m_rgh, &m_ff, &m_iTau, &m_pwcDomReal, &m_pwcDomImag}) {
        c->setTSInfo(out);
        c->initialize();
    }
    TimeSeriesInfo<3> all;
    all.timeDim = out.timeDim;
    all.samplesPerCycle = 1;
    all.delay = out.delay;
    all.channels = out.channels;
    all.first = {0, 0, 0};
    // Same time axis as the other outputs, with the periods as a third dimension.
    all.last = {0, m_nCh - 1, m_nTau - 1};
    for (ConnectorTSVuBMfc *c : {&m_pwcAllReal, &m_pwcAllImag, &m_peiAll}) {
        c->setTSInfo(all);
        c->initialize();
    }
    // One value per cycle: the channel list (which the outputs' width follows) holds only the
    // first entry, renamed.
    TimeSeriesInfo<2> scalar = out;
    scalar.last[1] = 0;
    scalar.channels.resize(1);
    scalar.channels[0].label = QStringLiteral("maxCH");
    scalar.channels[0].type = ELEC_EEG;
    for (ConnectorTSuBMfc *c : {&m_pwiDom, &m_ffDom, &m_iTauDom, &m_chDom}) {
        c->setTSInfo(scalar);
        c->initialize();
    }
    return 0;
}

// Books the time since `mark` under the phase name and moves `mark` to now, so that consecutive
// calls measure consecutive phases. The mark moves without a profiler too.
void Vandrel::profile(const char *phase, qint64 &mark)
{
    const qint64 now = nowMicroseconds();
    if (m_pProfiler) m_pProfiler->addDuration(kProfileGroup, QLatin1String(phase), now - mark);
    mark = now;
}

// Refuses to run without tables and turns exceptions into -1, as init() does.
int Vandrel::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    if (m_kernels.empty()) return fail(QStringLiteral(": calculate() before init."));
    try {
        return calculateCycle();
    } catch (const std::exception &e) {
        return fail(QStringLiteral(": calculate() failed: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Works through the phases in order, each on the results of the one before. The block's
// contributions overwrite the newest ring slots, so a repeated call before cyclic() replaces them
// and does not add them twice.
int Vandrel::calculateCycle()
{
    const qint64 begin = nowMicroseconds();
    qint64 mark = begin;
    const size_t n = size_t(m_n), nCh = size_t(m_nCh), nc = size_t(m_nCoeff), nTau = size_t(m_nTau);
    const float *data = m_input.data();
    const float *rel = m_input.reliability();

    // Phase A1. A sample that is no number, or whose product is none, counts as absent: it
    // would turn every window it lies in into NaN for as long as the window spans it.
    for (size_t j = 0; j < n * nCh; ++j) {
        // Without reliabilities each sample counts fully. Otherwise the sample is scaled by its
        // own: a value of 4 with reliability 0.5 enters as 2 and later adds 4 to the energy and
        // 0.5 to the reliability sum.
        const float r = rel ? rel[j] : 1.0f;
        const float x = data[j] * r;
        const bool usable = std::isfinite(x) && std::isfinite(r);
        m_x[j] = usable ? double(x) : 0.0;
        m_relUsed[j] = usable ? r : 0.0f;
    }
    Coefficients &start = m_coefStart.newest();
    Coefficients &full = m_coefFull.newest();
    Coefficients &end = m_coefEnd.newest();
    const int twoNc = 2 * m_nCoeff;
    // Contribution of `rows` samples from `fromRow` on to the coefficients of period i, for all
    // channels at once. The checks on r1 and r2 in initModule() guarantee at least one row and
    // none beyond the block. `target` must already hold Ncoeff x nCh values, as the ring slots do.
    auto product = [&](size_t i, int fromRow, int rows, std::vector<Complex> &target) {
        const double *a = reinterpret_cast<const double *>(m_kernels[i].data() + nc * size_t(fromRow));
        const double *b = m_x.data();
        int ldb = m_n;
        // A partial block is packed first, so that its channels follow each other at a distance of
        // `rows`, the leading dimension passed below.
        if (rows != m_n) {
            for (size_t ch = 0; ch < nCh; ++ch)
                std::copy(m_x.begin() + long(ch * n) + fromRow, m_x.begin() + long(ch * n) + fromRow + rows,
                          m_staging.begin() + long(ch * size_t(rows)));
            b = m_staging.data();
            ldb = rows;
        }
        // The samples are real, so the complex kernels are read as a real matrix with twice the
        // rows, real and imaginary parts alternating, which is how std::complex lies in memory.
        // One real product then yields the complex coefficients in the same layout.
        ORV_cblas_dgemm(102, 111, 111, twoNc, m_nCh, rows, 1.0, a, twoNc, b, ldb, 0.0,
                        reinterpret_cast<double *>(target.data()), twoNc);
        for (size_t ch = 0; ch < nCh; ++ch)
            for (size_t k = 0; k < nc; ++k) target[k + nc * ch] *= m_phaseRef[k + nc * i];
    };
    // All three parts are formed for each period now, because the samples of this block are gone
    // later. For a period whose window starts in block -4 and ends in block -3, the block arriving
    // now supplies the end part in 3 cycles and the start part in 4.
    for (size_t i = 0; i < nTau; ++i) {
        product(i, m_r1[i], m_n - m_r1[i], start[i]);
        product(i, 0, m_n, full[i]);
        product(i, 0, m_r2[i], end[i]);
    }
    profile("Phase-A1 (mkl!)", mark);

    // Phase A2: a window's coefficients from its blocks.
    for (size_t i = 0; i < nTau; ++i) {
        std::vector<Complex> &s = m_window[i];
        // Slots not yet filled since init hold zeros, so a window reaching back that far is simply
        // missing those samples. The reliability sums of phase C miss them in the same way.
        const std::vector<Complex> &first = m_coefStart.at(m_coefStart.size() - 1 + m_c1[i])[i];
        const std::vector<Complex> &last = m_coefEnd.at(m_coefEnd.size() - 1 + m_c2[i])[i];
        for (size_t j = 0; j < s.size(); ++j) s[j] = first[j] + last[j];
        for (int b = m_c1[i] + 1; b <= m_c2[i] - 1; ++b) {
            const std::vector<Complex> &inside = m_coefFull.at(m_coefFull.size() - 1 + b)[i];
            for (size_t j = 0; j < s.size(); ++j) s[j] += inside[j];
        }
        for (size_t ch = 0; ch < nCh; ++ch) {
            // Power of the fundamental, which sits in the first row of each channel; the harmonics
            // from the second on are summed separately.
            m_p1[ch + nCh * i] = std::norm(s[nc * ch]);
            double harmonics = 0.0;
            for (size_t k = 1; k < nc; ++k) harmonics += std::norm(s[k + nc * ch]);
            m_ph[ch + nCh * i] = harmonics;
        }
    }
    profile("Phase-A2", mark);

    // Phase B: periodic power and its peaks along the periods.
    for (size_t j = 0; j < nCh * nTau; ++j) {
        m_ratio[j] = m_p1[j] / (m_ph[j] + kEpsilon);
        // Total power damped when the harmonics outweigh the fundamental. With alphaRgh 1, powers
        // of 3 and 1 give a ratio of 3 and 4 * tanh(3) = 3.98, while 1 and 3 give 4 * tanh(1/3) =
        // 1.29.
        m_q[j] = (m_p1[j] + m_ph[j]) * std::tanh(double(m_alphaRgh) * m_ratio[j]);
    }
    for (size_t ch = 0; ch < nCh; ++ch) {
        // m_peak entry j describes period j + 1: the power rises into it and does not rise after
        // it, so the first period of a plateau counts. Powers 1, 3, 2, 5, 4 have peaks at periods
        // 1 and 3.
        for (size_t j = 0; j + 1 < nTau; ++j) m_diff[ch + nCh * j] = float(m_q[ch + nCh * (j + 1)] - m_q[ch + nCh * j]);
        for (size_t j = 0; j + 2 < nTau; ++j)
            m_peak[ch + nCh * j] = m_diff[ch + nCh * j] > 0.0f && m_diff[ch + nCh * (j + 1)] <= 0.0f ? 1.0f : 0.0f;
        // The first pass finds the highest peak, the second the highest of the rest; for the
        // powers 1, 3, 2, 5, 4 these are periods 3 and 1. Of equal peaks the shorter period stays,
        // and -1 means that no peak has a power above 0.
        for (int pass = 0; pass < 2; ++pass) {
            int found = -1;
            double best = 0.0;
            for (size_t t = 1; t + 1 < nTau; ++t) {
                if (pass == 1 && int(t) == m_iMax[ch]) continue;
                if (m_peak[ch + nCh * (t - 1)] == 1.0f && m_q[ch + nCh * t] > best) {
                    best = m_q[ch + nCh * t];
                    found = int(t);
                }
            }
            (pass == 0 ? m_iMax : m_iMax2)[ch] = found;
        }
    }
    profile("Phase-B", mark);

    // Phase C: energy and reliability of the block's parts.
    std::vector<double> &eStart = m_energyStart.newest(), &eFull = m_energyFull.newest(), &eEnd = m_energyEnd.newest();
    std::vector<float> &rStart = m_relStart.newest(), &rFull = m_relFull.newest(), &rEnd = m_relEnd.newest();
    for (size_t j = 0; j < n * nCh; ++j) m_x2[j] = m_x[j] * m_x[j];
    for (size_t ch = 0; ch < nCh; ++ch) {
        const double *x2 = m_x2.data() + ch * n;
        const float *r = m_relUsed.data() + ch * n;
        double energyAll = 0.0;
        float relAll = 0.0f;
        for (size_t row = 0; row < n; ++row) {
            energyAll += std::fabs(x2[row]);
            relAll += std::fabs(r[row]);
        }
        // Splits the sums by the same rows as the coefficients, so that energy and reliability
        // later cover exactly the samples of the window.
        for (size_t i = 0; i < nTau; ++i) {
            double e1 = 0.0, e2 = 0.0;
            float q1 = 0.0f, q2 = 0.0f;
            for (size_t row = size_t(m_r1[i]); row < n; ++row) {
                e1 += std::fabs(x2[row]);
                q1 += std::fabs(r[row]);
            }
            for (size_t row = 0; row < size_t(m_r2[i]); ++row) {
                e2 += std::fabs(x2[row]);
                q2 += std::fabs(r[row]);
            }
            eStart[i + nTau * ch] = e1;
            eFull[i + nTau * ch] = energyAll;
            eEnd[i + nTau * ch] = e2;
            rStart[i + nTau * ch] = q1;
            rFull[i + nTau * ch] = relAll;
            rEnd[i + nTau * ch] = q2;
        }
    }
    profile("Phase-C", mark);

    // Phase D: results.
    for (size_t ch = 0; ch < nCh; ++ch) {
        const int t = m_iMax[ch];
        if (t == -1) {
            m_meanRel[ch] = 0.0f;
            continue;
        }
        // Energy and reliability are stored by period first, then channel; m_q, m_ratio and m_p1
        // are stored the other way round.
        const size_t cell = size_t(t) + nTau * ch;
        float norm = float(m_energyEnd.at(m_energyEnd.size() - 1 + m_c2[size_t(t)])[cell]
                           + m_energyStart.at(m_energyStart.size() - 1 + m_c1[size_t(t)])[cell]);
        float reliability = m_relEnd.at(m_relEnd.size() - 1 + m_c2[size_t(t)])[cell]
                            + m_relStart.at(m_relStart.size() - 1 + m_c1[size_t(t)])[cell];
        for (int b = m_c1[size_t(t)] + 1; b <= m_c2[size_t(t)] - 1; ++b) {
            norm = float(double(norm) + m_energyFull.at(m_energyFull.size() - 1 + b)[cell]);
            reliability += m_relFull.at(m_relFull.size() - 1 + b)[cell];
        }
        // Mean square over the full window length. Samples that are absent or precede init count
        // as zeros here and in the mean reliability.
        m_norm.at(0, int(ch)) = norm / float(m_length[size_t(t)]);
        m_meanRel[ch] = reliability / float(m_length[size_t(t)]);
    }
    for (size_t ch = 0; ch < nCh; ++ch) {
        const int t = m_iMax[ch];
        if (t == -1) continue;
        const double q = m_q[ch + nCh * size_t(t)];
        // Share of the window's mean power that is periodic. A pure sine over whole periods has no
        // harmonics, so tanh is nearly 1 and the result is close to 1.
        m_output.at(0, int(ch)) = float(q / (double(m_norm.at(0, int(ch))) + kEpsilon));
        m_pei.at(0, int(ch)) = float(q);
        if (m_vTau[size_t(t)] == 0.0)
            return fail(QStringLiteral(": logical error calculating FF output: vTau.at(iMax.at(k)) must not be 0."));
        m_ff.at(0, int(ch)) = float(m_fs / m_vTau[size_t(t)]);
        m_rgh.at(0, int(ch)) = float(m_ratio[ch + nCh * size_t(t)]);
        m_iTau.at(0, int(ch)) = float(t);
    }
    // The dominant channel: the largest periodicity to six decimals, the first of equals.
    int chDom = -1;
    double best = -DBL_MAX, dominantValue = 0.0;
    for (size_t ch = 0; ch < nCh; ++ch) {
        const double v = m_output.at(0, int(ch));
        const double scaled = v * 1e6;
        // Rounds halves away from zero, so that tiny numerical differences do not move the choice:
        // 0.73214559 and 0.73214561 both become 0.732146, and the lower channel number wins. The
        // unrounded value is what goes to the output.
        const double w = std::copysign(std::floor(std::fabs(scaled) + 0.5), scaled) / 1e6;
        if (w > best) {
            best = w;
            chDom = int(ch);
            dominantValue = v;
        }
    }
    // No channel at all when every value is no number; then there is no dominant period.
    const int tDom = chDom >= 0 ? m_iMax[size_t(chDom)] : -1;
    Complex rotation(0.0, 0.0);
    // Unit factor that turns the fundamental of the dominant channel onto the positive real axis.
    if (tDom >= 0) {
        const Complex c = m_window[size_t(tDom)][nc * size_t(chDom)];
        rotation = std::exp(Complex(0.0, -std::atan2(c.imag(), c.real())));
    }
    for (size_t ch = 0; ch < nCh; ++ch) {
        const int ch32 = int(ch);
        // A channel takes part when its highest or second highest peak lies within one grid step
        // of the dominant period. The others get the value 0 with reliability 1, which states that
        // they do not share the rhythm; reliability 0 is kept for channels without a peak.
        const auto near = [&](int t) { return t != -1 && t >= tDom - 1 && t <= tDom + 1; };
        float value = 0.0f, reliability = 1.0f;
        if (m_iMax[ch] == -1) {
            reliability = 0.0f;
        } else if ((near(m_iMax[ch]) || near(m_iMax2[ch])) && tDom >= 0) {
            const Complex c = m_window[size_t(tDom)][nc * ch];
            // Real part after the common rotation, that is, the component in phase with the
            // dominant channel. If that channel has 3i, another with 2i gives 2, one with -2i
            // gives -2, and one with 2, a quarter turn away, gives 0. The imaginary output
            // therefore stays 0.
            value = float(rotation.real() * c.real() - rotation.imag() * c.imag());
        }
        m_pwcDomReal.at(0, ch32) = value;
        m_pwcDomImag.at(0, ch32) = 0.0f;
        m_pwcDomReal.relAt(0, ch32) = reliability;
        m_pwcDomImag.relAt(0, ch32) = reliability;
    }
    for (size_t i = 0; i < nTau; ++i)
        for (size_t ch = 0; ch < nCh; ++ch) {
            const Complex c = m_window[i][nc * ch];
            m_pwcAllReal.at(0, int(ch), int(i)) = float(c.real());
            m_pwcAllImag.at(0, int(ch), int(i)) = float(c.imag());
            m_pwcAllReal.relAt(0, int(ch), int(i)) = 1.0f;
            m_pwcAllImag.relAt(0, int(ch), int(i)) = 1.0f;
        }
    QString summary = QStringLiteral("Vandrel-freq-dim: channels=%1, frequ-ranges=%2\nVandrel -- sum of PEI on channels: ")
                          .arg(m_nCh)
                          .arg(m_nTau);
    for (size_t i = 0; i < nTau; ++i) {
        float sum = 0.0f;
        for (size_t ch = 0; ch < nCh; ++ch) {
            m_copyRow[ch] = m_q[ch + nCh * i];
            sum += float(m_q[ch + nCh * i]);
            m_peiAll.at(0, int(ch), int(i)) = float(m_copyRow[ch]);
            m_peiAll.relAt(0, int(ch), int(i)) = 1.0f;
        }
        summary += QString::number(i) + QLatin1Char('#') + QString::number(double(sum)) + QStringLiteral(", ");
    }
    qDebug().noquote().nospace() << "Module " << getName() << summary;
    // Clears the channels without a peak after the PEI sums were logged and before the PWC sums,
    // so the first summary includes these channels and the second does not.
    for (size_t ch = 0; ch < nCh; ++ch) {
        if (m_iMax[ch] != -1) continue;
        for (size_t i = 0; i < nTau; ++i)
            for (ConnectorTSVuBMfc *c : {&m_pwcAllReal, &m_pwcAllImag, &m_peiAll}) {
                c->at(0, int(ch), int(i)) = 0.0f;
                c->relAt(0, int(ch), int(i)) = 0.0f;
            }
    }
    summary = QStringLiteral("Vandrel -- sum of PWC on channels: ");
    for (size_t i = 0; i < nTau; ++i) {
        float sum = 0.0f;
        for (size_t ch = 0; ch < nCh; ++ch) {
            const float re = m_pwcAllReal.at(0, int(ch), int(i)), im = m_pwcAllImag.at(0, int(ch), int(i));
            sum += re * re + im * im;
        }
        summary += QString::number(i) + QLatin1Char('#') + QString::number(double(sum)) + QStringLiteral(", ");
    }
    qDebug().noquote().nospace() << "Module " << getName() << summary;
    m_pwiDom.at(0, 0) = float(dominantValue);
    m_ffDom.at(0, 0) = 0.0f;
    // Period and channel count from 1 here, with 0 for none, whereas m_iTau counts from 0: grid
    // index 12 appears there as 12 and here as 13.
    m_iTauDom.at(0, 0) = float(tDom + 1);
    m_chDom.at(0, 0) = tDom == -1 ? 0.0f : float(chDom + 1);
    if (tDom >= 0) m_ffDom.at(0, 0) = float(m_fs / m_vTau[size_t(tDom)]);
    profile("Phase-D", mark);

    // Phase E: a per-channel result counts when its window was reliable enough.
    for (size_t ch = 0; ch < nCh; ++ch) {
        // The comparison is strict, so a mean equal to the limit does not count. A channel without
        // a peak has mean 0 and stays unreliable even with a limit of 0. For a window of 8000
        // samples at full reliability, 5 filled blocks of 1000 give 0.625 and fail a limit of 2/3,
        // while 6 give 0.75 and pass.
        const float reliable = m_meanRel[ch] - m_minReliab > 0.0f ? 1.0f : 0.0f;
        m_meanRel[ch] = reliable;
        for (ConnectorTSuBMfc *c : {&m_rgh, &m_pei, &m_output, &m_ff, &m_norm, &m_iTau}) c->relAt(0, int(ch)) = reliable;
    }
    profile("Phase-E", mark);
    if (m_pProfiler) m_pProfiler->addDuration(kProfileGroup, nowMicroseconds() - begin);
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() end OK";
    return 0;
}

// Closes a cycle: the block just written becomes block -1 in each ring, and the new newest slot is
// zero until calculate() fills it. A cycle that is not calculated thus counts as zeros with
// reliability 0.
int Vandrel::cyclic()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cyclic() - start. (cycle=" << m_cycle << ")";
    // After cleanUp() the rings have no slots, and appendZero() needs at least one.
    if (!m_kernels.empty()) {
        // Moves the phase reference on by one block. It must step together with the rings, or the
        // parts of a window would be added with phases that do not fit each other.
        for (size_t j = 0; j < m_phaseRef.size(); ++j) m_phaseRef[j] *= m_advance[j];
        m_coefStart.appendZero(m_zeroCoefficients);
        m_coefFull.appendZero(m_zeroCoefficients);
        m_coefEnd.appendZero(m_zeroCoefficients);
        m_energyStart.appendZero(m_zeroEnergy);
        m_energyFull.appendZero(m_zeroEnergy);
        m_energyEnd.appendZero(m_zeroEnergy);
        m_relStart.appendZero(m_zeroReliability);
        m_relFull.appendZero(m_zeroReliability);
        m_relEnd.appendZero(m_zeroReliability);
    }
    qDebug().noquote().nospace() << "Module " << getName() << ": cyclic() - end OK";
    return 0;
}

// Empties the tables and rings. With m_kernels empty, calculate() reports an error and cyclic()
// leaves the rings alone until init() has run again.
int Vandrel::cleanUp()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() start";
    for (std::vector<double> *v : {&m_x, &m_x2, &m_staging, &m_p1, &m_ph, &m_ratio, &m_q, &m_copyRow, &m_vTau,
                                   &m_zeroEnergy})
        v->clear();
    for (std::vector<float> *v : {&m_diff, &m_peak, &m_meanRel, &m_relUsed, &m_zeroReliability}) v->clear();
    for (std::vector<int> *v : {&m_length, &m_c1, &m_c2, &m_r1, &m_r2, &m_iMax, &m_iMax2}) v->clear();
    m_kernels.clear();
    m_advance.clear();
    m_phaseRef.clear();
    m_window.clear();
    m_zeroCoefficients.clear();
    m_coefStart.clear();
    m_coefFull.clear();
    m_coefEnd.clear();
    m_energyStart.clear();
    m_energyFull.clear();
    m_energyEnd.clear();
    m_relStart.clear();
    m_relFull.clear();
    m_relEnd.clear();
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() end OK";
    return 0;
}
