// The recording file list: where each file lies on the cycle axis and which cycle settings fit.
#include "DataSet.h"

#include <gtest/gtest.h>

namespace {

using R = Rational::Rational<int>;

s_File file(qint64 firstSample, qint64 samples)
{
    s_File f;
    f.firstSample = firstSample;
    f.numberOfSamples = samples;
    return f;
}

TEST(DataSetTest, FilesLandOnTheCycleAxisForEachCycleSetting)
{
    struct Case
    {
        const char *what;
        int samplesPerCycle;
        R seconds;
        R outSeconds;
        qint64 firstSample;
        qint64 samples;
        int samplesPerOutCycle;
        qint64 startCycle;
        int startSample;
        qint64 endCycle;
        int endSample;
    };
    const Case cases[] = {
        {"defaults", 1, R(1, 1), R(1, 1), 5000, 5000, 1, 5000, 0, 10000, 0},
        {"two samples per cycle, one-second output cycles", 2, R(1, 250), R(1, 1), 300, 100, 500, 1, 100, 1, 300},
        {"the loader's form at 1000/3 Hz", 1, R(3, 1000), R(3, 1000), 7, 3, 1, 7, 0, 10, 0},
        // A week at 4 kHz: positions beyond 2^31 must neither wrap nor truncate.
        {"positions past 32 bits", 1, R(1, 4000), R(1, 4000), 3000000000LL, 2419200000LL, 1, 3000000000LL, 0,
         5419200000LL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet set;
        // Between the two cycle settings the pair may not fit yet (1000/3 samples per one-second
        // output cycle); only the final pair counts.
        ASSERT_EQ(set.setSamplesPerCycle(c.samplesPerCycle), 0);
        set.setSecondsPerCycle(c.seconds);
        ASSERT_EQ(set.setOutSecondsPerCycle(c.outSeconds), 0);
        ASSERT_EQ(set.addFiles({file(0, 10), file(c.firstSample, c.samples)}), 0);
        EXPECT_EQ(set.getSamplesPerOutCycle(), c.samplesPerOutCycle);
        const s_FileTiming &t = set.getFileTiming().at(1);
        EXPECT_EQ(t.startCycle, c.startCycle);
        EXPECT_EQ(t.startSampleInCycle, c.startSample);
        EXPECT_EQ(t.endCycle, c.endCycle);
        EXPECT_EQ(t.endSampleInCycle, c.endSample);
    }
}

TEST(DataSetTest, IncompatibleOrZeroCycleSettingsAreRefusedAndKeepTheLastGoodState)
{
    DataSet set;
    set.setName(QStringLiteral("Night"));
    ASSERT_EQ(set.setSecondsPerCycle(R(1, 250)), 0);
    ASSERT_EQ(set.setOutSecondsPerCycle(R(1, 250)), 0);
    ASSERT_EQ(set.addFiles({file(0, 100)}), 0);
    // Half a sample per output cycle is no whole number of samples.
    EXPECT_EQ(set.setOutSecondsPerCycle(R(1, 500)), -1);
    EXPECT_EQ(set.getSamplesPerOutCycle(), 1);
    // A zero output cycle has no position on the axis; refused instead of dividing by zero.
    EXPECT_EQ(set.setOutSecondsPerCycle(R(0, 1)), -1);
    // A zero input cycle is refused without a change.
    EXPECT_EQ(set.setSecondsPerCycle(R(0, 1)), 1);
    EXPECT_EQ(set.getSecondsPerCycle(), R(1, 250));
    // No compatibility check without samples per cycle; the timing still follows the files.
    ASSERT_EQ(set.setOutSecondsPerCycle(R(1, 250)), 0);
    EXPECT_EQ(set.setSamplesPerCycle(0), 0);
    ASSERT_EQ(set.addFiles({file(40, 10)}), 0);
    EXPECT_EQ(set.getFileTiming().at(1).startCycle, 0);
}

TEST(DataSetTest, RemovingAFileMovesTheLaterOnesUp)
{
    DataSet set;
    ASSERT_EQ(set.addFiles({file(0, 10), file(10, 10), file(20, 5)}), 0);
    ASSERT_EQ(set.removeFile(1), 0);
    ASSERT_EQ(set.getFiles().size(), 2u);
    EXPECT_EQ(set.getFiles()[1].firstSample, 20);
    EXPECT_EQ(set.getFileTiming()[1].startCycle, 20);
    EXPECT_EQ(set.getFileTiming()[1].endCycle, 25);
    EXPECT_EQ(set.removeFile(5), -1);
    // A growing recording replaces its last file at every new end: the timing list keeps one
    // entry per file instead of growing with every update.
    for (int update = 1; update <= 1000; ++update)
        ASSERT_EQ(set.removeFile(1) | set.addFiles({file(20, 5 + update)}), 0);
    EXPECT_EQ(set.getFileTiming().size(), set.getFiles().size());
    EXPECT_EQ(set.getFileTiming()[1].endCycle, 1025);
}

}  // namespace
