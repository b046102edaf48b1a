// The calculation core's processor set-up in the test process on the installation's pipeline
// runner and the monitoring unit's algorithm file: the cycle the plug-in derives from the rate,
// and a configuration whose output delays cannot be counted.
#include "Cindor.h"
#include "LogCapture.h"
#include "VeltriCalcCore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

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

}  // namespace
