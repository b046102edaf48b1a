// The Micromed reader against recordings written by tests/fixtures/micromed_fixture.py from the
// format tables: header types 0 to 5, gains, the segment map, markers, video files, impedances
// and damaged or hostile headers.
#include "Almerin.h"

#include "MicromedFixture.h"
#include "QuorvexTest.h"
#include "ReadFailure.h"
#include "ReaderVectorWidths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

// Static forwarders to the reader's segment map, frame geometry and sample clock, which the tests
// below check directly instead of through the public calls. The struct stands outside the
// anonymous namespace on purpose of linkage: inside it, it would be a different type from the one
// a header could name.
struct AlmerinTestAccess
{
    // Takes a sample number as stored in the file, not a row of the real time line, and returns
    // the reader's status code, 0 for success. In a discontinuous file the two differ: stored
    // sample 500 of the example used below lies at row 2000, and the time comes out for row 2000.
    static int timeOfSample(Almerin &a, qint64 sample, boost::posix_time::ptime &t)
    {
        return a.correctMeasurementTimrWithLeaks(sample, t);
    }
    // Copies the map in key order into a vector, so that it compares directly with a literal list.
    // Each key is a range of real rows and each value the range of file frames that fills it, or
    // (-1, -1) where a gap has none.
    static std::vector<std::pair<std::pair<qint64, qint64>, std::pair<qint64, qint64>>> segmentMap(const Almerin &a)
    {
        return {a.segmentMap.begin(), a.segmentMap.end()};
    }
    // Byte offset of frame 0 in the file. Together with frameBytes it lets a test work out which
    // frame number lands on a chosen byte, as start + frame * frameBytes.
    static qint64 dataStart(const Almerin &a) { return a.dataStart(); }
    static qint64 frameBytes(const Almerin &a) { return a.frameLayout().multiplexer; }
};

namespace {

using IntMatrix = boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major>;
using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
namespace pt = boost::posix_time;

// Replaces Qt's process-wide message handler for the object's lifetime and keeps each message as a
// string. The captured lines are shared by all instances, and creating one empties them, so
// captures must not be nested: an inner one would wipe what the outer one had collected.
class LogCapture
{
public:
    LogCapture()
    {
        // Emptied before the handler goes in. Lines left from an earlier capture, such as the
        // version warning of the previous case in a loop, would otherwise satisfy contains() for a
        // file that logged nothing.
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler that was active at construction. Since this is a destructor, it also
    // happens when an ASSERT leaves the test early.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Qt takes a plain function pointer as message handler, which carries no object, so the
    // storage has to be reachable without one. The static inside the function is created at its
    // first use.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Looks for the text anywhere within a single captured message; a text spread over two
    // messages is not found.
    bool contains(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // Only stores the message and does not pass it on to the previous handler, so nothing logged
    // during a capture reaches the normal output.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler m_previous;
};

// Turns C++ pairs into the JSON form the fixture recipes take, for instance {{100, 0}, {2000,
// 500}} into [[100, 0], [2000, 500]]. JSON numbers are doubles, so the values stay exact up to
// 2^53. What a pair means depends on the recipe key: real row and first file frame for segments,
// begin and end for flags.
QJsonArray pairs(std::initializer_list<std::pair<qint64, qint64>> list)
{
    QJsonArray a;
    for (const auto &p : list)
        a.append(QJsonArray{double(p.first), double(p.second)});
    return a;
}

// Common ground of the reader tests: recordings are written into a scratch directory from a
// recipe, opened through open() or openSpec(), and damaged in place with patch() where a test
// needs bytes the recipe cannot express. GoogleTest builds a new fixture object for each test, so
// no member carries over from one test to the next.
class AlmerinTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("almerin")); }

    // Writes the recording and returns its path. The expected samples are written and read back
    // only when the caller gives a place for them. A failure is recorded with EXPECT, not ASSERT,
    // because the function returns a value; the path comes back either way and the test goes on to
    // fail at opening. The same name twice within a test means the same path.
    QString make(const QString &name, const QJsonObject &recipe, MicromedFixture::Expected *expected = nullptr)
    {
        const QString path = dir + "/" + name;
        const QString expectedPath = expected ? path + ".expected" : QString();
        QString error;
        EXPECT_TRUE(MicromedFixture::write(path, recipe, error, expectedPath)) << error.toStdString();
        if (expected) {
            EXPECT_TRUE(MicromedFixture::readExpected(expectedPath, *expected));
        }
        return path;
    }

    // The path is taken by value so that callers can pass constants and temporaries whatever
    // openFile does with its argument. Gain and offset go into the fixture's members, so after
    // several opens in one test they describe the latest one. The returned code is left to the
    // caller, since many tests expect -1.
    int open(Almerin &reader, QString path, QString &error)
    {
        QString options;
        return reader.openFile(path, gain, offset, error, options);
    }

    // Opens recipe's file and fails the test when that does not work.
    QString openSpec(Almerin &reader, const QString &name, const QJsonObject &recipe,
                     MicromedFixture::Expected *expected = nullptr)
    {
        const QString path = make(name, recipe, expected);
        QString error;
        EXPECT_EQ(open(reader, path, error), 0) << error.toStdString();
        return path;
    }

    // Overwrites bytes in place: ReadWrite does not truncate, so everything around the patch stays
    // as the fixture wrote it. The ASSERTs only leave this helper, not the calling test. The local
    // QFile is closed at the return, which brings the bytes into the file before the test opens it
    // with the reader.
    static void patch(const QString &path, qint64 at, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The four bytes of a header field, written by the same helper the format code offers. A
    // 64-bit field is patched as two of these, the low half first.
    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, '\0');
        Micromed::put32(reinterpret_cast<quint8 *>(b.data()), v);
        return b;
    }
    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, '\0');
        Micromed::put16(reinterpret_cast<quint8 *>(b.data()), v);
        return b;
    }

    QString dir;
    // One entry per channel, filled by openFile. A stored sample becomes microvolts as sample *
    // gain + offset.
    DataIFCommon::FloatVector gain, offset;
};

// ---------------------------------------------------------------------------------------------
// Samples and header types

TEST_F(AlmerinTest, DeliversEverySampleOfEveryHeaderTypeAndWidth)
{
    struct Case
    {
        const char *name;
        QJsonObject recipe;
        int headerType;
    };
    // Each recipe has at least 129 frames, because the range (63, 66) below reads frames 63 to 128
    // and expects all 66 of them; the recipe with 129 frames ends exactly there. Nineteen channels
    // are two groups of eight and three left over. A new recipe with fewer frames would need its
    // own ranges.
    const Case cases[] = {
        {"t4_2byte", {{"channels", 5}, {"frames", 300}}, 4},
        // Whole groups of eight channels and some left over, over more frames than one pass of
        // the conversion takes.
        {"t4_2byte_many", {{"channels", 19}, {"frames", 700}}, 4},
        {"t4_1byte", {{"channels", 3}, {"frames", 200}, {"bytes", 1}}, 4},
        {"t5_1byte", {{"type", 5}, {"channels", 2}, {"frames", 130}, {"bytes", 1}}, 5},
        {"t5_2byte", {{"type", 5}, {"channels", 4}, {"frames", 129}}, 5},
        {"t5_4byte", {{"type", 5}, {"channels", 3}, {"frames", 150}, {"bytes", 4}}, 5},
        {"t3", {{"type", 3}, {"channels", 3}, {"frames", 140}}, 3},
        {"t2", {{"type", 2}, {"channels", 2}, {"frames", 170}}, 2},
        {"t1", {{"type", 1}, {"channels", 3}, {"frames", 131}, {"old_codes", QJsonArray{1, 2, 3}}}, 1},
        {"t0", {{"type", 0}, {"channels", 4}, {"frames", 130}, {"old_codes", QJsonArray{1, 2, 3, 4}}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MicromedFixture::Expected e;
        Almerin reader;
        // Must exist before the file is opened, since the version warning is logged during the
        // opening.
        LogCapture log;
        openSpec(reader, QString::fromLatin1(c.name) + ".TRC", c.recipe, &e);
        QString error;
        qint64 samples = 0;
        int channels = 0;
        ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0) << error.toStdString();
        ASSERT_EQ(reader.getNumberOfChannels(channels, error), 0);
        ASSERT_EQ(samples, e.frames);
        ASSERT_EQ(channels, e.channels);
        // Old versions open with a warning that names them.
        EXPECT_EQ(log.contains(QStringLiteral("The version of this file is %1 .").arg(c.headerType)),
                  c.headerType < 4);
        // Whole file, then pieces that begin and end inside a group of frames, and one across
        // the frames of two conversion passes where the file has them.
        std::vector<std::pair<qint64, int>> ranges{std::make_pair(qint64(0), int(e.frames)),
                                                   std::make_pair(qint64(63), 66), std::make_pair(e.frames - 1, 1)};
        // This range covers frames 201 to 533, and the loop below expects the full count back, so
        // it is added only where the file is long enough. Of the recipes above only the one with
        // 700 frames gets it.
        if (e.frames >= 600)
            ranges.push_back(std::make_pair(qint64(201), 333));
        // The last range reads into matrices of more than 16 MB, which are written with
        // non-temporal stores where a column is aligned; an odd row count leaves every other
        // column unaligned.
        const int largeRows = int((qint64(17) << 20) / (8 * channels)) | 1;
        // A row costs eight bytes per channel, four in each of the two matrices. With 19 channels
        // that is 17825792 / 152 = 117274 rows, made odd as 117275, so the 16 MB are passed by
        // both matrices together. This range must stay the last one added, because the loop
        // recognises it by its place.
        ranges.push_back(std::make_pair(qint64(1), int(e.frames) - 1));
        for (const auto &range : ranges) {
            // Compares addresses, which works only because the loop variable is a reference into
            // the vector. As a copy it would match no element, and the large matrices would
            // silently go untested.
            const bool large = &range == &ranges.back();
            IntMatrix data(large ? largeRows : range.second, channels);
            FloatMatrix reliab(large ? largeRows : range.second, channels);
            // getData returns the number of rows it delivered. These ranges all lie inside the
            // recording, so a smaller number is a failure and not the end of the file.
            ASSERT_EQ(reader.getData(range.first, range.second, data, reliab, error), range.second)
                << error.toStdString();
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < range.second; ++i) {
                    ASSERT_EQ(data(i, ch), e.value(ch, range.first + i)) << "channel " << ch << " row " << i;
                    ASSERT_EQ(reliab(i, ch), 1.0f);
                }
        }
    }
}

// Requests over many read chunks, at every vector width: chunk boundaries fall inside groups of
// frames, requests begin on frames that are not on a chunk boundary, channels are not a whole
// number of groups of eight, frames carry padding bytes, and requests near the end of the
// recording deliver what is there. Matrices of more than 16 MB are written around the caches:
// in whole cache lines where their columns allow it (a row count that is a multiple of sixteen),
// store by store where they do not (an odd one).
TEST_F(AlmerinTest, LargeRequestsOverManyReadChunksAtEveryVectorWidth)
{
    struct Case
    {
        const char *name;
        QJsonObject recipe;
    };
    // 67 channels are eight groups of eight and three left over. In the padded case 16 channels of
    // two bytes fill 32 of the 38 bytes of a frame, so six bytes per frame must be stepped over.
    // Each file has more than the 1500 frames that the request near the end goes back by.
    const Case cases[] = {
        {"groups_and_rest", {{"channels", 67}, {"frames", 4100}}},
        {"padded_frames", {{"channels", 16}, {"frames", 9000}, {"multiplexer", 38}}},
        {"one_byte", {{"channels", 9}, {"frames", 20000}, {"bytes", 1}}},
        {"four_bytes", {{"type", 5}, {"channels", 8}, {"frames", 9000}, {"bytes", 4}}},
    };
    // The destructor also runs when an ASSERT returns from the test, so a forced vector width does
    // not leak into tests that run later in the same process.
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    // Larger than any one-byte or two-byte sample, so in those files it cannot be mistaken for
    // data that was really read.
    constexpr int kUntouched = 0x5A5A5A5A;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MicromedFixture::Expected e;
        const QString path = make(QString::fromLatin1(c.name) + ".TRC", c.recipe, &e);
        const int channels = e.channels;
        // The matrices are made once per file: fresh memory of many megabytes for every request
        // would cost more in page faults than the reads themselves.
        const int large = int((qint64(17) << 20) / (8 * channels));
        // Masking with ~63 makes the row count a multiple of 64, so a column of four-byte values
        // is a whole number of 64-byte lines. With 67 channels the division gives 33257: the
        // aligned matrix gets 33216 rows, 2076 lines per column, the odd one 33257. Both pairs
        // stay above 16 MB and hold more rows than the file has frames.
        IntMatrix alignedData(large & ~63, channels), oddData(large | 1, channels), smallData(1000, channels);
        FloatMatrix alignedReliab(large & ~63, channels), oddReliab(large | 1, channels), smallReliab(1000, channels);
        for (const char *level : ReaderVectorWidths::kLevels) {
            SCOPED_TRACE(level);
            // Selected before the reader is made and the file is opened, so that everything this
            // reader does runs at the chosen width.
            ReaderVectorWidths::select(level);
            Almerin reader;
            QString error;
            ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
            // Rows the file has are its frames and reliable; requested rows past its end keep
            // their value and are unreliable; rows past the request are not touched at all.
            auto check = [&](qint64 first, int count, IntMatrix &data, FloatMatrix &reliab) {
                // The ASSERTs in this lambda leave only the lambda. The remaining requests still
                // run and report their own failures.
                const int rows = int(data.size1());
                SCOPED_TRACE(testing::Message() << "first " << first << ", " << count << " of " << rows << " rows");
                // Refilled before each request, since the matrices are shared by all levels and
                // requests. Correct values left from the previous request would otherwise hide
                // rows that this one failed to write.
                std::fill(data.data().begin(), data.data().end(), kUntouched);
                // 0.5 is neither of the two marks the reader writes, 1 for a sample and 0 for
                // none, so an untouched cell can be told from both.
                std::fill(reliab.data().begin(), reliab.data().end(), 0.5f);
                // The request near the end shows the clipping: with 4100 frames it starts at 2600
                // and asks for 2000 rows, of which the file holds 4100 - 2600 = 1500. The other
                // requests end at or before the last frame and are delivered whole.
                const int delivered = int(std::min<qint64>(count, e.frames - first));
                ASSERT_EQ(reader.getData(first, count, data, reliab, error), delivered) << error.toStdString();
                for (int ch = 0; ch < channels; ++ch) {
                    for (int i = 0; i < count; ++i) {
                        const qint32 value = i < delivered ? e.value(ch, first + i) : kUntouched;
                        const float reliability = i < delivered ? 1.0f : 0.0f;
                        // Compared plainly first: millions of cells, reported only where one differs.
                        if (data(i, ch) == value && reliab(i, ch) == reliability)
                            continue;
                        ASSERT_EQ(data(i, ch), value) << "channel " << ch << " row " << i;
                        ASSERT_EQ(reliab(i, ch), reliability) << "channel " << ch << " row " << i;
                    }
                    // Starts at the first row behind the request, where an overrun would show, and
                    // then takes samples, as checking every row of the large matrices would be
                    // slow. The step 97 is 6 * 16 + 1, so successive probes move through all
                    // sixteen places a four-byte value can have in a 64-byte line.
                    for (int i = count; i < rows; i += 97) {
                        ASSERT_EQ(data(i, ch), kUntouched) << "channel " << ch << " row " << i;
                        ASSERT_EQ(reliab(i, ch), 0.5f) << "channel " << ch << " row " << i;
                    }
                }
            };
            // The pairs hold pointers, so the matrices of many megabytes are not copied into the
            // list.
            for (const auto &matrices :
                 {std::make_pair(&alignedData, &alignedReliab), std::make_pair(&oddData, &oddReliab)}) {
                // Starting at 5 or 18 instead of 0 shifts the frames against both the groups of
                // eight and the read chunks, while row 0 of the matrix stays where it is. Each of
                // these requests runs to the last frame of the file.
                for (const qint64 first : {qint64(0), qint64(5), qint64(18)})
                    check(first, int(e.frames - first), *matrices.first, *matrices.second);
                check(e.frames - 1500, 2000, *matrices.first, *matrices.second);
            }
            // The same file in small requests, written through the caches.
            for (qint64 first = 0; first < e.frames; first += 1000)
                check(first, int(std::min<qint64>(1000, e.frames - first)), smallData, smallReliab);
        }
    }
}

// The frame reading itself, into columns placed at every phase against the cache lines: samples
// and reliability columns on the same phase (the reliability then goes out beside the samples),
// on different phases, and columns that are no whole number of lines apart; streamed or not, from
// a row inside the columns, at every vector width.
TEST_F(AlmerinTest, FramesLandWhateverTheColumnsPlaceOnTheCacheLines)
{
    MicromedFixture::Expected e;
    const QString path = make("phases.TRC", {{"channels", 19}, {"frames", 9000}}, &e);
    // Filled in by hand, because this test calls the frame reading without a reader that would
    // take it from the header. Nineteen channels of two bytes are 38 bytes, so these frames have
    // no padding.
    Micromed::FrameLayout layout;
    layout.channels = 19;
    layout.multiplexer = 38;
    layout.bytesPerSample = 2;
    // The frames are the last thing in the file, so the data start is the file size less 9000 * 38
    // = 342000 bytes.
    const qint64 dataStart = QFileInfo(path).size() - e.frames * layout.multiplexer;
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    // How the target columns lie in memory. Stride and phases count four-byte values, not bytes;
    // sixteen of them make one cache line.
    struct Place
    {
        qint64 stride;
        int dataPhase;  // values from a 64-byte boundary
        int reliabilityPhase;
    };
    // 9024 is 564 * 16, so with this stride all columns share the phase of the first. 9001 leaves
    // a remainder of 9, so there the phase moves on by nine values from column to column. Equal
    // phases cover the common path of samples and reliability, unequal ones the separate paths.
    const Place places[] = {{9024, 0, 0}, {9024, 3, 3}, {9024, 5, 11}, {9024, 0, 7}, {9024, 13, 0}, {9001, 2, 2}};
    // Frames 37 to 8936 go into rows 9 to 8908. That leaves frames unread on both sides and, even
    // with the smaller stride of 9001, at least one spare row before and after within the same
    // column, which the check below relies on.
    const qint64 first = 37;
    const qint64 count = 8900;
    const qint64 row = 9;
    std::vector<quint8> buffer;
    for (const char *level : ReaderVectorWidths::kLevels) {
        ReaderVectorWidths::select(level);
        for (const Place &place : places) {
            for (const bool stream : {true, false}) {
                SCOPED_TRACE(testing::Message() << level << " stride " << place.stride << " phases " << place.dataPhase
                                                << "/" << place.reliabilityPhase << (stream ? " streamed" : ""));
                // The 32 spare values cover the shift of the first column: at most 15 to reach a
                // 64-byte boundary and at most 13 for the largest phase in the table, 28 together.
                // A larger phase would need more room here.
                const std::size_t cells = std::size_t(place.stride * layout.channels + 32);
                std::vector<qint32> dataStore(cells, -7);
                std::vector<float> reliabStore(cells, 0.5f);
                // Number of values from the start of the storage to the wanted place: first up to
                // the next 64-byte boundary, then on by the phase. An address 16 bytes past a
                // boundary gives 48 / 4 = 12, plus the phase. The second % 64 turns the distance
                // of an already aligned address from 64 into 0.
                const auto phased = [](void *base, int phase) {
                    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(base);
                    return std::size_t((64 - a % 64) % 64 / 4 + std::size_t(phase));
                };
                Micromed::FrameTarget target;
                target.columns = dataStore.data() + phased(dataStore.data(), place.dataPhase);
                target.columnStride = place.stride;
                target.reliability = reliabStore.data() + phased(reliabStore.data(), place.reliabilityPhase);
                target.reliabilityStride = place.stride;
                target.stream = stream;
                QFile file(path);
                // Unbuffered keeps QFile from holding a read-ahead of its own between the file
                // position set here and the reads that follow.
                ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
                // readFrames takes no frame number: it reads from the current position, so
                // bringing the file to the first wanted frame is the caller's task. Here that is
                // 37 * 38 = 1406 bytes after the data start.
                ASSERT_TRUE(file.seek(dataStart + first * layout.multiplexer));
                // The row argument says where in the columns the first frame lands, independently
                // of the frame's number in the file. The buffer is kept across all rounds, so it
                // also arrives with the contents and size of the previous read.
                ASSERT_EQ(Micromed::readFrames(file, layout, count, target, row, buffer), count);
                for (int c = 0; c < layout.channels; ++c) {
                    const qint32 *data = target.columns + c * place.stride;
                    const float *reliab = target.reliability + c * place.stride;
                    // Runs from one row before to one row after the written ones, 8 to 8909.
                    // Stores made in whole lines or vectors would first spill over exactly there,
                    // and both rows must still hold the fill values -7 and 0.5.
                    for (qint64 r = row - 1; r <= row + count; ++r) {
                        const bool inside = r >= row && r < row + count;
                        const qint32 value = inside ? e.value(c, first + r - row) : -7;
                        const float reliability = inside ? 1.0f : 0.5f;
                        if (data[r] == value && reliab[r] == reliability)
                            continue;
                        ASSERT_EQ(data[r], value) << "channel " << c << " row " << r;
                        ASSERT_EQ(reliab[r], reliability) << "channel " << c << " row " << r;
                    }
                }
            }
        }
    }
}

// Covers refusals that happen before any table of the header is used. getNumberOfChannels
// returning -1 serves as the sign that the reader is closed; it would give 0 on an open one.
TEST_F(AlmerinTest, RefusesUnknownHeaderTypesAndLeavesTheReaderClosed)
{
    const QString wrongType = QStringLiteral(
        "Almerin::openFile: Error in Read_EEG_Header(), probably wrong header-type (current version of the "
        "code provided by Micromed allow to read header-types between 0 and 5)");
    for (int type : {6, 255}) {
        // type_byte sets only the byte that states the type, while the rest of the file keeps its
        // ordinary layout. The refusal therefore rests on that byte alone.
        const QString path = make(QStringLiteral("t%1.TRC").arg(type), {{"type_byte", type}});
        Almerin reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_EQ(error, wrongType);
        int n = 0;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), -1);
    }
    // Too short for the type byte.
    const QString shortPath = dir + "/short.TRC";
    QuorvexTest::writeFile(shortPath, QByteArray(100, '\x04'));
    Almerin reader;
    QString error;
    EXPECT_EQ(open(reader, shortPath, error), -1);
    EXPECT_EQ(error, "Almerin::openFile: The file is truncated: it holds 100 bytes, fewer than the 640 of its header. "
                     "File: " + shortPath);
    // The same reader is used again after its failed opening: a refusal must not keep it from
    // trying another path, and the new error must replace the text of the first.
    EXPECT_EQ(open(reader, dir + "/missing.TRC", error), -1);
    EXPECT_EQ(error, "Almerin::openFile: Error reading header version of file: " + dir + "/missing.TRC");
}

// Damaged files are refused with what is wrong with them, never with a fault the damage fakes
// (a header type or an electrode that was not acquired), and the reader stays closed.
TEST_F(AlmerinTest, EmptyAndCutFilesAndAreasPastTheEndAreNamedAsSuch)
{
    MicromedFixture::Expected e;
    const QString whole = make("whole.TRC", {{"channels", 4}, {"frames", 64}}, &e);
    const QByteArray bytes = QuorvexTest::readFile(whole);
    quint32 electrodeStart = 0;
    quint32 electrodeLength = 0;
    quint32 dataStart = 0;
    // Area descriptors are 16 bytes each from byte 176 on: eight bytes of name, then start and
    // length of four bytes each. Byte 192 is thus the second descriptor, with its start at 200 and
    // its length at 204. The data start stands apart from them at byte 138.
    std::memcpy(&electrodeStart, bytes.constData() + 192 + 8, 4);
    std::memcpy(&electrodeLength, bytes.constData() + 192 + 12, 4);
    std::memcpy(&dataStart, bytes.constData() + 138, 4);
    // The message names the last byte of the area itself, hence the - 1. An area of 10 bytes at
    // 100 is reported as bytes 100 to 109.
    const QString electrodes = QStringLiteral("The header's electrode area (bytes %1 to %2)")
                                   .arg(electrodeStart)
                                   .arg(electrodeStart + electrodeLength - 1);
    const QString damaged = QStringLiteral(": the file is truncated or its header is damaged. File: ");
    // The smallest possible excess: with this length the last byte of the area is start + length -
    // 1 = the file size, one past the last byte that exists. A bounds check that is off by one
    // would let it through.
    const QByteArray longerArea = [&] {
        QByteArray b = bytes;
        const quint32 length = quint32(bytes.size()) + 1 - electrodeStart;
        std::memcpy(b.data() + 192 + 12, &length, 4);
        return b;
    }();
    // The cuts are placed so that each file passes the checks before the one it is meant for:
    // within the fixed header, within the electrode area, and one byte short of the data start,
    // where all the tables are still complete. The positions come from the intact file's own
    // header, so they follow if the fixture's layout changes.
    const struct
    {
        const char *name;
        QByteArray content;
        QString text;  // the path follows
    } cases[] = {
        {"empty.TRC", QByteArray(), "Almerin::openFile: The file is empty: "},
        {"in_header.TRC", bytes.left(300),
         "Almerin::openFile: The file is truncated: it holds 300 bytes, fewer than the 640 of its header. File: "},
        {"in_electrodes.TRC", bytes.left(int(electrodeStart) + 500),
         "Almerin::openFile: " + electrodes + " reaches past the end of the file, which holds " +
             QString::number(electrodeStart + 500) + " bytes" + damaged},
        {"before_data.TRC", bytes.left(int(dataStart) - 1),
         "Almerin::openFile: The header puts the data start at byte " + QString::number(dataStart) +
             ", past the end of the file, which holds " + QString::number(dataStart - 1) + " bytes" + damaged},
        {"long_area.TRC", longerArea,
         "Almerin::openFile: The header's electrode area (bytes " + QString::number(electrodeStart) + " to " +
             QString::number(bytes.size()) + ") reaches past the end of the file, which holds " +
             QString::number(bytes.size()) + " bytes" + damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        // The damaged content is written as a file of its own; the intact recording stays
        // unchanged for the following cases.
        QuorvexTest::writeFile(path, c.content);
        Almerin reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_EQ(error, c.text + path);
        EXPECT_FALSE(error.contains("header-type") || error.contains("not acquired")) << error.toStdString();
        int n = 0;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), -1) << "the reader stays closed";
    }
    // Cut a few bytes after the data start, the file holds its header and one frame: it opens.
    const QString cut = dir + "/after_data.TRC";
    // Four channels of two bytes make a frame of 8 bytes. The 10 bytes after the data start hold
    // one whole frame, and the 2 left over are not counted as another.
    QuorvexTest::writeFile(cut, bytes.left(int(dataStart) + 10));
    Almerin reader;
    QString error;
    EXPECT_EQ(open(reader, cut, error), 0) << error.toStdString();
    qint64 samples = -1;
    EXPECT_EQ(reader.getNumberOfSamples(samples, error), 0);
    EXPECT_EQ(samples, 1);
}

// Covers header types 0 to 2, whose channels or times are stored differently and have to be
// translated when the file is opened. The calls afterwards are the same as for type 4, so a
// mistake in the translation shows up as a wrong label, gain or position.
TEST_F(AlmerinTest, LegacyHeadersAreConvertedToTheType4Layout)
{
    // Type 1: channel codes through the code map; the label records are the file's own.
    {
        Almerin reader;
        // In order, 0x0105 gives L001, 0x0014 and 0x2115 both give the pair of records 54 and 55,
        // and 0x1A05, whose high byte is 26, gives the filler. Different codes may thus lead to
        // the same electrode, and a code without one still yields a channel instead of failing the
        // opening.
        openSpec(reader, "t1.TRC",
                 {{"type", 1}, {"channels", 4}, {"frames", 8}, {"old_codes", QJsonArray{0x0105, 0x0014, 0x2115, 0x1A05}}});
        std::vector<QString> labels;
        QString error;
        ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
        // Slot 1 from record 1; slot 171 is bipolar from records 54 and 55; code index 26 has no
        // electrode in type 1 and shows a filler entry.
        EXPECT_EQ(labels, (std::vector<QString>{"L001", "L054  - L055", "L054  - L055", "..... - ....."}));
    }
    // Type 0: the fixed label records, the fixed order table and the physical range from the divisor.
    {
        Almerin reader;
        openSpec(reader, "t0.TRC",
                 {{"type", 0}, {"channels", 2}, {"frames", 8}, {"old_fixed_order", true}, {"old_rate_divisor", 400}});
        std::vector<QString> labels;
        QString error;
        ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
        EXPECT_EQ(labels, (std::vector<QString>{"MKR+  - MKR-", "Fp1"}));
        // -200..200 over 0..255 with ground 128.
        EXPECT_FLOAT_EQ(gain(1), 400.0f / 256.0f);
        // The offset is minus the ground times the gain: the range of 400 over 256 steps gives
        // 1.5625 per step, and -128 * 1.5625 = -200.
        EXPECT_FLOAT_EQ(offset(1), -200.0f);
    }
    {
        Almerin reader;
        // Type 0 takes the low byte for high byte 26: index 24 is bipolar slot 169, made from
        // records 50 and 51 (DC1+, code 20384: range 4000, in mV).
        openSpec(reader, "t0dc.TRC",
                 {{"type", 0}, {"channels", 1}, {"frames", 8}, {"old_codes", QJsonArray{0x1A18}}});
        std::vector<QString> labels;
        QString error;
        ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
        EXPECT_EQ(labels, (std::vector<QString>{"DC1+  - DC1+"}));
        // -1000..1000 mV over 0..255.
        EXPECT_FLOAT_EQ(gain(0), 2000.0f / 256.0f * 1000.0f);
        // 2000 mV over 256 steps are 7.8125 mV or 7812.5 microvolts per step, and with ground 128
        // the offset is -128 * 7812.5 = -1000000. Both values are in microvolts although the
        // electrode's unit is mV.
        EXPECT_FLOAT_EQ(offset(0), -1000000.0f);
    }
    // Type 2: note times are seconds, converted to samples.
    {
        Almerin reader;
        openSpec(reader, "t2.TRC", {{"type", 2}, {"channels", 2}, {"frames", 8}, {"notes", QJsonArray{QJsonArray{12, "twelve"}}}});
        std::vector<markersStruct> markers;
        reader.getMarkerVector(markers);
        ASSERT_EQ(markers.size(), 1u);
        // 12 seconds at 256 samples per second are sample 3072. Without the conversion the note
        // would sit at sample 12, in the first twentieth of a second.
        EXPECT_EQ(markers[0].position, 3072);
        EXPECT_EQ(markers[0].text, "twelve");
    }
}

// A video file lies beside each recording, so an empty result shows that the converted types do
// not look for one, and not merely that none was there. The calls still report success: having no
// video is no error.
TEST_F(AlmerinTest, ConvertedFilesHaveNoVideoEvenWithACompanionBesideThem)
{
    for (int type : {0, 2, 3}) {
        SCOPED_TRACE(type);
        // Each type gets its own folder, so that the companion file beside it is the only one in
        // reach.
        const QString sub = dir + QStringLiteral("/v%1").arg(type);
        QDir().mkpath(sub);
        QuorvexTest::writeFile(sub + "/VID_0.AVI", "x");
        QString path = sub + "/rec.TRC";
        QString error;
        ASSERT_TRUE(MicromedFixture::write(path, {{"type", type}, {"channels", 2}, {"frames", 8}}, error));
        Almerin reader;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        QVector<VideoInformation> videos;
        EXPECT_EQ(reader.getVideoInformation(videos, error), 0);
        EXPECT_TRUE(videos.isEmpty());
        std::vector<markersStruct> markers;
        reader.getMarkerVector(markers);
        EXPECT_TRUE(markers.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Gains, rates, acquisition, labels, patient

TEST_F(AlmerinTest, GainAndOffsetFollowLogicAndPhysicalRanges)
{
    struct Case
    {
        const char *name;
        QJsonObject recipe;
        float gain, offset;
    };
    // Gain is the physical range divided by (logic maximum - minimum + 1), scaled to microvolts;
    // the offset is minus ground times gain. In the first case 6400 / 65536 = 0.09765625 and 32768
    // * 0.09765625 = 3200. The units mV and V multiply both by 1000 and 1000000. Equal logic
    // limits are a range of 1, not 0, so 5 to 5 gives 10 / 1. A ground of 0x10010 counts as 16.
    const Case cases[] = {
        {"uV", {{"ground", 32768}}, 0.09765625f, -3200.0f},
        {"mV", {{"ground", 32768}, {"unit", QJsonArray{1}}}, 97.65625f, -3200000.0f},
        {"V", {{"ground", 32768}, {"unit", QJsonArray{2}}}, 97656.25f, -3200000000.0f},
        {"range_of_1", {{"logic_min", QJsonArray{5}}, {"logic_max", QJsonArray{5}}, {"ground", 0},
                        {"phys_min", QJsonArray{0}}, {"phys_max", QJsonArray{10}}}, 10.0f, -0.0f},
        // The ground counts by its low 16 bits.
        {"ground_high_bits", {{"ground", 0x10000 + 16}, {"phys_min", QJsonArray{0}}, {"phys_max", QJsonArray{65536}}}, 1.0f, -16.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject recipe = c.recipe;
        recipe["channels"] = 2;
        recipe["frames"] = 4;
        Almerin reader;
        // Starts with a wrong size, so the checks below see whether openFile fits the vectors to
        // the two channels of the file.
        gain.resize(7);  // resized to the channel count
        openSpec(reader, QString::fromLatin1(c.name) + ".TRC", recipe);
        ASSERT_EQ(gain.size(), 2u);
        ASSERT_EQ(offset.size(), 2u);
        // Channel 1 is checked, not channel 0, so that values applied to the first channel alone
        // would be noticed.
        EXPECT_FLOAT_EQ(gain(1), c.gain);
        EXPECT_FLOAT_EQ(offset(1), c.offset);
    }
}

// Counterpart to the refusals above: here the header itself is readable, and the fault shows only
// when gains, rates and acquisition are checked. openFile returns -1 all the same, but the reader
// holds the file, answers questions about it and has to be closed by the caller.
TEST_F(AlmerinTest, FailuresAfterTheHeaderLeaveTheFileOpen)
{
    struct Case
    {
        const char *name;
        QJsonObject recipe;
        QString error;
    };
    // The first recipe gives channel 1 the limits 100 and 99, so that 99 - 100 + 1 = 0 would be
    // the divisor of its gain. In the last one only the second channel has status 0, and the
    // message names it by its label, Fp2.
    const Case cases[] = {
        {"empty_range", {{"logic_min", QJsonArray{0, 100}}, {"logic_max", QJsonArray{65535, 99}}},
         "Electrode[1].Logic_Maximum - Electrode[1].Logic_Minimum +1 is = 0."},
        {"rates", {{"coef", QJsonArray{2, 4}}}, "Not all electrodes have the same sampling rate."},
        {"not_acquired", {{"status", QJsonArray{1, 0}}}, "Almerin::openFile: Electrode Fp2 was not acquired."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject recipe = c.recipe;
        recipe["channels"] = 2;
        recipe["frames"] = 4;
        const QString path = make(QString::fromLatin1(c.name) + ".TRC", recipe);
        Almerin reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_EQ(error, c.error);
        int n = 0;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), 0) << "the reader stays open";
        EXPECT_EQ(reader.closeFile(error), 0);
    }
}

// The first channel's coefficient 2 sets the rate, 128 * 2 = 256. The second channel's 0 does not
// count as a differing rate, so the file still opens, unlike the recipe with coefficients 2 and 4
// in the test before.
TEST_F(AlmerinTest, RateCoefficientZeroCountsAsOne)
{
    Almerin reader;
    openSpec(reader, "coef.TRC", {{"channels", 2}, {"frames", 4}, {"rate", 128}, {"coef", QJsonArray{2, 0}}});
    Rational::Rational<int> rate;
    QString error;
    ASSERT_EQ(reader.getSamplesPerSecond(rate, error), 0);
    EXPECT_EQ(rate, Rational::Rational<int>(256, 1));

    // A first channel stored with coefficient 0 reads at the minimum rate, its video marker too.
    QDir().mkpath(dir + "/c0");
    // A video entry only becomes a marker when its AVI file lies beside the recording, so the
    // companion must exist before the opening.
    QuorvexTest::writeFile(dir + "/c0/VID_7.AVI", "x");
    const QString path = dir + "/c0/rec.TRC";
    ASSERT_TRUE(MicromedFixture::write(path,
                                       {{"channels", 1}, {"frames", 1280}, {"rate", 256}, {"coef", QJsonArray{0}},
                                        {"video", QJsonArray{QJsonArray{1500, 2000, 7}}}},
                                       error))
        << error.toStdString();
    Almerin zero;
    ASSERT_EQ(open(zero, path, error), 0) << error.toStdString();
    std::vector<markersStruct> m;
    zero.getMarkerVector(m);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, 42);
    // 1500 ms at 256 samples per second are 384 samples, and 2000 ms are 512. With the stored
    // coefficient 0 taken literally the rate would be 0 and both values would be 0.
    EXPECT_EQ(m[0].position, 384);
    EXPECT_EQ(m[0].duration, 512);
}

TEST_F(AlmerinTest, DescribesChannelsAndPatient)
{
    Almerin reader;
    openSpec(reader, "desc.TRC",
             {{"channels", 3},
              {"frames", 4},
              {"labels", QJsonArray{"Fp1", "Cz", "ECG"}},
              {"negative", QJsonArray{"F3", "G2", "G2"}},
              {"bipolar", QJsonArray{true, false, false}},
              {"surname", "Mus;ter"},
              {"firstname", "  Erika"},
              {"birth", QJsonArray{1975, 3, 7}},
              {"positions", QJsonArray{QJsonArray{0, 10, 20, 0, 0, 0, 0}, QJsonArray{1, 0, 0, 1, 0.5, -0.25, 1},
                                       QJsonArray{1, 90, 90, 0, 0, 0, 0}}}});
    QString error;
    // The vectors start with a stale entry to show that these two calls replace the contents.
    std::vector<QString> labels{"stale"}, references{"stale"};
    ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
    // Only a channel marked bipolar shows both inputs. Cz and ECG also have a negative input in
    // the recipe, G2, but appear under their own name alone.
    EXPECT_EQ(labels, (std::vector<QString>{"Fp1 - F3", "Cz", "ECG"}));
    ASSERT_EQ(reader.getReferenceElectrodes(references, error), 0);
    EXPECT_EQ(references, (std::vector<QString>{"", "", ""}));
    // Unlike the labels, types are appended: the entry already there stays in front, so three
    // channels give a vector of four. The channel labelled ECG is reported as EEG, so the type
    // does not follow the label.
    std::vector<ElecType> types{ELEC_ECG};
    ASSERT_EQ(reader.getChannelTypes(types, error), 0);
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_ECG, ELEC_EEG, ELEC_EEG, ELEC_EEG}));

    QString label = "x", first, last, birth;
    ASSERT_EQ(reader.getPatientInfo(label, first, last, birth, error), 0);
    EXPECT_TRUE(label.isEmpty());
    EXPECT_EQ(first, "Erika");
    // The semicolon in the surname is replaced by a blank. The first name above loses its leading
    // blanks.
    EXPECT_EQ(last, "Mus ter");
    EXPECT_EQ(birth, "1975-03-07");

    // The three entries of the recipe take three different ways. The first begins with 0 and gives
    // the origin whatever its angles of 10 and 20 say. The second has a 1 in fourth place, and its
    // last three numbers are taken as x, y and z directly. The third has a 0 there, so its angles
    // are converted to a point on the unit sphere.
    std::vector<double> x, y, z;
    ASSERT_EQ(reader.getChannelPositions(x, y, z, error), 0);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_DOUBLE_EQ(x[1], 0.5);
    EXPECT_DOUBLE_EQ(y[1], -0.25);
    EXPECT_DOUBLE_EQ(z[1], 1.0);
    // Latitude 90, longitude 90: on the x axis.
    EXPECT_NEAR(x[2], 1.0, 1e-7);
    EXPECT_NEAR(y[2], 0.0, 1e-7);
    EXPECT_NEAR(z[2], 0.0, 1e-7);
}

// Name fields filled up with zero bytes (not blanks) end at the first of them, whatever the
// header type: the names carry no zero characters into the patient dialog and the database.
TEST_F(AlmerinTest, PatientNamesPaddedWithZeroBytes)
{
    // The name fields lie at byte 64 in types 4 and 5 but at byte 192 in type 1, so the patch
    // position belongs to the case.
    struct Case
    {
        const char *name;
        int type;
        qint64 surnameAt;
    } cases[] = {{"zero4.TRC", 4, 64}, {"zero5.TRC", 5, 64}, {"zero1.TRC", 1, 192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject recipe{{"type", c.type}, {"channels", 2}, {"frames", 8}};
        if (c.type < 2)
            recipe.insert("old_codes", QJsonArray{1, 2});
        const QString path = make(c.name, recipe);
        QByteArray surname("Muster"), first("Erika");
        // Fills the fields to their full widths, 22 bytes for the surname and 20 for the first
        // name. As they follow each other in the header, one patch of 42 bytes replaces both and
        // leaves nothing of the blank-padded names the fixture wrote.
        surname.append(22 - surname.size(), '\0');
        first.append(20 - first.size(), '\0');
        // A zero byte ends the name even when bytes other than zeros follow it.
        first[12] = 'X';
        patch(path, c.surnameAt, surname + first);
        Almerin reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        QString label, firstName, lastName, birth;
        ASSERT_EQ(reader.getPatientInfo(label, firstName, lastName, birth, error), 0);
        EXPECT_EQ(lastName, "Muster");
        EXPECT_EQ(lastName.size(), 6);
        EXPECT_EQ(firstName, "Erika");
        EXPECT_EQ(firstName.size(), 5);
    }
}

TEST_F(AlmerinTest, StartTime)
{
    {
        Almerin reader;
        openSpec(reader, "start4.TRC", {{"frames", 4}, {"start", QJsonArray{2021, 12, 31, 23, 59, 58}}});
        pt::ptime start;
        QString error;
        ASSERT_EQ(reader.getStartTime(start, error), 0);
        EXPECT_EQ(start, pt::time_from_string("2021-12-31 23:59:58"));
    }
    // Type 5: the stamp adds milliseconds; its two top bits are not part of it.
    for (quint64 stamp : {quint64(1500000000), quint64(1500000000) | quint64(3) << 62}) {
        const QString path = make("start5.TRC", {{"type", 5}, {"frames", 4}, {"start", QJsonArray{2021, 1, 2, 3, 4, 5}}});
        // The stamp is a 64-bit number at byte 165, patched as two halves, low one first. It
        // counts nanoseconds: 1500000000 is 1.5 s, of which only the half second is added to the
        // header's 03:04:05, as the whole seconds already stand there. The second stamp has bits
        // 62 and 63 set as well and must give the same time.
        patch(path, 165, le32(quint32(stamp)) + le32(quint32(stamp >> 32)));
        Almerin reader;
        pt::ptime start;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0);
        ASSERT_EQ(reader.getStartTime(start, error), 0);
        EXPECT_EQ(start, pt::time_from_string("2021-01-02 03:04:05.5"));
    }
    // The stamp's milliseconds land on the millisecond, whatever their binary fraction, for a
    // stamp of the day's time as for one counted from 1970.
    const struct
    {
        qint64 stamp;
        const char *start;
    } stamps[] = {
        {45296789000000, "2021-01-02 03:04:05.789"},
        {1700000000123456789, "2021-01-02 03:04:05.123"},
        {86399999000000, "2021-01-02 03:04:05.999"},
    };
    for (const auto &s : stamps) {
        SCOPED_TRACE(s.start);
        const QString path = make("ms5.TRC", {{"type", 5}, {"frames", 4}, {"start", QJsonArray{2021, 1, 2, 3, 4, 5}}});
        patch(path, 165, le32(quint32(s.stamp)) + le32(quint32(quint64(s.stamp) >> 32)));
        Almerin reader;
        pt::ptime start;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0);
        ASSERT_EQ(reader.getStartTime(start, error), 0);
        EXPECT_EQ(start, pt::time_from_string(s.start));
    }
    // Impossible dates give the date library's text, never an exception.
    struct Case
    {
        QJsonArray date;
        const char *error;
    };
    // The last date has a valid day and a valid month by themselves; only together with the year
    // 2021, which is no leap year, is it impossible.
    const Case cases[] = {
        {{2020, 1, 32, 0, 0, 0}, "Day of month value is out of range 1..31"},
        {{2020, 13, 1, 0, 0, 0}, "Month number is out of range 1..12"},
        {{2021, 2, 29, 0, 0, 0}, "Day of month is not valid for year"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Almerin reader;
        openSpec(reader, "bad_date.TRC", {{"frames", 4}, {"start", c.date}, {"notes", QJsonArray{QJsonArray{1, "n"}}}});
        pt::ptime start;
        QString error;
        // The file with such a date still opens; the failure comes with the calls that need the
        // start time. Annotations and impedances are dated from it, so both fail too, the
        // impedances even though the recipe asks for none.
        EXPECT_EQ(reader.getStartTime(start, error), -1);
        EXPECT_EQ(error, c.error);
        QList<AnnotationFromFile> annotations;
        EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
        QList<ImpedanceFromFile> impedances;
        EXPECT_EQ(reader.getImpedance(impedances, error), -1);
    }
}

// A damaged header's hour, minute or second past its range names no time of the day; added up as
// seconds it moved the start into the next hour or day.
TEST_F(AlmerinTest, ImpossibleTimesOfDayAreRefused)
{
    // Each case goes just one past the range of a single field and leaves the others valid, so
    // each field's limit is tested on its own. Second 60 is refused as well, which means that a
    // leap second is not accepted.
    const struct
    {
        QJsonArray start;
        const char *error;
    } cases[] = {
        {{2021, 1, 2, 24, 0, 0}, "Almerin::getStartTime() failed: the header's time of day 24:00:00 does not exist."},
        {{2021, 1, 2, 23, 60, 0}, "Almerin::getStartTime() failed: the header's time of day 23:60:00 does not exist."},
        {{2021, 1, 2, 23, 59, 60}, "Almerin::getStartTime() failed: the header's time of day 23:59:60 does not exist."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        Almerin reader;
        openSpec(reader, "bad_time.TRC", {{"frames", 4}, {"start", c.start}});
        pt::ptime start;
        QString error;
        EXPECT_EQ(reader.getStartTime(start, error), -1) << pt::to_simple_string(start);
        EXPECT_EQ(error, c.error);
    }
}

// ---------------------------------------------------------------------------------------------
// getData

TEST_F(AlmerinTest, GetDataChecksItsArgumentsInOrder)
{
    Almerin reader;
    QString error;
    IntMatrix data(10, 2);
    FloatMatrix reliab(10, 2);
    EXPECT_EQ(reader.getData(0, 10, data, reliab, error), -1);
    EXPECT_EQ(error, "Almerin::getData: no file is open.");
    openSpec(reader, "args.TRC", {{"channels", 2}, {"frames", 20}});
    struct Case
    {
        qint64 first;
        int count;
        int dataRows, dataCols, reliabRows, reliabCols;
        const char *error;
    };
    // Each row breaks a single argument and keeps the rest valid, so the message can only come
    // from the check it names: the first asks for 11 rows of a 10-row sample matrix but gives the
    // reliability 20. A negative count is reported as too few rows. Matrices may be larger than
    // the request, but their column count must match exactly.
    const Case cases[] = {
        {0, 11, 10, 2, 20, 2, "Almerin::getData: Matrix 'inputData' has a too low number of rows."},
        {0, -1, 10, 2, 10, 2, "Almerin::getData: Matrix 'inputData' has a too low number of rows."},
        {0, 5, 10, 3, 10, 2, "Almerin::getData: Matrix 'inputData' has an invalid number of columns."},
        {0, 5, 10, 2, 4, 2, "Almerin::getData: Matrix 'inputReliab' has a too low number of rows."},
        {0, 5, 10, 2, 10, 1, "Almerin::getData: Matrix 'inputReliab' has an invalid number of columns."},
        {-1, 5, 10, 2, 10, 2, "Almerin::getData: Reading Data before the Data Start Offset of File is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        IntMatrix d(c.dataRows, c.dataCols);
        FloatMatrix r(c.reliabRows, c.reliabCols);
        EXPECT_EQ(reader.getData(c.first, c.count, d, r, error), -1);
        EXPECT_EQ(error, c.error);
    }
    // Count 0 touches nothing.
    data(0, 0) = 77;
    reliab(0, 0) = 0.5f;
    EXPECT_EQ(reader.getData(0, 0, data, reliab, error), 0);
    EXPECT_EQ(data(0, 0), 77);
    EXPECT_EQ(reliab(0, 0), 0.5f);
    // The other sample types are not this reader's.
    FloatMatrix floats(10, 2);
    // This reader delivers integers only. The float variant fails even though the file is open and
    // all sizes fit, and it also empties the reliability matrix, so a caller who ignores the -1
    // finds no stale marks in it.
    EXPECT_EQ(reader.getData(0, 10, floats, reliab, error), -1);
    EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");
    EXPECT_EQ(reliab.size1(), 0u);
}

TEST_F(AlmerinTest, ReadingPastTheEndMarksTheMissingRowsUnreliable)
{
    MicromedFixture::Expected e;
    Almerin reader;
    openSpec(reader, "end.TRC", {{"channels", 2}, {"frames", 100}}, &e);
    IntMatrix data(50, 2);
    FloatMatrix reliab(50, 2);
    data(49, 1) = 1234;
    QString error;
    // Of the frames 80 to 129 asked for, the file holds 80 to 99. Reaching the end is no error:
    // the result is the 20 rows delivered, and the other 30 are told apart only by reliability 0.
    ASSERT_EQ(reader.getData(80, 50, data, reliab, error), 20);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(reliab(i, 1), i < 20 ? 1.0f : 0.0f) << i;
        if (i < 20) {
            EXPECT_EQ(data(i, 1), e.value(1, 80 + i));
        }
    }
    EXPECT_EQ(data(49, 1), 1234) << "rows without a sample keep their value";
    // A 4-byte sample width is a type-5 width only: no sample at all in type 4.
    Almerin reader4;
    openSpec(reader4, "t4_4byte.TRC", {{"channels", 2}, {"frames", 10}, {"bytes", 4}});
    // The file opens, and the request succeeds with 0 rows and all reliabilities at 0. A caller
    // therefore has to look at the returned count and not only for -1.
    ASSERT_EQ(reader4.getData(0, 10, data, reliab, error), 0);
    EXPECT_EQ(reliab(0, 0), 0.0f);
    EXPECT_EQ(reliab(9, 1), 0.0f);
}

TEST_F(AlmerinTest, AFailingReadFailsTheRequestInsteadOfEndingTheRecordingThere)
{
    const struct
    {
        const char *name;
        QJsonObject recipe;
    } cases[] = {
        {"continuous.TRC", {{"channels", 2}, {"frames", 1000}}},
        {"discontinuous.TRC", {{"channels", 2}, {"frames", 1000}, {"segments", pairs({{100, 0}, {2000, 500}})}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Almerin reader;
        const QString path = openSpec(reader, c.name, c.recipe);
        // Done after the opening, so the header is read normally and only the reads of samples
        // fail.
        ASSERT_EQ(ReadFailure::breakReadsOf(path), 1);
        IntMatrix data(150, 2);
        FloatMatrix reliab(150, 2);
        QString error;
        // The result must be -1 and not a smaller row count, since a smaller count is how the end
        // of the recording is reported. In the discontinuous file the first 100 rows are a gap
        // that needs no reading; the failure comes with rows 100 to 149 and must still fail the
        // request as a whole.
        EXPECT_EQ(reader.getData(0, 150, data, reliab, error), -1);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Almerin::getData: Reading the samples failed"))) << error.toStdString();
        // The result of closing is not checked, as it does not matter here what closing reports
        // after the reads were broken.
        QString ignored;
        reader.closeFile(ignored);
    }
}

TEST_F(AlmerinTest, AReadFailingPartWayFailsTheRequestInsteadOfEndingTheRecordingThere)
{
    // The recording reads this process's memory: the frames asked for begin in mapped pages and
    // run into an unmapped one, so that the read fails after some of its bytes, as a disk failing
    // in mid-request. The frames before the failure are no end of the recording.
    Almerin reader;
    const QString path = openSpec(reader, "failing_later.TRC", {{"channels", 2}, {"frames", 1000}});
    const qint64 start = AlmerinTestAccess::dataStart(reader);
    const qint64 mux = AlmerinTestAccess::frameBytes(reader);
    ASSERT_GT(mux, 0);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages above 40000 bytes: with pages of 4096 bytes this is (9 + 1) * 4096
    // = 40960. One page more is mapped below and then released, so that the address range right
    // behind the readable part is known to be unmapped.
    const std::size_t mapped = (40000 / page + 1) * page;
    char *memory = static_cast<char *>(
        ::mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    std::memset(memory, 0, mapped);
    ASSERT_EQ(::munmap(memory + mapped, page), 0);
    const qint64 address = qint64(reinterpret_cast<quintptr>(memory));
    // Memory addresses serve as file offsets here, so the frame number is worked out backwards
    // from start + frame * mux. The division rounds up; rounded down, the frame could begin a few
    // bytes before the mapping, and the read would fail at once instead of part way.
    const qint64 first = (address - start + mux - 1) / mux;  // the first frame that lies in the mapping
    // Twice as many bytes as are mapped: with 4096-byte pages and frames of 4 bytes, 81920 / 4 =
    // 20480 frames. Keeping the request below one chunk, as asserted next, makes the reading run
    // over the end in the middle of a chunk, not at the boundary between two.
    const int frames = int(2 * mapped / std::size_t(mux));     // reaches past the mapping, within one chunk
    ASSERT_LT(qint64(frames) * mux, Micromed::kChunkBytes);
    ASSERT_EQ(ReadFailure::readMemoryInstead(path), 1);
    IntMatrix data(frames, 2);
    FloatMatrix reliab(frames, 2);
    QString error;
    EXPECT_EQ(reader.getData(first, frames, data, reliab, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Almerin::getData: Reading the samples failed"))) << error.toStdString();
    ::munmap(memory, mapped);
}

// ---------------------------------------------------------------------------------------------
// Segments of a discontinuous file

class AlmerinSegments : public AlmerinTest
{
protected:
    // Rows no stretch fills hold the logic ground, the sample of 0 microvolts: the fixture's is
    // the middle of the two-byte range.
    static constexpr int kGround = 32768;

    // Segments (100, 0) and (2000, 500) over 1000 frames, 256 samples per second.
    void openExample(Almerin &reader, const QJsonObject &extra = {})
    {
        // The first segment puts frames 0 to 499 at rows 100 to 599, the second puts frames 500 to
        // 999 at rows 2000 to 2499. Note and flag both name sample 520, so that the tests can
        // compare how the two kinds of marker are placed. Keys given in extra replace those of the
        // same name.
        QJsonObject recipe{{"channels", 2},
                         {"frames", 1000},
                         {"segments", pairs({{100, 0}, {2000, 500}})},
                         {"notes", QJsonArray{QJsonArray{520, "note"}}},
                         {"flags", pairs({{520, 0}})}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            recipe[it.key()] = it.value();
        openSpec(reader, "seg.TRC", recipe, &e);
    }
    MicromedFixture::Expected e;
};

TEST_F(AlmerinSegments, MapsTheRealTimeLine)
{
    Almerin reader;
    openExample(reader);
    using R = std::pair<qint64, qint64>;
    // Read as {real rows, file frames}. The first entry is an empty range that ends before it
    // begins; the real stretches follow it, and gaps carry (-1, -1). Row 2020 falls into the last
    // entry and so belongs to frame 500 + 20 = 520.
    const std::vector<std::pair<R, R>> expectedMap{{{0, -1}, {0, -1}},       {{0, 99}, {-1, -1}},
                                                   {{100, 599}, {0, 499}},   {{600, 1999}, {-1, -1}},
                                                   {{2000, 2499}, {500, 999}}};
    EXPECT_EQ(AlmerinTestAccess::segmentMap(reader), expectedMap);
    QString error;
    qint64 samples = 0;
    ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0);
    // The time line ends with the last segment: 2000 + (1000 - 500) = 2500 rows, more than the
    // 1000 frames stored.
    EXPECT_EQ(samples, 2500);
    bool discontinuous = false;
    ASSERT_EQ(reader.getIsDiscontinous(discontinuous, error), 0);
    EXPECT_TRUE(discontinuous);
    QMap<qint64, qint64> leaks{{5, 5}};
    ASSERT_EQ(reader.getLeaks(leaks, error), 0);
    // Maps the first row of each gap to its length: rows 0 to 99 are 100 and rows 600 to 1999 are
    // 1400. The entry put in beforehand has to be gone, since this call replaces the contents.
    EXPECT_EQ(leaks, (QMap<qint64, qint64>{{0, 100}, {600, 1400}}));

    // The whole time line and beyond its end: gaps and the rows after the last segment hold the
    // ground and are unreliable; the stretches are the file's frames.
    const int rows = 2600;
    IntMatrix data(rows, 2);
    FloatMatrix reliab(rows, 2);
    // Rows in gaps count as delivered, so the result is 2500 although only 1000 rows carry
    // samples; just the 100 rows past the time line are missing. The reliability alone tells which
    // of the delivered rows are real samples.
    ASSERT_EQ(reader.getData(0, rows, data, reliab, error), 2500);
    for (int i = 0; i < rows; ++i) {
        qint64 frame = -1;
        if (i >= 100 && i < 600)
            frame = i - 100;
        else if (i >= 2000 && i < 2500)
            frame = i - 1500;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(reliab(i, c), frame >= 0 ? 1.0f : 0.0f) << "row " << i;
            ASSERT_EQ(data(i, c), frame >= 0 ? e.value(c, frame) : kGround) << "row " << i;
        }
    }
    ASSERT_EQ(reader.getData(0, 150, data, reliab, error), 150);
    EXPECT_EQ(data(99, 0), kGround);
    EXPECT_EQ(reliab(99, 0), 0.0f);
    EXPECT_EQ(data(100, 1), e.value(1, 0));
    EXPECT_EQ(data(149, 1), e.value(1, 49));
}

TEST_F(AlmerinSegments, NotesMoveToRealPositionsAndSampleTimesCountTheGaps)
{
    Almerin reader;
    openExample(reader);
    std::vector<markersStruct> markers;
    reader.getMarkerVector(markers);
    // One note, one flag and a marker for each of the two segments. Only the note is moved to its
    // real row, 2000 + (520 - 500) = 2020. The flag keeps 520 as stored, and the segment markers
    // stand at their file frames, while their text names the real row.
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].kind, 40);
    EXPECT_EQ(markers[0].position, 2020);
    EXPECT_EQ(markers[1].kind, 41);
    EXPECT_EQ(markers[1].position, 520);
    EXPECT_EQ(markers[2].kind, 46);
    EXPECT_EQ(markers[2].text, "Segment: 100 (Real Position in samples)");
    EXPECT_EQ(markers[3].position, 500);

    QList<AnnotationFromFile> annotations;
    QString error;
    ASSERT_EQ(reader.getAnnotations(annotations, error), 0);
    ASSERT_EQ(annotations.size(), 2) << "segments never become annotations";
    pt::ptime start;
    reader.getStartTime(start, error);
    // 2020 / 256 s = 7890.625 ms, rounded to whole milliseconds.
    EXPECT_EQ(annotations[0].begin, start + pt::milliseconds(7891));
    EXPECT_EQ(annotations[0].type, "Note");
    EXPECT_EQ(annotations[1].type, "Flag");

    pt::ptime t;
    // Stored sample 500 is the first frame of the second segment, at row 2000, so its time is 2000
    // / 256 = 7.8125 s after the start. Counted without the gaps it would be 500 / 256 s.
    ASSERT_EQ(AlmerinTestAccess::timeOfSample(reader, 500, t), 0);
    EXPECT_EQ(t, start + pt::microseconds(2000LL * 1000000 / 256));
}

// Stretches of several read chunks each, beginning on rows that are not on a cache line, read
// into matrices of more than 16 MB (written around the caches) at every vector width.
TEST_F(AlmerinSegments, LongStretchesIntoLargeMatricesAtEveryVectorWidth)
{
    // Real 0-36 gap, 37-5037 file frames 0-5000, 5038-6999 gap, 7000-13998 frames 5001-11999.
    Almerin reader;
    const QString path =
        make("long_seg.TRC", {{"channels", 24}, {"frames", 12000}, {"segments", pairs({{37, 0}, {7000, 5001}})}}, &e);
    // Works out the file frame of a real row independently of the reader's map. The second stretch
    // begins at row 7000 with frame 5001, a difference of 1999. It ends with frame 11999 at row
    // 13998, so the time line has 13999 rows.
    auto frameOf = [](qint64 real) -> qint64 {
        if (real >= 37 && real <= 5037)
            return real - 37;
        if (real >= 7000 && real <= 13998)
            return real - 1999;
        return -1;
    };
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    // 17825792 / 192 gives 92842, rounded down to 92800, a multiple of 64, so a column is a whole
    // number of cache lines.
    const int rows = int((qint64(17) << 20) / (8 * 24)) & ~63;
    IntMatrix data(rows, 24);
    FloatMatrix reliab(rows, 24);
    for (const char *level : ReaderVectorWidths::kLevels) {
        SCOPED_TRACE(level);
        ReaderVectorWidths::select(level);
        QString error;
        // The same reader opens the file again for each width without a closeFile in between; a
        // new opening takes the place of the previous one.
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        // The first request covers the gap at the start and runs 101 rows past the end. The second
        // begins three rows inside the first stretch, crosses the middle gap and stops within the
        // second stretch at row 9039.
        for (const auto &request : {std::make_pair(qint64(0), 14100), std::make_pair(qint64(40), 9000)}) {
            SCOPED_TRACE(request.first);
            // 77 is not the ground, so rows in a gap pass only if the reader really wrote them.
            std::fill(data.data().begin(), data.data().end(), 77);
            std::fill(reliab.data().begin(), reliab.data().end(), 0.5f);
            const int delivered = int(std::min<qint64>(request.second, 13999 - request.first));
            ASSERT_EQ(reader.getData(request.first, request.second, data, reliab, error), delivered)
                << error.toStdString();
            for (int c = 0; c < 24; ++c)
                for (int i = 0; i < request.second; ++i) {
                    // Rows past the end are expected to hold the ground, just like a gap. That
                    // differs from a continuous file, where such rows keep the value they had
                    // before the call.
                    const qint64 frame = i < delivered ? frameOf(request.first + i) : -1;
                    ASSERT_EQ(reliab(i, c), frame >= 0 ? 1.0f : 0.0f) << "channel " << c << " row " << i;
                    ASSERT_EQ(data(i, c), frame >= 0 ? e.value(c, frame) : kGround) << "channel " << c << " row " << i;
                }
        }
    }
}

TEST_F(AlmerinSegments, AdjacentSegmentGivesALeakOfLengthZero)
{
    Almerin reader;
    openSpec(reader, "adjacent.TRC", {{"channels", 1}, {"frames", 100}, {"segments", pairs({{10, 0}, {60, 50}})}});
    QMap<qint64, qint64> leaks;
    QString error;
    ASSERT_EQ(reader.getLeaks(leaks, error), 0);
    // The first stretch fills rows 10 to 59 and the next begins at 60. The empty gap between them
    // stays in the result as an entry of length 0, so code that walks the leaks has to cope with a
    // length of 0.
    EXPECT_EQ(leaks, (QMap<qint64, qint64>{{0, 10}, {60, 0}}));
}

TEST_F(AlmerinSegments, ShortFileLeavesTheMissingStretchUnreliable)
{
    // The last stretch claims frames the truncated file does not hold.
    Almerin reader;
    QJsonObject recipe{{"channels", 1}, {"frames", 100}, {"segments", pairs({{10, 0}, {200, 50}})}};
    const QString path = make("short_seg.TRC", recipe, &e);
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    const qint64 size = QFileInfo(path).size();
    // Cut after the opening, so the segment map still promises rows up to 249 while 40 bytes, 20
    // frames of 2 bytes, are missing. Frame 79 is now the last one and lies at row 200 + (79 - 50)
    // = 229, which makes the delivered count 230.
    ASSERT_TRUE(QFile::resize(path, size - 40));  // frames 80..99 are gone
    IntMatrix data(250, 1);
    FloatMatrix reliab(250, 1);
    ASSERT_EQ(reader.getData(0, 250, data, reliab, error), 230);
    EXPECT_EQ(reliab(229, 0), 1.0f);
    EXPECT_EQ(data(229, 0), e.value(0, 79));
    EXPECT_EQ(reliab(230, 0), 0.0f);
    EXPECT_EQ(reliab(249, 0), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Markers, annotations, video

TEST_F(AlmerinTest, MarkersFromEveryTable)
{
    Almerin reader;
    const QString comment40 = QString(40, QLatin1Char('c'));
    QDir().mkpath(dir + "/m");
    // Only video 7 has a file. The entry for file 8 in the recipe finds none and yields no marker.
    QuorvexTest::writeFile(dir + "/m/VID_7.AVI", "x");
    QString error;
    const QString path = dir + "/m/rec.TRC";
    ASSERT_TRUE(MicromedFixture::write(
        path,
        {{"channels", 2},
         {"frames", 10},
         {"notes", QJsonArray{QJsonArray{5, ""}, QJsonArray{6, comment40}}},
         {"flags", pairs({{10, 30}, {11, 0}, {0, 5}, {12, 13}})},
         {"video", QJsonArray{QJsonArray{1500, 2000, 7}, QJsonArray{0, 10, 8}}},
         {"event_a", QJsonObject{{"desc", "Seizure A"}, {"items", pairs({{20, 25}, {0, 0}, {40, 41}})}}},
         {"event_b", QJsonObject{{"desc", "B"}, {"items", pairs({{30, 0}})}}},
         {"triggers", pairs({{3, -1}, {4, 12}})}},
        error));
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    std::vector<markersStruct> m;
    reader.getMarkerVector(m);
    struct Want
    {
        int kind;
        qint64 position, duration;
        QString text;
    };
    // The markers come table by table, not sorted by position. A begin of 0 ends a table: after
    // the flag (0, 5) the flag (12, 13) no longer counts, and after (0, 0) the event (40, 41) is
    // left out. The duration is end - begin, 30 - 10 = 20, and an end of 0 means duration 0. A
    // note without text is still reported, and a trigger's value becomes its text.
    const std::vector<Want> want{
        {40, 5, 0, ""},           {40, 6, 0, comment40},         {41, 10, 20, "Flag"},
        {41, 11, 0, "Flag"},      {42, 384, 512, "Dvideo: file 7"}, {43, 20, 5, "Seizure A"},
        {44, 30, 0, "B"},         {45, 3, 0, "-1"},              {45, 4, 0, "12"},
    };
    ASSERT_EQ(m.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].kind, want[i].kind);
        EXPECT_EQ(m[i].position, want[i].position);
        EXPECT_EQ(m[i].duration, want[i].duration);
        EXPECT_EQ(m[i].text, want[i].text);
    }

    QList<AnnotationFromFile> annotations;
    // Called twice on purpose: the second call adds its nine entries behind the first nine.
    ASSERT_EQ(reader.getAnnotations(annotations, error), 0);
    ASSERT_EQ(reader.getAnnotations(annotations, error), 0);
    ASSERT_EQ(annotations.size(), 2 * int(want.size())) << "appended, not replaced";
    pt::ptime start;
    reader.getStartTime(start, error);
    // 10 samples at 256/s = 39.0625 ms, rounded to 39; 20 samples = 78.125 ms -> 78.
    EXPECT_EQ(annotations[2].begin, start + pt::milliseconds(39));
    EXPECT_EQ(annotations[2].end, start + pt::milliseconds(39 + 78));
    EXPECT_EQ(annotations[4].type, "DVideo");
    EXPECT_EQ(annotations[5].type, "EventA");
    EXPECT_EQ(annotations[6].type, "EventB");
    EXPECT_EQ(annotations[7].type, "Trigger");
}

TEST_F(AlmerinTest, VideoFilesAreFoundWhateverTheirLetterCase)
{
    QDir().mkpath(dir + "/v");
    QuorvexTest::writeFile(dir + "/v/VID_7.MP4", "x");    // no AVI: no marker, one entry
    QuorvexTest::writeFile(dir + "/v/vid_8.avi", "x");    // other letter case
    QuorvexTest::writeFile(dir + "/v/Vid_8.Mp4", "x");
    const QString path = dir + "/v/rec.trc";
    QString error;
    ASSERT_TRUE(MicromedFixture::write(
        path, {{"channels", 1}, {"frames", 10}, {"video", QJsonArray{QJsonArray{1500, 2000, 7}, QJsonArray{1000, 500, 8}, QJsonArray{0, 1, 9}}}},
        error));
    Almerin reader;
    ASSERT_EQ(open(reader, path, error), 0);
    std::vector<markersStruct> m;
    reader.getMarkerVector(m);
    // Only an AVI file gives a marker. Video 7 has just an MP4 and is left out, while video 8 is
    // found although its name is in lower case.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Dvideo: file 8");

    QVector<VideoInformation> videos(1);
    ASSERT_EQ(reader.getVideoInformation(videos, error), 0);
    // The entry already there plus one for each file found: the MP4 of video 7 and both files of
    // video 8. Video 9 has no file and adds nothing. Names are reported as they are written on
    // disk, so they can be opened on a file system that tells letter cases apart.
    ASSERT_EQ(videos.size(), 4) << "appended after the existing entry";
    pt::ptime start;
    reader.getStartTime(start, error);
    EXPECT_EQ(videos[1].fileName, "VID_7.MP4");
    EXPECT_EQ(videos[1].folder, QDir(dir + "/v").absolutePath());
    EXPECT_EQ(videos[1].begin, start + pt::milliseconds(1500));
    EXPECT_EQ(videos[1].end, start + pt::milliseconds(3500));
    EXPECT_EQ(videos[2].fileName, "vid_8.avi");
    EXPECT_EQ(videos[3].fileName, "Vid_8.Mp4");
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(QFileInfo(videos[i].folder + "/" + videos[i].fileName).isFile());
}

TEST_F(AlmerinTest, VideoTimesBecomeSamplesExactly)
{
    // Milliseconds to samples in whole numbers: 145 ms at 400/s is sample 58 exactly, where a
    // floating-point product falls just below and truncates to 57; likewise 1005 ms at 1000/s
    // and 2002 ms at 500/s. Fractions of a sample are still cut off.
    const struct
    {
        int rate;
        int beginMs, durationMs;
        qint64 position, duration;
    } cases[] = {
        {400, 145, 2005, 58, 802},
        {1000, 1005, 1001, 1005, 1001},
        {500, 2002, 2006, 1001, 1003},
        {2048, 4095, 1, 8386, 2},
        {256, 1, 3, 0, 0},
    };
    // Each rate gets its own folder and its own companion file, since the marker checked below
    // exists only when the AVI file is there.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        const QString folder = dir + "/rate" + QString::number(c.rate);
        QDir().mkpath(folder);
        QuorvexTest::writeFile(folder + "/VID_7.AVI", "x");
        const QString path = folder + "/rec.TRC";
        QString error;
        ASSERT_TRUE(MicromedFixture::write(path,
                                           {{"channels", 1},
                                            {"frames", 10},
                                            {"rate", c.rate},
                                            {"video", QJsonArray{QJsonArray{c.beginMs, c.durationMs, 7}}}},
                                           error));
        Almerin reader;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        std::vector<markersStruct> m;
        reader.getMarkerVector(m);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].position, c.position);
        EXPECT_EQ(m[0].duration, c.duration);

        QVector<VideoInformation> videos;
        ASSERT_EQ(reader.getVideoInformation(videos, error), 0);
        ASSERT_EQ(videos.size(), 1);
        pt::ptime start;
        reader.getStartTime(start, error);
        // Back to milliseconds, rounded to the nearest.
        const auto ms = [&](qint64 samples) { return qint64(std::floor(double(samples) * 1000.0 / c.rate + 0.5)); };
        // The video's times are derived from whole samples, not taken from the stored
        // milliseconds. At 2048/s the stored 4095 ms become sample 8386, which lies at 4094.7 ms
        // and rounds back to 4095. At 256/s the stored 1 ms and 3 ms both fall below one sample
        // and come back as 0.
        EXPECT_EQ(videos[0].begin, start + pt::milliseconds(ms(c.position)));
        EXPECT_EQ(videos[0].end, videos[0].begin + pt::milliseconds(ms(c.duration)));
    }
}

// ---------------------------------------------------------------------------------------------
// Impedances

TEST_F(AlmerinTest, Type4ImpedancesAtBeginAndEnd)
{
    struct Case
    {
        int channels;
        int byte;
        int value;
        const char *text;
    };
    // A byte counts 100 ohms, so 53 is 5300 and shown as 5.3 kOhm, while 255 means not measured
    // and gives -1. The upper limit depends on the number of channels: 180 is shown as 18.0 kOhm
    // with 32 channels but lies above the limit of 17.6 with 24. Only the text is capped; the
    // value stays 18000.
    const Case cases[] = {
        {32, 53, 5300, "5.3 kOhm"},       {32, 255, -1, "No measurement"}, {24, 180, 18000, "> 17.6 kOhm"},
        {24, 201, 20100, "> 17.6 kOhm"}, {32, 180, 18000, "18.0 kOhm"},   {32, 201, 20100, "> 20.0 kOhm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Almerin reader;
        openSpec(reader, "imp.TRC",
                 {{"channels", c.channels}, {"frames", 256 * 10}, {"bytes", 1},
                  {"imp_begin", QJsonArray{53, c.byte}}, {"imp_end", QJsonArray{255}}});
        QList<ImpedanceFromFile> imp;
        // Preset to show that a successful call clears the error text.
        QString error = "stale";
        ASSERT_EQ(reader.getImpedance(imp, error), 0);
        EXPECT_TRUE(error.isEmpty());
        // The end table holds nothing but 255, and a table without a single measurement adds no
        // entry. The one that remains is the begin table, dated at the start of the recording.
        ASSERT_EQ(imp.size(), 1) << "the end table measured nothing";
        EXPECT_EQ(imp[0].channels.size(), c.channels);
        EXPECT_EQ(imp[0].values[0], 5300);
        EXPECT_EQ(imp[0].values[1], c.value);
        EXPECT_EQ(imp[0].valueTexts[1], c.text);
        pt::ptime start;
        reader.getStartTime(start, error);
        EXPECT_EQ(imp[0].time, start);
    }
}

TEST_F(AlmerinTest, LongRecordingsDoNotDriftInDoublePrecision)
{
    // 2^24 + 1 samples at one sample per second: a single-precision quotient would say 2^24.
    const qint64 frames = (qint64(1) << 24) + 1;
    QJsonObject recipe{{"channels", 1}, {"frames", 0}, {"bytes", 1}, {"rate", 1},
                     {"imp_end", QJsonArray{10}},
                     {"notes", QJsonArray{QJsonArray{double(frames), "late"}}}};
    const QString path = make("long.TRC", recipe);
    const qint64 size = QFileInfo(path).size();
    // The recording is written without frames and then lengthened. With one channel of one byte
    // each added byte is one frame, so the file need not be generated sample by sample.
    ASSERT_TRUE(QFile::resize(path, size + frames));
    Almerin reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    pt::ptime start;
    reader.getStartTime(start, error);
    QList<ImpedanceFromFile> imp;
    ASSERT_EQ(reader.getImpedance(imp, error), 0);
    ASSERT_EQ(imp.size(), 1);
    // The end table is dated at the end of the recording, 16777217 s after the start. Single
    // precision has 24 bits for the number and cannot hold 2^24 + 1, so the last second would be
    // lost.
    EXPECT_EQ(imp[0].time, start + pt::seconds(long(frames)));
    QList<AnnotationFromFile> annotations;
    ASSERT_EQ(reader.getAnnotations(annotations, error), 0);
    ASSERT_EQ(annotations.size(), 1);
    EXPECT_EQ(annotations[0].begin, start + pt::seconds(long(frames)));
}

TEST_F(AlmerinTest, EndImpedanceOfAnHourLongRecording)
{
    const QString path = make("hour.TRC", {{"channels", 1}, {"frames", 0}, {"bytes", 1}, {"rate", 256},
                                           {"imp_end", QJsonArray{20}}});
    // 921600 one-byte frames at 256 per second are exactly 3600 s.
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() + 921600));
    Almerin reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    QList<ImpedanceFromFile> imp;
    ASSERT_EQ(reader.getImpedance(imp, error), 0);
    ASSERT_EQ(imp.size(), 1);
    pt::ptime start;
    reader.getStartTime(start, error);
    EXPECT_EQ(imp[0].time, start + pt::seconds(3600));
    EXPECT_EQ(imp[0].valueTexts[0], "2.0 kOhm");
}

TEST_F(AlmerinTest, Type5ImpedanceMeasurements)
{
    struct Case
    {
        const char *name;
        QJsonArray times;
        QJsonArray blocks;
        std::vector<qint64> samples;  // of the reported measurements
        std::vector<QStringList> texts;
    };
    // Values count tenths of a kilohm: 10 is 1.0 kOhm and 6401 lies above the limit of 640.0. Both
    // 0 and 65535 mean no measurement, and a block holding only these is left out, as in the last
    // case. The list of times ends at 0xFFFFFFFF or at a 0 after the first entry; a 0 in first
    // place is a valid time, the start of the recording.
    const Case cases[] = {
        {"two", {0, 5120, 0xFFFFFFFFu * 1.0}, {QJsonArray{10, 0}, QJsonArray{6401, 6400}}, {0, 5120},
         {{"1.0 kOhm", "No measurement"}, {"> 640.0 kOhm", "640.0 kOhm"}}},
        {"second_zero", {0, 0, 5120}, {QJsonArray{10, 0}, QJsonArray{11, 11}, QJsonArray{12, 12}}, {0},
         {{"1.0 kOhm", "No measurement"}}},
        {"unmeasured_skipped", {100, 200}, {QJsonArray{0, 65535}, QJsonArray{0, 3}}, {200},
         {{"No measurement", "0.3 kOhm"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Almerin reader;
        openSpec(reader, "imp5.TRC",
                 {{"type", 5}, {"channels", 2}, {"frames", 16}, {"imp5", QJsonObject{{"times", c.times}, {"blocks", c.blocks}}}});
        QList<ImpedanceFromFile> imp;
        QString error;
        ASSERT_EQ(reader.getImpedance(imp, error), 0);
        ASSERT_EQ(std::size_t(imp.size()), c.samples.size());
        pt::ptime start;
        reader.getStartTime(start, error);
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_EQ(imp[int(i)].valueTexts, c.texts[i]);
            // The times are sample numbers: 5120 at 256 per second is 20 s, and 200 is 781250
            // microseconds.
            EXPECT_EQ(imp[int(i)].time, start + pt::microseconds(c.samples[i] * 1000000 / 256));
        }
    }
    // In a discontinuous file the measurement is dated through the gaps.
    Almerin reader;
    openSpec(reader, "imp5seg.TRC",
             {{"type", 5}, {"channels", 1}, {"frames", 1000}, {"segments", pairs({{100, 0}, {2000, 500}})},
              {"imp5", QJsonObject{{"times", QJsonArray{500}}, {"blocks", QJsonArray{QJsonArray{7}}}}}});
    QList<ImpedanceFromFile> imp;
    QString error;
    ASSERT_EQ(reader.getImpedance(imp, error), 0);
    ASSERT_EQ(imp.size(), 1);
    pt::ptime start;
    reader.getStartTime(start, error);
    // The measurement at stored sample 500 belongs to row 2000 of the time line and is dated
    // 7.8125 s after the start, like any other sample of that segment.
    EXPECT_EQ(imp[0].time, start + pt::microseconds(2000LL * 1000000 / 256));
}

// The time of a file sample is the exact time truncated to the microsecond at rates whose sample
// times are no binary fractions: sample 789 at 1000/s lies at 0.789 s, not at 0.788999 s.
TEST_F(AlmerinTest, SampleTimesAtDecimalRatesLandOnTheMicrosecond)
{
    const struct
    {
        int rate;
        qint64 sample;
        qint64 microseconds;
    } cases[] = {
        {1000, 789, 789000}, {2000, 199976, 99988000}, {250, 3, 12000}, {500, 123457, 246914000}, {3, 1, 333333},
    };
    // The files have only 4 frames, while the samples asked for go up to 199976: the time is
    // computed from the number alone and not limited to the recording. Sample 1 at 3 per second
    // gives 333333 microseconds, with the rest cut off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample);
        Almerin reader;
        openSpec(reader, "rate.TRC", {{"type", 5}, {"channels", 1}, {"frames", 4}, {"rate", c.rate}});
        pt::ptime start, t;
        QString error;
        ASSERT_EQ(reader.getStartTime(start, error), 0);
        ASSERT_EQ(AlmerinTestAccess::timeOfSample(reader, c.sample, t), 0);
        EXPECT_EQ(t - start, pt::microseconds(c.microseconds));
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile files

TEST_F(AlmerinTest, HostileHeadersGiveClearErrors)
{
    // Refused on opening, reader left closed.
    {
        const QString path = make("many.TRC", {{"channels", 2}, {"frames", 4}});
        // The channel count is the 16-bit field at byte 142. The file itself is built for two
        // channels, so the refusal must come from the number alone, before any table is read for
        // 300 of them.
        patch(path, 142, le16(300));
        Almerin reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_TRUE(error.contains("300 channels; at most 256")) << error.toStdString();
        int n;
        EXPECT_EQ(reader.getNumberOfChannels(n, error), -1);
    }
    {
        Almerin reader;
        const QString path = make("order.TRC", {{"channels", 2}, {"frames", 4}, {"order", QJsonArray{0, 700}}});
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_TRUE(error.contains("Channel 1 names electrode entry 700")) << error.toStdString();
    }
    // Multiplexer 0: no sample count, no samples, no division by zero.
    {
        Almerin reader;
        // Such a file opens, because the frame size is only needed for counting and reading
        // samples. These two calls have to refuse it themselves.
        openSpec(reader, "mux0.TRC", {{"channels", 2}, {"frames", 4}, {"multiplexer", 0}});
        QString error;
        qint64 n = 0;
        EXPECT_EQ(reader.getNumberOfSamples(n, error), -1);
        EXPECT_EQ(error, "Almerin::getNumberOfSamples() failed: Head.Multiplexer is = 0.");
        IntMatrix data(4, 2);
        FloatMatrix reliab(4, 2);
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1);
    }
    // A frame too small for the channels.
    {
        Almerin reader;
        // Four channels of two bytes need 8 bytes, but the header claims 6 per frame. Read like
        // that, the last channel would take its samples from the following frame.
        openSpec(reader, "mux_small.TRC", {{"channels", 4}, {"frames", 4}, {"multiplexer", 6}});
        QString error;
        IntMatrix data(4, 4);
        FloatMatrix reliab(4, 4);
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1);
        EXPECT_TRUE(error.contains("cannot hold")) << error.toStdString();
    }
    // A rate beyond the fraction's range.
    {
        Almerin reader;
        // 65535 * 65535 = 4294836225 is above 2147483647, the largest 32-bit int, so the product
        // has to be formed in a wider type and refused. Annotations fail with it, since their
        // times depend on the rate.
        openSpec(reader, "rate.TRC", {{"channels", 1}, {"frames", 4}, {"rate", 65535}, {"coef", QJsonArray{65535}}});
        Rational::Rational<int> rate;
        QString error;
        EXPECT_EQ(reader.getSamplesPerSecond(rate, error), -1);
        QList<AnnotationFromFile> annotations;
        EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    }
    // Sampling rate 0: times cannot be computed, and nothing divides by zero.
    {
        Almerin reader;
        openSpec(reader, "rate0.TRC", {{"channels", 1}, {"frames", 4}, {"rate", 0}, {"notes", QJsonArray{QJsonArray{1, "n"}}},
                                       {"imp_end", QJsonArray{10}}});
        QString error;
        QList<AnnotationFromFile> annotations;
        EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
        QList<ImpedanceFromFile> imp;
        // Unlike the annotations, the impedances are still delivered when the rate is 0. Only the
        // time is marked as unknown, so callers have to test for not_a_date_time before they
        // calculate with it.
        ASSERT_EQ(reader.getImpedance(imp, error), 0);
        ASSERT_EQ(imp.size(), 1);
        EXPECT_TRUE(imp[0].time.is_not_a_date_time());
    }
}

TEST_F(AlmerinTest, LargeMultiplexerAndAreasPastTheEndAreHarmless)
{
    // Frames padded far beyond one sample per channel: the frame stride is the Multiplexer.
    {
        MicromedFixture::Expected e;
        Almerin reader;
        // Each frame takes 65535 bytes, of which the two channels fill the first four. The second
        // frame therefore begins 65535 bytes after the first, at an odd distance.
        openSpec(reader, "mux_big.TRC", {{"channels", 2}, {"frames", 70}, {"multiplexer", 65535}}, &e);
        IntMatrix data(70, 2);
        FloatMatrix reliab(70, 2);
        QString error;
        ASSERT_EQ(reader.getData(0, 70, data, reliab, error), 70);
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(data(i, 1), e.value(1, i));
    }
    // Every area descriptor points past the end of the file with the largest lengths.
    {
        const QString path = make("areas.TRC", {{"channels", 2}, {"frames", 8}});
        QByteArray descriptors;
        for (int i = 0; i < 15; ++i)
            descriptors += QByteArray("AREA    ") + le32(0xFFFFFF00u) + le32(0xFFFFFFFFu);
        // The 15 descriptors of 16 bytes fill bytes 176 to 415. Start and length are so large that
        // their sum needs more than 32 bits: 4294967040 + 4294967295 - 1 = 8589934334, as in the
        // message below. Wrapped to 32 bits, the end would come out before the start.
        patch(path, 176, descriptors);
        Almerin reader;
        QString error;
        // Refused for what it is, the first table it needs lying past the end, without a read there.
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_TRUE(error.startsWith("Almerin::openFile: The header's order area (bytes 4294967040 to 8589934334) "
                                     "reaches past the end of the file"))
            << error.toStdString();
    }
}

TEST_F(AlmerinTest, PositionsBeyondFourGibibytes)
{
    // A sparse file of more than 2^31 frames: positions and counts must not wrap.
    const QString path = make("big.TRC", {{"channels", 1}, {"frames", 0}, {"bytes", 2}});
    const qint64 dataStart = QFileInfo(path).size();
    const qint64 frames = (qint64(1) << 31) + 1000;
    if (!QFile::resize(path, dataStart + 2 * frames))
        GTEST_SKIP() << "the scratch file system cannot hold a sparse file of 4 GiB";
    const qint64 target = (qint64(1) << 31) + 500;
    // The one non-zero sample lies 4294968296 bytes after the data start. Wrapped to 32 bits, the
    // offset would be 1000 and the read would find the zeros of frame 500.
    patch(path, dataStart + 2 * target, le16(0xBEEF));
    Almerin reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    qint64 n = 0;
    ASSERT_EQ(reader.getNumberOfSamples(n, error), 0);
    EXPECT_EQ(n, frames);
    IntMatrix data(3, 1);
    FloatMatrix reliab(3, 1);
    // The neighbours on both sides are zeros of the sparse file, so a position that is off by one
    // frame shows as well. 0xBEEF comes back as 48879: two-byte samples are unsigned.
    ASSERT_EQ(reader.getData(target - 1, 3, data, reliab, error), 3);
    EXPECT_EQ(data(0, 0), 0);
    EXPECT_EQ(data(1, 0), 0xBEEF);
    EXPECT_EQ(data(2, 0), 0);
    QFile::remove(path);
}

TEST_F(AlmerinTest, LifecycleAndOperationsWithoutAFile)
{
    Almerin reader;
    QString error;
    EXPECT_EQ(reader.closeFile(error), -1);
    EXPECT_EQ(error, "Almerin::closeFile: File can't be closed, because it is not opened - Filename: ");
    pt::ptime start;
    EXPECT_EQ(reader.getStartTime(start, error), -1);
    EXPECT_EQ(error, "Almerin::getStartTime() failed: no file is currently open.");
    QMap<qint64, qint64> leaks;
    // Without a file this call reports success, unlike the others tested here, so its result does
    // not tell whether a file is open.
    EXPECT_EQ(reader.getLeaks(leaks, error), 0);
    error = "kept";
    QList<AnnotationFromFile> annotations;
    EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    // getAnnotations returns -1 here without setting a text. The caller's error string keeps
    // whatever it held before, so it must not be shown as the reason of this failure.
    EXPECT_EQ(error, "kept");
    IntMatrix m(1, 1);
    EXPECT_EQ(reader.getNewData(1, m, error), -1);

    // Reopening another file replaces everything of the first.
    openSpec(reader, "a.TRC", {{"channels", 3}, {"frames", 10}, {"segments", pairs({{20, 0}})}, {"surname", "First"}});
    // Opened over the first file without closing it. The second has no segments, so a map left
    // over from the first would show at once: the count would be 30, from row 20 plus 10 frames,
    // instead of 10.
    openSpec(reader, "b.TRC", {{"channels", 2}, {"frames", 10}, {"surname", "Second"}});
    int n = 0;
    reader.getNumberOfChannels(n, error);
    EXPECT_EQ(n, 2);
    qint64 samples = 0;
    reader.getNumberOfSamples(samples, error);
    EXPECT_EQ(samples, 10);
    QString label, first, last, birth;
    reader.getPatientInfo(label, first, last, birth, error);
    EXPECT_EQ(last, "Second");
    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(reader.getNumberOfSamples(samples, error), -1);
}

}  // namespace
