// The seizure detector at the end of the monitoring unit's trend pipeline: the shipped algorithm
// file under the pipeline runner, fed with generated 10-20 EEG (tests/fixtures/eeg_generator.py)
// in one-second blocks as the trend plug-in feeds it. Two hours of background with eyes-closed
// alpha and chewing episodes raise no seizure event; a generated evolving seizure is reported
// within 20 s of its onset.
#include "Mavrel.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBGV1.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kFs = 256;

const QStringList kOutputs = {"EEG|Engine|EEG|TSuBM_FC", "Output|Hovrin|Output|Bin", "SeizureOutput|Prenn|Output|Bin",
                              "Output3|BG_AEEG|Output|TSuBM_FC", "OutputFilter|Filter_Standard_Bip|Output|TSuBM_FC",
                              "Output2|BGFrequency|Output|Bin"};

QByteArray setup()
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ORVProcessorSetup>\n<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>\n"
                     "<AlgorithmDefinition Inline=\"false\">" QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"
                     "</AlgorithmDefinition>\n<SecondsPerCycle num=\"1\" den=\"2\" />\n";
    for (const QString &o : kOutputs) {
        const QStringList f = o.split('|');
        xml += ("<Output Name=\"" + f[0] + "\" Type=\"" + f[3] + "\"><ModuleName>" + f[1] + "</ModuleName><ConnectorName>"
                + f[2] + "</ConnectorName></Output>\n")
                   .toUtf8();
    }
    return xml + "</ORVProcessorSetup>";
}

struct Piece
{
    std::vector<float> eeg;  // channel after channel
    QStringList labels;
    size_t samples = 0;
};

// One stretch of generated referential EEG; empty with `error` when the generator failed. The
// suppressed spans of generated burst suppression go to `suppressed` when asked for.
Piece generate(double seconds, int seed, const QStringList &events, QString &error,
               std::vector<std::pair<double, double>> *suppressed = nullptr)
{
    Piece p;
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("prenn-eeg"));
    QStringList args = {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/eeg_generator.py"), dir, "--seconds",
                        QString::number(seconds), "--seed", QString::number(seed), "--montage", "referential"};
    for (const QString &e : events) args << "--event" << e;
    QByteArray out, err;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), args, QByteArray(), &out, &err) != 0) {
        error = QString::fromUtf8(err);
        return p;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/eeg.f32");
    if (suppressed) {
        const QJsonObject truth = QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/truth.json")).object();
        for (const QJsonValue &e : truth.value("events").toArray())
            for (const QJsonValue &span : e.toObject().value("suppressed").toArray())
                suppressed->emplace_back(span.toArray().at(0).toDouble(), span.toArray().at(1).toDouble());
    }
    for (const QByteArray &line : QuorvexTest::readFile(dir + "/labels.txt").split('\n'))
        if (!line.trimmed().isEmpty()) p.labels << QString::fromUtf8(line.split(' ').front());
    p.eeg.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(p.eeg.data(), bytes.constData(), p.eeg.size() * sizeof(float));
    p.samples = p.labels.isEmpty() ? 0 : p.eeg.size() / size_t(p.labels.size());
    QDir(dir).removeRecursively();
    return p;
}

struct SeizureEvent
{
    double emitted;  // seconds of recording sent when the event came out
    DorvikSeg segment;
};

class Pipeline
{
public:
    bool open(const QStringList &labels)
    {
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        m_h = orvCreateOrvProcessor(setup().constData(), 0);
        if (!m_h) return false;
        m_channels = labels.size();
        std::vector<QByteArray> pos, neg, types;
        for (const QString &l : labels) {
            pos.push_back(l.toUtf8());
            neg.push_back("Avg");
            types.push_back("EEG");
        }
        std::vector<const char *> p, n, t;
        for (int c = 0; c < m_channels; ++c) {
            p.push_back(pos[size_t(c)].constData());
            n.push_back(neg[size_t(c)].constData());
            t.push_back(types[size_t(c)].constData());
        }
        const int rate[2] = {kFs, 1};
        return orvConfigureInput(m_h, "EEG", rate, m_channels, p.data(), n.data(), t.data(), 0) >= 0 && orvInit(m_h) >= 0;
    }
    // The delay that the seizure stream declares: how long after its time an event may leave.
    double declaredDelay() const
    {
        int subtypeLength = 0;
        unsigned blockLength = 0;
        char *subtype = nullptr, *block = nullptr;
        s_ParamBlockType1 p;
        if (orvGetOutputConfigBF(m_h, "SeizureOutput", &subtypeLength, &subtype, &blockLength, &block) < 0
            || xml2param(QString::fromUtf8(block, int(blockLength)), p) != 0)
            return -1.0;
        return p.maxSegmentDelay;
    }

    ~Pipeline()
    {
        if (m_h) orvDestroyOrvProcessor(m_h);
    }

    // Sends the piece in one-second blocks and collects the seizure events.
    bool send(const Piece &piece, std::vector<SeizureEvent> &events)
    {
        std::vector<float> block(size_t(kFs) * size_t(m_channels));
        for (size_t start = 0; start + kFs <= piece.samples; start += kFs) {
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(&block[size_t(c) * kFs], &piece.eeg[size_t(c) * piece.samples + start], kFs * sizeof(float));
            if (!sendBlock(block, nullptr, events)) return false;
        }
        return true;
    }

    // The recording has ended: absent samples for the background stream's declared delay and a
    // cycle more, as the feeder sends them, so that the results of its end come out.
    bool finish(std::vector<SeizureEvent> &events)
    {
        int subtypeLength = 0;
        unsigned blockLength = 0;
        char *subtype = nullptr, *text = nullptr;
        s_ParamBlockType1 p;
        if (orvGetOutputConfigBF(m_h, "Output2", &subtypeLength, &subtype, &blockLength, &text) < 0
            || xml2param(QString::fromUtf8(text, int(blockLength)), p) != 0)
            return false;
        const std::vector<float> zeros(size_t(kFs) * size_t(m_channels), 0.0f);
        for (double sent = 0; sent < p.maxSegmentDelay + 0.5; sent += 1.0)
            if (!sendBlock(zeros, zeros.data(), events)) return false;
        return true;
    }

private:
    bool sendBlock(const std::vector<float> &block, const float *reliability, std::vector<SeizureEvent> &events)
    {
        {
            if (orvSend(m_h, "EEG", kFs, m_channels, block.data(), reliability, 0) < 0) return false;
            m_sent += 1.0;
            int packets = 0;
            char *bytes = nullptr;
            unsigned *sizes = nullptr;
            if (orvGetOutputStreamBF(m_h, "Output", &packets, &bytes, &sizes) >= 0)
                for (int k = 0; k < packets; ++k) {
                    std::vector<DorvikSeg> segs;
                    bin2segments(QByteArray(bytes, int(sizes[k])), segs);
                    for (const DorvikSeg &s : segs) {
                        m_patternKinds << s.ACNS_MT2;
                        m_patterns.push_back(SeizureEvent{m_sent, s});
                    }
                    bytes += sizes[k];
                }
            if (orvGetOutputStreamBF(m_h, "Output2", &packets, &bytes, &sizes) >= 0)
                for (int k = 0; k < packets; ++k) {
                    std::vector<SegmentBGV1> segs;
                    EXPECT_EQ(bin2segments(QByteArray(bytes, int(sizes[k])), segs), 0);
                    m_background.insert(m_background.end(), segs.begin(), segs.end());
                    bytes += sizes[k];
                }
            if (orvGetOutputStreamBF(m_h, "SeizureOutput", &packets, &bytes, &sizes) >= 0)
                for (int k = 0; k < packets; ++k) {
                    std::vector<DorvikSeg> segs;
                    EXPECT_EQ(bin2segments(QByteArray(bytes, int(sizes[k])), segs), 0);
                    for (const DorvikSeg &s : segs) events.push_back(SeizureEvent{m_sent, s});
                    bytes += sizes[k];
                }
        }
        return true;
    }

public:
    // The main terms of the pattern segments that reached the seizure detector.
    const QStringList &patternKinds() const { return m_patternKinds; }
    // The background segments with their continuity results.
    const std::vector<SegmentBGV1> &background() const { return m_background; }
    // The pattern segments, with the time they came out.
    const std::vector<SeizureEvent> &patterns() const { return m_patterns; }

private:
    QStringList m_patternKinds;
    std::vector<SeizureEvent> m_patterns;
    std::vector<SegmentBGV1> m_background;
    void *m_h = nullptr;
    int m_channels = 0;
    double m_sent = 0.0;
};

// The recording time a trend plug-in gives an event: its position in cycles of half a second
// (one sample per cycle) from the first block.
double eventTime(const DorvikSeg &s)
{
    return (double(s.Begin.cycleNum) + s.Begin.sampleOffset / std::max(1u, s.Begin.samplesPerCycle)) * 0.5;
}

std::string describe(const std::vector<SeizureEvent> &events)
{
    std::string text;
    for (const SeizureEvent &e : events)
        text += "kind " + std::to_string(e.segment.spikeType.empty() ? -1.0 : e.segment.spikeType[0]) + " dated "
                + std::to_string(eventTime(e.segment)) + " s, out at " + std::to_string(e.emitted) + " s, label "
                + e.segment.ACNS_MT2.toStdString() + "\n";
    return text;
}

bool haveLibraries()
{
    for (const char *lib : {"Prenn", "RhythmicPatterns", "BipolarMontage", "RegionalAEEG", "BGFrequency", "Hovrin"})
        if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/lib") + lib + ".so")) return false;
    return QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"));
}

}  // namespace

// Two hours in pieces of ten minutes, each with a minute of posterior alpha at 9.5 Hz, half a
// minute of chewing at 1.5 bursts per second over the temporal electrodes and blinks: the alpha is the
// background's posterior rhythm and reaches the detector as no pattern, and not one seizure
// event comes out.
TEST(PrennPipeline, TwoHoursOfArtefactLadenBackground)
{
    if (!haveLibraries()) GTEST_SKIP() << "the monitoring pipeline's modules are not all built";
    Pipeline pipeline;
    QString error;
    std::vector<SeizureEvent> events;
    for (int k = 0; k < 12; ++k) {
        const Piece piece = generate(600, 100 + k, {"alpha:100:160:9.5:70:posterior", "chewing:350:380:1.5:150:left",
                                                    "blinks:400:600:0.3:150:general"}, error);
        ASSERT_GT(piece.samples, 0u) << error.toStdString();
        if (k == 0) {
            ASSERT_TRUE(pipeline.open(piece.labels));
        }
        ASSERT_TRUE(pipeline.send(piece, events));
    }
    EXPECT_TRUE(events.empty()) << describe(events);
    EXPECT_EQ(pipeline.patternKinds().count(QStringLiteral("RAA")), 0) << pipeline.patternKinds().join(' ').toStdString();
}

// Ten minutes of background, then a 40-s left-hemisphere seizure whose rhythm slows from 6 to
// 3 Hz while it grows from 40 to 200 µV: the first seizure event is dated within 20 s of the
// onset and leaves no later than the stream's declared delay after that (the pattern module's
// latency of about 10 s sets it).
TEST(PrennPipeline, GeneratedSeizureDetectedWithinTwentySeconds)
{
    if (!haveLibraries()) GTEST_SKIP() << "the monitoring pipeline's modules are not all built";
    QString error;
    const double onset = 600;
    const Piece piece = generate(720, 7, {"seizure:600:640:6:400:left"}, error);
    ASSERT_GT(piece.samples, 0u) << error.toStdString();
    Pipeline pipeline;
    ASSERT_TRUE(pipeline.open(piece.labels));
    std::vector<SeizureEvent> events;
    ASSERT_TRUE(pipeline.send(piece, events));
    ASSERT_FALSE(events.empty());
    const double delay = pipeline.declaredDelay();
    ASSERT_GT(delay, 0.0);
    EXPECT_GE(eventTime(events.front().segment), onset) << describe(events);
    EXPECT_LE(eventTime(events.front().segment), onset + 20.0) << describe(events);
    EXPECT_LE(events.front().emitted, onset + 20.0 + delay) << describe(events) << "declared delay " << delay;
    EXPECT_TRUE(events.front().segment.ACNS_MT2.contains(QRegularExpression("^(F7|T7|P7|FP1|F3|C3|P3)-")))
        << describe(events);
}

// Twenty-six seizures of varied onset rhythms (2.5 to 13 Hz at onset, the alpha band's 8 to 10 Hz
// among them, slowing to half while they grow; each rhythm once over the left and once over the
// right hemisphere), one every 150 s of background: every one is detected, dated within 15 s of
// its onset and out of the pipeline within 30 s of it, and nothing else comes out.
// QUORVEX_SEIZURE_SEED sets the first generator seed (the seeds the rules were set with start at
// 500; this test's own at 900).
TEST(PrennPipeline, OnsetsOfVariedRhythmsDatedAndEmittedPromptly)
{
    if (!haveLibraries()) GTEST_SKIP() << "the monitoring pipeline's modules are not all built";
    const char *seedText = std::getenv("QUORVEX_SEIZURE_SEED");
    const int firstSeed = seedText ? std::atoi(seedText) : 900;
    const double onsetHz[] = {3.0, 4.0, 5.0, 6.0, 7.0, 12.0, 13.0, 2.5, 4.5, 3.5, 8.0, 9.0, 10.0};
    const int rhythms = int(sizeof(onsetHz) / sizeof(onsetHz[0]));
    const char *fields[] = {"left", "right"};
    const double piece = 150.0, at = 90.0;
    Pipeline pipeline;
    QString error;
    std::vector<SeizureEvent> events;
    std::vector<double> onsets;
    for (int k = 0; k < 2 * rhythms; ++k) {
        const double length = 30.0 + 5.0 * (k % 4);
        const QString event = QStringLiteral("seizure:%1:%2:%3:%4:%5")
                                  .arg(at).arg(at + length).arg(onsetHz[k % rhythms]).arg(300 + 50 * (k % 3)).arg(fields[k % 2]);
        const Piece p = generate(piece, firstSeed + k, {event}, error);
        ASSERT_GT(p.samples, 0u) << error.toStdString();
        if (k == 0) {
            ASSERT_TRUE(pipeline.open(p.labels));
        }
        ASSERT_TRUE(pipeline.send(p, events));
        onsets.push_back(k * piece + at);
    }
    std::vector<double> dated, emitted;
    int falseEvents = 0;
    std::printf("seizure  onset-Hz  field    dated-after-onset  emitted-after-onset  kind  first-pattern-after-onset\n");
    for (size_t k = 0; k < onsets.size(); ++k) {
        const SeizureEvent *first = nullptr;
        for (const SeizureEvent &e : events) {
            const double t = eventTime(e.segment);
            if (t >= onsets[k] - 10.0 && t < onsets[k] + 60.0 && (!first || e.emitted < first->emitted)) first = &e;
        }
        if (!first) {
            std::printf("%7zu  %8.1f  %-7s  missed\n", k, onsetHz[k % rhythms], fields[k % 2]);
            ADD_FAILURE() << "seizure " << k << " at " << onsets[k] << " s missed\n" << describe(events);
            continue;
        }
        dated.push_back(eventTime(first->segment) - onsets[k]);
        emitted.push_back(first->emitted - onsets[k]);
        double pattern = 1e9;
        for (const SeizureEvent &p : pipeline.patterns()) {
            const double t = (double(p.segment.Begin.cycleNum) * p.segment.Begin.samplesPerCycle + p.segment.Begin.sampleOffset) / kFs;
            if (t >= onsets[k] - 10.0 && t < onsets[k] + 60.0) pattern = std::min(pattern, t - onsets[k]);
        }
        std::printf("%7zu  %8.1f  %-7s  %17.1f  %19.1f  %4.0f  %25.1f\n", k, onsetHz[k % rhythms], fields[k % 2], dated.back(),
                    emitted.back(), first->segment.spikeType.empty() ? -1.0 : first->segment.spikeType[0], pattern);
    }
    for (const SeizureEvent &e : events) {
        const double t = eventTime(e.segment);
        bool inside = false;
        for (double o : onsets) inside = inside || (t >= o - 10.0 && t < o + 60.0);
        falseEvents += inside ? 0 : 1;
    }
    ASSERT_FALSE(dated.empty());
    std::vector<double> sortedDated = dated, sortedEmitted = emitted;
    std::sort(sortedDated.begin(), sortedDated.end());
    std::sort(sortedEmitted.begin(), sortedEmitted.end());
    std::printf("dated after onset: median %.1f s, max %.1f s; emitted after onset: median %.1f s, max %.1f s; "
                "false events %d\n",
                sortedDated[sortedDated.size() / 2], sortedDated.back(), sortedEmitted[sortedEmitted.size() / 2],
                sortedEmitted.back(), falseEvents);
    EXPECT_EQ(falseEvents, 0) << describe(events);
    for (size_t k = 0; k < dated.size(); ++k) {
        EXPECT_GE(dated[k], -5.0) << "seizure " << k;
        EXPECT_LE(dated[k], 15.0) << "seizure " << k;
        EXPECT_LE(emitted[k], 30.0) << "seizure " << k;
    }
}

namespace {

// Seconds of the recording at a background segment position (EEG samples per cycle).
double segmentTime(const s_Cyple &c)
{
    return (double(c.cycleNum) * c.samplesPerCycle + c.sampleOffset) / kFs;
}

// The suppressed share (percent) that a rated segment shows: the inter-burst share of the mean
// burst and inter-burst durations for burst-suppression indexes 1 to 3, all of it for index 4
// (suppressed throughout), 0 otherwise.
double ratedSuppression(const SegmentBGV1 &s)
{
    if (s.Continuity.size() < 6) return -1.0;
    const double index = s.Continuity[0], tibi = s.Continuity[4], tburst = s.Continuity[5];
    if (index == 4) return 100.0;
    return index >= 1 && index <= 3 && tibi + tburst > 0 ? 100.0 * tibi / (tibi + tburst) : 0.0;
}

struct ContinuityRun
{
    std::vector<SegmentBGV1> segments;
    std::vector<std::pair<double, double>> suppressed;
    double seconds = 0;
};

ContinuityRun runContinuity(double seconds, int seed, const QStringList &events, bool finish = false)
{
    ContinuityRun r;
    r.seconds = seconds;
    QString error;
    const Piece p = generate(seconds, seed, events, error, &r.suppressed);
    EXPECT_GT(p.samples, 0u) << error.toStdString();
    if (p.samples == 0) return r;
    Pipeline pipeline;
    std::vector<SeizureEvent> ignored;
    EXPECT_TRUE(pipeline.open(p.labels));
    EXPECT_TRUE(pipeline.send(p, ignored));
    if (finish) {
        EXPECT_TRUE(pipeline.finish(ignored));
    }
    r.segments = pipeline.background();
    return r;
}

// The suppressed share of [from, to) by the generator's truth, percent.
double trueSuppression(const ContinuityRun &r, double from, double to)
{
    double covered = 0.0;
    for (const auto &span : r.suppressed) covered += std::max(0.0, std::min(to, span.second) - std::max(from, span.first));
    return 100.0 * covered / (to - from);
}

std::string describeSegments(const std::vector<SegmentBGV1> &segments)
{
    std::string text;
    for (const SegmentBGV1 &s : segments) {
        text += std::to_string(segmentTime(s.Begin)) + "..." + std::to_string(segmentTime(s.End)) + " s:";
        for (double v : s.Continuity) text += " " + std::to_string(v);
        text += "\n";
    }
    return text;
}

}  // namespace

// Burst suppression at known suppressed shares from the first sample to the last (a minute at
// each of 50, 65, 80 and 70 %): the rated share of a minute (the mean over its two 30-s segments,
// a segment rated continuous counting 0) is within 6 points of the truth in every minute and within 2.5 on
// average over the four, the first segment
// is rated from its EEG like any other, and the last one, which the recording's end leaves inside
// the pipeline's delays, comes out once the feeder has sent the absent samples after the end.
// Seed 71 is this test's own (the rules were set with seeds 1 to 59); in seed 17 the edges of one
// segment cut two bursts, which made the whole segment read as continuous EEG.
// QUORVEX_CONTINUITY_SEED sets another seed.
TEST(PrennPipeline, BurstSuppressionRatedAtItsShare)
{
    if (!haveLibraries()) GTEST_SKIP() << "the monitoring pipeline's modules are not all built";
    const double shares[] = {0.5, 0.65, 0.8, 0.7};
    QStringList events;
    for (int m = 0; m < 4; ++m)
        events << QStringLiteral("burst-suppression:%1:%2:%3:150:general").arg(60 * m).arg(60 * m + 60).arg(shares[m]);
    const char *seedText = std::getenv("QUORVEX_CONTINUITY_SEED");
    for (int seed : seedText ? std::vector<int>{std::atoi(seedText)} : std::vector<int>{71, 17}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const ContinuityRun r = runContinuity(240, seed, events, true);
        ASSERT_FALSE(r.segments.empty());
        EXPECT_NEAR(segmentTime(r.segments.back().End), 240.0, 0.01) << describeSegments(r.segments);
        std::printf("seed %d\nminute  true-%%  rated-%%  error\n", seed);
        double errors = 0.0;
        for (int m = 0; m < 4; ++m) {
            double sum = 0.0;
            int count = 0;
            for (const SegmentBGV1 &s : r.segments) {
                const double t = segmentTime(s.Begin);
                if (t < 60.0 * m - 0.01 || t >= 60.0 * m + 59.99) continue;
                sum += ratedSuppression(s);
                ++count;
            }
            ASSERT_GE(count, 2) << "minute " << m << "\n" << describeSegments(r.segments);
            const double truth = trueSuppression(r, 60.0 * m, 60.0 * m + 60.0), rated = sum / count;
            std::printf("%6d  %6.1f  %7.1f  %5.1f\n", m, truth, rated, rated - truth);
            EXPECT_NEAR(rated, truth, 6.0) << "minute " << m << "\n" << describeSegments(r.segments);
            errors += rated - truth;
        }
        EXPECT_LE(std::fabs(errors / 4), 2.5) << describeSegments(r.segments);
        EXPECT_NEAR(segmentTime(r.segments.front().Begin), 0.0, 0.01);
        EXPECT_GE(r.segments.front().Continuity.at(0), 1.0) << describeSegments(r.segments);
    }
}

// Backgrounds that are no burst suppression: low-voltage (attenuated to a third) but continuous
// EEG, bursts between which the background is attenuated (to 40 %) but not suppressed, and awake
// EEG with chewing and bursts of muscle activity; no segment is rated burst suppression.
TEST(PrennPipeline, AttenuatedAndMuscleBackgroundsAreNoBurstSuppression)
{
    if (!haveLibraries()) GTEST_SKIP() << "the monitoring pipeline's modules are not all built";
    struct Case { const char *name; QStringList events; };
    for (const Case &c : {Case{"attenuated", {"attenuate:0:120:0.33:0:general"}},
                          Case{"bursts over an attenuated background", {"burst-attenuation:0:120:0.5:100:general"}},
                          Case{"chewing and muscle", {"reactive-alpha:0:120:10:60:posterior", "chewing:10:50:1.5:150:left",
                                                      "chewing:70:110:0.5:300:left"}}}) {
        SCOPED_TRACE(c.name);
        const ContinuityRun r = runContinuity(120, 43, c.events);
        ASSERT_FALSE(r.segments.empty());
        for (const SegmentBGV1 &s : r.segments)
            EXPECT_EQ(ratedSuppression(s), 0.0) << describeSegments(r.segments);
    }
}
