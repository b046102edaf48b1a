/*
 * Turns mouse events on a plot's canvas into an edit of one shape item's left or right border. An
 * event filter drives it: a left press is only noted, the first move after it picks the item up
 * and opens the overlay, further moves change the rectangle, and the release commits it and sends
 * the new time. A new press during the drag gives the item its saved rectangle back. The overlay
 * owns no shape; it draws the editor's editedItem. Cursor is independent of all this and paints a
 * marker from the values it was last given.
 */
#include "ReviewRangeEditor.h"

#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// --- overlay -------------------------------------------------------------------------------------

Overlay::Overlay(QWidget *parent, ReviewRangeEditor *editor) : QwtWidgetOverlay(parent), editor(editor)
{
    // With this mode the overlay is masked to the region from maskHint(), so a drag touches the
    // surroundings of the item and not the whole canvas.
    setMaskMode(QwtWidgetOverlay::MaskHint);
    setRenderMode(QwtWidgetOverlay::AutoRenderMode);
}

// The dragged item is hidden, so the plot skips it. Calling its draw() directly, with the plot's
// current maps, puts it where the plot itself would have drawn it.
void Overlay::drawOverlay(QPainter *painter) const
{
    const auto *plot = qobject_cast<const QwtPlot *>(editor->parent());
    QwtPlotShapeItem *item = editor->editedItem;
    if (!plot || !item)
        return;
    painter->setRenderHint(QPainter::Antialiasing, item->testRenderHint(QwtPlotItem::RenderAntialiased));
    item->draw(painter, plot->canvasMap(item->xAxis()), plot->canvasMap(item->yAxis()),
               plot->canvas()->contentsRect());
}

QRegion Overlay::maskHint() const
{
    return editor->maskHint(editor->editedItem);
}

// --- editor --------------------------------------------------------------------------------------

ReviewRangeEditor::ReviewRangeEditor(QObject *parent) : QObject(parent)
{
    // With a parent that is no plot, no filter is installed, and setEnabled() has no effect
    // either.
    if (QwtPlot *p = plot()) {
        p->canvas()->installEventFilter(this);
        enabled = true;
    }
}

QwtPlot *ReviewRangeEditor::plot() const
{
    return qobject_cast<QwtPlot *>(parent());
}

void ReviewRangeEditor::setEnabled(bool on)
{
    if (on == enabled || !plot())
        return;
    enabled = on;
    if (on) {
        plot()->canvas()->installEventFilter(this);
    } else {
        plot()->canvas()->removeEventFilter(this);
        // The QPointer turns null with the delete, so the later tests for an open overlay stay
        // right; without an overlay this does nothing.
        delete overlay;
    }
}

// A zone starts at the item's border and reaches inwards by 20 pixels, converted to plot units. At
// 3 seconds per pixel that is 60 seconds; an item only 40 seconds wide has both zones cut to 40,
// so each covers all of it. std::abs keeps the width positive on an inverted axis.
void ReviewRangeEditor::zones(const QwtPlotShapeItem *item, const QPoint &position, QRectF &left,
                              QRectF &right) const
{
    const QwtScaleMap map = plot()->canvasMap(item->xAxis());
    const double zone = std::abs(map.invTransform(position.x() + 10) - map.invTransform(position.x() - 10));
    const QRectF box = item->boundingRect();
    left = QRectF(box.left(), box.top(), std::min(zone, box.width()), box.height());
    right = QRectF(box.right() - std::min(zone, box.width()), box.top(), std::min(zone, box.width()), box.height());
}

QwtPlotShapeItem *ReviewRangeEditor::itemAt(const QPoint &position) const
{
    const QwtPlot *p = plot();
    if (!p)
        return nullptr;
    const QwtPlotItemList items = p->itemList();
    // Qwt keeps the list sorted by ascending z, so going backwards meets the item drawn on top
    // first.
    for (int i = items.size() - 1; i >= 0; --i) {
        auto *item = dynamic_cast<QwtPlotShapeItem *>(items[i]);
        // The z value marks the items that may be edited; as a double it is compared with a
        // tolerance.
        if (!item || !item->isVisible() || std::abs(item->z() - 2.0) > 0.01)
            continue;
        const QPointF point(p->canvasMap(item->xAxis()).invTransform(position.x()),
                            p->canvasMap(item->yAxis()).invTransform(position.y()));
        QRectF left, right;
        zones(item, position, left, right);
        // A rectangle's contains() is strict at its far edges; the zones include both.
        auto inside = [&point](const QRectF &r) {
            return point.x() >= std::min(r.left(), r.right()) && point.x() <= std::max(r.left(), r.right()) &&
                   point.y() >= std::min(r.top(), r.bottom()) && point.y() <= std::max(r.top(), r.bottom());
        };
        if (inside(left) || inside(right))
            return item;
    }
    return nullptr;
}

// Picks up the item whose border lies at the position, saves its rectangle for endEdit() and hides
// it from the plot. Without a hit it returns false and editedItem is null.
bool ReviewRangeEditor::pressed(const QPoint &position)
{
    editedItem = itemAt(position);
    if (!editedItem)
        return false;
    lastPosition = position;
    savedRect = editedItem->boundingRect();
    setItemVisible(editedItem, false);
    QRectF left, right;
    zones(editedItem, position, left, right);
    const double x = plot()->canvasMap(editedItem->xAxis()).invTransform(position.x());
    // The right border wins where the zones overlap, so a very narrow range can still be pulled
    // open to the right.
    rightGrab = x >= right.left() && x <= right.right();
    leftGrab = !rightGrab;
    return true;
}

// Shifts the held border by the pointer's travel since lastPosition, from O to N in plot units,
// while the other border stays. Example for the right border: L = 600, W = 1200, O = 1800 and N =
// 1830 give a width of 1230. With beginLimitX = 0 and limits one hour apart, D is 3600, and the
// new border at 1830 is within it.
bool ReviewRangeEditor::moved(const QPoint &position)
{
    if (!plot() || !editedItem)
        return false;
    const QwtScaleMap map = plot()->canvasMap(editedItem->xAxis());
    const double O = map.invTransform(lastPosition.x());
    const double N = map.invTransform(position.x());
    QRectF box = editedItem->boundingRect();
    const double L = box.left(), W = box.width();
    const bool limited = !beginLimit.is_not_a_date_time() && !endLimit.is_not_a_date_time();
    const double D = limited ? double((endLimit - beginLimit).total_microseconds()) / 1e6 : 0.0;
    QRectF left, right;
    zones(editedItem, lastPosition.toPoint(), left, right);
    if (rightGrab && O >= right.left() && O <= right.right()) {
        if (N >= O) {
            // A refused step leaves lastPosition alone, so the travel is still measured from the
            // last accepted point and the border does not slip away from the pointer.
            if (!limited || L + W + (N - O) <= beginLimitX + D) {
                box.setWidth(W + (N - O));
                lastPosition = position;
                endFlag = true;
            }
        } else if (L + W - (O - N) >= L) {
            // The width may shrink to zero but not below, so the right border cannot pass the left
            // one.
            box.setWidth(W - (O - N));
            lastPosition = position;
            endFlag = true;
        }
    } else if (leftGrab && O >= left.left() && O <= left.right()) {
        if (N < O) {
            lastPosition = position;
            if (L - (O - N) >= beginLimitX) {
                // setLeft() keeps the right edge and adapts the width, whereas setWidth() above
                // keeps the left edge.
                box.setLeft(L - (O - N));
                endFlag = false;
            }
        } else if (L + (N - O) <= L + W) {
            box.setLeft(L + (N - O));
            lastPosition = position;
            endFlag = false;
        }
    }
    editedItem->setRect(box);
    return true;
}

void ReviewRangeEditor::updateCursor(const QPoint &position)
{
    QWidget *canvas = plot()->canvas();
    const Qt::CursorShape shape = itemAt(position) ? Qt::SizeHorCursor : Qt::CrossCursor;
    if (canvas->cursor().shape() != shape)
        canvas->setCursor(shape);
}

// Switches the item without the replot that setVisible() would trigger under auto-replot, then
// repaints just the item's area. The backing store has to be dropped first, or the canvas would
// repaint from its cached picture, with the item in its former state.
void ReviewRangeEditor::setItemVisible(QwtPlotItem *item, bool on)
{
    QwtPlot *p = plot();
    if (!p || !item || item->isVisible() == on)
        return;
    const bool autoReplot = p->autoReplot();
    p->setAutoReplot(false);
    item->setVisible(on);
    p->setAutoReplot(autoReplot);
    if (auto *canvas = qobject_cast<QwtPlotCanvas *>(p->canvas()))
        canvas->invalidateBackingStore();
    p->canvas()->repaint(maskHint(item));
}

QRegion ReviewRangeEditor::maskHint(QwtPlotItem *item) const
{
    const QwtPlot *p = plot();
    if (!p || !item)
        return QRegion();
    const QRect rect = QwtScaleMap::transform(p->canvasMap(item->xAxis()), p->canvasMap(item->yAxis()),
                                              item->boundingRect())
                           .toRect();
    return rect.adjusted(-5, -5, 5, 5);
}

bool ReviewRangeEditor::startOverlay()
{
    // The nothrow form gives null when memory runs out, which makes the check below meaningful.
    overlay = new (std::nothrow) Overlay(plot()->canvas(), this);
    if (!overlay) {
        const QString text = QStringLiteral("ReviewRangeEditor::eventFilter - not able to allocate object.");
        qCritical().noquote() << text;
        emit sig_sendGUIError(text);
        return false;
    }
    // A child created under a visible parent stays hidden until it is shown.
    overlay->show();
    return true;
}

// Cuts an open drag short. Without one it changes nothing, so every press can call it first.
void ReviewRangeEditor::endEdit()
{
    delete overlay;
    if (editedItem) {
        // Not committed: the range keeps the borders it had before the drag.
        editedItem->setRect(savedRect);
        setItemVisible(editedItem, true);
        editedItem = nullptr;
    }
}

// Reports the border moved last, as endFlag tells, and closes the edit with the item keeping its
// dragged shape. The distance from the begin limit is cut to whole seconds: with beginLimit at
// 10:00:00, beginLimitX = 0 and x = 754.8, the time sent is 10:12:34. Without a begin limit
// nothing is sent.
void ReviewRangeEditor::commit()
{
    if (editedItem && !beginLimit.is_not_a_date_time()) {
        const QRectF box = editedItem->boundingRect();
        const double x = endFlag ? box.left() + box.width() : box.left();
        const boost::posix_time::ptime time =
            beginLimit + boost::posix_time::microseconds(qint64(std::trunc(x - beginLimitX)) * 1000000);
        // A directly connected receiver runs here, while the item is still hidden and in use. It
        // must not delete the item, which is made visible again below.
        if (endFlag)
            emit sig_updateReviewEndTime(time);
        else
            emit sig_updateReviewBeginTime(time);
    }
    rightGrab = leftGrab = false;
    if (editedItem)
        setItemVisible(editedItem, true);
    editedItem = nullptr;
    delete overlay;
    pressedFlag = false;
}

// Returns false for the canvas's events, so the canvas and its other event filters still get them.
bool ReviewRangeEditor::eventFilter(QObject *object, QEvent *event)
{
    QwtPlot *p = plot();
    if (!p || object != p->canvas())
        return QObject::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Any button ends a running drag: a right press during a left drag brings the old borders
        // back.
        endEdit();
        if (!overlay && mouse->button() == Qt::LeftButton) {
            lastPosition = mouse->pos();
            pressedFlag = true;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressedFlag && !overlay) {
            // The hit test takes the place of the press, because the first move may already have
            // left the grab zone.
            if (pressed(lastPosition.toPoint()) && !startOverlay())
                return QObject::eventFilter(object, event);
            // Cleared also when no border was hit, so the rest of this drag is not tested again.
            pressedFlag = false;
        }
        // Moves without a button held arrive only if the canvas has mouse tracking on; the cursor
        // shape over a border depends on them.
        if (!overlay)
            updateCursor(mouse->pos());
        else if (moved(mouse->pos()))
            overlay->updateOverlay();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (overlay && mouse->button() == Qt::LeftButton && !doubleClickFlag)
            commit();
        else
            doubleClickFlag = pressedFlag = false;
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        pressedFlag = false;
        doubleClickFlag = true;
        endEdit();
        if (mouse->button() == Qt::LeftButton) {
            // A double-click on a border picks up and commits in one go, with no move between, so
            // the rectangle reported is the unchanged one.
            if (pressed(mouse->pos())) {
                if (!startOverlay())
                    return QObject::eventFilter(object, event);
                commit();
            } else {
                pressedFlag = doubleClickFlag = false;
            }
        }
        doubleClickFlag = false;
        break;
    }
    default:
        break;
    }
    return false;
}

// --- cursor --------------------------------------------------------------------------------------

Cursor::Cursor(QWidget *parent) : QWidget(parent), parentWidget(parent)
{
    // The marker lies over its parent; mouse events pass through it to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Cursor::setMoveRange(int top, int length)
{
    setMoveRange(top, length, -1, -1);
}

// A band of -1, as the short form passes, means none. This asks for no repaint of its own, unlike
// updateMoveRange().
void Cursor::setMoveRange(int top, int length, int bandBegin, int bandEnd)
{
    this->top = top;
    this->length = length;
    this->bandBegin = bandBegin;
    this->bandEnd = bandEnd;
    setGeometry(0, 0, 13, parentWidget ? parentWidget->height() : length);
}

void Cursor::updateMoveRange(int top, int length)
{
    updateMoveRange(top, length, -1, -1);
}

void Cursor::updateMoveRange(int top, int length, int bandBegin, int bandEnd)
{
    setGeometry(0, 0, 13, parentWidget ? parentWidget->height() : length);
    this->top = top;
    this->length = length;
    this->bandBegin = bandBegin;
    this->bandEnd = bandEnd;
    update();
}

void Cursor::setColor(QColor colour)
{
    // The caller's alpha is replaced, so the marker stays translucent; the colour shows at the
    // next paint.
    colour.setAlpha(150);
    this->colour = colour;
}

// Line and triangle go into one path that is drawn once, so the translucent colour is not laid on
// twice where they overlap. With top 0 and length 200 the line ends at 194, inside the triangle
// that spans 185 to 196.
void Cursor::paintEvent(QPaintEvent *)
{
    QPainterPath path;
    const bool band = bandBegin >= 0 && bandEnd >= 0;
    if (!band) {
        path.setFillRule(Qt::WindingFill);
        path.addRect(6, top, 1, length - 6);
    } else {
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(6, top, 1, bandBegin);
        path.addRect(5, bandBegin, 3, bandEnd - bandBegin);
        // Under the odd-even rule this second copy cancels the fill of the first, so the band
        // stays hollow and the pen draws its frame. With top 0, length 200 and a band from 50 to
        // 70, the line stops at 50 and goes on from 70 to 194.
        path.addRect(5, bandBegin, 3, bandEnd - bandBegin);
        path.addRect(6, bandEnd, 1, length - bandEnd - 6);
    }
    QPolygonF triangle;
    triangle << QPointF(0, top + length - 4) << QPointF(6, top + length - 15) << QPointF(13, top + length - 4);
    path.addPolygon(triangle);
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (band) {
        QPen pen(colour);
        pen.setCosmetic(true);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(colour);
    painter.drawPath(path);
}
