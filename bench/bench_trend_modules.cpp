// The trend modules one by one, loaded from Modules/ and driven by the framework's harness as the
// runner drives them: 64 EEG channels (16 derivations for the continuity module, one ECG channel
// for the ECG chain; Prenn with all of its inputs) at 256 Hz in half-second cycles. One iteration
// processes 10 s of signal; "x_realtime" is seconds of signal per second of work. A memcpy of the
// same 10 s of 64 channels is the anchor. Figures: min / median / max of 7 repetitions.
#include "ModuleTestSupport.h"

#include "BinConversion.h"
#include "DorvikSeg.h"
#include "SegmentBuffer.h"
#include "ParamBlock.h"
#include "SegmentBGV1.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace ModuleTest;

namespace {

// Samples of one channel in a half-second cycle: 256 Hz * 0.5 s = 128. The sample indices, the
// segment positions and the sizes of the full-rate blocks are derived from it.
constexpr int kSpc = 128;
constexpr int kCycles = 20;  // 10 s
constexpr int kChannels = 64;

// One cycle of Gaussian noise, stored channel after channel. The generator comes in by reference,
// so successive calls continue its sequence and give different blocks, while the fixed seeds in
// the callers give each repetition the same signal.
std::vector<float> noiseBlock(int channels, std::mt19937 &gen, double sd = 20.0)
{
    std::normal_distribution<float> noise(0.0f, float(sd));
    std::vector<float> v(size_t(kSpc) * channels);
    for (float &x : v) x = noise(gen);
    return v;
}

// The counter value is the 10 s of signal in one iteration. The flag makes the library multiply it
// by the number of iterations and divide by the measured time, so an iteration of 50 ms is shown
// as 10 / 0.05 = 200.
void report(benchmark::State &state)
{
    state.counters["x_realtime"] = benchmark::Counter(kCycles * 0.5, benchmark::Counter::kIsIterationInvariantRate);
}

// Shared body for modules with a single time-series input. Each call loads and initialises its own
// module, which then keeps its state over all iterations of the timed loop.
void runSimple(benchmark::State &state, const char *library, const char *input, int channels,
               const std::map<QString, QString> &params)
{
    LoadedModule m(library, library, params);
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    QStringList labels;
    for (int c = 0; c < channels; ++c) labels << QString("C%1").arg(c);
    // The input has to be connected before init. The short circuit skips init after a failed
    // connection, so error still holds the first cause.
    if (h.connectTS(input, source(kSpc, channels, labels), error) != 0 || h.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(1);
    std::vector<std::vector<float>> blocks;
    // The noise is drawn before the timed loop, so its cost stays out of the figure. The
    // iterations replay the same 20 blocks.
    for (int k = 0; k < kCycles; ++k) blocks.push_back(noiseBlock(channels, gen));
    for (auto _ : state) {
        for (const std::vector<float> &b : blocks) {
            h.setCycleTS(input, b);
            // SkipWithError only marks the run as failed; a range-based loop goes on unless it is
            // left explicitly, hence the return.
            if (h.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    report(state);
}

void BM_Jastor(benchmark::State &state) { runSimple(state, "Jastor", "EEG", kChannels, {}); }
void BM_Korvel(benchmark::State &state) { runSimple(state, "Korvel", "Input", kChannels, {{"WinLength", "2"}}); }
void BM_Ivrel(benchmark::State &state) { runSimple(state, "Ivrel", "Input", kChannels, {}); }

// Two modules in series: the first gets a synthetic ECG, and its samples and binary output are
// passed on to the second within the same cycle. The figure covers the pair.
void BM_RWaveUlvane(benchmark::State &state)
{
    LoadedModule rwave("RWave", "RWave"), ulvane("Ulvane", "Ulvane");
    ModuleHarness front(rwave.get(), Rational::Rational<int>(1, 2)), back(ulvane.get(), Rational::Rational<int>(1, 2));
    QString error;
    TimeSeriesInfo<2> in = source(kSpc, 1, {"ECG"});
    in.channels[0].type = ELEC_ECG;
    front.connectTS("EEG", in, error);
    front.init(error);
    // The second module's inputs are described by the first module's outputs, so the first is
    // connected and initialised before this point.
    back.connectTS("ECG", front.outputTS("ECG")->getTSInfo(), error);
    back.connectBin("Input", front.outputBin("Output")->getSubtype(), front.outputBin("Output")->getParameterBlock(), error);
    if (back.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(2);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    // The sample counter runs on across iterations. 10 s hold 12.5 beats of 0.8 s, so replaying a
    // fixed 10 s block would break the beat interval at each seam.
    long long t = 0;
    for (auto _ : state) {
        for (int k = 0; k < kCycles; ++k) {
            std::vector<float> block(kSpc);
            for (int r = 0; r < kSpc; ++r, ++t) {
                // The phase runs from -0.4 to 0.4 s, so a beat peaks in the middle of each 0.8 s
                // period, 75 a minute. The peak is a Gaussian 1000 high with a standard deviation
                // of 10 ms, about 2.6 samples. At t = 102 the phase is -0.0016 s and the added
                // value is about 988.
                const double phase = std::fmod(t / 256.0, 0.8) - 0.4;
                block[size_t(r)] = noise(gen) + float(1000.0 * std::exp(-0.5 * phase * phase / (0.01 * 0.01)));
            }
            front.setCycleTS("EEG", block);
            if (front.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
            // emitted() fills this second vector next to the samples, and both go to the second
            // module together.
            std::vector<float> rel;
            const std::vector<float> ecg = front.emitted("ECG", &rel);
            back.setCycleTS("ECG", ecg, rel);
            back.setCycleBin("Input", front.emittedBin("Output"));
            if (back.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    report(state);
}

// Feeds two time-series inputs of the same layout, one with bursts and one with low noise only,
// and a binary input that receives one segment per iteration.
void BM_Sabrel(benchmark::State &state)
{
    const int channels = 16;
    LoadedModule m("Sabrel", "Sabrel");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    QStringList labels;
    for (int c = 0; c < channels; ++c) labels << QString("E%1").arg(c);
    TimeSeriesInfo<2> eeg = source(kSpc, channels, labels);
    // A chain of neighbours: E0-E1, E1-E2, up to E15-E16. E16 occurs only as a reference.
    for (int c = 0; c < channels; ++c) eeg.channels[size_t(c)].reference = QString("E%1").arg(c + 1);
    // The sample counts here must agree with kSpc and the 256 Hz of the signal, since the segments
    // below give their positions in cycles and samples. The block is serialised to XML and handed
    // over when the binary input is connected.
    s_ParamBlockType1 p;
    p.samplesPerCycle = kSpc;
    p.samplesPerSecond = 256;
    p.maxSegmentDelay = 1;
    p.maxSegmentLength = 12;
    QByteArray xml;
    param2xml(p, xml);
    h.connectTS("EEG", eeg, error);
    h.connectTS("ArtifactFiltered", eeg, error);
    h.connectBin("InputSegBG", "VeltriConnBGV1", xml, error);
    if (h.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(3);
    std::vector<std::vector<float>> blocks, quiet;
    for (int k = 0; k < kCycles; ++k) {
        std::vector<float> b = noiseBlock(channels, gen, 2.0);
        // True for k = 0-2, 9-11 and 18-19: bursts of a 3 Hz wave separated by 3 s of low noise.
        // The index modulo kSpc is the sample within a channel, so all channels get the same wave.
        if ((k / 3) % 3 == 0)
            for (size_t i = 0; i < b.size(); ++i) b[i] += float(60.0 * std::sin(2 * M_PI * 3.0 * (i % kSpc) / 256.0));
        blocks.push_back(b);
        quiet.push_back(noiseBlock(channels, gen, 2.0));
    }
    // Counting starts at 1 and goes on across iterations, so the multiples of 20 fall on the last
    // cycle of each iteration.
    long long cycle = 1;
    for (auto _ : state) {
        for (int k = 0; k < kCycles; ++k, ++cycle) {
            h.setCycleTS("EEG", blocks[size_t(k)]);
            h.setCycleTS("ArtifactFiltered", quiet[size_t(k)]);
            if (cycle % kCycles == 0 && cycle >= kCycles) {
                SegmentBGV1 s;
                s.Id = {double(cycle)};
                // The segment spans the 20 cycles that end with the current one. In cycle 20 it
                // runs from sample 0 of cycle 1 to sample 127 of cycle 20.
                s.Begin = {quint32(cycle - kCycles + 1), 0.0, quint32(kSpc)};
                s.End = {quint32(cycle), double(kSpc - 1), quint32(kSpc)};
                // Four bytes for the leading 32-bit value 1, then the one encoded segment.
                QByteArray block(4 + s.encodedSize(), '\0');
                char *out = block.data();
                BinConversion::writeUint32(out, 1);
                s.encode(out);
                h.setCycleBin("InputSegBG", block);
            }
            if (h.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    report(state);
}

// 64 derivations: a 2 Hz rhythm on the first 16, sharp discharges once a second on the next 16
// and 1/f-like noise everywhere, so the spectral and the discharge rules both do their work.
void BM_RhythmicPatterns(benchmark::State &state)
{
    LoadedModule m("RhythmicPatterns", "Patterns");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    QStringList labels;
    for (int c = 0; c < kChannels; ++c) labels << QString("E%1").arg(c);
    TimeSeriesInfo<2> eeg = source(kSpc, kChannels, labels);
    for (int c = 0; c < kChannels; ++c) eeg.channels[size_t(c)].reference = QString("E%1").arg(c + 1);
    h.connectTS("EEG", eeg, error);
    if (h.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(4);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    std::vector<std::vector<float>> blocks(kCycles, std::vector<float>(size_t(kSpc) * kChannels));
    for (int c = 0; c < kChannels; ++c) {
        // Low-pass state of one channel, carried from block to block so the noise has no jump at
        // cycle borders; this is why the channel loop is the outer one. Its standard deviation
        // settles near 10 / sqrt(1 - 0.95^2), about 32.
        float slow = 0.0f;
        for (int k = 0; k < kCycles; ++k)
            for (int r = 0; r < kSpc; ++r) {
                // Time runs through all 20 blocks. 10 s hold 20 whole periods of the 2 Hz wave and
                // 10 discharges, so both rhythms continue unbroken when the next iteration replays
                // the blocks.
                const double t = (k * kSpc + r) / 256.0;
                slow = 0.95f * slow + noise(gen);
                float v = slow;
                if (c < 16) v += float(50.0 * std::sin(2 * M_PI * 2.0 * t));
                else if (c < 32) v -= float(150.0 * std::exp(-0.5 * std::pow((std::fmod(t, 1.0) - 0.5) / 0.025, 2)));
                // Blocks are stored channel by channel: sample 5 of channel 2 is at 2 * 128 + 5 =
                // 261.
                blocks[size_t(k)][size_t(c) * kSpc + size_t(r)] = v;
            }
    }
    for (auto _ : state) {
        for (const std::vector<float> &b : blocks) {
            h.setCycleTS("EEG", b);
            if (h.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    report(state);
}

// Prenn with every input of the monitoring pipeline: 16 derivations of aEEG, heart rate and EMG
// line length (one value per cycle), a pattern segment every 2 s, the 64 referential channels and
// 16 EMG-band derivations at 256 Hz. "Quiet": background, no candidate event. "Rejecting":
// posterior alpha that raises an aEEG candidate every cycle, so the alpha check (13 wavelet pairs)
// runs in every cycle: the most a cycle can cost.
void runPrenn(benchmark::State &state, bool rejecting)
{
    const int derivations = 16;
    LoadedModule m("Prenn", "Prenn");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    QStringList electrodes;
    for (int c = 0; c < kChannels; ++c) electrodes << QString("E%1").arg(c + 1);
    // The aEEG layout has one value per derivation and cycle, the EMG band 128. The first layout
    // also serves the EMG line-length input.
    TimeSeriesInfo<2> aeeg = source(1, derivations), emgBand = source(kSpc, derivations);
    // Chains of odd-numbered electrodes (E1-E3, E3-E5, ...), all in the default left group.
    for (int k = 0; k < derivations; ++k) {
        for (TimeSeriesInfo<2> *info : {&aeeg, &emgBand}) {
            // The last derivation, k = 15, is E31-E33, so the highest index used is 32. More
            // derivations need more electrodes: 2 * derivations + 1 of them.
            info->channels[size_t(k)].label = electrodes[2 * k];
            info->channels[size_t(k)].reference = electrodes[2 * k + 2];
        }
    }
    s_ParamBlockType1 p;
    p.samplesPerCycle = kSpc;
    p.samplesPerSecond = 256;
    p.maxSegmentDelay = 4;
    p.maxSegmentLength = 10;
    QByteArray xml;
    param2xml(p, xml);
    // A non-zero result ends the chain at once, so init runs only when all seven inputs are
    // connected.
    if (h.connectTS("AEEGMin", aeeg, error) || h.connectTS("AEEGMax", aeeg, error)
        || h.connectTS("ECG", source(1, 4, {"bpm", "RR", "CSI", "CALCED"}), error)
        || h.connectTS("EMG", aeeg, error) || h.connectTS("ART", source(kSpc, kChannels, electrodes), error)
        || h.connectTS("CHEW", emgBand, error) || h.connectBin("PATTERN", "DorvikParamBlockType1", xml, error)
        || h.init(error) != 0) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::mt19937 gen(4);
    std::vector<std::vector<float>> art, chew;
    for (int k = 0; k < kCycles; ++k) {
        std::vector<float> a = noiseBlock(kChannels, gen, 10.0);
        // The 9 Hz wave goes to E1, E5, E9 and so on. Each derivation pairs electrodes two apart,
        // so exactly one of its two carries the wave and their difference keeps the full amplitude
        // of 50; on both it would cancel. 10 s hold 90 whole periods, so the replay is seamless.
        if (rejecting)
            for (int c = 0; c < kChannels; c += 4)
                for (int r = 0; r < kSpc; ++r) a[size_t(c * kSpc + r)] += float(50.0 * std::sin(2 * M_PI * 9.0 * (k * kSpc + r) / 256.0));
        art.push_back(a);
        chew.push_back(noiseBlock(derivations, gen, 3.0));
    }
    // For the rejecting case the aEEG maximum stays below the validity level, so the background
    // is never valid and takes its default (15): a minimum of 40 then passes the first aEEG rule
    // in every cycle, whatever the history.
    std::vector<float> low(derivations, 6.0f), high(derivations, 18.0f), lifted(derivations, 40.0f), liftedMax(derivations, 0.05f);
    // The ECG values follow the channel order given at the connection: bpm, RR, CSI, CALCED. The
    // first two agree with each other: 60000 / 72 is about 833 ms.
    std::vector<float> emg(derivations, 3000.0f), ecg = {72.0f, 833.0f, 2.0f, 1.0f};
    long long cycle = 0;
    int id = 0;
    for (auto _ : state) {
        for (int k = 0; k < kCycles; ++k, ++cycle) {
            const bool lift = rejecting;
            h.setCycleTS("AEEGMin", lift ? lifted : low);
            h.setCycleTS("AEEGMax", lift ? liftedMax : high);
            h.setCycleTS("ECG", ecg);
            h.setCycleTS("EMG", emg);
            h.setCycleTS("ART", art[size_t(k)]);
            h.setCycleTS("CHEW", chew[size_t(k)]);
            QByteArray block;
            // Starting at cycle 16 keeps the unsigned begin below from wrapping, as it lies 10
            // cycles back. In cycle 16 the segment runs from cycle 6 to cycle 14: 4 s long, ended
            // 1 s ago. The next one comes 4 cycles later and overlaps it by 2 s.
            if (cycle % 4 == 0 && cycle >= 16) {
                DorvikSeg s;
                const long long end = (cycle - 2) * kSpc;
                s.Begin = {quint32((end - 4 * 256) / kSpc), 0.0, quint32(kSpc)};
                s.End = {quint32(end / kSpc), 0.0, quint32(kSpc)};
                s.Id = {double(id++)};
                s.Frequency = {9.0};
                s.Amplitude = {45.0};
                s.TransMtx.assign(derivations, 1.0);
                segments2bin({s}, block);
            }
            // Set in each cycle; without a new segment the block is empty.
            h.setCycleBin("PATTERN", block);
            if (h.runCycle(error) != 0) return state.SkipWithError(error.toUtf8().constData());
        }
    }
    report(state);
}

void BM_PrennQuiet(benchmark::State &state) { runPrenn(state, false); }
void BM_PrennRejecting(benchmark::State &state) { runPrenn(state, true); }

// Copies 20 * 128 * 64 = 163840 floats, 640 KiB, per iteration. Both vectors are filled at
// construction, so their pages are touched before timing starts.
void BM_MemcpyAnchor(benchmark::State &state)
{
    std::vector<float> from(size_t(kSpc) * kCycles * kChannels, 1.0f), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
        // This and the clobber below keep the compiler from dropping a copy whose result is never
        // read.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

// The two statistics dereference the found element, so they need a non-empty vector; the library
// passes one value per repetition.
double minOf(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

// Only aggregates over the 7 repetitions are printed, with min and max added to the library's own.
// For the times min is the fastest repetition, for x_realtime the slowest.
#define TREND_BENCH(name)                                                                            \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true)     \
        ->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf)

TREND_BENCH(BM_Jastor);
TREND_BENCH(BM_Korvel);
TREND_BENCH(BM_Ivrel);
TREND_BENCH(BM_RWaveUlvane);
TREND_BENCH(BM_Sabrel);
TREND_BENCH(BM_RhythmicPatterns);
TREND_BENCH(BM_PrennQuiet);
TREND_BENCH(BM_PrennRejecting);
TREND_BENCH(BM_MemcpyAnchor);

}  // namespace

int main(int argc, char **argv)
{
    // Set before the application object exists, so the rules are in place when Qt logging starts
    // and debug messages of the modules do not add to the timings.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
