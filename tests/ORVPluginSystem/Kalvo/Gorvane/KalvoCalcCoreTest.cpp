// The spike plug-in's calculation core on the real runner with the shipped spike pipeline and the
// installation's network, over a generated recording with known spikes: configured with the
// parameter block, fed block by block with every block acknowledged after its results, spikes
// found near the generated ones, and every snippet equal to the recording's samples.
#include "KalvoCalcCore.h"
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <cmath>

namespace {

const QStringList kElectrodes{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T7", "C3", "Cz",
                              "C4",  "T8",  "P7", "P3", "Pz", "P4", "P8", "O1", "O2"};

QString setupXml()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><ORVProcessorSetup>   <Input Name=\"EEG\" "
                          "Type=\"TSuBM_FC\"/>   <AlgorithmDefinition Inline=\"false\">" QUORVEX_APP_DIR
                          "/Resources/kalvo_algorithm.enc</AlgorithmDefinition>\t<SecondsPerCycle num =\"1\" "
                          "den=\"2\" /> \t<Output Name=\"EEG\" Type=\"TSuBM_FC\"> \t\t<ModuleName>Engine</ModuleName>"
                          "\t\t\t<ConnectorName>EEG</ConnectorName> \t</Output>\t\t<Output Name=\"Output\" "
                          "Type=\"Bin\"> \t\t<ModuleName>Fyrel</ModuleName> \t\t<ConnectorName>Output</ConnectorName> "
                          "\t</Output> \t<Output Name=\"OutputFilter\" Type=\"TSuBM_FC\"> \t\t<ModuleName>PrepareEEG"
                          "</ModuleName> \t\t<ConnectorName>Raw_recording_0p333to1_47to49_128</ConnectorName> \t"
                          "</Output> <ModulePath Path=\"" QUORVEX_APP_DIR "/Modules/\"></ModulePath>"
                          "</ORVProcessorSetup>");
}

PluginXMLParserBase configuration(const QStringList &labels)
{
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2026-03-01T08:00:00");
    config.isDatabaseStorageEnabled = true;
    config.isTransferMarkerEnabled = true;
    for (const QString &label : labels)
        config.channelList.push_back({label, QString(), QStringLiteral("EEG")});
    return config;
}

struct Recording
{
    std::vector<float> samples;  // electrode after electrode
    int length = 0;
    std::vector<double> peaks;   // seconds
};

Recording generate(int seconds, int seed)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("spikes"));
    const QByteArray script =
        "import sys, json, numpy as np\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import eeg_generator as g\n"
        "eeg, spikes = g.spike_recording(float(sys.argv[2]), 256.0, int(sys.argv[3]), factors=(3.0, 8.0),"
        " artefacts=False)\n"
        "eeg.astype('<f4').tofile(sys.argv[4] + '/eeg.f32')\n"
        "json.dump([s['time'] for s in spikes], open(sys.argv[4] + '/spikes.json', 'w'))\n";
    QByteArray out, err;
    Recording r;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QString::fromLatin1(script),
                                 QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures"), QString::number(seconds),
                                 QString::number(seed), dir},
                                QByteArray(), &out, &err) != 0) {
        ADD_FAILURE() << err.toStdString();
        return r;
    }
    const QByteArray bytes = QuorvexTest::readFile(dir + "/eeg.f32");
    r.length = seconds * 256;
    r.samples.resize(size_t(bytes.size()) / 4);
    memcpy(r.samples.data(), bytes.constData(), size_t(bytes.size()));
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

}  // namespace

TEST(KalvoCalcCore, FindsTheGeneratedSpikesAndStoresTheirSamplesBlockByBlock)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/fyrel.dat")))
        GTEST_SKIP() << "the spike network is not built";
    registerKalvoResultMetaTypes();
    QDir::setCurrent(QuorvexTest::newScratchDir(QStringLiteral("elsewhere")));
    const int seconds = 100;
    const Recording rec = generate(seconds, 4307);
    ASSERT_EQ(rec.samples.size(), size_t(19 * seconds * 256));
    const PluginXMLParserBase config = configuration(kElectrodes);
    KalvoCalcCore core(setupXml(), &config);
    core.setSecondsPerCycle(1, 2);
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

    for (int s = 0; s < seconds; s += 10)
        core.slot_sendData(2560, 19, block(rec, s * 256, 2560));
    EXPECT_EQ(errors.count(), 0) << errorsOf(errors).toStdString();
    ASSERT_EQ(acks.count(), 1 + seconds / 10);
    ASSERT_EQ(progress.count(), seconds / 10);
    for (int i = 0; i < progress.count(); ++i)
        EXPECT_FLOAT_EQ(progress[i][0].toFloat(), float(10 * (i + 1)));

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

    // Found: a generated peak that the network saw in full (its last 32 s end the stride)
    // lies within 50 ms of a stored spike's span.
    int found = 0, seen = 0;
    const double covered = 96.0;
    for (double peak : rec.peaks) {
        if (peak > covered)
            continue;
        ++seen;
        for (const s_KalvoResultMarker &r : spikes)
            if (peak >= double(r.beginSeconds) - 0.05 && peak <= double(r.endSeconds) + 0.05) {
                ++found;
                break;
            }
    }
    int unmatched = 0;
    for (const s_KalvoResultMarker &r : spikes) {
        bool near = false;
        for (double peak : rec.peaks)
            near = near || (peak >= double(r.beginSeconds) - 0.05 && peak <= double(r.endSeconds) + 0.05);
        unmatched += near ? 0 : 1;
    }
    RecordProperty("found", QStringLiteral("%1 of %2, %3 stored spikes away from every generated one")
                                .arg(found).arg(seen).arg(unmatched).toStdString());
    // The network in the tree finds 27 of the 30, one stored away from them.
    EXPECT_GE(found * 6, seen * 5) << found << " of " << seen;
    EXPECT_LE(unmatched, 3);

    // Each snippet is 128 samples of every electrode of the parameter block, each the recording's
    // sample times the factor, floored: found at one position of the recording for all electrodes.
    for (const s_KalvoResultMarker &r : spikes) {
        ASSERT_EQ(r.rawEEG.size(), snippetElectrodes.size() * 128 * 2);
        const qint16 *v = reinterpret_cast<const qint16 *>(r.rawEEG.constData());
        const int around = int(std::lround(double(r.beginSeconds) * 256.0));
        int match = -1;
        for (int start = std::max(0, around - 256); start <= std::min(rec.length - 128, around + 256) && match < 0; ++start) {
            bool all = true;
            for (int e = 0; e < snippetElectrodes.size() && all; ++e) {
                const int c = kElectrodes.indexOf(snippetElectrodes[e]);
                if (c < 0)
                    continue;  // an electrode the network stands in for
                for (int i = 0; i < 128 && all; ++i) {
                    const double x = rec.samples[size_t(c) * size_t(rec.length) + size_t(start + i)];
                    all = std::fabs(double(v[e * 128 + i]) / factor - x) <= 1.0 / factor + 1e-6 ||
                          std::fabs(x * factor) >= 32767.0;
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
    core.slot_sendData(2560, 19, block(rec, 0, 2560));
    EXPECT_EQ(acks.count(), 1 + seconds / 10);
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
