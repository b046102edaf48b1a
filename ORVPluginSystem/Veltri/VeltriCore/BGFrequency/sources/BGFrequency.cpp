/*
 * Produces background EEG segments with voltage and frequency band values, either cutting the EEG
 * into segments of fixed length itself (create) or filling in segments that arrive on an input
 * (annotate). init() checks the parameters and sizes the EEG window so that a whole segment is
 * still in it when the segment is due. In each cycle calculate() finds the due segments, has
 * annotate() compute their values from that window, with welch() supplying the spectrum, and
 * encodes them into one output packet. cyclic() then moves the segment buffer's access range on by
 * one cycle, in step with the EEG.
 */
#include "BGFrequency.h"

#include "BinConversion.h"
#include "ModuleSupport.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"
#include "SegmentBufferTyped.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Share of absent samples (percent) up to which a channel still takes part in a segment, as in
// the continuity module: more would read gaps as flat EEG.
constexpr int kMaxAbsentPercent = 2;

// Takes its argument by value because nth_element reorders it. An empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1) return upper;
    // For an even count the lower middle value is the largest of the left part. {4, 1, 3, 2} gives
    // an upper value of 3 and a lower one of 2, so 2.5.
    return (*std::max_element(v.begin(), v.begin() + long(mid)) + upper) / 2.0;
}

// The parameter block carries seconds with six significant digits; a delay rounded up to whole
// milliseconds survives that and never tells a consumer less than the truth.
double secondsUp(double seconds)
{
    // The small subtraction keeps a value that is already whole milliseconds, apart from rounding
    // noise, from moving up by one; 1.2341 s becomes 1.235 s.
    return std::ceil(seconds * 1000.0 - 1e-9) / 1000.0;
}

// Strictly rising: equal neighbours and NaN fail. An empty list or a single value passes, so
// callers that need more must check the size themselves.
bool ascending(const std::vector<double> &v)
{
    for (size_t i = 1; i < v.size(); ++i)
        if (!(v[i] > v[i - 1])) return false;
    return true;
}

}  // namespace

// Only registers parameters with their defaults and the connectors; the values are checked in
// init().
BGFrequency::BGFrequency(QString name, std::map<QString, QString> parameters,
                         std::map<QString, s_connect> inputs, std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    registerParameter(&m_mode, QStringLiteral("annotate"), parameters);
    registerParameter(&m_segmentLength, QStringLiteral("10"), parameters);
    registerParameter(&m_values, QStringLiteral("1"), parameters);
    registerParameter(&m_welchWindow, QStringLiteral("2"), parameters);
    registerParameter(&m_bandEdges, QStringLiteral("0.5,4,8,13,30"), parameters);
    registerParameter(&m_amplitudeClasses, QStringLiteral("20,50,100,200"), parameters);
    registerParameter(&m_lowVoltage, QStringLiteral("20"), parameters);
    registerInput(&m_eeg);
    registerInput(&m_inputSegBG);
    registerOutput(&m_output);
}

BGFrequency::~BGFrequency()
{
    releaseFft();
}

// Can be called repeatedly. Setting the length to 0 makes the next welch() call build a new
// descriptor.
void BGFrequency::releaseFft()
{
    if (m_fft) ORV_DftiFreeDescriptor(&m_fft);
    m_fft = nullptr;
    m_fftLength = 0;
}

// Returns -1 so that callers can report and leave in one statement.
int BGFrequency::fail(const QString &text)
{
    qCritical().noquote().nospace() << "Module " << getName() << ": " << text;
    return -1;
}

// Sample counts, rate and delay are set before initCreate or initAnnotate, which use them to work
// out m_rows. Only then can the EEG window be requested.
int BGFrequency::init()
{
    releaseFft();
    const TimeSeriesInfo<2> eeg = m_eeg.getSrcTSInfo();
    const double secondsPerCycle = ModuleSupport::toDouble(SecondsPerCycle);
    if (eeg.timeDim != 0 || eeg.samplesPerCycle <= 0 || !(secondsPerCycle > 0.0))
        return fail(QStringLiteral("connector \"EEG\" delivers no usable series (time dimension %1, %2 samples per cycle).")
                        .arg(eeg.timeDim).arg(eeg.samplesPerCycle));
    m_channels = eeg.size(1);
    if (m_channels <= 0) return fail(QStringLiteral("connector \"EEG\" delivers no channels."));
    m_spc = eeg.samplesPerCycle;
    m_fs = m_spc / secondsPerCycle;
    // Rounded up to whole samples, so calculate() never takes a sample for available that has not
    // arrived: 12.5 becomes 13.
    m_delay = (long long)std::ceil(ModuleSupport::toDouble(eeg.delay));
    const std::vector<double> &edges = m_bandEdges.value();
    // The edges may reach at most half the sampling rate, the highest frequency the spectrum
    // holds. The negated comparisons also refuse NaN.
    if (edges.size() < 2 || !ascending(edges) || !(edges.front() >= 0.0) || !(edges.back() <= m_fs / 2.0))
        return fail(QStringLiteral("BandEdges must rise from 0 Hz up to at most %1 Hz.").arg(m_fs / 2.0));
    if (!ascending(m_amplitudeClasses.value()))
        return fail(QStringLiteral("AmplitudeClasses must rise."));
    const double window = m_welchWindow.value();
    if (!(window * m_fs >= 8.0 && window <= 60.0))
        return fail(QStringLiteral("WelchWindow of %1 s holds too few samples at %2 samples per second.").arg(window).arg(m_fs));
    const QString mode = m_mode.value().trimmed().toLower();
    if (mode != QLatin1String("create") && mode != QLatin1String("annotate"))
        return fail(QStringLiteral("Mode must be \"create\" or \"annotate\" (is \"%1\").").arg(m_mode.value()));
    m_create = mode == QLatin1String("create");
    const int r = m_create ? initCreate(eeg) : initAnnotate(eeg);
    if (r != 0) return r;
    // The window keeps the source's layout and changes only the time range. With 2750 rows it runs
    // from -2749 to 0, the newest sample.
    TimeSeriesInfo<2> w = eeg;
    w.first[0] = 1 - m_rows;
    w.last[0] = 0;
    if (m_eeg.setTSInfo(w) != 0 || m_eeg.initialize() != 0)
        return fail(QStringLiteral("connector \"EEG\" refused its window: ") + m_eeg.errorText());
    // A new init() starts the created segments again at sample 0 with Id 1.
    m_nextBegin = 0;
    m_nextId = 1.0;
    return 0;
}

int BGFrequency::initCreate(const TimeSeriesInfo<2> &eeg)
{
    const double length = m_segmentLength.value();
    // A segment at least one cycle long ends in at most one cycle.
    if (!(length * m_fs >= m_spc && length <= 600.0))
        return fail(QStringLiteral("SegmentLength of %1 s must cover one cycle and at most 600 s.").arg(length));
    // At 250 samples per second and per cycle, 10 s make 2500 samples and a window of 2750 rows.
    // The extra cycle is needed because a segment can end at any sample of the newest cycle, and
    // its begin must still be in the window.
    m_segmentSamples = int(std::lround(length * m_fs));
    // Without values the EEG only times the segments: one cycle of it is enough.
    m_rows = m_values.value() != 0 ? m_segmentSamples + m_spc : m_spc;
    s_ParamBlockType1 block;
    block.samplesPerCycle = m_spc;
    block.samplesPerSecond = m_fs;
    // Taken from the rounded sample count, so the announced length is that of the segments
    // actually sent.
    block.maxSegmentLength = secondsUp(m_segmentSamples / m_fs);
    // A segment leaves in the cycle whose (delayed) block holds its end.
    block.maxSegmentDelay = secondsUp(double(m_delay + m_spc) / m_fs);
    for (const s_TSChannel &ch : eeg.channels) block.channels.emplace_back(ch.label, ch.reference);
    QByteArray xml;
    param2xml(block, xml);
    if (m_output.setParameter(QLatin1String(kParamBlockSubtypeBackground), xml) != 0 || m_output.initialize() != 0)
        return fail(QStringLiteral("connector \"Output\" refused its parameter block."));
    return 0;
}

// Takes segment length and delay from the source's parameter block, sizes the EEG window by them,
// and passes the block on with its own longer delay.
int BGFrequency::initAnnotate(const TimeSeriesInfo<2> &)
{
    QString subtype;
    QByteArray block;
    if (m_inputSegBG.getSrcParameter(subtype, block) != 0
        || subtype.compare(QLatin1String(kParamBlockSubtypeBackground), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("connector \"InputSegBG\" carries subtype \"%1\", expected: VeltriConnBGV1").arg(subtype));
    // The block may end in a zero byte with more behind it, so only the text before the first zero
    // is parsed.
    const int zero = block.indexOf('\0');
    s_ParamBlockType1 param;
    if (xml2param(QString::fromUtf8(zero < 0 ? block : block.left(zero)), param) != 0)
        return fail(QStringLiteral("the parameter block of \"InputSegBG\" cannot be read."));
    // The block's seconds hold whole samples more often than not (4.004 s at 250/s): they are
    // counted as such, not one short where the product falls just below the whole number.
    const double cycle = ModuleSupport::toDouble(SecondsPerCycle);
    const auto samplesIn = [&](double seconds) {
        // Values out of range stay doubles and skip the integer conversion; the check on n and d
        // below then refuses them, NaN included.
        if (!(seconds >= 0 && seconds * m_fs < double(1 << 24))) return std::floor(seconds * m_fs);
        return double(ModuleSupport::secondsToSamples(seconds, m_spc, cycle));
    };
    const double n = samplesIn(param.maxSegmentLength);
    const double d = samplesIn(param.maxSegmentDelay);
    if (!(n >= 0 && d >= 0 && 2.0 * m_spc + n + d < double(1 << 24)))
        return fail(QStringLiteral("segment length or delay of \"InputSegBG\" out of range."));
    const int N = int(n), D = int(d);
    // With 250 samples per cycle, D = 500 and N = 1000, the window has 2000 rows and the access
    // range runs from -2000 to -750. It begins as far back as the EEG window reaches, so a segment
    // from this range still has its EEG.
    m_rows = 2 * m_spc + D + N;
    m_accessEnd = s_Cyple{0, double(-(D + m_spc)), quint32(m_spc)};
    m_accessBegin = s_Cyple{0, double(-(2 * m_spc + D + N)), quint32(m_spc)};
    if (m_inputSegBG.setParameter(subtype, block) != 0 || m_inputSegBG.initialize() != 0)
        return fail(QStringLiteral("connector \"InputSegBG\" refused its parameter block."));
    // A segment is passed on at most two cycles after the buffer's end reaches it.
    param.maxSegmentDelay = secondsUp(double(D + 2 * m_spc) / m_fs);
    QByteArray out;
    param2xml(param, out);
    if (m_output.setParameter(subtype, out) != 0 || m_output.initialize() != 0)
        return fail(QStringLiteral("connector \"Output\" refused its parameter block."));
    return 0;
}

// Averages the power spectra of half-overlapping windowed frames into a one-sided power density,
// with df as the distance between bins. Returns false when there are too few samples or the
// transform fails.
bool BGFrequency::welch(const std::vector<double> &x, std::vector<double> &psd, double &df)
{
    const int n = int(x.size());
    // Samples shorter than the configured window are analysed as one frame of their own length.
    const int nperseg = std::min(n, int(std::lround(m_welchWindow.value() * m_fs)));
    if (nperseg < 2) return false;
    // Annotated segments can differ in length, so descriptor, window and buffers are rebuilt only
    // when the frame length changes.
    if (nperseg != m_fftLength) {
        releaseFft();
        if (ORV_DftiCreateDescriptor(&m_fft, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, nperseg) != 0
            || ORV_DftiSetValueInt(m_fft, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE) != 0
            || ORV_DftiSetValueInt(m_fft, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX) != 0
            || ORV_DftiCommitDescriptor(m_fft) != 0) {
            releaseFft();
            return false;
        }
        m_fftLength = nperseg;
        // Periodic Hann window, as the reference Welch estimate uses.
        m_window.resize(size_t(nperseg));
        for (int i = 0; i < nperseg; ++i) m_window[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / nperseg);
        m_frame.resize(size_t(nperseg));
        // A real transform of n samples has n / 2 + 1 complex bins, stored as alternating real and
        // imaginary parts.
        m_spectrum.resize(2 * (size_t(nperseg) / 2 + 1));
    }
    double windowPower = 0.0;
    for (double w : m_window) windowPower += w * w;
    const int bins = nperseg / 2 + 1;
    psd.assign(size_t(bins), 0.0);
    // Odd lengths round the step up. 2500 samples with frames of 500 give a step of 250 and starts
    // from 0 to 2000, so 9 frames; a rest too short for a frame is left out.
    const int step = nperseg - nperseg / 2;
    int frames = 0;
    for (int start = 0; start + nperseg <= n; start += step, ++frames) {
        // Each frame loses its own mean, as an offset would otherwise spread through the window
        // into the lowest bins.
        double mean = 0.0;
        for (int i = 0; i < nperseg; ++i) mean += x[size_t(start + i)];
        mean /= nperseg;
        for (int i = 0; i < nperseg; ++i) m_frame[size_t(i)] = (x[size_t(start + i)] - mean) * m_window[size_t(i)];
        if (ORV_DftiComputeForward(m_fft, m_frame.data(), m_spectrum.data()) != 0) return false;
        for (int k = 0; k < bins; ++k) {
            const double re = m_spectrum[2 * size_t(k)], im = m_spectrum[2 * size_t(k) + 1];
            psd[size_t(k)] += re * re + im * im;
        }
    }
    if (frames == 0) return false;
    // Dividing by the window's power and the rate makes the result independent of window length,
    // so summing psd * df over a band gives its power.
    const double scale = 1.0 / (m_fs * windowPower * frames);
    for (int k = 0; k < bins; ++k) {
        // The one-sided spectrum doubles each bin to include its negative frequency. Bin 0, and
        // the last bin of an even length, have no such counterpart.
        const bool single = k == 0 || (nperseg % 2 == 0 && k == bins - 1);
        psd[size_t(k)] *= scale * (single ? 1.0 : 2.0);
    }
    df = m_fs / nperseg;
    return true;
}

// Fills Voltage with the median amplitude and the percentage of low-voltage seconds, and FreqDist
// with the band percentages followed by the band amplitude classes. first and count are rows of
// the EEG window.
void BGFrequency::annotate(SegmentBGV1 &seg, int first, int count)
{
    const std::vector<double> &edges = m_bandEdges.value();
    const size_t bands = edges.size() - 1;
    // Set to zero at full length before any return, so a segment without usable EEG still has the
    // complete layout. calculate() uses this by passing -1 and 0.
    seg.Voltage.assign(2, 0.0);
    seg.FreqDist.assign(2 * bands, 0.0);
    const int rows = m_eeg.rows();
    const float *x = m_eeg.data();
    const float *rel = m_eeg.reliability();
    if (!x || first < 0 || count <= 0 || first + count > rows) return;
    // Rows that no derivation has at the segment's edges (the EEG before the recording's first
    // sample, which the montage filter's delay reaches into) are no part of it: the segment is
    // valued on the EEG it has, as the continuity module rates it.
    auto rowAbsent = [&](int r) {
        for (int c = 0; c < m_channels; ++c) {
            // The data lies channel after channel, so a sample is found at channel * rows + row.
            const size_t at = size_t(c) * size_t(rows) + size_t(r);
            if (ModuleSupport::usable(x[at], rel, at)) return false;
        }
        return true;
    };
    while (count > 0 && rowAbsent(first)) {
        ++first;
        --count;
    }
    while (count > 0 && rowAbsent(first + count - 1)) --count;
    if (count == 0) return;

    const int second = std::max(1, int(std::lround(m_fs)));
    // Windows of one second; a remainder is left out of them, so 2600 samples at 250 per second
    // give 10 windows. A segment shorter than a second forms a single window of its full length.
    const int windows = std::max(1, count / second);
    std::vector<std::vector<double>> windowVoltage(static_cast<size_t>(windows));
    std::vector<double> voltages, bandPower(bands, 0.0), samples(static_cast<size_t>(count)), psd;
    int kept = 0;
    for (int c = 0; c < m_channels; ++c) {
        const size_t base = size_t(c) * size_t(rows) + size_t(first);
        double sum = 0.0;
        int usable = 0;
        for (int i = 0; i < count; ++i)
            if (ModuleSupport::usable(x[base + size_t(i)], rel, base + size_t(i))) {
                sum += x[base + size_t(i)];
                ++usable;
            }
        // Compared in integers: of 2500 samples 50 may be absent, while 51 give 5100 > 5000 and
        // exclude the channel.
        if (usable == 0 || (count - usable) * 100 > count * kMaxAbsentPercent) continue;
        // Absent samples stand at the channel's mean: they add no power of their own.
        const double mean = sum / usable;
        double power = 0.0;
        for (int i = 0; i < count; ++i) {
            const bool ok = ModuleSupport::usable(x[base + size_t(i)], rel, base + size_t(i));
            samples[size_t(i)] = ok ? x[base + size_t(i)] : mean;
            power += (samples[size_t(i)] - mean) * (samples[size_t(i)] - mean);
        }
        // 2 * sqrt(2) times the RMS is the peak-to-peak amplitude of a sine with the same power:
        // an amplitude of 10 has an RMS of about 7.07 and gives 20.
        voltages.push_back(2.0 * M_SQRT2 * std::sqrt(power / count));
        for (int w = 0; w < windows; ++w) {
            const int from = windows == 1 ? 0 : w * second;
            const int len = windows == 1 ? count : second;
            double m = 0.0, p = 0.0;
            for (int i = from; i < from + len; ++i) m += samples[size_t(i)];
            m /= len;
            for (int i = from; i < from + len; ++i) p += (samples[size_t(i)] - m) * (samples[size_t(i)] - m);
            windowVoltage[size_t(w)].push_back(2.0 * M_SQRT2 * std::sqrt(p / len));
        }
        double df = 0.0;
        // A channel whose spectrum fails still counts for the voltages. kept therefore counts the
        // spectra separately and is the divisor for the band power.
        if (!welch(samples, psd, df)) continue;
        for (size_t k = 0; k < psd.size(); ++k) {
            const double f = double(k) * df;
            // The upper edge belongs to the next band, so with the default edges a bin at 4 Hz
            // falls into the second one. Bins outside all bands are dropped and do not enter the
            // total either.
            for (size_t b = 0; b < bands; ++b)
                if (f >= edges[b] && f < edges[b + 1]) bandPower[b] += psd[k] * df;
        }
        ++kept;
    }
    if (voltages.empty()) return;
    seg.Voltage[0] = median(voltages);
    // A window is low when the median over its channels is below the limit: 3 of 10 windows give
    // 30 percent.
    int low = 0;
    for (const std::vector<double> &v : windowVoltage)
        if (median(v) < m_lowVoltage.value()) ++low;
    seg.Voltage[1] = 100.0 * low / windows;
    if (kept == 0) return;
    double total = 0.0;
    for (double &p : bandPower) {
        p /= kept;
        total += p;
    }
    for (size_t b = 0; b < bands; ++b) {
        // The percentages refer to the sum of the bands, not to the whole spectrum; without any
        // power they are 0.
        seg.FreqDist[b] = total > 0.0 ? 100.0 * bandPower[b] / total : 0.0;
        const double amplitude = 2.0 * M_SQRT2 * std::sqrt(bandPower[b]);
        // The class is the number of limits reached. With 20, 50, 100 and 200, an amplitude of 60
        // gives class 2 and exactly 20 gives class 1.
        int cls = 0;
        for (double limit : m_amplitudeClasses.value())
            if (amplitude >= limit) ++cls;
        seg.FreqDist[bands + b] = cls;
    }
}

// Positions are counted in EEG samples from the start. A segment's position minus oldest is its
// row in the window, which holds as long as m_rows matches the window requested in init().
int BGFrequency::calculate()
{
    m_out.clear();
    // The block handed over in cycle c ends at position c * spc - 1 - delay; window row r holds
    // position newest - (rows - 1 - r).
    const long long newest = (long long)m_cycle * m_spc - 1 - m_delay;
    const long long oldest = newest - m_rows + 1;
    if (m_create) {
        // With 250 samples per cycle, no delay and segments of 2500 samples, cycle 10 has newest =
        // 2499 and sends the first segment, samples 0 to 2499. With 2750 rows oldest is then -250,
        // so the segment starts at row 250.
        while (m_nextBegin + m_segmentSamples - 1 <= newest) {
            SegmentBGV1 seg;
            const long long begin = m_nextBegin, end = m_nextBegin + m_segmentSamples - 1;
            seg.Id = {m_nextId};
            seg.Begin = s_Cyple{quint32(begin / m_spc), double(begin % m_spc), quint32(m_spc)};
            // The end names the last sample that belongs to the segment, not the one after it, so
            // the next segment begins one sample later.
            seg.End = s_Cyple{quint32(end / m_spc), double(end % m_spc), quint32(m_spc)};
            if (m_values.value() != 0) annotate(seg, int(begin - oldest), m_segmentSamples);
            m_out.push_back(std::move(seg));
            m_nextId += 1.0;
            m_nextBegin += m_segmentSamples;
        }
    } else {
        // The buffer gathers incoming segments over the cycles and puts those due for the access
        // range into m_ready; its working lists are members because they carry over between calls.
        if (segmentBufferTyped<SegmentBGV1>(m_inputSegBG.data(), m_accessBegin, m_accessEnd, m_received, m_all,
                                            m_states, m_ready, m_carried) != 0)
            return fail(QStringLiteral("calculate(): the segment buffer refused the block."));
        // A segment may use another rate: cycle 4 with offset 64 of 128 becomes 4.5 * 250 = 1125
        // in the EEG's samples. Each ready segment is sent on, with zeros as values when it does
        // not lie fully in the window.
        for (SegmentBGV1 &seg : m_ready) {
            // Positions in the EEG's samples, whatever time base the segment gives.
            auto position = [&](const s_Cyple &p) {
                return p.samplesPerCycle == 0
                           ? -1LL
                           : std::llround((double(p.cycleNum) + p.sampleOffset / p.samplesPerCycle) * m_spc);
            };
            const long long begin = position(seg.Begin), end = position(seg.End);
            if (begin >= oldest && end >= begin && end <= newest)
                annotate(seg, int(begin - oldest), int(end - begin + 1));
            else
                annotate(seg, -1, 0);  // outside the buffer: no values to give
            m_out.push_back(seg);
        }
    }
    if (!m_out.empty()) {
        // Starts with the 4 bytes of the segment count. The buffer is sized by encodedSize() and
        // filled by encode(), so the two must agree for each segment.
        int size = 4;
        for (const SegmentBGV1 &s : m_out) size += s.encodedSize();
        QByteArray &out = m_output.data();
        out.resize(size);
        char *p = out.data();
        BinConversion::writeUint32(p, quint32(m_out.size()));
        for (const SegmentBGV1 &s : m_out) s.encode(p);
    }
    return 0;
}

// Moves both ends together, so the access range keeps its length and its distance from the newest
// EEG block.
int BGFrequency::cyclic()
{
    ++m_accessBegin.cycleNum;
    ++m_accessEnd.cycleNum;
    return 0;
}

// Clears the segment lists along with the descriptor, so no segment of a finished run can appear
// in the next one.
int BGFrequency::cleanUp()
{
    releaseFft();
    m_received.clear();
    m_all.clear();
    m_ready.clear();
    m_carried.clear();
    m_states.clear();
    m_out.clear();
    return 0;
}

LIRRAN_MODULE_EXPORTS(BGFrequency)
