// Reading blocks of a recording: across file boundaries, gaps and overlaps (the reliability
// shows where samples came from), before and after the recording, a recording that grows, and
// a file that disappears while the recording is open.
#include "LoaderTestSupport.h"
#include "RecordingLogPaths.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using RecordingFixture::Expected;
using RecordingFixture::writeBsf;
using Matrix = EEGLoader::Matrix;

// Rows [row0, row0 + n) of every channel hold samples [sample0, sample0 + n) of the file,
// with the file's reliability.
void expectRows(const Matrix &data, const Matrix &reliability, const Expected &file, size_t row0, size_t n,
                qint64 sample0, const char *what)
{
    SCOPED_TRACE(what);
    for (int c = 0; c < file.channels; ++c)
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(data(row0 + j, c), file.value(c, sample0 + static_cast<qint64>(j))) << "row " << row0 + j;
            ASSERT_EQ(reliability(row0 + j, c), file.reliab(c, sample0 + static_cast<qint64>(j))) << "row " << row0 + j;
        }
}

void expectEmptyRows(const Matrix &data, const Matrix &reliability, size_t row0, size_t n, const char *what)
{
    SCOPED_TRACE(what);
    for (size_t c = 0; c < data.size2(); ++c)
        for (size_t j = row0; j < row0 + n; ++j) {
            ASSERT_EQ(reliability(j, c), 0.0f) << "row " << j;
            ASSERT_EQ(data(j, c), 0.0f) << "row " << j;
        }
}

// The sample of channel 0 near `near` whose value a row holds (-1 when none of them).
qint64 sampleAt(const Expected &file, float value, qint64 near)
{
    for (qint64 k = std::max<qint64>(near - 3, 0); k <= near + 3 && k < file.samples; ++k)
        if (file.value(0, k) == value)
            return k;
    return -1;
}

int read(EEGLoader &loader, Matrix &data, Matrix &reliability, const char *when, int count)
{
    boost::posix_time::ptime begin = at(when);
    return loader.getData(data, reliability, begin, count);
}

class ThreeFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("three"));
        // A 08:00:01-05, a 2 s gap, B 08:00:07-11, C 08:00:10-13 overlapping B by one second.
        a = writeBsf(dir, QStringLiteral("a.bsf"),
                     {"--channels", "2", "--cycles", "4", "--reference-time", "2019-03-07 08:00:00"}, &ea);
        b = writeBsf(dir, QStringLiteral("b.bsf"),
                     {"--channels", "2", "--cycles", "4", "--reference-time", "2019-03-07 08:00:06"}, &eb);
        c = writeBsf(dir, QStringLiteral("c.bsf"),
                     {"--channels", "2", "--cycles", "3", "--reference-time", "2019-03-07 08:00:09"}, &ec);
        const OpenResult r = openRecording(loader, {c, a, b});
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        ASSERT_EQ(r.begin, at("2019-03-07 08:00:01"));
        ASSERT_EQ(r.end, at("2019-03-07 08:00:13"));
    }
    QString a, b, c;
    Expected ea, eb, ec;
    EEGLoader loader;
};

TEST_F(ThreeFiles, AGapBetweenFilesHasNoReliabilityAndNoData)
{
    Matrix data;
    Matrix reliability;
    // 08:00:04.5 for 3 s: half a second of A, the 2 s gap, half a second of B.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:04.5", 768), 768);
    expectRows(data, reliability, ea, 0, 128, 896, "end of A");
    expectEmptyRows(data, reliability, 128, 512, "gap");
    expectRows(data, reliability, eb, 640, 128, 0, "start of B");
    // Wholly inside the gap.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:05.5", 256), 256);
    expectEmptyRows(data, reliability, 0, 256, "inside the gap");
}

TEST_F(ThreeFiles, AnOverlapIsReadFromTheEarlierFileUntilItEnds)
{
    Matrix data;
    Matrix reliability;
    // 08:00:09.5 for 2 s: B until its end at 08:00:11, then C from its second second on.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:09.5", 512), 512);
    expectRows(data, reliability, eb, 0, 384, 640, "end of B");
    expectRows(data, reliability, ec, 384, 128, 256, "C past the overlap");

    // A block that starts inside the overlap: the same rows whether it ends in C or past it.
    for (const int rows : {256, 768}) {
        SCOPED_TRACE(rows);
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:10.5", rows), rows == 256 ? 256 : 640);
        expectRows(data, reliability, eb, 0, 128, 896, "end of B");
        expectRows(data, reliability, ec, 128, size_t(std::min(rows, 640) - 128), 256, "C past the overlap");
        if (rows == 768)
            expectEmptyRows(data, reliability, 640, 128, "past the recording");
    }
}

TEST_F(ThreeFiles, BlocksBeforeAndAfterTheRecording)
{
    Matrix data;
    Matrix reliability;
    // Half a second before the start: that half holds the first sample without reliability.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:00.5", 256), 128);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t j = 0; j < 128; ++j) {
            ASSERT_EQ(data(j, ch), ea.value(ch, 0));
            ASSERT_EQ(reliability(j, ch), 0.0f);
        }
    expectRows(data, reliability, ea, 128, 128, 0, "first half second of A");

    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 07:00:00", 256), 256);
    expectEmptyRows(data, reliability, 0, 256, "an hour before");
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:13", 256), 256);
    expectEmptyRows(data, reliability, 0, 256, "at the end");
    // Running past the end delivers what exists.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:12.75", 256), 64);
    expectRows(data, reliability, ec, 0, 64, 704, "last quarter second");
}

// A block whose last row lies less than a sample before the recording's start holds no sample
// of it and reads as empty, like a block an hour before.
// A page that begins before the recording and reaches past A into the gap: only its rows before
// the recording hold the first sample; the gap reads as empty, as from a page that begins in A.
TEST_F(ThreeFiles, ABlockFromBeforeTheRecordingIntoAGapLeavesTheGapEmpty)
{
    Matrix data;
    Matrix reliability;
    // 08:00:00.5 for 7.5 s: half a second before A, A, the 2 s gap, half a second of B.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:00.5", 1920), 1920);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t j = 0; j < 128; ++j)
            ASSERT_EQ(data(j, ch), ea.value(ch, 0)) << "row " << j;
    expectRows(data, reliability, ea, 128, 1024, 0, "A");
    expectEmptyRows(data, reliability, 1152, 512, "gap");
    expectRows(data, reliability, eb, 1664, 128, 0, "start of B");
    // The same page without reliabilities, as the viewer reads it.
    Matrix page;
    boost::posix_time::ptime begin = at("2019-03-07 08:00:00.5");
    ASSERT_EQ(loader.getData(page, begin, 1920), 1920);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(page(127, ch), ea.value(ch, 0));
        for (size_t j = 1152; j < 1664; ++j)
            ASSERT_EQ(page(j, ch), 0.0f) << "row " << j;
    }
}

TEST_F(ThreeFiles, ABlockEndingJustBeforeTheStartIsEmpty)
{
    const struct
    {
        const char *when;
        int count;
    } blocks[] = {
        {"2019-03-07 08:00:00.0005", 256},  // rows end 0.87 samples before the start
        {"2019-03-07 07:59:51.001", 2560},  // a ten-second page, 0.74 samples before
        {"2019-03-07 08:00:00.0043", 255},  // 0.9 samples before, not a whole second
    };
    for (const auto &block : blocks) {
        SCOPED_TRACE(block.when);
        Matrix data;
        Matrix reliability;
        const int rows = read(loader, data, reliability, block.when, block.count);
        EXPECT_EQ(rows, block.count);
        if (rows == block.count)
            expectEmptyRows(data, reliability, 0, static_cast<size_t>(block.count), "before the start");
    }
}

// A block whose last row is the recording's first sample holds that sample: a single sample at
// the start (the whole first block of a recording at one sample per second), and blocks that
// begin nearest to a whole number of samples before the start and end on it. The walker takes
// the sample nearest to the block's start for its first row.
TEST_F(ThreeFiles, ABlockEndingOnTheFirstSampleHoldsIt)
{
    const struct
    {
        const char *when;
        int count;
    } blocks[] = {
        {"2019-03-07 08:00:01", 1},
        {"2019-03-07 08:00:00.984375", 5},  // four samples (1/64 s) before the start
        {"2019-03-07 08:00:00.991016", 3},  // 2.3 samples before: its first row is sample -2
    };
    for (const auto &block : blocks) {
        SCOPED_TRACE(block.when);
        Matrix data;
        Matrix reliability;
        const int rows = read(loader, data, reliability, block.when, block.count);
        EXPECT_EQ(rows, 1);
        if (rows != 1 || data.size1() != static_cast<size_t>(block.count))
            continue;
        const size_t last = static_cast<size_t>(block.count - 1);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t j = 0; j < last; ++j) {
                EXPECT_EQ(data(j, ch), ea.value(ch, 0)) << "row " << j;
                EXPECT_EQ(reliability(j, ch), 0.0f) << "row " << j;
            }
        expectRows(data, reliability, ea, last, 1, 0, "first sample");
    }
}

// Block storage is reused from call to call: samples of earlier blocks must never show through
// in rows of a later block that no file delivers (gaps, past the end, before the start).
TEST_F(ThreeFiles, RowsNoFileDeliversReadAsEmptyAfterFullBlocks)
{
    Matrix data;
    Matrix reliability;
    const auto fillBoth = [&]() {
        // Two full blocks, so that both the caller's and the loader's storage hold samples.
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:01", 256), 256);
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:02", 256), 256);
        expectRows(data, reliability, ea, 0, 256, 256, "second second of A");
    };
    fillBoth();
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:04.5", 768), 768);
    expectRows(data, reliability, ea, 0, 128, 896, "end of A");
    expectEmptyRows(data, reliability, 128, 512, "gap");
    expectRows(data, reliability, eb, 640, 128, 0, "start of B");
    fillBoth();
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:05.5", 256), 256);
    expectEmptyRows(data, reliability, 0, 256, "inside the gap");
    fillBoth();
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:12.75", 256), 64);
    expectRows(data, reliability, ec, 0, 64, 704, "last quarter second");
    expectEmptyRows(data, reliability, 64, 192, "past the end");
    fillBoth();
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:13", 256), 256);
    expectEmptyRows(data, reliability, 0, 256, "at the end");
    fillBoth();
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:00.5", 256), 128);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t j = 0; j < 128; ++j) {
            ASSERT_EQ(data(j, ch), ea.value(ch, 0));
            ASSERT_EQ(reliability(j, ch), 0.0f);
        }
    expectRows(data, reliability, ea, 128, 128, 0, "first half second of A");
}

// The viewer reads its pages without reliability: the same samples in every kind of stretch,
// with no block of reliabilities written or kept beside them (it is as large as the samples).
TEST_F(ThreeFiles, ReadingWithoutReliabilityGivesTheSameSamplesAndKeepsNoReliabilityBlock)
{
    const struct
    {
        const char *when;
        int count;
    } cases[] = {{"2019-03-07 08:00:04.5", 768},  {"2019-03-07 08:00:09.5", 512}, {"2019-03-07 08:00:00.5", 256},
                 {"2019-03-07 07:00:00", 256},    {"2019-03-07 08:00:12.75", 256}, {"2019-03-07 08:00:13", 256},
                 {"2019-03-07 08:00:01", 3072}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.when) + ", " + std::to_string(c.count));
        Matrix withData, reliability;
        // Twice: the loader then keeps the storage of the first answer's reliabilities.
        read(loader, withData, reliability, c.when, c.count);
        const int withRc = read(loader, withData, reliability, c.when, c.count);
        ASSERT_FALSE(EEGLoaderTestAccess::blockReliability(loader).data().empty());
        // Samples of the earlier read must not show through in rows no file delivers.
        Matrix data = withData;
        std::fill(data.data().begin(), data.data().end(), 7.0f);
        boost::posix_time::ptime begin = at(c.when);
        ASSERT_EQ(loader.getData(data, begin, c.count), withRc);
        ASSERT_EQ(data.size1(), withData.size1());
        ASSERT_EQ(data.size2(), withData.size2());
        for (size_t k = 0; k < data.data().size(); ++k)
            ASSERT_EQ(data.data()[k], withData.data()[k]) << "cell " << k;
        EXPECT_TRUE(EEGLoaderTestAccess::blockReliability(loader).data().empty());
    }
}

// At 1000/3 samples per second an overlap of 195 s is 65,000 samples exactly; in floating point
// it came out a hair short and the later file was read one sample late.
TEST(BlockReadingTest, AnOverlapOfWholeSamplesAtAFractionalRateIsExact)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("third"));
    Expected ea, eb;
    // A 08:00:03-08:03:33, B from 08:00:18: 70 cycles of 3 s with 1000 samples each.
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "1", "--cycles", "70", "--samples-per-record", "1000", "--second-per-cycle",
                                "3/1", "--reference-time", "2019-03-07 08:00:00"},
                               &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "1", "--cycles", "70", "--samples-per-record", "1000", "--second-per-cycle",
                                "3/1", "--reference-time", "2019-03-07 08:00:15"},
                               &eb);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    Matrix data;
    Matrix reliability;
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:03:30", 1002), 1002);
    expectRows(data, reliability, ea, 0, 1000, 69000, "end of A");
    expectRows(data, reliability, eb, 1000, 2, 65000, "B past the overlap");
    // Further on, B's samples stand where its start puts them.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:03:45", 1000), 1000);
    expectRows(data, reliability, eb, 0, 1000, 69000, "B's last second");
}

// Start times are whole microseconds: at 256/s a file one sample after or before the previous
// file's end starts 3906 us from it, not 3906.25. Its gap or overlap is still one sample, not
// 0.999936 truncated to none, so its samples stand where its start puts them.
TEST(BlockReadingTest, AGapOrOverlapOfOneSampleAtARateOfFractionalMicrosecondsIsOneSample)
{
    struct Case
    {
        const char *what;
        const char *firstCycleOfB;
        qint64 firstSample;
        double overlap;
        const char *end;
    };
    const std::vector<Case> cases = {
        {"gap of one sample", "258", 257, 0.0, "2019-03-07 08:00:02.007812"},
        {"overlap of one sample", "256", 256, 1.0, "2019-03-07 08:00:01.999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("quarter"));
        // One sample per cycle of 1/256 s: A holds cycles 1-256, from 08:00:00.003906.
        const QStringList common{"--channels", "1", "--samples-per-record", "1", "--second-per-cycle", "1/256",
                                 "--cycles", "256", "--reference-time", "2019-03-07 08:00:00"};
        Expected ea, eb;
        const QString a = writeBsf(dir, QStringLiteral("a.bsf"), QStringList(common) << "--first-cycle" << "1", &ea);
        const QString b =
            writeBsf(dir, QStringLiteral("b.bsf"), QStringList(common) << "--first-cycle" << c.firstCycleOfB, &eb);
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {a, b});
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        const std::vector<s_File> &files = EEGLoaderTestAccess::dataSet(loader).getFiles();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1].firstSample, c.firstSample);
        EXPECT_EQ(files[1].overlap, c.overlap);
        EXPECT_EQ(r.end, at(c.end));

        // From A's last sample on.
        Matrix data;
        Matrix reliability;
        boost::posix_time::ptime begin = r.begin + boost::posix_time::microseconds(996094);
        ASSERT_EQ(loader.getData(data, reliability, begin, 6), 6);
        expectRows(data, reliability, ea, 0, 1, 255, "end of A");
        if (c.overlap > 0) {
            expectRows(data, reliability, eb, 1, 5, 1, "B past the overlap");
        } else {
            expectEmptyRows(data, reliability, 1, 1, "gap");
            expectRows(data, reliability, eb, 2, 4, 0, "start of B");
        }
    }
}

// A later file that lies wholly within an earlier one (a copy of a stretch of it) adds nothing
// to the time line: the recording still ends where the earlier file ends, and its samples after
// the later file's end are read.
TEST(BlockReadingTest, AFileWithinAnEarlierOneLeavesTheRecordingToTheEarlierOnesEnd)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("within"));
    Expected ea, eb;
    // A 08:00:01-08:00:11, B 08:00:03-08:00:05.
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "2", "--cycles", "10", "--reference-time", "2019-03-07 08:00:00"}, &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "2", "--cycles", "2", "--reference-time", "2019-03-07 08:00:02"}, &eb);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(r.begin, at("2019-03-07 08:00:01"));
    EXPECT_EQ(r.end, at("2019-03-07 08:00:11"));
    Matrix data;
    Matrix reliability;
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:07", 512), 512);
    expectRows(data, reliability, ea, 0, 512, 1536, "A after B's end");
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:04", 256), 256);
    expectRows(data, reliability, ea, 0, 256, 768, "A where B lies");
}

// A file within an earlier one, and a third file after a gap: the earlier file's samples after
// the second one's end are read up to the gap, not taken for a part of the gap.
TEST(BlockReadingTest, AnEarlierFileAroundALaterOneIsReadUpToTheGapAfterIt)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("withingap"));
    Expected ea;
    // A 08:00:01-08:00:11, B 08:00:03-08:00:05, C 08:00:13-08:00:15.
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "2", "--cycles", "10", "--reference-time", "2019-03-07 08:00:00"}, &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "2", "--cycles", "2", "--reference-time", "2019-03-07 08:00:02"});
    const QString c = writeBsf(dir, QStringLiteral("c.bsf"),
                               {"--channels", "2", "--cycles", "2", "--reference-time", "2019-03-07 08:00:12"});
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b, c});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    ASSERT_EQ(r.end, at("2019-03-07 08:00:15"));
    Matrix data;
    Matrix reliability;
    // 08:00:10 for 1.5 s: A's last second, then half a second of the gap.
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:10", 384), 256);
    expectRows(data, reliability, ea, 0, 256, 2304, "end of A");
    expectEmptyRows(data, reliability, 256, 128, "gap");
}

// The same recording followed as it grows (the viewer's monitoring keeps its file open, a
// scheduler's feeder opens and closes its files for every block): refreshing the end after a
// read keeps it where the earlier file ends, and that file's samples after the later one's end
// are still read.
TEST(BlockReadingTest, FollowingGrowthKeepsTheEndOfAnEarlierFileAroundALaterOne)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("withinfollowed"));
    Expected ea;
    // A 08:00:01-08:00:11, B 08:00:03-08:00:05.
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "2", "--cycles", "10", "--reference-time", "2019-03-07 08:00:00"}, &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "2", "--cycles", "2", "--reference-time", "2019-03-07 08:00:02"});
    for (const bool keepFileOpen : {true, false}) {
        SCOPED_TRACE(keepFileOpen ? "file kept open" : "files opened for every block");
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {a, b}, -1, -1, DBConnectionArgs(), keepFileOpen, true);
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        ASSERT_EQ(r.end, at("2019-03-07 08:00:11"));
        Matrix data;
        Matrix reliability;
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:04", 256), 256);
        EXPECT_EQ(EEGLoaderTestAccess::dataSet(loader).getInputChannels().end, at("2019-03-07 08:00:11"));
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:07", 512), 512);
        expectRows(data, reliability, ea, 0, 512, 1536, "A after B's end");
    }
}

// Start times kept to the millisecond put a file a fraction of a sample before the end of the
// one before it (256 Hz: 1 ms is 0.256 samples). A file's samples stand at the same rows of
// the recording whether a block begins before the file or inside it.
TEST(BlockReadingTest, AFileAfterOverlapsOfSampleFractionsIsReadAtTheSameRowsFromEveryBlockStart)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("fraction"));
    Expected ea, eb, ec;
    const QStringList common{"--channels", "1", "--cycles", "2", "--reference-time"};
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"), QStringList(common) << "2019-03-07 07:59:59", &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"), QStringList(common) << "2019-03-07 08:00:00", &eb);
    const QString c = writeBsf(dir, QStringLiteral("c.bsf"), QStringList(common) << "2019-03-07 08:00:01", &ec);
    // 512 samples each; B and C start 1 ms before the end of the file before them.
    std::vector<RecordingFixture::CachedRow> rows(3);
    const QString starts[] = {"2019-03-07 08:00:00", "2019-03-07 08:00:01.999", "2019-03-07 08:00:03.998"};
    const QString paths[] = {a, b, c};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].sessionId = 4;
        rows[i].filePath = paths[i];
        rows[i].startTime = starts[i];
        rows[i].numberOfSamples = 512;
        rows[i].samplingRate = QStringLiteral("256/1");
        rows[i].channelLabels = QStringLiteral("Ch1");
        rows[i].channelTypes = QStringLiteral("EEG");
    }
    RecordingFixture::insertCachedRows(args, rows);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b, c}, 4, -1, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    // On the recording's sample axis B holds samples 512-1023 and C 1024-1535.
    for (const qint64 first : {1019, 1023, 1024, 1030}) {
        SCOPED_TRACE(first);
        boost::posix_time::ptime begin = r.begin + boost::posix_time::microseconds(first * 1000000 / 256);
        Matrix data;
        Matrix reliability;
        ASSERT_EQ(loader.getData(data, reliability, begin, 16), 16);
        for (qint64 j = 0; j < 16; ++j) {
            const qint64 s = first + j;
            const float wanted = s < 1024 ? eb.value(0, s - 512) : ec.value(0, s - 1024);
            ASSERT_EQ(data(size_t(j), 0), wanted) << "row " << j << ", recording sample " << s;
        }
    }
    loader.reset();
}

// Two overlaps of 1.6 samples each (6250 us at 256 Hz), then a file after a gap that starts
// exactly at recording sample 1792 (08:00:07): every block that holds that sample holds the
// file's first sample there, also one that ends with it.
TEST(BlockReadingTest, AFileAfterOverlapsOfSampleFractionsIsReadByEveryBlockHoldingItsFirstSample)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("overlapsum"));
    const QString starts[] = {"2019-03-07 08:00:00", "2019-03-07 08:00:01.99375", "2019-03-07 08:00:03.9875",
                              "2019-03-07 08:00:07"};
    std::vector<Expected> expected(4);
    std::vector<RecordingFixture::CachedRow> rows(4);
    QStringList paths;
    for (size_t i = 0; i < rows.size(); ++i) {
        paths << writeBsf(dir, QStringLiteral("f%1.bsf").arg(i),
                          {"--channels", "1", "--cycles", "2", "--first-cycle", QString::number(2 * i + 1)},
                          &expected[i]);
        rows[i].sessionId = 7;
        rows[i].filePath = paths.back();
        rows[i].startTime = starts[i];
        rows[i].numberOfSamples = 512;
        rows[i].samplingRate = QStringLiteral("256/1");
        rows[i].channelLabels = QStringLiteral("Ch1");
        rows[i].channelTypes = QStringLiteral("EEG");
    }
    RecordingFixture::insertCachedRows(args, rows);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, paths, 7, -1, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    const auto blockAt = [&](qint64 first, int count, Matrix &data, Matrix &reliability) {
        boost::posix_time::ptime begin = r.begin + boost::posix_time::microseconds(first * 1000000 / 256);
        return loader.getData(data, reliability, begin, count);
    };
    // One long block over C's end, the gap and D's start gives each sample's row.
    Matrix whole;
    Matrix wholeReliability;
    ASSERT_GE(blockAt(1500, 320, whole, wholeReliability), 0);
    ASSERT_EQ(wholeReliability(1792 - 1500, 0), expected[3].reliab(0, 0));
    ASSERT_EQ(whole(1792 - 1500, 0), expected[3].value(0, 0));
    ASSERT_EQ(wholeReliability(1791 - 1500, 0), 0.0f);
    // Every short block around C's last and D's first sample gives the same rows.
    for (const qint64 first : {1529, 1530, 1531, 1532, 1533, 1534, 1788, 1789, 1790, 1791, 1792, 1793})
        for (const int count : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "block " << first << " for " << count);
            Matrix data;
            Matrix reliability;
            ASSERT_GE(blockAt(first, count, data, reliability), 0);
            ASSERT_EQ(data.size1(), size_t(count));
            for (int j = 0; j < count; ++j) {
                const size_t w = size_t(first - 1500 + j);
                EXPECT_EQ(reliability(size_t(j), 0), wholeReliability(w, 0)) << "recording sample " << first + j;
                EXPECT_EQ(data(size_t(j), 0), whole(w, 0)) << "recording sample " << first + j;
            }
        }
    loader.reset();
}

// The same overlaps of 1.6 samples with the third file last: the recording ends after that
// file's last sample, which a block beginning with it reads as every longer block does.
TEST(BlockReadingTest, TheLastFileAfterOverlapsOfSampleFractionsKeepsItsLastSampleInTheRecording)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("overlapend"));
    const QString starts[] = {"2019-03-07 08:00:00", "2019-03-07 08:00:01.99375", "2019-03-07 08:00:03.9875"};
    std::vector<Expected> expected(3);
    std::vector<RecordingFixture::CachedRow> rows(3);
    QStringList paths;
    for (size_t i = 0; i < rows.size(); ++i) {
        paths << writeBsf(dir, QStringLiteral("f%1.bsf").arg(i),
                          {"--channels", "1", "--cycles", "2", "--first-cycle", QString::number(2 * i + 1)},
                          &expected[i]);
        rows[i].sessionId = 8;
        rows[i].filePath = paths.back();
        rows[i].startTime = starts[i];
        rows[i].numberOfSamples = 512;
        rows[i].samplingRate = QStringLiteral("256/1");
        rows[i].channelLabels = QStringLiteral("Ch1");
        rows[i].channelTypes = QStringLiteral("EEG");
    }
    RecordingFixture::insertCachedRows(args, rows);
    // Also while following growth, where every read places the end anew.
    for (const bool followGrowth : {false, true}) {
        SCOPED_TRACE(followGrowth ? "following growth" : "fixed end");
        EEGLoader loader;
        const OpenResult r = openRecording(loader, paths, 8, -1, args, true, followGrowth);
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        const auto timeOf = [&](qint64 sample) {
            return r.begin + boost::posix_time::microseconds(sample * 1000000 / 256);
        };
        Matrix whole;
        Matrix wholeReliability;
        boost::posix_time::ptime begin = timeOf(1500);
        ASSERT_GE(loader.getData(whole, wholeReliability, begin, 40), 0);
        qint64 last = -1;
        for (size_t j = 0; j < 40; ++j)
            if (wholeReliability(j, 0) != 0.0f)
                last = 1500 + qint64(j);
        ASSERT_GE(last, 0);
        ASSERT_EQ(whole(size_t(last - 1500), 0), expected[2].value(0, 511)) << "recording sample " << last;
        EXPECT_LT(timeOf(last), r.end) << "last sample " << last << ", end " << boost::posix_time::to_simple_string(r.end);
        const boost::posix_time::ptime end = EEGLoaderTestAccess::dataSet(loader).getInputChannels().end;
        EXPECT_LT(timeOf(last), end) << "data set's end " << boost::posix_time::to_simple_string(end);
        for (const int count : {1, 2}) {
            SCOPED_TRACE(count);
            Matrix data;
            Matrix reliability;
            begin = timeOf(last);
            ASSERT_GE(loader.getData(data, reliability, begin, count), 0);
            EXPECT_EQ(reliability(0, 0), expected[2].reliab(0, 511));
            EXPECT_EQ(data(0, 0), expected[2].value(0, 511));
        }
        if (followGrowth) {
            // The end a viewer asks for while the acquisition still writes the last file.
            ASSERT_EQ(EEGLoaderTestAccess::watchEndAsForAGrowingRecording(loader), 0);
            const boost::posix_time::ptime asked = loader.getCurrentDataSetEndTime();
            ASSERT_FALSE(asked.is_not_a_date_time());
            EXPECT_LT(timeOf(last), asked) << "asked end " << boost::posix_time::to_simple_string(asked);
            EXPECT_EQ(asked, r.end);
        }
        loader.reset();
    }
}

// Start times kept to the millisecond put each file a fraction of a sample after the end of the
// one before it (256 Hz: 3 ms is 0.768 samples). Every file stands at the sample nearest to its
// own start, however many such gaps come before it: a block that begins at a file's start
// begins with that file's first sample.
TEST(BlockReadingTest, FilesAfterGapsOfSampleFractionsStandAtTheSampleNearestTheirStart)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("gapfraction"));
    const QString starts[] = {"2019-03-07 08:00:00", "2019-03-07 08:00:02.003", "2019-03-07 08:00:04.006",
                              "2019-03-07 08:00:06.009", "2019-03-07 08:00:08.012"};
    std::vector<Expected> expected(5);
    std::vector<RecordingFixture::CachedRow> rows(5);
    QStringList paths;
    for (size_t i = 0; i < rows.size(); ++i) {
        // 512 samples each, every file with values of its own.
        paths << writeBsf(dir, QStringLiteral("f%1.bsf").arg(i),
                          {"--channels", "1", "--cycles", "2", "--first-cycle", QString::number(2 * i + 1)},
                          &expected[i]);
        rows[i].sessionId = 5;
        rows[i].filePath = paths.back();
        rows[i].startTime = starts[i];
        rows[i].numberOfSamples = 512;
        rows[i].samplingRate = QStringLiteral("256/1");
        rows[i].channelLabels = QStringLiteral("Ch1");
        rows[i].channelTypes = QStringLiteral("EEG");
    }
    RecordingFixture::insertCachedRows(args, rows);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, paths, 5, -1, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(starts[i].toStdString());
        Matrix data;
        Matrix reliability;
        boost::posix_time::ptime begin = boost::posix_time::time_from_string(starts[i].toStdString());
        ASSERT_EQ(loader.getData(data, reliability, begin, 4), 4);
        const qint64 first = sampleAt(expected[i], data(0, 0), 0);
        EXPECT_EQ(first, 0);
        if (first >= 0)
            expectRows(data, reliability, expected[i], 0, 4, first, "the file's first samples");
    }
    loader.reset();
}

// Files whose rates differ by less than the opening tolerates (256 and 256.00005 per second)
// are one recording, read on the time line of the first file's rate. A file after a gap of a
// sample fraction at the end of a day-long first file stands at the sample nearest its start
// on that time line, as a block's first row is found: a block at its start begins with its
// first sample.
TEST(BlockReadingTest, AFileOfANearlyEqualRateAfterAGapStandsAtItsStartOnTheFirstFilesTimeLine)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("gaprate"));
    Expected first;
    Expected second;
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"), {"--channels", "1", "--cycles", "2"}, &first);
    const QString b =
        writeBsf(dir, QStringLiteral("b.bsf"), {"--channels", "1", "--cycles", "2", "--first-cycle", "7"}, &second);
    // The first file's cached count makes it a day long (256 x 86400 samples); only its last
    // row is read, whose value the table does not check.
    std::vector<RecordingFixture::CachedRow> rows(2);
    rows[0].filePath = a;
    rows[0].startTime = QStringLiteral("2019-03-07 08:00:00");
    rows[0].numberOfSamples = 22118400;
    rows[0].samplingRate = QStringLiteral("256/1");
    rows[1].filePath = b;
    rows[1].startTime = QStringLiteral("2019-03-08 08:00:00.003");
    rows[1].numberOfSamples = 512;
    rows[1].samplingRate = QStringLiteral("5120001/20000");
    for (RecordingFixture::CachedRow &row : rows) {
        row.sessionId = 6;
        row.channelLabels = QStringLiteral("Ch1");
        row.channelTypes = QStringLiteral("EEG");
    }
    RecordingFixture::insertCachedRows(args, rows);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b}, 6, -1, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    Matrix data;
    Matrix reliability;
    boost::posix_time::ptime begin = boost::posix_time::time_from_string("2019-03-08 08:00:00.003");
    ASSERT_EQ(loader.getData(data, reliability, begin, 4), 4);
    const qint64 at = sampleAt(second, data(0, 0), 0);
    EXPECT_EQ(at, 0) << "first row " << data(0, 0) << ", reliability " << reliability(0, 0);
    if (at >= 0)
        expectRows(data, reliability, second, 0, 4, at, "the second file's first samples");
    loader.reset();
}

// A block that begins at a sample's time begins with that sample, at whole and at fractional
// rates. At 1000/3 samples per second sample 667 lies at 2.001 s: rounding the whole seconds'
// share (666.67 samples) and the rest's (0.33) apart would begin the block at sample 666.
// At 1024 samples per 7 s the sample times are cut to whole microseconds.
TEST(BlockReadingTest, ABlockBeginningAtASamplesTimeBeginsWithThatSample)
{
    const struct
    {
        const char *samplesPerRecord;
        const char *secondsPerCycle;
        int den;  // seconds per sample: num / den
        int num;
        std::vector<qint64> samples;
    } rates[] = {
        {"256", "1/1", 256, 1, {0, 1, 255, 256, 257, 766}},
        {"1000", "3/1", 1000, 3, {1, 333, 334, 666, 667, 1000, 1001, 1667, 2998}},
        {"1024", "7/1", 1024, 7, {1, 146, 293, 585, 1023, 1024, 2047}},
    };
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("sample-times"));
    for (const auto &rate : rates) {
        SCOPED_TRACE(std::string(rate.samplesPerRecord) + " samples per " + rate.secondsPerCycle + " s");
        Expected e;
        const QString file = writeBsf(dir, QStringLiteral("r%1.bsf").arg(rate.den),
                                      {"--channels", "1", "--cycles", "3", "--samples-per-record", rate.samplesPerRecord,
                                       "--second-per-cycle", rate.secondsPerCycle, "--reference-time",
                                       "2019-03-07 08:00:00"},
                                      &e);
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {file});
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        for (const qint64 k : rate.samples) {
            // The sample's time, cut to whole microseconds as every time of the system is.
            boost::posix_time::ptime begin =
                r.begin + boost::posix_time::microseconds(k * rate.num * 1000000 / rate.den);
            Matrix data;
            Matrix reliability;
            ASSERT_EQ(loader.getData(data, reliability, begin, 2), 2) << "sample " << k;
            EXPECT_EQ(sampleAt(e, data(0, 0), k), k);
            EXPECT_EQ(sampleAt(e, data(1, 0), k + 1), k + 1);
        }
    }
}

TEST(BlockReadingTest, NoRecordingLeavesTheBlockAlone)
{
    EEGLoader loader;
    Matrix data(3, 2);
    Matrix reliability(3, 2);
    data(2, 1) = 42.0f;
    EXPECT_EQ(read(loader, data, reliability, "2019-03-07 08:00:00", 3), 0);
    EXPECT_EQ(data.size1(), 3u);
    EXPECT_EQ(data(2, 1), 42.0f);
}

TEST(BlockReadingTest, AChannelMissingFromOneFileHasNoReliabilityForItsRows)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("missing-channel"));
    Expected ea;
    Expected eb;
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "2", "--cycles", "2", "--labels", "Fz,Cz", "--reference-time",
                                "2019-03-07 08:00:00"},
                               &ea);
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "3", "--cycles", "2", "--labels", "Cz,Pz,Fz", "--reference-time",
                                "2019-03-07 08:00:02"},
                               &eb);
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a, b});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    ASSERT_EQ(r.labels, (std::vector<QString>{"Cz", "Pz", "Fz"}));
    Matrix data;
    Matrix reliability;
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:02.5", 256), 256);
    // Rows 0-127 from A (Fz, Cz), rows 128-255 from B (Cz, Pz, Fz), each in its own column.
    for (size_t j = 0; j < 128; ++j) {
        ASSERT_EQ(data(j, 0), ea.value(1, 384 + j));
        ASSERT_EQ(data(j, 2), ea.value(0, 384 + j));
        ASSERT_EQ(reliability(j, 1), 0.0f);
        ASSERT_EQ(data(128 + j, 0), eb.value(0, j));
        ASSERT_EQ(data(128 + j, 1), eb.value(1, j));
        ASSERT_EQ(data(128 + j, 2), eb.value(2, j));
        ASSERT_EQ(reliability(128 + j, 1), eb.reliab(1, j));
    }
}

// Recorders give several channels one label (two EMG leads, blank labels, bipolar channels
// named by their first electrode): each is a channel of its own, with its own column, and a
// later file's n-th channel of a label continues the n-th column of that label.
TEST(BlockReadingTest, ChannelsSharingALabelAreEachReadIntoTheirOwnColumn)
{
    const struct
    {
        const char *what;
        const char *firstLabels;
        const char *secondLabels;  // nullptr: one file only
        std::vector<QString> united;
        std::vector<int> firstColumns;   // the column of each channel of the first file
        std::vector<int> secondColumns;  // and of the second
    } cases[] = {
        {"a label twice", "EMG,Cz,EMG", nullptr, {"EMG", "Cz", "EMG"}, {0, 1, 2}, {}},
        {"blank labels", ",,Cz", nullptr, {"", "", "Cz"}, {0, 1, 2}, {}},
        {"across files", "EMG,EMG", "EMG,Cz,EMG", {"EMG", "Cz", "EMG"}, {0, 2}, {0, 1, 2}},
    };
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("shared-label"));
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto write = [&](const char *labels, const char *reference, Expected &e) {
            const int channels = static_cast<int>(QString::fromLatin1(labels).split(QLatin1Char(',')).size());
            return writeBsf(dir, QStringLiteral("r%1.bsf").arg(number++),
                            {"--channels", QString::number(channels), "--cycles", "2", "--labels", labels,
                             "--reference-time", reference},
                            &e);
        };
        Expected first;
        Expected second;
        QStringList files{write(c.firstLabels, "2019-03-07 08:00:00", first)};
        if (c.secondLabels)
            files << write(c.secondLabels, "2019-03-07 08:00:02", second);
        EEGLoader loader;
        const OpenResult r = openRecording(loader, files);
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        EXPECT_EQ(r.labels, c.united);
        Matrix data;
        Matrix reliability;
        // 08:00:02.5 for a second: rows 0-127 from the end of the first file, then the second's.
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:02.5", 256), c.secondLabels ? 256 : 128);
        ASSERT_EQ(data.size2(), c.united.size());
        for (size_t ch = 0; ch < c.firstColumns.size(); ++ch)
            for (size_t j = 0; j < 128; ++j)
                ASSERT_EQ(data(j, c.firstColumns[ch]), first.value(int(ch), 384 + qint64(j))) << "channel " << ch;
        for (size_t ch = 0; ch < c.secondColumns.size(); ++ch)
            for (size_t j = 0; j < 128; ++j)
                ASSERT_EQ(data(128 + j, c.secondColumns[ch]), second.value(int(ch), qint64(j))) << "channel " << ch;
    }
}

// The process's address space in bytes, from /proc/self/status.
qint64 addressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            qint64 kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// A block larger than the memory the process can have (a plug-in's block length is a setting)
// fails the read; the loader's thread goes on serving blocks.
TEST(BlockReadingTest, ABlockLargerThanMemoryFailsTheRead)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("large"));
    Expected e;
    const QString file = writeBsf(dir, QStringLiteral("wide.bsf"),
                                  {"--channels", "64", "--cycles", "2", "--reference-time", "2019-03-07 08:00:00"}, &e);
    EEGLoader loader;
    ASSERT_EQ(openRecording(loader, {file}).rc, 0);
    // 2^31 - 1 rows of 64 channels are 550 GB. The address space is bounded for the reads so
    // that the allocation fails whatever the system's overcommit policy.
    const qint64 space = addressSpace();
    ASSERT_GT(space, 0);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit bounded = previous;
    bounded.rlim_cur = static_cast<rlim_t>(space + (qint64(4) << 30));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bounded), 0);
    for (const bool withReliability : {false, true}) {
        SCOPED_TRACE(withReliability ? "with reliability" : "without reliability");
        Matrix data(3, 64);
        Matrix reliability(3, 64);
        boost::posix_time::ptime begin = at("2019-03-07 08:00:01");
        int rc = 0;
        try {
            rc = withReliability ? loader.getData(data, reliability, begin, std::numeric_limits<int>::max())
                                 : loader.getData(data, begin, std::numeric_limits<int>::max());
        } catch (const std::bad_alloc &) {
            rc = 1;
            ADD_FAILURE() << "the allocation failure left the loader";
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(data.size1(), 3u);
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &previous), 0);
    Matrix data;
    Matrix reliability;
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:02", 256), 256);
    expectRows(data, reliability, e, 0, 256, 256, "second second");
}

// As a scheduler's feeder reads it (every block opens and closes its files) and as the viewer's
// monitoring does (its file stays open between blocks, and the reader of an open file keeps the
// sample count it found on opening).
TEST(BlockReadingTest, AGrowingRecordingIsFollowedPastItsFirstEnd)
{
    for (const bool keepFileOpen : {false, true}) {
        SCOPED_TRACE(keepFileOpen ? "file kept open" : "files opened for every block");
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("growing"));
        const QStringList common{"--channels", "2", "--reference-time", "2019-03-07 08:00:00"};
        const QString file = writeBsf(dir, QStringLiteral("live.bsf"), QStringList(common) << "--cycles" << "4");
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {file}, -1, -1, DBConnectionArgs(), keepFileOpen, true);
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        ASSERT_EQ(r.end, at("2019-03-07 08:00:05"));
        Matrix data;
        Matrix reliability;
        // A block read before the file grows.
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:02", 256), 256);

        Expected grown;
        writeBsf(dir, QStringLiteral("live.bsf"), QStringList(common) << "--cycles" << "6", &grown);
        // At the old end: nothing yet, but the end is refreshed...
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:05", 256), 0);
        expectEmptyRows(data, reliability, 0, 256, "refresh");
        EXPECT_EQ(EEGLoaderTestAccess::dataSet(loader).getInputChannels().end, at("2019-03-07 08:00:07"));
        // ...so the new samples can be read.
        ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:05", 256), 256);
        expectRows(data, reliability, grown, 0, 256, 1024, "new second");
    }
}

TEST(BlockReadingTest, AVanishedFileGivesMinusTwoOnceAndKeepsItsNameOutOfThePlainLog)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("Doe_Jane"));
    const QString a = writeBsf(dir, QStringLiteral("Doe_Jane_1.bsf"),
                               {"--channels", "1", "--cycles", "2", "--reference-time", "2019-03-07 08:00:00"});
    const QString b = writeBsf(dir, QStringLiteral("Doe_Jane_2.bsf"),
                               {"--channels", "1", "--cycles", "2", "--reference-time", "2019-03-07 08:00:02"});
    RecordingLogPaths::setPathsInLog(false);
    RecordingFixture::LogCapture log;
    EEGLoader loader;
    QSignalSpy removed(&loader, &EEGLoader::sig_currentFileRemoved);
    ASSERT_EQ(openRecording(loader, {a, b}).rc, 0);
    Matrix data;
    Matrix reliability;
    ASSERT_EQ(read(loader, data, reliability, "2019-03-07 08:00:01", 256), 256);
    ASSERT_TRUE(QFile::remove(b));
    EXPECT_EQ(read(loader, data, reliability, "2019-03-07 08:00:03", 256), -2);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Transaction: Removed file <file ")));
    for (const QString &message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral("Doe_Jane"))) << message.toStdString();
    RecordingLogPaths::setPathsInLog(true);
}

TEST(BlockReadingTest, TheWalkerLeavesRowsBeforeTheDataSetUntouched)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("walker"));
    Expected e;
    const QString file = writeBsf(dir, QStringLiteral("w.bsf"), {"--channels", "1", "--cycles", "1"}, &e);
    DataSet set;
    s_File entry;
    entry.path = file;
    entry.numberOfSamples = 256;
    entry.channelIds = {1};
    set.addFiles({entry});
    s_ChannelRecord record;
    record.begin = at("2019-03-07 08:15:01");
    record.end = at("2019-03-07 08:15:02");
    record.channels = {1};
    set.setInputChannels(record);
    set.setOutputChannels(record);
    set.setSecondsPerCycle(Rational::Rational<int>(1, 256));
    set.setOutSecondsPerCycle(Rational::Rational<int>(1, 256));

    EEGLoader::Walker walker(&set);
    ASSERT_EQ(walker.init(100, true, 0, false, DBConnectionArgs()), 0);
    Matrix data(100, 1);
    Matrix reliability(100, 1);
    std::fill(data.data().begin(), data.data().end(), 7.0f);
    // 10 samples (10/256 s) before sample 0.
    const boost::posix_time::ptime early = record.begin - boost::posix_time::microseconds(39063);
    ASSERT_EQ(walker.getData(data, reliability, early), 90);
    for (size_t j = 0; j < 10; ++j) {
        ASSERT_EQ(data(j, 0), 7.0f);
        ASSERT_EQ(reliability(j, 0), 0.0f);
    }
    expectRows(data, reliability, e, 10, 90, 0, "samples 0-89");
    // Outside the data set and in no file.
    EXPECT_EQ(walker.getData(data, reliability, record.end), -1);
    EXPECT_EQ(walker.getData(data, reliability, record.begin - boost::posix_time::seconds(5)), -1);
}

}  // namespace
