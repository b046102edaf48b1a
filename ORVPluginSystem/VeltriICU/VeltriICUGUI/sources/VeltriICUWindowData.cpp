// The ICU trend window's side of the protocol with the result database manager: first-data and
// poll requests, the received results, deletions, the processed end and the seizure colours.
#include "VeltriICUWindow.h"
#include "WallClockTime.h"

#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "PlotMarkers.h"
#include "PlotSeizuresICU.h"
#include "VeltriICUWidget.h"

#include <QTimer>
#include <QtDebug>

#include <qwt_plot_shapeitem.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// The widest zoom level's width: the grey band right of the processed end.
constexpr int kWidestSpan = 604800;
// Above the other items of the marker strip and the seizure plots.
constexpr double kDelayShapeZ = 101;

// A plot that has no delay shape yet is left alone, so the call only has an effect after
// addProcessingDelayShape() has created one.
void raiseDelayShape(PlotBase *plot)
{
    if (plot->processingDelayShape)
        plot->processingDelayShape->setZ(kDelayShapeZ);
}

}  // namespace

// Collects the plots whose grey band is handled alike. The three seizure plots are left out
// because their bands need extra steps, which the callers do in loops of their own.
std::vector<PlotBase *> VeltriICUWindow::delayShapePlots() const
{
    std::vector<PlotBase *> plots{plot->markersPlot, plot->frequencyPlot, plot->mainTermPlot, plot->continuityPlot,
                                  plot->bgFrequencyPlot};
    plots.insert(plots.end(), plot->aEEGPlots.begin(), plot->aEEGPlots.end());
    plots.push_back(plot->heartRatePlot);
    // Null plots are dropped here because the callers dereference the entries without a check.
    plots.erase(std::remove(plots.begin(), plots.end(), nullptr), plots.end());
    return plots;
}

// Starts five independent request chains, one per kind of result. Each is carried on by its
// slot_receivePossible... slot, which asks again after a non-empty answer and stops at the first
// empty one.
void VeltriICUWindow::slot_getFirstData()
{
    emit sig_requestPossibleData();
    emit sig_requestPossibleAEEGData();
    emit sig_requestPossibleHRData();
    emit sig_requestPossibleSeizureData();
    emit sig_requestPossibleSeizuresICUData();
    for (PlotBase *p : delayShapePlots())
        p->addProcessingDelayShape(kWidestSpan);
    raiseDelayShape(plot->markersPlot);
    plot->mainTermPlot->addStartMarkerShape(kWidestSpan);
    plot->continuityPlot->addStartMarkerShape(kWidestSpan);
    for (PlotSeizuresICU *p : {plot->seizureProbabilityPlot, plot->seizureBurdenShortTimePlot, plot->seizureBurdenLongTimePlot}) {
        p->addProcessingDelayShape(kWidestSpan);
        raiseDelayShape(p);
    }
}

// One link of the first-data chain for markers and background EEG, which share a request. Only an
// answer with both maps empty ends the chain; one filled map is enough to ask again.
void VeltriICUWindow::slot_receivePossibleData(dorvikMarkerMap markers, dorvikBGEEGMap bgEEG)
{
    // Runs on an empty answer too. The shortcut is created once; later calls return at once
    // because the pointer is set.
    createShortCutDemoMode();
    if (markers.empty() && bgEEG.empty())
        return;
    if (!markers.empty())
        plot->updatePatternData(markers);
    if (!bgEEG.empty())
        plot->updateBGEEGData(bgEEG);
    emit sig_requestPossibleData();
}

// Takes the answer to a poll. Unlike the first-data slot it requests nothing further: the next
// request comes from slot_requestTimer().
void VeltriICUWindow::slot_receiveNewData(dorvikMarkerMap markers, dorvikBGEEGMap bgEEG)
{
    createShortCutDemoMode();
    if (!markers.empty())
        plot->updatePatternData(markers);
    if (!bgEEG.empty())
        plot->updateBGEEGData(bgEEG);
}

void VeltriICUWindow::slot_receivePossibleAEEGData(dorvikAEEGMap aEEG)
{
    createShortCutDemoMode();
    if (aEEG.empty())
        return;
    plot->updateAEEGData(aEEG);
    emit sig_requestPossibleAEEGData();
}

void VeltriICUWindow::slot_receiveNewAEEGData(dorvikAEEGMap aEEG)
{
    createShortCutDemoMode();
    if (!aEEG.empty())
        plot->updateAEEGData(aEEG);
}

void VeltriICUWindow::slot_receivePossibleHRData(dorvikHRMap hr)
{
    createShortCutDemoMode();
    if (hr.empty())
        return;
    plot->updateHRData(hr);
    emit sig_requestPossibleHRData();
}

void VeltriICUWindow::slot_receiveNewHRData(dorvikHRMap hr)
{
    createShortCutDemoMode();
    if (!hr.empty())
        plot->updateHRData(hr);
}

// Continues the seizure chain like the other first-data slots, and also marks the marker table, if
// there is one, for its first check.
void VeltriICUWindow::slot_receivePossibleSeizureData(dorvikSeizureMap seizures)
{
    createShortCutDemoMode();
    if (seizures.empty())
        return;
    plot->updateSeizureMarkers(seizures);
    emit sig_requestPossibleSeizureData();
    if (MarkerTableViewICU *view = markerList->tableView())
        view->firstCheckPending = true;
}

void VeltriICUWindow::slot_receiveNewSeizureData(dorvikSeizureMap seizures)
{
    createShortCutDemoMode();
    if (seizures.empty())
        return;
    plot->updateSeizureMarkers(seizures);
    if (MarkerTableViewICU *view = markerList->tableView())
        view->firstCheckPending = true;
}

void VeltriICUWindow::slot_receivePossibleSeizuresICUData(seizuresICUMap seizuresICU)
{
    createShortCutDemoMode();
    if (seizuresICU.empty())
        return;
    plot->updateSeizuresICUData(seizuresICU);
    emit sig_requestPossibleSeizuresICUData();
}

void VeltriICUWindow::slot_receiveNewSeizuresICUData(seizuresICUMap seizuresICU)
{
    createShortCutDemoMode();
    if (!seizuresICU.empty())
        plot->updateSeizuresICUData(seizuresICU);
}

// While requests are blocked the tick is dropped, not queued; the next unblocked tick asks again.
void VeltriICUWindow::slot_requestTimer()
{
    if (isRequestBlocked)
        return;
    emit sig_requestForNewData();
    emit sig_requestForSeizureNewData();
}

// The second poll group: aEEG, heart rate and ICU seizure results, under the same block flag as
// slot_requestTimer().
void VeltriICUWindow::slot_requestAEEGTimer()
{
    if (isRequestBlocked)
        return;
    emit sig_requestForAEEGNewData();
    emit sig_requestForHRNewData();
    emit sig_requestForSeizuresICUNewData();
}

void VeltriICUWindow::slot_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker)
{
    plot->deletePatternMarkers(acnsMarker);
}

void VeltriICUWindow::slot_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG)
{
    plot->deleteBGEEGMarkers(bgEEG);
}

void VeltriICUWindow::slot_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG)
{
    plot->deleteAEEGResults(aEEG);
}

void VeltriICUWindow::slot_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR)
{
    plot->deleteHeartRateResults(hR);
}

void VeltriICUWindow::slot_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizures)
{
    if (seizures.isEmpty() || plot->seizureMarkers.empty())
        return;
    // The plot items go first, while the markers they belong to are still held in seizureMarkers.
    // The table and the strip are refreshed last, so that both show the reduced set.
    plot->removeSeizureMarkerItems(seizures);
    plot->eraseSeizureMarkers(seizures);
    markerList->refreshMarkerTable();
    plot->replotMarkersPlot();
}

void VeltriICUWindow::slot_sendSeizuresICUDataAboutToBeDeletedToUI(QVector<int> seizureICUTimeIdx)
{
    plot->deleteSeizuresICUResults(seizureICUTimeIdx);
}

// Takes over a new processed end: stores it, passes it to the plots, redraws the bands, then
// updates the time limit and the title, and finally lets the view follow.
void VeltriICUWindow::slot_updateProcEnd(pt::ptime procEndTime)
{
    // The manager may report a processed end before the plug-in initialised the window (its
    // plots do not exist yet); the window's first read reports the end again.
    if (!isInitialized)
        return;
    // Rejected before anything is stored, so the previous end stays in force for the window and
    // the plots.
    if (procEndTime.is_not_a_date_time()) {
        critical(QStringLiteral("VeltriICUWindow::slot_updateProcEnd() - patient end is not a date time. endtime not set."));
        emit sig_sendGUIError();
        return;
    }
    patientEnd = procEndTime;
    plot->updatePatEnd(procEndTime);
    // The grey bands are laid from the plots' end, which now is the new one: laid before, they
    // would stand at the end reported before, and the last end of a run would never be reached.
    for (PlotBase *p : delayShapePlots()) {
        p->updateProcessingDelayShape(kWidestSpan);
        p->replotMerged();
    }
    // These plots are not in delayShapePlots(), and besides the grey band they carry a processed
    // shape that has to move with the end.
    for (PlotSeizuresICU *p : {plot->seizureProbabilityPlot, plot->seizureBurdenShortTimePlot, plot->seizureBurdenLongTimePlot}) {
        p->updateProcessingDelayShape(kWidestSpan);
        p->updateProcessedShape();
        p->replotMerged();
    }
    const QString endText = timeText(procEndTime);
    // The hidden box holds a typed cursor time to its range, so its maximum has to grow with the
    // end for the newly processed time to be reachable.
    timeBoxHelper->setMaximumDateTime(wallClockTime(endText));
    const QString separator = QStringLiteral(" - current endtime: ");
    // Only the part of the title before the separator is kept, so a repeated call replaces the old
    // end time instead of appending another.
    setWindowTitle(windowTitle().section(separator, 0, 0) + separator + endText);

    // While the processed end is in view, the view follows it and keeps it at 95 % of the width.
    pt::ptime start, end;
    visibleRange(start, end);
    // The 59 s let an end that has just run past the right edge still count as in view. With
    // 10:00:00 to 11:00:00 shown and an end of 11:00:30, t is 10:59:31 and the view follows.
    const pt::ptime t = procEndTime - pt::seconds(59);
    if (start < t && t < end) {
        // In that example 95 % of the hour is 57 minutes, so the new start is 10:03:30 and the
        // view reaches to 11:03:30.
        const pt::ptime newStart = procEndTime - pt::microseconds((end - start).total_microseconds() / 100 * 95);
        // The view is never moved to a start before the recording. With a begin of 10:00, an hour
        // shown and an end of 10:40, the start would be 09:43, so the view stays where it is.
        if (!(newStart < patientBegin)) {
            plot->moveToPointInTime(newStart);
            plot->updateScrollBarPosition();
        }
    }
}

void VeltriICUWindow::slot_initMarkerTypeColors(QColor seizureICU, QColor seizureICUESE)
{
    plot->slot_initMarkerTypeColors(seizureICU, seizureICUESE);
}
