// The error filter of the seizure review plug-in, its recovery and its two timers.
#include "Istrel.h"

#include "InformationWidget.h"
#include "ResultsTableView.h"
#include "SeizureDatabase.h"
#include "SeizureDetectionWindow.h"

#include <QDateTime>
#include <QDebug>

using boost::posix_time::ptime;

bool Istrel::isDatabaseFailure(const QString &text)
{
    return text.contains(QLatin1String("Query failed")) ||
           text.contains(QLatin1String("Open database failed"), Qt::CaseInsensitive);
}

void Istrel::slot_SendError(QString text)
{
    if (isDatabaseLost && text.contains(QLatin1String("Query failed")))
        return;
    lastAnswer = QStringLiteral("Error");
    lastAnswerTime = QDateTime::currentDateTime().toString(Qt::TextDate);
    // Only a database failure changes the program's state; any other error is only forwarded,
    // and the still-alive stamp goes on.
    if (isDatabaseFailure(text)) {
        isDatabaseLost = true;
        qCritical().noquote() << QStringLiteral("A database error was detected. SeizureDetection assumes database loss "
                                                "and discards all results.");
        pluginDBManager.setDatabaseLost(true);
        if (seizureDetectionWindow) {
            seizureDetectionWindow->infoWidget->showDatabaseConnectionLost(true);
            seizureDetectionWindow->resultTable->setDatabaseLost(true);
        }
        stillAliveTimer.stop();
        procRangeTimer.stop();
    }
    PluginBase::slot_SendError(text);
}

void Istrel::slot_gotErrorFromGUI(QString msg)
{
    // The window's first database failure is reported like any other, once: the client learns
    // of the loss, and the filter puts the program into the loss state. Later ones are dropped.
    if (isDatabaseLost && isDatabaseFailure(msg))
        return;
    slot_SendError(msg);
}

int Istrel::configureDatabaseIsRecovered()
{
    qWarning().noquote() << QStringLiteral("SeizureDetection was informed that a previous database loss has been recovered.");
    isDatabaseLost = false;
    if (!pluginDBManager.setDatabaseLost(false)) {
        slot_SendError(pluginDBManager.errorText);
        return 0;
    }
    if (seizureDetectionWindow) {
        seizureDetectionWindow->infoWidget->showDatabaseConnectionLost(false);
        seizureDetectionWindow->resultTable->setDatabaseLost(false);
    }
    // The window's recovery failed again (its error went through the filter): the loss goes on,
    // and its timers stay stopped until the next recovery.
    if (isDatabaseLost || sessionWorkUpID < 0)
        return 0;
    QTimer &timer = isAnotherInstanceRunning ? procRangeTimer : stillAliveTimer;
    timer.start();
    return timer.isActive() ? 0 : -1;
}

void Istrel::slot_updateStillAliveTimeOut()
{
    if (isAnotherInstanceRunning)
        return;
    updatePluginIsStillAliveState(SeizureDatabase::nowInWholeSeconds());
}

void Istrel::updatePluginIsStillAliveState(ptime timeStamp)
{
    if (parser.connectionArgs.hostOrFolder.isEmpty())
        return;
    if (pluginDBManager.updateStillAliveState(timeStamp, sessionWorkUpID))
        return;
    qCritical().noquote() << QStringLiteral("Istrel::updatePluginIsCalculatingState - function "
                                            "pluginDBManager.updatePluginIsCalculatingState() returned with error.");
    slot_SendError(pluginDBManager.errorText);
}

void Istrel::slot_requestProcRangeTimeOut()
{
    // The busy bar follows the run's claim: Cindor clears it when its calculation ends, and the
    // bar would otherwise tell the user that the run is still being analysed.
    bool calculating = !seizureDetectionWindow || !seizureDetectionWindow->analysisFinished;
    if (!pluginDBManager.getCurrentProcessedRange(sessionWorkUpID, processedBegin, processedEnd, &calculating)) {
        qCritical().noquote() << QStringLiteral("Istrel::slot_requestProcRangeTimeOut - function "
                                                "pluginDBManager.getCurrentProcessedRange() returned with error.");
        slot_SendError(pluginDBManager.errorText);
        return;
    }
    if (!seizureDetectionWindow)
        return;
    if (seizureDetectionWindow->analysisFinished == calculating)
        seizureDetectionWindow->setAnalysisFinished(!calculating);
    if (!seizureDetectionWindow->infoWidget->setProcInfo(processedBegin, processedEnd))
        slot_SendError(QStringLiteral("Istrel::slot_requestProcRangeTimeOut() - function "
                                      "seizureDetectionWindow->setProcInfo() returned with error."));
}
