// Turning raw samples into physical values: every vector path (AVX-512 and AVX2 where the
// processor has them, SSE2, plain) against the plain formula computed here with two separate
// roundings, bit for bit, over edge values, odd lengths, unaligned outputs and streamed stores;
// and the tiled read of a real Micromed recording (written by tests/fixtures/micromed_fixture.py,
// read through DataIF) against the generator's raw samples, directly and through the loader.
#include "LoaderTestSupport.h"
#include "MicromedFixture.h"
#include "SampleScaling.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using SampleScaling::Path;

// The paths this processor can run, best first.
std::vector<Path> paths()
{
    std::vector<Path> all;
    for (Path p : {Path::Avx512, Path::Avx2, Path::Sse2, Path::Plain})
        if (int(p) <= int(SampleScaling::bestPath()))
            all.push_back(p);
    return all;
}

// Restores the process's path when a test ends.
struct PathGuard
{
    Path saved = SampleScaling::currentPath();
    ~PathGuard() { SampleScaling::usePath(saved); }
};

// The product rounded, then the sum rounded: volatile keeps the compiler from fusing them.
float expected(float raw, float gain, float offset)
{
    volatile float product = raw * gain;
    volatile float sum = product + offset;
    return sum;
}

std::uint32_t bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

const float kGuard = -12345.678f;

struct Scaling
{
    float gain;
    float offset;
};

const Scaling kScalings[] = {
    {1.0f, 0.0f},
    {0.1953125f, -3200.0f},               // a Micromed 16-bit range onto +-3200 uV
    {1.0f / 3.0f, 7.3f},                  // products that round
    {-2.5e-7f, 1.0e6f},                   // a sum that swallows the product
    {3.0e38f, 0.0f},                      // overflow to infinity
    {1.0e-40f, -0.0f},                    // subnormal products
    {0.0f, -0.0f},                        // signed zeros
    {std::nextafter(1.0f, 2.0f), 0.5f},   // the last bit of the product decides
};

template <class Raw>
void checkRuns(const std::vector<Raw> &values, const char *type)
{
    PathGuard guard;
    for (Path path : paths()) {
        ASSERT_TRUE(SampleScaling::usePath(path));
        SCOPED_TRACE(std::string(type) + " " + SampleScaling::pathName(path));
        for (const Scaling &s : kScalings) {
            for (bool stream : {false, true}) {
                // Short runs at every offset from a 64-byte boundary (the tails and heads of the
                // vector loops; streamed, the widest begin on a cache line), then the whole table
                // in one run. Beyond a run's end the guard is checked for a vector's width.
                std::vector<float> out(values.size() + 16 + 16, kGuard);
                const auto check = [&](std::size_t from, std::size_t start, std::size_t count) {
                    const std::size_t end = std::min(out.size(), start + count + 32);
                    std::fill(out.begin(), out.begin() + std::ptrdiff_t(end), kGuard);
                    float *o = out.data() + start;
                    SampleScaling::scale(values.data() + from, o, std::ptrdiff_t(count), s.gain, s.offset, stream);
                    if (stream)
                        SampleScaling::finishStreaming();
                    for (std::size_t j = 0; j < end; ++j) {
                        const bool inside = j >= start && j < start + count;
                        const float want =
                            inside ? expected(float(values[from + j - start]), s.gain, s.offset) : kGuard;
                        ASSERT_EQ(bits(out[j]), bits(want))
                            << "gain " << s.gain << " offset " << s.offset << " stream " << stream << " start "
                            << start << " count " << count << " at " << j;
                    }
                };
                // Align the buffer's own start so that "start" is the offset from a boundary.
                const std::size_t shift = ((64 - reinterpret_cast<std::uintptr_t>(out.data()) % 64) % 64) / 4;
                for (std::size_t start = 0; start < 16; ++start)
                    for (std::size_t count : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 67, 97})
                        if (count + 3 <= values.size())
                            check(3, shift + start, count);
                check(0, shift + 1, values.size());
                check(0, shift, values.size());
            }
        }
    }
}

TEST(SampleScaling, EveryPathGivesThePlainFormulaBitForBit)
{
    // 32-bit: the ends of the range, where float stops holding every integer, and a spread.
    std::vector<qint32> wide = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 0, 1, -1, 16777215, 16777216, 16777217,
                                -16777217, 33554433, 1 << 30, -(1 << 30), 1073741823, 32767, -32768, 65535};
    std::mt19937 random(15);
    while (wide.size() < 4099)
        wide.push_back(qint32(random()));
    checkRuns(wide, "32-bit");
    // 16-bit: every value.
    std::vector<qint16> narrow;
    for (int v = SHRT_MIN; v <= SHRT_MAX; ++v)
        narrow.push_back(qint16(v));
    checkRuns(narrow, "16-bit");
}

TEST(SampleScaling, StreamedCopyKeepsEveryValue)
{
    PathGuard guard;
    std::vector<float> from(1000);
    for (std::size_t j = 0; j < from.size(); ++j)
        from[j] = float(j) * 0.37f - 50.0f;
    for (Path path : paths()) {
        ASSERT_TRUE(SampleScaling::usePath(path));
        for (std::size_t start = 0; start < 16; ++start)
            for (std::size_t count : {0, 1, 5, 8, 13, 16, 17, 33, 999}) {
                std::vector<float> to(1020, kGuard);
                SampleScaling::copy(from.data() + 1, to.data() + start, std::ptrdiff_t(count), true);
                SampleScaling::finishStreaming();
                for (std::size_t j = 0; j < to.size(); ++j)
                    ASSERT_EQ(bits(to[j]), bits(j >= start && j < start + count ? from[1 + j - start] : kGuard))
                        << SampleScaling::pathName(path) << " start " << start << " count " << count << " at " << j;
            }
    }
}

// A Micromed file of many channels, so that a read of a few hundred rows spans several tiles.
class TiledMicromedRead : public ::testing::Test
{
protected:
    static constexpr int kChannels = 128;
    static constexpr int kFrames = 1500;

    void SetUp() override
    {
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("tiles"));
        path = dir + QStringLiteral("/wide.TRC");
        QString error;
        const QString expectedPath = dir + QStringLiteral("/wide.raw");
        // 4-byte samples span the whole 31-bit logic range; phys_min/max give a gain that rounds.
        ASSERT_TRUE(MicromedFixture::write(path,
                                           QJsonObject{{"type", 5},
                                                       {"channels", kChannels},
                                                       {"frames", kFrames},
                                                       {"bytes", 4},
                                                       {"phys_min", QJsonArray{-3277}},
                                                       {"phys_max", QJsonArray{3001}}},
                                           error, expectedPath))
            << error.toStdString();
        ASSERT_TRUE(MicromedFixture::readExpected(expectedPath, raw));
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        ASSERT_EQ(dataIF.getInterfaceType(), QStringLiteral("MICROMED"));
        ASSERT_EQ(int(gain.size()), kChannels);
    }

    QString path;
    MicromedFixture::Expected raw;
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
};

TEST_F(TiledMicromedRead, EveryTileLandsInItsRowsAndColumns)
{
    ASSERT_GT(kFrames, 2 * SampleScaling::tileRows(kChannels, sizeof(qint32)));
    PathGuard guard;
    // Channels in another order and one left out, written from row r0 of a larger block.
    std::vector<int> channelOfColumn;
    for (int m = kChannels - 1; m >= 0; m -= 2)
        channelOfColumn.push_back(m);
    for (int m = 0; m < kChannels; m += 2)
        if (m != 10)
            channelOfColumn.push_back(m);
    const std::size_t rows = kFrames + 20;
    struct Case
    {
        qint64 first;
        int count;
        std::size_t r0;
        bool streamed;  // a block as large as the streaming threshold
        int delivered;
    };
    const Case cases[] = {
        {0, kFrames, 0, false, kFrames},
        {37, 1001, 5, false, 1001},
        {37, 1001, 5, true, 1001},
        {1, 513, 3, true, 513},
        {kFrames - 700, 1000, 11, false, 700},  // past the end: the delivered rows only
        {kFrames - 700, 1000, 11, true, 700},
    };
    DataIFCommon::Matrix<int> scratch;
    DataIFCommonTypes::ReliabilityMatrix scratchReliability;
    for (Path path : paths()) {
        ASSERT_TRUE(SampleScaling::usePath(path));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(SampleScaling::pathName(path)) + " from " + std::to_string(c.first) + " count "
                         + std::to_string(c.count) + (c.streamed ? " streamed" : ""));
            EEGLoader::Matrix data(rows, channelOfColumn.size() + 1), reliability(rows, channelOfColumn.size() + 1);
            std::fill(data.data().begin(), data.data().end(), kGuard);
            std::fill(reliability.data().begin(), reliability.data().end(), kGuard);
            std::vector<SampleScaling::Column> columns;
            for (std::size_t col = 0; col < channelOfColumn.size(); ++col) {
                SampleScaling::Column column;
                column.channel = channelOfColumn[col];
                column.data = &data(c.r0, col);
                column.reliability = &reliability(c.r0, col);
                column.gain = gain(column.channel);
                column.offset = offset(column.channel);
                columns.push_back(column);
            }
            const std::ptrdiff_t outputBytes = c.streamed ? FrameTranspose::kStreamingBytes : 0;
            QString error;
            ASSERT_EQ(SampleScaling::readScaled(dataIF, c.first, c.count, kChannels, scratch, scratchReliability,
                                                columns, outputBytes, error),
                      c.delivered)
                << error.toStdString();
            for (std::size_t col = 0; col < data.size2(); ++col)
                for (std::size_t j = 0; j < rows; ++j) {
                    const bool inside = col < channelOfColumn.size() && j >= c.r0 && j < c.r0 + c.delivered;
                    float want = kGuard;
                    if (inside) {
                        const int m = channelOfColumn[col];
                        want = expected(float(raw.value(m, c.first + qint64(j - c.r0))), gain(m), offset(m));
                    }
                    ASSERT_EQ(bits(data(j, col)), bits(want)) << "row " << j << " column " << col;
                    ASSERT_EQ(reliability(j, col), inside ? 1.0f : kGuard) << "row " << j << " column " << col;
                }
        }
    }
}

// The loader (its walker reads through the tiles) over the same file: blocks that start at
// other positions than tile boundaries, and one that runs past the end of the recording.
TEST_F(TiledMicromedRead, TheLoaderDeliversThePhysicalValues)
{
    PathGuard guard;
    for (Path path : paths()) {
        ASSERT_TRUE(SampleScaling::usePath(path));
        SCOPED_TRACE(SampleScaling::pathName(path));
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {this->path});
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        ASSERT_EQ(r.sps, Rational::Rational<int>(256, 1));
        for (const int startRow : {0, 256 + 128, 1024}) {
            const int count = 700;
            boost::posix_time::ptime begin = r.begin + boost::posix_time::microseconds(qint64(startRow) * 1000000 / 256);
            EEGLoader::Matrix data, reliability;
            const int n = loader.getData(data, reliability, begin, count);
            // Past the end of the recording: the rows it has, the rest unreliable.
            const int delivered = std::min(count, kFrames - startRow);
            ASSERT_EQ(n, delivered) << "from row " << startRow;
            ASSERT_EQ(data.size1(), std::size_t(count));
            for (int c = 0; c < kChannels; ++c)
                for (int j = 0; j < count; ++j) {
                    if (j < delivered) {
                        ASSERT_EQ(bits(data(j, c)), bits(expected(float(raw.value(c, startRow + j)), gain(c), offset(c))))
                            << "from row " << startRow << " row " << j << " channel " << c;
                    }
                    ASSERT_EQ(reliability(j, c), j < delivered ? 1.0f : 0.0f)
                        << "from row " << startRow << " row " << j << " channel " << c;
                }
        }
    }
}

}  // namespace

// A recording of two Micromed files with different gains, opened to follow its growth without
// keeping files open: following the growth opens the last file (and its gain and offset) after
// every read, yet each file's samples are scaled with its own.
TEST(SampleScaling, EachFileIsScaledWithItsOwnGainWhenFollowingGrowth)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("growth"));
    struct File
    {
        QString path;
        MicromedFixture::Expected raw;
        DataIFCommonTypes::FloatVector gain, offset;
    } files[2];
    const int seconds[2] = {30, 32};
    const int range[2] = {3200, 800};
    for (int k = 0; k < 2; ++k) {
        File &f = files[k];
        f.path = dir + QStringLiteral("/part%1.TRC").arg(k);
        QString error;
        ASSERT_TRUE(MicromedFixture::write(f.path,
                                           QJsonObject{{"channels", 3},
                                                       {"frames", 512},
                                                       {"start", QJsonArray{2023, 5, 17, 10, 20, seconds[k]}},
                                                       {"phys_min", QJsonArray{-range[k]}},
                                                       {"phys_max", QJsonArray{range[k]}}},
                                           error, f.path + QStringLiteral(".raw")))
            << error.toStdString();
        ASSERT_TRUE(MicromedFixture::readExpected(f.path + QStringLiteral(".raw"), f.raw));
        DataIF dataIF;
        ASSERT_EQ(dataIF.openFile(f.path, f.gain, f.offset, error), 0) << error.toStdString();
    }
    ASSERT_NE(files[0].gain(0), files[1].gain(0));
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {files[0].path, files[1].path}, -1, -1, DBConnectionArgs(), false, true);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    for (int k = 0; k < 2; ++k) {
        boost::posix_time::ptime begin = at(k == 0 ? "2023-05-17 10:20:30" : "2023-05-17 10:20:32");
        EEGLoader::Matrix data, reliability;
        ASSERT_EQ(loader.getData(data, reliability, begin, 256), 256) << "file " << k;
        const File &f = files[k];
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 256; ++j) {
                ASSERT_EQ(reliability(j, c), 1.0f) << "file " << k << " row " << j << " channel " << c;
                ASSERT_EQ(bits(data(j, c)), bits(expected(float(f.raw.value(c, j)), f.gain(c), f.offset(c))))
                    << "file " << k << " row " << j << " channel " << c;
            }
    }
}

// A discontinuous Micromed recording through the loader: its pauses read as 0 microvolts with
// reliability 0, as a gap between files does, and its stretches as the file's samples.
TEST(SampleScaling, ThePausesOfADiscontinuousMicromedRecordingReadAsZero)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("pauses"));
    const QString path = dir + QStringLiteral("/seg.TRC");
    QString error;
    MicromedFixture::Expected raw;
    // Real samples 0-99 a pause, 100-599 frames 0-499, 600-1999 a pause, 2000-2499 frames 500-999.
    ASSERT_TRUE(MicromedFixture::write(path,
                                       QJsonObject{{"channels", 3},
                                                   {"frames", 1000},
                                                   {"segments", QJsonArray{QJsonArray{100, 0}, QJsonArray{2000, 500}}}},
                                       error, dir + QStringLiteral("/seg.raw")))
        << error.toStdString();
    ASSERT_TRUE(MicromedFixture::readExpected(dir + QStringLiteral("/seg.raw"), raw));
    DataIF dataIF;
    DataIFCommonTypes::FloatVector gain, offset;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {path});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    ASSERT_EQ(r.end, r.begin + boost::posix_time::microseconds(2500LL * 1000000 / 256));
    const auto frameOf = [](qint64 real) -> qint64 {
        if (real >= 100 && real < 600)
            return real - 100;
        if (real >= 2000 && real < 2500)
            return real - 1500;
        return -1;
    };
    for (const int start : {0, 90, 590, 1990}) {
        const int count = 700;
        boost::posix_time::ptime begin = r.begin + boost::posix_time::microseconds(qint64(start) * 1000000 / 256);
        EEGLoader::Matrix data, reliability;
        // A block past the recording's end delivers the rows up to it; the rest are empty.
        ASSERT_EQ(loader.getData(data, reliability, begin, count), std::min(count, 2500 - start));
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < count; ++j) {
                const qint64 frame = frameOf(start + j);
                const float want = frame >= 0 ? expected(float(raw.value(c, frame)), gain(c), offset(c)) : 0.0f;
                ASSERT_EQ(data(j, c), want) << "from " << start << " row " << j << " channel " << c;
                ASSERT_EQ(reliability(j, c), frame >= 0 ? 1.0f : 0.0f) << "from " << start << " row " << j;
            }
    }
}
