/*
 * Draws a time scale with date and time labels inside the canvas, using a scale item in place of
 * the plot's own axes. init creates the item and must run before initializeXAxis, which returns
 * early without it. initializeXAxis then installs a new scale draw, hides the four axes and passes
 * on the origin and offset from which the labels are computed. When painting, labels are thinned
 * out until neighbours no longer overlap, while the ticks all stay.
 */
#include "PlotTimeLine.h"

#include <QApplication>
#include <QPainter>

#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_scaleitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>

TimeDateScaleDrawTimeLineX::TimeDateScaleDrawTimeLineX() : QwtDateScaleDraw(Qt::LocalTime) {}

QwtText TimeDateScaleDrawTimeLineX::label(double value) const
{
    // Without an origin no time can be computed, so labels stay empty until initializeXAxis has
    // set one.
    if (timeOrigin.is_not_a_date_time())
        return QwtText();
    // The axis value counts seconds and is shifted by xOffset. With an offset of 100, the value
    // 1900 stands for 1800 seconds after the origin. Fractions of a second are cut off.
    const boost::posix_time::ptime t =
        timeOrigin + boost::posix_time::seconds(long(std::trunc(value))) - boost::posix_time::seconds(long(xOffset));
    const QString iso = QString::fromStdString(boost::posix_time::to_iso_extended_string(t));
    const int tAt = iso.indexOf(QLatin1Char('T'));
    // A result without a T has no time part, as with special values, and gets an empty label.
    // Otherwise the text is split at the T and any fraction after the point is dropped.
    if (tAt < 0)
        return QwtText();
    const QString date = iso.left(tAt);
    const QString time = iso.mid(tAt + 1).section(QLatin1Char('.'), 0, 0);
    return QwtText(date + QLatin1Char(' ') + time);
}

void TimeDateScaleDrawTimeLineX::draw(QPainter *painter, const QPalette &palette) const
{
    painter->save();
    QPen pen = painter->pen();
    pen.setWidth(penWidth());
    pen.setCosmetic(false);
    painter->setPen(pen);
    const QwtScaleDiv &div = scaleDiv();
    if (hasComponent(QwtAbstractScaleDraw::Labels)) {
        painter->save();
        painter->setPen(palette.color(QPalette::Text));
        QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
        // Going backwards keeps the indices still to be visited valid when an entry is removed.
        for (int i = ticks.size() - 1; i >= 0; --i)
            if (!div.contains(ticks[i]))
                ticks.removeAt(i);
        QList<QRect> rects;
        // Each label is widened by a quarter of the font size on both sides, so that labels count
        // as overlapping shortly before they touch. At 6 points this is 1 pixel.
        const int f = painter->font().pointSize() / 4;
        const bool horizontal = orientation() == Qt::Horizontal;
        for (double tick : ticks) {
            QRect r = boundingLabelRect(painter->font(), tick);
            r = horizontal ? r.adjusted(-f, 0, f, 0) : r.adjusted(0, -f / 2, 0, f / 2);
            rects.append(r);
        }
        // The ticks are in order along the axis, so comparing direct neighbours is enough.
        auto overlapping = [&rects]() {
            for (int i = 1; i < rects.size(); ++i)
                if (rects[i].intersects(rects[i - 1]))
                    return true;
            return false;
        };
        // Each round removes every second label, from the highest odd index down, so the rest stay
        // evenly spaced and the first always remains. Seven labels 0 to 6 become 0, 2, 4, 6 and
        // then 0, 4. ticks and rects must be shortened together, as they share their indices.
        while (rects.size() >= 2 && overlapping()) {
            int odd = rects.size() - 1;
            if (odd % 2 == 0)
                --odd;
            for (int i = odd; i >= 1; i -= 2) {
                ticks.removeAt(i);
                rects.removeAt(i);
            }
        }
        for (double tick : ticks)
            drawLabel(painter, tick);
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Ticks)) {
        painter->save();
        QPen tickPen = painter->pen();
        tickPen.setColor(palette.color(QPalette::WindowText));
        tickPen.setCapStyle(Qt::FlatCap);
        painter->setPen(tickPen);
        for (int type = QwtScaleDiv::MinorTick; type < QwtScaleDiv::NTickTypes; ++type) {
            const double len = tickLength(QwtScaleDiv::TickType(type));
            if (len <= 0)
                continue;
            // The ticks are read again from the scale division, because the list used for the
            // labels may have been thinned.
            for (double tick : div.ticks(type))
                if (div.contains(tick))
                    drawTick(painter, tick, len);
        }
        painter->restore();
    }
    if (hasComponent(QwtAbstractScaleDraw::Backbone)) {
        painter->save();
        QPen backbonePen = painter->pen();
        backbonePen.setColor(palette.color(QPalette::WindowText));
        backbonePen.setCapStyle(Qt::FlatCap);
        painter->setPen(backbonePen);
        drawBackbone(painter);
        painter->restore();
    }
    painter->restore();
}

PlotTimeLine::PlotTimeLine(QWidget *parent) : PlotBase(parent) {}

QSize PlotTimeLine::sizeHint() const
{
    return QSize(290, 35);
}

QSize PlotTimeLine::minimumSizeHint() const
{
    return QSize(290, 35);
}

bool PlotTimeLine::init()
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    setColoring();
    initializeYAxis();
    axisWidget(QwtPlot::xBottom)->setMargin(0);
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(0);
    // A second call to init keeps the existing item. Its position 1.0 is the top of the y axis,
    // which runs from 0 to 1.
    if (!scaleItem)
        scaleItem = new QwtPlotScaleItem(QwtScaleDraw::TopScale, 1.0);
    return true;
}

void PlotTimeLine::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, false);
    enableAxis(QwtPlot::yRight, false);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisAutoScale(QwtPlot::yRight, false);
    setAxisScale(QwtPlot::yLeft, 0, 1);
}

void PlotTimeLine::initializeXAxis()
{
    replot();
    if (grid)
        grid->detach();
    if (!scaleItem)
        return;
    // Each call installs a new scale draw. The item owns it and deletes the one it replaces, so
    // timeScaleDraw must not be deleted here.
    timeScaleDraw = new TimeDateScaleDrawTimeLineX;
    timeScaleDraw->setLabelAlignment(Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter);
    timeScaleDraw->setSpacing(0);
    timeScaleDraw->setPenWidth(1);
    timeScaleDraw->setTickLength(QwtScaleDiv::MediumTick, 0);
    // With this alignment ticks and labels hang below the line. As the line lies at the top of the
    // canvas, they fall inside it.
    timeScaleDraw->setAlignment(QwtScaleDraw::BottomScale);
    QFont font = axisWidget(QwtPlot::xBottom)->font();
    font.setPointSize(6);
    axisWidget(QwtPlot::xBottom)->setFont(font);
    const QPalette palette = trendPlotPalette();
    scaleItem->setScaleDraw(timeScaleDraw);
    scaleItem->scaleDraw()->enableComponent(QwtAbstractScaleDraw::Labels, true);
    scaleItem->setPalette(palette);
    scaleItem->setFont(font);
    scaleItem->attach(this);
    const QColor window = QPalette().color(QPalette::Window);
    setCanvasBackground(window);
    canvas()->setStyleSheet(QStringLiteral(" QwtPlotCanvas { background-color: rgb(%1,%2,%3);}")
                                .arg(window.red())
                                .arg(window.green())
                                .arg(window.blue()));
    // The axes are only hidden. Their scales still exist, and the item takes its range and ticks
    // from the bottom one.
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        enableAxis(axis, false);
        setAxisAutoScale(axis, false);
    }
    initializeTimeScale();
    // The new scale draw knows neither value yet, so both must be set before the replot below can
    // show labels.
    timeScaleDraw->timeOrigin = patientBegin;
    timeScaleDraw->xOffset = xOffset;
    // A step of 1800 seconds puts a major tick at every half hour. updateAxes then hands the new
    // division to the scale item before the final replot.
    setAxisScale(QwtPlot::xBottom, visibleLower, visibleUpper, 1800);
    setAxisScale(QwtPlot::xTop, visibleLower, visibleUpper, 1800);
    updateAxes();
    replot();
}
