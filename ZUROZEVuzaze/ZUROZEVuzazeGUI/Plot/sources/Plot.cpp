#include "Plot.h"

#include "ColumnExtremes.h"
#include "CommonConfig.h"
#include "DBConnectionArgs.h"
#include "EEGViewerProvider.h"
#include "EncryptedJsonSettings.h"
#include "EEGPlotBottomMenu.h"
#include "EEGPlotMenu.h"
#include "EEGPlotTimeLine.h"
#include "MarkerDialog.h"
#include "PlotDataObject.h"
#include "PlotMarkerOverlay.h"
#include "SettingsPaths.h"
#include "VideoPlayerControl.h"
#include "WallClockTime.h"

#include <qwt_scale_map.h>

#include <malloc.h>
#include <mutex>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDomDocument>
#include <QGridLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>
#include <QToolButton>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace pt = boost::posix_time;

namespace {

const QString defaultFilterKey = QStringLiteral("notch_50,lowpass_None,highpass_None");
const QString rawFilterKey = QStringLiteral("notch_raw,lowpass_None,highpass_None");

bool sameSetup(const s_channelSetup &a, const s_channelSetup &b)
{
    // The same chains under another signal type or group colour (another montage of them) are
    // another set-up: the curves take the type's sensitivity and the group's colour from it.
    if (a.channelGroups.size() != b.channelGroups.size())
        return false;
    for (size_t g = 0; g < a.channelGroups.size(); ++g) {
        const s_channelGroup &x = a.channelGroups[g];
        const s_channelGroup &y = b.channelGroups[g];
        if (x.channelLabels != y.channelLabels || x.groupText.compare(y.groupText, Qt::CaseInsensitive) != 0
            || x.groupColor.red() != y.groupColor.red() || x.groupColor.green() != y.groupColor.green()
            || x.groupColor.blue() != y.groupColor.blue())
            return false;
    }
    return true;
}

int microsOf(const pt::ptime &t)
{
    if (t.is_special())
        return 0;
    return static_cast<int>(t.time_of_day().fractional_seconds() * (1000000 / pt::time_duration::ticks_per_second()));
}

pt::ptime wholeSecondOf(const pt::ptime &t)
{
    if (t.is_special())
        return t;
    return pt::ptime(t.date(), pt::seconds(t.time_of_day().total_seconds()));
}

}  // namespace

void InitProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

Plot::Plot(std::vector<QString> electrodes, viewerapplyableMontages montages, QWidget *parent, bool split, int width,
           quint64 id, const void *algHandle, const void *dsHandle)
    : QWidget(parent), plotID(id), isSplit(split), desktopWidth(width), standardElectrodes(std::move(electrodes)),
      applyableMontages(std::move(montages)), mainInitAlgHandle(algHandle), initDSHandle(dsHandle), parentWidget(parent)
{
    // The view's workers (read-ahead, filters, the channels' shares) allocate and free page-sized
    // arrays on threads of their own. With the C library's default every such thread gets a heap
    // of its own, and what is freed stays spread over them: at 256 channels and 30-s pages the
    // process held 305-367 MB after paging where one heap holds about 265. The pages' arrays are
    // few and large, so one heap costs no waiting worth measuring.
    static std::once_flag oneHeap;
    std::call_once(oneHeap, []() { mallopt(M_ARENA_MAX, 1); });
    currentParams.filterSettings = defaultFilterKey;
    currentParams.montageName = QStringLiteral("NONE");
    currentParams.downSamplingFactor = QStringLiteral("1");
    currentParams.artefactSeparation = QStringLiteral("off,no");
    setupUi(this);
}

Plot::~Plot()
{
    if (providerThread) {
        // The provider outlives this view: it goes back to the GUI thread before its thread ends.
        EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
        QThread *home = thread();
        QMetaObject::invokeMethod(
            provider, [provider, home]() { provider->moveToThread(home); }, Qt::BlockingQueuedConnection);
        providerThread->quit();
        providerThread->wait();
        delete providerThread;
        providerThread = nullptr;
    }
    requestQueue.clear();
    requestInFlight = false;
    if (dataObject) {
        if (dataObject->isRunning()) {
            dataObject->quit();
            dataObject->wait();
        }
        delete dataObject;
        dataObject = nullptr;
    }
    delete progressDialog;
    delete moduleInitTimer;
}

int Plot::init()
{
    {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        currentParams.connectionArgs = getDBConnectionArgsFromConfig(config);
    }
    try {
        canvas = new EEGPlot(this, desktopWidth, plotID);
        scrollBar = plotScrollBar;
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "Plot::init - not able to allocate object.";
        return -1;
    }
    if (!connect(canvas, &EEGPlot::sig_terminateApplicationDueCriticalError, this,
                 &Plot::sig_terminateApplicationDueCriticalError)) {
        qCritical().noquote() << "Plot::init - not all connections successful.";
        return -1;
    }
    canvas->hide();
    scrollBar->hide();
    if (!canvas->init()) {
        qCritical().noquote() << "Plot::init - initialization of EEGPlot failed.";
        return -1;
    }
    canvas->setContentsMargins(0, 0, 0, 0);
    canvas->setObjectName(QStringLiteral("EEGPlot"));
    plotScrollAreaLayout->addWidget(canvas, 0, 1);
    plotScrollAreaLayout->setColumnStretch(1, 1);
    plotScrollAreaLayout->setRowStretch(0, 1);
    // The area's vertical scroll bar shows whether the curves still fit the view.
    plotScrollArea->verticalScrollBar()->installEventFilter(this);
    if (!initControls())
        return -1;
    if (!makeConnections() || !makeControlConnections()) {
        qCritical().noquote() << "Plot::init() - Function makeConnections() returned with error.";
        return -1;
    }
    canvas->setScalingValues({{QStringLiteral("EEG"), QStringLiteral("70")}});
    if (!initDataPipeLine()) {
        qCritical().noquote() << "Plot::init() - Function initDataPipeLine() returned with error.";
        return -1;
    }
    return 0;
}

bool Plot::makeConnections()
{
    bool ok = true;
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_requestData, this, &Plot::slot_requestData));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_requestMarkerUpdate, this, &Plot::slot_requestMarkerUpdate));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_showUserError, this, &Plot::sig_showUserError));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_setMinimumOfPlotScrollbar, plotBottomMenu,
                                    &EEGPlotBottomMenu::slot_setMinimumOfPlotScrollbar));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_setMaximumOfPlotScrollbar, plotBottomMenu,
                                    &EEGPlotBottomMenu::slot_setMaximumOfPlotScrollbar));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_setPageStepSize, plotBottomMenu, &EEGPlotBottomMenu::slot_setPageStepSize));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_setValueOfPlotScroobar, plotBottomMenu,
                                    &EEGPlotBottomMenu::slot_setValueOfPlotScroobar));
    ok &= static_cast<bool>(connect(this, &Plot::sig_setValueOfPlotScroobar, plotBottomMenu,
                                    &EEGPlotBottomMenu::slot_setValueOfPlotScroobar));
    ok &= static_cast<bool>(connect(scrollBar, &QScrollBar::valueChanged, this, &Plot::slot_scrollBarMoved));
    ok &= static_cast<bool>(connect(this, &Plot::sig_showPlotGrid, canvas, &EEGPlot::slot_showPlotGrid));
    ok &= static_cast<bool>(connect(this, &Plot::sig_groupGaps, canvas, &EEGPlot::slot_groupGaps));
    ok &= static_cast<bool>(connect(this, &Plot::sig_curveColorsOn, canvas, &EEGPlot::slot_curveColorsOn));
    ok &= static_cast<bool>(connect(this, &Plot::sig_updateScrenCalibration, canvas, &EEGPlot::slot_updateScrenCalibration));
    ok &= static_cast<bool>(connect(canvas, &EEGPlot::sig_showResultsInVeltri, this, &Plot::sig_showResultsInVeltri));
    ok &= makeMarkerConnections();
    return ok;
}

bool Plot::initDataPipeLine()
{
    bool ok = true;
    if (plotID == 0) {
        EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
        try {
            providerThread = new QThread();
            endTimeTimer = new QTimer(this);
            pausedTimer = new QTimer(this);
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "Plot::initDataPipeLine - not able to allocate object.";
            return false;
        }
        // A provider left behind by an earlier view has no thread any more; it is taken into
        // this thread first, from where it can be handed on.
        if (provider->thread() != QThread::currentThread())
            provider->moveToThread(QThread::currentThread());
        provider->moveToThread(providerThread);
        providerThread->setObjectName(QStringLiteral("DataProvider"));
        providerThread->start(QThread::InheritPriority);
        endTimeTimer->setInterval(1000);
        pausedTimer->setInterval(500);
        ok &= static_cast<bool>(connect(endTimeTimer, &QTimer::timeout, provider, &EEGViewerProvider::slot_sendUpdateFileEndTime));
        ok &= static_cast<bool>(connect(pausedTimer, &QTimer::timeout, provider, &EEGViewerProvider::slot_checkForPaused));
        ok &= static_cast<bool>(connect(this, &Plot::sig_sendMetaData, provider, &EEGViewerProvider::slot_sendMetaData));
        if (!ok) {
            qCritical().noquote() << "Plot::initDataPipeLine -  - not all connects successful.";
            return false;
        }
        endTimeTimer->start();
        pausedTimer->start();
    }
    try {
        dataObject = new PlotDataObject(this, isSplit, plotID);
    } catch (const std::bad_alloc &) {
        qCritical().noquote() << "Plot::initDataPipeLine - not able to allocate object.";
        return false;
    }
    dataObject->standardElectrodes = standardElectrodes;
    dataObject->mainInitAlgHandle = mainInitAlgHandle;
    dataObject->initDSHandle = initDSHandle;
    dataObject->moveToThread(dataObject);
    ok &= static_cast<bool>(connect(dataObject, &QThread::started, dataObject, &PlotDataObject::slot_checkConnectionFile));
    ok &= static_cast<bool>(connect(this, &Plot::sig_updateMontageInformation, dataObject,
                                    &PlotDataObject::slot_updateMontageInformation));
    ok &= static_cast<bool>(connect(dataObject, &PlotDataObject::sig_initializingFinished, this,
                                    &Plot::slot_initializingFinished));
    ok &= static_cast<bool>(connect(dataObject, &PlotDataObject::sig_sendError, this, &Plot::slot_sendError));
    if (!ok) {
        qCritical().noquote() << "Plot::initDataPipeLine() -> not all connects of dataobject are sucessful. ";
        return false;
    }
    dataObject->start(QThread::InheritPriority);
    if (!dataObject->isRunning()) {
        qCritical().noquote() << "Plot::initDataPipeLine - dataobject thread not running.";
        return false;
    }
    if (isSplit)
        return true;
    moduleInitTimer = new QTimer();
    moduleInitTimer->setInterval(100);
    if (!connect(moduleInitTimer, &QTimer::timeout, this, &Plot::slot_actModuleInitState)) {
        qCritical().noquote() << "Plot::initDataPipeLine() - not all connects successful.";
        return false;
    }
    moduleInitTimer->start();
    return true;
}

QString Plot::filterKey() const
{
    return notchItem + QLatin1Char(',') + lowPassItem + QLatin1Char(',') + highPassItem;
}

void Plot::loadPatientData(QStringList files)
{
    if (files.size() == recordingFiles.size() && files != recordingFiles) {
        currentParams.isDataRequest = false;
        currentParams.samplesNeeded = -1;
        currentParams.beginTime = pt::ptime();
        canvas->resetPlot();
    }
    recordingFiles = files;
    forgetKeptPages();
    resetControls(false);
    currentParams.files = files;
    currentParams.isDataRequest = false;
    currentParams.filterSettings = defaultFilterKey;
    currentParams.montageName = QStringLiteral("NONE");
    currentParams.downSamplingFactor = QStringLiteral("1");
    currentParams.artefactSeparation =
        referenceElectrode.isEmpty() ? QStringLiteral("off,no") : QStringLiteral("off,no,") + referenceElectrode;
    if (canvas->curvesInitialised) {
        currentParams.samplesNeeded = canvas->samplesPerPage;
    } else {
        currentParams.beginTime = pt::ptime();
        currentParams.samplesNeeded = -1;
    }
    if (isVisible()) {
        if (!createDlgPlotProgress()) {
            qCritical().noquote() << "Plot::loadPatientData() -> Function createDlgPlotProgress() returned with error.";
            emit sig_terminateApplicationDueCriticalError();
            return;
        }
        if (parentWidget)
            progressDialog->move(parentWidget->x() + parentWidget->width() / 2 - progressDialog->width() / 2,
                                 parentWidget->y() + parentWidget->height() / 2 - progressDialog->height() / 2);
    }
    requestInFlight = true;
    sendDataRequest(currentParams, plotID);
}

void Plot::sendDataRequest(s_viewerparams params, quint64 id)
{
    // The provider opens the recording's files, not the database: the database password stays
    // out of the request, which travels through every module of the chain.
    params.connectionArgs.password.clear();
    lastSentParams = params;
    if (answerFromKeptPage(params))
        return;
    releaseReadyArrays();
    emit sig_getData(params, id);
}

bool Plot::samePage(const s_viewerparams &a, const s_viewerparams &b)
{
    return a.isDataRequest == b.isDataRequest && a.beginTime == b.beginTime && a.samplesNeeded == b.samplesNeeded
           && a.files == b.files && a.filterSettings == b.filterSettings && a.montageName == b.montageName
           && a.downSamplingFactor == b.downSamplingFactor && a.artefactSeparation == b.artefactSeparation;
}

bool Plot::answerFromKeptPage(const s_viewerparams &params)
{
    if (!worthKeeping(params))
        return false;
    for (const std::shared_ptr<const KeptPage> &page : keptPages) {
        if (!samePage(page->params, params))
            continue;
        pageToDeliver = page;
        // Answered as the chain answers: later, in the GUI thread, through slot_getData.
        QTimer::singleShot(0, this, [this]() { deliverKeptPage(); });
        return true;
    }
    return false;
}

void Plot::deliverKeptPage()
{
    const std::shared_ptr<const KeptPage> page = std::move(pageToDeliver);
    pageToDeliver.reset();
    if (!page)
        return;
    // Taken as the chain's answer would be (readAhead sends nothing while this request waits).
    if (resetPending || isReset) {
        completeDeferredReset();
        return;
    }
    if (!takeAnswer(true))
        return;
    ReadyState *ready = page->ready && page->ready->done.load(std::memory_order_acquire) && page->ready->usable
                            ? page->ready.get()
                            : nullptr;
    // The canvas keeps the page's samples and writes them scaled when they are asked for.
    const bool shown = showBlock(page->data, page->setup, page->types, ready ? &ready->block : nullptr,
                                 std::shared_ptr<const ublas_matrix_fc>(page, &page->data));
    // Taken or not, what it holds now is no page's: its arrays are kept for the next page.
    if (ready) {
        ready->usable = false;
        spareArrays.reuseArraysOf(ready->block);
        ready->block = EEGPlotBuffer::ReadyBlock();
    }
    if (shown)
        readAheadAfterPaint();
}

void Plot::pageOffsets(const s_viewerparams &params, double &beginOffset, double &endOffset) const
{
    beginOffset = microsOf(params.beginTime) / 1e6;
    endOffset = beginOffset + params.samplesNeeded / samplingRate;
}

void Plot::keepPage(const s_viewerparams &params, ublas_matrix_fc &&data, const s_channelSetup &setup,
                    const std::vector<ElecType> &types, bool makeReady)
{
    // Pages with artefact separation are the module's to make; they are not kept.
    if (!worthKeeping(params) || data.size1() == 0
        || params.artefactSeparation.section(QLatin1Char(','), 0, 0) == QLatin1String("on"))
        return;
    for (const std::shared_ptr<const KeptPage> &page : keptPages)
        if (samePage(page->params, params))
            return;
    auto page = std::make_shared<KeptPage>();
    page->params = params;
    // Taken over, not copied (the matrix has no move of its own).
    page->data.swap(data);
    page->setup = setup;
    page->types = types;
    // Made ready only for the channel set shown now: a page of another set is laid out anew
    // when drawn. A ready page holds one array of display values at the screen's columns
    // (about 10 MB at 256 channels) beside those on screen; its samples are the kept page's own.
    // Pages up to 30 s of 256 channels at 2 kHz are made ready: laid out from their kept samples
    // when turned to, a 30-s page of 256 channels took 3-4 ms more on the window's thread, and
    // turns went past a display frame. Made ready, the peak memory of paging such pages rose by
    // 10-26 MB (by how the arrays fall among the reading's in the heap). Larger pages are laid out
    // from their kept samples.
    constexpr double largestReadyPage = 256.0 * 2048.0 * 30.0;  // channels x samples
    const double pageSamples = static_cast<double>(channelLabels.size()) * static_cast<double>(params.samplesNeeded);
    if (makeReady && pageSamples <= largestReadyPage && sameSetup(setup, channelSetup)) {
        double beginOffset = 0.0;
        double endOffset = 0.0;
        pageOffsets(params, beginOffset, endOffset);
        auto state = std::make_shared<ReadyState>();
        if (canvas->readyBlockFor(static_cast<int>(page->data.size1()), static_cast<int>(page->data.size2()),
                                  beginOffset, endOffset, state->block)) {
            page->ready = state;
            state->block.reuseArraysOf(spareArrays);
            const std::shared_ptr<const KeptPage> source = page;
            QThreadPool::globalInstance()->start([state, source]() {
                state->usable = EEGPlotBuffer::prepare(state->block, source->data);
                state->done.store(true, std::memory_order_release);
            });
        }
    }
    keptPages.push_back(std::move(page));
    // The page on screen and one on each side of it are what paging asks for next. Pages of
    // other settings or places (a page length or filter since changed, the pages around an
    // earlier place) go first, then the farthest from the screen: a page just read ahead is
    // never the one dropped, or the read-ahead would read it again and again.
    std::vector<s_viewerparams> wanted{lastSentParams};
    s_viewerparams side;
    for (const int direction : {1, -1})
        if (neighbourPage(direction, side))
            wanted.push_back(side);
    const pt::ptime shown = canvas->pageBegin;
    const auto distance = [&shown](const std::shared_ptr<const KeptPage> &k) {
        return (shown.is_special() || k->params.beginTime.is_special())
                   ? 0
                   : std::llabs((k->params.beginTime - shown).total_microseconds());
    };
    const auto isWanted = [&wanted](const std::shared_ptr<const KeptPage> &k) {
        return std::any_of(wanted.begin(), wanted.end(), [&k](const s_viewerparams &w) { return samePage(w, k->params); });
    };
    while (keptPages.size() > 3) {
        auto drop = keptPages.begin();
        for (auto it = keptPages.begin(); it != keptPages.end(); ++it) {
            const bool keepIt = isWanted(*it);
            const bool keepDrop = isWanted(*drop);
            if (keepIt != keepDrop ? keepDrop : distance(*it) > distance(*drop))
                drop = it;
        }
        keptPages.erase(drop);
    }
}

bool Plot::neighbourPage(int side, s_viewerparams &page) const
{
    const int step = scrollBar->pageStep();
    const int x = side > 0 ? std::min(scrollBar->maximum(), canvas->scrollValue + step)
                           : std::max(scrollBar->minimum(), canvas->scrollValue - step);
    if (x == canvas->scrollValue || !lastSentParams.isDataRequest)
        return false;
    page = lastSentParams;
    page.beginTime = canvas->pageBeginAt(x);
    return true;
}

bool Plot::worthKeeping(const s_viewerparams &params) const
{
    // Pages from 65,536 samples on (32 channels at 256 Hz for 8 s) are kept and read ahead: a
    // 10-s page of 32 channels at 256 Hz takes the chain 10-15 ms to read and filter, most of a
    // display frame, and kept it costs a megabyte or two. Smaller pages are read when asked for.
    return params.isDataRequest
           && static_cast<double>(channelLabels.size()) * static_cast<double>(params.samplesNeeded) >= 65536.0;
}

void Plot::releaseReadyArrays()
{
    spareArrays = EEGPlotBuffer::ReadyBlock();
    for (const std::shared_ptr<const KeptPage> &page : keptPages)
        if (page->ready && page->ready->done.load(std::memory_order_acquire)) {
            page->ready->usable = false;
            page->ready->block = EEGPlotBuffer::ReadyBlock();
        }
}

void Plot::forgetKeptPages()
{
    if (readAheadInFlight)
        readAheadForgotten = true;
    keptPages.clear();
    spareArrays = EEGPlotBuffer::ReadyBlock();
}

void Plot::readAhead()
{
    if (isReset || resetPending || requestInFlight || !requestQueue.empty() || !canvas->curvesInitialised
        || lastRequestWasScrolled || !worthKeeping(lastSentParams) || samplingRate <= 0
        || lastSentParams.artefactSeparation.section(QLatin1Char(','), 0, 0) == QLatin1String("on"))
        return;
    for (const int side : {pagingDirection, -pagingDirection}) {
        s_viewerparams next;
        if (!neighbourPage(side, next))
            continue;
        bool kept = false;
        for (const std::shared_ptr<const KeptPage> &page : keptPages)
            kept = kept || samePage(page->params, next);
        if (kept)
            continue;
        // Sent past sendDataRequest: the request sent last stays the page on screen.
        readAheadParams = next;
        readAheadInFlight = true;
        readAheadForgotten = false;
        requestInFlight = true;
        emit sig_getData(next, plotID);
        return;
    }
}

namespace {
// Posted behind the paint of a page just shown (see readAheadAfterPaint).
const QEvent::Type readAheadEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// From the page sent to the screen to the reading ahead: about two display frames, in which the
// screen's server puts the frame on screen.
constexpr int readAheadPauseMs = 30;
}  // namespace

void Plot::readAheadAfterPaint()
{
    // The window paints (and sends to the screen) what a block changed on an update request,
    // posted at low priority; an event posted at a lower one still is taken after it. The
    // reading and filtering of the next page on several threads then waits a moment more, so it
    // contends neither with the paint nor with the screen's server for the processor and its
    // memory. Where nothing is painted (a hidden view), it is read ahead all the same.
    if (readAheadPosted)
        return;
    readAheadPosted = true;
    QCoreApplication::postEvent(this, new QEvent(readAheadEvent), Qt::LowEventPriority - 1);
}

bool Plot::event(QEvent *event)
{
    if (event->type() == readAheadEvent) {
        readAheadPosted = false;
        if (!readAheadTimer) {
            readAheadTimer = new QTimer(this);
            readAheadTimer->setSingleShot(true);
            readAheadTimer->setInterval(readAheadPauseMs);
            connect(readAheadTimer, &QTimer::timeout, this, &Plot::readAhead);
        }
        readAheadTimer->start();
        return true;
    }
    return QWidget::event(event);
}

bool Plot::createDlgPlotProgress()
{
    if (!progressDialog) {
        try {
            progressDialog = new InitProgressDialog();
        } catch (const std::bad_alloc &) {
            qCritical().noquote() << "Plot::createDlgPlotProgress - not able to allocate object.";
            return false;
        }
        progressDialog->setLabelText(tr("Initializing Patient..."));
        progressDialog->setWindowTitle(tr("Loading..."));
        progressDialog->setRange(0, 0);
        progressDialog->setValue(-1);
        progressDialog->setCancelButtonText(tr("Cancel"));
        progressDialog->setAutoClose(false);
        progressDialog->setAutoReset(false);
        progressDialog->setMinimumDuration(0);
        progressDialog->setWindowFlags(Qt::CustomizeWindowHint);
        progressDialog->setWindowModality(Qt::ApplicationModal);
        if (!connect(progressDialog, &QProgressDialog::canceled, this, &Plot::slot_initProgressDialogCancelled)) {
            qCritical().noquote() << "Plot::createDlgPlotProgress:: ERROR not all connection were successful";
            return false;
        }
    }
    progressDialog->show();
    return true;
}

void Plot::deleteProgressDialog()
{
    if (progressDialog) {
        progressDialog->hide();
        progressDialog->deleteLater();
        progressDialog = nullptr;
    }
}

void Plot::slot_initProgressDialogCancelled()
{
    // The provider has not delivered the recording: the user gives up on it. The answer, should
    // it still come, completes a reset instead of being drawn.
    qWarning().noquote() << "Plot::slot_initProgressDialogCancelled - loading of the recording cancelled by the user";
    deleteProgressDialog();
    requestQueue.clear();
    resetPending = true;
    if (!requestInFlight)
        emit sig_reset(plotID);
    emit sig_loadingCancelled(plotID);
}

void Plot::setApplyableMontages(viewerapplyableMontages montages)
{
    if (isReset)
        return;
    applyableMontages = montages;
    if (isSplit && dataObject)
        QMetaObject::invokeMethod(dataObject, [this, montages]() { dataObject->setApplyableMontages(montages); });
}

void Plot::requestCurrentPage()
{
    if (isReset)
        return;
    currentParams.filterSettings = filterKey();
    sendOrQueue(currentParams);
}

void Plot::slot_requestData(pt::ptime beginTime, int numSamplesNeeded, bool wasScrolled)
{
    if (isReset)
        return;
    // Three points per pixel column of the canvas (its first sample and its extremes) where a
    // column holds more than three samples, every sample otherwise; the columns are those the
    // time axis spans on the canvas (the page's width in screen centimetres before the canvas
    // has its place).
    double factor = 1.0;
    if (downSamplingEnabled && samplingRate > 0 && canvas->dotsPerCmX > 0 && numSamplesNeeded > 0) {
        const QwtScaleMap map = canvas->canvasMap(QwtPlot::xBottom);
        const double axisColumns = std::floor(std::fabs(map.p2() - map.p1()) + 0.5) + 1.0;
        const double perColumn = axisColumns >= 2.0 ? numSamplesNeeded / axisColumns
                                                    : samplingRate * canvas->secondsPerCm / canvas->dotsPerCmX;
        if (perColumn > kPointsPerColumn)
            factor = perColumn / kPointsPerColumn;
    }
    const qint64 drawnRows = downSampledRows(numSamplesNeeded, factor);
    canvas->pointStep = drawnRows > 0 && drawnRows < numSamplesNeeded
                            ? static_cast<double>(numSamplesNeeded) / static_cast<double>(drawnRows)
                            : 1.0;
    if (!beginTime.is_special() && !lastSentParams.beginTime.is_special() && beginTime != lastSentParams.beginTime)
        pagingDirection = beginTime > lastSentParams.beginTime ? 1 : -1;
    lastRequestWasScrolled = wasScrolled;
    currentParams.files = recordingFiles;
    currentParams.beginTime = beginTime;
    currentParams.samplesNeeded = numSamplesNeeded;
    currentParams.downSamplingFactor = QString::number(canvas->pointStep > 1.0 ? factor : 1.0, 'g', 12);
    currentParams.isDataRequest = true;
    if (wasScrolled) {
        s_viewerparams raw = currentParams;
        raw.filterSettings = rawFilterKey;
        raw.artefactSeparation = QStringLiteral("off,no,") + referenceElectrode;
        sendOrQueue(raw);
        return;
    }
    currentParams.filterSettings = filterKey();
    const QStringList items = currentParams.artefactSeparation.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (!items.isEmpty() && items.first() == QStringLiteral("on")) {
        currentParams.artefactSeparation = (plotMenu->ocularAction && plotMenu->ocularAction->isChecked()
                                                ? QStringLiteral("on,yes")
                                                : QStringLiteral("on,no"))
                                           + (referenceElectrode.isEmpty() ? QString() : QStringLiteral(",") + referenceElectrode);
    } else if (!referenceElectrode.isEmpty()) {
        currentParams.artefactSeparation = QStringLiteral("off,no,") + referenceElectrode;
    }
    sendOrQueue(currentParams);
}

void Plot::sendOrQueue(const s_viewerparams &params)
{
    if (requestInFlight || !canvas->curvesInitialised) {
        requestQueue.push_back(params);
        return;
    }
    requestInFlight = true;
    sendDataRequest(params, plotID);
}

void Plot::coalesceQueue()
{
    const size_t n = requestQueue.size();
    if (n < 2)
        return;
    std::deque<s_viewerparams> result;
    bool merging = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const s_viewerparams &older = requestQueue[i];
        const s_viewerparams &newer = requestQueue[i + 1];
        s_viewerparams r = older;
        bool textDiffered = false;
        if (older.filterSettings != newer.filterSettings) {
            r.filterSettings = newer.filterSettings;
            textDiffered = true;
        }
        if (older.montageName != newer.montageName) {
            r.montageName = newer.montageName;
            textDiffered = true;
        }
        if (older.downSamplingFactor != newer.downSamplingFactor) {
            r.downSamplingFactor = newer.downSamplingFactor;
            textDiffered = true;
        }
        if (older.artefactSeparation != newer.artefactSeparation) {
            r.artefactSeparation = newer.artefactSeparation;
            textDiffered = true;
        }
        bool merge = false;
        if (older.beginTime == newer.beginTime && older.samplesNeeded != newer.samplesNeeded) {
            r.samplesNeeded = newer.samplesNeeded;
            merge = true;
        } else if (older.beginTime != newer.beginTime && older.samplesNeeded == newer.samplesNeeded) {
            r.beginTime = newer.beginTime;
            merge = true;
        } else if (textDiffered) {
            // The newer page request is the page the user went to last: a page of another begin
            // and length is taken whole with the newer settings, not left at the older one. An
            // opening request stays what it is.
            if (older.isDataRequest && newer.isDataRequest) {
                r.beginTime = newer.beginTime;
                r.samplesNeeded = newer.samplesNeeded;
            }
            merge = true;
        }
        if (merge) {
            requestQueue[i + 1] = r;
            result.push_back(r);
            if (merging)
                result.pop_front();
            merging = true;
        } else {
            merging = false;
        }
    }
    if (result.empty())
        result.push_back(requestQueue[n - 1]);
    else if (!merging)
        // The last pair did not merge: the newest request must still reach the provider last.
        result.push_back(requestQueue[n - 1]);
    requestQueue.swap(result);
}

void Plot::sendNextQueued()
{
    requestInFlight = true;
    coalesceQueue();
    const s_viewerparams next = requestQueue.front();
    requestQueue.pop_front();
    sendDataRequest(next, plotID);
}

bool Plot::takeAnswer(bool isDataBlock)
{
    if (!requestQueue.empty()) {
        if (isDataBlock)
            deleteProgressDialog();
        sendNextQueued();
        return false;
    }
    requestInFlight = false;
    return true;
}

void Plot::completeDeferredReset()
{
    readAheadInFlight = false;
    forgetKeptPages();
    requestInFlight = false;
    requestQueue.clear();
    resetPending = true;
    emit sig_reset(plotID);
}

void Plot::slot_reset()
{
    resetPending = true;
    if (requestInFlight)
        return;
    requestQueue.clear();
    requestInFlight = false;
    emit sig_reset(plotID);
}

void Plot::slot_resetFinished(qulonglong id)
{
    if (id != plotID)
        return;
    resetPending = false;
    requestQueue.clear();
    requestInFlight = false;
    readAheadInFlight = false;
    forgetKeptPages();
    recordingFiles.clear();
    // The video files are the closed recording's; the next one sends its own, or none.
    videoInfos.clear();
    currentParams.isDataRequest = false;
    currentParams.filterSettings = defaultFilterKey;
    currentParams.montageName = QStringLiteral("NONE");
    currentParams.downSamplingFactor = QStringLiteral("1");
    currentParams.artefactSeparation = QStringLiteral("off,no");
    canvas->resetPlot();
    canvas->hide();
    scrollBar->hide();
    resetControls(true);
    // The video line's position and the stops of the closed recording's playback are not the
    // next recording's.
    if (plotID == 0 && videoControl)
        videoControl->resetControl();
    emit sig_resetFinished(plotID);
}

void Plot::clearPlot()
{
    canvas->resetPlot();
    canvas->hide();
    scrollBar->hide();
    referenceElectrode.clear();
    previousReferenceElectrode.clear();
    artefactSeparationOn = false;
    artefactSeparationOnAnywhere = false;
    timeInfoShown = false;
    timeInfoLabel->hide();
    plotMenu->setEnabled(true);
    plotBottomMenu->setEnabled(true);
    canvas->setEnabled(true);
    const bool playing = plotBottomMenu->playTimer->isActive();
    plotBottomMenu->readPlayerInterval();
    if (playing)
        plotBottomMenu->playTimer->start();
}

bool Plot::eventFilter(QObject *watched, QEvent *event)
{
    if (plotScrollArea && watched == plotScrollArea->verticalScrollBar()) {
        if (event->type() == QEvent::Hide)
            emit sig_minCurveDistanceReached(true);
        else if (event->type() == QEvent::Show)
            emit sig_minCurveDistanceReached(false);
    }
    return QWidget::eventFilter(watched, event);
}

void Plot::artefactSeparationDelivered()
{
    emit sig_artefactSeperationIsActuallyCalculating(false, plotID);
    plotMenu->setEnabled(true);
    plotBottomMenu->setEnabled(true);
    canvas->setEnabled(true);
    setPlayerPaused(false);
}

void Plot::slot_sendError(int errorVal, qulonglong id, QString errorMsg)
{
    // Another view's error is not this view's business.
    if (id != plotID)
        return;
    // The recording's pause check (104) and the connection-file check (50) report on their own
    // timers: such an error answers no request, and the page read ahead is still on its way.
    if (readAheadInFlight && (errorVal == 50 || errorVal == 104)) {
        emit sig_sendError(errorVal, QString::number(plotID), errorMsg);
        return;
    }
    // A page read ahead that cannot be read is not the user's concern until the user asks for it;
    // then its own request meets the error.
    if (readAheadInFlight && errorVal != 830 && errorVal != 832) {
        readAheadInFlight = false;
        if (resetPending || isReset)
            completeDeferredReset();
        else if (!requestQueue.empty())
            sendNextQueued();
        else
            requestInFlight = false;
        return;
    }
    if (errorVal == 830 || errorVal == 832) {
        if (errorVal == 830) {
            // The module cannot separate this recording: the switch goes off and the view,
            // with the main view's video control, is usable again.
            {
                const QSignalBlocker block(plotMenu->artefactSepBtn);
                plotMenu->artefactSepBtn->setChecked(false);
            }
            plotMenu->artefactSepBtn->setText(QCoreApplication::translate("EEGPlotMenu", "Off"));
            plotMenu->clarvoprogress->setRange(0, 1);
            plotMenu->clarvoprogress->setValue(0);
            if (plotID == 0 && videoControl)
                videoControl->setEnabled(true);
            artefactSeparationDelivered();
        }
    } else {
        requestQueue.clear();
        requestInFlight = false;
        deleteProgressDialog();
        if (resetPending)
            emit sig_reset(plotID);
        // The recording cannot form the chosen montage: the menu goes back to "Recorded", whose
        // own change asks for the page again; done after the queue was emptied, so that request
        // is sent, not dropped.
        else if (errorVal == 810)
            plotMenu->slot_changeMontage(QStringLiteral("Recorded"));
    }
    emit sig_sendError(errorVal, QString::number(plotID), errorMsg);
}

void Plot::slot_showWarning(QString text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("EEG file warning"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Plot::slot_initializingFinished(qulonglong)
{
    emit sig_initializingFinished(0);
}

void Plot::slot_getClarvoInformation(std::vector<QString> electrodes, const void *handle)
{
    emit sig_sendClarvoInformation(electrodes, handle);
}

void Plot::slot_clarvoInitialized()
{
    emit sig_clarvoInitialized();
}

void Plot::slot_actModuleInitState()
{
    if (isReset || !dataObject)
        return;
    dataObject->advanceInitCounter();
    emit sig_updateIntitProgressDlg(dataObject->moduleInitProgress());
}

void Plot::slot_requestMarkerUpdate(pt::ptime beginTime, pt::ptime endTime)
{
    if (isHidden())
        return;
    emit sig_requestMarkerUpdate(plotID, beginTime, endTime);
}

void Plot::slot_scrollBarMoved(int value)
{
    if (isReset || !canvas->curvesInitialised)
        return;
    canvas->slot_scrollbarChanged(value, scrollBar->isSliderDown());
}

void Plot::slot_updateIndicatorLine(QString timeStr)
{
    canvas->slot_updateIndicatorLine(timeStr);
}

bool Plot::montageScalingUpdate(const QString &montage)
{
    // Also when the sensitivities cannot be read: a page of the same montage does not try again.
    scaledMontage = montage;
    std::map<QString, QString> scaling{{QStringLiteral("EEG"), QStringLiteral("70")}};
    if (montage.isEmpty() || montage == QStringLiteral("NONE") || montage == QStringLiteral("Recorded")) {
        canvas->setScalingValues(scaling);
        plotBottomMenu->setYScalingDefaults(scaling);
        return true;
    }
    QString xml;
    if (!databaseMontages.empty()) {
        const s_montage *found = nullptr;
        auto db = databaseMontages.find(montage);
        if (db != databaseMontages.end())
            found = &db->second;
        auto rec = recordingMontages.find(montage);
        if (!found && rec != recordingMontages.end())
            found = &rec->second;
        if (!found)
            return true;
        xml = found->montageXml;
    } else {
        // Without the database the montages live in the viewer's settings.
        const QString key = QStringLiteral("Montages/") + montage;
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        if (!user.contains(key)) {
            auto rec = recordingMontages.find(montage);
            if (rec == recordingMontages.end()) {
                qWarning().noquote() << "Plot::readScalingValuesOfMontage() -> Error: key " + key + " in settings not existing.";
                emit sig_showUserError(tr("Montage"), tr("The montage \"%1\" is not among the stored montages. The "
                                                         "sensitivities stay as they were.")
                                                          .arg(montage));
                return false;
            }
            xml = rec->second.montageXml;
        } else {
            xml = user.value(key).toString();
        }
    }
    QString parseError;
    std::map<QString, QString> read;
    if (!readScalingValuesOfMontage(xml, read, parseError)) {
        qWarning().noquote() << "Plot::montageScalingUpdate - the XML of montage" << montage << "cannot be read:" << parseError;
        emit sig_showUserError(tr("Montage"), tr("The description of the montage \"%1\" cannot be read (%2). "
                                                 "The sensitivities stay as they were.")
                                                  .arg(montage, parseError));
        return false;
    }
    QDomDocument document;
    document.setContent(xml.toUtf8());
    for (QDomElement type = document.documentElement().firstChildElement(QStringLiteral("ElectrodeTypes"))
                                .firstChildElement(QStringLiteral("ElecType"));
         !type.isNull(); type = type.nextSiblingElement(QStringLiteral("ElecType"))) {
        bool ok = false;
        const QString text = type.attribute(QStringLiteral("scaling_uPerCm"));
        const double value = text.toDouble(&ok);
        if (!ok || !(value > 0) || !std::isfinite(value)) {
            emit sig_showUserError(tr("Montage"), tr("The montage \"%1\" gives the signal type \"%2\" the sensitivity "
                                                     "\"%3\", which is no positive number. The sensitivities stay as "
                                                     "they were.")
                                                      .arg(montage, type.attribute(QStringLiteral("name")), text));
            return false;
        }
    }
    scaling = read;
    canvas->setScalingValues(scaling);
    plotBottomMenu->setYScalingDefaults(scaling);
    return true;
}

void Plot::applyMontage(const QString &montage)
{
    const QString name = montage == QStringLiteral("Recorded") ? QStringLiteral("NONE") : montage;
    viewerMontageMap ruled = databaseMontages;
    for (const auto &item : recordingMontages)
        ruled.insert(item);
    if (name != QStringLiteral("NONE") && !ruled.count(name))
        return;
    currentParams.montageName = name;
    emit sig_updateMontageInformation(ruled, name, false);
    if (canvas->curvesInitialised)
        canvas->slot_scrollbarChanged(canvas->scrollValue, false);
}

void Plot::slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> rate, s_channelSetup setup,
                                std::vector<ElecType> types, pt::ptime startTime, pt::ptime endTime,
                                FileMontagesMap patientMontages, qulonglong id)
{
    if (id != plotID)
        return;
    if (isReset || resetPending) {
        requestInFlight = false;
        if (resetPending)
            completeDeferredReset();
        return;
    }
    if (!takeAnswer(false))
        return;
    channelLabels.clear();
    for (const s_channelGroup &group : setup.channelGroups)
        channelLabels.insert(channelLabels.end(), group.channelLabels.begin(), group.channelLabels.end());
    channelTypes = types;
    recordingBeginTime = startTime;
    recordingEndTime = endTime;
    sps = rate;
    channelSetup = setup;
    samplingRate = rate.denominator() ? static_cast<double>(rate.numerator()) / rate.denominator() : 0.0;
    if (samplingRate <= 0) {
        emit sig_showUserError(tr("EEG display"), tr("The recording gives no sampling rate; it cannot be shown."));
        deleteProgressDialog();
        return;
    }
    scrollBar->setSingleStep(static_cast<int>(std::ceil(samplingRate)));
    canvas->samplingRate = samplingRate;
    // The video control turns the canvas's page steps into page lengths with the recording's
    // rate: also a step announced while the page of a new width is still being read.
    if (plotID == 0 && videoControl)
        videoControl->setSamplingRate(samplingRate);
    firstPageBegin = startTime;
    canvas->recordingBegin = startTime;
    canvas->recordingEnd = endTime;
    if (!startTime.is_special() && !endTime.is_special()) {
        const pt::time_duration length = endTime - startTime;
        const float fraction = static_cast<float>(length.fractional_seconds())
                               / static_cast<float>(pt::time_duration::ticks_per_second());
        canvas->recordingSamples = static_cast<qint64>(length.total_seconds() * samplingRate)
                                   + static_cast<qint64>(std::round(fraction * samplingRate));
    }
    canvas->setChannelSetup(setup);
    montageScalingUpdate(currentParams.montageName);
    const double offset = microsOf(startTime) / 1e6;
    // Many channels make the content taller than the view, and the scroll area's vertical bar
    // then takes its width from the canvas: settled before the first page is asked for, so that
    // the page is read once, at the width it is drawn at.
    if (!canvas->curvesInitialised)
        settleCanvasForChannels(static_cast<int>(data.size2()));
    if (canvas->curvesInitialised) {
        canvas->rebuildCurves(static_cast<int>(data.size2()));
        canvas->setPlotData(data, offset, offset + static_cast<double>(data.size1()) / samplingRate);
        canvas->refreshAfterData();
        canvas->updateScrollbarRange();
        canvas->updateScaleDivY();
    } else {
        canvas->setInitialData(data, startTime);
        canvas->refreshAfterData();
        canvas->updateScrollbarRange();
        canvas->updateScaleDivY();
        canvas->initialised = true;
        if (plotID != 0) {
            emit sig_groupGaps(groupGapsOn);
            emit sig_showPlotGrid(plotGridOn);
        }
    }
    emit sig_setValueOfPlotScroobar(0);
    recordingMontages.clear();
    {
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        montageToApply = user.value(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultMontage")).toString();
    }
    for (auto it = patientMontages.constBegin(); it != patientMontages.constEnd(); ++it) {
        const QStringList parts = it.key().split(QStringLiteral(";-;"), Qt::KeepEmptyParts);
        const QString name = parts.size() == 2 ? parts.at(1) : parts.at(0);
        s_montage montage;
        montage.montageName = name;
        montage.montageId = -1;
        montage.montageOrder = -1;
        montage.montageXml = it.value();
        recordingMontages[name] = montage;
        montageToApply = name;
    }
    viewerMontageMap ruled = databaseMontages;
    for (const auto &item : recordingMontages)
        ruled.insert(item);
    emit sig_updateMontageInformation(ruled, currentParams.montageName, true);
    canvas->show();
    scrollBar->show();
    // The recording's first page is asked for twice below: at its begin, then with the menu's
    // settings (filters, montage). Both wait in the queue until the set-up is complete and go out
    // coalesced, as one request: the page is read once, with the settings it is drawn with.
    requestInFlight = true;
    canvas->slot_scrollbarChanged(0, lastRequestWasScrolled);
    emit sig_curveColorsOn(curveColorsOn);
    {
        // The time box accepts only times inside the recording and starts at its begin.
        const QString begin = timeText(wholeSecondOf(startTime)).left(19);
        timeBoxHelper->setMinimumDateTime(wallClockTime(begin));
        plotBottomMenu->setTimeBoxMaximum(timeText(endTime).left(19));
        plotBottomMenu->setTimeBoxText(begin);
        EncryptedJsonSettings user(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
        plotMenu->adaptFiltersToSamplingRate(
            samplingRate, user.value(QStringLiteral("UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter")).toString());
    }
    {
        QStringList names;
        viewerMontageMap merged;
        buildMontageList(names, merged);
        plotMenu->setMontages(names, QStringLiteral("Recorded"));
    }
    applyMenuSettings(ruled.count(montageToApply) ? montageToApply : QString());
    requestInFlight = false;
    if (!requestQueue.empty())
        sendNextQueued();
    // The video dock learns the recording's files before the first page asks it for the
    // recording's begin.
    emit sig_patientVideoInformation(startTime, endTime, videoInfos);
    controlsAfterBlock();
    emit sig_initialDataProcessed();
}

void Plot::slot_getData(ublas_matrix_fc data, s_channelSetup setup, std::vector<ElecType> types, qulonglong id)
{
    takeData(data, setup, types, id);
}

void Plot::takeData(ublas_matrix_fc &data, const s_channelSetup &setup, const std::vector<ElecType> &types, qulonglong id)
{
    if (id != plotID)
        return;
    if (resetPending || isReset) {
        completeDeferredReset();
        return;
    }
    if (readAheadInFlight) {
        // A page read ahead: kept, not drawn. A request that came meanwhile goes out now, and
        // may well be this page.
        readAheadInFlight = false;
        if (!readAheadForgotten)
            keepPage(readAheadParams, std::move(data), setup, types, true);
        readAheadForgotten = false;
        if (!requestQueue.empty()) {
            sendNextQueued();
            return;
        }
        requestInFlight = false;
        readAhead();
        return;
    }
    if (!takeAnswer(true))
        return;
    if (!showBlock(data, setup, types))
        return;
    keepPage(lastSentParams, std::move(data), setup, types, false);
    readAheadAfterPaint();
}

bool Plot::showBlock(const ublas_matrix_fc &data, const s_channelSetup &setup, const std::vector<ElecType> &types,
                     EEGPlotBuffer::ReadyBlock *ready, std::shared_ptr<const ublas_matrix_fc> kept)
{
    deleteProgressDialog();
    if (data.size1() == 0)
        return false;
    // A page read with artefact separation on, not while scrolling, is the module's answer: the
    // views the window held back while it calculated become usable again.
    if (lastSentParams.artefactSeparation.section(QLatin1Char(','), 0, 0) == QLatin1String("on") && !lastRequestWasScrolled)
        artefactSeparationDelivered();
    plotMenu->clarvoprogress->setRange(0, 1);
    plotMenu->clarvoprogress->setValue(0);
    // The block answers the request sent last (only one is in flight).
    double beginOffset = 0.0;
    double endOffset = 0.0;
    pageOffsets(lastSentParams, beginOffset, endOffset);
    canvas->samplesInBuffer = 0;
    canvas->writePosition = 0;
    if (!sameSetup(setup, channelSetup)) {
        channelLabels.clear();
        for (const s_channelGroup &group : setup.channelGroups)
            channelLabels.insert(channelLabels.end(), group.channelLabels.begin(), group.channelLabels.end());
        channelTypes = types;
        channelSetup = setup;
        canvas->setChannelSetup(setup);
        canvas->rebuildCurves(static_cast<int>(data.size2()));
        montageScalingUpdate(currentParams.montageName);
    } else if (currentParams.montageName != scaledMontage) {
        // Another montage may form the same channels, at sensitivities of its own.
        montageScalingUpdate(currentParams.montageName);
    }
    // Auto-replot is held off while the page is put in place and the canvas replotted once it is:
    // with it on, every change of a scale on the way replotted the canvas on its own, laying out
    // its axes and their labels anew each time (six replots a page; now the curves' and the
    // markers' own and this one).
    const bool autoReplotWas = canvas->autoReplot();
    canvas->setAutoReplot(false);
    canvas->setPlotData(data, beginOffset, endOffset, ready, std::move(kept));
    afterBlock();
    canvas->setAutoReplot(autoReplotWas);
    canvas->replot();
    controlsAfterBlock();
    return true;
}

void Plot::afterBlock()
{
    canvas->refreshAfterData();
    canvas->updateScrollbarRange();
    canvas->updateScaleDivY();
    canvas->syncedScroll = false;
}

void Plot::slot_sendUpdateFileEndTime(pt::ptime endTime)
{
    if (isReset || samplingRate <= 0 || recordingBeginTime.is_special() || endTime.is_special())
        return;
    // The end is reported every second, also when the recording is no longer written: an end
    // that did not move changes nothing. Held back by two seconds, as a moved end is, it would
    // take a finished recording's last two seconds away and pull a page near its end to the end
    // with every report.
    if (endTime == recordingEndTime) {
        if (plotID == 0)
            emit sig_updateFileEndInfo();
        return;
    }
    // Pages kept from before the recording grew may end in filler where samples are now.
    forgetKeptPages();
    recordingEndTime = endTime;
    // The time box and the marker editor accept times up to the new end.
    plotBottomMenu->setTimeBoxMaximum(timeText(endTime).left(19));
    canvas->recordingEnd = endTime;
    if (canvas->markerEditor)
        canvas->markerEditor->recordingEnd = endTime;
    const pt::time_duration length = endTime - recordingBeginTime;
    const float fraction =
        static_cast<float>(length.fractional_seconds()) / static_cast<float>(pt::time_duration::ticks_per_second());
    canvas->recordingSamples = static_cast<qint64>(length.total_seconds() * samplingRate)
                               + static_cast<qint64>(std::round(fraction * samplingRate))
                               - 2 * static_cast<qint64>(samplingRate);
    canvas->updateScrollbarRange();
    // A page near the end follows the growing recording, unless the user is placing or editing
    // a marker there.
    const bool markerWork = (canvas->markerDialog && canvas->markerDialog->isVisible())
                            || (canvas->markerEditor && canvas->markerEditor->isEditing);
    if (!markerWork && !canvas->pageBegin.is_special()) {
        const double toEnd = static_cast<double>((recordingEndTime - canvas->pageEndTime()).total_microseconds()) / 1e6;
        if (toEnd < std::ceil(16.0 * canvas->secondsPerCm))
            emit sig_scrollToCurrentEnd();
    }
    if (plotID == 0)
        emit sig_updateFileEndInfo();
}

bool Plot::pageForward()
{
    if (!pagingAllowedHere())
        return false;
    scrollBar->setValue(qMin(scrollBar->maximum(), scrollBar->value() + scrollBar->pageStep()));
    return true;
}

bool Plot::pageBackward()
{
    if (!pagingAllowedHere())
        return false;
    scrollBar->setValue(qMax(scrollBar->minimum(), scrollBar->value() - scrollBar->pageStep()));
    return true;
}

bool Plot::stepForward()
{
    if (!pagingAllowedHere())
        return false;
    scrollBar->setValue(qMin(scrollBar->maximum(), scrollBar->value() + scrollBar->singleStep()));
    return true;
}

bool Plot::stepBackward()
{
    if (!pagingAllowedHere())
        return false;
    scrollBar->setValue(qMax(scrollBar->minimum(), scrollBar->value() - scrollBar->singleStep()));
    return true;
}
