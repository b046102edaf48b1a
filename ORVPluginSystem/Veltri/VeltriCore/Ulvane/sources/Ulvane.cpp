/*
 * Sets the ECG analyser up, moves its time references on by one cycle and clears it again. init()
 * copies the parameters into w, reads the candidate stream's parameter block and turns times in
 * seconds into sample counts; the ECG and output connectors are opened after that because they
 * depend on these values. The same counts and the three time references accessBegin, accessEnd and
 * ecgOrigin steer the per-cycle analysis in calculate(). cyclic() must move all three together,
 * since positions are measured between them.
 */
#include "Ulvane.h"

#include "ModuleSupport.h"
#include "RangeCheck.h"

#include <QDebug>

#include <cmath>
#include <limits>

#define ULV_LOG qCritical().noquote().nospace() << "Module " << getName()
#define ULV_DEBUG qDebug().noquote().nospace() << "Module " << getName()

Ulvane::Ulvane(QString name, std::map<QString, QString> parameters,
               std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerInput(&Input);
    registerInput(&ECG);
    registerOutput(&Output);
    registerOutput(&OutputDet);
    registerOutput(&OutputCont);
    // No value is read from the parameters in the constructor; init() fetches them with value(),
    // so w holds zeros until then.
    registerParameter(&m_PRWINDOW, QStringLiteral("10"), parameters);
    registerParameter(&m_ARTEFACTWINDOW, QStringLiteral("0.5"), parameters);
    registerParameter(&m_ARTEFACTTH, QStringLiteral("12"), parameters);
    registerParameter(&m_BPMMAX, QStringLiteral("200"), parameters);
    registerParameter(&m_BPMMIN, QStringLiteral("40"), parameters);
    registerParameter(&m_MIN_RPEAK_STAT, QStringLiteral("3"), parameters);
    registerParameter(&m_RVAL_AMPRATIO, QStringLiteral("0.3"), parameters);
    registerParameter(&m_RVAL_SLOPERATIO, QStringLiteral("0.4"), parameters);
    registerParameter(&m_RVAL_DURMAX, QStringLiteral("0.1"), parameters);
    registerParameter(&m_RVAL_WINDOW, QStringLiteral("5"), parameters);
    registerParameter(&m_ESD_BPM_BL_NUM, QStringLiteral("30"), parameters);
    registerParameter(&m_ESD_BPM_ACT_NUM, QStringLiteral("20"), parameters);
    registerParameter(&m_ESD_BPM_ACT_PERC, QStringLiteral("0.9"), parameters);
    registerParameter(&m_ESD_DEC_XMULT, QStringLiteral("1.3"), parameters);
    registerParameter(&m_ESD_DEC_XADD, QStringLiteral("20"), parameters);
    registerParameter(&m_ESD_DEC_YMIN, QStringLiteral("80"), parameters);
    registerParameter(&m_ESD_DEC_WSTART, QStringLiteral("90"), parameters);
    registerParameter(&m_ESD_DEC_WBLSTART, QStringLiteral("420"), parameters);
    registerParameter(&m_ESD_DEC_WBLEND, QStringLiteral("120"), parameters);
    registerParameter(&m_ESD_DEC_CSILEN, QStringLiteral("100"), parameters);
    m_moduleFlag = 1;
}

// Reads w, so it must run after init() has filled it and before RVAL_DURMAX is converted to
// samples: 0.1 s passes the 0 to 1 test, the same value as 25.6 samples would not. Results are
// OR-ed, so one failure does not stop the remaining checks.
int Ulvane::makeParameterRangeChecks()
{
    int r = 0;
    auto atLeast0 = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0.0, v, QString(n), false); };
    auto unit = [&](double v, const char *n) { r |= checkIfWithinRange(this, 0.0, 1.0, v, QString(n), false, false); };
    atLeast0(w.PRWINDOW, "PRWINDOW");
    atLeast0(w.ARTEFACTWINDOW, "ARTEFACTWINDOW");
    atLeast0(w.ARTEFACTTH, "ARTEFACTTH");
    atLeast0(w.BPMMAX, "BPMMAX");
    atLeast0(w.BPMMIN, "BPMMIN");
    atLeast0(w.MIN_RPEAK_STAT, "MIN_RPEAK_STAT");
    unit(w.RVAL_AMPRATIO, "RVAL_AMPRATIO");
    unit(w.RVAL_SLOPERATIO, "RVAL_SLOPERATIO");
    unit(w.RVAL_DURMAX, "RVAL_DURMAX");
    atLeast0(w.RVAL_WINDOW, "RVAL_WINDOW");
    atLeast0(w.ESD_BPM_BL_NUM, "ESD_BPM_BL_NUM");
    atLeast0(w.ESD_BPM_ACT_NUM, "ESD_BPM_ACT_NUM");
    unit(w.ESD_BPM_ACT_PERC, "ESD_BPM_ACT_PERC");
    atLeast0(w.ESD_DEC_XMULT, "ESD_DEC_XMULT");
    atLeast0(w.ESD_DEC_XADD, "ESD_DEC_XADD");
    atLeast0(w.ESD_DEC_YMIN, "ESD_DEC_YMIN");
    atLeast0(w.ESD_DEC_WSTART, "ESD_DEC_WSTART");
    atLeast0(w.ESD_DEC_WBLSTART, "ESD_DEC_WBLSTART");
    atLeast0(w.ESD_DEC_WBLEND, "ESD_DEC_WBLEND");
    atLeast0(w.ESD_DEC_CSILEN, "ESD_DEC_CSILEN");
    return r;
}

int Ulvane::init()
{
    ULV_DEBUG << ": init() start";
    // The values are matched to the members of Working by position. A new parameter must be
    // inserted at the same place in both lists, because two swapped members of the same type would
    // still compile.
    w = Working{m_PRWINDOW.value(), m_ARTEFACTWINDOW.value(), m_ARTEFACTTH.value(), m_BPMMAX.value(),
                m_BPMMIN.value(), m_MIN_RPEAK_STAT.value(), m_RVAL_AMPRATIO.value(),
                m_RVAL_SLOPERATIO.value(), m_RVAL_DURMAX.value(), m_RVAL_WINDOW.value(),
                m_ESD_BPM_BL_NUM.value(), m_ESD_BPM_ACT_NUM.value(), m_ESD_BPM_ACT_PERC.value(),
                m_ESD_DEC_XMULT.value(), m_ESD_DEC_XADD.value(), m_ESD_DEC_YMIN.value(),
                m_ESD_DEC_WSTART.value(), m_ESD_DEC_WBLSTART.value(), m_ESD_DEC_WBLEND.value(),
                m_ESD_DEC_CSILEN.value()};
    if (makeParameterRangeChecks() != 0) {
        ULV_LOG << ":init() - function makeParameterRangeChecks() returned with error.";
        return -1;
    }
    // Heart-rate limits of 0 would make the RR limits infinite: no interval could be judged.
    if (w.BPMMAX <= 0 || w.BPMMIN <= 0) {
        ULV_LOG << ":init() - parameters BPMMAX and BPMMIN must be above 0.";
        return -1;
    }
    // Must come before the other connectors: it fills paramBlock and inputSubtype, from which the
    // sample rate, the channel count, the segment limits and the output headers are taken.
    if (initConnector_Input() != 0) {
        ULV_LOG << ":init() - init of ConnectorBin connector 'Input' failed.";
        return -1;
    }
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    samplesPerCycle = paramBlock.samplesPerCycle;
    // The negated comparison also refuses a NaN cycle length, which would otherwise spread into fs
    // and the windows derived from it.
    if (samplesPerCycle <= 0 || !(secondsPerCycle > 0.0)) {
        ULV_LOG << ":init() - the candidate stream gives " << samplesPerCycle
                << " samples per cycle; the ECG cannot be analysed.";
        return -1;
    }
    // 512 samples in a cycle of 2 s give 256 Hz.
    fs = samplesPerCycle / secondsPerCycle;
    channelCount = unsigned(paramBlock.channels.size());
    auto toSamples = [&](double s) { return ModuleSupport::secondsToSamples(s, samplesPerCycle, secondsPerCycle); };
    rWindow = toSamples(w.RVAL_WINDOW);
    prWindow = toSamples(w.PRWINDOW);
    artefactWindow = toSamples(w.ARTEFACTWINDOW);
    maxSegmentLength = toSamples(paramBlock.maxSegmentLength);
    const int maxSegmentDelay = toSamples(paramBlock.maxSegmentDelay);
    // The upper bound of 16777216 samples limits what segment length and delay can add to the int
    // sums below.
    if (maxSegmentLength < 0 || maxSegmentDelay < 0 || maxSegmentLength > (1 << 24) || maxSegmentDelay > (1 << 24)) {
        ULV_LOG << ":init() - segment length or delay of the candidate stream out of range.";
        return -1;
    }
    const double half = std::floor(artefactWindow * 0.5);
    // The access window ends early enough that half an artefact window still fits behind a delayed
    // candidate. At 256 samples per cycle, an artefact window of 128, a delay of 256 and segments
    // of up to 128 samples, the offset is 64 + 256 = 320 and the history 256 + 128 + 320 + 64 =
    // 768 samples.
    accessEndOffset = int(half + maxSegmentDelay);
    historySamples = samplesPerCycle + maxSegmentLength + accessEndOffset + int(half);
    accessEnd = s_Cyple{0, double(-accessEndOffset), quint32(samplesPerCycle)};
    accessBegin = s_Cyple{0, double(-historySamples), quint32(samplesPerCycle)};
    // From here on RVAL_DURMAX is in samples and keeps its fraction, which processCandidate()
    // relies on. A repeated init() starts from seconds again because w is copied afresh.
    w.RVAL_DURMAX = float(w.RVAL_DURMAX * fs);
    // The highest rate gives the shortest interval: 200 bpm means 0.3 s and 40 bpm means 1.5 s.
    minRR = 60.0 / w.BPMMAX;
    maxRR = 60.0 / w.BPMMIN;
    // These three spans are measured back from the newest beat. With 90, 420 and 120 s the
    // baseline covers the beats between 420 and 120 s ago, leaving a gap before the activation
    // window.
    activationWindow = std::ceil(w.ESD_DEC_WSTART * fs);
    baselineStart = std::ceil(w.ESD_DEC_WBLSTART * fs);
    baselineEnd = std::ceil(w.ESD_DEC_WBLEND * fs);
    // Long enough for ESD_DEC_CSILEN beats at the slowest accepted rate: 100 beats at 1.5 s need
    // 150 s.
    csiWindow = std::ceil(w.ESD_DEC_CSILEN * maxRR * fs);

    if (initConnector_ECG() != 0) {
        ULV_LOG << ":init() - init of ConnectorTSuBMfc connector 'ECG' failed.";
        return -1;
    }
    // One list per candidate channel; channel numbers start at 1, so channel ch uses index ch - 1.
    absentRuns.assign(channelCount, {});
    if (initConnector_Bin(Output) != 0) {
        ULV_LOG << ":init() - init of ConnectorBin connector 'Output' failed.";
        return -1;
    }
    if (initConnector_Bin(OutputDet) != 0) {
        ULV_LOG << ":init() - init of ConnectorBin connector 'OutputDet' failed.";
        return -1;
    }
    if (initConnector_OutputCont() != 0) {
        ULV_LOG << ":init() - init of ConnectorTSuBMfc connector 'OutputCont' failed.";
        return -1;
    }
    return 0;
}

int Ulvane::initConnector_Input()
{
    QByteArray block;
    Input.getSrcParameter(inputSubtype, block);
    if (inputSubtype.compare(QLatin1String(kParamBlockSubtypePatterns), Qt::CaseInsensitive) != 0) {
        ULV_LOG << ":initConnector_Input() - received subtype " << inputSubtype
                << " at connector Input, expected DorvikParamBlockType1.";
        return -1;
    }
    if (Input.setParameter(inputSubtype, block) != 0) {
        ULV_LOG << ":initConnector_Input() - setParameter() call for connector \"Input\" returned error.";
        return -1;
    }
    if (Input.initialize() != 0) {
        ULV_LOG << ":initConnector_Input() - initialize() call for connector \"Input\" returned error.";
        return -1;
    }
    // Text after the first zero byte is kept from the XML parser; a block without one is used
    // whole. paramBlock is reset first so that no value of an earlier initialisation remains.
    const int zero = block.indexOf('\0');
    paramBlock = s_ParamBlockType1();
    if (xml2param(QString::fromUtf8(zero < 0 ? block : block.left(zero)), paramBlock) != 0) {
        ULV_LOG << "init(): xml2param() call returned error.";
        return -1;
    }
    return 0;
}

int Ulvane::initConnector_ECG()
{
    TimeSeriesInfo<2> tsi = ECG.getSrcTSInfo();
    if (tsi.timeDim != 0) {
        ULV_LOG << ":initConnector_ECG() - Invalid time dimension (=" << tsi.timeDim << ") for connector \"ECG\"";
        return -1;
    }
    // Candidate positions and ECG rows are matched sample by sample: both streams must share one
    // time base, and every candidate channel must be a column of the ECG.
    if (tsi.samplesPerCycle != samplesPerCycle) {
        ULV_LOG << ":initConnector_ECG() - connector \"ECG\" delivers " << tsi.samplesPerCycle
                << " samples per cycle, the candidates are given in " << samplesPerCycle << ".";
        return -1;
    }
    if (unsigned(tsi.size(1)) < channelCount) {
        ULV_LOG << ":initConnector_ECG() - connector \"ECG\" delivers " << tsi.size(1)
                << " channels for " << channelCount << " candidate channels.";
        return -1;
    }
    // Asks for exactly historySamples rows, for example -767 to 0 for 768. historySamples must
    // therefore be computed before this method is called.
    tsi.first[0] = 1 - historySamples;
    tsi.last[0] = 0;
    if (ECG.setTSInfo(tsi) != 0) {
        ULV_LOG << ":initConnector_ECG() - setTSInfo() call for connector \"ECG\" returned error.";
        return -1;
    }
    if (ECG.initialize() != 0) {
        ULV_LOG << ":initConnector_ECG() - initialize() call for connector \"ECG\" returned error.";
        return -1;
    }
    // A fractional delay is rounded up to whole samples. With 768 history samples and no delay the
    // origin is -769, so sample -768 has position 1 and sits in row 0.
    const double delay = ModuleSupport::toDouble(tsi.delay);
    // The block of cycle c ends at sample c * spc - 1 - delay, so buffer row 0 holds sample
    // c * spc - historySamples - delay; the origin lies one sample before it, as position p is
    // read from row p - 1.
    ecgOrigin = s_Cyple{0, double(-historySamples) - std::ceil(delay) - 1, quint32(samplesPerCycle)};
    return 0;
}

// Serves Output and OutputDet alike. Both pass on the parameter block and subtype of the input, so
// initConnector_Input() must have succeeded before.
int Ulvane::initConnector_Bin(ConnectorBin &connector)
{
    QByteArray xml;
    param2xml(paramBlock, xml);
    if (connector.setParameter(inputSubtype, xml) != 0) {
        ULV_LOG << ":initConnector_" << connector.getName() << "() - setParameter() call for connector \""
                << connector.getName() << "\" returned error.";
        return -1;
    }
    if (connector.initialize() != 0) {
        ULV_LOG << ":initConnector_" << connector.getName() << "() - initialize() call for connector \""
                << connector.getName() << "\" returned error.";
        return -1;
    }
    return 0;
}

int Ulvane::initConnector_OutputCont()
{
    TimeSeriesInfo<2> tsi = ECG.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    // The output keeps enough older rows for two beats at the slowest rate, which
    // writeOutputCont() searches for a value to repeat. At 40 bpm and 1 s cycles x is 3, giving
    // four rows.
    const int x = int(std::ceil(2.0 / (w.BPMMIN / 60.0) / secondsPerCycle));
    tsi.timeDim = 0;
    tsi.first[0] = -x;
    tsi.last[0] = 0;
    tsi.first[1] = 0;
    tsi.last[1] = 3;
    tsi.samplesPerCycle = 1;
    try {
        // The ECG delay counts ECG samples, while this output has one sample per cycle; hence the
        // division by samplesPerCycle. Half a PR window of 2560 samples adds 1280 / 256 = 5
        // cycles. A rational result out of range arrives as an exception and ends the
        // initialisation.
        tsi.delay = ModuleSupport::add(tsi.delay, Rational::Rational<int>(int(std::floor(prWindow * 0.5)), 1))
                    * Rational::Rational<int>(1, samplesPerCycle);
    } catch (const std::exception &) {
        ULV_LOG << ":initConnector_OutputCont() - output delay out of range.";
        return -1;
    }
    const QString prefix = channelCount == 0 ? QStringLiteral("_NODATA_") : QString();
    tsi.channels.clear();
    // The order fixes the column numbers 0 to 3 that writeOutputCont() uses directly.
    for (const char *label : {"bpm", "RR", "CSI", "CALCED"}) {
        s_TSChannel ch;
        ch.label = prefix + QLatin1String(label);
        ch.type = ELEC_EEG;
        tsi.channels.push_back(ch);
    }
    if (OutputCont.setTSInfo(tsi) != 0) {
        ULV_LOG << ":initConnector_OutputCont() - setTSInfo() call for connector \"OutputCont\" returned error.";
        return -1;
    }
    if (OutputCont.initialize() != 0) {
        ULV_LOG << ":initConnector_OutputCont() - initialize() call for connector \"OutputCont\" returned error.";
        return -1;
    }
    return 0;
}

// Since ecgOrigin moves on, a stored beat's position drops by samplesPerCycle with each cycle;
// calculate() therefore derives the positions anew from the beats' own times.
int Ulvane::cyclic()
{
    ULV_DEBUG << ": cyclic() begins. (cycle=" << m_cycle << ")";
    ++accessBegin.cycleNum;
    ++accessEnd.cycleNum;
    ++ecgOrigin.cycleNum;
    return 0;
}

// Drops beats, absent runs and segment lists so that a later run does not compare with old data. w
// stays as it is, because init() overwrites it completely.
int Ulvane::cleanUp()
{
    ULV_DEBUG << ": cleanUp() start";
    inputSubtype.clear();
    fs = 0.0;
    samplesPerCycle = 0;
    channelCount = 0;
    paramBlock = s_ParamBlockType1();
    accessBegin = accessEnd = ecgOrigin = s_Cyple{0, 0.0, 0};
    decodedSegs.clear();
    workSegs.clear();
    segStates.clear();
    readySegs.clear();
    segPositions.resize(0, 0);
    detSegs.clear();
    esdSegs.clear();
    pendingSegs.clear();
    beats.clear();
    selectedChannel = 0;
    absentRuns.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(Ulvane)
