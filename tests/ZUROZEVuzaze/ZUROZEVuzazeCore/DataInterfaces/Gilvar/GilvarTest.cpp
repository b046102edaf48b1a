// The ZAdoza reader against recordings written by tests/fixtures/zadoza_fixture.py: every sample
// delivered through DataIF (which loads the real library from the application folder) is
// compared with the value the generator computed from the raw numbers and the scaling rules.
// Damaged and hostile files are made by editing a generated recording.
#include "Gilvar.h"

#include "DataIF.h"
#include "QuorvexTest.h"
#include "ZadozaFixture.h"
#include "ReadFailure.h"
#include "ReaderVectorWidths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

// Gives the tests two things that the reader's results do not show: the number a marker name is
// mapped to and how many reads the sample file has taken.
struct GilvarTestAccess
{
    static int markerType(const char *name) { return Gilvar::markerTypeFromName(name); }
    // Returns -1 when there is no raw data object. Callers compare the counts before and after a
    // request; two answers of -1 differ by 0 and so cannot pass for one read.
    static qint64 readCalls(Gilvar &g)
    {
        const fsLowRawData *raw = g.reader.rawData(false);
        return raw ? raw->readCalls() : -1;
    }
};

namespace {

namespace ublas = boost::numeric::ublas;
namespace pt = boost::posix_time;
using DoubleMatrix = ublas::matrix<double, ublas::column_major>;
using FloatMatrix = ublas::matrix<float, ublas::column_major>;

// Collects the log lines of one test.
class LogCapture
{
public:
    // The list is shared by all captures, so it is emptied here; lines of an earlier capture would
    // otherwise satisfy a check in this one. A second capture made while this one lives also
    // clears its lines.
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler found at construction. Nested captures therefore have to end in
    // reverse order, which scoped objects do by themselves.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Static because Qt takes a plain function as message handler, which has no object to store
    // lines in. The list outlives the captures and keeps its content until the next one is
    // constructed.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Matches a part of a single line; a text spread over two messages is not found.
    bool contains(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // Severity and context are dropped, so the checks cannot tell a warning from an error. The
    // previous handler is not called, so messages do not reach it while a capture is alive.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler m_previous;
};

// Each test gets a scratch folder, has the generator fill it through make or makeAll, and then
// opens the entry files, either through DataIF or directly with Gilvar. The helpers for opening
// and comparing share the gain and offset vectors below.
class GilvarTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("gilvar")); }

    // One order to the generator: the name becomes the folder below the test's folder, and the
    // options are handed on as they are.
    struct Recording
    {
        QString name;
        QStringList options;
        // Points into storage of the caller, which has to stay in place until makeAll returns; the
        // tests size their vectors before taking addresses. Null for recordings whose content is
        // not compared.
        ZadozaFixture::Expected *expected = nullptr;
    };

    // Writes each recording into its own folder below the test's, all with one run of the
    // generator; returns their entry files in the same order.
    QStringList makeAll(const QList<Recording> &recordings)
    {
        QList<ZadozaFixture::Job> jobs;
        QStringList entries;
        for (const Recording &r : recordings) {
            const QString folder = dir + "/" + r.name;
            // EXPECT instead of ASSERT, here and below: the ASSERT macros return without a value
            // and so cannot stand in a function that returns a list.
            EXPECT_TRUE(QDir().mkpath(folder));
            jobs << ZadozaFixture::Job{folder, r.options, r.expected};
            entries << folder + "/recording.alp";
        }
        // The error text is filled by the generator run and printed only if that run fails.
        QString error;
        EXPECT_TRUE(ZadozaFixture::writeAll(jobs, error)) << error.toStdString();
        return entries;
    }

    // The name may contain slashes, since makeAll creates the whole path. value(0) would give an
    // empty string rather than fail on an empty list.
    QString make(const QString &name, const QStringList &options, ZadozaFixture::Expected *expected = nullptr)
    {
        return makeAll({Recording{name, options, expected}}).value(0);
    }

    // Assumes the companion files lie in a folder named "data" beside the entry file, so it does
    // not suit recordings made with another --folder.
    static QString dataFile(const QString &entry, const QString &name)
    {
        return QFileInfo(entry).path() + "/data/" + name;
    }

    // Replaces every occurrence of the text. The check that the text is there keeps a damage case
    // from running on an unchanged file. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    static void replaceIn(const QString &path, const QByteArray &from, const QByteArray &to)
    {
        QByteArray content = QuorvexTest::readFile(path);
        ASSERT_TRUE(content.contains(from)) << path.toStdString() << " lacks " << from.constData();
        content.replace(from, to);
        ASSERT_TRUE(QuorvexTest::writeFile(path, content));
    }

    // Takes the path by value because openFile may rewrite the string it is given, for example
    // turning backslashes into slashes; the caller's entry stays as it was for later comparisons.
    // The options text is discarded.
    int open(Gilvar &reader, QString path, QString &error)
    {
        QString options;
        return reader.openFile(path, gain, offset, error, options);
    }

    // Reads [first, first + count) through DataIF and compares every row with the expectation:
    // samples the file holds with reliability 1, the rest with the value of raw 0 and 0.
    void readAndCompare(DataIF &dataIF, const ZadozaFixture::Expected &e, qint64 first, int count)
    {
        DoubleMatrix data(count, e.channels);
        FloatMatrix reliab(count, e.channels);
        QString error;
        // For a recording that ends at 100, a request for 10 rows from 95 expects min(10, 5) = 5.
        // Callers must start before the end, because a request without a single available row is
        // answered with -1, not 0.
        const qint64 available = std::max<qint64>(0, std::min<qint64>(count, e.end() - first));
        const int n = dataIF.getData(first, count, data, reliab, error);
        // Has to stop here on a mismatch: n decides below which rows are compared as samples and
        // which as filler.
        ASSERT_EQ(n, available) << error.toStdString() << " at " << first;
        for (int c = 0; c < e.channels; ++c)
            for (int i = 0; i < count; ++i) {
                if (i < n) {
                    // Exact comparison of doubles, without tolerance: the reader has to reach the
                    // generator's value to the last bit, whichever conversion path it takes.
                    ASSERT_EQ(data(i, c), e.value(c, first + i)) << "channel " << c << " sample " << first + i;
                    ASSERT_EQ(reliab(i, c), 1.0f) << "channel " << c << " sample " << first + i;
                } else {
                    // The filler is the scaled value of raw 0, not 0 itself; a channel with a
                    // calibration offset therefore has a filler other than zero.
                    ASSERT_EQ(data(i, c), e.zero[std::size_t(c)]) << "channel " << c << " sample " << first + i;
                    ASSERT_EQ(reliab(i, c), 0.0f) << "channel " << c << " sample " << first + i;
                }
            }
    }

    // Opens through DataIF and checks everything the recording reports besides its samples.
    void openAndDescribe(DataIF &dataIF, const QString &entry, const ZadozaFixture::Expected &e)
    {
        QString error;
        ASSERT_EQ(dataIF.openFile(entry, gain, offset, error), 0) << error.toStdString();
        EXPECT_EQ(dataIF.getInterfaceType(), "ZADOZA");
        ASSERT_EQ(gain.size(), std::size_t(e.channels));
        ASSERT_EQ(offset.size(), std::size_t(e.channels));
        // Gain 1 and offset 0 tell the caller that nothing is left to scale: the calibration is
        // already contained in the samples that getData delivers.
        for (std::size_t c = 0; c < gain.size(); ++c) {
            EXPECT_EQ(gain(c), 1.0f);
            EXPECT_EQ(offset(c), 0.0f);
        }
        int channels = 0;
        qint64 samples = 0;
        ASSERT_EQ(dataIF.getNumberOfChannels(channels, error), 0);
        ASSERT_EQ(dataIF.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(channels, e.channels);
        EXPECT_EQ(samples, e.sampleCount);
        std::vector<QString> labels;
        ASSERT_EQ(dataIF.getChannelLabels(labels, error), 0);
        EXPECT_EQ(QStringList(labels.begin(), labels.end()), e.labels);
        std::vector<ElecType> types;
        ASSERT_EQ(dataIF.getChannelTypes(types, error), 0);
        EXPECT_EQ(std::vector<int>(types.begin(), types.end()), e.types);
        std::vector<QString> references;
        ASSERT_EQ(dataIF.getReferenceElectrodes(references, error), 0);
        // One empty string per channel is expected, not an empty list.
        EXPECT_EQ(references, std::vector<QString>(std::size_t(e.channels)));
        Rational::Rational<int> rate;
        ASSERT_EQ(dataIF.getSamplesPerSecond(rate, error), 0);
        // Fixed at 256 and not taken from the expectation, so a recording made with another --rate
        // cannot go through this helper.
        EXPECT_EQ(rate, Rational::Rational<int>(256, 1));
        pt::ptime start;
        ASSERT_EQ(dataIF.getStartTime(start, error), 0) << error.toStdString();
        // Boost prints six digits of fraction and the generator's text has three, hence the "000".
        // Boost leaves the fraction out when it is zero, so the start of such a recording must
        // have milliseconds other than 0.
        EXPECT_EQ(QString::fromStdString(pt::to_iso_extended_string(start)), e.start + "000");
        QString label, first, last, birth;
        ASSERT_EQ(dataIF.getPatientInfo(label, first, last, birth, error), 0);
        EXPECT_EQ(label, e.recordingLabel);
        EXPECT_EQ(first, e.firstName);
        EXPECT_EQ(last, e.lastName);
        EXPECT_EQ(birth, e.birthDate);
    }

    QString dir;
    // Overwritten by each opening, so they describe the recording opened last, whichever reader
    // did it.
    DataIFCommon::FloatVector gain, offset;
};

// One recording and the size of the requests it is read in; the chunk decides where requests begin
// and end relative to pairs of 12-bit values and groups of frames.
struct DeliveryCase
{
    const char *name;
    QStringList options;
    int chunk;
};

TEST_F(GilvarTest, DeliversEverySampleThroughDataIF)
{
    // With three channels of 12 bits and requests of 5 frames, the second request starts at value
    // 5 * 3 = 15, the second half of a pair, and the third at value 30, the start of one. Both
    // alignments occur within one recording.
    const DeliveryCase cases[] = {
        {"bits16", {"--bits", "16", "--channels", "4", "--frames", "300"}, 64},
        {"bits12", {"--bits", "12", "--channels", "4", "--frames", "301"}, 7},
        // Three channels put every other frame on an odd value index, inside a 12-bit pair.
        {"bits12_odd_frames", {"--bits", "12", "--channels", "3", "--frames", "257"}, 5},
        {"bits32_tweeg", {"--bits", "32", "--amplifier", "tweeg", "--channels", "8", "--frames", "200"}, 33},
        {"bits12_tweeg", {"--bits", "12", "--amplifier", "tweeg", "--channels", "5", "--frames", "99"}, 10},
        // Only lines whose second identifier matches apply: E4 has S4, so "E4" alone changes
        // nothing, while E3 has none.
        {"calibrated",
         {"--bits", "16", "--channels", "4", "--calibrate", "E2/S2=0.5:3", "--calibrate", "E3=-1.25:-7.5",
          "--calibrate", "E4=9:9", "--calibrate", "E2/S2=0.25:-3"},
         50},
        {"calibrated_tweeg", {"--bits", "32", "--amplifier", "tweeg", "--channels", "2", "--calibrate", "E1=0.001:100"},
         100},
        // Whole groups of eight channels and some left over, each with its own gain and offset,
        // over more frames than one conversion pass takes, in requests that end inside a group
        // of frames.
        {"bits16_many_channels",
         {"--bits", "16", "--channels", "19", "--frames", "2000", "--calibrate", "E2/S2=0.5:3", "--calibrate",
          "E3=-1.25:-7.5"},
         333},
        // The same for 12-bit values; an odd channel count starts every other request inside a
        // pair.
        {"bits12_many_channels", {"--bits", "12", "--channels", "19", "--frames", "999"}, 77},
        // And for 32-bit values, whose groups are four channels over four frames.
        {"bits32_many_channels",
         {"--bits", "32", "--amplifier", "tweeg", "--channels", "11", "--frames", "1500", "--calibrate",
          "E2/S2=0.5:3", "--calibrate", "E3=-1.25:-7.5"},
         93},
    };
    const std::size_t count = sizeof(cases) / sizeof(cases[0]);
    // Sized in full before the addresses of its elements go into the recordings; growing it later
    // would move the elements and leave those pointers dangling.
    std::vector<ZadozaFixture::Expected> expected(count);
    QList<Recording> recordings;
    for (std::size_t i = 0; i < count; ++i)
        recordings << Recording{QString::fromLatin1(cases[i].name), cases[i].options, &expected[i]};
    const QStringList entries = makeAll(recordings);
    for (std::size_t i = 0; i < count; ++i) {
        const DeliveryCase &dc = cases[i];
        const ZadozaFixture::Expected &e = expected[i];
        const QString &entry = entries[int(i)];
        SCOPED_TRACE(dc.name);
        DataIF dataIF;
        openAndDescribe(dataIF, entry, e);
        // The last request usually runs past the end. For 300 frames in chunks of 64 it starts at
        // 256 and has to give 44 samples and 20 rows of filler per channel.
        for (qint64 first = 0; first < e.end(); first += dc.chunk)
            readAndCompare(dataIF, e, first, dc.chunk);
        // The whole recording again in one request, so that results cannot depend on how it was
        // divided.
        readAndCompare(dataIF, e, 0, int(e.end()));
        readAndCompare(dataIF, e, 1, 3);  // backwards again, from an odd frame
    }
}

TEST_F(GilvarTest, ReadsPastTheEndAsZeroWithReliabilityZero)
{
    ZadozaFixture::Expected e;
    const QString entry = make("end", {"--frames", "100", "--channels", "3"}, &e);
    DataIF dataIF;
    openAndDescribe(dataIF, entry, e);
    readAndCompare(dataIF, e, 95, 10);  // 5 rows, then 5 of raw 0
    // The last frame alone: the smallest request that still succeeds at the end.
    readAndCompare(dataIF, e, 99, 1);

    QString error;
    DoubleMatrix data(4, 3);
    FloatMatrix reliab(4, 3);
    // Starting exactly at the end is an error, not a success with 0 rows. The matrices have the
    // right size, so the refusal comes from the position.
    EXPECT_EQ(dataIF.getData(100, 4, data, reliab, error), -1);
    EXPECT_EQ(error, "Gilvar::getData: Error in getData(): no data could be read.");
    // 2^62 frames of three channels give a value index beyond 64 bits with sign; the request must
    // be refused and not wrap around to a position inside the file.
    EXPECT_EQ(dataIF.getData(qint64(1) << 62, 4, data, reliab, error), -1);
    EXPECT_EQ(dataIF.getData(-1, 4, data, reliab, error), -1);
    EXPECT_EQ(error, "Gilvar::getData: Error in getData(): no data could be read.");
}

TEST_F(GilvarTest, TruncatedSampleFileDeliversOnlyWholeFrames)
{
    // 12-bit, 3 channels, 10 frames: 30 values in 15 pairs of 3 bytes. An even value needs the
    // first two bytes of its pair, an odd one the last two; a value whose bytes are not all
    // there must not be decoded, and a frame without all its values is not delivered.
    const struct
    {
        // The number of bytes missing at the end of the 45 bytes of values. After a cut of 4, 41
        // remain: 13 whole pairs and the first two bytes of the next, enough for values 0 to 26
        // and so for 9 frames. One byte less loses value 26 and with it the ninth frame.
        int cut;
        qint64 frames;
    } cases[] = {{1, 9}, {2, 9}, {4, 9}, {5, 8}};
    std::vector<ZadozaFixture::Expected> expected(4);
    QList<Recording> recordings;
    for (int i = 0; i < 4; ++i)
        recordings << Recording{QStringLiteral("cut%1").arg(cases[i].cut),
                                {"--bits", "12", "--channels", "3", "--frames", "10", "--truncate",
                                 QString::number(cases[i].cut)},
                                &expected[std::size_t(i)]};
    const QStringList entries = makeAll(recordings);
    for (int i = 0; i < 4; ++i) {
        const auto &c = cases[i];
        const ZadozaFixture::Expected &e = expected[std::size_t(i)];
        const QString &entry = entries[i];
        SCOPED_TRACE(c.cut);
        DataIF dataIF;
        openAndDescribe(dataIF, entry, e);
        // The expectation for the frames that survive the cut. The values are stored channel after
        // channel, so a lower frame count needs them packed anew; dropping the tail would take
        // frames of the last channel only.
        ZadozaFixture::Expected readable = e;
        readable.frames = c.frames;
        readable.data.clear();
        for (int ch = 0; ch < e.channels; ++ch)
            for (qint64 k = 0; k < c.frames; ++k)
                readable.data.push_back(e.value(ch, k));
        readAndCompare(dataIF, readable, 0, 10);
        // Starts at value 15, inside a pair, and runs past the last whole frame: with 9 frames it
        // gives 4 rows and one of filler, with 8 frames 3 and two.
        readAndCompare(dataIF, readable, 5, 5);
    }
}

TEST_F(GilvarTest, LargeBlocksAreReadAndConvertedPieceByPiece)
{
    // Blocks of several hundred kilobytes of samples are read and converted a piece at a time.
    // 21 channels put the pieces of a request from an odd frame on odd value indices (inside a
    // 12-bit pair); the file lacks its last two bytes (the odd number of 12-bit values ends in a
    // padded pair), so that the last piece ends inside a frame.
    const char *widths[] = {"12", "16", "32"};
    std::vector<ZadozaFixture::Expected> expected(3);
    QList<Recording> recordings;
    for (int i = 0; i < 3; ++i)
        recordings << Recording{QStringLiteral("large%1").arg(widths[i]),
                                {"--bits", widths[i], "--amplifier", i == 2 ? "tweeg" : "fs2500", "--channels", "21",
                                 "--frames", "24001", "--truncate", "2", "--calibrate", "E2/S2=0.5:3"},
                                &expected[std::size_t(i)]};
    const QStringList entries = makeAll(recordings);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(widths[i]);
        const ZadozaFixture::Expected &e = expected[std::size_t(i)];
        DataIF dataIF;
        openAndDescribe(dataIF, entries[i], e);
        ZadozaFixture::Expected readable = e;
        // 21 * 24001 = 504021 values. In 12 bits the last one stands alone in a padded pair and
        // needs its first two bytes, of which one is left. In 16 bits the cut takes one value, in
        // 32 bits half of one. The last frame is lost each time, and 24000 remain.
        readable.frames = e.frames - 1;
        readable.data.clear();
        for (int ch = 0; ch < e.channels; ++ch)
            for (qint64 k = 0; k < readable.frames; ++k)
                readable.data.push_back(e.value(ch, k));
        // Asks for 24008 rows: 24000 of samples and 8 of filler, so the filler follows directly on
        // a piece that ends inside a frame.
        readAndCompare(dataIF, readable, 0, int(e.frames) + 7);
        readAndCompare(dataIF, readable, 1, int(e.frames) - 1);
        // Ends at frame 20536, well before the end, so this request has no filler; it starts at an
        // odd frame and thus inside a 12-bit pair.
        readAndCompare(dataIF, readable, 8191, 12345);
        // Matrices of more than 16 MB take non-temporal stores where a column is aligned; an
        // odd row count leaves every other column unaligned.
        readAndCompare(dataIF, readable, 1, 70001);
    }
}

TEST_F(GilvarTest, EveryVectorWidthGivesTheSameValues)
{
    // The reader converts with the widest vectors the processor has; the variable lowers that,
    // so that each narrower path is checked here too. The wide paths take groups of eight
    // channels and sixteen frames and, written around the caches (a request of more than 16 MB
    // whose columns are a whole number of cache lines apart), begin where the columns' stores
    // fill whole lines; the five channels past the last group (a four-channel group and one
    // more for 32-bit values), the frames before that point and after the last group go other
    // ways and must meet them exactly.
    const char *widths[] = {"12", "16", "32"};
    std::vector<ZadozaFixture::Expected> expected(3);
    QList<Recording> recordings;
    for (int i = 0; i < 3; ++i)
        recordings << Recording{QStringLiteral("wide%1").arg(widths[i]),
                                {"--bits", widths[i], "--amplifier", i == 2 ? "tweeg" : "fs2500", "--channels", "21",
                                 "--frames", "3001", "--calibrate", "E2/S2=0.5:3", "--calibrate", "E11=-1.25:-7.5"},
                                &expected[std::size_t(i)]};
    const QStringList entries = makeAll(recordings);
    // Unsets the variable in a destructor because a failed ASSERT returns from the middle of the
    // loops; the lowered vector width would otherwise carry over into later tests of the same
    // process.
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(widths[i]);
        const ZadozaFixture::Expected &e = expected[std::size_t(i)];
        // The expected values are the same for all levels, so agreement with them also means
        // agreement of the levels with each other.
        for (const char *level : ReaderVectorWidths::kLevels) {
            SCOPED_TRACE(level);
            // Selected before the DataIF exists, so that the level is in place when the recording
            // is opened and converted.
            ReaderVectorWidths::select(level);
            DataIF dataIF;
            openAndDescribe(dataIF, entries[i], e);
            // Ten requests; nine take 2997 of the 3001 frames and the last gets 4 rows, fewer than
            // one group of sixteen.
            for (qint64 first = 0; first < e.end(); first += 333)
                readAndCompare(dataIF, e, first, 333);
            // 70000 rows of 21 channels take 11.76 MB as doubles and 5.88 MB as floats, 17.64 MB
            // together, which passes the 16 MB mark. Only 3001 rows at most are samples, the rest
            // is filler. The different starts shift the samples against the lines of the matrices.
            for (const qint64 first : {qint64(0), qint64(5), qint64(18)})
                readAndCompare(dataIF, e, first, 70000);
        }
    }
}

TEST_F(GilvarTest, ShortRequestLeavesTheRestOfTheMatricesAlone)
{
    ZadozaFixture::Expected e;
    const QString entry = make("short", {"--frames", "50", "--channels", "2"}, &e);
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    DoubleMatrix data(20, 2);
    FloatMatrix reliab(20, 2);
    // Marker values that the reader has no reason to write, 777 for the data and 0.5 for a
    // reliability that is otherwise 0 or 1, so an overwritten row is noticed.
    std::fill(data.data().begin(), data.data().end(), 777.0);
    std::fill(reliab.data().begin(), reliab.data().end(), 0.5f);
    LogCapture log;
    // The matrices have 20 rows, the request 10 and the file 5 from frame 45 on. This gives three
    // zones: rows 0 to 4 hold samples, 5 to 9 the filler, and 10 to 19 must keep their markers.
    ASSERT_EQ(reader.getData(45, 10, data, reliab, error), 5);
    EXPECT_TRUE(log.contains("Gilvar::getData : Warning: Reading less samples than size of InputData."));
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(data(i, c), e.value(c, 45 + i));
            EXPECT_EQ(reliab(i, c), 1.0f);
        }
        for (int i = 5; i < 10; ++i) {
            EXPECT_EQ(data(i, c), e.zero[std::size_t(c)]);
            EXPECT_EQ(reliab(i, c), 0.0f);
        }
        for (int i = 10; i < 20; ++i) {
            EXPECT_EQ(data(i, c), 777.0);
            EXPECT_EQ(reliab(i, c), 0.5f);
        }
    }
}

TEST_F(GilvarTest, RequestsThatDoNotFitTheMatricesAreRefused)
{
    const QString entry = make("checks", {"--frames", "50", "--channels", "2"});
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    // Each row breaks one condition, so the text tells which check answered. A count of 0 counts
    // as no data, and -1 gets the text for too few rows. Too many columns are refused like too
    // few, while surplus rows are allowed.
    const struct
    {
        int count;
        int dataRows, dataColumns, reliabRows, reliabColumns;
        const char *text;
    } cases[] = {
        {0, 10, 2, 10, 2, "Gilvar::getData: Error in getData(): no data could be read."},
        {-1, 10, 2, 10, 2, "Gilvar::getData: Matrix 'inputData' has a too low number of rows."},
        {11, 10, 2, 11, 2, "Gilvar::getData: Matrix 'inputData' has a too low number of rows."},
        {10, 10, 3, 10, 2, "Gilvar::getData: Matrix 'inputData' has an invalid number of columns."},
        {10, 10, 1, 10, 2, "Gilvar::getData: Matrix 'inputData' has an invalid number of columns."},
        {10, 10, 2, 9, 2, "Gilvar::getData: Matrix 'inputReliab' has a too low number of rows."},
        {10, 10, 2, 10, 3, "Gilvar::getData: Matrix 'inputReliab' has an invalid number of columns."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        DoubleMatrix data(c.dataRows, c.dataColumns);
        FloatMatrix reliab(c.reliabRows, c.reliabColumns);
        // Made anew for each case, so that a line logged by the case before cannot satisfy the
        // check.
        LogCapture log;
        EXPECT_EQ(reader.getData(0, c.count, data, reliab, error), -1);
        EXPECT_EQ(error, c.text);
        EXPECT_TRUE(log.contains(c.text));
    }
}

TEST_F(GilvarTest, OtherSampleTypesGetTheWrongSpecializationAnswer)
{
    const QString entry = make("overloads", {"--channels", "2"});
    DataIF dataIF;
    QString error;
    ASSERT_EQ(dataIF.openFile(entry, gain, offset, error), 0) << error.toStdString();
    const QString text = "The data interface you are using tried to call the wrong specialization of getData.";
    FloatMatrix reliab(10, 2);
    ublas::matrix<float, ublas::column_major> floats(10, 2);
    EXPECT_EQ(dataIF.getData(0, 10, floats, reliab, error), -1);
    EXPECT_EQ(error, text);
    // The sizes are unsigned, so the sum is zero only if both matrices were emptied completely.
    EXPECT_EQ(floats.size1() + floats.size2() + reliab.size1() + reliab.size2(), 0u);
    // The refused call left the matrix with no rows and columns; it is given its size again so
    // that the next overload starts from the same state.
    reliab.resize(10, 2);
    ublas::matrix<int, ublas::column_major> ints(10, 2);
    EXPECT_EQ(dataIF.getData(0, 10, ints, reliab, error), -1);
    EXPECT_EQ(error, text);
    reliab.resize(10, 2);
    ublas::matrix<short, ublas::column_major> shorts(10, 2);
    EXPECT_EQ(dataIF.getData(0, 10, shorts, reliab, error), -1);
    EXPECT_EQ(shorts.size1(), 0u);
}

TEST_F(GilvarTest, OperationsWithoutARecordingFail)
{
    Gilvar reader;
    QString error = "old";
    pt::ptime start;
    qint64 samples = 0;
    int channels = 0;
    Rational::Rational<int> rate;
    // The lists start with one entry so that the checks below can tell a list that was emptied
    // from one that was left alone.
    std::vector<QString> labels{"x"}, references{"y"};
    std::vector<ElecType> types{ELEC_EEG};
    std::vector<double> x{1}, y{1}, z{1};
    QString a, b, c, d;
    DoubleMatrix data(1, 1);
    FloatMatrix reliab(1, 1);
    // The lambdas hold references to the variables above, so the calls share one reader and one
    // set of outputs, and the effects of the calls add up until they are checked after the loop.
    const std::vector<std::pair<std::function<int()>, const char *>> calls = {
        {[&] { return reader.closeFile(error); }, "Gilvar::closeFile: No file is open."},
        {[&] { return reader.getStartTime(start, error); }, "Gilvar::getStartTime() failed. No file is currently open."},
        {[&] { return reader.getNumberOfSamples(samples, error); },
         "Gilvar::getNumberOfSamples() failed. No file is currently open."},
        {[&] { return reader.getSamplesPerSecond(rate, error); },
         "Gilvar::getSamplesPerSecond() failed. No file is currently open."},
        {[&] { return reader.getNumberOfChannels(channels, error); },
         "Gilvar::getNumberOfChannels() failed. No file is currently open."},
        {[&] { return reader.getChannelLabels(labels, error); },
         "Gilvar::getChannelLabels() failed. No file is currently open."},
        {[&] { return reader.getReferenceElectrodes(references, error); },
         "Gilvar::getNumberOfChannels() failed. No file is currently open."},
        {[&] { return reader.getChannelTypes(types, error); },
         "Gilvar::getChannelTypes() failed. No file is currently open."},
        {[&] { return reader.getChannelPositions(x, y, z, error); },
         "Gilvar::getChannelPositions() failed. No file is currently open."},
        {[&] { return reader.getPatientInfo(a, b, c, d, error); },
         "Gilvar::getPatientInfo(QString& recordingLabel, ) failed. No file is currently open."},
        {[&] { return reader.getData(0, 1, data, reliab, error); },
         "Gilvar::getData: Error in getData(): no file is open."},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.second);
        LogCapture log;
        // Reset before each call; a call that fails without setting a text would otherwise be
        // compared with that of its predecessor.
        error = "old";
        EXPECT_EQ(call.first(), -1);
        EXPECT_EQ(error, call.second);
        EXPECT_TRUE(log.contains(call.second));
    }
    // Only the reference list is emptied without an open recording.
    EXPECT_EQ(labels.size(), 1u);
    EXPECT_EQ(types.size(), 1u);
    EXPECT_EQ(x.size(), 1u);
    EXPECT_TRUE(references.empty());

    // Not offered: -1, nothing touched, not even the error text.
    error = "kept";
    // Unlike the calls above, this one must leave the error text as it is, so a caller has to go
    // by the return value alone.
    EXPECT_EQ(reader.getNewData(5, data, error), -1);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(data.size1(), 1u);
}

TEST_F(GilvarTest, MissingChannelHeaderLeavesTheRecordingOpen)
{
    const QString entry = make("noheader", {"--channels", "3"});
    // Without its type line the third channel is dropped, and two channels are fewer than
    // ChanCount.
    replaceIn(dataFile(entry, "rawhead"), "EOG=", "XOG=");
    Gilvar reader;
    QString error;
    // The opening fails, but the recording counts as open afterwards. The calls below therefore
    // answer with the text about the header, not with the one about no open file.
    ASSERT_EQ(open(reader, entry, error), -1);
    EXPECT_EQ(error, "Gilvar::openFile - Failed to open rawdata header of '" + entry + "'.");

    pt::ptime start;
    qint64 samples = 0;
    int channels = 0;
    Rational::Rational<int> rate;
    std::vector<QString> labels{"x"}, references{"y"};
    std::vector<ElecType> types{ELEC_EEG};
    std::vector<double> x{1}, y{1}, z{1};
    // Three columns, as the sample file has three channels, although the header yields only two.
    DoubleMatrix data(1, 3);
    FloatMatrix reliab(1, 3);
    const std::vector<std::pair<std::function<int()>, const char *>> calls = {
        {[&] { return reader.getStartTime(start, error); }, "Gilvar::getStartTime(): Failed to open rawdata header of file."},
        {[&] { return reader.getNumberOfSamples(samples, error); },
         "Gilvar::getNumberOfSamples(): Failed to open rawdata header of file"},
        {[&] { return reader.getSamplesPerSecond(rate, error); },
         "Gilvar::getSamplesPerSecond(): Failed to open rawdata header of file."},
        {[&] { return reader.getNumberOfChannels(channels, error); },
         "Gilvar::getNumberOfChannels(): Failed to open rawdata header of file."},
        {[&] { return reader.getChannelLabels(labels, error); },
         "Gilvar::getChannelLabels(): Failed to open rawdata header of file."},
        {[&] { return reader.getChannelTypes(types, error); },
         "Gilvar::getChannelTypes(): Failed to open rawdata header of file."},
        {[&] { return reader.getChannelPositions(x, y, z, error); },
         "Gilvar::getChannelPositions(): Failed to open rawdata header of file."},
        {[&] { return reader.getData(0, 1, data, reliab, error); }, "Gilvar::getData: Failed to open rawdata header of file."},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.second);
        EXPECT_EQ(call.first(), -1);
        EXPECT_EQ(error, call.second);
    }
    // Here the lists are emptied even though the calls fail, whereas without an open recording
    // labels, types and positions keep their content.
    EXPECT_TRUE(labels.empty() && types.empty() && x.empty() && y.empty() && z.empty());

    // The first close succeeds, which shows that the failed opening left something to close; the
    // second finds nothing.
    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(reader.closeFile(error), -1);
    EXPECT_EQ(error, "Gilvar::closeFile: No file is open.");
}

TEST_F(GilvarTest, ChannelsFollowTheirOrderNumbers)
{
    const QString entry = make("order", {"--channels", "3", "--types", "EEG,EEG,EEG"});
    QByteArray head = QuorvexTest::readFile(dataFile(entry, "rawhead"));
    // Cuts away the generator's channel lines from "Orphan=" on, so that the three lines added
    // next are the only ones from there to the end of the file.
    head = head.left(head.indexOf("Orphan="));
    // Equal numbers: the selection sort swaps the 3 to the front, and of the two 5s the one
    // that is then first comes first.
    head += "First=E1,5,EEG,0,0,,0\nSecond=E2,5,EEG,0,0,,0\nThird=E3,3,EEG,0,0,,0\n";
    ASSERT_TRUE(QuorvexTest::writeFile(dataFile(entry, "rawhead"), head));
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    std::vector<QString> labels;
    ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
    // A stable sort would give Third, First, Second. Replacing the selection sort with one would
    // change the order of channels with equal numbers and so attach other labels to the columns.
    EXPECT_EQ(labels, (std::vector<QString>{"Third", "Second", "First"}));
}

TEST_F(GilvarTest, DescribesChannelsPatientAndMarkers)
{
    ZadozaFixture::Expected e;
    // Two recordings in one generator run; the second has neither a subject nor a recording file
    // and is used at the end of the test.
    const QStringList entries =
        makeAll({Recording{"describe", {"--channels", "8"}, &e}, Recording{"bare", {"--no-subject", "--no-recording"}}});
    const QString entry = entries[0];
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    std::vector<ElecType> types;
    ASSERT_EQ(reader.getChannelTypes(types, error), 0);
    // EEG, ECG, EOG, EMG, RSP, REF, lower-case "eeg" and "Misc".
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_ECG, ELEC_EOG, ELEC_EMG, ELEC_RSP, ELEC_REF, ELEC_OTHER,
                                            ELEC_OTHER}));
    std::vector<double> x, y, z;
    ASSERT_EQ(reader.getChannelPositions(x, y, z, error), 0);
    EXPECT_EQ(x, e.x);
    EXPECT_EQ(y, e.y);
    // The recording supplies two coordinates; the third is zero for each of the eight channels.
    EXPECT_EQ(z, std::vector<double>(8, 0.0));
    // The contract's own slot keeps its default.
    DataIFCommon &base = reader;
    // The float overload is called through the base class. It reports success and empties its
    // lists, so a caller that uses it gets no positions, unlike with the double overload above.
    std::vector<float> fx{1}, fy{1}, fz{1};
    EXPECT_EQ(base.getChannelPositions(fx, fy, fz, error), 0);
    EXPECT_TRUE(fx.empty());

    // Names are matched as a whole and with their case: "RE" and "rec" both fall back to 30, while
    // "REC" is 33. STM and STIM share one number.
    const struct
    {
        const char *name;
        int type;
    } markers[] = {{"MONTAGE", 31}, {"IMPEDANCE", 32}, {"REC", 33}, {"EPART", 34}, {"STM", 35}, {"STIM", 35},
                   {"SLPON", 36}, {"RE", 30}, {"rec", 30}, {"", 30}, {"XYZ", 30}};
    for (const auto &m : markers)
        EXPECT_EQ(GilvarTestAccess::markerType(m.name), m.type) << m.name;
    EXPECT_EQ(GilvarTestAccess::markerType(nullptr), 30);

    // Missing subject and recording files are no failure.
    ASSERT_EQ(open(reader, entries[1], error), 0) << error.toStdString();
    // Filled beforehand, so that the test notices if the reader reports success without clearing
    // the texts.
    QString label = "x", first = "x", last = "x", birth = "x";
    EXPECT_EQ(reader.getPatientInfo(label, first, last, birth, error), 0);
    EXPECT_TRUE(label.isEmpty() && first.isEmpty() && last.isEmpty() && birth.isEmpty());
}

TEST_F(GilvarTest, StartTimeComesFromTheFirstRecMarker)
{
    // Dates are checked but times carry over: 25:61:61.1500 on 1 January 1900 is 26 hours, 2
    // minutes and 2.5 seconds, hence 02:02:02.5 on the next day. A time that cannot be parsed, as
    // "10:00", leaves all parts of the date at 0 too.
    const struct
    {
        const char *date;
        const char *time;
        const char *start;  // nullptr: refused
        const char *logged;
    } cases[] = {
        {"01.31.2020", "10:20:30.500", "2020-01-31T10:20:30.500000", nullptr},
        {"02.29.2020", "00:00:00.000", "2020-02-29T00:00:00", nullptr},
        {"12.31.3000", "23:59:59.999", "3000-12-31T23:59:59.999000", nullptr},
        {"01.01.1900", "25:61:61.1500", "1900-01-02T02:02:02.500000", nullptr},
        {"02.30.2021", "10:00:00.000", nullptr, "Year 2021, Month 2, Day 30"},
        {"02.29.2021", "10:00:00.000", nullptr, "Year 2021, Month 2, Day 29"},
        {"31.01.2020", "10:00:00.000", nullptr, "Year 2020, Month 31, Day 1"},
        {"01.31.1899", "10:00:00.000", nullptr, "Year 1899, Month 1, Day 31"},
        {"04.31.2020", "10:00:00.000", nullptr, "Year 2020, Month 4, Day 31"},
        {"01.31.2020", "10:00", nullptr, "Year 0, Month 0, Day 0"},
    };
    QList<Recording> recordings;
    for (const auto &c : cases)
        recordings << Recording{QStringLiteral("rec_%1_%2").arg(c.date, QString(c.time).replace(':', '-')),
                                {"--rec", c.date, c.time}};
    recordings << Recording{"norec", {"--no-rec"}};
    const QStringList entries = makeAll(recordings);
    // The entries come back in the order of the cases, with the recording without a marker last;
    // the index walks along with the loop.
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const QString entry = entries[index++];
        Gilvar reader;
        QString error;
        LogCapture log;
        // A start that cannot be used does not stop the opening. It is logged there, and the
        // failure is reported when getStartTime is called.
        ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
        pt::ptime start;
        if (c.start) {
            ASSERT_EQ(reader.getStartTime(start, error), 0) << error.toStdString();
            EXPECT_EQ(pt::to_iso_extended_string(start), c.start);
            EXPECT_FALSE(log.contains("Error with starting time"));
        } else {
            // The two messages differ by one blank: the opening writes " , Day" and getStartTime
            // writes ", Day". The table holds the second form, and the replacement makes the first
            // from it.
            EXPECT_TRUE(log.contains(QStringLiteral(
                                         "Gilvar::openFile(): Error with starting time (Rec marker in the marker file) : ") +
                                     QString(c.logged).replace(", Day", " , Day")));
            EXPECT_EQ(reader.getStartTime(start, error), -1);
            EXPECT_EQ(error, "Gilvar::getStartTime(): Error with starting time (Rec marker in the marker file)");
            EXPECT_TRUE(log.contains(QStringLiteral(
                                         "Gilvar::getStartTime(): Error with starting time (Rec marker in the marker file) : ") +
                                     c.logged));
        }
    }
    // No REC marker at all: the recording opens, its start is refused.
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entries.last(), error), 0);
    pt::ptime start;
    // Without any marker the call must fail too, rather than return a default time with success.
    EXPECT_EQ(reader.getStartTime(start, error), -1);
}

TEST_F(GilvarTest, SamplingRateMustBeAWholePositiveNumber)
{
    const struct
    {
        // The rate as text, since its spelling matters: "1000.0" and "2e3" are whole numbers and
        // accepted.
        const char *rate;
        int openResult;
        // Has no meaning when openResult is -1, as the loop goes on before using it. 256.5 is the
        // case between: the recording opens, but the rate cannot be given as a whole number. 1e300
        // is refused at the opening, being far beyond an int.
        int expected;  // rate, or -1 when getSamplesPerSecond fails
    } cases[] = {
        {"256", 0, 256}, {"1000.0", 0, 1000}, {"2e3", 0, 2000}, {"256.5", 0, -1},
        {"0", -1, 0},    {"-256", -1, 0},     {"abc", -1, 0},   {"1e300", -1, 0},
    };
    QList<Recording> recordings;
    for (const auto &c : cases)
        recordings << Recording{QStringLiteral("rate_%1").arg(c.rate), {"--rate", c.rate}};
    const QStringList entries = makeAll(recordings);
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        const QString entry = entries[index++];
        Gilvar reader;
        QString error;
        ASSERT_EQ(open(reader, entry, error), c.openResult) << error.toStdString();
        if (c.openResult != 0) {
            EXPECT_TRUE(error.contains("is not a usable rate.")) << error.toStdString();
            continue;
        }
        Rational::Rational<int> rate;
        if (c.expected < 0) {
            EXPECT_EQ(reader.getSamplesPerSecond(rate, error), -1);
            EXPECT_EQ(error, "Gilvar::getSamplesPerSecond() failed. fsLowRawHeader::SampleFreq is not an integer.");
        } else {
            ASSERT_EQ(reader.getSamplesPerSecond(rate, error), 0);
            EXPECT_EQ(rate, Rational::Rational<int>(c.expected, 1));
        }
    }
}

// A healthy recording, the way it is damaged and the text expected for it.
struct DamageCase
{
    const char *name;
    QStringList options;
    // Null when the generator's options alone produce the recording to be refused; the loop checks
    // this before calling, since calling an empty std::function throws.
    std::function<void(const QString &entry)> damage;
    const char *errorText;  // part of the error text
};

// Overwrites the three 16-bit words at the start of the sample file, in the byte order of the
// machine. The samples and the length of the file stay as they are, so the refusal is due to the
// changed words.
void writeRawHeader(const QString &entry, qint16 word, qint16 channels, qint16 bits)
{
    const QString path = QFileInfo(entry).path() + "/data/rawdata";
    QByteArray content = QuorvexTest::readFile(path);
    const qint16 words[3] = {word, channels, bits};
    content.replace(0, 6, QByteArray(reinterpret_cast<const char *>(words), 6));
    ASSERT_TRUE(QuorvexTest::writeFile(path, content));
}

TEST_F(GilvarTest, DamagedAndHostileFilesGiveAClearError)
{
    const char *noRawData = "Gilvar::openFile - Failed to open rawdata of '";
    const char *noHeader = "Gilvar::openFile - Failed to open rawdata header of '";
    const char *notOpened = "Gilvar::openFile - Opening of file '";
    auto rawhead = [](const QString &entry) { return QFileInfo(entry).path() + "/data/rawhead"; };
    // The returned function runs only after this one has returned, so it captures by value. The
    // text to search for is kept as a pointer, which suits string literals but no temporary.
    auto replace = [rawhead](const char *from, const QByteArray &to) {
        return [rawhead, from, to](const QString &entry) { GilvarTest::replaceIn(rawhead(entry), from, to); };
    };
    auto writeEntry = [](const QByteArray &content) {
        return [content](const QString &entry) { ASSERT_TRUE(QuorvexTest::writeFile(entry, content)); };
    };
    // The sample file's own header is tried just outside its ranges: 399 and 1001 are refused for
    // the first word where 512 passes, as are 301 channels and 7 or 65 bits. 24 bits lie within
    // the range but have no conversion, which gives a text of its own.
    const DamageCase cases[] = {
        {"word_399", {}, [](const QString &e) { writeRawHeader(e, 399, 4, 16); }, noRawData},
        {"word_1001", {}, [](const QString &e) { writeRawHeader(e, 1001, 4, 16); }, noRawData},
        {"channels_301", {}, [](const QString &e) { writeRawHeader(e, 512, 301, 16); }, noRawData},
        {"channels_negative", {}, [](const QString &e) { writeRawHeader(e, 512, -4, 16); }, noRawData},
        {"bits_7", {}, [](const QString &e) { writeRawHeader(e, 512, 4, 7); }, noRawData},
        {"bits_65", {}, [](const QString &e) { writeRawHeader(e, 512, 4, 65); }, noRawData},
        {"bits_24", {}, [](const QString &e) { writeRawHeader(e, 512, 4, 24); }, "stores 24 bits per value"},
        {"rawdata_5_bytes", {},
         [](const QString &e) { ASSERT_TRUE(QuorvexTest::writeFile(QFileInfo(e).path() + "/data/rawdata", QByteArray("\0\2\4\0\20", 5))); },
         "/data/rawdata' of '%1' is truncated: it holds 5 bytes, fewer than the 6 of its header."},
        {"rawdata_empty", {},
         [](const QString &e) { ASSERT_TRUE(QuorvexTest::writeFile(QFileInfo(e).path() + "/data/rawdata", QByteArray())); },
         "Gilvar::openFile - The sample file '%2/data/rawdata' of '%1' is empty."},
        {"rawhead_empty", {}, [rawhead](const QString &e) { ASSERT_TRUE(QuorvexTest::writeFile(rawhead(e), QByteArray())); },
         "Gilvar::openFile - The channel header file '%2/data/rawhead' of '%1' is empty."},
        {"entry_empty", {}, writeEntry(QByteArray()), "Gilvar::openFile - The file '%1' is empty."},
        {"rawdata_missing", {}, [](const QString &e) { QFile::remove(QFileInfo(e).path() + "/data/rawdata"); }, noRawData},
        {"rawdata_folder", {},
         [](const QString &e) {
             // The file has to go first, since no folder can be made under a name that a file
             // holds.
             QFile::remove(QFileInfo(e).path() + "/data/rawdata");
             QDir().mkpath(QFileInfo(e).path() + "/data/rawdata");
         },
         noRawData},
        // A pipe in place of a file must not make the reader wait for a writer.
        {"rawdata_fifo", {},
         [](const QString &e) {
             // Opening a pipe for reading normally blocks until someone writes to it, so a reader
             // that does not guard against this would hang here instead of failing.
             const QString p = QFileInfo(e).path() + "/data/rawdata";
             QFile::remove(p);
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
         },
         noRawData},
        {"rawhead_fifo", {},
         [rawhead](const QString &e) {
             QFile::remove(rawhead(e));
             ASSERT_EQ(::mkfifo(QFile::encodeName(rawhead(e)).constData(), 0600), 0);
         },
         noHeader},
        {"frame_width_differs", {"--raw-channels", "3"}, nullptr, "holds 3 channels per frame, but its channel header names 4."},
        {"no_channels", {"--raw-channels", "0"}, replace("ChanCount=4", "ChanCount=0"), "has no channels."},
        {"chancount_negative", {}, replace("ChanCount=4", "ChanCount=-1"), noHeader},
        {"chancount_beyond_lines", {}, replace("ChanCount=4", "ChanCount=5"), noHeader},
        {"chancount_huge", {}, replace("ChanCount=4", "ChanCount=99999999999999999999"), noHeader},
        {"too_many_channel_lines", {},
         [rawhead](const QString &e) {
             QByteArray extra;
             for (int i = 0; i < 257; ++i)
                 extra += "X" + QByteArray::number(i) + "=E,1000,EEG,0,0\n";
             QByteArray content = QuorvexTest::readFile(rawhead(e)) + extra;
             ASSERT_TRUE(QuorvexTest::writeFile(rawhead(e), content));
         },
         noHeader},
        {"too_many_type_lines", {},
         [rawhead](const QString &e) {
             // These lines go in front of the file's content, so the surplus is met before the
             // type lines that the channels refer to.
             QByteArray extra;
             for (int i = 0; i < 65; ++i)
                 extra += "T" + QByteArray::number(i) + "=0,0,1,0,uV,0,0,0,0,0,0\n";
             ASSERT_TRUE(QuorvexTest::writeFile(rawhead(e), extra + QuorvexTest::readFile(rawhead(e))));
         },
         noHeader},
        {"rawhead_binary", {},
         [rawhead](const QString &e) {
             // One mebibyte of noise from a fixed seed, the same in each run, so a failure can be
             // repeated. The unsigned arithmetic wraps around by definition. No channel comes out
             // of it, hence the 0 against the 4 channels of the sample file.
             QByteArray noise(1 << 20, '\0');
             quint32 s = 12345;
             for (char &ch : noise)
                 ch = char((s = s * 1103515245u + 12345u) >> 24);
             ASSERT_TRUE(QuorvexTest::writeFile(rawhead(e), noise));
         },
         "holds 4 channels per frame, but its channel header names 0."},
        {"sample_count_negative", {}, replace("SampleCount=100", "SampleCount=-1"), "The sample count -1 of '"},
        {"entry_first_line_without_equals", {}, writeEntry("Id ALPHA-TRACE-MEDICAL\nId=ALPHA-TRACE-MEDICAL\nDataPath=data\n"), notOpened},
        {"entry_wrong_id", {}, writeEntry("DataPath=data\nId=ALPHA-TRACE-MEDICAL2\n"), notOpened},
        {"entry_without_data_path", {}, writeEntry("Id=ALPHA-TRACE-MEDICAL\nDataPathX=data\n"), notOpened},
        {"entry_data_path_after_stop", {}, writeEntry("Id=ALPHA-TRACE-MEDICAL\nStop=\nDataPath=data\n"), notOpened},
        {"entry_data_path_elsewhere", {}, writeEntry("Id=ALPHA-TRACE-MEDICAL\nDataPath=nowhere\n"), noRawData},
    };
    QList<Recording> recordings;
    for (const DamageCase &dc : cases)
        recordings << Recording{QString::fromLatin1(dc.name), dc.options + QStringList{"--frames", "100", "--channels", "4"}};
    // All recordings are written undamaged in one run; the damage is done to each one later, just
    // before it is opened.
    const QStringList entries = makeAll(recordings);
    int index = 0;
    for (const DamageCase &dc : cases) {
        SCOPED_TRACE(dc.name);
        const QString entry = entries[index++];
        if (dc.damage)
            dc.damage(entry);
        Gilvar reader;
        QString error;
        LogCapture log;
        EXPECT_EQ(open(reader, entry, error), -1);
        // %1 stands for the entry file's path and %2 for its folder; every text names the recording.
        const QString expected = QString::fromUtf8(dc.errorText).replace("%1", entry).replace("%2", QFileInfo(entry).path());
        EXPECT_TRUE(error.contains(expected)) << error.toStdString();
        EXPECT_TRUE(error.contains(entry)) << error.toStdString();
        EXPECT_TRUE(log.contains(error));
        // Whatever the state, the reader answers without crashing.
        DoubleMatrix data(4, 4);
        FloatMatrix reliab(4, 4);
        // Some cases leave nothing open and others a recording without a usable header. The answer
        // is -1 either way, though the texts differ, so only the result is checked.
        EXPECT_EQ(reader.getData(0, 4, data, reliab, error), -1);
        // The data interface refuses the same file through the wrapper.
        DataIF dataIF;
        // A fresh object and the same damaged file: the wrapper has to pass the failure on and not
        // fall back to a success without channels.
        EXPECT_EQ(dataIF.openFile(entry, gain, offset, error), -1);
    }
}

TEST_F(GilvarTest, LongLinesAndOverLongTextsStayWithinTheirFields)
{
    const QString entry = make("long", {"--channels", "2", "--types", "EEG,EEG"});
    const QString head = dataFile(entry, "rawhead");
    QByteArray content = QuorvexTest::readFile(head);
    // A line of 100,000 bytes is read as several lines; none of its pieces is a channel line.
    content.prepend("Garbage=" + QByteArray(100000, 'g') + "\n# " + QByteArray(70000, '#') + "\n");
    // A name of 200 bytes for the first channel, which has to come back as 63.
    content.replace("Ch1=", QByteArray(200, 'L') + "=");
    // 62 letters and a two-byte character make 64 bytes; a cut at 63 would split the character, so
    // the label ends after the letters.
    content.replace(" T\xC3\xA4 3 =", QByteArray(62, 'a') + "\xC3\xA4=");
    ASSERT_TRUE(QuorvexTest::writeFile(head, content));
    // Builds 40 two-byte characters by replacing pairs of x. The name field holds 63 bytes, which
    // is room for 31 of them, 62 bytes, and not for half of the next.
    replaceIn(dataFile(entry, "s_info"), "FirstName=  Anna Lena", "FirstName=" + QByteArray(40 * 2, 'x').replace("xx", "\xC3\xBC"));
    replaceIn(dataFile(entry, "r_info"), "RecId=REC-0042", "RecId=" + QByteArray(5000, 'r'));

    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    std::vector<QString> labels;
    ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
    EXPECT_EQ(labels, (std::vector<QString>{QString(63, 'L'), QString(62, 'a')}));
    QString label, first, last, birth;
    ASSERT_EQ(reader.getPatientInfo(label, first, last, birth, error), 0);
    // Counted in characters, not bytes: 31 characters of two bytes each.
    EXPECT_EQ(first, QString(31, QChar(0xFC)));
    EXPECT_EQ(label, QString(63, 'r'));
}

TEST_F(GilvarTest, PositionsBeyondTwoGibibytesAreReached)
{
    // Both positions need more than 32 bits. The second case adds a frame number above 2^31, so an
    // int would fail there for the frame itself and not just for the byte position.
    const struct
    {
        const char *name;
        QStringList options;
    } cases[] = {
        // 64 channels of 32 bits: frame 20,000,000 starts 5.12 GB into the file.
        {"bits32", {"--bits", "32", "--channels", "64", "--frames", "40", "--first-frame", "20000000"}},
        // 3 channels of 12 bits: frame 2,400,000,000 starts 10.8 GB in, and the sample numbers
        // pass 2^31 as well.
        {"bits12", {"--bits", "12", "--channels", "3", "--frames", "40", "--first-frame", "2400000000"}},
    };
    std::vector<ZadozaFixture::Expected> expected(2);
    const QStringList entries = makeAll({Recording{cases[0].name, cases[0].options, &expected[0]},
                                         Recording{cases[1].name, cases[1].options, &expected[1]}});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        const ZadozaFixture::Expected &e = expected[std::size_t(i)];
        const QString &entry = entries[i];
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dataFile(entry, "rawdata")).constData(), &st), 0);
        // Makes sure the generator really wrote a file above 4 GiB; the reads below would
        // otherwise prove nothing about large positions.
        ASSERT_GT(qint64(st.st_size), qint64(1) << 32);
        // st_blocks counts units of 512 bytes. More than 64 MiB in use means that the hole was
        // filled with real blocks, and the test is skipped there.
        if (qint64(st.st_blocks) * 512 > (qint64(64) << 20))
            GTEST_SKIP() << "the file system does not keep sparse files";
        DataIF dataIF;
        openAndDescribe(dataIF, entry, e);
        // Three frames from the hole, which read as raw 0, and seven of the written ones in a
        // single request.
        readAndCompare(dataIF, e, e.firstFrame - 3, 10);   // across the end of the hole
        readAndCompare(dataIF, e, e.firstFrame + 1, 7);    // odd value index for 12 bits
        readAndCompare(dataIF, e, e.end() - 4, 8);         // past the end
        // A large position must leave nothing behind that would spoil a later read near the start.
        readAndCompare(dataIF, e, 0, 2);                   // and back to the start
    }
}

TEST_F(GilvarTest, NonAsciiPathsOpen)
{
    // Two levels with non-ASCII letters; the data folder below gets such a name as well, so both
    // the entry path and the path read from its text are tried.
    const QString folder = QStringLiteral("Patiënt Ø/Überwachung");
    ASSERT_TRUE(QDir(dir).mkpath(folder));
    ZadozaFixture::Expected e;
    const QString entry = make(folder, {"--folder", QStringLiteral("Dätén"), "--frames", "60"}, &e);
    DataIF dataIF;
    openAndDescribe(dataIF, entry, e);
    readAndCompare(dataIF, e, 0, 60);

    // A path that cannot be opened: a non-ASCII one is told to move, an ASCII one is named.
    Gilvar reader;
    QString error;
    // The file does not exist, so it is the failure that brings up the advice about the path; the
    // recording above shows that such letters alone do not prevent the opening.
    EXPECT_EQ(open(reader, "/nonexistent/Müller/rec.alp", error), -1);
    EXPECT_EQ(error, "Path of AlphzAdoza files should contain only English characters. Please relocate your "
                     "patient into another directory!\n/nonexistent/Müller/rec.alp");
    EXPECT_EQ(open(reader, "/nonexistent/plain dir/rec.alp", error), -1);
    EXPECT_EQ(error, "Gilvar::openFile - Opening of file '/nonexistent/plain dir/rec.alp' failed.");
}

TEST_F(GilvarTest, CompanionFilesAreFoundWhateverTheirCase)
{
    // The names on disk and those the reader looks for differ in case only, for the files in the
    // first two variants and for the folder in the third. Finding them needs the lookup by letter
    // case on file systems that tell the cases apart.
    const QList<QStringList> variants = {QStringList{"--upper-case"}, QStringList{"--upper-case", "--data-path", "ABS"},
                                         QStringList{"--folder", "Data", "--data-path", "dAtA"}};
    std::vector<ZadozaFixture::Expected> expected(std::size_t(variants.size()));
    QList<Recording> recordings;
    for (int i = 0; i < variants.size(); ++i)
        recordings << Recording{QStringLiteral("case%1").arg(i), variants[i], &expected[std::size_t(i)]};
    const QStringList entries = makeAll(recordings);
    for (int i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].join(' ').toStdString());
        const ZadozaFixture::Expected &e = expected[std::size_t(i)];
        const QString &entry = entries[i];
        DataIF dataIF;
        openAndDescribe(dataIF, entry, e);
        readAndCompare(dataIF, e, 0, int(e.end()));
    }
}

TEST_F(GilvarTest, ConsecutiveFramesAreReadInOneReadPerBlock)
{
    const char *widths[] = {"12", "16", "32"};
    QList<Recording> recordings;
    for (const char *bits : widths)
        recordings << Recording{QStringLiteral("reads%1").arg(bits), {"--bits", bits, "--channels", "7", "--frames", "5000"}};
    const QStringList entries = makeAll(recordings);
    int index = 0;
    for (const char *bits : widths) {
        SCOPED_TRACE(bits);
        const QString entry = entries[index++];
        Gilvar reader;
        QString error;
        ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
        // 4096 rows of 7 channels take at most 114688 bytes, at 32 bits, which still fits one
        // read.
        DoubleMatrix data(4096, 7);
        FloatMatrix reliab(4096, 7);
        // The last start gives 903 + 4096 = 4999, just inside the 5000 frames, so no request is
        // shortened. In 12 bits, frame 1 begins at value 7, inside a pair, and this must not cost
        // a second read.
        for (qint64 first : {0, 1, 903}) {
            const qint64 before = GilvarTestAccess::readCalls(reader);
            ASSERT_EQ(reader.getData(first, 4096, data, reliab, error), 4096);
            // The difference counts, as the opening has already read from the file.
            EXPECT_EQ(GilvarTestAccess::readCalls(reader) - before, 1) << first;
        }
    }
}

TEST_F(GilvarTest, AFailingReadFailsTheRequestInsteadOfEndingTheRecordingThere)
{
    // The whole matrix, fewer rows than the matrix holds, and a request of several chunks.
    const struct
    {
        // The middle case asks for 20 rows in matrices of 30, so the error has to come through as
        // well when only a part of the matrix is to be filled.
        qint64 first;
        int count;
        int rows;
    } cases[] = {{0, 40, 40}, {10, 20, 30}, {0, 5000, 5000}};
    const QString entry = make("failing", {"--bits", "16", "--channels", "7", "--frames", "5000"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        Gilvar reader;
        QString error;
        ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
        // Broken after the opening, which needs to read the file's header itself.
        ASSERT_EQ(ReadFailure::breakReadsOf(dataFile(entry, "rawdata")), 1);
        DoubleMatrix data(c.rows, 7);
        FloatMatrix reliab(c.rows, 7);
        // A failed read must not look like the end of the file: a caller would take a short count
        // or rows of filler for the true end of the recording.
        EXPECT_EQ(reader.getData(c.first, c.count, data, reliab, error), -1);
        // Only the start is compared, since the reason that follows comes from the system.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Gilvar::getData: Reading the samples failed: "))) << error.toStdString();
    }
}

TEST_F(GilvarTest, AReadFailingAfterTheFirstChunkFailsTheRequest)
{
    // 7 channels of 16 bits: 14 bytes a frame, 14040 frames (196560 bytes) a chunk. The sample
    // file reads memory: the first chunk lies in mapped pages, the second runs into an unmapped
    // one, so the read fails after some of its bytes, as a disk failing in mid-request.
    const QString entry = make("failing_later", {"--bits", "16", "--channels", "7", "--frames", "100"});
    Gilvar reader;
    QString error;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with pages of 4096 bytes this is 49 pages or 200704 bytes, more
    // than one chunk of 196560 and less than two.
    const std::size_t mapped = (200000 / page + 1) * page;
    // One page more than needed is mapped and given back below, so that the address right after
    // the mapping is known to be unmapped.
    char *memory = static_cast<char *>(::mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    std::memset(memory, 0, mapped);
    ASSERT_EQ(::munmap(memory + mapped, page), 0);
    // In this process's memory seen as a file, the position is the address, so the address serves
    // as byte position of the samples.
    const qint64 address = qint64(reinterpret_cast<quintptr>(memory));
    // Frame n starts at byte 6 + 14 * n, and adding 13 rounds the division up. For address 4096
    // this gives 4103 / 14 = 293, whose frame starts at 4108; frame 292 would start at 4094,
    // before the mapping.
    const qint64 first = (address - 6 + 13) / 14;  // the first frame whose bytes lie in the mapping
    ASSERT_EQ(ReadFailure::readMemoryInstead(dataFile(entry, "rawdata")), 1);
    // Two chunks of rows, so the request cannot be met from the first chunk alone.
    DoubleMatrix data(2 * 14040, 7);
    FloatMatrix reliab(2 * 14040, 7);
    // The samples already converted from the first chunk do not count: the whole request fails.
    EXPECT_EQ(reader.getData(first, 2 * 14040, data, reliab, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Gilvar::getData: Reading the samples failed: "))) << error.toStdString();
    ::munmap(memory, mapped);
}

TEST_F(GilvarTest, AFailingReadOfTheSubjectOrRecordingFileFailsThePatientFacts)
{
    // The file reads this process's memory, whose first pages are not mapped: its reads fail
    // (EIO), as on a failing disk, where a missing file would leave the facts empty.
    for (const char *name : {"s_info", "r_info"}) {
        SCOPED_TRACE(name);
        const QString entry = make(QStringLiteral("failing_%1").arg(name), {"--frames", "10", "--channels", "2"});
        Gilvar reader;
        QString error;
        ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
        const QString file = dataFile(entry, QString::fromLatin1(name));
        // The link cannot be made while a file holds the name. The files are exchanged after the
        // opening, so the failure shows that getPatientInfo reads them when it is called.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), file));
        QString label, first, last, birth;
        EXPECT_EQ(reader.getPatientInfo(label, first, last, birth, error), -1);
        EXPECT_EQ(error, "Gilvar::getPatientInfo: Reading the subject or recording file failed.");
    }
}

TEST_F(GilvarTest, AFailingReadOfTheCalibrationOrMarkerFileFailsTheOpening)
{
    // The calibration gives every channel its scale and the marker file the recording's start: a
    // read of either that fails (EIO, as on a failing disk) is no missing file, whose defaults
    // the recording would then open with.
    for (const char *name : {"cal_res", "marker"}) {
        SCOPED_TRACE(name);
        const QString entry = make(QStringLiteral("failing_%1").arg(name),
                                   {"--frames", "10", "--channels", "2", "--calibrate", "E1=0.5:3"});
        // Exchanged before the opening this time, since the calibration and the markers are read
        // there.
        const QString file = dataFile(entry, QString::fromLatin1(name));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), file));
        Gilvar reader;
        QString error;
        EXPECT_EQ(open(reader, entry, error), -1);
        // The text names both the companion file and the recording; the system's reason follows
        // and is left out of the comparison.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Gilvar::openFile - Reading the file '") + file +
                                     QStringLiteral("' of '") + entry + QStringLiteral("' failed: ")))
            << error.toStdString();
        int channels = 0;
        // No channel count may be had after the failed opening, so a caller that ignores the error
        // does not go on with default scales.
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), -1);
    }
}

TEST_F(GilvarTest, ACompanionFileThatCannotBeOpenedIsNoMissingOne)
{
    // A file of the kernel's settings that nobody may read, the root user included: a companion
    // file in its place exists but cannot be opened (permission denied), which leaves its facts
    // unknown, not absent.
    const char *unreadable = "/proc/sys/vm/compact_memory";
    // Tried directly first, because the rest of the test means something only where the system
    // really refuses the file.
    const int probe = ::open(unreadable, O_RDONLY);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << unreadable << " can be read here";
    }
    for (const char *name : {"cal_res", "marker", "s_info", "r_info"}) {
        SCOPED_TRACE(name);
        const QString entry = make(QStringLiteral("unopenable_%1").arg(name),
                                   {"--frames", "10", "--channels", "2", "--calibrate", "E1=0.5:3"});
        const QString file = dataFile(entry, QString::fromLatin1(name));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(unreadable), file));
        Gilvar reader;
        QString error;
        // Tells the two kinds by the first letter: cal_res and marker on one side, s_info and
        // r_info on the other. A name added to the list has to fit this.
        const bool patientFile = name[0] != 'c' && name[0] != 'm';
        if (!patientFile) {
            EXPECT_EQ(open(reader, entry, error), -1);
            EXPECT_EQ(error, QStringLiteral("Gilvar::openFile - Reading the file '") + file + QStringLiteral("' of '") +
                                 entry + QStringLiteral("' failed: Permission denied"));
            continue;
        }
        // The patient files do not stop the opening even though they are already unreadable; the
        // samples stay available and only getPatientInfo fails.
        ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
        QString label, first, last, birth;
        EXPECT_EQ(reader.getPatientInfo(label, first, last, birth, error), -1);
        EXPECT_EQ(error, "Gilvar::getPatientInfo: Reading the subject or recording file failed.");
    }
}

TEST_F(GilvarTest, OpeningAgainAndPathsWithBackslashes)
{
    const QStringList entries = makeAll({Recording{"one", {"--channels", "2"}}, Recording{"two", {"--channels", "3"}}});
    const QString one = entries[0];
    const QString two = entries[1];
    Gilvar reader;
    QString error;
    QString path = one;
    // The second call finds the separator before the one just replaced, so the last two separators
    // of the path become backslashes and the rest stay.
    path.replace(path.lastIndexOf('/'), 1, '\\');
    path.replace(path.lastIndexOf('/'), 1, '\\');
    QString options;
    // Calls openFile itself, because the helper open passes a copy and the rewritten path would be
    // lost.
    ASSERT_EQ(reader.openFile(path, gain, offset, error, options), 0) << error.toStdString();
    EXPECT_EQ(path, one) << "the caller's path is rewritten with slashes";

    LogCapture log;
    // Opening the same file again is a success with a warning, and the recording stays usable.
    ASSERT_EQ(open(reader, one, error), 0);
    EXPECT_TRUE(log.contains("Gilvar::openFile - WARNING: File '" + one + "' was already opened."));
    int channels = 0;
    ASSERT_EQ(reader.getNumberOfChannels(channels, error), 0);
    EXPECT_EQ(channels, 2);

    // Another file closes the one that is open first; the warning names both.
    ASSERT_EQ(open(reader, two, error), 0);
    EXPECT_TRUE(log.contains("Gilvar::openFile - WARNING: File '" + one + "' is still open. Closing '" + one +
                             "' before opening '" + two + "'."));
    ASSERT_EQ(reader.getNumberOfChannels(channels, error), 0);
    EXPECT_EQ(channels, 3);
    // The vectors still had two entries from the first recording and must be resized to the new
    // one.
    EXPECT_EQ(gain.size(), 3u);

    // One close is enough after three openings, as the reader holds one recording at a time and
    // does not count.
    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(reader.closeFile(error), -1);
    EXPECT_EQ(error, "Gilvar::closeFile: No file is open.");
}

TEST_F(GilvarTest, OpeningLogsUnitsAndNotch)
{
    // Five channels are needed, since the unit that is not known belongs to the fifth.
    const QString entry = make("units", {"--channels", "5", "--notch", "no"});
    Gilvar reader;
    QString error;
    LogCapture log;
    ASSERT_EQ(open(reader, entry, error), 0) << error.toStdString();
    // Channel 5 is of type RSP in mV; the micro sign of EOG is a known unit.
    EXPECT_TRUE(log.contains("Gilvar::openFile(): Not able to treat this unit mV. Assuming uV."));
    // The micro sign is given as its UTF-8 bytes, so the check does not depend on the encoding of
    // this source.
    EXPECT_FALSE(log.contains(QString::fromUtf8("unit \xC2\xB5V")));
    EXPECT_TRUE(log.contains(
        "Gilvar::openFile(): No hardware notch filter was used when recording the data (notchUsed: 0, freq: 50)"));
}

}  // namespace
