// The markers of the canvas's page: their rectangles, their editing through the overlay editor
// and the marker dialog, the context menu and the analysis starts for a marked range. The canvas
// never stores a marker: every change leaves as a signal to the marker list, which owns them.
#include "EEGPlot.h"
#include "MarkerDialog.h"

#include <qwt_picker_machine.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_point_data.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

// Value of indicatorMarkerId while no marker carries the red line of an analysis.
constexpr int noIndicator = -99999;
// Key in plotMarkers of a new marker that was drawn but not yet answered by the marker list. There
// is a single such key, so one new marker can wait at a time.
constexpr int newMarkerKey = -2;

// Whole seconds plus the microsecond remainder, added in single precision.
double secondsOf(const pt::time_duration &d)
{
    // Used for positions on the canvas, where single precision is enough: around one hour,
    // neighbouring floats lie about 0.00024 s apart. Lengths that are stored go through lengthOf
    // instead.
    const qint64 micros = d.total_microseconds();
    const qint64 whole = micros / 1000000;
    const float rest = static_cast<float>(micros - whole * 1000000) / 1e6f;
    return static_cast<double>(static_cast<float>(whole) + rest);
}

// A marker's length as stored: seconds to the microsecond, in double precision.
double lengthOf(const pt::time_duration &d)
{
    return static_cast<double>(d.total_microseconds()) / 1e6;
}

pt::time_duration spanOfSeconds(double seconds)
{
    // Both parts are cut towards zero and so have the same sign: 2.5 becomes 2 s and 500,000
    // microseconds, -1.25 becomes -1 s and -250,000 microseconds.
    const double whole = std::trunc(seconds);
    return pt::seconds(static_cast<long>(whole))
           + pt::microseconds(static_cast<qint64>(std::trunc((seconds - whole) * 1e6)));
}

// Writes the time with a blank between date and time and a point before the fraction, the form
// parseTimeText reads back.
QString indicatorTextOf(const pt::ptime &t)
{
    QString text = QString::fromStdString(pt::to_iso_extended_string(t));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// Text that cannot be read gives a time that is not a date time instead of an exception; callers
// test it with is_special().
pt::ptime parseTimeText(const QString &text)
{
    try {
        return pt::time_from_string(text.trimmed().toStdString());
    } catch (...) {
        return pt::ptime();
    }
}

}  // namespace

bool EEGPlot::initMarkers()
{
    try {
        // The dialog has no parent, so destroyMarkers has to delete it. The picker is a child of
        // the canvas and goes with it.
        markerDialog = new MarkerDialog(nullptr);
        picker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::init() - not able to allocate object.";
        return false;
    }
    if (markerDialog->init() != 0) {
        qCritical().noquote() << "EEGPlot::init() - function markerDialog->init() returned with error.";
        return false;
    }
    // The tracker machine reports each move of the pointer without any button pressed;
    // slot_pointInPlotSelected depends on that.
    picker->setStateMachine(new QwtPickerTrackerMachine());
    // Moves without a button pressed set the marker editor's cursor and highlight the legend.
    canvas()->setMouseTracking(true);
    if (!createActions())
        return false;
    // The results are gathered in `ok`, so all connections are tried and a single failed one makes
    // the whole initialization fail.
    bool ok = static_cast<bool>(
        connect(picker, QOverload<const QPointF &>::of(&QwtPlotPicker::moved), this, &EEGPlot::slot_pointInPlotSelected));
    ok &= static_cast<bool>(connect(this, &EEGPlot::sig_initMarkerDialogMarkerTypes, markerDialog,
                                    &MarkerDialog::slot_initMarkerDialogMarkerTypes));
    ok &= static_cast<bool>(connect(markerDialog, &MarkerDialog::sig_insertNewMarker, this, &EEGPlot::slot_insertNewMarker));
    ok &= static_cast<bool>(
        connect(markerDialog, &MarkerDialog::sig_editExistingMarker, this, &EEGPlot::slot_editExistingMarker));
    ok &= static_cast<bool>(
        connect(markerDialog, &MarkerDialog::sig_insertMarkerAbort, this, &EEGPlot::slot_insertMarkerAbort));
    ok &= static_cast<bool>(connect(markerDialog, &MarkerDialog::sig_terminateApplicationDueCriticalError, this,
                                    &EEGPlot::sig_terminateApplicationDueCriticalError));
    ok &= static_cast<bool>(connect(markerDialog, &MarkerDialog::sig_showUserError, this, &EEGPlot::sig_showUserError));
    if (!ok) {
        qCritical().noquote() << "EEGPlot::init() -> not all connects are sucessful. ";
        return false;
    }
    return true;
}

void EEGPlot::destroyMarkers()
{
    // The entries go while the marker editor still exists, because removePlotMarkerEntry tells the
    // editor to let go of each rectangle.
    for (auto &entry : plotMarkers)
        removePlotMarkerEntry(entry.second);
    plotMarkers.clear();
    shownMarkers.clear();
    if (selectionMarker) {
        selectionMarker->detach();
        delete selectionMarker;
        selectionMarker = nullptr;
    }
    delete markerEditor;
    markerEditor = nullptr;
    delete markerDialog;
    markerDialog = nullptr;
}

// Empties the canvas of markers and clears the state of running analyses and dialogs, but keeps
// the dialog, the picker and the editor for further use.
void EEGPlot::resetMarkers()
{
    removeAllPlotMarkers();
    // Needed although removeAllPlotMarkers clears this map too: that method returns early when
    // nothing is drawn, and shownMarkers can still hold markers whose times were unusable.
    shownMarkers.clear();
    if (markerDialog)
        markerDialog->hide();
    if (selectionMarker) {
        selectionMarker->detach();
        delete selectionMarker;
        selectionMarker = nullptr;
    }
    sourceLocalisationRunning = false;
    spectrogramRunning = false;
    indicatorMarkerId = noIndicator;
    markerActionInProgress = false;
}

// The top of the left axis; a rectangle from 0 to here fills the canvas. It changes with the axis,
// so updateMarkerShapes has to run after a new scaling.
double EEGPlot::markerHeight() const
{
    return axisScaleDiv(QwtPlot::yLeft).upperBound();
}

// Seconds since the page's begin plus pageBeginFraction, the shift that slot_addMarker and
// markerCanvasEvent take off again when they turn a position into a time. A special time gives
// 0.0, the same as a real position there.
double EEGPlot::xOfTime(const pt::ptime &t) const
{
    if (t.is_special() || pageBegin.is_special())
        return 0.0;
    return secondsOf(t - pageBegin) + pageBeginFraction();
}

// Makes the editor if there is none and in any case refreshes its copies of the page's times,
// height and offset. The editor works with these copies, so this has to be called again after the
// page or the scale has changed.
void EEGPlot::createMarkerEditor()
{
    if (!markerEditor) {
        try {
            markerEditor = new PlotMarkerEditor(this);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::preparePlot - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        if (!makeMarkerEditorConnections(markerEditor)) {
            qCritical().noquote() << "EEGPlot::slot_scrollbarChanged() -> function makeMarkerEditorConnections() failed";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    }
    markerEditor->recordingBegin = recordingBegin;
    markerEditor->recordingEnd = recordingEnd;
    markerEditor->pageBegin = pageBegin;
    markerEditor->markerHeight = markerHeight();
    markerEditor->pageOffset = pageBeginFraction();
    // The fraction comes in ticks of boost's clock and is turned into microseconds. With a
    // resolution of a million ticks per second the factor is 1, and a page beginning at
    // 10:00:00.25 gives 250,000.
    markerEditor->pageOffsetSpan = pt::microseconds(pageBegin.is_special() ? 0 : pageBegin.time_of_day().fractional_seconds()
                                                                                     * (1000000 / pt::time_duration::ticks_per_second()));
    markerEditor->edgeZoneWidth = secondsPerCm;
}

// Most of the editor's requests go to slots of this class, which change the marker records; the
// wish to save a read-only patient and the critical error are passed on as they are.
bool EEGPlot::makeMarkerEditorConnections(PlotMarkerEditor *editor)
{
    bool ok = static_cast<bool>(
        connect(editor, &PlotMarkerEditor::sig_saveReadOnlyPatient, this, &EEGPlot::sig_saveReadOnlyPatient));
    ok &= static_cast<bool>(
        connect(editor, &PlotMarkerEditor::sig_openMarkerDialog, this, &EEGPlot::slot_openMarkerDialog));
    ok &= static_cast<bool>(
        connect(editor, &PlotMarkerEditor::sig_updateMarkerBeginTime, this, &EEGPlot::slot_updateMarkerBeginTime));
    ok &= static_cast<bool>(
        connect(editor, &PlotMarkerEditor::sig_updateMarkerEndTime, this, &EEGPlot::slot_updateMarkerEndTime));
    ok &= static_cast<bool>(
        connect(editor, &PlotMarkerEditor::sig_setPausedAndSaveState, this, &EEGPlot::slot_setPausedAndSaveState));
    ok &= static_cast<bool>(connect(editor, &PlotMarkerEditor::sig_terminateApplicationDueCriticalError, this,
                                    &EEGPlot::sig_terminateApplicationDueCriticalError));
    if (!ok)
        qCritical().noquote() << "EEGPlot::makeMarkerEditorConnections -> not all connects are sucessful. ";
    return ok;
}

// Two states count as work: the flag, held while a dialog or message box is open or an analysis is
// being started, and the editor's own isEditing.
bool EEGPlot::markerWorkInProgress() const
{
    return markerActionInProgress || (markerEditor && markerEditor->isEditing);
}

// Gives up unfinished marker work and deletes the editor; with no work under way the editor stays.
// Whoever needs an editor afterwards has to call createMarkerEditor again, as slot_addMarker does.
void EEGPlot::finishMarkerEditing()
{
    if (!markerEditor || !markerWorkInProgress())
        return;
    markerEditor->cancelEdit();
    delete markerEditor;
    markerEditor = nullptr;
}

void EEGPlot::applyMarkerStyle(QwtPlotShapeItem *shape, const QColor &colour, int alpha) const
{
    QPen pen(QBrush(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Replaces the bevel join given above, so the rectangle's outline has sharp corners. The
    // outline keeps the full colour; `alpha` affects the filling alone.
    pen.setJoinStyle(Qt::MiterJoin);
    shape->setPen(pen);
    QColor fill = colour;
    fill.setAlpha(alpha);
    shape->setBrush(fill);
}

void EEGPlot::setShapeRect(QwtPlotShapeItem *shape, double left, double width, double bottom, double top) const
{
    shape->setShape(ShapeFactory::path(ShapeFactory::Rect, QPointF(left, bottom), QSizeF(width, top - bottom)));
}

bool EEGPlot::isSingleChannel(const QString &type)
{
    // operator[] adds a default entry for a type not yet known, so this method changes markerTypes
    // and cannot be const.
    return isSingleChannelType(markerTypes[type]);
}

// Returns the band's height and the y of its centre. A type that is not bound to a channel, or a
// label that is not on screen, gives {0, 0}, which callers turn into a rectangle without height at
// the bottom.
std::pair<double, double> EEGPlot::singleChannelBand(const QString &channelLabels, const QString &type)
{
    if (!isSingleChannel(type))
        return {0.0, 0.0};
    const QStringList parts = channelLabels.split(QLatin1Char(','));
    // The search goes through the displayed curves from the top, so if several named channels are
    // on screen, the topmost curve wins and not the first one named.
    const std::vector<QString> labels = displayedLabels();
    int k = -1;
    for (size_t p = 0; p < labels.size() && k < 0; ++p)
        for (const QString &part : parts)
            if (labels[p].compare(part, Qt::CaseInsensitive) == 0) {
                k = static_cast<int>(p);
                break;
            }
    if (k < 0)
        return {0.0, 0.0};
    // The band is laid out as the curves are, from the canvas's own height: a canvas taller than
    // the scroll area that shows it (many channels, a wide curve distance) spreads its curves over
    // its whole height, and the band has to stay on its channel's curve.
    const double h = canvas()->height();
    const int n = static_cast<int>(labels.size());
    const int G = static_cast<int>(channelSetup.channelGroups.size());
    const int gap = groupGaps ? 20 : 0;
    // Canvas height in centimetres times sensitivity gives the axis range, shared among n + 1
    // spacings after the group gaps are taken off. With 800 dots at 40 per cm, sensitivity 70, six
    // channels and no gaps: 20 * 70 / 7 = 200. Channel k = 1 is then centred at (6 - 1) * 200 =
    // 1000.
    const double height = ((h / dotsPerCmY) * referenceSensitivity - G * gap) / (n + 1);
    // Counted from the bottom curve, just as baselineOf in the plot buffer does; the two have to
    // agree or the band leaves its curve.
    const size_t offsetIndex = static_cast<size_t>(n - k - 1);
    const int offset = offsetIndex < groupOffsets.size() ? groupOffsets[offsetIndex] : 0;
    const double centre = (n - k) * height + G * gap - offset;
    return {height, centre};
}

// Tells the user about a marker without usable times. createNewPlotMarkers treats this as handled,
// so one bad record does not keep the others off the page.
bool EEGPlot::markerTimesUsable(const s_marker &marker)
{
    if (!marker.beginTime.is_special() && !marker.endTime.is_special())
        return true;
    qCritical().noquote() << "EEGPlot::plotMarkerUpdate - marker" << marker.markerId
                          << "has a begin or end time that is not a date time.";
    emit sig_showUserError(tr("Marker"), tr("The marker %1 (%2) has a begin or end time that is no valid date and "
                                            "time. It is not drawn.")
                                             .arg(marker.markerId)
                                             .arg(marker.markerType));
    return false;
}

// Draws one marker and hooks its shape into its entry. The entry must already be in plotMarkers,
// because it is looked up at the end and used without a test.
bool EEGPlot::addMarkerShape(const QString &title, ShapeFactory::Shape shape, const QColor &colour, const QPointF &pos,
                             const QSizeF &size, int primMarkerID, const pt::ptime &begin, const pt::ptime &end)
{
    PlotMarkerShapeItem *item = nullptr;
    try {
        item = new PlotMarkerShapeItem(title);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::addMarkerShape - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    // The item carries its own id and times. The marker editor hands the item back to the slots
    // here, which read the new begin and end from it.
    item->primMarkerID = primMarkerID;
    item->begin = begin;
    item->end = end;
    item->setItemAttribute(QwtPlotItem::Legend, true);
    item->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    item->setShape(ShapeFactory::path(shape, pos, size));
    applyMarkerStyle(item, colour, defaultMarkerAlpha);
    // From here on the plot draws the item; removePlotMarkerEntry detaches and deletes it.
    item->attach(this);
    PlotMarkerEntry *entry = plotMarkers[primMarkerID];
    entry->shape = item;
    if (entry->marker)
        item->isFromFile = entry->marker->isFromFile;
    return true;
}

// Returns false only when the marker could not be built; a marker skipped for its times counts as
// success. `marker` has to be an element of shownMarkers, since its address is kept.
bool EEGPlot::createNewPlotMarkers(s_marker &marker)
{
    if (!markerTimesUsable(marker))
        return true;
    PlotMarkerEntry *entry = nullptr;
    try {
        entry = new PlotMarkerEntry();
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::plotMarkerUpdate - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return false;
    }
    // The entry points into shownMarkers. A std::map does not move its elements, so the pointer
    // holds until that element is erased or the map is cleared or replaced.
    entry->marker = &marker;
    // Entered before the shape is made, since addMarkerShape finds the entry by this id.
    plotMarkers[marker.markerId] = entry;
    createMarkerEditor();
    const double x = xOfTime(marker.beginTime);
    // A marker without length gets a thousandth of a second, so that it has a rectangle to draw
    // and to hit.
    const double width = marker.duration == 0.0 ? 0.001 : marker.duration;
    const QColor colour = markerTypes[marker.markerType].color;
    if (!addMarkerShape(QStringLiteral("Rectangle"), ShapeFactory::Rect, colour, QPointF(x, 0.0),
                        QSizeF(width, markerHeight()), marker.markerId, marker.beginTime, marker.endTime))
        return false;
    entry->shape->label = marker.comment.trimmed().isEmpty() ? marker.markerType : marker.comment.trimmed();
    fitSingleChannelShape(marker);
    // After the page is read anew, the red line of a running analysis is lost with the old entry
    // and is drawn again here.
    updateIndicatorForSpecificMarker(marker);
    createMarkerEditor();
    return true;
}

void EEGPlot::fitSingleChannelShape(const s_marker &marker)
{
    if (!isSingleChannel(marker.markerType))
        return;
    const auto found = plotMarkers.find(marker.markerId);
    if (found == plotMarkers.end() || !found->second->shape)
        return;
    QwtPlotShapeItem *shape = found->second->shape;
    const QRectF r = shape->boundingRect();
    const QColor colour = markerTypes[marker.markerType].color;
    // The band would lie on the wrong curve in another montage, so the marker is drawn over the
    // full height there, with its own alpha to tell it apart.
    if (marker.montageName != currentMontage) {
        setShapeRect(shape, r.left(), r.width(), 0.0, markerHeight());
        applyMarkerStyle(shape, colour, specialMarkerAlpha);
        return;
    }
    // split() gives at least one element even for an empty text, so first() has something to
    // return; an empty name then matches no curve unless a label is empty too.
    const QString first = marker.channelInfo.split(QLatin1Char(',')).first();
    const auto band = singleChannelBand(first, marker.markerType);
    setShapeRect(shape, r.left(), r.width(), band.second - band.first / 2.0, band.second + band.first / 2.0);
}

// Puts the red line of an analysis at the marker's begin and remembers key and time, from which
// updateIndicatorForSpecificMarker can restore it. A line the entry already has is moved, not
// doubled. On false the application has been asked to end.
bool EEGPlot::placeIndicatorLine(int key, PlotMarkerEntry *entry, const s_marker &marker, const char *failureText)
{
    if (!entry->indicatorLine) {
        try {
            entry->indicatorLine = new QwtPlotMarker(QString());
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << failureText;
            emit sig_terminateApplicationDueCriticalError();
            return false;
        }
    }
    indicatorMarkerId = key;
    // Kept as an absolute time, not as a position, so that it stays valid when the page begins
    // elsewhere.
    indicatorTime = indicatorTextOf(marker.beginTime);
    entry->indicatorLine->setLineStyle(QwtPlotMarker::VLine);
    entry->indicatorLine->setLinePen(QPen(Qt::red, 3));
    entry->indicatorLine->setXValue(entry->shape ? entry->shape->boundingRect().left() : xOfTime(marker.beginTime));
    entry->indicatorLine->attach(this);
    return true;
}

void EEGPlot::updateIndicatorForSpecificMarker(const s_marker &marker)
{
    if (marker.markerId != indicatorMarkerId)
        return;
    const auto found = plotMarkers.find(marker.markerId);
    if (found == plotMarkers.end() || !found->second->shape)
        return;
    PlotMarkerEntry *entry = found->second;
    if (!entry->indicatorLine) {
        try {
            entry->indicatorLine = new QwtPlotMarker(QString());
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::plotMarkerUpdate - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
    }
    entry->indicatorLine->setLineStyle(QwtPlotMarker::VLine);
    entry->indicatorLine->setLinePen(QPen(Qt::red, 3));
    double x = entry->shape->boundingRect().left();
    // The line keeps its distance from the marker's begin: for a marker at 10:00:05 and an
    // indicator time of 10:00:05.4 it stands 0.4 s right of the rectangle's left edge. A text that
    // cannot be read leaves it on the edge.
    const pt::ptime t = parseTimeText(indicatorTime);
    if (!t.is_special())
        x += secondsOf(t - marker.beginTime);
    entry->indicatorLine->setXValue(x);
    entry->indicatorLine->attach(this);
    indicatorMarkerId = marker.markerId;
    replot();
}

void EEGPlot::moveIndicatorLine(const pt::ptime &t)
{
    const auto found = plotMarkers.find(indicatorMarkerId);
    if (found == plotMarkers.end() || !found->second->indicatorLine || !found->second->shape || !found->second->marker)
        return;
    // 2,300,000 microseconds after the begin give 0.3 + 2 = 2.3 s. For a time before the begin,
    // remainder and quotient are both negative, so the sum is still right.
    const qint64 d = (t - found->second->marker->beginTime).total_microseconds();
    const double x = static_cast<float>(d % 1000000) / 1e6f + static_cast<double>(d / 1000000)
                     + found->second->shape->boundingRect().left();
    found->second->indicatorLine->setXValue(x);
    replot();
}

void EEGPlot::slot_removeIndicatorLine()
{
    if (sourceLocalisationRunning || spectrogramRunning) {
        // The analysed marker may not be on the page; then there is no line to delete, but key and
        // time are still cleared below.
        const auto found = plotMarkers.find(indicatorMarkerId);
        if (found != plotMarkers.end() && found->second->indicatorLine) {
            found->second->indicatorLine->detach();
            delete found->second->indicatorLine;
            found->second->indicatorLine = nullptr;
            replot();
        }
        indicatorTime.clear();
        // With the key gone, the context menu offers delete and the plug-ins for this marker
        // again.
        indicatorMarkerId = noIndicator;
        sourceLocalisationRunning = false;
    }
    replot();
}

// Fits the drawn rectangles to the present axis and montage. The horizontal extent is read back
// from the shape, so just height, filling and colour change. It has to run after either of the two
// changes, because the shapes hold fixed coordinates.
void EEGPlot::updateMarkerShapes()
{
    for (auto &item : plotMarkers) {
        PlotMarkerEntry *entry = item.second;
        if (!entry->marker || !entry->shape)
            continue;  // a new marker waits for the marker list's answer
        const s_marker &marker = *entry->marker;
        const QRectF r = entry->shape->boundingRect();
        const QColor colour = markerTypes[marker.markerType].color;
        if (!isSingleChannel(marker.markerType)) {
            setShapeRect(entry->shape, r.left(), r.width(), 0.0, markerHeight());
            applyMarkerStyle(entry->shape, colour, defaultMarkerAlpha);
        } else if (marker.montageName != currentMontage) {
            setShapeRect(entry->shape, r.left(), r.width(), 0.0, markerHeight());
            applyMarkerStyle(entry->shape, colour, specialMarkerAlpha);
        } else {
            // On its own channel, the first one named, as the page's markers are first drawn.
            const auto band = singleChannelBand(marker.channelInfo.split(QLatin1Char(',')).first(), marker.markerType);
            setShapeRect(entry->shape, r.left(), r.width(), band.second - band.first / 2.0,
                         band.second + band.first / 2.0);
            applyMarkerStyle(entry->shape, colour, defaultMarkerAlpha);
        }
    }
    replot();
}

// Deletes shape, line and entry but not the marker record, which belongs to shownMarkers. The
// caller has to take the entry out of plotMarkers, which would otherwise keep a dangling pointer.
void EEGPlot::removePlotMarkerEntry(PlotMarkerEntry *entry)
{
    if (!entry)
        return;
    if (entry->shape) {
        // The editor may hold this item, so it is told before the item is deleted.
        if (markerEditor)
            markerEditor->dropItem(entry->shape);
        entry->shape->detach();
        delete entry->shape;
    }
    if (entry->indicatorLine) {
        entry->indicatorLine->detach();
        delete entry->indicatorLine;
    }
    delete entry;
}

void EEGPlot::removeAllPlotMarkers()
{
    if (plotMarkers.empty())
        return;
    for (auto &entry : plotMarkers)
        removePlotMarkerEntry(entry.second);
    if (markerEditor)
        markerEditor->stopHighlighting();
    // Both maps are emptied together: the entries point into shownMarkers, and neither may outlive
    // the other.
    plotMarkers.clear();
    shownMarkers.clear();
}

bool EEGPlot::isPointOnMarkerShape(const QPoint &pixel, const QwtPlotShapeItem *shape) const
{
    if (!shape)
        return false;
    const QwtScaleMap xMap = canvasMap(shape->xAxis());
    const QwtScaleMap yMap = canvasMap(shape->yAxis());
    const double x = xMap.invTransform(pixel.x());
    const double y = yMap.invTransform(pixel.y());
    // Three pixels, expressed in seconds at the present scale, so that a very short marker can
    // still be hit with the mouse.
    const double minimumWidth = 3.0 * (xMap.invTransform(pixel.x() + 1) - xMap.invTransform(pixel.x()));
    const QRectF r = shape->boundingRect();
    const double w = qMax(r.width(), minimumWidth);
    // A short rectangle is widened once to the right and once to the left. At 100 pixels per
    // second a marker of 0.001 s has a minimum of 0.03 s, so it can be hit nearly three pixels to
    // either side. From that width on, both areas equal the rectangle itself.
    const QRectF a(r.left(), r.top(), w, r.height());
    const QRectF b(r.right() - w, r.top(), w, r.height());
    const auto inside = [x, y](const QRectF &rect) {
        return x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom();
    };
    return inside(a) || inside(b);
}

// Keys come in ascending order. Entries without a record, that is a new marker still waiting, are
// left out, so callers can use the record of each key directly as long as the page is not read
// anew.
std::vector<int> EEGPlot::hitMarkerKeys(const QPoint &pixel) const
{
    std::vector<int> keys;
    for (const auto &item : plotMarkers)
        if (item.second->marker && item.second->shape && isPointOnMarkerShape(pixel, item.second->shape))
            keys.push_back(item.first);
    return keys;
}

// Replaces everything on the page by the given list. A new marker waiting under its provisional
// key goes too; the list is expected to bring it back under its own id.
void EEGPlot::slot_plotMarkerUpdate(std::map<int, s_marker> markerList)
{
    removeAllPlotMarkers();
    // Must come after the removal, as the old entries point into the old records, and before the
    // loop, which takes the addresses of the new ones.
    shownMarkers = std::move(markerList);
    for (auto &item : shownMarkers)
        if (!createNewPlotMarkers(item.second))
            return;
    replot();
    emit sig_requestCurrentSelectedMarker();
}

void EEGPlot::slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> ruledMarkerTypes)
{
    markerTypes = std::move(ruledMarkerTypes);
    for (auto &item : plotMarkers)
        if (item.second->marker && item.second->shape)
            applyMarkerStyle(item.second->shape, markerTypes[item.second->marker->markerType].color, defaultMarkerAlpha);
    // Sets the right alpha again for markers of another montage, which the loop above gave the
    // default one, and recomputes the bands, since the new types may bind a marker to a channel or
    // free it.
    updateMarkerShapes();
}

void EEGPlot::slot_updateCompleterListInPlot(QStringList completerList)
{
    completerList.sort(Qt::CaseSensitive);
    if (!markerDialog || !markerDialog->setCompleterList(completerList)) {
        qCritical().noquote() << "EEGPlot::slot_updateCompleterListInPlot - Function "
                                 "markerDialog->setCompleterList(completerList) returned with error.";
        emit sig_terminateApplicationDueCriticalError();
    }
}

void EEGPlot::slot_openMarkerDialog(QPoint pos, PlotMarkerShapeItem *item, bool isNew)
{
    // Stays set until the dialog is answered: slot_insertNewMarker, slot_editExistingMarker and
    // slot_insertMarkerAbort clear it.
    markerActionInProgress = true;
    const QPoint g = mapToGlobal(pos);
    QScreen *found = nullptr;
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().contains(g))
            found = screen;
    if (!found) {
        qCritical().noquote() << "EEGPlot::slot_openMarkerDialog:: Big trouble, application decided, that the dialog "
                                 "would be opened on an nonexisting screen. ";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // The found screen's available area is the fallback for a point that lies on the screen but in
    // none of the available areas, over a task bar for instance.
    QRect A = found->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(g))
            A = screen->availableGeometry();
    const QRect P(mapToGlobal(QPoint(0, 0)), size());
    const int w = markerDialog->width();
    const int h = markerDialog->height();
    int x = g.x();
    int y = g.y();
    const QPoint corner(g.x() + w, g.y() + h);
    // If the dialog fits with its upper left corner at the pointer, inside both the canvas and the
    // screen, it opens there; otherwise it is pushed back.
    if (!(A.contains(corner) && P.contains(corner) && P.contains(g))) {
        // With the canvas ending at 1900, the pointer at 1800 and a width of 300, x becomes 1900 -
        // 300 = 1600.
        if (P.x() + P.width() < x + w)
            x = P.x() + P.width() - w;
        else if (x < P.x())
            x = P.x();
        // Done after the fit to the canvas, so at the right edge, and likewise at the bottom
        // further down, the screen has the last word.
        if (A.x() + A.width() < x + w)
            x = A.x() + A.width() - w;
        if (P.y() + P.height() < y + h)
            y = P.y() + P.height() - h;
        else if (y < P.y())
            y = P.y();
        if (A.y() + A.height() < y + h)
            y = A.y() + A.height() - h;
    }
    markerDialog->prepareForMarker(item, isNew);
    markerDialog->setChannelSetup(channelSetup);
    markerDialog->setGeometry(x, y, w, h);
    markerDialog->show();
    markerDialog->raise();
    markerDialog->activateWindow();
}

void EEGPlot::slot_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool,
                                   QString selectedChannelLabel)
{
    markerActionInProgress = false;
    emit sig_setPausedAndSaveState(false);
    // Without a rectangle there are no times to store, but the flag and the pause are already
    // released by then.
    if (!item)
        return;
    const auto pending = plotMarkers.find(newMarkerKey);
    if (pending != plotMarkers.end() && pending->second->shape != item) {
        // An earlier new marker the marker list has not answered: its rectangle goes, so that the
        // one key for a new marker holds this one and no rectangle is left untracked on the canvas.
        removePlotMarkerEntry(pending->second);
        plotMarkers.erase(pending);
    }
    if (plotMarkers.find(newMarkerKey) == plotMarkers.end()) {
        PlotMarkerEntry *entry = nullptr;
        try {
            entry = new PlotMarkerEntry();
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::slot_insertNewMarker - not able to allocate object.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        // The entry's record stays null until the marker list answers, and that is how
        // hitMarkerKeys and updateMarkerShapes know to pass over it.
        entry->shape = item;
        plotMarkers[newMarkerKey] = entry;
    }
    if (isSingleChannel(type)) {
        const auto band = singleChannelBand(selectedChannelLabel, type);
        QwtPlotShapeItem *shape = plotMarkers[newMarkerKey]->shape;
        const QRectF r = shape->boundingRect();
        setShapeRect(shape, r.left(), r.width(), band.second - band.first / 2.0, band.second + band.first / 2.0);
    }
    s_marker record;
    // The record has no id of its own yet. Its key in the signal is the provisional one, which is
    // a different number.
    record.markerId = -1;
    record.visible = true;
    record.deleted = false;
    record.markerType = type;
    record.comment = comment;
    // The times come from the rectangle the user drew, and the length is worked out from them
    // below, so the three agree.
    record.beginTime = item->begin;
    record.endTime = item->end;
    // The montage is stored with the marker because its channel band is drawn only while the same
    // montage is shown.
    record.montageName = currentMontage;
    record.montageId = currentMontageId;
    record.channelInfo = selectedChannelLabel;
    record.duration = lengthOf(record.endTime - record.beginTime);
    emit sig_sendMarkerContentUpdate({{newMarkerKey, record}});
    emit sig_synchronizeMarkerOtherPlots();
    emit sig_requestCurrentSelectedMarker();
}

void EEGPlot::slot_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem *item, bool,
                                      QString selectedChannelLabel)
{
    markerActionInProgress = false;
    emit sig_setPausedAndSaveState(false);
    // The marker is found by the key slot_editMarker remembered, not by the item handed in, whose
    // shape may have been replaced meanwhile. The key is cleared at once, so one opening of the
    // dialog stores one answer at most.
    auto found = plotMarkers.find(editedMarkerKey);
    editedMarkerKey = noEditedMarker;
    if (found == plotMarkers.end() || !found->second || !found->second->marker) {
        // Gone from the page while the dialog was open (deleted elsewhere, or off the page).
        qWarning().noquote() << QStringLiteral("EEGPlot::slot_editExistingMarker - the edited marker is no longer on "
                                               "the page; the edit was not stored.");
        return;
    }
    const int key = found->first;
    // A reference into shownMarkers: the changes below alter the page's copy, and the signal
    // further down carries them to the marker list.
    s_marker &record = *found->second->marker;
    QwtPlotShapeItem *shape = found->second->shape;
    // A plug-in's marker comes back with the channels it names, all of them ("C3,Fp1"); a channel
    // marker with the channel selected in the dialog.
    const bool sameChannel =
        record.channelInfo.compare(selectedChannelLabel, Qt::CaseInsensitive) == 0 ||
        record.channelInfo.split(QLatin1Char(',')).first().compare(selectedChannelLabel, Qt::CaseInsensitive) == 0;
    if (type == record.markerType && comment == record.comment && sameChannel) {
        // Saved as it was opened: the page's copy, read before any other viewer changed the
        // marker, is not written back over that change.
        return;
    }
    // Has to be asked before the record gets its new type, because the old one decides how the
    // rectangle must change.
    const bool wasSingle = isSingleChannel(record.markerType);
    // A marker that is no longer bound to a channel leaves its band and takes the full height
    // again.
    if (wasSingle && !isSingleChannel(type)) {
        const QRectF r = shape->boundingRect();
        setShapeRect(shape, r.left(), r.width(), 0.0, markerHeight());
        applyMarkerStyle(shape, markerTypes[type].color, defaultMarkerAlpha);
    } else if (wasSingle) {
        updateMarkerShapes();
    } else {
        applyMarkerStyle(shape, markerTypes[type].color, defaultMarkerAlpha);
    }
    record.markerType = type;
    record.comment = comment;
    if (!sameChannel) {
        record.channelInfo = selectedChannelLabel;
        // The band depends on the channel stored in the record, so the shapes are laid out after
        // the record was changed.
        updateMarkerShapes();
    }
    replot();
    emit sig_sendMarkerContentUpdate({{key, record}});
    emit sig_synchronizeMarkerOtherPlots();
    emit sig_requestCurrentSelectedMarker();
    markerActionInProgress = false;
}

void EEGPlot::slot_insertMarkerAbort(PlotMarkerShapeItem *item, bool isNew)
{
    markerActionInProgress = false;
    emit sig_setPausedAndSaveState(false);
    // A cancelled edit of an existing marker leaves nothing to undo, because its record is changed
    // only when the dialog is saved.
    if (!isNew)
        return;
    // The cancelled rectangle goes; an earlier new marker under the key for a new one was sent
    // already and keeps waiting for the marker list's answer.
    const auto pending = plotMarkers.find(newMarkerKey);
    // If the rectangle has an entry, removing the entry deletes it too. One that never got an
    // entry is known to nobody else here and is deleted in the other branch.
    if (pending != plotMarkers.end() && (!item || pending->second->shape == item)) {
        removePlotMarkerEntry(pending->second);
        plotMarkers.erase(pending);
    } else if (item) {
        if (markerEditor)
            markerEditor->dropItem(item);
        item->detach();
        delete item;
    }
    replot();
}

void EEGPlot::slot_updateMarkerBeginTime(PlotMarkerShapeItem *item)
{
    for (auto &entry : plotMarkers) {
        // The marker is found by its shape. A new marker without a record is passed over;
        // slot_insertNewMarker reads its times from the item later.
        if (entry.second->shape != item || entry.first == -1 || !entry.second->marker)
            continue;
        s_marker &record = *entry.second->marker;
        // An edge let go where it was changes nothing; the page's copy is not written back over
        // another viewer's change of the marker.
        if (record.beginTime == item->begin)
            return;
        record.beginTime = item->begin;
        // The absolute value keeps the length positive when the begin was dragged past the end: a
        // begin at 5 s and an end at 3 s give 2 s.
        record.duration = std::fabs(lengthOf(record.endTime - record.beginTime));
        emit sig_sendMarkerContentUpdate({{entry.first, record}});
        emit sig_synchronizeMarkerOtherPlots();
        emit sig_requestCurrentSelectedMarker();
        return;
    }
    qWarning().noquote() << "EEGPLOT::slot_updateMarkerBeginTime: no corresponding marker info to PlotItem available. "
                            "Means that the user wants to create a new marker (or not, both possible). As we don't "
                            "now, it will be ignored.";
}

// The counterpart for the right edge: it stores the new end and works out the length again, so
// that the record's times and duration stay in step.
void EEGPlot::slot_updateMarkerEndTime(PlotMarkerShapeItem *item)
{
    for (auto &entry : plotMarkers) {
        if (entry.second->shape != item || entry.first == -1 || !entry.second->marker)
            continue;
        s_marker &record = *entry.second->marker;
        // An edge let go where it was changes nothing; the page's copy is not written back over
        // another viewer's change of the marker.
        if (record.endTime == item->end)
            return;
        record.endTime = item->end;
        record.duration = std::fabs(lengthOf(record.endTime - record.beginTime));
        emit sig_sendMarkerContentUpdate({{entry.first, record}});
        emit sig_synchronizeMarkerOtherPlots();
        emit sig_requestCurrentSelectedMarker();
        return;
    }
    qWarning().noquote() << "EEGPLOT::slot_updateMarkerEndTime: no corresponding marker info to PlotItem available. "
                            "Means that the user wants to create a new marker (or not, both possible). As we don't "
                            "now, it will be ignored.";
}

void EEGPlot::slot_highlightMarker(int primMarkerID, int howOftenItShouldBlink)
{
    // The editor may be missing after finishMarkerEditing or hold values of an earlier page; this
    // call mends both. It is still null if memory ran out, hence the test.
    createMarkerEditor();
    if (markerEditor)
        markerEditor->highlightMarker(primMarkerID, howOftenItShouldBlink);
}

// Marks the selected marker with a black triangle at its begin, on the bottom line. At most one
// triangle exists: the old one is deleted first, and for a marker that is not drawn on the page
// none takes its place.
void EEGPlot::slot_selectMarker(int primMarkerID)
{
    const auto found = plotMarkers.find(primMarkerID);
    if (found == plotMarkers.end() || !found->second->shape) {
        if (selectionMarker) {
            selectionMarker->detach();
            delete selectionMarker;
            selectionMarker = nullptr;
            replot();
        }
        return;
    }
    // Detaching and attaching items would redraw the plot each time while automatic replotting is
    // on. The earlier setting is put back on both ways out, and one replot follows.
    const bool autoReplotWas = autoReplot();
    setAutoReplot(false);
    if (selectionMarker) {
        selectionMarker->detach();
        delete selectionMarker;
        selectionMarker = nullptr;
    }
    QwtSymbol *symbol = nullptr;
    try {
        symbol = new QwtSymbol(QwtSymbol::UTriangle, QBrush(QColor(0, 0, 0)), QPen(QColor(0, 0, 0), 1), QSize(20, 20));
        selectionMarker = new QwtPlotMarker(QString());
    } catch (const std::bad_alloc &) {
        // The marker takes over the symbol only in setSymbol, so if creating the marker fails, the
        // symbol has to be deleted by hand.
        delete symbol;
        setAutoReplot(autoReplotWas);
        qCritical().noquote() << "EEGPlot::slot_highlightMarker - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    selectionMarker->setSymbol(symbol);
    selectionMarker->setLineStyle(QwtPlotMarker::NoLine);
    selectionMarker->setLinePen(QPen(QColor(0, 0, 0), 1));
    selectionMarker->setValue(found->second->shape->boundingRect().left(), 0.0);
    selectionMarker->attach(this);
    setAutoReplot(autoReplotWas);
    replot();
}

// Finds the curve with the sample nearest to a pixel. The distance is in pixels and is measured to
// the samples, not to the line drawn between them. If no curve qualifies, both indexes are -1 and
// the distance stays 65535.
bool EEGPlot::nearestCurve(const QPointF &pixel, int &index, int &groupIndex, double &distance) const
{
    const QwtScaleMap xMap = canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = canvasMap(QwtPlot::yLeft);
    const double xValue = xMap.invTransform(pixel.x());
    double best = 65535.0;
    index = groupIndex = -1;
    for (size_t g = 0; g < curves.size(); ++g) {
        for (size_t i = 0; i < curves[g].size(); ++i) {
            const auto *raw = dynamic_cast<const QwtCPointerData *>(curves[g][i]->data());
            // Curves whose data are not held as plain arrays, or are empty, take no part in the
            // search.
            if (!raw || raw->size() == 0)
                continue;
            const double *xs = raw->xData();
            const double *ys = raw->yData();
            const int n = static_cast<int>(raw->size());
            // The samples are sorted by time: from the pointer walk outward, to the left from the
            // last sample before it and to the right from the first one at or after it, each way
            // only while the horizontal distance alone can still beat the nearest point found so
            // far on any curve (a curve that cannot beat it is never the nearest). The sample just
            // right of the pointer says nothing about the one just left of it. A missing sample
            // (no number) is drawn nowhere and is passed over.
            const int start = static_cast<int>(std::lower_bound(xs, xs + n, xValue) - xs);
            // Squared distances save a root per sample. Starting from the best of the earlier
            // curves ends the walk early: with a best of 5 pixels the limit is 25, and a sample 6
            // pixels to the side (36) stops it.
            double curveBest = best * best;
            for (int j = start - 1; j >= 0; --j) {
                const double dx = xMap.transform(xs[j]) - pixel.x();
                if (dx * dx >= curveBest)
                    break;
                const double dy = yMap.transform(ys[j]) - pixel.y();
                // The difference is 0 for ordinary numbers but not for NaN or infinity, so this
                // passes over missing samples.
                if (dy - dy == 0.0)
                    curveBest = qMin(curveBest, dx * dx + dy * dy);
            }
            for (int j = start; j < n; ++j) {
                const double dx = xMap.transform(xs[j]) - pixel.x();
                if (dx * dx >= curveBest)
                    break;
                const double dy = yMap.transform(ys[j]) - pixel.y();
                if (dy - dy == 0.0)
                    curveBest = qMin(curveBest, dx * dx + dy * dy);
            }
            const double d = std::sqrt(curveBest);
            // Strictly smaller, so of two equally near curves the first one found is kept.
            if (curveBest < best * best && d < best) {
                best = d;
                index = static_cast<int>(i);
                groupIndex = static_cast<int>(g);
            }
        }
    }
    distance = best;
    return index >= 0;
}

void EEGPlot::slot_pointInPlotSelected(QPointF pos)
{
    if (curves.empty() || !picker)
        return;
    // The picker reports axis values, but nearness is judged in pixels, since time and amplitude
    // have no common measure.
    const QPointF pixel(canvasMap(QwtPlot::xBottom).transform(pos.x()), canvasMap(QwtPlot::yLeft).transform(pos.y()));
    int index = -1;
    int groupIndex = -1;
    double distance = 65535.0;
    const bool found = nearestCurve(pixel, index, groupIndex, distance);
    // Less than one pixel away counts as on the curve. That channel is highlighted and the others
    // are left as they are.
    if (found && distance < 1.0) {
        emit sig_highlightChannelButton(index, groupIndex, true);
        return;
    }
    // Off the curves, all buttons are switched off except that of the nearest curve, which keeps
    // its state; leaveEvent switches that one off as well.
    for (size_t g = 0; g < curves.size(); ++g)
        for (size_t i = 0; i < curves[g].size(); ++i)
            if (!found || static_cast<int>(g) != groupIndex || static_cast<int>(i) != index)
                emit sig_highlightChannelButton(static_cast<int>(i), static_cast<int>(g), false);
}

void EEGPlot::slot_setPausedAndSaveState(bool)
{
    // The argument is ignored: a message from the editor starts a pause whatever it carries. The
    // release with false is sent by the slots that end the marker work.
    emit sig_setPausedAndSaveState(true);
}

// Ends the pause that the press of the right button started in markerCanvasEvent.
void EEGPlot::slot_contextMenuGetsHidden()
{
    emit sig_setPausedAndSaveState(false);
}

void EEGPlot::leaveEvent(QEvent *event)
{
    for (size_t g = 0; g < curves.size(); ++g)
        for (size_t i = 0; i < curves[g].size(); ++i)
            emit sig_highlightChannelButton(static_cast<int>(i), static_cast<int>(g), false);
    QwtPlot::leaveEvent(event);
}

void EEGPlot::markerCanvasEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // The point is kept because the menu and its actions look up the markers under it
            // later, when the pointer has long moved on.
            contextPoint = mouse->pos();
            emit sig_setPausedAndSaveState(true);
            // A right click gives up an unfinished edit, so the menu does not open over a
            // half-moved edge.
            finishMarkerEditing();
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // The release point replaces the press point, so after a small move the later one is
            // the point in effect.
            contextPoint = mouse->pos();
        } else if (mouse->button() == Qt::LeftButton && !markerActionInProgress
                   && !(markerEditor && markerEditor->overlay)) {
            const std::vector<int> hits = hitMarkerKeys(mouse->pos());
            // With several markers under the pointer, the one with the lowest key is taken.
            // count() is asked first because operator[] would add an empty record for a missing
            // key.
            if (!hits.empty())
                emit sig_scrollToThisMarker(shownMarkers.count(hits.front()) ? shownMarkers[hits.front()].markerId
                                                                             : hits.front());
            emit sig_showResultsInVeltri(getPageCenterTimeString());
        }
        // Every click, also on a marker, puts the video line at the time under the pointer.
        if (!pageBegin.is_special()) {
            // The way back from xOfTime: the position without pageBeginFraction is the number of
            // seconds after the page's begin.
            const double x = canvasMap(QwtPlot::xBottom).invTransform(mouse->pos().x());
            emit sig_moveVideoLineToMouseClick(indicatorTextOf(pageBegin + spanOfSeconds(x - pageBeginFraction())));
        }
    }
}

bool EEGPlot::createActions()
{
    struct Row
    {
        // Address of the member that receives the new action, which lets one loop create them all.
        QAction **field;
        const char *text;
        const char *tip;
        const char *name;
    };
    // QT_TR_NOOP merely marks the texts for the translation tools; tr() in the loop does the
    // translating, so both are needed.
    const Row rows[] = {
        {&addMarkerAction, QT_TR_NOOP("Add marker"), QT_TR_NOOP("Add marker to plot and markerlist"), "addMarkerAction"},
        {&editMarkerAction, QT_TR_NOOP("Edit marker"), QT_TR_NOOP("Edit content of marker"), "editMarkerAction"},
        {&switchMontageAction, QT_TR_NOOP("Switch to montage "),
         QT_TR_NOOP("Switch to the montage the marker was defined in."), "switchMontageAction"},
        {&deleteMarkerAction, QT_TR_NOOP("Delete marker"),
         QT_TR_NOOP("Don't show marker in plot, marks the marker as deleted and moving it to recycle bin."),
         "deleteMarkerAction"},
        {&spectrogramAction, QT_TR_NOOP("Start spectrogram"), QT_TR_NOOP("Start time frequency analysis"),
         "spectrogramAction"},
    };
    for (const Row &row : rows) {
        try {
            *row.field = new QAction(tr(row.text), this);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "EEGPlot::createActions - not able to allocate object.";
            return false;
        }
        (*row.field)->setStatusTip(tr(row.tip));
        (*row.field)->setObjectName(QString::fromLatin1(row.name));
    }
    bool ok = static_cast<bool>(connect(addMarkerAction, &QAction::triggered, this, &EEGPlot::slot_addMarker));
    ok &= static_cast<bool>(connect(editMarkerAction, &QAction::triggered, this, &EEGPlot::slot_editMarker));
    ok &= static_cast<bool>(
        connect(switchMontageAction, &QAction::triggered, this, &EEGPlot::slot_goToCorrespondingMontage));
    ok &= static_cast<bool>(connect(deleteMarkerAction, &QAction::triggered, this, &EEGPlot::slot_invisibleMarker));
    ok &= static_cast<bool>(connect(spectrogramAction, &QAction::triggered, this, &EEGPlot::slot_timeFrequencyAnalysis));
    if (!ok) {
        qCritical().noquote() << "EEGPlot::createActions -> not all connects are sucessful. ";
        return false;
    }
    return true;
}

void EEGPlot::setAvailablePluginType(QString pluginType)
{
    // Just one kind of plug-in has an action on this canvas, and announcing it twice does not add
    // a second one.
    if (pluginActions.count(pluginType) || pluginType != QStringLiteral("Tamrix"))
        return;
    QAction *action = nullptr;
    try {
        action = new QAction(tr("Start source localization"), this);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "EEGPlot::setAvailablePluginType - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    action->setObjectName(QStringLiteral("sourceLocalizationAction"));
    action->setStatusTip(tr("Start up plugin to calculate range of this marker"));
    // contextMenuEvent takes the plug-in entries from this map, and removeAvailablePluginType
    // finds the action here to delete it.
    pluginActions[pluginType] = action;
    if (!connect(action, &QAction::triggered, this, &EEGPlot::slot_startTamrixWithGivenMarker)) {
        qCritical().noquote() << "EEGPlot::setAvailablePluginType() - not all connects successful.";
        emit sig_terminateApplicationDueCriticalError();
    }
}

void EEGPlot::removeAvailablePluginType(QString pluginType)
{
    const auto found = pluginActions.find(pluginType);
    if (found == pluginActions.end())
        return;
    // Deleting an action also takes it out of any menu that shows it; the map entry has to go as
    // well, or the next menu would use a deleted action.
    delete found->second;
    pluginActions.erase(found);
}

void EEGPlot::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("markerContextMenu"));
    if (!connect(&menu, &QMenu::aboutToHide, this, &EEGPlot::slot_contextMenuGetsHidden)) {
        qCritical().noquote() << "EEGPlot::contextMenuEvent - not all connects successful.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    std::vector<QAction *> actions;
    const auto add = [&actions](QAction *action) {
        // An action asked for again moves to the end, so it appears once even when several markers
        // under the point want it.
        actions.erase(std::remove(actions.begin(), actions.end(), action), actions.end());
        actions.push_back(action);
    };
    add(spectrogramAction);
    const std::vector<int> hits = hitMarkerKeys(contextPoint);
    for (int key : hits) {
        const s_marker &record = *plotMarkers[key]->marker;
        if (record.montageName.compare(currentMontage, Qt::CaseInsensitive) != 0) {
            // The text names the montage of the last such marker, and
            // slot_goToCorrespondingMontage picks its target in the same way, so the menu does
            // what it says.
            switchMontageAction->setText(tr("Switch to Montage ") + record.montageName);
            add(switchMontageAction);
        }
        if (!record.isFromFile)
            add(editMarkerAction);
        // The marker under analysis offers neither plug-ins nor delete, so its red line does not
        // lose its marker from here.
        if (key != indicatorMarkerId) {
            if (viewerPatientMode < 2)
                for (auto &plugin : pluginActions) {
                    // In mode 0 the plug-ins can be started, in mode 1 they are shown greyed out,
                    // and from mode 2 on they are left out altogether.
                    plugin.second->setEnabled(viewerPatientMode == 0);
                    add(plugin.second);
                }
            if (!record.isFromFile)
                add(deleteMarkerAction);
        }
    }
    if (hits.empty() && viewerPatientMode < 2)
        add(addMarkerAction);
    // This action belongs to the main window and is found by its object name; if it is not there,
    // the menu simply goes without it.
    if (QAction *distance = window()->findChild<QAction *>(QStringLiteral("actionSet_curve_distance")))
        add(distance);
    for (QAction *action : actions)
        menu.addAction(action);
    // exec() returns after the menu has closed, so the menu can live on the stack. Its actions
    // belong to others and outlive it.
    menu.exec(event->globalPos());
}

void EEGPlot::slot_addMarker()
{
    if (viewerPatientMode == 2)
        return;
    // With a read-only patient the user is first asked to save; the marker is not added on the way
    // and has to be requested again.
    if (viewerPatientMode == 1) {
        emit sig_saveReadOnlyPatient();
        return;
    }
    // Deletes an editor in the middle of an edit; the next call then makes a fresh one or brings
    // the idle one up to date with the page.
    finishMarkerEditing();
    createMarkerEditor();
    if (!markerEditor)
        return;
    const double x = canvasMap(QwtPlot::xBottom).invTransform(contextPoint.x());
    // If the page has no valid begin, t has none either. It then fails the test below and ends in
    // the message instead of in a marker without a time.
    const pt::ptime t = pageBegin.is_special() ? pageBegin : pageBegin + spanOfSeconds(x - pageBeginFraction());
    if (!t.is_special() && !recordingEnd.is_special() && t < recordingEnd) {
        markerEditor->addMarker(contextPoint);
        return;
    }
    // The box runs its own event loop, so the flag tells the rest of the canvas meanwhile that
    // marker work is going on.
    markerActionInProgress = true;
    QMessageBox box(QMessageBox::Warning, tr("Marker can not be created"),
                    tr("Markers can not be created after the file end.\nFile end: %1")
                        .arg(QString::fromStdString(pt::to_simple_string(recordingEnd))),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("markerAfterFileEndBox"));
    box.exec();
    markerActionInProgress = false;
}

void EEGPlot::slot_editMarker()
{
    static const std::map<QString, QString> plainSeizureTypes = {
        {QStringLiteral("Tovrane-rhythmic"), QStringLiteral("Seizure-rhythmic")},
        {QStringLiteral("Tovrane-rhythmic +"), QStringLiteral("Seizure-rhythmic +")},
        {QStringLiteral("Tovrane-tachycardia"), QStringLiteral("Seizure-tachycardia")},
        {QStringLiteral("Tovrane-tonic"), QStringLiteral("Seizure-tonic")}};
    finishMarkerEditing();
    markerActionInProgress = true;
    bool opened = false;
    // Opening the dialog does not block, so with several editable markers under the point the loop
    // passes through all of them. The dialog ends up with the one of the highest key, and
    // editedMarkerKey names that same marker.
    for (int key : hitMarkerKeys(contextPoint)) {
        PlotMarkerEntry *entry = plotMarkers[key];
        // A marker of the recording files is never edited here, also under a marker that is.
        if (entry->marker->isFromFile)
            continue;
        opened = true;
        // The page's markers may be read anew while the dialog is open: its answer goes to the
        // marker by key, not by the shape it was opened on.
        editedMarkerKey = key;
        slot_openMarkerDialog(contextPoint, entry->shape, false);
        const s_marker &record = *entry->marker;
        // The dialog shows and saves an older seizure type under its plain name; the page's copy
        // keeps the stored type until the edit is saved, so a cancelled edit changes nothing.
        const auto plain = plainSeizureTypes.find(record.markerType);
        const QString shownType = plain != plainSeizureTypes.end() ? plain->second : record.markerType;
        // Filled in after slot_openMarkerDialog, which readies the dialog for the item first.
        if (!markerDialog->setInitEditInformation(shownType, record.comment, record.channelInfo)) {
            // The dialog cannot show this type, so it must not save one: it stays shut.
            markerDialog->hide();
            markerActionInProgress = false;
            emit sig_setPausedAndSaveState(false);
            return;
        }
    }
    // No marker of the reviewer's left under the point (the page's markers were read anew while
    // the menu was open): no dialog opened, so no marker work is under way.
    if (!opened)
        markerActionInProgress = false;
}

// Switches to the montage in which a marker under the point was set. The names are compared
// without regard to case, as in the context menu.
void EEGPlot::slot_goToCorrespondingMontage()
{
    emit sig_setPausedAndSaveState(true);
    // The montage the menu named: that of the last marker under the point set in another
    // montage than the one shown (a marker of the shown montage may lie under it too).
    QString target;
    for (int key : hitMarkerKeys(contextPoint)) {
        const QString &name = plotMarkers[key]->marker->montageName;
        if (name.compare(currentMontage, Qt::CaseInsensitive) != 0)
            target = name;
    }
    if (!target.isEmpty())
        emit sig_changeMontage(target);
}

void EEGPlot::slot_invisibleMarker()
{
    emit sig_setPausedAndSaveState(false);
    // The ids are gathered and sent once after the loop, so that the marker list gets a single
    // update however many markers go.
    std::vector<int> keys;
    // hitMarkerKeys returns its own vector, so taking entries out of plotMarkers in the loop does
    // not disturb it.
    for (int key : hitMarkerKeys(contextPoint)) {
        const auto shown = shownMarkers.find(key);
        if (shown == shownMarkers.end()) {
            qCritical().noquote() << "EEGPlot::slot_deleteMarker error: corresponding MarkerList Item zu "
                                     "PlotMarkerOverlays not found. This should never happen.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        // A marker of the recording files stays, also under a marker that goes; so does the
        // marker under analysis, which the menu offers no delete for.
        if (shown->second.isFromFile || key == indicatorMarkerId)
            continue;
        keys.push_back(key);
        const auto entry = plotMarkers.find(key);
        // The entry goes before the record it points to.
        removePlotMarkerEntry(entry->second);
        plotMarkers.erase(entry);
        shownMarkers.erase(shown);
        replot();
    }
    if (!keys.empty()) {
        emit sig_sendMarkerVisibilityUpdate(keys);
        emit sig_synchronizeMarkerOtherPlots();
        emit sig_requestCurrentSelectedMarker();
    }
}

// Starts the source localization for one marker under the point. They are tried in key order: a
// cancelled mode box moves on to the next marker, while a start or a marker of unsuitable length
// ends the loop.
void EEGPlot::slot_startTamrixWithGivenMarker()
{
    // The two analyses exclude each other, as both use the one indicator line and its key.
    if (spectrogramRunning) {
        QMessageBox::information(this, tr("Sources"), tr("Please close 'Spectrogram' before starting source localization."),
                                 QMessageBox::Ok);
        return;
    }
    markerActionInProgress = true;
    if (sourceLocalisationRunning) {
        QMessageBox::information(this, tr("Tamrix"),
                                 tr("It seems that an source localization plugin is already running. It is not "
                                    "possible to run multiple source localization instance in parallel.\n\n Please "
                                    "exit the running source localization plugin first."));
        markerActionInProgress = false;
        return;
    }
    // Types that imply the seizure mode. A stored type that is neither here nor the spike type
    // above makes the user choose the mode in a box.
    static const QStringList seizureTypes{QStringLiteral("Seizure-rhythmic"), QStringLiteral("Seizure-rhythmic +"),
                                          QStringLiteral("Seizure-tachycardia"), QStringLiteral("Seizure-tonic")};
    for (int key : hitMarkerKeys(contextPoint)) {
        const auto hit = plotMarkers.find(key);
        if (hit == plotMarkers.end() || !hit->second || !hit->second->marker)
            continue;
        PlotMarkerEntry *entry = hit->second;
        // A copy, because the box below runs an event loop in which the page's records can be
        // replaced.
        s_marker record = *entry->marker;
        QString mode;
        if (record.markerType.compare(QStringLiteral("Spike-Kalvo"), Qt::CaseInsensitive) == 0) {
            mode = QStringLiteral("Spike");
        } else if (seizureTypes.contains(record.markerType, Qt::CaseInsensitive)) {
            mode = QStringLiteral("Seizure");
        } else {
            QMessageBox box(this);
            box.setObjectName(QStringLiteral("sourceLocalizationModeBox"));
            box.setWindowTitle(tr("Select source localization calculation mode"));
            box.setText(tr("Please define in which mode you want to start the source localization."));
            QAbstractButton *seizure = box.addButton(QStringLiteral("Seizure"), QMessageBox::YesRole);
            QAbstractButton *spike = box.addButton(QStringLiteral("Spike"), QMessageBox::AcceptRole);
            box.addButton(tr("Cancel"), QMessageBox::NoRole);
            box.exec();
            if (box.clickedButton() == spike)
                mode = QStringLiteral("Spike");
            else if (box.clickedButton() == seizure)
                mode = QStringLiteral("Seizure");
            // The page's markers may have been read anew while the box was open.
            const auto again = plotMarkers.find(key);
            // If the marker has left the page meanwhile, the choice made for it is dropped;
            // otherwise entry and record are fetched anew, since the old pointer may be dangling.
            if (again == plotMarkers.end() || !again->second || !again->second->marker)
                continue;
            entry = again->second;
            record = *entry->marker;
        }
        if (mode.isEmpty())
            continue;
        // Both limits belong to the spike range, but the upper one is left out for seizures: 0.5 s
        // is accepted as a spike, 300 s is refused as a seizure. A marker of 0.3 s can run in
        // spike mode only.
        const bool inLimits = mode == QStringLiteral("Spike") ? record.duration >= 0.02 && record.duration <= 0.5
                                                              : record.duration >= 1.0 && record.duration < 300.0;
        if (!inLimits) {
            QMessageBox::information(
                this, tr("Sources"),
                mode == QStringLiteral("Spike")
                    ? tr("Source localization can not be started. Only markers with time duration between 20 "
                         "milliseconds and 500 milliseconds can be calculated in spike mode.")
                    : tr("Source localization can not be started. Only markers with a time duration between one "
                         "second and five minute can be calculated in seizure mode."));
            break;
        }
        // The red line and its key are set before the start signal goes out, so whoever reacts to
        // it finds the indicator in place.
        if (!placeIndicatorLine(key, entry, record, "EEGPlot::slot_startTamrixWithGivenMarker - not able to allocate object."))
            return;
        emit sig_startTamrixWithGivenMarker(key, mode, record.beginTime, record.endTime);
        sourceLocalisationRunning = true;
        replot();
        break;
    }
    markerActionInProgress = false;
}

// Starts the spectrogram for the first marker under the point or, if there is none, for the whole
// page. Unlike the source localization, it does not try further markers when the first one is too
// short.
void EEGPlot::slot_timeFrequencyAnalysis()
{
    if (sourceLocalisationRunning) {
        QMessageBox::information(this, tr("Spectrogram"), tr("Please close 'Sources' before starting spectrogram."));
        return;
    }
    finishMarkerEditing();
    markerActionInProgress = true;
    if (spectrogramRunning) {
        QMessageBox::information(this, tr("Spectrogram"),
                                 tr("It seems that a time frequency analysis is already running. It is not possible "
                                    "to run multiple time frequency analysis in parallel.\n\n Please exit the "
                                    "running analysis first."));
        markerActionInProgress = false;
        return;
    }
    const std::vector<int> hits = hitMarkerKeys(contextPoint);
    if (!hits.empty()) {
        PlotMarkerEntry *entry = plotMarkers[hits.front()];
        const s_marker record = *entry->marker;
        // A marker of exactly 100 milliseconds is still accepted.
        if (record.duration >= 0.1) {
            if (!placeIndicatorLine(hits.front(), entry, record,
                                    "EEGPlot::slot_timeFrequencyAnalysis - not able to allocate object."))
                return;
            emit sig_startFrequencyAnalysis(record.beginTime, record.endTime);
            spectrogramRunning = true;
            replot();
        } else {
            QMessageBox::information(this, tr("Spectrogram"),
                                     tr("Spectrogram can not be started. Only markers with minimum time duration 100 "
                                        "milliseconds can be calculated."));
        }
    } else {
        // For the whole page no red line is placed, since there is no marker to carry it.
        emit sig_startFrequencyAnalysis(pageBegin, pageEndTime());
    }
    markerActionInProgress = false;
}

// Asks for the page's full time range whatever lies under the last click, so contextPoint plays no
// part here.
void EEGPlot::slot_timeFrequencyAnalysisWholePage()
{
    if (sourceLocalisationRunning) {
        QMessageBox::information(this, tr("Spectrogram"), tr("Please close 'Sources' before starting spectrogram."));
        return;
    }
    emit sig_startFrequencyAnalysis(pageBegin, pageEndTime());
}
