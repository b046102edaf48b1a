// The deep-learning spike module as the runner loads it, from an installation of its own
// (Modules/libFyrel.so beside Resources/fyrel.dat holding a network whose outputs are chosen
// values): the spikes it emits on generated EEG against numpy's model of the detection cycle,
// a network output that is too short, the refusals of init, and the network in the tree on
// generated spikes, with and without a heart trace beside the EEG.
#include "DorvikSeg.h"
#include "FifoGuard.h"
#include "ModuleTestSupport.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"
#include "tf_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using ModuleTest::LogCapture;

bool run(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// An installation with the fixture's network at the module's fixed plain size, and the
// fixture's EEG, labels and expected spikes.
struct Installation
{
    QTemporaryDir dir;
    QString error;
    QStringList labels;
    std::vector<float> eeg;  // channel after channel
    QJsonObject expected;
    bool ok = false;

    explicit Installation(const QStringList &options)
    {
        // The copy of the module finds the model helpers already loaded by this program.
        tf_utils::ReleaseGraph(nullptr);
        const QString d = dir.path();
        QDir().mkpath(d + "/Modules");
        QDir().mkpath(d + "/Resources");
        ok = QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Modules/libFyrel.so"), d + "/Modules/libFyrel.so")
             && run(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/fyrel_reference.py"), d} + options, error)
             && run(QStringLiteral(QUORVEX_APP_DIR "/orv-cipher"),
                    {QStringLiteral("encipher-model"), d + "/fyrel.onnx", d + "/Resources/fyrel.dat", QStringLiteral("5380663")},
                    error);
        if (!ok) return;
        QFile l(d + "/labels.txt"), e(d + "/eeg.f32"), x(d + "/expected.json");
        ok = l.open(QIODevice::ReadOnly) && e.open(QIODevice::ReadOnly) && x.open(QIODevice::ReadOnly);
        if (!ok) return;
        labels = QString::fromUtf8(l.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QByteArray bytes = e.readAll();
        eeg.resize(size_t(bytes.size()) / sizeof(float));
        std::memcpy(eeg.data(), bytes.constData(), eeg.size() * sizeof(float));
        expected = QJsonDocument::fromJson(x.readAll()).object();
    }
    QString library() const { return dir.path() + "/Modules/libFyrel.so"; }
    int samples() const { return int(eeg.size()) / labels.size(); }
    // One cycle of 128 samples, column-major.
    std::vector<float> cycle(int c) const
    {
        std::vector<float> block;
        for (int k = 0; k < labels.size(); ++k)
            for (int i = 0; i < 128; ++i) block.push_back(eeg[size_t(k) * size_t(samples()) + size_t(c * 128 + i)]);
        return block;
    }
};

struct ModuleRun
{
    ModuleLibrary lib;
    ModuleBase *module = nullptr;
    std::unique_ptr<ModuleHarness> harness;
    QString error;

    ModuleRun(const Installation &inst, const QStringList &labels, int spc = 128,
        const std::map<QString, QString> &parameters = {})
        : lib(inst.library())
    {
        module = lib.create("Fyrel", parameters);
        if (!module) return;
        harness = std::make_unique<ModuleHarness>(module, Rational::Rational<int>(1, 2));
        const TimeSeriesInfo<2> source = ModuleTest::source(spc, int(labels.size()), labels);
        harness->connectTS("Input", source, error);
        harness->connectTS("Input4Visu", source, error);
    }
};

// The module over the installation's EEG with the default parameters: the spikes it emits in
// each cycle.
void emittedPerCycle(const Installation &inst, std::vector<std::vector<DorvikSeg>> &perCycle)
{
    ModuleRun r(inst, inst.labels);
    ASSERT_NE(r.module, nullptr) << r.lib.errorText().toStdString();
    ASSERT_EQ(r.harness->init(r.error), 0) << r.error.toStdString();
    for (int c = 0; c < inst.expected.value("cycles").toInt(); ++c) {
        r.harness->setCycleTS("Input", inst.cycle(c));
        r.harness->setCycleTS("Input4Visu", inst.cycle(c));
        ASSERT_EQ(r.harness->runCycle(r.error), 0) << "cycle " << c << ": " << r.error.toStdString();
        perCycle.emplace_back();
        const QByteArray block = r.harness->emittedBin("Output");
        if (!block.isEmpty()) {
            ASSERT_EQ(bin2segments(block, perCycle.back()), 0);
        }
    }
}

// Every spike the module emits, cycle after cycle.
void emittedSpikes(const Installation &inst, std::vector<DorvikSeg> &spikes)
{
    std::vector<std::vector<DorvikSeg>> perCycle;
    emittedPerCycle(inst, perCycle);
    for (const std::vector<DorvikSeg> &got : perCycle) spikes.insert(spikes.end(), got.begin(), got.end());
}

// The stream sample of every emitted spike's begin, in order (128 samples per cycle).
void emittedBegins(const Installation &inst, std::vector<double> &begins)
{
    std::vector<DorvikSeg> spikes;
    emittedSpikes(inst, spikes);
    for (const DorvikSeg &s : spikes) begins.push_back(double(s.Begin.cycleNum) * 128.0 + s.Begin.sampleOffset);
    std::sort(begins.begin(), begins.end());
}

// Every spike the module emits, per cycle, against the model's.
void compareWithModel(const Installation &inst, int atLeast = 100)
{
    std::vector<std::vector<DorvikSeg>> perCycle;
    emittedPerCycle(inst, perCycle);
    ASSERT_EQ(perCycle.size(), size_t(inst.expected.value("cycles").toInt()));
    const QJsonObject expected = inst.expected.value("spikes").toObject();
    int compared = 0;
    for (int c = 0; c < int(perCycle.size()); ++c) {
        const std::vector<DorvikSeg> &got = perCycle[size_t(c)];
        const QJsonArray want = expected.value(QString::number(c)).toArray();
        ASSERT_EQ(got.size(), size_t(want.size())) << "cycle " << c;
        for (size_t i = 0; i < got.size(); ++i) {
            const QJsonObject w = want[int(i)].toObject();
            const DorvikSeg &s = got[i];
            SCOPED_TRACE("cycle " + std::to_string(c) + " spike " + std::to_string(i));
            EXPECT_EQ(s.Begin.cycleNum, quint32(w["cycle"].toInt()));
            EXPECT_EQ(s.End.cycleNum, quint32(w["cycle"].toInt()));
            EXPECT_EQ(s.Begin.samplesPerCycle, 128u);
            EXPECT_DOUBLE_EQ(s.Begin.sampleOffset, w["begin"].toDouble());
            EXPECT_DOUBLE_EQ(s.End.sampleOffset, w["end"].toDouble());
            ASSERT_EQ(s.Id.size(), 1u);
            EXPECT_EQ(s.Id[0], w["Id"].toDouble());
            ASSERT_EQ(s.Amplitude.size(), 1u);
            EXPECT_NEAR(s.Amplitude[0], w["Amplitude"].toDouble(), 1e-3 * std::max(1.0, std::fabs(s.Amplitude[0])));
            EXPECT_EQ(s.Duration, std::vector<double>{w["Duration"].toDouble()});
            EXPECT_EQ(s.ClusterId, std::vector<double>{w["ClusterId"].toDouble()});
            EXPECT_EQ(s.PeaktimeOffset, std::vector<double>{w["PeaktimeOffset"].toDouble()});
            EXPECT_EQ(s.ACNS_MT2, w["ACNS_MT2"].toString());
            EXPECT_EQ(s.isSpike, std::vector<double>{1.0});
            EXPECT_EQ(s.spikeType, std::vector<double>{1.0});
            EXPECT_EQ(s.PotentialField, std::vector<double>(19, 0.0));
            const QJsonArray raw = w["RawEEGofSpike"].toArray();
            ASSERT_EQ(s.RawEEGofSpike.size(), size_t(raw.size()));
            int off = 0;
            for (size_t k = 0; k < s.RawEEGofSpike.size(); ++k)
                if (std::abs(int(s.RawEEGofSpike[k]) - raw[int(k)].toInt()) > 1) ++off;
            EXPECT_EQ(off, 0);
            ++compared;
        }
    }
    EXPECT_GE(compared, atLeast);
}

TEST(FyrelModule, SpikesMatchNumpysModelOfTheCycle)
{
    // Probabilities below, at and above pMin, positions at both ends and inside a segment.
    Installation inst({});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    compareWithModel(inst);
}

TEST(FyrelModule, NotANumberMakesNoCandidate)
{
    Installation inst({"--p", "nan,0.9,0.7,0.95", "--q", "0.2,nan,-0.4,0.5", "--batches", "2", "--seed", "9"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    compareWithModel(inst);
}

// The network fires on the last segment of every batch and on the first of the next, where the
// EEG of seed 1 puts both candidates on one deflection, within the merge distance (0.08 s, 20
// samples) of each other: that spike is emitted once, by the batch that found it first.
TEST(FyrelModule, ASpikeOnBothSidesOfABatchBoundaryIsEmittedOnce)
{
    QStringList p, q;
    for (int g = 0; g < 512; ++g) {
        p << QLatin1String(g == 0 || g == 511 ? "0.9" : "0");
        q << QLatin1String(g == 0 ? "-1.0" : g == 511 ? "1.0" : "0");
    }
    Installation inst({"--p=" + p.join(QLatin1Char(',')), "--q=" + q.join(QLatin1Char(',')), "--seed", "1"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    std::vector<double> begins;
    emittedBegins(inst, begins);
    ASSERT_EQ(begins.size(), 3u);
    for (size_t i = 1; i < begins.size(); ++i) EXPECT_GE(begins[i] - begins[i - 1], 20.0) << "spike " << i;
    compareWithModel(inst, 3);
}

// The network fires on every segment, so candidates crowd each other and the merge forms its
// groups one after another: however they fall, no two spikes the module emits, in one batch or in
// two, lie closer than the merge distance (0.08 s, 20 samples). On this EEG two pairs did.
TEST(FyrelModule, NoTwoEmittedSpikesLieCloserThanTheMergeDistance)
{
    Installation inst({"--p", "0.9", "--batches", "2", "--seed", "5"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    std::vector<double> begins;
    emittedBegins(inst, begins);
    ASSERT_GT(begins.size(), 400u);
    for (size_t i = 1; i < begins.size(); ++i) EXPECT_GE(begins[i] - begins[i - 1], 20.0) << "at stream sample " << begins[i];
    compareWithModel(inst);
}

// A candidate in the first 0.15 s of a batch searches for its peak partly among the samples
// before the batch, which the batch before analysed: a large focal spike there is timed at its
// peak, on the electrode of its focus (T7, cluster 7, the channel labelled t3), with its own
// troughs, wherever the network puts it and wherever the peak lies. Its excerpt holds the EEG
// from 64 samples before its peak to 63 after, also where that begins in the batch before (up to
// 19 + 64 samples before the batch). Each case stands at the same place of three batches; the
// first batch's spike lies before the stream's first sample.
TEST(FyrelModule, ASpikeAtTheStartOfABatchIsFoundOnItsPeak)
{
    // kind:factor:field:peak's batch sample:candidate's distance from the peak
    for (const char *placed : {"spike:8:focal:20:14", "sharp:8:focal:6:10", "spike-wave:8:focal:-4:12", "spike:6:focal:30:-8",
                               "sharp:10:focal:-19:19"}) {
        SCOPED_TRACE(placed);
        Installation inst({"--placed", placed, "--batches", "3", "--seed", "43"});
        ASSERT_TRUE(inst.ok) << inst.error.toStdString();
        std::vector<DorvikSeg> spikes;
        emittedSpikes(inst, spikes);
        const QJsonArray truth = inst.expected.value("truth").toArray();
        ASSERT_EQ(spikes.size(), 2u);
        ASSERT_EQ(truth.size(), 3);
        for (size_t i = 0; i < spikes.size(); ++i) {
            const DorvikSeg &s = spikes[i];
            const double peak = double(s.Begin.cycleNum) * 128.0 + s.Begin.sampleOffset + s.PeaktimeOffset[0] + 128.0;
            EXPECT_LE(std::fabs(peak - truth[int(i) + 1].toArray()[0].toDouble()), 2.0) << "spike " << i << " at " << peak;
            EXPECT_EQ(s.ClusterId, std::vector<double>{7.0}) << "spike " << i;
            EXPECT_GT(s.Duration[0], 8.0) << "spike " << i;
            ASSERT_EQ(s.RawEEGofSpike.size(), size_t(inst.labels.size()) * 128u);
            int off = 0;
            std::string first;
            for (int k = 0; k < inst.labels.size(); ++k)
                for (int j = 0; j < 128; ++j) {
                    const size_t at = size_t(k) * size_t(inst.samples()) + size_t(peak) - 64 + size_t(j);
                    const double want = std::min(32767.0, std::max(-32768.0, std::floor(double(inst.eeg[at]) * 10.0)));
                    if (s.RawEEGofSpike[size_t(k) * 128 + size_t(j)] == qint16(want)) continue;
                    if (off++ == 0)
                        first = "channel " + std::to_string(k) + " sample " + std::to_string(j) + ": "
                                + std::to_string(s.RawEEGofSpike[size_t(k) * 128 + size_t(j)]) + " for " + std::to_string(want);
                }
            EXPECT_EQ(off, 0) << "spike " << i << ", first " << first;
        }
        compareWithModel(inst, 2);
    }
}

TEST(FyrelModule, AShortNetworkOutputFailsEveryBatchAndNeverOverrunsTheBuffers)
{
    Installation inst({"--values", "512", "--batches", "2"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    ModuleRun r(inst, inst.labels);
    ASSERT_NE(r.module, nullptr);
    ASSERT_EQ(r.harness->init(r.error), 0) << r.error.toStdString();
    LogCapture log;
    std::vector<int> failed;
    for (int c = 0; c < inst.expected.value("cycles").toInt(); ++c) {
        r.harness->setCycleTS("Input", inst.cycle(c));
        r.harness->setCycleTS("Input4Visu", inst.cycle(c));
        if (r.harness->runCycle(r.error) != 0) failed.push_back(c);
        EXPECT_TRUE(r.harness->emittedBin("Output").isEmpty());
    }
    // Windows every second cycle from cycle 2: each failed batch is followed by a whole new one
    // (the harness skips cyclic after a failed calculate, so the next window is a cycle later).
    EXPECT_EQ(failed, (std::vector<int>{64, 129}));
    EXPECT_TRUE(log.contains("Module Fyrel:calculate() - result data holds 512 values")) << log.all().toStdString();
}

// Large spikes of every kind on a focal and on a wide field, the network's candidate on each peak:
// the spike's time is its peak on the electrodes where it stands out. With a wide field the common
// average turns the spike over on the electrodes outside it, and their largest swing from peak to
// trough is a shoulder of that turned-over spike, up to 19 samples off the peak.
TEST(FyrelModule, ALargeSpikeIsTimedAtItsPeak)
{
    struct Case
    {
        const char *kind;
        int factor;
        const char *field;
    };
    const Case cases[] = {
        {"spike", 6, "focal"},      {"spike", 8, "focal"},      {"spike", 6, "general"},      {"spike", 8, "general"},
        {"sharp", 6, "focal"},      {"sharp", 8, "focal"},      {"sharp", 6, "general"},      {"sharp", 8, "general"},
        {"spike-wave", 6, "focal"}, {"spike-wave", 8, "focal"}, {"spike-wave", 6, "general"}, {"spike-wave", 8, "general"},
    };
    QStringList placed;
    for (const Case &c : cases) placed << QStringLiteral("%1:%2:%3").arg(QLatin1String(c.kind)).arg(c.factor).arg(QLatin1String(c.field));
    Installation inst({"--placed", placed.join(QLatin1Char(',')), "--batches", "3", "--seed", "43"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    std::vector<DorvikSeg> spikes;
    emittedSpikes(inst, spikes);
    const QJsonArray truth = inst.expected.value("truth").toArray();
    ASSERT_EQ(spikes.size(), size_t(truth.size()));
    for (size_t i = 0; i < spikes.size(); ++i) {
        const DorvikSeg &s = spikes[i];
        const QJsonArray t = truth[int(i)].toArray();
        const Case &c = cases[t[1].toInt()];
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.factor) + "x " + c.field + ", peak at sample " + std::to_string(t[0].toInt()));
        const double peak = double(s.Begin.cycleNum) * 128.0 + s.Begin.sampleOffset + s.PeaktimeOffset[0] + 128.0;
        EXPECT_LE(std::fabs(peak - t[0].toDouble()), 0.05 * 256.0) << "detected at " << peak;
    }
}

// The installation's own network (Resources/fyrel.dat of the build, when the trained network is
// in the tree) on generated spikes of 3 to 6 times the background RMS that training never saw.
// The spikes of the network in the tree over the installation's EEG; with `ecg` its channels
// follow a first channel "ECG" (typed ECG) holding those samples, as a recording hands on its
// heart trace. A non-empty `reliability` (laid out as the installation's EEG) goes with the EEG
// on both inputs, as the pipeline hands the module a gap: samples marked unreliable.
std::vector<DorvikSeg> shippedNetworkSpikes(const Installation &inst, const std::vector<float> &ecg = {},
                                            const std::vector<float> &reliability = {})
{
    std::vector<DorvikSeg> spikes;
    ModuleLibrary lib(QStringLiteral(QUORVEX_APP_DIR "/Modules/libFyrel.so"));
    ModuleBase *m = lib.create("Fyrel", {});
    EXPECT_NE(m, nullptr) << lib.errorText().toStdString();
    if (!m) return spikes;
    ModuleHarness h(m, Rational::Rational<int>(1, 2));
    QString error;
    const QStringList labels = ecg.empty() ? inst.labels : QStringList{QStringLiteral("ECG")} + inst.labels;
    TimeSeriesInfo<2> source = ModuleTest::source(128, int(labels.size()), labels);
    if (!ecg.empty()) source.channels[0].type = ELEC_ECG;
    h.connectTS("Input", source, error);
    h.connectTS("Input4Visu", source, error);
    EXPECT_EQ(h.init(error), 0) << error.toStdString();
    const int cycles = inst.expected.value("cycles").toInt();
    for (int c = 0; c < cycles; ++c) {
        std::vector<float> block = inst.cycle(c);
        if (!ecg.empty()) block.insert(block.begin(), ecg.begin() + c * 128, ecg.begin() + (c + 1) * 128);
        std::vector<float> rel;
        if (!reliability.empty())
            for (int k = 0; k < inst.labels.size(); ++k)
                for (int i = 0; i < 128; ++i)
                    rel.push_back(reliability[size_t(k) * size_t(inst.samples()) + size_t(c * 128 + i)]);
        h.setCycleTS("Input", block, rel);
        h.setCycleTS("Input4Visu", block, rel);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<DorvikSeg> got;
        const QByteArray emitted = h.emittedBin("Output");
        if (!emitted.isEmpty()) {
            EXPECT_EQ(bin2segments(emitted, got), 0);
        }
        spikes.insert(spikes.end(), got.begin(), got.end());
    }
    return spikes;
}

TEST(FyrelModule, TheShippedNetworkFindsGeneratedSpikes)
{
    if (!QFile::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "no trained network in this build";
    Installation inst({"--batches", "4", "--seed", "77"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    // The position counts from the module's cycle; the window it reads ends a cycle later in the
    // stream.
    std::vector<double> peaks;
    for (const DorvikSeg &s : shippedNetworkSpikes(inst))
        peaks.push_back(double(s.Begin.cycleNum) * 128.0 + s.Begin.sampleOffset + s.PeaktimeOffset[0] + 128.0);
    // Spikes in the batches that completed (the first 4 x 8192 samples less the 64 held back).
    int spikes = 0, found = 0;
    for (const QJsonValue v : inst.expected.value("truth").toArray()) {
        const double t = v.toDouble();
        if (t >= 4 * 8192 - 64) continue;
        ++spikes;
        for (double p : peaks)
            if (std::fabs(p - t) <= 0.05 * 256.0) {
                ++found;
                break;
            }
    }
    int falseOnes = 0;
    for (double p : peaks) {
        bool near = false;
        for (const QJsonValue v : inst.expected.value("truth").toArray()) near = near || std::fabs(p - v.toDouble()) <= 0.05 * 256.0;
        if (!near) ++falseOnes;
    }
    // The figures of the network in the tree on this recording (50 of 64, 2 false): a floor that
    // a broken chain from the EEG to the spike positions falls far below. The network's own
    // sensitivity and false rate are measured by tools/spike_net/evaluate.py.
    ASSERT_GT(spikes, 50);
    EXPECT_GE(double(found) / spikes, 0.72) << found << " of " << spikes;
    EXPECT_LE(falseOnes, 6) << falseOnes << " of " << peaks.size();
    std::printf("spikes: %d of %d generated found within 50 ms, %d false\n", found, spikes, falseOnes);
}

// A heart trace beside the EEG is no electrode: its R waves (1 mV, 10 ms wide, 75 a minute, sharper
// and larger than any spike of the EEG) change no spike the network finds, wherever the channel
// stands; the excerpts carry it along with the EEG.
TEST(FyrelModule, AnECGChannelBesideTheEEGMakesNoSpike)
{
    if (!QFile::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "no trained network in this build";
    Installation inst({"--batches", "2", "--seed", "78"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    std::vector<float> ecg(size_t(inst.samples()), 0.0f);
    for (int beat = 100; beat < inst.samples(); beat += 205)
        for (int i = -8; i <= 8; ++i)
            if (beat + i < inst.samples()) ecg[size_t(beat + i)] += float(1000.0 * std::exp(-std::pow(i / 2.5, 2)));
    const std::vector<DorvikSeg> alone = shippedNetworkSpikes(inst), beside = shippedNetworkSpikes(inst, ecg);
    ASSERT_FALSE(alone.empty());
    ASSERT_EQ(beside.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE("spike " + std::to_string(i));
        EXPECT_EQ(beside[i].Begin.cycleNum, alone[i].Begin.cycleNum);
        EXPECT_DOUBLE_EQ(beside[i].Begin.sampleOffset, alone[i].Begin.sampleOffset);
        EXPECT_EQ(beside[i].PeaktimeOffset, alone[i].PeaktimeOffset);
        EXPECT_EQ(beside[i].ACNS_MT2, alone[i].ACNS_MT2);
        EXPECT_EQ(beside[i].Amplitude, alone[i].Amplitude);
        EXPECT_EQ(beside[i].ClusterId, alone[i].ClusterId);
        EXPECT_EQ(beside[i].RawEEGofSpike.size(), alone[i].RawEEGofSpike.size() + 128);
    }
}

// A sample that is not a number in one electrode makes that electrode an artefact of the windows
// that hold it, as an infinite one does: the other electrodes' spikes stay as they are.
TEST(FyrelModule, ASampleThatIsNotANumberIsAnArtefactOfItsElectrode)
{
    if (!QFile::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "no trained network in this build";
    Installation inst({"--batches", "2", "--seed", "78"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    const size_t at = 5000;
    inst.eeg[at] = std::numeric_limits<float>::infinity();
    const std::vector<DorvikSeg> infinite = shippedNetworkSpikes(inst);
    inst.eeg[at] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<DorvikSeg> notANumber = shippedNetworkSpikes(inst);
    ASSERT_FALSE(infinite.empty());
    ASSERT_EQ(notANumber.size(), infinite.size());
    for (size_t i = 0; i < infinite.size(); ++i) {
        SCOPED_TRACE("spike " + std::to_string(i));
        EXPECT_EQ(notANumber[i].Begin.cycleNum, infinite[i].Begin.cycleNum);
        EXPECT_DOUBLE_EQ(notANumber[i].Begin.sampleOffset, infinite[i].Begin.sampleOffset);
        EXPECT_EQ(notANumber[i].ACNS_MT2, infinite[i].ACNS_MT2);
    }
}

// A gap reaches the module as the filter and the resampler before it hand it on: samples held at
// 0 and marked unreliable, never as samples that are not a number. Those samples make their
// electrode an artefact of the windows that hold them, as samples that are not a number do,
// instead of the network seeing the signal step to 0 and back.
TEST(FyrelModule, SamplesMarkedUnreliableAreAnArtefactOfTheirElectrodeAsNotANumberIs)
{
    if (!QFile::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "no trained network in this build";
    Installation inst({"--batches", "2", "--seed", "78"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    const std::vector<float> eeg = inst.eeg;
    std::vector<float> reliability(eeg.size(), 1.0f);
    // 40 samples of the first electrode, and a second electrode's stretch across a window's end.
    const size_t n = size_t(inst.samples());
    const std::vector<std::pair<size_t, size_t>> gaps = {{5000, 40}, {3 * n + 10230, 30}};
    for (const auto &gap : gaps)
        for (size_t i = gap.first; i < gap.first + gap.second; ++i) inst.eeg[i] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<DorvikSeg> notANumber = shippedNetworkSpikes(inst);
    for (const auto &gap : gaps)
        for (size_t i = gap.first; i < gap.first + gap.second; ++i) {
            inst.eeg[i] = 0.0f;
            reliability[i] = 0.0f;
        }
    const std::vector<DorvikSeg> unreliable = shippedNetworkSpikes(inst, {}, reliability);
    ASSERT_FALSE(notANumber.empty());
    ASSERT_EQ(unreliable.size(), notANumber.size());
    for (size_t i = 0; i < notANumber.size(); ++i) {
        SCOPED_TRACE("spike " + std::to_string(i));
        EXPECT_EQ(unreliable[i].Begin.cycleNum, notANumber[i].Begin.cycleNum);
        EXPECT_DOUBLE_EQ(unreliable[i].Begin.sampleOffset, notANumber[i].Begin.sampleOffset);
        EXPECT_EQ(unreliable[i].ACNS_MT2, notANumber[i].ACNS_MT2);
        EXPECT_EQ(unreliable[i].Amplitude, notANumber[i].Amplitude);
        EXPECT_EQ(unreliable[i].RawEEGofSpike, notANumber[i].RawEEGofSpike);
    }
}

TEST(FyrelModule, InitRefusals)
{
    Installation inst({"--batches", "1"});
    ASSERT_TRUE(inst.ok) << inst.error.toStdString();
    struct Case
    {
        const char *name;
        QStringList labels;
        int spc;
        const char *message;
    } cases[] = {
        {"no channels", {}, 128, "Module Fyrel: init() - connector \"Input\" has no channels."},
        {"100 samples per cycle", inst.labels, 100, "Module Fyrel: SamplesPerCycle need to be a multiple of m_samplesperstride(256)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRun r(inst, c.labels, c.spc);
        ASSERT_NE(r.module, nullptr);
        LogCapture log;
        EXPECT_NE(r.harness->init(r.error), 0);
        EXPECT_TRUE(log.contains(QLatin1String(c.message))) << log.all().toStdString();
    }
    {
        SCOPED_TRACE("second init");
        ModuleRun r(inst, inst.labels);
        ASSERT_EQ(r.harness->init(r.error), 0) << r.error.toStdString();
        // What the first init published: 256 samples per second, 320 samples of delay, the
        // channels as labelled (t3 too) and the cluster list.
        s_ParamBlockType1 block;
        ASSERT_EQ(xml2param(QString::fromUtf8(r.harness->outputBin("Output")->getParameterBlock()), block), 0);
        EXPECT_EQ(r.harness->outputBin("Output")->getSubtype(), QLatin1String("DorvikParamBlockType1"));
        EXPECT_DOUBLE_EQ(block.samplesPerSecond, 256.0);
        EXPECT_EQ(block.samplesPerCycle, 128);
        EXPECT_DOUBLE_EQ(block.maxSegmentDelay, 1.25);
        EXPECT_DOUBLE_EQ(block.EEGMultiFactor, 10.0);
        EXPECT_EQ(block.electrodes, std::vector<QString>(inst.labels.begin(), inst.labels.end()));
        EXPECT_EQ(block.electrodes4Clusters.size(), 19u);
        LogCapture log;
        EXPECT_EQ(r.module->init(), -1);
        EXPECT_TRUE(log.contains("Module Fyrel: init() - the module is already initialised.")) << log.all().toStdString();
    }
    {
        // A network file that ends at a block boundary deciphers without complaint; with fewer
        // bytes than the network's size it is refused, also when the graph in it is still whole:
        // the file cut inside the filler, and the graph filled up to 16384 bytes only.
        const QString model = inst.dir.path() + "/Resources/fyrel.dat";
        QFile whole(model);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        whole.close();
        ASSERT_GE(bytes.size(), 5380663);
        QString error;
        const QString shortModel = inst.dir.path() + "/short.dat";
        ASSERT_TRUE(run(QStringLiteral(QUORVEX_APP_DIR "/orv-cipher"),
                        {QStringLiteral("encipher-model"), inst.dir.path() + "/fyrel.onnx", shortModel,
                         QStringLiteral("16384")},
                        error))
            << error.toStdString();
        QFile filled(shortModel);
        ASSERT_TRUE(filled.open(QIODevice::ReadOnly));
        const QByteArray filledBytes = filled.readAll();
        ASSERT_EQ(filledBytes.size(), 16384);
        for (const QByteArray &content : {bytes.left(5380656), filledBytes}) {
            SCOPED_TRACE(content.size());
            QFile cut(model);
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(cut.write(content), content.size());
            cut.close();
            ModuleRun r(inst, inst.labels);
            LogCapture log;
            EXPECT_NE(r.harness->init(r.error), 0);
            EXPECT_TRUE(log.contains(QStringLiteral("Fyrel::initTensorFlow - the network file %1 holds %2 bytes, fewer "
                                                    "than the 5380663 of the network.")
                                         .arg(model)
                                         .arg(content.size())))
                << log.all().toStdString();
            EXPECT_TRUE(log.contains("Module Fyrel: init() - Failed to initialize tensor flow.")) << log.all().toStdString();
        }
    }
    {
        // A FIFO without a writer is refused, not waited on: a module that waits is released by
        // the guard and fails the case.
        SCOPED_TRACE("a FIFO for the model file");
        const QString model = inst.dir.path() + "/Resources/fyrel.dat";
        ASSERT_TRUE(QFile::remove(model));
        ASSERT_TRUE(FifoGuard::make(model));
        ModuleRun r(inst, inst.labels);
        LogCapture log;
        {
            FifoGuard guard(model, std::chrono::seconds(5));
            EXPECT_NE(r.harness->init(r.error), 0);
            EXPECT_FALSE(guard.finish()) << "the module waited for a writer";
        }
        EXPECT_TRUE(log.contains(QStringLiteral("tf_utils - Fyrel::initTensorFlow - error opening file \"%1\" for read. "
                                                "Error: \"not a regular file but a FIFO\"")
                                     .arg(model)))
            << log.all().toStdString();
        EXPECT_TRUE(log.contains("Fyrel::initTensorFlow - Can't load graph.")) << log.all().toStdString();
    }
    {
        SCOPED_TRACE("no model file");
        QFile::remove(inst.dir.path() + "/Resources/fyrel.dat");
        ModuleRun r(inst, inst.labels);
        LogCapture log;
        EXPECT_NE(r.harness->init(r.error), 0);
        EXPECT_TRUE(log.contains("Fyrel::initTensorFlow - Can't load graph.")) << log.all().toStdString();
        EXPECT_TRUE(log.contains("Module Fyrel: init() - Failed to initialize tensor flow.")) << log.all().toStdString();
    }
}

}  // namespace
