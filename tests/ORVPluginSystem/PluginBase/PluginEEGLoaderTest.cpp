// The plug-in's own EEG loader: block sizes and positions at exact and fractional rates, the end
// of the loading, a load asked for before the header, provider errors, and a real recording read
// through the process's recording data provider on its "DataProvider" thread.
#include "PluginEEGLoader.h"
#include "PluginTestSupport.h"
#include "RecordingFixture.h"
#include "RecordingLogPaths.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using boost::posix_time::microseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using PluginTestSupport::LogCapture;

const ptime start = boost::posix_time::time_from_string("2021-03-04 17:05:09");

// The provider's records travel through signal spies and queued connections.
const bool metaTypesRegistered = (registerProviderMetaTypes(), true);

QString existingFile()
{
    static const QString path = [] {
        const QString p = QuorvexTest::newScratchDir(QStringLiteral("loader")) + QStringLiteral("/Doe, Jane 1970.bsf");
        QuorvexTest::writeFile(p, "x");
        return p;
    }();
    return path;
}

s_viewerparams lastRequest(const QSignalSpy &spy)
{
    return spy.last().at(0).value<s_viewerparams>();
}

// Header answer of the provider for a recording from start to end.
void header(PluginEEGLoader &loader, Rational::Rational<int> rate, const ptime &end)
{
    loader.slot_sendInitialData(ublas_matrix_fc(), rate, s_channelSetup(), {}, start, end, FileMontagesMap(), 0);
}

void block(PluginEEGLoader &loader, int rows, int columns)
{
    loader.slot_sendData(ublas_matrix_fc(static_cast<size_t>(rows), static_cast<size_t>(columns)), s_channelSetup(), {},
                         0);
}

TEST(PluginEEGLoader, BlocksAreTenSecondsAtTheRecordingsRate)
{
    ASSERT_TRUE(metaTypesRegistered);
    struct Case
    {
        int numerator;
        int denominator;
        int blockSamples;
        qint64 advance;  // microseconds
    };
    const Case cases[] = {
        {256, 1, 2560, 10000000}, {250, 3, 833, 9996000},   {1000, 3, 3333, 9999000},
        {500, 1, 5000, 10000000}, {2000, 7, 2857, 9999500}, {100, 1, 1000, 10000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        PluginEEGLoader loader;
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        loader.reset();
        loader.fileList = QStringList{existingFile()};
        ASSERT_TRUE(loader.initializeDataSet());
        ASSERT_EQ(requests.count(), 1);
        s_viewerparams p = lastRequest(requests);
        EXPECT_FALSE(p.isDataRequest);
        EXPECT_EQ(p.samplesNeeded, -1);
        EXPECT_TRUE(p.beginTime.is_not_a_date_time());
        EXPECT_EQ(p.files, QStringList{existingFile()});

        header(loader, Rational::Rational<int>(c.numerator, c.denominator), start + boost::posix_time::hours(1));
        EXPECT_DOUBLE_EQ(loader.sampleRate, static_cast<double>(c.numerator) / c.denominator);
        ptime expectedBegin = start;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(loader.loadNextDataChunk(), 0);
            p = lastRequest(requests);
            EXPECT_TRUE(p.isDataRequest);
            EXPECT_EQ(p.samplesNeeded, c.blockSamples);
            EXPECT_EQ(p.beginTime, expectedBegin);
            // The position moves by what was asked for, not by what came.
            block(loader, 7, 2);
            expectedBegin += microseconds(c.advance);
        }
    }
}

// At a rate whose blocks are no whole number of microseconds long, the begins stay on the
// recording's samples however long the reading goes on: the provider starts a block at the
// sample nearest its begin, so a begin that drifts by the microseconds cut from every block
// reads the last sample of the block before a second time.
TEST(PluginEEGLoader, BlockBeginsStayOnTheSamplesOfALongReading)
{
    struct Case
    {
        int numerator;
        int denominator;
        int blocks;
    };
    const Case cases[] = {{9999, 50, 5000}, {2048, 3, 3000}, {256, 3, 20000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        PluginEEGLoader loader;
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        header(loader, Rational::Rational<int>(c.numerator, c.denominator), start + boost::posix_time::hours(200));
        const qint64 blockSamples = 10LL * c.numerator / c.denominator;
        for (int i = 0; i < c.blocks; ++i) {
            ASSERT_EQ(loader.loadNextDataChunk(), 0);
            block(loader, 1, 1);
        }
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        const s_viewerparams p = lastRequest(requests);
        // The begin that was asked for as microseconds from the start, and the sample nearest it.
        const qint64 offset = (p.beginTime - start).total_microseconds();
        const qint64 nearest = (2 * offset * c.numerator + qint64(c.denominator) * 1000000) /
                               (qint64(c.denominator) * 2000000);
        EXPECT_EQ(nearest, blockSamples * c.blocks) << "begin at " << offset << " us";
        // Within a microsecond of the exact time of that sample.
        const double exact = double(blockSamples) * c.blocks * c.denominator / c.numerator * 1e6;
        EXPECT_NEAR(double(offset), exact, 1.0);
    }
}

TEST(PluginEEGLoader, BlocksGoOnAsColumnMajorFloats)
{
    PluginEEGLoader loader;
    header(loader, Rational::Rational<int>(256, 1), start + seconds(60));
    QSignalSpy blocks(&loader, &PluginEEGLoader::sig_dataToPlugin);
    ublas_matrix_fc m(3, 2);
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 2; ++c) m(r, c) = static_cast<float>(10 * c + r) + 0.5f;
    loader.slot_sendData(m, s_channelSetup(), {}, 0);
    ASSERT_EQ(blocks.count(), 1);
    EXPECT_EQ(blocks.at(0).at(0).toInt(), 3);
    EXPECT_EQ(blocks.at(0).at(1).toInt(), 2);
    const QByteArray bytes = blocks.at(0).at(2).toByteArray();
    ASSERT_EQ(bytes.size(), 24);
    const float expected[] = {0.5f, 1.5f, 2.5f, 10.5f, 11.5f, 12.5f};
    EXPECT_EQ(std::memcmp(bytes.constData(), expected, sizeof expected), 0);
}

TEST(PluginEEGLoader, LoadingEndsOnceTheNextBlockWouldBeginAfterTheEnd)
{
    struct Case
    {
        const char *what;
        ptime requestedBegin;
        ptime requestedEnd;
        qint64 endTolerance;
        std::vector<ptime> requested;
    };
    const ptime none(boost::posix_time::not_a_date_time);
    const std::vector<Case> cases = {
        {"recording of 25 s", none, none, 0, {start, start + seconds(10), start + seconds(20)}},
        {"requested end at 20 s: a block that begins there is still asked for",
         none,
         start + seconds(20),
         0,
         {start, start + seconds(10), start + seconds(20)}},
        {"requested end at 19 s", none, start + seconds(19), 0, {start, start + seconds(10)}},
        {"tolerance beyond the end",
         none,
         none,
         6000000,
         {start, start + seconds(10), start + seconds(20), start + seconds(30)}},
        {"requested begin",
         start + seconds(5),
         none,
         0,
         {start + seconds(5), start + seconds(15), start + seconds(25)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PluginEEGLoader loader;
        loader.requestedBegin = c.requestedBegin;
        loader.requestedEnd = c.requestedEnd;
        loader.endTolerance = c.endTolerance;
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        header(loader, Rational::Rational<int>(256, 1), start + seconds(25));
        std::vector<ptime> asked;
        int result = 0;
        for (int i = 0; i < 10 && (result = loader.loadNextDataChunk()) == 0; ++i) {
            asked.push_back(lastRequest(requests).beginTime);
            block(loader, 2560, 1);
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(asked, c.requested);
    }
}

TEST(PluginEEGLoader, ALoadAskedForBeforeTheHeaderStartsWhenItArrives)
{
    LogCapture log;
    {
        PluginEEGLoader loader;
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        EXPECT_EQ(loader.loadNextDataChunk(), 0);
        EXPECT_EQ(requests.count(), 0);
        header(loader, Rational::Rational<int>(256, 1), start + seconds(60));
        ASSERT_EQ(requests.count(), 1);
        EXPECT_TRUE(lastRequest(requests).isDataRequest);
        EXPECT_EQ(lastRequest(requests).beginTime, start);
    }
    {
        // A second call before the header is a fault of the caller.
        PluginEEGLoader loader;
        EXPECT_EQ(loader.loadNextDataChunk(), 0);
        EXPECT_EQ(loader.loadNextDataChunk(), -1);
        EXPECT_TRUE(
            log.contains(QStringLiteral("unknownError: PluginEEGLoader::loadNextDataChunk() - Function was called "
                                        "on uninitialized EEG data set.")));
    }
    {
        // The header shows the recording ends before the requested begin: the plug-in asks for
        // its exit at once.
        PluginEEGLoader loader;
        loader.requestedBegin = start + seconds(100);
        QSignalSpy exits(&loader, &PluginEEGLoader::sig_requestPluginExit);
        EXPECT_EQ(loader.loadNextDataChunk(), 0);
        header(loader, Rational::Rational<int>(256, 1), start + seconds(60));
        EXPECT_EQ(exits.count(), 1);
    }
    {
        // A header without a rate would never advance: it is an error, not an endless loading.
        PluginEEGLoader loader;
        QSignalSpy errors(&loader, &PluginEEGLoader::sig_sendError);
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        loader.loadNextDataChunk();
        header(loader, Rational::Rational<int>(), start + seconds(60));
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(requests.count(), 0);
    }
}

// A new start while the provider has not yet answered the reading before (its caller gave up
// waiting): the answers carry nothing that tells the readings apart, but the provider answers in
// the order asked, so the next answer is the old reading's, be it its header, its block or its
// failure. It is neither handed on nor reported and fetches nothing; the new reading goes on from
// its own header, one request at a time.
TEST(PluginEEGLoader, TheLateAnswerOfAReadingThatANewStartReplacedIsDropped)
{
    enum Late { Header, Block, Failure };
    const Rational::Rational<int> rate(256, 1);
    for (const Late late : {Header, Block, Failure}) {
        SCOPED_TRACE(static_cast<int>(late));
        PluginEEGLoader loader;
        loader.fileList = QStringList{existingFile()};
        QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
        QSignalSpy blocks(&loader, &PluginEEGLoader::sig_dataToPlugin);
        QSignalSpy errors(&loader, &PluginEEGLoader::sig_sendError);
        ASSERT_TRUE(loader.initializeDataSet());
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        if (late != Header) {
            header(loader, rate, start + boost::posix_time::hours(1));
            ASSERT_EQ(requests.count(), 2);
        }
        // The new start as the spike plug-in makes it.
        const ptime begin = start + seconds(300);
        loader.requestedBegin = begin;
        loader.isDataSetInitialized = false;
        loader.isLoadPending = false;
        ASSERT_TRUE(loader.initializeDataSet());
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        const int asked = requests.count();
        if (late == Header)
            header(loader, rate, start + boost::posix_time::hours(1));
        else if (late == Block)
            block(loader, 2560, 1);
        else
            loader.slot_sendError(100, 0, QStringLiteral("Not able to Read from File."));
        EXPECT_EQ(blocks.count(), 0);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(requests.count(), asked);
        EXPECT_EQ(loader.outstanding, 1);  // the new header
        header(loader, rate, start + boost::posix_time::hours(1));
        EXPECT_EQ(requests.count(), asked + 1);
        EXPECT_EQ(lastRequest(requests).beginTime, begin);
        block(loader, 2560, 1);
        EXPECT_EQ(blocks.count(), 1);
        EXPECT_EQ(loader.outstanding, 1);  // handed on, not yet acknowledged
    }
}

// Notices from 800 on are not reported, except the two after which no block comes: a recording
// that could not be opened (820) and one too long to open (822).
TEST(PluginEEGLoader, ProviderErrorsFrom800OnAreNotReportedAndPathsStayOutOfTheLog)
{
    RecordingLogPaths::setPathsInLog(false);
    LogCapture log;
    PluginEEGLoader loader;
    loader.fileList = QStringList{existingFile()};
    QSignalSpy errors(&loader, &PluginEEGLoader::sig_sendError);
    loader.slot_sendError(821, 0, QStringLiteral("old BSF file"));
    loader.slot_sendError(800, 0, QStringLiteral("notice"));
    loader.slot_sendError(100, 0, QStringLiteral("cannot read ") + existingFile());
    loader.slot_sendError(799, 0);
    loader.slot_sendError(820, 0, QStringLiteral("cannot open ") + existingFile());
    loader.slot_sendError(822, 0, QStringLiteral("too long"));
    loader.slot_sendError(810, 0, QStringLiteral("no channel of the montage"));
    ASSERT_EQ(errors.count(), 4);
    EXPECT_FALSE(errors.at(0).at(0).toString().contains(QStringLiteral("Doe, Jane")));
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(QStringLiteral("cannot read <file ")));
    EXPECT_EQ(errors.at(1).at(0).toString(), QString());
    EXPECT_TRUE(errors.at(2).at(0).toString().startsWith(QStringLiteral("cannot open <file ")));
    EXPECT_EQ(errors.at(3).at(0).toString(), QStringLiteral("too long"));

    // A file that is not there: nothing is requested, and the log names it only by its digest.
    QSignalSpy requests(&loader, &PluginEEGLoader::sig_getData);
    const QString missing = QFileInfo(existingFile()).absolutePath() + QStringLiteral("/Roe, Richard.bsf");
    loader.fileList = QStringList{existingFile(), missing};
    EXPECT_FALSE(loader.initializeDataSet());
    EXPECT_EQ(requests.count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("fileReadingError: PluginEEGLoader::initializeDataSet() - File <file ")));
    loader.fileList = QStringList{existingFile()};
    EXPECT_TRUE(loader.initializeDataSet());
    EXPECT_TRUE(log.contains(
        QStringLiteral("PluginEEGLoader::initializeDataSet - dataset is initialized with file list: <file ")));
    for (const QString &m : log.messages()) {
        EXPECT_FALSE(m.contains(QStringLiteral("Doe, Jane")) || m.contains(QStringLiteral("Roe, Richard")))
            << m.toStdString();
    }
    RecordingLogPaths::setPathsInLog(true);
}

TEST(PluginEEGLoader, ResetReturnsToTheInitialRequestState)
{
    PluginEEGLoader loader;
    QSignalSpy resets(&loader, &PluginEEGLoader::sig_reset);
    loader.fileList = QStringList{existingFile()};
    loader.requestedBegin = start;
    loader.requestedEnd = start;
    loader.blockDuration = 5;
    loader.endTolerance = 5;
    header(loader, Rational::Rational<int>(256, 1), start + seconds(60));
    EXPECT_TRUE(loader.reset());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.at(0).at(0).value<quint64>(), 0u);
    EXPECT_TRUE(loader.fileList.isEmpty());
    EXPECT_TRUE(loader.requestedBegin.is_not_a_date_time());
    EXPECT_TRUE(loader.requestedEnd.is_not_a_date_time());
    EXPECT_EQ(loader.blockDuration, 10000000);
    EXPECT_EQ(loader.endTolerance, 0);
    EXPECT_TRUE(loader.isDataSetInitialized);
    loader.slot_resetFinished(0);
    EXPECT_FALSE(loader.isDataSetInitialized);
}

TEST(PluginEEGLoader, ReadsARecordingThroughTheDataProviderThread)
{
    RecordingFixture::Expected expected;
    const QString file =
        RecordingFixture::writeBsf(QuorvexTest::newScratchDir(QStringLiteral("provider")), QStringLiteral("r.bsf"),
                                   {"--channels", "3", "--cycles", "25", "--reliability", "none"}, &expected);
    ASSERT_EQ(expected.channels, 3);
    // Two loaders one after the other: the provider is handed back when the first one ends.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PluginEEGLoader loader;
        ASSERT_TRUE(loader.init());
        ASSERT_TRUE(loader.dataProviderThread->isRunning());
        EXPECT_EQ(loader.dataProviderThread->objectName(), QStringLiteral("DataProvider"));
        ASSERT_TRUE(loader.reset());
        QSignalSpy blocks(&loader, &PluginEEGLoader::sig_dataToPlugin);
        QSignalSpy errors(&loader, &PluginEEGLoader::sig_sendError);
        loader.fileList = QStringList{file};
        ASSERT_TRUE(loader.initializeDataSet());
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        for (int b = 0; b < 2; ++b) {
            ASSERT_TRUE(blocks.count() > b || blocks.wait(30000)) << "block " << b;
            ASSERT_EQ(errors.count(), 0);
            EXPECT_EQ(blocks.at(b).at(0).toInt(), 2560);
            EXPECT_EQ(blocks.at(b).at(1).toInt(), 3);
            const QByteArray bytes = blocks.at(b).at(2).toByteArray();
            ASSERT_EQ(bytes.size(), 2560 * 3 * 4);
            const float *values = reinterpret_cast<const float *>(bytes.constData());
            for (int c = 0; c < 3; ++c) {
                for (int s = 0; s < 2560; s += 97) {
                    ASSERT_EQ(values[c * 2560 + s], expected.value(c, b * 2560 + s)) << c << " " << s;
                }
            }
            ASSERT_EQ(loader.loadNextDataChunk(), 0);
        }
    }
}

}  // namespace
