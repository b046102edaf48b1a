// The spike plug-in's calculation core on the real runner with the shipped spike pipeline and the
// installation's network, over generated recordings with known spikes at 256, 250, 333 and 2000
// samples per second: configured with the parameter block, fed block by block with every block
// acknowledged after its results, spikes found near the generated ones, and every snippet within
// 1 µV of the recording band-passed and resampled to 128 samples per runner cycle by scipy.
#include "KalvoCalc.h"
#include "KalvoCalcCore.h"
#include "Mavrel.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

const QStringList kElectrodes{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                              "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};

// The processor set-up for runner cycles of `cycle` seconds.
QString setupXml(const Rational::Rational<int> &cycle = Rational::Rational<int>(1, 2))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup>   <Input Name=\"EEG\" "
                          "Type=\"TSuBM_FC\"/>   <AlgorithmDefinition Inline=\"false\">" QUORVEX_APP_DIR
                          "/Resources/kalvo_algorithm.enc</AlgorithmDefinition>\t<SecondsPerCycle num =\"%1\" "
                          "den=\"%2\" /> \t<Output Name=\"EEG\" Type=\"TSuBM_FC\"> \t\t<ModuleName>Engine</ModuleName>"
                          "\t\t\t<ConnectorName>EEG</ConnectorName> \t</Output>\t\t<Output Name=\"Output\" "
                          "Type=\"Bin\"> \t\t<ModuleName>Fyrel</ModuleName> \t\t<ConnectorName>Output</ConnectorName> "
                          "\t</Output> \t<Output Name=\"OutputFilter\" Type=\"TSuBM_FC\"> \t\t<ModuleName>PrepareEEG"
                          "</ModuleName> \t\t<ConnectorName>Raw_recording_0p333to1_47to49_128</ConnectorName> \t"
                          "</Output> <ModulePath Path=\"" QUORVEX_APP_DIR "/Modules/\"></ModulePath>"
                          "</ORVProcessorSetup>")
        .arg(cycle.numerator())
        .arg(cycle.denominator());
}

PluginXMLParserBase configuration(const QStringList &labels, int rate = 256)
{
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(rate, 1);
    config.recordingBeginTime = QStringLiteral("2026-03-01T08:00:00");
    config.isDatabaseStorageEnabled = true;
    config.isTransferMarkerEnabled = true;
    for (const QString &label : labels)
        config.channelList.push_back({label, QString(), QStringLiteral("EEG")});
    return config;
}

struct Recording
{
    int rate = 256;
    std::vector<float> samples;  // electrode after electrode, at `rate`
    int length = 0;
    std::vector<double> peaks;   // seconds
    // scipy's band-pass (the filter's taps from firwin, causal) and resampling (resample_poly) to
    // 128 samples per runner cycle, 256 per second where a cycle is half a second, of every
    // electrode, electrode after electrode.
    std::vector<double> filtered;
    int filteredLength = 0;
    int filterDelay = 0;  // resampled samples
};

// earlyPeak: when not negative, one more spike (a spike of eight times the background on the wide
// fronto-central field) with its peak that many seconds after the first sample.
Recording generate(int seconds, int seed, int rate, double earlyPeak = -1.0)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("spikes"));
    const QByteArray script =
        "import sys, json, math, numpy as np\n"
        "from scipy import signal\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import eeg_generator as g\n"
        "fs = int(sys.argv[5])\n"
        "eeg, spikes = g.spike_recording(float(sys.argv[2]), float(fs), int(sys.argv[3]), factors=(3.0, 8.0),"
        " artefacts=False)\n"
        "early = float(sys.argv[6])\n"
        "if early >= 0:\n"
        "    wave, peak = g.spike_wave('spike', fs, np.random.default_rng(int(sys.argv[3])))\n"
        "    field = g.smooth_field((0.0, 0.4), 1.4)\n"
        "    i0 = int(round(early * fs)) - peak\n"
        "    top = int(np.argmax(field))\n"
        "    eeg[:, :i0 + wave.size] += np.outer(field * (8.0 * eeg[top].std()), wave[-i0:])\n"
        "    spikes.insert(0, {'time': (i0 + peak) / fs})\n"
        "eeg.astype('<f4').tofile(sys.argv[4] + '/eeg.f32')\n"
        "json.dump([s['time'] for s in spikes], open(sys.argv[4] + '/spikes.json', 'w'))\n"
        // A high-pass edge 0.333-1 Hz, a low-pass edge 47-49 Hz: the band's middle edges, the
        // narrower transition's length.
        "taps = int(math.ceil(3.3 * fs / 0.667)) | 1\n"
        "h = signal.firwin(taps, [0.6665, 48.0], pass_zero=False, fs=fs)\n"
        // The causal filter as lfilter gives it, by FFT (at 2000 per second it has 9,895 taps).
        "x = eeg.astype(np.float32).astype(np.float64)\n"
        "y = signal.oaconvolve(x, h[None, :], axes=1)[:, :x.shape[1]]\n"
        // The plug-in's runner cycle holds the whole number of samples nearest half a second,
        // and each cycle is resampled to 128 samples.
        "c = int(math.floor(fs / 2 + 0.5))\n"
        "k = math.gcd(c, 128)\n"
        "if c != 128: y = signal.resample_poly(y, 128 // k, c // k, axis=1)\n"
        "y.astype('<f8').tofile(sys.argv[4] + '/filtered.f64')\n"
        // The causal filter's delay in resampled samples: where a spike's excerpt lies in y.
        "json.dump(round((taps - 1) / 2 * 128 / c), open(sys.argv[4] + '/delay.json', 'w'))\n";
    QByteArray out, err;
    Recording r;
    r.rate = rate;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromLatin1(script),
                                 QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures"), QString::number(seconds),
                                 QString::number(seed), dir, QString::number(rate), QString::number(earlyPeak)},
                                QByteArray(), &out, &err) != 0) {
        ADD_FAILURE() << err.toStdString();
        return r;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/eeg.f32");
    r.length = seconds * rate;
    r.samples.resize(size_t(bytes.size()) / 4);
    memcpy(r.samples.data(), bytes.constData(), size_t(bytes.size()));
    const QByteArray filtered = QuorvexTest::readFile(dir + "/filtered.f64");
    r.filteredLength = int(filtered.size() / 8 / int(kElectrodes.size()));
    r.filtered.resize(size_t(filtered.size()) / 8);
    memcpy(r.filtered.data(), filtered.constData(), size_t(filtered.size()));
    r.filterDelay = QuorvexTest::readFile(dir + "/delay.json").trimmed().toInt();
    for (const QJsonValue v : QJsonDocument::fromJson(QuorvexTest::readFile(dir + "/spikes.json")).array())
        r.peaks.push_back(v.toDouble());
    return r;
}

// Samples first .. first + count - 1 of every electrode, in the block layout the plug-in receives.
QByteArray block(const Recording &r, int first, int count)
{
    QByteArray bytes(count * int(kElectrodes.size()) * 4, Qt::Uninitialized);
    float *v = reinterpret_cast<float *>(bytes.data());
    for (int c = 0; c < kElectrodes.size(); ++c)
        for (int i = 0; i < count; ++i)
            v[c * count + i] = r.samples[size_t(c) * size_t(r.length) + size_t(first + i)];
    return bytes;
}

QString errorsOf(const QSignalSpy &errors)
{
    QString all;
    for (const auto &e : errors)
        all += e[0].toString() + QLatin1Char('\n');
    return all;
}

// How many of the generated peaks from `from` to `to` seconds (counted in `seen`) lie within 50 ms
// of a stored spike's span.
int foundNear(const std::vector<double> &peaks, const std::vector<s_KalvoResultMarker> &spikes, double from, double to,
              int &seen)
{
    int found = 0;
    seen = 0;
    for (double peak : peaks) {
        if (peak < from || peak > to)
            continue;
        ++seen;
        for (const s_KalvoResultMarker &r : spikes)
            if (peak >= double(r.beginSeconds) - 0.05 && peak <= double(r.endSeconds) + 0.05) {
                ++found;
                break;
            }
    }
    return found;
}

// The recording's time `seconds` after its begin, as the client writes a begin or end.
QString clockText(int seconds)
{
    return QStringLiteral("2026-03-01T08:%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A configured core on the real runner at 256 per second, its times reset to the recording's
// begin, with its errors and stored spikes recorded.
struct RunningCore
{
    PluginXMLParserBase config = configuration(kElectrodes);
    KalvoCalcCore core{setupXml(), &config};
    QSignalSpy errors{&core, &KalvoCalcCore::sig_SendError};
    QSignalSpy stored{&core, &KalvoCalcCore::sig_storeMarkerInDatabase};
    const boost::posix_time::ptime begin = KalvoResultConverter::timeFromText(config.recordingBeginTime);

    RunningCore()
    {
        core.setSecondsPerCycle(1, 2);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        core.resetTimes(0.0f, begin);
    }
};

}  // namespace

class KalvoCalcCoreRate : public ::testing::TestWithParam<int>
{
};

TEST_P(KalvoCalcCoreRate, FindsTheGeneratedSpikesAndStoresTheirBandPassedSamplesBlockByBlock)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    const int seconds = 100;
    const int rate = GetParam();
    const Recording rec = generate(seconds, 4307, rate);
    ASSERT_EQ(rec.samples.size(), size_t(19 * seconds * rate));
    // The plug-in's runner cycle for the rate, and the rate of the module's input.
    const Rational::Rational<int> cycle = KalvoCalc::cycleOf(Rational::Rational<int>(rate, 1), Rational::Rational<int>(1, 2));
    const double moduleRate = 128.0 * double(cycle.denominator()) / double(cycle.numerator());
    ASSERT_NEAR(rec.filteredLength, seconds * moduleRate, 1.0);
    const PluginXMLParserBase config = configuration(kElectrodes, rate);
    KalvoCalcCore core(setupXml(cycle), &config);
    core.setSecondsPerCycle(cycle.numerator(), cycle.denominator());
    QSignalSpy started(&core, &KalvoCalcCore::sig_processorStarted);
    QSignalSpy configured(&core, &KalvoCalcCore::sig_processorConfigured);
    QSignalSpy acks(&core, &KalvoCalcCore::sig_SendAcknowledge);
    QSignalSpy errors(&core, &KalvoCalcCore::sig_SendError);
    QSignalSpy parameterBlocks(&core, &KalvoCalcCore::sig_storeParameterBlock);
    QSignalSpy stored(&core, &KalvoCalcCore::sig_storeMarkerInDatabase);
    QSignalSpy markers(&core, &KalvoCalcCore::sig_sendMarker);
    QSignalSpy progress(&core, &KalvoCalcCore::sig_updateActProcEnd);

    core.slot_createProcessor();
    ASSERT_EQ(started.count(), 1);
    ASSERT_TRUE(started[0][0].toBool()) << errorsOf(errors).toStdString();
    core.slot_configureProcessor();
    ASSERT_EQ(configured.count(), 1) << errorsOf(errors).toStdString();
    ASSERT_EQ(acks.count(), 1);
    EXPECT_EQ(acks[0][0].toString(), QStringLiteral("pluginSpecificMessage"));
    ASSERT_EQ(parameterBlocks.count(), 1);
    QStringList snippetElectrodes;
    double factor = 0.0;
    QXmlStreamReader reader(parameterBlocks[0][0].toString());
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("Electrode"))
                snippetElectrodes << reader.attributes().value(QLatin1String("Label")).toString();
            else if (reader.name() == QLatin1String("EEGMultiFactor"))
                factor = reader.attributes().value(QLatin1String("Value")).toDouble();
        }
    ASSERT_GT(factor, 0.0);
    ASSERT_FALSE(snippetElectrodes.isEmpty());

    const int blockSamples = 10 * rate;
    std::vector<int> storedAfter;  // the number of stored batches after each block
    for (int s = 0; s < seconds; s += 10) {
        core.slot_sendData(blockSamples, 19, block(rec, s * rate, blockSamples));
        storedAfter.push_back(stored.count());
    }
    EXPECT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
    ASSERT_EQ(acks.count(), 1 + seconds / 10);
    ASSERT_EQ(progress.count(), seconds / 10);
    // The processed seconds are those the module has analysed: they never fall, trail the
    // seconds sent by at most a batch and the filter's delay, and every spike reported after a
    // block lies at or after what that block reported (a run stopped there loses none).
    for (int i = 0; i < progress.count(); ++i) {
        const float processed = progress[i][0].toFloat();
        EXPECT_LE(processed, float(10 * (i + 1)));
        EXPECT_GE(processed, float(10 * (i + 1)) - 36.0f) << "after block " << i;
        if (i > 0) {
            EXPECT_GE(processed, progress[i - 1][0].toFloat());
        }
        for (int later = storedAfter[size_t(i)]; later < stored.count(); ++later)
            for (const s_KalvoResultMarker &r : stored[later][0].value<std::vector<s_KalvoResultMarker>>())
                EXPECT_GE(r.beginSeconds, processed) << "reported after block " << i;
    }
    EXPECT_GT(progress.last()[0].toFloat(), 0.0f);

    std::vector<s_KalvoResultMarker> spikes;
    for (const auto &batch : stored)
        for (const s_KalvoResultMarker &r : batch[0].value<std::vector<s_KalvoResultMarker>>())
            spikes.push_back(r);
    ASSERT_FALSE(spikes.empty());
    // Every batch also went out as one getResult document with a marker per spike.
    ASSERT_EQ(markers.count(), stored.count());
    int documented = 0;
    for (const auto &m : markers)
        documented += m[0].toString().count(QStringLiteral("<Marker Id="));
    EXPECT_EQ(documented, int(spikes.size()));

    // Found: a generated peak that the network saw in full (its last 32 s end the stride, and the
    // band-pass and the resampling hold back about 3 s) and after the band-pass's first seconds
    // (it starts from zeros) lies within 50 ms of a stored spike's span.
    int seen = 0;
    const double settled = 3.0, covered = 93.0;
    const int found = foundNear(rec.peaks, spikes, settled, covered, seen);
    int unmatched = 0;
    for (const s_KalvoResultMarker &r : spikes) {
        bool near = false;
        for (double peak : rec.peaks)
            near = near || (peak >= double(r.beginSeconds) - 0.05 && peak <= double(r.endSeconds) + 0.05);
        unmatched += near ? 0 : 1;
    }
    RecordProperty("found", QStringLiteral("%1 of %2, %3 stored spikes away from every generated one")
                                .arg(found).arg(seen).arg(unmatched).toStdString());
    // The network in the tree finds 25 of the 28 (19 of 22 at 250 per second, 23 of 25 at 333, 25 of 29
    // at 2000), at most three stored away from them.
    EXPECT_GE(found * 6, seen * 5) << found << " of " << seen;
    EXPECT_LE(unmatched, 3);

    // Each snippet is 128 resampled samples (half a second) of every electrode of the parameter block,
    // each scipy's band-passed and resampled sample times the factor, floored: within 1 µV at one
    // position of scipy's recording for all electrodes, near the spike's time plus the filter's
    // delay (the excerpt is cut at the spike's time, scipy's causal filter delays the samples).
    for (const s_KalvoResultMarker &r : spikes) {
        ASSERT_EQ(r.rawEEG.size(), snippetElectrodes.size() * 128 * 2);
        if (double(r.beginSeconds) < settled)
            continue;
        const qint16 *v = reinterpret_cast<const qint16 *>(r.rawEEG.constData());
        const int around = int(std::lround(double(r.beginSeconds) * moduleRate)) + rec.filterDelay;
        const int length = rec.filteredLength;
        int match = -1;
        for (int start = std::max(0, around - 256); start <= std::min(length - 128, around + 256) && match < 0; ++start) {
            bool all = true;
            for (int e = 0; e < snippetElectrodes.size() && all; ++e) {
                const int c = kElectrodes.indexOf(snippetElectrodes[e]);
                if (c < 0)
                    continue;  // an electrode the network stands in for
                for (int i = 0; i < 128 && all; ++i) {
                    const double x = rec.filtered[size_t(c) * size_t(length) + size_t(start + i)];
                    all = std::fabs(double(v[e * 128 + i]) / factor - x) <= 1.0 || std::fabs(x * factor) >= 32767.0;
                }
            }
            if (all)
                match = start;
        }
        EXPECT_GE(match, 0) << "spike at " << r.beginSeconds << " s";
        EXPECT_EQ(r.spikeType, QStringLiteral("singleSpike"));
        EXPECT_TRUE(r.beginTimeText.startsWith(QStringLiteral("2026-03-01 08:0")));
    }

    // After the exit every block is ignored, without an acknowledgement.
    core.slot_destroyProcessor();
    core.slot_sendData(blockSamples, 19, block(rec, 0, blockSamples));
    EXPECT_EQ(acks.count(), 1 + seconds / 10);
}

// The module's own rate, rates resampled up and down to it in the same half-second cycle, and
// rates whose cycle is no half second.
INSTANTIATE_TEST_SUITE_P(Rates, KalvoCalcCoreRate, ::testing::Values(256, 250, 333, 2000, 200, 512, 500, 125),
                         [](const ::testing::TestParamInfo<int> &info) { return "At" + std::to_string(info.param); });

// A new begin time on the running processor (a new analysis range while the plug-in reads the
// recording itself, a begin time without a pause): the blocks after it stand for the recording
// from the new begin, and the spikes found in them lie at their own times, as do those of the
// blocks before it that the module reports only afterwards.
TEST(KalvoCalcCore, ANewBeginTimeOnTheRunningProcessorPlacesTheSpikesAfterItFromTheNewBegin)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const Recording rec = generate(100, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 100 * 256));
    RunningCore running;
    auto &[config, core, errors, stored, begin] = running;
    for (int s = 0; s < 40; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    const int before = stored.count();
    // On to the recording's second minute.
    config.analysisBeginTime = QStringLiteral("2026-03-01T08:01:00");
    core.resetTimes(0.0f, begin);
    for (int s = 60; s < 100; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();

    auto near = [&](const s_KalvoResultMarker &r) {
        for (double peak : rec.peaks)
            if (peak >= double(r.beginSeconds) - 0.05 && peak <= double(r.endSeconds) + 0.05)
                return true;
        return false;
    };
    int after = 0, afterNear = 0, late = 0;
    for (int i = before; i < stored.count(); ++i)
        for (const s_KalvoResultMarker &r : stored[i][0].value<std::vector<s_KalvoResultMarker>>()) {
            ++after;
            afterNear += near(r) ? 1 : 0;
            late += r.beginSeconds >= 60.0f ? 1 : 0;
            // Nothing between the two stretches sent, nothing past the second.
            EXPECT_TRUE(r.beginSeconds < 40.5f || (r.beginSeconds >= 60.0f && r.beginSeconds < 100.0f)) << r.beginSeconds;
        }
    ASSERT_GE(late, 3);
    EXPECT_GE(afterNear * 5, after * 4) << afterNear << " of " << after;
}

// A new analysis range over seconds the running processor has just seen (the viewer asks for a
// range again while the plug-in reads the recording itself): the range's stored spikes were
// deleted, and the module still reports its last batch of the earlier blocks. Those of its spikes
// that lie in the range are found again by the new blocks and are stored once; those outside the
// range (before it, or after its end, whose stored spikes stay) keep their place. Ranges in
// seconds: the end of the stretch the module still holds, and a range ending before it.
class KalvoCalcCoreNewRange : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(KalvoCalcCoreNewRange, OverSecondsJustSentStoresEachSpikeOnce)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const int from = GetParam().first, to = GetParam().second;
    const Recording rec = generate(60, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 60 * 256));
    RunningCore running;
    auto &[config, core, errors, stored, begin] = running;
    for (int s = 0; s < 60; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    const int before = stored.count();
    config.analysisBeginTime = clockText(from);
    config.analysisEndTime = clockText(to);
    core.resetTimes(0.0f, begin);
    for (int s = from; s < to; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    // Zeros after the range, so the module reports its last batch.
    for (int i = 0; i < 4; ++i)
        core.slot_sendData(2560, 19, QByteArray(2560 * 19 * 4, '\0'));
    ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();

    std::vector<float> times;
    for (int i = before; i < stored.count(); ++i)
        for (const s_KalvoResultMarker &r : stored[i][0].value<std::vector<s_KalvoResultMarker>>())
            times.push_back(r.beginSeconds);
    std::sort(times.begin(), times.end());
    int outside = 0, inRange = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        (times[i] >= float(from) && times[i] < float(to) ? inRange : outside) += 1;
        if (i > 0) {
            EXPECT_GT(times[i] - times[i - 1], 0.05f) << "a spike stored twice at " << times[i] << " s";
        }
    }
    // Spikes reported late from outside the range, and the range's own.
    EXPECT_GE(outside, 1);
    EXPECT_GE(inRange, 3);
}

INSTANTIATE_TEST_SUITE_P(Ranges, KalvoCalcCoreNewRange, ::testing::Values(std::make_pair(40, 60), std::make_pair(20, 40)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>> &info) {
                             return "From" + std::to_string(info.param.first) + "To" + std::to_string(info.param.second);
                         });

// The same over a range whose end falls inside a spike the module still holds of the earlier
// blocks, the new blocks running on past that spike's end: the range's analysis stores the
// spike (it begins in the range), so the late report of the earlier blocks leaves it out, as the
// range's deletion takes it, instead of storing it a second time.
TEST(KalvoCalcCore, ANewRangeEndingInsideAHeldSpikeStoresItOnce)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const Recording rec = generate(60, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 60 * 256));
    const auto spikesOf = [](const QSignalSpy &stored, int from) {
        std::vector<s_KalvoResultMarker> spikes;
        for (int i = from; i < stored.count(); ++i)
            for (const s_KalvoResultMarker &r : stored[i][0].value<std::vector<s_KalvoResultMarker>>())
                spikes.push_back(r);
        std::sort(spikes.begin(), spikes.end(),
                  [](const auto &x, const auto &y) { return x.beginSeconds < y.beginSeconds; });
        return spikes;
    };
    // A spike after the EEG of the module's first batch (about 30 s), no other within half a
    // second after it; the range's end in its middle, on 1/64 s.
    std::vector<s_KalvoResultMarker> whole;
    {
        RunningCore running;
        for (int s = 0; s < 60; s += 10)
            running.core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
        for (int i = 0; i < 4; ++i)
            running.core.slot_sendData(2560, 19, QByteArray(2560 * 19 * 4, '\0'));
        whole = spikesOf(running.stored, 0);
    }
    size_t held = whole.size();
    for (size_t i = 0; i + 1 < whole.size() && held == whole.size(); ++i)
        if (whole[i].beginSeconds > 33.0f && whole[i].endSeconds < 55.0f &&
            whole[i].endSeconds - whole[i].beginSeconds > 0.05f &&
            whole[i + 1].beginSeconds > whole[i].endSeconds + 0.5f)
            held = i;
    ASSERT_LT(held, whole.size()) << "no spike held by the module";
    const double end = std::ceil((double(whole[held].beginSeconds) + double(whole[held].endSeconds)) / 2.0 * 64.0) / 64.0;
    const int to = int(std::ceil((double(whole[held].endSeconds) + 0.5) * 256.0));

    RunningCore running;
    auto &[config, core, errors, stored, begin] = running;
    for (int s = 0; s < 60; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    const int before = stored.count();
    config.analysisBeginTime = clockText(20);
    config.analysisEndTime = QStringLiteral("2026-03-01T08:00:%1").arg(end, 9, 'f', 6, QLatin1Char('0'));
    core.resetTimes(0.0f, begin);
    core.slot_sendData(to - 20 * 256, 19, block(rec, 20 * 256, to - 20 * 256));
    ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
    const std::vector<s_KalvoResultMarker> spikes = spikesOf(stored, before);
    const auto near = std::count_if(spikes.begin(), spikes.end(), [&](const s_KalvoResultMarker &r) {
        return std::fabs(r.beginSeconds - whole[held].beginSeconds) <= 0.05f;
    });
    EXPECT_EQ(near, 1) << "the spike at " << whole[held].beginSeconds << " s, the range ending at " << end << " s";
    for (size_t i = 1; i < spikes.size(); ++i)
        EXPECT_GT(spikes[i].beginSeconds - spikes[i - 1].beginSeconds, 0.05f)
            << "a spike stored twice at " << spikes[i].beginSeconds << " s";
}

// A range with an end whose blocks run on 30 s past it (as a client's blocks, or the plug-in's
// own reading in blocks of 120 s, do): no spike beginning at its end or later is stored, while
// the spikes of the range itself are. An open range keeps every spike found.
class KalvoCalcCoreRangeEnd : public ::testing::TestWithParam<bool>
{
};

TEST_P(KalvoCalcCoreRangeEnd, BlocksRunningPastTheRangesEndStoreNoSpikeFromThere)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const bool withEnd = GetParam();
    const Recording rec = generate(80, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 80 * 256));
    RunningCore running;
    auto &[config, core, errors, stored, begin] = running;
    config.analysisBeginTime = clockText(20);
    config.analysisEndTime = clockText(40);
    core.resetTimes(0.0f, begin);
    core.setRangeEnd(withEnd ? KalvoResultConverter::timeFromText(clockText(40)) : boost::posix_time::ptime());
    for (int s = 20; s < 70; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
    std::vector<s_KalvoResultMarker> spikes;
    int after = 0;
    for (const auto &batch : stored)
        for (const s_KalvoResultMarker &r : batch[0].value<std::vector<s_KalvoResultMarker>>()) {
            spikes.push_back(r);
            if (r.beginSeconds >= 40.0f)
                ++after;
        }
    int seen = 0;
    const int found = foundNear(rec.peaks, spikes, 23.0, 39.8, seen);
    ASSERT_GE(seen, 3);
    EXPECT_GE(found * 6, seen * 5) << found << " of " << seen;
    if (withEnd)
        EXPECT_EQ(after, 0) << "spikes stored from the range's end on";
    else
        EXPECT_GT(after, 0) << "the open range's spikes after 40 s";
}

INSTANTIATE_TEST_SUITE_P(Ranges, KalvoCalcCoreRangeEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "EndingAt40" : "Open");
                         });

// A new analysis range that does not continue the blocks sent before, so the EEG jumps at its
// begin, or one that begins where a range ended whose last batch the core completed with padding:
// the range stores the spikes, times and snippets that a core given only that range stores. The
// filters must not ring from the jump, nor from the padding, into its first seconds, nor the
// module's batches keep the phase of the blocks before. Seconds: the stretch sent first (a range
// of its own, ending where it ends, or not), then the range, ahead of it, back before it,
// beginning inside it, and beginning at the end of the range before.
struct Jump
{
    int sentFrom, sentTo, from, to;
    bool sentAsRange = false;
};

class KalvoCalcCoreJump : public ::testing::TestWithParam<Jump>
{
};

TEST_P(KalvoCalcCoreJump, TheRangeAfterTheJumpStoresWhatARunGivenOnlyItStores)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const Jump jump = GetParam();
    const Recording rec = generate(100, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 100 * 256));
    // The spikes stored in the range, after the first stretch or without it.
    const auto analyse = [&](bool afterStretch) {
        RunningCore running;
        auto &[config, core, errors, stored, begin] = running;
        if (afterStretch && jump.sentAsRange) {
            config.analysisBeginTime = clockText(jump.sentFrom);
            config.analysisEndTime = clockText(jump.sentTo);
            core.resetTimes(0.0f, begin);
        }
        if (afterStretch)
            for (int s = jump.sentFrom; s < jump.sentTo; s += 10)
                core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
        const int before = stored.count();
        config.analysisBeginTime = clockText(jump.from);
        config.analysisEndTime = clockText(jump.to);
        core.resetTimes(0.0f, begin);
        for (int s = jump.from; s < jump.to; s += 10)
            core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
        EXPECT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
        QStringList spikes;
        for (int i = before; i < stored.count(); ++i)
            for (const s_KalvoResultMarker &r : stored[i][0].value<std::vector<s_KalvoResultMarker>>())
                if (r.beginSeconds >= float(jump.from) && r.beginSeconds < float(jump.to))
                    spikes << QStringLiteral("%1 to %2 at %3, snippet %4")
                                  .arg(r.beginTimeText, r.endTimeText, r.clusterLabel)
                                  .arg(qHash(r.rawEEG));
        return spikes;
    };
    const QStringList alone = analyse(false);
    ASSERT_GE(alone.size(), 3);
    EXPECT_EQ(analyse(true).join(QLatin1Char('\n')).toStdString(), alone.join(QLatin1Char('\n')).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Ranges, KalvoCalcCoreJump,
                         ::testing::Values(Jump{0, 40, 60, 100}, Jump{50, 100, 0, 40}, Jump{0, 60, 30, 70},
                                           Jump{0, 40, 40, 80, true}),
                         [](const ::testing::TestParamInfo<Jump> &info) {
                             return "From" + std::to_string(info.param.sentTo) + "To" + std::to_string(info.param.from) +
                                    (info.param.sentAsRange ? "AfterItsEnd" : "");
                         });

// The blocks reach the end of the analysis range in the middle of one of the module's batches of
// 32 s: the range's last seconds are analysed too (the batch is completed with each channel's
// newest sample held), no spike lies after the end, and the padding counts as no EEG processed.
// So too when the client's next range (minutes 5 to 10) is parsed into the configuration while the
// range's last block is still under way: the controller takes the new times to the core only
// after that block (resetTimes), and the block ends the range it was read for.
TEST(KalvoCalcCore, TheLastSecondsOfARangeAreAnalysedWhenTheBlocksReachItsEnd)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const Recording rec = generate(50, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 50 * 256));
    for (const bool nextRangeParsed : {false, true}) {
        SCOPED_TRACE(nextRangeParsed ? "next range parsed before the last block" : "no message");
        RunningCore running;
        auto &[config, core, errors, stored, begin] = running;
        config.analysisEndTime = QStringLiteral("2026-03-01T08:00:50");
        core.resetTimes(0.0f, begin);
        QSignalSpy progress(&core, &KalvoCalcCore::sig_updateActProcEnd);
        for (int s = 0; s < 50; s += 10) {
            if (s == 40 && nextRangeParsed) {
                config.analysisBeginTime = clockText(300);
                config.analysisEndTime = clockText(600);
            }
            core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
        }
        ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
        ASSERT_EQ(progress.count(), 5);
        EXPECT_FLOAT_EQ(progress[4][0].toFloat(), 50.0f);

        std::vector<s_KalvoResultMarker> spikes;
        for (const auto &batch : stored)
            for (const s_KalvoResultMarker &r : batch[0].value<std::vector<s_KalvoResultMarker>>()) {
                spikes.push_back(r);
                EXPECT_LT(r.beginSeconds, 50.0f);
            }
        // The generated peaks after the EEG of the module's first batch (it ends at about 30 s):
        // only the completed last batch finds them.
        int seen = 0;
        const int found = foundNear(rec.peaks, spikes, 33.0, 49.8, seen);
        ASSERT_GE(seen, 3);
        EXPECT_GE(found * 6, seen * 5) << found << " of " << seen;
    }
}

// A recording that begins in the last minute of 9999: the spikes the module reports past the turn
// of the year have no time the calendar holds, and their conversion throws. The block that brings
// them fails like a block the runner refuses: its error goes out, it is neither acknowledged nor
// counted as processed, and the next block is calculated again. Beside it the same EEG from a
// begin in 2026, where every block goes through: the seconds reported after the last block differ
// by the failed block's ten seconds, and the spikes stored before it are the same.
TEST(KalvoCalcCore, ABlockWhoseSpikesCannotBeConvertedFailsWithItsErrorAndTheNextIsCalculated)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const Recording rec = generate(80, 4307, 256);
    ASSERT_EQ(rec.samples.size(), size_t(19 * 80 * 256));
    struct Run
    {
        QString begin;
        int acks = 0;
        int refused = 0;
        QStringList errors;
        std::vector<float> progress;
        std::vector<float> spikesBefore;  // seconds of the spikes stored up to 60 s
    } runs[2];
    runs[0].begin = QStringLiteral("2026-03-01T08:00:00");
    runs[1].begin = QStringLiteral("9999-12-31T23:59:20");
    for (Run &run : runs) {
        SCOPED_TRACE(run.begin.toStdString());
        PluginXMLParserBase config = configuration(kElectrodes);
        config.recordingBeginTime = run.begin;
        KalvoCalcCore core(setupXml(), &config);
        core.setSecondsPerCycle(1, 2);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        core.resetTimes(0.0f, KalvoResultConverter::timeFromText(run.begin));
        QSignalSpy acks(&core, &KalvoCalcCore::sig_SendAcknowledge);
        QSignalSpy refused(&core, &KalvoCalcCore::sig_blockRefused);
        QSignalSpy errors(&core, &KalvoCalcCore::sig_SendError);
        QSignalSpy progress(&core, &KalvoCalcCore::sig_updateActProcEnd);
        QSignalSpy stored(&core, &KalvoCalcCore::sig_storeMarkerInDatabase);
        for (int s = 0; s < 80; s += 10) {
            core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
            if (s == 50)
                for (const auto &batch : stored)
                    for (const s_KalvoResultMarker &r : batch[0].value<std::vector<s_KalvoResultMarker>>())
                        run.spikesBefore.push_back(r.beginSeconds);
        }
        run.acks = acks.count();
        run.refused = refused.count();
        for (const auto &e : errors)
            run.errors << e[0].toString();
        for (const auto &p : progress)
            run.progress.push_back(p[0].toFloat());
    }
    const Run &plain = runs[0];
    const Run &late = runs[1];
    EXPECT_EQ(plain.acks, 8);
    EXPECT_EQ(plain.refused, 0);
    EXPECT_TRUE(plain.errors.isEmpty()) << plain.errors.join('\n').toStdString();
    ASSERT_EQ(plain.progress.size(), size_t(8));
    ASSERT_FALSE(plain.spikesBefore.empty());
    // The block that reaches 70 s completes the module's second batch, whose spikes lie past the
    // turn of the year.
    EXPECT_EQ(late.acks, 7);
    EXPECT_EQ(late.refused, 1);
    ASSERT_EQ(late.errors.size(), 1);
    EXPECT_EQ(late.errors[0], QStringLiteral("KalvoCalcCore::slot_sendData: exception caught: Year is out of valid "
                                              "range: 1400..9999"));
    ASSERT_EQ(late.progress.size(), size_t(7));
    for (size_t b = 0; b < 6; ++b)
        EXPECT_FLOAT_EQ(late.progress[b], plain.progress[b]) << "block " << b;
    EXPECT_FLOAT_EQ(late.progress[6], plain.progress[7] - 10.0f);
    EXPECT_EQ(late.spikesBefore, plain.spikesBefore);
}

// A spike in the recording's first tens of milliseconds, within the module's peak search of its
// first sample: the band-pass sees the time before the recording as the signal mirrored at the
// first sample, so the module sees the spike's mirror image just before it and the turn between
// the two at the first sample. The spike is stored with its own peak: its span holds the
// generated peak, and its excerpt (64 samples before the module's peak to 63 after) has the
// spike's negative peak at Fz, the field's largest electrode, at sample 64; the image lies at
// least 12 samples before the spike, outside the 8 samples looked at to either side. The image
// is never stored as a second spike. Whether the network takes a spike this close to the first
// sample at all is its sensitivity, and where it puts the peak its timing (median 0 to 4 ms, 95th
// percentile about 20 ms), which the spike tools measure: the floor follows the installation's
// network (it finds 8 of the 9), and the excerpt's peak may lie 3 samples off, still far from the
// image.
TEST(KalvoCalcCore, ASpikeJustAfterTheRecordingsFirstSampleIsStoredAtItsPeak)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    const int fz = kElectrodes.indexOf(QStringLiteral("Fz"));
    int foundCases = 0;
    for (const int seed : {4307, 11, 29})
        for (const double peak : {0.024, 0.040, 0.060}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", peak at " + std::to_string(peak) + " s");
            const Recording rec = generate(40, seed, 256, peak);
            ASSERT_EQ(rec.samples.size(), size_t(19 * 40 * 256));
            RunningCore running;
            auto &[config, core, errors, stored, begin] = running;
            for (int s = 0; s < 40; s += 10)
                core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
            ASSERT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
            const double at = rec.peaks.front();
            std::string early;
            int found = 0, snippetPeak = -1;
            for (const auto &batch : stored)
                for (const s_KalvoResultMarker &r : batch[0].value<std::vector<s_KalvoResultMarker>>()) {
                    if (r.beginSeconds < 0.5f)
                        early += " " + std::to_string(r.beginSeconds) + ".." + std::to_string(r.endSeconds);
                    // The times are whole microseconds.
                    if (double(r.beginSeconds) > at + 1e-5 || double(r.endSeconds) < at - 1e-5)
                        continue;
                    ++found;
                    ASSERT_EQ(r.rawEEG.size(), kElectrodes.size() * 128 * 2);
                    const qint16 *v = reinterpret_cast<const qint16 *>(r.rawEEG.constData()) + fz * 128;
                    snippetPeak = int(std::min_element(v + 56, v + 73) - v);
                }
            EXPECT_LE(found, 1) << "stored before 0.5 s:" << early;
            if (found == 1) {
                ++foundCases;
                EXPECT_NEAR(snippetPeak, 64, 3) << "stored before 0.5 s:" << early;
            }
        }
    EXPECT_GE(foundCases, 8);
}

TEST(KalvoCalcCore, ElectrodesWithoutABipolarDerivationAreRefusedAndBlocksWithoutARunnerCount)
{
    registerKalvoResultMetaTypes();
    const PluginXMLParserBase config = configuration({QStringLiteral("X1"), QStringLiteral("X2")});
    KalvoCalcCore core(setupXml(), &config);
    core.setSecondsPerCycle(1, 2);
    QSignalSpy configured(&core, &KalvoCalcCore::sig_processorConfigured);
    QSignalSpy acks(&core, &KalvoCalcCore::sig_SendAcknowledge);
    QSignalSpy errors(&core, &KalvoCalcCore::sig_SendError);
    QSignalSpy progress(&core, &KalvoCalcCore::sig_updateActProcEnd);

    // A block before any runner: nothing is sent anywhere, the seconds still count.
    core.slot_sendData(256, 2, QByteArray(256 * 2 * 4, '\0'));
    core.slot_sendData(256, 2, QByteArray(256 * 2 * 4, '\0'));
    ASSERT_EQ(progress.count(), 2);
    EXPECT_FLOAT_EQ(progress[1][0].toFloat(), 2.0f);
    EXPECT_EQ(acks.count(), 2);

    core.slot_createProcessor();
    core.slot_configureProcessor();
    EXPECT_EQ(configured.count(), 0);
    EXPECT_EQ(acks.count(), 2);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(),
              QStringLiteral("Input electrode configuration invalid for longitudial or transverse montages. No bipolar "
                             "channel could be built by Kalvo."));
}

// What the runner refuses in its initialisation decides the text: electrodes of which no bipolar
// derivation can be built give the electrode text, while a full 10-20 set at a rate the pipeline's
// band cannot be served at (its 48-Hz low-pass edge needs above 96 samples per second) gives the
// initialisation's failure, never the electrode text or a parse failure.
TEST(KalvoCalcCore, ARateThePipelineCannotTakeIsReportedAsTheInitialisationFailure)
{
    registerKalvoResultMetaTypes();
    const QString electrodeText = QStringLiteral("Input electrode configuration invalid for longitudial or transverse "
                                                 "montages. No bipolar channel could be built by Kalvo.");
    const QString initText = QStringLiteral("KalvoCalcCore::slot_configureProcessor : initializing of Mavrel failed.");
    struct Case
    {
        QStringList labels;
        int rate;
        QString error;
    } cases[] = {
        {{QStringLiteral("X1"), QStringLiteral("X2")}, 256, electrodeText},
        {kElectrodes, 64, initText},
        {kElectrodes, 96, initText},
        {{QStringLiteral("X1"), QStringLiteral("X2")}, 64, initText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString() + " at " + std::to_string(c.rate));
        const PluginXMLParserBase config = configuration(c.labels, c.rate);
        KalvoCalcCore core(setupXml(), &config);
        core.setSecondsPerCycle(1, 2);
        QSignalSpy configured(&core, &KalvoCalcCore::sig_processorConfigured);
        QSignalSpy errors(&core, &KalvoCalcCore::sig_SendError);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        EXPECT_EQ(configured.count(), 0);
        ASSERT_EQ(errors.count(), 1) << errorsOf(errors).toStdString();
        EXPECT_EQ(errors[0][0].toString(), c.error);
    }
}

// A day of blocks that are no whole number of seconds: the processed seconds reported after the
// last block are the day's length to within the float the signal carries (a sum kept in float
// loses or gains up to half its last digit with every block, minutes over a day).
TEST(KalvoCalcCore, TheProcessedSecondsOfADayOfShortBlocksAddUpToTheDay)
{
    registerKalvoResultMetaTypes();
    struct Case
    {
        int rate;
        int samples;  // per block
    };
    const Case cases[] = {{500, 256}, {250, 256}, {200, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + " per second");
        const PluginXMLParserBase config = configuration({}, c.rate);
        KalvoCalcCore core(setupXml(), &config);
        core.setSecondsPerCycle(1, 2);
        float last = 0.0f;
        QObject::connect(&core, &KalvoCalcCore::sig_updateActProcEnd, [&last](float seconds) { last = seconds; });
        const qint64 blocks = qint64(86400) * c.rate / c.samples;
        for (qint64 b = 0; b < blocks; ++b)
            core.slot_sendData(c.samples, 0, QByteArray());
        const double day = double(blocks) * c.samples / c.rate;
        EXPECT_NEAR(double(last), day, 0.01) << "after " << blocks << " blocks";
    }
}

// The processed seconds a block brings after a day of recording reach the controller to the
// microsecond: in 24 bits they were a few milliseconds off (86400.512 s went out as
// 86400.515625 s), and the processed end stored from them made a resumed run skip or repeat
// those milliseconds.
TEST(KalvoCalcCore, TheProcessedSecondsAfterADayAreReportedToTheMicrosecond)
{
    registerKalvoResultMetaTypes();
    struct Case
    {
        int rate;
        int samples;     // of the one block
        double before;   // processed seconds the time reset set
        double expected;
    };
    const Case cases[] = {{500, 256, 86400.0, 86400.512}, {250, 25, 86400.0, 86400.1}, {200, 20, 172800.0, 172800.1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + " per second after " +
                     std::to_string(c.before) + " s");
        const PluginXMLParserBase config = configuration({}, c.rate);
        KalvoCalcCore core(setupXml(), &config);
        core.setSecondsPerCycle(1, 2);
        core.resetTimes(c.before, KalvoResultConverter::timeFromText(config.recordingBeginTime));
        double last = 0.0;
        QObject::connect(&core, &KalvoCalcCore::sig_updateActProcEnd, [&last](double seconds) { last = seconds; });
        core.slot_sendData(c.samples, 0, QByteArray());
        EXPECT_NEAR(last, c.expected, 1e-6);
    }
}

// The EEG the spike module takes (the shipped pipeline's band-pass and resampling, on the runner)
// over recordings as the engine hands them, unfiltered: every electrode at its own offset of up
// to 300 µV plus a 25 µV sine of 5 to 14 Hz. The band-pass removes the offsets; the module sees
// each sine from the recording's first samples on, without a step anywhere. Its band-pass
// reaches 2.5 s to either side, so the first rows after the start were those whose reach covers
// the time before the recording; they came through as 0, and the sines began with a step where
// they ended (a false spike at every run's start, and the spikes of its first 2.5 s lost).
TEST(SpikePipeline, TheSpikeModulesEegFollowsTheRecordingFromItsFirstSamples)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const QByteArray setup =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup> <Input Name=\"EEG\" "
                       "Type=\"TSuBM_FC\"/> <AlgorithmDefinition Inline=\"false\">" QUORVEX_APP_DIR
                       "/Resources/kalvo_algorithm.enc</AlgorithmDefinition> <SecondsPerCycle num=\"1\" den=\"2\"/> "
                       "<Output Name=\"SpikeEEG\" Type=\"TSuBM_FC\"> <ModuleName>ResampleForFyrel</ModuleName> "
                       "<ConnectorName>Output</ConnectorName> </Output> <ModulePath Path=\"" QUORVEX_APP_DIR
                       "/Modules/\"></ModulePath></ORVProcessorSetup>")
            .toUtf8();
    const int channels = int(kElectrodes.size());
    const double amplitude = 25.0;
    auto frequency = [](int c) { return 5.0 + 0.5 * c; };
    auto phase = [](int c) { return 0.7 * c; };
    for (const int rate : {256, 250}) {
        SCOPED_TRACE(std::to_string(rate) + " samples per second");
        void *h = orvCreateOrvProcessor(setup.constData(), 0);
        ASSERT_NE(h, nullptr);
        std::vector<QByteArray> names;
        std::vector<const char *> pos, neg, types;
        for (const QString &e : kElectrodes)
            names.push_back(e.toUtf8());
        for (int c = 0; c < channels; ++c) {
            pos.push_back(names[size_t(c)].constData());
            neg.push_back("Avg");
            types.push_back("EEG");
        }
        const int rates[2] = {rate, 1};
        ASSERT_GE(orvConfigureInput(h, "EEG", rates, channels, pos.data(), neg.data(), types.data(), 0), 0);
        ASSERT_GE(orvInit(h), 0) << orvGetErrorText(h);
        // The delay of the module's stream behind the recording, in its samples (256 per second).
        QXmlStreamReader config(QString::fromUtf8(orvGetOutputConfig(h, "SpikeEEG")));
        double delay = -1.0;
        while (!config.atEnd())
            if (config.readNext() == QXmlStreamReader::StartElement && config.name() == QLatin1String("EffectiveDelay"))
                delay = config.attributes().value("num").toDouble() / config.attributes().value("den").toDouble();
        ASSERT_GE(delay, 0.0);

        const int seconds = 12;
        std::vector<std::vector<float>> stream(static_cast<size_t>(channels));
        for (int second = 0; second < seconds; ++second) {
            std::vector<float> block(size_t(rate) * size_t(channels));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < rate; ++i) {
                    const double t = second + double(i) / rate;
                    block[size_t(c) * size_t(rate) + size_t(i)] = float(
                        60.0 * (c % 11 - 5) + 7.0 + amplitude * std::sin(2 * M_PI * frequency(c) * t + phase(c)));
                }
            ASSERT_GE(orvSend(h, "EEG", rate, channels, block.data(), nullptr, 0), 0) << orvGetErrorText(h);
            float *d = nullptr, *r = nullptr;
            int rows = 0, cols = 0;
            ASSERT_EQ(orvGetOutputStream(h, "SpikeEEG", &d, &r, &rows, &cols), 0);
            ASSERT_EQ(cols, channels);
            for (int c = 0; c < channels; ++c)
                stream[size_t(c)].insert(stream[size_t(c)].end(), d + size_t(c) * size_t(rows),
                                         d + size_t(c + 1) * size_t(rows));
        }
        orvDestroyOrvProcessor(h);

        // Row k of the stream is the recording at (k - delay) / 256 s. The filter has not seen
        // the sines before the first sample, only their mirror image: up to their whole amplitude
        // is missing there, and less than a fifth after a quarter second (all of it when those
        // rows were 0).
        const double fs = 256.0;
        for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE(kElectrodes[c].toStdString());
            const std::vector<float> &y = stream[size_t(c)];
            double worstStart = 0.0, worstLater = 0.0, worstStep = 0.0;
            for (size_t k = 1; k < y.size(); ++k) {
                worstStep = std::max(worstStep, double(std::fabs(y[k] - y[k - 1])));
                const double t = (double(k) - delay) / fs;
                if (t < 0.25 || t > seconds - 3.0) continue;
                const double error = std::fabs(y[k] - amplitude * std::sin(2 * M_PI * frequency(c) * t + phase(c)));
                (t < 3.0 ? worstStart : worstLater) = std::max(t < 3.0 ? worstStart : worstLater, error);
            }
            EXPECT_LT(worstLater, 1.0);
            EXPECT_LT(worstStart, amplitude / 5.0);
            // A sine of f Hz changes by at most 2 pi f A / fs from one sample to the next; the
            // band-pass rounds its mirror's turn at the first sample off with a little more.
            EXPECT_LT(worstStep, 1.5 * 2 * M_PI * frequency(c) * amplitude / fs);
        }
    }
}

// PrepareEEG's band as the algorithm file gives it, on the runner: a text of LowHz, HighHz or
// TransitionHz that is no number in full (the parameter reader takes its leading number, 0 when
// there is none, so "0.5abc" ran as 0.5 and "abc" was refused only as a band from 0 Hz), or a band
// whose transitions do not fit apart between 0 Hz and half the rate, is refused in init; the
// runner's error names the parameter and its text, or the band and the rate. Numbers with blanks,
// a sign or an exponent run.
TEST(SpikePipeline, PrepareEEGRefusesBandTextsThatAreNoNumberOrDoNotFitNamingThem)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    struct Case
    {
        QString parameter, text;
        int rate;
        QString error;  // in the runner's error; empty: init succeeds
    };
    const QString band = QStringLiteral("band 0.6665-48 Hz cannot be served at %1 samples per second");
    const Case cases[] = {
        {"LowHz", "abc", 256, "LowHz \"abc\" is not a number"},
        {"LowHz", "", 256, "LowHz \"\" is not a number"},
        {"LowHz", "nan", 256, "LowHz \"nan\" is not a number"},
        {"LowHz", "0.5abc", 256, "LowHz \"0.5abc\" is not a number"},
        {"LowHz", "0,5", 256, "LowHz \"0,5\" is not a number"},
        {"HighHz", "inf", 256, "HighHz \"inf\" is not a number"},
        {"TransitionHz", "abc", 256, "TransitionHz \"abc\" is not a number"},
        {"TransitionHz", "", 256, "TransitionHz \"\" is not a number"},
        {"TransitionHz", "nan", 256, "TransitionHz \"nan\" is not a number"},
        {"TransitionHz", "1e999", 256, "TransitionHz \"1e999\" is not a number"},
        {"TransitionHz", "2 Hz", 256, "TransitionHz \"2 Hz\" is not a number"},
        {"LowHz", "-1", 256, "LowHz \"-1\" must be above 0 Hz"},
        {"LowHz", "50", 256, "HighHz \"48\" must be above LowHz \"50\""},
        {"TransitionHz", "0", 256, "TransitionHz \"0\" must be above 0 Hz"},
        // The high-pass transition would reach below 0 Hz, the two transitions would overlap.
        {"LowHz", "0.3", 256, "TransitionHz \"0.667\" reaches below 0 Hz from LowHz \"0.3\""},
        {"TransitionHz", "60", 256, "TransitionHz \"60\" reaches below 0 Hz from LowHz \"0.6665\""},
        {"HighHz", "1.2", 256, "TransitionHz \"0.667\" is wider than the band from LowHz \"0.6665\" to HighHz \"1.2\""},
        // Half the rate must lie above the low-pass edge's transition as well: 48.3335 Hz for
        // the default band, so 96 per second is refused; so is a 47.9-Hz edge there.
        {"LowHz", "0.6665", 96, band.arg(96)},
        {"LowHz", "0.6665", 64, band.arg(64)},
        {"HighHz", "47.9", 96, "band 0.6665-47.9 Hz cannot be served at 96 samples per second"},
        {"LowHz", " 0.6665 ", 98, ""},
        {"TransitionHz", "6.67e-1", 256, ""},
        {"HighHz", "+45", 256, ""},
    };
    std::vector<QByteArray> names;
    for (const QString &e : kElectrodes)
        names.push_back(e.toUtf8());
    std::vector<const char *> pos, neg, types;
    for (const QByteArray &n : names) {
        pos.push_back(n.constData());
        neg.push_back("Avg");
        types.push_back("EEG");
    }
    for (const Case &c : cases) {
        SCOPED_TRACE((c.parameter + " \"" + c.text + "\" at " + QString::number(c.rate)).toStdString());
        const QByteArray setup =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup> <Input Name=\"EEG\" "
                           "Type=\"TSuBM_FC\"/> <AlgorithmDefinition Inline=\"true\"><Algorithm><Module "
                           "name=\"PrepareEEG\" library=\"PrepareEEG\"><Param name=\"%1\" value=\"%2\"/><Connect "
                           "module=\"Engine\" source=\"EEG\" destination=\"Input\"/></Module></Algorithm>"
                           "</AlgorithmDefinition> <SecondsPerCycle num=\"1\" den=\"2\"/> <Output Name=\"OutputFilter\" "
                           "Type=\"TSuBM_FC\"> <ModuleName>PrepareEEG</ModuleName> <ConnectorName>"
                           "Raw_recording_0p333to1_47to49_128</ConnectorName> </Output> <ModulePath Path=\"" QUORVEX_APP_DIR
                           "/Modules/\"></ModulePath></ORVProcessorSetup>")
                .arg(c.parameter, c.text)
                .toUtf8();
        void *h = orvCreateOrvProcessor(setup.constData(), 0);
        ASSERT_NE(h, nullptr);
        const int rates[2] = {c.rate, 1};
        ASSERT_GE(orvConfigureInput(h, "EEG", rates, int(pos.size()), pos.data(), neg.data(), types.data(), 0), 0);
        const int result = orvInit(h);
        const char *text = orvGetErrorText(h);
        const QString error = text ? QString::fromUtf8(text) : QString();
        if (c.error.isEmpty()) {
            EXPECT_GE(result, 0) << error.toStdString();
        } else {
            EXPECT_LT(result, 0);
            EXPECT_TRUE(error.startsWith(QLatin1String("module PrepareEEG failed in init")) && error.contains(c.error))
                << error.toStdString();
        }
        orvDestroyOrvProcessor(h);
    }
}
