#pragma once
// PlotSeizuresICU: one of the ICU trend display's three plots of the deep-learning seizure
// module (probability, burden over 10 and over 60 minutes): one row of the seizure curve buffer
// as a filled curve on a percent axis whose ticks are 0, the threshold ("th 75%") and the top,
// a grey band below the threshold over the processed time range, and the red no-data note when
// the module delivers nothing for the plot's region (the curve then never reads the buffer).
#include "PlotTimeSeries.h"

#include "Rational.h"

class QwtPlotShapeItem;

class ScaleDrawSeizuresICUY : public QwtScaleDraw
{
public:
    explicit ScaleDrawSeizuresICUY(double threshold) : threshold(threshold) {}
    QwtText label(double value) const override;

    double threshold;

protected:
    // Qwt's label, centred on its tick; the threshold's label moves down as far as it must to
    // clear the label of a tick above it (on a low plot "th 90%" would run into "100%").
    void drawLabel(QPainter *painter, double value) const override;
};

// The probability curve: unfilled, the trend curve's per-pixel-column drawing; filled, Qwt's own
// drawing while the points are few, else the area per pixel column below the outline. A point
// without a value (a stretch no block wrote) breaks the outline and the area.
class PlotCurveICU : public PlotCurve
{
public:
    using PlotCurve::PlotCurve;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};

class PlotSeizuresICU : public PlotTimeSeriesBase
{
    Q_OBJECT
public:
    explicit PlotSeizuresICU(QWidget *parent = nullptr);
    ~PlotSeizuresICU() override;

    void initializeYAxis() override;
    // Points the curve at the buffer's row of this plot's region, count values, no copy.
    void updateCurve(const std::vector<double *> &rows, double *times, int count);
    // The grey band over the processed range: from the view begin to the plot's end time.
    void updateProcessedShape();
    void setPlotTitle(QString title);
    void setColor(const QColor &colour);

    // The major ticks and the top of the axis for a threshold.
    static void axisTicks(double threshold, QList<double> &major, double &upper);

    int &regionIndex = channelIndex;
    Rational::Rational<int> samplingRate;
    double threshold = 0.5;
    bool thresholdVisible = true;
    QColor curveColor;
    bool fillCurve = false;
    QwtPlotShapeItem *itemThreshold = nullptr;
};
