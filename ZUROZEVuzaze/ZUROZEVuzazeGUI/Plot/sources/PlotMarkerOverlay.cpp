/*
 * Lets the user create, resize and highlight time markers on a Qwt plot with the mouse. An event
 * filter on the canvas turns mouse events into calls of pressed, moved and released, and the
 * outcome leaves as signals. While a marker is edited it is hidden in the plot and painted by a
 * light overlay widget above the canvas, so a drag does not replot the curves. The overlay finds
 * the marker through editedItem, which edits and blinking share together with the overlay itself.
 * For that reason a mouse press, a double click that may edit, addMarker and a new highlight all
 * end a running blink first.
 */
#include "PlotMarkerOverlay.h"

#include "EEGPlot.h"

#include "ViewerRunningMode.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <QApplication>
#include <QDebug>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace pt = boost::posix_time;

// Another name for the global runningMode, so a change there takes effect at the next mouse event.
// The values 1 and 2 let a press begin but discard it on release, and 1 also emits
// sig_saveReadOnlyPatient.
int &viewerPatientMode = runningMode;

PlotMarkerShapeItem::PlotMarkerShapeItem(const QString &title) : QwtPlotShapeItem(QwtText(title))
{
    setZ(0.0);
}

// Paints the shape, then its label at the upper left corner. The overlay calls this too, so the
// label stays with a marker that is being dragged.
void PlotMarkerShapeItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                               const QRectF &canvasRect) const
{
    QwtPlotShapeItem::draw(painter, xMap, yMap, canvasRect);
    if (label.isEmpty())
        return;
    const QRectF r = boundingRect();
    const double left = xMap.transform(r.left());
    // The y axis may run up or down in pixels, so the smaller of the two ends is the upper one. It
    // is held inside the canvas: an upper edge at -15 on a canvas starting at 0 puts the label at
    // 0.
    const double top = std::max(std::min(yMap.transform(r.top()), yMap.transform(r.bottom())), canvasRect.top());
    // The label goes with the left edge: once that edge has left the canvas by more than a pixel,
    // no label is drawn, even if the rest of the shape is still in view.
    if (left < canvasRect.left() - 1.0 || left > canvasRect.right())
        return;
    painter->save();
    QFont font = painter->font();
    font.setPointSizeF(8.0);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    // The text is cut to 200 pixels, so the box is at most 206 wide however long the label is.
    const QString text = metrics.elidedText(label, Qt::ElideRight, 200.0);
    const QRectF box(left + 2.0, top + 2.0, metrics.horizontalAdvance(text) + 6.0, metrics.height() + 2.0);
    // On a light ground in the marker's own colour, so the label reads over any trace.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 220));
    painter->drawRect(box);
    // The marker's pen may be partly transparent; the text takes its colour at full opacity.
    QColor ink = pen().color();
    ink.setAlpha(255);
    painter->setPen(ink);
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
}

// Builds the outline in plot coordinates, with pos as the corner of smallest x and y.
QPainterPath ShapeFactory::path(Shape shape, const QPointF &pos, const QSizeF &size)
{
    QPainterPath result;
    switch (shape) {
    case Rect:
        result.addRect(QRectF(pos, size));
        break;
    case Triangle: {
        // The wedge has its base along pos.y() and its tip at the middle of the width, only 1.5
        // percent of the height away: a height of 200 gives a tip 3 units from the base.
        QPolygonF wedge;
        wedge << pos << QPointF(pos.x() + size.width(), pos.y())
              << QPointF(pos.x() + size.width() / 2.0, pos.y() + size.height() / 100.0 * 1.5) << pos;
        result.addPolygon(wedge);
        break;
    }
    }
    result.closeSubpath();
    return result;
}

// The timer keeps the item it was built with and hands it out at each timeout, so one timer serves
// one item only. It must not go on running after that item is deleted.
BlinkTimer::BlinkTimer(QwtPlotShapeItem *shape, QObject *parent) : QTimer(parent), item(shape)
{
    if (!connect(this, &QTimer::timeout, this, &BlinkTimer::slot_timeout)) {
        qCritical().noquote() << "BlinkTimer::BlinkTimer - not all connects successfull.";
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
        std::exit(-1);
    }
}

void BlinkTimer::slot_timeout()
{
    if (item)
        emit sig_timeout(item);
}

Overlay::Overlay(QWidget *parent, PlotMarkerEditor *owner) : QwtWidgetOverlay(parent), editor(owner)
{
    setMaskMode(QwtWidgetOverlay::MaskHint);
    setRenderMode(QwtWidgetOverlay::AutoRenderMode);
}

// Looks the marker up at each paint instead of keeping a pointer, so clearing editedItem is enough
// to make a living overlay draw nothing. Calling draw directly also paints a marker whose
// visibility in the plot is switched off.
void Overlay::drawOverlay(QPainter *painter) const
{
    const PlotMarkerShapeItem *shape = editor ? editor->editedItem : nullptr;
    const QwtPlot *plot = editor ? editor->plot() : nullptr;
    if (!shape || !plot)
        return;
    painter->setRenderHint(QPainter::Antialiasing, shape->testRenderHint(QwtPlotItem::RenderAntialiased));
    shape->draw(painter, plot->canvasMap(shape->xAxis()), plot->canvasMap(shape->yAxis()),
                plot->canvas()->contentsRect());
}

// Limits the overlay to the marker's pixels plus 5 on each side, which leaves room for the
// outline: a marker from 100 to 110 gets a mask from 95 to 115.
QRegion Overlay::maskHint() const
{
    const PlotMarkerShapeItem *shape = editor ? editor->editedItem : nullptr;
    const QwtPlot *plot = editor ? editor->plot() : nullptr;
    if (!shape || !plot)
        return QRegion();
    const QRect rect = QwtScaleMap::transform(plot->canvasMap(shape->xAxis()), plot->canvasMap(shape->yAxis()),
                                              shape->boundingRect())
                           .toRect();
    return QRegion(rect.normalized().adjusted(-5, -5, 5, 5));
}

// The parent has to be the plot itself, since plot() is nothing but a cast of the parent. With any
// other parent the editor stays disabled.
PlotMarkerEditor::PlotMarkerEditor(QObject *parent) : QObject(parent)
{
    if (qobject_cast<QwtPlot *>(parent))
        setEnabled(true);
}

PlotMarkerEditor::~PlotMarkerEditor()
{
    // The overlay is a child of the canvas, not of the editor, and it reads the editor while
    // painting, so it has to go before the editor does.
    deleteOverlay();
    deleteBlinkTimers();
}

QwtPlot *PlotMarkerEditor::plot() const
{
    return qobject_cast<QwtPlot *>(parent());
}

QWidget *PlotMarkerEditor::canvas() const
{
    QwtPlot *p = plot();
    return p ? p->canvas() : nullptr;
}

void PlotMarkerEditor::setEnabled(bool on)
{
    if (on == enabled || !plot())
        return;
    enabled = on;
    if (on) {
        canvas()->installEventFilter(this);
    } else {
        canvas()->removeEventFilter(this);
        deleteOverlay();
    }
}

// Splits seconds into whole seconds and microseconds. Both parts are cut towards zero and keep the
// same sign, so steps to the left work too: 2.75 gives 2 s and 750000 us, -1.25 gives -1 s and
// -250000 us.
pt::time_duration PlotMarkerEditor::spanOf(double seconds)
{
    const double whole = std::trunc(seconds);
    const double micros = std::trunc((seconds - whole) * 1e6);
    return pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<qint64>(micros));
}

// The x axis counts seconds from pageBegin less pageOffsetSpan: with an offset of 10 s, x = 12
// lies 2 s after pageBegin. A special pageBegin is handed back unchanged, and pressed then refuses
// to create a marker.
pt::ptime PlotMarkerEditor::timeOfX(double x) const
{
    if (pageBegin.is_special())
        return pageBegin;
    return (pageBegin - pageOffsetSpan) + spanOf(x);
}

double PlotMarkerEditor::xOf(const QPointF &pixel) const
{
    return plot()->canvasMap(QwtPlot::xBottom).invTransform(pixel.x());
}

// Seconds covered by one pixel at this place: 10 s across 1000 pixels give 0.01.
double PlotMarkerEditor::onePixelSeconds(double pixelX) const
{
    const QwtScaleMap map = plot()->canvasMap(QwtPlot::xBottom);
    return map.invTransform(pixelX + 1.0) - map.invTransform(pixelX);
}

// Finds the marker whose left or right edge zone is under the pixel. The list is in z order, so
// going through it backwards meets the topmost marker first. Hidden markers are passed over, as is
// the middle of a wide one.
PlotMarkerShapeItem *PlotMarkerEditor::itemAt(QPoint pos) const
{
    QwtPlot *p = plot();
    if (!p)
        return nullptr;
    const QwtPlotItemList items = p->itemList();
    for (int i = items.size() - 1; i >= 0; --i) {
        QwtPlotItem *candidate = items[i];
        if (!candidate->isVisible() || candidate->rtti() != QwtPlotItem::Rtti_PlotShape)
            continue;
        auto *shape = dynamic_cast<PlotMarkerShapeItem *>(candidate);
        if (!shape)
            continue;
        const double x = p->canvasMap(shape->xAxis()).invTransform(pos.x());
        const double y = p->canvasMap(shape->yAxis()).invTransform(pos.y());
        const QRectF r = shape->boundingRect();
        const double w = r.width();
        // A wide marker has a zone of edgeZoneWidth at each end. In a narrow one each zone is at
        // least half the width, so the two meet and the whole marker can be grabbed. The checks
        // below still keep the hit within the marker's own bounds.
        const double z = w > 2.0 * edgeZoneWidth ? edgeZoneWidth : qMax(w / 2.0, 3.0 * onePixelSeconds(pos.x()));
        if (y < r.top() || y > r.bottom())
            continue;
        const bool inLeft = x >= r.left() && x <= r.left() + z;
        const bool inRight = x >= r.right() - z && x <= r.right();
        if (inLeft || inRight)
            return shape;
    }
    return nullptr;
}

// Shows or hides one item without a replot of the whole plot. Does nothing for a null item or one
// already in the wanted state.
void PlotMarkerEditor::setItemVisible(QwtPlotShapeItem *item, bool on)
{
    QwtPlot *p = plot();
    if (!p || !item || item->isVisible() == on)
        return;
    const bool autoReplot = p->autoReplot();
    // With autoReplot on, setVisible would start a full replot, so it is off for this one call and
    // then put back as it was.
    p->setAutoReplot(false);
    item->setVisible(on);
    p->setAutoReplot(autoReplot);
    // The canvas keeps its last picture, which still shows the item in its former state. Without
    // dropping that picture the update below would just copy it back.
    if (auto *viewCanvas = qobject_cast<EEGPlotCanvas *>(p->canvas()))
        viewCanvas->invalidatePaintStore();
    else if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(p->canvas()))
        plotCanvas->invalidateBackingStore();
    const QRect rect =
        QwtScaleMap::transform(p->canvasMap(item->xAxis()), p->canvasMap(item->yAxis()), item->boundingRect())
            .toRect()
            .normalized();
    p->canvas()->update(rect.adjusted(-5, -5, 5, 5));
}

// The cursor set here is more than decoration: moved only resizes an existing marker while the
// cursor is SizeHorCursor. Over a marker from a file the cursor is left as it is.
void PlotMarkerEditor::movedOverItem(QPoint pos)
{
    QWidget *c = canvas();
    if (!c)
        return;
    const PlotMarkerShapeItem *shape = itemAt(pos);
    if (!shape) {
        if (c->cursor().shape() != Qt::CrossCursor)
            c->setCursor(Qt::CrossCursor);
    } else if (!shape->isFromFile) {
        if (c->cursor().shape() != Qt::SizeHorCursor)
            c->setCursor(Qt::SizeHorCursor);
    }
}

// Starts an edit at pos and returns whether one has begun. A movable marker under pos is taken up
// for resizing, one from a file is refused, and an empty place gets a new marker. The pause
// requested at the start stays on after success; the two refusals lift it again.
bool PlotMarkerEditor::pressed(const QPoint &pos)
{
    QwtPlot *p = plot();
    if (!p)
        return false;
    editedItem = itemAt(pos);
    emit sig_setPausedAndSaveState(true);
    if (editedItem && !editedItem->isFromFile) {
        // Kept so that released can put the marker back when the edit is cancelled.
        savedShape = editedItem->shape();
        savedBegin = editedItem->begin;
        savedEnd = editedItem->end;
        isNew = false;
        lastPos = pos;
        // From here on the overlay paints the marker; left visible, it would also stay in the plot
        // at its old place.
        setItemVisible(editedItem, false);
        const QRectF r = editedItem->boundingRect();
        const double w = r.width();
        // Holds the width of three pixels in seconds, not of one.
        const double onePixel = 3.0 * onePixelSeconds(pos.x());
        const double z = w > 2.0 * edgeZoneWidth ? edgeZoneWidth : qMax(w / 2.0, onePixel);
        double rightFrom = r.right() - z;
        double rightTo = r.right();
        // A narrow marker favours its end, so that it can be pulled longer. With three pixels
        // worth 0.03 s, a width of 0.1 gives the right half to the end, while widths of 0.05 and
        // 0.02 give it the whole marker.
        if (!(w > 2.0 * edgeZoneWidth)) {
            if (onePixel < w / 2.0) {
                rightFrom = r.left() + w / 2.0;
            } else if (onePixel > w) {
                rightFrom = r.left();
                rightTo = r.left() + 2.0 * onePixel;
            } else {
                rightFrom = r.left();
            }
        }
        const double x = xOf(pos);
        resizeEnd = false;
        resizeBegin = false;
        if (x >= rightFrom && x <= rightTo)
            resizeEnd = true;
        else
            resizeBegin = true;
        return true;
    }
    if (editedItem) {
        emit sig_setPausedAndSaveState(false);
        editedItem = nullptr;
        return false;
    }
    isNew = true;
    PlotMarkerShapeItem *shape = nullptr;
    try {
        shape = new PlotMarkerShapeItem(QStringLiteral("Rectangle"));
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "PlotMarkerEditor::pressed - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    const double x = xOf(pos);
    const pt::ptime t = timeOfX(x);
    // A new marker has to begin before the end of the recording. Special times are tested first,
    // since they have no usable place on the time axis.
    if (!t.is_special() && !recordingEnd.is_special() && t < recordingEnd) {
        shape->begin = t;
        shape->end = t;
        shape->primMarkerID = -2;
        shape->setItemAttribute(QwtPlotItem::Legend, true);
        shape->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        const QColor colour(150, 150, 150, 255);
        shape->setPen(QPen(QBrush(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        QColor fill = colour;
        fill.setAlpha(150);
        shape->setBrush(fill);
        // Begin and end are equal at first, yet the rectangle gets a width of 0.001 so that there
        // is something to draw and to stretch.
        shape->setShape(ShapeFactory::path(ShapeFactory::Rect, QPointF(x, 0.0), QSizeF(0.001, markerHeight)));
        // From here the plot holds the item, so the cancel path in released has to detach it
        // before deleting it.
        shape->attach(p);
        editedItem = shape;
        lastPos = pos;
        setItemVisible(shape, false);
        return true;
    }
    QMessageBox box(QMessageBox::Warning, tr("Marker can not be created"),
                    tr("Markers can not be created after the file end.\nFile end: %1")
                        .arg(QString::fromStdString(pt::to_simple_string(recordingEnd))),
                    QMessageBox::Ok, p);
    box.setObjectName(QStringLiteral("markerAfterFileEndBox"));
    box.exec();
    // The shape was not attached yet, so nothing else holds it and a plain delete is enough.
    delete shape;
    editedItem = nullptr;
    resizeEnd = resizeBegin = false;
    isNew = false;
    emit sig_setPausedAndSaveState(false);
    return false;
}

// Applies the step from lastPos to pos to the marker's time and to its rectangle alike; the two
// must change together. Returns true whenever an edit is running, even if the step was refused.
bool PlotMarkerEditor::moved(QPoint pos)
{
    QwtPlot *p = plot();
    if (!p || !editedItem)
        return false;
    const double dxSeconds = xOf(pos) - xOf(lastPos);
    const pt::time_duration dx = spanOf(dxSeconds);
    const QRectF r = editedItem->boundingRect();
    const bool resizeCursor = canvas()->cursor().shape() == Qt::SizeHorCursor;
    if (isNew || (resizeEnd && resizeCursor)) {
        const pt::ptime end = editedItem->end + dx;
        // The end may meet the begin but not pass it, nor go beyond the recording. A refused step
        // leaves lastPos alone, so the next one is measured from the last accepted point and the
        // edge stays under the mouse.
        if (!(end < editedItem->begin) && !(end > recordingEnd)) {
            editedItem->end = end;
            editedItem->setShape(ShapeFactory::path(ShapeFactory::Rect, r.topLeft(),
                                                    QSizeF(r.width() + dxSeconds, r.height())));
            lastPos = pos;
            // Tells released which of the two time signals to send for an existing marker.
            endEdited = true;
        }
    } else if (resizeBegin && resizeCursor) {
        // Steps to the left move lastPos on even when the begin is refused below, so a turn back
        // to the right moves the begin at once.
        if (dxSeconds < 0)
            lastPos = pos;
        const pt::ptime begin = editedItem->begin + dx;
        if (!(begin > editedItem->end) && !(begin < recordingBegin)) {
            editedItem->begin = begin;
            // The right edge stays fixed: the width is recomputed from it, so a begin moved 0.2 s
            // left makes the marker 0.2 s wider.
            editedItem->setShape(ShapeFactory::path(ShapeFactory::Rect, QPointF(r.left() + dxSeconds, r.top()),
                                                    QSizeF(r.right() - (r.left() + dxSeconds), r.height())));
            endEdited = false;
            lastPos = pos;
        }
    }
    return true;
}

// Ends the edit. On cancel a new marker is deleted and an existing one gets back its saved shape
// and times; otherwise one signal reports the result, chosen by isNew first and endEdited second.
// Without editedItem it does nothing.
void PlotMarkerEditor::released(QPoint pos, bool cancel)
{
    if (!editedItem)
        return;
    PlotMarkerShapeItem *item = editedItem;
    if (cancel) {
        if (isNew) {
            item->detach();
            delete item;
            editedItem = nullptr;
        } else {
            item->setShape(savedShape);
            item->begin = savedBegin;
            item->end = savedEnd;
            setItemVisible(item, true);
        }
        resizeEnd = resizeBegin = false;
        return;
    }
    // The shape is visible again before the canvas reads it; a new one now belongs to the canvas.
    resizeEnd = resizeBegin = false;
    setItemVisible(item, true);
    if (isNew)
        emit sig_openMarkerDialog(pos, item, true);
    else if (endEdited)
        emit sig_updateMarkerEndTime(item);
    else
        emit sig_updateMarkerBeginTime(item);
}

// Can be called at any time: released returns at once if there is no item, and the flags are reset
// in either case.
void PlotMarkerEditor::cancelEdit()
{
    if (isEditing || overlay)
        released(lastPos.toPoint(), true);
    isEditing = false;
    pressPending = pressAccepted = directEdit = false;
    deleteOverlay();
    editedItem = nullptr;
}

// For an item that is about to go away. The overlay and the blink timers would otherwise still
// reach it, so they end here, without touching the item.
void PlotMarkerEditor::dropItem(QwtPlotShapeItem *item)
{
    if (!item || item != editedItem)
        return;
    editedItem = nullptr;
    deleteOverlay();
    deleteBlinkTimers();
    isEditing = false;
}

// Reuses an overlay that is already there; false means only that a new one could not be allocated.
bool PlotMarkerEditor::showOverlay()
{
    if (!overlay) {
        try {
            overlay = new Overlay(canvas(), this);
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    overlay->updateOverlay();
    overlay->show();
    return true;
}

void PlotMarkerEditor::deleteOverlay()
{
    delete overlay.data();
    overlay = nullptr;
}

void PlotMarkerEditor::deleteBlinkTimers()
{
    // A blink phase ends the run from inside the timer's own signal: the timers go later.
    for (BlinkTimer *timer : {blinkOnTimer, blinkOffTimer}) {
        if (!timer)
            continue;
        timer->stop();
        timer->disconnect(this);
        timer->deleteLater();
    }
    // Cleared at once although the timers live on until the event loop deletes them, so
    // startHighlighting makes new ones instead of reusing these.
    blinkOnTimer = nullptr;
    blinkOffTimer = nullptr;
}

// Every path returns false, so the canvas still gets each event. A press only notes its position
// and the first move starts the edit, so a plain click changes no marker. A double click starts
// and commits in one go.
bool PlotMarkerEditor::eventFilter(QObject *object, QEvent *event)
{
    if (object != canvas())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        stopHighlighting();
        if (!overlay && mouse->button() == Qt::LeftButton) {
            lastPos = mouse->pos();
            pressPending = true;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressPending && !overlay && !hasBlinkTimers()) {
            // The edit starts where the button went down, not where the mouse is now; the call of
            // moved further down then covers the distance between.
            const bool started = pressed(lastPos.toPoint());
            bool stopped = false;
            if (started) {
                pressAccepted = true;
                // In these modes no overlay appears and the move ends here. pressAccepted stays
                // set, so the release finds the started edit and cancels it.
                if (viewerPatientMode == 1 || viewerPatientMode == 2) {
                    pressPending = false;
                    stopped = true;
                } else if (!showOverlay()) {
                    qCritical().noquote() << "PlotMarkerEditor::eventFilter - not able to allocate object.";
                    emit sig_terminateApplicationDueCriticalError();
                    return false;
                }
            }
            if (stopped)
                break;
            pressPending = false;
            // A refused press (a marker of the files, a point after the file end) starts no edit.
            isEditing = started;
        }
        if (!overlay || hasBlinkTimers()) {
            movedOverItem(mouse->pos());
        } else if (moved(mouse->pos())) {
            overlay->updateOverlay();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool left = mouse->button() == Qt::LeftButton;
        if (left && !directEdit && pressAccepted && viewerPatientMode == 1) {
            released(mouse->pos(), true);
            isEditing = false;
            deleteOverlay();
            emit sig_saveReadOnlyPatient();
            directEdit = pressAccepted = pressPending = false;
        } else if (left && !directEdit && pressAccepted && viewerPatientMode == 2) {
            released(mouse->pos(), true);
            isEditing = false;
            directEdit = pressAccepted = pressPending = false;
        } else {
            pressAccepted = false;
            // The overlay is deleted after released has made the item visible again.
            if (overlay && left && !directEdit) {
                released(mouse->pos(), false);
                isEditing = false;
                deleteOverlay();
            } else {
                directEdit = false;
            }
            pressPending = false;
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (viewerPatientMode == 1) {
            emit sig_saveReadOnlyPatient();
            break;
        }
        if (viewerPatientMode == 2)
            break;
        const bool left = mouse->button() == Qt::LeftButton;
        pressPending = false;
        directEdit = true;
        stopHighlighting();
        if (!overlay && left) {
            if (pressed(mouse->pos())) {
                if (!showOverlay()) {
                    qCritical().noquote() << "PlotMarkerEditor::eventFilter - not able to allocate object.";
                    emit sig_terminateApplicationDueCriticalError();
                    return false;
                }
                isEditing = true;
            } else {
                pressPending = directEdit = isEditing = false;
            }
        }
        // Press and release share one position with no move between them, so a new marker reaches
        // the dialog with its begin equal to its end.
        if (overlay && left && directEdit) {
            released(mouse->pos(), false);
            isEditing = false;
            deleteOverlay();
        }
        directEdit = false;
        break;
    }
    default:
        break;
    }
    return false;
}

// Does from code what a double click does at pos. Returns false only if the overlay could not be
// allocated; a refused position or a missing plot still gives true.
bool PlotMarkerEditor::addMarker(const QPoint &pos)
{
    if (!plot())
        return true;
    pressPending = false;
    directEdit = true;
    stopHighlighting();
    // Blinking has just been stopped, so an overlay found here belongs to a running edit. That
    // edit is then committed and no new marker is made.
    if (!overlay) {
        if (pressed(pos)) {
            if (!showOverlay()) {
                qCritical().noquote() << "PlotMarkerEditor::addMarker - not able to allocate object.";
                emit sig_terminateApplicationDueCriticalError();
                return false;
            }
        } else {
            pressPending = directEdit = false;
        }
    }
    if (overlay && directEdit) {
        released(pos, false);
        deleteOverlay();
    }
    directEdit = false;
    return true;
}

void PlotMarkerEditor::highlightMarker(int primMarkerID, int howOftenItShouldBlink)
{
    stopHighlighting();
    QwtPlot *p = plot();
    if (!p)
        return;
    const QwtPlotItemList items = p->itemList();
    for (int i = items.size() - 1; i >= 0; --i) {
        QwtPlotItem *candidate = items[i];
        if (!candidate->isVisible() || candidate->rtti() != QwtPlotItem::Rtti_PlotShape)
            continue;
        auto *shape = dynamic_cast<PlotMarkerShapeItem *>(candidate);
        if (shape && shape->primMarkerID == primMarkerID) {
            // Counts the lit phases: 3 gives three of them, as slot_blinkOn counts down to 2, 1
            // and 0 and slot_blinkOff stops at 0. A count of 0 still gives one.
            blinkCount = howOftenItShouldBlink;
            startHighlighting(shape);
        }
    }
}

void PlotMarkerEditor::startHighlighting(QwtPlotShapeItem *item)
{
    try {
        if (!blinkOnTimer)
            blinkOnTimer = new BlinkTimer(item, this);
        if (!blinkOffTimer)
            blinkOffTimer = new BlinkTimer(item, this);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "PlotMarkerEditor::startHighlighting - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    bool ok = static_cast<bool>(connect(blinkOnTimer, &BlinkTimer::sig_timeout, this, &PlotMarkerEditor::slot_blinkOn,
                                        Qt::UniqueConnection));
    ok &= static_cast<bool>(connect(blinkOffTimer, &BlinkTimer::sig_timeout, this, &PlotMarkerEditor::slot_blinkOff,
                                    Qt::UniqueConnection));
    if (!ok) {
        qCritical().noquote() << "PlotMarkerEditor::startHighlighting - not all connects successful.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    blinkOnTimer->start(150);
}

// The lit phase, which takes over editedItem for the overlay. The item stays visible in the plot,
// so painting it a second time on top makes a half-transparent fill look denser.
void PlotMarkerEditor::slot_blinkOn(QwtPlotShapeItem *item)
{
    if (!item || !blinkOnTimer)
        return;
    // Each timer is stopped in its own slot and starts the other one, so the two phases of 150 ms
    // take turns and never overlap.
    blinkOnTimer->stop();
    auto *shape = dynamic_cast<PlotMarkerShapeItem *>(item);
    if (!shape) {
        qWarning().noquote() << "PlotMarkerEditor::movedOverItem - not able to cast object. Item highlighting not applied.";
        return;
    }
    editedItem = shape;
    if (!overlay) {
        try {
            overlay = new Overlay(canvas(), this);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "PlotMarkerEditor::slot_blinkOn - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    }
    --blinkCount;
    overlay->updateOverlay();
    overlay->show();
    blinkOffTimer->start(150);
}

void PlotMarkerEditor::slot_blinkOff(QwtPlotShapeItem *item)
{
    if (!item || !blinkOffTimer)
        return;
    blinkOffTimer->stop();
    deleteOverlay();
    setItemVisible(editedItem, true);
    if (blinkCount > 0)
        blinkOnTimer->start(150);
    else
        deleteBlinkTimers();
}

void PlotMarkerEditor::stopHighlighting()
{
    // Without blink timers, overlay and editedItem may belong to a running edit and must be left
    // alone.
    if (!blinkOnTimer && !blinkOffTimer)
        return;
    blinkCount = -1;
    deleteOverlay();
    setItemVisible(editedItem, true);
    editedItem = nullptr;
    deleteBlinkTimers();
}
