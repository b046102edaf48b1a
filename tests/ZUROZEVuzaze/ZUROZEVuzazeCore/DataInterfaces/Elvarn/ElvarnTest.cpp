// The BSF reader against recordings written by tests/fixtures/bsf_fixture.py: every sample and
// reliability value is compared with what the generator wrote.
#include "Elvarn.h"

#include "BsfFixture.h"
#include "QuorvexTest.h"
#include "ReadFailure.h"
#include "ReaderVectorWidths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <limits>
#include <memory>

extern "C" DataIFCommon *orvCreateDataInterface();
extern "C" void orvDestroyDataInterface(DataIFCommon *reader);

struct ElvarnTestAccess
{
    static int reopenCount(const Elvarn &e) { return e.entryReopenCount; }
};

namespace {

using FloatMatrix = boost::numeric::ublas::matrix<float, boost::numeric::ublas::column_major>;
namespace pt = boost::posix_time;

// Collects the log lines of one test.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    bool contains(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler m_previous;
};

class ElvarnTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = QuorvexTest::newScratchDir(QStringLiteral("elvarn")); }

    QString make(const QString &name, const QStringList &options, BsfFixture::Expected *expected = nullptr)
    {
        const QString path = dir + "/" + name;
        const QString expectedPath = expected ? path + ".expected" : QString();
        QString error;
        EXPECT_TRUE(BsfFixture::write(path, options, error, expectedPath)) << error.toStdString();
        if (expected) {
            EXPECT_TRUE(BsfFixture::readExpected(expectedPath, *expected));
        }
        return path;
    }

    // Writes the recordings of a table with one run of the generator (an interpreter start is
    // slow); each lands at pathOf(name), with its side file at pathOf(name) + ".expected".
    template <typename Case>
    void makeAll(const Case *begin, const Case *end)
    {
        QVector<BsfFixture::Job> jobs;
        for (const Case *c = begin; c != end; ++c)
            jobs.push_back({pathOf(c->name), c->options, pathOf(c->name) + ".expected"});
        QString error;
        ASSERT_TRUE(BsfFixture::writeAll(jobs, dir + "/batch.txt", error)) << error.toStdString();
    }
    QString pathOf(const char *name) const { return dir + "/" + QString::fromLatin1(name) + ".bsf"; }
    BsfFixture::Expected expectedOf(const char *name) const
    {
        BsfFixture::Expected e;
        EXPECT_TRUE(BsfFixture::readExpected(pathOf(name) + ".expected", e));
        return e;
    }

    int open(Elvarn &reader, QString path, QString &error)
    {
        QString options;
        return reader.openFile(path, gain, offset, error, options);
    }

    // Reads [first, first + count) and compares every delivered row with the expected values.
    void readAndCompare(Elvarn &reader, const BsfFixture::Expected &e, qint64 first, int count)
    {
        FloatMatrix data(count, e.channels), reliab(count, e.channels);
        QString error;
        const int n = reader.getData(first, count, data, reliab, error);
        ASSERT_EQ(n, count) << error.toStdString() << " at " << first;
        for (int c = 0; c < e.channels; ++c)
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(data(i, c), e.value(c, first + i)) << "channel " << c << " sample " << first + i;
                ASSERT_EQ(reliab(i, c), e.reliability(c, first + i)) << "channel " << c << " sample " << first + i;
            }
    }

    // Reads the whole recording in steps of chunk samples that straddle record boundaries.
    void readAllInChunks(Elvarn &reader, const BsfFixture::Expected &e, int chunk)
    {
        for (qint64 first = 0; first < e.samples; first += chunk)
            readAndCompare(reader, e, first, int(std::min<qint64>(chunk, e.samples - first)));
    }

    QString dir;
    DataIFCommon::FloatVector gain, offset;
};

struct ReadCase
{
    const char *name;
    QStringList options;
    int chunk;
};

TEST_F(ElvarnTest, DeliversEverySampleAsWritten)
{
    const ReadCase cases[] = {
        {"v101_float", {"--version", "101"}, 100},
        {"v102_none", {"--version", "102", "--reliability", "none"}, 300},
        {"v103_float", {"--version", "103", "--channels", "3"}, 256},
        {"v104_float", {"--version", "104"}, 77},
        {"v104_none", {"--version", "104", "--reliability", "none"}, 512},
        {"gap", {"--skip-cycles", "3,4,8", "--cycles", "9"}, 200},
        {"gap_none", {"--skip-cycles", "1,5", "--reliability", "none"}, 300},
        {"first_cycle_7", {"--first-cycle", "7", "--channels", "2"}, 1000},
        {"bounds_from_1", {"--lbound", "1,1", "--channels", "5", "--samples-per-record", "50"}, 33},
        {"gap_before_data", {"--pad", "1000"}, 256},
        {"zip_stored", {"--zip", "stored", "--extra-entry"}, 100},
        {"zip_deflated", {"--zip", "deflated", "--skip-cycles", "2"}, 90},
        {"zip_deflated_none", {"--zip", "deflated", "--reliability", "none"}, 256},
    };
    makeAll(std::begin(cases), std::end(cases));
    for (const ReadCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const BsfFixture::Expected e = expectedOf(rc.name);
        const QString path = pathOf(rc.name);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        int channels = 0;
        qint64 samples = 0;
        ASSERT_EQ(reader.getNumberOfChannels(channels, error), 0);
        ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0);
        EXPECT_EQ(channels, e.channels);
        EXPECT_EQ(samples, e.samples);
        EXPECT_EQ(gain.size(), std::size_t(channels));
        for (std::size_t c = 0; c < gain.size(); ++c) {
            EXPECT_EQ(gain(c), 1.0f);
            EXPECT_EQ(offset(c), 0.0f);
        }
        readAllInChunks(reader, e, rc.chunk);
        readAndCompare(reader, e, 0, int(e.samples));  // an earlier range restarts the scan
        readAndCompare(reader, e, 5, 10);              // inside one record, twice
        readAndCompare(reader, e, 5, 10);
    }
}

TEST_F(ElvarnTest, WholeAndPartialReadsInAnyOrderServeTheRightCycle)
{
    // Cycles -5 to 4: cycle -1 is a real record, and whole records read straight into the
    // caller's matrix must never make a later partial read take a record that was not read.
    struct Request
    {
        qint64 first;
        int count;
    };
    const std::vector<std::vector<Request>> sequences = {
        {{0, 160}, {0, 48}, {32, 32}},
        {{64, 16}, {66, 4}},
        {{70, 4}, {64, 32}, {66, 4}, {40, 40}},
        {{144, 16}, {60, 30}, {0, 160}, {65, 3}},
        {{8, 16}, {0, 160}, {70, 1}, {150, 5}, {64, 16}},
        {{96, 64}, {0, 64}, {100, 3}, {68, 2}},
    };
    const ReadCase cases[] = {
        {"cyc_plain", {}, 0},
        {"cyc_plain_none", {"--reliability", "none"}, 0},
        {"cyc_zip", {"--zip", "deflated"}, 0},
        {"cyc_zip_none", {"--zip", "stored", "--reliability", "none"}, 0},
    };
    std::vector<ReadCase> withCycles;
    for (const ReadCase &c : cases)
        withCycles.push_back({c.name,
                              QStringList(c.options) << "--first-cycle=-5" << "--cycles" << "10" << "--channels"
                                                     << "2" << "--samples-per-record" << "16"
                                                     << "--second-per-cycle" << "1/16",
                              0});
    makeAll(withCycles.data(), withCycles.data() + withCycles.size());
    for (const ReadCase &rc : withCycles) {
        const BsfFixture::Expected e = expectedOf(rc.name);
        ASSERT_EQ(e.samples, 160);
        for (std::size_t s = 0; s < sequences.size(); ++s) {
            SCOPED_TRACE(std::string(rc.name) + " sequence " + std::to_string(s));
            Elvarn reader;
            QString error;
            ASSERT_EQ(open(reader, pathOf(rc.name), error), 0) << error.toStdString();
            for (const Request &r : sequences[s])
                readAndCompare(reader, e, r.first, r.count);
        }
    }
}

TEST_F(ElvarnTest, AShortRecordDoesNotSpoilTheRecordInHand)
{
    // 10 records of 256 x 4 floats with reliability, each 8200 bytes; the file ends inside the
    // reliability block of the sixth, so its data arrive but its reliability does not.
    BsfFixture::Expected e;
    const QString path = make("short_reliab.bsf", {"--truncate", QString::number(201 + 5 * 8200 + 8 + 4096 + 100)}, &e);
    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    readAndCompare(reader, e, 5 * 256 - 10, 5);  // part of the fifth record: now in hand
    FloatMatrix data(5, 4), reliab(5, 4);
    ASSERT_EQ(reader.getData(5 * 256 + 10, 5, data, reliab, error), 5) << error.toStdString();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(reliab(0, c), 0.0f) << "the short record counts as missing";
    readAndCompare(reader, e, 5 * 256 - 10, 5);  // the fifth record again, as stored
}

TEST_F(ElvarnTest, AFailingReadInsideARecordFailsTheRequestInsteadOfMakingItShort)
{
    // The file of the test above: the sixth record's index and data are in the window, its
    // reliability is read again from the file. That read fails, which is no short record.
    const struct
    {
        qint64 first;
        int count;
    } cases[] = {{5 * 256 + 10, 5}, {5 * 256, 256}};  // through the record in hand; straight in
    BsfFixture::Expected e;
    const QString path = make("failing.bsf", {"--truncate", QString::number(201 + 5 * 8200 + 8 + 4096 + 100)}, &e);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        readAndCompare(reader, e, 5 * 256 - 10, 5);
        ASSERT_EQ(ReadFailure::breakReadsOf(path), 1);
        FloatMatrix data(c.count, 4), reliab(c.count, 4);
        EXPECT_EQ(reader.getData(c.first, c.count, data, reliab, error), -1);
        EXPECT_TRUE(error.startsWith("Elvarn::getData - Failed to read from file")) << error.toStdString();
    }
}

TEST_F(ElvarnTest, MissingCyclesAreZeroAndReported)
{
    BsfFixture::Expected e;
    const QString path = make("gap.bsf", {"--skip-cycles", "2,3", "--cycles", "5", "--samples-per-record", "10"}, &e);
    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    LogCapture log;
    FloatMatrix data(50, 4), reliab(50, 4);
    ASSERT_EQ(reader.getData(0, 50, data, reliab, error), 50);
    EXPECT_TRUE(error.isEmpty());
    for (int i = 10; i < 30; ++i) {
        EXPECT_EQ(data(i, 0), 0.0f);
        EXPECT_EQ(reliab(i, 3), 0.0f);
    }
    EXPECT_EQ(data(30, 1), e.value(1, 30));
    EXPECT_TRUE(log.contains("Warning: 2 records not found in file."));
}

TEST_F(ElvarnTest, HeaderFacts)
{
    // 1000 samples every 3 seconds; first cycle 5 starts 15 s after the reference time.
    const QString path = make("facts.bsf", {"--version", "104", "--samples-per-record", "1000", "--second-per-cycle",
                                            "3/1", "--first-cycle", "5", "--cycles", "2", "--channels", "2",
                                            "--labels", " Fp1 ,ECG", "--types", "2,4"});
    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    Rational::Rational<int> rate;
    ASSERT_EQ(reader.getSamplesPerSecond(rate, error), 0);
    EXPECT_EQ(rate, Rational::Rational<int>(1000, 3));
    pt::ptime start;
    ASSERT_EQ(reader.getStartTime(start, error), 0);
    EXPECT_EQ(start, pt::time_from_string("2019-03-07 08:15:15"));
    std::vector<QString> labels, references;
    ASSERT_EQ(reader.getChannelLabels(labels, error), 0);
    EXPECT_EQ(labels, (std::vector<QString>{"Fp1", "ECG"}));
    ASSERT_EQ(reader.getReferenceElectrodes(references, error), 0);
    EXPECT_EQ(references, (std::vector<QString>{"", ""}));
    std::vector<ElecType> types;
    ASSERT_EQ(reader.getChannelTypes(types, error), 0);
    EXPECT_EQ(types, (std::vector<ElecType>{ELEC_EEG, ELEC_ECG}));
}

TEST_F(ElvarnTest, StartTimeKeepsItsFractionOfASecond)
{
    // Cycle 5 of quarter-second cycles begins 1.25 s after the reference time, cycle -3 0.75 s
    // before it.
    struct
    {
        const char *firstCycle;
        pt::time_duration after;
    } cases[] = {{"5", pt::milliseconds(1250)}, {"-3", pt::milliseconds(-750)}, {"3", pt::milliseconds(750)}};
    for (const auto &c : cases) {
        const QString path = make(QStringLiteral("quarter%1.bsf").arg(c.firstCycle),
                                  {"--samples-per-record", "64", "--second-per-cycle", "1/4",
                                   QStringLiteral("--first-cycle=%1").arg(c.firstCycle), "--cycles", "2",
                                   "--reference-time", "2019-Mar-07 08:15:00"});
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        pt::ptime start;
        ASSERT_EQ(reader.getStartTime(start, error), 0);
        EXPECT_EQ(start, pt::time_from_string("2019-03-07 08:15:00") + c.after) << c.firstCycle;
        Rational::Rational<int> rate;
        ASSERT_EQ(reader.getSamplesPerSecond(rate, error), 0);
        EXPECT_EQ(rate, Rational::Rational<int>(256, 1));
    }
}

TEST_F(ElvarnTest, FilesWithoutLabelsGetMadeUpOnes)
{
    const QString path = make("v102.bsf", {"--version", "102", "--channels", "3"});
    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    std::vector<QString> labels;
    EXPECT_EQ(reader.getChannelLabels(labels, error), 1);
    EXPECT_EQ(labels, (std::vector<QString>{"CH0", "CH1", "CH2"}));
    std::vector<ElecType> types;
    EXPECT_EQ(reader.getChannelTypes(types, error), 0);
    EXPECT_EQ(types, std::vector<ElecType>(3, ELEC_EEG));
}

struct RefusalCase
{
    const char *name;
    QStringList options;
    const char *errorText;  // part of the error text
    const char *logText;    // part of a log line, or nullptr
};

TEST_F(ElvarnTest, DamagedAndHostileHeadersAreRefused)
{
    const char *headerFailed = "Elvarn::openFile - Failed to read header of file ";
    const RefusalCase cases[] = {
        {"no_marker", {"--marker", "12"}, "Elvarn::openFile - reliabTypeString of BSF header in file is corrupt", nullptr},
        {"version_100", {"--version", "100"}, "Elvarn::openFile - reliabTypeString of BSF header in file is corrupt", nullptr},
        {"data_Float", {"--data-type", "Float"}, headerFailed, "dataTypeString is (Float). Only 'float' is implemented."},
        {"data_double", {"--data-type", "double"}, headerFailed, "dataTypeString is (double)."},
        {"reliab_int", {"--reliability", "int16"}, headerFailed, "reliabTypeString is (int16). Only 'float' and 'none'"},
        {"storage_r", {"--storage", "r"}, headerFailed, "storage is not 'c' (r). Not implemented. Exiting."},
        {"label_1024", {"--label-bytes", "1024"}, headerFailed, "String label in header longer than 1024 byte."},
        {"bad_day", {"--reference-time", "2019-02-30 08:15:00"}, headerFailed, "Exception while reading header of file "},
        {"no_blank", {"--reference-time", "20190307T081500"}, headerFailed, "Exception while reading header of file "},
        // Bytes Boost's date parser cannot take (its number conversion overflows on them): refused
        // by the reader itself, with its own reason.
        {"date_byte_before_digits", {"--reference-time", QString::fromLatin1("\xcf" "12019-03-07 08:15:00")},
         headerFailed, "a part of its date holds a character that is no digit"},
        {"date_sign_inside", {"--reference-time", "2019-0+12345-07 08:15:00"}, headerFailed,
         "a part of its date holds a character that is no digit"},
        {"empty", {"--truncate", "0"}, " is empty.", nullptr},
        {"truncated_header", {"--truncate", "40"}, " is truncated: it ends after 40 bytes, inside its header.",
         "the file is truncated"},
        {"truncated_labels", {"--truncate", "190"}, " is truncated: it ends after 190 bytes, inside its header.",
         "Exception while reading header of file "},
        {"huge_label_count", {"--label-count", "2147483647"}, headerFailed, "labelCount 2147483647"},
        {"huge_module_name", {"--module-name-length", "2147483647"}, headerFailed, "longer than the file"},
        {"negative_module_name", {"--module-name-length=-5"}, headerFailed, "negative length"},
        {"zero_denominator", {"--second-per-cycle", "1/0"}, "has a zero denominator", nullptr},
        {"negative_duration", {"--second-per-cycle=-1/4"}, "is negative", nullptr},
        {"negative_channels", {"--ubound", "255,-5"}, "bsfHeader.uBound[1]-bsfHeader.lBound[1]+1 is smaller than null", nullptr},
        {"negative_samples", {"--ubound=-5,3"}, "bsfHeader.uBound[0]-bsfHeader.lBound[0]+1 is smaller than null", nullptr},
        {"no_samples", {"--ubound=-1,3"}, "hold no samples", nullptr},
        {"no_channels", {"--ubound=255,-1"}, "declares no channels", nullptr},
        {"absurd_channels", {"--ubound", "255,2147483000"}, "channels; at most 65536", nullptr},
        {"absurd_record", {"--ubound", "2147483000,3"}, "bytes of samples each", nullptr},
        {"record_beyond_file", {"--ubound", "1000000,3", "--cycles", "1"}, "does not fit in file", nullptr},
        {"absurd_cycles", {"--header-cycles=-5000000000000000000,5"}, "cycle indices of file", nullptr},
        {"overflowing_samples", {"--header-cycles=-4611686018427387000,4611686018427387000"}, "do not give a valid number of samples", nullptr},
        {"cycles_backwards", {"--header-cycles", "10,5"}, "do not give a valid number of samples", nullptr},
        {"rate_overflow", {"--samples-per-record", "70000", "--cycles", "1", "--second-per-cycle", "1/65536", "--channels", "1"}, "cannot be expressed", nullptr},
        {"no_samples_per_cycle", {"--samples-per-cycle", "0"}, "samples per cycle", nullptr},
    };
    makeAll(std::begin(cases), std::end(cases));
    for (const RefusalCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const QString path = pathOf(rc.name);
        LogCapture log;
        Elvarn reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), -1);
        EXPECT_TRUE(error.contains(QString::fromLatin1(rc.errorText))) << error.toStdString();
        if (rc.logText) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(rc.logText))) << log.lines().join("\n").toStdString();
        }
        int channels = 0;
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), -1) << "a refused file stays closed";
    }
}

// A ZIP entry whose stored checksum does not match its bytes: the entry refuses to close once it
// was read to its end, as the open reads it to check it, and is refused; that must not leave the
// reader counting a file as open.
TEST_F(ElvarnTest, AnEntryWithAWrongChecksumLeavesNoFileOpen)
{
    struct Case
    {
        const char *name;
        QStringList options;
    };
    const Case cases[] = {
        {"crc_valid", {"--zip", "stored", "--channels", "2", "--cycles", "3", "--samples-per-record", "4"}},
        {"crc_refused", {"--zip", "stored", "--storage", "r", "--channels", "2", "--cycles", "3", "--samples-per-record", "4"}},
        // Larger than the window: read through in more than one step.
        {"crc_large", {"--zip", "stored", "--channels", "2", "--cycles", "26", "--samples-per-record", "131072",
                       "--reliability", "none"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(QString::fromLatin1(c.name) + ".bsf", c.options);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray zip = f.readAll();
        // The checksum of the local header (offset 14) and of the central directory entry (16).
        const int local = zip.indexOf(QByteArray("PK\3\4", 4));
        const int central = zip.indexOf(QByteArray("PK\1\2", 4));
        ASSERT_GE(local, 0);
        ASSERT_GE(central, 0);
        zip[local + 14] = char(zip[local + 14] ^ 0x5a);
        zip[central + 16] = char(zip[central + 16] ^ 0x5a);
        f.seek(0);
        ASSERT_EQ(f.write(zip), zip.size());
        f.close();

        LogCapture log;
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), -1) << error.toStdString();
        int channels = 0;
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), -1) << "the file stays open, channels " << channels;
        EXPECT_EQ(reader.closeFile(error), -1);
        // The reader opens the next file afresh.
        const QString plain = make(QString::fromLatin1(c.name) + "_next.bsf", {"--channels", "3"});
        EXPECT_EQ(open(reader, plain, error), 0) << error.toStdString();
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), 0);
        EXPECT_EQ(channels, 3);
    }
}

// A ZIP entry whose bytes do not agree with what its archive says of them (a byte changed after
// the checksum was taken, a checksum or size field changed) is refused on open as damaged: none of
// its samples may reach the viewer as good data.
TEST_F(ElvarnTest, ADamagedZipEntryIsRefusedBeforeItsSamplesAreDelivered)
{
    enum Damage { kSampleByte, kChecksum, kSizeLarger, kSizeSmaller, kLocalChecksumOnly };
    const struct
    {
        const char *name;
        const char *method;
        Damage damage;
        const char *errorText;
    } cases[] = {
        {"sample_byte", "stored", kSampleByte, " is damaged: its checksum does not match its bytes."},
        {"checksum", "deflated", kChecksum, " is damaged: its checksum does not match its bytes."},
        {"size_larger", "deflated", kSizeLarger, " is damaged: it ends after 395 of the 411 bytes its archive gives."},
        {"size_smaller", "stored", kSizeSmaller, " is damaged: its checksum does not match its bytes."},
        {"local_checksum_only", "stored", kLocalChecksumOnly, "Elvarn::openFile - ZIP archive error: file.open(): "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BsfFixture::Expected e;
        const QString path = make(QString::fromLatin1(c.name) + ".bsf",
                                  {"--zip", c.method, "--channels", "2", "--cycles", "3", "--samples-per-record", "4"}, &e);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray zip = f.readAll();
        const int local = zip.indexOf(QByteArray("PK\3\4", 4));
        const int central = zip.indexOf(QByteArray("PK\1\2", 4));
        ASSERT_GE(local, 0);
        ASSERT_GE(central, 0);
        auto field32 = [&](int at) -> quint32 {
            quint32 v = 0;
            std::memcpy(&v, zip.constData() + at, 4);
            return v;
        };
        auto setField32 = [&](int at, quint32 v) { std::memcpy(zip.data() + at, &v, 4); };
        // Local header: checksum at 14, sizes at 18 and 22; central directory: at 16, 20 and 24.
        switch (c.damage) {
        case kSampleByte: {
            // The first sample of the last cycle: 3 records of 8 + 2 x 2 x 16 bytes, the last one
            // beginning 72 bytes before the entry's end.
            const int data = local + 30 + int(quint16(zip[local + 26]) | quint16(zip[local + 27]) << 8) +
                             int(quint16(zip[local + 28]) | quint16(zip[local + 29]) << 8);
            const int sample = data + int(field32(local + 22)) - 72 + 8 + 2;
            zip[sample] = char(zip[sample] ^ 0x40);
            break;
        }
        case kChecksum:
            setField32(local + 14, field32(local + 14) ^ 0x5a5a);
            setField32(central + 16, field32(central + 16) ^ 0x5a5a);
            break;
        case kSizeLarger:
        case kSizeSmaller: {
            const quint32 size = field32(central + 24) + (c.damage == kSizeLarger ? 16 : -16);
            setField32(local + 22, size);
            setField32(central + 24, size);
            break;
        }
        case kLocalChecksumOnly:
            setField32(local + 14, field32(local + 14) ^ 0x5a5a);
            break;
        }
        f.seek(0);
        ASSERT_EQ(f.write(zip), zip.size());
        f.close();

        LogCapture log;
        Elvarn reader;
        QString error;
        const int opened = open(reader, path, error);
        if (opened == 0) {
            // What the viewer would have been handed: the last cycle, with its reliability.
            FloatMatrix data(4, 2), reliab(4, 2);
            const int n = reader.getData(8, 4, data, reliab, error);
            ADD_FAILURE() << "the damaged entry opened; samples 8 to 11 read: " << n << ", sample 8 of channel 0 "
                          << data(0, 0) << " of reliability " << reliab(0, 0) << " (written " << e.value(0, 8)
                          << " of reliability " << e.reliability(0, 8) << ")";
            continue;
        }
        EXPECT_EQ(opened, -1);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorText))) << error.toStdString();
        int channels = 0;
        EXPECT_EQ(reader.getNumberOfChannels(channels, error), -1) << "a refused file stays closed";
    }
}

// A sound entry is read through on its first open only; a file written since (a byte changed in
// place, the size kept) is checked again and refused.
TEST_F(ElvarnTest, AnEntryDamagedAfterItWasCheckedIsCheckedAgain)
{
    const QString path = make(QStringLiteral("rewritten.bsf"),
                              {"--zip", "stored", "--channels", "2", "--cycles", "3", "--samples-per-record", "4"});
    LogCapture log;
    QString error;
    for (int open_ = 0; open_ < 2; ++open_) {
        Elvarn reader;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        EXPECT_EQ(reader.closeFile(error), 0);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray zip = f.readAll();
    // A byte of the last record's samples, well inside the stored entry.
    const int at = zip.indexOf(QByteArray("PK\1\2", 4)) - 20;
    ASSERT_GT(at, 0);
    zip[at] = char(zip[at] ^ 0x40);
    f.seek(0);
    ASSERT_EQ(f.write(zip), zip.size());
    // The write's own times may fall in the clock tick of the check; a later change time as any
    // real write after the check has.
    ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(1),
                              QFileDevice::FileModificationTime));
    f.close();
    Elvarn reader;
    EXPECT_EQ(open(reader, path, error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral(" is damaged: its checksum does not match its bytes."))) << error.toStdString();
}

TEST_F(ElvarnTest, BorderlineHeadersAreAccepted)
{
    const RefusalCase cases[] = {
        {"label_1023", {"--label-bytes", "1023"}, nullptr, nullptr},
        {"float_with_nul", {"--data-type-pad", "3"}, nullptr, nullptr},
        {"month_name", {"--reference-time", "2019-Mar-07 08:15:00"}, nullptr, nullptr},
        {"signed_year_and_extra_part", {"--reference-time", "+2019-03-07/#! 08:15:00"}, nullptr, nullptr},
        {"no_labels", {"--label-count", "0"}, nullptr, nullptr},
        {"empty_recording", {"--header-cycles", "5,4"}, nullptr, nullptr},
    };
    makeAll(std::begin(cases), std::end(cases));
    for (const RefusalCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const QString path = pathOf(rc.name);
        Elvarn reader;
        QString error;
        EXPECT_EQ(open(reader, path, error), 0) << error.toStdString();
    }
}

TEST_F(ElvarnTest, RequestsAtTheEdgesOfTheRecording)
{
    BsfFixture::Expected e;
    const QString path = make("edges.bsf", {"--samples-per-record", "64", "--cycles", "4"}, &e);  // 256 samples
    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0);
    FloatMatrix data(100, 4), reliab(100, 4);

    // Before the first sample: cut at the front, the remark stays in the error text.
    EXPECT_EQ(reader.getData(-10, 100, data, reliab, error), 90);
    EXPECT_TRUE(error.contains("Elvarn::getData - trying to read record < 0 ! Setting first sample to be read to 0."));
    for (int i = 0; i < 90; ++i)
        ASSERT_EQ(data(i, 2), e.value(2, i));

    // Past the end: cut at the end, warning only in the log.
    {
        LogCapture log;
        EXPECT_EQ(reader.getData(200, 100, data, reliab, error), 56);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(log.contains("trying to read records after the end of the file!Setting the last sample"));
        EXPECT_EQ(data(55, 3), e.value(3, 255));
    }

    struct
    {
        qint64 first;
        int count;
        std::size_t rows, columns;
        const char *text;
    } failures[] = {
        {256, 10, 100, 4, "Elvarn::getData - No samples to read!256, numberOfSamples: 0)"},
        {0, 0, 100, 4, "Elvarn::getData - No samples to read!0, numberOfSamples: 0)"},
        {-200, 100, 100, 4, "Elvarn::getData - No samples to read!0, numberOfSamples: -100)"},
        {-10, 5, 100, 4, "Elvarn::getData - No samples to read!0, numberOfSamples: -5)"},
        {-5, 5, 100, 4, "Elvarn::getData - No samples to read!0, numberOfSamples: 0)"},
        {std::numeric_limits<qint64>::max(), 100, 100, 4, "No samples to read!"},
        {0, -5, 100, 4, "Elvarn::getData - Matrix 'inputData' has a too low number of rows."},
        {0, 101, 100, 4, "Elvarn::getData - Matrix 'inputData' has a too low number of rows."},
        {0, 10, 100, 3, "Elvarn::getData - Matrix 'inputData' has an invalid number of columns."},
    };
    for (const auto &f : failures) {
        FloatMatrix d(f.rows, f.columns), r(f.rows, f.columns);
        EXPECT_EQ(reader.getData(f.first, f.count, d, r, error), -1) << f.text;
        EXPECT_TRUE(error.contains(f.text)) << error.toStdString();
    }
    FloatMatrix narrowReliab(100, 3);
    EXPECT_EQ(reader.getData(0, 10, data, narrowReliab, error), -1);
    EXPECT_EQ(error, "Elvarn::getData - Matrix 'inputReliab' has an invalid number of columns.");
}

TEST_F(ElvarnTest, InvalidRecordIndicesUpToFiveInARowAreSkipped)
{
    for (int junk : {5, 6}) {
        BsfFixture::Expected e;
        const QString path = make(QStringLiteral("junk%1.bsf").arg(junk), {"--junk-before", QString::number(junk)}, &e);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0);
        FloatMatrix data(300, 4), reliab(300, 4);
        const int n = reader.getData(0, 300, data, reliab, error);
        if (junk == 5) {
            EXPECT_EQ(n, 300) << error.toStdString();
            EXPECT_EQ(data(299, 1), e.value(1, 299));
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_TRUE(error.startsWith("Elvarn::getData - Failed to read from file ")) << error.toStdString();
        }
    }
}

TEST_F(ElvarnTest, TruncatedRecordsFailWhenTheScanReachesThem)
{
    // 10 records of 256 x 4 floats with reliability: each 8200 bytes; cut inside record 6.
    for (const char *zip : {"", "deflated"}) {
        SCOPED_TRACE(zip);
        BsfFixture::Expected e;
        QStringList options{"--truncate", QString::number(201 + 5 * 8200 + 100)};
        const QString name = QStringLiteral("cut_%1.bsf").arg(zip);
        if (*zip)
            options << "--zip" << zip;
        const QString path = make(name, options, &e);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        readAndCompare(reader, e, 0, 5 * 256);
        FloatMatrix data(2560, 4), reliab(2560, 4);
        EXPECT_EQ(reader.getData(0, 2560, data, reliab, error), -1);
        EXPECT_TRUE(error.startsWith("Elvarn::getData - Failed to read from file")) << error.toStdString();
    }
}

TEST_F(ElvarnTest, LargeFilesReadThroughTheMovingWindow)
{
    // About 26 MB of records: more than the 25,000,000-byte window of a ZIP entry, and many
    // times the window of a plain file.
    const QStringList options{"--channels", "8", "--samples-per-record", "4096", "--cycles", "200",
                              "--reliability", "none", "--skip-cycles", "150"};
    for (const char *zip : {"deflated", ""}) {
        SCOPED_TRACE(zip);
        BsfFixture::Expected e;
        const QString path = *zip ? make("large.zip", QStringList(options) << "--zip" << zip, &e)
                                  : make("large.bsf", options, &e);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        // A ZIP entry is decompressed again only for the jump back; a plain file never is.
        const int afterJumpBack = *zip ? 1 : 0;
        readAllInChunks(reader, e, 10000);
        EXPECT_EQ(ElvarnTestAccess::reopenCount(reader), 0) << "a forward scan never starts the entry again";
        readAndCompare(reader, e, 0, 5000);  // back to the start
        EXPECT_EQ(ElvarnTestAccess::reopenCount(reader), afterJumpBack);
        readAndCompare(reader, e, e.samples - 4096 * 3, 4096 * 3);  // and to the end again
        EXPECT_EQ(ElvarnTestAccess::reopenCount(reader), afterJumpBack);
    }
}

TEST_F(ElvarnTest, RecordsLargerThanTheWindow)
{
    // One record of 2 x 3,200,000 floats (25.6 MB) does not fit the window.
    for (const char *zip : {"stored", ""}) {
        SCOPED_TRACE(zip);
        BsfFixture::Expected e;
        const QStringList options{"--channels", "2", "--samples-per-record", "3200000", "--cycles", "2",
                                  "--version", "103", "--reliability", "none"};
        const QString path = *zip ? make("hugerecord.zip", QStringList(options) << "--zip" << zip, &e)
                                  : make("hugerecord.bsf", options, &e);
        Elvarn reader;
        QString error;
        ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
        readAndCompare(reader, e, 3199990, 20);  // across the two records
        readAndCompare(reader, e, 0, 3200000);   // one whole record, after a jump back
        readAndCompare(reader, e, 10, 5);
    }
}

TEST_F(ElvarnTest, LargeRequestsWrittenAroundTheCachesAtEveryVectorWidth)
{
    // Matrices of more than 16 MB are written with streamed stores, record after record out of a
    // window of a few whole records (8 records here without reliability, 4 with it), so a request
    // spans several windows. Records of 1000 samples make each record's stretch of a column begin
    // at a different place in a cache line; matrices of an odd number of rows put every column at
    // a different alignment, and rows past the request must stay as they were. A ZIP entry is
    // read through its own, larger window, which ends inside a record.
    const QStringList common{"--channels", "8", "--samples-per-record", "1000", "--cycles", "30",
                             "--skip-cycles", "13"};
    const ReadCase cases[] = {
        {"stream_none", QStringList(common) << "--reliability" << "none", 0},
        {"stream_float", common, 0},
        {"stream_zip", QStringList(common) << "--zip" << "stored", 0},
    };
    makeAll(std::begin(cases), std::end(cases));
    struct Restore
    {
        ~Restore() { qunsetenv("QUORVEX_READER_VECTORS"); }
    } restore;
    const int channels = 8;
    const qint64 samples = 30000;
    for (const ReadCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        const BsfFixture::Expected e = expectedOf(rc.name);
        ASSERT_EQ(e.samples, samples);
        for (const char *level : ReaderVectorWidths::kLevels) {
            SCOPED_TRACE(level);
            ReaderVectorWidths::select(level);
            Elvarn reader;
            QString error;
            ASSERT_EQ(open(reader, pathOf(rc.name), error), 0) << error.toStdString();
            // 16 MiB of both matrices at 262144 rows; one more row or 64 more.
            for (const int rows : {262145, 262208}) {
                SCOPED_TRACE(rows);
                FloatMatrix data(rows, channels), reliab(rows, channels);
                const struct
                {
                    qint64 first;
                    int count;
                } requests[] = {
                    {0, int(samples)},            // every record, the missing one among them
                    {37, 29000},                  // from inside a record to inside another
                    {11990, 3021},                // through the missing record, a part of one each side
                    {samples - 1500, rows},       // cut at the end of the recording
                    {999, 2},                     // the last sample of a record and the first of the next
                    {26000, 4000},                // whole records up to the last sample
                };
                for (const auto &r : requests) {
                    SCOPED_TRACE(r.first);
                    std::fill(data.data().begin(), data.data().end(), 7.0f);
                    std::fill(reliab.data().begin(), reliab.data().end(), 7.0f);
                    const int want = int(std::min<qint64>(r.count, samples - r.first));
                    ASSERT_EQ(reader.getData(r.first, r.count, data, reliab, error), want) << error.toStdString();
                    for (int c = 0; c < channels; ++c) {
                        for (int i = 0; i < want; ++i) {
                            ASSERT_EQ(data(i, c), e.value(c, r.first + i)) << "channel " << c << " sample " << r.first + i;
                            ASSERT_EQ(reliab(i, c), e.reliability(c, r.first + i))
                                << "channel " << c << " sample " << r.first + i;
                        }
                        // The first rows past the request, then a sample of the rest.
                        for (int i = want; i < rows; i += i < want + 64 ? 1 : 997) {
                            ASSERT_EQ(data(i, c), 7.0f) << "channel " << c << " row " << i;
                            ASSERT_EQ(reliab(i, c), 7.0f) << "channel " << c << " row " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(ElvarnTest, SamplePositionsBeyond2To31InAFileBeyond2GiB)
{
    // 130 records of 2^24 samples of one channel: 2,181,038,080 samples in 8.7 GB. The file is
    // sparse: only the header, the record indices and a few samples are written.
    const qint64 spr = qint64(1) << 24;
    const qint64 records = 130;
    const QString path = make("beyond.bsf", {"--channels", "1", "--samples-per-record", QString::number(spr),
                                             "--cycles", "0", "--header-cycles", "1,130", "--reliability", "none"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 dataOffset = file.size();
    const qint64 recordBytes = 8 + spr * 4;
    auto put = [&](qint64 position, const void *bytes, qint64 n) {
        ASSERT_TRUE(file.seek(position));
        ASSERT_EQ(file.write(static_cast<const char *>(bytes), n), n);
    };
    for (qint64 r = 0; r < records; ++r) {
        const qint64 index = r + 1;
        put(dataOffset + r * recordBytes, &index, 8);
    }
    // The last two samples of record 129 and the first three of record 130.
    const float tailOf129[2] = {-1.5f, 2.25f};
    const float headOf130[3] = {3.5f, -4.75f, 5.0f};
    put(dataOffset + 128 * recordBytes + 8 + (spr - 2) * 4, tailOf129, 8);
    put(dataOffset + 129 * recordBytes + 8, headOf130, 12);
    const float last = 9.0f;
    put(dataOffset + 130 * recordBytes - 4, &last, 4);
    file.close();
    ASSERT_GT(QFileInfo(path).size(), qint64(8) << 30);

    Elvarn reader;
    QString error;
    ASSERT_EQ(open(reader, path, error), 0) << error.toStdString();
    qint64 samples = 0;
    ASSERT_EQ(reader.getNumberOfSamples(samples, error), 0);
    EXPECT_EQ(samples, records * spr);

    const qint64 first = 129 * spr - 2;  // 2,164,260,862: beyond 2^31
    FloatMatrix data(5, 1), reliab(5, 1);
    ASSERT_EQ(reader.getData(first, 5, data, reliab, error), 5) << error.toStdString();
    const float want[5] = {-1.5f, 2.25f, 3.5f, -4.75f, 5.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(data(i, 0), want[i]) << i;
        EXPECT_EQ(reliab(i, 0), 1.0f);
    }
    // The very last sample, and a request past it cut there.
    ASSERT_EQ(reader.getData(samples - 1, 5, data, reliab, error), 1) << error.toStdString();
    EXPECT_EQ(data(0, 0), 9.0f);
}

TEST_F(ElvarnTest, OpenCloseAndTheOperationsItDoesNotOffer)
{
    const QString first = make("a.bsf", {"--channels", "2"});
    const QString second = make("b.bsf", {"--channels", "19"});
    Elvarn reader;
    QString error;
    EXPECT_EQ(reader.closeFile(error), -1);
    EXPECT_EQ(error, "Elvarn::closeFile: No file is open.");
    pt::ptime start;
    EXPECT_EQ(reader.getStartTime(start, error), -1);
    EXPECT_EQ(error, "Elvarn::getStartTime - Error in getStartTime(): no file is open.");

    ASSERT_EQ(open(reader, first, error), 0);
    {
        LogCapture log;
        ASSERT_EQ(open(reader, second, error), 0);
        EXPECT_TRUE(log.contains("' is still open. Closing '"));
    }
    int channels = 0;
    reader.getNumberOfChannels(channels, error);
    EXPECT_EQ(channels, 19);
    EXPECT_EQ(gain.size(), 19u);

    error = "kept";
    FloatMatrix m(3, 3);
    EXPECT_EQ(reader.getNewData(10, m, error), -1);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(m.size1(), 3u);

    // Through the contract: the other overloads and slot 10 are the defaults.
    DataIFCommon &common = reader;
    boost::numeric::ublas::matrix<int, boost::numeric::ublas::column_major> ints(5, 19);
    FloatMatrix reliab(5, 19);
    EXPECT_EQ(common.getData(0, 5, ints, reliab, error), -1);
    EXPECT_EQ(error, "The data interface you are using tried to call the wrong specialization of getData.");
    EXPECT_EQ(ints.size1() + ints.size2() + reliab.size1() + reliab.size2(), 0u);
    std::vector<double> x{1}, y, z;
    error = "before ";
    EXPECT_EQ(reader.getChannelPositions(x, y, z, error), -1);
    EXPECT_EQ(error, "before Elvarn::getChannelPositions() - FileFormat does not support Information about ChannelPositions");
    EXPECT_EQ(x.size(), 1u);

    EXPECT_EQ(reader.closeFile(error), 0);
    EXPECT_EQ(reader.closeFile(error), -1);
}

TEST_F(ElvarnTest, ExportedFunctionsMakeAndDestroyTheReader)
{
    DataIFCommon *reader = orvCreateDataInterface();
    ASSERT_NE(reader, nullptr);
    const QString path = make("c.bsf", {});
    QString error, options, p = path;
    EXPECT_EQ(reader->openFile(p, gain, offset, error, options), 0);
    orvDestroyDataInterface(reader);  // closes the open file
}

}  // namespace
