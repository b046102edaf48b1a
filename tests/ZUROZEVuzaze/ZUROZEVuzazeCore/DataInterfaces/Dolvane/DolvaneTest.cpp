// The EMS reader against recordings written by tests/fixtures/ems_fixture.py, with event files
// and marker databases made by the sqlite3 tool: samples, markers and impedance measurements
// are compared, through DataIF, with what the generator computed; the reader's own operations
// are tested on the class.
#include "Dolvane.h"

#include "DataIF.h"
#include "HulvoEmsFixture.h"
#include "QuorvexTest.h"
#include "ReaderLogPaths.h"
#include "ReaderVectorWidths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <functional>

// C linkage keeps the names unmangled, so these declarations must match the definitions in linkage
// as well as in signature. A reader from the first function goes back through the second, as the
// last test does.
extern "C" DataIFCommon *orvCreateDataInterface();
extern "C" void orvDestroyDataInterface(DataIFCommon *reader);

// Gives the tests the reader's running count of block reads. It stands outside the unnamed
// namespace because a type in there would be a different one in each translation unit.
struct DolvaneTestAccess
{
    static qint64 blockReads(const Dolvane &d) { return d.blockReads; }
};

namespace {

using ShortMatrix = boost::numeric::ublas::matrix<short, boost::numeric::ublas::column_major>;
using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
using Expected = HulvoEmsFixture::Expected<short>;
namespace pt = boost::posix_time;

// Collects the log lines of one test, from every thread.
class LogCapture
{
public:
    // The line store is shared by all captures, so a new one begins by emptying it. Create it
    // right before the calls under test: what was logged earlier is gone, and an outer capture
    // would lose its lines too.
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler found at construction, so nested captures have to end in reverse
    // order, as scoped objects do. The collected lines stay until the next capture clears them.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy taken under the lock, so callers can walk the lines while other threads go on
    // logging.
    static QStringList snapshot()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool contains(const QString &text) const
    {
        for (const QString &l : snapshot())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // Qt takes a plain function as handler, with no object to pass along, so the mutex and the
    // lines are static. As function-local statics they are built on first use, which the language
    // makes thread-safe.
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
    // Keeps the text of messages of any severity and drops type and context. Nothing is passed to
    // the previous handler, so captured lines do not appear in the test's output. QMutex is not
    // recursive: logging while holding the lock would deadlock.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker lock(&mutex());
        lines() << msg;
    }
    QtMessageHandler m_previous;
};

QString eventsJson(const QStringList &events) { return "[" + events.join(",") + "]"; }
// The time is day, month, year, hour, minute, second and a fraction of the second. The text goes
// into the JSON as it is, so a quotation mark or backslash in it would have to be escaped by the
// caller.
QString marker(const QString &text, const QString &time = "1,2,2020,10,0,5,250")
{
    return QStringLiteral("{\"type\":\"marker\",\"text\":\"%1\",\"time\":[%2]}").arg(text, time);
}
// The values are a bare comma-separated list, one number for each channel of the recording; most
// tests here use the four-channel default.
QString impedance(const QString &values, const QString &time = "1,2,2020,10,0,6,0")
{
    return QStringLiteral("{\"type\":\"impedance\",\"values\":[%1],\"time\":[%2]}").arg(values, time);
}
// An event given only by its type code and payload length. It lets a test place known types the
// reader must step over, and types it does not know.
QString rawEvent(int code, int length)
{
    return QStringLiteral("{\"type\":\"raw\",\"code\":%1,\"length\":%2}").arg(code).arg(length);
}

// Writes recordings with their companion files and opens them, either on the class or through
// DataIF. The directory is new for each test, because the reader finds companions by name and
// would otherwise pick up those of another test.
class DolvaneTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("dolvane")); }

    // Writes one recording and returns its path. A caller that wants to compare passes pointers,
    // and the generator then also writes what it computed to files beside the recording, which are
    // read back here. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value; a failed write therefore still returns the path.
    QString make(const QString &name, QStringList options, Expected *expected = nullptr, QJsonObject *events = nullptr)
    {
        const QString path = dir + "/" + name;
        if (expected)
            options << "--expected" << path + ".expected";
        if (events)
            options << "--expected-events" << path + ".json";
        QString error;
        EXPECT_TRUE(HulvoEmsFixture::writeEms(path, options, error)) << error.toStdString();
        if (expected) {
            EXPECT_TRUE(HulvoEmsFixture::readExpected(path + ".expected", false, *expected));
        }
        if (events)
            *events = HulvoEmsFixture::readJson(path + ".json");
        return path;
    }

    // The path is taken by value because openFile wants a modifiable string. The gain and offset
    // of the fixture are overwritten by each open, so they describe the recording opened last.
    int open(Dolvane &reader, QString path, QString &error)
    {
        QString options;
        return reader.openFile(path, gain, offset, error, options);
    }

    // The markers and measurements through the wrapper against the generator's JSON.
    void compareEvents(DataIF &dataIF, const QJsonObject &expected)
    {
        QString error;
        QList<AnnotationFromFile> annotations;
        // An entry placed in the list beforehand tells appending from replacing: the markers must
        // follow it, hence the index i + 1 below.
        AnnotationFromFile earlier;
        earlier.text = "earlier";
        annotations << earlier;
        // An ASSERT in this helper ends only the helper; the calling test goes on after it.
        ASSERT_EQ(dataIF.getAnnotations(annotations, error), 0) << error.toStdString();
        const QJsonArray a = expected.value("annotations").toArray();
        ASSERT_EQ(annotations.size(), a.size() + 1);
        EXPECT_EQ(annotations[0].text, "earlier") << "annotations are appended";
        for (int i = 0; i < a.size(); ++i) {
            const QJsonObject o = a[i].toObject();
            const AnnotationFromFile &x = annotations[i + 1];
            EXPECT_EQ(x.begin, pt::time_from_string(o.value("time").toString().toStdString())) << i;
            // Markers are points in time, so both ends are the same.
            EXPECT_EQ(x.end, x.begin);
            EXPECT_EQ(x.text, o.value("text").toString());
            EXPECT_EQ(x.type, o.value("type").toString());
        }

        // The opposite rule to the markers: the empty entry put in here must be gone, so the sizes
        // are equal without the extra one.
        QList<ImpedanceFromFile> impedances;
        impedances << ImpedanceFromFile();
        ASSERT_EQ(dataIF.getImpedance(impedances, error), 0) << error.toStdString();
        const QJsonArray m = expected.value("impedances").toArray();
        ASSERT_EQ(impedances.size(), m.size()) << "the list is replaced";
        for (int i = 0; i < m.size(); ++i) {
            const QJsonObject o = m[i].toObject();
            const ImpedanceFromFile &x = impedances[i];
            EXPECT_EQ(x.time, pt::time_from_string(o.value("time").toString().toStdString())) << i;
            QStringList channels, texts;
            QList<int> values;
            for (const QJsonValue v : o.value("channels").toArray())
                channels << v.toString();
            for (const QJsonValue v : o.value("values").toArray())
                values << v.toInt();
            for (const QJsonValue v : o.value("texts").toArray())
                texts << v.toString();
            EXPECT_EQ(x.channels, channels) << i;
            EXPECT_EQ(x.values, values) << i;
            EXPECT_EQ(x.valueTexts, texts) << i;
        }
    }

    QString dir;
    // One entry for each channel once a file is open.
    DataIFCommon::FloatVector gain, offset;
};

// One recording and the way it is read. The last field repeats the generator's --additional value,
// which is 1 where the options do not name it, so the test can work out which channels have a word
// in the frame.
struct SampleCase
{
    const char *name;
    QStringList options;
    // Frames asked for in one request.
    int chunk;
    int additional;
};

TEST_F(DolvaneTest, DeliversEveryFrameAsWritten)
{
    const SampleCase cases[] = {
        {"S0001.EMS", {}, 100, 1},
        // 10 s of 32 channels and 100 bytes more: the partial second is not counted.
        {"S0032.EMS", {"--channels", "32", "--seconds", "10", "--extra-bytes", "100"}, 1000, 1},
        // No additional word: the last channel has no word in the frame.
        {"S00K0.EMS", {"--additional", "0"}, 256, 0},
        {"S00K2.EMS", {"--additional", "2", "--pad", "10"}, 300, 2},
        {"s0lower.ems", {"--rate", "500", "--seconds", "2", "--gains", "0.1,2,3e-3,7"}, 333, 1},
        // Whole groups of eight channels and some left over, in requests that end inside a group
        // of frames; without the additional word the frame ends right after channel 16's
        // predecessor, so channel 16 must come back empty.
        {"S0019.EMS", {"--channels", "19", "--seconds", "3"}, 123, 1},
        {"S0017.EMS", {"--channels", "17", "--seconds", "2", "--additional", "0"}, 77, 0},
    };
    for (const SampleCase &sc : cases) {
        SCOPED_TRACE(sc.name);
        Expected e;
        const QString path = make(QString::fromLatin1(sc.name), sc.options, &e);
        DataIF dataIF;
        QString error;
        ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
        EXPECT_EQ(dataIF.getInterfaceType(), "EMS");
        qint64 frames = 0;
        ASSERT_EQ(dataIF.getNumberOfSamples(frames, error), 0);
        EXPECT_EQ(frames, e.samples);
        // The gain vector must have been sized to the channel count; the offsets are read by index
        // right after, so this has to stop the test if it fails.
        ASSERT_EQ(gain.size(), std::size_t(e.channels));
        for (int c = 0; c < e.channels; ++c)
            EXPECT_EQ(offset(c), 0.0f);
        // The number of channels that deliver samples. With 17 channels and no additional word it
        // is min(17, 16) = 16, so the last one must have reliability 0; with one or two additional
        // words it is the full count.
        const int shown = std::min(e.channels, e.channels + sc.additional - 1);

        // Fetches one range into matrices of exactly that size and checks samples and reliability
        // together. A failed ASSERT leaves only this lambda.
        auto compare = [&](qint64 first, int count) {
            ShortMatrix data(count, e.channels);
            FloatMatrix reliab(count, e.channels);
            ASSERT_EQ(dataIF.getData(first, count, data, reliab, error), count) << error.toStdString();
            for (int c = 0; c < e.channels; ++c)
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(data(i, c), e.value(c, first + i)) << "channel " << c << " frame " << first + i;
                    ASSERT_EQ(reliab(i, c), c < shown ? 1.0f : 0.0f) << "channel " << c << " frame " << first + i;
                }
        };
        // The last request is shortened to what is left: 1000 frames in steps of 333 give three
        // full requests and one of a single frame.
        for (qint64 first = 0; first < e.samples; first += sc.chunk)
            compare(first, int(std::min<qint64>(sc.chunk, e.samples - first)));
        // The whole recording in one request must give the same as the pieces.
        compare(0, int(e.samples));

        // Matrices of more than 16 MB are written with non-temporal stores where a column is
        // aligned; an odd row count leaves every other column unaligned. The same values, and
        // the rows after the last frame cleared.
        {
            // A short and a float take 6 bytes a cell, so this gives about 17 MiB for the two
            // matrices together. For 32 channels the division yields 92842, and setting the lowest
            // bit makes it 92843.
            const int rows = int((qint64(17) << 20) / (6 * e.channels)) | 1;
            // Filled with 9, so a cell the reader did not write stands out from both a sample and
            // a cleared row.
            ShortMatrix large(rows, e.channels, 9);
            FloatMatrix largeReliab(rows, e.channels, 9.0f);
            // The request begins at frame 3 and asks for far more rows than there are frames; the
            // result is the number of frames delivered, not the number of rows asked for.
            const int count = int(e.samples - 3);
            ASSERT_EQ(dataIF.getData(3, rows, large, largeReliab, error), count) << error.toStdString();
            for (int c = 0; c < e.channels; ++c) {
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(large(i, c), e.value(c, 3 + i)) << "channel " << c << " frame " << 3 + i;
                    ASSERT_EQ(largeReliab(i, c), c < shown ? 1.0f : 0.0f) << "channel " << c << " frame " << 3 + i;
                }
                // Looking at one row in 101 keeps the check of the long tail cheap.
                for (int i = count; i < rows; i += 101) {
                    ASSERT_EQ(large(i, c), 0) << "channel " << c << " row " << i;
                    ASSERT_EQ(largeReliab(i, c), 0.0f) << "channel " << c << " row " << i;
                }
            }
        }

        // Past the end: the rows from the last frame on stay 0 with reliability 0.
        ShortMatrix data(5, e.channels, 9);
        FloatMatrix reliab(5, e.channels, 9.0f);
        // Two of the five frames exist, which is a short success and not a failure.
        EXPECT_EQ(dataIF.getData(e.samples - 2, 5, data, reliab, error), 2);
        EXPECT_EQ(data(1, 0), e.value(0, e.samples - 1));
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(data(i, 0), 0);
            EXPECT_EQ(reliab(i, 0), 0.0f);
        }
        // A request that starts exactly at the end is valid and delivers nothing.
        EXPECT_EQ(dataIF.getData(e.samples, 1, data, reliab, error), 0);
    }
    // 10 x 256 frames of 34 words and 100 bytes more: 2560 frames.
    Expected e;
    // The 100 extra bytes would hold one more frame of 68 bytes, but a frame count is made of
    // whole seconds only.
    make("S2560.EMS", {"--channels", "32", "--seconds", "10", "--extra-bytes", "100"}, &e);
    EXPECT_EQ(e.samples, 2560);
}

TEST_F(DolvaneTest, EveryVectorWidthGivesTheSameValues)
{
    // The reader copies with the widest vectors the processor has; the variable lowers that, so
    // that each narrower path is checked here too. The wide paths take groups of eight channels
    // and 32 frames and, written around the caches, begin where the columns' stores fill whole
    // lines; the channels past the last group, the frames before that point and after the last
    // group, and the next read block (which starts elsewhere in a line) go other ways.
    const SampleCase cases[] = {
        {"S0027.EMS", {"--channels", "27", "--seconds", "120"}, 1000, 1},
        {"S0017.EMS", {"--channels", "17", "--seconds", "2", "--additional", "0"}, 77, 0},
    };
    // Removes the variable however the test ends, including when an ASSERT leaves it early;
    // otherwise later tests would go on with a narrowed width. It is unset, not put back to a
    // value it may have had.
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    for (const SampleCase &sc : cases) {
        SCOPED_TRACE(sc.name);
        Expected e;
        const QString path = make(QString::fromLatin1(sc.name), sc.options, &e);
        const int shown = std::min(e.channels, e.channels + sc.additional - 1);
        for (const char *level : ReaderVectorWidths::kLevels) {
            SCOPED_TRACE(level);
            // Chosen before the reader is created and the file opened, so nothing of this round
            // has run at the previous width.
            ReaderVectorWidths::select(level);
            DataIF dataIF;
            QString error;
            ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
            // Checks the delivered rows in full and the cleared rows behind them in steps of 101.
            // For matrices of exactly count rows the second loop has nothing to do.
            auto check = [&](const ShortMatrix &data, const FloatMatrix &reliab, qint64 first, int count) {
                for (int c = 0; c < e.channels; ++c) {
                    for (int i = 0; i < count; ++i) {
                        ASSERT_EQ(data(i, c), e.value(c, first + i)) << "channel " << c << " frame " << first + i;
                        ASSERT_EQ(reliab(i, c), c < shown ? 1.0f : 0.0f) << "channel " << c << " frame " << first + i;
                    }
                    for (int i = count; i < int(data.size1()); i += 101) {
                        ASSERT_EQ(data(i, c), 0) << "channel " << c << " row " << i;
                        ASSERT_EQ(reliab(i, c), 0.0f) << "channel " << c << " row " << i;
                    }
                }
            };
            for (qint64 first = 0; first < e.samples; first += sc.chunk) {
                const int count = int(std::min<qint64>(sc.chunk, e.samples - first));
                ShortMatrix data(count, e.channels);
                FloatMatrix reliab(count, e.channels);
                ASSERT_EQ(dataIF.getData(first, count, data, reliab, error), count) << error.toStdString();
                check(data, reliab, first, count);
            }
            // Matrices of more than 16 MB whose columns are a whole number of cache lines apart.
            const int rows = int((qint64(17) << 20) / (6 * e.channels)) & ~63;
            // Rounded down to a multiple of 64 rows, which is 128 bytes of shorts or 256 of
            // floats, so the columns all start at the same place in a cache line. For 27 channels
            // 110035 becomes 110016 rows, still more than 16 MB in all.
            ShortMatrix large(rows, e.channels, 9);
            FloatMatrix largeReliab(rows, e.channels, 9.0f);
            // Different first frames shift where the data begins within the file's cache lines
            // while the target stays the same, so the paths are met with different source
            // positions.
            for (const qint64 first : {qint64(0), qint64(5), qint64(18)}) {
                SCOPED_TRACE(first);
                const int count = int(e.samples - first);
                ASSERT_EQ(dataIF.getData(first, rows, large, largeReliab, error), count) << error.toStdString();
                check(large, largeReliab, first, count);
            }
        }
    }
}

TEST_F(DolvaneTest, ConsecutiveFramesAreReadInOneReadPerBlock)
{
    // 64 channels in frames of 66 words: 132 bytes a frame, 7943 frames in a block of 1 MiB.
    Expected e;
    const QString path = make("S0064.EMS", {"--channels", "64", "--seconds", "40", "--repeat-every", "997"}, &e);
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    // A block starts at the first frame asked for, not at a set place in the file: 7943 frames
    // from frame 100 still take one read. All 10240 frames take two, of 7943 and 2297. The last
    // case asks for 500 but only 240 are left, which is one read.
    const struct
    {
        qint64 first;
        int count;
        qint64 reads;
    } cases[] = {{0, 2560, 1}, {100, 7943, 1}, {0, 10240, 2}, {10000, 500, 1}};
    for (const auto &c : cases) {
        ShortMatrix data(c.count, 64);
        FloatMatrix reliab(c.count, 64);
        // The counter runs on for the life of the reader, so each case is judged by the
        // difference.
        const qint64 before = DolvaneTestAccess::blockReads(reader);
        const int expected = int(std::min<qint64>(c.count, e.samples - c.first));
        ASSERT_EQ(reader.getData(c.first, c.count, data, reliab, error), expected) << error.toStdString();
        EXPECT_EQ(DolvaneTestAccess::blockReads(reader) - before, c.reads) << c.first << "+" << c.count;
        // The last channel is the one to show a wrong frame width or a slip at the seam between
        // two blocks; every 97th frame is enough for that.
        for (int i = 0; i < expected; i += 97)
            ASSERT_EQ(data(i, 63), e.value(63, c.first + i)) << c.first + i;
    }
}

TEST_F(DolvaneTest, KindOfFileByName)
{
    // Both the ending and the first letter count. S0001.av1 is refused although it begins with S,
    // while S.av1x opens because .av1 is not its ending. A small s will do, but X.AV1 is not taken
    // for an average file, so that ending is matched by case. On Linux the name with backslashes
    // is a single file name that begins with C.
    const struct
    {
        const char *name;
        const char *error;  // nullptr: opens
    } cases[] = {
        {"s0001.EMS", nullptr},
        {"S.av1x", nullptr},
        {"R0001.EMS", "Dolvane::openFile: Reading of EEG raw data format 1. is not supported."},
        {"a0001.EMS", "Dolvane::openFile: Reading of EEG raw data format 1. is not supported."},
        {"S0001.av1", "Dolvane::openFile: Reading of average data format is not supported."},
        {"x.av1", "Dolvane::openFile: Reading of average data format is not supported."},
        {"X.AV1", "Dolvane::openFile: Not able to determine file format for file: "},
        {"C:\\data\\S1.EMS", "Dolvane::openFile: Not able to determine file format for file: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(QString::fromLatin1(c.name), {});
        Dolvane reader;
        QString error;
        const int rc = open(reader, path, error);
        if (!c.error) {
            EXPECT_EQ(rc, 0) << error.toStdString();
            continue;
        }
        EXPECT_EQ(rc, -1);
        // Compared by its beginning, since the text for an undetermined format goes on after the
        // colon.
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.error))) << error.toStdString();
        // A refused open must leave the reader as if no file had been opened, so later calls
        // report that and not stale facts.
        int channels = 0;
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), -1);
        EXPECT_EQ(error, "Dolvane::getNumberOfChannels: file is not open. Please open the file first.");
    }
    Dolvane reader;
    QString error;
    // A missing file whose name has a supported form: the name check passes and the failure comes
    // from opening it, with the full path in the text.
    EXPECT_EQ(open(reader, dir + "/S9999.EMS", error), -1);
    EXPECT_EQ(error, "Dolvane::openFile: Not able to open the EEG file: " + dir + "/S9999.EMS");
}

TEST_F(DolvaneTest, HeaderFacts)
{
    // The labels carry zero bytes at the start, in the middle and at the end. Only two references
    // are given for five channels; the others read as Avg.
    const QString path = make("S0100.EMS", {"--labels", "F\\x00p1,ekg,Ecg,EKG1,\\x00C3\\x00", "--channels", "5", "--refs",
                                            "A\\x001,A2", "--start", "65567,12,2019,25,0,7", "--gains",
                                            "0.5,0.1,2,4,8"});
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    // The header's 0.1 reaches the caller as a float, so the expected value is narrowed the same
    // way before comparing.
    EXPECT_EQ(gain(1), float(0.1));
    std::vector<QString> labels, references;
    ASSERT_EQ(dataIF.getChannelLabels(labels, error), 0);
    // Zero bytes are dropped wherever they stand and the text behind them is kept: a label cut at
    // the first one would be F instead of Fp1.
    EXPECT_EQ(labels, (std::vector<QString>{"Fp1", "ekg", "Ecg", "EKG1", "C3"}));
    ASSERT_EQ(dataIF.getReferenceElectrodes(references, error), 0);
    EXPECT_EQ(references, (std::vector<QString>{"A1", "A2", "Avg", "Avg", "Avg"}));
    std::vector<ElecType> types;
    ASSERT_EQ(dataIF.getChannelTypes(types, error), 0);
    // A channel counts as ECG only if its whole label is ekg or ecg, in any mix of cases. EKG1
    // merely begins that way and stays EEG.
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_ECG, ELEC_ECG, ELEC_EEG, ELEC_EEG}));
    Rational::Rational<int> rate;
    ASSERT_EQ(dataIF.getSamplesPerSecond(rate, error), 0);
    EXPECT_EQ(rate, Rational::Rational<int>(256, 1));
    // Day 65567 is 31 in its low 16 bits; hour 25 is 01:00 of the next day.
    pt::ptime start;
    ASSERT_EQ(dataIF.getStartTime(start, error), 0) << error.toStdString();
    EXPECT_EQ(start, pt::time_from_string("2020-01-01 01:00:07"));
    // The presets show two rules: the label and both names are appended to what the caller passes,
    // while the birth date replaces it. The date is written without leading zeros, 1975-3-9.
    QString label = "L:", first = "F:", last = "N:", birth = "old";
    ASSERT_EQ(dataIF.getPatientInfo(label, first, last, birth, error), 0);
    EXPECT_EQ(label, QString::fromUtf8("L:Schlaflabor M\u00fcnster"));
    EXPECT_EQ(first, "F:Max");
    EXPECT_EQ(last, QString::fromUtf8("N:M\u00fcller"));
    EXPECT_EQ(birth, "1975-3-9");

    Dolvane reader;
    ASSERT_EQ(open(reader, path, error), 0);
    std::vector<double> x, y, z;
    ASSERT_EQ(reader.getChannelPositions(x, y, z, error), 0);
    EXPECT_EQ(x, (std::vector<double>{0.0, 1.5, 3.0, 4.5, 6.0}));
    EXPECT_EQ(y[2], -0.5);
    EXPECT_EQ(z[4], 104.0);

    // A start that is no date: the open succeeds, the start is unknown.
    const QString noDate = make("S0101.EMS", {"--start", "30,2,2020,10,0,0"});
    // The same reader opens a second recording while the first is still open, with no closeFile
    // between them. 30 February is no date, yet only the start time is lost.
    ASSERT_EQ(open(reader, noDate, error), 0);
    EXPECT_EQ(reader.getStartTime(start, error), -1);
    // The failing call must also overwrite the valid start left in the variable by the earlier
    // query.
    EXPECT_TRUE(start.is_not_a_date_time());
}

// One damaged header and the two texts it leads to, which may differ: the log gives the detailed
// reason, while the caller may get only the general refusal.
struct RefusalCase
{
    const char *name;
    QStringList options;
    // A part of one log line; it need not be the whole line.
    const char *logText;
    // The caller's text when it names the damage (followed by " File: " and the path); without one
    // the header's general refusal.
    const char *error = nullptr;
};

TEST_F(DolvaneTest, DamagedAndHostileHeadersAreRefused)
{
    // The byte positions in the texts follow from a header of 3672 bytes and 128 bytes for each
    // descriptor. Four descriptors end at 3672 + 512 = 4184, so their last byte is 4183; 30000 of
    // them end at 3843671. The file cut to 3700 bytes has the whole header but only 28 bytes of
    // the first descriptor.
    const RefusalCase cases[] = {
        {"version", {"--version", "0x99020101"},
         "Dolvane::readWholeHeaderNew: unsupported file format. EegMarkHd1.EegDat_V shall be 0x99020100, but it is "
         "2567045377"},
        {"empty", {"--truncate", "0"}, "Dolvane::readWholeHeaderNew: Not able to read Header.",
         "Dolvane::openFile: The file is empty."},
        {"cut_header", {"--truncate", "100"}, "Dolvane::readWholeHeaderNew: Not able to read Header.",
         "Dolvane::openFile: The file is truncated: it holds 100 bytes, fewer than the 3672 of its header."},
        {"cut_descriptors", {"--truncate", "3700"}, "Dolvane::readWholeHeaderNew: Not able to read Header.",
         "Dolvane::openFile: The header names 4 channel descriptors (bytes 3672 to 4183), which reach past the end of "
         "the file, which holds 3700 bytes: the file is truncated or its header is damaged."},
        {"no_descriptor", {"--descriptors", "0", "--frame-width", "5"},
         "Dolvane::readWholeHeaderNew: No EEG channel has found in this file."},
        {"negative_descriptors", {"--header-descriptors=-4"}, "No EEG channel has found in this file."},
        {"descriptors_beyond_file", {"--header-descriptors", "30000"}, "Dolvane::readWholeHeaderNew: Not able to read Header.",
         "Dolvane::openFile: The header names 30000 channel descriptors (bytes 3672 to 3843671), which reach past the "
         "end of the file"},
        {"rate_zero", {"--rate", "0"}, "The sampling rate is 0"},
        {"rate_negative", {"--rate=-256"}, "The sampling rate is -256"},
        {"frame_width_zero", {"--frame-width", "0"}, "The frame width is 0 words"},
        // Frames from byte 0 would be the header read as samples.
        {"data_start_zero", {"--data-start", "0"}, "Dolvane::readWholeHeaderNew: The data start is 0"},
        {"channels_without_descriptor", {"--channels", "6", "--descriptors", "4"}, "holds 6 channels, but the header describes 4"},
        {"descriptors_without_channel", {"--channels", "3", "--descriptors", "4"}, "holds 3 channels, but the header describes 4"},
    };
    for (const RefusalCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const QString path = make(QStringLiteral("S_%1.EMS").arg(rc.name), rc.options);
        // A new capture for each case, so a line left by the previous case cannot satisfy the
        // check.
        LogCapture log;
        Dolvane reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        // Where the damage can be named, the caller gets the reason and the path; the other cases
        // share one general text and leave the reason to the log.
        if (rc.error) {
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(rc.error))) << error.toStdString();
            EXPECT_TRUE(error.endsWith(" File: " + path)) << error.toStdString();
        } else {
            EXPECT_EQ(error, "Dolvane::openFile: Not able to read data header from file.");
        }
        EXPECT_TRUE(log.contains(QString::fromLatin1(rc.logText))) << LogCapture::snapshot().join("\n").toStdString();
        // After a refusal the reader is not half open: even the frame count is unavailable.
        qint64 frames = 0;
        EXPECT_EQ(reader.getNumberOfSamples(frames, error), -1);
    }

    // Data areas that hold no whole second, or lie beyond the file.
    const struct
    {
        const char *name;
        QStringList options;
        qint64 frames;
    } empty[] = {
        {"start_beyond_file", {"--data-start", "1000000"}, 0},
        {"start_at_the_top", {"--data-start", "4294967295"}, 0},
        {"cut_data", {"--seconds", "3", "--truncate", QString::number(3672 + 128 * 4 + 2 * 6 * 256 * 2 + 50)}, 512},
    };
    for (const auto &c : empty) {
        SCOPED_TRACE(c.name);
        const QString path = make(QStringLiteral("S_%1.EMS").arg(c.name), c.options);
        Dolvane reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        // Preset to -1, so that a count of 0 must have been written by the call.
        qint64 frames = -1;
        ASSERT_EQ(reader.getNumberOfSamples(frames, error), 0);
        EXPECT_EQ(frames, c.frames);
        ShortMatrix data(10, 4);
        FloatMatrix reliab(10, 4);
        // A recording without frames answers a request with 0 rows, not with an error.
        EXPECT_EQ(reader.getData(0, 10, data, reliab, error), c.frames > 0 ? 10 : 0);
    }
}

TEST_F(DolvaneTest, CutRecordingsKeepThePatientFolderOutOfAPlainLog)
{
    // The messages that name a cut file give its path to the caller; the log of a program that
    // keeps recording paths out of it names the file by its digest only.
    const struct
    {
        const char *truncate;
        const char *error;
    } cases[] = {
        {"0", "Dolvane::openFile: The file is empty."},
        {"100", "Dolvane::openFile: The file is truncated: it holds 100 bytes"},
        {"3700", "Dolvane::openFile: The header names 4 channel descriptors"},
    };
    // The setting outlasts this test, which is why it is switched back on after the loop.
    ReaderLogPaths::setPathsInLog(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.truncate);
        // The name stands both in the folder and in the file name, so neither part of the path may
        // reach the log.
        const QString sub = QuorvexTest::newScratchDir("Doe_Jane");
        const QString path = sub + "/S_Doe_Jane_1.EMS";
        QString error;
        ASSERT_TRUE(HulvoEmsFixture::writeEms(path, {"--truncate", c.truncate}, error)) << error.toStdString();
        LogCapture log;
        Dolvane reader;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.error))) << error.toStdString();
        // The setting concerns the log only: the caller still gets the full path in the error
        // text.
        EXPECT_TRUE(error.endsWith(" File: " + path)) << error.toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.error))) << LogCapture::snapshot().join("\n").toStdString();
        // The log line keeps the reason and has the digest form in place of the path.
        EXPECT_TRUE(log.contains(" File: <file ")) << LogCapture::snapshot().join("\n").toStdString();
        for (const QString &line : log.snapshot())
            EXPECT_FALSE(line.contains("Doe_Jane")) << line.toStdString();
    }
    ReaderLogPaths::setPathsInLog(true);
}

TEST_F(DolvaneTest, RequestChecks)
{
    const QString path = make("S0200.EMS", {});
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    // Filled with 3, so the checks below can tell a matrix left alone from one that was cleared.
    ShortMatrix data(5, 4, 3);
    FloatMatrix reliab(5, 4, 3.0f);
    {
        LogCapture log;
        // A start before the file is refused before the matrices are touched, and without a log
        // line, unlike the size failures at the end of this test.
        EXPECT_EQ(reader.getData(-1, 5, data, reliab, error), -1);
        EXPECT_EQ(error, "Dolvane::getData: Data was requested before the beginning of file. Request cannot be fulfilled.");
        EXPECT_TRUE(LogCapture::snapshot().isEmpty()) << "not logged";
        EXPECT_EQ(data(4, 3), 3);
    }
    // A request for no frames succeeds, but it still clears the matrices to their last row; a
    // caller must not expect earlier contents to survive it.
    EXPECT_EQ(reader.getData(0, 0, data, reliab, error), 0);
    EXPECT_EQ(data(4, 3), 0);
    EXPECT_EQ(reliab(4, 3), 0.0f);
    // Each case is wrong in one respect, so the text shows which check spoke. Rows may exceed the
    // count, but columns must equal the four channels exactly: five are refused for the samples
    // and three for the reliability. A negative count is reported as too few rows.
    const struct
    {
        int count;
        std::size_t dataRows, dataColumns, reliabRows, reliabColumns;
        const char *text;
    } failures[] = {
        {6, 5, 4, 6, 4, "Dolvane::getData: Matrix 'inputData' has a too low number of rows."},
        {-1, 5, 4, 5, 4, "Dolvane::getData: Matrix 'inputData' has a too low number of rows."},
        {5, 5, 5, 5, 4, "Dolvane::getData: Matrix 'inputData' has an invalid number of columns."},
        {5, 5, 4, 4, 4, "Dolvane::getData: Matrix 'inputReliab' has a too low number of rows."},
        {5, 5, 4, 5, 3, "Dolvane::getData: Matrix 'inputReliab' has an invalid number of columns."},
    };
    for (const auto &f : failures) {
        ShortMatrix d(f.dataRows, f.dataColumns);
        FloatMatrix r(f.reliabRows, f.reliabColumns);
        LogCapture log;
        EXPECT_EQ(reader.getData(0, f.count, d, r, error), -1);
        EXPECT_EQ(error, QString::fromLatin1(f.text));
        EXPECT_TRUE(log.contains(QString::fromLatin1(f.text)));
    }
}

TEST_F(DolvaneTest, MarkersAndMeasurementsOfBothCompanions)
{
    // Every event type with its payload, markers with UTF-8 text and without a closing zero
    // byte, and records whose dates are no dates (left out).
    const QStringList events{
        marker("Spike"),
        impedance("5,7,-1,12"),
        rawEvent(0x1010, 16), rawEvent(0x1100, 32), rawEvent(0x1200, 32), rawEvent(0x1400, 16),
        rawEvent(0x10000, 128), rawEvent(0x100001, 4), rawEvent(0x100002, 8), rawEvent(0x101004, 4),
        rawEvent(0x1000000, 4), rawEvent(0x10001000, 4),
        marker(QString::fromUtf8("M\u00fcde Augen"), "1,2,2020,10,0,7,999"),
        marker(QString(120, QLatin1Char('x')), "1,2,2020,23,59,59,0"),
        marker("no such day", "31,2,2020,10,0,0,0"),
        impedance("100,200,300,-32768", "1,2,2020,10,0,9,5"),
    };
    // The kind of an eventmarker row is matched whatever its case, so impdata and IMPDATA are both
    // measurements and Notiz is not, though its data would parse. The value lists contain blanks,
    // a trailing #, empty fields, a letter and too many numbers.
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "Augen zu"},
                                          {"time": [0,2,2020,10,1,0,0], "text": "no day"},
                                          {"time": [1,2,2020,10,2,0,500], "text": "O'Brien"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "impdata", "eventdaten": "5,7#,x,12"},
                                           {"time": [1,2,2020,10,4,0,0], "eventtext": "Notiz", "eventdaten": "1,2,3,4"},
                                           {"time": [1,2,2020,10,5,0,0], "eventtext": "IMPDATA", "eventdaten": " 1 ,  2#,,3#,4,5,6"}]})";
    QJsonObject expected;
    const QString path = make("S1234.EMS", {"--events", eventsJson(events), "--db", db}, nullptr, &expected);
    // Checks the generator first: if it wrote fewer events than intended, the comparison below
    // could agree on too little.
    ASSERT_EQ(expected.value("annotations").toArray().size(), 5);
    ASSERT_EQ(expected.value("impedances").toArray().size(), 4);
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0) << error.toStdString();
    compareEvents(dataIF, expected);

    // Without an event file the database still counts; without either there is nothing.
    ASSERT_TRUE(QFile::remove(dir + "/e1234"));
    QList<AnnotationFromFile> annotations;
    ASSERT_EQ(dataIF.getAnnotations(annotations, error), 0);
    EXPECT_EQ(annotations.size(), 2);
    ASSERT_TRUE(QFile::remove(dir + "/ma1234"));
    // Cleared by hand because markers are appended; the two from the query before would otherwise
    // still be there.
    annotations.clear();
    EXPECT_EQ(dataIF.getAnnotations(annotations, error), 0);
    EXPECT_TRUE(annotations.isEmpty());
    // With no source left the preset entry must still go, since measurements replace the list even
    // with nothing.
    QList<ImpedanceFromFile> impedances{ImpedanceFromFile()};
    EXPECT_EQ(dataIF.getImpedance(impedances, error), 0);
    EXPECT_TRUE(impedances.isEmpty());
}

TEST_F(DolvaneTest, CompanionFilesByNameWhateverTheirCase)
{
    // The names of the companions are built from the recording's name alone. The last case would
    // break if the suffix were removed from the whole path, since the folder contains S1234.EMS
    // too.
    const struct
    {
        const char *folder;
        const char *recording;
        QStringList options;
    } cases[] = {
        // The ".EMS" suffix goes; any other stays.
        {"plain", "S1234.eeg", {}},
        {"upper", "S1234.EMS", {"--event-name", "E1234", "--db-name", "MA1234"}},
        // A folder named after the recording keeps its name.
        {"S1234.EMS.d", "S1234.EMS", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        // A folder for each case, because all three recordings share the number 1234 and would
        // find each other's companions.
        const QString folder = QuorvexTest::newScratchDir(QString::fromLatin1(c.folder));
        const QString path = folder + "/" + QString::fromLatin1(c.recording);
        QString error;
        const QStringList options = QStringList{"--events", eventsJson({marker("from the event file")}), "--db",
                                                R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "from the database"}]})"}
                                    << c.options;
        ASSERT_TRUE(HulvoEmsFixture::writeEms(path, options, error)) << error.toStdString();
        Dolvane reader;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        QList<AnnotationFromFile> annotations;
        ASSERT_EQ(reader.getAnnotations(annotations, error), 0) << error.toStdString();
        // One marker from each source, so a companion that was not found is noticed, and the texts
        // tell which. Those of the event file come first.
        ASSERT_EQ(annotations.size(), 2);
        EXPECT_EQ(annotations[0].text, "from the event file");
        EXPECT_EQ(annotations[1].text, "from the database");
    }
}

TEST_F(DolvaneTest, EventFilesThatEndTheWalk)
{
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "database"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "IMPDATA", "eventdaten": "1,2"}]})";
    // 32 channels: marker, impedance, marker; the second marker's head is at
    // 284 + 52 + 110 + 52 + 104 + 64 = 666.
    {
        const QString path = make("S0032.EMS", {"--channels", "32", "--events",
                                                eventsJson({marker("first"), impedance(QString("3,").repeated(31) + "3"),
                                                            marker("second")})});
        // Confirms the layout the sum above rests on: the file ends with the second marker's head
        // of 52 bytes and its payload of 110.
        ASSERT_EQ(QFileInfo(dir + "/e0032").size(), 666 + 52 + 110);
        Dolvane reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0);
        QList<AnnotationFromFile> annotations;
        ASSERT_EQ(reader.getAnnotations(annotations, error), 0);
        ASSERT_EQ(annotations.size(), 2);
        // The second marker is reached only if the measurement's length includes its values, 2
        // bytes for each of the 32 channels. Stepping over the 104 bytes alone would land inside
        // the values.
        EXPECT_EQ(annotations[1].text, "second");
        QList<ImpedanceFromFile> impedances;
        ASSERT_EQ(reader.getImpedance(impedances, error), 0);
        ASSERT_EQ(impedances.size(), 1);
        EXPECT_EQ(impedances[0].values, QList<int>() << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3
                                                     << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3 << 3
                                                     << 3 << 3 << 3 << 3 << 3 << 3);
    }

    // Markers and measurements walk the same file separately, so each case has a result for both.
    // A walk that ends early still delivers what it had found and goes on to the database; only an
    // event that is wanted but cannot be read whole turns the call into a failure.
    const struct
    {
        const char *name;
        QStringList options;
        int annotationsResult;
        QStringList annotationTexts;  // after "earlier"
        int impedanceResult;
        QList<QList<int>> impedanceValues;  // the measurements delivered, when the result is 0
        // May come from either of the two calls, as both are made under one capture.
        const char *logText;
    } cases[] = {
        // A type without a known length counts as one without payload: the walk goes on with
        // the next head, and the marker database is read as always.
        {"unknown_type", {"--events", eventsJson({marker("one"), rawEvent(0x7777, 0), impedance("5,6,7,8"), marker("two")})},
         0, {"one", "two", "database"}, 0, {{5, 6, 7, 8}, {1, 2}},
         "Dolvane::getAnnotations: An event with unknown type has been read."},
        {"unknown_types_in_a_row", {"--events", eventsJson({rawEvent(0x7777, 0), rawEvent(0x42, 0), marker("one")})},
         0, {"one", "database"}, 0, {{1, 2}}, "Dolvane::getImpedance: An event with unknown type has been read."},
        // More events announced than the file holds: the walk ends at the file's end, and the
        // database still counts.
        {"count_beyond_file", {"--events", eventsJson({marker("one"), marker("two")}), "--event-count", "4000000000"}, 0,
         {"one", "two", "database"}, 0, {{1, 2}}, "Dolvane::getAnnotations: Not able to read EventFileHeader."},
        // An unknown event that did carry a payload: its payload is taken for the next head, so
        // the announced count runs out before the second marker.
        {"unknown_with_payload", {"--events", eventsJson({marker("one"), rawEvent(0x7777, 52), marker("two")})}, 0,
         {"one", "database"}, 0, {{1, 2}}, "Dolvane::getAnnotations: An event with unknown type has been read."},
        // A payload that leaves the file ends the walk there; the database still counts.
        {"payload_leaves_file", {"--events", eventsJson({marker("one"), rawEvent(0x10000, 128), marker("two")}),
                                 "--event-truncate", QString::number(284 + 52 + 110 + 52 + 20)},
         0, {"one", "database"}, 0, {{1, 2}}, "Dolvane::getAnnotations: Not able to read EventFileHeader."},
        {"no_header", {"--events", "[]", "--event-truncate", "0"}, 0, {"database"}, 0, {{1, 2}},
         "Dolvane::getAnnotations: Not able to read EventFileHeader."},
        // A measurement cut short fails the measurements; the markers step over it by its length.
        {"cut_impedance", {"--events", eventsJson({marker("one"), impedance("1,2,3,4")}), "--event-truncate",
                           QString::number(284 + 52 + 110 + 52 + 104 + 4)},
         0, {"one", "database"}, -1, {}, "Dolvane::getImpedance: Not able to read an event."},
        {"cut_marker", {"--events", eventsJson({marker("one")}), "--event-truncate", QString::number(284 + 52)}, -1, {}, -1,
         {}, "Dolvane::getAnnotations: Not able to read an event."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has the same database, so its entries at the end of the lists show whether it
        // was still read after the walk.
        const QString path = make(QStringLiteral("S_%1.EMS").arg(c.name), QStringList(c.options) << "--db" << db);
        Dolvane reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0);
        LogCapture log;
        // The entry put in first must survive; the texts are collected from the second on. In the
        // case of the cut marker this also shows that a failed call adds nothing.
        QList<AnnotationFromFile> annotations{AnnotationFromFile()};
        annotations[0].text = "earlier";
        EXPECT_EQ(reader.getAnnotations(annotations, error), c.annotationsResult);
        QStringList texts;
        for (const AnnotationFromFile &a : annotations.mid(1))
            texts << a.text;
        EXPECT_EQ(texts, c.annotationTexts);
        QList<ImpedanceFromFile> impedances{ImpedanceFromFile()};
        EXPECT_EQ(reader.getImpedance(impedances, error), c.impedanceResult);
        if (c.impedanceResult == 0) {
            QList<QList<int>> values;
            for (const ImpedanceFromFile &m : impedances)
                values << m.values;
            EXPECT_EQ(values, c.impedanceValues);
        } else {
            // A failed call must not empty the list, although a successful one replaces it.
            ASSERT_EQ(impedances.size(), 1) << "left as it was";
            EXPECT_TRUE(impedances[0].values.isEmpty());
        }
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logText))) << LogCapture::snapshot().join("\n").toStdString();
    }
}

TEST_F(DolvaneTest, AFailingReadOfTheEventFileFailsInsteadOfEndingTheWalk)
{
    // The event file reads this process's memory, whose first pages are not mapped: every read
    // fails (EIO), as on a failing disk or a lost share, where an empty file would end the walk.
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "database"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "IMPDATA", "eventdaten": "1,2"}]})";
    const QString path = make("S_failing.EMS", {"--events", eventsJson({marker("one")}), "--db", db});
    const QString events = dir + "/e_failing";
    // Makes sure the link takes the name under which the generator wrote the event file; a link
    // under another name would never be read.
    ASSERT_TRUE(QFileInfo(events).isFile());
    ASSERT_TRUE(QFile::remove(events));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), events));
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    QList<AnnotationFromFile> annotations;
    // The database holds a marker, but it is not delivered alone: a partial list would look like a
    // complete one to the caller.
    EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    // Only the beginning is compared, because the reason that follows comes from the system.
    EXPECT_TRUE(error.startsWith("Dolvane::getAnnotations: Reading the event file failed: ")) << error.toStdString();
    QList<ImpedanceFromFile> impedances;
    EXPECT_EQ(reader.getImpedance(impedances, error), -1);
    EXPECT_TRUE(error.startsWith("Dolvane::getImpedance: Reading the event file failed: ")) << error.toStdString();
}

TEST_F(DolvaneTest, AnEventFileThatCannotBeOpenedFailsInsteadOfBeingLeftOut)
{
    // A file of the kernel's settings that nobody may read, the root user included: the event
    // file in its place is there but cannot be opened (permission denied), so its markers and
    // measurements are not known to be absent.
    const char *unreadable = "/proc/sys/vm/compact_memory";
    // Asks the system itself instead of assuming it, since the test means nothing where this file
    // can be read. The colons are needed because the fixture has an open of its own, which hides
    // the system call.
    const int probe = ::open(unreadable, O_RDONLY);
    if (probe >= 0) {
        ::close(probe);
        // Ends the test as skipped, not as passed.
        GTEST_SKIP() << unreadable << " can be read here";
    }
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "database"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "IMPDATA", "eventdaten": "1,2"}]})";
    const QString path = make("S_unopenable.EMS", {"--events", eventsJson({marker("one")}), "--db", db});
    const QString events = dir + "/e_unopenable";
    ASSERT_TRUE(QFileInfo(events).isFile());
    ASSERT_TRUE(QFile::remove(events));
    ASSERT_TRUE(QFile::link(QString::fromLatin1(unreadable), events));
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    QList<AnnotationFromFile> annotations;
    // As with a failing read, the readable database does not make up for an event file that exists
    // but is closed to the reader.
    EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    EXPECT_EQ(error, "Dolvane::getAnnotations: Not able to open the event file: " + events) << error.toStdString();
    QList<ImpedanceFromFile> impedances;
    EXPECT_EQ(reader.getImpedance(impedances, error), -1);
    EXPECT_EQ(error, "Dolvane::getImpedance: Not able to open the event file: " + events) << error.toStdString();
    // The failure must not leave the database's measurement behind in the list.
    EXPECT_TRUE(impedances.isEmpty());
}

TEST_F(DolvaneTest, AnEventFileThatIsNotThereIsLeftOutWhateverStandsInItsPlace)
{
    // A link to a file that was removed (a recording copied without its event file) or a
    // folder of the event file's name holds no events: the markers and measurements are the
    // marker database's, as without an event file.
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "database"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "IMPDATA", "eventdaten": "1,2"}]})";
    for (const char *kind : {"dangling_link", "folder"}) {
        SCOPED_TRACE(kind);
        const QString path = make(QStringLiteral("S_%1.EMS").arg(kind), {"--events", eventsJson({marker("one")}), "--db", db});
        const QString events = dir + "/e_" + kind;
        ASSERT_TRUE(QFileInfo(events).isFile());
        ASSERT_TRUE(QFile::remove(events));
        // The first letter tells the two kinds apart: d is the dangling link, whose target was
        // never created, and the other is the folder.
        if (kind[0] == 'd')
            ASSERT_TRUE(QFile::link(dir + "/removed_event_file", events));
        else
            ASSERT_TRUE(QDir().mkdir(events));
        Dolvane reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        QList<AnnotationFromFile> annotations;
        EXPECT_EQ(reader.getAnnotations(annotations, error), 0) << error.toStdString();
        ASSERT_EQ(annotations.size(), 1);
        EXPECT_EQ(annotations[0].text, "database");
        QList<ImpedanceFromFile> impedances;
        EXPECT_EQ(reader.getImpedance(impedances, error), 0) << error.toStdString();
        ASSERT_EQ(impedances.size(), 1);
        EXPECT_EQ(impedances[0].values, QList<int>() << 1 << 2);
    }
}

TEST_F(DolvaneTest, MarkerDatabaseFailures)
{
    // No ftmmarker table: the query fails.
    const QString path = make("S0300.EMS", {"--db", R"({"eventmarker": []})"});
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    LogCapture log;
    QList<AnnotationFromFile> annotations;
    EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    EXPECT_TRUE(log.contains("Dolvane::getAnnotations: Query failed: "));
    QList<ImpedanceFromFile> impedances;
    EXPECT_EQ(reader.getImpedance(impedances, error), 0);

    // Not an SQLite file at all.
    ASSERT_TRUE(QuorvexTest::writeFile(dir + "/ma0300", QByteArray(4096, 'x')));
    EXPECT_EQ(reader.getAnnotations(annotations, error), -1);
    // The entry must still be there after the failure, the same rule as for a damaged event file.
    impedances << ImpedanceFromFile();
    EXPECT_EQ(reader.getImpedance(impedances, error), -1);
    EXPECT_EQ(impedances.size(), 1);

    Dolvane closed;
    EXPECT_EQ(closed.getAnnotations(annotations, error), -1);
    EXPECT_EQ(error, "Dolvane::getAnnotations: file is not open. Please open the file first.");
    EXPECT_EQ(closed.getImpedance(impedances, error), -1);
    // The text names getChannelLabels, not getImpedance: a call on a closed reader reports the
    // operation whose check speaks first.
    EXPECT_EQ(error, "Dolvane::getChannelLabels: file is not open. Please open the file first.");
}

TEST_F(DolvaneTest, ReadersOnSeveralThreadsKeepTheirOwnConnections)
{
    const QString db = R"({"ftmmarker": [{"time": [1,2,2020,10,1,0,0], "text": "a"}, {"time": [1,2,2020,10,2,0,0], "text": "b"}],
                           "eventmarker": [{"time": [1,2,2020,10,3,0,0], "eventtext": "IMPDATA", "eventdaten": "1,2,3,4"}]})";
    const QString path = make("S0400.EMS", {"--db", db});
    LogCapture log;
    // The threads only count their failures, and the total is judged once they have all ended.
    std::atomic<int> failures{0};
    auto work = [&]() {
        Dolvane reader;
        QString error;
        if (open(reader, path, error) != 0) {
            ++failures;
            return;
        }
        // Many short rounds make it likely that queries of different threads overlap.
        for (int i = 0; i < 40; ++i) {
            QList<AnnotationFromFile> annotations;
            QList<ImpedanceFromFile> impedances;
            if (reader.getAnnotations(annotations, error) != 0 || annotations.size() != 2 ||
                reader.getImpedance(impedances, error) != 0 || impedances.size() != 1)
                ++failures;
        }
    };
    // Each thread has its own reader, as every caller does; all of them ask within a second.
    std::vector<QThread *> threads;
    // The lambda refers to locals of this test, so the threads must have ended before it returns;
    // the wait below sees to that. They are created first and started in a second loop, to bring
    // their starts close together.
    for (int t = 0; t < 4; ++t)
        threads.push_back(QThread::create(work));
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        // A QThread must not be destroyed while it runs, so the wait comes before the delete.
        t->wait();
        delete t;
    }
    EXPECT_EQ(failures.load(), 0);
    // Trouble between connections may appear only as a log line while the results still look
    // right, so the log is checked as well.
    EXPECT_FALSE(log.contains("Query failed") || log.contains("Unable to open")) << LogCapture::snapshot().join("\n").toStdString();
}

TEST_F(DolvaneTest, OpenCloseAndWhatIsNotOffered)
{
    const QString path = make("S0500.EMS", {});
    Dolvane reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    EXPECT_EQ(reader.closeFile(error), 0);
    // Closing a reader that is already closed succeeds and does nothing harmful to the checks that
    // follow.
    EXPECT_EQ(reader.closeFile(error), 0);

    // The operations take different outputs, so each is wrapped in a call that needs only the
    // error string. The name is the one expected in the text, which for getData is
    // getNumberOfChannels, since that check speaks first there.
    const struct
    {
        std::function<int(QString &)> call;
        const char *operation;
    } closedCalls[] = {
        {[&](QString &e) { pt::ptime t; return reader.getStartTime(t, e); }, "getStartTime"},
        {[&](QString &e) { qint64 n; return reader.getNumberOfSamples(n, e); }, "getNumberOfSamples"},
        {[&](QString &e) { Rational::Rational<int> r; return reader.getSamplesPerSecond(r, e); }, "getSamplesPerSecond"},
        {[&](QString &e) { int n; return reader.getNumberOfChannels(n, e); }, "getNumberOfChannels"},
        {[&](QString &e) { std::vector<QString> l; return reader.getChannelLabels(l, e); }, "getChannelLabels"},
        {[&](QString &e) { std::vector<QString> l; return reader.getReferenceElectrodes(l, e); }, "getReferenceElectrodes"},
        {[&](QString &e) { std::vector<ElecType> t; return reader.getChannelTypes(t, e); }, "getChannelTypes"},
        {[&](QString &e) { std::vector<double> x, y, z; return reader.getChannelPositions(x, y, z, e); }, "getChannelPositions"},
        {[&](QString &e) { QString a, b, c, d; return reader.getPatientInfo(a, b, c, d, e); }, "getPatientInfo"},
        {[&](QString &e) { ShortMatrix d(1, 4); FloatMatrix r(1, 4); return reader.getData(0, 1, d, r, e); }, "getNumberOfChannels"},
    };
    for (const auto &c : closedCalls) {
        // Old text must be replaced, not extended.
        QString e = "old";
        EXPECT_EQ(c.call(e), -1) << c.operation;
        EXPECT_EQ(e, QStringLiteral("Dolvane::%1: file is not open. Please open the file first.").arg(c.operation));
    }

    error = "kept";
    ShortMatrix m(3, 4);
    // Refused without a word: the error text and the matrix stay as they were. The default in
    // DataIFCommon behaves differently, returning 0 and emptying the matrix.
    EXPECT_EQ(reader.getNewData(10, m, error), -1);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(m.size1(), 3u);

    DataIF dataIF;
    ASSERT_EQ(dataIF.openFile(path, gain, offset, error), 0);
    // The sizes fit the recording's four channels, so the refusal is due to the element type
    // alone: a request for floats ends in the default of DataIFCommon, while the samples are
    // delivered as short.
    FloatMatrix floats(4, 4), reliab(4, 4);
    EXPECT_EQ(dataIF.getData(0, 4, floats, reliab, error), -1);
    EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");

    // Goes through the two C functions and the base class only, so opening and destroying have to
    // work without knowledge of the concrete type.
    DataIFCommon *made = orvCreateDataInterface();
    ASSERT_NE(made, nullptr);
    // openFile takes modifiable references, so the const path is copied first.
    QString p = path, options;
    EXPECT_EQ(made->openFile(p, gain, offset, error, options), 0);
    orvDestroyDataInterface(made);  // closes the open file
}

}  // namespace
