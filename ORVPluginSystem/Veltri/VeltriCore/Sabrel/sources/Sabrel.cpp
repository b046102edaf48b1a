/*
 * Sets up, advances and clears the state of a module that reads two equally shaped sample streams
 * beside a stream of background segments. The constructor registers connectors and parameters;
 * init() checks the parameters, derives one buffer length L from the cycle size and the segment
 * limits, and sizes both sample windows by it. Four reference positions tie buffer rows to the
 * running cycle: init() sets them for cycle 0 and cyclic() moves them on together. cleanUp()
 * empties the results and lists so that a later init() starts without data from the previous run.
 */
#include "Sabrel.h"

#include "ModuleSupport.h"
#include "RangeCheck.h"

#include <QDebug>
#include <QSet>

#include <cmath>

// Both macros leave the stream expression open, so the caller appends its text and the semicolon.
// They call getName() unqualified and therefore work only inside members, or lambdas that capture
// this. With nospace() set, each message brings its own colon and blanks.
#define SAB_LOG qCritical().noquote().nospace() << "Module " << getName()
#define SAB_DEBUG qDebug().noquote().nospace() << "Module " << getName()

// The numbers behind these parameters are copied and range-checked in init(), so a bad setting
// shows up there and not during construction.
Sabrel::Sabrel(QString name, std::map<QString, QString> parameters,
               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerInput(&m_eeg);
    registerInput(&m_inputSegBG);
    registerInput(&m_artifactFiltered);
    registerOutput(&m_output);
    registerParameter(&p_COVLIMIT, QStringLiteral("60"), parameters);
    registerParameter(&p_MINPERCBURSTCHAN, QStringLiteral("40"), parameters);
    registerParameter(&p_MINPERCSUPPCHAN, QStringLiteral("30"), parameters);
    registerParameter(&p_MAXPHASE_NONBURST, QStringLiteral("4"), parameters);
    registerParameter(&p_TBLOCK, QStringLiteral("0.5"), parameters);
    registerParameter(&p_MAXINVBURST, QStringLiteral("2"), parameters);
    registerParameter(&p_VSUPPRESION, QStringLiteral("10"), parameters);
    registerParameter(&p_TBURSTMIN, QStringLiteral("0.55"), parameters);
    registerParameter(&p_VBURSTMIN, QStringLiteral("20"), parameters);
    registerParameter(&p_TSUPPMIN, QStringLiteral("1.5"), parameters);
    registerParameter(&p_BURSTAMPPHMIN, QStringLiteral("1"), parameters);
    registerParameter(&p_MINBURSTEEGFREQ, QStringLiteral("8"), parameters);
    registerParameter(&p_PHASEDISFACTOR, QStringLiteral("5"), parameters);
    registerParameter(&p_PHASEMAXFREQ, QStringLiteral("60"), parameters);
    registerParameter(&p_PHASECHECKSTRICT, QStringLiteral("0.9"), parameters);
    registerParameter(&p_DOMFREQSTRICT, QStringLiteral("0.5"), parameters);
    registerParameter(&p_BURSTTOATTFACTORMIN, QStringLiteral("1.6"), parameters);
    registerParameter(&p_BURSTTOATTFACTOR, QStringLiteral("2.0"), parameters);
    registerParameter(&p_ARTHRESHOLD, QStringLiteral("15"), parameters);
    registerParameter(&p_SUPPDETSLOPE, QStringLiteral("0"), parameters);
    registerParameter(&p_SUPPDETOFF, QStringLiteral("10"), parameters);
    registerParameter(&p_CHANCLUSTERCUTOFF, QStringLiteral("0.5"), parameters);
    registerParameter(&p_MAXMARGIN, QStringLiteral("0"), parameters);
    m_moduleFlag = 1;
}

// Returns -1 at the first stage that fails and 0 once everything is ready. The stages build on
// each other: checked parameters, then the sampling rate, then the segment limits in samples, then
// L, which both sample connectors need before they are initialized.
int Sabrel::init()
{
    SAB_DEBUG << ": init() start";
    COVLIMIT = p_COVLIMIT.value();
    MINPERCBURSTCHAN = p_MINPERCBURSTCHAN.value();
    MINPERCSUPPCHAN = p_MINPERCSUPPCHAN.value();
    MAXPHASE_NONBURST = p_MAXPHASE_NONBURST.value();
    TBLOCK = p_TBLOCK.value();
    MAXINVBURST = p_MAXINVBURST.value();
    VSUPPRESION = p_VSUPPRESION.value();
    TBURSTMIN = p_TBURSTMIN.value();
    VBURSTMIN = p_VBURSTMIN.value();
    TSUPPMIN = p_TSUPPMIN.value();
    BURSTAMPPHMIN = p_BURSTAMPPHMIN.value();
    MINBURSTEEGFREQ = p_MINBURSTEEGFREQ.value();
    PHASEDISFACTOR = p_PHASEDISFACTOR.value();
    PHASEMAXFREQ = p_PHASEMAXFREQ.value();
    PHASECHECKSTRICT = p_PHASECHECKSTRICT.value();
    DOMFREQSTRICT = p_DOMFREQSTRICT.value();
    BURSTTOATTFACTORMIN = p_BURSTTOATTFACTORMIN.value();
    BURSTTOATTFACTOR = p_BURSTTOATTFACTOR.value();
    ARTHRESHOLD = p_ARTHRESHOLD.value();
    SUPPDETSLOPE = p_SUPPDETSLOPE.value();
    SUPPDETOFF = p_SUPPDETOFF.value();
    CHANCLUSTERCUTOFF = p_CHANCLUSTERCUTOFF.value();
    MAXMARGIN = p_MAXMARGIN.value();

    // The results are gathered with |= and tested once at the end, so one unsuitable parameter
    // does not keep the later ones from being checked.
    int r = 0;
    auto pct = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0, 100, v, n, false, false); };
    auto unit = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0, 1, v, n, false, false); };
    auto pos = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0, v, n, true); };
    auto nonneg = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0, v, n, false); };
    pct(COVLIMIT, "COVLIMIT");
    pct(MINPERCBURSTCHAN, "MINPERCBURSTCHAN");
    pct(MINPERCSUPPCHAN, "MINPERCSUPPCHAN");
    nonneg(MAXPHASE_NONBURST, "MAXPHASE_NONBURST");
    // h, derived from TBLOCK, divides TSUPPMIN and TBURSTMIN at the end of init(); a block of zero
    // length would make it 0.
    pos(TBLOCK, "TBLOCK");
    nonneg(MAXINVBURST, "MAXINVBURST");
    nonneg(VSUPPRESION, "VSUPPRESION");
    nonneg(TBURSTMIN, "TBURSTMIN");
    nonneg(TSUPPMIN, "TSUPPMIN");
    nonneg(BURSTAMPPHMIN, "BURSTAMPPHMIN");
    nonneg(MINBURSTEEGFREQ, "MINBURSTEEGFREQ");
    pos(PHASEDISFACTOR, "PHASEDISFACTOR");
    nonneg(PHASEMAXFREQ, "PHASEMAXFREQ");
    unit(PHASECHECKSTRICT, "PHASECHECKSTRICT");
    unit(DOMFREQSTRICT, "DOMFREQSTRICT");
    nonneg(BURSTTOATTFACTORMIN, "BURSTTOATTFACTORMIN");
    nonneg(BURSTTOATTFACTOR, "BURSTTOATTFACTOR");
    nonneg(ARTHRESHOLD, "ARTHRESHOLD");
    nonneg(SUPPDETSLOPE, "SUPPDETSLOPE");
    nonneg(SUPPDETOFF, "SUPPDETOFF");
    unit(CHANCLUSTERCUTOFF, "CHANCLUSTERCUTOFF");
    nonneg(MAXMARGIN, "MAXMARGIN");
    if (r != 0) return -1;

    TimeSeriesInfo<2> eeg = m_eeg.getSrcTSInfo();
    // Time has to be dimension 0, because size(1) is taken as the channel count below and the
    // window limits are written to first[0] and last[0].
    if (eeg.timeDim != 0) {
        SAB_LOG << ": Invalid time dimension (=" << eeg.timeDim << ") for connector \"EEG\"";
        return -1;
    }
    spc = eeg.samplesPerCycle;
    // A stream without samples, or a cycle of no length, has no sampling rate to work with.
    if (spc <= 0 || SecondsPerCycle.numerator() <= 0) {
        SAB_LOG << ": connector \"EEG\" delivers " << spc << " samples per cycle.";
        return -1;
    }
    // Samples per cycle divided by the cycle's length in seconds: 125 samples in a cycle of 1/2 s
    // give 125 * 2 / 1 = 250 Hz. Starting from a double keeps the division from truncating.
    fs = double(spc) * SecondsPerCycle.denominator() / SecondsPerCycle.numerator();

    QString subtype;
    QByteArray block;
    m_inputSegBG.getSrcParameter(subtype, block);
    if (subtype.compare(QLatin1String(kParamBlockSubtypeBackground), Qt::CaseInsensitive) != 0) {
        SAB_LOG << "init(): Invalid SubType of connector InputSegBG: " << subtype << ", expected: VeltriConnBGV1";
        return -1;
    }
    // The XML text ends at the first zero byte if there is one; what follows it in the block is
    // not parsed.
    const int zero = block.indexOf('\0');
    s_ParamBlockType1 param;
    if (xml2param(QString::fromUtf8(zero < 0 ? block : block.left(zero)), param) != 0) {
        SAB_LOG << "init(): xml2param() call returned error.";
        return -1;
    }
    const double T = ModuleSupport::toDouble(SecondsPerCycle);
    // The block's seconds hold whole samples more often than not (4.004 s at 250/s): they are
    // counted as such, not one short where the product falls just below the whole number.
    const double nDouble = param.maxSegmentLength >= 0 && param.maxSegmentLength * fs < double(1 << 26)
                               ? ModuleSupport::secondsToSamples(param.maxSegmentLength, spc, T)
                               : std::floor(param.maxSegmentLength * fs);
    // A negative or very large delay skips the conversion helper and goes through plain floor(),
    // which leaves it to the range check below to refuse it. That check is written as a negation
    // so that NaN fails it too.
    const double dDouble = param.maxSegmentDelay >= 0 && spc * param.maxSegmentDelay / T < double(1 << 26)
                               ? ModuleSupport::secondsToSamples(param.maxSegmentDelay, spc, T)
                               : std::floor(spc * param.maxSegmentDelay / T);
    // The buffers hold 2 cycles plus the declared delay and length: limits beyond any buffer the
    // framework can hand over are refused rather than wrapped.
    if (!(nDouble >= 0 && dDouble >= 0 && 2.0 * spc + nDouble + dDouble < double(1 << 26))) {
        SAB_LOG << "init(): segment length or delay of connector InputSegBG out of range.";
        return -1;
    }
    // The casts cannot overflow: the check above keeps 2 * spc + N + D below 2^26 = 67108864,
    // which also bounds L.
    const int N = int(nDouble), D = int(dDouble);
    // With spc = 250, N = 1000 and D = 500, accessEnd lies at -750, accessBegin at -2000, and L is
    // 2000. The stretch between them is always N + spc samples long, one longest segment plus one
    // cycle.
    accessEnd = s_Cyple{0, double(-(D + spc)), quint32(spc)};
    accessBegin = s_Cyple{0, double(-(2 * spc + D + N)), quint32(spc)};
    L = 2 * spc + D + N;
    C = eeg.size(1);
    QStringList names;
    // Counts distinct electrodes, ignoring case: the derivations Fp1-F3 and F3-C3 name four ends
    // but give N_E = 3.
    for (const s_TSChannel &ch : eeg.channels) names << ch.label.toLower();
    for (const s_TSChannel &ch : eeg.channels) names << ch.reference.toLower();
    N_E = QSet<QString>(names.begin(), names.end()).size();

    // Asks a connector for the last L samples of its stream and works out the matching reference
    // position. `info` is a copy, so the caller's description keeps its original limits.
    auto window = [&](ConnectorTSuBMfc &connector, TimeSeriesInfo<2> info, s_Cyple &start) {
        if (info.timeDim != 0) {
            SAB_LOG << ": Invalid time dimension (=" << info.timeDim << ") for connector \"" << connector.getName() << "\"";
            return -1;
        }
        const double delay = ModuleSupport::toDouble(info.delay);
        // Both limits are inclusive, so 1 - L to 0 makes exactly L rows.
        info.first[0] = 1 - L;
        info.last[0] = 0;
        if (connector.setTSInfo(info) != 0) {
            SAB_LOG << ": setTSInfo() call for connector \"" << connector.getName() << "\" returned error.";
            return -1;
        }
        if (connector.initialize() != 0) {
            SAB_LOG << ": initialize() call for connector \"" << connector.getName() << "\" returned error.";
            return -1;
        }
        // The block of cycle c ends at sample c * spc - 1 - delay, so buffer row 0 holds sample
        // c * spc - L - delay; the reference lies one sample before it, as a position d after
        // it is read from row d - 1.
        start = s_Cyple{0, double(-L) - std::ceil(delay) - 1, quint32(spc)};
        return 0;
    };
    if (window(m_eeg, eeg, eegStart) != 0) return -1;
    // A wrong time dimension passes the shape test below and is reported by window(), since
    // size(1) would not be the channel count then.
    const TimeSeriesInfo<2> af = m_artifactFiltered.getSrcTSInfo();
    // Both buffers are read row for row over the same samples.
    if (af.timeDim == 0 && (af.samplesPerCycle != spc || af.size(1) != C)) {
        SAB_LOG << ": connector \"ArtifactFiltered\" delivers " << af.samplesPerCycle << " samples per cycle and "
                << af.size(1) << " channels; \"EEG\" delivers " << spc << " and " << C << ".";
        return -1;
    }
    if (window(m_artifactFiltered, af, afStart) != 0) return -1;

    // The source's block is handed on unchanged, before initialize(), as for the other connectors.
    if (m_inputSegBG.setParameter(subtype, block) != 0) {
        SAB_LOG << ": setParameter() call for connector \"InputSegBG\" returned error.";
        return -1;
    }
    if (m_inputSegBG.initialize() != 0) {
        SAB_LOG << ": initialize() call for connector \"InputSegBG\" returned error.";
        return -1;
    }
    // Since accessBegin lies at -L, this comes to (D + spc) / fs: the output may lag one cycle
    // more than the incoming segments. In the example above, (2000 - 1000 - 250) / 250 = 3 s
    // against 2 s at the input. The other fields of the parsed block stay as they were.
    param.maxSegmentDelay = (-accessBegin.sampleOffset - N - spc) / fs;
    QByteArray out;
    param2xml(param, out);
    if (m_output.setParameter(subtype, out) != 0) {
        SAB_LOG << ": setParameter() call for connector \"Output\" returned error.";
        return -1;
    }
    if (m_output.initialize() != 0) {
        SAB_LOG << ": initialize() call for connector \"Output\" returned error.";
        return -1;
    }
    // Same shape as the sample windows, one row per sample and one column per channel.
    m_eegProduct = Eigen::MatrixXd::Zero(L, C);
    m_afProduct = Eigen::MatrixXd::Zero(L, C);
    m_channelValues.assign(size_t(C), 0.0);
    // At 250 Hz with TBLOCK = 0.5, B is 125 samples and h, half a block in seconds, is 0.25.
    // TSUPPMIN = 1.5 then gives nS = 6, and TBURSTMIN = 0.55 gives 2.2, rounded up to nB = 3. B is
    // rounded up first and h computed from it, so h follows the real block length and not TBLOCK.
    B = int(std::ceil(fs * TBLOCK));
    h = B / fs * 0.5;
    nS = int(std::floor(TSUPPMIN / h));
    nB = int(std::ceil(TBURSTMIN / h));
    hop = int(std::floor(h * fs));
    m_totalMs = 0;
    SAB_DEBUG << ": init() end OK";
    return 0;
}

// Moves all four positions on by one cycle. Their sample offsets stay fixed, so they must advance
// together, once per cycle, or buffer rows and segment times would no longer refer to the same
// samples.
int Sabrel::cyclic()
{
    SAB_DEBUG << ": cyclic() begins. (cycle=" << m_cycle << ")";
    ++accessBegin.cycleNum;
    ++accessEnd.cycleNum;
    ++eegStart.cycleNum;
    ++afStart.cycleNum;
    SAB_DEBUG << ": cyclic() ends.";
    return 0;
}

// Resets the working copies and derived sizes but not the registered p_ parameters, from which the
// next init() reads again. The four positions need no reset here because init() assigns them anew.
int Sabrel::cleanUp()
{
    SAB_DEBUG << ": cleanUp() start";
    COVLIMIT = MINPERCBURSTCHAN = MINPERCSUPPCHAN = TBLOCK = VSUPPRESION = TBURSTMIN = VBURSTMIN = TSUPPMIN = 0;
    BURSTAMPPHMIN = MINBURSTEEGFREQ = PHASEDISFACTOR = PHASEMAXFREQ = PHASECHECKSTRICT = DOMFREQSTRICT = 0;
    BURSTTOATTFACTORMIN = BURSTTOATTFACTOR = ARTHRESHOLD = SUPPDETSLOPE = SUPPDETOFF = CHANCLUSTERCUTOFF = 0;
    MAXPHASE_NONBURST = MAXINVBURST = MAXMARGIN = 0;
    spc = C = N_E = L = B = nS = nB = hop = 0;
    fs = h = 0;
    m_totalMs = 0;
    m_eegProduct.resize(0, 0);
    m_afProduct.resize(0, 0);
    m_channelValues.clear();
    // init() does not empty these lists itself; without this, entries of one run would still be
    // there in the next.
    m_received.clear();
    m_all.clear();
    m_ready.clear();
    m_carried.clear();
    m_states.clear();
    SAB_DEBUG << ": cleanUp() end OK";
    return 0;
}

LIRRAN_MODULE_EXPORTS(Sabrel)
