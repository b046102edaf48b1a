// The rhythmic and periodic pattern detector on generated bipolar EEG (tests/fixtures/
// eeg_generator.py: the double banana of a 10-20 recording with a 1/f background), chained
// into the localisation module as the trend pipeline chains them: the ACNS main terms, the
// frequency, the side, the segment contract the consumers read, and broken input.
#include "ModuleTestSupport.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace ModuleTest;

namespace {

constexpr int kSpc = 128;  // 256 Hz, half-second cycles
constexpr double kFs = 256.0;

struct Recording
{
    int channels = 0;
    int samples = 0;
    std::vector<float> data;  // channel after channel
    QStringList pos, neg;
};

Recording generate(const QStringList &args)
{
    Recording rec;
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("eeg"));
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/eeg_generator.py"), dir} + args, QByteArray(),
        &out, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    for (const QString &line : QString::fromUtf8(QuorvexTest::readFile(dir + "/labels.txt")).split('\n', Qt::SkipEmptyParts)) {
        rec.pos << line.section(' ', 0, 0);
        rec.neg << line.section(' ', 1, 1);
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/eeg.f32");
    rec.data.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(rec.data.data(), bytes.constData(), rec.data.size() * sizeof(float));
    rec.channels = int(rec.pos.size());
    rec.samples = rec.channels ? int(rec.data.size()) / rec.channels : 0;
    return rec;
}

TimeSeriesInfo<2> bipolarSource(const Recording &rec, int delay = 0)
{
    TimeSeriesInfo<2> info = source(kSpc, rec.channels, rec.pos, Rational::Rational<int>(delay, 1));
    for (int c = 0; c < rec.channels; ++c) info.channels[size_t(c)].reference = rec.neg[c];
    return info;
}

struct Emitted
{
    DorvikSeg segment;
    long long newest;  // newest input position of the cycle that delivered it
};

struct Result
{
    bool initialised = false;
    s_ParamBlockType1 block;
    std::vector<Emitted> patterns;
    std::vector<DorvikSeg> localised;
};

// Runs the detector, and the localisation module behind it, over the recording: a priming cycle
// first, so that positions are sample indexes of the recording, then one cycle per 128 samples.
Result run(const Recording &rec, const std::vector<float> &reliability = {},
           const std::map<QString, QString> &params = {}, int delay = 0)
{
    Result r;
    LoadedModule patterns("RhythmicPatterns", "Patterns", params);
    LoadedModule hovrin("Hovrin", "Hovrin");
    EXPECT_TRUE(patterns.get()) << patterns.loadError().toStdString();
    if (!patterns.get() || !hovrin.get()) return r;
    ModuleHarness front(patterns.get(), Rational::Rational<int>(1, 2));
    ModuleHarness back(hovrin.get(), Rational::Rational<int>(1, 2));
    QString error;
    EXPECT_EQ(front.connectTS("EEG", bipolarSource(rec, delay), error), 0) << error.toStdString();
    if (front.init(error) != 0) {
        ADD_FAILURE() << error.toStdString();
        return r;
    }
    const ConnectorBin *out = front.outputBin("Output");
    EXPECT_EQ(xml2param(QString::fromUtf8(out->getParameterBlock()), r.block), 0);
    EXPECT_EQ(back.connectBin("Input", out->getSubtype(), out->getParameterBlock(), error), 0);
    EXPECT_EQ(back.init(error), 0) << error.toStdString();
    r.initialised = true;

    // After the recording, absent samples for the delay the block declares and one cycle more,
    // as the pipeline runner ends a recording: patterns still going at its end are reported.
    const int cycles = rec.samples / kSpc;
    const int tail = int(std::ceil(r.block.maxSegmentDelay * kFs / kSpc)) + 1;
    std::vector<float> block(size_t(kSpc) * size_t(rec.channels)), rel(block.size());
    for (int k = 0; k <= cycles + tail; ++k) {
        const bool recorded = k > 0 && k <= cycles;
        for (int c = 0; c < rec.channels; ++c)
            for (int i = 0; i < kSpc; ++i) {
                const size_t at = size_t(c) * size_t(rec.samples) + size_t((k - 1) * kSpc + i);
                block[size_t(c) * kSpc + size_t(i)] = recorded ? rec.data[at] : 0.0f;
                rel[size_t(c) * kSpc + size_t(i)] = !recorded ? 0.0f : reliability.empty() ? 1.0f : reliability[at];
            }
        front.setCycleTS("EEG", block, rel);
        if (front.runCycle(error) != 0) {
            ADD_FAILURE() << error.toStdString();
            return r;
        }
        const QByteArray bin = front.emittedBin("Output");
        std::vector<DorvikSeg> segs;
        EXPECT_EQ(bin2segments(bin, segs), 0);
        for (DorvikSeg &s : segs) r.patterns.push_back({s, (long long)k * kSpc - 1});
        back.setCycleBin("Input", bin);
        EXPECT_EQ(back.runCycle(error), 0) << error.toStdString();
        std::vector<DorvikSeg> localised;
        EXPECT_EQ(bin2segments(back.emittedBin("Output"), localised), 0);
        r.localised.insert(r.localised.end(), localised.begin(), localised.end());
    }
    return r;
}

double position(const s_Cyple &c)
{
    return double(c.cycleNum) * c.samplesPerCycle + c.sampleOffset;
}

// The side of an electrode label by the 10-20 numbering: 'l' odd, 'r' even, 'm' midline.
char side(const QString &label)
{
    const QChar last = label.back();
    if (!last.isDigit()) return 'm';
    return last.digitValue() % 2 ? 'l' : 'r';
}

struct Case
{
    const char *name;
    QStringList events;
    const char *term;  // null: nothing may be reported
    double frequency;
    double start, end;  // seconds
    const char *mainTerm, *orientation;  // orientation "" for generalised patterns: not checked
    bool midline = false;  // a field reaching the midline may list midline electrodes
    int seed = 0;          // the generator's seed; 0: QUORVEX_PATTERN_SEED or 7
};

// Printed by its name only, so test listings stay readable and stable.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class RhythmicPatternsScenario : public ::testing::TestWithParam<Case>
{
};

TEST_P(RhythmicPatternsScenario, ReportsTheGeneratedPatternOnly)
{
    const Case &c = GetParam();
    // QUORVEX_PATTERN_SEED generates other recordings (here and for the independent trains);
    // cases of their own seed keep it.
    const char *seedText = std::getenv("QUORVEX_PATTERN_SEED");
    const QString seed = c.seed ? QString::number(c.seed) : seedText ? QString(seedText) : QStringLiteral("7");
    QStringList args = {"--seconds", "64", "--seed", seed};
    for (const QString &e : c.events) args << "--event" << e;
    const Recording rec = generate(args);
    ASSERT_EQ(rec.channels, 18);
    const Result r = run(rec);
    ASSERT_TRUE(r.initialised);
    if (!c.term) {
        for (const Emitted &e : r.patterns)
            ADD_FAILURE() << "unexpected " << e.segment.ACNS_MT2.toStdString() << " at "
                          << position(e.segment.Begin) / kFs << " s, " << e.segment.Frequency[0] << " Hz";
        return;
    }
    ASSERT_FALSE(r.patterns.empty());
    // The generator's first discharge lies half an interval after the event's start.
    const double onset = c.start + (std::string(c.term) == "PD" ? 0.5 / c.frequency : 0.0);
    double covered = 0.0, lastId = 0.0, firstBegin = std::numeric_limits<double>::max();
    for (const Emitted &e : r.patterns) {
        const DorvikSeg &s = e.segment;
        const double begin = position(s.Begin), end = position(s.End);
        SCOPED_TRACE(QStringLiteral("%1 %2..%3 s, %4 Hz").arg(s.ACNS_MT2).arg(begin / kFs).arg(end / kFs)
                         .arg(s.Frequency.empty() ? -1.0 : s.Frequency[0]).toStdString());
        EXPECT_EQ(s.ACNS_MT2.toStdString(), c.term);
        ASSERT_EQ(s.Frequency.size(), 1u);
        EXPECT_NEAR(s.Frequency[0], c.frequency, 0.25);
        EXPECT_EQ(s.ACNS_MOD_FREQ, QString::number(s.Frequency[0], 'f', 1) + QStringLiteral(" Hz"));
        // A train is dated by its discharges, a rhythm by the spectra that hold it (half their
        // averaged span back).
        EXPECT_GE(begin, (std::string(c.term) == "PD" ? onset - 3.0 : c.start - 5.0) * kFs);
        EXPECT_LE(end, (c.end + 5.0) * kFs);
        EXPECT_LE(end - begin, r.block.maxSegmentLength * kFs);
        // It left no later than the parameter block promises.
        EXPECT_LE(double(e.newest) - end, r.block.maxSegmentDelay * kFs);
        EXPECT_GE(double(e.newest), end);
        ASSERT_EQ(s.Id.size(), 1u);
        EXPECT_GT(s.Id[0], lastId);
        lastId = s.Id[0];
        ASSERT_EQ(s.Amplitude.size(), 1u);
        EXPECT_TRUE(std::isfinite(s.Amplitude[0]) && s.Amplitude[0] > 5.0) << s.Amplitude[0];
        ASSERT_EQ(s.Nwaves.size(), 1u);
        EXPECT_NEAR(s.Nwaves[0], (end - begin) / kFs * s.Frequency[0], 1.0);
        ASSERT_EQ(s.TransMtx.size(), size_t(rec.channels));
        ASSERT_EQ(s.AmplitudeDistribution.size(), r.block.electrodes.size());
        ASSERT_FALSE(s.channels.empty());
        // The derivation that carries the pattern most strongly has it in TransMtx, and the
        // listed electrodes lie on the generated side.
        const size_t strongest = size_t(std::max_element(s.TransMtx.begin(), s.TransMtx.end()) - s.TransMtx.begin());
        EXPECT_DOUBLE_EQ(s.TransMtx[strongest], s.Amplitude[0]);
        for (double index : s.channels) {
            ASSERT_LT(size_t(index), r.block.electrodes.size());
            const char electrodeSide = side(r.block.electrodes[size_t(index)]);
            if ((*c.orientation == 'l' || *c.orientation == 'r') && !(c.midline && electrodeSide == 'm')) {
                EXPECT_EQ(electrodeSide, *c.orientation) << r.block.electrodes[size_t(index)].toStdString();
            }
        }
        if (*c.orientation == 'l' || *c.orientation == 'r') {
            EXPECT_EQ(side(rec.pos[int(strongest)]), *c.orientation);
        }
        covered += std::min(end, c.end * kFs) - std::max(begin, c.start * kFs);
        firstBegin = std::min(firstBegin, begin);
    }
    EXPECT_GE(covered, 0.6 * (c.end - c.start) * kFs);
    ASSERT_EQ(r.localised.size(), r.patterns.size());
    double hz = 0.0;
    for (const Emitted &e : r.patterns) hz += e.segment.Frequency[0] / double(r.patterns.size());
    std::printf("%s: truth %s %.2f Hz %s%s, ours %s %.2f Hz %s%s, error %+.3f Hz, covered %.0f %%, onset %+.2f s\n", c.name,
                c.term, c.frequency, c.mainTerm, c.orientation, r.patterns.front().segment.ACNS_MT2.toLatin1().constData(), hz,
                r.localised.front().ACNS_MT1.toLatin1().constData(), r.localised.front().Orientation.toLatin1().constData(),
                hz - c.frequency, 100.0 * covered / ((c.end - c.start) * kFs), firstBegin / kFs - onset);
    for (const DorvikSeg &s : r.localised) {
        EXPECT_EQ(s.ACNS_MT1.toStdString(), c.mainTerm);
        if (*c.orientation) {
            EXPECT_EQ(s.Orientation.toStdString(), c.orientation);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedEeg, RhythmicPatternsScenario,
    ::testing::Values(
        Case{"LeftPeriodicDischarges1Hz", {"pd:10:50:1:200:left"}, "PD", 1.0, 10, 50, "L", "l"},
        Case{"RightPeriodicDischarges1_5Hz", {"pd:12:48:1.5:200:right"}, "PD", 1.5, 12, 48, "L", "r"},
        Case{"GeneralisedRhythmicDelta2Hz", {"rhythmic:10:50:2:150:general"}, "RDA", 2.0, 10, 50, "G", ""},
        Case{"RhythmicThetaRun6Hz", {"rhythmic:15:45:6:120:general"}, "RTA", 6.0, 15, 45, "G", ""},
        // Lateralised by the discharges' own field, not by the fast activity riding on them.
        Case{"RightFrontoCentralDischargesWithFastActivity", {"pdfast:10:55:1:200:right-fc"}, "PD", 1.0, 10, 55, "L", "r", true},
        Case{"RightFrontoCentralSlowDischargesWithFastActivity", {"pdfast:10:55:0.7:300:right-fc"}, "PD", 0.7, 10, 55, "L", "r", true},
        Case{"LeftFrontoCentralDischargesWithFastActivity", {"pdfast:10:55:1.5:200:left-fc"}, "PD", 1.5, 10, 55, "L", "l", true},
        Case{"NormalBackground", {}, nullptr, 0, 0, 0, "", ""},
        // Recordings that showed faults: every other wave of a rhythm taken for discharges at
        // half its rate; slow trains beside background waves that recur at twice their rate, or
        // that lead them at their rate and date them early.
        Case{"GeneralisedRhythmicDelta2HzSeed7101", {"rhythmic:10:50:2:150:general"}, "RDA", 2.0, 10, 50, "G", "", false, 7101},
        Case{"RightFrontoCentralSlowDischargesSeed7111", {"pdfast:10:55:0.7:300:right-fc"}, "PD", 0.7, 10, 55, "L", "r", true, 7111},
        Case{"RightFrontoCentralSlowDischargesSeed7115", {"pdfast:10:55:0.7:300:right-fc"}, "PD", 0.7, 10, 55, "L", "r", true, 7115},
        Case{"RightFrontoCentralSlowDischargesSeed7117", {"pdfast:10:55:0.7:300:right-fc"}, "PD", 0.7, 10, 55, "L", "r", true, 7117}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Two periodic trains of their own, one per hemisphere at different rates: each is reported as a
// lateralised train of its side and rate, dated by its first discharge, over most of its
// length; neither swallows the other and their overlap makes no third train.
class RhythmicPatternsTrains : public ::testing::TestWithParam<int>
{
};

TEST_P(RhythmicPatternsTrains, IndependentTrainsOverBothHemispheres)
{
    // Seed 0: QUORVEX_PATTERN_SEED or 21; the others are recordings that showed faults.
    const char *seedText = std::getenv("QUORVEX_PATTERN_SEED");
    const QString seed = GetParam() ? QString::number(GetParam()) : seedText ? QString(seedText) : QStringLiteral("21");
    const Recording rec = generate({"--seconds", "70", "--seed", seed, "--event", "pd:8:66:1.0:200:left", "--event",
                                    "pd:8:66:0.7:200:right"});
    const Result r = run(rec);
    ASSERT_TRUE(r.initialised);
    struct Train { double hz; const char *orientation; double covered = 0.0, begin = 1e9; };
    Train trains[2] = {{1.0, "l"}, {0.7, "r"}};
    ASSERT_EQ(r.localised.size(), r.patterns.size());
    for (const DorvikSeg &s : r.localised) {
        const double begin = position(s.Begin) / kFs, end = position(s.End) / kFs;
        SCOPED_TRACE(QStringLiteral("%1%2 %3 %4..%5 s, %6 Hz").arg(s.ACNS_MT1, s.ACNS_MT2, s.Orientation).arg(begin).arg(end)
                         .arg(s.Frequency[0]).toStdString());
        EXPECT_EQ(s.ACNS_MT2, QStringLiteral("PD"));
        Train &t = std::fabs(s.Frequency[0] - 1.0) < std::fabs(s.Frequency[0] - 0.7) ? trains[0] : trains[1];
        EXPECT_NEAR(s.Frequency[0], t.hz, 0.05);
        EXPECT_EQ(s.ACNS_MT1, QStringLiteral("L"));
        EXPECT_EQ(s.Orientation.toStdString(), t.orientation);
        t.covered += std::min(end, 66.0) - std::max(begin, 8.0);
        t.begin = std::min(t.begin, begin);
        std::printf("independent trains: truth PD %.1f Hz L%s, ours %s%s %.3f Hz %s, %.1f..%.1f s\n", t.hz, t.orientation,
                    s.ACNS_MT1.toLatin1().constData(), s.ACNS_MT2.toLatin1().constData(), s.Frequency[0],
                    s.Orientation.toLatin1().constData(), begin, end);
    }
    for (const Train &t : trains) {
        EXPECT_GE(t.covered, 0.8 * 58.0) << t.hz << " Hz";
        // The generator's first discharge lies half an interval after the start.
        EXPECT_GE(t.begin, 8.0 + 0.5 / t.hz - 3.0) << t.hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedEeg, RhythmicPatternsTrains, ::testing::Values(0, 7105, 7112, 7114, 7117),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param ? "Seed" + std::to_string(info.param) : std::string("DefaultSeed");
                         });

// Awake EEG: a reactive posterior dominant rhythm (background, not a rhythmic pattern), eye
// blinks over the frontopolar electrodes and chewing bursts over the temporal ones. The
// patterns reported stay under 30 s per hour of recording.
TEST(RhythmicPatternsAwake, AwakeBackgroundWithArtefactsIsNoPattern)
{
    // QUORVEX_AWAKE_SEED and QUORVEX_AWAKE_MINUTES measure other and longer recordings (chewing
    // episodes every four minutes).
    const char *seedText = std::getenv("QUORVEX_AWAKE_SEED"), *minutesText = std::getenv("QUORVEX_AWAKE_MINUTES");
    const int minutes = minutesText ? std::max(4, std::atoi(minutesText)) : 4;
    const double seconds = 60.0 * minutes;
    QStringList args = {"--seconds", QString::number(seconds), "--seed", seedText ? QString(seedText) : "31", "--event",
                        QStringLiteral("reactive-alpha:0:%1:10:70:posterior").arg(seconds), "--event",
                        QStringLiteral("blinks:0:%1:0.35:150:general").arg(seconds)};
    for (int m = 0; m + 4 <= minutes; m += 4)
        args << "--event" << QStringLiteral("chewing:%1:%2:1.5:150:left").arg(60 * m + 40).arg(60 * m + 80) << "--event"
             << QStringLiteral("chewing:%1:%2:1.2:200:left").arg(60 * m + 150).arg(60 * m + 170);
    const Recording rec = generate(args);
    const Result r = run(rec);
    ASSERT_TRUE(r.initialised);
    double reported = 0.0;
    std::string found;
    for (const Emitted &e : r.patterns) {
        const double begin = position(e.segment.Begin) / kFs, end = position(e.segment.End) / kFs;
        reported += end - begin;
        found += QStringLiteral("%1 %2..%3 s, %4 Hz\n").arg(e.segment.ACNS_MT2).arg(begin).arg(end)
                     .arg(e.segment.Frequency[0]).toStdString();
    }
    std::printf("awake EEG with reactive alpha, blinks and chewing: %.1f s of patterns per hour\n%s", reported * 3600.0 / seconds,
                found.c_str());
    EXPECT_LT(reported * 3600.0 / seconds, 30.0) << found;
}

// Absent samples are absent: neither reliability 0 nor values that are not numbers may be
// read as 0 µV and carry a pattern through the gap.
TEST(RhythmicPatternsInput, AbsentStretchesInterruptAPattern)
{
    const Recording rec = generate({"--seconds", "64", "--seed", "3", "--event", "rhythmic:5:60:2:150:general"});
    const long long gapFrom = 25 * 256, gapTo = 35 * 256;
    for (const bool byReliability : {true, false}) {
        SCOPED_TRACE(byReliability ? "reliability 0" : "not a number");
        Recording broken = rec;
        std::vector<float> rel(rec.data.size(), 1.0f);
        for (int c = 0; c < rec.channels; ++c)
            for (long long i = gapFrom; i < gapTo; ++i) {
                const size_t at = size_t(c) * size_t(rec.samples) + size_t(i);
                if (byReliability) rel[at] = 0.0f;
                else broken.data[at] = std::numeric_limits<float>::quiet_NaN();
            }
        const Result r = run(broken, rel);
        bool before = false, after = false;
        for (const Emitted &e : r.patterns) {
            const double begin = position(e.segment.Begin), end = position(e.segment.End);
            EXPECT_TRUE(end < gapFrom || begin >= gapTo) << begin / kFs << ".." << end / kFs;
            before = before || end < gapFrom;
            after = after || begin >= gapTo;
            EXPECT_EQ(e.segment.ACNS_MT2, QStringLiteral("RDA"));
        }
        EXPECT_TRUE(before && after);
    }
}

// An electrode that is off for the whole recording (its derivations all absent) leaves the
// pattern's field on the electrodes beside it: each is rated on its derivations that have EEG,
// so every electrode that each segment of the complete recording lists is listed still, the
// one that is off aside, and the pattern keeps its side.
TEST(RhythmicPatternsInput, ElectrodeOffKeepsTheFieldOfItsNeighbours)
{
    struct OffCase
    {
        const char *event;
        const char *off;
        const char *orientation;
    };
    for (const OffCase &c : {OffCase{"pd:10:50:1:200:left", "Fp1", "l"}, OffCase{"pd:10:50:1:200:left", "F3", "l"},
                             OffCase{"pd:12:48:1.5:200:right", "F4", "r"}}) {
        SCOPED_TRACE(std::string(c.event) + ", " + c.off + " off");
        const Recording rec = generate({"--seconds", "64", "--seed", "7", "--event", c.event});
        ASSERT_EQ(rec.channels, 18);
        auto listed = [](const Result &r, const DorvikSeg &s) {
            QStringList names;
            for (double i : s.channels) names << r.block.electrodes[size_t(i)];
            return names;
        };
        const Result complete = run(rec);
        ASSERT_FALSE(complete.localised.empty());
        QStringList always = listed(complete, complete.localised.front());
        for (const DorvikSeg &s : complete.localised) {
            const QStringList names = listed(complete, s);
            for (int i = always.size() - 1; i >= 0; --i)
                if (!names.contains(always[i])) always.removeAt(i);
        }
        always.removeAll(QString::fromLatin1(c.off));
        ASSERT_FALSE(always.isEmpty());

        std::vector<float> rel(rec.data.size(), 1.0f);
        for (int ch = 0; ch < rec.channels; ++ch)
            if (rec.pos[ch] == QLatin1String(c.off) || rec.neg[ch] == QLatin1String(c.off))
                std::fill_n(rel.begin() + long(ch) * rec.samples, rec.samples, 0.0f);
        const Result r = run(rec, rel);
        ASSERT_FALSE(r.localised.empty());
        for (const DorvikSeg &s : r.localised) {
            const QStringList names = listed(r, s);
            SCOPED_TRACE(names.join(',').toStdString());
            EXPECT_FALSE(names.contains(QString::fromLatin1(c.off)));
            for (const QString &e : always) EXPECT_TRUE(names.contains(e)) << e.toStdString();
            EXPECT_EQ(s.ACNS_MT1.toStdString(), "L");
            EXPECT_EQ(s.Orientation.toStdString(), c.orientation);
        }
    }
}

// Flat, constant, entirely absent and rail-clipped input: nothing to report, nothing broken.
TEST(RhythmicPatternsInput, FlatClippedAndMissingInputReportNothing)
{
    Recording rec = generate({"--seconds", "40", "--seed", "4"});
    struct Variant
    {
        const char *name;
        float value;
        bool reliable;
    };
    for (const Variant &v : {Variant{"zero", 0.0f, true}, Variant{"offset", 50.0f, true},
                             Variant{"rail", 3276.7f, true},
                             Variant{"not a number", std::numeric_limits<float>::quiet_NaN(), true},
                             Variant{"absent", 20.0f, false}}) {
        SCOPED_TRACE(v.name);
        Recording flat = rec;
        std::fill(flat.data.begin(), flat.data.end(), v.value);
        const Result r = run(flat, std::vector<float>(flat.data.size(), v.reliable ? 1.0f : 0.0f));
        EXPECT_TRUE(r.initialised);
        EXPECT_TRUE(r.patterns.empty());
    }
}

// The zeros a viewer feeds after a recording's end to flush the pipeline are no EEG: the
// windows that hold the last seconds of background and then the silence find no rhythm there,
// so no pattern reaches past the end.
TEST(RhythmicPatternsInput, ZerosAfterTheEndMakeNoPattern)
{
    for (const char *seed : {"1", "7", "11", "20240307"}) {
        SCOPED_TRACE(seed);
        const Recording rec = generate({"--seconds", "60", "--seed", seed});
        const int padding = 60 * 256;
        Recording padded = rec;
        padded.samples = rec.samples + padding;
        padded.data.assign(size_t(padded.samples) * size_t(rec.channels), 0.0f);
        for (int c = 0; c < rec.channels; ++c)
            std::copy_n(rec.data.begin() + long(c) * rec.samples, rec.samples,
                        padded.data.begin() + long(c) * padded.samples);
        const Result r = run(padded);
        EXPECT_TRUE(r.initialised);
        for (const Emitted &e : r.patterns)
            EXPECT_LT(position(e.segment.End), rec.samples)
                << e.segment.ACNS_MT2.toStdString() << " " << position(e.segment.Begin) / kFs << ".."
                << position(e.segment.End) / kFs << " s";
    }
}

// A rhythmic delta wave clipped hard at the amplifier's limits stays a finite, plausible report.
TEST(RhythmicPatternsInput, ClippedRhythmStaysFinite)
{
    Recording rec = generate({"--seconds", "50", "--seed", "5", "--event", "rhythmic:5:45:2:400:general"});
    for (float &x : rec.data) x = std::clamp(x, -60.0f, 60.0f);
    const Result r = run(rec);
    for (const Emitted &e : r.patterns) {
        EXPECT_TRUE(std::isfinite(e.segment.Amplitude[0]));
        EXPECT_LE(e.segment.Amplitude[0], 2 * 120.0 * 1.5);  // bounded by the clipped swing
        for (double t : e.segment.TransMtx) EXPECT_TRUE(std::isfinite(t));
        for (double a : e.segment.AmplitudeDistribution) EXPECT_TRUE(std::isfinite(a));
        EXPECT_NEAR(e.segment.Frequency[0], 2.0, 0.25);
    }
}

// An input that arrives late (a filter's delay upstream) is placed back where it was recorded:
// the same findings at positions earlier by exactly that delay, and a parameter block that
// admits the later delivery.
TEST(RhythmicPatternsInput, InputDelayMovesPositionsBack)
{
    const Recording rec = generate({"--seconds", "50", "--seed", "9", "--event", "pd:8:40:1:200:left"});
    const Result plain = run(rec);
    const Result late = run(rec, {}, {}, 256);  // one step, so the steps see the same stretches
    ASSERT_FALSE(plain.patterns.empty());
    ASSERT_EQ(late.patterns.size(), plain.patterns.size());
    for (size_t i = 0; i < plain.patterns.size(); ++i) {
        EXPECT_DOUBLE_EQ(position(late.patterns[i].segment.Begin), position(plain.patterns[i].segment.Begin) - 256);
        EXPECT_DOUBLE_EQ(position(late.patterns[i].segment.End), position(plain.patterns[i].segment.End) - 256);
        EXPECT_EQ(late.patterns[i].segment.Frequency, plain.patterns[i].segment.Frequency);
    }
    EXPECT_NEAR(late.block.maxSegmentDelay - plain.block.maxSegmentDelay, 256 / kFs, 1e-9);
}

// The parameter block: derivations as channel pairs, every electrode once in the order the
// derivations name them, the EEG's time base and a delay that covers the detector's latency.
TEST(RhythmicPatternsSetUp, ParameterBlockDescribesTheStream)
{
    Recording rec = generate({"--seconds", "1"});
    LoadedModule m("RhythmicPatterns", "Patterns", {{"MaxGap", "2"}});
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    ASSERT_EQ(h.connectTS("EEG", bipolarSource(rec), error), 0);
    ASSERT_EQ(h.init(error), 0) << error.toStdString();
    const ConnectorBin *out = h.outputBin("Output");
    EXPECT_EQ(out->getSubtype(), QStringLiteral("DorvikParamBlockType1"));
    s_ParamBlockType1 b;
    ASSERT_EQ(xml2param(QString::fromUtf8(out->getParameterBlock()), b), 0);
    const std::vector<QString> electrodes = {"Fp1", "F7", "T7", "P7", "O1", "F3", "C3", "P3", "Fz", "Cz",
                                             "Pz", "Fp2", "F8", "T8", "P8", "O2", "F4", "C4", "P4"};
    EXPECT_EQ(b.electrodes, electrodes);
    ASSERT_EQ(b.channels.size(), 18u);
    EXPECT_EQ(b.channels[1], std::make_pair(QStringLiteral("F7"), QStringLiteral("T7")));
    EXPECT_EQ(b.samplesPerCycle, kSpc);
    EXPECT_DOUBLE_EQ(b.samplesPerSecond, kFs);
    EXPECT_DOUBLE_EQ(b.maxSegmentLength, 20.0);
    // Three steps of one second without the pattern close a run, plus a cycle, plus one and a
    // half of the slowest discharge interval.
    EXPECT_GE(b.maxSegmentDelay, 3.0 + 0.5 + 3.0);
}

// What the detector cannot serve is refused in init, naming the instance.
TEST(RhythmicPatternsSetUp, RefusesInputItCannotServe)
{
    struct Refusal
    {
        const char *name;
        int samplesPerCycle;
        int channels;
        std::map<QString, QString> params;
    };
    for (const Refusal &c : {Refusal{"no derivation", kSpc, 0, {}},
                             Refusal{"20 Hz cannot carry 0.5-20 Hz", 10, 4, {}},
                             Refusal{"segments shorter than a first report", kSpc, 4, {{"MaxSegmentLength", "8"}}},
                             Refusal{"band limits in the wrong order", kSpc, 4, {{"DeltaMax", "9"}}}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        LoadedModule m("RhythmicPatterns", "PatternsX", c.params);
        ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
        QString error;
        ASSERT_EQ(h.connectTS("EEG", source(c.samplesPerCycle, c.channels), error), 0);
        EXPECT_NE(h.init(error), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Module PatternsX: "))) << log.all().toStdString();
    }
    // Nothing connected at all.
    LogCapture log;
    LoadedModule m("RhythmicPatterns", "PatternsY");
    ModuleHarness h(m.get(), Rational::Rational<int>(1, 2));
    QString error;
    EXPECT_NE(h.init(error), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Module PatternsY: "))) << log.all().toStdString();
}

}  // namespace
