// The monitoring unit's trend file (Resources/veltri_algorithm_EMU.enc) through mavrel-run over
// recordings of tests/fixtures/eeg_generator.py, against their ground truth and numpy/scipy
// references of the same measures (trend_accuracy.py, which prints the table of every case):
// the aEEG of sines of 5-200 µV peak to peak and of awake EEG, the heart rate from 20 bpm and
// pauses in the RR output, a stretch of an electrode held at its digital limit, and burst
// suppression at known suppressed shares, through the monitoring unit's file and the ICU file
// (Resources/veltriicu_algorithm_ICU.enc).
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

void runGroup(const char *group)
{
    const QString scratch = QuorvexTest::newScratchDir(QStringLiteral("trend-accuracy-") + group);
    QByteArray out, err;
    const int rc = QuorvexTest::runProgram(
        "/usr/bin/python3",
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Veltri/VeltriCore/trend_accuracy.py"),
         QStringLiteral(QUORVEX_APP_DIR), scratch, QString::fromLatin1(group)},
        {}, &out, &err, 540000);
    EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    std::printf("%s", out.constData());
}

}  // namespace

// Sines read their peak-to-peak amplitude within 5 % on the left (C3-P3) and nothing on the
// right; awake EEG falls in the normal class in every minute.
TEST(TrendAccuracy, AEEG) { runGroup("aeeg"); }
// 20-40 bpm read within 0.5 bpm; 2.5-3 s pauses show as the longest RR.
TEST(TrendAccuracy, HeartRate) { runGroup("ecg"); }
// An electrode held at its limit: the aEEG of its derivation is absent over the stretch.
TEST(TrendAccuracy, HeldAtTheDigitalLimit) { runGroup("clip"); }
// Burst suppression from the first sample to the last: every minute's rated share within 5
// points of the truth, and the last segment out although the recording ends with it.
TEST(TrendAccuracy, BurstSuppression) { runGroup("continuity"); }
// The same recordings through the ICU file, whose continuity the ICU window shows.
TEST(TrendAccuracy, BurstSuppressionIntensiveCare) { runGroup("continuity-icu"); }
