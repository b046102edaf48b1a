#pragma once
// The two time-series plots: the aEEG of one channel (linear in microvolts up to 10, 10 x log10
// above) and the heart rate. Their curves draw straight from a PlotCurveBuffer's arrays.
#include "PlotBase.h"

#include <qwt_plot_curve.h>

class QwtPlotTextLabel;

// A curve of days of values: where many more points than pixel columns are shown, each column
// is drawn as its first, lowest, highest and last point, which paints the same pixels as the
// whole line at a fraction of the cost. A point without a value (a stretch no block wrote)
// breaks the line.
class PlotCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;
    QColor color;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
    // Qwt's own drawing of the points from..to, once for every stretch of them with values.
    void drawStretches(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                       const QRectF &canvasRect, int from, int to) const;
};

class ScaleDrawAEEGY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

class ScaleDrawHRY : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};

// What the aEEG and heart-rate plots share: the curve, its channel and the no-data notice.
class PlotTimeSeriesBase : public PlotBase
{
    Q_OBJECT
public:
    explicit PlotTimeSeriesBase(QWidget *parent = nullptr);
    ~PlotTimeSeriesBase() override;

    bool init() override;
    void updatePlotMarkerItems(std::map<int, s_DorvikMarker>) override {}
    // Points the curve at row channelIndex of rows and at timeData, count points, no copy; a
    // merged replot follows.
    void setCurveData(const std::vector<double *> &rows, double *timeData, int count);
    // True when the plot's channel has no data: its label is missing or contains "_NODATA_".
    bool channelHasNoData() const;

    QwtScaleDiv *yScaleDiv = nullptr;
    PlotCurve *curve = nullptr;
    int channelIndex = 0;
    s_OutputConfig outputConfig;
    QwtPlotTextLabel *noDataLabel = nullptr;

protected:
    void setUpCurveAndNotice(const QColor &color, const QString &notice);
};

class PlotAEEGLR : public PlotTimeSeriesBase
{
    Q_OBJECT
public:
    using PlotTimeSeriesBase::PlotTimeSeriesBase;
    void initializeYAxis() override;
    void setLabelText(QString text);
};

class PlotHeartRate : public PlotTimeSeriesBase
{
    Q_OBJECT
public:
    using PlotTimeSeriesBase::PlotTimeSeriesBase;
    void initializeYAxis() override;
    void setPlotTitle(QString text);
};
