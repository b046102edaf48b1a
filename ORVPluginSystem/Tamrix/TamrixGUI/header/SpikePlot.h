#pragma once
// SpikePlot: the montage EEG of the analysed spike marker, one curve per montage channel stacked
// from top to bottom at 70 sample units per centimetre of screen, over half a second from the
// marker's begin, with a red time marker that follows the window's time line. The pointer
// highlights the channel under it; the legend beside the plot highlights and greys out channels.
#include "SpikePlotData.h"
#include "channelListUI.h"

#include <QColor>
#include <QList>

#include <qwt_date_scale_draw.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_picker.h>

#include <boost/date_time/posix_time/ptime.hpp>

class QwtPlotMarker;

class SpikePlotCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;
    QColor color;
};

class CurvePicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    using QwtPlotPicker::QwtPlotPicker;
};

// Labels of the time axis: an axis value v stands for the spike plot's begin time cut to its
// whole second plus v seconds.
class TimeDateScaleDrawSporadicSpikesX : public QwtDateScaleDraw
{
public:
    TimeDateScaleDrawSporadicSpikesX() : QwtDateScaleDraw(Qt::LocalTime) {}
    QwtText label(double value) const override;
};

class SpikePlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit SpikePlot(QWidget *parent);
    ~SpikePlot() override;

    // The begin time of the analysed marker, shared with the time labels, which have no link to
    // their plot; not-a-date-time until the widget sets the time range.
    static boost::posix_time::ptime beginTime;

    int init();
    void initializeCurves();
    void initializeYAxis();
    void updatePlot(const ublas_matrix_fc &block, double xBegin, double xEnd);
    void setTimeMarker(int index);
    static QColor getChannelColor(const QString &label);
    void arrangeChannels();

    double xAxisStart = 0.0;
    double xAxisLength = 0.5;
    double xAxisLower = 0.0;
    double xAxisUpper = 0.5;
    int dataOffset = 0;
    SpikePlotData *plotData = nullptr;
    QList<channelListUI> channelList;
    QList<SpikePlotCurve *> curves;
    bool curvesInitialized = false;
    int samplesWritten = 0;
    int drawCount = 0;
    int expectedSamples = 0;
    int blockSamples = 0;
    int blockChannels = 0;
    double dotsPerCmY = 0.0;
    double dotsPerCmX = 0.0;
    double valAbove = 0.0;
    double valBelow = 0.0;
    double samplingRate = 0.0;
    CurvePicker *picker = nullptr;
    QwtPlotMarker *timeMarker = nullptr;

signals:
    void sig_highlightChannelButton(int index, bool isHighlight);
    void sig_repositionLegend(double valAbove, double valBelow);
    void sig_sendGUIError();

public slots:
    void slot_isChannelEnabled(int index, bool isCurveEnabled);
    void slot_highLightCurve(int index, bool isBold);
    void slot_pointInPlotSelected(const QPointF &pos);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setAmplitudeScale();
};
