#pragma once
// The video dock: plays the recording's video file that belongs to a given EEG time, at the
// matching position, and reports the absolute time of what it shows so the main view can
// follow. A recording may have several files with gaps between them; a time in a gap shows
// "No video available". Positions inside a file are milliseconds as the media player counts them.
#include "ViewerRecords.h"

#include <QDockWidget>
#include <QMediaPlayer>

#include <boost/date_time/posix_time/posix_time.hpp>

class QLabel;
class QMediaPlaylist;
class QVideoWidget;

class VideoPlayerWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit VideoPlayerWidget(QWidget *parent = nullptr);

    // Creates the media objects and the status label inside the dock's contents
    // ("dockWidgetContentsVideo" with the layouts "dockWidgetLayout" and "videoWidgetLayout").
    bool init();
    // Forgets the selected file and stops and empties the player, so nothing of the previous
    // recording keeps playing or shows.
    void resetVideo();
    // Loads the selected file into the playlist (found inside its recording's folder only).
    void setVideo();
    // Milliseconds of t within the selected file; -1 when no file is selected.
    qint64 findPositionWithinVideo(const boost::posix_time::ptime &t);
    void selectVideoForTime(const boost::posix_time::ptime &t);
    void seekTo(qint64 positionMs);

    // What the tests and the main window look at.
    QString getCurrentVideoPath() const { return currentVideoPath; }
    qint64 getVideoIndexInVector() const { return videoIndexInVector; }
    qint64 getLastPositionMs() const { return lastPositionMs; }
    bool getShouldPlay() const { return shouldPlay; }
    QString statusText() const;
    bool isStatusShown() const;
    QMediaPlayer *mediaPlayer() const { return player; }
    QVideoWidget *videoOutput() const { return videoWidget; }

public slots:
    void slot_patientVideoInformation(QString windowTitle, boost::posix_time::ptime recordingBeginTime,
                                      boost::posix_time::ptime recordingEndTime, viewerVideoInfoVector videoInfos);
    void slot_startVideoPlay(boost::posix_time::ptime timeToStart, bool shouldPlay);
    void slot_pauseVideoPlay();
    void slot_moveVideoByScrolling(double seconds);

signals:
    void sig_videoSyncPosition(boost::posix_time::ptime currentAbsolutePosition);
    void sig_videoShowPosition(boost::posix_time::ptime currentAbsolutePosition);
    void sig_videoPlayerChecked(bool isChecked);
    void sig_videoEnded();
    void sig_enableVideoLine(bool enable);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void slot_videoStatusChanged(QMediaPlayer::MediaStatus mediaStatus);
    void slot_playerStateChanged(QMediaPlayer::State playerState);
    void slot_playerPositionChanged(qint64 position);
    // The media's duration and its video stream are reported in no fixed order relative to
    // the media status; each report retries a pending start.
    void slot_mediaPropertiesChanged();

private:
    const VideoInformation &selected() const { return videoInfos[size_t(videoIndexInVector)]; }
    bool hasSelection() const
    {
        return videoIndexInVector >= 0 && size_t(videoIndexInVector) < videoInfos.size();
    }
    // Index of the first file whose range holds t, within a millisecond at either end; -1 for none.
    qint64 fileIndexForTime(const boost::posix_time::ptime &t) const;
    void showStatus(const QString &text);
    void hideStatus();
    void clearTimeLabel();
    // seekTo the position of t in the selected file; false (with a warning) when none is selected.
    bool seekToTime(const boost::posix_time::ptime &t);
    // Starts the freshly loaded file once the player knows it has a picture and a length.
    void startLoadedMediaWhenReady();
    // True when the loaded file's pictures end at or before p (its listed end may lie later);
    // the player cannot be put there.
    bool beyondLastPicture(qint64 positionMs) const;
    // A time beyond the file's last picture is as the file's end: nothing of it is shown.
    void endBeyondLastPicture();

    QString currentVideoPath;
    qint64 videoIndexInVector = -1;
    bool shouldPlay = true;
    QMediaPlayer *player = nullptr;
    QMediaPlaylist *playlist = nullptr;
    QVideoWidget *videoWidget = nullptr;
    QLabel *statusLabel = nullptr;
    int lastMediaStatus = 0;
    boost::posix_time::ptime recordingBegin;
    boost::posix_time::ptime recordingEnd;
    viewerVideoInfoVector videoInfos;
    qint64 lastPositionMs = 0;
    // A file was loaded and waits for its first start (set by setVideo, cleared once started).
    bool startPending = false;
};
