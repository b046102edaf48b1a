// The trend plug-in object's message slots, the acknowledgement gate, the still-alive reports,
// the error path with its detection of a lost database, and the configuration messages.
#include "Cindor.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"
#include "ResultDBManager.h"
#include "SeizureMarkerHandler.h"
#include "VeltriCalcCore.h"
#include "VeltriWindow.h"
#include "MarkerList.h"
#include "MarkerTableView.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <utility>

namespace {

const QString kAcknowledge = QStringLiteral("pluginSpecificMessage");

bool isDatabaseLossText(const QString &text)
{
    return text.contains(QLatin1String("Query failed")) ||
           text.contains(QLatin1String("Open database failed"), Qt::CaseInsensitive);
}

}  // namespace

bool Cindor::managerRunning() const
{
    return resultDBManager && resultDBManager->isRunning() && !resultDBManager->otherInstanceCalculating;
}

void Cindor::reportCalculatingState(bool calculating)
{
    emit sig_updatePluginIsCalculatingState(calculating,
                                            calculating ? boost::posix_time::second_clock::local_time()
                                                        : boost::posix_time::ptime(),
                                            uint(sourceID), uint(targetID));
}

int Cindor::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    if (isExiting) {
        fail(QStringLiteral("Plugin is being exited. Please do not send any more request to this plugin."));
        return -1;
    }
    if (isInitialConfig(messageType, xmlString) &&
        ORVXMLValidator().validateXMLfile(xmlString.toUtf8(), resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                                                                  QStringLiteral("Veltri_initialconfig.xsd")) != 0) {
        refuse(QStringLiteral("Cindor::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against "
                              "schema file failed."));
        return -1;
    }
    // Refused before it is parsed: the parse would overwrite the configuration the run and its
    // calculation core go on with (result storage, marker messages, rate, channels, times), so
    // the refused message would still change what is analysed and stored.
    if (calcCore && isInitialConfig(messageType, xmlString)) {
        refuse(QStringLiteral("Cindor::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig'. "
                              "Plugin is already initialized."));
        return -1;
    }
    // The times a begin time refused for its values leaves as they were.
    keepTimesBeforeMessage();
    if (PluginBase::slot_pluginSpecificMessage(messageType, xmlString) != 0) {
        qCritical().noquote() << QStringLiteral("Cindor::slot_pluginSpecificMessage - Function "
                                                "PluginBase::slot_pluginSpecificMessage(messageType, xmlString) returned "
                                                "with error.");
        return -1;
    }
    return isKnownMessageType(messageType, xmlString);
}

QString Cindor::blockRefusal(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data) const
{
    // A block whose channels are not those of the initial configuration is refused for itself,
    // as a malformed one is: the runner would refuse it, and its error would end the still-alive
    // stamp and release the run's claim while the blocks after it are calculated as before. The
    // check runs once the configuration is taken, so also for a block sent before it.
    const QString refusal = PluginBase::blockRefusal(dataType, dimensions, data);
    if (!refusal.isEmpty())
        return refusal;
    const int configured = int(parser.channelList.size());
    if (dimensions.at(1) != configured)
        return QStringLiteral("unknownError: Cindor::slot_sendData : a block of %1 channels does not fit the %2 "
                              "channels of the initial configuration; the block is not processed.")
            .arg(dimensions.at(1))
            .arg(configured);
    return QString();
}

int Cindor::slot_pausePlugin()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!now.isValid() || now.toString().isEmpty()) {
        fail(QStringLiteral("Cindor::pausePlugin : Cindor could not been paused."));
        return -1;
    }
    // The session's result info and the display set-up of the first start stand: the gate opens
    // again with the new processor's configuration, so a later Continue gets its data through.
    // Acknowledgements still held belong to messages sent before the pause: they stay held and go
    // out with the result info, each message answered once.
    // No block may reach the core before the new processor is configured: data waits until the
    // processor is there again and the new configuration is acknowledged.
    processor = nullptr;
    isSpecificMessageAcknowledged = false;
    if (calcCore)
        calcCore->resetProgress();
    emit sig_cleanCalcCore();
    requestProcessor();
    // Nothing is calculated while paused: closing the window then aborts nothing and asks nothing.
    if (parser.isGUIEnabled && window)
        window->closeWithoutAsking = true;
    paused = true;
    newBeginTimeReceived = false;
    qWarning().noquote() << QStringLiteral("Cindor::pausePlugin : Cindor has been paused.");
    return 0;
}

int Cindor::slot_continuePlugin()
{
    if (!paused) {
        refuse(QStringLiteral("Cindor::continuePlugin : Cindor is not in pause state."));
        return -1;
    }
    if (!newBeginTimeReceived) {
        refuse(QStringLiteral("Cindor::continuePlugin : Cindor didn't receive a new begin time."));
        return -1;
    }
    // The calculation runs again, also after an analysis reported finished: closing asks before
    // it aborts it.
    if (parser.isGUIEnabled && window)
        window->closeWithoutAsking = false;
    paused = false;
    newBeginTimeReceived = false;
    qWarning().noquote() << QStringLiteral("Cindor::continuePlugin : Cindor has been resumed.");
    return 0;
}

void Cindor::slot_exitPlugin()
{
    isExiting = true;
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (managerRunning())
        reportCalculatingState(false);
    if (calcCore)
        calcCore->exitRequested = true;
    emit sig_exitDO();
    if (window) {
        // The window goes with this object at the end of the shut-down chain: a question or menu
        // of it still open is turned down first.
        turnDownOpenBoxes(window);
        window->saveSettings();
    }
    qWarning().noquote() << QStringLiteral("VeltriCalc: plugin with targetID = ") + QString::number(targetID) +
                                QStringLiteral(" is finished.");
    // Without a calculation core no worker's end starts the shut-down chain: the object ends
    // itself (its destructor stops the reader thread and ends the event loop).
    if (!calcCore)
        deleteLater();
}

void Cindor::slot_processorStarted(bool success)
{
    const bool last = startedProcessorIsLast();
    if (!success) {
        fail(QStringLiteral("Cindor::slot_processorStarted : creation of Mavrel failed."));
        return;
    }
    // A pause asked for another processor since: this one is already being destroyed, and the
    // configuration goes to the last one when it reports.
    if (!last)
        return;
    processor = nullptr;
    if (calcCore && calcCore->isRunning())
        processor = calcCore->currentProcessor();
    if (!processor) {
        fail(QStringLiteral("Cindor::slot_processorStarted : Mavrel in calculation thread is NULL."));
        return;
    }
    emit sig_configureProcessor();
}

void Cindor::slot_cleanedCalcCore()
{
    processor = nullptr;
}

void Cindor::slot_SendAcknowledge(QString text)
{
    const bool specific = text.contains(kAcknowledge);
    if (specific && (!resultInfoSent || (parser.isGUIEnabled && !guiInitialized))) {
        ++heldAcknowledgements;
        return;
    }
    PluginBase::slot_SendAcknowledge(text);
}

void Cindor::releaseHeldAcknowledgements()
{
    // One acknowledgement for each message that was held, each written once.
    for (int held = std::exchange(heldAcknowledgements, 0); held > 0; --held)
        slot_SendAcknowledge(kAcknowledge);
}

void Cindor::slot_sendResultInfo(QString commandStr)
{
    if (isExiting)
        return;
    PluginBase::slot_sendResultInfo(commandStr);
    resultInfoSent = true;
    if (guiInitialized || !parser.isGUIEnabled)
        releaseHeldAcknowledgements();
}

void Cindor::slot_initGUI(s_OutputConfig aeegConfig, s_OutputConfig hrConfig)
{
    // The window is set up once. A later set-up (after a pause, or when the parameter block held
    // through a database loss is stored at the recovery) keeps it as it is: its marker list
    // holds the window's database connection, which a second set-up cannot open again. A pause
    // that came before the set-up does not skip it: the acknowledgements held for the set-up
    // would otherwise never go out.
    if (guiInitialized)
        return;
    if (parser.isGUIEnabled && window) {
        window->plot->aeegOutputConfig = aeegConfig;
        window->plot->heartRateOutputConfig = hrConfig;
        window->plot->curveRateRatio = parser.samplesPerSecond;
        const bool otherInstance = resultDBManager && resultDBManager->otherInstanceCalculating;
        // A calculation paused before the set-up aborts nothing when its window is closed: the
        // set-up keeps the pause's answer until the continue.
        window->closeWithoutAsking = otherInstance || paused;
        window->dbConnectionArgs = parser.connectionArgs;
        window->connectionNamePrefix = QStringLiteral("VLGUI");
        window->sessionWorkUpId = resultDBManager ? resultDBManager->sessionWorkUpID : 0;
        window->sessionId = resultDBManager ? resultDBManager->sessionID : 0;
        if (window->init() != 0) {
            fail(QStringLiteral("Cindor::slot_initGUI() - initialization of VeltriWindow failed."));
            return;
        }
        // The aEEG and heart-rate values are indexed from the run's begin and drawn from the
        // selection's: a stored run that begins elsewhere than the recording is shown from its
        // own begin, as a later begin time shows it, or its curves stand that far off.
        boost::posix_time::ptime begin = resultDBManager ? resultDBManager->processedBeginNow() : boost::posix_time::ptime();
        if (begin.is_special())
            begin = VeltriCalcCore::timeFromConfigText(parser.recordingBeginTime);
        window->setSelection(begin, begin, otherInstance);
    }
    guiInitialized = true;
    if (parser.isGUIEnabled && window) {
        if (std::exchange(windowConfigPending, false)) {
            // The configurations before the set-up are applied once, to the window as it was made:
            // its frame changes when the last one asks otherwise, however many asked the same.
            parser.wasWindowFrameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
            applyWindowConfig(window);
        } else if (parser.isShowGUIOnStartUp) {
            bringWindowUp(window);
            forceWindowToForeground(window->winId());
            window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            bringWindowUp(window);
        } else {
            window->hide();
        }
    }
    if (resultInfoSent)
        releaseHeldAcknowledgements();
    if (resultDBManager)
        isAnotherInstanceRunning = resultDBManager->otherInstanceCalculating;
}

void Cindor::slot_exitGUIVeltri()
{
    requestExit();
}

void Cindor::slot_gotErrorFromGUI()
{
    qCritical().noquote() << QStringLiteral(
        "Cindor::slot_gotErrorFromGUI - Veltri result visualization failed. Got error event from GUI.");
    slot_SendError(QStringLiteral("Error: Veltri result visualization failed."));
}

void Cindor::slot_gotErrorFromGUI(QString text)
{
    slot_SendError(text);
    if (!isDatabaseLossText(text))
        return;
    isDatabaseLost = true;
    if (parser.isDatabaseStorageEnabled && resultDBManager)
        resultDBManager->databaseFailure = true;
    windowDatabaseLost();
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
}

void Cindor::windowDatabaseLost()
{
    if (!parser.isGUIEnabled || !window)
        return;
    window->databaseLost = true;
    // The table stops its polls and refuses edits until the database is recovered.
    if (MarkerTableView *view = window->markerList->markerTableView)
        view->setDatabaseError(true);
}

void Cindor::slot_databaseAndSessionInitialized()
{
    isAnotherInstanceRunning = resultDBManager && resultDBManager->otherInstanceCalculating;
    if (updateStillAliveTimer || isAnotherInstanceRunning)
        return;
    updateStillAliveTimer = new QTimer();
    updateStillAliveTimer->setInterval(60000);
    if (!connect(updateStillAliveTimer, &QTimer::timeout, this, &Cindor::slot_updateStillAliveTimeOut)) {
        fail(QStringLiteral("Cindor::slot_databaseAndSessionInitialized : connect failed."));
        return;
    }
    if (resultDBManager && resultDBManager->isRunning())
        reportCalculatingState(true);
    updateStillAliveTimer->start();
}

void Cindor::slot_updateStillAliveTimeOut()
{
    if (managerRunning())
        reportCalculatingState(true);
}

void Cindor::slot_showResultsForSpecifiedTime()
{
    if (parser.isGUIEnabled && window && !parser.showResultsTime.isEmpty())
        window->showResultsForTime(parser.showResultsTime);
}

void Cindor::slot_SendError(QString text)
{
    qCritical().noquote() << text;
    if (isDatabaseLossText(text)) {
        isDatabaseLost = true;
        qCritical().noquote() << QStringLiteral(
            "A database error was detected. Veltri assumes database loss and discards all results.");
        windowDatabaseLost();
        if (parser.isDatabaseStorageEnabled && resultDBManager)
            resultDBManager->databaseFailure = true;
    }
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (managerRunning() && !isDatabaseLost)
        reportCalculatingState(false);
    PluginBase::slot_SendError(text);
}

int Cindor::refuseTimes(const QString &text)
{
    restoreTimesBeforeMessage();
    refuse(text);
    return -1;
}

void Cindor::refuse(const QString &text)
{
    // The framework's error record alone (it logs the text): the error path's stop of the
    // still-alive timer and release of the run's claim are for failures of the run, not for a
    // message refused.
    PluginBase::slot_SendError(text);
}

int Cindor::configureBeginTime()
{
    const boost::posix_time::ptime begin = VeltriCalcCore::timeFromConfigText(parser.recordingBeginTime);
    if (begin.is_special()) {
        return refuseTimes(
            QStringLiteral("Cindor::configureBeginTime : referenceTime seems not to be a valid datetime."));
    }
    if (resultDBManager && resultDBManager->otherInstanceCalculating) {
        return refuseTimes(QStringLiteral("Cindor::configureBeginTime : It seems that another instance of Veltri is "
                                          "already processing the same recording. "));
    }
    const bool coreRunning = calcCore && calcCore->isRunning();
    // The window has its plots only once it is set up, and its set-up takes the selection from
    // the run's begin as it is then: a begin time before that leaves the window alone.
    const bool windowSetUp = window && guiInitialized;
    // A begin before any result moves the run's begin. The database thread notes the first
    // progress only when it comes to it, which may be after the restart; this object has it
    // before the block's acknowledgement. Progress while the database is lost stores nothing:
    // with the window, a run whose parameter block is still missing then has no result either,
    // and its begin moves too. Without the window the begin moves alike: the blocks that follow
    // come from the new begin on, and counted from the recording's begin every result would be
    // stored that much too early.
    const bool beforeAnyResult = resultDBManager && resultDBManager->parameterBlockMissing && !progressReported;
    const bool nothingStored =
        beforeAnyResult || (resultDBManager && resultDBManager->parameterBlockMissing && resultDBManager->databaseFailure);
    // A begin before the run's begin (outside gap filling) moves the run's begin as well: the
    // blocks come from the new begin on and the calculation counts from there, so counted from
    // the run's later begin every result would be stored that much too late. Every result of the
    // run lies after the new begin and is calculated anew.
    const boost::posix_time::ptime runBegin =
        resultDBManager ? resultDBManager->processedBeginNow() : boost::posix_time::ptime();
    const bool beforeTheRun = parser.analysisEndTime.isEmpty() && !runBegin.is_special() && begin < runBegin;
    // Where the results are deleted and calculated anew; a range filled again deletes nothing.
    boost::posix_time::ptime restartPoint = begin;
    if (parser.isDatabaseStorageEnabled && resultDBManager) {
        if (nothingStored || beforeTheRun) {
            emit sig_updateAbsoluteProcBegin(begin);
            if (coreRunning)
                calcCore->setStartOffset(0);
            if (windowSetUp)
                window->setSelection(begin, begin, resultDBManager->otherInstanceCalculating);
        } else if (!beforeAnyResult) {
            const boost::posix_time::ptime processedBegin = resultDBManager->processedBeginNow();
            if (!parser.analysisEndTime.isEmpty()) {
                restartPoint = boost::posix_time::ptime();
                qInfo().noquote() << QStringLiteral("Cindor::configureBeginTime - plugin works in gap filling mode for "
                                                    "time range: ") +
                                         parser.analysisBeginTime + QStringLiteral(" - ") + parser.analysisEndTime;
                const boost::posix_time::ptime gapBegin = VeltriCalcCore::timeFromConfigText(parser.analysisBeginTime);
                const boost::posix_time::ptime gapEnd = VeltriCalcCore::timeFromConfigText(parser.analysisEndTime);
                if (coreRunning) {
                    calcCore->setGapFilling(gapBegin, gapEnd);
                    // A begin without a processed begin to measure from starts at the recording's begin.
                    const double offset = gapBegin.is_special() || processedBegin.is_special()
                                              ? 0.0
                                              : (gapBegin - processedBegin).total_microseconds() / 1e6;
                    calcCore->setStartOffset(offset);
                    resultDBManager->beginTimeRestarted = true;
                    emit sig_startGapFilling();
                }
            } else if (coreRunning) {
                const double offset =
                    processedBegin.is_special() ? 0.0 : (begin - processedBegin).total_microseconds() / 1e6;
                calcCore->setStartOffset(offset < 0 ? 0.0 : offset);
            }
            if (parser.isGUIEnabled && windowSetUp)
                window->setSelection(processedBegin, processedBegin, resultDBManager->otherInstanceCalculating);
        }
    } else if (!parser.isDatabaseStorageEnabled && coreRunning) {
        calcCore->setStartOffset(0);
    }
    if (seizureMarkerHandler)
        seizureMarkerHandler->restartAt(restartPoint);
    if (paused)
        newBeginTimeReceived = true;
    return 0;
}

int Cindor::configureWindow()
{
    if (!parser.isGUIEnabled) {
        fail(QStringLiteral("Cindor::configureWindow : isGUIEnabled flag in initial config was set to false. Command "
                            "cannot be applied."));
        return -1;
    }
    if (!window)
        return 0;
    // The set-up shows or hides the window as the start-up setting says: a configuration before
    // the set-up waits for it and is applied by it, instead of showing a window not set up yet
    // and being undone by the start-up setting.
    if (!guiInitialized) {
        windowConfigPending = true;
        return 0;
    }
    applyWindowConfig(window);
    return 0;
}

int Cindor::configureHideWindow()
{
    if (!parser.isGUIEnabled || !window)
        return 0;
    // The set-up shows or hides the window as the start-up setting says: a message before the
    // set-up is the later word, so the set-up follows it instead of undoing it.
    if (!guiInitialized) {
        parser.isShowGUIOnStartUp = parser.isWindowShown;
        return 0;
    }
    applyHideWindowConfig(window, [this] { window->closeDlgExit(); });
    return 0;
}

int Cindor::configureDatabaseIsRecovered()
{
    qWarning().noquote() << QStringLiteral("Veltri was informed that a previous database loss has been recovered. "
                                           "Veltri will not discard results anymore.");
    if (isDatabaseLost) {
        if (parser.isGUIEnabled && window) {
            window->databaseLost = false;
            // Polls again, reconnects an MS SQL connection, reloads the rows and lays out the columns.
            if (MarkerTableView *view = window->markerList->markerTableView)
                view->setDatabaseError(false);
        }
        // On the manager's thread after everything queued there during the loss, which is
        // dropped; what arrives later is stored.
        if (parser.isDatabaseStorageEnabled && resultDBManager)
            QMetaObject::invokeMethod(resultDBManager, [manager = resultDBManager] { manager->databaseRecovered(); },
                                      Qt::QueuedConnection);
        if (updateStillAliveTimer)
            updateStillAliveTimer->start();
    }
    isDatabaseLost = false;
    return 0;
}

int Cindor::configureShowResults()
{
    if (!parser.isGUIEnabled || !window || parser.showResultsTime.isEmpty())
        return 0;
    // A window not set up yet has no plot to move: the time waits for the window's first show,
    // as a time given before it does.
    if (window->isInitialised)
        window->showResultsForTime(parser.showResultsTime);
    else
        window->pendingCursorTime = parser.showResultsTime;
    return 0;
}

int Cindor::configureIsFinished()
{
    if (parser.isGUIEnabled && window)
        window->closeWithoutAsking = parser.isAnalysisFinished;
    return 0;
}

int Cindor::configureAnalysisTimeRange()
{
    return 0;
}

int Cindor::configureSelectMarker()
{
    if (!window)
        return 0;
    // Before the set-up there is no marker table to select in: the marker is not selected, as
    // for a time the table holds no marker of.
    if (!window->markerList->markerTableView)
        return -1;
    return window->markerList->markerTableView->selectMarkerAtTime(parser.selectedMarkerTime);
}

int Cindor::configureChannelSelector()
{
    return 0;
}
