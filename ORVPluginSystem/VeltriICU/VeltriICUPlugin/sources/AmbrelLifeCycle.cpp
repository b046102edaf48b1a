// The ICU trend plug-in's life after its start: processor start, held acknowledgements, result
// infos, errors and the loss of the database, the still-alive stamp, pause, continue and exit.
#include "Ambrel.h"

#include "PluginCommunication.h"
#include "ResultDBManager.h"
#include "VeltriICUCalcCore.h"
#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "VeltriICUWidget.h"
#include "VeltriICUWindow.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <ctime>
#include <utility>

bool Ambrel::isCalculationThreadRunning() const
{
    return calcCore && calcCore->isRunning();
}

bool Ambrel::isDatabaseThreadRunning() const
{
    return resultDBManager && resultDBManager->isRunning();
}

bool Ambrel::isThisInstanceCalculating() const
{
    return isDatabaseThreadRunning() && !resultDBManager->rowIsCalculating;
}

bool Ambrel::isDatabaseLossText(const QString &text)
{
    return text.contains(QLatin1String("Query failed"), Qt::CaseSensitive) ||
           text.contains(QLatin1String("Open database failed"), Qt::CaseInsensitive);
}

boost::posix_time::ptime Ambrel::localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        qCritical().noquote() << QStringLiteral("could not convert calendar time to local time");
        return boost::posix_time::ptime();
    }
    return boost::posix_time::ptime_from_tm(local);
}

void Ambrel::windowDatabaseLost(bool lost)
{
    if (!parser.isGUIEnabled || !window)
        return;
    // While the database is lost the window asks for nothing and the marker table stops its polls.
    window->isRequestBlocked = lost;
    if (MarkerTableViewICU *view = window->markerList->tableView())
        view->setDatabaseLost(lost);
}

void Ambrel::slot_processorStarted(bool success)
{
    const bool last = startedProcessorIsLast();
    if (!success) {
        fail(QStringLiteral("Ambrel::slot_processorStarted : creation of Mavrel failed."));
        return;
    }
    // A pause asked for another processor since: this one is already being destroyed, and the
    // configuration goes to the last one when it reports.
    if (!last)
        return;
    processor = nullptr;
    if (isCalculationThreadRunning()) {
        QMutexLocker lock(&calcCore->processorMutex);
        processor = calcCore->processorHandle;
    }
    if (processor)
        emit sig_configureProcessor();
    else
        fail(QStringLiteral("Ambrel::slot_processorStarted : Mavrel in calculation thread is NULL."));
}

void Ambrel::slot_cleanedCalcCore()
{
    processor = nullptr;
}

void Ambrel::slot_SendAcknowledge(QString type)
{
    const bool isMessageAcknowledge = type.contains(QLatin1String("pluginSpecificMessage"), Qt::CaseSensitive);
    if (isMessageAcknowledge && (!isResultInfoSent || (parser.isGUIEnabled && !isGUIInitialized))) {
        ++heldAcknowledgements;
        return;
    }
    PluginBase::slot_SendAcknowledge(type);
}

void Ambrel::releaseHeldAcknowledgements()
{
    // One acknowledgement for each message that was held, each written once.
    for (int held = std::exchange(heldAcknowledgements, 0); held > 0; --held)
        slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
}

void Ambrel::slot_sendResultInfo(QString commandStr)
{
    if (isExiting)
        return;
    PluginBase::slot_sendResultInfo(commandStr);
    isResultInfoSent = true;
    // Without the window the result info alone opens the gate.
    if (isGUIInitialized || !parser.isGUIEnabled)
        releaseHeldAcknowledgements();
}

void Ambrel::slot_initGUI(s_OutputConfig aEEGConf, s_OutputConfig hrConf, s_OutputConfig icuConf)
{
    // The window is set up once. A later set-up (after a pause, or when the parameter block held
    // through a database loss is stored at the recovery) keeps it as it is: its marker list
    // holds the window's database connection, which a second set-up cannot open again. A pause
    // that came before the set-up does not skip it: the acknowledgements held for the set-up
    // would otherwise never go out.
    if (isGUIInitialized)
        return;
    if (parser.isGUIEnabled && window) {
        window->plot->aEEGConfig = aEEGConf;
        window->plot->hrConfig = hrConf;
        window->plot->seizureICUConfig = icuConf;
        window->plot->samplingRate = parser.samplesPerSecond;
        const bool otherCalculates = resultDBManager && resultDBManager->rowIsCalculating;
        window->isCalculationStopped = otherCalculates || isPaused;
        window->dbArgs = parser.connectionArgs;
        window->connectionName = QStringLiteral("VLGUI");
        window->sessionWorkUpID = resultDBManager ? resultDBManager->sessionWorkUpID : 0;
        window->sessionID = resultDBManager ? resultDBManager->sessionID : 0;
        if (window->init() != 0) {
            fail(QStringLiteral("Ambrel::slot_initGUI() - initialization of VeltriWindow failed."));
            return;
        }
        // The aEEG, heart-rate and seizure values are indexed from the run's begin and drawn from
        // the selection's: a stored run that begins elsewhere than the recording is shown from its
        // own begin, as a later begin time shows it, or its curves stand that far off.
        boost::posix_time::ptime begin = resultDBManager ? resultDBManager->processedBeginNow() : boost::posix_time::ptime();
        if (begin.is_special())
            begin = referenceTimeOf(parser.recordingBeginTime);
        window->setSelection(begin, begin, otherCalculates);
    }
    isGUIInitialized = true;
    if (parser.isGUIEnabled && window) {
        if (std::exchange(isWindowConfigPending, false)) {
            // The configurations before the set-up are applied once, to the window as it was made:
            // its frame changes when the last one asks otherwise, however many asked the same.
            parser.wasWindowFrameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
            applyWindowConfig(window);
        } else if (parser.isShowGUIOnStartUp) {
            bringWindowUp(window);
            forceWindowToForeground(window->winId());
        } else {
            window->hide();
        }
    }
    if (isResultInfoSent)
        releaseHeldAcknowledgements();
    if (resultDBManager)
        isAnotherInstanceRunning = resultDBManager->rowIsCalculating;
}

void Ambrel::slot_databaseAndSessionInitialized()
{
    if (!resultDBManager)
        return;
    isAnotherInstanceRunning = resultDBManager->rowIsCalculating;
    if (updateStillAliveTimer || resultDBManager->rowIsCalculating)
        return;
    updateStillAliveTimer = new (std::nothrow) QTimer();
    if (!updateStillAliveTimer) {
        fail(QStringLiteral("Ambrel::slot_databaseAndSessionInitialized : Allocation of QTimer object for variable "
                            "updateStillAliveTimer failed."));
        return;
    }
    updateStillAliveTimer->setInterval(60000);
    if (!connect(updateStillAliveTimer, &QTimer::timeout, this, &Ambrel::slot_updateStillAliveTimeOut)) {
        fail(QStringLiteral("Ambrel::slot_databaseAndSessionInitialized : connect failed."));
        return;
    }
    if (isDatabaseThreadRunning())
        emit sig_updatePluginIsCalculatingState(true, localNow(), unsigned(sourceID), unsigned(targetID));
    updateStillAliveTimer->start();
}

void Ambrel::slot_updateStillAliveTimeOut()
{
    if (isThisInstanceCalculating())
        emit sig_updatePluginIsCalculatingState(true, localNow(), unsigned(sourceID), unsigned(targetID));
}

void Ambrel::slot_showResultsForSpecifiedTime()
{
    if (parser.isGUIEnabled && window && !parser.startUpShowResultsTime.isEmpty())
        window->showResultsForTime(parser.startUpShowResultsTime);
}

void Ambrel::slot_SendError(QString text)
{
    qCritical().noquote() << text;
    if (isDatabaseLossText(text)) {
        isDatabaseLost = true;
        qCritical().noquote() << QStringLiteral(
            "A database error was detected. Veltri assumes database loss and discards all results.");
        windowDatabaseLost(true);
        if (parser.isDatabaseStorageEnabled && resultDBManager)
            QMetaObject::invokeMethod(resultDBManager, [db = resultDBManager] { db->setDatabaseLost(true); },
                                      Qt::QueuedConnection);
    }
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (isThisInstanceCalculating() && !isDatabaseLost)
        emit sig_updatePluginIsCalculatingState(false, boost::posix_time::ptime(), unsigned(sourceID),
                                                unsigned(targetID));
    PluginBase::slot_SendError(text);
}

void Ambrel::slot_gotErrorFromGUI(QString text)
{
    // One report per window error.
    slot_SendError(text);
    if (!isDatabaseLossText(text))
        return;
    isDatabaseLost = true;
    if (parser.isDatabaseStorageEnabled && resultDBManager)
        resultDBManager->databaseError = true;
    windowDatabaseLost(true);
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
}

void Ambrel::slot_gotErrorFromGUI()
{
    qCritical().noquote() << QStringLiteral(
        "Ambrel::slot_gotErrorFromGUI - Veltri result visualization failed. Got error event from GUI.");
    slot_SendError(QStringLiteral("Error: Veltri result visualization failed."));
}

int Ambrel::configureDatabaseIsRecovered()
{
    qWarning().noquote() << QStringLiteral("Veltri was informed that a previous database loss has been recovered. "
                                           "Veltri will not discard results anymore.");
    if (isDatabaseLost) {
        windowDatabaseLost(false);
        if (parser.isDatabaseStorageEnabled && resultDBManager)
            QMetaObject::invokeMethod(resultDBManager, [db = resultDBManager] { db->setDatabaseLost(false); },
                                      Qt::QueuedConnection);
        if (updateStillAliveTimer)
            updateStillAliveTimer->start();
    }
    isDatabaseLost = false;
    return 0;
}

int Ambrel::slot_pausePlugin()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!now.isValid() || now.toString(Qt::TextDate).isEmpty()) {
        fail(QStringLiteral("Ambrel::pausePlugin : Ambrel could not been paused."));
        return -1;
    }
    // The run row's result info and the window's set-up of the first start stand: the result
    // manager reports its run row once, so clearing them here would hold every later
    // acknowledgement for the rest of the run. Acknowledgements still held belong to messages sent
    // before the pause: they stay held and go out with the result info, each message answered once.
    // No block may reach the calculation thread before the new processor is configured: a block
    // sent right behind the restart would meet the processor still unconfigured, be refused by
    // the runner and end the run's claim. Data waits until the processor is there again and a
    // message after the pause is acknowledged.
    processor = nullptr;
    isSpecificMessageAcknowledged = false;
    emit sig_cleanCalcCore();
    requestProcessor();
    if (parser.isGUIEnabled && window)
        window->isCalculationStopped = true;
    isPaused = true;
    isNewBeginTimeReceived = false;
    qWarning().noquote() << QStringLiteral("Ambrel::pausePlugin : Ambrel has been paused.");
    return 0;
}

int Ambrel::slot_continuePlugin()
{
    if (!isPaused) {
        refuse(QStringLiteral("Ambrel::continuePlugin : Ambrel is not in pause state."));
        return -1;
    }
    if (!isNewBeginTimeReceived) {
        refuse(QStringLiteral("Ambrel::continuePlugin : Ambrel didn't receive a new begin time."));
        return -1;
    }
    if (parser.isGUIEnabled && window)
        window->isCalculationStopped = false;
    isPaused = false;
    isNewBeginTimeReceived = false;
    qWarning().noquote() << QStringLiteral("Ambrel::continuePlugin : Ambrel has been resumed.");
    return 0;
}

void Ambrel::slot_exitGUIVeltriICU()
{
    requestExit();
}

void Ambrel::slot_exitPlugin()
{
    isExiting = true;
    if (updateStillAliveTimer)
        updateStillAliveTimer->stop();
    if (isThisInstanceCalculating())
        emit sig_updatePluginIsCalculatingState(false, boost::posix_time::ptime(), unsigned(sourceID),
                                                unsigned(targetID));
    if (calcCore)
        calcCore->exitRequested = true;
    emit sig_exitDO();
    if (window) {
        // The window goes with this object at the end of the shut-down chain: a question or menu
        // of it still open is turned down first.
        turnDownOpenBoxes(window);
        window->saveSettings();
    }
    qWarning().noquote() << QStringLiteral("VeltriICUCalc: plugin with targetID = ") + QString::number(targetID) +
                                QStringLiteral(" is finished.");
    // Without a calculation thread (no initial configuration taken) no thread end leads here:
    // the program ends at once.
    if (!calcCore)
        deleteLater();
}
