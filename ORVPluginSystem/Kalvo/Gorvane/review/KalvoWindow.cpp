/*
 * Wires the review form's tables, EEG plot and summary together and feeds them from a
 * pre-processing object that runs in its own thread. A change in a control ends in currentRequest,
 * is compared with lastRequest and goes out through sendOrRefuse; the answer returns through
 * slotPreProcSpikeEEGFinished or slotError, which also take up changes made meanwhile. The flags
 * preProcBusy, initDone and databaseLost decide whether a change is sent, noted or dropped. The
 * connection data and the processed range have to be set before init, which copies them to the
 * children. Closing does not end the window itself: it emits a signal and shows a progress dialog.
 */
#include "KalvoWindow.h"

#include "EncryptedJsonSettings.h"
#include "Plot.h"  // EEGPlot, PlotMenu
#include "PreProcInterface.h"
#include "SettingsPaths.h"
#include "SpikeTableViews.h"
#include "SpikeTablesWidget.h"
#include "Summary.h"
#include "TimeLine.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QResource>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QXmlStreamWriter>

#include <cmath>
#include <exception>
#include <new>

using boost::posix_time::ptime;

namespace {

// The limit itself still passes: 500 spikes are sent, 501 are refused in sendOrRefuse.
constexpr int kSpikeLimit = 500;

// Queued connections copy their arguments through Qt's meta type system, so a type it does not
// know makes such a call fail at run time. The names must be spelled as in the signal and slot
// signatures.
void registerTypes()
{
    PreProcInterface::registerMetaTypes();
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<ptime>("boost::posix_time::ptime");
}

// The fraction is cut, not rounded: 1,500,000 microseconds become 1.5 and then 1. An end before
// the begin gives a negative number. The result feeds the progress bar, for which the limited
// precision of float is enough.
qint64 wholeSeconds(const ptime &begin, const ptime &end)
{
    // Unset or infinite times have no usable difference and count as a length of 0.
    if (begin.is_special() || end.is_special())
        return 0;
    return qint64(float((end - begin).total_microseconds()) / 1e6f);
}

}  // namespace

bool s_preProcRequest::differsFrom(const s_preProcRequest &other) const
{
    return numberOfSpikes != other.numberOfSpikes || clusterID != other.clusterID || clarvo != other.clarvo ||
           notch != other.notch || averaged != other.averaged || reviewBegin != other.reviewBegin ||
           reviewEnd != other.reviewEnd || std::fabs(hp - other.hp) > 0.01f ||
           std::fabs(lp - other.lp) > 0.01f || montage.compare(other.montage, Qt::CaseInsensitive) != 0;
}

KalvoWindow::KalvoWindow(QWidget *parent) : QDialog(parent)
{
    // Comes first so that the types are known before a connection or a queued signal uses them.
    registerTypes();
    // Resources linked in from a static library are not registered by themselves. Both resource
    // sets have to be present before setupUi builds the widgets that show their pictures.
    Q_INIT_RESOURCE(KalvoReview);
    // The shared pictures (navigation, zoom, logo) come from the installation's GUI.rcc.
    QResource::registerResource(QCoreApplication::applicationDirPath() + QStringLiteral("/GUI.rcc"));
    setupUi(this);
    setModal(false);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMouseTracking(true);
    QFile style(QStringLiteral(":file_/qss/stylesheet.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        const QByteArray text = style.readAll();
        // The text is used up to its first zero byte; without one, indexOf gives -1 and the whole
        // file counts. If the file cannot be opened, the window keeps the default style.
        const int zero = text.indexOf('\0');
        setStyleSheet(QString::fromUtf8(zero < 0 ? text : text.left(zero)));
    }
}

KalvoWindow::~KalvoWindow()
{
    // The dialog is created without a parent, so Qt does not delete it along with the window.
    delete exitDialog;
    // The thread ends before its object goes (the program normally ends it through the
    // controller first).
    if (preProcInterface && preProcInterface->isRunning()) {
        // The request to finish goes out before the wait, which blocks this thread for at most ten
        // seconds.
        emit sigFinishPreProc();
        preProcInterface->wait(10000);
    }
    delete preProcInterface;
}

QString KalvoWindow::settingsFilePath()
{
    return machineSettingsFilePath(QStringLiteral("KalvoSettings"));
}

// Null as long as the summary or its time line does not exist, so callers test the result before
// use.
TimeLine *KalvoWindow::timeLine() const
{
    return summary ? summary->timeLine : nullptr;
}

EEGPlot *KalvoWindow::eegPlot() const
{
    return plot ? plot->eegPlot : nullptr;
}

// Stores the values and passes nothing on. The children get their copies in init, so a call after
// that does not reach them.
void KalvoWindow::setConnectionArgs(const DBConnectionArgs &args, QString baseName, int runID)
{
    connectionArgs = args;
    connectionBaseName = baseName;
    sessionsWorkedUpID = runID;
}

// The order matters: the children get their data, are connected and initialised, then the thread
// starts, the stored filters return and the first requests go out. False can mean an early stop,
// with initDone still false, or a finished set-up in which a connection or a child failed.
bool KalvoWindow::init()
{
    // An empty processed range means that there is no length to measure progress against. The bar
    // then only shows activity, and the review end moves along with the processed end.
    if (processedBegin == processedEnd) {
        progressBusy = true;
        reviewEndFollows = true;
    }
    spikeTables->rangeBegin = processedBegin;
    spikeTables->rangeEnd = processedEnd;
    spikeTables->connectionArgs = connectionArgs;
    spikeTables->connectionBaseName = connectionBaseName;
    spikeTables->sessionsWorkedUpID = sessionsWorkedUpID;
    summary->connectionArgs = connectionArgs;
    summary->connectionBaseName = connectionBaseName;
    summary->sessionsWorkedUpID = sessionsWorkedUpID;
    summary->recordingBegin = processedBegin;
    summary->recordingEnd = processedEnd;
    plot->connectionArgs = connectionArgs;
    plot->connectionBaseName = connectionBaseName;
    plot->sessionsWorkedUpID = sessionsWorkedUpID;
    plot->dotsPerCmX = dotsPerCmX;
    plot->dotsPerCmY = dotsPerCmY;

    // The connections stand before the children are initialised, so that signals sent during their
    // init reach the other children. EEG requests arising from them are still held off by
    // initDone.
    if (!connectChildren()) {
        qCritical().noquote() << "KalvoWindow::init() - Not all connects successful.";
        return false;
    }
    bool ok = summary->init();
    // The call stands left of the && so that each child is initialised even when an earlier one
    // has failed.
    ok = plot->init() && ok;
    ok = spikeTables->init() && ok;

    statusLbl->hide();
    analyzationStatusProgress->hide();
    if (progressBusy) {
        // A range from 0 to 0 makes QProgressBar show a moving busy indicator instead of a
        // percentage.
        analyzationStatusProgress->setMaximum(0);
        analyzationStatusProgress->setValue(-1);
    } else {
        analyzationStatusProgress->setValue(0);
        analyzationStatusProgress->setMaximum(int(spikeTables->getReviewEndSeconds()));
    }

    try {
        preProcInterface = new PreProcInterface(this);
    } catch (const std::exception &e) {
        qCritical().noquote() << e.what();
        return false;
    } catch (...) {
        qCritical().noquote() << "KalvoWindow::init() - allocation of the pre-processing object failed.";
        return false;
    }
    // A QThread object belongs to the thread that created it, so its slots would run in the GUI
    // thread. Moved to itself, it handles queued calls in the new thread. The move has to be made
    // from the thread that owns the object, hence before the start.
    preProcInterface->moveToThread(preProcInterface);
    preProcInterface->start(QThread::InheritPriority);
    // The end of the thread is passed on as the window's own signal, the same one that
    // finishPreProc emits directly when no thread is running.
    const bool relayed = bool(
        connect(preProcInterface, &QThread::finished, this, &KalvoWindow::sig_preProcInterfaceFinished));
    ok = ok && relayed;
    if (!preProcInterface->isRunning()) {
        qCritical().noquote() << "KalvoWindow::init() - creating the pre-processing thread failed.";
        return false;
    }
    {
        // Silences the window's own signals while the filters are put back; the controls still
        // emit theirs. The block must end before the next emit, which would otherwise be
        // swallowed.
        const QSignalBlocker blocker(this);
        restoreSettings();
    }
    // Has to go out before the first EEG and statistics requests, since it carries the run and the
    // connection they work with.
    emit sigInitPreProc(sessionsWorkedUpID, connectionArgs, connectionBaseName);
    // The first request counts as outstanding like every other: its buffer must reach the plot
    // before another request may rewrite it.
    const s_preProcRequest first = currentRequest();
    // Kept for comparison, so that a later signal from a control with unchanged values does not
    // ask for the same EEG again.
    lastRequest = first;
    preProcBusy = true;
    emit sigDoPreProcSpikeEEG(first.reviewBegin, first.reviewEnd, first.clusterID, false, first.notch, first.hp,
                              first.lp, first.averaged, first.montage);
    // Statistics run beside the EEG requests: they neither set nor test preProcBusy.
    emit sigDoPreProcStatistics(spikeTables->getReviewBeginSeconds(), spikeTables->getReviewEndSeconds());

    // Key presses go to the focused child, so the arrow keys can be caught only with a filter on
    // each of them. Widgets created after this loop are not covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    // From here on slot_requestPreProcEEG accepts changes and saveSettings may write.
    initDone = true;
    return ok;
}

bool KalvoWindow::connectChildren()
{
    bool ok = true;
    // Collects the results without stopping at a failure, so the remaining connections are still
    // made and init learns of the failure through the return value.
    const auto check = [&ok](const QMetaObject::Connection &c) { ok = ok && bool(c); };
    SpikeTablesWidget *tables = spikeTables;
    check(connect(plot, &Plot::sig_sendGUIError, this, &KalvoWindow::sig_sendGUIError));
    check(connect(summary, &Summary::sig_sendGUIError, this, &KalvoWindow::sig_sendGUIError));
    check(connect(tables, &SpikeTablesWidget::sig_sendGUIError, this, &KalvoWindow::sig_sendGUIError));
    check(connect(summary, &Summary::sig_spikeTableUpdateReviewBeginTime, tables,
                  &SpikeTablesWidget::slot_spikeTableUpdateReviewBeginTime));
    check(connect(summary, &Summary::sig_spikeTableUpdateReviewEndTime, tables,
                  &SpikeTablesWidget::slot_spikeTableUpdateReviewEndTime));
    // The same signal also goes to the window, which works out from the new end whether the review
    // end should go on following the calculation.
    check(connect(summary, &Summary::sig_spikeTableUpdateReviewEndTime, this,
                  &KalvoWindow::slot_spikeTableUpdateReviewEndTime));
    check(connect(tables, &SpikeTablesWidget::sig_clusterSelectionChanged, plot, &Plot::sig_clusterSelectionChanged));
    check(connect(tables, &SpikeTablesWidget::sig_clusterSelectionChanged, summary,
                  &Summary::sig_clusterSelectionChanged));
    check(connect(plot, &Plot::sig_updateCurrentMontage, summary, &Summary::sig_updateCurrentMontage));
    check(connect(plot, &Plot::sig_requestPreProcEEG, this, &KalvoWindow::slot_requestPreProcEEG));
    check(connect(tables, &SpikeTablesWidget::sig_requestPreProcEEG, this, &KalvoWindow::slot_requestPreProcEEG));
    check(connect(tables, &SpikeTablesWidget::sig_summaryUpdateReviewBegin, summary,
                  &Summary::sig_summaryUpdateReviewBegin));
    check(connect(tables, &SpikeTablesWidget::sig_summaryUpdateReviewEnd, summary, &Summary::sig_summaryUpdateReviewEnd));
    // A review end typed into the tables is the user's as much as one dragged on the time line.
    check(connect(tables, &SpikeTablesWidget::sig_summaryUpdateReviewEnd, this,
                  &KalvoWindow::slot_spikeTableUpdateReviewEndTime));
    check(connect(tables, &SpikeTablesWidget::sig_requestPreProcStatistics, this,
                  &KalvoWindow::slot_requestPreProcStatistics));
    check(connect(tables, &SpikeTablesWidget::sig_toggleValidityState, summary, &Summary::sig_toggleValidityState));
    check(connect(tables, &SpikeTablesWidget::sig_highlightSpike, summary, &Summary::sig_highlightSpike));
    check(connect(tables, &SpikeTablesWidget::sig_refreshViews, summary, &Summary::sig_refreshViews));
    check(connect(tables, &SpikeTablesWidget::sig_highlightSpike, plot, &Plot::sig_highlightSpike));
    // Changing the validity of spikes changes the figures but not the EEG, so this leads to a
    // statistics request alone.
    check(connect(tables, &SpikeTablesWidget::sig_toggleValidityState, this, &KalvoWindow::slot_validityChanged));
    check(connect(summary, &Summary::sig_changeSpikeSelection, tables, &SpikeTablesWidget::sig_changeSpikeSelection));
    check(connect(plot, &Plot::sig_changeSpikeSelection, tables, &SpikeTablesWidget::sig_changeSpikeSelection));
    check(connect(tables, &SpikeTablesWidget::sig_createGoToMessage, this, &KalvoWindow::slot_createGoToMessage));
    check(connect(this, &KalvoWindow::sig_updatePlotData, plot, &Plot::sig_updatePlotData));
    return ok;
}

void KalvoWindow::closeExitDialog()
{
    if (exitDialog)
        exitDialog->close();
}

void KalvoWindow::finishPreProc()
{
    // A window that was never initialised has no thread to end; the exit chain waits for this
    // signal all the same.
    if (!preProcInterface || !preProcInterface->isRunning()) {
        emit sig_preProcInterfaceFinished();
        return;
    }
    // The answer comes later, when the thread has ended and its finished signal is relayed by the
    // connection made in init.
    emit sigFinishPreProc();
}

// While the flag is set, the request slots send nothing and slotError treats failed queries as
// known. The views are told only once they have a model. Clearing the flag sends no request by
// itself; the next change does.
void KalvoWindow::setDatabaseLost(bool lost)
{
    databaseLost = lost;
    if (clusterTableView && clusterTableView->model)
        clusterTableView->setDatabaseLost(lost);
    if (spikeTableView && spikeTableView->model)
        spikeTableView->setDatabaseLost(lost);
    if (TimeLine *line = timeLine())
        line->queryFailed = lost;
    if (plotMenu)
        plotMenu->setDatabaseLost(lost);
}

void KalvoWindow::setProgressMaximum(ptime begin, ptime end)
{
    // In busy mode the maximum must stay 0, or the moving indicator would turn into a percentage.
    if (!progressBusy)
        analyzationStatusProgress->setMaximum(int(wholeSeconds(begin, end)));
}

void KalvoWindow::initAlreadyProcessedRanges(ProcessedRangeMap ranges, int currentRangeID, bool removeOutside)
{
    // The time line takes the ranges first; then the statistics are asked for again for the
    // current review range.
    if (TimeLine *line = timeLine())
        line->initAlreadyProcessedRanges(ranges, currentRangeID, removeOutside);
    emit sigDoPreProcStatistics(spikeTables->getReviewBeginSeconds(), spikeTables->getReviewEndSeconds());
}

// --- pre-processing ---------------------------------------------------------------------------

s_preProcRequest KalvoWindow::currentRequest()
{
    // Reads the controls at the moment of the call. Changes made while a request was running
    // therefore need not be stored: the latest state is simply read when it ends.
    s_preProcRequest request;
    request.clusterID = clusterTableView->currentClusterID;
    // Without a model the count is 0, which lies below the spike limit.
    request.numberOfSpikes =
        clusterTableView->model ? clusterTableView->model->getNumberOfSpikesForCluster(request.clusterID) : 0;
    request.clarvo = false;
    request.notch = notchBtn->isChecked();
    request.hp = plot->getHighPassFrequency();
    request.lp = plot->getLowPassFrequency();
    request.averaged = showAveragedRb->isChecked();
    request.montage = montageCb->currentText();
    request.reviewBegin = spikeTables->getReviewBeginSeconds();
    request.reviewEnd = spikeTables->getReviewEndSeconds();
    return request;
}

void KalvoWindow::clearPlot()
{
    if (EEGPlot *eeg = eegPlot()) {
        eeg->deleteCurves();
        eeg->resetSampleBuffer();
    }
}

void KalvoWindow::sendOrRefuse(const s_preProcRequest &request)
{
    EEGPlot *eeg = eegPlot();
    // Remembered also when the request is refused, so the same oversized choice is not examined
    // again until something in it changes.
    lastRequest = request;
    if (request.numberOfSpikes <= kSpikeLimit) {
        if (eeg)
            eeg->showSpikeLimitMessage(false, request.numberOfSpikes);
        emit sigDoPreProcSpikeEEG(request.reviewBegin, request.reviewEnd, request.clusterID, false, request.notch,
                                  request.hp, request.lp, request.averaged, request.montage);
        return;
    }
    if (eeg)
        eeg->showSpikeLimitMessage(true, request.numberOfSpikes);
    // The callers have set the flag before, and a refused request gets no answer that would clear
    // it. Left set, it would make later changes wait for ever.
    preProcBusy = false;
}

void KalvoWindow::emptyPendingRequests()
{
    // The entries carry no parameters; what counts is whether the queue is empty. Clearing it
    // therefore merges all noted changes into one check.
    pendingRequests.clear();
}

void KalvoWindow::slot_requestPreProcEEG()
{
    // The set-up's own first request reads the controls once the tables are filled and the stored
    // filters are back; what the set-up changes on its way there asks for nothing. Taken as a
    // request, it would reach no pre-processing yet, hold back the set-up's changes as wishes made
    // meanwhile and, with the form's filters as the last request, prepare the first EEG twice.
    if (databaseLost || !initDone)
        return;
    const s_preProcRequest request = currentRequest();
    // A signal without a real change ends here, before the plot is cleared for an EEG it already
    // shows.
    if (!request.differsFrom(lastRequest))
        return;
    if (preProcBusy) {
        // Notes only that something changed. If a filter goes from 1 to 5 Hz and back to 1 Hz
        // while the request for 1 Hz runs, the entry stays, but the comparison at its end finds no
        // difference and sends nothing.
        pendingRequests.enqueue(true);
        return;
    }
    preProcBusy = true;
    clearPlot();
    plot->showMontageMessage(false, request.montage);
    sendOrRefuse(request);
}

void KalvoWindow::slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs, float samplesPerSecond,
                                              QVector<double> data, s_channelSetup channelSetup)
{
    // The plot copies the samples before this returns; it only reads them.
    emit sig_updatePlotData(samplesPerSpike, spikesResultIDs, samplesPerSecond,
                            data.isEmpty() ? nullptr : const_cast<double *>(data.constData()), channelSetup);
    // Handled after the plot has taken the samples, because a new request clears the plot. Three
    // changes made meanwhile left three entries here and lead to one request, built from the
    // controls as they stand now.
    if (pendingRequests.isEmpty()) {
        preProcBusy = false;
        return;
    }
    const s_preProcRequest request = currentRequest();
    emptyPendingRequests();
    if (!request.differsFrom(lastRequest)) {
        preProcBusy = false;
        return;
    }
    // The window stays busy without a gap between the two requests; sendOrRefuse clears the flag
    // if the spike limit stops the new one.
    preProcBusy = true;
    clearPlot();
    sendOrRefuse(request);
}

void KalvoWindow::slotInitFinished() {}

// Severity 0 is passed on as an error, 1 shows the montage message in the plot and other values
// open a message box. Unless the statistics sent it, the report also ends the outstanding EEG
// request.
void KalvoWindow::slotError(int severity, QString description)
{
    // The statistics report through the same channel; their failure ends no EEG request, whose
    // answer is still on its way and must not meet a second request sent meanwhile.
    const bool statisticsFailed = description.startsWith(QLatin1String("PreProcStatistics::"));
    if (databaseLost && description.contains(QLatin1String("Query failed"), Qt::CaseInsensitive)) {
        if (statisticsFailed)
            return;
        // The loss is known and not reported again, but the request has ended without an EEG:
        // the next ones go out once the database is back, the same choice as well.
        emptyPendingRequests();
        preProcBusy = false;
        // The default values, among them cluster -1 and a review range from -1 to -1, differ from
        // a real choice, so even an unchanged one passes the comparison later.
        lastRequest = s_preProcRequest();
        return;
    }
    if (severity == 0) {
        qCritical().noquote() << QStringLiteral(
                                     "An error has been received from KalvoGUIPreProc. Detailed error message: ") +
                                     description;
        emit sig_sendGUIError(description);
    } else if (severity == 1) {
        if (plot)
            plot->showMontageMessage(true, montageCb->currentText());
        qWarning().noquote() << description;
    } else {
        const QString text =
            QStringLiteral("A message has been received from KalvoGUIPreProc. Detailed message: ") + description;
        qWarning().noquote() << text;
        // The box runs its own event loop until it is closed. For an EEG report preProcBusy is
        // still set meanwhile, so changes arriving now are queued and picked up below.
        QMessageBox::information(this, tr("Kalvo info"), text, QMessageBox::Ok);
    }
    if (statisticsFailed)
        return;
    // The report answers the request sent last, whether a warning, a message or an error. A
    // choice made while it was prepared is still wanted: it is asked for now, as after an EEG
    // that arrived, instead of being dropped with the failed request (the window would keep it
    // without its EEG until something else asked).
    const bool choiceMadeMeanwhile = !pendingRequests.isEmpty();
    emptyPendingRequests();
    preProcBusy = false;
    // The slot compares with lastRequest once more, so a choice that was changed back asks for
    // nothing.
    if (choiceMadeMeanwhile)
        slot_requestPreProcEEG();
}

void KalvoWindow::slot_requestPreProcStatistics()
{
    // There is no comparison with an earlier request: the stored results may have changed while
    // the review range stayed the same.
    if (!databaseLost)
        emit sigDoPreProcStatistics(spikeTables->getReviewBeginSeconds(), spikeTables->getReviewEndSeconds());
}

void KalvoWindow::slot_validityChanged(std::vector<int>, bool)
{
    slot_requestPreProcStatistics();
}

void KalvoWindow::slotPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics)
{
    summary->updateStatistics(spikeStatistics);
}

// --- processed range ---------------------------------------------------------------------------

void KalvoWindow::updateCurrentProcRange(ptime begin, ptime end)
{
    // The stored range only grows. With 10:00 to 11:00 stored, a report of 10:30 to 11:10 leaves
    // the begin and moves the end to 11:10. The progress bar uses the reported range alone, here
    // 40 minutes or 2400 seconds.
    try {
        bool widened = false;
        // A special time never widens the range, while a still unset stored time is replaced by
        // the first real one.
        if (!begin.is_special() && (processedBegin.is_special() || begin < processedBegin)) {
            processedBegin = begin;
            widened = true;
        }
        if (!end.is_special() && (processedEnd.is_special() || end > processedEnd)) {
            processedEnd = end;
            widened = true;
        }
        if (widened) {
            spikeTables->updateRecordingInfo(processedBegin, processedEnd);
            summary->updateCurrentProcRange(processedBegin, processedEnd);
            if (progressBusy && reviewEndFollows)
                spikeTables->setReviewEndTime(SpikeTablesWidget::reviewTimeText(processedEnd));
        }
        if (!progressBusy) {
            const int length = int(wholeSeconds(begin, end));
            // The maximum is raised first because QProgressBar ignores a value outside its range.
            // With a maximum of 3600 and a length of 3605, the bar would otherwise stay where it
            // was.
            if (length > analyzationStatusProgress->maximum())
                analyzationStatusProgress->setMaximum(length);
            analyzationStatusProgress->setValue(length);
        }
        if (TimeLine *line = timeLine())
            line->updateCurrentProcRange(begin, end);
        clusterTableView->updateForMaybeNewResults();
        emit sigDoPreProcStatistics(spikeTables->getReviewBeginSeconds(), spikeTables->getReviewEndSeconds());
    } catch (...) {
        // Exceptions must not pass through Qt's event loop, so they end here and are reported. A
        // range widened before the exception stays widened.
        const QString text = QStringLiteral("KalvoWindow::updateCurrentProcRange - exception caught.");
        qCritical().noquote() << text;
        emit sig_sendGUIError(text);
    }
}

void KalvoWindow::slot_spikeTableUpdateReviewEndTime(ptime reviewEnd)
{
    // The review end follows if it lies at most five seconds before the processed end, or after
    // it. With a processed end of 12:00:00, 11:59:56 follows and 11:59:50 does not. Special times
    // are ruled out before the subtraction.
    reviewEndFollows = !reviewEnd.is_special() && !processedEnd.is_special() &&
                       processedEnd - reviewEnd <= boost::posix_time::seconds(5);
}

// --- GoTo ---------------------------------------------------------------------------------------

QString KalvoWindow::goToMessage(const QString &timeToGo)
{
    // The XML declaration is put in front by hand, the elements come from the writer, which also
    // escapes characters such as an ampersand in the time text.
    QString elements;
    QXmlStreamWriter writer(&elements);
    writer.setAutoFormatting(false);
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Kalvo"));
    writer.writeTextElement(QStringLiteral("GoTo"), timeToGo);
    writer.writeTextElement(QStringLiteral("ComeToFront"), QStringLiteral("false"));
    writer.writeEndElement();
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + elements;
}

void KalvoWindow::slot_createGoToMessage(QString timeToGo)
{
    // An empty time gives the viewer no place to go to, so no message is sent.
    if (timeToGo.isEmpty())
        return;
    emit sig_sendGoTo(goToMessage(timeToGo));
}

// --- settings and geometry ------------------------------------------------------------------------

bool KalvoWindow::geometryOnPresentScreen(const QByteArray &geometry)
{
    // The frame rectangle as QWidget::saveGeometry wrote it (magic, version, frame, normal).
    QDataStream stream(geometry);
    // The stream version has to match the one QWidget writes its geometry with, or the fields
    // would be read wrongly.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    stream >> magic >> major >> minor >> frame >> normal;
    // Data that is too short shows up in the stream status. The version numbers and the normal
    // rectangle are read but not judged.
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || !frame.isValid())
        return false;
    // The centre of the frame decides. A frame 1000 wide starting at x 1920 has its centre at
    // 2419; with a single screen covering 0 to 1919 it is rejected, and the window opens at its
    // default place.
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(frame.center()) && screen->geometry().intersects(frame))
            return true;
    return false;
}

void KalvoWindow::restoreSettings()
{
    EncryptedJsonSettings settings(settingsFilePath());
    const QByteArray geometry =
        QByteArray::fromBase64(settings.value(QStringLiteral("Kalvo/Geometry")).toString().toLatin1());
    // A window stored on a screen that is gone would open where nobody sees it.
    if (geometry.isEmpty() || !geometryOnPresentScreen(geometry) || !restoreGeometry(geometry))
        qWarning().noquote() << QStringLiteral(
            "Warning: geometry of windows could not restored successfully. Default Values are used.");
    // Without the plot menu only the geometry is restored.
    if (!plotMenu)
        return;
    notchBtn->setChecked(settings.value(QStringLiteral("Kalvo/Filters/Notch"), true).toBool());
    for (const auto &box : {std::make_pair(lowpassCb, "Kalvo/Filters/LowPass"),
                            std::make_pair(highpassCb, "Kalvo/Filters/HighPass")}) {
        const QVariant stored = settings.value(QLatin1String(box.second));
        if (!stored.isValid())
            continue;
        // The stored text must match an entry exactly. A value that is no longer in the list
        // leaves the box at its current entry.
        const int index = box.first->findText(stored.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            box.first->setCurrentIndex(index);
    }
    // In each case the wanted button is switched on, because an exclusive radio button that is on
    // cannot be cleared by setChecked(false).
    if (settings.value(QStringLiteral("Kalvo/Filters/Average"), true).toBool())
        showAveragedRb->setChecked(true);
    else
        showOverlappedRb->setChecked(true);
}

void KalvoWindow::saveSettings()
{
    // A hidden or not fully set-up window would overwrite the user's stored choices with values
    // that do not reflect them.
    if (!isVisible() || !initDone)
        return;
    EncryptedJsonSettings settings(settingsFilePath());
    settings.setValue(QStringLiteral("Kalvo/Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    settings.setValue(QStringLiteral("Kalvo/Filters/Notch"), notchBtn->isChecked());
    settings.setValue(QStringLiteral("Kalvo/Filters/LowPass"), lowpassCb->currentText());
    settings.setValue(QStringLiteral("Kalvo/Filters/HighPass"), highpassCb->currentText());
    settings.setValue(QStringLiteral("Kalvo/Filters/Average"), showAveragedRb->isChecked());
    if (!settings.sync())
        qWarning().noquote() << QStringLiteral("KalvoWindow::saveSettings - the settings file ") + settings.fileName() +
                                    QStringLiteral(" could not be written; the window state is not stored.");
}

void KalvoWindow::hideEvent(QHideEvent *event)
{
    // Taken while hiding, so that the next showEvent puts the window back where it was in this
    // session.
    cachedGeometry = saveGeometry();
    QDialog::hideEvent(event);
}

void KalvoWindow::showEvent(QShowEvent *event)
{
    // The settings file is read on showing only while no geometry is cached. Later shows therefore
    // leave the filters as the user has set them.
    if (!cachedGeometry.isEmpty())
        restoreGeometry(cachedGeometry);
    else
        restoreSettings();
    QDialog::showEvent(event);
}

// --- closing ------------------------------------------------------------------------------------

bool KalvoWindow::createDlgExit()
{
    // A repeated call replaces the earlier dialog; deleting a null pointer does nothing.
    delete exitDialog;
    exitDialog = new (std::nothrow) QProgressDialog();
    if (!exitDialog) {
        qCritical().noquote() << "KalvoWindow::createDlgExit - creating the progress dialog failed.";
        return false;
    }
    exitDialog->setLabelText(tr("Exit in progress.\nPlugin is exiting..."));
    exitDialog->setWindowTitle(tr("Exit in progress..."));
    exitDialog->setRange(0, 0);
    exitDialog->setValue(-1);
    // Passing null removes the cancel button, since the exit cannot be taken back at this point.
    exitDialog->setCancelButton(nullptr);
    exitDialog->setWindowFlags(Qt::CustomizeWindowHint);
    exitDialog->setWindowModality(Qt::ApplicationModal);
    // Unlike exec, show returns at once, so the exit goes on while the dialog blocks input to the
    // other windows. closeExitDialog only closes it; the object lives until the next call or the
    // destructor.
    exitDialog->show();
    return true;
}

int KalvoWindow::confirmExit(const QString &question)
{
    QPointer<QMessageBox> box = new (std::nothrow) QMessageBox(QMessageBox::Question, tr("Close Kalvo"), question,
                                                               QMessageBox::Yes | QMessageBox::No, this);
    if (!box) {
        qCritical().noquote() << "KalvoWindow::closeEvent - Messagebox could not be allocated.";
        emit sig_sendGUIError(QStringLiteral("Messagebox could not be allocated"));
        return -1;
    }
    // The box deletes itself when it is done, so the answer is taken from the return value of exec
    // and not read from the box afterwards.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box->exec() == QMessageBox::Yes ? 1 : 0;
}

void KalvoWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open whatever the answers are; the exit is started by
    // the signal in exitNow.
    event->ignore();
    cachedGeometry = saveGeometry();
    const auto exitNow = [this] {
        emit sig_exitPluginKalvo();
        if (!createDlgExit()) {
            qCritical().noquote() << "KalvoWindow::closeEvent - Function createDlgExit() returned with error.";
            emit sig_sendGUIError(QStringLiteral("Function createDlgExit() returned with error"));
            return;
        }
        saveSettings();
    };
    if (exitWithoutQuestions) {
        exitNow();
        return;
    }
    const char *const questions[] = {
        "Closing the Window stops calculation and exits the plugin. \n\nDo you really want to exit?\n\nAll "
        "calculation results of Kalvo will be stored and will be available for later review.",
        "Are you sure you want to exit the plugin? \nCalculation will be aborted.\n\nAll calculation results of "
        "Kalvo will be stored and will be available for later review."};
    // Both questions need a Yes. A No to either one stores the settings and leaves the calculation
    // running; a question that could not be shown ends the attempt as well.
    for (const char *question : questions) {
        const int answer = confirmExit(tr(question));
        if (answer < 0)
            return;
        if (answer == 0) {
            saveSettings();
            return;
        }
    }
    exitNow();
}

void KalvoWindow::reject()
{
    // Escape makes QDialog call reject, which would hide the window without a question. Going
    // through close leads to closeEvent and its questions instead.
    close();
}

bool KalvoWindow::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(object, event);
    // The two time fields need the arrow keys to move their text cursor.
    if (object == reviewBeginLineEdit || object == reviewEndLineEdit)
        return false;
    // The open drop-down list of a box is a window of its own: its arrows move in the list.
    const auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->window() != this)
        return false;
    // Returning true consumes the key. A focused combo box or radio button thus keeps its value,
    // and the event does not travel on to a parent, where the same filter would move the selection
    // a second time.
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        spikeTableView->selectPreviousSpike();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        spikeTableView->selectNextSpike();
        return true;
    default:
        return false;
    }
}
