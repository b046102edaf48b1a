// The beat rules of the ECG analyser with candidates placed by hand on a clean ECG: two beats
// closer than the shortest RR interval, the long interval between two short ones, and the
// heart-rate increase decision against its baseline.
#include "ModuleTestSupport.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <random>

using namespace ModuleTest;

namespace {

constexpr int kSpc = 128;
constexpr double kFs = 256.0;

struct Beat
{
    double time;
    double amplitude;
};

struct Result
{
    std::vector<DorvikSeg> beats;   // OutputDet, in order
    std::vector<DorvikSeg> events;  // Output
    std::vector<float> rr;          // OutputCont "RR" of the cycles with new values
};

// Narrow R waves on a flat line, one candidate segment per beat (+-10 samples, channel 1,
// amplitude as given), handed over once the ECG past its end has arrived.
Result analyse(const std::vector<Beat> &beats, const std::map<QString, QString> &params)
{
    Result result;
    LoadedModule m("Ulvane", "U", params);
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    TimeSeriesInfo<2> ecg = source(kSpc, 1, {"ECG"});
    s_ParamBlockType1 p;
    p.samplesPerCycle = kSpc;
    p.samplesPerSecond = kFs;
    p.maxSegmentDelay = 1.0;
    p.maxSegmentLength = 0.5;
    p.channels.emplace_back("ECG", "");
    QByteArray xml;
    param2xml(p, xml);
    EXPECT_EQ(h.connectTS("ECG", ecg, error), 0);
    EXPECT_EQ(h.connectBin("Input", "DorvikParamBlockType1", xml, error), 0);
    EXPECT_EQ(h.init(error), 0) << error.toStdString();
    const double end = beats.back().time + 5.0;
    const int cycles = int(end * kFs / kSpc) + 1;
    h.setCycleTS("ECG", std::vector<float>(kSpc, 0.0f), std::vector<float>(kSpc, 0.0f));
    EXPECT_EQ(h.runCycle(error), 0);
    size_t next = 0;
    double id = 1;
    for (int c = 1; c <= cycles; ++c) {
        std::vector<float> block(kSpc, 0.0f);
        for (int r = 0; r < kSpc; ++r) {
            const double t = ((c - 1) * kSpc + r) / kFs;
            for (const Beat &b : beats)
                if (std::fabs(t - b.time) < 0.05) block[size_t(r)] += float(b.amplitude * std::exp(-0.5 * std::pow((t - b.time) / 0.008, 2)));
        }
        h.setCycleTS("ECG", block);
        std::vector<DorvikSeg> candidates;
        while (next < beats.size() && std::lround(beats[next].time * kFs) + 12 < c * kSpc) {
            const long long peak = std::lround(beats[next].time * kFs);
            DorvikSeg s;
            s.Begin = {quint32((peak - 10) / kSpc), double((peak - 10) % kSpc), quint32(kSpc)};
            s.End = {quint32((peak + 10) / kSpc), double((peak + 10) % kSpc), quint32(kSpc)};
            s.Id = {id++};
            s.channels = {1};
            s.Amplitude = {beats[next].amplitude};
            candidates.push_back(s);
            ++next;
        }
        QByteArray bin;
        segments2bin(candidates, bin);
        h.setCycleBin("Input", bin);
        EXPECT_EQ(h.runCycle(error), 0) << error.toStdString();
        std::vector<DorvikSeg> out;
        bin2segments(h.emittedBin("OutputDet"), out);
        result.beats.insert(result.beats.end(), out.begin(), out.end());
        bin2segments(h.emittedBin("Output"), out);
        result.events.insert(result.events.end(), out.begin(), out.end());
        const std::vector<float> cont = h.emitted("OutputCont");
        if (cont.size() == 4 && cont[3] == 1.0f) result.rr.push_back(cont[1]);
    }
    return result;
}

double timeOf(const DorvikSeg &s)
{
    return (s.Begin.cycleNum * double(s.Begin.samplesPerCycle) + s.Begin.sampleOffset) / kFs;
}

const DorvikSeg *beatNear(const Result &r, double t)
{
    for (const DorvikSeg &s : r.beats)
        if (std::fabs(timeOf(s) - t) < 0.02) return &s;
    return nullptr;
}

std::vector<Beat> regular(double from, double to, double rr, double amplitude = 1000)
{
    std::vector<Beat> beats;
    for (double t = from; t < to - 1e-9; t += rr) beats.push_back({t, amplitude});
    return beats;
}

}  // namespace

// A beat 0.2 s after its predecessor (shortest RR 0.3 s): a smaller one is dropped; an equal or
// larger one replaces the earlier beat and its RR spans both intervals.
TEST(UlvaneRules, BeatsCloserThanShortestInterval)
{
    for (double amplitude : {500.0, 1000.0}) {
        std::vector<Beat> beats = regular(2.0, 30.0, 1.0);
        beats.push_back({20.2, amplitude});
        std::sort(beats.begin(), beats.end(), [](const Beat &a, const Beat &b) { return a.time < b.time; });
        const Result r = analyse(beats, {});
        SCOPED_TRACE(amplitude);
        if (amplitude < 1000) {
            EXPECT_EQ(beatNear(r, 20.2), nullptr);
            ASSERT_NE(beatNear(r, 20.0), nullptr);
            ASSERT_NE(beatNear(r, 21.0), nullptr);
            EXPECT_NEAR(beatNear(r, 21.0)->Duration[0], 1.0, 0.01);
        } else {
            EXPECT_EQ(beatNear(r, 20.0), nullptr);
            ASSERT_NE(beatNear(r, 20.2), nullptr);
            EXPECT_NEAR(beatNear(r, 20.2)->Duration[0], 1.2, 0.01);
            ASSERT_NE(beatNear(r, 21.0), nullptr);
            EXPECT_NEAR(beatNear(r, 21.0)->Duration[0], 0.8, 0.01);
        }
        for (const DorvikSeg &s : r.beats) EXPECT_EQ(s.spikeType[0], 1.0);
    }
}

// RR 0.6, 1.2, 0.6 on the last three valid beats: the middle one is a missed beat and its RR
// becomes 0; 0.6, 1.1, 0.6 keeps all three.
TEST(UlvaneRules, LongIntervalBetweenTwoShortOnes)
{
    for (double longRR : {1.2, 1.1}) {
        std::vector<Beat> beats = regular(2.0, 20.0, 0.6);
        const double t0 = beats.back().time;
        beats.push_back({t0 + longRR, 1000});
        for (double t = t0 + longRR + 0.6; t < t0 + longRR + 6.0; t += 0.6) beats.push_back({t, 1000});
        const Result r = analyse(beats, {});
        const DorvikSeg *middle = beatNear(r, t0 + longRR);
        ASSERT_NE(middle, nullptr) << longRR;
        EXPECT_NEAR(middle->Duration[0], longRR > 1.14 ? 0.0 : longRR, 0.01) << longRR;
        ASSERT_NE(beatNear(r, t0 + longRR + 0.6), nullptr);
        EXPECT_NEAR(beatNear(r, t0 + longRR + 0.6)->Duration[0], 0.6, 0.01);
    }
}

// A pause (no R wave for 2 s or more) between regular beats is no missed beat: its RR stays on
// the beat and shows on the "RR" channel, up to the longest RR the lowest rate allows (3 s at
// 20 bpm); beyond that it is dropped.
TEST(UlvaneRules, PauseShowsInTheRROutput)
{
    struct Case { double rr, pause; const char *bpmMin; double expected; };
    for (const Case &c : std::vector<Case>{{0.8, 3.0, "20", 3.0}, {1.0, 2.5, "20", 2.5}, {1.5, 3.0, "20", 3.0},
                                           {0.8, 2.0, "40", 0.0}}) {
        std::vector<Beat> beats = regular(2.0, 20.0, c.rr);
        const double t0 = beats.back().time;
        beats.push_back({t0 + c.pause, 1000});
        for (double t = t0 + c.pause + c.rr; t < t0 + c.pause + 10.0; t += c.rr) beats.push_back({t, 1000});
        const Result r = analyse(beats, {{"BPMMIN", c.bpmMin}});
        SCOPED_TRACE(std::to_string(c.rr) + " s beats, pause " + std::to_string(c.pause) + " s");
        const DorvikSeg *after = beatNear(r, t0 + c.pause);
        ASSERT_NE(after, nullptr);
        EXPECT_NEAR(after->Duration[0], c.expected, 0.01);
        ASSERT_FALSE(r.rr.empty());
        EXPECT_NEAR(*std::max_element(r.rr.begin(), r.rr.end()), c.expected > 0 ? c.expected : c.rr, 0.01);
    }
}

// 330 s at 70 bpm, then 100 s at a higher rate: 112 bpm exceeds 70 x 1.3 + 20 = 111 and 80, so a
// decision event with the baseline mean and the activation quantile is written; 105 bpm writes
// none, and ESD_BPM_ACT_NUM 0 switches the decision off.
TEST(UlvaneRules, HeartRateIncreaseDecision)
{
    struct Case { double rate; const char *actNum; bool event; };
    for (const Case &c : std::vector<Case>{{112, "20", true}, {105, "20", false}, {112, "0", false}}) {
        std::vector<Beat> beats = regular(2.0, 332.0, 60.0 / 70.0);
        const std::vector<Beat> fast = regular(beats.back().time + 60.0 / c.rate, 432.0, 60.0 / c.rate);
        beats.insert(beats.end(), fast.begin(), fast.end());
        const Result r = analyse(beats, {{"ESD_BPM_ACT_NUM", c.actNum}});
        SCOPED_TRACE(testing::Message() << c.rate << " bpm, ESD_BPM_ACT_NUM " << c.actNum);
        EXPECT_EQ(!r.events.empty(), c.event);
        for (const DorvikSeg &e : r.events) {
            ASSERT_EQ(e.SpikeFeat.size(), 2u);
            EXPECT_NEAR(e.SpikeFeat[0], 70.0, 0.5);
            EXPECT_NEAR(e.SpikeFeat[1], c.rate, 0.5);
            EXPECT_GT(timeOf(e), 332.0);
        }
        // The rate itself follows the beats.
        const DorvikSeg *late = beatNear(r, fast[fast.size() - 20].time);
        ASSERT_NE(late, nullptr);
        EXPECT_NEAR(late->Frequency[0], c.rate, 0.5);
    }
}

// Irregular RR intervals: every written beat's modified CSI, once 90 intervals lie behind it,
// is numpy's index of its last 100 (or fewer) intervals; before that it is 0.
TEST(UlvaneRules, ModifiedCsiMatchesNumpy)
{
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> jitter(-0.08, 0.08);
    std::vector<Beat> beats;
    for (double t = 2.0; t < 140.0; t += 0.8 + jitter(gen)) beats.push_back({t, 1000});
    const Result r = analyse(beats, {});
    ASSERT_GT(r.beats.size(), 150u);
    std::vector<float> rr;
    for (size_t i = 1; i < r.beats.size(); ++i) rr.push_back(float(r.beats[i].Duration[0]));
    QString error;
    const std::vector<double> expected = reference("csi", QJsonObject{{"channels", 1}, {"count", 100}, {"least", 90}}, rr, error);
    ASSERT_EQ(expected.size(), rr.size() - 89) << error.toStdString();
    for (size_t i = 1; i < r.beats.size(); ++i) {
        const double csi = r.beats[i].isNegative[0];
        if (i < 90) {
            EXPECT_EQ(csi, 0.0) << i;  // fewer than 90 intervals
        } else {
            EXPECT_NEAR(csi, expected[i - 90], 1e-3 * expected[i - 90]) << i;
        }
    }
}
