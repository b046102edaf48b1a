// Real playback under Xvfb (the xcb platform): clips made by ffmpeg, one colour per second, and
// the centre pixel of the picture on the screen tells which second of which file is shown. The
// test process itself runs offscreen, so the playing half runs as a child of this program on the
// Xvfb display.
#include "../../ZUROZEVuzazeApp/ViewerProcess.h"
#include "VideoClips.h"
#include "VideoDockContents.h"
#include "VideoPlayerControl.h"
#include "VideoPlayerWidget.h"

#include "QuorvexTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <iostream>

using boost::posix_time::microseconds;
using boost::posix_time::milliseconds;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace {

const ptime kStart = time_from_string("2024-03-01 10:00:00");

struct Clip
{
    const char *name;
    VideoClips::Format (*format)();
    int seconds;
    int offset;
    int beginSecond;  // from kStart
    int fps;
};

// Three files with gaps between them, one per container and codec, and an hour-long clip.
const Clip kClips[] = {
    {"VID_1.MP4", &VideoClips::mpeg4, 10, 0, 0, 25},
    {"VID_2.AVI", &VideoClips::mjpeg, 10, 3, 20, 25},
    {"VID_3.WMV", &VideoClips::wmv, 10, 5, 40, 25},
    {"VID_4.MP4", &VideoClips::mpeg4, 3600, 2, 100, 50},
};

// Which colour code the centre pixel shows; -1 when it is none of the eight.
int codeOf(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    auto bit = [](int v) { return v > 170 ? 1 : (v < 85 ? 0 : -1); };
    if (bit(r) < 0 || bit(g) < 0 || bit(b) < 0)
        return -1;
    return bit(r) | (bit(g) << 1) | (bit(b) << 2);
}

}  // namespace

TEST(VideoPlayback, TheExpectedSecondIsOnScreen)
{
    if (!VideoClips::toolsPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the clips";
    ViewerProcess::Xvfb xvfb;
    if (!xvfb.start(96))
        GTEST_SKIP() << "Xvfb cannot be started here";

    const QString dir = QuorvexTest::newScratchDir(QStringLiteral("clips"));
    for (const Clip &c : kClips) {
        QString error;
        const QString path = VideoClips::make(dir, QString::fromLatin1(c.name), c.seconds, c.offset, c.format(), c.fps, error);
        ASSERT_FALSE(path.isEmpty()) << c.name << ": " << error.toStdString();
        EXPECT_NEAR(VideoClips::duration(path), c.seconds, 0.05) << c.name;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display);
    env.insert(QStringLiteral("QUORVEX_VIDEO_CLIPS"), dir);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VideoPlaybackChild.DISABLED_*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    if (qEnvironmentVariableIsSet("QUORVEX_SHOW_CHILD")) std::cerr << output.toStdString();
}

namespace {

struct Screen
{
    VideoPlayerWidget dock;
    VideoPlayerControl *control = VideoDockContents::build(&dock);
    bool ready = false;

    Screen()
    {
        ready = dock.init() && control->initVideoPlayerControl() == 0;
        dock.resize(320, 260);
        dock.show();
        // The pictures are read off the screen: a window never shown is no screen to read.
        ready = QTest::qWaitForWindowExposed(&dock) && ready;
    }

    QRgb centrePixel()
    {
        QVideoWidget *picture = dock.videoOutput();
        const QPoint centre = picture->mapToGlobal(picture->rect().center());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1);
        return shot.toImage().pixel(0, 0);
    }

    // Waits until the player has settled (paused or playing with the media loaded) and the picture
    // shows code; returns the last code seen.
    int waitForCode(int expected, int timeoutMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        int seen = -2;
        while (timer.elapsed() < timeoutMs) {
            QTest::qWait(40);
            const auto status = dock.mediaPlayer()->mediaStatus();
            if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
                continue;
            seen = codeOf(centrePixel());
            if (seen == expected)
                return seen;
        }
        return seen;
    }
};

viewerVideoInfoVector clipInfos(const QString &dir)
{
    viewerVideoInfoVector infos;
    for (const Clip &c : kClips) {
        VideoInformation v;
        v.folder = dir;
        v.fileName = QString::fromLatin1(c.name).toLower();  // copied recordings change letter case
        v.begin = kStart + seconds(c.beginSecond);
        v.end = v.begin + microseconds(qint64(VideoClips::duration(dir + QLatin1Char('/') + QLatin1String(c.name)) * 1e6));
        infos.push_back(v);
    }
    return infos;
}

}  // namespace

TEST(VideoPlaybackChild, DISABLED_PositionsAndPlays)
{
    const QString dir = qEnvironmentVariable("QUORVEX_VIDEO_CLIPS");
    ASSERT_FALSE(dir.isEmpty());
    Screen screen;
    ASSERT_TRUE(screen.ready);
    screen.dock.slot_patientVideoInformation(QString(), kStart, kStart + seconds(3800), clipInfos(dir));

    struct Case
    {
        double at;  // seconds from kStart
        int expected;  // colour code; -1 for the "No video available" of a gap
        const char *what;
    };
    const Case cases[] = {
        {3.5, VideoClips::code(3, 0), "inside the MPEG-4 file"},
        {25.5, VideoClips::code(5, 3), "inside the MJPEG file"},
        {47.5, VideoClips::code(7, 5), "inside the WMV file"},
        {15.0, -1, "in the gap after the first file"},
        {19.9996, VideoClips::code(0, 3), "0.4 ms before the second file"},
        {20.0004, VideoClips::code(0, 3), "0.4 ms into the second file"},
        {9.9996, VideoClips::code(9, 0), "0.4 ms before the first file's end"},
        {100.0 + 3599.03, VideoClips::code(3599, 2), "30 ms after the last second of an hour begins"},
        {100.0 + 3598.97, VideoClips::code(3598, 2), "30 ms before it"},
        {100.0 + 1800.5, VideoClips::code(1800, 2), "the middle of the hour"},
    };
    for (const Case &c : cases) {
        const ptime t = kStart + microseconds(qint64(c.at * 1e6));
        screen.dock.slot_startVideoPlay(t, false);
        if (c.expected < 0) {
            QTest::qWait(100);
            EXPECT_TRUE(screen.dock.isStatusShown()) << c.what;
            EXPECT_EQ(screen.dock.statusText(), QStringLiteral("No video available")) << c.what;
            continue;
        }
        EXPECT_EQ(screen.waitForCode(c.expected), c.expected) << c.what;
        EXPECT_FALSE(screen.dock.isStatusShown()) << c.what;
    }

    // Playing, started while another file is paused: the file of the time is loaded and plays
    // from it; the reported time moves on, and the picture shows the second the player reports.
    QSignalSpy sync(&screen.dock, &VideoPlayerWidget::sig_videoSyncPosition);
    ASSERT_EQ(screen.dock.mediaPlayer()->state(), QMediaPlayer::PausedState);
    screen.dock.slot_startVideoPlay(kStart + milliseconds(2300), true);
    QTest::qWait(1500);
    const qint64 position = screen.dock.mediaPlayer()->position();
    const int shown = codeOf(screen.centrePixel());
    EXPECT_EQ(screen.dock.mediaPlayer()->state(), QMediaPlayer::PlayingState);
    ASSERT_GE(sync.count(), 10);
    const ptime first = sync.first().at(0).value<ptime>();
    const ptime last = sync.last().at(0).value<ptime>();
    EXPECT_GE((last - first).total_milliseconds(), 800);
    EXPECT_EQ(screen.dock.getVideoIndexInVector(), 0);
    EXPECT_GE(first, kStart + milliseconds(2300 - 40));
    EXPECT_LE(last, kStart + milliseconds(2300 + 2500));
    EXPECT_NEAR(double((last - kStart).total_milliseconds()), double(position), 120.0);
    // Away from a second's edge the colour must be the reported second's.
    if (position % 1000 > 80 && position % 1000 < 920) {
        EXPECT_EQ(shown, VideoClips::code(int(position / 1000), 0)) << "at " << position << " ms";
    }

    // Scrolling the EEG while paused moves the video by the scrolled seconds, not below 0.
    screen.dock.slot_pauseVideoPlay();
    screen.dock.slot_startVideoPlay(kStart + seconds(5), false);
    screen.waitForCode(VideoClips::code(5, 0));
    screen.dock.slot_moveVideoByScrolling(2.5);
    EXPECT_EQ(screen.dock.getLastPositionMs(), 7500);
    EXPECT_EQ(screen.waitForCode(VideoClips::code(7, 0)), VideoClips::code(7, 0));
    screen.dock.slot_moveVideoByScrolling(-20.0);
    EXPECT_EQ(screen.dock.getLastPositionMs(), 0);

    // A reset leaves nothing of this recording on the player.
    screen.dock.resetVideo();
    EXPECT_EQ(screen.dock.mediaPlayer()->state(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(screen.dock.isStatusShown());

    // A file loaded while the dock is closed, as the first page of a recording loads it, shows
    // its picture once the dock is opened: the "Loading..." of the closed dock must not stay
    // over it.
    screen.dock.hide();
    screen.dock.slot_startVideoPlay(kStart + milliseconds(3500), false);
    QElapsedTimer loading;
    loading.start();
    while (loading.elapsed() < 8000 && (screen.dock.mediaPlayer()->state() != QMediaPlayer::PausedState ||
                                        screen.dock.mediaPlayer()->mediaStatus() != QMediaPlayer::BufferedMedia))
        QTest::qWait(20);
    ASSERT_EQ(screen.dock.mediaPlayer()->state(), QMediaPlayer::PausedState);
    screen.dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen.dock));
    screen.dock.slot_startVideoPlay(kStart + milliseconds(6500), false);
    EXPECT_EQ(screen.waitForCode(VideoClips::code(6, 0)), VideoClips::code(6, 0));
    EXPECT_FALSE(screen.dock.isStatusShown()) << screen.dock.statusText().toStdString();
}
