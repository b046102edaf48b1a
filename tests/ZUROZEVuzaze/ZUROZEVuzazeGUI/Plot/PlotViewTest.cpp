// The EEG view: its request queue, the answers it takes, what it sends, the loading dialog, and
// the drawn samples against neo's independent Micromed reader.
#include "ApplicationSubPath.h"
#include "EEGViewerProvider.h"
#include "Plot.h"
#include "PlotDataObject.h"
#include "QuorvexTest.h"
#include "ViewerCommonRecords.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace pt = boost::posix_time;

namespace {

// Drives the EEG view in two ways. Some tests build a split view with no provider behind it and
// play the provider themselves, calling the answer and error slots by hand and reading the
// captured sig_getData signals. The others build a main view (id 0), let a Python script write a
// recording, and run the event loop until the real provider's page is on the canvas. Both kinds
// read and set the view's internal fields directly, so the request queue, the in-flight flag and
// the canvas's scroll and block sizes are part of what is tested. The registration here runs
// during static initialisation, before any test starts.
const bool registered = (registerViewerCommonMetaTypes(), true);

QString fixture(const QString &name)
{
    return QStringLiteral(QUORVEX_SOURCE_DIR "/tests/fixtures/") + name;
}

// Waits for the script to end before returning. A failed script is noted with EXPECT, because
// ASSERT cannot be used in a function that returns a value; the path is returned even then, and
// the calling test goes on with it.
QString makeRecording(const QString &kind, int seconds)
{
    const QString path = QuorvexTest::newScratchDir(QStringLiteral("recording")) + QStringLiteral("/rec.TRC");
    QByteArray out;
    QByteArray err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           {fixture(QStringLiteral("viewer_eeg_fixture.py")), path, QStringLiteral("--kind"),
                                            kind, QStringLiteral("--seconds"), QString::number(seconds)},
                                           QByteArray(), &out, &err);
    EXPECT_EQ(rc, 0) << err.constData();
    return path;
}

// A split view (id 1): it makes no provider thread, so nothing it sends is answered unless the
// test answers it.
struct QuietView
{
    QuietView()
    {
        // The true and the 1 make this a split view with id 1; the tests that need the real
        // provider pass false and 0 instead. Answers and errors given to this view by hand must
        // carry id 1 to count as its own.
        view.reset(new Plot(std::vector<QString>(), viewerapplyableMontages(), nullptr, true, 1600, 1, nullptr, nullptr));
        EXPECT_EQ(view->init(), 0);
        // No recording is loaded here, so the state that loading one would bring, initialised
        // curves and a sampling rate, is set by hand.
        view->canvasWidget()->curvesInitialised = true;
        view->samplingRate = 256.0;
    }
    std::unique_ptr<Plot> view;
};

// Stands in for a provider's answer. The tests that use it look at what the view sends next, so
// the content is all zeros and the size is arbitrary.
ublas_matrix_fc oneBlock()
{
    return ublas_matrix_fc(16, 2, 0.0f);
}

}  // namespace

// Eleven page requests give two signals: the first goes out at once, the ten others wait, and the
// answer to the first releases one request for 10:20:40, the last page asked for.
TEST(PlotView, PageRequestsQueuedBehindOneInFlightEndAsOneRequestForTheLastPage)
{
    QuietView q;
    QSignalSpy sent(q.view.get(), &Plot::sig_getData);
    const pt::ptime base = pt::time_from_string("2023-05-17 10:20:30");
    emit q.view->canvasWidget()->sig_requestData(base, 2560, false);
    // The count is read straight after the emit with no event loop in between, so the view has to
    // handle the canvas's signal directly. The same holds for the queue checks below.
    ASSERT_EQ(sent.count(), 1);
    for (int i = 1; i <= 10; ++i)
        emit q.view->canvasWidget()->sig_requestData(base + pt::seconds(i), 2560, false);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(q.view->requestQueue.size(), 10u);

    // An answer for another view is not this view's: nothing moves.
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 0);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(q.view->requestInFlight);

    // Its own answer is discarded and the coalesced request goes out.
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 1);
    ASSERT_EQ(sent.count(), 2);
    const s_viewerparams next = sent.at(1).at(0).value<s_viewerparams>();
    EXPECT_EQ(next.beginTime, base + pt::seconds(10));
    EXPECT_EQ(next.samplesNeeded, 2560);
    EXPECT_TRUE(q.view->requestQueue.empty());
    // The answer belonged to a page the user had already left, so none of its samples may have
    // reached the canvas.
    EXPECT_EQ(q.view->canvasWidget()->plottedPoints(), 0);
}

TEST(PlotView, FilterChangeQueuedBehindThePageMergesAndIdenticalRequestsStaySeparate)
{
    QuietView q;
    QSignalSpy sent(q.view.get(), &Plot::sig_getData);
    const pt::ptime base = pt::time_from_string("2023-05-17 10:20:30");
    emit q.view->canvasWidget()->sig_requestData(base, 2560, false);
    emit q.view->canvasWidget()->sig_requestData(base + pt::seconds(5), 2560, false);
    q.view->lowPassItem = QStringLiteral("lowpass_30");
    // The view asks again for its current page, now with the new filter. The result must combine
    // both waiting requests: the begin of the queued page (10:20:35) and the newest filter, in one
    // signal.
    q.view->requestCurrentPage();
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 1);
    ASSERT_EQ(sent.count(), 2);
    const s_viewerparams merged = sent.at(1).at(0).value<s_viewerparams>();
    EXPECT_EQ(merged.beginTime, base + pt::seconds(5));
    // The test sets the low-pass part alone; the notch and high-pass parts are what the view holds
    // by itself. The order notch, low-pass, high-pass is part of the expected text.
    EXPECT_EQ(merged.filterSettings, QStringLiteral("notch_50,lowpass_30,highpass_None"));
    EXPECT_TRUE(q.view->requestQueue.empty());

    // The merged request is still in flight, so both of these wait. One answer then raises the
    // count from 2 to 3, not to 4, and leaves nothing queued.
    emit q.view->canvasWidget()->sig_requestData(base, 2560, false);
    emit q.view->canvasWidget()->sig_requestData(base, 2560, false);
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 1);
    EXPECT_EQ(sent.count(), 3);
    EXPECT_TRUE(q.view->requestQueue.empty());
}

// A zoom (another begin and another length) queued behind a page of other settings: what goes
// out is the zoomed page with the newest settings, not the older page in the newest settings.
TEST(PlotView, AZoomQueuedBehindAPageOfOtherSettingsRequestsTheZoomedPage)
{
    QuietView q;
    QSignalSpy sent(q.view.get(), &Plot::sig_getData);
    const pt::ptime base = pt::time_from_string("2023-05-17 10:20:30");
    emit q.view->canvasWidget()->sig_requestData(base, 2560, false);
    emit q.view->canvasWidget()->sig_requestData(base + pt::seconds(5), 2560, false);
    q.view->lowPassItem = QStringLiteral("lowpass_30");
    // Unlike a plain filter change, this request brings its own begin and length. At 256 samples a
    // second it asks for 20 seconds from 10:20:33, where the page waiting before it asked for 10
    // seconds from 10:20:35. Taking begin or length from the older entry would show the wrong
    // stretch.
    emit q.view->canvasWidget()->sig_requestData(base + pt::seconds(3), 5120, false);
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 1);
    ASSERT_EQ(sent.count(), 2);
    const s_viewerparams next = sent.at(1).at(0).value<s_viewerparams>();
    EXPECT_EQ(next.beginTime, base + pt::seconds(3));
    EXPECT_EQ(next.samplesNeeded, 5120);
    EXPECT_EQ(next.filterSettings, QStringLiteral("notch_50,lowpass_30,highpass_None"));
    EXPECT_TRUE(q.view->requestQueue.empty());
}

TEST(PlotView, TheDatabasePasswordStaysOutOfEveryRequest)
{
    QuietView q;
    QSignalSpy sent(q.view.get(), &Plot::sig_getData);
    q.view->currentParams.connectionArgs = DBConnectionArgs(QStringLiteral("db.example"), QStringLiteral("quorvex"),
                                                            QStringLiteral("3306"), QStringLiteral("reader"),
                                                            QStringLiteral("s3cret"), false);
    // The path need not exist, since no provider reads it. Loading sends the first request, so the
    // page request that follows has to wait until the answer by hand lets it out; that makes the
    // two signals checked below.
    q.view->loadPatientData({QStringLiteral("/nowhere/a.TRC")});
    emit q.view->canvasWidget()->sig_requestData(pt::time_from_string("2023-05-17 10:20:30"), 256, true);
    q.view->slot_getData(oneBlock(), s_channelSetup(), std::vector<ElecType>(), 1);
    ASSERT_EQ(sent.count(), 2);
    for (int i = 0; i < sent.count(); ++i) {
        const s_viewerparams p = sent.at(i).at(0).value<s_viewerparams>();
        EXPECT_TRUE(p.connectionArgs.password.isEmpty());
        EXPECT_EQ(p.connectionArgs.user, QStringLiteral("reader"));
    }
    // The password is taken out of what is sent, not out of the view's own parameters, which must
    // still hold it afterwards.
    EXPECT_EQ(q.view->currentParams.connectionArgs.password, QStringLiteral("s3cret"));
}

TEST(PlotView, ErrorsOfAnotherViewAreNotThisViewsAndOwnErrorsEmptyTheQueue)
{
    QuietView q;
    QSignalSpy reported(q.view.get(), &Plot::sig_sendError);
    emit q.view->canvasWidget()->sig_requestData(pt::time_from_string("2023-05-17 10:20:30"), 256, false);
    emit q.view->canvasWidget()->sig_requestData(pt::time_from_string("2023-05-17 10:20:31"), 256, false);
    // The second argument is the view's id. An error for id 0 must neither be passed on by this
    // view nor end the request it is waiting for.
    q.view->slot_sendError(100, 0, QStringLiteral("other view"));
    EXPECT_EQ(reported.count(), 0);
    EXPECT_TRUE(q.view->requestInFlight);
    // This code is passed on but leaves the waiting request in the queue. The next one, 100, is
    // passed on too, and also ends the request in flight and empties the queue. Error codes are
    // thus not handled alike.
    q.view->slot_sendError(830, 1, QString());
    EXPECT_EQ(q.view->requestQueue.size(), 1u);
    q.view->slot_sendError(100, 1, QStringLiteral("read failed"));
    EXPECT_EQ(reported.count(), 2);
    EXPECT_FALSE(q.view->requestInFlight);
    EXPECT_TRUE(q.view->requestQueue.empty());
    // The second report's second argument is the view's id, compared as text.
    EXPECT_EQ(reported.at(1).at(1).toString(), QStringLiteral("1"));
}

TEST(PlotView, MontageDescriptionThatDoesNotParseIsShownToTheUserAndScalingStays)
{
    QuietView q;
    QSignalSpy userError(q.view.get(), &Plot::sig_showUserError);
    QSignalSpy terminate(q.view.get(), &Plot::sig_terminateApplicationDueCriticalError);
    s_montage good;
    good.montageName = QStringLiteral("Good");
    good.montageXml = QStringLiteral("<Montage name=\"Good\"><ElectrodeTypes><ElecType name=\"EEG\" scaling_uPerCm=\"100\"/>"
                                     "<ElecType name=\"ECG\" scaling_uPerCm=\"200\"/></ElectrodeTypes></Montage>");
    s_montage broken = good;
    broken.montageName = QStringLiteral("Broken");
    // Cut off inside an attribute, so the XML itself cannot be parsed. The description after it is
    // well-formed and fails later, on a scaling that is not a number; both ways have to end in the
    // same refusal.
    broken.montageXml = QStringLiteral("<Montage name=\"Broken\"><ElectrodeTypes><ElecType name=");
    s_montage badValue = good;
    badValue.montageName = QStringLiteral("BadValue");
    badValue.montageXml = QStringLiteral("<Montage><ElectrodeTypes><ElecType name=\"EEG\" scaling_uPerCm=\"seventy\"/>"
                                         "</ElectrodeTypes></Montage>");
    q.view->databaseMontages = {{good.montageName, good}, {broken.montageName, broken}, {badValue.montageName, badValue}};

    // Sets known values first, so that the check at the end can tell untouched scaling from
    // scaling that was cleared or half replaced. A bad description that had been applied in part
    // would lose the ECG entry or change the EEG one.
    EXPECT_TRUE(q.view->montageScalingUpdate(QStringLiteral("Good")));
    const std::map<QString, QString> expected{{QStringLiteral("EEG"), QStringLiteral("100")},
                                              {QStringLiteral("ECG"), QStringLiteral("200")}};
    EXPECT_EQ(q.view->canvasWidget()->scalingValues, expected);
    EXPECT_FALSE(q.view->montageScalingUpdate(QStringLiteral("Broken")));
    EXPECT_FALSE(q.view->montageScalingUpdate(QStringLiteral("BadValue")));
    // One message to the user for each of the two bad descriptions, and no request to end the
    // application.
    EXPECT_EQ(userError.count(), 2);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(q.view->canvasWidget()->scalingValues, expected);
}

TEST(PlotView, LoadingDialogCanBeCancelledWhileTheProviderDoesNotAnswer)
{
    const QString recording = makeRecording(QStringLiteral("demo"), 20);
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    view.canvasWidget()->maxChannelAllocation = 260;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    // QSignalSpy::wait reports a new emission, not one already recorded, so the count is looked at
    // first. Without that check a signal that had already come would cost the full ten seconds and
    // fail the test.
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    view.resize(900, 500);
    view.show();

    // The provider is busy and does not answer for a while.
    EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
    // The sleep is queued on the provider's own event loop ahead of the load request, which
    // therefore has to wait about 1.5 seconds. That keeps the loading dialog open long enough to
    // be cancelled; sleeping in this thread would block the view instead.
    QMetaObject::invokeMethod(provider, []() { QThread::msleep(1500); }, Qt::QueuedConnection);
    QSignalSpy resetFinished(&view, &Plot::sig_resetFinished);
    view.loadPatientData({recording});
    ASSERT_NE(view.loadingDialog(), nullptr);
    EXPECT_TRUE(view.loadingDialog()->isVisible());
    QPushButton *cancel = view.loadingDialog()->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    // click() runs the button's handler before it returns, so the dialog must be gone at the very
    // next line. The reset, however, is still pending, because the provider has yet to answer.
    cancel->click();
    EXPECT_EQ(view.loadingDialog(), nullptr);
    EXPECT_TRUE(view.resetPending);

    // The late answer completes a reset instead of being drawn.
    ASSERT_TRUE(resetFinished.wait(15000));
    EXPECT_FALSE(view.resetPending);
    EXPECT_FALSE(view.canvasWidget()->curvesInitialised);
    EXPECT_TRUE(view.recordingFiles.isEmpty());
}

TEST(PlotView, DrawnSamplesAgreeWithNeoOverSeveralPages)
{
    const QString recording = makeRecording(QStringLiteral("demo"), 60);
    const QString neoOut = recording + QStringLiteral(".neo");
    QByteArray err;
    const int rc = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                           {fixture(QStringLiteral("micromed_neo_reference.py")), recording, neoOut},
                                           QByteArray(), nullptr, &err, 120000);
    // The script uses exit code 4 for a missing neo package, which skips the test; other non-zero
    // codes are failures.
    if (rc == 4)
        GTEST_SKIP() << "python3-neo is not installed";
    ASSERT_EQ(rc, 0) << err.constData();
    const QByteArray neo = QuorvexTest::readFile(neoOut);
    // The reference file starts with a four-byte length, followed by a JSON header of that length
    // and then the samples as doubles.
    qint32 headerLength = 0;
    std::memcpy(&headerLength, neo.constData(), 4);
    const QJsonObject header = QJsonDocument::fromJson(neo.mid(4, headerLength)).object();
    const int frames = header.value(QStringLiteral("frames")).toInt();
    const int channels = header.value(QStringLiteral("channels")).toInt();
    // Points into the byte array, which must stay alive and unchanged while the values are read.
    // The samples lie channel after channel: with 100 frames, sample 5 of channel 2 would be value
    // 2 * 100 + 5 = 205.
    const double *values = reinterpret_cast<const double *>(neo.constData() + 4 + headerLength);
    ASSERT_EQ(channels, 19);

    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    view.canvasWidget()->maxChannelAllocation = 260;
    view.downSamplingEnabled = false;  // the buffer then holds every recorded sample of the page
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    view.resize(900, 500);
    view.show();
    view.loadPatientData({recording});
    EEGPlot *canvas = view.canvasWidget();
    // Polls for up to 200 * 25 ms = 5 seconds, and qWait runs the event loop in which the answers
    // arrive. A page counts as drawn when nothing is in flight or queued, the canvas stands at the
    // expected scroll position and the block holds a full page. With fewer conditions the
    // comparison could meet the previous page's samples.
    const auto waitForPage = [&](int scroll) {
        for (int i = 0; i < 200; ++i) {
            QTest::qWait(25);
            if (canvas->curvesInitialised && !view.requestInFlight && view.requestQueue.empty()
                && canvas->scrollValue == scroll && canvas->blockSamples == canvas->samplesPerPage
                && view.lastSentParams.isDataRequest)
                return true;
        }
        return false;
    };
    int pages = 0;
    for (int page = 0; page < 3; ++page) {
        const int scroll = view.pageScrollBar()->value();
        ASSERT_TRUE(waitForPage(scroll)) << "page " << page;
        EEGPlotBuffer *buffer = canvas->sampleBuffer();
        ASSERT_EQ(buffer->datasizeChannels, channels);
        // The scroll value is the index of the page's first sample, so sample k of the buffer is
        // frame scroll + k of the reference; the bound on frames keeps a page that runs past the
        // end from reading beyond it. The buffer holds the samples with their sign turned, hence
        // the minus.
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < canvas->blockSamples && scroll + k < frames; ++k)
                ASSERT_NEAR(-buffer->dataValue(c, k), values[static_cast<size_t>(c) * frames + scroll + k], 0.01)
                    << "channel " << c << " sample " << scroll + k;
        ++pages;
        view.pageForward();
    }
    EXPECT_EQ(pages, 3);
    // Proves that the pages really moved. Had pageForward done nothing, the same first page would
    // have been compared three times and passed.
    EXPECT_GT(view.pageScrollBar()->value(), 0);
}

// The provider's pause check reports on its own timer, for the main view. Coming while the next
// page is read ahead, it answers nothing: it reaches the user, and the page read ahead, when it
// comes, is not drawn under the times of the page on screen.
TEST(PlotView, AnErrorOfTheRecordingsChecksDuringAReadAheadIsReportedAndThePageOnScreenStays)
{
    const QString recording = makeRecording(QStringLiteral("demo"), 120);
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 2600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    view.canvasWidget()->maxChannelAllocation = 260;
    view.downSamplingEnabled = false;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    EEGPlot *canvas = view.canvasWidget();
    QSignalSpy reported(&view, &Plot::sig_sendError);
    // The first request that is not the page on screen is the page read ahead: the pause check's
    // error comes before its answer, and the page on screen is noted as it is then.
    std::vector<float> shown;
    // Stays -1 until the page read ahead has been seen, which also makes the handler below act
    // once.
    int scroll = -1;
    // A direct connection runs the handler inside the emit, so the error reaches the view while
    // the request is being sent and before its answer can be taken.
    QObject::connect(
        &view, &Plot::sig_getData, &view,
        [&](s_viewerparams params, quint64) {
            // lastSentParams still describes the page on screen here, so a data request with
            // another begin is the one read ahead. Requests sent before the canvas holds a full
            // page are passed over, as there would be no complete page to compare with.
            if (scroll >= 0 || !params.isDataRequest || params.beginTime == view.lastSentParams.beginTime
                || canvas->blockSamples != canvas->samplesPerPage)
                return;
            scroll = canvas->scrollValue;
            const EEGPlotBuffer *buffer = canvas->sampleBuffer();
            for (int c = 0; c < buffer->datasizeChannels; ++c)
                for (int k = 0; k < canvas->blockSamples; ++k) shown.push_back(float(buffer->dataValue(c, k)));
            view.slot_sendError(104, 0, QString());
        },
        Qt::DirectConnection);
    view.resize(2400, 500);
    view.show();
    view.loadPatientData({recording});
    for (int i = 0; i < 400 && scroll < 0; ++i) QTest::qWait(25);
    ASSERT_GE(scroll, 0) << "no page was read ahead";
    // Runs at least 60 * 25 ms = 1.5 seconds even if nothing is in flight, to give a wrongly drawn
    // page time to appear, and at most 10 seconds if the request does not end.
    for (int i = 0; i < 60 || (view.requestInFlight && i < 400); ++i) QTest::qWait(25);
    EXPECT_FALSE(view.requestInFlight);

    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).toInt(), 104);
    EXPECT_EQ(canvas->scrollValue, scroll);
    const EEGPlotBuffer *buffer = canvas->sampleBuffer();
    // The sizes must match before the loop, which walks the noted samples with one running index
    // in the order they were stored: channel by channel, sample by sample.
    ASSERT_EQ(shown.size(), size_t(buffer->datasizeChannels) * size_t(canvas->blockSamples));
    size_t i = 0;
    double largest = 0.0;
    for (int c = 0; c < buffer->datasizeChannels; ++c)
        for (int k = 0; k < canvas->blockSamples; ++k)
            largest = std::max(largest, std::fabs(double(buffer->dataValue(c, k)) - shown[i++]));
    EXPECT_LT(largest, 1e-3) << "the page read ahead was drawn over the page on screen";
}

// The kept pages are forgotten when the recording's end moves (and when a montage may have been
// edited under its name) while the next page is read ahead: that page, read with what held
// before, is not kept to be drawn later, but read once more.
TEST(PlotView, APageReadAheadWhileTheKeptPagesAreForgottenIsReadAgain)
{
    const QString recording = makeRecording(QStringLiteral("demo"), 120);
    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 2600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    view.canvasWidget()->maxChannelAllocation = 260;
    view.downSamplingEnabled = false;
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    EEGPlot *canvas = view.canvasWidget();
    // The first request that is not the page on screen is the page read ahead: the recording's
    // end moves before its answer comes.
    pt::ptime readAhead;
    int reads = 0;
    QObject::connect(
        &view, &Plot::sig_getData, &view,
        [&](s_viewerparams params, quint64) {
            if (!params.isDataRequest)
                return;
            // Once the page is known, the handler just counts further requests with the same
            // begin; requests for other pages do not matter.
            if (!readAhead.is_special()) {
                reads += params.beginTime == readAhead ? 1 : 0;
                return;
            }
            if (params.beginTime == view.lastSentParams.beginTime || canvas->blockSamples != canvas->samplesPerPage)
                return;
            // Both values are set before the end is moved, because that call may make the view
            // send again at once and so enter this handler a second time. It must then find the
            // page already known and the first read counted.
            readAhead = params.beginTime;
            reads = 1;
            view.slot_sendUpdateFileEndTime(view.recordingEndTime + pt::seconds(1));
        },
        Qt::DirectConnection);
    view.resize(2400, 500);
    view.show();
    view.loadPatientData({recording});
    for (int i = 0; i < 400 && readAhead.is_special(); ++i) QTest::qWait(25);
    ASSERT_FALSE(readAhead.is_special()) << "no page was read ahead";
    for (int i = 0; i < 60 || (view.requestInFlight && i < 400); ++i) QTest::qWait(25);
    EXPECT_FALSE(view.requestInFlight);
    // One read before the end moved and one after it. A count of 1 would mean the outdated page
    // was kept.
    EXPECT_EQ(reads, 2) << "the page read ahead before the end moved was kept as it came";
}

TEST(PlotView, ChainWhoseModuleLibrariesAreMissingStillDeliversTheRecording)
{
    // The installation's chain configuration, but no module library beside the program.
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("installation"));
    QDir().mkpath(folder + QStringLiteral("/Resources"));
    for (const QString &name : {QStringLiteral("DataObjectsConfig.xml"), QStringLiteral("DataObjectsConfig.xsd")})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Resources/") + name,
                                folder + QStringLiteral("/Resources/") + name));
    // A precondition, not a result: with this library present the chain could load a module, and
    // the test would not show what it is meant to.
    ASSERT_FALSE(QFileInfo::exists(PlotDataObject::modulesFolder() + QStringLiteral("/libSorvine.so")));
    // Has to come before the view is built. The check below makes sure that the resource path now
    // leads to the copied configuration, as an empty module list could otherwise just mean that
    // another configuration was read.
    QDir::setCurrent(folder);
    // The view reads this configuration, which names four module libraries.
    ASSERT_EQ(QFileInfo(resolveApplicationSubPath(QStringLiteral("/Resources/"))).canonicalFilePath(),
              QFileInfo(folder + QStringLiteral("/Resources")).canonicalFilePath());
    const QString recording = makeRecording(QStringLiteral("demo"), 10);

    Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
    ASSERT_EQ(view.init(), 0);
    view.canvasWidget()->maxChannelAllocation = 260;
    QSignalSpy errors(&view, &Plot::sig_sendError);
    QSignalSpy ready(&view, &Plot::sig_initializingFinished);
    ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
    // No module was loaded, yet the recording must still arrive with its 19 channels and without a
    // reported error.
    EXPECT_TRUE(view.dataObjectOfPlot()->modules.empty());
    QSignalSpy shown(&view, &Plot::sig_initialDataProcessed);
    view.resize(900, 500);
    view.show();
    view.loadPatientData({recording});
    ASSERT_TRUE(shown.wait(15000));
    EXPECT_TRUE(view.canvasWidget()->curvesInitialised);
    EXPECT_EQ(view.channelLabels.size(), 19u);
    EXPECT_EQ(errors.count(), 0);
}

// The last page of a recording ends with its last sample, at rates other than 256 and with one
// channel too; each of its samples is the recording's (the calibration steps at every whole
// second of its clock) and lies in the second its time axis names.
TEST(PlotView, TheLastPageEndsWithTheRecordingsLastSampleUnderItsTime)
{
    const struct
    {
        int rate;
        int channels;
    } cases[] = {{250, 1}, {512, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        const int seconds = 20;
        const QString path = QuorvexTest::newScratchDir(QStringLiteral("recording")) + QStringLiteral("/rec.TRC");
        QByteArray err;
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                          {fixture(QStringLiteral("viewer_eeg_fixture.py")), path, QStringLiteral("--kind"),
                                           QStringLiteral("calibration"), QStringLiteral("--seconds"), QString::number(seconds),
                                           QStringLiteral("--channels"), QString::number(c.channels),
                                           QStringLiteral("--rate"), QString::number(c.rate)},
                                          QByteArray(), nullptr, &err),
                  0)
            << err.constData();
        Plot view(std::vector<QString>(), viewerapplyableMontages(), nullptr, false, 1600, 0, nullptr, nullptr);
        ASSERT_EQ(view.init(), 0);
        view.canvasWidget()->maxChannelAllocation = 260;
        view.downSamplingEnabled = false;  // the buffer then holds every recorded sample of the page
        QSignalSpy ready(&view, &Plot::sig_initializingFinished);
        ASSERT_TRUE(ready.count() > 0 || ready.wait(10000));
        view.resize(900, 500);
        view.show();
        view.loadPatientData({path});
        EEGPlot *canvas = view.canvasWidget();
        // Like the wait for a page above, but it compares the canvas with the scroll bar's present
        // value. After the bar is moved to its end, the first page therefore no longer counts as
        // settled.
        const auto settled = [&]() {
            for (int i = 0; i < 200; ++i) {
                QTest::qWait(25);
                if (canvas->curvesInitialised && !view.requestInFlight && view.requestQueue.empty()
                    && view.lastSentParams.isDataRequest && canvas->scrollValue == view.pageScrollBar()->value()
                    && canvas->blockSamples == canvas->samplesPerPage)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(settled());
        view.pageScrollBar()->setValue(view.pageScrollBar()->maximum());
        ASSERT_TRUE(settled());
        const qint64 frames = static_cast<qint64>(seconds) * c.rate;
        const int scroll = canvas->scrollValue;
        // Frames count from 0: 20 seconds at 250 samples a second are 5000 frames, so the page
        // must end with frame 4999, and at 512 with frame 10239.
        EXPECT_EQ(scroll + canvas->lastIndex, frames - 1) << "the page's last sample is frame " << scroll + canvas->lastIndex;
        const EEGPlotBuffer *buffer = canvas->sampleBuffer();
        // Whole seconds from the recording's begin to the page's begin, with the fraction dropped.
        // The time of a sample is added to this, so it is taken as counted from the whole second
        // in which the page begins.
        const long pageSecond = (canvas->pageBegin - pt::time_from_string("2023-05-17 10:20:30")).total_seconds();
        for (int k = 0; k <= canvas->lastIndex; ++k) {
            // (within a microsecond: the page begins at whole microseconds)
        const bool high = ((scroll + k) / c.rate) % 2 == 1;
            ASSERT_NEAR(-buffer->dataValue(0, k), high ? 70.0 : 0.0, 0.01) << "frame " << scroll + k;
            // The small addition keeps a sample that sits on a full second, but comes out as
            // 18.999999, from being put into second 18 instead of 19.
            const long axisSecond = pageSecond + static_cast<long>(std::floor(buffer->timeAt(k) + 1e-5));
            ASSERT_EQ(axisSecond % 2 == 1, high) << "frame " << scroll + k << " at " << buffer->timeAt(k);
        }
    }
}

// The provider reports the recording's end every second, also for a recording that is no longer
// written. Only an end that moved holds back the newest two seconds: a finished recording keeps
// its last page, and a page near its end is not pulled to the end with every report.
TEST(PlotView, AnEndReportThatDidNotMoveKeepsTheRecordingsLastSecondsAndThePage)
{
    const struct
    {
        // With no growth the range stays at the full 30 seconds. With 3 seconds of growth it
        // reaches 30 + 3 - 2 = 31.
        int grownBy;      // seconds the reported end lies after the known end
        int offered;      // seconds the scroll bar then reaches, to the end of its last page
    } cases[] = {{0, 30}, {3, 31}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.grownBy);
        QuietView q;
        Plot &view = *q.view;
        EEGPlot *canvas = view.canvasWidget();
        const pt::ptime begin = pt::time_from_string("2023-05-17 10:20:30");
        // The view and its canvas each keep their own times, so both are filled in by hand as if a
        // 30-second recording had been loaded.
        view.recordingBeginTime = begin;
        view.recordingEndTime = begin + pt::seconds(30);
        canvas->recordingBegin = begin;
        canvas->recordingEnd = view.recordingEndTime;
        canvas->recordingSamples = 30 * 256;
        canvas->samplingRate = 256.0;
        // The page size has to be known before the scroll range, which is the number of samples
        // less one page.
        canvas->updateSamplesPerPage();
        canvas->updateScrollbarRange();
        QScrollBar *bar = view.pageScrollBar();
        const int page = canvas->samplesPerPage;
        ASSERT_GT(page, 0);
        ASSERT_EQ(bar->maximum(), 30 * 256 - page);
        // The user went to a page a second before the end.
        bar->setValue(bar->maximum() - 256);
        // Sets the begin so that the page ends at second 29, matching the bar's position 256
        // samples before its end.
        canvas->pageBegin = begin + pt::seconds(29) - pt::microseconds(qint64(canvas->pageDurationSeconds() * 1e6));
        QSignalSpy toEnd(&view, &Plot::sig_scrollToCurrentEnd);
        // The same end is reported three times, so at most the first report moves it. The range
        // must be the same after each one: 31 * 256 = 7936 samples in the growing case, neither
        // shrinking by two more seconds nor releasing those held back.
        for (int report = 0; report < 3; ++report) {
            SCOPED_TRACE(report);
            view.slot_sendUpdateFileEndTime(begin + pt::seconds(30 + c.grownBy));
            EXPECT_EQ(bar->maximum() + page, c.offered * 256) << "samples offered: " << bar->maximum() + page;
        }
        // An end that moved pulls the page along once, not once per report; an end that stayed
        // never does.
        EXPECT_EQ(toEnd.count(), c.grownBy ? 1 : 0) << "the page was pulled to the end " << toEnd.count() << " times";
    }
}
