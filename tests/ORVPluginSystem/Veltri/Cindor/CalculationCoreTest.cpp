// The calculation core's processor set-up in the test process on the installation's pipeline
// runner and the monitoring unit's algorithm file: the cycle the plug-in derives from the rate,
// and a configuration whose output delays cannot be counted.
#include "Cindor.h"
#include "LogCapture.h"
#include "VeltriCalcCore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The cycle holds round(rate / 2) samples, halves away from zero.
TEST(CindorCycle, cycleOfRateAsATable)
{
    struct Case
    {
        int num, den;
        bool ok;
        int cycleNum, cycleDen;
    };
    const Case cases[] = {
        {256, 1, true, 1, 2},  {250, 1, true, 1, 2},   {500, 1, true, 1, 2},
        {511, 1, true, 256, 511}, {1000, 3, true, 501, 1000}, {0, 1, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        Rational::Rational<int> cycle;
        EXPECT_EQ(Cindor::cycleOfRate(Rational::Rational<int>(c.num, c.den), cycle), c.ok);
        if (c.ok) {
            EXPECT_EQ(cycle.numerator(), c.cycleNum);
            EXPECT_EQ(cycle.denominator(), c.cycleDen);
        }
    }
}

// A cycle length of 0 (never set) makes the output delays uncountable: the configuration fails
// with an error, is not acknowledged, and leaves the core's lock free for the plug-in's thread.
TEST(CindorCalculationCore, aCycleOfZeroFailsTheConfigurationWithoutHoldingTheLock)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2024-05-06 09:38:00");
    config.isDatabaseStorageEnabled = false;
    for (const char *label : {"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2"})
        config.channelList.push_back({QString::fromLatin1(label), QString(), QStringLiteral("EEG")});
    const QString setup = Cindor::processorSetupXml(
        QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"), Rational::Rational<int>(1, 2),
        QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
    VeltriCalcCore core(setup, &config);
    QSignalSpy started(&core, &VeltriCalcCore::sig_processorStarted);
    QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
    QSignalSpy acknowledgements(&core, &VeltriCalcCore::sig_SendAcknowledge);
    core.slot_createProcessor();
    ASSERT_EQ(started.count(), 1);
    ASSERT_TRUE(started.at(0).at(0).toBool());
    core.slot_configureProcessor();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().contains(QStringLiteral("cannot be counted in cycles")))
        << errors.at(0).at(0).toString().toStdString();
    EXPECT_EQ(acknowledgements.count(), 0);
    EXPECT_FALSE(core.configured);
    // The plug-in's thread takes the lock again: a restart offset still lands.
    core.setStartOffset(0.0f);
    EXPECT_NE(core.currentProcessor(), nullptr);
}

// What the runner refuses in its initialisation decides the text: electrodes of which no bipolar
// derivation can be built give the electrode text, while a full 10-20 set at a rate the bipolar
// filter's band cannot be served at (125/s in its cycle of 63 samples) leaves the runner without
// the filter's output, so the failure is the initialisation's, never the electrode text.
TEST(CindorCalculationCore, aRateTheFilterCannotServeIsReportedAsTheInitialisationFailure)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const QString electrodeText = QStringLiteral("Input electrode configuration invalid for longitudial or transverse "
                                                 "montages. No bipolar channel could be built by Veltri.");
    const QString initText = QStringLiteral("VeltriCalcCore::slot_configureProcessor : initializing of Mavrel failed.");
    const QStringList tenTwenty = {QStringLiteral("Fp1"), QStringLiteral("F3"), QStringLiteral("C3"),
                                   QStringLiteral("P3"),  QStringLiteral("O1"), QStringLiteral("Fp2"),
                                   QStringLiteral("F4"),  QStringLiteral("C4"), QStringLiteral("P4"),
                                   QStringLiteral("O2")};
    struct Case
    {
        QStringList labels;
        int rate;
        QString error;
    };
    const Case cases[] = {
        {{QStringLiteral("X1"), QStringLiteral("X2")}, 256, electrodeText},
        {tenTwenty, 125, initText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels.join(QLatin1Char(',')).toStdString() + " at " + std::to_string(c.rate));
        PluginXMLParserBase config;
        config.samplesPerSecond = Rational::Rational<int>(c.rate, 1);
        config.recordingBeginTime = QStringLiteral("2024-05-06 09:38:00");
        config.isDatabaseStorageEnabled = false;
        for (const QString &label : c.labels)
            config.channelList.push_back({label, QString(), QStringLiteral("EEG")});
        Rational::Rational<int> cycle;
        ASSERT_TRUE(Cindor::cycleOfRate(config.samplesPerSecond, cycle));
        const QString setup = Cindor::processorSetupXml(
            QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"), cycle,
            QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
        LogCapture log;
        VeltriCalcCore core(setup, &config);
        core.secondsPerCycle = cycle;
        QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
        QSignalSpy acknowledgements(&core, &VeltriCalcCore::sig_SendAcknowledge);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        EXPECT_EQ(acknowledgements.count(), 0);
        EXPECT_FALSE(core.configured);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), c.error);
    }
}

// EEG against a common reference, begin time as the viewer writes it (a blank before the time):
// the configuration succeeds with the deep-learning seizure detector in the pipeline, which
// reads the recording's begin as its reference time.
TEST(CindorCalculationCore, theSeizureNetworkGetsTheRecordingsBeginAsItsReferenceTime)
{
    if (!QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Resources/seizure_burden_c_api.dat")) ||
        !QFileInfo::exists(QStringLiteral(QUORVEX_APP_DIR "/Modules/libCavrel.so")))
        GTEST_SKIP() << "the seizure-burden network or module is not built";
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2024-05-06 09:38:00");
    config.isDatabaseStorageEnabled = false;
    for (const char *label : {"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz", "C4", "T4", "T5", "P3",
                              "Pz", "P4", "T6", "O1", "O2"})
        config.channelList.push_back({QString::fromLatin1(label), QStringLiteral("G2"), QStringLiteral("EEG")});
    const QString setup = Cindor::processorSetupXml(
        QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"), Rational::Rational<int>(1, 2),
        QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
    LogCapture log;
    VeltriCalcCore core(setup, &config);
    core.secondsPerCycle = Rational::Rational<int>(1, 2);
    QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
    core.slot_createProcessor();
    core.slot_configureProcessor();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(core.configured);
    EXPECT_FALSE(LogCapture::all().contains(QStringLiteral("reference time invalid"))) << LogCapture::all().toStdString();
    EXPECT_FALSE(LogCapture::all().contains(QStringLiteral("Tovrane"))) << LogCapture::all().toStdString();
}

// Two gaps filled one after the other in the same process: once the fed data passes the first
// gap's end, its aEEG and heart rate are no longer stored; the second gap's are stored again.
TEST(CindorCalculationCore, aSecondGapFillStoresItsAEEGAndHeartRate)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(256, 1);
    config.recordingBeginTime = QStringLiteral("2024-05-06 09:38:00");
    config.isDatabaseStorageEnabled = true;
    for (const char *label : {"Fp1", "F3", "C3", "P3", "O1", "Fp2", "F4", "C4", "P4", "O2"})
        config.channelList.push_back({QString::fromLatin1(label), QString(), QStringLiteral("EEG")});
    config.channelList.push_back({QStringLiteral("ECG"), QString(), QStringLiteral("ECG")});
    const QString setup = Cindor::processorSetupXml(
        QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"), Rational::Rational<int>(1, 2),
        QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
    VeltriCalcCore core(setup, &config);
    core.secondsPerCycle = Rational::Rational<int>(1, 2);
    QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
    core.slot_createProcessor();
    core.slot_configureProcessor();
    ASSERT_EQ(errors.count(), 0) << errors.at(0).at(0).toString().toStdString();
    ASSERT_TRUE(core.configured);
    int aeegStored = 0;
    int hrStored = 0;
    QObject::connect(&core, &VeltriCalcCore::sig_sendAEEGMarkerToInsert, [&] { ++aeegStored; });
    QObject::connect(&core, &VeltriCalcCore::sig_sendHRMarkerToInsert, [&] { ++hrStored; });
    // One second of every channel, channel after channel.
    const int channels = int(config.channelList.size());
    QByteArray second(256 * channels * int(sizeof(float)), Qt::Uninitialized);
    float *values = reinterpret_cast<float *>(second.data());
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < 256; ++s)
            values[c * 256 + s] = float(30.0 * std::sin(2.0 * M_PI * (8.0 + c) * s / 256.0));
    // Fills the gap [begin, end] (minutes after the recording's begin) with `seconds` of data: the
    // aEEG and heart-rate blocks stored while the data lies in the gap, and after its end.
    struct Stored
    {
        int aeegIn, hrIn, aeegAfter, hrAfter;
    };
    const auto fill = [&](int beginMinute, int endMinute, int seconds) {
        const boost::posix_time::ptime begin = VeltriCalcCore::timeFromConfigText(config.recordingBeginTime);
        core.setGapFilling(begin + boost::posix_time::minutes(beginMinute), begin + boost::posix_time::minutes(endMinute));
        core.setStartOffset(float(beginMinute * 60));
        Stored stored{0, 0, 0, 0};
        aeegStored = hrStored = 0;
        for (int i = 0; i < seconds; ++i) {
            if (i == (endMinute - beginMinute) * 60 + 2) {
                stored.aeegIn = aeegStored;
                stored.hrIn = hrStored;
                aeegStored = hrStored = 0;
            }
            core.slot_sendData(256, channels, second);
        }
        stored.aeegAfter = aeegStored;
        stored.hrAfter = hrStored;
        return stored;
    };
    const Stored first = fill(2, 3, 90);
    EXPECT_GT(first.aeegIn, 0);
    EXPECT_GT(first.hrIn, 0);
    EXPECT_EQ(first.aeegAfter, 0);
    EXPECT_EQ(first.hrAfter, 0);
    const Stored next = fill(12, 13, 90);
    EXPECT_GT(next.aeegIn, 0);
    EXPECT_GT(next.hrIn, 0);
    EXPECT_EQ(next.aeegAfter, 0);
    EXPECT_EQ(next.hrAfter, 0);
    EXPECT_EQ(errors.count(), 0);
}

// The viewer feeds 240 s of zeros after the recorded end to flush the pipeline's delays. Those
// zeros are no EEG: a pattern seen in the analysis windows that reach into them (the last
// seconds of EEG followed by silence) is dated back by the pattern module to before the end and
// would be stored as a rhythmic pattern of the recording's last seconds. Background activity
// (a red spectrum, no rhythm) up to the end gives no pattern segment that ends after the end;
// a left-sided 2 Hz rhythm over the last 40 s is still found, before the end.
TEST(CindorCalculationCore, theZerosPastTheRecordedEndMakeNoPatternSegment)
{
    QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
    const int rate = 256, recordedSeconds = 120;
    PluginXMLParserBase config;
    config.samplesPerSecond = Rational::Rational<int>(rate, 1);
    config.recordingBeginTime = QStringLiteral("2024-03-07 09:30:00");
    config.recordingEndTime = QStringLiteral("2024-03-07 09:32:00");
    config.isDatabaseStorageEnabled = true;
    const QStringList labels{"Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
                             "C4", "T4", "T5", "P3", "Pz", "P4", "T6", "O1", "O2"};
    for (const QString &label : labels)
        config.channelList.push_back({label, QStringLiteral("G2"), QStringLiteral("EEG")});
    const QString setup = Cindor::processorSetupXml(
        QStringLiteral(QUORVEX_APP_DIR "/Resources/veltri_algorithm_EMU.enc"), Rational::Rational<int>(1, 2),
        QStringLiteral(QUORVEX_APP_DIR "/Modules/"));
    const int channels = labels.size();
    struct Case
    {
        const char *name;
        unsigned seed;
        bool rhythm;
    };
    for (const Case &c : {Case{"seed 1", 1u, false}, Case{"seed 7", 7u, false}, Case{"seed 20240307", 20240307u, false},
                          Case{"rhythm to the end", 20240307u, true}}) {
        SCOPED_TRACE(c.name);
        VeltriCalcCore core(setup, &config);
        core.secondsPerCycle = Rational::Rational<int>(1, 2);
        QSignalSpy errors(&core, &VeltriCalcCore::sig_SendError);
        core.slot_createProcessor();
        core.slot_configureProcessor();
        ASSERT_EQ(errors.count(), 0) << errors.at(0).at(0).toString().toStdString();
        ASSERT_TRUE(core.configured);
        QStringList afterTheEnd;
        int rhythmsBefore = 0;
        const boost::posix_time::ptime end = VeltriCalcCore::timeFromConfigText(config.recordingEndTime);
        QObject::connect(&core, &VeltriCalcCore::sig_sendACNSMarkerToInsert, [&](dorvikMarkerMap map) {
            for (const auto &entry : map) {
                if (entry.second.ACNSMT2 == QLatin1String("RDA") && entry.second.beginTime < end)
                    ++rhythmsBefore;
                if (entry.second.endTime > end)
                    afterTheEnd << QString::fromStdString(boost::posix_time::to_simple_string(entry.second.beginTime) +
                                                          " - " +
                                                          boost::posix_time::to_simple_string(entry.second.endTime)) +
                                       QStringLiteral(" ") + entry.second.ACNSMT2 +
                                       QStringLiteral(" %1 Hz").arg(double(entry.second.frequency), 0, 'f', 2);
            }
        });
        // Background: per channel a random walk leaking back to zero (a red spectrum, as
        // scalp EEG has), about 10 µV, no rhythm in it.
        std::mt19937 random(c.seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> level(size_t(channels), 0.0);
        QByteArray second(rate * channels * int(sizeof(float)), Qt::Uninitialized);
        float *values = reinterpret_cast<float *>(second.data());
        for (int i = 0; i < recordedSeconds; ++i) {
            for (int ch = 0; ch < channels; ++ch)
                for (int s = 0; s < rate; ++s) {
                    level[size_t(ch)] = 0.97 * level[size_t(ch)] + normal(random);
                    values[ch * rate + s] = float(2.5 * level[size_t(ch)] + 3.0 * normal(random));
                    // The rhythm over the left electrodes (odd numbers: Fp1, F7, F3, T3, C3, ...).
                    const QString &label = labels[ch];
                    if (c.rhythm && i >= recordedSeconds - 40 && label.back().isDigit() &&
                        label.back().digitValue() % 2 == 1)
                        values[ch * rate + s] += float(60.0 * std::sin(2.0 * M_PI * 2.0 * (i * rate + s) / rate));
                }
            core.slot_sendData(rate, channels, second);
        }
        const QByteArray zeros(second.size(), '\0');
        for (int i = 0; i < 240; ++i)
            core.slot_sendData(rate, channels, zeros);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_TRUE(afterTheEnd.isEmpty()) << afterTheEnd.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(rhythmsBefore > 0, c.rhythm);
    }
}

}  // namespace
