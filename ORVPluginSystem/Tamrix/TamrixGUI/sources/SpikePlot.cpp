/*
 * Draws a stack of channel curves over a time axis and extends them block by block.
 * initializeCurves makes one curve per entry of channelList; updatePlot copies a block into
 * plotData, has arrangeChannels give the rows their vertical places, and points the curves at
 * those rows. Curve, channel and data row share one index. The label code reads the static
 * beginTime, which has to be set before initializeYAxis places the axis. Pointer moves come in
 * through the picker and go out as highlight signals.
 */
#include "SpikePlot.h"

#include "PlotTimeLabel.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPen>
#include <QResizeEvent>

#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

using namespace boost::posix_time;

ptime SpikePlot::beginTime;

namespace {

const double kUnitsPerCm = 70.0;
const int kBufferChannels = 130;

const QColor kDefaultColor(192, 192, 192, 127);
const QColor kEvenColor(0, 95, 17, 255);
const QColor kOddColor(125, 0, 17, 255);
const QColor kZColor(50, 50, 50, 255);
const QColor kEkgColor(128, 128, 128, 255);

void critical(const char *text) { qCritical().noquote() << QString::fromLatin1(text); }

}  // namespace

QwtText TimeDateScaleDrawSporadicSpikesX::label(double value) const
{
    const ptime begin = SpikePlot::beginTime;
    if (begin.is_not_a_date_time())
        return QwtText(QString());
    // Axis values count from the whole second in which the plot begins, so the begin's own
    // fraction comes off first: begin 05.250 and value 0.75 mean 0.5 s later, which reads 05.75.
    const double f = fractionOfSecond(begin);
    const ptime t = begin + microseconds(static_cast<long long>((value - f) * 1000000.0));
    return QwtText(secondsAndHundredthsLabel(t));
}

SpikePlot::SpikePlot(QWidget *parent) : QwtPlot(parent)
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    if (QWidget *bottom = axisWidget(QwtPlot::xBottom))
        bottom->setMouseTracking(true);
    setAutoReplot(true);
}

SpikePlot::~SpikePlot()
{
    delete picker;
    // The curves go before plotData, whose rows they point into. A deleted Qwt item detaches
    // itself from the plot, so the base class does not delete it again.
    qDeleteAll(curves);
    curves.clear();
    delete plotData;
}

// The text before the first hyphen decides, so Fp1-F4 is coloured by Fp1. The loop does not stop
// at a match and a later pass overrides an earlier one: T12 turns odd at 1, then even at 2. A name
// that matches nothing keeps the default colour.
QColor SpikePlot::getChannelColor(const QString &label)
{
    QColor color = kDefaultColor;
    const QString part = label.section(QLatin1Char('-'), 0, 0);
    for (int j = 0; j < 5; ++j) {
        if (part.contains(QString::number(2 * j)))
            color = kEvenColor;
        else if (part.contains(QString::number(2 * j + 1)))
            color = kOddColor;
        else if (part.contains(QLatin1String("z"), Qt::CaseInsensitive))
            color = kZColor;
        else if (part.contains(QLatin1String("EKG"), Qt::CaseInsensitive)
                 || part.contains(QLatin1String("RSH"), Qt::CaseInsensitive))
            color = kEkgColor;
    }
    return color;
}

int SpikePlot::init()
{
    plotData = new SpikePlotData();
    if (!connect(plotData, &SpikePlotData::sig_sendGUIError, this, &SpikePlot::sig_sendGUIError)) {
        critical("SpikePlot::init - not all connections are successful.");
        return -1;
    }
    if (auto *frame = qobject_cast<QwtPlotCanvas *>(canvas())) {
        frame->setFrameShadow(QFrame::Plain);
        frame->setFrameShape(QFrame::NoFrame);
    }
    setCanvasBackground(QColor(255, 255, 255));
    // No margin inside the canvas: the amplitude scale is then exactly 70 units per centimetre of
    // the canvas, and the time axis's ends sit on its edges.
    plotLayout()->setCanvasMargin(0);
    blockSamples = 0;
    blockChannels = 0;

    picker = new CurvePicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    // This state machine follows the pointer without a pressed button.
    picker->setStateMachine(new QwtPickerTrackerMachine());
    if (!connect(picker, static_cast<void (QwtPlotPicker::*)(const QPointF &)>(&QwtPlotPicker::moved), this,
                 &SpikePlot::slot_pointInPlotSelected)) {
        critical("SpikePlot::init - not all connects successful.");
        return -1;
    }
    timeMarker = new QwtPlotMarker(QString());
    timeMarker->setLineStyle(QwtPlotMarker::VLine);
    timeMarker->setLinePen(QPen(QColor(255, 0, 0), 1));
    return 0;
}

void SpikePlot::initializeCurves()
{
    for (int i = 0; i < channelList.size(); ++i) {
        const QString label = channelList.at(i).Pos;
        auto *curve = new SpikePlotCurve(label);
        curve->color = getChannelColor(label);
        curve->setPen(curve->color, 0, Qt::SolidLine);
        curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
        curve->attach(this);
        curves.append(curve);
    }
    curvesInitialized = true;
}

void SpikePlot::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, false);
    // The axis starts at the same fraction that the label code subtracts, so its left end reads as
    // beginTime.
    xAxisStart = beginTime.is_not_a_date_time() ? 0.0 : fractionOfSecond(beginTime);
    xAxisLength = 0.5;
    enableAxis(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::xBottom, false);
    xAxisLower = xAxisStart;
    xAxisUpper = xAxisStart + xAxisLength;
    setAxisScale(QwtPlot::xBottom, xAxisLower, xAxisUpper, 0.25);
    updateAxes();

    auto *draw = new TimeDateScaleDrawSporadicSpikesX();
    draw->setDateFormat(QwtDate::Millisecond, QStringLiteral("ss.zzz"));
    draw->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    draw->setSpacing(15);
    draw->setPenWidth(1);
    setAxisFont(QwtPlot::xBottom, QFont(QStringLiteral("Arial"), 8, 25, false));
    setAxisScaleDraw(QwtPlot::xBottom, draw);
    updateAxes();

    if (timeMarker) {
        timeMarker->setXValue(xAxisLower);
        timeMarker->attach(this);
    }
    replot();
}

// 70 sample units per centimetre of canvas. Without a screen resolution from the configuration
// the display's own resolution stands in, so that the scale never divides by 0.
void SpikePlot::setAmplitudeScale()
{
    double perCm = dotsPerCmY;
    if (!(perCm > 0.0))
        perCm = logicalDpiY() / 2.54;
    // At 96 dpi, a canvas of 300 pixels is 300 / 37.8 = 7.94 cm high, which puts the scale's end
    // near 556.
    setAxisScale(QwtPlot::yLeft, 0.0, canvas()->height() / perCm * kUnitsPerCm);
    updateAxes();
}

void SpikePlot::updatePlot(const ublas_matrix_fc &block, double xBegin, double xEnd)
{
    if (!plotData) {
        plotData = new SpikePlotData();
        connect(plotData, &SpikePlotData::sig_sendGUIError, this, &SpikePlot::sig_sendGUIError);
    }
    blockSamples = static_cast<int>(block.size1());
    blockChannels = static_cast<int>(block.size2());
    plotData->samplingRate = static_cast<int>(samplingRate);
    plotData->channelCount = blockChannels;
    // The first buffer holds one second of samples; later blocks make it grow.
    if (!plotData->initialised && !plotData->initializeData(static_cast<int>(samplingRate), kBufferChannels)) {
        critical("SpikePlot::updatePlot - Not enough memory for allocating buffers for EEG Plot.");
        emit sig_sendGUIError();
        return;
    }
    setAmplitudeScale();

    plotData->assignTimeData(samplesWritten, xBegin);
    // The first block's begin becomes the origin of the whole time row. It must be set before
    // fillData, which rebuilds the row from it.
    if (samplesWritten == 0)
        plotData->timeOffset = xBegin;
    plotData->fillData(samplesWritten, block);
    samplesWritten += blockSamples;
    // Raised after fillData: until then it counts the samples of earlier blocks, the ones a
    // growing buffer has to carry over.
    plotData->sampleCount = samplesWritten;
    // Sample n is drawn at time entry n - 1, so 250 samples give 249 points, capped at
    // expectedSamples.
    drawCount = std::min(samplesWritten - 1, expectedSamples);
    const int quarter = static_cast<int>(samplesWritten - blockSamples + std::ceil(samplingRate * 0.25));
    const int m = std::max(samplesWritten, quarter);
    // The end time goes to the last sample's entry, or to the end of a quarter second if the block
    // is shorter: at 1000 Hz a first block of 100 rows sets entry 249. This comes after fillData,
    // which would overwrite it.
    plotData->assignTimeData(m - 1, xEnd);
    arrangeChannels();
    if (static_cast<int>(xBegin) == 0)
        emit sig_repositionLegend(valAbove, valBelow);

    // A curve only reads rows that exist and entries that were written: channels of the list
    // beyond the block's columns stay empty.
    const int drawn = std::max(0, static_cast<int>(std::min<qint64>(drawCount, plotData->bufferLength - 1)));
    const bool rowsValid = plotData->checkBuffer();
    for (int i = 0; i < channelList.size() && i < curves.size(); ++i) {
        // setRawSamples keeps the pointers and copies nothing, so the rows are handed over again
        // after a block, which may have moved the buffer. The + 1 skips sample 0, which has no
        // time entry.
        if (rowsValid && i < blockChannels)
            curves[i]->setRawSamples(plotData->timeData, plotData->displayData[i] + 1, drawn);
        else
            curves[i]->setSamples(QVector<QPointF>());
    }
    replot();
}

void SpikePlot::arrangeChannels()
{
    if (!plotData)
        return;
    const int n = blockChannels;
    // One gap more than there are channels leaves room above the first and below the last: a scale
    // end of 550 with 10 channels gives 50, with baselines from 500 down to 50. The amplitude
    // scale has to be current when this runs.
    const double spacing = axisScaleDiv(QwtPlot::yLeft).upperBound() / (n + 1);
    plotData->calculateDisplayData(spacing, samplesWritten);
    const QWidget *bottom = axisWidget(QwtPlot::xBottom);
    const int fontHeight = bottom ? QFontMetrics(axisFont(QwtPlot::xBottom)).height() : 0;
    // valBelow is the pixel distance from the canvas bottom up to the lowest baseline, plus room
    // for the axis labels; valAbove is the distance from the canvas top down to the highest
    // baseline.
    valBelow = canvas()->height() - transform(QwtPlot::yLeft, static_cast<int>(spacing)) + fontHeight + 10;
    valAbove = transform(QwtPlot::yLeft, static_cast<int>(n * spacing));
}

void SpikePlot::slot_pointInPlotSelected(const QPointF &pos)
{
    if (!curvesInitialized)
        return;
    // closestPoint measures in pixels, so the plot coordinates are turned back into canvas
    // positions.
    const QPoint p(qRound(transform(QwtPlot::xBottom, pos.x())), qRound(transform(QwtPlot::yLeft, pos.y())));
    int best = -1;
    double nearest = 65535.0;
    for (int i = 0; i < curves.size(); ++i) {
        // A curve without points has no distance: it never counts as the one under the pointer.
        if (curves[i]->dataSize() == 0)
            continue;
        double d = 0.0;
        curves[i]->closestPoint(p, &d);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    // The channel under the pointer turns bold and every other one normal: the pointer may come
    // straight from another channel's line without a move between them.
    if (nearest < 1.0)
        emit sig_highlightChannelButton(best, true);
    for (int i = 0; i < curves.size(); ++i) {
        if (i != best)
            emit sig_highlightChannelButton(i, false);
    }
}

void SpikePlot::slot_highLightCurve(int index, bool isBold)
{
    if (curvesInitialized && index >= 0 && index < curves.size())
        curves[index]->setPen(curves[index]->color, isBold ? 2 : 1);
    replot();
}

void SpikePlot::slot_isChannelEnabled(int index, bool isCurveEnabled)
{
    if (!curvesInitialized || index < 0 || index >= curves.size())
        return;
    SpikePlotCurve *curve = curves[index];
    // A disabled channel stays drawn, in the default colour that an empty label gives. Its z of 0
    // puts it beneath enabled curves with an index above 0.
    curve->setZ(isCurveEnabled ? index : 0);
    curve->color = getChannelColor(isCurveEnabled ? channelList.value(index).Pos : QString());
    curve->setPen(curve->color, 0, Qt::SolidLine);
    replot();
}

// The time line's step t is sample t of the marker. Sample n >= 1 lies at time entry n - 1 (as
// the curves draw it), sample 0 at the time offset, the marker's begin.
void SpikePlot::setTimeMarker(int index)
{
    if (!timeMarker)
        return;
    double x = 0.0;
    // Before the first sample the line rests at the left end of the axis.
    if (plotData && index == 0)
        x = plotData->sampleCount > 0 ? plotData->timeOffset : xAxisLower;
    else if (plotData && index > 0)
        x = plotData->getTimeValue(index - 1);
    timeMarker->setXValue(x);
}

void SpikePlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    if (!curvesInitialized)
        return;
    // With automatic replotting on, the new scale would be painted while the rows still have their
    // old baselines. The rows are moved first and then painted once.
    setAutoReplot(false);
    setAmplitudeScale();
    arrangeChannels();
    replot();
    setAutoReplot(true);
    emit sig_repositionLegend(valAbove, valBelow);
}
