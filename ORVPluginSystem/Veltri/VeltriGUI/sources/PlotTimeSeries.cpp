/*
 * Draws curves of sampled values that break wherever a value is NaN, and sets up the voltage and
 * heart rate plots that use them. Long series are reduced to at most four points per pixel column,
 * and shorter ones go to Qwt one unbroken stretch at a time. setCurveData lets the curve read the
 * caller's arrays directly without copying them, so they must stay alive, and the call must be
 * repeated whenever the arrays are replaced. A channel without data shows a notice instead of the
 * grid.
 */
#include "PlotTimeSeries.h"

#include <qwt_point_data.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A channel whose text in channelMap contains this mark counts as having no data.
const QString noDataMark = QStringLiteral("_NODATA_");

} // namespace

void PlotCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &canvasRect, int from, int to) const
{
    const QwtSeriesData<QPointF> &points = *data();
    // Below four points per pixel the reduction would gain little. On a canvas 800 pixels wide it
    // starts at 3200 points.
    if (to - from < 4 * int(canvasRect.width()) || to <= from) {
        drawStretches(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // The x values grow with the index: find the visible part, one point beyond on each side.
    auto firstAtOrAfter = [&](double x) {
        // Binary search for the first index whose x is not below the wanted one. It returns to + 1
        // if all points lie before it, which the limits below bring back into range.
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
    const int begin = std::max(from, firstAtOrAfter(xMap.invTransform(canvasRect.left())) - 1);
    const int end = std::min(to, firstAtOrAfter(xMap.invTransform(canvasRect.right())));
    // Per pixel column the first, the lowest, the highest and the last point, in the order of
    // the data, at their own positions rounded as Qwt rounds the points it draws.
    QPolygonF line;
    line.reserve(4 * int(canvasRect.width()) + 8);
    struct Point
    {
        int index;
        int y;
    };
    int column = 0;
    bool open = false;
    Point first{}, low{}, high{}, last{};
    auto flush = [&] {
        // One sample can fill several of these roles, so the four are sorted by index and repeats
        // are dropped. In a steadily falling or rising column first and last are also the
        // extremes, and two points remain.
        Point kept[4] = {first, low, high, last};
        std::sort(kept, kept + 4, [](const Point &a, const Point &b) { return a.index < b.index; });
        for (int k = 0; k < 4; ++k)
            if (k == 0 || kept[k].index != kept[k - 1].index)
                line << QPointF(column, kept[k].y);
    };
    // The buffer's arrays straight, when the curve points at them, instead of a call per point.
    const auto *raw = dynamic_cast<const QwtCPointerData *>(&points);
    const double *xs = raw ? raw->xData() : nullptr;
    const double *ys = raw ? raw->yData() : nullptr;
    for (int i = begin; i <= end; ++i) {
        // Curves that do not point at raw arrays go through sample(), which works for any kind of
        // series data.
        const QPointF sample = raw ? QPointF(xs[i], ys[i]) : points.sample(size_t(i));
        if (std::isnan(sample.y())) {
            // No value: the line so far ends at the last point before.
            if (open)
                flush();
            // Closing the column makes the next value start afresh, even if it falls in the same
            // pixel column. Together with clearing the line this keeps the gap from being bridged.
            open = false;
            if (!line.isEmpty())
                painter->drawPolyline(line);
            line.clear();
            continue;
        }
        const int c = qRound(xMap.transform(sample.x()));
        const Point p{i, qRound(yMap.transform(sample.y()))};
        if (!open || c != column) {
            if (open)
                flush();
            open = true;
            column = c;
            first = low = high = last = p;
            continue;
        }
        // Painter coordinates usually grow downwards, so low is then the upper end on screen. This
        // does not matter, since both extremes are kept.
        if (p.y < low.y)
            low = p;
        if (p.y > high.y)
            high = p;
        last = p;
    }
    if (open)
        flush();
    painter->drawPolyline(line);
}

void PlotCurve::drawStretches(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                              const QRectF &canvasRect, int from, int to) const
{
    const QwtSeriesData<QPointF> &points = *data();
    const auto *raw = dynamic_cast<const QwtCPointerData *>(&points);
    const double *ys = raw ? raw->yData() : nullptr;
    // first is the start of the current stretch, or -1 between stretches. For indices 0 to 9 with
    // NaN at 4, Qwt draws 0 to 3 and then 5 to 9. Both ends are inclusive, hence i - 1.
    int first = -1;
    for (int i = from; i <= to; ++i) {
        const double y = ys ? ys[i] : points.sample(size_t(i)).y();
        if (!std::isnan(y)) {
            if (first < 0)
                first = i;
            continue;
        }
        if (first >= 0)
            QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, first, i - 1);
        first = -1;
    }
    // A stretch that reaches the last point meets no NaN to end it and is drawn here.
    if (first >= 0)
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, first, to);
}

QwtText ScaleDrawAEEGY::label(double value) const
{
    // The scale is linear at the bottom and logarithmic above. A tick at 5 reads 5 uV, while one
    // at 10 * log10(50), about 16.99, is converted back to 50 uV. The limit of about 12.79 lies
    // between the last linear tick, 10, and the first logarithmic one, about 13.01.
    const double shown = value >= 10 * std::log10(19.0) ? std::pow(10.0, value / 10) : value;
    return QwtText(QString::number(shown, 'g', 6) + QStringLiteral(" uV"));
}

QwtText ScaleDrawHRY::label(double value) const
{
    // The lowest tick, 25, gets no text. The next one, 40, is the first with a label.
    if (value > 36)
        return QwtText(QString::number(value, 'g', 6) + QStringLiteral(" bpm"));
    return QwtText();
}

PlotTimeSeriesBase::PlotTimeSeriesBase(QWidget *parent) : PlotBase(parent) {}

PlotTimeSeriesBase::~PlotTimeSeriesBase()
{
    delete yScaleDiv;
}

bool PlotTimeSeriesBase::init()
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    return true;
}

bool PlotTimeSeriesBase::channelHasNoData() const
{
    auto it = outputConfig.channelMap.find(channelIndex);
    // A channel missing from the map is treated like one that carries the mark.
    return it == outputConfig.channelMap.end() || it->second.contains(noDataMark);
}

void PlotTimeSeriesBase::setUpCurveAndNotice(const QColor &color, const QString &notice)
{
    // The curve and the label are created once and reused when the axis is set up again. Colour,
    // text and visibility are applied anew each time.
    if (!curve) {
        curve = new PlotCurve(QString());
        curve->attach(this);
    }
    curve->color = color;
    curve->setPen(QPen(color, 0, Qt::SolidLine));
    curve->setVisible(true);
    curve->setZ(100);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    if (!noDataLabel) {
        noDataLabel = new QwtPlotTextLabel;
        noDataLabel->attach(this);
    }
    QwtText text(notice);
    text.setRenderFlags(Qt::AlignHCenter);
    QFont font;
    font.setWeight(75);
    text.setFont(font);
    text.setColor(QColor(180, 0, 0));
    noDataLabel->setText(text);
    setColoring();
    const bool noData = channelHasNoData();
    if (grid)
        grid->setVisible(!noData);
    noDataLabel->setVisible(noData);
}

void PlotTimeSeriesBase::setCurveData(const std::vector<double *> &rows, double *timeData, int count)
{
    if (!curve)
        return;
    // With an invalid channel, a missing array or no values, the curve gets an empty series. It
    // then no longer points at arrays from an earlier call, which may have been freed.
    if (channelIndex < 0 || channelIndex >= int(rows.size()) || !rows[size_t(channelIndex)] || !timeData ||
        count <= 0)
        curve->setSamples(QVector<QPointF>());
    else
        curve->setRawSamples(timeData, rows[size_t(channelIndex)], count);
    replotMerged();
}

void PlotAEEGLR::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    const double top = 10 * std::log10(400.0);
    setAxisScale(QwtPlot::yLeft, 0, top);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawAEEGY);
    // The first three ticks are plain values, and from 20 on they are 10 times the logarithm. The
    // top, 10 * log10(400), is about 26.02.
    applyYScaleDiv(yScaleDiv, 0, top,
                   {0, 5, 10, 10 * std::log10(20.0), 10 * std::log10(50.0), 10 * std::log10(200.0), top}, {0},
                   {0});
    auto it = outputConfig.channelMap.find(channelIndex);
    QString region = it == outputConfig.channelMap.end() ? QString() : it->second;
    // The mark is internal and is taken out of the region name before the notice shows it.
    region.remove(QStringLiteral("_NODATA_"));
    setUpCurveAndNotice(QColor(52, 59, 143), tr("No EEG data available for region %1.").arg(region));
}

void PlotAEEGLR::setLabelText(QString text)
{
    // Only the plot of channel 0 takes the title, and the other channels ignore the call.
    if (channelIndex == 0)
        setTitle(trendPlotTitle(text));
}

void PlotHeartRate::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 180);
    setAxisScaleDraw(QwtPlot::yLeft, new ScaleDrawHRY);
    applyYScaleDiv(yScaleDiv, 25, 180, {25, 40, 60, 120, 180}, {0}, {0});
    setUpCurveAndNotice(QColor(100, 100, 100), tr("No ECG data available."));
}

void PlotHeartRate::setPlotTitle(QString text)
{
    setTitle(trendPlotTitle(text));
}
