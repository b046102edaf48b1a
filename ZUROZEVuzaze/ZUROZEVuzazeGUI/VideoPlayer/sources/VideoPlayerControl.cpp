#include "VideoPlayerControl.h"

#include <cmath>

VideoPlayerControl::VideoPlayerControl(QWidget *parent) : QWidget(parent) {}

void VideoPlayerControl::syncVideoPosition(double x)
{
    if (stoppedByMarker || stoppedByMouse || stoppedByScrolling)
        return;
    if (std::fabs(x - lastPosition) <= 1e-12 * std::max(std::fabs(x), std::fabs(lastPosition)))
        return;
    lastPosition = x;
    if (x >= 0 && x < pageWidth) {
        emit sig_changeVideoLinePosition(x);
        return;
    }
    emit sig_changeValScrollBarOfTimeLine(pageStepSamples);
    emit sig_changeVideoLinePositionDelayed(x);
}

void VideoPlayerControl::moveVideoLine(double x)
{
    lastPosition = x;
    if (x >= 0 && x < pageWidth)
        emit sig_changeVideoLinePosition(x);
    else
        emit sig_changeVideoLinePositionDelayed(x);
}

void VideoPlayerControl::setVideoLinePosition(double x)
{
    lastPosition = x;
    emit sig_changeVideoLinePosition(x);
}

void VideoPlayerControl::repeatVideoLinePosition()
{
    emit sig_changeVideoLinePosition(lastPosition);
}

void VideoPlayerControl::uncheckPlayButton()
{
    setPlaying(false);
}

void VideoPlayerControl::setPlaying(bool isPlaying)
{
    if (playing == isPlaying)
        return;
    playing = isPlaying;
    if (playing) {
        stoppedByMarker = stoppedByMouse = stoppedByScrolling = false;
        emit sig_startVideoPlay(lastPosition);
    } else {
        emit sig_pauseVideoPlay(lastPosition);
    }
}

void VideoPlayerControl::slot_setActPageStepSize(int val)
{
    pageStepSamples = val;
}

void VideoPlayerControl::slot_stopVideoPlayByMarker()
{
    stoppedByMarker = true;
    setPlaying(false);
}

void VideoPlayerControl::slot_stopVideoPlayByMouse()
{
    stoppedByMouse = true;
    setPlaying(false);
}

void VideoPlayerControl::slot_stopVideoPlayByScrolling()
{
    stoppedByScrolling = true;
    setPlaying(false);
}
