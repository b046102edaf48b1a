/*
 * Draws a time-based trend plot whose x axis counts seconds and whose markers are Qwt shape items.
 * Markers enter through addMarkerShape, which builds a path, picks stacking order and paint,
 * attaches the item and links it to its marker record. On a replot, drawItems turns plain
 * rectangles into pixel batches and lets Qwt draw the rest in the same stacking order.
 * PlotMagnifier and PlotPanner rewrite the axis scales and replot; both stop at the lower limit
 * that initializeTimeScale derives from patientBegin. Auto replot stays off, so scale changes take
 * effect with updateAxes or a replot.
 */
#include "PlotBase.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <qwt_painter.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace {

const QColor processingDelayColor(204, 204, 204);

// Width 0 makes the pen cosmetic: one pixel wide at any zoom. pixelRectangles accepts only solid
// pens of width 0, so another width or style here would send the shapes down Qwt's slower path.
QPen shapePen(const QColor &color)
{
    QPen pen(color, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    return pen;
}

// The marker shapes of a plot holding days of results are tens of thousands of rectangles, most
// narrower than a pixel at the wide zooms. Qwt draws each as a path (its corners rounded to whole
// pixels, then filled and outlined with a cosmetic pen of the fill colour), which covers exactly
// the closed pixel rectangle between the rounded corners, or nothing when both corners are the
// same pixel. Consecutive such shapes in the drawing order are collected and painted back to
// front: each pixel column keeps the rows already painted by later shapes, and a shape paints
// only the rows of its columns still free, so every pixel gets the colour of the last shape
// covering it, as with Qwt's drawing, at the cost of a few rectangles per column.
class PixelRectangles
{
public:
    PixelRectangles(QPainter *painter, const QRect &device) : painter(painter), device(device) {}

    // Shapes must arrive in drawing order, lowest first, with opaque colours. Nothing is painted
    // until flush, and there is no flush on destruction, so the owner has to call it before
    // painting anything else and once at the end.
    void add(const QRect &r, QRgb colour) { pending.push_back({r, colour}); }

    void flush()
    {
        if (pending.empty())
            return;
        const int width = device.width();
        // Coverage starts empty for each batch. An item Qwt drew between two batches lies below
        // the second one, so rows recorded for the first batch must not hold back the second.
        covered.assign(size_t(width), {});
        std::vector<Span> spans;
        // Walking from the last shape to the first lets the topmost one claim its pixels before
        // those beneath it.
        for (auto shape = pending.rbegin(); shape != pending.rend(); ++shape) {
            // Clipping to the device keeps the column index x - device.left() within covered. A
            // shape wholly outside gives an empty rectangle, whose right is less than its left, so
            // the column loop does not run.
            const QRect r = shape->rect.intersected(device);
            for (int x = r.left(); x <= r.right(); ++x)
                paintFree(covered[size_t(x - device.left())], x, r.top(), r.bottom(), shape->colour, spans);
        }
        pending.clear();
        // Neighbouring columns with the same rows and colour become one rectangle.
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
            // Sorting by colour, top and bottom before x places mergeable columns next to each
            // other. The spans never overlap, so painting them in this order instead of the
            // stacking order gives the same picture.
            return std::tie(a.colour, a.top, a.bottom, a.x) < std::tie(b.colour, b.top, b.bottom, b.x);
        });
        painter->save();
        painter->setPen(Qt::NoPen);
        for (size_t i = 0; i < spans.size();) {
            size_t j = i + 1;
            while (j < spans.size() && spans[j].colour == spans[i].colour && spans[j].top == spans[i].top &&
                   spans[j].bottom == spans[i].bottom && spans[j].x == spans[j - 1].x + 1)
                ++j;
            // Both corners are inclusive pixels: spans at x 5, 6 and 7 with rows 2 to 4 become one
            // fill of 3 by 3 pixels.
            painter->fillRect(QRect(QPoint(spans[i].x, spans[i].top), QPoint(spans[j - 1].x, spans[i].bottom)),
                              QColor(spans[i].colour));
            i = j;
        }
        painter->restore();
    }

private:
    struct Shape
    {
        QRect rect;
        QRgb colour;
    };
    struct Span
    {
        int x, top, bottom;
        QRgb colour;
    };
    using Rows = std::vector<std::pair<int, int>>;

    // Paints the rows top..bottom of column x not yet in rows (sorted, disjoint, not touching)
    // and adds them to rows.
    static void paintFree(Rows &rows, int x, int top, int bottom, QRgb colour, std::vector<Span> &spans)
    {
        // Finds the first range that overlaps or touches the new one from above. The +1 counts
        // adjacent rows as touching, which keeps the stored ranges separated by at least one free
        // row.
        auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(top, top),
                                   [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.second + 1 < b.first; });
        int from = top;
        int mergedTop = top, mergedBottom = bottom;
        auto first = it;
        // Emits the gaps between ranges already taken and widens the merged range. With rows {2-4,
        // 8-9} and a shape on 3-10, from moves to 5, rows 5-7 are emitted, from moves to 10, row
        // 10 is emitted after the loop, and the column then holds the single range 2-10.
        for (; it != rows.end() && it->first <= bottom + 1; ++it) {
            if (it->first > from)
                spans.push_back({x, from, std::min(bottom, it->first - 1), colour});
            from = std::max(from, it->second + 1);
            mergedTop = std::min(mergedTop, it->first);
            mergedBottom = std::max(mergedBottom, it->second);
        }
        if (from <= bottom)
            spans.push_back({x, from, bottom, colour});
        // The ranges absorbed by the loop are replaced at the same place by their union, so rows
        // stays sorted and disjoint for the next binary search.
        it = rows.erase(first, it);
        rows.insert(it, {mergedTop, mergedBottom});
    }

    // Borrowed from the caller; it must outlive this object.
    QPainter *painter;
    // The paint device's bounds in the painter's own coordinates, so its left and top can be
    // negative or positive under a translation.
    QRect device;
    std::vector<Shape> pending;
    // One list of painted row ranges per device column, indexed from the device's left edge and
    // rebuilt by each flush.
    std::vector<Rows> covered;
};

// How Qwt would draw a shape item made of rectangles, filled and outlined in one opaque colour:
// false when it is not such a shape or when its pixels cannot be told without drawing it;
// otherwise pixels receives the closed pixel rectangles it covers (none when Qwt's visibility
// test hides it or when every rectangle's corners fall on one pixel).
//
// Qwt rounds the corners to whole pixels. With clipping on, a rectangle inside the clip area is
// left as it is; with a render tolerance, the weeding keeps every corner of a rectangle of at
// least a pixel and reduces a rectangle of no width or no height to its line, which covers the
// same pixels. Several rectangles of one path are filled together by the path's fill rule, so
// they are taken only when no rectangle's inner pixels lie in another's fill.
bool pixelRectangles(const QwtPlotShapeItem &item, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                     const QRectF &visible, const QRectF &clip, std::vector<QRect> &pixels, QRgb &colour)
{
    // When the result is false, pixels may hold the rectangles gathered before the refusal and
    // colour is not set, so the caller must ignore both. When it is true with no pixels, the item
    // needs no drawing and colour may be unset too.
    pixels.clear();
    if (item.testRenderHint(QwtPlotItem::RenderAntialiased))
        return false;
    // Outside the visible scale rectangle nothing is drawn, nor for a box without width or height
    // (Qwt's test finds that no rectangle meets such a box).
    const QRectF &box = item.boundingRect();
    if (box.left() > visible.right() || box.right() < visible.left() || box.top() > visible.bottom() ||
        box.bottom() < visible.top() || box.width() == 0 || box.height() == 0)
        return true;
    const QPainterPath path = item.shape();
    if (path.isEmpty())
        return true;
    const QPen pen = item.pen();
    const QBrush brush = item.brush();
    // The pen has to match the brush exactly because outline and fill become one block of colour.
    // A translucent colour fails here, since paintShape gives the brush full opacity but leaves
    // the pen's alpha alone.
    if (pen.style() != Qt::SolidLine || pen.widthF() != 0.0 || pen.brush().style() != Qt::SolidPattern ||
        brush.style() != Qt::SolidPattern || pen.color() != brush.color() || brush.color().alpha() != 255)
        return false;
    const int count = path.elementCount();
    // QPainterPath::addRect contributes five elements, a move and four lines back to the start, so
    // a path made of rectangles has a multiple of five.
    if (count % 5 != 0)
        return false;
    const bool clipped = item.testPaintAttribute(QwtPlotShapeItem::ClipPolygons);
    bool thick = false;
    for (int first = 0; first < count; first += 5) {
        double xs[5], ys[5];
        for (int i = 0; i < 5; ++i) {
            const QPainterPath::Element e = path.elementAt(first + i);
            if (e.type != (i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement))
                return false;
            xs[i] = e.x;
            ys[i] = e.y;
        }
        // The corners of a rectangle, either way round, closed.
        const bool across = ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0];
        const bool along = xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0];
        if (!(across || along) || xs[4] != xs[0] || ys[4] != ys[0])
            return false;
        // Elements 0 and 2 are opposite corners in either direction of travel. Corners at 10.4 and
        // 12.6 round to 10 and 13, a closed pixel range of width 4; min and max are needed because
        // a scale may run against the pixel direction, as y usually does.
        const int x0 = qRound(xMap.transform(xs[0])), x1 = qRound(xMap.transform(xs[2]));
        const int y0 = qRound(yMap.transform(ys[0])), y1 = qRound(yMap.transform(ys[2]));
        const QRect r(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1)));
        // Strictly inside is required: a rectangle that reaches the clip border might be cut by
        // Qwt, and its pixels would then differ from the plain rounded ones.
        if (clipped && !(r.left() > clip.left() && r.right() < clip.right() && r.top() > clip.top() &&
                         r.bottom() < clip.bottom()))
            return false;
        if (r.width() == 1 && r.height() == 1)
            continue;
        // More than two pixels both ways means there are pixels inside the outline. Without any,
        // the outlines alone cover everything and the fill rule cannot leave a hole.
        thick = thick || (r.width() > 2 && r.height() > 2);
        pixels.push_back(r);
    }
    if (thick && pixels.size() > 1)
        for (const QRect &a : pixels) {
            if (a.width() <= 2 || a.height() <= 2)
                continue;
            // For a rectangle over columns 10-13 and rows 20-24 the inner pixels are 11-12 by
            // 21-23. The other rectangle is taken without its last column and row, which belong to
            // its outline and not to its fill. The pairwise test runs only for paths with several
            // rectangles of which at least one is thick.
            const QRect inner = a.adjusted(1, 1, -1, -1);
            for (const QRect &b : pixels)
                if (&a != &b && inner.intersects(b.adjusted(0, 0, -1, -1)))
                    return false;
        }
    colour = brush.color().rgba();
    return true;
}

} // namespace

QwtText trendPlotTitle(const QString &text)
{
    QwtText title(text);
    QFont font;
    font.setPointSize(11);
    font.setWeight(50);
    font.setCapitalization(QFont::SmallCaps);
    title.setFont(font);
    title.setRenderFlags(Qt::AlignLeft | Qt::AlignVCenter);
    title.setLayoutAttribute(QwtText::MinimumLayout, true);
    return title;
}

// Fills in all colour groups, so the plot looks the same whether its window is active, inactive or
// disabled.
QPalette trendPlotPalette()
{
    QPalette palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto g = QPalette::ColorGroup(group);
        palette.setColor(g, QPalette::WindowText, QColor(Qt::gray));
        palette.setColor(g, QPalette::Window, QColor(225, 225, 225));
        palette.setColor(g, QPalette::Text, QColor(70, 70, 70));
    }
    return palette;
}

// ---- ShapeFactoryVeltri

QPainterPath ShapeFactoryVeltri::createShape(Shape shape, const QVector<int> &codes, const QPointF &position,
                                             const QSizeF &size)
{
    QPainterPath path;
    // The rectangle is in scale values, where y normally grows upwards; r.y() is therefore the
    // lower edge and r.y() + r.height() the upper one.
    const QRectF r(position, size);
    switch (shape) {
    case Rectangle:
    case BackgroundRectangle:
        path.addRect(r);
        break;
    case TopEdgeLine:
        // A thin band centred on the upper edge: with y = 2 and height 1 it covers 2.97 to 3.03.
        // TopEdgeBar does the same with one full unit, 2.5 to 3.5.
        path.addRect(QRectF(r.x(), r.y() + r.height() - 0.03, r.width(), 0.06));
        break;
    case TopEdgeBar:
        path.addRect(QRectF(r.x(), r.y() + r.height() - 0.5, r.width(), 1.0));
        break;
    case PatternLocalization: {
        // Needs exactly three codes, which addMarkerShape supplies only for a MainTerm marker
        // found in the map. Otherwise, and for a first code other than 1 or 2, the path stays
        // empty and nothing is drawn.
        if (codes.size() != 3)
            break;
        const int mt1 = codes[0], side = codes[1], area = codes[2];
        // The coded rows replace the vertical position and extent passed in; only x and width come
        // from the caller. For codes {2, 0, 3} the path covers y 1.0 to 2.0.
        auto row = [&](double from, double to) { path.addRect(QRectF(r.x(), from, r.width(), to - from)); };
        if (mt1 == 2) {
            switch (area) {
            case 2: row(2.0, 2.98); break;
            case 3: row(1.0, 2.0); break;
            case 4: row(0.0, 1.0); break;
            case 5: row(0.0, 2.98); break;
            default: path.addRect(r);
            }
        } else if (mt1 == 1) {
            if (side == 3)
                row(5.1, 6.1);
            else if (side == 2)
                row(3.1, 4.1);
            else
                path.addRect(r);
        }
        break;
    }
    }
    path.closeSubpath();
    return path;
}

// ---- PlotMagnifier

PlotMagnifier::PlotMagnifier(QWidget *canvas) : QwtPlotMagnifier(canvas) {}

// The factor is the new width of the scale in axis units, not a ratio as in Qwt's own magnifier,
// and its sign is ignored. Widths 0 and 1 change nothing.
void PlotMagnifier::rescale(double factor)
{
    QwtPlot *p = plot();
    if (!p)
        return;
    const double w = std::fabs(factor);
    if (w == 1 || w == 0)
        return;
    const bool autoReplot = p->autoReplot();
    // Auto replot is held off while the axes change, so a single replot follows at the end instead
    // of one per axis.
    p->setAutoReplot(false);
    bool changed = false;
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (!isAxisEnabled(axis))
            continue;
        const QwtScaleDiv &div = p->axisScaleDiv(axis);
        // The point at anchorRatio of the visible range keeps its place on screen. With a ratio of
        // 0.5, a range of 0 to 10800 and a width of 3600, the anchor is 5400 and the new range
        // 3600 to 7200.
        const double anchor = div.lowerBound() + div.range() * anchorRatio;
        currentStep = stepSizes[int(w)];
        double lower = anchor - anchorRatio * w;
        double upper = anchor + (1 - anchorRatio) * w;
        // Shifts the whole range instead of cutting it, so the requested width is kept: with a
        // limit of 4000, the range 3600 to 7200 becomes 4000 to 7600.
        if (lowerLimit > lower) {
            upper = lowerLimit - lower + upper;
            lower = lowerLimit;
        }
        p->setAxisScale(axis, lower, upper, currentStep);
        changed = true;
    }
    p->setAutoReplot(autoReplot);
    if (changed)
        p->replot();
}

// Builds the table from visible width to tick step that rescale reads. zoomLevels should hold
// levels 0 to 21, because operator[] inserts a missing level into the caller's map with width 0.
// If two levels share a width, the higher level's step wins.
void PlotMagnifier::initStepSizes(std::map<int, int> &zoomLevels)
{
    static const int steps[22] = {60,   120,  120,  180,   300,   600,   600,   900,   1200,  1800,   3600,
                                  3600, 5400, 7200, 10800, 14400, 28800, 43200, 43200, 86400, 129600, 129600};
    for (int level = 0; level < 22; ++level)
        stepSizes[zoomLevels[level]] = steps[level];
    // Sets a step before the first zoom: 600 when no later level has the same width as level 6.
    currentStep = stepSizes[zoomLevels[6]];
}

void PlotMagnifier::slot_xResolutionChanged(double)
{
    rescale(1);
}

// ---- PlotPanner

PlotPanner::PlotPanner(QWidget *canvas) : QwtPlotPanner(canvas) {}

// dx is in canvas pixels; a positive value drags the content to the right and so shows earlier
// times. If 1000 pixels show 10000 seconds, dx = 100 moves both bounds back by 1000.
void PlotPanner::panBy(double dx)
{
    QwtPlot *p = plot();
    if (dx == 0 || !p)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (!isAxisEnabled(axis))
            continue;
        const QwtScaleDiv &div = p->axisScaleDiv(axis);
        if (axis != QwtPlot::xBottom) {
            // The other enabled axes get their present bounds again and so do not move.
            p->setAxisScale(axis, div.lowerBound(), div.upperBound());
            continue;
        }
        const QwtScaleMap map = p->canvasMap(axis);
        double lower = map.invTransform(map.transform(div.lowerBound()) - dx);
        double upper = map.invTransform(map.transform(div.upperBound()) - dx);
        // As in rescale, reaching the limit shifts both bounds, so panning never changes the
        // visible width.
        if (lower < lowerLimit) {
            upper = lowerLimit - lower + upper;
            lower = lowerLimit;
        }
        p->setAxisScale(axis, lower, upper, step);
    }
    p->setAutoReplot(autoReplot);
    p->replot();
}

// ---- TimeDateScaleDraw

TimeDateScaleDraw::TimeDateScaleDraw() : QwtDateScaleDraw(Qt::LocalTime) {}

// An empty text for every value, so the axis shows no time labels.
QwtText TimeDateScaleDraw::label(double) const
{
    return QwtText();
}

// ---- PlotBase

PlotBase::PlotBase(QWidget *parent) : QwtPlot(parent)
{
    // Qwt hands every item's legend data to the legend items drawn on the canvas by walking all
    // items at each attach and detach, which makes loading n shapes cost n^2. The trend plots
    // carry no such legend item: the walk stays unconnected while none is attached.
    followLegendItems(false);
    connect(this, &QwtPlot::itemAttached, this, [this](QwtPlotItem *item, bool on) {
        if (!item->testItemInterest(QwtPlotItem::LegendInterest))
            return;
        legendItemCount += on ? 1 : -1;
        followLegendItems(legendItemCount > 0);
    });
    // Mouse buttons are taken away and both tools are disabled here, yet rescale and panBy still
    // work when called from code, since neither checks the enabled state.
    canvas()->setCursor(Qt::ArrowCursor);
    magnifier = new PlotMagnifier(canvas());
    magnifier->setAxisEnabled(QwtPlot::xBottom, true);
    magnifier->setAxisEnabled(QwtPlot::yLeft, false);
    magnifier->setMouseButton(Qt::NoButton);
    magnifier->setEnabled(false);
    panner = new PlotPanner(canvas());
    panner->setAxisEnabled(QwtPlot::yLeft, false);
    panner->setMouseButton(Qt::NoButton);
    panner->setEnabled(false);
    panner->setMouseTracking(true);
    // From here on a change to items or scales is not shown until something asks for a replot.
    setAutoReplot(false);
    mergedReplot = new QTimer(this);
    mergedReplot->setSingleShot(true);
    connect(mergedReplot, &QTimer::timeout, this, &PlotBase::replot);
}

// Deleting a plot item detaches it, so the base class, which deletes the items still attached,
// does not meet these two again. The pointers must be null or refer to living objects at this
// point.
PlotBase::~PlotBase()
{
    delete processingDelayShape;
    delete grid;
    delete magnifier;
    delete panner;
}

// Stopping the timer drops a merged replot still waiting, since this one already shows its
// results. The clock starts after the drawing, so the pause before the next merged replot does not
// include the time spent drawing.
void PlotBase::replot()
{
    mergedReplot->stop();
    QwtPlot::replot();
    sinceReplot.start();
}

// Draws at once on the first call or when the last replot is old enough; otherwise one replot is
// scheduled for the rest of the interval. If mergeMilliseconds were 200, a call after 50 ms would
// start the timer with 150 ms.
void PlotBase::replotMerged()
{
    if (!sinceReplot.isValid() || sinceReplot.elapsed() >= mergeMilliseconds) {
        replot();
        return;
    }
    // Nothing may show the canvas as it was before these results.
    if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas()))
        plotCanvas->invalidateBackingStore();
    // A running timer is not restarted, or a steady stream of calls could postpone the replot
    // forever.
    if (!mergedReplot->isActive())
        mergedReplot->start(int(mergeMilliseconds - sinceReplot.elapsed()));
}

bool PlotBase::replotPending() const
{
    return mergedReplot->isActive();
}

// Acts only on a change of state: connecting twice would run Qwt's slot twice per signal.
// legendItemsFollowed must start out true for the constructor's call to undo the connection Qwt
// makes itself.
void PlotBase::followLegendItems(bool on)
{
    if (on == legendItemsFollowed)
        return;
    // These strings are resolved at run time and must match Qwt's signatures; a mismatch still
    // compiles and gives only a warning when running.
    const char *signal = SIGNAL(legendDataChanged(QVariant, QList<QwtLegendData>));
    const char *slot = SLOT(updateLegendItems(QVariant, QList<QwtLegendData>));
    if (on)
        connect(this, signal, this, slot);
    else
        disconnect(this, signal, this, slot);
    legendItemsFollowed = on;
}

// Looks up or creates the pen and brush for a colour, so many items of one colour share their
// data. The colour specification is part of the match because patternTypeColor returns both RGB
// and HSL colours.
void PlotBase::paintShape(QwtPlotShapeItem *item, const QColor &color)
{
    auto paint = std::find_if(shapePaints.begin(), shapePaints.end(), [&](const ShapePaint &p) {
        return p.color.spec() == color.spec() && p.color == color && p.color.rgba() == color.rgba();
    });
    if (paint == shapePaints.end()) {
        QColor solid = color;
        // The fill is made opaque even for a translucent colour, while the pen keeps the given
        // alpha.
        solid.setAlpha(255);
        shapePaints.push_back({color, shapePen(color), QBrush(solid, Qt::SolidPattern)});
        paint = shapePaints.end() - 1;
    }
    item->setPen(paint->pen);
    item->setBrush(paint->brush);
}

void PlotBase::reportError(const char *text)
{
    qCritical("%s", text);
    emit sig_sendGUIError();
}

// Returns false and leaves seconds untouched when either time is special, such as not_a_date_time
// or infinity. The result is negative when to lies before from.
bool PlotBase::secondsBetween(const boost::posix_time::ptime &from, const boost::posix_time::ptime &to,
                              double &seconds)
{
    if (from.is_special() || to.is_special())
        return false;
    seconds = double((to - from).total_microseconds()) / 1e6;
    return true;
}

// Places a time on the x axis as seconds after patientBegin plus xOffset. For a begin of 08:12:30
// the offset is 750, so 09:00:00 lies at 750 + 2850 = 3600: full hours fall on multiples of 3600.
bool PlotBase::timeToX(const boost::posix_time::ptime &t, double &x) const
{
    double seconds = 0;
    if (!secondsBetween(patientBegin, t, seconds))
        return false;
    x = xOffset + seconds;
    return true;
}

void PlotBase::setUpTrendPlot(const QString &title)
{
    // Mouse tracking is set per widget, so plot, canvas and axis each need it to receive moves
    // without a pressed button.
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    axisWidget(QwtPlot::xBottom)->setMouseTracking(true);
    setTitle(trendPlotTitle(title));
}

void PlotBase::applyTrendPalette()
{
    setAutoFillBackground(true);
    const QPalette palette = trendPlotPalette();
    axisWidget(QwtPlot::xBottom)->setPalette(palette);
    axisWidget(QwtPlot::yLeft)->setPalette(palette);
    canvas()->setPalette(palette);
    setCanvasBackground(QColor(225, 225, 225));
}

// Returns false before the axes are set up if the canvas is not a QwtPlotCanvas. The failure is
// logged under the owner's name, without the signal reportError sends.
bool PlotBase::setUpStripPlot(const QString &title, const char *owner)
{
    setMouseTracking(true);
    canvas()->setMouseTracking(true);
    setTitle(trendPlotTitle(title));
    applyTrendPalette();
    canvas()->setStyleSheet(QStringLiteral(" QwtPlotCanvas { background-color: rgb(235,235,235);}"));
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    if (!plotCanvas) {
        qCritical("%s::init() - dynamic cast dynamic_cast<QwtPlotCanvas  *>(canvas()) failed.", owner);
        return false;
    }
    plotCanvas->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    plotCanvas->setFrameShadow(QFrame::Plain);
    plotCanvas->setFrameStyle(QFrame::NoFrame);
    const QMargins m = plotCanvas->contentsMargins();
    plotCanvas->setContentsMargins(m.left(), 3, m.right(), 3);
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(1);
    axisWidget(QwtPlot::xBottom)->hide();
    // Keeps at least 78 pixels for the left axis even with its labels switched off. setColoring
    // uses the same extent; changing one alone can shift the canvases of the two kinds of plot
    // against each other.
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(78);
    QFont font = axisWidget(QwtPlot::yLeft)->font();
    font.setPointSize(8);
    axisWidget(QwtPlot::yLeft)->setFont(font);
    plotLayout()->setAlignCanvasToScales(true);
    plotLayout()->setSpacing(3);
    initializeXAxis();
    // Must follow initializeXAxis, which enables the bottom axis. The time scale is still kept for
    // a hidden axis, and the coordinate conversions use it.
    enableAxis(QwtPlot::xBottom, false);
    enableAxis(QwtPlot::yLeft, true);
    enableAxis(QwtPlot::yRight, false);
    enableAxis(QwtPlot::xTop, false);
    initializeYAxis();
    // Comes after initializeXAxis because that installs a new scale draw, which would bring back
    // labels, backbone and ticks.
    for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        QwtScaleDraw *draw = axisScaleDraw(axis);
        draw->enableComponent(QwtAbstractScaleDraw::Labels, false);
        draw->enableComponent(QwtAbstractScaleDraw::Backbone, false);
        draw->enableComponent(QwtAbstractScaleDraw::Ticks, false);
    }
    return true;
}

void PlotBase::initializeYAxis()
{
    enableAxis(QwtPlot::yLeft, true);
    setAxisAutoScale(QwtPlot::yLeft, false);
    setAxisScale(QwtPlot::yLeft, 0, 1);
}

// patientBegin must be set beforehand; a special value gives offset 0. The view starts at the
// begin time and spans 10800 seconds, three hours.
void PlotBase::initializeTimeScale()
{
    visibleSpan = 10800;
    const auto timeOfDay = patientBegin.is_special() ? boost::posix_time::time_duration()
                                                     : patientBegin.time_of_day();
    // Hours are left out on purpose of the scale: only the position within the hour matters for
    // lining ticks up with the clock.
    xOffset = timeOfDay.minutes() * 60 + timeOfDay.seconds();
    visibleLower = xOffset;
    visibleUpper = xOffset + visibleSpan;
    // The same offset becomes the limit for panning and zooming, so neither can move the view to
    // before patientBegin.
    if (panner)
        panner->lowerLimit = xOffset;
    if (magnifier)
        magnifier->lowerLimit = xOffset;
}

void PlotBase::initializeXAxis()
{
    enableAxis(QwtPlot::xBottom, true);
    setAxisAutoScale(QwtPlot::xBottom, false);
    initializeTimeScale();
    // A step of 1800 asks for a major tick every half hour.
    setAxisScale(QwtPlot::xBottom, visibleLower, visibleUpper, 1800);
    updateAxes();
    auto *draw = new TimeDateScaleDraw;
    draw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    draw->setTickLength(QwtScaleDiv::MediumTick, 0);
    // The axis takes ownership of draw, so it is not deleted here.
    setAxisScaleDraw(QwtPlot::xBottom, draw);
    replot();
}

void PlotBase::setColoring()
{
    applyTrendPalette();
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    if (!plotCanvas) {
        reportError("PlotBase::setColoring - dynamic cast dynamic_cast<QwtPlotCanvas  *>(canvas()) failed.");
        return;
    }
    plotCanvas->setFocusIndicator(QwtPlotCanvas::CanvasFocusIndicator);
    plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    plotCanvas->setStyleSheet(QStringLiteral(" QwtPlotCanvas { background-color: rgb(235,235,235);}"));
    const QMargins m = plotCanvas->contentsMargins();
    plotCanvas->setContentsMargins(m.left(), m.top(), m.right(), 0);
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(1);
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(78);
    QFont font = axisWidget(QwtPlot::yLeft)->font();
    font.setPointSize(8);
    axisWidget(QwtPlot::yLeft)->setFont(font);
    // Created on the first call only, so setColoring can be repeated without stacking up grids.
    if (!grid) {
        grid = new QwtPlotGrid;
        grid->setMajorPen(QPen(QColor(Qt::gray), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        grid->setMinorPen(QPen(QColor(Qt::lightGray), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        grid->enableX(false);
        grid->enableY(true);
        grid->enableYMin(true);
        grid->attach(this);
    }
    plotLayout()->setAlignCanvasToScales(true);
    plotLayout()->setSpacing(0);
    replot();
}

void PlotBase::drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const
{
    // Pixel rectangles stand for Qwt's paths only on a raster device drawn whole pixels at a time,
    // in plain source-over painting and a translation by whole pixels.
    const QTransform &t = painter->transform();
    // A scaled or rotated painter, a fractional offset, transparency or a vector device would make
    // the rounded pixels differ from Qwt's drawing; then every item goes through item->draw.
    const bool pixelExact = painter->device() && QwtPainter::roundingAlignment(painter) &&
                            t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) &&
                            t.dy() == std::round(t.dy()) && painter->opacity() == 1.0 &&
                            painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    // The device rectangle is moved back into painter coordinates: with a translation of 5 pixels
    // to the right, the device's left edge is at x = -5.
    const QRect device = pixelExact ? QRect(-int(t.dx()), -int(t.dy()), painter->device()->width(),
                                            painter->device()->height())
                                    : QRect();
    PixelRectangles rectangles(painter, device);
    std::vector<QRect> pixels;
    // itemList is sorted by z, lowest first, which is the order PixelRectangles relies on.
    for (QwtPlotItem *item : itemList()) {
        if (!item || !item->isVisible())
            continue;
        const QwtScaleMap &xMap = maps[item->xAxis()];
        const QwtScaleMap &yMap = maps[item->yAxis()];
        // Only Qwt's own shape item: a derived one may draw itself differently.
        if (pixelExact && item->rtti() == QwtPlotItem::Rtti_PlotShape && typeid(*item) == typeid(QwtPlotShapeItem)) {
            QRgb colour = 0;
            // Qwt's own test whether a shape lies in the canvas, on the canvas rectangle in
            // scale values, and its clip area, the canvas widened by the pen width.
            const QRectF visible = QwtScaleMap::invTransform(xMap, yMap, canvasRect.toRect());
            const qreal pw = std::max(qreal(1.0), painter->pen().widthF());
            const QRectF clip = canvasRect.adjusted(-pw, -pw, pw, pw);
            if (pixelRectangles(*static_cast<QwtPlotShapeItem *>(item), xMap, yMap, visible, clip, pixels, colour)) {
                for (const QRect &r : pixels)
                    rectangles.add(r, colour);
                continue;
            }
        }
        // The rectangles collected so far lie below this item, so they must be on the device
        // before it is drawn.
        rectangles.flush();
        painter->save();
        const bool antialiased = item->testRenderHint(QwtPlotItem::RenderAntialiased);
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
        painter->setRenderHint(QPainter::HighQualityAntialiasing, antialiased);
        item->draw(painter, xMap, yMap, canvasRect);
        painter->restore();
    }
    rectangles.flush();
}

void PlotBase::resizeEvent(QResizeEvent *event)
{
    // The base class lays out the plot first, so receivers of the signal see the new canvas
    // geometry.
    QwtPlot::resizeEvent(event);
    emit sig_updateRightExtentForScrollAreaBar();
}

// Builds, stacks and attaches one marker. An id not found in the map still gives a visible shape,
// but no record will point to it.
void PlotBase::addMarkerShape(int id, PlotBase::Plot plot, const QString &title, ShapeFactoryVeltri::Shape shape,
                              const QColor &color, const QPointF &position, const QSizeF &size,
                              QString patternType)
{
    auto *item = new QwtPlotShapeItem(title);
    item->setItemAttribute(QwtPlotItem::Legend, true);
    item->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    item->setRenderThreadCount(0);

    const bool patternPlot = plot == MainTerm || plot == Frequency;
    const bool bgeegPlot = plot == BurstSuppression || plot == AmplitudeAttenuation || plot == SuppressionTime;
    s_DorvikMarker *marker = nullptr;
    s_BGEEGMarker *segment = nullptr;
    if (patternPlot && markerMap) {
        auto it = markerMap->find(id);
        if (it != markerMap->end())
            marker = &it->second;
    }
    if (bgeegPlot && bgeegMap) {
        auto it = bgeegMap->find(id);
        if (it != bgeegMap->end())
            segment = &it->second;
    }
    QVector<int> codes;
    // Only the main-term plot passes codes; elsewhere PatternLocalization yields an empty path.
    if (plot == MainTerm && marker)
        codes = {marker->ACNSMT1, marker->orientationSide, marker->orientationArea};
    item->setShape(ShapeFactoryVeltri::createShape(shape, codes, position, size));

    if (patternPlot) {
        static const char *const types[] = {"PD", "RDA", "RDA+S", "RTA", "RAA"};
        // Must stay in the same order as types, because one index serves both arrays and also sets
        // z from 1 for PD to 5 for RAA. An unknown type keeps z = 0 and stays visible.
        const bool hidden[] = {hidePD, hideRDA, hideRDAS, hideRTA, hideRAA};
        item->setZ(0);
        // The detector's main-term texts come in either case.
        for (int i = 0; i < 5; ++i)
            if (patternType.compare(QLatin1String(types[i]), Qt::CaseInsensitive) == 0) {
                item->setZ(i + 1);
                item->setVisible(!hidden[i]);
            }
    } else if (plot == Overlay) {
        item->setZ(0);
        // The id -2 marks the processing delay overlay; addProcessingDelayShape depends on this
        // assignment to avoid adding a second one.
        if (id == -2)
            processingDelayShape = item;
    } else if (plot == BurstSuppression) {
        item->setZ(1);
    } else {
        item->setZ(2);
    }
    paintShape(item, color);
    // Attached last, when z is final: changing z on an attached item makes Qwt take it out and
    // sort it in again. The plot owns the item from here.
    item->attach(this);

    // The record keeps a plain pointer, so it must not be used after the item is deleted.
    if (marker)
        (plot == MainTerm ? marker->mainTermItem : marker->frequencyItem) = item;
    if (segment) {
        if (plot == BurstSuppression)
            segment->burstSuppressionItem = item;
        else if (plot == AmplitudeAttenuation)
            segment->continuityItem = item;
        else
            segment->suppressionTimeItem = item;
    }
}

// The names must agree with the list in addMarkerShape; any other text gets the grey at the end.
QColor PlotBase::patternTypeColor(QString patternType)
{
    // In either case, as the type's place and button are found (addMarkerShape).
    auto is = [&patternType](const char *type) {
        return patternType.compare(QLatin1String(type), Qt::CaseInsensitive) == 0;
    };
    if (is("PD"))
        return QColor(81, 200, 251);
    if (is("RDA"))
        return QColor(132, 81, 251);
    if (is("RDA+S"))
        return QColor(219, 81, 251);
    if (is("RTA"))
        return QColor::fromHsl(32, 242, 165, 255);
    if (is("RAA"))
        return QColor::fromHsl(86, 132, 165, 255);
    return QColor(199, 199, 199);
}

// The result is an x value in seconds including xOffset, the counterpart of timeToX and not a
// clock time.
double PlotBase::canvasXToTime(double canvasX) const
{
    return canvasMap(QwtPlot::xBottom).invTransform(canvasX);
}

// Goes from parent to plot to canvas coordinates before using the scale. The const_cast is there
// only because mapFrom takes a non-const widget.
double PlotBase::parentXToTime(int parentX) const
{
    QPoint p = mapFromParent(QPoint(parentX, 0));
    p = canvas()->mapFrom(const_cast<PlotBase *>(this), p);
    return canvasXToTime(p.x());
}

// Adds 2 pixels and then cuts off the fraction, so it does not exactly reverse parentXToTime. A
// canvas position of 100.7 becomes 102; with the canvas at 80 in the plot and the plot at 10 in
// its parent, the result is 192.
int PlotBase::timeToParentX(double x) const
{
    const int canvasX = int(timeToCanvasX(x) + 2);
    const QPoint inPlot = canvas()->mapTo(const_cast<PlotBase *>(this), QPoint(canvasX, 0));
    return mapToParent(inPlot).x();
}

double PlotBase::timeToCanvasX(double x) const
{
    return canvasMap(QwtPlot::xBottom).transform(x);
}

// Reads the scale as last computed: after setAxisScale, updateAxes or a replot must have run, or
// the former bounds are stored.
void PlotBase::storeXAxisBounds()
{
    visibleLower = axisScaleDiv(QwtPlot::xBottom).lowerBound();
    visibleUpper = axisScaleDiv(QwtPlot::xBottom).upperBound();
}

// Starts at patientEnd and spans twice the given seconds, so 30 gives a width of 60. Returns false
// with both outputs untouched if patientBegin or patientEnd is special.
bool PlotBase::processingDelayRect(int seconds, QPointF &position, QSizeF &size) const
{
    double x = 0;
    if (!timeToX(patientEnd, x))
        return false;
    const QwtScaleDiv &xDiv = axisScaleDiv(QwtPlot::xBottom);
    const QwtScaleDiv &yDiv = axisScaleDiv(QwtPlot::yLeft);
    position = QPointF(x, yDiv.lowerBound());
    size = QSizeF(2.0 * seconds, xDiv.upperBound() - xDiv.lowerBound());
    return true;
}

// Does nothing if the overlay exists. With no valid end time nothing is created, so a later call
// can still add it.
void PlotBase::addProcessingDelayShape(int seconds)
{
    if (processingDelayShape)
        return;
    QPointF position;
    QSizeF size;
    if (!processingDelayRect(seconds, position, size))
        return;
    addMarkerShape(-2, Overlay, QString(), ShapeFactoryVeltri::Rectangle, processingDelayColor, position, size,
                   QString());
}

// Reuses the attached item, so its place in the stacking order is kept. If the end time is not
// valid, the old shape stays as it is.
void PlotBase::updateProcessingDelayShape(int seconds)
{
    if (!processingDelayShape)
        return;
    QPointF position;
    QSizeF size;
    if (!processingDelayRect(seconds, position, size))
        return;
    paintShape(processingDelayShape, processingDelayColor);
    processingDelayShape->setShape(
        ShapeFactoryVeltri::createShape(ShapeFactoryVeltri::Rectangle, {}, position, size));
}

// rect is in scale values like the shapes. Both tests compare bounds, so a path of several
// rectangles also matches in the gaps between them; a null or hidden item never matches.
bool PlotBase::isShapeItemInRect(const QRectF &rect, QwtPlotShapeItem *item)
{
    return item && item->isVisible() && rect.intersects(item->boundingRect()) &&
           rect.intersects(item->shape().controlPointRect());
}

// Allocates the division on first use and hands it back through the reference; the holder of the
// pointer owns it. major must not be empty on that first call, as first() and last() need an
// element.
void PlotBase::applyYScaleDiv(QwtScaleDiv *&div, double lower, double upper, const QList<double> &major,
                              const QList<double> &medium, const QList<double> &minor)
{
    if (!div)
        div = new QwtScaleDiv(major.first(), major.last());
    div->setTicks(QwtScaleDiv::MajorTick, major);
    div->setTicks(QwtScaleDiv::MediumTick, medium);
    div->setTicks(QwtScaleDiv::MinorTick, minor);
    // The interval is set apart from the ticks and may reach beyond the first and last major tick.
    div->setInterval(lower, upper);
    setAxisScaleDiv(QwtPlot::yLeft, *div);
}

// Qwt labels only major ticks, so the medium ones are added after the base drawing, and only those
// inside the interval, which need not contain every tick in the list.
void MediumLabelScaleDraw::draw(QPainter *painter, const QPalette &palette) const
{
    QwtScaleDraw::draw(painter, palette);
    if (!hasComponent(QwtAbstractScaleDraw::Labels))
        return;
    painter->save();
    painter->setPen(palette.color(QPalette::Text));
    for (double tick : scaleDiv().ticks(QwtScaleDiv::MediumTick))
        if (scaleDiv().contains(tick))
            drawLabel(painter, tick);
    painter->restore();
}
