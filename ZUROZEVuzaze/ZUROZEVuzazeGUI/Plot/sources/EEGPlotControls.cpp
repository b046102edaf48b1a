// The canvas's side of the view's controls: the montage on screen and the video line.
#include "EEGPlot.h"
#include "EEGPlotTimeLine.h"
#include "VideoLineOverlay.h"

#include <QDebug>

#include <new>

void EEGPlot::setCurrentMontage(QString name, int id)
{
    currentMontage = name;
    currentMontageId = id;
}

// The position is stored even while no line exists, so that showVideoLine can put the line there
// later. It is stored without pageBeginFraction, which is added afresh whenever the line is
// placed.
void EEGPlot::moveVideoLine(double x)
{
    videoLinePosition = x;
    if (videoLine)
        videoLine->setLinePosition(x + pageBeginFraction());
}

void EEGPlot::showVideoLine()
{
    if (!videoLine) {
        try {
            videoLine = new VideoLineOverlay(this);
            // Overlay and editor are made on first use; hideVideoLine merely hides the line, so
            // later calls reuse both.
            if (!videoLineEditor)
                videoLineEditor = new VideoLineEditor(this);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::showVideoLine - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    }
    videoLine->setLinePosition(videoLinePosition + pageBeginFraction());
    videoLine->setLineShown(true);
}

void EEGPlot::hideVideoLine()
{
    if (videoLine)
        videoLine->setLineShown(false);
}
