/*
 * Plots a seizure value over time as a filled curve with a grey band from 0 up to a threshold,
 * which is also marked on the y axis. The threshold, regionIndex and outputConfig must be set
 * before initializeYAxis, which builds the axis, the curve and the band from them. Values then
 * arrive through updateCurve. PlotCurveICU paints short series with drawStretches and reduces long
 * ones to one point per pixel column for the fill.
 */
#include "PlotSeizuresICU.h"

#include <qwt_plot_grid.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

QwtText ScaleDrawSeizuresICUY::label(double value) const
{
    // With threshold 1.0 the axis runs to 1.2, and that top tick stays blank. A threshold of 0.75
    // is written as "th 75%".
    if (threshold >= 1.0 && value > threshold)
        return QwtText();
    const QString percent = QString::number(value * 100, 'f', 0) + QLatin1Char('%');
    return QwtText(value == threshold ? QStringLiteral("th ") + percent : percent);
}

void ScaleDrawSeizuresICUY::drawLabel(QPainter *painter, double value) const
{
    // The threshold's label moves down when a label above would overlap it. If that one ends at
    // pixel 24 and this one starts at 20, the shift is 24 + 1 - 20 = 5; with enough room the
    // difference is not positive and the shift stays 0.
    double shift = 0;
    if (value == threshold && orientation() == Qt::Vertical) {
        const QFont font = painter->font();
        const QRectF own = labelRect(font, value).translated(labelPosition(value));
        for (double above : scaleDiv().ticks(QwtScaleDiv::MajorTick)) {
            if (above <= value || !scaleDiv().contains(above) || label(above).isEmpty())
                continue;
            // Rows grow downwards: the label above ends where this one may begin.
            const QRectF other = labelRect(font, above).translated(labelPosition(above));
            shift = std::max(shift, std::ceil(other.bottom() + 1 - own.top()));
        }
    }
    if (shift <= 0) {
        QwtScaleDraw::drawLabel(painter, value);
        return;
    }
    painter->save();
    painter->translate(0, shift);
    QwtScaleDraw::drawLabel(painter, value);
    painter->restore();
}

void PlotCurveICU::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                             const QRectF &canvasRect, int from, int to) const
{
    if (brush().style() == Qt::NoBrush) {
        PlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // Below four points per pixel the exact outline is filled: on a canvas 1000 wide that is up to
    // an index span of 3999.
    if (to - from < 4 * int(canvasRect.width()) || to <= from) {
        drawStretches(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // Days of values: Qt refuses to fill a polygon of that many points. The area down to the
    // baseline is filled per pixel column up to the column's highest point (the same pixels
    // within one column), then the outline is drawn per column as the unfilled curve does.
    const QwtSeriesData<QPointF> &points = *data();
    // Binary search, so the samples' x values must ascend. It gives to + 1 if no sample reaches x.
    auto firstAtOrAfter = [&](double x) {
        int lo = from, hi = to + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (points.sample(size_t(mid)).x() < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // One sample left of the canvas and one at or beyond its right edge are kept where they exist,
    // so the area reaches both borders.
    const int begin = std::max(from, firstAtOrAfter(xMap.invTransform(canvasRect.left())) - 1);
    const int end = std::min(to, firstAtOrAfter(xMap.invTransform(canvasRect.right())));
    const double base = yMap.transform(baseline());
    QPolygonF area;
    area.reserve(2 * int(canvasRect.width()) + 8);
    bool open = false;
    int column = 0;
    double top = 0;
    for (int i = begin; i <= end; ++i) {
        const QPointF sample = points.sample(size_t(i));
        if (std::isnan(sample.y())) {
            // No value: the area so far ends at the last column with one.
            if (open)
                area << QPointF(column, top) << QPointF(column, base);
            // Later values start again on the baseline, so the single polygon crosses the gap with
            // no height.
            open = false;
            continue;
        }
        const int c = qRound(xMap.transform(sample.x()));
        const double y = yMap.transform(sample.y());
        if (open && c == column) {
            // The smallest pixel y is the highest value.
            top = std::min(top, y);
            continue;
        }
        // A column's peak is written once the next column begins. Two columns 5 and 6 with tops 40
        // and 30 over base 100 give (5,100), (5,40), (6,30), (6,100).
        if (open)
            area << QPointF(column, top);
        else
            area << QPointF(c, base);
        open = true;
        column = c;
        top = y;
    }
    if (open)
        area << QPointF(column, top) << QPointF(column, base);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush());
    painter->drawPolygon(area);
    painter->restore();
    PlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
}

PlotSeizuresICU::PlotSeizuresICU(QWidget *parent) : PlotTimeSeriesBase(parent)
{
}

PlotSeizuresICU::~PlotSeizuresICU()
{
    // Deleting the item detaches it, so the plot does not delete it a second time.
    delete itemThreshold;
}

void PlotSeizuresICU::axisTicks(double t, QList<double> &major, double &upper)
{
    if (t >= 1.0) {
        upper = 1.2;
        major = {0, t, 1.2};
    } else if (t <= 0) {
        upper = 1.0;
        major = {t, 1.0};
    } else {
        // Three times the threshold, rounded up to a tenth and capped at 1: 0.18 gives 0.6, while
        // 0.75 would give 2.3 and becomes 1.0.
        const double c = std::ceil(t * 3.0 * 10.0) / 10.0;
        upper = c > 1.0 ? 1.0 : c;
        major = {0, t, upper};
    }
}

void PlotSeizuresICU::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawSeizuresICUY(threshold));
    QList<double> major;
    double upper = 1.0;
    axisTicks(threshold, major, upper);
    setAxisScale(QwtPlot::yLeft, 0, upper, 0);
    applyYScaleDiv(yScaleDiv, major.first(), major.last(), major, {0}, {0});

    // Curve and band are created once, so the method can run again after a change of settings.
    if (!curve) {
        curve = new PlotCurveICU(QString());
        curve->attach(this);
    }
    auto region = outputConfig.channelMap.find(regionIndex);
    QString name = region == outputConfig.channelMap.end() ? QString() : region->second;
    name.remove(QStringLiteral("_NODATA_"));
    setUpCurveAndNotice(QColor(100, 100, 100), tr("No probability data available for region %1.").arg(name));
    // Has to follow the call above, which is handed grey; otherwise a repeated set-up would lose
    // the chosen colour.
    if (fillCurve)
        setColor(curveColor);

    if (!itemThreshold) {
        itemThreshold = new QwtPlotShapeItem(noDataLabel->text().text());
        itemThreshold->attach(this);
    }
    itemThreshold->setItemAttribute(QwtPlotItem::Legend, true);
    itemThreshold->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    itemThreshold->setRenderThreadCount(0);
    itemThreshold->setShape(ShapeFactoryVeltri::createShape(ShapeFactoryVeltri::Rectangle, {}, QPointF(xOffset, 0),
                                                            QSizeF(visibleUpper, threshold)));
    itemThreshold->setZ(101);
    itemThreshold->setVisible(thresholdVisible);
    const QColor band(204, 204, 204, 150);
    itemThreshold->setPen(QPen(QBrush(band), 0, Qt::SolidLine));
    itemThreshold->setBrush(QBrush(band, Qt::SolidPattern));
}

void PlotSeizuresICU::updateCurve(const std::vector<double *> &rows, double *times, int count)
{
    // A region without data has no buffer row worth reading; the note stands instead.
    if (channelHasNoData())
        count = 0;
    setCurveData(rows, times, count);
}

void PlotSeizuresICU::updateProcessedShape()
{
    // Sets the band's width to the span from patientBegin to patientEnd; if that cannot be
    // computed, the band stays as it was.
    double width = 0;
    if (!itemThreshold || !secondsBetween(patientBegin, patientEnd, width))
        return;
    itemThreshold->setShape(ShapeFactoryVeltri::createShape(ShapeFactoryVeltri::Rectangle, {}, QPointF(xOffset, 0),
                                                            QSizeF(width, threshold)));
}

void PlotSeizuresICU::setPlotTitle(QString title)
{
    setTitle(trendPlotTitle(title));
}

void PlotSeizuresICU::setColor(const QColor &colour)
{
    // Kept even without a curve, so that initializeYAxis can apply it later.
    curveColor = colour;
    fillCurve = true;
    if (!curve)
        return;
    curve->setBrush(QBrush(colour, Qt::SolidPattern));
    curve->setPen(QPen(QBrush(colour.darker(150)), 0, Qt::SolidLine));
}
