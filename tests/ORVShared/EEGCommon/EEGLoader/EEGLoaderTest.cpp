// Opening recordings: the file table from real BSF files or from the database cache, the order
// of the files, the union of their channels, and the refusals with their result codes.
#include "LoaderTestSupport.h"
#include "RecordingLogPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using RecordingFixture::CachedRow;
using RecordingFixture::Expected;
using RecordingFixture::writeBsf;

// Builds the vector type that the open results use for labels and references, so a single
// comparison checks count, order and text. An empty literal gives an empty string, which also
// equals a null QString.
std::vector<QString> texts(std::initializer_list<const char *> items)
{
    std::vector<QString> v;
    for (const char *s : items)
        v.push_back(QString::fromLatin1(s));
    return v;
}

// The three files are handed over as b, c, a, so the order a, b in the file table can only come
// from the start times.
TEST(EEGLoaderTest, FilesAreOrderedByStartTimeDuplicatesDroppedAndChannelsUnited)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("union"));
    // A 08:00:01-08:00:05 with three channels; B follows it with a fourth channel; C starts with
    // A but is shorter, so it is the duplicate that goes.
    const QString a = writeBsf(dir, QStringLiteral("a.bsf"),
                               {"--channels", "3", "--cycles", "4", "--labels", "Fp1,F3,C3", "--reference-time",
                                "2019-03-07 08:00:00"});
    // The data begins one second after the reference time, so this file starts at 08:00:05,
    // exactly where a's four one-second cycles end. There is neither a gap nor an overlap between
    // the two.
    const QString b = writeBsf(dir, QStringLiteral("b.bsf"),
                               {"--channels", "4", "--cycles", "4", "--labels", "Fp1,F3,C3,P3", "--reference-time",
                                "2019-03-07 08:00:04"});
    // This file begins with a but has two cycles against four. Its labels O1 and O2 belong to no
    // other file, so they would show up in the united list if the channels of a dropped duplicate
    // were still counted.
    const QString c = writeBsf(dir, QStringLiteral("c.bsf"),
                               {"--channels", "2", "--cycles", "2", "--labels", "O1,O2", "--reference-time",
                                "2019-03-07 08:00:00"});
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {b, c, a});
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(r.sps, Rational::Rational<int>(256, 1));
    EXPECT_EQ(r.labels, texts({"Fp1", "F3", "C3", "P3"}));
    // One empty reference per united channel is expected, not an empty list: references run
    // parallel to the labels.
    EXPECT_EQ(r.references, std::vector<QString>(4));
    EXPECT_EQ(r.begin, at("2019-03-07 08:00:01"));
    // The end is the start of b plus its length: 08:00:05 and four cycles of one second give
    // 08:00:09.
    EXPECT_EQ(r.end, at("2019-03-07 08:00:09"));

    const DataSet &set = EEGLoaderTestAccess::dataSet(loader);
    ASSERT_EQ(set.getFiles().size(), 2u);
    EXPECT_EQ(set.getFiles()[0].path, a);
    EXPECT_EQ(set.getFiles()[1].path, b);
    // The position counts samples from the start of the first file: 4 s at 256 Hz give 1024.
    EXPECT_EQ(set.getFiles()[1].firstSample, 1024);
    // Channel ids count from 1. The three labels that both files have carry the same ids in both,
    // and P3, which only b has, adds 4.
    EXPECT_EQ(set.getFiles()[0].channelIds, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(set.getFiles()[1].channelIds, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(set.getDataFormat(), QStringLiteral("BSF"));

    // Nothing of a MOBERG watch applies to a BSF recording.
    QString error;
    EXPECT_EQ(loader.checkForPaused(error), 0);
    EXPECT_TRUE(loader.getCurrentDataSetEndTime().is_not_a_date_time());
}

// Each case opens with a fresh loader, so the state after one refusal cannot colour the next. The
// cases tell the codes apart by cause, from a wrong request (-1) to too many channels (-6).
TEST(EEGLoaderTest, OpeningRefusalsGiveTheirResultCodes)
{
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("refusals"));
    const QString plain = writeBsf(dir, QStringLiteral("plain.bsf"), {"--channels", "2", "--cycles", "2"});
    // The two widths lie on either side of the channel limit: 260 is the last count that opens,
    // 261 the first that is refused.
    const QString wide260 = writeBsf(dir, QStringLiteral("c260.bsf"), {"--channels", "260", "--cycles", "1"});
    const QString wide261 = writeBsf(dir, QStringLiteral("c261.bsf"), {"--channels", "261", "--cycles", "1"});
    // The cycle lasts half a second with the same number of samples as a one-second cycle
    // elsewhere, which makes 512 Hz against the 256 Hz of the plain file.
    const QString fast = writeBsf(dir, QStringLiteral("fast.bsf"),
                                  {"--channels", "2", "--cycles", "2", "--second-per-cycle", "1/2",
                                   "--reference-time", "2019-03-07 08:15:10"});
    const QString old = writeBsf(dir, QStringLiteral("old.bsf"), {"--channels", "2", "--cycles", "2", "--version", "102"});
    const QString damaged = writeBsf(dir, QStringLiteral("damaged.bsf"), {"--marker", "7"});

    struct Case
    {
        const char *what;
        QStringList files;
        // For session and patient, -1 means that none is given. At most one of them may be set: 5
        // and 7 together are refused with -1 although the file itself opens alone.
        int session;
        int patient;
        int rc;
    };
    const Case cases[] = {
        {"260 channels open", {wide260}, -1, -1, 0},
        {"261 channels are too many", {wide261}, -1, -1, -6},
        {"256 Hz and 512 Hz do not make one recording", {plain, fast}, -1, -1, -4},
        {"labels made up by the BSF reader", {old}, -1, -1, -3},
        {"a file that is not there", {dir + QStringLiteral("/missing.bsf")}, -1, -1, -2},
        {"a file no reader takes", {damaged}, -1, -1, -2},
        {"session and patient together", {plain}, 5, 7, -1},
        {"no file at all", {}, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EEGLoader loader;
        const OpenResult r = openRecording(loader, c.files, c.session, c.patient);
        EXPECT_EQ(r.rc, c.rc) << r.error.toStdString();
        // The code -3 is the exception among the negative ones: the loader reports made-up labels
        // but stays open. A caller that takes every negative code for a closed loader would be
        // wrong here.
        EXPECT_EQ(loader.isOpen(), c.rc >= 0 || c.rc == -3);
    }
}

TEST(EEGLoaderTest, ACompleteCacheOpensTheRecordingWithoutTouchingAFile)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    // The cached paths lie in a folder that does not exist: any attempt to open one would fail.
    const QString gone = QuorvexTest::scratchRoot() + QStringLiteral("/nowhere");
    std::vector<CachedRow> rows(2);
    rows[0].sessionId = 3;
    rows[0].filePath = gone + QStringLiteral("/part1.bsf");
    rows[0].startTime = QStringLiteral("2021-03-04 10:15:00.250000");
    // 2560 samples at 256 Hz last 10 s, so this file ends at 10:15:10.25, ten seconds before the
    // second one starts.
    rows[0].numberOfSamples = 2560;
    rows[0].samplingRate = QStringLiteral("256/1");
    rows[0].channelLabels = QStringLiteral("Fp1,F3");
    rows[0].referenceLabels = QStringLiteral("A1,A1");
    rows[0].channelTypes = QStringLiteral("EEG,EEG");
    // The copy takes over session, length and rate, so the two rows differ only in the path, the
    // start time and the channel lists set below.
    rows[1] = rows[0];
    rows[1].filePath = gone + QStringLiteral("/part2.bsf");
    rows[1].startTime = QStringLiteral("2021-03-04 10:15:20.250000");
    rows[1].channelLabels = QStringLiteral("Fp1,ECG");
    // The trailing comma matters: it gives a second, empty reference for ECG, so the list is as
    // long as the labels. Without it the row would count as incomplete.
    rows[1].referenceLabels = QStringLiteral("A1,");
    // These are no known type names. The row still counts as complete, because only the number of
    // entries has to match, and the channels come out as EEG.
    rows[1].channelTypes = QStringLiteral("x,y");
    // This row and the next one share start time and length with the first file but differ in
    // session or modality. They must add nothing to the recording opened for session 3.
    CachedRow otherSession = rows[0];
    otherSession.sessionId = 4;
    otherSession.filePath = gone + QStringLiteral("/other-session.bsf");
    CachedRow otherModality = rows[0];
    otherModality.modality = QStringLiteral("VIDEO");
    otherModality.filePath = gone + QStringLiteral("/part1.avi");
    // The later file is inserted first, so the order of the opened files does not follow from the
    // order of the rows in the table.
    RecordingFixture::insertCachedRows(args, {rows[1], otherSession, rows[0], otherModality});

    EEGLoader loader;
    const OpenResult r = openRecording(loader, {rows[0].filePath, rows[1].filePath}, 3, -1, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    EXPECT_EQ(r.sps, Rational::Rational<int>(256, 1));
    // Fp1 occurs in both rows and is listed once, at its first place. ECG is new in the second row
    // and goes to the end.
    EXPECT_EQ(r.labels, texts({"Fp1", "F3", "ECG"}));
    EXPECT_EQ(r.references, texts({"A1", "A1", ""}));
    EXPECT_EQ(r.types, (std::vector<ElecType>{ELEC_EEG, ELEC_EEG, ELEC_EEG}));
    EXPECT_EQ(r.begin, at("2021-03-04 10:15:00.250000"));
    // 10 s of the first file, a 10 s gap, 10 s of the second.
    EXPECT_EQ(r.end, at("2021-03-04 10:15:30.250000"));
    EXPECT_TRUE(r.montages.isEmpty());
    QList<AnnotationFromFile> annotations;
    QString format;
    loader.getAnnotations(annotations, format);
    EXPECT_TRUE(annotations.isEmpty());
    // The position comes from the start times, not from the samples before it: 20 s at 256 Hz give
    // 5120, while the first file holds only 2560. Summing up lengths would swallow the gap.
    EXPECT_EQ(EEGLoaderTestAccess::dataSet(loader).getFiles().at(1).firstSample, 5120);
}

// Each row below is complete but for one field. Such a row must not fail the opening; the loader
// falls back to reading the file itself.
TEST(EEGLoaderTest, AnIncompleteCacheRowMakesTheLoaderReadEveryFile)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("fallback"));
    // The real file and the cached rows disagree on purpose: Cz and Pz at 256 Hz here, X1 and X2
    // at 100 Hz there. The result therefore shows which of the two sources was used.
    const QString file = writeBsf(dir, QStringLiteral("rec.bsf"), {"--channels", "2", "--cycles", "3", "--labels", "Cz,Pz"});
    CachedRow good;
    good.filePath = file;
    good.startTime = QStringLiteral("2020-01-01 00:00:00");
    good.numberOfSamples = 100;
    good.samplingRate = QStringLiteral("100/1");
    good.channelLabels = QStringLiteral("X1,X2");
    // A single comma stands for two empty references, which matches the two labels. The case with
    // an empty string below breaks just this match.
    good.referenceLabels = QStringLiteral(",");
    good.channelTypes = QStringLiteral("EEG,EEG");
    struct Case
    {
        const char *what;
        int session;
        CachedRow row;
    };
    std::vector<Case> cases;
    cases.push_back({"a type list shorter than the labels", 11, good});
    // Each case holds its own copy of the good row, and only the copy pushed last is changed, so
    // the defects do not add up.
    cases.back().row.channelTypes = QStringLiteral("EEG");
    cases.push_back({"a rate without a slash", 12, good});
    cases.back().row.samplingRate = QStringLiteral("100");
    cases.push_back({"a start time that does not parse", 13, good});
    cases.back().row.startTime = QStringLiteral("yesterday noon");
    cases.push_back({"an empty reference list against two labels", 14, good});
    cases.back().row.referenceLabels = QString();
    // A rate no file can have (what a row written for an unreadable file holds).
    cases.push_back({"a rate of 0/1", 15, good});
    cases.back().row.samplingRate = QStringLiteral("0/1");
    cases.push_back({"a negative rate", 16, good});
    // The text has the form of a fraction and parses as two numbers, so the sign has to be checked
    // as well as the shape.
    cases.back().row.samplingRate = QStringLiteral("256/-1");
    // Each cached row names its own path (the layout keeps paths unique); the opening reads the
    // files it is given.
    for (Case &c : cases) {
        // A session of its own per case keeps the defects apart: opening with session 11 meets the
        // short type list and none of the other rows.
        c.row.sessionId = c.session;
        c.row.filePath = dir + QStringLiteral("/cached%1.bsf").arg(c.session);
    }
    std::vector<CachedRow> rows;
    for (const Case &c : cases)
        rows.push_back(c.row);
    RecordingFixture::insertCachedRows(args, rows);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {file}, c.session, -1, args);
        ASSERT_EQ(r.rc, 0) << r.error.toStdString();
        EXPECT_EQ(r.labels, texts({"Cz", "Pz"}));  // the file's own facts, not the cache's
        EXPECT_EQ(r.sps, Rational::Rational<int>(256, 1));
    }
}

// A query that breaks off midway must not be taken for one that has reached its end, or the rows
// read so far would pass for the whole recording.
TEST(EEGLoaderTest, ACacheReadEndingEarlyFailsTheOpening)
{
    // The cached paths lie in a folder that does not exist: only the cache can open them.
    const QString gone = QuorvexTest::scratchRoot() + QStringLiteral("/nowhere");
    struct Case
    {
        const char *what;
        bool patientLayout;
    };
    const Case cases[] = {{"the session layout", false}, {"the patient layout", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both rounds use the same three paths, and the layout keeps paths unique, so each round
        // needs a database of its own.
        const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
        std::vector<CachedRow> rows(3);
        QStringList paths;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The conditional below yields a reference to one of the two fields, so the 5 is
            // assigned to the patient or to the session, and the other field keeps its default.
            CachedRow &row = rows[i];
            (c.patientLayout ? row.patientId : row.sessionId) = 5;
            row.filePath = gone + QStringLiteral("/part%1.bsf").arg(i + 1);
            // The number is padded to two digits, which gives the seconds 00, 10 and 20. With 10 s
            // of samples each, the three files follow each other without a gap.
            row.startTime = QStringLiteral("2021-03-04 10:15:%1").arg(10 * i, 2, 10, QLatin1Char('0'));
            row.numberOfSamples = 2560;
            row.samplingRate = QStringLiteral("256/1");
            row.channelLabels = QStringLiteral("Fp1,F3");
            row.referenceLabels = QStringLiteral("A1,A1");
            row.channelTypes = QStringLiteral("EEG,EEG");
            paths << row.filePath;
        }
        RecordingFixture::insertCachedRows(args, rows);
        // The read of the cache ends on the last file, after the two before it.
        RecordingFixture::makeCachedRowUnreadable(args, c.patientLayout, rows[2].filePath);

        EEGLoader loader;
        const OpenResult r = openRecording(loader, paths, c.patientLayout ? -1 : 5, c.patientLayout ? 5 : -1, args);
        // If the first two rows were accepted, the recording would open with two files and end at
        // 10:15:20 instead of 10:15:30. The message prints both values, so such a shortened
        // opening is recognisable at once.
        EXPECT_EQ(r.rc, -1) << "files: " << EEGLoaderTestAccess::dataSet(loader).getFiles().size()
                            << ", end: " << boost::posix_time::to_simple_string(r.end);
        // Only the beginning is compared, since the rest of the text comes from the database.
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("Query failed. Error: "))) << r.error.toStdString();
        EXPECT_FALSE(loader.isOpen());
    }
}

TEST(EEGLoaderTest, APatientCacheLeavesOutFilesThatAreNotToBeRead)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("patient"));
    Expected expected;
    // The reference time lies one second before the cached start, because the data begins one
    // second after it. File and cache thus agree on 08:00:00. The values written are kept in
    // expected, by channel and sample.
    const QString first = writeBsf(dir, QStringLiteral("first.bsf"),
                                   {"--channels", "1", "--cycles", "2", "--reference-time", "2019-03-07 07:59:59"},
                                   &expected);
    CachedRow a;
    a.patientId = 9;
    a.filePath = first;
    a.startTime = QStringLiteral("2019-03-07 08:00:00");
    a.numberOfSamples = 512;
    a.samplingRate = QStringLiteral("256/1");
    a.channelLabels = QStringLiteral("C3");
    a.referenceLabels = QString();
    a.channelTypes = QStringLiteral("EEG");
    CachedRow b = a;
    b.filePath = dir + QStringLiteral("/second-not-there.bsf");
    b.startTime = QStringLiteral("2019-03-07 08:00:02");
    // The value 3 in this state keeps the file out of the reading, while its row still counts for
    // the length and the channels. The next test gets the same effect from the calculation state.
    b.cacheState = 3;
    RecordingFixture::insertCachedRows(args, {a, b});

    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a.filePath, b.filePath}, -1, 9, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    // The description covers both files, but only the first is read: the second's time reads
    // as past the end, with nothing delivered and no attempt to open the missing file.
    EXPECT_EQ(r.end, at("2019-03-07 08:00:04"));
    ASSERT_EQ(EEGLoaderTestAccess::dataSet(loader).getFiles().size(), 1u);
    EEGLoader::Matrix data;
    EEGLoader::Matrix reliability;
    // One second into the file is sample 256, so the first row of the block must hold the value
    // written there.
    boost::posix_time::ptime begin = at("2019-03-07 08:00:01");
    ASSERT_EQ(loader.getData(data, reliability, begin, 256), 256);
    EXPECT_EQ(data(0, 0), expected.value(0, 256));
    // This time lies half a second after the end of the first file, within the span of the
    // left-out one. The call still reports 256 rows, and reliability 0 is what marks them as
    // holding no data.
    begin = at("2019-03-07 08:00:02.5");
    ASSERT_EQ(loader.getData(data, reliability, begin, 256), 256);
    for (size_t j = 0; j < 256; ++j)
        ASSERT_EQ(reliability(j, 0), 0.0f);
}

// The channels an opening names are those of every cached file, left-out files included; the
// blocks read from the files that remain have a column for each of them, in that order.
TEST(EEGLoaderTest, APatientCacheLeavingOutAFileKeepsTheColumnsOfTheChannelsItNames)
{
    const DBConnectionArgs args = RecordingFixture::createCacheDatabase();
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("patient-columns"));
    Expected expected;
    const QString kept = writeBsf(dir, QStringLiteral("kept.bsf"),
                                  {"--channels", "2", "--labels", "Fp1,F3", "--cycles", "2", "--reference-time",
                                   "2019-03-07 07:59:59"},
                                  &expected);
    CachedRow a;
    a.patientId = 9;
    a.filePath = kept;
    a.startTime = QStringLiteral("2019-03-07 08:00:00");
    a.numberOfSamples = 512;
    a.samplingRate = QStringLiteral("256/1");
    a.channelLabels = QStringLiteral("Fp1,F3");
    a.referenceLabels = QStringLiteral(",");
    a.channelTypes = QStringLiteral("EEG,EEG");
    // A left-out file with more channels, in another order: the list begins with its channels.
    CachedRow b = a;
    b.filePath = dir + QStringLiteral("/left-out.bsf");
    b.startTime = QStringLiteral("2019-03-07 08:00:02");
    // The order differs from the file that is read, Fp1 and F3, so a block filled in file order
    // would have its first two columns swapped.
    b.channelLabels = QStringLiteral("F3,Fp1,Cz");
    b.referenceLabels = QStringLiteral(",,");
    b.channelTypes = QStringLiteral("EEG,EEG,EEG");
    b.calculationState = 3;
    RecordingFixture::insertCachedRows(args, {a, b});

    EEGLoader loader;
    const OpenResult r = openRecording(loader, {a.filePath, b.filePath}, -1, 9, args);
    ASSERT_EQ(r.rc, 0) << r.error.toStdString();
    ASSERT_EQ(r.labels, texts({"F3", "Fp1", "Cz"}));
    EEGLoader::Matrix data;
    EEGLoader::Matrix reliability;
    boost::posix_time::ptime begin = at("2019-03-07 08:00:01");
    ASSERT_EQ(loader.getData(data, reliability, begin, 256), 256);
    // The block has three columns although the file read has two channels. Callers index the
    // columns by the labels they got on opening.
    ASSERT_EQ(data.size2(), r.labels.size());
    for (size_t j = 0; j < 256; ++j) {
        // Column 0 is F3, which is channel 1 in the file, and column 1 is Fp1, channel 0. The
        // offset of 256 is the one second between the file's start and the begin of the read.
        ASSERT_EQ(data(j, 0), expected.value(1, 256 + qint64(j))) << "F3, row " << j;
        ASSERT_EQ(data(j, 1), expected.value(0, 256 + qint64(j))) << "Fp1, row " << j;
        // No file that remains has Cz, so its column exists but is marked unreliable in every row.
        ASSERT_EQ(reliability(j, 2), 0.0f) << "Cz, row " << j;
    }
}

TEST(EEGLoaderTest, AFileWithoutStartTimeIsRefusedAndTheOrderStillEnds)
{
    EEGLoader loader;
    // This is the loader's own table, not a copy: entries written here are what assembling and
    // sorting work on, and the checks after the sort see the result through the same reference.
    std::map<int, s_FileInfo> &files = EEGLoaderTestAccess::files(loader);
    const boost::posix_time::ptime t0 = at("2019-03-07 08:00:00");
    for (int i = 0; i < 4; ++i) {
        s_FileInfo &f = files[i];
        f.filePath = QStringLiteral("/data/night%1.bsf").arg(i);
        f.numberOfSamples = 256;
        f.samplesPerSecond = Rational::Rational<int>(256, 1);
        f.channelLabels = {QStringLiteral("Cz")};
        f.referenceLabels = {QString()};
        // The start times run against the numbers: files 0 to 3 start 30, 20, 10 and 0 s after t0.
        // Once 1 and 3 have lost theirs, the sort has to put 2 before 0.
        f.startTime = t0 + boost::posix_time::seconds(10 * (3 - i));
    }
    // A default-constructed ptime is not_a_date_time. It has no place on the time axis, so an
    // ordering by plain comparison of times cannot be relied on for such entries.
    files[1].startTime = boost::posix_time::ptime();
    files[3].startTime = boost::posix_time::ptime();

    QString error;
    EXPECT_EQ(EEGLoaderTestAccess::assemble(loader, error), -2);
    // Two files lack a start time, and the text has to name the one with the lower number.
    EXPECT_TRUE(error.contains(QStringLiteral("/data/night1.bsf"))) << error.toStdString();

    loader.sortFilesByStartTime();
    // All four entries must survive. The two files without a time follow the dated ones and are
    // not taken for duplicates of each other, though neither has a start time to tell them apart.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].filePath, QStringLiteral("/data/night2.bsf"));
    EXPECT_EQ(files[1].filePath, QStringLiteral("/data/night0.bsf"));
    EXPECT_TRUE(files[2].startTime.is_not_a_date_time());
    EXPECT_TRUE(files[3].startTime.is_not_a_date_time());
}

TEST(EEGLoaderTest, EqualStartTimesKeepTheLongerFileOrTheLowerNumber)
{
    const boost::posix_time::ptime t0 = at("2019-03-07 08:00:00");
    struct Case
    {
        const char *what;
        qint64 samples0;
        qint64 samples1;
        const char *kept;
    };
    const Case cases[] = {
        {"second longer", 100, 200, "b"},
        {"first longer", 300, 200, "a"},
        {"equal", 200, 200, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EEGLoader loader;
        std::map<int, s_FileInfo> &files = EEGLoaderTestAccess::files(loader);
        files[0].filePath = QStringLiteral("a");
        files[0].startTime = t0;
        files[0].numberOfSamples = c.samples0;
        files[1].filePath = QStringLiteral("b");
        files[1].startTime = t0;
        files[1].numberOfSamples = c.samples1;
        // A third file with its own start time shows that the table closes up: once one of the
        // first two is dropped, this one moves from number 2 to 1.
        files[2].filePath = QStringLiteral("later");
        files[2].startTime = t0 + boost::posix_time::seconds(5);
        loader.sortFilesByStartTime();
        // The count is checked before the entries, because indexing a std::map with an absent key
        // would insert an empty entry instead of failing.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].filePath, QString::fromLatin1(c.kept));
        EXPECT_EQ(files[1].filePath, QStringLiteral("later"));
    }
}

// The data files of a study share the part of their names before the first "_": another
// study's files in the same folder stay out, also when its name part occurs in the folder's
// path or within the opened file's name.
TEST(EEGLoaderTest, AnXltekStudyIsOpenedWithTheDataFilesOfTheSameStudy)
{
    struct Case
    {
        const char *folder;
        const char *first;
        std::vector<const char *> names;
        std::vector<const char *> study;
    };
    // Each row adds one trap: a file with another ending, a folder containing the other study's
    // name, names that are parts of ABC (AB and C), and an opened file without an underscore. In
    // the last one the name part ends at the dot, and ABC.eeg itself gives way to the two data
    // files.
    const std::vector<Case> cases = {
        {"xltek", "ABC_1.erd", {"ABC_1.erd", "ABC_2.erd", "XYZ_1.erd", "ABC_1.etc"}, {"ABC_1.erd", "ABC_2.erd"}},
        {"XYZ-xltek", "ABC_1.erd", {"ABC_1.erd", "ABC_2.erd", "XYZ_1.erd"}, {"ABC_1.erd", "ABC_2.erd"}},
        {"xltek-short", "ABC_1.erd", {"AB_1.erd", "ABC_1.erd", "ABC_2.erd", "C_7.erd"}, {"ABC_1.erd", "ABC_2.erd"}},
        {"xltek-eeg", "ABC.eeg", {"ABC.eeg", "ABC.erd", "ABC_1.erd", "BC.erd"}, {"ABC.erd", "ABC_1.erd"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString dir = QuorvexTest::newScratchDir(QLatin1String(c.folder));
        // One byte of content is enough, since the study is put together from the file names.
        for (const char *name : c.names)
            ASSERT_TRUE(QuorvexTest::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x"));
        const QString first = dir + QLatin1Char('/') + QLatin1String(c.first);
        ASSERT_TRUE(DataIF::isEEGFileXLTEKFormat(first));
        QStringList study;
        for (const char *name : c.study)
            study << dir + QLatin1Char('/') + QLatin1String(name);
        EEGLoader loader;
        const QStringList expanded = EEGLoaderTestAccess::expandXltekStudy(loader, {first});
        QStringList names;
        for (const QString &path : expanded)
            names << QFileInfo(path).fileName();
        // The whole lists are compared, so full paths and their order count too. The bare names
        // are gathered only to keep the failure message short.
        EXPECT_EQ(expanded, study) << names.join(QStringLiteral(", ")).toStdString();
    }
}

// A program that keeps its recording paths out of its log keeps them out of the readers' own log
// lines as well: a recording that a reader refuses, in a folder named like a patient, leaves no
// trace of the name in the log, while the error text the caller shows still names the file.
TEST(EEGLoaderTest, AReaderRefusingAFileKeepsThePatientFolderOutOfAPlainLog)
{
    struct Case
    {
        const char *reader;
        const char *name;
        QByteArray content;
    };
    // Contents with zero bytes are given with their length, because a QByteArray built from a
    // plain literal ends at the first zero: the last one would be empty instead of 8 bytes long.
    const Case cases[] = {
        {"Almerin", "Doe_Jane_1.TRC", QByteArray("xx")},
        {"Elvarn", "Doe_Jane_1.bsf", QByteArray("\xFE\xFF\xFF\xFF\x01\x00", 6)},
        {"Gilvar", "Doe_Jane_1.alp", QByteArray("[Id]\nALPHA-TRACE-MEDICAL\n")},
        {"Brevic", "Doe_Jane_1.EEG", QByteArray("V3.0 cut")},
        {"Dolvane", "Doe_Jane_1.ems", QByteArray("\0\0\0\0\x00\x01\x02\x99", 8)},
    };
    // The setting outlives a single loader, so it is switched off once before the loop and on
    // again after it.
    RecordingLogPaths::setPathsInLog(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reader);
        const QString dir = QuorvexTest::newScratchDir(QStringLiteral("Doe_Jane"));
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QuorvexTest::writeFile(file, c.content));
        // The capture starts before the loader exists and is new in each round, so it holds the
        // messages of this one opening.
        RecordingFixture::LogCapture log;
        EEGLoader loader;
        const OpenResult r = openRecording(loader, {file});
        EXPECT_LT(r.rc, 0);
        EXPECT_TRUE(r.error.contains(QStringLiteral("Doe_Jane"))) << r.error.toStdString();
        // Finding no name in the log proves little if nothing was logged. This flag requires at
        // least one line from the reader under test, recognised by its prefix, such as "Brevic::".
        bool readerLogged = false;
        for (const QString &message : log.messages()) {
            readerLogged = readerLogged || message.startsWith(QLatin1String(c.reader) + QStringLiteral("::"));
            EXPECT_FALSE(message.contains(QStringLiteral("Doe_Jane"))) << message.toStdString();
        }
        EXPECT_TRUE(readerLogged);
    }
    RecordingLogPaths::setPathsInLog(true);
}

// A reader's error text may name a companion file of the recording (a ZAdoza recording's sample
// file in its data folder): the loader's own log line keeps the folder out of the log as well.
TEST(EEGLoaderTest, AReaderNamingACompanionFileKeepsThePatientFolderOutOfAPlainLog)
{
    RecordingLogPaths::setPathsInLog(false);
    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("Doe_Jane"));
    const QString file = dir + QStringLiteral("/recording.alp");
    // The recording points to a data folder beside it. The sample file there exists but is empty,
    // so the opening fails on that file and not on the one passed in.
    ASSERT_TRUE(QuorvexTest::writeFile(file, QByteArray("Id=ALPHA-TRACE-MEDICAL\nDataPath=data\n")));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("data")));
    ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/data/rawdata"), QByteArray()));
    RecordingFixture::LogCapture log;
    EEGLoader loader;
    const OpenResult r = openRecording(loader, {file});
    // The setting is needed only during the opening; the captured messages are checked afterwards.
    RecordingLogPaths::setPathsInLog(true);
    EXPECT_LT(r.rc, 0);
    EXPECT_TRUE(r.error.contains(QStringLiteral("Doe_Jane"))) << r.error.toStdString();
    // As with the readers above, a line from the loader itself must be present, or the check for
    // the folder name would pass on an empty log.
    bool loaderLogged = false;
    for (const QString &message : log.messages()) {
        loaderLogged = loaderLogged || message.startsWith(QStringLiteral("EEGLoader::"));
        EXPECT_FALSE(message.contains(QStringLiteral("Doe_Jane"))) << message.toStdString();
    }
    EXPECT_TRUE(loaderLogged);
}

}  // namespace
