#include "EEGPlot.h"
#include "EEGPlotTimeLine.h"

#include "EncryptedJsonSettings.h"
#include "OnWorkers.h"
#include "SettingsPaths.h"

#include <qwt_painter.h>
#include <qwt_plot_canvas.h>
#include <qwt_point_data.h>
#include <qwt_scale_map.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_symbol.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QResizeEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace pt = boost::posix_time;

namespace {

constexpr int groupGapUnits = 20;
// uV per cm of the ECG signal type of a new montage.
constexpr double defaultEcgSensitivity = 700.0;

pt::ptime addSeconds(const pt::ptime &base, double seconds)
{
    if (base.is_special())
        return base;
    return base + pt::microseconds(static_cast<qint64>(seconds * 1000000.0));
}

int microsOf(const pt::ptime &t)
{
    if (t.is_special())
        return 0;
    return static_cast<int>(t.time_of_day().fractional_seconds() * (1000000 / pt::time_duration::ticks_per_second()));
}

// std::lround for the bounded values of a paint, without a library call per point: the cast
// truncates and the remainder (exact below 2^52) decides the half-away-from-zero step.
inline int roundToPixel(double v)
{
    // Without branches: the rest of a sample's position is as good as random, and a mispredicted
    // jump per point cost more than the arithmetic.
    const int t = static_cast<int>(v);
    const double rest = v - static_cast<double>(t);
    return t + static_cast<int>(rest >= 0.5) - static_cast<int>(rest <= -0.5);
}

// A value minus itself is zero only when it is finite: NaN and infinities are drawn at 0.
inline double boundedOrZero(double v)
{
    const double bounded = qBound(-1.0e6, v, 1.0e6);
    return v - v == 0.0 ? bounded : 0.0;
}

// Values [from, to] at `values` on a linear map p1 + (v - s1) * scale.
struct MappedSpan
{
    const double *values = nullptr;
    int from = 0;
    int to = -1;
    double p1 = 0.0;
    double s1 = 0.0;
    double scale = 0.0;
    bool operator==(const MappedSpan &o) const
    {
        return values == o.values && from == o.from && to == o.to && p1 == o.p1 && s1 == o.s1 && scale == o.scale;
    }
};

// The linear map of a scale map without a transformation.
MappedSpan spanOn(const QwtScaleMap &map, const double *values, int from, int to)
{
    const double p1 = map.p1(), s1 = map.s1();
    return {values, from, to, p1, s1, map.s2() != s1 ? (map.p2() - p1) / (map.s2() - s1) : 1.0};
}

// The points of the curve being drawn, reused by every curve and from paint to paint (curves
// are drawn one after the other, on the GUI thread): no allocation once a page of this width has
// been drawn, and one set for all channels instead of one per channel.
struct CurveScratch
{
    std::vector<QPoint> mapped;
    QPolygon pixels;
    std::vector<QRect> runs;
    // The x pixels of the times `columnsOn` (from their first to their last), placed by the
    // first curve of a drawing of the plot's items and used by every other curve of it: the
    // curves of a view share their times. A new drawing (counted by drawing) places them again,
    // as the times may have changed in between; a curve drawn on its own, outside a drawing of
    // the plot's items, places its own.
    std::vector<int> columns;
    bool drawingOpen = false;
    unsigned int drawing = 0;
    unsigned int columnsDrawing = 0;
    MappedSpan columnsOn;
    // The pixels of the curves a drawing of the plot's items reaches, placed side by side on a
    // few threads before the first is drawn (see EEGPlot::drawItems); entries [0, planned) are
    // those of the drawing `plannedDrawing`.
    struct PlannedCurve
    {
        const EEGCurve *curve = nullptr;
        MappedSpan x;
        MappedSpan y;
        std::vector<QPoint> points;
        int pointCount = 0;
        std::vector<QRect> runs;
        int runCount = -1;
    };
    std::vector<PlannedCurve> plan;
    size_t planned = 0;
    unsigned int plannedDrawing = 0;
    std::vector<std::vector<QPoint>> workerMapped;
};

CurveScratch &curveScratch()
{
    static thread_local CurveScratch scratch;
    return scratch;
}

// The x pixel of time i of `x`.
inline int columnOf(const MappedSpan &x, int i)
{
    return roundToPixel(qBound(-1.0e6, x.p1 + (x.values[i] - x.s1) * x.scale, 1.0e6));
}

// The x pixels of the times `x` (see CurveScratch::columns).
const int *columnsOf(CurveScratch &scratch, const MappedSpan &x)
{
    if (scratch.drawingOpen && scratch.columnsDrawing == scratch.drawing && scratch.columnsOn == x)
        return scratch.columns.data();
    const size_t count = static_cast<size_t>(x.to - x.from + 1);
    if (scratch.columns.size() < count)
        scratch.columns.resize(count);
    int *column = scratch.columns.data();
    for (int i = x.from; i <= x.to; ++i)
        column[i - x.from] = columnOf(x, i);
    scratch.columnsDrawing = scratch.drawing;
    scratch.columnsOn = x;
    return column;
}

// The points of a curve on its pixels: x from the shared columns of its times, y its values `y`.
void placePoints(const int *columns, const MappedSpan &y, QPoint *at)
{
    for (int i = y.from; i <= y.to; ++i) {
        const double yValue = y.p1 + (y.values[i] - y.s1) * y.scale;
        at[i - y.from] = QPoint(columns[i - y.from], roundToPixel(boundedOrZero(yValue)));
    }
}

// Per pixel column of the placed points at[0, count) its first, lowest, highest and last
// point, in `out` (room for 4 x count); gives their number.
int columnPoints(const QPoint *at, int count, QPoint *out)
{
    int n = 0;
    int column = INT_MIN;
    int first = 0;
    int low = 0;
    int high = 0;
    int last = 0;
    const auto flush = [&]() {
        out[n++] = QPoint(column, first);
        if (low != first && low != last)
            out[n++] = QPoint(column, low);
        if (high != first && high != last && high != low)
            out[n++] = QPoint(column, high);
        if (last != first)
            out[n++] = QPoint(column, last);
    };
    for (int k = 0; k < count; ++k) {
        const int x = at[k].x();
        const int y = at[k].y();
        if (x != column) {
            if (column != INT_MIN)
                flush();
            column = x;
            first = low = high = last = y;
        } else {
            low = qMin(low, y);
            high = qMax(high, y);
            last = y;
        }
    }
    flush();
    return n;
}

// The pixels a thin solid line through the column points p[0, n) sets, as one run per column
// (room for n); -1 where a column between two holds no point, which needs the stroke itself.
int columnRuns(const QPoint *p, int n, QRect *run)
{
    int r = 0;
    for (int i = 0; i < n;) {
        const int x = p[i].x();
        int low = p[i].y();
        int high = low;
        int j = i + 1;
        for (; j < n && p[j].x() == x; ++j) {
            low = qMin(low, p[j].y());
            high = qMax(high, p[j].y());
        }
        if (j < n) {
            if (p[j].x() != x + 1)
                return -1;
            // The step to the next column's first point: the stroker sets every pixel of that
            // step in this column but the next point's own row, which the next column's run has.
            const int last = p[j - 1].y();
            const int next = p[j].y();
            if (next > last)
                high = qMax(high, next - 1);
            else if (next < last)
                low = qMin(low, next + 1);
        }
        run[r++] = QRect(x, low, 1, high - low + 1);
        i = j;
    }
    return r;
}

// Whether a painter's transformation only moves by whole pixels (within reach), and by how much.
bool wholePixelMove(const QTransform &move, QPoint &by)
{
    if (move.type() > QTransform::TxTranslate || move.dx() != std::floor(move.dx()) || move.dy() != std::floor(move.dy())
        || std::fabs(move.dx()) > 1.0e6 || std::fabs(move.dy()) > 1.0e6)
        return false;
    by = QPoint(static_cast<int>(move.dx()), static_cast<int>(move.dy()));
    return true;
}

// A pen whose line through points in every pixel column sets one run of pixels per column.
bool thinSolidPen(const QPen &pen)
{
    return pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.brush().style() == Qt::SolidPattern;
}

// Runs of one pixel column written straight into the picture being painted, where that sets the
// pixels the raster engine's fill of the same rectangles would: an opaque colour drawn over (or
// in place of) what is there, into a picture of 32-bit pixels that the painter paints itself (a
// picture or a pixmap, not a widget, whose engine clips to its region on its own), moved by whole
// pixels, clipped by at most one rectangle. The engine fills such rectangles a row at a time,
// which for runs one pixel wide cost far more than setting the pixels.
bool writeRunsIntoPicture(QPainter *painter, const QRect *runs, int count, const QColor &colour)
{
    QPaintEngine *engine = painter->paintEngine();
    QPaintDevice *target = engine ? engine->paintDevice() : nullptr;
    const QPaintDevice *device = painter->device();
    if (!target || target->devType() != QInternal::Image || !device
        || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap)
        || !engine->systemClip().isEmpty() || colour.alpha() != 255 || painter->opacity() != 1.0
        || (painter->compositionMode() != QPainter::CompositionMode_SourceOver
            && painter->compositionMode() != QPainter::CompositionMode_Source))
        return false;
    auto *image = static_cast<QImage *>(target);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    QPoint by;
    if (!wholePixelMove(painter->deviceTransform(), by))
        return false;
    const int dx = by.x();
    const int dy = by.y();
    QRect bounds = image->rect();
    if (painter->hasClipping()) {
        const QRegion clip = painter->clipRegion();
        if (clip.rectCount() > 1)
            return false;
        bounds &= clip.boundingRect().translated(dx, dy);
    }
    if (bounds.isEmpty())
        return true;
    // The constant pointer: the engine paints into these very pixels, which a detaching copy
    // would take away from it.
    uchar *pixels = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    const quint32 value = colour.rgba();
    for (int i = 0; i < count; ++i) {
        const int x = runs[i].x() + dx;
        if (x < bounds.left() || x > bounds.right())
            continue;
        const int from = qMax(runs[i].top() + dy, bounds.top());
        const int to = qMin(runs[i].bottom() + dy, bounds.bottom());
        uchar *at = pixels + static_cast<qsizetype>(from) * stride + static_cast<qsizetype>(x) * 4;
        for (int y = from; y <= to; ++y, at += stride)
            *reinterpret_cast<quint32 *>(at) = value;
    }
    return true;
}

}  // namespace

bool EEGCurve::mayReach(const double *ys, int from, int to, const QwtScaleMap &yMap, const QRectF &clip,
                        double penWidth) const
{
    // A channel wholly above or below what is being painted (most channels of a tall view
    // inside its scroll area) sets no pixel there: its lowest and highest value tell, before any
    // point is placed. Values that are no numbers are gaps, drawn nowhere, and reach nothing; a
    // pen wider than a pixel reaches a little further. The range is the one found for at least
    // these points when they were calculated, or looked for now.
    const EEGPlotBuffer::ValueRange *known = rangeBuffer ? rangeBuffer->displayRange(rangeChannel) : nullptr;
    const EEGPlotBuffer::ValueRange range =
        known && known->values == ys && from >= 0 && to < known->count
            ? *known
            : EEGPlotBuffer::rangeOf(to - from + 1, [ys, from](int k) { return ys[from + k]; });
    const auto pixel = [&yMap](double y) { return roundToPixel(boundedOrZero(yMap.transform(y))); };
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (const double y : {range.lowest, range.highest}) {
        if (y - y != 0.0)
            continue;
        top = qMin(top, pixel(y));
        bottom = qMax(bottom, pixel(y));
    }
    const double reach = qMax(1.0, penWidth) + 1.0;
    return top <= bottom && bottom + reach >= clip.top() && top - reach <= clip.bottom();
}

bool EEGCurve::holdsUnplaced(const double *ys, int from, int to) const
{
    const EEGPlotBuffer::ValueRange *known = rangeBuffer ? rangeBuffer->displayRange(rangeChannel) : nullptr;
    if (known && known->values == ys && from >= 0 && to < known->count && !known->unplaced)
        return false;
    for (int i = from; i <= to; ++i)
        if (ys[i] - ys[i] != 0.0)
            return true;
    return false;
}

void EEGCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                         int from, int to) const
{
    const auto *raw = dynamic_cast<const QwtCPointerData *>(data());
    if (!raw || to <= from) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const double *xs = raw->xData();
    const double *ys = raw->yData();
    if (holdsUnplaced(ys, from, to)) {
        // Missing samples (no number) are a gap in the curve: each stretch of values is drawn
        // on its own, a lone value as its point.
        for (int i = from; i <= to;) {
            while (i <= to && ys[i] - ys[i] != 0.0)
                ++i;
            int j = i;
            while (j < to && ys[j + 1] - ys[j + 1] == 0.0)
                ++j;
            if (j > i)
                drawLines(painter, xMap, yMap, canvasRect, i, j);
            else if (i <= to)
                painter->drawPoint(roundToPixel(qBound(-1.0e6, xMap.transform(xs[i]), 1.0e6)),
                                   roundToPixel(boundedOrZero(yMap.transform(ys[i]))));
            i = j + 1;
        }
        return;
    }
    const int count = to - from + 1;
    if (painter->hasClipping() && !mayReach(ys, from, to, yMap, painter->clipBoundingRect(), painter->pen().widthF()))
        return;
    // The linear maps of the view are applied inline; a map with a transformation goes through Qwt.
    // Positions first, in a loop without jumps; then the columns, over whole pixels.
    CurveScratch &scratch = curveScratch();
    if (!xMap.transformation() && !yMap.transformation()) {
        const MappedSpan x = spanOn(xMap, xs, from, to);
        const MappedSpan y = spanOn(yMap, ys, from, to);
        const int *columns = columnsOf(scratch, x);
        // Placed already for this drawing, on the same maps.
        if (scratch.drawingOpen && scratch.plannedDrawing == scratch.drawing) {
            for (size_t p = 0; p < scratch.planned; ++p) {
                const CurveScratch::PlannedCurve &c = scratch.plan[p];
                if (c.curve != this || !(c.x == x) || !(c.y == y))
                    continue;
                if (!drawColumnRuns(painter, c.points.data(), c.pointCount, c.runs.data(), c.runCount))
                    painter->drawPolyline(c.points.data(), c.pointCount);
                return;
            }
        }
        if (scratch.mapped.size() < static_cast<size_t>(count))
            scratch.mapped.resize(static_cast<size_t>(count));
        placePoints(columns, y, scratch.mapped.data());
    } else {
        if (scratch.mapped.size() < static_cast<size_t>(count))
            scratch.mapped.resize(static_cast<size_t>(count));
        QPoint *at = scratch.mapped.data();
        for (int i = from; i <= to; ++i)
            at[i - from] = QPoint(roundToPixel(qBound(-1.0e6, xMap.transform(xs[i]), 1.0e6)),
                                  roundToPixel(boundedOrZero(yMap.transform(ys[i]))));
    }
    if (scratch.pixels.size() < 4 * count)
        scratch.pixels.resize(4 * count);
    QPoint *out = scratch.pixels.data();
    const int n = columnPoints(scratch.mapped.data(), count, out);
    if (!drawColumnRuns(painter, out, n, nullptr, 0))
        painter->drawPolyline(out, n);
}

bool EEGCurve::drawColumnRuns(QPainter *painter, const QPoint *p, int n, const QRect *placed, int placedCount) const
{
    // Only where the runs set exactly the pixels of the line: a thin solid cosmetic pen on the
    // raster engine without antialiasing or scaling, and a point in every pixel column.
    if (n < 2 || painter->testRenderHint(QPainter::Antialiasing) || !painter->paintEngine()
        || painter->paintEngine()->type() != QPaintEngine::Raster
        || painter->transform().type() > QTransform::TxTranslate)
        return false;
    const QPen pen = painter->pen();
    if (!thinSolidPen(pen))
        return false;
    const QRect *run = placed;
    int r = placedCount;
    if (!placed) {
        CurveScratch &scratch = curveScratch();
        if (scratch.runs.size() < static_cast<size_t>(n))
            scratch.runs.resize(static_cast<size_t>(n));
        r = columnRuns(p, n, scratch.runs.data());
        run = scratch.runs.data();
    }
    if (r < 0)
        return false;
    if (writeRunsIntoPicture(painter, run, r, pen.color()))
        return true;
    const QBrush brush = painter->brush();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.brush());
    painter->drawRects(run, r);
    painter->setBrush(brush);
    painter->setPen(pen);
    return true;
}

EEGPlotCanvas::EEGPlotCanvas(QwtPlot *plot) : QwtPlotCanvas(plot) {}

void EEGPlotCanvas::replot()
{
    storeValid = false;
    QwtPlotCanvas::replot();
}

bool EEGPlotCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::PolishRequest || event->type() == QEvent::StyleChange)
        storeValid = false;
    return QwtPlotCanvas::event(event);
}

void EEGPlotCanvas::resizeEvent(QResizeEvent *event)
{
    storeValid = false;
    QwtPlotCanvas::resizeEvent(event);
}

void EEGPlotCanvas::paintEvent(QPaintEvent *event)
{
    // A canvas with rounded borders needs its base's clipping; ours has none.
    if (!testPaintAttribute(QwtPlotCanvas::BackingStore) || borderRadius() > 0.0 || !plot()) {
        QwtPlotCanvas::paintEvent(event);
        return;
    }
    const QRect asked = event->rect() & rect();
    QPainter painter(this);
    painter.setClipRegion(event->region());
    bool copied = false;
    if (!storeValid || !storeRect.contains(asked)) {
        storeRect = (visibleRegion().boundingRect() | asked) & rect();
        if (storeRect.isEmpty())
            return;
        if (store.isNull() || store.size() != storeRect.size() * store.devicePixelRatio()
            || store.devicePixelRatio() != devicePixelRatioF())
            store = QwtPainter::backingStore(this, storeRect.size());
        if (!paintStoreInBands(painter, event->region(), copied)) {
            QwtPainter::fillPixmap(this, store, storeRect.topLeft());
            QPainter p(&store);
            p.translate(-storeRect.topLeft());
            p.setClipRect(contentsRect() & storeRect);
            plot()->drawCanvas(&p);
            if (frameWidth() > 0)
                drawBorder(&p);
        }
        storeValid = true;
    }
    if (!copied)
        painter.drawPixmap(storeRect.topLeft(), store);
    if (hasFocus() && focusIndicator() == QwtPlotCanvas::CanvasFocusIndicator)
        drawFocusIndicator(&painter);
}

EEGPlotMagnifier::EEGPlotMagnifier(QWidget *canvas) : QwtPlotMagnifier(canvas)
{
    setMouseFactor(0.33);
    setWheelFactor(0.33);
    setAxisEnabled(QwtPlot::xBottom, true);
    setAxisEnabled(QwtPlot::yLeft, false);
    setEnabled(false);
}

void EEGPlotMagnifier::slot_xResolutionChanged(double val)
{
    requestedValue = val;
    const double factor = currentValue != 0.0 ? val / currentValue : 1.0;
    rescale(factor);
    if (factor != 1.0 && factor != 0.0)
        emit sig_maybeRequestData(factor);
    currentValue = val;
}

void EEGPlotMagnifier::rescale(double factor)
{
    QwtPlot *p = plot();
    if (!p)
        return;
    factor = std::fabs(factor);
    if (factor == 1.0 || factor == 0.0)
        return;
    requestedValue = currentValue * factor;
    if (requestedValue < 0.01) {
        requestedValue = 0.01;
        factor = 0.01 / currentValue;
    } else if (requestedValue > 1.0) {
        requestedValue = 1.0;
        factor = 1.0 / currentValue;
    }
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    const QwtScaleDiv &div = p->axisScaleDiv(QwtPlot::xBottom);
    const double centre = div.lowerBound() + div.range() / 2.0;
    const double half = div.range() / 2.0 * factor;
    p->setAxisScale(QwtPlot::xBottom, centre - half, centre + half);
    p->setAutoReplot(autoReplot);
    p->replot();
    currentValue = requestedValue;
}

EEGPlot::EEGPlot(QWidget *parent, int width, quint64 id) : QwtPlot(parent), plotID(id), desktopWidth(width)
{
}

namespace {

// Before a drawing of the plot's items: the pixels of the curves that reach the part being
// painted, on linear maps and the shared columns of their times, placed side by side on a few
// threads (each curve's alone, as its drawLines would place them); drawing them is left to the
// items' own order. Nothing is placed for a drawing of a few curves or points.
void planCurves(const QwtPlot *plot, CurveScratch &scratch, QPainter *painter, const QwtScaleMap maps[QwtPlot::axisCnt])
{
    scratch.planned = 0;
    scratch.plannedDrawing = scratch.drawing;
    if (!painter->hasClipping())
        return;
    const QRectF clip = painter->clipBoundingRect();
    const int *columns = nullptr;
    MappedSpan times;
    size_t points = 0;
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        const auto *curve = dynamic_cast<const EEGCurve *>(item);
        const auto *raw = curve ? dynamic_cast<const QwtCPointerData *>(curve->data()) : nullptr;
        const int to = raw ? static_cast<int>(raw->size()) - 1 : -1;
        if (!raw || !curve->isVisible() || to < 1)
            continue;
        const QwtScaleMap &xMap = maps[curve->xAxis()];
        const QwtScaleMap &yMap = maps[curve->yAxis()];
        if (xMap.transformation() || yMap.transformation())
            continue;
        if (!curve->mayReach(raw->yData(), 0, to, yMap, clip, curve->pen().widthF()))
            continue;
        // Only curves on the columns of the first one's times.
        const MappedSpan x = spanOn(xMap, raw->xData(), 0, to);
        if (!columns) {
            columns = columnsOf(scratch, x);
            times = x;
        } else if (!(x == times)) {
            continue;
        }
        if (scratch.plan.size() <= scratch.planned)
            scratch.plan.resize(scratch.planned + 1);
        CurveScratch::PlannedCurve &c = scratch.plan[scratch.planned++];
        c.curve = curve;
        c.x = x;
        c.y = spanOn(yMap, raw->yData(), 0, to);
        points += static_cast<size_t>(to + 1);
    }
    const size_t workers = workersFor(scratch.planned);
    if (workers < 2 || points < 50000) {
        scratch.planned = 0;
        return;
    }
    // Memory is taken here, on this thread, not on the workers (whose allocations would stay
    // in heaps of their own): per worker room for a curve's placed points, per curve for its
    // column points (at most four per column its times span, and never more than its points,
    // as each is one of them) and one run per column.
    const size_t count = static_cast<size_t>(times.to + 1);
    const auto [firstColumn, lastColumn] = std::minmax_element(columns, columns + count);
    const size_t spanned = static_cast<size_t>(*lastColumn - *firstColumn) + 1;
    const size_t columnPointRoom = std::min(count, 4 * spanned);
    const size_t runRoom = std::min(count, spanned);
    if (scratch.workerMapped.size() < workers)
        scratch.workerMapped.resize(workers);
    for (size_t w = 0; w < workers; ++w)
        if (scratch.workerMapped[w].size() < count)
            scratch.workerMapped[w].resize(count);
    for (size_t p = 0; p < scratch.planned; ++p) {
        if (scratch.plan[p].points.size() < columnPointRoom)
            scratch.plan[p].points.resize(columnPointRoom);
        if (scratch.plan[p].runs.size() < runRoom)
            scratch.plan[p].runs.resize(runRoom);
    }
    const size_t share = (scratch.planned + workers - 1) / workers;
    onWorkers(workers, [&scratch, columns, share, count](size_t worker) {
        QPoint *at = scratch.workerMapped[worker].data();
        const size_t end = std::min(scratch.planned, (worker + 1) * share);
        for (size_t p = worker * share; p < end; ++p) {
            CurveScratch::PlannedCurve &c = scratch.plan[p];
            placePoints(columns, c.y, at);
            c.pointCount = columnPoints(at, static_cast<int>(count), c.points.data());
            c.runCount = columnRuns(c.points.data(), c.pointCount, c.runs.data());
        }
    });
}

}  // namespace

void EEGPlot::drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const
{
    // A drawing of its own: the curves place their shared x pixels anew (see CurveScratch).
    CurveScratch &scratch = curveScratch();
    ++scratch.drawing;
    scratch.drawingOpen = true;
    planCurves(this, scratch, painter, maps);
    QwtPlot::drawItems(painter, canvasRect, maps);
    scratch.drawingOpen = false;
}

namespace {

// A store smaller than this is drawn by one painter: the bands' hand-over would cost more than
// they save.
constexpr int smallestStoreForBands = 256 * 256;

// The threads that draw a canvas's store in bands: the GUI thread and up to three others, kept
// for the program's life (stores are drawn on the GUI thread only, one at a time); none on a
// machine of one processor.
WorkerCrew *paintCrew()
{
    static WorkerCrew crew(workersFor(4) - 1);
    return crew.size() > 1 ? &crew : nullptr;
}

// A new drawing of the plot's items on this thread's scratch with nothing placed ahead: each curve
// places its own points, sharing the times' columns with the others (see CurveScratch).
CurveScratch &openUnplannedDrawing()
{
    CurveScratch &scratch = curveScratch();
    ++scratch.drawing;
    scratch.drawingOpen = true;
    scratch.planned = 0;
    scratch.plannedDrawing = scratch.drawing;
    return scratch;
}

// An item drawn as the plot draws its items (QwtPlot::drawItems; the high-quality hint it sets
// as well is ignored by this Qt).
void drawItemAsThePlotDoes(QPainter *painter, const QwtPlotItem *item, const QwtScaleMap maps[QwtPlot::axisCnt],
                           const QRectF &canvasRect)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, item->testRenderHint(QwtPlotItem::RenderAntialiased));
    item->draw(painter, maps[item->xAxis()], maps[item->yAxis()], canvasRect);
    painter->restore();
}

// Whether the times `x` fall on pixel columns without a gap and span more than one column: the
// curves on them are drawn as one run of pixels per column (see EEGCurve::drawColumnRuns).
bool columnsWithoutGap(const MappedSpan &x)
{
    int previous = INT_MIN;
    int first = 0;
    for (int i = x.from; i <= x.to; ++i) {
        const int column = columnOf(x, i);
        if (previous == INT_MIN)
            first = column;
        else if (column != previous && column != previous + 1)
            return false;
        previous = column;
    }
    return previous != INT_MIN && previous != first;
}

// A pen of one pixel's width whatever the painter's scale, drawn without antialiasing: the
// raster engine strokes it pixel by pixel along the whole line, its dashes counted from the line's
// start on the picture, so that a clip cuts pixels out of the stroke and moves none of them.
bool cosmeticPen(const QPen &pen)
{
    return pen.style() == Qt::NoPen || (pen.isCosmetic() && pen.widthF() <= 1.0);
}

// The grid of the page (lines across the whole canvas, dashed) drawn by each band on a painter
// of the whole store clipped to the band: every line is then stroked from the same start as by
// one painter, and the band keeps the pixels of its rows. On a picture the size of the band the
// engine would start the lines at the band's border, and their dashes with them.
bool gridDrawnInBands(const QwtPlotItem *item)
{
    const auto *grid = item->rtti() == QwtPlotItem::Rtti_PlotGrid ? dynamic_cast<const QwtPlotGrid *>(item) : nullptr;
    return grid && !item->testRenderHint(QwtPlotItem::RenderAntialiased) && cosmeticPen(grid->majorPen())
           && cosmeticPen(grid->minorPen());
}

// Whether a band of the store may draw the item on a thread of its own and set the pixels one
// painter of the whole store sets there: the grid (see gridDrawnInBands) and a curve of the view
// drawn as runs of pixel columns (a thin solid pen without antialiasing, linear maps, its times
// on columns without a gap), which reads nothing but its own arrays and sets each pixel of a run
// by itself, so that a band's border cuts nothing of it. Strokes of other lines (wider pens,
// antialiased edges), text and symbols (their caches are not shared between threads) are drawn
// on the GUI thread. `checked` and `dense` hold the last times looked at: the curves of a view
// share theirs.
bool drawnInBands(const QwtPlotItem *item, const QwtScaleMap maps[QwtPlot::axisCnt], MappedSpan &checked, bool &dense)
{
    if (gridDrawnInBands(item))
        return !maps[item->xAxis()].transformation() && !maps[item->yAxis()].transformation();
    if (item->rtti() != QwtPlotItem::Rtti_PlotCurve || item->testRenderHint(QwtPlotItem::RenderAntialiased))
        return false;
    const auto *curve = dynamic_cast<const EEGCurve *>(item);
    const auto *raw = curve ? dynamic_cast<const QwtCPointerData *>(curve->data()) : nullptr;
    if (!raw || raw->size() < 2 || curve->style() != QwtPlotCurve::Lines || curve->testCurveAttribute(QwtPlotCurve::Fitted)
        || (curve->symbol() && curve->symbol()->style() != QwtSymbol::NoSymbol) || curve->brush().style() != Qt::NoBrush)
        return false;
    if (!thinSolidPen(curve->pen()))
        return false;
    const QwtScaleMap &xMap = maps[curve->xAxis()];
    if (xMap.transformation() || maps[curve->yAxis()].transformation())
        return false;
    const MappedSpan x = spanOn(xMap, raw->xData(), 0, static_cast<int>(raw->size()) - 1);
    if (!(x == checked)) {
        checked = x;
        dense = columnsWithoutGap(x);
    }
    return dense;
}

// The picture a painter of the screen paints on, where the store can be copied into it row by
// row and set the pixels the painter's drawing of the store would: 32-bit pixels of the raster
// engine, moved by whole pixels, without scaling; `region` is the part of the store it may paint
// (the region asked for within the store, within the system's clip of a widget's painter), on
// the picture's own coordinates.
struct ScreenPicture
{
    uchar *pixels = nullptr;
    int stride = 0;
    QPoint offset;
    QRegion region;
};

bool screenPictureOf(QPainter &painter, const QRegion &asked, const QRect &storeRect, ScreenPicture &screen)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *target = engine ? engine->paintDevice() : nullptr;
    if (!target || engine->type() != QPaintEngine::Raster || target->devType() != QInternal::Image
        || target->devicePixelRatioF() != 1.0)
        return false;
    auto *picture = static_cast<QImage *>(target);
    if (!wholePixelMove(painter.deviceTransform(), screen.offset)
        || (picture->format() != QImage::Format_RGB32 && picture->format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    screen.region = (asked & storeRect).translated(screen.offset) & picture->rect();
    const QRegion system = engine->systemClip();
    if (!system.isEmpty())
        screen.region &= system;
    // The constant pointer: the engine paints into these very pixels, which a detaching copy
    // would take away from it.
    screen.pixels = const_cast<uchar *>(picture->constBits());
    screen.stride = picture->bytesPerLine();
    return true;
}

// The rows [top, bottom) (the screen picture's coordinates) of what `screen` takes of the store,
// copied from the store's pixels `from` (its stride, its top left corner on the canvas).
void copyStoreRows(const uchar *from, int fromStride, const QPoint &storeTopLeft, const ScreenPicture &screen, int top,
                   int bottom)
{
    for (const QRect &r : screen.region) {
        const size_t bytes = static_cast<size_t>(r.width()) * 4;
        for (int y = qMax(r.top(), top); y < qMin(r.bottom() + 1, bottom); ++y) {
            const QPoint at = QPoint(r.left(), y) - screen.offset - storeTopLeft;
            std::memcpy(screen.pixels + static_cast<qsizetype>(y) * screen.stride + static_cast<qsizetype>(r.left()) * 4,
                        from + static_cast<qsizetype>(at.y()) * fromStride + static_cast<qsizetype>(at.x()) * 4, bytes);
        }
    }
}

}  // namespace

bool EEGPlotCanvas::paintStoreInBands(QPainter &screenPainter, const QRegion &asked, bool &copied)
{
    copied = false;
    WorkerCrew *crew = paintCrew();
    const QwtPlot *owner = plot();
    if (!crew || !owner || storeRect.width() * storeRect.height() < smallestStoreForBands
        || store.devicePixelRatio() != 1.0)
        return false;

    QwtScaleMap maps[QwtPlot::axisCnt];
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        maps[axis] = owner->canvasMap(axis);
    paintItems.clear();
    paintInBands.clear();
    MappedSpan checked;
    checked.to = -2;
    bool dense = false;
    bool anyInBands = false;
    for (QwtPlotItem *item : owner->itemList()) {
        if (!item || !item->isVisible())
            continue;
        paintItems.push_back(item);
        paintInBands.push_back(drawnInBands(item, maps, checked, dense));
        anyInBands = anyInBands || paintInBands.back();
    }
    if (!anyInBands)
        return false;

    // The ground: laid by the bands where they draw first and it is one opaque colour (what
    // QwtPainter::fillPixmap then sets), else by the base's own fill first.
    const QBrush &groundBrush = autoFillBackground() ? palette().brush(backgroundRole()) : palette().brush(QPalette::Window);
    const bool groundInBands = paintInBands.front() && !testAttribute(Qt::WA_StyledBackground)
                               && groundBrush.style() == Qt::SolidPattern && groundBrush.isOpaque();
    const QColor groundColour = groundBrush.color();
    if (!groundInBands)
        QwtPainter::fillPixmap(this, store, storeRect.topLeft());

    // The store's own picture, which the bands paint into row by row beside its painter.
    QPainter p(&store);
    QPaintEngine *engine = p.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    auto *picture = device && device->devType() == QInternal::Image ? static_cast<QImage *>(device) : nullptr;
    if (!picture || (picture->format() != QImage::Format_RGB32 && picture->format() != QImage::Format_ARGB32_Premultiplied)
        || picture->size() != storeRect.size()) {
        // Nothing drawn but perhaps the ground, which the drawing by one painter lays again.
        return false;
    }
    // The constant pointer: the painter paints into these very pixels, which a detaching copy
    // would take away from it.
    uchar *pixels = const_cast<uchar *>(picture->constBits());
    const int stride = picture->bytesPerLine();
    const QImage::Format format = picture->format();
    const QRect clip = contentsRect() & storeRect;
    const QRectF canvasRect = contentsRect();
    p.translate(-storeRect.topLeft());
    p.setClipRect(clip);
    // The last round of bands copies its rows to the screen as well, where nothing is drawn after
    // it and the screen's picture takes the store's pixels as they are.
    ScreenPicture screen;
    const bool copyInBands = paintInBands.back() && format == QImage::Format_RGB32 && frameWidth() <= 0
                             && screenPictureOf(screenPainter, asked, storeRect, screen);

    // More bands than threads, taken by whichever is free: a helper that wakes late leaves its
    // share to the others instead of holding them up. About 128 rows each.
    const size_t bands = qBound(crew->size(), static_cast<size_t>(storeRect.height() / 128), 2 * crew->size());
    const auto inBands = [&](bool withGround, size_t from, size_t to, bool copying) {
        crew->run(bands, [&](size_t b) {
            const int top = storeRect.top() + static_cast<int>(storeRect.height() * b / bands);
            const int bottom = storeRect.top() + static_cast<int>(storeRect.height() * (b + 1) / bands);
            const QRect band(storeRect.left(), top, storeRect.width(), bottom - top);
            if (band.isEmpty())
                return;
            {
                QImage part(pixels + static_cast<qsizetype>(band.top() - storeRect.top()) * stride, band.width(),
                            band.height(), stride, format);
                QPainter bp(&part);
                bp.translate(-band.topLeft());
                if (withGround)
                    bp.fillRect(band, groundColour);
                bp.setClipRect(clip & band);
                // A drawing of its own on this thread's scratch (see CurveScratch).
                CurveScratch &scratch = openUnplannedDrawing();
                for (size_t i = from; i < to; ++i) {
                    if (gridDrawnInBands(paintItems[i])) {
                        // On the whole store, clipped to the band; the engine draws at once, so
                        // the curves after it paint over it.
                        QImage whole(pixels, storeRect.width(), storeRect.height(), stride, format);
                        QPainter gp(&whole);
                        gp.translate(-storeRect.topLeft());
                        gp.setClipRect(clip & band);
                        drawItemAsThePlotDoes(&gp, paintItems[i], maps, canvasRect);
                    } else {
                        drawItemAsThePlotDoes(&bp, paintItems[i], maps, canvasRect);
                    }
                }
                scratch.drawingOpen = false;
            }
            if (copying)
                copyStoreRows(pixels, stride, storeRect.topLeft(), screen, band.top() + screen.offset.y(),
                              band.bottom() + 1 + screen.offset.y());
        });
    };
    size_t next = 0;
    while (next < paintItems.size()) {
        CurveScratch &scratch = openUnplannedDrawing();
        for (; next < paintItems.size() && !paintInBands[next]; ++next)
            drawItemAsThePlotDoes(&p, paintItems[next], maps, canvasRect);
        scratch.drawingOpen = false;
        size_t end = next;
        while (end < paintItems.size() && paintInBands[end])
            ++end;
        if (end > next) {
            const bool last = end == paintItems.size();
            inBands(next == 0 && groundInBands, next, end, last && copyInBands);
            copied = last && copyInBands;
        }
        next = end;
    }
    if (frameWidth() > 0)
        drawBorder(&p);
    return true;
}

EEGPlot::~EEGPlot()
{
    destroyMarkers();
    curvesInitialised = false;
    for (auto &group : curves)
        for (EEGCurve *curve : group) {
            curve->detach();
            delete curve;
        }
    curves.clear();
    if (grid) {
        grid->detach();
        delete grid;
    }
    delete yScaleDiv;
    delete xScaleDiv;
    delete buffer;
}

bool EEGPlot::init()
{
    setCanvas(new EEGPlotCanvas(this));
    setAutoReplot(true);
    scalingValues = {{QStringLiteral("EEG"), QStringLiteral("70")}};
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    if (plotCanvas) {
        plotCanvas->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
        // One paint per block: the several scale and data updates of a block each ask for a
        // replot, which then only marks the canvas for the next paint.
        plotCanvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, false);
        plotCanvas->setFrameShadow(QFrame::Plain);
        plotCanvas->setFrameShape(QFrame::NoFrame);
        plotCanvas->setLineWidth(0);
    }
    plotLayout()->setAlignCanvasToScales(true);
    plotLayout()->setSpacing(0);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        plotLayout()->setCanvasMargin(0, axis);
        setAxisAutoScale(axis, false);
    }
    enableAxis(QwtPlot::xBottom, false);
    enableAxis(QwtPlot::yLeft, false);
    try {
        magnifier = new EEGPlotMagnifier(canvas());
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::init() - not able to allocate object.";
        return false;
    }
    axisWidget(QwtPlot::yLeft)->setMinBorderDist(0, 0);
    canvas()->installEventFilter(this);
    slot_updateScrenCalibration();
    if (!connectMagnifier()) {
        qCritical().noquote() << "EEGPlot::init() -> not all connects are sucessful. ";
        return false;
    }
    EncryptedJsonSettings userSettings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    const QString key = QStringLiteral("UserSettings/DefaultPlotSettings/curveDistanceSetting");
    if (userSettings.contains(key)) {
        bool ok = false;
        const double percent = userSettings.value(key).toString().toDouble(&ok);
        if (ok && percent > 0)
            curveDistancePercent = percent;
    }
    return initMarkers();
}

bool EEGPlot::connectMagnifier()
{
    bool ok = true;
    ok &= static_cast<bool>(connect(this, &EEGPlot::sig_xResolutionChanged, magnifier,
                                    &EEGPlotMagnifier::slot_xResolutionChanged));
    ok &= static_cast<bool>(connect(magnifier, &EEGPlotMagnifier::sig_maybeRequestData, this,
                                    &EEGPlot::slot_maybeRequestData));
    return ok;
}

void EEGPlot::setScalingValues(const std::map<QString, QString> &values)
{
    scalingValues = values;
}

void EEGPlot::setChannelSetup(const s_channelSetup &setup)
{
    channelSetup = setup;
}

bool EEGPlot::initializeDataArrays(int maxSamples, int maxChannels)
{
    if (!buffer) {
        try {
            buffer = new EEGPlotBuffer();
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::initializeDataArrays - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return false;
        }
        if (!connect(buffer, &EEGPlotBuffer::sig_terminateApplicationDueCriticalError, this,
                     &EEGPlot::sig_terminateApplicationDueCriticalError)) {
            qCritical().noquote() << "EEGPlot::initializeDataArrays - not all connects successful.";
            emit sig_terminateApplicationDueCriticalError();
            return false;
        }
    }
    if (!buffer->initializeData(maxSamples, maxChannels)) {
        qCritical().noquote() << "Not enough memory for allocating buffers for EEG Plot.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    return true;
}

QColor EEGPlot::channelColorForLabel(const QString &label)
{
    QColor result(Qt::darkGray);
    const int dash = label.indexOf(QLatin1Char('-'));
    const QString prefix = dash < 0 ? label : label.left(dash);
    for (int j = 0; j < 5; ++j) {
        if (prefix.contains(QString::number(2 * j)))
            result = QColor(0, 0, 150);
        else if (prefix.contains(QString::number(2 * j + 1)))
            result = QColor(150, 0, 0);
        else if (prefix.contains(QLatin1Char('z'), Qt::CaseInsensitive))
            result = QColor(50, 50, 50);
        else if (prefix.contains(QStringLiteral("EKG"), Qt::CaseInsensitive))
            result = QColor(169, 169, 169);
        else if (prefix.contains(QStringLiteral("RSH"), Qt::CaseInsensitive))
            result = QColor(Qt::darkGray);
    }
    result.setAlpha(255);
    return result;
}

QColor EEGPlot::curveColor(int groupIndex, const QString &label) const
{
    if (!curveColorsOn)
        return QColor(0, 0, 0, 255);
    if (channelSetup.setupFlags == 1 && groupIndex < static_cast<int>(channelSetup.channelGroups.size()))
        return channelSetup.channelGroups[static_cast<size_t>(groupIndex)].groupColor;
    return channelColorForLabel(label);
}

bool EEGPlot::initializeCurves()
{
    int z = 1;
    curves.clear();
    channelEnabled.clear();
    for (size_t g = 0; g < channelSetup.channelGroups.size(); ++g) {
        curves.emplace_back();
        channelEnabled.emplace_back();
        for (const QString &label : channelSetup.channelGroups[g].channelLabels) {
            EEGCurve *curve = nullptr;
            try {
                curve = new EEGCurve(label);
            } catch (const std::bad_alloc &) {
                qCritical().noquote() << "EEGPlot::initializeCurves - Not enough memory allocating for EEG Curve.";
                emit sig_terminateApplicationDueCriticalError();
                return false;
            }
            curve->baseColor = curveColor(static_cast<int>(g), label);
            curve->setPen(QPen(curve->baseColor, 0, Qt::SolidLine));
            curve->setZ(z++);
            curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
            curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
            curve->attach(this);
            curves.back().push_back(curve);
            channelEnabled.back().push_back(true);
        }
    }
    curvesInitialised = true;
    emit sig_updateLegend(channelSetup);
    return true;
}

bool EEGPlot::rebuildCurves(int channels)
{
    if (buffer) {
        for (int i = 0; i < buffer->allocatedChannels; ++i)
            buffer->setChannelsEnabled(i, true);
    }
    for (auto &group : curves)
        for (EEGCurve *curve : group) {
            curve->detach();
            delete curve;
        }
    curves.clear();
    channelEnabled.clear();
    channelCount = static_cast<unsigned int>(qMax(0, channels));
    return initializeCurves();
}

bool EEGPlot::addGrid()
{
    if (grid)
        return true;
    try {
        grid = new QwtPlotGrid();
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::addGrid - could not allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    grid->setMajorPen(QPen(QBrush(Qt::black), 0, Qt::DashDotDotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->setMinorPen(QPen(QBrush(Qt::gray), 0, Qt::DashDotDotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->enableY(false);
    grid->setZ(0.0);  // below every curve
    grid->enableX(true);
    grid->attach(this);
    return true;
}

double EEGPlot::curveSpacingForHeight(double heightCm, int &gapPerGroup, int &totalGap,
                                      std::vector<int> &offsets) const
{
    return spacingFor(channelCount, heightCm, gapPerGroup, totalGap, offsets);
}

double EEGPlot::spacingFor(unsigned int channels, double heightCm, int &gapPerGroup, int &totalGap,
                           std::vector<int> &offsets) const
{
    gapPerGroup = groupGaps ? groupGapUnits : 0;
    totalGap = static_cast<int>(channelSetup.channelGroups.size()) * gapPerGroup;
    offsets.assign(channels, 0);
    int p = 0;
    for (size_t g = 0; g < channelSetup.channelGroups.size(); ++g) {
        for (size_t c = 0; c < channelSetup.channelGroups[g].channelLabels.size(); ++c, ++p) {
            const int index = static_cast<int>(channels) - 1 - p;
            if (index >= 0)
                offsets[static_cast<size_t>(index)] = static_cast<int>(g) * gapPerGroup;
        }
    }
    return (heightCm * 70.0 - totalGap) / (static_cast<double>(channels) + 1.0);
}

EEGPlotBuffer::DisplayLayout EEGPlot::displayLayoutFor(int columns) const
{
    EEGPlotBuffer::DisplayLayout layout;
    buildScalingFactors(layout.factors);
    layout.factors.resize(static_cast<size_t>(qMax(0, columns)), 1.0);
    int gapPerGroup = 0;
    int totalGap = 0;
    layout.spacing = spacingFor(static_cast<unsigned int>(qMax(0, columns)), canvas()->height() / dotsPerCmY, gapPerGroup,
                                totalGap, layout.groupOffsets);
    layout.totalGap = totalGap;
    if (buffer)
        layout.unlimited = buffer->channelFlags();
    return layout;
}

void EEGPlot::bufferCellsFor(int rows, int columns, int &samples, int &channels) const
{
    samples = buffer ? buffer->allocatedSamples : 0;
    channels = buffer ? buffer->allocatedChannels : 0;
    // A block of more channels than the display allows is refused when it is written.
    if (!buffer || rows < 1 || columns < 1 || columns > maxChannelAllocation)
        return;
    const bool tooSmall = rows > samples || columns > channels;
    const bool tooLarge = samples > 2 * (rows + 10) + 1024 || channels > 2 * columns + 8;
    if (tooSmall || tooLarge) {
        samples = rows + 10;
        channels = columns;
    }
}

bool EEGPlot::readyBlockFor(int rows, int columns, double beginOffset, double endOffset,
                            EEGPlotBuffer::ReadyBlock &ready) const
{
    if (!buffer || !curvesInitialised || rows < 1 || columns < 1)
        return false;
    bufferCellsFor(rows, columns, ready.samples, ready.channels);
    // Cells made anew keep the clipping choices only where they existed: such a block is
    // written as it comes.
    if (ready.samples != buffer->allocatedSamples || ready.channels != buffer->allocatedChannels)
        return false;
    ready.rows = rows;
    ready.columns = columns;
    ready.beginOffset = beginOffset;
    ready.endOffset = endOffset;
    ready.layout = displayLayoutFor(columns);
    return true;
}

double EEGPlot::baselineOf(int p) const
{
    const int n = static_cast<int>(channelCount);
    if (p < 0 || p >= n)
        return 0.0;
    const size_t index = static_cast<size_t>(n - 1 - p);
    const int offset = index < groupOffsets.size() ? groupOffsets[index] : 0;
    return static_cast<double>(n - p) * spacing + totalGapUnits - offset;
}

std::vector<QString> EEGPlot::displayedLabels() const
{
    std::vector<QString> labels;
    for (const s_channelGroup &group : channelSetup.channelGroups)
        labels.insert(labels.end(), group.channelLabels.begin(), group.channelLabels.end());
    return labels;
}

void EEGPlot::updateCurvePositions()
{
    int gapPerGroup = 0;
    spacing = curveSpacingForHeight(canvas()->height() / dotsPerCmY, gapPerGroup, totalGapUnits, groupOffsets);
    if (buffer)
        buffer->calculateDisplayValues(spacing, samplesInBuffer, totalGapUnits, groupOffsets);
    if (gapPerGroup == 0) {
        groupGapPixels = 0;
    } else {
        const double heightCm = canvas()->height() / dotsPerCmY;
        const double top = heightCm * 70.0;
        groupGapPixels = top > 0 ? static_cast<int>(gapPerGroup / top * canvas()->height()) : 0;
    }
}

void EEGPlot::attachCurveSamples()
{
    if (!buffer)
        return;
    const double *times = buffer->timeValues();
    // Every point of the block is drawn, the last one included, up to the recording's end: past it
    // the block holds only filler (and what a filter makes of the step into it), which would read
    // as suppressed EEG. The end is the time after the last sample, that of the first filler
    // sample: points from half a sampling interval before it on are left out (the end is kept to
    // the microsecond, a sample's time is not).
    pointCount = blockSamples > 0 ? lastIndex + 1 : 0;
    if (times && pointCount > 0 && samplingRate > 0 && !recordingEnd.is_special() && !pageBegin.is_special()) {
        const pt::ptime origin = pageBegin - pt::microseconds(microsOf(pageBegin));
        const double endX = static_cast<double>((recordingEnd - origin).total_microseconds()) / 1e6;
        pointCount =
            static_cast<int>(std::lower_bound(times, times + pointCount, endX - 0.5 / samplingRate) - times);
    }
    // Every curve given its samples would replot the whole canvas (its axes, every item) while
    // auto-replot is on: hundreds of channels made one block cost hundreds of replots. One
    // replot follows when all are bound.
    const bool autoReplotWas = autoReplot();
    setAutoReplot(false);
    int i = 0;
    for (auto &group : curves) {
        for (EEGCurve *curve : group) {
            const double *values = i < buffer->datasizeChannels ? buffer->displayValues(i) : nullptr;
            if (times && values)
                curve->setRawSamples(times, values, pointCount);
            else
                curve->setRawSamples(nullptr, nullptr, 0);
            curve->setRangeSource(buffer, i);
            ++i;
        }
    }
    setAutoReplot(autoReplotWas);
    replot();
}

void EEGPlot::updateScaleDivY()
{
    const double heightCm = canvas()->height() / dotsPerCmY;
    QList<double> major;
    QList<double> medium;
    QList<double> minor;
    for (int k = 0; k < heightCm; ++k)
        major << k * 70.0;
    float c = 0.0f;
    while (c < heightCm) {
        medium << c * 70.0;
        c += 0.1f;
    }
    float d = 0.0f;
    while (d < heightCm) {
        minor << d * 70.0;
        d += 0.05f;
    }
    if (major.isEmpty())
        major << 0.0;
    if (medium.isEmpty())
        medium << 0.0;
    if (minor.isEmpty())
        minor << 0.0;
    // The axis spans the canvas exactly, so 70 units stay one calibrated centimetre.
    const double top = qMax(heightCm * 70.0, 1e-9);
    if (!yScaleDiv) {
        try {
            yScaleDiv = new QwtScaleDiv(0.0, top, minor, medium, major);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::updateScaleDivY - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    } else {
        yScaleDiv->setTicks(QwtScaleDiv::MinorTick, minor);
        yScaleDiv->setTicks(QwtScaleDiv::MediumTick, medium);
        yScaleDiv->setTicks(QwtScaleDiv::MajorTick, major);
        yScaleDiv->setInterval(0.0, top);
    }
    setAxisScaleDiv(QwtPlot::yLeft, *yScaleDiv);
}

int EEGPlot::calcBaseCanvasHeight()
{
    if (channelCount == 0)
        return 0;
    int gap = 0;
    int total = 0;
    std::vector<int> offsets;
    double h = canvas()->height();
    while (curveSpacingForHeight(h / dotsPerCmY, gap, total, offsets) < 55)
        h += 10;
    while (curveSpacingForHeight(h / dotsPerCmY, gap, total, offsets) > 60)
        h -= 10;
    return static_cast<int>(curveDistancePercent / 100.0 * h);
}

double EEGPlot::setCurveDistance(double percent)
{
    const int base = calcBaseCanvasHeight();
    curveDistancePercent = percent;
    return base * percent / 100.0;
}

bool EEGPlot::buildScalingFactors(std::vector<double> &factors) const
{
    factors.clear();
    for (const s_channelGroup &group : channelSetup.channelGroups) {
        // A signal type without a scaling value is drawn at its usual sensitivity: an ECG (whose
        // millivolts would cross every trace at the EEG's) as a new montage shows it, any other
        // type unscaled.
        const bool heart = group.groupText == QLatin1String("ECG") || group.groupText == QLatin1String("EKG");
        double factor = heart ? 70.0 / defaultEcgSensitivity : 1.0;
        const auto it = scalingValues.find(group.groupText);
        if (it != scalingValues.end()) {
            bool ok = false;
            const double value = it->second.toDouble(&ok);
            if (ok && value > 0)
                factor = 70.0 / value;
        }
        factors.insert(factors.end(), group.channelLabels.size(), factor);
    }
    return !factors.empty();
}

bool EEGPlot::fitBufferTo(int rows, int columns)
{
    int samples = 0;
    int channels = 0;
    bufferCellsFor(rows, columns, samples, channels);
    if (!buffer || (samples == buffer->allocatedSamples && channels == buffer->allocatedChannels))
        return true;
    const std::vector<bool> clipping = buffer->channelFlags();
    buffer->maxSamplesThatCanBeShowed = rows + 10;
    buffer->maxChannelsThatCanBeShowed = columns;
    if (!buffer->reinitializeBuffer(rows + 10, columns)) {
        qCritical().noquote() << "Not enough memory for allocating buffers for EEG Plot.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    for (size_t c = 0; c < clipping.size() && c < buffer->channelFlags().size(); ++c)
        buffer->setChannelsEnabled(static_cast<int>(c), clipping[c]);
    return true;
}

bool EEGPlot::setPlotData(const ublas_matrix_fc &block, double beginOffset, double endOffset,
                          EEGPlotBuffer::ReadyBlock *ready, std::shared_ptr<const ublas_matrix_fc> kept)
{
    if (!buffer)
        return false;
    const int rows = static_cast<int>(block.size1());
    const int columns = static_cast<int>(block.size2());
    if (!fitBufferTo(rows, columns))
        return false;
    samplesInBuffer = 0;
    writePosition = 0;
    buffer->datasizeLength = rows;
    buffer->datasizeChannels = columns;
    blockSamples = rows;
    channelCount = static_cast<unsigned int>(columns);
    lastIndex = rows - 1;
    updateScaleDivY();
    if (ready && kept)
        ready->source = kept;
    if (ready && ready->rows == rows && ready->columns == columns && ready->beginOffset == beginOffset
        && ready->endOffset == endOffset && buffer->adopt(*ready, displayLayoutFor(columns))) {
        samplesInBuffer = blockSamples;
        writePosition = 0;
        return true;
    }
    // Written, scaled and laid out for the display in one step, the channels side by side.
    if (buffer->writeLaidOut(block, displayLayoutFor(columns), beginOffset, endOffset, std::move(kept))) {
        samplesInBuffer = blockSamples;
        writePosition = 0;
        return true;
    }
    const double lastTime = EEGPlotBuffer::lastPointTime(rows, beginOffset, endOffset);
    if (!buffer->assignTimeData(writePosition, beginOffset) || !buffer->fillData(writePosition, block)) {
        blockSamples = 0;
        lastIndex = -1;
        buffer->datasizeLength = 0;
        buffer->datasizeChannels = 0;
        channelCount = 0;
        emit sig_showUserError(tr("EEG display"),
                               tr("A block of %1 channels cannot be shown; the display holds at most %2 channels.")
                                   .arg(columns)
                                   .arg(qMax(buffer->allocatedChannels, maxChannelAllocation)));
        return false;
    }
    buffer->setInitialScalingFactors(std::vector<double>(static_cast<size_t>(columns), 1.0));
    std::vector<double> factors;
    buildScalingFactors(factors);
    factors.resize(static_cast<size_t>(columns), 1.0);
    buffer->setScalingFactors(factors);
    writePosition += blockSamples;
    buffer->assignTimeData(writePosition - 1, lastTime);
    samplesInBuffer = blockSamples;
    writePosition = 0;
    return true;
}

bool EEGPlot::setInitialData(const ublas_matrix_fc &block, const pt::ptime &pageBeginTime)
{
    const int rows = static_cast<int>(block.size1());
    const int columns = static_cast<int>(block.size2());
    if (!curvesInitialised && rows > 0 && columns > 0) {
        blockSamples = rows;
        channelCount = static_cast<unsigned int>(columns);
        // The buffer holds the block on screen, which the view has cut to about two points per
        // pixel column; it follows the blocks' size from here (fitBufferTo). Sized for the widest
        // page of raw samples the desktop can show and for every channel the display allows, it
        // held hundreds of MB at 2 kHz that no page of the screen needs.
        if (!initializeDataArrays(rows + 10, qMin(columns, qMax(1, maxChannelAllocation))))
            return false;
        buffer->datasizeLength = rows;
        buffer->datasizeChannels = columns;
        if (!initializeCurves() || !addGrid())
            return false;
        updateScaleDivY();
        updateSamplesPerPage();
    }
    if (!buffer)
        return false;
    lastIndex = blockSamples - 1;
    pageBeginMicros = microsOf(pageBeginTime);
    const double f = pageBeginMicros / 1e6;
    const bool stored = setPlotData(block, f, f + (lastIndex + 1) / samplingRate);
    if (previousScrollValue == INT_MAX)
        previousScrollValue = 0;
    pageBegin = addSeconds(recordingBegin, scrollValue / samplingRate);
    wasScrolledWithBar = false;
    updateSamplesPerPage();
    return stored;
}

void EEGPlot::refreshAfterData()
{
    updateCurvePositions();
    if (buffer) {
        buffer->interpolateTimeData(samplesInBuffer);
        if (samplesInBuffer > 0 && buffer->checkBuffer()) {
            setAxisScale(QwtPlot::xBottom, buffer->timeAt(0), buffer->timeAt(lastIndex));
            updateScaleDivX(0, lastIndex);
            lastTimeValue = buffer->timeAt(lastIndex);
        }
    }
    requestMarkerUpdateForVisibleRange();
    attachCurveSamples();
    if (previousScrollValue == INT_MAX)
        previousScrollValue = 0;
}

void EEGPlot::requestMarkerUpdateForVisibleRange()
{
    // The rectangles of the previous page stand at its x values; the answer draws the new page's.
    // The editor takes the new page's time base before the next gesture.
    removeAllPlotMarkers();
    createMarkerEditor();
    emit sig_requestMarkerUpdate(pageBegin, pageEndTime());
    emit sig_requestCurrentSelectedMarker();
}

void EEGPlot::resetPlot()
{
    for (auto &group : curves)
        for (EEGCurve *curve : group) {
            curve->detach();
            delete curve;
        }
    curves.clear();
    channelEnabled.clear();
    initialised = false;
    writePosition = 0;
    channelCount = 0;
    referenceSensitivity = 70.0;
    pageBeginMicros = 0;
    samplesInBuffer = 0;
    blockSamples = 0;
    curvesInitialised = false;
    lastTimeValue = 0.0;
    lastIndex = 0;
    pointCount = 0;
    samplingRate = 256.0;
    previousScrollValue = INT_MAX;
    secondsPerCm = 0.33;
    scrollValue = 0;
    wasScrolledWithBar = false;
    syncScrolling = false;
    syncedScroll = false;
    indicatorTime.clear();
    resetMarkers();
    if (buffer)
        buffer->freeBuffers();
    delete magnifier;
    magnifier = nullptr;
    try {
        magnifier = new EEGPlotMagnifier(canvas());
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::reset - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (!connectMagnifier()) {
        qCritical().noquote() << "EEGPlot::reset - not all connects successful.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    scalingValues.clear();
    // The next recording's line starts at its page begin, as on a new canvas.
    videoLinePosition = 0.0;
    replot();
}

void EEGPlot::updateSamplesPerPage()
{
    samplesPerPage = qRound(canvas()->width() / dotsPerCmX * secondsPerCm * samplingRate);
}

double EEGPlot::pageDurationSeconds() const
{
    return canvas()->width() / dotsPerCmX * secondsPerCm;
}

pt::ptime EEGPlot::pageEndTime() const
{
    return addSeconds(pageBegin, pageDurationSeconds());
}

QString EEGPlot::getPageCenterTimeString() const
{
    if (pageBegin.is_special())
        return QString();
    const pt::ptime end = pageEndTime();
    const pt::ptime centre = end.is_special() ? pageBegin : pageBegin + (end - pageBegin) / 2;
    QString text = QString::fromStdString(pt::to_iso_extended_string(centre)).left(19);
    text[10] = QLatin1Char(' ');
    return text;
}

double EEGPlot::pageBeginFraction() const
{
    if (pageBegin.is_not_a_date_time())
        return 0.0;
    return microsOf(pageBegin) / 1e6;
}

void EEGPlot::updateScrollbarRange()
{
    // The last page begins a page length before the recording's end, so it ends with the last sample.
    const qint64 maximum = samplesPerPage < recordingSamples ? recordingSamples - samplesPerPage : 0;
    if (maximum < 0 || maximum > INT_MAX)
        return;
    emit sig_setMinimumOfPlotScrollbar(0);
    emit sig_setMaximumOfPlotScrollbar(static_cast<int>(maximum));
    emit sig_setPageStepSize(samplesPerPage);
}

void EEGPlot::updateScaleDivX(int first, int last)
{
    if (!buffer || last <= first)
        return;
    QFont font(QStringLiteral("Arial"), 8, QFont::Light);
    setAxisFont(QwtPlot::xBottom, font);
    const QwtScaleWidget *xAxisWidget = axisWidget(QwtPlot::xBottom);
    const int labelWidth = xAxisWidget ? QFontMetrics(xAxisWidget->font()).horizontalAdvance(QStringLiteral("9999-99-99")) : 0;
    const double t0 = buffer->timeAt(first);
    const double t1 = buffer->timeAt(last);
    const double width = canvas()->width();
    // Whole seconds of the recording's clock, thinned so that their labels do not collide;
    // none within five plotted points of either edge.
    QList<double> major = wholeSecondTicks(t0, t1, width, labelWidth, 5.0 * pointStep / samplingRate);
    if (major.isEmpty())
        major << 0.0;
    delete xScaleDiv;
    xScaleDiv = nullptr;
    try {
        xScaleDiv = new QwtScaleDiv(t0, t1, QList<double>() << 0.0, QList<double>() << 0.0, major);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::updateScaleDivX - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    xScaleDiv->setTicks(QwtScaleDiv::MinorTick, QList<double>());
    xScaleDiv->setTicks(QwtScaleDiv::MediumTick, QList<double>());
    setAxisScaleDiv(QwtPlot::xBottom, *xScaleDiv);
}

void EEGPlot::slot_updateScrenCalibration()
{
    EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double physicalY = screen ? screen->physicalDotsPerInchY() / 2.54 : 37.8;
    const double physicalX = screen ? screen->physicalDotsPerInchX() / 2.54 : 37.8;
    const struct
    {
        const char *key;
        double fallback;
        double *target;
        const char *name;
    } entries[] = {{"UserSettings/ScreenCalibration/dotsPerCm_Y", physicalY, &dotsPerCmY, "dotsPerCm_Y"},
                   {"UserSettings/ScreenCalibration/dotsPerCm_X", physicalX, &dotsPerCmX, "dotsPerCm_X"}};
    for (const auto &entry : entries) {
        const QString key = QString::fromLatin1(entry.key);
        if (!calibration.contains(key)) {
            *entry.target = entry.fallback > 0 ? entry.fallback : 37.8;
            continue;
        }
        bool ok = false;
        const float value = calibration.value(key).toString().trimmed().toFloat(&ok);
        if (!ok || !(value > 0.0f) || !std::isfinite(value)) {
            // A damaged calibration is the user's to fix; the display keeps its last scale.
            qCritical().noquote() << QStringLiteral("EEGPlot::slot_updateScrenCalibration() - %1 seems not to be a "
                                                    "floating point number.")
                                         .arg(QString::fromLatin1(entry.name));
            emit sig_showUserError(tr("Screen calibration"),
                                   tr("The screen calibration value %1 (\"%2\") is no positive number. The EEG is "
                                      "drawn with the previous scale; please calibrate the screen again.")
                                       .arg(QString::fromLatin1(entry.name), calibration.value(key).toString()));
            continue;
        }
        *entry.target = value;
    }
}

void EEGPlot::slot_updateIndicatorLine(QString timeStr)
{
    pt::ptime t;
    try {
        t = pt::time_from_string(timeStr.trimmed().toStdString());
    } catch (...) {
        t = pt::ptime();
    }
    if (t.is_not_a_date_time()) {
        qCritical().noquote() << "Plot::slot_updateIndicatorLine::Error: Time to jump is not a date time.";
        emit sig_showUserError(tr("Indicator line"), tr("The time \"%1\" is no valid date and time.").arg(timeStr));
        return;
    }
    indicatorTime = timeStr;
    moveIndicatorLine(t);
}

pt::ptime EEGPlot::pageBeginAt(int x) const
{
    return addSeconds(recordingBegin, x / samplingRate);
}

void EEGPlot::slot_scrollbarChanged(int x, bool scrolledWithBar)
{
    // A marker being drawn or edited belongs to the page it was begun on.
    finishMarkerEditing();
    updateSamplesPerPage();
    scrollValue = x;
    pageBegin = pageBeginAt(x);
    wasScrolledWithBar = scrolledWithBar;
    if (x == previousScrollValue) {
        emit sig_requestData(pageBegin, samplesPerPage, false);
    } else {
        emit sig_requestData(pageBegin, samplesPerPage, wasScrolledWithBar);
        pageBeginMicros = microsOf(pageBegin);
    }
    const bool moved = x != previousScrollValue;
    previousScrollValue = x;
    if (moved) {
        if (syncedScroll)
            syncedScroll = false;
        else if (syncScrolling)
            emit sig_synchronizeOtherPlots(x, wasScrolledWithBar);
    }
    const QString text = timeBoxText();
    if (!text.isEmpty())
        emit sig_updateTimeBox(text);
}

QString EEGPlot::timeBoxText() const
{
    pt::ptime t = pageBegin;
    if (!t.is_special() && pointStep / samplingRate <= pageBeginFraction())
        t += pt::seconds(1);
    if (t.is_special())
        return QString();
    QString text = QString::fromStdString(pt::to_iso_string(t)).left(15);
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    return text;
}

void EEGPlot::slot_xResolutionChanged(double spinboxval)
{
    secondsPerCm = spinboxval;
    emit sig_xResolutionChanged(spinboxval);
}

void EEGPlot::slot_maybeRequestData(double)
{
    wasScrolledWithBar = false;
    updateCurvePositions();
    if (buffer) {
        buffer->interpolateTimeData(samplesInBuffer);
        if (samplesInBuffer > 0 && buffer->checkBuffer()) {
            setAxisScale(QwtPlot::xBottom, buffer->timeAt(0), buffer->timeAt(lastIndex));
            updateScaleDivX(0, lastIndex);
            lastTimeValue = buffer->timeAt(lastIndex);
        }
    }
    requestMarkerUpdateForVisibleRange();
    attachCurveSamples();
    if (previousScrollValue == INT_MAX)
        previousScrollValue = 0;
    slot_scrollbarChanged(previousScrollValue, false);
}

void EEGPlot::slot_yResolutionChanged(QString type, double spinboxval)
{
    if (!curvesInitialised)
        return;
    scalingValues[type] = QString::number(spinboxval, 'g', 6);
    std::vector<double> factors;
    if (!buildScalingFactors(factors)) {
        qCritical().noquote() << "EEGPlot::slot_yResolutionChanged() -> relativeScalingFactorPerChannel couldn't be "
                                 "calculated";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    if (buffer) {
        factors.resize(static_cast<size_t>(buffer->datasizeChannels), 1.0);
        buffer->setScalingFactors(factors);
    }
    updateCurvePositions();
    attachCurveSamples();
    updateScaleDivY();
}

void EEGPlot::slot_isChannelEnabled(int index, int groupindex, bool isCurveEnabled)
{
    if (groupindex < 0 || groupindex >= static_cast<int>(curves.size()) || index < 0
        || index >= static_cast<int>(curves[static_cast<size_t>(groupindex)].size()))
        return;
    int position = 0;
    for (int g = 0; g < groupindex; ++g)
        position += static_cast<int>(curves[static_cast<size_t>(g)].size());
    position += index;
    EEGCurve *curve = curves[static_cast<size_t>(groupindex)][static_cast<size_t>(index)];
    channelEnabled[static_cast<size_t>(groupindex)][static_cast<size_t>(index)] = isCurveEnabled;
    QColor colour;
    if (isCurveEnabled) {
        curve->setZ(position + 1);
        const auto &labels = channelSetup.channelGroups[static_cast<size_t>(groupindex)].channelLabels;
        colour = curveColor(groupindex, static_cast<size_t>(index) < labels.size() ? labels[static_cast<size_t>(index)]
                                                                                    : QString());
    } else {
        curve->setZ(1);
        colour = QColor(Qt::lightGray);
        colour.setAlpha(127);
    }
    curve->baseColor = colour;
    curve->setPen(QPen(colour, 0, Qt::SolidLine));
    replot();
}

void EEGPlot::slot_isChannelClipped(int index, int groupindex, bool isCurveClipped)
{
    if (!buffer || groupindex < 0 || groupindex >= static_cast<int>(curves.size()))
        return;
    int position = 0;
    for (int g = 0; g < groupindex; ++g)
        position += static_cast<int>(curves[static_cast<size_t>(g)].size());
    buffer->setChannelsEnabled(position + index, isCurveClipped);
    updateCurvePositions();
    replot();
}

void EEGPlot::slot_showPlotGrid(bool isGridShown)
{
    if (curvesInitialised && grid) {
        grid->setVisible(isGridShown);
        replot();
    }
    gridShown = isGridShown;
}

void EEGPlot::slot_highLightCurve(int index, int groupindex, bool isBold)
{
    if (groupindex < 0 || groupindex >= static_cast<int>(curves.size()) || index < 0
        || index >= static_cast<int>(curves[static_cast<size_t>(groupindex)].size()))
        return;
    EEGCurve *curve = curves[static_cast<size_t>(groupindex)][static_cast<size_t>(index)];
    curve->setPen(QPen(curve->baseColor, isBold ? 2 : 1, Qt::SolidLine));
    replot();
}

void EEGPlot::slot_curveColorsOn(bool isOn)
{
    curveColorsOn = isOn;
    for (size_t g = 0; g < curves.size(); ++g)
        for (size_t i = 0; i < curves[g].size(); ++i)
            slot_isChannelEnabled(static_cast<int>(i), static_cast<int>(g), channelEnabled[g][i]);
}

void EEGPlot::slot_groupGaps(bool isWithGaps)
{
    groupGaps = isWithGaps;
    if (curvesInitialised) {
        updateCurvePositions();
        attachCurveSamples();
        updateScaleDivY();
        updateMarkerShapes();
        emit sig_repositionLegend();
    }
}

void EEGPlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
}

bool EEGPlot::eventFilter(QObject *watched, QEvent *event)
{
    // The canvas changes its size also when only the scales around it change (their labels),
    // without a resize of the plot widget: the page length follows the canvas itself.
    if (watched == canvas())
        markerCanvasEvent(event);
    if (watched == canvas() && event->type() == QEvent::Resize)
        canvasResized(static_cast<QResizeEvent *>(event)->oldSize(), static_cast<QResizeEvent *>(event)->size());
    return QwtPlot::eventFilter(watched, event);
}

void EEGPlot::canvasResized(const QSize &oldSize, const QSize &newSize)
{
    if (!curvesInitialised || !initialised)
        return;
    setAutoReplot(false);
    updateSamplesPerPage();
    if (!buffer || !buffer->checkBuffer()) {
        qCritical().noquote() << "EEGPlot:: resizeEvent: data buffers are not available. Exiting.";
        setAutoReplot(true);
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    wasScrolledWithBar = false;
    if (samplesPerPage > 0 && oldSize.width() != newSize.width()) {
        slot_scrollbarChanged(previousScrollValue == INT_MAX ? 0 : previousScrollValue, false);
        emit sig_setPageStepSize(samplesPerPage);
    }
    if (oldSize.height() != newSize.height()) {
        updateCurvePositions();
        attachCurveSamples();
        updateScaleDivY();
        // Full-height markers span the new scale, single-channel ones follow their curve.
        updateMarkerShapes();
    }
    replot();
    setAutoReplot(true);
    emit sig_repositionLegend();
}
