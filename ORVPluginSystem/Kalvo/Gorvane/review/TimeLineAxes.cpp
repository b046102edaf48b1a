// The time line's axes, colours, zoom, scrolling and hover cursor, and their companions.
#include "TimeLine.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The value of a map entry, without entering a missing key.
int valueOr(const std::map<int, int> &table, int key, int fallback)
{
    const auto it = table.find(key);
    return it == table.end() ? fallback : it->second;
}

}  // namespace

// --- magnifier and panner ------------------------------------------------------------------------

PlotMagnifier::PlotMagnifier(QWidget *canvas) : QwtPlotMagnifier(canvas) {}

// The anchor is worked out as a value first and the new bounds are laid around it. With a view of
// 0 to 10800, an anchorFraction of 0.25 and a width of 3600, the anchor is 2700 and the view
// becomes 1800 to 5400, so 2700 is still a quarter of the way in.
void PlotMagnifier::rescale(double width)
{
    width = std::abs(width);
    QwtPlot *p = plot();
    if (width == 0.0 || width == 1.0 || !p)
        return;
    // Automatic replotting is off while the axis changes, so the plot is painted once, by the
    // explicit replot at the end, whatever the caller's setting was. That replot also brings the
    // axis' scale division up to date for updateVisibleRange, which reads it next.
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    const QwtScaleDiv &div = p->axisScaleDiv(QwtPlot::xBottom);
    const double lower = div.lowerBound(), upper = div.upperBound();
    const double anchor = lower + (upper - lower) * anchorFraction;
    // A width without an entry gives step 0, which tells Qwt to choose the major step itself. The
    // result is kept in the member because the wheel handling copies it to the panner.
    step = valueOr(stepByWidth, int(width), 0);
    double newLower = anchor - anchorFraction * width;
    double newUpper = anchor + (1.0 - anchorFraction) * width;
    // At the limit the width wins over the anchor: with a lowerLimit of 1800, a computed view of
    // 900 to 4500 becomes 1800 to 5400, and the anchored point moves on the screen.
    if (newLower < lowerLimit) {
        newLower = lowerLimit;
        newUpper = lowerLimit + width;
    }
    p->setAxisScale(QwtPlot::xBottom, newLower, newUpper, step);
    p->setAutoReplot(autoReplot);
    p->replot();
}

PlotPanner::PlotPanner(QWidget *canvas) : QwtPlotPanner(canvas) {}

void PlotPanner::panHorizontally(double dx)
{
    QwtPlot *p = plot();
    if (dx == 0.0 || !p)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    const QwtScaleMap map = p->canvasMap(QwtPlot::xBottom);
    const QwtScaleDiv &div = p->axisScaleDiv(QwtPlot::xBottom);
    // The shift is made in pixels and converted back, so it scales with the zoom: on a canvas 1000
    // pixels wide showing 10800 seconds, a dx of 100 moves both bounds 1080 seconds earlier.
    double lower = map.invTransform(map.transform(div.lowerBound()) - dx);
    double upper = map.invTransform(map.transform(div.upperBound()) - dx);
    if (lower < lowerLimit) {
        // The upper bound has to be corrected first, while `lower` still holds the shifted value;
        // the other way round the width of the view would be lost.
        upper = lowerLimit + (upper - lower);
        lower = lowerLimit;
    }
    // This step is the panner's own copy. It has to match the magnifier's, or a scroll would
    // change the spacing of the time labels.
    p->setAxisScale(QwtPlot::xBottom, lower, upper, step);
    p->setAutoReplot(autoReplot);
    p->replot();
}

// --- scale draws ---------------------------------------------------------------------------------

QwtText ScaleDrawY::label(double value) const
{
    QwtText text;
    for (const s_timeLineGroup &group : groups) {
        for (const s_timeLineRow &row : group.rows) {
            // The tolerance absorbs the difference between the single-precision centre and the
            // tick's double. Centres lie at least 1.0 apart, so no second row can match, and the
            // ticks on row borders get an empty text.
            if (value - 0.02 < row.y && row.y < value + 0.02) {
                text = QwtText(row.label.toUpper());
                text.setColor(group.colour);
                QFont font = text.font();
                font.setWeight(row.isSelected ? 75 : 50);
                font.setPointSize(8);
                text.setFont(font);
            }
        }
    }
    return text;
}

void ScaleDrawY::draw(QPainter *painter, const QPalette &palette) const
{
    // The base class labels the major ticks only, and those are the row borders. The row centres
    // are medium ticks, so their labels are drawn separately below.
    QwtScaleDraw::draw(painter, palette);
    if (!hasComponent(QwtAbstractScaleDraw::Labels))
        return;
    painter->save();
    painter->setPen(palette.color(QPalette::Text));
    for (double value : scaleDiv().ticks(QwtScaleDiv::MediumTick)) {
        if (scaleDiv().contains(value))
            drawLabel(painter, value);
    }
    painter->restore();
}

TimeDateScaleDrawX::TimeDateScaleDrawX() : QwtDateScaleDraw(Qt::LocalTime)
{
    setDateFormat(QwtDate::Second, QStringLiteral("hh:mm"));
}

QwtText TimeDateScaleDrawX::label(double value) const
{
    if (baseTime.is_not_a_date_time())
        return QwtText();
    // Taking the offset away turns an axis value back into a time after baseTime. With a baseTime
    // of 08:17:30 and an offset of 1050, the value 3600 gives 09:00. After midnight the hours
    // start again at 00, since only the time of day is shown.
    const boost::posix_time::ptime t =
        baseTime + boost::posix_time::seconds(long(std::trunc(value))) - boost::posix_time::seconds(long(std::trunc(offset)));
    const auto day = t.time_of_day();
    return QwtText(QStringLiteral("%1:%2")
                       .arg(int(day.hours()), 2, 10, QLatin1Char('0'))
                       .arg(int(day.minutes()), 2, 10, QLatin1Char('0')));
}

// --- axes ----------------------------------------------------------------------------------------

void TimeLine::initializeXAxis()
{
    if (!zoomWidths.empty())
        viewWidth = valueOr(zoomWidths, zoomLevel, int(viewWidth));
    enableAxis(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::xBottom, false);
    xOffset = 0.0;
    if (!recordingBegin.is_special()) {
        const auto day = recordingBegin.time_of_day();
        // Only minutes and seconds count, so a recording that begins at 08:17:30 starts at x =
        // 1050. Multiples of a 1800 second step then fall on full and half hours instead of on odd
        // times counted from the begin.
        xOffset = double(day.minutes() * 60 + day.seconds());
    }
    visibleXMin = xOffset;
    visibleXMax = xOffset + viewWidth;
    // Both navigation helpers keep their own copy of the limit, so each needs the new offset;
    // otherwise one of them would stop at the old begin.
    if (panner)
        panner->lowerLimit = xOffset;
    if (magnifier)
        magnifier->lowerLimit = xOffset;
    // Two lookups in a row: zoom level to view width, then view width to major step. A gap in
    // either table ends in 0, which leaves the step to Qwt.
    const double step = zoomWidths.empty() || !magnifier
                            ? 1800.0
                            : valueOr(magnifier->stepByWidth, valueOr(zoomWidths, zoomLevel, 0), 0);
    setAxisScale(QwtPlot::xBottom, visibleXMin, visibleXMax, step);

    auto *draw = new (std::nothrow) TimeDateScaleDrawX;
    if (!draw) {
        report(QStringLiteral("TimeLine::initializeXAxis - not able to allocate object."));
        return;
    }
    // The scale draw holds copies of the base time and the offset. A later change of labelBaseTime
    // or xOffset shows in the labels only once it is handed to a draw as well.
    draw->baseTime = labelBaseTime;
    draw->offset = xOffset;
    draw->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    draw->setSpacing(9);
    draw->setPenWidth(1);
    draw->setTickLength(QwtScaleDiv::MediumTick, 0);
    QFont font = axisWidget(QwtPlot::xBottom)->font();
    font.setPointSize(7);
    setAxisFont(QwtPlot::xBottom, font);
    setAxisScaleDraw(QwtPlot::xBottom, draw);
    updateAxes();
    replot();
}

// Lays out the rows from `groups`: each row is 1.0 high and neighbouring groups are 0.1 apart.
// Groups of two and three rows give centres at 0.5, 1.5, 2.6, 3.6 and 4.6 and a height of 5.1. The
// centres are written back into `groups` and into rowPositions, which the mouse and cursor code
// reads, so this has to run again whenever the rows change.
void TimeLine::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    axisScaleEngine(QwtPlot::yLeft)->setAttribute(QwtScaleEngine::Inverted, true);
    int rows = 0;
    for (const s_timeLineGroup &group : groups)
        rows += int(group.rows.size());
    // Without groups the count would be -1, so it is held at 0 and the height becomes 0.
    const int boundaries = std::max(int(groups.size()) - 1, 0);
    const float height = float(boundaries + 10 * rows) / 10.0f;
    setAxisScale(QwtPlot::yLeft, 0.0, double(height));

    auto *draw = new (std::nothrow) ScaleDrawY;
    if (!draw) {
        report(QStringLiteral("TimeLine::initializeYAxis - not able to allocate object."));
        return;
    }
    // The rows of the current groups only: a label without a row has no position.
    rowPositions.clear();
    QList<double> major, medium;
    major << 0.0;
    if (!groups.empty())
        major << 0.0;
    medium << 0.0;
    int before = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t r = 0; r < groups[g].rows.size(); ++r) {
            // Centres in single-precision tenths: rows before, plus 0.5, plus 0.1 per boundary.
            const int tenths = (before + int(r)) * 10 + 5 + int(g);
            const float centre = float(tenths) / 10.0f;
            s_timeLineRow &row = groups[g].rows[r];
            row.y = centre;
            rowPositions[row.label.toUpper()] = centre;
            medium << double(centre);
            // The first row of a later group needs a border of its own at the top, because the gap
            // separates it from the row above: in the example of two and three rows, 2.0 closes
            // the first group and 2.1 opens the second.
            if (r == 0 && g > 0)
                major << double(float(tenths - 5) / 10.0f);
            major << double(float(tenths + 5) / 10.0f);
        }
        before += int(groups[g].rows.size());
    }
    // The interval set below runs from the height down to 0, so the ticks are put into the same
    // falling order. Both lists start with 0.0 and are therefore never empty, which first() and
    // last() rely on.
    std::reverse(major.begin(), major.end());
    std::reverse(medium.begin(), medium.end());
    if (!yScaleDivision) {
        yScaleDivision = new (std::nothrow) QwtScaleDiv(major.first(), major.last());
        if (!yScaleDivision) {
            // The axis has not taken over the draw yet, so it must be freed here. After
            // setAxisScaleDraw it belongs to the plot.
            delete draw;
            report(QStringLiteral("TimeLine::initializeYAxis - not able to allocate object."));
            return;
        }
    }
    // This copy has to be taken after the loop has filled in the centres, since label() compares
    // against them. A later change of a row's selection or a group's colour in the time line's
    // `groups` does not reach the axis until it is copied again.
    draw->groups = groups;
    draw->setMinimumExtent(42);
    setAxisScaleDraw(QwtPlot::yLeft, draw);
    yScaleDivision->setTicks(QwtScaleDiv::MajorTick, major);
    yScaleDivision->setTicks(QwtScaleDiv::MediumTick, medium);
    yScaleDivision->setTicks(QwtScaleDiv::MinorTick, QList<double>{0.0});
    yScaleDivision->setInterval(double(height), 0.0);
    // The plot stores a copy of the division, so changes to yScaleDivision take effect only
    // through this call. It also replaces the plain 0 to height scale set at the top.
    setAxisScaleDiv(QwtPlot::yLeft, *yScaleDivision);
}

bool TimeLine::setColoring()
{
    setAutoFillBackground(true);
    canvasBrush = QBrush(QColor(204, 204, 204), Qt::BDiagPattern);
    QPalette palette;
    // The colours are set for the active, inactive and disabled groups alike, so the plot looks
    // the same when its window loses the focus.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto g = QPalette::ColorGroup(group);
        palette.setColor(g, QPalette::WindowText, QColor(Qt::gray));
        palette.setColor(g, QPalette::Window, QColor(204, 204, 204));
        palette.setColor(g, QPalette::Text, QColor(70, 70, 70));
    }
    axisWidget(QwtPlot::xBottom)->setPalette(palette);
    axisWidget(QwtPlot::yLeft)->setPalette(palette);
    canvas()->setPalette(palette);

    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    if (!plotCanvas) {
        report(QStringLiteral("TimeLine::setColoring - dynamic cast dynamic_cast<QwtPlotCanvas  *>(canvas()) failed."));
        return false;
    }
    plotCanvas->setFrameStyle(QFrame::NoFrame);
    plotCanvas->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    setCanvasBackground(canvasBrush);
    plotCanvas->setStyleSheet(QStringLiteral(
        " QwtPlotCanvas { background-image: url(:file_/Resources/Kalvo/BDiagPattern.png); background-repeat: repeat-xy;}"));
    QMargins margins = plotCanvas->contentsMargins();
    margins.setBottom(0);
    plotCanvas->setContentsMargins(margins);

    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(1);
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(42);

    grid = new (std::nothrow) QwtPlotGrid;
    if (!grid) {
        report(QStringLiteral("TimeLine::setColoring - new QwtPlotGrid() not succeeded."));
        return false;
    }
    QPen pen(QColor(Qt::gray), 0, Qt::SolidLine);
    pen.setCosmetic(true);
    grid->setMajorPen(pen);
    // The medium ticks sit on the row centres; with minor lines enabled a line would run through
    // every row. Only the major ticks, the row borders, get a line.
    grid->enableYMin(false);
    grid->enableX(false);
    grid->attach(this);

    plotLayout()->setAlignCanvasToScales(true);
    plotLayout()->setSpacing(0);
    replot();
    return true;
}

// --- coordinates ---------------------------------------------------------------------------------

double TimeLine::canvasXToValue(double canvasX) const
{
    return canvasMap(QwtPlot::xBottom).invTransform(canvasX);
}

double TimeLine::valueToCanvasX(double x) const
{
    return canvasMap(QwtPlot::xBottom).transform(x);
}

double TimeLine::widgetXToValue(int widgetX) const
{
    return canvasXToValue(canvas()->mapFrom(this, QPoint(widgetX, 0)).x());
}

int TimeLine::valueToWidgetX(double x) const
{
    // The 1 added here is taken back by placeCursor, so a change to one needs a change to the
    // other.
    return canvas()->mapTo(this, QPoint(int(valueToCanvasX(x) + 1.0), 0)).x();
}

int TimeLine::valueToWidgetY(double y) const
{
    return canvas()->mapTo(this, QPoint(0, int(canvasMap(QwtPlot::yLeft).transform(y) + 1.0))).y();
}

void TimeLine::placeCursor(Cursor *cursor, double value)
{
    // The value is the cursor's lasting position and the pixel is derived from it, which is why a
    // zoom, scroll or resize can place the cursor again from `value` alone.
    cursor->value = value;
    cursor->move(valueToWidgetX(value) - cursor->width() / 2 - 1, cursor->y());
}

// --- scrolling -----------------------------------------------------------------------------------

void TimeLine::scrollBackward(double seconds)
{
    // The left canvas edge is pixel 0, so the pixel of the time `seconds` after it is also the
    // distance in pixels that the panner expects. The panner has to exist before any of the scroll
    // calls.
    const double dx = valueToCanvasX(canvasXToValue(0.0) + seconds);
    panner->panHorizontally(dx);
    updateVisibleRange();
}

void TimeLine::scrollForward(double seconds)
{
    const double dx = valueToCanvasX(canvasXToValue(0.0) + seconds);
    panner->panHorizontally(-dx);
    updateVisibleRange();
}

void TimeLine::scrollToTime(boost::posix_time::ptime t)
{
    if (t.is_special() || recordingBegin.is_special())
        return;
    const double target = secondsFromBegin(t);
    // The left edge without xOffset counts from the recording's begin, like the target. With the
    // view at the begin and t one hour later, the distance is 3600 and the view moves forward
    // until t is at its left edge.
    const double current = canvasXToValue(0.0) - xOffset;
    const double distance = std::abs(current - target);
    if (distance <= 0.0001)
        return;
    const double dx = valueToCanvasX(canvasXToValue(0.0) + distance);
    panner->panHorizontally(current > target ? dx : -dx);
    updateVisibleRange();
}

// visibleXMin and visibleXMax are copies of the axis bounds that the cursors and the wheel zoom
// test against, so this has to follow each change of the bottom axis.
void TimeLine::updateVisibleRange()
{
    const QwtScaleDiv &div = axisScaleDiv(QwtPlot::xBottom);
    visibleXMin = div.lowerBound();
    visibleXMax = div.upperBound();
    updateSelectionCursor();
}

void TimeLine::updateSelectionCursor()
{
    if (!selectionCursor)
        return;
    if (highlightShown && selectionCursor->value >= visibleXMin && selectionCursor->value < visibleXMax) {
        if (selectionCursor->isHidden())
            selectionCursor->show();
        placeCursor(selectionCursor, selectionCursor->value);
    } else {
        selectionCursor->hide();
    }
}

// --- mouse ---------------------------------------------------------------------------------------

int TimeLine::rowUnder(int widgetY, double &rowLow, double &rowHigh) const
{
    const QPoint canvasPoint = canvas()->mapFrom(this, QPoint(0, widgetY));
    const double value = canvasMap(QwtPlot::yLeft).invTransform(canvasPoint.y());
    int found = 0;
    for (const auto &entry : rowPositions) {
        const double centre = entry.second;
        // Both comparisons are strict, so a value on a border or in the gap between two groups,
        // such as 2.05 between 2.0 and 2.1, belongs to no row. The two output values are then left
        // as they were.
        if (centre - 0.5 < value && value < centre + 0.5) {
            rowLow = centre - 0.5;
            rowHigh = centre + 0.5;
            found = 1;
        }
    }
    return found;
}

int TimeLine::snapToSpike(int widgetX, int widgetY, double &x) const
{
    double rowLow = 0.0, rowHigh = 0.0;
    if (!rowUnder(widgetY, rowLow, rowHigh))
        return -1;
    // The search window is two pixels to each side of the mouse, converted to seconds, so a spike
    // is equally easy to hit at each zoom level.
    const double leftX = widgetXToValue(widgetX - 2), rightX = widgetXToValue(widgetX + 2);
    const double width = std::abs(rightX - leftX);
    const s_KalvoMarker *spike = spikeAt(leftX, width, rowLow, rowHigh);
    if (!spike)
        return -1;
    const double edge = spike->shape->rect.left();
    // The window can meet a spike whose left edge is further away when the rectangle is wide on
    // the screen. Then x stays under the mouse, but the spike's identifier is still returned.
    if (std::abs(edge - x) <= width / 2.0)
        x = edge;
    return spike->resultID;
}

void TimeLine::updateHoverCursor(int widgetX)
{
    if (!hoverCursor)
        return;
    double x = widgetXToValue(widgetX);
    if (!isVisible() || x < visibleXMin || x >= visibleXMax) {
        hoverCursor->hide();
        return;
    }
    // Only the correction of x matters here. The row comes from the last mouse move, because
    // callers pass no vertical position.
    snapToSpike(widgetX, lastMouseY, x);
    hoverCursor->value = x;
    hoverCursor->show();
    placeCursor(hoverCursor, x);
}

bool TimeLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint position = mapFromGlobal(mouse->globalPos());
        if (!hoverCursor) {
            hoverCursor = new (std::nothrow) Cursor(this);
            if (!hoverCursor) {
                report(QStringLiteral("TimeLine::eventFilter - new Cursor(this) not succeeded."));
                return QwtPlot::eventFilter(watched, event);
            }
            hoverCursor->setMoveRange(0, height() - 23);
            hoverCursor->setColor(QColor(160, 160, 160));
        }
        lastMouseY = position.y();
        updateHoverCursor(position.x());
    } else if (watched == this && event->type() == QEvent::Leave && hoverCursor) {
        // The pointer left the time line: no time stays marked where no pointer is.
        hoverCursor->hide();
    } else if (watched == this && event->type() == QEvent::Wheel && hoverCursor &&
               hoverCursor->value >= visibleXMin && hoverCursor->value < visibleXMax &&
               static_cast<QWheelEvent *>(event)->angleDelta().y() != 0) {
        // A wheel event without a vertical turn (a tilted wheel, a sideways swipe, the start or
        // end of a touchpad scroll) is no zoom step, neither in nor out.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // The time under the hover cursor becomes the fixed point of the zoom: 2700 in a view of 0
        // to 10800 gives 0.25. The condition above keeps the fraction from 0 to below 1.
        magnifier->anchorFraction = (hoverCursor->value - visibleXMin) / (visibleXMax - visibleXMin);
        const int delta = wheel->angleDelta().y();
        if (delta > 0 && zoomLevel > 0) {
            --zoomLevel;
            magnifier->rescale(valueOr(zoomWidths, zoomLevel, 0));
        } else if (delta < 0 && zoomLevel < 5) {
            ++zoomLevel;
            magnifier->rescale(valueOr(zoomWidths, zoomLevel, 0));
        }
        if (selectionCursor)
            placeCursor(selectionCursor, selectionCursor->value);
        // Back to the middle, so that a rescale called from elsewhere does not zoom around an old
        // mouse position.
        magnifier->anchorFraction = 0.5;
        panner->step = magnifier->step;
        // The visible range must be renewed before the hover cursor is updated, since that tests
        // against it. The mouse may now be over another time, because the view can be held at the
        // lower limit.
        updateVisibleRange();
        emit sig_updateScalingOnWheel(zoomLevel);
        updateHoverCursor(mapFromGlobal(wheel->globalPosition().toPoint()).x());
    }
    return QwtPlot::eventFilter(watched, event);
}

QSize TimeLine::sizeHint() const
{
    // An invalid size tells Qt that there is no preferred size, so the surrounding layout decides.
    return QSize();
}

void TimeLine::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the canvas first; the pixel positions below are computed from its
    // new geometry.
    QwtPlot::resizeEvent(event);
    if (selectionCursor) {
        // With no row for the selected label the band stays 0 to 0; otherwise it spans the row,
        // half a unit above and below its centre.
        int bandBegin = 0, bandEnd = 0;
        const auto row = rowPositions.find(selectedClusterLabel);
        if (row != rowPositions.end()) {
            bandBegin = valueToWidgetY(double(row->second) - 0.5);
            bandEnd = valueToWidgetY(double(row->second) + 0.5);
        }
        selectionCursor->updateMoveRange(0, height() - 23, bandBegin, bandEnd);
        placeCursor(selectionCursor, selectionCursor->value);
    }
    if (hoverCursor) {
        hoverCursor->updateMoveRange(0, height() - 23);
        placeCursor(hoverCursor, hoverCursor->value);
    }
}
