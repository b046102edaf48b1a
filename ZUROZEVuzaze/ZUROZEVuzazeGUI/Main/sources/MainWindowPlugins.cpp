// The main window: plug-in start and results.
#include "MainWindow.h"

#include "AssociateUnkownFileDialog.h"
#include "CommonConfig.h"
#include "CustomWidget.h"
#include "DistributorStarter.h"
#include "KalvoResultsDialog.h"
#include "MarkerList.h"
#include "PatientEditorDialog.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PluginProducts.h"
#include "PluginManager.h"
#include "PluginResultMigrator.h"
#include "TFPlotManager.h"
#include "TFPlotWindows.h"
#include "PluginResultRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

// Every matching entry is freed of its old target and ticked first, and the start signal goes out
// once after the loop. It also goes out when no Tamrix entry exists. The selection bounds are
// passed on unchanged, without a check that they are set or in order.
void MainWindow::slot_startTamrixWithGivenMarker(int primMarkerID, QString markerType, boost::posix_time::ptime selBegin, boost::posix_time::ptime selEnd)
{
    // The marker context command starts source localisation directly: none of the checks of
    // the start command apply, and the marker's identifier stays in the plot.
    Q_UNUSED(primMarkerID);
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->pluginType != QLatin1String("Tamrix"))
            continue;
        // The entry follows one program only: a localisation still running is ended first, or
        // it would run on out of reach of the button, the closing of the recording and the exit.
        if (entry->targetID >= 0)
            markPluginExited(entry->targetID);
        if (entry->action) {
            // With its signals blocked the action shows as ticked without running whatever is
            // connected to its toggling, so the one start request is the one emitted below.
            const QSignalBlocker blocker(entry->action);
            entry->action->setChecked(true);
        }
    }
    emit sig_startUpPlugin(QStringLiteral("Tamrix"), markerType, currentFiles, missingFiles, selBegin, selEnd);
}

void MainWindow::slot_resultsAvailableVeltri(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    decideTrendResults(false, procBegin, procEnd, isAlreadyAnalzed, pluginID, productName);
}

void MainWindow::slot_resultsAvailableVeltriICU(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    decideTrendResults(true, procBegin, procEnd, isAlreadyAnalzed, pluginID, productName);
}

// No question is put here: whatever the times and the flag say, the plug-in is told to review.
void MainWindow::slot_resultsAvailableOssingUI(QString procBegin, QString procEnd, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    emit sig_pluginIsReview(pluginID);
}

// The order of the tests is the decision. An answer is held back during a sign-out, then dropped
// if its run is no longer followed. After that come the foreign analysis, the online recording and
// silent mode, and last the stored ranges themselves: none, complete, old results, partial. Each
// case ends in its own return, so a new case has to be placed with regard to those before it.
void MainWindow::slot_resultsAvailableKalvo(viewerprocessedRanges processedRanges, bool isAlreadyAnalzed, int pluginID, QString productName)
{
    // The lambda copies its arguments because it may run long after this call has returned. It
    // re-enters the slot from the top, so the followed-target test is made again against the state
    // at that later time.
    if (holdUntilSignedIn([this, processedRanges, isAlreadyAnalzed, pluginID, productName]() {
            slot_resultsAvailableKalvo(processedRanges, isAlreadyAnalzed, pluginID, productName);
        }))
        return;
    if (!isFollowedPluginTarget(pluginID, productName)) {
        // The progress dialog stays only for a newer start still waiting for its own answer.
        bool newerStart = false;
        // An entry counts as a newer start if it has a target or its button is ticked while the
        // target is still to come. If run 5 answers late and the entry now holds 7, the dialog
        // stays; with target -1 and no tick it is hidden.
        for (const PluginMenuEntry *entry : pluginActions)
            newerStart = newerStart || (entry->pluginType.compare(productName, Qt::CaseInsensitive) == 0 &&
                                        (entry->targetID >= 0 || (entry->action && entry->action->isChecked())));
        if (!newerStart)
            hidePluginStartProgressDialog();
        return;
    }
    hidePluginStartProgressDialog();
    const bool online = patientManager && patientManager->isSessionOnline(sessionId);
    auto review = [&] {
        emit sig_pluginIsReview(pluginID);
        emit sig_sendKalvoConfigureWindow(pluginID);
    };

    // Silent mode skips both message boxes together with the decisions behind them, so neither a
    // foreign analysis nor an online recording stops a silent calculation.
    if (!isSilentMode) {
        if (isAlreadyAnalzed) {
            if (online)
                QMessageBox::information(this, tr("Patient currently recorded"),
                                         tr("The patient opened is currently recorded and analyzed by the Spike "
                                            "detection, therefore only review is possible."));
            else
                QMessageBox::warning(this, tr("Plugin already analyzing"),
                                     tr("This recording seems currently be analyzed from a plugin Spike detection. "
                                        "Plugin can not be started. Only review is possible."));
            emit sig_sendKalvoConfigureWindow(pluginID);
            emit sig_pluginIsReview(pluginID);
            applySpikeMarkerFilter(productName);
            return;
        }
        // Unlike the case above, there is no review to fall back on: the run is given up, and its
        // button goes back to the unticked state and plain text.
        if (online) {
            QMessageBox::information(this, tr("Recording is online"),
                                     tr("The currently opened recording is online (currently recorded). Please use "
                                        "Kestane to start plugins online."));
            refusePluginTarget(pluginID);
            return;
        }
    }

    // Silent mode calculates the whole recording from its begin to its end and leaves the stored
    // ranges unread.
    if (isSilentMode) {
        emit sig_sendKalvoConfigureWindow(pluginID);
        // The plug-in calculates from the texts, which carry whole seconds; the times beside
        // them are the texts' own, as the run's progress is measured to its end by them.
        const QString beginText = PluginResultRules::writeTimeText(recordingBegin);
        const QString endText = PluginResultRules::writeTimeText(recordingEnd);
        emit sig_calculateKalvoFromTimeRange(pluginID, PluginResultRules::readTimeText(beginText), beginText,
                                            PluginResultRules::readTimeText(endText), endText);
        return;
    }
    // The empty case is settled before the completeness test and before the database is asked
    // about old results, so both of those work on at least one range.
    if (processedRanges.empty()) {
        openKalvoResultsDialog(processedRanges, pluginID, false);
        return;
    }
    if (PluginResultRules::areSpikeRangesComplete(processedRanges, recordingBegin, recordingEnd)) {
        for (PluginMenuEntry *entry : pluginActions) {
            if (entry->pluginType.compare(productName, Qt::CaseInsensitive) != 0)
                continue;
            if (entry->action)
                entry->action->setText(PluginProducts::menuText(entry->pluginType) + tr(" finished"));
            emit sig_sendIsFinished(pluginID);
        }
        review();
        applySpikeMarkerFilter(productName);
        return;
    }
    // Only partly covered recordings get this far, so the database is not opened for the other
    // cases. The return value tells whether the query worked; the answer itself comes back in
    // oldResults.
    bool oldResults = false;
    if (!areOldResultsAvailableForPlugin(productName, oldResults)) {
        qCritical().noquote() << "MainWindow::slot_resultsAvailableKalvo - Function areOldResultsAvailableForPlugin() "
                                 "returned with error.";
        return;
    }
    // Results of an older version are incompatible with this one and cannot be continued, so they
    // are opened for review instead of offering the missing ranges for calculation.
    if (oldResults) {
        review();
        applySpikeMarkerFilter(productName);
        return;
    }
    openKalvoResultsDialog(processedRanges, pluginID, true);
}

// Reached from the results dialog while it is still executing. The window configuration goes out
// before the calculation request, the same order as in the other two answers. Each time is sent
// both parsed and as the user's text.
void MainWindow::slot_kalvoCalculateTimeRange(int pluginID, QString beginTimeSelected, QString endTimeSelected)
{
    emit sig_sendKalvoConfigureWindow(pluginID);
    emit sig_calculateKalvoFromTimeRange(pluginID, PluginResultRules::readTimeText(beginTimeSelected), beginTimeSelected,
                                        PluginResultRules::readTimeText(endTimeSelected), endTimeSelected);
}

void MainWindow::slot_kalvoRecalculate(int pluginID)
{
    emit sig_sendKalvoConfigureWindow(pluginID);
    emit sig_recalcKalvo(pluginID);
}

void MainWindow::slot_kalvoReviewBtnPressed(int pluginID)
{
    emit sig_sendKalvoConfigureWindow(pluginID);
    emit sig_pluginIsReview(pluginID);
}

// Closing the dialog without a choice counts as a refusal: the button is reset and a running
// target is marked as exited.
void MainWindow::slot_kalvoResultsDialogAborted(int pluginID)
{
    refusePluginTarget(pluginID);
}

// The text is rebuilt from the menu name at each report rather than appended to, so a value of 41
// replaces 40 instead of following it. A report from a target that no entry holds any more changes
// nothing.
void MainWindow::slot_pluginCalculatedPercent(QString val, int targetID)
{
    for (PluginMenuEntry *entry : pluginActions)
        if (entry->targetID == targetID && entry->action)
            entry->action->setText(PluginProducts::menuText(entry->pluginType) + QLatin1Char(' ') + val);
}

void MainWindow::slot_sendClarvoInformation(std::vector<QString> _vChannellabels, const void *mainInitAlgHandle)
{
    standardElectrodes = _vChannellabels;
    clarvoMainHandle = mainInitAlgHandle;
    // The same labels are kept in two forms, since the dialogs below take both the vector and the
    // string list.
    QStringList labels;
    for (const QString &label : standardElectrodes)
        labels << label;
    if (patientManager) {
        patientManager->setStandardElectrodeVector(standardElectrodes);
        // Both dialogs are asked for at the moment of use and may be null, in which case they are
        // passed over.
        if (AssociateUnkownFileDialog *associate = patientManager->getAssociateUnkownFileDialog()) {
            associate->setStandardElectrodes(standardElectrodes);
            associate->setStandardElectrodeList(labels);
        }
        if (PatientEditorDialog *editor = patientManager->getPatientEditorDialog()) {
            editor->setStandardElectrodeVector(standardElectrodes);
            editor->setStandardElectrodes(labels);
        }
    }
    // The manager lives on its own thread; the labels are handed over under its lock.
    if (pluginManager)
        pluginManager->setStandardElectrodeLabels(standardElectrodes);
    // The labels and the handle are handed over before init() is called below. A failed init() is
    // treated as critical and ends the application, while a missing manager is simply skipped.
    if (timeFrequencyPlotManager)
        timeFrequencyPlotManager->setClarvoInformation(standardElectrodes, clarvoMainHandle);
    if (timeFrequencyPlotManager && !timeFrequencyPlotManager->init()) {
        qCritical().noquote() << "MainWindow::initTimeFrequencyAnalysis() - Function timeFrequencyPlotManager->init() "
                                 "returned with error.";
        slot_terminateApplicationDueCriticalError();
    }
}

// The handle is stored and passed on as an opaque pointer; nothing here looks into it or frees it.
void MainWindow::slot_sendInitDSObj(const void *initDSHandle)
{
    initDataSetHandle = initDSHandle;
    if (timeFrequencyPlotManager)
        timeFrequencyPlotManager->setInitDSHandle(initDataSetHandle);
}

void MainWindow::slot_sendApplyableMontages(viewerapplyableMontages applyablemontages)
{
    applyableMontages = applyablemontages;
    if (timeFrequencyPlotManager)
        timeFrequencyPlotManager->setApplyableMontages(applyableMontages);
    // Among the split plots, just the last one gets the montages; the earlier ones are left as
    // they are. slot_clarvoInitialized() picks its plot in the same way.
    if (!splitPlots.isEmpty() && splitPlots.last())
        splitPlots.last()->setApplyableMontages(applyableMontages);
}

void MainWindow::slot_artefactSeperationIsActuallyCalculating(bool isASCalc, qulonglong plotID)
{
    // While artefact separation calculates, the window keeps its size.
    if (isASCalc) {
        // A fixed size sets the minimum and the maximum to the current size. Both limits therefore
        // have to be opened again in the other branch, or the window could still not be resized in
        // one direction.
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // This is a copy, so putting the main plot in front does not add it to the member list.
    QList<Plot *> plots = splitPlots;
    if (mainPlot)
        plots.prepend(mainPlot);
    // The plot that reported is left out, as it already knows its state, and so are plots without
    // a recording.
    for (Plot *plot : plots)
        if (plot && plot->plotID != plotID && !plot->recordingFiles.isEmpty())
            plot->slot_artefactSeperationIsActuallyCalculating(isASCalc);
}

void MainWindow::slot_artefactSeperationIsEnabledInAnyPlot(bool isArtefactSeperationOnAnywhere, qulonglong plotID)
{
    // The reported flag is not trusted: the value is recomputed from the plots themselves.
    Q_UNUSED(isArtefactSeperationOnAnywhere);
    Q_UNUSED(plotID);
    // The main plot takes part only while it shows a recording, both in the sum and in the notice.
    // Split plots count whenever they exist. The sum is complete before the first plot is told, so
    // all of them receive the same value.
    const bool mainShows = mainPlot && !mainPlot->recordingFiles.isEmpty();
    bool anywhere = mainShows && mainPlot->artefactSeparationOn;
    for (const Plot *plot : splitPlots)
        anywhere = anywhere || (plot && plot->artefactSeparationOn);
    if (mainShows)
        mainPlot->slot_artefactSeperationIsEnabledInAnyPlot(anywhere);
    for (Plot *plot : splitPlots)
        if (plot)
            plot->slot_artefactSeperationIsEnabledInAnyPlot(anywhere);
}

// The newest split plot loads its recording once this initialisation is reported. The curve colour
// setting is applied after loading, from the current state of the menu action, and the plot's own
// signal is sent because setting the field alone tells no listener.
void MainWindow::slot_clarvoInitialized()
{
    if (splitPlots.isEmpty() || !splitPlots.last())
        return;
    Plot *plot = splitPlots.last();
    plot->loadPatientData(currentFiles);
    plot->curveColorsOn = actionCurve_colors->isChecked();
    emit plot->sig_curveColorsOn(plot->curveColorsOn);
}

void MainWindow::slot_startUpDistributor()
{
    QString error;
    // A failed start is just a warning: the plug-in manager is still set up after the delay below.
    if (!DistributorStarter::startDetached(QCoreApplication::applicationDirPath(), error))
        qWarning().noquote() << "MainWindow::slot_startUpDistributor - automated start up of distributor failed. "
                                "Dorirazedud tried to startup: "
                             << QCoreApplication::applicationDirPath() + QLatin1Char('/') + DistributorStarter::programName()
                             << error;
    // The test keeps repeated calls from making a second timer and a second connection, which
    // would run the slot twice per timeout. The timer is only created here, not started; the call
    // after the delay comes from the single shot.
    if (!delayedPluginManagerTimer) {
        delayedPluginManagerTimer = new QTimer(this);
        if (!connect(delayedPluginManagerTimer, &QTimer::timeout, this, &MainWindow::slot_delayedInitPluginManager)) {
            qCritical().noquote() << "MainWindow::slot_startUpDistributor - signal slot connection failed.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
    }
    // The Dorirazedud needs a moment before it accepts connections.
    QTimer::singleShot(2000, this, &MainWindow::slot_delayedInitPluginManager);
}

// Takes back a start: the button loses its tick and its progress or finished text, and the run is
// ended. It is used both for online recordings and for an aborted results dialog.
void MainWindow::refusePluginTarget(int targetID)
{
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->targetID != targetID || !entry->action) continue;
        {
            // The inner block ends the blocking before the text is set. Unticking thus triggers no
            // reaction of its own, while the change of text is signalled as usual.
            const QSignalBlocker blocker(entry->action);
            entry->action->setChecked(false);
        }
        entry->action->setText(PluginProducts::menuText(entry->pluginType));
        // The exit of a running plug-in also tells the montage editor that it no longer runs.
        if (entry->targetID >= 0)
            markPluginExited(entry->targetID);
    }
}

// With Kalvo's entry on target 7, an answer from 7 is followed and one from 5 is dropped. A
// product without any entry is let through, since there is no button that its answer could mark
// wrongly.
bool MainWindow::isFollowedPluginTarget(int targetID, const QString &productName) const
{
    // The answer of an ended or replaced run comes queued after the change: decided on, it
    // would mark the button of another run finished or ask about the recording shown now.
    bool hasButton = false;
    for (const PluginMenuEntry *entry : pluginActions) {
        if (entry->targetID == targetID)
            return true;
        hasButton = hasButton || entry->pluginType.compare(productName, Qt::CaseInsensitive) == 0;
    }
    if (hasButton)
        qWarning().noquote() << QStringLiteral("MainWindow - the stored results of plug-in %1, which the window no "
                                               "longer follows, are left undecided.")
                                    .arg(targetID);
    return !hasButton;
}

// Shared by both trend products; isIcu selects the signals, the wording and the way a calculation
// is continued. The result is one of three requests: review, recalculate or continue. Silent mode,
// once the end time could be read, leads to recalculation.
void MainWindow::decideTrendResults(bool isIcu, const QString &procBegin, const QString &procEnd,
                                    bool isAlreadyAnalzed, int target, const QString &productName)
{
    // All arguments are captured by value, as the texts are references to the caller's strings and
    // would be gone when the held call is repeated.
    if (holdUntilSignedIn([this, isIcu, procBegin, procEnd, isAlreadyAnalzed, target, productName]() {
            decideTrendResults(isIcu, procBegin, procEnd, isAlreadyAnalzed, target, productName);
        }))
        return;
    if (!isFollowedPluginTarget(target, productName))
        return;
    const QString pluginText = isIcu ? QStringLiteral("Acute Care Trends") : QStringLiteral("Trends&Seizures");
    auto configure = [&] {
        if (isIcu)
            emit sig_sendVeltriICUConfigureWindow(target);
        else
            emit sig_sendVeltriConfigureWindow(target);
    };
    auto review = [&] {
        emit sig_pluginIsReview(target);
        configure();
    };
    // The window configuration precedes the request to calculate, whereas review() sends its own
    // signal first and configures afterwards.
    auto recalculate = [&] {
        configure();
        if (isIcu)
            emit sig_recalcVeltriICU(target);
        else
            emit sig_recalcVeltri(target);
    };

    if (!isSilentMode) {
        const bool online = patientManager && patientManager->isSessionOnline(sessionId);
        if (isAlreadyAnalzed) {
            if (online)
                QMessageBox::information(this, tr("Patient currently recorded"),
                                         tr("The patient opened is currently recorded and analyzed by plugin %1, "
                                            "therefore only review is possible.").arg(pluginText));
            else
                QMessageBox::warning(this, tr("Plugin already analyzing"),
                                     tr("This recording seems currently be analyzed from a plugin %1. Plugin can not be "
                                        "started. Only review is possible.").arg(pluginText));
            review();
            return;
        }
        if (online) {
            QMessageBox::information(this, tr("Recording is online"),
                                     tr("The currently opened recording is online (currently recorded). Please use "
                                        "Kestane to start plugins online."));
            refusePluginTarget(target);
            return;
        }
    }

    // Both the finished test and a continued calculation rest on this end, so an unreadable text
    // stops the decision here. The begin is never parsed; it serves for display in the question.
    const boost::posix_time::ptime end = PluginResultRules::readTimeText(procEnd);
    if (end.is_not_a_date_time()) {
        qCritical().noquote() << (isIcu ? "MainWindow::slot_resultsAvailableVeltriICU::Error: Time is not a date time."
                                        : "MainWindow::slot_resultsAvailableVeltri::Error: Time is not a date time.");
        return;
    }

    if (PluginResultRules::isTrendFinished(end, recordingEnd)) {
        if (isSilentMode) {
            recalculate();
            return;
        }
        // Buttons are matched by product name without regard to case, not by target. The finished
        // signal is sent once, after the loop.
        for (PluginMenuEntry *entry : pluginActions)
            if (entry->action && entry->pluginType.compare(productName, Qt::CaseInsensitive) == 0)
                entry->action->setText(PluginProducts::menuText(entry->pluginType) + tr(" finished"));
        emit sig_sendIsFinished(target);
        review();
        return;
    }
    if (isSilentMode) {
        recalculate();
        return;
    }

    // Both times are inserted in one arg() call, which fills the two places of %2 together and
    // does not search the inserted text for further placeholders.
    QMessageBox box(QMessageBox::Question, tr("%1 results available").arg(pluginText),
                    tr("There are already results available for this session. \n\nResults are available from %1 to "
                       "%2.\n\nDo you want to continue calculation from %2?")
                        .arg(procBegin, procEnd),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("Continue"));
    box.button(QMessageBox::No)->setText(tr("Recalculate"));
    box.button(QMessageBox::Cancel)->setText(tr("Review"));
    // Escape means review, the one choice that leaves the stored results untouched.
    box.setEscapeButton(QMessageBox::Cancel);
    // An idle sign-out hides the box, which ends its execution without an answer: the user is
    // asked again once signed in, rather than the results being recalculated unasked.
    int answer = 0;
    // The count is read anew before each showing. If it goes from 3 to 4 while the box is open and
    // no button was pressed, the question is repeated; a pressed button is accepted even if the
    // count has changed.
    for (;;) {
        const int signOuts = signOutCount;
        answer = box.exec();
        if (answer == QMessageBox::Yes || answer == QMessageBox::No || answer == QMessageBox::Cancel
            || signOutCount == signOuts)
            break;
    }
    if (answer == QMessageBox::Yes) {
        configure();
        // The ICU variant works out its own starting point from the stored end and the recording's
        // begin, and writes the text from that point so that the two agree. The other variant goes
        // on exactly at the stored end and reuses its text.
        if (isIcu) {
            const boost::posix_time::ptime begin = PluginResultRules::icuContinueBegin(end, recordingBegin);
            emit sig_calculateVeltriICUFromLastResult(target, begin, PluginResultRules::icuContinueText(begin));
        } else {
            emit sig_calculateVeltriFromLastResult(target, end, procEnd);
        }
    } else if (answer == QMessageBox::Cancel) {
        review();
    } else {
        recalculate();
    }
}

void MainWindow::openKalvoResultsDialog(const viewerprocessedRanges &processedRanges, int target, bool withParent)
{
    // Without ranges the dialog has no parent and is modal by its own execution; with partial
    // ranges it belongs to the window and blocks the whole application.
    KalvoResultsDialog dialog(withParent ? this : nullptr);
    dialog.setProcessedRanges(target, processedRanges);
    dialog.recordingBegin = recordingBegin;
    dialog.recordingEnd = recordingEnd;
    if (withParent) {
        dialog.setModal(true);
        dialog.setWindowModality(Qt::ApplicationModal);
    }
    // Target, ranges, recording times and modality are all in place before init() is called.
    dialog.init();
    // The connections must exist before exec(), because the user's choice arrives as a signal
    // while the dialog runs. The chain stops at the first failure. The dialog lives on the stack,
    // so its connections end with this function.
    const bool connected =
        connect(&dialog, &KalvoResultsDialog::sig_calculateTimeRangeBtnPressed, this,
                &MainWindow::slot_kalvoCalculateTimeRange) &&
        connect(&dialog, &KalvoResultsDialog::sig_recalculateBtnPressed, this, &MainWindow::slot_kalvoRecalculate) &&
        connect(&dialog, &KalvoResultsDialog::sig_reviewBtnPressed, this, &MainWindow::slot_kalvoReviewBtnPressed) &&
        connect(&dialog, &KalvoResultsDialog::sig_dialogAborted, this, &MainWindow::slot_kalvoResultsDialogAborted);
    if (!connected) {
        qCritical().noquote() << "MainWindow::slot_resultsAvailableKalvo - not all connects successful.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    // Hidden by an idle sign-out, the dialog ends unanswered and the plug-in would wait for good:
    // it is shown again once the user has signed in.
    for (;;) {
        const int signOuts = signOutCount;
        dialog.exec();
        if (dialog.isAnswered() || signOutCount == signOuts)
            break;
    }
}

// Returns the names of the ticked type filters, or just "All types" if that one is ticked,
// whatever else is. With nothing ticked the list is empty. An entry without a widget or checkbox
// counts as not ticked.
QStringList MainWindow::getCheckedMarkerTypeFilters()
{
    // The window's own list takes precedence over the global one; one of the two has to exist, as
    // it is used without a further test.
    const MarkerList *list = markerList ? markerList : globalMarkerList;
    const QString allTypes = QStringLiteral("All types");
    QStringList checked;
    bool allTicked = false;
    for (const auto &filter : list->typeFilterEntries) {
        const bool ticked = filter.second.widget && filter.second.widget->typeCheckbox &&
                            filter.second.widget->typeCheckbox->isChecked();
        if (!ticked)
            continue;
        if (filter.first == allTypes)
            allTicked = true;
        else
            checked.append(filter.first);
    }
    if (allTicked)
        return {allTypes};
    return checked;
}

// Makes the spike markers visible for a review. If they already pass the filter, nothing is
// changed, and a hidden marker list stays hidden too.
void MainWindow::applySpikeMarkerFilter(const QString &productName)
{
    const QStringList filters = getCheckedMarkerTypeFilters();
    if (filters.contains(QStringLiteral("All types")) || filters.contains(QStringLiteral("Spike-Kalvo")))
        return;
    MarkerList *list = markerList ? markerList : globalMarkerList;
    if (productName == QLatin1String("Kalvo") || productName == QLatin1String("Kalvo4Trelm"))
        list->checkTypeFilter(QStringLiteral("Spike-Kalvo"));
    // The list is brought up by ticking its action, with signals left on, so the tick and the
    // display can stay in step.
    if (list->isHidden() && !actionMarker_List->isChecked())
        actionMarker_List->setChecked(true);
}

namespace {

// The migrator of the open session on the common configuration's database.
void prepareMigrator(PluginResultMigrator &migrator, int sessionID)
{
    // Both callers fill in these fields before they call init() on the migrator.
    migrator.connectionArgs = getDBConnectionArgsFromConfig(CommonConfig(QStringLiteral("CommonConfig_V2_1")));
    migrator.sessionID = sessionID;
}

}  // namespace

// The return value reports whether the query worked and oldResults carries the answer, so "no old
// results" and "could not find out" stay distinct. oldResults is meaningful only after true.
bool MainWindow::areOldResultsAvailableForPlugin(QString productName, bool &oldResults)
{
    PluginResultMigrator migrator;
    prepareMigrator(migrator, sessionId);
    if (!migrator.init()) {
        qCritical().noquote() << "MainWindow::areOldResultsAvailableForPlugin - Function resultMigrator.init() returned "
                                 "with error.";
        return false;
    }
    if (!migrator.areOldResultsAvailable(PluginProducts::storedPluginName(productName), oldResults)) {
        qCritical().noquote() << "MainWindow::areOldResultsAvailableForPlugin - Function "
                                 "resultMigrator.areOldResultsAvailable() returned with error.";
        return false;
    }
    return true;
}

// False means that a step failed. True with cancelled set means that the user backed out. True
// without it covers no old results, read only, and a completed deletion or backup. cancelled is
// cleared first, so the caller need not initialise it.
bool MainWindow::migrateOldKalvoResults(QString productName, bool &cancelled)
{
    cancelled = false;
    PluginResultMigrator migrator;
    prepareMigrator(migrator, sessionId);
    // The marker type for the backup is set on every call, before it is known whether the user
    // will choose a backup.
    migrator.setBackupMarkerType(QStringLiteral("Spike-Kalvo-Backup"), QColor(90, 90, 90, 255));
    if (!migrator.init()) {
        qCritical().noquote() << "MainWindow::migrateOldKalvoResults - Function resultMigrator.init() returned with "
                                 "error.";
        return false;
    }
    const QString pluginName = PluginProducts::storedPluginName(productName);
    bool oldResults = false;
    if (!migrator.areOldResultsAvailable(pluginName, oldResults)) {
        qCritical().noquote() << "MainWindow::migrateOldKalvoResults - Function resultMigrator.areOldResultsAvailable() "
                                 "returned with error.";
        return false;
    }
    if (!oldResults)
        return true;

    QMessageBox box(QMessageBox::Question, tr("Old spike detection results available"),
                    tr("There are old results available generated with an older version of Quorvex spike detection. "
                       "These results are incompatible with this current version of Quorvex. You can either open the "
                       "results in read only mode or repeat the calculation.\n\nIf you repeat the calculation, you "
                       "can either delete all existing results or backup your current detections. If you backup the "
                       "detections, all results will be changed to markers with the name 'Spike-Kalvo-Backup'."),
                    QMessageBox::NoButton, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.addButton(QMessageBox::Yes)->setText(tr("Read Only"));
    // The doubled ampersand shows as a single one; a lone ampersand would mark a keyboard
    // shortcut. The standard buttons serve as mere answer codes: Ok stands for deleting and No for
    // the backup.
    box.addButton(QMessageBox::Ok)->setText(tr("Delete && Calculate"));
    box.addButton(QMessageBox::No)->setText(tr("Backup && Calculate"));
    box.addButton(QMessageBox::Cancel)->setText(tr("Cancel"));
    // The default button is the one that leaves the results alone, so pressing Enter by habit
    // deletes nothing.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();

    auto deleteOld = [&] {
        if (migrator.deleteResults(pluginName))
            return true;
        qCritical().noquote() << "MainWindow::migrateOldKalvoResults - Function resultMigrator.deleteResults() returned "
                                 "with error.";
        return false;
    };
    switch (answer) {
    case QMessageBox::Yes:
        return true;
    case QMessageBox::Ok:
        return deleteOld();
    case QMessageBox::No: {
        // The detections are turned into backup markers before anything is deleted. If that fails,
        // the function returns here and the deletion is not reached.
        if (!migrator.doMigration(pluginName)) {
            qCritical().noquote() << "MainWindow::migrateOldKalvoResults - Function resultMigrator.doMigration() "
                                     "returned with error.";
            return false;
        }
        MarkerList *list = markerList ? markerList : globalMarkerList;
        // The migration may have brought in the backup marker type, so the list reads its types
        // again before the old results are removed.
        list->initListOfMarkerTypes();
        return deleteOld();
    }
    default:
        // Cancel and closing the box end here. This is no error, so the result is true, and the
        // flag alone tells the caller to stop.
        cancelled = true;
        return true;
    }
}
