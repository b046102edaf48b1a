// The video dock without pictures: which file and position a time selects (with real clips where
// the player's own reports matter), the control's rules for the main view's video line, and where
// a recording's video path may lead.
#include "VideoClips.h"
#include "VideoDockContents.h"
#include "VideoFileResolver.h"
#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"

#include "QuorvexTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlaylist>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using boost::posix_time::microseconds;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

namespace {

ptime at(const char *text) { return time_from_string(text); }

VideoInformation video(const QString &folder, const QString &name, const char *begin, const char *end)
{
    VideoInformation v;
    v.folder = folder;
    v.fileName = name;
    v.begin = at(begin);
    v.end = at(end);
    return v;
}

struct Dock
{
    VideoPlayerWidget widget;
    VideoPlayerControl *control = VideoDockContents::build(&widget);
    bool ready = widget.init() && control->initVideoPlayerControl() == 0;
};

// Two files, 10:00-10:30 and 10:45-11:00, in a folder that holds both.
viewerVideoInfoVector twoFiles(const QString &folder)
{
    QuorvexTest::writeFile(folder + QStringLiteral("/VID_1.MP4"), "not a real video");
    QuorvexTest::writeFile(folder + QStringLiteral("/VID_2.MP4"), "not a real video");
    return {video(folder, QStringLiteral("VID_1.MP4"), "2024-03-01 10:00:00", "2024-03-01 10:30:00"),
            video(folder, QStringLiteral("VID_2.MP4"), "2024-03-01 10:45:00", "2024-03-01 11:00:00")};
}

}  // namespace

TEST(VideoPlayerWidget, TimesSelectTheFileAndPositionWithAMillisecondTolerance)
{
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("two-files"));
    dock.widget.slot_patientVideoInformation(QString(), at("2024-03-01 09:59:00"), at("2024-03-01 11:10:00"),
                                             twoFiles(folder));
    struct Case
    {
        const char *time;
        qint64 index;
        qint64 positionMs;  // -1: not looked at
    };
    const Case cases[] = {
        {"2024-03-01 10:00:00", 0, 0},
        {"2024-03-01 10:29:59.9995", 0, 1799999},
        {"2024-03-01 10:30:00.0009", 0, 1800000},  // less than a millisecond after the end
        {"2024-03-01 10:30:00.001", -1, -1},
        {"2024-03-01 10:40:00", -1, -1},           // in the gap
        {"2024-03-01 10:44:59.9995", 1, -1},       // half a millisecond before the begin
        {"2024-03-01 10:45:00.0005", 1, 0},
        {"2024-03-01 10:59:00", 1, 840000},
        {"2024-03-01 11:00:01", -1, -1},
    };
    for (const Case &c : cases) {
        QSignalSpy line(&dock.widget, &VideoPlayerWidget::sig_enableVideoLine);
        dock.widget.selectVideoForTime(at(c.time));
        EXPECT_EQ(dock.widget.getVideoIndexInVector(), c.index) << c.time;
        ASSERT_EQ(line.count(), 1) << c.time;
        EXPECT_EQ(line.at(0).at(0).toBool(), c.index >= 0) << c.time;
        if (c.index < 0) {
            EXPECT_TRUE(dock.widget.getCurrentVideoPath().isEmpty()) << c.time;
            EXPECT_EQ(dock.widget.statusText(), QStringLiteral("No video available")) << c.time;
            EXPECT_EQ(dock.widget.findPositionWithinVideo(at(c.time)), -1) << c.time;
        } else {
            EXPECT_EQ(dock.widget.getCurrentVideoPath(),
                      folder + (c.index == 0 ? QStringLiteral("/VID_1.MP4") : QStringLiteral("/VID_2.MP4")));
        }
        if (c.positionMs >= 0) {
            EXPECT_EQ(dock.widget.getLastPositionMs(), c.positionMs) << c.time;
            EXPECT_EQ(dock.widget.findPositionWithinVideo(at(c.time)), c.positionMs) << c.time;
        }
    }
}

TEST(VideoPlayerWidget, AStartInAGapStopsThePlayerAndDisablesTheVideoLine)
{
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("gap"));
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), twoFiles(folder));
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:10:00"), false);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), 0);

    QSignalSpy line(&dock.widget, &VideoPlayerWidget::sig_enableVideoLine);
    QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:40:00"), true);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), -1);
    EXPECT_EQ(dock.widget.getLastPositionMs(), 0);
    EXPECT_EQ(dock.widget.mediaPlayer()->state(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(dock.widget.isStatusShown());
    EXPECT_EQ(dock.widget.statusText(), QStringLiteral("No video available"));
    ASSERT_GE(line.count(), 1);
    EXPECT_FALSE(line.last().at(0).toBool());
    ASSERT_GE(sync.count(), 1);
    EXPECT_TRUE(sync.last().at(0).value<ptime>().is_not_a_date_time());
}

TEST(VideoPlayerWidget, AStartJustBeforeAFileLoadsItToPlayFromItsStart)
{
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("edge"));
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), twoFiles(folder));
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:20:00"), false);  // somewhere in the first file
    ASSERT_EQ(dock.widget.getLastPositionMs(), 1200000);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:44:59.9995"), true);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), 1);
    EXPECT_EQ(dock.widget.getLastPositionMs(), 0);  // not the first file's position
    EXPECT_TRUE(dock.widget.getShouldPlay());
}

TEST(VideoPlayerWidget, ResetStopsAndEmptiesThePlayer)
{
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("reset"));
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), twoFiles(folder));
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:05:00"), true);
    ASSERT_EQ(dock.widget.getVideoIndexInVector(), 0);
    ASSERT_FALSE(dock.widget.mediaPlayer()->playlist() == nullptr ||
                 dock.widget.mediaPlayer()->playlist()->isEmpty());

    QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
    dock.widget.resetVideo();
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), -1);
    EXPECT_TRUE(dock.widget.getCurrentVideoPath().isEmpty());
    EXPECT_EQ(dock.widget.getLastPositionMs(), 0);
    EXPECT_FALSE(dock.widget.getShouldPlay());
    EXPECT_EQ(dock.widget.mediaPlayer()->state(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(dock.widget.mediaPlayer()->playlist() == nullptr || dock.widget.mediaPlayer()->playlist()->isEmpty());
    EXPECT_EQ(dock.widget.statusText(), QStringLiteral("No video available"));
    ASSERT_EQ(sync.count(), 1);
    EXPECT_TRUE(sync.at(0).at(0).value<ptime>().is_not_a_date_time());
}

TEST(VideoPlayerWidget, AVideoNameThatLeadsOutsideTheRecordingIsNeverOpened)
{
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString root = QuorvexTest::newScratchDir(QStringLiteral("escape"));
    const QString folder = root + QStringLiteral("/recording");
    QDir().mkpath(folder);
    QuorvexTest::writeFile(root + QStringLiteral("/secret.mp4"), "outside");
    dock.widget.slot_patientVideoInformation(
        QString(), ptime(), ptime(),
        {video(folder, QStringLiteral("../secret.mp4"), "2024-03-01 10:00:00", "2024-03-01 10:30:00")});
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:01:00"), true);
    EXPECT_EQ(dock.widget.statusText(), QStringLiteral("The current media cannot be played."));
    EXPECT_TRUE(dock.widget.mediaPlayer()->playlist() == nullptr || dock.widget.mediaPlayer()->playlist()->isEmpty());
}

namespace {

// Waits until the player holds its media loaded and is in state; false after timeoutMs.
bool waitForPlayer(VideoPlayerWidget &widget, QMediaPlayer::State state, int timeoutMs = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        const auto status = widget.mediaPlayer()->mediaStatus();
        if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) &&
            widget.mediaPlayer()->state() == state)
            return true;
    }
    return false;
}

// Two real ten-second clips, "A.MP4" from 10:00:00 and "B.MP4" from 10:00:05, so that they overlap
// from 10:00:05 to 10:00:10; empty when ffmpeg is not there.
viewerVideoInfoVector overlappingClips(const QString &folder)
{
    QString error;
    if (VideoClips::make(folder, QStringLiteral("A.MP4"), 10, 0, VideoClips::mpeg4(), 25, error).isEmpty() ||
        VideoClips::make(folder, QStringLiteral("B.MP4"), 10, 4, VideoClips::mpeg4(), 25, error).isEmpty())
        return {};
    return {video(folder, QStringLiteral("A.MP4"), "2024-03-01 10:00:00", "2024-03-01 10:00:10"),
            video(folder, QStringLiteral("B.MP4"), "2024-03-01 10:00:05", "2024-03-01 10:00:15")};
}

}  // namespace

TEST(VideoPlayerWidget, AStartInAnOverlapPlaysTheFileTheTimeIsMappedTo)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("overlap"));
    const viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:12"), false);  // only the second file holds it
    ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PausedState));
    ASSERT_EQ(dock.widget.getVideoIndexInVector(), 1);

    // 10:00:07 lies in both; it belongs to the first file, and the times reported while playing
    // must be those of the file the player plays.
    QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:07"), true);
    ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PlayingState));
    QTest::qWait(600);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), 0);
    EXPECT_EQ(dock.widget.mediaPlayer()->currentMedia().request().url().toLocalFile().toStdString(),
              (folder + QStringLiteral("/A.MP4")).toStdString());
    ASSERT_GE(sync.count(), 2);
    const ptime last = sync.last().at(0).value<ptime>();
    ASSERT_FALSE(last.is_special());
    EXPECT_NEAR(double((last - at("2024-03-01 10:00:00")).total_milliseconds()),
                double(dock.widget.mediaPlayer()->position()), 120.0);
    EXPECT_GE(last, at("2024-03-01 10:00:07"));
    EXPECT_LE(last, at("2024-03-01 10:00:09"));
}

TEST(VideoPlayerWidget, PlayingIntoAnOverlapKeepsReportingThePlayingFilesTimes)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("overlap-while-playing"));
    viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    // A data interface may list the later file first: B (from 10:00:05) before A (from 10:00:00).
    std::reverse(infos.begin(), infos.end());
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:03.5"), true);  // only A holds it
    ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PlayingState));
    ASSERT_EQ(dock.widget.getVideoIndexInVector(), 1);

    // A plays on past 10:00:05, where B begins: what A shows is still timed from A's begin.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && dock.widget.mediaPlayer()->position() < 6200)
        QTest::qWait(20);
    ASSERT_GE(dock.widget.mediaPlayer()->position(), 6200);
    EXPECT_EQ(dock.widget.mediaPlayer()->currentMedia().request().url().toLocalFile().toStdString(),
              (folder + QStringLiteral("/A.MP4")).toStdString());
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), 1);
    ASSERT_GE(sync.count(), 2);
    const ptime last = sync.last().at(0).value<ptime>();
    ASSERT_FALSE(last.is_special());
    EXPECT_NEAR(double((last - at("2024-03-01 10:00:00")).total_milliseconds()),
                double(dock.widget.mediaPlayer()->position()), 120.0);
}

// Scrolling the EEG by whole samples moves the video by exactly that time: 201 samples at 200 Hz
// are 1005 ms, although 201 / 200.0 * 1000 comes out a little short of 1005 in floating point.
TEST(VideoPlayerWidget, ScrollingMovesTheVideoByTheScrolledMilliseconds)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("scrolling"));
    const viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:02"), false);
    ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PausedState));
    ASSERT_EQ(dock.widget.getVideoIndexInVector(), 0);

    struct Case
    {
        int samples;
        double rate;
        qint64 ms;
    };
    const Case cases[] = {{201, 200.0, 1005}, {-201, 200.0, -1005}, {1001, 250.0, 4004}, {1001, 1000.0, 1001},
                          {500, 200.0, 2500}, {3, 2000.0, 1}};
    QSignalSpy shown(&dock.widget, &VideoPlayerWidget::sig_videoShowPosition);
    for (const Case &c : cases) {
        const qint64 before = dock.widget.mediaPlayer()->position();
        shown.clear();
        dock.widget.slot_moveVideoByScrolling(c.samples / c.rate);
        ASSERT_EQ(shown.count(), 1) << c.samples << " samples at " << c.rate << " Hz";
        const ptime abs = shown.last().at(0).value<ptime>();
        EXPECT_EQ((abs - at("2024-03-01 10:00:00")).total_milliseconds() - before, c.ms)
            << c.samples << " samples at " << c.rate << " Hz";
        EXPECT_EQ(dock.widget.getLastPositionMs() - before, c.ms) << c.samples << " samples at " << c.rate << " Hz";
        QTest::qWait(50);
    }
}

// A file may play on past the end the recording gives for it (a ten-second clip listed as two
// seconds): the reports of that stretch hold the last time within the file, the file stays
// selected and its picture shown, instead of the view losing the video while it still plays.
TEST(VideoPlayerWidget, PlayingPastTheListedEndHoldsTheLastTimeOfTheFile)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("past-the-end"));
    viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    infos.resize(1);
    infos[0].end = at("2024-03-01 10:00:02");
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
    QSignalSpy line(&dock.widget, &VideoPlayerWidget::sig_enableVideoLine);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:01"), true);
    ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PlayingState));

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && dock.widget.mediaPlayer()->position() < 2600)
        QTest::qWait(20);
    ASSERT_GE(dock.widget.mediaPlayer()->position(), 2600);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), 0);
    EXPECT_FALSE(dock.widget.isStatusShown()) << dock.widget.statusText().toStdString();
    ASSERT_GE(sync.count(), 2);
    const ptime last = sync.last().at(0).value<ptime>();
    ASSERT_FALSE(last.is_special());
    EXPECT_GE(last, at("2024-03-01 10:00:01.5"));
    EXPECT_LE(last, at("2024-03-01 10:00:02.001"));
    for (int i = 0; i < line.count(); ++i)
        EXPECT_TRUE(line.at(i).at(0).toBool()) << "signal " << i;
}

TEST(VideoPlayerWidget, AFileThatCannotBePlayedSaysSoInsteadOfNoVideo)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    struct Case
    {
        const char *what;
        void (*spoil)(const QString &path);
    };
    const Case cases[] = {
        {"an empty file", [](const QString &path) { QFile::resize(path, 0); }},
        {"a file cut in half", [](const QString &path) { QFile::resize(path, QFileInfo(path).size() / 2); }},
        {"a file that is no video", [](const QString &path) { QuorvexTest::writeFile(path, "not a real video"); }},
        // The player loads such a file and knows its length, but has no picture to start.
        {"a file of sound without a picture",
         [](const QString &path) {
             QString error;
             QFile::remove(path);
             EXPECT_TRUE(VideoClips::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("sine=frequency=440:duration=10"), QStringLiteral("-c:a"),
                                             QStringLiteral("aac"), path},
                                            error))
                 << error.toStdString();
         }},
    };
    for (const Case &c : cases) {
        Dock dock;
        ASSERT_TRUE(dock.ready);
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("unplayable"));
        QString error;
        const QString path = VideoClips::make(folder, QStringLiteral("V.MP4"), 10, 0, VideoClips::mpeg4(), 25, error);
        ASSERT_FALSE(path.isEmpty()) << error.toStdString();
        c.spoil(path);
        dock.widget.slot_patientVideoInformation(
            QString(), ptime(), ptime(), {video(folder, QStringLiteral("V.MP4"), "2024-03-01 10:00:00", "2024-03-01 10:00:10")});
        dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:03"), true);
        QElapsedTimer timer;
        timer.start();
        // A damaged file can take GStreamer many seconds to give up on when the machine is busy;
        // the wait ends as soon as it does.
        while (timer.elapsed() < 30000 && dock.widget.mediaPlayer()->mediaStatus() == QMediaPlayer::LoadingMedia)
            QTest::qWait(20);
        QTest::qWait(300);  // whatever the player reports after giving up
        EXPECT_NE(dock.widget.mediaPlayer()->state(), QMediaPlayer::PlayingState) << c.what;
        EXPECT_TRUE(dock.widget.isStatusShown()) << c.what;
        EXPECT_EQ(dock.widget.statusText().toStdString(), "The current media cannot be played.") << c.what;
        EXPECT_EQ(dock.widget.getVideoIndexInVector(), 0) << c.what;
    }
}

TEST(VideoPlayerWidget, AStartInAGapWhileAFileLoadsLeavesThatFileUnplayed)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("gap-while-loading"));
    const viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:03"), false);
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:20"), true);  // after both files
    QTest::qWait(1500);
    EXPECT_EQ(dock.widget.getVideoIndexInVector(), -1);
    EXPECT_NE(dock.widget.mediaPlayer()->state(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(dock.widget.isStatusShown());
    EXPECT_EQ(dock.widget.statusText(), QStringLiteral("No video available"));
}

TEST(VideoFileResolver, NamesAreFoundInsideTheFolderOnly)
{
    const QString root = QuorvexTest::newScratchDir(QStringLiteral("resolver"));
    const QString folder = root + QStringLiteral("/rec");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QuorvexTest::writeFile(folder + QStringLiteral("/VID_7.AVI"), "x");
    QuorvexTest::writeFile(folder + QStringLiteral("/both.mp4"), "lower");
    QuorvexTest::writeFile(folder + QStringLiteral("/BOTH.MP4"), "upper");
    QuorvexTest::writeFile(folder + QStringLiteral("/sub/inner.mp4"), "x");
    QuorvexTest::writeFile(root + QStringLiteral("/outside.mp4"), "x");
    ASSERT_EQ(::symlink("../outside.mp4", QFile::encodeName(folder + QStringLiteral("/link.mp4")).constData()), 0);
    ASSERT_EQ(::symlink("VID_7.AVI", QFile::encodeName(folder + QStringLiteral("/alias.avi")).constData()), 0);

    struct Case
    {
        const char *folder;  // relative to root; "" for an empty folder text
        const char *name;
        const char *expected;  // relative to root; nullptr for a refusal
    };
    const Case cases[] = {
        {"rec", "VID_7.AVI", "rec/VID_7.AVI"},
        {"rec", "vid_7.avi", "rec/VID_7.AVI"},    // letter case of a copied recording
        {"rec", "both.mp4", "rec/both.mp4"},      // the exact name wins
        {"rec", "BOTH.MP4", "rec/BOTH.MP4"},
        {"rec", "alias.avi", "rec/VID_7.AVI"},    // a link that stays inside
        {"rec", "link.mp4", nullptr},             // a link that leads outside
        {"rec", "../outside.mp4", nullptr},
        {"rec", "sub/inner.mp4", nullptr},
        {"rec", "..", nullptr},
        {"rec", "sub", nullptr},                  // a folder is not a video
        {"rec", "missing.mp4", nullptr},
        {"rec", "", nullptr},
        {"rec/../rec", "VID_7.AVI", "rec/VID_7.AVI"},
        {"", "VID_7.AVI", nullptr},
    };
    for (const Case &c : cases) {
        const QString dir = *c.folder ? root + QLatin1Char('/') + QLatin1String(c.folder) : QString();
        QString error;
        const QString got = VideoFileResolver::resolve(dir, QString::fromUtf8(c.name), error);
        if (c.expected) {
            EXPECT_EQ(got, QFileInfo(root + QLatin1Char('/') + QLatin1String(c.expected)).canonicalFilePath())
                << c.folder << " " << c.name << " " << error.toStdString();
        } else {
            EXPECT_TRUE(got.isEmpty()) << c.folder << " " << c.name << " gave " << got.toStdString();
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
    QString error;
    EXPECT_TRUE(VideoFileResolver::resolve(QStringLiteral("relative/folder"), QStringLiteral("a.mp4"), error).isEmpty());
}

TEST(VideoPlayerControl, TheVideoLineMovesInsideThePageAndTurnsItBeyond)
{
    VideoPlayerWidget dockWidget;
    VideoPlayerControl *control = VideoDockContents::build(&dockWidget);
    ASSERT_EQ(control->initVideoPlayerControl(), 0);
    control->setSamplingRate(256.0);
    control->slot_setActPageStepSize(2560);  // a page of 10 s
    ASSERT_DOUBLE_EQ(control->getPageLength(), 10.0);

    struct Case
    {
        double x;
        int lineSignals;     // sig_changeVideoLinePosition
        int delayedSignals;  // sig_changeVideoLinePositionDelayed (after a page turn)
        int pageTurns;
    };
    const Case cases[] = {
        {0.0, 1, 0, 0},
        {4.25, 1, 0, 0},
        {4.25 * (1.0 + 1e-13), 0, 0, 0},  // the same position: nothing again
        {9.999, 1, 0, 0},
        {10.0, 0, 1, 1},  // exactly the page end turns the page
        {-0.5, 0, 1, 1},
    };
    for (const Case &c : cases) {
        QSignalSpy line(control, &VideoPlayerControl::sig_changeVideoLinePosition);
        QSignalSpy delayed(control, &VideoPlayerControl::sig_changeVideoLinePositionDelayed);
        QSignalSpy turns(control, &VideoPlayerControl::sig_changeValScrollBarOfTimeLine);
        control->syncVideoPosition(c.x);
        EXPECT_EQ(line.count(), c.lineSignals) << c.x;
        EXPECT_EQ(delayed.count(), c.delayedSignals) << c.x;
        ASSERT_EQ(turns.count(), c.pageTurns) << c.x;
        if (c.pageTurns) {
            EXPECT_EQ(turns.at(0).at(0).toInt(), 2560);
        }
    }
}

// The main view gives the control its page width after every block. A page step that the canvas
// announces in between (its width changed) must not make the control forget that width while it
// has no rate to compute one: the next position of a playing video would turn the EEG a page
// ahead of the picture.
TEST(VideoPlayerControl, APageStepWithoutARateKeepsThePageTheViewGave)
{
    VideoPlayerWidget dockWidget;
    VideoPlayerControl *control = VideoDockContents::build(&dockWidget);
    ASSERT_EQ(control->initVideoPlayerControl(), 0);
    control->setPageWidthSeconds(10.0);
    control->slot_setActPageStepSize(3000);
    EXPECT_DOUBLE_EQ(control->getPageLength(), 10.0);

    QSignalSpy line(control, &VideoPlayerControl::sig_changeVideoLinePosition);
    QSignalSpy turns(control, &VideoPlayerControl::sig_changeValScrollBarOfTimeLine);
    control->syncVideoPosition(3.0);
    EXPECT_EQ(line.count(), 1);
    EXPECT_EQ(turns.count(), 0);
    control->syncVideoPosition(10.5);
    ASSERT_EQ(turns.count(), 1);
    EXPECT_EQ(turns.at(0).at(0).toInt(), 3000);
}

TEST(VideoPlayerControl, AUserInterruptionPausesAndStopsFollowingUntilPlayIsPressed)
{
    VideoPlayerWidget dockWidget;
    VideoPlayerControl *control = VideoDockContents::build(&dockWidget);
    ASSERT_EQ(control->initVideoPlayerControl(), 0);
    control->setSamplingRate(256.0);
    control->slot_setActPageStepSize(2560);
    auto *button = dockWidget.findChild<QPushButton *>(QStringLiteral("playVideoBtn"));
    ASSERT_TRUE(button);

    using Stop = void (VideoPlayerControl::*)();
    const Stop stops[] = {&VideoPlayerControl::slot_stopVideoPlayByMarker, &VideoPlayerControl::slot_stopVideoPlayByMouse,
                          &VideoPlayerControl::slot_stopVideoPlayByScrolling};
    for (Stop stop : stops) {
        control->setVideoLinePosition(2.0);
        QSignalSpy start(control, &VideoPlayerControl::sig_startVideoPlay);
        QSignalSpy pause(control, &VideoPlayerControl::sig_pauseVideoPlay);
        button->click();
        ASSERT_EQ(start.count(), 1);
        EXPECT_DOUBLE_EQ(start.at(0).at(0).toDouble(), 2.0);
        EXPECT_TRUE(control->getIsPlaying());

        (control->*stop)();
        EXPECT_FALSE(button->isChecked());
        EXPECT_FALSE(control->getIsPlaying());
        EXPECT_EQ(pause.count(), 1);

        QSignalSpy line(control, &VideoPlayerControl::sig_changeVideoLinePosition);
        control->syncVideoPosition(3.0);  // the view no longer follows the video
        EXPECT_EQ(line.count(), 0);
        button->click();  // until play is pressed again
        control->syncVideoPosition(3.5);
        EXPECT_EQ(line.count(), 1);
        button->click();
    }

    // The marker and mouse stops act only on a playing video; scrolling always stops.
    control->slot_stopVideoPlayByMarker();
    control->slot_stopVideoPlayByMouse();
    EXPECT_FALSE(control->isStoppedByMarker());
    EXPECT_FALSE(control->isStoppedByMouse());
    control->slot_stopVideoPlayByScrolling();
    EXPECT_TRUE(control->isStoppedByScrolling());
    control->resetControl();
    EXPECT_FALSE(control->isStoppedByScrolling());
    EXPECT_DOUBLE_EQ(control->getVideoLinePosition(), 0.0);
}

TEST(VideoPlayerControl, AMissingPlayButtonFailsTheInitialisation)
{
    VideoPlayerControl bare;
    EXPECT_EQ(bare.initVideoPlayerControl(), -1);
}

// A start in another file while one plays: the times reported are those of the asked time on,
// never the other file's begin, where the report of the file left behind (its position 0 as it
// is unloaded) would put the EEG line before the asked time.
TEST(VideoPlayerWidget, AStartInAnotherFileWhilePlayingReportsNoTimeBeforeTheAskedOne)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("switch-while-playing"));
    viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    infos[1].begin = at("2024-03-01 10:00:20");
    infos[1].end = at("2024-03-01 10:00:30");
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    const char *const targets[] = {"2024-03-01 10:00:23", "2024-03-01 10:00:04.5", "2024-03-01 10:00:27"};
    dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:01"), true);
    for (const char *target : targets) {
        ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PlayingState)) << target;
        QTest::qWait(300);
        QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
        dock.widget.slot_startVideoPlay(at(target), true);
        ASSERT_GE(sync.count(), 1) << target;
        for (int i = 0; i < sync.count(); ++i) {
            const ptime t = sync.at(i).at(0).value<ptime>();
            if (t.is_not_a_date_time() || t < at(target)) {
                ADD_FAILURE() << target << ": report " << i << " " << boost::posix_time::to_simple_string(t);
                break;
            }
        }
    }
}

// Play pressed on a paused video for another time of the same file: every time reported from
// then on is one the video shows from that time on, never the paused position, which would turn
// the EEG to the page of the old position before the line comes back to the requested one.
TEST(VideoPlayerWidget, PlayFromAPausedVideoReportsNoTimeOfThePausedPosition)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    Dock dock;
    ASSERT_TRUE(dock.ready);
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("play-from-paused"));
    viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    infos.resize(1);
    dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
    struct Case
    {
        const char *pausedAt;
        const char *playFrom;
    };
    const Case cases[] = {{"2024-03-01 10:00:07", "2024-03-01 10:00:01"},
                          {"2024-03-01 10:00:01.5", "2024-03-01 10:00:06"}};
    for (const Case &c : cases) {
        dock.widget.slot_startVideoPlay(at(c.pausedAt), false);
        ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PausedState)) << c.pausedAt;
        QTest::qWait(300);
        QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
        dock.widget.slot_startVideoPlay(at(c.playFrom), true);
        ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PlayingState)) << c.playFrom;
        QTest::qWait(300);
        dock.widget.slot_pauseVideoPlay();
        ASSERT_GE(sync.count(), 2) << c.playFrom;
        // The paused position lies 6 s after or 4.5 s before the asked time; a bound of 4 s
        // after it leaves room for a busy machine that plays on longer before the pause.
        for (int i = 0; i < sync.count(); ++i) {
            const ptime t = sync.at(i).at(0).value<ptime>();
            EXPECT_GE(t, at(c.playFrom)) << "report " << i << " " << boost::posix_time::to_simple_string(t);
            EXPECT_LT(t, at(c.playFrom) + boost::posix_time::seconds(4))
                << "report " << i << " " << boost::posix_time::to_simple_string(t);
        }
    }
}

// The recording may give a file a longer span than its pictures last (a ten-second clip listed
// for twenty seconds). A time beyond its last picture is as the end of the file: "No video
// available" and the end of the video reported, instead of the file played from a position the
// player cannot go to (from its start, or on from where it was paused) under the asked time.
TEST(VideoPlayerWidget, ATimeBeyondTheFilesLastPictureEndsTheVideo)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("beyond-the-pictures"));
    viewerVideoInfoVector infos = overlappingClips(folder);
    ASSERT_EQ(infos.size(), 2u);
    infos.resize(1);
    infos[0].end = at("2024-03-01 10:00:20");
    enum How { StartPlaying, PlayFromPaused, MoveWhilePaused, Scroll };
    struct Case
    {
        const char *what;
        How how;
        bool pausedFirst;
    };
    const Case cases[] = {{"a start to play while nothing is loaded", StartPlaying, false},
                          {"play pressed on the paused file", StartPlaying, true},
                          {"the line moved on the paused file", MoveWhilePaused, true},
                          {"the EEG scrolled on the paused file", Scroll, true}};
    const ptime target = at("2024-03-01 10:00:15");
    for (const Case &c : cases) {
        Dock dock;
        ASSERT_TRUE(dock.ready);
        dock.widget.slot_patientVideoInformation(QString(), ptime(), ptime(), infos);
        if (c.pausedFirst) {
            dock.widget.slot_startVideoPlay(at("2024-03-01 10:00:03"), false);
            ASSERT_TRUE(waitForPlayer(dock.widget, QMediaPlayer::PausedState)) << c.what;
            QTest::qWait(300);
        }
        QSignalSpy sync(&dock.widget, &VideoPlayerWidget::sig_videoSyncPosition);
        QSignalSpy ended(&dock.widget, &VideoPlayerWidget::sig_videoEnded);
        if (c.how == Scroll)
            dock.widget.slot_moveVideoByScrolling(12.0);
        else
            dock.widget.slot_startVideoPlay(target, c.how != MoveWhilePaused);
        // A file not loaded yet is judged once loaded, which on a busy machine can take GStreamer
        // longer than the time given to the player afterwards.
        QElapsedTimer loading;
        loading.start();
        while (loading.elapsed() < 30000 && dock.widget.mediaPlayer()->mediaStatus() == QMediaPlayer::LoadingMedia)
            QTest::qWait(20);
        QTest::qWait(1500);
        EXPECT_NE(dock.widget.mediaPlayer()->state(), QMediaPlayer::PlayingState) << c.what;
        EXPECT_EQ(dock.widget.getVideoIndexInVector(), -1) << c.what;
        EXPECT_TRUE(dock.widget.isStatusShown()) << c.what;
        EXPECT_EQ(dock.widget.statusText().toStdString(), "No video available") << c.what;
        EXPECT_GE(ended.count(), 1) << c.what;
        ASSERT_GE(sync.count(), 1) << c.what;
        EXPECT_TRUE(sync.last().at(0).value<ptime>().is_not_a_date_time())
            << c.what << ": " << boost::posix_time::to_simple_string(sync.last().at(0).value<ptime>());
        for (int i = 0; i < sync.count(); ++i) {
            const ptime t = sync.at(i).at(0).value<ptime>();
            if (!t.is_not_a_date_time() && t < target) {
                ADD_FAILURE() << c.what << ": report " << i << " " << boost::posix_time::to_simple_string(t);
                break;
            }
        }
    }
}
