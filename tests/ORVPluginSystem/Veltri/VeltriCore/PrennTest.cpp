// Prenn, the seizure detector, driven with synthetic inputs as its upstream modules deliver them:
// aEEG minimum and maximum per derivation (one value per cycle), rhythmic-pattern segments, the
// heart-rate channels, the EMG line length, the referential EEG and the EMG-band derivations.
// An evolving rhythmic discharge inside normal background raises an event within 20 s of its
// onset; posterior alpha activity and chewing do not, and without the raw signals that reject
// them they do (so the checks are what keeps them out).
#include "ModuleTestSupport.h"

#include "DorvikSeg.h"
#include "ParamBlock.h"
#include "SegmentBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace ModuleTest;

namespace {

const QStringList kElectrodes = {"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2"};
// Derivations: positive and negative electrode, left chain first.
const std::vector<std::pair<int, int>> kDerivations = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}};
// Raw samples per cycle at 256 Hz: 128 in half-second cycles; the rig sets it from its cycle
// and the rate of its options.
int kRaw = 128;
double kFs = 256.0;
constexpr double kPatternDelay = 4.0;

enum class Event { None, Seizure, Alpha, Chewing, Tachycardia, EmgRise, ElectrodeSwing };

struct Options
{
    Event event = Event::None;
    double onset = 200.0, duration = 60.0, total = 300.0;
    std::vector<std::pair<Event, double>> episodes;  // several events (kind, onset) in place of one
    bool pattern = true, aeeg = true, ecg = true, ecgNoData = false, emg = true, art = true, chew = true;
    bool dropouts = false;  // absent and not-a-number stretches on every input
    double dropoutEnd = 5.0;  // seconds before the onset
    double rawRate = 256.0;   // samples per second of the referential and EMG-band EEG
    double alphaHz = 9.0;     // frequency of the alpha rhythm
    double absentAeegAt = -1.0;  // the aEEG of the first four derivations is absent in the cycle ending here
    QStringList off;  // electrodes off for the whole recording: every input that carries them is absent there
    // Cycles by which the aEEG (beyond its usual one), the heart rate and the EMG come late: each
    // declares the delay and hands over, in every cycle, what it had that many cycles before.
    int aeegLag = 0, ecgDelay = 0, emgDelay = 0;
    int derivations = 8;
    int electrodes = 10;
    QString subtype = QStringLiteral("DorvikParamBlockType1");
    QByteArray block;  // the pattern parameter block; empty: a valid one
    QStringList unknownInputs;
    bool expectFailure = false;
    std::map<QString, TimeSeriesInfo<2>> sources;  // source descriptions in place of the scene's
    std::map<QString, QString> parameters;
};

TimeSeriesInfo<2> derivationInfo(int spc, int count)
{
    TimeSeriesInfo<2> info = source(spc, count);
    for (int k = 0; k < count; ++k) {
        info.channels[size_t(k)].label = kElectrodes[kDerivations[size_t(k)].first];
        info.channels[size_t(k)].reference = kElectrodes[kDerivations[size_t(k)].second];
    }
    return info;
}

QByteArray patternBlock()
{
    s_ParamBlockType1 p;
    p.samplesPerCycle = kRaw;
    p.samplesPerSecond = kFs;
    p.maxSegmentDelay = kPatternDelay;
    p.maxSegmentLength = 10;
    for (const auto &d : kDerivations) p.channels.push_back({kElectrodes[d.first], kElectrodes[d.second]});
    QByteArray xml;
    param2xml(p, xml);
    return xml;
}

s_Cyple position(double seconds)
{
    const double samples = std::floor(seconds * kFs);
    return s_Cyple{quint32(samples / kRaw), std::fmod(samples, kRaw), quint32(kRaw)};
}

// The synthetic recording: background EEG (low-pass noise per electrode), and one event.
class Scene
{
public:
    explicit Scene(const Options &o) : m_o(o), m_gen(17), m_state(size_t(kElectrodes.size()), 0.0)
    {
        m_episodes = o.episodes;
        if (m_episodes.empty()) m_episodes.push_back({o.event, o.onset});
    }

    // The episode under way at t (None between episodes) and the seconds since its onset.
    const std::pair<Event, double> *episode(double t) const
    {
        for (const auto &e : m_episodes)
            if (e.first != Event::None && t >= e.second && t < e.second + m_o.duration) return &e;
        return nullptr;
    }
    Event current(double t) const { return episode(t) ? episode(t)->first : Event::None; }
    bool active(double t) const { return episode(t) != nullptr; }
    double since(double t) const { return episode(t) ? t - episode(t)->second : 0.0; }

    // Rhythm of the discharge: 6 Hz at onset slowing to 3 Hz, amplitude reached within 4 s.
    double seizureFrequency(double t) const { return 6.0 - 3.0 * std::min(1.0, since(t) / m_o.duration); }
    double seizureAmplitude(double t) const { return 120.0 * std::min(1.0, since(t) / 4.0); }

    // Referential EEG of one cycle (electrode after electrode).
    std::vector<float> art(int cycle)
    {
        static const double seizureWeight[] = {0.4, 1.0, 0.6, 0.3, 0.1, 0, 0, 0, 0, 0};
        static const double alphaWeight[] = {0, 0, 0.2, 0.4, 1.0, 0, 0, 0.2, 0.4, 1.0};
        static const double chewWeight[] = {1.0, 0.6, 0, 0, 0, 1.0, 0.6, 0, 0, 0};
        std::normal_distribution<double> w(0.0, 4.0), burst(0.0, 80.0);
        std::vector<float> out(size_t(kRaw) * kElectrodes.size());
        for (int i = 0; i < kRaw; ++i) {
            const double t = (cycle * kRaw + i) / kFs;
            double seizure = 0, alpha = 0, chew = 0;
            if (current(t) == Event::Seizure) {
                m_phase += 2 * M_PI * seizureFrequency(t) / kFs;
                seizure = seizureAmplitude(t)
                          * (0.75 * std::sin(m_phase) + 0.35 * std::sin(2 * m_phase) + 0.15 * std::sin(3 * m_phase));
            }
            if (current(t) == Event::Alpha)
                alpha = 60.0 * (0.75 + 0.25 * std::sin(2 * M_PI * 0.15 * t)) * std::sin(2 * M_PI * m_o.alphaHz * t);
            if (current(t) == Event::Chewing && std::fmod(since(t), 0.8) < 0.25) chew = 1.0;
            for (int e = 0; e < kElectrodes.size(); ++e) {
                double &s = m_state[size_t(e)];
                s = 0.9 * s + w(m_gen);
                double v = s + seizureWeight[e] * seizure + alphaWeight[e] * alpha;
                if (chew > 0) v += chewWeight[e] * burst(m_gen);
                // A loose first electrode (Fp1): a large slow swing on it alone.
                if (e == 0 && current(t) == Event::ElectrodeSwing) v += 400.0 * std::sin(2 * M_PI * 0.7 * t);
                out[size_t(e) * kRaw + size_t(i)] = float(v);
            }
        }
        return out;
    }

    // EMG-band derivations of one cycle.
    std::vector<float> chew(int cycle, int count)
    {
        std::normal_distribution<double> w(0.0, 3.0), burst(0.0, 150.0);
        std::vector<float> out(size_t(kRaw) * size_t(count));
        for (int k = 0; k < count; ++k)
            for (int i = 0; i < kRaw; ++i) {
                const double t = (cycle * kRaw + i) / kFs;
                const bool frontal = k == 0 || k == 1 || k == 4 || k == 5;
                const bool on = frontal && current(t) == Event::Chewing && std::fmod(since(t), 0.8) < 0.25;
                out[size_t(k) * kRaw + size_t(i)] = float(on ? burst(m_gen) : w(m_gen));
            }
        return out;
    }

    // aEEG minimum and maximum of every derivation for the cycle ending at t.
    void aeeg(double t, int count, std::vector<float> &mn, std::vector<float> &mx)
    {
        std::normal_distribution<double> jitter(0.0, 0.5);
        mn.assign(size_t(count), 0.0f);
        mx.assign(size_t(count), 0.0f);
        for (int k = 0; k < count; ++k) {
            double a = 6.0 + jitter(m_gen), b = 18.0 + 2 * jitter(m_gen);
            if (active(t)) {
                if (current(t) == Event::Seizure && k < 4) {
                    const double level = seizureAmplitude(t) / 120.0;
                    a += level * (k == 1 ? 40.0 : 25.0);
                    b += level * 70.0;
                }
                if (current(t) == Event::Alpha) {
                    static const double lift[] = {4, 4, 14, 29, 4, 4, 14, 29};
                    a += lift[k];
                    b += 2.5 * lift[k];
                }
                if (current(t) == Event::Chewing) {
                    static const double lift[] = {24, 24, 14, 4, 24, 24, 14, 4};
                    a += lift[k];
                    b += 4 * lift[k];
                }
                if (current(t) == Event::ElectrodeSwing && k == 0) {
                    a += 100.0;
                    b += 300.0;
                }
            }
            mn[size_t(k)] = float(a);
            mx[size_t(k)] = float(b);
        }
    }

    // The pattern segments that the pattern module hands on in the cycle ending at t: every 2 s
    // one segment of the last 4 s of rhythm, 1 s after its end.
    std::vector<DorvikSeg> patterns(double t)
    {
        std::vector<DorvikSeg> out;
        const double end = t - 1.0, begin = end - 4.0;
        const Event kind = current(end);
        if (std::fmod(t, 2.0) != 0.0 || kind != current(begin) || (kind != Event::Seizure && kind != Event::Alpha))
            return out;
        DorvikSeg s;
        s.Begin = position(begin);
        s.End = position(end);
        s.Id = {double(m_segments++)};
        s.TransMtx.assign(size_t(m_o.derivations), 0.0);
        if (kind == Event::Seizure) {
            s.Frequency = {seizureFrequency(end)};
            s.Amplitude = {seizureAmplitude(end) * 0.6};
            s.ACNS_MT2 = s.Frequency[0] < 4 ? "RDA" : "RTA";
            for (int k = 0; k < std::min(4, m_o.derivations); ++k) s.TransMtx[size_t(k)] = 1.0;
        } else {
            s.Frequency = {m_o.alphaHz};
            s.Amplitude = {45.0};
            s.ACNS_MT2 = "RAA";
            for (int k : {3, 7})
                if (k < m_o.derivations) s.TransMtx[size_t(k)] = 1.0;
        }
        out.push_back(s);
        return out;
    }

private:
    Options m_o;
    std::mt19937 m_gen;
    std::vector<double> m_state;
    std::vector<std::pair<Event, double>> m_episodes;
    double m_phase = 0.0;
    int m_segments = 0;
};

struct Emitted
{
    double at;  // seconds: end of the cycle in which the event left
    DorvikSeg segment;
    double dated;  // seconds: the event's own position (cycles of one sample), at the end of its cycle
};

struct Rig
{
    Options o;
    LoadedModule module;
    ModuleHarness harness;
    QString error;
    bool failed = false;

    explicit Rig(const Options &options, const Rational::Rational<int> &cycle = Rational::Rational<int>(1, 2))
        : o(options), module("Prenn", "Seizure", options.parameters), harness(module.get(), cycle),
          seconds(double(cycle.numerator()) / cycle.denominator())
    {
        kFs = options.rawRate;
        kRaw = int(kFs * seconds);
    }
    double seconds;

    int connect()
    {
        const int d = o.derivations;
        auto connectTS = [&](const char *name, const TimeSeriesInfo<2> &info) {
            auto own = o.sources.find(QLatin1String(name));
            return harness.connectTS(QLatin1String(name), own == o.sources.end() ? info : own->second, error);
        };
        if (o.aeeg) {
            TimeSeriesInfo<2> a = derivationInfo(1, d);
            a.delay = Rational::Rational<int>(1 + o.aeegLag, 1);
            if (connectTS("AEEGMin", a) || connectTS("AEEGMax", a)) return -1;
        }
        if (o.pattern && harness.connectBin("PATTERN", o.subtype, o.block.isEmpty() ? patternBlock() : o.block, error))
            return -1;
        if (o.ecg) {
            TimeSeriesInfo<2> e = source(1, 4, o.ecgNoData ? QStringList{"_NODATA_bpm", "_NODATA_RR", "_NODATA_CSI", "_NODATA_CALCED"}
                                                           : QStringList{"bpm", "RR", "CSI", "CALCED"});
            e.delay = Rational::Rational<int>(o.ecgDelay, 1);
            if (connectTS("ECG", e)) return -1;
        }
        TimeSeriesInfo<2> emg = derivationInfo(1, d);
        emg.delay = Rational::Rational<int>(o.emgDelay, 1);
        if (o.emg && connectTS("EMG", emg)) return -1;
        if (o.art && connectTS("ART", source(kRaw, o.electrodes, kElectrodes.mid(0, o.electrodes)))) return -1;
        if (o.chew && connectTS("CHEW", derivationInfo(kRaw, d))) return -1;
        for (const QString &name : o.unknownInputs)
            if (harness.connectTS(name, derivationInfo(1, d), error)) return -1;
        return harness.init(error);
    }

    std::vector<Emitted> run()
    {
        std::vector<Emitted> events;
        if (connect() != 0) {
            ADD_FAILURE() << error.toStdString();
            return events;
        }
        Scene scene(o);
        const int d = o.derivations;
        const int cycles = int(o.total / seconds);
        std::mt19937 gen(5);
        std::normal_distribution<double> jitter(0.0, 1.0);
        for (int c = 0; c < cycles; ++c) {
            const double t = (c + 1) * seconds;
            // Dropouts: 20 s ending dropoutEnd seconds before the event, every input of the first
            // two derivations (and their electrodes) is absent: 0 marked unreliable, then not a
            // number.
            const bool gap = o.dropouts && t > o.onset - o.dropoutEnd - 20 && t <= o.onset - o.dropoutEnd;
            const bool nanGap = gap && t > o.onset - o.dropoutEnd - 10;
            auto spoil = [&](std::vector<float> &data, std::vector<float> &rel, int rows, std::initializer_list<int> columns) {
                rel.assign(data.size(), 1.0f);
                if (!gap) return;
                for (int col : columns)
                    for (int r = 0; r < rows; ++r) {
                        const size_t at = size_t(col) * size_t(rows) + size_t(r);
                        if (size_t(col) * size_t(rows) >= data.size()) continue;
                        if (nanGap) data[at] = std::numeric_limits<float>::quiet_NaN();
                        else {
                            // What a source delivers for a stretch it has no data for.
                            rel[at] = 0.0f;
                            data[at] = 0.0f;
                        }
                    }
            };
            // An electrode that is off: its own column and those of its derivations, 0 marked
            // unreliable in every row.
            auto unplug = [&](std::vector<float> &data, std::vector<float> &rel, int rows, bool electrodes) {
                const int columns = int(data.size()) / rows;
                for (int col = 0; col < columns; ++col) {
                    const bool gone = electrodes ? o.off.contains(kElectrodes[col])
                                                 : size_t(col) < kDerivations.size()
                                                       && (o.off.contains(kElectrodes[kDerivations[size_t(col)].first])
                                                           || o.off.contains(kElectrodes[kDerivations[size_t(col)].second]));
                    if (!gone) continue;
                    std::fill_n(data.begin() + long(col) * rows, rows, 0.0f);
                    std::fill_n(rel.begin() + long(col) * rows, rows, 0.0f);
                }
            };
            std::vector<float> rel;
            if (o.aeeg) {
                std::vector<float> mn, mx;
                scene.aeeg(t - o.aeegLag * seconds, d, mn, mx);
                const bool absent = std::fabs(t - o.absentAeegAt) < 1e-9;
                auto drop = [&](std::vector<float> &v) {
                    if (absent)
                        for (int k = 0; k < std::min(4, d); ++k) {
                            v[size_t(k)] = 0.0f;
                            rel[size_t(k)] = 0.0f;
                        }
                };
                spoil(mn, rel, 1, {0, 1});
                drop(mn);
                unplug(mn, rel, 1, false);
                harness.setCycleTS("AEEGMin", mn, rel);
                spoil(mx, rel, 1, {0, 1});
                drop(mx);
                unplug(mx, rel, 1, false);
                harness.setCycleTS("AEEGMax", mx, rel);
            }
            if (o.pattern) {
                const std::vector<DorvikSeg> segs = scene.patterns(t);
                QByteArray block;
                segments2bin(segs, block);
                harness.setCycleBin("PATTERN", block);
            }
            if (o.ecg) {
                const double te = t - o.ecgDelay * seconds;
                double bpm = 72 + jitter(gen);
                if (scene.current(te) == Event::Tachycardia) bpm = 135 + jitter(gen);
                std::vector<float> v = {float(bpm), float(60000 / bpm), 2.0f + float(0.1 * jitter(gen)), 1.0f};
                if (scene.current(te) == Event::Tachycardia) v[2] = 9.0f;
                std::vector<float> r(4, o.ecgNoData ? 0.0f : 1.0f);
                if (o.ecgNoData) v.assign(4, 0.0f);
                spoil(v, rel, 1, {0, 2});
                for (size_t i = 0; i < r.size(); ++i) r[i] = std::min(r[i], rel[i]);
                harness.setCycleTS("ECG", v, r);
            }
            if (o.emg) {
                std::vector<float> v(static_cast<size_t>(d));
                for (float &x : v) x = float(3000 + 200 * jitter(gen));
                // A rise of the EMG line length in every derivation, 4000 per second.
                const double tm = t - o.emgDelay * seconds;
                if (scene.current(tm) == Event::EmgRise)
                    for (float &x : v) x = float(3000 + 4000 * scene.since(tm));
                spoil(v, rel, 1, {0, 1});
                unplug(v, rel, 1, false);
                harness.setCycleTS("EMG", v, rel);
            }
            if (o.art) {
                std::vector<float> v = scene.art(c);
                v.resize(size_t(kRaw) * size_t(o.electrodes));
                spoil(v, rel, kRaw, {0, 1, 2});
                unplug(v, rel, kRaw, true);
                harness.setCycleTS("ART", v, rel);
            }
            if (o.chew) {
                std::vector<float> v = scene.chew(c, d);
                spoil(v, rel, kRaw, {0, 1});
                unplug(v, rel, kRaw, false);
                harness.setCycleTS("CHEW", v, rel);
            }
            if (harness.runCycle(error) != 0) {
                if (!o.expectFailure) ADD_FAILURE() << error.toStdString();
                failed = true;
                return events;
            }
            std::vector<DorvikSeg> out;
            EXPECT_EQ(bin2segments(harness.emittedBin("Output"), out), 0);
            for (const DorvikSeg &s : out)
                events.push_back(Emitted{t, s, (double(s.Begin.cycleNum) + s.Begin.sampleOffset + 1) * seconds});
        }
        return events;
    }
};

std::string describe(const std::vector<Emitted> &events)
{
    std::string text;
    for (const Emitted &e : events)
        text += "event kind " + std::to_string(e.segment.spikeType.empty() ? -1.0 : e.segment.spikeType[0]) + " at "
                + std::to_string(e.at) + " s, dated " + std::to_string(e.dated) + " s, label "
                + e.segment.ACNS_MT2.toStdString() + "\n";
    return text;
}

}  // namespace

// The evolving discharge over the left hemisphere: the first event leaves within 20 s of the
// onset, as an aEEG or pattern event labelled with a left derivation and listing left channels
// only; nothing is reported before the onset. The same holds with absent and not-a-number
// stretches on every input shortly before the onset, with the heart rate missing, and with
// quarter- and eighth-second cycles.
TEST(Prenn, EvolvingSeizureDetectedWithinTwentySeconds)
{
    struct Case { const char *what; bool dropouts; bool ecgNoData; int cycleDen; };
    for (const Case &c : std::vector<Case>{{"clean inputs", false, false, 2},
                                           {"absent and NaN stretches", true, false, 2},
                                           {"no ECG in the recording", false, true, 2},
                                           {"quarter-second cycles", false, false, 4},
                                           {"eighth-second cycles", true, false, 8}}) {
        Options o;
        o.event = Event::Seizure;
        o.dropouts = c.dropouts;
        o.ecgNoData = c.ecgNoData;
        Rig rig(o, Rational::Rational<int>(1, c.cycleDen));
        const std::vector<Emitted> events = rig.run();
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(events.empty()) << "no event";
        const Emitted &first = events.front();
        EXPECT_GE(first.at, o.onset) << describe(events);
        EXPECT_LE(first.at, o.onset + 20.0) << describe(events);
        ASSERT_EQ(first.segment.spikeType.size(), 1u);
        EXPECT_TRUE(first.segment.spikeType[0] == 0.0 || first.segment.spikeType[0] == 1.0) << describe(events);
        EXPECT_TRUE(first.segment.ACNS_MT2.startsWith("FP1-") || first.segment.ACNS_MT2.startsWith("F3-")
                    || first.segment.ACNS_MT2.startsWith("C3-") || first.segment.ACNS_MT2.startsWith("P3-"))
            << first.segment.ACNS_MT2.toStdString();
        for (double ch : first.segment.channels) EXPECT_LE(ch, 4.0);
        EXPECT_EQ(first.segment.Id, std::vector<double>{0.0});
        // Dated back by the delay of the aEEG activity window's middle and by the age of the flag
        // that raised it: into the first seconds of the seizure, not at the time it left.
        EXPECT_LE(first.segment.Begin.sampleOffset, 0.0);
        EXPECT_GE(first.dated, o.onset - 4.0) << describe(events);
        EXPECT_LE(first.dated, o.onset + 8.0) << describe(events);
        for (const Emitted &e : events) EXPECT_NE(e.segment.ACNS_MT2, QStringLiteral("ECG"));
    }
}

// Eyes-closed posterior alpha (9 Hz, waxing and waning) raises the posterior aEEG and brings
// rhythmic segments: without the referential EEG it passes as a pattern event, with it the alpha
// check drops every candidate. Chewing (EMG bursts every 0.8 s over the frontal derivations)
// raises the aEEG of the frontal chain: without the EMG-band derivations it passes as an aEEG
// event; with them the chewing check (parameters of an algorithm file that smooths over 0.1 s)
// drops it and blocks the channels.
TEST(Prenn, AlphaActivityAndChewingRejected)
{
    const std::map<QString, QString> chewing = {{"CHEW_DET_PARAM", "5, 1000, 0.1, 1.5, 8, 0.1, 2"}};
    struct Case { const char *what; Event event; bool art, chew; std::map<QString, QString> parameters; bool expectEvent; };
    const std::vector<Case> cases = {
        {"alpha, checked", Event::Alpha, true, true, {}, false},
        {"alpha, no referential EEG", Event::Alpha, false, true, {}, true},
        {"alpha, check switched off", Event::Alpha, true, true, {{"ALPHA_DET_PARAM", "0, 0.3, 5, 10, 0.5, 0.4, 3, 0.18"}}, true},
        {"chewing, checked", Event::Chewing, true, true, chewing, false},
        {"chewing, no EMG-band derivations", Event::Chewing, true, false, chewing, true},
    };
    for (const Case &c : cases) {
        Options o;
        o.event = c.event;
        o.art = c.art;
        o.chew = c.chew;
        o.parameters = c.parameters;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        EXPECT_EQ(!events.empty(), c.expectEvent) << c.what << "\n" << describe(events);
        for (const Emitted &e : events) EXPECT_GE(e.at, o.onset) << c.what;
    }
}

// An 8 Hz alpha rhythm is alpha activity at any rate of the referential EEG: at 250 and 500
// samples per second, which its decimation does not divide into 64 samples per second, as at
// 256. Without the referential EEG the same rhythm passes as an event.
TEST(Prenn, AlphaCheckAtRatesOtherThan256)
{
    struct Case { double rate; bool art; bool expectEvent; };
    for (const Case &c : std::vector<Case>{{256, true, false}, {250, true, false}, {500, true, false}, {250, false, true}}) {
        Options o;
        o.event = Event::Alpha;
        o.alphaHz = 8.0;
        o.rawRate = c.rate;
        o.art = c.art;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        EXPECT_EQ(!events.empty(), c.expectEvent) << c.rate << " samples per second, referential EEG " << c.art
                                                  << "\n" << describe(events);
    }
}

// In the Trelm mode a swing of one electrode raises the aEEG of its derivation (Fp1-F3) but is
// no seizure: the single-electrode check finds Fp1, the referential EEG's first channel,
// dominating its pair with F3 and drops the event. Without the referential EEG it passes.
TEST(Prenn, SwingOfTheFirstElectrodeRejectedInTrelmMode)
{
    struct Case { const char *what; bool art; bool expectEvent; };
    for (const Case &c : std::vector<Case>{{"checked", true, false}, {"no referential EEG", false, true}}) {
        Options o;
        o.event = Event::ElectrodeSwing;
        o.art = c.art;
        o.chew = false;
        o.parameters = {{"MODE_Trelm", "1"}};
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        EXPECT_EQ(!events.empty(), c.expectEvent) << c.what << "\n" << describe(events);
        for (const Emitted &e : events) EXPECT_EQ(e.segment.ACNS_MT2, QStringLiteral("FP1-F3")) << c.what;
    }
}

// The aEEG step rule alone (the combination code of the step flag): one absent aEEG value, in the
// early half of the activity window while the late half rises (10 s before the onset) or in the
// late half itself (1.5 s after it), leaves the step and its event where they are without it.
TEST(Prenn, StepRuleOverAbsentAEEG)
{
    auto firstEvent = [](double absentAt) {
        Options o;
        o.event = Event::Seizure;
        o.pattern = false;
        o.parameters = {{"COMBINATION_CODE", "32"}};
        o.absentAeegAt = absentAt;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        return events.empty() ? -1.0 : events.front().at;
    };
    const double clean = firstEvent(-1.0);
    ASSERT_GE(clean, 200.0);
    ASSERT_LE(clean, 215.0);
    for (double at : {194.0, 201.5}) {
        SCOPED_TRACE(at);
        EXPECT_NEAR(firstEvent(at), clean, 1.0) << "clean " << clean;
    }
}

// The event is labelled with the derivation of the highest aEEG over the activity window when
// one aEEG value of the discharge's derivations is absent in that window (before, at and after
// the onset), as it is without the absent value: the label's mean leaves the absent value out.
TEST(Prenn, EventLabelOverAbsentAEEG)
{
    auto firstEvent = [](double absentAt) {
        Options o;
        o.event = Event::Seizure;
        o.absentAeegAt = absentAt;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        return events.empty() ? Emitted{-1.0, DorvikSeg(), 0.0} : events.front();
    };
    const Emitted clean = firstEvent(-1.0);
    ASSERT_GE(clean.at, 200.0);
    ASSERT_EQ(clean.segment.ACNS_MT2.toStdString(), "F3-C3") << describe({clean});
    for (double at : {196.0, 200.5, 203.0, 206.0}) {
        SCOPED_TRACE(at);
        const Emitted e = firstEvent(at);
        EXPECT_NEAR(e.at, clean.at, 1.0) << describe({e});
        EXPECT_EQ(e.segment.ACNS_MT2.toStdString(), clean.segment.ACNS_MT2.toStdString()) << describe({e});
    }
}

// The aEEG step rule on one derivation at one value per 1-s cycle: a flat aEEG of 5 whose newest
// values are x. The late part of the activity window (L rows) is rows H + 6 ... L + 5 of it
// (H = trunc(L / 2)); those past the input window repeat its newest row. Its sum is divided by H,
// and the step is raised when that late level reaches 23 (the background and the early half are
// 5). With L = 15 the late part is the two newest rows and six repeats of the newest: at the
// first x (5 + 7x) / 7, at the second 8x / 7, so x = 21 (21.7, then 24.0) raises
// the step one cycle later and x = 20 (20.7, 22.9) never. With L = 14 it is seven copies of the
// newest row: x itself, from the first x on.
TEST(Prenn, StepRuleLateLevelOverOddActivityWindow)
{
    struct Case
    {
        const char *actWindow;
        float x;
        int eventAfter;  // cycles after the first x; -1: no event
    };
    const std::vector<Case> cases = {{"15", 21.0f, 1}, {"15", 20.0f, -1}, {"14", 23.0f, 0}, {"14", 22.0f, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.actWindow) + " s, x = " + std::to_string(c.x));
        LoadedModule module("Prenn", "Seizure",
                            {{"COMBINATION_CODE", "32"}, {"AEEG_GROUP_ENABLE", "0"}, {"AEEG_ACT_WINDOW", c.actWindow}});
        ModuleHarness harness(module.get(), Rational::Rational<int>(1, 1));
        QString error;
        const TimeSeriesInfo<2> a = derivationInfo(1, 1);
        ASSERT_EQ(harness.connectTS("AEEGMin", a, error), 0) << error.toStdString();
        ASSERT_EQ(harness.connectTS("AEEGMax", a, error), 0) << error.toStdString();
        ASSERT_EQ(harness.init(error), 0) << error.toStdString();
        const int flat = 400;
        int eventAfter = -1;
        for (int cycle = 0; cycle < flat + 2; ++cycle) {
            const std::vector<float> value = {cycle < flat ? 5.0f : c.x};
            harness.setCycleTS("AEEGMin", value);
            harness.setCycleTS("AEEGMax", value);
            ASSERT_EQ(harness.runCycle(error), 0) << error.toStdString();
            std::vector<DorvikSeg> out;
            ASSERT_EQ(bin2segments(harness.emittedBin("Output"), out), 0);
            if (!out.empty() && eventAfter < 0) eventAfter = cycle - flat;
        }
        EXPECT_EQ(eventAfter, c.eventAfter);
    }
}

// What init refuses, each with the one line that names the instance (the time-dimension line
// excepted), and what it accepts.
TEST(Prenn, InitRefusesWhatItCannotServe)
{
    TimeSeriesInfo<2> threeD = derivationInfo(1, 8);
    threeD.timeDim = 1;
    TimeSeriesInfo<2> noSamples = source(0, 10, kElectrodes);
    TimeSeriesInfo<2> twoECG = source(1, 2, {"bpm", "RR"});
    s_ParamBlockType1 noRate;
    noRate.maxSegmentDelay = 4;
    QByteArray noRateXml;
    param2xml(noRate, noRateXml);
    struct Case
    {
        const char *what;
        std::function<void(Options &)> change;
        const char *line;  // empty: init succeeds
    };
    const std::vector<Case> cases = {
        {"defaults", [](Options &) {}, ""},
        {"lower-case subtype", [](Options &o) { o.subtype = "dorvikparamblocktype1"; }, ""},
        {"no input at all",
         [](Options &o) { o.pattern = o.aeeg = o.ecg = o.emg = o.art = o.chew = false; }, ""},
        {"Trelm without aEEG", [](Options &o) { o.aeeg = false; o.parameters = {{"MODE_Trelm", "1"}}; },
         "Module Seizureinit(): Trelm mode without AEEG is not possible"},
        {"Trelm written 1.0 with aEEG", [](Options &o) { o.parameters = {{"MODE_Trelm", "1.0"}}; }, ""},
        {"background subtype", [](Options &o) { o.subtype = "VeltriConnBGV1"; },
         "Module Seizureinit(): Invalid SubType of connector 'Input':VeltriConnBGV1, expected: DorvikParamBlockType1"},
        {"broken parameter block", [](Options &o) { o.block = "<ParameterBlock><maxSegmentDelay>"; },
         "Module Seizureinit(): xml2param() call returned error."},
        {"pattern stream without samples per cycle", [&](Options &o) { o.block = noRateXml; },
         "samples per cycle"},
        {"four amplitude points", [](Options &o) { o.parameters = {{"PAT_AMPLDETPOLY", "100, 40, 20, 30"}}; },
         "Module Seizure: initialize() MIN/MAX vectors do not have the same size as PAT_AMPLDETPOLY"},
        {"six frequency points", [](Options &o) { o.parameters = {{"PAT_FREQDETPOLY", "1, 2, 3, 4, 5, 6"}}; },
         "PAT_FREQDETPOLY needs as many values"},
        {"control factors dividing by 0", [](Options &o) { o.parameters = {{"PAT_AMPL_CTRL", "0.5, 20, 0"}}; },
         "PAT_FREQDETPOLY needs as many values"},
        {"time dimension 1", [&](Options &o) { o.sources = {{"EMG", threeD}}; },
         "Prenn::init() - TimeDim must be 0 for inputs of Prenn."},
        {"unknown input ignored", [](Options &o) { o.unknownInputs = QStringList{QStringLiteral("Spare")}; }, ""},
        {"referential EEG without samples", [&](Options &o) { o.sources = {{"ART", noSamples}}; },
         "Module Seizure: connector \"ART\" delivers 0 samples per cycle."},
        {"heart rate without the index channel", [&](Options &o) { o.sources = {{"ECG", twoECG}}; },
         "Module Seizure: init(): connector \"ECG\" carries 2 channels, 3 are needed."},
        {"activity window too short for the alpha check", [](Options &o) { o.parameters = {{"AEEG_ACT_WINDOW", "4"}}; },
         "the alpha check needs more than 5 s"},
        {"six chewing values", [](Options &o) { o.parameters = {{"CHEW_DET_PARAM", "0.05, 0.0118, 0.1, 1.5, 8, 4"}}; },
         "the chewing check needs seven CHEW_DET_PARAM values"},
        {"no combination window", [](Options &o) { o.parameters = {{"COMBINATION_WINDOW", "0"}}; },
         "COMBINATION_WINDOW and MARKER_DIST_MIN must be positive lengths"},
    };
    for (const Case &c : cases) {
        Options o;
        c.change(o);
        LogCapture log;
        Rig rig(o);
        const int result = rig.connect();
        const QString line = QString::fromLatin1(c.line);
        if (line.isEmpty()) {
            EXPECT_EQ(result, 0) << c.what << ": " << log.all().toStdString();
        } else {
            EXPECT_NE(result, 0) << c.what;
            EXPECT_TRUE(log.contains(line)) << c.what << ": " << log.all().toStdString();
        }
    }
}

// No channels on any time-series input (a recording whose derivations could not be formed):
// init succeeds with one detection channel and the cycles run without an event, pattern
// segments included.
TEST(Prenn, NoChannels)
{
    Options o;
    o.event = Event::Seizure;
    o.derivations = 0;
    o.electrodes = 0;
    Rig rig(o);
    const std::vector<Emitted> events = rig.run();
    EXPECT_TRUE(events.empty()) << describe(events);
}

// A heart-rate rise (72 to 135 bpm, index 9) raises a heart-rate event labelled "ECG" once the
// rule has its warm-up behind it, also when the heart rate was absent (reliability 0, value 0)
// for 20 s of the background window; the same values under the labels of a recording without
// ECG raise nothing. A steady rise of the EMG line length in every derivation raises an EMG
// event, also with electrodes off (F3 and F4: half the derivations without EEG), whose
// derivations are no channels without a rise.
TEST(Prenn, HeartRateAndEMGRules)
{
    struct Case { const char *what; Event event; bool noData; bool dropouts; bool expectEvent; QStringList off = {}; };
    for (const Case &c : std::vector<Case>{{"heart rate", Event::Tachycardia, false, false, true},
                                           {"absent stretch in the background", Event::Tachycardia, false, true, true},
                                           {"_NODATA_bpm", Event::Tachycardia, true, false, false},
                                           {"EMG rise", Event::EmgRise, false, false, true},
                                           {"EMG rise, F3 and F4 off", Event::EmgRise, false, false, true, {"F3", "F4"}}}) {
        Options o;
        o.event = c.event;
        o.onset = 400;
        o.total = 440;
        o.art = o.chew = false;
        o.ecgNoData = c.noData;
        o.dropouts = c.dropouts;
        o.dropoutEnd = 150;
        o.off = c.off;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        SCOPED_TRACE(c.what);
        ASSERT_EQ(!events.empty(), c.expectEvent) << describe(events);
        if (!c.expectEvent) continue;
        const bool heart = c.event == Event::Tachycardia;
        EXPECT_EQ(events.front().segment.spikeType, std::vector<double>{heart ? 2.0 : 3.0});
        EXPECT_EQ(events.front().segment.ACNS_MT2 == QStringLiteral("ECG"), heart);
        EXPECT_GE(events.front().at, o.onset);
        EXPECT_LE(events.front().at, o.onset + 15.0);
        // Every channel takes the heart-rate or EMG flag.
        EXPECT_EQ(events.front().segment.channels.size(), 8u);
    }
}

// An event is dated at the recording time of what raised it, whatever the delay of the input
// that shows it: the same heart-rate rise, EMG rise or aEEG rise handed over 8 cycles (4 s)
// late, with that delay declared, leaves later and is dated where it was without the delay.
TEST(Prenn, EventDatedAtItsRecordingTimeWhateverTheInputDelay)
{
    struct Case { const char *what; Event event; int Options::*lag; };
    for (const Case &c : std::vector<Case>{{"heart rate", Event::Tachycardia, &Options::ecgDelay},
                                           {"EMG", Event::EmgRise, &Options::emgDelay},
                                           {"aEEG", Event::Seizure, &Options::aeegLag}}) {
        SCOPED_TRACE(c.what);
        std::vector<Emitted> firsts;
        for (int lag : {0, 8}) {
            Options o;
            o.event = c.event;
            o.onset = 400;
            o.total = 460;
            o.pattern = o.art = o.chew = false;
            o.ecg = c.event == Event::Tachycardia;
            o.emg = c.event == Event::EmgRise;
            o.*c.lag = lag;
            Rig rig(o);
            const std::vector<Emitted> events = rig.run();
            ASSERT_FALSE(events.empty()) << "delay of " << lag << " cycles";
            firsts.push_back(events.front());
        }
        EXPECT_EQ(firsts[1].segment.spikeType, firsts[0].segment.spikeType);
        EXPECT_GE(firsts[1].at, firsts[0].at + 4.0) << describe(firsts);
        EXPECT_DOUBLE_EQ(firsts[1].dated, firsts[0].dated) << describe(firsts);
    }
}

// An event that its combination matches some cycles after the flag that dates it is dated at
// that flag's cycle, in cycles of any length: a heart-rate rise followed by an EMG rise, under a
// code that takes both together, is dated where the heart-rate rise alone is, also in 1/3-s
// cycles where the flag lies 50 or 53 cycles back (whose seconds over the cycle fall a hair
// below the whole count).
TEST(Prenn, EventDatedAtTheCycleOfItsFlag)
{
    struct Case { int cycleDen; double emgAfter; };
    for (const Case &c : std::vector<Case>{{2, 2.0}, {3, 2.7}, {3, 3.4}, {3, 3.7}, {3, 4.4}}) {
        SCOPED_TRACE(testing::Message() << "cycles of 1/" << c.cycleDen << " s, EMG rise " << c.emgAfter << " s later");
        std::vector<Emitted> firsts;
        for (const char *codes : {"64,64,8,64,64", "64,64,24,64,64"}) {
            Options o;
            o.episodes = {{Event::EmgRise, 400.0 + c.emgAfter}, {Event::Tachycardia, 400.0}};
            o.total = 440;
            o.pattern = o.aeeg = o.art = o.chew = false;
            o.parameters = {{"COMBINATION_CODE", codes}};
            Rig rig(o, Rational::Rational<int>(1, c.cycleDen));
            const std::vector<Emitted> events = rig.run();
            ASSERT_FALSE(events.empty()) << codes;
            firsts.push_back(events.front());
        }
        EXPECT_GT(firsts[1].at, firsts[0].at) << describe(firsts);
        const auto cycle = [](const Emitted &e) { return double(e.segment.Begin.cycleNum) + e.segment.Begin.sampleOffset; };
        EXPECT_EQ(cycle(firsts[1]), cycle(firsts[0])) << describe(firsts);
    }
}

// Parameter texts as the algorithm file gives them: list texts with their two refusals, and
// float texts that do not begin with a number; the library's destroy ignores a null module.
TEST(Prenn, ParameterTexts)
{
    LoadedModule m("Prenn", "Seizure");
    ASSERT_NE(m.get(), nullptr) << m.loadError().toStdString();
    struct Case { const char *name; const char *text; int result; const char *line; };
    const std::vector<Case> cases = {
        {"PAT_FREQDETPOLY", "1;2", -1, "Parameter PAT_FREQDETPOLY: Invalid delimiter for parameter of type vector<float> in 1;2."},
        {"PAT_FREQDETPOLY", "1,,2", -1, "Parameter PAT_FREQDETPOLY with invalid value 1,,2."},
        {"PAT_FREQDETPOLY", "1,2,", 0, ""},
        {"PAT_FREQDETPOLY", "", 0, ""},
        {"CHEW_DET_PARAM", "1, 2 ", 0, ""},
        {"AEEG_ACT_WINDOW", "abc", 0, ""},
        {"AEEG_ACT_WINDOW", " 12", 0, ""},
        {"NO_SUCH_PARAMETER", "1", -1, ""},
    };
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(m->setParameter(QLatin1String(c.name), QLatin1String(c.text)), c.result) << c.name << " " << c.text;
        if (*c.line) {
            EXPECT_TRUE(log.contains(QLatin1String(c.line))) << log.all().toStdString();
        }
    }
    EXPECT_TRUE(m->hasParameter("PAT_DET_BLEXCLUDE"));
    QLibrary lib(QStringLiteral(QUORVEX_APP_DIR "/Modules/libPrenn.so"));
    auto destroy = reinterpret_cast<ModuleDestroyFunction>(lib.resolve("destroy"));
    ASSERT_NE(destroy, nullptr);
    destroy(nullptr);
}

// Only the first five combination rows name an event kind: a sixth row that matches (here the
// first aEEG rule, behind four rows that never match) ends the cycle with an error. A code of 2.9
// counts as 2.
TEST(Prenn, CombinationRows)
{
    struct Case { const char *codes; bool fails; };
    for (const Case &c : std::vector<Case>{{"2.9", false}, {"127, 127, 127, 127, 127, 2", true}}) {
        Options o;
        o.event = Event::Chewing;
        o.chew = false;
        o.expectFailure = c.fails;
        o.parameters = {{"COMBINATION_CODE", c.codes}};
        LogCapture log;
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        EXPECT_EQ(rig.failed, c.fails) << c.codes;
        if (c.fails) {
            EXPECT_TRUE(log.contains("Prenn unknown marker type")) << log.all().toStdString();
        } else {
            ASSERT_FALSE(events.empty()) << c.codes;
            EXPECT_EQ(events.front().segment.spikeType, std::vector<double>{0.0});
        }
    }
}

// Forty minutes of background with four alpha and four chewing episodes of a minute each, the
// last ten minutes after the pattern background has filled: no event at all. Then a seizure
// after the same kind of background is still reported within 20 s.
TEST(Prenn, LongArtefactLadenBackground)
{
    Options o;
    o.total = 2400;
    o.parameters = {{"CHEW_DET_PARAM", "5, 1000, 0.1, 1.5, 8, 0.1, 2"}};
    for (int k = 0; k < 4; ++k) {
        o.episodes.push_back({Event::Alpha, 300.0 + 500.0 * k});
        o.episodes.push_back({Event::Chewing, 550.0 + 500.0 * k});
    }
    {
        Rig rig(o);
        const std::vector<Emitted> events = rig.run();
        EXPECT_TRUE(events.empty()) << describe(events);
    }
    o.total = 2160;
    o.episodes.resize(6);
    o.episodes.push_back({Event::Seizure, 2000.0});
    Rig rig(o);
    const std::vector<Emitted> events = rig.run();
    ASSERT_FALSE(events.empty());
    EXPECT_GE(events.front().at, 2000.0) << describe(events);
    EXPECT_LE(events.front().at, 2020.0) << describe(events);
}
