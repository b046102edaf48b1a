// The main window: the plug-in manager on its thread, the plug-in buttons and the start of
// plug-ins, by hand and from the command line.
#include "MainWindow.h"

#include "CommonConfig.h"
#include "DatabaseConn.h"
#include "EEGPlot.h"
#include "MarkerList.h"
#include "MontageEditor.h"
#include "PatientManager.h"
#include "Plot.h"
#include "PluginManager.h"
#include "PluginProducts.h"
#include "ViewerRunningMode.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

const QString commonConfigName = QStringLiteral("CommonConfig_V2_1");

bool isOneOf(const QString &name, std::initializer_list<const char *> products)
{
    for (const char *product : products)
        if (name == QLatin1String(product))
            return true;
    return false;
}

void setCheckedQuietly(QAction *action, bool checked)
{
    const QSignalBlocker blocker(action);
    action->setChecked(checked);
}

}  // namespace

// ---- the plug-in manager and its thread ---------------------------------------------------------

bool MainWindow::returnPollTimerOnThreadEnd()
{
    // Runs in the worker thread once its event loop has ended: the timer is stopped where it
    // lives and handed back, and the manager's session connection is closed there, so neither
    // the window's own destruction nor the manager's stops a timer across threads.
    QThread *guiThread = thread();
    PluginManager *manager = pluginManager;
    return connect(
        pluginManagerThread, &QThread::finished, &pluginPollTimer,
        [this, guiThread, manager] {
            pluginPollTimer.stop();
            pluginPollTimer.moveToThread(guiThread);
            if (manager)
                manager->closeSessionOnThreadEnd();
        },
        Qt::DirectConnection);
}

void MainWindow::initPluginManager()
{
    if (pluginManager)
        return;
    pluginManager = pluginManagerFactory ? pluginManagerFactory() : new PluginManager();
    pluginManagerThread = new QThread();
    pluginPollTimer.setInterval(30);
    pluginPollTimer.moveToThread(pluginManagerThread);
    pluginManager->moveToThread(pluginManagerThread);

    {
        const CommonConfig config(commonConfigName);
        pluginManager->distributorHost = config.getDistributorHostname();
        // "7000" when the key is empty.
        pluginManager->distributorPort = config.getDistributorPort();
    }
    if (!standardElectrodes.empty())
        pluginManager->setStandardElectrodeLabels(standardElectrodes);

    PluginManager *manager = pluginManager;
    MarkerList *list = markerList ? markerList : globalMarkerList;
    bool ok = true;
    // Every connection is attempted; the set fails as a whole when any one failed.
    auto check = [&ok](bool connected) { ok = connected && ok; };
    check(connect(pluginManagerThread, &QThread::started, manager, &PluginManager::slot_connectToORVDistributorFirstTime));
    check(connect(pluginManagerThread, &QThread::started, &pluginPollTimer, QOverload<>::of(&QTimer::start)));
    check(connect(&pluginPollTimer, &QTimer::timeout, manager, &PluginManager::slot_pollResult));
    check(connect(manager, &PluginManager::sig_autoStartUpPluginsZORidarCMD, this,
                  &MainWindow::slot_autoStartUpPluginsZORidarCMD));
    check(connect(manager, &PluginManager::sig_terminateApplicationDueCriticalError, this,
                  &MainWindow::slot_terminateApplicationDueCriticalError));
    check(connect(manager, &PluginManager::sig_sendMarkerToInsert, list, &MarkerList::sig_sendMarkerToInsert));
    // The main plot exists whenever the viewer makes the manager (its creation or the delayed
    // start after it); a window without one has no indicator line to move.
    if (mainPlot)
        check(connect(manager, &PluginManager::sig_updateIndicatorLine, mainPlot, &Plot::sig_updateIndicatorLine));
    check(connect(manager, &PluginManager::sig_jumpToEEG, this, &MainWindow::slot_jumpToEEG));
    check(connect(manager, &PluginManager::sig_selectNearestMarkerAtTimePoint, list,
                  &MarkerList::sig_selectNearestMarkerAtTimePoint, Qt::QueuedConnection));
    check(connect(manager, &PluginManager::sig_comeToFront, this, &MainWindow::slot_comeToFront));
    check(connect(this, &MainWindow::sig_connectToORVDistributor, manager, &PluginManager::slot_connectToORVDistributor));
    check(connect(this, &MainWindow::sig_startUpPlugin, manager, &PluginManager::slot_startUpPlugin));
    check(connect(this, &MainWindow::sig_exitPlugin, manager, &PluginManager::slot_exitPlugin));
    check(connect(this, &MainWindow::sig_sendSessionInfo, manager, &PluginManager::slot_sendSessionInfo));
    check(connect(this, &MainWindow::sig_pluginWindowTitle, manager, &PluginManager::slot_pluginWindowTitle));
    check(connect(this, &MainWindow::sig_recalcVeltri, manager, &PluginManager::slot_recalcVeltri));
    check(connect(this, &MainWindow::sig_recalcVeltriICU, manager, &PluginManager::slot_recalcVeltriICU));
    check(connect(this, &MainWindow::sig_recalcKalvo, manager, &PluginManager::slot_recalculateKalvo));
    check(connect(this, &MainWindow::sig_pluginIsReview, manager, &PluginManager::slot_pluginIsReview));
    check(connect(this, &MainWindow::sig_calculateKalvoFromTimeRange, manager,
                  &PluginManager::slot_calculateKalvoFromTimeRange));
    check(connect(this, &MainWindow::sig_calculateVeltriFromLastResult, manager,
                  &PluginManager::slot_calculateVeltriFromLastResult));
    check(connect(this, &MainWindow::sig_calculateVeltriICUFromLastResult, manager,
                  &PluginManager::slot_calculateVeltriICUFromLastResult));
    check(connect(this, &MainWindow::sig_sendKalvoConfigureWindow, manager, &PluginManager::slot_sendKalvoConfigureWindow));
    check(connect(this, &MainWindow::sig_sendTamrixConfigureWindow, manager,
                  &PluginManager::slot_sendTamrixConfigureWindow));
    check(connect(this, &MainWindow::sig_sendVeltriConfigureWindow, manager,
                  &PluginManager::slot_sendVeltriConfigureWindow));
    check(connect(this, &MainWindow::sig_sendVeltriICUConfigureWindow, manager,
                  &PluginManager::slot_sendVeltriICUConfigureWindow));
    check(connect(this, &MainWindow::sig_sendOssingUIConfigureWindow, manager,
                  &PluginManager::slot_sendOssingUIConfigureWindow));
    check(connect(this, &MainWindow::sig_sendIsFinished, manager, &PluginManager::slot_sendIsFinished));
    check(connect(manager, &PluginManager::sig_pluginCalculatedPercent, this, &MainWindow::slot_pluginCalculatedPercent));
    check(connect(manager, &PluginManager::sig_resultsAvailableVeltri, this, &MainWindow::slot_resultsAvailableVeltri));
    check(connect(manager, &PluginManager::sig_resultsAvailableVeltriICU, this,
                  &MainWindow::slot_resultsAvailableVeltriICU));
    check(connect(manager, &PluginManager::sig_resultsAvailableOssingUI, this,
                  &MainWindow::slot_resultsAvailableOssingUI));
    check(connect(manager, &PluginManager::sig_resultsAvailableKalvo, this, &MainWindow::slot_resultsAvailableKalvo));
    check(connect(manager, &PluginManager::sig_setPluginInformation, this, &MainWindow::slot_insertPluginInToolMenu));
    check(connect(manager, &PluginManager::sig_startedUpForTarget, this, &MainWindow::slot_startedUpForTarget));
    check(connect(manager, &PluginManager::sig_finishControlDialogForTarget, this,
                  &MainWindow::slot_finishControlDialogForTarget));
    check(connect(manager, &PluginManager::sig_sendError, this, &MainWindow::slot_gotError));
    check(connect(manager, &PluginManager::sig_showWarning, this, &MainWindow::slot_showWarning));
    check(connect(manager, &PluginManager::sig_exitPluginRequested, this, &MainWindow::slot_exitPluginRequested));
    check(connect(this, &MainWindow::sig_selectPluginMarker, manager, &PluginManager::slot_selectPluginMarker));
    check(connect(this, &MainWindow::sig_nearestMarkerAtTimePointFinished, manager,
                  &PluginManager::slot_nearestMarkerAtTimePointFinished));
    check(connect(this, &MainWindow::sig_showResultsInVeltri, manager, &PluginManager::slot_showResultsInVeltri));
    check(connect(manager, &PluginManager::sig_finishExiting, this, &MainWindow::slot_finishExiting));
    check(connect(this, &MainWindow::sig_unloadInterfaceDLL, manager, &PluginManager::slot_unloadInterfaceDLL));
    check(returnPollTimerOnThreadEnd());
    if (!ok) {
        qCritical().noquote() << "MainWindow::initPluginManager - not all connects successful.";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    pluginManagerThread->start(QThread::InheritPriority);
}

void MainWindow::slot_delayedInitPluginManager()
{
    initPluginManager();
    if (sessionId <= 0)
        return;
    const DBConnectionArgs args = getDBConnectionArgsFromConfig(CommonConfig(commonConfigName));
    QStringList files;
    QStringList modalities;
    if (!patientManager || !patientManager->getFilesListAllModalities(sessionId, files, modalities)) {
        qCritical().noquote() << "MainWindow::slot_delayedInitPluginManager() -> function call "
                                 "patientManager->getFilesListAllModalities() failed. ";
        slot_terminateApplicationDueCriticalError();
        return;
    }
    emit sig_sendSessionInfo(QString::number(sessionId), args, files, modalities);
    updateWindowTitle(false);
}

void MainWindow::slot_connectToORVDistributor()
{
    if (!pluginManager)
        return;
    if (pluginManager->isConnectedToDistributor()) {
        QMessageBox::information(this, tr("Already connected"), tr("You are already connected to the Dorirazedud."));
        return;
    }
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->action) {
            setCheckedQuietly(entry->action, false);
            entry->action->setEnabled(false);
            entry->action->setText(pluginMenuText(entry->pluginType));
        }
        if (entry->pluginType == QLatin1String("Tamrix"))
            emit sig_removeIndicatorLine();
        if (entry->targetID >= 0)
            markPluginExited(entry->targetID);
    }
    emit sig_removeIndicatorLine();
    for (PluginMenuEntry *entry : pluginActions)
        entry->isAvailable = false;
    emit sig_connectToORVDistributor();
}

// ---- availability of the entries ------------------------------------------------------------

void MainWindow::slot_insertPluginInToolMenu(QString productName)
{
    // Available first: the refresh below offers the views only the types already reported, so
    // a type reported while a recording is shown reaches them now, not at the next recording.
    for (PluginMenuEntry *entry : pluginActions)
        if (entry->pluginType == productName)
            entry->isAvailable = true;
    if (!currentFiles.isEmpty()) {
        updatePluginActions();
    } else {
        for (PluginMenuEntry *entry : pluginActions)
            if (entry->action)
                entry->action->setEnabled(false);
    }
}

void MainWindow::slot_updateRunningMode()
{
    MarkerList *list = markerList ? markerList : globalMarkerList;
    list->initListOfMarkerTypes();
    updateWindowTitle(false);
    // A road that ends with no recording shown or being opened (its files refused, the
    // unknown-file dialog cancelled) must not offer the commands that act on one.
    updateMenuState(currentFiles.isEmpty() && filesToOpen.isEmpty());
    updatePluginActions();
}

// ---- the start command ----------------------------------------------------------------------

void MainWindow::slot_startUpPlugin(QAction *action)
{
    if (!action)
        return;
    for (const char *ignored : {"Open Patient", "Markerlist", "Video Player"})
        if (action->text().compare(tr(ignored), Qt::CaseInsensitive) == 0)
            return;

    const bool isTimeFrequency = action == actionTFPlot;
    if (runningMode == ViewerRunningMode::StudyFile && !isTimeFrequency) {
        setCheckedQuietly(action, false);
        return;
    }
    if (runningMode == ViewerRunningMode::TemporarySession && !isTimeFrequency) {
        setCheckedQuietly(action, false);
        slot_saveReadOnlyPatient();
        return;
    }

    PluginMenuEntry *entry = nullptr;
    for (PluginMenuEntry *candidate : pluginActions)
        if (candidate->action == action)
            entry = candidate;

    if (!action->isChecked()) {
        bringRunningPluginForward(action, entry);
        return;
    }
    startUpCheckedPlugin(action, entry);
}

void MainWindow::bringRunningPluginForward(QAction *action, PluginMenuEntry *entry)
{
    // A click never stops a plug-in: it only brings a confirmed one's window forward.
    if (!entry || entry->targetID == -2)
        return;
    const QString &product = entry->pluginType;
    const int target = entry->targetID;
    if (product.contains(QLatin1String("Kalvo")))
        emit sig_sendKalvoConfigureWindow(target);
    if (product.contains(QLatin1String("Tamrix")))
        emit sig_sendTamrixConfigureWindow(target);
    if (product.contains(QLatin1String("VeltriICU")))
        emit sig_sendVeltriICUConfigureWindow(target);
    else if (product.contains(QLatin1String("Veltri")))
        emit sig_sendVeltriConfigureWindow(target);
    setCheckedQuietly(action, true);
}

void MainWindow::startUpCheckedPlugin(QAction *action, PluginMenuEntry *entry)
{
    if (referenceElectrode.isEmpty() && isStartedWithTargetID)
        referenceElectrode = QStringLiteral("Unknown");

    QString productName;
    if (entry) {
        productName = entry->pluginType;
        if (pluginManager && pluginManager->isConnectedToDistributor() && !entry->isAvailable) {
            QMessageBox::information(this, tr("Plugin not available"), tr("The plugin seems not to be available."));
            setCheckedQuietly(action, false);
            return;
        }
    }
    if (action == actionTFPlot)
        productName = QStringLiteral("TFPlot");

    if (productName == QLatin1String("Tamrix")) {
        QMessageBox::information(this, tr("Sources"),
                                 tr("To start the plugin Sources for a specific marker right click over a marker on "
                                    "the EEG traces and select \"Start source localization\"."));
        setCheckedQuietly(action, false);
        return;
    }
    if (productName == QLatin1String("TFPlot")) {
        emit sig_timeFrequencyAnalysis();
        setCheckedQuietly(action, false);
        return;
    }
    if (!isOneOf(productName, {"Veltri", "Veltri4Trelm", "Kalvo", "Kalvo4Trelm", "OssingReview", "OssingCalc",
                               "VeltriICU"}))
        return;

    // Only an incomplete recording needs the look at the stored results: with them the plug-in
    // may still start, for review.
    if (!missingFiles.isEmpty() && !areResultsAvailableForPlugin(productName, sessionId)) {
        QMessageBox::information(this, tr("Incomplete dataset"),
                                 tr("The current dataset has not been loaded completely (files missing), thus the "
                                    "plugin cannot be started."));
        setCheckedQuietly(action, false);
        return;
    }

    if (productName == QLatin1String("Kalvo")) {
        bool cancelled = false;
        if (!migrateOldKalvoResults(productName, cancelled)) {
            qCritical().noquote() << "MainWindow::slot_startUpPlugin - Function migrateOldKalvoResults() returned with "
                                     "error.";
            setCheckedQuietly(action, false);
            slot_terminateApplicationDueCriticalError();
            return;
        }
        if (cancelled) {
            setCheckedQuietly(action, false);
            return;
        }
    }

    const QString centreTime =
        mainPlot && mainPlot->canvasWidget() ? mainPlot->canvasWidget()->getPageCenterTimeString() : QString();

    const boost::posix_time::ptime notATime(boost::posix_time::not_a_date_time);
    emit sig_startUpPlugin(productName, QString(), currentFiles, missingFiles, notATime, notATime);
    emit sig_showResultsInVeltri(centreTime);

    if (productName == QLatin1String("Kalvo") || productName == QLatin1String("Kalvo4Trelm"))
        showPluginStartProgressDialog();
}

void MainWindow::showPluginStartProgressDialog()
{
    if (!pluginStartProgressDialog) {
        pluginStartProgressDialog = new InitProgressDialog();
        if (!connect(pluginStartProgressDialog, &QDialog::rejected, this,
                     &MainWindow::slot_startUpKalvoProgressDialogRejected)) {
            qCritical().noquote() << "MainWindow::slot_startUpPlugin - not all connects successful.";
            slot_terminateApplicationDueCriticalError();
            return;
        }
        pluginStartProgressDialog->setLabelText(tr("Initializing spike detection..."));
        pluginStartProgressDialog->setWindowTitle(tr("Spike detection"));
        pluginStartProgressDialog->setRange(0, 0);
        pluginStartProgressDialog->setValue(-1);
        pluginStartProgressDialog->setCancelButton(nullptr);
        pluginStartProgressDialog->setWindowFlags(Qt::CustomizeWindowHint);
        pluginStartProgressDialog->setWindowModality(Qt::ApplicationModal);
        pluginStartProgressDialog->setFixedSize(pluginStartProgressDialog->size());
    }
    const QRect main = geometry();
    pluginStartProgressDialog->move(main.x() + main.width() / 2 - pluginStartProgressDialog->width() / 2,
                                    main.y() + main.height() / 2 - pluginStartProgressDialog->height() / 2);
    pluginStartProgressDialog->show();
}

void MainWindow::hidePluginStartProgressDialog()
{
    if (!pluginStartProgressDialog)
        return;
    pluginStartProgressDialog->hide();
    // A start that ends while the sign-out has hidden the window: the sign-in must not show it
    // again, modal to the whole viewer and with nothing left to wait for.
    windowsHiddenAtSignOut.removeAll(QPointer<QWidget>(pluginStartProgressDialog));
}

void MainWindow::slot_startUpKalvoProgressDialogRejected()
{
    // Escape rejects a progress dialog; the spike plug-in's start is not something to cancel.
    if (pluginStartProgressDialog)
        pluginStartProgressDialog->show();
}

bool MainWindow::areResultsAvailableForPlugin(QString productName, int sessionID)
{
    if (!PluginProducts::hasStoredResults(productName))
        return false;
    const QString pluginName = PluginProducts::storedPluginName(productName);
    if (pluginName.isEmpty())
        return false;

    DatabaseConn connection;
    if (!connection.openDatabase(getDBConnectionArgsFromConfig(CommonConfig(commonConfigName)),
                                 QStringLiteral("CheckForResults"))) {
        qCritical().noquote() << "MainWindow::areResultsAvailableForPlugin - unable to open database";
        slot_terminateApplicationDueCriticalError();
        return false;
    }
    bool available = false;
    {
        // Both values are the system's own (a decimal number and a fixed plug-in name), so
        // they carry no wildcard; they still travel as bound parameters.
        QSqlQueryModel model;
        QString error;
        if (!connection.executePreparedSelectQueryModel(
                QStringLiteral("SELECT sessionWorkUpID, isCalculating, processedBegin, processedEnd, "
                               "stillAliveTimeStamp, parameterBlocks FROM SessionsWorkedUp WHERE sessionIDString LIKE ? "
                               "AND pluginName LIKE ?"),
                {QString::number(sessionID), pluginName}, model, error) ||
            // A run row not read would be taken for no results, and the plug-in refused.
            !DatabaseConn::fetchAllRows(model, error)) {
            qCritical().noquote() << "MainWindow::areResultsAvailableForPlugin - Query failed. Error: " + error;
            // The statement of a read that failed part-way is still open: it goes before its
            // connection does, or the embedded engine fails its shutdown when the viewer ends.
            model.clear();
            connection.closeDatabase();
            slot_terminateApplicationDueCriticalError();
            return false;
        }
        available = model.rowCount() > 0 && !model.record(0).value(QStringLiteral("parameterBlocks")).toString().isEmpty();
    }
    connection.closeDatabase();
    return available;
}

// ---- the start after "/PLUGINS:" ------------------------------------------------------------

void MainWindow::slot_autoStartUpPluginsZORidarCMD()
{
    if (areCommandLinePluginsStarted)
        return;
    if (isStartedWithTargetID) {
        const QStringList arguments = pluginCommandLine.isEmpty() ? QCoreApplication::arguments() : pluginCommandLine;
        queuePluginsForStart(PluginProducts::commandLinePlugins(arguments));
    }
    areCommandLinePluginsStarted = true;
}

void MainWindow::queuePluginsForStart(QStringList productNames)
{
    QStringList entryProducts;
    for (const PluginMenuEntry *entry : pluginActions)
        entryProducts.append(entry->pluginType);
    const PluginProducts::DelayedStartPlan plan = PluginProducts::planDelayedStarts(productNames, entryProducts);
    for (int index : plan.queue)
        delayedPluginStartQueue.append(index);
    // The plan counts in steps of 6000 ms; the window may be told to step faster.
    for (int delay : plan.delaysMs)
        QTimer::singleShot(delay / 6000 * delayedPluginStartStepMs, this, &MainWindow::slot_startPluginDelayed);
}

void MainWindow::slot_startPluginDelayed()
{
    if (delayedPluginStartQueue.isEmpty())
        return;
    // Off the queue before it starts: a start can ask a question, and the next step's timer may
    // come while it is open.
    const int index = delayedPluginStartQueue.takeLast();
    if (index >= 0 && index < pluginActions.size() && pluginActions.at(index)->action) {
        PluginMenuEntry *entry = pluginActions.at(index);
        QAction *action = entry->action;
        action->setEnabled(true);
        // The entry follows one program only: a plug-in already running for it is brought
        // forward, as by its button, instead of a second one being started that the entry would
        // take over, leaving the first out of reach of the button, the closing and the exit.
        if (entry->targetID != -2) {
            bringRunningPluginForward(action, entry);
            return;
        }
        setCheckedQuietly(action, true);
        slot_startUpPlugin(action);
    }
}

// ---- state of a running plug-in -------------------------------------------------------------

bool MainWindow::isAnyPluginRunning() const
{
    for (const PluginMenuEntry *entry : pluginActions)
        if (entry->targetID > 0)
            return true;
    return false;
}

void MainWindow::applyMontageEditorRule()
{
    if (!montageEditor)
        return;
    montageEditor->pluginsRunning = isAnyPluginRunning();
    if (montageEditor->pluginsRunning && !montageEditor->isHidden())
        montageEditor->close();
}

void MainWindow::slot_startedUpForTarget(int targetID, QString productName)
{
    bool taken = false;
    bool abandoned = false;
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->pluginType.compare(productName, Qt::CaseInsensitive) != 0)
            continue;
        // A start confirmed after its recording was closed (the entry back to unchecked and
        // disabled, following no program) belongs to no recording shown: taken on, its plug-in
        // would run on for the closed recording and its results be decided on against the next.
        if (entry->targetID < 0 && entry->action && !entry->action->isChecked() && !entry->action->isEnabled()) {
            abandoned = true;
            continue;
        }
        taken = true;
        // The entry follows one program only: a start confirmed while another program runs for
        // it (a click again before the first start was confirmed) ends the earlier one, or it
        // would run on out of reach of the button, the closing of the recording and the exit.
        if (entry->targetID >= 0 && entry->targetID != targetID)
            markPluginExited(entry->targetID);
        entry->targetID = targetID;
        if (entry->action) {
            entry->action->setText(pluginMenuText(entry->pluginType) + tr(" started"));
            setCheckedQuietly(entry->action, true);
        }
    }
    if (abandoned && !taken) {
        qWarning().noquote() << QStringLiteral("MainWindow - plug-in %1 (%2) was started for a recording closed "
                                               "meanwhile; it is ended.")
                                    .arg(targetID)
                                    .arg(productName);
        emit sig_exitPlugin(targetID);
    }
    applyMontageEditorRule();
}

void MainWindow::slot_finishControlDialogForTarget(int targetID, QString productName)
{
    for (PluginMenuEntry *entry : pluginActions) {
        if (entry->targetID != targetID)
            continue;
        if (entry->pluginType.compare(productName, Qt::CaseInsensitive) == 0) {
            if (entry->action)
                entry->action->setText(pluginMenuText(entry->pluginType) + tr(" finished"));
            emit sig_sendIsFinished(targetID);
        }
        if (productName == QLatin1String("OssingCalc") || isSilentMode)
            slot_exitPluginRequested(targetID);
    }
    if (!isSilentMode || isAnyPluginRunning())
        return;
    emit sig_unloadInterfaceDLL();
    sessionId = 0;
    sessionWorkUpId = 0;
}

void MainWindow::slot_exitPluginRequested(int targetID)
{
    // The entries are collected first: ending one changes their target identifiers.
    QList<PluginMenuEntry *> ending;
    for (PluginMenuEntry *entry : pluginActions)
        if (entry->targetID == targetID)
            ending.append(entry);
    bool spikeStart = false;
    for (PluginMenuEntry *entry : ending) {
        if (entry->action)
            setCheckedQuietly(entry->action, false);
        spikeStart = spikeStart || entry->pluginType.startsWith(QLatin1String("Kalvo"));
    }
    if (!ending.isEmpty())
        markPluginExited(targetID);
    // A spike plug-in that ends before it answered its start (it asked to, or its program quit
    // by itself) sends no results: its progress window, modal to the whole viewer and without a
    // cancel button, would otherwise stay with nothing left to wait for.
    if (spikeStart)
        hidePluginStartProgressDialog();
}
