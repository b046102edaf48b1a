// The spike plug-in's controller: configuration messages, data and results, the processed
// ranges, errors with the lost database, pause, continue and exit.
#include "KalvoCalc.h"

#include "KalvoCalcCore.h"
#include "KalvoWindow.h"
#include "ORVXMLValidator.h"
#include "PluginCommunication.h"
#include "PluginEEGLoader.h"
#include "ApplicationSubPath.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using boost::posix_time::ptime;

bool KalvoCalc::isDatabaseLossText(const QString &text)
{
    return text.contains(QLatin1String("Query failed"), Qt::CaseSensitive) ||
           text.contains(QLatin1String("Open database failed"), Qt::CaseInsensitive);
}

// --- messages ------------------------------------------------------------------------------------

int KalvoCalc::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    const BusyScope busy(this);
    if (isExiting) {
        fail(QStringLiteral("Plugin is being exited. Please do not send any more request to this plugin."));
        return -1;
    }
    // While a configuration waits for the processor, the events keep flowing: a message arriving
    // then would be parsed over the one being applied, so it waits its turn.
    if (m_waitingForProcessor) {
        m_pendingCalls.append({PendingCall::Message, messageType, xmlString, {}, {}});
        return 0;
    }
    if (isInitialConfig(messageType, xmlString)) {
        const QString schema = resolveApplicationSubPath(QStringLiteral("/Resources/")) +
                               QStringLiteral("Kalvo_initialconfig.xsd");
        if (ORVXMLValidator().validateXMLfile(xmlString.toUtf8(), schema) != 0) {
            refuse(QStringLiteral(
                "KalvoCalc::slot_pluginSpecificMessage - Error - Validation of pluginconfig-xml against schema file failed."));
            return -1;
        }
        // Refused before it is parsed: the parse would overwrite the configuration the run and
        // its calculation thread go on with (rate, channels, flags, analysis range), so the
        // refused message would still change what is analysed and stored.
        if (calcThread || initialized) {
            refuse(QStringLiteral("KalvoCalc::initPlugin : received a 'pluginSpecificMessage' with 'KalvoIntialConfig'. "
                                "Plugin is already initialized."));
            return -1;
        }
    }
    // The times a begin time or an analysis range refused for its values leave as they were.
    keepTimesBeforeMessage();
    int result;
    if (PluginBase::slot_pluginSpecificMessage(messageType, xmlString) != 0) {
        qCritical().noquote() << QStringLiteral("KalvoCalc::slot_pluginSpecificMessage - Function "
                                                "PluginBase::slot_pluginSpecificMessage(messageType, xmlString) "
                                                "returned with error.");
        result = -1;
    } else {
        result = isKnownMessageType(messageType, xmlString);
    }
    applyPendingCalls();
    return result;
}

void KalvoCalc::applyPendingCalls()
{
    // A call applied here may wait for the processor again: what arrives then goes behind the
    // calls still waiting, and that wait's own caller applies them.
    while (!m_waitingForProcessor && !m_pendingCalls.isEmpty() && !isExiting) {
        const PendingCall next = m_pendingCalls.takeFirst();
        switch (next.kind) {
        case PendingCall::Message:
            slot_pluginSpecificMessage(next.type, next.xml);
            break;
        case PendingCall::Pause:
            slot_pausePlugin();
            break;
        case PendingCall::Continue:
            slot_continuePlugin();
            break;
        case PendingCall::Data:
            slot_sendData(next.type, next.dimensions, next.data);
            break;
        }
    }
}

bool KalvoCalc::waitTillProcessorInitialized()
{
    if (processorConfigured)
        return true;
    // A processor whose creation failed is not waited for: none comes until another is asked for.
    m_waitingForProcessor = true;
    for (int pass = 0; pass < 600 && !processorConfigured && !isExiting && processorMayStillCome(); ++pass)
        waitAndProcessEvents(100);
    m_waitingForProcessor = false;
    if (processorConfigured)
        return true;
    if (!processorMayStillCome()) {
        fail(QStringLiteral("KalvoCalc::waitTillProcessorInitialized : the creation of Mavrel failed; the command "
                            "is not processed."));
        return false;
    }
    fail(QStringLiteral("KalvoCalc::waitTillProcessorInitialized : There is no answer from Kalvo Core for a too long time."));
    return false;
}

void KalvoCalc::finishBlockUnderWay()
{
    if (!calculationEnabled || parser.isEEGDataTransferFromOutside || !eegLoader || eegLoader->outstanding <= 0)
        return;
    eegLoader->held = true;
    const bool wasWaiting = m_waitingForProcessor;
    m_waitingForProcessor = true;
    for (int pass = 0; pass < 600 && eegLoader->outstanding > 0 && !isExiting; ++pass)
        waitAndProcessEvents(100);
    m_waitingForProcessor = wasWaiting;
    eegLoader->held = false;
    // A block still under way then belongs to the range before: once the new start has replaced
    // the reading (PluginEEGLoader::initializeDataSet), the block, its progress and its
    // acknowledgement are dropped when they come.
    if (eegLoader->outstanding > 0)
        qWarning().noquote() << QStringLiteral("KalvoCalc::finishBlockUnderWay - the block under way did not come back "
                                               "within 60 s; the new range is read without it.");
}

KalvoCalc::ResumeOnReturn::~ResumeOnReturn()
{
    calc->resumeStalledReading();
}

void KalvoCalc::resumeStalledReading()
{
    if (!eegLoader || !eegLoader->stalled || isExiting)
        return;
    eegLoader->stalled = false;
    PluginBase::slot_SendAcknowledge(QStringLiteral("sendData"));
}

int KalvoCalc::refuseTimes(const QString &text)
{
    restoreTimesBeforeMessage();
    refuse(text);
    return -1;
}

void KalvoCalc::refuse(const QString &text)
{
    // The framework's error record alone (it logs the text): the error path's stop of the timers
    // and release of the run's claim are for failures of the run, not for a message refused.
    PluginBase::slot_SendError(text);
}

bool KalvoCalc::getSecondsFromRanges(float &analysisBegin, float &analysisEnd, float &clusterBegin, float &clusterEnd)
{
    if (analysisBeginTime.is_special() || recordingBeginTime.is_special()) {
        fail(QStringLiteral("KalvoCalc::getSecondsFromRanges - the analysis or recording begin is not set."));
        return false;
    }
    analysisBegin = secondsAfterRecordingBegin(analysisBeginTime);
    analysisEnd = analysisEndTime.is_special() ? analysisBegin : secondsAfterRecordingBegin(analysisEndTime);
    clusterBegin = 0.0f;
    clusterEnd = recordingEndTime.is_special() ? 0.0f : secondsAfterRecordingBegin(recordingEndTime);
    return true;
}

int KalvoCalc::configureBeginTime()
{
    const ptime begin = KalvoResultConverter::timeFromText(parser.analysisBeginTime);
    if (begin.is_not_a_date_time()) {
        return refuseTimes(
            QStringLiteral("KalvoCalc::configureBeginTime : referenceTime seems not to be a valid datetime."));
    }
    if (reviewOnly)
        return 0;
    if (currentlyAnalyzedElsewhere) {
        return refuseTimes(QStringLiteral("KalvoCalc::configureBeginTime : It seems that another instance of Kalvo is "
                                          "already processing the same recording. "));
    }
    finishBlockUnderWay();
    const ResumeOnReturn resume{this};
    if (!parser.isDatabaseStorageEnabled) {
        if (calculationEnabled && isCalcThreadRunning())
            calcThread->resetTimes(0.0f, recordingBeginTime);
    } else if (calculationEnabled) {
        if (!analysisTimeRangeConfigured) {
            if (begin < recordingBeginTime) {
                return refuseTimes(QStringLiteral("KalvoCalc::configureBeginTime() - new begin time must lay behind the "
                                                  "recording begin time."));
            }
            if (!parser.recordingEndTime.isEmpty() && begin > recordingEndTime) {
                return refuseTimes(QStringLiteral("KalvoCalc::configureBeginTime() - new begin time must lay before the "
                                                  "recording end time."));
            }
        } else {
            if (begin < analysisBeginTime) {
                return refuseTimes(QStringLiteral("KalvoCalc::configureBeginTime() - new begin time must lay behind the "
                                                  "begin time of the analysis time range previously specified."));
            }
            const ptime end = KalvoResultConverter::timeFromText(parser.analysisEndTime);
            if (!parser.analysisEndTime.isEmpty() && end < begin) {
                return refuseTimes(QStringLiteral("KalvoCalc::configureBeginTime() - new begin time must lay before the "
                                                  "end time of the analysis time range previously specified."));
            }
        }
        analysisBeginTime = analysisEndTime = begin;
        const QString text = PluginDBManager::databaseTimeText(begin);
        const float seconds = secondsAfterRecordingBegin(begin);
        float a, e, cb, ce;
        if (!getSecondsFromRanges(a, e, cb, ce))
            return -1;
        {
            // Everything stored from the new begin on is deleted, so the stored ranges end there
            // too: a range still holding the deleted stretch would show it as analysed without a
            // spike. Results and ranges go in one transaction. Every spike from there on, however
            // long the recording: one left after the first week would be stored a second time.
            // Also without a pause (a new start going on from a begin time inside the seconds a
            // run stored before): the analysis from there finds those spikes again.
            PluginDBManager::WriteGroup group(pluginDBManager);
            if (!pluginDBManager.deleteResultsInRange(seconds, std::numeric_limits<float>::max(), sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: function "
                                            "pluginDBManager.deleteResultsInRange() returned with error."));
                return -1;
            }
            if (!pluginDBManager.cleanUpClusters(sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: function pluginDBManager.cleanUpClusters() "
                                            "returned with error."));
                return -1;
            }
            ProcessedRangeMap cut = processedRanges;
            cutRangesAt(cut, seconds, text);
            cut.emplace(seconds, s_ProcessedRange{-1, text, text, seconds, seconds});
            int opened = currentProcRangeID;
            if (!pluginDBManager.deleteProcRanges(sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: function pluginDBManager.deleteProcRanges() "
                                            "returned with error."));
                return -1;
            }
            if (!pluginDBManager.insertProcRanges(sessionWorkUpID, cut, opened)) {
                failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: function pluginDBManager.insertProcRanges() "
                                            "returned with error."));
                return -1;
            }
            if (!group.commit()) {
                failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: the cut processed ranges could not be "
                                            "stored."));
                return -1;
            }
            processedRanges = cut;
            currentProcRangeID = opened;
        }
        windowRangesChanged(true);
        if (!pluginDBManager.updateProcessedBeginTime(text, seconds, currentProcRangeID)) {
            failDatabase(QStringLiteral("KalvoCalc::configureBeginTime: function pluginDBManager.updateProcessedBeginTime() "
                                        "returned with error."));
            return -1;
        }
        lastDataAlreadyProcessed = 0.0f;
        setRangeEnd(ptime());
        if (isCalcThreadRunning())
            calcThread->resetTimes(0.0f, recordingBeginTime);
        windowProcessedUpTo(analysisBeginTime, analysisEndTime);
        windowCalculating();
    }
    if (!processorConfigured && !waitTillProcessorInitialized())
        return -1;
    if (calculationEnabled && !parser.isEEGDataTransferFromOutside) {
        const int reading = startOwnReading(analysisBeginTime, eegLoader->requestedEnd,
                                            QStringLiteral("configureBeginTime"));
        if (reading < 0)
            return -1;
        if (reading == 1) {
            calculatedSeconds = double((eegLoader->params.beginTime - eegLoader->dataSetBeginTime).total_microseconds()) /
                                1e6;
            configureIsFinished();
            if (!parser.isGUIEnabled)
                requestExit();
        }
    }
    if (isPaused)
        newBeginTimeReceived = true;
    return 0;
}

void KalvoCalc::setRangeEnd(const ptime &end)
{
    m_rangeEnd = end;
    if (calculationEnabled && calcThread)
        calcThread->setRangeEnd(end);
}

void KalvoCalc::holdOpenedRangeAsStored()
{
    for (auto &entry : processedRanges) {
        s_ProcessedRange &r = entry.second;
        if (r.procRangeID == currentProcRangeID && currentProcRangeID > 0) {
            r.rangeEnd = r.rangeBegin;
            r.rangeEndStr = r.rangeBeginStr;
        }
    }
}

void KalvoCalc::mergeAnalysisRange(ProcessedRangeMap &ranges, float a, float e, const QString &tb, const QString &te)
{
    ranges.emplace(a, s_ProcessedRange{-1, tb, te, a, e});
    std::vector<std::pair<float, s_ProcessedRange>> pieces;
    for (auto it = ranges.begin(); it != ranges.end();) {
        const s_ProcessedRange &r = it->second;
        if (r.procRangeID != -1 && r.rangeBegin >= a && r.rangeEnd <= e)
            it = ranges.erase(it);
        else
            ++it;
    }
    for (auto &entry : ranges) {
        s_ProcessedRange &r = entry.second;
        if (r.procRangeID != -1 && r.rangeBegin <= a && r.rangeEnd >= e) {
            pieces.emplace_back(e, s_ProcessedRange{-2, te, r.rangeEndStr, e, r.rangeEnd});
            r.rangeEnd = a;
            r.rangeEndStr = tb;
        }
    }
    for (auto &piece : pieces)
        ranges.emplace(piece.first, piece.second);
    for (auto it = ranges.begin(); it != ranges.end();) {
        if (std::fabs(it->second.rangeEnd - it->second.rangeBegin) < 0.1f)
            it = ranges.erase(it);
        else
            ++it;
    }
    for (auto &entry : ranges) {
        s_ProcessedRange &r = entry.second;
        if (r.procRangeID == -1)
            continue;
        if (r.rangeEnd > a && r.rangeEnd < e) {
            r.rangeEnd = a;
            r.rangeEndStr = tb;
        }
        if (r.rangeBegin > a && r.rangeBegin < e) {
            r.rangeBegin = e;
            r.rangeBeginStr = te;
        }
    }
}

void KalvoCalc::cutRangesAt(ProcessedRangeMap &ranges, float s, const QString &t)
{
    for (auto it = ranges.begin(); it != ranges.end();) {
        s_ProcessedRange &r = it->second;
        if (r.rangeEnd > s) {
            r.rangeEnd = s;
            r.rangeEndStr = t;
        }
        if (r.rangeBegin >= s || std::fabs(r.rangeEnd - r.rangeBegin) < 0.1f)
            it = ranges.erase(it);
        else
            ++it;
    }
}

int KalvoCalc::updateProRangesForNewRecording()
{
    if (isCalcThreadRunning())
        calcThread->resetTimes(0.0f, recordingBeginTime);
    analysisBeginTime = KalvoResultConverter::timeFromText(parser.analysisBeginTime);
    analysisEndTime = parser.analysisEndTime.isEmpty() ? analysisBeginTime
                                                      : KalvoResultConverter::timeFromText(parser.analysisEndTime);
    processedRanges.clear();
    const float begin = std::max(0.0f, secondsAfterRecordingBegin(analysisBeginTime));
    processedRanges.emplace(begin, s_ProcessedRange{-1, parser.analysisBeginTime, parser.analysisEndTime, begin,
                                                    secondsAfterRecordingBegin(analysisEndTime)});
    if (!pluginDBManager.updateProcRangesForNewRecording(processedRanges, currentProcRangeID, sessionWorkUpID)) {
        fail(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                            "pluginDBManager.updateProcRangesForNewRecording() returned with error. Errormessage: ") +
             pluginDBManager.m_lastError);
        return -1;
    }
    holdOpenedRangeAsStored();
    if (parser.isDatabaseStorageEnabled && !currentlyAnalyzedElsewhere && !reviewOnly)
        updatePluginIsCalculatingState(true, pluginDBManager.aliveNow());
    return 0;
}

int KalvoCalc::configureAnalysisTimeRange()
{
    const ptime begin = KalvoResultConverter::timeFromText(parser.analysisBeginTime);
    if (begin.is_not_a_date_time()) {
        return refuseTimes(QStringLiteral("KalvoCalc::configureAnalysisTimeRange : specified analysis begin time seems "
                                          "not to be a valid datetime."));
    }
    // An end that is no time, or one before the begin, gives no range to delete and analyse again:
    // such a range is refused before the stored ranges and spikes change.
    const ptime end =
        parser.analysisEndTime.isEmpty() ? begin : KalvoResultConverter::timeFromText(parser.analysisEndTime);
    if (end.is_not_a_date_time()) {
        return refuseTimes(QStringLiteral("KalvoCalc::configureAnalysisTimeRange : specified analysis end time seems "
                                          "not to be a valid datetime."));
    }
    if (end < begin) {
        return refuseTimes(QStringLiteral("KalvoCalc::configureAnalysisTimeRange : the analysis time range ends before "
                                          "it begins; it is not analysed."));
    }
    if (currentlyAnalyzedElsewhere) {
        return refuseTimes(QStringLiteral("KalvoCalc::configureAnalysisTimeRange : It seems that another instance of "
                                          "Kalvo is already processing the same recording. "));
    }
    finishBlockUnderWay();
    const ResumeOnReturn resume{this};
    if (parser.isDatabaseStorageEnabled && calculationEnabled) {
        std::optional<PluginDBManager::WriteGroup> ranges;
        if (isNewRecording) {
            if (updateProRangesForNewRecording() != 0) {
                qCritical().noquote() << QStringLiteral("KalvoCalc::configureAnalysisTimeRange() - function "
                                                        "updateProRangesForNewRecording() has returned with error.");
                return -1;
            }
            if (windowReady())
                kalvoWindow->updateCurrentProcRange(analysisBeginTime, analysisEndTime);
        } else {
            // The merge drops a range shorter than 0.1 s, the new one too: the run would be left
            // without an open range, its progress written to none, and its deletion would take
            // none of the spikes that the new analysis then stores a second time. Such a range
            // is refused before anything changes; the seconds are counted from the base the
            // ranges are held in once the analysis begin is placed. A range without an end
            // goes on as before.
            if (!parser.analysisEndTime.isEmpty() && !recordingBeginTime.is_special()) {
                const ptime base = std::min(begin, recordingBeginTime);
                const auto secondsAfterBase = [&base](const ptime &t) {
                    const qint64 micro = (t - base).total_microseconds();
                    return float(double(micro / 1000000) + double(micro % 1000000) / 1000000.0);
                };
                if (std::fabs(secondsAfterBase(end) - secondsAfterBase(begin)) < 0.1f) {
                    return refuseTimes(QStringLiteral("KalvoCalc::configureAnalysisTimeRange : the analysis time range "
                                                      "is shorter than 0.1 s; it is not analysed."));
                }
            }
            analysisBeginTime = begin;
            analysisEndTime = end;
            if (analysisBeginTime < recordingBeginTime) {
                const float shift = secondsAfterRecordingBegin(recordingBeginTime) -
                                    secondsAfterRecordingBegin(analysisBeginTime);
                if (!pluginDBManager.updateMarkerBeginAndEndTime(shift, sessionWorkUpID)) {
                    failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                                                "pluginDBManager.updateMarkerBeginAndEndTime() returned with error."));
                    return -1;
                }
                recordingBeginTime = analysisBeginTime;
                ProcessedRangeMap shifted;
                for (auto &entry : processedRanges) {
                    s_ProcessedRange r = entry.second;
                    r.rangeBegin += shift;
                    r.rangeEnd += shift;
                    shifted.emplace(entry.first + shift, r);
                }
                processedRanges = shifted;
            }
            const float a = std::max(0.0f, secondsAfterRecordingBegin(analysisBeginTime));
            const float e = secondsAfterRecordingBegin(analysisEndTime);
            ProcessedRangeMap working = processedRanges;
            mergeAnalysisRange(working, a, e, parser.analysisBeginTime, parser.analysisEndTime);
            if (isCalcThreadRunning())
                calcThread->resetTimes(0.0f, recordingBeginTime);
            processedRanges = working;
            // The ranges are replaced and the range's results deleted in one transaction: a run
            // left without ranges could not be opened again.
            ranges.emplace(pluginDBManager);
            if (!pluginDBManager.deleteProcRanges(sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                                            "pluginDBManager.deleteProcRanges() returned with error."));
                return -1;
            }
            int opened = -1;
            if (!pluginDBManager.insertProcRanges(sessionWorkUpID, processedRanges, opened)) {
                failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                                            "pluginDBManager.insertProcRanges() returned with error."));
                return -1;
            }
            // Without a new range stored (the merge drops one shorter than 0.1 s, and nothing is
            // stored while the database is lost) the range open before stays the current one.
            if (opened != -1) {
                currentProcRangeID = opened;
                holdOpenedRangeAsStored();
            }
        }
        // The deletion below takes the spikes beginning before the range's end only: the blocks'
        // seconds after it keep the spikes stored and the processed range they belong to.
        setRangeEnd(parser.analysisEndTime.isEmpty() ? ptime() : analysisEndTime);
        float a, e, cb, ce;
        if (!getSecondsFromRanges(a, e, cb, ce))
            return -1;
        if (!pluginDBManager.deleteResultsInRange(a, e, sessionWorkUpID)) {
            failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                                        "pluginDBManager.deleteResultsInRange() returned with error."));
            return -1;
        }
        if (!pluginDBManager.cleanUpClusters(sessionWorkUpID)) {
            failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function pluginDBManager.cleanUpClusters() "
                                        "returned with error."));
            return -1;
        }
        if (ranges && !ranges->commit()) {
            failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: the new processed ranges could not be "
                                        "stored."));
            return -1;
        }
        if (windowReady()) {
            if (!pluginDBManager.updateLastResultTimeStamp(PluginDBManager::localNow(), sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::configureAnalysisTimeRange: function "
                                            "pluginDBManager.updateLastResultTimeStamp() returned with error."));
                return -1;
            }
            windowRangesChanged(true);
            kalvoWindow->updateCurrentProcRange(analysisBeginTime, analysisBeginTime);
            kalvoWindow->setProgressMaximum(analysisBeginTime, analysisEndTime);
        }
        lastDataAlreadyProcessed = 0.0f;
        if (!currentlyAnalyzedElsewhere && !reviewOnly)
            updatePluginIsCalculatingState(true, pluginDBManager.aliveNow());
        windowCalculating();
    }
    // A review-only run has no calculation: no processor is ever made for it to wait for.
    if (calculationEnabled && !processorConfigured && !waitTillProcessorInitialized())
        return -1;
    if (calculationEnabled && !parser.isEEGDataTransferFromOutside) {
        const int reading = startOwnReading(analysisBeginTime, analysisEndTime,
                                            QStringLiteral("configureAnalysisTimeRange"));
        if (reading < 0)
            return -1;
        if (reading == 1 && !parser.isGUIEnabled)
            requestExit();
    }
    analysisTimeRangeConfigured = true;
    return 0;
}

int KalvoCalc::configureWindow()
{
    if (!parser.isGUIEnabled) {
        fail(QStringLiteral("KalvoCalc::configureWindow : isGUIEnabled flag in initial config was set to false. Command "
                            "cannot be applied."));
        return -1;
    }
    if (kalvoWindow)
        applyWindowConfig(kalvoWindow);
    return 0;
}

// --- data and results ----------------------------------------------------------------------------

int KalvoCalc::slot_sendData(QString dataType, QVector<int> dimensions, QByteArray data)
{
    const BusyScope busy(this);
    if (m_waitingForProcessor) {
        m_pendingCalls.append({PendingCall::Data, dataType, QString(), dimensions, data});
        return 0;
    }
    // After a pause the block waits for the new processor's configuration: a block sent to a
    // processor that is still being made or configured would be refused by it.
    int result = -1;
    if (isExiting || !calculationEnabled || !calcThread || processorConfigured || waitTillProcessorInitialized())
        result = takeBlock(dataType, dimensions, data);
    applyPendingCalls();
    return result;
}

int KalvoCalc::takeBlock(const QString &dataType, const QVector<int> &dimensions, const QByteArray &data)
{
    // A block from outside while the plug-in reads the recording itself, or while another
    // instance calculates the run, is refused by the framework; so is one of another type, other
    // dimensions or a size its dimensions do not give. It opens no range and deletes nothing.
    const bool wellFormed = blockRefusal(dataType, dimensions, data).isEmpty();
    // A block whose channels are not those of the initial configuration is refused for itself,
    // as a malformed one is: the runner would refuse it, and its error would end the still-alive
    // stamp and release the run's claim while the blocks after it are calculated as before.
    const int configured = int(parser.channelList.size());
    if (!isExiting && calcThread && !isAnotherInstanceRunning && wellFormed && dimensions.at(1) != configured) {
        refuse(QStringLiteral("unknownError: KalvoCalc::slot_sendData : a block of %1 channels does not fit the %2 "
                              "channels of the initial configuration; the block is not processed.")
                   .arg(dimensions.at(1))
                   .arg(configured));
        return -1;
    }
    if (!m_receivedData && !isAnotherInstanceRunning && parser.isDatabaseStorageEnabled && calculationEnabled &&
        parser.isEEGDataTransferFromOutside && wellFormed) {
        float a, b, c, d;
        if (!getSecondsFromRanges(a, b, c, d)) {
            qCritical().noquote() << QStringLiteral("KalvoCalc::slot_sendData: function getSecondsFromRanges() returned "
                                                    "with error.");
            return -1;
        }
        if (a != 0.0f && b != 0.0f && !pluginDBManager.deleteResultsInRange(a, b, sessionWorkUpID)) {
            failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function pluginDBManager.deleteResultsInRange() returned "
                                        "with error."));
            return -1;
        }
        if (a != 0.0f && b != 0.0f && !pluginDBManager.cleanUpClusters(sessionWorkUpID)) {
            failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function pluginDBManager.cleanUpClusters() returned with "
                                        "error."));
            return -1;
        }
        // A range opened since the recovery is the one the block goes on.
        if (currentProcRangeID != -1)
            m_recoveredBeforeData = false;
        if (currentProcRangeID == -1 && !m_recoveredBeforeData) {
            // The run starts over at the recording's begin: what earlier runs stored would be
            // found again, so it goes with the ranges it belonged to. One transaction: a run
            // left without ranges could not be opened again.
            PluginDBManager::WriteGroup startOver(pluginDBManager);
            if (!pluginDBManager.deleteProcRanges(sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function pluginDBManager.deleteProcRanges() "
                                            "returned with error."));
                return -1;
            }
            // Every spike of the run, however long the recording: one left after the first week
            // would be stored a second time by the new analysis.
            if (!pluginDBManager.deleteResultsInRange(0.0f, std::numeric_limits<float>::max(), sessionWorkUpID) ||
                !pluginDBManager.cleanUpClusters(sessionWorkUpID)) {
                failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function pluginDBManager.deleteResultsInRange() "
                                            "returned with error."));
                return -1;
            }
            const QString text = parser.recordingBeginTime;
            if (!pluginDBManager.insertProcRange(sessionWorkUpID, text, currentProcRangeID)) {
                failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function pluginDBManager.insertProcRange() returned "
                                            "with error."));
                return -1;
            }
            if (!startOver.commit()) {
                failDatabase(QStringLiteral("KalvoCalc::slot_sendData: the new processed range could not be stored."));
                return -1;
            }
            isNewRecording = true;
            processedRanges.clear();
            processedRanges.emplace(0.0f, s_ProcessedRange{currentProcRangeID, text, text, 0.0f, 0.0f});
            if (windowReady()) {
                if (!pluginDBManager.updateLastResultTimeStamp(PluginDBManager::localNow(), sessionWorkUpID)) {
                    failDatabase(QStringLiteral("KalvoCalc::slot_sendData: function "
                                                "pluginDBManager.updateLastResultTimeStamp() returned with error."));
                    return -1;
                }
                windowRangesChanged(true);
                kalvoWindow->updateCurrentProcRange(analysisBeginTime, analysisBeginTime);
                kalvoWindow->setProgressMaximum(recordingBeginTime, recordingEndTime);
            }
        }
    }
    // New spikes arrive: their comments are edited once the analysis is finished.
    setCommentEditable(false);
    if (wellFormed)
        m_receivedData = true;
    return PluginBase::slot_sendData(dataType, dimensions, data);
}

void KalvoCalc::slot_processorStarted(bool success)
{
    const bool last = startedProcessorIsLast();
    if (!success) {
        fail(QStringLiteral("KalvoCalc::slot_processorStarted : creation of Mavrel failed."));
        return;
    }
    // A pause asked for another processor since: this one is already being destroyed, and the
    // configuration goes to the last one when it reports.
    if (!last)
        return;
    if (!calcThread) {
        fail(QStringLiteral("KalvoCalc::slot_processorStarted : calcThread is NULL, unable to create Mavrel."));
        return;
    }
    processor = calcThread->processorHandle();
    if (!processor) {
        fail(QStringLiteral("KalvoCalc::slot_processorStarted : Mavrel in calculation thread iis NULL."));
        return;
    }
    emit sig_configureProcessor();
}

void KalvoCalc::slot_processorConfigured()
{
    // The configuration of a processor that a pause has replaced since does not count.
    if (configuredProcessorIsCurrent())
        processorConfigured = true;
}

void KalvoCalc::slot_processorDestroyed()
{
    processor = nullptr;
    calcThread = nullptr;
    if (kalvoWindow)
        kalvoWindow->finishPreProc();
}

void KalvoCalc::slot_cleanedCalcCore()
{
    processor = nullptr;
}

void KalvoCalc::slot_sendSpikeMarkers(QString message)
{
    // A block of a replaced reading: the new range sends the spikes of that EEG itself, so the
    // client would list them twice.
    if (eegLoader && eegLoader->staleBlocks > 0)
        return;
    slot_sendMarker(message);
}

void KalvoCalc::slot_storeMarkerInDatabase(std::vector<s_KalvoResultMarker> resultMarkers)
{
    if (!parser.isDatabaseStorageEnabled)
        return;
    // The spikes of a block that the calculation still had when a new range or begin replaced its
    // reading: the new range's deletion has passed already, and the new range analyses that EEG
    // itself, so storing them would hold some of its spikes twice.
    if (eegLoader && eegLoader->staleBlocks > 0) {
        qWarning().noquote() << QStringLiteral("KalvoCalc::slot_storeMarkerInDatabase - the spikes of a block of the "
                                               "reading replaced are dropped.");
        return;
    }
    if (!pluginDBManager.storeResult(std::move(resultMarkers), sessionWorkUpID)) {
        // A database that is there but cannot take the spikes (its "Spike-Kalvo" type missing):
        // no processed second may be claimed from now on, or the period would never be analysed
        // again once the type is added.
        if (!pluginDBManager.m_databaseLost)
            resultsRefused = true;
        failDatabase(QStringLiteral("KalvoCalc::slot_storeMarkerInDatabase: function pluginDBManager.storeResult() "
                                    "returned with error."));
    }
}

void KalvoCalc::slot_storeParameterBlock(QString parameterBlock)
{
    if (!parser.isDatabaseStorageEnabled)
        return;
    if (!pluginDBManager.storeParameterBlock(parameterBlock, sessionWorkUpID)) {
        failDatabase(QStringLiteral("KalvoCalc::slot_storeParameterBlock: function pluginDBManager.storeParameterBlock() "
                                    "returned with error."));
        return;
    }
    if (parser.isGUIEnabled && isNewRecording && !isPaused)
        initWindow(analysisBeginTime, analysisBeginTime, analysisEndTime,
                   QStringLiteral("Gorvane::slot_storeParameterBlock() - initialization of KalvoWindow failed."));
}

void KalvoCalc::slot_updateActProcEnd(double dataAlreadyProcessed)
{
    // The progress of a block that the calculation still had when a new range or begin replaced
    // its reading counts for the range before, not for the new one.
    if (eegLoader && eegLoader->staleBlocks > 0) {
        qWarning().noquote() << QStringLiteral("KalvoCalc::slot_updateActProcEnd - the progress of a block of the reading "
                                               "replaced is dropped.");
        return;
    }
    const double delta = dataAlreadyProcessed - lastDataAlreadyProcessed;
    if (databaseLost || resultsRefused) {
        discardedSeconds = delta;
        return;
    }
    lastDataAlreadyProcessed = dataAlreadyProcessed;
    if (dataAlreadyProcessed > 0.0f)
        isNewRecording = false;
    if (analysisBeginTime.is_not_a_date_time())
        return;
    if (currentProcRangeID <= 0) {
        if (!pluginDBManager.getProcRangesForSessionWorkedUp(sessionWorkUpID, processedRanges)) {
            discardedSeconds = delta;
            failDatabase(QStringLiteral("KalvoCalc::slot_updateActProcEnd: function "
                                        "pluginDBManager.getProcRangesForSessionWorkedUp() returned with error."));
            return;
        }
        // After a loss the new range begins where the stored seconds and the discarded ones end;
        // before the first block nothing was stored, and it begins at the analysis begin.
        const ptime storedEnd = m_recoveredBeforeData ? analysisBeginTime : analysisEndTime;
        m_recoveredBeforeData = false;
        if (!storedEnd.is_special())
            analysisBeginTime = storedEnd + boost::posix_time::microseconds(qint64(discardedSeconds * 1e6));
        const QString text = PluginDBManager::databaseTimeText(analysisBeginTime);
        const float seconds = secondsAfterRecordingBegin(analysisBeginTime);
        if (!pluginDBManager.insertProcRange(sessionWorkUpID, text, currentProcRangeID)) {
            discardedSeconds = delta;
            failDatabase(QStringLiteral("KalvoCalc::slot_updateActProcEnd: function pluginDBManager.insertProcRange() "
                                        "returned with error."));
            return;
        }
        if (!pluginDBManager.updateProcessedBeginTime(text, seconds, currentProcRangeID)) {
            discardedSeconds = delta;
            failDatabase(QStringLiteral("KalvoCalc::slot_updateActProcEnd: function "
                                        "pluginDBManager.updateProcessedBeginTime() returned with error."));
            return;
        }
        processedRanges.emplace(seconds, s_ProcessedRange{currentProcRangeID, text, text, seconds, seconds});
        windowRangesChanged(true);
        // The new range begins after the seconds whose results were discarded; the block just
        // processed is stored, so its seconds are the range's first, and later values count on
        // from them.
        const double carried = std::max(0.0, delta - discardedSeconds);
        // Those seconds are placed now: a later range (a recovery message with no loss before
        // it) begins where this one ends.
        discardedSeconds = 0.0f;
        lastDataAlreadyProcessed = carried;
        if (calculationEnabled && calcThread)
            calcThread->resetTimes(carried, recordingBeginTime, true);
        if (carried <= 0.0f)
            return;
        dataAlreadyProcessed = carried;
    }
    const qint64 micro = qint64(std::llround(dataAlreadyProcessed * 1e6));
    analysisEndTime = analysisBeginTime + boost::posix_time::microseconds(micro);
    // An end past the calendar's last second (a recording beginning late in 9999) has no text
    // to be stored as.
    if (analysisEndTime.is_not_a_date_time() || analysisEndTime > ptime(boost::posix_time::max_date_time)) {
        fail(QStringLiteral("KalvoCalc::slot_updateActProcEnd - processed time not updated as calculated processedEntime "
                            "would be invalid."));
        return;
    }
    // Blocks running on past the range's end: their spikes after it were left out, so the
    // range's processed seconds end there. Nor do they reach past the recorded end that the
    // initial configuration names: what a client feeds after it (the calculation server's 75 s,
    // the recording data provider's block past the file's end) are zeros that only flush the
    // module's batches, no EEG that was recorded.
    double processed = lastDataAlreadyProcessed;
    ptime bound = m_rangeEnd;
    ptime recordedEnd = parser.recordingEndTime.isEmpty() ? ptime()
                                                          : KalvoResultConverter::timeFromText(parser.recordingEndTime);
    // Reading the recording itself, the blocks past the end its header gives hold only the zeros
    // the provider fills them with, whether the configuration names that end or not.
    if (!parser.isEEGDataTransferFromOutside && eegLoader && !eegLoader->recordingEndTime.is_special() &&
        (recordedEnd.is_special() || eegLoader->recordingEndTime < recordedEnd))
        recordedEnd = eegLoader->recordingEndTime;
    if (!recordedEnd.is_special() && (bound.is_special() || recordedEnd < bound))
        bound = recordedEnd;
    if (!bound.is_special() && analysisEndTime > bound) {
        analysisEndTime = std::max(analysisBeginTime, bound);
        processed = double((analysisEndTime - analysisBeginTime).total_microseconds()) / 1e6;
    }
    if (recordingEndTime.is_special() || analysisEndTime > recordingEndTime)
        recordingEndTime = analysisEndTime;
    windowProcessedUpTo(analysisBeginTime, analysisEndTime);
    const float end = float(processed + double(secondsAfterRecordingBegin(analysisBeginTime)));
    const QString text = PluginDBManager::databaseTimeText(analysisEndTime);
    for (auto &entry : processedRanges)
        if (entry.second.procRangeID == currentProcRangeID) {
            entry.second.rangeEnd = end;
            entry.second.rangeEndStr = text;
        }
    if (!pluginDBManager.updateProcessedEndTime(text, end, currentProcRangeID)) {
        discardedSeconds = delta;
        failDatabase(QStringLiteral("KalvoCalc::slot_updateActProcEnd: function pluginDBManager.updateProcessedEndTime() "
                                    "returned with error."));
    }
}

void KalvoCalc::slot_updateStillAliveTimeOut()
{
    if (parser.isDatabaseStorageEnabled && !currentlyAnalyzedElsewhere && !reviewOnly)
        updatePluginIsCalculatingState(true, pluginDBManager.aliveNow());
}

void KalvoCalc::slot_requestForNewResults()
{
    ProcessedRangeMap read;
    if (!pluginDBManager.getProcRangesForSessionWorkedUp(sessionWorkUpID, read)) {
        failDatabase(QStringLiteral("KalvoCalc::slot_requestForNewResults: function "
                                    "pluginDBManager.getProcRangesForSessionWorkedUp() returned with error."));
        return;
    }
    int noted = -1;
    if (read.size() == processedRanges.size()) {
        for (auto r = read.begin(), p = processedRanges.begin(); r != read.end(); ++r, ++p)
            if (std::fabs(r->second.rangeEnd - p->second.rangeEnd) > 0.1f) {
                noted = r->second.procRangeID;
                analysisBeginTime = KalvoResultConverter::timeFromText(r->second.rangeBeginStr);
                analysisEndTime = KalvoResultConverter::timeFromText(r->second.rangeEndStr);
                processedRanges = read;
                break;
            }
    } else if (read.size() > processedRanges.size()) {
        const s_ProcessedRange last = read.rbegin()->second;
        noted = last.procRangeID;
        analysisBeginTime = KalvoResultConverter::timeFromText(last.rangeBeginStr);
        analysisEndTime = KalvoResultConverter::timeFromText(last.rangeEndStr);
        processedRanges = read;
    }
    if (noted != -1) {
        currentProcRangeID = noted;
        windowRangesChanged(false);
        windowProcessedUpTo(analysisBeginTime, analysisEndTime);
    }
}

void KalvoCalc::updatePluginIsCalculatingState(bool isCalculating, const ptime &time)
{
    if (!parser.isDatabaseStorageEnabled || parser.connectionArgs.hostOrFolder.isEmpty())
        return;
    if (!pluginDBManager.updateCalculatingState(isCalculating, time, sessionWorkUpID))
        failDatabase(QStringLiteral("KalvoCalc::updatePluginIsCalculatingState: function "
                                    "pluginDBManager.updateCalculatingState() returned with error."));
}

// --- errors, recovery, pause and exit ------------------------------------------------------------

void KalvoCalc::slot_SendError(QString text)
{
    if (databaseLost && text.contains(QLatin1String("Query failed"), Qt::CaseSensitive))
        return;
    if (isDatabaseLossText(text)) {
        discardedSeconds = 0.0f;
        databaseLost = true;
        qCritical().noquote() << QStringLiteral(
            "A database error was detected. Kalvo assumes database loss and discards all results.");
    }
    if (parser.isDatabaseStorageEnabled) {
        pluginDBManager.m_databaseLost = databaseLost;
        if (databaseLost) {
            pluginDBManager.m_lastError = QStringLiteral("Query failed");
        } else if (pluginDBManager.isSqlServer()) {
            pluginDBManager.m_lastError.clear();
            if (!pluginDBManager.reconnect())
                slot_SendError(pluginDBManager.m_lastError);
        }
    }
    if (databaseLost && parser.isGUIEnabled && kalvoWindow)
        kalvoWindow->setDatabaseLost(true);
    stillAliveTimer.stop();
    parameterBlockTimer.stop();
    if (newResultsTimer && (currentlyAnalyzedElsewhere || reviewOnly))
        newResultsTimer->stop();
    if (parser.isDatabaseStorageEnabled && !currentlyAnalyzedElsewhere && !reviewOnly && !databaseLost)
        updatePluginIsCalculatingState(false, ptime());
    PluginBase::slot_SendError(text);
}

int KalvoCalc::configureDatabaseIsRecovered()
{
    qWarning().noquote() << QStringLiteral("Kalvo was informed that a previous database loss has been recovered. Kalvo "
                                           "will not discard results anymore.");
    databaseLost = false;
    if (parser.isDatabaseStorageEnabled) {
        pluginDBManager.m_databaseLost = false;
        if (pluginDBManager.isSqlServer()) {
            pluginDBManager.m_lastError.clear();
            if (!pluginDBManager.reconnect()) {
                slot_SendError(pluginDBManager.m_lastError);
                return 0;
            }
        }
        if (!pluginDBManager.updateLastResultTimeStamp(PluginDBManager::localNow(), sessionWorkUpID)) {
            failDatabase(QStringLiteral("KalvoCalc::configureDatabaseIsRecovered: function "
                                        "pluginDBManager.updateLastResultTimeStamp() returned with error."));
            return -1;
        }
    }
    if (parser.isGUIEnabled && kalvoWindow)
        kalvoWindow->setDatabaseLost(false);
    // Whether the open range has stored no second yet (its end is then its begin, whatever the
    // configured end says), whichever way the blocks come.
    m_recoveredBeforeData = currentProcRangeID > 0 && lastDataAlreadyProcessed <= 0.0f;
    currentProcRangeID = -1;
    stillAliveTimer.start();
    if (newResultsTimer && (currentlyAnalyzedElsewhere || reviewOnly))
        newResultsTimer->start();
    return 0;
}

int KalvoCalc::slot_pausePlugin()
{
    if (!parser.isEEGDataTransferFromOutside)
        return -1;
    if (m_waitingForProcessor) {
        m_pendingCalls.append({PendingCall::Pause, QString(), QString(), {}, {}});
        return 0;
    }
    emit sig_cleanCalcCore();
    processorConfigured = false;
    processor = nullptr;
    requestProcessor();
    if (parser.isGUIEnabled && !reviewOnly && kalvoWindow)
        kalvoWindow->exitWithoutQuestions = true;
    currentProcRangeID = -1;
    isPaused = true;
    newBeginTimeReceived = false;
    qWarning().noquote() << QStringLiteral("KalvoCalc::pausePlugin : Kalvo has been paused.");
    return 0;
}

int KalvoCalc::slot_continuePlugin()
{
    if (!parser.isEEGDataTransferFromOutside)
        return -1;
    // A continue that follows a begin time still waiting for the new processor belongs after it.
    if (m_waitingForProcessor) {
        m_pendingCalls.append({PendingCall::Continue, QString(), QString(), {}, {}});
        return 0;
    }
    if (!isPaused) {
        refuse(QStringLiteral("KalvoCalc::continuePlugin : Kalvo is not in pause state."));
        return -1;
    }
    if (!newBeginTimeReceived) {
        refuse(QStringLiteral("KalvoCalc::continuePlugin : Kalvo didn't receive a new begin time."));
        return -1;
    }
    if (parser.isGUIEnabled && !reviewOnly && kalvoWindow)
        kalvoWindow->exitWithoutQuestions = false;
    isPaused = false;
    newBeginTimeReceived = false;
    lastDataAlreadyProcessed = 0.0f;
    slot_updateActProcEnd(0.0f);
    qWarning().noquote() << QStringLiteral("KalvoCalc::continuePlugin : Kalvo has been resumed.");
    return 0;
}

void KalvoCalc::slot_exitPlugin()
{
    isExiting = true;
    if (calculationEnabled && calcThread) {
        calcThread->setExiting();
        emit sig_destroyProcessor();
    }
    stillAliveTimer.stop();
    parameterBlockTimer.stop();
    if (parser.isDatabaseStorageEnabled && !currentlyAnalyzedElsewhere && !reviewOnly)
        updatePluginIsCalculatingState(false, ptime());
    if (parser.isGUIEnabled && kalvoWindow)
        kalvoWindow->saveSettings();
    if (reviewOnly)
        emit sig_exitReviewOnly();
    qWarning().noquote() << QStringLiteral("KalvoCalc exitPlugin(): plugin with targetID = ") +
                                QString::number(targetID) + QStringLiteral(" is finished.");
    // Without a calculation thread (no initial configuration taken) no thread end leads to the
    // program's end: it ends at once.
    if (!calcThread && !reviewOnly)
        deleteWhenIdle();
}
