// The spike plug-in's controller, the review window's side: creating, initialising and showing
// the window, keeping it informed of the processed ranges and of a lost database, and the window
// messages of the parent (hide, window, select marker, finished).
#include "KalvoCalc.h"

#include "KalvoCalcCore.h"
#include "KalvoWindow.h"
#include "SpikeTableViews.h"
#include "SpikeTablesWidget.h"

#include <QDebug>

using boost::posix_time::ptime;

namespace {

// Serves both as the text put in front of the end time and as the mark at which
// updateWindowTitle() cuts the old title, so both uses have to stay identical.
const QString kEndTimeSeparator = QStringLiteral(" - current endtime: ");

}  // namespace

int KalvoCalc::createUI()
{
    // The nothrow form returns null when memory runs out, which is what the check below relies on;
    // a plain new would throw instead.
    kalvoWindow = new (std::nothrow) KalvoWindow();
    if (!kalvoWindow) {
        qCritical().noquote() << QStringLiteral("KalvoCalc::createUI - unable to allocate object.");
        return -1;
    }
    kalvoWindow->setWindowFlags(kalvoWindow->windowFlags() | Qt::Window);
    kalvoWindow->setWindowTitle(parser.windowTitle.isEmpty()
                                    ? QStringLiteral("Kalvo - not for clinical use")
                                    : QStringLiteral("Kalvo - not for clinical use - ") + parser.windowTitle);
    if (parser.isShowGUIOnStartUp) {
        bringWindowUp(kalvoWindow);
        forceWindowToForeground(kalvoWindow->winId());
        // Changing the flags of a visible Qt window hides it, hence the second bringWindowUp()
        // after the stay-on-top flag is cleared.
        kalvoWindow->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        bringWindowUp(kalvoWindow);
    } else {
        kalvoWindow->hide();
    }
    return 0;
}

// True only once init() of the window has completed. Callers that touch the window's ranges or
// table go through this test, while those that only set the title or flags need just the window
// itself.
bool KalvoCalc::windowReady() const
{
    return parser.isGUIEnabled && kalvoWindow && kalvoWindow->initDone;
}

void KalvoCalc::prepareWindow()
{
    if (!parser.isGUIEnabled || !kalvoWindow)
        return;
    kalvoWindow->setConnectionArgs(parser.connectionArgs, QString::number(targetID), sessionWorkUpID);
    // A close asks only while this instance does the calculating: enabled and not analysed
    // elsewhere gives false here, any other combination gives true.
    kalvoWindow->exitWithoutQuestions = !(calculationEnabled && !currentlyAnalyzedElsewhere);
    kalvoWindow->processedBegin = recordingBeginTime;
    // A recording without an end yet covers nothing beyond its begin.
    kalvoWindow->processedEnd = recordingEndTime.is_special() ? recordingBeginTime : recordingEndTime;
}

// Returns true also when there is nothing to do, that is without a GUI, without a window or after
// an earlier initialisation, so a repeated call is harmless. False means that init() failed and
// that the failure text has already gone to fail(); the caller just returns.
bool KalvoCalc::initWindow(const ptime &position, const ptime &progressBegin, const ptime &progressEnd,
                           const QString &failure)
{
    if (!parser.isGUIEnabled || !kalvoWindow || kalvoWindow->initDone)
        return true;
    kalvoWindow->dotsPerCmX = parser.dotsPerCmX;
    kalvoWindow->dotsPerCmY = parser.dotsPerCmY;
    if (!kalvoWindow->init()) {
        fail(failure);
        return false;
    }
    kalvoWindow->initAlreadyProcessedRanges(processedRanges, currentProcRangeID, true);
    // Begin and end are the same time, so the current range starts out empty.
    kalvoWindow->updateCurrentProcRange(position, position);
    kalvoWindow->setProgressMaximum(progressBegin, progressEnd);
    return true;
}

// A change that comes before the window is initialised is not lost, as initWindow() hands over the
// complete processedRanges later.
void KalvoCalc::windowRangesChanged(bool removeOutside)
{
    if (windowReady())
        kalvoWindow->initAlreadyProcessedRanges(processedRanges, currentProcRangeID, removeOutside);
}

void KalvoCalc::windowProcessedUpTo(const ptime &begin, const ptime &end)
{
    if (!windowReady())
        return;
    updateWindowTitle();
    kalvoWindow->updateCurrentProcRange(begin, end);
}

void KalvoCalc::updateWindowTitle()
{
    if (!parser.isGUIEnabled || !kalvoWindow)
        return;
    // Before an end is known the begin time stands in for it; if that is special too, the title
    // stays as it is.
    const ptime end = analysisEndTime.is_special() ? analysisBeginTime : analysisEndTime;
    if (end.is_special())
        return;
    // Only the part before the first separator is kept, so repeated calls replace the time instead
    // of adding another. "Kalvo - not for clinical use - current endtime: A" is cut to "Kalvo -
    // not for clinical use" before the new time is appended.
    kalvoWindow->setWindowTitle(kalvoWindow->windowTitle().section(kEndTimeSeparator, 0, 0) + kEndTimeSeparator +
                                SpikeTablesWidget::reviewTimeText(end));
}

void KalvoCalc::windowCalculating()
{
    // A finished analysis let the window close without asking; a range or begin time analysed
    // since is this instance's calculation again, which a close aborts. During a pause the
    // calculation waits for the continue, after which a close asks again.
    if (parser.isGUIEnabled && kalvoWindow && calculationEnabled && !reviewOnly && !currentlyAnalyzedElsewhere &&
        !isPaused)
        kalvoWindow->exitWithoutQuestions = false;
}

void KalvoCalc::setCommentEditable(bool editable)
{
    if (!windowReady() || !kalvoWindow->spikeTableView->model)
        return;
    SpikeTableModel *model = kalvoWindow->spikeTableView->model;
    const bool before = model->commentEditable;
    model->commentEditable = editable;
    // The refresh is skipped when the setting stays the same.
    if (before != editable)
        model->refresh();
}

// --- messages of the window and of the parent ----------------------------------------------------

void KalvoCalc::markDatabaseLostFromGUI()
{
    databaseLost = true;
    if (parser.isDatabaseStorageEnabled) {
        pluginDBManager.m_databaseLost = true;
        pluginDBManager.m_lastError = QStringLiteral("Query failed");
    }
    if (parser.isGUIEnabled && kalvoWindow)
        kalvoWindow->setDatabaseLost(true);
    stillAliveTimer.stop();
    parameterBlockTimer.stop();
    // The timer is created only in slot_requestParameterBlockTimeOut(), so it can still be null
    // here.
    if (newResultsTimer && (currentlyAnalyzedElsewhere || reviewOnly))
        newResultsTimer->stop();
}

void KalvoCalc::slot_gotErrorFromGUI(QString errorMsg)
{
    // The parent hears of a loss once; every other text of the window (among them the notice that
    // an edit was not stored while the database is lost) goes out as it comes.
    const bool loss = isDatabaseLossText(errorMsg);
    // This test has to come before markDatabaseLostFromGUI(), which sets databaseLost; in the
    // reverse order even the first loss would be withheld from the parent.
    if (!loss || !databaseLost)
        slot_SendError(errorMsg);
    if (loss)
        markDatabaseLostFromGUI();
}

void KalvoCalc::slot_exitGUIKalvo()
{
    requestExit();
}

int KalvoCalc::configureHideWindow()
{
    if (parser.isGUIEnabled && kalvoWindow)
        applyHideWindowConfig(kalvoWindow, [this] { kalvoWindow->closeExitDialog(); });
    return 0;
}

int KalvoCalc::configureSelectMarker()
{
    // Without an initialised window the request is dropped and answered with 0, not treated as an
    // error.
    if (!kalvoWindow || !kalvoWindow->initDone)
        return 0;
    return kalvoWindow->spikeTables->selectMarkerAtTime(parser.selectedMarkerTime);
}

int KalvoCalc::configureIsFinished()
{
    // Works in both directions: a finished analysis lets the window close without asking, an
    // unfinished one makes it ask again. windowCalculating() also takes the permission back when
    // calculation resumes.
    if (parser.isGUIEnabled && calculationEnabled && kalvoWindow)
        kalvoWindow->exitWithoutQuestions = parser.isAnalysisFinished;
    setCommentEditable(true);
    return 0;
}

// Polls for the parameter block and, once it is there, brings up the window and the polling for
// new results. A failed query ends the attempt at once, whereas an empty block only means that it
// is not stored yet.
void KalvoCalc::slot_requestParameterBlockTimeOut()
{
    QString block;
    if (!pluginDBManager.getParameterBlockStored(block, sessionWorkUpID)) {
        databaseLost = true;
        failDatabase(QStringLiteral("KalvoCalc::slot_requestParameterBlockTimeOut: function "
                                    "pluginDBManager.getParameterBlockStored() returned with error."));
        return;
    }
    if (block.isEmpty()) {
        // Empty answers 1 to 59 leave the timer running for another try; the 60th stops it and
        // reports the failure.
        if (++parameterBlockRetries >= 60) {
            parameterBlockTimer.stop();
            fail(QStringLiteral("KalvoCalc::slot_requestParameterBlockTimeOut - tried for one minute to retrieve "
                                "parameter block. Parameter block not available."));
        }
        return;
    }
    // Stopped before the set-up below, so that a further timeout does not run it again.
    parameterBlockTimer.stop();
    if (parser.isGUIEnabled) {
        // The connection arguments and processed times have to be in the window before
        // initWindow() calls its init().
        prepareWindow();
        if (!initWindow(analysisBeginTime, recordingBeginTime, recordingEndTime,
                        QStringLiteral("KalvoCalc::slot_requestParameterBlockTimeOut - initialization of KalvoWindow "
                                       "failed.")))
            return;
    }
    if (currentlyAnalyzedElsewhere || reviewOnly) {
        // Created and connected once, then reused; a second connect would run the slot twice per
        // timeout.
        if (!newResultsTimer) {
            newResultsTimer = new QTimer(this);
            if (!connect(newResultsTimer, &QTimer::timeout, this, &KalvoCalc::slot_requestForNewResults)) {
                fail(QStringLiteral("KalvoCalc::slot_requestParameterBlockTimeOut - connect failed."));
                return;
            }
        }
        newResultsTimer->start(1000);
        // Reached only after the window, if there is one, was initialised and the timer started,
        // so the parent gets no acknowledge for a failed set-up.
        if (reviewOnly)
            slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    }
}
