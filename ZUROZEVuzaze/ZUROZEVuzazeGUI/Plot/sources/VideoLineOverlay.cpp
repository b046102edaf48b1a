/*
 * Draws a vertical line at an x axis value on a widget above the plot canvas, so moving it needs
 * no replot. Painting and mask both take the column from linePixel, where -1 means no line, and so
 * stay in step.
 */
#include "VideoLineOverlay.h"

#include <qwt_plot.h>
#include <qwt_scale_map.h>

#include <QPainter>

#include <cmath>

namespace {
const int lineWidth = 2;
}

VideoLineOverlay::VideoLineOverlay(QwtPlot *p) : QwtWidgetOverlay(p->canvas()), plot(p)
{
    pen = QPen(QColor(255, 140, 0), lineWidth);
    pen.setCosmetic(true);
    setMaskMode(QwtWidgetOverlay::MaskHint);
    setRenderMode(QwtWidgetOverlay::DrawOverlay);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void VideoLineOverlay::setLinePosition(double x)
{
    position = x;
    if (shown)
        updateOverlay();
}

void VideoLineOverlay::setLineShown(bool isShown)
{
    shown = isShown;
    setVisible(isShown);
    if (isShown)
        updateOverlay();
}

int VideoLineOverlay::linePixel() const
{
    if (!shown)
        return -1;
    const double p = plot->canvasMap(QwtPlot::xBottom).transform(position);
    if (!std::isfinite(p) || p < 0 || p >= width())
        return -1;
    return static_cast<int>(std::lround(p));
}

void VideoLineOverlay::drawOverlay(QPainter *painter) const
{
    const int p = linePixel();
    if (p < 0)
        return;
    painter->setPen(pen);
    painter->drawLine(p, 0, p, height());
}

QRegion VideoLineOverlay::maskHint() const
{
    const int p = linePixel();
    // An empty region would make Qwt clear the mask and uncover the whole widget, so one pixel
    // stands for nothing.
    if (p < 0)
        return QRegion(0, 0, 1, 1);
    // For column 100 this covers 98 to 102, enough for the pen's width.
    return QRegion(p - lineWidth, 0, 2 * lineWidth + 1, height());
}
