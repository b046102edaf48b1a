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

QwtText TimeScaleDraw::label(double value) const
{
    if (baseTime.is_not_a_date_time())
        return QwtText(QString());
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

void EEGPlotTimeLine::updateTimeLine(const EEGPlotBuffer *buffer, int lastIndex, int scrollValue, double samplingRate,
                                     double pointStep, const pt::ptime &pageBegin)
{
    replot();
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
    setAxisScale(QwtPlot::xBottom, x(0), x(lastIndex), 0);
    updateAxes();
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    const int labelWidth = QFontMetrics(bottomAxisWidget->font()).horizontalAdvance(QStringLiteral("9999-99-99"));
    const double pointSeconds = pointStep / samplingRate;
    const double pointsPerSecond = samplingRate / pointStep;
    ticks.clear();
    int refIndex = 0;
    qint64 refOffset = 0;
    bool taken = false;
    int lastTakenPixel = 0;
    const int width = canvas()->width();
    for (int i = 0; i <= lastIndex; ++i) {
        const qint64 s = std::llround(i * pointStep);
        const int r = lastIndex - i;
        const double xi = x(i);
        const double frac = xi - std::floor(xi);
        const bool crossing = i > 0 && (frac == 0 || 1 - frac < pointSeconds);
        if (!crossing)
            continue;
        if (i + 1 < pointsPerSecond) {
            refIndex = i;
            refOffset = s;
        }
        if (i > 5 && r > 5) {
            double whole = 0;
            const double t = std::modf(std::fabs(static_cast<double>(refOffset)) / samplingRate + scrollValue / samplingRate, &whole);
            const int off = static_cast<int>(std::trunc(pointsPerSecond * t - refIndex));
            const int at = qBound(0, i + off, lastIndex);
            const double X = std::trunc(x(at));
            const double v = off == 0 ? X : (1 - t) + X;
            const double p = map.transform(v);
            if (p < width - labelWidth - 10 && (!taken || p - lastTakenPixel > labelWidth + 10)) {
                ticks << X;
                taken = true;
                lastTakenPixel = static_cast<int>(p);
            }
        }
    }
    if (ticks.isEmpty())
        ticks << 0.0;
    const QList<double> zero{0.0};
    if (!scaleDiv)
        scaleDiv = new QwtScaleDiv(ticks.first(), ticks.last(), zero, zero, ticks);
    scaleDiv->setTicks(QwtScaleDiv::MajorTick, ticks);
    scaleDiv->setTicks(QwtScaleDiv::MinorTick, zero);
    scaleDiv->setTicks(QwtScaleDiv::MediumTick, zero);
    scaleDiv->setInterval(x(0), x(lastIndex));
    setAxisScaleDiv(QwtPlot::xBottom, *scaleDiv);
    scaleDraw->setBaseTime(pageBegin);
    updateAxes();
    updateLayout();
    update();
    replot();
}

VideoLineEditor::VideoLineEditor(QwtPlot *plot) : QObject(plot)
{
    plot->canvas()->installEventFilter(this);
}

bool VideoLineEditor::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}
