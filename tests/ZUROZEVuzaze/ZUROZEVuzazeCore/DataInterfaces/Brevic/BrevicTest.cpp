// The Hulvo reader against recordings written by tests/fixtures/hulvo_fixture.py: every sample
// and reliability on the timeline is compared, through DataIF, with what the generator computed
// from the codes it wrote; the reader's own operations are tested on the class.
#include "Brevic.h"

#include "DataIF.h"
#include "HulvoEmsFixture.h"
#include "QuorvexTest.h"
#include "ReadFailure.h"
#include "ReaderLogPaths.h"
#include "ReaderVectorWidths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <limits>

extern "C" DataIFCommon *orvCreateDataInterface();
extern "C" void orvDestroyDataInterface(DataIFCommon *reader);

struct BrevicTestAccess
{
    static QMap<int, boost::posix_time::ptime> beginTimes(const Brevic &b) { return b.beginTimes; }
    static QMap<qint64, qint64> gaps(const Brevic &b) { return b.gaps; }
    static qint64 blockReads(const Brevic &b) { return b.blockReads; }
};

namespace {

using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
using Expected = HulvoEmsFixture::Expected<float>;
namespace pt = boost::posix_time;

// Collects the log lines of one test.
class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList snapshot()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : snapshot())
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker lock(&mutex());
        lines() << msg;
    }
    QtMessageHandler m_previous;
};

bool sameValue(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

class BrevicTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("brevic")); }

    QString make(const QString &name, QStringList options, Expected *expected = nullptr)
    {
        const QString path = dir + "/" + name;
        if (expected)
            options << "--expected" << path + ".expected";
        QString error;
        EXPECT_TRUE(HulvoEmsFixture::writeHulvo(path, options, error)) << error.toStdString();
        if (expected) {
            EXPECT_TRUE(HulvoEmsFixture::readExpected(path + ".expected", true, *expected));
        }
        return path;
    }

    // A recording whose marker file is the given text (Latin-1) instead of the generator's.
    QString makeWithMarker(const QString &name, const QByteArray &marker, QStringList options = {})
    {
        const QString path = make(name, options << "--marker-suffix" << "none");
        EXPECT_TRUE(QuorvexTest::writeFile(path.left(path.size() - 3) + "EE-", marker));
        return path;
    }

    int open(Brevic &reader, QString path, QString &error)
    {
        QString options;
        return reader.openFile(path, gain, offset, error, options);
    }

    // Reads [first, first + count) through the wrapper and compares every row.
    void compare(DataIF &dataIF, const Expected &e, qint64 first, int count)
    {
        FloatMatrix data(count, e.channels), reliab(count, e.channels);
        QString error;
        ASSERT_EQ(dataIF.getData(first, count, data, reliab, error), count) << error.toStdString() << " at " << first;
        for (int c = 0; c < e.channels; ++c)
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(sameValue(data(i, c), e.value(c, first + i)))
                    << "channel " << c << " sample " << first + i << ": " << data(i, c) << " vs "
                    << e.value(c, first + i);
                ASSERT_EQ(reliab(i, c), e.reliability(c, first + i)) << "channel " << c << " sample " << first + i;
            }
    }

    QString dir;
    DataIFCommon::FloatVector gain, offset;
};

struct TimelineCase
{
    const char *name;
    QStringList options;
    int chunk;  // request size; chunks straddle parts and gaps
};

TEST_F(BrevicTest, DeliversTheTimelineAsWritten)
{
    const TimelineCase cases[] = {
        // 16-bit codes scaled by the full scale; ECG/EKG channels (any case) and millivolt units
        // are brought to microvolts.
        {"int16_scaling",
         {"--types", "EEG,ecg,EEG,EKG,EEG", "--units", "uV,uV,mV,uV,Mv", "--fullscale", "500,1000,0.5,200,0.1",
          "--channels", "5"},
         100},
        // Not-a-number samples become 0, except where they were multiplied.
        {"float32_nan",
         {"--format", "float32", "--types", "EEG,ECG,EEG,EEG", "--units", "uV,uV,mV,uV", "--nan",
          "0:3,1:4,2:5,3:6,0:400"},
         128},
        // One pause: 10:00:00.000 and 10:01:00.900 at 256 Hz start the second part at 60 s.
        {"one_pause", {"--parts", "5120@0,300@60.9"}, 1000},
        // Several pauses, written as one line with MARKER_INDICATOR and in separate lines.
        {"two_pauses", {"--parts", "512@0,256@60.9,100@125", "--marker-style", "bars", "--stars"}, 4096},
        {"three_pauses",
         {"--parts", "300@0,200@2,50@5.5,128@30", "--rate", "512", "--time-style", "underscore", "--format",
          "float32"},
         333},
        // A later part that begins before the earlier one ends hides the rest of that one.
        {"overlapping_part", {"--parts", "512@0,256@1"}, 200},
        // Enough channels for whole groups of eight (16-bit) and four (float) plus some left
        // over, every scaling among them, in requests whose ends fall inside a group of frames
        // and that straddle a pause.
        {"many_channels_int16",
         {"--channels", "19", "--parts", "700@0,300@3",
          "--types", "EEG,ECG,EEG,EEG,ekg,EEG,EEG,EEG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG,ECG,EEG,EEG",
          "--units", "uV,uV,mV,uV,uV,MV,uV,uV,uV,mv,uV,uV,uV,uV,uV,uV,uV,Mv,uV",
          "--fullscale", "500,1000,0.5,200,100,2,3000,500,500,0.25,500,7,500,500,500,500,500,1,32767"},
         77},
        {"many_channels_float32",
         {"--channels", "11", "--format", "float32", "--parts", "333@0,100@2",
          "--types", "EEG,EEG,ECG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG", "--units", "uV,mV,uV,uV,uV,uV,uV,uV,uV,uV,mV",
          "--nan", "0:3,1:4,2:5,3:6,4:7,5:8,6:9,7:10,8:11,9:12,10:13,5:300,6:301"},
         61},
    };
    for (const TimelineCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Expected e;
        const QString path = make(QString::fromLatin1(tc.name) + ".EEG", tc.options, &e);
        DataIF dataIF;
        QString error;
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        EXPECT_EQ(dataIF.getInterfaceType(), "HULVO");
        qint64 samples = 0;
        ASSERT_EQ(dataIF.getNumberOfSamples(samples, error), 0) << error.toStdString();
        EXPECT_EQ(samples, e.samples);
        ASSERT_EQ(gain.size(), std::size_t(e.channels));
        for (int c = 0; c < e.channels; ++c) {
            EXPECT_EQ(gain(c), 1.0f);
            EXPECT_EQ(offset(c), float(3 * c - 1));
        }
        for (qint64 first = 0; first < e.samples; first += tc.chunk)
            compare(dataIF, e, first, int(std::min<qint64>(tc.chunk, e.samples - first)));
        compare(dataIF, e, 0, int(e.samples));
    }
}

TEST_F(BrevicTest, MatricesOfManyMegabytesGetTheSameValues)
{
    // Matrices of more than 16 MB are written with non-temporal stores where a column is
    // aligned and ordinary ones where it is not (an odd row count shifts every other column);
    // the values and the cleared rows after the delivered ones are the same either way.
    const TimelineCase cases[] = {
        {"large_int16",
         {"--channels", "19", "--parts", "700@0,300@3",
          "--types", "EEG,ECG,EEG,EEG,ekg,EEG,EEG,EEG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG,ECG,EEG,EEG",
          "--units", "uV,uV,mV,uV,uV,MV,uV,uV,uV,mv,uV,uV,uV,uV,uV,uV,uV,Mv,uV",
          "--fullscale", "500,1000,0.5,200,100,2,3000,500,500,0.25,500,7,500,500,500,500,500,1,32767"},
         0},
        {"large_float32",
         {"--channels", "11", "--format", "float32", "--parts", "333@0,100@2",
          "--types", "EEG,EEG,ECG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG", "--units", "uV,mV,uV,uV,uV,uV,uV,uV,uV,uV,mV",
          "--nan", "0:3,1:4,2:5,3:6,4:7,5:8,6:9,7:10,8:11,9:12,10:13,5:300,6:301"},
         0},
    };
    for (const TimelineCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Expected e;
        const QString path = make(QString::fromLatin1(tc.name) + ".EEG", tc.options, &e);
        DataIF dataIF;
        QString error;
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        const int rows = int((qint64(17) << 20) / (8 * e.channels)) | 1;
        for (const qint64 first : {qint64(0), qint64(3)}) {
            SCOPED_TRACE(first);
            // Values no reader writes, so that a cell the request leaves unwritten shows.
            FloatMatrix data(rows, e.channels, 9.0f), reliab(rows, e.channels, 9.0f);
            const int count = int(e.samples - first);
            ASSERT_EQ(dataIF.getData(first, count, data, reliab, error), count) << error.toStdString();
            for (int c = 0; c < e.channels; ++c) {
                for (int i = 0; i < count; ++i) {
                    ASSERT_TRUE(sameValue(data(i, c), e.value(c, first + i)))
                        << "channel " << c << " sample " << first + i << ": " << data(i, c) << " vs "
                        << e.value(c, first + i);
                    ASSERT_EQ(reliab(i, c), e.reliability(c, first + i)) << "channel " << c << " sample " << first + i;
                }
                for (int i = count; i < rows; i += 97) {
                    ASSERT_EQ(data(i, c), 0.0f) << "channel " << c << " row " << i;
                    ASSERT_EQ(reliab(i, c), 0.0f) << "channel " << c << " row " << i;
                }
            }
        }
    }
}

TEST_F(BrevicTest, ReliabilityMatrixWithFewerRowsThanTheData)
{
    // The two matrices only need the rows asked for; each is cleared after the delivered rows
    // up to its own end, so that clearing the reliability never runs into the next channel's
    // column (or past the matrix). Small and many-megabyte matrices, through a pause and past
    // the end of the data.
    Expected e;
    const QString path = make("fewer.EEG", {"--channels", "3", "--parts", "500@0,300@3"}, &e);
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    const int large = int((qint64(17) << 20) / (4 * e.channels));
    const struct
    {
        qint64 first;
        int count, dataRows, reliabRows;
    } cases[] = {{0, 20, 40, 25}, {490, 30, 60, 31}, {0, int(e.samples) + 10, large + 5000, large}};
    for (const auto &rc : cases) {
        SCOPED_TRACE(rc.dataRows);
        FloatMatrix data(rc.dataRows, e.channels, 9.0f), reliab(rc.reliabRows, e.channels, 9.0f);
        const int delivered = int(std::min<qint64>(rc.count, e.samples - rc.first));
        ASSERT_EQ(dataIF.getData(rc.first, rc.count, data, reliab, error), delivered) << error.toStdString();
        for (int c = 0; c < e.channels; ++c) {
            for (int i = 0; i < rc.reliabRows; ++i)
                ASSERT_EQ(reliab(i, c), i < delivered ? e.reliability(c, rc.first + i) : 0.0f)
                    << "channel " << c << " row " << i;
            for (int i = 0; i < rc.dataRows; ++i)
                ASSERT_TRUE(sameValue(data(i, c), i < delivered ? e.value(c, rc.first + i) : 0.0f))
                    << "channel " << c << " row " << i;
        }
    }
}

TEST_F(BrevicTest, EveryVectorWidthGivesTheSameValues)
{
    // The reader converts with the widest vectors the processor has; the variable lowers that,
    // so that each narrower path is checked here too (on a processor without the wider ones,
    // the cases repeat the narrower path). The wide paths take groups of eight channels and
    // sixteen frames, and, written around the caches, begin where the columns' stores fill
    // whole lines: the channels past the last group (three 16-bit ones; four float ones that
    // take the four-channel path and one more), frames before that point and after the last
    // group of sixteen, and rows after a pause go other ways and must meet them exactly.
    const TimelineCase cases[] = {
        {"wide_int16",
         {"--channels", "19", "--parts", "700@0,300@3",
          "--types", "EEG,ECG,EEG,EEG,ekg,EEG,EEG,EEG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG,ECG,EEG,EEG",
          "--units", "uV,uV,mV,uV,uV,MV,uV,uV,uV,mv,uV,uV,uV,uV,uV,uV,uV,Mv,uV",
          "--fullscale", "500,1000,0.5,200,100,2,3000,500,500,0.25,500,7,500,500,500,500,500,1,32767"},
         77},
        {"wide_float32",
         {"--channels", "13", "--format", "float32", "--parts", "333@0,100@2",
          "--types", "EEG,EEG,ECG,EEG,EEG,EEG,EEG,EKG,EEG,EEG,EEG,EEG,EEG", "--units",
          "uV,mV,uV,uV,uV,uV,uV,uV,mV,uV,uV,uV,mV",
          "--nan", "0:3,1:4,2:5,3:6,4:7,5:8,6:9,7:10,8:11,9:12,10:13,11:14,12:15,5:300,6:301,1:40,1:41,8:200"},
         45},
        // Parts of several read blocks each: a streamed block that the part continues after
        // ends where the columns' lines begin, and the next one starts there.
        {"wide_blocks_float32",
         {"--channels", "9", "--format", "float32", "--parts", "9000@0,8000@40", "--units",
          "uV,mV,uV,uV,uV,uV,uV,uV,uV", "--nan", "1:3,2:3641,2:3642,8:7000,1:12000"},
         4000},
    };
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    for (const TimelineCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Expected e;
        const QString path = make(QString::fromLatin1(tc.name) + ".EEG", tc.options, &e);
        for (const char *level : ReaderVectorWidths::kLevels) {
            SCOPED_TRACE(level);
            ReaderVectorWidths::select(level);
            DataIF dataIF;
            QString error;
            ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
            // Small requests, written through the caches.
            for (qint64 first = 0; first < e.samples; first += tc.chunk)
                compare(dataIF, e, first, int(std::min<qint64>(tc.chunk, e.samples - first)));
            // Matrices of more than 16 MB whose columns are a whole number of cache lines apart,
            // from several first samples, so that the aligned point falls on different frames.
            const int rows = int((qint64(17) << 20) / (8 * e.channels)) & ~63;
            FloatMatrix data(rows, e.channels), reliab(rows, e.channels);
            for (const qint64 first : {qint64(0), qint64(5), qint64(18)}) {
                SCOPED_TRACE(first);
                const int count = int(e.samples - first);
                ASSERT_EQ(dataIF.getData(first, count, data, reliab, error), count) << error.toStdString();
                for (int c = 0; c < e.channels; ++c) {
                    for (int i = 0; i < count; ++i) {
                        ASSERT_TRUE(sameValue(data(i, c), e.value(c, first + i)))
                            << "channel " << c << " sample " << first + i << ": " << data(i, c) << " vs "
                            << e.value(c, first + i);
                        ASSERT_EQ(reliab(i, c), e.reliability(c, first + i))
                            << "channel " << c << " sample " << first + i;
                    }
                    for (int i = count; i < rows; i += 97) {
                        ASSERT_EQ(data(i, c), 0.0f) << "channel " << c << " row " << i;
                        ASSERT_EQ(reliab(i, c), 0.0f) << "channel " << c << " row " << i;
                    }
                }
            }
        }
    }
}

TEST_F(BrevicTest, FullScaleCodesAndTheOnePauseTimeline)
{
    Expected e;
    const QString path = make("edges.EEG", {"--parts", "5120@0,300@60.9", "--channels", "1"}, &e);
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    // Stored sample 0 holds the code -32767 of a 500 uV full scale.
    FloatMatrix data(1, 1), reliab(1, 1);
    ASSERT_EQ(reader.getData(0, 1, data, reliab, error), 1);
    EXPECT_NEAR(data(0, 0), -500.0f, 1e-3f);
    // The 0.9 s are dropped: the second part starts at 60 x 256 = 15360, after the gap
    // 5120..15359, and shows stored sample 5120 there.
    EXPECT_EQ(BrevicTestAccess::gaps(reader), (QMap<qint64, qint64>{{5120, 15359}}));
    qint64 samples = 0;
    ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0);
    EXPECT_EQ(samples, 5420 + 10240);
    ASSERT_EQ(reader.getData(15360, 1, data, reliab, error), 1);
    EXPECT_EQ(data(0, 0), e.value(0, 15360));
    EXPECT_EQ(reliab(0, 0), 1.0f);
    ASSERT_EQ(reader.getData(15359, 1, data, reliab, error), 1);
    EXPECT_EQ(reliab(0, 0), 0.0f);
}

TEST_F(BrevicTest, APartAfterALongPauseStartsOnItsExactSample)
{
    // 37 hours after the first begin time, seconds times the rate no longer fit the 24 bits of a
    // single-precision number: the part must still start at exactly seconds x rate.
    const struct
    {
        const char *rate;
        qint64 seconds;
    } cases[] = {
        {"1000", 134219},  // 134,219,000 (single precision: 134,219,008)
        {"500", 134219},   // 67,109,500 (single precision: 67,109,504)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " Hz");
        const QString path = make(QStringLiteral("long_pause_%1.EEG").arg(QLatin1String(c.rate)),
                                  {"--channels", "1", "--rate", c.rate, "--parts",
                                   QStringLiteral("100@0,100@%1").arg(c.seconds)});
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        const qint64 start = c.seconds * QByteArray(c.rate).toLongLong();
        EXPECT_EQ(BrevicTestAccess::gaps(reader), (QMap<qint64, qint64>{{100, start - 1}}));
        qint64 samples = 0;
        ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(samples, start + 100);
        // The last sample of the pause is a gap; the part's first sample is stored frame 100,
        // as the same frames without the pause show it.
        FloatMatrix data(2, 1), reliab(2, 1);
        ASSERT_EQ(reader.getData(start - 1, 2, data, reliab, error), 2) << error.toStdString();
        EXPECT_EQ(reliab(0, 0), 0.0f);
        EXPECT_EQ(reliab(1, 0), 1.0f);
        Brevic plain;
        ASSERT_EQ(open(plain, make(QStringLiteral("no_pause_%1.EEG").arg(QLatin1String(c.rate)),
                                   {"--channels", "1", "--rate", c.rate, "--parts", "200@0"}),
                       error),
                  0)
            << error.toStdString();
        FloatMatrix stored(1, 1), storedReliab(1, 1);
        ASSERT_EQ(plain.getData(100, 1, stored, storedReliab, error), 1);
        EXPECT_EQ(data(1, 0), stored(0, 0));
    }
}

TEST_F(BrevicTest, APartialLastFrameIsNoWarningWhateverTheBlock)
{
    // 50 whole frames of 2 channels x 2 bytes, then 3 bytes of a 51st. Reading frame by frame,
    // only a frame of which no byte arrives is warned about; block reads must count the same.
    Expected e;
    const QString path = make("partial.EEG", {"--channels", "2", "--parts", "100@0", "--keep-frames", "50",
                                              "--extra-bytes", "3"}, &e);
    const struct
    {
        qint64 first;
        int count;
        int rows;
        int warnings;
    } cases[] = {
        {50, 1, 0, 0},    // the partial frame alone
        {50, 3, 0, 2},    // starting at it
        {48, 5, 2, 2},    // across it
        {0, 100, 50, 49}, // the whole part
        {51, 4, 0, 4},    // past it only
        {49, 1, 1, 0},    // the last whole frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        for (int frameByFrame = 0; frameByFrame < 2; ++frameByFrame) {
            Brevic reader;
            QString error;
            ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
            FloatMatrix data(c.count, 2), reliab(c.count, 2);
            LogCapture log;
            int rows = 0;
            if (frameByFrame) {
                FloatMatrix d(1, 2), r(1, 2);
                for (int i = 0; i < c.count; ++i) {
                    const int got = reader.getData(c.first + i, 1, d, r, error);
                    ASSERT_GE(got, 0) << error.toStdString();
                    if (got == 1) {
                        data(rows, 0) = d(0, 0);
                        data(rows, 1) = d(0, 1);
                        ++rows;
                    }
                }
            } else {
                rows = reader.getData(c.first, c.count, data, reliab, error);
            }
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(log.count("Brevic::getData: Not able to read the required sample from file."), c.warnings)
                << (frameByFrame ? "frame by frame" : "one block");
            for (int i = 0; i < rows; ++i)
                ASSERT_EQ(data(i, 1), e.value(1, c.first + i));
        }
    }
}

TEST_F(BrevicTest, FramesBeyondTheDataAreLeftOutAndLaterRowsMoveUp)
{
    Expected e;
    // Two parts of 100 frames, the second 2 s after the first (timeline 512); only 50 frames
    // of the first part are in the file.
    const QString path =
        make("cut.EEG", {"--channels", "2", "--parts", "100@0,100@2", "--keep-frames", "50", "--extra-bytes", "3"}, &e);
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    qint64 samples = 0;
    ASSERT_EQ(dataIF.getNumberOfSamples(samples, error), 0);
    EXPECT_EQ(samples, 50 + 512 - 100);

    FloatMatrix data(700, 2), reliab(700, 2);
    data(699, 1) = 7.0f;
    reliab(699, 1) = 7.0f;
    LogCapture log;
    // Timeline 0..49 delivered; frames 50..99 missing; the gap 100..511 (412 rows) follows
    // directly; the second part's frames are all missing. Frame 50 is the partial one (3 of
    // its 4 bytes are in the file): it delivers no row but, since bytes did arrive, no warning.
    EXPECT_EQ(dataIF.getData(0, 600, data, reliab, error), 50 + 412);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(log.count("Brevic::getData: Not able to read the required sample from file."), 49 + 88);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(data(i, c), e.value(c, i));
            ASSERT_EQ(reliab(i, c), 1.0f);
        }
        for (int i = 50; i < 700; ++i) {
            ASSERT_EQ(data(i, c), 0.0f) << i;
            ASSERT_EQ(reliab(i, c), 0.0f) << i;
        }
    }

    // A request past the end returns fewer rows and fails nothing.
    EXPECT_EQ(dataIF.getData(48, 5, data, reliab, error), 2);
    EXPECT_EQ(data(1, 0), e.value(0, 49));
    EXPECT_EQ(reliab(2, 0), 0.0f);
    EXPECT_EQ(dataIF.getData(std::numeric_limits<qint64>::max(), 3, data, reliab, error), 0);
}

TEST_F(BrevicTest, AFailingReadFailsTheRequestInsteadOfEndingTheRecordingThere)
{
    // Two parts of 100 frames, the second 2 s after the first: timeline 0..99, the gap 100..511,
    // then 512..611. A request that begins in the gap has rows to give before its first read.
    const struct
    {
        qint64 first;
        int count;
    } cases[] = {{0, 100}, {300, 300}};
    const QString path = make("failing.EEG", {"--channels", "2", "--parts", "100@0,100@2"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        ASSERT_EQ(ReadFailure::breakReadsOf(path), 1);
        FloatMatrix data(c.count, 2), reliab(c.count, 2);
        EXPECT_EQ(reader.getData(c.first, c.count, data, reliab, error), -1);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Brevic::getData: Reading the samples failed: "))) << error.toStdString();
    }
}

TEST_F(BrevicTest, ConsecutiveFramesAreReadInOneReadPerBlock)
{
    // 64 channels of 16-bit codes: 128 bytes a frame, 1024 frames in a block of 128 KiB. A pause
    // of 10 s after the first 20 s.
    Expected e;
    const QString path = make("blocks.EEG", {"--channels", "64", "--parts", "5120@0,2560@30"}, &e);
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    const struct
    {
        qint64 first;
        int count;
        qint64 reads;
    } cases[] = {
        {0, 2560, 3},     // ten seconds: two full blocks and a part of one
        {0, 5120, 5},     // the whole first part
        {4000, 5000, 4},  // across the pause: 1120 frames of the first part, 1320 of the second
        {0, 10240, 8},    // the whole timeline
    };
    for (const auto &c : cases) {
        FloatMatrix data(c.count, 64), reliab(c.count, 64);
        const qint64 before = BrevicTestAccess::blockReads(reader);
        ASSERT_EQ(reader.getData(c.first, c.count, data, reliab, error), c.count) << error.toStdString();
        EXPECT_EQ(BrevicTestAccess::blockReads(reader) - before, c.reads) << c.first << "+" << c.count;
        for (int i = 0; i < c.count; i += 97)
            ASSERT_EQ(data(i, 63), e.value(63, c.first + i)) << c.first + i;
    }
}

TEST_F(BrevicTest, ChannelFacts)
{
    const QString path = make("facts.EEG", {"--channels", "12", "--types",
                                            "EEG,ecog,ECG,rsh,Tp,FO,emg,SEEG,eog,ekg, EEG,REF",
                                            "--labels", " Fp1 ,,F3,F4,C3,C4,P3,P4,O1,O2,ECG,Ref", "--refs",
                                            "A1,A2 ,A1,A1,A1,A1,A1,A1,A1,A1,,G", "--rate", "256.5"});
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    int channels = 0;
    EXPECT_EQ(dataIF.getNumberOfChannels(channels, error), 0);
    EXPECT_EQ(channels, 12);
    std::vector<QString> labels, references;
    ASSERT_EQ(dataIF.getChannelLabels(labels, error), 0);
    EXPECT_EQ(labels, (std::vector<QString>{"Fp1", "", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "ECG", "Ref"}));
    ASSERT_EQ(dataIF.getReferenceElectrodes(references, error), 0);
    EXPECT_EQ(references[1], "A2");
    EXPECT_EQ(references[10], "");
    std::vector<ElecType> types;
    ASSERT_EQ(dataIF.getChannelTypes(types, error), 0);
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_ECOG, ELEC_ECG, ELEC_RSH, ELEC_TP, ELEC_FO, ELEC_OTHER,
                                            ELEC_SEEG, ELEC_EOG, ELEC_EKG, ELEC_OTHER, ELEC_OTHER}));
    Rational::Rational<int> rate;
    ASSERT_EQ(dataIF.getSamplesPerSecond(rate, error), 0);
    EXPECT_EQ(rate, Rational::Rational<int>(513, 2));
    pt::ptime start;
    ASSERT_EQ(dataIF.getStartTime(start, error), 0);
    EXPECT_EQ(start, pt::time_from_string("2020-02-01 10:00:00"));
    bool discontinuous = true;
    EXPECT_EQ(dataIF.getIsDiscontinous(discontinuous, error), 0);
    EXPECT_FALSE(discontinuous);

    Brevic reader;
    ASSERT_EQ(open(reader, path, error), 0);
    std::vector<double> x, y, z{9};
    ASSERT_EQ(reader.getChannelPositions(x, y, z, error), 0);
    ASSERT_EQ(x.size(), 12u);
    EXPECT_EQ(x[3], 23.0);
    EXPECT_EQ(y[3], -12.0);
    EXPECT_TRUE(z.empty());
}

TEST_F(BrevicTest, SamplingRates)
{
    const struct
    {
        QStringList options;
        int rc;
        Rational::Rational<int> rate;
    } cases[] = {
        {{"--rate", "256"}, 0, {256, 1}},
        {{"--rate", "1000.25"}, 0, {4001, 4}},
        {{"--rates", "256,512,256,256"}, -1, {256, 1}},  // fails after writing channel 0's rate
    };
    for (const auto &c : cases) {
        const QString path = make("rate.EEG", c.options);
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        Rational::Rational<int> rate;
        EXPECT_EQ(reader.getSamplesPerSecond(rate, error), c.rc);
        EXPECT_EQ(rate, c.rate);
        if (c.rc != 0) {
            EXPECT_EQ(error, "Brevic::getSamplesPerSecond: not all channels have the same sampling rate.");
        }
    }
}

TEST_F(BrevicTest, PatientFromTheTextPart)
{
    const struct
    {
        const char *text;
        const char *first, *last, *birth;
    } cases[] = {
        {"[PatInfo]\\r\\nName= Muster \\r\\nVorname=Max\\r\\nGebDat=03.04.1975\\r\\n", "Max", "Muster", "1975-04-03"},
        {"[PatInfo]\\r\\nVorname=J\\xfcrgen\\r\\nName=M\\xfcller\\r\\nGebDat=1975", "J\u00fcrgen", "M\u00fcller", ""},
        {"[Sonst]\\r\\nName=Muster\\r\\n", "keep first", "keep last", "keep birth"},  // no PatInfo
    };
    for (const auto &c : cases) {
        const QString path = make("patient.EEG", {"--text-part", c.text});
        DataIF dataIF;
        QString error = "earlier";
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        QString label = "label", first = "keep first", last = "keep last", birth = "keep birth";
        error = "earlier";
        EXPECT_EQ(dataIF.getPatientInfo(label, first, last, birth, error), 0);
        EXPECT_EQ(error, "earlier");
        EXPECT_EQ(label, "");
        EXPECT_EQ(first, QString::fromUtf8(c.first));
        EXPECT_EQ(last, QString::fromUtf8(c.last));
        EXPECT_EQ(birth, QString::fromUtf8(c.birth));
    }
    Brevic closed;
    QString label, first, last, birth, error = "before ";
    EXPECT_EQ(closed.getPatientInfo(label, first, last, birth, error), -1);
    EXPECT_EQ(error, "before Brevic::getPatientInfo: file is not open. Please open the file first!");
}

struct MarkerCase
{
    const char *name;
    QByteArray marker;
    QMap<int, pt::ptime> beginTimes;
};

TEST_F(BrevicTest, AFailingReadOfTheTextPartFailsThePatientFacts)
{
    const QString path = make("patient_failing.EEG", {"--text-part", "[PatInfo]\\r\\nName=Muster\\r\\n"});
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    ASSERT_EQ(ReadFailure::breakReadsOf(path), 1);
    QString label, first, last, birth;
    EXPECT_EQ(reader.getPatientInfo(label, first, last, birth, error), -1);
    EXPECT_TRUE(error.startsWith("Brevic::getPatientInfo: Reading the 'Text' part of the file failed: "))
        << error.toStdString();
}

TEST_F(BrevicTest, BeginTimesOfTheMarkerFile)
{
    const pt::ptime t0 = pt::time_from_string("2020-02-01 10:00:00");
    const MarkerCase cases[] = {
        {"underscore", "a\r\n  1 16384:0(01_02_2020 10:11:12)\r\n", {{0, pt::time_from_string("2020-02-01 10:11:12")}}},
        {"millis", "16384:0(01.02.2020 10:11:12.345)\n", {{0, pt::time_from_string("2020-02-01 10:11:12.345")}}},
        {"stars", "16384:0(*01.02.2020 10:11:12*)\n", {{0, pt::time_from_string("2020-02-01 10:11:12")}}},
        {"indicator", "x 16384:0(01.02.2020 10:00:00)|MARKER_INDICATOR5120(01.02.2020 10:01:00)\n",
         {{0, t0}, {5120, t0 + pt::minutes(1)}}},
        {"replaced", "16384:0(01.02.2020 09:00:00)\n16384:0(01.02.2020 10:00:00)\n", {{0, t0}}},
        {"not_a_number", "16384:abc(01.02.2020 10:00:00)|12x(01.02.2020 10:00:01)\n", {{0, t0 + pt::seconds(1)}}},
        // Latin-1 text around the lines that matter, and a time that a clock change would skip.
        {"latin1", "M\xfc" "digkeit \xe4\xf6\r\n16384:0(29.03.2020 02:30:00)\r\n",
         {{0, pt::time_from_string("2020-03-29 02:30:00")}}},
    };
    // A zone with clock changes: local-time rules must not touch times written in the file.
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    for (const MarkerCase &mc : cases) {
        SCOPED_TRACE(mc.name);
        const QString path = makeWithMarker(QString::fromLatin1(mc.name) + ".EEG", mc.marker);
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        EXPECT_EQ(BrevicTestAccess::beginTimes(reader), mc.beginTimes);
    }
    qputenv("TZ", previousZone);
    tzset();
}

TEST_F(BrevicTest, MarkerFileThatGivesNoStart)
{
    const struct
    {
        const char *name;
        QByteArray marker;
        const char *logText;
    } cases[] = {
        {"iso_time", "16384:0(2020-02-01 10:00:00)\n", "Unable to convert Hulvo-format dateTime to Boost-format datTime."},
        {"year_1300", "16384:0(01.02.1300 10:00:00)\n", "Unable to convert Hulvo-format dateTime"},
        {"no_parenthesis", "16384:0 01.02.2020 10:00:00\n", "Unable to convert Hulvo-format dateTime"},
        {"bar_without_time", "16384:0(01.02.2020 10:00:00)|5\n", "Unable to convert Hulvo-format dateTime"},
        {"no_field", "8192:0(01.02.2020 10:00:00)\n", "Required field ('16384:') does not exists in marker file.'"},
        {"empty", "", "Required field ('16384:')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeWithMarker(QString::fromLatin1(c.name) + ".EEG", c.marker);
        LogCapture log;
        Brevic reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_EQ(error, "Brevic::openFile: Not able to obtain beginTime from marker file.");
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logText)));
    }

    // Begin times without one for sample 0: the file opens, only the start is unknown.
    const QString path = makeWithMarker("index5.EEG", "16384:5(01.02.2020 10:00:00)\n");
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    pt::ptime start = pt::time_from_string("2000-01-01 00:00:00");
    EXPECT_EQ(reader.getStartTime(start, error), -1);
    EXPECT_TRUE(start.is_not_a_date_time());
    EXPECT_EQ(error, "Brevic::getStartTime: unable to acquire the beginTime marker for sample index 0. No such "
                     "marker like '16384:0' in marker file.");
    EXPECT_TRUE(BrevicTestAccess::gaps(reader).isEmpty());
}

TEST_F(BrevicTest, LongMarkerLinesAreReadInOnePass)
{
    // 200,000 entries on one line: a reader that copied the rest of the line for every entry
    // would move some 10^11 characters.
    QByteArray line = "16384:0(01.02.2020 10:00:00)";
    for (int i = 0; i < 200000; ++i)
        line += "|MARKER_INDICATOR7(01.02.2020 10:00:01)";
    const QString path = makeWithMarker("long.EEG", line + "\r\n");
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    EXPECT_EQ(BrevicTestAccess::beginTimes(reader).keys(), (QList<int>{0, 7}));
}

TEST_F(BrevicTest, CompanionMarkerFileWhateverItsCase)
{
    const struct
    {
        const char *suffix;
        bool opens;
        bool warnsAboutMarker;
    } cases[] = {{"EE-", true, false}, {"ee-", true, false}, {"EE_", true, true}, {"Ee_", true, true}, {"none", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString sub = QuorvexTest::newScratchDir("companion");
        const QString path = sub + "/rec.eeg";
        QString error;
        ASSERT_TRUE(HulvoEmsFixture::writeHulvo(path, {"--marker-suffix", c.suffix}, error)) << error.toStdString();
        LogCapture log;
        Brevic reader;
        EXPECT_EQ(open(reader, path, error), c.opens ? 0 : -1) << error.toStdString();
        EXPECT_EQ(log.contains("Brevic::openFile: The marker file '" + sub + "/rec.EE-' seems not to exist. Trying to "
                               "check the original marker file '" + sub + "/rec.EE_"),
                  c.warnsAboutMarker);
        if (!c.opens) {
            EXPECT_EQ(error, "Brevic::openFile: Neither the marker file nor the original marker file '" + sub +
                                 "/rec.EE_' seem to exist. Unable to obtain startTime of recording.");
        }
    }
}

// In a program that keeps recording paths out of its log, the marker files the reader looks for
// beside a recording in a folder named like a patient are named in the log by their digests; the
// error text keeps them.
TEST_F(BrevicTest, MissingMarkerFilesKeepThePatientFolderOutOfAPlainLog)
{
    const struct
    {
        const char *suffix;
        bool opens;
    } cases[] = {{"EE_", true}, {"none", false}};
    ReaderLogPaths::setPathsInLog(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        const QString sub = QuorvexTest::newScratchDir("Doe_Jane");
        const QString path = sub + "/Doe_Jane_1.eeg";
        QString error;
        ASSERT_TRUE(HulvoEmsFixture::writeHulvo(path, {"--marker-suffix", c.suffix}, error)) << error.toStdString();
        LogCapture log;
        Brevic reader;
        EXPECT_EQ(open(reader, path, error), c.opens ? 0 : -1) << error.toStdString();
        EXPECT_TRUE(log.contains("Brevic::openFile: The marker file '<file "));
        if (!c.opens) {
            EXPECT_TRUE(error.contains(sub + "/Doe_Jane_1.EE_")) << error.toStdString();
        }
        for (const QString &line : log.snapshot())
            EXPECT_FALSE(line.contains("Doe_Jane")) << line.toStdString();
    }
    ReaderLogPaths::setPathsInLog(true);
}

struct RefusalCase
{
    const char *name;
    QStringList options;
    const char *errorText;
    const char *logText;
    // Set when the end of the file cuts a header area: the text the error begins with, followed
    // by " File: " and the path; errorText is then not used.
    const char *cutText = nullptr;
    // Set where the refused file's header names more channels than could be read: what a data
    // request then answers.
    const char *dataText = nullptr;
};

TEST_F(BrevicTest, DamagedAndHostileFilesAreRefused)
{
    const char *notHulvo = "Brevic::openFile: This file seems to be not a Hulvo source file.";
    const char *headerText = "Brevic::openFile: Not able to read Hulvo header from file.";
    const char *channelText = "Brevic::openFile: Not able to read Hulvo channel info header from file.";
    const RefusalCase cases[] = {
        {"v31", {"--version", "V3.1"}, notHulvo, nullptr},
        {"lower_v", {"--version", "v3.0"}, notHulvo, nullptr},
        {"empty", {"--truncate", "0"}, nullptr, "Brevic::readShortHeader: Not able to read short header information.",
         "Brevic::openFile: The file is empty."},
        {"short_header_cut", {"--truncate", "20"}, nullptr, "Not able to seek the file position to 'Header'.",
         "Brevic::openFile: The file is truncated: it holds 20 bytes, fewer than the 32 of its short header."},
        {"header_cut", {"--truncate", "50"}, nullptr, "mwlaenge = -1",
         "Brevic::openFile: The header (bytes 32 to 66) lies past the end of the file, which holds 50 bytes: the file "
         "is truncated or its header is damaged."},
        {"channel_headers_cut", {"--truncate", "400"}, nullptr,
         "Brevic::readChannelInfoHeader: Not able to read channel info header information for channel 2",
         "Brevic::openFile: The header names 4 channel info headers (bytes 67 to 878), which reach past the end of "
         "the file, which holds 400 bytes: the file is truncated or its header is damaged.",
         "Brevic::getData: The header names 4 channels, but 2 channel info headers were read."},
        {"last_channel_header_cut", {"--truncate", "800"}, nullptr, nullptr,
         "Brevic::openFile: The header names 4 channel info headers (bytes 67 to 878), which reach past the end of "
         "the file, which holds 800 bytes: the file is truncated or its header is damaged."},
        {"mwlaenge_1", {"--mwlaenge", "1"}, headerText,
         "Brevic::readHeader: Only 'PRAXO-4-Byte-Gleitkommaformat (mwlaenge=3)' is supported by this interface. "
         "mwlaenge = 1"},
        {"header_beyond_file", {"--header-position", "100000"}, nullptr,
         "Brevic::readHeader: Not able to read header information.",
         "Brevic::openFile: The header (bytes 100000 to 100034) lies past the end of the file, which holds "},
        {"cut_before_data", {"--truncate", "900"}, nullptr, nullptr,
         "Brevic::openFile: The data block begins at byte "},
        {"data_beyond_file", {"--data-position", "1000000"}, nullptr, nullptr,
         "Brevic::openFile: The data block begins at byte 1000000, past the end of the file, which holds "},
        {"header_negative", {"--header-position=-5"}, headerText, "Not able to seek the file position to 'Header'."},
        // A data block at byte 0 would give the short header and the headers as samples.
        {"data_at_zero", {"--data-position", "0"}, headerText,
         "Brevic::openFile: pointer to the beginning of datablock in file seems to be corrupt."},
        {"no_channels", {"--header-channels", "0"}, channelText, "Brevic::getNumberOfChannels: invalid data read from header."},
        {"negative_channels", {"--header-channels=-3"}, channelText, "invalid data read from header."},
        {"channels_beyond_file", {"--header-channels", "32767", "--parts", "10@0"}, nullptr,
         "Brevic::readChannelInfoHeader: Not able to read channel info header information for channel ",
         "Brevic::openFile: The header names 32767 channel info headers (bytes 67 to 6651767), which reach past the "
         "end of the file"},
        {"rate_zero", {"--rate", "0"}, channelText, "sampling rate of the first channel"},
        {"rate_text", {"--rate", "abc"}, channelText, "sampling rate of the first channel"},
        {"rate_nan", {"--rate", "nan"}, channelText, "sampling rate of the first channel"},
        {"rate_huge", {"--rate", "1e30"}, channelText, "sampling rate of the first channel"},
        // Positive, but below the fraction's smallest step of 1/10000: it would be reported as 0/1.
        {"rate_tiny", {"--rate", "0.00001"}, channelText, "sampling rate of the first channel"},
    };
    for (const RefusalCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const QString path = make(QString::fromLatin1(rc.name) + ".EEG", rc.options);
        LogCapture log;
        Brevic reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        if (rc.cutText) {
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(rc.cutText))) << error.toStdString();
            EXPECT_TRUE(error.endsWith(" File: " + path)) << error.toStdString();
        } else {
            EXPECT_EQ(error, QString::fromLatin1(rc.errorText));
        }
        EXPECT_TRUE(log.contains(error));
        if (rc.logText) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(rc.logText))) << LogCapture::snapshot().join("\n").toStdString();
        }
        FloatMatrix data(4, 4), reliab(4, 4);
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1) << "a refused file delivers nothing";
        if (rc.dataText) {
            EXPECT_TRUE(error.contains(QString::fromLatin1(rc.dataText))) << error.toStdString();
        }
        EXPECT_EQ(reader.closeFile(error), 0);
    }
}

TEST_F(BrevicTest, DamagedFieldsThatStillOpen)
{
    // A length byte of 120 in a 9-byte label field: the label is cut to its field's 8
    // characters and the reference beside it is untouched.
    {
        const QString path = make("long_label.EEG", {"--label-length-byte", "120", "--labels", "Fp1Fp2Fp,F3,F4,C3"});
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        std::vector<QString> labels, references;
        ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
        EXPECT_EQ(labels[0], "Fp1Fp2Fp");
        ASSERT_EQ(reader.getReferenceElectrodes(references, error), 0);
        EXPECT_EQ(references[0], "Ref");
    }
    // A data position before the file's start: no sample count, no sample.
    {
        const QString path = make("negative_data.EEG", {"--data-position=-100"});
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        qint64 samples = 0;
        EXPECT_EQ(reader.getNumberOfSamples(samples, error), -1);
        EXPECT_EQ(error, "Brevic::getNumberOfSamples: pointer to the beginning of datablock in file seems to be corrupt.");
        FloatMatrix data(4, 4), reliab(4, 4);
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1);
        EXPECT_EQ(error, "Brevic::getData: Not able to seek the file position to the wanted sample.");
    }
    // A data block that begins at the file's end: nothing stored yet.
    {
        const QString path = make("no_frames.EEG", {"--keep-frames", "0"});
        Brevic reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        qint64 samples = -1;
        EXPECT_EQ(reader.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(samples, 0);
        FloatMatrix data(4, 4), reliab(4, 4);
        LogCapture log;
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), 0);
        EXPECT_EQ(log.count("Not able to read the required sample from file."), 4);
    }
}

TEST_F(BrevicTest, RequestChecks)
{
    const QString path = make("checks.EEG", {});
    Brevic reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);

    FloatMatrix data(5, 4, 3.0f), reliab(5, 4, 3.0f);
    {
        LogCapture log;
        EXPECT_EQ(reader.getData(-1, 5, data, reliab, error), -1);
        EXPECT_EQ(error, "Brevic::getData: Data was requested before the beginning of file. Request cannot be fulfilled.");
        EXPECT_TRUE(LogCapture::snapshot().isEmpty()) << "not logged";
        EXPECT_EQ(data(4, 3), 3.0f) << "matrices untouched";
    }
    EXPECT_EQ(reader.getData(0, 0, data, reliab, error), 0);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(data(i, c) == 0.0f && reliab(i, c) == 0.0f);
    FloatMatrix roomy(6, 4), roomyReliab(6, 4);
    EXPECT_EQ(reader.getData(0, 5, roomy, roomyReliab, error), 5) << "one row more than needed is fine";

    const struct
    {
        int count;
        std::size_t dataRows, dataColumns, reliabRows, reliabColumns;
        const char *text;
    } failures[] = {
        {6, 5, 4, 6, 4, "Brevic::getData: Matrix 'inputData' has a too low number of rows."},
        {-1, 5, 4, 5, 4, "Brevic::getData: Matrix 'inputData' has a too low number of rows."},
        {5, 5, 5, 5, 4, "Brevic::getData: Matrix 'inputData' has an invalid number of columns."},
        {5, 5, 4, 4, 4, "Brevic::getData: Matrix 'inputReliab' has a too low number of rows."},
        {5, 5, 4, 5, 3, "Brevic::getData: Matrix 'inputReliab' has an invalid number of columns."},
    };
    for (const auto &f : failures) {
        FloatMatrix d(f.dataRows, f.dataColumns), r(f.reliabRows, f.reliabColumns);
        LogCapture log;
        error = "old";
        EXPECT_EQ(reader.getData(0, f.count, d, r, error), -1);
        EXPECT_EQ(error, QString::fromLatin1(f.text));
        EXPECT_TRUE(log.contains(QString::fromLatin1(f.text)));
    }
}

TEST_F(BrevicTest, OpenCloseAndWhatIsNotOffered)
{
    const QString four = make("four.EEG", {"--channels", "4"});
    const QString two = make("two.EEG", {"--channels", "2", "--format", "float32"});
    Brevic reader;
    QString error = "x";
    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(error, "");

    const struct
    {
        std::function<int(QString &)> call;
        const char *text;
    } closedCalls[] = {
        {[&](QString &e) { int n; return reader.getNumberOfChannels(n, e); }, "Brevic::getNumberOfChannels: invalid data read from header."},
        {[&](QString &e) { qint64 n; return reader.getNumberOfSamples(n, e); }, "Brevic::getNumberOfChannels: invalid data read from header."},
        {[&](QString &e) { Rational::Rational<int> r; return reader.getSamplesPerSecond(r, e); }, "Brevic::getSamplesPerSecond: No EEG file has been opened yet."},
        {[&](QString &e) { std::vector<QString> l; return reader.getChannelLabels(l, e); }, "Brevic::getChannelLabels: No EEG file has been opened yet."},
        {[&](QString &e) { std::vector<QString> l; return reader.getReferenceElectrodes(l, e); }, "Brevic::getReferenceElectrodes: No EEG file has been opened yet."},
        {[&](QString &e) { std::vector<ElecType> t; return reader.getChannelTypes(t, e); }, "Brevic::getChannelTypes: No EEG file has been opened yet."},
        {[&](QString &e) { std::vector<double> x, y, z; return reader.getChannelPositions(x, y, z, e); }, "Brevic::getChannelPositions: No EEG file has been opened yet."},
    };
    auto checkClosed = [&]() {
        for (const auto &c : closedCalls) {
            QString e;
            EXPECT_EQ(c.call(e), -1);
            EXPECT_EQ(e, QString::fromLatin1(c.text));
        }
    };
    checkClosed();

    // Opening again without closing: nothing of the first file stays.
    ASSERT_EQ(open(reader, four, error), 0);
    ASSERT_EQ(open(reader, two, error), 0) << error.toStdString();
    std::vector<QString> labels;
    ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_EQ(gain.size(), 2u);

    error = "kept";
    FloatMatrix m(3, 2);
    EXPECT_EQ(reader.getNewData(10, m, error), -1);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(m.size1(), 3u);

    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(reader.closeFile(error), 0);
    checkClosed();

    // Through the wrapper: the other overloads are the contract's.
    DataIF dataIF;
    ASSERT_EQ(dataIF.openFile(two, gain, offset, error), 0);
    boost::numeric::ublas::matrix<short, boost::numeric::ublas::column_major> shorts(4, 2);
    FloatMatrix reliab(4, 2);
    EXPECT_EQ(dataIF.getData(0, 4, shorts, reliab, error), -1);
    EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");
    QMap<qint64, qint64> leaks{{1, 2}};
    EXPECT_EQ(dataIF.getLeaks(leaks, error), 0);
    EXPECT_TRUE(leaks.isEmpty());

    DataIFCommon *made = orvCreateDataInterface();
    ASSERT_NE(made, nullptr);
    QString p = four, options;
    EXPECT_EQ(made->openFile(p, gain, offset, error, options), 0);
    orvDestroyDataInterface(made);  // closes the open file
}

}  // namespace
