// The trend widget's cursors, hover read-out, clicks, zoom, paging and plot toggles.
#include "VeltriWidget.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <qwt_plot_shapeitem.h>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// Negative when the second time is the earlier one: from 10:00:02 to 10:00:00.5 gives -1.5.
double secondsFrom(const pt::ptime &from, const pt::ptime &to)
{
    return double((to - from).total_microseconds()) / 1e6;
}

// The lower bound counts as visible, the upper bound does not.
bool visibleAt(const PlotBase *plot, double x)
{
    return plot->visibleLower <= x && x < plot->visibleUpper;
}

} // namespace

// Reverses the rule x = xOffset + seconds from rangeBegin: with an offset of 900, x = 990.5 is the
// begin plus 90.5 seconds. Rounding to whole microseconds keeps floating-point noise from cutting
// off the last one. referencePlot must be set.
pt::ptime VeltriWidget::timeAtX(double x) const
{
    return rangeBegin + pt::microseconds(std::llround((x - referencePlot->xOffset) * 1e6));
}

// ---- cursors

PlotBase *VeltriWidget::stripPlot() const
{
    return seizuresPlot;
}

QPoint VeltriWidget::cursorTop() const
{
    PlotBase *strip = stripPlot();
    if (!referencePlot || !strip)
        return QPoint(0, 0);
    QPoint top = referencePlot->pos();
    // With the strip as reference the cursor starts near the strip's lower edge and leaves its
    // triangles free: a canvas 31 pixels high moves the top down by 29.
    if (referencePlot == strip && strip->isVisible())
        top.setY(referencePlot->y() + strip->canvas()->height() - 2);
    return top;
}

int VeltriWidget::cursorLineTop() const
{
    return mapToParent(cursorTop()).y() + 17;
}

// Counterpart of cursorTop(): the condition is the same, and the length loses exactly what the top
// was moved down, 29 pixels for a canvas of 31. A change to one of the two needs the same change
// in the other, or the line ends at the wrong height.
int VeltriWidget::cursorLength() const
{
    int length = y() + height() - 17;
    PlotBase *strip = stripPlot();
    if (referencePlot && strip && referencePlot == strip && strip->isVisible())
        length += 2 - strip->canvas()->height();
    return length;
}

// A new cursor gets its range set for the first time, an existing one has it updated after the
// geometry changed.
void VeltriWidget::fitCursor(Cursor *cursor, bool created)
{
    if (created)
        cursor->setMoveRange(cursorLineTop(), cursorLength());
    else
        cursor->updateMoveRange(cursorLineTop(), cursorLength());
}

// The axis value kept in the cursor's "axisValue" property is what counts, and the pixel position
// is derived from it. After a zoom, a scroll or a resize, calling this again is enough to bring
// the cursor back to its time.
void VeltriWidget::moveCursorTo(Cursor *cursor)
{
    if (!referencePlot)
        return;
    const double x = cursor->property("axisValue").toDouble();
    cursor->move(referencePlot->timeToParentX(x) - cursor->width() / 2 - 1, cursor->y());
}

void VeltriWidget::placeCursor(Cursor *cursor, double x)
{
    cursor->setProperty("axisValue", x);
    moveCursorTo(cursor);
}

// May be called repeatedly: the cursor is created once, and each call puts it back to the begin of
// the range.
void VeltriWidget::initMainCursor()
{
    if (!referencePlot)
        return;
    bool created = false;
    if (!mainCursor) {
        mainCursor = new Cursor(this);
        created = true;
        selectReferencePlot();
    }
    fitCursor(mainCursor, created);
    // xOffset is the axis value of rangeBegin itself, which is why 0.0 seconds are reported below.
    const double x = referencePlot->xOffset;
    if (visibleAt(referencePlot, x)) {
        placeCursor(mainCursor, x);
        emit sig_updateTimeBoxBlocked(0.0);
        mainCursor->show();
    } else {
        mainCursor->hide();
    }
    applyBottomAxisRule();
}

// Moves the cursor for a time set from elsewhere and emits no signal, unlike moveMainCursorTo().
// Outside the visible range the cursor is placed but hidden, so repositionMainCursor() can show it
// once its time scrolls into view.
void VeltriWidget::setMainCursorPositionInTime(pt::ptime t)
{
    if (!mainCursor || !referencePlot)
        return;
    if (t.is_not_a_date_time()) {
        qWarning("VeltriWidget::setMainCursorPositionInTime - overgiven posix_time is not a date time.");
        return;
    }
    const double x = secondsFrom(rangeBegin, t) + referencePlot->xOffset;
    placeCursor(mainCursor, x);
    mainCursor->setVisible(visibleAt(referencePlot, x));
}

// Needs mainCursor and referencePlot; the click handling makes sure of both. A time after
// processedEnd leaves the cursor where it was and sends no time.
void VeltriWidget::moveMainCursorTo(double x)
{
    if (mainCursor->isHidden())
        mainCursor->show();
    const double fromBegin = x - referencePlot->xOffset;
    // The comparison uses whole seconds: with processed data up to 100 s, a click at 100.7 s
    // counts as 100 and is accepted, one at 101.2 s is refused. The emitted time keeps its
    // fraction.
    const pt::ptime t = rangeBegin + pt::seconds(long(std::trunc(fromBegin)));
    if (t > processedEnd)
        return;
    placeCursor(mainCursor, x);
    emit sig_updateTimeBoxBlocked(fromBegin);
}

// Called after the plots have moved. The axis value stays as it is while the cursor is hidden, so
// it comes back at the same time.
void VeltriWidget::repositionMainCursor()
{
    if (!mainCursor || !referencePlot)
        return;
    const double x = mainCursor->property("axisValue").toDouble();
    if (!visibleAt(referencePlot, x)) {
        mainCursor->hide();
        return;
    }
    mainCursor->show();
    moveCursorTo(mainCursor);
}

// Refits height and position after a change of geometry. Whether a cursor is shown is not decided
// here.
void VeltriWidget::updateCursorPositions()
{
    for (Cursor *cursor : {mainCursor, hoverCursor})
        if (cursor) {
            fitCursor(cursor, false);
            moveCursorTo(cursor);
        }
}

void VeltriWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateCursorPositions();
    emit sig_updateRightExtentForScrollAreaBar();
}

void VeltriWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (hoverCursor)
        hoverCursor->hide();
    if (cursorInfoWidget)
        cursorInfoWidget->hide();
}

// ---- hover

bool VeltriWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Wheel events count only when this widget itself is watched, so that a turn also seen at a
    // watched child does not zoom twice. Before the first mouse move there is no hover cursor, and
    // therefore no time to zoom at.
    if (event->type() == QEvent::Wheel && watched == this && hoverCursor && referencePlot) {
        const double xh = hoverCursor->property("axisValue").toDouble();
        if (visibleAt(referencePlot, xh) && !zoomLevels.empty()) {
            // Place of the hover cursor as a fraction of the visible range: with 0 to 3600 visible
            // and the cursor at 900 it is 0.25. All magnifiers get the same anchor, or the plots
            // would drift apart in time.
            const double ratio = (xh - referencePlot->visibleLower) /
                                 (referencePlot->visibleUpper - referencePlot->visibleLower);
            for (PlotBase *plot : allPlots())
                plot->magnifier->anchorRatio = ratio;
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            // Only a vertical turn zooms: a sideways swipe or tilt, and the closing event of a
            // touchpad scroll, carry no vertical delta.
            int index = zoomIndex;
            // Turning forward goes to a smaller index, turning back to a larger one, within 0 and
            // 21. The levels given to initZoomLevels() need an entry for each of these, as
            // operator[] on a missing key would insert a span of 0.
            if (delta > 0 && zoomIndex > 0)
                --index;
            else if (delta < 0 && zoomIndex < 21)
                ++index;
            if (index != zoomIndex) {
                // Set before rescalePlots(), which picks the scroll step by zoomIndex.
                zoomIndex = index;
                rescalePlots(zoomLevels[zoomIndex]);
            }
            // Back to the middle, so that a zoom started from elsewhere is not anchored at an old
            // mouse position.
            for (PlotBase *plot : allPlots())
                plot->magnifier->anchorRatio = 0.5;
            emit sig_updateScalingOnWheel(zoomIndex);
            // The pointer has not moved, but another time now lies under it, so cursor and
            // read-out are refreshed.
            updateHoverCursor(mapFromGlobal(QCursor::pos()));
        }
    } else if (event->type() == QEvent::MouseMove && referencePlot) {
        // The move can come from any watched child in that child's own coordinates. The global
        // position gives the point in this widget's coordinates whatever the source.
        const QPoint p = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPos());
        // Hover cursor and info panel are created together on the first move, so later code may
        // take the panel for granted when the cursor exists.
        if (!hoverCursor) {
            hoverCursor = new Cursor(this);
            cursorInfoWidget = new CurrentCursorInfoWidget(this);
            // The panel lies over the plots. Without this it would take the mouse events meant for
            // the plot below it.
            cursorInfoWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
            cursorInfoWidget->hide();
            fitCursor(hoverCursor, true);
            hoverCursor->setColor(QColor(180, 180, 180));
        }
        updateHoverCursor(p);
    }
    return QWidget::eventFilter(watched, event);
}

bool VeltriWidget::canvasUnderMouse(PlotBase *plot)
{
    return plot->isVisible() && plot->canvas()->underMouse();
}

// Covers the main-term plot and the frequency plot as one area, from the top of the first to the
// bottom of the second, which relies on their being neighbours in the grid. x must also lie in the
// visible range.
bool VeltriWidget::inPatternArea(const QPoint &p, double x) const
{
    return mainTermPlot->isVisible() && p.y() > mainTermPlot->y() &&
           p.y() < frequencyPlot->y() + frequencyPlot->height() && visibleAt(referencePlot, x);
}

// Picks the plot under the mouse, looks up what lies at that point and hands it to showHoverInfo()
// with the number of its kind: 0 seizure, 1 pattern, 2 background frequency, 3 aEEG, 4 continuity,
// 5 heart rate. The look-ups for patterns, continuity and seizures may change x, so that the
// cursor snaps to the marker. Outside all plots both cursor and panel are hidden.
void VeltriWidget::updateHoverCursor(const QPoint &p)
{
    if (!referencePlot || !hoverCursor)
        return;
    double x = referencePlot->parentXToTime(p.x());
    int id = -1;
    s_AEEGReadOut aeeg;
    s_HeartRateReadOut heartRate;
    s_SeizureReadOut seizure;
    if (inPatternArea(p, x)) {
        findMainTermMarkerAt(p, x, id);
        showHoverInfo(x, id, 1, p, aeeg, heartRate, seizure);
    } else if (canvasUnderMouse(continuityPlot)) {
        findContinuityMarkerAt(p, x, id);
        showHoverInfo(x, id, 4, p, aeeg, heartRate, seizure);
    } else if (canvasUnderMouse(bgFrequencyPlot)) {
        findBGFrequencyMarkerAt(p, x, id);
        showHoverInfo(x, id, 2, p, aeeg, heartRate, seizure);
    } else if (aeegContainer->isVisible() && aeegContainer->underMouse()) {
        // Plots before the one under the mouse hide the cursor, and showHoverInfo() shows it again
        // on a hit. Between the canvases there is no hit, and it stays hidden.
        for (int i = 0; i < int(aEEGPlots.size()); ++i) {
            if (!aEEGPlots[size_t(i)]->canvas()->underMouse()) {
                cursorInfoWidget->hide();
                hoverCursor->hide();
                continue;
            }
            aeegValuesAt(x, i, aeeg);
            showHoverInfo(x, -1, 3, p, aeeg, heartRate, seizure);
            break;
        }
    } else if (canvasUnderMouse(heartRatePlot)) {
        heartRateValueAt(x, heartRate);
        showHoverInfo(x, -1, 5, p, aeeg, heartRate, seizure);
    } else if (canvasUnderMouse(seizuresPlot)) {
        seizureInfoAt(x, seizure);
        showHoverInfo(x, -1, 0, p, aeeg, heartRate, seizure);
    } else {
        cursorInfoWidget->hide();
        hoverCursor->hide();
    }
}

// Returns the keys of all markers that can touch x1 to x2, perhaps with some that do not; callers
// test each one exactly. A marker may begin up to the longest length before x1 and still reach it.
// With offset 900, x1 = x2 = 1000 and a longest length of 30, the begins from 69 to 101 are taken,
// one second of slack on each side included.
std::vector<int> VeltriWidget::candidates(const std::multimap<double, int> &index, double longest, double x1,
                                          double x2) const
{
    // Index values are seconds from the range begin; x1 and x2 are axis values.
    const double offset = referencePlot->xOffset;
    std::vector<int> keys;
    const auto end = index.upper_bound(x2 - offset + 1);
    for (auto it = index.lower_bound(x1 - offset - longest - 1); it != end; ++it)
        keys.push_back(it->second);
    // A marker that was deleted and received again can stand in the index twice, so repeated keys
    // are dropped. The ascending order also settles ties in the callers.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Looks 2 pixels to each side of the mouse, so that narrow patterns can be hit. Among overlapping
// items the one with the highest z wins, as it is drawn on top; with equal z it is the one with
// the smallest key. Without a hit id is -1 and x stays unchanged.
void VeltriWidget::findMainTermMarkerAt(const QPoint &p, double &x, int &id) const
{
    id = -1;
    const double x1 = referencePlot->parentXToTime(p.x() - 2);
    const double x2 = referencePlot->parentXToTime(p.x() + 2);
    const QRectF rect(x1, 0, std::fabs(x2 - x1), 6.1);
    QwtPlotShapeItem *winner = nullptr;
    for (int key : candidates(patternIndex, longestPattern, x1, x2)) {
        const auto it = patternMarkers.find(key);
        // A miss is normal here: deleted markers leave their key in the index.
        if (it == patternMarkers.end())
            continue;
        auto *item = static_cast<QwtPlotShapeItem *>(it->second.mainTermItem);
        if (!item || !PlotBase::isShapeItemInRect(rect, item))
            continue;
        if (!winner || item->z() > winner->z()) {
            winner = item;
            // mainTermInfoText() looks this id up as a map key, so markerID has to equal the key
            // under which the marker is stored.
            id = it->second.markerID;
        }
    }
    if (winner) {
        const QRectF extent = winner->shape().boundingRect();
        // Keeps the cursor inside the pattern even if the mouse is just beside it: for a pattern
        // from 100 to 160, a mouse at 98 gives x = 100.
        x = std::min(std::max(referencePlot->parentXToTime(p.x()), extent.left()), extent.left() + extent.width());
    }
}

// Gives the key of the segment at the mouse's time, or -1. When several match, the largest key
// stays, as the keys come in ascending order.
void VeltriWidget::findContinuityMarkerAt(const QPoint &p, double &x, int &id) const
{
    id = -1;
    const double x1 = referencePlot->parentXToTime(p.x() - 2);
    const double x2 = referencePlot->parentXToTime(p.x() + 2);
    const double w = std::fabs(x2 - x1);
    const QRectF rect(x1, 40, w, 170);
    const double offset = continuityPlot->xOffset;
    // At wide zooms the few pixels around the mouse hold many segments: only those that can hold the
    // mouse's time are looked at, and every one of them, so the segment under the mouse is not missed.
    for (int key : candidates(bgeegIndex, longestSegment, x, x)) {
        const auto it = bgeegMarkers.find(key);
        if (it == bgeegMarkers.end() || !it->second.bgFrequencyItems || !it->second.continuityItem)
            continue;
        const s_BGEEGMarker &r = it->second;
        // Both ends are excluded: a time exactly at a segment's begin or end does not belong to
        // it.
        if (!(offset + r.beginSeconds < x && x < offset + r.endSeconds))
            continue;
        if (PlotBase::isShapeItemInRect(rect, static_cast<QwtPlotShapeItem *>(r.continuityItem)))
            id = key;
    }
    // w spans 4 pixels, so half of it is 2: a mouse that close to the segment's begin snaps to the
    // begin. Otherwise x stays at the mouse.
    if (id != -1 && std::fabs(x - (bgeegMarkers.at(id).beginSeconds + offset)) <= 0.5 * w)
        x = offset + bgeegMarkers.at(id).beginSeconds;
}

// Takes x by value, so the cursor stays at the mouse's time and never snaps to a segment here.
void VeltriWidget::findBGFrequencyMarkerAt(const QPoint &p, double x, int &id) const
{
    id = -1;
    const double x1 = referencePlot->parentXToTime(p.x() - 2);
    const double x2 = referencePlot->parentXToTime(p.x() + 2);
    const QRectF rect(x1, 0, std::fabs(x2 - x1), 1);
    const double offset = bgFrequencyPlot->xOffset;
    // As for the continuity plot: every segment that can hold the mouse's time, however many lie
    // within the few pixels around the mouse.
    for (int key : candidates(bgeegIndex, longestSegment, x, x)) {
        const auto it = bgeegMarkers.find(key);
        if (it == bgeegMarkers.end() || !it->second.bgFrequencyItems)
            continue;
        const s_BGEEGMarker &r = it->second;
        if (!(offset + r.beginSeconds < x && x < offset + r.endSeconds))
            continue;
        // The void pointer must hold a BGFrequencyItemSet. Only its beta-band items are tested
        // against the mouse, and one that meets it is enough to select the segment.
        const auto *set = static_cast<const BGFrequencyItemSet *>(r.bgFrequencyItems);
        bool meets = false;
        for (QwtPlotShapeItem *item : set->betaBandItems)
            meets = meets || (item && PlotBase::isShapeItemInRect(rect, item));
        if (meets)
            id = key;
    }
}

// Reads the lower and the upper aEEG value at x. A minimum of -1 means that there is no value, and
// showHoverInfo() then shows the cursor without the panel.
void VeltriWidget::aeegValuesAt(double x, int plotIndex, s_AEEGReadOut &readOut) const
{
    const double rate = double(aeegOutputConfig.samplesPerSecond.numerator()) /
                        double(aeegOutputConfig.samplesPerSecond.denominator());
    // Two values are stored per sample, so they lie half a sample period apart. At 0.5 samples per
    // second the spacing is 1 second.
    const float spacing = float(1.0 / (2.0 * rate));
    long k = long((x - aEEGPlots[size_t(plotIndex)]->xOffset) / double(spacing));
    // The lower value of a pair has an even index, so an odd one steps back by one. With a spacing
    // of 1 second, 7.4 seconds after the offset gives 7, then 6: the pair is read at 6 and 7.
    if (k > 0 && k % 2 == 1)
        --k;
    if (k < 0)
        k = 0;
    readOut.time = timeAtX(x);
    if (readOut.time > processedEnd) {
        readOut.minimum = -1;
        return;
    }
    double lower = 0, upper = 0;
    // Outside the filled part of the buffer there is nothing to read: no value, as past the end.
    if (!aeegBuffer->valueAtIndex(plotIndex, int(k), lower) || !aeegBuffer->valueAtIndex(plotIndex, int(k) + 1, upper)) {
        readOut.minimum = -1;
        return;
    }
    readOut.minimum = lower;
    readOut.maximum = upper;
}

// The same look-up with one value per sample, so no pairing is needed. 0 beats per minute stands
// for no value.
void VeltriWidget::heartRateValueAt(double x, s_HeartRateReadOut &readOut) const
{
    const double rate = double(heartRateOutputConfig.samplesPerSecond.numerator()) /
                        double(heartRateOutputConfig.samplesPerSecond.denominator());
    const float spacing = float(1.0 / rate);
    long k = long((x - heartRatePlot->xOffset) / double(spacing));
    if (k < 0)
        k = 0;
    readOut.time = timeAtX(x);
    double value = 0;
    if (readOut.time > processedEnd || !heartRateBuffer->valueAtIndex(0, int(k), value)) {
        readOut.beatsPerMinute = 0;
        return;
    }
    // Rounds to the nearest whole number, halves upwards: 71.5 becomes 72.
    readOut.beatsPerMinute = int16_t(std::floor(value + 0.5));
}

// Without a marker at x both arguments stay untouched, and the empty type tells showHoverInfo() to
// keep the panel hidden. On a hit the read-out gets the time at the mouse first, and only then
// does x move to the marker's begin.
void VeltriWidget::seizureInfoAt(double &x, s_SeizureReadOut &readOut)
{
    int id = -1;
    if (!seizuresPlot->markerAtPoint(QPointF(x, 0.5), id))
        return;
    const auto it = seizureMarkers.find(id);
    if (it == seizureMarkers.end())
        return;
    readOut.time = timeAtX(x);
    readOut.type = it->second.markerType;
    x = referencePlot->xOffset + secondsFrom(rangeBegin, it->second.beginTime);
}

QString VeltriWidget::mainTermInfoText(int id) const
{
    const auto it = patternMarkers.find(id);
    if (it == patternMarkers.end())
        return QString();
    const s_DorvikMarker &m = it->second;
    QString text = m.ACNSMT1 == 1 ? QStringLiteral("L") : m.ACNSMT1 == 2 ? QStringLiteral("G") : QString();
    return text + m.ACNSMT2 + QStringLiteral(", ") + QString::number(double(m.frequency), 'f', 1) +
           QStringLiteral(" Hz, ") + QString::number(int(m.amplitude)) + QStringLiteral(" uV");
}

void VeltriWidget::showHoverInfo(double x, int id, int infoType, const QPoint &p, const s_AEEGReadOut &aeeg,
                                 const s_HeartRateReadOut &heartRate, const s_SeizureReadOut &seizure)
{
    const int c = referencePlot->timeToParentX(x);
    placeCursor(hoverCursor, x);
    hoverCursor->show();
    // The cursor is always shown, the panel only when there is something to tell: a marker id, an
    // aEEG minimum of at least 0, a heart rate above 0 or a seizure type. These tests match the
    // no-value results of the look-ups.
    if (id == -1 && !(infoType == 3 && aeeg.minimum >= 0) && !(infoType == 5 && heartRate.beatsPerMinute > 0) &&
        !(infoType == 0 && !seizure.type.isEmpty())) {
        cursorInfoWidget->hide();
        return;
    }
    cursorInfoWidget->infoType = infoType;
    switch (infoType) {
    case 0:
        cursorInfoWidget->setPositionInTime(seizure.time);
        cursorInfoWidget->setSeizureType(seizure);
        break;
    case 1:
        cursorInfoWidget->showInfoGroups(mainTermInfoText(id));
        cursorInfoWidget->setPositionInTime(timeAtX(x));
        break;
    case 2: {
        // at() throws for an unknown key. The id comes from the look-up made for this same mouse
        // position, so its entry is still there.
        const s_BGEEGMarker &r = bgeegMarkers.at(id);
        cursorInfoWidget->setBGFrequencyValues(r.freqDeltaPerc, r.freqThetaPerc, r.freqAlphaPerc, r.freqBetaPerc,
                                               r.ampDeltaIndex, r.ampThetaIndex, r.ampAlphaIndex, r.ampBetaIndex);
        cursorInfoWidget->setPositionInTime(timeAtX(x));
        break;
    }
    case 3:
        cursorInfoWidget->setPositionInTime(aeeg.time);
        cursorInfoWidget->setAEEGValues(aeeg);
        break;
    case 4: {
        const s_BGEEGMarker &r = bgeegMarkers.at(id);
        // The suppression flag is passed on only together with a continuityIndex of 3; for other
        // indexes it is false.
        const bool flag = r.continuityIndex == 3 && r.suppressionFlag;
        // Drop of the voltage between bursts in percent of the burst voltage: 50 in the burst and
        // 10 between gives 80.
        const float attenuation = (r.voltageBurst - r.voltageIBI) / r.voltageBurst * 100.0f;
        // Share of the time between bursts: a Tibi of 3 and a Tburst of 1 gives 75.
        const float suppression = r.Tibi / (r.Tburst + r.Tibi) * 100.0f;
        cursorInfoWidget->setContinuityValues(flag, attenuation, suppression);
        // The values hold for the whole segment, so the panel shows the segment's begin and not
        // the time at the mouse.
        cursorInfoWidget->setPositionInTime(r.beginTime);
        break;
    }
    case 5:
        cursorInfoWidget->setPositionInTime(heartRate.time);
        cursorInfoWidget->setHeartRateValue(heartRate);
        break;
    default:
        break;
    }
    // Placed with the size the lines of its group give it: the panel widens for some groups,
    // and placed with the size of the group shown before it reached past the widget's edge.
    placeInfoWidget(p, c);
    cursorInfoWidget->show();
    cursorInfoWidget->raise();
}

// Puts the panel 30 pixels right of the cursor line c if it fits there, and otherwise against the
// right edge. With a width of 800, a panel of 200 and mouse and cursor at 700, left is 700 + 800 -
// 200 - 700 = 600. The panel stands above the pointer, or at the top if there is no room.
void VeltriWidget::placeInfoWidget(const QPoint &p, int c)
{
    const int w = cursorInfoWidget->width();
    const int h = cursorInfoWidget->height();
    const int v = width();
    const int left = p.x() + 30 + w < v ? c + 30 : c + v - w - p.x();
    const int top = p.y() - h > 0 ? p.y() - h : 0;
    // The cursor may stand a few pixels right of the pointer: never past the right edge.
    cursorInfoWidget->move(std::max(0, std::min(left, v - w)), top);
}

// ---- clicks

void VeltriWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (!referencePlot) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A click may come before initMainCursor(); the cursor is then made here, because the
        // click handling uses it without a check.
        if (!mainCursor) {
            mainCursor = new Cursor(this);
            fitCursor(mainCursor, true);
        }
        handleLeftClick(event->pos());
    }
    // The base handler marks the press as ignored, which would pass it on to the parent widget.
    event->accept();
}

void VeltriWidget::slot_resetWasRecentlyJumped()
{
    wasRecentlyJumped = false;
}

// After a click, further ones are dropped for one second, until the timer clears the flag. The
// flag is set before the plot is determined, so a click outside every plot starts the second as
// well.
void VeltriWidget::handleLeftClick(const QPoint &p)
{
    if (wasRecentlyJumped)
        return;
    wasRecentlyJumped = true;
    QTimer::singleShot(1000, this, &VeltriWidget::slot_resetWasRecentlyJumped);
    double x = referencePlot->parentXToTime(p.x());
    // The cursor is moved first, which also sends the new time, so a receiver of the jump signal
    // already finds the time of this click.
    auto finalStep = [this](double at) {
        moveMainCursorTo(at);
        mainCursor->show();
        emit sig_jumpToEEGViaClick();
    };
    if (inPatternArea(p, x)) {
        int id = -1;
        // The id is not needed here. The call is made for x, which it brings inside the pattern,
        // so a click jumps to the same time that the hover cursor shows. The continuity and
        // seizure branches do likewise.
        findMainTermMarkerAt(p, x, id);
        finalStep(x);
        return;
    }
    if (canvasUnderMouse(continuityPlot)) {
        int id = -1;
        findContinuityMarkerAt(p, x, id);
        finalStep(x);
    } else if (canvasUnderMouse(bgFrequencyPlot)) {
        finalStep(x);
    } else if (aeegContainer->isVisible() && aeegContainer->underMouse()) {
        // A click in the container but beside the canvases has no time of its own, so the jump
        // goes out with the main cursor left where it is.
        const bool onCanvas = std::any_of(aEEGPlots.begin(), aEEGPlots.end(),
                                          [](PlotAEEGLR *plot) { return plot->canvas()->underMouse(); });
        if (onCanvas)
            finalStep(x);
        else
            emit sig_jumpToEEGViaClick();
    } else if (canvasUnderMouse(heartRatePlot)) {
        finalStep(x);
    } else if (canvasUnderMouse(seizuresPlot)) {
        s_SeizureReadOut ignored;
        seizureInfoAt(x, ignored);
        finalStep(x);
    }
}

// ---- zoom and paging

void VeltriWidget::initZoomLevels(std::map<int, int> levels)
{
    // Each level maps a zoom index to a visible span in seconds. The plots must exist before this
    // call, as every magnifier gets the levels here.
    for (PlotBase *plot : allPlots()) {
        plot->magnifier->initStepSizes(levels);
        plot->panner->step = 1800;
    }
    // The scroll bar counts in minutes: steps of 30 and pages of 180. The panner step of 1800
    // seconds above is the same 30 minutes.
    updateScrollBarStepSize(30, 180);
    zoomLevels = levels;
    zoomIndex = 9;
}

void VeltriWidget::updateScrollBarStepSize(double bitMinutes, double pageMinutes)
{
    // The scroll bar takes whole minutes, and a step of half a minute would be cut to 0, so 1 is
    // the smallest step.
    if (bitMinutes < 1)
        bitMinutes = 1;
    bitStepMinutes = bitMinutes;
    pageStepMinutes = pageMinutes;
    if (!scrollBar) {
        critical("VeltriWidget::updateScrollBarStepSize - the scroll bar is missing.");
        emit sig_sendGUIError();
        return;
    }
    scrollBar->setSingleStep(int(bitMinutes));
    scrollBar->setPageStep(int(pageMinutes));
}

// Brings plots, scroll bar and cursors to a new visible span in seconds. zoomIndex must already be
// set to the level that belongs to span, as it selects the step. Without an entry for it the step
// is 60 seconds.
void VeltriWidget::rescalePlots(double span)
{
    std::vector<double> steps;
    for (const auto &entry : referencePlot->magnifier->stepSizes)
        steps.push_back(entry.second);
    const double step = zoomIndex >= 0 && zoomIndex < int(steps.size()) ? steps[size_t(zoomIndex)] : 60;
    updateScrollBarStepSize(step / 60, span / 60);
    for (PlotBase *plot : allPlots()) {
        plot->magnifier->rescale(span);
        plot->panner->step = plot->magnifier->currentStep;
    }
    if (!scrollBar) {
        critical("VeltriWidget::rescalePlots - the scroll bar is missing.");
        emit sig_sendGUIError();
        return;
    }
    const long minutes = long((processedEnd - rangeBegin).total_seconds() / 60);
    // All terms are minutes: 600 processed minutes, a step of 30 and a span of 180 give 30 + 600 +
    // 1 - 180 = 451. The view can thus be scrolled one step past the end.
    const int maximum = int(std::trunc(scrollBar->singleStep() + minutes + 1 - span / 60));
    {
        // A new maximum can change the bar's value, and its signal would scroll the plots in the
        // middle of the rescale.
        const QSignalBlocker blocker(scrollBar);
        scrollBar->setMinimum(0);
        // When everything fits into the span the result can be 0 or less, and the bar then keeps
        // the maximum it had.
        if (maximum > 0)
            scrollBar->setMaximum(maximum);
    }
    // The bounds are stored once all plots are rescaled, before visibleAt() decides about the main
    // cursor.
    for (PlotBase *plot : allPlots())
        plot->storeXAxisBounds();
    if (mainCursor) {
        moveCursorTo(mainCursor);
        mainCursor->setVisible(visibleAt(referencePlot, mainCursor->property("axisValue").toDouble()));
    }
    if (hoverCursor)
        moveCursorTo(hoverCursor);
}

// Scrolls so that t stands at the left edge, by the difference to the present left edge: at 3600
// seconds with t at 3000 it goes back by 600. Differences up to 0.0001 seconds are ignored. t is
// not limited to the range here; that is up to the callers.
void VeltriWidget::moveToPointInTime(pt::ptime t)
{
    try {
        const double s = secondsFrom(rangeBegin, t);
        // The view's start is the scale's lower bound; the canvas's first pixel may lie in its frame.
        const double left = referencePlot->axisScaleDiv(QwtPlot::xBottom).lowerBound() - referencePlot->xOffset;
        if (s < left && left - s > 0.0001)
            moveBackward(left - s);
        else if (s >= left && s - left > 0.0001)
            moveForward(s - left);
    } catch (const std::exception &) {
        critical("VeltriWidget::moveToPointInTime() - exception caught while operating with boost::posix_time::ptime");
        emit sig_sendGUIError();
    }
}

// Puts the given time in the middle: with an hour visible, a cursor time of 12:00 makes the view
// start at 11:30. With clamp the start is kept between lowest and highest. A time that is not a
// date time moves nothing and only logs warnings, which name the caller by who.
void VeltriWidget::centreOnTime(pt::ptime cursor, const QString &who, bool clamp, pt::ptime lowest, pt::ptime highest)
{
    const double width = mainTermPlot->visibleUpper - mainTermPlot->visibleLower;
    const pt::ptime start = cursor.is_not_a_date_time() ? cursor : cursor - pt::seconds(long(std::trunc(width / 2)));
    if (start.is_not_a_date_time()) {
        qWarning().noquote() << who + QStringLiteral(
                                          "() - movementupdate not possible, as calculated posix_time is not a date time.");
    } else {
        moveToPointInTime(clamp ? std::min(std::max(start, lowest), highest) : start);
        updateScrollBarPosition();
    }
    // Comes after the scroll, since the cursor is shown or hidden by the range that is visible
    // now.
    setMainCursorOrWarn(cursor, who);
}

void VeltriWidget::setMainCursorOrWarn(pt::ptime t, const QString &who)
{
    if (t.is_not_a_date_time())
        qWarning().noquote() << who + QStringLiteral(
                                          "() - move maincursor not possible, as calculated posix_time is not a date time.");
    else
        setMainCursorPositionInTime(t);
}

// Advances the view by 5 minutes per call and starts over near the end. With an end of 12:00 and
// an hour visible, 10:55 goes on to 11:00, and the next call sets position back to begin. That
// call leaves the plots where they are; they move again with the following step.
void VeltriWidget::moveDemoStep(pt::ptime &position, pt::ptime begin, pt::ptime end)
{
    const pt::time_duration span = pt::seconds(long(std::trunc(mainTermPlot->visibleUpper - mainTermPlot->visibleLower)));
    if (end - span < position + pt::minutes(5)) {
        position = begin;
    } else {
        position += pt::minutes(5);
        moveToPointInTime(position);
    }
    updateScrollBarPosition();
}

void VeltriWidget::moveBackward(double seconds)
{
    for (PlotBase *plot : allPlots()) {
        // Turns seconds into pixels: the canvas position of the time that lies this many seconds
        // after the one at pixel 0. Every plot uses its own scale for it. A positive panBy() goes
        // back in time, and moveForward() passes the negative distance.
        const double d = plot->timeToCanvasX(plot->canvasXToTime(0) + seconds);
        plot->panner->panBy(d);
    }
    // All plots are panned before any bounds are stored, and the cursor comes last, because it is
    // checked against the new bounds.
    for (PlotBase *plot : allPlots())
        plot->storeXAxisBounds();
    repositionMainCursor();
}

void VeltriWidget::moveForward(double seconds)
{
    for (PlotBase *plot : allPlots()) {
        const double d = plot->timeToCanvasX(plot->canvasXToTime(0) + seconds);
        plot->panner->panBy(-d);
    }
    for (PlotBase *plot : allPlots())
        plot->storeXAxisBounds();
    repositionMainCursor();
}

// The value is in minutes from rangeBegin. The time is limited to the processed range, because the
// bar's maximum lies beyond its end.
void VeltriWidget::slot_scrollbarValueChanged(int value)
{
    if (!scrollBar) {
        critical("VeltriWidget::slot_scrollbarValueChanged - the scroll bar is missing.");
        emit sig_sendGUIError();
        return;
    }
    pt::ptime t = rangeBegin + pt::minutes(value);
    if (t < rangeBegin)
        t = rangeBegin;
    if (t > processedEnd)
        t = processedEnd;
    moveToPointInTime(t);
}

// Called when the end of the processed data moves. The visible range stays; only the plots' end,
// the bar's steps and its maximum follow. setTimeRange() and initZoomLevels() must have run, as
// the steps come from the magnifier and the zoom level.
void VeltriWidget::updatePatEnd(pt::ptime t)
{
    processedEnd = t;
    for (PlotBase *plot : allPlots())
        plot->patientEnd = t;
    // count() is asked first because operator[] would add an entry for a missing level.
    const double span = zoomLevels.count(zoomIndex) ? zoomLevels[zoomIndex] : 0;
    updateScrollBarStepSize(referencePlot->magnifier->currentStep / 60, span / 60);
    if (!scrollBar) {
        critical("VeltriWidget::updatePatEnd - the scroll bar is missing.");
        emit sig_sendGUIError();
        return;
    }
    const long minutes = long((t - rangeBegin).total_seconds() / 60);
    // As long as little data is processed the sum can be negative: 60 minutes, a span of 180 and a
    // step of 30 give 60 + 1 - 180 + 30 = -89. The maximum is then step plus span, here 210, so
    // the bar stays usable.
    int maximum = int(std::trunc(minutes + 1 - span / 60 + scrollBar->singleStep()));
    if (maximum <= 0)
        maximum = int(std::trunc(scrollBar->singleStep() + span / 60));
    {
        const QSignalBlocker blocker(scrollBar);
        scrollBar->setMinimum(0);
        scrollBar->setMaximum(maximum);
    }
    for (PlotBase *plot : allPlots())
        if (plot != timeLinePlot)
            plot->replotMerged();
}

// Follows the plots, so the bar's signal is blocked; otherwise its slot would scroll the plots
// again, to a whole minute. A view that starts 5430 seconds after the range's begin gives the
// value 90.
void VeltriWidget::updateScrollBarPosition()
{
    if (!scrollBar || !referencePlot)
        return;
    const QSignalBlocker blocker(scrollBar);
    scrollBar->setValue(int(std::trunc((referencePlot->visibleLower - referencePlot->xOffset) / 60)));
}

// Expects the text form that time_from_string() reads. A text that cannot be parsed raises an
// exception and counts as not visible, as does a special time. Both edges of the visible range are
// excluded.
bool VeltriWidget::isTimeInVisibleRange(QString time)
{
    try {
        const pt::ptime t = pt::time_from_string(time.toStdString());
        if (t.is_special())
            return false;
        const double s = secondsFrom(rangeBegin, t);
        return mainTermPlot->visibleLower - mainTermPlot->xOffset < s &&
               s < mainTermPlot->visibleUpper - mainTermPlot->xOffset;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- plot toggles and pattern types

void VeltriWidget::selectReferencePlot()
{
    // The order is the priority from top to bottom, and the first visible plot wins. A plot must
    // be hidden before this is called, or it would be chosen again. isVisible() is also false
    // while the whole window is hidden, and then the continuity plot is taken.
    for (PlotBase *plot : std::vector<PlotBase *>{seizuresPlot, mainTermPlot,
                                                  aEEGPlots.empty() ? nullptr : aEEGPlots.front(), bgFrequencyPlot})
        if (plot && plot->isVisible()) {
            referencePlot = plot;
            return;
        }
    referencePlot = continuityPlot;
}

// Enables the bottom axis on all plots below the main-term plot, then switches it off on the
// lowest visible one. The second list therefore runs from the bottom of the grid upwards. Enabling
// all first undoes the choice made by the previous call.
void VeltriWidget::applyBottomAxisRule()
{
    std::vector<PlotBase *> lower{frequencyPlot, continuityPlot, bgFrequencyPlot};
    lower.insert(lower.end(), aEEGPlots.begin(), aEEGPlots.end());
    lower.push_back(heartRatePlot);
    for (PlotBase *plot : lower)
        plot->enableAxis(QwtPlot::xBottom, true);
    for (PlotBase *plot : std::vector<PlotBase *>{heartRatePlot, continuityPlot, bgFrequencyPlot,
                                                  aEEGPlots.empty() ? nullptr : aEEGPlots.back()})
        if (plot && plot->isVisible()) {
            plot->enableAxis(QwtPlot::xBottom, false);
            return;
        }
    frequencyPlot->enableAxis(QwtPlot::xBottom, false);
}

void VeltriWidget::finishPlotToggle()
{
    applyBottomAxisRule();
    updateGeometry();
    update();
    // The layout settles only after control returns to the event loop, and the cursors take their
    // height and place from it, so they are fitted a moment later.
    QTimer::singleShot(100, this, &VeltriWidget::updateCursorPositions);
}

void VeltriWidget::slot_actionSeizuresPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    if (isShown) {
        // The strip is the topmost plot, so it becomes the reference whenever it is shown. The
        // other toggles take the reference only if no plot of higher priority is visible.
        referencePlot = seizuresPlot;
        seizuresPlot->show();
    } else {
        // Hidden before the choice of a new reference, which goes by visibility. All the toggles
        // keep this order.
        seizuresPlot->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

// Main-term and frequency plot are switched as a pair, and only the main-term plot can become the
// reference. A missing legend is tolerated.
void VeltriWidget::slot_actionPatternPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    QWidget *legend = findChild<QWidget *>(QStringLiteral("legendMainTerm"));
    if (isShown) {
        if (!seizuresPlot->isVisible())
            referencePlot = mainTermPlot;
        mainTermPlot->show();
        frequencyPlot->show();
        if (legend)
            legend->show();
    } else {
        if (legend)
            legend->hide();
        mainTermPlot->hide();
        frequencyPlot->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

void VeltriWidget::slot_actionAEEGPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    QWidget *legend = findChild<QWidget *>(QStringLiteral("aEEGLegendAllPlots"));
    if (isShown) {
        if (!seizuresPlot->isVisible() && !mainTermPlot->isVisible() && !aEEGPlots.empty())
            referencePlot = aEEGPlots.front();
        // Showing or hiding the container is enough: isVisible() of the plots inside follows their
        // parent.
        aeegContainer->show();
        if (legend)
            legend->show();
    } else {
        if (legend)
            legend->hide();
        aeegContainer->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

void VeltriWidget::slot_actionBGFrequencyPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    QWidget *legend = findChild<QWidget *>(QStringLiteral("bgFrequencyLegend"));
    if (isShown) {
        if (!seizuresPlot->isVisible() && !mainTermPlot->isVisible() &&
            (aEEGPlots.empty() || !aEEGPlots.back()->isVisible()))
            referencePlot = bgFrequencyPlot;
        bgFrequencyPlot->show();
        if (legend)
            legend->show();
    } else {
        if (legend)
            legend->hide();
        bgFrequencyPlot->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

void VeltriWidget::slot_actionBurstPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    QWidget *legend = findChild<QWidget *>(QStringLiteral("continuityLegend"));
    if (isShown) {
        if (!seizuresPlot->isVisible() && !mainTermPlot->isVisible() &&
            (aEEGPlots.empty() || !aEEGPlots.back()->isVisible()) && !bgFrequencyPlot->isVisible())
            referencePlot = continuityPlot;
        continuityPlot->show();
        if (legend)
            legend->show();
    } else {
        if (legend)
            legend->hide();
        continuityPlot->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

// The heart-rate plot is the lowest and becomes the reference only when it is the only one shown.
void VeltriWidget::slot_actionHRPlotToggled(bool isShown)
{
    emit sig_updateRightExtentForScrollAreaBar();
    QWidget *legend = findChild<QWidget *>(QStringLiteral("HRLegendAllPlots"));
    if (isShown) {
        if (!seizuresPlot->isVisible() && !mainTermPlot->isVisible() && !aeegContainer->isVisible() &&
            !bgFrequencyPlot->isVisible() && !continuityPlot->isVisible())
            referencePlot = heartRatePlot;
        heartRatePlot->show();
        if (legend)
            legend->show();
    } else {
        if (legend)
            legend->hide();
        heartRatePlot->hide();
        selectReferencePlot();
    }
    finishPlotToggle();
}

// Shows or hides all patterns of one type, where a checked button means hidden. The type is
// recognised by the z value of the main-term item, and the frequency item of the same marker
// follows it.
void VeltriWidget::patternTypeToggled(bool isChecked, double z)
{
    const bool visible = !isChecked;
    const bool autoReplot = mainTermPlot->autoReplot();
    // With auto-replot on, every setVisible() would redraw the plot. It is off during the loop,
    // and each plot is redrawn once at the end.
    frequencyPlot->setAutoReplot(false);
    mainTermPlot->setAutoReplot(false);
    for (auto &entry : patternMarkers) {
        auto *item = static_cast<QwtPlotShapeItem *>(entry.second.mainTermItem);
        // z is a floating-point number, hence the small tolerance; the types are whole numbers
        // apart. Markers without a main-term item are skipped together with their frequency item.
        if (!item || std::fabs(item->z() - z) > 0.0001)
            continue;
        item->setVisible(visible);
        if (auto *frequencyItem = static_cast<QwtPlotShapeItem *>(entry.second.frequencyItem))
            frequencyItem->setVisible(visible);
    }
    frequencyPlot->setAutoReplot(autoReplot);
    mainTermPlot->setAutoReplot(autoReplot);
    // The plots' hide flags must agree with the buttons before the replot below.
    setButtonStatesToPlots();
    frequencyPlot->replot();
    mainTermPlot->replot();
}

void VeltriWidget::setButtonStatesToPlots()
{
    QList<QPushButton *> b;
    if (!findButtons(b)) {
        critical("VeltriWidget::setButtonStatesToPlots - the pattern-type buttons are missing.");
        emit sig_sendGUIError();
        return;
    }
    // The flags take the button state as it is, true for hidden, while
    // getPatternTypesButtonStates() returns the opposite, true for shown.
    for (PlotBase *plot : std::vector<PlotBase *>{mainTermPlot, frequencyPlot}) {
        plot->hidePD = b[0]->isChecked();
        plot->hideRDA = b[1]->isChecked();
        plot->hideRDAS = b[2]->isChecked();
        plot->hideRTA = b[3]->isChecked();
        plot->hideRAA = b[4]->isChecked();
    }
}

// The number is the z value that marks this type's main-term items, 1 to 5 in the order of the
// button list. It has to match the z with which those items are drawn, or the button finds nothing
// to switch.
void VeltriWidget::slot_PDBtnToggled(bool isChecked)
{
    patternTypeToggled(isChecked, 1);
}

void VeltriWidget::slot_RDABtnToggled(bool isChecked)
{
    patternTypeToggled(isChecked, 2);
}

void VeltriWidget::slot_RDASBtnToggled(bool isChecked)
{
    patternTypeToggled(isChecked, 3);
}

void VeltriWidget::slot_RTABtnToggled(bool isChecked)
{
    patternTypeToggled(isChecked, 4);
}

void VeltriWidget::slot_RAABtnToggled(bool isChecked)
{
    patternTypeToggled(isChecked, 5);
}
