// The ICU trend widget's hover read-out, clicks and wheel zoom over its own column of plots.
#include "VeltriICUWidget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// The range is half open: x equal to visibleLower counts as visible, x equal to visibleUpper does
// not. A true result also proves that the visible width is above zero, which the division in
// eventFilter relies on.
bool visibleAt(const PlotBase *plot, double x)
{
    return plot->visibleLower <= x && x < plot->visibleUpper;
}

// The result is signed and keeps fractions: 1,500,000 microseconds give 1.5, and a "to" before
// "from" gives a negative value.
double secondsFrom(const pt::ptime &from, const pt::ptime &to)
{
    return double((to - from).total_microseconds()) / 1e6;
}

} // namespace

// Events are only observed here. The base class result is returned in each case, so the wheel or
// mouse event still goes on to the object it was meant for.
bool VeltriICUWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched == this && hoverCursor && referencePlot && !zoomLevels.empty()) {
        // The zoom is anchored at the hover line, not at the mouse pixel. Over the markers plot
        // the two can differ, because the line is moved to the beginning of the marker.
        const double h = hoverCursor->property("axisValue").toDouble();
        if (visibleAt(referencePlot, h)) {
            // Share of the visible width to the left of the line: with 3600 to 14400 visible and
            // the line at 6300 it is 2700 / 10800 = 0.25.
            const double fraction =
                (h - referencePlot->visibleLower) / (referencePlot->visibleUpper - referencePlot->visibleLower);
            for (PlotBase *plot : allPlots())
                plot->magnifier->anchorRatio = fraction;
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            // The index names the new width before the plots are rescaled: the rescale takes the
            // single step of the window's step buttons from it. The window takes the new index
            // from the signal. Only a vertical turn zooms: a sideways swipe or tilt, and the
            // closing event of a touchpad scroll, carry no vertical delta.
            if (delta < 0 && zoomIndex <= 20) {
                // The test runs before the increment, so index 21 is the highest the wheel
                // reaches.
                ++zoomIndex;
                rescalePlots(zoomLevels[zoomIndex]);
            } else if (delta > 0 && zoomIndex > 0) {
                --zoomIndex;
                rescalePlots(zoomLevels[zoomIndex]);
            }
            // The anchor lives in the magnifiers and outlasts this event. It goes back to the
            // middle so that later rescales that use it do not keep the wheel's position.
            for (PlotBase *plot : allPlots())
                plot->magnifier->anchorRatio = 0.5;
            // Sent even when the index stayed the same, at either end of the range or without a
            // vertical delta, so a receiver has to accept a repeated value.
            emit sig_updateScalingOnWheel(zoomIndex);
            // After the rescale the same pixel stands for another time, so the line and the box
            // are worked out again for the resting mouse.
            updateHoverCursor(mapFromGlobal(QCursor::pos()));
        }
    } else if (event->type() == QEvent::MouseMove && referencePlot) {
        // The line and its box are made on the first mouse move. Until then the wheel branch above
        // is off and updateHoverCursor returns at once.
        if (!hoverCursor) {
            hoverCursor = new Cursor(this);
            cursorInfoWidgetICU = new CurrentCursorInfoWidgetICU(this);
            cursorInfoWidget = cursorInfoWidgetICU;
            // Without this the box would take the mouse when it lies below it, and the underMouse
            // tests on the canvases would fail.
            cursorInfoWidgetICU->setAttribute(Qt::WA_TransparentForMouseEvents);
            cursorInfoWidgetICU->hide();
            fitCursor(hoverCursor, true);
            hoverCursor->setColor(QColor(180, 180, 180, 255));
        }
        // The watched object can be a child with its own coordinates, so the position goes through
        // global coordinates into this widget's.
        updateHoverCursor(mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPos()));
    }
    return QWidget::eventFilter(watched, event);
}

// Gives the value in percent, or -1 where there is none; showICUHoverInfo hides the box for a
// negative percent.
double VeltriICUWidget::seizureValueAt(double x, int row) const
{
    if (!seizureBuffer || seizureICUConfig.samplesPerSecond.numerator() == 0)
        return -1;
    // One output step: the recording's samples per output value over the recording's rate.
    const Rational::Rational<int> outputRate = seizureICUConfig.samplesPerSecond;
    // The step is the inverse of the output rate: a rate of 1/2 per second gives 2 seconds. The
    // zero numerator was ruled out above.
    const float step = float(double(outputRate.denominator()) / double(outputRate.numerator()));
    // Rounds to the nearest output value: with a step of 2, 6.9 s after beginX gives trunc(3.95) =
    // 3 and 7 s gives trunc(4.0) = 4.
    long k = long(std::trunc((x - seizureBuffer->beginX) / double(step) + 0.5));
    if (k < 0)
        k = 0;
    if (timeAtX(x) > patEnd)
        return -1;
    double value = 0;
    if (!seizureBuffer->valueAtIndex(row, int(k), value))
        return -1;
    return value * 100;
}

// Finds the plot below the mouse and passes its group number on: 0 markers, 1 pattern area, 2
// background frequency, 3 aEEG, 4 continuity, 5 heart rate, 6 to 8 the seizure plots. An id of -1
// stands for no marker.
void VeltriICUWidget::updateHoverCursor(const QPoint &p)
{
    if (!referencePlot || !hoverCursor || !cursorInfoWidgetICU)
        return;
    double x = referencePlot->parentXToTime(p.x());
    int id = -1;
    s_AEEGReadOut aeeg;
    s_HeartRateReadOut heartRate;
    if (inPatternArea(p, x)) {
        findMainTermMarkerAt(p, x, id);
        showICUHoverInfo(x, id, 1, p, QString(), aeeg, heartRate, -1);
    } else if (canvasUnderMouse(continuityPlot)) {
        findContinuityMarkerAt(p, x, id);
        showICUHoverInfo(x, id, 4, p, QString(), aeeg, heartRate, -1);
    } else if (canvasUnderMouse(bgFrequencyPlot)) {
        findBGFrequencyMarkerAt(p, x, id);
        showICUHoverInfo(x, id, 2, p, QString(), aeeg, heartRate, -1);
    } else if (aeegContainer->isVisible() && aeegContainer->underMouse()) {
        // Each plot passed over hides the line and the box, and the plot below the mouse shows the
        // line again. In a gap between the plots both stay hidden.
        for (int i = 0; i < int(aEEGPlots.size()); ++i) {
            if (!aEEGPlots[size_t(i)]->canvas()->underMouse()) {
                cursorInfoWidgetICU->hide();
                hoverCursor->hide();
                continue;
            }
            aeegValuesAt(x, i, aeeg);
            showICUHoverInfo(x, -1, 3, p, QString(), aeeg, heartRate, -1);
            break;
        }
    } else if (canvasUnderMouse(heartRatePlot)) {
        heartRateValueAt(x, heartRate);
        showICUHoverInfo(x, -1, 5, p, QString(), aeeg, heartRate, -1);
    } else if (canvasUnderMouse(markersPlot)) {
        QString type;
        int markerId = -1;
        // The time below the mouse is kept before x moves to the marker's beginning: the line then
        // stands at the beginning while the box gives the hovered time.
        const double hovered = x;
        if (markersPlot->findMarkerAt(QPointF(x, 0.5), markerId) && seizureMarkers.count(markerId)) {
            const s_SeizureMarker &marker = seizureMarkers.at(markerId);
            type = marker.markerType;
            if (!marker.beginTime.is_special() && !patBegin.is_special())
                x = referencePlot->xOffset + secondsFrom(patBegin, marker.beginTime);
        }
        // The aEEG read-out only carries the time here; group 0 takes its time from this field.
        aeeg.time = timeAtX(hovered);
        showICUHoverInfo(x, -1, 0, p, type, aeeg, heartRate, -1);
    } else {
        int row = -1;
        const PlotSeizuresICU *plots[3] = {seizureProbabilityPlot, seizureBurdenShortTimePlot,
                                           seizureBurdenLongTimePlot};
        // The first plot below the mouse wins. Its position in the array is used twice, as the row
        // in the seizure buffer and as the offset to group 6, so the order must match both.
        for (int j = 0; j < 3 && row < 0; ++j)
            if (plots[j] && canvasUnderMouse(const_cast<PlotSeizuresICU *>(plots[j])))
                row = j;
        if (row < 0) {
            cursorInfoWidgetICU->hide();
            hoverCursor->hide();
            return;
        }
        showICUHoverInfo(x, -1, 6 + row, p, QString(), aeeg, heartRate, seizureValueAt(x, row));
    }
}

void VeltriICUWidget::showICUHoverInfo(double x, int id, int infoType, const QPoint &p, const QString &text,
                                       const s_AEEGReadOut &aeeg, const s_HeartRateReadOut &heartRate,
                                       double percent)
{
    CurrentCursorInfoWidgetICU *box = cursorInfoWidgetICU;
    // Taken from x and not from p, since x may have moved to a marker.
    const int c = referencePlot->timeToParentX(x);
    placeCursor(hoverCursor, x);
    hoverCursor->show();
    // Groups 1, 2 and 4 count as empty by themselves, so for them the id alone decides. This keeps
    // an id of -1 away from the marker lookups below. The line stays visible even when the box is
    // hidden.
    const bool empty = (infoType == 0 && text.isEmpty()) || infoType == 1 || infoType == 2 || infoType == 4 ||
                       (infoType == 3 && aeeg.minimum < 0) || (infoType == 5 && heartRate.beatsPerMinute <= 0) ||
                       (infoType >= 6 && percent < 0);
    if (id == -1 && empty) {
        box->hide();
        return;
    }
    box->infoType = infoType;
    box->updateLayout(infoType == 1 ? mainTermInfoText(id) : QString());
    switch (infoType) {
    case 0: {
        s_SeizureReadOut marker;
        marker.time = aeeg.time;
        marker.type = text;
        box->setPositionInTime(marker.time);
        box->setSeizureType(marker);
        break;
    }
    case 1:
        box->setPositionInTime(timeAtX(x));
        break;
    case 2: {
        const s_BGEEGMarker &r = bgEEGMarkers.at(id);
        box->setBackgroundFrequencies(r.freqDeltaPerc, r.freqThetaPerc, r.freqAlphaPerc, r.freqBetaPerc,
                                      r.ampDeltaIndex, r.ampThetaIndex, r.ampAlphaIndex, r.ampBetaIndex);
        box->setPositionInTime(timeAtX(x));
        break;
    }
    case 3:
        box->setPositionInTime(aeeg.time);
        box->setAEEGMinMax(aeeg);
        break;
    case 4: {
        const s_BGEEGMarker &r = bgEEGMarkers.at(id);
        const bool flag = r.continuityIndex == 3 && r.suppressionFlag;
        // With 50 in the burst and 10 between bursts the attenuation is 40 / 50 = 80 percent. With
        // Tibi 6 and Tburst 2 the suppression is 6 / 8 = 75 percent.
        const float attenuation = (r.voltageBurst - r.voltageIBI) / r.voltageBurst * 100.0f;
        const float suppression = r.Tibi / (r.Tburst + r.Tibi) * 100.0f;
        box->setContinuity(flag, attenuation, suppression);
        box->setPositionInTime(r.beginTime);
        break;
    }
    case 5:
        box->setPositionInTime(heartRate.time);
        box->setHeartRate(heartRate);
        break;
    default: {
        s_SeizureICUReadOut value;
        value.time = timeAtX(x);
        value.percent = percent;
        box->setPositionInTime(value.time);
        box->setSeizureICUValue(value);
        break;
    }
    }
    // Placed with the size the lines of its group give it: the box widens for some groups, and
    // placed with the size of the group shown before it reached past the widget's edge.
    placeInfoWidget(p, c);
    box->show();
    box->raise();
}

// ---- clicks

void VeltriICUWidget::moveMainCursorByClick(double x)
{
    // The cursor moves before the signal goes out, because the signal carries no time of its own.
    moveMainCursorTo(x);
    mainCursor->show();
    emit sig_jumpToEEGViaClick();
}

void VeltriICUWidget::handleLeftClick(const QPoint &p)
{
    if (wasRecentlyJumped)
        return;
    // Set before the plot is looked up, so a click that hits nothing also blocks further clicks
    // for one second.
    wasRecentlyJumped = true;
    QTimer::singleShot(1000, this, &VeltriICUWidget::slot_resetWasRecentlyJumped);
    double x = referencePlot->parentXToTime(p.x());
    int id = -1;
    if (inPatternArea(p, x)) {
        findMainTermMarkerAt(p, x, id);
        moveMainCursorByClick(x);
        return;
    }
    if (canvasUnderMouse(continuityPlot)) {
        findContinuityMarkerAt(p, x, id);
    } else if (canvasUnderMouse(bgFrequencyPlot)) {
        // The cursor goes where the mouse is.
    } else if (aeegContainer->isVisible() && aeegContainer->underMouse()) {
        const bool onCanvas = std::any_of(aEEGPlots.begin(), aEEGPlots.end(),
                                          [](PlotAEEGLR *plot) { return plot->canvas()->underMouse(); });
        if (!onCanvas) {
            // A click between the aEEG plots still asks for the jump but leaves the main cursor
            // where it is.
            emit sig_jumpToEEGViaClick();
            return;
        }
    } else if (canvasUnderMouse(heartRatePlot)) {
    } else if (canvasUnderMouse(markersPlot)) {
        int markerId = -1;
        if (markersPlot->findMarkerAt(QPointF(x, 0.5), markerId) && seizureMarkers.count(markerId) &&
            !seizureMarkers.at(markerId).beginTime.is_special())
            x = referencePlot->xOffset + secondsFrom(patBegin, seizureMarkers.at(markerId).beginTime);
        moveMainCursorByClick(x);
        return;
    } else if (!canvasUnderMouse(seizureProbabilityPlot) &&
               !(seizureBurdenShortTimePlot->isVisible() && (seizureBurdenShortTimePlot->canvas()->underMouse() ||
                                                             seizureBurdenLongTimePlot->canvas()->underMouse()))) {
        // Reached when the click is on none of the known canvases. The visibility of the
        // short-time burden plot is the condition for both burden plots.
        return;
    }
    moveMainCursorByClick(x);
}
