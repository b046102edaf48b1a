// The artefact-separation module "Quellan" on generated EEG whose parts are known one by one
// (tests/fixtures/artefact_fixture.py): after "Ocular+" the eye artefacts are gone from the frontal
// poles, after "Active" the muscle above 20 Hz, while the cerebral spike and the seizure rhythm
// stay and channels that no artefact reaches keep their signal. The module library itself is
// then driven as the plot's chain drives it (stretch fetched once, pages inside it served from
// the cached decomposition, error 830, unreliable samples, other plots' answers), and the
// separation is compared with MNE's ICA on the same data.
#include "ArtefactSeparation.h"
#include "ViewerModuleBase.h"

#include "Orlane.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace pt = boost::posix_time;

namespace {

struct Fixture
{
    QString dir;
    int fs = 0;
    size_t n = 0;
    std::vector<QString> labels;
    std::map<QString, std::vector<float>> parts;  // channel after channel
    std::vector<int> spikeTimes;
    QString spikeChannel, seizureChannel;
    int seizureBegin = 0, seizureEnd = 0;
    std::vector<QString> artefactFree;

    int channel(const QString &label) const
    {
        return int(std::find(labels.begin(), labels.end(), label) - labels.begin());
    }
    // Sum of the named parts as a block (samples x channels).
    ublas_matrix_fc sum(const std::vector<QString> &names) const
    {
        ublas_matrix_fc m(n, labels.size());
        std::fill(m.data().begin(), m.data().end(), 0.0f);
        for (const QString &name : names) {
            const std::vector<float> &p = parts.at(name);
            for (size_t i = 0; i < p.size(); ++i)
                m.data()[i] += p[i];
        }
        return m;
    }
};

const Fixture &fixture()
{
    static Fixture f;
    if (!f.dir.isEmpty())
        return f;
    f.dir = QuorvexTest::newScratchDir(QStringLiteral("artefacts"));
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/artefact_fixture.py"), f.dir}, QByteArray(), &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    const QJsonObject meta = QJsonDocument::fromJson(QuorvexTest::readFile(f.dir + "/meta.json")).object();
    f.fs = meta["fs"].toInt();
    f.n = size_t(meta["samples"].toInt());
    for (const QJsonValue &v : meta["labels"].toArray())
        f.labels.push_back(v.toString());
    for (const QJsonValue &v : meta["parts"].toArray()) {
        const QByteArray bytes = QuorvexTest::readFile(f.dir + "/" + v.toString() + ".f32");
        std::vector<float> data(bytes.size() / sizeof(float));
        std::memcpy(data.data(), bytes.constData(), data.size() * sizeof(float));
        EXPECT_EQ(data.size(), f.n * f.labels.size());
        f.parts[v.toString()] = data;
    }
    for (const QJsonValue &v : meta["spikeTimes"].toArray())
        f.spikeTimes.push_back(v.toInt());
    f.spikeChannel = meta["spikeChannel"].toString();
    f.seizureChannel = meta["seizureChannel"].toString();
    f.seizureBegin = meta["seizureSpan"].toArray()[0].toInt();
    f.seizureEnd = meta["seizureSpan"].toArray()[1].toInt();
    for (const QJsonValue &v : meta["artefactFreeChannels"].toArray())
        f.artefactFree.push_back(v.toString());
    return f;
}

const std::vector<QString> allParts = {"background", "spike", "seizure", "blink", "heog", "chew", "muscle"};

double rms(const float *x, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(n));
}

// RMS of a - b on one channel.
double rmsDifference(const ublas_matrix_fc &a, const ublas_matrix_fc &b, int ch)
{
    const size_t n = a.size1();
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a(i, size_t(ch))) - b(i, size_t(ch));
        s += d * d;
    }
    return std::sqrt(s / double(n));
}

// RMS of a - b on one channel about the means of both: a channel's baseline is its electrode's and
// stays as it came (the eye artefacts' mean over the stretch with it).
double rmsDifferenceAboutMeans(const ublas_matrix_fc &a, const ublas_matrix_fc &b, int ch)
{
    const size_t n = a.size1();
    double meanA = 0, meanB = 0;
    for (size_t i = 0; i < n; ++i) {
        meanA += a(i, size_t(ch));
        meanB += b(i, size_t(ch));
    }
    meanA /= double(n);
    meanB /= double(n);
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = (double(a(i, size_t(ch))) - meanA) - (double(b(i, size_t(ch))) - meanB);
        s += d * d;
    }
    return std::sqrt(s / double(n));
}

// Energy of one channel of a - b between lo and hi Hz (through the numeric layer's real DFT).
double bandEnergy(const ublas_matrix_fc &a, const ublas_matrix_fc *b, int ch, double fs, double lo, double hi)
{
    const size_t n = a.size1();
    std::vector<double> x(n), spectrum(n + 2);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(a(i, size_t(ch))) - (b ? double((*b)(i, size_t(ch))) : 0.0);
    ORV_DFTI_DESCRIPTOR_HANDLE h = nullptr;
    ORV_DftiCreateDescriptor(&h, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, long(n));
    ORV_DftiSetValueInt(h, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE);
    ORV_DftiCommitDescriptor(h);
    ORV_DftiComputeForward(h, x.data(), spectrum.data());
    ORV_DftiFreeDescriptor(&h);
    double e = 0;
    for (size_t k = 0; k <= n / 2; ++k) {
        const double f = double(k) * fs / double(n);
        if (f >= lo && f <= hi)
            e += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    }
    return e;
}

void writeBlock(const QString &path, const ublas_matrix_fc &m)
{
    // channel after channel, as the fixture writes its parts
    QuorvexTest::writeFile(path, QByteArray(reinterpret_cast<const char *>(m.data().begin()),
                                            int(m.data().size() * sizeof(float))));
}

struct Separated
{
    ArtefactSeparation separation;
    ublas_matrix_fc active, ocular;
};

const Separated &separated()
{
    static std::unique_ptr<Separated> s;
    if (s)
        return *s;
    s = std::make_unique<Separated>();
    const Fixture &f = fixture();
    const ublas_matrix_fc total = f.sum(allParts);
    std::vector<int> columns;
    for (size_t c = 0; c < f.labels.size(); ++c)
        columns.push_back(int(c));
    QString reason;
    EXPECT_TRUE(s->separation.fit(total, columns, f.labels, f.fs, reason)) << reason.toStdString();
    EXPECT_TRUE(s->separation.apply(total, 0, f.n, false, s->active, reason)) << reason.toStdString();
    EXPECT_TRUE(s->separation.apply(total, 0, f.n, true, s->ocular, reason)) << reason.toStdString();
    writeBlock(f.dir + "/ours_active.f32", s->active);
    writeBlock(f.dir + "/ours_ocular.f32", s->ocular);
    return *s;
}

TEST(ArtefactSeparation, OcularPlusRemovesTheEyesAndActiveTheMuscleWhileCerebralEventsStay)
{
    const Fixture &f = fixture();
    ASSERT_GT(f.n, 0u);
    const Separated &s = separated();
    ASSERT_TRUE(s.separation.isFitted());
    std::printf("iterations %d\n", s.separation.iterations());
    const char *kinds[] = {"cerebral", "muscle", "electrode", "ocular-vertical", "ocular-horizontal"};
    for (int j = 0; j < s.separation.componentCount(); ++j) {
        const auto &c = s.separation.components()[size_t(j)];
        std::printf("component %2d %-17s low %.2f high %.2f slope %5.2f share %.2f kurt %6.1f dkurt %6.1f peak %s\n", j,
                    kinds[int(c.kind)], c.lowFraction, c.highFraction, c.highSlope, c.maxShare, c.kurtosis,
                    c.diffKurtosis, qPrintable(f.labels[size_t(c.peakChannel)]));
    }

    const ublas_matrix_fc cerebral = f.sum({"background", "spike", "seizure"});
    const ublas_matrix_fc withoutMuscle = f.sum({"background", "spike", "seizure", "blink", "heog"});
    const ublas_matrix_fc total = f.sum(allParts);
    const ublas_matrix_fc ocularPart = f.sum({"blink", "heog"});
    const ublas_matrix_fc musclePart = f.sum({"chew", "muscle"});

    // "Ocular+": what stays of the eye artefacts at the frontal poles, about the channels' baselines.
    for (const char *label : {"Fp1", "Fp2"}) {
        const int ch = f.channel(label);
        const double ratio =
            rmsDifferenceAboutMeans(s.ocular, cerebral, ch) / rms(&ocularPart.data()[size_t(ch) * f.n], f.n);
        std::printf("ocular residual %s: %.1f %%\n", label, 100 * ratio);
        EXPECT_LT(ratio, 0.20) << label;
    }
    // "Active": what stays of the muscle in 20-70 Hz on the channels it reaches.
    double residual = 0, original = 0;
    for (size_t ch = 0; ch < f.labels.size(); ++ch) {
        const double e = bandEnergy(musclePart, nullptr, int(ch), f.fs, 20, 70);
        if (e <= 0)
            continue;
        residual += bandEnergy(s.active, &withoutMuscle, int(ch), f.fs, 20, 70);
        original += e;
    }
    std::printf("muscle residual 20-70 Hz: %.1f %%\n", 100 * std::sqrt(residual / original));
    EXPECT_LT(std::sqrt(residual / original), 0.30);

    // The spike at its maximum electrode: amplitude within 10 %, its peak on the same sample, in
    // both modes (each against what that mode should leave).
    const int spikeCh = f.channel(f.spikeChannel);
    for (const auto &mode : {std::make_pair(&s.active, &withoutMuscle), std::make_pair(&s.ocular, &cerebral)}) {
        for (int t : f.spikeTimes) {
            auto trough = [&](const ublas_matrix_fc &m) {
                int best = t;
                for (int i = t - 8; i <= t + 8; ++i)
                    if (m(size_t(i), size_t(spikeCh)) < m(size_t(best), size_t(spikeCh)))
                        best = i;
                return best;
            };
            const int expected = trough(*mode.second), got = trough(*mode.first);
            EXPECT_LE(std::abs(expected - got), 1) << "spike at " << t;
            const double a = (*mode.second)(size_t(expected), size_t(spikeCh));
            EXPECT_LT(std::abs((*mode.first)(size_t(got), size_t(spikeCh)) - a), 0.10 * std::abs(a)) << "spike at " << t;
        }
    }
    // The seizure rhythm at its maximum electrode keeps its size.
    const int szCh = f.channel(f.seizureChannel);
    const size_t szLen = size_t(f.seizureEnd - f.seizureBegin);
    const double szTruth = rms(&cerebral.data()[size_t(szCh) * f.n + size_t(f.seizureBegin)], szLen);
    for (const ublas_matrix_fc *m : {&s.active, &s.ocular}) {
        const double got = rms(&m->data()[size_t(szCh) * f.n + size_t(f.seizureBegin)], szLen);
        EXPECT_NEAR(got, szTruth, 0.10 * szTruth);
    }
    // Channels that no artefact reaches change by less than 5 % RMS in both modes. Over a stretch
    // of tens of seconds the blinks correlate by chance with the slow posterior background, so a
    // field fitted to the eye components alone reaches the back of the head: that must not be
    // taken out with them.
    ASSERT_FALSE(f.artefactFree.empty());
    for (const QString &label : f.artefactFree) {
        const int ch = f.channel(label);
        const double size = rms(&total.data()[size_t(ch) * f.n], f.n);
        const double active = rmsDifference(s.active, total, ch) / size;
        const double ocular = rmsDifference(s.ocular, total, ch) / size;
        std::printf("change on %s: Active %.1f %%, Ocular+ %.1f %%\n", qPrintable(label), 100 * active, 100 * ocular);
        EXPECT_LT(active, 0.05) << label.toStdString();
        EXPECT_LT(ocular, 0.05) << label.toStdString();
    }
}

// Electrodes with offsets of their own (a DC-coupled amplifier): the components are found about the
// stretch's means, so the offsets take no part in the cleaning. Each channel's output is the
// cleaned EEG plus its own offset, in both modes.
TEST(ArtefactSeparation, EveryChannelKeepsItsOwnOffset)
{
    const Fixture &f = fixture();
    ASSERT_GT(f.n, 0u);
    const Separated &plain = separated();
    ublas_matrix_fc shifted = f.sum(allParts);
    std::vector<float> offset(f.labels.size());
    for (size_t ch = 0; ch < f.labels.size(); ++ch) {
        offset[ch] = float(300.0 * std::sin(1.7 * double(ch) + 0.4));
        for (size_t i = 0; i < f.n; ++i)
            shifted(i, ch) += offset[ch];
    }
    std::vector<int> columns;
    for (size_t c = 0; c < f.labels.size(); ++c)
        columns.push_back(int(c));
    ArtefactSeparation separation;
    QString reason;
    ASSERT_TRUE(separation.fit(shifted, columns, f.labels, f.fs, reason)) << reason.toStdString();
    for (const bool ocular : {false, true}) {
        ublas_matrix_fc out;
        ASSERT_TRUE(separation.apply(shifted, 0, f.n, ocular, out, reason)) << reason.toStdString();
        const ublas_matrix_fc &expected = ocular ? plain.ocular : plain.active;
        for (size_t ch = 0; ch < f.labels.size(); ++ch) {
            double largest = 0.0;
            for (size_t i = 0; i < f.n; ++i)
                largest = std::max(largest, std::abs(double(out(i, ch)) - offset[ch] - expected(i, ch)));
            // The fit over float samples about another mean converges a little elsewhere (up to
            // about 2 µV, a little more with other code generation, as under the sanitizers);
            // offsets taking part in the cleaning shift channels by tens to hundreds of µV.
            EXPECT_LT(largest, 5.0) << (ocular ? "Ocular+ " : "Active ") << f.labels[ch].toStdString();
        }
    }
}

// A stretch with a gap of the provider's zero filler, recorded with and without electrode offsets
// of a few millivolts (a DC-coupled amplifier): the filler takes no part in the fit, so the offsets
// change nothing of the cleaned samples. Filler taken as samples would be a step by each offset.
TEST(ArtefactSeparation, AGapOfFillerTakesNoPartWhateverTheOffsets)
{
    const Fixture &f = fixture();
    ASSERT_GT(f.n, 0u);
    const size_t gapBegin = 3000, gapEnd = 3000 + 2 * size_t(f.fs);
    ublas_matrix_fc plain = f.sum(allParts);
    ublas_matrix_fc shifted = plain;
    std::vector<float> offset(f.labels.size());
    for (size_t ch = 0; ch < f.labels.size(); ++ch) {
        offset[ch] = float(3000.0 * std::sin(1.7 * double(ch) + 0.4));
        for (size_t i = 0; i < f.n; ++i) {
            const bool gap = i >= gapBegin && i < gapEnd;
            plain(i, ch) = gap ? 0.0f : plain(i, ch);
            shifted(i, ch) = gap ? 0.0f : plain(i, ch) + offset[ch];
        }
    }
    std::vector<int> columns;
    for (size_t c = 0; c < f.labels.size(); ++c)
        columns.push_back(int(c));
    ArtefactSeparation withoutOffsets, withOffsets;
    QString reason;
    ASSERT_TRUE(withoutOffsets.fit(plain, columns, f.labels, f.fs, reason)) << reason.toStdString();
    ASSERT_TRUE(withOffsets.fit(shifted, columns, f.labels, f.fs, reason)) << reason.toStdString();
    for (const bool ocular : {false, true}) {
        ublas_matrix_fc expected, out;
        ASSERT_TRUE(withoutOffsets.apply(plain, 0, f.n, ocular, expected, reason)) << reason.toStdString();
        ASSERT_TRUE(withOffsets.apply(shifted, 0, f.n, ocular, out, reason)) << reason.toStdString();
        for (size_t ch = 0; ch < f.labels.size(); ++ch) {
            double largest = 0.0;
            for (size_t i = 0; i < f.n; ++i) {
                const bool gap = i >= gapBegin && i < gapEnd;
                largest = std::max(largest, std::abs(double(out(i, ch)) - (gap ? 0.0f : offset[ch]) - expected(i, ch)));
            }
            EXPECT_LT(largest, 5.0) << (ocular ? "Ocular+ " : "Active ") << f.labels[ch].toStdString();
        }
    }
}

// MNE's ICA on the same data (find_bads_eog with Fp1/Fp2 as the EOG channels, find_bads_muscle),
// measured as above beside ours; the table goes to the test's output.
TEST(ArtefactSeparation, SideBySideWithMnesIca)
{
    // MNE's ICA takes half a minute and more here, minutes on a loaded machine: run by hand
    // (QUELLAN_COMPARE_MNE=1), not in CI.
    if (qEnvironmentVariableIsEmpty("QUELLAN_COMPARE_MNE"))
        GTEST_SKIP() << "set QUELLAN_COMPARE_MNE=1 to compare with MNE's ICA";
    const Fixture &f = fixture();
    separated();
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/artefact_mne_compare.py"), f.dir}, QByteArray(), &out,
        &err, 600000);
    std::printf("%s\n", out.constData());
    ASSERT_EQ(rc, 0) << err.toStdString();
    // Ours at least as good as MNE's on the ocular and the muscle residual (the script's last line).
    EXPECT_TRUE(out.contains("ours-at-least-as-good: yes")) << out.toStdString();
}

TEST(ArtefactSeparation, UnreliableRowsAreLeftOutAndStayAsTheyAre)
{
    const Fixture &f = fixture();
    ublas_matrix_fc total = f.sum(allParts);
    // Two seconds without reliability (the provider's zero filler) and a non-finite sample.
    for (size_t c = 0; c < total.size2(); ++c)
        for (size_t i = 1000; i < 1000 + 2 * size_t(f.fs); ++i)
            total(i, c) = 0.0f;
    total(5000, 3) = std::numeric_limits<float>::quiet_NaN();
    std::vector<int> columns;
    for (size_t c = 0; c < f.labels.size(); ++c)
        columns.push_back(int(c));
    ArtefactSeparation s;
    QString reason;
    ASSERT_TRUE(s.fit(total, columns, f.labels, f.fs, reason)) << reason.toStdString();
    ublas_matrix_fc out;
    ASSERT_TRUE(s.apply(total, 0, f.n, true, out, reason)) << reason.toStdString();
    for (size_t c = 0; c < total.size2(); ++c) {
        for (size_t i = 1000; i < 1000 + 2 * size_t(f.fs); ++i)
            ASSERT_EQ(out(i, c), 0.0f);
        for (size_t i = 0; i < f.n; ++i)
            if (i != 5000 || c != 3) {
                ASSERT_TRUE(std::isfinite(out(i, c))) << i << "," << c;
            }
    }
    EXPECT_TRUE(std::isnan(out(5000, 3)));
    // The eye artefacts are still removed: the gap did not spoil the fit.
    const int fp1 = f.channel("Fp1");
    const ublas_matrix_fc cerebral = f.sum({"background", "spike", "seizure"});
    const ublas_matrix_fc ocularPart = f.sum({"blink", "heog"});
    // About the baselines (the channel keeps its own, the eyes' mean over the stretch with it).
    const size_t after = 1000 + 2 * size_t(f.fs);
    double meanOut = 0, meanCerebral = 0;
    for (size_t i = after; i < f.n; ++i) {
        meanOut += out(i, size_t(fp1));
        meanCerebral += cerebral(i, size_t(fp1));
    }
    meanOut /= double(f.n - after);
    meanCerebral /= double(f.n - after);
    double residual = 0, original = 0;
    for (size_t i = after; i < f.n; ++i) {
        const double d = (double(out(i, size_t(fp1))) - meanOut) - (cerebral(i, size_t(fp1)) - meanCerebral);
        residual += d * d;
        original += double(ocularPart(i, size_t(fp1))) * ocularPart(i, size_t(fp1));
    }
    EXPECT_LT(std::sqrt(residual / original), 0.20);

    // What cannot be decomposed is said so: too short, too few channels, singular (all alike).
    ArtefactSeparation refused;
    ublas_matrix_fc shortBlock(size_t(f.fs), 19);
    std::copy(total.data().begin(), total.data().begin() + shortBlock.data().size(), shortBlock.data().begin());
    EXPECT_FALSE(refused.fit(shortBlock, columns, f.labels, f.fs, reason));
    EXPECT_FALSE(refused.fit(total, {0, 1, 2}, {"Fp1", "Fp2", "F7"}, f.fs, reason));
    ublas_matrix_fc alike(f.n, 4);
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 0; i < f.n; ++i)
            alike(i, c) = float(std::sin(double(i) * 0.1));
    EXPECT_FALSE(refused.fit(alike, {0, 1, 2, 3}, {"Fp1", "Fp2", "F7", "F8"}, f.fs, reason));
    ublas_matrix_fc unchanged;
    EXPECT_FALSE(refused.apply(alike, 0, 100, true, unchanged, reason));
    EXPECT_TRUE(std::equal(unchanged.data().begin(), unchanged.data().begin() + 100, alike.data().begin()));
}

// ---- The module library in a chain -------------------------------------------------------

const pt::ptime recordingStart(boost::gregorian::date(2024, 3, 7), pt::hours(8));

class FixtureProvider : public QObject
{
    Q_OBJECT
public:
    std::vector<s_viewerparams> requests;
    s_channelSetup setup;
    std::vector<ElecType> types;
    ublas_matrix_fc recording;

    explicit FixtureProvider(const std::vector<QString> &labels, size_t eegChannels)
    {
        const Fixture &f = fixture();
        const ublas_matrix_fc total = f.sum(allParts);
        recording.resize(f.n, eegChannels + 1);
        s_channelGroup g;
        for (size_t c = 0; c < eegChannels; ++c) {
            g.channelLabels.push_back(labels[c] + "-G2");
            types.push_back(ELEC_EEG);
            for (size_t i = 0; i < f.n; ++i)
                recording(i, c) = total(i, size_t(f.channel(labels[c])));
        }
        g.channelLabels.push_back("ECG");
        types.push_back(ELEC_ECG);
        for (size_t i = 0; i < f.n; ++i)
            recording(i, eegChannels) = float(100 * std::sin(double(i) * 0.03));
        setup.channelGroups.push_back(g);
    }

    ublas_matrix_fc block(pt::ptime begin, int count) const
    {
        const qint64 first = (begin - recordingStart).total_microseconds() * fixture().fs / 1000000;
        ublas_matrix_fc m(size_t(count), recording.size2());
        for (size_t c = 0; c < m.size2(); ++c)
            for (int i = 0; i < count; ++i) {
                const qint64 k = first + i;
                m(size_t(i), c) = k >= 0 && k < qint64(recording.size1()) ? recording(size_t(k), c) : 0.0f;
            }
        return m;
    }

signals:
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages, quint64 plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      quint64 plotID);

public slots:
    void slot_getData(s_viewerparams params, quint64 plotID)
    {
        requests.push_back(params);
        const int fs = fixture().fs;
        if (!params.isDataRequest) {
            emit sig_sendInitialData(block(recordingStart, fs), Rational::Rational<int>(fs, 1), setup, types,
                                     recordingStart,
                                     recordingStart + pt::microseconds(qint64(recording.size1()) * 1000000 / fs),
                                     FileMontagesMap(), plotID);
            return;
        }
        // Every chain sees every answer: another plot's answer comes first.
        emit sig_sendData(block(params.beginTime, 7), setup, types, plotID + 1);
        emit sig_sendData(block(params.beginTime, params.samplesNeeded), setup, types, plotID);
    }
};

class PlotSide : public QObject
{
    Q_OBJECT
public:
    std::vector<ublas_matrix_fc> blocks;
    std::vector<std::pair<int, QString>> errors;
signals:
    void sig_getData(s_viewerparams params, quint64 plotID);
public slots:
    void slot_getData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64) { blocks.push_back(data); }
    void slot_sendError(int errorVal, quint64, QString message) { errors.emplace_back(errorVal, message); }
};

class QuellanChain : public ::testing::Test
{
protected:
    static constexpr quint64 plotID = 0;
    QLibrary library{QStringLiteral(QUORVEX_APP_DIR "/Modules/Quellan")};
    destroy_viewermodule_fn destroy = nullptr;
    ViewerModuleBase *module = nullptr;
    std::unique_ptr<FixtureProvider> provider;
    PlotSide plot;

    void open(size_t eegChannels)
    {
        registerViewerCommonMetaTypes();
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        auto create = reinterpret_cast<create_viewermodule_fn>(library.resolve("create_viewermodule"));
        destroy = reinterpret_cast<destroy_viewermodule_fn>(library.resolve("destroy_viewermodule"));
        ASSERT_TRUE(create && destroy);
        module = qobject_cast<ViewerModuleBase *>(create(QStringLiteral("Clarvo")));
        ASSERT_TRUE(module);
        module->setPlotID(plotID);
        provider = std::make_unique<FixtureProvider>(fixture().labels, eegChannels);
        const auto d = Qt::DirectConnection;
        ASSERT_TRUE(QObject::connect(
            provider.get(),
            SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                       boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
            module,
            SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                                      boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
            d));
        ASSERT_TRUE(QObject::connect(provider.get(),
                                     SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                                     module, SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), d));
        ASSERT_TRUE(QObject::connect(module, SIGNAL(sig_getData(s_viewerparams, quint64)), provider.get(),
                                     SLOT(slot_getData(s_viewerparams, quint64)), d));
        ASSERT_TRUE(QObject::connect(module,
                                     SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
                                     &plot, SLOT(slot_getData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)), d));
        ASSERT_TRUE(QObject::connect(module, SIGNAL(sig_sendError(int, quint64, QString)), &plot,
                                     SLOT(slot_sendError(int, quint64, QString)), d));
        ASSERT_TRUE(QObject::connect(&plot, SIGNAL(sig_getData(s_viewerparams, quint64)), module,
                                     SLOT(slot_getData(s_viewerparams, quint64)), d));
        s_viewerparams opening;
        opening.samplesNeeded = -1;
        emit plot.sig_getData(opening, plotID);
    }

    void TearDown() override
    {
        if (module && destroy)
            destroy(module);
    }

    s_viewerparams page(int beginSecond, const char *key)
    {
        s_viewerparams p;
        p.isDataRequest = true;
        p.files = QStringList{QStringLiteral("/rec/a.TRC")};
        p.beginTime = recordingStart + pt::seconds(beginSecond);
        p.samplesNeeded = 10 * fixture().fs;
        p.artefactSeparation = QString::fromLatin1(key);
        return p;
    }
};

TEST_F(QuellanChain, AStretchIsDecomposedOnceAndPagesInsideItAreServedFromIt)
{
    open(19);
    const int fs = fixture().fs;
    const int fp1 = fixture().channel("Fp1");
    // Separation off: the page as recorded, the request as sent.
    emit plot.sig_getData(page(15, "off,no,G2"), plotID);
    ASSERT_EQ(plot.blocks.size(), 1u);
    EXPECT_EQ(provider->requests.back().samplesNeeded, 10 * fs);
    const ublas_matrix_fc raw = provider->block(recordingStart + pt::seconds(15), 10 * fs);
    EXPECT_TRUE(std::equal(raw.data().begin(), raw.data().end(), plot.blocks[0].data().begin()));

    // "Ocular+" on: the stretch around the page is fetched (as far as the recording reaches) and
    // only the page comes back, its blinks gone and the ECG untouched.
    emit plot.sig_getData(page(15, "on,yes,G2"), plotID);
    ASSERT_EQ(plot.blocks.size(), 2u);
    EXPECT_EQ(provider->requests.back().beginTime, recordingStart);
    EXPECT_EQ(provider->requests.back().samplesNeeded, 40 * fs);
    const ublas_matrix_fc &on = plot.blocks[1];
    ASSERT_EQ(on.size1(), size_t(10 * fs));
    ASSERT_EQ(on.size2(), 20u);
    EXPECT_LT(rms(&on.data()[size_t(fp1) * on.size1()], on.size1()),
              0.6 * rms(&raw.data()[size_t(fp1) * raw.size1()], raw.size1()));
    EXPECT_TRUE(std::equal(raw.data().begin() + 19 * raw.size1(), raw.data().end(), on.data().begin() + 19 * on.size1()));

    // The next page and "Active" lie in the decomposed stretch: the requests pass as sent, and
    // the page is what the decomposition of the whole stretch gives.
    emit plot.sig_getData(page(25, "on,no,G2"), plotID);
    ASSERT_EQ(plot.blocks.size(), 3u);
    EXPECT_EQ(provider->requests.back().beginTime, recordingStart + pt::seconds(25));
    EXPECT_EQ(provider->requests.back().samplesNeeded, 10 * fs);
    ArtefactSeparation direct;
    std::vector<int> columns;
    for (int c = 0; c < 19; ++c)
        columns.push_back(c);
    QString reason;
    ASSERT_TRUE(direct.fit(provider->block(recordingStart, 40 * fs), columns, fixture().labels, fs, reason));
    ublas_matrix_fc expected;
    ASSERT_TRUE(direct.apply(provider->block(recordingStart + pt::seconds(25), 10 * fs), 0, size_t(10 * fs), false,
                             expected, reason));
    for (size_t i = 0; i < expected.data().size(); ++i)
        ASSERT_NEAR(plot.blocks[2].data()[i], expected.data()[i], 1e-3) << i;
    EXPECT_TRUE(plot.errors.empty());
}

TEST_F(QuellanChain, TooFewStandardChannelsAnswer830AndThePageUnchanged)
{
    open(3);
    emit plot.sig_getData(page(10, "on,yes,G2"), plotID);
    ASSERT_EQ(plot.errors.size(), 1u);
    EXPECT_EQ(plot.errors[0].first, 830);
    EXPECT_FALSE(plot.errors[0].second.isEmpty());
    ASSERT_EQ(plot.blocks.size(), 1u);
    const ublas_matrix_fc raw = provider->block(recordingStart + pt::seconds(10), 10 * fixture().fs);
    ASSERT_EQ(plot.blocks[0].size1(), raw.size1());
    EXPECT_TRUE(std::equal(raw.data().begin(), raw.data().end(), plot.blocks[0].data().begin()));
}

}  // namespace

#include "QuellanTest.moc"
