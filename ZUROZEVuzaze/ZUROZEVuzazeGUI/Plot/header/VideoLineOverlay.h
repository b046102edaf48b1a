#pragma once
// The video line of the main EEG view: a vertical line over the canvas at the video's position.
// It lives on an overlay of its own, so moving it 25 times a second repaints a strip a few pixels
// wide from the canvas's backing store instead of replotting every curve.
#include <qwt_widget_overlay.h>

#include <QPen>

class QwtPlot;

class VideoLineOverlay : public QwtWidgetOverlay
{
public:
    explicit VideoLineOverlay(QwtPlot *plot);

    // x in the canvas's axis units (seconds from the whole second at or before the page begin).
    void setLinePosition(double x);
    void setLineShown(bool shown);
    double linePosition() const { return position; }
    bool lineShown() const { return shown; }
    // The pixel column of the line on the canvas, -1 while it is hidden or off the page.
    int linePixel() const;

protected:
    void drawOverlay(QPainter *painter) const override;
    QRegion maskHint() const override;

private:
    QwtPlot *plot;
    double position = 0.0;
    bool shown = false;
    QPen pen;
};
