// The main window: the split view beside the main view, and what the views share while both
// show the recording (the scrolling link, the markers, the background highlight).
#include "MainWindow.h"

#include "CurveDistanceSliderWidget.h"
#include "EEGPlot.h"
#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "MarkerList.h"
#include "MontageEditor.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PluginManager.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"

#include <QComboBox>
#include <QToolButton>
#include <QDebug>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

// ---- The view's side of the link; only the main window drives it. ----

void Plot::setScrollingConnected(bool isScrollingConnected)
{
    plotsLinked = isScrollingConnected;
    if (canvas)
        canvas->syncScrolling = isScrollingConnected;
    if (!plotBottomMenu)
        return;
    plotBottomMenu->plotsLinked = isScrollingConnected;
    // Linked views follow the main view: only the main view plays.
    if (isScrollingConnected && plotID != 0) {
        if (plotBottomMenu->playTimer)
            plotBottomMenu->playTimer->stop();
        plotBottomMenu->pagingAllowed = false;
        if (plotBottomMenu->playBtn)
            plotBottomMenu->playBtn->setEnabled(false);
    } else {
        plotBottomMenu->pagingAllowed = true;
        if (plotBottomMenu->playBtn)
            plotBottomMenu->playBtn->setEnabled(true);
    }
}

void Plot::synchronizeScrolling(int scrollingVal, bool wasScrolled)
{
    lastRequestWasScrolled = wasScrolled;
    plotBottomMenu->scrolledBySynchronisation = true;
    plotBottomMenu->plotScrollBar->setSliderDown(wasScrolled);
    // Only a scroll that really moves the page is reported back by the canvas; marking one that
    // does not would swallow the next scroll of the user in this view.
    if (plotBottomMenu->plotScrollBar->value() != scrollingVal)
        canvas->syncedScroll = true;
    emit canvas->sig_setValueOfPlotScroobar(scrollingVal);
}

void Plot::setReferenceElectrode(QString refElec)
{
    referenceElectrode = std::move(refElec);
}

// ---- The main window ----

namespace {

// The split view shown again takes the main view's filters as the user would pick them, so each
// change reaches its data request the way a choice in its own menu does.
void takeFilterChoices(const Plot *from, Plot *to)
{
    const EEGPlotMenu *source = from->plotMenu;
    EEGPlotMenu *target = to->plotMenu;
    if (target->filterHighPass->currentText() != source->filterHighPass->currentText())
        target->filterHighPass->setCurrentText(source->filterHighPass->currentText());
    if (target->filterLowPass->currentText() != source->filterLowPass->currentText())
        target->filterLowPass->setCurrentText(source->filterLowPass->currentText());
    if (target->notchFilterCheckBox->isEnabled()
        && target->notchFilterCheckBox->isChecked() != source->notchFilterCheckBox->isChecked())
        target->notchFilterCheckBox->setChecked(source->notchFilterCheckBox->isChecked());
}

}  // namespace

void MainWindow::takeMainPlotFlags(Plot *split)
{
    split->groupGapsOn = mainPlot->groupGapsOn;
    split->plotGridOn = mainPlot->plotGridOn;
    emit split->sig_showPlotGrid(split->plotGridOn);
    split->curveColorsOn = mainPlot->curveColorsOn;
    emit split->sig_curveColorsOn(split->curveColorsOn);
}

bool MainWindow::connectSplitPlot(Plot *split)
{
    bool ok = connectViewToWindow(split);
    auto check = [&ok](const QMetaObject::Connection &connection) { ok &= static_cast<bool>(connection); };
    check(connect(split, &Plot::sig_updateSplitPlotMenuState, this, &MainWindow::slot_updateSplitPlotMenuState));

    // The main view's montages and marker types, as the split view would have got them at start.
    split->setApplyableMontages(applyableMontages);
    split->slot_initMontages(mainPlot->databaseMontages, QStringLiteral("Recorded"), true);
    split->slot_initMarkerDialogMarkerTypes(mainPlot->ruledMarkerTypes);
    updatePluginActions();

    QString reference = patientManager ? patientManager->getReferenceElectrode(sessionId) : QString();
    if (reference.compare(tr("Unknown"), Qt::CaseInsensitive) == 0)
        reference = QStringLiteral("Unknown");
    referenceElectrode = reference;
    split->setReferenceElectrode(reference);

    MarkerList *list = markerList ? markerList : globalMarkerList;
    ok &= connectViewToMarkerList(split, list);
    // The plug-in manager comes later than the first recording when the Dorirazedud starts with
    // the viewer; a view made before it then simply shows no plug-in indicator line.
    if (pluginManager)
        check(connect(pluginManager, &PluginManager::sig_updateIndicatorLine, split, &Plot::sig_updateIndicatorLine));
    if (!montageEditor)
        montageEditor = new MontageEditor(nullptr);
    check(connect(list, &MarkerList::sig_initMarkerDialogMarkerTypes, split, &Plot::slot_initMarkerDialogMarkerTypes));
    check(connect(montageEditor, &MontageEditor::sig_initMontages, split, &Plot::sig_initMontages));
    if (timeFrequencyPlotManager) {
        check(connect(split, &Plot::sig_startFrequencyAnalysis, timeFrequencyPlotManager,
                      &TFPlotManager::slot_startFrequencyAnalysis));
        check(connect(split, &Plot::sig_startFrequencyAnalysis, this, &MainWindow::slot_startFrequencyAnalysis));
        check(connect(timeFrequencyPlotManager, &TFPlotManager::sig_updateIndicatorLine, split,
                      &Plot::sig_updateIndicatorLine));
    } else {
        ok = false;
    }
    return ok;
}

void MainWindow::slot_splitPlot()
{
    // Without a main view there is nothing to split; the action is only enabled with a recording.
    if (!mainPlot)
        return;
    if (!splitPlots.isEmpty()) {
        const int index = plotIdCounter - 1;
        if (index >= 0 && index < splitPlots.size() && !splitPlots.at(index)->isHidden()) {
            splitPlots.at(index)->slot_closeBtnClicked();
            return;
        }
    }
    if (curveDistanceSliderWidget)
        curveDistanceSliderWidget->resetSlider();

    if (!splitPlots.isEmpty()) {
        if (splitPlots.size() != 1)
            return;
        Plot *split = splitPlots.first();
        split->setApplyableMontages(applyableMontages);
        split->applyMenuSettings(mainPlot->plotMenu->montageComboBox->currentText());
        takeFilterChoices(mainPlot, split);
        takeMainPlotFlags(split);
        split->show();
        // A recording opened while the view was hidden reset it: it reads the shown one now.
        if (!currentFiles.isEmpty() && split->recordingFiles != currentFiles)
            split->loadPatientData(currentFiles);
        return;
    }

    Plot *split = createPlot(true, clarvoMainHandle, initDataSetHandle);
    if (split->init() != 0) {
        qCritical().noquote() << "MainWindow::slot_loadMainPlot() -> plot->init() failed.";
        delete split;
        --plotIdCounter;
        slot_terminateApplicationDueCriticalError();
        return;
    }
    applyPlotConfiguration(split);
    split->databaseMontages = mainPlot->databaseMontages;

    if (!connectSplitPlot(split)) {
        qCritical().noquote() << "MainWindow::slot_splitPlot() -> not all connects are sucessful. ";
        delete split;
        --plotIdCounter;
        slot_terminateApplicationDueCriticalError();
        return;
    }
    split->setContentsMargins(5, 5, 5, 5);
    takeMainPlotFlags(split);
    splitPlots.append(split);
    // The plug-in entries were refreshed before the view was among the split views: it offers
    // the available analyses in its context menu only from here on.
    for (const PluginMenuEntry *entry : pluginActions)
        if (entry && entry->isAvailable)
            split->canvasWidget()->setAvailablePluginType(entry->pluginType);
    slot_artefactSeperationIsEnabledInAnyPlot(mainPlot->artefactSeparationOn, mainPlot->getPlotID());
    installEventFilterOnChildren(split);
}

void MainWindow::slot_synchronizePlots(int scrollingVal, bool wasScrolled, qulonglong plotID)
{
    QList<Plot *> plots;
    if (mainPlot)
        plots << mainPlot;
    plots << splitPlots;
    for (Plot *plot : plots) {
        if (plot->getPlotID() == plotID || !plot->canvasWidget() || !plot->canvasWidget()->curvesInitialised)
            continue;
        plot->synchronizeScrolling(scrollingVal, wasScrolled);
    }
}

void MainWindow::slot_synchronizeMarkerOfPlots(qulonglong plotID)
{
    QList<Plot *> plots;
    if (mainPlot)
        plots << mainPlot;
    plots << splitPlots;
    for (Plot *plot : plots) {
        if (plot->getPlotID() == plotID || !plot->canvasWidget() || !plot->canvasWidget()->curvesInitialised)
            continue;
        plot->canvasWidget()->requestMarkerUpdateForVisibleRange();
    }
}

void MainWindow::slot_resetBackgroundPlot(qulonglong plotID)
{
    QList<Plot *> plots;
    if (mainPlot)
        plots << mainPlot;
    plots << splitPlots;
    for (Plot *plot : plots)
        if (plot->getPlotID() != plotID)
            plot->slot_resetBackground();
}

void MainWindow::slot_connectPlotScrolling(bool isScrollingConnected)
{
    if (mainPlot && mainPlot->canvasWidget() && mainPlot->canvasWidget()->curvesInitialised)
        mainPlot->setScrollingConnected(isScrollingConnected);
    for (Plot *split : splitPlots)
        split->setScrollingConnected(isScrollingConnected);
}

void MainWindow::slot_clearPlot(int plotID)
{
    for (int i = 0; i < splitPlots.size(); ++i) {
        Plot *split = splitPlots.at(i);
        if (split->getPlotID() != static_cast<quint64>(plotID))
            continue;
        split->clearPlot();
        split->hide();
        splitPlots.removeAt(i);
        delete split;
        --plotIdCounter;
        return;
    }
}

void MainWindow::slot_updateSplitPlotMenuState(bool state)
{
    const QSignalBlocker block(actionSplit_Plot);
    actionSplit_Plot->setChecked(state);
}
