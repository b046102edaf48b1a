// The ICU trend plug-in's specific messages after the initial configuration: the schema check of
// the initial configuration, the begin time with its restart offset, and the window's messages.
#include "Ambrel.h"

#include "ApplicationSubPath.h"
#include "ResultDBManager.h"
#include "VeltriICUCalcCore.h"
#include "MarkerListICU.h"
#include "MarkerTableViewICU.h"
#include "VeltriICUWindow.h"

#include <QCoreApplication>
#include <QDebug>

#include <boost/date_time/posix_time/posix_time.hpp>

int Ambrel::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    if (isExiting) {
        fail(QStringLiteral("Plugin is being exited. Please do not send any more request to this plugin."));
        return -1;
    }
    // A second initial configuration is refused before it is parsed: the parse would overwrite
    // the configuration that the calculation thread goes on reading (rate, channels, begin) and
    // the flags this object goes by, so the refused message would still change the running
    // analysis.
    if (calcCore && isInitialConfig(messageType, xmlString)) {
        const QString schemaRefusal = initialConfigSchemaRefusal(QStringLiteral("Ambrel"), xmlString);
        refuse(!schemaRefusal.isEmpty()
                   ? schemaRefusal
                   : QStringLiteral("Ambrel::initPlugin : received a 'pluginSpecificMessage' with 'VeltriIntialConfig'. "
                                    "Plugin is already initialized."));
        return -1;
    }
    // The times a begin time refused for its values leave as they were.
    keepTimesBeforeMessage();
    return dispatchCheckedMessage(QStringLiteral("Ambrel"), messageType, xmlString);
}

QString Ambrel::blockRefusal(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data) const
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
        return QStringLiteral("unknownError: Ambrel::slot_sendData : a block of %1 channels does not fit the %2 "
                              "channels of the initial configuration; the block is not processed.")
            .arg(dimensions.at(1))
            .arg(configured);
    return QString();
}

int Ambrel::refuseTimes(const QString &text)
{
    restoreTimesBeforeMessage();
    refuse(text);
    return -1;
}

void Ambrel::refuse(const QString &text)
{
    // The framework's error record alone (it logs the text): the error path's stop of the
    // still-alive timer and release of the run's claim are for failures of the run, not for a
    // message refused.
    PluginBase::slot_SendError(text);
}

int Ambrel::configureBeginTime()
{
    const boost::posix_time::ptime reference = referenceTimeOf(parser.recordingBeginTime);
    if (reference.is_not_a_date_time())
        return refuseTimes(
            QStringLiteral("Ambrel::configureBeginTime : referenceTime seems not to be a valid datetime."));
    if (resultDBManager && resultDBManager->rowIsCalculating)
        return refuseTimes(QStringLiteral("Ambrel::configureBeginTime : It seems that another instance of Veltri is "
                                          "already processing the same recording. "));
    // The offset applies between two blocks: it is queued behind the blocks already sent.
    const auto startAt = [this](double seconds) {
        if (!isCalculationThreadRunning())
            return;
        QMetaObject::invokeMethod(calcCore, [core = calcCore, seconds] { core->setStartOffset(seconds); },
                                  Qt::QueuedConnection);
    };
    // The window has its plots only once it is set up, and its set-up takes the selection from
    // the run's begin as it is then: a begin time before that leaves the window alone.
    const bool windowSetUp = window && isGUIInitialized;
    // A begin before any result moves the run's begin. The database thread notes the first
    // progress only when it comes to it, which may be after the restart; this object has it
    // before the block's acknowledgement. Progress while the database is lost stores nothing:
    // with the window, a run whose parameter block is still pending then has no result either,
    // and its begin moves too. Without the window a begin before any result moves the begin
    // alike: the blocks that follow come from the new begin on, and counted from the recording's
    // begin every result would be stored that much too early.
    const bool beforeAnyResult = resultDBManager && resultDBManager->parameterBlockPending && !isProgressReported;
    const bool nothingStored =
        beforeAnyResult || (resultDBManager && resultDBManager->parameterBlockPending && resultDBManager->databaseError);
    // A begin before the run's begin moves the run's begin as well: the calculation counts its
    // results from the new begin, and counted from the run's later begin every value would be
    // stored that much too late and the run end that much after the blocks. Every result of the
    // run lies after the new begin and is calculated anew.
    const boost::posix_time::ptime runBegin =
        resultDBManager ? resultDBManager->processedBeginNow() : boost::posix_time::ptime();
    const bool beforeTheRun = !runBegin.is_special() && reference < runBegin;
    if (!parser.isDatabaseStorageEnabled) {
        startAt(0.0f);
    } else if (beforeAnyResult || beforeTheRun || (parser.isGUIEnabled && nothingStored)) {
        emit sig_updateAbsoluteProcBegin(reference);
        startAt(0.0f);
        if (windowSetUp)
            window->setSelection(reference, reference, resultDBManager->rowIsCalculating);
    } else if (resultDBManager) {
        const boost::posix_time::ptime begin = resultDBManager->processedBeginNow();
        double offset = 0.0;
        if (!begin.is_not_a_date_time()) {
            const boost::posix_time::time_duration d = reference - begin;
            const double seconds =
                double(d.total_seconds()) + double(d.fractional_seconds()) / double(d.ticks_per_second());
            offset = std::max(0.0, seconds);
        }
        startAt(offset);
        if (parser.isGUIEnabled && windowSetUp)
            window->setSelection(begin, begin, resultDBManager->rowIsCalculating);
    }
    if (isPaused)
        isNewBeginTimeReceived = true;
    return 0;
}

int Ambrel::configureWindow()
{
    if (!parser.isGUIEnabled || !window) {
        fail(QStringLiteral("Ambrel::configureWindow : isGUIEnabled flag in initial config was set to false. Command "
                            "cannot be applied."));
        return -1;
    }
    // The set-up shows or hides the window as the start-up setting says: a configuration before
    // the set-up waits for it and is applied by it, instead of showing a window not set up yet
    // and being undone by the start-up setting.
    if (!isGUIInitialized) {
        isWindowConfigPending = true;
        return 0;
    }
    applyWindowConfig(window);
    return 0;
}

int Ambrel::configureHideWindow()
{
    if (!parser.isGUIEnabled || !window)
        return 0;
    // The set-up shows or hides the window as the start-up setting says: a message before the
    // set-up is the later word, so the set-up follows it instead of undoing it.
    if (!isGUIInitialized) {
        parser.isShowGUIOnStartUp = parser.isWindowShown;
        return 0;
    }
    applyHideWindowConfig(window, [this] { window->closeDlgExit(); });
    return 0;
}

int Ambrel::configureShowResults()
{
    if (!parser.isGUIEnabled || !window || parser.showResultsTime.isEmpty())
        return 0;
    // A window not set up yet has no plot to move: the time waits for the window's first show,
    // as a time given before it does.
    if (window->isInitialized)
        window->showResultsForTime(parser.showResultsTime);
    else
        window->cursorTimeToShow = parser.showResultsTime;
    return 0;
}

int Ambrel::configureIsFinished()
{
    if (parser.isGUIEnabled && window)
        window->isCalculationStopped = parser.isAnalysisFinished;
    return 0;
}

int Ambrel::configureSelectMarker()
{
    if (!window)
        return 0;
    MarkerTableViewICU *view = window->markerList->tableView();
    // Before the set-up there is no marker table to select in: the marker is not selected, as
    // for a time the table holds no marker of.
    return view ? view->selectMarkerAtTime(parser.selectedMarkerTime) : -1;
}

int Ambrel::configureAnalysisTimeRange()
{
    return 0;
}

int Ambrel::configureChannelSelector()
{
    return 0;
}
