#include "VideoPlayerWidget.h"

#include "VideoFileResolver.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMediaPlaylist>
#include <QSignalBlocker>
#include <QUrl>
#include <QVideoWidget>
#include <QtDebug>

#include <cmath>
#include <exception>

using boost::posix_time::milliseconds;
using boost::posix_time::ptime;

namespace {

// Whole milliseconds from a to b, truncated toward zero.
qint64 msBetween(const ptime &a, const ptime &b)
{
    return qint64((b - a).total_milliseconds());
}

}  // namespace

VideoPlayerWidget::VideoPlayerWidget(QWidget *parent) : QDockWidget(parent)
{
    setWindowFlags(Qt::Window);
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
}

QString VideoPlayerWidget::statusText() const
{
    return statusLabel ? statusLabel->text() : QString();
}

bool VideoPlayerWidget::isStatusShown() const
{
    return statusLabel && !statusLabel->isHidden();
}

bool VideoPlayerWidget::init()
{
    if (isFloating())
        setFloating(false);

    QWidget *contents = findChild<QWidget *>(QStringLiteral("dockWidgetContentsVideo"));
    auto *dockLayout = findChild<QGridLayout *>(QStringLiteral("dockWidgetLayout"));
    auto *videoLayout = findChild<QGridLayout *>(QStringLiteral("videoWidgetLayout"));
    player = new (std::nothrow) QMediaPlayer(this);
    playlist = new (std::nothrow) QMediaPlaylist(this);
    videoWidget = contents ? new (std::nothrow) QVideoWidget(contents) : nullptr;
    if (!player || !playlist || !videoWidget || !dockLayout || !videoLayout) {
        qCritical().noquote() << "VideoPlayerWidget::init() - could not allocate objects.";
        return false;
    }
    player->setVideoOutput(videoWidget);
    player->setNotifyInterval(40);

    dockLayout->setAlignment(Qt::AlignTop);
    videoLayout->addWidget(videoWidget, 0, 0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    videoWidget->setSizePolicy(policy);
    videoWidget->setMinimumSize(100, 75);

    statusLabel = new (std::nothrow) QLabel(contents);
    if (!statusLabel) {
        qCritical().noquote() << "VideoPlayerWidget::init() - unable to allocate memory.";
        return false;
    }
    statusLabel->setObjectName(QStringLiteral("videoStatusLabel"));
    statusLabel->setText(tr("No video available"));
    clearTimeLabel();
    statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    statusLabel->hide();
    dockLayout->addWidget(statusLabel, 0, 0);

    videoIndexInVector = -1;
    lastMediaStatus = 0;

    bool ok = true;
    ok &= bool(connect(player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerWidget::slot_videoStatusChanged));
    ok &= bool(connect(player, &QMediaPlayer::stateChanged, this, &VideoPlayerWidget::slot_playerStateChanged));
    ok &= bool(connect(player, &QMediaPlayer::positionChanged, this, &VideoPlayerWidget::slot_playerPositionChanged));
    ok &= bool(connect(player, &QMediaPlayer::durationChanged, this, &VideoPlayerWidget::slot_mediaPropertiesChanged));
    ok &= bool(connect(player, &QMediaPlayer::videoAvailableChanged, this,
                       &VideoPlayerWidget::slot_mediaPropertiesChanged));
    return ok;
}

void VideoPlayerWidget::showStatus(const QString &text)
{
    if (!statusLabel)
        return;
    statusLabel->setText(text);
    // The picture is a native window that would cover the text; it comes back when a file starts.
    if (videoWidget && text != tr("Loading..."))
        videoWidget->hide();
    statusLabel->show();
    statusLabel->raise();
}

void VideoPlayerWidget::hideStatus()
{
    // isHidden, not isVisible: a file may finish loading while the dock is closed, and the text
    // must not come back over its picture when the dock is opened.
    if (statusLabel && !statusLabel->isHidden())
        statusLabel->hide();
    if (videoWidget && videoWidget->isHidden())
        videoWidget->show();
}

void VideoPlayerWidget::clearTimeLabel()
{
    if (QLabel *label = findChild<QLabel *>(QStringLiteral("currentVideoTime")))
        label->clear();
}

void VideoPlayerWidget::resetVideo()
{
    videoIndexInVector = -1;
    lastMediaStatus = 0;
    shouldPlay = false;
    lastPositionMs = 0;
    startPending = false;
    // The previous recording's file must neither keep playing nor stay on screen under the next
    // recording's times.
    currentVideoPath.clear();
    if (player)
        player->stop();
    if (playlist)
        playlist->clear();
    showStatus(tr("No video available"));
    emit sig_videoSyncPosition(ptime());
}

void VideoPlayerWidget::slot_patientVideoInformation(QString, ptime recordingBeginTime, ptime recordingEndTime,
                                                     viewerVideoInfoVector infos)
{
    recordingBegin = recordingBeginTime;
    recordingEnd = recordingEndTime;
    videoInfos = infos;
}

qint64 VideoPlayerWidget::fileIndexForTime(const ptime &t) const
{
    if (t.is_special())
        return -1;
    for (size_t i = 0; i < videoInfos.size(); ++i) {
        const VideoInformation &v = videoInfos[i];
        if (v.begin.is_special() || v.end.is_special())
            continue;
        const bool inside = v.begin <= t && t <= v.end;
        const bool justBefore = t < v.begin && msBetween(t, v.begin) == 0;
        const bool justAfter = t > v.end && msBetween(v.end, t) == 0;
        if (inside || justBefore || justAfter)
            return qint64(i);
    }
    return -1;
}

void VideoPlayerWidget::selectVideoForTime(const ptime &t)
{
    const qint64 i = fileIndexForTime(t);
    if (i >= 0) {
        const VideoInformation &v = videoInfos[size_t(i)];
        videoIndexInVector = i;
        currentVideoPath = QDir::cleanPath(v.folder + QLatin1Char('/') + v.fileName);
        const qint64 ms = msBetween(v.begin, t);
        if (ms >= 0)
            lastPositionMs = ms;
        emit sig_enableVideoLine(true);
        return;
    }
    currentVideoPath.clear();
    videoIndexInVector = -1;
    showStatus(tr("No video available"));
    clearTimeLabel();
    emit sig_videoSyncPosition(ptime());
    emit sig_enableVideoLine(false);
}

qint64 VideoPlayerWidget::findPositionWithinVideo(const ptime &t)
{
    if (!hasSelection()) {
        qWarning().noquote() << "VideoPlayerWidget::findPositionWithinVideo() - No video file set (videoIndexInVector invalid).";
        return -1;
    }
    return qint64((t - selected().begin).total_microseconds() / 1000);
}

void VideoPlayerWidget::setVideo()
{
    if (!player || !playlist)
        return;
    try {
        startPending = false;
        // A file still playing reports a position as it stops, which would count from the begin
        // of the file selected now: it is stopped unheard before it is taken out.
        {
            const QSignalBlocker unheard(player);
            player->stop();
        }
        playlist->clear();
        QString errorText;
        const QString path =
            hasSelection() ? VideoFileResolver::resolve(selected().folder, selected().fileName, errorText) : QString();
        if (path.isEmpty()) {
            // The recording names a file that is missing or lies outside its folder: nothing is
            // opened, and the user sees why there is no picture.
            qWarning().noquote() << QStringLiteral("Transaction: adding video file to playlist failed: ") +
                                        currentVideoPath + QStringLiteral(" (") + errorText + QLatin1Char(')');
            player->setPlaylist(nullptr);
            showStatus(tr("The current media cannot be played."));
            // Nothing will play: the view releases its play button and asks again for the next
            // time under its line, as at the end of a file.
            emit sig_videoEnded();
            return;
        }
        playlist->addMedia(QUrl::fromLocalFile(path));
        playlist->setCurrentIndex(0);
        startPending = true;
        player->setPlaylist(playlist);
        qInfo().noquote() << QStringLiteral("Transaction: adding video file to playlist: ") + path;
    } catch (const std::exception &) {
        qWarning().noquote() << QStringLiteral("Transaction: adding video file to playlist failed: ") + currentVideoPath;
    }
}

void VideoPlayerWidget::seekTo(qint64 p)
{
    if (!player)
        return;
    player->setPosition(p);
    if (!hasSelection())
        return;
    const ptime begin = selected().begin;
    ptime abs = begin + milliseconds(p);
    selectVideoForTime(abs);
    if (!hasSelection())
        return;
    if (abs > selected().end)
        abs = selected().begin + milliseconds(lastPositionMs);
    else
        lastPositionMs = p;
    emit sig_videoSyncPosition(abs);
    emit sig_videoShowPosition(abs);
}

bool VideoPlayerWidget::seekToTime(const ptime &t)
{
    const qint64 p = findPositionWithinVideo(t);
    if (p < 0) {
        qWarning().noquote() << "VideoPlayerWidget::slot_startVideoPlay - No video file set (videoIndexInVector invalid).";
        return false;
    }
    // A file still loading has no length yet; it is judged once loaded.
    if (!startPending && beyondLastPicture(p)) {
        endBeyondLastPicture();
        return false;
    }
    seekTo(p);
    return true;
}

bool VideoPlayerWidget::beyondLastPicture(qint64 positionMs) const
{
    return player && player->duration() > 0 && positionMs >= player->duration();
}

void VideoPlayerWidget::endBeyondLastPicture()
{
    qWarning().noquote() << "VideoPlayerWidget - the time lies beyond the last picture of the video file.";
    videoIndexInVector = -1;
    startPending = false;
    if (player)
        player->stop();
    showStatus(tr("No video available"));
    clearTimeLabel();
    emit sig_videoEnded();
    emit sig_videoSyncPosition(ptime());
}

void VideoPlayerWidget::slot_startVideoPlay(ptime timeToStart, bool play)
{
    if (!player)
        return;
    shouldPlay = play;
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    // A paused player resumes only for a time inside its own file; a time in another file
    // selects and loads that file below instead of playing the paused one from a wrong place.
    // Where files overlap, a time belongs to the first file that holds it: seeking in another
    // one would select that first file while the player still plays this one.
    const bool insideSelected = hasSelection() && fileIndexForTime(timeToStart) == videoIndexInVector &&
                                selected().begin <= timeToStart && timeToStart <= selected().end;
    if (player->state() == QMediaPlayer::PausedState && shouldPlay && insideSelected && !startPending) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::StalledMedia ||
            status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::BufferedMedia) {
            // The position first: the player reports where it stands as it starts playing, and a
            // report of the paused position would move the EEG there.
            if (seekToTime(timeToStart))
                player->play();
        }
        return;
    }
    if (insideSelected && !startPending &&
        player->mediaStatus() != QMediaPlayer::NoMedia && player->mediaStatus() != QMediaPlayer::EndOfMedia &&
        player->mediaStatus() != QMediaPlayer::InvalidMedia) {
        if (!seekToTime(timeToStart))
            return;
        if (shouldPlay && player->state() != QMediaPlayer::PlayingState)
            player->play();
        return;
    }
    const qint64 previous = videoIndexInVector;
    const QString previousPath = currentVideoPath;
    selectVideoForTime(timeToStart);
    if (!hasSelection()) {
        lastPositionMs = 0;
        // A file still loading for an earlier request must not start playing once it is loaded.
        startPending = false;
        player->stop();
        return;
    }
    // The same file is loaded again only when it is not already in the player; a start before
    // it finished loading updates the position it will start at.
    if (!(startPending && previous == videoIndexInVector && previousPath == currentVideoPath))
        setVideo();
    if (timeToStart < selected().begin || timeToStart > selected().end) {
        if (timeToStart < selected().begin)
            lastPositionMs = 0;
        return;
    }
    if (seekToTime(timeToStart))
        startLoadedMediaWhenReady();
}

void VideoPlayerWidget::slot_pauseVideoPlay()
{
    shouldPlay = false;
    // A file the player gave up on has nothing to pause: pausing would make it load the file
    // again, and the user would read "No video available" instead of why there is no picture.
    if (player && player->mediaStatus() != QMediaPlayer::InvalidMedia)
        player->pause();
}

void VideoPlayerWidget::slot_moveVideoByScrolling(double seconds)
{
    if (!player || player->state() == QMediaPlayer::StoppedState || !hasSelection())
        return;
    const qint64 p0 = player->position();
    // Whole milliseconds of the scrolled time, truncated toward zero, counted from the nearest
    // microsecond: the seconds are samples divided by the rate, and 201 samples at 200 Hz give
    // 1.005 s a few units in the last place short, which must not lose a millisecond per scroll.
    qint64 p = p0 + qint64(std::llround(seconds * 1e6)) / 1000;
    if (p < 0)
        p = 0;
    ptime abs = selected().begin + milliseconds(p);
    if (abs > selected().end) {
        abs = selected().begin + milliseconds(lastPositionMs);
        p = p0;
    } else if (!startPending && beyondLastPicture(p)) {
        endBeyondLastPicture();
        return;
    }
    lastPositionMs = p;
    player->setPosition(p);
    emit sig_videoShowPosition(abs);
}

void VideoPlayerWidget::slot_playerPositionChanged(qint64 position)
{
    if (!player || player->state() != QMediaPlayer::PlayingState || !hasSelection())
        return;
    ptime abs = selected().begin + milliseconds(position);
    // The position is one of the file in the player. Where an earlier listed file also holds its
    // time, selecting that file would count every later report from the other file's begin; past
    // the end the recording gives for the file (no file holds the time) the file plays on and
    // its reports hold the last time within it.
    const qint64 holder = fileIndexForTime(abs);
    if (holder == videoIndexInVector)
        selectVideoForTime(abs);
    if (!hasSelection())
        return;
    if (abs > selected().end)
        abs = selected().begin + milliseconds(lastPositionMs);
    else
        lastPositionMs = position;
    emit sig_videoShowPosition(abs);
    emit sig_videoSyncPosition(abs);
}

void VideoPlayerWidget::slot_playerStateChanged(QMediaPlayer::State)
{
    if (!player)
        return;
    switch (player->state()) {
    case QMediaPlayer::StoppedState:
        if (hasSelection()) {
            const ptime abs = selected().begin + milliseconds(lastPositionMs);
            emit sig_videoSyncPosition(abs);
            emit sig_videoShowPosition(abs);
        } else {
            showStatus(tr("No video available"));
            clearTimeLabel();
            emit sig_videoSyncPosition(ptime());
        }
        break;
    case QMediaPlayer::PausedState:
        if (hasSelection()) {
            qint64 b = player->position();
            if (b == 0)
                b = lastPositionMs;
            ptime abs = selected().begin + milliseconds(b);
            if (abs > selected().end)
                abs = selected().begin + milliseconds(lastPositionMs);
            else
                lastPositionMs = b;
            emit sig_videoSyncPosition(abs);
            emit sig_videoShowPosition(abs);
        } else {
            emit sig_videoSyncPosition(ptime());
        }
        break;
    case QMediaPlayer::PlayingState:
        break;
    }
}

void VideoPlayerWidget::startLoadedMediaWhenReady()
{
    if (!startPending || !player)
        return;
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    const bool loaded = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
                        status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::StalledMedia;
    if (!loaded || player->duration() <= 0)
        return;
    if (!player->isVideoAvailable()) {
        // A file the player has loaded with its length but without a picture (sound only) would
        // say "Loading..." for ever. It stays pending: a picture reported after all starts it.
        showStatus(tr("The current media cannot be played."));
        return;
    }
    if (beyondLastPicture(lastPositionMs)) {
        endBeyondLastPicture();
        return;
    }
    startPending = false;
    if (videoWidget && videoWidget->isHidden())
        videoWidget->show();
    hideStatus();
    // Start where the request asked, whatever the player did with a position given while loading.
    player->setPosition(lastPositionMs);
    player->play();
    if (!shouldPlay)
        player->pause();
}

void VideoPlayerWidget::slot_mediaPropertiesChanged()
{
    startLoadedMediaWhenReady();
}

void VideoPlayerWidget::slot_videoStatusChanged(QMediaPlayer::MediaStatus mediaStatus)
{
    switch (mediaStatus) {
    case QMediaPlayer::NoMedia:
        // A file that fails is dropped from the playlist at once, which empties the player: the
        // user must still read that the file cannot be played, not that there is no video.
        if (lastMediaStatus != QMediaPlayer::InvalidMedia)
            showStatus(tr("No video available"));
        break;
    case QMediaPlayer::LoadingMedia:
        showStatus(tr("Loading..."));
        lastMediaStatus = QMediaPlayer::LoadingMedia;
        break;
    case QMediaPlayer::LoadedMedia:
        startLoadedMediaWhenReady();
        lastMediaStatus = QMediaPlayer::LoadedMedia;
        break;
    case QMediaPlayer::BufferedMedia:
        startLoadedMediaWhenReady();
        lastMediaStatus = QMediaPlayer::BufferedMedia;
        // Not over the text of a file given up on as it loaded.
        if (hasSelection())
            hideStatus();
        break;
    case QMediaPlayer::EndOfMedia:
        if (!hasSelection())
            qWarning().noquote() << "VideoPlayerWidget::getPositionWithinVideo() - No video file set (videoIndexInVector invalid).";
        videoIndexInVector = -1;
        emit sig_videoEnded();
        lastMediaStatus = QMediaPlayer::EndOfMedia;
        showStatus(tr("No video available"));
        break;
    case QMediaPlayer::InvalidMedia:
        startPending = false;
        showStatus(tr("The current media cannot be played."));
        lastMediaStatus = QMediaPlayer::InvalidMedia;
        // The player gave up on the file: a play button left pressed would stand over a still
        // picture and its next press would only release it.
        emit sig_videoEnded();
        break;
    default:
        break;
    }
}

void VideoPlayerWidget::closeEvent(QCloseEvent *event)
{
    shouldPlay = false;
    if (player)
        player->pause();
    emit sig_videoPlayerChecked(false);
    QDockWidget::closeEvent(event);
}

void VideoPlayerWidget::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
}
