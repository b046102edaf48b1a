/*
 * Ties the play button to the video line, whose position counts from the start of the shown page.
 * Toggling the button emits start or pause with that position, and positions coming back through
 * syncVideoPosition() move the line or turn the page. The three stop flags block that way back
 * until the next press or resetControl(). initVideoPlayerControl() needs the button to exist as a
 * child already.
 */
#include "VideoPlayerControl.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

#include <cmath>

VideoPlayerControl::VideoPlayerControl(QWidget *parent) : QWidget(parent) {}

int VideoPlayerControl::initVideoPlayerControl()
{
    playButton = findChild<QPushButton *>(QStringLiteral("playVideoBtn"));
    if (!playButton) {
        qCritical().noquote() << "VideoPlayerControl::initVideoPlayerControl() - findChild() returned NULL";
        return -1;
    }
    playButton->setCheckable(true);
    playButton->setAutoRepeat(false);
    timer = new (std::nothrow) QTimer(this);
    if (!timer) {
        qCritical().noquote() << "VideoPlayerControl::initVideoPlayerControl() - could not allocate object.";
        return -1;
    }
    if (!connect(playButton, &QAbstractButton::toggled, this, &VideoPlayerControl::slot_toggledPlayBtn)) {
        qCritical().noquote() << "VideoPlayerControl::initPlayTimeLine() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

void VideoPlayerControl::slot_setActPageStepSize(int size)
{
    pageStepSize = size;
    // Without a rate the page length stays what the view last gave (0 before it gave any): a
    // page step announced while the view waits for the block of its new width must not make
    // every position of a playing video turn the page.
    if (samplingRate > 0.0)
        pageLength = double(size) / samplingRate;
}

void VideoPlayerControl::slot_toggledPlayBtn(bool toggle)
{
    if (toggle) {
        stoppedByMarker = stoppedByMouse = stoppedByScrolling = false;
        isPlaying = true;
        emit sig_startVideoPlay(videoLinePosition);
    } else {
        isPlaying = false;
        emit sig_pauseVideoPlay(videoLinePosition);
    }
}

void VideoPlayerControl::slot_stopVideoPlayByMarker()
{
    if (!isPlaying)
        return;
    // Set before the button is released: setChecked(false) runs slot_toggledPlayBtn() at once, and
    // a position arriving during that pause must already be ignored.
    stoppedByMarker = true;
    uncheckPlayButton();
}

void VideoPlayerControl::slot_stopVideoPlayByMouse()
{
    if (!isPlaying)
        return;
    stoppedByMouse = true;
    uncheckPlayButton();
}

void VideoPlayerControl::slot_stopVideoPlayByScrolling()
{
    // Unlike the other two stops this one also counts while nothing plays, so later positions are
    // ignored until play is pressed.
    stoppedByScrolling = true;
    uncheckPlayButton();
}

void VideoPlayerControl::syncVideoPosition(double x)
{
    if (stoppedByMarker || stoppedByMouse || stoppedByScrolling)
        return;
    // The tolerance grows with the values, about 5e-12 at position 5; two zeros count as equal.
    const double scale = std::max(std::fabs(x), std::fabs(videoLinePosition));
    if (std::fabs(x - videoLinePosition) <= 1e-12 * scale)
        return;
    if (x >= 0.0 && x < pageLength) {
        emit sig_changeVideoLinePosition(x);
    } else {
        // With a page length of 10, position 10.02 first steps the scroll bar by a page, then
        // hands the line's position to the delayed signal.
        emit sig_changeValScrollBarOfTimeLine(pageStepSize);
        emit sig_changeVideoLinePositionDelayed(x);
    }
    videoLinePosition = x;
}

// Moves the line even while a stop flag is set, and leaves the scroll bar alone.
void VideoPlayerControl::moveVideoLine(double x)
{
    if (x >= 0.0 && x < pageLength)
        emit sig_changeVideoLinePosition(x);
    else
        emit sig_changeVideoLinePositionDelayed(x);
    videoLinePosition = x;
}

void VideoPlayerControl::setVideoLinePosition(double x)
{
    emit sig_changeVideoLinePosition(x);
    videoLinePosition = x;
}

void VideoPlayerControl::repeatVideoLinePosition()
{
    emit sig_changeVideoLinePosition(videoLinePosition);
}

void VideoPlayerControl::resetControl()
{
    // Zeroed before the button is released, so a pause emitted by that release carries 0.
    videoLinePosition = 0.0;
    isPlaying = false;
    stoppedByMarker = stoppedByMouse = stoppedByScrolling = false;
    uncheckPlayButton();
}

void VideoPlayerControl::uncheckPlayButton()
{
    if (playButton)
        playButton->setChecked(false);
}
