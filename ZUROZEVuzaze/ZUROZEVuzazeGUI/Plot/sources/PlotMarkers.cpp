// The view's part in the marker traffic: the canvas's marker signals become the view's own, which
// the main window connects to the marker list, and the marker list's answers reach the canvas.
#include "Plot.h"

// Takes updates for this view only, and none while isReset is set: a view with plotID 2 accepts
// ids 2 and 5 and ignores 3.
void Plot::slot_plotMarkerUpdate(qulonglong id, std::map<int, s_marker> markerList)
{
    // Plot id 5 addresses every view.
    if (isReset || (id != plotID && id != 5))
        return;
    emit sig_plotMarkerUpdate(markerList);
}

// The types are stored before they are passed on, and, unlike in the slots around it, isReset does
// not hold them back.
void Plot::slot_initMarkerDialogMarkerTypes(std::map<QString, s_markerType> types)
{
    ruledMarkerTypes = types;
    emit sig_initMarkerDialogMarkerTypes(types);
}

// Adds this view's plotID to the canvas's request, so the receiver can tell which view it came
// from.
void Plot::slot_synchronizeMarkerOtherPlots()
{
    if (!isReset)
        emit sig_synchronizeMarkerOtherPlots(plotID);
}

// Returns false if any connection failed, but still tries all of them, since &= does not stop at
// the first failure. Meant to run once per canvas: a second call would connect everything again
// and deliver each signal twice.
bool Plot::makeMarkerConnections()
{
    bool ok = true;
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_saveReadOnlyPatient, this, &Plot::sig_saveReadOnlyPatient));
    // The only canvas signal here that goes through a slot, because it needs the isReset check and
    // the plotID; the others are passed on directly.
    ok &= static_cast<bool>(
        connect(canvas, &EEGPlot::sig_synchronizeMarkerOtherPlots, this, &Plot::slot_synchronizeMarkerOtherPlots));
    ok &= static_cast<bool>(
        connect(canvas, &EEGPlot::sig_requestCurrentSelectedMarker, this, &Plot::sig_requestCurrentSelectedMarker));
    ok &= static_cast<bool>(connect(this, &Plot::sig_plotMarkerUpdate, canvas, &EEGPlot::slot_plotMarkerUpdate));
    ok &= static_cast<bool>(
        connect(this, &Plot::sig_updateCompleterListInPlot, canvas, &EEGPlot::slot_updateCompleterListInPlot));
    ok &= static_cast<bool>(
        connect(canvas, &EEGPlot::sig_sendMarkerContentUpdate, this, &Plot::sig_sendMarkerContentUpdate));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_sendMarkerDeleteUpdate, this, &Plot::sig_sendMarkerDeleteUpdate));
    ok &= static_cast<bool>(
        connect(canvas, &EEGPlot::sig_sendMarkerVisibilityUpdate, this, &Plot::sig_sendMarkerVisibilityUpdate));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_scrollToThisMarker, this, &Plot::sig_scrollToThisMarker));
    // Connected to a signal of the canvas, which hands the types on to its own listeners; the next
    // connection gives them to the canvas itself.
    ok &= static_cast<bool>(
        connect(this, &Plot::sig_initMarkerDialogMarkerTypes, canvas, &EEGPlot::sig_initMarkerDialogMarkerTypes));
    ok &= static_cast<bool>(
        connect(this, &Plot::sig_initMarkerDialogMarkerTypes, canvas, &EEGPlot::slot_initMarkerDialogMarkerTypes));
    ok &= static_cast<bool>(
        connect(canvas, &EEGPlot::sig_startTamrixWithGivenMarker, this, &Plot::sig_startTamrixWithGivenMarker));
    ok &= static_cast<bool>(connect(this, &Plot::sig_removeIndicatorLine, canvas, &EEGPlot::slot_removeIndicatorLine));
    ok &= static_cast<bool>(
        connect(this, &Plot::sig_timeFrequencyAnalysis, canvas, &EEGPlot::slot_timeFrequencyAnalysisWholePage));
    ok &= static_cast<bool>(connect(this, &Plot::sig_highlightMarker, canvas, &EEGPlot::slot_highlightMarker));
    ok &= static_cast<bool>(connect(this, &Plot::sig_selectMarker, canvas, &EEGPlot::slot_selectMarker));
    return ok;
}
