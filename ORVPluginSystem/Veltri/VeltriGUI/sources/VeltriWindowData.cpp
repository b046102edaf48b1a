// The trend window's side of the protocol with the result database manager: first-data and
// poll requests, the received results, deletions and the processed end.
#include "VeltriWindow.h"
#include "WallClockTime.h"

#include "MarkerList.h"
#include "MarkerTableView.h"

#include <QTimer>
#include <QtDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace pt = boost::posix_time;

namespace {

// The widest zoom level's span: the grey band right of the processed end is twice as wide.
constexpr int kWidestSpan = 604800;

template <class Map>
int largestKey(const Map &map)
{
    return map.empty() ? -1 : map.rbegin()->first;
}

}  // namespace

std::vector<PlotBase *> VeltriWindow::delayShapePlots() const
{
    std::vector<PlotBase *> plots{plot->seizuresPlot, plot->frequencyPlot, plot->mainTermPlot, plot->continuityPlot,
                                  plot->bgFrequencyPlot};
    plots.insert(plots.end(), plot->aEEGPlots.begin(), plot->aEEGPlots.end());
    plots.push_back(plot->heartRatePlot);
    plots.erase(std::remove(plots.begin(), plots.end(), nullptr), plots.end());
    return plots;
}

void VeltriWindow::slot_getFirstData()
{
    emit sig_requestPossibleData();
    emit sig_requestPossibleAEEGData();
    emit sig_requestPossibleHRData();
    emit sig_requestPossibleSeizureData();
    for (PlotBase *p : delayShapePlots())
        p->addProcessingDelayShape(kWidestSpan);
    plot->mainTermPlot->addStartMarkerShape(kWidestSpan);
    plot->continuityPlot->addStartMarkerShape(kWidestSpan);
}

void VeltriWindow::slot_receivePossibleData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgeegMarkers)
{
    createShortCutDemoMode();
    if (acnsMarkers.empty() && bgeegMarkers.empty())
        return;
    if (!acnsMarkers.empty())
        plot->receivePatternMarkers(acnsMarkers);
    if (!bgeegMarkers.empty())
        plot->receiveBGEEGMarkers(bgeegMarkers);
    emit sig_requestPossibleData();
}

void VeltriWindow::slot_receiveNewData(dorvikMarkerMap acnsMarkers, dorvikBGEEGMap bgeegMarkers)
{
    createShortCutDemoMode();
    if (!acnsMarkers.empty())
        plot->receivePatternMarkers(acnsMarkers);
    if (!bgeegMarkers.empty())
        plot->receiveBGEEGMarkers(bgeegMarkers);
}

void VeltriWindow::slot_receivePossibleAEEGData(dorvikAEEGMap results)
{
    createShortCutDemoMode();
    if (results.empty())
        return;
    plot->receiveAEEGResults(results);
    emit sig_requestPossibleAEEGData();
}

void VeltriWindow::slot_receiveNewAEEGData(dorvikAEEGMap results)
{
    createShortCutDemoMode();
    if (!results.empty())
        plot->receiveAEEGResults(results);
}

void VeltriWindow::slot_receivePossibleHRData(dorvikHRMap results)
{
    createShortCutDemoMode();
    if (results.empty())
        return;
    plot->receiveHeartRateResults(results);
    emit sig_requestPossibleHRData();
}

void VeltriWindow::slot_receiveNewHRData(dorvikHRMap results)
{
    createShortCutDemoMode();
    if (!results.empty())
        plot->receiveHeartRateResults(results);
}

void VeltriWindow::slot_receivePossibleSeizureData(dorvikSeizureMap markers)
{
    createShortCutDemoMode();
    if (markers.empty())
        return;
    plot->receiveSeizureMarkers(markers);
    emit sig_requestPossibleSeizureData();
    if (markerList->markerTableView)
        markerList->markerTableView->newestSeizureMarkerId = largestKey(markers);
}

void VeltriWindow::slot_receiveNewSeizureData(dorvikSeizureMap markers)
{
    createShortCutDemoMode();
    if (markers.empty())
        return;
    plot->receiveSeizureMarkers(markers);
    if (markerList->markerTableView)
        markerList->markerTableView->newestSeizureMarkerId = largestKey(markers);
}

void VeltriWindow::slot_requestTimer()
{
    if (databaseLost)
        return;
    emit sig_requestForNewData();
    emit sig_requestForSeizureNewData();
}

void VeltriWindow::slot_requestAEEGTimer()
{
    if (databaseLost)
        return;
    emit sig_requestForAEEGNewData();
    emit sig_requestForHRNewData();
}

void VeltriWindow::slot_sendACNSMarkersAboutToBeDeletedToUI(QVector<int> acnsMarker)
{
    plot->deletePatternMarkers(acnsMarker);
}

void VeltriWindow::slot_sendBGEEGMarkersAboutToBeDeletedToUI(QVector<int> bgEEG)
{
    plot->deleteBGEEGMarkers(bgEEG);
}

void VeltriWindow::slot_sendAEEGMarkersAboutToBeDeletedToUI(QVector<int> aEEG)
{
    plot->deleteAEEGResults(aEEG);
}

void VeltriWindow::slot_sendHRMarkersAboutToBeDeletedToUI(QVector<int> hR)
{
    plot->deleteHeartRateResults(hR);
}

void VeltriWindow::slot_sendSeizureMarkersAboutToBeDeletedToUI(QVector<int> seizures)
{
    if (seizures.isEmpty() || plot->seizureMarkers.empty())
        return;
    plot->eraseSeizureMarkers(seizures);
    markerList->refreshMarkerTable();
    plot->replotSeizurePlot();
}

void VeltriWindow::slot_updateProcEnd(pt::ptime procEndTime)
{
    // The manager may report a processed end before the plug-in set up the window (its plots do
    // not exist yet); the window's first read reports the end again.
    if (!isInitialised)
        return;
    if (procEndTime.is_not_a_date_time()) {
        critical(QStringLiteral("VeltriWindow::slot_updateProcEnd() - patient end is not a date time. endtime not set."));
        emit sig_sendGUIError();
        return;
    }
    patientEnd = procEndTime;
    plot->updatePatEnd(procEndTime);
    // The grey band is laid from the plots' end, which now is the new one: laid before, it would
    // stand at the end reported before, and the last end of a run would never be reached.
    for (PlotBase *p : delayShapePlots()) {
        p->updateProcessingDelayShape(kWidestSpan);
        p->replotMerged();
    }
    const QString endText = timeText(procEndTime);
    timeBoxHelper->setMaximumDateTime(wallClockTime(endText));
    setWindowTitle(windowTitle().section(QStringLiteral(" - current endtime: "), 0, 0) +
                   QStringLiteral(" - current endtime: ") + endText);

    // While the processed end is in view, the view follows it and keeps it at 95 % of the width.
    pt::ptime start, end;
    visibleRange(start, end);
    const pt::ptime t = procEndTime - pt::seconds(59);
    if (start < t && t < end) {
        const pt::time_duration d = pt::microseconds((end - start).total_microseconds() / 100 * 95);
        if (!(procEndTime - d < patientBegin)) {
            plot->moveToPointInTime(procEndTime - d);
            plot->updateScrollBarPosition();
        }
    }
}
