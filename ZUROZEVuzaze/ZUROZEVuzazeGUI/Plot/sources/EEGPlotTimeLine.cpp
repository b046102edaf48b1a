/*
 * Draws a time axis under a plot by shrinking a QwtPlot to its bottom scale and labelling whole
 * seconds with date and time. updateTimeLine takes the page's range from the buffer, lets
 * wholeSecondTicks choose the seconds that have room for a label, and hands them to Qwt as major
 * ticks. TimeScaleDraw then turns each tick into a label by adding it to the page's start time. An
 * event filter for a plot's canvas is also defined here.
 */
#include "EEGPlotTimeLine.h"

#include "EEGPlotBuffer.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <QFontMetrics>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

namespace pt = boost::posix_time;

// Returns the whole seconds whose labels fit, leaving out those within edge of either end. For 0
// to 10 s on 500 pixels with labels 60 wide, a second takes 50 pixels: 1, 3, 5 and 7 are kept, as
// ticks must be over 70 pixels apart, and 9 at pixel 450 misses the right-hand limit of 430.
QList<double> wholeSecondTicks(double first, double last, double width, int labelWidth, double edge)
{
    QList<double> major;
    // Written this way round, the test also rejects NaN, and it keeps the division below from
    // having a zero divisor.
    if (!(last > first))
        return major;
    double lastTickPixel = -1.0;
    for (double u = std::ceil(first); u <= last; u += 1.0) {
        if (u - first <= edge || last - u <= edge)
            continue;
        const double w = (u - first) / (last - first) * width;
        if (w < width - labelWidth - 10 && (major.isEmpty() || w - lastTickPixel > labelWidth + 10)) {
            major << u;
            lastTickPixel = std::trunc(w);
        }
    }
    return major;
}

QwtText TimeScaleDraw::label(double value) const
{
    if (baseTime.is_not_a_date_time())
        return QwtText(QString());
    // The fraction of the tick value is cut off here, and that of the resulting time at the '.'
    // below: 12:00:00.25 plus 5.9 gives 12:00:05.
    const pt::ptime t = baseTime + pt::seconds(static_cast<long>(std::trunc(value)));
    const QString iso = QString::fromStdString(pt::to_iso_extended_string(t));
    const QString date = iso.section(QLatin1Char('T'), 0, 0);
    const QString time = iso.section(QLatin1Char('T'), 1).section(QLatin1Char('.'), 0, 0);
    return QwtText(date + QLatin1Char('\n') + time);
}

EEGPlotTimeLine::EEGPlotTimeLine(QWidget *parent) : QwtPlot(parent)
{
    bottomAxisWidget = axisWidget(QwtPlot::xBottom);
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    bottomAxisWidget->setMouseTracking(true);
    collapseCanvas();
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    // The cast gives null if the canvas is another kind of widget, and these settings are then
    // skipped.
    if (plotCanvas) {
        plotCanvas->setFocusIndicator(QwtPlotCanvas::NoFocusIndicator);
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        plotCanvas->setFrameShadow(QFrame::Plain);
        plotCanvas->setFrameShape(QFrame::NoFrame);
    }
    plotLayout()->setAlignCanvasToScales(true);
    plotLayout()->setSpacing(0);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        plotLayout()->setCanvasMargin(0, axis);
    for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom}) {
        axisWidget(axis)->setMinBorderDist(0, 0);
        axisWidget(axis)->setSpacing(0);
        axisWidget(axis)->setMargin(0);
    }
    axisWidget(QwtPlot::yRight)->setMargin(0);
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(0);
    axisScaleDraw(QwtPlot::yRight)->setMinimumExtent(0);
    const QMargins margins = canvas()->contentsMargins();
    canvas()->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
}

EEGPlotTimeLine::~EEGPlotTimeLine()
{
    // scaleDiv belongs to this class, as setAxisScaleDiv takes only a copy. scaleDraw isn't
    // deleted here because the plot takes it over in setAxisScaleDraw.
    delete scaleDiv;
}

void EEGPlotTimeLine::collapseCanvas()
{
    canvas()->setMinimumHeight(0);
    canvas()->setMaximumHeight(0);
    canvas()->setFixedHeight(0);
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::yRight, false);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisAutoScale(QwtPlot::yRight, false);
}

void EEGPlotTimeLine::updateTimeLine(const EEGPlotBuffer *buffer, int lastIndex, int /*scrollValue*/, double samplingRate,
                                     double pointStep, const pt::ptime &pageBegin)
{
    replot();
    // The scale draw is created and installed once, on the first call, even if that call has no
    // data to show.
    if (!scaleDraw) {
        scaleDraw = new TimeScaleDraw();
        setAxisScaleDraw(QwtPlot::xBottom, scaleDraw);
        setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignHCenter | Qt::AlignBottom);
        QFont font(QStringLiteral("Arial"), 8, QFont::Light, false);
        setAxisFont(QwtPlot::xBottom, font);
        enableAxis(QwtPlot::xBottom, true);
        setAxisAutoScale(QwtPlot::xBottom, false);
    }
    if (!buffer || lastIndex < 0 || samplingRate <= 0 || !(pointStep >= 1.0))
        return;
    const auto x = [buffer](int i) { return i < 0 ? 0.0 : buffer->timeAt(i); };
    // The range has to be in place before the ticks are chosen, since they depend on the canvas
    // width after the axes are updated.
    setAxisScale(QwtPlot::xBottom, x(0), x(lastIndex), 0);
    updateAxes();
    const int labelWidth = QFontMetrics(bottomAxisWidget->font()).horizontalAdvance(QStringLiteral("9999-99-99"));
    // The seconds the canvas draws its grid lines at, chosen by the same rule, so that every
    // label stands under its line and names its second.
    ticks = wholeSecondTicks(x(0), x(lastIndex), canvas()->width(), labelWidth, 5.0 * pointStep / samplingRate);
    // Keeps first() and last() below valid when no second fits.
    if (ticks.isEmpty())
        ticks << 0.0;
    const QList<double> zero{0.0};
    if (!scaleDiv)
        scaleDiv = new QwtScaleDiv(ticks.first(), ticks.last(), zero, zero, ticks);
    scaleDiv->setTicks(QwtScaleDiv::MajorTick, ticks);
    scaleDiv->setTicks(QwtScaleDiv::MinorTick, zero);
    scaleDiv->setTicks(QwtScaleDiv::MediumTick, zero);
    // Widens the interval from the ticks to the whole page; otherwise the scale would start at the
    // first label.
    scaleDiv->setInterval(x(0), x(lastIndex));
    setAxisScaleDiv(QwtPlot::xBottom, *scaleDiv);
    scaleDraw->setBaseTime(pageBegin);
    updateAxes();
    updateLayout();
    update();
    replot();
}

// The plot must not be null; as parent it also deletes this object.
VideoLineEditor::VideoLineEditor(QwtPlot *plot) : QObject(plot)
{
    plot->canvas()->installEventFilter(this);
}

bool VideoLineEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The base class returns false, so each event goes on to the canvas.
    return QObject::eventFilter(watched, event);
}
